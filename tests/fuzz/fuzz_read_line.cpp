// libFuzzer: Console::ReadLine with arbitrary keys, Ctrl-D/F recall,
// extended keys and Ctrl-Break, in every text mode and any window.
#include "fuzz/check_read_line.h"
#include "fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::Require("read_line", qv::fuzz::CheckReadLine(data, size));
  return 0;
}
