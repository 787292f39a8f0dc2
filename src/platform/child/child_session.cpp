#include "platform/child/child_session.h"

#include <errno.h>

#include <algorithm>

#include "platform/cp437.h"

namespace qv {

namespace {

constexpr uint64_t kFrameNs = 16'666'667;    // the child's screen at most ~60 times a second
constexpr uint64_t kServiceNs = 27'000'000;  // about half a timer tick
constexpr size_t kPumpBudget = 256 * 1024;   // output taken before the machine's turn
constexpr size_t kDrainBudget = 4 << 20;     // what is read after the child ended
constexpr size_t kReadPiece = 64 * 1024;
constexpr uint64_t kNoticeNs = 2'000'000'000;  // how long a failure's notice shows

}  // namespace

int ChildSession::Start(const std::vector<std::string>& argv, std::string_view notice) {
  if (!notice.empty()) {
    std::string text;
    for (unsigned char c : notice) AppendUtf8(text, kCp437Glyphs[c]);
    terminal_.Feed(text + "\r\n");
  }
  const ChildScreen& s = terminal_.Screen();
  if (terminal_.Failed()) return ENOENT;
  columns_ = s.columns;
  rows_ = s.rows;
  int rc = process_.Start(argv, columns_, rows_);
  if (rc == 0) process_.Watch(terminal_.WaitFd());
  return rc;
}

bool ChildSession::Pump(size_t budget, bool wait) {
  char buf[kReadPiece];
  size_t got = 0;
  // What the emulator has not taken yet stays with the child; after the
  // child's end (wait), the emulator is waited for.
  while (got < budget) {
    if (terminal_.Backlogged()) {
      if (!wait) break;
      terminal_.Screen();
    }
    // A terminal gives a fast child's output a few kilobytes a read: the
    // piece is filled from as many reads as there is output now, then goes
    // to the emulator in one request.
    size_t want = std::min(sizeof buf, budget - got), n = 0;
    while (n < want) {
      size_t r = process_.Read(buf + n, want - n);
      if (r == 0) break;
      n += r;
    }
    if (n == 0) break;
    terminal_.Feed(buf, n);
    got += n;
  }
  pendingIn_ += terminal_.TakeReadyOutput();
  if (terminal_.TakeRestarted()) {
    // A fresh emulator with a blank screen: the child draws it again.
    process_.Watch(terminal_.WaitFd());
    process_.Redraw();
  }
  if (!pendingIn_.empty()) {
    size_t w = process_.Write(pendingIn_.data(), pendingIn_.size());
    pendingIn_.erase(0, w);
    // A child that never reads: what it would never get is dropped.
    if (pendingIn_.size() > ChildTerminal::kMaxPendingInput) {
      pendingIn_.resize(ChildTerminal::kMaxPendingInput);
    }
  }
  return got > 0;
}

void ChildSession::Resize(int columns, int rows) {
  terminal_.Resize(columns, rows);
  // The child is told the size its terminal has.
  const ChildScreen& s = terminal_.Screen();
  if (s.columns == columns_ && s.rows == rows_) return;
  columns_ = s.columns, rows_ = s.rows;
  process_.Resize(columns_, rows_);
}

ChildEnd WaitForChild(ChildSession& session, ChildSite& site, void (*service)(void*),
                      void* context) {
  uint64_t lastShow = 0;
  auto show = [&](uint64_t now, bool force) {
    if (!force && !session.terminal().Changed()) return;
    if (!force && now - lastShow < kFrameNs) return;
    // While the child runs, the emulator's latest without waiting for it;
    // at the end, all of it.
    site.ChildShow(force ? session.terminal().Screen() : session.terminal().ReadyScreen());
    lastShow = now;
  };
  for (;;) {
    bool busy = session.Pump(kPumpBudget);
    site.ChildInput(session);
    if (service != nullptr) service(context);
    uint64_t now = site.ChildClockNs();
    show(now, false);
    if (site.ChildHungUp()) {
      session.process().HangUp();
      return ChildEnd::HungUp;
    }
    if (session.terminal().Failed()) {
      // No emulator left to show the child: it ends, and the notice shows
      // on its last screen a moment before the viewer's screen comes back.
      session.terminal().ShowNotice(ChildSession::kEmulatorFailed);
      site.ChildShow(session.terminal().Screen());
      session.process().HangUp();
      for (uint64_t until = site.ChildClockNs() + kNoticeNs; site.ChildClockNs() < until;) {
        site.ChildInput(session);
        if (service != nullptr) service(context);
        if (site.ChildHungUp()) return ChildEnd::HungUp;
        site.ChildWait(-1, std::min(until, site.ChildClockNs() + kServiceNs));
      }
      return ChildEnd::EmulatorFailed;
    }
    if (session.process().CheckExit()) {
      // What it wrote before it ended is shown; a background job that goes
      // on writing is not waited for.
      session.Pump(kDrainBudget, true);
      show(now, true);
      return ChildEnd::Exited;
    }
    if (busy) continue;
    uint64_t until = now + kServiceNs;
    if (session.terminal().Changed()) until = std::min(until, lastShow + kFrameNs);
    site.ChildWait(session.process().WaitFd(), until);
  }
}

}  // namespace qv
