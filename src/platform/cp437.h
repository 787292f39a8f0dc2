// Code page 437 glyphs as Unicode, for showing cells on a terminal and for
// turning typed UTF-8 back into the character a PC keyboard would give.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// The glyph shown for each code: 00 is a blank, FF a no-break space.
extern const char32_t kCp437Glyphs[256];

// The code whose glyph this is (variants accepted), or -1 when CP437 has none.
int Cp437FromUnicode(char32_t glyph);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t glyph);

}  // namespace qv
