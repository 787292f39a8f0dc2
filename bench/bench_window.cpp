// The window's costs: CPU while the main menu waits in it (mouse support off:
// the arrows move; on: the pointer shows), the corpus drawn at full speed in
// the window against the same drawing with no screen at all, and the frames
// presented a second while a picture builds up at a visible pace. Runs on a private Xvfb of its own
// when no display is set.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "ansi/display.h"
#include "app/main_loop.h"
#include "base/viewer_state.h"
#include "corpus.h"
#include "menus/main_menu.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "platform/headless/real_clock_host.h"
#include "platform/window/window_host.h"

namespace {

struct Stop {};

pid_t g_xvfb = -1;

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// CPU seconds another process has used (utime + stime from /proc).
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  size_t at = s.rfind(')');
  if (at == std::string::npos) return 0;
  std::istringstream fields(s.substr(at + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(f);
  }
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// Starts Xvfb on a display it picks; false when there is none to start.
bool StartXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  g_xvfb = fork();
  if (g_xvfb == 0) {
    dup2(fds[1], 3);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[32] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (g_xvfb < 0 || n <= 0) return false;
  std::string display = ":" + std::string(buf, size_t(n));
  while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
  setenv("DISPLAY", display.c_str(), 1);
  return true;
}

void BM_WindowMenuIdleCpu(benchmark::State& st) {
  const bool mouseOn = st.range(0) != 0;
  for (auto _ : st) {
    qv::WindowHost host;
    qv::Machine machine(host);
    qv::Console console(machine);
    qv::ViewerState state;
    qv::StartUp(console, state);
    state.mouseOn = mouseOn;
    constexpr double kSeconds = 10;
    uint64_t end = host.NowNs() + uint64_t(kSeconds * 1e9);
    qv::TimerHandler old = machine.GetTimerVector();
    machine.SetTimerVector([&] {
      old();
      if (host.NowNs() >= end) throw Stop{};
    });
    // The first frame is drawn before the clock starts.
    machine.PresentNow();
    double cpu0 = CpuSeconds();
    double server0 = g_xvfb > 0 ? ProcessCpuSeconds(g_xvfb) : 0;
    uint64_t frames0 = host.FramesShown();
    try {
      qv::MainMenu(console, state, state.menuLabels, 13, 1);
    } catch (const Stop&) {
    }
    st.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu0) / kSeconds;
    if (g_xvfb > 0) {
      st.counters["x_server_cpu_percent"] =
          100.0 * (ProcessCpuSeconds(g_xvfb) - server0) / kSeconds;
    }
    st.counters["frames_per_s"] = double(host.FramesShown() - frames0) / kSeconds;
  }
}
BENCHMARK(BM_WindowMenuIdleCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// Draws the corpus at full speed on the host; seconds taken.
template <typename HostT>
double DrawCorpus(HostT& host, const std::string& corpus) {
  qv::Machine machine(host);
  qv::Console console(machine);
  qv::ViewerState state;
  console.SetTextMode(3);
  auto t0 = std::chrono::steady_clock::now();
  qv::AnsiReader reader;
  reader.OpenBytes(corpus);
  qv::AnsiDisplay display;
  while (qv::DrawStep(console, state, reader, display, 0, 3) == qv::DrawResult::Drawing) {
  }
  machine.PresentNow();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_WindowDrawsTheCorpus(benchmark::State& st) {
  // Tunes and beeps take real time on a real clock: left out.
  const std::string corpus = qv::bench::JoinedCorpus([](const std::string& text) {
    return text.find('\a') == std::string::npos && text.find("\x1b[M") == std::string::npos;
  });
  qv::WindowHost window;
  for (auto _ : st) {
    qv::RealClockHost headless;
    double headlessS = DrawCorpus(headless, corpus);
    uint64_t frames0 = window.FramesShown();
    double windowS = DrawCorpus(window, corpus);
    st.SetIterationTime(windowS);
    st.counters["headless_ms"] = headlessS * 1e3;
    st.counters["window_ms"] = windowS * 1e3;
    st.counters["window_vs_headless"] = windowS / headlessS;
    st.counters["frames_per_s"] = double(window.FramesShown() - frames0) / windowS;
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(corpus.size()));
}
BENCHMARK(BM_WindowDrawsTheCorpus)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A picture drawn at a pace the eye follows (delay 1 ms): how many frames
// the window presents a second while it builds up.
void BM_WindowFramesWhileDrawing(benchmark::State& st) {
  const std::string corpus = qv::bench::JoinedCorpus([](const std::string& text) {
    return text.find('\a') == std::string::npos && text.find("\x1b[M") == std::string::npos;
  });
  qv::WindowHost window;
  for (auto _ : st) {
    qv::Machine machine(window);
    qv::Console console(machine);
    qv::ViewerState state;
    console.SetTextMode(3);
    qv::AnsiReader reader;
    reader.OpenBytes(corpus);
    qv::AnsiDisplay display;
    constexpr double kSeconds = 3;
    uint64_t frames0 = window.FramesShown();
    double cpu0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    auto end = t0 + std::chrono::duration<double>(kSeconds);
    while (std::chrono::steady_clock::now() < end &&
           qv::DrawStep(console, state, reader, display, 1, 3) == qv::DrawResult::Drawing) {
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.SetIterationTime(s);
    st.counters["frames_per_s"] = double(window.FramesShown() - frames0) / s;
    st.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu0) / s;
  }
}
BENCHMARK(BM_WindowFramesWhileDrawing)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if ((display == nullptr || *display == 0) && !StartXvfb()) {
    std::fprintf(stderr, "bench_window: no display and no Xvfb to start\n");
    return 1;
  }
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_xvfb > 0) {
    kill(g_xvfb, SIGTERM);
    waitpid(g_xvfb, nullptr, 0);
  }
  return 0;
}
