// The probe's conversation with a real terminal: the questions written, the
// answers read until the device attributes come or the time is up. The
// bytes that are no answer (keys typed meanwhile) are handed back.
#pragma once

#include <string>

#include "platform/pixels/pixel_probe.h"

namespace qv {

// Reads what comes on fd until the device attributes (CSI ? ... c) are in
// or waitMs have passed; returns everything read.
std::string ReadUntilAttributes(int fd, int waitMs);

// Asks in (raw mode, the caller's) and out the pixel questions and the
// device attributes; rest gets the bytes that were no answer.
PixelReport ProbePixels(int in, int out, int waitMs, std::string& rest);

// Whether a terminal that claims sixel draws it: a one-band sixel is sent
// at the cursor, and the cursor must then be where it was (a terminal that
// prints it as text moves it along). Unknown when the position is not told.
enum class SixelCheck { Drawn, Printed, Unknown };
SixelCheck CheckSixel(int in, int out, int waitMs, std::string& rest);

// Appends what still waits in the terminal's input (raw mode: no line is
// waited for), so that keys typed after those the questions read stay
// behind them.
void DrainTyped(int tty, std::string& typed);
// Puts keys back into the terminal's input (TIOCSTI), as if never read: the
// next reader (the shell) gets them, through the terminal's own mode. False
// when the kernel forbids it (dev.tty.legacy_tiocsti = 0) or the terminal is
// not the controlling one: the keys are lost.
bool GiveBackTyped(int tty, const std::string& typed);

}  // namespace qv
