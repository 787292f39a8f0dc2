// libFuzzer target: the canonical form of a child's output. Whatever comes,
// cut anywhere, the output is the same as uncut and is made of whole units
// only: valid UTF-8 text with no C1 control, C0 controls, escape sequences
// that are complete, CSI sequences with at most 16 bounded arguments, no
// repeat (plain CSI b) and no mode sequence with several modes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/child/child_canon.h"

namespace {

void Check(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    if (b == 0x1B) {
      if (++i >= s.size()) std::abort();
      uint8_t c = uint8_t(s[i]);
      if (c == '[') {
        ++i;
        int args = 1, digits = 0;
        bool several = false;
        bool marked = i < s.size() && s[i] >= '<' && s[i] <= '?';
        if (marked) ++i;
        while (i < s.size() && uint8_t(s[i]) >= 0x30 && uint8_t(s[i]) <= 0x3B) {
          if (s[i] == ';' || s[i] == ':') {
            ++args, digits = 0, several = true;
          } else if (++digits > qv::ChildCanon::kMaxDigits) {
            std::abort();
          }
          ++i;
        }
        size_t inter = i;
        while (i < s.size() && uint8_t(s[i]) >= 0x20 && uint8_t(s[i]) <= 0x2F) ++i;
        if (i > inter) several = false;  // not a mode sequence
        if (i >= s.size() || uint8_t(s[i]) < 0x40 || uint8_t(s[i]) > 0x7E) std::abort();
        if (args > qv::ChildCanon::kMaxArgs) std::abort();
        if (s[i] == 'b' && !marked && i == inter) std::abort();  // a repeat is written out
        if ((s[i] == 'h' || s[i] == 'l') && several) std::abort();
        ++i;
      } else if (c == 'P') {
        size_t end = s.find("\x1b\\", i);
        if (end == std::string::npos || end - i - 1 > qv::ChildCanon::kMaxDcs) std::abort();
        i = end + 2;
      } else {
        while (i < s.size() && uint8_t(s[i]) >= 0x20 && uint8_t(s[i]) <= 0x2F) ++i;
        if (i >= s.size() || uint8_t(s[i]) < 0x30 || uint8_t(s[i]) > 0x7E) std::abort();
        if (c == ']' || c == 'X' || c == '^' || c == '_' || c == '\\') std::abort();
        ++i;
      }
      continue;
    }
    if (b < 0x80) {
      if (b == 0 || b == 0x7F) std::abort();
      ++i;
      continue;
    }
    // UTF-8: a lead byte and its continuation bytes, no C1, no surrogate.
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || b > 0xF4 || i + n > s.size()) std::abort();
    uint32_t cp = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) std::abort();
      cp = cp << 6 | (uint8_t(s[i + k]) & 0x3F);
    }
    if (cp < 0xA0 || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) std::abort();
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) std::abort();
    i += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t n = size - 1;
  qv::ChildCanon whole, pieces;
  whole.SetRepeatLimit(300);
  pieces.SetRepeatLimit(300);
  std::string a, b;
  whole.Feed(bytes, n, a);
  // Cut where the first byte says, again and again.
  size_t step = 1 + data[0] % 17;
  for (size_t at = 0; at < n; at += step) pieces.Feed(bytes + at, std::min(step, n - at), b);
  if (a != b) std::abort();
  Check(a);
  if (whole.Replay() != pieces.Replay()) std::abort();
  return 0;
}
