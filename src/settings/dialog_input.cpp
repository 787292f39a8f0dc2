/*
 * Polls mouse and keyboard and boils them down to one decision for a dialog: a key of its set or a
 * held button. WaitDialogInput refreshes state.mouse, which ButtonHeld and MouseIn then read, so
 * the wait has to come before the hit tests.
 */
#include "settings/dialog_input.h"

#include <algorithm>

#include "pc/mouse.h"

namespace qv {

uint8_t WaitDialogInput(Console& console, ViewerState& state, std::initializer_list<uint8_t> keys,
                        uint8_t key) {
  auto inSet = [&](uint8_t k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); };
  for (;;) {
    if (state.mouseOn) MouseRead(console.machine(), state.mouse);
    bool held = ButtonHeld(state);
    if (!held && !console.KeyWaiting()) continue;
    if (console.KeyWaiting()) key = console.ReadKeyCode();
    // With a button held, even a key outside the set gets past this line and is returned.
    if (!held && !inSet(key)) continue;
    break;
  }
  // Position 0, 0 lies outside areas that start at 1 or more, such as kButtonBoxes.
  if (inSet(key)) {
    state.mouse.row = 0;
    state.mouse.column = 0;
  }
  return key;
}

bool ButtonHeld(const ViewerState& state) {
  return state.mouseOn && state.mouse.AnyButton();
}

void ShowDialogPointer(Console& console, const ViewerState& state) {
  if (!state.mouseOn) return;
  MouseSetPosition(console.machine(), 1, 1);
  MouseShow(console.machine());
}

void HideDialogPointer(Console& console, const ViewerState& state) {
  if (state.mouseOn) MouseHide(console.machine());
}

bool MouseIn(const ViewerState& state, const HitArea& a) {
  const MouseReport& m = state.mouse;
  return m.row >= a.top && m.row <= a.bottom && m.column >= a.left && m.column <= a.right;
}

void PutChar(Console& console, int column, int row, uint8_t ch) {
  console.MoveCursor(column, row);
  char c = static_cast<char>(ch);
  console.WriteText(std::string_view(&c, 1));
}

}  // namespace qv
