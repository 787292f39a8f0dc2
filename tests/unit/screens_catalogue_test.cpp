/*
 * Checks the finished screens against a written catalogue of what must stand where: texts, boxes,
 * coloured areas and free slots. Each screen is decoded onto a page filled with a marker byte, and
 * then its list of checks is run against that page. The time pieces and the saver logo have tests
 * of their own, since the pieces are drawn at another place and the logo is raw cells. Columns and
 * rows count from 1 in the checks, and only the page turns them into byte offsets.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "pc/text_screen.h"
#include "screens/catalogue.h"

namespace qv {
namespace {

constexpr uint8_t kUntouched = 0xEE;

// One screen decoded onto a page that no screen could have drawn.
struct Page {
  // The marker fills characters and attributes alike; a cell counts as untouched while both its
  // bytes still hold it.
  std::vector<uint8_t> video = std::vector<uint8_t>(kColourMemorySize, kUntouched);

  explicit Page(CrunchedScreen screen, uint16_t destination = 0) {
    DrawCrunchedScreen(video.data(), screen, destination);
  }
  // Column 1 of row 1 is at byte 0, column 80 of row 25 at (24 * 80 + 79) * 2 = 3998. Nothing
  // checks the range, so callers must stay on the page.
  static size_t Offset(int column, int row) { return ((row - 1) * 80 + (column - 1)) * 2; }
  uint8_t Char(int column, int row) const { return video[Offset(column, row)]; }
  uint8_t Attr(int column, int row) const { return video[Offset(column, row) + 1]; }
  bool Written(int column, int row) const {
    return Char(column, row) != kUntouched || Attr(column, row) != kUntouched;
  }
  // Reads characters only, without their colours. A length that goes past column 80 runs on into
  // the next row.
  std::string Text(int column, int row, size_t length) const {
    std::string s;
    for (size_t i = 0; i < length; ++i) s.push_back(static_cast<char>(Char(column + i, row)));
    return s;
  }
};

// What a screen must show at a place of the catalogue.
struct Check {
  enum Kind {
    kText,             // text at (column, row)
    kCentred,          // text on row, centred between column and right
    kBox,              // box-drawing corners at (column, row) and (right, bottom)
    kFill,             // every cell of the area holds ch, with (attr & mask) == want
    kMark,             // a visible character at (column, row)
    kCoverAll,         // every cell of the 80 x 25 page is drawn
    kCoverAllButLast,  // every cell but the last of row 25
  } kind;
  // For boxes and areas this is the top left corner.
  int column = 0, row = 0;
  std::string text;
  // The far edges belong to the area; a centred text uses only right, and a plain text neither.
  int right = 0, bottom = 0;
  // Used by fills alone.
  uint8_t ch = ' ', want = 0, mask = 0xFF;
};

// Takes the column first, while the helpers for centred texts, boxes and fills take the row or top
// first.
Check Text(int column, int row, std::string text) {
  return {Check::kText, column, row, text};
}
Check Centred(int row, int left, int right, std::string text) {
  return {Check::kCentred, left, row, text, right};
}
Check Box(int top, int left, int bottom, int right) {
  return {Check::kBox, left, top, "", right, bottom};
}
// The bounds go in as top, left, bottom, right but are stored as column and row, then right and
// bottom, so the order is changed here.
Check Fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t want, uint8_t mask) {
  return {Check::kFill, left, top, "", right, bottom, ch, want, mask};
}
Check Mark(int column, int row) {
  return {Check::kMark, column, row, ""};
}
Check Cover(bool allButLast) {
  return {allButLast ? Check::kCoverAllButLast : Check::kCoverAll, 0, 0, ""};
}
constexpr uint8_t kBackground = 0x70;  // mask: background only
// Because 0 stands for any character, a fill cannot ask for character code 0 itself.
constexpr uint8_t kAnyChar = 0;        // a fill that tests colours only

// An ASSERT that fails leaves only this function, so the remaining checks of the same screen still
// run.
void Verify(const Page& page, const Check& c) {
  const auto where = [&] {
    return "at column " + std::to_string(c.column) + ", row " + std::to_string(c.row);
  };
  switch (c.kind) {
    case Check::kText:
      EXPECT_EQ(page.Text(c.column, c.row, c.text.size()), c.text) << where();
      break;
    case Check::kCentred: {
      const std::string span = page.Text(c.column, c.row, c.right - c.column + 1);
      const size_t at = span.find(c.text);
      // Without this stop the sums below would work on npos, which is no position.
      ASSERT_NE(at, std::string::npos) << c.text << " not on row " << c.row;
      const int before = static_cast<int>(at);
      const int after = static_cast<int>(span.size() - at - c.text.size());
      // An odd number of spare cells cannot be shared evenly. "[2]Off" in 9 cells leaves 3 over, 1
      // before and 2 after, and that still passes.
      EXPECT_LE(std::abs(before - after), 1) << c.text << " not centred on row " << c.row;
      break;
    }
    case Check::kBox: {
      // The corner characters of code page 437, in single, double and mixed lines. Each corner is
      // looked up in its own set, so the four are not checked to be of one style.
      static const std::set<uint8_t> topLeft{218, 201, 213, 214}, topRight{191, 187, 184, 183},
          bottomLeft{192, 200, 212, 211}, bottomRight{217, 188, 190, 189};
      EXPECT_TRUE(topLeft.count(page.Char(c.column, c.row))) << "top left " << where();
      EXPECT_TRUE(topRight.count(page.Char(c.right, c.row))) << "top right " << where();
      EXPECT_TRUE(bottomLeft.count(page.Char(c.column, c.bottom))) << "bottom left " << where();
      EXPECT_TRUE(bottomRight.count(page.Char(c.right, c.bottom))) << "bottom right " << where();
      break;
    }
    case Check::kFill:
      for (int r = c.row; r <= c.bottom; ++r) {
        for (int col = c.column; col <= c.right; ++col) {
          if (c.ch != kAnyChar) {
            ASSERT_EQ(page.Char(col, r), c.ch) << "column " << col << ", row " << r;
          }
          // Only the bits in the mask count: attribute 0x2A under the background mask gives 0x20,
          // whatever the foreground is.
          ASSERT_EQ(page.Attr(col, r) & c.mask, c.want) << "column " << col << ", row " << r;
        }
      }
      break;
    case Check::kMark:
      // A blank does not pass, even one with a background colour.
      EXPECT_TRUE(page.Written(c.column, c.row) && page.Char(c.column, c.row) != ' ') << where();
      break;
    case Check::kCoverAll:
    case Check::kCoverAllButLast:
      for (int r = 1; r <= 25; ++r) {
        for (int col = 1; col <= 80; ++col) {
          const bool last = r == 25 && col == 80;
          const bool expected = !(last && c.kind == Check::kCoverAllButLast);
          // This works both ways: where the last cell is to be left out, drawing it is a failure
          // too.
          ASSERT_EQ(page.Written(col, r), expected) << "column " << col << ", row " << r;
        }
      }
      break;
  }
}

struct ScreenCase {
  std::string name;
  CrunchedScreen screen;
  std::vector<Check> checks;
};

// The checks shared by the dialogs with three buttons in a row; they differ in depth, title and
// labels. The list must hold at least three labels.
std::vector<Check> ThreeButtons(int bottom, const char* title, int titleColumn,
                                std::vector<std::string> labels) {
  std::vector<Check> checks = {Box(7, 17, bottom, 67), Text(titleColumn, 8, title)};
  // Each button is 11 columns wide and starts 16 after the one before: 21 to 31, 37 to 47, 53 to
  // 63.
  const int left[3] = {21, 37, 53};
  for (int i = 0; i < 3; ++i) {
    checks.push_back(Box(9, left[i], 11, left[i] + 10));
    // Centred between the button's side walls, which leaves 9 cells for the label.
    checks.push_back(Centred(10, left[i] + 1, left[i] + 9, labels[i]));
  }
  return checks;
}

struct Topic {
  const char* title;
  // The row of each line and its text; the column is the same for all of them.
  std::vector<std::pair<int, const char*>> lines;
};

// The place in this list gives the topic's number: the first entry is checked against
// HelpTopicScreen(1). Texts are compared character by character, so a changed spelling in a screen
// has to be changed here as well.
const std::vector<Topic> kTopics = {
    {"Change Directory",
     {{8, "Displays beginning directory and the current dir."},
      {10, "<Enter> defaults to current directory"},
      {12, "Any valid DOS directory format is acceptable input."},
      {14, "If entered directory does not exist, then it will"},
      {15, "re-prompt for a directory."}}},
    {"Change File Mask",
     {{8, "Displays current file mask."},
      {10, "<Enter> defaults to current file mask"},
      {12, "Any valid DOS file mask format is acceptable input."},
      {14, "This does not check for a valid mask format, so be"},
      {15, "sure to enter it correctly."}}},
    {"Display Ansi",
     {{8, "Displays Ansi file on CRT."},
      {10, "Change Delay is passed into display routine."},
      {11, "Change Video Mode is passed into display routine."},
      {13, "Menu with a list of files (up to 5000) matching the"},
      {14, "mask in the current directory is displayed. Control"},
      {15, "panel is located at the bottom."},
      {17, "During Display 'p'= Pause 's'=Snapshot <ESC>=Exit"}}},
    {"Execute VGA",
     {{8, "Executes an EXE or COM file from DOS."},
      {10, "Some graphics might comflict with the program, and"},
      {11, "return to the Main Menu or crash."},
      {13, "This simulates running it from the DOS prompt"}}},
    {"Display Capture",
     {{8, "Displays captured screen onto the CRT."},
      {10, "Puts the captured screen gotten from Display Ansi"},
      {11, "up for inspection."}}},
    {"Play/Stop MOD",
     {{8, "Will play a sound MODule in the background."},
      {10, "Slower systems may notice a slowdown. This will not"},
      {11, "work with a few memory managers, so boot floppy!"},
      {13, "Playing a new MOD automatically stops the old one."},
      {15, "Has PC Squeakr,SB,Disney, etc.."}}},
    {"Change Delay",
     {{8, "Slows down the ansi display routine x number of"},
      {9, "milliseconds per every character displayed."},
      {11, "On an XT 0 is recommended, but for high speed"},
      {12, "machines, a delay above 2 is recommended."}}},
    {"Change Video Mode",
     {{8, "Sets the ansi display graphics mode. Program will"}, {9, "allways stay 80x25 mode."}}},
    {"Change MOD Volume",
     {{8, "Sets the MOD volume."},
      {10, "This may be adjusted while MOD is playing. For those"},
      {11, "of you too lazy to reach around for that volume"},
      {12, "control on the card."}}},
    {"Screen Saver Timer",
     {{8, "Sets the time delay between keystrokes that the"},
      {9, "screen-saver activates."},
      {11, "1 min. is the minimum and 30 is the maximum. The"},
      {12, "screen saver is still active during a shell."}}},
    {"HELP & Information",
     {{8, "In most Sub-Menus, the <ESC> or a similar will be"},
      {9, "stated as the abort/excape key to return back to"},
      {10, "the previous menu."},
      {12, "I tried to make this semi-user-friendly..really!"}}},
    {"Mouse On/Off",
     {{8, "Toggles mouse support."},
      {10, "Some animation will be lost with mouse supported."},
      {11, "But ansi's are not affected."}}},
    {"Exit to Dos/Shell",
     {{8, "Exits to DOS or Shells to DOS."},
      {10, "MOD and screen saver are still active in the shell."},
      {11, "But ansi's are not affected."}}},
};

// Builds the expected contents of the screens that are drawn from the top left corner of the page.
std::vector<ScreenCase> Catalogue() {
  std::vector<ScreenCase> cases;

  std::vector<Check> picker = {
      Cover(true),
      Box(1, 1, 22, 80),
      Fill(2, 2, 21, 79, ' ', 0x7F, 0xFF),
      Text(4, 24, "[+/-/\x18/\x19/-\x10/\x11-/HOME/END/PgUp/PgDn]=CONTROL [ESC]=EXIT [ENTER]=VIEW"),
      Text(71, 24, "Pg."),
      Text(76, 24, "/"),
      Fill(24, 74, 24, 75, ' ', 0x2A, 0xFF),
      Fill(24, 77, 24, 78, ' ', 0x2A, 0xFF)};
  // The hot cells of the legend, column by column.
  for (const Check& hot :
       {Text(5, 24, "+"), Text(7, 24, "-"), Text(9, 24, "\x18"), Text(11, 24, "\x19"),
        Text(13, 24, "-\x10"), Text(16, 24, "\x11-"), Text(19, 24, "HOME"), Text(24, 24, "END"),
        Text(28, 24, "PgUp"), Text(33, 24, "PgDn"), Text(48, 24, "ESC"), Text(59, 24, "ENTER")}) {
    // These texts repeat parts of the legend above, each tied to its own column: the "[" stands in
    // column 4, so "+" is in 5.
    picker.push_back(hot);
  }
  // Ten single cells, whatever they hold: the "Pg." label, both number slots and the "/" between
  // them share one background.
  for (int c = 70; c <= 79; ++c) picker.push_back(Fill(24, c, 24, c, kAnyChar, 0x20, kBackground));
  cases.push_back({"PickerPanelScreen", PickerPanelScreen(), picker});

  std::vector<Check> menu = {Cover(false), Text(2, 1, "<QuiX> ANSi Viewer"),
                             Text(64, 1, "Version  3.50"), Text(62, 25, "<QuiX> Productions"),
                             Fill(7, 28, 19, 55, ' ', 0x3F, 0xFF)};
  const char* keys[13] = {"[F1->", "[F2->", "[F3->", "[F4->", "[F5->", "[F6->", "[F7->",
                          "[F8->", "[F9->", "[F10>", "[ H->", "[ M->", "[ESC>"};
  // Thirteen keys from row 7 on end at row 19, the same rows as the blank area beside them.
  for (int i = 0; i < 13; ++i) menu.push_back(Text(22, 7 + i, keys[i]));
  cases.push_back({"MainMenuScreen", MainMenuScreen(), menu});

  // The area inside the inner box is thirteen rows high, as many as there are topics in kTopics.
  cases.push_back(
      {"HelpMenuScreen",
       HelpMenuScreen(),
       {Box(2, 22, 22, 57), Text(35, 3, "HELP  MENU"), Text(25, 4, "Select a Topic and Press <CR>"),
        Text(27, 5, "<ESC> Returns to Main Menu"), Box(6, 25, 20, 54),
        Fill(7, 26, 19, 53, ' ', 0x00, kBackground)}});

  for (size_t t = 0; t < kTopics.size(); ++t) {
    std::vector<Check> page = {Box(2, 27, 4, 52), Centred(3, 28, 51, kTopics[t].title),
                               Box(7, 11, 19, 68)};
    // The texts start in column 14, inside the lower box, whose side walls stand in columns 11 and
    // 68.
    for (const auto& [row, line] : kTopics[t].lines) page.push_back(Text(14, row, line));
    cases.push_back({"HelpTopicScreen " + std::to_string(t + 1),
                     HelpTopicScreen(static_cast<int>(t + 1)), page});
  }

  // The bar runs from column 15 to 65, 51 cells between two solid blocks. Its labels stand ten
  // columns apart for 20%, so a cell is worth 2%: 0% is in column 15 and 100% in 65. The "100%"
  // label starts one column earlier than the bar's end.
  std::vector<Check> volume = {
      Box(7, 12, 12, 69),
      Text(37, 7, "VOLUME"),
      Text(15, 9, "0%"),
      Text(25, 9, "20%"),
      Text(35, 9, "40%"),
      Text(45, 9, "60%"),
      Text(55, 9, "80%"),
      Text(64, 9, "100%"),
      Text(14, 10, "\xDB"),
      Fill(10, 15, 10, 65, 249, 0x0F, 0xFF),
      Text(66, 10, "\xDB"),
      Box(14, 14, 17, 67),
      Text(16, 15, "[\xC4\x10]= Up 1  [HOME]=0   [PgUp]=Up 10     [ESC]=Exit"),
      Text(16, 16, "[\x11\xC4]= Down 1 [END]=100 [PgDn]=Down 10 [ENTER]=Save"),
      Text(29, 15, "HOME"),
      Text(40, 15, "PgUp"),
      Text(57, 15, "ESC"),
      Text(30, 16, "END"),
      Text(40, 16, "PgDn"),
      Text(55, 16, "ENTER")};
  cases.push_back({"VolumeScreen", VolumeScreen(), volume});

  cases.push_back(
      {"SaverTimerScreen",
       SaverTimerScreen(),
       {Box(2, 21, 6, 62), Text(23, 3, "[+]=Increase Time 1 Min     [ESC]=Exit"),
        Text(23, 4, "[-]=Decrease Time 1 Min  [RETURN]=Save"), Text(24, 3, "+"), Text(52, 3, "ESC"),
        Text(24, 4, "-"), Text(49, 4, "RETURN"), Box(7, 14, 20, 69)}});

  // Column 26 in rows 4 to 24 is the black channel of the meter, one cell for each value from 0 to
  // 20.
  std::vector<Check> delay = {Text(25, 1, "DELAY"),
                              Text(23, 2, "METER(ms)"),
                              Box(9, 48, 13, 72),
                              Text(51, 10, "[\x18]:Up 1 [ENTER]:Save"),
                              Text(51, 11, "[\x19]:Dn 1   [ESC]:Exit"),
                              Text(51, 12, "[PgUp]:20 [PgDn]:00"),
                              Text(63, 11, "ESC"),
                              Text(61, 10, "ENTER"),
                              Text(62, 12, "PgDn"),
                              Text(52, 12, "PgUp"),
                              Fill(4, 26, 24, 26, ' ', 0x00, kBackground)};
  for (int v = 0; v <= 20; ++v) {
    // The scale grows upwards: 0 stands in row 24 and 20 in row 4.
    const int row = 24 - v;
    // Two digits on every row, so 7 is "07" in row 17.
    delay.push_back(Text(28, row, (v < 10 ? "0" : "") + std::to_string(v)));
    // The marks on both sides of the channel, in columns 25 and 27, frame it on each row.
    delay.push_back(Mark(25, row));
    delay.push_back(Mark(27, row));
  }
  cases.push_back({"DelayMeterScreen", DelayMeterScreen(), delay});

  // The two black cells in row 14 are the slots between "=>" and "<". "CURRENT=>" takes columns 26
  // to 34, so its slot is 35; "NEW=>" ends in 49, so its slot is 50.
  cases.push_back(
      {"VideoModeScreen",
       VideoModeScreen(),
       {Box(4, 22, 15, 60), Text(30, 5, "GRAPHICS MODE SELECTION"), Text(24, 7, "[ESC]: EXIT"),
        Text(26, 8, "[1]: Mono 40 Columns"), Text(26, 9, "[2]: Color 40 Columns"),
        Text(26, 10, "[3]: Mono 80 Columns"), Text(26, 11, "[4]: Color 80 Columns"),
        Text(26, 12, "[5]: 50 Line VGA Mode"), Text(26, 14, "CURRENT=> <"), Text(45, 14, "NEW=> <"),
        Fill(14, 35, 14, 35, ' ', 0x00, kBackground),
        Fill(14, 50, 14, 50, ' ', 0x00, kBackground)}});

  // Each ">" in column 26 is followed by a black field up to column 60, just inside the right wall
  // in 61. A longer prompt would run into the field.
  cases.push_back(
      {"ChangeDirectoryScreen",
       ChangeDirectoryScreen(),
       {Box(7, 22, 14, 61), Text(26, 8, "Beginning Directory"), Text(26, 9, ">"),
        Text(26, 10, "Current Directory"), Text(26, 11, ">"),
        Text(26, 12, "New Directory <CR>=Current"), Text(26, 13, ">"),
        Fill(9, 27, 9, 60, ' ', 0x00, kBackground), Fill(11, 27, 11, 60, ' ', 0x00, kBackground),
        Fill(13, 27, 13, 60, ' ', 0x00, kBackground)}});

  // Built like the directory dialog, with the prompts in column 24 and fields of 35 cells from 25
  // to 59.
  cases.push_back(
      {"FileMaskScreen",
       FileMaskScreen(),
       {Box(7, 21, 12, 60), Text(24, 8, "Current File Mask"), Text(24, 9, ">"),
        Text(24, 10, "Enter New File Mask <CR>=Current"), Text(24, 11, ">"),
        Fill(9, 25, 9, 59, ' ', 0x00, kBackground), Fill(11, 25, 11, 59, ' ', 0x00, kBackground)}});

  // This dialog is a row deeper than the other three with buttons, as row 13 holds its status
  // line.
  std::vector<Check> mouse = ThreeButtons(14, "MOUSE SUPPORT", 36, {"[1]On", "[2]Off", "<ESC>"});
  for (const Check& c : {Text(22, 13, "STATUS:"), Fill(13, 30, 13, 63, ' ', 0x30, kBackground)}) {
    mouse.push_back(c);
  }
  // These two characters close the status field, which fills the columns between them.
  mouse.push_back(Mark(29, 13));
  mouse.push_back(Mark(64, 13));
  cases.push_back({"MouseScreen", MouseScreen(), mouse});
  cases.push_back(
      {"ModScreen", ModScreen(), ThreeButtons(13, "MOD", 41, {"[P]lay", "[S]top", "[ESC]"})});
  cases.push_back({"ExitDosScreen", ExitDosScreen(),
                   ThreeButtons(13, "EXIT to DOS", 37, {"[Y]es", "[N]o", "[S]hell"})});
  cases.push_back({"ExecuteScreen", ExecuteScreen(),
                   ThreeButtons(13, "DISPLAY VGA", 37, {"[1] EXE", "[2] COM", "<ESC>"})});
  return cases;
}

TEST(ScreensCatalogue, EveryTextBoxAndSlotStandsInPlace) {
  for (const ScreenCase& c : Catalogue()) {
    SCOPED_TRACE(c.name);
    // An empty stream would draw nothing and make each check below fail with less to go on.
    ASSERT_GT(c.screen.length, 0);
    // No destination is given, so the screen starts at the top left.
    const Page page(c.screen);
    // The checks run in the order of the list, and one that fails does not hold up the rest.
    for (const Check& check : c.checks) Verify(page, check);
    // Full screens and dialogs stay on the 80 x 25 page.
    for (size_t i = 4000; i < page.video.size(); ++i) ASSERT_EQ(page.video[i], kUntouched) << i;
  }
}

// The 9 x 8 cells of a big digit (or the 2 x 8 of the colon) from column on.
std::string Block(const Page& page, int column, int width = 9) {
  // Characters and attributes both go in, so two blocks are equal only if their colours agree too.
  // A digit gives 9 * 8 * 2 = 144 bytes.
  std::string s;
  for (int r = 10; r <= 17; ++r) {
    for (int c = column; c < column + width; ++c) {
      s.push_back(static_cast<char>(page.Char(c, r)));
      s.push_back(static_cast<char>(page.Attr(c, r)));
    }
  }
  return s;
}

TEST(ScreensCatalogue, TimePiecesShowTheirMinutesFromOneFont) {
  // There are pieces for 1 to 30 minutes; a number on either side of that gives an empty stream.
  EXPECT_EQ(SaverTimePiece(0).length, 0);
  EXPECT_EQ(SaverTimePiece(31).length, 0);
  std::vector<std::string> glyph(10);  // each digit as the units of a piece shows it
  for (int d = 1; d <= 9; ++d) glyph[d] = Block(Page(SaverTimePiece(d), kSaverTimeDestination), 30);
  // Pieces 1 to 9 do not show 0 as their units, so it is taken from the first digit of the
  // seconds.
  glyph[0] = Block(Page(SaverTimePiece(1), kSaverTimeDestination), 46);
  // All ten digits must look different. Without this, a font with the same block for each digit
  // would pass the comparisons below.
  EXPECT_EQ(std::set<std::string>(glyph.begin(), glyph.end()).size(), 10u);
  const std::string colon = Block(Page(SaverTimePiece(1), kSaverTimeDestination), 41, 2);
  for (int n = 1; n <= 30; ++n) {
    SCOPED_TRACE(n);
    const Page page(SaverTimePiece(n), kSaverTimeDestination);
    // Tens and units of the minutes, with a leading zero: piece 7 reads 07:00 and piece 25 reads
    // 25:00.
    EXPECT_EQ(Block(page, 18), glyph[n / 10]);
    EXPECT_EQ(Block(page, 30), glyph[n % 10]);
    EXPECT_EQ(Block(page, 41, 2), colon);
    EXPECT_EQ(Block(page, 46), glyph[0]);
    EXPECT_EQ(Block(page, 57), glyph[0]);
    for (int r = 1; r <= 25; ++r) {
      for (int c = 14; c <= 80; ++c) {
        // From column 14 on, a piece draws the full block of rows 10 to 17 up to column 68 and
        // nothing else. Columns 1 to 13 are not looked at.
        ASSERT_EQ(page.Written(c, r), r >= 10 && r <= 17 && c <= 68) << c << "," << r;
      }
    }
  }
  // Until a piece is drawn the clock shows every segment: 88:00 from the same font.
  const Page timer(SaverTimerScreen());
  EXPECT_EQ(Block(timer, 18), glyph[8]);
  EXPECT_EQ(Block(timer, 30), glyph[8]);
  EXPECT_EQ(Block(timer, 41, 2), colon);
  EXPECT_EQ(Block(timer, 46), glyph[0]);
  EXPECT_EQ(Block(timer, 57), glyph[0]);
  // A piece is drawn over the timer screen and starts in column 14, where the box has its left
  // wall, so it has to bring the same wall with it.
  EXPECT_EQ(Block(timer, 14, 1), Block(Page(SaverTimePiece(5), kSaverTimeDestination), 14, 1))
      << "the piece keeps the frame's left edge";
}

TEST(ScreensCatalogue, SaverLogoIsFourteenRawRowsWithThePictureInColumnsOneTo44) {
  const uint8_t* logo = SaverLogo();
  // Stops here on a null pointer, since the loop reads from it at once.
  ASSERT_NE(logo, nullptr);
  for (int r = 0; r < kSaverLogoRows; ++r) {
    int drawn = 0;
    for (int c = 0; c < 80; ++c) {
      // The logo is not compressed: 80 pairs of character and attribute make 160 bytes a row.
      const uint8_t ch = logo[r * 160 + c * 2], attr = logo[r * 160 + c * 2 + 1];
      // Counted from 0, so this is column 45 and everything to its right, which must be blank in
      // bright white on black.
      if (c >= 44) {
        ASSERT_EQ(ch, ' ') << r << "," << c;
        ASSERT_EQ(attr, 0x0F) << r << "," << c;
      } else {
        // Adds 1 for each cell that is not a blank.
        drawn += ch != ' ';
      }
    }
    // One visible character is enough, but no row of the picture may be without any.
    EXPECT_GT(drawn, 0) << "row " << r + 1 << " of the picture is empty";
  }
}

}  // namespace
}  // namespace qv
