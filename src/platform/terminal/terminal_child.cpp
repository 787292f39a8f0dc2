// The terminal while a child runs: the child's screen drawn over it, the
// user's keys and mouse passed on in the encodings the child's emulator
// knows, and the hang-up handled child first.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>

#include "platform/terminal/terminal_host.h"
#include "platform/terminal/terminal_restore.h"

namespace qv {

int TerminalHost::RunChild(const std::vector<std::string>& argv, std::string_view notice,
                           void (*service)(void*), void* context) {
  if (argv.empty()) return EINVAL;
  if (showing_ != Showing::Viewer) return EBUSY;
  ReadSize();
  ChildSession session(presenter_.TermColumns(), presenter_.TermRows());
  int rc = session.Start(argv, notice);
  if (rc != 0) return rc;

  child_ = &session;
  // The saver's page covers the child when it differs from the viewer's last.
  cover_.Keep(pace_.LastFrame());
  showing_ = Showing::Child;
  hungUp_ = false;
  pieces_.clear();
  splitter_.Reset();
  // The child's keys come in the plain encodings its emulator knows.
  if (kittyKeys_) Write(kKittyPop);
  decoder_.SetKeyReleases(false);
  Write(kPasteMarksOn);
  HangUpWakesChildLoop();
  // The child's screen is drawn in cells; no image of ours stays over it.
  Write(presenter_.TakeDown());
  ApplyMouse();  // none until the child asks
  childPresenter_.Invalidate();
  Redraw();

  ChildEnd end = WaitForChild(session, *this, service, context);
  child_ = nullptr;
  showing_ = Showing::Viewer;
  ApplyMouse();
  if (end == ChildEnd::HungUp) {
    // The child is gone; the viewer ends the way SIGHUP ends it.
    Restore();
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    pthread_sigmask(SIG_UNBLOCK, &hup, nullptr);
    raise(SIGHUP);
  }
  HangUpEndsViewer();

  // The viewer's screen again, drawn from scratch with our modes.
  Write(kPasteMarksOff);
  if (kittyKeys_) {
    Write(kKittyPush);
    decoder_.SetKeyReleases(true);
  }
  decoder_.Reset();
  lastPointer_ = {-1, -1, 0};
  presenter_.Invalidate();
  ReadSize();
  Redraw();
  return 0;
}

void TerminalHost::ChildWait(int fd, uint64_t untilNs) {
  // A silent speaker's audio device stops waking its thread here too.
  if (sink_ != nullptr) sink_->Rest();
  uint64_t now = NowNs();
  uint64_t wake = untilNs;
  if (uint64_t d = decoder_.DeadlineNs(); d != 0) wake = std::min(wake, d);
  if (uint64_t d = splitter_.DeadlineNs(); d != 0) wake = std::min(wake, d);
  uint64_t wait = wake > now ? wake - now : 0;
  timespec ts{time_t(wait / 1'000'000'000u), long(wait % 1'000'000'000u)};
  pollfd fds[3] = {{wakeRead_, POLLIN, 0}, {ttyGone_ ? -1 : inFd_, POLLIN, 0}, {fd, POLLIN, 0}};
  int r = ppoll(fds, 3, &ts, nullptr);
  if (r > 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) ttyGone_ = true;
}

void TerminalHost::ChildInput(ChildSession& session) {
  ApplyMouse();  // what the child asked for in what it wrote last
  Pump();
  splitter_.Expire(NowNs(), pieces_);
  ChildTerminal& t = session.terminal();
  for (const ChildInputPiece& p : pieces_) {
    switch (p.kind) {
      case ChildInputPiece::Kind::Bytes:
        t.SendBytes(p.bytes);
        break;
      case ChildInputPiece::Kind::Key:
        t.SendKey(p.key);
        break;
      case ChildInputPiece::Kind::Mouse:
        t.SendMouse(p.mouse);
        break;
      case ChildInputPiece::Kind::PasteStart:
        t.StartPaste();
        break;
      case ChildInputPiece::Kind::PasteEnd:
        t.EndPaste();
        break;
    }
  }
  pieces_.clear();
}

void TerminalHost::ChildShow(const ChildScreen& screen) {
  if (showing_ == Showing::Child) Write(childPresenter_.Render(screen));
}

}  // namespace qv
