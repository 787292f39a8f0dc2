// Pictures as PNG files: 4-bit indexed colour with the 16-colour palette in
// force, written fast: rows packed and filtered here (Up for a row like the
// one above, none otherwise, as other filters pay nothing on few colours),
// the zlib stream made by ISA-L as the rows come, the chunks written here.
// Reading back uses libspng; both libraries stay inside this writer, loaded
// when it first needs them (render/png_libraries.h).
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

struct isal_zstream;  // the compressor's state, kept out of every includer

namespace qv {

class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text chunks (keyword, UTF-8 value): tEXt where the value is Latin-1, iTXt
// where it needs more.
using PngTexts = std::vector<std::pair<std::string, std::string>>;

// Takes the picture row by row, compressing as it goes: it holds the
// compressed picture and a few rows, never the pixels.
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
  int width_, height_, added_ = 0;
  size_t stride_;  // a row's bytes, its filter byte included
  uint8_t palette_[48];
  std::string texts_;  // the text chunks, ready to go before the data
  void Compress(bool last);

  std::vector<uint8_t> raw_;       // rows not yet compressed, filter bytes included
  size_t rawBytes_ = 0;
  std::vector<uint8_t> previous_;  // the last row, packed and unfiltered
  std::vector<uint8_t> idat_;      // the zlib stream so far, its first idatBytes_
  size_t idatBytes_ = 0;
  std::unique_ptr<isal_zstream> stream_;
};

std::string EncodePng(const IndexedImage& image);

// Reads a 4-bit indexed PNG back (for tests and tools that check pictures).
// Throws PngError on anything else.
IndexedImage DecodePng(const std::string& bytes);
// The text chunks of a PNG, values as UTF-8 (tests and tools).
PngTexts DecodePngTexts(const std::string& bytes);

}  // namespace qv
