/*
 * Decodes each authored screen and compares it, cell by cell, with the picture it was made from. A
 * compressed stream is drawn onto a page filled with a marker byte, so that cells the picture
 * leaves out can be seen to stay untouched; a raw screen is compared byte by byte instead. A
 * separate walk over the byte codes then checks that no line runs past column 80, which the drawn
 * page alone could hide.
 */
#include "screens_authored.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pc/text_screen.h"
#include "screens/catalogue.h"

namespace qv {
namespace {

constexpr uint8_t kUntouched = 0xEE;

// Index 0 marks a screen that stands alone, so no number is added.
std::string Name(const AuthoredScreen& s) {
  return std::string(s.name) + (s.index ? " " + std::to_string(s.index) : "");
}

// The cells each line of a stream writes, walked from the byte codes alone.
std::vector<int> CellsPerLine(CrunchedScreen s) {
  // Bytes from 32 up write one cell, 24 starts a new line, and 25 and 26 write a run one longer
  // than their count byte: 26, 9, 196 gives ten cells. The remaining codes below 32 add none.
  std::vector<int> lines(1, 0);
  for (size_t i = 0; i < s.length; ++i) {
    const uint8_t b = s.data[i];
    if (b >= 32) {
      ++lines.back();
    } else if (b == 24) {
      lines.push_back(0);
    } else if (b == 25) {
      lines.back() += s.data[++i] + 1;
    } else if (b == 26) {
      lines.back() += s.data[++i] + 1;
      // Skips the character to repeat, which would otherwise be counted as a cell of its own.
      ++i;
    }
  }
  return lines;
}

TEST(ScreensAuthored, EveryStreamDecodesToItsPictureAndStaysInItsRows) {
  const auto& screens = AuthoredScreens();
  std::map<std::string, int> families;
  for (const AuthoredScreen& s : screens) ++families[s.name];
  const std::map<std::string, int> catalogue = {
      {"PickerPanelScreen", 1}, {"MainMenuScreen", 1},
      {"HelpMenuScreen", 1},    {"HelpTopicScreen", 13},
      {"VolumeScreen", 1},      {"SaverTimerScreen", 1},
      {"SaverTimePiece", 30},   {"DelayMeterScreen", 1},
      {"VideoModeScreen", 1},   {"ChangeDirectoryScreen", 1},
      {"FileMaskScreen", 1},    {"MouseScreen", 1},
      {"ModScreen", 1},         {"ExitDosScreen", 1},
      {"ExecuteScreen", 1},     {"SaverLogo", 1}};
  EXPECT_EQ(families, catalogue);

  for (const AuthoredScreen& s : screens) {
    SCOPED_TRACE(Name(s));
    // Three bytes a cell: character, attribute, and whether the screen draws it at all.
    const auto cell = [&](int r, int c) { return s.cells + (r * 80 + c) * 3; };
    if (s.raw) {
      ASSERT_EQ(s.stream.length, kSaverLogoBytes);
      // The raw form is plain pairs of character and attribute. The column i / 2 runs on past 80,
      // which leads into the following rows.
      for (int i = 0; i < kSaverLogoBytes; i += 2) {
        ASSERT_EQ(s.stream.data[i], cell(0, i / 2)[0]) << i;
        ASSERT_EQ(s.stream.data[i + 1], cell(0, i / 2)[1]) << i;
      }
      continue;
    }
    std::vector<uint8_t> video(kColourMemorySize, kUntouched);
    DrawCrunchedScreen(video.data(), s.stream, s.destination);
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        const uint8_t* want = cell(r, c);
        const uint8_t ch = want[2] ? want[0] : kUntouched, attr = want[2] ? want[1] : kUntouched;
        ASSERT_EQ(video[(r * 80 + c) * 2], ch) << "column " << c + 1 << ", row " << r + 1;
        ASSERT_EQ(video[(r * 80 + c) * 2 + 1], attr) << "column " << c + 1 << ", row " << r + 1;
      }
    }
    for (size_t i = 4000; i < video.size(); ++i) ASSERT_EQ(video[i], kUntouched) << i;
    // A line that ran past column 80 would spill into the next row, where the next line's
    // cells could hide it; so count the cells each line writes.
    const int startColumn = (s.destination / 2) % 80;
    const auto lines = CellsPerLine(s.stream);
    for (size_t l = 0; l < lines.size(); ++l) {
      EXPECT_LE(startColumn + lines[l], 80) << "line " << l + 1;
    }
  }
}

}  // namespace
}  // namespace qv
