// Change Video Mode, Mouse On/Off, Change Directory and Change File Mask on
// the headless PC.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "screens/catalogue.h"
#include "screens/crunched.h"
#include "settings/choice_dialogs.h"
#include "settings_fixture.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Change Video Mode ---------------------------------------------------------

struct VideoCase {
  uint16_t start;
  bool mouse;
  Script script;
  uint16_t stored;
  char newSlot;  // at (50, 14) at the end
  uint64_t ms;   // 150 for each cycle that took its input
};

TEST(SettingsVideoMode, KeysAndClicks) {
  const char blank = ' ';
  const VideoCase cases[] = {
      {3, false, {Ch('5'), kEnterKey}, 259, '5', 300},
      {3, false, {Ch('1'), kEnterKey}, 0, '1', 300},
      {0, false, {Ch('2'), Ch('4'), kEnterKey}, 3, '4', 450},
      {259, false, {Ch('3'), kEnterKey}, 2, '3', 300},
      {3, false, {Ch('3'), kEscKey}, 3, '3', 300},
      {3, false, {Ch('0'), kEnterKey}, 3, blank, 300},  // taken, changes nothing
      {3, false, {Ch('6'), Ch('9'), Ch('x'), kUp, kDown, kEnterKey}, 3, blank, 150},  // not taken
      {3, false, {kEnterKey}, 3, blank, 150},
      {3, false, {kEscKey}, 3, blank, 150},
      {3, false, {Click(25, 9), kEnterKey}, 3, blank, 150},  // clicks need mouse support
      // Mouse support on.
      {3, true, {Click(25, 9), Click(25, 7)}, 1, '2', 300},  // [2]:, then [ESC]: EXIT keeps it
      {3, true, {Click(25, 9), kEscKey}, 3, '2', 300},
      {3, true, {Click(24, 8, 2), Click(28, 12, 4), kEnterKey}, 259, '5', 450},
      {3, true, {Click(28, 11), Click(24, 7)}, 3, '4', 300},
      {259, true, {Click(26, 7)}, 259, blank, 150},
      // Outside columns 24-28 a click is no input.
      {3,
       true,
       {Click(23, 9), Click(29, 9), Click(34, 7), Click(25, 13), Click(25, 6), kEnterKey},
       3,
       blank,
       150},
      // A key with the pointer resting over a label counts as a click there.
      {3, true, {Rest(26, 10), Ch('x'), Rest(70, 20), kEnterKey}, 2, '3', 300},
      {3, true, {Rest(26, 10), kEscKey}, 3, '3', 150},
      {3, true, {Rest(25, 7), Ch('x')}, 3, blank, 150},
      // Enter or Esc with the pointer anywhere on a row still takes the row.
      {3, true, {Rest(70, 9), kEnterKey}, 1, '2', 150},
      {3, true, {Rest(70, 9), Ch('x'), kEnterKey}, 1, '2', 150},
      {3, true, {Rest(70, 7), kEnterKey}, 3, blank, 150},
      // A digit clears the position: row 8 does not also count.
      {3, true, {Rest(26, 8), Ch('3'), Rest(1, 1), kEnterKey}, 2, '3', 300},
      {3, true, {Rest(26, 8), Ch('0'), Rest(1, 1), kEnterKey}, 3, blank, 300},
  };
  for (const VideoCase& c : cases) {
    Pc pc;
    uint16_t mode = c.start;
    uint64_t ms =
        RunScripted(pc, c.mouse, c.script, [&] { ChangeVideoMode(pc.console, pc.state, mode); });
    SCOPED_TRACE("from " + std::to_string(c.start) + ": " + Describe(c.script));
    EXPECT_EQ(mode, c.stored);
    EXPECT_EQ(pc.Char(50, 14), c.newSlot);
    if (c.newSlot != blank) {
      EXPECT_EQ(pc.Attr(50, 14) & 0x0F, kWhite);
    }
    EXPECT_EQ(ms, c.ms);
    EXPECT_TRUE(pc.host.ScriptDone());
    EXPECT_EQ(pc.Mode(), 3);  // the program itself stays in 80 x 25
    if (c.mouse) {
      EXPECT_FALSE(PointerShown(pc));
    }
  }
}

TEST(SettingsVideoMode, CurrentSlot) {
  struct Case {
    uint16_t mode;
    char shown;
  };
  const Case cases[] = {{0, '1'}, {1, '2'}, {2, '3'}, {3, '4'}, {259, '5'}, {4, '5'}};
  for (const Case& c : cases) {
    Pc pc;
    pc.Key(kEsc);
    uint16_t mode = c.mode;
    ChangeVideoMode(pc.console, pc.state, mode);
    EXPECT_EQ(pc.Text(26, 14, 11), std::string("CURRENT=>") + c.shown + "<") << c.mode;
    EXPECT_EQ(pc.Attr(35, 14) & 0x0F, kWhite);
    EXPECT_EQ(mode, c.mode);
  }
}

// Mouse On/Off ---------------------------------------------------------------

// A PC whose host may have no pointer: the machine looks for one when built.
struct HostFirst {
  explicit HostFirst(bool pointer) {
    host.SetCaps({pointer, false, false});
    GuardAgainstHangs(host);
  }
  HeadlessHost host;
};
struct MousePc : HostFirst {
  explicit MousePc(bool pointer) : HostFirst(pointer) {
    console.Initialise();
    console.SetTextMode(3);
  }
  std::string Status(size_t length) const {
    const uint8_t* cell = machine.screen().ActivePage() + (12 * 80 + 30) * 2;
    std::string s;
    for (size_t i = 0; i < length; ++i) s.push_back(static_cast<char>(cell[i * 2]));
    return s;
  }
  uint8_t StatusAttr() const { return machine.screen().ActivePage()[(12 * 80 + 30) * 2 + 1]; }

  Machine machine{host};
  Console console{machine};
  ViewerState state;
};

TEST(SettingsMouse, OnOffAndEsc) {
  struct Case {
    bool pointer;
    uint8_t mouseOn;
    Script script;
    uint8_t after;
    std::string status;  // "" for the field as drawn
    bool pointerShown;   // when the dialog returns
  };
  const std::string kMicrosoft = "Microsoft of Compatable Installed";
  const Case cases[] = {
      {true, 0, {Ch('1')}, 1, kMicrosoft, false},  // the driver's reset hides the pointer
      {true, 1, {Ch('1')}, 1, kMicrosoft, false},
      {false, 0, {Ch('1')}, 0, "No Mouse Detected.", false},
      {false, 1, {Ch('1')}, 1, "No Mouse Detected.", false},  // left as it was
      {true, 1, {Ch('2')}, 0, "Mouse Un-Installed.", false},
      {true, 0, {Ch('2')}, 0, "Mouse Un-Installed.", false},
      {false, 0, {Ch('2')}, 0, "Mouse Un-Installed.", false},
      {true, 1, {kEscKey}, 1, "", true},  // left shown for the next screen to hide
      {true, 0, {kEscKey}, 0, "", false},
      {true, 0, {Ch('x'), Ch('3'), Ch('o'), kUp, kEnterKey, kEscKey}, 0, "", false},
      // Clicks on the buttons, with mouse support on.
      {true, 1, {Click(21, 9)}, 1, kMicrosoft, false},
      {true, 1, {Click(31, 11, 2)}, 1, kMicrosoft, false},
      {true, 1, {Click(37, 10)}, 0, "Mouse Un-Installed.", false},
      {true, 1, {Click(47, 11)}, 0, "Mouse Un-Installed.", false},
      {true, 1, {Click(53, 9)}, 1, "", true},
      {true, 1, {Click(63, 11)}, 1, "", true},
      {true,
       1,
       {Click(32, 10), Click(36, 10), Click(52, 10), Click(64, 10), Click(40, 8), Click(40, 12),
        Click(25, 13), kEscKey},
       1,
       "",
       true},
      {true, 0, {Click(21, 9), kEscKey}, 0, "", false},  // no clicks without mouse support
      {true, 1, {Rest(25, 10), kEscKey}, 1, "", true},   // a key in the set is never a click
  };
  for (const Case& c : cases) {
    MousePc pc(c.pointer);
    MousePc drawn(c.pointer);  // the screen alone, for the untouched field
    drawn.console.ClearScreen();
    DrawCrunchedScreen(drawn.console.VideoBuffer(), MouseScreen());
    pc.state.mouseOn = c.mouseOn;
    if (c.mouseOn) MouseReset(pc.machine);
    Play(pc.host, c.script);
    uint64_t t0 = pc.host.NowNs();
    MouseOnOff(pc.console, pc.state);
    SCOPED_TRACE(std::string(c.pointer ? "pointer, " : "no pointer, ") + "mouseOn " +
                 std::to_string(c.mouseOn) + ": " + Describe(c.script));
    EXPECT_EQ(pc.state.mouseOn, c.after);
    std::string want = c.status.empty() ? drawn.Status(34) : c.status;
    EXPECT_EQ(pc.Status(want.size()), want);
    if (!c.status.empty()) {
      EXPECT_EQ(pc.StatusAttr(), 0x30);  // black on cyan
    }
    EXPECT_EQ((pc.host.NowNs() - t0) / kMs, c.status.empty() ? 100u : 500u);
    EXPECT_TRUE(pc.host.ScriptDone());
    EXPECT_EQ(pc.machine.mouse().showCount >= 0, c.pointerShown);
  }
}

// Change Directory -------------------------------------------------------------

// The text at (column, row) from the frames presented, in order, as (text, attribute).
struct FrameLog {
  void Attach(HeadlessHost& host, int column, int row, size_t length) {
    host.OnPresent([=, this](uint64_t atNs, const ScreenFrame& f) {
      const uint8_t* cell = f.cells + ((row - 1) * f.columns + column - 1) * 2;
      std::string text;
      for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(cell[i * 2]));
      shown.push_back({atNs, text, cell[1], f.cursorRow + 1});
    });
  }
  struct Shown {
    uint64_t atNs;
    std::string text;
    uint8_t attr;
    int cursorRow;
  };
  std::vector<Shown> shown;
};

struct DirectoryDialog {
  DirectoryDialog() {
    fs::create_directories("sub/deeper");
    fs::create_directories("other");
    std::FILE* f = std::fopen("plain.txt", "w");
    std::fclose(f);
  }
  // Runs the dialog with the lines typed; the time it took.
  uint64_t Run(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) pc.Type(line + "\r");
    uint64_t t0 = pc.NowMs();
    ChangeDirectory(pc.console, pc.state, start, current);
    return pc.NowMs() - t0;
  }
  InTempDir dir;
  Pc pc;
  LongText start = std::string_view("/start/dir");
  LongText current;
};

TEST(SettingsDirectory, Lines) {
  struct Case {
    std::vector<std::string> lines;
    std::string endsIn;  // relative to the temp directory
    int refusals;
  };
  const Case cases[] = {
      {{""}, ".", 0},
      {{"sub"}, "sub", 0},
      {{"sub/deeper"}, "sub/deeper", 0},
      {{"sub/../other"}, "other", 0},
      {{"nosuch", ""}, ".", 1},
      {{"nosuch", "sub"}, "sub", 1},
      {{"nosuch", "plain.txt", "C:", "other"}, "other", 3},
      {{"C:", ""}, ".", 1},  // no drives: a path like any other
      {{"c:\\", ""}, ".", 1},
  };
  for (const Case& c : cases) {
    DirectoryDialog d;
    FrameLog log;
    log.Attach(d.pc.host, 27, 13, 17);
    uint64_t ms = d.Run(c.lines);
    SCOPED_TRACE(testing::PrintToString(c.lines));
    EXPECT_TRUE(fs::equivalent(fs::current_path(), d.dir.path() / c.endsIn));
    EXPECT_EQ(ms, 750u * c.refusals);
    int messages = 0;
    bool inRed = true;
    for (size_t i = 0; i < log.shown.size(); ++i) {
      if (log.shown[i].text != "No Such Directory") continue;
      if (i > 0 && log.shown[i - 1].text == "No Such Directory") continue;
      ++messages;
      inRed = inRed && (log.shown[i].attr & 0x0F) == kLightRed;
      EXPECT_EQ(log.shown[i].cursorRow, 14);  // the message ends its line
    }
    EXPECT_EQ(messages, c.refusals);
    EXPECT_TRUE(inRed);
    EXPECT_TRUE(d.pc.host.ScriptDone());
    // The directory current when the dialog opened, whatever came after.
    EXPECT_EQ(d.current.str(), fs::canonical(d.dir.path()).string());
  }
}

// "C:" is refused only while no directory of that name exists.
TEST(SettingsDirectory, DriveLikeNameIsAPath) {
  DirectoryDialog d;
  fs::create_directory("C:");
  EXPECT_EQ(d.Run({"C:"}), 0u);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), d.dir.path() / "C:"));
}

TEST(SettingsDirectory, Slots) {
  DirectoryDialog d;
  d.Run({"nosuch", ""});
  EXPECT_EQ(d.pc.Text(26, 9, 11), ">/start/dir");
  std::string cwd = fs::canonical(d.dir.path()).string();
  ASSERT_LE(cwd.size(), 34u);
  EXPECT_EQ(d.pc.Text(26, 11, cwd.size() + 2), ">" + cwd + " ");
  EXPECT_EQ(d.pc.Attr(27, 11) & 0x0F, kWhite);
  EXPECT_EQ(d.pc.Text(26, 13, 2), "> ");  // the last line typed was empty
}

// The whole start directory, which a LongText may have cut, shows when known.
TEST(SettingsDirectory, StartPathWins) {
  DirectoryDialog d;
  d.pc.state.startPath = "/from/state";
  d.Run({""});
  EXPECT_EQ(d.pc.Text(27, 9, 12), "/from/state ");
}

// A directory longer than the box shows its end after a mark, inside the box.
TEST(SettingsDirectory, LongDirectoriesFitTheBox) {
  Pc reference;  // the screen as drawn, for the box's edge
  reference.console.ClearScreen();
  DrawCrunchedScreen(reference.console.VideoBuffer(), ChangeDirectoryScreen());
  for (size_t length : {34, 35, 41, 300}) {
    InTempDir dir;
    // Below the temporary directory, down to a path of the length asked for.
    std::string path = fs::current_path().string();
    ASSERT_LT(path.size() + 2, length);
    while (path.size() < length) {
      size_t name = std::min<size_t>(length - path.size() - 1, 100);
      path += "/" + std::string(name, 'd');
      if (path.size() + 1 == length) path += 'e';  // no name of length 0 below
    }
    ASSERT_EQ(path.size(), length);
    fs::create_directories(path);
    fs::current_path(path);

    Pc pc;
    pc.state.startPath = path;
    pc.Type("\r");
    LongText current;
    ChangeDirectory(pc.console, pc.state, LongText(), current);
    SCOPED_TRACE(length);
    EXPECT_EQ(current.str(), path.substr(0, 255));
    std::string shown = length <= 34 ? path : "..." + path.substr(length - 31);
    for (int row : {9, 11}) {
      EXPECT_EQ(pc.Text(27, row, shown.size()), shown) << row;
      EXPECT_EQ(pc.Text(27 + shown.size(), row, 54 - shown.size()),
                reference.Text(27 + shown.size(), row, 54 - shown.size()))
          << row;
      EXPECT_EQ(pc.Attr(61, row), reference.Attr(61, row)) << row;
    }
  }
}

// Change File Mask -------------------------------------------------------------

TEST(SettingsFileMask, Lines) {
  struct Case {
    std::string mask;
    std::string typed;
    std::string result;
  };
  const Case cases[] = {
      {"*.ans", "", "*.ans"},
      {"*.ans", "*.txt", "*.txt"},
      {"*.ans", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKL"},
      {"*.ans", "ABCDEFGHIJKL", "ABCDEFGHIJKL"},
      {"*.ans", "ab\b\b", "*.ans"},  // rubbed out: empty
      {"*.ans", " ", " "},           // not checked
      {"", "", ""},
  };
  for (const Case& c : cases) {
    Pc pc;
    pc.Type(c.typed + "\r");
    MaskText result = ChangeFileMask(pc.console, pc.state, MaskText(c.mask));
    SCOPED_TRACE(c.mask + " / " + c.typed);
    EXPECT_EQ(result.str(), c.result);
    EXPECT_EQ(pc.Text(24, 9, c.mask.size() + 2), ">" + c.mask + " ");
    EXPECT_EQ(pc.Text(24, 8, 17), "Current File Mask");
    EXPECT_TRUE(pc.host.ScriptDone());
  }
}

TEST(SettingsFileMask, SlotsInWhite) {
  Pc pc;
  pc.Type("x\r");
  ChangeFileMask(pc.console, pc.state, MaskText(std::string_view("*.ans")));
  EXPECT_EQ(pc.Attr(25, 9) & 0x0F, kWhite);
  EXPECT_EQ(pc.Char(25, 11), 'x');
  EXPECT_EQ(pc.Attr(25, 11) & 0x0F, kWhite);
}

}  // namespace
}  // namespace qv::test
