/*
 * Collects rows as they leave the top of the screen and joins them to the final page as one tall
 * picture. RowScrolledOff and ModeSet change the collection; Collect and Cut only read it, and
 * both measure the page with RowsShown, so they agree when given the same page.
 */
#include "render/whole_picture.h"

#include <algorithm>

namespace qv {

// Row 0 is never tested: a blank page falls through to 1.
int RowsShown(const uint8_t* page, int columns, int rows) {
  for (int r = rows - 1; r > 0; --r) {
    const uint8_t* cell = page + size_t(r) * size_t(columns) * 2;
    for (int c = 0; c < columns; ++c, cell += 2) {
      if (CellShows(cell[0], cell[1])) return r + 1;
    }
  }
  return 1;
}

void WholePicture::RowScrolledOff(const uint8_t* cells, int columns) {
  // The buffer is flat and counts rows by dividing by one width, so rows of two widths cannot
  // share it.
  if (columns != columns_) {
    scrolled_.clear();
    columns_ = columns;
  }
  size_t rowBytes = size_t(columns) * 2;
  if (scrolled_.size() / rowBytes >= rowLimit_) {
    cut_ = true;
    return;
  }
  scrolled_.insert(scrolled_.end(), cells, cells + rowBytes);
}

void WholePicture::ModeSet() {
  scrolled_.clear();
  scrolled_.shrink_to_fit();
  cut_ = false;
}

std::vector<uint8_t> WholePicture::Collect(const uint8_t* page, int columns, int rows) const {
  size_t rowBytes = size_t(columns) * 2;
  std::vector<uint8_t> cells;
  if (columns == columns_) cells = scrolled_;
  size_t have = cells.size() / rowBytes;
  size_t shown = size_t(RowsShown(page, columns, rows));
  // With a limit of 100, 90 scrolled rows and 25 shown, room is 10 and the page's top ten are
  // kept.
  size_t room = have < rowLimit_ ? rowLimit_ - have : 0;
  // At least one row, even when the scrolled rows fill the limit.
  size_t take = std::max<size_t>(std::min(shown, room), have == 0 ? 1 : 0);
  cells.insert(cells.end(), page, page + take * rowBytes);
  return cells;
}

bool WholePicture::Cut(const uint8_t* page, int columns, int rows) const {
  size_t have = columns == columns_ ? scrolled_.size() / (size_t(columns) * 2) : 0;
  return cut_ || have + size_t(RowsShown(page, columns, rows)) > rowLimit_;
}

}  // namespace qv
