// The settings of the user's terminal the viewer changes while it runs, and
// how it gives them back: each one is asked for first (DECRQM for the private
// modes, DECRQSS for the cursor style) where the terminal can tell, changed
// only when it is not already as needed, and put back to what it was. A
// terminal that cannot tell gets the setting and, at the end, its usual
// default; one that does not know a mode (or keeps it fixed) gets nothing
// for it. Pure: bytes in, bytes out.
#pragma once

#include <map>
#include <string>

namespace qv {

// What the terminal said about its settings.
struct TerminalReport {
  // DECRQM answers by mode: 0 not recognised, 1 set, 2 reset, 3 always set,
  // 4 always reset. A mode the terminal did not answer for is absent.
  std::map<int, int> modes;
  int cursorStyle = -1;  // DECSCUSR value in force, -1 when not told
};

// The questions, to be followed by one every terminal answers (the device
// attributes): the answers come in order, before its answer.
std::string TerminalModeQuery();

// The answers found in bytes read from the terminal.
TerminalReport ParseTerminalReport(const std::string& bytes);

// The bytes with the status-string answers (DCS ... ST) taken out, which a
// key decoder would read as typed keys; other answers it drops itself.
std::string WithoutStatusReplies(const std::string& bytes);

struct ModePlan {
  std::string enter;  // sets what the viewer needs
  std::string leave;  // puts back what entering changed, and what the viewer
                      // changes on its way (the cursor's visibility, paste marks)
};

ModePlan PlanTerminalModes(const TerminalReport& report);

// What gives the cursor style back once the viewer has set one: the style in
// force before, or the terminal's default where it did not say.
std::string CursorStyleRestore(const TerminalReport& report);

}  // namespace qv
