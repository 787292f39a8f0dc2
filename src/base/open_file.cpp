#include "base/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

int OpenRegularFile(const std::string& path) {
  int fd;
  do {
    // O_NONBLOCK: a FIFO without a writer opens at once; O_NOCTTY: a
    // terminal named here never becomes ours.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EACCES;
  }
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  // Reads of a regular file never wait anyway; the flag goes so that the
  // descriptor behaves as any other.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace qv
