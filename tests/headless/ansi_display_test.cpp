/*
 * Draws ANSI pictures on a simulated PC with a virtual clock, so the tests check waits and tunes
 * to the exact millisecond without really waiting. The TEST cases feed bytes to the step function,
 * through DrawBytes or a loop of their own, and look at the time used, the text and the cursor.
 * The FileDisplay cases run DisplayAnsiFile with its end wait. That call returns only when the
 * display is over, so keys and clicks are queued before it. It also leaves the screen cleared, so
 * the capture files written on 's' are the evidence of what was drawn.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "ansi/capture.h"
#include "ansi/display.h"
#include "base/fatal_error.h"
#include "headless/ansi_fixture.h"
#include "support/no_read_override.h"

namespace qv::test {
namespace {

// The characters of one row of a capture file.
std::string CaptureRow(const std::string& capture, int row) {
  std::string s;
  // A cell takes two bytes, the character first, and rows count from 1, so row 2 starts at offset
  // 160. On a short or missing capture at() throws, which fails the test instead of reading past
  // the end.
  for (int c = 0; c < 80; ++c) s.push_back(capture.at(((row - 1) * 80 + c) * 2));
  return s;
}

// The directory iterator can hold a descriptor of its own, so the number is only good for
// comparing two calls.
int OpenDescriptors() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

// The expected time is the delay times half the number of steps, rounded down. "A\r\n\r\nB" has
// three steps (A, the empty line, B), so there is one wait of 10 ms; a second empty line makes
// four steps and 20 ms.
TEST(AnsiDisplay, DelayFallsBeforeEverySecondOrdinaryStep) {
  struct Case {
    const char* name;
    std::string text;
    uint16_t delay;
    uint64_t ms;
  };
  const Case cases[] = {
      {"four characters", "ABCD", 10, 20},
      {"three characters", "ABC", 10, 10},
      {"one character", "A", 10, 0},
      {"no delay", "ABCD", 0, 0},
      {"an empty line is a step", "A\r\n\r\nB", 10, 10},
      {"two empty lines", "A\r\n\r\n\r\nB", 10, 20},
      {"a line end after a character is no step", "AB\r\nCD", 10, 20},
      {"sequences do not count", "\x1b[1mAB\x1b[2;3HCD", 10, 20},
      {"an empty file is one step", "", 10, 0},
      {"a lone LF is a character", "A\nB", 5, 5},
      {"the largest delay", "ABCD", 255, 510},
  };
  for (const Case& c : cases) {
    Pc pc;
    Drawing d = DrawBytes(pc, c.text, c.delay);
    EXPECT_EQ(d.result, DrawResult::Ended) << c.name;
    EXPECT_EQ(d.ms, c.ms) << c.name;
  }
}

// Takes the steps one by one to see on which side of a character its wait falls. The first step
// costs nothing, and B is on screen at the end of the step that waited.
TEST(AnsiDisplay, WaitsComeBeforeBAndD) {
  Pc pc;
  AnsiReader reader;
  reader.OpenBytes("ABCD");
  AnsiDisplay display;
  std::vector<uint64_t> stepMs;
  std::vector<std::string> shown;
  DrawResult r = DrawResult::Drawing;
  while (r == DrawResult::Drawing) {
    uint64_t before = pc.NowMs();
    r = DrawStep(pc.console, pc.state, reader, display, 10, 3);
    stepMs.push_back(pc.NowMs() - before);
    shown.push_back(pc.Text(1, 1, 4));
  }
  // Four entries for four characters: the step that draws D also ends the drawing, or a fifth
  // entry would follow.
  EXPECT_EQ(stepMs, (std::vector<uint64_t>{0, 10, 0, 10}));
  EXPECT_EQ(shown, (std::vector<std::string>{"A   ", "AB  ", "ABC ", "ABCD"}));
  EXPECT_EQ(display.characterCount, 4u);
}

// The end of the data acts as a line end unless the picture has just had one, so "AB" and "AB\r\n"
// before Ctrl-Z both leave the cursor at column 1 of row 2. A CR does the work of CR LF, while a
// lone LF goes down without going back. The 80th character already wraps to row 2, so the CR LF
// after it moves on to row 3.
TEST(AnsiDisplay, LineEnds) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> rows;  // the start of rows 1, 2, ...
    int column, row;                // the cursor at the end
  };
  const Case cases[] = {
      {"CR LF", "AB\r\nCD", {"AB", "CD"}, 1, 3},
      {"CR alone", "AB\rCD", {"AB", "CD"}, 1, 3},
      {"LF alone keeps the column", "AB\nCD", {"AB  ", "  CD"}, 1, 3},
      {"CR LF LF", "AB\r\n\nCD", {"AB", "  ", "CD"}, 1, 4},
      {"an 80-character line adds an empty row",
       std::string(80, 'x') + "\r\nCD",
       {"xx", "  ", "CD"},
       1,
       4},
      {"no line end at the end", "AB", {"AB"}, 1, 2},
      {"Ctrl-Z ends the picture",
       "AB\x1a"
       "CD\r\nEF",
       {"AB  ", "    "},
       1,
       2},
      {"Ctrl-Z after a line",
       "AB\r\n\x1a"
       "CD",
       {"AB", "  "},
       1,
       2},
      {"an empty file", "", {"  "}, 1, 2},
      {"BS steps back", "AB\bC", {"AC"}, 1, 2},
      {"controls show as glyphs", "\x01\x7f\xdb", {"\x01\x7f\xdb"}, 1, 2},
  };
  for (const Case& c : cases) {
    Pc pc;
    EXPECT_EQ(DrawBytes(pc, c.text).result, DrawResult::Ended) << c.name;
    for (size_t r = 0; r < c.rows.size(); ++r) {
      // Only as many cells as the expected string has are compared; its spaces check that those
      // cells stayed blank.
      EXPECT_EQ(pc.Text(1, int(r) + 1, c.rows[r].size()), c.rows[r]) << c.name << " row " << r;
    }
    EXPECT_EQ(pc.CursorColumn(), c.column) << c.name;
    EXPECT_EQ(pc.CursorRow(), c.row) << c.name;
  }
}

TEST(AnsiDisplay, TallPictureScrolls) {
  Pc pc;
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  DrawBytes(pc, text);
  EXPECT_EQ(pc.Text(1, 1, 7), "line 7 ");
  EXPECT_EQ(pc.Text(1, 24, 7), "line 30");
  EXPECT_EQ(pc.Row(25), std::string(80, ' '));
}

TEST(AnsiDisplay, FortyColumnModesWrap) {
  Pc pc;
  // Forty of the 50 characters fill row 1 and ten go to row 2, so the y lands in column 11.
  DrawBytes(pc, std::string(50, 'x') + "y", 0, 1);
  EXPECT_EQ(pc.machine.screen().columns, 40);
  EXPECT_EQ(pc.Text(1, 2, 11), "xxxxxxxxxxy");
}

// A whole display of a file in a scratch directory.
struct FileDisplay : ::testing::Test {
  // Declared before pc, so the directory is current before the PC is built and is removed after
  // the PC is gone.
  ScratchDir dir;
  Pc pc;
  void Show(std::string_view bytes, uint16_t delay = 0, uint16_t mode = 3) {
    WriteFile("pic.ans", bytes);
    pc.state.ansiFile = "pic.ans";
    DisplayAnsiFile(pc.console, pc.state, delay, mode);
  }
  // Counts from the moment of the call, so it must be used before Show, while the clock still
  // stands at the start.
  uint64_t At(uint64_t ms) { return pc.host.NowNs() + ms * kMs; }
  bool Exists(const char* name) { return std::filesystem::exists(name); }
};

// Starts from the 50-row mode with colours set, so that 25 rows and the normal attribute at the
// end prove a real reset. An 'x' ends the end wait without a capture.
TEST_F(FileDisplay, EndsInModeThreeCleared) {
  pc.Key('x');
  Show("\x1b[1;33;44mpicture", 0, 259);
  EXPECT_EQ(pc.Mode(), 3);
  EXPECT_EQ(pc.machine.screen().rows, 25);
  EXPECT_EQ(pc.Row(1), std::string(80, ' '));
  EXPECT_EQ(pc.machine.screen().currentAttribute, pc.machine.screen().normalAttribute);
  EXPECT_EQ(pc.state.lastKey, 'x');
  EXPECT_FALSE(Exists("file0.cap"));
}

TEST_F(FileDisplay, EscStopsAtOnceAndClosesTheFile) {
  int before = OpenDescriptors();
  // The key comes during the third wait, which runs from 20 to 30 ms.
  pc.host.Key(27, 1, At(25));
  uint64_t start = pc.NowMs();
  Show(std::string(1000, 'x'), 10);
  EXPECT_LT(pc.NowMs() - start, 100u);  // 1000 characters would take 5 s
  EXPECT_EQ(pc.state.lastKey, 27);
  EXPECT_EQ(pc.Mode(), 3);
  EXPECT_EQ(pc.Row(1), std::string(80, ' '));
  // Leaving early must close the file just as drawing to the end does.
  EXPECT_EQ(OpenDescriptors(), before);

  // The same file again, to its end.
  pc.Key('s');
  DisplayAnsiFile(pc.console, pc.state, 0, 3);
  EXPECT_EQ(CaptureRow(ReadFile("file0.cap"), 1), std::string(80, 'x'));
}

TEST_F(FileDisplay, SnapshotWhileDrawing) {
  pc.host.Key('s', 0, At(25));
  // The 26 characters take 13 waits, 130 ms, so this key can only end the end wait.
  pc.host.Key('x', 0, At(10'000));
  Show("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 10);
  EXPECT_EQ(pc.state.captureNumber, 1);
  std::string row = CaptureRow(ReadFile("file0.cap"), 1);
  // The key came during the wait before F, and is taken before G.
  EXPECT_EQ(row.substr(0, 7), "ABCDEF ");
}

// The 's' at 5 s does two things, one snapshot and the end of the pause. The remaining characters
// are then drawn and the end wait lasts until the 's' at 20 s; a total below 20 s would mean that
// the first 's' had also been used there.
TEST_F(FileDisplay, PauseThenSnapshotTakesOneAndResumes) {
  pc.host.Key('p', 0, At(25));
  pc.host.Key('s', 0, At(5'000));
  pc.host.Key('s', 0, At(20'000));  // at the end: the whole picture
  uint64_t start = pc.NowMs();
  Show("ABCDEFGHIJ", 10);
  EXPECT_GE(pc.NowMs() - start, 20'000u);
  EXPECT_EQ(pc.state.captureNumber, 2);
  EXPECT_EQ(CaptureRow(ReadFile("file0.cap"), 1).substr(0, 7), "ABCDEF ");
  EXPECT_EQ(CaptureRow(ReadFile("file1.cap"), 1).substr(0, 11), "ABCDEFGHIJ ");
}

// The first capture holds all ten characters, so Esc neither stopped the drawing nor took a
// snapshot.
TEST_F(FileDisplay, EscDuringAPauseOnlyResumes) {
  pc.host.Key('p', 0, At(25));
  pc.host.Key(27, 1, At(1'000));
  pc.host.Key('s', 0, At(20'000));
  Show("ABCDEFGHIJ", 10);
  EXPECT_EQ(CaptureRow(ReadFile("file0.cap"), 1).substr(0, 11), "ABCDEFGHIJ ");
}

TEST_F(FileDisplay, UpperCaseKeysAreIgnored) {
  // Ten characters take five waits, 50 ms, so both upper-case keys arrive while drawing.
  pc.host.Key('P', 0, At(15));
  pc.host.Key('S', 0, At(25));
  pc.host.Key('x', 0, At(10'000));
  uint64_t start = pc.NowMs();
  Show("ABCDEFGHIJ", 10);
  EXPECT_FALSE(Exists("file0.cap"));
  EXPECT_EQ(pc.NowMs() - start, 10'000u);  // no pause: it only waited for the end key
}

TEST_F(FileDisplay, CtrlZInTheMiddleThenTheEndWait) {
  pc.Key('s');
  Show(
      "shown\r\nalso\x1a"
      "hidden\r\nnever");
  std::string capture = ReadFile("file0.cap");
  EXPECT_EQ(CaptureRow(capture, 1).substr(0, 6), "shown ");
  EXPECT_EQ(CaptureRow(capture, 2).substr(0, 5), "also ");
  EXPECT_EQ(CaptureRow(capture, 3), std::string(80, ' '));
}

TEST_F(FileDisplay, EmptyFileReachesTheEndWait) {
  pc.Key('s');
  Show("");
  // 80 columns by 25 rows at two bytes a cell: a full screen even when nothing was drawn.
  EXPECT_EQ(ReadFile("file0.cap").size(), 4000u);
}

TEST_F(FileDisplay, MouseAtTheEnd) {
  struct Case {
    const char* name;
    uint8_t mouseOn;
    bool leftOver;      // a button state from an earlier read
    bool snapshot;      // the 's' after the click was taken
    bool whileDrawing;  // the click comes and goes before the end wait
  };
  const Case cases[] = {
      {"mouse off: the click does nothing", 0, false, true, false},
      {"mouse off: left-over buttons do not count", 0, true, true, false},
      {"mouse on: the click ends the wait", 1, false, false, false},
      {"mouse on: a click while drawing does not count", 1, false, true, true},
  };
  for (const Case& c : cases) {
    // A directory and a PC for each case, hiding those of the fixture: a file0.cap or a mouse
    // state left by one case would falsify the next.
    ScratchDir here;
    Pc p;
    p.state.mouseOn = c.mouseOn;
    p.state.mouse.left = c.leftOver;
    uint64_t now = p.host.NowNs();
    if (c.whileDrawing) {
      // The seven characters of "picture" take three waits, 30 ms, so press and release are both
      // over before the end wait starts.
      p.host.Pointer(5, 5, 1, now + 15 * kMs);
      p.host.Pointer(5, 5, 0, now + 20 * kMs);
    } else {
      p.Click(5, 5);
    }
    // The 's' comes after the click. If the click ends the wait, the key is not taken and there is
    // no capture; if the click is ignored, the key ends the wait and leaves file0.cap.
    p.host.Key('s', 0, c.whileDrawing ? now + 10'000 * kMs : HeadlessHost::kWhenIdle);
    WriteFile("pic.ans", "picture");
    p.state.ansiFile = "pic.ans";
    DisplayAnsiFile(p.console, p.state, c.whileDrawing ? 10 : 0, 3);
    EXPECT_EQ(Exists("file0.cap"), c.snapshot) << c.name;
    EXPECT_EQ(p.Mode(), 3) << c.name;
  }
}

// The click ends the wait without a new key, so the 's' taken during the drawing must not count a
// second time.
TEST_F(FileDisplay, SnapshotWhileDrawingThenAClickTakesNoSecond) {
  pc.state.mouseOn = 1;
  pc.host.Key('s', 0, At(15));
  pc.host.Pointer(3, 3, 1, At(5'000));
  pc.host.Pointer(3, 3, 0, At(5'100));
  Show("ABCDEFGHIJ", 10);
  EXPECT_TRUE(Exists("file0.cap"));
  EXPECT_FALSE(Exists("file1.cap"));
  EXPECT_EQ(pc.state.captureNumber, 1);
}

TEST_F(FileDisplay, FiftyLineMode) {
  std::string text;
  // The last row has no CR LF of its own, so the one scroll comes from the end of the data alone.
  for (int i = 1; i <= 50; ++i) text += "row " + std::to_string(i) + (i < 50 ? "\r\n" : "");
  pc.Key('s');
  Show(text, 0, 259);
  std::string capture = ReadFile("file0.cap");
  ASSERT_EQ(capture.size(), 8000u);
  // The line end at the end of the data scrolls the 50 rows up by one.
  EXPECT_EQ(CaptureRow(capture, 1).substr(0, 6), "row 2 ");
  EXPECT_EQ(CaptureRow(capture, 49).substr(0, 7), "row 50 ");
  EXPECT_EQ(CaptureRow(capture, 50), std::string(80, ' '));
  EXPECT_EQ(pc.Mode(), 3);
}

TEST_F(FileDisplay, FilesThatCannotBeRead) {
  struct Case {
    const char* name;
    std::string path;
    // 2 when only the file is missing, 3 when the path to it does not lead through directories, 5
    // when the name exists but is no regular file.
    int code;
  };
  std::filesystem::create_directory("adir");
  WriteFile("plain", "x");
  // Opening a FIFO without a writer, or reading it, would wait forever.
  ASSERT_EQ(mkfifo("fifo.ans", 0644), 0);
  const Case cases[] = {
      {"missing file", "missing.ans", 2},
      {"a missing directory", "nodir/x.ans", 3},
      {"a path through a file", "plain/x.ans", 3},
      {"a directory", "adir", 5},
      {"a FIFO", "fifo.ans", 5},
      {"a device", "/dev/null", 5},
  };
  for (const Case& c : cases) {
    pc.state.ansiFile = c.path;
    // Leaves mode 3 first, so that finding mode 3 after the error shows that the failing path set
    // it.
    pc.console.SetTextMode(1);
    try {
      DisplayAnsiFile(pc.console, pc.state, 0, 3);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.code, c.code) << c.name;
    }
    EXPECT_EQ(pc.Mode(), 3) << c.name;
  }
}

TEST_F(FileDisplay, FileWithoutReadPermission) {
  WriteFile("locked.ans", "x");
  chmod("locked.ans", 0);
  pc.state.ansiFile = "locked.ans";
  // Permission bits do not stop a privileged user such as root from reading, so the expected error
  // means something only while this guard holds.
  NoReadOverride asAnyone;
  ASSERT_TRUE(asAnyone.Holds());
  try {
    DisplayAnsiFile(pc.console, pc.state, 0, 3);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, 5);
  }
}

TEST_F(FileDisplay, TuneHoldsTheDrawing) {
  pc.Key('s');
  uint64_t start = pc.NowMs();
  // The literal is split because B is a hexadecimal digit and would otherwise become part of the
  // escape before it.
  Show(
      "A\x1b[MFT120L4CC\x0e"
      "B");
  // Each of the two notes sounds for 437 ms and rests for 62. B waits for both, and each note
  // gives two speaker changes, on and off.
  EXPECT_EQ(pc.NowMs() - start, 2 * (437 + 62));
  EXPECT_EQ(CaptureRow(ReadFile("file0.cap"), 1).substr(0, 3), "AB ");
  EXPECT_EQ(pc.host.SpeakerLog().size(), 4u);
}

// Keys typed while a long tune plays: Esc cuts the tune and ends the display
// (the keys before it are still taken in order), Ctrl-Break ends the program
// at once, any other key waits for the tune to end. The speaker falls silent
// the moment the tune is cut.
TEST_F(FileDisplay, KeysDuringALongTune) {
  const std::string tune = "A\x1b[MFT120L4" + std::string(100, 'C') + "\x0e" + "B";
  // 100 notes of 499 ms, 49,900 ms in all, so every key below comes early in the tune.
  constexpr uint64_t kTuneMs = 100 * (437 + 62);
  struct Key {
    uint64_t atMs;
    uint8_t ch, scan;
    bool ctrlBreak;
  };
  struct Case {
    const char* name;
    std::vector<Key> keys;
    uint64_t endMs;        // when the display (or the program) ended
    uint64_t silentMs;     // when the speaker last fell silent
    bool exits;            // by Ctrl-Break
    const char* captured;  // the first row of file0.cap, or null for none
  };
  // In a rest the speaker is already silent, so Esc at 470 ends the display then, but the last
  // change stays at 437. When the tune plays out, the last silence begins 62 ms before its end.
  // The 's' before Esc captures "A " because B has not been drawn yet.
  const Case cases[] = {
      // The third note sounds from 998 ms; the first rests from 437 to 499.
      {"Esc", {{1000, 27, 1, false}}, 1000, 1000, false, nullptr},
      {"Esc within a note's rest", {{470, 27, 1, false}}, 470, 437, false, nullptr},
      {"s, then Esc", {{700, 's', 31, false}, {1000, 27, 1, false}}, 1000, 1000, false, "A "},
      {"another key", {{1000, 'x', 45, false}}, kTuneMs, kTuneMs - 62, false, "AB"},
      {"Ctrl-Break", {{1000, 0, 0, true}}, 1000, 1000, true, nullptr},
      {"Ctrl-Break after a key",
       {{700, 'x', 45, false}, {1000, 0, 0, true}},
       1000,
       1000,
       true,
       nullptr},
  };
  for (const Case& c : cases) {
    // The cases share one directory, so a capture from the case before must go first.
    std::filesystem::remove("file0.cap");
    Pc pc;
    int before = OpenDescriptors();
    uint64_t start = pc.NowMs();
    for (const Key& k : c.keys) {
      InputEvent e;
      e.key.ch = k.ch;
      e.key.scan = k.scan;
      e.key.ctrlBreak = k.ctrlBreak;
      // Press and release are queued for the same moment; the Ctrl-Break mark is on the press
      // only.
      pc.host.Schedule(pc.host.NowNs() + k.atMs * kMs, e);
      e.key.release = true;
      e.key.ctrlBreak = false;
      pc.host.Schedule(pc.host.NowNs() + k.atMs * kMs, e);
    }
    // Needed only where the display reaches its end wait; after a final Esc or a Ctrl-Break there
    // is none.
    if (c.captured != nullptr && c.keys.back().ch != 27) pc.Key('s');  // ends the end wait
    WriteFile("pic.ans", tune);
    pc.state.ansiFile = "pic.ans";
    // Stays -1 when the display returns normally.
    int exitCode = -1;
    try {
      DisplayAnsiFile(pc.console, pc.state, 0, 3);
    } catch (const ProgramExit& e) {
      exitCode = e.code;
    }
    EXPECT_EQ(pc.NowMs() - start, c.endMs) << c.name;
    EXPECT_EQ(exitCode, c.exits ? 255 : -1) << c.name;
    ASSERT_FALSE(pc.host.SpeakerLog().empty()) << c.name;
    const SpeakerChange& last = pc.host.SpeakerLog().back();
    EXPECT_EQ(last.divisor, 0u) << c.name << ": the speaker is left sounding";
    // The log holds nanoseconds on the host's clock and start is in milliseconds, so the division
    // comes before the subtraction.
    EXPECT_EQ((last.atNs / kMs) - start, c.silentMs) << c.name;
    EXPECT_EQ(pc.Mode(), 3) << c.name;
    EXPECT_EQ(OpenDescriptors(), before) << c.name << ": the file is left open";
    if (!c.exits && c.keys.back().ch == 27) {
      EXPECT_EQ(pc.state.lastKey, 27) << c.name;
    }
    if (c.captured != nullptr) {
      EXPECT_EQ(CaptureRow(ReadFile("file0.cap"), 1).substr(0, 2), c.captured) << c.name;
    } else {
      EXPECT_FALSE(Exists("file0.cap")) << c.name;
    }
  }
}

TEST_F(FileDisplay, LargeFileDrawsWithConstantBuffers) {
  // Several reader chunks, a line end across a chunk boundary.
  std::string text(AnsiReader::kChunkSize - 1, 'x');
  // The CR is the last byte of the first chunk and the LF the first byte of the second; they must
  // still count as one line end.
  text += "\r\n";
  text += std::string(AnsiReader::kChunkSize * 2, 'y');
  text += "\r\nend";
  pc.Key('s');
  Show(text);
  std::string capture = ReadFile("file0.cap");
  EXPECT_EQ(CaptureRow(capture, 23).substr(0, 3), "yyy");
  // The line end at the end of the data leaves row 25 blank, which puts the last line on row 24.
  EXPECT_EQ(CaptureRow(capture, 24).substr(0, 4), "end ");
}

}  // namespace
}  // namespace qv::test
