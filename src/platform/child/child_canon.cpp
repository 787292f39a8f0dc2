/*
 * Feed runs each byte through a state machine kept in the object, so a character or sequence may
 * be split between calls at any byte. Ground text goes through Text and Glyph, except for plain
 * ASCII runs; an escape is gathered field by field and handed at its final byte to EndEscape or
 * EndCsi, which write it anew from those fields or drop it. NoteMode and keypad_ meanwhile keep
 * the modes that Replay turns back into sequences for a fresh emulator. They survive Reset but are
 * cleared by ESC c.
 */
#include "platform/child/child_canon.h"

#include <algorithm>
#include <string_view>

namespace qv {

namespace {

constexpr uint8_t kEsc = 0x1B, kCan = 0x18, kSub = 0x1A, kBel = 0x07, kDel = 0x7F;
constexpr int32_t kMaxArg = 65535;
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Division yields the lowest digit first, so 105 is stored as 5, 0, 1 and written backwards. The
// do loop runs once even for 0, which keeps an explicit 0 distinct from an empty argument.
void AppendArg(std::string& out, int32_t v) {
  if (v < 0) return;  // left empty: the default
  char digits[8];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) out += digits[--n];
}

}  // namespace

// The CSI fields need no clearing here, since EndEscape sets them when the next CSI opens. With
// glyphSize_ at 0 a repeat writes nothing until a new character has come.
void ChildCanon::Reset() {
  state_ = State::Ground;
  utf8Have_ = utf8Want_ = 0;
  glyphSize_ = 0;
  inter_.clear();
  dcs_.clear();
}

// A mode already listed is updated in place, so the list holds each number once, in the order
// first noted. When it is full, the oldest entry gives way.
void ChildCanon::NoteMode(int32_t number, bool set) {
  if (number < 0) return;
  for (int i = 0; i < nmodes_; ++i) {
    if (modes_[i].number == number) {
      modes_[i].set = set;
      return;
    }
  }
  if (nmodes_ == kMaxModes) {
    std::copy(modes_ + 1, modes_ + kMaxModes, modes_);
    --nmodes_;
  }
  modes_[nmodes_++] = Mode{uint16_t(number), set};
}

std::string ChildCanon::Replay() const {
  std::string out;
  for (int i = 0; i < nmodes_; ++i) {
    out += "\x1b[?";
    AppendArg(out, modes_[i].number);
    out += modes_[i].set ? 'h' : 'l';
  }
  if (keypad_ >= 0) out += keypad_ ? "\x1b=" : "\x1b>";
  return out;
}

// Takes one whole, checked character and keeps a copy for CSI b. A dropped C1 control returns
// before the copy, so a repeat still finds the character ahead of it.
void ChildCanon::Glyph(const char* p, size_t n, std::string& out) {
  // C1 controls written as UTF-8 (U+0080-U+009F) are dropped.
  if (n == 2 && uint8_t(p[0]) == 0xC2 && uint8_t(p[1]) < 0xA0) return;
  out.append(p, n);
  std::copy(p, p + n, glyph_);
  glyphSize_ = uint8_t(n);
}

// utf8Want_ is 0 between characters. E2 82 AC sets it to 3 and reaches Glyph at the third byte; E2
// 41 gives U+FFFD and then A, because the byte that broke the character is looked at again as a
// first byte.
void ChildCanon::Text(uint8_t b, std::string& out) {
  if (utf8Want_ != 0) {
    bool ok = (b & 0xC0) == 0x80;
    if (ok && utf8Have_ == 1) {
      // The second byte rules out overlong forms, surrogates and > U+10FFFF.
      uint8_t lead = uint8_t(utf8_[0]);
      if (lead == 0xE0) ok = b >= 0xA0;
      if (lead == 0xED) ok = b < 0xA0;
      if (lead == 0xF0) ok = b >= 0x90;
      if (lead == 0xF4) ok = b < 0x90;
    }
    if (ok) {
      utf8_[utf8Have_++] = char(b);
      if (utf8Have_ == utf8Want_) {
        Glyph(utf8_, utf8Have_, out);
        utf8Have_ = utf8Want_ = 0;
      }
      return;
    }
    out += kReplacement;  // the broken character; this byte starts afresh
    utf8Have_ = utf8Want_ = 0;
  }
  if (b < 0x80) {
    char c = char(b);
    Glyph(&c, 1, out);
    return;
  }
  uint8_t want = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (want == 0) {
    out += kReplacement;  // a stray continuation byte or one no character starts with
    return;
  }
  utf8_[0] = char(b);
  utf8Have_ = 1;
  utf8Want_ = want;
}

void ChildCanon::EndEscape(uint8_t final, std::string& out) {
  state_ = State::Ground;
  if (inter_.empty()) {
    switch (final) {
      case '[':
        state_ = State::Csi;
        marker_ = 0;
        nargs_ = 0;
        digits_ = 0;
        broken_ = false;
        return;
      case ']':
      case 'X':
      case '^':
      case '_':
        state_ = State::Str;  // OSC, SOS, PM, APC: nothing of ours, dropped
        return;
      case 'P':
        state_ = State::Dcs;
        dcs_.clear();
        broken_ = false;
        return;
      case '\\':
        return;  // a string terminator with no string
      default:
        break;
    }
  } else if (inter_.size() > 2 || std::string_view("[]PX^_\\").find(char(final)) != std::string_view::npos) {
    return;  // a sequence opener after intermediates is malformed, not a CSI
  }
  if (inter_.empty() && (final == '=' || final == '>')) keypad_ = final == '=';
  // The reset undoes the modes in the emulator, so Replay must not bring them back; the sequence
  // itself still goes out below.
  if (inter_.empty() && final == 'c') {
    nmodes_ = 0;  // a full reset
    keypad_ = -1;
  }
  out += char(kEsc);
  out += inter_;
  out += char(final);
}

// Splits the arguments into groups, then writes the sequence whole or, after a rewrite, one
// sequence a group. 1;2;38;5;2 has the groups 1, 2 and 38;5;2 and becomes ESC[1m, ESC[11m and
// ESC[38;5;2m. Without arguments, ESC[m passes as it is.
void ChildCanon::Sgr(std::string& out) {
  // One group an attribute (a colour with its arguments is one group). Only
  // when an attribute is rewritten does each group go as a sequence of its own.
  struct Group {
    int first, count;
    // The marks keep clear of -1, which is an empty argument: -2 in as[0] leaves the group
    // unchanged, -3 leaves it out.
    int32_t as[2];  // what it becomes: up to two arguments, -2 unused
  };
  Group groups[kMaxArgs];
  int ngroups = 0;
  bool rewritten = false;
  for (int i = 0; i < nargs_;) {
    int count = 1;
    while (i + count < nargs_ && colon_[i + count]) ++count;  // sub-arguments
    int32_t a = args_[i];
    // A colour written with semicolons takes its arguments along; otherwise the last 2 of 38;5;2
    // would be taken for faint.
    if (count == 1 && (a == 38 || a == 48 || a == 58) && i + 1 < nargs_) {
      int32_t kind = args_[i + 1];
      count = kind == 5 ? 3 : kind == 2 ? 5 : 2;
      count = std::min(count, nargs_ - i);
    }
    Group g{i, count, {-2, -2}};
    if (count == 1 && a == 2) {
      g.as[0] = 10 + kFaintFont;
    } else if (count == 1 && a == 22) {
      // Faint went out as a font, which 22 alone would leave on, so 10, the default font, is
      // added.
      g.as[0] = 22, g.as[1] = 10;  // neither bold nor faint
    } else if (count == 1 && a >= 10 && a <= 19) {
      g.as[0] = -3;  // fonts are not shown: dropped, so faint keeps its meaning
    }
    rewritten |= g.as[0] != -2;
    groups[ngroups++] = g;
    i += count;
  }
  if (!rewritten) {
    out += "\x1b[";
    for (int i = 0; i < nargs_; ++i) {
      if (i > 0) out += colon_[i] ? ':' : ';';
      AppendArg(out, args_[i]);
    }
    out += 'm';
    return;
  }
  for (int k = 0; k < ngroups; ++k) {
    const Group& g = groups[k];
    if (g.as[0] == -3) continue;
    out += "\x1b[";
    if (g.as[0] != -2) {
      AppendArg(out, g.as[0]);
      if (g.as[1] != -2) {
        out += ';';
        AppendArg(out, g.as[1]);
      }
    } else {
      for (int i = g.first; i < g.first + g.count; ++i) {
        if (i > g.first) out += colon_[i] ? ':' : ';';
        AppendArg(out, args_[i]);
      }
    }
    out += 'm';
  }
}

// A broken sequence is dropped only here, after being read to its final byte, so that its tail
// does not show up as text. The plain test keeps the special cases from catching sequences with a
// marker or intermediates that share a final byte.
void ChildCanon::EndCsi(uint8_t final, std::string& out) {
  state_ = State::Ground;
  if (broken_) return;
  const bool plain = marker_ == 0 && inter_.empty();
  if (plain && final == 'b') {
    // An empty or zero count means 1, and the limit bounds a huge one. A followed by CSI 3 b gives
    // AAAA in all.
    size_t count = nargs_ > 0 && args_[0] > 0 ? size_t(args_[0]) : 1;
    count = std::min(count, repeatLimit_);
    for (size_t k = 0; k < count && glyphSize_ > 0; ++k) out.append(glyph_, glyphSize_);
    return;
  }
  if (plain && final == 's') {
    // The emulator's own cursor save breaks on a later resize; ESC 7 does not.
    out += "\x1b" "7";
    return;
  }
  if (plain && final == 'u' && nargs_ == 0) {
    out += "\x1b" "8";
    return;
  }
  if (plain && final == 'm') {
    Sgr(out);
    return;
  }
  if (inter_.empty() && (final == 'h' || final == 'l') && nargs_ > 1) {
    // Several modes: a sequence each, so the emulator takes every one.
    for (int i = 0; i < nargs_; ++i) {
      // Empty arguments and sub-arguments name no mode. ESC[?25;1049h leaves as ESC[?25h and
      // ESC[?1049h.
      if (args_[i] < 0 || colon_[i]) continue;
      if (marker_ == '?') NoteMode(args_[i], final == 'h');
      out += "\x1b[";
      if (marker_) out += marker_;
      AppendArg(out, args_[i]);
      out += char(final);
    }
    return;
  }
  if (marker_ == '?' && inter_.empty() && (final == 'h' || final == 'l') && nargs_ == 1) {
    NoteMode(args_[0], final == 'h');
  }
  out += "\x1b[";
  if (marker_) out += marker_;
  for (int i = 0; i < nargs_; ++i) {
    if (i > 0) out += colon_[i] ? ':' : ';';
    AppendArg(out, args_[i]);
  }
  out += inter_;
  out += char(final);
}

void ChildCanon::Feed(const char* bytes, size_t size, std::string& out) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = uint8_t(bytes[i]);
    switch (state_) {
      case State::Ground:
        // With a character pending, this byte breaks it and must go through Text, which writes
        // U+FFFD first.
        if (b >= 0x20 && b < kDel && utf8Want_ == 0) {
          // A run of printable ASCII goes as it is, in one piece.
          size_t end = i + 1;
          while (end < size && uint8_t(bytes[end]) >= 0x20 && uint8_t(bytes[end]) < kDel) ++end;
          out.append(bytes + i, end - i);
          glyph_[0] = bytes[end - 1];
          glyphSize_ = 1;
          i = end - 1;
          continue;
        }
        if (b >= 0x20 && b != kDel) {
          Text(b, out);
          continue;
        }
        if (utf8Want_ != 0) {
          out += kReplacement;  // a character cut short by a control
          utf8Have_ = utf8Want_ = 0;
        }
        if (b == kEsc) {
          state_ = State::Escape;
          inter_.clear();
        } else if (b != 0 && b != kCan && b != kSub && b != kDel) {
          out += char(b);
        }
        continue;

      case State::Escape:
        if (b >= 0x20 && b <= 0x2F) {
          // EndEscape accepts two at most. The third is kept to show that the sequence is too
          // long; stopping at two would let a shortened one through.
          if (inter_.size() < 3) inter_ += char(b);
        } else if (b >= 0x30 && b <= 0x7E) {
          EndEscape(b, out);
        } else if (b == kEsc) {
          inter_.clear();
        } else if (b == kCan || b == kSub) {
          state_ = State::Ground;
        } else if (b < 0x20) {
          if (b != 0) out += char(b);  // executed within the sequence
        } else if (b >= 0x80) {
          state_ = State::Ground;  // not a sequence: the byte is text
          Text(b, out);
        }
        continue;

      case State::Csi:
        if (b >= '0' && b <= '9') {
          // The list starts at the first digit or separator: CSI m leaves nargs_ at 0, while CSI
          // ;5H gives an empty argument and then 5.
          if (nargs_ == 0) {
            nargs_ = 1;
            args_[0] = -1;
            colon_[0] = false;
          }
          if (!inter_.empty()) broken_ = true;
          if (nargs_ <= kMaxArgs && digits_ >= 0) {
            int32_t& a = args_[nargs_ - 1];
            // Capping at each digit keeps the product within int32_t however many digits come.
            a = std::min<int32_t>((a < 0 ? 0 : a) * 10 + (b - '0'), kMaxArg);
          }
        } else if (b == ';' || b == ':') {
          if (!inter_.empty()) broken_ = true;
          if (nargs_ == 0) {
            nargs_ = 1;
            args_[0] = -1;
            colon_[0] = false;
          }
          if (nargs_ < kMaxArgs) {
            args_[nargs_] = -1;
            colon_[nargs_] = b == ':';
            ++nargs_;
          } else {
            // Without this mark the digits of a seventeenth argument would be added to the
            // sixteenth.
            digits_ = -1;  // arguments past the last kept are dropped
          }
        } else if (b >= '<' && b <= '?') {
          if (nargs_ == 0 && marker_ == 0 && inter_.empty())
            marker_ = char(b);
          else
            broken_ = true;
        } else if (b >= 0x20 && b <= 0x2F) {
          if (inter_.size() < 2)
            inter_ += char(b);
          else
            broken_ = true;
        } else if (b >= 0x40 && b <= 0x7E) {
          EndCsi(b, out);
        } else if (b == kEsc) {
          state_ = State::Escape;
          inter_.clear();
        } else if (b == kCan || b == kSub) {
          state_ = State::Ground;
        } else if (b < 0x20) {
          // The control goes out at once, ahead of the sequence around it, which is written only
          // at its final byte.
          if (b != 0) out += char(b);
        } else if (b >= 0x80) {
          broken_ = true;
        }
        continue;

      case State::Dcs:
        if (b == kEsc) {
          state_ = State::DcsEscape;
        } else if (b == kCan || b == kSub) {
          state_ = State::Ground;
        } else if (b >= 0x20 && b < kDel && dcs_.size() < kMaxDcs) {
          dcs_ += char(b);
        } else {
          // One byte too many, or a control, drops the whole string rather than shortening it.
          broken_ = true;
        }
        continue;

      case State::DcsEscape:
        if (b == '\\') {
          state_ = State::Ground;
          if (!broken_) out += "\x1bP" + dcs_ + "\x1b\\";
          continue;
        }
        state_ = State::Escape;  // the string ends unfinished; a new escape
        inter_.clear();
        // The byte is read again as the one after ESC. If it is the first of this call, i wraps
        // below 0 and the loop's increment brings it back, which is well defined for size_t.
        --i;
        continue;

      case State::Str:
        if (b == kEsc) {
          state_ = State::StrEscape;
        } else if (b == kBel || b == kCan || b == kSub) {
          state_ = State::Ground;
        }
        continue;

      case State::StrEscape:
        if (b == '\\') {
          state_ = State::Ground;
          continue;
        }
        state_ = State::Escape;
        inter_.clear();
        --i;
        continue;
    }
  }
}

}  // namespace qv
