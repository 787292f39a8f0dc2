// A whole PC on the headless host, for tests that drive the real program.
#pragma once

#include <string>

#include "base/viewer_state.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "platform/headless/headless_host.h"

namespace qv::test {

constexpr uint64_t kMs = 1'000'000;

// A scenario that waits for input nobody gives, or spins without time
// passing, fails instead of hanging the suite.
inline void GuardAgainstHangs(HeadlessHost& host) {
  host.SetTimeLimitNs(3600ull * 1'000'000'000);
  host.SetStuckPollLimit(50'000'000);
}

struct Pc {
  HeadlessHost host;
  Machine machine{host};
  Console console{machine};
  ViewerState state;

  Pc() {
    GuardAgainstHangs(host);
    console.Initialise();
    console.SetTextMode(3);
  }

  // Screen readers (1-based screen coordinates).
  uint8_t Char(int column, int row) const { return Page()[Offset(column, row)]; }
  uint8_t Attr(int column, int row) const { return Page()[Offset(column, row) + 1]; }
  std::string Row(int row) const {  // the characters of a screen row
    std::string s;
    for (int c = 1; c <= machine.screen().columns; ++c) s.push_back(static_cast<char>(Char(c, row)));
    return s;
  }
  // The text at (column, row) of the given length.
  std::string Text(int column, int row, size_t length) const {
    return Row(row).substr(column - 1, length);
  }
  int CursorColumn() const { return machine.screen().cursorColumn; }
  int CursorRow() const { return machine.screen().cursorRow; }
  uint16_t Mode() const { return machine.screen().mode; }
  uint64_t NowMs() { return host.NowNs() / kMs; }

  // Script helpers: keys for the next idle polls.
  void Key(uint8_t ch) { host.Key(ch, 0); }
  void Extended(uint8_t scan) { host.Key(0, scan); }
  void Type(std::string_view s) { host.Type(s); }
  void Click(int column, int row, uint8_t buttons = 1) {
    host.Pointer(column, row, buttons);
    host.Pointer(column, row, 0);
  }

 private:
  const uint8_t* Page() const { return machine.screen().ActivePage(); }
  size_t Offset(int column, int row) const {
    return ((row - 1) * machine.screen().columns + (column - 1)) * 2;
  }
};

// A PC on a host of the test's own (a headless host paced as a real one is),
// in text mode 3 with the cursor hidden, as the program keeps it.
template <class HostType>
struct PcOn {
  HostType host;
  Machine machine{host};
  Console console{machine};
  ViewerState state;
  PcOn() {
    GuardAgainstHangs(host);
    console.Initialise();
    console.SetTextMode(3);
    console.HideCursor();
  }
};

}  // namespace qv::test
