/*
 * Drives a KeyTranslator with presses, releases and text given by SDL scancode, and compares the
 * events it appends to a vector with short strings. The translator keeps state between calls, such
 * as a press waiting for its text or the digits typed under Alt, so each table row starts with a
 * fresh one and flushes it before comparing. Mods turns letters into modifier sets and Describe
 * turns events into text, which lets the tables hold plain strings. The last test goes one stage
 * further: it passes the same events through ChildKeyOf to a ChildTerminal and checks the bytes
 * that come out.
 */
#include "platform/window/key_map.h"

#include "platform/child/child_terminal.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qv {
namespace {

// Modifier sets by letter: s Shift, c Ctrl, a Alt, g AltGr, C Caps Lock, N Num Lock.
KeyMods Mods(const char* m) {
  // Starts from a default KeyMods and only switches flags on, so "" gives the default set, and the
  // order of letters or a repeated one makes no difference.
  KeyMods k;
  for (; *m; ++m) {
    switch (*m) {
      case 's':
        k.shift = true;
        break;
      case 'c':
        k.ctrl = true;
        break;
      case 'a':
        k.alt = true;
        break;
      case 'g':
        k.altGr = true;
        break;
      case 'C':
        k.capsLock = true;
        break;
      case 'N':
        k.numLock = true;
        break;
      default:
        // A non-fatal failure: a mistyped letter in a table fails the test, but the remaining
        // letters are still applied and the row still runs.
        ADD_FAILURE() << "unknown modifier " << *m;
    }
  }
  return k;
}

// "CH/SC" for a press, "rel SC" for a release, "brk" for Ctrl-Break.
std::string Describe(const std::vector<KeyEvent>& events) {
  // No events give an empty string, which differs from "00/00", an event that carries neither
  // character nor scan code. The tables rely on this to tell a key that is not reported at all
  // from one that queues nothing.
  std::string s;
  char buf[32];
  for (const KeyEvent& e : events) {
    // Puts the blank between events and none in front, since the expected strings are compared
    // exactly.
    if (!s.empty()) s += ' ';
    // Tested first, so a Ctrl-Break shows as "brk" whatever its character, scan code and release
    // flag hold.
    if (e.ctrlBreak) {
      std::snprintf(buf, sizeof buf, "brk");
    } else if (e.release) {
      std::snprintf(buf, sizeof buf, "rel %02X", e.scan);
    } else {
      std::snprintf(buf, sizeof buf, "%02X/%02X", e.ch, e.scan);
    }
    s += buf;
  }
  return s;
}

struct PressCase {
  SDL_Scancode key;
  // Letters as Mods reads them, "" for none.
  const char* mods;
  const char* expected;  // the press alone, flushed
};

// One press each, as INT 16h would read it.
const PressCase kPresses[] = {
    // Letters: case by Shift and Caps Lock, Ctrl gives 1-26, Alt the scan code.
    {SDL_SCANCODE_A, "", "61/1E"},
    {SDL_SCANCODE_A, "s", "41/1E"},
    {SDL_SCANCODE_A, "C", "41/1E"},
    {SDL_SCANCODE_A, "sC", "61/1E"},
    {SDL_SCANCODE_Z, "c", "1A/2C"},
    {SDL_SCANCODE_X, "a", "00/2D"},
    {SDL_SCANCODE_Q, "", "71/10"},
    {SDL_SCANCODE_M, "", "6D/32"},
    // Ctrl-C is Ctrl-Break, as are Ctrl with Pause and with Scroll Lock.
    {SDL_SCANCODE_C, "c", "brk"},
    {SDL_SCANCODE_C, "cs", "brk"},
    {SDL_SCANCODE_PAUSE, "c", "brk"},
    {SDL_SCANCODE_SCROLLLOCK, "c", "brk"},
    {SDL_SCANCODE_C, "", "63/2E"},
    // The digit row; Caps Lock does not shift it; Alt has codes of its own.
    {SDL_SCANCODE_1, "", "31/02"},
    {SDL_SCANCODE_1, "s", "21/02"},
    {SDL_SCANCODE_1, "C", "31/02"},
    {SDL_SCANCODE_0, "", "30/0B"},
    {SDL_SCANCODE_9, "s", "28/0A"},
    {SDL_SCANCODE_1, "a", "00/78"},
    {SDL_SCANCODE_0, "a", "00/81"},
    {SDL_SCANCODE_2, "c", "00/03"},
    {SDL_SCANCODE_6, "c", "1E/07"},
    {SDL_SCANCODE_3, "c", "00/00"},
    // Punctuation.
    {SDL_SCANCODE_MINUS, "", "2D/0C"},
    {SDL_SCANCODE_MINUS, "s", "5F/0C"},
    {SDL_SCANCODE_MINUS, "c", "1F/0C"},
    {SDL_SCANCODE_EQUALS, "s", "2B/0D"},
    {SDL_SCANCODE_EQUALS, "a", "00/83"},
    {SDL_SCANCODE_LEFTBRACKET, "c", "1B/1A"},
    {SDL_SCANCODE_BACKSLASH, "s", "7C/2B"},
    {SDL_SCANCODE_APOSTROPHE, "s", "22/28"},
    {SDL_SCANCODE_GRAVE, "s", "7E/29"},
    {SDL_SCANCODE_SLASH, "s", "3F/35"},
    // Editing keys.
    {SDL_SCANCODE_RETURN, "", "0D/1C"},
    {SDL_SCANCODE_RETURN, "c", "0A/1C"},
    {SDL_SCANCODE_ESCAPE, "", "1B/01"},
    {SDL_SCANCODE_ESCAPE, "s", "1B/01"},
    {SDL_SCANCODE_BACKSPACE, "", "08/0E"},
    {SDL_SCANCODE_BACKSPACE, "c", "7F/0E"},
    {SDL_SCANCODE_TAB, "", "09/0F"},
    {SDL_SCANCODE_TAB, "s", "00/0F"},
    {SDL_SCANCODE_SPACE, "", "20/39"},
    {SDL_SCANCODE_SPACE, "c", "20/39"},
    // Function keys with each modifier.
    {SDL_SCANCODE_F1, "", "00/3B"},
    {SDL_SCANCODE_F3, "", "00/3D"},
    {SDL_SCANCODE_F10, "", "00/44"},
    {SDL_SCANCODE_F1, "s", "00/54"},
    {SDL_SCANCODE_F1, "c", "00/5E"},
    {SDL_SCANCODE_F1, "a", "00/68"},
    {SDL_SCANCODE_F10, "a", "00/71"},
    {SDL_SCANCODE_F11, "", "00/85"},
    {SDL_SCANCODE_F12, "s", "00/88"},
    {SDL_SCANCODE_F11, "a", "00/8B"},
    // Grey keys: Num Lock does not touch them.
    {SDL_SCANCODE_UP, "", "00/48"},
    {SDL_SCANCODE_DOWN, "N", "00/50"},
    {SDL_SCANCODE_LEFT, "s", "00/4B"},
    {SDL_SCANCODE_RIGHT, "c", "00/74"},
    {SDL_SCANCODE_HOME, "", "00/47"},
    {SDL_SCANCODE_END, "c", "00/75"},
    {SDL_SCANCODE_PAGEUP, "", "00/49"},
    {SDL_SCANCODE_PAGEDOWN, "c", "00/76"},
    {SDL_SCANCODE_INSERT, "", "00/52"},
    {SDL_SCANCODE_DELETE, "", "00/53"},
    {SDL_SCANCODE_UP, "a", "00/98"},
    // The keypad: cursor keys without Num Lock, digits with it or with Shift.
    {SDL_SCANCODE_KP_8, "", "00/48"},
    {SDL_SCANCODE_KP_8, "N", "38/48"},
    {SDL_SCANCODE_KP_8, "s", "38/48"},
    {SDL_SCANCODE_KP_8, "sN", "00/48"},
    {SDL_SCANCODE_KP_5, "", "00/4C"},
    {SDL_SCANCODE_KP_5, "N", "35/4C"},
    {SDL_SCANCODE_KP_0, "", "00/52"},
    {SDL_SCANCODE_KP_PERIOD, "N", "2E/53"},
    {SDL_SCANCODE_KP_1, "c", "00/75"},
    {SDL_SCANCODE_KP_PLUS, "", "2B/4E"},
    {SDL_SCANCODE_KP_MINUS, "N", "2D/4A"},
    {SDL_SCANCODE_KP_MULTIPLY, "", "2A/37"},
    {SDL_SCANCODE_KP_DIVIDE, "", "2F/35"},
    {SDL_SCANCODE_KP_ENTER, "", "0D/1C"},
    // Shift states and keys the BIOS queues nothing for.
    {SDL_SCANCODE_LSHIFT, "s", "00/00"},
    {SDL_SCANCODE_RCTRL, "c", "00/00"},
    {SDL_SCANCODE_LGUI, "", "00/00"},
    {SDL_SCANCODE_PRINTSCREEN, "", "00/00"},
    {SDL_SCANCODE_AUDIOPLAY, "", ""},  // no such key on a PC: no event at all
};

// The rows are independent: a translator shared between them could carry a waiting press or Alt
// digits from one row into the next.
TEST(WindowKeyMap, PressesAsTheBiosReadsThem) {
  for (const PressCase& c : kPresses) {
    KeyTranslator t;
    std::vector<KeyEvent> out;
    t.Press(c.key, Mods(c.mods), out);
    // A plain letter adds nothing to out on Press, because the translator waits for the text that
    // may follow. Without the flush the row for A would compare "" with "61/1E".
    t.Flush(out);
    // The rows have no names, so the message identifies them by scancode number and modifier
    // letters.
    EXPECT_EQ(Describe(out), c.expected) << "key " << int(c.key) << " mods '" << c.mods << "'";
  }
}

TEST(WindowKeyMap, MakeCodesForReleases) {
  // The key is an int rather than an SDL_Scancode so that the table can hold -1 and 100000, which
  // lie outside SDL's range. Like a key the PC lacks, they must give 0. Grey and keypad keys share
  // the plain code: keypad Enter gives 1C, as Return does.
  const std::pair<int, uint8_t> kMakes[] = {
      {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_RSHIFT, 0x36},   {SDL_SCANCODE_LCTRL, 0x1D},
      {SDL_SCANCODE_RALT, 0x38},   {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_A, 0x1E},
      {SDL_SCANCODE_F11, 0x57},    {SDL_SCANCODE_KP_ENTER, 0x1C}, {SDL_SCANCODE_UP, 0x48},
      {SDL_SCANCODE_AUDIOPLAY, 0}, {-1, 0},                       {100000, 0},
  };
  for (auto [key, make] : kMakes) EXPECT_EQ(MakeCode(key), make) << int(key);
}

// A script of window events: P press, R release, T text, F end of batch.
struct Step {
  // Selects the translator call, and with it which of the other two fields are read.
  char what;
  // Used by P and R; T and F leave it as {}, which is SDL_SCANCODE_UNKNOWN.
  SDL_Scancode key;
  // A modifier key's own press already includes that modifier, and its release no longer does:
  // Shift goes down with "s" and up with "".
  const char* arg;  // modifiers for P and R, UTF-8 for T
};

// Expected is the whole stream of events from all steps in order, not just the result of the last
// one.
struct ScriptCase {
  const char* name;
  std::vector<Step> steps;
  const char* expected;
};

// Text replaces the character of the waiting press but keeps its scan code: Y followed by "z"
// gives 7A/15. Alt digits build a decimal number: 2, 1, 9 make 219, which is DB, and 3, 0, 0 make
// 300, which wraps to 300 - 256 = 44, or 2C. The composed character follows Alt's own release and
// has scan code 0.
const ScriptCase kScripts[] = {
    {"a press and its release",
     {{'P', SDL_SCANCODE_A, ""}, {'T', {}, "a"}, {'R', SDL_SCANCODE_A, ""}},
     "61/1E rel 1E"},
    {"Shift alone is a press and a release, nothing to queue",
     {{'P', SDL_SCANCODE_LSHIFT, "s"}, {'R', SDL_SCANCODE_LSHIFT, ""}},
     "00/00 rel 2A"},
    {"the layout's text wins over the table (a German z on the US y key)",
     {{'P', SDL_SCANCODE_Y, ""}, {'T', {}, "z"}, {'R', SDL_SCANCODE_Y, ""}},
     "7A/15 rel 15"},
    {"a character beyond ASCII becomes its CP437 code",
     {{'P', SDL_SCANCODE_SEMICOLON, ""}, {'T', {}, "\xc3\xb6"}, {'R', SDL_SCANCODE_SEMICOLON, ""}},
     "94/27 rel 27"},
    {"AltGr types the layout's character",
     {{'P', SDL_SCANCODE_Q, "g"}, {'T', {}, "@"}, {'R', SDL_SCANCODE_Q, "g"}},
     "40/10 rel 10"},
    {"AltGr without text is Alt",
     {{'P', SDL_SCANCODE_Q, "g"}, {'F', {}, ""}, {'R', SDL_SCANCODE_Q, "g"}},
     "00/10 rel 10"},
    {"auto-repeat: presses again and again, one release at the end",
     {{'P', SDL_SCANCODE_B, ""},
      {'T', {}, "b"},
      {'P', SDL_SCANCODE_B, ""},
      {'T', {}, "b"},
      {'P', SDL_SCANCODE_B, ""},
      {'T', {}, "b"},
      {'R', SDL_SCANCODE_B, ""}},
     "62/30 62/30 62/30 rel 30"},
    {"a press without its text keeps the table's character",
     {{'P', SDL_SCANCODE_A, ""}, {'P', SDL_SCANCODE_B, ""}, {'T', {}, "b"}},
     "61/1E 62/30"},
    {"text no key announced is typed on no key",
     {{'T', {}, "\xc3\xa9x"}},
     "82/00 rel 00 78/00 rel 00"},
    {"text without a CP437 glyph is dropped, the press keeps its key",
     {{'P', SDL_SCANCODE_E, ""}, {'T', {}, "\xe2\x82\xac"}, {'F', {}, ""}},
     "65/12"},
    {"broken UTF-8 is skipped", {{'T', {}, "\xff\xc3"}, {'T', {}, "\xe2\x82"}}, ""},
    {"Ctrl-C is Ctrl-Break and releases as a plain key",
     {{'P', SDL_SCANCODE_LCTRL, "c"},
      {'P', SDL_SCANCODE_C, "c"},
      {'R', SDL_SCANCODE_C, "c"},
      {'R', SDL_SCANCODE_LCTRL, ""}},
     "00/00 brk rel 2E rel 1D"},
    {"Alt with keypad digits types that code when Alt is let go",
     {{'P', SDL_SCANCODE_LALT, "a"},
      {'P', SDL_SCANCODE_KP_2, "a"},
      {'R', SDL_SCANCODE_KP_2, "a"},
      {'P', SDL_SCANCODE_KP_1, "a"},
      {'R', SDL_SCANCODE_KP_1, "a"},
      {'P', SDL_SCANCODE_KP_9, "a"},
      {'R', SDL_SCANCODE_KP_9, "a"},
      {'R', SDL_SCANCODE_LALT, ""}},
     "00/00 00/00 rel 50 00/00 rel 4F 00/00 rel 49 rel 38 DB/00"},
    {"Alt keypad codes wrap at 256, and 0 types nothing",
     {{'P', SDL_SCANCODE_LALT, "a"},
      {'P', SDL_SCANCODE_KP_3, "a"},
      {'P', SDL_SCANCODE_KP_0, "a"},
      {'P', SDL_SCANCODE_KP_0, "a"},
      {'R', SDL_SCANCODE_LALT, ""},
      {'P', SDL_SCANCODE_LALT, "a"},
      {'P', SDL_SCANCODE_KP_0, "a"},
      {'R', SDL_SCANCODE_LALT, ""}},
     "00/00 00/00 00/00 00/00 rel 38 2C/00 00/00 00/00 rel 38"},
    {"Alt alone types nothing on its release",
     {{'P', SDL_SCANCODE_LALT, "a"}, {'R', SDL_SCANCODE_LALT, ""}},
     "00/00 rel 38"},
};

TEST(WindowKeyMap, EventScripts) {
  for (const ScriptCase& c : kScripts) {
    // One translator serves all steps of a script, as what it remembers from one call to the next
    // is what is being tested.
    KeyTranslator t;
    std::vector<KeyEvent> out;
    for (const Step& s : c.steps) {
      switch (s.what) {
        case 'P':
          // A press still waiting when another one comes keeps its table character and stays ahead
          // in order: A, B, then text "b" give "61/1E 62/30".
          t.Press(s.key, Mods(s.arg), out);
          break;
        case 'R':
          t.Release(s.key, Mods(s.arg), out);
          break;
        case 'T':
          t.Text(s.arg, out);
          break;
        case 'F':
          t.Flush(out);
          break;
      }
    }
    // Brings out a press that is still waiting at the end of the script. Where nothing waits it
    // adds nothing, so the broken UTF-8 script still ends with "".
    t.Flush(out);
    EXPECT_EQ(Describe(out), c.expected) << c.name;
  }
}

// Covers both things Reset has to forget, one after the other on the same translator and the same
// vector. The first half must leave out empty, or its events would show up in the second
// comparison.
TEST(WindowKeyMap, ResetDropsAPendingPressAndAltDigits) {
  KeyTranslator t;
  std::vector<KeyEvent> out;
  // The press goes into the translator only; out is still empty here, so Reset can drop it without
  // a trace.
  t.Press(SDL_SCANCODE_A, {}, out);
  t.Reset();
  t.Flush(out);
  EXPECT_EQ(Describe(out), "") << "the focus went away before the text came";
  KeyMods alt;
  alt.alt = true;
  // Under Alt the digit's press is reported at once as 00/00, before Reset, so that event stays in
  // out. What Reset has to drop is the 6 collected for the composed code.
  t.Press(SDL_SCANCODE_KP_6, alt, out);
  t.Reset();
  t.Release(SDL_SCANCODE_LALT, {}, out);
  // Had the 6 survived, Alt's release would be followed by the composed character, "06/00".
  EXPECT_EQ(Describe(out), "00/00 rel 38");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The bytes in C notation, so that a failure shows what was sent.
std::string Escaped(const std::string& bytes) {
  std::string s;
  char buf[8];
  // Unsigned, so that bytes from 80 up compare as 128 to 255 and print as two hex digits; a
  // negative char would fall below 0x20 and be widened with leading Fs. The loop goes by the
  // string's length, so NUL bytes show as \x00 instead of ending it.
  for (unsigned char c : bytes) {
    // Comes before the control character range, which would otherwise print ESC as \x1B and not
    // match the tables.
    if (c == 0x1B) {
      s += "\\e";
    } else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else {
      s += char(c);
    }
  }
  return s;
}

struct ChildKeyCase {
  const char* name;
  std::vector<Step> steps;  // as in the scripts above; the modifiers are those held
  const char* sent;         // what the child reads, escaped
};

// In the cursor and editing key sequences the modifier parameter is 1 plus 1 for Shift, 2 for Alt
// and 4 for Ctrl, so Ctrl+Shift+Up has 1 + 1 + 4 = 6 and reads \e[1;6A. Without modifiers the
// parameter is left out, as in \e[A.
const ChildKeyCase kChildKeys[] = {
    {"a letter is its text", {{'P', SDL_SCANCODE_A, ""}, {'T', {}, "a"}}, "a"},
    {"Alt+x is ESC x once, though the window sends its text too",
     {{'P', SDL_SCANCODE_LALT, "a"},
      {'P', SDL_SCANCODE_X, "a"},
      {'T', {}, "x"},
      {'R', SDL_SCANCODE_X, "a"},
      {'R', SDL_SCANCODE_LALT, ""}},
     "\\ex"},
    {"Alt+Shift+x is ESC X", {{'P', SDL_SCANCODE_X, "as"}, {'T', {}, "X"}}, "\\eX"},
    {"Alt with a digit and a sign", {{'P', SDL_SCANCODE_1, "a"}, {'P', SDL_SCANCODE_PERIOD, "a"}},
     "\\e1\\e."},
    {"Alt+keypad digits compose on Alt's release, the digits unsent",
     {{'P', SDL_SCANCODE_LALT, "aN"},
      {'P', SDL_SCANCODE_KP_1, "aN"},
      {'T', {}, "1"},
      {'R', SDL_SCANCODE_KP_1, "aN"},
      {'P', SDL_SCANCODE_KP_3, "aN"},
      {'T', {}, "3"},
      {'R', SDL_SCANCODE_KP_3, "aN"},
      {'P', SDL_SCANCODE_KP_0, "aN"},
      {'T', {}, "0"},
      {'R', SDL_SCANCODE_KP_0, "aN"},
      {'R', SDL_SCANCODE_LALT, "N"}},
     "\\xC3\\xA9"},  // 130 is CP437's e acute
    {"Shift+Tab is CSI Z", {{'P', SDL_SCANCODE_TAB, "s"}}, "\\e[Z"},
    {"Tab", {{'P', SDL_SCANCODE_TAB, ""}}, "\\x09"},
    {"Up, Shift+Up, Ctrl+Up, Alt+Up, Ctrl+Shift+Up",
     {{'P', SDL_SCANCODE_UP, ""},
      {'P', SDL_SCANCODE_UP, "s"},
      {'P', SDL_SCANCODE_UP, "c"},
      {'P', SDL_SCANCODE_UP, "a"},
      {'P', SDL_SCANCODE_UP, "cs"}},
     "\\e[A\\e[1;2A\\e[1;5A\\e[1;3A\\e[1;6A"},
    {"Shift+Left, Alt+Right, Ctrl+Down",
     {{'P', SDL_SCANCODE_LEFT, "s"}, {'P', SDL_SCANCODE_RIGHT, "a"}, {'P', SDL_SCANCODE_DOWN, "c"}},
     "\\e[1;2D\\e[1;3C\\e[1;5B"},
    {"Home and End with Shift and Ctrl",
     {{'P', SDL_SCANCODE_HOME, "s"}, {'P', SDL_SCANCODE_END, "c"}, {'P', SDL_SCANCODE_HOME, "a"}},
     "\\e[1;2H\\e[1;5F\\e[1;3H"},
    {"PgUp and PgDn with modifiers",
     {{'P', SDL_SCANCODE_PAGEUP, ""},
      {'P', SDL_SCANCODE_PAGEUP, "s"},
      {'P', SDL_SCANCODE_PAGEDOWN, "c"},
      {'P', SDL_SCANCODE_PAGEDOWN, "a"}},
     "\\e[5~\\e[5;2~\\e[6;5~\\e[6;3~"},
    {"Delete with Ctrl, F5 with Shift",
     {{'P', SDL_SCANCODE_DELETE, "c"}, {'P', SDL_SCANCODE_F5, "s"}}, "\\e[3;5~\\e[15;2~"},
    {"Ctrl+Space and Ctrl+@ are NUL",
     {{'P', SDL_SCANCODE_SPACE, "c"}, {'P', SDL_SCANCODE_2, "cs"}}, "\\x00\\x00"},
    {"Alt+Space is ESC space", {{'P', SDL_SCANCODE_SPACE, "a"}, {'T', {}, " "}}, "\\e "},
    {"Ctrl with a letter is its control character", {{'P', SDL_SCANCODE_D, "c"}}, "\\x04"},
    {"Alt+Backspace is ESC DEL", {{'P', SDL_SCANCODE_BACKSPACE, "a"}}, "\\e\\x7F"},
};

TEST(WindowKeyMap, ChildKeysAsXtermSendsThem) {
  for (const ChildKeyCase& c : kChildKeys) {
    KeyTranslator keys;
    // A new terminal for each row, so that its output holds only what this row's keys sent.
    ChildTerminal terminal(80, 25);
    // Kept outside the step loop because T steps and the final flush bring no modifiers of their
    // own; their events go out under those of the latest press or release.
    KeyMods held;
    std::vector<KeyEvent> out;
    auto send = [&] {
      // Releases are passed on as well; the expected strings show that they add no bytes.
      for (const KeyEvent& e : out) terminal.SendKey(ChildKeyOf(e, held));
      // The translator appends to out, so events left in it would be sent again after the next
      // step.
      out.clear();
    };
    for (const Step& s : c.steps) {
      switch (s.what) {
        case 'P':
          held = Mods(s.arg);
          keys.Press(s.key, held, out);
          break;
        case 'R':
          // Alt's release arrives with Alt already gone from the set, so the character composed
          // from keypad digits goes out without an ESC before it: 1, 3, 0 give just \xC3\xA9.
          held = Mods(s.arg);
          keys.Release(s.key, held, out);
          break;
        case 'T':
          keys.Text(s.arg, out);
          break;
      }
      // Sends after each step, while held still belongs to it. Sent together at the end, all five
      // presses in the row of Up keys would go out with the last set, Ctrl+Shift.
      send();
    }
    keys.Flush(out);
    send();
    EXPECT_EQ(Escaped(terminal.TakeOutput()), c.sent) << c.name;
  }
}

}  // namespace
}  // namespace qv
