// The MOD player over libxmp. Each module plays as the audio output's music
// source, rendered at the user's rate (as far as libxmp allows) and resampled
// to the output's. Without an output (tests, batch rendering) the source is
// there to be rendered by hand.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_output.h"
#include "services/mod_player.h"

namespace qv {

// libxmp's rate bounds; a user rate outside them is rendered at the nearest.
constexpr int kMinRenderRate = 4000;
constexpr int kMaxRenderRate = 49170;
// The largest file taken for a module; a larger one is not a module. A
// ProTracker module is at most about 4 MiB (31 samples of 128 KiB and 128
// patterns, 5 MiB with 32 channels) and an S3M about 7 MiB (99 samples of
// 64000 bytes); XM and IT keep 32-bit sample lengths, and the largest of
// them in use hold some tens of MiB of samples. libxmp keeps its own copy of
// what it loads, so a module costs up to twice this while it starts.
constexpr uint64_t kMaxModuleBytes = 64ull << 20;
// The endMode that loops the song; every other value stops at its end.
constexpr uint8_t kEndModeForever = 4;

class XmpPlayer : public ModPlayer {
 public:
  explicit XmpPlayer(AudioOutput* output);
  ~XmpPlayer() override;
  XmpPlayer(const XmpPlayer&) = delete;
  XmpPlayer& operator=(const XmpPlayer&) = delete;

  void PlayerInit() override;
  uint16_t PlayerSelectDevice(Console& console) override;
  void PlayerSetVolume(uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) override;
  uint16_t PlayerPlay(uint16_t device, uint16_t mixRate, uint8_t effectSwitch, uint8_t endMode,
                      const std::string& fileName) override;
  void PlayerStop() override;

  // The device names PlayerSelectDevice lists before its no-sound entry; a
  // device's number is its index. The output the program opened is where
  // every one of them plays: the list names the outputs the machine has.
  const std::vector<std::string>& Devices() const { return devices_; }
  // A module is loaded and its song has not ended.
  bool Playing() const;
  // A module is held (playing or ended since the last stop).
  bool Loaded() const { return module_ != nullptr; }
  // The loaded module's sound; null when none is loaded. Render it by hand
  // only when the player has no output.
  std::shared_ptr<AudioSource> Source() const;
  // The rate libxmp renders the loaded module at (0 when none is).
  int RenderRate() const;

  struct Module;  // the libxmp side, in the .cpp

 private:
  void ApplyVolumes();
  void Release();

  AudioOutput* output_;
  std::vector<std::string> devices_;
  std::array<uint8_t, 4> volumes_{255, 255, 255, 255};
  std::shared_ptr<Module> module_;
};

// The name as the screen can show it: UTF-8 turned into CP437 codes ('?' for
// what it lacks), control characters dropped, cut to maxLength cells.
std::string DeviceLabel(const std::string& name, size_t maxLength);

}  // namespace qv
