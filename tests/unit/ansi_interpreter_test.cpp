#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansi/interpreter.h"
#include "support/pc.h"

namespace qv::test {
namespace {

// The two ways to interpret: through the console's operations, or quietly
// (what a drawing at full speed does while nothing is due).
enum class Way { Paced, Quietly };
constexpr Way kWays[] = {Way::Paced, Way::Quietly};

std::string Named(Way way, size_t tail) {
  return std::string(way == Way::Paced ? " paced" : " quietly") + " with " +
         std::to_string(tail) + " after";
}

// An interpreter over bytes, with the cursor at (10, 5) in light grey.
struct Escape {
  Pc pc;
  InterpreterState state;
  AnsiReader reader;
  std::string bytes;
  Way way;

  explicit Escape(Way w = Way::Paced) : way(w) { pc.console.MoveCursor(10, 5); }
  // Interprets one sequence (the bytes after ESC); returns how many it took.
  uint64_t Run(std::string_view input) {
    bytes = input;
    reader.OpenBytes(bytes);
    if (way == Way::Paced) {
      InterpretEscape(pc.console, pc.state, reader, state);
    } else {
      EXPECT_TRUE(pc.console.Quiet());
      InterpretEscapeQuietly(pc.console, pc.state, reader, state);
    }
    return reader.Offset();
  }
  uint8_t Attribute() const { return pc.machine.screen().currentAttribute; }
};

TEST(AnsiInterpreter, ShapesConsumeMoveAndColour) {
  struct Case {
    std::string input;  // after ESC
    uint64_t consumed;
    int column, row;
    uint8_t attribute;
  };
  const Case cases[] = {
      // Not a digit first.
      {"[A", 2, 10, 4, 0x07},
      {"[B", 2, 10, 6, 0x07},
      {"[C", 2, 11, 5, 0x07},
      {"[D", 2, 9, 5, 0x07},
      {"[H", 2, 1, 1, 0x07},
      {"[K", 2, 10, 5, 0x07},
      {"[J", 2, 10, 5, 0x07},
      {"[Q", 2, 10, 5, 0x07},
      {"[=7h", 4, 10, 5, 0x07},
      {"[;5H", 4, 5, 1, 0x07},
      {"[;5f", 4, 5, 1, 0x07},
      {"[;12H", 5, 12, 1, 0x07},
      {"[;12x", 5, 12, 1, 0x07},
      {"[;5hZ", 5, 10, 5, 0x07},  // "5h" spells no number: column 0
      // One digit.
      {"[5H", 3, 1, 5, 0x07},
      {"[3A", 3, 10, 2, 0x07},
      {"[9A", 3, 10, 5, 0x07},  // above the screen: ignored
      {"[3B", 3, 10, 8, 0x07},
      {"[3C", 3, 13, 5, 0x07},
      {"[9D", 3, 1, 5, 0x07},
      {"[1m", 3, 10, 5, 0x08},  // the foreground code is still 30
      {"[5m", 3, 10, 5, 0x80},
      {"[0m", 3, 10, 5, 0x07},
      {"[7m", 3, 10, 5, 0x00},  // neither bright nor blinking, black
      {"[1x", 3, 10, 5, 0x07},
      {"[5;H", 4, 1, 5, 0x07},
      {"[5;h", 4, 1, 5, 0x07},
      {"[5;F", 4, 1, 5, 0x07},
      {"[5;f", 4, 1, 5, 0x07},
      {"[5;3H", 5, 3, 5, 0x07},
      {"[5;3f", 5, 3, 5, 0x07},
      {"[5;3q", 5, 10, 5, 0x07},
      {"[5;12H", 6, 12, 5, 0x07},
      {"[5;12f", 6, 12, 5, 0x07},
      {"[5;33q", 6, 10, 5, 0x07},
      {"[0;1m", 5, 10, 5, 0x0F},
      {"[1;33m", 6, 10, 5, 0x0E},
      {"[0;44m", 6, 10, 5, 0x17},
      {"[5;31m", 6, 10, 5, 0x84},
      {"[1;33;44m", 9, 10, 5, 0x1E},
      {"[0;33;44m", 9, 10, 5, 0x16},
      {"[1;33;xm", 8, 10, 5, 0x08},  // the codes are dropped, the attribute is not
      {"[0;1;33;44m", 11, 10, 5, 0x1E},
      {"[0;1;33m", 8, 10, 5, 0x0E},
      {"[0;5;44m", 8, 10, 5, 0x97},
      {"[0;1;33x", 8, 10, 5, 0x07},
      // Two digits.
      {"[12H", 4, 1, 12, 0x07},
      {"[03A", 4, 10, 2, 0x07},
      {"[12C", 4, 22, 5, 0x07},
      {"[33m", 4, 10, 5, 0x06},
      {"[44m", 4, 10, 5, 0x10},  // the foreground code 30 applies too
      {"[05m", 4, 10, 5, 0x07},
      {"[12x", 4, 10, 5, 0x07},
      {"[10;H", 5, 1, 10, 0x07},
      {"[10;5H", 6, 5, 10, 0x07},
      {"[10;20H", 7, 20, 10, 0x07},
      {"[10;20f", 7, 20, 10, 0x07},
      {"[33;44m", 7, 10, 5, 0x16},
      {"[44;33m", 7, 10, 5, 0x07},
      {"[33;1m", 6, 10, 5, 0x07},
      {"[123m", 5, 10, 5, 0x07},
      // A bare ESC before text swallows two characters.
      {"Hello", 2, 10, 5, 0x07},
      {"xH", 2, 1, 1, 0x07},
  };
  // A sequence near the end of what is buffered is read a character at a
  // time, one with room behind it matched in place: each way, paced or
  // quietly, agrees.
  for (Way way : kWays) {
    for (const std::string& tail : std::vector<std::string>{"zz", "zz" + std::string(16, 'z')}) {
      for (const Case& c : cases) {
        Escape e(way);
        const std::string name = c.input + Named(way, tail.size());
        EXPECT_EQ(e.Run(c.input + tail), c.consumed) << name;
        EXPECT_EQ(e.pc.console.CursorColumn(), c.column) << name;
        EXPECT_EQ(e.pc.console.CursorRow(), c.row) << name;
        EXPECT_EQ(e.Attribute(), c.attribute) << name;
      }
    }
  }
}

TEST(AnsiInterpreter, TextModeSequences) {
  struct Case {
    std::string input;
    uint16_t mode;
  };
  const Case cases[] = {
      {"[=0h", 0},   {"[=1h", 1},   {"[=2h", 7}, {"[=3h", 3}, {"[=4h", 256},
      {"[=5h", 256}, {"[=6h", 256}, {"[=xh", 0},  // a field that spells no number is 0
  };
  for (const Case& c : cases) {
    Escape e;
    e.pc.console.SetTextMode(1);
    e.pc.console.WriteText("picture");
    EXPECT_EQ(e.Run(c.input + "z"), 4u) << c.input;
    EXPECT_EQ(e.pc.Mode(), c.mode) << c.input;
    EXPECT_EQ(e.pc.Char(1, 1), ' ') << c.input;  // the mode change cleared the screen
    EXPECT_EQ(e.pc.CursorColumn(), 1) << c.input;
  }
}

TEST(AnsiInterpreter, UnknownModeNumberChangesNothing) {
  Escape e;
  e.pc.console.WriteText("picture");
  e.Run("[=7h");
  EXPECT_EQ(e.pc.Mode(), 3);
  EXPECT_EQ(e.pc.Text(1, 5, 3), "   ");
  EXPECT_EQ(e.pc.Text(10, 5, 7), "picture");
}

TEST(AnsiInterpreter, ClearsInTheCurrentColours) {
  Escape e;
  e.pc.console.WriteText("xxxxx");
  e.pc.console.MoveCursor(12, 5);
  e.Run("[0;44m");
  e.Run("[k");
  EXPECT_EQ(e.pc.Text(10, 5, 5), "xx   ");
  EXPECT_EQ(e.pc.Attr(12, 5), 0x17);
  EXPECT_EQ(e.pc.Attr(80, 5), 0x17);
  EXPECT_EQ(e.pc.Attr(11, 5), 0x07);
  EXPECT_EQ(e.pc.CursorColumn(), 12);

  e.Run("[2J");
  EXPECT_EQ(e.pc.Char(10, 5), ' ');
  EXPECT_EQ(e.pc.Attr(1, 1), 0x17);
  EXPECT_EQ(e.pc.Attr(80, 25), 0x17);
  EXPECT_EQ(e.pc.CursorColumn(), 1);
  EXPECT_EQ(e.pc.CursorRow(), 1);
}

TEST(AnsiInterpreter, StateCarriesAcrossSequences) {
  struct Case {
    const char* name;
    std::vector<std::string> sequences;
    uint8_t attribute;
    int column, row;
  };
  const Case cases[] = {
      {"bright then yellow", {"[1m", "[33m"}, 0x0E, 10, 5},
      {"then blink replaces bright", {"[1m", "[33m", "[5m"}, 0x86, 10, 5},
      {"a mode change keeps the codes", {"[1;33m", "[=3h", "[44m"}, 0x1E, 1, 1},
      {"save, move, restore", {"[s", "[5;10H", "[u"}, 0x07, 10, 5},
      {"restore before any save", {"[u"}, 0x07, 1, 1},
      {"reset to white on black", {"[1;33;44m", "[0m"}, 0x07, 10, 5},
  };
  for (Way way : kWays) {
    for (const Case& c : cases) {
      Escape e(way);
      for (const std::string& s : c.sequences) e.Run(s + std::string(16, 'z'));
      const std::string name = c.name + Named(way, 16);
      EXPECT_EQ(e.Attribute(), c.attribute) << name;
      EXPECT_EQ(e.pc.console.CursorColumn(), c.column) << name;
      EXPECT_EQ(e.pc.console.CursorRow(), c.row) << name;
    }
  }
}

TEST(AnsiInterpreter, ApplyColoursMapsCodes) {
  struct Case {
    uint16_t attribute, foreground, background;
    uint8_t want;  // from light grey on black
  };
  const Case cases[] = {
      {0, 30, 40, 0x00}, {0, 31, 41, 0x44}, {0, 32, 42, 0x22}, {0, 33, 43, 0x66}, {0, 34, 44, 0x11},
      {0, 35, 45, 0x55}, {0, 36, 46, 0x33}, {0, 37, 47, 0x77}, {1, 33, 40, 0x0E}, {1, 37, 40, 0x0F},
      {5, 33, 40, 0x86}, {2, 33, 40, 0x06}, {1, 29, 48, 0x07}, {1, 38, 39, 0x07}, {5, 0, 41, 0x47},
  };
  for (const Case& c : cases) {
    Pc pc;
    ApplyColours(pc.console, c.attribute, c.foreground, c.background);
    EXPECT_EQ(pc.machine.screen().currentAttribute, c.want)
        << c.attribute << " " << c.foreground << " " << c.background;
  }
}

TEST(AnsiInterpreter, QuietColoursAgreeWithPaced) {
  // Every two-digit code as foreground and background, after each attribute
  // that matters and one that does not, from whatever the sequence before
  // left: quietly the attribute comes out as paced.
  Escape paced(Way::Paced), quiet(Way::Quietly);
  const std::string room(16, 'z');
  auto two = [](int n) { return std::string{char('0' + n / 10), char('0' + n % 10)}; };
  for (int a : {0, 1, 5, 7}) {
    for (int first = 0; first < 100; ++first) {
      for (int second = 0; second < 100; ++second) {
        const std::string a1 = std::to_string(a);
        for (const std::string& s : {"[" + a1 + ";" + two(first) + ";" + two(second) + "m",
                                     "[" + two(first) + ";" + two(second) + "m",
                                     "[" + a1 + ";" + two(second) + "m", "[" + two(first) + "m"}) {
          paced.Run(s + room);
          quiet.Run(s + room);
          ASSERT_EQ(quiet.Attribute(), paced.Attribute()) << s;
        }
      }
    }
  }
}

TEST(AnsiInterpreter, CutSequenceSeesWhatAnEarlierOneLeft) {
  struct Case {
    std::string earlier, cut;
    uint64_t consumed;
    uint8_t attribute;
    std::string between = {};  // a sequence that leaves the later positions alone
  };
  const Case cases[] = {
      // "ESC [ 0" and a line end: positions 2 to 5 still hold "; 3 3 m":
      // a ; V1 V2 m with a = 0, brown on black.
      {"[1;33m", "[0\r\n", 2, 0x06},
      {"[1;33m", "[0\x1a", 2, 0x06},
      // "ESC [" alone: all of "1 ; 3 3 m" was left, bright yellow again.
      {"[1;33m", "[\r\n", 1, 0x0E},
      // A line end in place of the '[': nothing read at all.
      {"[1;33m", "\r\n", 0, 0x0E},
      // Cut after "0 ; 4": "4 m" stays from before, so "0 ; 4 4 m".
      {"[1;44m", "[0;4\r\n", 4, 0x17},
      // Cut one before the last position of the longest shape.
      {"[0;1;33;44m", "[1;5;31;4\r\n", 9, 0x94},
      // The same where the two left are digits: light grey behind, not blue.
      {"[0;0;00;47x", "[1;5;31;4\r\n", 9, 0xF4, "[44m"},
  };
  for (Way way : kWays) {
    for (const std::string& tail : std::vector<std::string>{"xy", "xy" + std::string(16, 'z')}) {
      for (const Case& c : cases) {
        Escape e(way);
        e.Run(c.earlier);
        if (!c.between.empty()) e.Run(c.between);
        const std::string name = c.cut + Named(way, tail.size());
        EXPECT_EQ(e.Run(c.cut + tail), c.consumed) << name;
        EXPECT_TRUE(e.reader.AtLineEnd()) << name;
        EXPECT_EQ(e.Attribute(), c.attribute) << name;
      }
    }
  }
}

TEST(AnsiInterpreter, NeverReadsPastALineEnd) {
  const std::string sequences[] = {
      "[0;1;33;44m", "[1;33;44m", "[10;20H", "[5;12H", "[;12x", "[=3h", "[MFCDE\x0e", "[123m",
  };
  for (Way way : kWays) {
    for (const std::string& s : sequences) {
      for (size_t cut = 0; cut <= s.size(); ++cut) {
        const std::string room(16, 'z');
        for (const std::string& end :
             std::vector<std::string>{"\r\nzz", "\x1azz", "", "\r\n" + room, "\x1a" + room}) {
          Escape e(way);
          e.Run("[0;1;33;44m");  // something in every position
          std::string input = s.substr(0, cut) + end;
          const std::string name = s + " cut at " + std::to_string(cut) + Named(way, end.size());
          EXPECT_LE(e.Run(input), cut) << name;
          EXPECT_TRUE(e.reader.AtLineEnd()) << name;
        }
      }
    }
  }
}

TEST(AnsiInterpreter, MusicPlaysAndWritesNothing) {
  Escape e;
  std::string input = "[MFT120L4C\x0e";
  EXPECT_EQ(e.Run(input + "after"), input.size());
  EXPECT_EQ(e.pc.state.musicText.str(), "T120L4C");
  ASSERT_FALSE(e.pc.host.SpeakerLog().empty());
  EXPECT_EQ(e.pc.host.SpeakerLog().front().divisor, kSpeakerClock / 256);
  EXPECT_EQ(e.pc.Row(5), std::string(80, ' '));
  EXPECT_EQ(e.pc.CursorColumn(), 10);
}

TEST(AnsiInterpreter, MusicTextKeepsItsFirst255Characters) {
  Escape e;
  std::string input = "[MF" + std::string(300, 'x') + "\x0e";
  EXPECT_EQ(e.Run(input), input.size());
  EXPECT_EQ(e.pc.state.musicText.str(), std::string(255, 'x'));
}

TEST(AnsiInterpreter, UnclosedMusicEndsAtTheLineEnd) {
  Escape e;
  EXPECT_EQ(e.Run("[MFCD\r\nEFG\x0e"), 5u);
  EXPECT_EQ(e.pc.state.musicText.str(), "CD");
  EXPECT_TRUE(e.reader.AtLineEnd());
  // C and D sounded: two tones, each switched off again.
  EXPECT_EQ(e.pc.host.SpeakerLog().size(), 4u);

  Escape atEnd;
  EXPECT_EQ(atEnd.Run("[MFE"), 4u);
  EXPECT_EQ(atEnd.pc.state.musicText.str(), "E");
}

}  // namespace
}  // namespace qv::test
