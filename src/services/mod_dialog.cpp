// Play/Stop MOD: the three-button screen, then for Play the picker, the
// device list, the rate and loop prompts and the start.
#include "services/mod_dialog.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "base/fatal_error.h"
#include "files/picker.h"
#include "files/picker_loop.h"
#include "files/scan.h"
#include "pc/mouse.h"
#include "screens/catalogue.h"
#include "settings/dialog_input.h"

namespace qv {

namespace {

constexpr uint8_t kEscKey = 27;
constexpr uint8_t kEnterKey = 13;
constexpr int32_t kNormalRate = 14000;
constexpr uint8_t kMessageColour = kLightRed + kBlink;

// These three name the shared kButtonBoxes entries, which MouseOnOff uses for its own buttons too,
// so moving a box there moves it in both dialogs.
constexpr const HitArea& kPlayButton = kButtonBoxes[0];
constexpr const HitArea& kStopButton = kButtonBoxes[1];
constexpr const HitArea& kEscButton = kButtonBoxes[2];

enum class Choice { kPlay, kStop, kEscape };

Choice ChooseButton(Console& console, ViewerState& state) {
  uint8_t key = 0;
  for (;;) {
    // Cleared before each wait so that the position of an earlier click cannot pick a button on
    // this pass.
    state.mouse.row = 0;
    state.mouse.column = 0;
    // Both cases end the wait; the key is then taken in upper case.
    key = UpperCase(WaitDialogInput(console, state, {'P', 'p', 'S', 's', kEscKey}, key));
    if (key == 'P' || MouseIn(state, kPlayButton)) return Choice::kPlay;
    if (key == 'S' || MouseIn(state, kStopButton)) return Choice::kStop;
    if (key == kEscKey || MouseIn(state, kEscButton)) return Choice::kEscape;
  }
}

// Unusable input parses to 0, which RateAccepted refuses, so the prompt simply comes back. An
// accepted rate lies in 1001-29999 and so fits int16_t without loss.
int16_t AskRate(Console& console) {
  for (;;) {
    console.ClearScreen();
    console.WriteText("Sampling Rate[<CR>=14000=Norm]-=>");
    const int32_t rate = ParseRate(console.ReadLine());
    if (RateAccepted(rate)) return static_cast<int16_t>(rate);
  }
}

// Returns the endMode for PlayerPlay: 4 is kEndModeForever, and 0 lets the song stop at its end.
// Enter counts as Y; any other key brings the prompt back.
uint8_t AskEndMode(Console& console) {
  for (;;) {
    console.ClearScreen();
    console.WriteText("DO you want MOD to play forever[<CR>=Y/N]?-=>");
    uint8_t key = console.ReadKeyCode();
    if (key == kEnterKey) key = 'Y';
    key = UpperCase(key);
    if (key == 'Y') return 4;
    if (key == 'N') return 0;
  }
}

void PlayChosenFile(Console& console, ViewerState& state, ModPlayer& player, uint16_t modVolume,
                    const MaskText& modMask) {
  player.PlayerStop();  // the old module stops even if nothing is chosen
  // The nothrow form gives null on failure, which becomes FatalError 8 instead of a bad_alloc.
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[kFileTableSize]);
  if (!table) throw FatalError{8};
  int16_t count = 0;
  PickerPlace place(modMask, FolderEntries::Listed);
  place.Scan(table.get(), count);
  int16_t index = 1;
  uint8_t leave = 0;
  std::string name;
  // Leaving the picker without a file returns before any device is asked for; the old module is
  // already stopped by then.
  if (!PickPath(console, state, place, table.get(), count, index, leave, name)) return;
  console.SetBackground(kBlack);
  console.SetForeground(kWhite);
  console.ClearScreen();
  // Builds the device list that PlayerSelectDevice prints; the number it returns is an index into
  // that list.
  player.PlayerInit();
  const uint16_t device = player.PlayerSelectDevice(console);
  // No sound wanted: the program ends here, with only the exit duties.
  if (device == noSoundDevice) throw ProgramExit{1};
  console.SetWindow(10, 15, 70, 15);
  const int16_t mixRate = AskRate(console);
  const uint8_t endMode = AskEndMode(console);
  const std::string message = StartMod(player, name, device, mixRate, 0, endMode, modVolume);
  // The prompts ran in a window of one row, row 15. The full screen must be back before the cursor
  // can go to row 16 for the message.
  console.SetWindow(1, 1, 80, 25);
  console.MoveCursor(10, 16);
  console.SetForeground(kMessageColour);
  console.WriteText(message);
  // Gives the user a second to read the message; the wait also happens on success, when the
  // message is empty.
  console.WaitMs(1000);
}

}  // namespace

void PlayStopMod(Console& console, ViewerState& state, ModPlayer& player, uint8_t* /*fileTable*/,
                 int16_t /*fileCount*/, uint16_t modVolume, MaskText modMask) {
  console.ClearScreen();
  DrawCrunchedScreen(console.VideoBuffer(), ModScreen(), 0);
  console.WaitMs(100);
  if (state.mouseOn) {
    MouseSetPosition(console.machine(), 1, 1);
    MouseShow(console.machine());
  }
  const Choice choice = ChooseButton(console, state);
  switch (choice) {
    case Choice::kPlay:
      PlayChosenFile(console, state, player, modVolume, modMask);
      break;
    case Choice::kStop:
      player.PlayerStop();
      break;
    case Choice::kEscape:
      // Escape leaves a playing module alone.
      break;
  }
  // After Play the picker has hidden the pointer as it closed; a second hide
  // would keep it hidden when the menu shows it again.
  if (state.mouseOn && choice != Choice::kPlay) MouseHide(console.machine());
}

// Does not stop a running song itself: PlayerPlay then answers kPlayAlreadyPlaying, which is why
// PlayChosenFile calls PlayerStop first.
std::string StartMod(ModPlayer& player, const std::string& name, uint16_t device, int16_t mixRate,
                     uint8_t effectSwitch, uint8_t endMode, uint16_t modVolume) {
  player.PlayerInit();
  // A new module starts at the user's volume, not at full.
  const uint8_t v = static_cast<uint8_t>(std::min<uint16_t>(modVolume, 255));
  // The cap above turns 300 into 255, where a bare cast would wrap it to 44. With no module loaded
  // the player just stores these values, and PlayerPlay applies them before the sound is attached,
  // so this call has to come first.
  player.PlayerSetVolume(v, v, v, v);
  const uint16_t status =
      player.PlayerPlay(device, static_cast<uint16_t>(mixRate), effectSwitch, endMode, name);
  return std::string(PlayStatusMessage(status));
}

// XmpPlayer also reports kPlayNotAMod for an unreadable, empty or oversized file and for an
// unlisted device, so "Not a mod" covers those as well. kPlayStarted falls to the default and
// gives no text.
std::string_view PlayStatusMessage(uint16_t status) {
  switch (status) {
    case kPlayNotAMod:
      return "Not a mod";
    case kPlayAlreadyPlaying:
      return "Already playing";
    case kPlayOutOfMemory:
      return "Out of memory";
    default:
      return "";
  }
}

int32_t ParseRate(std::string_view line) {
  if (line.empty()) return kNormalRate;
  size_t at = 0;
  while (at < line.size() && line[at] == ' ') ++at;
  bool negative = false;
  // One sign at most, and it stands before the '$': "-$10" is -16, while "$-10" gives 0.
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
  int base = 10;
  if (at < line.size() && line[at] == '$') {
    base = 16;
    ++at;
  }
  // A line of blanks, a lone sign or a lone '$' ends up here and is refused, unlike an empty line,
  // which means 14000.
  if (at == line.size()) return 0;  // no digits
  constexpr int64_t kCeiling = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (; at < line.size(); ++at) {
    const char c = line[at];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      // Trailing blanks count as misfits too, so "14000 " gives 0.
      return 0;
    }
    // "$36B0" goes through 3, 54 and 875 to 14000. Capping at every digit keeps the product within
    // 64 bits however long the line is, and the capped value still negates within int32_t.
    value = std::min(value * base + digit, kCeiling);
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace qv
