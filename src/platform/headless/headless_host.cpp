#include "platform/headless/headless_host.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

namespace qv {

namespace {
constexpr uint64_t kPollStepNs = 1'000'000;  // an idle poll with nothing scripted
// Virtual time moves only in this host's calls, so the machine need not ask
// between them; it still polls now and then, which keeps the stuck-program
// guard going.
constexpr uint32_t kSafePointsPerLook = 4096;
// A child that has written nothing for this long waits for the user.
constexpr uint64_t kChildQuietNs = 100'000'000;

uint64_t RealNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}
}  // namespace

HeadlessHost::HeadlessHost() {
  watch_.nowNs = 1'000'000'000;  // not 0, so "time 0" bugs show
  watch_.safePointsPerLook = kSafePointsPerLook;
  UpdateInputDue();
}

void HeadlessHost::UpdateInputDue() {
  watch_.inputDueNs = !ready_.empty()   ? 0
                      : timed_.empty() ? UINT64_MAX
                                       : timed_.front().atNs;
}

void HeadlessHost::Schedule(uint64_t atNs, const InputEvent& event) {
  if (atNs == kWhenIdle) {
    idle_.push_back(event);
    return;
  }
  auto it = std::upper_bound(timed_.begin(), timed_.end(), atNs,
                             [](uint64_t t, const Timed& e) { return t < e.atNs; });
  timed_.insert(it, Timed{atNs, event});
  UpdateInputDue();
}

void HeadlessHost::Key(uint8_t ch, uint8_t scan, uint64_t atNs) {
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.key.ch = ch;
  e.key.scan = scan;
  Schedule(atNs, e);
  e.key.release = true;
  Schedule(atNs, e);
}

void HeadlessHost::Type(std::string_view text, uint64_t atNs) {
  for (unsigned char c : text) Key(c, 0, atNs);
}

void HeadlessHost::KeyToChild(uint8_t ch, uint8_t scan) {
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.key.ch = ch;
  e.key.scan = scan;
  childIdle_.push_back(e);
  e.key.release = true;
  childIdle_.push_back(e);
}

void HeadlessHost::TypeToChild(std::string_view text) {
  for (unsigned char c : text) KeyToChild(c, 0);
}

void HeadlessHost::Pointer(int column, int row, uint8_t buttons, uint64_t atNs) {
  InputEvent e;
  e.kind = InputEvent::Kind::Pointer;
  e.pointer = {column, row, buttons};
  Schedule(atNs, e);
}

bool HeadlessHost::PollInput(InputEvent& event) {
  uint64_t& now = watch_.nowNs;
  // While a child runs, its wait loop hands out the script (to the child too).
  while (child_ == nullptr && !timed_.empty() && timed_.front().atNs <= now) {
    ready_.push_back(timed_.front().event);
    timed_.pop_front();
  }
  if (ready_.empty()) {
    // A program that polls forever without ever letting time pass or
    // waiting is stuck in a busy loop: fail rather than hang the test.
    if (now != lastPollNs_) {
      lastPollNs_ = now;
      pollsAtSameTime_ = 0;
    } else if ((pollsAtSameTime_ += kSafePointsPerLook) > stuckPollLimit_) {
      throw HeadlessTimeLimit();
    }
    if (onPoll_) onPoll_();
    UpdateInputDue();
    return false;
  }
  event = ready_.front();
  ready_.pop_front();
  UpdateInputDue();
  return true;
}

void HeadlessHost::CheckLimit() {
  if (watch_.nowNs > limitNs_) throw HeadlessTimeLimit();
}

void HeadlessHost::Sleep(uint64_t untilNs, SleepReason reason) {
  uint64_t& now = watch_.nowNs;
  pollsAtSameTime_ = 0;  // a wait is no busy loop
  if (!ready_.empty()) return;
  if (reason == SleepReason::InputPoll) {
    if (!idle_.empty()) {
      // The program waits for the user: the next scripted idle event comes
      // now, together with the one after it when that is its key's release.
      ready_.push_back(idle_.front());
      idle_.pop_front();
      if (!idle_.empty() && idle_.front().kind == InputEvent::Kind::Key &&
          idle_.front().key.release && ready_.back().kind == InputEvent::Kind::Key &&
          !ready_.back().key.release) {
        ready_.push_back(idle_.front());
        idle_.pop_front();
      }
      UpdateInputDue();
      return;
    }
    if (onIdle_) onIdle_();
    if (!ready_.empty() || !idle_.empty()) return;
    if (untilNs <= now) untilNs = now + kPollStepNs;
  }
  if (untilNs <= now) return;
  if (!timed_.empty() && timed_.front().atNs < untilNs) untilNs = std::max(now, timed_.front().atNs);
  now = untilNs;
  ++wakeUps_;
  CheckLimit();
}

void HeadlessHost::Present(const ScreenFrame& frame) {
  last_ = frame;
  ++frames_;
  if (child_ == nullptr) {
    cover_.Keep(frame);
    if (onPresent_) onPresent_(watch_.nowNs, frame);
    return;
  }
  bool covered = cover_.Covered(frame);
  if (covered) {
    covered_ = true;
    if (onPresent_) onPresent_(watch_.nowNs, frame);
  } else if (covered_) {
    covered_ = false;
    ChildShow(child_->terminal().Screen());
  }
}

void HeadlessHost::Speaker(uint64_t atNs, uint32_t divisor) {
  if (keepSpeaker_) speaker_.push_back({atNs, divisor});
}

int HeadlessHost::RunChild(const std::vector<std::string>& argv, std::string_view notice,
                           void (*service)(void*), void* context) {
  children.push_back(argv);
  notices.emplace_back(notice);
  if (childRunner) {
    if (service) service(context);
    return childRunner(argv);
  }
  if (child_ != nullptr) return EBUSY;
  ChildSession session(childColumns_, childRows_);
  int rc = session.Start(argv, notice);
  if (rc != 0) return rc;
  child_ = &session;
  covered_ = false;
  childRealStartNs_ = RealNowNs();
  childVirtualStartNs_ = watch_.nowNs;
  quietSinceNs_ = watch_.nowNs;
  fedSeen_ = 0;
  // Also when a time limit ends the run: the session kills the child.
  struct Leave {
    ChildSession*& child;
    ~Leave() { child = nullptr; }
  } leave{child_};
  ChildShow(session.terminal().Screen());
  lastEnd_ = WaitForChild(session, *this, service, context);
  FollowRealClock();  // a hang-up waits for the child outside the loop
  lastChild_ = session.terminal().Screen();
  return 0;
}

void HeadlessHost::FollowRealClock() {
  watch_.nowNs = std::max(watch_.nowNs, childVirtualStartNs_ + (RealNowNs() - childRealStartNs_));
}

void HeadlessHost::ToChild(const InputEvent& event) {
  ready_.push_back(event);
  UpdateInputDue();
  if (event.kind == InputEvent::Kind::Key) child_->terminal().SendKey(ChildKeyFromPc(event.key));
}

void HeadlessHost::ChildInput(ChildSession& session) {
  FollowRealClock();
  if (session.terminal().BytesFed() != fedSeen_) {
    fedSeen_ = session.terminal().BytesFed();
    quietSinceNs_ = watch_.nowNs;
  }
  while (!timed_.empty() && timed_.front().atNs <= watch_.nowNs) {
    ToChild(timed_.front().event);
    timed_.pop_front();
  }
  if (!childIdle_.empty() && watch_.nowNs - quietSinceNs_ >= kChildQuietNs) {
    // One key (press and release) each time the child has gone quiet.
    ToChild(childIdle_.front());
    childIdle_.pop_front();
    if (!childIdle_.empty() && childIdle_.front().key.release) {
      ToChild(childIdle_.front());
      childIdle_.pop_front();
    }
    quietSinceNs_ = watch_.nowNs;
  }
}

void HeadlessHost::ChildWait(int fd, uint64_t untilNs) {
  FollowRealClock();
  if (!timed_.empty()) untilNs = std::min(untilNs, timed_.front().atNs);
  if (!childIdle_.empty()) untilNs = std::min(untilNs, quietSinceNs_ + kChildQuietNs);
  if (hangUpNs_ != UINT64_MAX) untilNs = std::min(untilNs, std::max(hangUpNs_, watch_.nowNs));
  if (untilNs > watch_.nowNs) {
    pollfd pfd{fd, POLLIN, 0};
    poll(&pfd, 1, int((untilNs - watch_.nowNs + 999'999) / 1'000'000));
  }
  FollowRealClock();
  CheckLimit();
}

void HeadlessHost::ChildShow(const ChildScreen& screen) {
  lastChild_ = screen;
  if (!covered_ && onChild_) onChild_(watch_.nowNs, screen);
}

}  // namespace qv}  // namespace qv
