#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ansi/music.h"
#include "support/pc.h"

namespace qv::test {
namespace {

// A stretch of speaker output: a divisor (0 for silence) and its length.
struct Sound {
  uint32_t hz;  // given as Hz in the expectations, compared as divisors
  uint64_t ms;
  bool operator==(const Sound&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sound& s) {
  return os << s.hz << "Hz:" << s.ms << "ms";
}

// Plays a text and turns the speaker log into stretches of one divisor
// each (0 for silence), from the start of the tune to its end.
std::vector<Sound> Play(std::string_view text) {
  Pc pc;
  uint64_t at = pc.host.NowNs();
  PlayMusic(pc.console, text);
  std::vector<SpeakerChange> log = pc.host.SpeakerLog();
  log.push_back({pc.host.NowNs(), 0});
  std::vector<Sound> sounds;
  uint32_t divisor = 0;
  for (const SpeakerChange& c : log) {
    if (c.atNs > at) {
      uint64_t ms = (c.atNs - at) / kMs;
      if (!sounds.empty() && sounds.back().hz == divisor) {
        sounds.back().ms += ms;
      } else {
        sounds.push_back({divisor, ms});
      }
    }
    at = c.atNs;
    divisor = c.divisor;
  }
  return sounds;
}

// The stretches expected, each tone given by the Hz asked for.
std::vector<Sound> Want(std::vector<Sound> sounds) {
  for (Sound& s : sounds) {
    if (s.hz != 0) s.hz = kSpeakerClock / s.hz;
  }
  return sounds;
}

TEST(AnsiMusic, TextsGiveTonesAndRests) {
  struct Case {
    const char* text;
    std::vector<Sound> want;
  };
  const Case cases[] = {
      {"T120 L4 MN C", {{256, 437}, {0, 62}}},
      {"C", {{256, 437}, {0, 62}}},  // before any command: octave 4, tempo 120, 7/8, L4
      // A duration is computed when its length is read: ML/MS after L4 keep 437 ms.
      {"T120 ML L4 C", {{256, 500}}},
      {"T120 MS L4 C", {{256, 375}, {0, 125}}},
      {"T120 L4 ML C", {{256, 437}}},
      {"T120 L4 MS C", {{256, 437}, {0, 145}}},
      {"L4 C8 C", {{256, 218}, {0, 31}, {256, 437}, {0, 62}}},
      {"L4 T120 MN C.", {{256, 655}, {0, 93}}},
      {"L4 T120 MN C..", {{256, 764}, {0, 109}}},
      {"L4 C8. C", {{256, 327}, {0, 46}, {256, 437}, {0, 62}}},
      {"C+8.", {{271, 327}, {0, 46}}},
      // Accidentals never leave the octave; '#' is no accidental.
      {"E+", {{323, 437}, {0, 62}}},
      {"F-", {{342, 437}, {0, 62}}},
      {"C+", {{271, 437}, {0, 62}}},
      {"C-", {{256, 437}, {0, 62}}},
      {"B+", {{483, 437}, {0, 62}}},
      {"D-", {{271, 437}, {0, 62}}},
      {"C#", {{256, 437}, {0, 62}}},
      {"A", {{431, 437}, {0, 62}}},
      {"G", {{384, 437}, {0, 62}}},
      // Tempo.
      {"T20 L4 C", {{256, 1640}, {0, 234}}},   // raised to 32
      {"T020 L4 C", {{256, 1640}, {0, 234}}},  // three digits below 32 too
      {"T000 L4 C", {{256, 1640}, {0, 234}}},
      {"T300 L4 C", {{256, 205}, {0, 29}}},  // lowered to 255
      {"T60 L4 C", {{256, 875}, {0, 125}}},
      {"T6 L4 C", {{256, 437}, {0, 62}}},  // fewer than two digits: nothing
      {"T60 C", {{256, 437}, {0, 62}}},    // T does not change a computed duration
      // Lengths out of range change nothing.
      {"L65 C", {{256, 437}, {0, 62}}},
      {"L0 C", {{256, 437}, {0, 62}}},
      {"L00 C", {{256, 437}, {0, 62}}},
      {"C0", {{256, 437}, {0, 62}}},
      {"C65", {{256, 437}, {0, 62}}},
      {"L64 C", {{256, 27}, {0, 3}}},
      {"L", {}},
      // Pauses.
      {"P4", {{0, 437}}},
      {"P4 C", {{0, 437}, {256, 437}, {0, 62}}},
      {"P P0 P65", {}},
      // Articulation: the letter after M is always taken.
      {"MFC", {{256, 437}, {0, 62}}},
      {"MBC", {{256, 437}, {0, 62}}},
      {"mlc", {{256, 437}}},
      // Octaves.
      {"O7 O+ C", {{2048, 437}, {0, 62}}},
      {"O1 O- C", {{32, 437}, {0, 62}}},
      {"O5C", {{512, 437}, {0, 62}}},
      {"O8 C", {{256, 437}, {0, 62}}},
      {"O+C", {{512, 437}, {0, 62}}},
      {"O-C", {{128, 437}, {0, 62}}},
      {"OC", {{256, 437}, {0, 62}}},  // the C after a bare O still plays
      {"o7b", {{3866, 437}, {0, 62}}},
      // Everything else is ignored.
      {"<> # 12 xyz", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Play(c.text), Want(c.want)) << c.text;
  }
}

TEST(AnsiMusic, EveryPitchIsTheEqualTemperedFormulaRounded) {
  for (uint16_t octave = 1; octave <= 7; ++octave) {
    for (int semitone = 0; semitone < 12; ++semitone) {
      long want = std::lround(std::pow(2.0, octave + 4 + semitone / 12.0));
      EXPECT_EQ(NoteHz(octave, semitone), uint32_t(want)) << "octave " << octave << " semitone " << semitone;
    }
  }
}

TEST(AnsiMusic, WholeDurationsMayComeOutOneLower) {
  // 60000 / (1 * 56/4) * 7/8 is 3750 exactly; the formula's rounding may give 3749.
  MusicState state;
  state.tempo = 56 / 4.0;
  uint32_t ms = NoteLengthMs(state, 1);
  EXPECT_GE(ms, 3749u);
  EXPECT_LE(ms, 3750u);
}

TEST(AnsiMusic, LengthDurationForms) {
  struct Case {
    const char* text;  // the length's command letter first
    bool applied;
    uint32_t duration;
    size_t pos;  // where the reading ends
  };
  const Case cases[] = {
      {"L4", true, 437, 1},   {"L8x", true, 218, 1}, {"L16", true, 109, 2}, {"L64", true, 27, 2},
      {"L65", false, 0, 2},   {"L0", false, 0, 1},   {"L00", false, 0, 2},  {"Lx", false, 0, 0},
      {"L123", true, 145, 2},  // two digits at most: 12, the 3 is left
  };
  for (const Case& c : cases) {
    MusicState state;
    MusicText text{c.text};
    uint32_t duration = 0;
    EXPECT_EQ(LengthDuration(state, text, duration), c.applied) << c.text;
    if (c.applied) {
      EXPECT_EQ(duration, c.duration) << c.text;
    }
    EXPECT_EQ(text.pos, c.pos) << c.text;
  }
}

TEST(AnsiMusic, LongestNoteFitsTheWait) {
  // The slowest tempo, a whole note, legato and many dots stay below 16 bits.
  EXPECT_EQ(Play("T001 ML L1 C.........."), Want({{256, 14992}}));
}

}  // namespace
}  // namespace qv::test
