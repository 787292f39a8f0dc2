#include "platform/window/scaling.h"

#include <algorithm>

namespace qv {

Placement PlacePicture(int outW, int outH, int picW, int picH, bool crtAspect) {
  Placement p;
  if (outW <= 0 || outH <= 0 || picW <= 0 || picH <= 0) return p;
  // The shape to fit: the picture's own, or 4:3.
  long shapeW = picW, shapeH = crtAspect ? long(picW) * 3 / 4 : picH;
  // Whole scales only: a window smaller than the picture shows it at 1x,
  // centred and cut, never by a fraction (which leaves cells of uneven width).
  long scale = std::max(1L, std::min(outW / shapeW, outH / shapeH));
  p.width = int(shapeW * scale);
  p.height = int(shapeH * scale);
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

namespace qv {

PixelBox ChangedBox(const uint32_t* before, const uint32_t* after, int width, int height) {
  PixelBox box;
  for (int y = 0; y < height; ++y) {
    const uint32_t* a = before + size_t(y) * size_t(width);
    const uint32_t* b = after + size_t(y) * size_t(width);
    int first = 0;
    while (first < width && a[first] == b[first]) ++first;
    if (first == width) continue;
    int last = width - 1;
    while (a[last] == b[last]) --last;
    if (box.Empty()) {
      box = {first, y, last, y};
    } else {
      box.x0 = std::min(box.x0, first);
      box.x1 = std::max(box.x1, last);
      box.y1 = y;
    }
  }
  return box;
}

namespace {

// The first window offset whose nearest picture pixel is at least n
// (window offset w shows picture pixel w * pic / size).
int FirstShowing(int n, int pic, int size) {
  return int((long(n) * size + pic - 1) / pic);
}

}  // namespace

Placement WindowRectOf(const Placement& p, int picW, int picH, const PixelBox& box, int outW,
                       int outH) {
  Placement r;
  if (box.Empty() || picW <= 0 || picH <= 0) return r;
  int x0 = std::max(0, p.x + FirstShowing(box.x0, picW, p.width));
  int y0 = std::max(0, p.y + FirstShowing(box.y0, picH, p.height));
  int x1 = std::min(outW, p.x + FirstShowing(box.x1 + 1, picW, p.width));
  int y1 = std::min(outH, p.y + FirstShowing(box.y1 + 1, picH, p.height));
  if (x1 <= x0 || y1 <= y0) return r;
  r = {x0, y0, x1 - x0, y1 - y0};
  return r;
}

void ScaleBox(const uint32_t* picture, int picW, int picH, const Placement& p, const PixelBox& box,
              uint32_t* window, int outW, int outH) {
  Placement r = WindowRectOf(p, picW, picH, box, outW, outH);
  for (int wy = r.y; wy < r.y + r.height; ++wy) {
    int sy = int(long(wy - p.y) * picH / p.height);
    const uint32_t* src = picture + size_t(sy) * size_t(picW);
    uint32_t* dst = window + size_t(wy) * size_t(outW);
    for (int wx = r.x; wx < r.x + r.width; ++wx) dst[wx] = src[long(wx - p.x) * picW / p.width];
  }
}

}  // namespace qv
