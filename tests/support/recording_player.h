// A MOD player that plays nothing and remembers how it was driven.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "services/mod_player.h"

namespace qv::test {

// Counts or lists the calls that start, stop and set the volume, and plays no sound. A test sets
// device and playStatus beforehand to choose the answers its caller gets.
class RecordingPlayer : public ModPlayer {
 public:
  void PlayerInit() override { ++inits; }
  uint16_t PlayerSelectDevice(Console&) override { return device; }
  void PlayerSetVolume(uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) override {
    volumes.push_back({v1, v2, v3, v4});
  }
  // The three lists grow together, so one index describes one call, even when playStatus reports a
  // failure.
  uint16_t PlayerPlay(uint16_t, uint16_t rate, uint8_t, uint8_t mode,
                      const std::string& name) override {
    played.push_back(name);
    rates.push_back(rate);
    endModes.push_back(mode);
    return playStatus;
  }
  void PlayerStop() override { ++stops; }

  int inits = 0, stops = 0;
  uint16_t device = 0;
  uint16_t playStatus = kPlayStarted;
  std::vector<std::array<uint8_t, 4>> volumes;
  std::vector<std::string> played;
  std::vector<uint16_t> rates;
  std::vector<uint8_t> endModes;
};

}  // namespace qv::test
