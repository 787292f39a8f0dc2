#include "ansi/capture.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/fatal_error.h"
#include "base/file_source.h"
#include "base/open_file.h"

namespace qv {

namespace {

constexpr int kLastCaptureNumber = 32767;

// Capture files are named in the current directory; one that was removed
// meanwhile makes every failure there "path not found".
constexpr std::string_view kInCurrentDirectory = "file.cap";

[[noreturn]] void Fail(int errnoValue, std::string_view path = kInCurrentDirectory) {
  throw FatalError{DosErrorCode(errnoValue, path), PackProblem(std::string(path), errnoValue)};
}

bool Exists(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0 || errno != ENOENT;
}

// A descriptor closed on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now, where a failure to close is a failure to write.
  void Close() {
    int f = fd;
    fd = -1;
    if (::close(f) != 0) Fail(errno);
  }
};

// While a capture is written under its temporary name, a signal that would
// end the program waits until the name is gone again (put in place or
// removed), so that no way out leaves it behind; and SIGXFSZ is ignored, so a
// write past the file size limit fails with its error instead of ending the
// program. The signals of faults are not held: they cannot wait.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t hold;
    sigfillset(&hold);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXFSZ})
      sigdelset(&hold, sig);
    pthread_sigmask(SIG_BLOCK, &hold, &old_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &oldFileSize_);
  }
  ~SignalsHeld() {
    sigaction(SIGXFSZ, &oldFileSize_, nullptr);
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
  struct sigaction oldFileSize_ {};
};

// A temporary file removed again unless it was put in place.
struct TempFile {
  std::string name;
  ~TempFile() {
    if (!name.empty()) ::unlink(name.c_str());
  }
};

void WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Puts the written file under its final name unless that name exists by
// now; false when it does.
bool PlaceWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) Fail(errno);
  // A file system without the no-replace rename: a hard link fails on an
  // existing name just the same.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  Fail(errno);
}

// Reads up to size bytes; fewer only at the end of the file.
size_t ReadAll(int fd, uint8_t* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace

std::string CaptureName(int number) {
  return "file" + std::to_string(number) + ".cap";
}

size_t CaptureSize(uint16_t videoMode) {
  return videoMode == 259 ? 8000 : 4000;
}

void TakeSnapshot(Console& console, ViewerState& state, uint16_t videoMode) {
  const size_t size = CaptureSize(videoMode);
  // Copied first: the picture as it is at the key press.
  uint8_t picture[8000];
  std::copy_n(console.VideoBuffer(), size, picture);

  SignalsHeld held;  // outlives temp: released once its name is gone
  TempFile temp;
  for (;;) {
    if (state.captureNumber < 0 || state.captureNumber > kLastCaptureNumber) Fail(EEXIST);
    int number = state.captureNumber;
    std::string name = CaptureName(number);
    // The number is used up before the file is made, so a failed write
    // does not retry it.
    if (number < kLastCaptureNumber) ++state.captureNumber;
    if (Exists(name)) {
      if (number == kLastCaptureNumber) Fail(EEXIST);
      continue;
    }
    if (temp.name.empty()) {
      // Written under a hidden name in the same directory first, so that
      // the capture's own name only ever holds a whole picture.
      std::string pattern = "." + name + ".XXXXXX";
      Descriptor out{::mkostemp(pattern.data(), O_CLOEXEC)};
      if (out.fd < 0) Fail(errno);
      temp.name = pattern;
      mode_t mask = ::umask(0);
      ::umask(mask);
      if (::fchmod(out.fd, 0666 & ~mask) != 0) Fail(errno);
      WriteAll(out.fd, picture, size);
      if (::fsync(out.fd) != 0) Fail(errno);
      out.Close();
    }
    if (PlaceWithoutReplacing(temp.name, name)) break;
    if (number == kLastCaptureNumber) Fail(EEXIST);
  }
  temp.name.clear();  // in place now
}

void ViewCapture(Console& console, ViewerState& state) {
  Descriptor in{OpenRegularFile(state.captureFile)};
  if (in.fd < 0) Fail(errno, state.captureFile);

  struct stat st;
  if (::fstat(in.fd, &st) != 0) Fail(errno);
  if (st.st_size == 4000) console.SetTextMode(3);
  if (st.st_size == 8000) console.SetTextMode(259);

  // The text memory bounds what a file can fill; an odd last byte is no cell.
  uint8_t cells[kColourMemorySize];
  size_t got = ReadAll(in.fd, cells, kColourMemorySize) & ~size_t{1};
  std::copy_n(cells, got, console.VideoBuffer());

  console.ReadLine();
  in.Close();
  console.SetTextMode(3);
}

}  // namespace qv
