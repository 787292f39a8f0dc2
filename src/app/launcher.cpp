#include "app/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "base/fatal_error.h"
#include "base/open_file.h"
#include "files/picker.h"
#include "files/picker_loop.h"
#include "files/scan.h"
#include "pc/mouse.h"
#include "screens/catalogue.h"
#include "settings/dialog_input.h"

namespace qv {

namespace {

constexpr uint8_t kEsc = 27;

enum Button { kLeft = 0, kMiddle = 1, kRight = 2, kNone = -1 };

void OpenButtonScreen(Console& console, ViewerState& state, CrunchedScreen screen) {
  console.ClearScreen();
  DrawCrunchedScreen(console.VideoBuffer(), screen, 0);
  console.WaitMs(100);
  if (state.mouseOn) {
    MouseSetPosition(console.machine(), 1, 1);
    MouseShow(console.machine());
  }
}

// One wait of a three-button screen: the button chosen by a key of keys (in
// button order) read in this wait or by a click, else kNone. Other keys are
// dropped unless a mouse button is down with them.
int WaitForButton(Console& console, ViewerState& state, const std::array<uint8_t, 3>& keys,
                  bool upperCase) {
  state.mouse.column = 0;
  state.mouse.row = 0;
  // The exit dialog takes its letters in either case.
  auto lower = [&](uint8_t k) {
    return upperCase && k >= 'A' && k <= 'Z' ? static_cast<uint8_t>(k + 32) : k;
  };
  uint8_t key = WaitDialogInput(
      console, state, {keys[0], keys[1], keys[2], lower(keys[0]), lower(keys[1]), lower(keys[2])});
  if (upperCase) key = UpperCase(key);
  if (key != 0) state.lastKey = key;
  // One action per wait: what a program list leaves in the shared report must
  // not choose a second button.
  for (int b = kLeft; b <= kRight; ++b) {
    if (MouseIn(state, kButtonBoxes[b]) || (key != 0 && key == keys[b])) return b;
  }
  return kNone;
}

// The saver's saved page is the viewer's from before the child: brought back
// over what the viewer draws next it would be a stale screen. The child's end
// counts as activity, as the viewer's own screen returns.
void EndSaverAfterChild(ViewerState& state) {
  state.saverScreenSaved = 0;
  state.saverActive = 0;
  state.idleTicks = 0;
}

void ProgramList(Console& console, ViewerState& state, std::string_view mask) {
  state.launchMask = mask;
  PickerLoop(console, state, state.launchMask, [&](const std::string& path) {
    int code = RunProgram(console, path);
    EndSaverAfterChild(state);
    if (code != 0) {
      console.WriteInt(code);
      console.NewLine();
      console.ReadLine();
    }
  });
}

const char* ShellMessage(int code) {
  struct Message {
    int code;
    const char* text;
  };
  static constexpr Message kMessages[] = {
      {2, "Command.com not found"},
      {3, "Path not found"},
      {5, "Access denied"},
      {8, "Not enough memory"},
  };
  for (const Message& m : kMessages) {
    if (m.code == code) return m.text;
  }
  return nullptr;
}

std::string SearchPath(const std::string& name, const char* searchPath) {
  std::string_view dirs = searchPath ? searchPath : "/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";  // an empty element is the current directory
    std::string candidate = dir + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

bool DirectoryMissing(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  struct stat st;
  return stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

bool HasComExtension(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && UpperCase(ext[1]) == 'C' && UpperCase(ext[2]) == 'O' && UpperCase(ext[3]) == 'M';
}

// Reads what ClassifyProgram needs; false when the file cannot be read.
bool ReadProgramHead(const std::string& path, ProgramHead& head) {
  int fd = OpenRegularFile(path);  // a FIFO put there since the check never blocks
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) == 0) head.size = static_cast<uint64_t>(st.st_size);
  char buf[64];
  ssize_t n = pread(fd, buf, sizeof buf, 0);
  if (n > 0) head.start.assign(buf, static_cast<size_t>(n));
  std::string_view start = head.start;
  if (start.size() >= 0x40 && (start.starts_with("MZ") || start.starts_with("ZM"))) {
    const auto* p = reinterpret_cast<const uint8_t*>(head.start.data()) + 0x3C;
    uint32_t offset = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    char sig[4];
    ssize_t m = offset < head.size ? pread(fd, sig, sizeof sig, offset) : 0;
    if (m > 0) head.newHeader.assign(sig, static_cast<size_t>(m));
  }
  close(fd);
  return true;
}

// The child's wait loop calls this at its own pace, so each call does the
// whole service, whatever the host's watch says.
void ServiceMachine(void* machine) {
  static_cast<Machine*>(machine)->ServiceNow();
}

}  // namespace

ProgramKind ClassifyProgram(std::string_view name, const ProgramHead& head) {
  std::string_view s = head.start;
  if (s.starts_with("\177ELF") || s.starts_with("#!")) return ProgramKind::Native;
  if (s.starts_with("MZ") || s.starts_with("ZM")) {
    // A Windows program carries a DOS stub whose new header is PE or NE.
    std::string_view nh = head.newHeader;
    if (nh.starts_with(std::string_view("PE\0\0", 4)) || nh.starts_with("NE")) {
      return ProgramKind::Unknown;
    }
    return ProgramKind::Dos;
  }
  if (HasComExtension(name) && head.size <= kMaxComSize) return ProgramKind::Dos;
  return ProgramKind::Unknown;
}

int DosErrorFromErrno(int errnoValue, bool directoryMissing) {
  struct Pair {
    int errnoValue;
    int dos;
  };
  static constexpr Pair kTable[] = {
      {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},  {EACCES, 5}, {EPERM, 5},
      {EISDIR, 5},  {ETXTBSY, 5},      {ENOMEM, 8}, {E2BIG, 8},  {ENOEXEC, 11},
  };
  if (errnoValue == ENOENT) return directoryMissing ? 3 : 2;
  for (const Pair& p : kTable) {
    if (p.errnoValue == errnoValue) return p.dos;
  }
  return DosErrorCode(errnoValue);
}

LaunchPlan PlanLaunch(const std::string& path, const std::vector<std::string>& dosEmulator) {
  LaunchPlan plan;
  auto fail = [&](int err) {
    plan.error = DosErrorFromErrno(err, DirectoryMissing(path));
    return plan;
  };
  struct stat st;
  if (path.empty()) return fail(ENOENT);
  if (stat(path.c_str(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (ec) return fail(ec.value());
  const bool runnable = access(path.c_str(), X_OK) == 0;
  ProgramHead head;
  ProgramKind kind;
  if (ReadProgramHead(path, head)) {
    kind = ClassifyProgram(std::filesystem::path(path).filename().string(), head);
  } else if (runnable) {
    kind = ProgramKind::Native;  // execute-only: the kernel reads it, we cannot
  } else {
    return fail(errno);
  }
  switch (kind) {
    case ProgramKind::Native:
      if (!runnable) return fail(EACCES);
      plan.argv = {absolute};
      return plan;
    case ProgramKind::Dos:
      if (dosEmulator.empty()) return fail(ENOENT);
      plan.argv = dosEmulator;
      plan.argv.push_back(absolute);
      plan.argv.push_back("-exit");
      return plan;
    case ProgramKind::Unknown:
      break;
  }
  return fail(ENOEXEC);
}

std::vector<std::string> FindDosEmulator(const char* configured, const char* searchPath) {
  std::vector<std::string> argv;
  std::string_view words = configured ? configured : "";
  while (!words.empty()) {
    size_t start = words.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    words.remove_prefix(start);
    size_t end = words.find_first_of(" \t");
    argv.emplace_back(words.substr(0, end));
    words.remove_prefix(end == std::string_view::npos ? words.size() : end);
  }
  if (argv.empty()) argv.push_back("dosbox");
  if (argv[0].find('/') == std::string::npos) {
    argv[0] = SearchPath(argv[0], searchPath);
  } else if (access(argv[0].c_str(), X_OK) != 0) {
    argv[0].clear();
  }
  if (argv[0].empty()) argv.clear();
  return argv;
}

std::string ShellPath(const char* configured, const char* loginShell, const char* searchPath) {
  std::string shell = configured && *configured   ? configured
                      : loginShell && *loginShell ? loginShell
                                                  : "/bin/sh";
  if (shell.find('/') != std::string::npos) return shell;
  std::string found = SearchPath(shell, searchPath);
  return found.empty() ? shell : found;
}

int RunProgram(Console& console, const std::string& path, std::string_view notice) {
  LaunchPlan plan = PlanLaunch(path, FindDosEmulator(getenv("QUIXVIEW_DOSBOX"), getenv("PATH")));
  if (plan.error != 0) return plan.error;
  Machine& machine = console.machine();
  // The host hands over the screen as the user last saw it.
  machine.PresentNow();
  int err = machine.host().RunChild(plan.argv, notice, ServiceMachine, &machine);
  // The keys typed meanwhile went to the child (each one also through the
  // keyboard handlers, for the saver); none is left for the viewer, and a
  // Ctrl-C was the child's.
  machine.FlushKeys();
  machine.ClearBreak();
  return err == 0 ? 0 : DosErrorFromErrno(err, DirectoryMissing(plan.argv[0]));
}

void ExecuteVga(Console& console, ViewerState& state) {
  state.launchDone = 0;
  OpenButtonScreen(console, state, ExecuteScreen());
  while (state.launchDone != 1) {
    switch (WaitForButton(console, state, {'1', '2', kEsc}, false)) {
      case kLeft:
        ProgramList(console, state, "*.exe");
        state.launchDone = 1;
        break;
      case kMiddle:
        ProgramList(console, state, "*.com");
        state.launchDone = 1;
        break;
      case kRight:
        state.launchDone = 1;
        break;
      default:
        break;
    }
  }
}

void ExitDialog(Console& console, ViewerState& state, uint16_t& command) {
  OpenButtonScreen(console, state, ExitDosScreen());
  bool done = false;
  bool pointerHidden = false;
  while (!done) {
    switch (WaitForButton(console, state, {'Y', 'N', 'S'}, true)) {
      case kLeft:
        done = true;
        break;
      case kMiddle:
        done = true;
        command = 11;
        break;
      case kRight: {
        if (state.mouseOn) {
          MouseHide(console.machine());
          pointerHidden = true;
        }
        done = true;
        command = 11;
        console.MoveCursor(35, 15);
        console.WriteText("EXIT to Return");
        console.NewLine();
        console.ShowCursor();
        int code = RunProgram(console,
                              ShellPath(getenv("QUIXVIEW_SHELL"), getenv("SHELL"), getenv("PATH")),
                              "EXIT to Return");
        EndSaverAfterChild(state);
        if (code != 0) {
          if (const char* text = ShellMessage(code)) console.WriteText(text);
          console.WaitMs(1000);
        }
        break;
      }
      default:
        break;
    }
  }
  // The shell path hid the pointer already; a second hide would keep it
  // hidden when the menu shows it again.
  if (state.mouseOn && !pointerHidden) MouseHide(console.machine());
}

}  // namespace qv
