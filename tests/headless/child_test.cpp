// Children on the headless host: real programs on a pseudo-terminal with its
// emulator, in real time. What the child shows, the saver over it, keys into
// it, a hang-up while it runs, and children that misbehave.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "platform/child/child_screen.h"
#include "screens/catalogue.h"
#include "services/saver.h"
#include "support/launch_files.h"
#include "support/pc.h"

namespace qv {
namespace {

using test::kMs;
using test::launch::ReadFile;
using test::launch::ScopedEnv;
using test::launch::ScratchDir;
using test::launch::WriteFile;

bool LogoAt(const ScreenFrame& f, int column, int row) {
  if (f.columns != 80 || f.rows < 25) return false;
  for (int i = 0; i < kSaverLogoRows; ++i) {
    if (std::memcmp(f.cells + (row - 1 + i) * 160 + (column - 1) * 2, SaverLogo() + i * 160, 88) !=
        0)
      return false;
  }
  return true;
}

bool ScreenHas(const ChildScreen& s, const std::string& text) {
  for (int r = 0; r < s.rows; ++r) {
    if (ChildRowText(s, r).find(text) != std::string::npos) return true;
  }
  return false;
}

class Child : public ::testing::Test {
 protected:
  Child() {
    InstallSaver(pc.console, pc.state);
    // Real time passes while a child runs: a child that hangs fails the test.
    pc.host.SetTimeLimitNs(pc.host.NowNs() + 60'000 * kMs);
  }
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = dir / name;
    WriteFile(path, "#!/bin/sh\n" + body, 0755);
    return path;
  }

  ScratchDir dir;
  test::Pc pc;
};

TEST_F(Child, ItsScreenIsSeenThroughTheHost) {
  std::string path =
      Script("show.sh",
             "printf '\\033[31mR\\033[0m \\033[1;4;7mB\\033[0m \\033[38;5;200mI\\033[0m "
             "\\033[38;2;170;85;0mT\\033[0m \\303\\251\\344\\270\\255x\\n'\n"
             "printf 'prompt> '\nread line\n");
  std::vector<ChildScreen> shown;
  pc.host.OnChildScreen([&](uint64_t, const ChildScreen& s) { shown.push_back(s); });
  pc.host.TypeToChild("\r");
  ASSERT_EQ(RunProgram(pc.console, path), 0);

  // While it waited for its line: the prompt with the cursor after it.
  bool waiting = false;
  for (const ChildScreen& s : shown) {
    if (ChildRowText(s, 1).starts_with("prompt> ") && s.cursorRow == 1 && s.cursorColumn == 8 &&
        s.cursorVisible) {
      waiting = true;
    }
  }
  EXPECT_TRUE(waiting) << "the waiting child's screen was never shown";

  const ChildScreen& s = pc.host.LastChildScreen();
  ASSERT_EQ(s.columns, 80);
  ASSERT_EQ(s.rows, 25);
  using K = ChildColour::Kind;
  struct Cell {
    int column;
    char32_t text;
    uint8_t width;
    uint8_t attrs;
    K fgKind;
    uint8_t index;
    uint32_t rgb;
  };
  const Cell cells[] = {
      {0, U'R', 1, 0, K::Indexed, 1, 0xAA0000},  // red is the VGA's
      {2, U'B', 1, kChildBold | kChildUnderline | kChildReverse, K::Default, 0, 0xAAAAAA},
      {4, U'I', 1, 0, K::Indexed, 200, 0xFF00CC},  // libvterm's own 256-colour cube
      {6, U'T', 1, 0, K::Rgb, 0, 0xAA5500},
      {8, U'é', 1, 0, K::Default, 0, 0xAAAAAA},
      {9, U'中', 2, 0, K::Default, 0, 0xAAAAAA},
      {11, U'x', 1, 0, K::Default, 0, 0xAAAAAA},
  };
  for (const Cell& c : cells) {
    const ChildCell& got = s.At(c.column, 0);
    EXPECT_EQ(got.text[0], c.text) << c.column;
    EXPECT_EQ(got.width, c.width) << c.column;
    EXPECT_EQ(got.attrs, c.attrs) << c.column;
    EXPECT_EQ(got.fg.kind, c.fgKind) << c.column;
    if (c.fgKind == K::Indexed) {
      EXPECT_EQ(got.fg.index, c.index) << c.column;
    }
    EXPECT_EQ(got.fg.rgb, c.rgb) << c.column;
  }
  EXPECT_EQ(s.At(10, 0).width, 0) << "the right half of the wide character";
  EXPECT_EQ(ChildRowText(s, 0).substr(0, 14), "R B I T é中x");
}

TEST_F(Child, SaverCoversItAndAKeyBringsBackItsScreenAsItIsNow) {
  // The saver starts at once and blanks 20 ticks (1.1 s) later; the child
  // writes again while it is covered.
  pc.state.saverTimeoutTicks = 5;
  pc.state.idleTicks = 80;
  std::string out = dir / "out.txt";
  std::string path = Script("saver.sh",
                            "echo first\nsleep 2\necho later\nIFS= read -r line\n"
                            "echo \"got:$line\" > '" +
                                out + "'\n");
  const uint64_t start = pc.host.NowNs();
  const uint64_t keyAt = start + 3200 * kMs;
  pc.host.Key('k', 0x25, keyAt);
  pc.host.Key(13, 0x1C, keyAt + 300 * kMs);

  uint64_t logoAt = 0;
  pc.host.OnPresent([&](uint64_t at, const ScreenFrame& f) {
    if (logoAt == 0 && LogoAt(f, 2, 1)) logoAt = at;
  });
  struct Shown {
    uint64_t at;
    bool later;
  };
  std::vector<Shown> shown;
  pc.host.OnChildScreen([&](uint64_t at, const ChildScreen& s) {
    shown.push_back({at, ScreenHas(s, "later")});
  });
  ASSERT_EQ(RunProgram(pc.console, path), 0);

  ASSERT_NE(logoAt, 0u) << "the saver's logo never covered the child";
  EXPECT_LT(logoAt, keyAt);
  bool drawnWhileCovered = false, backWithLater = false;
  for (const Shown& s : shown) {
    if (s.at > logoAt && s.at < keyAt) drawnWhileCovered = true;
    if (s.at >= keyAt && !backWithLater) backWithLater = s.later;
  }
  EXPECT_FALSE(drawnWhileCovered) << "the child's output was drawn over the saver";
  EXPECT_TRUE(backWithLater) << "the key did not bring back the child's current screen";
  // The restoring key was passed on: the child read it.
  EXPECT_EQ(ReadFile(out), "got:k\n");
  // Its keys were the child's; the saver is counting again.
  EXPECT_FALSE(pc.machine.KeyQueued());
  EXPECT_EQ(pc.state.saverScreenSaved, 0);
  EXPECT_EQ(pc.state.saverActive, 0);
}

TEST_F(Child, KeysReachTheChildAndTheKeyboardHandlers) {
  std::string out = dir / "keys.txt";
  std::string path =
      Script("keys.sh", "IFS= read -r line\nprintf '%s' \"$line\" > '" + out + "'\n");
  int presses = 0;
  KeyboardHandler saver = pc.machine.GetKeyboardVector();
  pc.machine.SetKeyboardVector([&](const KeyEvent& e) {
    if (!e.release) ++presses;
    saver(e);
  });
  struct Key {
    uint8_t ch, scan;
  };
  const Key keys[] = {{'a', 0x1E}, {0, 0x48}, {0, 0x3B}, {1, 0x1E}, {0x82, 0x12}, {13, 0x1C}};
  for (const Key& k : keys) pc.host.KeyToChild(k.ch, k.scan);
  pc.state.idleTicks = 100;
  ASSERT_EQ(RunProgram(pc.console, path), 0);
  // As the child's terminal sends them: Up and F1 in its normal cursor mode,
  // Ctrl-A as 01, é as UTF-8.
  EXPECT_EQ(ReadFile(out), "a\x1b[A\x1bOP\x01\xc3\xa9");
  EXPECT_EQ(presses, 6) << "every key goes through the machine's keyboard path";
  EXPECT_FALSE(pc.machine.KeyQueued()) << "the child's keys are not left for the viewer";
  EXPECT_FALSE(pc.machine.BreakPending());
}

TEST_F(Child, HangUpEndsAChildThatIgnoresIt) {
  std::string pidFile = dir / "pid", heard = dir / "heard";
  // A second process of its group, stopped, hears the hang-up too and may
  // end on it.
  std::string path = Script("stubborn.sh",
                            "sh -c 'trap \"echo hup > \\\"$0\\\"; exit 0\" HUP; kill -STOP $$\n"
                            "while :; do sleep 0.1; done' '" + heard + "' &\n"
                            "trap '' HUP\necho $$ > '" + pidFile +
                                "'\nwhile :; do sleep 1; done\n");
  const uint64_t start = pc.host.NowNs();
  pc.host.HangUpAt(start + 500 * kMs);
  ASSERT_EQ(RunProgram(pc.console, path), 0);
  EXPECT_EQ(pc.host.LastChildEnd(), ChildEnd::HungUp);
  // SIGHUP first, SIGKILL when the child had 2 s to end.
  EXPECT_GE(pc.host.NowNs() - start, 2500 * kMs);
  int pid = std::atoi(ReadFile(pidFile).c_str());
  ASSERT_GT(pid, 0);
  EXPECT_NE(kill(pid, 0), 0) << "the child outlived the hang-up";
  EXPECT_EQ(ReadFile(heard), "hup\n") << "the rest of its group was not sent SIGHUP";
}

TEST_F(Child, MisbehavingChildrenEndTheWaitAndHarmNothing) {
  struct Case {
    const char* name;
    std::string body;
    const char* last;  // on the screen at the end, or null
  };
  const Case cases[] = {
      {"exits at once", "exit 3\n", nullptr},
      {"binary garbage", "head -c 4000000 /dev/urandom\nprintf '\\033c'\necho END\n", "END"},
      {"over-long CSI",
       "i=0\nwhile [ $i -lt 2000 ]; do printf '\\033[1;2;3;4;5;6;7;8;9;10;11;12;"
       "13;14;15;16;17;18;19;20;21;22;23;24;25m'; i=$((i+1)); done\necho END\n",
       "END"},
      {"endless escapes",
       "yes \"$(printf '\\033[1;31m\\033[2J\\033[H\\033]0;t\\007\\033[?1049h')\" "
       "| head -c 3000000\nprintf '\\033[?1049l\\033[0m'\necho END\n",
       "END"},
      {"background job keeps the terminal", "sleep 30 &\necho END\n", "END"},
      {"changes its window size", "stty cols 40 rows 10\necho END\n", "END"},
      {"raw mode and the alternate screen left on",
       "stty raw -echo\nprintf '\\033[?1049h\\033[?1000h\\033[?25lEND'\n", "END"},
  };
  for (const Case& c : cases) {
    std::string path = Script("bad.sh", c.body);
    EXPECT_EQ(RunProgram(pc.console, path), 0) << c.name;
    const ChildScreen& s = pc.host.LastChildScreen();
    EXPECT_EQ(s.columns, 80) << c.name;
    EXPECT_EQ(s.rows, 25) << c.name;
    if (c.last) {
      EXPECT_TRUE(ScreenHas(s, c.last)) << c.name;
    }
  }
  // The viewer's own screen and its keyboard are untouched.
  EXPECT_EQ(pc.Mode(), 3);
  EXPECT_FALSE(pc.machine.KeyQueued());
}

TEST_F(Child, ANeverReadingChildLosesInputNotTheViewer) {
  std::string path = Script("deaf.sh", "sleep 1\necho END\n");
  const uint64_t at = pc.host.NowNs() + 100 * kMs;
  for (int i = 0; i < 20000; ++i) pc.host.Key('z', 0x2C, at);
  ASSERT_EQ(RunProgram(pc.console, path), 0);
  EXPECT_TRUE(ScreenHas(pc.host.LastChildScreen(), "END"));
  EXPECT_FALSE(pc.machine.KeyQueued());
}

TEST_F(Child, GetsTheScreenSizeAndEachResize) {
  pc.host.SetChildSize(100, 30);
  std::string path = Script("size.sh",
                            "trap 'stty size > \"$0.winch\"' WINCH\nstty size\n"
                            "i=0\nwhile [ $i -lt 30 ]; do sleep 0.1; i=$((i+1)); done\n"
                            "stty size\n");
  bool stormed = false;
  std::string firstLook;
  pc.host.OnChildScreen([&](uint64_t, const ChildScreen& s) {
    if (firstLook.empty() && ScreenHas(s, "30 100")) firstLook = "30 100";
    // Once it has looked: a storm of resizes, ending at 90 x 28.
    ChildSession* child = pc.host.RunningChild();
    if (stormed || child == nullptr || firstLook.empty()) return;
    stormed = true;
    for (int i = 0; i < 500; ++i) child->Resize(20 + i % 100, 5 + i % 40);
    child->Resize(90, 28);
  });
  ASSERT_EQ(RunProgram(pc.console, path), 0);
  const ChildScreen& s = pc.host.LastChildScreen();
  EXPECT_EQ(firstLook, "30 100") << "the size it started with";
  EXPECT_EQ(s.columns, 90);
  EXPECT_EQ(s.rows, 28);
  EXPECT_TRUE(ScreenHas(s, "28 90")) << "the child's last look at its size";
  EXPECT_EQ(ReadFile(path + ".winch"), "28 90\n") << "SIGWINCH with the final size";
}

TEST_F(Child, RedrawsForAFreshEmulatorAndEndsWhenEmulatorsKeepDying) {
  // Each time the emulator dies the child is told to redraw (SIGWINCH); the
  // third death within a minute ends the child with a notice.
  std::string path = Script("redraw.sh",
                            "trap 'echo WINCH' WINCH\necho ready\n"
                            "i=0\nwhile [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\necho TIMEOUT\n");
  int kills = 0;
  pid_t killed = -1;
  pc.host.OnChildScreen([&](uint64_t, const ChildScreen& s) {
    ChildSession* child = pc.host.RunningChild();
    if (child == nullptr || kills >= 3) return;
    pid_t emulator = child->terminal().EmulatorPid();
    bool due = kills == 0 ? ScreenHas(s, "ready") : ScreenHas(s, "WINCH");
    if (!due || emulator <= 0 || emulator == killed) return;
    kill(emulator, SIGKILL);
    killed = emulator;
    ++kills;
  });
  ASSERT_EQ(RunProgram(pc.console, path), 0);
  EXPECT_EQ(kills, 3) << "the child redrew after each of the first two";
  EXPECT_EQ(pc.host.LastChildEnd(), ChildEnd::EmulatorFailed);
  const ChildScreen& s = pc.host.LastChildScreen();
  EXPECT_TRUE(ScreenHas(s, ChildSession::kEmulatorFailed)) << ChildRowText(s, s.rows - 1);
  EXPECT_FALSE(ScreenHas(s, "TIMEOUT"));
}

TEST_F(Child, TheShellLeavesNoStaleScreenWhenItEndsUnderTheSaver) {
  // The fault: the saver started during the shell, the shell ended under it,
  // and the next key brought back the viewer's screen from before the shell.
  std::string shell = Script("shell.sh", "sleep 2\n");
  ScopedEnv env("QUIXVIEW_SHELL", shell.c_str());
  pc.state.saverTimeoutTicks = 5;
  pc.state.idleTicks = 80;
  uint16_t command = 13;
  pc.Key('S');
  ExitDialog(pc.console, pc.state, command);
  EXPECT_EQ(command, 11);
  EXPECT_EQ(pc.state.saverScreenSaved, 0);
  EXPECT_EQ(pc.state.saverActive, 0);
  // The menu comes next; a key then leaves it as it is.
  pc.console.SetForeground(7);
  pc.console.ClearScreen();
  pc.console.WriteText("MENU");
  pc.Key('x');
  EXPECT_EQ(pc.console.ReadKeyCode(), 'x');
  EXPECT_EQ(pc.Text(1, 1, 4), "MENU");
}

}  // namespace
}  // namespace qv
