// A host on the real clock with no terminal and no user: waits really wait,
// polls really block. For measuring pacing and idle cost; a batch run that
// must take real time would use it too.
#pragma once

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/audio/speaker_sink.h"
#include "platform/host.h"

namespace qv {

class RealClockHost : public Host {
 public:
  RealClockHost() {
    watch_.inputDueNs = UINT64_MAX;  // no user: input never comes
    watch_.safePointsPerLook = kRealClockSafePointsPerLook;
  }
  HostCaps Caps() const override {
    HostCaps caps;
    caps.wakeGrainNs = wakeGrainNs;
    return caps;
  }
  uint64_t NowNs() override;
  bool PollInput(InputEvent&) override { return false; }
  void Sleep(uint64_t untilNs, SleepReason reason) override;
  void Present(const ScreenFrame&) override {
    ++frames;
    lastFrameNs = NowNs();
  }
  void Speaker(uint64_t atNs, uint32_t divisor) override { speaker.push_back({atNs, divisor}); }
  int RunChild(const std::vector<std::string>&, std::string_view, void (*)(void*), void*) override {
    return ENOENT;
  }

  uint64_t wakeGrainNs = 0;  // as a terminal or window host has it: kFrameGrainNs
  uint64_t frames = 0;
  uint64_t lastFrameNs = 0;  // when the last frame was presented
  uint64_t sleeps = 0;
  std::vector<SpeakerChange> speaker;
};

}  // namespace qv
