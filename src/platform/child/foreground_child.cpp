/*
 * Spawns the child with its signals reset and the terminal handed over before its exec, then polls
 * for its exit and reaps it. SIGTTOU stays ignored from before the spawn until the terminal is
 * taken back, so those steps must keep their order. The child's own exit status is collected but
 * not returned.
 */
#include "platform/child/foreground_child.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qv {

int RunForegroundChild(int ttyFd, const std::vector<std::string>& argv, void (*service)(void*),
                       void* context) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Once the child's group is in front, this process is in the background, where tcsetpgrp would
  // raise SIGTTOU and stop it.
  struct sigaction ignore {
  }, oldTtou{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &oldTtou);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this the child would inherit the
  // SIGTTOU setting above.
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGPIPE, SIGWINCH, SIGTERM,
                  SIGHUP, SIGCONT}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addtcsetpgrp_np(&actions, ttyFd);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);

  if (rc == 0) {
    // Wait without reading the terminal, keeping the machine's ticks going.
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    for (;;) {
      if (pidfd >= 0) {
        pollfd pfd{pidfd, POLLIN, 0};
        if (poll(&pfd, 1, 50) > 0) break;
      } else {
        if (waitpid(pid, &status, WNOHANG) == pid) {
          // Already reaped, so -1 skips the waitpid below; the pidfd path leaves the reaping to
          // it.
          pid = -1;
          break;
        }
        poll(nullptr, 0, 50);
      }
      if (service != nullptr) service(context);
    }
    if (pidfd >= 0) close(pidfd);
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Also after a failed spawn: the child may have taken the terminal before
  // its exec failed.
  tcsetpgrp(ttyFd, getpgrp());
  sigaction(SIGTTOU, &oldTtou, nullptr);
  return rc;
}

}  // namespace qv
