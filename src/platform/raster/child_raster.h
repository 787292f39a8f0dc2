// A child program's screen (Unicode cells with RGB colours, as its terminal
// emulator keeps it) as the pixels of the same VGA text display: the 8 x 16
// ROM font in 9-dot cells with the line-drawing rule, a visible box for a
// character the font lacks. Pure, like Rasterize.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/child/child_screen.h"
#include "platform/raster/rom_fonts.h"

namespace qv {

// One 0xRRGGBB value a pixel, row by row.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

struct ChildRasterOptions {
  bool blinkVisible = true;   // phase of the text blink
  bool cursorVisible = true;  // phase of the cursor blink (a steady cursor always shows)
};

void RasterizeChild(const ChildScreen& screen, const RomFonts& fonts,
                    const ChildRasterOptions& options, RgbImage& image);

}  // namespace qv
