// libFuzzer: the MOD dialog's sampling-rate reader over arbitrary lines.
#include "fuzz/check_rate.h"
#include "fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::Require("rate", qv::fuzz::CheckRate(data, size));
  return 0;
}
