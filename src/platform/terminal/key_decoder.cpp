#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"

namespace qv {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kMaxSequence = 64;  // longer control sequences are skipped
constexpr size_t kMaxReply = 1024;   // a string answer longer than this is no answer
constexpr int kMaxNumber = 100000;

struct Plain {
  uint8_t ch, scan;
};

// The US layout's printable keys, row by row, unshifted and shifted.
struct LayoutRow {
  const char* keys;
  const char* shifted;
  uint8_t firstScan;
};
constexpr LayoutRow kLayout[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

// What each ASCII byte is as a PC key (character, scan code).
constexpr std::array<Plain, 128> MakePlainTable() {
  std::array<Plain, 128> t{};
  for (const LayoutRow& row : kLayout) {
    for (int i = 0; row.keys[i] != 0; ++i) {
      uint8_t scan = uint8_t(row.firstScan + i);
      t[uint8_t(row.keys[i])] = {uint8_t(row.keys[i]), scan};
      t[uint8_t(row.shifted[i])] = {uint8_t(row.shifted[i]), scan};
    }
  }
  t[' '] = {' ', 0x39};
  // Ctrl with a letter gives 1-26 on the letter's key.
  for (int c = 'a'; c <= 'z'; ++c) t[c - 'a' + 1] = {uint8_t(c - 'a' + 1), t[c].scan};
  t[0x00] = {0x00, 0x03};  // Ctrl-@ (Ctrl-2)
  t[0x08] = {0x08, 0x0E};  // Backspace as Ctrl-H sends it
  t[0x09] = {0x09, 0x0F};  // Tab
  t[0x0D] = {0x0D, 0x1C};  // Enter
  t[0x1B] = {0x1B, 0x01};  // Esc
  t[0x1C] = {0x1C, 0x2B};
  t[0x1D] = {0x1D, 0x1B};
  t[0x1E] = {0x1E, 0x07};
  t[0x1F] = {0x1F, 0x0C};
  t[0x7F] = {0x08, 0x0E};  // Backspace
  return t;
}
constexpr std::array<Plain, 128> kPlain = MakePlainTable();

// The character Shift gives on each key, for reports that name the key and
// the modifiers apart (the kitty protocol).
constexpr std::array<uint8_t, 128> MakeShiftedTable() {
  std::array<uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = uint8_t(c);
  for (const LayoutRow& row : kLayout) {
    for (int i = 0; row.keys[i] != 0; ++i) t[uint8_t(row.keys[i])] = uint8_t(row.shifted[i]);
  }
  return t;
}
constexpr std::array<uint8_t, 128> kShifted = MakeShiftedTable();

// Alt with a key gives character 0 and, for the top row and Tab, a scan code
// of its own.
uint8_t AltScan(uint8_t scan) {
  if (scan >= 0x02 && scan <= 0x0D) return uint8_t(scan + 0x76);
  if (scan == 0x0F) return 0xA5;
  return scan;
}

enum class Named : uint8_t {
  Up,
  Down,
  Right,
  Left,
  Home,
  End,
  PgUp,
  PgDn,
  Ins,
  Del,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  kCount
};

struct NamedScans {
  uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<NamedScans, size_t(Named::kCount)> MakeNamedTable() {
  std::array<NamedScans, size_t(Named::kCount)> t = {{
      {0x48, 0x48, 0x8D, 0x98},
      {0x50, 0x50, 0x91, 0xA0},
      {0x4D, 0x4D, 0x74, 0x9D},
      {0x4B, 0x4B, 0x73, 0x9B},
      {0x47, 0x47, 0x77, 0x97},
      {0x4F, 0x4F, 0x75, 0x9F},
      {0x49, 0x49, 0x84, 0x99},
      {0x51, 0x51, 0x76, 0xA1},
      {0x52, 0x52, 0x92, 0xA2},
      {0x53, 0x53, 0x93, 0xA3},
  }};
  for (int i = 0; i < 10; ++i) {
    t[size_t(Named::F1) + i] = {uint8_t(0x3B + i), uint8_t(0x54 + i), uint8_t(0x5E + i),
                                uint8_t(0x68 + i)};
  }
  t[size_t(Named::F11)] = {0x85, 0x87, 0x89, 0x8B};
  t[size_t(Named::F12)] = {0x86, 0x88, 0x8A, 0x8C};
  return t;
}
constexpr auto kNamed = MakeNamedTable();

// Modifier bits of the xterm parameter (1 + bits).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kCapsLock = 64;

// CSI n ~ keys; the Linux console sends Shift+F1-F8 as F13-F20.
struct TildeKey {
  int number;
  Named key;
  int mods;
};
constexpr TildeKey kTildeKeys[] = {
    {1, Named::Home, 0},     {2, Named::Ins, 0},      {3, Named::Del, 0},
    {4, Named::End, 0},      {5, Named::PgUp, 0},     {6, Named::PgDn, 0},
    {7, Named::Home, 0},     {8, Named::End, 0},      {11, Named::F1, 0},
    {12, Named::F2, 0},      {13, Named::F3, 0},      {14, Named::F4, 0},
    {15, Named::F5, 0},      {17, Named::F6, 0},      {18, Named::F7, 0},
    {19, Named::F8, 0},      {20, Named::F9, 0},      {21, Named::F10, 0},
    {23, Named::F11, 0},     {24, Named::F12, 0},     {25, Named::F1, kShift},
    {26, Named::F2, kShift}, {28, Named::F3, kShift}, {29, Named::F4, kShift},
    {31, Named::F5, kShift}, {32, Named::F6, kShift}, {33, Named::F7, kShift},
    {34, Named::F8, kShift},
};

// Final bytes of CSI and SS3 that name a key by letter.
struct LetterKey {
  char final;
  Named key;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', Named::Up},   {'B', Named::Down}, {'C', Named::Right}, {'D', Named::Left},
    {'H', Named::Home}, {'F', Named::End},  {'P', Named::F1},    {'Q', Named::F2},
    {'R', Named::F3},   {'S', Named::F4},
};

// SS3 keypad keys in application mode (a child may leave it on).
constexpr Plain kKeypad[] = {
    // p..y: 0..9
    {'0', 0x52}, {'1', 0x4F}, {'2', 0x50}, {'3', 0x51}, {'4', 0x4B},
    {'5', 0x4C}, {'6', 0x4D}, {'7', 0x47}, {'8', 0x48}, {'9', 0x49},
};

// Keys the kitty protocol reports by codes of its own (from 57344 on): the
// locks and modifiers pressed alone, and the keypad. A named key takes the
// modifiers like its grey twin; the others are a fixed character and scan.
constexpr Named kNotNamed = Named::kCount;
struct KittyKey {
  int code;
  Plain plain;
  Named named = kNotNamed;
};
constexpr KittyKey kKittyKeys[] = {
    {57358, {0, 0x3A}},  // Caps Lock
    {57359, {0, 0x46}},  // Scroll Lock
    {57360, {0, 0x45}},  // Num Lock
    {57441, {0, 0x2A}},  // left Shift
    {57447, {0, 0x36}},  // right Shift
    {57442, {0, 0x1D}},  // left Ctrl
    {57448, {0, 0x1D}},  // right Ctrl
    {57443, {0, 0x38}},  // left Alt
    {57449, {0, 0x38}},  // right Alt
    {57399, kKeypad[0]},      {57400, kKeypad[1]},       {57401, kKeypad[2]},
    {57402, kKeypad[3]},      {57403, kKeypad[4]},       {57404, kKeypad[5]},
    {57405, kKeypad[6]},      {57406, kKeypad[7]},       {57407, kKeypad[8]},
    {57408, kKeypad[9]},      {57409, {'.', 0x53}},      {57410, {'/', 0x35}},
    {57411, {'*', 0x37}},     {57412, {'-', 0x4A}},      {57413, {'+', 0x4E}},
    {57414, {0x0D, 0x1C}},  // keypad Enter
    {57417, {}, Named::Left}, {57418, {}, Named::Right}, {57419, {}, Named::Up},
    {57420, {}, Named::Down}, {57421, {}, Named::PgUp},  {57422, {}, Named::PgDn},
    {57423, {}, Named::Home}, {57424, {}, Named::End},   {57425, {}, Named::Ins},
    {57426, {}, Named::Del},  {57427, {0, 0x4C}},  // keypad 5 without Num Lock
};

void PushKey(std::vector<InputEvent>& out, uint8_t ch, uint8_t scan) {
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.key.ch = ch;
  e.key.scan = scan;
  out.push_back(e);
}

void PushBreak(std::vector<InputEvent>& out) {
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.key.ctrlBreak = true;
  out.push_back(e);
}

void PushNamed(std::vector<InputEvent>& out, Named key, int mods) {
  const NamedScans& s = kNamed[size_t(key)];
  uint8_t scan = (mods & kAlt)     ? s.alt
                 : (mods & kCtrl)  ? s.ctrl
                 : (mods & kShift) ? s.shift
                                   : s.plain;
  PushKey(out, 0, scan);
}

// A plain byte (not Esc) as a key, with the Alt or Ctrl modifier.
void PushPlain(std::vector<InputEvent>& out, uint8_t byte, int mods) {
  if ((mods & kCtrl) && byte >= 0x40 && byte < 0x80) byte &= 0x1F;
  if (byte == 0x03) return PushBreak(out);
  const Plain& p = kPlain[byte & 0x7F];
  if (mods & kAlt) return PushKey(out, 0, AltScan(p.scan));
  PushKey(out, p.ch, p.scan);
}

// A key the kitty protocol names by the code point of its unshifted key,
// with the modifiers apart.
void PushCodePoint(std::vector<InputEvent>& out, int code, int mods) {
  for (const KittyKey& k : kKittyKeys) {
    if (k.code != code) continue;
    if (k.named != kNotNamed) return PushNamed(out, k.named, mods);
    return PushKey(out, k.plain.ch, k.plain.scan);
  }
  if (code == 27) return PushKey(out, (mods & kAlt) ? 0 : 0x1B, 0x01);
  if (code == '\t' && (mods & (kShift | kAlt)) == kShift) return PushKey(out, 0, 0x0F);
  if (code > 0 && code < 0x80) {
    bool shifted = mods & kShift;
    if (code >= 'a' && code <= 'z' && (mods & kCapsLock)) shifted = !shifted;
    return PushPlain(out, shifted ? kShifted[code] : uint8_t(code), mods);
  }
  if (int cp = Cp437FromUnicode(char32_t(code)); code >= 0x80 && cp > 0) {
    PushKey(out, uint8_t(cp), 0);
  }
}

// Each press from first on followed by its release.
void ReleaseAtOnce(std::vector<InputEvent>& out, size_t first) {
  std::vector<InputEvent> presses(out.begin() + std::ptrdiff_t(first), out.end());
  out.resize(first);
  for (const InputEvent& e : presses) {
    out.push_back(e);
    if (e.kind != InputEvent::Kind::Key || e.key.release) continue;
    out.push_back(e);
    out.back().key.release = true;
    out.back().key.ctrlBreak = false;
  }
}

// The press just decoded as the release of its key: a Ctrl-Break releases
// as a plain key.
void MakeReleases(std::vector<InputEvent>& out, size_t first) {
  for (size_t i = first; i < out.size(); ++i) {
    out[i].key.release = true;
    out[i].key.ctrlBreak = false;
  }
}

bool IsFinal(uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}
bool IsParam(uint8_t b) {
  return b >= 0x30 && b <= 0x3F;
}
bool IsIntermediate(uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}

// The numeric fields of a parameter string ("1;5", "97;1:3"): the first
// number of each field, and the second of field 2 (an event type) if any.
struct Params {
  int n[4] = {0, 0, 0, 0};
  int count = 0;
  int eventType = 1;
  bool ok = true;
};

Params ParseParams(const uint8_t* p, size_t len) {
  Params r;
  int field = 0, sub = 0;
  for (size_t i = 0; i < len && r.ok; ++i) {
    uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      int* target = sub == 0 && field < 4    ? &r.n[field]
                    : field == 1 && sub == 1 ? &r.eventType
                                             : nullptr;
      if (target) *target = std::min(*target * 10 + (c - '0'), kMaxNumber);
    } else if (c == ';') {
      ++field, sub = 0;
    } else if (c == ':') {
      if (++sub == 1 && field == 1) r.eventType = 0;
    } else {
      r.ok = false;
    }
  }
  r.count = len == 0 ? 0 : field + 1;
  return r;
}

int ModBits(const Params& p) {
  return p.count >= 2 && p.n[1] >= 1 ? p.n[1] - 1 : 0;
}

// A key sequence CSI params final.
void PushCsiKey(const Params& pr, uint8_t final, std::vector<InputEvent>& out) {
  int mods = ModBits(pr);
  for (const LetterKey& k : kLetterKeys) {
    if (k.final == final) return PushNamed(out, k.key, mods);
  }
  if (final == '~') {
    for (const TildeKey& k : kTildeKeys) {
      if (k.number == pr.n[0]) return PushNamed(out, k.key, mods | k.mods);
    }
  } else if (final == 'Z') {
    PushKey(out, 0, 0x0F);  // Shift+Tab
  } else if (final == 'u') {
    PushCodePoint(out, pr.n[0], mods);  // kitty and fixterms encodings
  }
}

}  // namespace

void KeyDecoder::Reset() {
  held_.clear();
  discarding_ = false;
  buttons_ = 0;
}

void KeyDecoder::Feed(const uint8_t* data, size_t size, uint64_t nowNs,
                      std::vector<InputEvent>& out) {
  if (size == 0) return;
  held_.append(reinterpret_cast<const char*>(data), size);
  heldSinceNs_ = nowNs;
  DecodeHeld(out);
}

void KeyDecoder::DecodeHeld(std::vector<InputEvent>& out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(held_.data());
  size_t n = held_.size(), pos = 0;
  while (pos < n) {
    if (discarding_) {
      // Skip the rest of an over-long sequence up to its final byte.
      uint8_t b = p[pos];
      if (IsParam(b) || IsIntermediate(b)) {
        ++pos;
      } else {
        discarding_ = false;
        if (IsFinal(b)) ++pos;
      }
      continue;
    }
    size_t used = 0, first = out.size();
    if (DecodeOne(p + pos, n - pos, used, out) == Step::NeedMore) break;
    if (keyReleases_ && !(p[pos] == kEsc && used >= 2 && p[pos + 1] == '[')) {
      ReleaseAtOnce(out, first);
    }
    pos += used;
  }
  held_.erase(0, pos);
}

void KeyDecoder::Expire(uint64_t nowNs, std::vector<InputEvent>& out) {
  if (DeadlineNs() == 0 || nowNs < DeadlineNs()) return;
  discarding_ = false;
  size_t first = out.size();
  if (held_ == "\x1b") {
    PushKey(out, 0x1B, 0x01);
  } else if (held_ == "\x1b[" || held_ == "\x1bO" || held_ == "\x1b_" || held_ == "\x1bP") {
    PushPlain(out, uint8_t(held_[1]), kAlt);  // Alt+[, Alt+O, Alt+_ or Alt+P typed alone
  }
  // Anything else held is a sequence cut short: dropped.
  held_.clear();
  if (keyReleases_) ReleaseAtOnce(out, first);
}

KeyDecoder::Step KeyDecoder::DecodeOne(const uint8_t* p, size_t n, size_t& used,
                                       std::vector<InputEvent>& out) {
  uint8_t c = p[0];
  if (c >= 0x80) return DecodeUtf8(p, n, used, out);
  if (c != kEsc) {
    used = 1;
    PushPlain(out, c, 0);
    return Step::Done;
  }
  if (n < 2) return Step::NeedMore;
  uint8_t c1 = p[1];
  if (c1 == '_' || c1 == 'P') {
    // kitty's graphics answer (APC G) and XTVERSION's (DCS > |) may come
    // after the probe gave up: strings up to ST, dropped. Alt+_ and Alt+P
    // typed alone stay keys.
    if (n < 3) return Step::NeedMore;
    if ((c1 == '_' && p[2] == 'G') || (c1 == 'P' && p[2] == '>')) {
      for (size_t i = 3; i + 1 < n; ++i) {
        if (p[i] == kEsc && p[i + 1] == '\\') {
          used = i + 2;
          return Step::Done;
        }
      }
      if (n < kMaxReply) return Step::NeedMore;
      used = n;  // far too long for an answer: dropped as it is
      return Step::Done;
    }
  }
  if (c1 == '[') return DecodeCsi(p, n, used, out);
  if (c1 == 'O') return DecodeSs3(p, n, used, out);
  if (c1 == kEsc || c1 >= 0x80) {
    // Esc followed by something that is no Alt key: the Esc key itself.
    used = 1;
    PushKey(out, 0x1B, 0x01);
    return Step::Done;
  }
  used = 2;
  PushPlain(out, c1, kAlt);
  return Step::Done;
}

KeyDecoder::Step KeyDecoder::DecodeCsi(const uint8_t* p, size_t n, size_t& used,
                                       std::vector<InputEvent>& out) {
  if (n < 3) return Step::NeedMore;
  if (p[2] == '[') {
    // Linux console F1-F5: CSI [ A .. CSI [ E
    if (n < 4) return Step::NeedMore;
    used = IsFinal(p[3]) ? 4 : 3;
    if (p[3] >= 'A' && p[3] <= 'E') PushNamed(out, Named(int(Named::F1) + p[3] - 'A'), 0);
    return Step::Done;
  }
  if (p[2] == 'M') {
    // X10 mouse report: three bytes, each value + 32
    if (n < 6) return Step::NeedMore;
    used = 6;
    int cb = p[3] - 32;
    bool release = cb >= 0 && (cb & 3) == 3 && !(cb & 32);
    Mouse(cb, p[4] - 32, p[5] - 32, release, out);
    return Step::Done;
  }
  size_t i = 2;
  bool intermediate = false;
  for (;; ++i) {
    if (i >= n) {
      if (i - 2 <= kMaxSequence) return Step::NeedMore;
      discarding_ = true;
      used = i;
      return Step::Done;
    }
    if (i - 2 > kMaxSequence) {
      discarding_ = true;
      used = i;
      return Step::Done;
    }
    uint8_t b = p[i];
    if (IsFinal(b)) break;
    if (IsIntermediate(b)) {
      intermediate = true;
    } else if (!IsParam(b)) {
      used = i;  // cut by a byte that cannot be part of it: drop, then decode that byte
      return Step::Done;
    }
  }
  used = i + 1;
  const uint8_t* params = p + 2;
  size_t len = i - 2;
  uint8_t final = p[i];
  if (len > 0 && params[0] == '<') {
    if (!intermediate && (final == 'M' || final == 'm')) {
      MouseSgr(params + 1, len - 1, final == 'm', out);
    }
    return Step::Done;
  }
  if (intermediate || (len > 0 && params[0] > '9' && params[0] != ';')) {
    return Step::Done;  // a reply to a query, or a private sequence
  }
  Params pr = ParseParams(params, len);
  if (!pr.ok) return Step::Done;
  // Event types of the kitty protocol: 1 press, 2 repeat (a press again, as
  // the keyboard's typematic gives), 3 release.
  if (pr.eventType < 1 || pr.eventType > 3) return Step::Done;
  size_t first = out.size();
  PushCsiKey(pr, final, out);
  if (pr.eventType == 3) MakeReleases(out, first);
  return Step::Done;
}

KeyDecoder::Step KeyDecoder::DecodeSs3(const uint8_t* p, size_t n, size_t& used,
                                       std::vector<InputEvent>& out) {
  size_t i = 2;
  while (i < n && IsParam(p[i]) && i - 2 <= 8) ++i;
  if (i >= n) return Step::NeedMore;
  uint8_t final = p[i];
  if (!IsFinal(final)) {
    used = i;
    return Step::Done;
  }
  used = i + 1;
  Params pr = ParseParams(p + 2, i - 2);
  // Old xterms put the modifier alone: SS3 2 P is Shift+F1.
  int mods = pr.count == 1 && pr.n[0] >= 1 ? pr.n[0] - 1 : ModBits(pr);
  for (const LetterKey& k : kLetterKeys) {
    if (k.final == final) {
      PushNamed(out, k.key, mods);
      return Step::Done;
    }
  }
  if (final >= 'p' && final <= 'y') {
    const Plain& k = kKeypad[final - 'p'];
    PushKey(out, k.ch, k.scan);
  } else if (final == 'M') {
    PushKey(out, 0x0D, 0x1C);
  } else {
    constexpr Plain kOps[] = {{'*', 0x37}, {'+', 0x4E}, {',', 0x33},
                              {'-', 0x4A}, {'.', 0x53}, {'/', 0x35}};
    if (final >= 'j' && final <= 'o') PushKey(out, kOps[final - 'j'].ch, kOps[final - 'j'].scan);
  }
  return Step::Done;
}

KeyDecoder::Step KeyDecoder::DecodeUtf8(const uint8_t* p, size_t n, size_t& used,
                                        std::vector<InputEvent>& out) {
  uint8_t c = p[0];
  size_t len = c >= 0xC2 && c <= 0xDF   ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
  if (len == 0) {
    used = 1;  // a stray continuation byte or an invalid lead
    return Step::Done;
  }
  // The second byte's range excludes overlong forms and surrogates.
  uint8_t lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  uint8_t hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if (k >= n) return Step::NeedMore;
    uint8_t b = p[k];
    bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      used = k;
      return Step::Done;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  used = len;
  int code = Cp437FromUnicode(cp);
  if (code > 0) PushKey(out, uint8_t(code), 0);
  return Step::Done;
}

void KeyDecoder::MouseSgr(const uint8_t* p, size_t len, bool release,
                          std::vector<InputEvent>& out) {
  int v[3] = {0, 0, 0};
  int field = 0;
  bool digit = false;
  for (size_t i = 0; i < len; ++i) {
    if (p[i] >= '0' && p[i] <= '9') {
      v[field] = std::min(v[field] * 10 + (p[i] - '0'), kMaxNumber);
      digit = true;
    } else if (p[i] == ';' && digit && field < 2) {
      ++field;
      digit = false;
    } else {
      return;  // malformed: dropped
    }
  }
  if (field != 2 || !digit) return;
  Mouse(v[0], v[1], v[2], release, out);
}

void KeyDecoder::Mouse(int cb, int x, int y, bool release, std::vector<InputEvent>& out) {
  if (cb < 0 || x < 1 || y < 1) return;
  if (cb & (64 | 128)) return;               // wheel and extra buttons
  constexpr uint8_t kBit[4] = {1, 4, 2, 0};  // left, middle, right, none
  int base = cb & 3;
  bool motion = cb & 32;
  if (release) {
    buttons_ = base == 3 ? 0 : uint8_t(buttons_ & ~kBit[base]);
  } else if (motion && base == 3) {
    buttons_ = 0;  // no button held now, whatever releases went missing
  } else {
    buttons_ |= kBit[base];
  }
  InputEvent e;
  e.kind = InputEvent::Kind::Pointer;
  e.pointer.column = x;
  e.pointer.row = y;
  e.pointer.buttons = buttons_;
  out.push_back(e);
}

}  // namespace qv
