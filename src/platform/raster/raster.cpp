#include "platform/raster/raster.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qv {
namespace {

bool IsMono(const ScreenFrame& f) {
  return (f.mode & 0xFF) == 7;
}

// The MDA's levels as the VGA's monochrome DAC gives them: only 0 (black),
// 7 (normal) and 15 (intense) are drawn in mode 7.
constexpr Rgb kMdaNormal = {0xAA, 0xAA, 0xAA};
constexpr Rgb kMdaIntense = {0xFF, 0xFF, 0xFF};

// Eight pixels of a glyph row as a byte mask each, for drawing eight dots at once.
struct DotMasks {
  uint64_t mask[256];
  constexpr DotMasks() : mask() {
    for (int bits = 0; bits < 256; ++bits) {
      uint64_t m = 0;
      for (int dot = 0; dot < 8; ++dot) {
        if (bits & (0x80 >> dot)) m |= uint64_t(0xFF) << (8 * dot);  // little-endian: dot 0 first
      }
      mask[bits] = m;
    }
  }
};
constexpr DotMasks kDotMasks;
static_assert(std::endian::native == std::endian::little, "dot masks put dot 0 in the lowest byte");

constexpr uint64_t Splat(uint8_t index) {
  return uint64_t(index) * 0x0101010101010101ull;
}

// What one cell draws: glyph rows, ink and paper, and the extra lines.
struct CellLook {
  const uint16_t* glyph;
  uint8_t ink, paper;
  bool ninth;      // the 9th dot repeats the 8th (line drawing)
  bool underline;  // mode 7
  // Derived for the drawing loop: paper in every byte, ink XOR paper in
  // every byte, and 0xFF where the 9th dot follows the 8th.
  uint64_t paperWord, inkXorPaper;
  uint8_t ninthMask;
};

void Look(const ScreenFrame& f, const GlyphTable& font, const RasterOptions& o, int x, int y,
          CellLook& c) {
  const uint8_t* cell = f.cells + (size_t(y) * size_t(f.columns) + size_t(x)) * 2;
  uint8_t ch = cell[0];
  uint8_t attr = cell[1];
  if (o.drawPointer && f.pointerVisible && x == f.pointerColumn && y == f.pointerRow)
    attr = PointerAttribute(attr);
  // A 512-character set takes its second half where attribute bit 3 is set.
  c.glyph = font.Count() > 256 ? font.GlyphAt(uint32_t(ch) | ((attr & 8u) << 5)) : font.Glyph(ch);
  c.ninth = ch >= 0xC0 && ch <= 0xDF;
  c.underline = false;
  // With blink disabled bit 7 is the background's intensity.
  const bool blinkMode = f.look.blinkEnabled;
  bool blinks = blinkMode && (attr & 0x80) != 0;
  if (IsMono(f)) {
    // The MDA knows few attributes: reverse (ink 0 on paper 7), non-display
    // (ink 0), underline (ink 1), otherwise normal or intense on black.
    uint8_t fg = attr & 7, bg = (attr >> 4) & 7;
    if (fg == 0) {
      c.ink = 0;
      c.paper = bg == 7 ? 7 : 0;
    } else {
      c.ink = (attr & 8) ? 15 : 7;
      c.paper = 0;
      c.underline = fg == 1;
    }
  } else {
    c.ink = attr & 15;
    c.paper = (attr >> 4) & (blinkMode ? 7 : 15);
  }
  if (blinks && !o.blinkVisible) {
    c.ink = c.paper;
  }
  c.paperWord = Splat(c.paper);
  c.inkXorPaper = Splat(c.ink) ^ c.paperWord;
  c.ninthMask = c.ninth ? 0xFF : 0;
}

}  // namespace

const GlyphTable& FrameFont(const ScreenFrame& f, const RomFonts& fonts) {
  if (IsMono(f)) return fonts.mda;
  if (f.look.font) return *f.look.font;
  switch (f.look.romFont) {
    case RomFont::Vga8x16: return fonts.vga;
    case RomFont::Ega8x14: return fonts.ega;
    case RomFont::Bios8x8: return fonts.bios;
    case RomFont::ModeDefault: break;
  }
  if (f.mode & 0x100) return fonts.bios;
  return fonts.vga;
}

void RasterSize(const ScreenFrame& f, const RomFonts& fonts, const RasterOptions& o, int& width,
                int& height) {
  const GlyphTable& font = FrameFont(f, fonts);
  int dots = DotWidth(f, o);
  int across = f.columns <= 40 ? 2 : 1;
  width = f.columns * dots * across;
  height = f.rows * font.height;
}

Rgb GreySum(Rgb c) {
  // The DAC holds 6-bit levels; the 8-bit palette repeats their top bits.
  int r = c.r >> 2, g = c.g >> 2, b = c.b >> 2;
  int level = (30 * r + 59 * g + 11 * b + 50) / 100;
  uint8_t v = uint8_t(level << 2 | level >> 4);
  return {v, v, v};
}

int DotWidth(const ScreenFrame& f, const RasterOptions& o) {
  if (o.dotWidth == 8 || o.dotWidth == 9) return o.dotWidth;
  return f.look.dotWidth == 8 ? 8 : 9;
}

std::array<Rgb, 16> FramePalette(const ScreenFrame& f) {
  std::array<Rgb, 16> p = f.look.ownPalette && !IsMono(f) ? f.look.palette : kVgaPalette;
  if (IsMono(f)) {
    for (int i = 0; i < 16; ++i)
      p[size_t(i)] = i == 0 ? Rgb{0, 0, 0} : i < 8 ? kMdaNormal : kMdaIntense;
  } else if (f.grey) {
    for (Rgb& c : p) c = GreySum(c);
  }
  return p;
}

bool CursorScanLines(uint8_t start, uint8_t end, int cellHeight, int& first, int& last) {
  if ((start & 0x60) == 0x20) return false;  // the BIOS's "no cursor"
  int s = start & 0x1F, e = end & 0x1F;
  int bottom = cellHeight - 1;
  // The BIOS takes shapes meant for the CGA's 8-line cell and moves them to
  // the bottom of a taller one, as the VGA BIOS does when it emulates them.
  bool cgaShape = (start & 0xE0) == 0 && (end & 0xE0) == 0 && cellHeight > 8;
  if (cgaShape) {
    if (e < s) {
      if (e != 0) s = e, e = bottom;
    } else if (e > 3) {
      if (s + 2 < e) {
        if (s > 2) s = (bottom + 1) / 2;
        e = bottom;
      } else {
        s = bottom - (e - s);
        e = bottom;
        if (bottom > 12) --s, --e;  // leave the cell's last line free, as the VGA BIOS does
      }
    }
  }
  e = std::min(e, bottom);
  if (s > e) return false;
  first = s;
  last = e;
  return true;
}

void Rasterize(const ScreenFrame& f, const RomFonts& fonts, const RasterOptions& o,
               IndexedImage& image) {
  RasterizeCells(f, fonts, o, 0, 0, f.columns, f.rows, image);
}

void RasterizeCells(const ScreenFrame& f, const RomFonts& fonts, const RasterOptions& o,
                    int column, int row0, int columns, int rows, IndexedImage& image) {
  const GlyphTable& font = FrameFont(f, fonts);
  int dots = DotWidth(f, o);
  // Doubled as the whole frame is, whatever the part's width.
  bool doubled = f.columns <= 40;
  // The box cut to the frame.
  const int columnEnd = std::min(column + columns, f.columns), rowEnd = std::min(row0 + rows, f.rows);
  column = std::max(column, 0), row0 = std::max(row0, 0);
  columns = std::max(columnEnd - column, 0), rows = std::max(rowEnd - row0, 0);
  int lineWidth = columns * dots;  // before doubling
  image.width = lineWidth * (doubled ? 2 : 1);
  image.height = rows * font.height;
  image.palette = FramePalette(f);
  image.pixels.resize(size_t(image.width) * size_t(image.height));
  if (f.cells == nullptr || columns <= 0 || rows <= 0) {
    std::fill(image.pixels.begin(), image.pixels.end(), 0);
    return;
  }

  const int h = font.height;
  const bool mono = IsMono(f);
  const int underlineLine = h - 1;
  int cursorFirst = 0, cursorLast = -1;
  bool cursor = o.drawCursor && o.cursorVisible && f.cursorVisible && f.cursorColumn >= 0 &&
                f.cursorColumn < f.columns && f.cursorRow >= 0 && f.cursorRow < f.rows &&
                CursorScanLines(f.cursorStart, f.cursorEnd, h, cursorFirst, cursorLast);

  cursor = cursor && f.cursorColumn >= column && f.cursorColumn < columnEnd;

  std::vector<CellLook> looks(static_cast<size_t>(columns));
  // Eight spare bytes so every cell can store its eight dots as one word.
  std::vector<uint8_t> line(size_t(lineWidth) + 8);
  for (int row = row0; row < row0 + rows; ++row) {
    for (int x = column; x < columnEnd; ++x) Look(f, font, o, x, row, looks[size_t(x - column)]);
    for (int y = 0; y < h; ++y) {
      uint8_t* dst = &image.pixels[size_t((row - row0) * h + y) * size_t(image.width)];
      uint8_t* p = doubled ? line.data() : dst;
      // The glyphs' dots first; underline and cursor lines over them.
      for (int x = 0; x < columns; ++x, p += dots) {
        const CellLook& c = looks[size_t(x)];
        uint64_t word = c.paperWord ^ (c.inkXorPaper & kDotMasks.mask[c.glyph[y] >> 8]);
        std::memcpy(p, &word, 8);
        if (dots == 9) p[8] = uint8_t(((word >> 56) & c.ninthMask) | (c.paper & ~c.ninthMask));
      }
      p = doubled ? line.data() : dst;
      if (mono && y == underlineLine) {
        for (int x = 0; x < columns; ++x) {
          const CellLook& c = looks[size_t(x)];
          if (c.underline && c.ink != c.paper) std::memset(p + x * dots, c.ink, size_t(dots));
        }
      }
      if (cursor && row == f.cursorRow && y >= cursorFirst && y <= cursorLast) {
        // The cursor is drawn in the cell's foreground colour; the MDA's is
        // always lit.
        const CellLook& c = looks[size_t(f.cursorColumn - column)];
        uint8_t attrInk =
            f.cells[(size_t(row) * size_t(f.columns) + size_t(f.cursorColumn)) * 2 + 1] & 15;
        uint8_t ink = mono ? (c.ink == 0 ? 7 : c.ink) : attrInk;
        std::memset(p + (f.cursorColumn - column) * dots, ink, size_t(dots));
      }
      if (doubled) {
        for (int i = 0; i < lineWidth; ++i) dst[2 * i] = dst[2 * i + 1] = line[size_t(i)];
      }
    }
  }
}

}  // namespace qv
