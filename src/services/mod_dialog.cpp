// Interim: the MOD dialog returns at once until it lands.
#include "services/mod_dialog.h"

namespace qv {

void PlayStopMod(Console&, ViewerState&, ModPlayer&, uint8_t*, int16_t, uint16_t, MaskText) {}

}  // namespace qv
