// The DOS error numbers of failed file and directory operations: "file not
// found" only where the directory is there, "path not found" where it is not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "base/fatal_error.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// What opening the path for reading fails with, as a DOS number; 0 if it opens.
int OpenError(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  return DosErrorCode(errno, path);
}

TEST(DosError, FileOrPathNotFound) {
  InTempDir tmp;
  fs::create_directory("art");
  std::ofstream("plain") << "x";
  std::ofstream("art/pic.ans") << "x";
  struct Case {
    const char* path;
    int code;
  };
  const Case cases[] =
      {
          {"art/pic.ans", 0}, {"missing.ans", 2},        {"art/missing.ans", 2},
          {"nodir/x.ans", 3}, {"/nonexistent/x.cap", 3}, {"art/nodir/x.ans", 3},
          {"plain/x.ans", 3},  // a file on the way: ENOTDIR
      };
  for (const Case& c : cases) EXPECT_EQ(OpenError(c.path), c.code) << c.path;
}

TEST(DosError, CurrentDirectoryRemovedMeanwhile) {
  InTempDir tmp;
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(tmp.path() / "gone");
  EXPECT_EQ(OpenError("x.ans"), 3);
  char buf[256];
  ASSERT_EQ(::getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(DosDirectoryErrorCode(errno), 3);
  fs::current_path(tmp.path());
}

TEST(DosError, DirectoryOperations) {
  InTempDir tmp;
  std::ofstream("plain") << "x";
  struct Case {
    const char* path;
    int code;
  };
  const Case cases[] = {{"nodir", 3}, {"plain", 3}, {"nodir/deeper", 3}};
  for (const Case& c : cases) {
    ASSERT_NE(::chdir(c.path), 0) << c.path;
    EXPECT_EQ(DosDirectoryErrorCode(errno), c.code) << c.path;
  }
}

TEST(DosError, TheOtherNumbers) {
  struct Case {
    int errnoValue;
    int code;
  };
  const Case cases[] = {{EACCES, 5}, {EISDIR, 5},  {ENXIO, 5},  {EMFILE, 4},
                        {ENOMEM, 8}, {ENOSPC, 39}, {EFBIG, 39}, {EEXIST, 80}};
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorCode(c.errnoValue), c.code) << c.errnoValue;
    EXPECT_EQ(DosErrorCode(c.errnoValue, "nodir/x"), c.code) << "only ENOENT looks at the path";
  }
}

}  // namespace
}  // namespace qv::test
