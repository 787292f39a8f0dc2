// PNG files: 4-bit indexed with the palette in force, every pixel back.
#include "render/png_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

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

// Pixels that do not compress: the compressor writes blocks before the
// last rows come, and its room grows with them in it.
IndexedImage Noise(int width, int height) {
  IndexedImage im = Pattern(width, height);
  uint32_t x = 12345;
  for (uint8_t& p : im.pixels) {
    x = x * 1664525u + 1013904223u;
    p = uint8_t(x >> 28);
  }
  return im;
}

TEST(PngWriter, EveryPixelAndThePaletteComeBack) {
  // Odd widths leave half a byte at the end of each row.
  struct Case {
    int w, h;
    bool noise;
  };
  for (auto [w, h, noise] :
       {Case{720, 400, false}, {1, 1, false}, {3, 5, false}, {641, 2, false}, {720, 1600, true}}) {
    IndexedImage im = noise ? Noise(w, h) : Pattern(w, h);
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

// Makes the pieces of `im` starting at `firstRows`, each on a thread of its
// own, begun in order; gives the file, or throws what a piece threw.
std::string InPieces(const IndexedImage& im, const std::vector<int>& firstRows,
                     int shortPiece = -1) {
  PngPieces png(im.width, im.height, im.palette, {{"Title", "t"}}, firstRows);
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> failed(png.Count());
  for (size_t i = 0; i < png.Count(); ++i)
    threads.emplace_back([&, i] {
      try {
        png.Make(i, [&](PngPieces::Rows& rows) {
          const uint8_t* at = im.pixels.data() + size_t(png.FirstRow(i)) * size_t(im.width);
          int n = png.Height(i) - (int(i) == shortPiece ? 1 : 0);
          // In bands of up to 16 rows, as the pictures are drawn.
          for (int r = 0; r < n; r += 16)
            rows.Add(at + size_t(r) * size_t(im.width), std::min(16, n - r));
        });
      } catch (...) {
        failed[i] = std::current_exception();
      }
    });
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& f : failed)
    if (f) std::rethrow_exception(f);
  return png.Finish();
}

TEST(PngPieces, JoinIntoOnePictureAsSmallAsOneStream) {
  // Rows that repeat with a period of 16, and a blank run across the
  // second piece's start: the Up filter looks into the piece before, and
  // the pieces into each other's rows.
  IndexedImage im = Pattern(720, 1000);
  for (int y = 380; y < 420; ++y) std::fill_n(im.pixels.begin() + y * 720, 720, uint8_t(5));
  PngWriter one(720, 1000, im.palette, {{"Title", "t"}});
  one.AddRows(im.pixels.data(), 1000);
  std::string whole = one.Finish();
  for (const std::vector<int>& firstRows :
       {std::vector<int>{0, 400}, {0, 200, 400, 600, 800}, {0, 400, 999}}) {
    std::string png = InPieces(im, firstRows);
    IndexedImage back = DecodePng(png);
    EXPECT_EQ(back.pixels, im.pixels) << firstRows.size() << " pieces";
    EXPECT_EQ(back.palette, im.palette);
    EXPECT_EQ(DecodePngTexts(png), (PngTexts{{"Title", "t"}}));
    // Each piece's end costs a few bytes, each start none: it looks back.
    EXPECT_LE(png.size(), whole.size() + 16 * firstRows.size()) << firstRows.size() << " pieces";
  }
}

TEST(PngPieces, AFailedPieceFailsTheOnesAfterItAndTheFile) {
  IndexedImage im = Pattern(720, 1000);
  EXPECT_THROW(InPieces(im, {0, 300, 600}, 0), PngError) << "a piece a row short";
  EXPECT_THROW(InPieces(im, {0, 300, 600}, 2), PngError) << "the last piece a row short";
  // Each piece but the last looks back 32 KB: it must hold that much.
  EXPECT_THROW(PngPieces(720, 1000, im.palette, {}, {0, 50, 600}), std::invalid_argument);
  EXPECT_THROW(PngPieces(720, 1000, im.palette, {}, {10, 600}), std::invalid_argument);
  PngPieces unmade(720, 1000, im.palette, {}, {0, 500});
  EXPECT_THROW(unmade.Finish(), PngError);
}

}  // namespace
}  // namespace qv::test
