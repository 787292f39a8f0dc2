/*
 * Runs glyphs along a highlight bar, writes coloured labels and tests for a button held over a
 * block of cells. A forgotten pointer position is 0, 0, outside the menus' label rows, so it gives
 * no click there until the mouse is read again. The animation blocks its caller, and both menus
 * run it only with the mouse off.
 */
#include "menus/menu_bar.h"

#include <string_view>

namespace qv {

namespace {

constexpr int kFarthestOffset = 4;
constexpr uint32_t kStepMs = 10;

void WriteGlyph(Console& console, int column, int row, uint8_t glyph) {
  char c = static_cast<char>(glyph);
  console.MoveCursor(column, row);
  console.WriteText(std::string_view(&c, 1));
}

}  // namespace

void AnimateBar(Console& console, const ViewerState& state, const BarAnimation& bar, int row) {
  int offset = 0;
  int direction = 1;  // inward
  for (;;) {
    console.SetBackground(bar.background);
    // Both menus end this list with the background colour, so the glyphs vanish before they move
    // and need no erasing.
    for (uint8_t colour : bar.colours) {
      console.SetForeground(colour);
      WriteGlyph(console, bar.left + offset, row, bar.leftGlyph);
      WriteGlyph(console, bar.right - offset, row, bar.rightGlyph);
      console.WaitMs(kStepMs);
    }
    // Each end is shown twice in a row: the turn happens after stepping past it.
    offset += direction;
    // The offsets run 0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 0, 1.
    if (offset < 0) {
      offset = 0;
      direction = 1;
    } else if (offset > kFarthestOffset) {
      offset = kFarthestOffset;
      direction = -1;
    }
    if (console.KeyWaiting() || state.saverActive) return;
  }
}

void WriteLabel(Console& console, std::string_view label, int column, int row, uint8_t foreground,
                uint8_t background) {
  console.MoveCursor(column, row);
  console.SetForeground(foreground);
  console.SetBackground(background);
  console.WriteText(label);
}

void ForgetPointerPosition(MouseReport& mouse) {
  mouse.row = 0;
  mouse.column = 0;
}

bool ClickIn(const MouseReport& mouse, int left, int top, int right, int bottom) {
  return mouse.AnyButton() && mouse.row >= top && mouse.row <= bottom && mouse.column >= left &&
         mouse.column <= right;
}

void ShowPointerAtTopLeft(Machine& machine) {
  MouseShow(machine);
  MouseSetPosition(machine, 1, 1);
}

}  // namespace qv
