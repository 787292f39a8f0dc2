#include "platform/raster/child_raster.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/palette.h"

namespace qv {
namespace {

constexpr int kDots = 9;

// The 9th dot repeats the 8th for the characters the VGA's line-drawing
// range holds (0xC0-0xDF), found through their code page 437 code.
bool LineDrawing(char32_t ch) {
  int code = Cp437FromUnicode(ch);
  return code >= 0xC0 && code <= 0xDF;
}

}  // namespace

void RasterizeChild(const ChildScreen& s, const RomFonts& fonts, const ChildRasterOptions& o,
                    RgbImage& image) {
  const GlyphTable& font = fonts.vga;
  const int h = font.height;
  image.width = std::max(s.columns, 0) * kDots;
  image.height = std::max(s.rows, 0) * h;
  image.pixels.assign(size_t(image.width) * size_t(image.height), 0);
  if (s.cells.size() < size_t(std::max(s.columns, 0)) * size_t(std::max(s.rows, 0))) return;

  bool cursorShows = s.cursorVisible && (o.cursorVisible || !s.cursorBlink) &&
                     s.cursorColumn >= 0 && s.cursorColumn < s.columns && s.cursorRow >= 0 &&
                     s.cursorRow < s.rows;
  for (int y = 0; y < s.rows; ++y) {
    for (int x = 0; x < s.columns; ++x) {
      const ChildCell& c = s.At(x, y);
      uint32_t ink = c.fg.rgb & 0xFFFFFF, paper = c.bg.rgb & 0xFFFFFF;
      // Bold on one of the eight colours (numbered as terminals do, red 1)
      // is its bright half, as a PC's intensity bit gives it.
      if ((c.attrs & kChildBold) && c.fg.kind == ChildColour::Kind::Indexed && c.fg.index < 8) {
        const Rgb& bright = kVgaPalette[size_t(kPcToAnsi[c.fg.index]) + 8];
        ink = uint32_t(bright.r) << 16 | uint32_t(bright.g) << 8 | bright.b;
      }
      if (c.attrs & kChildDim) {
        // Faint: the ink halfway to the paper.
        uint32_t mixed = 0;
        for (int shift : {16, 8, 0})
          mixed |= ((((ink >> shift) & 0xFF) + ((paper >> shift) & 0xFF)) / 2) << shift;
        ink = mixed;
      }
      if (c.attrs & kChildReverse) std::swap(ink, paper);
      bool cursorHere = cursorShows && x == s.cursorColumn && y == s.cursorRow;
      if (cursorHere && s.cursorShape == ChildCursorShape::Block) std::swap(ink, paper);
      if ((c.attrs & kChildBlink) && !o.blinkVisible) ink = paper;
      // The right half of a wide character: its left half drew the glyph.
      char32_t ch = c.width == 0 ? 0 : c.text[0];
      const uint16_t* glyph = ch == 0 || ch == U' ' ? nullptr : font.GlyphFor(ch);
      bool ninth = glyph != nullptr && LineDrawing(ch);
      uint32_t* top =
          &image.pixels[size_t(y) * size_t(h) * size_t(image.width) + size_t(x) * kDots];
      for (int row = 0; row < h; ++row) {
        uint16_t bits = glyph ? glyph[row] : 0;
        if ((c.attrs & kChildUnderline) && row == h - 1) bits = 0xFF80;
        if (cursorHere && s.cursorShape == ChildCursorShape::Underline && row >= h - 2) {
          bits = 0xFF80;
        }
        if (cursorHere && s.cursorShape == ChildCursorShape::Bar) bits |= 0xC000;
        if (ninth && (bits & 0x0100)) bits |= 0x0080;
        uint32_t* line = top + size_t(row) * size_t(image.width);
        for (int dot = 0; dot < kDots; ++dot) line[dot] = (bits & (0x8000 >> dot)) ? ink : paper;
      }
    }
  }
}

}  // namespace qv
