// Execute VGA, the exit dialog and RunProgram on the headless PC, with
// children that really run.
#include "app/launcher.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pc/mouse.h"
#include "support/launch_files.h"
#include "support/pc.h"

namespace qv {
namespace {

using test::launch::ReadFile;
using test::launch::ScopedEnv;
using test::launch::ScratchDir;
using test::launch::WriteFile;

constexpr uint8_t kEsc = 27;
constexpr uint8_t kEnter = 13;

// Which list Execute VGA opened ("" for none) and how many programs ran.
struct Outcome {
  std::string mask;
  int runs;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{mask '" << o.mask << "', runs " << o.runs << "}";
}

// A scratch directory made current for the test, children run for real (on
// the host's pseudo-terminal), and
// the launcher's settings cleared.
class Launcher : public ::testing::Test {
 protected:
  Launcher() {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    pc.host.SetTimeLimitNs(pc.host.NowNs() + 600'000 * test::kMs);
  }
  ~Launcher() override { std::filesystem::current_path(old_); }

  void MouseOn() {
    pc.state.mouseOn = 1;
    ASSERT_TRUE(MouseReset(pc.machine));
  }
  // A native program that adds a line to ran.txt each time it runs.
  void WriteProgram(const std::string& name, mode_t mode = 0755) {
    WriteFile(dir / name, "#!/bin/sh\necho \"$0\" >> '" + (dir / "ran.txt") + "'\n", mode);
  }
  int Runs() {
    std::string log = ReadFile(dir / "ran.txt");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }
  // The exit dialog entered as the menu calls it; the command it leaves.
  uint16_t Exit() {
    uint16_t command = 13;
    ExitDialog(pc.console, pc.state, command);
    return command;
  }
  Outcome RunExecuteVga() {
    ExecuteVga(pc.console, pc.state);
    return {pc.state.launchMask.str(), Runs()};
  }

  ScratchDir dir;
  test::Pc pc;
  ScopedEnv dosbox_{"QUIXVIEW_DOSBOX", nullptr};
  ScopedEnv shell_{"QUIXVIEW_SHELL", nullptr};

 private:
  std::filesystem::path old_;
};

TEST_F(Launcher, ExecuteVgaShowsItsScreen) {
  pc.Key(kEsc);
  ExecuteVga(pc.console, pc.state);
  EXPECT_EQ(pc.Text(37, 8, 11), "DISPLAY VGA");
  EXPECT_EQ(pc.state.launchDone, 1);
}

TEST_F(Launcher, ExecuteVgaKeys) {
  WriteProgram("RUN.EXE");
  WriteProgram("RUN.COM");
  struct Case {
    std::vector<uint8_t> keys;  // on the Execute VGA screen; Enter, Esc follow for the picker
    Outcome outcome;
  };
  const Case cases[] = {
      {{'1'}, {"*.exe", 1}},      {{'2'}, {"*.com", 1}},
      {{kEsc}, {"", 0}},          {{'x', '3', 'e', '1'}, {"*.exe", 1}},  // other keys are dropped
      {{'q', '2'}, {"*.com", 1}},
  };
  for (const Case& c : cases) {
    pc.state.launchMask = "";
    std::filesystem::remove(dir / "ran.txt");
    for (uint8_t k : c.keys) pc.Key(k);
    if (c.keys.back() != kEsc) {
      pc.Key(kEnter);
      pc.Key(kEsc);
    }
    EXPECT_EQ(RunExecuteVga(), c.outcome) << "last key " << int(c.keys.back());
    EXPECT_TRUE(pc.host.ScriptDone());
    EXPECT_EQ(pc.state.fileTable, nullptr);
  }
}

TEST_F(Launcher, ExecuteVgaClicks) {
  WriteProgram("RUN.EXE");
  WriteProgram("RUN.COM");
  MouseOn();
  struct Case {
    int column, row;
    Outcome outcome;
  };
  const Case cases[] = {
      {21, 9, {"*.exe", 1}}, {31, 11, {"*.exe", 1}}, {37, 10, {"*.com", 1}},
      {47, 9, {"*.com", 1}}, {53, 9, {"", 0}},       {63, 11, {"", 0}},
  };
  for (const Case& c : cases) {
    pc.state.launchMask = "";
    std::filesystem::remove(dir / "ran.txt");
    pc.Click(c.column, c.row);
    if (!c.outcome.mask.empty()) {
      pc.Key(kEnter);
      pc.Key(kEsc);
    }
    EXPECT_EQ(RunExecuteVga(), c.outcome) << c.column << "," << c.row;
    // Only the release of a click that closed the screen may be left.
    EXPECT_LE(pc.host.PendingEvents(), 1u);
  }
}

TEST_F(Launcher, ExecuteVgaIgnoresClicksBesideTheButtons) {
  MouseOn();
  for (auto [column, row] : {std::pair{20, 10}, {32, 10}, {48, 9}, {64, 11}, {25, 8}, {40, 12}}) {
    pc.Click(column, row, 1);
    pc.Click(column, row, 2);  // the right button counts like the left
  }
  pc.Click(60, 10);  // Esc's box ends it
  EXPECT_EQ(RunExecuteVga(), (Outcome{"", 0}));
  EXPECT_LE(pc.host.PendingEvents(), 1u);
}

TEST_F(Launcher, ExecuteVgaWithTheMouseOffIgnoresClicks) {
  pc.Click(25, 10);
  pc.Click(40, 10);
  pc.Key(kEsc);
  EXPECT_EQ(RunExecuteVga(), (Outcome{"", 0}));
  EXPECT_TRUE(pc.host.ScriptDone());
}

TEST_F(Launcher, OtherKeyWithAButtonDownLeavesTheClickToAct) {
  WriteProgram("RUN.COM");
  MouseOn();
  // The child takes no time here, so the keys timed for after it reach the
  // picker rather than the child.
  pc.host.childRunner = test::launch::SpawnAndWait;
  // Pointer press and key arrive together, so the wait sees both.
  InputEvent press;
  press.kind = InputEvent::Kind::Pointer;
  press.pointer = {40, 10, 1};
  const uint64_t at = pc.host.NowNs() + 500 * test::kMs;
  pc.host.Schedule(at, press);
  pc.host.Key('x', 0, at);
  pc.host.Pointer(40, 10, 0, at + test::kMs);
  pc.host.Key(kEnter, 0, at + 2 * test::kMs);
  pc.host.Key(kEsc, 0, at + 3 * test::kMs);
  EXPECT_EQ(RunExecuteVga(), (Outcome{"*.com", 1}));
}

TEST_F(Launcher, ProgramListComesBackAfterEachRun) {
  WriteProgram("A.EXE");
  WriteProgram("B.EXE");
  WriteFile(dir / "NOTE.TXT", "", 0755);
  pc.state.pickerDone = 1;  // as a Display Ansi visit leaves it
  pc.Key('1');
  pc.Key(kEnter);
  pc.Key(kEnter);
  pc.Extended(80);  // Down to the other program
  pc.Key(kEnter);
  pc.Key(kEsc);
  EXPECT_EQ(RunExecuteVga(), (Outcome{"*.exe", 3}));
  ASSERT_EQ(pc.host.children.size(), 3u);
  std::string second = pc.host.children[2][0];
  EXPECT_NE(pc.host.children[0][0], second);
  for (const auto& argv : pc.host.children) {
    EXPECT_EQ(argv.size(), 1u);  // an empty command line
    EXPECT_TRUE(std::filesystem::path(argv[0]).is_absolute()) << argv[0];
  }
  EXPECT_EQ(pc.state.fileCount, 2);
  EXPECT_EQ(pc.state.pickerDone, 1);
  EXPECT_TRUE(pc.host.ScriptDone());
}

// A program of a long name is listed under its alias and run by its real name.
TEST_F(Launcher, ALongNameRunsUnderItsRealName) {
  WriteProgram("My Demo Program.exe");
  pc.state.pickerDone = 1;
  pc.Key('1');
  pc.Key(kEnter);  // the one program
  pc.Key(kEsc);
  EXPECT_EQ(RunExecuteVga(), (Outcome{"*.exe", 1}));
  ASSERT_EQ(pc.host.children.size(), 1u);
  EXPECT_EQ(std::filesystem::path(pc.host.children[0][0]).filename(), "My Demo Program.exe");
}

TEST_F(Launcher, AnEmptyListEndsTheScreen) {
  pc.Key('2');
  pc.Key(kEsc);
  EXPECT_EQ(RunExecuteVga(), (Outcome{"*.com", 0}));
  EXPECT_EQ(pc.state.fileCount, 0);
  EXPECT_TRUE(pc.host.children.empty());
}

TEST_F(Launcher, StartErrorIsShownAndConfirmedWithEnter) {
  WriteProgram("NORUN.EXE", 0644);
  // The frames show what the user sees while the line is read.
  std::vector<std::string> seen;
  pc.host.OnPresent([&](uint64_t, const ScreenFrame& f) {
    if (f.cursorColumn != 2 || f.cursorRow == 0) return;
    auto row = [&](int r) {
      std::string s;
      for (int c = 0; c < f.columns; ++c)
        s.push_back(static_cast<char>(f.cells[(r * f.columns + c) * 2]));
      return s;
    };
    if (row(f.cursorRow).starts_with("ok")) seen.push_back(row(f.cursorRow - 1));
  });
  pc.Key('1');
  pc.Key(kEnter);
  pc.Type("ok\r");
  pc.Key(kEsc);
  EXPECT_EQ(RunExecuteVga(), (Outcome{"*.exe", 0}));
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(seen.back().find("NORUN.EXE5"), std::string::npos) << seen.back();
  EXPECT_TRUE(pc.host.children.empty());
  EXPECT_TRUE(pc.host.ScriptDone());
}

TEST_F(Launcher, ExitDialogKeys) {
  struct Case {
    std::vector<uint8_t> keys;
    uint16_t command;
  };
  const Case cases[] = {
      {{'y'}, 13},       {{'Y'}, 13},       {{'n'}, 11},           {{'N'}, 11},
      {{kEsc, 'n'}, 11}, {{kEsc, 'y'}, 13}, {{'1', 'x', 'N'}, 11},
  };
  for (const Case& c : cases) {
    for (uint8_t k : c.keys) pc.Key(k);
    EXPECT_EQ(Exit(), c.command) << "last key " << c.keys.back();
    EXPECT_TRUE(pc.host.ScriptDone());
    EXPECT_EQ(pc.Text(37, 8, 11), "EXIT to DOS");
  }
  EXPECT_TRUE(pc.host.children.empty());
}

TEST_F(Launcher, ExitDialogClicks) {
  WriteProgram("shell");
  ScopedEnv shell("QUIXVIEW_SHELL", (dir / "shell").c_str());
  MouseOn();
  struct Case {
    int column, row;
    uint16_t command;
    int runs;
  };
  const Case cases[] = {
      {21, 9, 13, 0},  {31, 11, 13, 0}, {37, 10, 11, 0},
      {47, 11, 11, 0}, {53, 9, 11, 1},  {63, 11, 11, 2},
  };
  for (const Case& c : cases) {
    pc.Click(32, 10);  // between two buttons: nothing
    pc.Click(c.column, c.row);
    EXPECT_EQ(Exit(), c.command) << c.column << "," << c.row;
    EXPECT_EQ(Runs(), c.runs) << c.column << "," << c.row;
    // Shown once on opening, hidden once on every way out.
    EXPECT_EQ(pc.machine.mouse().showCount, -1) << c.column << "," << c.row;
    EXPECT_LE(pc.host.PendingEvents(), 1u);
  }
}

TEST_F(Launcher, ShellRunsTheSettingWithTheScreenHandedOver) {
  WriteProgram("qvshell");
  WriteProgram("login");
  struct Case {
    const char* setting;  // QUIXVIEW_SHELL
    std::string shell;    // what runs
  };
  const Case cases[] = {
      {"qvshell", dir / "qvshell"}, {nullptr, dir / "login"}, {"", dir / "login"}};
  ScopedEnv login("SHELL", (dir / "login").c_str());
  for (const Case& c : cases) {
    std::string setting = c.setting && *c.setting ? dir / c.setting : "";
    ScopedEnv shell("QUIXVIEW_SHELL", c.setting ? setting.c_str() : nullptr);
    pc.host.children.clear();
    pc.Key('s');
    EXPECT_EQ(Exit(), 11);
    ASSERT_EQ(pc.host.children.size(), 1u);
    EXPECT_EQ(pc.host.children[0], std::vector<std::string>{c.shell});
    EXPECT_EQ(pc.Text(35, 15, 14), "EXIT to Return");
    EXPECT_EQ(pc.host.notices.back(), "EXIT to Return") << "shown where the shell starts";
    EXPECT_EQ(pc.CursorColumn(), 1);
    EXPECT_EQ(pc.CursorRow(), 16);
    EXPECT_TRUE(pc.host.LastFrame().cursorVisible);
  }
  EXPECT_EQ(Runs(), 3);
}

TEST_F(Launcher, ShellErrorsShowForOneSecond) {
  WriteProgram("noexec", 0644);
  WriteFile(dir / "plain", "text\n", 0755);
  struct Case {
    std::string shell;
    std::string message;  // at column 1, row 16
  };
  const Case cases[] = {
      {dir / "missing", "Command.com not found"},
      {dir / "gone/sh", "Path not found"},
      {dir / "noexec", "Access denied"},
      {dir / "plain", ""},  // 11 has no message
  };
  for (const Case& c : cases) {
    ScopedEnv shell("QUIXVIEW_SHELL", c.shell.c_str());
    pc.Key('S');
    uint64_t before = pc.NowMs();
    EXPECT_EQ(Exit(), 11);
    EXPECT_EQ(pc.Text(1, 16, 22), (c.message + std::string(22, ' ')).substr(0, 22)) << c.shell;
    // The opening 100 ms and the message's second, no longer.
    const uint64_t shown = pc.NowMs() - before;
    EXPECT_GE(shown, 1100u) << c.shell;
    EXPECT_LT(shown, 1200u) << c.shell;
  }
  EXPECT_TRUE(pc.host.children.empty());
}

TEST_F(Launcher, RunProgramTable) {
  ScratchDir bin;
  WriteFile(bin / "fake-dosbox",
            "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + (dir / "emu-args.txt") + "'\n",
            0755);
  WriteProgram("native.sh");
  WriteProgram("norun.sh", 0644);
  WriteFile(dir / "GAME.EXE", test::launch::MzImage(), 0644);
  WriteFile(dir / "TINY.COM", "\xb4\x4c\xcd\x21", 0644);
  WriteFile(dir / "NOSHEBANG", "echo hi\n", 0755);

  struct Case {
    std::string path;
    const char* dosbox;  // QUIXVIEW_DOSBOX, null when unset
    int code;
    int runs;
    std::string emulatorArgs;
  };
  const std::string fake = bin / "fake-dosbox";
  const std::string withConf = fake + " -conf quiet.conf";
  const Case cases[] = {
      {"native.sh", nullptr, 0, 1, ""},
      {dir / "native.sh", nullptr, 0, 1, ""},
      {"missing.exe", nullptr, 2, 0, ""},
      {"absent/missing.exe", nullptr, 3, 0, ""},
      {"norun.sh", nullptr, 5, 0, ""},
      {"NOSHEBANG", nullptr, 11, 0, ""},
      {"GAME.EXE", nullptr, 2, 0, ""},  // no emulator on PATH
      {"GAME.EXE", fake.c_str(), 0, 0, (dir / "GAME.EXE") + "\n-exit\n"},
      {"TINY.COM", withConf.c_str(), 0, 0,
       "-conf\nquiet.conf\n" + (dir / "TINY.COM") + "\n-exit\n"},
  };
  // A search path that holds a shell but no dosbox.
  ScopedEnv path("PATH", "/bin:/usr/bin");
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "ran.txt");
    std::filesystem::remove(dir / "emu-args.txt");
    ScopedEnv dosbox("QUIXVIEW_DOSBOX", c.dosbox);
    EXPECT_EQ(RunProgram(pc.console, c.path), c.code) << c.path;
    EXPECT_EQ(Runs(), c.runs) << c.path;
    EXPECT_EQ(ReadFile(dir / "emu-args.txt"), c.emulatorArgs) << c.path;
  }
}

TEST_F(Launcher, ChildStartErrorsFollowDosNumbering) {
  WriteProgram("native.sh");
  for (auto [err, code] : {std::pair{ENOMEM, 8}, {E2BIG, 8}, {ETXTBSY, 5}, {ENOEXEC, 11}}) {
    pc.host.childRunner = [err = err](const std::vector<std::string>&) { return err; };
    EXPECT_EQ(RunProgram(pc.console, "native.sh"), code) << "errno " << err;
  }
}

TEST_F(Launcher, MachineRunsWhileTheChildRuns) {
  WriteProgram("native.sh");
  uint64_t ticksSeen = 0;
  pc.host.childRunner = [&](const std::vector<std::string>&) {
    ticksSeen = pc.machine.TickCount();
    return 0;
  };
  pc.host.AdvanceNs(1000 * test::kMs);  // about 18 ticks fall due
  uint64_t before = pc.machine.TickCount();
  EXPECT_EQ(RunProgram(pc.console, "native.sh"), 0);
  EXPECT_GE(ticksSeen, before + 18);
}

}  // namespace
}  // namespace qv
