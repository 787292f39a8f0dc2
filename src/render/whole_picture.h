// The whole of a picture taller than the screen: every row that scrolled off
// the top, oldest first, then the screen's rows down to the last one that
// shows something. A mode set starts the collection afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace qv {

// Rows kept at most (160 bytes each for 80 columns); a picture taller than
// this is cut at the bottom.
constexpr size_t kWholeRowLimit = 100'000;

// Whether a cell shows anything: a glyph other than 0, 32 or 255, or a
// background other than black.
constexpr bool CellShows(uint8_t ch, uint8_t attr) {
  return (ch != 0 && ch != 32 && ch != 255) || (attr & 0x70) != 0;
}

// How many of the page's rows to keep: down to the last that shows
// something, at least one.
int RowsShown(const uint8_t* page, int columns, int rows);

class WholePicture : public ScreenWatcher {
 public:
  explicit WholePicture(size_t rowLimit = kWholeRowLimit) : rowLimit_(rowLimit) {}

  void RowScrolledOff(const uint8_t* cells, int columns) override;
  void ModeSet() override;

  // The picture's cells, given the screen as it is at the end: rows of
  // `columns` cells, two bytes each.
  std::vector<uint8_t> Collect(const uint8_t* page, int columns, int rows) const;
  // Rows were left out to stay within the limit.
  bool Cut(const uint8_t* page, int columns, int rows) const;
  size_t ScrolledRows() const { return columns_ ? scrolled_.size() / (size_t(columns_) * 2) : 0; }

 private:
  size_t rowLimit_;
  int columns_ = 0;
  bool cut_ = false;
  std::vector<uint8_t> scrolled_;
};

}  // namespace qv
