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

// The ANSI corpus's files, in name order.
inline std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(QV_CORPUS_DIR "/ans", ec))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// keep(text) may leave a file out.
inline std::string JoinedCorpus(const std::function<bool(const std::string&)>& keep = {}) {
  std::string all;
  for (const auto& p : CorpusFiles()) {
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
