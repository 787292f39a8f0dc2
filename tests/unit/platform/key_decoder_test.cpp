/*
 * Feeds the decoder byte sequences as terminals send them and compares the PC key and pointer
 * events that come out. Most checks are table rows: Decode runs a row through a new decoder on a
 * simulated clock, Describe turns the events into one line of text, and that line is compared with
 * the expected one. One table runs in the default mode and the other with key releases turned on.
 * The remaining tests drive the decoder by hand, to pin down the exact moment of a timeout and
 * what a reset forgets.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qv {
namespace {

// Nanoseconds, so 40 ms. Reads in the tables are 1 ms apart, well inside it, so a sequence cut
// between reads is still joined.
constexpr uint64_t kTimeout = 40'000'000;

// "CH/SC" for a key press, "brk" for Ctrl-Break, "ptr(x,y,buttons)".
std::string Describe(const std::vector<InputEvent>& events) {
  std::string s;
  char buf[48];
  for (const InputEvent& e : events) {
    // Events are joined by single spaces, so no events give an empty string; rows whose input must
    // be dropped expect exactly that.
    if (!s.empty()) s += ' ';
    // The kind is tested first because the key fields mean something just for key events.
    if (e.kind == InputEvent::Kind::Pointer) {
      std::snprintf(buf, sizeof buf, "ptr(%d,%d,%d)", e.pointer.column, e.pointer.row,
                    e.pointer.buttons);
    } else if (e.key.ctrlBreak) {
      std::snprintf(buf, sizeof buf, "brk");
    } else {
      // Both numbers are two hex digits: "61/1E" is the character a with its scan code, and
      // "00/48" is Up, which has no character.
      std::snprintf(buf, sizeof buf, "%s%02X/%02X", e.key.release ? "rel " : "", e.key.ch,
                    e.key.scan);
    }
    s += buf;
  }
  return s;
}

struct Case {
  // A label for failure messages; the decoder is never told which terminal it is reading from.
  const char* terminal;
  std::vector<std::string> reads;  // each a separate read, 1 ms apart
  bool expire;                     // the Esc timeout passes after the last read
  // The text Describe must return, compared as a whole, so an extra event fails the row as surely
  // as a missing one.
  const char* expected;
};

std::string Decode(const Case& c, bool keyReleases = false) {
  // A new decoder for each row, so that held bytes or pressed buttons can't leak into the next.
  KeyDecoder d(kTimeout);
  d.SetKeyReleases(keyReleases);
  std::vector<InputEvent> out;
  uint64_t t = 1'000'000'000;
  for (const std::string& r : c.reads) {
    d.Feed(r, t, out);
    // Runs after the last read too, so t ends up 1 ms later than the last Feed.
    t += 1'000'000;
  }
  // Since t is already past the last read, this falls 1 ms after the deadline. Without it, bytes
  // that are still incomplete stay held and give no event: a lone Esc shows nothing in one row and
  // "1B/01" in the next.
  if (c.expire) d.Expire(t + kTimeout, out);
  return Describe(out);
}

// The modifier parameter is one more than its bits, so 1;5A is Ctrl-Up and gives scan code 8D. SGR
// mouse positions are plain numbers; the X10 form adds 32 to each value, so the bytes space, * and
// # (32, 42, 35) mean button 0, column 10, row 3. Many rows end in an ordinary letter: its event
// shows that decoding goes on after input that was dropped. A new Esc or a control byte inside an
// unfinished sequence abandons it, so "\x1b[12\x1b[A" gives one Up and nothing for the 12.
const Case kCases[] = {
    // Cursor keys, both encodings.
    {"xterm", {"\x1b[A"}, false, "00/48"},
    {"xterm", {"\x1b[B"}, false, "00/50"},
    {"xterm", {"\x1b[C"}, false, "00/4D"},
    {"xterm", {"\x1b[D"}, false, "00/4B"},
    {"xterm app", {"\x1bOA"}, false, "00/48"},
    {"xterm app", {"\x1bOD"}, false, "00/4B"},
    {"xterm", {"\x1b[H"}, false, "00/47"},
    {"xterm", {"\x1b[F"}, false, "00/4F"},
    {"xterm app", {"\x1bOH"}, false, "00/47"},
    {"xterm app", {"\x1bOF"}, false, "00/4F"},
    {"tmux", {"\x1b[1~"}, false, "00/47"},
    {"tmux", {"\x1b[4~"}, false, "00/4F"},
    {"rxvt", {"\x1b[7~"}, false, "00/47"},
    {"rxvt", {"\x1b[8~"}, false, "00/4F"},
    {"xterm", {"\x1b[5~"}, false, "00/49"},
    {"xterm", {"\x1b[6~"}, false, "00/51"},
    {"xterm", {"\x1b[2~"}, false, "00/52"},
    {"xterm", {"\x1b[3~"}, false, "00/53"},
    // Function keys.
    {"xterm", {"\x1bOP"}, false, "00/3B"},
    {"xterm", {"\x1bOQ"}, false, "00/3C"},
    {"xterm", {"\x1bOR"}, false, "00/3D"},
    {"xterm", {"\x1bOS"}, false, "00/3E"},
    {"rxvt", {"\x1b[11~"}, false, "00/3B"},
    {"rxvt", {"\x1b[14~"}, false, "00/3E"},
    {"xterm", {"\x1b[15~"}, false, "00/3F"},
    {"xterm", {"\x1b[17~"}, false, "00/40"},
    {"xterm", {"\x1b[18~"}, false, "00/41"},
    {"xterm", {"\x1b[19~"}, false, "00/42"},
    {"xterm", {"\x1b[20~"}, false, "00/43"},
    {"xterm", {"\x1b[21~"}, false, "00/44"},
    {"xterm", {"\x1b[23~"}, false, "00/85"},
    {"xterm", {"\x1b[24~"}, false, "00/86"},
    {"linux", {"\x1b[[A"}, false, "00/3B"},
    {"linux", {"\x1b[[D"}, false, "00/3E"},
    {"linux", {"\x1b[[E"}, false, "00/3F"},
    {"linux", {"\x1b[25~"}, false, "00/54"},
    {"linux", {"\x1b[34~"}, false, "00/5B"},
    // Modifiers.
    {"xterm", {"\x1b[1;2P"}, false, "00/54"},
    {"xterm", {"\x1b[1;5P"}, false, "00/5E"},
    {"xterm", {"\x1b[1;3P"}, false, "00/68"},
    {"old xterm", {"\x1bO2P"}, false, "00/54"},
    {"xterm", {"\x1b[15;2~"}, false, "00/58"},
    {"xterm", {"\x1b[21;3~"}, false, "00/71"},
    {"xterm", {"\x1b[23;2~"}, false, "00/87"},
    {"xterm", {"\x1b[24;5~"}, false, "00/8A"},
    {"xterm", {"\x1b[1;5A"}, false, "00/8D"},
    {"xterm", {"\x1b[1;5B"}, false, "00/91"},
    {"xterm", {"\x1b[1;5D"}, false, "00/73"},
    {"xterm", {"\x1b[1;5C"}, false, "00/74"},
    {"xterm", {"\x1b[1;5H"}, false, "00/77"},
    {"xterm", {"\x1b[1;5F"}, false, "00/75"},
    {"xterm", {"\x1b[5;5~"}, false, "00/84"},
    {"xterm", {"\x1b[6;5~"}, false, "00/76"},
    {"xterm", {"\x1b[1;3A"}, false, "00/98"},
    {"xterm", {"\x1b[1;2A"}, false, "00/48"},
    // Editing keys.
    {"xterm", {"\x7f"}, false, "08/0E"},
    {"xterm Ctrl+BS", {"\x08"}, false, "08/0E"},
    {"xterm", {"\t"}, false, "09/0F"},
    {"xterm", {"\x1b[Z"}, false, "00/0F"},
    {"xterm", {"\r"}, false, "0D/1C"},
    {"xterm app", {"\x1bOM"}, false, "0D/1C"},
    {"xterm app", {"\x1bOp\x1bOu\x1bOk"}, false, "30/52 35/4C 2B/4E"},
    // Esc: alone only once the timeout has passed.
    {"any", {"\x1b"}, false, ""},
    {"any", {"\x1b"}, true, "1B/01"},
    {"any", {"\x1b", "\x1b"}, true, "1B/01 1B/01"},
    {"any", {"\x1b\x1b[A"}, false, "1B/01 00/48"},
    {"any", {"\x1b", "[", "A"}, false, "00/48"},
    {"any", {"\x1b["}, true, "00/1A"},
    {"any", {"\x1bO"}, true, "00/18"},
    // Alt.
    {"VTE", {"\x1bx"}, false, "00/2D"},
    {"VTE",
     {"\x1b"
      "A"},
     false,
     "00/1E"},
    {"VTE",
     {"\x1b"
      "1"},
     false,
     "00/78"},
    {"VTE",
     {"\x1b"
      "0"},
     false,
     "00/81"},
    {"VTE", {"\x1b-\x1b="}, false, "00/82 00/83"},
    {"VTE", {"\x1b\x7f"}, false, "00/0E"},
    {"VTE", {"\x1b\t"}, false, "00/A5"},
    {"VTE", {"\x1b\r"}, false, "00/1C"},
    {"VTE", {"\x1b\x03"}, false, "brk"},
    // Printable ASCII on the US layout.
    {"any", {"aAzZ"}, false, "61/1E 41/1E 7A/2C 5A/2C"},
    {"any", {"1!0)-_=+"}, false, "31/02 21/02 30/0B 29/0B 2D/0C 5F/0C 3D/0D 2B/0D"},
    {"any", {"qp[]{}"}, false, "71/10 70/19 5B/1A 5D/1B 7B/1A 7D/1B"},
    {"any", {";:'\"`~"}, false, "3B/27 3A/27 27/28 22/28 60/29 7E/29"},
    {"any", {"\\|,<.>/?"}, false, "5C/2B 7C/2B 2C/33 3C/33 2E/34 3E/34 2F/35 3F/35"},
    {"any", {" "}, false, "20/39"},
    // Ctrl.
    {"any", {"\x01\x11\x1a"}, false, "01/1E 11/10 1A/2C"},
    {"any", {std::string(1, '\0')}, false, "00/03"},
    {"any", {"\x03"}, false, "brk"},
    {"paste",
     {"ab\x03"
      "c"},
     false,
     "61/1E 62/30 brk 63/2E"},
    // UTF-8 back to CP437; what CP437 lacks is dropped.
    {"any", {"\xc3\xa9"}, false, "82/00"},
    {"any", {"\xe2\x96\x91"}, false, "B0/00"},
    {"any", {"\xe2\x98\xba"}, false, "01/00"},
    {"any", {"\xc3\x9f\xce\xb2"}, false, "E1/00 E1/00"},
    {"any", {"\xc2\xa0"}, false, "FF/00"},
    {"any",
     {"\xe2\x82\xac"
      "a"},
     false,
     "61/1E"},
    {"xterm meta", {"\xc3\xb8"}, false, ""},
    {"any",
     {"\xf0\x9f\x98\x80"
      "b"},
     false,
     "62/30"},
    {"any", {"\xe2\x96", "\x91"}, false, "B0/00"},
    {"any", {"\xe2\x96"}, true, ""},
    // Malformed UTF-8: dropped, the next byte decoded on its own.
    {"any", {"\xc3("}, false, "28/0A"},
    {"any",
     {"\xff\x80\xfe"
      "a"},
     false,
     "61/1E"},
    {"any",
     {"\xc0\xaf"
      "a"},
     false,
     "61/1E"},
    {"any",
     {"\xed\xa0\x80"
      "a"},
     false,
     "61/1E"},
    {"any",
     {"\xe0\x80\x80"
      "a"},
     false,
     "61/1E"},
    {"any",
     {"\xf4\x90\x80\x80"
      "a"},
     false,
     "61/1E"},
    // Mouse, SGR encoding (the sequences xterm sends).
    {"xterm", {"\x1b[<35;10;3M"}, false, "ptr(10,3,0)"},
    {"xterm",
     {"\x1b[<0;10;3M\x1b[<32;14;3M\x1b[<0;14;3m"},
     false,
     "ptr(10,3,1) ptr(14,3,1) ptr(14,3,0)"},
    {"xterm", {"\x1b[<2;5;5M\x1b[<2;5;5m"}, false, "ptr(5,5,2) ptr(5,5,0)"},
    {"xterm", {"\x1b[<1;5;5M"}, false, "ptr(5,5,4)"},
    {"xterm", {"\x1b[<8;1;1M"}, false, "ptr(1,1,1)"},
    {"xterm", {"\x1b[<0;1;1M\x1b[<2;1;1M\x1b[<0;1;1m"}, false, "ptr(1,1,1) ptr(1,1,3) ptr(1,1,2)"},
    {"lost release", {"\x1b[<0;1;1M\x1b[<35;2;2M"}, false, "ptr(1,1,1) ptr(2,2,0)"},
    {"xterm", {"\x1b[<64;5;5M\x1b[<65;5;5M\x1b[<128;5;5M"}, false, ""},
    {"split", {"\x1b[<0;1", "0;3M"}, false, "ptr(10,3,1)"},
    {"big", {"\x1b[<35;300;120M"}, false, "ptr(300,120,0)"},
    {"malformed",
     {"\x1b[<0;10M"
      "a"},
     false,
     "61/1E"},
    {"malformed",
     {"\x1b[<0;;3M"
      "a"},
     false,
     "61/1E"},
    {"malformed",
     {"\x1b[<0;0;3M"
      "a"},
     false,
     "61/1E"},
    {"malformed",
     {"\x1b[<0;1;2;3M"
      "a"},
     false,
     "61/1E"},
    {"malformed",
     {"\x1b[<99999999999999999;1;1M"
      "a"},
     false,
     "61/1E"},
    // Mouse, X10 encoding.
    {"x10", {"\x1b[M *#"}, false, "ptr(10,3,1)"},
    {"x10", {"\x1b[M *#\x1b[M#*#"}, false, "ptr(10,3,1) ptr(10,3,0)"},
    {"x10 split", {"\x1b[M ", "*#"}, false, "ptr(10,3,1)"},
    // Kitty protocol events decode alike when nobody asked for releases.
    {"kitty", {"\x1b[97u\x1b[97;1:3u"}, false, "61/1E rel 61/1E"},
    // Replies to queries and unknown sequences are dropped.
    {"xterm",
     {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"
      "a"},
     false,
     "61/1E"},
    {"kitty",
     {"\x1b[?0u"
      "a"},
     false,
     "61/1E"},
    {"kitty",
     {"\x1b[?2026;2$y"
      "a"},
     false,
     "61/1E"},
    {"any",
     {"\x1b[99~\x1b[1;5X\x1bOz"
      "b"},
     false,
     "62/30"},
    {"any",
     {"\x1b[>1;2;3c"
      "b"},
     false,
     "62/30"},
    // Cut and over-long sequences never leave a stuck key.
    {"any", {"\x1b[1;"}, true, ""},
    {"any", {"\x1b[1;", "5A"}, false, "00/8D"},
    {"late tail", {"\x1b[1;", "", "5A"}, false, "00/8D"},
    {"any", {"\x1b[1\x03"}, false, "brk"},
    {"any", {"\x1b[12\x1b[A"}, false, "00/48"},
    {"any", {"\x1b[" + std::string(200, '1') + "A" + "q"}, false, "71/10"},
    {"any", {"\x1b[" + std::string(100, ';'), std::string(100, '2'), "~q"}, false, "71/10"},
    {"any", {"\x1b[" + std::string(100, '1')}, true, ""},
    {"burst", {"abc\x1b[Aq\x1bOP\r"}, false, "61/1E 62/30 63/2E 00/48 71/10 00/3B 0D/1C"},
};

// Under the kitty protocol (flags 1|2|8: every key as an escape code, with
// its event type), as kitty 0.26 sends them.
const Case kKittyCases[] = {
    // Press, repeat (a press again), release.
    {"a", {"\x1b[97u\x1b[97;1:3u"}, false, "61/1E rel 61/1E"},
    {"a held",
     {"\x1b[97u\x1b[97;1:2u\x1b[97;1:2u\x1b[97;1:3u"},
     false,
     "61/1E 61/1E 61/1E rel 61/1E"},
    {"a split", {"\x1b[97;1", ":3u"}, false, "rel 61/1E"},
    // Modifier keys alone, left and right.
    {"Shift", {"\x1b[57441;2u\x1b[57441;1:3u"}, false, "00/2A rel 00/2A"},
    {"right Shift", {"\x1b[57447;2u\x1b[57447;1:3u"}, false, "00/36 rel 00/36"},
    {"Ctrl", {"\x1b[57442;5u\x1b[57448;5u\x1b[57442;1:3u"}, false, "00/1D 00/1D rel 00/1D"},
    {"Alt", {"\x1b[57443;3u\x1b[57449;3:2u\x1b[57449;1:3u"}, false, "00/38 00/38 rel 00/38"},
    {"locks", {"\x1b[57358u\x1b[57360u\x1b[57359u"}, false, "00/3A 00/45 00/46"},
    // Typing: the key's code and the modifiers apart.
    {"Shift+a",
     {"\x1b[57441;2u\x1b[97;2u\x1b[97;2:3u\x1b[57441;1:3u"},
     false,
     "00/2A 41/1E rel 41/1E rel 00/2A"},
    {"Shift+digits",
     {"\x1b[49;2u\x1b[48;2u\x1b[47;2u\x1b[39;2u"},
     false,
     "21/02 29/0B 3F/35 22/28"},
    {"Caps Lock", {"\x1b[122;65u\x1b[122;66u\x1b[49;65u"}, false, "5A/2C 7A/2C 31/02"},
    {"Ctrl+a", {"\x1b[97;5u\x1b[97;6u"}, false, "01/1E 01/1E"},
    {"Alt+a", {"\x1b[97;3u\x1b[49;3u"}, false, "00/1E 00/78"},
    {"space", {"\x1b[32u"}, false, "20/39"},
    {"e acute", {"\x1b[233u"}, false, "82/00"},
    // Ctrl-C stays Ctrl-Break; its release is a plain one.
    {"Ctrl-C", {"\x1b[99;5u\x1b[99;5:2u\x1b[99;5:3u"}, false, "brk brk rel 00/00"},
    // Editing keys.
    {"Enter", {"\x1b[13u\x1b[13;1:3u"}, false, "0D/1C rel 0D/1C"},
    {"Esc", {"\x1b[27u\x1b[27;1:3u"}, false, "1B/01 rel 1B/01"},
    {"Backspace", {"\x1b[127u\x1b[127;1:3u"}, false, "08/0E rel 08/0E"},
    {"Tab", {"\x1b[9u\x1b[9;2u\x1b[9;3u"}, false, "09/0F 00/0F 00/A5"},
    // Cursor and function keys keep their legacy forms, with the event type.
    {"Up", {"\x1b[A\x1b[1;1:3A"}, false, "00/48 rel 00/48"},
    {"Ctrl+Left", {"\x1b[1;5D\x1b[1;5:3D"}, false, "00/73 rel 00/73"},
    {"Down held", {"\x1b[B\x1b[1;1:2B"}, false, "00/50 00/50"},
    {"Home End", {"\x1b[1;1:3H\x1b[1;1:3F"}, false, "rel 00/47 rel 00/4F"},
    {"F1", {"\x1b[P\x1b[1;1:3P"}, false, "00/3B rel 00/3B"},
    {"F3", {"\x1b[13~\x1b[13;1:3~"}, false, "00/3D rel 00/3D"},
    {"Shift+F5", {"\x1b[15;2~\x1b[15;2:3~"}, false, "00/58 rel 00/58"},
    {"PgUp", {"\x1b[5~\x1b[5;1:3~"}, false, "00/49 rel 00/49"},
    // The keypad has codes of its own.
    {"keypad", {"\x1b[57404u\x1b[57414u\x1b[57419u\x1b[57413u"}, false, "35/4C 0D/1C 00/48 2B/4E"},
    // Keys with no PC twin and unknown event types are dropped.
    {"unknown",
     {"\x1b[57428u\x1b[57428;1:3u\x1b[57376u\x1b[57444;9u\x1b[97;1:4u\x1b[98u"},
     false,
     "62/30"},
    // Replies to queries are no keys.
    {"replies", {"\x1b[?0u\x1b[?62;c\x1b[?2026;2$y\x1b[98u"}, false, "62/30"},
    // What comes as plain bytes (pasted text) gets no release from the
    // terminal: it is released at once.
    {"paste", {"hi\r"}, false, "68/23 rel 68/23 69/17 rel 69/17 0D/1C rel 0D/1C"},
    {"paste", {"\xc3\xa9"}, false, "82/00 rel 82/00"},
    {"lone Esc", {"\x1b"}, true, "1B/01 rel 1B/01"},
};

std::string Shown(const Case& c) {
  std::string shown = std::string(c.terminal) + ": ";
  for (const std::string& r : c.reads) {
    // Taken as unsigned so that bytes from 80 up compare and print as 80 to FF; as signed chars
    // they would be negative and print with extra leading digits.
    for (unsigned char b : r) {
      char buf[8];
      // Printable bytes appear as they are and the others as \x and two digits, at most four
      // characters, so the buffer is large enough.
      std::snprintf(buf, sizeof buf, b >= 0x20 && b < 0x7F ? "%c" : "\\x%02x", b);
      shown += buf;
    }
    // The bar marks the end of a read, so a failing row shows where its input was cut.
    shown += " | ";
  }
  return shown;
}

TEST(KeyDecoder, Table) {
  // Releases stay off here, so a plain byte gives a press alone: the bytes C3 A9 must decode to
  // "82/00".
  for (const Case& c : kCases) EXPECT_EQ(Decode(c), c.expected) << Shown(c);
}

TEST(KeyDecoder, KittyTable) {
  // With releases on, a plain byte is pressed and released at once, so the same C3 A9 must give
  // "82/00 rel 82/00". A key sent as an escape code gets its release from its own event type
  // instead: ":3" is a release, while ":2" is a repeat and counts as another press.
  for (const Case& c : kKittyCases) EXPECT_EQ(Decode(c, true), c.expected) << Shown(c);
}

TEST(KeyDecoder, LoneEscWaitsForItsTimeout) {
  KeyDecoder d(kTimeout);
  std::vector<InputEvent> out;
  // A deadline of 0 means that nothing is held, which is the state of a new decoder.
  EXPECT_EQ(d.DeadlineNs(), 0u);
  d.Feed("\x1b", 5000, out);
  // The deadline is counted from the time given to Feed: 5,000 + 40,000,000 = 40,005,000.
  EXPECT_EQ(d.DeadlineNs(), 5000 + kTimeout);
  // One nanosecond early, the Esc must still be held, since it could yet be the start of a longer
  // sequence.
  d.Expire(5000 + kTimeout - 1, out);
  EXPECT_TRUE(out.empty());
  // The deadline itself already counts as passed. The Esc becomes a key press and the deadline
  // goes back to 0, so a caller has nothing left to wait for.
  d.Expire(5000 + kTimeout, out);
  EXPECT_EQ(Describe(out), "1B/01");
  EXPECT_EQ(d.DeadlineNs(), 0u);
}

TEST(KeyDecoder, EachByteOfASequenceRestartsTheTimeout) {
  KeyDecoder d(kTimeout);
  std::vector<InputEvent> out;
  d.Feed("\x1b", 0, out);
  // Arrives 1 ns before the first deadline of 40,000,000 and moves it to 79,999,999.
  d.Feed("[", kTimeout - 1, out);
  d.Expire(kTimeout, out);  // not yet: the '[' came later
  // This is past the first deadline but before the second, so the three bytes still form Up. Had
  // the timeout not restarted, the Expire above would have given Alt-[ ("00/1A"), and the A would
  // have followed as a letter of its own.
  d.Feed("A", kTimeout + 1, out);
  EXPECT_EQ(Describe(out), "00/48");
}

TEST(KeyDecoder, ResetForgetsHeldBytesAndButtons) {
  KeyDecoder d(kTimeout);
  std::vector<InputEvent> out;
  // The first sequence is complete and presses the left button; the second is cut after its
  // semicolon, so its bytes are held and a deadline is set.
  d.Feed("\x1b[<0;1;1M\x1b[1;", 0, out);
  d.Reset();
  // The held bytes are gone, and their deadline with them.
  EXPECT_EQ(d.DeadlineNs(), 0u);
  // Joined to the bytes held before the reset, "5A" would have been Ctrl-Up ("00/8D"). Now it is
  // two typed characters, and the motion report after them shows no button down.
  d.Feed("5A\x1b[<35;2;2M", 1, out);
  EXPECT_EQ(Describe(out), "ptr(1,1,1) 35/06 41/1E ptr(2,2,0)");
}

}  // namespace
}  // namespace qv
