// The display of any file the picker lists: an ANSI stream drawn at its
// pace, or a picture (BinaryText, XBin, ...) shown at once; either dressed as
// its SAUCE record asks. A picture larger than the screen pans with the
// arrows, PgUp/PgDn and Home/End; any other key ends it, as for ANSI.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ansi/display.h"
#include "art/picture.h"
#include "art/sauce.h"
#include "base/viewer_state.h"
#include "pc/console.h"

namespace qv {

// The record of a file, or none when it has none or cannot be read (the
// display's own open then says why).
std::optional<Sauce> SauceOf(const std::string& path);

// The dress of a file: its record's look under the user's choices, and its
// caption as the title.
DisplayDress DressFor(const Sauce* sauce, const ArtChoices& choices);
// The same for a picture, whose own font, palette and blink mode count too.
DisplayDress DressFor(const Picture& picture, const Sauce* sauce, const ArtChoices& choices);

// Shows a loaded picture in videoMode, waits as the end of an ANSI file does
// (with panning), and leaves text mode 3.
void DisplayPicture(Console& console, ViewerState& state, const Picture& picture,
                    const DisplayDress& dress, uint16_t videoMode);

// The whole display of state.ansiFile, whatever its format. A picture that
// cannot be read shows its message in place of the picture.
void DisplayArtFile(Console& console, ViewerState& state, uint16_t charDelay, uint16_t videoMode);

}  // namespace qv
