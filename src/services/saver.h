#pragma once

#include "core/console.h"
#include "core/viewer_state.h"

namespace qv {

// Hooks SaverKey and SaverTick into the machine's two handler slots, keeping
// the previous handlers in state.
void InstallSaver(Console& console, ViewerState& state);
// Puts the previous handlers back.
void RemoveSaver(Machine& machine, ViewerState& state);

}  // namespace qv
