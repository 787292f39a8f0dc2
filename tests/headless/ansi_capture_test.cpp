#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "ansi/capture.h"
#include "base/fatal_error.h"
#include "headless/ansi_fixture.h"

namespace qv::test {
namespace {

// Cells with every character and attribute value somewhere.
void FillScreen(Pc& pc, size_t bytes, uint8_t seed) {
  uint8_t* v = pc.console.VideoBuffer();
  for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed + i / 256);
}

std::string Memory(Pc& pc, size_t bytes) {
  return std::string(reinterpret_cast<const char*>(pc.console.VideoBuffer()), bytes);
}

std::vector<std::string> Listing() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Capture : ::testing::Test {
  ScratchDir dir;
  Pc pc;
  // What the viewer showed: the whole text memory when it last presented
  // the screen, which is while it waits for Enter.
  struct Shown {
    std::string memory;
    uint16_t mode = 0;
    int rows = 0;
  } shown;

  void View(const std::string& name) {
    pc.host.OnPresent([this](uint64_t, const ScreenFrame& f) {
      shown.memory = Memory(pc, kColourMemorySize);
      shown.mode = f.mode;
      shown.rows = f.rows;
    });
    pc.console.ClearScreen();  // as the Display Capture loop leaves it
    pc.state.captureFile = name;
    pc.Key(13);
    ViewCapture(pc.console, pc.state);
  }
};

TEST_F(Capture, SnapshotsAreNumberedAndSized) {
  FillScreen(pc, 8000, 1);
  TakeSnapshot(pc.console, pc.state, 3);
  TakeSnapshot(pc.console, pc.state, 259);
  TakeSnapshot(pc.console, pc.state, 1);
  EXPECT_EQ(pc.state.captureNumber, 3);
  EXPECT_EQ(ReadFile("file0.cap"), Memory(pc, 4000));
  EXPECT_EQ(ReadFile("file1.cap"), Memory(pc, 8000));
  EXPECT_EQ(ReadFile("file2.cap"), Memory(pc, 4000));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"file0.cap", "file1.cap", "file2.cap"}));
}

TEST_F(Capture, SnapshotLeavesTheScreenAlone) {
  pc.console.MoveCursor(7, 9);
  pc.console.SetForeground(12);
  FillScreen(pc, 4000, 3);
  std::string before = Memory(pc, kColourMemorySize);
  TakeSnapshot(pc.console, pc.state, 3);
  EXPECT_EQ(Memory(pc, kColourMemorySize), before);
  EXPECT_EQ(pc.CursorColumn(), 7);
  EXPECT_EQ(pc.CursorRow(), 9);
  EXPECT_EQ(pc.machine.screen().currentAttribute, 12);
}

TEST_F(Capture, NeverReplacesAnEarlierRunsFiles) {
  WriteFile("file1.cap", "someone else's");
  {
    Pc first;
    FillScreen(first, 4000, 1);
    TakeSnapshot(first.console, first.state, 3);
    TakeSnapshot(first.console, first.state, 3);
    EXPECT_EQ(first.state.captureNumber, 3);  // file1 was skipped
  }
  std::string first0 = ReadFile("file0.cap"), first2 = ReadFile("file2.cap");
  // A second run starts counting at 0 again.
  Pc second;
  FillScreen(second, 4000, 9);
  TakeSnapshot(second.console, second.state, 3);
  EXPECT_EQ(second.state.captureNumber, 4);
  EXPECT_EQ(ReadFile("file0.cap"), first0);
  EXPECT_EQ(ReadFile("file1.cap"), "someone else's");
  EXPECT_EQ(ReadFile("file2.cap"), first2);
  EXPECT_EQ(ReadFile("file3.cap"), Memory(second, 4000));
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"file0.cap", "file1.cap", "file2.cap", "file3.cap"}));
}

TEST_F(Capture, NoNumberLeft) {
  pc.state.captureNumber = 32767;
  TakeSnapshot(pc.console, pc.state, 3);
  EXPECT_TRUE(std::filesystem::exists("file32767.cap"));
  EXPECT_EQ(pc.state.captureNumber, 32767);
  try {
    TakeSnapshot(pc.console, pc.state, 3);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, 80);  // file exists
  }
}

TEST_F(Capture, FailedWriteLeavesNoCapture) {
  // A file size limit makes the write fail part-way.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  int code = 0;
  try {
    TakeSnapshot(pc.console, pc.state, 3);
  } catch (const FatalError& e) {
    code = e.code;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(code, 39);
  EXPECT_EQ(pc.state.captureNumber, 1);  // the number is used up
  EXPECT_TRUE(Listing().empty());
}

// Past the file size limit the write fails with its DOS error, whatever the
// host did with SIGXFSZ (by default it would end the program).
TEST_F(Capture, FileSizeLimitFailsTheWriteWithoutTheSignal) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    rlimit small{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &small);
    int code = 0;
    try {
      TakeSnapshot(pc.console, pc.state, 3);
    } catch (const FatalError& e) {
      code = e.code;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 39);
  EXPECT_TRUE(Listing().empty());
}

// A signal that ends the program while a capture is being written waits
// until the temporary file is in place or gone: a timer signal fired again
// and again during snapshot after snapshot never leaves one behind.
TEST_F(Capture, SignalsNeverLeaveATemporaryFile) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGALRM, SIG_DFL);
    itimerval often{{0, 150}, {0, 150}};
    setitimer(ITIMER_REAL, &often, nullptr);
    for (int i = 0; i < 200; ++i) TakeSnapshot(pc.console, pc.state, 3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the timer never fired";
  for (const std::string& name : Listing()) {
    EXPECT_EQ(name.front(), 'f') << "left behind: " << name;
  }
}

TEST_F(Capture, DirectoryGone) {
  std::filesystem::path gone = std::filesystem::current_path();
  std::filesystem::remove(gone);
  try {
    TakeSnapshot(pc.console, pc.state, 3);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, 3);  // path not found: the directory is gone
  }
}

TEST_F(Capture, RoundTrips) {
  struct Case {
    const char* name;
    uint16_t videoMode;
    uint16_t viewMode;
    int rows;
  };
  const Case cases[] = {
      {"80 x 25", 3, 3, 25},
      {"80 x 50", 259, 259, 50},
      {"40 columns are shown in 80", 1, 3, 25},
  };
  for (const Case& c : cases) {
    ScratchDir here;
    Pc source;
    source.console.SetTextMode(c.videoMode);
    FillScreen(source, CaptureSize(c.videoMode), 5);
    TakeSnapshot(source.console, source.state, c.videoMode);
    std::string picture = Memory(source, CaptureSize(c.videoMode));

    View("file0.cap");
    EXPECT_EQ(shown.mode, c.viewMode) << c.name;
    EXPECT_EQ(shown.rows, c.rows) << c.name;
    EXPECT_EQ(shown.memory.substr(0, picture.size()), picture) << c.name;
    EXPECT_EQ(pc.Mode(), 3) << c.name;
    EXPECT_EQ(pc.Row(1), std::string(80, ' ')) << c.name;
  }
}

TEST_F(Capture, BlinkingAndPairedRowsSurvive) {
  Pc source;
  source.console.SetTextMode(1);
  source.console.SetForeground(kBlink + kRed);
  source.console.WriteText("A");
  source.console.MoveCursor(1, 2);
  source.console.WriteText("B");
  TakeSnapshot(source.console, source.state, 1);

  View("file0.cap");
  EXPECT_EQ(shown.memory[0], 'A');
  EXPECT_EQ(uint8_t(shown.memory[1]), kBlink + kRed);
  EXPECT_EQ(shown.memory[80], 'B');  // the second 40-column row sits beside the first
}

TEST_F(Capture, FilesOfAnySize) {
  struct Case {
    size_t size;
    uint16_t mode;  // the mode shown in
    size_t stored;  // the bytes of the file that reach the text memory
  };
  const Case cases[] = {
      {0, 3, 0},         {1, 3, 0},
      {3999, 3, 3998},   {4000, 3, 4000},
      {4001, 3, 4000},   {7999, 3, 7998},
      {8000, 259, 8000}, {8001, 3, 8000},
      {32769, 3, 32768}, {10 * 1024 * 1024, 3, 32768},
  };
  for (const Case& c : cases) {
    std::string bytes(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    WriteFile("pic.cap", bytes);
    View("pic.cap");
    EXPECT_EQ(shown.mode, c.mode) << c.size;
    EXPECT_EQ(shown.memory.substr(0, c.stored), bytes.substr(0, c.stored)) << c.size;
    if (c.stored < kColourMemorySize) {
      // The rest stays as the clear left it.
      EXPECT_EQ(shown.memory.substr(c.stored, 2), " \x07") << c.size;
    }
    EXPECT_EQ(pc.Mode(), 3) << c.size;
  }
}

TEST_F(Capture, TypingEchoesOverThePictureUntilEnter) {
  FillScreen(pc, 4000, 2);
  TakeSnapshot(pc.console, pc.state, 3);
  pc.Type("hi");
  View("file0.cap");
  EXPECT_EQ(shown.memory.substr(0, 4), std::string("h\x07i\x07", 4));
  EXPECT_TRUE(pc.host.ScriptDone());
}

// Only a regular file is viewed; opening never waits (a FIFO without a
// writer would block the open, deaf to every key).
TEST_F(Capture, FilesThatCannotBeViewed) {
  struct Case {
    const char* name;
    const char* path;
    int code;
  };
  std::filesystem::create_directory("adir.cap");
  ASSERT_EQ(mkfifo("fifo.cap", 0644), 0);
  const Case cases[] = {
      {"a missing directory", "nodir/file0.cap", 3},
      {"a directory", "adir.cap", 5},
      {"a FIFO", "fifo.cap", 5},
      {"a device", "/dev/zero", 5},
  };
  for (const Case& c : cases) {
    pc.state.captureFile = c.path;
    try {
      ViewCapture(pc.console, pc.state);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.code, c.code) << c.name;
    }
  }
}

TEST_F(Capture, MissingFile) {
  pc.state.captureFile = "nothing.cap";
  try {
    ViewCapture(pc.console, pc.state);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, 2);
  }
}

}  // namespace
}  // namespace qv::test
