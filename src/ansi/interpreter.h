// The escape sequences of ANSI art files: a fixed set of shapes, each read
// one character at a time; anything else is consumed and does nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ansi/ansi_reader.h"
#include "base/viewer_state.h"
#include "pc/console.h"

namespace qv {

// The most characters a sequence looks at after ESC and the dropped one.
constexpr size_t kSequencePositions = 10;

// What the interpreter keeps across the sequences of one file.
struct InterpreterState {
  uint16_t rememberedColumn = 1;
  uint16_t rememberedRow = 1;
  uint16_t attributeParameter = 0;  // 1 bright, 5 blink, anything else neither
  uint16_t foregroundCode = 30;     // black: a lone "bright" gives dark grey
  uint16_t backgroundCode = 40;
  // The character each position of a sequence last received. A read at a
  // line end delivers nothing, so a cut sequence sees what an earlier
  // sequence left there.
  std::array<uint8_t, kSequencePositions> position{};
};

// Sets the text colours from ANSI codes: 30-37 foreground, brightened by
// attribute 1 or blinking with 5; 40-47 background; others leave theirs.
void ApplyColours(Console& console, uint16_t attribute, uint16_t foregroundCode,
                  uint16_t backgroundCode);

// Called after an ESC was read: reads and acts on the rest of the sequence.
// Never reads past a line end.
void InterpretEscape(Console& console, ViewerState& viewer, AnsiReader& reader,
                     InterpreterState& state);
// The same while the console is Quiet, for a caller that passes a safe point
// of its own after it: acts without the console's safe points.
void InterpretEscapeQuietly(Console& console, ViewerState& viewer, AnsiReader& reader,
                            InterpreterState& state);

enum class Stretch : uint8_t {
  AtLineEnd,      // the line's characters are all taken
  NoLongerQuiet,  // something fell due: the step ends
  OneCharacter,   // the next character needs a step of its own
};

// The steps a character each of a drawing at full speed that the console's
// being Quiet lets pass as one: runs of ordinary characters (at most maxRun
// at a time) written at once and sequences matched in place, without safe
// points but one after each run or sequence, which keeps the host's watch
// current. Counts the ordinary characters into characters. A character that
// waits or moves the cursor (BEL, BS, LF), a sequence cut by the end of the
// buffer and a line end right at the start are left to a step of their own.
Stretch DrawQuietly(Console& console, ViewerState& viewer, AnsiReader& reader,
                    InterpreterState& state, uint32_t& characters, size_t maxRun);

}  // namespace qv
