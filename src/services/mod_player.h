// The MOD player the program drives through five operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pc/console.h"

namespace qv {

class AudioOutput;

constexpr uint16_t noSoundDevice = 255;

enum PlayStatus : uint16_t {
  kPlayStarted = 0,
  kPlayNotAMod = 1,
  kPlayAlreadyPlaying = 2,
  kPlayOutOfMemory = 4,
};

class ModPlayer {
 public:
  virtual ~ModPlayer() = default;
  virtual void PlayerInit() = 0;
  // Lists the devices from the cursor on and waits for a listed letter.
  virtual uint16_t PlayerSelectDevice(Console& console) = 0;
  virtual void PlayerSetVolume(uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) = 0;
  virtual uint16_t PlayerPlay(uint16_t device, uint16_t mixRate, uint8_t effectSwitch,
                              uint8_t endMode, const std::string& fileName) = 0;
  virtual void PlayerStop() = 0;
};

// The player over the program's audio output (which may be silent).
std::unique_ptr<ModPlayer> CreateModPlayer(AudioOutput* output);

}  // namespace qv
