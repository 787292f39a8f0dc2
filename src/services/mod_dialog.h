#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/viewer_state.h"
#include "pc/console.h"
#include "services/mod_player.h"

namespace qv {

// Play/Stop MOD. fileTable and fileCount are the caller's values, used only as
// working storage: the caller's table is never touched.
void PlayStopMod(Console& console, ViewerState& state, ModPlayer& player, uint8_t* fileTable,
                 int16_t fileCount, uint16_t modVolume, MaskText modMask);

// Starts a module at modVolume on all four channels; the message for the user
// ("" when it plays).
std::string StartMod(ModPlayer& player, const std::string& name, uint16_t device, int16_t mixRate,
                     uint8_t effectSwitch, uint8_t endMode, uint16_t modVolume);

// The message of a PlayerPlay status.
std::string_view PlayStatusMessage(uint16_t status);

// The rate typed at the prompt: 14000 for an empty line; otherwise the whole
// line as a decimal or '$' hexadecimal number after leading blanks and an
// optional sign, 0 when any character does not fit. Large values saturate,
// so they stay out of range rather than wrapping into it.
int32_t ParseRate(std::string_view line);
constexpr bool RateAccepted(int32_t rate) {
  return rate >= 1001 && rate <= 29999;
}

}  // namespace qv
