// Where the picture stands in the window: the largest whole-number scale
// that fits, centred on black, and the way back from a window pixel to a
// cell. Pure, so it is tested without a window.
#pragma once

namespace qv {

struct Placement {
  int x = 0, y = 0;           // top-left of the picture in the window's pixels
  int width = 0, height = 0;  // its size there
};

// A picture of picW x picH pixels in a window of outW x outH. With crtAspect
// the picture is stretched to the 4:3 shape of a CRT: whole-number scale
// across, the rows spread evenly down. A window smaller than the picture
// gets it shrunk, keeping its shape.
Placement PlacePicture(int outW, int outH, int picW, int picH, bool crtAspect);

// The 1-based cell of a columns x rows page under window pixel (x, y);
// 0, 0 when the pixel lies outside the picture.
void CellAt(const Placement& p, int columns, int rows, int x, int y, int& column, int& row);

}  // namespace qv
