// libFuzzer: the terminal's answers about its settings, over arbitrary bytes.
#include "fuzz/check_terminal_report.h"
#include "fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::Require("terminal_report", qv::fuzz::CheckTerminalReport(data, size));
  return 0;
}
