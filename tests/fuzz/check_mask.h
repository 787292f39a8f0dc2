// The DOS mask matcher over an arbitrary mask and name: the input is
// "mask\nname" (everything after the first newline is the name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/scan.h"

namespace qv::fuzz {

// A name DOS could hold: one dot at most, 1-8 characters before it, 0-3 after.
inline bool IsShortName(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return !name.empty() && name.size() <= 8;
  if (name.find('.', dot + 1) != std::string_view::npos) return false;
  return dot >= 1 && dot <= 8 && name.size() - dot - 1 <= 3;
}

inline std::string SwapCase(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}

// nullptr when the matcher kept its rules, else the rule it broke.
inline const char* CheckMask(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  if (split == std::string_view::npos) return nullptr;
  std::string_view mask = input.substr(0, split);
  std::string_view name = input.substr(split + 1);

  const bool matches = MatchesMask(mask, name);
  if (matches && !IsShortName(name)) return "a name that is not 8.3 matched";
  if (MatchesMask("*.*", name) != IsShortName(name)) return "*.* does not take every 8.3 name";
  if (MatchesMask(SwapCase(mask), SwapCase(name)) != matches)
    return "letter case changed the answer";
  if (MatchesMask("art/" + std::string(mask), name) != matches) {
    return "the mask's directory changed the answer";
  }
  if (IsShortName(name) && name.find_first_of("/\\") == std::string_view::npos &&
      !MatchesMask(name, name)) {
    return "an 8.3 name does not match itself as a mask";
  }
  // A "?" in place of any plain character of the mask never loses a match.
  if (matches) {
    size_t fileStart = mask.find_last_of("/\\");
    fileStart = fileStart == std::string_view::npos ? 0 : fileStart + 1;
    std::string widened(mask);
    for (size_t i = fileStart; i < widened.size(); ++i) {
      if (widened[i] == '.' || widened[i] == '*' || widened[i] == '?') continue;
      char kept = widened[i];
      widened[i] = '?';
      if (!MatchesMask(widened, name)) return "a ? in the mask lost a match";
      widened[i] = kept;
    }
  }
  return nullptr;
}

}  // namespace qv::fuzz
