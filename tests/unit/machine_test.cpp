#include "pc/machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pc/mouse.h"
#include "support/pc.h"

namespace qv::test {
namespace {

TEST(MachineTimer, TicksFollowThePitRate) {
  Pc pc;
  uint64_t start = pc.machine.TickCount();
  pc.console.WaitMs(60'000);
  // 1193182 / 65536 ticks a second: 1092.4 a minute.
  EXPECT_EQ(pc.machine.TickCount() - start, 1092u);
  pc.console.WaitMs(60'000);
  EXPECT_EQ(pc.machine.TickCount() - start, 2184u);
  EXPECT_EQ(pc.machine.BiosTickCounter(), pc.machine.TickCount());
}

TEST(MachineTimer, HandlersChainToTheBios) {
  Pc pc;
  int mine = 0;
  TimerHandler old = pc.machine.GetTimerVector();
  pc.machine.SetTimerVector([&] {
    ++mine;
    old();
  });
  pc.console.WaitMs(1000);
  EXPECT_EQ(mine, 18);
  EXPECT_EQ(pc.machine.BiosTickCounter(), 18u);
}

TEST(MachineTimer, ALateSafePointRunsEveryDueTickInOrder) {
  Pc pc;
  std::vector<uint64_t> seen;
  pc.machine.SetTimerVector([&] { seen.push_back(pc.machine.TickCount()); });
  pc.host.AdvanceNs(550 * kMs);  // the program was busy for ten ticks
  pc.console.CursorColumn();
  ASSERT_EQ(seen.size(), 10u);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i + 1);
}

TEST(MachineKeyboard, HandlerSeesPressesAndReleasesBeforeTheQueue) {
  Pc pc;
  std::vector<std::pair<bool, uint8_t>> seen;
  KeyboardHandler old = pc.machine.GetKeyboardVector();
  pc.machine.SetKeyboardVector([&](const KeyEvent& e) {
    seen.push_back({e.release, e.ch});
    if (!e.release) {
      EXPECT_FALSE(pc.machine.KeyQueued()) << "the handler runs before the key is queued";
    }
    old(e);
  });
  pc.Key('k');
  EXPECT_EQ(pc.console.ReadKeyCode(), 'k');
  pc.console.WaitMs(1);
  pc.console.KeyWaiting();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(false, uint8_t('k')));
  EXPECT_EQ(seen[1], std::make_pair(true, uint8_t('k')));
}

TEST(MachineKeyboard, QuietOnlyWhileNoKeyWaitsAndNoBreak) {
  Pc pc;
  pc.console.CursorColumn();  // a safe point: the first frame is shown
  ASSERT_TRUE(pc.machine.Quiet());
  auto press = [&](uint8_t ch) { pc.machine.BiosKeyboard(KeyEvent{false, ch, 0x1E, false}); };

  press('a');
  EXPECT_FALSE(pc.machine.Quiet()) << "a key queued";
  pc.machine.BiosKeyboard(KeyEvent{true, 'a', 0x1E, false});
  EXPECT_FALSE(pc.machine.Quiet()) << "a release changes nothing";
  pc.machine.PopKey();
  EXPECT_TRUE(pc.machine.Quiet()) << "the key read";

  for (size_t i = 0; i <= kKeyBufferSize; ++i) press('b');  // one waits behind the buffer
  for (size_t i = 0; i < kKeyBufferSize; ++i) pc.machine.PopKey();
  EXPECT_FALSE(pc.machine.Quiet()) << "the key behind the buffer moved in";
  pc.machine.PopKey();
  EXPECT_TRUE(pc.machine.Quiet()) << "every key read";

  press('c');
  press('d');
  pc.machine.FlushKeys();
  EXPECT_TRUE(pc.machine.Quiet()) << "the keys flushed";

  pc.machine.BiosKeyboard(KeyEvent{false, 0, 0, true});
  EXPECT_FALSE(pc.machine.Quiet()) << "Ctrl-Break";
  pc.machine.PopKey();
  EXPECT_FALSE(pc.machine.Quiet()) << "its zero word read, the flag still set";
  pc.machine.ClearBreak();
  EXPECT_TRUE(pc.machine.Quiet()) << "the flag cleared";
}

TEST(MachineKeyboard, AHandlerMayUseTheConsole) {
  Pc pc;
  pc.machine.SetTimerVector([&] { pc.console.ClearScreen(); });
  pc.console.WriteText("x");
  pc.console.WaitMs(100);
  EXPECT_EQ(pc.Char(1, 1), ' ');
}

TEST(MachineIdle, AWaitingPollBlocksUntilTheNextTick) {
  Pc pc;
  pc.console.KeyWaiting();  // the first poll after drawing does not block
  uint64_t t = pc.host.NowNs();
  pc.console.KeyWaiting();
  EXPECT_GT(pc.host.NowNs(), t) << "an idle poll lets the host sleep";
  EXPECT_LE(pc.host.NowNs() - t, 55 * kMs);
  pc.console.WriteText("drawing");
  t = pc.host.NowNs();
  pc.console.KeyWaiting();
  EXPECT_EQ(pc.host.NowNs(), t) << "a poll right after drawing never waits";
}

// On a host whose wake-ups cost, an animation paced by 10 ms waits (the main
// menu's arrows) wakes the host once a frame: every step that fell due by a
// frame has run when it is shown, and the steps keep their exact schedule,
// also with a grain longer than a timer tick.
TEST(MachineWakeGrain, StepsDueWithinAFrameShareItsWakeUp) {
  for (uint64_t grain : {kFrameGrainNs, 3 * kFrameGrainNs, 4 * kFrameGrainNs, 100 * kMs}) {
    SCOPED_TRACE(grain);
    Pc pc;
    pc.host.SetCaps({true, true, true, grain});
    constexpr int kSteps = 300;
    constexpr uint64_t kStepNs = 10 * kMs;
    uint64_t start = 0;
    bool animating = false;
    std::vector<std::pair<uint64_t, int>> shown;  // when, the step on the screen
    pc.host.OnPresent([&](uint64_t at, const ScreenFrame& f) {
      if (animating) shown.push_back({at, (f.cells[0] - 32) + 200 * (f.cells[2] - 32)});
    });
    pc.console.KeyWaiting();
    start = pc.host.NowNs();
    uint64_t wakeUps = pc.host.WakeUps();
    animating = true;
    for (int k = 0; k < kSteps; ++k) {
      pc.console.MoveCursor(1, 1);
      pc.console.WriteText(std::string{char(32 + k % 200), char(32 + k / 200)});
      pc.console.WaitMs(10);
    }
    animating = false;
    // At the frame grain the program's clock keeps the exact schedule and
    // the host's lags it by at most a grain (the last steps ran ahead of
    // it); with a coarser one the last wait may end up to a grain late.
    uint64_t took = pc.machine.NowNs() - start;
    if (grain <= kFrameGrainNs) {
      EXPECT_EQ(took, kSteps * kStepNs);
      EXPECT_LE(pc.host.NowNs(), pc.machine.NowNs());
      EXPECT_LE(pc.machine.NowNs() - pc.host.NowNs(), grain);
    } else {
      EXPECT_GE(took, kSteps * kStepNs);
      EXPECT_LE(took, kSteps * kStepNs + grain);
    }
    const uint64_t frames = took / grain + 1;
    EXPECT_LE(pc.host.WakeUps() - wakeUps, frames);
    EXPECT_GE(shown.size(), frames - 2) << "a frame on every slot";
    for (const auto& [at, step] : shown) {
      int due = int(std::min<uint64_t>((at - start) / kStepNs, kSteps - 1));
      EXPECT_EQ(step, due) << "frame at " << (at - start) / 1000 << " us";
    }
  }
}

// The host's sleeps and frames for a few programs, on a virtual clock with
// frame slots G apart from the start. A wait that ends before the slot the
// host wakes on anyway is over at once (the program runs ahead of the clock),
// a later one wakes the host at its end (a timer tick on the slot before its
// time) or first on a frame slot to show what was drawn; each
// frame shows what was drawn by its time, and the screen as the program
// leaves it to wait for the user shows at its exact time.
TEST(MachineWakeGrain, WaitsRunAheadToTheNextSlotAndTheLastFrameShowsOnTime) {
  constexpr uint64_t G = kFrameGrainNs;
  struct At {  // slot * G + ms from the start
    int slot;
    uint64_t ms;
    uint64_t Ns() const { return uint64_t(slot) * G + ms * kMs; }
  };
  struct Frame {
    At at;
    int xs;  // how many x it shows
  };
  struct Case {
    const char* what;
    uint64_t grain;
    std::function<void(Console&)> program;  // starts at 10 G + 1 ms, a frame just shown
    std::vector<At> wakes;                   // the host's timed sleeps, where they end
    std::vector<Frame> frames;
  };
  auto paced = [](int n, uint32_t ms) {
    return [n, ms](Console& c) {
      c.WriteText("x");
      for (int i = 0; i < n; ++i) {
        c.WaitMs(ms);
        c.WriteText("x");
      }
    };
  };
  const std::vector<Case> cases = {
      {"waits within one slot", G, paced(4, 3), {{10, 13}}, {{{10, 13}, 5}}},
      {"waits over three slots", G, paced(8, 5), {{11, 0}, {12, 0}, {10, 41}},
       {{{11, 0}, 4}, {{12, 0}, 7}, {{10, 41}, 9}}},
      // The first x shows on the next slot, the second at the wait's end.
      {"a wait longer than a slot", G, paced(1, 40), {{11, 0}, {10, 41}},
       {{{11, 0}, 1}, {{10, 41}, 2}}},
      // A timer tick wakes the host on the slot before it.
      {"a wait over a timer tick", G, paced(1, 100), {{11, 0}, {13, 0}, {10, 101}},
       {{{11, 0}, 1}, {{10, 101}, 2}}},
      // A tick less than a slot before the wait's end shares its wake-up.
      {"a wait ending just after a timer tick", G, paced(1, 55), {{11, 0}, {10, 56}},
       {{{11, 0}, 1}, {{10, 56}, 2}}},
      {"waits longer than a slot, one after another", G, paced(3, 20),
       {{11, 0}, {12, 0}, {13, 0}, {10, 61}},
       {{{11, 0}, 1}, {{12, 0}, 2}, {{13, 0}, 3}, {{10, 61}, 4}}},
      {"a wait a key may cut ends on the slot after it", G,
       [](Console& c) {
         c.WriteText("x");
         c.WaitMsUnlessKey(5, 'q');
         c.WriteText("x");
       },
       {{11, 0}}, {{{11, 0}, 2}}},
      {"no grain: every wait ends when asked", 0, paced(3, 5), {{10, 6}, {10, 11}, {10, 16}},
       {{{10, 16}, 4}}},
      // An animation's grain: waits end late, on its slots (slot 12 of 4 G).
      {"a coarser grain: waits end on its slots", 4 * G, paced(4, 3), {{12, 0}},
       {{{12, 0}, 5}}},
  };
  struct SleepLog : HeadlessHost {
    std::vector<uint64_t> timed;
    void Sleep(uint64_t untilNs, SleepReason reason) override {
      if (reason == SleepReason::Timed && untilNs > NowNs()) timed.push_back(untilNs);
      HeadlessHost::Sleep(untilNs, reason);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SleepLog host;
    GuardAgainstHangs(host);
    Machine machine{host};
    Console console{machine};
    console.Initialise();
    console.SetTextMode(3);
    const uint64_t start = host.NowNs();
    host.SetCaps({true, true, true, c.grain});
    host.AdvanceNs(At{10, 1}.Ns());
    machine.PresentNow();
    std::vector<std::pair<uint64_t, int>> frames;
    host.OnPresent([&](uint64_t at, const ScreenFrame& f) {
      int xs = 0;
      for (int i = 0; i < 80 * 25; ++i) xs += f.cells[size_t(i) * 2] == 'x';
      frames.push_back({at - start, xs});
    });
    c.program(console);
    console.KeyWaiting();
    console.KeyWaiting();  // the program waits for the user
    std::vector<uint64_t> wakes;
    for (uint64_t t : host.timed) wakes.push_back(t - start);
    std::vector<uint64_t> wantWakes;
    for (const At& a : c.wakes) wantWakes.push_back(a.Ns());
    EXPECT_EQ(wakes, wantWakes);
    std::vector<std::pair<uint64_t, int>> wantFrames;
    for (const Frame& f : c.frames) wantFrames.push_back({f.at.Ns(), f.xs});
    EXPECT_EQ(frames, wantFrames);
    uint64_t ticksDue = 0;
    while (machine.TickDueNs(ticksDue + 1) <= machine.NowNs()) ++ticksDue;
    EXPECT_EQ(machine.TickCount(), ticksDue) << "every timer tick due has run";
  }
}

// While a tune plays (the speaker sounds or changed lately) waits end when
// asked: notes and rests keep their lengths.
TEST(MachineWakeGrain, ATuneKeepsExactWaits) {
  Pc pc;
  pc.host.SetCaps({true, true, true, kFrameGrainNs});
  pc.console.WaitMs(1500);
  pc.console.ToneOn(440);
  pc.console.WaitMs(30);
  pc.console.ToneOff();
  pc.console.WaitMs(20);
  pc.console.ToneOn(880);
  pc.console.WaitMs(7);
  pc.console.ToneOff();
  const auto& log = pc.host.SpeakerLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].atNs - log[0].atNs, 30 * kMs);
  EXPECT_EQ(log[2].atNs - log[1].atNs, 20 * kMs);
  EXPECT_EQ(log[3].atNs - log[2].atNs, 7 * kMs);
}

TEST(Mouse, DriverCoordinatesAndButtons) {
  struct Case {
    int column, row;
    uint8_t buttons;
    MouseReport want;
    bool heldLeft, heldRight;
  };
  const Case cases[] = {
      {1, 1, 0, {1, 1, 0, 0, 0}, false, false},
      {80, 25, 0, {25, 80, 0, 0, 0}, false, false},
      {40, 12, 1, {12, 40, 1, 0, 0}, true, false},
      {40, 12, 2, {12, 40, 0, 1, 0}, false, true},
      {40, 12, 4, {12, 40, 0, 0, 1}, false, false},
      {40, 12, 7, {12, 40, 1, 1, 1}, true, true},
  };
  for (const Case& c : cases) {
    Pc pc;
    ASSERT_TRUE(MouseReset(pc.machine));
    pc.host.Pointer(c.column, c.row, c.buttons, pc.host.NowNs());
    MouseReport r;
    MouseRead(pc.machine, r);
    EXPECT_EQ(r.column, c.want.column);
    EXPECT_EQ(r.row, c.want.row);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.middle, c.want.middle);
    EXPECT_EQ(MouseButtonHeld(pc.machine, 1), c.heldLeft);
    EXPECT_EQ(MouseButtonHeld(pc.machine, 2), c.heldRight);
  }
}

TEST(Mouse, SetPositionInDriverUnits) {
  Pc pc;
  ASSERT_TRUE(MouseReset(pc.machine));
  MouseReport r;
  const int cases[][4] = {{0, 0, 1, 1}, {639, 199, 80, 25}, {8, 8, 2, 2}, {7, 15, 1, 2},
                          {1000, 1000, 80, 25}};
  for (const auto& c : cases) {
    MouseSetPosition(pc.machine, c[0], c[1]);
    MouseRead(pc.machine, r);
    EXPECT_EQ(r.column, c[2]) << c[0];
    EXPECT_EQ(r.row, c[3]) << c[1];
  }
}

// Once the host has told where its pointer is (the user holds it), it is
// drawn there: a set position or a reset moves what the driver reports (the
// program relies on it), not the pointer seen, which does not jump to the
// top-left cell after a click until the mouse moves.
TEST(Mouse, ThePointerIsDrawnWhereTheUserHoldsIt) {
  Pc pc;
  ASSERT_TRUE(MouseReset(pc.machine));
  MouseShow(pc.machine);
  MouseSetPosition(pc.machine, 1, 1);
  pc.console.WaitMs(50);
  EXPECT_EQ(pc.host.LastFrame().pointerColumn, 0) << "no host pointer yet: where the driver has it";
  pc.host.Pointer(38, 9, 1, pc.host.NowNs());
  pc.host.Pointer(38, 9, 0, pc.host.NowNs());
  MouseReport r;
  MouseRead(pc.machine, r);
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "set position");
    if (reset) {
      ASSERT_TRUE(MouseReset(pc.machine));
      MouseShow(pc.machine);
    } else {
      MouseSetPosition(pc.machine, 1, 1);
    }
    pc.console.WaitMs(50);  // a frame is presented
    EXPECT_TRUE(pc.host.LastFrame().pointerVisible);
    EXPECT_EQ(pc.host.LastFrame().pointerColumn, 37);
    EXPECT_EQ(pc.host.LastFrame().pointerRow, 8);
  }
  MouseSetPosition(pc.machine, 1, 1);
  MouseRead(pc.machine, r);
  EXPECT_EQ(r.column, 1) << "the driver reports what the program set";
  EXPECT_EQ(r.row, 1);
  pc.host.Pointer(3, 4, 0, pc.host.NowNs());
  MouseRead(pc.machine, r);
  EXPECT_EQ(r.column, 3) << "the next move is followed as ever";
  EXPECT_EQ(r.row, 4);
  pc.console.WaitMs(50);
  EXPECT_EQ(pc.host.LastFrame().pointerColumn, 2);
}

TEST(Mouse, WithoutAPointerEverythingIsHarmless) {
  Pc pc;
  pc.host.SetCaps({false, false, false});
  Machine machine(pc.host);
  EXPECT_FALSE(MouseReset(machine));
  MouseShow(machine);
  MouseSetPosition(machine, 100, 100);
  pc.host.Pointer(5, 5, 1, pc.host.NowNs());
  MouseReport r;
  MouseRead(machine, r);
  EXPECT_EQ(r.left, 0);
  EXPECT_FALSE(MouseButtonHeld(machine, 1));
  MouseHide(machine);
}

TEST(Mouse, ShowAndHideNestLikeTheDriver) {
  Pc pc;
  MouseReset(pc.machine);
  EXPECT_LT(pc.machine.mouse().showCount, 0);
  MouseShow(pc.machine);
  EXPECT_EQ(pc.machine.mouse().showCount, 0);
  MouseShow(pc.machine);
  EXPECT_EQ(pc.machine.mouse().showCount, 0) << "show never goes past visible";
  MouseHide(pc.machine);
  MouseHide(pc.machine);
  MouseShow(pc.machine);
  EXPECT_LT(pc.machine.mouse().showCount, 0) << "two hides need two shows";
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

TEST(Mouse, AClickDuringAWaitIsReportedOnce) {
  Pc pc;
  ASSERT_TRUE(MouseReset(pc.machine));
  uint64_t t = pc.host.NowNs();
  pc.host.Pointer(10, 5, 1, t + 20 * kMs);  // pressed and released while waiting
  pc.host.Pointer(10, 5, 0, t + 40 * kMs);
  pc.console.WaitMs(150);
  MouseReport r;
  MouseRead(pc.machine, r);
  EXPECT_EQ(r.left, 1) << "the click shows at the next read";
  EXPECT_EQ(r.column, 10);
  MouseRead(pc.machine, r);
  EXPECT_EQ(r.left, 0) << "and only once";
  EXPECT_FALSE(MouseButtonHeld(pc.machine, 1)) << "the saver sees the button as it is";
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

TEST(Mouse, AClickLongAgoIsForgotten) {
  Pc pc;
  ASSERT_TRUE(MouseReset(pc.machine));
  uint64_t t = pc.host.NowNs();
  pc.host.Pointer(10, 5, 1, t + 20 * kMs);
  pc.host.Pointer(10, 5, 0, t + 40 * kMs);
  pc.console.WaitMs(2000);  // a screen that does not read the mouse (a prompt, say)
  MouseReport r;
  MouseRead(pc.machine, r);
  EXPECT_EQ(r.left, 0) << "the next screen sees no click";
}

}  // namespace
}  // namespace qv::test
