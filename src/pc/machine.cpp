#include "pc/machine.h"

#include <algorithm>

namespace qv {

namespace {

// Keys that are shift states, not keystrokes: the BIOS queues nothing for them.
bool IsModifierScan(uint8_t scan) {
  switch (scan) {
    case 0x1D: case 0x2A: case 0x36: case 0x38: case 0x3A: case 0x45: case 0x46:
      return true;
    default:
      return false;
  }
}

}  // namespace

Machine::Machine(Host& host) : host_(host), startNs_(host.NowNs()) {
  grainNs_ = host.Caps().wakeGrainNs;
  speakerChangedNs_ = startNs_ - kTuneQuietNs;
  nextTickNs_ = TickDueNs(1);
  UpdateDue();
  timerVector_ = [this] { BiosTimer(); };
  keyboardVector_ = [this](const KeyEvent& e) { BiosKeyboard(e); };
  mouse_.installed = host.Caps().pointer;
  BlankText(screen_.colour.data(), screen_.colour.size());
}

uint64_t Machine::TickDueNs(uint64_t n) const {
  return startNs_ + static_cast<uint64_t>((static_cast<unsigned __int128>(n) * 65536u *
                                           1'000'000'000u) / kPitClock);
}

void Machine::BiosKeyboard(const KeyEvent& event) {
  if (event.release) return;
  if (event.ctrlBreak) {
    // Ctrl-Break queues a zero word; the runtime acts on the flag.
    breakPending_ = true;
    if (keys_.size() < kKeyBufferSize) keys_.push_back({0, 0});
    UpdateQuiet();
    return;
  }
  if (event.ch == 0 && IsModifierScan(event.scan)) return;
  if (event.ch == 0 && event.scan == 0) return;
  // A full buffer would beep and lose the key; here it waits its turn, so a
  // paste is never lost, while every event still reaches the handlers now.
  if (keys_.size() < kKeyBufferSize) {
    keys_.push_back({event.ch, event.scan});
  } else if (overflow_.size() < kOverflowKeys) {
    overflow_.push_back({event.ch, event.scan});
  }
  UpdateQuiet();
}

BiosKey Machine::PopKey() {
  BiosKey k = keys_.front();
  keys_.pop_front();
  if (!overflow_.empty()) {
    keys_.push_back(overflow_.front());
    overflow_.pop_front();
  }
  UpdateQuiet();
  return k;
}

void Machine::RunDueTicks(uint64_t now) {
  while (nextTickNs_ <= now) {
    ++ticks_;
    nextTickNs_ = TickDueNs(ticks_ + 1);
    UpdateDue();
    if (timerVector_) timerVector_();
  }
}

void Machine::DeliverInput() {
  InputEvent ev;
  while (host_.PollInput(ev)) {
    inputSincePoll_ = true;
    if (ev.kind == InputEvent::Kind::Pointer) {
      const PointerEvent& p = ev.pointer;
      if (p.column > 0 && p.row > 0) {
        mouse_.x = mouse_.hostX = (p.column - 1) * 8;
        mouse_.y = mouse_.hostY = (p.row - 1) * 8;
        mouse_.hostPlaced = true;
      }
      if (p.buttons & ~mouse_.buttons) {
        mouse_.pressed |= p.buttons & ~mouse_.buttons;
        mouse_.pressedNs = NowNs();
      }
      mouse_.buttons = p.buttons;
      if (mouse_.showCount >= 0 && !dirty_) {
        dirty_ = true;
        UpdateDue();
      }
      continue;
    }
    if (keyboardVector_) keyboardVector_(ev.key);
  }
}

void Machine::ServiceNow() {
  pointsLeft_ = std::max<uint32_t>(host_.Watch().safePointsPerLook, 1);
  if (inService_) return;
  inService_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inService_};
  uint64_t now = host_.NowNs();
  RunDueTicks(std::max(now, aheadNs_));
  DeliverInput();
  PresentIfDue(now);
}

void Machine::PresentIfDue(uint64_t now) {
  if (dirty_ && aheadNs_ <= now && now >= FrameDueNs() && now >= holdUntilNs_) PresentNow();
}

void Machine::CatchUpClock() {
  while (!inService_ && aheadNs_ > host_.NowNs()) {
    host_.Sleep(aheadNs_, SleepReason::Timed);
    // Input that came meanwhile is taken, or the host would not sleep again.
    ServiceNow();
  }
}

void Machine::AfterSleep() {
  if (grainNs_ == 0) return;
  holdUntilNs_ = SlotAtOrAfter(host_.NowNs() + 1);
  UpdateDue();
}

void Machine::BeforeBlocking(uint64_t now) {
  if (holdUntilNs_ == 0 || aheadNs_ > now) return;
  // Every step that fell due has run: its drawing shows in one frame.
  holdUntilNs_ = 0;
  if (dirty_ && now >= FrameDueNs()) {
    PresentNow();
  } else {
    UpdateDue();
  }
}

void Machine::PresentNow() {
  ScreenFrame f;
  f.cells = screen_.ActivePage();
  f.columns = screen_.columns;
  f.rows = screen_.rows;
  f.mode = screen_.mode;
  uint8_t low = screen_.mode & 0xFF;
  f.grey = (low == 0 || low == 2 || low == 7);
  f.cursorColumn = screen_.cursorColumn - 1;
  f.cursorRow = screen_.cursorRow - 1;
  f.cursorVisible = !screen_.CursorHidden();
  f.cursorStart = screen_.cursorStart;
  f.cursorEnd = screen_.cursorEnd;
  f.pointerVisible = mouse_.installed && mouse_.showCount >= 0;
  f.pointerColumn = (mouse_.hostPlaced ? mouse_.hostX : mouse_.x) / 8;
  f.pointerRow = (mouse_.hostPlaced ? mouse_.hostY : mouse_.y) / 8;
  f.look = screen_.look;
  host_.Present(f);
  lastPresentNs_ = host_.NowNs();
  dirty_ = false;
  UpdateDue();
}

void Machine::IdleSleep() {
  grainNs_ = host_.Caps().wakeGrainNs;
  holdUntilNs_ = 0;
  CatchUpClock();
  if (dirty_) PresentNow();
  if (inputSincePoll_) return;  // it came while the clock caught up: the program looks first
  // A held button is something the program acts on at its own pace (a step
  // repeating every 125 ms): only look for news, don't sleep to the tick.
  uint64_t now = host_.NowNs();
  uint64_t until = mouse_.buttons ? now : WakeAt(nextTickNs_, now);
  ++inputWaits_;
  host_.Sleep(until, SleepReason::InputPoll);
  AfterSleep();
  ServiceNow();
}

bool Machine::SleepUntil(uint64_t untilNs, uint8_t cutKey) {
  grainNs_ = host_.Caps().wakeGrainNs;
  for (;;) {
    ServiceNow();
    if (breakPending_ || (cutKey != 0 && KeyInBuffer(cutKey))) return false;
    const uint64_t real = host_.NowNs();
    const uint64_t now = std::max(real, aheadNs_);
    // A wait that ended on a later frame slot is over: the program goes on
    // with its next steps (paced from this wait's exact end), and whatever
    // falls due by now runs before the frame is shown.
    if (now >= untilNs) return true;
    // Input may have brought the host's frame rate back: the rest of the
    // wait ends on its grain, not on the slower one it started with.
    grainNs_ = host_.Caps().wakeGrainNs;
    BeforeBlocking(real);
    uint64_t next = std::min(untilNs, nextTickNs_);
    // The screen may show what was drawn ahead of the clock once the clock
    // gets there.
    const uint64_t showAt = std::max(FrameDueNs(), now);
    // The program runs ahead of the clock only by up to a frame: it sees a
    // key that came meanwhile that much later. With a coarser grain (an
    // animation's) a wait ends late instead, on its slot.
    if (cutKey == 0 && WaitsMayEndLate(now) && grainNs_ <= kFrameNs) {
      if (dirty_ && FrameDueNs() <= now) {
        // A frame falls due at the program's time: it shows the screen as it
        // is then, before the program goes on.
        host_.Sleep(now, SleepReason::Timed);
        AfterSleep();
        continue;
      }
      if (next <= SlotAtOrAfter(real + 1)) {
        // Falls due before the frame slot the host wakes on anyway: over at
        // once. The program runs ahead of the clock by at most a grain, and
        // each frame still shows every step due by its time, the last one
        // (before the program waits for the user) at its exact time.
        aheadNs_ = next;
        continue;
      }
      // Later: the host wakes at the wait's end, or on the slot before a
      // tick's (a tick shows nothing by itself; it runs ahead from there, and
      // shares its wake-up with what falls due near it) unless the wait ends
      // within a grain after the tick (the tick then runs at that wake-up),
      // or first to show a frame.
      uint64_t wake = untilNs - next < grainNs_ ? untilNs : SlotBefore(next);
      if (dirty_) wake = std::min(wake, showAt);
      host_.Sleep(wake, SleepReason::Timed);
      AfterSleep();
      continue;
    }
    // A frame that falls due while the program waits is shown when the wait
    // wakes anyway, unless that would hold it back by more than a frame: an
    // animation paced by short waits costs no wake-ups of its own.
    if (dirty_ && next > showAt + kFrameNs) next = showAt;
    host_.Sleep(WakeAt(next, now), SleepReason::Timed);
    AfterSleep();
  }
}

void Machine::SetSpeaker(uint32_t divisor) {
  if (divisor == speaker_) return;
  // A tone sounds at the program's time, not ahead of it.
  CatchUpClock();
  speaker_ = divisor;
  speakerChangedNs_ = NowNs();
  host_.Speaker(speakerChangedNs_, divisor);
}

}  // namespace qv
