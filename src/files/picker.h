#pragma once

#include <cstdint>

#include "base/viewer_state.h"
#include "pc/console.h"

namespace qv {

// The full-screen chooser over a file table; see the callers' loops. Leaves
// fileIndex on the name to act on (past count: nothing), or count + 1 with
// done := 1 when the user leaves.
void PickFile(Console& console, ViewerState& state, int16_t& fileIndex, const uint8_t* table,
              int16_t count, uint8_t& done);

// Prints entries first..last in the picker's normal colours, the k-th of them
// in the k-th slot of the page (down each column of 20, five columns).
void PrintPickerPage(Console& console, const uint8_t* table, int first, int last);

}  // namespace qv
