// The VGA text palette and how it is shown on terminals that lack 24-bit
// colour or when the mode is a grey one.
#pragma once

#include <array>
#include <cstdint>

namespace qv {

struct Rgb {
  uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The 16 colours in PC order (the DAC levels 00, 2A, 15, 3F scaled to 8 bits).
constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// PC colour order (blue = 1) to ANSI order (red = 1), for the low three bits.
constexpr std::array<uint8_t, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The grey a colour has on a monochrome monitor (Rec. 601 luminance).
constexpr uint8_t Luminance(Rgb c) {
  return uint8_t((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000);
}

// For 16-colour terminals: the PC grey (0, 8, 7 or 15) nearest to a level.
constexpr uint8_t NearestGreyColour(uint8_t level) {
  constexpr uint8_t kGreys[4] = {0, 8, 7, 15};
  uint8_t best = 0;
  int bestDistance = 1 << 30;
  for (uint8_t g : kGreys) {
    int d = int(kVgaPalette[g].r) - int(level);
    d = d < 0 ? -d : d;
    if (d < bestDistance) bestDistance = d, best = g;
  }
  return best;
}

}  // namespace qv
