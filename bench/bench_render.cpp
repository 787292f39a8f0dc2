// PNG pictures of the corpus: quixrender's batch (--png --whole --out-dir,
// on one thread, four and every core) against libansilove rendering the
// same files to PNG in memory, in the same run. Files per second and PNG
// bytes per file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/raster/rom_fonts.h"
#include "render/batch.h"
#include "render/inputs.h"
#include "render/render_job.h"

#ifdef QV_HAVE_ANSILOVE
#include <ansilove.h>
#include "corpus.h"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using qv::bench::CorpusFiles;

struct Run {
  double seconds = 0;
  double pngBytes = 0;  // all files
};

Run Quixrender(const std::vector<std::string>& files, int threads) {
  fs::path out = fs::temp_directory_path() / ("qv-bench-png-" + std::to_string(threads));
  fs::remove_all(out);
  fs::create_directories(out);
  std::FILE* quiet = std::fopen("/dev/null", "w");
  qv::RenderSettings s;
  s.png = true;
  s.whole = true;
  qv::BatchOptions b;
  b.threads = threads;
  b.freshOutDir = true;  // made just now, as quixrender's own new output folder
  Clock::time_point start = Clock::now();
  qv::RomFonts fonts = qv::BuiltInRomFonts(qv::FontCoverage::Cp437);
  qv::RunBatch(qv::PlanInputs(files, out.string(), false), s, &fonts, b, quiet);
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::fclose(quiet);
  for (const auto& e : fs::directory_iterator(out)) r.pngBytes += double(e.file_size());
  fs::remove_all(out);
  return r;
}

#ifdef QV_HAVE_ANSILOVE
Run Ansilove(const std::vector<std::string>& files) {
  Run r;
  Clock::time_point start = Clock::now();
  for (const std::string& f : files) {
    ansilove_ctx ctx;
    ansilove_options options;
    if (ansilove_init(&ctx, &options) != 0) continue;
    options.bits = 9;  // 9-dot cells, as quixrender draws them
    if (ansilove_loadfile(&ctx, f.c_str()) == 0 && ansilove_ansi(&ctx, &options) == 0)
      r.pngBytes += ctx.png.length;
    ansilove_clean(&ctx);
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return r;
}
#endif

// quixrender on 1, 4 and every core against libansilove on the same files.
void Race(benchmark::State& st, const std::vector<std::string>& files) {
  int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  Run one, four, all, peer;
  for (auto _ : st) {
    Run a = Quixrender(files, 1), d = Quixrender(files, 4), b = Quixrender(files, cores);
    four.seconds += d.seconds;
    one.seconds += a.seconds, one.pngBytes = a.pngBytes;
    all.seconds += b.seconds, all.pngBytes = b.pngBytes;
#ifdef QV_HAVE_ANSILOVE
    Run c = Ansilove(files);
    peer.seconds += c.seconds, peer.pngBytes = c.pngBytes;
#endif
  }
  double n = double(files.size()), runs = double(st.iterations());
  st.counters["files"] = n;
  st.counters["cores"] = cores;
  st.counters["qv_j1_files_per_s"] = n * runs / one.seconds;
  st.counters["qv_j4_files_per_s"] = n * runs / four.seconds;
  st.counters["qv_jall_files_per_s"] = n * runs / all.seconds;
  st.counters["scaling_j4"] = one.seconds / four.seconds;
  st.counters["scaling"] = one.seconds / all.seconds;
  st.counters["qv_png_bytes_per_file"] = one.pngBytes / n;
  if (peer.seconds > 0) {
    st.counters["ansilove_files_per_s"] = n * runs / peer.seconds;
    st.counters["qv_j1_vs_ansilove"] = peer.seconds / one.seconds;
    st.counters["ansilove_png_bytes_per_file"] = peer.pngBytes / n;
  } else {
    st.SetLabel("libansilove not installed (make bench installs it)");
  }
}

void BM_PngOfTheCorpus(benchmark::State& st) {
  std::vector<std::string> files = CorpusFiles();
  if (files.empty()) {
    st.SkipWithError("no corpus at " QV_CORPUS_DIR);
    return;
  }
  Race(st, files);
}
BENCHMARK(BM_PngOfTheCorpus)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A folder of large files: every four corpus files joined (each up to its
// Ctrl-Z) into one, about 35 KB and a few hundred rows each, so that each
// thread has real work and the start of a run counts for little.
void BM_PngOfLargeFiles(benchmark::State& st) {
  std::vector<std::string> corpus = CorpusFiles();
  if (corpus.empty()) {
    st.SkipWithError("no corpus at " QV_CORPUS_DIR);
    return;
  }
  fs::path dir = fs::temp_directory_path() / "qv-bench-large";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> files;
  for (size_t i = 0; i < corpus.size(); i += 4) {
    std::string joined;
    for (size_t k = i; k < std::min(corpus.size(), i + 4); ++k) {
      std::ifstream in(corpus[k], std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      joined += text.substr(0, text.find('\x1a'));
    }
    files.push_back((dir / ("large" + std::to_string(i / 4) + ".ans")).string());
    std::ofstream(files.back(), std::ios::binary) << joined;
  }
  Race(st, files);
  fs::remove_all(dir);
}
BENCHMARK(BM_PngOfLargeFiles)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
