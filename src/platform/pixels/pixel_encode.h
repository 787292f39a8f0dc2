// Pictures of 16 colour indices as the three inline-image protocols take
// them: kitty's graphics commands (an indexed PNG in base64 chunks), sixel
// (one palette register a colour, run-length coded), iTerm2's inline files
// (an indexed PNG). Every colour goes as the palette has it, never dithered.
// Pure: pixels in, bytes out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/palette.h"

namespace qv {

// A rectangle of colour indices: `stride` indices a row, rows top down.
struct IndexedView {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  const std::array<Rgb, 16>* palette = nullptr;

  uint8_t At(int x, int y) const { return pixels[size_t(y) * size_t(stride) + size_t(x)]; }
};

void AppendBase64(std::string& out, std::string_view bytes);

// zlib's deflate of bytes (level 6).
std::string Deflate(std::string_view bytes);

// Transmits the picture as kitty image `imageId` and shows it with the
// top-left at the cursor, replacing the image's earlier placement (id 0:
// an image of its own each time); the cursor stays where it is and the
// terminal answers nothing.
void AppendKittyImage(std::string& out, const IndexedView& picture, uint32_t imageId);
// Transmits the picture as kitty image `imageId` without showing it, for
// AppendKittyPlace to show wherever it is needed.
void AppendKittyTransmit(std::string& out, const IndexedView& picture, uint32_t imageId);
// Shows a transmitted image with its top-left at the cursor as placement
// `placementId` (the image's earlier placement of that id moves here),
// stacked at z over lower z; the cursor stays, the terminal answers nothing.
void AppendKittyPlace(std::string& out, uint32_t imageId, uint32_t placementId, int32_t z);
// Deletes an image and its placements (and the terminal's copy of its data).
void AppendKittyDelete(std::string& out, uint32_t imageId);
// Deletes one placement of an image; the image stays for later placements.
void AppendKittyDeletePlacement(std::string& out, uint32_t imageId, uint32_t placementId);

// A sixel picture drawn at the cursor: every pixel set, no transparency.
// Sixel colours are whole percents, so a level like 0xAA travels as 67 %.
void AppendSixel(std::string& out, const IndexedView& picture);

// An 8-bit indexed PNG (no filter), used for iTerm2's inline images.
std::string EncodeIndexedPng(const IndexedView& picture);
// An iTerm2 inline image shown at the cursor at its own pixel size, the
// cursor left where it was (where the terminal knows doNotMoveCursor).
void AppendItermImage(std::string& out, const IndexedView& picture);

}  // namespace qv
