// Many files in one run: each rendered on a machine of its own, on a number
// of threads, into DIR/NAME.png (and .cap, .txt, .wav, .cast), with a
// progress bar on a terminal and one summary line at the end.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "render/render_job.h"

namespace qv {

// An input's output name: its file name without the last extension.
std::string OutputStem(const std::string& input);

// The first two inputs that would write the same outputs, or false.
bool FindNameClash(const std::vector<std::string>& inputs, std::string& first, std::string& second);

struct BatchOptions {
  std::string outDir;
  int threads = 1;
  bool progress = false;  // draw the bar (standard error is a terminal)
};

// Renders every input; reports each failure on err and the summary at the
// end. Returns the exit status: 0 when every output was written, else 1.
int RunBatch(const std::vector<std::string>& inputs, const RenderSettings& settings,
             const RomFonts* fonts, const BatchOptions& options, std::FILE* err);

}  // namespace qv
