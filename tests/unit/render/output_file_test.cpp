// Outputs appear whole or not at all: new files, files replaced, a name that
// turns up while its file is written, and writing given up.
#include "render/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, AppearsWholeOrNotAtAll) {
  struct Case {
    const char* name;
    const char* before;  // the file there first, or null
    // Between the first write and Commit (or instead of Commit).
    std::function<void(OutputFile&)> meanwhile;
    bool commit;
    const char* after;  // the file's content at the end, or null: not there
  };
  const Case cases[] = {
      {"a new file", nullptr, [](OutputFile&) {}, true, "new bytes"},
      {"a file replaced", "old", [](OutputFile&) {}, true, "new bytes"},
      {"a new file given up", nullptr, [](OutputFile&) {}, false, nullptr},
      {"a replacement given up", "old", [](OutputFile&) {}, false, "old"},
      {"the name taken while the file is written: the new file wins", nullptr,
       [](OutputFile&) { std::ofstream("out.png") << "someone else"; }, true, "new bytes"},
  };
  // In a folder this run made the name is not looked up first: a file
  // there all the same is still replaced whole, and never written into.
  for (bool newFolder : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (newFolder ? ", in a folder of this run" : ""));
      InTempDir dir;
      if (c.before) std::ofstream("out.png") << c.before;
      // A second name for the old file: replacing must not write into it.
      if (c.before) fs::create_hard_link("out.png", "old-link");
      {
        OutputFile out("out.png", newFolder);
        out.Write("new ");
        // Nothing shows under the name until the file is whole.
        EXPECT_EQ(fs::exists("out.png") ? Read("out.png") : "", c.before ? c.before : "");
        c.meanwhile(out);
        out.Write("bytes");
        if (c.commit) {
          EXPECT_EQ(out.Commit(), 0);
        }
      }
      std::vector<std::string> expected;
      if (c.before) expected.push_back("old-link");
      if (c.after) expected.push_back("out.png");
      EXPECT_EQ(Names(dir.path()), expected) << "no temporary file is left";
      if (c.after) {
        EXPECT_EQ(Read("out.png"), c.after);
      }
      if (c.before) {
        EXPECT_EQ(Read("old-link"), c.before);
      }
    }
  }
}

TEST(OutputFile, NewFilesTakeTheUsualMode) {
  InTempDir dir;
  mode_t old = umask(027);
  EXPECT_EQ(WriteOutputFile("a.png", "x"), 0);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat("a.png", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(OutputFile, AMissingFolderFailsWithNothingMade) {
  InTempDir dir;
  EXPECT_EQ(WriteOutputFile("no/such/a.png", "x"), 3);  // path not found
  EXPECT_TRUE(Names(dir.path()).empty());
}

}  // namespace
}  // namespace qv::test
