#include "ansi/interpreter.h"

#include <bit>
#include <string>
#include <string_view>

#include "ansi/music.h"

namespace qv {

namespace {

// ANSI colour order (black red green yellow blue magenta cyan white) to PC colours.
constexpr uint8_t kPcColour[8] = {kBlack, kRed, kGreen, kBrown, kBlue, kMagenta, kCyan, kLightGrey};
constexpr uint16_t kBright = 1, kBlinking = 5;

constexpr uint8_t kMusicEnd = 14;  // Ctrl-N closes a tune
constexpr size_t kMusicMax = 255;

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// One sequence being acted on.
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
    ApplyColours(console, state.attributeParameter, state.foregroundCode, state.backgroundCode);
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
  void MoveTo(int column, int row) { console.MoveCursor(column, row); }
  // A, B, C or D at the position: up, down, right or left by distance.
  void Step(int position, int distance) {
    struct Direction {
      uint8_t letter;
      int columns, rows;
    };
    static constexpr Direction kDirections[] = {
        {'A', 0, -1}, {'B', 0, 1}, {'C', 1, 0}, {'D', -1, 0}};
    for (const Direction& d : kDirections) {
      if (d.letter == At(position)) {
        MoveTo(console.CursorColumn() + d.columns * distance,
               console.CursorRow() + d.rows * distance);
      }
    }
  }
};

// --- Actions. Positions count from the first character after the dropped one.

void Tune(Sequence& s) {
  // A tune not closed before the line end ends there: the reader never
  // passes a line end, so waiting for the closing character would hang.
  std::string text;
  for (int c = s.reader.Read(); c != AnsiReader::kNothing && c != kMusicEnd; c = s.reader.Read()) {
    if (text.size() < kMusicMax) text.push_back(static_cast<char>(c));
  }
  s.viewer.musicText = text;
  PlayMusic(s.console, s.viewer.musicText);
}

void StepOne(Sequence& s) {
  s.Step(1, 1);
}
void Home(Sequence& s) {
  s.MoveTo(1, 1);
}
void SavePosition(Sequence& s) {
  s.state.rememberedColumn = static_cast<uint16_t>(s.console.CursorColumn());
  s.state.rememberedRow = static_cast<uint16_t>(s.console.CursorRow());
}
void RestorePosition(Sequence& s) {
  s.MoveTo(s.state.rememberedColumn, s.state.rememberedRow);
}
void ClearLine(Sequence& s) {
  s.console.ClearToLineEnd();
}

void TextMode(Sequence& s) {
  // = n x: the field n picks the mode.
  static constexpr int kModes[] = {0, 1, 7, 3, 256, 256, 256};
  int n = s.Field(2);
  if (n < static_cast<int>(std::size(kModes))) s.console.SetTextMode(kModes[n]);
}

void Row1Column(Sequence& s) {
  s.MoveTo(s.Field(2), 1);
}  // ; c H
void Row1Column2(Sequence& s) {
  s.MoveTo(s.Field(2, 2), 1);
}  // ; c1 c2 x

void RowN(Sequence& s) {
  s.MoveTo(1, s.Field(1));
}  // n H, n ; H
void Clear(Sequence& s) {
  s.console.ClearScreen();
}  // n J
void StepN(Sequence& s) {
  s.Step(2, s.Field(1));
}  // n A
void RowNColumn(Sequence& s) {
  s.MoveTo(s.Field(3), s.Field(1));
}  // n ; c H
void RowNColumn2(Sequence& s) {
  s.MoveTo(s.Field(3, 2), s.Field(1));
}  // n ; c1 c2 H

void AttributeN(Sequence& s) {  // n m
  int n = s.Field(1);
  s.state.attributeParameter = static_cast<uint16_t>(n);
  s.ResetIfNormal(n);
  s.Apply();
}

void AttributeThenAttribute(Sequence& s) {  // a ; b m
  s.ResetIfNormal(s.Field(1));
  s.state.attributeParameter = static_cast<uint16_t>(s.Field(3));
  s.Apply();
}

void AttributeAndCode(Sequence& s) {  // a ; V1 V2 m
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

void AttributeAndBothCodes(Sequence& s) {  // a ; F1 F2 ; B1 B2 x
  int a = s.Field(1);
  s.state.attributeParameter = static_cast<uint16_t>(a);
  s.ResetIfNormal(a);
  s.state.foregroundCode = static_cast<uint16_t>(s.Field(3, 2));
  s.state.backgroundCode = static_cast<uint16_t>(s.Field(6, 2));
  s.Apply();
}

void AttributeDroppingCode(Sequence& s) {  // a ; F1 F2 ; y z
  int a = s.Field(1);
  s.state.attributeParameter = static_cast<uint16_t>(a);
  s.ResetIfNormal(a);
  s.Apply();
}

void TwoAttributesAndCode(Sequence& s) {  // a ; b ; V1 V2 m
  int a = s.Field(1);
  s.state.attributeParameter = static_cast<uint16_t>(a);
  s.ResetIfNormal(a);
  s.Apply();
  s.state.attributeParameter = static_cast<uint16_t>(s.Field(3));
  s.SetCode(s.Field(5, 2));
  s.Apply();
}

void SecondAttributeAndBothCodes(Sequence& s) {  // a ; b ; F1 F2 ; B1 B2 x
  s.state.attributeParameter = static_cast<uint16_t>(s.Field(3));
  s.state.foregroundCode = static_cast<uint16_t>(s.Field(5, 2));
  s.state.backgroundCode = static_cast<uint16_t>(s.Field(8, 2));
  s.Apply();
}

void RowNN(Sequence& s) {
  s.MoveTo(1, s.Field(1, 2));
}  // NN H, NN ; H
void StepNN(Sequence& s) {
  s.Step(3, s.Field(1, 2));
}  // NN A
void CodeNN(Sequence& s) {  // NN m
  s.SetCode(s.Field(1, 2));
  s.Apply();
}
void RowNNColumn(Sequence& s) {
  s.MoveTo(s.Field(4), s.Field(1, 2));
}  // NN ; c H
void RowNNColumn2(Sequence& s) {
  s.MoveTo(s.Field(4, 2), s.Field(1, 2));
}  // NN ; C1 C2 H
void BothCodesNN(Sequence& s) {  // NN ; B1 B2 m
  s.state.foregroundCode = static_cast<uint16_t>(s.Field(1, 2));
  s.state.backgroundCode = static_cast<uint16_t>(s.Field(4, 2));
  s.Apply();
}
void Nothing(Sequence&) {}

// --- The shapes. One token per position: '#' a digit, '*' any character,
// [..] one of a set, [^..] none of it ('#' in a set means the digits), any
// other character itself. A shape is taken as soon as its last position
// matches; reading stops as soon as no shape can match any more.

using Action = void (*)(Sequence&);
struct Shape {
  std::string_view pattern;
  Action act;
};

constexpr Shape kShapes[] = {
    // The first character is not a digit.
    {"M*", Tune},         // M x, then the tune up to character 14
    {"[ABCD]", StepOne},  // one row or column
    {"H", Home},
    {"s", SavePosition},
    {"u", RestorePosition},
    {"k", ClearLine},           // only lower-case k
    {"=**", TextMode},          // = n x
    {";*[Hf]", Row1Column},     // ; c H
    {";*[^Hf]*", Row1Column2},  // ; c1 c2 x
    // One digit n.
    {"#H", RowN},                                 // n H
    {"#J", Clear},                                // n J, any digit
    {"#[ABCD]", StepN},                           // n A
    {"#m", AttributeN},                           // n m
    {"#;[HhFf]", RowN},                           // n ; H
    {"#;*[Hf]", RowNColumn},                      // n ; c H
    {"#;*#[Hf]", RowNColumn2},                    // n ; c1 c2 H
    {"#;*m", AttributeThenAttribute},             // a ; b m
    {"#;*#m", AttributeAndCode},                  // a ; V1 V2 m
    {"#;*#;*#*", AttributeAndBothCodes},          // a ; F1 F2 ; B1 B2 x
    {"#;*#;*[^#]", AttributeDroppingCode},        // a ; F1 F2 ; y z
    {"#;*;**m", TwoAttributesAndCode},            // a ; b ; V1 V2 m
    {"#;*;**;***", SecondAttributeAndBothCodes},  // a ; b ; F1 F2 ; B1 B2 x
    // Two digits NN.
    {"##H", RowNN},               // NN H
    {"##[ABCD]", StepNN},         // NN A
    {"##m", CodeNN},              // NN m
    {"##;[HhFf]", RowNN},         // NN ; H
    {"##;*[Hf]", RowNNColumn},    // NN ; c H
    {"##;*#[Hf]", RowNNColumn2},  // NN ; C1 C2 H
    {"##;*#m", BothCodesNN},      // NN ; B1 B2 m
    {"###*", Nothing},            // NN d x: a third digit and one more
};
constexpr size_t kShapeCount = std::size(kShapes);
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
    std::string_view p = kShapes[i].pattern;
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
  return t;
}

constexpr ShapeTables kTables = CompileShapes();

}  // namespace

void ApplyColours(Console& console, uint16_t attribute, uint16_t foregroundCode,
                  uint16_t backgroundCode) {
  if (foregroundCode >= 30 && foregroundCode <= 37) {
    uint8_t colour = kPcColour[foregroundCode - 30];
    if (attribute == kBright) colour += 8;
    if (attribute == kBlinking) colour += kBlink;
    console.SetForeground(colour);
  }
  if (backgroundCode >= 40 && backgroundCode <= 47) {
    console.SetBackground(kPcColour[backgroundCode - 40]);
  }
}

void InterpretEscape(Console& console, ViewerState& viewer, AnsiReader& reader,
                     InterpreterState& state) {
  constexpr uint64_t kAllShapes =
      (kShapeCount == 64) ? ~uint64_t{0} : (uint64_t{1} << kShapeCount) - 1;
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
        Sequence s{console, viewer, reader, state};
        kShapes[std::countr_zero(done)].act(s);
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
      Sequence s{console, viewer, reader, state};
      kShapes[std::countr_zero(done)].act(s);
      return;
    }
  }
}

}  // namespace qv
