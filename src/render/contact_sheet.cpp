/*
 * Draws thumbnails in a grid on one RGB image, each with its name below. All thumbnails are made
 * first, since a row's height depends on its tallest picture; the row tops are then summed, the
 * sheet allocated once at its final size, and pictures, frames and labels drawn into it. Zero
 * width marks a tile without a picture throughout.
 */
#include "render/contact_sheet.h"

#include <algorithm>
#include <stdexcept>

#include "base/fatal_error.h"
#include "render/render_job.h"

namespace qv {

namespace {

constexpr uint8_t kBackground = 0x18, kFrame = 0x50, kLabel = 0xC0;
constexpr int kLabelRows = 16;
// Codes below 0x100 taken as code page 437 glyphs rather than Unicode.
constexpr char32_t kCp437Mark = 0x80000000;

// Clips to the image on all four sides, so a rectangle may reach past an edge.
void Fill(RgbImage& img, int x, int y, int w, int h, uint8_t grey) {
  for (int row = std::max(0, y); row < std::min(img.height, y + h); ++row) {
    for (int col = std::max(0, x); col < std::min(img.width, x + w); ++col) {
      uint8_t* p = &img.rgb[(size_t(row) * size_t(img.width) + size_t(col)) * 3];
      p[0] = p[1] = p[2] = grey;
    }
  }
}

// Copies whole rows without clipping, so the caller must place the thumbnail fully inside the
// sheet.
void Blit(RgbImage& img, const RgbImage& thumb, int x, int y) {
  for (int row = 0; row < thumb.height; ++row) {
    const uint8_t* from = &thumb.rgb[size_t(row) * size_t(thumb.width) * 3];
    std::copy_n(from, size_t(thumb.width) * 3,
                &img.rgb[(size_t(y + row) * size_t(img.width) + size_t(x)) * 3]);
  }
}

void WriteLabel(RgbImage& img, const GlyphTable& font, const std::u32string& text, int x, int y) {
  for (char32_t ch : text) {
    const uint16_t* glyph = (ch & kCp437Mark) ? font.Glyph(uint8_t(ch)) : font.GlyphFor(ch);
    for (int row = 0; row < font.height && row < kLabelRows; ++row) {
      for (int dot = 0; dot < 8; ++dot) {
        // Bit 15 is the leftmost dot; only the top eight bits of a row are drawn, matching the
        // step of 8 below.
        if (glyph[row] & (0x8000u >> dot)) Fill(img, x + dot, y + row, 1, 1, kLabel);
      }
    }
    x += 8;
  }
}

}  // namespace

std::u32string SheetLabel(const std::string& name, size_t cells) {
  std::u32string out;
  for (size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t ch = c;
    bool good = c < 0x80 || (c >= 0xC2 && i + size_t(extra) < name.size());
    if (c >= 0x80) {
      // In hex, C3 A9 gets the mask 1F, which leaves 3; the loop shifts that up six bits and adds
      // 29, giving E9.
      ch = c & (0x3F >> extra);
      for (int k = 1; good && k <= extra; ++k) {
        unsigned char n = static_cast<unsigned char>(name[i + size_t(k)]);
        good = (n & 0xC0) == 0x80;
        ch = (ch << 6) | (n & 0x3F);
      }
      good = good && extra > 0 && ch <= 0x10FFFF;
    }
    if (!good || c < 0x20 || c == 0x7F) {
      out += kCp437Mark | c;  // shown as the byte's own glyph
      // Only one byte is passed over, so those after a bad lead byte are decoded afresh.
      ++i;
    } else {
      out += ch;
      i += size_t(extra) + 1;
    }
  }
  // Counted in decoded characters, so the cut splits no sequence: 25 of them in 20 cells keep 19
  // and the "~".
  if (out.size() > cells) {
    out.resize(cells);
    out.back() = U'~';
  }
  return out;
}

RgbImage DrawContactSheet(const std::vector<SheetTile>& tiles, const RomFonts& fonts,
                          std::vector<std::string>& failures) {
  std::vector<RgbImage> thumbs;
  RenderSettings settings;
  for (const SheetTile& t : tiles) {
    RgbImage thumb;
    try {
      thumb = ThumbnailImage(t.path, kSheetThumbnail, settings, fonts);
    } catch (const FatalError& e) {
      failures.push_back(t.path + ": error " + std::to_string(e.code) + " (" +
                         DosErrorName(e.code) + ")" + (e.detail.empty() ? "" : ": " + e.detail));
    } catch (const std::exception& e) {
      failures.push_back(t.path + ": " + e.what());
    }
    // Pushed after a failure too, so that thumbs[i] stays the picture of tiles[i].
    thumbs.push_back(std::move(thumb));
  }
  // At least 1, or an empty list would divide by zero below; 12 tiles give 5 columns and 3 rows.
  const int columns = std::max(1, std::min<int>(kSheetColumns, int(tiles.size())));
  const int rows = (int(tiles.size()) + columns - 1) / columns;
  const int tileWidth = kSheetThumbnail + kSheetGap;
  // Each row as tall as its tallest thumbnail.
  std::vector<int> rowTop(size_t(rows) + 1, kSheetGap);
  for (int r = 0; r < rows; ++r) {
    int tallest = 0;
    for (int c = 0; c < columns && r * columns + c < int(tiles.size()); ++c) {
      const RgbImage& t = thumbs[size_t(r * columns + c)];
      tallest = std::max(tallest, t.width ? t.height : kSheetThumbnail * 400 / 720);
    }
    // With a tallest picture of 100, the first row starts at 8 and the next at 8 + 100 + 2 + 16 +
    // 8 = 134.
    rowTop[size_t(r) + 1] = rowTop[size_t(r)] + tallest + 2 + kLabelRows + kSheetGap;
  }
  RgbImage sheet;
  sheet.width = kSheetGap + columns * tileWidth;
  sheet.height = std::max(rowTop[size_t(rows)], kSheetGap + 1);
  sheet.rgb.assign(size_t(sheet.width) * size_t(sheet.height) * 3, kBackground);
  const size_t cells = size_t(kSheetThumbnail / 8);
  for (size_t i = 0; i < tiles.size(); ++i) {
    int r = int(i) / columns, c = int(i) % columns;
    int x = kSheetGap + c * tileWidth, y = rowTop[size_t(r)];
    const RgbImage& t = thumbs[i];
    // Must match the height used for the row tops (88 without a picture), or the frame could run
    // into the label.
    int height = t.width ? t.height : kSheetThumbnail * 400 / 720;
    if (t.width) {
      Blit(sheet, t, x + (kSheetThumbnail - t.width) / 2, y);
    } else {
      // No picture: a frame where it would be.
      Fill(sheet, x, y, kSheetThumbnail, 1, kFrame);
      Fill(sheet, x, y + height - 1, kSheetThumbnail, 1, kFrame);
      Fill(sheet, x, y, 1, height, kFrame);
      Fill(sheet, x + kSheetThumbnail - 1, y, 1, height, kFrame);
    }
    // Measured back from the next row's top, so a row's labels line up whatever the height of each
    // picture.
    int bottom = rowTop[size_t(r) + 1] - kSheetGap - kLabelRows;
    std::u32string label = SheetLabel(tiles[i].name, cells);
    WriteLabel(sheet, fonts.vga, label, x + (kSheetThumbnail - int(label.size()) * 8) / 2, bottom);
  }
  return sheet;
}

}  // namespace qv
