// One file through the viewer's display on a headless machine of its own, in
// virtual time, and what a session would have shown: a capture, UTF-8 text,
// the tunes, a recording, a PNG picture. Nothing is shared between two jobs
// but the fonts, which are only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "art/picture.h"
#include "art/sauce.h"
#include "base/viewer_state.h"
#include "platform/host.h"
#include "platform/raster/rom_fonts.h"

namespace qv {

struct RenderSettings {
  uint16_t mode = 3;
  uint16_t delay = 0;
  bool fromCap = false;  // the input is a capture file, shown as the viewer shows it
  bool whole = false;    // the whole picture, not only the last screen
  int dotWidth = 0;  // 8 or 9; 0 as the file's SAUCE says (9 when it says nothing)
  ArtChoices art;    // iCE colours and the rest, auto or forced
  bool png = false, cap = false, text = false, wav = false, cast = false;
  bool cells = false;        // the finished picture's cells, for showing it inline
  bool pages = false;        // a PNG taller than kPngMaxHeight as pages, not cut
  uint64_t timeLimitNs = 0;  // per file, 0 for none
};

class OutputFile;

// Threads a job may hand the parts of one big picture to: runs task(0) to
// task(n - 1), begun in that order, some on threads with nothing else to
// do and the rest on the calling one, and returns when all are done,
// throwing the first failure.
class Helpers {
 public:
  virtual void Run(size_t n, const std::function<void(size_t)>& task) = 0;

 protected:
  ~Helpers() = default;
};

// The outputs written while the file renders, not held: the recording as it
// is made, the tune at the end in pieces. Null for those not asked for.
// With them, how far the input has been read, for a progress line.
struct RenderStreams {
  OutputFile* cast = nullptr;
  OutputFile* wav = nullptr;
  std::atomic<uint64_t>* bytesRead = nullptr;
  Helpers* helpers = nullptr;  // none: the pieces of a big picture made in turn
};

// The tallest PNG written: what picture tools accept by default (Debian's
// ImageMagick policy stops at 16384 pixels). A taller whole
// picture is cut there, or split into pages of whole character rows.
constexpr int kPngMaxHeight = 16384;

// The time limit ended the file: virtual time (a pace, a tune) passed it, or
// real time did (a drawing at delay 0 takes no virtual time).
class TimeLimitReached : public std::runtime_error {
 public:
  explicit TimeLimitReached(const std::string& what) : std::runtime_error(what) {}
};

// The finished picture as cells: `rows` rows of `columns` cells, two bytes each.
struct PictureCells {
  std::vector<uint8_t> cells;
  int columns = 80, rows = 0;
  uint16_t mode = 3;
  AdapterLook look;
};

// The bytes of each output asked for.
struct Rendered {
  std::vector<std::string> png;  // the pages: one unless a tall picture was split
  std::string cap, text;
  PictureCells picture;
  bool cut = false;     // the whole picture was taller than the row limit
  bool pngCut = false;  // the PNG was cut at kPngMaxHeight
  std::string wavRefused;  // why the WAV was not written, when it was not
  // What did not show as the file asked (a damaged picture, a font that
  // falls back), one line each.
  std::vector<std::string> notices;
};

constexpr const char* kCutNotice = "the whole picture is cut at its 100000th row";

std::string PngCutNotice(int pixels);

// Page `index` of `count` of the PNG `path`: the path itself for one page,
// else NAME-01.png, NAME-02.png, ... (the .png of the path replaced).
std::string PagePath(const std::string& path, size_t index, size_t count);

// Renders one input. A file that cannot be read throws FatalError with its
// DOS number, one the time limit ends TimeLimitReached; fonts must be given
// when a PNG is asked for, streams for the cast and the WAV.
Rendered RenderFile(const std::string& path, const RenderSettings& settings, const RomFonts* fonts,
                    const RenderStreams& streams = {});

// The whole of a loaded picture as PNG pages, with the record's text
// chunks: what --whole --pages --png writes, from memory.
std::vector<std::string> PicturePngPages(const Picture& picture, const Sauce* sauce,
                                         const ArtChoices& choices, const RomFonts& fonts);

// The line --info prints for a file: its format and SAUCE record as JSON.
// Throws FatalError when the file cannot be read.
std::string InfoLine(const std::string& path);

}  // namespace qv
