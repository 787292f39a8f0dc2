// Interim: the numeric dialogs keep their values until they land.
#include "settings/numeric_dialogs.h"

namespace qv {

uint16_t ChangeDelay(Console&, ViewerState&, uint16_t charDelay) { return charDelay; }
void ChangeModVolume(Console&, ViewerState&, ModPlayer&, uint16_t&) {}
void ChangeSaverTimer(Console&, ViewerState&, int16_t&) {}

}  // namespace qv
