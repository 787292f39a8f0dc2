// libFuzzer: the launch plan of arbitrary program files (ELF, scripts, MZ
// with any new-header offset, COM files of any size).
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fuzz/check_program_head.h"
#include "fuzz/require.h"

namespace {

// One scratch directory for the whole run, removed at exit.
struct ScratchDirectory {
  std::string path = "/tmp/qv-fuzz-program-XXXXXX";
  ScratchDirectory() {
    if (!::mkdtemp(path.data())) std::abort();
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchDirectory directory;
  qv::fuzz::Require("program_head", qv::fuzz::CheckProgramHead(data, size, directory.path));
  return 0;
}
