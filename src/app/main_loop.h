// The program's spine: start-up, the command loop, shutdown and the exit duties.
#pragma once

#include <string>

#include "base/viewer_state.h"
#include "pc/console.h"
#include "services/mod_player.h"

namespace qv {

struct RunResult {
  int exitCode = 0;
  std::string message;  // for the user once the screen is handed back
  bool hungUp = false;  // the host's user went away: end as on SIGHUP
};

void StartUp(Console& console, ViewerState& state);
void RunMainLoop(Console& console, ViewerState& state, ModPlayer& player);
void RunCommand(Console& console, ViewerState& state, ModPlayer& player);
void DisplayAnsiLoop(Console& console, ViewerState& state);
void DisplayCaptureLoop(Console& console, ViewerState& state);
// Shows state.openFiles one after another (a capture as Display Capture
// does, anything else as Display Ansi), then makes the first one's directory
// current with the menu on its command and the picker to open on it.
void ShowGivenFiles(Console& console, ViewerState& state);
void Shutdown(Console& console, ViewerState& state, ModPlayer& player);
// What every way out must do: the handlers back, the music stopped.
void ExitDuties(Machine& machine, ViewerState& state, ModPlayer& player);

// The whole run: start-up, loop, shutdown; every way out ends here with its
// exit code after the exit duties.
RunResult RunViewer(Console& console, ViewerState& state, ModPlayer& player);

}  // namespace qv
