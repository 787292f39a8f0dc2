#include "platform/terminal/terminal_host.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ansi/display.h"
#include "base/viewer_state.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "platform/audio/audio_output.h"
#include "support/launch_files.h"
#include "unit/audio_measure.h"

namespace qv {
namespace {

constexpr char kQuery[] = "\x1b[?u\x1b[c";
constexpr char kPush[] = "\x1b[>11u";
constexpr char kPop[] = "\x1b[<u";
constexpr char kAltScreenOn[] = "\x1b[?1049h";
constexpr char kAltScreenOff[] = "\x1b[?1049l";

// How the terminal at the far end answers the kitty protocol query.
enum class Answer { KittyFlags, AttributesOnly, Nothing };

// A pseudo-terminal whose far end a thread plays: it keeps what the host
// writes and answers the query once.
class FakeTerminal {
 public:
  // status: what it answers to the questions about its settings, before the
  // device attributes.
  explicit FakeTerminal(Answer answer, std::string status = {})
      : answer_(answer), status_(std::move(status)) {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) master_ = slave_ = -1;
    if (master_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~FakeTerminal() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_), close(slave_);
  }

  int Slave() const { return slave_; }

  void Type(const std::string& bytes) {
    ssize_t ignored = write(master_, bytes.data(), bytes.size());
    (void)ignored;
  }

  std::string Written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }

  // Until the host has written what (false after a few seconds).
  bool WaitFor(const std::string& what) {
    for (int i = 0; i < 500; ++i) {
      if (Written().find(what) != std::string::npos) return true;
      usleep(10'000);
    }
    return false;
  }

 private:
  void Run() {
    bool answered = false;
    while (!stop_) {
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 10) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      written_.append(buf, size_t(n));
      if (answered || written_.find(kQuery) == std::string::npos) continue;
      answered = true;
      if (answer_ != Answer::Nothing) Type(status_);
      if (answer_ == Answer::KittyFlags) Type("\x1b[?0u\x1b[?62;c");
      if (answer_ == Answer::AttributesOnly) Type("\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
    }
  }

  Answer answer_;
  std::string status_;
  int master_ = -1, slave_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string written_;
};

// The host is told apart by TERM (the Linux console resets otherwise).
class TerminalHostKitty : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* t = std::getenv("TERM")) savedTerm_ = t, hadTerm_ = true;
    setenv("TERM", "xterm-256color", 1);
  }
  void TearDown() override {
    if (hadTerm_) {
      setenv("TERM", savedTerm_.c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }

 private:
  std::string savedTerm_;
  bool hadTerm_ = false;
};

// "CH/SC" for a press, "rel CH/SC" for a release, "brk" for Ctrl-Break.
std::string TakeKeys(TerminalHost& host, size_t count) {
  std::string s;
  size_t got = 0;
  for (int tries = 0; tries < 100 && got < count; ++tries) {
    host.Sleep(host.NowNs() + 20'000'000, SleepReason::InputPoll);
    InputEvent e;
    while (host.PollInput(e)) {
      if (e.kind != InputEvent::Kind::Key) continue;
      char buf[24];
      std::snprintf(buf, sizeof buf, "%s%02X/%02X", e.key.release ? "rel " : "", e.key.ch,
                    e.key.scan);
      s += (s.empty() ? "" : " ") + std::string(e.key.ctrlBreak ? "brk" : buf);
      ++got;
    }
  }
  return s;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) ++n;
  return n;
}

struct DetectionCase {
  const char* terminal;
  Answer answer;
  bool kitty;
  const char* typed;
  const char* keys;  // what the keyboard handler gets
};

const DetectionCase kDetection[] = {
    // Releases come from the terminal, modifier keys alone included.
    {"kitty", Answer::KittyFlags, true, "\x1b[57441;2u\x1b[97;2u\x1b[97;2:3u\x1b[57441;1:3u",
     "00/2A 41/1E rel 41/1E rel 00/2A"},
    // The device attributes alone: legacy keys, a release made after each.
    {"xterm", Answer::AttributesOnly, false, "a\x1b[A", "61/1E rel 61/1E 00/48 rel 00/48"},
    // No answer at all: the same, once the wait is over.
    {"silent", Answer::Nothing, false, "a", "61/1E rel 61/1E"},
};

TEST_F(TerminalHostKitty, DetectionDecidesPushAndReleases) {
  for (const DetectionCase& c : kDetection) {
    SCOPED_TRACE(c.terminal);
    FakeTerminal term(c.answer);
    ASSERT_GE(term.Slave(), 0);
    std::string atStart;
    {
      TerminalHost host(term.Slave(), term.Slave());
      EXPECT_EQ(host.Caps().keyRelease, c.kitty);
      term.Type(c.typed);
      EXPECT_EQ(TakeKeys(host, Count(c.keys, "/")), c.keys);
      InputEvent extra;
      EXPECT_FALSE(host.PollInput(extra));
      // The terminal's reader may lag behind what the host has written.
      ASSERT_TRUE(term.WaitFor(c.kitty ? kPush : kAltScreenOn));
      atStart = term.Written();
      host.Restore();
    }
    ASSERT_TRUE(term.WaitFor(kAltScreenOff));
    std::string all = term.Written();
    size_t query = atStart.find(kQuery), on = atStart.find(kAltScreenOn);
    ASSERT_NE(query, std::string::npos);
    EXPECT_EQ(Count(all, kQuery), 1u);
    if (c.kitty) {
      // Pushed once on the alternate screen, popped before leaving it.
      EXPECT_GT(atStart.find(kPush), on);
      EXPECT_EQ(Count(all, kPush), 1u);
      size_t pop = all.find(kPop);
      ASSERT_NE(pop, std::string::npos);
      EXPECT_LT(pop, all.rfind(kAltScreenOff));
      EXPECT_GT(pop, all.find(kPush));
    } else {
      EXPECT_EQ(all.find(kPush), std::string::npos);
      EXPECT_EQ(all.find(kPop), std::string::npos);
    }
  }
}

TEST_F(TerminalHostKitty, ChildKeysComeWithoutTheFlags) {
  FakeTerminal term(Answer::KittyFlags);
  ASSERT_GE(term.Slave(), 0);
  TerminalHost host(term.Slave(), term.Slave());
  ASSERT_TRUE(host.Caps().keyRelease);
  ASSERT_TRUE(term.WaitFor(kPush));
  size_t before = term.Written().size();
  // The child runs on a terminal of its own that knows only the plain key
  // encodings: the flags are popped while it runs and pushed again after.
  // The user's terminal stays on the viewer's screen all along.
  EXPECT_EQ(host.RunChild({"/bin/true"}, {}, nullptr, nullptr), 0);
  std::string around;
  for (int i = 0; i < 500 && Count(around, kPush) == 0; ++i) {
    around = term.Written().substr(before);
    usleep(10'000);
  }
  size_t pop = around.find(kPop), push = around.find(kPush);
  ASSERT_NE(pop, std::string::npos);
  ASSERT_NE(push, std::string::npos);
  EXPECT_LT(pop, push);
  EXPECT_EQ(around.find(kAltScreenOff), std::string::npos);
  EXPECT_TRUE(host.Caps().keyRelease);
  host.Restore();
}

TEST_F(TerminalHostKitty, DeadlySignalPopsTheFlags) {
  FakeTerminal term(Answer::KittyFlags);
  ASSERT_GE(term.Slave(), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TerminalHost host(term.Slave(), term.Slave());
    if (host.Caps().keyRelease) raise(SIGTERM);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the protocol was not detected";
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  ASSERT_TRUE(term.WaitFor(kAltScreenOff));
  std::string all = term.Written();
  size_t pop = all.find(kPop);
  ASSERT_NE(pop, std::string::npos);
  EXPECT_GT(pop, all.find(kPush));
  EXPECT_LT(pop, all.rfind(kAltScreenOff));
}

// A picture's title: pushed, set (its controls dropped) and popped when the
// display ends or the program dies; never inside tmux, whose pane title
// would outlive the viewer.
TEST_F(TerminalHostKitty, TitlePushedSetAndPopped) {
  struct Case {
    bool inTmux;
    bool dies;
  };
  for (Case c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(std::to_string(c.inTmux) + std::to_string(c.dies));
    FakeTerminal term(Answer::AttributesOnly);
    ASSERT_GE(term.Slave(), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.inTmux)
        setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
      else
        unsetenv("TMUX");
      {
        TerminalHost host(term.Slave(), term.Slave());
        host.ShowTitle("Blue\x1b]0;x\x07 Hour \xc2\x9b\xe2\x80\x94 ice");
        if (c.dies) raise(SIGTERM);
        host.ShowTitle("");
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(term.WaitFor(kAltScreenOff));
    std::string all = term.Written();
    size_t push = all.find("\x1b[22;0t"), set = all.find("\x1b]2;"), pop = all.find("\x1b[23;0t");
    if (c.inTmux) {
      EXPECT_EQ(push, std::string::npos);
      EXPECT_EQ(set, std::string::npos);
      EXPECT_EQ(pop, std::string::npos);
      continue;
    }
    ASSERT_NE(push, std::string::npos);
    ASSERT_NE(pop, std::string::npos);
    EXPECT_LT(push, set);
    EXPECT_LT(set, pop);
    EXPECT_EQ(Count(all, "\x1b[23;0t"), 1u) << "popped once";
    EXPECT_NE(all.find("\x1b]2;Blue]0;x Hour \xe2\x80\x94 ice\x1b\\"), std::string::npos)
        << "ESC, BEL and the C1 CSI are dropped";
    EXPECT_LT(pop, all.rfind(kAltScreenOff));
  }
}

// What the viewer changes in the user's terminal it gives back as it was,
// having asked first; what it never changed it leaves alone (no palette
// reset, no metaSendsEscape switched off for good, no cursor style reset).
TEST_F(TerminalHostKitty, SettingsAreGivenBackNotReset) {
  const std::string xterm =
      "\x1b[?1036;2$y\x1b[?7;1$y\x1b[?25;1$y\x1b[?1000;2$y\x1b[?1002;2$y\x1b[?1003;2$y"
      "\x1b[?1006;2$y\x1b[?2004;2$y\x1bP1$r4 q\x1b\\";
  std::string metaOn = xterm;
  metaOn.replace(metaOn.find("1036;2"), 6, "1036;1");
  struct Case {
    const char* terminal;
    Answer answer;
    std::string status;
    bool cursorShown;        // the viewer showed its cursor (and so set a shape)
    bool metaSet;            // ?1036h on the way in, ?1036l on the way out
    const char* cursorBack;  // what gives the cursor style back, or null for nothing
  };
  const Case cases[] = {
      {"xterm", Answer::AttributesOnly, xterm, true, true, "\x1b[4 q"},
      {"xterm, cursor never shown", Answer::AttributesOnly, xterm, false, true, nullptr},
      {"xterm with metaSendsEscape on", Answer::AttributesOnly, metaOn, true, false, "\x1b[4 q"},
      {"a terminal that cannot tell", Answer::AttributesOnly, "", true, false, "\x1b[0 q"},
      {"one that answers nothing", Answer::Nothing, "", false, false, nullptr},
  };
  std::vector<uint8_t> cells(4000, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    FakeTerminal term(c.answer, c.status);
    ASSERT_GE(term.Slave(), 0);
    size_t started = 0;
    {
      TerminalHost host(term.Slave(), term.Slave());
      started = term.Written().size();
      ScreenFrame frame;
      frame.cells = cells.data();
      frame.cursorVisible = c.cursorShown;
      host.Present(frame);
      InputEvent e;
      EXPECT_FALSE(host.PollInput(e)) << "an answer read as a key";
      host.Restore();
    }
    ASSERT_TRUE(term.WaitFor(kAltScreenOff));
    const std::string all = term.Written();
    const std::string after = all.substr(started);
    EXPECT_EQ(all.find("\x1b]104"), std::string::npos);
    EXPECT_EQ(all.find("\x1b]"), std::string::npos) << "no OSC at all";
    EXPECT_EQ(Count(all, "\x1b[?1036h"), c.metaSet ? 1u : 0u);
    EXPECT_EQ(Count(all, "\x1b[?1036l"), c.metaSet ? 1u : 0u);
    size_t shape = after.rfind(" q");
    if (c.cursorBack != nullptr) {
      ASSERT_NE(shape, std::string::npos);
      EXPECT_EQ(after.substr(shape - 3, 5), c.cursorBack);
      EXPECT_LT(shape, after.rfind(kAltScreenOff));
    } else {
      EXPECT_EQ(shape, std::string::npos) << "a cursor style sent: " << after;
    }
    // Asked before anything was changed.
    EXPECT_LT(all.find("\x1b[?1036$p"), all.find(kAltScreenOn));
  }
}

// QV_ESC_MS: how long a lone Esc waits for the rest of a sequence before it
// counts as the Esc key; values outside 1-5000 or not a number keep 40 ms.
// Frames that only recolour a cell make the host wake less often once they
// have gone on a while; a key brings the frame grain back at once.
TEST_F(TerminalHostKitty, RecolouringAloneSlowsTheWakeGrainUntilAKey) {
  FakeTerminal term(Answer::AttributesOnly);
  ASSERT_GE(term.Slave(), 0);
  TerminalHost host(term.Slave(), term.Slave());
  std::vector<uint8_t> cells(80 * 25 * 2);
  for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
  cells[0] = 0xAE;
  ScreenFrame frame;
  frame.cells = cells.data();
  EXPECT_EQ(host.Caps().wakeGrainNs, kFrameGrainNs);
  const uint64_t until = host.NowNs() + TerminalPace::kAnimationSettleNs + 200'000'000;
  for (int k = 0; host.NowNs() < until; ++k) {
    cells[1] = uint8_t(1 + k % 15);
    host.Present(frame);
    usleep(10'000);
  }
  EXPECT_EQ(host.Caps().wakeGrainNs, TerminalPace::kAnimationGrainNs);
  term.Type("a");
  EXPECT_EQ(TakeKeys(host, 2), "61/1E rel 61/1E");
  EXPECT_EQ(host.Caps().wakeGrainNs, kFrameGrainNs);
}

TEST_F(TerminalHostKitty, LoneEscWaitsAsQvEscMsSays) {
  const struct {
    const char* value;
    int ms;
  } kCases[] = {
      {nullptr, 40}, {"1500", 1500}, {"0", 40}, {"5001", 40}, {"-3", 40}, {"1500ms", 40},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    test::launch::ScopedEnv escMs("QV_ESC_MS", c.value);
    FakeTerminal term(Answer::AttributesOnly);
    ASSERT_GE(term.Slave(), 0);
    TerminalHost host(term.Slave(), term.Slave());
    const auto typed = std::chrono::steady_clock::now();
    term.Type("\x1b");
    double waited = -1;
    while (waited < 0 && std::chrono::steady_clock::now() - typed < std::chrono::seconds(3)) {
      host.Sleep(host.NowNs() + 2'000'000, SleepReason::InputPoll);
      InputEvent e;
      while (host.PollInput(e)) {
        if (e.kind == InputEvent::Kind::Key && !e.key.release && e.key.ch == 27) {
          waited =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - typed)
                  .count();
        }
      }
    }
    EXPECT_GE(waited, c.ms);
    EXPECT_LT(waited, c.ms + 500);
    host.Restore();
  }
}

// The bundled tune, drawn on a pseudo-terminal with the speaker going to
// SDL's disk driver, is heard: every note, the first at its pitch and length,
// the whole at its pace. The driver writes a 512-frame buffer every 12 ms, a
// little slower than it plays, so no change of the host's arrives too late.
TEST_F(TerminalHostKitty, TheTuneIsHeardThroughTheSpeakerSink) {
  const std::string raw = ::testing::TempDir() + "qv_tune_" + std::to_string(getpid()) + ".raw";
  test::launch::ScopedEnv driver("SDL_AUDIODRIVER", "disk"), file("SDL_DISKAUDIOFILE", raw.c_str()),
      delay("SDL_DISKAUDIODELAY", "12");
  FakeTerminal term(Answer::AttributesOnly);
  ASSERT_GE(term.Slave(), 0);
  std::unique_ptr<AudioOutput> audio = AudioOutput::Open();
  ASSERT_EQ(audio->DriverName(), "disk");
  ASSERT_EQ(audio->BufferFrames(), 512u);
  const int rate = audio->Rate();
  const uint64_t startFrame = audio->RenderedFrames();
  const auto start = std::chrono::steady_clock::now();
  {
    TerminalHost host(term.Slave(), term.Slave());
    host.SetSpeakerSink(audio.get());
    Machine machine(host);
    Console console(machine);
    console.Initialise();
    console.SetTextMode(3);
    ViewerState state;
    AnsiReader reader;
    reader.OpenFile(QV_SOURCE_DIR "/examples/tune.ans");
    AnsiDisplay display;
    while (DrawStep(console, state, reader, display, 0, 3) == DrawResult::Drawing) {
    }
    host.Restore();
  }
  // Until the device has played as long as the tune took, and half a second more.
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t until = startFrame + audio->LatencyFrames() + uint64_t((took + 0.5) * rate);
  for (int i = 0; i < 30'000 && audio->RenderedFrames() < until; ++i) usleep(1000);
  ASSERT_GE(audio->RenderedFrames(), until);
  audio.reset();

  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::remove(raw.c_str());
  std::vector<int16_t> left;
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
    left.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
  }
  // Tones, with the silence a tied note (ML) may leave before the next one
  // closed up: the two changes are microseconds apart, or a few milliseconds
  // on a busy machine, where the shortest rest here is 28 ms.
  const double ms = rate / 1000.0;
  std::vector<test::SoundRun> tones;
  for (const test::SoundRun& r : test::Runs(left)) {
    if (!r.sounding) continue;
    if (!tones.empty() && r.start - (tones.back().start + tones.back().length) < 10 * ms) {
      tones.back().length = r.start + r.length - tones.back().start;
    } else {
      tones.push_back(r);
    }
  }
  // 64 notes, eight of them tied to the next.
  ASSERT_EQ(tones.size(), 56u);
  // T132 O3 L4 MN E: 161 Hz for 397 ms, then 56 ms of rest.
  EXPECT_NEAR(test::MeasuredHz(left, tones[0], rate), 161.0, 0.5);
  EXPECT_NEAR(tones[0].length / ms, 397.0, 10.0);
  EXPECT_NEAR((tones[1].start - tones[0].start) / ms, 397.0 + 56.0, 10.0);
  // From the first note to the end of the last, a half note of C (128 Hz).
  const test::SoundRun& last = tones.back();
  EXPECT_NEAR((last.start + last.length - tones[0].start) / ms, 28633.0, 100.0);
  const size_t tail = size_t(400 * ms);
  ASSERT_GT(last.length, tail);
  EXPECT_NEAR(test::MeasuredHz(left, {last.start + last.length - tail, tail, true}, rate), 128.0,
              0.5);
}

}  // namespace
}  // namespace qv
