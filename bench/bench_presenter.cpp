// Bytes and time the terminal presenter spends on a full 80 x 25 repaint and
// on a frame where one cell changed.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/terminal/presenter.h"

namespace {

struct Frame {
  std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2);
  qv::ScreenFrame frame;
  // A busy picture has another glyph and colour in every cell; a menu-like
  // one has text in runs of one colour.
  explicit Frame(bool busy) {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = busy ? uint8_t(i / 2 * 7) : uint8_t('A' + i / 2 % 26);
      cells[i + 1] = busy ? uint8_t((i / 2 * 13) & 0x7F) : uint8_t(i / 2 / 160 % 2 ? 0x1E : 0x70);
    }
    frame.cells = cells.data();
    frame.cursorVisible = true;
  }
};

void FullRepaint(benchmark::State& state, bool trueColour, bool busy) {
  Frame f(busy);
  qv::Presenter p(trueColour);
  size_t bytes = 0;
  for (auto _ : state) {
    p.Invalidate();
    bytes = p.Render(f.frame, 0).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = double(bytes);
}

void OneCell(benchmark::State& state, bool trueColour) {
  Frame f(true);
  qv::Presenter p(trueColour);
  p.Render(f.frame, 0);
  size_t bytes = 0;
  uint8_t ch = 0;
  for (auto _ : state) {
    f.cells[2 * (12 * 80 + 40)] = ++ch;
    bytes = p.Render(f.frame, 0).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = double(bytes);
}

BENCHMARK_CAPTURE(FullRepaint, busy_truecolour, true, true);
BENCHMARK_CAPTURE(FullRepaint, busy_ansi16, false, true);
BENCHMARK_CAPTURE(FullRepaint, menu_truecolour, true, false);
BENCHMARK_CAPTURE(FullRepaint, menu_ansi16, false, false);
BENCHMARK_CAPTURE(OneCell, truecolour, true);
BENCHMARK_CAPTURE(OneCell, ansi16, false);

}  // namespace

BENCHMARK_MAIN();
