/*
 * Drives a Presenter with hand-built text screens, plays the bytes it returns into a small
 * in-memory terminal and compares that terminal's cells, cursor and modes with the screen. Show is
 * the usual path: Render turns a Screen's frame into bytes and VirtualTerminal::Feed parses them.
 * Presenter and terminal both keep state between frames, so output that is not fed leaves the
 * terminal behind what the presenter believes is shown. Resize comes before the first Render in
 * each test. Time is an argument, so a test picks the blink phase itself.
 */
#include "platform/terminal/presenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/palette.h"
#include "platform/raster/rom_fonts.h"

namespace qv {
namespace {

// The VGA blink: 16 frames of the 70 Hz display shown, 16 hidden.
constexpr uint64_t kBlinkHalfNs = 228'571'428;
// A phase starts exactly here, so kPhaseOn + 5 is still in the shown phase and the next change
// falls exactly on kPhaseOff.
constexpr uint64_t kPhaseOn = 1'000 * kBlinkHalfNs;  // an even phase: blinking cells show
constexpr uint64_t kPhaseOff = kPhaseOn + kBlinkHalfNs;

// A strict little terminal: it knows exactly the sequences the presenter
// may send and records anything else as an error, so a raw control byte
// from a cell cannot slip through.
struct VirtualTerminal {
  struct Cell {
    char32_t glyph = U' ';
    uint32_t fg = kDefault, bg = kDefault;
  };
  // The set top byte keeps this apart from 24-bit colours and from the indices 0-15, so a cell
  // never given a colour cannot pass a colour check by chance.
  static constexpr uint32_t kDefault = 0xFF000000;

  int columns, rows;
  std::vector<Cell> cells;
  int x = 0, y = 0;
  // The pen stays set from one Feed to the next, so a frame that wrongly relies on colours left by
  // an earlier one shows up in the cells.
  uint32_t fg = kDefault, bg = kDefault;
  bool cursorVisible = true;
  int cursorShape = 0;
  int syncDepth = 0;
  std::vector<std::string> errors;

  VirtualTerminal(int c, int r) : columns(c), rows(r), cells(size_t(c) * size_t(r)) {}

  const Cell& At(int cx, int cy) const { return cells[size_t(cy) * size_t(columns) + size_t(cx)]; }

  // Needs n in base..base+7 or base+60..base+67, which Sgr checks first; other values would index
  // outside the table. Example: 94 with base 30 is bright, 94 - 30 - 60 = 4 maps to PC 1, plus 8
  // gives 9, light blue.
  static uint32_t Ansi(int n, int base) {  // ANSI colour number back to a PC colour
    constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int bright = n >= base + 60;
    return uint32_t(kAnsiToPc[n - base - 60 * bright] + 8 * bright);
  }

  // Applies the parameters from left to right. The pen then holds either 0xRRGGBB or a PC index
  // 0-15, depending on the form sent, which is why tests without 24-bit colour compare with plain
  // indices.
  void Sgr(const std::vector<int>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      int v = p[i];
      if (v == 0) {
        fg = bg = kDefault;
      } else if ((v == 38 || v == 48) && i + 4 < p.size() + 0 && p[i + 1] == 2) {
        uint32_t rgb = uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 8 | uint32_t(p[i + 4]);
        (v == 38 ? fg : bg) = rgb;
        // The loop's own ++i takes the fifth parameter. Without this skip the 2 and the three
        // levels would be read as SGR codes of their own.
        i += 4;
      } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
        fg = Ansi(v, 30);
      } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
        bg = Ansi(v, 40);
      } else {
        errors.push_back("SGR " + std::to_string(v));
      }
    }
  }

  // Takes what stands between "ESC [" and the final byte. A leading '?' and a trailing space are
  // cut off and kept as flags, so "?2026" with 'h' becomes priv and p = {2026}.
  void Csi(const std::string& params, char final) {
    std::string body = params;
    bool priv = !body.empty() && body[0] == '?';
    if (priv) body.erase(0, 1);
    bool space = !body.empty() && body.back() == ' ';
    if (space) body.pop_back();
    std::vector<int> p;
    std::string num;
    // The added ';' flushes the last number, so p has at least one entry and p[0] can be read
    // below. Empty parameters give {0}, which makes a bare "ESC [ m" a reset.
    for (char c : body + ";") {
      if (c == ';') {
        p.push_back(num.empty() ? 0 : std::stoi(num));
        num.clear();
      } else if (c >= '0' && c <= '9') {
        num += c;
      } else {
        errors.push_back("bad parameter in CSI " + params + final);
        return;
      }
    }
    if (priv && (final == 'h' || final == 'l') && p.size() == 1) {
      if (p[0] == 25)
        cursorVisible = final == 'h';
      else if (p[0] == 2026)
        syncDepth += final == 'h' ? 1 : -1;
      else
        errors.push_back("mode " + params);
    } else if (space && final == 'q') {
      cursorShape = p[0];
    } else if (!priv && final == 'H' && p.size() == 2) {
      // The sequence is row first and counts from 1, the cells count from 0: "5;21" gives y = 4, x
      // = 20.
      y = p[0] - 1, x = p[1] - 1;
      if (x < 0 || y < 0 || x >= columns || y >= rows) errors.push_back("CUP outside");
    } else if (!priv && final == 'J' && p == std::vector<int>{2}) {
      // Erasing paints with the pen's background, so the colours set before it matter. The cursor
      // stays where it was.
      for (Cell& c : cells) c = Cell{U' ', kDefault, bg};
    } else if (!priv && final == 'K' && p == std::vector<int>{2}) {
      for (int cx = 0; cx < columns; ++cx) cells[size_t(y) * size_t(columns) + size_t(cx)] = {U' ', fg, bg};
    } else if (!priv && final == 'm') {
      Sgr(p);
    } else {
      // The Linux console's cursor sequence, private with final 'c', also ends here as an error,
      // so the test for it searches the bytes instead of feeding them.
      errors.push_back("CSI " + params + final);
    }
  }

  // There is no line wrap. After the last column x equals columns, which is allowed, but one more
  // glyph without a cursor move is an error, so the presenter has to position each row itself.
  void Glyph(char32_t g) {
    if (g < 0x20 || (g >= 0x7F && g < 0xA0)) errors.push_back("control character in text");
    if (x >= columns || y >= rows) {
      errors.push_back("text beyond the edge");
      return;
    }
    cells[size_t(y) * size_t(columns) + size_t(x)] = {g, fg, bg};
    ++x;
  }

  // Each call must hold complete sequences: nothing is carried over, and a CSI or UTF-8 character
  // cut off at the end is an error. Parsing stops there, since the bytes after it have no sure
  // meaning.
  void Feed(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
      uint8_t c = uint8_t(s[i]);
      if (c == 0x1B) {
        if (i + 1 >= s.size() || s[i + 1] != '[') {
          errors.push_back("ESC not starting a CSI");
          return;
        }
        // 0x20-0x3F covers digits, ';', '?' and the space before 'q'. The byte that ends the run
        // must be a final one, 0x40-0x7E.
        size_t j = i + 2;
        while (j < s.size() && uint8_t(s[j]) >= 0x20 && uint8_t(s[j]) <= 0x3F) ++j;
        if (j >= s.size() || uint8_t(s[j]) < 0x40 || uint8_t(s[j]) > 0x7E) {
          errors.push_back("unterminated CSI");
          return;
        }
        Csi(s.substr(i + 2, j - i - 2), s[j]);
        i = j + 1;
      } else if (c < 0x80) {
        // Raw control bytes such as a line feed come through here too, and Glyph records them as
        // errors.
        Glyph(c);
        ++i;
      } else {
        // Continuation bytes and the overlong leads 0xC0 and 0xC1 get length 0 and are refused.
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (len == 0 || i + size_t(len) > s.size()) {
          errors.push_back("bad UTF-8");
          return;
        }
        // The mask keeps the lead byte's payload bits. For E2 96 91, 0x7F >> 3 is 0x0F and leaves
        // 2; adding 0x16 and then 0x11, six bits each, gives U+2591.
        char32_t g = c & (0x7F >> len);
        for (int k = 1; k < len; ++k) g = (g << 6) | (uint8_t(s[i + size_t(k)]) & 0x3F);
        Glyph(g);
        i += size_t(len);
      }
    }
  }
};

// The 16 PC colours as a VGA shows them, brown included.
uint32_t Rgb24(uint8_t pc) {
  constexpr uint32_t kVga[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
  };
  return kVga[pc];
}

// A text screen as video memory holds it: two bytes per cell, character then attribute. It starts
// as blanks in 0x07, and tests set the cursor, pointer and look directly in frame.
struct Screen {
  int columns = 80, rows = 25;
  std::vector<uint8_t> cells;
  ScreenFrame frame;

  explicit Screen(int c = 80, int r = 25, uint16_t mode = 3) : columns(c), rows(r) {
    cells.resize(size_t(c) * size_t(r) * 2);
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
    frame.columns = c;
    frame.rows = r;
    frame.mode = mode;
    frame.grey = mode == 0 || mode == 2;
  }
  void Put(int x, int y, uint8_t ch, uint8_t attr) {
    cells[(size_t(y) * size_t(columns) + size_t(x)) * 2] = ch;
    cells[(size_t(y) * size_t(columns) + size_t(x)) * 2 + 1] = attr;
  }
  // Sets the pointer at each call, so it also holds after a Screen was copied. Put changes the
  // very buffer the previous frame pointed to, so a change can only be found against a copy of the
  // old cells.
  const ScreenFrame& Frame() {
    frame.cells = cells.data();
    return frame;
  }
};

// Draws one frame and feeds the bytes to the terminal; returns them.
std::string Show(Presenter& p, VirtualTerminal& t, Screen& s, uint64_t now = kPhaseOn) {
  // The message's errors.front() is evaluated only when the check fails, so an empty list is no
  // problem. The sync depth must be back at 0, or a real terminal would hold the frame back.
  std::string out = p.Render(s.Frame(), now);
  t.Feed(out);
  EXPECT_TRUE(t.errors.empty()) << t.errors.front();
  EXPECT_EQ(t.syncDepth, 0);
  return out;
}

// Every model cell is on the terminal as its glyph in its colours.
void ExpectShows(const VirtualTerminal& t, const Screen& s, int originX, int originY,
                 int width = 1) {
  // Holds for 24-bit colour with bit 7 clear, as that bit is ignored here. With width 2 only the
  // left column of each pair is compared. A failed ASSERT leaves this helper, not the calling
  // test.
  for (int y = 0; y < s.rows; ++y) {
    for (int x = 0; x < s.columns; ++x) {
      uint8_t ch = s.cells[(size_t(y) * size_t(s.columns) + size_t(x)) * 2];
      uint8_t attr = s.cells[(size_t(y) * size_t(s.columns) + size_t(x)) * 2 + 1];
      const auto& c = t.At(originX + x * width, originY + y);
      ASSERT_EQ(c.glyph, kCp437Glyphs[ch]) << x << "," << y;
      ASSERT_EQ(c.fg, Rgb24(attr & 15)) << x << "," << y;
      ASSERT_EQ(c.bg, Rgb24((attr >> 4) & 7)) << x << "," << y;
    }
  }
}

// Codes wrap at 256, so control codes are among them: (1,0) gets 7. The mask keeps the blink bit
// clear, so the picture is the same in both phases.
void FillPattern(Screen& s) {
  for (int y = 0; y < s.rows; ++y) {
    for (int x = 0; x < s.columns; ++x)
      s.Put(x, y, uint8_t(x * 7 + y * 3), uint8_t((x + y) & 0x7F));
  }
}

TEST(Presenter, FullRepaintShowsEveryCell) {
  Presenter p;
  p.Resize(80, 25);
  VirtualTerminal t(80, 25);
  Screen s;
  FillPattern(s);
  std::string out = Show(p, t, s);
  ExpectShows(t, s, 0, 0);
  EXPECT_EQ(out.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_TRUE(out.ends_with("\x1b[?2026l"));
  EXPECT_FALSE(t.cursorVisible);
}

TEST(Presenter, OnlyChangesAreSent) {
  Presenter p;
  p.Resize(80, 25);
  VirtualTerminal t(80, 25);
  Screen s;
  FillPattern(s);
  Show(p, t, s);
  EXPECT_EQ(p.Render(s.Frame(), kPhaseOn), "") << "an unchanged frame sends nothing";

  s.Put(40, 12, 0xDB, 0x4E);
  std::string diff = Show(p, t, s);
  ExpectShows(t, s, 0, 0);
  // Sending all of row 12 would take at least 80 bytes, one per glyph, so the bound proves that
  // only part of it went out.
  EXPECT_LT(diff.size(), 80u) << diff;

  // Two changes close together are one run; far apart, two jumps.
  s.Put(10, 3, 'a', 0x07);
  s.Put(12, 3, 'b', 0x07);
  Show(p, t, s);
  ExpectShows(t, s, 0, 0);
}

TEST(Presenter, InvalidateAndResizeRedrawFully) {
  Presenter p;
  p.Resize(80, 25);
  Screen s;
  FillPattern(s);
  VirtualTerminal t(80, 25);
  Show(p, t, s);
  // The cells have not changed, so without this call the next Render would send nothing and the
  // fresh terminal would stay empty.
  p.Invalidate();
  VirtualTerminal fresh(80, 25);  // what a child left behind is unknown
  Show(p, fresh, s);
  ExpectShows(fresh, s, 0, 0);
  // A new size forces the redraw without Invalidate. The spare two columns and rows centre the
  // picture at (1,1).
  p.Resize(82, 27);
  VirtualTerminal bigger(82, 27);
  Show(p, bigger, s);
  ExpectShows(bigger, s, 1, 1);
}

TEST(Presenter, BlinkingCellsShowTheirForegroundInOnePhaseOnly) {
  Presenter p;
  p.Resize(80, 25);
  VirtualTerminal t(80, 25);
  Screen s;
  // The comma runs Render first, as NextBlinkNs answers for the frame last drawn. UINT64_MAX means
  // that nothing blinks. These bytes are not fed, so only cell (3,4) can be checked on the
  // terminal afterwards.
  EXPECT_EQ((p.Render(s.Frame(), kPhaseOn), p.NextBlinkNs(kPhaseOn)), UINT64_MAX);
  s.Put(3, 4, 'X', 0x80 | 0x1E);  // blinking yellow on blue
  Show(p, t, s, kPhaseOn + 5);
  EXPECT_EQ(t.At(3, 4).fg, Rgb24(14));
  EXPECT_EQ(p.NextBlinkNs(kPhaseOn + 5), kPhaseOff);

  // Refresh gets no frame, only the time: it redraws the blinking cells of the last one, and
  // returns nothing while the phase stays the same.
  std::string off = p.Refresh(kPhaseOff);
  t.Feed(off);
  EXPECT_EQ(t.At(3, 4).glyph, U'X');
  EXPECT_EQ(t.At(3, 4).fg, Rgb24(1)) << "hidden: foreground = background";
  EXPECT_LT(off.size(), 60u);
  EXPECT_EQ(p.Refresh(kPhaseOff + 1), "");
  t.Feed(p.Refresh(kPhaseOff + kBlinkHalfNs));
  EXPECT_EQ(t.At(3, 4).fg, Rgb24(14));
  EXPECT_TRUE(t.errors.empty());
}

// With the adapter's blink off (iCE colours) bit 7 is a bright background
// and nothing blinks.
TEST(Presenter, BlinkOffShowsBrightBackgrounds) {
  for (bool trueColour : {true, false}) {
    SCOPED_TRACE(trueColour);
    Presenter p(trueColour);
    p.Resize(80, 25);
    VirtualTerminal t(80, 25);
    Screen s;
    s.frame.look.blinkEnabled = false;
    s.Put(3, 4, 'X', 0x80 | 0x1E);  // yellow on bright blue
    // The hidden phase is the telling one: a cell still treated as blinking would lose its
    // foreground here.
    Show(p, t, s, kPhaseOff);
    EXPECT_EQ(t.At(3, 4).glyph, U'X');
    EXPECT_EQ(t.At(3, 4).bg, trueColour ? Rgb24(9) : 9u);
    EXPECT_EQ(t.At(3, 4).fg, trueColour ? Rgb24(14) : 14u) << "shown in the hidden phase too";
    EXPECT_EQ(p.NextBlinkNs(kPhaseOff), UINT64_MAX);
    // Blink back on: the same cell blinks on blue again.
    s.frame.look.blinkEnabled = true;
    // The cell bytes are the same as in the last frame; the change of look alone must cause the
    // redraw.
    Show(p, t, s, kPhaseOff);
    EXPECT_EQ(t.At(3, 4).bg, trueColour ? Rgb24(1) : 1u);
    EXPECT_EQ(t.At(3, 4).fg, trueColour ? Rgb24(1) : 1u);
    EXPECT_TRUE(t.errors.empty());
  }
}

// A font of the picture's own cannot show: CP437's glyphs stand in and a
// line under the picture says so while it shows, where there is room.
TEST(Presenter, OwnFontNoticeUnderThePicture) {
  Presenter p;
  // Two rows more than the picture: it is centred on rows 1-25, which leaves row 26 for the
  // notice.
  p.Resize(80, 27);
  VirtualTerminal t(80, 27);
  Screen s;
  s.Put(0, 0, 0xB0, 0x07);
  std::vector<uint8_t> rows(256 * 16, 0xFF);
  s.frame.look.font = std::make_shared<const GlyphTable>(GlyphTable::FromBitmap(rows.data(), 256, 16));
  Show(p, t, s);
  auto line = [&](int y) {
    std::string out;
    for (int x = 0; x < 80; ++x) out += char(t.At(x, y).glyph < 128 ? t.At(x, y).glyph : '?');
    return out;
  };
  EXPECT_EQ(t.At(0, 1).glyph, U'\u2591') << "the CP437 glyph stands in";
  EXPECT_NE(line(26).find("own font cannot show"), std::string::npos) << line(26);
  s.frame.look.font.reset();
  Show(p, t, s);
  EXPECT_EQ(line(26), std::string(80, ' '));
  EXPECT_TRUE(t.errors.empty());
  // No room under the picture: no notice, nothing beyond the edge.
  Presenter tight;
  tight.Resize(80, 25);
  VirtualTerminal t25(80, 25);
  s.frame.look.font = std::make_shared<const GlyphTable>(GlyphTable::FromBitmap(rows.data(), 256, 16));
  Show(tight, t25, s);
  EXPECT_TRUE(t25.errors.empty());
}

TEST(Presenter, GreyModesShowLuminance) {
  for (bool trueColour : {true, false}) {
    Presenter p(trueColour);
    p.Resize(80, 25);
    VirtualTerminal t(80, 25);
    Screen s(80, 25, 2);
    s.Put(0, 0, 'G', 0x1E);  // yellow on blue
    s.Put(1, 0, 'G', 0x4F);  // white on red
    Show(p, t, s);
    for (auto [x, fgPc, bgPc] : {std::tuple{0, 14, 1}, std::tuple{1, 15, 4}}) {
      uint8_t fgLevel = Luminance(kVgaPalette[fgPc]), bgLevel = Luminance(kVgaPalette[bgPc]);
      if (trueColour) {
        // The multiplication copies the level into red, green and blue: 0x65 becomes 0x656565.
        EXPECT_EQ(t.At(x, 0).fg, uint32_t(fgLevel) * 0x010101u);
        EXPECT_EQ(t.At(x, 0).bg, uint32_t(bgLevel) * 0x010101u);
      } else {
        EXPECT_EQ(t.At(x, 0).fg, NearestGreyColour(fgLevel));
        EXPECT_EQ(t.At(x, 0).bg, NearestGreyColour(bgLevel));
      }
    }
  }
}

TEST(Presenter, SixteenColoursUseTheAnsiOrder) {
  Presenter p(false);
  p.Resize(80, 25);
  VirtualTerminal t(80, 25);
  Screen s;
  for (int c = 0; c < 16; ++c) s.Put(c, 0, 'x', uint8_t(c | (c & 7) << 4));
  std::string out = Show(p, t, s);
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(t.At(c, 0).fg, uint32_t(c));
    EXPECT_EQ(t.At(c, 0).bg, uint32_t(c & 7));
  }
  // The loop above reads colours back through the terminal's own table; searching the raw bytes
  // catches a mistake that both sides share.
  EXPECT_NE(out.find("\x1b[34;44m"), std::string::npos) << "PC blue is ANSI 4";
  EXPECT_NE(out.find("\x1b[91;41m"), std::string::npos) << "PC light red is ANSI 9";
  EXPECT_EQ(out.find("38;2"), std::string::npos);
}

TEST(Presenter, FortyColumnModesUseTwoTerminalColumnsPerCell) {
  Presenter p;
  p.Resize(80, 25);
  VirtualTerminal t(80, 25);
  Screen s(40, 25, 1);
  FillPattern(s);
  Show(p, t, s);
  ExpectShows(t, s, 0, 0, 2);
  // The second column of a cell is a blank on the cell's background, so coloured areas have no
  // gaps.
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(t.At(2 * x + 1, 7).glyph, U' ');
    EXPECT_EQ(t.At(2 * x + 1, 7).bg, t.At(2 * x, 7).bg);
  }
  int column, row;
  // Pointer positions count from 1 on both sides, so columns 79 and 80 both belong to cell 40.
  const int kCases[][3] = {{1, 1}, {2, 1}, {3, 2}, {79, 40}, {80, 40}};
  for (const auto& c : kCases) {
    p.MapPointer(c[0], 5, column, row);
    EXPECT_EQ(column, c[1]) << c[0];
    EXPECT_EQ(row, 5);
  }
}

TEST(Presenter, SmallScreensAreCentredAndPointerMapsThroughTheOffset) {
  Presenter p;
  p.Resize(100, 30);
  VirtualTerminal t(100, 30);
  Screen s;
  FillPattern(s);
  Show(p, t, s);
  ExpectShows(t, s, 10, 2);
  // The offsets are (100 - 80) / 2 = 10 and (30 - 25) / 2 = 2, so 50,15 is cell 40,13. One
  // coordinate outside the picture makes both results 0.
  struct {
    int termX, termY, column, row;
  } const kCases[] = {
      {11, 3, 1, 1}, {90, 27, 80, 25}, {10, 3, 0, 0},    {91, 3, 0, 0},
      {11, 2, 0, 0}, {11, 28, 0, 0},   {50, 15, 40, 13},
  };
  for (const auto& c : kCases) {
    int column, row;
    p.MapPointer(c.termX, c.termY, column, row);
    EXPECT_EQ(column, c.column) << c.termX << "," << c.termY;
    EXPECT_EQ(row, c.row) << c.termX << "," << c.termY;
  }
}

TEST(Presenter, TooSmallTerminalGetsANoticeUntilResized) {
  struct {
    int termColumns, termRows, columns, rows;
    const char* notice;
  } const kCases[] = {
      {70, 20, 80, 25, "quixview needs an 80 x 25 terminal (now 70 x 20)"},
      {80, 25, 80, 50, "quixview needs an 80 x 50 terminal (now 80 x 25)"},
      {79, 30, 40, 25, "quixview needs an 80 x 25 terminal (now 79 x 30)"},
  };
  for (const auto& c : kCases) {
    Presenter p;
    p.Resize(c.termColumns, c.termRows);
    Screen s(c.columns, c.rows, c.columns == 40 ? 1 : c.rows == 50 ? 259 : 3);
    std::string out = p.Render(s.Frame(), kPhaseOn);
    EXPECT_NE(out.find(c.notice), std::string::npos) << out;
    EXPECT_EQ(p.Render(s.Frame(), kPhaseOn), "");
    int column, row;
    p.MapPointer(1, 1, column, row);
    EXPECT_EQ(column, 0);
    // Grows only what was too small: 79 x 30 becomes 80 x 30, which puts the 25 rows at row 2.
    p.Resize(std::max(c.termColumns, 80), std::max(c.termRows, c.rows));
    VirtualTerminal t(p.TermColumns(), p.TermRows());
    Show(p, t, s);
    int width = c.columns == 40 ? 2 : 1;
    ExpectShows(t, s, (p.TermColumns() - c.columns * width) / 2, (p.TermRows() - c.rows) / 2,
                width);
  }
  // A very narrow terminal still gets the whole notice, wrapped.
  Presenter p;
  p.Resize(20, 10);
  Screen s;
  VirtualTerminal t(20, 10);
  t.Feed(p.Render(s.Frame(), kPhaseOn));
  EXPECT_TRUE(t.errors.empty());
}

TEST(Presenter, PointerIsShownAsAnInvertedCell) {
  Presenter p;
  p.Resize(80, 25);
  VirtualTerminal t(80, 25);
  Screen s;
  s.Put(5, 3, 'A', 0x1F);
  s.frame.pointerVisible = true;
  s.frame.pointerColumn = 5;
  s.frame.pointerRow = 3;
  Show(p, t, s);
  EXPECT_EQ(t.At(5, 3).glyph, U'A');
  // The driver's default masks (screen 77FFh, cursor 7700h) swap the
  // colours and drop intensity and blink, as the window draws it too.
  EXPECT_EQ(t.At(5, 3).fg, Rgb24(0)) << "white on blue becomes black on brown";
  EXPECT_EQ(t.At(5, 3).bg, Rgb24(6));
  // Cell 5 keeps its bytes, yet it must be redrawn in its own colours once the pointer has left.
  s.frame.pointerColumn = 6;
  Show(p, t, s);
  EXPECT_EQ(t.At(5, 3).fg, Rgb24(15));
  EXPECT_EQ(t.At(5, 3).bg, Rgb24(1));
}

TEST(Presenter, CursorIsShownAtItsPlaceAndShape) {
  Presenter p;
  p.Resize(100, 25);
  VirtualTerminal t(100, 25);
  Screen s;
  s.frame.cursorVisible = true;
  s.frame.cursorColumn = 9;
  s.frame.cursorRow = 4;
  Show(p, t, s);
  EXPECT_TRUE(t.cursorVisible);
  EXPECT_EQ(t.x, 10 + 9);
  EXPECT_EQ(t.y, 4);
  EXPECT_EQ(t.cursorShape, 3) << "underline for lines 6-7";

  s.frame.cursorColumn = 10;
  std::string moved = Show(p, t, s);
  // Row 4 + 1 and column 10 + 10 + 1, with the margin of 10. The exact match shows that a mere
  // move neither hides the cursor nor sends its shape again.
  EXPECT_EQ(moved, "\x1b[?2026h\x1b[5;21H\x1b[?2026l");

  s.frame.cursorStart = 0;
  Show(p, t, s);
  EXPECT_EQ(t.cursorShape, 1) << "block";

  s.Put(0, 0, 'Z', 0x07);
  std::string drawn = Show(p, t, s);
  EXPECT_NE(drawn.find("\x1b[?25l"), std::string::npos) << "hidden while drawing";
  EXPECT_TRUE(t.cursorVisible);
  // Drawing the 'Z' took the terminal's cursor to the top left, so it has to be put back even
  // though the frame's cursor did not move.
  EXPECT_EQ(t.x, 20);

  s.frame.cursorVisible = false;
  Show(p, t, s);
  EXPECT_FALSE(t.cursorVisible);
}

TEST(Presenter, LinuxConsoleGetsItsOwnCursorShapes) {
  Presenter p(false, true);
  p.Resize(80, 25);
  Screen s;
  s.frame.cursorVisible = true;
  std::string out = p.Render(s.Frame(), kPhaseOn);
  EXPECT_NE(out.find("\x1b[?2c"), std::string::npos);
  EXPECT_EQ(out.find(" q"), std::string::npos);
  s.frame.cursorStart = 0;
  EXPECT_NE(p.Render(s.Frame(), kPhaseOn).find("\x1b[?6c"), std::string::npos);
}

// No byte of a cell reaches the terminal raw: every code in every attribute,
// with and without 24-bit colour, gives only the presenter's own sequences.
TEST(Presenter, NoCellByteReachesTheTerminalRaw) {
  for (bool trueColour : {true, false}) {
    Presenter p(trueColour);
    p.Resize(80, 25);
    VirtualTerminal t(80, 25);
    Screen s;
    s.frame.pointerVisible = true;
    s.frame.cursorVisible = true;
    for (int attr = 0; attr < 256; ++attr) {
      for (int code = 0; code < 256; ++code)
        s.Put(code % 80, code / 80, uint8_t(code), uint8_t(attr));
      s.frame.pointerColumn = attr % 80;
      // One half period per attribute: even attributes are drawn in the shown phase, odd ones in
      // the hidden phase.
      std::string out = p.Render(s.Frame(), kPhaseOn + uint64_t(attr) * kBlinkHalfNs);
      for (size_t i = 0; i < out.size(); ++i) {
        uint8_t b = uint8_t(out[i]);
        ASSERT_FALSE(b < 0x20 && b != 0x1B) << "raw control byte " << int(b);
      }
      t.Feed(out);
      ASSERT_TRUE(t.errors.empty()) << t.errors.front();
      for (int code = 0; code < 256; ++code) {
        // The glyph must hold under the pointer and in the hidden phase too, as both change only
        // colours.
        ASSERT_EQ(t.At(code % 80, code / 80).glyph, kCp437Glyphs[code]);
      }
    }
  }
}

}  // namespace
}  // namespace qv
