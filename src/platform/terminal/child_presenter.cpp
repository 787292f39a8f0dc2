/*
 * Draws a child's screen by comparing its cells with a remembered copy and emitting text and
 * escape sequences for those that differ. Render walks the grid row by row, has SetPen switch
 * attributes and colours where they change, and settles the cursor last. Cells, pen and cursor are
 * recorded as the bytes are built, so the returned strings must reach the terminal in order; after
 * anything else has drawn there, Invalidate has to come before the next Render.
 */
#include "platform/terminal/child_presenter.h"

#include "platform/cp437.h"
#include "platform/terminal/terminal_writes.h"

namespace qv {
namespace {

// The xterm 256-colour cube and grey ramp index nearest to a colour, for
// terminals without 24-bit colour.
unsigned Nearest256(uint32_t rgb) {
  // Cube levels stand for 0, 95, 135, 175, 215 and 255, so the cuts lie midway between neighbours:
  // 114 gives level 1, 115 gives (115 - 35) / 40 = 2.
  auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  // Red is not masked, so the top byte of rgb must be zero.
  int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
  int cr = level(r), cg = level(g), cb = level(b);
  auto cubeValue = [](int l) { return l == 0 ? 0 : 55 + 40 * l; };
  int cubeDist = (r - cubeValue(cr)) * (r - cubeValue(cr)) +
                 (g - cubeValue(cg)) * (g - cubeValue(cg)) +
                 (b - cubeValue(cb)) * (b - cubeValue(cb));
  int grey = (r + g + b) / 3;
  // The upper clamp keeps the index within 255: a grey of 248 would otherwise give step 24 and
  // index 256.
  int gi = grey < 8 ? 0 : grey > 238 ? 23 : (grey - 8) / 10;
  int gv = 8 + 10 * gi;
  int greyDist = (r - gv) * (r - gv) + (g - gv) * (g - gv) + (b - gv) * (b - gv);
  // A tie goes to the cube. For 0x808080 the cube offers 135 (distance 147) and the ramp 128
  // (distance 0), so the result is 232 + 12 = 244.
  if (greyDist < cubeDist) return unsigned(232 + gi);
  return unsigned(16 + 36 * cr + 6 * cg + cb);
}

}  // namespace

// Each piece starts with ';', so it must follow a parameter already written, here the 0 that opens
// SetPen's sequence.
void ChildPresenter::AppendColour(std::string& out, const ChildColour& c, bool fg) const {
  switch (c.kind) {
    case ChildColour::Kind::Default:
      out += fg ? ";39" : ";49";
      return;
    case ChildColour::Kind::Indexed:
      if (c.index < 8) {
        out += ';';
        AppendNumber(out, (fg ? 30u : 40u) + c.index);
      } else if (c.index < 16) {
        out += ';';
        // The bright half has its own range: index 9 becomes 91 as foreground, 101 as background.
        AppendNumber(out, (fg ? 90u : 100u) + c.index - 8u);
      } else {
        out += fg ? ";38;5;" : ";48;5;";
        AppendNumber(out, c.index);
      }
      return;
    case ChildColour::Kind::Rgb:
      if (trueColour_) {
        out += fg ? ";38;2;" : ";48;2;";
        AppendNumber(out, c.rgb >> 16);
        out += ';';
        AppendNumber(out, (c.rgb >> 8) & 0xFF);
        out += ';';
        AppendNumber(out, c.rgb & 0xFF);
      } else {
        out += fg ? ";38;5;" : ";48;5;";
        AppendNumber(out, Nearest256(c.rgb));
      }
      return;
  }
}

void ChildPresenter::SetPen(std::string& out, const ChildCell& cell) {
  Pen want{cell.attrs, cell.fg, cell.bg};
  if (penKnown_ && want == pen_) return;
  // One full setting: simpler than working out which attributes to turn off.
  out += "\x1b[0";
  if (cell.attrs & kChildBold) out += ";1";
  if (cell.attrs & kChildDim) out += ";2";
  if (cell.attrs & kChildItalic) out += ";3";
  if (cell.attrs & kChildUnderline) out += ";4";
  if (cell.attrs & kChildBlink) out += ";5";
  if (cell.attrs & kChildReverse) out += ";7";
  if (cell.attrs & kChildStrike) out += ";9";
  AppendColour(out, cell.fg, true);
  AppendColour(out, cell.bg, false);
  out += 'm';
  pen_ = want;
  penKnown_ = true;
}

std::string ChildPresenter::Render(const ChildScreen& s) {
  std::string body;
  bool wasValid = valid_;
  if (!valid_ || s.columns != columns_ || s.rows != rows_) {
    columns_ = s.columns, rows_ = s.rows;
    body += "\x1b[0m\x1b[2J";
    ChildCell unknown;
    unknown.width = 255;  // matches no cell
    shown_.assign(size_t(columns_) * size_t(rows_), unknown);
    penKnown_ = false;
    // -1 matches no real position or shape, so a visible cursor is placed and shaped again.
    cursorX_ = cursorY_ = cursorShape_ = -1;
    valid_ = true;
    wasValid = false;
  }
  // Where the terminal's cursor stands after the last cell drawn; -1 means unknown and forces a
  // MoveTo.
  int penX = -1, penY = -1;
  for (int y = 0; y < rows_; ++y) {
    for (int x = 0; x < columns_; ++x) {
      size_t i = size_t(y) * size_t(columns_) + size_t(x);
      const ChildCell& c = s.cells[i];
      if (c.width == 0) continue;  // drawn with its left half
      bool wide = c.width == 2 && x + 1 < columns_;
      bool same = c == shown_[i] && (!wide || s.cells[i + 1] == shown_[i + 1]);
      if (same) continue;
      if (penY != y || penX != x) MoveTo(body, x, y);
      SetPen(body, c);
      if (c.text[0] == 0) {
        body += ' ';
      } else {
        for (int k = 0; k < kChildCellChars && c.text[k] != 0; ++k) AppendUtf8(body, c.text[k]);
      }
      shown_[i] = c;
      // The loop skips right halves, so without this copy the comparison above would fail and
      // redraw the glyph in each frame.
      if (wide) shown_[i + 1] = s.cells[i + 1];
      penX = x + (wide ? 2 : 1), penY = y;
      // The terminal's cursor stays put after the last column.
      if (penX >= columns_) penX = -1;
    }
  }
  std::string tail;
  // After a full redraw the cursor's real visibility is unknown, so it counts as shown.
  bool hide = (cursorShown_ || !wasValid) && !body.empty();
  if (s.cursorVisible) {
    if (!body.empty() || s.cursorColumn != cursorX_ || s.cursorRow != cursorY_) {
      MoveTo(tail, s.cursorColumn, s.cursorRow);
    }
    // Shape value 1 without blink gives 1 * 2 + 2 = 4.
    int shape = int(s.cursorShape) * 2 + (s.cursorBlink ? 1 : 2);  // DECSCUSR 1-6
    if (shape != cursorShape_ && !linuxConsole_) {
      shapeSent_ = true;
      tail += "\x1b[";
      AppendNumber(tail, unsigned(shape));
      tail += " q";
    }
    if (hide || !cursorShown_) tail += "\x1b[?25h";
    cursorX_ = s.cursorColumn, cursorY_ = s.cursorRow, cursorShape_ = shape;
  } else if (cursorShown_ || !wasValid) {
    hide = true;
  }
  cursorShown_ = s.cursorVisible;
  return SynchronizedUpdate(hide, body, tail);
}

}  // namespace qv
