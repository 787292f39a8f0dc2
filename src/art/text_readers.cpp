// The formats drawn by a cursor over an 80-column page: PCBoard's @ codes
// and TundraDraw's 24-bit colour commands.
#include <algorithm>
#include <cstring>
#include <map>

#include "art/picture_readers.h"

namespace qv {

namespace {

constexpr int kPageWidth = 80;

// An 80-column page that grows downwards as the cursor writes, within a
// budget of cells.
class Canvas {
 public:
  // The limit counts cells, not bytes: a 100-byte file may fill 6400 cells, or 80 rows, and a
  // 10-byte file gets the minimum of 4000, or 50 rows. The Picture is written through a reference
  // and must outlive the canvas.
  Canvas(Picture& p, size_t fileBytes)
      : p_(p), limit_(std::min(size_t(kPictureMaxRows) * kPageWidth, CellBudget(fileBytes))) {
    p_.width = kPageWidth;
    p_.rows = 0;
    p_.cells.clear();
  }
  // False once the budget is spent.
  bool Put(uint8_t ch, uint8_t attr) {
    // x must be within 0 to 79 on entry, since only the row is checked here; the readers clamp the
    // column when they move the cursor.
    if (!Reach(y)) return false;
    uint8_t* c = &p_.cells[(size_t(y) * kPageWidth + size_t(x)) * 2];
    c[0] = ch;
    c[1] = attr;
    if (++x == kPageWidth) x = 0, ++y;
    return true;
  }
  void Clear() {
    p_.cells.clear();
    p_.rows = 0;
    x = y = 0;
  }
  bool Full() const { return full_; }

  int x = 0, y = 0;

 private:
  bool Reach(int row) {
    if (row < p_.rows) return true;
    size_t cells = (size_t(row) + 1) * kPageWidth;
    // At the minimum budget row 49 needs 50 * 80 = 4000 cells and fits; row 50 needs 4080 and sets
    // full_, which ends the readers' loops.
    if (cells > limit_) {
      full_ = true;
      return false;
    }
    size_t old = p_.cells.size();
    p_.cells.resize(cells * 2);
    for (size_t i = old; i < p_.cells.size(); i += 2) p_.cells[i] = ' ', p_.cells[i + 1] = 7;
    p_.rows = row + 1;
    return true;
  }

  Picture& p_;
  size_t limit_;
  bool full_ = false;
};

int Hex(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Ignores case in data, so word must be given in capitals. at must not pass data.size(), or the
// subtraction wraps.
bool StartsWith(std::string_view data, size_t at, const char* word) {
  size_t n = std::strlen(word);
  if (data.size() - at < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(uint8_t(data[at + i])) != uint8_t(word[i])) return false;
  return true;
}

uint32_t Long(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

bool ReadPcBoard(std::string_view data, Picture& p, std::string& error) {
  Canvas page(p, data.size());
  uint8_t attr = 7;
  for (size_t at = 0; at < data.size() && !page.Full(); ++at) {
    uint8_t c = uint8_t(data[at]);
    if (c == 0x1A) break;
    // An @ code that does not parse falls through to the end of the loop body, so its @ and the
    // bytes after it are drawn as text.
    if (c == '@') {
      // @Xbf: background and foreground as two hex digits.
      if (data.size() - at >= 4 && (data[at + 1] == 'X' || data[at + 1] == 'x')) {
        int b = Hex(uint8_t(data[at + 2])), f = Hex(uint8_t(data[at + 3]));
        if (b >= 0 && f >= 0) {
          // @X1F gives 1 << 4 | 15 = 0x1F. The loop's own ++at passes the fourth byte.
          attr = uint8_t(b << 4 | f);
          at += 3;
          continue;
        }
      }
      if (StartsWith(data, at, "@CLS@")) {
        page.Clear();
        at += 4;
        continue;
      }
      if (StartsWith(data, at, "@POS:")) {
        size_t i = at + 5;
        int column = 0;
        // Up to three digits are taken and the closing @ is required. Columns count from 1, so
        // @POS:10@ sets x to 9; 0 becomes 0 and 999 becomes 79.
        while (i < data.size() && i < at + 8 && data[i] >= '0' && data[i] <= '9')
          column = column * 10 + (data[i++] - '0');
        if (i < data.size() && data[i] == '@' && i > at + 5) {
          page.x = std::clamp(column - 1, 0, kPageWidth - 1);
          at = i;
          continue;
        }
      }
    }
    if (c == '\r') {
      page.x = 0;
    } else if (c == '\n') {
      ++page.y;
    } else if (c == '\t') {
      // From column 3 this writes 5 blanks and stops at 8. At the last tab stop it halts at column
      // 79, so a tab does not wrap.
      int next = (page.x / 8 + 1) * 8;
      while (page.x < next && page.x < kPageWidth - 1 && page.Put(' ', attr)) {
      }
    } else {
      page.Put(c, attr);
    }
  }
  if (page.Full()) p.notice = "cut where it would outgrow its file";
  if (p.rows == 0) {
    error = "the PCBoard file draws nothing";
    return false;
  }
  return true;
}

bool ReadTundraDraw(std::string_view view, Picture& p, std::string& error) {
  const uint8_t* d = reinterpret_cast<const uint8_t*>(view.data());
  const size_t size = view.size();
  if (size < 9 || d[0] != 24 || std::memcmp(d + 1, "TUNDRA24", 8) != 0) {
    error = "not a TundraDraw file (no TUNDRA24 header)";
    return false;
  }
  // The cells first with their 24-bit colours, then the colours as a palette.
  struct Colours {
    uint32_t fg, bg;
  };
  std::vector<Colours> colours;
  Canvas page(p, size);
  uint32_t fg = 0xAAAAAA, bg = 0;
  bool cut = false;
  auto put = [&](uint8_t ch) {
    // The attribute is a placeholder: palette numbers are known only after all colours have been
    // seen.
    if (!page.Put(ch, 0)) return;
    size_t n = size_t(p.rows) * kPageWidth;
    if (colours.size() < n) colours.resize(n, {0xAAAAAA, 0});
    // The cell just written: the one before the cursor.
    colours[size_t(page.y) * kPageWidth + size_t(page.x) - 1] = {fg, bg};
  };
  size_t at = 9;
  while (at < size && !page.Full()) {
    uint8_t c = d[at];
    if (c == 1) {
      if (size - at < 9) {
        cut = true;
        break;
      }
      uint32_t row = Long(d + at + 1), column = Long(d + at + 5);
      // Clamped while still unsigned, as a large value could turn negative as an int. The clamped
      // row lies beyond the largest budget, so the next write there fills the canvas.
      page.y = int(std::min<uint32_t>(row, uint32_t(kPictureMaxRows)));
      page.x = int(std::min<uint32_t>(column, kPageWidth - 1));
      at += 9;
      continue;
    }
    if (c == 2 || c == 4 || c == 6) {
      // Command 6 carries both colours and takes 10 bytes; 2 and 4 carry one and take 6.
      size_t need = 2 + (c == 6 ? 8 : 4);
      if (size - at < need) {
        cut = true;
        break;
      }
      const uint8_t* q = d + at + 2;
      // The value 2 in the command marks a foreground and 4 a background; with both, the
      // foreground comes first. The colours stay set for the plain bytes that follow.
      if (c & 2) fg = Long(q) & 0xFFFFFF, q += 4;
      if (c & 4) bg = Long(q) & 0xFFFFFF;
      put(d[at + 1]);
      at += need;
      continue;
    }
    put(c);
    ++at;
  }
  if (cut) p.notice = "the last command is cut short";
  if (page.Full()) p.notice = "cut where it would outgrow its file";
  if (p.rows == 0) {
    error = "the TundraDraw file draws nothing";
    return false;
  }
  colours.resize(size_t(p.rows) * kPageWidth, {0xAAAAAA, 0});

  // The VGA's own colours keep their numbers; others take the numbers of
  // VGA colours the picture does not use, then the nearest one.
  auto rgbOf = [](uint32_t v) { return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
  std::array<Rgb, 16> palette = kVgaPalette;
  std::map<uint32_t, uint8_t> index;
  std::vector<uint32_t> others;
  bool used[16] = {};
  for (const Colours& c : colours) {
    for (uint32_t v : {c.fg, c.bg}) {
      if (index.count(v)) continue;
      auto vga = std::find(kVgaPalette.begin(), kVgaPalette.end(), rgbOf(v));
      if (vga != kVgaPalette.end()) {
        uint8_t n = uint8_t(vga - kVgaPalette.begin());
        index[v] = n;
        used[n] = true;
      } else if (std::find(others.begin(), others.end(), v) == others.end()) {
        others.push_back(v);
      }
    }
  }
  bool nearest = false;
  for (uint32_t v : others) {
    int slot = -1;
    // The highest free number is given out first.
    for (int i = 15; i >= 0 && slot < 0; --i)
      if (!used[i]) slot = i;
    if (slot >= 0) {
      used[slot] = true;
      palette[size_t(slot)] = rgbOf(v);
      index[v] = uint8_t(slot);
      continue;
    }
    nearest = true;
    Rgb c = rgbOf(v);
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < 16; ++i) {
      const Rgb& q = palette[size_t(i)];
      int dr = c.r - q.r, dg = c.g - q.g, db = c.b - q.b;
      int dist = dr * dr + dg * dg + db * db;
      // Strictly less, so the lowest number wins a tie. All 16 entries are taken by now, and
      // replaced ones are compared with their new colours.
      if (dist < bestDistance) bestDistance = dist, best = i;
    }
    index[v] = uint8_t(best);
  }
  for (size_t i = 0; i < colours.size(); ++i)
    p.cells[2 * i + 1] = uint8_t(index[colours[i].bg] << 4 | index[colours[i].fg]);
  // Left empty when no entry changed, so Look() does not ask for a palette of its own.
  if (palette != kVgaPalette) p.palette = palette;
  // A background number from 8 up sets bit 7 of the attribute, which would otherwise mean blink.
  p.iceColours = true;
  if (nearest) {
    if (!p.notice.empty()) p.notice += "; ";
    p.notice += "more than 16 colours: the others show as the nearest";
  }
  return true;
}

}  // namespace qv
