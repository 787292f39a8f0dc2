// The PC around the program: timer tick, the two handler slots ("vectors"), the
// keyboard queue, the mouse driver's state, the speaker and the text adapter.
// Handlers run only at safe points (Service), so each one is indivisible with
// respect to the other and to every console operation.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "core/text_screen.h"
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
};

class Machine {
 public:
  explicit Machine(Host& host);

  Host& host() { return host_; }
  TextScreen& screen() { return screen_; }
  const TextScreen& screen() const { return screen_; }

  // Runs every timer tick that has fallen due and passes every delivered input
  // event through the keyboard chain. Re-entrant calls (from a handler) return.
  void Service();

  // A poll found nothing: present, then let the host block until input or the
  // next due tick, unless something was drawn since the previous poll.
  void IdleWait();
  // How many polls have let the host block for input so far.
  uint64_t InputWaits() const { return inputWaits_; }

  // Sleeps until the host clock reaches untilNs, servicing as ticks fall due.
  void SleepUntil(uint64_t untilNs);

  uint64_t NowNs() { return host_.NowNs(); }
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
  }
  bool BreakPending() const { return breakPending_; }
  void ClearBreak() { breakPending_ = false; }

  MouseDriverState& mouse() { return mouse_; }

  // The speaker: divisor 0 silences it.
  void SetSpeaker(uint32_t divisor);
  uint32_t SpeakerDivisor() const { return speaker_; }

  // Console operations call this when they change the screen, so the next
  // poll does not block while a picture is being drawn.
  void NoteDrawn() { drawnSincePoll_ = dirty_ = true; }
  // The program did work since its last poll (read a file, say): the next poll
  // that finds nothing must not block either.
  void NoteBusy() { drawnSincePoll_ = true; }
  void PresentNow();

 private:
  void RunDueTicks(uint64_t now);
  void DeliverInput();
  void PresentIfDue(uint64_t now);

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
  bool drawnSincePoll_ = true;
  bool dirty_ = true;
  bool inputSincePoll_ = false;  // changed since the last frame was presented
  uint64_t lastPresentNs_ = 0;
  uint64_t inputWaits_ = 0;
  MouseDriverState mouse_;
  uint32_t speaker_ = 0;
};

}  // namespace qv
