// libFuzzer: arbitrary bytes as an art pack, listed folder by folder and
// read member by member as the pickers do.
#include "fuzz/check_pack.h"
#include "fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::Require("pack", qv::fuzz::CheckPack(data, size));
  return 0;
}
