// The PC around the program: timer tick, the two handler slots ("vectors"), the
// keyboard queue, the mouse driver's state, the speaker and the text adapter.
// Handlers run only at safe points (Service), so each one is indivisible with
// respect to the other and to every console operation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>

#include "pc/text_screen.h"
#include "platform/host.h"

namespace qv {

// The program ends: the exit duties run where this is caught (main).
struct ProgramExit {
  int code;
};

constexpr uint32_t kPitClock = 1193182;     // timer input clock (tick = 65536 counts)
constexpr uint32_t kSpeakerClock = 1193181;  // the divisor rule of ToneOn
constexpr size_t kKeyBufferSize = 15;        // the BIOS type-ahead buffer
constexpr size_t kOverflowKeys = 65536;      // a paste beyond it, kept in order

using TimerHandler = std::function<void()>;
using KeyboardHandler = std::function<void(const KeyEvent&)>;

struct BiosKey {
  uint8_t ch;
  uint8_t scan;
};

// The mouse driver's own state (what INT 33h keeps).
struct MouseDriverState {
  bool installed = false;
  int x = 0, y = 0;       // driver coordinates, 8 per cell
  uint8_t buttons = 0;    // bit 0 left, bit 1 right, bit 2 middle
  uint8_t pressed = 0;    // pressed since the last read, though maybe released again
  uint64_t pressedNs = 0;  // when the latest of those presses came
  int showCount = -1;     // the pointer shows while this is 0
  // Where the host's own pointer last was, once it has told. The pointer is
  // drawn there: the user holds it (a window's, a terminal's), so a position
  // the program sets moves only what the driver reports until the next move,
  // not what the user sees.
  bool hostPlaced = false;
  int hostX = 0, hostY = 0;
};

// Told what the screen loses: each row a full-width window from the top row
// scrolls away (before it goes), and each mode set, which clears the screen.
// quixrender --whole keeps the rows of a picture taller than the screen.
class ScreenWatcher {
 public:
  virtual ~ScreenWatcher() = default;
  virtual void RowScrolledOff(const uint8_t* cells, int columns) = 0;
  virtual void ModeSet() = 0;
};

class Machine {
 public:
  explicit Machine(Host& host);

  Host& host() { return host_; }
  TextScreen& screen() { return screen_; }
  const TextScreen& screen() const { return screen_; }

  // Every console operation, keyboard query, wait and mouse read starts
  // here (a safe point): runs every timer tick that has fallen due, passes
  // every delivered input event through the keyboard chain and presents a
  // frame when one is due. Finding that nothing is due costs a comparison
  // with what the host's watch says. Re-entrant calls (from a handler) return.
  void Service() {
    const HostWatch& w = host_.Watch();
    if (--pointsLeft_ != 0 && w.nowNs < dueNs_ && w.nowNs < w.inputDueNs) return;
    ServiceNow();
  }
  // The same, asking the host whatever its watch says (after a sleep).
  void ServiceNow();
  // No tick, frame or input is due and no key is queued, as far as the
  // host's watch tells: a run of steps with no wait inside may be taken as
  // one, for nothing could happen between them.
  bool Quiet() const {
    const HostWatch& w = host_.Watch();
    return w.nowNs < quietBeforeNs_ && w.nowNs < w.inputDueNs;
  }
  // The safe point of a caller that goes on only while Quiet: false when the
  // machine is not (or no longer, after a look at the host), and then the
  // caller's next safe point does what is due.
  bool QuietSafePoint() {
    if (!Quiet()) return false;
    if (--pointsLeft_ != 0) return true;
    ServiceNow();
    return Quiet();
  }

  // A keyboard or mouse poll found nothing: unless something was drawn or
  // came in since the previous poll, present, then let the host block until
  // input or the next due tick.
  void IdleWait() {
    if (inService_) return;
    if (drawnSincePoll_ || inputSincePoll_) {
      // Keep going at full speed: the program is drawing between its
      // keyboard checks, or has news to look at.
      drawnSincePoll_ = inputSincePoll_ = false;
      return;
    }
    IdleSleep();
  }
  // How many polls have let the host block for input so far.
  uint64_t InputWaits() const { return inputWaits_; }
  // How late the last timed wait was allowed to end (the host's wake grain
  // then; 0 where waits end when asked).
  uint64_t WakeGrainNs() const { return grainNs_; }

  // Sleeps until the host clock reaches untilNs, servicing as ticks fall due.
  // Ends early once Ctrl-Break is pending or, when cutKey is not 0, a key of
  // that character is in the keyboard buffer: false then.
  bool SleepUntil(uint64_t untilNs, uint8_t cutKey = 0);

  // The program's clock: the host's, or where the program has run ahead of
  // it (a wait that ends before the frame slot the host wakes on anyway is
  // over at once), by at most a frame.
  uint64_t NowNs() { return std::max(host_.NowNs(), aheadNs_); }
  uint64_t TickCount() const { return ticks_; }  // ticks run since start
  uint64_t TickDueNs(uint64_t n) const;
  uint32_t BiosTickCounter() const { return biosTicks_; }

  // Handler slots. The default ends are the BIOS's: the timer counts, the
  // keyboard queues the key.
  TimerHandler GetTimerVector() const { return timerVector_; }
  void SetTimerVector(TimerHandler h) { timerVector_ = std::move(h); }
  KeyboardHandler GetKeyboardVector() const { return keyboardVector_; }
  void SetKeyboardVector(KeyboardHandler h) { keyboardVector_ = std::move(h); }
  void BiosTimer() { ++biosTicks_; }
  void BiosKeyboard(const KeyEvent& event);

  // The BIOS keyboard buffer.
  bool KeyQueued() const { return !keys_.empty(); }
  BiosKey PopKey();
  void FlushKeys() {
    keys_.clear();
    overflow_.clear();
    UpdateQuiet();
  }
  // A key of this character waits anywhere in the buffer (or behind it).
  bool KeyInBuffer(uint8_t ch) const {
    auto is = [ch](const BiosKey& k) { return k.ch == ch; };
    return std::any_of(keys_.begin(), keys_.end(), is) ||
           std::any_of(overflow_.begin(), overflow_.end(), is);
  }
  bool BreakPending() const { return breakPending_; }
  void ClearBreak() {
    breakPending_ = false;
    UpdateQuiet();
  }

  MouseDriverState& mouse() { return mouse_; }

  // Whether a wait now may end on a later frame slot (see HostCaps): not
  // while the speaker sounds or changed lately.
  bool WaitsMayEndLate(uint64_t now) const {
    return grainNs_ != 0 && speaker_ == 0 && now - speakerChangedNs_ >= kTuneQuietNs;
  }

  // The speaker: divisor 0 silences it.
  void SetSpeaker(uint32_t divisor);
  uint32_t SpeakerDivisor() const { return speaker_; }

  // Who says the program is busy. The console operations (and the mouse
  // driver when it draws the pointer) call NoteDrawn when they change what
  // the screen shows: a frame is due, and the next poll must not block.
  // The program calls NoteBusy when it did other work since its last poll
  // (the display read a character): the next poll must not block either,
  // but nothing needs presenting.
  void NoteDrawn() {
    drawnSincePoll_ = true;
    if (!dirty_) {
      dirty_ = true;
      UpdateDue();
    }
  }
  void NoteBusy() { drawnSincePoll_ = true; }
  // Shows the screen now, also what was drawn ahead of the host's clock
  // (the program hands the screen over or ends: no wait for the clock).
  void PresentNow();

  void SetScreenWatcher(ScreenWatcher* watcher) { screenWatcher_ = watcher; }
  ScreenWatcher* screenWatcher() const { return screenWatcher_; }

 private:
  void IdleSleep();
  void RunDueTicks(uint64_t now);
  void DeliverInput();
  void PresentIfDue(uint64_t now);
  // Sleeps until the host's clock reaches the program's.
  void CatchUpClock();
  void UpdateDue() {
    dueNs_ = dirty_ ? std::min(nextTickNs_, std::max(FrameDueNs(), holdUntilNs_)) : nextTickNs_;
    UpdateQuiet();
  }
  // After a change of dueNs_, the keys or Ctrl-Break.
  void UpdateQuiet() { quietBeforeNs_ = keys_.empty() && !breakPending_ ? dueNs_ : 0; }
  // When the next frame may be shown: a frame period after the last one, or
  // with a wake grain the next frame slot after it (slots lie a grain apart
  // from the start), so that a wake on a slot always finds its frame due.
  uint64_t FrameDueNs() const {
    return grainNs_ == 0 ? lastPresentNs_ + kFrameNs : SlotAtOrAfter(lastPresentNs_ + 1);
  }
  // The first frame slot at or after t; t itself without a grain.
  uint64_t SlotAtOrAfter(uint64_t t) const {
    if (grainNs_ == 0 || t <= startNs_) return t;
    return startNs_ + (t - startNs_ + grainNs_ - 1) / grainNs_ * grainNs_;
  }
  // The last frame slot before t (with a grain, t after the first slot).
  uint64_t SlotBefore(uint64_t t) const {
    return startNs_ + (t - startNs_ - 1) / grainNs_ * grainNs_;
  }
  // Where a sleep until t may end: on the frame slot, unless the speaker
  // sounds or changed lately (a tune's notes and rests keep their lengths).
  uint64_t WakeAt(uint64_t t, uint64_t now) const {
    return WaitsMayEndLate(now) ? SlotAtOrAfter(t) : t;
  }
  // After a coalesced wake the program first catches up with the steps
  // that fell due; the frame waits until it blocks again (or the next slot).
  void AfterSleep();
  void BeforeBlocking(uint64_t now);

  static constexpr uint64_t kFrameNs = 16'666'667;  // at most about 60 frames a second
  static constexpr uint64_t kTuneQuietNs = 1'000'000'000;

  Host& host_;
  TextScreen screen_;
  uint64_t startNs_;
  uint64_t ticks_ = 0;
  uint64_t nextTickNs_ = 0;  // when tick ticks_ + 1 falls due
  uint32_t biosTicks_ = 0;
  TimerHandler timerVector_;
  KeyboardHandler keyboardVector_;
  std::deque<BiosKey> keys_;
  std::deque<BiosKey> overflow_;  // keys typed while the buffer was full
  bool breakPending_ = false;
  bool inService_ = false;
  // The program drew (NoteDrawn) or worked (NoteBusy) since its last poll;
  // the poll clears it.
  bool drawnSincePoll_ = true;
  // The screen or the pointer changed since the last frame was presented;
  // set by NoteDrawn and by pointer input, cleared by PresentNow.
  bool dirty_ = true;
  // Input came in since the last poll (DeliverInput sets it, the poll
  // clears it): the program has news to look at before anything blocks.
  bool inputSincePoll_ = false;
  uint64_t lastPresentNs_ = 0;
  // The earliest of the next tick and, while dirty_, the next frame.
  uint64_t dueNs_ = 0;
  // Quiet's own part, looked at once a safe point: dueNs_, or 0 while a key
  // is queued or Ctrl-Break pending.
  uint64_t quietBeforeNs_ = 0;
  // Safe points left before the host is asked again whatever its watch says.
  uint32_t pointsLeft_ = 1;
  uint64_t inputWaits_ = 0;
  MouseDriverState mouse_;
  uint32_t speaker_ = 0;
  uint64_t speakerChangedNs_ = 0;
  uint64_t grainNs_ = 0;      // the host's wake grain (HostCaps)
  uint64_t holdUntilNs_ = 0;  // no frame before this while the program catches up
  // The program's clock where it ran ahead of the host's (see NowNs); the
  // screen then shows what it drew no earlier than this.
  uint64_t aheadNs_ = 0;
  ScreenWatcher* screenWatcher_ = nullptr;
};

}  // namespace qv
