#include "ansi/music.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace qv {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

struct LengthForm {
  size_t digits;
  uint16_t max;
};
constexpr LengthForm kOneDigit{1, 9};
constexpr LengthForm kTwoDigits{2, 64};

// Semitones above C by letter, A to G ("C D EF G A B").
constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

// 2 to the power semitones / 12: a pitch from a table, not from libm, which
// quixrender would otherwise map at every start for this alone.
constexpr double kSemitoneRatio[12] = {
    1.0,                1.0594630943592953, 1.122462048309373,  1.189207115002721,
    1.2599210498948732, 1.3348398541700344, 1.4142135623730951, 1.4983070768766815,
    1.5874010519681994, 1.681792830507429,  1.7817974362806785, 1.8877486253633868};

struct Articulation {
  char letter;
  double style;
};
constexpr Articulation kArticulations[] = {{'N', 7.0 / 8}, {'L', 1.0}, {'S', 3.0 / 4}};

// The lowest and highest tempo a T command can set; a tempo below 32 would
// make a long dotted note overflow the wait (and 0 divide by zero).
constexpr int kMinTempo = 32;
constexpr int kMaxTempo = 255;

void SetTempo(MusicState& state, int value) {
  value = std::clamp(value, kMinTempo, kMaxTempo);
  state.tempo = value / 4.0;
}

void Note(Console& console, MusicState& state, MusicText& text) {
  char letter = Upper(text.At(text.pos));
  uint32_t saved = state.noteDuration;
  char accidental = text.Next();
  if (accidental == '+' || accidental == '-') {
    ++text.pos;
  } else {
    accidental = 0;
  }
  uint32_t duration;
  if (LengthDuration(state, text, duration)) state.noteDuration = duration;
  PlayNote(console, state, text, letter, accidental);
  state.noteDuration = saved;
}

void Length(Console&, MusicState& state, MusicText& text) {
  uint32_t duration;
  if (LengthDuration(state, text, duration)) state.noteDuration = duration;
}

void Octave(Console&, MusicState& state, MusicText& text) {
  char c = text.Next();
  if (c >= '1' && c <= '7') {
    state.octave = static_cast<uint16_t>(c - '0');
  } else if (c == '+') {
    state.octave = std::min<uint16_t>(state.octave + 1, 7);
  } else if (c == '-') {
    state.octave = std::max<uint16_t>(state.octave - 1, 1);
  } else {
    return;  // the next character is the next command
  }
  ++text.pos;
}

constexpr uint8_t kCutKey = 27;  // Esc

// A wait of the tune; Esc typed meanwhile ends it and the tune.
void TuneWait(Console& console, MusicState& state, uint32_t ms) {
  if (!console.WaitMsUnlessKey(ms, kCutKey)) state.cut = true;
}

void Pause(Console& console, MusicState& state, MusicText& text) {
  uint32_t duration;
  if (LengthDuration(state, text, duration)) TuneWait(console, state, duration);
}

void Tempo(Console&, MusicState& state, MusicText& text) {
  char a = text.At(text.pos + 1), b = text.At(text.pos + 2), c = text.At(text.pos + 3);
  if (!IsDigit(a) || !IsDigit(b)) return;
  if (IsDigit(c)) {
    SetTempo(state, (a - '0') * 100 + (b - '0') * 10 + (c - '0'));
    text.pos += 3;
  } else {
    // Two digits stay in the text and are skipped as non-commands.
    SetTempo(state, (a - '0') * 10 + (b - '0'));
  }
}

void Style(Console&, MusicState& state, MusicText& text) {
  char c = Upper(text.Next());
  ++text.pos;  // the letter after M is always taken
  for (const Articulation& a : kArticulations) {
    if (a.letter == c) state.style = a.style;
  }
}

using Command = void (*)(Console&, MusicState&, MusicText&);
struct CommandEntry {
  char letter;
  Command run;
};
constexpr CommandEntry kCommands[] = {
    {'A', Note}, {'B', Note},   {'C', Note},   {'D', Note},  {'E', Note},  {'F', Note},
    {'G', Note}, {'L', Length}, {'O', Octave}, {'P', Pause}, {'T', Tempo}, {'M', Style},
};

}  // namespace

uint32_t NoteLengthMs(const MusicState& state, uint16_t length) {
  double perMinute = length * state.tempo;
  double ms = 60000.0 / perMinute * state.style;
  return static_cast<uint32_t>(std::trunc(ms));
}

uint32_t NoteHz(uint16_t octave, int semitone) {
  // Multiplying by a power of two is exact; + 0.5 rounds, as no pitch lies
  // within rounding of a half.
  double hz = kSemitoneRatio[semitone] * double(uint32_t(1) << (octave + 4));
  return static_cast<uint32_t>(hz + 0.5);
}

bool LengthDuration(MusicState& state, MusicText& text, uint32_t& duration) {
  if (!IsDigit(text.Next())) return false;
  const LengthForm& form = IsDigit(text.At(text.pos + 2)) ? kTwoDigits : kOneDigit;
  uint16_t value = 0;
  for (size_t i = 0; i < form.digits; ++i) {
    value = static_cast<uint16_t>(value * 10 + (text.Next() - '0'));
    ++text.pos;
  }
  if (value < 1 || value > form.max) return false;
  state.lengthValue = value;
  duration = NoteLengthMs(state, value);
  return true;
}

void PlayNote(Console& console, MusicState& state, MusicText& text, char letter, char accidental) {
  int semitone = kSemitone[letter - 'A'];
  // No step crosses into the next octave.
  if (accidental == '+' && letter != 'E' && letter != 'B') ++semitone;
  if (accidental == '-' && letter != 'F' && letter != 'C') --semitone;

  double t = state.noteDuration;
  double factor = 1;
  while (text.Next() == '.') {
    ++text.pos;
    factor /= 2;
    t += state.noteDuration * factor;
  }

  console.ToneOn(NoteHz(state.octave, semitone));
  TuneWait(console, state, static_cast<uint32_t>(std::trunc(t)));
  console.ToneOff();
  if (state.cut) return;
  TuneWait(console, state, static_cast<uint32_t>(std::trunc(t / state.style * (1 - state.style))));
}

bool PlayMusic(Console& console, std::string_view text) {
  MusicState state;
  state.noteDuration = NoteLengthMs(state, state.lengthValue);
  MusicText music{text};
  for (; music.pos < text.size() && !state.cut; ++music.pos) {
    char c = Upper(music.At(music.pos));
    for (const CommandEntry& e : kCommands) {
      if (e.letter == c) {
        e.run(console, state, music);
        break;
      }
    }
  }
  return !state.cut;
}

}  // namespace qv
