// Many files in one run: each rendered on a machine of its own, on a number
// of threads, into the paths the plan gives them (NAME.png, and .cap, .txt,
// .wav, .cast), with a progress line on a terminal and one summary line at
// the end.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "render/inputs.h"
#include "render/render_job.h"

namespace qv {

struct BatchOptions {
  int threads = 1;
  bool progress = false;  // draw the progress line (standard error is a terminal)
  bool quiet = false;     // neither the progress line nor the summary
  // The output folder was made by this run: nothing in it can be an input,
  // so the inputs need not be looked at to guard them.
  bool freshOutDir = false;
};

// Renders every input of the plan; reports each failure on err and the
// summary at the end. Returns the exit status: 0 when every output was
// written, else 1.
int RunBatch(const InputPlan& plan, const RenderSettings& settings, const RomFonts* fonts,
             const BatchOptions& options, std::FILE* err);

// The progress line fitted to `columns`: never wider than columns - 1, so
// it never wraps. `secondsLeft` < 0 when not yet known.
std::string ProgressLine(size_t done, size_t total, double bytesPerSecond, double secondsLeft,
                         int columns);

}  // namespace qv
