/*
 * Builds glyph tables that keep their own storage, and finds a character's rows by binary search
 * in a list sorted by character. A bitmap font is widened to 16-bit rows, given its code and
 * Unicode maps, and passed to Own, which moves everything into one shared block. The returned
 * table points into that block, and its copies share it.
 */
#include "platform/raster/rom_fonts.h"

#include <algorithm>

#include "platform/cp437.h"

namespace qv {

struct GlyphTable::Owned {
  std::vector<uint16_t> rows;
  std::array<uint32_t, 256> cp437;
  std::vector<CharGlyph> unicode;
};

namespace {

bool Before(const CharGlyph& e, char32_t c) { return e.ch < c; }

}  // namespace

GlyphTable GlyphTable::Own(int advance, int rowsPerGlyph, std::vector<uint16_t> rows,
                           const std::array<uint32_t, 256>& cp437, std::vector<CharGlyph> unicode,
                           uint32_t replacement) {
  // The vectors move in before their addresses are taken, so the table's pointers refer to the
  // block that owned_ then keeps alive.
  auto owned = std::make_shared<Owned>(Owned{std::move(rows), cp437, std::move(unicode)});
  GlyphTable t(advance, rowsPerGlyph, owned->rows, owned->cp437.data(), owned->unicode,
               replacement);
  t.owned_ = std::move(owned);
  return t;
}

const uint16_t* GlyphTable::GlyphFor(char32_t ch) const {
  const CharGlyph* end = unicode_ + unicodeCount_;
  const CharGlyph* it = std::lower_bound(unicode_, end, ch, Before);
  // lower_bound stops at the first entry not before ch, which may be a later character or the end,
  // so both are checked.
  uint32_t n = (it != end && it->ch == ch) ? it->glyph : replacement_;
  return rows_ + size_t(n) * size_t(height);
}

bool GlyphTable::Has(char32_t ch) const {
  const CharGlyph* end = unicode_ + unicodeCount_;
  const CharGlyph* it = std::lower_bound(unicode_, end, ch, Before);
  return it != end && it->ch == ch;
}

GlyphTable GlyphTable::FromBitmap(const uint8_t* rows, uint32_t count, int height) {
  std::vector<uint16_t> wide(size_t(count) * size_t(height));
  // Bit 7 moves to bit 15, the leftmost dot: 0x81 becomes 0x8100.
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint16_t(rows[i] << 8);
  std::array<uint32_t, 256> cp437;
  // Codes past a short font wrap round: with 128 glyphs, code 200 takes glyph 72. The max avoids
  // dividing by zero.
  for (int code = 0; code < 256; ++code) cp437[size_t(code)] = uint32_t(code) % std::max(count, 1u);
  // Unicode text drawn with it shows as the CP437 code when there is one.
  std::vector<CharGlyph> unicode;
  for (int code = 0; code < 256 && uint32_t(code) < count; ++code)
    unicode.push_back({kCp437Glyphs[code], uint32_t(code)});
  std::stable_sort(unicode.begin(), unicode.end(),
                   [](const CharGlyph& a, const CharGlyph& b) { return a.ch < b.ch; });
  unicode.erase(std::unique(unicode.begin(), unicode.end(),
                            [](const CharGlyph& a, const CharGlyph& b) { return a.ch == b.ch; }),
                unicode.end());
  GlyphTable t = Own(8, height, std::move(wide), cp437, std::move(unicode), 0);
  t.count_ = count;
  return t;
}

}  // namespace qv
