#include "platform/child/child_terminal.h"

extern "C" {
#include <vterm.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/palette.h"

namespace qv {

namespace {

// libvterm parses one write on its stack; large writes overflow it.
constexpr size_t kFeedPiece = 4096;
// libvterm crashes on a wide character in a one-column terminal.
constexpr int kMinColumns = 2;
// libvterm keeps 16 CSI arguments and crashes past them: the 16th separator
// and what follows it up to the final byte stay out.
constexpr int kMaxCsiSeparators = 15;
constexpr size_t kMaxCsiLength = 256;  // longer parameters are cut

VTermModifier Mods(uint8_t mods) {
  return VTermModifier(mods & VTERM_ALL_MODS_MASK);
}

VTermKey KeyOf(ChildKeyCode code) {
  switch (code) {
    case ChildKeyCode::None:
      return VTERM_KEY_NONE;
    case ChildKeyCode::Enter:
      return VTERM_KEY_ENTER;
    case ChildKeyCode::Tab:
      return VTERM_KEY_TAB;
    case ChildKeyCode::Backspace:
      return VTERM_KEY_BACKSPACE;
    case ChildKeyCode::Escape:
      return VTERM_KEY_ESCAPE;
    case ChildKeyCode::Up:
      return VTERM_KEY_UP;
    case ChildKeyCode::Down:
      return VTERM_KEY_DOWN;
    case ChildKeyCode::Left:
      return VTERM_KEY_LEFT;
    case ChildKeyCode::Right:
      return VTERM_KEY_RIGHT;
    case ChildKeyCode::Insert:
      return VTERM_KEY_INS;
    case ChildKeyCode::Delete:
      return VTERM_KEY_DEL;
    case ChildKeyCode::Home:
      return VTERM_KEY_HOME;
    case ChildKeyCode::End:
      return VTERM_KEY_END;
    case ChildKeyCode::PageUp:
      return VTERM_KEY_PAGEUP;
    case ChildKeyCode::PageDown:
      return VTERM_KEY_PAGEDOWN;
    default:
      return VTermKey(VTERM_KEY_FUNCTION(1 + int(code) - int(ChildKeyCode::F1)));
  }
}

ChildColour ColourOf(const VTermScreen* screen, VTermColor c, bool foreground) {
  ChildColour out;
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
    out.kind = ChildColour::Kind::Default;
  } else if (VTERM_COLOR_IS_INDEXED(&c)) {
    out.kind = ChildColour::Kind::Indexed;
    out.index = c.indexed.idx;
  } else {
    out.kind = ChildColour::Kind::Rgb;
  }
  vterm_screen_convert_color_to_rgb(screen, &c);
  out.rgb = uint32_t(c.rgb.red) << 16 | uint32_t(c.rgb.green) << 8 | c.rgb.blue;
  return out;
}

}  // namespace

struct ChildTerminalCallbacks {
  static void Output(const char* s, size_t len, void* user) {
    auto* t = static_cast<ChildTerminal*>(user);
    t->Write(s, len);
  }
  static int TermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* t = static_cast<ChildTerminal*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        t->cursorVisible_ = val->boolean;
        break;
      case VTERM_PROP_CURSORBLINK:
        t->cursorBlink_ = val->boolean;
        break;
      case VTERM_PROP_ALTSCREEN:
        t->altScreen_ = val->boolean;
        break;
      case VTERM_PROP_MOUSE:
        t->mouseMode_ = val->number;
        break;
      case VTERM_PROP_CURSORSHAPE:
        t->cursorShape_ =
            val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? ChildCursorShape::Underline
            : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? ChildCursorShape::Bar
                                                             : ChildCursorShape::Block;
        break;
      default:
        return 1;  // titles and the like: nothing of ours
    }
    t->changed_ = true;
    return 1;
  }
  static int MoveCursor(VTermPos, VTermPos, int, void* user) {
    static_cast<ChildTerminal*>(user)->changed_ = true;
    return 1;
  }
};

namespace {
// Only what the screen needs told: its cells are read when they are shown,
// and scrolled-off lines are not kept (no scrollback: memory stays the
// screen's own).
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,
    nullptr,
    ChildTerminalCallbacks::MoveCursor,
    ChildTerminalCallbacks::TermProp,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
}  // namespace

ChildTerminal::ChildTerminal(int columns, int rows) {
  columns = std::max(columns, kMinColumns);
  rows = std::max(rows, 1);
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, ChildTerminalCallbacks::Output, this);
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
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // libvterm 0.1.4 never returns from repeating the character before (CSI b)
  // when none was written yet: one blank written and taken back gives it one.
  vterm_input_write(vt_, " \r", 2);
}

ChildTerminal::~ChildTerminal() {
  if (vt_) vterm_free(vt_);
}

void ChildTerminal::Write(const char* bytes, size_t size) {
  out_.append(bytes, size);
  if (out_.size() > kMaxPendingInput) out_.erase(0, out_.size() - kMaxPendingInput);
}

void ChildTerminal::FeedGuarded(const char* p, size_t n) {
  while (n > 0) {
    size_t piece = std::min(n, kFeedPiece);
    vterm_input_write(vt_, p, piece);
    p += piece, n -= piece;
  }
}

void ChildTerminal::NoteText(const char* p, size_t n) {
  // From the end: past controls, to the first byte of the last character.
  size_t end = n;
  while (end > 0 && (uint8_t(p[end - 1]) < 0x20 || uint8_t(p[end - 1]) == 0x7F)) --end;
  if (end == 0) return;
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (uint8_t(p[start]) & 0xC0) == 0x80) --start;
  uint8_t lead = uint8_t(p[start]);
  size_t want = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (want == end - start) lastGlyph_.assign(p + start, want);  // else split or not UTF-8: keep
}

void ChildTerminal::AppendText(std::string& out, const char* p, size_t n, bool atChunkEnd) {
  auto isC1 = [](char c) { return uint8_t(c) >= 0x80 && uint8_t(c) <= 0x9F; };
  if (heldC2_) {
    heldC2_ = false;
    if (n > 0 && isC1(p[0])) {
      ++p, --n;
    } else {
      out += '\xC2';
    }
  }
  while (n > 0) {
    const void* c2 = std::memchr(p, 0xC2, n);
    if (c2 == nullptr) {
      out.append(p, n);
      return;
    }
    size_t at = size_t(static_cast<const char*>(c2) - p);
    out.append(p, at);
    p += at, n -= at;
    if (n == 1 && atChunkEnd) {
      heldC2_ = true;  // its second byte comes with the next write
      return;
    }
    if (n >= 2 && isC1(p[1])) {
      p += 2, n -= 2;
    } else {
      out += *p;
      ++p, --n;
    }
  }
}

void ChildTerminal::Feed(const char* bytes, size_t size) {
  if (size == 0) return;
  changed_ = true;
  fed_ += size;
  // Plain text passes in runs; a CSI sequence is held until its final byte,
  // so that what is known to break the emulator can be kept out or changed.
  std::string out;
  out.reserve(size + 16);
  size_t i = 0;
  while (i < size) {
    if (scan_ == Scan::Ground) {
      const void* esc = std::memchr(bytes + i, 0x1B, size - i);
      size_t end = esc ? size_t(static_cast<const char*>(esc) - bytes) : size;
      AppendText(out, bytes + i, end - i, end == size);
      NoteText(bytes + i, end - i);
      i = end;
      if (i < size) {
        scan_ = Scan::Escape;
        ++i;
      }
      continue;
    }
    uint8_t b = uint8_t(bytes[i++]);
    if (scan_ == Scan::Escape) {
      if (b == '[') {
        // libvterm starts a CSI here also after intermediates.
        scan_ = Scan::Csi;
        csi_ = "\x1b" + escape_ + "[";
        plainCsi_ = escape_.empty();
        escape_.clear();
        separators_ = 0;
        dropping_ = false;
      } else if (b >= 0x20 && b <= 0x2F) {
        if (escape_.size() < 8) escape_ += char(b);  // intermediates
      } else if (b == 0x18 || b == 0x1A) {
        escape_.clear();
        out += char(b);
        scan_ = Scan::Ground;
      } else if (b < 0x20 || b >= 0x7F) {
        // As libvterm: controls, DEL and 8-bit bytes leave the escape pending.
        out += char(b);
      } else if (b == 0x1B) {
        escape_.clear();
      } else {
        out += '\x1b';
        out += escape_;
        out += char(b);
        escape_.clear();
        scan_ = Scan::Ground;
      }
      continue;
    }
    // Inside a CSI sequence.
    if (b == 0x1B) {
      csi_.clear();  // cancelled; a new escape begins
      scan_ = Scan::Escape;
    } else if (b == 0x18 || b == 0x1A) {
      csi_.clear();  // CAN and SUB cancel it
      out += char(b);
      scan_ = Scan::Ground;
    } else if (b < 0x20) {
      out += char(b);  // executed at once, as the emulator does
    } else if (b == ';' || b == ':') {
      if (separators_ >= kMaxCsiSeparators)
        dropping_ = true;
      else
        ++separators_;
      if (!dropping_) csi_ += char(b);
    } else if (b >= '0' && b <= '9') {
      if (!dropping_ && csi_.size() < kMaxCsiLength) csi_ += char(b);
    } else if (b >= 0x40 && b <= 0x7E) {
      scan_ = Scan::Ground;
      bool plain = plainCsi_ && (csi_.size() == 2 || (csi_[2] >= '0' && csi_[2] <= ';'));
      if (b == 's' && plain) {
        // Saving the cursor this way (or setting side margins) breaks
        // libvterm 0.1.4 on a later resize; ESC 7 saves it safely.
        out +=
            "\x1b"
            "7";
      } else if (b == 'b' && plain) {
        long count = csi_.size() > 2 ? std::strtol(csi_.c_str() + 2, nullptr, 10) : 1;
        int rows, columns;
        vterm_get_size(vt_, &rows, &columns);
        // More than a screenful shows nothing more.
        count = std::clamp(count, 1L, long(rows) * long(columns));
        for (long k = 0; k < count; ++k) out += lastGlyph_;
      } else if (b == 'u' && plainCsi_ && csi_.size() == 2) {
        out +=
            "\x1b"
            "8";
      } else {
        out += csi_;
        out += char(b);
      }
      csi_.clear();
    } else if (csi_.size() < kMaxCsiLength) {
      csi_ += char(b);
    }
  }
  FeedGuarded(out.data(), out.size());
}

void ChildTerminal::Resize(int columns, int rows) {
  columns = std::max(columns, kMinColumns);
  rows = std::max(rows, 1);
  int r, c;
  vterm_get_size(vt_, &r, &c);
  if (r == rows && c == columns) return;
  vterm_set_size(vt_, rows, columns);
  changed_ = true;
}

void ChildTerminal::SendBytes(std::string_view bytes) {
  Write(bytes.data(), bytes.size());
}

void ChildTerminal::SendKey(const ChildKey& key) {
  if (key.code != ChildKeyCode::None) {
    vterm_keyboard_key(vt_, KeyOf(key.code), Mods(key.mods));
  } else if (key.text != 0) {
    vterm_keyboard_unichar(vt_, uint32_t(key.text), Mods(key.mods));
  }
}

void ChildTerminal::SendMouse(const ChildMouse& m) {
  // libvterm 0.1.4 reports a click even to a child that asked for none.
  if (mouseMode_ == 0) return;
  vterm_mouse_move(vt_, m.row, m.column, Mods(m.mods));
  if (m.button > 0) vterm_mouse_button(vt_, m.button, m.pressed, Mods(m.mods));
}

void ChildTerminal::StartPaste() {
  vterm_keyboard_start_paste(vt_);
}

void ChildTerminal::EndPaste() {
  vterm_keyboard_end_paste(vt_);
}

std::string ChildTerminal::TakeOutput() {
  std::string out;
  out.swap(out_);
  return out;
}

const ChildScreen& ChildTerminal::Screen() {
  if (!changed_) return shot_;
  changed_ = false;
  int rows, columns;
  vterm_get_size(vt_, &rows, &columns);
  shot_.columns = columns;
  shot_.rows = rows;
  shot_.cells.resize(size_t(rows) * size_t(columns));
  VTermScreenCell vc;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      ChildCell& c = shot_.cells[size_t(y) * size_t(columns) + size_t(x)];
      if (!vterm_screen_get_cell(screen_, VTermPos{y, x}, &vc)) {
        c = ChildCell{};
        continue;
      }
      c = ChildCell{};
      if (vc.chars[0] == uint32_t(-1)) {
        c.width = 0;  // the right half of a wide character
      } else {
        for (int i = 0; i < kChildCellChars && vc.chars[i] != 0; ++i) c.text[i] = vc.chars[i];
        c.width = vc.width == 2 ? 2 : 1;
      }
      c.attrs =
          uint8_t((vc.attrs.bold ? kChildBold : 0) | (vc.attrs.underline ? kChildUnderline : 0) |
                  (vc.attrs.italic ? kChildItalic : 0) | (vc.attrs.blink ? kChildBlink : 0) |
                  (vc.attrs.reverse ? kChildReverse : 0) | (vc.attrs.strike ? kChildStrike : 0));
      c.fg = ColourOf(screen_, vc.fg, true);
      c.bg = ColourOf(screen_, vc.bg, false);
    }
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
  shot_.cursorColumn = std::clamp(cursor.col, 0, columns - 1);
  shot_.cursorRow = std::clamp(cursor.row, 0, rows - 1);
  shot_.cursorVisible = cursorVisible_;
  shot_.cursorBlink = cursorBlink_;
  shot_.cursorShape = cursorShape_;
  shot_.altScreen = altScreen_;
  return shot_;
}

}  // namespace qv
