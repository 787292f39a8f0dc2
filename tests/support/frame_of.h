// The frame a presenter gets for a text screen's visible page (no cursor, no
// pointer).
#pragma once

#include "pc/text_screen.h"
#include "platform/host.h"

namespace qv::test {

inline ScreenFrame FrameOf(const TextScreen& s) {
  ScreenFrame f;
  f.cells = s.ActivePage();
  f.columns = s.columns;
  f.rows = s.rows;
  f.mode = s.mode;
  f.grey = s.mode == 0 || s.mode == 2;
  return f;
}

}  // namespace qv::test
