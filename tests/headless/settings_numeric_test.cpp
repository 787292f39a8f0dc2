// Change Delay, Change MOD Volume and Screen Saver Timer on the headless PC:
// keys and clicks, the value stored, the marker drawn and the waits taken.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "screens/catalogue.h"
#include "screens/crunched.h"
#include "settings/numeric_dialogs.h"
#include "settings_fixture.h"
#include "support/recording_player.h"

namespace qv::test {
namespace {

// Change Delay ------------------------------------------------------------

struct DelayCase {
  uint16_t start;
  bool mouse;
  Script script;
  uint16_t result;
  int marker;  // the value the pointer stands at when the dialog ends
  uint64_t ms;
};

// The one pointer of the meter: column 26, rows 4-24, value v on row 24 - v.
int MeterMarker(const Pc& pc) {
  int at = -1;
  for (int row = 4; row <= 24; ++row) {
    if (pc.Char(26, row) == 16) {
      if (at != -1) return -2;  // more than one
      at = 24 - row;
    } else if (pc.Char(26, row) != ' ') {
      return -3;  // something else left behind
    }
  }
  return at;
}

TEST(SettingsDelay, KeysAndClicks) {
  const DelayCase cases[] = {
      {0, false, {kUp, kUp, kUp, kEnterKey}, 3, 3, 450},
      {0, false, {kPgUp, kEnterKey}, 20, 20, 20},
      {20, false, {kUp, kEnterKey}, 20, 20, 150},  // no step past the end, but the wait
      {0, false, {kDown, kEnterKey}, 0, 0, 150},
      {3, false, {kDown, kEnterKey}, 2, 2, 150},  // 0 then 80: only the 80 steps
      {12, false, {kPgDn, kEnterKey}, 0, 0, 150},
      {0, false, {Ch('H'), Ch('H'), Ch('P'), Ch('I'), Ch('Q'), Ch('H'), kEnterKey}, 1, 1, 770},
      {3, false, {kUp, kUp, kEscKey}, 3, 5, 300},  // Esc leaves the marker where it was
      {0, false, {Ch('x'), kLeft, kHome, Ch('h'), Ch('+'), kEnterKey}, 0, 0, 0},
      {5, false, {kEnterKey}, 5, 5, 0},
      {7, false, {Click(26, 4), kEnterKey}, 7, 7, 0},  // clicks count only with mouse support
      // Clicks.
      {0, true, {Click(26, 4)}, 20, 0, 0},  // Set: the marker is not moved
      {7, true, {Click(26, 24)}, 0, 7, 0},
      {7, true, {Click(26, 14, 2)}, 10, 7, 0},  // any button
      {0, true, {Click(25, 10), Click(27, 10), Click(26, 3), Click(26, 25), kEnterKey}, 0, 0, 0},
      {0, true, {Click(52, 10), Click(52, 10), Click(52, 11), Click(61, 10)}, 1, 1, 450},
      {0, true, {Click(55, 12), Click(65, 10)}, 20, 20, 20},
      {20, true, {Click(62, 12), kEnterKey}, 0, 0, 150},
      {20, true, {Click(65, 12), Click(63, 11)}, 20, 0, 150},
      {4, true, {Click(52, 10), Click(65, 11)}, 4, 5, 150},
      // Next to the hot cells: nothing.
      {4,
       true,
       {Click(51, 10), Click(53, 10), Click(53, 11), Click(56, 12), Click(61, 12), Click(60, 10),
        Click(62, 11), Click(66, 11), Click(52, 9), kEnterKey},
       4,
       4,
       0},
      // A key in the set never also counts as a click where the pointer rests.
      {0, true, {Rest(26, 4), kUp, kEnterKey}, 1, 1, 150},
      // Without a button, a key outside the set is dropped wherever the pointer is.
      {0, true, {Rest(26, 4), Ch('x'), kEnterKey}, 0, 0, 0},
  };
  for (const DelayCase& c : cases) {
    Pc pc;
    uint16_t result = 0;
    uint64_t ms = RunScripted(pc, c.mouse, c.script,
                              [&] { result = ChangeDelay(pc.console, pc.state, c.start); });
    SCOPED_TRACE("from " + std::to_string(c.start) + ": " + Describe(c.script));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(MeterMarker(pc), c.marker);
    EXPECT_EQ(pc.Attr(26, 24 - c.marker) & 0x0F, kWhite);
    EXPECT_EQ(ms, c.ms);
    EXPECT_TRUE(pc.host.ScriptDone());
    if (c.mouse) {
      EXPECT_FALSE(PointerShown(pc));
    }
  }
}

TEST(SettingsDelay, OpensOnTheMeterWithThePointerShown) {
  Pc pc;
  MouseOn(pc);
  bool shown = false, atCorner = false;
  pc.host.OnIdle([&] {
    shown = PointerShown(pc);
    atCorner = pc.machine.mouse().x == 1 && pc.machine.mouse().y == 1;
    pc.Key(kEnter);
  });
  pc.state.dialogDone = 1;  // left set by an earlier dialog
  EXPECT_EQ(ChangeDelay(pc.console, pc.state, 9), 9);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(atCorner);
  EXPECT_EQ(pc.Text(25, 1, 5), "DELAY");
  EXPECT_EQ(pc.Text(28, 15, 2), "09");  // the scale beside the marker
  EXPECT_EQ(pc.Char(26, 15), 16);
  EXPECT_EQ(pc.state.dialogDone, 1);
}

// Holding a button on a step area repeats the step once a cycle.
TEST(SettingsDelay, HeldButtonRepeats) {
  struct Case {
    uint64_t releaseMs;  // after the press
    uint16_t result;
  };
  const Case cases[] = {{140, 1}, {160, 2}, {440, 3}, {460, 4}, {1000, 7}, {3100, 20}};
  for (const Case& c : cases) {
    Pc pc;
    MouseOn(pc);
    uint64_t t0 = pc.host.NowNs();
    pc.host.Pointer(52, 10, 1);
    pc.host.Pointer(52, 10, 0, t0 + c.releaseMs * kMs);
    pc.host.Key(kEnter, 0, t0 + 4000 * kMs);
    EXPECT_EQ(ChangeDelay(pc.console, pc.state, 0), c.result) << "released at " << c.releaseMs;
    EXPECT_EQ(MeterMarker(pc), c.result);
  }
}

// The loop flag the three dialogs share: cleared on opening, set by the
// actions that end them, but not by Esc in Change Delay.
TEST(SettingsNumeric, DialogDoneFlag) {
  struct Case {
    int dialog;  // 0 delay, 1 volume, 2 timer
    uint8_t key;
    uint8_t done;
  };
  const Case cases[] = {{0, kEnter, 1}, {0, kEsc, 0},   {1, kEnter, 1},
                        {1, kEsc, 1},   {2, kEnter, 1}, {2, kEsc, 1}};
  for (const Case& c : cases) {
    Pc pc;
    RecordingPlayer player;
    uint16_t volume = 255;
    int16_t ticks = 5460;
    pc.state.dialogDone = 7;
    pc.Key(c.key);
    if (c.dialog == 0) ChangeDelay(pc.console, pc.state, 0);
    if (c.dialog == 1) ChangeModVolume(pc.console, pc.state, player, volume);
    if (c.dialog == 2) ChangeSaverTimer(pc.console, pc.state, ticks);
    EXPECT_EQ(pc.state.dialogDone, c.done) << c.dialog << " key " << int(c.key);
  }
}

// Change MOD Volume -------------------------------------------------------

struct VolumeCase {
  uint16_t start;
  bool mouse;
  Script script;
  uint16_t stored;
  int column;  // of the marker at the end
  uint8_t marker;
  uint64_t ms;
};

TEST(SettingsVolume, KeysAndClicks) {
  const VolumeCase cases[] = {
      {255, false, {kEnterKey}, 255, 65, 221, 0},
      {255, false, {kLeft, kEnterKey}, 252, 64, 222, 125},  // 99 %
      {255, false, {kLeft, kLeft, kEnterKey}, 250, 64, 221, 250},
      {255, false, {kLeft, kRight, kEnterKey}, 255, 65, 221, 250},
      {255, false, {kHome, kEnterKey}, 0, 15, 221, 125},
      {0, false, {kEnd, kEnterKey}, 255, 65, 221, 125},
      {0, false, {kRight, kEnterKey}, 3, 15, 222, 125},          // 1 %
      {0, false, {kRight, kRight, kEnterKey}, 5, 16, 221, 250},  // 2 %
      {0, false, {kPgUp, kEnterKey}, 26, 20, 221, 125},          // 10 %
      {0, false, {kRight, kPgUp, kEnterKey}, 28, 20, 222, 250},  // 11 %
      {232, false, {kPgUp, kEnterKey}, 232, 60, 222, 0},         // 91 %: no step, no wait
      {230, false, {kPgUp, kEnterKey}, 255, 65, 221, 125},       // 90 %
      {23, false, {kPgDn, kEnterKey}, 23, 19, 222, 0},           // 9 %
      {26, false, {kPgDn, kEnterKey}, 0, 15, 221, 125},
      {0, false, {kLeft, kEnterKey}, 0, 15, 221, 0},
      {255, false, {kRight, kEnterKey}, 255, 65, 221, 0},
      {128, false, {kEnterKey}, 128, 40, 221, 0},  // 50 %
      {100, false, {kEnterKey}, 99, 34, 222, 0},   // 39 % saves 99
      {100, false, {kEscKey}, 100, 34, 222, 0},    // Esc keeps the value as it was
      {128, false, {kLeft, kLeft, kEscKey}, 128, 39, 221, 250},
      {128, false, {Ch('K'), Ch('M'), Ch('M'), kEnterKey}, 130, 40, 222, 375},  // typed K, M
      {128, false, {Ch('G'), Ch('I'), Ch('O'), Ch('Q'), kEnterKey}, 230, 60, 221, 500},
      {128, false, {Ch('x'), kUp, kDown, Ch('+'), kEnterKey}, 128, 40, 221, 0},
      // Clicks.
      {0, true, {Click(40, 10)}, 128, 15, 221, 0},  // Set: the marker is not moved
      {0, true, {Click(65, 10)}, 255, 15, 221, 0},
      {255, true, {Click(15, 10)}, 0, 65, 221, 0},
      {255, true, {Click(16, 10, 4)}, 5, 65, 221, 0},
      {255,
       true,
       {Click(14, 10), Click(66, 10), Click(40, 9), Click(40, 11), kEnterKey},
       255,
       65,
       221,
       0},
      {255, true, {Click(17, 16), Click(55, 16)}, 252, 64, 222, 125},
      {255, true, {Click(18, 16), Click(59, 16)}, 252, 64, 222, 125},
      {0, true, {Click(17, 15), Click(18, 15), kEnterKey}, 5, 16, 221, 250},
      {255, true, {Click(29, 15), kEnterKey}, 0, 15, 221, 125},
      {255, true, {Click(32, 15), kEnterKey}, 0, 15, 221, 125},
      {0, true, {Click(30, 16), kEnterKey}, 255, 65, 221, 125},
      {0, true, {Click(32, 16), kEnterKey}, 255, 65, 221, 125},
      {0, true, {Click(40, 15), Click(43, 15), kEnterKey}, 51, 25, 221, 250},
      {255, true, {Click(40, 16), Click(43, 16), kEnterKey}, 204, 55, 221, 250},
      {128, true, {Click(17, 16), Click(55, 15)}, 128, 39, 222, 125},  // Esc from the bracket's
                                                                       // left
      {128, true, {Click(59, 15)}, 128, 40, 221, 0},
      {128,
       true,
       {Click(16, 15), Click(16, 16), Click(19, 15), Click(19, 16), Click(28, 15), Click(33, 15),
        Click(29, 16), Click(33, 16), Click(39, 15), Click(44, 16), Click(54, 15), Click(60, 15),
        Click(54, 16), Click(60, 16), Click(57, 14), kEnterKey},
       128,
       40,
       221,
       0},
      {128, true, {Rest(40, 10), kRight, kEnterKey}, 130, 40, 222, 125},
      {128, true, {Rest(65, 10), Ch('x'), kEnterKey}, 128, 40, 221, 0},
  };
  for (const VolumeCase& c : cases) {
    Pc pc;
    RecordingPlayer player;
    uint16_t volume = c.start;
    uint64_t ms = RunScripted(pc, c.mouse, c.script,
                              [&] { ChangeModVolume(pc.console, pc.state, player, volume); });
    SCOPED_TRACE("from " + std::to_string(c.start) + ": " + Describe(c.script));
    EXPECT_EQ(volume, c.stored);
    EXPECT_EQ(ms, c.ms);
    uint8_t v = static_cast<uint8_t>(c.stored);
    EXPECT_EQ(player.volumes, (std::vector<std::array<uint8_t, 4>>{{v, v, v, v}}));
    // One marker on the track, every other cell a dot.
    for (int column = 15; column <= 65; ++column) {
      uint8_t want = column == c.column ? c.marker : 249;
      EXPECT_EQ(pc.Char(column, 10), want) << "column " << column;
    }
    EXPECT_EQ(pc.Attr(c.column, 10) & 0x0F, kLightMagenta);
    EXPECT_TRUE(pc.host.ScriptDone());
    if (c.mouse) {
      EXPECT_FALSE(PointerShown(pc));
    }
  }
}

// The marker is drawn in light magenta and leaves white dots behind it.
TEST(SettingsVolume, MarkerColours) {
  Pc pc;
  RecordingPlayer player;
  uint16_t volume = 255;
  bool drawnAtOpen = false;
  int idles = 0;
  pc.host.OnIdle([&] {
    if (idles++) return;
    drawnAtOpen = pc.Char(65, 10) == 221 && (pc.Attr(65, 10) & 0x0F) == kLightMagenta;
    Play(pc.host, {kLeft, kLeft, kLeft, kPgDn, kEnterKey});
  });
  ChangeModVolume(pc.console, pc.state, player, volume);
  EXPECT_TRUE(drawnAtOpen);
  EXPECT_EQ(volume, 222);  // 87 %
  EXPECT_EQ(pc.Char(58, 10), 222);
  for (int column : {65, 64, 63}) {
    EXPECT_EQ(pc.Char(column, 10), 249) << column;
    EXPECT_EQ(pc.Attr(column, 10) & 0x0F, kWhite) << column;
  }
}

// Saver timer -------------------------------------------------------------

struct TimerCase {
  int16_t start;
  bool mouse;
  Script script;
  int16_t stored;
  int shown;  // minutes on the big digits at the end
  uint64_t ms;
  bool pointerShown;
};

// Whether rows 10-17 of the screen are what the time piece for these minutes draws.
bool ShowsMinutes(Pc& pc, int minutes) {
  const uint8_t* screen = pc.machine.screen().colour.data();
  std::vector<uint8_t> scratch(screen, screen + pc.machine.screen().colour.size());
  DrawCrunchedScreen(scratch.data(), SaverTimePiece(minutes), kSaverTimeDestination);
  return std::equal(scratch.begin() + 9 * 160, scratch.begin() + 17 * 160, screen + 9 * 160);
}

TEST(SettingsTimer, KeysAndClicks) {
  const TimerCase cases[] = {
      {5460, false, {kEnterKey}, 5460, 5, 0, false},
      {5460, false, Repeat(Ch('+'), 25) + Script{kEnterKey}, 32760, 30, 5000, false},
      {5460, false, Repeat(Ch('+'), 27) + Script{kEnterKey}, 32760, 30, 5400, false},
      {1092, false, {Ch('-'), kEnterKey}, 1092, 1, 200, false},
      {1092, false, {Ch('+'), Ch('-'), Ch('-'), kEnterKey}, 1092, 1, 600, false},
      {5460, false, {Ch('-'), Ch('-'), kEnterKey}, 3276, 3, 400, false},
      {5460, false, {Ch('+'), Ch('+'), kEscKey}, 5460, 7, 400, false},
      {5000, false, {kEscKey}, 5460, 5, 0, false},  // 4.6 minutes are 5
      {5000, false, {kEnterKey}, 5460, 5, 0, false},
      {32767, false, {kEnterKey}, 32760, 30, 0, false},
      {5460,
       false,
       {kUp, kDown, kLeft, kRight, kPgUp, Ch('='), Ch('x'), kEnterKey},
       5460,
       5,
       0,
       false},
      // Clicks.
      {5460, true, {Click(24, 3), Click(24, 3), Click(49, 4)}, 7644, 7, 400, true},
      {5460, true, {Click(24, 4), Click(54, 4)}, 4368, 4, 200, true},
      {5460, true, {Click(24, 3, 2), Click(52, 3)}, 5460, 6, 200, false},
      {5460, true, {Click(54, 3)}, 5460, 5, 0, false},
      {5460,
       true,
       {Click(23, 3), Click(25, 3), Click(24, 5), Click(51, 3), Click(55, 3), Click(48, 4),
        Click(55, 4), Click(24, 2), kEnterKey},
       5460,
       5,
       0,
       true},
      {5460, true, {Rest(24, 3), Ch('-'), kEnterKey}, 4368, 4, 200, true},
  };
  for (const TimerCase& c : cases) {
    Pc pc;
    int16_t ticks = c.start;
    uint64_t ms =
        RunScripted(pc, c.mouse, c.script, [&] { ChangeSaverTimer(pc.console, pc.state, ticks); });
    SCOPED_TRACE("from " + std::to_string(c.start) + ": " + Describe(c.script));
    EXPECT_EQ(ticks, c.stored);
    EXPECT_TRUE(ShowsMinutes(pc, c.shown));
    EXPECT_EQ(ms, c.ms);
    EXPECT_TRUE(pc.host.ScriptDone());
    if (c.mouse) {
      EXPECT_EQ(PointerShown(pc), c.pointerShown);
    }
  }
}

TEST(SettingsTimer, TimePieces) {
  for (int minutes = 1; minutes <= 30; ++minutes) {
    Pc pc;
    pc.console.ClearScreen();
    DrawSaverTime(pc.console, minutes);
    EXPECT_TRUE(ShowsMinutes(pc, minutes)) << minutes;
    if (minutes > 1) {
      EXPECT_FALSE(ShowsMinutes(pc, minutes - 1)) << minutes;
    }
  }
  for (int minutes : {0, 31, -1}) {
    Pc pc;
    pc.console.ClearScreen();
    const auto before = pc.machine.screen().colour;
    DrawSaverTime(pc.console, minutes);
    EXPECT_EQ(pc.machine.screen().colour, before) << minutes;
  }
}

}  // namespace
}  // namespace qv::test
