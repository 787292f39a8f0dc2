/*
 * Decodes a byte stream into character and attribute pairs in text memory. The loop turns colour
 * and line codes into changes of Expansion's state, and sends characters and runs through Put,
 * which does the bounds check.
 */
#include "screens/crunched.h"

#include <cstddef>

#include "pc/text_screen.h"

namespace qv {

namespace {

struct Expansion {
  uint8_t* buffer;
  size_t position;
  uint8_t attribute = 0;

  void Put(uint8_t ch, size_t count) {
    for (size_t i = 0; i < count; ++i, position += 2) {
      // The position still advances over dropped cells.
      if (position + 1 >= kColourMemorySize) continue;  // beyond text memory: dropped
      buffer[position] = ch;
      buffer[position + 1] = attribute;
    }
  }
};

}  // namespace

void DrawCrunchedScreen(uint8_t* videoBuffer, const uint8_t* source, uint16_t destination,
                        uint16_t length) {
  Expansion out{videoBuffer, destination};
  size_t lineStart = destination;
  const uint8_t* end = source + length;
  for (const uint8_t* p = source; p < end;) {
    const uint8_t b = *p++;
    if (b >= kCodeFirstChar) {
      out.Put(b, 1);
    } else if (b < kCodeBackground) {
      out.attribute = static_cast<uint8_t>((out.attribute & 0xF0) | b);
    } else if (b < kCodeNextLine) {
      // Mask 0x8F keeps blink and foreground: attribute 0x87 with code 17 becomes 0x97.
      out.attribute = static_cast<uint8_t>((out.attribute & 0x8F) | ((b - kCodeBackground) << 4));
    } else if (b == kCodeNextLine) {
      // Counted from the line's start, not the current position, so each line begins in the
      // destination's column: 1442 leads to 1602.
      lineStart += kCrunchedLineStep;
      out.position = lineStart;
    } else if (b == kCodeBlink) {
      // A toggle: the same code turns blinking on and off.
      out.attribute ^= 0x80;
    } else if (b == kCodeBlankRun) {
      if (end - p < 1) break;
      out.Put(' ', static_cast<size_t>(p[0]) + 1);
      p += 1;
    } else if (b == kCodeCharRun) {
      if (end - p < 2) break;
      out.Put(p[1], static_cast<size_t>(p[0]) + 1);
      p += 2;
    }
    // 28-31 are no-ops.
  }
}

void DrawCrunchedScreen(uint8_t* videoBuffer, CrunchedScreen screen, uint16_t destination) {
  DrawCrunchedScreen(videoBuffer, screen.data, destination, screen.length);
}

}  // namespace qv
