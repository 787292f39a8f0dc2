// libFuzzer: the ArtWorx reader over arbitrary files (a SAUCE record included).
#include "fuzz/check_art.h"
#include "fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::Require("artworx", qv::fuzz::CheckPicture(qv::ArtFormat::ArtWorx, data, size));
  return 0;
}
