/*
 * Writes values as little-endian frames and applies received frames to a local copy of the
 * emulator's screen. A frame is a type byte, a four-byte size and the payload; AppendCells and
 * AppendScroll build payloads in the layout that ChildAnswers reads. Its Feed has reader_ split
 * the bytes and hands each frame to Apply, which checks cells, scrolls and cursor against the
 * current screen size. Once the reader reports a failure, broken_ makes Feed refuse everything
 * until Reset.
 */
#include "platform/child/child_protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace childproto {

void PutU16(std::string& out, unsigned v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

uint16_t GetU16(const char* p) {
  // char may be signed, so each byte passes through uint8_t; otherwise 0xFF would become -1 and
  // fill the higher bits.
  return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}

uint32_t GetU32(const char* p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
         uint32_t(uint8_t(p[3])) << 24;
}

// size must be the number of payload bytes that follow and fit in 32 bits. For 4 bytes the type is
// followed by 04 00 00 00.
void Header(std::string& out, uint8_t type, size_t size) {
  out += char(type);
  PutU32(out, uint32_t(size));
}

void Frame(std::string& out, uint8_t type, std::string_view payload) {
  Header(out, type, payload.size());
  out.append(payload);
}

namespace {

void PutColour(std::string& out, const ChildColour& c) {
  out += char(c.kind);
  out += char(c.index);
  out += char(c.rgb >> 16);
  out += char(c.rgb >> 8);
  out += char(c.rgb);
}

bool SamePen(const ChildCell& a, const ChildCell& b) {
  return a.attrs == b.attrs && a.fg == b.fg && a.bg == b.bg;
}

}  // namespace

// A cell is a flags byte (character count, same-pen bit, width), four bytes a character and,
// unless the pen equals that of the cell before, eleven bytes of attributes and colours. Three
// one-character cells in one pen take 6 + 16 + 5 + 5 = 32 bytes. The first cell carries its pen,
// so a run can be read on its own.
void AppendCells(std::string& out, int row, int column, const ChildCell* cells, int count) {
  PutU16(out, unsigned(row));
  PutU16(out, unsigned(column));
  PutU16(out, unsigned(count));
  for (int i = 0; i < count; ++i) {
    const ChildCell& c = cells[i];
    int n = 0;
    while (n < kChildCellChars && c.text[n] != 0) ++n;
    bool same = i > 0 && SamePen(c, cells[i - 1]);
    out += char(n | (same ? kCellSamePen : 0) | (std::min<int>(c.width, 2) << kCellWidthShift));
    for (int k = 0; k < n; ++k) PutU32(out, uint32_t(c.text[k]));
    if (!same) {
      out += char(c.attrs);
      PutColour(out, c.fg);
      PutColour(out, c.bg);
    }
  }
}

void AppendScroll(std::string& out, int top, int bottom, int count) {
  PutU16(out, unsigned(top));
  PutU16(out, unsigned(bottom));
  PutU16(out, unsigned(uint16_t(int16_t(count))));
}

// bottom is exclusive, and count may not exceed the region's height in either direction, which
// Apply checks. With top 0, bottom 5 and count 2, moved is 3: rows 2-4 go to 0-2 and rows 3-4 are
// blanked. A count equal to the height just blanks the region.
void ScrollRows(ChildScreen& s, int top, int bottom, int count) {
  const size_t width = size_t(s.columns);
  auto row = [&](int y) { return s.cells.begin() + ptrdiff_t(size_t(y) * width); };
  int moved = bottom - top - std::abs(count);
  if (count > 0) {
    std::copy(row(top + count), row(top + count + moved), row(top));
    std::fill(row(bottom - count), row(bottom), ChildCell{});
  } else {
    // Rows moving down can overlap their destination, so the copy runs from the last cell back.
    std::copy_backward(row(top), row(top + moved), row(bottom));
    std::fill(row(top), row(top - count), ChildCell{});
  }
}

}  // namespace childproto

using namespace childproto;

void ChildAnswers::Reset(int columns, int rows) {
  columns = std::clamp(columns, 1, kMaxSide);
  rows = std::clamp(rows, 1, kMaxSide);
  screen_ = ChildScreen{};
  screen_.columns = columns;
  screen_.rows = rows;
  screen_.cells.assign(size_t(columns) * size_t(rows), ChildCell{});
  mouseMode_ = 0;
  reader_.Reset();
  broken_ = false;
  changed = true;
}

bool ChildAnswers::Feed(const char* bytes, size_t size, std::string& toChild) {
  if (broken_) return false;
  bool ok = reader_.Feed(bytes, size, [&](uint8_t type, std::string_view payload) {
    return Apply(type, payload, toChild);
  });
  if (!ok) {
    broken_ = true;
    reader_.Reset();
  }
  return ok;
}

bool ChildAnswers::Apply(uint8_t type, std::string_view p, std::string& toChild) {
  switch (type) {
    case kOutput:
      toChild.append(p);
      return true;
    case kAck:
      if (p.size() != 4) return false;
      acked_ = GetU32(p.data());
      return true;
    case kGeometry: {
      if (p.size() != 4) return false;
      int columns = GetU16(p.data()), rows = GetU16(p.data() + 2);
      if (columns < 1 || rows < 1 || columns > kMaxSide || rows > kMaxSide) return false;
      if (columns != screen_.columns || rows != screen_.rows) {
        // The emulator sends the whole screen after a new size.
        screen_.columns = columns;
        screen_.rows = rows;
        screen_.cells.assign(size_t(columns) * size_t(rows), ChildCell{});
        screen_.cursorColumn = std::min(screen_.cursorColumn, columns - 1);
        screen_.cursorRow = std::min(screen_.cursorRow, rows - 1);
        changed = true;
      }
      return true;
    }
    case kState: {
      if (p.size() != 7) return false;
      int column = GetU16(p.data()), row = GetU16(p.data() + 2);
      uint8_t flags = uint8_t(p[4]), shape = uint8_t(p[5]);
      // The position is held against the present size, so after growth the geometry frame has to
      // come before a cursor in the new area.
      if (column >= screen_.columns || row >= screen_.rows || shape > 2) return false;
      ChildScreen& s = screen_;
      bool visible = flags & kCursorVisible, blink = flags & kCursorBlink, alt = flags & kAltScreen;
      if (s.cursorColumn != column || s.cursorRow != row || s.cursorVisible != visible ||
          s.cursorBlink != blink || s.altScreen != alt || int(s.cursorShape) != shape) {
        changed = true;
      }
      s.cursorColumn = column, s.cursorRow = row;
      s.cursorVisible = visible, s.cursorBlink = blink, s.altScreen = alt;
      s.cursorShape = ChildCursorShape(shape);
      mouseMode_ = uint8_t(p[6]);
      return true;
    }
    case kCells:
      return Cells(p);
    case kScroll: {
      if (p.size() != 6) return false;
      int top = GetU16(p.data()), bottom = GetU16(p.data() + 2);
      // The cast brings the sign back: 0xFFFE is -2, a scroll down by two rows.
      int count = int16_t(GetU16(p.data() + 4));
      if (top >= bottom || bottom > screen_.rows || count == 0 || std::abs(count) > bottom - top) return false;
      ScrollRows(screen_, top, bottom, count);
      changed = true;
      return true;
    }
    default:
      return false;
  }
}

// Cells are written as they are decoded, so those ahead of a bad one stay changed when this
// returns false.
bool ChildAnswers::Cells(std::string_view p) {
  if (p.size() < 6) return false;
  int row = GetU16(p.data()), column = GetU16(p.data() + 2), count = GetU16(p.data() + 4);
  // The run must end within its row; the pointer taken below relies on it.
  if (row >= screen_.rows || column >= screen_.columns || count > screen_.columns - column) {
    return false;
  }
  size_t at = 6;
  ChildCell* cells = &screen_.cells[size_t(row) * size_t(screen_.columns) + size_t(column)];
  ChildCell pen;
  for (int i = 0; i < count; ++i) {
    if (at >= p.size()) return false;
    uint8_t flags = uint8_t(p[at++]);
    int n = flags & kCellChars;
    int width = (flags >> kCellWidthShift) & 3;
    if (n > kChildCellChars || width > 2 || (flags & 0xC0) != 0) return false;
    if ((flags & kCellSamePen) && i == 0) return false;
    // The 11 is one byte of attributes and two colours of five, so one character with its own pen
    // needs 15. at has not passed p.size() here, so the subtraction below cannot wrap.
    size_t need = size_t(n) * 4 + ((flags & kCellSamePen) ? 0 : 11);
    if (p.size() - at < need) return false;
    ChildCell c;
    for (int k = 0; k < n; ++k, at += 4) {
      uint32_t ch = GetU32(p.data() + at);
      // A zero marks the end of a cell's text, so one inside it would cut the text short.
      if (ch == 0 || ch > 0x10FFFF) return false;
      c.text[k] = char32_t(ch);
    }
    c.width = uint8_t(width);
    if (flags & kCellSamePen) {
      c.attrs = pen.attrs, c.fg = pen.fg, c.bg = pen.bg;
    } else {
      c.attrs = uint8_t(p[at++]);
      for (ChildColour* colour : {&c.fg, &c.bg}) {
        uint8_t kind = uint8_t(p[at]);
        if (kind > uint8_t(ChildColour::Kind::Rgb)) return false;
        colour->kind = ChildColour::Kind(kind);
        colour->index = uint8_t(p[at + 1]);
        colour->rgb = uint32_t(uint8_t(p[at + 2])) << 16 | uint32_t(uint8_t(p[at + 3])) << 8 |
                      uint8_t(p[at + 4]);
        at += 5;
      }
    }
    pen = c;
    // Comparing first means that cells sent again unchanged do not set changed.
    if (!(cells[i] == c)) {
      cells[i] = c;
      changed = true;
    }
  }
  // Bytes left over mean that count and payload disagree, so the frame is refused.
  return at == p.size();
}

}  // namespace qv
