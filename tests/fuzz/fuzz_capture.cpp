// libFuzzer: any file as a capture, of any size, shown and left with Enter.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/check_capture.h"

namespace {

// One scratch file for the whole run, removed at exit.
std::string& CapturePath() {
  static std::string path = [] {
    std::string pattern = "/tmp/qv-fuzz-capture-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(CapturePath().c_str()); });
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* fault = qv::fuzz::CheckCapture(data, size, CapturePath())) {
    std::fprintf(stderr, "capture: %s\n", fault);
    std::abort();
  }
  return 0;
}
