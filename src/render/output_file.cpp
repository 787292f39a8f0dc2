#include "render/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/fatal_error.h"

namespace qv {

namespace {

std::atomic<unsigned> tempCounter{0};  // names apart between threads of one run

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

}  // namespace

int WriteToDescriptor(int fd, std::string_view bytes) {
  int e = WriteAll(fd, bytes);
  return e ? DosErrorCode(e) : 0;
}

int WriteOutputFile(const std::string& path, std::string_view bytes) {
  // A device or a FIFO named as the output (/dev/null, a pipe to a viewer)
  // is written as it is: renaming over it would put a file in its place.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return DosErrorCode(errno, path);
    int e = WriteAll(fd, bytes);
    if (::close(fd) != 0 && e == 0) e = errno;
    return e ? DosErrorCode(e, path) : 0;
  }
  // A symbolic link keeps pointing where it did: the file it names is replaced.
  std::string target = path;
  char resolved[PATH_MAX];
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), resolved))
    target = resolved;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 100)) return DosErrorCode(errno, path);
  }
  int e = WriteAll(fd, bytes);
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && ::rename(temp.c_str(), target.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(temp.c_str());
    return DosErrorCode(e, path);
  }
  return 0;
}

}  // namespace qv
