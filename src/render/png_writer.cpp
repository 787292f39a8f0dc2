#include "render/png_writer.h"

#include <spng.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qv {

namespace {

static_assert(std::endian::native == std::endian::little,
              "rows are packed from little-endian words");

constexpr int kCompressionLevel = 2;  // measured: as fast as 1, an eighth smaller

void Check(int error, const char* what) {
  if (error != 0 && error != SPNG_EOI)
    throw PngError(std::string(what) + ": " + spng_strerror(error));
}

// A libspng context, freed on every way out.
struct Context {
  spng_ctx* ctx = nullptr;
  ~Context() {
    if (ctx) spng_ctx_free(ctx);
  }
};

}  // namespace

struct PngWriter::Encoder : Context {
  std::vector<uint8_t> row;  // two pixels a byte, the first in the high nibble
};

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
    : encoder_(std::make_unique<Encoder>()), width_(width), height_(height) {
  if (width <= 0 || height <= 0) throw PngError("a picture needs at least one pixel");
  Encoder& e = *encoder_;
  e.ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!e.ctx) throw std::bad_alloc();
  Check(spng_set_option(e.ctx, SPNG_ENCODE_TO_BUFFER, 1), "PNG buffer");
  Check(spng_set_option(e.ctx, SPNG_IMG_COMPRESSION_LEVEL, kCompressionLevel), "PNG level");
  Check(spng_set_option(e.ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING), "PNG filter");
  spng_ihdr ihdr = {};
  ihdr.width = uint32_t(width);
  ihdr.height = uint32_t(height);
  ihdr.bit_depth = 4;
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  Check(spng_set_ihdr(e.ctx, &ihdr), "PNG header");
  spng_plte plte = {};
  plte.n_entries = 16;
  for (size_t i = 0; i < 16; ++i) {
    plte.entries[i].red = palette[i].r;
    plte.entries[i].green = palette[i].g;
    plte.entries[i].blue = palette[i].b;
  }
  Check(spng_set_plte(e.ctx, &plte), "PNG palette");
  // libspng keeps pointers into these until the header chunks are written.
  std::vector<std::string> values(texts.size());
  std::vector<spng_text> chunks(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    spng_text& t = chunks[i];
    t = {};
    std::snprintf(t.keyword, sizeof t.keyword, "%.79s", texts[i].first.c_str());
    if (AsLatin1(texts[i].second, values[i])) {
      t.type = SPNG_TEXT;
    } else {
      values[i] = texts[i].second;
      t.type = SPNG_ITXT;
      t.language_tag = const_cast<char*>("");
      t.translated_keyword = const_cast<char*>("");
    }
    t.length = values[i].size();
    t.text = values[i].data();
  }
  if (!chunks.empty())
    Check(spng_set_text(e.ctx, chunks.data(), uint32_t(chunks.size())), "PNG text");
  Check(spng_encode_image(e.ctx, nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE),
        "PNG start");
  e.row.resize((size_t(width) + 1) / 2);
}

PngWriter::~PngWriter() = default;

void PngWriter::AddRows(const uint8_t* indices, int rows) {
  Encoder& e = *encoder_;
  for (int r = 0; r < rows; ++r) {
    if (added_ >= height_) throw PngError("more rows than the picture has");
    const uint8_t* src = indices + size_t(r) * size_t(width_);
    uint8_t* dst = e.row.data();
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
    Check(spng_encode_row(e.ctx, e.row.data(), e.row.size()), "PNG row");
    ++added_;
  }
}

std::string PngWriter::Finish() {
  if (added_ != height_) throw PngError("the picture is missing rows");
  size_t size = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(encoder_->ctx, &size, &error);
  Check(error, "PNG file");
  if (!buffer) throw PngError("PNG file: no data");
  std::string out(static_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string EncodePng(const IndexedImage& image) {
  PngWriter w(image.width, image.height, image.palette);
  w.AddRows(image.pixels.data(), image.height);
  return w.Finish();
}

PngTexts DecodePngTexts(const std::string& bytes) {
  Context holder;
  holder.ctx = spng_ctx_new(0);
  if (!holder.ctx) throw std::bad_alloc();
  Check(spng_set_png_buffer(holder.ctx, bytes.data(), bytes.size()), "PNG input");
  uint32_t n = 0;
  PngTexts out;
  if (spng_get_text(holder.ctx, nullptr, &n) != 0 || n == 0) return out;
  std::vector<spng_text> chunks(n);
  Check(spng_get_text(holder.ctx, chunks.data(), &n), "PNG text");
  for (const spng_text& t : chunks) {
    std::string value = t.type == SPNG_ITXT ? std::string(t.text, t.length)
                                            : Latin1ToUtf8(t.text, t.length);
    out.push_back({t.keyword, value});
  }
  return out;
}

IndexedImage DecodePng(const std::string& bytes) {
  Context holder;
  holder.ctx = spng_ctx_new(0);
  if (!holder.ctx) throw std::bad_alloc();
  spng_ctx* ctx = holder.ctx;
  Check(spng_set_png_buffer(ctx, bytes.data(), bytes.size()), "PNG input");
  spng_ihdr ihdr;
  Check(spng_get_ihdr(ctx, &ihdr), "PNG header");
  if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED || ihdr.bit_depth != 4)
    throw PngError("not a 4-bit indexed PNG");
  spng_plte plte;
  Check(spng_get_plte(ctx, &plte), "PNG palette");
  IndexedImage image;
  image.width = int(ihdr.width);
  image.height = int(ihdr.height);
  for (size_t i = 0; i < 16 && i < plte.n_entries; ++i)
    image.palette[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue};
  size_t size = 0;
  Check(spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size), "PNG size");
  std::vector<uint8_t> packed(size);
  Check(spng_decode_image(ctx, packed.data(), size, SPNG_FMT_PNG, 0), "PNG data");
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
