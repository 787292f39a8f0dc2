#include "render/png_writer.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "render/png_libraries.h"

namespace qv {

namespace {

static_assert(std::endian::native == std::endian::little,
              "rows are packed from little-endian words");

// ISA-L's level 1: on the corpus six times as fast as zlib's or
// libdeflate's fastest levels, and with the rows that repeat the one above
// sent as Up-filtered zeros, smaller than zlib's level 2 without filters.
constexpr int kCompressionLevel = 1;
constexpr size_t kLevelBuffer = ISAL_DEF_LVL1_DEFAULT;
constexpr size_t kFeedBytes = 64 * 1024;  // rows handed to the compressor at once

void Check(int error, const char* what) {
  if (error != 0 && error != SPNG_EOI)
    throw PngError(std::string(what) + ": " + Spng().strerror(error));
}

// A libspng context, freed on every way out.
struct Context {
  spng_ctx* ctx = nullptr;
  ~Context() {
    if (ctx) Spng().ctx_free(ctx);
  }
};

// The compressor's working memory, one a thread, made once: making it
// costs more than a small picture's compression.
uint8_t* LevelBuffer() {
  thread_local std::unique_ptr<uint8_t[]> buffer(new uint8_t[kLevelBuffer]);
  return buffer.get();
}

void PutBe32(std::string& out, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(b, 4);
}

// A chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::string& out, const char* type, const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFFu) throw PngError("a PNG chunk over 2 GiB");
  PutBe32(out, uint32_t(size));
  size_t crcFrom = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char*>(data), size);
  PutBe32(out, Isal().crc32_gzip_refl(0, reinterpret_cast<const uint8_t*>(out.data()) + crcFrom, size + 4));
}

// A row of colour indices as two pixels a byte, the first in the high nibble.
void PackRow(const uint8_t* src, int width, uint8_t* dst) {
  int x = 0;
#ifdef __SSE2__
  // Thirty-two indices into sixteen bytes at a time: in each 16-bit lane
  // the first index moves to the high nibble of the low byte.
  const __m128i low = _mm_set1_epi16(0x000F);
  for (; x + 32 <= width; x += 32, dst += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 16));
    a = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(a, low), 4),
                     _mm_and_si128(_mm_srli_epi16(a, 8), low));
    b = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, low), 4),
                     _mm_and_si128(_mm_srli_epi16(b, 8), low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, b));
  }
#endif
  // Eight indices into four bytes at a time: two pixels a byte, the first
  // in the high nibble (indices lie little-endian in the word).
  for (; x + 8 <= width; x += 8, dst += 4) {
    uint64_t v;
    std::memcpy(&v, src + x, 8);
    v &= 0x0F0F0F0F0F0F0F0Full;
    uint64_t t = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFull;
    t = (t | (t >> 8)) & 0x0000FFFF0000FFFFull;
    t = t | (t >> 16);
    uint32_t four = uint32_t(t);
    std::memcpy(dst, &four, 4);
  }
  for (; x + 1 < width; x += 2) *dst++ = uint8_t((src[x] & 15) << 4 | (src[x + 1] & 15));
  if (x < width) *dst = uint8_t((src[x] & 15) << 4);
}

// Compresses the input z holds into `out` from `at` on, until it is all
// taken and, unless `until` is -1, the stream is in that state (its end,
// or the start of a new block after a sync flush). Gives where out ends.
size_t Deflate(isal_zstream& z, ByteRoom& out, size_t at, int until) {
  const size_t in = z.avail_in;
  do {
    // Room for the rows even if they did not compress, grown if short.
    size_t want = at + in + in / 8 + 1024;
    if (out.size() < want) out.Grow(std::max(want, out.size() * 2), at);
    z.next_out = out.data() + at;
    z.avail_out = uint32_t(out.size() - at);
    if (Isal().deflate(&z) != COMP_OK) throw PngError("PNG data: the compressor failed");
    at = out.size() - z.avail_out;
  } while (z.avail_in > 0 || (until >= 0 && z.internal_state.state != until));
  return at;
}

// A row like the one above (a run of blank or block lines) goes as the Up
// filter's zeros, which compress to almost nothing; others unfiltered. The
// row is its filter byte and its packed pixels; `above` holds the row above
// as packed, and takes this one.
void FilterRow(uint8_t* row, std::vector<uint8_t>& above, bool hasAbove) {
  row[0] = 0;
  if (hasAbove && std::memcmp(row + 1, above.data(), above.size()) == 0) {
    row[0] = 2;
    std::memset(row + 1, 0, above.size());
  } else {
    std::memcpy(above.data(), row + 1, above.size());
  }
}

// The file around a zlib stream: signature, header, palette, texts, data.
std::string PngFile(int width, int height, const uint8_t* palette, const std::string& texts,
                    const uint8_t* idat, size_t idatBytes) {
  std::string out;
  out.reserve(8 + 25 + 60 + texts.size() + idatBytes + 12 + 12);
  out.append("\x89PNG\r\n\x1a\n", 8);
  uint8_t ihdr[13] = {};
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
    ihdr[4 + i] = uint8_t(uint32_t(height) >> (24 - 8 * i));
  }
  ihdr[8] = 4;  // bits a pixel
  ihdr[9] = 3;  // indexed colour; compression, filter method and interlace stay 0
  PutChunk(out, "IHDR", ihdr, sizeof ihdr);
  PutChunk(out, "PLTE", palette, 48);
  out += texts;
  PutChunk(out, "IDAT", idat, idatBytes);
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

// A row's bytes, its filter byte included, for a picture PNG can hold.
size_t RowStride(int width, int height) {
  if (width <= 0 || height <= 0) throw PngError("a picture needs at least one pixel");
  if (height > 0x7FFFFFFF / width) throw PngError("a picture too big for a PNG file");
  return 1 + (size_t(width) + 1) / 2;
}

// The compressor made ready at the fastest level, in the thread's working memory.
void StartDeflate(isal_zstream& z, uint16_t wrapper, uint16_t flush) {
  Isal().deflate_init(&z);
  z.level = kCompressionLevel;
  z.level_buf = LevelBuffer();
  z.level_buf_size = kLevelBuffer;
  z.gzip_flag = wrapper;
  z.flush = flush;
}

// The palette as PLTE holds it.
void PaletteBytes(const std::array<Rgb, 16>& palette, uint8_t* out) {
  for (size_t i = 0; i < 16; ++i) {
    out[3 * i] = palette[i].r;
    out[3 * i + 1] = palette[i].g;
    out[3 * i + 2] = palette[i].b;
  }
}

}  // namespace

namespace {

// A UTF-8 value as Latin-1, when every character is one.
bool AsLatin1(const std::string& utf8, std::string& latin1) {
  latin1.clear();
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = uint8_t(utf8[i]);
    if (c < 0x80) {
      latin1 += char(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      uint32_t u = uint32_t(c & 0x1F) << 6 | (uint8_t(utf8[i + 1]) & 0x3F);
      if (u > 0xFF) return false;
      latin1 += char(u);
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

std::string Latin1ToUtf8(const char* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = uint8_t(s[i]);
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The text chunks (tEXt where the value is Latin-1, else iTXt).
std::string TextChunks(const PngTexts& texts) {
  std::string out;
  for (const auto& [keyword, value] : texts) {
    std::string body = keyword.substr(0, 79);
    body += '\0';
    std::string latin1;
    const char* type = "tEXt";
    if (AsLatin1(value, latin1)) {
      body += latin1;
    } else {
      type = "iTXt";  // uncompressed, no language, no translated keyword
      body += std::string("\0\0\0\0", 4) + value;
    }
    PutChunk(out, type, reinterpret_cast<const uint8_t*>(body.data()), body.size());
  }
  return out;
}

}  // namespace

void ByteRoom::Grow(size_t want, size_t keep) {
  if (want <= size_) return;
  std::unique_ptr<uint8_t[]> bigger(new uint8_t[want]);
  if (keep) std::memcpy(bigger.get(), bytes_.get(), std::min(keep, size_));
  bytes_ = std::move(bigger);
  size_ = want;
}

PngWriter::PngWriter(int width, int height, const std::array<Rgb, 16>& palette,
                     const PngTexts& texts)
    : width_(width), height_(height), stride_(RowStride(width, height)) {
  PaletteBytes(palette, palette_);
  texts_ = TextChunks(texts);
  raw_.Grow(kFeedBytes + stride_, 0);  // filled up to rawBytes_
  previous_.resize(stride_ - 1);
  stream_.reset(new isal_zstream);  // not zeroed: deflate_init sets what it reads
  StartDeflate(*stream_, IGZIP_ZLIB, NO_FLUSH);
}

PngWriter::~PngWriter() = default;

void PngWriter::AddRows(const uint8_t* indices, int rows) {
  for (int r = 0; r < rows; ++r) {
    if (added_ >= height_) throw PngError("more rows than the picture has");
    const uint8_t* src = indices + size_t(r) * size_t(width_);
    size_t at = rawBytes_;
    rawBytes_ += stride_;
    PackRow(src, width_, raw_.data() + at + 1);
    FilterRow(raw_.data() + at, previous_, added_ > 0);
    ++added_;
    if (rawBytes_ >= kFeedBytes) Compress(false);
  }
}

void PngWriter::Compress(bool last) {
  isal_zstream& z = *stream_;
  z.next_in = raw_.data();
  z.avail_in = uint32_t(rawBytes_);
  z.end_of_stream = last ? 1 : 0;
  idatBytes_ = Deflate(z, idat_, idatBytes_, last ? ZSTATE_END : -1);
  rawBytes_ = 0;
}

std::string PngWriter::Finish() {
  if (added_ != height_) throw PngError("the picture is missing rows");
  Compress(true);
  std::string out = PngFile(width_, height_, palette_, texts_, idat_.data(), idatBytes_);
  idat_.Release();
  return out;
}

struct PngPieces::Piece {
  std::vector<uint8_t> lastRow;   // its last row packed, unfiltered
  std::vector<uint8_t> history;   // its last 32 KB filtered, the next one's dictionary
  std::vector<uint8_t> deflated;  // its deflate blocks, ending on a byte
  uint32_t adler = 1;
  uint64_t rawBytes = 0;
  bool drawn = false, failed = false, made = false;
};

PngPieces::PngPieces(int width, int height, const std::array<Rgb, 16>& palette,
                     const PngTexts& texts, const std::vector<int>& firstRows)
    : width_(width), height_(height), stride_(RowStride(width, height)), firstRows_(firstRows) {
  PaletteBytes(palette, palette_);
  texts_ = TextChunks(texts);
  firstRows_.push_back(height);
  if (firstRows_.front() != 0) throw std::invalid_argument("the first piece starts at row 0");
  for (size_t i = 0; i + 1 < firstRows_.size(); ++i) {
    bool last = i + 2 == firstRows_.size();
    // The history handed on lies below the first row, whose filter waits
    // for the piece before.
    if (Height(i) < 1 || (!last && size_t(Height(i) - 1) * stride_ < ISAL_DEF_HIST_SIZE))
      throw std::invalid_argument("a PNG piece too short");
  }
  pieces_.resize(Count());
}

PngPieces::~PngPieces() = default;

PngPieces::Rows::Rows(const PngPieces& png, ByteRoom& raw, std::vector<uint8_t>& previous, int rows)
    : png_(png), raw_(raw), previous_(previous), rows_(rows) {
  if (raw_.size() < bytes()) raw_.Grow(bytes(), 0);
  previous_.resize(png.stride_ - 1);
}

void PngPieces::Rows::Add(const uint8_t* indices, int rows) {
  const size_t stride = png_.stride_;
  for (int r = 0; r < rows; ++r) {
    if (added_ >= rows_) throw PngError("more rows than the piece has");
    uint8_t* row = raw_.data() + size_t(added_) * stride;
    PackRow(indices + size_t(r) * size_t(png_.width_), png_.width_, row + 1);
    FilterRow(row, previous_, added_ > 0);  // the first row waits for the piece before
    ++added_;
  }
}

void PngPieces::Make(size_t i, const std::function<void(Rows&)>& draw) {
  // A thread's room for a piece's rows and its compressed bytes, and its
  // compressor, kept from piece to piece: made anew each time, clearing
  // them would cost more than the compression.
  thread_local ByteRoom raw, deflated;
  // Not zeroed: deflate_init sets what the compressor reads.
  thread_local std::unique_ptr<isal_zstream> stream(new isal_zstream);
  Piece& piece = pieces_[i];
  const bool last = i + 1 == Count();
  auto drawn = [&](bool failed) {
    std::lock_guard<std::mutex> lock(mutex_);
    piece.drawn = true;
    piece.failed = failed;
    drawn_.notify_all();
  };
  try {
    Rows rows(*this, raw, piece.lastRow, Height(i));
    draw(rows);
    if (rows.added_ != Height(i)) throw PngError("the picture is missing rows");
    if (!last) {
      size_t keep = std::min<size_t>(ISAL_DEF_HIST_SIZE, rows.bytes());
      piece.history.assign(raw.data() + rows.bytes() - keep, raw.data() + rows.bytes());
    }
  } catch (...) {
    drawn(true);
    throw;
  }
  drawn(false);
  const Piece* before = nullptr;
  if (i > 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    drawn_.wait(lock, [&] { return pieces_[i - 1].drawn; });
    if (pieces_[i - 1].failed) throw PngError("an earlier piece of the picture failed");
    before = &pieces_[i - 1];
  }
  uint8_t* first = raw.data();
  const size_t rawBytes = size_t(Height(i)) * stride_;
  if (before && std::memcmp(first + 1, before->lastRow.data(), stride_ - 1) == 0) {
    first[0] = 2;
    std::memset(first + 1, 0, stride_ - 1);
  }
  piece.rawBytes = rawBytes;
  piece.adler = Isal().adler32(1, raw.data(), rawBytes);
  isal_zstream& z = *stream;
  StartDeflate(z, IGZIP_DEFLATE, last ? NO_FLUSH : SYNC_FLUSH);
  z.end_of_stream = last ? 1 : 0;
  if (before && Isal().deflate_set_dict(&z, const_cast<uint8_t*>(before->history.data()),
                                        uint32_t(before->history.size())) != COMP_OK)
    throw PngError("PNG data: the compressor took no dictionary");
  // Taken (the compressor keeps its copy): let go now, so that the next
  // piece's history reuses its memory rather than new pages.
  if (before) std::vector<uint8_t>().swap(pieces_[i - 1].history);
  z.next_in = raw.data();
  z.avail_in = uint32_t(rawBytes);
  size_t out = Deflate(z, deflated, 0, last ? ZSTATE_END : ZSTATE_NEW_HDR);
  piece.deflated.assign(deflated.data(), deflated.data() + out);
  std::lock_guard<std::mutex> lock(mutex_);
  piece.made = true;
}

std::string PngPieces::Finish() {
  std::vector<uint8_t> idat = {0x78, 0x01};  // deflate, a 32 KB window, the fastest level
  uint32_t adler = 1;
  for (const Piece& p : pieces_) {
    if (!p.made) throw PngError("the picture is missing rows");
    idat.insert(idat.end(), p.deflated.begin(), p.deflated.end());
    // zlib joins two runs' checksums (ISA-L has none to do it).
    adler = uint32_t(adler32_combine64(adler, p.adler, z_off64_t(p.rawBytes)));
  }
  for (int shift = 24; shift >= 0; shift -= 8) idat.push_back(uint8_t(adler >> shift));
  return PngFile(width_, height_, palette_, texts_, idat.data(), idat.size());
}

std::string EncodePng(const IndexedImage& image) {
  PngWriter w(image.width, image.height, image.palette);
  w.AddRows(image.pixels.data(), image.height);
  return w.Finish();
}

void LoadPngWriting() {
  try {
    Isal();
  } catch (const PngError&) {
  }
}

void ReadyPngWriting() {
  // A row of text of the corpus's width, made in memory: what it allocates
  // stays in the thread's arena for the first real picture.
  IndexedImage image;
  image.width = 720;
  image.height = 16;
  image.pixels.resize(size_t(image.width) * size_t(image.height));
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 7 / 9 % 16);
  EncodePng(image);
}

PngTexts DecodePngTexts(const std::string& bytes) {
  Context holder;
  holder.ctx = Spng().ctx_new(0);
  if (!holder.ctx) throw std::bad_alloc();
  Check(Spng().set_png_buffer(holder.ctx, bytes.data(), bytes.size()), "PNG input");
  uint32_t n = 0;
  PngTexts out;
  if (Spng().get_text(holder.ctx, nullptr, &n) != 0 || n == 0) return out;
  std::vector<spng_text> chunks(n);
  Check(Spng().get_text(holder.ctx, chunks.data(), &n), "PNG text");
  for (const spng_text& t : chunks) {
    std::string value = t.type == SPNG_ITXT ? std::string(t.text, t.length)
                                            : Latin1ToUtf8(t.text, t.length);
    out.push_back({t.keyword, value});
  }
  return out;
}

IndexedImage DecodePng(const std::string& bytes) {
  Context holder;
  holder.ctx = Spng().ctx_new(0);
  if (!holder.ctx) throw std::bad_alloc();
  spng_ctx* ctx = holder.ctx;
  Check(Spng().set_png_buffer(ctx, bytes.data(), bytes.size()), "PNG input");
  spng_ihdr ihdr;
  Check(Spng().get_ihdr(ctx, &ihdr), "PNG header");
  if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED || ihdr.bit_depth != 4)
    throw PngError("not a 4-bit indexed PNG");
  spng_plte plte;
  Check(Spng().get_plte(ctx, &plte), "PNG palette");
  IndexedImage image;
  image.width = int(ihdr.width);
  image.height = int(ihdr.height);
  for (size_t i = 0; i < 16 && i < plte.n_entries; ++i)
    image.palette[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue};
  size_t size = 0;
  Check(Spng().decoded_image_size(ctx, SPNG_FMT_PNG, &size), "PNG size");
  std::vector<uint8_t> packed(size);
  Check(Spng().decode_image(ctx, packed.data(), size, SPNG_FMT_PNG, 0), "PNG data");
  size_t stride = (size_t(image.width) + 1) / 2;
  image.pixels.resize(size_t(image.width) * size_t(image.height));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint8_t b = packed[size_t(y) * stride + size_t(x) / 2];
      image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = x % 2 ? b & 15 : b >> 4;
    }
  return image;
}

}  // namespace qv
