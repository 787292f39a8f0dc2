// The cells of a page that changed between two frames, as a few boxes: a
// window redraws and sends only these. Pure, so it is tested without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

// A box of cells, 0-based, inclusive.
struct CellBox {
  int column0 = 0, row0 = 0, column1 = -1, row1 = -1;
  bool operator==(const CellBox&) const = default;
};

// Whether an attribute of the page (bytes long, two a cell) has bit 7, the
// blink bit, set. Looked at in every frame, where mostly nothing blinks.
bool AnyBlinkBit(const uint8_t* cells, size_t bytes);

class CellDamage {
 public:
  // Cells marked on one row this close together are sent as one run.
  static constexpr int kJoinGap = 3;
  // More boxes than this are sent as the one box around them all.
  static constexpr int kMostBoxes = 16;

  // Nothing marked, on a page of columns x rows.
  void Reset(int columns, int rows);
  // Cells outside the page are ignored.
  void Mark(int column, int row);
  void MarkRow(int row);
  // Every cell that differs between two pages of the same size (character
  // and attribute, two bytes a cell).
  void MarkDiffering(const uint8_t* before, const uint8_t* after);
  bool Any() const { return any_; }
  // Boxes holding every marked cell: a row's runs joined across small gaps,
  // a run joined to the box above it where their columns meet.
  std::vector<CellBox> Boxes() const;

 private:
  int columns_ = 0, rows_ = 0;
  bool any_ = false;
  std::vector<uint8_t> marked_;  // a flag a cell
  std::vector<uint8_t> rowMarked_;
};

}  // namespace qv
