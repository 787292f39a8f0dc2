/*
 * Runs the terminal emulator as a process of its own on a socket pair and keeps the viewer's copy
 * of its screen. Requests are queued as frames in pending_; Exchange sends what the socket takes
 * and passes what came back to answers_, which updates the screen and adds bytes for the child to
 * out_. A numbered sync tells how far the emulator has got: Sync blocks for its acknowledgement,
 * ReadyScreen asks for one and goes on. When an exchange or a wait fails, Died starts another
 * emulator or gives up and sets failed_, after which requests are dropped.
 */
#include "platform/child/child_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace qv {

using namespace childproto;

namespace {

// Deaths longer ago than this no longer count towards giving up.
constexpr uint64_t kDeathWindowMs = 60'000;
constexpr const char* kEmulatorName = "quixview-vt";

// The monotonic clock, so setting the system's time neither sets off nor delays the watchdog.
uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1'000'000u;
}

std::string OwnDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink writes no terminating 0, so the length it returns is needed.
  std::string p(path, size_t(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

}  // namespace

// Looked up once and kept for the life of the process, a failed search included. The viewer's own
// directory comes first, then libexec beside it: for /usr/bin that is
// /usr/bin/../libexec/quixview.
std::string ChildTerminal::EmulatorPath() {
  static const std::string found = [] {
    std::string dir = OwnDirectory();
    if (dir.empty()) return std::string();
    for (std::string p : {dir + "/" + kEmulatorName, dir + "/../libexec/quixview/" + kEmulatorName}) {
      if (access(p.c_str(), X_OK) == 0) return p;
    }
    return std::string();
  }();
  return found;
}

ChildTerminal::ChildTerminal(int columns, int rows)
    : columns_(std::clamp(columns, 2, kMaxSide)), rows_(std::clamp(rows, 1, kMaxSide)) {
  // One screenful of cells, 2000 at 80 by 25; Resize sets it again.
  canon_.SetRepeatLimit(size_t(columns_) * size_t(rows_));
  if (!Launch()) Died();
}

ChildTerminal::~ChildTerminal() {
  Stop();
}

// Begins with a blank screen and an empty queue, so nothing meant for an earlier emulator reaches
// this one. The size is the first request queued; it leaves with the next Exchange.
bool ChildTerminal::Launch() {
  answers_.Reset(columns_, rows_);
  pending_.clear();
  unanswered_ = false;
  std::string path = EmulatorPath();
  if (path.empty()) return false;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The copy on descriptor 0 stays open in the emulator, while both original ends close on exec.
  posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Signals blocked or ignored in the viewer would otherwise stay so in the emulator.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // A session of its own: nothing the user's terminal sends reaches it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(kEmulatorName), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // With this end still open here, the emulator's death would not show as the end of the stream in
  // Exchange.
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    return false;
  }
  pid_ = pid;
  socket_ = sv[0];
  fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
  int size = 1 << 20;
  setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  ++starts_;
  // The watchdog counts from the start, not from the last word of the emulator before.
  heardMs_ = NowMs();
  std::string p;
  PutU16(p, unsigned(columns_));
  PutU16(p, unsigned(rows_));
  Request(kSize, p);
  changed_ = true;
  return true;
}

// The killed process is waited for so that no zombie stays behind. Both fields end at -1, so a
// second call does nothing.
void ChildTerminal::Stop() {
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

// Ends the emulator and replaces it, unless none ever started or kMaxDeaths deaths fell within the
// window. Callers go on with either a new emulator or failed_ set.
void ChildTerminal::Died() {
  Stop();
  uint64_t now = NowMs();
  // The deaths of the last minute, the newest last.
  int kept = 0;
  for (int i = 0; i < deaths_; ++i) {
    if (now - deathsMs_[i] < kDeathWindowMs) deathsMs_[kept++] = deathsMs_[i];
  }
  deaths_ = kept;
  // A full list loses its oldest death, or the new one would be written past the end.
  if (deaths_ == kMaxDeaths) {
    std::copy(deathsMs_ + 1, deathsMs_ + kMaxDeaths, deathsMs_);
    --deaths_;
  }
  deathsMs_[deaths_++] = now;
  if (deaths_ >= kMaxDeaths || starts_ == 0) {
    // No emulator program, or it keeps dying: no more of them. The screen
    // stays as it was last seen.
    failed_ = true;
    pending_.clear();
    unanswered_ = false;
    return;
  }
  // Copied first, because Launch blanks the screen; it is put back when no new emulator starts.
  ChildScreen last = answers_.Screen();
  canon_.Reset();
  if (!Launch()) {
    failed_ = true;
    answers_.Screen() = last;
    return;
  }
  // The modes the child set hold in the new emulator too.
  std::string modes = canon_.Replay();
  if (!modes.empty()) Request(kFeed, modes);
  // The new screen is blank, and the session learns from this that the child has to draw it again.
  restarted_ = true;
}

// Reading clears the flag; several restarts between two calls are reported as one.
bool ChildTerminal::TakeRestarted() {
  bool r = restarted_;
  restarted_ = false;
  return r;
}

// Only queues the frame. unanswered_ notes that the kept screen may now be behind what was sent.
void ChildTerminal::Request(uint8_t type, std::string_view payload) {
  if (failed_ || socket_ < 0) return;
  Frame(pending_, type, payload);
  unanswered_ = true;
}

// Sends and receives what is possible without blocking. True means the emulator is still there,
// not that pending_ is empty; on false the caller has to treat it as dead.
bool ChildTerminal::Exchange() {
  if (socket_ < 0) return false;
  while (!pending_.empty()) {
    // Without MSG_NOSIGNAL, sending to an emulator that has gone would raise SIGPIPE in the
    // viewer.
    ssize_t n = send(socket_, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      pending_.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full socket is no failure. Reading goes on below, as an emulator held up by its own unread
    // answers may need that before it takes more.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;  // it is gone
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      heardMs_ = NowMs();
      if (!answers_.Feed(buffer, size_t(n), out_)) return false;
      // Over the limit the oldest bytes go and the newest stay.
      if (out_.size() > kMaxPendingInput) out_.erase(0, out_.size() - kMaxPendingInput);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // closed: it died
  }
}

// Waits for what is left of the watchdog's time: 300 ms after the last sign of life, that is
// kWatchdogMs less 300. An interrupted poll returns true too, and the caller's next round waits
// for the rest.
bool ChildTerminal::WaitForEmulator(bool writing) {
  uint64_t now = NowMs();
  if (now - heardMs_ >= uint64_t(kWatchdogMs)) return false;
  // Room to write is asked for only with something to send; otherwise an idle socket would wake
  // the poll at once, over and over.
  pollfd pfd{socket_, short(POLLIN | (writing ? POLLOUT : 0)), 0};
  int r = poll(&pfd, 1, int(uint64_t(kWatchdogMs) - (now - heardMs_)));
  if (r < 0 && errno != EINTR) return false;
  if (r == 0) return false;  // silent for the watchdog's time
  if (pfd.revents & POLLOUT) heardMs_ = NowMs();  // it reads: it lives
  return true;
}

// Blocks until the screen shows everything requested so far. After a death the loop goes round
// again, since Launch queued a size that needs an answer; it ends with an acknowledgement or with
// failed_.
bool ChildTerminal::Sync() {
  // An update asked for and not yet come is waited for as well.
  if (asked_ != 0 && answers_.Acked() != asked_) unanswered_ = true;
  while (!failed_ && unanswered_) {
    if (socket_ < 0) {
      Died();
      continue;
    }
    uint32_t serial = ++serial_;
    std::string p;
    PutU32(p, serial);
    Frame(pending_, kSync, p);
    // An emulator with nothing to do is silent, so the watchdog's time starts anew with the
    // question.
    heardMs_ = NowMs();
    bool ok = true;
    for (;;) {
      if (!Exchange()) {
        ok = false;
        break;
      }
      if (answers_.Acked() == serial && pending_.empty()) break;
      if (!WaitForEmulator(!pending_.empty())) {
        ok = false;
        break;
      }
    }
    if (ok) {
      unanswered_ = false;
      asked_ = 0;  // answered with the rest
      return true;
    }
    Died();  // a fresh one has the size and the modes to answer for
  }
  asked_ = 0;
  return !failed_;
}

// The emulator gets the canonical form made by canon_, not the child's own bytes. Blocks only
// while more than kMaxQueued bytes are queued.
void ChildTerminal::Feed(const char* bytes, size_t size) {
  if (size == 0) return;
  changed_ = true;
  fed_ += size;
  canonical_.clear();
  canon_.Feed(bytes, size, canonical_);
  if (canonical_.empty() || failed_) return;
  // A frame holds at most 1 MiB, so 2.5 MiB go out as three.
  for (size_t at = 0; at < canonical_.size(); at += kMaxPayload) {
    Request(kFeed, std::string_view(canonical_).substr(at, kMaxPayload));
  }
  if (!Exchange()) {
    Died();
    return;
  }
  // The emulator is slower than the child: wait for it rather than keep
  // more than a few megabytes for it.
  while (pending_.size() > kMaxQueued) {
    if (!WaitForEmulator(true) || !Exchange()) {
      Died();
      return;
    }
  }
}

void ChildTerminal::Resize(int columns, int rows) {
  columns = std::clamp(columns, 2, kMaxSide);
  rows = std::clamp(rows, 1, kMaxSide);
  // Compared after clamping, so asking again for a size beyond the limits sends nothing.
  if (columns == columns_ && rows == rows_) return;
  columns_ = columns, rows_ = rows;
  canon_.SetRepeatLimit(size_t(columns_) * size_t(rows_));
  std::string p;
  PutU16(p, unsigned(columns_));
  PutU16(p, unsigned(rows_));
  Request(kSize, p);
  changed_ = true;
  if (failed_) {
    // No emulator: the last screen, cut or widened to the size.
    ChildScreen last = answers_.Screen();
    answers_.Reset(columns_, rows_);
    ChildScreen& s = answers_.Screen();
    for (int y = 0; y < std::min(rows_, last.rows); ++y)
      for (int x = 0; x < std::min(columns_, last.columns); ++x) s.cells[size_t(y * columns_ + x)] = last.At(x, y);
  }
}

// Goes straight to the child's input without passing the emulator.
void ChildTerminal::Write(const char* bytes, size_t size) {
  out_.append(bytes, size);
  if (out_.size() > kMaxPendingInput) out_.erase(0, out_.size() - kMaxPendingInput);
}

void ChildTerminal::SendBytes(std::string_view bytes) {
  if (bytes.empty()) return;
  if (failed_) {
    Write(bytes.data(), bytes.size());
    return;
  }
  // Through the emulator, so typed bytes and encoded keys keep their order.
  for (size_t at = 0; at < bytes.size(); at += kMaxPayload) Request(kBytes, bytes.substr(at, kMaxPayload));
  if (!Exchange()) Died();
}

// The payload is six bytes: the key code, the modifiers and the character in four.
void ChildTerminal::SendKey(const ChildKey& key) {
  if (key.code == ChildKeyCode::None && key.text == 0) return;
  std::string p;
  p += char(key.code);
  p += char(key.mods);
  PutU32(p, uint32_t(key.text));
  if (failed_ && key.code == ChildKeyCode::None) {
    // No emulator to ask: the character as UTF-8 at least.
    std::string text;
    char32_t c = key.text;
    if (c < 0x80) {
      text += char(c);
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: 0xC0 with the upper bits (3), then 0x80 with the lower six (0x29).
      text += char(0xC0 | (c >> 6)), text += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += char(0xE0 | (c >> 12)), text += char(0x80 | ((c >> 6) & 0x3F)), text += char(0x80 | (c & 0x3F));
    }
    Write(text.data(), text.size());
    return;
  }
  Request(kKey, p);
  if (!Exchange()) Died();
}

void ChildTerminal::SendMouse(const ChildMouse& m) {
  if (answers_.MouseMode() == 0 && !MouseWanted()) return;
  std::string p;
  // Clamped before the cast, so a negative column becomes 0 and not a huge unsigned number.
  PutU16(p, unsigned(std::clamp(m.column, 0, kMaxSide)));
  PutU16(p, unsigned(std::clamp(m.row, 0, kMaxSide)));
  p += char(std::clamp(m.button, 0, 255));
  p += char(m.pressed ? 1 : 0);
  p += char(m.mods);
  Request(kMouse, p);
  if (!Exchange()) Died();
}

// Only queued, so it keeps its place before the pasted bytes and leaves with the next exchange.
void ChildTerminal::StartPaste() {
  Request(kPasteStart, {});
}

void ChildTerminal::EndPaste() {
  Request(kPasteEnd, {});
}

// Waits for the emulator first, so its replies to everything sent before are included.
std::string ChildTerminal::TakeOutput() {
  Sync();
  return TakeReadyOutput();
}

std::string ChildTerminal::TakeReadyOutput() {
  if (socket_ >= 0 && !Exchange()) Died();
  std::string out;
  out.swap(out_);
  return out;
}

// Does nothing while an emulator runs. The last row is replaced whole, and text longer than the
// row is cut. Each byte becomes one character, so the text has to be ASCII.
void ChildTerminal::ShowNotice(std::string_view text) {
  if (!failed_) return;
  ChildScreen& s = answers_.Screen();
  int row = s.rows - 1;
  for (int x = 0; x < s.columns; ++x) {
    ChildCell& c = s.cells[size_t(row) * size_t(s.columns) + size_t(x)];
    c = ChildCell{};
    c.attrs = kChildReverse;
    if (size_t(x) < text.size()) c.text[0] = char32_t(uint8_t(text[size_t(x)]));
  }
  s.cursorVisible = false;
  answers_.changed = true;
}

// Returns the latest screen received without waiting for the emulator. At most one update it asked
// for is open at a time; requests made meanwhile lead to another once that one is acknowledged.
const ChildScreen& ChildTerminal::ReadyScreen() {
  if (!failed_ && socket_ >= 0) {
    if (asked_ != 0 && answers_.Acked() != asked_ && NowMs() - heardMs_ >= uint64_t(kWatchdogMs)) {
      Died();  // asked and silent for too long
    } else if (unanswered_ && (asked_ == 0 || answers_.Acked() == asked_)) {
      // Sent since the last update: one more update asked for.
      std::string p;
      asked_ = ++serial_;
      PutU32(p, asked_);
      Frame(pending_, kSync, p);
      // Cleared before the answer is here; asked_ remembers the open question, and Sync sets the
      // flag again if it still needs the answer.
      unanswered_ = false;
      heardMs_ = NowMs();
      changed_ = false;
    }
    if (socket_ >= 0 && !Exchange()) Died();
  }
  answers_.changed = false;
  if (failed_) changed_ = false;
  return answers_.Screen();
}

// Unlike ReadyScreen this may block, through Sync, and so shows everything fed before the call
// unless the emulator has failed.
const ChildScreen& ChildTerminal::Screen() {
  Sync();
  changed_ = false;
  answers_.changed = false;
  return answers_.Screen();
}

}  // namespace qv
