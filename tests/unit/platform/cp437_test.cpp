/*
 * Checks the table from CP437 codes to Unicode glyphs, the lookup back from a glyph to its code,
 * and the UTF-8 encoder. The table is held against outside values first: the system's converter
 * for the upper half, literals for the rest. The reverse lookup is then run over the table itself,
 * which works because the glyphs from code 1 up are all different.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

namespace qv {
namespace {

// The C library's own CP437 converter is an independent source for 80-FF.
TEST(Cp437, HighHalfMatchesTheSystemConverter) {
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  if (cd == iconv_t(-1)) GTEST_SKIP() << "no CP437 converter";
  // FF is left to the next test, which compares it with a literal.
  for (int code = 0x80; code <= 0xFE; ++code) {
    char in = char(code);
    char32_t glyph = 0;
    char* ip = &in;
    // The converter writes its four little-endian bytes straight into the glyph, which needs a
    // little-endian machine.
    char* op = reinterpret_cast<char*>(&glyph);
    size_t il = 1, ol = sizeof glyph;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1)) << code;
    EXPECT_EQ(kCp437Glyphs[code], glyph) << std::hex << code;
  }
  iconv_close(cd);
}

// IBMGRAPH.TXT's glyphs for the control codes, and the three fixed choices.
TEST(Cp437, ControlCodesShowTheirGlyphs) {
  const char32_t kIbmGraph[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                  0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                  0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                  0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
  for (int code = 0; code < 32; ++code) EXPECT_EQ(kCp437Glyphs[code], kIbmGraph[code]) << code;
  EXPECT_EQ(kCp437Glyphs[0x7F], U'\u2302');
  EXPECT_EQ(kCp437Glyphs[0xFF], U'\u00A0');
  for (int code = 0x20; code < 0x7F; ++code) EXPECT_EQ(kCp437Glyphs[code], char32_t(code));
}

TEST(Cp437, NoGlyphIsAControlCharacter) {
  for (int code = 0; code < 256; ++code) {
    char32_t g = kCp437Glyphs[code];
    // A terminal would act on C0 controls, DEL or C1 controls instead of drawing them.
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << code;
  }
}

TEST(Cp437, ReverseMapIsTheInverseAndAcceptsVariants) {
  std::set<char32_t> seen;
  // Code 0 shows a space just as 20 does, so it would count as a duplicate, and a space maps back
  // to 20.
  for (int code = 1; code < 256; ++code) {
    EXPECT_TRUE(seen.insert(kCp437Glyphs[code]).second) << "duplicate glyph at " << code;
    EXPECT_EQ(Cp437FromUnicode(kCp437Glyphs[code]), code);
  }
  // Lookalikes share a code, as Greek beta does with E1; -1 means no code.
  const std::pair<char32_t, int> kCases[] = {
      {U' ', 0x20},      {U'\u25B6', 0x10}, {U'\u25C0', 0x11},   {U'\u03B2', 0xE1},
      {U'\u03BC', 0xE6}, {U'\u2208', 0xEE}, {U'\u22C5', 0xF9},   {U'\u220E', 0xFE},
      {U'\u20AC', -1},   {U'\u00F8', -1},   {U'\U0001F600', -1}, {0, -1},
  };
  for (auto [glyph, code] : kCases) EXPECT_EQ(Cp437FromUnicode(glyph), code) << unsigned(glyph);
}

TEST(Cp437, Utf8Encoding) {
  // One row for each encoded length, from one to four bytes.
  const std::pair<char32_t, const char*> kCases[] = {
      {U'A', "A"},
      {U'\u00E9', "\xc3\xa9"},
      {U'\u2591', "\xe2\x96\x91"},
      {U'\U0001F600', "\xf0\x9f\x98\x80"},
  };
  for (auto [glyph, utf8] : kCases) {
    std::string s;
    AppendUtf8(s, glyph);
    EXPECT_EQ(s, utf8);
  }
}

}  // namespace
}  // namespace qv
