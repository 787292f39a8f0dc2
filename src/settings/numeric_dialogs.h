#pragma once

#include <cstdint>

#include "base/viewer_state.h"
#include "pc/console.h"
#include "services/mod_player.h"

namespace qv {

uint16_t ChangeDelay(Console& console, ViewerState& state, uint16_t charDelay);
void ChangeModVolume(Console& console, ViewerState& state, ModPlayer& player,
                     uint16_t& modVolume);
void ChangeSaverTimer(Console& console, ViewerState& state, int16_t& saverTimeoutTicks);
// Draws the big-digit time piece for 1-30 minutes; any other number nothing.
void DrawSaverTime(Console& console, int minutes);

}  // namespace qv
