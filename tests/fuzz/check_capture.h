// The capture viewer over an arbitrary file: the bytes are written to path,
// viewed on the headless PC, and left with a scripted Enter.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ansi/capture.h"
#include "base/fatal_error.h"
#include "support/pc.h"

namespace qv::fuzz {

// nullptr when the viewer behaved, else what went wrong.
inline const char* CheckCapture(const uint8_t* data, size_t size, const std::string& path) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return nullptr;  // no room for the file: nothing to view
  }
  qv::test::Pc pc;
  pc.host.SetTimeLimitNs(pc.host.NowNs() + 60'000'000'000ull);
  bool shown = false;
  std::vector<uint8_t> memory;
  uint16_t mode = 0;
  pc.host.OnPresent([&](uint64_t, const ScreenFrame& frame) {
    if (shown) return;  // the first frame is the picture, before Enter
    shown = true;
    const uint8_t* colour = pc.machine.screen().colour.data();
    memory.assign(colour, colour + kColourMemorySize);
    mode = frame.mode;
  });
  pc.console.ClearScreen();
  pc.state.captureFile = path;
  pc.Key(13);
  try {
    ViewCapture(pc.console, pc.state);
  } catch (const FatalError&) {
    return "a readable file was refused";
  } catch (const HeadlessTimeLimit&) {
    return "Enter did not end the view";
  }
  if (!shown) return "the picture was never shown";
  const uint16_t expectedMode = size == 8000 ? 259 : 3;
  if (mode != expectedMode) return "the file's size chose the wrong mode";
  // The text memory bounds what is copied; an odd last byte is no cell.
  const size_t copied = std::min(size, kColourMemorySize) & ~size_t{1};
  if (copied > 0 && std::memcmp(memory.data(), data, copied) != 0) {
    return "the picture is not the file";
  }
  if (pc.Mode() != 3) return "the viewer did not go back to mode 3";
  if (!pc.host.ScriptDone()) return "the viewer left before reading Enter";
  return nullptr;
}

}  // namespace qv::fuzz
