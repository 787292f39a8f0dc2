// The host on a real terminal: raw keys and SGR mouse in, differences of
// frames out, and the terminal given back as it was found on every way out
// (normal exit, exit(), std::terminate, fatal and terminating signals).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/speaker_sink.h"
#include "platform/child/child_session.h"
#include "platform/terminal/terminal_pace.h"
#include "platform/host.h"
#include "platform/pixels/pixel_presenter.h"
#include "platform/pixels/pixel_probe.h"
#include "platform/raster/rom_fonts.h"
#include "platform/terminal/child_input.h"
#include "platform/terminal/child_presenter.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/terminal_modes.h"

namespace qv {

class TerminalHost : public Host, private ChildSite {
 public:
  // Takes the controlling terminal (stdin/stdout when both are one, else
  // /dev/tty). Throws std::runtime_error when there is none. One at a time.
  // Asks the terminal whether it reports key releases (the kitty keyboard
  // protocol), waiting at most 200 ms for the answer; with pixels other than
  // Off also which inline images it shows and its cell size, and then draws
  // the VGA's pixels where it can (cells where not).
  explicit TerminalHost(PixelProtocol pixels = PixelProtocol::Off);
  // The same on a terminal the caller opened (a pseudo-terminal, say); the
  // descriptors stay the caller's.
  TerminalHost(int inFd, int outFd, PixelProtocol pixels = PixelProtocol::Off);
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  // Where the speaker's changes go; without a sink the speaker is silent.
  void SetSpeakerSink(SpeakerSink* sink) { sink_ = sink; }

  // Gives the terminal back now (the destructor does it too), e.g. so that a
  // closing message lands on the normal screen.
  void Restore();

  // The inline images in use (Off: cells).
  PixelProtocol Pixels() const { return presenter_.Protocol(); }

  HostCaps Caps() const override;
  uint64_t NowNs() override;
  bool PollInput(InputEvent& event) override;
  void Sleep(uint64_t untilNs, SleepReason reason) override;
  void Present(const ScreenFrame& frame) override;
  void Speaker(uint64_t atNs, uint32_t divisor) override;
  // Only where the title can be given back: a terminal of its own (not the
  // Linux console, not inside tmux or screen, whose pane titles outlive us),
  // which keeps a title stack (XTWINOPS 22/23).
  void ShowTitle(std::string_view title) override;
  // The child runs on a pseudo-terminal of our own, its screen drawn over
  // the whole terminal while the viewer's page does not cover it. When the
  // terminal hangs up meanwhile, the child's group gets SIGHUP (SIGKILL 2 s
  // later) and the viewer then ends as on SIGHUP.
  int RunChild(const std::vector<std::string>& argv, std::string_view notice,
               void (*service)(void*), void* context) override;
  // Any-motion tracking on the user's terminal only while the program wants
  // the pointer; while a child runs, only what the child asked for.
  void SetPointerWanted(bool wanted) override;

 private:
  // ChildSite
  uint64_t ChildClockNs() override { return NowNs(); }
  void ChildWait(int fd, uint64_t untilNs) override;
  void ChildInput(ChildSession& session) override;
  void ChildShow(const ChildScreen& screen) override;
  bool ChildHungUp() override { return ttyGone_ || hungUp_; }

  // Asks the terminal for the settings the viewer changes, what it has for
  // inline images (when asked for) and whether it knows the kitty keyboard
  // protocol (the answer).
  bool QueryTerminal(bool linuxConsole, bool askPixels, TerminalReport& report);
  // Picks the inline images from the answers and checks that sixel is drawn.
  void StartPixels(PixelProtocol asked);
  // Keys typed while the terminal was asked something.
  void KeepTyped(const std::string& bytes);
  void Pump();  // reads what the terminal and the signal pipe have, never blocks
  void Deliver(const std::vector<InputEvent>& decoded);
  void ReadSize();
  void Redraw();
  void Write(const std::string& bytes);
  // The mouse modes the user's terminal should have now, set when they differ.
  void ApplyMouse();
  // A terminal that hung up without a SIGHUP reaching us (its reads give 0
  // or EIO, poll says POLLHUP): noticed here, at most every kHangUpCheckNs.
  void CheckHangUp();
  // The viewer's own user went away: it ends as on a hang-up.
  void EndIfGone();

  // Every key as an escape code with press, repeat and release (1|2|8). The
  // flags live on the alternate screen's own stack: pushed after entering it,
  // popped before leaving it.
  static constexpr char kKittyPush[] = "\x1b[>11u";
  static constexpr char kKittyPop[] = "\x1b[<u";
  // While a child runs a paste comes marked, so that the child gets the marks
  // when it asked for them.
  static constexpr char kPasteMarksOn[] = "\x1b[?2004h";
  static constexpr char kPasteMarksOff[] = "\x1b[?2004l";

  int inFd_ = -1, outFd_ = -1;
  bool ownFd_ = false;
  int wakeRead_ = -1;  // the signal pipe: a byte per SIGWINCH, SIGCONT or SIGHUP with a child
  bool ttyGone_ = false;
  uint64_t lastHangUpCheckNs_ = 0;
  static constexpr uint64_t kHangUpCheckNs = 100'000'000;
  bool pointerWanted_ = false;
  int mouseMode_ = 0;  // on the user's terminal: 0 none, 1 clicks, 2 drags, 3 any motion
  std::string enter_, reset_, cursorRestore_;  // as given to the restoring handlers, less the mouse
  bool trueColour_ = false;
  bool kittyKeys_ = false;  // key releases come from the terminal
  KeyDecoder decoder_;
  PixelReport pixelReport_;
  PixelPresenter presenter_;
  // The wake grain, by what the frames change.
  TerminalPace pace_;
  // What the terminal shows, which decides what each operation may do: the
  // viewer's screen; a child's (its wait loop reads the terminal then); the
  // viewer's page (the saver's) over a child; or nothing of ours, the
  // terminal given back.
  enum class Showing : uint8_t { Viewer, Child, ViewerOverChild, GivenBack };
  Showing showing_ = Showing::Viewer;
  bool ChildRuns() const {
    return showing_ == Showing::Child || showing_ == Showing::ViewerOverChild;
  }
  ChildSession* child_ = nullptr;  // the child running now
  ChildCover cover_;
  ChildPresenter childPresenter_;
  ChildInputSplitter splitter_;
  std::vector<ChildInputPiece> pieces_;
  bool hungUp_ = false;  // SIGHUP came while a child ran
  std::deque<InputEvent> events_;
  std::vector<InputEvent> decoded_;
  PointerEvent lastPointer_{-1, -1, 0};
  static constexpr uint64_t kPumpIntervalNs = 1'000'000;
  uint64_t lastPumpNs_ = 0;
  SpeakerSink* sink_ = nullptr;
};

}  // namespace qv
