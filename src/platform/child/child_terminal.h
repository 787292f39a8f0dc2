// The child's terminal. The child's output goes in, its screen (ChildScreen)
// comes out; input for the child goes in as raw bytes or as keys, pointer
// events and paste marks, and comes out as the bytes to write to the child,
// encoded for the modes the child set, together with the emulator's answers
// to the child's queries.
//
// The emulator (libvterm) runs in a process of its own, quixview-vt, fed the
// child's output in canonical form (child_canon.h) and answering with screen
// updates (child_protocol.h). Whatever it does, the viewer goes on: when it
// dies, answers nonsense or stays silent for kWatchdogMs while asked, a
// fresh one starts at the same size, with the modes the child set, and the
// child is told to redraw (Restarted()). After kMaxDeaths within a minute
// there is no more emulator (Failed()).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/child/child_canon.h"
#include "platform/child/child_protocol.h"
#include "platform/child/child_screen.h"

namespace qv {

class ChildTerminal {
 public:
  static constexpr int kWatchdogMs = 2000;
  static constexpr int kMaxDeaths = 3;

  ChildTerminal(int columns, int rows);
  ~ChildTerminal();
  ChildTerminal(const ChildTerminal&) = delete;
  ChildTerminal& operator=(const ChildTerminal&) = delete;

  // The child's output. Any bytes at all.
  void Feed(const char* bytes, size_t size);
  void Feed(std::string_view bytes) { Feed(bytes.data(), bytes.size()); }
  // At least 2 columns and 1 row, whatever is asked.
  void Resize(int columns, int rows);

  // Input for the child.
  void SendBytes(std::string_view bytes);  // as typed, unchanged
  void SendKey(const ChildKey& key);
  void SendMouse(const ChildMouse& mouse);
  void StartPaste();  // marks reach the child only when it asked for them
  void EndPaste();
  // What is to be written to the child, taken out once the emulator has
  // answered everything sent before (bounded: a child that never reads loses
  // the oldest input beyond kMaxPendingInput).
  std::string TakeOutput();
  // The same without waiting: what has come so far.
  std::string TakeReadyOutput();
  bool HasOutput() const { return !out_.empty(); }
  static constexpr size_t kMaxPendingInput = 1 << 20;

  // Whether the screen changed since it was last taken.
  bool Changed() const { return changed_ || answers_.changed; }
  // The screen once the emulator has shown everything fed before.
  const ChildScreen& Screen();
  // The screen as the emulator last showed it, without waiting; an update
  // is asked for, and Changed() once it comes.
  const ChildScreen& ReadyScreen();
  // Whether the child asked for mouse reports (as of everything fed).
  bool MouseWanted() {
    Sync();
    return answers_.MouseMode() != 0;
  }
  // What the child tracks, as of the emulator's last update: 0 none, 1
  // presses, 2 drags, 3 any motion.
  int MouseMode() const { return answers_.MouseMode(); }
  // Bytes of output fed so far.
  uint64_t BytesFed() const { return fed_; }

  // Readable when the emulator has answered; -1 when there is none.
  int WaitFd() const { return socket_; }
  // The emulator was replaced since the last call (the child is to redraw).
  bool TakeRestarted();
  // Too many emulators died: the screen stays as it last was.
  bool Failed() const { return failed_; }
  // Once Failed(): text on the screen's last row.
  void ShowNotice(std::string_view text);
  // Much of the child's output waits for the emulator: read no more for now.
  bool Backlogged() const { return pending_.size() > kBacklog; }
  // Emulators started so far (the first one included), and the one now.
  int Starts() const { return starts_; }
  pid_t EmulatorPid() const { return pid_; }

  // Where the emulator program is: beside the running program, else in
  // ../libexec/quixview/ from it. Empty when neither has it.
  static std::string EmulatorPath();

 private:
  static constexpr size_t kBacklog = 256 * 1024;
  static constexpr size_t kMaxQueued = 4 << 20;

  bool Launch();
  void Stop();
  void Died();
  void Request(uint8_t type, std::string_view payload);
  // Sends what waits and takes in what came; false when the emulator is gone.
  bool Exchange();
  // Until everything sent is answered; false when the emulator failed.
  bool Sync();
  // Waits for the socket (reading, and writing when blocked), at most the
  // watchdog's time since the emulator was last heard.
  bool WaitForEmulator(bool writing);
  void Write(const char* bytes, size_t size);

  ChildCanon canon_;
  ChildAnswers answers_;
  std::string pending_;  // requests not yet sent
  std::string canonical_;
  int columns_, rows_;
  pid_t pid_ = -1;
  int socket_ = -1;
  uint32_t serial_ = 0;
  uint32_t asked_ = 0;  // the sync an update was last asked with
  bool unanswered_ = false;  // something was sent since the last acknowledgement
  uint64_t heardMs_ = 0;
  uint64_t deathsMs_[kMaxDeaths] = {};
  int deaths_ = 0;
  int starts_ = 0;
  bool restarted_ = false;
  bool failed_ = false;
  bool changed_ = true;
  std::string out_;
  uint64_t fed_ = 0;
};

}  // namespace qv
