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

// Where a picker stands: the mask's own directory, and the folder entered
// from it (the same, or a pack or a folder inside one below it).
struct PickerPlace {
  std::string base;
  std::string folder;
  std::string filePart;
  FolderEntries folders;
  PickerPlace(std::string_view mask, FolderEntries f)
      : base(MaskDirectory(mask)), folder(base), filePart(mask.substr(base.size())), folders(f) {}
  void Scan(uint8_t* table, int16_t& count) { ScanFolder(folder, filePart, table, count, folders); }
  // Enters the folder entry index: ".." goes back up, never above base.
  void Enter(const uint8_t* table, int index) {
    std::string name = EntryName(table, index);
    if (name == kUpName) {
      if (folder.size() > base.size()) {
        size_t cut = folder.rfind('/', folder.size() - 2);
        folder.resize(cut == std::string::npos || cut + 1 < base.size() ? base.size() : cut + 1);
      }
    } else {
      folder += RealName(folder, name) + "/";
    }
  }
};

// Runs the picker from place until a file is chosen (true, its path in path)
// or the picker is left (false); a folder chosen is entered and listed.
inline bool PickPath(Console& console, ViewerState& state, PickerPlace& place, uint8_t* table,
                     int16_t& count, int16_t& index, uint8_t& done, std::string& path) {
  for (;;) {
    console.HideCursor();
    PickFile(console, state, index, table, count, done);
    console.SetForeground(kLightGrey);
    console.SetBackground(kBlack);
    if (index > count) return false;
    if (!EntryIsFolder(table, index)) {
      path = place.folder + RealName(place.folder, EntryName(table, index));
      return true;
    }
    place.Enter(table, index);
    place.Scan(table, count);
    index = 1;
  }
}

// show(path) acts on a chosen entry; the path is the real name behind the
// entry's DOS name, in the directory the mask named or a folder entered.
template <typename Show>
void PickerLoop(Console& console, ViewerState& state, std::string_view mask, Show show,
                FolderEntries folders = FolderEntries::Omitted) {
  state.pickerDone = 0;
  FileTableBlock table(state);
  PickerPlace place(mask, folders);
  place.Scan(state.fileTable, state.fileCount);
  const std::string& dir = place.base;
  state.fileIndex = 1;
  if (!state.pickerStart.empty()) {
    // The file shown at the start: the first picker that lists it opens on it.
    if (int at = FindEntry(state.fileTable, state.fileCount, dir, state.pickerStart)) {
      state.fileIndex = static_cast<int16_t>(at);
      state.pickerStart.clear();
    }
  }
  do {
    std::string path;
    if (PickPath(console, state, place, state.fileTable, state.fileCount, state.fileIndex,
                 state.pickerDone, path)) {
      show(path);
    }
  } while (state.pickerDone != 1);
}

}  // namespace qv
