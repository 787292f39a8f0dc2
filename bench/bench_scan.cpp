// The directory scan over a directory of 100,000 files, and the terminal bytes
// of the picker's screens: a first drawing, a page turn and a highlight move.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/viewer_state.h"
#include "files/picker.h"
#include "files/scan.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "platform/headless/headless_host.h"
#include "platform/terminal/presenter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBigDirectoryFiles = 100000;

fs::path BigDirectory() {
  return fs::temp_directory_path() / ("qv-bench-scan-" + std::to_string(getpid()));
}

void MakeBigDirectory() {
  fs::path dir = BigDirectory();
  fs::create_directories(dir);
  for (int i = 0; i < kBigDirectoryFiles; ++i) {
    std::ofstream(dir / ("f" + std::to_string(i) + ".ans"));
  }
}

// mask: the file part; "*.ans" matches every file, so the scan stops at the
// table's room, "*.zzz" none, so it reads the whole directory.
void Scan(benchmark::State& state, const char* mask) {
  std::vector<uint8_t> table(qv::kFileTableSize);
  std::string full = (BigDirectory() / mask).string();
  int16_t count = 0;
  for (auto _ : state) {
    qv::ScanDirectory(full, table.data(), count);
    benchmark::DoNotOptimize(count);
  }
  state.counters["files"] = kBigDirectoryFiles;
  state.counters["count"] = count;
}

BENCHMARK_CAPTURE(Scan, stops_at_5000, "*.ans")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, matches_none, "*.zzz")->Unit(benchmark::kMillisecond);

// The screen the picker leaves, opened on index start of a table of 250 names.
std::vector<uint8_t> PickerScreen(int start) {
  qv::HeadlessHost host;
  qv::Machine machine(host);
  qv::Console console(machine);
  qv::ViewerState state;
  console.Initialise();
  console.SetTextMode(3);
  std::vector<uint8_t> table(qv::kFileTableSize);
  for (int i = 1; i <= 250; ++i) {
    std::string name = "F" + std::to_string(10000 + i).substr(1) + ".ANS";
    table[(i - 1) * qv::kFileEntrySize] = static_cast<uint8_t>(name.size());
    std::memcpy(&table[(i - 1) * qv::kFileEntrySize + 1], name.data(), name.size());
  }
  host.Key(27, 0);
  int16_t index = static_cast<int16_t>(start);
  uint8_t done = 0;
  qv::PickFile(console, state, index, table.data(), 250, done);
  return std::vector<uint8_t>(console.VideoBuffer(), console.VideoBuffer() + 4000);
}

// Bytes to go from the screen before (none: an unknown terminal) to after.
void PickerFrame(benchmark::State& state, int before, int after, bool trueColour) {
  std::vector<uint8_t> from = before ? PickerScreen(before) : std::vector<uint8_t>(4000);
  std::vector<uint8_t> to = PickerScreen(after);
  qv::ScreenFrame first, second;
  first.cells = from.data();
  second.cells = to.data();
  qv::Presenter p(trueColour);
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    p.Invalidate();
    if (before) p.Render(first, 0);
    state.ResumeTiming();
    bytes = p.Render(second, 0).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK_CAPTURE(PickerFrame, first_drawing_truecolour, 0, 1, true);
BENCHMARK_CAPTURE(PickerFrame, first_drawing_ansi16, 0, 1, false);
BENCHMARK_CAPTURE(PickerFrame, page_turn_truecolour, 1, 101, true);
BENCHMARK_CAPTURE(PickerFrame, page_turn_ansi16, 1, 101, false);
BENCHMARK_CAPTURE(PickerFrame, highlight_move_truecolour, 1, 2, true);
BENCHMARK_CAPTURE(PickerFrame, highlight_move_ansi16, 1, 2, false);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MakeBigDirectory();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(BigDirectory());
  return 0;
}
