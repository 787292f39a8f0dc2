// The viewer's display of pictures: shown at once in the adapter's look the
// file asks for, panned by the arrows, PgUp/PgDn and Home/End, ended by any
// other key; the title given back on the way out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "art/art_display.h"
#include "headless/ansi_fixture.h"

namespace qv::test {
namespace {

// A BinaryText of 160 x 60 whose cell (x, y) holds 'A' + y % 26 in colour
// x % 256, and a record saying so, with iCE colours.
std::string WideBin() {
  std::string s;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 160; ++x) s += char('A' + y % 26), s += char(x % 256);
  std::string r = "SAUCE00";
  std::string title = "Wide";
  title.resize(35, ' ');
  r += title + std::string(40, ' ') + "19970101" + std::string(4, '\0');
  r += char(5);   // BinaryText
  r += char(80);  // half the width
  r += std::string(8, '\0');
  r += '\0';
  r += char(1);  // non-blink
  r += std::string(22, '\0');
  return s + "\x1a" + r;
}

TEST(ArtDisplay, PicturePansAndEnds) {
  ScratchDir dir;
  WriteFile("wide.bin", WideBin());
  Pc pc;
  pc.state.ansiFile = "wide.bin";
  // At each wait: what shows at the top left, then the next key.
  struct Step {
    uint8_t ch, scan;
  };
  const std::vector<Step> keys = {{0, kScanRight}, {0, kScanDown}, {0, kScanPgDn}, {0, kScanEnd},
                                  {0, kScanHome},  {0, kScanLeft}, {'x', 0}};
  std::vector<std::string> seen;
  std::vector<bool> blink;
  size_t next = 0;
  pc.host.OnIdle([&] {
    pc.machine.PresentNow();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02x", pc.Char(1, 1), pc.Attr(1, 1));
    seen.push_back(buf);
    blink.push_back(pc.host.LastFrame().look.blinkEnabled);
    ASSERT_LT(next, keys.size());
    pc.host.Key(keys[next].ch, keys[next].scan);
    ++next;
  });
  DisplayArtFile(pc.console, pc.state, 0, 3);
  // Right: 8 columns on; down a row; a screen down (row 26); the last
  // screen (rows 35-59); home; left stays at the edge.
  EXPECT_EQ(seen, (std::vector<std::string>{"A00", "A08", "B08", "A08", "J08", "A00", "A00"}));
  EXPECT_EQ(blink, std::vector<bool>(7, false)) << "iCE colours from the record";
  EXPECT_EQ(pc.host.Titles(), (std::vector<std::string>{"Wide \u2014 1997", ""}));
  EXPECT_EQ(pc.Mode(), 3);
  EXPECT_TRUE(pc.machine.screen().look.Default()) << "the way out gives the adapter back";
}

TEST(ArtDisplay, AnsiWithoutRecordKeepsTheAdapter) {
  ScratchDir dir;
  WriteFile("plain.ans", "\x1b[5;44mX");
  WriteFile("ice.ans", std::string("\x1b[5;44mX\x1a") + "SAUCE00" + std::string(83, ' ') +
                           std::string("\x00\x00\x00\x00\x01\x01", 6) + std::string(9, '\0') +
                           "\x01" + std::string(22, '\0'));
  std::vector<uint8_t> stored;
  for (const char* name : {"plain.ans", "ice.ans"}) {
    SCOPED_TRACE(name);
    Pc pc;
    pc.state.ansiFile = name;
    bool blinkEnabled = true;
    uint8_t attr = 0;
    pc.host.OnIdle([&] {
      pc.machine.PresentNow();
      blinkEnabled = pc.host.LastFrame().look.blinkEnabled;
      attr = pc.Attr(1, 1);
      pc.host.Key('x', 0);
    });
    DisplayArtFile(pc.console, pc.state, 0, 3);
    stored.push_back(attr);
    EXPECT_EQ(blinkEnabled, std::string(name) == "plain.ans");
    EXPECT_TRUE(pc.host.Titles().empty()) << "no title in either record";
  }
  EXPECT_EQ(stored[0], stored[1]) << "what the interpreter stores is the same";
  EXPECT_EQ(stored[0] & 0xF0, 0x90);
}

}  // namespace
}  // namespace qv::test
