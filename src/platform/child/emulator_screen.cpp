/*
 * Keeps the child's screen as two buffers of cells, primary and alternate, that libvterm's state
 * layer writes through the callback table given to it in Attach(). Each buffer reaches its rows
 * through a table of indices, so scrolling whole rows moves indices and not cells. Writes mark
 * rows dirty, and one scroll is remembered beside them; EmulatorCore takes the scroll first, then
 * reads the dirty rows, then clears the marks. The marks are numbered as the rows stand after the
 * scroll, so that order matters. New and erased cells are copies of pen_, which SetAttr() keeps
 * current.
 */
#include "platform/child/emulator_screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/child/child_canon.h"

namespace qv {

// The kind is read before the conversion, because vterm_state_convert_color_to_rgb() overwrites c
// and with it the marks for default and indexed. Red 0xAA, green 0x55, blue 0 gives rgb 0xAA5500,
// whatever the kind.
ChildColour EmulatorColour(const VTermState* state, VTermColor c, bool foreground) {
  ChildColour out;
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
    out.kind = ChildColour::Kind::Default;
  } else if (VTERM_COLOR_IS_INDEXED(&c)) {
    out.kind = ChildColour::Kind::Indexed;
    out.index = c.indexed.idx;
  } else {
    out.kind = ChildColour::Kind::Rgb;
  }
  vterm_state_convert_color_to_rgb(state, &c);
  out.rgb = uint32_t(c.rgb.red) << 16 | uint32_t(c.rgb.green) << 8 | c.rgb.blue;
  return out;
}

struct EmulatorScreenCallbacks {
  static EmulatorScreen* Of(void* user) { return static_cast<EmulatorScreen*>(user); }

  static int PutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    EmulatorScreen* s = Of(user);
    if (pos.row < 0 || pos.row >= s->rows_ || pos.col < 0 || pos.col >= s->columns_) return 0;
    EmulatorScreen::Cell* row = s->Row(pos.row);
    EmulatorScreen::Cell& c = row[pos.col];
    const uint32_t* chars = info->chars;
    s->dirty_[size_t(pos.row)] = 1;
    const uint8_t flags = info->protected_cell ? EmulatorScreen::kProtected : 0;
    // The common case, taken apart from the loop below: exactly one valid code point, so copying
    // the pen also clears old text.
    if (chars[0] != 0 && chars[1] == 0 && chars[0] <= 0x10FFFF) {
      // One character: the pen's blank with it.
      c = s->pen_;
      c.text[0] = char32_t(chars[0]);
      c.flags = flags;
    } else {
      // Several characters (a base with combining marks), none, or one out of range. Characters
      // beyond kChildCellChars are dropped.
      int n = 0;
      for (; n < kChildCellChars && chars[n] != 0; ++n) {
        c.text[n] = chars[n] <= 0x10FFFF ? char32_t(chars[n]) : char32_t(0xFFFD);
      }
      std::fill(c.text + n, c.text + kChildCellChars, char32_t(0));
      // Without characters the cell keeps its old attributes and colours; only its text and flags
      // are replaced.
      if (n > 0) c.attrs = s->pen_.attrs, c.fg = s->pen_.fg, c.bg = s->pen_.bg;
      c.flags = flags;
    }
    // The cells a wide character covers keep their pen, as libvterm's do.
    for (int k = 1; k < info->width && pos.col + k < s->columns_; ++k) row[pos.col + k].flags |= EmulatorScreen::kRightHalf;
    return 1;
  }

  // The 1 returned tells libvterm the scroll is done; on 0 it would fall back to moving and
  // erasing by callbacks.
  static int ScrollRect(VTermRect r, int downward, int rightward, void* user) {
    Of(user)->ScrollRect(r.start_row, r.end_row, r.start_col, r.end_col, downward, rightward);
    return 1;
  }

  // What vterm_scroll_rect asks of the screen where a scroll is not one of whole rows.
  static int MoveRect(VTermRect dest, VTermRect src, void* user) {
    Of(user)->Move(dest.start_row, dest.end_row, dest.start_col, src.start_row, src.start_col,
                   src.end_col - src.start_col);
    return 1;
  }

  static int Erase(VTermRect r, int selective, void* user) {
    Of(user)->Erase(r.start_row, r.end_row, r.start_col, r.end_col, selective != 0);
    return 1;
  }

  static int SetPenAttr(VTermAttr attr, VTermValue* value, void* user) {
    Of(user)->SetAttr(attr, *value);
    return 1;
  }

  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    EmulatorScreen* s = Of(user);
    // A scroll not yet taken may stay: with every row dirty, each is compared with the viewer's
    // copy after that scroll is applied.
    if (prop == VTERM_PROP_ALTSCREEN) {
      s->buffer_ = value->boolean ? &s->alternate_ : &s->primary_;
      s->AllDirty();
    } else if (prop == VTERM_PROP_REVERSE) {
      s->reverse_ = value->boolean != 0;
      s->AllDirty();
    }
    VTermValueType type = vterm_get_prop_type(prop);
    // Strings are held back because the sink takes an int. Booleans and ints share the value's
    // union, so number reads both.
    if (s->props_ != nullptr && (type == VTERM_VALUETYPE_BOOL || type == VTERM_VALUETYPE_INT)) {
      s->props_(int(prop), value->number, s->user_);
    }
    return 1;
  }

  // delta goes on by reference: libvterm moves its cursor by what is written there.
  static int Resize(int rows, int columns, VTermPos* delta, void* user) {
    Of(user)->Resize(rows, columns, delta->row);
    return 1;
  }

  static int SetLineInfo(int row, const VTermLineInfo* now, const VTermLineInfo* was, void* user) {
    EmulatorScreen* s = Of(user);
    // A line made double-width loses its right half.
    if ((now->doublewidth != was->doublewidth || now->doubleheight != was->doubleheight) && now->doublewidth) {
      s->Erase(row, row + 1, s->columns_ / 2, s->columns_, false);
    }
    return 1;
  }
};

namespace {

// The entries are matched by position to libvterm's struct, so a null must stay in its slot.
const VTermStateCallbacks kStateCallbacks = {
    EmulatorScreenCallbacks::PutGlyph,
    nullptr,  // the cursor is read from the state when asked
    EmulatorScreenCallbacks::ScrollRect,
    nullptr,  // every move comes as a scroll
    EmulatorScreenCallbacks::Erase,
    nullptr,
    EmulatorScreenCallbacks::SetPenAttr,
    EmulatorScreenCallbacks::SetTermProp,
    nullptr,
    EmulatorScreenCallbacks::Resize,
    EmulatorScreenCallbacks::SetLineInfo,
};

}  // namespace

void EmulatorScreen::Attach(VTermState* state, int columns, int rows, PropSink props, void* user) {
  state_ = state;
  props_ = props;
  user_ = user;
  columns_ = columns;
  rows_ = rows;
  for (Buffer* b : {&primary_, &alternate_}) {
    b->cells.assign(size_t(columns_) * size_t(rows_), pen_);
    b->rows.resize(size_t(rows_));
    for (int y = 0; y < rows_; ++y) b->rows[size_t(y)] = uint32_t(y);
  }
  buffer_ = &primary_;
  dirty_.assign(size_t(rows_), 1);
  vterm_state_set_callbacks(state, &kStateCallbacks, this);
}

// One row of pen cells, kept for Erase() to copy from. Its cells are all alike, so comparing the
// first with the pen is enough to know whether it is stale.
const EmulatorScreen::Cell* EmulatorScreen::BlankRow() {
  if (blankRow_.size() != size_t(columns_) || !(blankRow_[0] == pen_)) blankRow_.assign(size_t(columns_), pen_);
  return blankRow_.data();
}

void EmulatorScreen::AllDirty() {
  std::fill(dirty_.begin(), dirty_.end(), uint8_t(1));
}

void EmulatorScreen::ClearDirty() {
  std::fill(dirty_.begin(), dirty_.end(), uint8_t(0));
}

// False also when scrolls cancelled out, such as 3 and then -3; the rows erased on the way are
// still dirty.
bool EmulatorScreen::TakeScroll(Scroll& scroll) {
  scroll = scroll_;
  scroll_ = Scroll{};
  return scroll.count != 0;
}

void EmulatorScreen::ReadRow(int row, ChildCell* out) const {
  const Cell* r = Row(row);
  const uint8_t flip = reverse_ ? kChildReverse : 0;
  for (int x = 0; x < columns_; ++x) {
    const Cell& c = r[x];
    ChildCell& o = out[x];
    if (c.flags & kRightHalf) {
      std::fill(o.text, o.text + kChildCellChars, char32_t(0));
      o.width = 0;
    } else {
      std::copy(c.text, c.text + kChildCellChars, o.text);
      // Width is not stored but follows from the next cell's mark, so a wide character put in the
      // last column reads as width 1.
      o.width = x + 1 < columns_ && (r[x + 1].flags & kRightHalf) ? 2 : 1;
    }
    // Exclusive or: a reversed cell on a reversed screen comes out normal.
    o.attrs = c.attrs ^ flip;
    o.fg = c.fg;
    o.bg = c.bg;
  }
}

void EmulatorScreen::Erase(int top, int bottom, int left, int right, bool selective) {
  top = std::max(top, 0), bottom = std::min(bottom, rows_);
  left = std::max(left, 0), right = std::min(right, columns_);
  if (left >= right) return;
  const Cell* blank = BlankRow();
  for (int y = top; y < bottom; ++y) {
    Cell* row = Row(y);
    if (!selective) {
      std::memcpy(row + left, blank, size_t(right - left) * sizeof(Cell));
    } else {
      for (int x = left; x < right; ++x) {
        if (!(row[x].flags & kProtected)) row[x] = pen_;
      }
    }
    dirty_[size_t(y)] = 1;
  }
}

// Rows and columns are not clipped here; ScrollRect() clips the rectangle before it is split into
// moves.
void EmulatorScreen::Move(int destTop, int destBottom, int destLeft, int srcTop, int srcLeft, int columns) {
  if (columns <= 0) return;
  // Positive when rows move up. From row 3 to row 5 it is -2, and the copy then runs from the
  // bottom row.
  int downward = srcTop - destTop;
  auto one = [&](int y) {
    std::memmove(Row(y) + destLeft, Row(y + downward) + srcLeft, size_t(columns) * sizeof(Cell));
    dirty_[size_t(y)] = 1;
  };
  // Rows are taken before they are written over.
  if (downward < 0) {
    for (int y = destBottom - 1; y >= destTop; --y) one(y);
  } else {
    for (int y = destTop; y < destBottom; ++y) one(y);
  }
}

void EmulatorScreen::ScrollRect(int top, int bottom, int left, int right, int downward, int rightward) {
  top = std::max(top, 0), bottom = std::min(bottom, rows_);
  left = std::max(left, 0), right = std::min(right, columns_);
  int height = bottom - top;
  if (height <= 0 || left >= right || (downward == 0 && rightward == 0)) return;
  // A distance of the full height or more would also put the rotations below out of range;
  // vterm_scroll_rect() just erases the rectangle then.
  if (rightward != 0 || left != 0 || right != columns_ || std::abs(downward) >= height) {
    VTermRect rect{top, bottom, left, right};
    vterm_scroll_rect(rect, downward, rightward, EmulatorScreenCallbacks::MoveRect, EmulatorScreenCallbacks::Erase,
                      this);
    return;
  }
  // Whole rows: the table of rows turns, the rows' marks with it.
  auto rows = buffer_->rows.begin();
  auto dirty = dirty_.begin();
  if (downward > 0) {
    // With top 0, bottom 24 and downward 1, row 0's storage becomes row 23 and is then erased for
    // reuse.
    std::rotate(rows + top, rows + top + downward, rows + bottom);
    std::rotate(dirty + top, dirty + top + downward, dirty + bottom);
    Erase(bottom - downward, bottom, 0, columns_, false);
  } else {
    // With bottom 24 and downward -2 the turn starts at row 22, so rows 22 and 23 come to the top
    // and are erased.
    std::rotate(rows + top, rows + bottom + downward, rows + bottom);
    std::rotate(dirty + top, dirty + bottom + downward, dirty + bottom);
    Erase(top, top - downward, 0, columns_, false);
  }
  if (scroll_.count == 0) {
    scroll_ = Scroll{top, bottom, downward};
  } else if (scroll_.top == top && scroll_.bottom == bottom) {
    // At a net distance of the full height every row has been erased and is dirty, so the count
    // beyond it no longer matters.
    scroll_.count = std::clamp(scroll_.count + downward, -height, height);
  } else {
    // One scroll is told; a second elsewhere is told as its rows.
    std::fill(dirty + top, dirty + bottom, uint8_t(1));
  }
}

void EmulatorScreen::Resize(int rows, int columns, int& deltaRow) {
  // Only when the primary buffer is shown; otherwise both buffers are cut at the bottom and the
  // cursor's shift is left alone.
  if (buffer_ == &primary_ && rows < rows_) {
    // Fewer rows: what is below the cursor and blank goes, then the top.
    VTermPos cursor;
    vterm_state_get_cursorpos(state_, &cursor);
    int y = rows_ - 1;
    for (; y >= rows; --y) {
      if (cursor.row == y) break;
      const Cell* row = Row(y);
      bool blank = true;
      for (int x = 0; x < columns_ && blank; ++x) blank = row[x].text[0] == 0 && !(row[x].flags & kRightHalf);
      if (!blank) break;
    }
    // From 25 rows to 20, with the cursor on row 22 and blanks below, y stops at 22 and up is 3:
    // the top three rows turn to the end, where the copy below leaves them out, and the cursor's
    // row drops by 3.
    int up = y + 1 - rows;
    if (up > 0) {
      std::rotate(primary_.rows.begin(), primary_.rows.begin() + up, primary_.rows.end());
      deltaRow -= up;
    }
  }
  // Copies in the order shown, so the index tables start afresh. rows_ and columns_ must keep the
  // old size until both buffers are done, as the old cells are found by them.
  for (Buffer* b : {&primary_, &alternate_}) {
    std::vector<Cell> cells(size_t(columns) * size_t(rows), pen_);
    for (int y = 0; y < std::min(rows, rows_); ++y) {
      const Cell* from = &b->cells[size_t(b->rows[size_t(y)]) * size_t(columns_)];
      std::copy(from, from + std::min(columns, columns_), &cells[size_t(y) * size_t(columns)]);
    }
    b->cells.swap(cells);
    b->rows.resize(size_t(rows));
    for (int y = 0; y < rows; ++y) b->rows[size_t(y)] = uint32_t(y);
  }
  rows_ = rows;
  columns_ = columns;
  dirty_.assign(size_t(rows_), 1);
  // The viewer's copy starts blank at a new size, so an older scroll has nothing to apply to.
  scroll_ = Scroll{};
}

void EmulatorScreen::SetAttr(VTermAttr attr, const VTermValue& v) {
  // As libvterm's pen keeps them: one bit of a flag, two of the underline,
  // four of the font.
  uint8_t& attrs = pen_.attrs;
  auto set = [&](uint8_t bit, bool on) { attrs = uint8_t(on ? attrs | bit : attrs & ~bit); };
  switch (attr) {
    case VTERM_ATTR_BOLD: set(kChildBold, v.boolean & 1); break;
    case VTERM_ATTR_UNDERLINE: set(kChildUnderline, (v.number & 3) != 0); break;
    case VTERM_ATTR_ITALIC: set(kChildItalic, v.boolean & 1); break;
    case VTERM_ATTR_BLINK: set(kChildBlink, v.boolean & 1); break;
    case VTERM_ATTR_REVERSE: set(kChildReverse, v.boolean & 1); break;
    case VTERM_ATTR_STRIKE: set(kChildStrike, v.boolean & 1); break;
    // Any other font clears the dim bit.
    case VTERM_ATTR_FONT: set(kChildDim, (v.number & 15) == ChildCanon::kFaintFont); break;
    // The RGB value is worked out here, once, and cells copy it with the pen.
    case VTERM_ATTR_FOREGROUND: pen_.fg = EmulatorColour(state_, v.color, true); break;
    case VTERM_ATTR_BACKGROUND: pen_.bg = EmulatorColour(state_, v.color, false); break;
    default: break;
  }
}

}  // namespace qv
