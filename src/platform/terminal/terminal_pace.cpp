#include "platform/terminal/terminal_pace.h"

#include <cstring>

namespace qv {
namespace {

// Everything of a frame but its cells, as far as it shows: a hidden cursor
// moves unseen (the arrows are drawn at cursor moves).
bool SameFrame(const ScreenFrame& a, const ScreenFrame& b) {
  bool cursor =
      a.cursorVisible == b.cursorVisible &&
      (!a.cursorVisible || (a.cursorColumn == b.cursorColumn && a.cursorRow == b.cursorRow &&
                            a.cursorStart == b.cursorStart && a.cursorEnd == b.cursorEnd));
  bool pointer =
      a.pointerVisible == b.pointerVisible &&
      (!a.pointerVisible || (a.pointerColumn == b.pointerColumn && a.pointerRow == b.pointerRow));
  return a.columns == b.columns && a.rows == b.rows && a.mode == b.mode && a.grey == b.grey &&
         cursor && pointer && a.look == b.look;
}

}  // namespace

void TerminalPace::Saw(const ScreenFrame& frame, uint64_t nowNs) {
  if (frame.cells == nullptr || frame.columns <= 0 || frame.rows <= 0) return;
  const size_t rowBytes = size_t(frame.columns) * 2;
  const size_t bytes = rowBytes * size_t(frame.rows);
  bool coloursOnly = have_ && SameFrame(frame, last_) && cells_.size() == bytes;
  if (!coloursOnly) {
    cells_.assign(frame.cells, frame.cells + bytes);
    Busy(nowNs);
  } else {
    // Rows are compared whole (most are unchanged), a changed row cell by
    // cell; only changed rows are kept.
    for (size_t at = 0; at < bytes; at += rowBytes) {
      uint8_t* kept = &cells_[at];
      const uint8_t* now = frame.cells + at;
      if (std::memcmp(kept, now, rowBytes) == 0) continue;
      for (size_t i = 0; i < rowBytes && coloursOnly; i += 2) coloursOnly = kept[i] == now[i];
      std::memcpy(kept, now, rowBytes);
    }
    if (!coloursOnly) Busy(nowNs);
  }
  last_ = frame;
  last_.cells = nullptr;
  have_ = true;
  animating_ = nowNs - busyNs_ >= kAnimationSettleNs;
}

}  // namespace qv
