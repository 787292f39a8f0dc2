// One child at a time on its pseudo-terminal with its emulator, and the one
// wait loop every host runs it with. A host only answers the loop's few
// questions: its clock, a wait that also wakes on one more descriptor, its
// own input, the child's screen shown, and whether its user went away.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child/child_process.h"
#include "platform/child/child_terminal.h"

namespace qv {

class ChildSession {
 public:
  ChildSession(int columns, int rows) : terminal_(columns, rows) {}

  // Starts argv; the notice is written on the child's screen first. 0 or the
  // errno of the failed start (ENOENT also when there is no emulator).
  int Start(const std::vector<std::string>& argv, std::string_view notice);

  ChildTerminal& terminal() { return terminal_; }
  ChildProcess& process() { return process_; }

  // Moves the child's waiting output (at most budget bytes) into the emulator
  // and pending input to the child. True when output came. Output stays
  // unread while the emulator is behind, unless wait says to wait for it.
  bool Pump(size_t budget, bool wait = false);
  void Resize(int columns, int rows);

  // Said on the child's screen when its emulator kept failing.
  static constexpr const char* kEmulatorFailed =
      "quixview: the terminal emulator kept failing; the program was ended.";

 private:
  ChildProcess process_;
  ChildTerminal terminal_;
  std::string pendingIn_;
  int columns_ = 0, rows_ = 0;
};

// What the wait loop needs of the host that runs it.
class ChildSite {
 public:
  virtual ~ChildSite() = default;
  virtual uint64_t ChildClockNs() = 0;
  // Blocks until untilNs, or until fd or the host's own input is ready.
  virtual void ChildWait(int fd, uint64_t untilNs) = 0;
  // The host's input since the last call: passed on to the child through
  // session.terminal(), and queued as usual for the machine's keyboard path.
  virtual void ChildInput(ChildSession& session) = 0;
  // The child's screen changed; called at most about 60 times a second.
  virtual void ChildShow(const ChildScreen& screen) = 0;
  // The user's terminal or window went away.
  virtual bool ChildHungUp() = 0;
};

// EmulatorFailed: the child's terminal emulator kept dying; the child was
// ended after a notice on its screen.
enum class ChildEnd : uint8_t { Exited, HungUp, EmulatorFailed };

// Runs until the child itself exits, or the site's user went away (the
// child's group then gets SIGHUP, and SIGKILL 2 s later). service (when
// given) keeps the machine's ticks and keyboard path going at least every
// half tick.
ChildEnd WaitForChild(ChildSession& session, ChildSite& site, void (*service)(void*),
                      void* context);

}  // namespace qv
