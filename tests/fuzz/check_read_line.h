// ReadLine's editing over an arbitrary key script. Header: mode, window
// (left, top, right, bottom) and cursor (column, row), each taken only when
// valid. Then the keys: 0 or 0xE0 and the next byte make an extended key,
// 0 0 is Ctrl-Break, any other byte is that character. Every Enter ends one
// line; a last Enter is added.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "support/pc.h"

namespace qv::fuzz {

// nullptr when every line came back as the rules allow, else what went wrong.
inline const char* CheckReadLine(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 7;
  constexpr size_t kMaxLine = 126;
  static constexpr uint16_t kModes[] = {0, 1, 2, 3, 7, 259, 256, 257};
  if (size < kHeader) return nullptr;
  qv::test::Pc pc;
  pc.host.SetTimeLimitNs(pc.host.NowNs() + 600'000'000'000ull);
  pc.console.SetTextMode(kModes[data[0] % 8]);
  pc.console.SetWindow(data[1], data[2], data[3], data[4]);
  pc.console.MoveCursor(data[5], data[6]);

  // Per line: the characters typed up to its Enter (a line holds no
  // other), and whether a Ctrl-Break comes before that Enter.
  struct Segment {
    std::bitset<256> typed;
    bool broken = false;
  };
  std::vector<Segment> segments(1);
  for (size_t at = kHeader; at < size;) {
    Segment& now = segments.back();
    uint8_t b = data[at++];
    if ((b == 0 || b == 0xE0) && at < size) {
      uint8_t scan = data[at++];
      if (b == 0 && scan == 0) {
        InputEvent e;
        e.key.ctrlBreak = true;
        pc.host.Schedule(HeadlessHost::kWhenIdle, e);
        now.broken = true;
      } else {
        pc.host.Key(b, scan);
        if (b == 0xE0 && scan == 0) now.typed.set(0xE0);
      }
      continue;
    }
    pc.host.Key(b, 0);
    if (b >= 32) now.typed.set(b);
    if (b == 13) segments.push_back(Segment{now.typed, false});
  }
  pc.host.Key(13, 0);

  const Window& w = pc.machine.screen().window;
  for (const Segment& segment : segments) {
    std::string line;
    try {
      line = pc.console.ReadLine();
    } catch (const ProgramExit& exit) {
      if (!segment.broken) return "an exit without a Ctrl-Break";
      if (exit.code != 255) return "Ctrl-Break ended with the wrong code";
      return nullptr;
    } catch (const HeadlessTimeLimit&) {
      return "Enter did not end the line";
    }
    if (segment.broken) return "a Ctrl-Break did not end the line";
    if (line.size() > kMaxLine) return "the line is longer than 126";
    for (unsigned char c : line) {
      if (!segment.typed.test(c)) return "the line holds a character never typed";
    }
    const int column = pc.CursorColumn(), row = pc.CursorRow();
    if (column < w.left || column > w.right || row < w.top || row > w.bottom) {
      return "the cursor left the window";
    }
  }
  if (!pc.host.ScriptDone()) return "keys were left after the last line";
  return nullptr;
}

}  // namespace qv::fuzz
