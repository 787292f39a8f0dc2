#include "ansi/display.h"

#include "ansi/capture.h"
#include "pc/mouse.h"

namespace qv {

namespace {

// A longer run is cut: the host's clock is looked at between runs.
constexpr size_t kMaxRun = 4096;

// Every way out of a display, the error paths included, ends in mode 3.
struct BackToMode3 {
  Console& console;
  ~BackToMode3() {
    try {
      console.SetTextMode(3);
    } catch (...) {
      // Already on the way out with an error; that one is reported.
    }
  }
};

}  // namespace

Dressed::Dressed(Console& console, const DisplayDress& dress)
    : console_(console), titled_(!dress.title.empty()) {
  console.SetAdapterLook(dress.look);
  if (titled_) console.machine().host().ShowTitle(dress.title);
}

Dressed::~Dressed() {
  if (titled_) console_.machine().host().ShowTitle({});
}

DrawResult DrawStep(Console& console, ViewerState& state, AnsiReader& reader, AnsiDisplay& display,
                    uint16_t charDelay, uint16_t videoMode) {
  if (console.KeyWaiting()) {
    state.lastKey = console.ReadKeyCode();
    if (state.lastKey == kKeyEsc) return DrawResult::Stopped;
    if (state.lastKey == kKeyPause) {
      // The key that ends the pause counts as pressed now, but Esc does not stop.
      while (!console.KeyWaiting()) {
      }
      state.lastKey = console.ReadKeyCode();
    }
    if (state.lastKey == kKeySnapshot) TakeSnapshot(console, state, videoMode);
  }

  // At full speed, with no key, tick, handler or frame due, the steps up to
  // the line end have nothing between them but key checks that would find
  // nothing: they are taken in this one, quietly. Whatever makes something
  // due (a tune, a beep) ends it.
  const bool fast = charDelay == 0 && display.runs;
  bool quiet = fast && console.Quiet();
  for (;;) {
    if (quiet) {
      Stretch end = DrawQuietly(console, state, reader, display.interpreter, display.characterCount,
                                kMaxRun);
      if (end == Stretch::AtLineEnd) break;
      if (end == Stretch::NoLongerQuiet) return DrawResult::Drawing;
    }
    if (int c = reader.Read(); c == kKeyEsc) {
      // Reading is work: the key check of the next step is no idle poll.
      console.machine().NoteBusy();
      // Sequences never count and never wait.
      InterpretEscape(console, state, reader, display.interpreter);
    } else {
      console.machine().NoteBusy();
      // An ordinary character, or nothing at a line end.
      ++display.characterCount;
      if (display.characterCount % 2 == 0) console.WaitMs(charDelay);
      if (c != AnsiReader::kNothing) {
        char ch = static_cast<char>(c);
        console.WriteText(std::string_view(&ch, 1));
      }
    }
    if (reader.AtLineEnd()) break;
    quiet = fast && console.Quiet();
    if (!quiet) return DrawResult::Drawing;
  }
  reader.SkipLineEnd();
  if (fast && console.QuietSafePoint()) {
    console.NewLineQuietly();
  } else {
    console.NewLine();
  }
  return reader.AtEnd() ? DrawResult::Ended : DrawResult::Drawing;
}

void ForgetClicks(Console& console, ViewerState& state) {
  MouseReport& mouse = state.mouse;
  // Buttons read while the mouse was on must not end this wait.
  if (!state.mouseOn) mouse.left = mouse.right = mouse.middle = 0;
  if (state.mouseOn) {
    // The driver keeps a click until it is read; one made while drawing,
    // when the mouse is not looked at, is over and must not end the wait.
    MouseRegisters discard;
    discard.ax = 3;
    MouseCall(console.machine(), discard);
  }
}

void EndWait(Console& console, ViewerState& state, uint16_t videoMode) {
  MouseReport& mouse = state.mouse;
  ForgetClicks(console, state);
  for (;;) {
    if (state.mouseOn) MouseRead(console.machine(), mouse);
    if (console.KeyWaiting()) break;
    if (state.mouseOn && mouse.AnyButton()) return;
  }
  state.lastKey = console.ReadKeyCode();
  if (state.lastKey == kKeySnapshot) TakeSnapshot(console, state, videoMode);
}

namespace {

// Opens state.ansiFile after the mode change, unless reader is already open.
void Display(Console& console, ViewerState& state, AnsiReader& reader, bool open,
             uint16_t charDelay, uint16_t videoMode, const DisplayDress& dress) {
  console.MoveCursor(1, 1);
  AnsiDisplay display;
  BackToMode3 back{console};
  console.SetTextMode(videoMode);
  Dressed dressed(console, dress);

  if (open) reader.OpenFile(state.ansiFile);
  DrawResult result;
  do {
    result = DrawStep(console, state, reader, display, charDelay, videoMode);
  } while (result == DrawResult::Drawing);
  reader.Close();
  if (result == DrawResult::Ended) EndWait(console, state, videoMode);
}

}  // namespace

void DisplayAnsiFile(Console& console, ViewerState& state, uint16_t charDelay, uint16_t videoMode,
                     const DisplayDress& dress) {
  AnsiReader reader;
  Display(console, state, reader, true, charDelay, videoMode, dress);
}

void DisplayAnsiReader(Console& console, ViewerState& state, AnsiReader& reader,
                       uint16_t charDelay, uint16_t videoMode, const DisplayDress& dress) {
  Display(console, state, reader, false, charDelay, videoMode, dress);
}

}  // namespace qv
