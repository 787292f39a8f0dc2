/*
 * Render marks the rows that differ from the kept frame, stores a copy of the new one and passes
 * control to Refresh. Refresh settles the geometry, has Compose rebuild want_ for the marked rows,
 * and emits the cells where want_ and shown_ disagree. The pen, cursor and shown_ fields record
 * what earlier calls returned, so the output must reach the terminal whole and in order. Once
 * valid_ is cleared that record no longer counts, and the next Refresh clears the screen and draws
 * everything. A terminal too small for the picture gets a centred notice instead.
 */
#include "platform/terminal/presenter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/palette.h"
#include "platform/raster/raster.h"
#include "platform/terminal/terminal_writes.h"

namespace qv {
namespace {

// Colours are at most 0xFFFFFF, so a cell filled with this value equals no composed cell and is
// sure to be written.
constexpr uint32_t kUnknown = 0xFFFFFFFF;

// The top byte of rgb must be zero, as the first shift is not masked. 0xAA5500 becomes "170;85;0".
void AppendRgb(std::string& out, uint32_t rgb) {
  AppendNumber(out, rgb >> 16);
  out += ';';
  AppendNumber(out, (rgb >> 8) & 0xFF);
  out += ';';
  AppendNumber(out, rgb & 0xFF);
}

// Greedy word wrap of the notice to the terminal's width.
std::vector<std::string> Wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line, word;
  auto flushWord = [&] {
    if (word.empty()) return;
    // The 1 is the joining space: at width 10, "needs an" (8) and "80" (2) would take 11, so a new
    // line starts.
    if (!line.empty() && int(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    // A word wider than the terminal is cut, not split, and max keeps at least one character of
    // it.
    line += word.substr(0, size_t(std::max(width, 1)));
    word.clear();
  };
  for (char c : text) {
    if (c == ' ')
      flushWord();
    else
      word += c;
  }
  // The text need not end in a space, so the last word is still pending here.
  flushWord();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void Presenter::Resize(int columns, int rows) {
  termColumns_ = std::max(columns, 1);
  termRows_ = std::max(rows, 1);
  valid_ = false;
}

uint32_t Presenter::Colour(uint8_t pc, bool grey, const AdapterLook& look) const {
  Rgb c = look.ownPalette ? look.palette[pc & 15] : kVgaPalette[pc & 15];
  if (grey) {
    uint8_t level = Luminance(c);
    if (!trueColour_) return NearestGreyColour(level);
    c = {level, level, level};
  }
  // Without 24-bit colour only the number is passed on, so the adapter's own palette has no effect
  // except through the grey path.
  if (!trueColour_) return pc & 15;
  return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// Reads frame_, so it has to run after the new frame is stored and before Compose looks colours
// up.
void Presenter::MakeColours() {
  for (int i = 0; i < 16; ++i) colours_[size_t(i)] = Colour(uint8_t(i), frame_.grey, frame_.look);
}

// Sends one sequence holding only the halves that changed, or both when the pen is unknown.
// Without 24-bit colour, foreground 12 is sent as 90 plus the table's entry for 4.
void Presenter::SetColours(std::string& out, const TermCell& c) {
  bool fg = !penKnown_ || penFg_ != c.fg;
  bool bg = !penKnown_ || penBg_ != c.bg;
  if (!fg && !bg) return;
  out += "\x1b[";
  if (fg) {
    if (trueColour_) {
      out += "38;2;";
      AppendRgb(out, c.fg);
    } else {
      AppendNumber(out, (c.fg >= 8 ? 90u : 30u) + kPcToAnsi[c.fg & 7]);
    }
  }
  if (bg) {
    if (fg) out += ';';
    if (trueColour_) {
      out += "48;2;";
      AppendRgb(out, c.bg);
    } else {
      AppendNumber(out, (c.bg >= 8 ? 100u : 40u) + kPcToAnsi[c.bg & 7]);
    }
  }
  out += 'm';
  penFg_ = c.fg;
  penBg_ = c.bg;
  penKnown_ = true;
}

void Presenter::Compose(const ScreenFrame& f, bool blinkOn) {
  // Rows that are not dirty keep their earlier composition, so a change of width must come with
  // every row dirty; Refresh sees to that by clearing valid_.
  want_.resize(size_t(width_) * size_t(height_));
  rowBlinks_.resize(size_t(f.rows));
  for (int y = 0; y < f.rows; ++y) {
    if (!rowDirty_[size_t(y)]) continue;
    bool blinks = false;
    // With the adapter's blink off, bit 7 is the background's intensity.
    const bool blinkMode = f.look.blinkEnabled;
    for (int x = 0; x < f.columns; ++x) {
      // Two bytes a cell, character then attribute: in 80 columns, column 5 of row 2 starts at (2
      // * 80 + 5) * 2 = 330.
      const uint8_t* cell = &cells_[(size_t(y) * size_t(f.columns) + size_t(x)) * 2];
      uint8_t attr = cell[1];
      if (f.pointerVisible && x == f.pointerColumn && y == f.pointerRow)
        attr = PointerAttribute(attr);
      TermCell t;
      t.glyph = kCp437Glyphs[cell[0]];
      // Attribute 0x9E has background 1 in blink mode and 9 otherwise; its foreground is 14 either
      // way.
      t.bg = colours_[(attr >> 4) & (blinkMode ? 7 : 15)];
      t.fg = colours_[attr & 15];
      if (blinkMode && (attr & 0x80)) {
        blinks = true;
        // The hidden phase paints the glyph in its background colour.
        if (!blinkOn) t.fg = t.bg;
      }
      TermCell* row = &want_[size_t(y) * size_t(width_)];
      row[x * cellWidth_] = t;
      if (cellWidth_ == 2) row[x * 2 + 1] = {U' ', t.fg, t.bg};
    }
    rowBlinks_[size_t(y)] = blinks;
  }
  // Skipped rows keep their old flag, so the search covers the whole frame.
  frameBlinks_ = std::find(rowBlinks_.begin(), rowBlinks_.end(), true) != rowBlinks_.end();
}

void Presenter::DrawNotice(std::string& out) {
  char text[96];
  std::snprintf(text, sizeof text, "quixview needs an %d x %d terminal (now %d x %d)", width_,
                height_, termColumns_, termRows_);
  // The text holds both sizes, so a changed size also changes the text and draws it again.
  if (valid_ && shownNotice_ == text) return;
  // Colours are reset first, because many terminals erase with the current background.
  out += "\x1b[0m\x1b[2J";
  std::vector<std::string> lines = Wrap(text, termColumns_);
  int top = std::max(0, (termRows_ - int(lines.size())) / 2);
  for (size_t i = 0; i < lines.size() && top + int(i) < termRows_; ++i) {
    MoveTo(out, std::max(0, (termColumns_ - int(lines[i].size())) / 2), top + int(i));
    out += lines[i];
  }
  shownNotice_ = text;
  penKnown_ = false;
  cursorX_ = cursorY_ = -1;
}

std::string Presenter::Render(const ScreenFrame& frame, uint64_t nowNs) {
  if (frame.cells == nullptr || frame.columns <= 0 || frame.rows <= 0) return {};
  // The rows that changed since the last frame; a change of shape, palette
  // or pointer needs more.
  const size_t rowBytes = size_t(frame.columns) * 2;
  const bool sameShape = haveFrame_ && frame.columns == frame_.columns &&
                         frame.rows == frame_.rows && frame.grey == frame_.grey &&
                         frame.look.blinkEnabled == frame_.look.blinkEnabled &&
                         frame.look.ownPalette == frame_.look.ownPalette &&
                         frame.look.palette == frame_.look.palette;
  rowDirty_.resize(size_t(frame.rows));
  for (int y = 0; y < frame.rows; ++y) {
    // Earlier marks are kept, since Refresh leaves them in place while the notice shows. The
    // sameShape test must come before memcmp: cells_ may be empty or of another size.
    rowDirty_[size_t(y)] = rowDirty_[size_t(y)] || !sameShape ||
                           std::memcmp(&cells_[size_t(y) * rowBytes],
                                       frame.cells + size_t(y) * rowBytes, rowBytes) != 0;
  }
  if (sameShape &&
      (frame.pointerVisible != frame_.pointerVisible ||
       frame.pointerColumn != frame_.pointerColumn || frame.pointerRow != frame_.pointerRow)) {
    // A moving pointer leaves the cells' bytes alone, so the rows it left and entered are marked
    // by hand.
    for (int y : {frame.pointerRow, frame_.pointerRow}) {
      if (y >= 0 && y < frame.rows) rowDirty_[size_t(y)] = true;
    }
  }
  frame_ = frame;
  cells_.assign(frame.cells, frame.cells + size_t(frame.rows) * rowBytes);
  // From here the frame points at our copy, so Refresh can draw it after the caller's buffer has
  // changed.
  frame_.cells = cells_.data();
  haveFrame_ = true;
  if (!sameShape) MakeColours();
  return Refresh(nowNs);
}

std::string Presenter::Refresh(uint64_t nowNs) {
  if (!haveFrame_) return {};
  const ScreenFrame& f = frame_;
  // Frames of up to 40 columns are drawn double width, so 40 columns take 80.
  int cellWidth = f.columns <= 40 ? 2 : 1;
  int width = f.columns * cellWidth, height = f.rows;
  bool fits = termColumns_ >= width && termRows_ >= height;
  if (cellWidth != cellWidth_ || width != width_ || height != height_ || fits != fits_) {
    valid_ = false;
  }
  cellWidth_ = cellWidth, width_ = width, height_ = height, fits_ = fits;
  originX_ = std::max(0, (termColumns_ - width) / 2);
  originY_ = std::max(0, (termRows_ - height) / 2);

  std::string body;
  bool wasValid = valid_;
  if (!fits_) {
    DrawNotice(body);
    valid_ = true;
    bool hide = cursorShown_ || !wasValid;
    cursorShown_ = false;
    // want_ is not kept up while the notice shows, so the picture's return composes all rows.
    composed_ = false;
    if (body.empty() && !hide) return {};
    return "\x1b[?2026h" + std::string(hide ? "\x1b[?25l" : "") + body + "\x1b[?2026l";
  }
  shownNotice_.clear();

  // Only changed rows are composed and compared, unless what the terminal
  // shows or the blink phase asks for all of them.
  bool blinkOn = (nowNs / kBlinkHalfPeriodNs) % 2 == 0;
  if (!valid_ || !composed_ || rowDirty_.size() != size_t(f.rows) ||
      rowBlinks_.size() != size_t(f.rows)) {
    rowDirty_.assign(size_t(f.rows), true);
  } else if (blinkOn != composedBlinkOn_) {
    // A new phase changes only the rows that blink.
    for (size_t y = 0; y < rowDirty_.size(); ++y) rowDirty_[y] = rowDirty_[y] || rowBlinks_[y];
  }
  Compose(f, blinkOn);
  composed_ = true;
  composedBlinkOn_ = blinkOn;
  if (!valid_) {
    body += "\x1b[0m\x1b[2J";
    // Blank cells get written too, as no cell counts as known after the clear.
    shown_.assign(want_.size(), TermCell{kUnknown, kUnknown, kUnknown});
    penKnown_ = false;
    cursorX_ = cursorY_ = -1;
    cursorShape_ = -1;
    valid_ = true;
    fontNoticeShown_ = false;
  }

  // Cells: runs of changes, with short unchanged gaps written over rather
  // than jumped (a jump costs more bytes than a few cells).
  constexpr int kMaxGap = 3;
  int penX = -1, penY = -1;
  for (int y = 0; y < height_; ++y) {
    if (!rowDirty_[size_t(y)]) continue;
    rowDirty_[size_t(y)] = false;
    for (int x = 0; x < width_; ++x) {
      size_t i = size_t(y) * size_t(width_) + size_t(x);
      if (want_[i] == shown_[i]) continue;
      // With changes at columns 10 and 13 the pen stands at 11, so 11 and 12 are written again.
      // They already match shown_, which needs no update.
      if (penY == y && x > penX && x - penX <= kMaxGap) {
        for (int g = penX; g < x; ++g) {
          const TermCell& c = want_[size_t(y) * size_t(width_) + size_t(g)];
          SetColours(body, c);
          AppendUtf8(body, c.glyph);
        }
      } else if (penY != y || penX != x) {
        MoveTo(body, originX_ + x, originY_ + y);
      }
      SetColours(body, want_[i]);
      AppendUtf8(body, want_[i].glyph);
      shown_[i] = want_[i];
      penX = x + 1, penY = y;
    }
  }

  // A font of the picture's own cannot show in a terminal: a line under the
  // picture says so, where there is room for one.
  bool fontNotice = f.look.font != nullptr && originY_ + height_ < termRows_;
  if (fontNotice != fontNoticeShown_) {
    MoveTo(body, 0, originY_ + height_);
    body += "\x1b[0m\x1b[2K";
    if (fontNotice) {
      std::string text = "The picture's own font cannot show here: code page 437 stands in.";
      text.resize(std::min(text.size(), size_t(termColumns_)));
      MoveTo(body, std::max(0, (termColumns_ - int(text.size())) / 2), originY_ + height_);
      body += text;
    }
    // The reset above changed the pen behind SetColours' back.
    penKnown_ = false;
    fontNoticeShown_ = fontNotice;
  }

  // The cursor: hidden while drawing, then shown at its place and shape.
  bool visible = f.cursorVisible && f.cursorColumn >= 0 && f.cursorColumn < f.columns &&
                 f.cursorRow >= 0 && f.cursorRow < f.rows;
  std::string tail;
  // After a redraw from scratch the terminal's cursor state is unknown.
  bool hide = (cursorShown_ || !wasValid) && !body.empty();
  if (visible) {
    int cx = originX_ + f.cursorColumn * cellWidth_, cy = originY_ + f.cursorRow;
    // Start lines 0-4 of the 8-line cell make a block, later ones an underline.
    int shape = (f.cursorStart & 0x1F) < 5 ? 1 : 3;
    // Drawing moves the terminal's cursor, so with a body its place is sent even if unchanged.
    if (!body.empty() || cx != cursorX_ || cy != cursorY_) MoveTo(tail, cx, cy);
    if (shape != cursorShape_) {
      shapeSent_ = true;
      tail += linuxConsole_ ? (shape == 1 ? "\x1b[?6c" : "\x1b[?2c")
              : shape == 1  ? "\x1b[1 q"
                            : "\x1b[3 q";
    }
    if (hide || !cursorShown_) tail += "\x1b[?25h";
    cursorX_ = cx, cursorY_ = cy, cursorShape_ = shape;
  } else if (cursorShown_ || !wasValid) {
    hide = true;
  }
  cursorShown_ = visible;
  return SynchronizedUpdate(hide, body, tail);
}

uint64_t Presenter::NextBlinkNs(uint64_t nowNs) const {
  if (!haveFrame_ || !frameBlinks_ || !fits_) return UINT64_MAX;
  // The next boundary is strictly later than nowNs, even when nowNs lies on one.
  return (nowNs / kBlinkHalfPeriodNs + 1) * kBlinkHalfPeriodNs;
}

void Presenter::MapPointer(int termColumn, int termRow, int& column, int& row) const {
  column = row = 0;
  if (!haveFrame_ || !fits_) return;
  // With a picture 80 wide in 100 columns originX_ is 10; terminal column 13 gives x = 2, which is
  // model column 2 when cells are two wide.
  int x = termColumn - 1 - originX_, y = termRow - 1 - originY_;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  column = x / cellWidth_ + 1;
  row = y + 1;
}

}  // namespace qv
