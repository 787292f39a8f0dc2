// The console model's costs: WriteText per character, and the CPU a program
// uses while it waits for a key.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "pc/console.h"
#include "pc/machine.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/real_clock_host.h"

namespace {

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// One character a call, as the ANSI display writes.
void BM_WriteTextPerCharacter(benchmark::State& st) {
  qv::HeadlessHost host;
  qv::Machine machine(host);
  qv::Console console(machine);
  console.SetTextMode(3);
  const char text[] = "The quick brown fox jumps over the lazy dog. 0123456789 ";
  size_t i = 0;
  for (auto _ : st) {
    console.WriteText(std::string_view(&text[i], 1));
    i = (i + 1) % (sizeof text - 1);
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_WriteTextPerCharacter);

// A run of 80 ordinary characters in one call.
void BM_WriteTextLine(benchmark::State& st) {
  qv::HeadlessHost host;
  qv::Machine machine(host);
  qv::Console console(machine);
  console.SetTextMode(3);
  std::string line(80, 'x');
  for (auto _ : st) console.WriteText(line);
  st.SetItemsProcessed(st.iterations() * 80);
}
BENCHMARK(BM_WriteTextLine);

// A menu waiting 10 s for a key on the real clock: how much of a core it uses.
void BM_IdleKeyWaitCpu(benchmark::State& st) {
  for (auto _ : st) {
    qv::RealClockHost host;
    qv::Machine machine(host);
    qv::Console console(machine);
    console.SetTextMode(3);
    double cpu0 = CpuSeconds();
    uint64_t t0 = host.NowNs();
    uint64_t polls = 0;
    while (host.NowNs() - t0 < 10'000'000'000ull) {
      console.KeyWaiting();
      ++polls;
    }
    double cpu = CpuSeconds() - cpu0;
    st.counters["cpu_percent"] = 100.0 * cpu / 10.0;
    st.counters["polls"] = static_cast<double>(polls);
    st.counters["host_sleeps"] = static_cast<double>(host.sleeps);
  }
}
BENCHMARK(BM_IdleKeyWaitCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
