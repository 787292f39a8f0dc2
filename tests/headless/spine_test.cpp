#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "ansi/display.h"
#include "app/main_loop.h"
#include "files/scan.h"
#include "support/corpus.h"
#include "support/pc.h"
#include "support/recording_player.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

TEST(StartUp, DefaultsAndLabels) {
  Pc pc;
  StartUp(pc.console, pc.state);
  const ViewerState& s = pc.state;
  EXPECT_EQ(s.mouseOn, 0);
  EXPECT_EQ(s.modVolume, 255);
  EXPECT_EQ(s.captureNumber, 0);
  EXPECT_EQ(s.videoMode, 3);
  EXPECT_EQ(s.menuItem, 1);
  EXPECT_EQ(s.saverTimeoutTicks, 5460);
  EXPECT_EQ(s.charDelay, 0);
  EXPECT_EQ(s.ansiMask.str(), "*.ans");
  EXPECT_EQ(s.modMask.str(), "*.mod");
  EXPECT_EQ(s.startDirectory.str(), fs::current_path().string());
  EXPECT_EQ(s.currentDirectory.str(), s.startDirectory.str());
  EXPECT_EQ(s.menuLabels[0].str(), "     Change Directory       ");
  EXPECT_EQ(s.menuLabels[10].str(), "     HELP & Information     ");
  EXPECT_EQ(s.menuLabels[12].str(), "     Exit to Dos/Shell      ");
  for (const auto& label : s.menuLabels) EXPECT_EQ(label.size(), 28u);
  EXPECT_EQ(pc.Mode(), 3);
  EXPECT_TRUE(pc.machine.screen().CursorHidden());
  EXPECT_EQ(pc.machine.screen().currentAttribute, 0x0F) << "white on black";
}

TEST(Spine, HelpKeepsTheLoopGoingAndExitEndsItInTheStartDirectory) {
  InTempDir tmp;
  Pc pc;
  RecordingPlayer player;
  pc.Key('h');  // help
  pc.Key(27);   // leaves help
  pc.Key(27);   // the exit dialog
  pc.Key('Y');
  RunResult r = RunViewer(pc.console, pc.state, player);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(pc.state.command, 13);
  EXPECT_GE(player.stops, 1) << "shutdown stops the music";
  EXPECT_EQ(fs::current_path(), tmp.path());
  EXPECT_FALSE(pc.machine.screen().CursorHidden()) << "the cursor shows at exit";
}

TEST(Spine, ShutdownReturnsToTheStartDirectory) {
  InTempDir tmp;
  Pc pc;
  RecordingPlayer player;
  StartUp(pc.console, pc.state);
  fs::create_directory("sub");
  fs::current_path("sub");
  Shutdown(pc.console, pc.state, player);
  EXPECT_EQ(fs::current_path(), tmp.path());
}

TEST(Spine, ADirectoryToWorkInLeavesTheStartDirectoryWhereTheProgramStarted) {
  InTempDir tmp;
  fs::create_directory("art");
  Pc pc;
  RecordingPlayer player;
  pc.state.workIn = "art";
  StartUp(pc.console, pc.state);
  EXPECT_EQ(fs::current_path(), tmp.path() / "art");
  EXPECT_EQ(pc.state.currentDirectory.str(), (tmp.path() / "art").string());
  EXPECT_EQ(pc.state.startDirectory.str(), tmp.path().string());
  Shutdown(pc.console, pc.state, player);
  EXPECT_EQ(fs::current_path(), tmp.path());
}

TEST(Spine, CtrlBreakEndsWith255AndTakesTheSaverAway) {
  InTempDir tmp;
  Pc pc;
  RecordingPlayer player;
  InputEvent brk;
  brk.key.ctrlBreak = true;
  pc.host.Schedule(HeadlessHost::kWhenIdle, brk);
  RunResult r = RunViewer(pc.console, pc.state, player);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_GE(player.stops, 1);
  // With the handlers back, an idle limit passed shows no saver any more.
  pc.state.saverTimeoutTicks = 1;
  pc.console.WaitMs(5000);
  EXPECT_EQ(pc.state.saverActive, 0);
}

TEST(Spine, DisplayAnsiWithNoMatchingFilesShowsNothing) {
  InTempDir tmp;
  Pc pc;
  RecordingPlayer player;
  StartUp(pc.console, pc.state);
  pc.Key(27);  // leave the picker at once
  DisplayAnsiLoop(pc.console, pc.state);
  EXPECT_EQ(pc.state.fileCount, 0);
  EXPECT_EQ(pc.state.pickerDone, 1);
  EXPECT_EQ(pc.state.fileTable, nullptr) << "the table is freed";
}

TEST(Spine, DisplayAnsiShowsTheChosenFileAndReopensOnIt) {
  InTempDir tmp;
  {
    std::ofstream("one.ans") << "first\r\n";
    std::ofstream("two.ans") << "second\r\n";
  }
  Pc pc;
  StartUp(pc.console, pc.state);
  // The second name's cell (column 3, row 3) each time Esc comes.
  std::vector<uint8_t> secondName;
  KeyboardHandler old = pc.machine.GetKeyboardVector();
  pc.machine.SetKeyboardVector([&](const KeyEvent& e) {
    if (!e.release && e.ch == 27) secondName.push_back(pc.Attr(3, 3));
    old(e);
  });
  pc.Extended(kScanDown);  // the second name
  pc.Key(13);
  pc.Key(27);  // ends the picture's end wait
  pc.Key(27);  // leaves the picker
  DisplayAnsiLoop(pc.console, pc.state);
  ASSERT_EQ(secondName.size(), 2u);
  EXPECT_EQ(secondName[1], 0x0B) << "the picker reopened with the second name highlighted";
  EXPECT_EQ(pc.state.fileCount, 2);
  EXPECT_TRUE(pc.state.ansiFile == "one.ans" || pc.state.ansiFile == "two.ans")
      << pc.state.ansiFile;
  EXPECT_EQ(pc.state.lastKey, 27) << "the picture's end wait took the key";
  EXPECT_EQ(pc.state.fileIndex, pc.state.fileCount + 1);
  EXPECT_EQ(pc.Mode(), 3);
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// A mask with a directory part lists that directory's names; the chosen one
// is opened there, not in the current directory.
TEST(Spine, ANameIsOpenedInTheDirectoryItsMaskNamed) {
  InTempDir tmp;
  std::filesystem::create_directory("art");
  { std::ofstream("art/pic.ans") << "from art\r\n"; }
  Pc pc;
  StartUp(pc.console, pc.state);
  pc.state.ansiMask = "art/*.ans";
  pc.Key(13);  // the only name
  // What the screen shows when the key for the picture's end wait comes.
  std::string seen;
  KeyboardHandler old = pc.machine.GetKeyboardVector();
  pc.machine.SetKeyboardVector([&](const KeyEvent& e) {
    if (!e.release && e.ch == 27 && seen.empty()) seen = pc.Row(1);
    old(e);
  });
  pc.Key(27);  // the end wait
  pc.Key(27);  // the picker
  DisplayAnsiLoop(pc.console, pc.state);
  EXPECT_EQ(pc.state.ansiFile, "art/pic.ans");
  EXPECT_EQ(seen.substr(0, 8), "from art");
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// The program cannot go back to a start directory that was removed while it
// ran: DOS calls that "path not found".
TEST(Spine, StartDirectoryRemovedDuringTheRunIsPathNotFound) {
  InTempDir tmp;
  fs::create_directory("start");
  fs::current_path("start");
  Pc pc;
  RecordingPlayer player;
  bool removed = false;
  pc.host.OnIdle([&] {
    if (removed) return;
    removed = true;
    fs::remove(tmp.path() / "start");
    pc.Key(27);  // the exit dialog
    pc.Key('Y');
  });
  RunResult r = RunViewer(pc.console, pc.state, player);
  EXPECT_TRUE(removed);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.message, "quixview: runtime error 3 (path not found)");
  EXPECT_GE(player.stops, 1) << "the exit duties ran";
  fs::current_path(tmp.path());
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// A listed name replaced by a FIFO between the scan and Enter: the display
// neither waits for a writer nor reads the FIFO, it fails as a file that
// cannot be opened.
TEST(Spine, ANameReplacedByAFifoIsAccessDenied) {
  InTempDir tmp;
  { std::ofstream("pic.ans") << "picture\r\n"; }
  Pc pc;
  RecordingPlayer player;
  int idle = 0;
  pc.host.OnIdle([&] {
    switch (idle++) {
      case 0:
        pc.Extended(kScanF1 + 2);  // F3, Display Ansi
        break;
      case 1:  // the picker lists the name
        fs::remove("pic.ans");
        ASSERT_EQ(mkfifo("pic.ans", 0644), 0);
        pc.Key(13);
        break;
      default:
        pc.Key(3);  // had it opened anything, Ctrl-C would end the run
        break;
    }
  });
  RunResult r = RunViewer(pc.console, pc.state, player);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.message, "quixview: runtime error 5 (access denied)");
  EXPECT_EQ(idle, 2);
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// A folder of long names, as art collections are: every name is listed under
// its alias, and choosing one shows the real file behind it.
TEST(Spine, LongNamesAreListedAsAliasesAndOpenTheRealFile) {
  InTempDir tmp;
  { std::ofstream("ansi love letter.ans") << "the letter\r\n"; }
  { std::ofstream("My Screen Shot.cap") << std::string(4000, 'C'); }
  Pc pc;
  StartUp(pc.console, pc.state);
  std::string listed, seen;
  KeyboardHandler old = pc.machine.GetKeyboardVector();
  pc.machine.SetKeyboardVector([&](const KeyEvent& e) {
    if (!e.release && e.ch == 13 && listed.empty()) listed = pc.Row(1) + pc.Row(2) + pc.Row(3);
    if (!e.release && e.ch == 27 && seen.empty()) seen = pc.Row(1);
    old(e);
  });
  pc.Key(13);  // the one name
  pc.Key(27);  // the picture's end wait
  pc.Key(27);  // the picker
  DisplayAnsiLoop(pc.console, pc.state);
  EXPECT_NE(listed.find("ANSILO~1.ANS"), std::string::npos) << listed;
  EXPECT_EQ(pc.state.ansiFile, "ansi love letter.ans");
  EXPECT_EQ(seen.substr(0, 10), "the letter");

  pc.Key(13);     // the one capture
  pc.Type("\r");  // the viewer's Enter
  pc.Key(27);     // the picker
  DisplayCaptureLoop(pc.console, pc.state);
  EXPECT_EQ(pc.state.captureFile, "My Screen Shot.cap");
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// Ctrl-C while a tune of minutes plays ends the program then, not when the
// tune is over: "^C", the exit duties, status 255, the speaker silent.
TEST(Spine, CtrlBreakDuringATuneEndsTheProgramAtOnce) {
  InTempDir tmp;
  { std::ofstream("tune.ans") << "\x1b[MFT120L4" + std::string(250, 'C') + "\x0e\r\n"; }
  Pc pc;
  RecordingPlayer player;
  int idle = 0;
  uint64_t breakNs = 0;
  pc.host.OnIdle([&] {
    if (idle++ == 0) {
      pc.Extended(kScanF1 + 2);  // Display Ansi
      return;
    }
    pc.Key(13);  // the tune, then Ctrl-C two seconds into it
    InputEvent brk;
    brk.key.ctrlBreak = true;
    breakNs = pc.host.NowNs() + 2000 * kMs;
    pc.host.Schedule(breakNs, brk);
  });
  RunResult r = RunViewer(pc.console, pc.state, player);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_GE(player.stops, 1) << "the exit duties ran";
  EXPECT_EQ(pc.host.NowNs(), breakNs);
  ASSERT_FALSE(pc.host.SpeakerLog().empty());
  EXPECT_EQ(pc.host.SpeakerLog().back().divisor, 0u);
  EXPECT_EQ(pc.host.SpeakerLog().back().atNs, breakNs);
}

}  // namespace
}  // namespace qv::test


namespace qv::test {
namespace {

// A folder of real art, as a collector keeps it: every file of the corpus
// (all of them long names) is listed under an alias, no two alike, and each
// alias opens its own file, also in a second scan.
TEST(Spine, EveryFileOfAFolderOfLongNamesIsListedAndOpens) {
  QV_NEED_CORPUS(QV_CORPUS_DIR "/ans");
  InTempDir tmp;
  std::set<std::string> reals;
  for (const auto& e : fs::directory_iterator(QV_CORPUS_DIR "/ans")) {
    if (!e.is_regular_file()) continue;
    fs::create_symlink(e.path(), e.path().filename());
    reals.insert(e.path().filename().string());
  }
  ASSERT_GT(reals.size(), 1u);
  std::vector<uint8_t> table(kFileTableSize);
  int16_t count = 0;
  ScanDirectory("*.ans", table.data(), count);
  ASSERT_EQ(size_t(count), reals.size());
  std::set<std::string> aliases, opened;
  for (int i = 1; i <= count; ++i) {
    std::string alias = EntryName(table.data(), i);
    EXPECT_TRUE(aliases.insert(alias).second) << alias << " twice";
    std::string real = RealName("", alias);
    EXPECT_TRUE(reals.count(real)) << alias << " opens " << real;
    opened.insert(real);
  }
  EXPECT_EQ(opened, reals);
  // Drawn as the display draws them, each from its alias.
  for (int i = 1; i <= count; ++i) {
    Pc pc;
    pc.state.ansiFile = RealName("", EntryName(table.data(), i));
    pc.Key(27);  // Esc: stops the drawing, or ends the end wait
    EXPECT_NO_THROW(DisplayAnsiFile(pc.console, pc.state, 0, 3)) << pc.state.ansiFile;
  }
  std::vector<uint8_t> again(kFileTableSize);
  int16_t countAgain = 0;
  ScanDirectory("*.ans", again.data(), countAgain);
  ASSERT_EQ(countAgain, count);
  EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.begin() + count * kFileEntrySize),
            std::vector<uint8_t>(table.begin(), table.begin() + count * kFileEntrySize));
}

}  // namespace
}  // namespace qv::test
