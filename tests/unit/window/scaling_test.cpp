#include "platform/window/scaling.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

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
      // Smaller than the picture: scale 1, centred and cut, never a fraction.
      {360, 400, 720, 400, false, {-180, 0, 720, 400}},
      {720, 100, 720, 400, false, {0, -150, 720, 400}},
      {719, 399, 720, 400, false, {0, 0, 720, 400}},
      {600, 500, 720, 400, true, {-60, -20, 720, 540}},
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

namespace qv {
namespace {

TEST(WindowScaling, ChangedBoxHoldsEveryChangedPixel) {
  constexpr int kW = 6, kH = 4;
  struct Case {
    std::vector<std::pair<int, int>> changed;  // x, y
    PixelBox expected;
  } kCases[] = {
      {{}, {0, 0, -1, -1}},
      {{{0, 0}}, {0, 0, 0, 0}},
      {{{5, 3}}, {5, 3, 5, 3}},
      {{{4, 1}, {1, 2}}, {1, 1, 4, 2}},
      {{{2, 0}, {3, 3}}, {2, 0, 3, 3}},  // rows between unchanged still inside
  };
  for (const Case& c : kCases) {
    std::vector<uint32_t> before(kW * kH, 0x123456), after = before;
    for (auto [x, y] : c.changed) after[size_t(y * kW + x)] = 0xFFFFFF;
    PixelBox b = ChangedBox(before.data(), after.data(), kW, kH);
    EXPECT_EQ(b.Empty(), c.expected.Empty());
    if (!c.expected.Empty()) {
      EXPECT_EQ(b.x0, c.expected.x0);
      EXPECT_EQ(b.y0, c.expected.y0);
      EXPECT_EQ(b.x1, c.expected.x1);
      EXPECT_EQ(b.y1, c.expected.y1);
    }
  }
}

// The whole picture scaled box by box gives the same window as scaled at once,
// and a box writes only the window pixels that show it.
TEST(WindowScaling, ScaleBoxWritesExactlyTheBoxesPixels) {
  constexpr int kW = 9, kH = 4;
  std::vector<uint32_t> picture(kW * kH);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint32_t(i + 1);
  struct Case {
    int outW, outH;
    bool crt;
  } kCases[] = {{18, 8, false}, {40, 20, false}, {27, 27, true}, {5, 3, false}, {7, 9, false}};
  for (const Case& c : kCases) {
    Placement p = PlacePicture(c.outW, c.outH, kW, kH, c.crt);
    std::vector<uint32_t> whole(size_t(c.outW * c.outH), 0);
    ScaleBox(picture.data(), kW, kH, p, {0, 0, kW - 1, kH - 1}, whole.data(), c.outW, c.outH);
    for (int y = 0; y < c.outH; ++y) {
      for (int x = 0; x < c.outW; ++x) {
        int column = 0, row = 0;
        CellAt(p, kW, kH, x, y, column, row);  // one cell a pixel here
        uint32_t want = column == 0 ? 0 : picture[size_t((row - 1) * kW + column - 1)];
        ASSERT_EQ(whole[size_t(y * c.outW + x)], want)
            << c.outW << "x" << c.outH << " " << x << "," << y;
      }
    }
    const PixelBox box{3, 1, 5, 2};
    std::vector<uint32_t> part(size_t(c.outW * c.outH), 0);
    ScaleBox(picture.data(), kW, kH, p, box, part.data(), c.outW, c.outH);
    Placement r = WindowRectOf(p, kW, kH, box, c.outW, c.outH);
    for (int y = 0; y < c.outH; ++y) {
      for (int x = 0; x < c.outW; ++x) {
        bool inside = x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
        int column = 0, row = 0;
        CellAt(p, kW, kH, x, y, column, row);
        bool shows =
            column - 1 >= box.x0 && column - 1 <= box.x1 && row - 1 >= box.y0 && row - 1 <= box.y1;
        EXPECT_EQ(inside, shows) << c.outW << "x" << c.outH << " " << x << "," << y;
        EXPECT_EQ(part[size_t(y * c.outW + x)], inside ? whole[size_t(y * c.outW + x)] : 0u);
      }
    }
  }
}

}  // namespace
}  // namespace qv
