// The crunched-screen decoder over arbitrary streams: the first two bytes are
// the destination (little-endian), the rest is the stream.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pc/text_screen.h"
#include "screens/crunched.h"

namespace qv::fuzz {

// nullptr when the decoder behaved, else what went wrong.
inline const char* CheckCrunched(const uint8_t* data, size_t size) {
  if (size < 2) return nullptr;
  const uint16_t destination = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const uint16_t length = static_cast<uint16_t>(std::min<size_t>(size - 2, 0xFFFF));
  // Both on the heap at their exact sizes, so a read or write one byte
  // outside either is caught.
  std::unique_ptr<uint8_t[]> stream(new uint8_t[length]);
  std::copy_n(data + 2, length, stream.get());
  constexpr uint8_t kUntouched = 0xA5;
  std::unique_ptr<uint8_t[]> video(new uint8_t[kColourMemorySize]);
  std::fill_n(video.get(), kColourMemorySize, kUntouched);

  DrawCrunchedScreen(video.get(), stream.get(), destination, length);

  // Rows only go down from the destination: nothing before it changes.
  static const std::vector<uint8_t> untouched(kColourMemorySize, kUntouched);
  const size_t before = std::min<size_t>(destination, kColourMemorySize);
  if (std::memcmp(video.get(), untouched.data(), before) != 0) {
    return "a cell before the destination was written";
  }
  return nullptr;
}

}  // namespace qv::fuzz
