// The formats that are video memory with a header: BinaryText, XBin,
// ArtWorx and iCE Draw.
#include <algorithm>
#include <cstring>

#include "art/picture_readers.h"

namespace qv {

namespace {

// A cell is a character byte followed by its attribute, so an even offset takes index 0 and an odd
// one index 1.
constexpr uint8_t kBlankCell[2] = {' ', 7};

// Low byte first: 0x50 0x00 gives 80.
uint16_t Word(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}

// A DAC level (0-63) as 8 bits.
uint8_t Level(uint8_t six) {
  six &= 63;
  // Repeating the top two bits at the bottom spreads the range fully: 63 becomes 252 + 3 = 255,
  // and 32 becomes 130.
  return uint8_t(six << 2 | six >> 4);
}

// Reads 16 red, green, blue triples; the caller must have checked that 48 bytes are there.
std::array<Rgb, 16> Palette48(const uint8_t* p) {
  std::array<Rgb, 16> out{};
  for (size_t i = 0; i < 16; ++i) out[i] = {Level(p[3 * i]), Level(p[3 * i + 1]), Level(p[3 * i + 2])};
  return out;
}

void Note(Picture& p, const std::string& what) {
  if (!p.notice.empty()) p.notice += "; ";
  p.notice += what;
}

// Rows of raw cells; a last row that is short is filled with blanks (an odd
// last byte is a character without its attribute).
void RawCells(const uint8_t* data, size_t size, int width, int maxRows, Picture& p) {
  size_t rowBytes = size_t(width) * 2;
  // Rounds up to whole rows: 165 bytes at width 80 are (165 + 159) / 160 = 2 rows, and the 155
  // bytes left over are filled below, starting with the attribute of the odd last character. The
  // width must not be 0.
  size_t rows = (size + rowBytes - 1) / rowBytes;
  if (rows > size_t(maxRows)) rows = size_t(maxRows);
  p.width = width;
  p.rows = int(rows);
  p.cells.resize(rows * rowBytes);
  size_t take = std::min(size, rows * rowBytes);
  if (take > 0) std::memcpy(p.cells.data(), data, take);  // no rows: no buffer to copy to
  for (size_t i = take; i < p.cells.size(); ++i) p.cells[i] = kBlankCell[i % 2];
}

// Reads count * height bytes, so callers check the length before they call.
std::shared_ptr<const GlyphTable> Font(const uint8_t* rows, uint32_t count, int height) {
  return std::make_shared<const GlyphTable>(GlyphTable::FromBitmap(rows, count, height));
}

}  // namespace

bool ReadBinaryText(std::string_view data, const Sauce* sauce, Picture& p, std::string& error) {
  int width = sauce != nullptr ? sauce->Width() : 0;
  if (width <= 0) width = 160;  // what BinaryText is without a record
  if (data.empty()) {
    error = "the BinaryText file is empty";
    return false;
  }
  RawCells(reinterpret_cast<const uint8_t*>(data.data()), data.size(), width, kPictureMaxRows, p);
  if (data.size() % (size_t(width) * 2) != 0) Note(p, "the last row is short");
  // RawCells rounds rows up, so fewer bytes than the file holds means that the row limit cut it.
  if (size_t(p.rows) * size_t(width) * 2 < data.size()) Note(p, "cut at its 100000th row");
  if (sauce != nullptr) p.iceColours = sauce->IceColours();
  return true;
}

// After the 11 header bytes come a palette, a font and the cells, the first two only if their flag
// is set. The offset at steps over each part once its length is checked and never passes size, so
// size - at cannot wrap.
bool ReadXBin(std::string_view view, Picture& p, std::string& error) {
  const uint8_t* d = reinterpret_cast<const uint8_t*>(view.data());
  const size_t size = view.size();
  if (size < 11 || std::memcmp(d, "XBIN\x1a", 5) != 0) {
    error = size >= 4 && std::memcmp(d, "XBIN", 4) == 0 ? "the XBin header is cut short"
                                                        : "not an XBin file (no XBIN header)";
    return false;
  }
  const int width = Word(d + 5), height = Word(d + 7);
  int fontHeight = d[9];
  const uint8_t flags = d[10];
  size_t at = 11;
  p.iceColours = (flags & 8) != 0;
  if (flags & 1) {
    if (size - at < 48) {
      error = "the XBin palette is cut short";
      return false;
    }
    p.palette = Palette48(d + at);
    at += 48;
  }
  if (flags & 2) {
    uint32_t count = (flags & 16) ? 512 : 256;
    if (fontHeight < 1 || fontHeight > 32) {
      error = "the XBin font is " + std::to_string(fontHeight) + " lines high (1 to 32 can be)";
      return false;
    }
    // One byte per glyph line: 512 glyphs of 16 lines take 8192 bytes.
    size_t bytes = size_t(count) * size_t(fontHeight);
    if (size - at < bytes) {
      error = "the XBin font runs past the end of the file";
      return false;
    }
    p.font = Font(d + at, count, fontHeight);
    at += bytes;
  }
  // Must come before the cells are read: RawCells divides by the row size, which a width of 0
  // would make 0.
  if (width == 0 || height == 0) {
    error = "the XBin picture is " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  const int maxRows = std::min(height, kPictureMaxRows);
  if (!(flags & 4)) {
    size_t need = size_t(width) * size_t(height) * 2;
    size_t have = size - at;
    // Taking no more than need keeps bytes behind the picture from being drawn as cells. When data
    // is short, the row count follows the data and not the header's height.
    RawCells(d + at, std::min(have, need), width, maxRows, p);
    if (have < need) Note(p, "the picture data ends early");
    return true;
  }
  // Compressed: each row on its own, a run never carries into the next.
  p.width = width;
  p.rows = 0;
  const size_t rowBytes = size_t(width) * 2;
  bool overrun = false, early = false;
  while (p.rows < maxRows && at < size) {
    p.cells.resize(p.cells.size() + rowBytes);
    // Fetched after the resize, which may move the buffer. The row is blanked first, so it is
    // complete even if the data stops inside it.
    uint8_t* row = p.cells.data() + size_t(p.rows) * rowBytes;
    for (size_t i = 0; i < rowBytes; i += 2) row[i] = kBlankCell[0], row[i + 1] = kBlankCell[1];
    ++p.rows;
    int x = 0;
    while (x < width) {
      if (at >= size) {
        early = true;
        break;
      }
      uint8_t counter = d[at++];
      // The top two bits give the type, the low six the length less one: 0x42 is type 1 with n =
      // 3.
      int type = counter >> 6, n = (counter & 63) + 1;
      // Bytes the run takes from the data.
      size_t fixed = type == 0 ? 0 : type == 3 ? 2 : 1;
      size_t each = type == 0 ? 2 : type == 3 ? 0 : 1;
      size_t need = fixed + each * size_t(n);
      if (size - at < need) {
        early = true;
        // Shortens the run to the cells that are complete: type 0 with 3 bytes left yields one
        // cell. If even the shared bytes are missing, nothing can be drawn and the row ends.
        n = each ? int((size - at - std::min(size - at, fixed)) / each) : 0;
        if (size - at < fixed) break;
      }
      const uint8_t* src = d + at;
      for (int k = 0; k < n; ++k, ++x) {
        uint8_t ch, attr;
        switch (type) {
          case 0: ch = src[2 * k], attr = src[2 * k + 1]; break;
          case 1: ch = src[0], attr = src[1 + k]; break;
          case 2: attr = src[0], ch = src[1 + k]; break;
          default: ch = src[0], attr = src[1]; break;
        }
        // Cells beyond the row are dropped, but the whole run is still consumed, so the next row
        // starts at a counter byte.
        if (x >= width) {
          overrun = true;
          continue;
        }
        row[2 * x] = ch;
        row[2 * x + 1] = attr;
      }
      at += std::min(size - at, fixed + each * size_t(n));
      if (early) break;
    }
    if (early) break;
  }
  if (overrun) Note(p, "a compressed run goes past the end of its row");
  // Data can also end exactly between two rows, which leaves early unset; the row count catches
  // that.
  if (early || p.rows < height) Note(p, "the picture data ends early");
  return true;
}

bool ReadArtWorx(std::string_view view, Picture& p, std::string& error) {
  const uint8_t* d = reinterpret_cast<const uint8_t*>(view.data());
  // One leading byte, 64 palette triples, then 256 glyphs of 16 bytes put the cells at offset
  // 4289.
  constexpr size_t kPalette = 1, kFont = 1 + 192, kData = 1 + 192 + 4096;
  if (view.size() < kData) {
    error = "the ArtWorx header (palette and font) is cut short";
    return false;
  }
  // The 16 text colours sit at the EGA's palette registers in the 64.
  static constexpr uint8_t kRegisters[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                             56, 57, 58, 59, 60, 61, 62, 63};
  std::array<Rgb, 16> palette{};
  for (size_t i = 0; i < 16; ++i) {
    // Text colour 6 sits at register 20, so its triple starts at byte 1 + 60 = 61.
    const uint8_t* c = d + kPalette + 3 * kRegisters[i];
    palette[i] = {Level(c[0]), Level(c[1]), Level(c[2])};
  }
  p.palette = palette;
  p.font = Font(d + kFont, 256, 16);
  p.iceColours = true;  // ArtWorx draws with sixteen backgrounds
  if (view.size() == kData) {
    error = "the ArtWorx file holds no picture";
    return false;
  }
  RawCells(d + kData, view.size() - kData, 80, kPictureMaxRows, p);
  return true;
}

bool ReadIceDraw(std::string_view view, Picture& p, std::string& error) {
  const uint8_t* d = reinterpret_cast<const uint8_t*>(view.data());
  const size_t size = view.size();
  constexpr size_t kHeader = 12, kTrailer = 4096 + 48;
  if (size < kHeader || d[0] != 4 || std::memcmp(d + 1, "1.", 2) != 0) {
    error = "not an iCE Draw file (no header)";
    return false;
  }
  int x1 = Word(d + 4), x2 = Word(d + 8);
  // Both columns are included: 0 to 79 is 80 wide. Reversed ones give 0 and are refused, which
  // keeps the divisions by width below valid.
  int width = x2 >= x1 ? x2 - x1 + 1 : 0;
  if (width <= 0) {
    error = "the iCE Draw picture is " + std::to_string(width) + " columns wide";
    return false;
  }
  size_t end = size;
  if (size >= kHeader + kTrailer) {
    // Font and palette sit at the very end of the file, so the cell data must stop before them.
    end = size - kTrailer;
    p.font = Font(d + end, 256, 16);
    p.palette = Palette48(d + end + 4096);
  } else {
    Note(p, "the font and palette are missing");
  }
  p.iceColours = true;
  p.width = width;
  const size_t rowBytes = size_t(width) * 2;
  size_t cell = 0;  // cells written
  // Six bytes of a run can ask for 65535 cells, so the total is bounded by the row limit and by a
  // budget taken from the file's size.
  const size_t limit = std::min(size_t(kPictureMaxRows) * size_t(width), CellBudget(size));
  auto put = [&](uint8_t ch, uint8_t attr, size_t count) {
    // Clips the run to the room left; the inner min keeps the subtraction from going below zero.
    count = std::min(count, limit - std::min(limit, cell));
    if (count == 0) return;
    // Grows in whole rows: with 70 cells written at width 80, 20 more need (90 + 79) / 80 = 2
    // rows, 320 bytes. New cells start blank, so a last row that is not filled stays clean.
    size_t need = (cell + count + size_t(width) - 1) / size_t(width) * rowBytes;
    if (p.cells.size() < need) {
      size_t old = p.cells.size();
      p.cells.resize(need);
      for (size_t i = old; i < need; i += 2) p.cells[i] = ' ', p.cells[i + 1] = 7;
    }
    for (size_t k = 0; k < count; ++k, ++cell) {
      p.cells[2 * cell] = ch;
      p.cells[2 * cell + 1] = attr;
    }
  };
  size_t at = kHeader;
  bool cut = false;
  while (at + 1 < end) {
    uint8_t ch = d[at], attr = d[at + 1];
    // The pair 1, 0 is never a cell but marks a run of six bytes: 01 00 05 00 41 07 puts five 'A's
    // with attribute 7.
    if (ch == 1 && attr == 0) {
      // A run: a count, then the cell it repeats.
      if (end - at < 6) {
        cut = true;
        break;
      }
      size_t count = Word(d + at + 2);
      put(d[at + 4], d[at + 5], count);
      at += 6;
    } else {
      put(ch, attr, 1);
      at += 2;
    }
  }
  // The loop needs two bytes, so a single one left over also ends here with at below end.
  if (cut || at < end) Note(p, "the picture data ends in the middle of a cell");
  if (cell >= limit) Note(p, "cut where it would outgrow its file");
  // Exact, because put only ever grows the cells by whole rows.
  p.rows = int(p.cells.size() / rowBytes);
  return true;
}

}  // namespace qv
