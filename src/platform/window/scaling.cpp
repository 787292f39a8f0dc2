#include "platform/window/scaling.h"

#include <algorithm>

namespace qv {

Placement PlacePicture(int outW, int outH, int picW, int picH, bool crtAspect) {
  Placement p;
  if (outW <= 0 || outH <= 0 || picW <= 0 || picH <= 0) return p;
  // The shape to fit: the picture's own, or 4:3.
  long shapeW = picW, shapeH = crtAspect ? long(picW) * 3 / 4 : picH;
  long scale = std::min(outW / shapeW, outH / shapeH);
  if (scale >= 1) {
    p.width = int(shapeW * scale);
    p.height = int(shapeH * scale);
  } else if (long(outW) * shapeH <= long(outH) * shapeW) {
    p.width = outW;
    p.height = std::max(1, int(long(outW) * shapeH / shapeW));
  } else {
    p.height = outH;
    p.width = std::max(1, int(long(outH) * shapeW / shapeH));
  }
  p.x = (outW - p.width) / 2;
  p.y = (outH - p.height) / 2;
  return p;
}

void CellAt(const Placement& p, int columns, int rows, int x, int y, int& column, int& row) {
  column = row = 0;
  if (p.width <= 0 || p.height <= 0 || columns <= 0 || rows <= 0) return;
  if (x < p.x || y < p.y || x >= p.x + p.width || y >= p.y + p.height) return;
  column = int(long(x - p.x) * columns / p.width) + 1;
  row = int(long(y - p.y) * rows / p.height) + 1;
}

}  // namespace qv
