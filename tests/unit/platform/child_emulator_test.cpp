// The child's terminal as the viewer keeps it: what real programs and hostile
// ones write (the faults once seen, kept as fixtures), the canonical form in
// front of the emulator, the answers the viewer believes, and an emulator
// that dies, stalls or lies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/child/child_canon.h"
#include "platform/child/child_protocol.h"
#include "platform/child/child_terminal.h"
#include "platform/child/emulator_core.h"
#include "platform/terminal/child_presenter.h"
#include "support/launch_files.h"

namespace qv {
namespace {

using namespace childproto;

// Turns pairs of hex digits into bytes, so "3f34" gives 0x3F 0x34. The loop needs two digits for
// each byte and stops at the terminator, so an odd last digit is left out. A pair "00" becomes a
// real NUL in the string, which a plain literal handed to std::string could not carry.
std::string Hex(const char* hex) {
  std::string s;
  for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2) s += char(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return s;
}

// One step of a case: bytes the child writes, or a new size.
struct Step {
  std::string bytes;
  // Zero columns mark a step of bytes. The loops over steps test columns > 0 to tell a resize from
  // output, so a resize must have at least one column.
  int columns = 0, rows = 0;
};
Step Out(std::string b) { return Step{std::move(b)}; }
Step Size(int c, int r) { return Step{{}, c, r}; }

// Each case gets a terminal of its own, runs its steps in order and reads the screen once at the
// end. The row is compared by its beginning, so a trailing blank in the expected text matters: it
// shows that nothing was written after the last character.
TEST(ChildTerminalFaults, WhatOnceCrashedOrShowedWrongNowShowsRight) {
  struct Case {
    const char* name;
    int columns, rows;
    std::vector<Step> steps;
    // Counted from 0, so 24 is the last row of a screen of 25.
    int row;
    std::string text;  // what the row starts with
  };
  // Some results by number: the wide character repeated at 6 columns fills columns 1-2 and 3-4
  // after the "a"; the next would need 5-6, so it and the last one wrap and row 1 starts with two.
  // The endless parameter stops the cursor at column 19, hence 19 blanks and the Z. The saved
  // cursor at row 9 column 5 comes back on the last of three rows, still with four cells before
  // the x.
  const Case cases[] = {
      {"insert mode, a C1 control as UTF-8, then a repeat of the character before it",
       80, 25, {Out("\033[4hx\302\234\033[5b")}, 0, "xxxxxx "},
      {"the fuzz input with a NULL write inside the emulator, in its two writes",
       10, 50,
       {Out(Hex("3f34010062c0007e825b303b344b3b33323be4b8adcc81313f1b5b303b340100622a007e8200820039"
                "3231d13b3b3b3b323b313b0033320848")),
        Out(Hex("c20220630000811b5b303b344b00"))},
       0, "?4b"},
      {"a scrolling region at 120 x 40, the screen shrunk to 80 x 25, a scroll up",
       120, 40, {Out("top\r\nsecond\033[30;39r"), Size(80, 25), Out("\033[S")}, 0, "second  "},
      {"the same shrink with the cursor in the region, then text",
       120, 40, {Out("\033[30;39r\033[35;1H"), Size(80, 25), Out("\033[Sbelow")}, 24, "below"},
      {"a UTF-8 character split between two writes",
       20, 3, {Out("A\342"), Out("\226\223B\n")}, 0, "A\xe2\x96\x93" "B "},
      {"a character cut short by a control, then the next",
       20, 3, {Out("A\342\226\rB")}, 0, "B\xef\xbf\xbd "},
      {"a repeat before any character was written",
       20, 3, {Out("\033[5bok")}, 0, "ok "},
      {"a wide character repeated past the right edge",
       6, 3, {Out("a\xe4\xb8\xad\033[3b")}, 1, "\xe4\xb8\xad\xe4\xb8\xad"},
      {"more than sixteen arguments",
       20, 3, {Out("\033[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31mX\033[0mY")}, 0, "XY"},
      {"an endless parameter",
       20, 3, {Out("\033[" + std::string(100000, '9') + "CZ")}, 0, std::string(19, ' ') + "Z"},
      {"a long OSC title and an APC string, both cut short of nothing",
       20, 3, {Out("\033]0;" + std::string(5000, 't') + "\007a\033_junk\033\\b")}, 0, "ab "},
      {"a wide character in one column",
       1, 2, {Out("\xe4\xb8\xad")}, 0, "\xe4\xb8\xad"},
      {"a cursor saved low, the screen shrunk, the cursor restored, a double-width line",
       20, 10, {Out("\x1b[9;5H\x1b" "7"), Size(20, 3), Out("\x1b" "8\x1b#6x")}, 2, "    x"},
  };
  for (const Case& c : cases) {
    ChildTerminal t(c.columns, c.rows);
    for (const Step& s : c.steps) {
      if (s.columns > 0) {
        t.Resize(s.columns, s.rows);
      } else {
        t.Feed(s.bytes);
      }
    }
    const ChildScreen& screen = t.Screen();
    EXPECT_TRUE(ChildRowText(screen, c.row).starts_with(c.text))
        << c.name << ": [" << ChildRowText(screen, c.row) << "]";
    // A crash would be covered up by a replacement emulator and the text might still look right;
    // the count of starts, which includes the first, gives it away.
    EXPECT_EQ(t.Starts(), 1) << c.name << ": the emulator itself came through";
    EXPECT_FALSE(t.Failed()) << c.name;
  }
}

TEST(ChildTerminalFaults, SeveralModesInOneSequenceAllTakeEffect) {
  // As ncurses asks for the mouse: SGR reports and button tracking at once.
  ChildTerminal t(80, 25);
  // Mode 1006 chooses the form of the reports and 1000 asks for them. If only the first of the two
  // took effect, MouseWanted would be false; if only the second, the report below would not have
  // the SGR form.
  t.Feed("\033[?1006;1000h");
  ASSERT_TRUE(t.MouseWanted());
  // Cell 4,2 counts from 0 and the report counts from 1, so it says 5;3. The left button, 1 here,
  // is 0 in the SGR form, and the closing M means pressed.
  t.SendMouse(ChildMouse{4, 2, 1, true, 0});
  EXPECT_EQ(t.TakeOutput(), "\x1b[<0;5;3M");
  // Application cursor keys and the alternate screen, then both off.
  t.Feed("\033[?1;1049h");
  EXPECT_TRUE(t.Screen().altScreen);
  // With mode 1 set the Up key is ESC O A; once it is reset below, the same key gives ESC [ A. The
  // second check shows that a reset of two modes in one sequence also reaches both.
  t.SendKey(ChildKey{0, ChildKeyCode::Up, 0});
  EXPECT_EQ(t.TakeOutput(), "\x1bOA");
  t.Feed("\033[?1;1049l");
  EXPECT_FALSE(t.Screen().altScreen);
  t.SendKey(ChildKey{0, ChildKeyCode::Up, 0});
  EXPECT_EQ(t.TakeOutput(), "\x1b[A");
}

TEST(ChildTerminalFaults, FaintAndTrueColourReachTheUsersTerminal) {
  ChildTerminal t(20, 2);
  // Each letter takes one cell of row 0, so f, b, n, x, c and d are columns 0 to 5 and show the
  // pen as it stood when they were written. There is no reset between c and d, so d keeps the
  // colours of c and differs just by the font asked for before it.
  t.Feed("\033[2mf\033[1mb\033[22mn\033[1;2mx\033[0m\033[38;2;1;2;3;48;2;250;128;7mc\033[12md");
  const ChildScreen& s = t.Screen();
  EXPECT_EQ(s.At(0, 0).attrs, kChildDim);
  EXPECT_EQ(s.At(1, 0).attrs, kChildDim | kChildBold);
  EXPECT_EQ(s.At(2, 0).attrs, 0) << "SGR 22 ends bold and faint";
  EXPECT_EQ(s.At(3, 0).attrs, kChildDim | kChildBold);
  const ChildCell& c = s.At(4, 0);
  EXPECT_EQ(c.fg.kind, ChildColour::Kind::Rgb);
  EXPECT_EQ(c.fg.rgb, 0x010203u);
  // 250, 128 and 7 are 0xFA, 0x80 and 0x07, packed as red, green, blue from the high byte down.
  EXPECT_EQ(c.bg.rgb, 0xFA8007u);
  EXPECT_EQ(s.At(5, 0).attrs, 0) << "a font of the child's is not faint";
  EXPECT_EQ(s.At(5, 0).fg.rgb, 0x010203u);
  // A terminal with 24-bit colour gets them as they are, and faint.
  ChildPresenter presenter(true, false);
  std::string bytes = presenter.Render(s);
  EXPECT_NE(bytes.find("38;2;1;2;3;48;2;250;128;7m"), std::string::npos);
  // The faint attribute is looked for right after a reset, so it is part of a whole pen and does
  // not lean on what the terminal had set before.
  EXPECT_NE(bytes.find("\x1b[0;2;"), std::string::npos);
}

// The emulator process itself: replaced when it dies or stalls, the child's
// modes kept, and given up after three deaths in a minute.
TEST(ChildTerminal, AnEmulatorThatDiesOrStallsIsReplaced) {
  ChildTerminal t(30, 5);
  // These modes are set before the first kill and never sent again by the test, so whatever holds
  // later must have been handed to the new emulator by the viewer.
  t.Feed("\033[?1h\033[?1000hbefore");
  // Reading the screen here waits for the answer, so the modes and the text have been taken in
  // before the process is killed.
  ASSERT_EQ(ChildRowText(t.Screen(), 0).substr(0, 6), "before");
  EXPECT_FALSE(t.TakeRestarted());

  ASSERT_EQ(kill(t.EmulatorPid(), SIGKILL), 0);
  t.Feed("after");
  // What became of "after" is not checked: output in flight when an emulator dies may be lost,
  // which is why the child is asked to redraw. What must hold is the size and the count of starts.
  const ChildScreen& s = t.Screen();
  EXPECT_EQ(t.Starts(), 2);
  EXPECT_TRUE(t.TakeRestarted()) << "the child is to be told to redraw";
  // Asking takes the flag away, so one restart leads to one request to redraw.
  EXPECT_FALSE(t.TakeRestarted());
  EXPECT_EQ(s.columns, 30);
  EXPECT_EQ(s.rows, 5);
  t.Feed("\033[Hredrawn");
  EXPECT_EQ(ChildRowText(t.Screen(), 0).substr(0, 7), "redrawn");
  t.SendKey(ChildKey{0, ChildKeyCode::Up, 0});
  EXPECT_EQ(t.TakeOutput(), "\x1bOA") << "the cursor keys' mode holds in the new emulator";
  EXPECT_TRUE(t.MouseWanted());

  // Silent: stopped, it is waited for no longer than the watchdog.
  ASSERT_EQ(kill(t.EmulatorPid(), SIGSTOP), 0);
  t.Feed("x");
  // Called for its effect: this is where the viewer waits for the silent emulator, gives up on it
  // and starts the third.
  t.Screen();
  EXPECT_EQ(t.Starts(), 3);
  EXPECT_TRUE(t.TakeRestarted());
  EXPECT_FALSE(t.Failed());

  // The third death within the minute: no more emulators; the screen stays.
  t.Feed("\033[Hlast words");
  // The words must be in the viewer's own copy before the kill, since afterwards there is no
  // emulator to ask for them. The check further down that the screen stays rests on this read.
  ASSERT_EQ(ChildRowText(t.Screen(), 0).substr(0, 10), "last words");
  ASSERT_EQ(kill(t.EmulatorPid(), SIGKILL), 0);
  t.Feed("lost");
  const ChildScreen& end = t.Screen();
  EXPECT_TRUE(t.Failed());
  // Three starts and three deaths: the last death brings no fourth start. This counts on the whole
  // test running within the minute.
  EXPECT_EQ(t.Starts(), 3);
  // With no emulator left there is no descriptor to wait on, and -1 is an entry that poll passes
  // over.
  EXPECT_EQ(t.WaitFd(), -1);
  EXPECT_EQ(ChildRowText(end, 0).substr(0, 10), "last words");
  t.ShowNotice("gone");
  // The notice goes on the bottom row, 4 of 0 to 4, so the child's last words on row 0 stay
  // readable.
  EXPECT_EQ(ChildRowText(t.Screen(), 4).substr(0, 5), "gone ");
  // Typed text still passes.
  t.SendBytes("q");
  EXPECT_EQ(t.TakeOutput(), "q");
}

TEST(ChildTerminal, TheEmulatorHoldsNothingButItsSocket) {
  ChildTerminal t(10, 2);
  // Waits for an answer, so that /proc is read from an emulator already at work and not from one
  // still setting itself up.
  t.Screen();
  pid_t pid = t.EmulatorPid();
  ASSERT_GT(pid, 0);
  std::string status = test::launch::ReadFile(std::string("/proc/") + std::to_string(pid) + "/status");
  EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
  // In /proc, Seccomp 2 means that a system call filter is in force; 1 would be strict mode and 0
  // none.
  EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
  // Changing to another user takes privileges, so the uid is checked just when the test itself
  // runs as root. The first number on the Uid line is the real uid.
  if (geteuid() == 0) {
    EXPECT_NE(status.find("Uid:\t65534"), std::string::npos) << status;
  }
  std::vector<std::string> fds;
  for (int fd = 0; fd < 64; ++fd) {
    char link[256] = {};
    std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    // readlink fails for a descriptor that is not open, which leaves it out of the list. It writes
    // no terminator either; the zeroed buffer and the one byte held back supply it.
    if (readlink(path.c_str(), link, sizeof link - 1) > 0) fds.push_back(std::to_string(fd) + " " + link);
  }
  // Has to stop the test on failure, since the lines below index both entries. They come in the
  // order of their numbers, so the socket at 0 is first and 2 second.
  ASSERT_EQ(fds.size(), 2u);
  EXPECT_TRUE(fds[0].starts_with("0 socket:")) << fds[0];
  EXPECT_EQ(fds[1], "2 /dev/null");
}

TEST(ChildCanon, TheFormTheEmulatorIsGiven) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // In the rows with numbers, the repeat limit of 300 gives 1 + 300 = 301 characters, eighteen
  // arguments are cut to sixteen, and 1234567 becomes 65535. The six bytes of broken UTF-8 give
  // six replacement characters, one for each byte. The NUL case passes its length of 6, or the
  // string would end after the "a".
  const Case cases[] = {
      {"text and controls", "ab\r\n\t\a", "ab\r\n\t\a"},
      {"NUL, DEL, CAN and SUB dropped", std::string("a\0b\x7f\x18\x1a", 6), "ab"},
      {"C1 as UTF-8 dropped, other UTF-8 kept", "\xc2\x9b" "1m\xc2\xa0\xe2\x96\x93", "1m\xc2\xa0\xe2\x96\x93"},
      {"raw 8-bit C1 and broken UTF-8 replaced", "\x9b\xc0\x80\xed\xa0\x80",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"a repeat written out", "x\x1b[3b", "xxxx"},
      {"a repeat bounded by the screen", "x\x1b[65535b", std::string(301, 'x')},
      {"a repeat of nothing", "\x1b[3b", ""},
      {"several modes split", "\x1b[?1006;;1000h\x1b[4;20l", "\x1b[?1006h\x1b[?1000h\x1b[4l\x1b[20l"},
      {"arguments bounded in number and size",
       "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18H\x1b[1234567A",
       "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16H\x1b[65535A"},
      {"faint as font 1, normal intensity ends it, fonts dropped", "\x1b[1;2;22;12m",
       "\x1b[1m\x1b[11m\x1b[22;10m"},
      {"colours passed whole", "\x1b[38;2;1;2;3;48:5:200m", "\x1b[38;2;1;2;3;48:5:200m"},
      {"cursor save and restore as ESC 7 and ESC 8", "\x1b[s\x1b[u", "\x1b" "7\x1b" "8"},
      {"a control inside a sequence acts, the sequence goes on", "\x1b[3\r;4H", "\r\x1b[3;4H"},
      {"OSC, APC, PM and SOS dropped", "\x1b]0;title\x07\x1b_x\x1b\\\x1b^y\x1b\\\x1bXz\x1b\\q", "q"},
      {"a short DCS query kept, a long one dropped", "\x1bP$qm\x1b\\\x1bP" + std::string(100, 'x') + "\x1b\\",
       "\x1bP$qm\x1b\\"},
      {"a sequence opener after intermediates is no sequence", "\x1b([1mA", "1mA"},
      {"malformed CSI dropped", "\x1b[1?2hA\x1b[1 2mB", "AB"},
      {"a sequence cut by ESC starts the next", "\x1b[12\x1b[2J", "\x1b[2J"},
  };
  for (const Case& c : cases) {
    ChildCanon whole;
    // Must be set before the bytes are fed, as repeats are written out while parsing. It bounds
    // what one short sequence can grow into.
    whole.SetRepeatLimit(300);
    std::string out;
    whole.Feed(c.in.data(), c.in.size(), out);
    EXPECT_EQ(out, c.out) << c.name;
    // Byte by byte, the same.
    ChildCanon bytes;
    bytes.SetRepeatLimit(300);
    std::string split;
    // The output is appended to, never cleared, so the pieces add up to one string. This run shows
    // that a sequence or a character cut at any byte is carried over to the next call.
    for (char b : c.in) bytes.Feed(&b, 1, split);
    EXPECT_EQ(split, c.out) << c.name << ", byte by byte";
  }
}

TEST(ChildCanon, ModesAreReplayedForAFreshEmulator) {
  ChildCanon c;
  std::string out;
  // Mode 1 is set and then reset. The replay gives it once, with its last value and still ahead of
  // 1000, so it holds the state of the modes and not the history of the writes.
  std::string in = "\x1b[?1;1000h\x1b[?25l\x1b=\x1b[?1l";
  c.Feed(in.data(), in.size(), out);
  EXPECT_EQ(c.Replay(), "\x1b[?1l\x1b[?1000h\x1b[?25l\x1b=");
  // Drops a half-read sequence, as is needed when a new emulator starts, but must leave the modes
  // alone: they are just what that emulator has to be told.
  c.Reset();
  EXPECT_EQ(c.Replay(), "\x1b[?1l\x1b[?1000h\x1b[?25l\x1b=") << "a reset of the parse keeps them";
  in = "\x1b" "c";
  c.Feed(in.data(), in.size(), out);
  EXPECT_EQ(c.Replay(), "") << "a full reset forgets them";
}

// A well-formed answer, then each way a broken emulator might spoil one.
TEST(ChildAnswers, BelievesOnlyWhatFitsTheScreen) {
  // Builds the payload for a run of x cells in the default pen. It checks nothing itself, so the
  // cases below can use it for places off the screen.
  auto cells = [](int row, int column, int count) {
    std::vector<ChildCell> run(static_cast<size_t>(count));
    for (ChildCell& c : run) c.text[0] = U'x';
    std::string p;
    AppendCells(p, row, column, run.data(), count);
    return p;
  };
  auto frame = [](uint8_t type, const std::string& p) {
    std::string f;
    Frame(f, type, p);
    return f;
  };
  // Packs numbers as 16-bit fields. Negative scrolls are given in two's complement: 0xFFFF is -1,
  // one row down.
  auto u16s = [](std::initializer_list<unsigned> vs) {
    std::string p;
    for (unsigned v : vs) PutU16(p, v);
    return p;
  };
  {
    ChildAnswers a;
    a.Reset(10, 3);
    std::string toChild;
    // Traced on 10 x 3: the run lands on row 2, columns 7 to 9. Scrolling rows 0 to 2 up by one
    // moves it to row 1, an x is written on row 0, and scrolling rows 1 and 2 down by one brings
    // the run back to row 2 with row 1 blank. The bottom of a scroll is the row after its last.
    // The length 3 keeps the zero byte in the state's tail.
    std::string good = frame(kCells, cells(2, 7, 3)) + frame(kOutput, "\x1b[1;1R") +
                       frame(kState, u16s({9, 2}) + std::string("\x01\x00\x02", 3)) +
                       frame(kScroll, u16s({0, 3, 1})) + frame(kCells, cells(0, 0, 1)) +
                       frame(kScroll, u16s({1, 3, 0xFFFF}));
    // Cut anywhere.
    for (size_t i = 0; i < good.size(); ++i) ASSERT_TRUE(a.Feed(good.data() + i, 1, toChild));
    // The run written at the bottom went up a row with the screen, then
    // down again with the two rows below the top; blank rows came in.
    EXPECT_EQ(ChildRowText(a.Screen(), 0), "x         ");
    EXPECT_EQ(ChildRowText(a.Screen(), 1), "          ");
    EXPECT_EQ(ChildRowText(a.Screen(), 2), "       xxx");
    EXPECT_EQ(toChild, "\x1b[1;1R");
    EXPECT_EQ(a.Screen().cursorColumn, 9);
    EXPECT_EQ(a.MouseMode(), 2);
  }
  std::string badChar = cells(0, 0, 1);
  // The character was x, 0x78; 0x11 in its third byte makes it 0x110078, above the last code
  // point.
  badChar[10] = char(0x11);  // its character past U+10FFFF
  std::string samePenFirst = cells(0, 0, 1);
  // Byte 6 holds the first cell's flags, after three 16-bit fields for row, column and count. The
  // flag means "same pen as the cell before", and the first cell has none before it.
  samePenFirst[6] = char(uint8_t(samePenFirst[6]) | kCellSamePen);
  std::string longHeader;
  // A header with no payload behind it: the length must be refused as soon as it is read, not
  // after waiting for that many bytes.
  Header(longHeader, kOutput, kMaxPayload + 1);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each breaks one rule on a 10 x 3 screen: a run at column 8 of 3 cells would end at 11, a
  // cursor at column 10 is one too far, and 0xFFFD scrolls by -3 where rows 1 and 2 are just two.
  const Case bad[] = {
      {"a run past the right edge", frame(kCells, cells(0, 8, 3))},
      {"a row below the screen", frame(kCells, cells(3, 0, 1))},
      {"a run shorter than it says", frame(kCells, cells(0, 0, 2).substr(0, 12))},
      {"a run longer than it says", frame(kCells, cells(0, 0, 1) + "x")},
      {"a character out of Unicode", frame(kCells, badChar)},
      {"the first cell's pen taken from nothing", frame(kCells, samePenFirst)},
      {"a cursor off the screen", frame(kState, u16s({10, 0}) + std::string("\x01\x00\x00", 3))},
      {"a scroll past the bottom", frame(kScroll, u16s({1, 4, 1}))},
      {"a scroll of rows in no order", frame(kScroll, u16s({2, 2, 1}))},
      {"a scroll of nothing", frame(kScroll, u16s({0, 3, 0}))},
      {"a scroll further than its rows", frame(kScroll, u16s({1, 3, 0xFFFD}))},
      {"a scroll cut short", frame(kScroll, u16s({0, 3}))},
      {"a cursor shape unknown", frame(kState, u16s({0, 0}) + std::string("\x01\x07\x00", 3))},
      {"a screen too large", frame(kGeometry, u16s({5000, 20}))},
      {"a screen of nothing", frame(kGeometry, u16s({0, 20}))},
      {"a frame longer than any", longHeader},
      {"a type unknown", frame('?', "")},
  };
  for (const Case& c : bad) {
    ChildAnswers a;
    a.Reset(10, 3);
    std::string toChild;
    EXPECT_FALSE(a.Feed(c.bytes.data(), c.bytes.size(), toChild)) << c.name;
    EXPECT_TRUE(a.Broken()) << c.name;
    // A good frame this time, and still refused. After one bad frame the place where the next
    // begins can't be relied on, so the stream stays broken until a reset.
    std::string later = frame(kOutput, "x");
    EXPECT_FALSE(a.Feed(later.data(), later.size(), toChild)) << c.name << ": nothing after it";
    EXPECT_EQ(toChild, "") << c.name;
    // 10 x 3 cells as before, so a refused geometry has not resized the copy.
    EXPECT_EQ(a.Screen().cells.size(), 30u) << c.name;
  }
}

// The emulator's side on its own: what it answers is what it has.
TEST(EmulatorCore, ItsAnswersRebuildItsScreen) {
  EmulatorCore core(80, 25);
  ChildAnswers answers;
  answers.Reset(80, 25);
  std::string requests, replies, toChild;
  uint32_t serial = 0;
  // Sends what is queued together with a sync, feeds the replies to the viewer's copy and compares
  // it with what the core reads out of itself. The serial that comes back shows that the answers
  // reach up to this sync.
  auto sync = [&] {
    std::string p;
    PutU32(p, ++serial);
    Frame(requests, kSync, p);
    replies.clear();
    ASSERT_TRUE(core.Take(requests.data(), requests.size(), replies));
    requests.clear();
    ASSERT_TRUE(answers.Feed(replies.data(), replies.size(), toChild));
    ASSERT_EQ(answers.Acked(), serial);
    ChildScreen want;
    core.Read(want);
    ASSERT_EQ(answers.Screen().columns, want.columns);
    EXPECT_TRUE(answers.Screen().cells == want.cells);
    EXPECT_EQ(answers.Screen().cursorColumn, want.cursorColumn);
    EXPECT_EQ(answers.Screen().cursorRow, want.cursorRow);
  };
  // Only queues a frame; the core sees nothing until the next sync. Several calls before one sync
  // are therefore taken as one batch.
  auto feed = [&](const std::string& bytes) { Frame(requests, kFeed, bytes); };
  auto size = [&](unsigned c, unsigned r) {
    std::string p;
    PutU16(p, c);
    PutU16(p, r);
    Frame(requests, kSize, p);
  };
  // Scrolling, a wide character moved by an insert, the alternate screen, a
  // shrink and a grow: the copy is the emulator's at every sync.
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\r\n";
  feed(lines);
  sync();
  feed("\x1b[5;1Hab\xe4\xb8\xad" "cd\x1b[5;2H\x1b[3@\x1b[5;1H\x1b[2P");
  sync();
  feed("\x1b[?1049h\x1b[2J\x1b[10;10Halt\x1b[3S");
  sync();
  // Found by fuzzing: an insert moving text libvterm had not yet reported,
  // and combining marks with no character of their own before them.
  feed("\x1b[H[Aste\b\x1b[20@0\x1b[3;1H\x1b[?1h\xcc\x81x\x1b\xad\xcc\x81");
  sync();
  // No sync between the resize and the text after it, so the core has to answer for both at once,
  // and the shrink happens while the alternate screen shows.
  size(30, 7);
  feed("\x1b[?1049lsmall");
  sync();
  size(120, 40);
  // The z goes in the far corner of the grown screen; the two line feeds on the bottom row of a
  // region of all 40 rows then scroll it up by two.
  feed("\x1b[40;120Hz\x1b[1;40r\x1b[40;1H\n\n");
  sync();
  EXPECT_EQ(answers.Screen().columns, 120);
  // Nothing fed above asks the terminal for a report, so no bytes may turn up for the child.
  EXPECT_EQ(toChild, "");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

using namespace childproto;

// Our screen and libvterm's own given the same requests, and the viewer's
// copy built from our answers alone: after every sync all three agree.
struct SideBySide {
  EmulatorCore own, ref;
  ChildAnswers answers;
  // Both emulators get the bytes in canonical form, from one parser that lives as long as the
  // pair, so a sequence may be cut between two Feeds.
  ChildCanon canon;
  std::string requests, replies, toChild;
  uint32_t serial = 0;

  SideBySide(int columns, int rows) : own(columns, rows), ref(columns, rows, EmulatorCore::Layer::Libvterm) {
    answers.Reset(columns, rows);
    // Both cores already have this size, but Size also sets the repeat limit, which must be in
    // place before the first Feed.
    Size(columns, rows);
  }
  void Size(int columns, int rows) {
    std::string p;
    PutU16(p, unsigned(columns));
    PutU16(p, unsigned(rows));
    Frame(requests, kSize, p);
    // One screenful of repeats, counted as if there were at least two columns: 1 x 5 allows 10 and
    // not 5.
    canon.SetRepeatLimit(size_t(std::max(columns, 2) * rows));
  }
  void Feed(const std::string& bytes) {
    std::string out;
    canon.Feed(bytes.data(), bytes.size(), out);
    Frame(requests, kFeed, out);
  }
  // Empty when they agree, else where they part.
  std::string Sync() {
    std::string p;
    PutU32(p, ++serial);
    Frame(requests, kSync, p);
    // The reference's replies are thrown away. It is compared through Read, and the viewer's copy
    // is built from our answers alone.
    std::string refReplies;
    replies.clear();
    if (!own.Take(requests.data(), requests.size(), replies)) return "our requests refused";
    if (!ref.Take(requests.data(), requests.size(), refReplies)) return "the reference refused";
    // Cleared after both have taken them; clearing between the two would leave the reference
    // behind for good.
    requests.clear();
    if (!answers.Feed(replies.data(), replies.size(), toChild)) return "the answers disbelieved";
    ChildScreen a, b;
    own.Read(a);
    ref.Read(b);
    if (a.columns != b.columns || a.rows != b.rows) return "sizes";
    for (int y = 0; y < a.rows; ++y) {
      for (int x = 0; x < a.columns; ++x) {
        if (!(a.At(x, y) == b.At(x, y))) {
          return "cell " + std::to_string(x) + "," + std::to_string(y) + ": [" + ChildRowText(a, y) + "] against [" +
                 ChildRowText(b, y) + "]";
        }
      }
    }
    if (a.cursorColumn != b.cursorColumn || a.cursorRow != b.cursorRow) return "the cursor";
    if (a.altScreen != b.altScreen || a.cursorVisible != b.cursorVisible) return "the modes";
    // Comes after our screen has matched the reference, so a difference here lies in the answers
    // or in how they are applied, not in the emulation.
    if (answers.Screen().cells != a.cells) return "the viewer's copy";
    return {};
  }
};

TEST(EmulatorScreen, ShowsWhatLibvtermsOwnScreenShows) {
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\r\n";
  struct Case {
    const char* name;
    int columns, rows;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"lines scrolled off, then in a region up and down", 20, 8,
       {Out(lines), Out("\x1b[3;6r\x1b[6;1Ha\nb\nc\n\x1b[2T\x1b[3S\x1b[1;2H\x1bM\x1bM\x1b[r"), Out("\x1b[2;4r\x1b[9S")}},
      {"left and right margins", 20, 6,
       {Out(lines), Out("\x1b[?69h\x1b[3;10s\x1b[2;3Habcdefghijklmn\x1b[2S\x1b[T\x1b[4;5H\x1b[3@\x1b[2P\x1b[L\x1b[?69l")}},
      {"characters and lines put in and taken out across wide characters", 10, 4,
       {Out("ab\xe4\xb8\xad" "cd\xe4\xb8\xad\x1b[1;2H\x1b[@\x1b[1;1H\x1b[3P\x1b[1;4Hx\x1b[2;1H\x1b[2L\x1b[M\x1b[1;9H\xe4\xb8\xad")}},
      {"combining marks, wide characters at the edge", 5, 3,
       {Out("e\xcc\x81\xcc\x82x\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86\xcc\x87" "abcd\xe4\xb8\xad\xcc\x81")}},
      {"protected cells and a selective erase", 20, 3,
       {Out("\x1b[1\"qkeep\x1b[0\"qgo\x1b[1;1H\x1b[?2K\x1b[2;1Hrow\x1b[1\"q" "P\x1b[0\"q\x1b[?J\x1b[K")}},
      {"the pen on erased and written cells", 12, 4,
       {Out("\x1b[1;4;5;7;9;31;42mX\x1b[K\x1b[2;1H\x1b[2mdim\x1b[0;38;5;200;48;2;1;2;3m\x1b[J\x1b[3;1H\x1b[11mf\x1b[10m\x1b[X")}},
      {"the whole screen reversed", 10, 2, {Out("ab\x1b[?5h"), Out("cd\x1b[?5l")}},
      {"a double-width line and a double-height pair", 10, 4,
       {Out("abcdefghij\x1b#6\x1b[2;1Hxyz\x1b#3\x1b[3;1H\x1b#4\x1b#5")}},
      {"the alternate screen, the size changed while it shows", 20, 5,
       {Out("main text\x1b[?1049h\x1b[31malt"), Size(12, 3), Out("\x1b[?1049l"), Size(25, 6)}},
      {"fewer rows with text below the cursor, then fewer below it", 20, 8,
       {Out("1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[3;1H"), Size(20, 5), Out("\x1b[5;1H"), Size(20, 2)}},
      {"a cursor saved at the bottom, brought back after a shrink", 20, 10,
       {Out("\x1b[9;5H\x1b" "7"), Size(20, 3), Out("\x1b" "8\x1b#6x"), Out("\x1b[2;2H\x1b[?1049h"), Size(20, 1),
        Out("\x1b[?1049lok")}},
      {"a shrink, then wider and taller", 30, 10, {Out(lines), Size(8, 4), Out("wrapping text"), Size(40, 12)}},
      {"a full reset", 10, 3, {Out("\x1b[?1049h\x1b[32mgreen\x1b" "c"), Out("after")}},
  };
  for (const Case& c : cases) {
    SideBySide p(c.columns, c.rows);
    for (const Step& s : c.steps) {
      if (s.columns > 0) {
        p.Size(s.columns, s.rows);
      } else {
        p.Feed(s.bytes);
      }
      std::string parted = p.Sync();
      EXPECT_EQ(parted, "") << c.name;
      // Once the two have parted, later steps would just report the same difference again.
      if (!parted.empty()) break;
    }
  }
}

TEST(EmulatorScreen, ShowsWhatLibvtermsOwnScreenShowsForAnything) {
  // Random sequences of what programs write, sizes from 1 x 1, syncs
  // between; seeded, so a failure names its run.
  std::mt19937 rng;
  // Gives 0 to n - 1. The plain remainder is used because the generator's numbers are fixed by the
  // standard, while those of the library's distributions are not.
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  static const char* const kText[] = {
      "a", "xyz", "\xe4\xb8\xad", "\xcc\x81", "e\xcc\x81", "\r", "\n", "\t", "\b", "\x1b" "7", "\x1b" "8", "\x1b" "D",
      "\x1b" "M", "\x1b" "E", "\x1b" "c", "\x1b#8", "\x1b#6", "\x1b#3", "\x1b(0lqk\x1b(B", "\xf0\x9f\x98\x80"};
  static const char kFinals[] = "@ABCDEFGHIJKLMPSTXZ`abcdefghlmnqrsu";
  // Sent with or without the question mark at random, so the same number asks for a private mode,
  // an ANSI mode or one that means nothing.
  static const int kModes[] = {4, 6, 7, 20, 25, 47, 69, 1047, 1048, 1049, 5, 1000};
  static const int kSgr[] = {0, 1, 2, 3, 4, 5, 7, 9, 11, 22, 23, 24, 27, 31, 42, 38, 48, 90, 107, 39, 49};
  auto sequence = [&] {
    if (pick(10) < 4) return std::string(kText[pick(int(std::size(kText)))]);
    char final = kFinals[pick(int(sizeof kFinals - 1))];
    if (final == 'h' || final == 'l') {
      return std::string("\x1b[") + (pick(2) ? "?" : "") + std::to_string(kModes[pick(int(std::size(kModes)))]) + final;
    }
    if (final == 'm') {
      std::string s = "\x1b[" + std::to_string(kSgr[pick(int(std::size(kSgr)))]);
      // After 38 or 48 this makes a palette colour, as in 38;5;200. After another code it is two
      // more arguments, which have to be treated alike on both sides too.
      if (pick(3) == 0) s += ";5;" + std::to_string(pick(256));
      return s + "m";
    }
    std::string s = "\x1b[";
    if (pick(4) == 0) s += '?';
    // None to three arguments. Most are below 12 and so fall on or near a small screen; one in six
    // goes up to 299, to run past the edges.
    for (int i = 0, n = pick(4); i < n; ++i) s += (i ? ";" : "") + std::to_string(pick(6) == 0 ? pick(300) : pick(12));
    return s + (pick(5) == 0 ? std::string("\"q") : std::string(1, final));
  };
  for (int run = 0; run < 400; ++run) {
    // Seeded anew for each run, so a run that fails can be repeated without the ones before it.
    rng.seed(unsigned(run));
    SideBySide p(1 + pick(30), 1 + pick(12));
    for (int step = 0; step < 200; ++step) {
      if (pick(40) == 0) {
        p.Size(1 + pick(30), 1 + pick(12));
      } else {
        p.Feed(sequence());
      }
      // On average five steps go into one batch, which lets changes pile up between answers. The
      // last step is synced whatever the draw, or the end of a run could go unchecked.
      if (pick(5) == 0 || step == 199) {
        std::string parted = p.Sync();
        ASSERT_EQ(parted, "") << "run " << run << ", step " << step;
      }
    }
  }
}

TEST(EmulatorScreen, AScrolledLineIsAnsweredAsOneMoveAndItsRows) {
  EmulatorCore core(120, 40);
  std::string requests, replies;
  auto sync = [&] {
    std::string p;
    PutU32(p, 1);
    Frame(requests, kSync, p);
    replies.clear();
    EXPECT_TRUE(core.Take(requests.data(), requests.size(), replies));
    requests.clear();
    // The answer's frames by type.
    std::string types;
    // Walks from frame to frame: the type is the first byte and the payload's length the four
    // after it, so the next frame starts at the header's size plus that length.
    for (size_t at = 0; at + kHeader <= replies.size(); at += kHeader + GetU32(replies.data() + at + 1)) {
      types += replies[at];
    }
    return types;
  };
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\r\n";
  Frame(requests, kFeed, lines);
  // Its answer is dropped on purpose. It covers the hundred lines; after it, the next answer holds
  // just what the next feed changes.
  sync();
  // The cursor waits on the blank bottom row, 39. The text goes there and the line feed moves it
  // up to 38, so two rows are sent: 38 and the new 39.
  Frame(requests, kFeed, "one more\r\n");
  // The row written and the new bottom row (blank in the emulator's own
  // colours) come after the move.
  const std::string scrollAndRows{char(kScroll), char(kCells), char(kCells), char(kState), char(kAck)};
  EXPECT_EQ(sync(), scrollAndRows);
  // Three lines at once: still one move.
  Frame(requests, kFeed, "a\r\nb\r\nc\r\n");
  // Three rows written and the new bottom one make four, where sending the screen whole would take
  // forty.
  const std::string scrollAndFourRows{char(kScroll), char(kCells), char(kCells), char(kCells), char(kCells),
                                      char(kState), char(kAck)};
  EXPECT_EQ(sync(), scrollAndFourRows);
  Frame(requests, kFeed, "\x1b[5;1Hx");
  const std::string oneRow{char(kCells), char(kState), char(kAck)};
  EXPECT_EQ(sync(), oneRow);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

using namespace childproto;

TEST(EmulatorCore, ACursorRestoredBelowAShrunkScreenComesOntoIt) {
  // The restore whole in one request, or cut between two as the viewer may
  // cut what it sends.
  const std::vector<std::string> ways[] = {{"\x1b[?1049l\x1b#6x"}, {"\x1b[?10", "49l\x1b#6x"}, {"\x1b", "8\x1b#6x"}};
  for (const std::vector<std::string>& restore : ways) {
    EmulatorCore core(20, 10);
    std::string requests, replies;
    // Saves the cursor by the means the restore will use: ESC 7 for ESC 8, mode 1049 for its
    // reset. Row 9 is index 8, well below the three rows left after the resize.
    Frame(requests, kFeed, restore[0] == "\x1b" ? "\x1b[9;5H\x1b" "7" : "\x1b[9;5H\x1b[?1049h");
    std::string p;
    PutU16(p, 20);
    PutU16(p, 3);
    Frame(requests, kSize, p);
    // Each piece gets a frame of its own, so in the cut cases the core has to recognise a restore
    // whose beginning came in an earlier frame.
    for (const std::string& piece : restore) Frame(requests, kFeed, piece);
    ASSERT_TRUE(core.Take(requests.data(), requests.size(), replies));
    ChildScreen s;
    core.Read(s);
    // Index 2 is the last of the three rows. The column is kept, so the x follows four blanks.
    EXPECT_EQ(ChildRowText(s, 2).substr(0, 5), "    x") << restore.size() << " pieces, " << restore[0];
    EXPECT_EQ(s.cursorRow, 2);
  }
}

}  // namespace
}  // namespace qv
