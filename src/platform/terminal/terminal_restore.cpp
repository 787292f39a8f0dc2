#include "platform/terminal/terminal_restore.h"

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace qv {

TerminalState g_terminal;

namespace {

std::terminate_handler g_previousTerminate = nullptr;
alignas(16) char g_altStack[64 * 1024];

void Keep(const std::string& from, char* to, size_t room, size_t& size) {
  size = std::min(from.size(), room);
  std::memcpy(to, from.data(), size);
}

}  // namespace

void WriteRaw(const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(g_terminal.outFd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w, n -= size_t(w);
  }
}

// Async-signal-safe.
void LeaveTerminal(int when) {
  if (!g_terminal.raw) return;
  g_terminal.raw = 0;
  if (g_terminal.cursorShapeSet) WriteRaw(g_terminal.cursorRestore, g_terminal.cursorRestoreSize);
  if (g_terminal.titlePushed) {
    static const char kPop[] = "\x1b[23;0t";
    WriteRaw(kPop, sizeof kPop - 1);
    g_terminal.titlePushed = 0;
  }
  WriteRaw(g_terminal.reset, g_terminal.resetSize);
  tcsetattr(g_terminal.inFd, when, &g_terminal.cooked);
}

// Async-signal-safe.
void EnterTerminal() {
  tcsetattr(g_terminal.inFd, TCSADRAIN, &g_terminal.rawMode);
  WriteRaw(g_terminal.enter, g_terminal.enterSize);
  g_terminal.raw = 1;
}

// What entering and leaving send. Signals are held meanwhile, so a handler
// never sees half of it.
void SetTerminalStrings(const std::string& enter, const std::string& reset,
                        const std::string& cursorRestore) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  Keep(enter, g_terminal.enter, sizeof g_terminal.enter, g_terminal.enterSize);
  Keep(reset, g_terminal.reset, sizeof g_terminal.reset, g_terminal.resetSize);
  Keep(cursorRestore, g_terminal.cursorRestore, sizeof g_terminal.cursorRestore,
       g_terminal.cursorRestoreSize);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

namespace {

void Wake(char why) {
  if (g_terminal.wakeWrite >= 0) {
    ssize_t ignored = write(g_terminal.wakeWrite, &why, 1);
    (void)ignored;
  }
}

void RestoreAtExit() {
  LeaveTerminal(TCSAFLUSH);
}

void RestoreOnTerminate() {
  LeaveTerminal(TCSAFLUSH);
  if (g_previousTerminate) g_previousTerminate();
  std::abort();
}

// Terminating and fatal signals: give the terminal back, then die of the
// same signal (the handler was installed with SA_RESETHAND | SA_NODEFER),
// so the parent sees the true cause and the shell reports 128 + signal.
void OnDeadlySignal(int sig) {
  int saved = errno;
  LeaveTerminal(TCSAFLUSH);
  raise(sig);
  errno = saved;
}

// A broken pipe on the way to the user is their hang-up: whatever SIGHUP
// does now (with a child or without) follows.
void OnBrokenPipe(int) {
  int saved = errno;
  raise(SIGHUP);
  errno = saved;
}

// While a child runs the hang-up is the wait loop's to handle: the child
// first, then the viewer.
void OnHangupWithChild(int) {
  int saved = errno;
  Wake('H');
  errno = saved;
}

void OnWinch(int) {
  int saved = errno;
  Wake('W');
  errno = saved;
}

void InstallStopHandler();

void OnStop(int) {
  int saved = errno;
  LeaveTerminal(TCSADRAIN);
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);  // pending until this handler returns, then the process stops
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  InstallStopHandler();
  if (g_terminal.owned && !g_terminal.raw) {
    EnterTerminal();
    Wake('C');
  }
  errno = saved;
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void InstallStopHandler() {
  Install(SIGTSTP, OnStop, SA_RESTART);
}

// Every signal whose default action ends the process, but SIGPIPE (a
// hang-up) and SIGXFSZ (ignored: a write past the file size limit then fails
// with its error, which the program reports). The real-time signals end it
// too; they are added where they are installed.
constexpr int kDeadlySignals[] = {
    SIGTERM,   SIGHUP,  SIGINT,  SIGQUIT, SIGSEGV, SIGBUS,    SIGFPE,  SIGABRT, SIGILL,
    SIGSYS,    SIGTRAP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

template <typename Each>
void ForEachDeadlySignal(Each each) {
  for (int sig : kDeadlySignals) each(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
}

}  // namespace

void InstallHandlers() {
  static bool once = false;
  if (!once) {
    once = true;
    std::atexit(RestoreAtExit);
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    sigaltstack(&ss, nullptr);  // so a stack overflow can still restore
  }
  g_previousTerminate = std::set_terminate(RestoreOnTerminate);
  ForEachDeadlySignal(
      [](int sig) { Install(sig, OnDeadlySignal, SA_RESETHAND | SA_NODEFER | SA_ONSTACK); });
  Install(SIGPIPE, OnBrokenPipe, SA_RESTART);
  signal(SIGXFSZ, SIG_IGN);
  Install(SIGWINCH, OnWinch, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
  InstallStopHandler();
}

void RemoveHandlers() {
  ForEachDeadlySignal([](int sig) { signal(sig, SIG_DFL); });
  for (int sig : {SIGPIPE, SIGXFSZ, SIGWINCH, SIGCONT, SIGTSTP}) signal(sig, SIG_DFL);
  std::set_terminate(g_previousTerminate);
}

void HangUpWakesChildLoop() {
  Install(SIGHUP, OnHangupWithChild, SA_RESTART);
}

void HangUpEndsViewer() {
  Install(SIGHUP, OnDeadlySignal, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
}

}  // namespace qv
