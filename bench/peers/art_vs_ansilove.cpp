// Files per second for each picture format to PNG, from bytes in memory to
// PNG bytes in memory: quixview's readers, raster and PNG writer against
// libansilove's loaders and renderer, over the same files in the same run.
//   art_vs_ansilove [SECONDS_PER_FORMAT]
#include <ansilove.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "art/picture.h"
#include "art/sauce.h"
#include "platform/raster/rom_fonts.h"
#include "render/render_job.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the total PNG bytes over all pages, or 0 when the picture does not load; Rate and main
// both take 0 as a failed render. Reading the SAUCE record is part of the timed work.
size_t Ours(const std::string& bytes, qv::ArtFormat format, const qv::RomFonts& fonts) {
  qv::SauceRead r = qv::ReadSauce(bytes);
  // Points into r, so r has to outlive every use of it below.
  const qv::Sauce* sauce = r.sauce ? &*r.sauce : nullptr;
  qv::Picture p;
  std::string error;
  // Only the first contentSize bytes go to the loader, as a view, so nothing is copied here.
  if (!qv::LoadPicture(std::string_view(bytes).substr(0, size_t(r.contentSize)), format, sauce, p,
                       error))
    return 0;
  // Every row of the picture, as libansilove draws them all.
  size_t written = 0;
  for (const std::string& page : qv::PicturePngPages(p, sauce, {}, fonts)) written += page.size();
  return written;
}

// Returns the PNG's size, or 0 on any failure, the same convention as Ours, so Rate can drive
// either one.
size_t Theirs(const std::string& bytes, qv::ArtFormat format) {
  ansilove_ctx ctx;
  ansilove_options options;
  if (ansilove_init(&ctx, &options) != 0) return 0;
  // The file as loaded into memory, without ansilove_loadfile's mapping.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  // The context only borrows this memory: copy must stay alive and unresized until the loader has
  // returned.
  ctx.buffer = copy.data();
  ctx.length = copy.size();
  ctx.maplen = 0;
  int rc = -1;
  switch (format) {
    case qv::ArtFormat::BinaryText: rc = ansilove_binary(&ctx, &options); break;
    case qv::ArtFormat::XBin: rc = ansilove_xbin(&ctx, &options); break;
    case qv::ArtFormat::ArtWorx: rc = ansilove_artworx(&ctx, &options); break;
    case qv::ArtFormat::IceDraw: rc = ansilove_icedraw(&ctx, &options); break;
    case qv::ArtFormat::PcBoard: rc = ansilove_pcboard(&ctx, &options); break;
    case qv::ArtFormat::TundraDraw: rc = ansilove_tundra(&ctx, &options); break;
    // No loader is called, so rc stays -1 and the result is 0.
    case qv::ArtFormat::Ansi: break;
  }
  // Taken before ansilove_clean, which releases the PNG.
  size_t size = rc == 0 ? size_t(ctx.png.length) : 0;
  ctx.buffer = nullptr;  // ours, not a mapping: the clean-up only frees the PNG
  ansilove_clean(&ctx);
  return size;
}

// Files rendered per second, or -1 as soon as one render gives 0. The clock is checked only
// between whole passes, so each file counts equally often and at least one pass runs. With 5
// files, 0.3 s a pass and a limit of 2 s, it stops after 7 passes: 35 files in 2.1 s, about 16.7 a
// second.
template <typename F>
double Rate(const std::vector<std::string>& files, double seconds, F render) {
  size_t done = 0;
  auto start = Clock::now();
  double elapsed = 0;
  do {
    for (const std::string& f : files) {
      if (render(f) == 0) return -1;
      ++done;
    }
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return double(done) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number gives 0 from atof, which means a single pass per side.
  double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  const fs::path corpus = QV_CORPUS_DIR;
  std::map<qv::ArtFormat, std::vector<std::string>> byFormat;
  for (const fs::path& dir : {corpus / "formats", corpus / "peer-tests" / "ansilove"}) {
    // Either folder may be absent; iterating over a missing one would throw.
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      qv::ArtFormat f = qv::ChooseFormat(e.path().string(), nullptr);
      if (f != qv::ArtFormat::Ansi) byFormat[f].push_back(Slurp(e.path()));
    }
  }
  if (byFormat.empty()) {
    std::fprintf(stderr, "no corpus at %s\n", corpus.c_str());
    return 1;
  }
  // Built once, outside the timing.
  qv::RomFonts fonts = qv::BuiltInRomFonts(qv::FontCoverage::Cp437);
  std::printf("%-11s %5s %14s %14s\n", "format", "files", "quixview/s", "libansilove/s");
  for (auto& [format, all] : byFormat) {
    // Only files both render count (libansilove turns the tiniest down).
    std::vector<std::string> files;
    // This untimed trial also keeps Rate from meeting a file that fails and returning -1.
    for (const std::string& b : all)
      if (Ours(b, format, fonts) > 0 && Theirs(b, format) > 0) files.push_back(b);
    if (files.size() != all.size())
      std::printf("%-11s %zu of %zu files left out: libansilove or quixview cannot render them\n",
                  qv::FormatName(format), all.size() - files.size(), all.size());
    // With no files Rate would spin until the time is up and report 0.
    if (files.empty()) continue;
    double ours = Rate(files, seconds, [&](const std::string& b) { return Ours(b, format, fonts); });
    double theirs = Rate(files, seconds, [&](const std::string& b) { return Theirs(b, format); });
    std::printf("%-11s %5zu %14.1f %14.1f\n", qv::FormatName(format), files.size(), ours, theirs);
  }
  return 0;
}
