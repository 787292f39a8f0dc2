/*
 * Runs the quixrender program as a child process and checks it purely from outside: its exit
 * status, its standard output and the files it writes. Each test makes a scratch directory, writes
 * or picks an input, runs the program one or more times and then reads the results back as raw
 * bytes. Expected values are worked out from the screen, sound and cast formats rather than
 * compared with stored reference output.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/exec_quixrender.h"

namespace {

namespace fs = std::filesystem;

// status is the exit code, 128 plus the signal number if a signal ended the child, or -1 if no
// pipe could be made.
struct RunOutcome {
  int status;
  std::string out;
};

// Runs quixrender with the arguments, no shell involved.
RunOutcome Quixrender(const std::vector<std::string>& args) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    // Standard error is discarded, so out holds standard output alone and messages from the
    // failing cases stay out of the test log.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(pipefd[0]);
    qv::test::ExecQuixrender(args);
  }
  // The parent must give up its copy of the write end, or read would never report end of file and
  // the loop below would hang.
  close(pipefd[1]);
  std::string out;
  char buf[65536];
  // The pipe is drained before waitpid: a child with more output than the pipe can hold blocks
  // until someone reads, so waiting first could deadlock.
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A crash stays distinct from the codes the tests expect: signal 11, for instance, becomes 139.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out};
}

// A file that cannot be opened yields an empty string, so callers check the size before they index
// into the result.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Owns a temporary directory for the length of one test. The process id separates test processes
// running at once, and the counter separates objects within one process.
class Scratch {
 public:
  Scratch() {
    dir_ = fs::temp_directory_path() / ("qv-render-" + std::to_string(getpid()) + "-" +
                                        std::to_string(counter_++));
    fs::create_directories(dir_);
  }
  ~Scratch() { fs::remove_all(dir_); }
  fs::path File(const std::string& name, const std::string& content) const {
    fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the content is on file before a
    // child is given the path.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  fs::path Path(const std::string& name) const { return dir_ / name; }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

// Counts newlines, so a last line without one is not included.
int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST(Quixrender, EveryCorpusFileRendersWithEveryOutput) {
  fs::path corpus = fs::path(QV_CORPUS_DIR) / "ans";
  QV_NEED_CORPUS(corpus);
  Scratch tmp;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string f = entry.path().string();
    RunOutcome r = Quixrender({f, "--cap", tmp.Path("a.cap"), "--wav", tmp.Path("a.wav"), "--cast",
                        tmp.Path("a.cast"), "--text"});
    ASSERT_EQ(r.status, 0) << f;
    // 80 columns by 25 rows at two bytes a cell.
    EXPECT_EQ(fs::file_size(tmp.Path("a.cap")), 4000u) << f;
    EXPECT_EQ(Lines(r.out), 25) << f;
    std::string wav = ReadAll(tmp.Path("a.wav"));
    ASSERT_GE(wav.size(), 44u) << f;
    EXPECT_EQ(wav.substr(0, 4), "RIFF") << f;
    std::string cast = ReadAll(tmp.Path("a.cast"));
    EXPECT_EQ(cast.rfind("{\"version\": 2", 0), 0u) << f;
    EXPECT_GE(Lines(cast), 2) << f << ": a header and at least one frame";
  }
  // Keeps the test from passing on an empty or nearly empty corpus directory.
  EXPECT_GT(files, 100);
}

TEST(Quixrender, CaptureBytesOfSmallFiles) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::pair<uint8_t, uint8_t>> firstCells;
  };
  // Each pair is a character and its attribute, background in the high four bits: bright yellow
  // (14) on blue (1) is 0x1E. The Ctrl-Z literal is split in two because "\x1ab" would be read as
  // a single hex escape.
  const Case cases[] = {
      {"plain text in the start attribute", "AB", {{'A', 0x07}, {'B', 0x07}}},
      {"bright before any colour is dark grey", "\x1b[1mX", {{'X', 0x08}}},
      {"bright yellow on blue", "\x1b[0;1;33;44mZ", {{'Z', 0x1E}}},
      {"cursor right then text", "\x1b[2CQ", {{' ', 0x07}, {' ', 0x07}, {'Q', 0x07}}},
      {"ctrl-z ends the file", "a\x1a" "b", {{'a', 0x07}, {' ', 0x07}}},
      {"control bytes are glyphs", "\x01\x7f", {{0x01, 0x07}, {0x7f, 0x07}}},
  };
  Scratch tmp;
  for (const Case& c : cases) {
    fs::path in = tmp.File("in.ans", c.file);
    RunOutcome r = Quixrender({in.string(), "--cap", tmp.Path("o.cap")});
    ASSERT_EQ(r.status, 0) << c.name;
    std::string cap = ReadAll(tmp.Path("o.cap"));
    ASSERT_EQ(cap.size(), 4000u) << c.name;
    for (size_t i = 0; i < c.firstCells.size(); ++i) {
      EXPECT_EQ(static_cast<uint8_t>(cap[2 * i]), c.firstCells[i].first) << c.name << " cell " << i;
      EXPECT_EQ(static_cast<uint8_t>(cap[2 * i + 1]), c.firstCells[i].second)
          << c.name << " cell " << i;
    }
  }
}

TEST(Quixrender, FiftyLineModeWritesEightThousandBytes) {
  Scratch tmp;
  fs::path in = tmp.File("in.ans", "tall\r\n");
  ASSERT_EQ(Quixrender({in.string(), "--mode", "259", "--cap", tmp.Path("o.cap")}).status, 0);
  // Twice the rows of the usual screen: 80 x 50 x 2.
  EXPECT_EQ(fs::file_size(tmp.Path("o.cap")), 8000u);
  RunOutcome text = Quixrender({in.string(), "--mode", "259", "--text"});
  EXPECT_EQ(Lines(text.out), 50);
  ASSERT_EQ(Quixrender({in.string(), "--mode", "259", "--cast", tmp.Path("o.cast")}).status, 0);
  std::string cast = ReadAll(tmp.Path("o.cast"));
  std::string header = cast.substr(0, cast.find('\n'));
  EXPECT_NE(header.find("\"width\": 80, \"height\": 50,"), std::string::npos) << header;
}

// The samples of a 16-bit mono WAV file.
std::vector<int16_t> WavSamples(const std::string& wav) {
  // Needs at least the 44 header bytes, otherwise the unsigned subtraction wraps round.
  std::vector<int16_t> s((wav.size() - 44) / 2);
  std::memcpy(s.data(), wav.data() + 44, s.size() * 2);
  return s;
}

TEST(Quixrender, TheTuneAsWavHasExactLengthsAndPitch) {
  Scratch tmp;
  // T120 L4 MN C: 256 Hz for 437 ms, then 62 ms of silence; then D for 437 ms.
  fs::path in = tmp.File("tune.ans", std::string("\x1b[MFT120L4MNO4CD\x0e"));
  ASSERT_EQ(Quixrender({in.string(), "--wav", tmp.Path("t.wav")}).status, 0);
  std::string wav = ReadAll(tmp.Path("t.wav"));
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  std::vector<int16_t> s = WavSamples(wav);
  // Runs of sound and silence.
  std::vector<std::pair<bool, size_t>> runs;
  // Groups neighbouring samples by zero or non-zero: 0 0 9 -9 0 gives silence 2, sound 2, silence
  // 1. A square wave never rests at zero, so one tone stays one run.
  for (int16_t v : s) {
    bool sound = v != 0;
    if (runs.empty() || runs.back().first != sound) runs.push_back({sound, 0});
    ++runs.back().second;
  }
  // Four runs keep first + 2 in range even when a leading silence makes first 1.
  ASSERT_GE(runs.size(), 4u);
  size_t first = runs[0].first ? 0 : 1;  // leading silence is the drawing time
  EXPECT_NEAR(static_cast<double>(runs[first].second), 0.437 * 44100, 1.0);
  EXPECT_NEAR(static_cast<double>(runs[first + 1].second), 0.062 * 44100, 1.0);
  EXPECT_NEAR(static_cast<double>(runs[first + 2].second), 0.437 * 44100, 1.0);
  // Pitch from the sign changes of the first tone.
  size_t start = first == 0 ? 0 : runs[0].second;
  int changes = 0;
  // Starts at the second sample, so s[i - 1] never reaches back into the silence.
  for (size_t i = start + 1; i < start + runs[first].second; ++i) {
    if ((s[i] > 0) != (s[i - 1] > 0)) ++changes;
  }
  // Two sign changes make one cycle. One change more or less moves the result by about 1.14 Hz,
  // which the tolerance of 3 absorbs.
  double hz = changes / 2.0 / 0.437;
  // The inner division is deliberately in integers, like a timer divisor: 1193181 / 256 is 4660,
  // which gives about 256.05 Hz.
  EXPECT_NEAR(hz, 1193181.0 / (1193181 / 256), 3.0);
  for (int16_t v : s) ASSERT_TRUE(v == 0 || std::abs(v) == 32767) << "a square wave of full amplitude";
}

double LastTimestamp(const std::string& cast) {
  // Event lines open with "[" and the header with "{", so the last "\n[" starts the last event.
  // stod stops at the comma after the time.
  size_t at = cast.rfind("\n[");
  if (at == std::string::npos) return -1;
  return std::stod(cast.substr(at + 2));
}

TEST(Quixrender, CastFollowsThePacing) {
  Scratch tmp;
  // 400 ordinary characters on one line: a wait before every second one.
  fs::path in = tmp.File("line.ans", std::string(400, 'x'));
  ASSERT_EQ(Quixrender({in.string(), "--delay", "10", "--cast", tmp.Path("c.cast")}).status, 0);
  std::string cast = ReadAll(tmp.Path("c.cast"));
  // 400 characters and the end of the data: 401 steps, 200 waits of 10 ms.
  EXPECT_NEAR(LastTimestamp(cast), 2.0, 0.02);
  ASSERT_EQ(Quixrender({in.string(), "--cast", tmp.Path("d.cast")}).status, 0);
  EXPECT_LT(LastTimestamp(ReadAll(tmp.Path("d.cast"))), 0.02) << "no delay, no time";
}

TEST(Quixrender, CaptureRoundTrip) {
  Scratch tmp;
  fs::path in = tmp.File("in.ans", "\x1b[5;31mblink\x1b[0m\r\n\x1b[1;37;44mwhite on blue\r\n");
  // Text and capture come from the same run, so the second run's text can be compared with it byte
  // for byte.
  RunOutcome direct = Quixrender({in.string(), "--text", "--cap", tmp.Path("r.cap")});
  ASSERT_EQ(direct.status, 0);
  RunOutcome back = Quixrender({"--from-cap", tmp.Path("r.cap"), "--text"});
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(back.out, direct.out);
  EXPECT_NE(direct.out.find("\x1b[0;5m"), std::string::npos) << "blink shows as SGR 5";
}

TEST(Quixrender, ExitCodes) {
  Scratch tmp;
  fs::path in = tmp.File("in.ans", "x");
  struct Case {
    std::vector<std::string> args;
    int want;
  };
  // Path("") is the scratch directory itself, which makes the last case a folder.
  const Case cases[] = {
      {{}, 2},
      {{in.string()}, 2},  // no output asked for
      {{in.string(), "--mode", "4", "--text"}, 2},
      {{in.string(), "--delay", "x", "--text"}, 2},
      {{in.string(), "--bogus"}, 2},
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{tmp.Path("missing.ans"), "--text"}, 2},  // DOS: file not found
      {{tmp.Path("").string(), "--text"}, 2},    // a folder needs --out-dir
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quixrender(c.args).status, c.want) << (c.args.empty() ? "" : c.args[0]);
  }
}

}  // namespace
