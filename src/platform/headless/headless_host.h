// A host without a terminal: virtual time, scripted input, a log of the
// speaker. Tests and batch rendering run the real program on it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/audio/speaker_sink.h"
#include "platform/child/child_session.h"
#include "platform/host.h"

namespace qv {

// Thrown when virtual time passes the script's limit: a program that waits
// for input nobody will give fails the test instead of hanging it. A batch
// run sets one only when asked, since an honest input (a huge file, a long
// tune, a slow pace) may take any time to draw.
struct HeadlessTimeLimit : std::runtime_error {
  HeadlessTimeLimit() : std::runtime_error("headless host: virtual time limit reached") {}
};

class HeadlessHost : public Host, private ChildSite {
 public:
  static constexpr uint64_t kWhenIdle = UINT64_MAX;  // deliver when the program next polls

  HeadlessHost();

  // Script: an event at a virtual time (ns), or kWhenIdle: when the program
  // next polls for input and finds none. Idle events are delivered in order.
  void Schedule(uint64_t atNs, const InputEvent& event);
  // Press and release of a key, both delivered at the next idle poll.
  void Key(uint8_t ch, uint8_t scan, uint64_t atNs = kWhenIdle);
  void Type(std::string_view text, uint64_t atNs = kWhenIdle);  // plain characters
  void Pointer(int column, int row, uint8_t buttons, uint64_t atNs = kWhenIdle);
  bool ScriptDone() const { return timed_.empty() && idle_.empty() && childIdle_.empty(); }
  size_t PendingEvents() const { return timed_.size() + idle_.size() + childIdle_.size(); }

  void SetTimeLimitNs(uint64_t ns) { limitNs_ = ns; }
  // Safe points without time passing or a wait before the program counts as
  // stuck (a huge file drawn at full speed legitimately passes that many).
  void SetStuckPollLimit(uint64_t polls) { stuckPollLimit_ = polls; }
  void SetCaps(const HostCaps& caps) { caps_ = caps; }
  void AdvanceNs(uint64_t ns) { watch_.nowNs += ns; }

  // Observation.
  const std::vector<SpeakerChange>& SpeakerLog() const { return speaker_; }
  // A run that never reads the log (a huge stream) keeps its memory flat.
  void KeepSpeakerLog(bool keep) { keepSpeaker_ = keep; }
  const ScreenFrame& LastFrame() const { return last_; }
  // Every title the program showed, "" where it gave the previous one back.
  const std::vector<std::string>& Titles() const { return titles_; }
  uint64_t FramesPresented() const { return frames_; }
  // Sleeps that moved the clock: what would be wake-ups on a real one.
  uint64_t WakeUps() const { return wakeUps_; }
  // Called on every Present (a recorder for batch output).
  void OnPresent(std::function<void(uint64_t atNs, const ScreenFrame&)> f) { onPresent_ = std::move(f); }
  // Called when the program polls for input and nothing more is scripted: a
  // batch run stops there (by throwing), a test may script more.
  void OnIdle(std::function<void()> f) { onIdle_ = std::move(f); }
  // Called whenever the program polls for input and none is ready (a batch
  // run checks its time limit there, as a drawing at full speed never waits).
  void OnPoll(std::function<void()> f) { onPoll_ = std::move(f); }
  // Children: the command lines asked for. They run for real on a
  // pseudo-terminal with its emulator, in real time: virtual time follows the
  // real clock while a child runs. Timed events that fall due meanwhile reach
  // the child and the machine's keyboard path alike; events "when idle" wait
  // for the viewer. These keys are for the child: each comes once the child
  // has written nothing for a while (it waits for the user).
  void KeyToChild(uint8_t ch, uint8_t scan);
  void TypeToChild(std::string_view text);
  std::vector<std::vector<std::string>> children;
  // When set, RunChild runs nothing and gives its answer instead (a start
  // that fails with an errno, say).
  std::function<int(const std::vector<std::string>&)> childRunner;
  void SetChildSize(int columns, int rows) { childColumns_ = columns, childRows_ = rows; }
  // The child's screen as last shown, and whether it shows now (no page of
  // the viewer's, such as the saver's, covers it).
  const ChildScreen& LastChildScreen() const { return lastChild_; }
  bool ChildOnTop() const { return child_ != nullptr && !covered_; }
  // Called with the child's screen each time it is shown while on top; while
  // a child runs, OnPresent sees only the viewer's frames that cover it.
  void OnChildScreen(std::function<void(uint64_t atNs, const ChildScreen&)> f) { onChild_ = std::move(f); }
  // The user goes away (the window or terminal closes) at this virtual time
  // while a child runs.
  void HangUpAt(uint64_t atNs) { hangUpNs_ = atNs; }
  // How a child run ended.
  ChildEnd LastChildEnd() const { return lastEnd_; }
  // The child session of the child now running (null when none), for tests
  // that resize it.
  ChildSession* RunningChild() { return child_; }

  // Host
  HostCaps Caps() const override { return caps_; }
  uint64_t NowNs() override {
    if (child_ != nullptr) FollowRealClock();
    return watch_.nowNs;
  }
  bool PollInput(InputEvent& event) override;
  void Sleep(uint64_t untilNs, SleepReason reason) override;
  void Present(const ScreenFrame& frame) override;
  void Speaker(uint64_t atNs, uint32_t divisor) override;
  void ShowTitle(std::string_view title) override { titles_.emplace_back(title); }
  int RunChild(const std::vector<std::string>& argv, std::string_view notice,
               void (*service)(void*), void* context) override;
  std::vector<std::string> notices;  // the notice of each child

 private:
  // ChildSite
  uint64_t ChildClockNs() override { return NowNs(); }
  void ChildWait(int fd, uint64_t untilNs) override;
  void ChildInput(ChildSession& session) override;
  void ChildShow(const ChildScreen& screen) override;
  bool ChildHungUp() override { return child_ != nullptr && watch_.nowNs >= hangUpNs_; }
  void FollowRealClock();
  void ToChild(const InputEvent& event);

  struct Timed {
    uint64_t atNs;
    InputEvent event;
  };
  void CheckLimit();
  void UpdateInputDue();

  uint64_t limitNs_ = UINT64_MAX;
  HostCaps caps_{true, true, true};
  std::deque<Timed> timed_;  // sorted by time
  std::deque<InputEvent> idle_;
  std::deque<InputEvent> childIdle_;
  std::deque<InputEvent> ready_;
  std::vector<SpeakerChange> speaker_;
  bool keepSpeaker_ = true;
  ScreenFrame last_;
  std::vector<std::string> titles_;
  uint64_t frames_ = 0;
  uint64_t wakeUps_ = 0;
  uint64_t lastPollNs_ = 0;
  uint64_t pollsAtSameTime_ = 0;  // polls that found nothing, counted in safe points
  uint64_t stuckPollLimit_ = UINT64_MAX;
  std::function<void(uint64_t, const ScreenFrame&)> onPresent_;
  std::function<void()> onIdle_;
  std::function<void()> onPoll_;

  ChildSession* child_ = nullptr;
  ChildCover cover_;
  bool covered_ = false;
  int childColumns_ = 80, childRows_ = 25;
  uint64_t childRealStartNs_ = 0, childVirtualStartNs_ = 0;
  uint64_t quietSinceNs_ = 0;  // virtual
  uint64_t fedSeen_ = 0;
  uint64_t hangUpNs_ = UINT64_MAX;
  ChildScreen lastChild_;
  ChildEnd lastEnd_ = ChildEnd::Exited;
  std::function<void(uint64_t, const ChildScreen&)> onChild_;
};

}  // namespace qv
