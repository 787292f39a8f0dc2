#include "ansi/ansi_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/fatal_error.h"

namespace qv {
namespace {

// Reads the way the display does and spells the result: characters as
// themselves, '|' for a read that delivered nothing, '/' for a skipped line
// end, '$' where the end is reached.
std::string Trace(AnsiReader& reader, size_t maxSteps = 1000) {
  std::string out;
  for (size_t i = 0; i < maxSteps; ++i) {
    int c = reader.Read();
    out += c == AnsiReader::kNothing ? '|' : static_cast<char>(c);
    if (!reader.AtLineEnd()) continue;
    reader.SkipLineEnd();
    out += '/';
    if (reader.AtEnd()) return out + '$';
  }
  return out + "...";
}

TEST(AnsiReader, TextFileSemantics) {
  struct Case {
    std::string bytes;
    std::string trace;
  };
  const Case cases[] = {
      {"", "|/$"},
      {"AB", "AB/$"},
      {"AB\r\nCD\r\n", "AB/CD/$"},
      {"AB\rCD", "AB/CD/$"},
      {"AB\nCD", "AB\nCD/$"},
      {"AB\r\r\nCD", "AB/|/CD/$"},  // a CR alone, then an empty line
      {"AB\r\n\nCD", "AB/\nCD/$"},  // only one LF goes with the CR
      {"A\x1a"
       "B\r\nC",
       "A/$"},
      {"\x1a", "|/$"},
      {"AB\r\n\x1a"
       "CD",
       "AB/$"},
      {"\r\n\r\n", "|/|/$"},
  };
  for (const Case& c : cases) {
    AnsiReader reader;
    reader.OpenBytes(c.bytes);
    EXPECT_EQ(Trace(reader), c.trace) << c.bytes;
  }
}

TEST(AnsiReader, ReadAtALineEndStaysThere) {
  AnsiReader reader;
  reader.OpenBytes("A\r\nB");
  EXPECT_EQ(reader.Read(), 'A');
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.Read(), AnsiReader::kNothing);
  EXPECT_EQ(reader.Offset(), 1u);
  reader.SkipLineEnd();
  EXPECT_EQ(reader.Offset(), 3u);
  EXPECT_EQ(reader.Read(), 'B');
}

struct TempPath {
  std::string path =
      (std::filesystem::temp_directory_path() / ("qv-reader-" + std::to_string(getpid()) + ".ans"))
          .string();
  ~TempPath() { std::remove(path.c_str()); }
};

TEST(AnsiReader, FileMatchesMemoryAcrossChunks) {
  // Line ends split by chunk boundaries: a CR last in one chunk, its LF first
  // in the next; a Ctrl-Z just past the second boundary.
  const size_t chunk = AnsiReader::kChunkSize;
  std::string bytes(chunk - 1, 'a');
  bytes += "\r\n";
  bytes += std::string(chunk - 2, 'b');
  bytes +=
      "\r\n\x1a"
      "hidden";
  TempPath file;
  std::ofstream(file.path, std::ios::binary) << bytes;

  AnsiReader fromFile, fromMemory;
  fromFile.OpenFile(file.path);
  fromMemory.OpenBytes(bytes);
  std::string a = Trace(fromFile, 1 << 20), b = Trace(fromMemory, 1 << 20);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), 2 * chunk - 3 + 3);  // the characters, two '/' and '$'
  EXPECT_EQ(fromFile.Offset(), 2 * chunk + 1);
}

// A run ends before the first byte the display must act on: ESC, BEL, a
// line end, BS or LF, wherever it lies in a long stretch of text, of letters
// or of the other control characters (glyphs, which a run passes).
TEST(AnsiReader, OrdinaryRunStopsAtEveryByteActedOn) {
  std::string glyphs;
  for (int c = 0; c < 32; ++c) {
    if (c != 27 && c != 7 && c != '\r' && c != 26 && c != 8 && c != '\n') glyphs += char(c);
  }
  for (const std::string& text : {std::string(64, 'a'), glyphs + glyphs + glyphs}) {
    for (char stop : {'\x1b', '\a', '\r', '\x1a', '\b', '\n'}) {
      for (size_t at : {0u, 1u, 15u, 16u, 17u, 40u}) {
        std::string bytes = text;
        bytes[at] = stop;
        AnsiReader reader;
        reader.OpenBytes(bytes);
        EXPECT_EQ(reader.OrdinaryRun(4096).size(), at) << int(stop) << " at " << at;
        EXPECT_EQ(reader.OrdinaryRun(10).size(), std::min<size_t>(at, 10)) << int(stop);
      }
    }
    AnsiReader reader;
    reader.OpenBytes(text);
    EXPECT_EQ(reader.OrdinaryRun(4096).size(), text.size());
  }
  AnsiReader reader;
  std::string bytes(100, '\xdb');
  reader.OpenBytes(bytes);
  EXPECT_EQ(reader.OrdinaryRun(4096).size(), 100u);
}

TEST(AnsiReader, OpenFailuresGiveDosCodes) {
  struct Case {
    const char* path;
    int code;
  };
  const Case cases[] = {
      {"/nonexistent-qv-dir/none.ans", 3},  // path not found
      {"/dev/null/none.ans", 3},
      {"/dev/nonexistent-qv-file.ans", 2},  // file not found
  };
  for (const Case& c : cases) {
    AnsiReader reader;
    try {
      reader.OpenFile(c.path);
      ADD_FAILURE() << c.path;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.code, c.code) << c.path;
    }
  }
}

TEST(AnsiReader, ReadingADirectoryFails) {
  AnsiReader reader;
  try {
    reader.OpenFile(std::filesystem::temp_directory_path().string());
    reader.Read();
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, 5);
  }
}

}  // namespace
}  // namespace qv
