#include "files/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qv {
namespace {

// The DOS name each of names gets when they are the whole directory.
std::map<std::string, std::string> Aliases(const std::vector<std::string>& names) {
  std::vector<std::string> dos = DosNames(names);
  std::map<std::string, std::string> m;
  for (size_t i = 0; i < names.size(); ++i) m[names[i]] = dos[i];
  return m;
}

std::string AliasOf(const std::string& name) {
  return DosNames({name}).at(0);
}

TEST(DosNames, NamesAlreadyDosNamesStay) {
  for (const char* name : {"TUNE.ANS", "tune.ans", "a", "ABCDEFGH.ABC", "x.a", "A_B-C.~!{",
                           "12345678", "(c)'99.$$$", "Mix.AnS"}) {
    EXPECT_TRUE(IsDosName(name)) << name;
    EXPECT_EQ(AliasOf(name), name);
  }
  for (const char* name :
       {"", ".", "..", ".ans", "ABCDEFGHI", "A.ABCD", "a.b.c", "trailing.", "a b.ans", "a+b.ans",
        "semi;.ans", "\xc3\xa9t\xc3\xa9.ans", "tab\t.a", "wild*.ans", "q?.ans"}) {
    EXPECT_FALSE(IsDosName(name)) << name;
  }
}

TEST(DosNames, LongNamesGetAliases) {
  struct Case {
    const char* name;
    const char* alias;
  };
  const Case cases[] = {
      {"ansilover.ans", "ANSILO~1.ANS"},
      {"freedrive.mod", "FREEDR~1.MOD"},
      {"Readme First.txt", "README~1.TXT"},  // blanks are left out
      {"archive.tar.gz", "ARCHIV~1.GZ"},     // the last extension; other dots left out
      {"noextensionatall", "NOEXTE~1"},
      {"x.ansi", "X~1.ANS"},  // a long extension is cut to three
      {"ABCDEFGHI.ANS", "ABCDEF~1.ANS"},
      {"trailing.", "TRAILI~1"},
      {".ans", "ANS~1"},  // a name of only an extension
      {"..double", "DOUBLE~1"},
      {"a+b=c.ans", "A_B_C~1.ANS"},  // characters DOS does not allow
      {"[x],y;z.ans", "_X__Y_~1.ANS"},
      {"\xe6\x97\xa5\xe6\x9c\xac.ans", "__~1.ANS"},  // one "_" a UTF-8 character
      {"caf\xc3\xa9.ans", "CAF_~1.ANS"},
      {"\xe9t\xe9.ans", "_T_~1.ANS"},  // bytes that are no UTF-8
      {"bel\x07.ans", "BEL_~1.ANS"},
      {" .ans", "~1.ANS"},  // nothing of the base is left
      {"ext.t o+l", "EXT~1.TO_"},
  };
  for (const Case& c : cases) {
    std::string alias = AliasOf(c.name);
    EXPECT_EQ(alias, c.alias) << c.name;
    EXPECT_TRUE(IsDosName(alias)) << alias;
  }
}

TEST(DosNames, CollisionsAreNumberedByRealName) {
  struct Case {
    const char* why;
    std::vector<std::string> names;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"one base, numbered in the byte order of the real names",
       {"ansiloveyou.ans", "ansilover.ans", "ansilongue.ans"},
       {{"ansilongue.ans", "ANSILO~1.ANS"},
        {"ansilover.ans", "ANSILO~2.ANS"},
        {"ansiloveyou.ans", "ANSILO~3.ANS"}}},
      {"an extension of its own is a number of its own",
       {"longname1.ans", "longname1.mod", "longname2.ans"},
       {{"longname1.ans", "LONGNA~1.ANS"},
        {"longname1.mod", "LONGNA~1.MOD"},
        {"longname2.ans", "LONGNA~2.ANS"}}},
      {"a real 8.3 name takes its number first",
       {"ansilover.ans", "ANSILO~1.ANS"},
       {{"ansilover.ans", "ANSILO~2.ANS"}, {"ANSILO~1.ANS", "ANSILO~1.ANS"}}},
      {"also in another case",
       {"ansilo~1.ans", "ansilover.ans", "ansilo~2.ans"},
       {{"ansilo~1.ans", "ansilo~1.ans"},
        {"ansilo~2.ans", "ansilo~2.ans"},
        {"ansilover.ans", "ANSILO~3.ANS"}}},
      {"names that differ only where the alias does not look",
       {"Art Work.ans", "art-work-2.ans", "ARTWORK.ANSI", "artwork.ans"},
       {{"ARTWORK.ANSI", "ARTWOR~1.ANS"},
        {"Art Work.ans", "ARTWOR~2.ANS"},
        {"art-work-2.ans", "ART-WO~1.ANS"},
        {"artwork.ans", "artwork.ans"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Aliases(c.names), c.expected) << c.why;
}

TEST(DosNames, TheStemGivesWayToLongerNumbers) {
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) names.push_back("picture " + std::to_string(1000 + i) + ".ans");
  std::vector<std::string> dos = DosNames(names);
  EXPECT_EQ(dos[0], "PICTUR~1.ANS");
  EXPECT_EQ(dos[8], "PICTUR~9.ANS");
  EXPECT_EQ(dos[9], "PICTU~10.ANS");
  EXPECT_EQ(dos[98], "PICTU~99.ANS");
  EXPECT_EQ(dos[99], "PICT~100.ANS");
  EXPECT_EQ(dos[119], "PICT~120.ANS");
  std::set<std::string> unique(dos.begin(), dos.end());
  EXPECT_EQ(unique.size(), dos.size());
  for (const std::string& d : dos) EXPECT_TRUE(IsDosName(d)) << d;
}

// The same directory gives the same aliases whatever order it lists its names
// in, and a name added to another base changes none of them.
TEST(DosNames, StableWhileTheDirectoryDoesNotChange) {
  std::vector<std::string> names = {"ansilover.ans", "ansilong.ans",   "ANSILO~1.ANS",
                                    "freedrive.mod", "free drive.mod", "tune.ans",
                                    "ansi-lo.ans",   "Ansilogo.ANSI"};
  const std::map<std::string, std::string> first = Aliases(names);
  std::sort(names.begin(), names.end());
  do {
    ASSERT_EQ(Aliases(names), first);
  } while (std::next_permutation(names.begin(), names.end()));

  names.push_back("another long name.ans");
  std::map<std::string, std::string> after = Aliases(names);
  EXPECT_EQ(after.at("another long name.ans"), "ANOTHE~1.ANS");
  after.erase("another long name.ans");
  EXPECT_EQ(after, first);
}

// Names that are DOS names already may differ only in case (the file system
// keeps them apart, and so does the table); an alias never meets any other
// name, in any case.
TEST(DosNames, AliasesAreUniqueWithoutRegardToCase) {
  std::vector<std::string> names;
  for (const char* base : {"Long Name", "long name", "LONG_NAME", "longname", "Long.Name"}) {
    for (const char* ext : {".ans", ".ANS", ".Ans", ".ansi"})
      names.push_back(std::string(base) + ext);
  }
  names.push_back("LONGNA~1.ANS");
  const std::vector<std::string> dos = DosNames(names);
  auto fold = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
    return s;
  };
  std::multiset<std::string> all;
  for (const std::string& d : dos) all.insert(fold(d));
  int aliases = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(IsDosName(dos[i])) << dos[i];
    if (dos[i] == names[i]) continue;
    ++aliases;
    EXPECT_EQ(all.count(fold(dos[i])), 1u) << dos[i] << " for " << names[i];
  }
  EXPECT_EQ(aliases, 17) << "all but the three \"longname\" names of three-letter extensions";
}

}  // namespace
}  // namespace qv
