/*
 * Runs four full-screen settings dialogs: video mode, mouse on or off, working directory and file
 * mask. Each clears the screen, unpacks its picture into the video buffer and writes the current
 * values or messages over it. The first two wait for a key or a mouse click, and zero the stored
 * mouse position before each wait so that an old click is not taken again. The other two read a
 * typed line, where an empty one changes nothing. Results leave through reference parameters, the
 * viewer state, the process's working directory or the return value.
 */
#include "settings/choice_dialogs.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <string>

#include "pc/mouse.h"
#include "screens/catalogue.h"
#include "screens/crunched.h"
#include "settings/dialog_input.h"

namespace qv {

namespace {

constexpr uint8_t kEsc = 27, kEnter = 13;

std::string WorkingDirectory() {
  std::string buf(PATH_MAX, '\0');
  if (!getcwd(buf.data(), buf.size())) return {};
  // getcwd ends the path with a zero inside the PATH_MAX buffer; without this cut size() would
  // count the padding and FitSlot would shorten every path.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

// A directory in a slot of the dialog box: the end of a path that does not
// fit, behind a mark that it was cut.
constexpr size_t kSlotWidth = 34;  // columns 27-60, inside the box
std::string FitSlot(const std::string& path) {
  if (path.size() <= kSlotWidth) return path;
  // A path of 40 bytes keeps its last 31 behind the three dots, which fills the 34 columns
  // exactly.
  return "..." + path.substr(path.size() - (kSlotWidth - 3));
}

}  // namespace

// Each choice is written to videoMode at once and the dialog stays open for another. Enter or a
// click on row 7 keeps the last one; Esc puts back the mode found on entry.
void ChangeVideoMode(Console& console, ViewerState& state, uint16_t& videoMode) {
  const uint16_t start = videoMode;
  console.ClearScreen();
  DrawCrunchedScreen(console.VideoBuffer(), VideoModeScreen());
  ShowDialogPointer(console, state);
  console.SetForeground(kWhite);
  console.MoveCursor(35, 14);
  // Modes 0-3 show as 1-4, and anything higher, such as 259, shows as 5.
  console.WriteInt(videoMode > 3 ? 5 : videoMode + 1);

  struct Choice {
    uint8_t key;
    uint16_t row;
    uint16_t mode;
    char shown;
  };
  static constexpr Choice kChoices[] = {
      {'1', 8, 0, '1'}, {'2', 9, 1, '2'}, {'3', 10, 2, '3'}, {'4', 11, 3, '4'}, {'5', 12, 259, '5'},
  };
  uint8_t key;
  for (;;) {
    state.mouse.row = state.mouse.column = 0;
    // A neutral key that matches no choice and no exit, so a pass ended by the mouse does not act
    // on the key of the pass before.
    key = '9';
    for (;;) {
      if (state.mouseOn) MouseRead(console.machine(), state.mouse);
      if (!ButtonHeld(state) && !console.KeyWaiting()) continue;
      if (console.KeyWaiting()) key = console.ReadKeyCode();
      uint8_t upper = static_cast<uint8_t>(std::toupper(key));
      bool digit = upper >= '0' && upper <= '5';
      // The area takes in row 7, which ends the dialog, and rows 8-12, which match the rows in
      // kChoices.
      bool overLabels = MouseIn(state, {7, 12, 24, 28});
      if (digit || key == kEsc || key == kEnter || overLabels) break;
    }
    // A digit wins over the mouse. Otherwise '2' with the pointer on row 11 would match two
    // entries below, and the later one, mode 3, would stick.
    if (key >= '0' && key <= '5') state.mouse.row = state.mouse.column = 0;
    for (const Choice& c : kChoices) {
      if (key == c.key || state.mouse.row == c.row) {
        videoMode = c.mode;
        console.MoveCursor(50, 14);
        console.WriteText(std::string(1, c.shown));
      }
    }
    // A button still held over the labels ends the next wait at once, so this pause spaces out the
    // repeats.
    console.WaitMs(150);
    if (key == kEsc || key == kEnter || state.mouse.row == 7) break;
  }
  // Comes after the loop because a choice may already have been stored, even on the pass that read
  // Esc.
  if (key == kEsc) videoMode = start;
  HideDialogPointer(console, state);
}

void MouseOnOff(Console& console, ViewerState& state) {
  Machine& m = console.machine();
  console.ClearScreen();
  DrawCrunchedScreen(console.VideoBuffer(), MouseScreen());
  uint8_t key = 0;
  console.WaitMs(100);
  ShowDialogPointer(console, state);
  for (;;) {
    state.mouse.row = state.mouse.column = 0;
    key = WaitDialogInput(console, state, {'1', '2', kEsc}, key);
    console.SetForeground(kBlack);
    console.SetBackground(kCyan);
    console.MoveCursor(31, 13);
    if (key == '1' || MouseIn(state, kButtonBoxes[0])) {
      console.WriteText("Working...");
      if (MouseReset(m)) {
        MouseReset(m);
        state.mouseOn = 1;
        console.MoveCursor(31, 13);
        console.WriteText(IsLogitechDriver(m) ? "Logitech or Compatable Installed"
                                              : "Microsoft of Compatable Installed");
      } else {
        // Written over "Working...", which it fully covers. state.mouseOn keeps the value it had.
        console.MoveCursor(31, 13);
        console.WriteText("No Mouse Detected.");
      }
      console.WaitMs(400);
      return;
    }
    if (key == '2' || MouseIn(state, kButtonBoxes[1])) {
      console.WriteText("Working...");
      state.mouseOn = 0;
      MouseHide(m);
      MouseDisable(m);
      console.MoveCursor(31, 13);
      console.WriteText("Mouse Un-Installed.");
      console.WaitMs(400);
      return;
    }
    if (key == kEsc || MouseIn(state, kButtonBoxes[2])) return;
    key = 0;
  }
}

void ChangeDirectory(Console& console, ViewerState& state, const LongText& startDirectory,
                     LongText& currentDirectory) {
  console.SetForeground(kWhite);
  std::string current = WorkingDirectory();
  // Set once, to the directory in force on entry, before anything is typed.
  currentDirectory = current;
  const std::string& start = state.startPath.empty() ? startDirectory.str() : state.startPath;
  for (;;) {
    console.ClearScreen();
    DrawCrunchedScreen(console.VideoBuffer(), ChangeDirectoryScreen());
    console.MoveCursor(27, 9);
    console.WriteText(FitSlot(start));
    console.MoveCursor(27, 11);
    console.WriteText(FitSlot(current));
    console.MoveCursor(27, 13);
    std::string line = console.ReadLine();
    // A drive letter and a colon mean nothing here: the line is a path like
    // any other, and the system refuses it if it names nothing.
    if (line.empty() || chdir(line.c_str()) == 0) return;
    console.SetForeground(kLightRed);
    console.MoveCursor(27, 13);
    console.WriteText("No Such Directory");
    console.NewLine();
    console.WaitMs(750);
    // The colour is set to white only before the loop, so without this the redrawn paths would
    // appear in light red.
    console.SetForeground(kWhite);
  }
}

MaskText ChangeFileMask(Console& console, ViewerState&, MaskText currentMask) {
  console.SetForeground(kWhite);
  console.ClearScreen();
  DrawCrunchedScreen(console.VideoBuffer(), FileMaskScreen());
  console.MoveCursor(25, 9);
  console.WriteText(currentMask.str());
  console.MoveCursor(25, 11);
  std::string typed = console.ReadLine();
  // Enter alone keeps the current mask; typed text is taken without any check here.
  return typed.empty() ? currentMask : MaskText(std::string_view(typed));
}

}  // namespace qv
