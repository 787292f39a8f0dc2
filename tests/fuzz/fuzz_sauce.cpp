// libFuzzer: the SAUCE reader over any file's end.
#include "fuzz/check_art.h"
#include "fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::Require("sauce", qv::fuzz::CheckSauce(data, size));
  return 0;
}
