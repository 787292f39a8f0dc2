// The screen saver: two handlers hooked into the timer tick and the keyboard
// that blank the screen after the idle limit, show the logo at a new place
// every 100 ticks and bring the screen back on the next keyboard event.
#pragma once

#include <cstdint>

#include "base/viewer_state.h"
#include "pc/console.h"

namespace qv {

// Hooks SaverKey and SaverTick into the machine's two handler slots, keeping
// the previous handlers in state.
void InstallSaver(Console& console, ViewerState& state);
// Puts the previous handlers back.
void RemoveSaver(Machine& machine, ViewerState& state);

// The handlers themselves; each passes its event on to the kept handler.
void SaverTick(Console& console, ViewerState& state);
void SaverKey(Console& console, ViewerState& state, const KeyEvent& event);

// The logo's place generator: 0 to n - 1, the same sequence on every run.
uint32_t RandomBelow(uint32_t& randSeed, uint32_t n);

}  // namespace qv
