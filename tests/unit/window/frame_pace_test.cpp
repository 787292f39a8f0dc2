#include "platform/window/frame_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "headless/menu_fixture.h"
#include "menus/main_menu.h"
#include "pc/text_screen.h"

namespace qv::test {
namespace {

constexpr uint64_t kSecond = 1'000'000'000;

// What the window's pace is told, in order, and the grain it then says.
struct Told {
  enum Kind { Frames, Input } kind;
  int cells;  // redrawn by each frame
  int count;  // frames
  uint64_t atNs;
};

TEST(FramePace, SlowOnlyWhileAFewCellsAnimate) {
  constexpr uint64_t t = 100 * kSecond;
  constexpr int kCalm = FramePace::kCalmFrames;
  constexpr int kSmall = FramePace::kAnimationCells;
  constexpr uint64_t kSlow = FramePace::kAnimationGrainNs;
  struct Case {
    const char* what;
    std::vector<Told> told;
    uint64_t askedAtNs;
    uint64_t grainNs;
  } kCases[] = {
      {"nothing shown yet", {}, t, kFrameGrainNs},
      {"one calm frame short", {{Told::Frames, 2, kCalm - 1, 0}}, t, kFrameGrainNs},
      {"a run of calm frames", {{Told::Frames, kSmall, kCalm, 0}}, t, kSlow},
      {"frames that redraw nothing are calm", {{Told::Frames, 0, kCalm, 0}}, t, kSlow},
      {"frames one cell too big", {{Told::Frames, kSmall + 1, kCalm, 0}}, t, kFrameGrainNs},
      {"one big frame ends the run",
       {{Told::Frames, 1, kCalm, 0}, {Told::Frames, 2000, 1, 0}}, t, kFrameGrainNs},
      {"and the run starts again after it",
       {{Told::Frames, 1, kCalm, 0}, {Told::Frames, 2000, 1, 0}, {Told::Frames, 1, kCalm, 0}}, t,
       kSlow},
      {"a key: the frame rate at once",
       {{Told::Frames, 1, kCalm, 0}, {Told::Input, 0, 0, t}}, t, kFrameGrainNs},
      {"calm frames within a second of a key",
       {{Told::Input, 0, 0, t}, {Told::Frames, 1, kCalm, 0}}, t + FramePace::kInputCalmNs - 1,
       kFrameGrainNs},
      {"calm frames a second after a key",
       {{Told::Input, 0, 0, t}, {Told::Frames, 1, kCalm, 0}}, t + FramePace::kInputCalmNs, kSlow},
      {"a second after a key, but too few calm frames since",
       {{Told::Frames, 1, kCalm, 0}, {Told::Input, 0, 0, t}, {Told::Frames, 1, kCalm - 1, 0}},
       t + 5 * kSecond, kFrameGrainNs},
  };
  for (const Case& c : kCases) {
    FramePace pace;
    for (const Told& e : c.told) {
      if (e.kind == Told::Input) pace.Input(e.atNs);
      for (int i = 0; e.kind == Told::Frames && i < e.count; ++i) pace.Frame(e.cells);
    }
    EXPECT_EQ(pace.GrainNs(c.askedAtNs), c.grainNs) << c.what;
    EXPECT_EQ(pace.Animating(c.askedAtNs), c.grainNs == kSlow) << c.what;
  }
}

// The headless host with its wake grain from a FramePace fed as the window
// feeds it: each frame with the cells it changed, each input event.
class WindowPacedHost : public HeadlessHost {
 public:
  FramePace pace;
  std::vector<uint8_t> shown;
  HostCaps Caps() const override {
    HostCaps caps = HeadlessHost::Caps();
    caps.wakeGrainNs = pace.GrainNs(Watch().nowNs);
    return caps;
  }
  void Present(const ScreenFrame& frame) override {
    size_t bytes = size_t(frame.columns) * size_t(frame.rows) * 2;
    int changed = int(bytes / 2);
    if (shown.size() == bytes) {
      changed = 0;
      for (size_t i = 0; i < bytes; i += 2) {
        changed += shown[i] != frame.cells[i] || shown[i + 1] != frame.cells[i + 1];
      }
    }
    shown.assign(frame.cells, frame.cells + bytes);
    pace.Frame(changed);
    HeadlessHost::Present(frame);
  }
  bool PollInput(InputEvent& event) override {
    if (!HeadlessHost::PollInput(event)) return false;
    pace.Input(NowNs());
    return true;
  }
};

using WindowPacedPc = PcOn<WindowPacedHost>;

constexpr uint64_t kStepNs = 10 * kMs;  // the arrows' step
constexpr int kItem = 4;
constexpr int kBarRow = kItem + 6;  // 1-based

using Page = std::vector<uint8_t>;

// The main menu's page at every 10 ms step of its arrows, from a run on
// the exact host (waits end when asked).
std::vector<Page> ExactSteps(int steps) {
  Pc pc;
  pc.console.HideCursor();
  Moments moments(pc);
  const uint64_t t0 = pc.host.NowNs();
  std::vector<Page> pages;
  for (int k = 0; k < steps; ++k) {
    moments.At(t0 + uint64_t(k) * kStepNs + kStepNs / 2, [&] {
      const uint8_t* p = pc.machine.screen().ActivePage();
      pages.emplace_back(p, p + 80 * 25 * 2);
    });
  }
  pc.host.Key(27, 1, t0 + uint64_t(steps) * kStepNs);
  MainMenu(pc.console, pc.state, MenuLabels(), 13, kItem);
  return pages;
}

struct Frame {
  uint64_t atNs;
  Page page;
};

// Left alone, the main menu's arrows settle into the slow pace: once a
// frame each grain, each frame exactly the page the exact host shows at
// that moment, and each frame the next colour of the arrows' run, so they
// move in all their colours, none frozen by the pace.
TEST(FramePaceOnTheMachine, TheMenusArrowsShowEveryColourOnTheirExactSchedule) {
  constexpr int kSteps = 600;  // 6 s
  const std::vector<Page> exact = ExactSteps(kSteps + 1);
  WindowPacedPc pc;
  std::vector<Frame> frames;
  const uint64_t t0 = pc.host.NowNs();
  const uint64_t settledAt = t0 + 3 * kSecond;  // well after the pace settled
  uint64_t wakeUpsSettled = 0;
  pc.host.OnPresent([&](uint64_t at, const ScreenFrame& f) {
    if (at >= settledAt && wakeUpsSettled == 0) wakeUpsSettled = pc.host.WakeUps();
    frames.push_back({at, Page(f.cells, f.cells + 80 * 25 * 2)});
  });
  pc.host.Key(27, 1, t0 + kSteps * kStepNs);
  MainMenu(pc.console, pc.state, MenuLabels(), 13, kItem);
  ASSERT_GT(wakeUpsSettled, 0u);
  // Where each settled frame stands in the run of 7 colours.
  std::vector<int> colours;
  for (const Frame& f : frames) {
    uint64_t step = (f.atNs - t0) / kStepNs;
    if (step > uint64_t(kSteps)) break;
    EXPECT_EQ(f.page, exact[step]) << "frame at " << (f.atNs - t0) / 1000 << " us";
    if (f.atNs >= settledAt) colours.push_back(int(step % 7));
  }
  const uint64_t settledNs = t0 + kSteps * kStepNs - settledAt;
  EXPECT_LE(pc.host.WakeUps() - wakeUpsSettled, settledNs / FramePace::kAnimationGrainNs + 2);
  EXPECT_LE(kSecond / FramePace::kAnimationGrainNs, 15u) << "frames a second";
  ASSERT_GE(colours.size(), settledNs / FramePace::kAnimationGrainNs - 1);
  for (size_t i = 0; i + 7 <= colours.size(); ++i) {
    std::vector<int> run(colours.begin() + long(i), colours.begin() + long(i) + 7);
    EXPECT_NE(run[0], run[1]) << "the colour frozen at frame " << i;
    std::sort(run.begin(), run.end());
    EXPECT_EQ(std::unique(run.begin(), run.end()) - run.begin(), 7)
        << "seven frames from frame " << i << " miss a colour";
  }
}

// The first key after the arrows settled brings the frame rate back at
// once: the wait it came in ends on the frame grain, not on the slow
// pace's, so the menu's answer (the bar one item down, drawn at the latest
// when the arrows' place ends) shows within a frame slot of that, and the
// frames after it come at the frame rate.
TEST(FramePaceOnTheMachine, TheFirstKeyAfterIdlingIsAnsweredAtTheFrameRate) {
  constexpr uint64_t kPlaceNs = 7 * kStepNs;  // the arrows look for keys between places
  // Places from 2.8 s on, where the slow pace's frames fall at each of
  // their steps; the key early, midway or late in the place.
  for (uint64_t place = 40; place < 48; ++place) {
    for (uint64_t keyAfterMs : {1, 33, 69}) {
    SCOPED_TRACE("key " + std::to_string(keyAfterMs) + " ms into place " + std::to_string(place));
    WindowPacedPc pc;
    const uint64_t t0 = pc.host.NowNs();
    const uint64_t keyAt = t0 + place * kPlaceNs + keyAfterMs * kMs;
    const uint64_t answerAt = t0 + (place + 1) * kPlaceNs;
    uint64_t answerShownAt = 0;
    std::vector<uint64_t> after;  // the frames after the answer
    bool slowBeforeKey = false;
    pc.host.OnPresent([&](uint64_t at, const ScreenFrame& f) {
      if (at < keyAt) slowBeforeKey = pc.host.pace.Animating(at);
      size_t bar = (size_t(kBarRow) * 80 + 40) * 2 + 1;  // a cell of the next item's row
      if (answerShownAt == 0 && f.cells[bar] == 0x1B) answerShownAt = at;
      if (answerShownAt != 0 && at > answerShownAt) after.push_back(at);
    });
    pc.host.Key(0, kScanDown, keyAt);
    pc.host.Key(27, 1, answerAt + 500 * kMs);
    MainMenu(pc.console, pc.state, MenuLabels(), 13, kItem);
    EXPECT_TRUE(slowBeforeKey);
    ASSERT_NE(answerShownAt, 0u);
    // A key that came within the slow pace after a place ended may be seen
    // at that place's end, which the program reaches late: sooner, not later.
    EXPECT_GE(answerShownAt, keyAt);
    EXPECT_LE(answerShownAt, answerAt + kFrameGrainNs) << "the answer shows late";
    ASSERT_FALSE(after.empty());
    EXPECT_LE(after.front() - answerShownAt, kFrameGrainNs + kStepNs)
        << "the arrows after the answer go on at the frame rate";
    }
  }
}

}  // namespace
}  // namespace qv::test
