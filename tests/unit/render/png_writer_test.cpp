// PNG files: 4-bit indexed with the palette in force, every pixel back.
#include "render/png_writer.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

IndexedImage Pattern(int width, int height) {
  IndexedImage im;
  im.width = width;
  im.height = height;
  im.palette = kVgaPalette;
  im.palette[6] = {1, 2, 3};  // a palette entry of its own, to be kept
  im.pixels.resize(size_t(width * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      im.pixels[size_t(y * width + x)] = uint8_t((x * 7 + y * 3) % 16);
  return im;
}

TEST(PngWriter, EveryPixelAndThePaletteComeBack) {
  // Odd widths leave half a byte at the end of each row.
  for (auto [w, h] : {std::pair{720, 400}, {1, 1}, {3, 5}, {641, 2}}) {
    IndexedImage im = Pattern(w, h);
    std::string png = EncodePng(im);
    ASSERT_EQ(png.substr(1, 3), "PNG");
    IndexedImage back = DecodePng(png);
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_EQ(back.pixels, im.pixels) << w << " x " << h;
    EXPECT_EQ(back.palette, im.palette);
  }
}

TEST(PngWriter, RowsMayComeInBands) {
  IndexedImage im = Pattern(90, 33);
  PngWriter w(90, 33, im.palette);
  w.AddRows(im.pixels.data(), 10);
  w.AddRows(im.pixels.data() + 10 * 90, 23);
  EXPECT_EQ(w.Finish(), EncodePng(im));

  PngWriter shortOne(90, 33, im.palette);
  shortOne.AddRows(im.pixels.data(), 32);
  EXPECT_THROW(shortOne.Finish(), PngError);
  PngWriter tall(4, 1, im.palette);
  uint8_t row[8] = {};
  EXPECT_THROW(tall.AddRows(row, 2), PngError);
  EXPECT_THROW(PngWriter(0, 10, im.palette), PngError);
}

TEST(PngWriter, SmallerThanThePixels) {
  // A picture of few colours: the fast level still packs it well below its
  // 4-bit size (the writer must compress, not store).
  IndexedImage im = Pattern(720, 400);
  for (size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = (i / 720 / 16) % 2 ? 1 : 14;
  EXPECT_LT(EncodePng(im).size(), im.pixels.size() / 2 / 20);
}

}  // namespace
}  // namespace qv::test
