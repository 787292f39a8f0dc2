/*
 * Tests an idle screen saver on a headless PC whose clock is virtual, so each assertion can name
 * an exact tick. A test builds a SaverPc with a tick limit, queues keys or pointer events at tick
 * times, runs to a tick and compares the visible page, cursor, attribute and saver state with what
 * it expects. The expected logo pages are built here from the saver's own picture. The last three
 * tests use BusyPc instead, where the program goes on polling, reading or drawing and so moves the
 * clock itself.
 */
#include "services/saver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screens/catalogue.h"
#include "support/pc.h"

namespace qv::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Sent with character 0, this wakes the saver but leaves nothing for the program to read.
constexpr uint8_t kShiftScan = 0x2A;

// A PC with the saver hooked in from its first tick, so idleTicks counts ticks.
struct SaverPc : Pc {
  // The limit is stored before the saver is hooked in, so the first tick already counts against
  // it.
  explicit SaverPc(int16_t limit) {
    state.saverTimeoutTicks = limit;
    InstallSaver(console, state);
  }
  ~SaverPc() { RemoveSaver(machine, state); }

  // The tick number is absolute, counted from the machine's start: RunToTick(12) after
  // RunToTick(5) runs seven more ticks.
  void RunToTick(uint64_t n) { machine.SleepUntil(machine.TickDueNs(n)); }
  uint64_t At(uint64_t tick) const { return machine.TickDueNs(tick); }
  // The visible page as the user sees it.
  Bytes Page() {
    const TextScreen& s = machine.screen();
    uint8_t* v = console.VideoBuffer();
    // Each cell takes two bytes, character then attribute, so 80 x 25 gives 4000.
    return Bytes(v, v + static_cast<size_t>(s.columns) * s.rows * 2);
  }
  // Every byte of the visible page set, so a lost or moved byte shows.
  void FillPage() {
    Bytes p = Page();
    // The pattern repeats only after 256 bytes because 37 is odd, so a shift by less than that
    // cannot go unnoticed.
    for (size_t i = 0; i < p.size(); ++i)
      console.VideoBuffer()[i] = static_cast<uint8_t>(i * 37 + 11);
  }
};

// The blanked 80 x 25 screen with the logo's picture at (column, row), 1-based.
Bytes LogoScreen(int column, int row, Bytes base = Bytes()) {
  // Without a base the page is spaces with attribute 0. A caller passes its own base when only
  // part of the screen is blanked.
  if (base.empty()) {
    base.assign(4000, 0);
    for (size_t i = 0; i < base.size(); i += 2) base[i] = ' ';
  }
  for (int i = 0; i < kSaverLogoRows; ++i) {
    // Whole 160-byte rows are copied, so from any column but the first the tail runs on into the
    // next screen row. At (8, 9) the copy starts at byte 8 * 160 + 14 = 1294, and its last 7 cells
    // land in columns 1 to 7 of row 10.
    std::memcpy(base.data() + (row - 1 + i) * 160 + (column - 1) * 2, SaverLogo() + i * 160, 160);
  }
  return base;
}

bool ShowsLogoAt(const uint8_t* page, int column, int row) {
  for (int i = 0; i < kSaverLogoRows; ++i) {
    // Only the first 44 cells of a logo row are compared, so the remaining cells may hold
    // anything.
    if (std::memcmp(page + (row - 1 + i) * 160 + (column - 1) * 2, SaverLogo() + i * 160, 88) != 0)
      return false;
  }
  return true;
}

// The count passes the limit at limit + 1 and the saver starts one tick later, hence start = limit
// + 2. The logo waits for the next multiple of 100: limit 1092 starts at 1094 and draws at 1100,
// while limit 98 does both at 100.
TEST(Saver, StartsAfterTheLimitAndBlanksAtTheNextHundred) {
  struct Case {
    int16_t limit;
    uint64_t start;  // the tick that starts the saver
    uint64_t blank;  // the tick that first draws the logo
  };
  const Case cases[] = {
      {10, 12, 100},          // a short limit
      {98, 100, 100},         // starts and blanks on the same tick
      {1092, 1094, 1100},     // 1 minute
      {5460, 5462, 5500},     // the default, 5 minutes
      {32760, 32762, 32800},  // 30 minutes: redraws go on past 32767 ticks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    SaverPc pc(c.limit);
    pc.console.MoveCursor(30, 12);
    pc.console.WriteText("Main menu");
    Bytes before = pc.Page();

    pc.RunToTick(c.start - 1);
    EXPECT_EQ(pc.state.saverActive, 0);
    pc.RunToTick(c.start);
    EXPECT_EQ(pc.state.saverActive, 1);
    // The page is saved at the start, ahead of the first redraw, while it still holds the
    // program's screen.
    EXPECT_EQ(pc.state.saverScreenSaved, 1);
    if (c.blank > c.start) {
      pc.RunToTick(c.blank - 1);
      EXPECT_EQ(pc.Page(), before) << "the screen shows until the first redraw";
    }
    // Every run after start shows the same places.
    pc.RunToTick(c.blank);
    EXPECT_EQ(pc.Page(), LogoScreen(2, 1));
    pc.RunToTick(c.blank + 99);
    EXPECT_EQ(pc.Page(), LogoScreen(2, 1));
    pc.RunToTick(c.blank + 100);
    EXPECT_EQ(pc.Page(), LogoScreen(8, 9));
    pc.RunToTick(c.blank + 200);
    EXPECT_EQ(pc.Page(), LogoScreen(24, 3));
    EXPECT_EQ(pc.machine.screen().currentAttribute, 0);
  }
}

TEST(Saver, EveryShowingTickSetsBlackOnBlack) {
  SaverPc pc(10);
  pc.console.SetForeground(kWhite);
  pc.console.SetBackground(kBlue);
  pc.RunToTick(12);
  EXPECT_EQ(pc.machine.screen().currentAttribute, 0);
  pc.RunToTick(30);
  // Tick 31 is not a redraw tick, so the black attribute has to come from the tick itself and not
  // from drawing the logo.
  pc.console.SetForeground(kWhite);  // the program goes on setting colours
  EXPECT_EQ(pc.machine.screen().currentAttribute, kWhite);
  pc.RunToTick(31);
  EXPECT_EQ(pc.machine.screen().currentAttribute, 0);
}

TEST(Saver, RandomBelowGivesTheFixedSequence) {
  uint32_t seed = 0;
  // Adding 1 to each pair gives the places the other tests expect: 0, 1 is row 1, column 2; 8, 7
  // is row 9, column 8; 2, 23 is row 3, column 24. One seed runs through all six calls, so their
  // order matters.
  const uint32_t expected[] = {0, 1, 8, 7, 2, 23};  // row, column, row, column, ...
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(RandomBelow(seed, i % 2 ? 35 : 10), expected[i]) << i;
  }
}

TEST(Saver, AKeyBeforeTheStartOnlyResetsTheCount) {
  SaverPc pc(10);
  pc.console.WriteText("Menu");
  Bytes before = pc.Page();
  // The key falls between ticks 11 and 12: the count drops to 0 and tick 12 makes it 1. It reaches
  // 11 at tick 22, so the saver starts at 23.
  pc.host.Key('a', 0x1E, pc.At(11));
  pc.RunToTick(12);
  EXPECT_EQ(pc.state.saverActive, 0);
  EXPECT_EQ(pc.state.idleTicks, 1);
  EXPECT_EQ(pc.Page(), before);
  pc.RunToTick(22);
  EXPECT_EQ(pc.state.saverActive, 0);
  pc.RunToTick(23);
  EXPECT_EQ(pc.state.saverActive, 1);
  EXPECT_EQ(pc.console.ReadKeyCode(), 'a');
}

TEST(Saver, AKeyBringsTheScreenBackAndReachesTheProgram) {
  struct Case {
    const char* name;
    uint8_t ch;
    uint8_t scan;
    std::vector<uint8_t> read;  // what the waiting screen reads afterwards
  };
  const Case cases[] = {
      {"shift", 0, kShiftScan, {}},
      {"letter", 'q', 0x10, {'q'}},
      {"extended", 0, kScanUp, {0, kScanUp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaverPc pc(10);
    pc.console.MoveCursor(30, 12);
    pc.console.WriteText("Main menu");
    // The cursor is parked away from the end of the text, so restoring the page alone would not
    // pass the cursor checks.
    pc.console.MoveCursor(33, 7);
    Bytes before = pc.Page();
    pc.RunToTick(250);
    ASSERT_EQ(pc.Page(), LogoScreen(8, 9));

    pc.host.Key(c.ch, c.scan, pc.At(250));
    pc.RunToTick(251);
    EXPECT_EQ(pc.state.saverActive, 0);
    EXPECT_EQ(pc.state.saverScreenSaved, 0);
    EXPECT_EQ(pc.Page(), before);
    EXPECT_EQ(pc.CursorColumn(), 33);
    EXPECT_EQ(pc.CursorRow(), 7);
    // An extended key reads as two codes, 0 and then its scan code.
    for (uint8_t code : c.read) EXPECT_EQ(pc.console.ReadKeyCode(), code);
    // The waking key must arrive exactly once, with no second copy left in the queue.
    EXPECT_FALSE(pc.machine.KeyQueued());
    EXPECT_FALSE(pc.console.KeyWaiting());
    // Counting starts again from the key.
    pc.RunToTick(261);
    EXPECT_EQ(pc.state.saverActive, 0);
    pc.RunToTick(262);
    EXPECT_EQ(pc.state.saverActive, 1);
  }
}

TEST(Saver, OnlyTheLeftAndRightButtonsCountAsActivity) {
  struct Case {
    const char* name;
    uint8_t buttons;
    bool active;
  };
  const Case cases[] = {
      {"left", 1, true},
      {"right", 2, true},
      {"both", 3, true},
      {"middle", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaverPc pc(10);
    ASSERT_EQ(pc.state.mouseOn, 0);  // held buttons count with mouse support off too
    pc.host.Pointer(40, 12, c.buttons, pc.At(0));
    pc.RunToTick(150);
    if (c.active) {
      EXPECT_EQ(pc.state.idleTicks, 1);  // reset on every tick, then counted
      EXPECT_EQ(pc.state.saverActive, 0);
    } else {
      // The count keeps running while the saver shows; starting does not reset it.
      EXPECT_EQ(pc.state.idleTicks, 150);
      EXPECT_EQ(pc.state.saverActive, 1);
    }
  }
}

TEST(Saver, AButtonHeldWhileShowingStopsTheRedrawsButRestoresNothing) {
  SaverPc pc(10);
  pc.console.WriteText("Picker");
  Bytes before = pc.Page();
  pc.host.Pointer(40, 12, 1, pc.At(150));
  pc.host.Pointer(40, 12, 0, pc.At(260));
  pc.RunToTick(259);
  EXPECT_EQ(pc.Page(), LogoScreen(2, 1)) << "no redraw at 200 while the button is held";
  EXPECT_EQ(pc.state.saverActive, 1);
  // Released after tick 260, which still found it held: the count passes the
  // limit again at 270 and reaches 100 at 359, where the redraws go on
  // without saving the blanked screen.
  pc.RunToTick(358);
  EXPECT_EQ(pc.Page(), LogoScreen(2, 1));
  pc.RunToTick(359);
  EXPECT_EQ(pc.Page(), LogoScreen(8, 9));
  // Had the renewed count saved the page again, this key would bring back the logo instead of the
  // program's text.
  pc.host.Key('x', 0x2D, pc.At(359));
  pc.RunToTick(360);
  EXPECT_EQ(pc.Page(), before);
}

TEST(Saver, ASmallWindowIsBlankedAloneButTheLogoGoesToTheWholeScreen) {
  SaverPc pc(10);
  for (int row = 1; row <= 25; ++row) {
    pc.console.MoveCursor(1, row);
    // Rows run from 'B' to 'Z', so a row restored in the wrong place shows.
    pc.console.WriteText(std::string(row == 25 ? 79 : 80, static_cast<char>('A' + row)));
  }
  Bytes full = pc.Page();
  pc.console.SetWindow(1, 20, 80, 20);  // a one-row prompt
  // The cursor position is relative to the window: row 1 here is screen row 20, which the last
  // check reads back.
  pc.console.MoveCursor(5, 1);
  pc.RunToTick(100);

  Bytes expected = full;
  for (int col = 0; col < 80; ++col) {
    expected[(19 * 80 + col) * 2] = ' ';
    expected[(19 * 80 + col) * 2 + 1] = 0;
  }
  EXPECT_EQ(pc.Page(), LogoScreen(2, 1, expected));

  pc.host.Key('y', 0x15, pc.At(100));
  pc.RunToTick(101);
  EXPECT_EQ(pc.Page(), full);
  EXPECT_EQ(pc.CursorColumn(), 5);
  EXPECT_EQ(pc.CursorRow(), 20);
}

TEST(Saver, EveryModeComesBackToTheByteWithItsCursorAndAttribute) {
  const uint16_t modes[] = {1, 3, 256, 259};
  for (uint16_t mode : modes) {
    SCOPED_TRACE(mode);
    SaverPc pc(10);
    pc.console.SetTextMode(mode);
    const int columns = pc.machine.screen().columns;
    const int rows = pc.machine.screen().rows;
    pc.FillPage();
    pc.console.SetForeground(kYellow | kBlink);
    pc.console.SetBackground(kBlue);
    pc.console.MoveCursor(columns - 3, rows - 2);
    Bytes before = pc.Page();

    pc.RunToTick(12);
    ASSERT_EQ(pc.state.saverActive, 1);
    EXPECT_EQ(pc.Page(), before) << "saving leaves the visible page alone";
    pc.RunToTick(250);
    pc.host.Key('z', 0x2C, pc.At(250));
    pc.RunToTick(251);

    EXPECT_EQ(pc.Page(), before);
    EXPECT_EQ(pc.CursorColumn(), columns - 3);
    EXPECT_EQ(pc.CursorRow(), rows - 2);
    EXPECT_EQ(pc.machine.screen().currentAttribute, kYellow | kBlink | (kBlue << 4));
    // On a larger page byte 4000 is still visible content, which the page comparison has already
    // covered.
    if (columns * rows * 2 <= 4000) {
      // Just past the 80 x 25 page the cursor travels with the screen.
      EXPECT_EQ(pc.console.VideoBuffer()[4000], columns - 3);
      EXPECT_EQ(pc.console.VideoBuffer()[4001], rows - 2);
    }
  }
}

TEST(Saver, RemoveSaverPutsTheHandlersBack) {
  SaverPc pc(10);
  pc.RunToTick(5);
  EXPECT_EQ(pc.machine.BiosTickCounter(), 5u) << "ticks are passed on";
  // The destructor calls RemoveSaver again, so a second call has to be harmless.
  RemoveSaver(pc.machine, pc.state);
  pc.RunToTick(50);
  EXPECT_EQ(pc.state.idleTicks, 5);
  EXPECT_EQ(pc.state.saverActive, 0);
  EXPECT_EQ(pc.machine.BiosTickCounter(), 50u);
  pc.host.Key('k', 0x25, pc.At(50));
  pc.RunToTick(51);
  // A keyboard handler still in place would have reset the count to 0.
  EXPECT_EQ(pc.state.idleTicks, 5);
  EXPECT_EQ(pc.console.ReadKeyCode(), 'k');
}

// The program keeps running under the saver, writing in yellow on blue from
// (column, row); logoSeen says whether a frame with the logo was presented.
constexpr uint8_t kYellowOnBlue = kYellow | (kBlue << 4);

struct BusyPc : SaverPc {
  bool logoSeen = false;
  BusyPc(int column, int row) : SaverPc(10) {
    // The callback keeps a pointer to this object, so a BusyPc must not be copied or moved.
    host.OnPresent([this](uint64_t, const ScreenFrame& f) {
      if (f.columns == 80 && ShowsLogoAt(f.cells, 2, 1)) logoSeen = true;
    });
    console.MoveCursor(column, row);
    console.SetForeground(kYellow);
    console.SetBackground(kBlue);
  }
};

TEST(Saver, WorksWhileAMenuPollsForKeys) {
  BusyPc pc(30, 12);
  pc.console.WriteText("Main menu");
  Bytes before = pc.Page();
  pc.host.Key('x', 0x2D, pc.At(250));
  // Nothing else here moves the virtual clock, so the polling itself has to, or the key at tick
  // 250 would never come.
  while (!pc.console.KeyWaiting()) {
  }
  EXPECT_GE(pc.machine.TickCount(), 250u);
  EXPECT_TRUE(pc.logoSeen);
  // The page must be back by the time KeyWaiting reports the key, before the program reads it.
  EXPECT_EQ(pc.Page(), before);
  EXPECT_EQ(pc.console.ReadKeyCode(), 'x');
}

TEST(Saver, WorksWhileALineIsTyped) {
  BusyPc pc(5, 10);
  pc.host.Type("ab", pc.At(0));
  // This key wakes the saver and is also the third letter. The screen, cursor and colours have to
  // be restored before its echo, or the 'c' would be lost or black on black.
  pc.host.Key('c', 0, pc.At(250));
  pc.host.Key(13, 0x1C, pc.At(260));
  EXPECT_EQ(pc.console.ReadLine(), "abc");
  EXPECT_TRUE(pc.logoSeen);
  EXPECT_EQ(pc.Text(5, 10, 4), "abc ");
  for (int col = 5; col <= 7; ++col) EXPECT_EQ(pc.Attr(col, 10), kYellowOnBlue) << col;
  EXPECT_EQ(pc.CursorColumn(), 1);
  EXPECT_EQ(pc.CursorRow(), 11);
}

TEST(Saver, WorksWhileTextIsDrawnSlowly) {
  BusyPc pc(1, 5);
  pc.console.WriteText("Before");
  pc.host.Key('k', 0x25, pc.At(300));
  // Dots drawn while the saver shows go onto the blanked screen and are lost.
  int kept = 0;
  int lost = 0;
  // At 1092 ticks a minute a 500 ms wait is about 9 ticks, so dots are kept only until the saver
  // starts at tick 12 and the later ones are lost.
  while (!pc.console.KeyWaiting()) {
    (pc.state.saverActive ? lost : kept) += 1;
    pc.console.WriteText(".");
    pc.console.WaitMs(500);
  }
  EXPECT_EQ(pc.console.ReadKeyCode(), 'k');
  pc.console.WriteText("After");
  EXPECT_TRUE(pc.logoSeen);
  EXPECT_GT(kept, 0);
  EXPECT_GT(lost, 0);
  // The cursor returns to where it stood when the page was saved, so "After" follows the kept dots
  // with no gap for the lost ones.
  std::string expected = "Before" + std::string(kept, '.') + "After";
  EXPECT_EQ(pc.Text(1, 5, expected.size() + 1), expected + " ");
  for (int col = 1; col <= static_cast<int>(expected.size()); ++col) {
    EXPECT_EQ(pc.Attr(col, 5), kYellowOnBlue) << col;
  }
  EXPECT_EQ(pc.CursorColumn(), static_cast<int>(expected.size()) + 1);
  EXPECT_EQ(pc.CursorRow(), 5);
}

}  // namespace
}  // namespace qv::test
