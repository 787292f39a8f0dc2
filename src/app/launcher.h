// Execute VGA and the exit dialog, and running other programs as children.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/viewer_state.h"
#include "pc/console.h"

namespace qv {

void ExecuteVga(Console& console, ViewerState& state);
// Leaves command at 13 for Yes; sets 11 for No and after a shell.
void ExitDialog(Console& console, ViewerState& state, uint16_t& command);
// Runs a program file as a child; 0 when it could be started, else a DOS
// error number (2, 3, 5, 8, 11).
// The notice is shown where the program starts (the shell's "EXIT to Return").
int RunProgram(Console& console, const std::string& path, std::string_view notice = {});

// What a program file is, judged by its content (and, for COM files, its name).
enum class ProgramKind : uint8_t { Native, Dos, Unknown };

struct ProgramHead {
  std::string start;      // the file's first bytes (64 are enough)
  std::string newHeader;  // of an MZ file: the bytes at the offset stored at 0x3C
  uint64_t size = 0;
};

constexpr uint64_t kMaxComSize = 65280;  // a COM image fills one segment less the PSP

ProgramKind ClassifyProgram(std::string_view name, const ProgramHead& head);

// The DOS load-and-execute error for a failed start; directoryMissing tells a
// missing file (2) from a missing directory (3) for ENOENT.
int DosErrorFromErrno(int errnoValue, bool directoryMissing);

// How a program file is to be run: the argument vector, or the DOS error that
// stops it before anything is started.
struct LaunchPlan {
  int error = 0;
  std::vector<std::string> argv;
};

// dosEmulator: the command DOS programs run under (empty when there is none);
// the program's absolute path and "-exit" follow it.
LaunchPlan PlanLaunch(const std::string& path, const std::vector<std::string>& dosEmulator);

// The DOS emulator's command: the configured one split on blanks, else dosbox
// on the search path; empty when neither is there. Either may be null.
std::vector<std::string> FindDosEmulator(const char* configured, const char* searchPath);

// The shell of the exit dialog: the configured one, else the login shell,
// else /bin/sh; a bare name is looked up on the search path.
std::string ShellPath(const char* configured, const char* loginShell, const char* searchPath);

}  // namespace qv
