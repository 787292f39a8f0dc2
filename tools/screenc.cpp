// screenc: compiles the interface screens, authored as text pictures under src/screens/,
// into the crunched streams the program draws, and shows them on a terminal.
//
//   screenc --out DIR FILE...      write DIR/screens_data.{h,cpp} and screens_authored.{h,cpp}
//   screenc --show FILE...         print every screen in 24-bit colour
//   screenc --text FILE...         print the characters of every screen
//
// A source file holds directives, one a line ('#' starts a comment):
//   screen NAME [INDEX]   a crunched screen (INDEX for numbered families such as help pages)
//   pieces NAME COUNT     the saver's time pieces 1..COUNT, composed from a digit font
//   raw NAME              a picture stored cell by cell (the saver logo)
//   use FILE              start from another picture (a layout shared by several screens)
//   origin ROW            screen row of the first picture line (default 1)
//   ground HH             attribute of the blanks written ahead of drawn cells on a row
//   colour K HH           paint key K stands for attribute HH (hex: background, foreground)
//   text / paint          followed by lines starting with '|': the characters (UTF-8, CP437
//                         glyphs) and the paint keys of one screen row each; an unpainted
//                         cell (space) is not drawn
//   put ROW COL "TEXT" [K]          write TEXT from (COL, ROW), painted K if given
//   centre ROW LEFT RIGHT "TEXT" [K] the same, centred between columns LEFT and RIGHT
//   clock FILE DIGITS     draw the time pieces' face of FILE showing DIGITS (two digits)
// Piece files also name: font FILE, lit K, unlit K, digits C1 C2 C3 C4, colon C.
// Font files: cells / segments grids, "digit D SEGMENTS" lines and a colon grid.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/palette.h"
#include "screens/crunched.h"

namespace fs = std::filesystem;

namespace qv::screenc {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PictureCell {
  uint8_t ch = ' ';
  uint8_t attr = 0;
  bool drawn = false;
};

struct Picture {
  std::array<std::array<PictureCell, kColumns>, kRows> cells{};
  int origin = 1;  // screen row of the destination
  uint8_t ground = 0x07;
};

struct Screen {
  std::string name;
  int index = 0;  // 0: a single screen
  bool raw = false;
  Picture picture;
};

// ---------------------------------------------------------------- text handling

std::u32string DecodeUtf8(const std::string& s, const std::string& where) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= s.size()) {
      throw Fault(where + ": bad UTF-8");
    }
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += extra + 1;
  }
  return out;
}

// Box art is authored with the glyphs a terminal shows for code page 437.
uint8_t ToCp437(char32_t c, const std::string& where) {
  const int code = Cp437FromUnicode(c);
  if (code < 0) throw Fault(where + ": no code page 437 glyph for U+" + std::to_string(c));
  return static_cast<uint8_t>(code);
}

// ---------------------------------------------------------------- source files

struct Line {
  std::string text;
  std::string where;
};

std::vector<Line> ReadLines(const fs::path& path) {
  std::ifstream in(path);
  if (!in) throw Fault(path.string() + ": cannot open");
  std::vector<Line> lines;
  std::string s;
  for (int n = 1; std::getline(in, s); ++n) {
    if (!s.empty() && s.back() == '\r') s.pop_back();
    lines.push_back({s, path.filename().string() + ":" + std::to_string(n)});
  }
  return lines;
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s.substr(0, s.find('#')));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

int Number(const std::string& s, const std::string& where, int low, int high) {
  size_t used = 0;
  int v = 0;
  try {
    v = std::stoi(s, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != s.size() || v < low || v > high) {
    throw Fault(where + ": expected a number " + std::to_string(low) + "-" + std::to_string(high));
  }
  return v;
}

uint8_t Attribute(const std::string& s, const std::string& where) {
  if (s.size() != 2 || !std::isxdigit(s[0]) || !std::isxdigit(s[1])) {
    throw Fault(where + ": expected an attribute as two hex digits");
  }
  return static_cast<uint8_t>(std::stoi(s, nullptr, 16));
}

// A quoted text and what follows it on the line.
std::pair<std::string, std::string> Quoted(const std::string& s, const std::string& where) {
  const auto open = s.find('"');
  const auto close = s.rfind('"');
  if (open == std::string::npos || close == open) throw Fault(where + ": expected \"text\"");
  return {s.substr(open + 1, close - open - 1), s.substr(close + 1)};
}

// The '|' grid lines that follow line i.
std::vector<std::u32string> Grid(const std::vector<Line>& lines, size_t& i) {
  std::vector<std::u32string> grid;
  while (i + 1 < lines.size() && !lines[i + 1].text.empty() && lines[i + 1].text[0] == '|') {
    ++i;
    grid.push_back(DecodeUtf8(lines[i].text.substr(1), lines[i].where));
    if (grid.back().size() > kColumns) throw Fault(lines[i].where + ": wider than 80 columns");
  }
  return grid;
}

// The picture being read, with the paint keys it knows.
struct Canvas {
  Picture picture;
  std::map<char32_t, uint8_t> colours;
  // Text laid without paint keeps the paint of its cells, so it is held apart until the end.
  std::array<std::array<std::optional<uint8_t>, kColumns>, kRows> chars{};

  uint8_t Colour(char32_t key, const std::string& where) const {
    const auto it = colours.find(key);
    if (it == colours.end()) throw Fault(where + ": unknown paint key");
    return it->second;
  }
  PictureCell& At(int row, int column, const std::string& where) {
    const int r = row - 1;
    if (r < 0 || r >= kRows || column < 1 || column > kColumns) {
      throw Fault(where + ": outside the screen");
    }
    return picture.cells[r][column - 1];
  }
  void Put(int row, int column, const std::u32string& text, std::optional<uint8_t> attr,
           const std::string& where) {
    for (size_t k = 0; k < text.size(); ++k) {
      PictureCell& cell = At(row, column + static_cast<int>(k), where);
      chars[row - 1][column - 1 + k].reset();  // overlaid text wins over the text grid
      cell.ch = ToCp437(text[k], where);
      if (attr) {
        cell.attr = *attr;
        cell.drawn = true;
      }
    }
  }
};

struct Font {
  std::vector<std::u32string> cells, segments, colon;
  std::map<int, std::string> digits;  // digit -> lit segment letters
};

struct PieceSet {
  std::string name;
  int count = 0;
  Canvas frame;
  Font font;
  uint8_t lit = 0, unlit = 0;
  std::vector<int> digitColumns;
  int colonColumn = 0;
};

Font ReadFont(const fs::path& path) {
  Font font;
  const auto lines = ReadLines(path);
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto w = Words(lines[i].text);
    if (w.empty() || lines[i].text[0] == '|') continue;
    if (w[0] == "cells") {
      font.cells = Grid(lines, i);
    } else if (w[0] == "segments") {
      font.segments = Grid(lines, i);
    } else if (w[0] == "colon") {
      font.colon = Grid(lines, i);
    } else if (w[0] == "digit" && w.size() == 3) {
      font.digits[Number(w[1], lines[i].where, 0, 9)] = w[2] == "-" ? "" : w[2];
    } else {
      throw Fault(lines[i].where + ": unknown font directive");
    }
  }
  if (font.digits.size() != 10 || font.cells.size() != font.segments.size()) {
    throw Fault(path.string() + ": a font needs ten digits and matching cells and segments");
  }
  return font;
}

void Parse(const fs::path& path, Canvas& canvas, Screen* screen, PieceSet* pieces);

// The face of the time pieces showing the given characters (digits of tens, units) as nn:00.
void DrawClock(Canvas& canvas, const PieceSet& set, int tens, int units, const std::string& where) {
  const Font& f = set.font;
  const int top = canvas.picture.origin;
  const int values[4] = {tens, units, 0, 0};
  for (int d = 0; d < 4; ++d) {
    const std::string& lit = f.digits.at(values[d]);
    for (size_t r = 0; r < f.cells.size(); ++r) {
      for (size_t c = 0; c < f.cells[r].size(); ++c) {
        const char32_t segment = c < f.segments[r].size() ? f.segments[r][c] : U' ';
        if (segment == U' ') continue;
        const bool on = lit.find(static_cast<char>(segment)) != std::string::npos;
        const int row = top + static_cast<int>(r),
                  column = set.digitColumns[d] + static_cast<int>(c);
        canvas.At(row, column, where) = {ToCp437(f.cells[r][c], where), on ? set.lit : set.unlit,
                                         true};
        canvas.chars[row - 1][column - 1].reset();
      }
    }
  }
  for (size_t r = 0; r < f.colon.size(); ++r) {
    canvas.Put(top + static_cast<int>(r), set.colonColumn, f.colon[r], set.lit, where);
  }
}

PieceSet ReadPieces(const fs::path& path) {
  PieceSet set;
  Parse(path, set.frame, nullptr, &set);
  if (set.digitColumns.size() != 4 || set.colonColumn == 0 || set.font.cells.empty()) {
    throw Fault(path.string() + ": pieces need a font, four digit columns and a colon");
  }
  return set;
}

void Parse(const fs::path& path, Canvas& canvas, Screen* screen, PieceSet* pieces) {
  const auto lines = ReadLines(path);
  const fs::path dir = path.parent_path();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& where = lines[i].where;
    const auto w = Words(lines[i].text);
    if (w.empty()) continue;
    const std::string& d = w[0];
    auto key = [&](size_t k) -> char32_t {
      if (w.size() <= k) throw Fault(where + ": missing paint key");
      const auto u = DecodeUtf8(w[k], where);
      if (u.size() != 1) throw Fault(where + ": a paint key is one character");
      return u[0];
    };
    if (d == "screen" && screen && (w.size() == 2 || w.size() == 3)) {
      screen->name = w[1];
      screen->index = w.size() == 3 ? Number(w[2], where, 1, 99) : 0;
    } else if (d == "raw" && screen && w.size() == 2) {
      screen->name = w[1];
      screen->raw = true;
    } else if (d == "pieces" && pieces && w.size() == 3) {
      pieces->name = w[1];
      pieces->count = Number(w[2], where, 1, 99);
    } else if (d == "use" && w.size() == 2) {
      Parse(dir / w[1], canvas, nullptr, nullptr);
    } else if (d == "origin" && w.size() == 2) {
      canvas.picture.origin = Number(w[1], where, 1, kRows);
    } else if (d == "ground" && w.size() == 2) {
      canvas.picture.ground = Attribute(w[1], where);
    } else if (d == "colour" && w.size() == 3) {
      canvas.colours[key(1)] = Attribute(w[2], where);
    } else if (d == "text" || d == "paint") {
      const auto grid = Grid(lines, i);
      const int top = canvas.picture.origin;
      if (top - 1 + static_cast<int>(grid.size()) > kRows) throw Fault(where + ": too many rows");
      for (size_t r = 0; r < grid.size(); ++r) {
        for (size_t c = 0; c < grid[r].size(); ++c) {
          const int row = top + static_cast<int>(r), column = static_cast<int>(c) + 1;
          if (d == "text") {
            canvas.chars[row - 1][c] = ToCp437(grid[r][c], lines[i].where);
          } else if (grid[r][c] != U' ') {
            PictureCell& cell = canvas.At(row, column, where);
            cell.attr = canvas.Colour(grid[r][c], where);
            cell.drawn = true;
          }
        }
      }
    } else if (d == "put" || d == "centre") {
      const auto [text, rest] = Quoted(lines[i].text, where);
      const auto u = DecodeUtf8(text, where);
      const size_t args = d == "put" ? 3 : 4;
      if (w.size() < args) throw Fault(where + ": missing position");
      const int row = Number(w[1], where, 1, kRows);
      int column = Number(w[2], where, 1, kColumns);
      if (d == "centre") {
        const int width = Number(w[3], where, column, kColumns) - column + 1;
        column += (width - static_cast<int>(u.size())) / 2;
      }
      const auto tail = Words(rest);
      std::optional<uint8_t> attr;
      if (!tail.empty()) attr = canvas.Colour(DecodeUtf8(tail[0], where)[0], where);
      canvas.Put(row, column, u, attr, where);
    } else if (d == "clock" && w.size() == 3) {
      const PieceSet set = ReadPieces(dir / w[1]);
      if (w[2].size() != 2 || !std::isdigit(w[2][0]) || !std::isdigit(w[2][1])) {
        throw Fault(where + ": the clock shows two digits");
      }
      const int saved = canvas.picture.origin;
      canvas.picture.origin = set.frame.picture.origin;
      DrawClock(canvas, set, w[2][0] - '0', w[2][1] - '0', where);
      canvas.picture.origin = saved;
    } else if (pieces && d == "font" && w.size() == 2) {
      pieces->font = ReadFont(dir / w[1]);
    } else if (pieces && d == "lit" && w.size() == 2) {
      pieces->lit = canvas.Colour(key(1), where);
    } else if (pieces && d == "unlit" && w.size() == 2) {
      pieces->unlit = canvas.Colour(key(1), where);
    } else if (pieces && d == "digits" && w.size() == 5) {
      for (size_t k = 1; k < 5; ++k) pieces->digitColumns.push_back(Number(w[k], where, 1, 72));
    } else if (pieces && d == "colon" && w.size() == 2) {
      pieces->colonColumn = Number(w[1], where, 1, 79);
    } else {
      throw Fault(where + ": unknown directive '" + d + "'");
    }
  }
}

// Text grid characters go under the overlays; cells ahead of the last drawn one on a row
// must be written too (the stream cannot skip), as blanks in the ground attribute.
Picture Finish(Canvas& canvas, const std::string& where) {
  Picture p = canvas.picture;
  for (int r = 0; r < kRows; ++r) {
    int last = -1;
    for (int c = 0; c < kColumns; ++c) {
      PictureCell& cell = p.cells[r][c];
      if (canvas.chars[r][c]) cell.ch = *canvas.chars[r][c];
      if (!cell.drawn && cell.ch != ' ') {
        throw Fault(where + ": row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                    " has a character but no paint");
      }
      if (cell.drawn) last = c;
    }
    for (int c = 0; c < last; ++c) {
      if (!p.cells[r][c].drawn) p.cells[r][c] = {' ', p.ground, true};
    }
  }
  return p;
}

// ---------------------------------------------------------------- compression

struct Encoder {
  std::vector<uint8_t> out;
  uint8_t attr = 0;

  void SetAttribute(uint8_t a) {
    if ((a & 0x0F) != (attr & 0x0F)) out.push_back(a & 0x0F);
    if ((a & 0x70) != (attr & 0x70))
      out.push_back(static_cast<uint8_t>(kCodeBackground + ((a >> 4) & 7)));
    if ((a & 0x80) != (attr & 0x80)) out.push_back(kCodeBlink);
    attr = a;
  }
  void Run(uint8_t ch, int count) {
    while (count > 0) {
      const int n = std::min(count, 256);
      if (ch == ' ' && n >= 3) {
        out.insert(out.end(), {kCodeBlankRun, static_cast<uint8_t>(n - 1)});
      } else if (ch < kCodeFirstChar || n >= 4) {
        out.insert(out.end(), {kCodeCharRun, static_cast<uint8_t>(n - 1), ch});
      } else {
        out.insert(out.end(), n, ch);
      }
      count -= n;
    }
  }
};

std::vector<uint8_t> Crunch(const Picture& p) {
  Encoder e;
  int pendingLines = 0;
  for (int r = p.origin - 1; r < kRows; ++r) {
    int length = 0;
    for (int c = 0; c < kColumns; ++c) {
      if (p.cells[r][c].drawn) length = c + 1;
    }
    if (length > 0) {
      e.out.insert(e.out.end(), pendingLines, kCodeNextLine);
      pendingLines = 0;
      for (int c = 0; c < length;) {
        const PictureCell& cell = p.cells[r][c];
        int k = c + 1;
        while (k < length && p.cells[r][k].ch == cell.ch && p.cells[r][k].attr == cell.attr) ++k;
        e.SetAttribute(cell.attr);
        e.Run(cell.ch, k - c);
        c = k;
      }
    }
    ++pendingLines;
  }
  if (e.out.size() > 0xFFFF) throw Fault("stream longer than 65535 bytes");
  return e.out;
}

uint16_t Destination(const Picture& p) {
  return static_cast<uint16_t>((p.origin - 1) * 160);
}

// The decoder must give back exactly the picture, and nothing outside it.
void Verify(const Screen& s, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> video(32768, 0xEE);
  DrawCrunchedScreen(video.data(), stream.data(), Destination(s.picture),
                     static_cast<uint16_t>(stream.size()));
  for (size_t i = 0; i < video.size(); i += 2) {
    const size_t r = i / 160, c = (i % 160) / 2;
    const PictureCell* cell = r < kRows ? &s.picture.cells[r][c] : nullptr;
    const bool ok = cell && cell->drawn ? video[i] == cell->ch && video[i + 1] == cell->attr
                                        : video[i] == 0xEE && video[i + 1] == 0xEE;
    if (!ok) {
      throw Fault(s.name + ": stream does not decode to the picture at row " +
                  std::to_string(r + 1) + " column " + std::to_string(c + 1));
    }
  }
}

// ---------------------------------------------------------------- reading every screen

std::vector<Screen> ReadScreens(const std::vector<fs::path>& files) {
  std::vector<Screen> screens;
  for (const auto& path : files) {
    const std::string ext = path.extension().string();
    if (ext == ".font" || ext == ".layout") continue;
    const std::string where = path.filename().string();
    if (ext == ".pieces") {
      const PieceSet set = ReadPieces(path);
      for (int n = 1; n <= set.count; ++n) {
        Canvas canvas = set.frame;
        DrawClock(canvas, set, n / 10, n % 10, where);
        screens.push_back({set.name, n, false, Finish(canvas, where)});
      }
      continue;
    }
    Screen s;
    Canvas canvas;
    Parse(path, canvas, &s, nullptr);
    if (s.name.empty()) throw Fault(where + ": no screen name");
    s.picture = Finish(canvas, where);
    if (s.raw) {
      // A raw picture is 14 whole rows; past its 44 columns every cell is a white blank.
      for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
          PictureCell& cell = s.picture.cells[r][c];
          if (cell.drawn && (r >= 14 || c >= 44)) throw Fault(where + ": outside the logo");
          if (r < 14 && !cell.drawn) cell = {' ', 0x0F, true};
        }
      }
    }
    screens.push_back(s);
  }
  std::sort(screens.begin(), screens.end(), [](const Screen& a, const Screen& b) {
    return a.name != b.name ? a.name < b.name : a.index < b.index;
  });
  for (size_t i = 0; i + 1 < screens.size(); ++i) {
    if (screens[i].name == screens[i + 1].name && screens[i].index == screens[i + 1].index) {
      throw Fault(screens[i].name + " is defined twice");
    }
  }
  return screens;
}

std::string Symbol(const Screen& s) {
  return "k" + s.name + (s.index ? std::to_string(s.index) : "");
}

void WriteBytes(std::ostream& out, const std::string& name, const uint8_t* data, size_t size) {
  out << "const uint8_t " << name << "[" << size << "] = {";
  for (size_t i = 0; i < size; ++i) out << (i % 24 ? "" : "\n   ") << " " << int(data[i]) << ",";
  out << "\n};\n";
}

std::vector<uint8_t> RawBytes(const Picture& p) {
  std::vector<uint8_t> bytes;
  for (int r = 0; r < 14; ++r) {
    for (const PictureCell& cell : p.cells[r]) bytes.insert(bytes.end(), {cell.ch, cell.attr});
  }
  return bytes;
}

void WriteIfChanged(const fs::path& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream old;
  old << in.rdbuf();
  if (in && old.str() == text) return;
  std::ofstream(path, std::ios::binary) << text;
}

void WriteSources(const std::vector<Screen>& screens, const fs::path& dir) {
  std::ostringstream data, authored;
  data << "// Generated by screenc from src/screens; do not edit.\n"
          "#include \"screens/catalogue.h\"\n\nnamespace qv {\n\nnamespace {\n\n";
  std::map<std::string, int> families;
  for (const Screen& s : screens) {
    if (s.index) families[s.name] = std::max(families[s.name], s.index);
    if (s.raw) {
      const auto bytes = RawBytes(s.picture);
      WriteBytes(data, Symbol(s), bytes.data(), bytes.size());
    } else {
      const auto stream = Crunch(s.picture);
      Verify(s, stream);
      WriteBytes(data, Symbol(s), stream.data(), stream.size());
    }
  }
  data << "\n}  // namespace\n\n";
  for (const auto& [name, count] : families) {
    data << "CrunchedScreen " << name << "(int n) {\n  static const CrunchedScreen all[" << count
         << "] = {";
    for (int n = 1; n <= count; ++n) {
      const std::string sym = "k" + name + std::to_string(n);
      // name is captured by an init-capture: clang 14 cannot capture a structured binding.
      const bool present = std::any_of(
          screens.begin(), screens.end(),
          [&, &name = name](const Screen& s) { return s.name == name && s.index == n; });
      if (!present) throw Fault(name + " " + std::to_string(n) + " is missing");
      data << "\n      {" << sym << ", sizeof " << sym << "},";
    }
    data << "\n  };\n  if (n < 1 || n > " << count << ") return {nullptr, 0};\n"
         << "  return all[n - 1];\n}\n\n";
  }
  for (const Screen& s : screens) {
    if (s.index) continue;
    if (s.raw) {
      data << "const uint8_t* " << s.name << "() { return " << Symbol(s) << "; }\n\n";
    } else {
      data << "CrunchedScreen " << s.name << "() { return {" << Symbol(s) << ", sizeof "
           << Symbol(s) << "}; }\n\n";
    }
  }
  data << "}  // namespace qv\n";

  // The pictures as authored, beside what the catalogue gives for them, for the tests that
  // hold the decoder and the streams to the pictures.
  authored << "// Generated by screenc from src/screens; do not edit.\n"
              "#include \"screens_authored.h\"\n\n#include \"screens/catalogue.h\"\n\n"
              "namespace qv {\n\nnamespace {\n\n";
  for (const Screen& s : screens) {
    std::vector<uint8_t> cells;
    for (const auto& row : s.picture.cells) {
      for (const PictureCell& cell : row) {
        cells.insert(cells.end(), {cell.ch, cell.attr, static_cast<uint8_t>(cell.drawn)});
      }
    }
    WriteBytes(authored, Symbol(s) + "Cells", cells.data(), cells.size());
  }
  authored << "\n}  // namespace\n\nconst std::vector<AuthoredScreen>& AuthoredScreens() {\n"
              "  static const std::vector<AuthoredScreen> all = {\n";
  for (const Screen& s : screens) {
    const std::string call = s.name + "(" + (s.index ? std::to_string(s.index) : "") + ")";
    authored << "      {\"" << s.name << "\", " << s.index << ", " << (s.raw ? "true" : "false")
             << ", " << Destination(s.picture) << ", "
             << (s.raw ? "{" + call + ", " + std::to_string(14 * 160) + "}" : call) << ", "
             << Symbol(s) << "Cells},\n";
  }
  authored << "  };\n  return all;\n}\n\n}  // namespace qv\n";

  const std::string header =
      "// Generated by screenc: every screen as authored, cell by cell.\n"
      "#pragma once\n\n#include <cstdint>\n#include <vector>\n\n"
      "#include \"screens/crunched.h\"\n\nnamespace qv {\n\n"
      "struct AuthoredScreen {\n"
      "  const char* name;\n"
      "  int index;       // 0 for a single screen, else its number in the family\n"
      "  bool raw;        // stored cell by cell instead of crunched\n"
      "  uint16_t destination;\n"
      "  CrunchedScreen stream;  // as the catalogue gives it; the raw cells for a raw one\n"
      "  const uint8_t* cells;  // 80 x 25 cells of character, attribute, drawn flag\n"
      "};\n\n"
      "const std::vector<AuthoredScreen>& AuthoredScreens();\n\n}  // namespace qv\n";
  fs::create_directories(dir);
  WriteIfChanged(dir / "screens_data.cpp", data.str());
  WriteIfChanged(dir / "screens_authored.cpp", authored.str());
  WriteIfChanged(dir / "screens_authored.h", header);
}

// ---------------------------------------------------------------- showing

// What the user sees: the stream decoded onto a cleared screen (raw pictures copied).
void Show(const Screen& s, bool colour) {
  std::vector<uint8_t> video(32768, 0);
  for (size_t i = 1; i < video.size(); i += 2) video[i] = 0x07;
  if (s.raw) {
    const auto bytes = RawBytes(s.picture);
    std::copy(bytes.begin(), bytes.end(), video.begin());
  } else {
    const auto stream = Crunch(s.picture);
    DrawCrunchedScreen(video.data(), stream.data(), Destination(s.picture),
                       static_cast<uint16_t>(stream.size()));
  }
  std::cout << s.name;
  if (s.index) std::cout << ' ' << s.index;
  std::cout << "\n";
  for (int r = 0; r < kRows; ++r) {
    std::string line;
    for (int c = 0; c < kColumns; ++c) {
      const uint8_t ch = video[(r * 80 + c) * 2], attr = video[(r * 80 + c) * 2 + 1];
      if (colour) {
        const Rgb fg = kVgaPalette[attr & 15], bg = kVgaPalette[(attr >> 4) & 7];
        char esc[64];
        std::snprintf(esc, sizeof esc, "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm", fg.r, fg.g, fg.b, bg.r,
                      bg.g, bg.b);
        line += esc;
      }
      AppendUtf8(line, kCp437Glyphs[ch]);
    }
    std::cout << line << (colour ? "\x1b[0m\n" : "\n");
  }
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    std::cerr << "usage: screenc --out DIR FILE... | --show FILE... | --text FILE...\n";
    return 2;
  }
  size_t first = args[0] == "--out" ? 2 : 1;
  std::vector<fs::path> files(args.begin() + first, args.end());
  const auto screens = ReadScreens(files);
  if (args[0] == "--out") {
    WriteSources(screens, args[1]);
  } else {
    for (const Screen& s : screens) Show(s, args[0] == "--show");
  }
  return 0;
}

}  // namespace qv::screenc

int main(int argc, char** argv) {
  try {
    return qv::screenc::Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "screenc: " << e.what() << "\n";
    return 1;
  }
}
