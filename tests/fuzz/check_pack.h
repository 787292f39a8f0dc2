// The checks of the pack listing over arbitrary bytes taken as an archive:
// every folder level lists names that are one safe part each (no '/', no
// "." or ".."), every folder can be listed in turn, every file read stays
// within the bound, and the aliases the picker would show are DOS names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_source.h"
#include "files/dos_names.h"

namespace qv::fuzz {

inline const char* CheckPackFolder(std::string_view pack, const std::string& inside, int depth,
                                   int& reads) {
  std::vector<SourceEntry> entries;
  if (!ListPackBytes(pack, inside, entries)) return nullptr;
  std::vector<std::string> names;
  for (const SourceEntry& e : entries) {
    if (e.name.empty() || e.name.find('/') != std::string::npos)
      return "a listed name is no one part";
    if (e.name == "." || e.name == ".." || e.name[0] == '.')
      return "a hidden or relative name listed";
    if (!IsSafeMemberName(inside + e.name)) return "a listed path leaves the pack";
    names.push_back(e.name);
  }
  for (const std::string& alias : DosNames(names)) {
    if (!alias.empty() && !IsDosName(alias)) return "an alias is no DOS name";
  }
  for (const SourceEntry& e : entries) {
    if (e.kind == SourceKind::Folder && depth < 4) {
      if (const char* fault = CheckPackFolder(pack, inside + e.name + "/", depth + 1, reads)) {
        return fault;
      }
    } else if (e.kind == SourceKind::File && reads < 8) {
      ++reads;
      std::string data;
      int err = ReadPackBytesMember(pack, inside + e.name, data);
      if (err == 0 && data.size() > kMaxMemberBytes) return "a member read past the bound";
      if (err != 0 && !data.empty() && data.size() > kMaxMemberBytes)
        return "a failed read kept too much";
    }
  }
  return nullptr;
}

inline const char* CheckPack(const uint8_t* data, size_t size) {
  int reads = 0;
  std::string_view pack(reinterpret_cast<const char*>(data), size);
  return CheckPackFolder(pack, "", 0, reads);
}

}  // namespace qv::fuzz
