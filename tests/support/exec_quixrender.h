// In a forked child: becomes quixrender with these arguments (127 if it cannot).
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace qv::test {

[[noreturn]] inline void ExecQuixrender(std::vector<std::string> args) {
  std::string prog = QV_QUIXRENDER;
  std::vector<char*> argv{prog.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(prog.c_str(), argv.data());
  _exit(127);
}

}  // namespace qv::test
