#include "ansi/ansi_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/fatal_error.h"
#include "base/file_source.h"
#include "base/open_file.h"

namespace qv {

void AnsiReader::OpenFile(const std::string& path) {
  Close();
  int fd = OpenRegularFile(path);
  if (fd < 0) {
    int err = errno;
    throw FatalError{DosErrorCode(err, path), PackProblem(path, err)};
  }
  OpenDescriptor(fd);
}

void AnsiReader::OpenDescriptor(int fd) {
  Close();
  fd_ = fd;
  eof_ = false;
  // Left unset: a page of it costs only when a read reaches it, and a small
  // file's run touches only what the file fills.
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
  base_ = cur_ = end_ = buffer_.get();
  bufferOffset_ = 0;
}

void AnsiReader::OpenBytes(std::string_view bytes) {
  Close();
  base_ = cur_ = reinterpret_cast<const uint8_t*>(bytes.data());
  end_ = cur_ + bytes.size();
  eof_ = true;
  bufferOffset_ = 0;
}

void AnsiReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  eof_ = true;
  bufferOffset_ = Offset();
  base_ = cur_ = end_ = nullptr;
}

bool AnsiReader::Refill() {
  if (eof_) return false;
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.get(), kChunkSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    int code = DosErrorCode(errno);
    Close();
    throw FatalError{code};
  }
  if (n == 0) {
    eof_ = true;
    return false;
  }
  bufferOffset_ += uint64_t(end_ - base_);
  base_ = cur_ = buffer_.get();
  end_ = cur_ + n;
  return true;
}

void AnsiReader::SkipLineEnd() {
  if (Peek() != '\r') return;
  Skip();
  if (Peek() == '\n') Skip();
}

}  // namespace qv
