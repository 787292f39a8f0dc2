#pragma once

#include "core/console.h"
#include "core/viewer_state.h"
#include "services/mod_player.h"

namespace qv {

void PlayStopMod(Console& console, ViewerState& state, ModPlayer& player, uint8_t* fileTable,
                 int16_t fileCount, uint16_t modVolume, MaskText modMask);

}  // namespace qv
