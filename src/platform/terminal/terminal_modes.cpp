#include "platform/terminal/terminal_modes.h"

#include <string_view>

namespace qv {

namespace {

struct ModeUse {
  int mode;
  bool want;        // while the viewer runs
  bool varies;      // the viewer changes it as it runs too: put back in any case
  bool setUnknown;  // set even where the terminal cannot tell
  bool fallback;    // the value at the end where the terminal cannot tell
};

// In the order they are set; given back in the reverse order, so that
// any-motion tracking is off before an older mouse mode comes back.
constexpr ModeUse kModes[] = {
    // Alt+key as Esc and the key (xterm's metaSendsEscape); only where the
    // terminal says it is off, since one that cannot tell has no such switch.
    {1036, true, false, false, false},
    {7, false, false, true, true},       // no autowrap: the bottom-right cell must not scroll
    {25, false, true, true, true},       // the cursor, shown as the model says
    // The mouse modes: off but while something wants the mouse (the program,
    // with its support on, or a child that asked), so that the user's mouse
    // selects text; the host sets them as it runs.
    {1000, false, true, false, false},
    {1002, false, true, false, false},
    {1003, false, true, false, false},
    {1006, false, true, false, false},
    {2004, false, true, false, false},  // paste marks, on while a child runs
};

constexpr std::string_view kDcs = "\x1bP";
constexpr std::string_view kSt = "\x1b\\";

std::string Mode(int mode, bool set) {
  return "\x1b[?" + std::to_string(mode) + (set ? "h" : "l");
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a decimal number at s[i], moving i past it; -1 when there is none.
int Number(const std::string& s, size_t& i) {
  if (i >= s.size() || !IsDigit(s[i])) return -1;
  int n = 0;
  while (i < s.size() && IsDigit(s[i]) && n < 100000) n = n * 10 + (s[i++] - '0');
  return n;
}

// A status-string answer starts "DCS 0 $ r" or "DCS 1 $ r".
bool StatusReplyAt(const std::string& s, size_t i) {
  return s.compare(i, kDcs.size(), kDcs) == 0 && i + 4 < s.size() && IsDigit(s[i + 2]) &&
         s[i + 3] == '$' && s[i + 4] == 'r';
}

}  // namespace

std::string TerminalModeQuery() {
  std::string q;
  for (const ModeUse& m : kModes) q += "\x1b[?" + std::to_string(m.mode) + "$p";
  q += "\x1bP$q q\x1b\\";  // the cursor style (DECSCUSR)
  return q;
}

TerminalReport ParseTerminalReport(const std::string& bytes) {
  TerminalReport r;
  // CSI ? mode ; value $ y
  for (size_t at = bytes.find("\x1b[?"); at != std::string::npos;
       at = bytes.find("\x1b[?", at + 1)) {
    size_t i = at + 3;
    int mode = Number(bytes, i);
    if (mode < 0 || i >= bytes.size() || bytes[i] != ';') continue;
    ++i;
    int value = Number(bytes, i);
    if (value < 0 || bytes.compare(i, 2, "$y") != 0) continue;
    r.modes[mode] = value;
  }
  // DCS 1 $ r style SP q ST
  for (size_t at = bytes.find(kDcs); at != std::string::npos; at = bytes.find(kDcs, at + 1)) {
    if (!StatusReplyAt(bytes, at) || bytes[at + 2] != '1') continue;
    size_t i = at + 5;
    int style = Number(bytes, i);
    if (style >= 0 && style <= 6 && bytes.compare(i, 2, " q") == 0 &&
        bytes.compare(i + 2, kSt.size(), kSt) == 0) {
      r.cursorStyle = style;
    }
  }
  return r;
}

namespace {

std::string WithoutStatusRepliesOnce(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    if (!StatusReplyAt(bytes, i)) {
      out += bytes[i++];
      continue;
    }
    size_t end = bytes.find(kSt, i);
    i = end == std::string::npos ? bytes.size() : end + kSt.size();
  }
  return out;
}

}  // namespace

// Again until none is left: what is around one taken out may form another.
std::string WithoutStatusReplies(const std::string& bytes) {
  std::string out = WithoutStatusRepliesOnce(bytes);
  for (std::string again; (again = WithoutStatusRepliesOnce(out)) != out;) out = std::move(again);
  return out;
}

ModePlan PlanTerminalModes(const TerminalReport& report) {
  ModePlan plan;
  for (const ModeUse& m : kModes) {
    auto it = report.modes.find(m.mode);
    if (it == report.modes.end()) {
      if (m.setUnknown) plan.enter += Mode(m.mode, m.want);
      if (m.setUnknown || m.varies) plan.leave.insert(0, Mode(m.mode, m.fallback));
      continue;
    }
    if (it->second != 1 && it->second != 2) continue;  // unknown to it, or fixed
    bool was = it->second == 1;
    if (was != m.want) plan.enter += Mode(m.mode, m.want);
    if (was != m.want || m.varies) plan.leave.insert(0, Mode(m.mode, was));
  }
  return plan;
}

std::string CursorStyleRestore(const TerminalReport& report) {
  return "\x1b[" + std::to_string(report.cursorStyle >= 0 ? report.cursorStyle : 0) + " q";
}

}  // namespace qv
