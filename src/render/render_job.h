// One file through the viewer's display on a headless machine of its own, in
// virtual time, and what a session would have shown: a capture, UTF-8 text,
// the tunes, a recording, a PNG picture. Nothing is shared between two jobs
// but the fonts, which are only read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/raster/rom_fonts.h"

namespace qv {

struct RenderSettings {
  uint16_t mode = 3;
  uint16_t delay = 0;
  bool fromCap = false;  // the input is a capture file, shown as the viewer shows it
  bool whole = false;    // the whole picture, not only the last screen
  int dotWidth = 9;
  bool png = false, cap = false, text = false, wav = false, cast = false;
};

// The bytes of each output asked for.
struct Rendered {
  std::string png, cap, text, wav, cast;
  bool cut = false;  // the whole picture was taller than the row limit
};

constexpr const char* kCutNotice = "the whole picture is cut at its 100000th row";

// Renders one input. A file that cannot be read throws FatalError with its
// DOS number; fonts must be given when a PNG is asked for.
Rendered RenderFile(const std::string& path, const RenderSettings& settings, const RomFonts* fonts);

}  // namespace qv
