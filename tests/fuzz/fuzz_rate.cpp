// libFuzzer: the MOD dialog's sampling-rate reader over arbitrary lines.
#include <cstdio>
#include <cstdlib>

#include "fuzz/check_rate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* fault = qv::fuzz::CheckRate(data, size)) {
    std::fprintf(stderr, "rate: %s\n", fault);
    std::abort();
  }
  return 0;
}
