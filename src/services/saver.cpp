// Interim: keeps the handlers as they are until the screen saver lands.
#include "services/saver.h"

namespace qv {

void InstallSaver(Console& console, ViewerState& state) {
  state.oldKeyboardHandler = console.machine().GetKeyboardVector();
  state.oldTimerHandler = console.machine().GetTimerVector();
}

void RemoveSaver(Machine& machine, ViewerState& state) {
  if (state.oldKeyboardHandler) machine.SetKeyboardVector(state.oldKeyboardHandler);
  if (state.oldTimerHandler) machine.SetTimerVector(state.oldTimerHandler);
}

}  // namespace qv
