// The whole picture: what counts as scrolled off, what a mode set forgets,
// and where the screen's part ends.
#include "render/whole_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pc.h"

namespace qv::test {
namespace {

// The characters of each row of collected cells, trailing blanks dropped.
std::vector<std::string> RowTexts(const std::vector<uint8_t>& cells, int columns) {
  std::vector<std::string> rows;
  // A cell is two bytes, its character and then its attribute, so a row of 80 columns takes 160
  // bytes.
  for (size_t at = 0; at < cells.size(); at += size_t(columns) * 2) {
    std::string r;
    for (int c = 0; c < columns; ++c) r.push_back(char(cells[at + size_t(c) * 2]));
    // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
    // is erased and the row reads as "".
    r.erase(r.find_last_not_of(' ') + 1);
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::string> Numbered(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back("line " + std::to_string(i));
  return v;
}

struct Watched {
  Pc pc;
  WholePicture whole;
  // The watcher is set before any text is written, so it is in place for the first row that
  // scrolls.
  Watched() { pc.machine.SetScreenWatcher(&whole); }
  void Lines(int from, int to) {
    for (int i = from; i <= to; ++i) {
      pc.console.WriteText("line " + std::to_string(i));
      pc.console.NewLine();
    }
  }
  std::vector<std::string> Collect() {
    const TextScreen& s = pc.machine.screen();
    return RowTexts(whole.Collect(s.ActivePage(), s.columns, s.rows), s.columns);
  }
};

TEST(WholePicture, RowsScrolledOffComeFirstOldestFirst) {
  Watched w;
  w.Lines(1, 60);
  EXPECT_EQ(w.whole.ScrolledRows(), 36u);
  // The 36 scrolled rows and the 24 filled rows of the screen make 60; the empty bottom row, where
  // the cursor waits, is left out.
  EXPECT_EQ(w.Collect(), Numbered(1, 60));
}

TEST(WholePicture, OnlyAFullWidthWindowFromTheTopRowCounts) {
  struct Case {
    const char* name;
    int left, top, right, bottom;
    size_t scrolled;
  };
  const Case cases[] = {
      {"the whole screen", 1, 1, 80, 25, 30},     {"full width, rows 1-10", 1, 1, 80, 10, 30},
      {"full width from row 2", 1, 2, 80, 25, 0}, {"not the left edge", 2, 1, 80, 25, 0},
      {"not the right edge", 1, 1, 79, 25, 0},
  };
  for (const Case& c : cases) {
    Watched w;
    w.pc.console.SetWindow(c.left, c.top, c.right, c.bottom);
    int height = c.bottom - c.top + 1;
    // The first height - 1 line ends only move down, so each window scrolls 30 times: 54 - 24 for
    // 25 rows, 39 - 9 for ten. An expected 0 therefore means scrolls that do not count, not a lack
    // of scrolls.
    w.Lines(1, height + 30 - 1);  // the last line's NewLine scrolls too
    EXPECT_EQ(w.whole.ScrolledRows(), c.scrolled) << c.name;
  }
}

TEST(WholePicture, AModeSetStartsAfresh) {
  Watched w;
  w.Lines(1, 40);
  w.pc.console.SetTextMode(3);
  w.Lines(100, 102);
  EXPECT_EQ(w.Collect(), Numbered(100, 102));

  // A clear is not a mode set: what scrolled off stays.
  Watched c;
  c.Lines(1, 40);
  c.pc.console.ClearScreen();
  c.Lines(100, 101);
  std::vector<std::string> want = Numbered(1, 16);
  for (const std::string& s : Numbered(100, 101)) want.push_back(s);
  EXPECT_EQ(c.Collect(), want);
}

TEST(WholePicture, ScreenRowsEndAtTheLastThatShowsSomething) {
  struct Case {
    const char* name;
    int row;  // 0-based row of the one set cell, -1 for none
    uint8_t ch, attr;
    int shown;
  };
  const Case cases[] = {
      {"an empty screen keeps one row", -1, ' ', 0x07, 1},
      {"a glyph", 9, 'x', 0x07, 10},
      {"a blank with a background", 19, ' ', 0x10, 20},
      {"code 0 is blank", 19, 0, 0x07, 1},
      {"code 255 is blank", 19, 255, 0x0F, 1},
      {"a blank in a bright foreground is blank", 19, ' ', 0x0F, 1},
      {"blink alone shows nothing", 19, ' ', 0x87, 1},
      {"the bottom row", 24, 0xDB, 0x00, 25},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> page(80 * 25 * 2);
    for (size_t i = 0; i < page.size(); i += 2) page[i] = ' ', page[i + 1] = 0x07;
    if (c.row >= 0) {
      // A row is 160 bytes, and byte 20 in it is column 10 counted from 0.
      page[size_t(c.row) * 160 + 20] = c.ch;
      page[size_t(c.row) * 160 + 21] = c.attr;
    }
    EXPECT_EQ(RowsShown(page.data(), 80, 25), c.shown) << c.name;
  }
}

TEST(WholePicture, ATallPictureIsCutAtTheLimit) {
  Pc pc;
  WholePicture whole(50);
  pc.machine.SetScreenWatcher(&whole);
  for (int i = 1; i <= 100; ++i) {
    pc.console.WriteText("line " + std::to_string(i));
    pc.console.NewLine();
  }
  const TextScreen& s = pc.machine.screen();
  // By now 76 rows have scrolled off and 24 lines stand on the screen. The limit of 50 keeps the
  // oldest rows, so nothing of the screen itself is left in the result.
  std::vector<uint8_t> cells = whole.Collect(s.ActivePage(), s.columns, s.rows);
  EXPECT_EQ(RowTexts(cells, 80), Numbered(1, 50));
  EXPECT_TRUE(whole.Cut(s.ActivePage(), s.columns, s.rows));
}

}  // namespace
}  // namespace qv::test
