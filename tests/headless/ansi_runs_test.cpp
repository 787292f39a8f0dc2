// At delay 0 the display takes runs of ordinary characters in one step. The
// same bytes drawn one character a step must give the same session: every
// frame at its time, the screen, the tones, the captures and the keys taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "headless/ansi_fixture.h"

namespace qv::test {
namespace {

// A presented screen with its time counted from the start of the session, so that frames of two
// separate sessions can be compared directly.
struct Frame {
  uint64_t atNs;
  std::vector<uint8_t> cells;
  int cursorColumn, cursorRow;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// Everything the two ways of drawing must agree on, and steps, the one value that should differ.
struct Session {
  DrawResult result = DrawResult::Drawing;
  uint64_t steps = 0;
  uint64_t endNs = 0;
  uint32_t characterCount = 0;
  uint8_t lastKey = 0;
  std::vector<uint8_t> colour, mono;
  int cursorColumn = 0, cursorRow = 0;
  uint8_t attribute = 0;
  uint16_t mode = 0;
  std::vector<std::pair<uint64_t, uint32_t>> tones;
  std::vector<Frame> frames;
  std::map<std::string, std::string> captures;
};

struct Script {
  std::string bytes = {};
  uint16_t videoMode = 3;
  Window window{0, 0, 0, 0};                            // set after the mode when left is not 0
  std::vector<std::pair<uint64_t, uint8_t>> keys = {};  // ms after the start, key
  // Extended keys: ms after the start, scan code. Their second half is read
  // by the next step (Ctrl+Left's scan code is 's', Alt+] gives Esc).
  std::vector<std::pair<uint64_t, uint8_t>> extended = {};
  bool tickHandler = false;  // a handler that draws and recolours on every tick
};

// Plays a script in a new directory on a new PC, so two calls share nothing. Keys, the frame
// recorder and the tick handler are in place before the mode is set, so the frames and ticks of
// the mode change belong to the session too.
Session Draw(const Script& script, bool runs) {
  ScratchDir dir;
  Pc pc;
  Session s;
  // Lifts the limit on virtual time, since a long script with many tunes can run for long.
  pc.host.SetTimeLimitNs(UINT64_MAX);
  const uint64_t start = pc.host.NowNs();
  for (auto [ms, key] : script.keys) pc.host.Key(key, 0, start + ms * kMs);
  for (auto [ms, scan] : script.extended) pc.host.Key(0, scan, start + ms * kMs);
  // Copies the cells, two bytes each, so that a frame keeps its picture while the screen goes on
  // changing.
  pc.host.OnPresent([&](uint64_t atNs, const ScreenFrame& f) {
    s.frames.push_back({atNs - start,
                        std::vector<uint8_t>(f.cells, f.cells + size_t(f.columns) * f.rows * 2),
                        f.cursorColumn, f.cursorRow});
  });
  if (script.tickHandler) {
    // The new handler calls the one it replaces first, so the machine's own work on a tick still
    // gets done.
    TimerHandler chained = pc.machine.GetTimerVector();
    pc.machine.SetTimerVector([&pc, chained] {
      chained();
      TextScreen& screen = pc.machine.screen();
      // Walks over the 2000 cells of an 80 by 25 screen, one a tick, so the place of a star tells
      // at which tick it was drawn.
      screen.colour[(pc.machine.TickCount() % 2000) * 2] = '*';
      // Flips the lowest background bit, so a run that used a colour read before the tick would
      // show the wrong background.
      screen.currentAttribute ^= 0x10;
    });
  }
  pc.console.SetTextMode(script.videoMode);
  if (script.window.left != 0) {
    const Window& w = script.window;
    pc.console.SetWindow(w.left, w.top, w.right, w.bottom);
  }
  AnsiReader reader;
  reader.OpenBytes(script.bytes);
  AnsiDisplay display;
  // The only difference between the two sessions of a comparison.
  display.runs = runs;
  // A step takes at least a byte or ends the drawing, so one step more than there are bytes is
  // enough; the bound keeps a stuck step from looping forever.
  while (s.result == DrawResult::Drawing && s.steps <= script.bytes.size()) {
    s.result = DrawStep(pc.console, pc.state, reader, display, 0, script.videoMode);
    ++s.steps;
  }
  // Makes the final state a frame as well, even if nothing was presented since the last change.
  pc.machine.PresentNow();
  s.endNs = pc.host.NowNs() - start;
  s.characterCount = display.characterCount;
  s.lastKey = pc.state.lastKey;
  const TextScreen& screen = pc.machine.screen();
  s.colour.assign(screen.colour.begin(), screen.colour.end());
  s.mono.assign(screen.mono.begin(), screen.mono.end());
  s.cursorColumn = screen.cursorColumn;
  s.cursorRow = screen.cursorRow;
  s.attribute = screen.currentAttribute;
  s.mode = screen.mode;
  for (const SpeakerChange& c : pc.host.SpeakerLog())
    s.tones.emplace_back(c.atNs - start, c.divisor);
  // Takes in every file by name, so a capture that is missing, extra or different shows up. It
  // must happen before dir goes out of scope and removes them.
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
    s.captures[e.path().filename().string()] = ReadFile(e.path().string());
  }
  return s;
}

void ExpectSameSession(const Script& script, const std::string& name, bool runsTaken = true) {
  // The session with one character a step is the reference.
  Session one = Draw(script, false), fast = Draw(script, true);
  EXPECT_EQ(fast.result, one.result) << name;
  EXPECT_EQ(fast.endNs, one.endNs) << name;
  EXPECT_EQ(fast.characterCount, one.characterCount) << name;
  EXPECT_EQ(fast.lastKey, one.lastKey) << name;
  // Compared inside EXPECT_TRUE so that a failure prints one line and not thousands of bytes.
  EXPECT_TRUE(fast.colour == one.colour) << name << ": the colour text memory differs";
  EXPECT_TRUE(fast.mono == one.mono) << name << ": the monochrome page differs";
  EXPECT_EQ(fast.cursorColumn, one.cursorColumn) << name;
  EXPECT_EQ(fast.cursorRow, one.cursorRow) << name;
  EXPECT_EQ(fast.attribute, one.attribute) << name;
  EXPECT_EQ(fast.mode, one.mode) << name;
  EXPECT_EQ(fast.tones, one.tones) << name;
  EXPECT_EQ(fast.frames.size(), one.frames.size()) << name;
  EXPECT_TRUE(fast.frames == one.frames) << name << ": the frames differ";
  EXPECT_EQ(fast.captures, one.captures) << name;
  // Runs were taken: fewer steps than one a character.
  if (runsTaken) {
    // Without this check the test would also pass if the switch did nothing and both sessions went
    // character by character.
    EXPECT_LT(fast.steps, one.steps) << name;
  }
}

// Each line repeats one letter, so a row scrolled too far or too little is noticed; after 26 lines
// the letters start again. A width of 80 also wraps, which leaves an empty row after each line on
// an 80-column screen.
std::string Lines(int count, int width, char first = 'a') {
  std::string s;
  for (int i = 0; i < count; ++i) {
    s += std::string(size_t(width), char(first + i % 26));
    s += "\r\n";
  }
  return s;
}

TEST(AnsiRuns, OneCharacterAStepDrawsTheSameSession) {
  const std::string beep = "\a";
  const std::string tune = "\x1b[MFT120L8CDE\x0e";
  struct Case {
    const char* name;
    Script script;
    // False for a script that has no two ordinary characters in a row, where both ways take the
    // same number of steps.
    bool runsTaken = true;
  };
  // At delay 0 characters take no virtual time, so the clock moves only in beeps, tunes and
  // pauses, and the key times are chosen to fall there. The one-row window is 61 columns wide: 150
  // characters fill it twice and leave 28, so the run must break at each right edge.
  const Case cases[] = {
      {"line ends: CR LF, a lone LF, a lone CR, a line of exactly 80, Ctrl-Z",
       {.bytes = "first line\r\nsecond\nstill second\rover\r\n" + std::string(80, '=') +
                 "\r\nafter\x1a never shown"}},
      {"the right edge and the bottom row of a one-row window",
       {.bytes = std::string(150, 'w') + "\bX\nY" + std::string(70, 'z'),
        .window = {10, 15, 70, 15}}},
      {"a window of three rows scrolls inside itself",
       {.bytes = Lines(9, 45), .window = {20, 5, 60, 7}}},
      {"the bottom-right cell scrolls the screen", {.bytes = Lines(30, 80)}},
      {"forty columns wrap every forty", {.bytes = Lines(6, 100), .videoMode = 1}},
      {"fifty rows", {.bytes = Lines(60, 79), .videoMode = 259}},
      {"control characters other than BEL, BS, LF and CR are glyphs",
       {.bytes = std::string("\x01\x02\x03\x04\x05\x06\x0b\x0c\x0e\x0f\x10\x1f\x7f\xff") + "ok"}},
      {"runs between sequences keep their colours",
       {.bytes = "\x1b[1;33;44mbright\x1b[0mplain\x1b[5;31mblink\x1b[2Jcleared\x1b[10;20Hmoved "
                 "\x1b[s\x1b[5Cright\x1b[uback\x1b[k\x1b[=2hmonochrome\x1b[=1hforty columns"}},
      {"a key during a beep is seen right after it, not after the run",
       {.bytes = "before" + beep + "after the beep, a long run of text" + beep + "end",
        .keys = {{60, 's'}}}},
      {"Esc during a beep stops the drawing there",
       {.bytes = "abc" + beep + "def" + beep + "ghi", .keys = {{130, 27}}}},
      {"ticks fall in a beep: the handler draws and recolours what follows",
       {.bytes = "head " + beep + "tail that the handler recoloured" + beep + "x",
        .tickHandler = true}},
      {"a pause during a tune and its key later, with ticks",
       {.bytes = "lead in " + tune + "middle text" + tune + "closing text",
        .keys = {{100, 'p'}, {900, 's'}, {1200, 's'}},
        .tickHandler = true}},
      {"the scan code of an extended key typed in a beep is read by the next step",
       {.bytes = "before" + beep + "after the beep, a long run of text\r\nand a second line",
        .extended = {{60, 's'}}}},
      {"an extended key whose scan code is Esc stops the drawing a step later",
       {.bytes = "abc" + beep + "def and more of the line" + beep + "ghi",
        .extended = {{60, 27}}}},
      {"a key at the very start comes before any run",
       {.bytes = "every character of this line", .keys = {{0, 's'}}}},
      {"single characters between sequences are steps of their own",
       {.bytes = "\x1b[1mA\x1b[2mB\x1b[3mC"},
       false},
  };
  for (const Case& c : cases) ExpectSameSession(c.script, c.name, c.runsTaken);
}

TEST(AnsiRuns, TheCorpusDrawsTheSameSessionEitherWay) {
  // Every file of the corpus, joined, with snapshot and pause keys at times
  // that fall inside its tunes and beeps.
  std::vector<std::filesystem::path> paths;
  // With an error code, a directory that does not exist gives an empty loop and not an exception,
  // and the test is then skipped.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(QV_CORPUS_DIR "/ans", ec)) {
    paths.push_back(e.path());
  }
  if (paths.empty()) GTEST_SKIP() << "no corpus at " QV_CORPUS_DIR;
  // Directory order is not defined; sorting gives the same joined picture each time.
  std::sort(paths.begin(), paths.end());
  Script script;
  for (const auto& p : paths) {
    std::string text = ReadFile(p.string());
    // Cuts each file at its first Ctrl-Z, which would otherwise end the drawing and hide the files
    // after it. Without a Ctrl-Z, find returns npos and substr keeps the whole text.
    script.bytes += text.substr(0, text.find('\x1a'));
  }
  // Twenty snapshot keys, from 250 to 19,250 ms.
  for (uint64_t ms = 250; ms < 20'000; ms += 1'000) script.keys.push_back({ms, 's'});
  // The 's' at 3,250 and the 'x' at 3,700 come after this pause key, so there is always a key to
  // end the pause.
  script.keys.push_back({3'100, 'p'});
  script.keys.push_back({3'700, 'x'});
  script.tickHandler = true;
  ExpectSameSession(script, "the joined corpus");
}

}  // namespace
}  // namespace qv::test
