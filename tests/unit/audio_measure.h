// Reading sound back: runs of sound and silence, and the pitch of a square
// wave from its rising edges. Shared by the tone and audio output tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::test {

struct SoundRun {
  size_t start = 0;
  size_t length = 0;
  bool sounding = false;  // false: every sample is exactly 0
};

// Splits samples into maximal runs of zeros and of non-zeros. A square wave
// is never 0 while it sounds, so each tone is one run.
inline std::vector<SoundRun> Runs(const std::vector<int16_t>& samples) {
  std::vector<SoundRun> runs;
  for (size_t i = 0; i < samples.size(); ++i) {
    const bool sounding = samples[i] != 0;
    if (runs.empty() || runs.back().sounding != sounding) runs.push_back({i, 0, sounding});
    ++runs.back().length;
  }
  return runs;
}

// Positions (relative to run.start) where the wave goes from low to high.
inline std::vector<size_t> RisingEdges(const std::vector<int16_t>& samples, const SoundRun& run) {
  std::vector<size_t> edges;
  for (size_t i = run.start + 1; i < run.start + run.length; ++i) {
    if (samples[i - 1] < 0 && samples[i] > 0) edges.push_back(i - run.start);
  }
  return edges;
}

// Frequency from the first to the last rising edge; 0 with fewer than two.
inline double MeasuredHz(const std::vector<int16_t>& samples, const SoundRun& run, int rate) {
  const std::vector<size_t> edges = RisingEdges(samples, run);
  if (edges.size() < 2) return 0;
  return rate * double(edges.size() - 1) / double(edges.back() - edges.front());
}

}  // namespace qv::test
