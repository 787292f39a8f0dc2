// The ANSI display's speed: interpreting the corpus at full speed on the
// headless host, and the pacing of charDelay on the real clock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ansi/display.h"
#include "base/viewer_state.h"
#include "corpus.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/real_clock_host.h"

namespace {

const std::string& Corpus() {
  static const std::string joined = qv::bench::JoinedCorpus();
  return joined;
}

template <typename HostType>
struct Pc {
  HostType host;
  qv::Machine machine{host};
  qv::Console console{machine};
  qv::ViewerState state;
  Pc() {
    console.Initialise();
    console.SetTextMode(3);
  }
  // Draws to the end of the data, as the display does before its end wait.
  void Draw(std::string_view bytes, uint16_t charDelay) {
    qv::AnsiReader reader;
    reader.OpenBytes(bytes);
    qv::AnsiDisplay display;
    while (qv::DrawStep(console, state, reader, display, charDelay, 3) == qv::DrawResult::Drawing) {
    }
  }
};

void BM_InterpretCorpus(benchmark::State& st) {
  const std::string& corpus = Corpus();
  if (corpus.empty()) {
    st.SkipWithError("no corpus at " QV_CORPUS_DIR);
    return;
  }
  for (auto _ : st) {
    Pc<qv::HeadlessHost> pc;
    pc.host.SetTimeLimitNs(UINT64_MAX);  // tunes pass virtual time only
    pc.Draw(corpus, 0);
    benchmark::DoNotOptimize(pc.console.VideoBuffer()[0]);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(corpus.size()));
  st.counters["corpus_bytes"] = double(corpus.size());
}
BENCHMARK(BM_InterpretCorpus)->Unit(benchmark::kMillisecond);

// 4000 ordinary characters at charDelay ms: 2000 waits on the real clock,
// with waits ending when asked (0) or on frame slots as the terminal and
// the window have them (1). Timed from the start to the frame that shows the
// screen as the drawing leaves it (presented when the program polls for the
// user); returned_* times it to where the drawing's last step
// returned on the host's clock, which may lie up to a slot before that
// frame (the program runs ahead of the clock within a slot).
// The third argument starts the drawing so many ms after the slots' start,
// so that its end does not fall on a slot.
void BM_PacingRealClock(benchmark::State& st) {
  const uint16_t charDelay = uint16_t(st.range(0));
  const bool slots = st.range(1) != 0;
  const uint64_t phaseNs = uint64_t(st.range(2)) * 1'000'000;
  constexpr int kCharacters = 4000;
  const std::string text(kCharacters, 'x');
  double measuredMs = 0, returnedMs = 0;
  for (auto _ : st) {
    Pc<qv::RealClockHost> pc;
    if (slots) pc.host.wakeGrainNs = qv::kFrameGrainNs;
    if (phaseNs != 0) pc.host.Sleep(pc.host.NowNs() + phaseNs, qv::SleepReason::Timed);
    uint64_t start = pc.host.NowNs();
    uint64_t sleeps = pc.host.sleeps;
    pc.Draw(text, charDelay);
    returnedMs = (pc.host.NowNs() - start) / 1e6;
    // The end wait's polls: the first goes on, the second shows the screen.
    pc.console.KeyWaiting();
    pc.console.KeyWaiting();
    measuredMs = (pc.host.lastFrameNs - start) / 1e6;
    st.counters["wake_ups_per_s"] = double(pc.host.sleeps - sleeps) / (measuredMs / 1e3);
    st.SetIterationTime(measuredMs / 1e3);
  }
  double expectedMs = double(charDelay) * kCharacters / 2;
  st.counters["expected_ms"] = expectedMs;
  st.counters["measured_ms"] = measuredMs;
  st.counters["error_pct"] = (measuredMs - expectedMs) / expectedMs * 100;
  st.counters["returned_error_pct"] = (returnedMs - expectedMs) / expectedMs * 100;
  st.SetLabel(std::abs(measuredMs - expectedMs) <= expectedMs * 0.002 ? "within 0.2 %"
                                                                      : "OFF BY MORE THAN 0.2 %");
}
BENCHMARK(BM_PacingRealClock)
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 7})
    ->Args({5, 0, 0})
    ->Args({5, 1, 0})
    ->Args({5, 1, 7})
    ->Args({20, 0, 0})
    ->Args({20, 1, 0})
    ->Args({20, 1, 7})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
