/*
 * Feeds short byte streams to DrawCrunchedScreen over a buffer filled with a marker value, then
 * compares the buffer with what each stream should have drawn. The loop spreads a case's expected
 * runs into a map from byte offset to character and attribute, and wherever the map has no entry
 * the marker must still stand. So a stray write fails as surely as a missing one. The last test
 * pins down where reading stops.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pc/text_screen.h"
#include "screens/crunched.h"

namespace qv {
namespace {

// A case that drew 0xEE itself could not be told from one that drew nothing there; no expected
// character or attribute has that value.
constexpr uint8_t kUntouched = 0xEE;

// count cells of (ch, attr) from byte offset on.
struct Cells {
  // Counted in bytes, two a cell, so 160 is the start of the second row, and it must be even for
  // the checking loop to find it.
  size_t offset;
  size_t count;
  // 0 stands for 'A', 'B', 'C' in turn: {10, 3, 0, 0} expects A at 10, B at 12 and C at 14. So no
  // case can expect character 0 itself.
  uint8_t ch;
  uint8_t attr;
};

struct DecodeCase {
  const char* name;
  std::vector<uint8_t> stream;
  uint16_t destination;
  std::vector<Cells> written;  // every byte outside these stays untouched
};

// In {27, 17, 2, 'x'} the blink code gives 0x80, background 17 - 16 gives 0x10 and the foreground
// 2, together 0x92; the 9 after it replaces the low four bits alone, giving 0x99.
TEST(ScreensDecoder, ExpandsEachCodeExactly) {
  const std::vector<DecodeCase> cases = {
      {"empty stream", {}, 0, {}},
      {"text before any colour is black on black", {'A', 'B'}, 0, {{0, 1, 'A', 0}, {2, 1, 'B', 0}}},
      {"foreground and background codes", {4, 17, 'x'}, 0, {{0, 1, 'x', 0x14}}},
      {"foreground keeps background and blink",
       {27, 17, 2, 'x', 9, 'y'},
       0,
       {{0, 1, 'x', 0x92}, {2, 1, 'y', 0x99}}},
      {"background keeps foreground and blink",
       {27, 14, 23, 'x', 16, 'y'},
       0,
       {{0, 1, 'x', 0xFE}, {2, 1, 'y', 0x8E}}},
      {"blink toggles twice back", {27, 'a', 27, 'b'}, 0, {{0, 1, 'a', 0x80}, {2, 1, 'b', 0}}},
      {"28-31 change nothing", {28, 3, 29, 30, 31, 'z'}, 0, {{0, 1, 'z', 0x03}}},
      {"256 blanks from n = 255", {5, 25, 255, 'e'}, 0, {{0, 256, ' ', 5}, {512, 1, 'e', 5}}},
      {"a one-cell run puts a control glyph and no new line",
       {26, 0, 24, 'Z'},
       0,
       {{0, 1, 24, 0}, {2, 1, 'Z', 0}}},
      {"a run of a character", {12, 26, 4, 0xDB}, 0, {{0, 5, 0xDB, 0x0C}}},
      {"two line codes leave a row untouched",
       {'A', 24, 24, 'B'},
       0,
       {{0, 1, 'A', 0}, {320, 1, 'B', 0}}},
      {"the line code returns to the destination's column",
       {'A', 'B', 'C', 24, 'D'},
       10,
       {{10, 3, 0, 0}, {170, 1, 'D', 0}}},
      {"from row 10 the first line code goes to row 11",
       {'A', 24, 'B'},
       1440,
       {{1440, 1, 'A', 0}, {1600, 1, 'B', 0}}},
      {"the attribute carries across lines and runs",
       {14, 19, 'A', 24, 25, 1, 'B'},
       0,
       {{0, 1, 'A', 0x3E}, {160, 2, ' ', 0x3E}, {164, 1, 'B', 0x3E}}},
      {"a cell after column 80 lands on the next row", {26, 80, '-'}, 0, {{0, 81, '-', 0}}},
      {"a blank run cut off at the end is not taken", {'A', 25}, 0, {{0, 1, 'A', 0}}},
      {"a character run cut off after n is not taken", {'A', 26, 3}, 0, {{0, 1, 'A', 0}}},
      {"writes past text memory are dropped", {'A', 'B', 'C'}, 32764, {{32764, 2, 0, 0}}},
      {"a run past text memory stops at its end", {25, 255}, 32760, {{32760, 4, ' ', 0}}},
      {"a destination past text memory draws nothing", {'A', 24, 'B'}, 40000, {}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> video(kColourMemorySize, kUntouched);
    // 'A', 'B', 'C'... for runs given with ch 0: the stream's own letters, one a cell.
    std::map<size_t, std::pair<uint8_t, uint8_t>> expected;
    for (const Cells& run : c.written) {
      for (size_t i = 0; i < run.count; ++i) {
        const uint8_t ch = run.ch ? run.ch : static_cast<uint8_t>('A' + i);
        expected[run.offset + 2 * i] = {ch, run.attr};
      }
    }
    DrawCrunchedScreen(video.data(),
                       CrunchedScreen{c.stream.data(), static_cast<uint16_t>(c.stream.size())},
                       c.destination);
    for (size_t i = 0; i < video.size(); i += 2) {
      const auto it = expected.find(i);
      const uint8_t ch = it == expected.end() ? kUntouched : it->second.first;
      const uint8_t attr = it == expected.end() ? kUntouched : it->second.second;
      // The first wrong cell ends the whole test, so later cases do not run; the trace names the
      // case that failed.
      ASSERT_EQ(video[i], ch) << "character at offset " << i;
      ASSERT_EQ(video[i + 1], attr) << "attribute at offset " << i;
    }
  }
}

TEST(ScreensDecoder, ReadsNoByteBeyondTheLength) {
  // The length, not the data, ends the stream: what follows is never looked at.
  const uint8_t stream[] = {'A', 25, 9, 'B', 'C'};
  std::vector<uint8_t> video(kColourMemorySize, kUntouched);
  // Two bytes take in 'A' and the blank-run code but not its count; if the 9 were read, ten blanks
  // would start at offset 2.
  DrawCrunchedScreen(video.data(), stream, 0, 2);
  EXPECT_EQ(video[0], 'A');
  EXPECT_EQ(video[2], kUntouched);
}

}  // namespace
}  // namespace qv
