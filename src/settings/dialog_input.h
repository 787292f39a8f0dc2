// The input cycle the dialogs share: one code at a time, keys of the
// dialog's own set, clicks with any button on hit areas.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "base/viewer_state.h"
#include "pc/console.h"

namespace qv {

// An area of text cells, inclusive.
struct HitArea {
  int top, bottom, left, right;
};

// Waits until a button is held (with mouse support on) or a key of the set
// is read; returns the key (0 when the mouse ended the wait). A key outside
// the set with no button held is dropped. Clears the position when a key of
// the set decides, so a key never also counts as a click.
uint8_t WaitDialogInput(Console& console, ViewerState& state, std::initializer_list<uint8_t> keys,
                        uint8_t key = 0);

bool MouseIn(const ViewerState& state, const HitArea& area);

// The three button boxes of the three-button dialogs (exit, execute, MOD,
// mouse), left to right.
constexpr HitArea kButtonBoxes[3] = {{9, 11, 21, 31}, {9, 11, 37, 47}, {9, 11, 53, 63}};

// Letters a-z in upper case, every other code as it is.
constexpr uint8_t UpperCase(uint8_t k) {
  return k >= 'a' && k <= 'z' ? static_cast<uint8_t>(k - 32) : k;
}
// Whether the last read found a button held; never without mouse support.
bool ButtonHeld(const ViewerState& state);

// With mouse support on: the pointer to the top left corner and shown; hidden.
void ShowDialogPointer(Console& console, const ViewerState& state);
void HideDialogPointer(Console& console, const ViewerState& state);

// Writes one character cell at (column, row) in the current colours.
void PutChar(Console& console, int column, int row, uint8_t ch);

}  // namespace qv
