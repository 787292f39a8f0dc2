#include "platform/terminal/terminal_host.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/pixels/pixel_tty.h"
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminal_restore.h"

namespace qv {
namespace {

// The alternate screen is ours on the way in and left on every way out;
// the other settings the viewer changes are given back as they were
// (terminal_modes.h). The Linux console has no alternate screen to leave,
// knows no status queries and has cursor shapes of its own.
constexpr char kAlternateScreen[] = "\x1b[?1049h";
constexpr char kMainScreen[] = "\x1b[?1049l";
constexpr char kNormalColours[] = "\x1b[0m";
constexpr char kLinuxCursorRestore[] = "\x1b[?0c";

// The kitty keyboard protocol: the query, answered before the device
// attributes (which every terminal answers) where it is known.
constexpr char kKittyQuery[] = "\x1b[?u\x1b[c";
constexpr int kQueryWaitMs = 200;  // a terminal that answers nothing delays start-up this long

// Which answer to kKittyQuery the bytes hold first: the protocol's flags
// (CSI ? flags u) or the device attributes (CSI ? ... c).
enum class Reply : uint8_t { None, KittyFlags, Attributes };
Reply FirstReply(const std::string& s) {
  for (size_t i = s.find("\x1b[?"); i != std::string::npos; i = s.find("\x1b[?", i + 1)) {
    size_t j = i + 3;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
    if (j < s.size() && s[j] == 'u') return Reply::KittyFlags;
    if (j < s.size() && s[j] == 'c') return Reply::Attributes;
  }
  return Reply::None;
}

uint64_t EnvMs(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == 0) return fallback;
  char* end = nullptr;
  long ms = std::strtol(v, &end, 10);
  return *end == 0 && ms >= 1 && ms <= 5000 ? uint64_t(ms) : fallback;
}

bool LinuxConsole() {
  const char* t = std::getenv("TERM");
  return t != nullptr && std::strncmp(t, "linux", 5) == 0;
}

bool TrueColourTerminal() {
  const char* c = std::getenv("COLORTERM");
  return c != nullptr && (std::strcmp(c, "truecolor") == 0 || std::strcmp(c, "24bit") == 0);
}

}  // namespace

TerminalHost::TerminalHost(PixelProtocol pixels) : TerminalHost(-1, -1, pixels) {}

TerminalHost::TerminalHost(int inFd, int outFd, PixelProtocol pixels)
    : trueColour_(TrueColourTerminal()),
      decoder_(EnvMs("QV_ESC_MS", kDefaultEscTimeoutNs / 1'000'000) * 1'000'000),
      presenter_(trueColour_, LinuxConsole()),
      childPresenter_(trueColour_, LinuxConsole()) {
  if (g_terminal.owned) throw std::runtime_error("the terminal is taken by another host");
  watch_.safePointsPerLook = kRealClockSafePointsPerLook;
  if (inFd >= 0) {
    inFd_ = inFd, outFd_ = outFd;
  } else if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    inFd_ = STDIN_FILENO, outFd_ = STDOUT_FILENO;
  } else {
    inFd_ = outFd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (inFd_ < 0) throw std::runtime_error("quixview needs a terminal");
    ownFd_ = true;
  }
  termios cooked{};
  if (tcgetattr(inFd_, &cooked) != 0) {
    if (ownFd_) close(inFd_);
    throw std::runtime_error("quixview needs a terminal");
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (ownFd_) close(inFd_);
    throw std::runtime_error("no pipe for signals");
  }
  wakeRead_ = pipeFds[0];
  termios raw = cooked;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;  // reads never block: poll() waits
  raw.c_cc[VTIME] = 0;

  g_terminal.inFd = inFd_;
  g_terminal.outFd = outFd_;
  g_terminal.wakeWrite = pipeFds[1];
  g_terminal.cooked = cooked;
  g_terminal.rawMode = raw;
  // Raw mode only, while the terminal is asked what it has: a signal now
  // gives back just that.
  SetTerminalStrings({}, {}, {});
  g_terminal.cursorShapeSet = 0;
  InstallHandlers();
  g_terminal.owned = 1;
  EnterTerminal();
  const bool linuxConsole = LinuxConsole();
  // The Linux console shows no images and would print the questions.
  const bool askPixels = pixels != PixelProtocol::Off && !linuxConsole;
  TerminalReport report;
  kittyKeys_ = QueryTerminal(linuxConsole, askPixels, report);
  // Changed only now, so that what the terminal told is what it had.
  ModePlan plan = PlanTerminalModes(report);
  std::string enter = kAlternateScreen + plan.enter;
  std::string reset = kNormalColours + plan.leave;
  if (!linuxConsole) reset += kMainScreen;
  if (askPixels) StartPixels(pixels);
  // Images of ours go first: none is left over the user's shell.
  if (Pixels() != PixelProtocol::Off) reset = PixelPresenter::TakeDownAll(Pixels()) + reset;
  if (kittyKeys_) {
    // Every way in pushes the flags and every way out pops them.
    enter += kKittyPush;
    reset = kKittyPop + reset;
    decoder_.SetKeyReleases(true);
  }
  enter_ = enter;
  reset_ = reset;
  cursorRestore_ = linuxConsole ? kLinuxCursorRestore : CursorStyleRestore(report);
  SetTerminalStrings(enter_, reset_, cursorRestore_);
  WriteRaw(g_terminal.enter, g_terminal.enterSize);
  if (Pixels() == PixelProtocol::Sixel) {
    // A terminal may claim sixel and print it: the cursor then moves on.
    Write("\x1b[H");
    std::string typed;
    SixelCheck check = CheckSixel(inFd_, outFd_, kQueryWaitMs, typed);
    if (check == SixelCheck::Printed) presenter_.UsePixels(PixelProtocol::Off, nullptr);
    Write("\x1b[2J");
    KeepTyped(typed);
  }
  ReadSize();
}

void TerminalHost::StartPixels(PixelProtocol asked) {
  PixelPlace place;
  place.tmux = std::getenv("TMUX") != nullptr;
  const char* program = std::getenv("TERM_PROGRAM");
  place.itermProgram = program != nullptr && std::strcmp(program, "iTerm.app") == 0;
  PixelProtocol use = ChoosePixelProtocol(asked, pixelReport_, place);
  if (use == PixelProtocol::Off) return;
  presenter_.UsePixels(use, &BuiltInRomFonts(FontCoverage::Cp437));
}

void TerminalHost::KeepTyped(const std::string& bytes) {
  decoded_.clear();
  decoder_.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), NowNs(), decoded_);
  Deliver(decoded_);
}

namespace {

// The mouse modes by what is tracked: none, presses and releases, motion
// with a button held, any motion; the reports always in the SGR encoding.
std::string MouseModeOn(int mode) {
  static constexpr const char* kOn[] = {"", "\x1b[?1000h\x1b[?1006h", "\x1b[?1002h\x1b[?1006h",
                                        "\x1b[?1003h\x1b[?1006h"};
  return kOn[std::clamp(mode, 0, 3)];
}
constexpr char kMouseModesOff[] = "\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?1006l";

}  // namespace

void TerminalHost::SetPointerWanted(bool wanted) {
  pointerWanted_ = wanted;
  ApplyMouse();
}

void TerminalHost::ApplyMouse() {
  if (showing_ == Showing::GivenBack) return;
  int mode = child_ != nullptr ? child_->terminal().MouseMode() : pointerWanted_ ? 3 : 0;
  mode = std::clamp(mode, 0, 3);
  if (mode == mouseMode_) return;
  Write((mouseMode_ != 0 ? kMouseModesOff : "") + MouseModeOn(mode));
  mouseMode_ = mode;
  // Coming back from a stop sets them again; every way out ends them.
  SetTerminalStrings(enter_ + MouseModeOn(mode), reset_, cursorRestore_);
}

void TerminalHost::CheckHangUp() {
  if (ttyGone_) return;
  uint64_t now = NowNs();
  if (now - lastHangUpCheckNs_ < kHangUpCheckNs) return;
  lastHangUpCheckNs_ = now;
  pollfd pfd{inFd_, POLLIN, 0};
  if (poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) ttyGone_ = true;
}

void TerminalHost::EndIfGone() {
  if (ttyGone_ && showing_ == Showing::Viewer) throw HostHangUp{};
}

bool TerminalHost::QueryTerminal(bool linuxConsole, bool askPixels, TerminalReport& report) {
  // The Linux console would show the status queries' bytes. The pixel
  // questions' answers come before the device attributes, so with them the
  // wait goes on to those.
  Write((linuxConsole ? std::string() : TerminalModeQuery()) +
        (askPixels ? PixelQuery() : std::string()) + kKittyQuery);
  std::string got;
  Reply reply = Reply::None;
  uint64_t until = NowNs() + uint64_t(kQueryWaitMs) * 1'000'000;
  auto answered = [&] {
    return reply != Reply::None && (!askPixels || ParsePixelReport(got).attributes);
  };
  while (!answered() && !ttyGone_) {
    uint64_t now = NowNs();
    if (now >= until) break;
    pollfd pfd{inFd_, POLLIN, 0};
    int r = poll(&pfd, 1, int((until - now + 999'999) / 1'000'000));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[256];
    ssize_t n = read(inFd_, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, size_t(n));
      reply = FirstReply(got);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      break;  // hung up
    }
  }
  // Keys typed meanwhile count as usual; the decoder drops the other replies,
  // also the ones that come late.
  report = ParseTerminalReport(got);
  if (askPixels) pixelReport_ = ParsePixelReport(got);
  KeepTyped(WithoutPixelReplies(WithoutStatusReplies(got)));
  return reply == Reply::KittyFlags;
}

TerminalHost::~TerminalHost() {
  Restore();
  int wakeWrite = g_terminal.wakeWrite;
  g_terminal.wakeWrite = -1;
  close(wakeWrite);
  close(wakeRead_);
  if (ownFd_) close(inFd_);
}

void TerminalHost::Restore() {
  if (showing_ == Showing::GivenBack) return;
  showing_ = Showing::GivenBack;
  g_terminal.owned = 0;
  LeaveTerminal(TCSAFLUSH);
  RemoveHandlers();
}

void TerminalHost::ShowTitle(std::string_view title) {
  if (showing_ == Showing::GivenBack || child_ != nullptr) return;
  const char* term = std::getenv("TERM");
  std::string t = term ? term : "";
  bool stack = std::getenv("TMUX") == nullptr && !t.empty() && t != "linux" && t != "dumb" &&
               t.compare(0, 6, "screen") != 0 && t.compare(0, 4, "tmux") != 0;
  if (!stack) return;
  if (title.empty()) {
    if (!g_terminal.titlePushed) return;
    g_terminal.titlePushed = 0;
    Write("\x1b[23;0t");
    return;
  }
  // The title is the file's text: nothing in it may act as a control.
  std::string clean;
  for (size_t i = 0; i < title.size(); ++i) {
    uint8_t c = uint8_t(title[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // C1 controls written as UTF-8 (C2 80 to C2 9F).
    if (c == 0xC2 && i + 1 < title.size() && uint8_t(title[i + 1]) < 0xA0) {
      ++i;
      continue;
    }
    clean += char(c);
  }
  std::string out;
  if (!g_terminal.titlePushed) out += "\x1b[22;0t";
  g_terminal.titlePushed = 1;
  Write(out + "\x1b]2;" + clean + "\x1b\\");
}

HostCaps TerminalHost::Caps() const {
  HostCaps caps;
  caps.pointer = true;  // tracking is asked for while wanted; terminals without it send nothing
  caps.keyRelease = kittyKeys_;
  caps.trueColour = trueColour_;
  caps.wakeGrainNs = pace_.GrainNs();
  return caps;
}

uint64_t TerminalHost::NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  watch_.nowNs = uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
  return watch_.nowNs;
}

void TerminalHost::ReadSize() {
  winsize ws{};
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    int cellWidth = 0, cellHeight = 0;
    if (!CellPixels(ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel, pixelReport_, cellWidth,
                    cellHeight)) {
      cellWidth = cellHeight = 0;  // the pixels cannot be placed: cells
    }
    presenter_.Resize(ws.ws_col, ws.ws_row, cellWidth, cellHeight);
  } else {
    presenter_.Resize(80, 25);
  }
  if (child_ != nullptr) {
    // The child has the whole terminal; it gets SIGWINCH.
    child_->Resize(presenter_.TermColumns(), presenter_.TermRows());
    childPresenter_.Invalidate();
  }
}

void TerminalHost::Write(const std::string& bytes) {
  // Before the bytes go: a way out from now on gives the old shape back.
  if (!g_terminal.cursorShapeSet &&
      (presenter_.CursorShapeSent() || childPresenter_.CursorShapeSent())) {
    g_terminal.cursorShapeSet = 1;
  }
  // One write() per frame; a short write (a full tty buffer) goes on with
  // the rest once the terminal takes more.
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0 && !ttyGone_) {
    ssize_t w = write(outFd_, p, n);
    if (w > 0) {
      p += w, n -= size_t(w);
    } else if (w < 0 && errno == EAGAIN) {
      pollfd pfd{outFd_, POLLOUT, 0};
      poll(&pfd, 1, 100);
    } else if (!(w < 0 && errno == EINTR)) {
      ttyGone_ = true;
    }
  }
}

void TerminalHost::Redraw() {
  if (showing_ == Showing::GivenBack) return;
  if (showing_ == Showing::Child) {
    Write(childPresenter_.Render(child_->terminal().Screen()));
  } else {
    Write(presenter_.Refresh(NowNs()));
  }
}

void TerminalHost::Deliver(const std::vector<InputEvent>& decoded) {
  for (const InputEvent& e : decoded) {
    if (e.kind == InputEvent::Kind::Key) {
      events_.push_back(e);
      if (kittyKeys_ || e.key.release) continue;
      // Legacy encodings have no releases: one follows each press at once.
      InputEvent release = e;
      release.key.release = true;
      release.key.ctrlBreak = false;
      events_.push_back(release);
      continue;
    }
    InputEvent p = e;
    presenter_.MapPointer(e.pointer.column, e.pointer.row, p.pointer.column, p.pointer.row);
    if (p.pointer.column == lastPointer_.column && p.pointer.row == lastPointer_.row &&
        p.pointer.buttons == lastPointer_.buttons) {
      continue;  // motion within one model cell (40-column cells are two wide)
    }
    lastPointer_ = p.pointer;
    events_.push_back(p);
  }
  if (!events_.empty()) {
    watch_.inputDueNs = 0;
    pace_.Input(NowNs());
  }
}

void TerminalHost::Pump() {
  char why[64];
  ssize_t n;
  bool resized = false, continued = false;
  while ((n = read(wakeRead_, why, sizeof why)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      resized |= why[i] == 'W';
      continued |= why[i] == 'C';
      hungUp_ |= why[i] == 'H';
    }
  }
  if (continued) {
    decoder_.Reset();
    presenter_.Invalidate();
    childPresenter_.Invalidate();
    if (ChildRuns()) {
      // Coming back in pushed our keyboard flags; the child's keys come plain.
      if (kittyKeys_) Write(kKittyPop);
      Write(kPasteMarksOn);
    }
  }
  if (resized || continued) {
    ReadSize();
    Redraw();
  }

  decoded_.clear();
  if (!ttyGone_) {
    uint8_t buf[4096];
    for (int reads = 0; reads < 16; ++reads) {
      n = read(inFd_, buf, sizeof buf);
      if (n > 0) {
        decoder_.Feed(buf, size_t(n), NowNs(), decoded_);
        if (ChildRuns()) splitter_.Feed(buf, size_t(n), NowNs(), pieces_);
        if (size_t(n) < sizeof buf) break;
      } else {
        if (n < 0 && errno != EINTR && errno != EAGAIN) ttyGone_ = true;
        // Raw reads give 0 both when nothing was typed and at the end.
        if (n == 0) CheckHangUp();
        break;
      }
    }
  }
  decoder_.Expire(NowNs(), decoded_);
  Deliver(decoded_);
}

bool TerminalHost::PollInput(InputEvent& event) {
  if (showing_ == Showing::GivenBack) return false;
  EndIfGone();
  // While a child runs, its wait loop reads the terminal.
  if (events_.empty() && !ChildRuns()) {
    // Reading the terminal at every safe point would cost a system call a
    // character while a picture is drawn. A millisecond between reads is far
    // below what a key can notice; the watch tells the machine when the next
    // read is due.
    uint64_t now = NowNs();
    if (now - lastPumpNs_ >= kPumpIntervalNs) {
      lastPumpNs_ = now;
      Pump();
    }
  }
  EndIfGone();
  if (events_.empty()) {
    watch_.inputDueNs = lastPumpNs_ + kPumpIntervalNs;
    return false;
  }
  event = events_.front();
  events_.pop_front();
  watch_.inputDueNs = events_.empty() ? lastPumpNs_ + kPumpIntervalNs : 0;
  return true;
}

void TerminalHost::Sleep(uint64_t untilNs, SleepReason) {
  if (sink_ != nullptr) sink_->Rest();
  for (;;) {
    EndIfGone();
    if (!events_.empty()) return;
    uint64_t now = NowNs();
    if (now >= untilNs) return;
    uint64_t wake = untilNs;
    if (uint64_t d = decoder_.DeadlineNs(); d != 0) wake = std::min(wake, d);
    const bool givenBack = showing_ == Showing::GivenBack;
    uint64_t blink = givenBack ? UINT64_MAX : presenter_.NextBlinkNs(now);
    wake = std::min(wake, blink);
    uint64_t wait = wake > now ? wake - now : 0;
    timespec ts{time_t(wait / 1'000'000'000u), long(wait % 1'000'000'000u)};
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {ttyGone_ || givenBack ? -1 : inFd_, POLLIN, 0}};
    int r = ppoll(fds, 2, &ts, nullptr);
    if (r > 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) ttyGone_ = true;
    if (givenBack) continue;
    if (r == 0 && decoder_.DeadlineNs() == 0) {
      // Nothing came: no read is needed now, nor at the machine's next poll.
      lastPumpNs_ = NowNs();
      if (events_.empty()) watch_.inputDueNs = lastPumpNs_ + kPumpIntervalNs;
    } else {
      Pump();
    }
    if (NowNs() >= blink) Redraw();
  }
}

void TerminalHost::Present(const ScreenFrame& frame) {
  const uint64_t now = NowNs();
  pace_.Saw(frame, now);
  std::string out = presenter_.Render(frame, now);
  if (showing_ == Showing::GivenBack) return;
  if (showing_ == Showing::Viewer) {
    Write(out);
    return;
  }
  // Over a child: the viewer's page shows only while something (the saver)
  // has drawn on it; the presenters take turns and each draws afresh.
  if (cover_.Covered(frame)) {
    if (showing_ == Showing::Child) {
      showing_ = Showing::ViewerOverChild;
      presenter_.Invalidate();
      out = presenter_.Refresh(NowNs());
    }
    Write(out);
  } else if (showing_ == Showing::ViewerOverChild) {
    showing_ = Showing::Child;
    Write(presenter_.TakeDown());
    childPresenter_.Invalidate();
    Write(childPresenter_.Render(child_->terminal().Screen()));
  }
}

void TerminalHost::Speaker(uint64_t atNs, uint32_t divisor) {
  if (sink_ != nullptr) sink_->Speaker(atNs, divisor);
}

}  // namespace qv
