// Interim: the choice and text dialogs keep their values until they land.
#include "settings/choice_dialogs.h"

namespace qv {

void ChangeVideoMode(Console&, ViewerState&, uint16_t&) {}
void MouseOnOff(Console&, ViewerState&) {}
void ChangeDirectory(Console&, ViewerState&, const LongText&, LongText&) {}
MaskText ChangeFileMask(Console&, ViewerState&, MaskText currentMask) { return currentMask; }

}  // namespace qv
