/*
 * Turns a time-ordered log of speaker changes into 16-bit mono samples and packs samples into WAV
 * bytes. One RenderSpeaker overload does the synthesis frame by frame and hands out pieces; the
 * other two end up there and collect the pieces in a vector. Nothing is kept between calls.
 */
#include "platform/audio/tone_render.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qv {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The array holds four characters and the closing zero, which is not written.
void PutTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

int64_t NsToFrames(int64_t ns, int rate) {
  if (ns < 0) return -NsToFrames(-ns, rate);
  // Whole seconds are split off because ns * rate would overflow 64 bits after about 58 hours at
  // 44100. For 1.5 s, whole is 44100 and part adds 22050, giving 66150.
  const int64_t whole = ns / kNsPerSecond * rate;
  const int64_t part = ns % kNsPerSecond * rate;  // < 1e9 * rate: fits easily
  return whole + (part + kNsPerSecond / 2) / kNsPerSecond;
}

int16_t AmplitudeOf(double fullScale) {
  // Rounded half up by hand (the value is never negative): lround is libm's.
  double v = std::clamp(fullScale, 0.0, 1.0) * 32767.0;
  // The cast truncates: 0.25 gives 8191.75, so whole is 8191 and the result 8192. Full scale is
  // exactly 32767, so the increment cannot overflow.
  int16_t whole = static_cast<int16_t>(v);
  return v - whole >= 0.5 ? int16_t(whole + 1) : whole;
}

void RenderSpeaker(const std::vector<SpeakerChange>& changes, int rate, uint64_t startNs,
                   uint64_t endNs, const std::function<void(const int16_t*, size_t)>& take,
                   double fullScale) {
  if (rate <= 0 || endNs <= startNs) return;
  const auto frameAt = [&](uint64_t ns) {
    return NsToFrames(static_cast<int64_t>(ns - startNs), rate);
  };
  const int64_t total = frameAt(endNs);
  const int16_t amplitude = AmplitudeOf(fullScale);
  SquareWave wave;
  size_t next = 0;
  // Only the divisor carries in from before the start; a tone already sounding begins at phase 0.
  for (; next < changes.size() && changes[next].atNs < startNs; ++next) {
    SetDivisor(wave, changes[next].divisor);
  }
  constexpr size_t kPiece = 65536;
  std::vector<int16_t> piece;
  piece.reserve(static_cast<size_t>(std::min<int64_t>(total, kPiece)));
  for (int64_t frame = 0; frame < total; ++frame) {
    // Changes that round to the same frame are all applied before its sample, so the last one is
    // heard. One that rounds to total is never reached.
    for (; next < changes.size() && frameAt(changes[next].atNs) <= frame; ++next) {
      SetDivisor(wave, changes[next].divisor);
    }
    piece.push_back(NextSample(wave, rate, amplitude));
    if (piece.size() == kPiece) {
      // The buffer is reused once take returns, so take must copy what it keeps.
      take(piece.data(), piece.size());
      piece.clear();
    }
  }
  if (!piece.empty()) take(piece.data(), piece.size());
}

// Uses the same guard and rounding as the render, so the count matches its samples exactly.
uint64_t SpeakerFrames(int rate, uint64_t startNs, uint64_t endNs) {
  if (rate <= 0 || endNs <= startNs) return 0;
  return static_cast<uint64_t>(NsToFrames(static_cast<int64_t>(endNs - startNs), rate));
}

std::vector<int16_t> RenderSpeaker(const std::vector<SpeakerChange>& changes, int rate,
                                   uint64_t startNs, uint64_t endNs, double fullScale) {
  std::vector<int16_t> out;
  out.reserve(static_cast<size_t>(SpeakerFrames(rate, startNs, endNs)));
  RenderSpeaker(
      changes, rate, startNs, endNs,
      [&](const int16_t* s, size_t n) { out.insert(out.end(), s, s + n); }, fullScale);
  return out;
}

// The last change only marks the end, so a single change gives no samples.
std::vector<int16_t> RenderSpeaker(const std::vector<SpeakerChange>& changes, int rate,
                                   double fullScale) {
  if (changes.empty()) return {};
  return RenderSpeaker(changes, rate, changes.front().atNs, changes.back().atNs, fullScale);
}

std::vector<uint8_t> WavHeader(uint64_t frames, int rate) {
  // Checked before narrowing: the limit keeps both dataBytes and 36 + dataBytes within 32 bits.
  if (frames > kWavMaxFrames) throw std::length_error("too many samples for a WAV file");
  const uint32_t dataBytes = static_cast<uint32_t>(frames * 2);
  std::vector<uint8_t> out;
  out.reserve(44);
  PutTag(out, "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 100 samples are 200 data bytes, so 236 is
  // written for a 244-byte file.
  PutLe(out, 36 + dataBytes, 4);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutLe(out, 16, 4);                               // format chunk size
  PutLe(out, 1, 2);                                // PCM
  PutLe(out, 1, 2);                                // channels
  PutLe(out, static_cast<uint32_t>(rate), 4);      // frames per second
  PutLe(out, static_cast<uint32_t>(rate) * 2, 4);  // bytes per second
  PutLe(out, 2, 2);                                // bytes per frame
  PutLe(out, 16, 2);                               // bits per sample
  PutTag(out, "data");
  PutLe(out, dataBytes, 4);
  return out;
}

std::vector<uint8_t> WavFile(const std::vector<int16_t>& mono, int rate) {
  std::vector<uint8_t> out = WavHeader(mono.size(), rate);
  out.reserve(44 + mono.size() * 2);
  for (int16_t s : mono) PutLe(out, static_cast<uint16_t>(s), 2);
  return out;
}

}  // namespace qv
