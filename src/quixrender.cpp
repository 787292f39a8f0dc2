// quixrender: the viewer's display engine without a terminal. Runs the same
// ANSI file display on the headless host in virtual time and writes what a
// session would have shown: a capture, UTF-8 text, the tunes, a recording.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ansi/capture.h"
#include "ansi/display.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/machine.h"
#include "core/viewer_state.h"
#include "platform/headless/headless_host.h"
#include "platform/terminal/presenter.h"
#include "platform/text_render.h"
#include "platform/audio/tone_render.h"

namespace {

constexpr const char* kUsage =
    "usage: quixrender FILE [--mode 0|1|2|3|259] [--delay MS] OUTPUT...\n"
    "       quixrender --from-cap FILE.cap --text\n"
    "outputs:\n"
    "  --cap OUT    the finished screen as a capture file (4000 or 8000 bytes)\n"
    "  --text       the finished screen as UTF-8 text with 24-bit colour on stdout\n"
    "  --wav OUT    the file's tunes as the speaker plays them (44.1 kHz, 16-bit mono)\n"
    "  --cast OUT   an asciinema v2 recording of the picture building up\n";

constexpr int kWavRate = 44100;

struct Options {
  std::string file;
  bool fromCap = false;
  uint16_t mode = 3;
  uint16_t delay = 0;
  std::optional<std::string> cap, wav, cast;
  bool text = false;
};

// The display reached its end wait: the picture is complete.
struct EndWaitReached {};

bool ParseNumber(const char* s, long lo, long hi, long& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, 10);
  if (errno || end == s || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Returns false on a usage error.
bool Parse(int argc, char** argv, Options& o, bool& done) {
  done = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    long n = 0;
    if (a == "--help") {
      std::cout << kUsage;
      done = true;
      return true;
    } else if (a == "--version") {
      std::cout << "quixrender 3.50\n";
      done = true;
      return true;
    } else if (a == "--mode") {
      if (!value(v) || !ParseNumber(v, 0, 259, n)) return false;
      if (n != 0 && n != 1 && n != 2 && n != 3 && n != 259) return false;
      o.mode = static_cast<uint16_t>(n);
    } else if (a == "--delay") {
      if (!value(v) || !ParseNumber(v, 0, 255, n)) return false;
      o.delay = static_cast<uint16_t>(n);
    } else if (a == "--cap") {
      if (!value(v)) return false;
      o.cap = v;
    } else if (a == "--wav") {
      if (!value(v)) return false;
      o.wav = v;
    } else if (a == "--cast") {
      if (!value(v)) return false;
      o.cast = v;
    } else if (a == "--text") {
      o.text = true;
    } else if (a == "--from-cap") {
      if (!value(v) || !o.file.empty()) return false;
      o.file = v;
      o.fromCap = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return false;
    } else {
      if (!o.file.empty()) return false;
      o.file = a;
    }
  }
  if (o.file.empty()) return false;
  if (o.fromCap) return o.text && !o.cap && !o.wav && !o.cast;
  return o.text || o.cap || o.wav || o.cast;
}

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

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(f);
}

int Run(const Options& o) {
  qv::HeadlessHost host;
  host.SetCaps({false, false, true});
  host.KeepSpeakerLog(o.wav.has_value());
  qv::Machine machine(host);
  qv::Console console(machine);
  qv::ViewerState state;
  console.Initialise();
  console.SetTextMode(3);

  // The recording: the presenter's bytes for every frame the machine shows.
  const int castRows = o.mode == 259 ? 50 : 25;
  qv::Presenter presenter(true);
  presenter.Resize(80, castRows);
  std::string castEvents;
  uint64_t startNs = host.NowNs();
  if (o.cast) {
    host.OnPresent([&](uint64_t atNs, const qv::ScreenFrame& frame) {
      std::string bytes = presenter.Render(frame, atNs);
      if (bytes.empty()) return;
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%.6f", (atNs - startNs) / 1e9);
      castEvents += "[" + std::string(stamp) + ", \"o\", " + JsonString(bytes) + "]\n";
    });
  }

  // The screen as the end wait finds it (the display clears it on the way out).
  std::vector<uint8_t> finished, page;
  int columns = 80, rows = 25;
  bool grey = false;
  uint64_t endNs = 0;
  host.OnIdle([&] {
    // The first poll with nothing scripted is the picture's end wait.
    machine.PresentNow();
    const qv::TextScreen& s = machine.screen();
    finished.assign(s.colour.begin(), s.colour.end());
    page.assign(s.ActivePage(), s.ActivePage() + s.ActivePageSize());
    columns = s.columns;
    rows = s.rows;
    grey = host.LastFrame().grey;
    endNs = host.NowNs();
    throw EndWaitReached{};
  });

  try {
    if (o.fromCap) {
      state.captureFile = o.file;
      console.ClearScreen();
      qv::ViewCapture(console, state);
    } else {
      state.ansiFile = o.file;
      console.ClearScreen();
      console.MoveCursor(1, 1);
      qv::DisplayAnsiFile(console, state, o.delay, o.mode);
    }
    std::cerr << "quixrender: the display ended without waiting\n";
    return 1;
  } catch (const EndWaitReached&) {
  } catch (const qv::FatalError& e) {
    std::cerr << "quixrender: cannot read " << o.file << " (error " << e.code << ")\n";
    return e.code;
  }

  int status = 0;
  if (o.text) {
    std::cout << qv::ScreenToText(page.data(), columns, rows, grey);
  }
  if (o.cap) {
    size_t size = qv::CaptureSize(o.mode);
    if (!WriteFile(*o.cap, finished.data(), size)) {
      std::cerr << "quixrender: cannot write " << *o.cap << "\n";
      status = qv::DosErrorCode(errno);
    }
  }
  if (o.wav) {
    auto samples = qv::RenderSpeaker(host.SpeakerLog(), kWavRate, startNs, endNs);
    auto wav = qv::WavFile(samples, kWavRate);
    if (!WriteFile(*o.wav, wav.data(), wav.size())) {
      std::cerr << "quixrender: cannot write " << *o.wav << "\n";
      status = qv::DosErrorCode(errno);
    }
  }
  if (o.cast) {
    std::string header = "{\"version\": 2, \"width\": 80, \"height\": " +
                         std::to_string(castRows) +
                         ", \"env\": {\"TERM\": \"xterm-256color\"}, \"title\": " +
                         JsonString(o.file) + "}\n";
    std::string all = header + castEvents;
    if (!WriteFile(*o.cast, all.data(), all.size())) {
      std::cerr << "quixrender: cannot write " << *o.cast << "\n";
      status = qv::DosErrorCode(errno);
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool done = false;
  if (!Parse(argc, argv, o, done)) {
    std::cerr << kUsage;
    return 2;
  }
  if (done) return 0;
  return Run(o);
}
