// Where the picture stands in the window: the largest whole-number scale
// that fits, centred on black, and the way back from a window pixel to a
// cell. Pure, so it is tested without a window.
#pragma once

#include <cstdint>

namespace qv {

struct Placement {
  int x = 0, y = 0;           // top-left of the picture in the window's pixels
  int width = 0, height = 0;  // its size there
};

// A picture of picW x picH pixels in a window of outW x outH. With crtAspect
// the picture is stretched to the 4:3 shape of a CRT: whole-number scale
// across, the rows spread evenly down. A window smaller than the picture
// shows it at scale 1, centred and cut at the window's edges.
Placement PlacePicture(int outW, int outH, int picW, int picH, bool crtAspect);

// The 1-based cell of a columns x rows page under window pixel (x, y);
// 0, 0 when the pixel lies outside the picture.
void CellAt(const Placement& p, int columns, int rows, int x, int y, int& column, int& row);

}  // namespace qv

namespace qv {

// A rectangle of picture pixels, inclusive; empty when x1 < x0.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool Empty() const { return x1 < x0 || y1 < y0; }
};

// The smallest box holding every pixel that differs between two pictures of
// the same size.
PixelBox ChangedBox(const uint32_t* before, const uint32_t* after, int width, int height);

// The pixels of a window of outW x outH that show the picture pixels of box,
// placed as p (empty when none of them is inside the window).
Placement WindowRectOf(const Placement& p, int picW, int picH, const PixelBox& box, int outW,
                       int outH);

// Writes the window pixels of box (nearest neighbour, as placed) into a 32-bit
// window buffer of outW x outH pixels.
void ScaleBox(const uint32_t* picture, int picW, int picH, const Placement& p, const PixelBox& box,
              uint32_t* window, int outW, int outH);

}  // namespace qv
