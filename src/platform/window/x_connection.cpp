/*
 * Reaches past SDL to the Xlib connection under an SDL window. One part hands out the connection's
 * descriptor, another draws a surface's rectangles straight into the window through a graphics
 * context of its own, and a third tries the display before anything depends on it. The handler for
 * a lost connection shares one global with the setter at the end, the child process to hang up
 * first. SDL keeps ownership of the display and window used here, so a link must go before they
 * do.
 */
#include "platform/window/x_connection.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/child/child_process.h"

namespace qv {

namespace {

ChildProcess* g_child = nullptr;

// Xlib calls this once the connection is lost and exits when it returns, so
// it does not return: the child first, then the viewer ends as on SIGHUP.
int OnConnectionLost(Display*) {
  if (g_child != nullptr && g_child->State() == ChildState::Running) g_child->HangUp();
  // A handler or a blocked mask left in place would keep the signal from ending the process.
  // raise() aims at the calling thread, so unblocking this thread's mask is enough; should it
  // return all the same, the exit status is 129 (128 + 1), as a shell reports a death by SIGHUP.
  signal(SIGHUP, SIG_DFL);
  sigset_t hup;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  pthread_sigmask(SIG_UNBLOCK, &hup, nullptr);
  raise(SIGHUP);
  _exit(128 + SIGHUP);
}

}  // namespace

int DisplayConnectionFd(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads the version from the struct to know its layout, so it must be filled in before the
  // call.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
  return -1;
}

// Keeps the Xlib types out of the header. Only gc is created here and freed by the destructor;
// display and window are borrowed from SDL.
struct XSurfaceLink::State {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Visual* visual = nullptr;
  int depth = 0;
};

std::unique_ptr<XSurfaceLink> XSurfaceLink::For(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return nullptr;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem != SDL_SYSWM_X11) return nullptr;
  auto s = std::make_unique<State>();
  s->display = info.info.x11.display;
  s->window = info.info.x11.window;
  XWindowAttributes a;
  if (!XGetWindowAttributes(s->display, s->window, &a)) return nullptr;
  s->visual = a.visual;
  s->depth = a.depth;
  s->gc = XCreateGC(s->display, s->window, 0, nullptr);
  if (s->gc == nullptr) return nullptr;
  return std::unique_ptr<XSurfaceLink>(new XSurfaceLink(std::move(s)));
#else
  return nullptr;
#endif
}

XSurfaceLink::XSurfaceLink(std::unique_ptr<State> state) : s_(std::move(state)) {}

XSurfaceLink::~XSurfaceLink() {
  XFreeGC(s_->display, s_->gc);
}

// Needs equal colour masks because the pixels go out unconverted. The XImage only borrows the
// surface's memory, so it is never passed to XDestroyImage, which would free those pixels.
bool XSurfaceLink::Send(SDL_Surface* surface, const SDL_Rect* rects, int count) {
  if (surface == nullptr || surface->format->BytesPerPixel != 4 || s_->depth < 24 ||
      surface->format->Rmask != s_->visual->red_mask ||
      surface->format->Gmask != s_->visual->green_mask ||
      surface->format->Bmask != s_->visual->blue_mask) {
    return false;
  }
  // The surface's memory as an image of the client's byte order; Xlib
  // swaps for a server of the other.
  XImage image{};
  image.width = surface->w;
  image.height = surface->h;
  image.format = ZPixmap;
  image.data = static_cast<char*>(surface->pixels);
  image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = LSBFirst;
  image.bitmap_pad = 32;
  image.depth = s_->depth;
  image.bytes_per_line = surface->pitch;
  image.bits_per_pixel = 32;
  image.red_mask = s_->visual->red_mask;
  image.green_mask = s_->visual->green_mask;
  image.blue_mask = s_->visual->blue_mask;
  // Fills in the image's function table from the fields above, so it has to follow them.
  if (!XInitImage(&image)) return false;
  for (int i = 0; i < count; ++i) {
    const SDL_Rect& r = rects[i];
    // Source and target offsets are the same: the surface maps onto the window one to one.
    XPutImage(s_->display, s_->window, s_->gc, &image, r.x, r.y, r.x, r.y, unsigned(r.w),
              unsigned(r.h));
  }
  // Writes the queued requests out without a round trip, which XSync would make.
  XFlush(s_->display);
  return true;
}

bool XSurfaceLink::EventsHeld() const {
  // QueuedAlready counts what is in memory and neither reads the connection nor flushes it.
  return XEventsQueued(s_->display, QueuedAlready) > 0;
}

std::string XDisplayWithoutAnswer(int timeoutMs) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == 0) return {};
  // Xlib waits for the server's answer as long as it takes: the wait is
  // left to a thread of its own, which a server that never answers keeps.
  struct Probe {
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
  };
  // Shared with the thread by value, so the lock and condition outlive this function when it gives
  // up first.
  auto probe = std::make_shared<Probe>();
  std::thread([probe] {
    if (Display* d = XOpenDisplay(nullptr)) XCloseDisplay(d);
    std::lock_guard<std::mutex> hold(probe->lock);
    probe->answered = true;
    probe->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> hold(probe->lock);
  // The predicate is tested before the first wait, so an answer that came before this point is not
  // missed. A refused connection also sets the flag and gives the empty result.
  if (probe->done.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                           [&] { return probe->answered; })) {
    return {};
  }
  return "the X display " + std::string(name) + " took the connection and did not answer in " +
         std::to_string(timeoutMs / 1000) + " s";
}

void HangUpWhenXConnectionLost() {
  XSetIOErrorHandler(OnConnectionLost);
}

void SetChildForXConnectionLost(ChildProcess* child) {
  g_child = child;
}

}  // namespace qv
