#include "files/picker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/mouse.h"
#include "screens/catalogue.h"
#include "support/pc.h"

namespace qv::test {
namespace {

constexpr uint8_t kNormal = 0x78;      // dark grey on light grey
constexpr uint8_t kHighlight = 0x0B;   // light cyan on black
constexpr uint8_t kPageDigits = 0x2A;  // light green on green

// A full table: every entry named after its index, so a name shown past the
// count (a stale entry) is caught.
std::vector<uint8_t> NumberedTable() {
  std::vector<uint8_t> table(kFileTableSize);
  for (int i = 1; i <= kMaxFileEntries; ++i) {
    std::string name = "F" + std::to_string(10000 + i).substr(1) + ".ANS";
    uint8_t* e = table.data() + (i - 1) * kFileEntrySize;
    e[0] = static_cast<uint8_t>(name.size());
    std::memcpy(e + 1, name.data(), name.size());
  }
  return table;
}

std::string NumberedName(int index) {
  return "F" + std::to_string(10000 + index).substr(1) + ".ANS";
}

int SlotColumn(int c) {
  return 3 + 15 * (c - 1);
}

struct Step {
  enum Kind { Key, Extended, Click } kind;
  int a;
  int b = 0;
};
Step K(int ch) {
  return {Step::Key, ch};
}
Step X(int scan) {
  return {Step::Extended, scan};
}
Step C(int column, int row) {
  return {Step::Click, column, row};
}
const Step kEnter = K(13), kEsc = K(27);
const Step kUp = X(72), kDown = X(80), kLeft = X(75), kRight = X(77), kHome = X(71), kEnd = X(79),
           kPgUp = X(73), kPgDn = X(81);

// What the screen and the results show after the picker returned.
struct Seen {
  int page = 0, pages = 0;
  int column = 0, row = 0;  // the one highlighted slot; 0 when none or several
  int result = 0;
  int done = 0;
  uint64_t waitedMs = 0;
};

struct PickerPc : Pc {
  std::vector<uint8_t> table = NumberedTable();

  void MouseOn() {
    state.mouseOn = 1;
    MouseReset(machine);
  }

  Seen Run(int count, int start, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (s.kind == Step::Key) Key(static_cast<uint8_t>(s.a));
      if (s.kind == Step::Extended) Extended(static_cast<uint8_t>(s.a));
      if (s.kind == Step::Click) Click(s.a, s.b);
    }
    int16_t index = static_cast<int16_t>(start);
    uint8_t done = 0;
    uint64_t before = NowMs();
    PickFile(console, state, index, table.data(), static_cast<int16_t>(count), done);
    Seen seen;
    seen.waitedMs = NowMs() - before;
    seen.result = index;
    seen.done = done;
    seen.page = std::stoi(Text(74, 24, 2));
    seen.pages = std::stoi(Text(77, 24, 2));
    int found = 0;
    for (int c = 1; c <= 5; ++c) {
      for (int r = 1; r <= 20; ++r) {
        if (Attr(SlotColumn(c), r + 1) != kHighlight) continue;
        ++found;
        seen.column = c;
        seen.row = r;
      }
    }
    if (found != 1) seen.column = seen.row = 0;
    return seen;
  }
};

struct Case {
  const char* what;
  int count, start;
  std::vector<Step> steps;
  int page, pages, column, row, result, done;
  uint64_t waitedMs;
};

void Check(const Case& c, const Seen& s) {
  EXPECT_EQ(s.page, c.page) << c.what;
  EXPECT_EQ(s.pages, c.pages) << c.what;
  EXPECT_EQ(s.column, c.column) << c.what;
  EXPECT_EQ(s.row, c.row) << c.what;
  EXPECT_EQ(s.result, c.result) << c.what;
  EXPECT_EQ(s.done, c.done) << c.what;
}

TEST(PickerKeys, MovesPagesAndResults) {
  const Case cases[] = {
      // Opening on the index given.
      {"first call", 250, 1, {kEnter}, 1, 3, 1, 1, 1, 0, 0},
      {"reopen on 150", 250, 150, {kEnter}, 2, 3, 3, 10, 150, 0, 0},
      {"reopen on 200", 250, 200, {kEnter}, 2, 3, 5, 20, 200, 0, 0},
      {"reopen on 100", 250, 100, {kEnter}, 1, 3, 5, 20, 100, 0, 0},
      // Down and Up.
      {"Down on the last entry", 250, 250, {kDown, kEnter}, 3, 3, 3, 10, 250, 0, 125},
      {"Down on the 100th slot", 250, 100, {kDown, kEnter}, 1, 3, 5, 20, 100, 0, 125},
      {"Down from row 20", 250, 20, {kDown, kEnter}, 1, 3, 2, 1, 21, 0, 125},
      {"Down three times", 250, 1, {kDown, kDown, kDown, kEnter}, 1, 3, 1, 4, 4, 0, 375},
      {"Down over empty slots", 250, 260, {kDown, kEnter}, 3, 3, 4, 1, 261, 0, 125},
      {"Up on the first slot", 250, 101, {kUp, kEnter}, 2, 3, 1, 1, 101, 0, 125},
      {"Up from row 1 of column 2", 250, 21, {kUp, kEnter}, 1, 3, 1, 20, 20, 0, 125},
      // Left and Right.
      {"Right past the page", 250, 81, {kRight, kEnter}, 1, 3, 5, 1, 81, 0, 125},
      {"Right past the last entry", 250, 235, {kRight, kEnter}, 3, 3, 2, 15, 235, 0, 125},
      {"Right onto the last entry", 250, 230, {kRight, kEnter}, 3, 3, 3, 10, 250, 0, 125},
      {"Left in column 1", 250, 5, {kLeft, kEnter}, 1, 3, 1, 5, 5, 0, 125},
      {"Left", 250, 25, {kLeft, kEnter}, 1, 3, 1, 5, 5, 0, 125},
      // Home and End.
      {"Home", 250, 157, {kHome, kEnter}, 2, 3, 1, 1, 101, 0, 0},
      {"End on a last page of 40", 240, 201, {kEnd, kEnter}, 3, 3, 2, 20, 240, 0, 0},
      {"End on a last page of 7", 207, 201, {kEnd, kEnter}, 3, 3, 1, 7, 207, 0, 0},
      {"End on a full page", 250, 150, {kEnd, kEnter}, 2, 3, 5, 20, 200, 0, 0},
      {"End from an empty slot", 250, 260, {kEnd, kEnter}, 3, 3, 3, 10, 250, 0, 0},
      // PgDn and PgUp.
      {"PgDn from row 20", 250, 20, {kPgDn, kEnter}, 1, 3, 2, 10, 30, 0, 125},
      {"PgDn near the page end", 250, 95, {kPgDn, kEnter}, 1, 3, 5, 20, 100, 0, 125},
      {"PgDn near the last entry", 245, 238, {kPgDn, kEnter}, 3, 3, 3, 5, 245, 0, 125},
      {"PgDn from an empty slot", 250, 260, {kPgDn, kEnter}, 3, 3, 3, 10, 250, 0, 125},
      {"PgUp in the first 10", 250, 105, {kPgUp, kEnter}, 2, 3, 1, 1, 101, 0, 125},
      {"PgUp", 250, 130, {kPgUp, kEnter}, 2, 3, 1, 20, 120, 0, 125},
      // Pages.
      {"+ on the last page", 250, 250, {K('+'), kEnter}, 3, 3, 3, 10, 250, 0, 0},
      {"- on the first page", 250, 50, {K('-'), kEnter}, 1, 3, 3, 10, 50, 0, 0},
      {"+", 250, 50, {K('+'), kEnter}, 2, 3, 1, 1, 101, 0, 0},
      {"-", 250, 150, {K('-'), kEnter}, 1, 3, 1, 1, 1, 0, 0},
      {"101 entries: a second page of one", 101, 1, {K('+'), kEnd, kEnter}, 2, 2, 1, 1, 101, 0, 0},
      {"100 entries: one page", 100, 1, {K('+'), kEnter}, 1, 1, 1, 1, 1, 0, 0},
      // Leaving.
      {"Esc", 250, 150, {kEsc}, 2, 3, 3, 10, 251, 1, 0},
      {"an unknown key", 250, 5, {K('x'), kEnter}, 1, 3, 1, 5, 5, 0, 0},
      // An empty table.
      {"empty: Enter", 0, 1, {kEnter}, 1, 1, 1, 1, 1, 0, 0},
      {"empty: Esc", 0, 1, {kEsc}, 1, 1, 1, 1, 1, 1, 0},
      {"empty: End", 0, 1, {kEnd, kEnter}, 1, 1, 1, 1, 1, 0, 0},
      {"empty: PgDn", 0, 1, {kPgDn, kEnter}, 1, 1, 1, 1, 1, 0, 125},
      {"empty: Down goes on over empty slots", 0, 1, {kDown, kEnter}, 1, 1, 1, 2, 2, 0, 125},
      // Keys and scan codes share one code space.
      {"H is Up", 250, 21, {K('H'), kEnter}, 1, 3, 1, 20, 20, 0, 125},
      {"P is Down", 250, 1, {K('P'), kEnter}, 1, 3, 1, 2, 2, 0, 125},
      {"K is Left", 250, 25, {K('K'), kEnter}, 1, 3, 1, 5, 5, 0, 125},
      {"M is Right", 250, 5, {K('M'), kEnter}, 1, 3, 2, 5, 25, 0, 125},
      {"G is Home", 250, 57, {K('G'), kEnter}, 1, 3, 1, 1, 1, 0, 0},
      {"O is End", 250, 57, {K('O'), kEnter}, 1, 3, 5, 20, 100, 0, 0},
      {"I is PgUp", 250, 57, {K('I'), kEnter}, 1, 3, 3, 7, 47, 0, 125},
      {"Q is PgDn", 250, 57, {K('Q'), kEnter}, 1, 3, 4, 7, 67, 0, 125},
      {"extended 27 is Esc", 250, 5, {X(27)}, 1, 3, 1, 5, 251, 1, 0},
      {"extended 43 is +", 250, 5, {X(43), kEnter}, 2, 3, 1, 1, 101, 0, 0},
      {"extended 45 is -", 250, 150, {X(45), kEnter}, 1, 3, 1, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    PickerPc pc;
    Seen s = pc.Run(c.count, c.start, c.steps);
    Check(c, s);
    EXPECT_EQ(s.waitedMs, c.waitedMs) << c.what;
    EXPECT_TRUE(pc.host.ScriptDone()) << c.what;
  }
}

TEST(PickerMouse, ClicksOnTheList) {
  const Case cases[] = {
      // The highlight stays where it was; the result names the clicked slot.
      {"column 18 is column 2", 250, 1, {C(18, 2)}, 1, 3, 1, 1, 21, 0, 0},
      {"column 17 is column 1", 250, 1, {C(17, 2)}, 1, 3, 1, 1, 1, 0, 0},
      {"column 77, row 21", 250, 1, {C(77, 21)}, 1, 3, 1, 1, 100, 0, 0},
      {"column 3, row 21", 250, 101, {C(3, 21)}, 2, 3, 1, 1, 120, 0, 0},
      {"an empty slot of the last page", 250, 201, {C(33, 12)}, 3, 3, 1, 1, 251, 0, 0},
      {"outside the list and the legend",
       250,
       150,
       {C(2, 10), C(78, 10), C(10, 1), C(10, 22), C(9, 23), C(9, 25), C(1, 24), kEsc},
       2,
       3,
       3,
       10,
       251,
       1,
       0},
      {"a key, then a click on no hot cell",
       250,
       150,
       {kDown, C(40, 24), kEsc},
       2,
       3,
       3,
       11,
       251,
       1,
       0},
  };
  for (const Case& c : cases) {
    PickerPc pc;
    pc.MouseOn();
    Check(c, pc.Run(c.count, c.start, c.steps));
    EXPECT_TRUE(pc.host.ScriptDone()) << c.what;
  }
}

TEST(PickerMouse, HotCellsOfTheLegendColumnByColumn) {
  struct Hot {
    int from, to;
    int result, done;
  };
  // From index 150 of 250 (page 2, column 3, row 10); Enter follows the click.
  const Hot hot[] = {
      {5, 5, 201, 0},    // "+": page 3, first slot
      {7, 7, 1, 0},      // "-"
      {9, 9, 149, 0},    // up arrow
      {11, 11, 151, 0},  // down arrow
      {13, 14, 170, 0},  // right triangle
      {16, 17, 130, 0},  // left triangle
      {19, 22, 101, 0},  // HOME
      {24, 26, 200, 0},  // END
      {28, 31, 140, 0},  // PgUp
      {33, 36, 160, 0},  // PgDn
      {48, 50, 251, 1},  // ESC
      {59, 63, 150, 0},  // ENTER
  };
  for (int column = 1; column <= 80; ++column) {
    Hot expected{column, column, 150, 0};  // the Enter key views the unmoved highlight
    for (const Hot& h : hot) {
      if (column >= h.from && column <= h.to) expected = h;
    }
    PickerPc pc;
    pc.MouseOn();
    // Released 1 ms after the press, so an arrow moves once; Enter comes later.
    uint64_t t0 = pc.host.NowNs();
    pc.host.Pointer(column, 24, 1);
    pc.host.Pointer(column, 24, 0, t0 + kMs);
    pc.host.Key(13, 0, t0 + 200 * kMs);
    Seen s = pc.Run(250, 150, {});
    EXPECT_EQ(s.result, expected.result) << "column " << column;
    EXPECT_EQ(s.done, expected.done) << "column " << column;
  }
}

TEST(PickerMouse, IgnoredWhenMouseSupportIsOff) {
  PickerPc pc;
  bool pointerShown = false;
  pc.host.OnPresent([&](uint64_t, const ScreenFrame& f) { pointerShown |= f.pointerVisible; });
  pc.state.mouse.left = 1;  // left over from an earlier read
  Seen s = pc.Run(250, 7, {C(18, 2), C(48, 24), kEnter});
  EXPECT_EQ(s.result, 7);
  EXPECT_EQ(s.done, 0);
  EXPECT_FALSE(pointerShown);
}

TEST(PickerMouse, PointerShownAtTheCornerWhilePickingAndHiddenAfter) {
  PickerPc pc;
  pc.MouseOn();
  bool shownAtCorner = false;
  pc.host.OnPresent([&](uint64_t, const ScreenFrame& f) {
    shownAtCorner |= f.pointerVisible && f.pointerColumn == 0 && f.pointerRow == 0;
  });
  pc.Run(250, 1, {kDown, kEnter});
  EXPECT_TRUE(shownAtCorner);
  EXPECT_LT(pc.machine.mouse().showCount, 0);
}

TEST(PickerMouse, HeldButtonRepeatsEvery125Ms) {
  struct Held {
    int column;
    uint64_t releaseMs;
    int result;
    int page;
  };
  const Held cases[] = {
      {9, 330, 147, 2},   // up arrow: moves at about 0, 125 and 250 ms
      {11, 330, 153, 2},  // down arrow
      {33, 330, 180, 2},  // PgDn
      {5, 400, 201, 3},   // "+": one page, the pointer goes to the corner
  };
  for (const Held& h : cases) {
    PickerPc pc;
    pc.MouseOn();
    uint64_t t0 = pc.host.NowNs();
    pc.host.Pointer(h.column, 24, 1);
    pc.host.Pointer(h.column, 24, 0, t0 + h.releaseMs * kMs);
    pc.host.Key(13, 0, t0 + 600 * kMs);
    Seen s = pc.Run(350, 150, {});
    EXPECT_EQ(s.result, h.result) << "column " << h.column;
    EXPECT_EQ(s.page, h.page) << "column " << h.column;
  }
}

TEST(PickerScreen, PageListingAndPanel) {
  PickerPc pc;
  pc.Run(250, 205, {kEsc});
  // The panel as drawn on its own, for the cells the picker leaves alone.
  std::vector<uint8_t> panel(kColourMemorySize, 0);
  DrawCrunchedScreen(panel.data(), PickerPanelScreen());
  for (int p = 1; p <= 100; ++p) {
    int c = (p - 1) / 20 + 1, r = p - 20 * (c - 1);
    int column = SlotColumn(c), row = r + 1;
    if (200 + p <= 250) {
      EXPECT_EQ(pc.Text(column, row, 9), NumberedName(200 + p)) << p;
      EXPECT_EQ(pc.Attr(column, row), p == 5 ? kHighlight : kNormal) << p;
      EXPECT_EQ(pc.Char(column + 9, row), panel[((row - 1) * 80 + column + 8) * 2])
          << "nothing written after a name";
    } else {
      for (int i = 0; i < 12; ++i) {
        size_t at = ((row - 1) * 80 + column - 1 + i) * 2;
        EXPECT_EQ(pc.Char(column + i, row), panel[at]) << "stale entry shown at slot " << p;
        EXPECT_EQ(pc.Attr(column + i, row), panel[at + 1]) << p;
      }
    }
  }
  EXPECT_EQ(pc.Text(74, 24, 2), " 3");
  EXPECT_EQ(pc.Text(77, 24, 2), " 3");
  for (int column : {74, 75, 77, 78}) EXPECT_EQ(pc.Attr(column, 24), kPageDigits);
  for (int column : {1, 4, 40, 69, 73, 76, 79}) {
    size_t at = (23 * 80 + column - 1) * 2;
    EXPECT_EQ(pc.Char(column, 24), panel[at]) << "legend column " << column;
  }
}

TEST(PickerScreen, TwoDigitPageNumbers) {
  PickerPc pc;
  pc.Run(5000, 1234, {kEsc});
  EXPECT_EQ(pc.Text(74, 24, 2), "13");
  EXPECT_EQ(pc.Text(77, 24, 2), "50");
}

TEST(PickerScreen, EmptySlotUnderTheHighlightIsABlankBar) {
  PickerPc pc;
  pc.Run(250, 260, {kEsc});  // after a click on an empty slot
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(pc.Char(SlotColumn(3) + i, 21), ' ');
    EXPECT_EQ(pc.Attr(SlotColumn(3) + i, 21), kHighlight);
  }
  // Moving away leaves blanks in the list's colours.
  PickerPc again;
  again.Run(250, 260, {kUp, kEsc});
  EXPECT_EQ(again.Attr(SlotColumn(3), 21) & 0xF0, 0x70);
  EXPECT_EQ(again.Attr(SlotColumn(3), 20), kHighlight);
}

TEST(PickerScreen, ControlBytesOfANameAreGlyphs) {
  PickerPc pc;
  const char name[] =
      "\x07\x08\x0a\x0d"
      "x.ans";
  uint8_t* e = pc.table.data() + kFileEntrySize;  // entry 2
  e[0] = 9;
  std::memcpy(e + 1, name, 9);
  pc.Run(250, 1, {kDown, kUp, kEnter});  // entry 2 drawn plain, highlighted, plain again
  EXPECT_EQ(pc.Text(3, 3, 9), std::string(name, 9));
  EXPECT_EQ(pc.Attr(3, 3), kNormal);
  EXPECT_EQ(pc.Text(3, 4, 9), NumberedName(3)) << "the next row is untouched";
  EXPECT_EQ(pc.Text(3, 2, 9), NumberedName(1));
  EXPECT_TRUE(pc.host.SpeakerLog().empty()) << "BEL was written, not rung";
}

}  // namespace
}  // namespace qv::test
