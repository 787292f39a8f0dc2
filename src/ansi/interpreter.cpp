#include "ansi/interpreter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ansi/music.h"
#include "pc/byte_scan.h"

namespace qv {

namespace {

// ANSI colour order (black red green yellow blue magenta cyan white) to PC colours.
constexpr uint8_t kPcColour[8] = {kBlack, kRed, kGreen, kBrown, kBlue, kMagenta, kCyan, kLightGrey};
constexpr uint16_t kBright = 1, kBlinking = 5;

constexpr uint8_t kEsc = 27;
constexpr uint8_t kMusicEnd = 14;  // Ctrl-N closes a tune
constexpr size_t kMusicMax = 255;

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// The PC colours the codes give, each above 255 where its code is none.
struct Colours {
  unsigned foreground, background;
};

constexpr Colours ColoursFor(uint16_t attribute, uint16_t foregroundCode,
                             uint16_t backgroundCode) {
  Colours c{0x100, 0x100};
  if (foregroundCode >= 30 && foregroundCode <= 37) {
    uint8_t colour = kPcColour[foregroundCode - 30];
    if (attribute == kBright) colour += 8;
    if (attribute == kBlinking) colour += kBlink;
    c.foreground = colour;
  }
  if (backgroundCode >= 40 && backgroundCode <= 47) c.background = kPcColour[backgroundCode - 40];
  return c;
}

// Quietly, a colour change is looked up, not worked out: the codes' effect
// on the attribute as the bits it keeps and the bits it sets, for every
// code below kCodes (each code from there on is none, as 127 is) and the
// foreground's for every attribute below kAttributes (the same from there on).
struct AttributeChange {
  uint8_t keep = 0xFF, set = 0;
};
constexpr uint16_t kCodes = 128;
constexpr uint16_t kAttributes = 8;
static_assert(kBright < kAttributes - 1 && kBlinking < kAttributes - 1);

struct ColourChanges {
  AttributeChange foreground[kAttributes][kCodes];
  AttributeChange background[kCodes];
};

// with(a) keeps some bits of a and sets others (checked for every a).
template <class With>
constexpr AttributeChange ChangeOf(With with) {
  const uint8_t set = with(0);
  const AttributeChange c{static_cast<uint8_t>(with(0xFF) & ~set), set};
  for (int a = 0; a < 256; ++a) {
    if (with(static_cast<uint8_t>(a)) != ((a & c.keep) | c.set)) throw "not a change of bits";
  }
  return c;
}

constexpr ColourChanges CompileColourChanges() {
  ColourChanges t;
  for (uint16_t code = 0; code < kCodes; ++code) {
    for (uint16_t attribute = 0; attribute < kAttributes; ++attribute) {
      const unsigned colour = ColoursFor(attribute, code, 0).foreground;
      // Every entry assigned: GCC 12 left some that were left to their
      // initialiser zero in this constant expression.
      t.foreground[attribute][code] =
          colour > 0xFF ? AttributeChange{} : ChangeOf([colour](uint8_t a) {
            return Console::WithForeground(a, static_cast<uint8_t>(colour));
          });
    }
    const unsigned colour = ColoursFor(0, 0, code).background;
    t.background[code] = colour > 0xFF ? AttributeChange{} : ChangeOf([colour](uint8_t a) {
      return Console::WithBackground(a, static_cast<uint8_t>(colour));
    });
  }
  return t;
}

constexpr ColourChanges kColourChanges = CompileColourChanges();

// The colours ApplyColours sets, set at once: the foreground's change, then
// the background's.
inline void ApplyColoursQuietly(Console& console, uint16_t attribute, uint16_t foregroundCode,
                                uint16_t backgroundCode) {
  constexpr uint16_t kNone = kCodes - 1;
  const AttributeChange f =
      kColourChanges.foreground[std::min(attribute, uint16_t(kAttributes - 1))]
                               [std::min(foregroundCode, kNone)];
  const AttributeChange b = kColourChanges.background[std::min(backgroundCode, kNone)];
  console.ChangeAttributeQuietly(f.keep & b.keep, static_cast<uint8_t>((f.set & b.keep) | b.set));
}

// One sequence being acted on. Quietly, while the console is Quiet: the
// same operations without their safe points (see Console::Quiet).
template <bool kQuietly>
struct Sequence {
  Console& console;
  ViewerState& viewer;
  AnsiReader& reader;
  InterpreterState& state;

  uint8_t At(int position) const { return state.position[position - 1]; }
  // The number the characters from position on spell; 0 when they spell none.
  int Field(int position, int width = 1) const {
    int value = 0;
    for (int p = position; p < position + width; ++p) {
      if (!IsDigit(At(p))) return 0;
      value = value * 10 + (At(p) - '0');
    }
    return value;
  }
  void Apply() {
    if constexpr (kQuietly) {
      ApplyColoursQuietly(console, state.attributeParameter, state.foregroundCode,
                          state.backgroundCode);
    } else {
      ApplyColours(console, state.attributeParameter, state.foregroundCode, state.backgroundCode);
    }
  }
  // Attribute 0 also resets the codes to white on black.
  void ResetIfNormal(int attribute) {
    if (attribute != 0) return;
    state.foregroundCode = 37;
    state.backgroundCode = 40;
  }
  // A code above 39 is a background, anything else a foreground.
  void SetCode(int code) {
    (code > 39 ? state.backgroundCode : state.foregroundCode) = static_cast<uint16_t>(code);
  }
  void MoveTo(int column, int row) {
    if constexpr (kQuietly) {
      console.MoveCursorQuietly(column, row);
    } else {
      console.MoveCursor(column, row);
    }
  }
  int Column() {
    if constexpr (kQuietly) return console.CursorColumnQuietly();
    return console.CursorColumn();
  }
  int Row() {
    if constexpr (kQuietly) return console.CursorRowQuietly();
    return console.CursorRow();
  }
  // A, B, C or D at the position: up, down, right or left by distance.
  void Step(int position, int distance) {
    switch (At(position)) {
      case 'A': MoveTo(Column(), Row() - distance); break;
      case 'B': MoveTo(Column(), Row() + distance); break;
      case 'C': MoveTo(Column() + distance, Row()); break;
      case 'D': MoveTo(Column() - distance, Row()); break;
      default: break;
    }
  }
};

// --- Actions. Positions count from the first character after the dropped one.

template <bool Q>
void Tune(Sequence<Q>& s) {
  // A tune not closed before the line end ends there: the reader never
  // passes a line end, so waiting for the closing character would hang.
  std::string text;
  for (int c = s.reader.Read(); c != AnsiReader::kNothing && c != kMusicEnd; c = s.reader.Read()) {
    if (text.size() < kMusicMax) text.push_back(static_cast<char>(c));
  }
  s.viewer.musicText = text;
  PlayMusic(s.console, s.viewer.musicText);
}

template <bool Q>
void StepOne(Sequence<Q>& s) {
  s.Step(1, 1);
}
template <bool Q>
void Home(Sequence<Q>& s) {
  s.MoveTo(1, 1);
}
template <bool Q>
void SavePosition(Sequence<Q>& s) {
  s.state.rememberedColumn = static_cast<uint16_t>(s.Column());
  s.state.rememberedRow = static_cast<uint16_t>(s.Row());
}
template <bool Q>
void RestorePosition(Sequence<Q>& s) {
  s.MoveTo(s.state.rememberedColumn, s.state.rememberedRow);
}
template <bool Q>
void ClearLine(Sequence<Q>& s) {
  s.console.ClearToLineEnd();
}

template <bool Q>
void TextMode(Sequence<Q>& s) {
  // = n x: the field n picks the mode.
  static constexpr int kModes[] = {0, 1, 7, 3, 256, 256, 256};
  int n = s.Field(2);
  if (n < static_cast<int>(std::size(kModes))) s.console.SetTextMode(kModes[n]);
}

template <bool Q>
void Row1Column(Sequence<Q>& s) {
  s.MoveTo(s.Field(2), 1);
}  // ; c H
template <bool Q>
void Row1Column2(Sequence<Q>& s) {
  s.MoveTo(s.Field(2, 2), 1);
}  // ; c1 c2 x

template <bool Q>
void RowN(Sequence<Q>& s) {
  s.MoveTo(1, s.Field(1));
}  // n H, n ; H
template <bool Q>
void Clear(Sequence<Q>& s) {
  s.console.ClearScreen();
}  // n J
template <bool Q>
void StepN(Sequence<Q>& s) {
  s.Step(2, s.Field(1));
}  // n A
template <bool Q>
void RowNColumn(Sequence<Q>& s) {
  s.MoveTo(s.Field(3), s.Field(1));
}  // n ; c H
template <bool Q>
void RowNColumn2(Sequence<Q>& s) {
  s.MoveTo(s.Field(3, 2), s.Field(1));
}  // n ; c1 c2 H

template <bool Q>
void AttributeN(Sequence<Q>& s) {  // n m
  int n = s.Field(1);
  s.state.attributeParameter = static_cast<uint16_t>(n);
  s.ResetIfNormal(n);
  s.Apply();
}

template <bool Q>
void AttributeThenAttribute(Sequence<Q>& s) {  // a ; b m
  s.ResetIfNormal(s.Field(1));
  s.state.attributeParameter = static_cast<uint16_t>(s.Field(3));
  s.Apply();
}

template <bool Q>
void AttributeAndCode(Sequence<Q>& s) {  // a ; V1 V2 m
  int a = s.Field(1), v = s.Field(3, 2);
  s.state.attributeParameter = static_cast<uint16_t>(a);
  if (v > 39) {
    s.state.backgroundCode = static_cast<uint16_t>(v);
    if (a == 0) s.state.foregroundCode = 37;
  } else {
    s.state.foregroundCode = static_cast<uint16_t>(v);
    if (a == 0) s.state.backgroundCode = 40;
  }
  s.Apply();
}

template <bool Q>
void AttributeAndBothCodes(Sequence<Q>& s) {  // a ; F1 F2 ; B1 B2 x
  int a = s.Field(1);
  s.state.attributeParameter = static_cast<uint16_t>(a);
  s.ResetIfNormal(a);
  s.state.foregroundCode = static_cast<uint16_t>(s.Field(3, 2));
  s.state.backgroundCode = static_cast<uint16_t>(s.Field(6, 2));
  s.Apply();
}

template <bool Q>
void AttributeDroppingCode(Sequence<Q>& s) {  // a ; F1 F2 ; y z
  int a = s.Field(1);
  s.state.attributeParameter = static_cast<uint16_t>(a);
  s.ResetIfNormal(a);
  s.Apply();
}

template <bool Q>
void TwoAttributesAndCode(Sequence<Q>& s) {  // a ; b ; V1 V2 m
  int a = s.Field(1);
  s.state.attributeParameter = static_cast<uint16_t>(a);
  s.ResetIfNormal(a);
  s.Apply();
  s.state.attributeParameter = static_cast<uint16_t>(s.Field(3));
  s.SetCode(s.Field(5, 2));
  s.Apply();
}

template <bool Q>
void SecondAttributeAndBothCodes(Sequence<Q>& s) {  // a ; b ; F1 F2 ; B1 B2 x
  s.state.attributeParameter = static_cast<uint16_t>(s.Field(3));
  s.state.foregroundCode = static_cast<uint16_t>(s.Field(5, 2));
  s.state.backgroundCode = static_cast<uint16_t>(s.Field(8, 2));
  s.Apply();
}

template <bool Q>
void RowNN(Sequence<Q>& s) {
  s.MoveTo(1, s.Field(1, 2));
}  // NN H, NN ; H
template <bool Q>
void StepNN(Sequence<Q>& s) {
  s.Step(3, s.Field(1, 2));
}  // NN A
template <bool Q>
void CodeNN(Sequence<Q>& s) {  // NN m
  s.SetCode(s.Field(1, 2));
  s.Apply();
}
template <bool Q>
void RowNNColumn(Sequence<Q>& s) {
  s.MoveTo(s.Field(4), s.Field(1, 2));
}  // NN ; c H
template <bool Q>
void RowNNColumn2(Sequence<Q>& s) {
  s.MoveTo(s.Field(4, 2), s.Field(1, 2));
}  // NN ; C1 C2 H
template <bool Q>
void BothCodesNN(Sequence<Q>& s) {  // NN ; B1 B2 m
  s.state.foregroundCode = static_cast<uint16_t>(s.Field(1, 2));
  s.state.backgroundCode = static_cast<uint16_t>(s.Field(4, 2));
  s.Apply();
}
template <bool Q>
void Nothing(Sequence<Q>&) {}

// --- The shapes. One token per position: '#' a digit, '*' any character,
// [..] one of a set, [^..] none of it ('#' in a set means the digits), any
// other character itself. A shape is taken as soon as its last position
// matches; reading stops as soon as no shape can match any more.

template <bool Q>
using Action = void (*)(Sequence<Q>&);
template <bool Q>
struct Shape {
  std::string_view pattern;
  Action<Q> act;
};

template <bool Q>
constexpr Shape<Q> kShapes[] = {
    // The first character is not a digit.
    {"M*", Tune<Q>},         // M x, then the tune up to character 14
    {"[ABCD]", StepOne<Q>},  // one row or column
    {"H", Home<Q>},
    {"s", SavePosition<Q>},
    {"u", RestorePosition<Q>},
    {"k", ClearLine<Q>},           // only lower-case k
    {"=**", TextMode<Q>},          // = n x
    {";*[Hf]", Row1Column<Q>},     // ; c H
    {";*[^Hf]*", Row1Column2<Q>},  // ; c1 c2 x
    // One digit n.
    {"#H", RowN<Q>},                                 // n H
    {"#J", Clear<Q>},                                // n J, any digit
    {"#[ABCD]", StepN<Q>},                           // n A
    {"#m", AttributeN<Q>},                           // n m
    {"#;[HhFf]", RowN<Q>},                           // n ; H
    {"#;*[Hf]", RowNColumn<Q>},                      // n ; c H
    {"#;*#[Hf]", RowNColumn2<Q>},                    // n ; c1 c2 H
    {"#;*m", AttributeThenAttribute<Q>},             // a ; b m
    {"#;*#m", AttributeAndCode<Q>},                  // a ; V1 V2 m
    {"#;*#;*#*", AttributeAndBothCodes<Q>},          // a ; F1 F2 ; B1 B2 x
    {"#;*#;*[^#]", AttributeDroppingCode<Q>},        // a ; F1 F2 ; y z
    {"#;*;**m", TwoAttributesAndCode<Q>},            // a ; b ; V1 V2 m
    {"#;*;**;***", SecondAttributeAndBothCodes<Q>},  // a ; b ; F1 F2 ; B1 B2 x
    // Two digits NN.
    {"##H", RowNN<Q>},               // NN H
    {"##[ABCD]", StepNN<Q>},         // NN A
    {"##m", CodeNN<Q>},              // NN m
    {"##;[HhFf]", RowNN<Q>},         // NN ; H
    {"##;*[Hf]", RowNNColumn<Q>},    // NN ; c H
    {"##;*#[Hf]", RowNNColumn2<Q>},  // NN ; C1 C2 H
    {"##;*#m", BothCodesNN<Q>},      // NN ; B1 B2 m
    {"###*", Nothing<Q>},            // NN d x: a third digit and one more
};
constexpr size_t kShapeCount = std::size(kShapes<false>);
static_assert(kShapeCount <= 64);

// The shapes compiled into bit masks: which shapes take a character at a
// position, and which end there.
struct ShapeTables {
  uint64_t takes[kSequencePositions][256] = {};
  uint64_t endsAt[kSequencePositions] = {};
};

constexpr void Mark(ShapeTables& t, size_t position, uint64_t bit, bool (&set)[256]) {
  for (int c = 0; c < 256; ++c) {
    if (set[c]) t.takes[position][c] |= bit;
  }
}

constexpr ShapeTables CompileShapes() {
  ShapeTables t;
  for (size_t i = 0; i < kShapeCount; ++i) {
    std::string_view p = kShapes<false>[i].pattern;
    uint64_t bit = uint64_t{1} << i;
    size_t position = 0;
    for (size_t k = 0; k < p.size(); ++position) {
      if (position >= kSequencePositions) throw "shape longer than a sequence";
      bool set[256] = {};
      if (p[k] == '*') {
        for (bool& b : set) b = true;
        ++k;
      } else if (p[k] == '#') {
        for (int c = '0'; c <= '9'; ++c) set[c] = true;
        ++k;
      } else if (p[k] == '[') {
        ++k;
        bool negate = p[k] == '^';
        if (negate) ++k;
        for (; p[k] != ']'; ++k) {
          if (p[k] == '#') {
            for (int c = '0'; c <= '9'; ++c) set[c] = true;
          } else {
            set[static_cast<uint8_t>(p[k])] = true;
          }
        }
        ++k;
        if (negate) {
          for (bool& b : set) b = !b;
        }
      } else {
        set[static_cast<uint8_t>(p[k])] = true;
        ++k;
      }
      Mark(t, position, bit, set);
    }
    t.endsAt[position - 1] |= bit;
  }
  // No position is ever a line end (a read there delivers nothing): none
  // takes one, so a match in place stops at the first.
  for (auto& takes : t.takes) takes[uint8_t{'\r'}] = takes[kCtrlZ] = 0;
  return t;
}

constexpr ShapeTables kTables = CompileShapes();


constexpr uint64_t kAllShapes =
    (kShapeCount == 64) ? ~uint64_t{0} : (uint64_t{1} << kShapeCount) - 1;

template <bool kQuietly>
void Interpret(Console& console, ViewerState& viewer, AnsiReader& reader,
               InterpreterState& state) {
  // Where the whole sequence is buffered it is matched in place; the reader
  // is passed only before an action, which may read on (a tune).
  if (const uint8_t* p = reader.Buffered(1 + kSequencePositions)) {
    if (p[0] == '\r' || p[0] == kCtrlZ) p = nullptr;  // the reads below all find the line end
    uint64_t alive = kAllShapes;
    size_t used = p != nullptr ? 1 : 0;  // '[' in well-formed files; never looked at
    for (size_t k = 0; k < kSequencePositions; ++k) {
      if (p != nullptr) {
        uint8_t c = p[used];
        if (c == '\r' || c == kCtrlZ) {
          p = nullptr;
        } else {
          state.position[k] = c;
          ++used;
        }
      }
      alive &= kTables.takes[k][state.position[k]];
      if (alive == 0) break;
      if (uint64_t done = alive & kTables.endsAt[k]) {
        reader.Take(used);
        Sequence<kQuietly> s{console, viewer, reader, state};
        kShapes<kQuietly>[std::countr_zero(done)].act(s);
        return;
      }
    }
    reader.Take(used);
    return;
  }
  reader.Read();  // '[' in well-formed files; never looked at
  uint64_t alive = kAllShapes;
  for (size_t k = 0; k < kSequencePositions; ++k) {
    int c = reader.Read();
    if (c != AnsiReader::kNothing) state.position[k] = static_cast<uint8_t>(c);
    alive &= kTables.takes[k][state.position[k]];
    if (alive == 0) return;
    if (uint64_t done = alive & kTables.endsAt[k]) {
      Sequence<kQuietly> s{console, viewer, reader, state};
      kShapes<kQuietly>[std::countr_zero(done)].act(s);
      return;
    }
  }
}

// How a sequence's positions matched: the last one read, and the shape
// that ended there (-1 when none can match).
struct Matched {
  int last;
  int shape;
};

constexpr std::array<bool, 256> kLineEnds = [] {
  std::array<bool, 256> ends{};
  ends['\r'] = ends[kCtrlZ] = true;
  return ends;
}();
bool IsLineEnd(uint8_t c) {
  return kLineEnds[c];
}

// Matches the positions in one pass; stores each position read, but not a
// line end, where it stops.
template <size_t... k>
[[gnu::always_inline]] inline Matched MatchPositions(const uint8_t* positions,
                                                     InterpreterState& state,
                                                     std::index_sequence<k...>) {
  uint64_t alive = kAllShapes;
  Matched m{int(kSequencePositions) - 1, -1};
  auto at = [&](auto position) __attribute__((always_inline)) {
    constexpr size_t i = decltype(position)::value;
    const uint8_t c = positions[i];
    alive &= kTables.takes[i][c];
    if (alive == 0) {
      if (!IsLineEnd(c)) state.position[i] = c;
      m.last = int(i);
      return true;
    }
    state.position[i] = c;
    if (uint64_t done = alive & kTables.endsAt[i]) {
      m = {int(i), std::countr_zero(done)};
      return true;
    }
    return false;
  };
  (at(std::integral_constant<size_t, k>{}) || ...);
  return m;
}

}  // namespace

void ApplyColours(Console& console, uint16_t attribute, uint16_t foregroundCode,
                  uint16_t backgroundCode) {
  Colours c = ColoursFor(attribute, foregroundCode, backgroundCode);
  if (c.foreground <= 0xFF) console.SetForeground(static_cast<uint8_t>(c.foreground));
  if (c.background <= 0xFF) console.SetBackground(static_cast<uint8_t>(c.background));
}

void InterpretEscape(Console& console, ViewerState& viewer, AnsiReader& reader,
                     InterpreterState& state) {
  Interpret<false>(console, viewer, reader, state);
}

namespace {

// A sequence with 16 bytes buffered after what the reader is at (its ESC
// when skip is 1) and a line end among its positions, quietly.
void InterpretCutQuietly(const uint8_t* p, size_t skip, Sequence<true>& s) {
  // What the positions see: the buffer up to its first line end, after it
  // what earlier sequences left.
  const unsigned ends = MatchMask16<'\r', kCtrlZ>(p) & ((1u << (1 + kSequencePositions)) - 1);
  const size_t limit = ends != 0 ? size_t(std::countr_zero(ends)) : 1 + kSequencePositions;
  const uint8_t* positions = p + 1;
  uint8_t cut[kSequencePositions];
  if (limit <= kSequencePositions) {
    // The first fresh bytes, then the earlier ones: eight at once.
    static_assert(kSequencePositions == 10);
    const size_t fresh = limit > 0 ? limit - 1 : 0;  // at most 9
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t now, before;
      std::memcpy(&now, p + 1, 8);
      std::memcpy(&before, s.state.position.data(), 8);
      const uint64_t take = fresh >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * fresh)) - 1;
      const uint64_t first = (now & take) | (before & ~take);
      std::memcpy(cut, &first, 8);
      cut[8] = fresh > 8 ? p[9] : s.state.position[8];
      cut[9] = s.state.position[9];
    } else {
      for (size_t k = 0; k < kSequencePositions; ++k) {
        cut[k] = k < fresh ? p[k + 1] : s.state.position[k];
      }
    }
    positions = cut;
  }
  Matched m = MatchPositions(positions, s.state, std::make_index_sequence<kSequencePositions>{});
  // The '[' and each position read, but no line end.
  s.reader.Take(skip + std::min<size_t>(m.last + 2, limit));
  if (m.shape >= 0) kShapes<true>[m.shape].act(s);
}

// The same for any sequence: matched in place, it stops at a line end,
// which then cuts it (the positions before it are stored as the cut stores
// them, the one at it is kept).
inline void InterpretBufferedQuietly(const uint8_t* p, size_t skip, Sequence<true>& s) {
  if (!IsLineEnd(p[0])) {
    const Matched m = MatchPositions(p + 1, s.state, std::make_index_sequence<kSequencePositions>{});
    if (m.shape >= 0 || !IsLineEnd(p[m.last + 1])) {
      // The '[' and each position read.
      s.reader.Take(skip + m.last + 2);
      if (m.shape >= 0) kShapes<true>[m.shape].act(s);
      return;
    }
  }
  InterpretCutQuietly(p, skip, s);
}

}  // namespace

void InterpretEscapeQuietly(Console& console, ViewerState& viewer, AnsiReader& reader,
                            InterpreterState& state) {
  if (const uint8_t* p = reader.Buffered(16)) {
    Sequence<true> s{console, viewer, reader, state};
    InterpretBufferedQuietly(p, 0, s);
  } else {
    Interpret<true>(console, viewer, reader, state);
  }
}

Stretch DrawQuietly(Console& console, ViewerState& viewer, AnsiReader& reader,
                    InterpreterState& state, uint32_t& characters, size_t maxRun) {
  if (!console.Quiet()) return Stretch::NoLongerQuiet;
  Machine& machine = console.machine();
  Sequence<true> sequence{console, viewer, reader, state};
  for (;;) {
    const uint8_t* p = reader.Buffered(1 + 16);
    if (p != nullptr && p[0] == kEsc) {
      // Reading is work: the key check of the next step is no idle poll.
      machine.NoteBusy();
      InterpretBufferedQuietly(p + 1, 1, sequence);
    } else if (std::string_view run = reader.OrdinaryRun(maxRun); !run.empty()) {
      characters += static_cast<uint32_t>(run.size());
      // Drawn, so the next poll is no idle one either (NoteDrawn).
      console.WriteOrdinaryQuietly(run, p != nullptr ? 16 : 0);
      reader.Take(run.size());
    } else {
      return Stretch::OneCharacter;
    }
    if (reader.AtLineEnd()) return Stretch::AtLineEnd;
    // The console's own condition holds all along: nothing here reads a key.
    if (!machine.QuietSafePoint()) return Stretch::NoLongerQuiet;
  }
}

}  // namespace qv
