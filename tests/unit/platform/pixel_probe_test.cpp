/*
 * Checks, on fixed byte strings and hand-filled reports, how a terminal's answers become a
 * decision about drawing pixels. Reply bytes are parsed into a PixelReport; that report, with the
 * place the program runs in, selects a protocol, and with the window's size it gives the pixels of
 * one cell. The same replies arrive mixed with typed keys, so the stripping functions are checked
 * on such mixtures too. The tests share no state.
 */
#include "platform/pixels/pixel_probe.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// What real and broken terminals answer, and what is made of it.
TEST(PixelProbe, AnswersAsTerminalsGiveThem) {
  struct Case {
    const char* name;
    std::string bytes;
    bool kitty, attributes, sixel;
    const char* version;
    int cellWidth, cellHeight, areaWidth, areaHeight;
  };
  // Size replies carry height before width: "6;20;10t" must come out as cellWidth 10 and
  // cellHeight 20, "4;600;900t" as an area 900 wide and 600 high. One bad number drops its whole
  // pair, so "6;0;10t" leaves the width 0 as well.
  const Case cases[] = {
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.35.2)\x1b\\\x1b[6;20;10t\x1b[4;600;900t\x1b[?62;c",
       true, true, false, "kitty(0.35.2)", 10, 20, 900, 600},
      {"xterm -ti vt340", "\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c", false, true,
       true, "XTerm(379)", 0, 0, 0, 0},
      {"kitty error", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;c", false, true, false, "", 0, 0,
       0, 0},
      {"another image's answer", "\x1b_Gi=7;OK\x1b\\\x1b[?62;c", false, true, false, "", 0, 0, 0, 0},
      // Class 4 is no sixel: only the attributes after the class are.
      {"class four", "\x1b[?4;6c", false, true, false, "", 0, 0, 0, 0},
      {"cut short", "\x1b_Gi=31;O", false, false, false, "", 0, 0, 0, 0},
      {"sizes wrong", "\x1b[6;0;10t\x1b[4;abc;900t\x1b[?1;2c", false, true, false, "", 0, 0, 0, 0},
      {"nothing", "", false, false, false, "", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelReport r = ParsePixelReport(c.bytes);
    EXPECT_EQ(r.kittyGraphics, c.kitty);
    EXPECT_EQ(r.attributes, c.attributes);
    EXPECT_EQ(r.sixel, c.sixel);
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(r.cellWidth, c.cellWidth);
    EXPECT_EQ(r.cellHeight, c.cellHeight);
    EXPECT_EQ(r.areaWidth, c.areaWidth);
    EXPECT_EQ(r.areaHeight, c.areaHeight);
  }
}

// Keys typed among the answers stay, in their order; the answers go.
TEST(PixelProbe, TypedKeysSurviveTheAnswers) {
  // The up arrow, "\x1b[A", opens with the same two bytes as the size and attribute replies, yet
  // has to come through untouched.
  EXPECT_EQ(WithoutPixelReplies("a\x1b_Gi=31;OK\x1b\\b\x1bP>|XTerm(379)\x1b\\c\x1b[6;20;10td"
                                "\x1b[4;600;900t\x1b[Ae\x1b[?62;4;22c"),
            "abcd\x1b[Ae");
  // A cut answer is left for the key decoder, which holds it.
  EXPECT_EQ(WithoutPixelReplies("x\x1b_Gi=31;O"), "x\x1b_Gi=31;O");
  // Only the form with the question mark is taken out; the plain one can be a key press.
  EXPECT_EQ(WithoutCursorReports("q\x1b[?5;7Rw\x1b[5;7R"), "qw\x1b[5;7R");
  int row = 0, column = 0;
  // The report is found behind a typed key, row first; its third number goes into neither output.
  ASSERT_TRUE(ParseCursorReport("z\x1b[?12;40;1R", row, column));
  EXPECT_EQ(row, 12);
  EXPECT_EQ(column, 40);
  EXPECT_FALSE(ParseCursorReport("\x1b[12;40R", row, column)) << "F3 with modifiers, no answer";
}

TEST(PixelProbe, ChoosingTheProtocol) {
  // The iterm report sets no capability flag, so its version text alone has to identify it.
  PixelReport kitty, sixel, iterm, both, none;
  kitty.kittyGraphics = true;
  sixel.sixel = true;
  iterm.version = "iTerm2 3.5.0";
  both.kittyGraphics = both.sixel = true;
  const PixelPlace plain, tmux{true, false}, itermApp{false, true};
  struct Case {
    PixelProtocol asked;
    const PixelReport* report;
    const PixelPlace* place;
    PixelProtocol want;
  };
  // Auto prefers kitty to sixel. The tmux place rules out kitty, even when asked for by name, but
  // lets sixel through. Elsewhere a protocol asked for by name needs no support in the report.
  const Case cases[] = {
      {PixelProtocol::Auto, &kitty, &plain, PixelProtocol::Kitty},
      {PixelProtocol::Auto, &both, &plain, PixelProtocol::Kitty},
      {PixelProtocol::Auto, &sixel, &plain, PixelProtocol::Sixel},
      {PixelProtocol::Auto, &iterm, &plain, PixelProtocol::Iterm},
      {PixelProtocol::Auto, &none, &itermApp, PixelProtocol::Iterm},
      {PixelProtocol::Auto, &none, &plain, PixelProtocol::Off},
      {PixelProtocol::Auto, &both, &tmux, PixelProtocol::Sixel},
      {PixelProtocol::Auto, &kitty, &tmux, PixelProtocol::Off},
      {PixelProtocol::Auto, &iterm, &tmux, PixelProtocol::Off},
      {PixelProtocol::Kitty, &none, &plain, PixelProtocol::Kitty},
      {PixelProtocol::Kitty, &kitty, &tmux, PixelProtocol::Off},
      {PixelProtocol::Sixel, &none, &plain, PixelProtocol::Sixel},
      {PixelProtocol::Off, &both, &plain, PixelProtocol::Off},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChoosePixelProtocol(c.asked, *c.report, *c.place), c.want)
        << PixelProtocolName(c.asked) << " -> " << PixelProtocolName(c.want);
  }
}

TEST(PixelProbe, CellSizeFromWhatIsKnown) {
  // This one report gathers fields from step to step, so each later call also sees the earlier
  // values.
  PixelReport r;
  int w = 0, h = 0;
  EXPECT_FALSE(CellPixels(80, 25, 0, 0, r, w, h));
  // Whole division drops the border: 484 / 80 gives 6 and 316 / 24 gives 13, with 4 pixels left
  // over each way.
  ASSERT_TRUE(CellPixels(80, 24, 484, 316, r, w, h));  // xterm's, with its border
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 13);
  r.areaWidth = 800, r.areaHeight = 500;
  ASSERT_TRUE(CellPixels(80, 25, 0, 0, r, w, h));
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 20);
  r.cellWidth = 9, r.cellHeight = 18;  // the cell report comes before the area
  ASSERT_TRUE(CellPixels(80, 25, 0, 0, r, w, h));
  EXPECT_EQ(w, 9);
  EXPECT_EQ(h, 18);
  // The 800 x 500 area is still set and gave 10 x 20 above, but it does not stand in for a bad
  // cell report.
  r.cellWidth = 1, r.cellHeight = 70000;
  EXPECT_FALSE(CellPixels(80, 25, 0, 0, r, w, h)) << "absurd answers are none";
}

}  // namespace
}  // namespace qv
