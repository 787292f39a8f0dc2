#include "platform/terminal/terminal_modes.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// A terminal as xterm answers: every mode known, metaSendsEscape off, the
// cursor a steady underline.
TerminalReport Xterm() {
  TerminalReport r;
  r.modes = {{1036, 2}, {7, 1}, {25, 1}, {1000, 2}, {1002, 2}, {1003, 2}, {1006, 2}, {2004, 2}};
  r.cursorStyle = 4;
  return r;
}

TerminalReport With(TerminalReport r, int mode, int value) {
  r.modes[mode] = value;
  return r;
}

TEST(TerminalModes, OnlyWhatWasChangedIsGivenBack) {
  struct Case {
    const char* terminal;
    TerminalReport report;
    const char* enter;
    const char* leave;
  };
  // The mouse modes are not in the plan's way in: the host sets them while
  // something wants the mouse, and every way out ends them.
  const Case cases[] = {
      {"xterm", Xterm(), "\x1b[?1036h\x1b[?7l\x1b[?25l",
       "\x1b[?2004l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h\x1b[?7h\x1b[?1036l"},
      {"metaSendsEscape already on: left on", With(Xterm(), 1036, 1),
       "\x1b[?7l\x1b[?25l",
       "\x1b[?2004l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h\x1b[?7h"},
      {"a mode it does not know", With(Xterm(), 1036, 0), "\x1b[?7l\x1b[?25l",
       "\x1b[?2004l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h\x1b[?7h"},
      {"autowrap fixed on", With(Xterm(), 7, 3), "\x1b[?1036h\x1b[?25l",
       "\x1b[?2004l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h\x1b[?1036l"},
      {"the cursor was hidden: hidden again", With(Xterm(), 25, 2),
       "\x1b[?1036h\x1b[?7l",
       "\x1b[?2004l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25l\x1b[?7h\x1b[?1036l"},
      {"press-and-release mouse reports were on: off while the viewer runs, back on after", With(Xterm(), 1000, 1),
       "\x1b[?1036h\x1b[?7l\x1b[?25l\x1b[?1000l",
       "\x1b[?2004l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000h\x1b[?25h\x1b[?7h\x1b[?1036l"},
      {"paste marks were on: off but while a child runs", With(Xterm(), 2004, 1),
       "\x1b[?1036h\x1b[?7l\x1b[?25l\x1b[?2004l",
       "\x1b[?2004h\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h\x1b[?7h\x1b[?1036l"},
      // tmux 3.3a, screen, the Linux console: the usual defaults, and no
      // metaSendsEscape, which they do not have.
      {"a terminal that cannot tell", TerminalReport{}, "\x1b[?7l\x1b[?25l",
       "\x1b[?2004l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h\x1b[?7h"},
  };
  for (const Case& c : cases) {
    ModePlan plan = PlanTerminalModes(c.report);
    EXPECT_EQ(plan.enter, c.enter) << c.terminal;
    EXPECT_EQ(plan.leave, c.leave) << c.terminal;
    // Never a reset of what the viewer does not set: the palette (OSC 104).
    EXPECT_EQ(plan.leave.find("\x1b]"), std::string::npos) << c.terminal;
  }
}

TEST(TerminalModes, TheCursorStyleComesBack) {
  EXPECT_EQ(CursorStyleRestore(Xterm()), "\x1b[4 q");
  EXPECT_EQ(CursorStyleRestore(TerminalReport{}), "\x1b[0 q") << "the terminal's default";
}

TEST(TerminalModes, AnswersAreReadAndStatusStringsTakenOut) {
  struct Case {
    const char* name;
    std::string bytes;
    std::map<int, int> modes;
    int cursorStyle;
    std::string left;  // what a key decoder still gets
  };
  const Case cases[] = {
      {"xterm",
       "\x1b[?1036;2$y\x1b[?7;1$y\x1bP1$r2 q\x1b\\\x1b[?64;1;2c",
       {{1036, 2}, {7, 1}},
       2,
       "\x1b[?1036;2$y\x1b[?7;1$y\x1b[?64;1;2c"},
      {"no cursor style", "\x1bP0$r\x1b\\\x1b[?25;1$y", {{25, 1}}, -1, "\x1b[?25;1$y"},
      {"keys typed among the answers",
       "a\x1b[?2004;2$yb\x1bP1$r6 q\x1b\\c",
       {{2004, 2}},
       6,
       "a\x1b[?2004;2$ybc"},
      {"not answers", "\x1b[?1036;2y\x1b[?;1$y\x1bP1$r q\x1b\\", {}, -1, "\x1b[?1036;2y\x1b[?;1$y"},
      {"an answer cut short", "x\x1bP1$r2 ", {}, -1, "x"},
      {"Alt+Shift+P typed", "\x1bPq", {}, -1, "\x1bPq"},
  };
  for (const Case& c : cases) {
    TerminalReport r = ParseTerminalReport(c.bytes);
    EXPECT_EQ(r.modes, c.modes) << c.name;
    EXPECT_EQ(r.cursorStyle, c.cursorStyle) << c.name;
    EXPECT_EQ(WithoutStatusReplies(c.bytes), c.left) << c.name;
  }
}

// What is asked is what is changed: every mode the plan may touch.
TEST(TerminalModes, EveryChangedModeIsAsked) {
  const std::string query = TerminalModeQuery();
  for (int mode : {1036, 7, 25, 1000, 1002, 1003, 1006, 2004}) {
    EXPECT_NE(query.find("\x1b[?" + std::to_string(mode) + "$p"), std::string::npos) << mode;
  }
  EXPECT_NE(query.find("\x1bP$q q\x1b\\"), std::string::npos);
}

}  // namespace
}  // namespace qv
