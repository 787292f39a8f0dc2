// Thumbnails for file managers: the finished picture scaled down to fit a
// square with a box filter (each output pixel the mean of the source pixels
// it covers), which keeps thin lines and dithering of pixel art as shades
// instead of dropping them as nearest-neighbour sampling would; never scaled
// up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/raster/raster.h"
#include "render/render_job.h"

namespace qv {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // three bytes a pixel, row by row
};

// The largest size no wider or taller than size keeping the aspect (at least
// one pixel each way), the image's own when it fits.
void ThumbnailSize(int width, int height, int size, int& outWidth, int& outHeight);

RgbImage ScaleToFit(const IndexedImage& image, int size);

// An 8-bit RGB PNG.
std::string EncodeRgbPng(const RgbImage& image);

// Inputs larger than this are refused at once: no art is, and a thumbnailer
// must end soon on anything.
constexpr uint64_t kThumbnailMaxInput = 64ull * 1024 * 1024;
// The time a file may take to draw (tunes and delays pass in virtual time, at
// once); with the size bound, the real time stays well under a second.
constexpr uint64_t kThumbnailTimeLimitNs = 3600'000'000'000ull;

// The thumbnail of a file as pixels, with RenderThumbnail's bounds.
RgbImage ThumbnailImage(const std::string& path, int size, const RenderSettings& settings,
                        const RomFonts& fonts);

// The PNG thumbnail of a file (its screen at the end wait as quixrender's
// --png draws it), or throws as RenderFile does; a file over the bound is
// refused with FatalError 8.
std::string RenderThumbnail(const std::string& path, int size, const RenderSettings& settings,
                            const RomFonts& fonts);

}  // namespace qv
