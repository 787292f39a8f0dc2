// libFuzzer: the crunched-screen decoder must stay inside its stream and the
// 32 KiB text memory whatever the stream and the destination.
#include "fuzz/check_crunched.h"
#include "fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::Require("crunched", qv::fuzz::CheckCrunched(data, size));
  return 0;
}
