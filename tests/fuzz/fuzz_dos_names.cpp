// libFuzzer: aliases for arbitrary directory listings (one name a line).
#include "fuzz/check_dos_names.h"
#include "fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::Require("dos_names", qv::fuzz::CheckDosNames(data, size));
  return 0;
}
