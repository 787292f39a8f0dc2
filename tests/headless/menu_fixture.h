// Helpers for the main-menu and help tests: the labels as start-up fills them,
// input scripted at moments of virtual time, and looks at the screen at chosen moments.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/viewer_state.h"
#include "support/pc.h"

namespace qv::test {

inline const std::array<const char*, kMenuItems> kCommandNames = {
    "Change Directory",  "Change File Mask",   "Display Ansi",       "Execute VGA",
    "Display Capture",   "Play/Stop MOD",      "Change Delay",       "Change Video Mode",
    "Change MOD Volume", "Screen Saver Timer", "HELP & Information", "Mouse On/Off",
    "Exit to Dos/Shell"};

// Five blanks, the name, blanks up to 28.
inline std::array<LabelText, kMenuItems> MenuLabels() {
  std::array<LabelText, kMenuItems> labels;
  for (int i = 0; i < kMenuItems; ++i) {
    std::string s = std::string(5, ' ') + kCommandNames[i];
    s.resize(28, ' ');
    labels[i] = s;
  }
  return labels;
}

// One scripted input, at a time counted from the start of the script.
struct Step {
  uint64_t ms;
  bool pointer;
  uint8_t ch, scan;  // a key
  int column, row;   // the pointer
  uint8_t buttons;
};
inline Step KeyAt(uint64_t ms, uint8_t ch) {
  return {ms, false, ch, 0, 0, 0, 0};
}
inline Step ExtendedAt(uint64_t ms, uint8_t scan) {
  return {ms, false, 0, scan, 0, 0, 0};
}
inline Step PointerAt(uint64_t ms, int column, int row, uint8_t buttons) {
  return {ms, true, 0, 0, column, row, buttons};
}

inline void Script(Pc& pc, uint64_t startNs, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    uint64_t at = startNs + s.ms * kMs;
    if (s.pointer) {
      pc.host.Pointer(s.column, s.row, s.buttons, at);
    } else {
      pc.host.Key(s.ch, s.scan, at);
    }
  }
}

// Keys, one every `spacingMs`, the first after `spacingMs`.
inline std::vector<Step> KeysEvery(uint64_t spacingMs,
                                   const std::vector<std::pair<uint8_t, uint8_t>>& keys) {
  std::vector<Step> steps;
  uint64_t at = 0;
  for (auto [ch, scan] : keys) steps.push_back({at += spacingMs, false, ch, scan, 0, 0, 0});
  return steps;
}

// Runs checks at moments of virtual time while the program under test runs. Each
// moment is a marker event in the input script; the outermost keyboard handler takes
// it out of the stream, so neither the program nor other hooks (the screen saver)
// ever see it. Install after any hook of the program.
class Moments {
 public:
  explicit Moments(Pc& pc) : pc_(pc), inner_(pc.machine.GetKeyboardVector()) {
    pc.machine.SetKeyboardVector([this](const KeyEvent& e) {
      if (e.release && e.ch == kMarker && e.scan == kMarker) {
        RunDue();
        return;
      }
      inner_(e);
    });
  }
  ~Moments() { pc_.machine.SetKeyboardVector(inner_); }

  void At(uint64_t atNs, std::function<void()> f) {
    due_.emplace(atNs, std::move(f));
    InputEvent marker;
    marker.key = {true, kMarker, kMarker, false};
    pc_.host.Schedule(atNs, marker);
  }

 private:
  static constexpr uint8_t kMarker = 0xFF;
  void RunDue() {
    uint64_t now = pc_.host.NowNs();
    while (!due_.empty() && due_.begin()->first <= now) {
      auto f = std::move(due_.begin()->second);
      due_.erase(due_.begin());
      f();
    }
  }
  Pc& pc_;
  KeyboardHandler inner_;
  std::multimap<uint64_t, std::function<void()>> due_;
};

// (column, character, attribute) of the cells of a row.
using CellAt = std::tuple<int, int, int>;
using RowCells = std::vector<CellAt>;

inline RowCells Cells(const Pc& pc, int row, int left, int right) {
  RowCells cells;
  for (int c = left; c <= right; ++c) cells.emplace_back(c, pc.Char(c, row), pc.Attr(c, row));
  return cells;
}

// A row as written in one colour.
inline RowCells Written(std::string_view text, int left, uint8_t attr) {
  RowCells cells;
  for (size_t i = 0; i < text.size(); ++i) {
    cells.emplace_back(left + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
  }
  return cells;
}

// The cells of `after` that differ from `before` (same columns).
inline RowCells Changed(const RowCells& before, const RowCells& after) {
  RowCells changed;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i]) changed.push_back(after[i]);
  }
  return changed;
}

// The glyph pair one 10 ms step of a bar animation writes.
inline RowCells GlyphPair(int left, uint8_t leftGlyph, int right, uint8_t rightGlyph,
                          uint8_t attr) {
  return {{left, leftGlyph, attr}, {right, rightGlyph, attr}};
}

// The offsets a bar animation shows, one position every 70 ms, as far as the tests follow it.
inline constexpr int kBarPath[] = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 0, 1, 2};
constexpr size_t kBarSteps = std::size(kBarPath) * 7;

// Looks at the bar's cells in the middle of each 10 ms step of the path, from t0 on.
inline void WatchBar(Moments& moments, const Pc& pc, uint64_t t0, int row, int left, int right,
                     std::vector<RowCells>& seen) {
  for (size_t step = 0; step < kBarSteps; ++step) {
    moments.At(t0 + (5 + 10 * step) * kMs,
               [&seen, &pc, row, left, right] { seen.push_back(Cells(pc, row, left, right)); });
  }
}

// Each step changes exactly the two glyphs at the path's offset, in that step's colour.
inline void ExpectBarPath(const std::vector<RowCells>& seen, RowCells before, uint8_t leftGlyph,
                          uint8_t rightGlyph, uint8_t background,
                          const std::array<uint8_t, 7>& colours) {
  ASSERT_EQ(seen.size(), kBarSteps);
  const int left = std::get<0>(before.front());
  const int right = std::get<0>(before.back());
  for (size_t step = 0; step < seen.size(); ++step) {
    const int offset = kBarPath[step / 7];
    const uint8_t attr = static_cast<uint8_t>(background << 4 | colours[step % 7]);
    EXPECT_EQ(Changed(before, seen[step]),
              GlyphPair(left + offset, leftGlyph, right - offset, rightGlyph, attr))
        << "at " << 5 + 10 * step << " ms";
    before = seen[step];
  }
}

}  // namespace qv::test
