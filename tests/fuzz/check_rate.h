// The rate prompt's number reader over an arbitrary line, against the
// standard library's own number reading.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "services/mod_dialog.h"

namespace qv::fuzz {

// What the line should read as: blanks, a sign, '$' for hexadecimal, then
// only digits; saturated at the largest int32_t.
inline int32_t ExpectedRate(std::string_view line) {
  if (line.empty()) return 14000;
  size_t at = line.find_first_not_of(' ');
  if (at == std::string_view::npos) return 0;
  bool negative = false;
  if (line[at] == '+' || line[at] == '-') negative = line[at++] == '-';
  int base = 10;
  if (at < line.size() && line[at] == '$') {
    base = 16;
    ++at;
  }
  std::string_view digits = line.substr(at);
  if (digits.empty() || digits[0] == '-' || digits[0] == '+') return 0;
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (end != digits.data() + digits.size()) return 0;
  constexpr int64_t kCeiling = std::numeric_limits<int32_t>::max();
  if (error == std::errc::result_out_of_range || value > kCeiling) value = kCeiling;
  return static_cast<int32_t>(negative ? -value : value);
}

// nullptr when the reader agrees, else what went wrong.
inline const char* CheckRate(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  const int32_t rate = ParseRate(line);
  if (rate != ExpectedRate(line)) return "the line reads as another number";
  return nullptr;
}

}  // namespace qv::fuzz
