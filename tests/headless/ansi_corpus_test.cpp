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
#include "support/corpus.h"
#include "support/json.h"

namespace qv::test {
namespace {

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(QV_CORPUS_DIR "/ans", ec)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("");  // the test then reports the missing corpus
  return names;
}

// Tunes only pass virtual time; let them.
void NoTimeLimit(Pc& pc) {
  pc.host.SetTimeLimitNs(UINT64_MAX);
}

class AnsiCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(AnsiCorpus, DrawsToTheEnd) {
  QV_NEED_CORPUS(QV_CORPUS_DIR "/ans");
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

// A general ANSI renderer's expected cells (image-textmode's test vectors),
// where ours must agree by design. Their attributes are in ANSI colour order
// and are turned to PC order; a cell of theirs that is bright and blinks only
// blinks here, as one attribute takes effect at a time. Their canvas grows
// with the lines where our 25 rows scroll, so the blank lines the files end
// with are left out. Left out too is what rests on sequences this interpreter
// does not have: tab stops (a tab is a glyph), erasing part of the screen
// (ESC[1J clears all of it), ESC[?33h, 24-bit colour, and in clearscreen-0.ans
// what comes after ESC[2F ESC[J.
TEST(AnsiPeerVectors, CellsAgreeWithAGeneralRenderer) {
  const std::filesystem::path dir = QV_CORPUS_DIR "/peer-tests/image-textmode";
  QV_NEED_CORPUS(dir);
  const Json all = ParseJson(ReadFile(dir / "expected.json"));
  const struct {
    const char* file;
    size_t rows;
  } kRowsCompared[] = {
      {"tab.ans", 0},       {"clearscreen-1.ans", 0}, {"blink.ans", 0},
      {"test1-rgb.ans", 0}, {"clearscreen-0.ans", 3},
  };
  constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int cells = 0;
  for (const char* section : {"ansi", "ansimation"}) {
    ASSERT_EQ(all[section].kind, Json::Kind::Array) << section;
    for (const Json& entry : all[section].array) {
      const std::string& file = entry["file"].string;
      size_t rows = SIZE_MAX;
      for (const auto& r : kRowsCompared) {
        if (file == r.file) rows = r.rows;
      }
      std::string bytes = ReadFile(dir / section / file);
      ASSERT_FALSE(bytes.empty()) << file;
      bytes = bytes.substr(0, bytes.find('\x1a'));
      if (bytes.ends_with("\x1b[0m")) bytes.resize(bytes.size() - 4);
      bytes.resize(bytes.find_last_not_of("\r\n") + 1);
      Pc pc;
      ASSERT_EQ(DrawBytes(pc, bytes).result, DrawResult::Ended) << file;

      const Json& want =
          entry["expected"].IsNull() ? entry["expected_each_frame"] : entry["expected"];
      ASSERT_EQ(want.kind, Json::Kind::Array) << file;
      for (size_t row = 0; row < want.array.size() && row < rows; ++row) {
        const std::vector<Json>& line = want.array[row].array;
        for (size_t column = 0; column < line.size(); ++column) {
          const Json& cell = line[column];
          if (cell.IsNull()) continue;
          const int x = int(column) + 1, y = int(row) + 1;
          const Json& ch = cell["char"];
          const char expected =
              ch.kind == Json::Kind::Number ? char('0' + int(ch.number)) : ch.string.at(0);
          EXPECT_EQ(pc.Char(x, y), uint8_t(expected)) << file << " at " << x << "," << y;
          if (!cell["attr"].IsNull()) {
            const int a = int(cell["attr"].number);
            uint8_t pcAttr = uint8_t((a & 0x88) | kAnsiToPc[a & 7] | kAnsiToPc[(a >> 4) & 7] << 4);
            if (pcAttr & 0x80) pcAttr &= 0xF7;
            EXPECT_EQ(pc.Attr(x, y), pcAttr) << file << " at " << x << "," << y;
          }
          ++cells;
        }
      }
    }
  }
  EXPECT_GT(cells, 0);
}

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
