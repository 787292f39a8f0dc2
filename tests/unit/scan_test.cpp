/*
 * Checks how DOS file masks are matched, how a directory is listed into a fixed table of 8.3
 * names, and how a listed name leads back to the file on disk. A scan takes a mask with an
 * optional directory part, fills the table and sets a count; EntryName then reads entries numbered
 * from 1 up to that count. Names that do not fit 8.3 are listed under aliases, which RealName
 * turns back into real names when given the same directory part. The tests work on real files in a
 * temporary folder, and some change the current directory of the process and must put it back.
 */
#include "files/scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/viewer_state.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(ScanMask, DosWildcardRules) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.ans", "FOO.ANS", true},
      {"*.ans", "foo.Ans", true},  // letters without regard to case
      {"*.ANS", "foo.ans", true},
      {"*.ans", "foo.an", false},
      {"*.ans", "foo.ansi", false},       // a four-letter extension is no 8.3 name
      {"*.ans", "abcdefgh.ans", true},    // 12 characters, the longest name
      {"*.ans", "abcdefghi.ans", false},  // nine before the dot
      {"*.*", "a.b.c", false},            // two dots: no 8.3 name
      {"*.*", "readme", true},            // "*.*" takes names without an extension too
      {"*.*", "a.", true},
      {"*", "readme", true},
      {"*", "read.me", false},  // "*" leaves the extension empty
      {"*.ans", ".ans", false},
      {"?.ans", "a.ans", true},
      {"?.ans", "ab.ans", false},
      {"a?.ans", "a.ans", true},  // "?" also takes the blank after a short name
      {"??.ans", "abc.ans", false},
      {"a*b.ans", "axyz.ans", true},  // what follows "*" in its field is ignored
      {"a*b.ans", "b.ans", false},
      {"*.c", "x.cpp", false},
      {"*.c?", "x.cpp", false},  // the blank after "c?" is no "p"
      {"*.c?", "x.c", true},
      {"*.?", "x", true},
      {"file1.cap", "FILE1.CAP", true},
      {"file1.cap", "file10.cap", false},
      {"file1.cap", "file1.ca", false},
      {"verylongname.ans", "verylong.ans", true},  // a long mask field is cut as DOS does
      {"*.ansi", "x.ans", true},
      {"*.a.b", "x.a", false},  // malformed mask
      {"", "x", false},
      {"art/*.ans", "x.ans", true},  // the directory part plays no part
      {"art\\*.ans", "x.ans", true},
      {"a?b.ans", "a b.ans", true},  // spaces are characters like any other
      {"ab.ans", "ab .ans", false},
      {"*.ans", "\xe9t\xe9.ans", true},
      {"\xc9.ans", "\xe9.ans", false},  // no case folding above 127
      {"*.ans",
       "a\x07"
       "b.ans",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesMask(c.mask, c.name), c.matches) << c.mask << " / " << c.name;
  }
}

TEST(ScanMask, DirectoryPart) {
  struct Case {
    const char* mask;
    const char* directory;
  };
  const Case cases[] = {
      {"*.ans", ""},          {"art/*.ans", "art/"}, {"a/b/x?.mod", "a/b/"},
      {"art\\*.ans", "art/"}, {"/*.ans", "/"},       {"../up/*.cap", "../up/"},
  };
  // The directory part keeps its last separator, written as "/", so that a file name can be put
  // straight behind it; without a directory it is empty.
  for (const Case& c : cases) EXPECT_EQ(MaskDirectory(c.mask), c.directory) << c.mask;
}

// Gives each test an empty folder of its own and a table buffer, with helpers to make files, build
// masks and read the listing back.
class ScanDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("qv-scan-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a folder left by an earlier run is cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    table_.assign(kFileTableSize, 0xEE);  // stale bytes, as a reused block holds
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
  std::string Mask(const std::string& fileMask) const { return (dir_ / fileMask).string(); }
  // Reads entries 1 to count; a count of zero or less gives an empty list, and nothing past the
  // count is looked at.
  std::vector<std::string> Names(int16_t count) const {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(EntryName(table_.data(), i));
    return names;
  }
  // The directory's own order of the given names, as readdir lists them.
  std::vector<std::string> InDirectoryOrder(const std::vector<std::string>& wanted) const {
    // The file system decides the order, so it cannot be written into a test. This relies on a
    // second walk of an unchanged folder giving the order the scan saw.
    std::vector<std::string> order;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string n = e.path().filename().string();
      if (std::find(wanted.begin(), wanted.end(), n) != wanted.end()) order.push_back(n);
    }
    return order;
  }

  fs::path dir_;
  std::vector<uint8_t> table_;
};

TEST_F(ScanDir, OrdinaryFilesOnlyInDirectoryOrder) {
  for (const char* n : {"one.ans", "Two.ANS", "three.txt", ".hidden.ans", "toolongname.ans",
                        "a.b.ans", "abcdefgh.ans", "five.ans"}) {
    Touch(dir_ / n);
  }
  fs::create_directory(dir_ / "dir.ans");
  fs::create_symlink("one.ans", dir_ / "link.ans");
  fs::create_symlink("dir.ans", dir_ / "dlink.ans");
  fs::create_symlink("nowhere", dir_ / "gone.ans");
  fs::permissions(dir_ / "five.ans", fs::perms::owner_read);  // read-only files count

  // A value no scan should give, so a count left unset shows up.
  int16_t count = -1;
  ScanDirectory(Mask("*.ans"), table_.data(), count);

  // Long names are listed under their aliases, in the directory's order.
  const std::map<std::string, std::string> dosName = {{"one.ans", "one.ans"},
                                                      {"Two.ANS", "Two.ANS"},
                                                      {"toolongname.ans", "TOOLON~1.ANS"},
                                                      {"a.b.ans", "AB~1.ANS"},
                                                      {"abcdefgh.ans", "abcdefgh.ans"},
                                                      {"five.ans", "five.ans"},
                                                      {"link.ans", "link.ans"}};
  // The directory, the link to it and the link to nowhere all match "*.ans" by name but are no
  // files, so they must be missing here. The link to a file counts as one.
  std::vector<std::string> expected;
  for (const std::string& real :
       InDirectoryOrder({"one.ans", "Two.ANS", "toolongname.ans", "a.b.ans", "abcdefgh.ans",
                         "five.ans", "link.ans"})) {
    expected.push_back(dosName.at(real));
  }
  // Of the eight files made, three.txt and .hidden.ans drop out, and link.ans comes in: 8 - 2 + 1
  // = 7.
  ASSERT_EQ(expected.size(), 7u);
  EXPECT_EQ(Names(count), expected);
  for (int i = 1; i <= count; ++i) {
    // An entry starts with the length of its name. Entries count from 1 but bytes from 0, hence
    // the i - 1.
    EXPECT_EQ(table_[(i - 1) * kFileEntrySize], expected[i - 1].size()) << "length byte";
  }
}

TEST_F(ScanDir, NothingFound) {
  Touch(dir_ / "a.txt");
  fs::create_directory(dir_ / "sub");
  Touch(dir_ / "file");
  struct Case {
    std::string mask;
    const char* why;
  };
  // Mask("") joins an empty name to the folder, which leaves a path ending in "/": a directory
  // part with no file part after it.
  const Case cases[] = {
      {Mask("*.ans"), "no match"},
      {Mask("sub/*.*"), "empty directory"},
      {Mask("missing/*.*"), "missing directory"},
      {Mask("file/*.*"), "a file as the directory"},
      {Mask("*.t.x"), "malformed mask"},
      {Mask(""), "no file part"},
  };
  for (const Case& c : cases) {
    // Set anew for each case, so that a scan which gives up early without writing the count fails
    // here.
    int16_t count = 77;
    ScanDirectory(c.mask, table_.data(), count);
    EXPECT_EQ(count, 0) << c.why;
  }
}

TEST_F(ScanDir, MaskWithoutDirectoryScansTheCurrentOneAndADirectoryPartItsOwn) {
  Touch(dir_ / "top.ans");
  fs::create_directory(dir_ / "art");
  Touch(dir_ / "art" / "deep.ans");
  // The current directory belongs to the whole process: it is put back at the end, before TearDown
  // removes the folder.
  fs::path old = fs::current_path();
  fs::current_path(dir_);
  int16_t count = 0;
  ScanDirectory("*.ans", table_.data(), count);
  EXPECT_EQ(Names(count), std::vector<std::string>{"top.ans"});
  ScanDirectory("art/*.ans", table_.data(), count);
  EXPECT_EQ(Names(count), std::vector<std::string>{"deep.ans"});
  // Directory part and listed name together make a path that can be opened.
  EXPECT_EQ(MaskDirectory("art/*.ans") + Names(count)[0], "art/deep.ans");
  ScanDirectory("art\\*.ANS", table_.data(), count);
  EXPECT_EQ(count, 1);
  fs::current_path(old);
}

// Bytes DOS does not allow in names never reach the table: such names are
// listed under aliases made of allowed characters.
TEST_F(ScanDir, OddBytesInNamesGiveAliases) {
  // Spaces are dropped and other bytes that are not allowed become "_". The stem is then put in
  // capitals and gets a number: "bel", the byte 7 and the extension give BEL_~1.ANS.
  const std::map<std::string, std::string> dosName = {{"a b.ans", "AB~1.ANS"},
                                                      {"\xe9t\xe9.ans", "_T_~1.ANS"},
                                                      {"bel\x07.ans", "BEL_~1.ANS"},
                                                      {"tab\t.ans", "TAB_~1.ANS"}};
  std::vector<std::string> names;
  for (const auto& [real, dos] : dosName) {
    Touch(dir_ / real);
    names.push_back(real);
  }
  int16_t count = 0;
  ScanDirectory(Mask("*.ans"), table_.data(), count);
  std::vector<std::string> expected;
  // The order comes from the folder, not from the map, which sorts by real name.
  for (const std::string& real : InDirectoryOrder(names)) expected.push_back(dosName.at(real));
  EXPECT_EQ(Names(count), expected);
}

TEST_F(ScanDir, TableRoomEndsTheListing) {
  struct Case {
    int files;
    int16_t expected;
  };
  // One case fills the table exactly, the other has 1000 files too many.
  for (const Case c : {Case{5000, 5000}, Case{6000, 5000}}) {
    // The folder is made afresh, so that each case holds just its own number of files.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::vector<std::string> all;
    for (int i = 0; i < c.files; ++i) {
      all.push_back("f" + std::to_string(i) + ".ans");
      Touch(dir_ / all.back());
    }
    int16_t count = 0;
    ScanDirectory(Mask("*.ans"), table_.data(), count);
    ASSERT_EQ(count, c.expected) << c.files << " files";
    std::vector<std::string> order = InDirectoryOrder(all);
    // Cuts the 6000 names to the 5000 that had room; with 5000 files it changes nothing.
    order.resize(c.expected);
    EXPECT_EQ(Names(count), order) << "the first 5000 in directory order";
  }
}

TEST_F(ScanDir, RescanAfterALongerListKeepsOnlyTheNewCount) {
  for (int i = 0; i < 8; ++i) Touch(dir_ / ("n" + std::to_string(i) + ".ans"));
  Touch(dir_ / "only.cap");
  int16_t count = 0;
  ScanDirectory(Mask("*.ans"), table_.data(), count);
  ASSERT_EQ(count, 8);
  // The second scan goes into the same table, where the first one wrote eight entries. Only the
  // count says where the new list ends.
  ScanDirectory(Mask("*.cap"), table_.data(), count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(EntryName(table_.data(), 1), "only.cap");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(ScanRealName, TheFileBehindEachDosName) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("qv-realname-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "art");
  // Without its space "ansi love" is cut to ANSILO, and so is "ansi lover", so the two need
  // different numbers. TUNE.ANS and tune.ans are two files only where the file system tells
  // capitals from small letters.
  for (const char* n : {"ansi love.ans", "ansi lover.ans", "TUNE.ANS", "tune.ans", "ANSILO~9.ANS"})
    std::ofstream(dir / "art" / n) << "x";
  fs::path old = fs::current_path();
  fs::current_path(dir);
  struct Case {
    const char* dosName;
    const char* real;
  };
  const Case cases[] = {
      {"ANSILO~1.ANS", "ansi love.ans"}, {"ANSILO~2.ANS", "ansi lover.ans"},
      {"ANSILO~9.ANS", "ANSILO~9.ANS"},  // a real name, not an alias
      {"TUNE.ANS", "TUNE.ANS"},          {"tune.ans", "tune.ans"},
      {"ANSILO~3.ANS", "ANSILO~3.ANS"},  // no such alias: opening it fails as it should
  };
  // A name with no file and no alias behind it comes back as it was given.
  for (const Case& c : cases) EXPECT_EQ(RealName("art/", c.dosName), c.real) << c.dosName;
  // What the scan listed opens again, whatever its order.
  std::vector<uint8_t> table(kFileTableSize);
  int16_t count = 0;
  ScanDirectory("art/*.ans", table.data(), count);
  ASSERT_EQ(count, 5);
  std::set<std::string> reals;
  for (int i = 1; i <= count; ++i) reals.insert(RealName("art/", EntryName(table.data(), i)));
  // Five entries give five different files, so no two listed names lead to the same one. A set is
  // compared because the listing follows the directory's order.
  EXPECT_EQ(reals, (std::set<std::string>{"ansi love.ans", "ansi lover.ans", "TUNE.ANS", "tune.ans",
                                          "ANSILO~9.ANS"}));
  fs::current_path(dir / "art");
  EXPECT_EQ(RealName("", "ANSILO~2.ANS"), "ansi lover.ans") << "the current directory";
  // Leave the folder before it is removed.
  fs::current_path(old);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv
