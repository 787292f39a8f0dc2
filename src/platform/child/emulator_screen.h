// The child's screen kept on libvterm's state layer, in place of libvterm's
// own screen layer: that one moves every cell of the screen for each line
// scrolled, which made a fast child's output cost the emulator most of its
// time. Here a scroll across the whole width turns a table of rows, and
// only the rows scrolled in are cleared.
//
// What it shows is exactly what libvterm 0.1.4's screen layer shows, quirks
// included (the tests and the fuzz target hold the two side by side). It
// also knows what changed since it was last asked: the rows written, and at
// most one scroll of the rows in between (the viewer's copy is scrolled the
// same way, then given the rows that differ).
#pragma once

#include <vterm.h>

#include <cstdint>
#include <vector>

#include "platform/child/child_screen.h"

namespace qv {

// A colour of libvterm's as the viewer keeps it.
ChildColour EmulatorColour(const VTermState* state, VTermColor colour, bool foreground);

class EmulatorScreen {
 public:
  // What the screen passes on of the terminal's properties that are flags
  // or numbers (the cursor's, the mouse's, the alternate screen).
  using PropSink = void (*)(int prop, int value, void* user);

  EmulatorScreen() = default;
  EmulatorScreen(const EmulatorScreen&) = delete;
  EmulatorScreen& operator=(const EmulatorScreen&) = delete;

  // Takes the state's callbacks; the size is the state's.
  void Attach(VTermState* state, int columns, int rows, PropSink props, void* user);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  // One row as the viewer keeps it.
  void ReadRow(int row, ChildCell* out) const;

  // Rows [top, bottom) moved up by count (down when negative) since the
  // changes were last taken, the rows moved in blank: false when none.
  struct Scroll {
    int top = 0, bottom = 0, count = 0;
  };
  bool TakeScroll(Scroll& scroll);
  // Whether a row may differ from what it was when the changes were last
  // taken (after the scroll).
  bool Dirty(int row) const { return dirty_[size_t(row)] != 0; }
  void ClearDirty();

 private:
  enum : uint8_t { kRightHalf = 1, kProtected = 2 };
  struct Cell {
    char32_t text[kChildCellChars] = {};
    uint8_t flags = 0;
    uint8_t attrs = 0;
    ChildColour fg, bg;
    friend bool operator==(const Cell&, const Cell&) = default;
  };
  struct Buffer {
    std::vector<Cell> cells;
    std::vector<uint32_t> rows;  // where each row of the screen is in cells
  };
  friend struct EmulatorScreenCallbacks;

  Cell* Row(int row) { return &buffer_->cells[size_t(buffer_->rows[size_t(row)]) * size_t(columns_)]; }
  const Cell* Row(int row) const {
    return &buffer_->cells[size_t(buffer_->rows[size_t(row)]) * size_t(columns_)];
  }
  // A row of the pen's blanks, what an erase writes.
  const Cell* BlankRow();
  void Erase(int top, int bottom, int left, int right, bool selective);
  void Move(int destTop, int destBottom, int destLeft, int srcTop, int srcLeft, int columns);
  void ScrollRect(int top, int bottom, int left, int right, int downward, int rightward);
  void Resize(int rows, int columns, int& deltaRow);
  void AllDirty();
  void SetAttr(VTermAttr attr, const VTermValue& value);

  VTermState* state_ = nullptr;
  PropSink props_ = nullptr;
  void* user_ = nullptr;
  int columns_ = 0, rows_ = 0;
  Buffer primary_, alternate_;
  Buffer* buffer_ = &primary_;
  bool reverse_ = false;  // the whole screen reversed (DECSCNM)
  // The pen, as the blank cell it erases to; a written cell takes its
  // attributes and colours.
  Cell pen_;
  std::vector<Cell> blankRow_;
  std::vector<uint8_t> dirty_;
  Scroll scroll_;
};

}  // namespace qv
