// The corpus drawn at full speed through the real terminal host, onto a
// pseudo-terminal whose other end is read as fast as a terminal would. Files
// with tunes or beeps are left out: those take real time on this host.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "ansi/display.h"
#include "platform/terminal_host.h"

namespace {

std::string JoinedCorpus() {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(QV_CORPUS_DIR "/ans", ec)) {
    if (e.is_regular_file()) paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  std::string all;
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    text = text.substr(0, text.find('\x1a'));
    if (text.find('\a') != std::string::npos) continue;
    if (text.find("\x1b[M") != std::string::npos) continue;
    all += text;
  }
  return all;
}

void BM_TerminalHostDrawsTheCorpus(benchmark::State& st) {
  const std::string corpus = JoinedCorpus();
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
}
BENCHMARK(BM_TerminalHostDrawsTheCorpus)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
