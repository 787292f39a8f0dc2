// Interim player: plays nothing until the libxmp player lands.
#include "services/mod_player.h"

namespace qv {
namespace {
class SilentPlayer : public ModPlayer {
 public:
  void PlayerInit() override {}
  uint16_t PlayerSelectDevice(Console&) override { return 0; }
  void PlayerSetVolume(uint8_t, uint8_t, uint8_t, uint8_t) override {}
  uint16_t PlayerPlay(uint16_t, uint16_t, uint8_t, uint8_t, const std::string&) override {
    return kPlayNotAMod;
  }
  void PlayerStop() override {}
};
}  // namespace

std::unique_ptr<ModPlayer> CreateModPlayer(AudioOutput*) { return std::make_unique<SilentPlayer>(); }

}  // namespace qv
