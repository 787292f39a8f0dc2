// The IBM ROM fonts as Debian packages them (fonts-pc, fonts-pc-extra), turned
// once into bitmap tables: 256 glyphs in code page 437 order, plus every other
// character the font has, for screens that carry Unicode text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qv {

// Where Debian installs the fonts.
constexpr const char* kRomFontDir = "/usr/share/fonts/pc";

// One font at its own pixel size. A glyph is `height` rows; in a row, bit 15
// is the leftmost dot. `width` is the advance the font draws (8, or 9 for the
// MDA font, whose line-drawing glyphs already fill the 9th dot).
class GlyphTable {
 public:
  int width = 8;
  int height = 16;

  // The glyph of a code page 437 code.
  const uint16_t* Glyph(uint8_t code) const {
    return &rows_[size_t(cp437_[code]) * size_t(height)];
  }
  // The glyph of a Unicode character; a hollow box when the font lacks it.
  const uint16_t* GlyphFor(char32_t ch) const;
  bool Has(char32_t ch) const;
  // Glyph n of the table as loaded (a file's own 512-character font).
  const uint16_t* GlyphAt(uint32_t n) const {
    return n < count_ ? &rows_[size_t(n) * size_t(height)] : Glyph(uint8_t(n));
  }
  uint32_t Count() const { return count_; }

  // A font a file brings: `count` glyphs (256 or 512) of `height` rows of
  // one byte each, the leftmost dot in bit 7, in code order.
  static GlyphTable FromBitmap(const uint8_t* rows, uint32_t count, int height);

 private:
  friend class RomFontLoader;
  std::vector<uint16_t> rows_;                          // all glyphs, height rows each
  uint32_t cp437_[256] = {};                            // code -> glyph number
  std::vector<std::pair<char32_t, uint32_t>> unicode_;  // sorted by character
  uint32_t replacement_ = 0;
  uint32_t count_ = 0;  // glyphs in code order (a loaded font), else 0
};

// The three fonts the text modes use.
struct RomFonts {
  GlyphTable vga;   // Px_IBM_VGA8, 8 x 16: the 25-row modes
  GlyphTable bios;  // Px_IBM_BIOS, 8 x 8: the 50-row modes
  GlyphTable mda;   // Px_IBM_MDA, 9 x 14: mode 7
  GlyphTable ega;   // Px_IBM_EGA8, 8 x 14: what the EGA showed in 25 rows
};

// A font that is missing or cannot be read; the message names the package.
class RomFontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which characters to rasterize: every one the fonts have (for Unicode text),
// or only the 256 of code page 437 (a third of the work, for PC cells alone).
enum class FontCoverage : uint8_t { Everything, Cp437 };

// Rasterizes the three fonts from dir with FreeType (monochrome, at the
// fonts' pixel size). Throws RomFontError.
RomFonts LoadRomFonts(const std::string& dir = kRomFontDir,
                      FontCoverage coverage = FontCoverage::Everything);

}  // namespace qv
