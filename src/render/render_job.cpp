#include "render/render_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ansi/ansi_reader.h"
#include "ansi/capture.h"
#include "ansi/display.h"
#include "art/art_display.h"
#include "art/picture.h"
#include "art/sauce.h"
#include "art/sauce_look.h"
#include "base/fatal_error.h"
#include "base/file_source.h"
#include "base/open_file.h"
#include "base/viewer_state.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "platform/audio/tone_render.h"
#include "platform/headless/headless_host.h"
#include "platform/raster/raster.h"
#include "platform/terminal/presenter.h"
#include "platform/text_render.h"
#include "render/output_file.h"
#include "render/png_writer.h"
#include "render/whole_picture.h"

namespace qv {

namespace {

static_assert(std::endian::native == std::endian::little, "samples are written as they lie");

constexpr int kWavRate = 44100;
constexpr int kPngBandRows = 1;  // cell rows drawn at once: the band stays in the cache

// The display reached its end wait: the picture is complete.
struct EndWaitReached {};

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Opens the input as given on the command line: unlike the viewer's picker,
// a pipe or a device is something the user asked for and may be read.
void OpenInput(AnsiReader& reader, const std::string& path) {
  // A pack's member is read through the file source, bounded as the viewer reads it.
  int fd = IsInsidePack(path) ? OpenRegularFile(path) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    throw FatalError{DosErrorCode(err, path), PackProblem(path, err)};
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw FatalError{DosErrorCode(EISDIR)};
  }
  reader.OpenDescriptor(fd);
}

// The PNG's text chunks from the record.
PngTexts SauceTexts(const Sauce* sauce) {
  PngTexts t;
  if (sauce == nullptr) return t;
  if (!sauce->title.empty()) t.push_back({"Title", sauce->title});
  std::string author = sauce->author;
  if (!sauce->group.empty()) author += (author.empty() ? "" : " / ") + sauce->group;
  if (!author.empty()) t.push_back({"Author", author});
  std::string description;
  for (const std::string& line : sauce->comments) description += (description.empty() ? "" : "\n") + line;
  if (!description.empty()) t.push_back({"Description", description});
  if (!sauce->date.empty()) t.push_back({"Creation Time", sauce->IsoDate()});
  return t;
}

// A page of at least kPngSplitBytes of rows is made in pieces of about
// kPngPieceBytes, on threads left with nothing to do when there are some: a
// big picture does not keep one thread busy while the others wait for it.
// A piece's end costs a few bytes, which smaller pictures can miss.
constexpr size_t kPngSplitBytes = 1024 * 1024;
constexpr size_t kPngPieceBytes = 128 * 1024;
constexpr size_t kPngMostPieces = 64;

// The picture as PNG pages of at most kPngMaxHeight pixels, whole
// character rows each; without `pages` only the first (cut is then set when
// rows were left out).
std::vector<std::string> DrawPng(const uint8_t* cells, int columns, int rows, uint16_t mode,
                                 int dotWidth, const AdapterLook& look, const PngTexts& texts,
                                 bool pages, const RomFonts& fonts, Helpers* helpers, bool& cut) {
  ScreenFrame f;
  f.columns = columns;
  f.mode = mode;
  f.look = look;
  f.grey = (mode & 0xFF) == 0 || (mode & 0xFF) == 2;
  RasterOptions o;
  o.dotWidth = dotWidth;
  o.blinkVisible = true;
  o.drawCursor = false;
  o.drawPointer = false;
  int width = 0, bandHeight = 0;
  f.rows = 1;
  RasterSize(f, fonts, o, width, bandHeight);
  int cellHeight = bandHeight;
  int pageRows = std::max(1, kPngMaxHeight / cellHeight);
  cut = !pages && rows > pageRows;
  const size_t rowBytes = 1 + (size_t(width) + 1) / 2;
  std::vector<std::string> out;
  for (int top = 0; top < rows && (pages || top == 0); top += pageRows) {
    int count = std::min(pageRows, rows - top);
    // Cell rows [from, to) of the page, drawn a band at a time.
    auto draw = [&](int from, int to, auto& png) {
      ScreenFrame band = f;
      IndexedImage image;
      for (int row = from; row < to; row += kPngBandRows) {
        band.cells = cells + size_t(row) * size_t(columns) * 2;
        band.rows = std::min(kPngBandRows, to - row);
        Rasterize(band, fonts, o, image);
        png.Add(image.pixels.data(), image.height);
      }
    };
    size_t bytes = size_t(count) * size_t(cellHeight) * rowBytes;
    size_t pieces = std::min({bytes / kPngPieceBytes, kPngMostPieces, size_t(count)});
    if (bytes < kPngSplitBytes || pieces < 2) {
      PngWriter png(width, count * cellHeight, FramePalette(f), texts);
      struct Sink {
        PngWriter& png;
        void Add(const uint8_t* indices, int n) { png.AddRows(indices, n); }
      } sink{png};
      draw(top, top + count, sink);
      out.push_back(png.Finish());
      continue;
    }
    auto firstCell = [&](size_t i) { return top + int(size_t(count) * i / pieces); };
    std::vector<int> firstRows;
    for (size_t i = 0; i < pieces; ++i) firstRows.push_back((firstCell(i) - top) * cellHeight);
    PngPieces png(width, count * cellHeight, FramePalette(f), texts, firstRows);
    auto piece = [&](size_t i) {
      png.Make(i, [&](PngPieces::Rows& into) { draw(firstCell(i), firstCell(i + 1), into); });
    };
    if (helpers) {
      helpers->Run(pieces, piece);
    } else {
      for (size_t i = 0; i < pieces; ++i) piece(i);
    }
    out.push_back(png.Finish());
  }
  return out;
}

}  // namespace

std::vector<std::string> PicturePngPages(const Picture& picture, const Sauce* sauce,
                                         const ArtChoices& choices, const RomFonts& fonts) {
  DisplayDress dress = DressFor(picture, sauce, choices);
  bool cut = false;
  return DrawPng(picture.cells.data(), picture.width, picture.rows, 3, choices.dotWidth,
                 dress.look, SauceTexts(sauce), true, fonts, nullptr, cut);
}

std::string InfoLine(const std::string& path) {
  SauceRead r = ReadSauceFile(path);
  const Sauce* sauce = r.sauce ? &*r.sauce : nullptr;
  std::string line = "{\"file\": " + JsonString(path) + ", \"format\": " +
                     JsonString(FormatName(ChooseFormat(path, sauce)));
  if (sauce == nullptr) return line + ", \"sauce\": null, \"notice\": \"no SAUCE\"}";
  line += ", \"sauce\": " + SauceJson(*sauce);
  std::string font = FontForSauce(sauce->fontName).notice;
  if (!font.empty()) line += ", \"notice\": " + JsonString(font);
  return line + "}";
}

std::string PngCutNotice(int pixels) {
  return "the PNG is cut at " + std::to_string(pixels) +
         " pixels high, what picture readers take (--pages writes all of it in pages)";
}

std::string PagePath(const std::string& path, size_t index, size_t count) {
  if (count <= 1) return path;
  std::string base = path;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
  std::string number = std::to_string(index + 1);
  size_t width = std::max<size_t>(2, std::to_string(count).size());
  return base + "-" + std::string(width - std::min(width, number.size()), '0') + number + ".png";
}

Rendered RenderFile(const std::string& path, const RenderSettings& s, const RomFonts* fonts,
                    const RenderStreams& streams) {
  // What the file is: a stream, or a picture read at once.
  // A record lies at the end of a file; a pipe's end is not there to look at
  // (and opening one to look would let its writer go on to nobody).
  std::optional<Sauce> sauce;
  struct stat st;
  if (!s.fromCap && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) sauce = SauceOf(path);
  ArtFormat format = s.fromCap ? ArtFormat::Ansi : ChooseFormat(path, sauce ? &*sauce : nullptr);
  Picture picture;
  ArtChoices choices = s.art;
  choices.dotWidth = s.dotWidth;
  Rendered out;
  if (format != ArtFormat::Ansi) {
    std::string error;
    if (!LoadPictureFile(path, picture, sauce, error)) throw std::runtime_error(path + ": " + error);
    if (!picture.notice.empty()) out.notices.push_back(picture.notice);
  }
  const Sauce* record = sauce ? &*sauce : nullptr;
  DisplayDress dress = format == ArtFormat::Ansi ? DressFor(record, choices)
                                                 : DressFor(picture, record, choices);
  if (record != nullptr) {
    std::string font = FontForSauce(record->fontName).notice;
    if (!font.empty() && !picture.font) out.notices.push_back(font);
  }
  HeadlessHost host;
  host.SetCaps({false, false, true});
  host.KeepSpeakerLog(s.wav);
  Machine machine(host);
  Console console(machine);
  ViewerState state;
  console.Initialise();
  console.SetTextMode(3);

  WholePicture whole;
  if (s.whole) machine.SetScreenWatcher(&whole);

  const int castRows = s.mode == 259 ? 50 : 25;
  uint64_t startNs = host.NowNs();
  // Checked at every poll for a key, which a drawing at full speed makes
  // often: the time limit (virtual time is also checked by the host at every
  // wait) and how far the input has been read.
  const AnsiReader* reading = nullptr;
  if (s.timeLimitNs) host.SetTimeLimitNs(startNs + s.timeLimitNs);
  if (s.timeLimitNs || streams.bytesRead) {
    auto realStart = std::chrono::steady_clock::now();
    host.OnPoll([&host, &reading, startNs, limit = s.timeLimitNs, realStart,
                 bytesRead = streams.bytesRead] {
      if (bytesRead && reading) bytesRead->store(reading->Offset(), std::memory_order_relaxed);
      if (!limit) return;
      if (host.NowNs() - startNs > limit) throw HeadlessTimeLimit();
      if (std::chrono::steady_clock::now() - realStart > std::chrono::nanoseconds(limit))
        throw TimeLimitReached("real time");
    });
  }

  // The recording: the presenter's bytes for every frame the machine shows,
  // written as they come.
  Presenter presenter(true);
  presenter.Resize(80, castRows);
  OutputFile* cast = s.cast ? streams.cast : nullptr;
  bool castStarted = false;
  auto startCast = [&] {
    if (castStarted) return;
    castStarted = true;
    std::string title = record != nullptr && !record->title.empty() ? record->Caption() : path;
    cast->Write("{\"version\": 2, \"width\": 80, \"height\": " + std::to_string(castRows) +
                ", \"env\": {\"TERM\": \"xterm-256color\"}, \"title\": " + JsonString(title) +
                "}\n");
  };
  if (cast) {
    host.OnPresent([&](uint64_t atNs, const ScreenFrame& frame) {
      std::string bytes = presenter.Render(frame, atNs);
      if (bytes.empty()) return;
      startCast();
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%.6f", double(atNs - startNs) / 1e9);
      cast->Write("[" + std::string(stamp) + ", \"o\", " + JsonString(bytes) + "]\n");
    });
  }

  // The screen as the end wait finds it (the display clears it on the way out).
  std::vector<uint8_t> finished, page;
  int columns = 80, rows = 25;
  uint16_t mode = 3;
  bool grey = false;
  AdapterLook look;
  uint64_t endNs = 0;
  host.OnIdle([&] {
    // The first poll with nothing scripted is the picture's end wait.
    machine.PresentNow();
    const TextScreen& t = machine.screen();
    machine.SetScreenWatcher(nullptr);  // the way out changes the mode
    // Only what a capture keeps: copying the whole text memory would touch
    // pages no run needs.
    if (s.cap && !s.whole)
      finished.assign(t.colour.begin(), t.colour.begin() + ptrdiff_t(CaptureSize(s.mode)));
    page.assign(t.ActivePage(), t.ActivePage() + size_t(t.columns) * t.rows * 2);
    columns = t.columns;
    rows = t.rows;
    mode = t.mode;
    grey = host.LastFrame().grey;
    look = host.LastFrame().look;
    endNs = host.NowNs();
    throw EndWaitReached{};
  });

  try {
    if (s.fromCap) {
      state.captureFile = path;
      console.ClearScreen();
      ViewCapture(console, state);
    } else if (format != ArtFormat::Ansi) {
      state.ansiFile = path;
      console.ClearScreen();
      DisplayPicture(console, state, picture, dress, s.mode);
    } else {
      AnsiReader reader;
      OpenInput(reader, path);
      reading = &reader;
      state.ansiFile = path;
      console.ClearScreen();
      console.MoveCursor(1, 1);
      DisplayAnsiReader(console, state, reader, s.delay, s.mode, dress);
    }
    throw std::logic_error("the display ended without waiting for a key");
  } catch (const EndWaitReached&) {
  } catch (const HeadlessTimeLimit&) {
    throw TimeLimitReached("virtual time");
  }
  machine.SetScreenWatcher(nullptr);
  if (cast) startCast();

  std::vector<uint8_t> cells = page;
  int pictureRows = rows;
  if (s.whole && format != ArtFormat::Ansi) {
    // The whole picture is the file's, at its own width.
    cells = picture.cells;
    columns = picture.width;
    pictureRows = picture.rows;
    if (s.cap && columns != 80)
      throw std::runtime_error(path + ": a capture holds 80 columns, the picture has " +
                               std::to_string(columns));
  } else if (s.whole) {
    cells = whole.Collect(page.data(), columns, rows);
    out.cut = whole.Cut(page.data(), columns, rows);
    pictureRows = int(cells.size() / (size_t(columns) * 2));
  }
  if (s.text) {
    out.text = ScreenToText(cells.data(), columns, pictureRows, grey, look);
    if (look.font) out.notices.push_back("the picture's own font cannot show as text: code page 437 stands in");
  }
  if (s.cap) {
    if (s.whole)
      out.cap.assign(reinterpret_cast<const char*>(cells.data()), cells.size());
    else
      out.cap.assign(reinterpret_cast<const char*>(finished.data()), finished.size());
  }
  if (s.png)
    out.png = DrawPng(cells.data(), columns, pictureRows, mode, s.dotWidth, look,
                      SauceTexts(record), s.pages, *fonts, streams.helpers, out.pngCut);
  if (s.cells) out.picture = {cells, columns, pictureRows, mode, look};
  if (s.wav && streams.wav) {
    uint64_t frames = SpeakerFrames(kWavRate, startNs, endNs);
    if (frames > kWavMaxFrames) {
      char why[160];
      std::snprintf(why, sizeof why,
                    "the tune lasts %.1f hours, longer than a WAV file holds (13.5 hours)",
                    double(endNs - startNs) / 3.6e12);
      out.wavRefused = why;
    } else {
      std::vector<uint8_t> header = WavHeader(frames, kWavRate);
      OutputFile& wav = *streams.wav;
      wav.Write(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
      RenderSpeaker(host.SpeakerLog(), kWavRate, startNs, endNs,
                    [&](const int16_t* samples, size_t n) {
                      // The samples lie little-endian in memory, as WAV wants them.
                      wav.Write(std::string_view(reinterpret_cast<const char*>(samples), n * 2));
                    });
    }
  }
  return out;
}

}  // namespace qv
