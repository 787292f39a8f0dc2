// A contact sheet: the thumbnails of many files in a grid, each with its
// name under it in the IBM VGA font, so a pack or a folder is seen at a
// glance.
#pragma once

#include <string>
#include <vector>

#include "platform/raster/rom_fonts.h"
#include "render/thumbnail.h"

namespace qv {

constexpr int kSheetColumns = 5;
constexpr int kSheetThumbnail = 160;  // each thumbnail fits this square
constexpr int kSheetGap = 8;
constexpr size_t kSheetMaxFiles = 1000;

struct SheetTile {
  std::string name;  // shown under the thumbnail
  std::string path;  // read
};

// The sheet as an RGB image; a file that cannot be drawn gets an empty
// frame, and its path and reason in failures.
RgbImage DrawContactSheet(const std::vector<SheetTile>& tiles, const RomFonts& fonts,
                          std::vector<std::string>& failures);

// The name as it is written under a tile: its UTF-8 characters (a byte that
// is no UTF-8 as its code page 437 glyph), at most `cells` of them, a long
// one cut with "~" as its last.
std::u32string SheetLabel(const std::string& name, size_t cells);

}  // namespace qv
