// A child program's screen as its terminal emulator keeps it, in plain types
// every host can draw: the terminal host through its child presenter, the
// window through the raster with the same fonts, the headless host for tests.
//
// How a host shows a child: while the child runs, the viewer's own page lies
// over the child's screen and is see-through as long as it is as the child
// found it (ChildCover). The screen saver draws on that page, so its blank
// page and logo cover the child; when it restores the page, the child's
// screen as it is now shows again. The host draws one or the other over the
// whole terminal or window, and sends only differences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace qv {

struct ChildColour {
  enum class Kind : uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  uint8_t index = 0;  // Indexed: the child's colour number, 0-255
  uint32_t rgb = 0;   // always set, as 0xRRGGBB: indexed and default colours resolved
                      // through the emulator's palette (VGA colours for 0-15)
  friend bool operator==(const ChildColour&, const ChildColour&) = default;
};

// Attribute bits of a cell.
enum : uint8_t {
  kChildBold = 1,
  kChildUnderline = 2,
  kChildItalic = 4,
  kChildBlink = 8,
  kChildReverse = 16,  // the cell's colours are to be swapped when drawn
  kChildStrike = 32,
  kChildDim = 64,  // faint (SGR 2)
};

constexpr int kChildCellChars = 6;  // a base character and its combining marks

struct ChildCell {
  // Unicode, 0-terminated unless full; text[0] == 0 is a blank cell.
  char32_t text[kChildCellChars] = {};
  // 1 a normal cell, 2 the left half of a wide character, 0 its right half
  // (drawn by the left half).
  uint8_t width = 1;
  uint8_t attrs = 0;
  ChildColour fg, bg;
  friend bool operator==(const ChildCell&, const ChildCell&) = default;
};

enum class ChildCursorShape : uint8_t { Block, Underline, Bar };

struct ChildScreen {
  int columns = 0, rows = 0;
  std::vector<ChildCell> cells;         // row by row
  int cursorColumn = 0, cursorRow = 0;  // 0-based
  bool cursorVisible = true;
  bool cursorBlink = true;
  ChildCursorShape cursorShape = ChildCursorShape::Block;
  bool altScreen = false;  // the child switched to its alternate screen

  const ChildCell& At(int column, int row) const {
    return cells[size_t(row) * size_t(columns) + size_t(column)];
  }
};

// One row as UTF-8, blanks as spaces, trailing blanks kept.
std::string ChildRowText(const ChildScreen& screen, int row);

// Whether the viewer's own page covers the child's screen. The page as it was
// presented before the child started is see-through; anything drawn on it
// since (the screen saver's page) covers the child until the page is as it was.
class ChildCover {
 public:
  // Every frame presented while no child runs; the last one is the page the
  // child starts under.
  void Keep(const ScreenFrame& frame);
  bool Covered(const ScreenFrame& frame) const;

 private:
  std::vector<uint8_t> cells_;
  int columns_ = 0, rows_ = 0;
  uint16_t mode_ = 0;
};

// A key for the child as a window or a script names it; the child's terminal
// encodes it the way the child's modes ask (cursor keys, keypad).
enum class ChildKeyCode : uint8_t {
  None,
  Enter,
  Tab,
  Backspace,
  Escape,
  Up,
  Down,
  Left,
  Right,
  Insert,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

enum : uint8_t { kChildShift = 1, kChildAlt = 2, kChildCtrl = 4 };

struct ChildKey {
  char32_t text = 0;  // a character (control characters included), or 0 with code
  ChildKeyCode code = ChildKeyCode::None;
  uint8_t mods = 0;
};

// The key a PC key event stands for (a press with its character or scan
// code); nothing (text 0, code None) for a release or a bare shift key.
ChildKey ChildKeyFromPc(const KeyEvent& event);

// A pointer event for the child; it reaches the child only when the child
// asked for mouse reports, in the encoding it asked for.
struct ChildMouse {
  int column = 0, row = 0;  // 0-based cell of the child's screen
  int button = 0;           // 0 motion only; 1 left, 2 middle, 3 right, 4/5 wheel up/down
  bool pressed = false;
  uint8_t mods = 0;
};

}  // namespace qv
