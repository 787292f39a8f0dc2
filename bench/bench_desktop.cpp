// The desktop's costs: thumbnails of the ANSI corpus (in one process, and
// as a file manager runs them, one process a file), and listing an art pack
// of 5,000 members in the picker.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/viewer_state.h"
#include "files/scan.h"
#include "platform/raster/rom_fonts.h"
#include "render/thumbnail.h"
#include "corpus.h"

// POSIX leaves it to the program to declare this; it passes our environment on to the spawned
// processes.
extern char** environ;

namespace {

namespace fs = std::filesystem;

using qv::bench::CorpusFiles;

// The file list and the fonts are made before the timed loop, so only the rendering counts. A file
// that throws is left out of made, though the time spent on it stays in the measurement.
void ThumbnailsInProcess(benchmark::State& state) {
  const std::vector<std::string> files = CorpusFiles();
  if (files.empty()) return state.SkipWithError("no corpus");
  qv::RomFonts fonts = qv::BuiltInRomFonts(qv::FontCoverage::Cp437);
  size_t made = 0;
  for (auto _ : state) {
    for (const std::string& f : files) {
      try {
        benchmark::DoNotOptimize(qv::RenderThumbnail(f, 256, {}, fonts));
        ++made;
      } catch (...) {
      }
    }
  }
  state.counters["files"] = double(files.size());
  state.counters["thumbnails/s"] = benchmark::Counter(double(made), benchmark::Counter::kIsRate);
}
BENCHMARK(ThumbnailsInProcess)->Unit(benchmark::kMillisecond)->Iterations(2);

// What a file manager pays: a process a file.
void ThumbnailProcesses(benchmark::State& state) {
  std::vector<std::string> files = CorpusFiles();
  if (files.empty()) return state.SkipWithError("no corpus");
  if (files.size() > 200) files.resize(200);
  // Every process writes to this one path, each replacing the last picture, so a single remove
  // clears up. The pid keeps two runs of the benchmark apart.
  const std::string out = (fs::temp_directory_path() / ("qv-bench-thumb-" + std::to_string(getpid()) + ".png")).string();
  size_t runs = 0;
  for (auto _ : state) {
    for (const std::string& f : files) {
      const char* argv[] = {QV_QUIXRENDER, "--thumbnail", "256", f.c_str(), out.c_str(), nullptr};
      pid_t pid;
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      // Sends the child's stderr to /dev/null, so messages about single files don't mix with the
      // report.
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      if (posix_spawn(&pid, QV_QUIXRENDER, &actions, nullptr, const_cast<char**>(argv), environ) == 0) {
        int status = 0;
        // Waiting here keeps to one process at a time and reaps each child before the next starts.
        waitpid(pid, &status, 0);
        ++runs;
      }
      posix_spawn_file_actions_destroy(&actions);
    }
  }
  fs::remove(out);
  state.counters["files"] = double(files.size());
  state.counters["thumbnails/s"] = benchmark::Counter(double(runs), benchmark::Counter::kIsRate);
  state.counters["ms/file"] =
      benchmark::Counter(double(runs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Real time is needed because the work happens in the children, which this process's own CPU time
// leaves out; the rate counters divide by the same clock.
BENCHMARK(ThumbnailProcesses)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The pid doesn't change during a run, so the maker, the listing and the removal in main all get
// the same path.
fs::path Pack() {
  return fs::temp_directory_path() / ("qv-bench-pack-" + std::to_string(getpid()) + ".zip");
}

// A pack of 5,000 small members, made once with the tests' zip maker.
void MakePack() {
  std::string command = "python3 " QV_SOURCE_DIR "/tests/support/make_zip.py '" + Pack().string() + "'";
  FILE* p = popen(command.c_str(), "w");
  if (!p) return;
  std::fputs("[{\"count\": 5000, \"prefix\": \"pic\"}]", p);
  // Closes the script's input and waits for it to exit, so the script is done before the listing
  // starts.
  pclose(p);
}

void ListPack5000(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // check lets later calls reuse the pack.
  if (!fs::exists(Pack())) MakePack();
  std::vector<uint8_t> table(qv::kFileTableSize);
  int16_t count = 0;
  // The trailing slash names the zip as the folder to scan.
  const std::string folder = Pack().string() + "/";
  for (auto _ : state) {
    qv::ScanFolder(folder, "*.ans", table.data(), count, qv::FolderEntries::Listed);
    benchmark::DoNotOptimize(count);
  }
  state.counters["members"] = 5000;
  state.counters["listed"] = count;
}
BENCHMARK(ListPack5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code ec;
  // With an error code a failed removal doesn't throw at the end of the run, and a pack that was
  // never made, as when a filter skips ListPack5000, is no error.
  fs::remove(Pack(), ec);
  return 0;
}
