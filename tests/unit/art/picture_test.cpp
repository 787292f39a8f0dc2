#include "art/picture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/corpus.h"

namespace qv {
namespace {

const std::string kCorpus = QV_CORPUS_DIR;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Picture Load(const std::string& file) {
  Picture p;
  std::optional<Sauce> sauce;
  std::string error;
  EXPECT_TRUE(LoadPictureFile(kCorpus + "/" + file, p, sauce, error)) << file << ": " << error;
  return p;
}

// Cells spelled as characters and attributes in hex: "t07 e06".
std::string Spell(const Picture& p, int row, int from, int count) {
  std::string out;
  for (int x = from; x < from + count && x < p.width; ++x) {
    const uint8_t* c = p.Row(row) + 2 * x;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%s%c%02x", out.empty() ? "" : " ", c[0] >= 32 && c[0] < 127 ? c[0] : '.', c[1]);
    out += buf;
  }
  return out;
}

TEST(Picture, SamplesAsTheirFormatsDescribe) {
  QV_NEED_CORPUS(kCorpus);
  struct Case {
    const char* file;
    ArtFormat format;
    int width, rows;
    bool ice, font, palette;
    int row, from;
    const char* cells;
  };
  const Case cases[] = {
      // No SAUCE: 160 columns, the file's four cells on the first row.
      {"formats/imgtextmode__bin_test1.bin", ArtFormat::BinaryText, 160, 1, false, false, false, 0,
       0, "T08 E4f S44 T23  07"},
      {"formats/imgtextmode__xbin_test1.xb", ArtFormat::XBin, 80, 1, true, true, true, 0, 0,
       "t07 e06 s05 t04  07"},
      // A run of 75 blanks after four cells, then one last cell.
      {"formats/imgtextmode__idf_test1.idf", ArtFormat::IceDraw, 80, 1, true, true, true, 0, 77,
       " 07  07 .07"},
      {"formats/imgtextmode__idf_test1.idf", ArtFormat::IceDraw, 80, 1, true, true, true, 0, 0,
       "t07 e06 s05 t04  07"},
      {"formats/imgtextmode__adf_test1.adf", ArtFormat::ArtWorx, 80, 1, true, true, true, 0, 0,
       "t0f e0c s04 t06  00"},
      {"peer-tests/ansilove/bs-alove.xb", ArtFormat::XBin, 80, 59, true, true, true, 0, 0, ""},
      {"formats/icytools__icy_view_data_welcome.xb", ArtFormat::XBin, 26, 13, true, false, false, 0,
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Picture p = Load(c.file);
    EXPECT_EQ(p.format, c.format);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.rows, c.rows);
    EXPECT_EQ(p.iceColours, c.ice);
    EXPECT_EQ(bool(p.font), c.font);
    EXPECT_EQ(bool(p.palette), c.palette);
    if (*c.cells) {
      EXPECT_EQ(Spell(p, c.row, c.from, 5).substr(0, std::strlen(c.cells)), c.cells);
    }
  }
}

// Compressed and raw, the same cells, font and palette.
TEST(Picture, CompressedXBinAsRaw) {
  QV_NEED_CORPUS(kCorpus);
  for (const char* name : {"dZ-taos1.xb", "r-tribut.xb"}) {
    SCOPED_TRACE(name);
    Picture packed = Load(std::string("formats/icytools__icy_engine_benches_data_xb_compressed_") + name);
    Picture raw = Load(std::string("formats/icytools__icy_engine_benches_data_xb_uncompressed_") + name);
    EXPECT_TRUE(packed.notice.empty()) << packed.notice;
    EXPECT_EQ(packed.width, raw.width);
    EXPECT_EQ(packed.rows, raw.rows);
    EXPECT_GT(packed.rows, 100);
    EXPECT_TRUE(packed.cells == raw.cells);
  }
}

// One picture in five picture formats: the same characters as the raw
// BinaryText (which has no record: 160 columns, so two of its rows a row).
TEST(Picture, OnePictureInEveryFormat) {
  QV_NEED_CORPUS(kCorpus);
  const std::string raw = Slurp(kCorpus + "/peer-tests/ansilove/bs-alove.bin");
  ASSERT_EQ(raw.size(), 80u * 59 * 2);
  Picture bin = Load("peer-tests/ansilove/bs-alove.bin");
  EXPECT_EQ(bin.width, 160);
  EXPECT_EQ(bin.rows, 30);  // the last half filled with blanks
  EXPECT_EQ(0, std::memcmp(bin.Row(1), raw.data() + 320, 320));
  EXPECT_EQ(bin.Row(29)[160], ' ');
  for (const char* f : {"xb", "adf", "pcb", "tnd"}) {
    SCOPED_TRACE(f);
    Picture p = Load(std::string("peer-tests/ansilove/bs-alove.") + f);
    ASSERT_EQ(p.width, 80);
    ASSERT_GE(p.rows, 59);
    // Blank glyphs (NUL and space) count as one; TundraDraw cannot hold
    // character 1 (its position command), and its writer lost two cells of
    // the last row: a reader out by one cell would differ everywhere.
    auto blank = [](uint8_t c) { return c == 0 || c == ' '; };
    int differ = 0;
    for (size_t i = 0; i < 80 * 59; ++i) {
      uint8_t a = p.cells[2 * i], b = uint8_t(raw[2 * i]);
      differ += a != b && !(blank(a) && blank(b));
    }
    EXPECT_LE(differ, std::string(f) == "tnd" ? 4 : 0);
  }
}

}  // namespace
}  // namespace qv
