// pixel_shot_check: says whether a screenshot (PPM) holds a picture (PNG)
// pixel for pixel somewhere, each channel within a tolerance (sixel carries
// colours as whole percents: 0xAA arrives as 170 or 171).
//   pixel_shot_check SHOT.ppm PICTURE.png [TOLERANCE]
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Looks for the picture at each offset where it fits wholly inside the screenshot, row by row from
// the top left. Both files are loaded as packed 8-bit RGB, so one comparison serves for both. An
// offset is counted in full only if the picture's first row matches there, and the first complete
// match ends the search. The exit code is 0 when found, 1 when not, and 2 for bad usage or
// unreadable images.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

bool ReadPpm(const char* path, Image& im) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> im.width >> im.height >> maxval;
  if (!in || magic != "P6" || maxval != 255 || im.width <= 0 || im.height <= 0) return false;
  // Exactly one whitespace byte parts the header from the pixels. Skipping more could swallow
  // pixel bytes that happen to equal a space or newline.
  in.get();
  im.rgb.resize(size_t(im.width) * size_t(im.height) * 3);
  in.read(reinterpret_cast<char*>(im.rgb.data()), std::streamsize(im.rgb.size()));
  // A file shorter than its header promises sets the stream's fail bit and is refused.
  return bool(in);
}

bool ReadPng(const char* path, Image& im) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  spng_ctx* ctx = spng_ctx_new(0);
  bool ok = false;
  spng_ihdr ihdr;
  size_t size = 0;
  if (spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
      spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0) {
    im.width = int(ihdr.width), im.height = int(ihdr.height);
    im.rgb.resize(size);
    ok = spng_decode_image(ctx, im.rgb.data(), size, SPNG_FMT_RGB8, 0) == 0;
  }
  spng_ctx_free(ctx);
  return ok;
}

bool Near(const uint8_t* a, const uint8_t* b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pixel_shot_check SHOT.ppm PICTURE.png [TOLERANCE]\n");
    return 2;
  }
  Image shot, pic;
  if (!ReadPpm(argv[1], shot) || !ReadPng(argv[2], pic)) {
    std::fprintf(stderr, "pixel_shot_check: cannot read the images\n");
    return 2;
  }
  int tolerance = argc > 3 ? std::atoi(argv[3]) : 0;
  // Stays -1 when no offset passes the first-row test, or when the picture is larger than the
  // screenshot.
  long best = -1;
  int bestX = 0, bestY = 0;
  for (int oy = 0; oy + pic.height <= shot.height; ++oy) {
    for (int ox = 0; ox + pic.width <= shot.width; ++ox) {
      // The first row decides quickly where the picture cannot be.
      int x = 0;
      while (x < pic.width && Near(shot.At(ox + x, oy), pic.At(x, 0), tolerance)) ++x;
      if (x < pic.width) continue;
      long same = 0;
      for (int y = 0; y < pic.height; ++y)
        for (x = 0; x < pic.width; ++x) same += Near(shot.At(ox + x, oy + y), pic.At(x, y), tolerance);
      // Only a higher count replaces the best, so the earliest of equal offsets is reported.
      if (same > best) best = same, bestX = ox, bestY = oy;
      if (same == long(pic.width) * pic.height) {
        std::printf("the picture is at %d,%d, every pixel\n", ox, oy);
        return 0;
      }
    }
  }
  if (best < 0) {
    std::printf("no place shows the picture's first row\n");
  } else {
    std::printf("best at %d,%d: %ld of %ld pixels\n", bestX, bestY, best, long(pic.width) * pic.height);
  }
  return 1;
}
