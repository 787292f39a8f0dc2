#include "settings/numeric_dialogs.h"

#include <functional>
#include <span>

#include "pc/mouse.h"
#include "screens/catalogue.h"
#include "screens/crunched.h"
#include "settings/dialog_input.h"

namespace qv {

namespace {

constexpr uint8_t kEsc = 27, kEnter = 13;

void OpenDialog(Console& console, ViewerState& state, CrunchedScreen screen) {
  console.ClearScreen();
  DrawCrunchedScreen(console.VideoBuffer(), screen);
  state.dialogDone = 0;
}

// Volume 0-255 and percent 0-100, both rounded to the nearest (halves up),
// in whole numbers so that 10 % is 26 and 99 % is 252 exactly.
int PercentOfVolume(int volume) {
  return (volume * 200 + 255) / 510;
}
int VolumeOfPercent(int percent) {
  return (percent * 255 + 50) / 100;
}

// Minutes and ticks at 18.2 ticks a second.
int MinutesOfTicks(int ticks) {
  return (ticks * 10 + 5460) / 10920;
}
constexpr int kTicksPerMinute = 1092;

bool Chosen(const ViewerState& state, uint8_t key, uint8_t actionKey, const HitArea& area) {
  return key == actionKey || MouseIn(state, area);
}

// A step along a scale: its key and legend cells, the wait before it, and
// the value it leads to (the same one at the end of the range), or -1 where
// it does not apply at all and so does not wait either.
struct ScaleStep {
  uint8_t key;
  HitArea area;
  uint32_t waitMs;
  int (*next)(int);
};

constexpr ScaleStep kDelaySteps[] = {
    {kScanUp, {10, 10, 52, 52}, 150, [](int d) { return d < 20 ? d + 1 : d; }},
    {kScanDown, {11, 11, 52, 52}, 150, [](int d) { return d > 0 ? d - 1 : d; }},
    {kScanPgDn, {12, 12, 62, 65}, 150, [](int) { return 0; }},
    {kScanPgUp, {12, 12, 52, 55}, 20, [](int) { return 20; }},
};

constexpr ScaleStep kVolumeSteps[] = {
    {kScanLeft, {16, 16, 17, 18}, 125, [](int p) { return p > 0 ? p - 1 : -1; }},
    {kScanRight, {15, 15, 17, 18}, 125, [](int p) { return p < 100 ? p + 1 : -1; }},
    {kScanHome, {15, 15, 29, 32}, 125, [](int) { return 0; }},
    {kScanEnd, {16, 16, 30, 32}, 125, [](int) { return 100; }},
    {kScanPgUp, {15, 15, 40, 43}, 125, [](int p) { return p <= 90 ? p + 10 : -1; }},
    {kScanPgDn, {16, 16, 40, 43}, 125, [](int p) { return p >= 10 ? p - 10 : -1; }},
};

constexpr ScaleStep kTimerSteps[] = {
    {'+', {3, 3, 24, 24}, 200, [](int m) { return m < 30 ? m + 1 : m; }},
    {'-', {4, 4, 24, 24}, 200, [](int m) { return m > 1 ? m - 1 : m; }},
};

// Takes the step the key or the click chose, if any: waits, then moves to
// the new value. The actions of a dialog exclude each other: a key in the set
// clears the click, and the legend cells do not overlap.
void TakeStep(Console& console, const ViewerState& state, uint8_t key,
              std::span<const ScaleStep> steps, int value, const std::function<void(int)>& moveTo) {
  for (const ScaleStep& step : steps) {
    if (!Chosen(state, key, step.key, step.area)) continue;
    int next = step.next(value);
    if (next < 0) continue;
    console.WaitMs(step.waitMs);
    if (next != value) moveTo(next);
    return;
  }
}

}  // namespace

void DrawSaverTime(Console& console, int minutes) {
  if (minutes < 1 || minutes > 30) return;
  DrawCrunchedScreen(console.VideoBuffer(), SaverTimePiece(minutes), kSaverTimeDestination);
}

uint16_t ChangeDelay(Console& console, ViewerState& state, uint16_t charDelay) {
  OpenDialog(console, state, DelayMeterScreen());
  int delay = charDelay & 0xFF;
  const int start = delay;
  auto draw = [&](uint8_t ch) {
    console.SetForeground(kWhite);
    PutChar(console, 26, 24 - delay, ch);
  };
  auto moveTo = [&](int next) {
    draw(' ');
    delay = next;
    draw(16);
  };
  draw(16);
  ShowDialogPointer(console, state);
  int result = delay;
  uint8_t key = 0;
  while (!state.dialogDone) {
    state.mouse.row = state.mouse.column = 0;
    key = WaitDialogInput(console, state, {kEsc, kScanUp, kScanDown, kScanPgDn, kScanPgUp, kEnter},
                          key);
    if (Chosen(state, key, kEsc, {11, 11, 63, 65})) {
      HideDialogPointer(console, state);
      return static_cast<uint16_t>(start);
    }
    TakeStep(console, state, key, kDelaySteps, delay, moveTo);
    if (Chosen(state, key, kEnter, {10, 10, 61, 65})) {
      result = delay;
      state.dialogDone = 1;
    } else if (MouseIn(state, {4, 24, 26, 26})) {
      result = 24 - state.mouse.row;  // the marker stays where it was
      state.dialogDone = 1;
    }
    if (key != kEnter) key = 0;
  }
  HideDialogPointer(console, state);
  return static_cast<uint16_t>(result);
}

void ChangeModVolume(Console& console, ViewerState& state, ModPlayer& player, uint16_t& modVolume) {
  OpenDialog(console, state, VolumeScreen());
  const uint16_t start = modVolume;
  int percent = PercentOfVolume(modVolume);
  // A half block in the column of each two percent, the left half for an
  // even value; the cell it leaves becomes a track dot again.
  auto put = [&](uint8_t colour, uint8_t ch) {
    console.SetForeground(colour);
    PutChar(console, 15 + percent / 2, 10, ch);
  };
  auto moveTo = [&](int next) {
    put(kWhite, 249);
    percent = next;
    put(kLightMagenta, percent % 2 == 0 ? 221 : 222);
  };
  put(kLightMagenta, percent % 2 == 0 ? 221 : 222);
  ShowDialogPointer(console, state);
  uint8_t key = 0;
  while (!state.dialogDone) {
    state.mouse.row = state.mouse.column = 0;
    key = WaitDialogInput(
        console, state,
        {kEsc, kScanLeft, kScanRight, kScanHome, kScanEnd, kScanPgUp, kScanPgDn, kEnter}, key);
    if (Chosen(state, key, kEsc, {15, 15, 55, 59})) {
      modVolume = start;
      state.dialogDone = 1;
    }
    TakeStep(console, state, key, kVolumeSteps, percent, moveTo);
    if (Chosen(state, key, kEnter, {16, 16, 55, 59})) {
      modVolume = static_cast<uint16_t>(VolumeOfPercent(percent));
      state.dialogDone = 1;
    } else if (MouseIn(state, {10, 10, 15, 65})) {
      // The marker stays where it was.
      modVolume = static_cast<uint16_t>(VolumeOfPercent((state.mouse.column - 15) * 2));
      state.dialogDone = 1;
    }
    if (key != kEnter) key = 0;
  }
  // A playing module takes the value at once, whichever way the dialog ended.
  uint8_t v = static_cast<uint8_t>(modVolume);
  player.PlayerSetVolume(v, v, v, v);
  HideDialogPointer(console, state);
}

void ChangeSaverTimer(Console& console, ViewerState& state, int16_t& saverTimeoutTicks) {
  OpenDialog(console, state, SaverTimerScreen());
  int minutes = MinutesOfTicks(saverTimeoutTicks);
  const int start = minutes;
  auto moveTo = [&](int next) { DrawSaverTime(console, minutes = next); };
  DrawSaverTime(console, minutes);
  ShowDialogPointer(console, state);
  uint8_t key = 0;
  while (!state.dialogDone) {
    state.mouse.row = state.mouse.column = 0;
    key = WaitDialogInput(console, state, {kEsc, '+', '-', kEnter}, key);
    if (Chosen(state, key, kEsc, {3, 3, 52, 54})) {
      minutes = start;
      HideDialogPointer(console, state);
      state.dialogDone = 1;
    }
    TakeStep(console, state, key, kTimerSteps, minutes, moveTo);
    if (Chosen(state, key, kEnter, {4, 4, 49, 54})) {
      state.dialogDone = 1;  // the pointer stays shown
    }
    if (key != kEnter) key = 0;
  }
  // One store: the timer handler reads it on every tick.
  saverTimeoutTicks = static_cast<int16_t>(kTicksPerMinute * minutes);
}

}  // namespace qv
