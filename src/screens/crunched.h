// Run-length coded screen pictures and their decoder.
#pragma once

#include <cstdint>

namespace qv {

// A stream of colour codes, line codes and runs; it has no header and no terminator.
struct CrunchedScreen {
  const uint8_t* data;
  uint16_t length;
};

// Byte codes of the stream.
enum : uint8_t {
  kCodeBackground = 16,  // 16-23: background := code - 16
  kCodeNextLine = 24,
  kCodeBlankRun = 25,  // n: n + 1 blanks
  kCodeCharRun = 26,   // n, c: n + 1 cells of c
  kCodeBlink = 27,
  kCodeFirstChar = 32,
};

// The line step is one 80-column row whatever the video mode.
constexpr uint16_t kCrunchedLineStep = 160;

// Expands the stream into the 32 KiB colour text memory from byte offset destination on.
// Writes only the cells the stream covers; a write past the buffer is dropped, and a run
// whose operands lie past the stream's end is not taken.
void DrawCrunchedScreen(uint8_t* videoBuffer, const uint8_t* source, uint16_t destination,
                        uint16_t length);
void DrawCrunchedScreen(uint8_t* videoBuffer, CrunchedScreen screen, uint16_t destination = 0);

}  // namespace qv
