// The corpus drawn at full speed through the real terminal host, onto a
// pseudo-terminal whose other end is read as fast as a terminal would. Files
// with tunes or beeps are left out: those take real time on this host.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ansi/display.h"
#include "corpus.h"
#include "platform/terminal/terminal_host.h"

namespace {

void BM_TerminalHostDrawsTheCorpus(benchmark::State& st) {
  const std::string corpus = qv::bench::JoinedCorpus([](const std::string& text) {
    return text.find('\a') == std::string::npos && text.find("\x1b[M") == std::string::npos;
  });
  int master = -1, slave = -1;
  winsize ws{30, 100, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    st.SkipWithError("no pseudo-terminal");
    return;
  }
  std::atomic<long> shown{0};
  std::thread reader([&] {
    char buf[65536];
    for (;;) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      shown += n;
    }
  });
  {
    qv::TerminalHost host(slave, slave);
    qv::Machine machine(host);
    qv::Console console(machine);
    qv::ViewerState state;
    console.SetTextMode(3);
    for (auto _ : st) {
      qv::AnsiReader reader;
      reader.OpenBytes(corpus);
      qv::AnsiDisplay display;
      while (qv::DrawStep(console, state, reader, display, 0, 3) == qv::DrawResult::Drawing) {
      }
      machine.PresentNow();
    }
  }
  close(slave);
  close(master);
  reader.join();
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * corpus.size()));
  st.counters["terminal_bytes"] = static_cast<double>(shown.load());
  st.counters["picture_bytes"] = static_cast<double>(corpus.size());
  // What the terminal is sent per byte of the picture: frames coalesce at
  // the display rate, so the faster the drawing the fewer.
  st.counters["terminal_bytes_per_file_byte"] =
      static_cast<double>(shown.load()) / (static_cast<double>(st.iterations()) * corpus.size());
}
BENCHMARK(BM_TerminalHostDrawsTheCorpus)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
