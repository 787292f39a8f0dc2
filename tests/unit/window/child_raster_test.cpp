/*
 * Draws tiny child screens with RasterizeChild and compares the image dot by dot with patterns
 * taken from the font itself. Screen and Put build the input, Dots reads one cell back as sixteen
 * strings of nine characters, and FontDots makes the same shape from the font's bits, so the two
 * can be compared directly. The attribute and cursor tests start from the plain A and change only
 * the dots that the attribute or cursor should change.
 */
#include "platform/raster/child_raster.h"

#include <gtest/gtest.h>

#include "platform/raster/rom_fonts.h"

namespace qv {
namespace {

// Dots turns these two into '#' and '.', and a dot of another colour into '?', which no expected
// pattern contains.
constexpr uint32_t kInk = 0xFFFF55, kPaper = 0x0000AA;

const RomFonts& Fonts() {
  // Built on the first call and kept until the program ends, so the glyph pointers FontDots takes
  // from it stay valid.
  static const RomFonts fonts = BuiltInRomFonts();
  return fonts;
}

ChildScreen Screen(int columns, int rows) {
  ChildScreen s;
  s.columns = columns;
  s.rows = rows;
  s.cells.resize(size_t(columns) * size_t(rows));
  for (ChildCell& c : s.cells) {
    c.fg.rgb = kInk;
    c.bg.rgb = kPaper;
  }
  // A cursor would draw over the glyphs under test; the cursor test turns it back on.
  s.cursorVisible = false;
  return s;
}

void Put(ChildScreen& s, int x, int y, char32_t ch, uint8_t attrs = 0) {
  // Cells lie row by row, and x and y must be inside the screen. Only the first character and the
  // attributes are set, so the colours from Screen stay.
  ChildCell& c = s.cells[size_t(y) * size_t(s.columns) + size_t(x)];
  c.text[0] = ch;
  c.attrs = attrs;
}

// The dots of one cell, "#" for ink, "." for paper, a row a string.
std::vector<std::string> Dots(const RgbImage& img, int cx, int cy, uint32_t ink = kInk,
                              uint32_t paper = kPaper) {
  std::vector<std::string> rows;
  for (int r = 0; r < 16; ++r) {
    std::string line;
    for (int d = 0; d < 9; ++d) {
      uint32_t p = img.At(cx * 9 + d, cy * 16 + r);
      line += p == ink ? '#' : p == paper ? '.' : '?';
    }
    rows.push_back(line);
  }
  return rows;
}

// The glyph as the font has it, with the 9th dot as given.
std::vector<std::string> FontDots(char32_t ch, bool ninthRepeats) {
  const uint16_t* g = Fonts().vga.GlyphFor(ch);
  std::vector<std::string> rows;
  for (int r = 0; r < 16; ++r) {
    std::string line;
    // A row's eight dots are the high byte of its 16-bit word, the leftmost dot in bit 15.
    for (int d = 0; d < 8; ++d) line += (g[r] & (0x8000 >> d)) ? '#' : '.';
    line += ninthRepeats ? line[7] : '.';
    rows.push_back(line);
  }
  return rows;
}

TEST(ChildRaster, GlyphsInNineDotCellsWithTheLineDrawingRule) {
  struct Case {
    char32_t ch;
    bool ninthRepeats;
  } kCases[] = {
      {U'A', false},      {U'\u2500', true},  // ─, CP437 0xC4: the line goes on into the 9th dot
      {U'\u2588', true},                      // █, 0xDB
      {U'\u2593', false},  // ▓, 0xB2: outside the range, the 9th dot stays paper
      {U'\u2502', false},  // │, 0xB3
  };
  for (const Case& c : kCases) {
    ChildScreen s = Screen(2, 1);
    // The glyph goes in the second cell, so one drawn at the wrong offset or spilling to the left
    // would mark the blank first cell.
    Put(s, 1, 0, c.ch);
    RgbImage img;
    RasterizeChild(s, Fonts(), {}, img);
    ASSERT_EQ(img.width, 18);
    ASSERT_EQ(img.height, 16);
    EXPECT_EQ(Dots(img, 1, 0), FontDots(c.ch, c.ninthRepeats)) << uint32_t(c.ch);
    EXPECT_EQ(Dots(img, 0, 0), std::vector<std::string>(16, ".........")) << "a blank cell";
  }
}

TEST(ChildRaster, ACharacterTheFontLacksShowsAVisibleBox) {
  ChildScreen s = Screen(1, 1);
  Put(s, 0, 0, U'\u4E00');
  RgbImage img;
  RasterizeChild(s, Fonts(), {}, img);
  std::vector<std::string> dots = Dots(img, 0, 0);
  EXPECT_NE(dots, std::vector<std::string>(16, ".........")) << "never nothing";
  // The font's lookup answers with a glyph even for a character it lacks, and that glyph must be
  // drawn. The check above is still needed, because two blank patterns would also be equal.
  EXPECT_EQ(dots, FontDots(U'\u4E00', false));
}

TEST(ChildRaster, AttributesAndPhases) {
  const std::vector<std::string> a = FontDots(U'A', false);
  std::vector<std::string> reversed = a;
  // Every dot flips, the ninth too, so the paper to the right of the A becomes a column of ink.
  for (std::string& line : reversed) {
    for (char& d : line) d = d == '#' ? '.' : '#';
  }
  std::vector<std::string> underlined = a;
  underlined[15] = "#########";
  const std::vector<std::string> blank(16, ".........");

  struct Case {
    const char* name;
    uint8_t attrs;
    bool blinkVisible;
    std::vector<std::string> expected;
  } kCases[] = {
      {"plain", 0, true, a},
      {"reverse swaps ink and paper", kChildReverse, true, reversed},
      {"underline draws the bottom line", kChildUnderline, true, underlined},
      {"blink shows in its on phase", kChildBlink, true, a},
      {"blink hides the ink in its off phase", kChildBlink, false, blank},
      {"a steady cell ignores the blink phase", 0, false, a},
  };
  for (const Case& c : kCases) {
    ChildScreen s = Screen(1, 1);
    Put(s, 0, 0, U'A', c.attrs);
    ChildRasterOptions o;
    o.blinkVisible = c.blinkVisible;
    RgbImage img;
    RasterizeChild(s, Fonts(), o, img);
    EXPECT_EQ(Dots(img, 0, 0), c.expected) << c.name;
  }
}

// Bold must go by the index, not add to the colour: 0xAA5500 plus 0x555555 would be 0xFFAA55, not
// the yellow 0xFFFF55 expected. Index 11 is bright already and stays as it is.
TEST(ChildRaster, BoldLightsTheEightColoursUp) {
  struct Case {
    ChildColour::Kind kind;
    uint8_t index;
    uint32_t rgb;
    uint8_t attrs;
    uint32_t ink;
  } kCases[] = {
      {ChildColour::Kind::Indexed, 3, 0xAA5500, kChildBold, 0xFFFF55},  // brown to yellow
      {ChildColour::Kind::Indexed, 4, 0x0000AA, kChildBold, 0x5555FF},  // blue, 1 on the PC
      {ChildColour::Kind::Indexed, 3, 0xAA5500, 0, 0xAA5500},
      {ChildColour::Kind::Indexed, 11, 0xFFFF55, kChildBold, 0xFFFF55},
      {ChildColour::Kind::Rgb, 0, 0x123456, kChildBold, 0x123456},  // a colour of its own stays
  };
  for (const Case& c : kCases) {
    ChildScreen s = Screen(1, 1);
    Put(s, 0, 0, U'\u2588', c.attrs);  // a full block: every dot is ink
    s.cells[0].fg = {c.kind, c.index, c.rgb};
    RgbImage img;
    RasterizeChild(s, Fonts(), {}, img);
    EXPECT_EQ(img.At(4, 8), c.ink) << int(c.index) << " attrs " << int(c.attrs);
  }
}

TEST(ChildRaster, CursorShapesAndBlink) {
  const std::vector<std::string> a = FontDots(U'A', false);
  std::vector<std::string> block = a, underline = a, bar = a;
  for (std::string& line : block) {
    for (char& d : line) d = d == '#' ? '.' : '#';
  }
  // The underline cursor takes the bottom two rows, where the underline attribute takes only row
  // 15.
  underline[14] = underline[15] = "#########";
  for (std::string& line : bar) line[0] = line[1] = '#';

  struct Case {
    const char* name;
    ChildCursorShape shape;
    bool blinks, phaseOn;
    std::vector<std::string> expected;
  } kCases[] = {
      {"block", ChildCursorShape::Block, true, true, block},
      {"block in its off phase", ChildCursorShape::Block, true, false, a},
      {"a steady block in the off phase", ChildCursorShape::Block, false, false, block},
      {"underline", ChildCursorShape::Underline, true, true, underline},
      {"bar", ChildCursorShape::Bar, true, true, bar},
  };
  for (const Case& c : kCases) {
    ChildScreen s = Screen(2, 1);
    Put(s, 0, 0, U'A');
    Put(s, 1, 0, U'A');
    s.cursorVisible = true;
    s.cursorBlink = c.blinks;
    s.cursorShape = c.shape;
    s.cursorColumn = 1;
    ChildRasterOptions o;
    // Not the same as the screen's cursorVisible, which says whether there is a cursor at all:
    // this one is the blink phase, and a steady cursor is drawn whatever it says.
    o.cursorVisible = c.phaseOn;
    RgbImage img;
    RasterizeChild(s, Fonts(), o, img);
    EXPECT_EQ(Dots(img, 1, 0), c.expected) << c.name;
    EXPECT_EQ(Dots(img, 0, 0), a) << c.name << ": only the cursor's cell";
  }
}

TEST(ChildRaster, AWideCharacterDrawsInItsLeftHalf) {
  ChildScreen s = Screen(2, 1);
  Put(s, 0, 0, U'A');
  s.cells[0].width = 2;
  // The B must not appear: a cell of width 0 shows only paper, even with a character in it.
  Put(s, 1, 0, U'B');
  s.cells[1].width = 0;  // what an emulator leaves in the right half
  RgbImage img;
  RasterizeChild(s, Fonts(), {}, img);
  EXPECT_EQ(Dots(img, 0, 0), FontDots(U'A', false));
  EXPECT_EQ(Dots(img, 1, 0), std::vector<std::string>(16, "........."));
}

}  // namespace
}  // namespace qv
