/*
 * Declares dialogs that change a viewer setting: three return nothing and take what they change by
 * non-const reference, while the file mask comes back by value.
 */
#pragma once

#include <cstdint>

#include "base/viewer_state.h"
#include "pc/console.h"

namespace qv {

void ChangeVideoMode(Console& console, ViewerState& state, uint16_t& videoMode);
void MouseOnOff(Console& console, ViewerState& state);
void ChangeDirectory(Console& console, ViewerState& state, const LongText& startDirectory,
                     LongText& currentDirectory);
MaskText ChangeFileMask(Console& console, ViewerState& state, MaskText currentMask);

}  // namespace qv
