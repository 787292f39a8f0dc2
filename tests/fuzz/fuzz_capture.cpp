// libFuzzer: any file as a capture, of any size, shown and left with Enter.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/check_capture.h"
#include "fuzz/require.h"

namespace {

// One scratch file for the whole run, removed at exit.
struct ScratchFile {
  std::string path = "/tmp/qv-fuzz-capture-XXXXXX";
  ScratchFile() {
    int fd = ::mkstemp(path.data());
    if (fd < 0) std::abort();
    ::close(fd);
  }
  ~ScratchFile() { ::unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchFile capture;
  qv::fuzz::Require("capture", qv::fuzz::CheckCapture(data, size, capture.path));
  return 0;
}
