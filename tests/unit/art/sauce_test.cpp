/*
 * Checks how SAUCE records are read from the end of a picture, and how the values in them become
 * display settings. Record() builds a 128-byte record that the tests put behind art bytes, cut
 * short or patch before giving it to ReadSauce; files from the corpus go through ReadSauceFile
 * instead. The result holds an optional record and contentSize, the number of bytes that belong to
 * the picture. The last test carries font names and flags on to FontForSauce and SauceAdapterLook,
 * where the caller's choices override the record's.
 */
#include "art/sauce.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "art/sauce_look.h"
#include "support/corpus.h"

namespace qv {
namespace {

const std::string kCorpus = QV_CORPUS_DIR;

// A record as a writer lays it out: fields padded with blanks.
std::string Record(const std::string& title, const std::string& date, uint8_t dataType,
                   uint8_t fileType, uint16_t width, uint16_t height, uint8_t comments,
                   uint8_t flags, const std::string& font) {
  // Cuts as well as fills: a longer value is shortened to n, so the later fields keep their
  // offsets and the record stays 128 bytes.
  auto pad = [](std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
  };
  std::string r = "SAUCE00" + pad(title, 35) + pad("artist", 20) + pad("group", 20) + pad(date, 8);
  // The length is given because the literal holds NULs; without it the string would end after the
  // first byte and shift every later field.
  r += std::string("\x10\x00\x00\x00", 4);
  r += char(dataType);
  r += char(fileType);
  // Numbers are stored low byte first: a width of 80 becomes 0x50, 0x00.
  r += char(width & 0xFF);
  r += char(width >> 8);
  r += char(height & 0xFF);
  r += char(height >> 8);
  r += std::string(4, '\0');
  r += char(comments);
  r += char(flags);
  std::string f = font;
  f.resize(22, '\0');
  return r + f;
}

// Binary mode keeps every byte as stored, so contentSize can serve as an index into the result.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Sauce, FieldsOfRealFiles) {
  QV_NEED_CORPUS(kCorpus);
  struct Case {
    const char* file;
    const char* title;
    const char* author;
    const char* group;
    const char* date;
    int width, height;
    bool ice;
    int spacing;
    size_t comments;
  };
  const Case cases[] = {
      {"peer-tests/ansilove/bs-alove.ans", "ansilove", "burps", "fuel", "20171019", 80, 59, false,
       8, 0},
      {"ans/ansilove__bs-ansilove.ans", "ansilove", "burps", "fuel", "20170720", 80, 23, true, 8,
       0},
      {"peer-tests/ansilove/sauce.txt", "Ansilove", "Ansilove", "Ansilove", "20211016", 0, 0, false,
       0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = kCorpus + "/" + c.file;
    SauceRead r = ReadSauceFile(path);
    // Has to be fatal, as the next line dereferences the optional.
    ASSERT_TRUE(r.sauce);
    const Sauce& s = *r.sauce;
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.author, c.author);
    EXPECT_EQ(s.group, c.group);
    EXPECT_EQ(s.date, c.date);
    EXPECT_EQ(s.Width(), c.width);
    EXPECT_EQ(s.Height(), c.height);
    EXPECT_EQ(s.IceColours(), c.ice);
    EXPECT_EQ(s.LetterSpacing(), c.spacing);
    EXPECT_EQ(s.comments.size(), c.comments);
    // Spacing doubles as the sign of a font name here: the text file, with spacing 0, has none.
    EXPECT_EQ(s.fontName, c.spacing ? "IBM VGA" : "");
    // The picture ends at the Ctrl-Z before the trailer.
    std::string bytes = Slurp(path);
    // Fatal too, since contentSize indexes bytes next; equality would mean that no trailer was
    // split off.
    ASSERT_LT(r.contentSize, bytes.size());
    EXPECT_EQ(bytes[size_t(r.contentSize)], '\x1a');
    EXPECT_EQ(ReadSauce(bytes).contentSize, r.contentSize);
  }
  SauceRead comments = ReadSauceFile(kCorpus + "/peer-tests/ansilove/sauce.txt");
  EXPECT_EQ(comments.sauce->comments[0], "ANSI and ASCII art to PNG converter.");
  EXPECT_EQ(comments.sauce->comments[4], "Ansilove loves you! <3");
  EXPECT_EQ(comments.contentSize, 12u);
}

TEST(Sauce, DamagedAndShortRecords) {
  const std::string art = "picture";
  const std::string good = Record("T", "19960512", 1, 1, 80, 25, 0, 1, "IBM VGA");
  struct Case {
    const char* what;
    std::string bytes;
    bool found;
    size_t contentSize;
    size_t comments;
    // Set when the promised comments can't be read. The record itself must still be found and its
    // fields stay usable.
    bool damaged;
  };
  // A block of 5 + 2 * 64 = 133 bytes whose second line is all blanks, so a record promising two
  // comments yields one. Without its first 10 bytes only 123 are left, too few for the block, and
  // all 123 count as picture.
  std::string twoLines = "COMNT" + std::string("first") + std::string(59, ' ') + std::string(64, ' ');
  const Case cases[] = {
      {"none", art, false, art.size(), 0, false},
      {"empty", "", false, 0, 0, false},
      {"a record alone", good, true, 0, 0, false},
      {"after Ctrl-Z", art + "\x1a" + good, true, art.size(), 0, false},
      {"no Ctrl-Z", art + good, true, art.size(), 0, false},
      {"127 bytes", good.substr(1), false, 127, 0, false},
      {"cut at the id", art + good.substr(0, 100), false, art.size() + 100, 0, false},
      {"comments", art + "\x1a" + twoLines + Record("T", "", 1, 1, 80, 25, 2, 0, ""), true,
       art.size(), 1, false},
      {"comments past the start", twoLines.substr(10) + Record("T", "", 1, 1, 80, 25, 2, 0, ""),
       true, 123, 0, true},
      {"255 comments promised", art + Record("T", "", 1, 1, 80, 25, 255, 0, ""), true, art.size(),
       0, true},
      {"comment block without COMNT", art + std::string(69, 'x') + Record("T", "", 1, 1, 80, 25, 1, 0, ""),
       true, art.size() + 69, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SauceRead r = ReadSauce(c.bytes);
    EXPECT_EQ(r.sauce.has_value(), c.found);
    // Checked before the skip below, so it also covers inputs with no record, where the whole
    // input is content.
    EXPECT_EQ(r.contentSize, c.contentSize);
    if (!r.sauce) continue;
    EXPECT_EQ(r.sauce->comments.size(), c.comments);
    EXPECT_EQ(r.sauce->commentsDamaged, c.damaged);
    EXPECT_EQ(r.sauce->title, "T");
  }
}

TEST(Sauce, FieldsOfAWrittenRecord) {
  // Flags 0x13 are binary 10011: the lowest bit turns on ice colours, and the next two, 01, choose
  // 8-dot letters.
  std::string bytes = Record("Title\xb0", "19960512", 5, 80, 0, 0, 0, 0x13, "IBM EGA43 850");
  // A NUL ends a field early; trailing blanks go.
  bytes.replace(7 + 3, 1, 1, '\0');
  // The NUL went to offset 10, the 7 bytes of id and version plus 3 characters of title, so "Tit"
  // is left.
  Sauce s = *ReadSauce(bytes).sauce;
  EXPECT_EQ(s.title, "Tit");
  EXPECT_EQ(s.author, "artist");
  EXPECT_EQ(s.Width(), 160);  // BinaryText: twice the file type
  EXPECT_TRUE(s.IceColours());
  EXPECT_EQ(s.LetterSpacing(), 8);
  EXPECT_EQ(s.Year(), 1996);
  EXPECT_EQ(s.IsoDate(), "1996-05-12");
  EXPECT_EQ(s.Caption(), "Tit \u2014 artist / group, 1996");

  // Byte 0x82 is an e with an acute accent in code page 437; text fields come out converted.
  Sauce cp437 = *ReadSauce(Record("Caf\x82", "", 1, 1, 80, 25, 0, 0, "")).sauce;
  EXPECT_EQ(cp437.title, "Caf\u00e9");
  // A date with letters in the month gives no year at all, although its first four digits are
  // good. The caption then drops the empty title and the year together with their separators.
  Sauce odd = *ReadSauce(Record("", "1996XX12", 1, 1, 80, 25, 0, 0x1E, "")).sauce;
  EXPECT_EQ(odd.Year(), 0);
  EXPECT_EQ(odd.Caption(), "artist / group");
  EXPECT_EQ(odd.LetterSpacing(), 0);  // 11: not a choice
  EXPECT_FALSE(odd.LegacyAspect());
  // XBin's flags are its own header's, not the record's.
  EXPECT_FALSE(ReadSauce(Record("", "", 6, 0, 80, 25, 0, 1, "")).sauce->IceColours());
}

TEST(SauceLook, FontNamesAndChoices) {
  struct Case {
    const char* name;
    RomFont font;
    // Whether the user is told of a compromise: code page 850 or 866 still gets the font of the
    // right size, an unknown name falls back to the mode's default, and both give a notice. An
    // empty name asks for nothing and gives none.
    bool notice;
  };
  const Case cases[] = {
      {"", RomFont::ModeDefault, false},         {"IBM VGA", RomFont::Vga8x16, false},
      {"IBM VGA 437", RomFont::Vga8x16, false},  {"IBM VGA 850", RomFont::Vga8x16, true},
      {"IBM VGA50", RomFont::Bios8x8, false},    {"IBM EGA43", RomFont::Bios8x8, false},
      {"IBM EGA", RomFont::Ega8x14, false},      {"IBM EGA 866", RomFont::Ega8x14, true},
      {"Amiga Topaz 2+", RomFont::ModeDefault, true}, {"Nonsense", RomFont::ModeDefault, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SauceFont f = FontForSauce(c.name);
    EXPECT_EQ(f.font, c.font);
    EXPECT_EQ(!f.notice.empty(), c.notice) << f.notice;
  }
  // Ice colours, 8-dot letters and the stretched aspect, one flag each. Ice colours show up
  // inverted in the look, as blinking switched off.
  Sauce ice = *ReadSauce(Record("", "", 1, 1, 80, 25, 0, 0x01 | 0x02 | 0x08, "IBM EGA")).sauce;
  AdapterLook look = SauceAdapterLook(&ice, {});
  EXPECT_FALSE(look.blinkEnabled);
  EXPECT_EQ(look.dotWidth, 8);
  EXPECT_TRUE(look.stretch43);
  EXPECT_EQ(look.romFont, RomFont::Ega8x14);
  // Each choice contradicts the record above, so a setting that still followed the record would
  // fail here.
  ArtChoices forced;
  forced.ice = ArtChoice::Off;
  forced.dotWidth = 9;
  forced.aspect = ArtChoice::Off;
  look = SauceAdapterLook(&ice, forced);
  EXPECT_TRUE(look.blinkEnabled);
  EXPECT_EQ(look.dotWidth, 9);
  EXPECT_FALSE(look.stretch43);
  // No record, no choice: the adapter as it always was.
  EXPECT_TRUE(SauceAdapterLook(nullptr, {}).Default());
  // A choice counts without a record as well: ice colours forced on switch blinking off.
  forced.ice = ArtChoice::On;
  EXPECT_FALSE(SauceAdapterLook(nullptr, forced).blinkEnabled);
}

}  // namespace
}  // namespace qv
