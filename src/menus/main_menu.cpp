// Interim main menu: a plain list until the real menu lands.
#include "menus/main_menu.h"

namespace qv {

int16_t MainMenu(Console& console, ViewerState&, std::array<LabelText, kMenuItems> labels,
                 int16_t count, int16_t current) {
  console.SetBackground(0);
  console.ClearScreen();
  for (int i = 1; i <= count; ++i) {
    console.MoveCursor(28, i + 6);
    console.WriteText(labels[i - 1].str());
  }
  for (;;) {
    uint8_t k = console.ReadKeyCode();
    if (k == 27) return 13;
    if (k == 13) return current;
    if (k == 0) k = console.ReadKeyCode();
    if (k >= 59 && k <= 68) return static_cast<int16_t>(k - 58);
  }
}

}  // namespace qv
