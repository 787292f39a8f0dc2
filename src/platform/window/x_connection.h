// The window system's connection as the window host needs it beyond SDL:
// its descriptor, to wait on beside others; a display that takes the
// connection and never answers, told within seconds; and the connection
// lost, which ends the viewer as a hang-up. Apart from the host because the
// X11 headers define names like None.
#pragma once

#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;

namespace qv {

class ChildProcess;

// -1 where SDL's video driver gives none.
int DisplayConnectionFd(SDL_Window* window);

// Parts of a window's SDL surface sent to the X server as they are, with
// nothing waited for: SDL's own update waits for the server's answer every
// time, a second wake-up a frame.
class XSurfaceLink {
 public:
  // Null where the window is not on X.
  static std::unique_ptr<XSurfaceLink> For(SDL_Window* window);
  ~XSurfaceLink();
  // False (nothing sent) where the surface's pixels are not the window's
  // own 32-bit format.
  bool Send(SDL_Surface* surface, const SDL_Rect* rects, int count);
  // Events Xlib has read from the connection and holds, which a wait on
  // its descriptor would not see.
  bool EventsHeld() const;

 private:
  struct State;
  explicit XSurfaceLink(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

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
