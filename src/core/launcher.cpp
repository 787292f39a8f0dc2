// Interim launcher: until program launching lands, the exit dialog always
// answers yes and Execute VGA returns at once.
#include "core/launcher.h"

namespace qv {

void ExecuteVga(Console&, ViewerState&) {}
void ExitDialog(Console&, ViewerState&, uint16_t&) {}
int RunProgram(Console&, const std::string&) { return 2; }

}  // namespace qv
