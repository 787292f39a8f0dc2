#include "platform/child/emulator_core.h"

extern "C" {
#include <vterm.h>
}

#include <algorithm>
#include <cstring>

#include "platform/child/child_canon.h"
#include "platform/child/emulator_screen.h"
#include "platform/palette.h"

namespace qv {

using namespace childproto;

namespace {

// libvterm parses one write on its stack; large writes overflow it.
constexpr size_t kFeedPiece = 4096;
// libvterm crashes on a wide character in a one-column terminal.
constexpr int kMinColumns = 2;
// The ways a saved cursor comes back, as the canonical form writes them.
constexpr std::string_view kRestores[] = {"\x1b" "8", "\x1b[?1048l", "\x1b[?1049l"};

VTermModifier Mods(uint8_t mods) {
  return VTermModifier(mods & VTERM_ALL_MODS_MASK);
}

VTermKey KeyOf(ChildKeyCode code) {
  switch (code) {
    case ChildKeyCode::None: return VTERM_KEY_NONE;
    case ChildKeyCode::Enter: return VTERM_KEY_ENTER;
    case ChildKeyCode::Tab: return VTERM_KEY_TAB;
    case ChildKeyCode::Backspace: return VTERM_KEY_BACKSPACE;
    case ChildKeyCode::Escape: return VTERM_KEY_ESCAPE;
    case ChildKeyCode::Up: return VTERM_KEY_UP;
    case ChildKeyCode::Down: return VTERM_KEY_DOWN;
    case ChildKeyCode::Left: return VTERM_KEY_LEFT;
    case ChildKeyCode::Right: return VTERM_KEY_RIGHT;
    case ChildKeyCode::Insert: return VTERM_KEY_INS;
    case ChildKeyCode::Delete: return VTERM_KEY_DEL;
    case ChildKeyCode::Home: return VTERM_KEY_HOME;
    case ChildKeyCode::End: return VTERM_KEY_END;
    case ChildKeyCode::PageUp: return VTERM_KEY_PAGEUP;
    case ChildKeyCode::PageDown: return VTERM_KEY_PAGEDOWN;
    default:
      return VTermKey(VTERM_KEY_FUNCTION(1 + int(code) - int(ChildKeyCode::F1)));
  }
}

}  // namespace

struct EmulatorCallbacks {
  static EmulatorCore* Of(void* user) { return static_cast<EmulatorCore*>(user); }
  static void Output(const char* s, size_t len, void* user) {
    Of(user)->toChild_.append(s, len);
  }
  static int MoveCursor(VTermPos, VTermPos, int, void*) { return 1; }
  static int TermProp(VTermProp prop, VTermValue* val, void* user) {
    if (vterm_get_prop_type(prop) != VTERM_VALUETYPE_STRING) Of(user)->Prop(int(prop), val->number);
    return 1;
  }
  static void OwnProp(int prop, int value, void* user) { Of(user)->Prop(prop, value); }
};

void EmulatorCore::Prop(int prop, int value) {
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: cursorVisible_ = value != 0; break;
    case VTERM_PROP_CURSORBLINK: cursorBlink_ = value != 0; break;
    case VTERM_PROP_ALTSCREEN: altScreen_ = value != 0; break;
    case VTERM_PROP_MOUSE: mouseMode_ = value; break;
    case VTERM_PROP_CURSORSHAPE:
      cursorShape_ = value == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? ChildCursorShape::Underline
                     : value == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? ChildCursorShape::Bar
                                                                : ChildCursorShape::Block;
      break;
    default: break;  // titles and the like: nothing of ours
  }
}

namespace {
// libvterm's screen layer, kept as the reference: no scrollback, no damage
// (libvterm 0.1.4's is not exact enough to keep a copy by: a move across
// damage not yet reported loses it, a combining mark can land unreported);
// what changed is found by comparing the whole screen with what was sent.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,
    nullptr,
    EmulatorCallbacks::MoveCursor,
    EmulatorCallbacks::TermProp,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
}  // namespace

EmulatorCore::EmulatorCore(int columns, int rows, Layer layer) {
  columns_ = std::clamp(columns, kMinColumns, kMaxSide);
  rows_ = std::clamp(rows, 1, kMaxSide);
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, EmulatorCallbacks::Output, this);
  VTermState* state = vterm_obtain_state(vt_);
  // The 16 colours are the VGA's, in ANSI order.
  for (int i = 0; i < 16; ++i) {
    Rgb c = kVgaPalette[kPcToAnsi[i & 7] + (i & 8)];
    VTermColor col;
    vterm_color_rgb(&col, c.r, c.g, c.b);
    vterm_state_set_palette_color(state, i, &col);
  }
  // Default colours as the PC's: light grey on black.
  VTermColor fg, bg;
  vterm_color_rgb(&fg, 0xAA, 0xAA, 0xAA);
  vterm_color_rgb(&bg, 0, 0, 0);
  vterm_state_set_default_colors(state, &fg, &bg);
  if (layer == Layer::Libvterm) {
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  } else {
    own_ = std::make_unique<EmulatorScreen>();
    own_->Attach(state, columns_, rows_, EmulatorCallbacks::OwnProp, this);
    vterm_state_reset(state, 1);
  }
  Sent(columns_, rows_);
}

void EmulatorCore::Sent(int columns, int rows) {
  // What the viewer's copy is after a new size: blank.
  sent_ = ChildScreen{};
  sent_.columns = columns;
  sent_.rows = rows;
  sent_.cells.assign(size_t(columns) * size_t(rows), ChildCell{});
}

EmulatorCore::~EmulatorCore() {
  if (vt_) vterm_free(vt_);
}

void EmulatorCore::ReadCell(int column, int row, ChildCell& c) {
  c = ChildCell{};
  VTermScreenCell vc;
  if (!vterm_screen_get_cell(screen_, VTermPos{row, column}, &vc)) return;
  if (vc.chars[0] == uint32_t(-1)) {
    c.width = 0;  // the right half of a wide character
  } else {
    for (int i = 0; i < kChildCellChars && vc.chars[i] != 0; ++i) {
      c.text[i] = vc.chars[i] <= 0x10FFFF ? vc.chars[i] : 0xFFFD;
    }
    c.width = vc.width == 2 ? 2 : 1;
  }
  c.attrs = uint8_t((vc.attrs.bold ? kChildBold : 0) | (vc.attrs.underline ? kChildUnderline : 0) |
                    (vc.attrs.italic ? kChildItalic : 0) | (vc.attrs.blink ? kChildBlink : 0) |
                    (vc.attrs.reverse ? kChildReverse : 0) | (vc.attrs.strike ? kChildStrike : 0) |
                    (vc.attrs.font == ChildCanon::kFaintFont ? kChildDim : 0));
  const VTermState* state = vterm_obtain_state(vt_);
  c.fg = EmulatorColour(state, vc.fg, true);
  c.bg = EmulatorColour(state, vc.bg, false);
}

void EmulatorCore::Read(ChildScreen& s) {
  s.columns = columns_;
  s.rows = rows_;
  s.cells.resize(size_t(columns_) * size_t(rows_));
  for (int y = 0; y < rows_; ++y) {
    ChildCell* row = &s.cells[size_t(y) * size_t(columns_)];
    if (own_) {
      own_->ReadRow(y, row);
    } else {
      for (int x = 0; x < columns_; ++x) ReadCell(x, y, row[x]);
    }
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
  s.cursorColumn = std::clamp(cursor.col, 0, columns_ - 1);
  s.cursorRow = std::clamp(cursor.row, 0, rows_ - 1);
  s.cursorVisible = cursorVisible_;
  s.cursorBlink = cursorBlink_;
  s.cursorShape = cursorShape_;
  s.altScreen = altScreen_;
}

void EmulatorCore::SendChanges() {
  const size_t width = size_t(columns_);
  auto send = [&](int y, const ChildCell* row) {
    ChildCell* was = &sent_.cells[size_t(y) * width];
    if (std::equal(row, row + width, was)) return;
    scratch_.clear();
    AppendCells(scratch_, y, 0, row, columns_);
    Frame(*out_, kCells, scratch_);
    std::copy(row, row + width, was);
  };
  if (!own_) {
    Read(now_);
    for (int y = 0; y < rows_; ++y) send(y, &now_.cells[size_t(y) * width]);
    return;
  }
  // The viewer's copy is scrolled as the screen was, then given the rows
  // that differ among those written since.
  EmulatorScreen::Scroll scroll;
  if (own_->TakeScroll(scroll)) {
    scratch_.clear();
    AppendScroll(scratch_, scroll.top, scroll.bottom, scroll.count);
    Frame(*out_, kScroll, scratch_);
    ScrollRows(sent_, scroll.top, scroll.bottom, scroll.count);
  }
  row_.resize(width);
  for (int y = 0; y < rows_; ++y) {
    if (!own_->Dirty(y)) continue;
    own_->ReadRow(y, row_.data());
    send(y, row_.data());
  }
  own_->ClearDirty();
}

void EmulatorCore::SendState() {
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
  std::string& out = *out_;
  Header(out, kState, 7);
  PutU16(out, unsigned(std::clamp(cursor.col, 0, columns_ - 1)));
  PutU16(out, unsigned(std::clamp(cursor.row, 0, rows_ - 1)));
  out += char((cursorVisible_ ? kCursorVisible : 0) | (cursorBlink_ ? kCursorBlink : 0) |
              (altScreen_ ? kAltScreen : 0));
  out += char(cursorShape_);
  out += char(mouseMode_);
}

void EmulatorCore::FlushOutput() {
  if (toChild_.empty()) return;
  Frame(*out_, kOutput, toChild_);
  toChild_.clear();
}

void EmulatorCore::Resize(int columns, int rows) {
  columns = std::clamp(columns, kMinColumns, kMaxSide);
  rows = std::clamp(rows, 1, kMaxSide);
  if (columns != columns_ || rows != rows_) {
    vterm_set_size(vt_, rows, columns);
    columns_ = columns, rows_ = rows;
    // As xterm, a new size ends the scrolling region (libvterm 0.1.4 keeps
    // one past the bottom of a smaller screen and writes out of bounds).
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
    char home[32];
    int n = std::snprintf(home, sizeof home, "\x1b[r\x1b[%d;%dH", std::clamp(cursor.row, 0, rows - 1) + 1,
                          std::clamp(cursor.col, 0, columns - 1) + 1);
    vterm_input_write(vt_, home, size_t(n));
  }
  // The viewer's copy is blank at a new size; the rest goes at the next sync.
  if (sent_.columns != columns_ || sent_.rows != rows_) Sent(columns_, rows_);
  Header(*out_, kGeometry, 4);
  PutU16(*out_, unsigned(columns_));
  PutU16(*out_, unsigned(rows_));
}

size_t EmulatorCore::AfterRestore(std::string_view p, size_t from) {
  // A sequence begun at the end of the last request ends here.
  if (!held_.empty()) {
    for (std::string_view r : kRestores) {
      if (r.starts_with(held_) && p.substr(0, r.size() - held_.size()) == r.substr(held_.size())) {
        if (from == 0) return r.size() - held_.size();
      }
    }
  }
  for (size_t at = from; at < p.size(); ++at) {
    const void* esc = std::memchr(p.data() + at, 0x1b, p.size() - at);
    if (esc == nullptr) break;
    at = size_t(static_cast<const char*>(esc) - p.data());
    for (std::string_view r : kRestores) {
      if (p.substr(at, r.size()) == r) return at + r.size();
    }
  }
  return std::string_view::npos;
}

void EmulatorCore::Input(std::string_view p) {
  // libvterm 0.1.4 keeps a saved cursor where it was when the screen then
  // shrinks, and on its return reads and writes past its tables for the
  // rows: such a cursor is brought onto the screen as soon as it is back.
  size_t restore = AfterRestore(p, 0);
  for (size_t at = 0; at < p.size();) {
    size_t end = std::min({p.size(), at + kFeedPiece, restore});
    vterm_input_write(vt_, p.data() + at, end - at);
    at = end;
    if (at == restore) {
      VTermPos cursor;
      vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
      // Any CSI sequence ends with the cursor moved inside; an unknown mode
      // does nothing else.
      if (cursor.row >= rows_ || cursor.col >= columns_) vterm_input_write(vt_, "\x1b[?0l", 5);
      restore = AfterRestore(p, at);
    }
  }
  // What may be the start of a restore, for the next request.
  held_.clear();
  size_t esc = p.rfind('\x1b');
  if (esc != std::string_view::npos && p.size() - esc < 9) {
    std::string_view tail = p.substr(esc);
    for (std::string_view r : kRestores) {
      if (tail.size() < r.size() && r.starts_with(tail)) held_ = tail;
    }
  }
}

bool EmulatorCore::Handle(uint8_t type, std::string_view p) {
  switch (type) {
    case kFeed:
      Input(p);
      break;
    case kSize:
      if (p.size() != 4) return false;
      Resize(GetU16(p.data()), GetU16(p.data() + 2));
      break;
    case kKey: {
      if (p.size() != 6) return false;
      auto code = ChildKeyCode(uint8_t(p[0]));
      uint8_t mods = uint8_t(p[1]);
      uint32_t text = GetU32(p.data() + 2);
      if (code > ChildKeyCode::F12) return false;
      if (code != ChildKeyCode::None) {
        vterm_keyboard_key(vt_, KeyOf(code), Mods(mods));
      } else if (text != 0 && text <= 0x10FFFF) {
        vterm_keyboard_unichar(vt_, text, Mods(mods));
      }
      break;
    }
    case kMouse: {
      if (p.size() != 7) return false;
      // libvterm 0.1.4 reports a click even to a child that asked for none.
      if (mouseMode_ == 0) break;
      int column = std::min<int>(GetU16(p.data()), columns_ - 1);
      int row = std::min<int>(GetU16(p.data() + 2), rows_ - 1);
      int button = uint8_t(p[4]);
      vterm_mouse_move(vt_, row, column, Mods(uint8_t(p[6])));
      if (button > 0 && button <= 5) vterm_mouse_button(vt_, button, p[5] != 0, Mods(uint8_t(p[6])));
      break;
    }
    case kBytes: toChild_.append(p); break;
    case kPasteStart: vterm_keyboard_start_paste(vt_); break;
    case kPasteEnd: vterm_keyboard_end_paste(vt_); break;
    case kSync:
      if (p.size() != 4) return false;
      SendChanges();
      SendState();
      FlushOutput();
      Frame(*out_, kAck, p);
      break;
    default:
      return false;
  }
  FlushOutput();
  return true;
}

bool EmulatorCore::Take(const char* bytes, size_t size, std::string& out) {
  out_ = &out;
  bool ok = reader_.Feed(bytes, size, [&](uint8_t type, std::string_view p) { return Handle(type, p); });
  out_ = nullptr;
  return ok;
}

}  // namespace qv
