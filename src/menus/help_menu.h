#pragma once

#include <array>
#include <cstdint>

#include "core/console.h"
#include "core/viewer_state.h"

namespace qv {

void HelpMenu(Console& console, ViewerState& state, int16_t count,
              std::array<LabelText, kMenuItems> labels);

}  // namespace qv
