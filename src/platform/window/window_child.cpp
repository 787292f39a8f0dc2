// The window while a child runs: its screen where the viewer's page lets it
// show, the mouse in its terms, and the wait for its output beside the X
// connection.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/window/window_impl.h"
#include "platform/window/x_connection.h"

namespace qv {
namespace {

// The size of a child's terminal: the PC's text screen.
constexpr int kChildColumns = 80, kChildRows = 25;

// The child's button numbers for the pointer's bits.
constexpr struct {
  uint8_t bit;
  int button;
} kChildButtons[] = {{1, 1}, {4, 2}, {2, 3}};

bool AnyBlink(const ChildScreen& s) {
  for (const ChildCell& c : s.cells) {
    if (c.attrs & kChildBlink) return true;
  }
  return false;
}

}  // namespace

void WindowHost::Impl::ToChild(const PointerEvent& p) {
  ChildTerminal& t = child->terminal();
  if (!t.MouseWanted() || p.column <= 0 || !ShowsChild()) {
    childButtons = p.buttons;
    return;
  }
  ChildMouse m;
  m.column = p.column - 1;
  m.row = p.row - 1;
  bool sent = false;
  for (const auto& b : kChildButtons) {
    if ((p.buttons ^ childButtons) & b.bit) {
      m.button = b.button;
      m.pressed = (p.buttons & b.bit) != 0;
      t.SendMouse(m);
      sent = true;
    }
  }
  if (!sent) {
    m.button = 0;
    t.SendMouse(m);
  }
  childButtons = p.buttons;
}

// The wheel is buttons 4 (up) and 5 (down) to a child that asked for mouse
// reports; the PC's mouse has none, so the machine never sees it.
void WindowHost::Impl::WheelToChild(int steps) {
  ChildTerminal& t = child->terminal();
  PointerEvent p = PointerCell();
  if (!t.MouseWanted() || p.column <= 0 || !ShowsChild()) return;
  ChildMouse m;
  m.column = p.column - 1;
  m.row = p.row - 1;
  m.button = steps > 0 ? 4 : 5;
  m.pressed = true;
  for (int i = 0; i < std::min(std::abs(steps), 10); ++i) t.SendMouse(m);
}

void WindowHost::Impl::EndAsHangUp() {
  if (child != nullptr && child->process().State() == ChildState::Running) {
    child->process().HangUp();
  }
  throw HostHangUp{};
}

void WindowHost::Impl::ChildWait(int fd, uint64_t untilNs) {
  // A silent speaker's audio device stops waking its thread here too.
  if (childSink != nullptr) childSink->Rest();
  for (;;) {
    Pump();
    if (!events.empty() || hungUp) return;
    uint64_t now = MonotonicNs();
    if (PhaseChanged(now)) Draw(now);
    if (now >= untilNs) return;
    uint64_t wake = std::min(untilNs, NextFlipNs(now));
    uint64_t waitMs = (wake - now + 999'999) / 1'000'000;
    // Without the X connection to wait on, look at the window every 10 ms.
    if (xFd < 0) waitMs = std::min<uint64_t>(waitMs, 10);
    pollfd fds[2] = {{fd, POLLIN, 0}, {xFd, POLLIN, 0}};
    int r = poll(fds, 2, int(std::min<uint64_t>(waitMs, 1000)));
    if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return;
  }
}

void WindowHost::Impl::ChildShow(const ChildScreen& screen) {
  childScreen = screen;
  haveChildScreen = true;
  childBlinks = AnyBlink(screen);
  childCursor = screen.cursorVisible && screen.cursorBlink;
  if (ShowsChild()) Draw(MonotonicNs());
}
int WindowHost::RunChild(const std::vector<std::string>& argv, std::string_view notice,
                         void (*service)(void*), void* context) {
  Impl& w = *impl_;
  if (argv.empty()) return EINVAL;
  if (w.hungUp) w.EndAsHangUp();
  ChildSession session(kChildColumns, kChildRows);
  int rc = session.Start(argv, notice);
  if (rc != 0) return rc;
  // The child starts under the page shown last.
  if (w.haveFrame) {
    ScreenFrame shown = w.frame;
    shown.cells = w.cells.data();
    w.cover.Keep(shown);
  }
  w.child = &session;
  w.childSink = sink_;
  SetChildForXConnectionLost(&session.process());
  w.haveChildScreen = false;
  w.childButtons = w.buttons;
  struct Leave {
    Impl& w;
    ~Leave() {
      SetChildForXConnectionLost(nullptr);
      w.child = nullptr;
      w.haveChildScreen = false;
      w.lastPointer = {-1, -1, 0};
      w.Draw(MonotonicNs());  // the viewer's page again
    }
  } leave{w};
  ChildEnd end = WaitForChild(session, w, service, context);
  if (end == ChildEnd::HungUp) w.EndAsHangUp();
  return 0;
}

}  // namespace qv
