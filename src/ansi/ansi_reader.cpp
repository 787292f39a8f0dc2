#include "ansi/ansi_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
  StartBuffer();
}

void AnsiReader::OpenBytes(std::string_view bytes) {
  Close();
  source_ = reinterpret_cast<const uint8_t*>(bytes.data());
  sourceEnd_ = source_ + bytes.size();
  StartBuffer();
  // The first chunk at once: what a caller hands over is buffered from the
  // start (a file's first read waits for the first byte wanted).
  Refill();
}

void AnsiReader::StartBuffer() {
  eof_ = false;
  // Left unset: a page of it costs only when a read reaches it, and a small
  // file's run touches only what the file fills.
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize + 1);
  base_ = cur_ = end_ = buffer_.get();
  buffer_[0] = kEndMark;
  bufferOffset_ = 0;
}

void AnsiReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  eof_ = true;
  source_ = sourceEnd_ = nullptr;
  bufferOffset_ = Offset();
  base_ = cur_ = end_ = &kEndMark;
}

bool AnsiReader::Refill() {
  if (eof_) return false;
  ssize_t n;
  if (fd_ < 0) {
    n = std::min<ssize_t>(sourceEnd_ - source_, kChunkSize);
    if (n > 0) std::memcpy(buffer_.get(), source_, size_t(n));
    source_ += n;
  } else {
    do {
      n = ::read(fd_, buffer_.get(), kChunkSize);
    } while (n < 0 && errno == EINTR);
  }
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
  buffer_[n] = kEndMark;
  return true;
}

}  // namespace qv
