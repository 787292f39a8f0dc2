// The IBM ROM fonts as Debian packages them (fonts-pc, fonts-pc-extra), as
// bitmap tables: 256 glyphs in code page 437 order, plus every other
// character the font has, for screens that carry Unicode text. The build
// draws them once from the installed fonts into tables compiled into the
// programs, so a program needs no font file and spends no time on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qv {

// A character and the glyph number that draws it.
struct CharGlyph {
  char32_t ch;
  uint32_t glyph;
};

// One font at its own pixel size. A glyph is `height` rows; in a row, bit 15
// is the leftmost dot. `width` is the advance the font draws (8, or 9 for the
// MDA font, whose line-drawing glyphs already fill the 9th dot).
class GlyphTable {
 public:
  int width = 8;
  int height = 16;

  GlyphTable() = default;
  // Over tables that outlive it: the compiled-in fonts. `unicode` sorted by
  // character, each character once.
  constexpr GlyphTable(int advance, int rowsPerGlyph, std::span<const uint16_t> rows,
                       const uint32_t* cp437, std::span<const CharGlyph> unicode,
                       uint32_t replacement)
      : width(advance),
        height(rowsPerGlyph),
        rows_(rows.data()),
        rowCount_(rows.size()),
        cp437_(cp437),
        unicode_(unicode.data()),
        unicodeCount_(unicode.size()),
        replacement_(replacement) {}
  // The same over tables it keeps (a font drawn at run time).
  static GlyphTable Own(int advance, int rowsPerGlyph, std::vector<uint16_t> rows,
                        const std::array<uint32_t, 256>& cp437, std::vector<CharGlyph> unicode,
                        uint32_t replacement);

  // The glyph of a code page 437 code.
  const uint16_t* Glyph(uint8_t code) const {
    return rows_ + size_t(cp437_[code]) * size_t(height);
  }
  // The glyph of a Unicode character; a hollow box when the font lacks it.
  const uint16_t* GlyphFor(char32_t ch) const;
  bool Has(char32_t ch) const;
  // Glyph n of the table as loaded (a file's own 512-character font).
  const uint16_t* GlyphAt(uint32_t n) const {
    return n < count_ ? rows_ + size_t(n) * size_t(height) : Glyph(uint8_t(n));
  }
  uint32_t Count() const { return count_; }

  // The tables as they stand (for the build's generator and the tests).
  std::span<const uint16_t> Rows() const { return {rows_, rowCount_}; }
  std::span<const uint32_t, 256> Cp437() const { return std::span<const uint32_t, 256>(cp437_, 256); }
  std::span<const CharGlyph> Unicode() const { return {unicode_, unicodeCount_}; }
  uint32_t Replacement() const { return replacement_; }

  // A font a file brings: `count` glyphs (256 or 512) of `height` rows of
  // one byte each, the leftmost dot in bit 7, in code order.
  static GlyphTable FromBitmap(const uint8_t* rows, uint32_t count, int height);

 private:
  struct Owned;
  std::shared_ptr<const Owned> owned_;  // null for the compiled-in tables
  const uint16_t* rows_ = nullptr;      // all glyphs, height rows each
  size_t rowCount_ = 0;
  const uint32_t* cp437_ = nullptr;  // 256: code -> glyph number
  const CharGlyph* unicode_ = nullptr;
  size_t unicodeCount_ = 0;
  uint32_t replacement_ = 0;
  uint32_t count_ = 0;  // glyphs in code order (a loaded font), else 0
};

// The fonts the text modes use.
struct RomFonts {
  GlyphTable vga;   // Px_IBM_VGA8, 8 x 16: the 25-row modes
  GlyphTable bios;  // Px_IBM_BIOS, 8 x 8: the 50-row modes
  GlyphTable mda;   // Px_IBM_MDA, 9 x 14: mode 7
  GlyphTable ega;   // Px_IBM_EGA8, 8 x 14: what the EGA showed in 25 rows
};

// Which characters a table has: every one the fonts have (for Unicode text),
// or only the 256 of code page 437 (PC cells alone; other characters show
// the box).
enum class FontCoverage : uint8_t { Everything, Cp437 };

// The fonts compiled into the program. Nothing to load, nothing to fail.
const RomFonts& BuiltInRomFonts(FontCoverage coverage = FontCoverage::Everything);

}  // namespace qv
