// libFuzzer: DOS mask matching over arbitrary masks and names ("mask\nname").
#include "fuzz/check_mask.h"
#include "fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::Require("mask", qv::fuzz::CheckMask(data, size));
  return 0;
}
