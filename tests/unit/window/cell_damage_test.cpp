/*
 * Checks how CellDamage gathers the changed cells of a text page into a few boxes, and how
 * AnyBlinkBit scans a page for blinking attributes. Reset sets the page size and clears old marks;
 * cells are then marked singly, by whole row or by comparing two pages, and Any and Boxes report
 * the result. Fixed tables pin down the joining rules, while a pseudo-random run checks that no
 * marked cell is lost and that the number of boxes stays bounded.
 */
#include "platform/window/cell_damage.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>


namespace qv {
namespace {

struct Cell {
  int column, row;
};

// Within a row a gap of three unmarked cells is bridged: columns 10 and 14 join, 10 and 15 do not.
// Between rows there is no such allowance: boxes must touch, at least by a corner, so columns 1
// and 5 on neighbouring rows stay apart.
TEST(CellDamage, MarkedCellsAsFewBoxes) {
  struct Case {
    const char* what;
    std::vector<Cell> marked;
    // Corners are inclusive, given as column, row, column, row. Whole vectors are compared, so the
    // order of the boxes counts too: row by row, from the left.
    std::vector<CellBox> boxes;
  } kCases[] = {
      {"nothing", {}, {}},
      {"one cell", {{5, 3}}, {{5, 3, 5, 3}}},
      // The main menu's two arrows, 60 columns apart: two boxes, not the row.
      {"two far cells", {{10, 4}, {70, 4}}, {{10, 4, 10, 4}, {70, 4, 70, 4}}},
      {"a gap of three joins", {{10, 4}, {14, 4}}, {{10, 4, 14, 4}}},
      {"a gap of four does not", {{10, 4}, {15, 4}}, {{10, 4, 10, 4}, {15, 4, 15, 4}}},
      {"a column down", {{7, 1}, {7, 2}, {7, 3}}, {{7, 1, 7, 3}}},
      {"rows apart stay apart", {{7, 1}, {7, 3}}, {{7, 1, 7, 1}, {7, 3, 7, 3}}},
      {"touching corners join", {{7, 1}, {8, 2}}, {{7, 1, 8, 2}}},
      {"a step down and across", {{0, 0}, {1, 0}, {5, 1}, {6, 1}}, {{0, 0, 1, 0}, {5, 1, 6, 1}}},
      {"outside the page", {{-1, 0}, {80, 0}, {0, 25}, {0, -1}}, {}},
      {"the corners", {{0, 0}, {79, 24}}, {{0, 0, 0, 0}, {79, 24, 79, 24}}},
  };
  for (const Case& c : kCases) {
    CellDamage d;
    d.Reset(80, 25);
    for (const Cell& m : c.marked) d.Mark(m.column, m.row);
    EXPECT_EQ(d.Any(), !c.boxes.empty()) << c.what;
    EXPECT_EQ(d.Boxes(), c.boxes) << c.what;
  }
}

// Whatever is marked, every marked cell is in a box, and there are never
// more boxes than a frame sends.
TEST(CellDamage, BoxesHoldEveryMarkedCell) {
  uint32_t seed = 1;
  for (int round = 0; round < 200; ++round) {
    CellDamage d;
    d.Reset(80, 25);
    std::vector<Cell> marked;
    int n = 1 + round % 60;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The shifts drop the generator's low bits, which repeat in short cycles, and leave values
      // small enough to be non-negative as int.
      Cell c{int(seed >> 8) % 80, int(seed >> 20) % 25};
      marked.push_back(c);
      d.Mark(c.column, c.row);
    }
    // The row's cells are not added to marked; they only give Boxes more to fit under its limit.
    if (round % 7 == 0) d.MarkRow(round % 25);
    std::vector<CellBox> boxes = d.Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_LE(int(boxes.size()), CellDamage::kMostBoxes);
    for (const Cell& c : marked) {
      bool in = false;
      for (const CellBox& b : boxes) {
        in = in || (c.column >= b.column0 && c.column <= b.column1 && c.row >= b.row0 &&
                    c.row <= b.row1);
      }
      EXPECT_TRUE(in) << "round " << round << " cell " << c.column << "," << c.row;
    }
  }
}

TEST(CellDamage, DifferingCellsByCharacterOrAttribute) {
  std::vector<uint8_t> before(size_t(80) * 25 * 2, 0x20), after;
  after = before;
  after[(3 * 80 + 4) * 2] = 'x';           // a character
  after[(3 * 80 + 70) * 2 + 1] = 0x1F;     // an attribute alone
  after[(24 * 80 + 79) * 2 + 1] = 0x9F;    // the last cell
  CellDamage d;
  d.Reset(80, 25);
  d.MarkDiffering(before.data(), after.data());
  EXPECT_EQ(d.Boxes(), (std::vector<CellBox>{{4, 3, 4, 3}, {70, 3, 70, 3}, {79, 24, 79, 24}}));
  d.Reset(80, 25);
  d.MarkDiffering(before.data(), before.data());
  EXPECT_FALSE(d.Any());
  // A whole row marked is one box across the page.
  d.MarkRow(7);
  EXPECT_EQ(d.Boxes(), (std::vector<CellBox>{{0, 7, 79, 7}}));
}

// Only an attribute's bit 7 blinks, wherever on the page it stands; the
// characters' (the menus' arrows, 0xAE) do not.
TEST(CellDamage, AnyBlinkBitLooksAtEveryAttributeAndNoCharacter) {
  struct Case {
    const char* what;
    // 2001 cells make 4002 bytes, two more than a multiple of 8, so a scan by larger words must
    // still see the last cell.
    int cells;
    int blinkingCell;  // -1: none
    uint8_t character, attribute;
  } kCases[] = {
      {"nothing blinks", 2000, -1, 0xAE, 0x7F},
      {"the first cell", 2000, 0, ' ', 0x9F},
      {"the last cell", 2000, 1999, ' ', 0x80},
      {"a cell within", 2000, 1003, ' ', 0xF1},
      {"the last of an odd page", 2001, 2000, ' ', 0x80},
      {"one cell alone", 1, 0, ' ', 0x80},
      {"characters with bit 7 only", 2001, -1, 0xFF, 0x7F},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> page;
    for (int i = 0; i < c.cells; ++i) {
      page.push_back(c.character);
      // Bit 7 is cleared in the other cells, so 0x9F blinks in one cell and stands as 0x1F
      // elsewhere.
      page.push_back(i == c.blinkingCell ? c.attribute : uint8_t(c.attribute & 0x7F));
    }
    EXPECT_EQ(AnyBlinkBit(page.data(), page.size()), c.blinkingCell >= 0) << c.what;
  }
  EXPECT_FALSE(AnyBlinkBit(nullptr, 0));
}

}  // namespace
}  // namespace qv
