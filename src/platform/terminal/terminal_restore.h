// The terminal given back as it was found on every way out: normal exit,
// exit(), std::terminate, fatal and terminating signals, a stop and its
// continuing. The one global is here, with the handlers that read it.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string>

namespace qv {

// The one global: what a signal handler needs to give the terminal back.
// Only async-signal-safe calls touch it from a handler.
struct TerminalState {
  volatile sig_atomic_t owned = 0;  // a host holds the terminal (no child has it)
  volatile sig_atomic_t raw = 0;    // raw mode and our modes are on now
  int inFd = -1, outFd = -1;
  int wakeWrite = -1;
  char enter[192] = {};
  size_t enterSize = 0;
  char reset[256] = {};
  size_t resetSize = 0;
  // Once a presenter has set a cursor shape, leaving gives back the old one.
  volatile sig_atomic_t cursorShapeSet = 0;
  // The terminal's title was pushed (XTWINOPS 22) for a picture's: leaving
  // pops it (23), so the title is never left changed.
  volatile sig_atomic_t titlePushed = 0;
  char cursorRestore[16] = {};
  size_t cursorRestoreSize = 0;
  termios cooked{};
  termios rawMode{};
};
extern TerminalState g_terminal;

void WriteRaw(const char* s, size_t n);
// Raw mode and our modes off, the terminal's own settings back (tcsetattr's
// when). Async-signal-safe.
void LeaveTerminal(int when);
// Raw mode and our modes on again. Async-signal-safe.
void EnterTerminal();
// What entering and leaving send.
void SetTerminalStrings(const std::string& enter, const std::string& reset,
                        const std::string& cursorRestore);
void InstallHandlers();
void RemoveHandlers();
// While a child runs a hang-up only wakes the wait loop (a byte on the
// signal pipe): the child first, then the viewer. Afterwards it ends the
// viewer again.
void HangUpWakesChildLoop();
void HangUpEndsViewer();

}  // namespace qv
