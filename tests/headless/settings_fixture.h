// Scripted input for the settings dialogs: keys, extended keys and pointer
// events, each delivered when the dialog next polls for input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/mouse.h"
#include "support/pc.h"

namespace qv::test {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kEnter = 13;

struct Input {
  enum Kind : uint8_t { kChar, kScan, kClick, kRest } kind;
  int a = 0, b = 0;  // character or scan code; or column and row
  uint8_t buttons = 1;
};

inline Input Ch(uint8_t c) {
  return {Input::kChar, c};
}
inline Input Scan(uint8_t s) {
  return {Input::kScan, s};
}
// Press and release at a cell.
inline Input Click(int column, int row, uint8_t buttons = 1) {
  return {Input::kClick, column, row, buttons};
}
// The pointer moved to a cell, no button held.
inline Input Rest(int column, int row) {
  return {Input::kRest, column, row, 0};
}

inline const Input kUp = Scan(kScanUp), kDown = Scan(kScanDown), kLeft = Scan(kScanLeft),
                   kRight = Scan(kScanRight), kHome = Scan(kScanHome), kEnd = Scan(kScanEnd),
                   kPgUp = Scan(kScanPgUp), kPgDn = Scan(kScanPgDn), kEscKey = Ch(kEsc),
                   kEnterKey = Ch(kEnter);

using Script = std::vector<Input>;

inline Script Repeat(const Input& in, int times) {
  return Script(times, in);
}
inline Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline void Play(HeadlessHost& host, const Script& script) {
  for (const Input& in : script) {
    switch (in.kind) {
      case Input::kChar:
        host.Key(static_cast<uint8_t>(in.a), 0);
        break;
      case Input::kScan:
        host.Key(0, static_cast<uint8_t>(in.a));
        break;
      case Input::kClick:
        host.Pointer(in.a, in.b, in.buttons);
        host.Pointer(in.a, in.b, 0);
        break;
      case Input::kRest:
        host.Pointer(in.a, in.b, 0);
        break;
    }
  }
}

// For failure messages: "Ch 43, Scan 72, Click 26/4, ...".
inline std::string Describe(const Script& script) {
  static const char* const kNames[] = {"Ch", "Scan", "Click", "Rest"};
  std::string s;
  for (const Input& in : script) {
    if (!s.empty()) s += ", ";
    s += std::string(kNames[in.kind]) + " " + std::to_string(in.a);
    if (in.kind >= Input::kClick) s += "/" + std::to_string(in.b);
  }
  return s;
}

// Mouse support on, as the main loop leaves it after Mouse On/Off.
inline void MouseOn(Pc& pc) {
  pc.state.mouseOn = 1;
  MouseReset(pc.machine);
}

// Runs a dialog with the script queued; the virtual milliseconds it took.
inline uint64_t RunScripted(Pc& pc, bool mouse, const Script& script,
                            const std::function<void()>& dialog) {
  if (mouse) MouseOn(pc);
  Play(pc.host, script);
  uint64_t t0 = pc.NowMs();
  dialog();
  return pc.NowMs() - t0;
}

inline bool PointerShown(Pc& pc) {
  return pc.machine.mouse().showCount >= 0;
}

}  // namespace qv::test
