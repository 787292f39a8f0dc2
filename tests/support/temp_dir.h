// Runs a test in a fresh temporary directory and comes back afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace qv::test {

class InTempDir {
 public:
  InTempDir() {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("qv-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~InTempDir() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path old_, dir_;
};

}  // namespace qv::test
