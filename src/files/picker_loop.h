// The loop every command that picks files runs: a table for the scan, the
// picker, the chosen entry acted on, until the picker is left.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "base/fatal_error.h"
#include "base/viewer_state.h"
#include "files/picker.h"
#include "files/scan.h"
#include "pc/console.h"

namespace qv {

// The state's file table, freed on every way out.
class FileTableBlock {
 public:
  explicit FileTableBlock(ViewerState& state) : state_(state) {
    block_.reset(new (std::nothrow) uint8_t[kFileTableSize]);
    if (!block_) throw FatalError{8};
    state_.fileTable = block_.get();
  }
  ~FileTableBlock() { state_.fileTable = nullptr; }
  FileTableBlock(const FileTableBlock&) = delete;
  FileTableBlock& operator=(const FileTableBlock&) = delete;

 private:
  ViewerState& state_;
  std::unique_ptr<uint8_t[]> block_;
};

// show(path) acts on a chosen entry; the path is the real name behind the
// entry's DOS name, in the directory the mask named.
template <typename Show>
void PickerLoop(Console& console, ViewerState& state, std::string_view mask, Show show) {
  state.pickerDone = 0;
  FileTableBlock table(state);
  ScanDirectory(mask, state.fileTable, state.fileCount);
  const std::string dir = MaskDirectory(mask);
  state.fileIndex = 1;
  if (!state.pickerStart.empty()) {
    // The file shown at the start: the first picker that lists it opens on it.
    if (int at = FindEntry(state.fileTable, state.fileCount, dir, state.pickerStart)) {
      state.fileIndex = static_cast<int16_t>(at);
      state.pickerStart.clear();
    }
  }
  do {
    console.HideCursor();
    PickFile(console, state, state.fileIndex, state.fileTable, state.fileCount, state.pickerDone);
    console.SetForeground(kLightGrey);
    console.SetBackground(kBlack);
    if (state.fileIndex <= state.fileCount) {
      show(dir + RealName(dir, EntryName(state.fileTable, state.fileIndex)));
    }
  } while (state.pickerDone != 1);
}

}  // namespace qv
