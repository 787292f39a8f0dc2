/*
 * Takes the X11 socket from what SDL knows of the window.
 */
#include "platform/window/display_fd.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace qv {

int DisplayConnectionFd(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL checks this version, so it is set before the call.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
  return -1;
}

}  // namespace qv
