#pragma once

#include <cstdint>

#include "core/console.h"
#include "core/viewer_state.h"
#include "services/mod_player.h"

namespace qv {

uint16_t ChangeDelay(Console& console, ViewerState& state, uint16_t charDelay);
void ChangeModVolume(Console& console, ViewerState& state, ModPlayer& player,
                     uint16_t& modVolume);
void ChangeSaverTimer(Console& console, ViewerState& state, int16_t& saverTimeoutTicks);

}  // namespace qv
