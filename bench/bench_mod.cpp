// The MOD player's render path: what one audio callback's worth of a 4-channel
// module costs at 44.1 kHz stereo, as a share of the time that audio lasts,
// for render rates that take the direct path and the resampler. Reports the
// peak resident size as well.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "services/xmp_player.h"

namespace {

constexpr int kOutRate = 44100;
constexpr size_t kBufferFrames = 512;  // what the audio output asks for per callback

double PeakRssMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void RenderModule(benchmark::State& st, const std::string& file) {
  const uint16_t mixRate = static_cast<uint16_t>(st.range(0));
  qv::XmpPlayer player(nullptr);
  player.PlayerInit();
  if (player.PlayerPlay(0, mixRate, 0, qv::kEndModeForever, file) != qv::kPlayStarted) {
    st.SkipWithError("the module did not start");
    return;
  }
  std::shared_ptr<qv::AudioSource> source = player.Source();
  std::vector<int16_t> buffer(kBufferFrames * 2);
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : st) {
    std::fill(buffer.begin(), buffer.end(), 0);
    source->Render(buffer.data(), kBufferFrames, kOutRate);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  const double spent =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const double audioSeconds = double(st.iterations()) * kBufferFrames / kOutRate;
  st.counters["realtime_%"] = 100.0 * spent / audioSeconds;
  st.counters["peak_rss_MiB"] = PeakRssMiB();
  st.SetItemsProcessed(int64_t(st.iterations() * kBufferFrames));
}
void BM_RenderModule(benchmark::State& st) {
  RenderModule(st, QV_TEST_MOD);
}
// A busier module of the corpus (all four channels in use most of the time).
void BM_RenderCorpusModule(benchmark::State& st) {
  RenderModule(st, std::string(QV_CORPUS_DIR) + "/mod/freedroid-data__The_Last_V8.mod");
}

// 44100: libxmp renders at the output's rate (no resampling); 14000 is the
// dialog's default, 4000 libxmp's floor, 29999 the dialog's ceiling.
BENCHMARK(BM_RenderModule)->Arg(44100)->Arg(14000)->Arg(4000)->Arg(29999)->UseRealTime();
BENCHMARK(BM_RenderCorpusModule)->Arg(44100)->Arg(14000)->UseRealTime();

// Loading and starting: read the file, parse it, start the player, free it.
void BM_LoadAndStop(benchmark::State& st) {
  qv::XmpPlayer player(nullptr);
  player.PlayerInit();
  for (auto _ : st) {
    if (player.PlayerPlay(0, 14000, 0, 0, QV_TEST_MOD) != qv::kPlayStarted) {
      st.SkipWithError("the test module did not start");
      return;
    }
    player.PlayerStop();
  }
  st.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_LoadAndStop);

}  // namespace

BENCHMARK_MAIN();
