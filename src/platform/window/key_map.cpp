#include "platform/window/key_map.h"

#include <SDL2/SDL_scancode.h>

#include <array>

#include "platform/cp437.h"

namespace qv {
namespace {

// A BIOS key word: scan code in the high byte, character in the low one.
constexpr uint16_t Word(uint8_t scan, uint8_t ch) {
  return uint16_t(scan << 8 | ch);
}
constexpr uint16_t kNone = 0xFFFF;  // the BIOS stores nothing for this combination

enum class Kind : uint8_t {
  Absent,  // not a PC key
  Plain,
  Letter,  // Caps Lock swaps its cases
  Keypad,  // Num Lock (or Shift) gives the digit word, kept in `shifted`
  Shift,   // a shift-state key: only its make and break codes
  Silent,  // a PC key that queues nothing (Print Screen, the Windows keys)
};

struct Entry {
  Kind kind = Kind::Absent;
  uint8_t make = 0;
  uint16_t normal = kNone, shifted = kNone, ctrl = kNone, alt = kNone;
};

constexpr Entry Key(uint8_t make, uint16_t normal, uint16_t shifted, uint16_t ctrl, uint16_t alt,
                    Kind kind = Kind::Plain) {
  return {kind, make, normal, shifted, ctrl, alt};
}

using Table = std::array<Entry, SDL_NUM_SCANCODES>;

constexpr Table MakeTable() {
  Table t{};
  // Letters: US layout positions, Ctrl gives 1-26, Alt the scan code alone.
  constexpr uint8_t kLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) {
    uint8_t s = kLetterScans[i];
    t[SDL_SCANCODE_A + i] = Key(s, Word(s, uint8_t('a' + i)), Word(s, uint8_t('A' + i)),
                                Word(s, uint8_t(i + 1)), Word(s, 0), Kind::Letter);
  }
  // The digit row: Alt gives scan codes 78h-83h of their own.
  constexpr char kDigits[] = "1234567890";
  constexpr char kDigitsShifted[] = "!@#$%^&*()";
  for (int i = 0; i < 10; ++i) {
    uint8_t s = uint8_t(0x02 + i);
    t[SDL_SCANCODE_1 + i] =
        Key(s, Word(s, uint8_t(kDigits[i])), Word(s, uint8_t(kDigitsShifted[i])), kNone,
            Word(uint8_t(0x78 + i), 0));
  }
  t[SDL_SCANCODE_2].ctrl = Word(0x03, 0x00);
  t[SDL_SCANCODE_6].ctrl = Word(0x07, 0x1E);

  t[SDL_SCANCODE_RETURN] =
      Key(0x1C, Word(0x1C, 0x0D), Word(0x1C, 0x0D), Word(0x1C, 0x0A), Word(0x1C, 0));
  t[SDL_SCANCODE_ESCAPE] =
      Key(0x01, Word(0x01, 0x1B), Word(0x01, 0x1B), Word(0x01, 0x1B), Word(0x01, 0));
  t[SDL_SCANCODE_BACKSPACE] =
      Key(0x0E, Word(0x0E, 0x08), Word(0x0E, 0x08), Word(0x0E, 0x7F), Word(0x0E, 0));
  t[SDL_SCANCODE_TAB] = Key(0x0F, Word(0x0F, 0x09), Word(0x0F, 0), Word(0x94, 0), Word(0xA5, 0));
  t[SDL_SCANCODE_SPACE] =
      Key(0x39, Word(0x39, ' '), Word(0x39, ' '), Word(0x39, ' '), Word(0x39, ' '));

  struct Punct {
    SDL_Scancode usage;
    uint8_t make;
    char normal, shifted;
    uint16_t ctrl, alt;
  };
  constexpr Punct kPunct[] = {
      {SDL_SCANCODE_MINUS, 0x0C, '-', '_', Word(0x0C, 0x1F), Word(0x82, 0)},
      {SDL_SCANCODE_EQUALS, 0x0D, '=', '+', kNone, Word(0x83, 0)},
      {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{', Word(0x1A, 0x1B), Word(0x1A, 0)},
      {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}', Word(0x1B, 0x1D), Word(0x1B, 0)},
      {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|', Word(0x2B, 0x1C), Word(0x2B, 0)},
      {SDL_SCANCODE_NONUSHASH, 0x2B, '\\', '|', Word(0x2B, 0x1C), Word(0x2B, 0)},
      {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':', kNone, Word(0x27, 0)},
      {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"', kNone, Word(0x28, 0)},
      {SDL_SCANCODE_GRAVE, 0x29, '`', '~', kNone, Word(0x29, 0)},
      {SDL_SCANCODE_COMMA, 0x33, ',', '<', kNone, Word(0x33, 0)},
      {SDL_SCANCODE_PERIOD, 0x34, '.', '>', kNone, Word(0x34, 0)},
      {SDL_SCANCODE_SLASH, 0x35, '/', '?', kNone, Word(0x35, 0)},
      {SDL_SCANCODE_NONUSBACKSLASH, 0x56, '\\', '|', kNone, Word(0x56, 0)},
  };
  for (const Punct& p : kPunct) {
    t[p.usage] = Key(p.make, Word(p.make, uint8_t(p.normal)), Word(p.make, uint8_t(p.shifted)),
                     p.ctrl, p.alt);
  }

  // F1-F10, then F11 and F12 with the enhanced keyboard's codes.
  for (int i = 0; i < 10; ++i) {
    uint8_t s = uint8_t(0x3B + i);
    t[SDL_SCANCODE_F1 + i] = Key(s, Word(s, 0), Word(uint8_t(0x54 + i), 0),
                                 Word(uint8_t(0x5E + i), 0), Word(uint8_t(0x68 + i), 0));
  }
  t[SDL_SCANCODE_F11] = Key(0x57, Word(0x85, 0), Word(0x87, 0), Word(0x89, 0), Word(0x8B, 0));
  t[SDL_SCANCODE_F12] = Key(0x58, Word(0x86, 0), Word(0x88, 0), Word(0x8A, 0), Word(0x8C, 0));

  // The grey keys: the same codes as the keypad's with Num Lock off.
  struct Grey {
    SDL_Scancode usage;
    uint8_t make, ctrl, alt;
  };
  constexpr Grey kGrey[] = {
      {SDL_SCANCODE_INSERT, 0x52, 0x92, 0xA2}, {SDL_SCANCODE_HOME, 0x47, 0x77, 0x97},
      {SDL_SCANCODE_PAGEUP, 0x49, 0x84, 0x99}, {SDL_SCANCODE_DELETE, 0x53, 0x93, 0xA3},
      {SDL_SCANCODE_END, 0x4F, 0x75, 0x9F},    {SDL_SCANCODE_PAGEDOWN, 0x51, 0x76, 0xA1},
      {SDL_SCANCODE_RIGHT, 0x4D, 0x74, 0x9D},  {SDL_SCANCODE_LEFT, 0x4B, 0x73, 0x9B},
      {SDL_SCANCODE_DOWN, 0x50, 0x91, 0xA0},   {SDL_SCANCODE_UP, 0x48, 0x8D, 0x98},
  };
  for (const Grey& g : kGrey) {
    t[g.usage] = Key(g.make, Word(g.make, 0), Word(g.make, 0), Word(g.ctrl, 0), Word(g.alt, 0));
  }

  // The keypad: the cursor word without Num Lock, the digit word with it.
  struct Pad {
    SDL_Scancode usage;
    uint8_t make;
    char digit;
    uint8_t ctrl;
  };
  constexpr Pad kPad[] = {
      {SDL_SCANCODE_KP_7, 0x47, '7', 0x77},      {SDL_SCANCODE_KP_8, 0x48, '8', 0x8D},
      {SDL_SCANCODE_KP_9, 0x49, '9', 0x84},      {SDL_SCANCODE_KP_4, 0x4B, '4', 0x73},
      {SDL_SCANCODE_KP_5, 0x4C, '5', 0x8F},      {SDL_SCANCODE_KP_6, 0x4D, '6', 0x74},
      {SDL_SCANCODE_KP_1, 0x4F, '1', 0x75},      {SDL_SCANCODE_KP_2, 0x50, '2', 0x91},
      {SDL_SCANCODE_KP_3, 0x51, '3', 0x76},      {SDL_SCANCODE_KP_0, 0x52, '0', 0x92},
      {SDL_SCANCODE_KP_PERIOD, 0x53, '.', 0x93},
  };
  for (const Pad& p : kPad) {
    t[p.usage] = Key(p.make, Word(p.make, 0), Word(p.make, uint8_t(p.digit)), Word(p.ctrl, 0),
                     kNone, Kind::Keypad);
  }
  t[SDL_SCANCODE_KP_DIVIDE] =
      Key(0x35, Word(0x35, '/'), Word(0x35, '/'), Word(0x95, 0), Word(0xA4, 0));
  t[SDL_SCANCODE_KP_MULTIPLY] =
      Key(0x37, Word(0x37, '*'), Word(0x37, '*'), Word(0x96, 0), Word(0x37, 0));
  t[SDL_SCANCODE_KP_MINUS] =
      Key(0x4A, Word(0x4A, '-'), Word(0x4A, '-'), Word(0x8E, 0), Word(0x4A, 0));
  t[SDL_SCANCODE_KP_PLUS] =
      Key(0x4E, Word(0x4E, '+'), Word(0x4E, '+'), Word(0x90, 0), Word(0x4E, 0));
  t[SDL_SCANCODE_KP_ENTER] =
      Key(0x1C, Word(0x1C, 0x0D), Word(0x1C, 0x0D), Word(0x1C, 0x0A), Word(0xA6, 0));

  // Shift states and the keys that queue nothing.
  constexpr std::pair<SDL_Scancode, uint8_t> kShifts[] = {
      {SDL_SCANCODE_LCTRL, 0x1D},      {SDL_SCANCODE_RCTRL, 0x1D},
      {SDL_SCANCODE_LSHIFT, 0x2A},     {SDL_SCANCODE_RSHIFT, 0x36},
      {SDL_SCANCODE_LALT, 0x38},       {SDL_SCANCODE_RALT, 0x38},
      {SDL_SCANCODE_CAPSLOCK, 0x3A},   {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
      {SDL_SCANCODE_SCROLLLOCK, 0x46},
  };
  for (auto [usage, make] : kShifts) t[usage] = Key(make, kNone, kNone, kNone, kNone, Kind::Shift);
  constexpr std::pair<SDL_Scancode, uint8_t> kSilent[] = {
      {SDL_SCANCODE_PRINTSCREEN, 0x37}, {SDL_SCANCODE_PAUSE, 0x45},       {SDL_SCANCODE_LGUI, 0x5B},
      {SDL_SCANCODE_RGUI, 0x5C},        {SDL_SCANCODE_APPLICATION, 0x5D},
  };
  for (auto [usage, make] : kSilent) t[usage] = Key(make, kNone, kNone, kNone, kNone, Kind::Silent);
  return t;
}

constexpr Table kTable = MakeTable();

const Entry& Lookup(int usage) {
  static constexpr Entry kAbsent{};
  return usage >= 0 && usage < int(kTable.size()) ? kTable[size_t(usage)] : kAbsent;
}

bool Printable(uint8_t ch) {
  return ch >= 0x20 && ch != 0x7F;
}

int KeypadDigit(int usage) {
  if (usage == SDL_SCANCODE_KP_0) return 0;
  if (usage >= SDL_SCANCODE_KP_1 && usage <= SDL_SCANCODE_KP_9)
    return usage - SDL_SCANCODE_KP_1 + 1;
  return -1;
}

KeyEvent Event(uint8_t ch, uint8_t scan) {
  KeyEvent e;
  e.ch = ch;
  e.scan = scan;
  return e;
}

// The first code point of UTF-8 text and how many bytes it took (a broken
// sequence counts as one byte and gives -1).
char32_t NextCodePoint(std::string_view s, size_t& used) {
  unsigned char b = static_cast<unsigned char>(s[0]);
  int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (length == 0 || size_t(length) > s.size()) {
    used = 1;
    return char32_t(-1);
  }
  char32_t cp = length == 1 ? b : b & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(s[size_t(i)]);
    if ((c & 0xC0) != 0x80) {
      used = size_t(i);
      return char32_t(-1);
    }
    cp = cp << 6 | (c & 0x3F);
  }
  used = size_t(length);
  return cp;
}

}  // namespace

PcKey TranslateKey(int usage, const KeyMods& mods) {
  const Entry& e = Lookup(usage);
  PcKey key;
  if (e.kind == Kind::Absent || e.kind == Kind::Shift || e.kind == Kind::Silent) {
    // Ctrl with Pause or Scroll Lock is the Break key.
    if (mods.ctrl && (usage == SDL_SCANCODE_PAUSE || usage == SDL_SCANCODE_SCROLLLOCK)) {
      key.ctrlBreak = true;
    }
    return key;
  }
  if (mods.ctrl && usage == SDL_SCANCODE_C) {
    key.ctrlBreak = true;
    return key;
  }
  bool alt = mods.alt || mods.altGr;
  uint16_t word;
  if (alt) {
    word = e.alt;
  } else if (mods.ctrl) {
    word = e.ctrl;
  } else {
    bool shifted = mods.shift;
    if (e.kind == Kind::Letter && mods.capsLock) shifted = !shifted;
    if (e.kind == Kind::Keypad && mods.numLock) shifted = !shifted;
    word = shifted ? e.shifted : e.normal;
  }
  if (word == kNone) return key;
  key.ch = uint8_t(word & 0xFF);
  key.scan = uint8_t(word >> 8);
  // AltGr types characters on most layouts, so its text, if any, decides.
  key.typesText = !mods.ctrl && !mods.alt && (mods.altGr || Printable(key.ch));
  return key;
}

uint8_t MakeCode(int usage) {
  return Lookup(usage).make;
}

void KeyTranslator::Press(int usage, const KeyMods& mods, std::vector<KeyEvent>& out) {
  Flush(out);
  // A press with Alt or Ctrl is its key's alone: the text the window may send
  // after it (the x of Alt+x, the digit of Alt+keypad) types nothing more.
  swallowText_ = (mods.alt || mods.ctrl) && !mods.altGr;
  // Alt with keypad digits types the character of that decimal code when Alt
  // is let go; the digits themselves queue nothing.
  int digit = KeypadDigit(usage);
  if (mods.alt && !mods.ctrl && digit >= 0) {
    altDigits_ = ((altDigits_ < 0 ? 0 : altDigits_) * 10 + digit) % 256;
    out.push_back(Event(0, 0));
    return;
  }
  PcKey k = TranslateKey(usage, mods);
  if (MakeCode(usage) == 0) return;  // not a key of the PC's keyboard: no event at all
  KeyEvent e = Event(k.ch, k.scan);
  e.ctrlBreak = k.ctrlBreak;
  if (k.typesText) {
    pending_ = true;
    pendingEvent_ = e;
    return;
  }
  out.push_back(e);
}

void KeyTranslator::Release(int usage, const KeyMods&, std::vector<KeyEvent>& out) {
  Flush(out);
  swallowText_ = false;
  if (MakeCode(usage) == 0) return;
  KeyEvent e = Event(0, MakeCode(usage));
  e.release = true;
  out.push_back(e);
  if ((usage == SDL_SCANCODE_LALT || usage == SDL_SCANCODE_RALT) && altDigits_ >= 0) {
    if (altDigits_ != 0) out.push_back(Event(uint8_t(altDigits_), 0));
    altDigits_ = -1;
  }
}

void KeyTranslator::Text(std::string_view utf8, std::vector<KeyEvent>& out) {
  if (swallowText_) {
    swallowText_ = false;
    return;
  }
  while (!utf8.empty()) {
    size_t used = 1;
    char32_t cp = NextCodePoint(utf8, used);
    utf8.remove_prefix(used);
    int code = cp == char32_t(-1) ? -1 : Cp437FromUnicode(cp);
    if (code <= 0) continue;
    if (pending_) {
      // The character of the key just pressed, on that key.
      pending_ = false;
      pendingEvent_.ch = uint8_t(code);
      out.push_back(pendingEvent_);
      continue;
    }
    // Text no key press announced (a compose sequence, an input method):
    // typed on no key, pressed and let go at once.
    KeyEvent e = Event(uint8_t(code), 0);
    out.push_back(e);
    e.release = true;
    out.push_back(e);
  }
}

void KeyTranslator::Flush(std::vector<KeyEvent>& out) {
  if (!pending_) return;
  pending_ = false;
  // AltGr without text is Alt; the table's word for Alt was taken already.
  out.push_back(pendingEvent_);
}

void KeyTranslator::Reset() {
  pending_ = false;
  swallowText_ = false;
  altDigits_ = -1;
}

ChildKey ChildKeyOf(const KeyEvent& e, const KeyMods& held) {
  ChildKey k = ChildKeyFromPc(e);
  if (e.release) return k;
  uint8_t mods = uint8_t((held.shift ? kChildShift : 0) | (held.ctrl ? kChildCtrl : 0) |
                         (held.alt ? kChildAlt : 0));
  switch (k.code) {
    case ChildKeyCode::None:
      if (held.ctrl && ((e.ch == ' ' && e.scan == 0x39) || (e.ch == 0 && e.scan == 0x03))) {
        // Ctrl+Space and Ctrl+@ are NUL, which the emulator types for Ctrl+Space.
        k.text = U' ';
        k.mods = kChildCtrl;
      } else if (held.alt && !held.ctrl && k.text == U' ' && k.mods == 0) {
        k.mods = kChildAlt;
      } else if (k.mods == kChildAlt && held.shift && k.text >= U'a' && k.text <= U'z') {
        k.text = k.text - U'a' + U'A';
      }
      break;
    case ChildKeyCode::Enter:
    case ChildKeyCode::Escape:
    case ChildKeyCode::Backspace:
      break;
    case ChildKeyCode::Tab:
      // Shift+Tab is CSI Z; Ctrl and Alt with Tab stay as the PC has them.
      if (held.shift) k.mods = uint8_t(k.mods | kChildShift);
      break;
    default:
      // The cursor, editing and function keys carry every modifier held.
      k.mods = mods;
      break;
  }
  return k;
}

}  // namespace qv
