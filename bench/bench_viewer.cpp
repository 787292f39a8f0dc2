// The whole viewer's costs as a user meets them: start-up to the first menu
// frame, CPU while the main menu waits (mouse support off: the arrows move;
// on: a plain poll), and the terminal bytes a gallery picture costs compared
// with the same file converted to UTF-8.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ansi/display.h"
#include "app/main_loop.h"
#include "base/viewer_state.h"
#include "menus/main_menu.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/real_clock_host.h"
#include "platform/terminal/presenter.h"

namespace {

struct Stop {};

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// Stops the run at the first frame that shows the main menu.
class FirstMenuFrameHost : public qv::RealClockHost {
 public:
  void Present(const qv::ScreenFrame& f) override {
    std::string row1(reinterpret_cast<const char*>(f.cells), 160);
    if (row1.find('<') != std::string::npos && row1.find('Q') != std::string::npos) {
      shownNs = NowNs();
      throw Stop{};
    }
  }
  uint64_t shownNs = 0;
};

void BM_StartUpToFirstMenuFrame(benchmark::State& st) {
  for (auto _ : st) {
    FirstMenuFrameHost host;
    uint64_t t0 = host.NowNs();
    qv::Machine machine(host);
    qv::Console console(machine);
    qv::ViewerState state;
    try {
      qv::StartUp(console, state);
      qv::MainMenu(console, state, state.menuLabels, 13, 1);
    } catch (const Stop&) {
    }
    st.SetIterationTime((host.shownNs - t0) / 1e9);
  }
}
BENCHMARK(BM_StartUpToFirstMenuFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MainMenuIdleCpu(benchmark::State& st) {
  const bool mouseOn = st.range(0) != 0;
  for (auto _ : st) {
    qv::RealClockHost host;
    qv::Machine machine(host);
    qv::Console console(machine);
    qv::ViewerState state;
    qv::StartUp(console, state);
    state.mouseOn = mouseOn;
    uint64_t end = host.NowNs() + 10'000'000'000ull;
    qv::TimerHandler old = machine.GetTimerVector();
    machine.SetTimerVector([&] {
      old();
      if (host.NowNs() >= end) throw Stop{};
    });
    double cpu0 = CpuSeconds();
    try {
      qv::MainMenu(console, state, state.menuLabels, 13, 1);
    } catch (const Stop&) {
    }
    st.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu0) / 10.0;
    st.counters["wakeups_per_s"] = host.sleeps / 10.0;
  }
}
BENCHMARK(BM_MainMenuIdleCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// The bytes the terminal gets for a picture drawn at full speed, against
// the file as UTF-8 text.
void BM_GalleryPresenterBytes(benchmark::State& st) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(QV_SOURCE_DIR "/examples")) {
    if (e.path().extension() == ".ans") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  double presented = 0, utf8 = 0;
  for (auto _ : st) {
    presented = utf8 = 0;
    for (const fs::path& f : files) {
      qv::HeadlessHost host;
      qv::Machine machine(host);
      qv::Console console(machine);
      qv::ViewerState state;
      qv::Presenter presenter(true);
      presenter.Resize(80, 50);
      host.OnPresent([&](uint64_t at, const qv::ScreenFrame& frame) {
        presented += static_cast<double>(presenter.Render(frame, at).size());
      });
      host.OnIdle([] { throw Stop{}; });
      state.ansiFile = f.string();
      uint16_t mode = f.filename().string().find("50") != std::string::npos ? 259 : 3;
      try {
        qv::DisplayAnsiFile(console, state, 0, mode);
      } catch (const Stop&) {
      }
      std::string cmd = "iconv -f CP437 -t UTF-8 '" + f.string() + "' | wc -c";
      if (FILE* p = popen(cmd.c_str(), "r")) {
        long n = 0;
        if (fscanf(p, "%ld", &n) == 1) utf8 += static_cast<double>(n);
        pclose(p);
      }
    }
  }
  st.counters["presenter_bytes"] = presented;
  st.counters["utf8_bytes"] = utf8;
  st.counters["ratio"] = utf8 > 0 ? presented / utf8 : 0;
}
BENCHMARK(BM_GalleryPresenterBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
