/*
 * Puts the file named in state.ansiFile on the screen. DisplayArtFile reads the SAUCE record and
 * picks the format: an ANSI stream goes to DisplayAnsiFile, anything else is loaded into a Picture
 * and handed to DisplayPicture. That one copies a window of cells into video memory and redraws it
 * as keys pan, until another key or a mouse button ends it. Both ways are dressed by DressFor,
 * which merges the record, the user's choices and, for pictures, what the file itself brings.
 */
#include "art/art_display.h"

#include <algorithm>
#include <cstring>

#include "ansi/capture.h"
#include "art/sauce_look.h"
#include "base/fatal_error.h"
#include "pc/mouse.h"

namespace qv {

namespace {

// Every way out ends in mode 3, the error paths included.
struct BackToText {
  Console& console;
  ~BackToText() {
    // An exception that left a destructor would terminate the program.
    try {
      console.SetTextMode(3);
    } catch (...) {
      // Already on the way out with an error; that one is reported.
    }
  }
};

// The picture's cells from (left, top) into the screen; outside it, blanks.
void ShowPart(Console& console, const Picture& p, int left, int top) {
  TextScreen& s = console.screen();
  const int columns = s.columns, rows = s.rows;
  uint8_t* mem = console.VideoBuffer();
  for (int y = 0; y < rows; ++y) {
    uint8_t* dst = mem + size_t(y) * size_t(columns) * 2;
    int n = 0;
    if (top + y < p.rows && left < p.width) {
      // At left 100 in a picture 160 wide, an 80-column screen gets 60 cells and 20 blanks. Below
      // the last row n stays 0 and the whole line is blanked, which wipes what an earlier view
      // left there.
      n = std::min(columns, p.width - left);
      std::memcpy(dst, p.Row(top + y) + size_t(left) * 2, size_t(n) * 2);
    }
    for (int x = n; x < columns; ++x) dst[2 * x] = ' ', dst[2 * x + 1] = 7;
  }
}

// A key that moves the view; false for any other.
bool Pan(uint8_t scan, const Picture& p, int columns, int rows, int& left, int& top) {
  // The furthest offsets that still fill the screen: 80 for a 160-wide picture on 80 columns, 0
  // when the picture fits.
  const int maxLeft = std::max(0, p.width - columns), maxTop = std::max(0, p.rows - rows);
  switch (scan) {
    case kScanUp: --top; break;
    case kScanDown: ++top; break;
    case kScanLeft: left -= 8; break;
    case kScanRight: left += 8; break;
    case kScanPgUp: top -= rows; break;
    case kScanPgDn: top += rows; break;
    case kScanHome: top = 0, left = 0; break;
    case kScanEnd: top = maxTop; break;
    default: return false;
  }
  // The steps above may overshoot, so the range is enforced once here. A key that could not move
  // the view still returns true and so does not end the display.
  left = std::clamp(left, 0, maxLeft);
  top = std::clamp(top, 0, maxTop);
  return true;
}

}  // namespace

std::optional<Sauce> SauceOf(const std::string& path) {
  try {
    return ReadSauceFile(path).sauce;
  } catch (const FatalError&) {
    return std::nullopt;
  }
}

DisplayDress DressFor(const Sauce* sauce, const ArtChoices& choices) {
  DisplayDress d;
  d.look = SauceAdapterLook(sauce, choices);
  if (sauce != nullptr && choices.showTitle) d.title = sauce->Caption();
  return d;
}

DisplayDress DressFor(const Picture& picture, const Sauce* sauce, const ArtChoices& choices) {
  DisplayDress d = DressFor(sauce, choices);
  // The format's own blink mode unless the user chose.
  if (choices.ice == ArtChoice::Auto)
    d.look.blinkEnabled = !(picture.iceColours || (sauce != nullptr && sauce->IceColours()));
  if (picture.font) {
    // The file's own font wins over the record's; romFont is reset so that no ROM font chosen
    // there competes with it.
    d.look.font = picture.font;
    d.look.romFont = RomFont::ModeDefault;
  }
  if (picture.palette) {
    d.look.ownPalette = true;
    d.look.palette = *picture.palette;
  }
  return d;
}

void DisplayPicture(Console& console, ViewerState& state, const Picture& picture,
                    const DisplayDress& dress, uint16_t videoMode) {
  console.MoveCursor(1, 1);
  // Declared before dressed, so it is destroyed after it: the dress goes first, then mode 3 is
  // set.
  BackToText back{console};
  console.SetTextMode(videoMode);
  Dressed dressed(console, dress);
  console.HideCursor();
  int left = 0, top = 0;
  ShowPart(console, picture, left, top);

  MouseReport& mouse = state.mouse;
  ForgetClicks(console, state);
  for (;;) {
    if (state.mouseOn) MouseRead(console.machine(), mouse);
    if (state.mouseOn && mouse.AnyButton()) return;
    // Reading only when a key waits keeps the loop coming round to the mouse.
    if (!console.KeyWaiting()) continue;
    uint8_t key = console.ReadKeyCode();
    state.lastKey = key;
    if (key == 0) {
      // A zero code announces an extended key, and its scan code is the next read. One that Pan
      // does not know falls through and ends the display.
      uint8_t scan = console.ReadKeyCode();
      const TextScreen& s = console.screen();
      if (Pan(scan, picture, s.columns, s.rows, left, top)) {
        ShowPart(console, picture, left, top);
        continue;
      }
    }
    if (key == kKeySnapshot) TakeSnapshot(console, state, videoMode);
    return;
  }
}

void DisplayArtFile(Console& console, ViewerState& state, uint16_t charDelay, uint16_t videoMode) {
  std::optional<Sauce> sauce = SauceOf(state.ansiFile);
  const Sauce* record = sauce ? &*sauce : nullptr;
  ArtFormat format = ChooseFormat(state.ansiFile, record);
  if (format == ArtFormat::Ansi) {
    DisplayAnsiFile(console, state, charDelay, videoMode, DressFor(record, state.art));
    return;
  }
  Picture picture;
  std::string error;
  // On failure the picture is reset, dropping whatever a reader had already stored, and becomes
  // one row of 80 cells with the message, cut at 80 characters.
  if (!LoadPictureFile(state.ansiFile, picture, sauce, error)) {
    // Nothing to show but why.
    picture = Picture{};
    picture.width = 80;
    picture.rows = 1;
    picture.cells.assign(160, 0);
    for (size_t i = 0; i < 80; ++i) {
      picture.cells[2 * i] = i < error.size() ? uint8_t(error[i]) : ' ';
      picture.cells[2 * i + 1] = 7;
    }
  }
  // Taken afresh because LoadPictureFile was given sauce: the pointer must match what the optional
  // holds now.
  record = sauce ? &*sauce : nullptr;
  DisplayPicture(console, state, picture, DressFor(picture, record, state.art), videoMode);
}

}  // namespace qv
