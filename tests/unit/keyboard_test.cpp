/*
 * Queues key events on the simulated PC's host, then checks what the console's key and line
 * reading returns, echoes and leaves in the buffer. Input is scheduled before the call that
 * consumes it, and a ReadLine test ends its keys with Enter (13) so that the line is finished.
 * Ctrl-Break is no key code: it surfaces as a ProgramExit thrown from the console call that
 * notices it.
 */
#include <gtest/gtest.h>

#include "support/pc.h"

namespace qv::test {
namespace {

TEST(Keyboard, ExtendedKeysGiveZeroThenTheScanCode) {
  Pc pc;
  pc.Extended(kScanUp);
  pc.Key('a');
  EXPECT_EQ(pc.console.ReadKeyCode(), 0);
  EXPECT_TRUE(pc.console.KeyWaiting()) << "the scan code is still to come";
  EXPECT_EQ(pc.console.ReadKeyCode(), kScanUp);
  EXPECT_EQ(pc.console.ReadKeyCode(), 'a');
}

TEST(Keyboard, KeyWaitingConsumesNothing) {
  Pc pc;
  pc.Key('x');
  // Polls until the key has arrived; the further poll and the read then show that none of these
  // took it.
  while (!pc.console.KeyWaiting()) {
  }
  EXPECT_TRUE(pc.console.KeyWaiting());
  EXPECT_EQ(pc.console.ReadKeyCode(), 'x');
}

// The shift press has no character, so queuing it would make the read return 0 instead of 'q'.
TEST(Keyboard, ShiftAloneQueuesNothing) {
  Pc pc;
  pc.host.Key(0, 0x2A);
  pc.Key('q');
  EXPECT_EQ(pc.console.ReadKeyCode(), 'q');
}

TEST(Keyboard, TypeAheadHoldsFifteenKeysAndLosesNone) {
  Pc pc;
  std::string text = "the quick brown fox jumps";
  // All 25 characters are due at the same moment, ten more than the buffer holds, so the rest must
  // wait for room.
  for (char c : text) pc.host.Key(static_cast<uint8_t>(c), 0, pc.host.NowNs());
  std::string got;
  for (size_t i = 0; i < text.size(); ++i) got.push_back(static_cast<char>(pc.console.ReadKeyCode()));
  EXPECT_EQ(got, text);
}

TEST(Keyboard, CtrlBreakWritesCaretCAndExits255) {
  Pc pc;
  pc.Key('a');
  InputEvent e;
  e.key.ctrlBreak = true;
  // Due only once the machine is idle, so the 'a' queued earlier is read first.
  pc.host.Schedule(HeadlessHost::kWhenIdle, e);
  EXPECT_EQ(pc.console.ReadKeyCode(), 'a');
  pc.console.MoveCursor(1, 5);
  try {
    pc.console.ReadKeyCode();
    FAIL() << "Ctrl-Break must end the program";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 255);
  }
  EXPECT_EQ(pc.Text(1, 5, 2), "^C");
  EXPECT_EQ(pc.CursorRow(), 6);
  EXPECT_FALSE(pc.machine.KeyQueued()) << "the buffer is emptied";
}

// Output checks for Ctrl-Break too, so a program that never reads a key can still be stopped.
TEST(Keyboard, CtrlBreakIsNoticedByWriteText) {
  Pc pc;
  InputEvent e;
  e.key.ctrlBreak = true;
  pc.host.Schedule(pc.host.NowNs(), e);
  EXPECT_THROW(pc.console.WriteText("x"), ProgramExit);
}

struct LineCase {
  const char* name;
  std::vector<std::pair<uint8_t, uint8_t>> keys;  // (ch, scan); Enter is added
  std::string want;
  std::string wantEcho;  // row 1 after the line
};

TEST(ReadLine, EditingKeys) {
  // An erased character is overwritten with a blank, hence "a " in the echo. The extended key with
  // scan code 'H' must not be taken for the letter.
  const LineCase cases[] = {
      {"plain", {{'a', 0}, {'b', 0}}, "ab", "ab"},
      {"backspace", {{'a', 0}, {'b', 0}, {8, 0}}, "a", "a "},
      {"ctrl-s", {{'a', 0}, {'b', 0}, {19, 0}, {'c', 0}}, "ac", "ac"},
      {"esc clears", {{'a', 0}, {'b', 0}, {27, 0}, {'z', 0}}, "z", "z "},
      {"ctrl-a clears", {{'a', 0}, {1, 0}}, "", " "},
      {"backspace on empty", {{8, 0}, {'q', 0}}, "q", "q"},
      {"control keys ignored", {{'a', 0}, {9, 0}, {2, 0}, {'b', 0}}, "ab", "ab"},
      {"extended keys ignored", {{'a', 0}, {0, kScanLeft}, {0, 'H'}, {'b', 0}}, "ab", "ab"},
      {"high characters kept", {{0x82, 0}, {0xFF, 0}}, "\x82\xff", "\x82\xff"},
  };
  for (const LineCase& c : cases) {
    Pc pc;
    for (auto [ch, scan] : c.keys) pc.host.Key(ch, scan);
    pc.Key(13);
    EXPECT_EQ(pc.console.ReadLine(), c.want) << c.name;
    EXPECT_EQ(pc.Text(1, 1, c.wantEcho.size()), c.wantEcho) << c.name;
    EXPECT_EQ(pc.CursorRow(), 2) << c.name << ": Enter echoes a new line";
    EXPECT_EQ(pc.CursorColumn(), 1) << c.name;
  }
}

// The last four of the 130 characters are dropped, yet Enter still ends the line.
TEST(ReadLine, LimitIs126Characters) {
  Pc pc;
  pc.Type(std::string(130, 'k'));
  pc.Key(13);
  EXPECT_EQ(pc.console.ReadLine(), std::string(126, 'k'));
}

TEST(ReadLine, CtrlDAndCtrlFBringBackThePreviousLine) {
  Pc pc;
  pc.Type("hello");
  pc.Key(13);
  EXPECT_EQ(pc.console.ReadLine(), "hello");
  // Each Ctrl-D brings back one character of the previous line, so two give "he"; Ctrl-F brings
  // back all that remains.
  pc.Key(4);
  pc.Key(4);
  pc.Key(13);
  EXPECT_EQ(pc.console.ReadLine(), "he");
  pc.Type("x");
  pc.Key(6);
  pc.Key(13);
  EXPECT_EQ(pc.console.ReadLine(), "xe") << "previous line was \"he\": Ctrl-F continues at position 2";
  pc.Type("abc");
  pc.Key(6);
  pc.Key(13);
  EXPECT_EQ(pc.console.ReadLine(), "abc") << "nothing left to bring back";
}

TEST(ReadLine, EmptyLine) {
  Pc pc;
  pc.Key(13);
  EXPECT_EQ(pc.console.ReadLine(), "");
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

TEST(Keyboard, AFullBufferStillLetsTheHandlersSeeEveryKeyAtOnce) {
  Pc pc;
  int presses = 0;
  KeyboardHandler old = pc.machine.GetKeyboardVector();
  // The new handler must pass each event on to the old one, which queues the keys read below.
  pc.machine.SetKeyboardVector([&](const KeyEvent& e) {
    if (!e.release) ++presses;
    old(e);
  });
  for (int i = 0; i < 20; ++i) pc.host.Key(static_cast<uint8_t>('a' + i), 0, pc.host.NowNs());
  pc.console.CursorColumn();  // any console operation services the machine
  EXPECT_EQ(presses, 20) << "the handlers (the screen saver's among them) are never held back";
  std::string got;
  for (int i = 0; i < 20; ++i) got.push_back(static_cast<char>(pc.console.ReadKeyCode()));
  EXPECT_EQ(got, "abcdefghijklmnopqrst");
}

}  // namespace
}  // namespace qv::test
