// Art packs: archives (zip and whatever else libarchive reads) read as
// folders. Only plain records cross this boundary; libarchive stays inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

// A pack is either a regular file the caller opened (read from its start
// each time, never closed here) or bytes in memory (the fuzzer's).
struct PackInput {
  int fd = -1;
  std::string_view bytes;
};

struct PackMember {
  std::string name;  // as stored, '/' between folders; never made safe here
  bool directory = false;
  int64_t size = -1;  // -1 when the archive does not say before reading
};

enum class PackResult : uint8_t {
  Ok,
  NotFound,   // no such member
  Unopened,   // the pack itself cannot be opened or is no archive
  Damaged,    // the archive or the member is broken
  Encrypted,  // the member needs a password
  TooLarge,   // the member is larger than the bound given
};

// Calls each for every header in archive order until it returns false.
// Damaged when the headers break off before the end.
PackResult ListPack(const PackInput& pack, const std::function<bool(const PackMember&)>& each);

// The bytes of the first member that wanted accepts, read only when its size
// is within bound, and stopped past bound when the archive did not say its
// size.
PackResult ReadPackMember(const PackInput& pack,
                          const std::function<bool(const PackMember&)>& wanted, size_t bound,
                          std::string& data);

}  // namespace qv
