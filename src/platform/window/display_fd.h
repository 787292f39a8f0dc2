// The descriptor of the window system's connection, for waiting on it beside
// other descriptors (-1 where SDL's video driver gives none). Apart from the
// host because the X11 headers it needs define names like None.
#pragma once

struct SDL_Window;

namespace qv {

int DisplayConnectionFd(SDL_Window* window);

}  // namespace qv
