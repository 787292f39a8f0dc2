#include "settings/numeric_dialogs.h"

#include "core/mouse.h"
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

void ShowPointer(Console& console, ViewerState& state) {
  if (!state.mouseOn) return;
  MouseSetPosition(console.machine(), 1, 1);
  MouseShow(console.machine());
}

void HidePointer(Console& console, ViewerState& state) {
  if (state.mouseOn) MouseHide(console.machine());
}

// Volume 0-255 and percent 0-100, both rounded to the nearest (halves up),
// in whole numbers so that 10 % is 26 and 99 % is 252 exactly.
int PercentOfVolume(int volume) { return (volume * 200 + 255) / 510; }
int VolumeOfPercent(int percent) { return (percent * 255 + 50) / 100; }

// Minutes and ticks at 18.2 ticks a second.
int MinutesOfTicks(int ticks) { return (ticks * 10 + 5460) / 10920; }
constexpr int kTicksPerMinute = 1092;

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
  draw(16);
  ShowPointer(console, state);
  int result = delay;
  uint8_t key = 0;
  while (!state.dialogDone) {
    state.mouse.row = state.mouse.column = 0;
    key = WaitDialogInput(console, state, {kEsc, kScanUp, kScanDown, kScanPgDn, kScanPgUp, kEnter},
                          key);
    if (key == kEsc || MouseIn(state, {11, 11, 63, 65})) {
      HidePointer(console, state);
      return static_cast<uint16_t>(start);
    }
    if (key == kScanUp || MouseIn(state, {10, 10, 52, 52})) {
      console.WaitMs(150);
      if (delay < 20) {
        draw(' ');
        ++delay;
        draw(16);
      }
    }
    if (key == kScanDown || MouseIn(state, {11, 11, 52, 52})) {
      console.WaitMs(150);
      if (delay > 0) {
        draw(' ');
        --delay;
        draw(16);
      }
    }
    if (key == kScanPgDn || MouseIn(state, {12, 12, 62, 65})) {
      console.WaitMs(150);
      draw(' ');
      delay = 0;
      draw(16);
    }
    if (key == kScanPgUp || MouseIn(state, {12, 12, 52, 55})) {
      console.WaitMs(20);
      draw(' ');
      delay = 20;
      draw(16);
    }
    if (key == kEnter || MouseIn(state, {10, 10, 61, 65})) {
      result = delay;
      state.dialogDone = 1;
    }
    if (!state.dialogDone && MouseIn(state, {4, 24, 26, 26})) {
      result = 24 - state.mouse.row;
      state.dialogDone = 1;
    }
    if (key != kEnter) key = 0;
  }
  HidePointer(console, state);
  return static_cast<uint16_t>(result);
}

void ChangeModVolume(Console& console, ViewerState& state, ModPlayer& player,
                     uint16_t& modVolume) {
  OpenDialog(console, state, VolumeScreen());
  const uint16_t start = modVolume;
  int percent = PercentOfVolume(modVolume);
  auto column = [&] { return 15 + percent / 2; };
  auto mark = [&](int c, uint8_t ch) {
    console.SetForeground(kLightMagenta);
    PutChar(console, c, 10, ch);
  };
  auto erase = [&](int c) {
    console.SetForeground(kWhite);
    PutChar(console, c, 10, 249);
  };
  auto draw = [&] { mark(column(), percent % 2 == 0 ? 221 : 222); };
  draw();
  ShowPointer(console, state);
  uint8_t key = 0;
  while (!state.dialogDone) {
    state.mouse.row = state.mouse.column = 0;
    key = WaitDialogInput(console, state,
                          {kEsc, kScanLeft, kScanRight, kScanHome, kScanEnd, kScanPgUp, kScanPgDn,
                           kEnter},
                          key);
    if (key == kEsc || MouseIn(state, {15, 15, 55, 59})) {
      modVolume = start;
      state.dialogDone = 1;
    }
    if (!state.dialogDone && (key == kScanLeft || MouseIn(state, {16, 16, 17, 18})) &&
        percent > 0) {
      console.WaitMs(125);
      if (percent % 2 == 0) {
        erase(column());
        mark(column() - 1, 222);
      } else {
        mark(column(), 221);
      }
      --percent;
    }
    if (!state.dialogDone && (key == kScanRight || MouseIn(state, {15, 15, 17, 18})) &&
        percent < 100) {
      console.WaitMs(125);
      if (percent % 2 == 1) {
        erase(column());
        mark(column() + 1, 221);
      } else {
        mark(column(), 222);
      }
      ++percent;
    }
    if (!state.dialogDone && (key == kScanHome || MouseIn(state, {15, 15, 29, 32}))) {
      console.WaitMs(125);
      erase(column());
      percent = 0;
      mark(15, 221);
    }
    if (!state.dialogDone && (key == kScanEnd || MouseIn(state, {16, 16, 30, 32}))) {
      console.WaitMs(125);
      erase(column());
      percent = 100;
      mark(65, 221);
    }
    if (!state.dialogDone && (key == kScanPgUp || MouseIn(state, {15, 15, 40, 43})) &&
        percent <= 90) {
      console.WaitMs(125);
      erase(column());
      percent += 10;
      draw();
    }
    if (!state.dialogDone && (key == kScanPgDn || MouseIn(state, {16, 16, 40, 43})) &&
        percent >= 10) {
      console.WaitMs(125);
      erase(column());
      percent -= 10;
      draw();
    }
    if (!state.dialogDone && (key == kEnter || MouseIn(state, {16, 16, 55, 59}))) {
      modVolume = static_cast<uint16_t>(VolumeOfPercent(percent));
      state.dialogDone = 1;
    }
    if (!state.dialogDone && MouseIn(state, {10, 10, 15, 65})) {
      percent = (state.mouse.column - 15) * 2;
      modVolume = static_cast<uint16_t>(VolumeOfPercent(percent));
      state.dialogDone = 1;
    }
    if (key != kEnter) key = 0;
  }
  uint8_t v = static_cast<uint8_t>(modVolume);
  player.PlayerSetVolume(v, v, v, v);
  HidePointer(console, state);
}

void ChangeSaverTimer(Console& console, ViewerState& state, int16_t& saverTimeoutTicks) {
  OpenDialog(console, state, SaverTimerScreen());
  int minutes = MinutesOfTicks(saverTimeoutTicks);
  const int start = minutes;
  DrawSaverTime(console, minutes);
  ShowPointer(console, state);
  uint8_t key = 0;
  while (!state.dialogDone) {
    state.mouse.row = state.mouse.column = 0;
    key = WaitDialogInput(console, state, {kEsc, '+', '-', kEnter}, key);
    if (key == kEsc || MouseIn(state, {3, 3, 52, 54})) {
      minutes = start;
      HidePointer(console, state);
      state.dialogDone = 1;
    }
    if (!state.dialogDone && (key == '+' || MouseIn(state, {3, 3, 24, 24}))) {
      console.WaitMs(200);
      if (minutes < 30) DrawSaverTime(console, ++minutes);
    }
    if (!state.dialogDone && (key == '-' || MouseIn(state, {4, 4, 24, 24}))) {
      console.WaitMs(200);
      if (minutes > 1) DrawSaverTime(console, --minutes);
    }
    if (!state.dialogDone && (key == kEnter || MouseIn(state, {4, 4, 49, 54}))) {
      state.dialogDone = 1;  // the pointer stays shown
    }
    if (key != kEnter) key = 0;
  }
  // One store: the timer handler reads it on every tick.
  saverTimeoutTicks = static_cast<int16_t>(kTicksPerMinute * minutes);
}

}  // namespace qv
