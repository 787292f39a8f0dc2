// The music language of ANSI files, played synchronously on the speaker:
// notes A-G with + or - and dots, L lengths, O octaves, P pauses, T tempo and
// MN/ML/MS articulation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/console.h"

namespace qv {

// State of one tune; nothing carries over to the next one. Texts normally
// set T, L, O and M before their first note; these are the values before.
struct MusicState {
  uint16_t octave = 4;
  double tempo = 120.0 / 4;   // quarter notes a minute, kept divided by 4
  double style = 7.0 / 8;     // the part of a note that sounds
  uint32_t noteDuration = 0;  // ms of a note without a length of its own
  uint16_t lengthValue = 4;   // the last length applied; PlayMusic starts from its duration
  bool cut = false;           // Esc was typed: the tune ends here
};

// The text being played, with the position of the character acted on.
struct MusicText {
  std::string_view text;
  size_t pos = 0;
  // A character looked at past the end reads as a blank.
  char At(size_t i) const { return i < text.size() ? text[i] : ' '; }
  char Next() const { return At(pos + 1); }
};

// Milliseconds of a note of length n (4 = a quarter) at the state's tempo
// and style: 60000 / (n * tempo/4) * style, truncated, in that order.
uint32_t NoteLengthMs(const MusicState& state, uint16_t length);

// The note's pitch in whole Hz, 2^(octave + 4 + semitone/12) rounded: C of
// octave 4 is 256 Hz. Semitone 0-11 above C.
uint32_t NoteHz(uint16_t octave, int semitone);

// Reads the one or two digits after the position (consuming them). True and
// the duration when the length is in range: 1-9 for one digit, 1-64 for two.
bool LengthDuration(MusicState& state, MusicText& text, uint32_t& duration);

// Sounds one note, taking the dots that follow it; sets state.cut when Esc
// ends it early.
void PlayNote(Console& console, MusicState& state, MusicText& text, char letter, char accidental);

// Plays the tune to its end, unless Esc is typed meanwhile: then the speaker
// falls silent at once and the tune ends, false, with the Esc left in the
// keyboard buffer for the display to end on (every other key stays too). A
// Ctrl-Break ends the program at once, as in any wait.
bool PlayMusic(Console& console, std::string_view text);

}  // namespace qv
