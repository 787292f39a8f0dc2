// quixview-vt: the emulator of a child's terminal, in a process of its own so
// that nothing a child writes can end the viewer. The viewer starts it with
// one socket as descriptor 0 (requests in, answers out), 2 on /dev/null and
// nothing else. Before it reads a byte it gives up what it could misuse:
// other descriptors, privileges, new processes, files, and every system call
// but the few it needs.
#include <errno.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "platform/child/emulator_core.h"

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define QV_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QV_SANITIZED 1
#endif

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kArch = 0;  // no filter where the calls' numbers are not known here
#endif

// What the loop and the allocator use, and the way out.
constexpr long kAllowed[] = {
    SYS_read,  SYS_write,  SYS_exit,         SYS_exit_group, SYS_brk,
    SYS_mmap,  SYS_munmap, SYS_mremap,       SYS_madvise,    SYS_rt_sigreturn,
    SYS_futex, SYS_getpid, SYS_rt_sigprocmask, SYS_clock_gettime,
};

bool Filter() {
  if (kArch == 0) return false;
  constexpr size_t kCount = sizeof kAllowed / sizeof kAllowed[0];
  sock_filter prog[4 + kCount + 2];
  size_t n = 0;
  prog[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  prog[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0);
  prog[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  prog[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  for (size_t i = 0; i < kCount; ++i) {
    // Equal: jump to the allow at the end.
    prog[n] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(kAllowed[i]), uint8_t(kCount - i), 0);
    ++n;
  }
#ifdef QV_SANITIZED
  // The sanitizers' runtime needs more; it is refused, not killed for it.
  prog[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);
#else
  prog[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
#endif
  prog[n++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  sock_fprog fprog{uint16_t(n), prog};
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) == 0;
}

void GiveUpEverything() {
  close_range(1, 1, 0);
  close_range(3, ~0u, 0);
  for (int r : {RLIMIT_CORE, RLIMIT_FSIZE, RLIMIT_NPROC}) {
    rlimit none{0, 0};
    setrlimit(r, &none);
  }
  rlimit files{3, 3};
  setrlimit(RLIMIT_NOFILE, &files);
  if (geteuid() == 0 || getegid() == 0) {
    // Started by root: nobody's.
    setgroups(0, nullptr);
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
  }
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  Filter();
}

bool WriteAll(const std::string& s) {
  const char* p = s.data();
  size_t n = s.size();
  while (n > 0) {
    ssize_t w = write(0, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w, n -= size_t(w);
  }
  return true;
}

}  // namespace

int main() {
  GiveUpEverything();
  // The viewer's first request gives the size.
  qv::EmulatorCore core(80, 25);
  static char buffer[64 * 1024];
  std::string out;
  for (;;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // the viewer closed its end
    out.clear();
    if (!core.Take(buffer, size_t(n), out)) return 2;
    if (!out.empty() && !WriteAll(out)) return 0;
  }
}
