/*
 * Maps what a SAUCE record says about display onto the adapter settings. SauceAdapterLook takes
 * the record's blink, dot width and stretch, lets explicit choices override each, and asks
 * FontForSauce for the ROM font. A name that has no exact match still yields a font, together with
 * a notice of what shows instead.
 */
#include "art/sauce_look.h"

#include <cctype>

namespace qv {

namespace {

struct NamedFont {
  const char* name;
  RomFont font;
};
// The IBM names SAUCE lists and the ROM fonts Debian's fonts-pc ships.
constexpr NamedFont kIbmFonts[] = {
    {"IBM VGA", RomFont::Vga8x16},   {"IBM VGA50", RomFont::Bios8x8},
    {"IBM VGA25G", RomFont::Vga8x16}, {"IBM EGA", RomFont::Ega8x14},
    {"IBM EGA43", RomFont::Bios8x8},
};

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(uint8_t(c))) return false;
  return true;
}

}  // namespace

SauceFont FontForSauce(const std::string& name) {
  SauceFont out;
  if (name.empty()) return out;
  // "IBM VGA 850": the family, then a code page.
  std::string family = name, page;
  // For "IBM VGA 850" the split is at 7, giving "IBM VGA" and "850"; in "IBM VGA50" the part after
  // the space is not all digits, so the whole name is the family.
  size_t space = name.find_last_of(' ');
  if (space != std::string::npos && AllDigits(name.substr(space + 1)) &&
      name.compare(0, 4, "IBM ") == 0) {
    family = name.substr(0, space);
    page = name.substr(space + 1);
  }
  for (const NamedFont& f : kIbmFonts) {
    if (family != f.name) continue;
    out.font = f.font;
    if (family == "IBM VGA25G")
      out.notice = "the 8 x 19 font of IBM VGA25G is not among the ROM fonts: IBM VGA shows";
    // Both notices can apply: "IBM VGA25G 850" joins them with a semicolon.
    if (!page.empty() && page != "437") {
      if (!out.notice.empty()) out.notice += "; ";
      out.notice += "code page " + page + " is not among the ROM fonts: code page 437 shows";
    }
    return out;
  }
  if (name.compare(0, 6, "Amiga ") == 0) {
    out.notice = "the Amiga font " + name + " has no exact bitmap here: IBM VGA shows";
  } else {
    out.notice = "the font " + name + " is not one this program knows: IBM VGA shows";
  }
  return out;
}

AdapterLook SauceAdapterLook(const Sauce* sauce, const ArtChoices& c) {
  AdapterLook look;
  bool ice = sauce != nullptr && sauce->IceColours();
  if (c.ice != ArtChoice::Auto) ice = c.ice == ArtChoice::On;
  look.blinkEnabled = !ice;
  int dots = sauce != nullptr ? sauce->LetterSpacing() : 0;
  // Other values of c.dotWidth leave the record's choice, or 0 when it made none.
  if (c.dotWidth == 8 || c.dotWidth == 9) dots = c.dotWidth;
  look.dotWidth = uint8_t(dots);
  bool stretch = sauce != nullptr && sauce->LegacyAspect();
  if (c.aspect != ArtChoice::Auto) stretch = c.aspect == ArtChoice::On;
  look.stretch43 = stretch;
  // Only the font is taken; the notice has to be had from FontForSauce directly.
  if (sauce != nullptr) look.romFont = FontForSauce(sauce->fontName).font;
  // The font a record names and the mode's own are the same one.
  if (look.romFont == RomFont::Vga8x16) look.romFont = RomFont::ModeDefault;
  return look;
}

}  // namespace qv
