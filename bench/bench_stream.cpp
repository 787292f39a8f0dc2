// A 1 GB stream of ANSI through the display's steps, made on the fly and read
// through a pipe: the display must get to the end without its memory growing.
// (The viewer itself opens regular files only; the reader takes the pipe.)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "ansi/display.h"
#include "base/viewer_state.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "platform/headless/headless_host.h"

namespace {

long MaxRssKb() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Pictures, sequences, tunes without an end, long lines and stray ESCs.
std::string Chunk(std::mt19937& rng) {
  static const char* pieces[] = {
      "\x1b[0;1;33;44m", "\x1b[2J", "\x1b[10;20H", "\x1b[s", "\x1b[u", "\x1b[5m", "\x1b[=1h",
      "\x1b[=3h", "\x1b[40C", "\x1b[k", "\r\n", "\x1b", "\x1b[MFT255L64C", "\xdb\xdb\xb0\xb1",
      "Hello, world. ", "\x1b[1;31m",
  };
  std::string s;
  for (int i = 0; i < 4096; ++i) s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
  return s;
}

void BM_OneGigabyteStream(benchmark::State& st) {
  const uint64_t total = 1ull << 30;
  for (auto _ : st) {
    int fds[2];
    if (pipe(fds) != 0) {
      st.SkipWithError("no pipe");
      return;
    }
    std::thread writer([&] {
      FILE* f = fdopen(fds[1], "wb");
      std::mt19937 rng(7);
      std::string chunk = Chunk(rng);
      for (uint64_t sent = 0; sent < total; sent += chunk.size()) {
        std::fwrite(chunk.data(), 1, chunk.size(), f);
      }
      std::fclose(f);
    });
    qv::HeadlessHost host;
    host.KeepSpeakerLog(false);
    qv::Machine machine(host);
    qv::Console console(machine);
    qv::ViewerState state;
    console.SetTextMode(3);
    long before = MaxRssKb();
    qv::AnsiReader reader;
    reader.OpenDescriptor(fds[0]);
    qv::AnsiDisplay display;
    while (qv::DrawStep(console, state, reader, display, 0, 3) == qv::DrawResult::Drawing) {
    }
    reader.Close();
    writer.join();
    st.counters["max_rss_growth_kb"] = static_cast<double>(MaxRssKb() - before);
    st.SetBytesProcessed(static_cast<int64_t>(total));
  }
}
BENCHMARK(BM_OneGigabyteStream)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
