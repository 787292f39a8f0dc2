// quixrender over art with SAUCE records and the picture formats: what the
// record changes in PNG, text, cast and --info, and ANSI without a record
// as it always was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "art/picture.h"
#include "platform/raster/rom_fonts.h"
#include "render/output_file.h"
#include "render/png_writer.h"
#include "render/render_job.h"
#include "support/corpus.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
const std::string kCorpus = QV_CORPUS_DIR;

// Built on the first call and then shared by the tests of this process, so callers may keep the
// reference.
const RomFonts& Fonts() {
  static const RomFonts fonts = BuiltInRomFonts(FontCoverage::Cp437);
  return fonts;
}

// Builds a SAUCE record of 128 bytes: 90 of text (7 + 35 + 20 + 20 + 8), 16 of numbers and flags,
// and 22 of zero filler. The title, author, group and date set here are the ones the tests look
// for.
std::string Record(uint8_t dataType, uint8_t fileType, uint8_t flags) {
  auto pad = [](std::string s, size_t n) {
    // Short fields are filled with spaces; a longer one would be cut, so the offsets after it
    // hold.
    s.resize(n, ' ');
    return s;
  };
  std::string r = "SAUCE00" + pad("Blue Hour", 35) + pad("ice", 20) + pad("crew", 20) + "19960512";
  r += std::string(4, '\0');
  r += char(dataType);
  r += char(fileType);
  // The explicit length 4 keeps the zero bytes; without it the string would end after 0x50. The
  // bytes are two little-endian words, 80 and 1.
  r += std::string("\x50\x00\x01\x00", 4) + std::string(4, '\0');
  r += '\0';
  r += char(flags);
  return r + std::string(22, '\0');
}

// The process id keeps parallel test processes apart; within one test the names must differ. The
// file goes away with the object, also when an ASSERT returns early.
struct TempFile {
  fs::path path;
  TempFile(const std::string& name, const std::string& bytes)
      : path(fs::temp_directory_path() / ("qv-art-" + std::to_string(::getpid()) + "-" + name)) {
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // test body reads them.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() { fs::remove(path); }
};

// A blinking X on blue in the top left corner.
const std::string kBlinkingX = "\x1b[5;44mX\x1b[0m";

RenderSettings Png() {
  RenderSettings s;
  s.png = true;
  s.text = true;
  return s;
}

// The X has blue paper (1) and the blink attribute. With ice colours that attribute brightens the
// paper instead, 1 + 8 = 9, and the blinking stops; Off and On override what the record says, Auto
// follows it.
TEST(QuixrenderArt, IceRecordShowsBrightBackgrounds) {
  TempFile ice("ice.ans", kBlinkingX + "\x1a" + Record(1, 1, 0x01));
  TempFile plain("plain.ans", kBlinkingX);
  struct Case {
    const fs::path* file;
    ArtChoice choice;
    uint8_t paper;
  };
  const Case cases[] = {
      {&ice.path, ArtChoice::Auto, 9},  {&ice.path, ArtChoice::Off, 1},
      {&plain.path, ArtChoice::Auto, 1}, {&plain.path, ArtChoice::On, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file->string() + " " + std::to_string(int(c.choice)));
    RenderSettings s = Png();
    s.art.ice = c.choice;
    Rendered r = RenderFile(c.file->string(), s, &Fonts());
    IndexedImage im = DecodePng(r.png.at(0));
    EXPECT_EQ(im.At(8, 0), c.paper);  // the ninth dot of 'X' is paper
    bool bright = c.paper == 9;
    // 85, 85, 255 is bright blue as a 24-bit background, so it appears exactly when the blink code
    // does not.
    EXPECT_EQ(r.text.find("48;2;85;85;255") != std::string::npos, bright);
    EXPECT_EQ(r.text.find("\x1b[0;5m") != std::string::npos, !bright);
  }
}

TEST(QuixrenderArt, RecordNamesThePngAndTheCast) {
  TempFile ice("named.ans", kBlinkingX + "\x1a" + Record(1, 1, 0x02));
  RenderSettings s = Png();
  s.cast = true;
  std::string castPath = ice.path.string() + ".cast";
  Rendered r;
  {
    // The recording is committed and its writer destroyed inside this block, before the test opens
    // the same path to read it.
    OutputFile cast(castPath);
    r = RenderFile(ice.path.string(), s, &Fonts(), {&cast});
    ASSERT_EQ(cast.Commit(), 0);
  }
  std::ifstream castFile(castPath, std::ios::binary);
  std::string castText((std::istreambuf_iterator<char>(castFile)), std::istreambuf_iterator<char>());
  std::filesystem::remove(castPath);
  PngTexts texts = DecodePngTexts(r.png.at(0));
  EXPECT_EQ(texts, (PngTexts{{"Title", "Blue Hour"}, {"Author", "ice / crew"},
                             {"Creation Time", "1996-05-12"}}));
  EXPECT_NE(castText.find("\"title\": \"Blue Hour \u2014 ice / crew, 1996\""), std::string::npos);
  EXPECT_EQ(DecodePng(r.png.at(0)).width, 640) << "the record asks for 8-dot cells";
  // An explicit width wins over the record: 80 columns of 9 dots are 720 pixels, against 640 at
  // the record's 8.
  s.dotWidth = 9;
  EXPECT_EQ(DecodePng(RenderFile(ice.path.string(), s, &Fonts()).png.at(0)).width, 720);

  TempFile plain("plain2.ans", kBlinkingX);
  Rendered p = RenderFile(plain.path.string(), Png(), &Fonts());
  EXPECT_TRUE(DecodePngTexts(p.png.at(0)).empty());
  EXPECT_EQ(DecodePng(p.png.at(0)).width, 720);
  EXPECT_NE(InfoLine(plain.path.string()).find("\"sauce\": null, \"notice\": \"no SAUCE\""),
            std::string::npos);
  EXPECT_NE(InfoLine(ice.path.string()).find("\"title\": \"Blue Hour\""), std::string::npos);
}

TEST(QuixrenderArt, PicturesInEveryOutput) {
  QV_NEED_CORPUS(kCorpus);
  const std::string bin = kCorpus + "/peer-tests/ansilove/bs-alove.bin";
  RenderSettings s = Png();
  s.whole = true;
  Rendered r = RenderFile(bin, s, &Fonts());
  IndexedImage im = DecodePng(r.png.at(0));
  EXPECT_EQ(im.width, 160 * 9);  // no record: 160 columns
  EXPECT_EQ(im.height, 30 * 16);
  s.cap = true;
  EXPECT_THROW(RenderFile(bin, s, &Fonts()), std::runtime_error) << "a capture holds 80 columns";

  // An XBin with its own 16-line font and palette: the pixels are the
  // file's glyph rows in the file's colours.
  const std::string xb = kCorpus + "/peer-tests/ansilove/bs-alove.xb";
  RenderSettings one = Png();
  // Eight dots a cell, so that a cell's left edge is simply its column times 8 in the loop below.
  one.dotWidth = 8;
  Rendered x = RenderFile(xb, one, &Fonts());
  IndexedImage xi = DecodePng(x.png.at(0));
  std::ifstream in(xb, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is compressed: its cells as read (compared with raw elsewhere),
  // its glyphs straight from the file.
  Picture picture;
  std::optional<Sauce> sauce;
  std::string error;
  ASSERT_TRUE(LoadPictureFile(xb, picture, sauce, error));
  ASSERT_EQ(uint8_t(bytes[10]) & 0x0F, 0x0F) << "palette, font, compressed, non-blink";
  // The font follows the 11-byte XBin header and the palette of 16 colours at 3 bytes each.
  const size_t font = 11 + 48;
  int checked = 0;
  for (int cell = 0; cell < 80 * 25; ++cell) {
    uint8_t ch = picture.cells[2 * size_t(cell)], attr = picture.cells[2 * size_t(cell) + 1];
    int cx = cell % 80 * 8, cy = cell / 80 * 16;
    for (int y = 0; y < 16; ++y) {
      uint8_t row = uint8_t(bytes[font + size_t(ch) * 16 + size_t(y)]);
      for (int dot = 0; dot < 8; ++dot, ++checked) {
        uint8_t want = (row & (0x80 >> dot)) ? attr & 15 : attr >> 4;  // non-blink: 16 papers
        ASSERT_EQ(xi.At(cx + dot, cy + y), want) << "cell " << cell << " line " << y;
      }
    }
  }
  EXPECT_EQ(checked, 80 * 25 * 128);
  for (size_t i = 0; i < 16; ++i) {
    // Palette values have 6 bits; repeating the top two at the bottom spreads them over 0-255, so
    // 63 becomes 255 and 42 becomes 170.
    uint8_t r6 = uint8_t(bytes[11 + 3 * i]);
    EXPECT_EQ(xi.palette[i].r, uint8_t(r6 << 2 | r6 >> 4));
  }
}

}  // namespace
}  // namespace qv
