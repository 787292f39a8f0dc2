// What a SAUCE record changes in how a picture shows: the adapter's blink,
// the dot width, the 4:3 stretch and the ROM font its name asks for.
#pragma once

#include <string>

#include "art/sauce.h"
#include "base/viewer_state.h"
#include "platform/host.h"

namespace qv {

struct SauceFont {
  RomFont font = RomFont::ModeDefault;
  // Empty when the name maps exactly; else what shows instead and why.
  std::string notice;
};

// The ROM font of a SAUCE font name ("IBM VGA", "IBM EGA43 850", "Amiga
// Topaz 1+"...). Code pages other than 437 and fonts no package ships fall
// back, saying so.
SauceFont FontForSauce(const std::string& name);

// The look for a file with this record (or none) under these choices.
AdapterLook SauceAdapterLook(const Sauce* sauce, const ArtChoices& choices);

}  // namespace qv
