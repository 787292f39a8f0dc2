// The few sequences both presenters (the viewer's and a child's) write.
#pragma once

#include <string>

namespace qv {

inline void AppendNumber(std::string& out, unsigned v) {
  char buf[12];
  char* p = buf + sizeof buf;
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out.append(p, size_t(buf + sizeof buf - p));
}

inline void MoveTo(std::string& out, int x, int y) {  // 0-based
  out += "\x1b[";
  AppendNumber(out, unsigned(y + 1));
  out += ';';
  AppendNumber(out, unsigned(x + 1));
  out += 'H';
}

// One update the terminal shows at once: the cursor hidden while the body is
// drawn, then the tail that places and shows it. Nothing when nothing changed.
inline std::string SynchronizedUpdate(bool hide, const std::string& body, const std::string& tail) {
  if (body.empty() && tail.empty() && !hide) return {};
  std::string out = "\x1b[?2026h";
  if (hide) out += "\x1b[?25l";
  out += body;
  out += tail;
  out += "\x1b[?2026l";
  return out;
}

}  // namespace qv
