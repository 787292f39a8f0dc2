// Where the speaker's changes go: the audio output, or a recorder.
#pragma once

#include <cstdint>

namespace qv {

// One change of the speaker, as a host logs it.
struct SpeakerChange {
  uint64_t atNs;
  uint32_t divisor;  // 0 = silent
};

class SpeakerSink {
 public:
  virtual ~SpeakerSink() = default;
  // From atNs (CLOCK_MONOTONIC ns of the host clock) on, a square wave of
  // 1193181 / divisor Hz; divisor 0 silences the speaker.
  virtual void Speaker(uint64_t atNs, uint32_t divisor) = 0;
  // The host is about to sleep: a sink may stop what costs while nothing
  // sounds, and starts again at the next change.
  virtual void Rest() {}
};

}  // namespace qv
