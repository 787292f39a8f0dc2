#include "platform/raster/rom_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/cp437.h"

namespace qv {

const uint16_t* GlyphTable::GlyphFor(char32_t ch) const {
  auto it = std::lower_bound(
      unicode_.begin(), unicode_.end(), ch,
      [](const std::pair<char32_t, uint32_t>& e, char32_t c) { return e.first < c; });
  uint32_t n = (it != unicode_.end() && it->first == ch) ? it->second : replacement_;
  return &rows_[size_t(n) * size_t(height)];
}

bool GlyphTable::Has(char32_t ch) const {
  return std::binary_search(unicode_.begin(), unicode_.end(), std::pair<char32_t, uint32_t>{ch, 0},
                            [](const auto& a, const auto& b) { return a.first < b.first; });
}

GlyphTable GlyphTable::FromBitmap(const uint8_t* rows, uint32_t count, int height) {
  GlyphTable t;
  t.width = 8;
  t.height = height;
  t.count_ = count;
  t.rows_.resize(size_t(count) * size_t(height));
  for (size_t i = 0; i < t.rows_.size(); ++i) t.rows_[i] = uint16_t(rows[i] << 8);
  for (int code = 0; code < 256; ++code) t.cp437_[code] = uint32_t(code) % std::max(count, 1u);
  // Unicode text drawn with it shows as the CP437 code when there is one.
  for (int code = 0; code < 256 && uint32_t(code) < count; ++code)
    t.unicode_.push_back({kCp437Glyphs[code], uint32_t(code)});
  std::sort(t.unicode_.begin(), t.unicode_.end());
  t.unicode_.erase(std::unique(t.unicode_.begin(), t.unicode_.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   t.unicode_.end());
  return t;
}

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

}  // namespace

// Friend of GlyphTable: fills its private tables.
class RomFontLoader {
 public:
  static void Load(FT_Library lib, const std::string& dir, const FontFile& file,
                   FontCoverage coverage, GlyphTable& t);
};

void RomFontLoader::Load(FT_Library lib, const std::string& dir, const FontFile& file,
                         FontCoverage coverage, GlyphTable& t) {
  std::string path = dir + "/" + file.name;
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
  int emPixels = (file.height * face->units_per_EM + units / 2) / units;
  int baseline = (face->ascender * file.height + units / 2) / units;
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(emPixels)) != 0) fail("cannot be sized");

  t.height = file.height;
  t.width = 8;
  t.rows_.clear();
  t.unicode_.clear();

  // Glyph 0 of the table: the replacement, a hollow box inside the cell.
  t.rows_.assign(size_t(t.height), 0);
  for (int y = 1; y < t.height - 1; ++y)
    t.rows_[size_t(y)] = (y == 1 || y == t.height - 2) ? 0x7E00 : 0x4200;
  t.replacement_ = 0;

  // The characters to rasterize, with their glyph numbers in the font.
  std::vector<std::pair<FT_ULong, FT_UInt>> wanted;
  if (coverage == FontCoverage::Cp437) {
    for (char32_t u : kCp437Glyphs) {
      FT_UInt index = FT_Get_Char_Index(face, u);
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
      t.unicode_.push_back({char32_t(ch), known->second});
      continue;
    }
    if (FT_Load_Glyph(face, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    if (g->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) fail("did not render as a monochrome bitmap");
    uint32_t n = uint32_t(t.rows_.size() / size_t(t.height));
    t.rows_.resize(t.rows_.size() + size_t(t.height), 0);
    uint16_t* rows = &t.rows_[size_t(n) * size_t(t.height)];
    for (unsigned r = 0; r < g->bitmap.rows; ++r) {
      int y = baseline - g->bitmap_top + int(r);
      if (y < 0 || y >= t.height) continue;
      const unsigned char* src = g->bitmap.buffer + ptrdiff_t(r) * g->bitmap.pitch;
      for (unsigned c = 0; c < g->bitmap.width; ++c) {
        int x = g->bitmap_left + int(c);
        if (x < 0 || x >= 16) continue;
        if ((src[c / 8] >> (7 - c % 8)) & 1) rows[y] |= uint16_t(0x8000u >> x);
      }
    }
    t.width = std::max(t.width, int((g->advance.x + 32) >> 6));
    byIndex[gi] = n;
    t.unicode_.push_back({char32_t(ch), n});
  }
  std::sort(t.unicode_.begin(), t.unicode_.end());
  if (t.unicode_.empty()) fail("has no characters");
  t.width = std::min(t.width, 16);

  for (int code = 0; code < 256; ++code) {
    char32_t u = kCp437Glyphs[code];
    auto it =
        std::lower_bound(t.unicode_.begin(), t.unicode_.end(), std::pair<char32_t, uint32_t>{u, 0});
    t.cp437_[code] = (it != t.unicode_.end() && it->first == u) ? it->second : t.replacement_;
  }
}

RomFonts LoadRomFonts(const std::string& dir, FontCoverage coverage) {
  // The four fonts at once, each on a FreeType library of its own (one is
  // not to be shared between threads): rendering their glyphs is most of a
  // short batch run's start.
  RomFonts fonts;
  struct Job {
    const FontFile& file;
    GlyphTable& table;
    std::exception_ptr error = nullptr;
  };
  Job jobs[] = {{kVgaFile, fonts.vga}, {kBiosFile, fonts.bios}, {kMdaFile, fonts.mda},
                {kEgaFile, fonts.ega}};
  auto load = [&](Job& j) {
    try {
      Library l;
      if (FT_Init_FreeType(&l.lib) != 0) throw RomFontError("FreeType could not be started");
      RomFontLoader::Load(l.lib, dir, j.file, coverage, j.table);
    } catch (...) {
      j.error = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  for (size_t i = 1; i < std::size(jobs); ++i) {
    try {
      threads.emplace_back(load, std::ref(jobs[i]));
    } catch (const std::system_error&) {
      load(jobs[i]);  // no thread to be had: here, in turn
    }
  }
  load(jobs[0]);
  for (std::thread& t : threads) t.join();
  for (const Job& j : jobs)
    if (j.error) std::rethrow_exception(j.error);
  return fonts;
}

}  // namespace qv
