// The shared corpus of other people's files, beside the clone. In CI
// (CI=true) it must be there, so a missing corpus fails the test; elsewhere
// the test is skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qv::test {

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace qv::test

// Ends the test at once when the corpus folder is missing.
#define QV_NEED_CORPUS(dir)                                                       \
  do {                                                                            \
    if (!std::filesystem::is_directory(dir)) {                                    \
      if (::qv::test::InCi()) FAIL() << "no corpus at " << (dir) << " (CI=true)"; \
      GTEST_SKIP() << "no corpus at " << (dir);                                   \
    }                                                                             \
  } while (0)
