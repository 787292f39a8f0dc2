/*
 * Collects changed cells as flags, one a cell and one a row, and turns them into boxes. Reset must
 * come first, since a new object has a page of 0 x 0 and ignores every mark. Boxes only reads the
 * flags, so marks add up until the next Reset.
 */
#include "platform/window/cell_damage.h"

#include <algorithm>
#include <cstring>

namespace qv {

bool AnyBlinkBit(const uint8_t* cells, size_t bytes) {
  // Eight bytes at a time: the attributes' bit 7 wherever the byte order
  // puts it.
  static const uint64_t kBits = [] {
    const uint8_t pattern[8] = {0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80};
    uint64_t m;
    std::memcpy(&m, pattern, 8);
    return m;
  }();
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t v;
    // Copied, since cells need not be aligned for a 64-bit read.
    std::memcpy(&v, cells + i, 8);
    if (v & kBits) return true;
  }
  // The tail: i is a multiple of 8 here, so one more puts it on an attribute byte.
  for (i += 1; i < bytes; i += 2) {
    if (cells[i] & 0x80) return true;
  }
  return false;
}

void CellDamage::Reset(int columns, int rows) {
  columns_ = std::max(columns, 0), rows_ = std::max(rows, 0);
  marked_.assign(size_t(columns_) * size_t(rows_), 0);
  rowMarked_.assign(size_t(rows_), 0);
  any_ = false;
}

void CellDamage::Mark(int column, int row) {
  if (column < 0 || column >= columns_ || row < 0 || row >= rows_) return;
  marked_[size_t(row) * size_t(columns_) + size_t(column)] = 1;
  rowMarked_[size_t(row)] = 1;
  any_ = true;
}

void CellDamage::MarkRow(int row) {
  // Without columns marked_ is empty and has no element to point at.
  if (row < 0 || row >= rows_ || columns_ == 0) return;
  std::memset(&marked_[size_t(row) * size_t(columns_)], 1, size_t(columns_));
  rowMarked_[size_t(row)] = 1;
  any_ = true;
}

// Both pages must have the size given to Reset, which decides how many bytes are read.
void CellDamage::MarkDiffering(const uint8_t* before, const uint8_t* after) {
  const size_t rowBytes = size_t(columns_) * 2;
  for (int r = 0; r < rows_; ++r) {
    const uint8_t* a = before + size_t(r) * rowBytes;
    const uint8_t* b = after + size_t(r) * rowBytes;
    if (std::memcmp(a, b, rowBytes) == 0) continue;  // most rows, at memcmp's pace
    for (int c = 0; c < columns_; ++c) {
      if (a[2 * c] != b[2 * c] || a[2 * c + 1] != b[2 * c + 1]) Mark(c, r);
    }
  }
}

std::vector<CellBox> CellDamage::Boxes() const {
  std::vector<CellBox> boxes;
  if (!any_) return boxes;
  for (int r = 0; r < rows_; ++r) {
    if (!rowMarked_[size_t(r)]) continue;
    const uint8_t* row = &marked_[size_t(r) * size_t(columns_)];
    int c = 0;
    for (;;) {
      while (c < columns_ && !row[c]) ++c;
      if (c == columns_) break;
      // Marks in columns 2 and 6 make one run, 2 to 6; marks in 2 and 7 have four cells between
      // them and make two.
      int first = c, last = c;
      // The run goes on past gaps of at most kJoinGap unmarked cells.
      for (int gap = 0; c < columns_ && gap <= kJoinGap; ++c) {
        if (row[c]) {
          last = c, gap = 0;
        } else {
          ++gap;
        }
      }
      c = last + 1;
      // A box ending on the row above (or this one) whose columns meet the
      // run's takes it in.
      CellBox* into = nullptr;
      for (CellBox& b : boxes) {
        // Touching side by side or at a corner is enough: a box ending in column 5 takes a run
        // starting in 6. The first match wins and boxes are never merged with each other, so a
        // widened one may overlap its neighbour.
        if (b.row1 >= r - 1 && b.column0 <= last + 1 && first <= b.column1 + 1) {
          into = &b;
          break;
        }
      }
      if (into != nullptr) {
        into->column0 = std::min(into->column0, first);
        into->column1 = std::max(into->column1, last);
        into->row1 = r;
      } else {
        boxes.push_back({first, r, last, r});
      }
    }
  }
  // The single box also covers unmarked cells between the others.
  if (int(boxes.size()) > kMostBoxes) {
    CellBox all = boxes.front();
    for (const CellBox& b : boxes) {
      all.column0 = std::min(all.column0, b.column0);
      all.column1 = std::max(all.column1, b.column1);
      all.row0 = std::min(all.row0, b.row0);
      all.row1 = std::max(all.row1, b.row1);
    }
    boxes.assign(1, all);
  }
  return boxes;
}

}  // namespace qv
