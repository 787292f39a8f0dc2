#pragma once

#include <array>
#include <cstdint>

#include "base/viewer_state.h"
#include "pc/console.h"

namespace qv {

// The home screen: returns the chosen item, 1..count.
int16_t MainMenu(Console& console, ViewerState& state,
                 std::array<LabelText, kMenuItems> labels, int16_t count, int16_t current);

}  // namespace qv
