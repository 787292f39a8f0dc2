/*
 * Gives a row of the child's screen as text, decides whether the viewer's page hides that screen,
 * and translates PC key events into keys for the child's terminal. The three jobs share no state.
 * Covered compares a frame with the copy Keep took, so until Keep has stored a page it answers
 * false. Key translation goes by the event's character first and turns to the scan code tables
 * only when there is none.
 */
#include "platform/child/child_screen.h"

#include <cstring>

#include "platform/cp437.h"

namespace qv {

std::string ChildRowText(const ChildScreen& screen, int row) {
  std::string out;
  if (row < 0 || row >= screen.rows) return out;
  for (int x = 0; x < screen.columns; ++x) {
    const ChildCell& c = screen.At(x, row);
    // The right half adds nothing, so a row of 80 columns with one wide character gives 79
    // characters, not 80.
    if (c.width == 0) continue;
    if (c.text[0] == 0) {
      out += ' ';
      continue;
    }
    // A full cell has no terminating 0, so the count has to end the loop as well.
    for (int i = 0; i < kChildCellChars && c.text[i] != 0; ++i) AppendUtf8(out, c.text[i]);
  }
  return out;
}

// A frame without cells leaves the page kept before in place.
void ChildCover::Keep(const ScreenFrame& frame) {
  if (frame.cells == nullptr) return;
  columns_ = frame.columns;
  rows_ = frame.rows;
  mode_ = frame.mode;
  // Two bytes a cell, so 80 by 25 keeps 4000 bytes. It is a copy, as later frames are compared
  // with it.
  cells_.assign(frame.cells, frame.cells + size_t(columns_) * size_t(rows_) * 2);
}

bool ChildCover::Covered(const ScreenFrame& frame) const {
  if (frame.cells == nullptr || cells_.empty()) return false;
  // This has to come before the comparison below: equal sizes are what make the frame hold as many
  // bytes as the kept page.
  if (frame.columns != columns_ || frame.rows != rows_ || frame.mode != mode_) return true;
  return std::memcmp(frame.cells, cells_.data(), cells_.size()) != 0;
}

namespace {

// The scan code alone tells the modifiers: 0x4B is Left, 0x73 is Left with Ctrl.
struct ScanKey {
  uint8_t scan;
  ChildKeyCode code;
  uint8_t mods;
};

// BIOS scan codes of extended keys (character 0 or E0).
constexpr ScanKey kScanKeys[] = {
    {0x48, ChildKeyCode::Up, 0},
    {0x50, ChildKeyCode::Down, 0},
    {0x4B, ChildKeyCode::Left, 0},
    {0x4D, ChildKeyCode::Right, 0},
    {0x47, ChildKeyCode::Home, 0},
    {0x4F, ChildKeyCode::End, 0},
    {0x49, ChildKeyCode::PageUp, 0},
    {0x51, ChildKeyCode::PageDown, 0},
    {0x52, ChildKeyCode::Insert, 0},
    {0x53, ChildKeyCode::Delete, 0},
    {0x73, ChildKeyCode::Left, kChildCtrl},
    {0x74, ChildKeyCode::Right, kChildCtrl},
    {0x77, ChildKeyCode::Home, kChildCtrl},
    {0x75, ChildKeyCode::End, kChildCtrl},
    {0x84, ChildKeyCode::PageUp, kChildCtrl},
    {0x76, ChildKeyCode::PageDown, kChildCtrl},
    {0x8D, ChildKeyCode::Up, kChildCtrl},
    {0x91, ChildKeyCode::Down, kChildCtrl},
    {0x98, ChildKeyCode::Up, kChildAlt},
    {0xA0, ChildKeyCode::Down, kChildAlt},
    {0x9B, ChildKeyCode::Left, kChildAlt},
    {0x9D, ChildKeyCode::Right, kChildAlt},
    {0x97, ChildKeyCode::Home, kChildAlt},
    {0x9F, ChildKeyCode::End, kChildAlt},
    {0x99, ChildKeyCode::PageUp, kChildAlt},
    {0xA1, ChildKeyCode::PageDown, kChildAlt},
    {0x92, ChildKeyCode::Insert, kChildCtrl},
    {0x93, ChildKeyCode::Delete, kChildCtrl},
    {0xA2, ChildKeyCode::Insert, kChildAlt},
    {0xA3, ChildKeyCode::Delete, kChildAlt},
    {0x0F, ChildKeyCode::Tab, kChildShift},
    {0x0E, ChildKeyCode::Backspace, kChildAlt},
    {0x01, ChildKeyCode::Escape, kChildAlt},
    {0x85, ChildKeyCode::F11, 0},
    {0x86, ChildKeyCode::F12, 0},
    {0x87, ChildKeyCode::F11, kChildShift},
    {0x88, ChildKeyCode::F12, kChildShift},
    {0x89, ChildKeyCode::F11, kChildCtrl},
    {0x8A, ChildKeyCode::F12, kChildCtrl},
    {0x8B, ChildKeyCode::F11, kChildAlt},
    {0x8C, ChildKeyCode::F12, kChildAlt},
};

// F1-F10 come in four runs of ten: plain, Shift, Ctrl, Alt.
constexpr struct {
  // The run covers ten codes from here on: 0x54 to 0x5D are F1 to F10 with Shift.
  uint8_t first;
  uint8_t mods;
} kFunctionRuns[] = {{0x3B, 0}, {0x54, kChildShift}, {0x5E, kChildCtrl}, {0x68, kChildAlt}};

// Alt with a letter, digit or sign gives no character, only its key's scan code.
constexpr char kAltLetters[][2] = {
    {0x10, 'q'}, {0x11, 'w'}, {0x12, 'e'}, {0x13, 'r'}, {0x14, 't'}, {0x15, 'y'}, {0x16, 'u'},
    {0x17, 'i'}, {0x18, 'o'}, {0x19, 'p'}, {0x1E, 'a'}, {0x1F, 's'}, {0x20, 'd'}, {0x21, 'f'},
    {0x22, 'g'}, {0x23, 'h'}, {0x24, 'j'}, {0x25, 'k'}, {0x26, 'l'}, {0x2C, 'z'}, {0x2D, 'x'},
    {0x2E, 'c'}, {0x2F, 'v'}, {0x30, 'b'}, {0x31, 'n'}, {0x32, 'm'}, {0x78, '1'}, {0x79, '2'},
    {0x7A, '3'}, {0x7B, '4'}, {0x7C, '5'}, {0x7D, '6'}, {0x7E, '7'}, {0x7F, '8'},
    {char(0x80), '9'}, {char(0x81), '0'}, {char(0x82), '-'}, {char(0x83), '='}, {0x1A, '['},
    {0x1B, ']'}, {0x27, ';'}, {0x28, '\''}, {0x29, '`'}, {0x2B, '\\'}, {0x33, ','},
    {0x34, '.'}, {0x35, '/'}};

}  // namespace

ChildKey ChildKeyFromPc(const KeyEvent& e) {
  ChildKey k;
  if (e.release) return k;
  // Ctrl-Break reaches the child as the character Ctrl-C gives, whatever the event's character and
  // scan code are.
  if (e.ctrlBreak) {
    k.text = 0x03;
    return k;
  }
  if (e.ch != 0 && e.ch != 0xE0) {
    switch (e.ch) {
      case 8:
        // Ctrl-H gives character 8 too. Only scan code 0x0E is the Backspace key; otherwise the
        // control character itself is passed on.
        k.code = e.scan == 0x0E ? ChildKeyCode::Backspace : ChildKeyCode::None;
        if (k.code == ChildKeyCode::None) k.text = 8;
        return k;
      case 9:
        k.code = ChildKeyCode::Tab;
        return k;
      case 13:
        k.code = ChildKeyCode::Enter;
        return k;
      case 27:
        k.code = ChildKeyCode::Escape;
        return k;
      default:
        // Characters below 0x80 stay as they are, control characters included; the upper half goes
        // through the code page's table to Unicode.
        k.text = e.ch < 0x80 ? char32_t(e.ch) : kCp437Glyphs[e.ch];
        return k;
    }
  }
  for (const ScanKey& s : kScanKeys) {
    if (s.scan == e.scan) {
      k.code = s.code;
      k.mods = s.mods;
      return k;
    }
  }
  for (const auto& run : kFunctionRuns) {
    if (e.scan >= run.first && e.scan < run.first + 10) {
      // Counts on F1 to F10 being consecutive in ChildKeyCode: scan code 0x56 lies 2 after 0x54,
      // so it becomes F3 with Shift.
      k.code = ChildKeyCode(int(ChildKeyCode::F1) + (e.scan - run.first));
      k.mods = run.mods;
      return k;
    }
  }
  for (const auto& a : kAltLetters) {
    // The codes are kept as char, which may be signed: without the cast 0x80 would compare as -128
    // and never match.
    if (uint8_t(a[0]) == e.scan) {
      k.text = char32_t(a[1]);
      k.mods = kChildAlt;
      return k;
    }
  }
  // An unknown scan code gives the empty key, which ChildTerminal::SendKey drops.
  return k;
}

}  // namespace qv
