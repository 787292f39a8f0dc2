// What the main menu and the help list share: the glyphs that run along the
// highlight bar, and the mouse hit tests of a list of labels.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/viewer_state.h"
#include "pc/console.h"
#include "pc/mouse.h"

namespace qv {

struct BarAnimation {
  int left;   // the bar's first column
  int right;  // the bar's last column
  uint8_t leftGlyph;
  uint8_t rightGlyph;
  uint8_t background;
  std::array<uint8_t, 7> colours;  // one position: the glyphs fade in and out through these
};

// Runs the glyphs inward from the ends of the bar on row and back, one position every
// seven 10 ms steps, until a key waits or the screen saver shows; it looks only between
// positions.
void AnimateBar(Console& console, const ViewerState& state, const BarAnimation& bar, int row);

// A label in its own colours at (column, row).
void WriteLabel(Console& console, std::string_view label, int column, int row, uint8_t foreground,
                uint8_t background);

void ForgetPointerPosition(MouseReport& mouse);
// A button held over the cells of rows top..bottom, columns left..right.
bool ClickIn(const MouseReport& mouse, int left, int top, int right, int bottom);

// The pointer shows from the top-left cell.
void ShowPointerAtTopLeft(Machine& machine);

}  // namespace qv
