// The rasterizer against hand-checked cells of the IBM ROM fonts, and a whole
// corpus picture against a plain dot-by-dot drawing of the same cells.
#include "platform/raster/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ansi/ansi_reader.h"
#include "headless/ansi_fixture.h"
#include "platform/cp437.h"
#include "platform/raster/rom_fonts.h"
#include "platform/raster/ttf/ttf_rom_fonts.h"
#include "support/corpus.h"

namespace qv::test {
namespace {

const RomFonts& Fonts() {
  static const RomFonts fonts = BuiltInRomFonts();
  return fonts;
}

// A screen of blanks on black with a few cells set.
struct Screen {
  std::vector<uint8_t> cells;
  ScreenFrame frame;
  Screen(int columns, int rows, uint16_t mode) : cells(size_t(columns * rows) * 2, 0) {
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
    frame.cells = cells.data();
    frame.columns = columns;
    frame.rows = rows;
    frame.mode = mode;
    frame.grey = (mode & 0xFF) == 0 || (mode & 0xFF) == 2;
  }
  void Set(int x, int y, uint8_t ch, uint8_t attr) {
    cells[size_t(y * frame.columns + x) * 2] = ch;
    cells[size_t(y * frame.columns + x) * 2 + 1] = attr;
  }
  IndexedImage Draw(RasterOptions o = {}) const {
    IndexedImage image;
    Rasterize(frame, Fonts(), o, image);
    return image;
  }
};

// A cell of the picture as text: '#' where the pixel has colour ink, '.'
// where it has colour paper, '?' otherwise.
std::vector<std::string> CellArt(const IndexedImage& im, int x0, int y0, int w, int h, uint8_t ink,
                                 uint8_t paper) {
  std::vector<std::string> rows;
  for (int y = y0; y < y0 + h; ++y) {
    std::string r;
    for (int x = x0; x < x0 + w; ++x) {
      uint8_t c = im.At(x, y);
      r += c == ink ? '#' : c == paper ? '.' : '?';
    }
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::string> Rows(int n, const std::string& all) {
  return std::vector<std::string>(size_t(n), all);
}

TEST(Raster, PictureSizes) {
  struct Case {
    int columns, rows;
    uint16_t mode;
    int dots;
    int width, height;
  };
  const Case cases[] = {
      {80, 25, 3, 9, 720, 400}, {80, 25, 3, 8, 640, 400}, {80, 50, 259, 9, 720, 400},
      {40, 25, 1, 9, 720, 400}, {40, 25, 0, 8, 640, 400}, {40, 50, 256, 9, 720, 400},
      {80, 25, 7, 9, 720, 350}, {80, 25, 7, 8, 640, 350},
  };
  for (const Case& c : cases) {
    Screen s(c.columns, c.rows, c.mode);
    RasterOptions o;
    o.dotWidth = c.dots;
    IndexedImage im = s.Draw(o);
    EXPECT_EQ(im.width, c.width) << c.mode << " " << c.dots;
    EXPECT_EQ(im.height, c.height) << c.mode << " " << c.dots;
    EXPECT_EQ(im.pixels.size(), size_t(c.width * c.height));
  }
}

// The 9th dot: background for most codes, the 8th dot again for 0xC0-0xDF.
TEST(Raster, NinthDotRepeatsOnlyLineDrawing) {
  Screen s(80, 25, 3);
  s.Set(0, 0, 0xC4, 0x1E);  // ─ yellow on blue
  s.Set(1, 0, 0xB3, 0x1E);  // │
  s.Set(2, 0, 0xDB, 0x1E);  // █, in the range: a solid run across cells
  s.Set(3, 0, 0xB2, 0x1E);  // ▓, outside it
  IndexedImage im = s.Draw();

  std::vector<std::string> dash = Rows(16, ".........");
  dash[7] = "#########";
  EXPECT_EQ(CellArt(im, 0, 0, 9, 16, 14, 1), dash);
  EXPECT_EQ(CellArt(im, 9, 0, 9, 16, 14, 1), Rows(16, "...##...."));
  EXPECT_EQ(CellArt(im, 18, 0, 9, 16, 14, 1), Rows(16, "#########"));
  for (int y = 0; y < 16; ++y) EXPECT_EQ(im.At(27 + 8, y), 1) << "9th dot of 0xB2, line " << y;

  RasterOptions eight;
  eight.dotWidth = 8;
  IndexedImage narrow = s.Draw(eight);
  std::vector<std::string> dash8 = Rows(16, "........");
  dash8[7] = "########";
  EXPECT_EQ(CellArt(narrow, 0, 0, 8, 16, 14, 1), dash8);
  EXPECT_EQ(CellArt(narrow, 8, 0, 8, 16, 14, 1), Rows(16, "...##..."));
}

TEST(Raster, BlinkPhases) {
  Screen s(80, 25, 3);
  s.Set(0, 0, 0xDB, 0x9E);  // blinking yellow on blue
  s.Set(1, 0, 0xDB, 0x1E);  // steady
  s.Set(2, 0, ' ', 0x9E);
  RasterOptions shown, hidden;
  hidden.blinkVisible = false;
  IndexedImage on = s.Draw(shown), off = s.Draw(hidden);
  EXPECT_EQ(CellArt(on, 0, 0, 9, 16, 14, 1), Rows(16, "#########"));
  EXPECT_EQ(CellArt(off, 0, 0, 9, 16, 14, 1), Rows(16, "........."));
  EXPECT_EQ(CellArt(off, 9, 0, 9, 16, 14, 1), Rows(16, "#########"));
  // Bit 7 is blink, not a bright background.
  EXPECT_EQ(on.At(9 * 2, 0), 1);

  EXPECT_TRUE(TextBlinkVisibleAt(0));
  EXPECT_TRUE(TextBlinkVisibleAt(kTextBlinkHalfPeriodNs - 1));
  EXPECT_FALSE(TextBlinkVisibleAt(kTextBlinkHalfPeriodNs));
  EXPECT_TRUE(TextBlinkVisibleAt(2 * kTextBlinkHalfPeriodNs));
  EXPECT_FALSE(CursorVisibleAt(kCursorBlinkHalfPeriodNs));
  EXPECT_EQ(kTextBlinkHalfPeriodNs, 2 * kCursorBlinkHalfPeriodNs);
  // In time: frames of 1/70 s, the text blinking every 16, the cursor every 8.
  constexpr uint64_t ms = 1'000'000;
  EXPECT_TRUE(TextBlinkVisibleAt(228 * ms));
  EXPECT_FALSE(TextBlinkVisibleAt(229 * ms));
  EXPECT_FALSE(TextBlinkVisibleAt(457 * ms));
  EXPECT_TRUE(TextBlinkVisibleAt(458 * ms));
  EXPECT_TRUE(CursorVisibleAt(114 * ms));
  EXPECT_FALSE(CursorVisibleAt(115 * ms));
}

// 40 columns: each dot twice across, rows unchanged.
// The adapter's look: blink off makes bit 7 a bright background in both
// phases; a loaded font, palette and 8-dot cells are drawn as given.
TEST(Raster, AdapterLookBlinkFontPaletteDots) {
  Screen s(80, 25, 3);
  s.Set(0, 0, 'A', 0x80 | 0x1E);
  s.frame.look.blinkEnabled = false;
  RasterOptions hidden;
  hidden.blinkVisible = false;
  IndexedImage im = s.Draw(hidden);
  EXPECT_EQ(im.At(8, 0), 9) << "the ninth dot is paper: bright blue";
  bool ink = false;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) ink = ink || im.At(x, y) == 14;
  EXPECT_TRUE(ink) << "the glyph shows in the hidden phase";

  // A font of one glyph row pattern: every code a bar in row 2.
  std::vector<uint8_t> rows(256 * 4, 0);
  for (int c = 0; c < 256; ++c) rows[size_t(c) * 4 + 2] = 0xF0;
  s.frame.look.font = std::make_shared<const GlyphTable>(GlyphTable::FromBitmap(rows.data(), 256, 4));
  s.frame.look.ownPalette = true;
  s.frame.look.palette = kVgaPalette;
  s.frame.look.palette[14] = {1, 2, 3};
  s.frame.look.dotWidth = 8;
  RasterOptions follow;
  follow.dotWidth = 0;
  im = s.Draw(follow);
  EXPECT_EQ(im.width, 640);
  EXPECT_EQ(im.height, 100);
  EXPECT_EQ(CellArt(im, 0, 0, 8, 4, 14, 9),
            (std::vector<std::string>{"........", "........", "####....", "........"}));
  EXPECT_EQ(im.palette[14], (Rgb{1, 2, 3}));
  // Forced 9 dots win over the look's 8.
  EXPECT_EQ(s.Draw().width, 720);
}

TEST(Raster, FortyColumnsDoubleEveryDot) {
  Screen s(40, 25, 1);
  s.Set(0, 0, 0xC4, 0x0F);
  s.Set(1, 0, 'A', 0x0C);
  s.Set(39, 24, 0xB3, 0x0A);
  IndexedImage im = s.Draw();
  std::vector<std::string> dash = Rows(16, std::string(18, '.'));
  dash[7] = std::string(18, '#');
  EXPECT_EQ(CellArt(im, 0, 0, 18, 16, 15, 0), dash);
  EXPECT_EQ(CellArt(im, 702, 384, 18, 16, 10, 0), Rows(16, "......####........"));
  // 'A' of the VGA ROM: its top rows.
  std::vector<std::string> a = CellArt(im, 18, 0, 18, 5, 12, 0);
  EXPECT_EQ(a[0], std::string(18, '.'));
  EXPECT_EQ(a[2], "......##..........");
  EXPECT_EQ(a[3], "....######........");
  EXPECT_EQ(a[4], "..####..####......");
}

TEST(Raster, CursorScanLinesFromTheBiosShape) {
  struct Case {
    uint8_t start, end;
    int height;
    bool shown;
    int first, last;
  };
  const Case cases[] = {
      {6, 7, 16, true, 13, 14},  // the program's ShowCursor on the VGA's 8 x 16 cell
      {6, 7, 8, true, 6, 7},     // 50-row modes: the shape as set
      {6, 7, 14, true, 11, 12},  // the MDA's cell
      {0, 7, 16, true, 0, 15},   // a full block stays full
      {4, 7, 16, true, 8, 15},   // the lower half stays the lower half
      {0x20, 0x20, 16, false, 0, 0}, {0x20, 7, 8, false, 0, 0},
      {13, 14, 16, true, 13, 14},  // a shape for the tall cell is kept
      {7, 2, 8, false, 0, 0},      // start after end: no cursor
      {0, 31, 8, true, 0, 7},      // clipped to the cell
  };
  for (const Case& c : cases) {
    int first = -1, last = -1;
    EXPECT_EQ(CursorScanLines(c.start, c.end, c.height, first, last), c.shown)
        << int(c.start) << "," << int(c.end) << " in " << c.height;
    if (c.shown) {
      EXPECT_EQ(first, c.first) << int(c.start) << "," << int(c.end) << " in " << c.height;
      EXPECT_EQ(last, c.last) << int(c.start) << "," << int(c.end) << " in " << c.height;
    }
  }
}

TEST(Raster, CursorDrawnInTheCellsForeground) {
  Screen s(80, 25, 3);
  s.Set(5, 2, ' ', 0x1C);  // light red on blue
  s.frame.cursorVisible = true;
  s.frame.cursorColumn = 5;
  s.frame.cursorRow = 2;
  std::vector<std::string> want = Rows(16, ".........");
  want[13] = want[14] = "#########";
  EXPECT_EQ(CellArt(s.Draw(), 45, 32, 9, 16, 12, 1), want);

  RasterOptions off;
  off.cursorVisible = false;
  EXPECT_EQ(CellArt(s.Draw(off), 45, 32, 9, 16, 12, 1), Rows(16, "........."));
  RasterOptions none;
  none.drawCursor = false;
  EXPECT_EQ(CellArt(s.Draw(none), 45, 32, 9, 16, 12, 1), Rows(16, "........."));
  s.frame.cursorVisible = false;
  EXPECT_EQ(CellArt(s.Draw(), 45, 32, 9, 16, 12, 1), Rows(16, "........."));

  // In 80 x 50 the cell is 8 lines and the shape is drawn as set.
  Screen tall(80, 50, 259);
  tall.Set(0, 49, ' ', 0x07);
  tall.frame.cursorVisible = true;
  tall.frame.cursorRow = 49;
  std::vector<std::string> want8 = Rows(8, ".........");
  want8[6] = want8[7] = "#########";
  EXPECT_EQ(CellArt(tall.Draw(), 0, 392, 9, 8, 7, 0), want8);
}

TEST(Raster, FiftyRowModesUseTheEightByEightFont) {
  Screen s(80, 50, 259);
  s.Set(0, 0, 0xC4, 0x07);
  s.Set(0, 1, 0xDB, 0x07);
  IndexedImage im = s.Draw();
  std::vector<std::string> dash = Rows(8, ".........");
  dash[4] = "#########";  // the 8 x 8 ROM draws it on its 5th line
  EXPECT_EQ(CellArt(im, 0, 0, 9, 8, 7, 0), dash);
  EXPECT_EQ(CellArt(im, 0, 8, 9, 8, 7, 0), Rows(8, "#########"));
}

TEST(Raster, ModeSevenAsTheMdaDrewIt) {
  Screen s(80, 25, 7);
  s.Set(0, 0, ' ', 0x01);   // underline
  s.Set(1, 0, ' ', 0x09);   // intense underline
  s.Set(2, 0, 0xDB, 0x07);  // normal
  s.Set(3, 0, 0xDB, 0x0F);  // intense
  s.Set(4, 0, 0xDB, 0x70);  // reverse: the block is dark, its paper lit
  s.Set(5, 0, 0xDB, 0x00);  // non-display
  s.Set(6, 0, 0xDB, 0x1E);  // colours the MDA lacks: intense on black
  s.Set(7, 0, ' ', 0x81);   // blinking underline
  IndexedImage im = s.Draw();
  EXPECT_EQ(im.height, 350);
  std::vector<std::string> under = Rows(14, ".........");
  under[13] = "#########";
  EXPECT_EQ(CellArt(im, 0, 0, 9, 14, 7, 0), under);
  EXPECT_EQ(CellArt(im, 9, 0, 9, 14, 15, 0), under);
  EXPECT_EQ(CellArt(im, 18, 0, 9, 14, 7, 0), Rows(14, "#########"));
  EXPECT_EQ(CellArt(im, 27, 0, 9, 14, 15, 0), Rows(14, "#########"));
  EXPECT_EQ(CellArt(im, 36, 0, 9, 14, 0, 7), Rows(14, "#########"));
  EXPECT_EQ(CellArt(im, 45, 0, 9, 14, 7, 0), Rows(14, "........."));
  EXPECT_EQ(CellArt(im, 54, 0, 9, 14, 15, 0), Rows(14, "#########"));
  EXPECT_EQ(CellArt(im, 63, 0, 9, 14, 7, 0), under);
  RasterOptions hidden;
  hidden.blinkVisible = false;
  EXPECT_EQ(CellArt(s.Draw(hidden), 63, 0, 9, 14, 7, 0), Rows(14, "........."));

  EXPECT_EQ(im.palette[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(im.palette[7], (Rgb{0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(im.palette[15], (Rgb{0xFF, 0xFF, 0xFF}));
}

// The MDA font draws its own 9th dot; it must agree with the rule.
TEST(Raster, MdaFontsNinthDotFollowsTheRule) {
  const GlyphTable& mda = Fonts().mda;
  EXPECT_EQ(mda.width, 9);
  EXPECT_EQ(mda.height, 14);
  for (int code = 0; code < 256; ++code) {
    const uint16_t* g = mda.Glyph(uint8_t(code));
    bool lineDrawing = code >= 0xC0 && code <= 0xDF;
    for (int y = 0; y < 14; ++y) {
      bool eighth = g[y] & 0x0100, ninth = g[y] & 0x0080;
      EXPECT_EQ(ninth, lineDrawing && eighth) << "code " << code << " line " << y;
    }
  }
}

TEST(Raster, PaletteOfTheColourAndGreyModes) {
  Screen colour(80, 25, 3), grey(80, 25, 2);
  EXPECT_EQ(colour.Draw().palette, kVgaPalette);
  std::array<Rgb, 16> p = grey.Draw().palette;
  // 30/59/11 of the 6-bit DAC levels: blue 2A gives 05, red 0D, brown
  // (2A,15,00) 19, light grey stays 2A, white 3F.
  EXPECT_EQ(p[1], (Rgb{0x14, 0x14, 0x14}));
  EXPECT_EQ(p[4], (Rgb{0x34, 0x34, 0x34}));
  EXPECT_EQ(p[6], (Rgb{0x65, 0x65, 0x65}));
  EXPECT_EQ(p[7], (Rgb{0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(p[15], (Rgb{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(p[0], (Rgb{0, 0, 0}));
}

TEST(Raster, MousePointerAsTheDriverDrawsIt) {
  Screen s(80, 25, 3);
  s.Set(10, 5, 0xDB, 0x1F);  // white on blue under the pointer
  s.frame.pointerVisible = true;
  s.frame.pointerColumn = 10;
  s.frame.pointerRow = 5;
  s.Set(11, 5, ' ', 0x1F);
  s.frame.pointerColumn = 11;
  IndexedImage blank = s.Draw();
  // (attribute AND 77h) XOR 77h: black on brown, intensity dropped.
  EXPECT_EQ(CellArt(blank, 99, 80, 9, 16, 0, 6), Rows(16, "........."));
  s.frame.pointerColumn = 10;
  EXPECT_EQ(CellArt(s.Draw(), 90, 80, 9, 16, 0, 6), Rows(16, "#########"));
  EXPECT_EQ(CellArt(s.Draw(), 99, 80, 9, 16, 15, 1), Rows(16, "........."));
  EXPECT_EQ(PointerAttribute(0x9F), 0x60);
  EXPECT_EQ(PointerAttribute(0x07), 0x70);
  RasterOptions without;
  without.drawPointer = false;
  EXPECT_EQ(CellArt(s.Draw(without), 90, 80, 9, 16, 15, 1), Rows(16, "#########"));
}

// A box of cells drawn alone is the same box cut from the whole picture: the
// window redraws only the cells that changed.
TEST(Raster, CellBoxIsTheWholePicturesCut) {
  struct Case {
    const char* what;
    int columns, rows;
    uint16_t mode;
    int dotWidth;
    bool blinkVisible;
  } kCases[] = {
      {"80 x 25 colour", 80, 25, 3, 9, true},
      {"80 x 25, blink off phase", 80, 25, 3, 9, false},
      {"8-dot cells", 80, 25, 3, 8, true},
      {"40 columns, doubled", 40, 25, 1, 9, true},
      {"mode 7", 80, 25, 7, 9, false},
      {"50 rows, 8 x 8 font", 80, 50, 0x103, 9, true},
  };
  // column, row, columns, rows: inside, at the edges, reaching past them.
  const int kBoxes[][4] = {{0, 0, 1, 1},   {10, 5, 3, 2},  {0, 0, 200, 100}, {39, 24, 5, 5},
                           {79, 0, 1, 25}, {-3, -2, 6, 4}, {20, 10, 0, 3}};
  for (const Case& c : kCases) {
    Screen s(c.columns, c.rows, c.mode);
    uint32_t seed = 7;
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < c.columns; ++x) {
        seed = seed * 1103515245u + 12345u;
        // Line drawing (its 9th dot) among other characters, every attribute.
        uint8_t ch = (seed >> 24) % 3 == 0 ? uint8_t(0xC0 + (seed >> 8) % 32) : uint8_t(seed >> 16);
        s.Set(x, y, ch, uint8_t(seed >> 8));
      }
    }
    s.frame.cursorVisible = true;
    s.frame.cursorColumn = 11, s.frame.cursorRow = 5;
    s.frame.cursorStart = 0, s.frame.cursorEnd = 15;
    s.frame.pointerVisible = true;
    s.frame.pointerColumn = 12, s.frame.pointerRow = 6;
    RasterOptions o;
    o.dotWidth = c.dotWidth;
    o.blinkVisible = c.blinkVisible;
    IndexedImage whole = s.Draw(o);
    const int cellW = whole.width / c.columns, cellH = whole.height / c.rows;
    for (const auto& b : kBoxes) {
      IndexedImage part;
      RasterizeCells(s.frame, Fonts(), o, b[0], b[1], b[2], b[3], part);
      int x0 = std::max(b[0], 0), y0 = std::max(b[1], 0);
      int x1 = std::min(b[0] + b[2], c.columns), y1 = std::min(b[1] + b[3], c.rows);
      ASSERT_EQ(part.width, std::max(x1 - x0, 0) * cellW) << c.what << " box " << b[0] << "," << b[1];
      ASSERT_EQ(part.height, std::max(y1 - y0, 0) * cellH) << c.what << " box " << b[0] << "," << b[1];
      EXPECT_EQ(part.palette, whole.palette) << c.what;
      int wrong = 0;
      for (int y = 0; y < part.height; ++y) {
        for (int x = 0; x < part.width; ++x) {
          wrong += part.At(x, y) != whole.At(x0 * cellW + x, y0 * cellH + y);
        }
      }
      EXPECT_EQ(wrong, 0) << c.what << " box " << b[0] << "," << b[1] << " " << b[2] << "x" << b[3];
    }
  }
}

TEST(RomFonts, UnicodeLookupAndReplacement) {
  const GlyphTable& vga = Fonts().vga;
  for (int code = 1; code < 256; ++code) {
    char32_t u = kCp437Glyphs[code];
    ASSERT_TRUE(vga.Has(u)) << "code " << code;
    EXPECT_EQ(vga.GlyphFor(u), vga.Glyph(uint8_t(code))) << "code " << code;
  }
  // Not in the ROM: a visible box, not a blank.
  EXPECT_FALSE(vga.Has(U'\u4E00'));
  const uint16_t* box = vga.GlyphFor(U'\u4E00');
  int lit = 0;
  for (int y = 0; y < vga.height; ++y) lit += __builtin_popcount(box[y]);
  EXPECT_GT(lit, 20);
  EXPECT_EQ(box, Fonts().vga.GlyphFor(U'\U0001F600'));
  EXPECT_EQ(Fonts().bios.height, 8);
  EXPECT_EQ(Fonts().bios.width, 8);
}

TEST(RomFonts, CodePageCoverageGivesTheSameCells) {
  const RomFonts& small = BuiltInRomFonts(FontCoverage::Cp437);
  const GlyphTable* pairs[][2] = {{&small.vga, &Fonts().vga},
                                  {&small.bios, &Fonts().bios},
                                  {&small.mda, &Fonts().mda},
                                  {&small.ega, &Fonts().ega}};
  for (auto& p : pairs) {
    ASSERT_EQ(p[0]->height, p[1]->height);
    EXPECT_EQ(p[0]->width, p[1]->width);
    for (int code = 0; code < 256; ++code) {
      for (int y = 0; y < p[0]->height; ++y)
        ASSERT_EQ(p[0]->Glyph(uint8_t(code))[y], p[1]->Glyph(uint8_t(code))[y]) << code;
    }
  }
  // A character outside the code page: the full table has it, the small one
  // shows the box.
  ASSERT_TRUE(Fonts().vga.Has(U'\u00C1'));
  EXPECT_FALSE(small.vga.Has(U'\u00C1'));
  EXPECT_EQ(small.vga.GlyphFor(U'\u00C1'), small.vga.GlyphFor(U'\u4E00'));
}

// The tables compiled in are what FreeType draws from the installed fonts,
// entry for entry, for both coverages.
TEST(RomFonts, BuiltInTablesAreTheInstalledFonts) {
  for (FontCoverage coverage : {FontCoverage::Everything, FontCoverage::Cp437}) {
    const RomFonts drawn = LoadRomFonts(kRomFontDir, coverage);
    const RomFonts& built = BuiltInRomFonts(coverage);
    const std::pair<const GlyphTable*, const GlyphTable*> fonts[] = {{&drawn.vga, &built.vga},
                                                                     {&drawn.bios, &built.bios},
                                                                     {&drawn.mda, &built.mda},
                                                                     {&drawn.ega, &built.ega}};
    for (auto [a, b] : fonts) {
      SCOPED_TRACE(testing::Message() << "height " << a->height << " coverage " << int(coverage));
      EXPECT_EQ(a->width, b->width);
      ASSERT_EQ(a->height, b->height);
      EXPECT_EQ(a->Replacement(), b->Replacement());
      EXPECT_TRUE(std::ranges::equal(a->Rows(), b->Rows()));
      EXPECT_TRUE(std::ranges::equal(a->Cp437(), b->Cp437()));
      ASSERT_EQ(a->Unicode().size(), b->Unicode().size());
      for (size_t i = 0; i < a->Unicode().size(); ++i) {
        ASSERT_EQ(a->Unicode()[i].ch, b->Unicode()[i].ch) << i;
        ASSERT_EQ(a->Unicode()[i].glyph, b->Unicode()[i].glyph) << i;
      }
    }
  }
  // Each a font of its own: the four heights, the MDA's 9 dots.
  const RomFonts& f = BuiltInRomFonts();
  EXPECT_EQ(f.vga.height, 16);
  EXPECT_EQ(f.ega.height, 14);
  EXPECT_EQ(f.mda.height, 14);
  EXPECT_EQ(f.mda.width, 9);
  EXPECT_FALSE(std::ranges::equal(f.ega.Rows(), f.mda.Rows()));
}

TEST(RomFonts, MissingFontNamesThePackage) {
  ScratchDir empty;
  try {
    LoadRomFonts(empty.path.string());
    FAIL() << "loaded fonts from an empty directory";
  } catch (const RomFontError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("fonts-pc"), std::string::npos) << m;
    EXPECT_NE(m.find("Px_IBM_VGA8.ttf"), std::string::npos) << m;
  }
  // Only the 8 x 8 font missing: the message names its own package.
  for (const char* name : {"Px_IBM_VGA8.ttf", "Px_IBM_MDA.ttf"})
    std::filesystem::copy_file(std::string(kRomFontDir) + "/" + name, empty.path / name);
  try {
    LoadRomFonts(empty.path.string());
    FAIL() << "loaded fonts without the 8 x 8 one";
  } catch (const RomFontError& e) {
    EXPECT_NE(std::string(e.what()).find("fonts-pc-extra"), std::string::npos) << e.what();
  }
}

// A plain drawing of one dot, straight from the rules, for the whole frame.
uint8_t ReferenceDot(const ScreenFrame& f, const GlyphTable& font, int dots, int px, int py) {
  int across = f.columns <= 40 ? 2 : 1;
  int cx = px / across / dots, dx = px / across % dots;
  int cy = py / font.height, dy = py % font.height;
  uint8_t ch = f.cells[size_t(cy * f.columns + cx) * 2];
  uint8_t attr = f.cells[size_t(cy * f.columns + cx) * 2 + 1];
  const uint16_t* g = font.Glyph(ch);
  int column = dx < 8 ? dx : (ch >= 0xC0 && ch <= 0xDF ? 7 : -1);
  bool ink = column >= 0 && (g[dy] & (0x8000 >> column));
  return ink ? (attr & 15) : ((attr >> 4) & 7);
}

TEST(Raster, WholeCorpusPictureDotForDot) {
  struct Case {
    const char* file;
    uint16_t mode;
  };
  const Case cases[] = {{"ansilove__ave-love.ans", 3},
                        {"ansilove__ave-love.ans", 1},
                        {"ansilove__ave-love.ans", 259}};
  for (const Case& c : cases) {
    std::string path = std::string(QV_CORPUS_DIR "/ans/") + c.file;
    QV_NEED_CORPUS(QV_CORPUS_DIR "/ans");
    Pc pc;
    pc.host.SetTimeLimitNs(UINT64_MAX);
    AnsiReader reader;
    reader.OpenFile(path);
    DrawBytes(pc, reader, 0, c.mode, std::filesystem::file_size(path) + 1);
    const TextScreen& screen = pc.machine.screen();
    ScreenFrame f;
    f.cells = screen.ActivePage();
    f.columns = screen.columns;
    f.rows = screen.rows;
    f.mode = screen.mode;
    int inked = 0;
    for (int dots : {9, 8}) {
      RasterOptions o;
      o.dotWidth = dots;
      IndexedImage im;
      Rasterize(f, Fonts(), o, im);
      const GlyphTable& font = FrameFont(f, Fonts());
      int wrong = 0;
      for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
          uint8_t want = ReferenceDot(f, font, dots, x, y);
          wrong += im.At(x, y) != want;
          inked += want != 0;
        }
      EXPECT_EQ(wrong, 0) << c.file << " mode " << c.mode << " dots " << dots;
    }
    EXPECT_GT(inked, 10000) << "the picture should not be empty";
  }
}

}  // namespace
}  // namespace qv::test
