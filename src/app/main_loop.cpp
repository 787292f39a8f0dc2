/*
 * Carries the viewer through its whole run. RunViewer calls StartUp, then ShowGivenFiles for the
 * files in openFiles, then RunMainLoop, where the menu's choice goes into state.command and
 * RunCommand acts on it until that field holds the exit command. Shutdown ends a normal run, while
 * exceptions thrown anywhere below are turned into a RunResult and go through ExitDuties instead.
 * The steps share one ViewerState and the process's working directory, so StartUp has to come
 * first: it sets the defaults that the later steps read or override.
 */
#include "app/main_loop.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <new>

#include "ansi/capture.h"
#include "ansi/display.h"
#include "art/art_display.h"
#include "app/launcher.h"
#include "base/fatal_error.h"
#include "files/picker_loop.h"
#include "menus/help_menu.h"
#include "menus/main_menu.h"
#include "services/mod_dialog.h"
#include "services/saver.h"
#include "settings/choice_dialogs.h"
#include "settings/numeric_dialogs.h"

namespace qv {

namespace {

// The order is a contract with RunCommand: entry i is the label of command i + 1, so "Display
// Capture" at index 4 is case 5. Moving a name means moving its case, and the exit command must
// stay last because RunMainLoop stops on kMenuItems.
constexpr const char* kCommandNames[kMenuItems] = {
    "Change Directory",  "Change File Mask",   "Display Ansi",       "Execute VGA",
    "Display Capture",   "Play/Stop MOD",      "Change Delay",       "Change Video Mode",
    "Change MOD Volume", "Screen Saver Timer", "HELP & Information", "Mouse On/Off",
    "Exit to Dos/Shell",
};

std::string CurrentDirectory() {
  std::string buf(PATH_MAX, '\0');
  if (!getcwd(buf.data(), buf.size())) throw FatalError{DosDirectoryErrorCode(errno)};
  // Cuts the PATH_MAX buffer at getcwd's terminator; otherwise the string would keep its trailing
  // zero bytes and anything appended or compared would go wrong.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

// Setting bit 0x20 folds ASCII capitals to small letters, so "A.CAP" and "a.cap" both match. A
// name under four characters is refused before the substr, whose start would wrap.
bool IsCaptureName(std::string_view path) {
  if (path.size() < 4) return false;
  std::string_view ext = path.substr(path.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'c' && (ext[2] | 0x20) == 'a' &&
         (ext[3] | 0x20) == 'p';
}

// These two must equal the case numbers in RunCommand, as ShowGivenFiles stores them in menuItem.
constexpr uint16_t kDisplayAnsiCommand = 3;
constexpr uint16_t kDisplayCaptureCommand = 5;

}  // namespace

void StartUp(Console& console, ViewerState& state) {
  console.Initialise();
  state.mouseOn = 0;
  state.saverScreenSaved = 0;
  state.modVolume = 255;
  state.captureNumber = 0;
  state.videoMode = 3;
  // A long path must come back whole at the end, though the text shown of it
  // holds 255 characters.
  state.startPath = CurrentDirectory();
  state.startDirectory = state.startPath;
  state.currentDirectory = state.startDirectory;
  if (!state.workIn.empty()) {
    // Started for another directory: the files come from there, and the exit
    // still goes back to where the program was started.
    if (chdir(state.workIn.c_str()) != 0) throw FatalError{DosDirectoryErrorCode(errno)};
    // Read back from the system instead of copied, since workIn may be a relative path.
    state.currentDirectory = CurrentDirectory();
  }
  state.menuItem = 1;
  console.SetTextMode(3);
  state.saverActive = 0;
  state.saverTimeoutTicks = 5460;
  InstallSaver(console, state);
  state.ansiMask = "*.ans";
  state.modMask = "*.mod";
  console.SetForeground(kWhite);
  console.SetBackground(kBlack);
  console.ClearScreen();
  state.charDelay = 0;
  for (int i = 0; i < kMenuItems; ++i) {
    // Five blanks and the name, padded to 28 so that all labels are equally wide: "Exit to
    // Dos/Shell" makes 22 characters and gets 6 more blanks. A name longer than 23 would lose its
    // end.
    std::string label = "     " + std::string(kCommandNames[i]);
    label.resize(28, ' ');
    state.menuLabels[i] = label;
  }
  console.HideCursor();
}

namespace {

// One file as Display Ansi shows it, and one as Display Capture does: the
// pickers and the files given on the command line go the same way.
void ShowArtFile(Console& console, ViewerState& state, const std::string& path) {
  // DisplayArtFile takes the path from state, not as a parameter, so this must be set before the
  // call.
  state.ansiFile = path;
  console.ClearScreen();
  console.MoveCursor(1, 1);
  DisplayArtFile(console, state, state.charDelay, state.videoMode);
  console.SetForeground(kWhite);
  console.SetBackground(kBlack);
}

void ShowCaptureFile(Console& console, ViewerState& state, const std::string& path) {
  state.captureFile = path;
  console.ClearScreen();
  ViewCapture(console, state);
}

}  // namespace

void DisplayAnsiLoop(Console& console, ViewerState& state) {
  PickerLoop(
      console, state, state.ansiMask,
      [&](const std::string& path) { ShowArtFile(console, state, path); },
      FolderEntries::Listed);
}

void DisplayCaptureLoop(Console& console, ViewerState& state) {
  // Set again on each entry, so the capture picker starts from this mask whatever launchMask held
  // before.
  state.launchMask = "*.cap";
  PickerLoop(
      console, state, state.launchMask,
      [&](const std::string& path) { ShowCaptureFile(console, state, path); },
      FolderEntries::Listed);
}

// The paths may be relative to the current directory, so the chdir waits until every file has been
// shown. With "art/a.ans" as the first file, the directory becomes "art", pickerStart "a.ans" and
// menuItem 3.
void ShowGivenFiles(Console& console, ViewerState& state) {
  if (state.openFiles.empty()) return;
  for (const std::string& path : state.openFiles) {
    if (IsCaptureName(path)) {
      ShowCaptureFile(console, state, path);
    } else {
      ShowArtFile(console, state, path);
    }
  }
  console.ClearScreen();
  const std::string& first = state.openFiles.front();
  size_t slash = first.rfind('/');
  if (slash != std::string::npos) {
    // For a file in the root, such as "/x.cap", the part before the slash is empty, and chdir
    // needs "/".
    std::string dir = slash == 0 ? "/" : first.substr(0, slash);
    if (chdir(dir.c_str()) != 0) throw FatalError{DosDirectoryErrorCode(errno)};
    state.currentDirectory = CurrentDirectory();
  }
  state.pickerStart = slash == std::string::npos ? first : first.substr(slash + 1);
  state.menuItem = IsCaptureName(first) ? kDisplayCaptureCommand : kDisplayAnsiCommand;
}

void RunCommand(Console& console, ViewerState& state, ModPlayer& player) {
  switch (state.command) {
    case 1:
      ChangeDirectory(console, state, state.startDirectory, state.currentDirectory);
      break;
    case 2:
      state.ansiMask = ChangeFileMask(console, state, state.ansiMask).str();
      break;
    case 3:
      DisplayAnsiLoop(console, state);
      break;
    case 4:
      ExecuteVga(console, state);
      break;
    case 5:
      DisplayCaptureLoop(console, state);
      break;
    case 6:
      PlayStopMod(console, state, player, state.fileTable, state.fileCount, state.modVolume,
                  state.modMask);
      break;
    case 7:
      // Keeps the delay within 0 to 255; a result of 256 would become 0.
      state.charDelay = ChangeDelay(console, state, state.charDelay) & 0xFF;
      break;
    case 8:
      ChangeVideoMode(console, state, state.videoMode);
      break;
    case 9:
      ChangeModVolume(console, state, player, state.modVolume);
      break;
    case 10:
      ChangeSaverTimer(console, state, state.saverTimeoutTicks);
      break;
    case 11:
      // HelpMenu runs with command at 13. It has to be 11 again afterwards, because RunMainLoop
      // would take 13 as the order to quit.
      state.command = 13;
      HelpMenu(console, state, kMenuItems, state.menuLabels);
      state.command = 11;
      break;
    case 12:
      MouseOnOff(console, state);
      break;
    case 13:
      ExitDialog(console, state, state.command);
      break;
    default:
      break;
  }
}

void RunMainLoop(Console& console, ViewerState& state, ModPlayer& player) {
  do {
    console.HideCursor();
    state.command = kMenuItems;
    state.command = static_cast<uint16_t>(MainMenu(console, state, state.menuLabels,
                                                   static_cast<int16_t>(state.command),
                                                   static_cast<int16_t>(state.menuItem)));
    // Remembered before RunCommand, which can change command: a No in the exit dialog turns it
    // into 11, yet the menu comes back on the exit line, and the loop test sees 11 and goes on.
    state.menuItem = state.command;
    RunCommand(console, state, player);
    console.ClearScreen();
  } while (state.command != kMenuItems);
}

// Reached after an exception, perhaps before InstallSaver ran or after Shutdown had already
// stopped the player, so both calls must stand being made then.
void ExitDuties(Machine& machine, ViewerState& state, ModPlayer& player) {
  player.PlayerStop();
  RemoveSaver(machine, state);
}

void Shutdown(Console& console, ViewerState& state, ModPlayer& player) {
  player.PlayerStop();
  const std::string& dir = state.startPath.empty() ? state.startDirectory.str() : state.startPath;
  // A failure here leaves before RemoveSaver; RunViewer catches the error and ExitDuties removes
  // the saver.
  if (chdir(dir.c_str()) != 0) throw FatalError{DosDirectoryErrorCode(errno)};
  RemoveSaver(console.machine(), state);
  console.MoveCursor(1, 1);
  console.ShowCursor();
}

RunResult RunViewer(Console& console, ViewerState& state, ModPlayer& player) {
  RunResult result;
  try {
    StartUp(console, state);
    ShowGivenFiles(console, state);
    RunMainLoop(console, state, player);
    Shutdown(console, state, player);
    console.machine().PresentNow();
    // Shutdown has already done the exit duties, so the normal way out returns before the shared
    // code below the handlers.
    return result;
  } catch (const ProgramExit& exit) {
    result.exitCode = exit.code;
  } catch (const HostHangUp&) {
    // The shell convention for a process ended by a signal: 128 plus its number, 129 where SIGHUP
    // is 1.
    result.exitCode = 128 + SIGHUP;
    result.hungUp = true;
  } catch (const FatalError& error) {
    result.exitCode = error.code;
    result.message = "quixview: runtime error " + std::to_string(error.code) + " (" +
                     DosErrorName(error.code) + ")";
    if (!error.detail.empty()) result.message += ": " + error.detail;
  } catch (const std::bad_alloc&) {
    result.exitCode = 8;
    result.message = "quixview: runtime error 8 (not enough memory)";
  }
  ExitDuties(console.machine(), state, player);
  console.machine().PresentNow();
  return result;
}

}  // namespace qv
