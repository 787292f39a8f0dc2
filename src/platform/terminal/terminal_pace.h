// How finely the terminal host wakes and shows frames, judged by what
// the frames change. While they only recolour cells already drawn (the
// menus' arrows, which change every 10 ms for ever) a frame every
// kAnimationGrainNs is all a terminal can show, and each
// wake-up costs; text appearing, the cursor moving, a new mode or the user's
// input go back to the frame grain at once, so a drawing keeps its pace and
// an answer to a key shows promptly.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host.h"

namespace qv {

class TerminalPace {
 public:
  // A multiple of the frame grain, so the slots of both lie on one grid: 15
  // frames a second, about one for each place of the arrows (70 ms apart).
  static constexpr uint64_t kAnimationGrainNs = 4 * kFrameGrainNs;
  // Recolouring alone this long, with nothing else changing, makes an animation.
  static constexpr uint64_t kAnimationSettleNs = 1'000'000'000;

  // A frame as it is presented at nowNs.
  void Saw(const ScreenFrame& frame, uint64_t nowNs);
  // The user did something: whatever answers it is shown promptly.
  void Input(uint64_t nowNs) { Busy(nowNs); }
  // What HostCaps::wakeGrainNs should say now.
  uint64_t GrainNs() const { return animating_ ? kAnimationGrainNs : kFrameGrainNs; }
  bool Animating() const { return animating_; }
  // The last frame seen (cells null before the first).
  ScreenFrame LastFrame() const {
    ScreenFrame f = last_;
    f.cells = have_ ? cells_.data() : nullptr;
    return f;
  }

 private:
  void Busy(uint64_t nowNs) {
    busyNs_ = nowNs;
    animating_ = false;
  }

  std::vector<uint8_t> cells_;  // the last frame's cells
  ScreenFrame last_;            // and the rest of it (cells_ holds its cells)
  bool have_ = false;
  uint64_t busyNs_ = 0;  // when something other than colours last changed
  bool animating_ = false;
};

}  // namespace qv
