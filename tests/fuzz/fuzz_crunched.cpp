// libFuzzer: the crunched-screen decoder must stay inside its stream and the
// 32 KiB text memory whatever the stream and the destination.
#include <cstdio>
#include <cstdlib>

#include "fuzz/check_crunched.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* fault = qv::fuzz::CheckCrunched(data, size)) {
    std::fprintf(stderr, "crunched: %s\n", fault);
    std::abort();
  }
  return 0;
}
