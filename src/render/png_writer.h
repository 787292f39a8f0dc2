// Pictures as PNG files: 4-bit indexed colour with the 16-colour palette in
// force, written fast: rows packed and filtered here (Up for a row like the
// one above, none otherwise, as other filters pay nothing on few colours),
// the zlib stream made by ISA-L as the rows come, the chunks written here.
// Reading back uses libspng; both libraries stay inside this writer, loaded
// when it first needs them (render/png_libraries.h).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// Room the compressor writes into, sized for rows that do not compress:
// never zeroed, and grown keeping only what was written, so that a page
// costs something only once it is written to.
class ByteRoom {
 public:
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  // At least `want` bytes, the first `keep` of them as they were.
  void Grow(size_t want, size_t keep);
  void Release() {
    bytes_.reset();
    size_ = 0;
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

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

  ByteRoom raw_;  // rows not yet compressed, filter bytes included
  size_t rawBytes_ = 0;
  std::vector<uint8_t> previous_;  // the last row, packed and unfiltered
  ByteRoom idat_;                  // the zlib stream so far, its first idatBytes_
  size_t idatBytes_ = 0;
  std::unique_ptr<isal_zstream> stream_;
};

// A big picture's PNG made in pieces of whole rows, each on whatever thread
// is free. A piece's rows are packed and filtered as PngWriter does, then
// compressed into deflate blocks that end on a byte and look back into the
// last 32 KB of the piece before, so the pieces join into one zlib stream
// that compresses about as one made in one go. A piece waits for the rows
// of the one before it: pieces are begun in order (any may run at once).
class PngPieces {
 public:
  // Piece i holds the rows from firstRows[i] to the next piece's first
  // (firstRows[0] is 0). Each piece but the last must hold more than 32 KB.
  PngPieces(int width, int height, const std::array<Rgb, 16>& palette, const PngTexts& texts,
            const std::vector<int>& firstRows);
  ~PngPieces();
  PngPieces(const PngPieces&) = delete;
  PngPieces& operator=(const PngPieces&) = delete;

  size_t Count() const { return firstRows_.size() - 1; }
  int FirstRow(size_t i) const { return firstRows_[i]; }
  int Height(size_t i) const { return firstRows_[i + 1] - firstRows_[i]; }

  // Where a piece's rows go, in order: rows of `width` colour indices each.
  class Rows {
   public:
    void Add(const uint8_t* indices, int rows);

   private:
    size_t bytes() const { return size_t(rows_) * png_.stride_; }
    friend class PngPieces;
    Rows(const PngPieces& png, ByteRoom& raw, std::vector<uint8_t>& previous, int rows);
    const PngPieces& png_;
    ByteRoom& raw_;
    std::vector<uint8_t>& previous_;  // the last row packed, unfiltered
    int rows_, added_ = 0;
  };
  // Makes piece i from the rows `draw` adds. Throws what draw throws, or
  // PngError (also when a piece before it failed).
  void Make(size_t i, const std::function<void(Rows&)>& draw);
  // The file's bytes, once every piece is made.
  std::string Finish();

 private:
  struct Piece;
  int width_, height_;
  size_t stride_;
  uint8_t palette_[48];
  std::string texts_;
  std::vector<int> firstRows_;
  std::vector<Piece> pieces_;
  std::mutex mutex_;
  std::condition_variable drawn_;  // a piece's rows are all there
};

std::string EncodePng(const IndexedImage& image);

// Loads the compressor's library ahead of the first picture; a library
// that cannot be loaded is left for the pictures to report.
void LoadPngWriting();
// Readies this thread to write PNGs: its working memory for the compressor
// made (the first picture of each of many threads at once otherwise faults
// it in). Throws what the first picture would.
void ReadyPngWriting();

// Reads a 4-bit indexed PNG back (for tests and tools that check pictures).
// Throws PngError on anything else.
IndexedImage DecodePng(const std::string& bytes);
// The text chunks of a PNG, values as UTF-8 (tests and tools).
PngTexts DecodePngTexts(const std::string& bytes);

}  // namespace qv
