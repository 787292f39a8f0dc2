// What the VGA's pixels cost on a terminal, per protocol, against the cell
// presenter: the bytes of one whole picture (and the time to make them), the
// bytes a paced build-up sends per second of drawing, and what the animated
// main menu sends per second while nobody touches it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "ansi/display.h"
#include "app/main_loop.h"
#include "base/viewer_state.h"
#include "menus/main_menu.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "platform/headless/headless_host.h"
#include "platform/pixels/pixel_presenter.h"
#include "platform/raster/rom_fonts.h"

namespace {

struct Stop {};

const qv::RomFonts& Fonts() {
  static const qv::RomFonts fonts = qv::BuiltInRomFonts(qv::FontCoverage::Cp437);
  return fonts;
}

const std::string kPicture = QV_CORPUS_DIR "/ans/ansilove__ave-love.ans";

// 100 x 30 cells of 10 x 20 pixels: the picture fits once.
constexpr int kColumns = 100, kRows = 30, kCellWidth = 10, kCellHeight = 20;

// The cell presenter is protocol Off.
qv::PixelPresenter MakePresenter(qv::PixelProtocol protocol) {
  qv::PixelPresenter p(true, false);
  p.UsePixels(protocol, &Fonts());
  p.Resize(kColumns, kRows, kCellWidth, kCellHeight);
  return p;
}

// Frames as the host gets them, into a presenter, with the frames it held
// back for the pace sent when they fall due, as the host's sleep does.
// Counts the wake-ups the presenter asks for itself and the frames it sends.
struct Feed {
  qv::PixelPresenter& presenter;
  double bytes = 0, wakeUps = 0, sends = 0;
  uint64_t lastNs = 0;
  void Sent(const std::string& out) {
    bytes += double(out.size());
    sends += !out.empty();
  }
  void Due(uint64_t untilNs) {
    for (uint64_t due; (due = presenter.NextBlinkNs(lastNs)) < untilNs;) {
      Sent(presenter.Refresh(due));
      ++wakeUps;
      lastNs = due;
    }
  }
  void Frame(uint64_t atNs, const qv::ScreenFrame& f) {
    Due(atNs);
    Sent(presenter.Render(f, atNs));
    lastNs = atNs;
  }
};

const char* Name(qv::PixelProtocol p) { return qv::PixelProtocolName(p); }

// The finished picture sent whole.
void BM_WholePicture(benchmark::State& st) {
  const auto protocol = qv::PixelProtocol(st.range(0));
  st.SetLabel(protocol == qv::PixelProtocol::Off ? "cells" : Name(protocol));
  qv::HeadlessHost host;
  qv::Machine machine(host);
  qv::Console console(machine);
  qv::ViewerState state;
  std::vector<uint8_t> cells;
  qv::ScreenFrame last;
  host.OnPresent([&](uint64_t, const qv::ScreenFrame& f) {
    cells.assign(f.cells, f.cells + size_t(f.columns) * size_t(f.rows) * 2);
    last = f;
  });
  host.OnIdle([] { throw Stop{}; });
  state.ansiFile = kPicture;
  try {
    qv::DisplayAnsiFile(console, state, 0, 3);
  } catch (const Stop&) {
  }
  last.cells = cells.data();
  qv::PixelPresenter p = MakePresenter(protocol);
  size_t bytes = 0;
  for (auto _ : st) {
    p.Invalidate();
    bytes = p.Render(last, 0).size();
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WholePicture)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// The picture drawn at a delay of 2 ms (the Change Delay dialog's pace), each
// frame as the host presents it.
void BM_PacedBuildUp(benchmark::State& st) {
  const auto protocol = qv::PixelProtocol(st.range(0));
  st.SetLabel(protocol == qv::PixelProtocol::Off ? "cells" : Name(protocol));
  double bytes = 0, seconds = 0;
  for (auto _ : st) {
    qv::HeadlessHost host;
    qv::Machine machine(host);
    qv::Console console(machine);
    qv::ViewerState state;
    qv::PixelPresenter p = MakePresenter(protocol);
    Feed feed{p};
    host.OnPresent([&](uint64_t at, const qv::ScreenFrame& f) { feed.Frame(at, f); });
    host.OnIdle([] { throw Stop{}; });
    state.ansiFile = kPicture;
    try {
      qv::DisplayAnsiFile(console, state, 2, 3);
    } catch (const Stop&) {
    }
    feed.Due(host.NowNs() + 1'000'000'000);
    bytes = feed.bytes;
    seconds = double(host.NowNs()) / 1e9;
  }
  st.counters["bytes"] = bytes;
  st.counters["drawing_s"] = seconds;
  st.counters["bytes_per_s"] = seconds > 0 ? bytes / seconds : 0;
}
BENCHMARK(BM_PacedBuildUp)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

// The main menu alone for 20 s of virtual time: its arrows move. Counted
// from its first second on, the menu's own drawing left out; the time is
// the whole run's.
void BM_MenuIdleBytes(benchmark::State& st) {
  const auto protocol = qv::PixelProtocol(st.range(0));
  st.SetLabel(protocol == qv::PixelProtocol::Off ? "cells" : Name(protocol));
  double bytes = 0, wakeUps = 0, sends = 0;
  constexpr uint64_t kIdleNs = 20'000'000'000ull, kSettleNs = 1'000'000'000ull;
  for (auto _ : st) {
    qv::HeadlessHost host;
    qv::Machine machine(host);
    qv::Console console(machine);
    qv::ViewerState state;
    qv::PixelPresenter p = MakePresenter(protocol);
    Feed feed{p};
    uint64_t start = 0;
    bool counting = false;
    host.OnPresent([&](uint64_t at, const qv::ScreenFrame& f) {
      if (start == 0) start = at;
      if (at - start > kIdleNs + kSettleNs) throw Stop{};
      if (!counting && at - start > kSettleNs) {
        counting = true;
        feed.bytes = feed.wakeUps = feed.sends = 0;
      }
      feed.Frame(at, f);
    });
    try {
      qv::StartUp(console, state);
      host.SetTimeLimitNs((kIdleNs + kSettleNs) * 2);
      qv::MainMenu(console, state, state.menuLabels, 13, 1);
    } catch (const Stop&) {
    } catch (const qv::HeadlessTimeLimit&) {
    }
    bytes = feed.bytes, wakeUps = feed.wakeUps, sends = feed.sends;
  }
  st.counters["bytes_per_s"] = bytes / (kIdleNs / 1e9);
  st.counters["frames_per_s"] = sends / (kIdleNs / 1e9);
  st.counters["own_wakeups_per_s"] = wakeUps / (kIdleNs / 1e9);
}
BENCHMARK(BM_MenuIdleBytes)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
