// Replays the fuzz targets' seeds and every input a fuzzer once crashed on
// (tests/fuzz/regressions/<target>/) through the same checks the fuzz
// targets make, so the normal suite keeps them fixed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/check_art.h"
#include "fuzz/check_capture.h"
#include "fuzz/check_crunched.h"
#include "fuzz/check_dos_names.h"
#include "fuzz/check_mask.h"
#include "fuzz/check_pack.h"
#include "fuzz/check_program_head.h"
#include "fuzz/check_rate.h"
#include "fuzz/check_read_line.h"
#include "fuzz/check_terminal_report.h"

namespace qv::fuzz {
namespace {

namespace fs = std::filesystem;

using Check = std::function<const char*(const uint8_t*, size_t)>;

// Binary mode and the string's own length keep NUL bytes and line ends as they are. An empty file
// gives an empty string, so its check runs with size 0.
std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A missing directory gives an empty list, so a target without past crashes needs no regressions
// folder. The files come in no fixed order.
std::vector<fs::path> Inputs(const std::string& kind, const std::string& target) {
  std::vector<fs::path> files;
  fs::path dir = fs::path(QV_SOURCE_DIR) / "tests/fuzz" / kind / target;
  if (!fs::is_directory(dir)) return files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  return files;
}

// Where the capture and program checks write their files.
struct ScratchDirectory {
  // mkdtemp overwrites the six X's in place, so the string must be writable and end in them;
  // afterwards it holds the real name.
  std::string path = (fs::temp_directory_path() / "qv-fuzz-replay-XXXXXX").string();
  ScratchDirectory() {
    if (!::mkdtemp(path.data())) throw std::runtime_error("no scratch directory");
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument, because an exception
    // leaving a destructor would end the program.
    fs::remove_all(path, ignored);
  }
};

TEST(FuzzRegressions, SeedsAndCrashInputsPassTheirChecks) {
  // Declared before the table, since the lambdas there refer to its path, and removed on leaving
  // the test even when a check throws.
  ScratchDirectory scratch;
  const std::string capture = scratch.path + "/replay.cap";
  const struct {
    std::string target;
    Check check;
  } kTargets[] = {
      {"crunched", CheckCrunched},
      {"capture", [&](const uint8_t* d, size_t n) { return CheckCapture(d, n, capture); }},
      {"mask", CheckMask},
      {"pack", CheckPack},
      {"read_line", CheckReadLine},
      {"rate", CheckRate},
      {"dos_names", CheckDosNames},
      {"terminal_report", CheckTerminalReport},
      {"program_head",
       [&](const uint8_t* d, size_t n) { return CheckProgramHead(d, n, scratch.path); }},
      {"sauce", CheckSauce},
      {"binarytext", [](const uint8_t* d, size_t n) { return CheckPicture(ArtFormat::BinaryText, d, n); }},
      {"xbin", [](const uint8_t* d, size_t n) { return CheckPicture(ArtFormat::XBin, d, n); }},
      {"artworx", [](const uint8_t* d, size_t n) { return CheckPicture(ArtFormat::ArtWorx, d, n); }},
      {"icedraw", [](const uint8_t* d, size_t n) { return CheckPicture(ArtFormat::IceDraw, d, n); }},
      {"pcboard", [](const uint8_t* d, size_t n) { return CheckPicture(ArtFormat::PcBoard, d, n); }},
      {"tundradraw", [](const uint8_t* d, size_t n) { return CheckPicture(ArtFormat::TundraDraw, d, n); }},
  };
  for (const auto& t : kTargets) {
    std::vector<fs::path> seeds = Inputs("seeds", t.target);
    // Without this, a misspelt target name would find no files and pass without checking anything.
    EXPECT_FALSE(seeds.empty()) << "no seeds for " << t.target;
    std::vector<fs::path> all = Inputs("regressions", t.target);
    all.insert(all.end(), seeds.begin(), seeds.end());
    for (const fs::path& file : all) {
      std::string bytes = Contents(file);
      // A check returns null when all is well, otherwise a text naming what went wrong.
      const char* fault = t.check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      // The message is built only on failure, so a null fault is never streamed. EXPECT lets the
      // remaining files run.
      EXPECT_EQ(fault, nullptr) << file.filename() << " (" << t.target << "): " << fault;
    }
  }
}

}  // namespace
}  // namespace qv::fuzz
