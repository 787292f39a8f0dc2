#include "services/saver.h"

#include <cstring>
#include <limits>

#include "pc/mouse.h"
#include "screens/catalogue.h"

namespace qv {

namespace {

constexpr int kRedrawTicks = 100;
constexpr uint32_t kLogoTopRows = 10;    // the logo's top row is one of rows 1-10
constexpr uint32_t kLogoLeftCells = 35;  // its left column one of columns 1-35
constexpr size_t kLogoRowBytes = 160;
// The cursor travels in the two bytes just past an 80 x 25 page. A 50-row
// page covers those bytes, so the saved block is the largest page (80 x 50)
// plus the cursor, which every mode fits.
constexpr size_t kSmallPageBytes = 4000;
constexpr size_t kLargePageBytes = 8000;
static_assert(sizeof(ViewerState::savedScreen) == kLargePageBytes + 2);

void CountIdleTick(ViewerState& state) {
  if (state.idleTicks < std::numeric_limits<int32_t>::max()) ++state.idleTicks;
}

size_t PageBytes(const TextScreen& s) {
  return static_cast<size_t>(s.columns) * s.rows * 2;
}

void SaveScreen(Console& console, ViewerState& state, uint8_t attribute) {
  uint8_t* video = console.VideoBuffer();
  uint8_t column = static_cast<uint8_t>(console.CursorColumn());
  uint8_t row = static_cast<uint8_t>(console.CursorRow());
  if (PageBytes(console.screen()) <= kSmallPageBytes) {
    video[kSmallPageBytes] = column;
    video[kSmallPageBytes + 1] = row;
  }
  video[kLargePageBytes] = column;
  video[kLargePageBytes + 1] = row;
  std::memcpy(state.savedScreen.data(), video, state.savedScreen.size());
  state.savedAttribute = attribute;
  state.saverScreenSaved = 1;
}

void RestoreScreen(Console& console, ViewerState& state) {
  uint8_t* video = console.VideoBuffer();
  std::memcpy(video, state.savedScreen.data(), state.savedScreen.size());
  console.MoveCursor(video[kLargePageBytes], video[kLargePageBytes + 1]);
  // Leaving the attribute black on black would hide whatever is written next.
  uint8_t a = state.savedAttribute;
  console.SetForeground(static_cast<uint8_t>(a & (0x0F | kBlink)));
  console.SetBackground(static_cast<uint8_t>((a >> 4) & 7));
}

void DrawLogo(Console& console, ViewerState& state) {
  console.ClearScreen();
  uint32_t top = RandomBelow(state.randSeed, kLogoTopRows);
  uint32_t left = RandomBelow(state.randSeed, kLogoLeftCells);
  // Whole rows of 80 cells: with left above 0 a row's trailing blanks run
  // on into the start of the next screen row.
  uint8_t* video = console.VideoBuffer();
  const uint8_t* logo = SaverLogo();
  for (int i = 0; i < kSaverLogoRows; ++i) {
    std::memcpy(video + (top + i) * kLogoRowBytes + left * 2, logo + i * kLogoRowBytes,
                kLogoRowBytes);
  }
}

}  // namespace

uint32_t RandomBelow(uint32_t& randSeed, uint32_t n) {
  randSeed = randSeed * 134775813u + 1u;
  return static_cast<uint32_t>((static_cast<uint64_t>(randSeed) * n) >> 32);
}

void SaverTick(Console& console, ViewerState& state) {
  Machine& machine = console.machine();
  // A held button is activity whether or not the program uses the mouse.
  if (MouseButtonHeld(machine, 1) || MouseButtonHeld(machine, 2)) state.idleTicks = 0;
  if (state.idleTicks > state.saverTimeoutTicks) {
    state.saverActive = 1;
    CountIdleTick(state);
    uint8_t attribute = console.screen().currentAttribute;
    // Again on every tick: whatever the program writes meanwhile stays unseen.
    console.SetBackground(kBlack);
    console.SetForeground(kBlack);
    if (!state.saverScreenSaved) SaveScreen(console, state, attribute);
    if (state.idleTicks % kRedrawTicks == 0) DrawLogo(console, state);
  } else {
    CountIdleTick(state);
  }
  if (state.oldTimerHandler) state.oldTimerHandler();
}

void SaverKey(Console& console, ViewerState& state, const KeyEvent& event) {
  if (state.saverScreenSaved) {
    state.saverActive = 0;
    RestoreScreen(console, state);
  }
  state.saverScreenSaved = 0;
  state.idleTicks = 0;
  // The key that ends the saver is not swallowed.
  if (state.oldKeyboardHandler) state.oldKeyboardHandler(event);
}

void InstallSaver(Console& console, ViewerState& state) {
  Machine& machine = console.machine();
  state.oldKeyboardHandler = machine.GetKeyboardVector();
  machine.SetKeyboardVector(
      [&console, &state](const KeyEvent& event) { SaverKey(console, state, event); });
  state.oldTimerHandler = machine.GetTimerVector();
  machine.SetTimerVector([&console, &state] { SaverTick(console, state); });
}

void RemoveSaver(Machine& machine, ViewerState& state) {
  if (state.oldKeyboardHandler) machine.SetKeyboardVector(state.oldKeyboardHandler);
  if (state.oldTimerHandler) machine.SetTimerVector(state.oldTimerHandler);
}

}  // namespace qv
