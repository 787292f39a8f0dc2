#include "pc/mouse.h"

#include <algorithm>

namespace qv {

namespace {

constexpr uint64_t kClickMemoryNs = 250'000'000;

// Driver coordinates span the visible page, 8 per cell.
void Clamp(Machine& m) {
  MouseDriverState& d = m.mouse();
  const TextScreen& s = m.screen();
  d.x = std::clamp(d.x, 0, s.columns * cellWidth - 1);
  d.y = std::clamp(d.y, 0, s.rows * cellHeight - 1);
}

}  // namespace

void MouseCall(Machine& machine, MouseRegisters& regs) {
  machine.Service();
  MouseDriverState& d = machine.mouse();
  switch (regs.ax) {
    case 0:  // reset
      if (!d.installed) {
        regs.ax = 0;
        return;
      }
      d.showCount = -1;
      d.x = machine.screen().columns * cellWidth / 2;
      d.y = machine.screen().rows * cellHeight / 2;
      regs.ax = 0xFFFF;
      regs.bx = 3;
      machine.host().SetPointerWanted(true);
      machine.NoteDrawn();
      return;
    case 1:  // show
      if (!d.installed) return;
      if (d.showCount < 0) ++d.showCount;
      machine.NoteDrawn();
      return;
    case 2:  // hide
      if (!d.installed) return;
      --d.showCount;
      machine.NoteDrawn();
      return;
    case 3:  // position and buttons
      if (!d.installed) {
        regs.bx = regs.cx = regs.dx = 0;
        return;
      }
      Clamp(machine);
      // A click that began and ended between two reads (while the program
      // waited a step's pace) still shows once, as held; an older one, from
      // a screen that did not look at the mouse, is gone.
      if (machine.NowNs() - d.pressedNs > kClickMemoryNs) d.pressed = 0;
      regs.bx = (d.buttons | d.pressed) & 7;
      d.pressed = 0;
      regs.cx = static_cast<uint16_t>(d.x);
      regs.dx = static_cast<uint16_t>(d.y);
      return;
    case 4:  // set position
      if (!d.installed) return;
      d.x = regs.cx;
      d.y = regs.dx;
      Clamp(machine);
      machine.NoteDrawn();
      return;
    case 0x1F:  // disable the driver: the pointer is the host's again
      if (!d.installed) return;
      machine.host().SetPointerWanted(false);
      return;
    default:
      return;
  }
}

bool MouseReset(Machine& machine) {
  MouseRegisters r;
  r.ax = 0;
  MouseCall(machine, r);
  return r.ax != 0;
}

bool IsLogitechDriver(Machine& machine) {
  // There is no driver image to look into: the pointer here is the host's,
  // which answers to the Microsoft driver's calls only.
  (void)machine;
  return false;
}

void MouseShow(Machine& machine) {
  MouseRegisters r;
  r.ax = 1;
  MouseCall(machine, r);
}

void MouseHide(Machine& machine) {
  MouseRegisters r;
  r.ax = 2;
  MouseCall(machine, r);
}

void MouseDisable(Machine& machine) {
  MouseRegisters r;
  r.ax = 0x1F;
  MouseCall(machine, r);
}

void MouseSetPosition(Machine& machine, uint16_t x, uint16_t y) {
  MouseRegisters r;
  r.ax = 4;
  r.cx = x;
  r.dx = y;
  MouseCall(machine, r);
}

void MouseRead(Machine& machine, MouseReport& report) {
  // A read is a poll: when nothing happened since the last one the host may
  // block until something does, and the read then reports it at once.
  machine.Service();
  machine.IdleWait();
  MouseRegisters r;
  r.ax = 3;
  MouseCall(machine, r);
  report.column = static_cast<uint16_t>(r.cx / cellWidth + 1);
  report.row = static_cast<uint16_t>(r.dx / cellHeight + 1);
  report.left = r.bx & 1;
  report.right = (r.bx >> 1) & 1;
  report.middle = (r.bx >> 2) & 1;
}

bool MouseButtonHeld(Machine& machine, int button) {
  const MouseDriverState& d = machine.mouse();
  if (!d.installed) return false;
  if (button == 1) return d.buttons & 1;
  if (button == 2) return d.buttons & 2;
  return false;
}

}  // namespace qv
