// What a batch run renders and where each output goes. Folders are walked
// (links followed, a folder reached again skipped), their art files taken;
// every input's outputs are mirrored under the output folder by its path
// relative to the common parent of the arguments, with the output's
// extension added to the whole file name (art/g/x.ans -> OUT/g/x.ans.png).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qv {

struct BatchInput {
  std::string path;    // as it is opened
  std::string output;  // the outputs' path without their extension
  uintmax_t size = 0;  // bytes, 0 when unknown (a pipe)
  bool sized = true;   // size is known, so the time left can count it
};

struct InputPlan {
  std::vector<BatchInput> files;
  std::vector<std::string> unreadable;  // "FOLDER: reason", folders that could not be listed
  size_t notArt = 0;       // files of folders whose names do not look like art
  size_t notRegular = 0;   // devices, FIFOs, sockets, broken links in folders
  size_t folderLinks = 0;  // links to a folder already taken (a loop among them)
};

// `everyFile` takes every regular file of a folder, art-looking or not.
InputPlan PlanInputs(const std::vector<std::string>& arguments, const std::string& outDir,
                     bool everyFile);

bool IsDirectory(const std::string& path);

// Whether writing `output` would replace one of the inputs: the same file
// (device and inode) or the same path once links are resolved. Only regular
// files count: reading a device is no claim on it.
class InputGuard {
 public:
  void Add(const std::string& input);
  // The input `output` is, or empty.
  std::string Overwrites(const std::string& output) const;

 private:
  std::map<std::pair<uint64_t, uint64_t>, std::string> byInode_;
  std::map<std::string, std::string> byCanonicalPath_;
  std::map<std::string, std::string> canonicalFolders_;  // as named -> resolved ("" unresolved)
};

}  // namespace qv
