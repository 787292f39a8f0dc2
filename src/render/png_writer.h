// Pictures as PNG files: 4-bit indexed colour with the 16-colour palette in
// force, written fast (a low zlib level, no row filters, which pay nothing
// on few colours). The PNG library stays inside this writer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/palette.h"
#include "platform/raster/raster.h"

namespace qv {

class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Encodes row by row, so a tall picture is never held as pixels at once.
// Text chunks (keyword, UTF-8 value): tEXt where the value is Latin-1, iTXt
// where it needs more.
using PngTexts = std::vector<std::pair<std::string, std::string>>;

class PngWriter {
 public:
  PngWriter(int width, int height, const std::array<Rgb, 16>& palette, const PngTexts& texts = {});
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Rows of `width` colour indices each.
  void AddRows(const uint8_t* indices, int rows);
  // The file's bytes, once every row has been added.
  std::string Finish();

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
  int width_, height_, added_ = 0;
};

std::string EncodePng(const IndexedImage& image);

// Reads a 4-bit indexed PNG back (for tests and tools that check pictures).
// Throws PngError on anything else.
IndexedImage DecodePng(const std::string& bytes);
// The text chunks of a PNG, values as UTF-8 (tests and tools).
PngTexts DecodePngTexts(const std::string& bytes);

}  // namespace qv
