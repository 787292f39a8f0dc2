/*
 * Checks the string ScreenToText builds from pairs of character and attribute: colour escapes,
 * glyphs as UTF-8, line ends and the grey variant.
 */
#include "platform/text_render.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

TEST(TextRender, GlyphsColoursAndBlink) {
  // 0x9C is blink 0x80, background 1 and foreground 12; the third cell has the same attribute, so
  // its glyph follows with no new escapes.
  std::vector<uint8_t> cells = {'A', 0x1E, 0x01, 0x9C, 0xDB, 0x9C};  // 3 cells
  std::string text = ScreenToText(cells.data(), 3, 1);
  EXPECT_EQ(text,
            "\x1b[0m\x1b[38;2;255;255;85m\x1b[48;2;0;0;170mA"
            "\x1b[0;5m\x1b[38;2;255;85;85m\x1b[48;2;0;0;170m\u263A\u2588"
            "\x1b[0m\n");
}

TEST(TextRender, OneLinePerRowAndNoRawControlBytes) {
  std::vector<uint8_t> cells;
  for (int i = 0; i < 256; ++i) {
    cells.push_back(static_cast<uint8_t>(i));
    cells.push_back(0x07);
  }
  std::string text = ScreenToText(cells.data(), 16, 16);
  int lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since UTF-8 bytes from 0x80 up would be negative in a signed char and fail the
    // 0x20 test.
    unsigned char b = text[i];
    if (b == '\n') {
      ++lines;
    } else if (b == 0x1b) {
      ASSERT_EQ(text[i + 1], '[');
    } else {
      ASSERT_GE(b, 0x20) << "raw control byte at " << i;
      ASSERT_NE(b, 0x7F);
    }
  }
  EXPECT_EQ(lines, 16);
}

TEST(TextRender, GreyModesShowGrey) {
  std::vector<uint8_t> cells = {'x', 0x14};  // red on blue
  std::string text = ScreenToText(cells.data(), 1, 1, true);
  // Red 170 weighs 0.30 and gives 51; blue 170 weighs 0.11 and gives 18.7, rounded to 19.
  EXPECT_NE(text.find("38;2;51;51;51m"), std::string::npos) << text;
  EXPECT_NE(text.find("48;2;19;19;19m"), std::string::npos) << text;
}

}  // namespace
}  // namespace qv
