// Art that is a picture rather than a stream (BinaryText, XBin, ArtWorx,
// iCE Draw, PCBoard, TundraDraw): cells of any width, with the font and
// palette the file brings, read at once. Every reader takes the file's bytes
// and never reads outside them; what a lying header promises beyond the end
// is left out (a notice says so), and memory stays within a bound of the
// file's own size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "art/sauce.h"
#include "platform/host.h"
#include "platform/palette.h"
#include "platform/raster/rom_fonts.h"

namespace qv {

enum class ArtFormat : uint8_t { Ansi, BinaryText, XBin, ArtWorx, IceDraw, PcBoard, TundraDraw };

// The tallest picture kept: what is beyond is cut with a notice.
constexpr int kPictureMaxRows = 100'000;
// Formats whose runs or jumps make many cells of few bytes keep at most this
// many cells (a screen, or 64 for each byte of the file), so memory stays
// within a bound of the file's size whatever its header claims.
constexpr size_t CellBudget(size_t fileBytes) {
  return fileBytes * 64 > 4000 ? fileBytes * 64 : 4000;
}

struct Picture {
  ArtFormat format = ArtFormat::BinaryText;
  int width = 80;  // cells a row
  int rows = 0;
  std::vector<uint8_t> cells;  // character, attribute; rows x width
  // The file's own font and palette, when it brings them.
  std::shared_ptr<const GlyphTable> font;
  std::optional<std::array<Rgb, 16>> palette;
  // Bit 7 of an attribute is a bright background (the file says non-blink).
  bool iceColours = false;
  // What could not be shown as the file asked (cut, damaged, a font that
  // cannot show); empty when all went well.
  std::string notice;

  const uint8_t* Row(int r) const { return cells.data() + size_t(r) * size_t(width) * 2; }
  // The adapter set up to show this picture: blink, font and palette.
  AdapterLook Look() const;
};

// The format a file is: SAUCE's data type first, then the extension (any
// case), else ANSI.
ArtFormat ChooseFormat(const std::string& path, const Sauce* sauce);
// Extensions the picture readers take ("bin", "xb", "adf", "idf", "pcb", "tnd").
const std::vector<std::string>& PictureExtensions();
const char* FormatName(ArtFormat format);

// A picture from the file's content (SAUCE and comments already taken off:
// the first SauceRead::contentSize bytes). A file that holds no picture at
// all gives false and a message; one that holds part gives that part.
bool LoadPicture(std::string_view content, ArtFormat format, const Sauce* sauce, Picture& picture,
                 std::string& error);

// Reads a file and its SAUCE, then the picture. Throws FatalError with the
// DOS number when the file cannot be read; false with a message when it is
// no picture.
bool LoadPictureFile(const std::string& path, Picture& picture, std::optional<Sauce>& sauce,
                     std::string& error);

}  // namespace qv
