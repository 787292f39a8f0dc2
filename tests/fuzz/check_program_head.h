// The launch plan of an arbitrary program file. The first byte picks the
// file's name and whether it may be executed; the rest is the file. The
// plan must follow from the file's first bytes and, for an MZ file, the
// four bytes its offset at 0x3C points at.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/launcher.h"

namespace qv::fuzz {

inline ProgramKind ExpectedKind(std::string_view name, std::string_view file) {
  if (file.starts_with("\177ELF") || file.starts_with("#!")) return ProgramKind::Native;
  if (file.starts_with("MZ") || file.starts_with("ZM")) {
    if (file.size() >= 0x40) {
      const auto* p = reinterpret_cast<const uint8_t*>(file.data()) + 0x3C;
      const uint64_t offset = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint64_t>(p[3]) << 24;
      if (offset < file.size()) {
        std::string_view sig = file.substr(offset, 4);
        if (sig.starts_with(std::string_view("PE\0\0", 4)) || sig.starts_with("NE")) {
          return ProgramKind::Unknown;
        }
      }
    }
    return ProgramKind::Dos;
  }
  const bool com = name.size() >= 4 &&
                   (name.ends_with(".com") || name.ends_with(".COM") || name.ends_with(".CoM"));
  // A COM image fills at most one segment less the 256-byte PSP.
  return com && file.size() <= 65280 ? ProgramKind::Dos : ProgramKind::Unknown;
}

// nullptr when the plan is the one the file calls for, else what went wrong.
// directory must exist and be absolute.
inline const char* CheckProgramHead(const uint8_t* data, size_t size,
                                    const std::string& directory) {
  static constexpr const char* kNames[] = {"prog.com", "PROG.EXE", "prog", "x.CoM"};
  if (size == 0) return nullptr;
  const bool executable = data[0] & 1;
  const std::string name = kNames[(data[0] >> 1) & 3];
  const std::string path = directory + "/" + name;
  std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) return nullptr;  // no room for the file
  }
  ::chmod(path.c_str(), executable ? 0755 : 0644);
  const std::vector<std::string> emulator = {"dosemu-fuzz"};
  LaunchPlan plan = PlanLaunch(path, emulator);
  ::unlink(path.c_str());

  switch (ExpectedKind(name, file)) {
    case ProgramKind::Native:
      if (executable && plan.argv != std::vector<std::string>{path}) {
        return "a native program is not run as itself";
      }
      if (!executable && (plan.error != 5 || !plan.argv.empty())) {
        return "a native program without execute permission was not refused with 5";
      }
      break;
    case ProgramKind::Dos:
      if (plan.argv != std::vector<std::string>{"dosemu-fuzz", path, "-exit"}) {
        return "a DOS program is not run under the emulator";
      }
      break;
    case ProgramKind::Unknown:
      if (plan.error != 11 || !plan.argv.empty()) return "an unknown file was not refused with 11";
      break;
  }
  return nullptr;
}

}  // namespace qv::fuzz
