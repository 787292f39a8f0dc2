// Which inline-image protocol the terminal shows, asked once at start: the
// kitty graphics query (a=q), XTVERSION, the cell and text-area sizes in
// pixels (CSI 16 t, CSI 14 t), all before the device attributes (whose
// attribute 4 is sixel), which every terminal answers last. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

enum class PixelProtocol : uint8_t { Off, Auto, Kitty, Sixel, Iterm };

// "auto", "kitty", "sixel", "iterm", "off"; false for anything else.
bool ParsePixelProtocol(std::string_view name, PixelProtocol& protocol);
const char* PixelProtocolName(PixelProtocol protocol);

// The questions; the device attributes must follow them.
std::string PixelQuery();

struct PixelReport {
  bool kittyGraphics = false;  // the kitty query was answered OK
  bool attributes = false;     // the device attributes came
  bool sixel = false;          // ... with attribute 4
  std::string version;         // XTVERSION's text
  int cellWidth = 0, cellHeight = 0;  // CSI 16 t's answer
  int areaWidth = 0, areaHeight = 0;  // CSI 14 t's answer
};

PixelReport ParsePixelReport(std::string_view bytes);

// The bytes with these answers taken out (kitty's APC, XTVERSION's DCS, the
// size reports, the device attributes), so that what is left are the keys
// typed meanwhile.
std::string WithoutPixelReplies(std::string_view bytes);

// Where the viewer runs, as the environment says.
struct PixelPlace {
  bool tmux = false;         // TMUX is set
  bool itermProgram = false;  // TERM_PROGRAM is iTerm.app
};

// The protocol to use. auto takes what the terminal said it has (kitty,
// then sixel, then iTerm2), else none; one asked for by name is trusted,
// but kitty's commands do not pass through tmux, so there it is none.
PixelProtocol ChoosePixelProtocol(PixelProtocol asked, const PixelReport& report,
                                  const PixelPlace& place);

// The terminal's cell size in pixels from what is known: the tty's own
// pixel size (TIOCGWINSZ), else the cell report, else the text area over
// the cells. False when nothing tells it.
bool CellPixels(int columns, int rows, int ttyWidth, int ttyHeight, const PixelReport& report,
                int& cellWidth, int& cellHeight);

// The cursor position report to DECXCPR (CSI ? row ; column [; page] R),
// 1-based. A private reply, so a late one is never read as a key.
constexpr char kCursorQuery[] = "\x1b[?6n";
bool ParseCursorReport(std::string_view bytes, int& row, int& column);
std::string WithoutCursorReports(std::string_view bytes);

}  // namespace qv
