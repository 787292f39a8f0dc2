// Every ANSI file of the test corpus, and hostile bytes, through the display:
// no crash, no hang, the cursor always on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "headless/ansi_fixture.h"

namespace qv::test {
namespace {

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(QV_CORPUS_DIR "/ans", ec)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("");  // reported as skipped
  return names;
}

// Tunes only pass virtual time; let them.
void NoTimeLimit(Pc& pc) {
  pc.host.SetTimeLimitNs(UINT64_MAX);
}

class AnsiCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(AnsiCorpus, DrawsToTheEnd) {
  if (GetParam().empty()) GTEST_SKIP() << "no corpus at " QV_CORPUS_DIR;
  std::string path = std::string(QV_CORPUS_DIR "/ans/") + GetParam();
  uint64_t size = std::filesystem::file_size(path);
  Pc pc;
  NoTimeLimit(pc);
  AnsiReader reader;
  reader.OpenFile(path);
  Drawing d = DrawBytes(pc, reader, 0, 3, size + 1);
  EXPECT_EQ(d.result, DrawResult::Ended);
  EXPECT_TRUE(d.cursorInside);
  EXPECT_LE(reader.Offset(), size);
  EXPECT_TRUE(reader.AtEnd());
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.empty() ? "none" : info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Files, AnsiCorpus, ::testing::ValuesIn(CorpusFiles()), TestName);

TEST(AnsiExamples, DrawWithoutScrolling) {
  struct Case {
    const char* file;
    uint16_t mode;
    const char* topLeft;  // what row 1 starts with when nothing scrolled away
    bool tune;
  };
  const Case cases[] = {
      {"colours.ans", 3, "                    ", false},
      {"cursor.ans", 3, "                    ", false},
      {"tune.ans", 3, "                    ", true},
      {"scape50.ans", 259, "\x0f                   ", false},
      {"blink.ans", 3, "                    ", false},
      {"modes.ans", 3, "                    ", false},
  };
  for (const Case& c : cases) {
    std::ifstream in(std::string(QV_SOURCE_DIR "/examples/") + c.file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    ASSERT_FALSE(s.str().empty()) << c.file;
    Pc pc;
    Drawing d = DrawBytes(pc, s.str(), 0, c.mode);
    EXPECT_EQ(d.result, DrawResult::Ended) << c.file;
    EXPECT_TRUE(d.cursorInside) << c.file;
    EXPECT_EQ(pc.Text(1, 1, 20), c.topLeft) << c.file;
    EXPECT_NE(pc.Attr(1, 1), 0x07) << c.file;  // every picture starts with colour
    EXPECT_EQ(pc.Mode(), c.mode) << c.file;
    EXPECT_EQ(pc.host.SpeakerLog().size() > 0, c.tune) << c.file;
  }
}

TEST(AnsiHostileInput, NoCrashNoHang) {
  std::mt19937 random(20240611);
  auto randomBytes = [&](size_t n, std::string_view alphabet) {
    std::string s(n, '\0');
    for (char& c : s) {
      c = alphabet.empty() ? static_cast<char>(random() & 0xFF)
                           : alphabet[random() % alphabet.size()];
    }
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"random bytes", randomBytes(1 << 20, "")},
      {"escape-heavy bytes", randomBytes(1 << 18, "\x1b[;0123456789HfmABCDJksu=hM\x0e\r\n")},
      {"only ESC", std::string(10'000, '\x1b')},
      {"ESC and line ends", randomBytes(10'000, "\x1b\r\n")},
      {"a line of 100,000 characters",
       std::string(100'000, 'x') + "\r\n" + std::string(100'000, '\xdb')},
      {"a tune of 100,000 characters",
       "\x1b[MF" + randomBytes(100'000, "ABCDEFG+-.#LOPTMNS0123456789") + "\x0e"},
      {"an unclosed tune", "\x1b[MFCDEFG"},
      {"an unclosed tune before a line end", "\x1b[MFCDEFG\r\nmore"},
  };
  // Every shape cut after every character, before a line end and at the end.
  const std::string shapes[] = {"[0;1;33;44m", "[1;33;44m", "[10;20H", "[=1h", "[5;3f", "[s"};
  std::string cuts;
  for (const std::string& s : shapes) {
    for (size_t n = 0; n <= s.size(); ++n) cuts += "\x1b" + s.substr(0, n) + "\r\nx";
  }
  cases.push_back({"cut sequences", cuts});
  for (const std::string& s : shapes) cases.push_back({"cut at the end", "x\x1b" + s.substr(0, 3)});

  for (const Case& c : cases) {
    Pc pc;
    NoTimeLimit(pc);
    Drawing d = DrawBytes(pc, c.bytes);
    EXPECT_EQ(d.result, DrawResult::Ended) << c.name;
    EXPECT_TRUE(d.cursorInside) << c.name;
  }
}

}  // namespace
}  // namespace qv::test
