#include "pc/console.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc/byte_scan.h"

namespace qv {

namespace {

// Bytes a move below the C library's threshold for the string-move
// instruction (2 KB and up): two moves for a screen of 80 columns.
constexpr size_t kShortMove = 1920;

struct ModeInfo {
  uint8_t columns;
  uint8_t rows;
};

// The BIOS text modes the program uses; the 8 x 8 font doubles the rows.
ModeInfo ModeGeometry(uint16_t mode) {
  uint8_t low = mode & 0xFF;
  uint8_t columns = (low == 0 || low == 1) ? 40 : 80;
  uint8_t rows = (mode & 0x100) ? 50 : 25;
  return {columns, rows};
}

uint16_t NormaliseMode(uint16_t mode) {
  uint16_t low = mode & 0xFF;
  if (low >= 4 && low != 7) low = 3;
  if (low == 7) return 7;  // the monochrome page has room for 25 rows only
  return static_cast<uint16_t>((mode & 0x100) | low);
}

// A wait that follows the previous one within this much time continues its
// schedule: a stall of the host up to a timer tick is made up, not lost.
constexpr uint64_t kCatchUpNs = 55'000'000;

constexpr uint32_t kBeepDivisor = 1331;  // the BIOS beep, about 896 Hz
constexpr uint32_t kBeepMs = 120;

}  // namespace

Console::Console(Machine& machine) : machine_(machine) {}

void Console::Initialise() {
  TextScreen& s = screen();
  size_t at = ((s.cursorRow - 1) * s.columns + (s.cursorColumn - 1)) * 2 + 1;
  s.normalAttribute = s.ActivePage()[at] & 0x7F;
  s.currentAttribute = s.normalAttribute;
}

void Console::SetTextMode(uint16_t mode) {
  TextScreen& s = SafePoint();
  mode = NormaliseMode(mode);
  ModeInfo g = ModeGeometry(mode);
  // The BIOS clears all of the text memory, not only the visible page.
  uint8_t* mem = (mode & 0xFF) == 7 ? s.mono.data() : s.colour.data();
  size_t size = (mode & 0xFF) == 7 ? s.mono.size() : s.colour.size();
  BlankText(mem, size);
  s.mode = mode;
  s.columns = g.columns;
  s.rows = g.rows;
  s.window = {1, 1, g.columns, g.rows};
  s.cursorColumn = 1;
  s.cursorRow = 1;
  s.cursorStart = 6;
  s.cursorEnd = 7;
  s.currentAttribute = s.normalAttribute;
  // The BIOS reloads every adapter register: blink on, the ROM font and palette.
  s.look = AdapterLook{};
  if (ScreenWatcher* watcher = machine_.screenWatcher()) watcher->ModeSet();
  machine_.NoteDrawn();
}

void Console::SetBlink(bool enabled) {
  TextScreen& s = SafePoint();
  if (s.look.blinkEnabled == enabled) return;
  s.look.blinkEnabled = enabled;
  machine_.NoteDrawn();
}

void Console::SetAdapterLook(const AdapterLook& look) {
  // Setting what is already set is no operation at all, not even a safe point.
  if (screen().look == look) return;
  TextScreen& s = SafePoint();
  s.look = look;
  machine_.NoteDrawn();
}

void Console::Blank(int left, int top, int right, int bottom) {
  TextScreen& s = screen();
  uint8_t* mem = s.ActivePage();
  for (int r = top; r <= bottom; ++r) {
    FillCells(mem + ((r - 1) * s.columns + (left - 1)) * 2, right - left + 1, ' ',
              s.currentAttribute);
  }
  machine_.NoteDrawn();
}

void Console::ClearScreen() {
  TextScreen& s = SafePoint();
  Blank(s.window.left, s.window.top, s.window.right, s.window.bottom);
  s.cursorColumn = s.window.left;
  s.cursorRow = s.window.top;
}

void Console::ClearToLineEnd() {
  TextScreen& s = SafePoint();
  Blank(s.cursorColumn, s.cursorRow, s.window.right, s.cursorRow);
}

void Console::MoveCursor(int column, int row) {
  SafePoint();
  MoveCursorQuietly(column, row);
}

int Console::CursorColumn() {
  SafePoint();
  return CursorColumnQuietly();
}

int Console::CursorRow() {
  SafePoint();
  return CursorRowQuietly();
}

void Console::SetWindow(int left, int top, int right, int bottom) {
  TextScreen& s = SafePoint();
  if (left < 1 || left > right || right > s.columns) return;
  if (top < 1 || top > bottom || bottom > s.rows) return;
  s.window = {static_cast<uint8_t>(left), static_cast<uint8_t>(top), static_cast<uint8_t>(right),
              static_cast<uint8_t>(bottom)};
  s.cursorColumn = s.window.left;
  s.cursorRow = s.window.top;
  machine_.NoteDrawn();
}

void Console::SetForeground(uint8_t colour) {
  uint8_t& a = SafePoint().currentAttribute;
  a = WithForeground(a, colour);
}

void Console::SetBackground(uint8_t colour) {
  uint8_t& a = SafePoint().currentAttribute;
  a = WithBackground(a, colour);
}

void Console::SetCursorShape(uint8_t start, uint8_t end) {
  TextScreen& s = SafePoint();
  s.cursorStart = start;
  s.cursorEnd = end;
  machine_.NoteDrawn();
}

void Console::Scroll() {
  TextScreen& s = screen();
  uint8_t* mem = s.ActivePage();
  const Window& w = s.window;
  size_t span = static_cast<size_t>(w.right - w.left + 1) * 2;
  if (w.top == 1 && w.left == 1 && w.right == s.columns) {
    if (ScreenWatcher* watcher = machine_.screenWatcher()) watcher->RowScrolledOff(mem, s.columns);
  }
  if (w.left == 1 && w.right == s.columns) {
    // Full-width rows lie end to end: a few moves for all of them, each short
    // of where the C library takes the string-move instruction, which some
    // processors (AMD's) run slowly when source and destination are this
    // close. In ascending order, each reads what no earlier one wrote.
    const size_t rowsAMove = std::max<size_t>(kShortMove / span, 1);
    for (int r = w.top; r < w.bottom; r += int(rowsAMove)) {
      const size_t rows = std::min<size_t>(rowsAMove, w.bottom - r);
      std::memmove(mem + (r - 1) * span, mem + r * span, rows * span);
    }
  } else {
    for (int r = w.top; r < w.bottom; ++r) {
      std::memmove(mem + ((r - 1) * s.columns + (w.left - 1)) * 2,
                   mem + (r * s.columns + (w.left - 1)) * 2, span);
    }
  }
  Blank(w.left, w.bottom, w.right, w.bottom);
}

void Console::Beep() {
  // The BIOS beeps synchronously on the same speaker; a tone already playing
  // is silenced afterwards, as the BIOS does.
  machine_.SetSpeaker(kBeepDivisor);
  machine_.SleepUntil(machine_.NowNs() + kBeepMs * 1'000'000ull);
  machine_.SetSpeaker(0);
}

void Console::Break() {
  machine_.ClearBreak();
  machine_.SetSpeaker(0);  // a tune cut short must not go on sounding
  machine_.FlushKeys();
  pendingScan_ = -1;
  WriteText("^C");
  NewLine();
  throw ProgramExit{255};
}

void Console::LineFeed() {
  TextScreen& s = screen();
  if (s.cursorRow < s.window.bottom) {
    ++s.cursorRow;
  } else {
    Scroll();
  }
}

void Console::WriteText(std::string_view text) {
  TextScreen& s = SafePoint();
  CheckBreak();
  const Window& w = s.window;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    switch (*p) {
      case 7:
        Beep();
        ++p;
        continue;
      case 8:
        if (s.cursorColumn > w.left) --s.cursorColumn;
        ++p;
        continue;
      case 10:
        LineFeed();
        ++p;
        continue;
      case 13:
        s.cursorColumn = w.left;
        ++p;
        continue;
      default:
        break;
    }
    // Ordinary characters up to the window's right edge, stored in one
    // pass; passing the edge goes to the next row as a line feed does.
    uint8_t* cell = s.ActivePage() + ((s.cursorRow - 1) * s.columns + (s.cursorColumn - 1)) * 2;
    const uint8_t attribute = s.currentAttribute;
    const int room = std::max(w.right - s.cursorColumn + 1, 1);
    int n = 0;
    for (; n < room && p < end && !IsTeletypeControl(*p); ++n, ++p) {
      cell[2 * n] = *p;
      cell[2 * n + 1] = attribute;
    }
    if (n < room) {
      s.cursorColumn = static_cast<uint8_t>(s.cursorColumn + n);
    } else {
      s.cursorColumn = w.left;
      LineFeed();
    }
  }
  machine_.NoteDrawn();
}

void Console::WriteOrdinary(std::string_view text) {
  SafePoint();
  CheckBreak();
  WriteOrdinaryWrapping(text);
}

void Console::WriteOrdinaryWrapping(std::string_view text) {
  TextScreen& s = screen();
  const Window& w = s.window;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = p + text.size();
  while (p < end) {
    uint8_t* cell = s.ActivePage() + ((s.cursorRow - 1) * s.columns + (s.cursorColumn - 1)) * 2;
    const int room = std::max(w.right - s.cursorColumn + 1, 1);
    const int n = end - p < room ? int(end - p) : room;
    StoreCells(cell, p, n, s.currentAttribute);
    p += n;
    if (n < room) {
      s.cursorColumn = static_cast<uint8_t>(s.cursorColumn + n);
    } else {
      s.cursorColumn = w.left;
      LineFeed();
    }
  }
  machine_.NoteDrawn();
}

void Console::WriteInt(long value) { WriteText(std::to_string(value)); }

void Console::NewLine() { WriteText("\r\n"); }

bool Console::KeyWaiting() {
  SafePoint();
  if (pendingScan_ >= 0 || machine_.KeyQueued()) return true;
  machine_.IdleWait();
  return machine_.KeyQueued();
}

uint8_t Console::ReadKeyCode() {
  SafePoint();
  CheckBreak();
  if (pendingScan_ >= 0) {
    uint8_t scan = static_cast<uint8_t>(pendingScan_);
    pendingScan_ = -1;
    return scan;
  }
  while (!machine_.KeyQueued()) {
    machine_.IdleWait();
    CheckBreak();
  }
  CheckBreak();
  BiosKey k = machine_.PopKey();
  if (k.ch == 0 && k.scan == 0) return 3;
  if (k.ch == 0 || k.ch == 0xE0) {
    if (k.ch == 0xE0 && k.scan == 0) return 0xE0;
    pendingScan_ = k.scan;
    return 0;
  }
  return k.ch;
}

std::string Console::ReadLine() {
  constexpr size_t kMaxLine = 126;
  std::string line;
  auto erase_one = [&] {
    line.pop_back();
    WriteText("\b \b");
  };
  for (;;) {
    uint8_t k = ReadKeyCode();
    if (k == 0) {
      ReadKeyCode();  // an extended key has no meaning while a line is typed
      continue;
    }
    if (k == 13) break;
    if (k == 8 || k == 19) {
      if (!line.empty()) erase_one();
    } else if (k == 27 || k == 1) {
      while (!line.empty()) erase_one();
    } else if (k == 4 || k == 6) {
      // Bring back one (Ctrl-D) or all (Ctrl-F) characters of the previous
      // line at the positions they had there.
      do {
        if (line.size() >= previousLine_.size() || line.size() >= kMaxLine) break;
        char c = previousLine_[line.size()];
        line.push_back(c);
        WriteText(std::string_view(&c, 1));
      } while (k == 6);
    } else if (k >= 32) {
      if (line.size() < kMaxLine) {
        line.push_back(static_cast<char>(k));
        char c = static_cast<char>(k);
        WriteText(std::string_view(&c, 1));
      }
    }
  }
  NewLine();
  previousLine_ = line;
  return line;
}

void Console::WaitMs(uint32_t ms) {
  WaitMsUnlessKey(ms, 0);
}

bool Console::WaitMsUnlessKey(uint32_t ms, uint8_t cutKey) {
  SafePoint();
  CheckBreak();
  if (ms == 0) return true;
  uint64_t now = machine_.NowNs();
  // Back-to-back waits are paced from where the previous one should have
  // ended, so a paced picture keeps its exact total time despite the host's
  // sleep overshoot. Time spent waiting for the user in between is no
  // overshoot: after it the wait is whole. A wait that may end on a later
  // frame slot is late by up to the grain before any stall.
  uint64_t start = now;
  if (waitIdealEnd_ != 0 && now >= waitIdealEnd_ &&
      now - waitIdealEnd_ < kCatchUpNs + machine_.WakeGrainNs() &&
      machine_.InputWaits() == waitInputWaits_) {
    start = waitIdealEnd_;
  }
  uint64_t end = start + ms * 1'000'000ull;
  waitIdealEnd_ = end;
  bool whole = machine_.SleepUntil(end, cutKey);
  waitInputWaits_ = machine_.InputWaits();
  if (whole) return true;
  waitIdealEnd_ = 0;  // cut short: the next wait is whole
  CheckBreak();
  return false;
}

void Console::ToneOn(uint32_t hz) {
  SafePoint();
  if (hz <= 18) return;
  // The wait before a tune's first note may have ended on a frame slot: the
  // note is whole, not paced from where that wait should have ended.
  if (machine_.WaitsMayEndLate(machine_.NowNs())) waitIdealEnd_ = 0;
  machine_.SetSpeaker(kSpeakerClock / hz);
}

void Console::ToneOff() {
  SafePoint();
  machine_.SetSpeaker(0);
}

}  // namespace qv
