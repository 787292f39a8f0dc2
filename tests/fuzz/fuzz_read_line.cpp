// libFuzzer: Console::ReadLine with arbitrary keys, Ctrl-D/F recall,
// extended keys and Ctrl-Break, in every text mode and any window.
#include <cstdio>
#include <cstdlib>

#include "fuzz/check_read_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* fault = qv::fuzz::CheckReadLine(data, size)) {
    std::fprintf(stderr, "read_line: %s\n", fault);
    std::abort();
  }
  return 0;
}
