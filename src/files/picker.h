#pragma once

#include <cstdint>

#include "core/console.h"
#include "core/viewer_state.h"

namespace qv {

// The full-screen chooser over a file table; see the callers' loops.
void PickFile(Console& console, ViewerState& state, int16_t& fileIndex, const uint8_t* table,
              int16_t count, uint8_t& done);

}  // namespace qv
