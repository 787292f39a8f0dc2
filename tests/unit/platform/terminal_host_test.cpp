#include "platform/terminal/terminal_host.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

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
  explicit FakeTerminal(Answer answer) : answer_(answer) {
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
      if (answer_ == Answer::KittyFlags) Type("\x1b[?0u\x1b[?62;c");
      if (answer_ == Answer::AttributesOnly) Type("\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
    }
  }

  Answer answer_;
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

TEST_F(TerminalHostKitty, ChildGetsTheTerminalWithoutTheFlags) {
  FakeTerminal term(Answer::KittyFlags);
  ASSERT_GE(term.Slave(), 0);
  TerminalHost host(term.Slave(), term.Slave());
  ASSERT_TRUE(host.Caps().keyRelease);
  ASSERT_TRUE(term.WaitFor(kPush));
  size_t before = term.Written().size();
  // The pseudo-terminal is no controlling terminal, so the child may not
  // start; the terminal is handed over and taken back all the same.
  host.RunChild({"/bin/true"}, {}, nullptr, nullptr);
  std::string around;
  for (int i = 0; i < 500 && Count(around, kPush) == 0; ++i) {
    around = term.Written().substr(before);
    usleep(10'000);
  }
  size_t pop = around.find(kPop), off = around.find(kAltScreenOff);
  size_t on = around.find(kAltScreenOn), push = around.find(kPush);
  ASSERT_NE(pop, std::string::npos);
  ASSERT_NE(push, std::string::npos);
  EXPECT_LT(pop, off);
  EXPECT_LT(off, on);
  EXPECT_LT(on, push);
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

}  // namespace
}  // namespace qv
