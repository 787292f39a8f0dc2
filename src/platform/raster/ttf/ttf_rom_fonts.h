// Draws the IBM ROM fonts from Debian's TrueType files with FreeType. The
// build runs it (through romfontc) to make the tables compiled into the
// programs; the tests run it to hold those tables to the installed fonts.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/raster/rom_fonts.h"

namespace qv {

// Where Debian installs the fonts.
constexpr const char* kRomFontDir = "/usr/share/fonts/pc";

// A font that is missing or cannot be read; the message names the package.
class RomFontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rasterizes the four fonts from dir with FreeType (monochrome, at the
// fonts' pixel size). Throws RomFontError.
RomFonts LoadRomFonts(const std::string& dir = kRomFontDir,
                      FontCoverage coverage = FontCoverage::Everything);

}  // namespace qv
