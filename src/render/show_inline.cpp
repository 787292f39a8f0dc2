/*
 * Draws a finished picture one text row at a time and gathers the pixel lines into slices, each
 * sent as one inline image when full. InlinePicture runs the loop and AppendSlice wraps each image
 * in the cursor moves around it. The slice buffer is reused, so beyond the output string only one
 * slice of pixels is held.
 */
#include "render/show_inline.h"

#include <algorithm>

#include "platform/pixels/pixel_encode.h"
#include "platform/raster/raster.h"
#include "platform/terminal/terminal_writes.h"

namespace qv {
namespace {

// Text rows rasterized at a time while a slice fills.
void AppendSlice(std::string& out, const IndexedView& v, PixelProtocol protocol, int rows) {
  // Room first: the newlines scroll the screen where needed.
  out.append(size_t(rows), '\n');
  // Back up to the first reserved line, then save the cursor: a position saved before the newlines
  // could point at the wrong line once they scroll.
  out += "\x1b[";
  AppendNumber(out, unsigned(rows));
  out += "A\r\x1b" "7";
  if (protocol == PixelProtocol::Kitty) {
    AppendKittyImage(out, v, 0);
  } else if (protocol == PixelProtocol::Sixel) {
    AppendSixel(out, v);
  } else {
    AppendItermImage(out, v);
  }
  // Restoring cancels whatever cursor move the image itself caused, so the same step down fits all
  // three protocols.
  out += "\x1b" "8\x1b[";
  AppendNumber(out, unsigned(rows));
  out += 'B';
}

}  // namespace

std::string InlinePicture(const PictureCells& p, const RomFonts& fonts, int dotWidth,
                          PixelProtocol protocol, int cellHeight, int termRows) {
  std::string out;
  if (p.rows <= 0 || p.columns <= 0) return out;
  ScreenFrame f;
  f.columns = p.columns;
  f.rows = 1;
  f.mode = p.mode;
  f.look = p.look;
  f.grey = (p.mode & 0xFF) == 0 || (p.mode & 0xFF) == 2;
  RasterOptions o;
  o.dotWidth = dotWidth;
  o.drawCursor = false;
  o.drawPointer = false;
  int width = 0, textRowHeight = 0;
  RasterSize(f, fonts, o, width, textRowHeight);
  // Guards the divisions below against a height of 0.
  cellHeight = std::max(cellHeight, 1);
  // A slice: as many whole terminal rows as hold about 25 text rows, and
  // fewer than the screen has.
  int sliceRows = std::max(1, std::min(25 * textRowHeight / cellHeight, termRows - 1));
  // With 16-pixel text rows, 20-pixel cells and 24 terminal rows, 25 * 16 / 20 gives 20 rows, or
  // 400 pixels.
  const int sliceHeight = sliceRows * cellHeight;
  std::vector<uint8_t> slice;
  slice.reserve(size_t(width) * size_t(sliceHeight));
  IndexedImage row;
  auto flush = [&] {
    int height = int(slice.size() / size_t(width));
    // Nothing is left for the final flush when the picture ends exactly on a slice boundary.
    if (height == 0) return;
    IndexedView v{slice.data(), width, height, width, &row.palette};
    // Rounded up, so a short last slice reserves its partly filled row: 50 pixels in 20-pixel
    // cells take 3.
    AppendSlice(out, v, protocol, (height + cellHeight - 1) / cellHeight);
    slice.clear();
  };
  for (int r = 0; r < p.rows; ++r) {
    f.cells = p.cells.data() + size_t(r) * size_t(p.columns) * 2;
    Rasterize(f, fonts, o, row);
    for (int y = 0; y < row.height; ++y) {
      const uint8_t* line = &row.pixels[size_t(y) * size_t(width)];
      slice.insert(slice.end(), line, line + width);
      // Tested per pixel line, because a slice may fill in the middle of a text row.
      if (int(slice.size() / size_t(width)) == sliceHeight) flush();
    }
  }
  flush();
  return out;
}

}  // namespace qv
