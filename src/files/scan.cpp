// Interim scan: finds nothing until the directory scan lands.
#include "files/scan.h"

namespace qv {

void ScanDirectory(std::string_view, uint8_t*, int16_t& count) { count = 0; }
std::string EntryName(const uint8_t* table, int index) {
  const uint8_t* e = table + (index - 1) * 13;
  return std::string(reinterpret_cast<const char*>(e + 1), e[0] > 12 ? 12 : e[0]);
}
std::string MaskDirectory(std::string_view) { return ""; }
bool MatchesMask(std::string_view, std::string_view) { return false; }

}  // namespace qv
