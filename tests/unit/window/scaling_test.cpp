#include "platform/window/scaling.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct PlaceCase {
  int outW, outH, picW, picH;
  bool crt;
  Placement expected;
};

TEST(WindowScaling, LargestWholeScaleCentredOnBlack) {
  const PlaceCase kCases[] = {
      // The window's opening size: scale 2, no border.
      {1440, 800, 720, 400, false, {0, 0, 1440, 800}},
      // One pixel short of scale 3 stays at 2, centred.
      {2159, 1199, 720, 400, false, {359, 199, 1440, 800}},
      {2160, 1200, 720, 400, false, {0, 0, 2160, 1200}},
      // Full HD: the height allows 2 only.
      {1920, 1080, 720, 400, false, {240, 140, 1440, 800}},
      // Mode 7's 720 x 350 in the same window.
      {1440, 800, 720, 350, false, {0, 50, 1440, 700}},
      // A tall narrow window: the width decides.
      {800, 2000, 720, 400, false, {40, 800, 720, 400}},
      // Smaller than the picture: shrunk, shape kept.
      {360, 400, 720, 400, false, {0, 100, 360, 200}},
      {720, 100, 720, 400, false, {270, 0, 180, 100}},
      // The 4:3 shape of a CRT: whole scale across, rows spread down.
      {1440, 1080, 720, 400, true, {0, 0, 1440, 1080}},
      {1920, 1080, 720, 400, true, {240, 0, 1440, 1080}},
      {1440, 800, 720, 400, true, {360, 130, 720, 540}},
      {720, 540, 720, 350, true, {0, 0, 720, 540}},
      // Nothing to place.
      {0, 0, 720, 400, false, {0, 0, 0, 0}},
      {640, 480, 0, 0, false, {0, 0, 0, 0}},
  };
  for (const PlaceCase& c : kCases) {
    Placement p = PlacePicture(c.outW, c.outH, c.picW, c.picH, c.crt);
    EXPECT_EQ(p.x, c.expected.x) << c.outW << "x" << c.outH << " crt " << c.crt;
    EXPECT_EQ(p.y, c.expected.y) << c.outW << "x" << c.outH << " crt " << c.crt;
    EXPECT_EQ(p.width, c.expected.width) << c.outW << "x" << c.outH << " crt " << c.crt;
    EXPECT_EQ(p.height, c.expected.height) << c.outW << "x" << c.outH << " crt " << c.crt;
  }
}

TEST(WindowScaling, WindowPixelsToCells) {
  // 80 x 25 at scale 2 with a border of 240 across and 140 down.
  const Placement p{240, 140, 1440, 800};
  struct Case {
    int columns, rows, x, y, column, row;
  } kCases[] = {
      {80, 25, 240, 140, 1, 1},
      {80, 25, 240 + 17, 140 + 31, 1, 1},  // the last pixel of the first 9 x 16 cell
      {80, 25, 240 + 18, 140 + 32, 2, 2},
      {80, 25, 240 + 1439, 140 + 799, 80, 25},
      {80, 25, 239, 500, 0, 0},  // on the black border
      {80, 25, 240 + 1440, 500, 0, 0},
      {80, 25, 500, 139, 0, 0},
      {80, 25, 500, 940, 0, 0},
      {40, 25, 240 + 35, 140, 1, 1},  // 40-column cells are twice as wide
      {40, 25, 240 + 36, 140, 2, 1},
      {80, 50, 240, 140 + 15, 1, 1},  // 50 rows of 8 pixels
      {80, 50, 240, 140 + 16, 1, 2},
  };
  for (const Case& c : kCases) {
    int column = -1, row = -1;
    CellAt(p, c.columns, c.rows, c.x, c.y, column, row);
    EXPECT_EQ(column, c.column) << c.columns << "x" << c.rows << " at " << c.x << "," << c.y;
    EXPECT_EQ(row, c.row) << c.columns << "x" << c.rows << " at " << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace qv
