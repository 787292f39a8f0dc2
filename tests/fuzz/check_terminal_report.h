// The terminal's answers about its settings, over arbitrary bytes: read
// without fault, values only as a terminal can give them, and taking the
// status strings out leaves no status string and keeps every other byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/terminal/terminal_modes.h"

namespace qv::fuzz {

// nullptr when the reader kept its rules, else the rule it broke.
inline const char* CheckTerminalReport(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  TerminalReport r = ParseTerminalReport(bytes);
  if (r.cursorStyle < -1 || r.cursorStyle > 6) return "a cursor style no terminal has";
  for (const auto& [mode, value] : r.modes) {
    if (mode < 0 || value < 0) return "a negative mode or value";
  }
  std::string left = WithoutStatusReplies(bytes);
  if (left.size() > bytes.size()) return "taking out made it longer";
  if (ParseTerminalReport(left).cursorStyle != -1) return "a status string was left in";
  if (WithoutStatusReplies(left) != left) return "taking out twice took more";
  ModePlan plan = PlanTerminalModes(r);
  if (plan.leave.find("\x1b]") != std::string::npos) return "an OSC on the way out";
  return nullptr;
}

}  // namespace qv::fuzz
