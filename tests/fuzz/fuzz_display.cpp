// libFuzzer: arbitrary bytes as an ANSI file through the display, the
// escape interpreter and the music player on the headless host. The first
// byte picks the mode and the delay. Fails on a crash, on a cursor off the
// screen, or on a step that neither reads nor ends (a hang).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ansi/display.h"
#include "base/viewer_state.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "platform/headless/headless_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint16_t kModes[] = {0, 1, 2, 3, 259};
  if (size == 0) return 0;
  uint16_t videoMode = kModes[data[0] % 5];
  uint16_t charDelay = (data[0] / 5) % 3;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  qv::HeadlessHost host;
  host.SetStuckPollLimit(50'000'000);  // tunes only pass virtual time, but a spin is a bug
  qv::Machine machine(host);
  qv::Console console(machine);
  qv::ViewerState state;
  console.Initialise();
  console.SetTextMode(videoMode);

  qv::AnsiReader reader;
  reader.OpenBytes(bytes);
  qv::AnsiDisplay display;
  uint64_t steps = 0;
  qv::DrawResult result = qv::DrawResult::Drawing;
  while (result == qv::DrawResult::Drawing) {
    result = qv::DrawStep(console, state, reader, display, charDelay, videoMode);
    const qv::TextScreen& s = machine.screen();
    if (s.cursorColumn < 1 || s.cursorColumn > s.columns || s.cursorRow < 1 ||
        s.cursorRow > s.rows) {
      std::abort();
    }
    if (++steps > bytes.size() + 1) std::abort();
  }
  if (reader.Offset() > bytes.size()) std::abort();
  return 0;
}
