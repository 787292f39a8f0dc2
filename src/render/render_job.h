// One file through the viewer's display on a headless machine of its own, in
// virtual time, and what a session would have shown: a capture, UTF-8 text,
// the tunes, a recording, a PNG picture. Nothing is shared between two jobs
// but the fonts, which are only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/viewer_state.h"
#include "platform/host.h"
#include "platform/raster/rom_fonts.h"

namespace qv {

struct RenderSettings {
  uint16_t mode = 3;
  uint16_t delay = 0;
  bool fromCap = false;  // the input is a capture file, shown as the viewer shows it
  bool whole = false;    // the whole picture, not only the last screen
  int dotWidth = 0;  // 8 or 9; 0 as the file's SAUCE says (9 when it says nothing)
  ArtChoices art;    // iCE colours and the rest, auto or forced
  bool png = false, cap = false, text = false, wav = false, cast = false;
  bool cells = false;  // the finished picture's cells, for showing it inline
};

// The finished picture as cells: `rows` rows of `columns` cells, two bytes each.
struct PictureCells {
  std::vector<uint8_t> cells;
  int columns = 80, rows = 0;
  uint16_t mode = 3;
  AdapterLook look;
};

// The bytes of each output asked for.
struct Rendered {
  std::string png, cap, text, wav, cast;
  PictureCells picture;
  bool cut = false;  // the whole picture was taller than the row limit
  // What did not show as the file asked (a damaged picture, a font that
  // falls back), one line each.
  std::vector<std::string> notices;
};

constexpr const char* kCutNotice = "the whole picture is cut at its 100000th row";

// Renders one input. A file that cannot be read throws FatalError with its
// DOS number; fonts must be given when a PNG is asked for.
// The line --info prints for a file: its format and SAUCE record as JSON.
// Throws FatalError when the file cannot be read.
std::string InfoLine(const std::string& path);

Rendered RenderFile(const std::string& path, const RenderSettings& settings, const RomFonts* fonts);

}  // namespace qv
