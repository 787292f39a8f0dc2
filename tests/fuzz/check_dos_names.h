// Aliases for arbitrary directory listings (names split at newlines): each
// DOS name is an 8.3 name, a DOS name stays itself, no alias meets another
// name in any case, and the order of the listing changes nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_names.h"

namespace qv::fuzz {

inline std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// nullptr when the aliases kept their rules, else the rule they broke.
inline const char* CheckDosNames(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::set<std::string> unique;  // a directory holds each name once
  for (size_t start = 0; start <= input.size();) {
    size_t end = std::min(input.find('\n', start), input.size());
    if (end > start) unique.insert(std::string(input.substr(start, end - start)));
    start = end + 1;
  }
  std::vector<std::string> names(unique.begin(), unique.end());
  std::vector<std::string> dos = DosNames(names);
  if (dos.size() != names.size()) return "not one DOS name a name";
  std::multiset<std::string> folded;
  for (const std::string& d : dos) folded.insert(Upper(d));
  std::map<std::string, std::string> first;
  for (size_t i = 0; i < names.size(); ++i) {
    if (dos[i].empty()) continue;  // no number left
    if (!IsDosName(dos[i])) return "a DOS name that is no 8.3 name";
    if (IsDosName(names[i]) && dos[i] != names[i]) return "a DOS name did not stay itself";
    if (dos[i] != names[i] && folded.count(Upper(dos[i])) != 1) return "an alias met another name";
    first[names[i]] = dos[i];
  }
  std::reverse(names.begin(), names.end());
  dos = DosNames(names);
  for (size_t i = 0; i < names.size(); ++i) {
    if (!dos[i].empty() && first[names[i]] != dos[i]) return "the listing's order changed an alias";
  }
  return nullptr;
}

}  // namespace qv::fuzz
