/*
 * Drives the console of a simulated PC and checks the cells, attributes, cursor, speaker and clock
 * that result. Most tests walk a table of cases with a new Pc for each, so no window, colour or
 * cursor carries over. The console's own cursor is counted from the window's corner, while the Pc
 * helpers for cursor and text count from the screen's corner, so the two differ once a window is
 * set. Time is the host's virtual clock, which lets waits be compared to the nanosecond.
 */
#include "pc/console.h"

#include <gtest/gtest.h>

#include "pc/mouse.h"
#include "support/pc.h"

namespace qv::test {
namespace {

// A move with either coordinate out of range is dropped whole, not clamped: 81,1 leaves both
// column 5 and row 6. The corners 80,25 and 1,1 are still valid.
TEST(ConsoleCursor, MovesOutsideTheWindowAreIgnored) {
  struct Case {
    int column, row;
    int wantColumn, wantRow;
  };
  const Case cases[] = {
      {0, 1, 5, 6},     {81, 1, 5, 6},    {1, 26, 5, 6}, {1, 0, 5, 6},
      {255, 255, 5, 6}, {80, 25, 80, 25}, {1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    Pc pc;
    // Starting away from 1,1 tells an ignored move from one that sends the cursor home.
    pc.console.MoveCursor(5, 6);
    pc.console.MoveCursor(c.column, c.row);
    EXPECT_EQ(pc.console.CursorColumn(), c.wantColumn) << c.column << "," << c.row;
    EXPECT_EQ(pc.console.CursorRow(), c.wantRow) << c.column << "," << c.row;
  }
}

// The wrap happens with the 80th character itself, not with the one after it. A backspace in
// column 1 stays there instead of climbing to the row above, and control codes without a teletype
// meaning advance the cursor like letters.
TEST(ConsoleTeletype, ControlCodesAndWrapping) {
  struct Case {
    const char* name;
    std::string text;
    int startColumn, startRow;
    int wantColumn, wantRow;
  };
  const Case cases[] = {
      {"80 characters wrap to the next row", std::string(80, 'x'), 1, 1, 1, 2},
      {"LF keeps the column", "\n", 7, 3, 7, 4},
      {"CR keeps the row", "\r", 7, 3, 1, 3},
      {"BS at the left edge", "\b", 1, 3, 1, 3},
      {"BS steps back", "ab\b", 1, 3, 2, 3},
      {"BEL leaves the cursor", "\a", 9, 9, 9, 9},
      {"other controls are glyphs", std::string("\x01\x1b\x7f", 3), 1, 1, 4, 1},
  };
  for (const Case& c : cases) {
    Pc pc;
    pc.console.MoveCursor(c.startColumn, c.startRow);
    pc.console.WriteText(c.text);
    EXPECT_EQ(pc.CursorColumn(), c.wantColumn) << c.name;
    EXPECT_EQ(pc.CursorRow(), c.wantRow) << c.name;
  }
}

// The 80 characters have already put the cursor on row 2, so NewLine goes on to row 3 and leaves
// row 2 blank.
TEST(ConsoleTeletype, EightyCharactersThenNewLineLeaveOneEmptyRow) {
  Pc pc;
  pc.console.WriteText(std::string(80, 'x'));
  pc.console.NewLine();
  EXPECT_EQ(pc.CursorRow(), 3);
  EXPECT_EQ(pc.Row(2), std::string(80, ' '));
}

TEST(ConsoleTeletype, ControlGlyphsAreStored) {
  Pc pc;
  // The length is given because the first byte is NUL; without it the string would end up empty.
  pc.console.WriteText(std::string("\x00\x01\x1b\x7f\xff", 5));
  EXPECT_EQ(pc.Text(1, 1, 5), std::string("\x00\x01\x1b\x7f\xff", 5));
}

// Filling the last cell scrolls at once, so Z ends up on row 24. The new bottom row takes the
// current attribute, 0x17: blue (1) in the high half, light grey (7) in the low half.
TEST(ConsoleTeletype, BottomRightCellScrollsAtOnce) {
  Pc pc;
  pc.console.WriteText("top");
  pc.console.SetBackground(kBlue);
  pc.console.MoveCursor(80, 25);
  pc.console.WriteText("Z");
  EXPECT_EQ(pc.CursorColumn(), 1);
  EXPECT_EQ(pc.CursorRow(), 25);
  EXPECT_EQ(pc.Char(80, 24), 'Z');
  EXPECT_EQ(pc.Row(25), std::string(80, ' '));
  EXPECT_EQ(pc.Attr(1, 25), 0x17);
  EXPECT_NE(pc.Text(1, 1, 3), "top");  // row 1 scrolled away
}

// A line feed on a window's bottom row moves every row of the window up by
// one, whatever the mode: tall windows are moved a few rows at a time.
TEST(ConsoleTeletype, ScrollMovesEveryRowOfTheWindowUp) {
  struct Case {
    uint16_t mode;
    int left, top, right, bottom;  // the window, or all 0 for the whole screen
  };
  const Case cases[] = {
      {3, 0, 0, 0, 0},      {1, 0, 0, 0, 0},      {0x103, 0, 0, 0, 0}, {0x101, 0, 0, 0, 0},
      {7, 0, 0, 0, 0},      {3, 1, 4, 80, 20},    {0x103, 1, 2, 80, 50}, {3, 10, 5, 30, 9},
      {0x103, 2, 1, 80, 50}, {3, 1, 1, 80, 22},
  };
  for (const Case& c : cases) {
    Pc pc;
    pc.console.SetTextMode(c.mode);
    const int columns = pc.machine.screen().columns, rows = pc.machine.screen().rows;
    // Each cell tells where it was.
    auto cell = [&](int column, int row) { return uint8_t((row * 7 + column * 13) & 0xFF); };
    // Fetched after the mode is set, and not through VideoBuffer, because mode 7 shows a page of
    // its own.
    uint8_t* page = pc.machine.screen().ActivePage();
    for (int r = 1; r <= rows; ++r) {
      // A cell is two bytes, character then attribute, and only the character is set here. With 80
      // columns, row 2 starts at byte 160.
      for (int col = 1; col <= columns; ++col) page[((r - 1) * columns + col - 1) * 2] = cell(col, r);
    }
    const int left = c.left ? c.left : 1, top = c.top ? c.top : 1;
    const int right = c.right ? c.right : columns, bottom = c.bottom ? c.bottom : rows;
    if (c.left) pc.console.SetWindow(left, top, right, bottom);
    // The cursor counts from the window's top, so a window of rows 4 to 20 has its bottom row at
    // 17.
    pc.console.MoveCursor(1, bottom - top + 1);
    pc.console.WriteText("\n");
    const std::string where = "mode " + std::to_string(c.mode) + " window " + std::to_string(left) + "," +
                              std::to_string(top) + "-" + std::to_string(right) + "," +
                              std::to_string(bottom);
    int wrong = 0;
    // Both loops stop at five wrong cells, so one bad scroll does not flood the log with thousands
    // of lines.
    for (int r = 1; r <= rows && wrong < 5; ++r) {
      for (int col = 1; col <= columns && wrong < 5; ++col) {
        const bool inside = col >= left && col <= right && r >= top && r <= bottom;
        // Inside the window a row now holds what was below it, and the bottom row is blank. Cells
        // outside must still hold their own value, which catches a scroll that moves whole screen
        // rows.
        uint8_t want = cell(col, inside && r < bottom ? r + 1 : r);
        if (inside && r == bottom) want = ' ';
        if (pc.Char(col, r) != want) {
          ++wrong;
          ADD_FAILURE() << where << ": cell " << col << "," << r << " is " << int(pc.Char(col, r))
                        << ", not " << int(want);
        }
      }
    }
  }
}

TEST(ConsoleTeletype, WindowOfOneRowWrapsAndScrollsWithinIt) {
  Pc pc;
  pc.console.MoveCursor(1, 14);
  pc.console.WriteText("above");
  pc.console.SetWindow(10, 15, 70, 15);
  pc.console.MoveCursor(1, 1);
  EXPECT_EQ(pc.CursorColumn(), 10);
  EXPECT_EQ(pc.CursorRow(), 15);
  // The window is 61 columns wide (10 to 70), so the 61 letters fill its only row and scroll it
  // away. "bc" then starts the blank row, leaving the cursor at window column 3.
  pc.console.WriteText(std::string(61, 'a') + "bc");
  EXPECT_EQ(pc.Text(10, 15, 2), "bc");
  EXPECT_EQ(pc.Char(12, 15), ' ');
  EXPECT_EQ(pc.Text(1, 14, 5), "above");  // outside the window: untouched
  EXPECT_EQ(pc.Char(9, 15), ' ');
  EXPECT_EQ(pc.console.CursorColumn(), 3);
  EXPECT_EQ(pc.console.CursorRow(), 1);
}

// Text without teletype controls stores the same cells and leaves the cursor
// in the same place whichever way it is written: short runs, runs longer
// than a row, and ones that scroll a window narrower than the screen.
TEST(ConsoleTeletype, OrdinaryTextWritesAsWriteTextDoes) {
  struct Case {
    int left, top, right, bottom;  // the window
    int column, row;               // where the text starts, in the window
    size_t length;
  };
  const Case cases[] = {
      {1, 1, 80, 25, 1, 1, 1},    {1, 1, 80, 25, 70, 3, 15},  {1, 1, 80, 25, 1, 1, 16},
      {1, 1, 80, 25, 5, 24, 300}, {1, 1, 80, 25, 80, 25, 1},  {10, 5, 30, 9, 3, 5, 100},
      {10, 5, 30, 9, 21, 1, 17},  {40, 12, 40, 12, 1, 1, 33},
      // Short texts: up to the window's edge, one short of it, one past it.
      {1, 1, 80, 25, 66, 25, 15}, {1, 1, 80, 25, 65, 25, 15}, {1, 1, 80, 25, 67, 25, 15},
      {10, 5, 30, 9, 6, 3, 15},   {10, 5, 30, 9, 7, 3, 15},   {1, 1, 80, 25, 80, 25, 1},
      {1, 1, 80, 25, 79, 25, 1},  {1, 1, 80, 25, 3, 7, 5},
  };
  for (const Case& c : cases) {
    std::string text;
    // The remainder stays below 0xE0, so each byte is 0x20 or more and none is a teletype control,
    // which WriteText would act on.
    for (size_t i = 0; i < c.length; ++i) text += char(0x20 + (i * 7) % 0xE0);
    Pc a, b, quiet, quietShort;
    // All four machines get the same text, window, colour and cursor; a, written by WriteText, is
    // the reference for the rest.
    for (Pc* pc : {&a, &b, &quiet, &quietShort}) {
      pc->console.WriteText(std::string(2000, '.'));  // something to scroll
      pc->console.SetWindow(c.left, c.top, c.right, c.bottom);
      pc->console.SetBackground(kBlue);
      pc->console.MoveCursor(c.column, c.row);
    }
    a.console.WriteText(text);
    b.console.WriteOrdinary(text);
    quiet.console.WriteOrdinaryQuietly(text);
    // With bytes to spare after the text, a short one is stored in one pass.
    const std::string spare = text + std::string(16, '\xff');
    // The last argument counts the bytes readable from the start of the text, here 16 more than
    // its length. Those extra 0xff bytes may be read but must not reach the screen.
    quietShort.console.WriteOrdinaryQuietly(std::string_view(spare).substr(0, text.size()),
                                            spare.size());
    const std::string name = std::to_string(c.left) + "," + std::to_string(c.length);
    for (Pc* pc : {&b, &quiet, &quietShort}) {
      EXPECT_EQ(a.machine.screen().colour, pc->machine.screen().colour) << name;
      EXPECT_EQ(a.console.CursorColumn(), pc->console.CursorColumn()) << name;
      EXPECT_EQ(a.console.CursorRow(), pc->console.CursorRow()) << name;
    }
  }
}

TEST(ConsoleWindow, InvalidWindowsAreIgnored) {
  // Each case breaks one rule: left below 1, left past right, right past column 80, top past
  // bottom, bottom past row 25.
  const int cases[][4] = {
      {0, 1, 80, 25}, {2, 1, 1, 25}, {1, 1, 81, 25}, {1, 5, 80, 4}, {1, 1, 80, 26}};
  for (const auto& w : cases) {
    Pc pc;
    pc.console.MoveCursor(3, 4);
    pc.console.SetWindow(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(pc.machine.screen().window.right, 80);
    EXPECT_EQ(pc.CursorColumn(), 3) << "window should be unchanged";
  }
}

// A foreground sets the low four bits and, from 16 up, the top bit: 20 gives 0x84, and a later 15
// clears that bit again. A background keeps only its low three bits, so 9 acts as 1, and it leaves
// the top bit alone: 0x84 with background 3 becomes 0xB4.
TEST(ConsoleColours, ForegroundAndBackgroundBitRules) {
  struct Step {
    char op;  // 'f' foreground, 'b' background
    uint8_t colour;
    uint8_t wantAttribute;
  };
  // Start from light grey on black (7).
  const std::vector<std::vector<Step>> cases = {
      {{'f', 128 + 4, 0x84}, {'f', 15, 0x0F}},
      {{'f', 20, 0x84}},
      {{'b', 9, 0x17}},
      {{'f', 128 + 4, 0x84}, {'b', 3, 0xB4}, {'f', 2, 0x32}},
      {{'b', 7, 0x77}, {'f', 0xFF, 0xFF}},
  };
  // Each way: one colour a call, or quietly (a colour above 255 kept).
  for (bool quietly : {false, true}) {
    for (const auto& steps : cases) {
      Pc pc;
      for (const Step& s : steps) {
        if (quietly) {
          // Both colours go in one call, and the one not under test is above 255 to keep it. Cut
          // to a byte, 0x1FF would turn the background to 7, so the check must look at the full
          // value.
          pc.console.SetColoursQuietly(s.op == 'f' ? s.colour : 0x100u,
                                       s.op == 'b' ? s.colour : 0x1FFu);
        } else if (s.op == 'f') {
          pc.console.SetForeground(s.colour);
        } else {
          pc.console.SetBackground(s.colour);
        }
        EXPECT_EQ(pc.machine.screen().currentAttribute, s.wantAttribute)
            << s.op << " " << int(s.colour) << (quietly ? " quietly" : "");
      }
    }
  }
}

TEST(ConsoleClear, ClearScreenUsesCurrentAttributeAndHomes) {
  Pc pc;
  pc.console.WriteText("junk");
  pc.console.SetBackground(kBlue);
  pc.console.ClearScreen();
  EXPECT_EQ(pc.CursorColumn(), 1);
  EXPECT_EQ(pc.CursorRow(), 1);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // ASSERT ends the test at the first wrong cell, where EXPECT could report all 2,000 of them.
      ASSERT_EQ(pc.Char(c, r), ' ');
      ASSERT_EQ(pc.Attr(c, r), 0x17);
    }
  }
}

// Clearing includes the cursor's own cell: columns 30 to 40 become 11 blanks, with 29 letters left
// before them. The 40 letters beyond the window stay, and so does the cursor.
TEST(ConsoleClear, ClearToLineEndStopsAtTheWindowEdge) {
  Pc pc;
  pc.console.WriteText(std::string(80, 'x'));
  pc.console.SetWindow(1, 1, 40, 25);
  pc.console.MoveCursor(30, 1);
  pc.console.ClearToLineEnd();
  EXPECT_EQ(pc.Row(1), std::string(29, 'x') + std::string(11, ' ') + std::string(40, 'x'));
  EXPECT_EQ(pc.console.CursorColumn(), 30);
}

// Modes 4 and 5 fall back to 3. Adding 256 asks for 50 rows and survives the fallback: 0x113 is
// 256 + 0x13, and becomes 256 + 3 = 259.
TEST(ConsoleModes, ModeTable) {
  struct Case {
    uint16_t mode;
    uint16_t wantMode;
    int columns, rows;
  };
  const Case cases[] = {
      {0, 0, 40, 25}, {1, 1, 40, 25}, {2, 2, 80, 25},     {3, 3, 80, 25},     {5, 3, 80, 25},
      {4, 3, 80, 25}, {7, 7, 80, 25}, {256, 256, 40, 50}, {259, 259, 80, 50}, {0x113, 259, 80, 50},
  };
  for (const Case& c : cases) {
    Pc pc;
    // A small window and another colour are set first, so the checks show that the mode change
    // resets both.
    pc.console.SetWindow(2, 2, 10, 10);
    pc.console.SetForeground(kYellow);
    pc.console.SetTextMode(c.mode);
    const TextScreen& s = pc.machine.screen();
    EXPECT_EQ(s.mode, c.wantMode) << c.mode;
    EXPECT_EQ(s.columns, c.columns) << c.mode;
    EXPECT_EQ(s.rows, c.rows) << c.mode;
    EXPECT_EQ(s.window.right, c.columns);
    EXPECT_EQ(s.window.bottom, c.rows);
    EXPECT_EQ(s.currentAttribute, s.normalAttribute);
    EXPECT_EQ(pc.console.CursorColumn(), 1);
    EXPECT_FALSE(s.CursorHidden()) << "a mode change shows the cursor";
  }
}

TEST(ConsoleModes, SetTextModeClearsAllColourMemory) {
  Pc pc;
  // The pointer is kept across the mode change, so colour memory must stay at the same address.
  uint8_t* vb = pc.console.VideoBuffer();
  // An 80 by 25 page takes 4,000 bytes, so offset 4000 lies just past it, and 32767 is the last
  // byte of 32 KB. Clearing only the visible page would leave these values behind.
  vb[4000] = 'A';
  vb[32766] = 'B';
  vb[32767] = 0x4E;
  pc.console.SetTextMode(1);
  EXPECT_EQ(vb[4000], ' ');
  EXPECT_EQ(vb[4001], 7);
  EXPECT_EQ(vb[32766], ' ');
  EXPECT_EQ(vb[32767], 7);
}

TEST(ConsoleModes, MonochromeModeWritesItsOwnPage) {
  Pc pc;
  uint8_t* vb = pc.console.VideoBuffer();
  pc.console.SetTextMode(7);
  pc.console.WriteText("mono");
  EXPECT_EQ(pc.Text(1, 1, 4), "mono");  // the visible page is the mono page
  EXPECT_EQ(vb[0], ' ');                // direct users see colour memory
  pc.console.SetTextMode(3);
  // Text written in mode 7 does not turn up in colour memory after the return to mode 3.
  EXPECT_EQ(vb[0], ' ');
}

TEST(ConsoleModes, FortyColumnRowsLieSideBySideInMemory) {
  Pc pc;
  pc.console.SetTextMode(1);
  pc.console.MoveCursor(1, 2);
  pc.console.WriteText("R");
  // A 40-column row takes 80 bytes, so row 2 starts at offset 80 rather than 160.
  EXPECT_EQ(pc.console.VideoBuffer()[80], 'R');
}

TEST(ConsoleSound, ToneDivisors) {
  struct Case {
    uint32_t hz;
    uint32_t wantDivisor;  // 0: unchanged
  };
  // The divisor is 1193181 / hz, rounded down: 256 Hz gives 4660. At 19 Hz it is 62799, but 18 Hz
  // would need 66287, more than 16 bits hold, so that call changes nothing.
  const Case cases[] = {{18, 0}, {0, 0}, {19, 1193181 / 19}, {1000, 1193}, {256, 4660}};
  for (const Case& c : cases) {
    Pc pc;
    pc.console.ToneOn(c.hz);
    EXPECT_EQ(pc.machine.SpeakerDivisor(), c.wantDivisor) << c.hz;
  }
  Pc pc;
  pc.console.ToneOn(1000);
  pc.console.ToneOn(18);
  EXPECT_EQ(pc.machine.SpeakerDivisor(), 1193u) << "18 Hz leaves a tone sounding";
  pc.console.ToneOff();
  EXPECT_EQ(pc.machine.SpeakerDivisor(), 0u);
}

TEST(ConsoleSound, ToneLengthsAreExactInVirtualTime) {
  Pc pc;
  pc.console.ToneOn(440);
  pc.console.WaitMs(437);
  pc.console.ToneOff();
  pc.console.WaitMs(62);
  pc.console.ToneOn(256);
  pc.console.WaitMs(1);
  pc.console.ToneOff();
  const auto& log = pc.host.SpeakerLog();
  // The log holds on, off, on, off. ASSERT is needed because the lines below index up to 3.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].atNs - log[0].atNs, 437 * kMs);
  EXPECT_EQ(log[2].atNs - log[1].atNs, 62 * kMs);
  EXPECT_EQ(log[3].atNs - log[2].atNs, 1 * kMs);
  EXPECT_EQ(log[2].divisor, 1193181u / 256);
}

// The bell must leave two log entries, a tone and a later silence (divisor 0). Its pitch and
// length are left open.
TEST(ConsoleSound, BelBeepsOnTheSpeaker) {
  Pc pc;
  pc.console.WriteText("\a");
  const auto& log = pc.host.SpeakerLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_GT(log[0].divisor, 0u);
  EXPECT_EQ(log[1].divisor, 0u);
  EXPECT_GT(log[1].atNs, log[0].atNs);
}

TEST(ConsoleTime, WaitZeroReturnsAtOnce) {
  Pc pc;
  uint64_t t = pc.host.NowNs();
  pc.console.WaitMs(0);
  EXPECT_EQ(pc.host.NowNs(), t);
  // 65535 is the largest 16-bit count, and it too must pass to the nanosecond.
  pc.console.WaitMs(65535);
  EXPECT_EQ(pc.host.NowNs() - t, 65535 * kMs);
}

// A wait right after another one keeps its schedule, so a short stall of the
// host between them is made up; time spent waiting for the user is no stall.
TEST(ConsoleTime, AWaitAfterWaitingForTheUserIsWhole) {
  struct Case {
    const char* name;
    void (*between)(Pc&);
    uint64_t wantNs;
  };
  // The second wait is due 100 ms after the first one ended, so a stall of 10 ms leaves 90.
  // Reading or polling for input drops that schedule, and the next wait then runs its full 100 ms.
  const Case cases[] = {
      {"a host stall is made up", [](Pc& pc) { pc.host.AdvanceNs(10 * kMs); }, 90 * kMs},
      {"a key waited for",
       [](Pc& pc) {
         pc.host.Key('a', 0, pc.host.NowNs() + 30 * kMs);
         pc.console.ReadKeyCode();
       },
       100 * kMs},
      {"idle keyboard polls",
       [](Pc& pc) {
         for (int i = 0; i < 2; ++i) pc.console.KeyWaiting();
       },
       100 * kMs},
      {"idle mouse reads",
       [](Pc& pc) {
         MouseReport r;
         for (int i = 0; i < 2; ++i) MouseRead(pc.machine, r);
       },
       100 * kMs},
  };
  for (const Case& c : cases) {
    Pc pc;
    pc.console.WaitMs(100);
    c.between(pc);
    // Taken after the step in between, so the time that step used is not counted.
    uint64_t t = pc.host.NowNs();
    pc.console.WaitMs(100);
    EXPECT_EQ(pc.host.NowNs() - t, c.wantNs) << c.name;
  }
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// Ctrl-Break ends any wait at once down its own path; a wait for a cut key
// ends when that key comes and leaves it, and every other key, in the buffer.
TEST(ConsoleTime, WaitsEndEarlyOnlyForCtrlBreakOrTheirKey) {
  struct Case {
    const char* name;
    uint8_t cutKey;
    uint8_t typed;  // 0: Ctrl-Break
    uint64_t endMs;
    int exitCode;  // -1: none
    bool whole;    // what WaitMsUnlessKey said
    int keysLeft;
  };
  // A cutKey of 0 is a plain wait. The event comes at 100 ms, so an endMs of 100 means the wait
  // was cut short, and 60000 that it ran to its end.
  const Case cases[] = {
      {"Ctrl-Break, plain wait", 0, 0, 100, 255, false, 0},
      {"Ctrl-Break, keyed wait", 27, 0, 100, 255, false, 0},
      {"another key, plain wait", 0, 'a', 60000, -1, true, 1},
      {"another key, keyed wait", 27, 'a', 60000, -1, true, 1},
      {"the cut key", 27, 27, 100, -1, false, 1},
  };
  for (const Case& c : cases) {
    Pc pc;
    InputEvent e;
    e.key.ch = c.typed;
    e.key.scan = c.typed == 27 ? 1 : c.typed == 'a' ? 30 : 0;
    e.key.ctrlBreak = c.typed == 0;
    uint64_t start = pc.host.NowNs();
    pc.host.Schedule(start + 100 * kMs, e);
    pc.machine.SetSpeaker(1193);  // a tone that a Ctrl-Break must silence
    int exitCode = -1;
    bool whole = false;
    // Ctrl-Break leaves the wait as a ProgramExit, so no result is returned; that is why whole is
    // compared only when there was no exit.
    try {
      whole = pc.console.WaitMsUnlessKey(60000, c.cutKey);
    } catch (const ProgramExit& x) {
      exitCode = x.code;
    }
    EXPECT_EQ((pc.host.NowNs() - start) / kMs, c.endMs) << c.name;
    EXPECT_EQ(exitCode, c.exitCode) << c.name;
    if (exitCode < 0) {
      EXPECT_EQ(whole, c.whole) << c.name;
    }
    if (exitCode == 255) {
      EXPECT_EQ(pc.machine.SpeakerDivisor(), 0u) << c.name;
      EXPECT_EQ(pc.Text(1, 1, 2), "^C") << c.name;
    }
    int left = 0;
    // Drains the buffer to count what the wait left there: the cut key itself stays to be read,
    // while Ctrl-Break leaves nothing.
    while (pc.machine.KeyQueued()) {
      EXPECT_EQ(pc.machine.PopKey().ch, c.typed) << c.name;
      ++left;
    }
    EXPECT_EQ(left, c.keysLeft) << c.name;
  }
}

}  // namespace
}  // namespace qv::test
