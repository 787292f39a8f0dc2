/*
 * Walks the page cell by cell and writes escapes only where the attribute changes, taking each
 * glyph from the CP437 table. Every line sets its own colours and ends with a reset, so none leak
 * into the next.
 */
#include "platform/text_render.h"

#include "platform/cp437.h"
#include "platform/palette.h"

namespace qv {

namespace {

void AppendColour(std::string& out, int base, uint8_t pc, bool grey, const AdapterLook& look) {
  Rgb c = look.ownPalette ? look.palette[pc & 15] : kVgaPalette[pc & 15];
  if (grey) {
    uint8_t l = Luminance(c);
    c = {l, l, l};
  }
  out += "\x1b[" + std::to_string(base) + ";2;" + std::to_string(c.r) + ";" +
         std::to_string(c.g) + ";" + std::to_string(c.b) + "m";
}

}  // namespace

std::string ScreenToText(const uint8_t* cells, int columns, int rows, bool grey,
                         const AdapterLook& look) {
  std::string out;
  const bool blinkMode = look.blinkEnabled;
  for (int r = 0; r < rows; ++r) {
    int last = -1;  // the attribute in force on this line
    for (int c = 0; c < columns; ++c) {
      const uint8_t* cell = cells + (r * columns + c) * 2;
      uint8_t attr = cell[1];
      if (attr != last) {
        // The leading 0 clears the blink of the cell before, which the colour escapes would leave
        // on.
        out += "\x1b[0";
        out += blinkMode && (attr & 0x80) ? ";5m" : "m";
        AppendColour(out, 38, attr & 0x0F, grey, look);
        // Attribute 9Eh gives background 1, blinking, in blink mode and background 9 without it.
        AppendColour(out, 48, (attr >> 4) & (blinkMode ? 7 : 15), grey, look);
        last = attr;
      }
      AppendUtf8(out, kCp437Glyphs[cell[0]]);
    }
    out += "\x1b[0m\n";
  }
  return out;
}

}  // namespace qv
