// The window system's connection as the window host needs it beyond SDL:
// its descriptor, to wait on beside others; a display that takes the
// connection and never answers, told within seconds; and the connection
// lost, which ends the viewer as a hang-up. Apart from the host because the
// X11 headers define names like None.
#pragma once

#include <string>

struct SDL_Window;

namespace qv {

class ChildProcess;

// -1 where SDL's video driver gives none.
int DisplayConnectionFd(SDL_Window* window);

// Opens and closes a connection to the X display DISPLAY names, waiting at
// most timeoutMs for the server's answer. Empty when it answered (or could
// not be reached at all, which SDL then reports), else what went wrong.
std::string XDisplayWithoutAnswer(int timeoutMs);

// From now on a lost X connection (the server gone) ends the viewer as a
// hang-up: the running child, when there is one, is ended first (SIGHUP to
// its group, SIGKILL 2 s later), then SIGHUP ends the viewer, where Xlib
// would exit with status 1.
void HangUpWhenXConnectionLost();
// The child that a lost connection ends first; nullptr when none runs.
void SetChildForXConnectionLost(ChildProcess* child);

}  // namespace qv
