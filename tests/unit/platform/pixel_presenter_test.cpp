#include "platform/pixels/pixel_presenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ansi/ansi_reader.h"
#include "headless/ansi_fixture.h"
#include "platform/pixels/pixel_encode.h"
#include "platform/raster/rom_fonts.h"
#include "support/corpus.h"
#include "support/frame_of.h"
#include "support/pixel_terminal.h"

namespace qv::test {
namespace {

const RomFonts& Fonts() {
  static const RomFonts fonts = BuiltInRomFonts();
  return fonts;
}

// The colour a terminal shows for a palette entry: sixel carries whole
// percents, the others the levels themselves.
uint32_t Shown(Rgb c, PixelProtocol protocol) {
  auto level = [&](uint8_t v) -> unsigned {
    if (protocol != PixelProtocol::Sixel) return v;
    unsigned pct = (unsigned(v) * 100 + 127) / 255;
    return (pct * 255 + 50) / 100;
  };
  return level(c.r) << 16 | level(c.g) << 8 | level(c.b);
}

// Pixels of the screen that differ from the rasterized frame placed at
// place (scale included), and pixels drawn outside it that should not be.
struct Comparison {
  int wrong = 0, stray = 0, inked = 0;
};
Comparison Compare(const PixelScreen& screen, const IndexedImage& want, const PixelPlacement& p,
                   int cellWidth, int cellHeight, PixelProtocol protocol) {
  Comparison c;
  const int left = p.originColumn * cellWidth, top = p.originRow * cellHeight;
  const int right = left + p.columns * cellWidth, bottom = top + p.rows * cellHeight;
  const std::vector<uint32_t> shown = screen.Shown();
  for (int y = 0; y < screen.Height(); ++y) {
    for (int x = 0; x < screen.Width(); ++x) {
      uint32_t got = shown[size_t(y) * size_t(screen.Width()) + size_t(x)];
      bool inside = x >= left && x < right && y >= top && y < bottom;
      if (!inside) {
        c.stray += got != PixelScreen::kUnset;
        continue;
      }
      int px = (x - left - p.padX), py = (y - top - p.padY);
      uint32_t expect = Shown(want.palette[0], protocol);  // the padding
      if (px >= 0 && py >= 0 && px < want.width * p.scale && py < want.height * p.scale) {
        uint8_t index = want.At(px / p.scale, py / p.scale);
        expect = Shown(want.palette[index], protocol);
        c.inked += index != 0;
      }
      c.wrong += got != expect;
    }
  }
  return c;
}

constexpr PixelProtocol kProtocols[] = {PixelProtocol::Kitty, PixelProtocol::Sixel,
                                        PixelProtocol::Iterm};

// Corpus pictures in the three text geometries, drawn on terminals of cells
// 10 x 20 (the picture fits once) and 7 x 9 at 240 x 100 (twice, with the
// padding split around it): every pixel as the rasterizer made it.
TEST(PixelPresenter, CorpusPicturesPixelForPixel) {
  QV_NEED_CORPUS(QV_CORPUS_DIR "/ans");
  struct Case {
    const char* file;
    uint16_t mode;
  };
  const Case cases[] = {{"ansilove__ave-love.ans", 3},
                        {"ansilove__ave-love.ans", 1},
                        {"ansilove__ave-love.ans", 259},
                        {"ansilust__test_16colors.ans", 3},
                        {"ansilove__cl!-al04.ans", 259}};
  struct Term {
    int columns, rows, cellWidth, cellHeight;
  };
  const Term terms[] = {{90, 30, 10, 20}, {240, 100, 7, 9}};
  for (const Case& c : cases) {
    std::string path = std::string(QV_CORPUS_DIR "/ans/") + c.file;
    Pc pc;
    pc.host.SetTimeLimitNs(UINT64_MAX);
    AnsiReader reader;
    reader.OpenFile(path);
    DrawBytes(pc, reader, 0, c.mode, std::filesystem::file_size(path) + 1);
    ScreenFrame f = FrameOf(pc.machine.screen());
    IndexedImage want;
    RasterOptions o;
    Rasterize(f, Fonts(), o, want);
    for (const Term& t : terms) {
      for (PixelProtocol protocol : kProtocols) {
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode) + " " +
                     PixelProtocolName(protocol) + " cells " + std::to_string(t.cellWidth) + "x" +
                     std::to_string(t.cellHeight));
        PixelPresenter presenter(protocol, Fonts(), true, false);
        presenter.Resize(t.columns, t.rows, t.cellWidth, t.cellHeight);
        PixelScreen screen(t.columns, t.rows, t.cellWidth, t.cellHeight);
        screen.Feed(presenter.Render(f, 0));
        ASSERT_TRUE(presenter.ShowingPixels());
        PixelPlacement p = PlacePixels(want.width, want.height, t.columns, t.rows, t.cellWidth,
                                       t.cellHeight, protocol != PixelProtocol::Kitty);
        ASSERT_TRUE(p.fits);
        EXPECT_EQ(p.scale, t.cellWidth == 7 ? 2 : 1);
        Comparison got = Compare(screen, want, p, t.cellWidth, t.cellHeight, protocol);
        EXPECT_EQ(screen.BadImages(), 0);
        EXPECT_EQ(got.wrong, 0);
        EXPECT_EQ(got.stray, 0);
        EXPECT_GT(got.inked, 2000) << "the picture should not be empty";
        EXPECT_EQ(screen.TextCharacters(), 0u) << "no text beside the images";
      }
    }
  }
}

// A frame of given cells, for the small cases.
struct Cells {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(80 * 25 * 2, 0);
  ScreenFrame Frame() {
    ScreenFrame f;
    f.cells = bytes.data();
    return f;
  }
  void Put(int column, int row, uint8_t ch, uint8_t attr) {
    bytes[size_t(row * 80 + column) * 2] = ch;
    bytes[size_t(row * 80 + column) * 2 + 1] = attr;
  }
};

// What the screen shows equals the frame rasterized with these phases.
void ExpectShowsOn(const PixelScreen& screen, const ScreenFrame& f, RasterOptions o,
                   PixelProtocol protocol, int columns, int rows, int cellWidth, int cellHeight) {
  IndexedImage want;
  Rasterize(f, Fonts(), o, want);
  PixelPlacement p = PlacePixels(want.width, want.height, columns, rows, cellWidth, cellHeight,
                                 protocol != PixelProtocol::Kitty);
  Comparison got = Compare(screen, want, p, cellWidth, cellHeight, protocol);
  EXPECT_EQ(got.wrong, 0);
  EXPECT_EQ(got.stray, 0);
}
void ExpectShows(const PixelScreen& screen, const ScreenFrame& f, RasterOptions o,
                 PixelProtocol protocol) {
  ExpectShowsOn(screen, f, o, protocol, 90, 30, 10, 20);
}

// A change sends the terminal rows it touches and no others; what the
// terminal then shows is the new frame.
TEST(PixelPresenter, OnlyTheChangedRowsGo) {
  for (PixelProtocol protocol : kProtocols) {
    SCOPED_TRACE(PixelProtocolName(protocol));
    Cells cells;
    for (int x = 0; x < 80; ++x) cells.Put(x, 3, 'A' + x % 26, 0x1E);
    PixelPresenter presenter(protocol, Fonts(), true, false);
    presenter.Resize(90, 30, 10, 20);
    PixelScreen screen(90, 30, 10, 20);
    screen.Feed(presenter.Render(cells.Frame(), 0));
    int first = screen.Images();
    ASSERT_GT(first, 0);
    // Row 10 of the picture is pixel rows 160-175, inside one 20-pixel row.
    cells.Put(40, 10, 0xDB, 0x4F);
    std::string change = presenter.Render(cells.Frame(), kPixelFrameNs);
    screen.Feed(change);
    EXPECT_EQ(screen.Images() - first, 1);
    EXPECT_LT(change.size(), 2000u);
    ExpectShows(screen, cells.Frame(), {}, protocol);
    // The same frame again sends nothing.
    EXPECT_EQ(presenter.Render(cells.Frame(), 2 * kPixelFrameNs), "");
  }
}

// A menu's moving arrows, as its bar animation draws them: a glyph at each
// end of a label, cycling through colours and stepping inwards and back.
struct Arrows {
  static constexpr int kRow = 6, kLeft = 28, kRight = 55;
  static constexpr uint8_t kColours[7] = {0x0, 0x8, 0x4, 0xC, 0x4, 0x8, 0x1};
  int step = 0;
  void Draw(Cells& cells) {
    const int cycle = step / 7, colour = kColours[step % 7];
    int offset = cycle % 8;  // 0 1 2 3 4 4 3 2 1 0 ...
    offset = offset < 5 ? offset : 8 - offset;
    const uint8_t attr = uint8_t(0x10 | colour);
    cells.Put(kLeft + offset, kRow, 0xAE, attr);
    cells.Put(kRight - offset, kRow, 0xAF, attr);
    ++step;
  }
};

// The animation sends only the cells it changes, as small images at their
// places: pixel for pixel the frame each time, a few hundred bytes a frame,
// and kitty's images, once sent, only placed again; the terminal is left
// holding a bounded number of them. Cells that straddle the terminal's cells
// (6 x 13) and a picture at twice its size (7 x 9) as well.
TEST(PixelPresenter, AnimationGoesAsSmallImages) {
  struct Term {
    int columns, rows, cellWidth, cellHeight;
    size_t bytesPerFrame[3];  // after the first cycle, at most: kitty, sixel, iTerm2
  };
  // The whole label's row would be 1.2 to 4 kB.
  const Term terms[] = {{90, 30, 10, 20, {300, 400, 900}},
                        {130, 40, 6, 13, {500, 500, 1200}},
                        {240, 100, 7, 9, {500, 500, 900}}};
  for (const Term& t : terms) {
    for (PixelProtocol protocol : kProtocols) {
      SCOPED_TRACE(std::string(PixelProtocolName(protocol)) + " cells " +
                   std::to_string(t.cellWidth) + "x" + std::to_string(t.cellHeight));
      Cells cells;
      for (int x = Arrows::kLeft; x <= Arrows::kRight; ++x) cells.Put(x, Arrows::kRow, ' ', 0x1F);
      for (int x = 0; x < 11; ++x) cells.Put(33 + x, Arrows::kRow, "Nine Lives!"[x], 0x1F);
      for (int x = 0; x < 80; ++x) cells.Put(x, 24, 0xB1, 0x19);
      PixelPresenter presenter(protocol, Fonts(), true, false);
      presenter.Resize(t.columns, t.rows, t.cellWidth, t.cellHeight);
      PixelScreen screen(t.columns, t.rows, t.cellWidth, t.cellHeight);
      uint64_t now = 0;
      screen.Feed(presenter.Render(cells.Frame(), now));
      ExpectShowsOn(screen, cells.Frame(), {}, protocol, t.columns, t.rows, t.cellWidth,
                    t.cellHeight);
      Arrows arrows;
      size_t most = 0, later = 0;
      int sent = 0;
      // Ten cycles of the arrows' walk, one frame each pace step.
      for (int frame = 0; frame < 7 * 10 * 10; ++frame) {
        arrows.Draw(cells);
        now += kPixelFrameNs;
        std::string out = presenter.Render(cells.Frame(), now);
        screen.Feed(out);
        sent += !out.empty();
        if (frame >= 7 * 10) {
          most = std::max(most, out.size());
          // A look seen before is only placed again.
          if (protocol == PixelProtocol::Kitty) later += out.find("a=t") != std::string::npos;
        }
        if (frame % 37 == 0 || frame == 7 * 10 * 10 - 1) {
          ExpectShowsOn(screen, cells.Frame(), {}, protocol, t.columns, t.rows, t.cellWidth,
                        t.cellHeight);
        }
      }
      EXPECT_GT(sent, 600) << "the arrows change every frame";
      EXPECT_LE(most, t.bytesPerFrame[int(protocol) - int(PixelProtocol::Kitty)]);
      EXPECT_EQ(later, 0u) << "kitty transmitted a look it already holds";
      EXPECT_EQ(screen.BadImages(), 0);
      if (protocol == PixelProtocol::Kitty) {
        EXPECT_LE(screen.KittyPlacements(), size_t(t.rows + 8));
        EXPECT_LE(screen.KittyImagesHeld(), size_t(t.rows + 100));
        screen.Feed(presenter.TakeDown());
        EXPECT_FALSE(screen.KittyPlaced());
        EXPECT_EQ(screen.KittyImagesHeld(), 0u) << "every image of ours deleted";
      }
    }
  }
}

// Each cell of a row changed alone (its background, so that every dot of it
// changes, the ninth too) on terminals whose cells cut the VGA's cells
// differently: after each frame the screen is the frame.
TEST(PixelPresenter, EveryCellAloneWhereverTheTerminalsCellsCutIt) {
  struct Term {
    int columns, rows, cellWidth, cellHeight;
  };
  const Term terms[] = {{90, 30, 10, 20}, {130, 40, 6, 13}, {240, 100, 7, 9}};
  for (const Term& t : terms) {
    for (PixelProtocol protocol : kProtocols) {
      SCOPED_TRACE(std::string(PixelProtocolName(protocol)) + " cells " +
                   std::to_string(t.cellWidth) + "x" + std::to_string(t.cellHeight));
      Cells cells;
      for (int x = 0; x < 80; ++x) cells.Put(x, 3, 'o', 0x17);
      PixelPresenter presenter(protocol, Fonts(), true, false);
      presenter.Resize(t.columns, t.rows, t.cellWidth, t.cellHeight);
      PixelScreen screen(t.columns, t.rows, t.cellWidth, t.cellHeight);
      uint64_t now = 0;
      screen.Feed(presenter.Render(cells.Frame(), now));
      for (int x = 0; x < 80; ++x) {
        cells.Put(x, 3, 'o', 0x47);
        screen.Feed(presenter.Render(cells.Frame(), now += kPixelFrameNs));
        ExpectShowsOn(screen, cells.Frame(), {}, protocol, t.columns, t.rows, t.cellWidth,
                      t.cellHeight);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// What changed in the cells but not in the pixels sends nothing; new
// colours (a palette of the program's own) send everything again, the small
// images kept from before included.
TEST(PixelPresenter, PixelsDecideWhatGoes) {
  for (PixelProtocol protocol : kProtocols) {
    SCOPED_TRACE(PixelProtocolName(protocol));
    Cells cells;
    for (int x = 0; x < 80; ++x) cells.Put(x, 3, ' ', 0x17);
    PixelPresenter presenter(protocol, Fonts(), true, false);
    presenter.Resize(90, 30, 10, 20);
    PixelScreen screen(90, 30, 10, 20);
    uint64_t now = 0;
    screen.Feed(presenter.Render(cells.Frame(), now));
    // A space's foreground shows nowhere.
    cells.Put(10, 3, ' ', 0x1E);
    EXPECT_EQ(presenter.Render(cells.Frame(), now += kPixelFrameNs), "");
    // A glyph in two colours, back and forth: the second time from what was kept.
    for (int i = 0; i < 4; ++i) {
      cells.Put(12, 3, 'A', i % 2 ? 0x1C : 0x1A);
      std::string out = presenter.Render(cells.Frame(), now += kPixelFrameNs);
      EXPECT_FALSE(out.empty());
      screen.Feed(out);
    }
    ExpectShows(screen, cells.Frame(), {}, protocol);
    ScreenFrame f = cells.Frame();
    f.look.ownPalette = true;
    f.look.palette = kVgaPalette;
    f.look.palette[1] = {0x12, 0x34, 0x56};
    f.look.palette[0xA] = {0x65, 0x43, 0x21};
    screen.Feed(presenter.Render(f, now += kPixelFrameNs));
    ExpectShows(screen, f, {}, protocol);
    for (int i = 0; i < 2; ++i) {
      cells.Put(12, 3, 'A', i % 2 ? 0x1C : 0x1A);
      f.cells = cells.bytes.data();
      screen.Feed(presenter.Render(f, now += kPixelFrameNs));
      ExpectShows(screen, f, {}, protocol);
    }
    EXPECT_EQ(screen.BadImages(), 0);
  }
}

// Frames closer than the pace wait for it; the one that waited is the one
// then sent.
TEST(PixelPresenter, FramesKeepThePace) {
  Cells cells;
  PixelPresenter presenter(PixelProtocol::Kitty, Fonts(), true, false);
  presenter.Resize(90, 30, 10, 20);
  PixelScreen screen(90, 30, 10, 20);
  const uint64_t t0 = 1'000'000'000;
  screen.Feed(presenter.Render(cells.Frame(), t0));
  cells.Put(0, 0, 'X', 0x07);
  EXPECT_EQ(presenter.Render(cells.Frame(), t0 + 5'000'000), "");
  cells.Put(1, 0, 'Y', 0x07);
  EXPECT_EQ(presenter.Render(cells.Frame(), t0 + 10'000'000), "");
  // Held back: by itself a little after the pace, so that the next frame
  // after the pace can take it along.
  const uint64_t due = t0 + kPixelFrameNs + kPixelLateNs;
  EXPECT_EQ(presenter.NextBlinkNs(t0 + 10'000'000), due);
  screen.Feed(presenter.Refresh(due));
  ExpectShows(screen, cells.Frame(), {}, PixelProtocol::Kitty);
  EXPECT_EQ(presenter.NextBlinkNs(due), UINT64_MAX) << "idle: no wake-ups";
  // A frame after the pace goes at once, the held-back change with it.
  cells.Put(2, 0, 'Z', 0x07);
  EXPECT_EQ(presenter.Render(cells.Frame(), due + 5'000'000), "");
  cells.Put(3, 0, 'W', 0x07);
  std::string next = presenter.Render(cells.Frame(), due + kPixelFrameNs);
  EXPECT_FALSE(next.empty());
  screen.Feed(next);
  ExpectShows(screen, cells.Frame(), {}, PixelProtocol::Kitty);
}

// Blinking text and the cursor change by the VGA's phases, each at its own
// rate; the terminal gets both phases.
TEST(PixelPresenter, BlinkAndCursorByTheirPhases) {
  for (PixelProtocol protocol : kProtocols) {
    SCOPED_TRACE(PixelProtocolName(protocol));
    Cells cells;
    cells.Put(5, 5, 'B', 0x8E);  // blinking yellow
    ScreenFrame f = cells.Frame();
    PixelPresenter presenter(protocol, Fonts(), true, false);
    presenter.Resize(90, 30, 10, 20);
    PixelScreen screen(90, 30, 10, 20);
    screen.Feed(presenter.Render(f, 0));
    RasterOptions on;
    ExpectShows(screen, f, on, protocol);
    EXPECT_EQ(presenter.NextBlinkNs(0), kTextBlinkHalfPeriodNs);
    screen.Feed(presenter.Refresh(kTextBlinkHalfPeriodNs));
    RasterOptions off;
    off.blinkVisible = false;
    ExpectShows(screen, f, off, protocol);

    // A visible cursor: its phase is the earlier wake-up.
    f.cursorVisible = true;
    f.cursorColumn = 10, f.cursorRow = 20;
    const uint64_t t = 10 * kTextBlinkHalfPeriodNs;  // text shown, cursor shown
    screen.Feed(presenter.Render(f, t));
    ExpectShows(screen, f, on, protocol);
    uint64_t next = presenter.NextBlinkNs(t);
    EXPECT_EQ(next, t + kCursorBlinkHalfPeriodNs);
    screen.Feed(presenter.Refresh(next));
    RasterOptions cursorOff;
    cursorOff.cursorVisible = false;
    ExpectShows(screen, f, cursorOff, protocol);
  }
}

// With the adapter's blink off (iCE colours) bit 7 is a bright background:
// drawn so, and nothing to wake up for.
TEST(PixelPresenter, BlinkOffShowsBrightBackgrounds) {
  Cells cells;
  cells.Put(5, 5, 'B', 0xCE);  // yellow on bright red
  ScreenFrame f = cells.Frame();
  f.look.blinkEnabled = false;
  PixelPresenter presenter(PixelProtocol::Kitty, Fonts(), true, false);
  presenter.Resize(90, 30, 10, 20);
  PixelScreen screen(90, 30, 10, 20);
  screen.Feed(presenter.Render(f, 0));
  ExpectShows(screen, f, {}, PixelProtocol::Kitty);
  EXPECT_EQ(presenter.NextBlinkNs(kPixelFrameNs), UINT64_MAX);
  // Blink on again: the same cells blink, and the frame is sent anew.
  f.look.blinkEnabled = true;
  std::string again = presenter.Render(f, kPixelFrameNs);
  EXPECT_NE(again.find("\x1b_G"), std::string::npos);
  screen.Feed(again);
  ExpectShows(screen, f, {}, PixelProtocol::Kitty);
  EXPECT_NE(presenter.NextBlinkNs(kPixelFrameNs), UINT64_MAX);
}

// A terminal too small for the picture's pixels gets cells; grown again, the
// pixels come back, and kitty's images are deleted before cells are drawn.
TEST(PixelPresenter, TooSmallForPixelsDrawsCells) {
  Cells cells;
  for (int x = 0; x < 80; ++x) cells.Put(x, 0, 'Q', 0x1F);
  PixelPresenter presenter(PixelProtocol::Kitty, Fonts(), true, false);
  presenter.Resize(90, 30, 10, 20);
  PixelScreen screen(90, 30, 10, 20);
  screen.Feed(presenter.Render(cells.Frame(), 0));
  ASSERT_TRUE(screen.KittyPlaced());
  // 80 x 25 cells of 8 x 16: room for the cells, not for 720 pixels.
  presenter.Resize(80, 25, 8, 16);
  std::string out = presenter.Refresh(kPixelFrameNs);
  EXPECT_FALSE(presenter.ShowingPixels());
  EXPECT_NE(out.find("\x1b_Ga=d"), std::string::npos);
  EXPECT_NE(out.find("QQQQ"), std::string::npos) << "the row drawn in cells";
  PixelScreen cellScreen(90, 30, 10, 20);
  screen.Feed(out);
  EXPECT_FALSE(screen.KittyPlaced());
  // A one-row terminal: the cell presenter's notice, no image.
  presenter.Resize(80, 1, 10, 20);
  out = presenter.Refresh(2 * kPixelFrameNs);
  EXPECT_EQ(out.find("\x1b_G"), std::string::npos);
  EXPECT_NE(out.find("quixview needs"), std::string::npos);
  // Unknown cell size: cells as well.
  presenter.Resize(200, 60, 0, 0);
  presenter.Refresh(3 * kPixelFrameNs);
  EXPECT_FALSE(presenter.ShowingPixels());
  presenter.Resize(90, 30, 10, 20);
  PixelScreen again(90, 30, 10, 20);
  again.Feed(presenter.Refresh(4 * kPixelFrameNs));
  EXPECT_TRUE(presenter.ShowingPixels());
  ExpectShows(again, cells.Frame(), {}, PixelProtocol::Kitty);
}

TEST(PixelPresenter, TakeDownDeletesEveryImageOfOurs) {
  Cells cells;
  for (int y = 0; y < 25; ++y) cells.Put(0, y, 'Z', 0x2F);
  PixelPresenter presenter(PixelProtocol::Kitty, Fonts(), true, false);
  presenter.Resize(90, 30, 10, 20);
  PixelScreen screen(90, 30, 10, 20);
  screen.Feed(presenter.Render(cells.Frame(), 0));
  ASSERT_TRUE(screen.KittyPlaced());
  screen.Feed(presenter.TakeDown());
  EXPECT_FALSE(screen.KittyPlaced());
  // After it the next frame is drawn whole again.
  screen.Feed(presenter.Refresh(kPixelFrameNs));
  ExpectShows(screen, cells.Frame(), {}, PixelProtocol::Kitty);
  screen.Feed(PixelPresenter::TakeDownAll(PixelProtocol::Kitty));
  EXPECT_FALSE(screen.KittyPlaced());
}

TEST(PixelPresenter, Placement) {
  struct Case {
    int w, h, columns, rows, cw, ch;
    bool spare;
    bool fits;
    int scale, pc, pr, ox, oy, padX, padY;
  };
  const Case cases[] = {
      // 720 x 400 on 90 x 30 cells of 10 x 20: 72 x 20 cells, centred.
      {720, 400, 90, 30, 10, 20, false, true, 1, 72, 20, 9, 5, 0, 0},
      // Sparing the last row moves the centre up.
      {720, 400, 90, 30, 10, 20, true, true, 1, 72, 20, 9, 4, 0, 0},
      // Cells that do not divide the picture: padding around it.
      {720, 400, 110, 40, 7, 15, false, true, 1, 103, 27, 3, 6, 0, 2},
      // Room for twice the size.
      {720, 400, 200, 50, 8, 16, false, true, 2, 180, 50, 10, 0, 0, 0},
      // Exactly the size, then one pixel short.
      {720, 400, 80, 25, 9, 16, false, true, 1, 80, 25, 0, 0, 0, 0},
      {720, 400, 80, 25, 9, 16, true, false, 0, 0, 0, 0, 0, 0, 0},
      {720, 400, 80, 25, 8, 16, false, false, 0, 0, 0, 0, 0, 0, 0},
      {720, 400, 80, 1, 10, 20, false, false, 0, 0, 0, 0, 0, 0, 0},
      {720, 400, 80, 25, 0, 0, false, false, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PixelPlacement p = PlacePixels(c.w, c.h, c.columns, c.rows, c.cw, c.ch, c.spare);
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " cells of " +
                 std::to_string(c.cw) + "x" + std::to_string(c.ch));
    ASSERT_EQ(p.fits, c.fits);
    if (!c.fits) continue;
    EXPECT_EQ(p.scale, c.scale);
    EXPECT_EQ(p.columns, c.pc);
    EXPECT_EQ(p.rows, c.pr);
    EXPECT_EQ(p.originColumn, c.ox);
    EXPECT_EQ(p.originRow, c.oy);
    EXPECT_EQ(p.padX, c.padX);
    EXPECT_EQ(p.padY, c.padY);
  }
}

// The mouse in terminal cells lands on the model cell whose pixels it is over.
TEST(PixelPresenter, PointerMapsThroughThePixels) {
  Cells cells;
  PixelPresenter presenter(PixelProtocol::Kitty, Fonts(), true, false);
  presenter.Resize(200, 50, 8, 16);  // scale 2, picture at column 10, row 0
  presenter.Render(cells.Frame(), 0);
  int column = -1, row = -1;
  presenter.MapPointer(11, 1, column, row);  // first picture cell
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 1);
  // Terminal column 190 (1-based): the middle of it, pixel 1436 of
  // the picture at scale 2: dot 718 -> cell 80.
  presenter.MapPointer(190, 49, column, row);
  EXPECT_EQ(column, 80);
  EXPECT_EQ(row, 25);
  presenter.MapPointer(5, 1, column, row);  // left of the picture
  EXPECT_EQ(column, 0);
  EXPECT_EQ(row, 0);
}

}  // namespace
}  // namespace qv::test
