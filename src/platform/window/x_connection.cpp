#include "platform/window/x_connection.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
  return -1;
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
  auto probe = std::make_shared<Probe>();
  std::thread([probe] {
    if (Display* d = XOpenDisplay(nullptr)) XCloseDisplay(d);
    std::lock_guard<std::mutex> hold(probe->lock);
    probe->answered = true;
    probe->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> hold(probe->lock);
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
