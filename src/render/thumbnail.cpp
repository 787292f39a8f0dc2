/*
 * Draws a file with the ordinary renderer, decodes the resulting PNG to palette pixels, averages
 * them down to fit a square and encodes that as a new PNG. RenderThumbnail runs the whole chain,
 * while ThumbnailImage stops at the scaled pixels. An input that cannot be opened or is too large
 * throws FatalError before rendering starts; a failed encoding throws PngError.
 */
#include "render/thumbnail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/fatal_error.h"
#include "base/open_file.h"
#include "render/png_libraries.h"
#include "render/png_writer.h"

namespace qv {

// The longer side becomes size and the other shrinks by the same ratio, rounded down: 640x400 at
// 128 gives 128x80. The products are 64-bit so they cannot overflow, and without the floor of 1 a
// 1000x2 picture would get height 0.
void ThumbnailSize(int width, int height, int size, int& outWidth, int& outHeight) {
  outWidth = width;
  outHeight = height;
  if (width <= size && height <= size) return;
  if (width >= height) {
    outWidth = size;
    outHeight = std::max(1, int(int64_t(height) * size / width));
  } else {
    outHeight = size;
    outWidth = std::max(1, int(int64_t(width) * size / height));
  }
}

RgbImage ScaleToFit(const IndexedImage& image, int size) {
  RgbImage out;
  ThumbnailSize(image.width, image.height, size, out.width, out.height);
  out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
  uint8_t* to = out.rgb.data();
  for (int y = 0; y < out.height; ++y) {
    // Each y1 equals the next row's y0, so the source rows are shared out with no gap or overlap:
    // 5 rows into 2 give 0-1 and 2-4.
    int y0 = int(int64_t(y) * image.height / out.height);
    int y1 = std::max(y0 + 1, int(int64_t(y + 1) * image.height / out.height));
    for (int x = 0; x < out.width; ++x) {
      int x0 = int(int64_t(x) * image.width / out.width);
      int x1 = std::max(x0 + 1, int(int64_t(x + 1) * image.width / out.width));
      // n is at least 1, as both ranges hold a pixel. Adding n / 2 before dividing rounds to
      // nearest: a sum of 7 over 4 pixels gives 2, not 1.
      uint32_t r = 0, g = 0, b = 0, n = uint32_t(x1 - x0) * uint32_t(y1 - y0);
      for (int sy = y0; sy < y1; ++sy) {
        const uint8_t* row = image.pixels.data() + size_t(sy) * size_t(image.width);
        for (int sx = x0; sx < x1; ++sx) {
          const Rgb& c = image.palette[row[sx] & 15];
          r += c.r;
          g += c.g;
          b += c.b;
        }
      }
      *to++ = uint8_t((r + n / 2) / n);
      *to++ = uint8_t((g + n / 2) / n);
      *to++ = uint8_t((b + n / 2) / n);
    }
  }
  return out;
}

std::string EncodeRgbPng(const RgbImage& image) {
  const SpngApi& spng = Spng();
  // The destructor frees the encoder on every way out, the throws below included.
  struct Ctx {
    const SpngApi& spng;
    spng_ctx* c = spng.ctx_new(SPNG_CTX_ENCODER);
    ~Ctx() {
      if (c) spng.ctx_free(c);
    }
  } ctx{spng};
  if (!ctx.c) throw PngError("no PNG encoder");
  spng.set_option(ctx.c, SPNG_ENCODE_TO_BUFFER, 1);
  // One filter and a quick deflate: a thumbnail is made once and is small,
  // and trying every filter on every row costs more than the drawing.
  spng.set_option(ctx.c, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_PAETH);
  spng.set_option(ctx.c, SPNG_IMG_COMPRESSION_LEVEL, 3);
  spng_ihdr ihdr{};
  ihdr.width = uint32_t(image.width);
  ihdr.height = uint32_t(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng.set_ihdr(ctx.c, &ihdr);
  // Finalizing writes the PNG's end chunk; without it the buffer would hold an incomplete file.
  int e = spng.encode_image(ctx.c, image.rgb.data(), image.rgb.size(), SPNG_FMT_PNG,
                            SPNG_ENCODE_FINALIZE);
  if (e) throw PngError(std::string("PNG thumbnail: ") + spng.strerror(e));
  size_t length = 0;
  void* bytes = spng.get_png_buffer(ctx.c, &length, &e);
  if (!bytes || e) throw PngError(std::string("PNG thumbnail: ") + spng.strerror(e));
  std::string png(static_cast<const char*>(bytes), length);
  // libspng hands the buffer over to the caller, so it is freed here once copied.
  std::free(bytes);
  return png;
}

RgbImage ThumbnailImage(const std::string& path, int size, const RenderSettings& settings,
                        const RomFonts& fonts) {
  // Bounded before any reading: a huge file or a device is refused at once.
  int fd = OpenRegularFile(path);
  if (fd < 0) throw FatalError{DosErrorCode(errno, path)};
  struct stat st;
  // A size that cannot be learnt counts as too large. The descriptor is closed before the throw,
  // and RenderFile gets the path, not the descriptor.
  bool tooLarge = ::fstat(fd, &st) != 0 || uint64_t(st.st_size) > kThumbnailMaxInput;
  ::close(fd);
  if (tooLarge) throw FatalError{8, "over the 64 MiB a thumbnail is drawn for"};
  // Works on a copy, overriding the caller's choice of outputs and time limit. Only a PNG of the
  // last screen is asked for, so one page comes back and no streams are needed.
  RenderSettings s = settings;
  s.png = true;
  s.whole = false;
  s.pages = false;
  s.cap = s.text = s.wav = s.cast = s.cells = false;
  s.timeLimitNs = kThumbnailTimeLimitNs;
  Rendered r = RenderFile(path, s, &fonts);
  if (r.png.empty()) throw PngError("no picture");
  return ScaleToFit(DecodePng(r.png.front()), size);
}

std::string RenderThumbnail(const std::string& path, int size, const RenderSettings& settings,
                            const RomFonts& fonts) {
  return EncodeRgbPng(ThumbnailImage(path, size, settings, fonts));
}

}  // namespace qv
