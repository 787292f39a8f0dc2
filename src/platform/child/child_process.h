// A child process on a pseudo-terminal of the viewer's own: its own session,
// the terminal as its controlling terminal and its foreground process group,
// the environment passed on with TERM set for our emulator.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

constexpr const char* kChildTerm = "xterm-256color";

enum class ChildState : uint8_t {
  NotStarted,
  Running,
  Exited,  // the child itself has ended (a background job may still hold the terminal)
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // A child still running gets SIGKILL in its process group and is reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // 0 when argv[0] runs, else the errno of the failed start (ENOENT, EACCES,
  // ENOEXEC, ...), known before this returns.
  int Start(const std::vector<std::string>& argv, int columns, int rows);

  ChildState State() const { return state_; }
  pid_t Pid() const { return pid_; }
  int ExitStatus() const { return status_; }  // as waitpid gives it

  // Readable when output waits or the child has exited: the one descriptor a
  // host waits on.
  int WaitFd() const { return epoll_; }

  // Non-blocking. Read: bytes read, 0 when none wait now or the terminal has
  // no writer left. Write: bytes taken (the child may not be reading).
  size_t Read(char* buffer, size_t size);
  size_t Write(const char* bytes, size_t size);

  // The terminal's new size; the child's foreground group gets SIGWINCH.
  void Resize(int columns, int rows);
  // The terminal's foreground group gets SIGWINCH, the size unchanged: a
  // full-screen program draws its screen again.
  void Redraw();
  // One more descriptor that wakes the wait (-1: none); the last one given
  // is replaced.
  void Watch(int fd);

  // Reaps the child when it has exited; true once it has.
  bool CheckExit();

  // The child's process group gets SIGHUP, and SIGKILL when some process of
  // it is left graceMs later; returns once the child is reaped.
  void HangUp(int graceMs = kKeeperGraceMs);

  // While a child runs, a keeper process of ours waits for the viewer to end
  // without having ended the child (whatever ends it, even SIGKILL): then the
  // child's group gets SIGHUP, and SIGKILL this long after.
  static constexpr int kKeeperGraceMs = 2000;

 private:
  void Close();
  void StartKeeper();
  void StandKeeperDown();

  ChildState state_ = ChildState::NotStarted;
  pid_t pid_ = -1;
  int status_ = 0;
  int master_ = -1;
  int pidfd_ = -1;
  int epoll_ = -1;
  bool masterWatched_ = false;
  pid_t keeper_ = -1;
  int keeperFd_ = -1;  // our end of the keeper's pipe
  int watched_ = -1;
};

}  // namespace qv
