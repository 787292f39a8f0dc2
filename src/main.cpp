// quixview: the viewer on a real terminal with real sound.
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/console.h"
#include "core/machine.h"
#include "core/main_loop.h"
#include "core/viewer_state.h"
#include "platform/audio/audio_output.h"
#include "platform/terminal/terminal_host.h"
#include "services/mod_player.h"

namespace {

constexpr const char* kUsage =
    "usage: quixview [--help | --version]\n"
    "A full-screen viewer for ANSI art with a menu shell. It works on the current\n"
    "directory: run it where your .ans files are.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::puts("quixview 3.50");
      return 0;
    }
    std::fprintf(stderr, "quixview: unexpected argument '%s'\n%s", argv[1], kUsage);
    return 2;
  }

  // Audio first: the sound libraries may talk on stderr while they start.
  std::unique_ptr<qv::AudioOutput> audio = qv::AudioOutput::Open();
  qv::RunResult result;
  try {
    qv::TerminalHost host;
    host.SetSpeakerSink(audio.get());
    qv::Machine machine(host);
    qv::Console console(machine);
    qv::ViewerState state;
    std::unique_ptr<qv::ModPlayer> player = qv::CreateModPlayer(audio.get());
    result = qv::RunViewer(console, state, *player);
    player.reset();
    host.Restore();
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "quixview: %s\n", e.what());
    return 1;
  }
  if (!result.message.empty()) std::fprintf(stderr, "%s\n", result.message.c_str());
  return result.exitCode;
}
