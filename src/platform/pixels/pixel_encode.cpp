/*
 * Turns a view of palette indices into terminal escape sequences, appended to the caller's string;
 * no state is kept between calls. The kitty and iTerm2 paths share one route: EncodeIndexedPng
 * packs the pixels through Deflate, and AppendBase64 makes the result fit for an escape sequence.
 * Sixel skips the PNG and codes the indices directly, band by band. The kitty place and delete
 * functions send only ids, so an image has to be transmitted under its id before it can be placed.
 */
#include "platform/pixels/pixel_encode.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/terminal/terminal_writes.h"

namespace qv {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Kitty takes a transmission in chunks of at most 4096 base64 bytes.
constexpr size_t kKittyChunk = 4096;

void AppendBe32(std::string& out, uint32_t v) {
  // PNG stores its integers with the highest byte first, whatever the machine's own order.
  for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

void AppendPngChunk(std::string& out, const char* type, std::string_view data) {
  AppendBe32(out, uint32_t(data.size()));
  // Taken after the length is written, because a PNG chunk's CRC covers the type and the data but
  // not the length.
  size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), uInt(out.size() - start));
  AppendBe32(out, uint32_t(crc));
}

// A level 0-255 as sixel's whole percent, rounded.
unsigned Percent(uint8_t level) {
  // Adding 127, half of 255, rounds to nearest: 0xAA gives 17127 / 255 = 67, and 0xFF gives
  // exactly 100.
  return (unsigned(level) * 100 + 127) / 255;
}

// A run of one sixel character: repeated by count where that is shorter.
void AppendSixelRun(std::string& out, char c, int count) {
  // At three the coded form, as in !3c, is as long as the plain run; from four on it is shorter.
  if (count >= 4) {
    out += '!';
    AppendNumber(out, unsigned(count));
    out += c;
  } else {
    out.append(size_t(count), c);
  }
}

}  // namespace

void AppendBase64(std::string& out, std::string_view in) {
  out.reserve(out.size() + (in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    // The uint8_t casts matter where char is signed: a byte from 0x80 up would otherwise spread
    // its sign over the higher bits and index outside the table.
    uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 |
                 uint8_t(in[i + 2]);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  // One or two bytes are left: one gives two characters and two equals signs ("M" becomes TQ==),
  // two give three characters and one equals sign.
  if (i < in.size()) {
    uint32_t v = uint32_t(uint8_t(in[i])) << 16;
    if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
}

std::string Deflate(std::string_view bytes) {
  uLongf size = compressBound(uLong(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()), 6) != Z_OK) {
    return {};
  }
  // compress2 has put the real length in size, which began as the worst-case bound; the unused
  // tail is cut off.
  out.resize(size);
  return out;
}

namespace {

// A PNG in kitty's chunks of base64, the first carrying the keys.
void AppendKittyPng(std::string& out, const IndexedView& p, const std::string& keys) {
  // An indexed PNG: a byte a pixel to pack instead of three.
  std::string data;
  AppendBase64(data, EncodeIndexedPng(p));
  size_t pos = 0;
  do {
    size_t n = std::min(kKittyChunk, data.size() - pos);
    // With 5000 base64 characters the first chunk carries 4096 with the keys and m=1, the second
    // 904 with m=0. A picture that fits in one chunk has no m key at all.
    bool more = pos + n < data.size();
    out += "\x1b_G";
    if (pos == 0) {
      out += keys;
      out += more ? ",m=1" : "";
    } else {
      out += more ? "m=1" : "m=0";
    }
    out += ';';
    out.append(data, pos, n);
    out += "\x1b\\";
    pos += n;
  } while (pos < data.size());
}

}  // namespace

void AppendKittyImage(std::string& out, const IndexedView& p, uint32_t imageId) {
  // a=T transmits and places; p=1 makes the new placement replace the old.
  std::string keys = imageId != 0 ? "a=T,f=100,q=2,C=1,p=1" : "a=T,f=100,q=2,C=1";
  if (imageId != 0) {
    keys += ",i=";
    AppendNumber(keys, imageId);
  }
  AppendKittyPng(out, p, keys);
}

void AppendKittyTransmit(std::string& out, const IndexedView& p, uint32_t imageId) {
  std::string keys = "a=t,f=100,q=2,i=";
  AppendNumber(keys, imageId);
  AppendKittyPng(out, p, keys);
}

void AppendKittyPlace(std::string& out, uint32_t imageId, uint32_t placementId, int32_t z) {
  out += "\x1b_Ga=p,q=2,C=1,i=";
  AppendNumber(out, imageId);
  out += ",p=";
  AppendNumber(out, placementId);
  out += ",z=";
  if (z < 0) out += '-';
  // The sign is already written, so only the magnitude follows. Negating as unsigned also holds
  // for the lowest int32_t, whose magnitude no int32_t can store.
  AppendNumber(out, z < 0 ? 0u - uint32_t(z) : uint32_t(z));
  out += "\x1b\\";
}

void AppendKittyDelete(std::string& out, uint32_t imageId) {
  out += "\x1b_Ga=d,d=I,q=2,i=";
  AppendNumber(out, imageId);
  out += "\x1b\\";
}

void AppendKittyDeletePlacement(std::string& out, uint32_t imageId, uint32_t placementId) {
  out += "\x1b_Ga=d,d=i,q=2,i=";
  AppendNumber(out, imageId);
  out += ",p=";
  AppendNumber(out, placementId);
  out += "\x1b\\";
}

void AppendSixel(std::string& out, const IndexedView& p) {
  // P2 = 1: pixels left unset keep what is there (none are left here); the
  // raster attributes give the size, square pixels.
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(out, unsigned(p.width));
  out += ';';
  AppendNumber(out, unsigned(p.height));
  // Only colours that occur get a register definition, so a two-colour picture defines two.
  bool used[16] = {};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) used[p.At(x, y) & 15] = true;
  }
  for (int i = 0; i < 16; ++i) {
    if (!used[i]) continue;
    Rgb c = (*p.palette)[size_t(i)];
    out += '#';
    AppendNumber(out, unsigned(i));
    out += ";2;";
    AppendNumber(out, Percent(c.r));
    out += ';';
    AppendNumber(out, Percent(c.g));
    out += ';';
    AppendNumber(out, Percent(c.b));
  }
  // Six rows a band; in each band, one pass per colour present.
  std::vector<uint8_t> bits(size_t(p.width) * 16);
  for (int top = 0; top < p.height; top += 6) {
    uint16_t present = 0;
    int rows = std::min(6, p.height - top);
    for (int r = 0; r < rows; ++r) {
      for (int x = 0; x < p.width; ++x) {
        uint8_t c = p.At(x, top + r) & 15;
        // Each colour has its own row of column masks, the band's top pixel in bit 0. A last band
        // of fewer than six rows leaves the higher bits clear.
        bits[size_t(c) * size_t(p.width) + size_t(x)] |= uint8_t(1 << r);
        present |= uint16_t(1 << c);
      }
    }
    bool first = true;
    for (int c = 0; c < 16; ++c) {
      if (!(present & (1 << c))) continue;
      // The dollar sign returns to the left edge of the same band, so the next colour is laid over
      // the columns the earlier ones left unset.
      if (!first) out += '$';
      first = false;
      out += '#';
      AppendNumber(out, unsigned(c));
      uint8_t* row = &bits[size_t(c) * size_t(p.width)];
      int end = p.width;
      while (end > 0 && row[end - 1] == 0) --end;  // an empty tail needs no sixels
      for (int x = 0; x < end;) {
        int run = 1;
        while (x + run < end && row[x + run] == row[x]) ++run;
        // A sixel character is 63 plus the mask: an empty column is '?', a full one (63) is '~'.
        AppendSixelRun(out, char(63 + row[x]), run);
        x += run;
      }
      std::fill(row, row + end, uint8_t(0));  // clean for the next band: only what was used
    }
    // Moves down to the next band; left out after the last one, where no band follows.
    if (top + 6 < p.height) out += '-';
  }
  out += "\x1b\\";
}

std::string EncodeIndexedPng(const IndexedView& p) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  AppendBe32(ihdr, uint32_t(p.width));
  AppendBe32(ihdr, uint32_t(p.height));
  ihdr += '\x08';  // bit depth
  ihdr += '\x03';  // indexed colour
  // Compression, filter and interlace methods, all zero: deflate, the standard filters, no
  // interlacing.
  ihdr.append(3, '\0');
  AppendPngChunk(png, "IHDR", ihdr);
  std::string plte;
  // All 16 entries are written whether used or not, so pixel values masked to 0-15 index the
  // palette unchanged.
  for (const Rgb& c : *p.palette) plte += {char(c.r), char(c.g), char(c.b)};
  AppendPngChunk(png, "PLTE", plte);
  std::string raw;
  // Each row takes one byte more than its width, for the filter type in front of it.
  raw.reserve(size_t(p.width + 1) * size_t(p.height));
  for (int y = 0; y < p.height; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < p.width; ++x) raw += char(p.At(x, y) & 15);
  }
  AppendPngChunk(png, "IDAT", Deflate(raw));
  AppendPngChunk(png, "IEND", {});
  return png;
}

void AppendItermImage(std::string& out, const IndexedView& p) {
  std::string png = EncodeIndexedPng(p);
  out += "\x1b]1337;File=inline=1;doNotMoveCursor=1;preserveAspectRatio=0;size=";
  // The size given is that of the PNG itself, before base64 lengthens it by a third.
  AppendNumber(out, unsigned(png.size()));
  out += ";width=";
  AppendNumber(out, unsigned(p.width));
  out += "px;height=";
  AppendNumber(out, unsigned(p.height));
  out += "px:";
  AppendBase64(out, png);
  out += '\a';
}

}  // namespace qv
