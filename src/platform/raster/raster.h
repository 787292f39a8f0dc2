// Text cells to the pixels a VGA shows: 9-dot cells with the line-drawing
// rule, the IBM ROM fonts, the VGA palette (grey summing in the grey modes),
// 40-column doubling, the 8 x 8 font in the 50-row modes, mode 7 as the MDA
// drew it, blink, the cursor's scan lines and the mouse's text pointer.
// Pure: no SDL, no files; the window presents these pixels, quixrender
// writes them as PNG.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/host.h"
#include "platform/palette.h"
#include "platform/raster/rom_fonts.h"

namespace qv {

// One colour index (0-15) a pixel, row by row, and the palette in force.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::array<Rgb, 16> palette{};

  uint8_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  Rgb RgbAt(int x, int y) const { return palette[At(x, y)]; }
};

struct RasterOptions {
  // 9 as the VGA and MDA draw text, or 8; 0 follows the frame's look (9
  // unless the program chose 8).
  int dotWidth = 9;
  bool blinkVisible = true;  // phase of the text blink: blinking foregrounds shown
  bool drawCursor = true;
  bool cursorVisible = true;  // phase of the cursor blink
  bool drawPointer = true;    // the mouse's text pointer, when the frame shows it
};

// The VGA's 70 Hz frame: text blinks every 16 frames, the cursor every 8.
constexpr uint64_t kVgaFrameNs = 1'000'000'000ull / 70;
constexpr uint64_t kTextBlinkHalfPeriodNs = 16 * kVgaFrameNs;
constexpr uint64_t kCursorBlinkHalfPeriodNs = 8 * kVgaFrameNs;
constexpr bool TextBlinkVisibleAt(uint64_t ns) {
  return (ns / kTextBlinkHalfPeriodNs) % 2 == 0;
}
constexpr bool CursorVisibleAt(uint64_t ns) {
  return (ns / kCursorBlinkHalfPeriodNs) % 2 == 0;
}

// The font a frame's mode uses, and the size of its picture.
const GlyphTable& FrameFont(const ScreenFrame& frame, const RomFonts& fonts);
void RasterSize(const ScreenFrame& frame, const RomFonts& fonts, const RasterOptions& options,
                int& width, int& height);

// The dots a cell is wide in this frame with these options.
int DotWidth(const ScreenFrame& frame, const RasterOptions& options);

// The 16 colours as the frame's mode shows them.
std::array<Rgb, 16> FramePalette(const ScreenFrame& frame);

// A colour as the VGA BIOS's grey summing loads it into the DAC (30 % red,
// 59 % green, 11 % blue of the 6-bit levels).
Rgb GreySum(Rgb colour);

// The scan lines the CRT controller draws for a cursor shape set through
// the BIOS (which scales the CGA's 8-line shapes to taller cells). False
// when the cursor is hidden or shows no line.
bool CursorScanLines(uint8_t start, uint8_t end, int cellHeight, int& first, int& last);

// The attribute a cell shows under the mouse's text pointer (the driver's
// default screen and cursor masks).
constexpr uint8_t PointerAttribute(uint8_t attr) {
  return uint8_t((attr & 0x77) ^ 0x77);
}

void Rasterize(const ScreenFrame& frame, const RomFonts& fonts, const RasterOptions& options,
               IndexedImage& image);

// A rectangle of the frame's cells alone (columns from column, rows from
// row, 0-based; cut to the frame), dot for dot as Rasterize draws them in
// the whole picture: a window redraws only the cells that changed.
void RasterizeCells(const ScreenFrame& frame, const RomFonts& fonts, const RasterOptions& options,
                    int column, int row, int columns, int rows, IndexedImage& image);

}  // namespace qv
