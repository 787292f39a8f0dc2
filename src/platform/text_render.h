// A screen of PC cells as UTF-8 text for a modern terminal: 24-bit colour
// escapes, blink as SGR 5, one line per row.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace qv {

// With a look, its palette and blink mode: blink off makes bit 7 a bright
// background instead of SGR 5. Its font cannot show: CP437's glyphs do.
std::string ScreenToText(const uint8_t* cells, int columns, int rows, bool grey = false,
                         const AdapterLook& look = {});

}  // namespace qv
