// Capture files: raw copies of the text memory (character, attribute, cell
// by cell), 4000 bytes for an 80 x 25 display and 8000 for 80 x 50, named
// file0.cap, file1.cap, ... in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/viewer_state.h"
#include "pc/console.h"

namespace qv {

std::string CaptureName(int number);

// Bytes a snapshot holds for the display's starting mode.
size_t CaptureSize(uint16_t videoMode);

// Writes the screen to the next free capture name. An existing file is never
// replaced, and a failed write leaves nothing under the capture's name; a
// failure throws FatalError with the DOS code.
void TakeSnapshot(Console& console, ViewerState& state, uint16_t videoMode);

// Shows the capture file state.captureFile names until Enter, then text mode 3.
void ViewCapture(Console& console, ViewerState& state);

}  // namespace qv
