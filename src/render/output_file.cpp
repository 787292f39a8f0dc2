#include "render/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "base/fatal_error.h"

namespace qv {

namespace {

std::atomic<unsigned> tempCounter{0};  // names apart between threads of one run

// The temporary files that exist now, for the signal handler: a fixed table
// it can read without locks or allocation. A slot is Free, Filling (its path
// being copied in), Live (the file may exist) or Taken (the handler removes
// it; its owner leaves it alone).
enum SlotState : int { kFree, kFilling, kLive, kTaken };
constexpr int kSlots = 1024 * 6;  // -j's most threads, each with every output open
std::atomic<int> slotState[kSlots];
char slotPath[kSlots][PATH_MAX];
std::atomic<int> wipeFd{-1};

void ArmHandlers();

int Register(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  ArmHandlers();
  static std::atomic<unsigned> hint{0};
  unsigned start = hint++;
  for (int k = 0; k < kSlots; ++k) {
    int i = int((start + unsigned(k)) % kSlots);
    int expected = kFree;
    if (slotState[i].compare_exchange_strong(expected, kFilling)) {
      std::memcpy(slotPath[i], path.c_str(), path.size() + 1);
      slotState[i].store(kLive);
      return i;
    }
  }
  return -1;  // a full table: the file is still removed on every other way out
}

void Unregister(int slot) {
  if (slot < 0) return;
  int expected = kLive;
  slotState[slot].compare_exchange_strong(expected, kFree);
}

void OnEndingSignal(int sig) {
  int saved = errno;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kLive;
    if (slotState[i].compare_exchange_strong(expected, kTaken)) ::unlink(slotPath[i]);
  }
  int fd = wipeFd.load();
  if (fd >= 0) {
    ssize_t ignored = ::write(fd, "\r\x1b[K", 4);
    (void)ignored;
  }
  errno = saved;
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(size_t(n));
  }
  return 0;
}

// Makes a file beside `target` under a temporary name of its own, which is
// registered before the file exists, so no signal misses it: 0, or the errno
// of `make` (a name taken by another file is passed over).
int UnderTemporaryName(const std::string& target, std::string& temp, int& slot,
                       const std::function<int(const char*)>& make) {
  for (int attempt = 0;; ++attempt) {
    temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++);
    slot = Register(temp);
    int e = make(temp.c_str());
    if (e == 0) return 0;
    Unregister(slot);
    slot = -1;
    temp.clear();
    if (e != EEXIST || attempt > 100) return e;
  }
}

constexpr size_t kBufferBytes = 256 * 1024;

// An unnamed file is named through /proc (linkat's other way needs a
// capability); without /proc mounted, files start under temporary names.
bool CanNameUnnamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

}  // namespace

OutputFile::OutputFile(std::string path, bool newFolder)
    : path_(std::move(path)), newFolder_(newFolder) {}

OutputFile::~OutputFile() { Abandon(); }

void OutputFile::Open() {
  opened_ = true;
  if (newFolder_ && CanNameUnnamed()) {
    target_ = path_;
    if (OpenUnnamed()) return;
  }
  // A device or a FIFO named as the output (/dev/null, a pipe to a viewer)
  // is written as it is: renaming over it would put a file in its place.
  struct stat link, st;
  bool exists = ::lstat(path_.c_str(), &link) == 0;
  bool isLink = exists && S_ISLNK(link.st_mode);
  if (exists && (isLink ? ::stat(path_.c_str(), &st) == 0 : (st = link, true)) &&
      !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    direct_ = true;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) error_ = errno;
    return;
  }
  // A symbolic link keeps pointing where it did: the file it names is replaced.
  target_ = path_;
  char resolved[PATH_MAX];
  if (isLink && ::realpath(path_.c_str(), resolved)) target_ = resolved;
  // A new file starts unnamed in its folder and is given its name when whole:
  // one change to the folder instead of two (a folder takes one change at a
  // time, so with many threads writing into it that is what they wait for),
  // and nothing is left over however the process ends.
  if (!exists && CanNameUnnamed() && OpenUnnamed()) return;
  OpenTemporary();
}

bool OutputFile::OpenUnnamed() {
  size_t slash = target_.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  unnamed_ = fd_ >= 0;
  return unnamed_;
}

void OutputFile::OpenTemporary() {
  int e = UnderTemporaryName(target_, temp_, slot_, [&](const char* name) {
    fd_ = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd_ < 0 ? errno : 0;
  });
  if (e) error_ = e;
}

void OutputFile::Flush() {
  if (!error_ && fd_ >= 0) error_ = WriteAll(fd_, buffer_);
  buffer_.clear();
}

void OutputFile::Write(std::string_view bytes) {
  if (done_ || error_) return;
  if (!opened_) Open();
  if (error_) return;
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    Flush();
    if (bytes.size() >= kBufferBytes) {
      if (!error_) error_ = WriteAll(fd_, bytes);
      return;
    }
  }
  buffer_.append(bytes);
}

int OutputFile::Commit() {
  if (done_) return error_ ? DosErrorCode(error_, path_) : 0;
  if (!opened_) Open();
  Flush();
  done_ = true;
  // An unnamed file is named while it is open (through its descriptor).
  bool linkedIn = unnamed_ && !error_ && (error_ = Name()) == 0 && temp_.empty();
  if (fd_ >= 0 && ::close(fd_) != 0 && !error_) {
    error_ = errno;
    if (linkedIn) ::unlink(target_.c_str());
  }
  fd_ = -1;
  if (!error_ && !direct_ && !temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0)
    error_ = errno;
  if (error_ && !temp_.empty()) ::unlink(temp_.c_str());
  Unregister(slot_);
  slot_ = -1;
  return error_ ? DosErrorCode(error_, path_) : 0;
}

// Links the unnamed file in as the target; when a file of that name came
// meanwhile, under a temporary name that Commit renames over it.
int OutputFile::Name() {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != EEXIST) return errno;
  return UnderTemporaryName(target_, temp_, slot_, [&](const char* name) {
    return ::linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  });
}

void OutputFile::Abandon() {
  if (done_) return;
  done_ = true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  Unregister(slot_);
  slot_ = -1;
  buffer_.clear();
}

int WriteToDescriptor(int fd, std::string_view bytes) {
  int e = WriteAll(fd, bytes);
  return e ? DosErrorCode(e) : 0;
}

int WriteOutputFile(const std::string& path, std::string_view bytes, bool newFolder) {
  OutputFile out(path, newFolder);
  out.Write(bytes);
  return out.Commit();
}

void RemoveTemporariesOnSignals() { ::signal(SIGXFSZ, SIG_IGN); }

namespace {

// The handlers go in when they first have something to do, a temporary file
// with a name or a progress line: most runs (outputs open unnamed, one file)
// never need them, and each start would pay their two dozen system calls.
void ArmHandlers() {
  static const bool armed = [] {
    const int ending[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM,
                          SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};
    for (int sig : ending) {
      struct sigaction old;
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      struct sigaction sa = {};
      sa.sa_handler = OnEndingSignal;
      sigfillset(&sa.sa_mask);  // one handler at a time
      ::sigaction(sig, &sa, nullptr);
    }
    return true;
  }();
  (void)armed;
}

}  // namespace

void WipeLineOnSignal(int fd) {
  if (fd >= 0) ArmHandlers();
  wipeFd.store(fd);
}

}  // namespace qv
