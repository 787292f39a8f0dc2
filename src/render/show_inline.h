// The finished picture printed into the terminal's own flow as inline
// images, as a quick look from a shell: slices of whole terminal rows, each
// given room first (so the screen scrolls as text would), then drawn with
// the cursor kept, so every protocol leaves it on the line below.
#pragma once

#include <string>

#include "platform/pixels/pixel_probe.h"
#include "platform/raster/rom_fonts.h"
#include "render/render_job.h"

namespace qv {

// protocol is kitty, sixel or iterm; cellHeight and termRows are the
// terminal's (a slice never needs more rows than it has).
std::string InlinePicture(const PictureCells& picture, const RomFonts& fonts, int dotWidth,
                          PixelProtocol protocol, int cellHeight, int termRows);

}  // namespace qv
