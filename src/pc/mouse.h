// The mouse driver's interface as the program calls it (INT 33h functions).
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace qv {

struct MouseReport {
  uint16_t row = 0;
  uint16_t column = 0;
  uint8_t left = 0;
  uint8_t right = 0;
  uint8_t middle = 0;
  bool AnyButton() const { return left || right || middle; }
};

constexpr int cellWidth = 8;
constexpr int cellHeight = 8;

struct MouseRegisters {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

void MouseCall(Machine& machine, MouseRegisters& regs);
bool MouseReset(Machine& machine);
bool IsLogitechDriver(Machine& machine);
void MouseShow(Machine& machine);
void MouseHide(Machine& machine);
// The program is done with the mouse (its support turned off): the driver's
// pointer goes back to the host until the next reset.
void MouseDisable(Machine& machine);
void MouseSetPosition(Machine& machine, uint16_t x, uint16_t y);
void MouseRead(Machine& machine, MouseReport& report);
// Cheap and safe from the timer handler: touches no shared report.
bool MouseButtonHeld(Machine& machine, int button);

}  // namespace qv
