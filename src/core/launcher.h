#pragma once

#include <cstdint>
#include <string>

#include "core/console.h"
#include "core/viewer_state.h"

namespace qv {

void ExecuteVga(Console& console, ViewerState& state);
// Leaves command at 13 for Yes; sets 11 for No and after a shell.
void ExitDialog(Console& console, ViewerState& state, uint16_t& command);
// Runs a program file as a child; 0 when it could be started, else a DOS
// error number (2, 3, 5, 8, 11).
int RunProgram(Console& console, const std::string& path);

}  // namespace qv
