// window_check: says whether a screenshot of quixview's window shows, pixel
// for pixel, what the rasterizer makes of the screen the real program shows
// after the same keys. The program runs again here on the headless host in
// the same directory; every distinct frame it presents after the last key is
// a candidate (a menu animates), in each blink and cursor phase.
//
//   window_check SHOT.ppm DIR [--crt] [KEY...]
//                                           --crt: placed at 4:3 (--aspect);
//                                           --ice: shown with the blink off;
//                                           --open FILE: given on the command line
//                                           (again for each one);
//                                           --settled: only the screen the program
//                                           waits for a key on, once it waits;
//                                           keys: F1-F10, Return, Escape, Up,
//                                           Down, Left, Right, one character, or
//                                           click:COLUMN,ROW, move:COLUMN,ROW
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "base/viewer_state.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "platform/headless/headless_host.h"
#include "platform/raster/raster.h"
#include "platform/raster/rom_fonts.h"
#include "platform/window/scaling.h"
#include "support/recording_player.h"

namespace {

constexpr uint64_t kWatchNs = 6'000'000'000;  // virtual time watched after the last key

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool ReadPpm(const char* path, Shot& shot) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> shot.width >> shot.height >> maxval;
  if (!in || magic != "P6" || maxval != 255 || shot.width <= 0 || shot.height <= 0) return false;
  in.get();  // the one blank before the pixels
  shot.rgb.resize(size_t(shot.width) * size_t(shot.height) * 3);
  in.read(reinterpret_cast<char*>(shot.rgb.data()), std::streamsize(shot.rgb.size()));
  return bool(in);
}

bool KeyFor(const std::string& name, uint8_t& ch, uint8_t& scan) {
  struct Named {
    const char* name;
    uint8_t ch, scan;
  };
  static constexpr Named kNames[] = {
      {"Return", 13, 0x1C}, {"Escape", 27, 0x01}, {"Up", 0, 0x48},      {"Down", 0, 0x50},
      {"Left", 0, 0x4B},    {"Right", 0, 0x4D},   {"space", ' ', 0x39},
  };
  for (const Named& n : kNames) {
    if (name == n.name) {
      ch = n.ch, scan = n.scan;
      return true;
    }
  }
  if (name.size() >= 2 && name[0] == 'F') {
    int f = std::atoi(name.c_str() + 1);
    if (f >= 1 && f <= 10) {
      ch = 0, scan = uint8_t(0x3A + f);
      return true;
    }
  }
  if (name.size() == 1) {
    ch = uint8_t(name[0]), scan = 0;
    return true;
  }
  return false;
}

struct Frame {
  qv::ScreenFrame frame;
  std::vector<uint8_t> cells;
  bool operator==(const Frame& o) const {
    const qv::ScreenFrame &a = frame, &b = o.frame;
    return cells == o.cells && a.mode == b.mode && a.columns == b.columns && a.rows == b.rows &&
           a.cursorVisible == b.cursorVisible && a.cursorColumn == b.cursorColumn &&
           a.cursorRow == b.cursorRow && a.cursorStart == b.cursorStart &&
           a.cursorEnd == b.cursorEnd && a.pointerVisible == b.pointerVisible &&
           a.pointerColumn == b.pointerColumn && a.pointerRow == b.pointerRow;
  }
};

struct StopWatching {};

// Pixels of the shot that differ from the image placed as the window places it.
long Differences(const Shot& shot, const qv::IndexedImage& image, bool crt, std::string& first) {
  qv::Placement p = qv::PlacePicture(shot.width, shot.height, image.width, image.height, crt);
  long differ = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      qv::Rgb want{0, 0, 0};  // the border is black
      if (x >= p.x && y >= p.y && x < p.x + p.width && y < p.y + p.height) {
        want = image.RgbAt(int(long(x - p.x) * image.width / p.width),
                           int(long(y - p.y) * image.height / p.height));
      }
      const uint8_t* got = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
      if (got[0] == want.r && got[1] == want.g && got[2] == want.b) continue;
      if (differ++ == 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "(%d,%d) is %02X%02X%02X, not %02X%02X%02X", x, y, got[0],
                      got[1], got[2], want.r, want.g, want.b);
        first = buf;
      }
    }
  }
  return differ;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_check SHOT.ppm DIR [KEY...]\n");
    return 2;
  }
  Shot shot;
  if (!ReadPpm(argv[1], shot)) {
    std::fprintf(stderr, "window_check: %s is no 8-bit binary PPM\n", argv[1]);
    return 2;
  }
  if (chdir(argv[2]) != 0) {
    std::perror(argv[2]);
    return 2;
  }

  qv::HeadlessHost host;
  qv::Machine machine(host);
  qv::Console console(machine);
  qv::ViewerState state;
  qv::test::RecordingPlayer player;
  // The window's own run had the child; here only the screens around it count.
  host.childRunner = [](const std::vector<std::string>&) { return 0; };
  bool crt = false;  // --crt: the window was opened with --aspect
  bool ice = false;  // --ice: the frame shown must have the adapter's blink off
  bool settled = false;  // --settled: not the frames on the way to the wait for a key
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--crt") == 0) {
      crt = true;
      continue;
    }
    if (std::strcmp(argv[i], "--ice") == 0) {
      ice = true;
      continue;
    }
    if (std::strcmp(argv[i], "--open") == 0 && i + 1 < argc) {
      state.openFiles.push_back(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--settled") == 0) {
      settled = true;
      continue;
    }
    // click:COLUMN,ROW presses and lets go the left button over that cell.
    int column = 0, row = 0;
    if (std::sscanf(argv[i], "click:%d,%d", &column, &row) == 2) {
      host.Pointer(column, row, 1);
      host.Pointer(column, row, 0);
      continue;
    }
    // move:COLUMN,ROW puts the pointer over that cell, no button held.
    if (std::sscanf(argv[i], "move:%d,%d", &column, &row) == 2) {
      host.Pointer(column, row, 0);
      continue;
    }
    uint8_t ch = 0, scan = 0;
    if (!KeyFor(argv[i], ch, scan)) {
      std::fprintf(stderr, "window_check: unknown key '%s'\n", argv[i]);
      return 2;
    }
    host.Key(ch, scan);
  }
  std::vector<Frame> frames;
  Frame last;  // the frame presented last, which a settled screen is
  host.OnPresent([&](uint64_t, const qv::ScreenFrame& f) {
    if (!host.ScriptDone()) return;
    Frame k{f, std::vector<uint8_t>(f.cells, f.cells + size_t(f.columns) * size_t(f.rows) * 2)};
    k.frame.cells = nullptr;
    last = k;
    for (const Frame& seen : frames) {
      if (seen == k) return;
    }
    frames.push_back(std::move(k));
  });
  uint64_t doneNs = 0;
  host.OnIdle([&] {
    if (doneNs == 0 && settled) {
      frames.clear();
      if (!last.cells.empty()) frames.push_back(last);
    }
    if (doneNs == 0) doneNs = host.NowNs();
    if (host.NowNs() - doneNs > kWatchNs) throw StopWatching{};
  });
  try {
    qv::RunViewer(console, state, player);
  } catch (const StopWatching&) {
  }
  if (frames.empty()) {
    std::fprintf(stderr, "window_check: the program presented nothing after the keys\n");
    return 1;
  }

  qv::RomFonts fonts = qv::BuiltInRomFonts();
  long best = -1;
  std::string bestFirst;
  for (size_t i = 0; i < frames.size(); ++i) {
    qv::ScreenFrame f = frames[i].frame;
    f.cells = frames[i].cells.data();
    for (int phase = 0; phase < 4; ++phase) {
      qv::RasterOptions o;
      o.blinkVisible = (phase & 1) == 0;
      o.cursorVisible = (phase & 2) == 0;
      qv::IndexedImage image;
      qv::Rasterize(f, fonts, o, image);
      std::string first;
      long d = Differences(shot, image, crt, first);
      if (d == 0 && ice && f.look.blinkEnabled) {
        std::printf("window_check: frame %zu matches, but with the adapter's blink on\n", i + 1);
        return 1;
      }
      if (d == 0) {
        std::printf("window_check: the window shows frame %zu of %zu (blink %s, cursor %s)\n",
                    i + 1, frames.size(), o.blinkVisible ? "on" : "off",
                    o.cursorVisible ? "on" : "off");
        return 0;
      }
      if (best < 0 || d < best) best = d, bestFirst = first;
    }
  }
  std::printf(
      "window_check: no frame of %zu matches; the nearest differs in %ld pixels, first %s\n",
      frames.size(), best, bestFirst.c_str());
  return 1;
}
