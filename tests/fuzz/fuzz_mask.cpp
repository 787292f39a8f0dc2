// libFuzzer: DOS mask matching over arbitrary masks and names ("mask\nname").
#include <cstdio>
#include <cstdlib>

#include "fuzz/check_mask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* fault = qv::fuzz::CheckMask(data, size)) {
    std::fprintf(stderr, "mask: %s\n", fault);
    std::abort();
  }
  return 0;
}
