/*
 * Runs MainMenu to completion on a simulated PC with a virtual clock and checks what it returned,
 * when it returned and which cells it left on the screen. MainMenu comes back only once an item is
 * chosen, so input and mid-run looks are queued first, and the results are read after the call.
 * Times count from t0, taken just before the script is queued. Without the mouse the arrows run in
 * 70 ms positions and keys are noticed at position ends; with it there are no arrows and input
 * acts at once.
 */
#include "menus/main_menu.h"

#include <gtest/gtest.h>

#include "headless/menu_fixture.h"
#include "pc/mouse.h"
#include "services/saver.h"

namespace qv::test {
namespace {

constexpr int kEnter = 13;
constexpr int kEsc = 27;
constexpr uint8_t kLabelAttr = 0x30;  // black on cyan
constexpr uint8_t kBarAttr = 0x1B;    // light cyan on blue
constexpr uint8_t kLeftArrow = 0xAE;
constexpr uint8_t kRightArrow = 0xAF;

// Item 1 stands on row 7 and item 13 on row 19; the click cases below rely on the same offset.
int Row(int item) {
  return item + 6;
}

// Blocks until the menu is left, so the script must already hold an input that ends it.
int16_t RunMenu(Pc& pc, int16_t count, int16_t current) {
  return MainMenu(pc.console, pc.state, MenuLabels(), count, current);
}

TEST(MainMenuScreen, DrawsTheBackdropAndTheLabelsAndLeavesTheScreenStanding) {
  Pc pc;
  pc.host.Key(kEnter, 0, pc.host.NowNs() + 30 * kMs);
  EXPECT_EQ(RunMenu(pc, 13, 4), 4);
  EXPECT_EQ(pc.Text(2, 1, 18), "<QuiX> ANSi Viewer");
  EXPECT_EQ(pc.Text(22, 16, 5), "[F10>");
  auto labels = MenuLabels();
  for (int item = 1; item <= 13; ++item) {
    // The highlighted item is in bar colours and carries arrows, so it can't match the plain
    // label; it is checked separately below.
    if (item == 4) continue;
    EXPECT_EQ(Cells(pc, Row(item), 28, 55), Written(labels[item - 1], 28, kLabelAttr))
        << "item " << item;
  }
  // The name begins at column 33, after five blanks. The 18 cells end at column 50, while the
  // arrows reach in only to columns 32 and 51, so this holds wherever the animation stopped.
  EXPECT_EQ(pc.Text(33, Row(4), 18), "Execute VGA       ");
  EXPECT_EQ(pc.Attr(40, Row(4)), kBarAttr);
  EXPECT_EQ(pc.machine.screen().currentAttribute, 0x00) << "left black on black";
}

// The arrows seen in every 10 ms step, from the screen.
TEST(MainMenuArrows, RunInAndOutOneOffsetEverySeventyMs) {
  Pc pc;
  Moments moments(pc);
  const uint64_t t0 = pc.host.NowNs();
  std::vector<RowCells> seen;
  // Queued before the run: 13 positions of seven 10 ms steps make 91 looks, the last at 905 ms,
  // just before the return at 910.
  WatchBar(moments, pc, t0, Row(9), 28, 55, seen);
  pc.host.Key(kEnter, 0, t0 + 841 * kMs);  // during the 13th position
  EXPECT_EQ(RunMenu(pc, 13, 9), 9);
  EXPECT_EQ(pc.host.NowNs() - t0, 910 * kMs) << "a key is noticed when its position ends";

  // Each position goes through these seven colours on blue. The last gives 0x11, blue on blue,
  // which hides the glyph, so moving to the next offset needs no erasing and every step changes
  // just two cells.
  ExpectBarPath(seen, Written(MenuLabels()[8], 28, kBarAttr), kLeftArrow, kRightArrow, kBlue,
                {0, 8, 4, 12, 4, 8, 1});
}

TEST(MainMenuArrows, AKeyIsNoticedWhenTheCurrentPositionEnds) {
  struct Case {
    uint64_t keyMs;
    // The next multiple of 70 after the key: 400 ms falls in the sixth position, 350 to 420, so
    // the menu returns at 420.
    uint64_t returnMs;
  } cases[] = {{1, 70}, {69, 70}, {71, 140}, {400, 420}, {1000, 1050}};
  for (const Case& c : cases) {
    Pc pc;
    const uint64_t t0 = pc.host.NowNs();
    pc.host.Key(kEnter, 0, t0 + c.keyMs * kMs);
    EXPECT_EQ(RunMenu(pc, 13, 1), 1);
    EXPECT_EQ((pc.host.NowNs() - t0) / kMs, c.returnMs) << "key at " << c.keyMs << " ms";
  }
}

// The offset is what tells a restart from a run that carried on: at 215 ms an undisturbed
// animation would be in its fourth position, at offset 3, but after the restart at 210 it is in
// the first colour of offset 0.
TEST(MainMenuArrows, AKeyWithoutActionRestartsThemAtTheEnds) {
  Pc pc;
  Moments moments(pc);
  const uint64_t t0 = pc.host.NowNs();
  RowCells at135, at215;
  moments.At(t0 + 135 * kMs, [&] { at135 = Cells(pc, Row(2), 28, 55); });
  moments.At(t0 + 215 * kMs, [&] { at215 = Cells(pc, Row(2), 28, 55); });
  Script(pc, t0, {KeyAt(180, 'x'), KeyAt(400, kEnter)});  // 'x' is seen at 210 ms
  EXPECT_EQ(RunMenu(pc, 13, 2), 2);
  EXPECT_EQ(at135[1], CellAt(29, kLeftArrow, 0x11)) << "offset 1 ended blue on blue";
  // Comparing the whole row also proves the redraw: without it the hidden glyphs of offsets 0 to 2
  // would still be in their cells.
  RowCells expected = Written(MenuLabels()[1], 28, kBarAttr);
  expected[0] = {28, kLeftArrow, 0x10};
  expected[27] = {55, kRightArrow, 0x10};
  EXPECT_EQ(at215, expected) << "the bar drawn afresh, arrows back at the ends";
}

// Keys arrive every 100 ms with mouse support off, so the arrows run between them.
TEST(MainMenuKeys, ChooseOrMoveAsTheTableSays) {
  using K = std::pair<uint8_t, uint8_t>;
  const K enter{kEnter, 0}, up{0, kScanUp}, down{0, kScanDown};
  // Function keys arrive as character 0 plus a scan code, and F1 to F10 have consecutive codes, so
  // F5 is kScanF1 + 4.
  auto f = [](int n) { return K{0, static_cast<uint8_t>(kScanF1 + n - 1)}; };
  auto ch = [](char c) { return K{static_cast<uint8_t>(c), 0}; };
  // Characters and scan codes act alike when their numbers agree: ';' is 59, the scan code of F1,
  // 'D' is 68 for F10, 'H' is 72 for Up and 'P' is 80 for Down.
  struct Case {
    const char* what;
    int16_t current;
    std::vector<K> keys;
    int16_t chosen;
    int barItem;  // where the highlight stands afterwards
  } cases[] = {
      {"Enter right after opening", 7, {enter}, 7, 7},
      {"Down from the last wraps", 13, {down, enter}, 1, 1},
      {"Up from the first wraps", 1, {up, enter}, 13, 13},
      {"arrows step", 6, {up, up, down, enter}, 5, 5},
      {"F5 does not move the bar", 2, {f(5)}, 5, 2},
      {"F1", 9, {f(1)}, 1, 9},
      {"F10", 1, {f(10)}, 10, 1},
      {"';' is F1", 5, {ch(';')}, 1, 5},
      {"'D' is F10", 5, {ch('D')}, 10, 5},
      {"h", 3, {ch('h')}, 11, 3},
      {"m", 3, {ch('m')}, 12, 3},
      {"Esc", 3, {{kEsc, 0}}, 13, 3},
      {"'H' is Up", 5, {ch('H'), enter}, 4, 4},
      {"'H' wraps like Up", 1, {ch('H'), enter}, 13, 13},
      {"'P' is Down", 5, {ch('P'), enter}, 6, 6},
      {"'M' does nothing", 5, {ch('M'), enter}, 5, 5},
      {"other keys do nothing", 5, {ch('x'), {0, kScanLeft}, ch('1'), enter}, 5, 5},
      {"scan code 13 confirms", 8, {{0, 13}}, 8, 8},
      {"scan code 27 is Esc", 8, {{0, 27}}, 13, 8},
  };
  const auto labels = MenuLabels();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pc pc;
    // A spacing of 100 ms exceeds one 70 ms position, so each key is handled before the next one
    // arrives.
    Script(pc, pc.host.NowNs(), KeysEvery(100, c.keys));
    EXPECT_EQ(RunMenu(pc, 13, c.current), c.chosen);
    EXPECT_TRUE(pc.host.ScriptDone());
    for (int item = 1; item <= 13; ++item) {
      if (item == c.barItem) {
        // One cell in the middle is enough here; the arrow cells near the ends depend on when the
        // menu was left.
        EXPECT_EQ(pc.Attr(40, Row(item)), kBarAttr) << "the bar";
      } else {
        EXPECT_EQ(Cells(pc, Row(item), 28, 55), Written(labels[item - 1], 28, kLabelAttr))
            << "item " << item;
      }
    }
    EXPECT_EQ(pc.machine.screen().currentAttribute, 0x00);
  }
}

// The driver is reset and mouse support is switched on separately, because the menu heeds the
// mouse only with mouseOn set.
struct MousePc : Pc {
  MousePc() {
    MouseReset(machine);
    state.mouseOn = 1;
  }
};

TEST(MainMenuMouse, AnyButtonOverALabelChoosesIt) {
  struct Case {
    int16_t count;
    int column, row;
    uint8_t buttons;
    int16_t chosen;  // 3, the current item, when the click is ignored
  } cases[] = {
      {13, 28, 12, 1, 6},  {13, 55, 12, 2, 6}, {13, 40, 12, 4, 6}, {13, 28, 7, 1, 1},
      {13, 55, 19, 1, 13}, {13, 27, 12, 1, 3}, {13, 56, 12, 1, 3}, {13, 40, 6, 1, 3},
      {13, 40, 20, 1, 3},  {13, 22, 12, 1, 3}, {5, 40, 11, 1, 5},  {5, 40, 12, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.column << ", " << c.row << ") of " << c.count);
    MousePc pc;
    const uint64_t t0 = pc.host.NowNs();
    // The Enter at 500 ms ends the run when the click was ignored; otherwise the menu would go on
    // waiting.
    Script(pc, t0,
           {PointerAt(50, c.column, c.row, c.buttons), PointerAt(60, c.column, c.row, 0),
            KeyAt(500, kEnter)});
    EXPECT_EQ(RunMenu(pc, c.count, 3), c.chosen);
    const uint64_t leftMs = (pc.host.NowNs() - t0) / kMs;
    // No accepted click aims at item 3, so a result of 3 can only come from Enter.
    if (c.chosen == 3) {
      EXPECT_EQ(leftMs, 500u) << "left on Enter";
    } else {
      EXPECT_GE(leftMs, 50u);
      EXPECT_LE(leftMs, 60u) << "chosen while the button is down";
    }
    for (int col = 28; col <= 55; ++col) {
      EXPECT_NE(pc.Char(col, Row(3)), kLeftArrow) << "no arrows with the mouse";
      EXPECT_NE(pc.Char(col, Row(3)), kRightArrow);
    }
    EXPECT_EQ(pc.Attr(40, Row(3)), kBarAttr) << "a click does not move the bar";
    EXPECT_EQ(pc.machine.mouse().showCount, -1) << "pointer hidden on leaving";
  }
}

TEST(MainMenuMouse, ThePointerShowsFromTheTopLeftCell) {
  MousePc pc;
  Moments moments(pc);
  const uint64_t t0 = pc.host.NowNs();
  MouseReport seen;
  // Neither the hidden count, -1, nor the visible one, 0, so a look that never ran fails the test.
  int shown = -2;
  moments.At(t0 + 5 * kMs, [&] {
    MouseRead(pc.machine, seen);
    shown = pc.machine.mouse().showCount;
  });
  Script(pc, t0, {KeyAt(20, kEnter)});
  EXPECT_EQ(RunMenu(pc, 13, 3), 3);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(seen.column, 1);
  EXPECT_EQ(seen.row, 1);
}

TEST(MainMenuMouse, AWaitingKeyWinsOverAClick) {
  MousePc pc;
  // The key comes in while the menu looks at the pressed button.
  Script(pc, pc.host.NowNs(), {PointerAt(10, 40, 12, 1), ExtendedAt(11, kScanF1 + 1)});
  // F2 gives 2, while the click on row 12 would have given 6.
  EXPECT_EQ(RunMenu(pc, 13, 3), 2);
  MouseReport now;
  MouseRead(pc.machine, now);
  EXPECT_EQ(now.left, 1) << "the button was still down";
}

TEST(MainMenuMouse, WithMouseSupportOffClicksAndOldReportsDoNothing) {
  Pc pc;
  MouseReset(pc.machine);
  pc.state.mouse = {12, 40, 1, 1, 1};  // a report left over from earlier reads
  Moments moments(pc);
  const uint64_t t0 = pc.host.NowNs();
  // At 75 ms the second position is under way, so the left arrow should be at offset 1, column 29.
  uint8_t arrowAt75 = 0;
  moments.At(t0 + 75 * kMs, [&] { arrowAt75 = pc.Char(29, Row(3)); });
  Script(pc, t0, {PointerAt(20, 40, 12, 7), KeyAt(300, kEnter)});
  EXPECT_EQ(RunMenu(pc, 13, 3), 3);
  EXPECT_EQ(arrowAt75, kLeftArrow) << "the arrows run";
  EXPECT_EQ(pc.machine.mouse().showCount, -1) << "the pointer was never shown";
}

// With the real screen saver hooked in: the arrows stop while it shows, and the key
// that ends it is a menu key.
TEST(MainMenuArrows, StopWhileTheScreenSaverShows) {
  Pc pc;
  pc.state.saverTimeoutTicks = 3;
  // Must come before Moments, whose handler has to be the outermost one; otherwise the saver would
  // see the markers as keyboard events.
  InstallSaver(pc.console, pc.state);
  Moments moments(pc);
  const uint64_t t0 = pc.host.NowNs();
  struct Seen {
    uint64_t ms;
    bool saver;
    RowCells bar;
  };
  std::vector<Seen> seen;
  for (uint64_t ms = 5; ms < 1000; ms += 10) {
    moments.At(t0 + ms * kMs, [&, ms] {
      seen.push_back({ms, pc.state.saverActive != 0, Cells(pc, Row(3), 28, 55)});
    });
  }
  RowCells afterKey;
  // The menu must react within 5 ms of the key for the first colour at offset 0 to show here.
  moments.At(t0 + 1005 * kMs, [&] { afterKey = Cells(pc, Row(4), 28, 29); });
  Script(pc, t0, {ExtendedAt(1000, kScanDown), KeyAt(1100, kEnter)});
  EXPECT_EQ(RunMenu(pc, 13, 3), 4) << "the key that ended the saver moved the bar";
  RemoveSaver(pc.machine, pc.state);

  size_t start = 0;
  while (start < seen.size() && !seen[start].saver) ++start;
  // Has to stop the test on failure, since seen[start] is read next.
  ASSERT_LT(start, seen.size()) << "the saver started";
  ASSERT_LT(seen[start].ms, 500u);
  // The position under way when the saver came is finished; then nothing moves.
  const uint64_t stopMs = (seen[start].ms / 70 + 1) * 70;
  const Seen* first = nullptr;
  // If the saver is first seen at 235 ms, stopMs is (235 / 70 + 1) * 70 = 280, and the looks from
  // 285 ms on must all match the first of them.
  for (const Seen& s : seen) {
    if (s.ms < stopMs) continue;
    EXPECT_TRUE(s.saver) << s.ms;
    if (first == nullptr) first = &s;
    EXPECT_EQ(s.bar, first->bar) << "no arrows drawn at " << s.ms << " ms";
  }
  EXPECT_EQ(afterKey, (RowCells{{28, kLeftArrow, 0x10}, {29, ' ', kBarAttr}}))
      << "the arrows run again on the new item";
}

}  // namespace
}  // namespace qv::test
