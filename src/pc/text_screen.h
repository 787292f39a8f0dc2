// The adapter's text memory and the BIOS video state.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/host.h"

namespace qv {

enum : uint8_t {
  kBlack = 0, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGrey,
  kDarkGrey, kLightBlue, kLightGreen, kLightCyan, kLightRed, kLightMagenta, kYellow, kWhite,
};
constexpr uint8_t kBlink = 128;

// Scan codes of the extended keys the program uses.
enum : uint8_t {
  kScanF1 = 59, kScanF10 = 68, kScanHome = 71, kScanUp = 72, kScanPgUp = 73, kScanLeft = 75,
  kScanRight = 77, kScanEnd = 79, kScanDown = 80, kScanPgDn = 81, kScanIns = 82, kScanDel = 83,
};

struct Cell {
  uint8_t ch;
  uint8_t attr;
};

constexpr size_t kColourMemorySize = 32768;  // B800:0000-7FFF
constexpr size_t kMonoMemorySize = 4096;     // B000:0000-0FFF

struct Window {
  uint8_t left = 1, top = 1, right = 80, bottom = 25;  // 1-based screen coordinates
};

// Text memory as the BIOS clears it: spaces in light grey on black.
inline void BlankText(uint8_t* mem, size_t size) {
  // One cell, then the cleared part copied after itself: a mode set clears
  // 32 KB, in a dozen copies.
  if (size < 2) return;
  mem[0] = ' ';
  mem[1] = 7;
  size_t done = 2;
  while (done < size) {
    size_t n = std::min(done, size - done);
    std::memcpy(mem + done, mem, n);
    done += n;
  }
}

struct TextScreen {
  uint16_t mode = 3;
  uint8_t columns = 80;
  uint8_t rows = 25;
  std::array<uint8_t, kColourMemorySize> colour{};  // the VideoBuffer
  std::array<uint8_t, kMonoMemorySize> mono{};      // mode 7's page
  uint8_t cursorColumn = 1;  // 1-based screen coordinates
  uint8_t cursorRow = 1;
  Window window;
  uint8_t currentAttribute = 7;
  uint8_t normalAttribute = 7;
  uint8_t cursorStart = 6;
  uint8_t cursorEnd = 7;
  AdapterLook look;  // blink, font, palette, dots as the BIOS set them

  // The memory the console operations write: the monochrome page in mode 7.
  uint8_t* ActivePage() { return (mode & 0xFF) == 7 ? mono.data() : colour.data(); }
  const uint8_t* ActivePage() const { return (mode & 0xFF) == 7 ? mono.data() : colour.data(); }
  size_t ActivePageSize() const { return (mode & 0xFF) == 7 ? mono.size() : colour.size(); }
  bool CursorHidden() const { return (cursorStart & 0x20) != 0; }
};

}  // namespace qv
