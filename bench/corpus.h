// The ANSI corpus as the display would show it: every file up to its Ctrl-Z,
// in name order, joined.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qv::bench {

// keep(text) may leave a file out.
inline std::string JoinedCorpus(const std::function<bool(const std::string&)>& keep = {}) {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(QV_CORPUS_DIR "/ans", ec)) {
    if (e.is_regular_file()) paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  std::string all;
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    text = text.substr(0, text.find('\x1a'));
    if (!keep || keep(text)) all += text;
  }
  return all;
}

}  // namespace qv::bench
