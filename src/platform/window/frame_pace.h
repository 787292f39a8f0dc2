// How often the window wakes to show frames: at the frame rate while the
// picture changes much or the user is at it, less often while all that
// changes is an animation of a few cells (the main menu's arrows), where
// every frame shown costs a wake-up of the program and of the X server.
// Pure, so it is tested without a window.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "platform/raster/raster.h"

namespace qv {

class FramePace {
 public:
  // A frame that redraws no more cells than this is an animation's.
  static constexpr int kAnimationCells = 8;
  // So many such frames in a row, and no input for kInputCalmNs: the slow pace.
  static constexpr int kCalmFrames = 30;
  static constexpr uint64_t kInputCalmNs = 1'000'000'000;
  // 12.5 frames a second. The menus' arrows change every 10 ms, through a
  // run of 7 colours at each place: 80 ms is a whole number of their steps
  // and one more than a run, so each frame shows the next colour, and
  // every colour is seen. A pace of a whole run (70 ms) would show them in
  // one colour for good; 4 VGA frames (57.1 ms) stepped back through it
  // unevenly.
  static constexpr uint64_t kAnimationGrainNs = 80'000'000;

  // The program presented a frame that redrew so many cells.
  void Frame(int cellsRedrawn) {
    calmFrames_ = cellsRedrawn <= kAnimationCells ? calmFrames_ + 1 : 0;
  }
  // Input came (a key, the pointer).
  void Input(uint64_t nowNs) {
    lastInputNs_ = nowNs;
    calmFrames_ = 0;
  }
  bool Animating(uint64_t nowNs) const {
    return calmFrames_ >= kCalmFrames && nowNs - lastInputNs_ >= kInputCalmNs;
  }
  // How late a timed wait may end (HostCaps::wakeGrainNs).
  uint64_t GrainNs(uint64_t nowNs) const {
    return Animating(nowNs) ? kAnimationGrainNs : kFrameGrainNs;
  }

 private:
  int calmFrames_ = 0;
  uint64_t lastInputNs_ = 0;
};

}  // namespace qv
