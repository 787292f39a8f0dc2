/*
 * Renders the four TrueType fonts into glyph tables. LoadRomFonts starts FreeType and runs Load
 * once for each font; Load checks the file, sizes the face to the ROM's cell, draws the wanted
 * characters into 16-bit rows and builds the character list, from which the code page 437 map is
 * then looked up. A font that cannot be used throws RomFontError and ends the whole load, while
 * the Library and Face holders release what was opened.
 */
#include "platform/raster/ttf/ttf_rom_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "platform/cp437.h"

namespace qv {

namespace {

struct FontFile {
  const char* name;
  const char* package;
  int height;  // scan lines of the ROM's cell
};

constexpr FontFile kVgaFile = {"Px_IBM_VGA8.ttf", "fonts-pc", 16};
constexpr FontFile kBiosFile = {"Px_IBM_BIOS.ttf", "fonts-pc-extra", 8};
constexpr FontFile kMdaFile = {"Px_IBM_MDA.ttf", "fonts-pc", 14};
constexpr FontFile kEgaFile = {"Px_IBM_EGA8.ttf", "fonts-pc", 14};

// Has to outlive each Face opened from it, since FT_Done_FreeType also destroys the library's
// remaining faces. Load closes its Face on return or throw, before the caller's Library goes.
struct Library {
  FT_Library lib = nullptr;
  ~Library() {
    if (lib) FT_Done_FreeType(lib);
  }
};

struct Face {
  FT_Face face = nullptr;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

GlyphTable Load(FT_Library lib, const std::string& dir, const FontFile& file,
                FontCoverage coverage) {
  std::string path = dir + "/" + file.name;
  // Leaves Load by throwing, so the code after each check may rely on it having passed.
  auto fail = [&](const std::string& why) {
    throw RomFontError("the IBM ROM font " + path + " " + why + ": install the Debian package " +
                       file.package);
  };
  struct stat st;
  if (stat(path.c_str(), &st) != 0) fail(std::string("is missing (") + std::strerror(errno) + ")");
  Face f;
  if (FT_New_Face(lib, path.c_str(), 0, &f.face) != 0) fail("cannot be read");
  FT_Face face = f.face;
  // The fonts are pixel outlines: the cell spans ascender to descender, so
  // the em in pixels follows from the cell height.
  int units = face->ascender - face->descender;
  if (units <= 0 || !FT_IS_SCALABLE(face)) fail("is not a scalable pixel font");
  // Adding units / 2 rounds to the nearest pixel. The descender is normally negative, so units is
  // the full span: ascender 750, descender -250 and an em of 1000 give units 1000, and in a
  // 16-line cell an em of 16 pixels and a baseline at row 12.
  int emPixels = (file.height * face->units_per_EM + units / 2) / units;
  int baseline = (face->ascender * file.height + units / 2) / units;
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(emPixels)) != 0) fail("cannot be sized");

  const int height = file.height;
  int width = 8;
  // Glyph 0 of the table: the replacement, a hollow box inside the cell.
  std::vector<uint16_t> glyphs(size_t(height), 0);
  // The top and bottom edges cover dots 1 to 6 (0x7E00), the sides dots 1 and 6 (0x4200). The
  // cell's first and last rows stay blank.
  for (int y = 1; y < height - 1; ++y)
    glyphs[size_t(y)] = (y == 1 || y == height - 2) ? 0x7E00 : 0x4200;
  const uint32_t replacement = 0;
  std::vector<CharGlyph> unicode;

  // The characters to rasterize, with their glyph numbers in the font.
  std::vector<std::pair<FT_ULong, FT_UInt>> wanted;
  if (coverage == FontCoverage::Cp437) {
    for (char32_t u : kCp437Glyphs) {
      FT_UInt index = FT_Get_Char_Index(face, u);
      // FreeType returns index 0 for a character the font lacks. Leaving it out makes its code
      // fall back to the box below.
      if (index != 0) wanted.push_back({u, index});
    }
  } else {
    FT_UInt index = 0;
    for (FT_ULong ch = FT_Get_First_Char(face, &index); index != 0;
         ch = FT_Get_Next_Char(face, ch, &index))
      wanted.push_back({ch, index});
  }
  std::map<FT_UInt, uint32_t> byIndex;  // several characters may share a glyph
  for (auto [ch, gi] : wanted) {
    auto known = byIndex.find(gi);
    if (known != byIndex.end()) {
      unicode.push_back({char32_t(ch), known->second});
      continue;
    }
    // A glyph that fails to load is skipped, not fatal; its characters show the box.
    if (FT_Load_Glyph(face, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    if (g->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) fail("did not render as a monochrome bitmap");
    // Taken before the table grows, so it is the number of the glyph about to be added; the first
    // is 1, after the box.
    uint32_t n = uint32_t(glyphs.size() / size_t(height));
    glyphs.resize(glyphs.size() + size_t(height), 0);
    // Fetched anew for each glyph, because the resize may have moved the storage.
    uint16_t* rows = &glyphs[size_t(n) * size_t(height)];
    for (unsigned r = 0; r < g->bitmap.rows; ++r) {
      // bitmap_top is the height of the bitmap's first row above the baseline: with baseline 12
      // and bitmap_top 10, drawing starts at cell row 2. Rows outside the cell are cut off.
      int y = baseline - g->bitmap_top + int(r);
      if (y < 0 || y >= height) continue;
      const unsigned char* src = g->bitmap.buffer + ptrdiff_t(r) * g->bitmap.pitch;
      for (unsigned c = 0; c < g->bitmap.width; ++c) {
        int x = g->bitmap_left + int(c);
        if (x < 0 || x >= 16) continue;
        // The source packs eight dots a byte, leftmost in bit 7, so c = 10 reads bit 5 of byte 1.
        // A dot at x = 8 sets 0x0080.
        if ((src[c / 8] >> (7 - c % 8)) & 1) rows[y] |= uint16_t(0x8000u >> x);
      }
    }
    // The advance is in 64ths of a pixel and is rounded: 576 gives 9. The widest glyph decides,
    // with 8 as the least.
    width = std::max(width, int((g->advance.x + 32) >> 6));
    byIndex[gi] = n;
    unicode.push_back({char32_t(ch), n});
  }
  if (unicode.empty()) fail("has no characters");
  // Sorted by character, each once (code page 437 names a few twice).
  std::stable_sort(unicode.begin(), unicode.end(),
                   [](const CharGlyph& a, const CharGlyph& b) { return a.ch < b.ch; });
  unicode.erase(std::unique(unicode.begin(), unicode.end(),
                            [](const CharGlyph& a, const CharGlyph& b) { return a.ch == b.ch; }),
                unicode.end());
  width = std::min(width, 16);

  std::array<uint32_t, 256> cp437;
  // Needs the list already sorted, as the search is binary.
  for (int code = 0; code < 256; ++code) {
    char32_t u = kCp437Glyphs[code];
    auto it = std::lower_bound(unicode.begin(), unicode.end(), u,
                               [](const CharGlyph& e, char32_t c) { return e.ch < c; });
    cp437[size_t(code)] = (it != unicode.end() && it->ch == u) ? it->glyph : replacement;
  }
  return GlyphTable::Own(width, height, std::move(glyphs), cp437, std::move(unicode),
                         replacement);
}

}  // namespace

RomFonts LoadRomFonts(const std::string& dir, FontCoverage coverage) {
  Library l;
  if (FT_Init_FreeType(&l.lib) != 0) throw RomFontError("FreeType could not be started");
  RomFonts fonts;
  fonts.vga = Load(l.lib, dir, kVgaFile, coverage);
  fonts.bios = Load(l.lib, dir, kBiosFile, coverage);
  fonts.mda = Load(l.lib, dir, kMdaFile, coverage);
  fonts.ega = Load(l.lib, dir, kEgaFile, coverage);
  return fonts;
}

}  // namespace qv
