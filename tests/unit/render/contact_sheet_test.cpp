// The contact sheet and the thumbnails it is made of: tiles in reading order
// at their places, each the file's thumbnail pixel for pixel, the name under
// it in the VGA font's dots, a file that cannot be drawn framed and named.
#include "render/contact_sheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/raster/rom_fonts.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

// The fonts are built on the first call and shared from then on, so the sheet, the thumbnails and
// the expected glyph dots all come from one set.
const RomFonts& Fonts() {
  static const RomFonts fonts = BuiltInRomFonts(FontCoverage::Cp437);
  return fonts;
}

// Pixels lie row by row, three bytes each with no padding between rows. Nothing checks the range,
// so x and y must be inside the image.
const uint8_t* Pixel(const RgbImage& img, int x, int y) {
  return &img.rgb[(size_t(y) * size_t(img.width) + size_t(x)) * 3];
}

// A byte that is no valid UTF-8, or a control character, becomes 0x80000000 plus the byte: 0xFF
// gives 0x800000FF. A lead byte cut off at the end counts as such a byte too. The last name has 21
// characters, so at a limit of 20 it keeps 19 and ends in a tilde.
TEST(ContactSheet, LabelsAreCharactersCutToTheTile) {
  struct {
    std::string name;
    std::u32string label;
  } cases[] = {
      {"pic.ans", U"pic.ans"},
      {"caf\xc3\xa9.ans", U"caf\u00e9.ans"},
      {"bad\xff.ans", std::u32string(U"bad") + char32_t(0x800000FF) + U".ans"},
      {"new\nline", std::u32string(U"new") + char32_t(0x8000000A) + U"line"},
      {"cut\xc3", std::u32string(U"cut") + char32_t(0x800000C3)},
      {"twenty-one characters", U"twenty-one characte~"},
  };
  for (const auto& c : cases) EXPECT_EQ(SheetLabel(c.name, 20), c.label) << c.name;
}

TEST(ContactSheet, TilesAreTheThumbnailsWithTheirNames) {
  InTempDir tmp;
  const char* colours[] = {"41", "42", "43", "44", "45", "46", "47"};
  std::vector<SheetTile> tiles;
  // Each file fills its screen with another background colour, so tiles that changed places would
  // fail the pixel comparison.
  for (int i = 0; i < 7; ++i) {
    std::string name = "p" + std::to_string(i) + ".ans";
    std::ofstream(name) << "\x1b[" << colours[i] << "m\x1b[2J" << name << "\r\n";
    tiles.push_back({name, name});
  }
  // No such file is written. It must cost one failure message and still take its place as the
  // eighth tile.
  tiles.push_back({"gone.ans", "gone.ans"});
  std::vector<std::string> failures;
  RgbImage sheet = DrawContactSheet(tiles, Fonts(), failures);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("gone.ans: error 2"), std::string::npos) << failures[0];
  EXPECT_EQ(sheet.width, kSheetGap + kSheetColumns * (kSheetThumbnail + kSheetGap));

  RgbImage first = ThumbnailImage("p0.ans", kSheetThumbnail, {}, Fonts());
  ASSERT_EQ(first.width, kSheetThumbnail);
  // A row is the thumbnail, 2 pixels of space, 16 rows of glyph and the gap. The first thumbnail's
  // height serves for all rows.
  const int rowStep = first.height + 2 + 16 + kSheetGap;
  EXPECT_EQ(sheet.height, kSheetGap + 2 * rowStep);
  for (int i = 0; i < 7; ++i) {
    RgbImage t = ThumbnailImage(tiles[size_t(i)].path, kSheetThumbnail, {}, Fonts());
    int x0 = kSheetGap + (i % kSheetColumns) * (kSheetThumbnail + kSheetGap);
    int y0 = kSheetGap + (i / kSheetColumns) * rowStep;
    for (int y = 0; y < t.height; y += 3) {
      for (int x = 0; x < t.width; x += 3) {
        ASSERT_EQ(0, std::memcmp(Pixel(sheet, x0 + x, y0 + y), Pixel(t, x, y), 3))
            << "tile " << i << " at " << x << "," << y;
      }
    }
    // The name's dots, centred under the thumbnail.
    std::u32string label = SheetLabel(tiles[size_t(i)].name, 20);
    int lx = x0 + (kSheetThumbnail - int(label.size()) * 8) / 2, ly = y0 + t.height + 2;
    for (size_t k = 0; k < label.size(); ++k) {
      const uint16_t* glyph = Fonts().vga.GlyphFor(label[k]);
      for (int row = 0; row < 16; ++row) {
        for (int dot = 0; dot < 8; ++dot) {
          // The leftmost dot is the top bit of the 16-bit glyph row.
          bool on = glyph[row] & (0x8000u >> dot);
          bool lit = Pixel(sheet, lx + int(k) * 8 + dot, ly + row)[0] > 0x80;
          ASSERT_EQ(on, lit) << tiles[size_t(i)].name << " character " << k;
        }
      }
    }
  }
  // The missing file: a frame of the thumbnail's size, nothing inside.
  int x0 = kSheetGap + 2 * (kSheetThumbnail + kSheetGap), y0 = kSheetGap + rowStep;
  // Index 7 is row 1, column 2, with five columns. The left edge must differ from the inside, and
  // the inside must match the sheet's margin at (2, 2).
  EXPECT_NE(Pixel(sheet, x0, y0 + 10)[0], Pixel(sheet, x0 + 10, y0 + 10)[0]);
  EXPECT_EQ(Pixel(sheet, x0 + 10, y0 + 10)[0], Pixel(sheet, 2, 2)[0]);
}

// The longer side sets the scale and the other is rounded down: 400 * 256 / 720 gives 142. A side
// that would fall to 0 stays 1, as for 1000x1 in 10.
TEST(Thumbnail, FitsTheSquareKeepingTheShapeAndNeverGrows) {
  struct {
    int w, h, size, ow, oh;
  } cases[] = {{720, 400, 256, 256, 142},
               {720, 400, 1024, 720, 400},
               {400, 720, 128, 71, 128},
               {720, 16384, 128, 5, 128},
               {1000, 1, 10, 10, 1}};
  for (const auto& c : cases) {
    int ow = 0, oh = 0;
    ThumbnailSize(c.w, c.h, c.size, ow, oh);
    EXPECT_EQ(ow, c.ow) << c.w << "x" << c.h << " in " << c.size;
    EXPECT_EQ(oh, c.oh) << c.w << "x" << c.h << " in " << c.size;
  }
}

}  // namespace
}  // namespace qv::test
