// The child's terminal (libvterm behind plain types), the pieces the user's
// bytes are split into on their way to a child, the child presenter and the
// pseudo-terminal's process.
#include "platform/child/child_terminal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/child/child_process.h"
#include "platform/terminal/child_input.h"
#include "platform/terminal/child_presenter.h"
#include "support/launch_files.h"

namespace qv {
namespace {

// Takes what the terminal has queued for the child and leaves the queue empty, so a call shows
// just what was produced since the one before.
std::string Out(ChildTerminal& t) {
  return t.TakeOutput();
}

TEST(ChildTerminal, EncodesInputForTheModesTheChildSet) {
  struct Case {
    const char* name;
    const char* modes;  // what the child wrote first
    // A key is either a character in text with the code None, or text 0 with a named code; mods
    // can go with both, as in Alt-x and Ctrl-Home.
    ChildKey key;
    const char* bytes;
  };
  // The modifier parameter of a sequence is one more than the modifier bits: Ctrl is bit 4, so
  // Ctrl-Home is sent as 1;5H. Mode ?1h moves the plain cursor keys from the CSI form to the SS3
  // form (ESC O), and ?1l moves them back.
  const Case cases[] = {
      {"up, normal cursor mode", "", {0, ChildKeyCode::Up, 0}, "\x1b[A"},
      {"up, application cursor mode", "\x1b[?1h", {0, ChildKeyCode::Up, 0}, "\x1bOA"},
      {"up, back to normal", "\x1b[?1h\x1b[?1l", {0, ChildKeyCode::Up, 0}, "\x1b[A"},
      {"ctrl-home", "", {0, ChildKeyCode::Home, kChildCtrl}, "\x1b[1;5H"},
      {"F1", "", {0, ChildKeyCode::F1, 0}, "\x1bOP"},
      {"F5", "", {0, ChildKeyCode::F5, 0}, "\x1b[15~"},
      {"enter", "", {0, ChildKeyCode::Enter, 0}, "\r"},
      {"backspace", "", {0, ChildKeyCode::Backspace, 0}, "\x7f"},
      {"a character as UTF-8", "", {U'é', ChildKeyCode::None, 0}, "\xc3\xa9"},
      {"alt-x", "", {U'x', ChildKeyCode::None, kChildAlt}, "\x1bx"},
      {"ctrl-c as typed", "", {0x03, ChildKeyCode::None, 0}, "\x03"},
  };
  for (const Case& c : cases) {
    // Modes belong to the terminal, so a new one for each row keeps a mode set by one row from
    // changing the keys of another.
    ChildTerminal t(80, 25);
    t.Feed(c.modes);
    // Drops whatever the terminal may have answered to the modes, so that the comparison sees the
    // key's bytes alone.
    Out(t);
    t.SendKey(c.key);
    EXPECT_EQ(Out(t), c.bytes) << c.name;
  }
}

TEST(ChildTerminal, PasteMarksAndMouseReportsOnlyWhenAsked) {
  // Column 4, row 2, button 1 pressed, no modifiers. Positions count from 0 here but from 1 in an
  // SGR report, where button 1 is written as 0, so this click goes out as <0;5;3M.
  ChildMouse click{4, 2, 1, true, 0};
  {
    ChildTerminal t(80, 25);
    t.StartPaste();
    t.SendBytes("text");
    t.EndPaste();
    t.SendMouse(click);
    EXPECT_EQ(Out(t), "text") << "a child that asked for nothing gets the text alone";
    EXPECT_FALSE(t.MouseWanted());
  }
  {
    ChildTerminal t(80, 25);
    // Mode 2004 asks for paste marks, 1000 for button reports and 1006 for the SGR form of those
    // reports, which the expected bytes below rely on.
    t.Feed("\x1b[?2004h\x1b[?1000h\x1b[?1006h");
    EXPECT_TRUE(t.MouseWanted());
    t.StartPaste();
    t.SendBytes("text");
    t.EndPaste();
    t.SendMouse(click);
    EXPECT_EQ(Out(t), "\x1b[200~text\x1b[201~\x1b[<0;5;3M");
  }
}

TEST(ChildTerminal, AnswersTheChildsQueries) {
  ChildTerminal t(80, 25);
  // Three characters leave the cursor in the fourth column of the first row, and CSI 6n asks for
  // its position, counted from 1: hence 1;4R.
  t.Feed("abc\x1b[6n");
  EXPECT_EQ(Out(t), "\x1b[1;4R");
  t.Feed("\x1b[c");
  EXPECT_TRUE(Out(t).starts_with("\x1b[?")) << "device attributes, or the child hangs";
}

TEST(ChildTerminal, KeepsOverLongSequencesFromTheEmulator) {
  // libvterm keeps 16 parameters and crashes beyond them: the rest is dropped
  // up to the final byte, which still acts.
  std::string csi = "\x1b[";
  // Forty "1;" pairs and the final 31 make 41 parameters. Those that are kept are all 1, which is
  // bold, while the 31 for red lies beyond the limit.
  for (int i = 0; i < 40; ++i) csi += "1;";
  csi += "31mX\x1b[0mY";
  for (const char* sep : {";", ":"}) {
    std::string bytes = csi;
    // The pairs fill 80 bytes after the two bytes of ESC [, so positions 2 to 81 hold them and the
    // reset before the Y stays as it is.
    if (*sep == ':') std::replace(bytes.begin() + 2, bytes.begin() + 82, ';', ':');
    ChildTerminal t(20, 3);
    // Cut anywhere: the guard keeps its state across writes.
    for (size_t i = 0; i < bytes.size(); i += 7) t.Feed(bytes.substr(i, 7));
    const ChildScreen& s = t.Screen();
    EXPECT_EQ(ChildRowText(s, 0).substr(0, 2), "XY") << sep;
    // Colons join the numbers into sub-parameters of one parameter, so boldness is expected just
    // for the semicolon form.
    if (*sep == ';') {
      EXPECT_TRUE(s.At(0, 0).attrs & kChildBold) << "the first 16 parameters act";
    }
    // The Y follows a reset, so its plain look shows that the sequence after the over-long one is
    // parsed normally again.
    EXPECT_EQ(s.At(1, 0).attrs, 0) << sep;
  }
  // A fuzz crasher: DEL between ESC and '[' leaves the escape pending too.
  ChildTerminal t(20, 3);
  // The backslash is the final byte that ends this sequence. It has no visible effect, so Q must
  // land right after Pz.
  t.Feed(std::string("Pz\x1b\x7f[;;;;;;:;;;;;:::;4\\Q"));
  EXPECT_EQ(ChildRowText(t.Screen(), 0).substr(0, 3), "PzQ");
  // Another: a wide character repeated past the right edge (CSI b). The
  // repeat still writes the last character, wrapping as printing does.
  ChildTerminal wide(6, 3);
  // The screen is 6 columns wide. The a and the first wide character fill 3 columns and one repeat
  // fits in the next 2; the last column is too narrow for another, so two repeats wrap to row 1.
  // There x takes column 4, its first repeat column 5, and the second wraps to row 2.
  wide.Feed(std::string("a\xe4\xb8\xad\x1b[3bx\x1b[2b"));
  EXPECT_EQ(ChildRowText(wide.Screen(), 0), "a\xe4\xb8\xad\xe4\xb8\xad ");
  EXPECT_EQ(ChildRowText(wide.Screen(), 1), "\xe4\xb8\xad\xe4\xb8\xadxx");
  EXPECT_EQ(ChildRowText(wide.Screen(), 2).substr(0, 1), "x");
  // A repeat longer than the screen has rows: bounded by the screenful only.
  ChildTerminal many(100, 30);
  // One x and 99 repeats fill the 100 columns exactly. A limit taken from the 30 rows would stop
  // far short, and row 1 stays blank because the wrap waits for the next character.
  many.Feed("x\x1b[99b");
  EXPECT_EQ(ChildRowText(many.Screen(), 0), std::string(100, 'x'));
  EXPECT_EQ(ChildRowText(many.Screen(), 1), std::string(100, ' '));
  many.Feed("\r\n\x1b[0b");  // a count of 0 is one
  EXPECT_EQ(ChildRowText(many.Screen(), 1), "x" + std::string(99, ' '));
  // Found by random output: a C1 control written as UTF-8 in insert mode,
  // here with its two bytes in separate writes; the first and the last of
  // the range go too, and what follows it stays.
  ChildTerminal c1(10, 2);
  // Insert mode pushes what is already there to the right, so the A typed at column 0 must move B
  // to column 1. The C2 at the end is the first half of a control character whose second half
  // comes with the next write.
  c1.Feed(std::string("\x1b[4hB\r\xc2"));
  // The literal is cut after \x83 because the A would otherwise be read as another hex digit of
  // the escape.
  c1.Feed(std::string("\x83" "A\xc2\x80\xc2\x9f"));
  EXPECT_EQ(ChildRowText(c1.Screen(), 0).substr(0, 2), "AB");
  c1.Feed(std::string("\r\xc2"));
  // C2 A0 is the no-break space, the first character past the C1 range, so it must be inserted and
  // not dropped. It takes two bytes, which is why four bytes are compared for three columns.
  c1.Feed(std::string("\xa0"));
  EXPECT_EQ(ChildRowText(c1.Screen(), 0).substr(0, 4), "\xc2\xa0" "AB");
}

TEST(ChildTerminal, AlternateScreenCursorAndSize) {
  ChildTerminal t(10, 4);
  t.Feed("main");
  // Enters the alternate screen, homes the cursor, writes "alt", hides the cursor and picks the
  // steady underline shape. Row text is padded with blanks to the full 10 columns.
  t.Feed("\x1b[?1049h\x1b[Halt\x1b[?25l\x1b[4 q");
  const ChildScreen& alt = t.Screen();
  EXPECT_TRUE(alt.altScreen);
  EXPECT_EQ(ChildRowText(alt, 0), "alt       ");
  EXPECT_FALSE(alt.cursorVisible);
  EXPECT_EQ(alt.cursorShape, ChildCursorShape::Underline);
  EXPECT_FALSE(alt.cursorBlink);
  // Leaving the alternate screen brings back both the main screen's text and its cursor, which
  // stood at column 4 after "main".
  t.Feed("\x1b[?1049l\x1b[?25h");
  const ChildScreen& back = t.Screen();
  EXPECT_FALSE(back.altScreen);
  EXPECT_EQ(ChildRowText(back, 0), "main      ");
  EXPECT_TRUE(back.cursorVisible);
  EXPECT_EQ(back.cursorColumn, 4);
  // A wide character needs two columns, whatever the terminal is.
  t.Resize(1, 2);
  // The resize asked for 1 column and 2 rows. The width is raised to 2 so that this character has
  // room, and the height is kept.
  t.Feed("\xe4\xb8\xad");
  EXPECT_EQ(t.Screen().columns, 2);
  EXPECT_EQ(t.Screen().rows, 2);
}

TEST(ChildTerminal, InputForAChildThatNeverReadsIsBounded) {
  ChildTerminal t(80, 25);
  // Forty chunks of 64 KiB come to 2,621,440 bytes. Nothing is taken out in between, so the queue
  // must stop at its limit and drop the rest.
  std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 40; ++i) t.SendBytes(chunk);
  EXPECT_EQ(Out(t).size(), ChildTerminal::kMaxPendingInput);
}

TEST(ChildKeyFromPc, PcKeysAsTheChildsKeys) {
  struct Case {
    uint8_t ch, scan;
    ChildKey want;
  };
  // A ch of 0 or E0 means that the scan code alone names the key. Modified keys have scan codes of
  // their own, so the modifier is read from the code: 3B is F1, 5E is Ctrl-F1, 73 is Ctrl-Left and
  // 2D is Alt-X. A modifier key by itself gives neither text nor code.
  const Case cases[] = {
      {'a', 0x1E, {U'a', ChildKeyCode::None, 0}},
      {0x82, 0x12, {U'é', ChildKeyCode::None, 0}},  // CP437 é
      {13, 0x1C, {0, ChildKeyCode::Enter, 0}},
      {8, 0x0E, {0, ChildKeyCode::Backspace, 0}},
      {27, 0x01, {0, ChildKeyCode::Escape, 0}},
      {0, 0x48, {0, ChildKeyCode::Up, 0}},
      {0xE0, 0x53, {0, ChildKeyCode::Delete, 0}},  // the grey Delete
      {0, 0x51, {0, ChildKeyCode::PageDown, 0}},
      {0xE0, 0x49, {0, ChildKeyCode::PageUp, 0}},
      {0, 0x73, {0, ChildKeyCode::Left, kChildCtrl}},
      {0, 0x3B, {0, ChildKeyCode::F1, 0}},
      {0, 0x5D, {0, ChildKeyCode::F10, kChildShift}},
      {0, 0x5E, {0, ChildKeyCode::F1, kChildCtrl}},
      {0, 0x86, {0, ChildKeyCode::F12, 0}},
      {0, 0x2D, {U'x', ChildKeyCode::None, kChildAlt}},
      {0, 0x2A, {0, ChildKeyCode::None, 0}},  // left Shift alone
  };
  for (const Case& c : cases) {
    KeyEvent e;
    e.ch = c.ch;
    e.scan = c.scan;
    ChildKey k = ChildKeyFromPc(e);
    EXPECT_EQ(k.text, c.want.text) << int(c.ch) << "/" << int(c.scan);
    EXPECT_EQ(k.code, c.want.code) << int(c.ch) << "/" << int(c.scan);
    EXPECT_EQ(k.mods, c.want.mods) << int(c.ch) << "/" << int(c.scan);
    // The same event as a release must give neither code nor text, or the child would receive each
    // key twice.
    e.release = true;
    EXPECT_EQ(ChildKeyFromPc(e).code, ChildKeyCode::None);
    EXPECT_EQ(ChildKeyFromPc(e).text, 0u);
  }
  // Ctrl-Break arrives as a flag with no character set, and reaches the child as the Ctrl-C byte.
  KeyEvent brk;
  brk.ctrlBreak = true;
  EXPECT_EQ(ChildKeyFromPc(brk).text, 0x03u);
}

// The pieces as one line each: B<bytes> K<code>,<mods> M<button>,<pressed>,<col>,<row> [ ]
std::string Describe(const std::vector<ChildInputPiece>& pieces) {
  std::string s;
  for (const ChildInputPiece& p : pieces) {
    switch (p.kind) {
      case ChildInputPiece::Kind::Bytes:
        s += "B" + p.bytes + "|";
        break;
      case ChildInputPiece::Kind::Key:
        s += "K" + std::to_string(int(p.key.code)) + "," + std::to_string(p.key.mods) + "|";
        break;
      case ChildInputPiece::Kind::Mouse:
        // The modifier bits follow as a fifth number: M1,1,9,2,0 is button 1 pressed at column 9,
        // row 2, without modifiers.
        s += "M" + std::to_string(p.mouse.button) + "," + std::to_string(p.mouse.pressed) + "," +
             std::to_string(p.mouse.column) + "," + std::to_string(p.mouse.row) + "," +
             std::to_string(p.mouse.mods) + "|";
        break;
      case ChildInputPiece::Kind::PasteStart:
        s += "[|";
        break;
      case ChildInputPiece::Kind::PasteEnd:
        s += "]|";
        break;
    }
  }
  return s;
}

TEST(ChildInputSplitter, PassesBytesOnAndPicksOutWhatDependsOnTheChildsModes) {
  // Describe prints a key's code as its enum value, so these are computed and the rows hold even
  // if the enum is renumbered.
  const std::string up = std::to_string(int(ChildKeyCode::Up));
  const std::string home = std::to_string(int(ChildKeyCode::Home));
  struct Case {
    std::string bytes;
    std::string want;
  };
  // Mouse positions drop from counting at 1 to counting at 0, so 10;3 becomes 9,2. In the button
  // number 32 marks motion and 3 no button, so 35 is button 0; 64 is the wheel, button 4; 17 is 16
  // for Ctrl plus 1 for the middle button, giving button 2 with modifier 4.
  const Case cases[] = {
      {"ls -l\r", "Bls -l\r|"},
      {"\x03\x1a", "B\x03\x1a|"},  // Ctrl-C and Ctrl-Z as typed
      {"a\x1b[Ab", "Ba|K" + up + ",0|Bb|"},
      {"\x1bOA", "K" + up + ",0|"},
      {"\x1b[1;5H", "K" + home + ",4|"},
      {"\x1b[15~\x1b[3~", "B\x1b[15~\x1b[3~|"},  // function keys and Delete as sent
      {"\x1bx", "B\x1bx|"},                      // Alt-x
      {"\x1b[<0;10;3M\x1b[<0;10;3m", "M1,1,9,2,0|M1,0,9,2,0|"},
      {"\x1b[<35;2;2M", "M0,0,1,1,0|"},  // motion, no button
      {"\x1b[<64;1;1M\x1b[<17;1;1M", "M4,1,0,0,0|M2,1,0,0,4|"},
      {"\x1b[200~pasted\x1b[201~", "[|Bpasted|]|"},
      {"\xc3\xa9", "B\xc3\xa9|"},
  };
  for (const Case& c : cases) {
    ChildInputSplitter s;
    std::vector<ChildInputPiece> out;
    // There is no Expire after this single read, so a complete sequence must come out at once and
    // not wait for a deadline.
    s.Feed(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), 0, out);
    EXPECT_EQ(Describe(out), c.want) << c.bytes;
    // Byte by byte, the same.
    ChildInputSplitter one;
    std::vector<ChildInputPiece> split;
    for (char b : c.bytes) one.Feed(reinterpret_cast<const uint8_t*>(&b), 1, 0, split);
    // The latest possible time makes the splitter hand over whatever it still holds.
    one.Expire(UINT64_MAX, split);
    std::string joined = Describe(split);
    // Runs of plain bytes may come in several pieces.
    std::string merged;
    // Joins neighbouring byte pieces: at "|B" both characters are skipped if the piece being built
    // also starts with B. "Bl|Bs|" becomes "Bls|", while "K5,0|Bb|" keeps its bar because the
    // piece before it is a key.
    for (size_t i = 0; i < joined.size(); ++i) {
      if (joined.compare(i, 2, "|B") == 0 && i > 0 && merged.size() > 0) {
        size_t lastBar = merged.rfind('|');
        size_t lastStart = lastBar == std::string::npos ? 0 : lastBar + 1;
        if (merged[lastStart] == 'B') {
          i += 1;
          continue;
        }
      }
      merged += joined[i];
    }
    EXPECT_EQ(merged, c.want) << "byte by byte: " << c.bytes;
  }
}

TEST(ChildInputSplitter, ALoneEscPassesOnAtItsDeadline) {
  ChildInputSplitter s(40);
  std::vector<ChildInputPiece> out;
  const uint8_t esc = 0x1b;
  // The splitter was made with a timeout of 40 ns and the byte arrives at 100, so the deadline is
  // 140. At 139 the Esc is still held, at 140 it goes out, and a deadline of 0 then means that
  // nothing is waiting.
  s.Feed(&esc, 1, 100, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(s.DeadlineNs(), 140u);
  s.Expire(139, out);
  EXPECT_TRUE(out.empty());
  s.Expire(140, out);
  EXPECT_EQ(Describe(out), "B\x1b|");
  EXPECT_EQ(s.DeadlineNs(), 0u);
}

// The presenter's bytes, fed to a terminal emulator, give back the screen.
TEST(ChildPresenter, WhatItSendsRebuildsTheScreen) {
  // The source plays the child's terminal and the viewer the user's. Both have the same size and
  // neither is reset between steps, so a mistake in an early update would still show in the later
  // comparisons.
  ChildTerminal source(30, 6);
  ChildTerminal viewer(30, 6);
  ChildPresenter presenter(true, false);
  const char* steps[] = {
      "\x1b[31mred\x1b[0m \x1b[1;4;7mbold\x1b[0m \x1b[38;5;200m256\x1b[0m \x1b[38;2;1;2;3mrgb",
      "\r\n\xe4\xb8\xad\xe6\x96\x87 wide \x1b[44m blue \x1b[0m\r\nline 3",
      "\x1b[2;3H\x1b[32mX\x1b[0m\x1b[5;1Hmoved\x1b[?25l",
      "\x1b[2J\x1b[H\x1b[?25hafter clear \x1b[9mstrike\x1b[0m\x1b[3 q",
  };
  for (const char* step : steps) {
    source.Feed(step);
    std::string bytes = presenter.Render(source.Screen());
    viewer.Feed(bytes);
    const ChildScreen& want = source.Screen();
    const ChildScreen& got = viewer.Screen();
    for (int r = 0; r < want.rows; ++r) {
      EXPECT_EQ(ChildRowText(got, r), ChildRowText(want, r)) << "row " << r << " after " << step;
      for (int c = 0; c < want.columns; ++c) {
        EXPECT_EQ(got.At(c, r).attrs, want.At(c, r).attrs) << c << "," << r << " after " << step;
        EXPECT_EQ(got.At(c, r).fg.rgb, want.At(c, r).fg.rgb) << c << "," << r << " after " << step;
        EXPECT_EQ(got.At(c, r).bg.rgb, want.At(c, r).bg.rgb) << c << "," << r << " after " << step;
      }
    }
    EXPECT_EQ(got.cursorVisible, want.cursorVisible) << step;
    // Position and shape matter just while the cursor is shown; the third step hides it, and the
    // viewer's cursor may then rest anywhere.
    if (want.cursorVisible) {
      EXPECT_EQ(got.cursorColumn, want.cursorColumn) << step;
      EXPECT_EQ(got.cursorRow, want.cursorRow) << step;
      EXPECT_EQ(got.cursorShape, want.cursorShape) << step;
    }
  }
  // Nothing changed: nothing sent. One cell changed: little sent.
  EXPECT_EQ(presenter.Render(source.Screen()), "");
  // Row 6, column 30 is the bottom right corner. Sending all 180 cells again would take far more
  // than the 60 bytes allowed here.
  source.Feed("\x1b[6;30Hz");
  std::string one = presenter.Render(source.Screen());
  EXPECT_NE(one.find('z'), std::string::npos);
  EXPECT_LT(one.size(), 60u);
}

TEST(ChildProcess, StartErrorsAreKnownAtOnce) {
  test::launch::ScratchDir dir;
  // Executable, but neither a binary nor a #! script, so exec answers ENOEXEC. The next file is a
  // proper script without the execute permission, which gives EACCES, as does a directory.
  test::launch::WriteFile(dir / "plain", "no program\n", 0755);
  test::launch::WriteFile(dir / "noexec", "#!/bin/sh\n", 0644);
  struct Case {
    std::string path;
    int err;
  };
  const Case cases[] = {
      {dir / "missing", ENOENT},
      {dir / "noexec", EACCES},
      {dir.path().string(), EACCES},
      {dir / "plain", ENOEXEC},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    ChildProcess p;
    // Start returns the errno value itself, and the state stays NotStarted, so there is no child
    // to wait for after a failure.
    EXPECT_EQ(p.Start({c.path}, 80, 25), c.err) << c.path;
    EXPECT_EQ(p.State(), ChildState::NotStarted) << c.path;
  }
}

std::string ReadAll(ChildProcess& p) {
  std::string out;
  char buf[4096];
  // At most 500 rounds with 10 ms pauses, about 5 seconds. The loop also ends quietly when that
  // time is up, so callers check the state themselves.
  for (int i = 0; i < 500; ++i) {
    size_t n;
    while ((n = p.Read(buf, sizeof buf)) > 0) out.append(buf, n);
    // The child may write between the last read and its exit, so the terminal is drained once more
    // before leaving.
    if (p.CheckExit()) {
      while ((n = p.Read(buf, sizeof buf)) > 0) out.append(buf, n);
      break;
    }
    usleep(10'000);
  }
  return out;
}

TEST(ChildProcess, ItsOwnTerminalSessionAndEnvironment) {
  ChildProcess p;
  // Splitting /proc/PID/stat into words gives the process group as $5, the session as $6 and the
  // terminal's foreground group as $8. The size is passed as columns then rows, while stty prints
  // rows first: "30 100".
  ASSERT_EQ(p.Start({"/bin/sh", "-c",
                     "echo \"term=$TERM\"; stty size; "
                     "set -- $(cat /proc/$$/stat); echo \"sid=$6 pgrp=$5 fg=$8 pid=$$\"; exit 3"},
                    100, 30),
            0);
  std::string out = ReadAll(p);
  ASSERT_EQ(p.State(), ChildState::Exited);
  EXPECT_EQ(WEXITSTATUS(p.ExitStatus()), 3);
  EXPECT_NE(out.find("term=xterm-256color"), std::string::npos) << out;
  EXPECT_NE(out.find("30 100"), std::string::npos) << out;
  std::string pid = std::to_string(p.Pid());
  // Its own session and group, the terminal's foreground group.
  EXPECT_NE(out.find("sid=" + pid + " pgrp=" + pid + " fg=" + pid), std::string::npos) << out;
}

TEST(ChildProcess, ExitsWhileABackgroundJobHoldsTheTerminal) {
  ChildProcess p;
  // The background sleep keeps the terminal open for 30 seconds, longer than ReadAll waits, so the
  // exit has to be noticed from the shell process and not from the end of its output.
  ASSERT_EQ(p.Start({"/bin/sh", "-c", "sleep 30 & echo started"}, 80, 25), 0);
  std::string out = ReadAll(p);
  EXPECT_EQ(p.State(), ChildState::Exited) << "the wait ends with the child itself";
  EXPECT_NE(out.find("started"), std::string::npos);
}

}  // namespace
}  // namespace qv
