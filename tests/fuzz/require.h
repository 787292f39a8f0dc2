// How a fuzz target reports a broken check: the check's words, then abort,
// which libFuzzer takes as a crash and keeps the input for.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace qv::fuzz {

inline void Require(const char* target, const char* fault) {
  if (!fault) return;
  std::fprintf(stderr, "%s: %s\n", target, fault);
  std::abort();
}

}  // namespace qv::fuzz
