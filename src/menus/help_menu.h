/*
 * Declares the blocking call that runs the help list and its pages until the user leaves.
 */
#pragma once

#include <array>
#include <cstdint>

#include "base/viewer_state.h"
#include "pc/console.h"

namespace qv {

void HelpMenu(Console& console, ViewerState& state, int16_t count,
              std::array<LabelText, kMenuItems> labels);

}  // namespace qv
