// The PC speaker as samples: a square wave at 1193181 / divisor Hz, the way
// timer channel 2 in mode 3 drives it. Pure functions, shared by the live
// audio output and by whatever writes a tune to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/audio/speaker_sink.h"

namespace qv {

inline constexpr uint32_t kPitClockHz = 1193181;

// Nanoseconds to the nearest whole number of frames at rate, exact for any
// span (whole seconds are converted without rounding), so positions computed
// from one origin never drift.
int64_t NsToFrames(int64_t ns, int rate);

// Full-scale fraction (0..1) to a 16-bit amplitude: 1.0 is 32767.
int16_t AmplitudeOf(double fullScale);

// One speaker's wave, advanced a sample at a time. The phase is kept in
// units of 1/rate PIT clocks, so the period is exact for every divisor.
struct SquareWave {
  uint32_t divisor = 0;  // 0 = silent
  uint64_t phase = 0;    // 0 .. divisor*rate-1; the first half-period is high
};

// A new divisor restarts the period high; the same divisor keeps the phase.
inline void SetDivisor(SquareWave& wave, uint32_t divisor) {
  if (divisor != wave.divisor) {
    wave.divisor = divisor;
    wave.phase = 0;
  }
}

// The next sample: +amplitude while high, -amplitude while low, 0 when silent.
inline int16_t NextSample(SquareWave& wave, int rate, int16_t amplitude) {
  if (wave.divisor == 0) return 0;
  const uint64_t r = static_cast<uint64_t>(rate);
  // Mode 3 with an odd count is high for one clock longer than low.
  const bool high = wave.phase < ((wave.divisor + 1) / 2) * r;
  wave.phase += kPitClockHz;
  const uint64_t period = wave.divisor * r;
  if (wave.phase >= period) wave.phase %= period;
  return high ? amplitude : static_cast<int16_t>(-amplitude);
}

// Renders the speaker over [startNs, endNs) as 16-bit mono: each change takes
// effect at the sample nearest its time (changes before startNs set the state
// the render starts in). Changes are in time order, as a host logs them.
std::vector<int16_t> RenderSpeaker(const std::vector<SpeakerChange>& changes, int rate,
                                   uint64_t startNs, uint64_t endNs, double fullScale = 1.0);

// The same handed to `take` in pieces as they are made, so a long tune is
// never held whole.
void RenderSpeaker(const std::vector<SpeakerChange>& changes, int rate, uint64_t startNs,
                   uint64_t endNs, const std::function<void(const int16_t*, size_t)>& take,
                   double fullScale = 1.0);
// How many samples a render over [startNs, endNs) gives.
uint64_t SpeakerFrames(int rate, uint64_t startNs, uint64_t endNs);

// The same from the first change to the last one (normally a tone off).
std::vector<int16_t> RenderSpeaker(const std::vector<SpeakerChange>& changes, int rate,
                                   double fullScale = 1.0);

// The most samples a WAV file holds: its sizes are 32-bit (just over 4 GiB of
// data, 13.5 hours at 44.1 kHz).
inline constexpr uint64_t kWavMaxFrames = (0xFFFFFFFFull - 36) / 2;

// The 44-byte header of a WAV file (RIFF, PCM, 16-bit mono) of `frames`
// samples; more than kWavMaxFrames throws std::length_error.
std::vector<uint8_t> WavHeader(uint64_t frames, int rate);

// A complete .wav file (RIFF, PCM, 16-bit mono) holding the samples.
std::vector<uint8_t> WavFile(const std::vector<int16_t>& mono, int rate);

}  // namespace qv
