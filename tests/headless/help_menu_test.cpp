/*
 * Runs the help menu on a headless PC and checks what it shows, when it changes and how it is
 * left. HelpMenu returns only once help is over, so the input that ends a visit is queued before
 * RunHelp is called. Afterwards ExpectOutcome compares the screen left behind with the expected
 * list, page or blank. The timing tests also queue probes that record the screen while help is
 * still running, because the final screen cannot tell when a change came.
 */
#include "menus/help_menu.h"

#include <gtest/gtest.h>

#include "headless/menu_fixture.h"
#include "pc/mouse.h"

namespace qv::test {
namespace {

constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kLabelAttr = 0x0F;  // white on black
constexpr uint8_t kBarAttr = 0x30;    // black on cyan
constexpr uint8_t kSquare = 0xFE;

// Topic numbers start at 1, so the thirteen labels fill rows 7 to 19. A click on row 9 therefore
// means topic 3.
int Row(int topic) {
  return topic + 6;
}

// A smaller count shortens the list, but the full set of labels is still passed.
void RunHelp(Pc& pc, int16_t count = 13) {
  HelpMenu(pc.console, pc.state, count, MenuLabels());
}

// What help left on the screen: the list with a highlighted topic, a page, or blank.
struct Outcome {
  enum Kind { kList, kPage, kBlank } kind;
  int topic;
};
Outcome List(int topic) {
  return {Outcome::kList, topic};
}
Outcome Page(int topic) {
  return {Outcome::kPage, topic};
}
Outcome Blank() {
  return {Outcome::kBlank, 0};
}

bool ShowsList(const Pc& pc) {
  return pc.Text(35, 3, 10) == "HELP  MENU";
}
// Row 3 is the title row of both screens. Ruling out the list's title keeps a command name that
// might also occur there from passing as a page.
bool ShowsPage(const Pc& pc, int topic) {
  return pc.Row(3).find(kCommandNames[topic - 1]) != std::string::npos && !ShowsList(pc);
}

// The count must be the one given to RunHelp, because it decides how many label rows are compared.
void ExpectOutcome(const Pc& pc, const Outcome& expected, int16_t count = 13) {
  const auto labels = MenuLabels();
  switch (expected.kind) {
    case Outcome::kList:
      ASSERT_TRUE(ShowsList(pc)) << pc.Row(3);
      for (int topic = 1; topic <= count; ++topic) {
        if (topic == expected.topic) {
          // One cell stands for the whole highlighted row, since the running squares may have
          // changed others in it. The remaining rows are compared cell by cell, so a second
          // highlight or a stray square fails there.
          EXPECT_EQ(pc.Attr(40, Row(topic)), kBarAttr) << "the highlight";
        } else {
          EXPECT_EQ(Cells(pc, Row(topic), 26, 53), Written(labels[topic - 1], 26, kLabelAttr))
              << "topic " << topic;
        }
      }
      break;
    case Outcome::kPage:
      EXPECT_TRUE(ShowsPage(pc, expected.topic)) << pc.Row(3);
      break;
    case Outcome::kBlank:
      for (int row = 1; row <= 25; ++row) {
        // Attributes count as well as characters: a row of spaces left in the bar's colours would
        // not pass as blank.
        EXPECT_EQ(Cells(pc, row, 1, 80), Written(std::string(80, ' '), 1, 0x0F)) << row;
      }
      break;
  }
}

TEST(HelpMenuScreens, TheListShowsTheLabelsUnderTheFrame) {
  Pc pc;
  pc.host.Key(kEsc, 0, pc.host.NowNs() + 30 * kMs);
  RunHelp(pc);
  EXPECT_EQ(pc.Text(25, 4, 29), "Select a Topic and Press <CR>");
  EXPECT_EQ(pc.Text(27, 5, 26), "<ESC> Returns to Main Menu");
  ExpectOutcome(pc, List(1));
  EXPECT_EQ(pc.Text(31, Row(1), 16), "Change Directory");
}

// Keys every 300 ms with mouse support off: the squares run on the list between them.
TEST(HelpMenuKeys, MoveShowAndLeaveAsTheTableSays) {
  using K = std::pair<uint8_t, uint8_t>;
  const K enter{kEnter, 0}, esc{kEsc, 0}, up{0, kScanUp}, down{0, kScanDown};
  // From topic 1, twelve Downs reach topic 13 and the thirteenth wraps back to topic 1.
  std::vector<K> thirteenDowns(13, down);
  thirteenDowns.push_back(esc);
  struct Case {
    const char* what;
    std::vector<K> keys;
    // Esc on a page leaves help with that page still showing, so a list of keys ending in Enter,
    // Esc expects a Page, not a List.
    Outcome outcome;
  } cases[] = {
      {"opens on topic 1, Esc leaves", {esc}, List(1)},
      {"Enter shows the page", {enter, esc}, Page(1)},
      {"the third page", {down, down, enter, esc}, Page(3)},
      {"a key on the page returns to the same topic", {down, down, enter, {'x', 0}, esc}, List(3)},
      {"Enter on the page returns too", {down, enter, enter, enter, esc}, Page(2)},
      {"Up from the first wraps", {up, enter, esc}, Page(13)},
      {"Down from the last wraps", thirteenDowns, List(1)},
      {"arrows step", {up, down, down, esc}, List(2)},
      {"plain H and P are no arrows", {{'H', 0}, {'P', 0}, enter, esc}, Page(1)},
      {"other keys do nothing", {{'x', 0}, {0, kScanLeft}, {0, kScanF1}, esc}, List(1)},
      {"an extended 13 shows the page", {{0, 13}, esc}, Page(1)},
      {"an extended 27 leaves", {down, {0, 27}}, List(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pc pc;
    Script(pc, pc.host.NowNs(), KeysEvery(300, c.keys));
    RunHelp(pc);
    // Needed beside the outcome check: had 'x' closed the list in the "other keys" case, List(1)
    // would still match, but keys would be left over.
    EXPECT_TRUE(pc.host.ScriptDone()) << "help left on the last key";
    ExpectOutcome(pc, c.outcome);
  }
}

TEST(HelpMenuKeys, EveryVisitStartsOnTopicOne) {
  Pc pc;
  Script(pc, pc.host.NowNs(), KeysEvery(300, {{0, kScanDown}, {0, kScanDown}, {kEsc, 0}}));
  RunHelp(pc);
  ExpectOutcome(pc, List(3));
  // Times count from the start of this second visit. The same Pc is used again, so a highlight
  // remembered from topic 3 would show up here.
  Script(pc, pc.host.NowNs(), {KeyAt(300, kEsc)});
  RunHelp(pc);
  ExpectOutcome(pc, List(1));
}

// The squares seen in every 10 ms step, then the 100 ms waits around a page.
TEST(HelpMenuTiming, SquaresRunEverySeventyMsAndPagesWaitAHundred) {
  // Squares move every 70 ms, so Enter at 841 ms falls just inside the position lasting from 840
  // to 910 ms. The probes sit 5 ms either side of the expected changes at 1010 and 1210 ms, and 5
  // ms before the exit at 1450 ms.
  Pc pc;
  Moments moments(pc);
  const uint64_t t0 = pc.host.NowNs();
  std::vector<RowCells> seen;
  WatchBar(moments, pc, t0, Row(1), 26, 53, seen);
  std::map<uint64_t, std::string> shows;  // ms -> "list" or the page's title row
  for (uint64_t ms : {1005, 1015, 1205, 1215, 1445}) {
    // The time is captured by value because the probe runs during RunHelp, long after the loop
    // variable is gone.
    moments.At(t0 + ms * kMs, [&, ms] { shows[ms] = ShowsList(pc) ? "list" : pc.Row(3); });
  }
  // Enter is seen at 910 ms, when its position ends; the page comes 100 ms later. The
  // page starts polling at 1110 ms, finds 'x' and goes back to the list 100 ms after.
  Script(pc, t0, {KeyAt(841, kEnter), KeyAt(1050, 'x'), KeyAt(1300, kEsc)});
  RunHelp(pc);
  // The list's new cycle from 1210 ms notices Esc at 1350 ms and leaves 100 ms later.
  EXPECT_EQ(pc.host.NowNs() - t0, 1450 * kMs);

  ExpectBarPath(seen, Written(MenuLabels()[0], 26, kBarAttr), kSquare, kSquare, kCyan,
                {0, 8, 7, 15, 7, 8, 3});
  EXPECT_EQ(shows[1005], "list");
  EXPECT_NE(shows[1015].find("Change Directory"), std::string::npos) << shows[1015];
  // The 'x' typed at 1050 ms must not cut short the page's first 100 ms.
  EXPECT_EQ(shows[1205], shows[1015]);
  EXPECT_EQ(shows[1215], "list");
  EXPECT_EQ(shows[1445], "list");
}

TEST(HelpMenuTiming, SquaresStopWhileTheSaverShows) {
  Pc pc;
  Moments moments(pc);
  const uint64_t t0 = pc.host.NowNs();
  // At 100 ms the squares are at offset 1, which lasts from 70 to 140 ms. The first sample, at 145
  // ms, comes just after that step ends.
  moments.At(t0 + 100 * kMs, [&] { pc.state.saverActive = 1; });
  std::vector<RowCells> stopped;
  for (uint64_t ms = 145; ms < 600; ms += 50) {
    moments.At(t0 + ms * kMs, [&] { stopped.push_back(Cells(pc, Row(1), 26, 53)); });
  }
  moments.At(t0 + 600 * kMs, [&] { pc.state.saverActive = 0; });
  RowCells restarted;
  moments.At(t0 + 705 * kMs, [&] { restarted = Cells(pc, Row(2), 26, 27); });
  Script(pc, t0, {ExtendedAt(600, kScanDown), KeyAt(900, kEsc)});
  RunHelp(pc);
  // Samples run from 145 to 595 ms in steps of 50, which makes ten. Asserting this first also
  // protects the indexing of stopped[0] below.
  ASSERT_EQ(stopped.size(), 10u);
  EXPECT_EQ(stopped[0][1], CellAt(27, kSquare, 0x33)) << "offset 1 was finished";
  for (const RowCells& r : stopped) EXPECT_EQ(r, stopped[0]) << "nothing moves";
  // Down is seen at once, acted on 100 ms later; then the squares run on topic 2.
  EXPECT_EQ(restarted, (RowCells{{26, kSquare, 0x30}, {27, ' ', kBarAttr}}));
  ExpectOutcome(pc, List(2));
}

// The base Pc is built first, so its machine and state are ready here. Both the mouse reset and
// the setting are made before help starts.
struct MousePc : Pc {
  MousePc() {
    MouseReset(machine);
    state.mouseOn = 1;
  }
};

// Mouse support on: no squares, clicks on labels and on the Esc hint.
TEST(HelpMenuMouse, ClicksAsTheTableSays) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Outcome outcome;
    int16_t count = 13;
  };
  // Press at 10 ms and release at 20 ms, both counted from the start of the script.
  auto click = [](int column, int row, uint8_t buttons = 1) {
    return std::vector<Step>{PointerAt(10, column, row, buttons), PointerAt(20, column, row, 0)};
  };
  // Joins the steps without shifting their times, so the second list must hold times later than
  // the first.
  auto with = [](std::vector<Step> a, std::vector<Step> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Ends the visit from whichever screen is up. After a click on the Esc hint, help has already
  // left and this key goes unused, which is why the loop below does not check ScriptDone.
  const std::vector<Step> escOnPage = {KeyAt(1000, kEsc)};
  // 'x' turns the page back into the list, so the highlight can be seen before Esc leaves.
  const std::vector<Step> keyThenEsc = {KeyAt(1000, 'x'), KeyAt(1300, kEsc)};
  Case cases[] = {
      {"a click on row 9 shows page 3", with(click(30, 9), escOnPage), Page(3)},
      {"and leaves the highlight on topic 1", with(click(30, 9), keyThenEsc), List(1)},
      {"any button", with(click(40, 12, 4), escOnPage), Page(6)},
      {"first label cell", with(click(26, 7, 2), escOnPage), Page(1)},
      {"last label cell", with(click(53, 19), escOnPage), Page(13)},
      {"left of the labels", with(click(25, 9), escOnPage), List(1)},
      {"right of the labels", with(click(54, 9), escOnPage), List(1)},
      {"below the labels", with(click(30, 20), escOnPage), List(1)},
      {"below a shorter list", with(click(30, 12), escOnPage), List(1), 5},
      {"the Esc hint, first cell", with(click(27, 5), escOnPage), Blank()},
      {"the Esc hint, last cell", with(click(31, 5, 2), escOnPage), Blank()},
      {"left of the hint", with(click(26, 5), escOnPage), List(1)},
      {"right of the hint", with(click(32, 5), escOnPage), List(1)},
      {"above the hint", with(click(29, 4), escOnPage), List(1)},
      {"the title", with(click(40, 3), escOnPage), List(1)},
      {"Enter with the pointer resting on the hint",
       {PointerAt(10, 29, 5, 0), KeyAt(100, kEnter), KeyAt(1000, kEsc)},
       Page(1)},
      {"a key wins over a click on the hint",
       {PointerAt(10, 29, 5, 1), KeyAt(11, kEnter), PointerAt(20, 29, 5, 0), KeyAt(1000, kEsc)},
       Page(1)},
      {"a key that comes during the wait wins over a label",
       {PointerAt(10, 30, 9, 1), PointerAt(20, 30, 9, 0), KeyAt(50, kEsc)},
       List(1)},
      // The press is seen by the next tick (10-55 ms), so the page polls from 210-255 ms.
      {"a button still held when the page is up leaves it",
       {PointerAt(10, 30, 9, 1), PointerAt(300, 30, 9, 0), KeyAt(1000, kEsc)},
       List(1)},
      {"a button let go before then does not",
       {PointerAt(10, 30, 9, 1), PointerAt(150, 30, 9, 0), KeyAt(1000, kEsc)},
       Page(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MousePc pc;
    Script(pc, pc.host.NowNs(), c.steps);
    RunHelp(pc, c.count);
    ExpectOutcome(pc, c.outcome, c.count);
    if (c.outcome.kind == Outcome::kList) {
      // Column 26 of topic 1 is blank in the label and is where a square would stand at offset 0.
      EXPECT_EQ(pc.Char(26, Row(1)), ' ') << "no squares with the mouse";
    }
  }
}

TEST(HelpMenuMouse, TheEscHintLeavesAfterABlankScreenDroppingAKey) {
  MousePc pc;
  Moments moments(pc);
  const uint64_t t0 = pc.host.NowNs();
  struct Seen {
    uint64_t ms;
    bool list, blank;
    int pointer;
  };
  std::vector<Seen> seen;
  // Probes every 5 ms date a change to within 5 ms, which sets the tolerances below.
  for (uint64_t ms = 5; ms < 400; ms += 5) {
    moments.At(t0 + ms * kMs, [&, ms] {
      seen.push_back(
          {ms, ShowsList(pc), pc.Row(3) == std::string(80, ' '), pc.machine.mouse().showCount});
    });
  }
  Script(pc, t0, {PointerAt(10, 29, 5, 1), PointerAt(20, 29, 5, 0), KeyAt(200, 'x')});
  RunHelp(pc);
  const uint64_t leftMs = (pc.host.NowNs() - t0) / kMs;
  // The list waits 100 ms after the click, then the blank screen stands 200 ms.
  size_t b = 0;
  while (b < seen.size() && seen[b].list) ++b;
  ASSERT_LT(b, seen.size());
  // The first sample that is no longer the list must already be blank, so no page may flash up in
  // between.
  ASSERT_TRUE(seen[b].blank);
  EXPECT_GE(seen[b].ms, 110u);
  EXPECT_LE(seen[b].ms, 125u) << "the click is seen by the next tick after the press";
  // The blank may begin up to 5 ms before the probe that first sees it, so a 200 ms stand measures
  // as 195 to 200 ms.
  EXPECT_GE(leftMs - seen[b].ms, 195u);
  EXPECT_LE(leftMs - seen[b].ms, 200u);
  for (size_t i = b; i < seen.size() && seen[i].ms < leftMs; ++i) {
    EXPECT_TRUE(seen[i].blank) << seen[i].ms;
    EXPECT_EQ(seen[i].pointer, 0) << "the pointer shows on the blank screen";
  }
  EXPECT_EQ(pc.machine.mouse().showCount, -1) << "and is hidden at the end";
  // 'x' comes at 200 ms, while the blank screen stands. Left in the queue, it would reach whatever
  // reads the keyboard next.
  EXPECT_FALSE(pc.machine.KeyQueued()) << "the key typed meanwhile was dropped";
  ExpectOutcome(pc, Blank());
}

}  // namespace
}  // namespace qv::test
