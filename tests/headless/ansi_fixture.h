// Helpers for the ANSI display and capture tests: a scratch current
// directory, files in it, and drawing bytes step by step.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ansi/display.h"
#include "support/pc.h"

namespace qv::test {

// Makes a new empty directory current for the test's life.
struct ScratchDir {
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::path path;
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-ansi-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch directory");
    path = pattern;
    std::filesystem::current_path(path);
  }
  ~ScratchDir() {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

inline void WriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool CursorInside(const Pc& pc) {
  const TextScreen& s = pc.machine.screen();
  return s.cursorColumn >= 1 && s.cursorColumn <= s.columns && s.cursorRow >= 1 &&
         s.cursorRow <= s.rows;
}

struct Drawing {
  DrawResult result = DrawResult::Drawing;
  uint64_t steps = 0;
  uint64_t ms = 0;  // virtual time the drawing took
  bool cursorInside = true;
};

// Draws bytes as the display does, without the end wait, checking the
// cursor after every step. A step either takes a byte or ends the drawing,
// so more steps than bytes would be a hang.
inline Drawing DrawBytes(Pc& pc, AnsiReader& reader, uint16_t charDelay, uint16_t videoMode,
                         uint64_t maxSteps) {
  Drawing d;
  AnsiDisplay display;
  uint64_t start = pc.host.NowNs();
  pc.console.SetTextMode(videoMode);
  while (d.result == DrawResult::Drawing && d.steps <= maxSteps) {
    d.result = DrawStep(pc.console, pc.state, reader, display, charDelay, videoMode);
    ++d.steps;
    d.cursorInside = d.cursorInside && CursorInside(pc);
  }
  d.ms = (pc.host.NowNs() - start) / kMs;
  return d;
}

inline Drawing DrawBytes(Pc& pc, std::string_view bytes, uint16_t charDelay = 0,
                         uint16_t videoMode = 3) {
  AnsiReader reader;
  reader.OpenBytes(bytes);
  return DrawBytes(pc, reader, charDelay, videoMode, bytes.size() + 1);
}

}  // namespace qv::test
