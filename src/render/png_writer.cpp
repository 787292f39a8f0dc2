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

}  // namespace

PngWriter::PngWriter(int width, int height, const std::array<Rgb, 16>& palette,
                     const PngTexts& texts)
    : width_(width), height_(height) {
  if (width <= 0 || height <= 0) throw PngError("a picture needs at least one pixel");
  if (height > 0x7FFFFFFF / width) throw PngError("a picture too big for a PNG file");
  stride_ = 1 + (size_t(width) + 1) / 2;
  for (size_t i = 0; i < 16; ++i) {
    palette_[3 * i] = palette[i].r;
    palette_[3 * i + 1] = palette[i].g;
    palette_[3 * i + 2] = palette[i].b;
  }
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
    PutChunk(texts_, type, reinterpret_cast<const uint8_t*>(body.data()), body.size());
  }
  raw_.resize(kFeedBytes + stride_);  // filled up to rawBytes_, never zeroed again
  previous_.resize(stride_ - 1);
  stream_ = std::make_unique<isal_zstream>();
  Isal().deflate_init(stream_.get());
  stream_->level = kCompressionLevel;
  stream_->level_buf = LevelBuffer();
  stream_->level_buf_size = kLevelBuffer;
  stream_->gzip_flag = IGZIP_ZLIB;
  stream_->flush = NO_FLUSH;
}

PngWriter::~PngWriter() = default;

void PngWriter::AddRows(const uint8_t* indices, int rows) {
  for (int r = 0; r < rows; ++r) {
    if (added_ >= height_) throw PngError("more rows than the picture has");
    const uint8_t* src = indices + size_t(r) * size_t(width_);
    size_t at = rawBytes_;
    rawBytes_ += stride_;
    uint8_t* dst = raw_.data() + at + 1;
    int x = 0;
#ifdef __SSE2__
    // Thirty-two indices into sixteen bytes at a time: in each 16-bit lane
    // the first index moves to the high nibble of the low byte.
    const __m128i low = _mm_set1_epi16(0x000F);
    for (; x + 32 <= width_; x += 32, dst += 16) {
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
    for (; x + 8 <= width_; x += 8, dst += 4) {
      uint64_t v;
      std::memcpy(&v, src + x, 8);
      v &= 0x0F0F0F0F0F0F0F0Full;
      uint64_t t = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFull;
      t = (t | (t >> 8)) & 0x0000FFFF0000FFFFull;
      t = t | (t >> 16);
      uint32_t four = uint32_t(t);
      std::memcpy(dst, &four, 4);
    }
    for (; x + 1 < width_; x += 2) *dst++ = uint8_t((src[x] & 15) << 4 | (src[x + 1] & 15));
    if (x < width_) *dst = uint8_t((src[x] & 15) << 4);
    // A row like the one above (a run of blank or block lines) goes as the
    // Up filter's zeros, which compress to almost nothing; others unfiltered.
    uint8_t* row = raw_.data() + at;
    row[0] = 0;
    if (added_ > 0 && std::memcmp(row + 1, previous_.data(), stride_ - 1) == 0) {
      row[0] = 2;
      std::memset(row + 1, 0, stride_ - 1);
    } else {
      std::memcpy(previous_.data(), row + 1, stride_ - 1);
    }
    ++added_;
    if (rawBytes_ >= kFeedBytes) Compress(false);
  }
}

void PngWriter::Compress(bool last) {
  isal_zstream& z = *stream_;
  z.next_in = raw_.data();
  z.avail_in = uint32_t(rawBytes_);
  z.end_of_stream = last ? 1 : 0;
  do {
    // Room for the rows even if they did not compress, grown if short.
    size_t want = idatBytes_ + rawBytes_ + rawBytes_ / 8 + 1024;
    if (idat_.size() < want) idat_.resize(std::max(want, idat_.size() * 2));
    z.next_out = idat_.data() + idatBytes_;
    z.avail_out = uint32_t(idat_.size() - idatBytes_);
    if (Isal().deflate(&z) != COMP_OK) throw PngError("PNG data: the compressor failed");
    idatBytes_ = idat_.size() - z.avail_out;
  } while (z.avail_in > 0 || (last && z.internal_state.state != ZSTATE_END));
  rawBytes_ = 0;
}

std::string PngWriter::Finish() {
  if (added_ != height_) throw PngError("the picture is missing rows");
  Compress(true);
  std::string out;
  out.reserve(8 + 25 + 60 + texts_.size() + idatBytes_ + 12 + 12);
  out.append("\x89PNG\r\n\x1a\n", 8);
  uint8_t ihdr[13] = {};
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = uint8_t(uint32_t(width_) >> (24 - 8 * i));
    ihdr[4 + i] = uint8_t(uint32_t(height_) >> (24 - 8 * i));
  }
  ihdr[8] = 4;  // bits a pixel
  ihdr[9] = 3;  // indexed colour; compression, filter method and interlace stay 0
  PutChunk(out, "IHDR", ihdr, sizeof ihdr);
  PutChunk(out, "PLTE", palette_, sizeof palette_);
  out += texts_;
  PutChunk(out, "IDAT", idat_.data(), idatBytes_);
  PutChunk(out, "IEND", nullptr, 0);
  std::vector<uint8_t>().swap(idat_);
  return out;
}

std::string EncodePng(const IndexedImage& image) {
  PngWriter w(image.width, image.height, image.palette);
  w.AddRows(image.pixels.data(), image.height);
  return w.Finish();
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
