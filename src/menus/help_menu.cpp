// Interim help: returns at once until the real help system lands.
#include "menus/help_menu.h"

namespace qv {

void HelpMenu(Console&, ViewerState&, int16_t, std::array<LabelText, kMenuItems>) {}

}  // namespace qv
