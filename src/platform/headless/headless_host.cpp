#include "platform/headless/headless_host.h"

#include <algorithm>

namespace qv {

namespace {
constexpr uint64_t kPollStepNs = 1'000'000;  // an idle poll with nothing scripted
}

HeadlessHost::HeadlessHost() = default;

void HeadlessHost::Schedule(uint64_t atNs, const InputEvent& event) {
  if (atNs == kWhenIdle) {
    idle_.push_back(event);
    return;
  }
  auto it = std::upper_bound(timed_.begin(), timed_.end(), atNs,
                             [](uint64_t t, const Timed& e) { return t < e.atNs; });
  timed_.insert(it, Timed{atNs, event});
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

void HeadlessHost::Pointer(int column, int row, uint8_t buttons, uint64_t atNs) {
  InputEvent e;
  e.kind = InputEvent::Kind::Pointer;
  e.pointer = {column, row, buttons};
  Schedule(atNs, e);
}

bool HeadlessHost::PollInput(InputEvent& event) {
  // A program that polls forever without ever letting time pass is stuck in
  // a busy loop: fail rather than hang the test.
  if (now_ != lastPollNs_) {
    lastPollNs_ = now_;
    pollsAtSameTime_ = 0;
  } else if (++pollsAtSameTime_ > stuckPollLimit_) {
    throw HeadlessTimeLimit();
  }
  while (!timed_.empty() && timed_.front().atNs <= now_) {
    ready_.push_back(timed_.front().event);
    timed_.pop_front();
  }
  if (ready_.empty()) return false;
  event = ready_.front();
  ready_.pop_front();
  return true;
}

void HeadlessHost::CheckLimit() {
  if (now_ > limitNs_) throw HeadlessTimeLimit();
}

void HeadlessHost::Sleep(uint64_t untilNs, SleepReason reason) {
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
      return;
    }
    if (onIdle_) onIdle_();
    if (!ready_.empty() || !idle_.empty()) return;
    if (untilNs <= now_) untilNs = now_ + kPollStepNs;
  }
  if (untilNs <= now_) return;
  if (!timed_.empty() && timed_.front().atNs < untilNs) untilNs = std::max(now_, timed_.front().atNs);
  now_ = untilNs;
  CheckLimit();
}

void HeadlessHost::Present(const ScreenFrame& frame) {
  last_ = frame;
  ++frames_;
  if (onPresent_) onPresent_(now_, frame);
}

void HeadlessHost::Speaker(uint64_t atNs, uint32_t divisor) {
  if (keepSpeaker_) speaker_.push_back({atNs, divisor});
}

int HeadlessHost::RunChild(const std::vector<std::string>& argv, std::string_view notice,
                           void (*service)(void*), void* context) {
  children.push_back(argv);
  notices.emplace_back(notice);
  if (service) service(context);
  return childRunner ? childRunner(argv) : 0;
}

}  // namespace qv
