#include "platform/terminal/terminal_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"
#include "platform/headless/headless_host.h"
#include "support/pc.h"

namespace qv {
namespace {

using test::kMs;

constexpr uint64_t kSecond = 1000 * kMs;

// A screen of cells with the rest of a frame.
struct Screen {
  std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2, 0);
  ScreenFrame frame;
  Screen() {
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
    frame.columns = 80;
    frame.rows = 25;
  }
  const ScreenFrame& Frame() {
    frame.cells = cells.data();
    return frame;
  }
  uint8_t& Char(int x, int y) { return cells[size_t(y * 80 + x) * 2]; }
  uint8_t& Attr(int x, int y) { return cells[size_t(y * 80 + x) * 2 + 1]; }
};

// Frames 10 ms apart that recolour one cell, from atNs for the given time.
uint64_t Recolour(TerminalPace& pace, Screen& s, uint64_t atNs, uint64_t forNs) {
  for (uint64_t t = atNs; t < atNs + forNs; t += 10 * kMs) {
    s.Attr(10, 8) = uint8_t(1 + (t / (10 * kMs)) % 15);
    pace.Saw(s.Frame(), t);
  }
  return atNs + forNs;
}

TEST(TerminalPace, RecolouringAloneSettlesIntoTheAnimationGrain) {
  TerminalPace pace;
  Screen s;
  EXPECT_EQ(pace.GrainNs(), kFrameGrainNs) << "before any frame";
  s.Char(10, 8) = 0xAE;
  pace.Saw(s.Frame(), 0);
  uint64_t t = Recolour(pace, s, 10 * kMs, TerminalPace::kAnimationSettleNs - 20 * kMs);
  EXPECT_FALSE(pace.Animating()) << "not yet a second of recolouring";
  t = Recolour(pace, s, t, 20 * kMs);
  EXPECT_TRUE(pace.Animating());
  EXPECT_EQ(pace.GrainNs(), TerminalPace::kAnimationGrainNs);
  // Unchanged frames keep it; the next character change ends it at once and
  // the settling starts again from there.
  pace.Saw(s.Frame(), t + 5 * kMs);
  EXPECT_TRUE(pace.Animating());
  s.Char(11, 8) = 'x';
  pace.Saw(s.Frame(), t + 10 * kMs);
  EXPECT_EQ(pace.GrainNs(), kFrameGrainNs);
  t = Recolour(pace, s, t + 20 * kMs, TerminalPace::kAnimationSettleNs - 20 * kMs);
  EXPECT_FALSE(pace.Animating());
  Recolour(pace, s, t, 20 * kMs);
  EXPECT_TRUE(pace.Animating());
  // What it kept is the last frame, rows changed since included.
  ScreenFrame last = pace.LastFrame();
  ASSERT_NE(last.cells, nullptr);
  EXPECT_TRUE(std::equal(s.cells.begin(), s.cells.end(), last.cells));
}

// After a settled animation, one more frame with one change: which changes
// are colours only (the animation goes on) and which end it.
TEST(TerminalPace, OnlyRecolouringAndWhatDoesNotShowKeepAnAnimation) {
  struct Case {
    const char* what;
    std::function<void(Screen&, TerminalPace&, uint64_t)> change;
    bool stillAnimating;
  };
  const std::vector<Case> cases = {
      {"a colour", [](Screen& s, TerminalPace&, uint64_t) { s.Attr(40, 3) = 0x4E; }, true},
      {"nothing", [](Screen&, TerminalPace&, uint64_t) {}, true},
      {"a hidden cursor moves",
       [](Screen& s, TerminalPace&, uint64_t) { s.frame.cursorColumn = 9; }, true},
      {"a hidden pointer moves",
       [](Screen& s, TerminalPace&, uint64_t) { s.frame.pointerColumn = 9; }, true},
      {"a character", [](Screen& s, TerminalPace&, uint64_t) { s.Char(40, 3) = 'A'; }, false},
      {"a character in the last row",
       [](Screen& s, TerminalPace&, uint64_t) { s.Char(79, 24) = 'A'; }, false},
      {"the cursor shows", [](Screen& s, TerminalPace&, uint64_t) { s.frame.cursorVisible = true; },
       false},
      {"the pointer shows",
       [](Screen& s, TerminalPace&, uint64_t) { s.frame.pointerVisible = true; }, false},
      {"a mode", [](Screen& s, TerminalPace&, uint64_t) { s.frame.mode = 1; }, false},
      {"the blink", [](Screen& s, TerminalPace&, uint64_t) { s.frame.look.blinkEnabled = false; },
       false},
      {"the user's input", [](Screen&, TerminalPace& p, uint64_t t) { p.Input(t); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalPace pace;
    Screen s;
    pace.Saw(s.Frame(), 0);
    uint64_t t = Recolour(pace, s, 10 * kMs, 2 * kSecond);
    ASSERT_TRUE(pace.Animating());
    c.change(s, pace, t);
    pace.Saw(s.Frame(), t + 1);
    EXPECT_EQ(pace.Animating(), c.stillAnimating);
  }
  // A visible cursor that moves is a change; one that stays is none.
  TerminalPace pace;
  Screen s;
  s.frame.cursorVisible = true;
  pace.Saw(s.Frame(), 0);
  uint64_t t = Recolour(pace, s, 10 * kMs, 2 * kSecond);
  EXPECT_TRUE(pace.Animating());
  s.frame.cursorRow = 4;
  pace.Saw(s.Frame(), t);
  EXPECT_FALSE(pace.Animating());
}

// The headless host with its wake grain set by a TerminalPace, as the terminal
// host has it: frames feed it, input ends an animation.
class PacedHost : public HeadlessHost {
 public:
  TerminalPace pace;
  HostCaps Caps() const override {
    HostCaps caps = HeadlessHost::Caps();
    caps.wakeGrainNs = pace.GrainNs();
    return caps;
  }
  void Present(const ScreenFrame& frame) override {
    pace.Saw(frame, NowNs());
    HeadlessHost::Present(frame);
  }
  bool PollInput(InputEvent& event) override {
    if (!HeadlessHost::PollInput(event)) return false;
    pace.Input(NowNs());
    return true;
  }
};

using PacedPc = test::PcOn<PacedHost>;

struct Shown {
  uint64_t atNs;
  int step;
};

// The menus' arrows: a glyph recoloured every 10 ms; the step is told by the
// colours of two cells beside it.
void AnimationStep(Console& console, int step) {
  console.MoveCursor(1, 1);
  console.SetBackground(0);
  console.SetForeground(uint8_t(step % 7 + 1));
  console.WriteText("\xAE");
  for (int cell = 0; cell < 2; ++cell) {
    int v = cell == 0 ? step % 128 : step / 128;
    console.SetBackground(uint8_t(v >> 4));
    console.SetForeground(uint8_t(v & 15));
    console.WriteText(" ");
  }
  console.WaitMs(10);
}
int AnimationStepShown(const ScreenFrame& f) {
  return f.cells[3] + 128 * f.cells[5];
}

// A settled animation wakes the host once an animation frame, and every
// frame shows the step due by then: the schedule stays exact.
TEST(TerminalPaceOnTheMachine, AnAnimationWakesOnceAnAnimationFrameOnItsExactSchedule) {
  PacedPc pc;
  std::vector<Shown> shown;
  bool animating = false;
  pc.host.OnPresent([&](uint64_t at, const ScreenFrame& f) {
    if (animating) shown.push_back({at, AnimationStepShown(f)});
  });
  pc.console.KeyWaiting();
  const uint64_t start = pc.host.NowNs();
  animating = true;
  constexpr int kSteps = 500;  // 5 s
  uint64_t wakeUpsSettled = 0;
  for (int k = 0; k < kSteps; ++k) {
    if (k == 200) wakeUpsSettled = pc.host.WakeUps();
    AnimationStep(pc.console, k);
  }
  animating = false;
  const uint64_t took = pc.host.NowNs() - start;
  EXPECT_GE(took, kSteps * 10 * kMs);
  EXPECT_LE(took, kSteps * 10 * kMs + TerminalPace::kAnimationGrainNs);
  EXPECT_TRUE(pc.host.pace.Animating());
  // The last 3 s: a wake-up an animation frame, one more at the end.
  const uint64_t settled = took - 200 * 10 * kMs;
  EXPECT_LE(pc.host.WakeUps() - wakeUpsSettled, settled / TerminalPace::kAnimationGrainNs + 2);
  EXPECT_GE(shown.size(), settled / TerminalPace::kAnimationGrainNs);
  for (const Shown& s : shown) {
    int due = int(std::min<uint64_t>((s.atNs - start) / (10 * kMs), kSteps - 1));
    EXPECT_EQ(s.step, due) << "frame at " << (s.atNs - start) / 1000 << " us";
  }
}

// After the animation, a key starts a drawing (a character every 2 ms):
// it is shown at the frame grain, it takes exactly its time, and its last
// character shows when the program waits for the user, within a frame slot
// of its exact end.
TEST(TerminalPaceOnTheMachine, ADrawingAfterAnAnimationKeepsTheFrameGrainAndEndsOnTime) {
  PacedPc pc;
  std::vector<Shown> shown;
  bool drawing = false;
  int drawn = 0;
  pc.host.OnPresent([&](uint64_t at, const ScreenFrame& f) {
    if (!drawing) return;
    int count = 0;  // the characters of the drawing on the screen
    for (int i = 0; i < 80 * 25; ++i) count += f.cells[size_t(i) * 2] == 'x';
    shown.push_back({at, count});
  });
  pc.console.KeyWaiting();
  for (int k = 0; k < 200; ++k) AnimationStep(pc.console, k);
  ASSERT_TRUE(pc.host.pace.Animating());
  pc.host.Key('d', 0x20, pc.host.NowNs() + 3 * kMs);
  int k = 200;
  while (!pc.console.KeyWaiting()) AnimationStep(pc.console, k++);
  pc.console.ReadKeyCode();
  EXPECT_FALSE(pc.host.pace.Animating()) << "a key is answered at the frame grain";

  // The program waits for the user a moment (the drawing's waits then start
  // afresh, not from the animation's schedule).
  pc.console.KeyWaiting();
  pc.console.KeyWaiting();
  drawing = true;
  pc.console.MoveCursor(1, 3);
  const uint64_t start = pc.host.NowNs();
  const uint64_t frame0 = pc.host.FramesPresented();
  constexpr int kChars = 1234;  // its end falls between two animation slots
  for (; drawn < kChars; ++drawn) {
    pc.console.WaitMs(2);
    pc.console.WriteText("x");
  }
  const uint64_t idealEnd = start + kChars * 2 * kMs;
  // The end wait: the first poll after drawing goes on, the next blocks.
  pc.console.KeyWaiting();
  pc.console.KeyWaiting();
  drawing = false;
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().step, kChars) << "the last character is shown";
  EXPECT_EQ(shown.back().atNs, idealEnd) << "the end shows at its exact time";
  const uint64_t took = shown.back().atNs - start;
  EXPECT_GE(pc.host.FramesPresented() - frame0, took / kFrameGrainNs - 2)
      << "shown at the frame grain, not the animation's";
  for (const Shown& s : shown) {
    uint64_t due = std::min<uint64_t>((s.atNs - start) / (2 * kMs), kChars);
    EXPECT_EQ(uint64_t(s.step), due) << "frame at " << (s.atNs - start) / 1000 << " us";
  }
}

// A key starts a drawing (two characters, then a 1 ms wait, over and over),
// however the program answered the key first: the first characters show at
// the moment they are drawn (on the next frame slot only where a frame was
// shown less than a frame before), every frame shows exactly the characters
// due by its time, and the last ones show at the drawing's exact end. A first
// frame held back, or a last one held to a slot, would make the drawing look
// short or long.
TEST(TerminalPaceOnTheMachine, ADrawingStartedByAKeyShowsItsFirstAndLastCharactersOnTime) {
  struct Case {
    const char* what;
    std::function<void(Console&)> answer;  // what the program does with the key first
  };
  const std::vector<Case> cases = {
      {"draws at once", [](Console&) {}},
      {"shows its answer, then draws",
       [](Console& c) {
         c.WriteText("answer");
         c.KeyWaiting();
         c.KeyWaiting();
       }},
      {"clears the screen, then draws", [](Console& c) { c.ClearScreen(); }},
      {"waits a moment, then draws",
       [](Console& c) {
         c.WriteText("answer");
         c.WaitMs(5);
       }},
  };
  for (uint64_t keyAtNs : {3 * kMs, 11 * kMs, 16 * kMs}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", key at " + std::to_string(keyAtNs / kMs) + " ms");
      PacedPc pc;
      std::vector<Shown> shown;
      bool drawing = false;
      uint64_t frameBefore = 0;  // the last frame before the drawing
      pc.host.OnPresent([&](uint64_t at, const ScreenFrame& f) {
        if (!drawing) {
          frameBefore = at;
          return;
        }
        int count = 0;
        for (int i = 0; i < 80 * 25; ++i) count += f.cells[size_t(i) * 2] == 'x';
        shown.push_back({at, count});
      });
      pc.console.KeyWaiting();
      pc.console.KeyWaiting();
      pc.host.Key('d', 0x20, pc.host.NowNs() + keyAtNs);
      while (!pc.console.KeyWaiting()) {
      }
      pc.console.ReadKeyCode();
      c.answer(pc.console);
      drawing = true;
      pc.console.MoveCursor(1, 3);
      constexpr int kChars = 600;
      pc.console.WriteText("xx");
      const uint64_t start = pc.machine.NowNs();  // the program's time, maybe ahead of the host's
      for (int k = 2; k < kChars; k += 2) {
        pc.console.WaitMs(1);
        pc.console.WriteText("xx");
      }
      const uint64_t idealEnd = start + (kChars / 2 - 1) * kMs;
      EXPECT_EQ(pc.machine.NowNs(), idealEnd);
      pc.console.KeyWaiting();
      pc.console.KeyWaiting();
      drawing = false;
      auto first =
          std::find_if(shown.begin(), shown.end(), [](const Shown& s) { return s.step > 0; });
      ASSERT_NE(first, shown.end());
      if (start - frameBefore >= kFrameGrainNs) {
        EXPECT_EQ(first->atNs, start) << "the first characters show when drawn";
      } else {
        EXPECT_GE(first->atNs, start);
        EXPECT_LE(first->atNs - frameBefore, kFrameGrainNs) << "on the next frame slot";
      }
      for (const Shown& s : shown) {
        uint64_t due = s.atNs < start ? 0 : std::min<uint64_t>(2 + (s.atNs - start) / kMs * 2, kChars);
        EXPECT_EQ(uint64_t(s.step), due) << "frame at " << (s.atNs - start) / 1000 << " us";
      }
      EXPECT_EQ(shown.back().step, kChars);
      EXPECT_EQ(shown.back().atNs, idealEnd) << "the end shows at its exact time";
    }
  }
}

}  // namespace
}  // namespace qv
