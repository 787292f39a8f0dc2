#include "platform/child/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

extern char** environ;

namespace qv {

namespace {

uint64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1'000'000u;
}

// The environment passed on, with the terminal named for our emulator and the
// sizes left to the terminal itself.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view v = *e;
    if (v.starts_with("TERM=") || v.starts_with("COLORTERM=") || v.starts_with("LINES=") ||
        v.starts_with("COLUMNS=")) {
      continue;
    }
    env.emplace_back(v);
  }
  env.push_back(std::string("TERM=") + kChildTerm);
  env.push_back("COLORTERM=truecolor");
  return env;
}

void SetSize(int fd, int columns, int rows) {
  winsize ws{};
  ws.ws_col = uint16_t(columns > 0 ? columns : 80);
  ws.ws_row = uint16_t(rows > 0 ? rows : 25);
  ioctl(fd, TIOCSWINSZ, &ws);
}

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecOnTerminal(const char* slave, char* const* argv, char* const* envp,
                                 int errorFd) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int err = 0;
  if (setsid() < 0) err = errno;
  int fd = err ? -1 : open(slave, O_RDWR);
  if (fd < 0 && !err) err = errno;
  if (!err && ioctl(fd, TIOCSCTTY, 0) < 0) err = errno;
  if (!err) {
    for (int target = 0; target < 3; ++target) {
      if (dup2(fd, target) < 0) err = errno;
    }
    if (fd > 2) close(fd);
  }
  if (!err) {
    // Nothing of the viewer's (sound devices, its terminal) reaches the child.
    close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    execve(argv[0], argv, envp);
    err = errno;
  }
  ssize_t ignored = write(errorFd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

// Whether any process is left in the group (the leader, reaped or not,
// counts while it is a zombie).
bool GroupAlive(pid_t group) {
  return kill(-group, 0) == 0 || errno == EPERM;
}

void SleepMs(int ms) {
  timespec ts{0, long(ms) * 1'000'000L};
  while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
  }
}

// In the forked keeper: only async-signal-safe calls. It holds nothing of
// the viewer's but its end of the pipe, leaves the viewer's session (so the
// signals sent to the viewer's group and its terminal's hang-up miss it) and
// waits. A byte means the viewer has dealt with the child itself; the end of
// the pipe means the viewer has ended, however it ended (a signal, a crash,
// the X server gone, the out-of-memory killer): the group then gets SIGHUP,
// and SIGKILL graceMs later.
[[noreturn]] void KeepGroup(int fromViewer, pid_t group, int graceMs) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGCHLD) sigaction(sig, &ignore, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setsid();
  if (fromViewer > 0) close_range(0, unsigned(fromViewer) - 1, 0);
  close_range(unsigned(fromViewer) + 1, ~0u, 0);
  char byte;
  ssize_t n;
  while ((n = read(fromViewer, &byte, 1)) < 0 && errno == EINTR) {
  }
  if (n == 1) _exit(0);
  kill(-group, SIGHUP);
  kill(-group, SIGCONT);  // a stopped job hears it too
  for (int waited = 0; waited < graceMs; waited += 20) {
    if (!GroupAlive(group)) _exit(0);
    SleepMs(20);
  }
  kill(-group, SIGKILL);
  _exit(0);
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (state_ == ChildState::Running) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    state_ = ChildState::Exited;
  }
  StandKeeperDown();
  Close();
}

void ChildProcess::StartKeeper() {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return;
  pid_t keeper = fork();
  if (keeper == 0) KeepGroup(p[0], pid_, kKeeperGraceMs);
  close(p[0]);
  if (keeper < 0) {
    close(p[1]);
    return;
  }
  keeper_ = keeper;
  keeperFd_ = p[1];
}

void ChildProcess::StandKeeperDown() {
  if (keeper_ < 0) return;
  char done = 'd';
  ssize_t ignored = write(keeperFd_, &done, 1);
  (void)ignored;
  close(keeperFd_);
  while (waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
  }
  keeper_ = -1;
  keeperFd_ = -1;
}

void ChildProcess::Close() {
  for (int* fd : {&epoll_, &pidfd_, &master_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

int ChildProcess::Start(const std::vector<std::string>& argv, int columns, int rows) {
  if (argv.empty() || argv[0].empty()) return ENOENT;
  if (state_ != ChildState::NotStarted) return EBUSY;
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return errno;
  char slave[128];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, slave, sizeof slave) != 0) {
    int err = errno;
    Close();
    return err ? err : EIO;
  }
  SetSize(master_, columns, rows);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  std::vector<std::string> env = ChildEnvironment();
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    int err = errno;
    Close();
    return err;
  }
  pid_t pid = fork();
  if (pid == 0) ExecOnTerminal(slave, args.data(), envp.data(), errorPipe[1]);
  close(errorPipe[1]);
  if (pid < 0) {
    int err = errno;
    close(errorPipe[0]);
    Close();
    return err;
  }
  // The exec's outcome: the pipe closes on success, or carries the errno.
  int err = 0;
  ssize_t n;
  while ((n = read(errorPipe[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(errorPipe[0]);
  if (n == ssize_t(sizeof err) && err != 0) {
    while (waitpid(pid, &status_, 0) < 0 && errno == EINTR) {
    }
    Close();
    return err;
  }
  pid_ = pid;
  state_ = ChildState::Running;
  StartKeeper();
  pidfd_ = int(syscall(SYS_pidfd_open, pid, 0));
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = master_;
  masterWatched_ = epoll_ctl(epoll_, EPOLL_CTL_ADD, master_, &ev) == 0;
  if (pidfd_ >= 0) {
    ev.data.fd = pidfd_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, pidfd_, &ev);
  }
  return 0;
}

size_t ChildProcess::Read(char* buffer, size_t size) {
  if (master_ < 0) return 0;
  for (;;) {
    ssize_t n = read(master_, buffer, size);
    if (n > 0) return size_t(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return 0;
    // EIO: no process holds the terminal any more. It stays readable, so it
    // no longer wakes the wait.
    if (masterWatched_) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, master_, nullptr);
      masterWatched_ = false;
    }
    return 0;
  }
}

size_t ChildProcess::Write(const char* bytes, size_t size) {
  if (master_ < 0 || size == 0) return 0;
  for (;;) {
    ssize_t n = write(master_, bytes, size);
    if (n >= 0) return size_t(n);
    if (errno != EINTR) return 0;
  }
}

void ChildProcess::Resize(int columns, int rows) {
  if (master_ >= 0) SetSize(master_, columns, rows);
}

void ChildProcess::Redraw() {
  if (master_ < 0 || state_ != ChildState::Running) return;
  pid_t group = tcgetpgrp(master_);
  kill(group > 0 ? -group : -pid_, SIGWINCH);
}

void ChildProcess::Watch(int fd) {
  if (epoll_ < 0) return;
  if (watched_ >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, watched_, nullptr);
  watched_ = -1;
  if (fd < 0) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) == 0) watched_ = fd;
}

bool ChildProcess::CheckExit() {
  if (state_ == ChildState::Exited) return true;
  if (state_ != ChildState::Running) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r != pid_) return false;
  status_ = status;
  state_ = ChildState::Exited;
  if (pidfd_ >= 0) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, pidfd_, nullptr);
    close(pidfd_);
    pidfd_ = -1;
  }
  return true;
}

void ChildProcess::HangUp(int graceMs) {
  if (state_ == ChildState::NotStarted) return;
  kill(-pid_, SIGHUP);
  kill(-pid_, SIGCONT);  // a stopped job hears it too
  // The whole group is waited for, not only the child: a process of its
  // group that ignores the hang-up is killed with the rest.
  uint64_t until = MonotonicMs() + uint64_t(graceMs);
  for (;;) {
    bool exited = CheckExit();
    if (exited && !GroupAlive(pid_)) break;
    uint64_t now = MonotonicMs();
    if (now >= until) break;
    int waitMs = int(std::min<uint64_t>(until - now, exited ? 20 : until - now));
    if (!exited && pidfd_ >= 0) {
      pollfd pfd{pidfd_, POLLIN, 0};
      poll(&pfd, 1, waitMs);
    } else {
      poll(nullptr, 0, std::min(waitMs, 20));
    }
  }
  if (GroupAlive(pid_)) kill(-pid_, SIGKILL);
  if (!CheckExit()) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    state_ = ChildState::Exited;
  }
  StandKeeperDown();
}

}  // namespace qv
