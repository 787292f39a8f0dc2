// A screen of PC cells as UTF-8 text for a modern terminal: 24-bit colour
// escapes, blink as SGR 5, one line per row.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

std::string ScreenToText(const uint8_t* cells, int columns, int rows, bool grey = false);

}  // namespace qv
