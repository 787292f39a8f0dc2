#include "platform/window/window_host.h"

#include <cstdlib>
#include <cstring>

#include "platform/window/window_impl.h"

namespace qv {
namespace {

// The machine asks for input before every console operation; SDL's queue
// is read at most once a millisecond, far below what a key can notice.
constexpr uint64_t kPumpIntervalNs = 1'000'000;

}  // namespace

WindowHost::WindowHost(const WindowOptions& options) : impl_(std::make_unique<Impl>()) {
  watch_.safePointsPerLook = kRealClockSafePointsPerLook;
  impl_->watch = &watch_;
  impl_->options = options;
  impl_->fonts = BuiltInRomFonts();
  impl_->OpenVideo();
  impl_->ChoosePresenting();
  impl_->Open();
}

WindowHost::~WindowHost() = default;

bool WindowHost::DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != 0) return true;
  }
  return false;
}

HostCaps WindowHost::Caps() const {
  HostCaps caps;
  caps.pointer = true;
  caps.keyRelease = true;
  caps.trueColour = true;
  // A child's screen keeps the frame rate: what it shows is its own.
  caps.wakeGrainNs =
      impl_->child != nullptr ? kFrameGrainNs : impl_->pace.GrainNs(MonotonicNs());
  return caps;
}

uint64_t WindowHost::NowNs() {
  watch_.nowNs = MonotonicNs();
  return watch_.nowNs;
}

uint64_t WindowHost::FramesShown() const {
  return impl_->framesShown;
}

bool WindowHost::PollInput(InputEvent& event) {
  Impl& w = *impl_;
  if (w.hungUp) w.EndAsHangUp();
  if (w.events.empty()) {
    // Reading SDL's queue at every safe point would cost a system call a
    // character while a picture is drawn; the watch says when it is due.
    uint64_t now = NowNs();
    if (now - w.lastPumpNs >= kPumpIntervalNs) {
      w.lastPumpNs = now;
      if (w.NewsDue(now)) w.Pump();
      if (w.hungUp) w.EndAsHangUp();
    }
  }
  if (w.events.empty()) {
    watch_.inputDueNs = w.lastPumpNs + kPumpIntervalNs;
    return false;
  }
  event = w.events.front();
  w.events.pop_front();
  watch_.inputDueNs = w.events.empty() ? w.lastPumpNs + kPumpIntervalNs : 0;
  return true;
}

void WindowHost::Sleep(uint64_t untilNs, SleepReason) {
  Impl& w = *impl_;
  // A silent speaker's audio device stops waking its thread.
  if (sink_ != nullptr) sink_->Rest();
  for (;;) {
    if (w.hungUp) w.EndAsHangUp();
    if (!w.events.empty()) return;
    uint64_t now = NowNs();
    if (w.PhaseChanged(now)) w.Draw(now);
    if (now >= untilNs) return;
    // Asleep until the time asked for, the next blink flip that changes the
    // picture, or news from the window: an idle screen costs nothing.
    w.WaitForNews(now, std::min(untilNs, w.NextFlipNs(now)));
  }
}

void WindowHost::Present(const ScreenFrame& frame) {
  Impl& w = *impl_;
  if (w.hungUp) return;
  size_t bytes = size_t(frame.columns) * size_t(frame.rows) * 2;
  // The cursor's place and shape matter only while it shows, and the
  // pointer's only while it shows: a menu writing with the cursor hidden
  // changes nothing seen.
  const ScreenFrame& o = w.frame;
  bool same = w.haveFrame && w.cells.size() == bytes &&
              std::memcmp(w.cells.data(), frame.cells, bytes) == 0 && o.columns == frame.columns &&
              o.rows == frame.rows && o.mode == frame.mode && o.grey == frame.grey &&
              o.look == frame.look && o.cursorVisible == frame.cursorVisible &&
              (!frame.cursorVisible ||
               (o.cursorColumn == frame.cursorColumn && o.cursorRow == frame.cursorRow &&
                o.cursorStart == frame.cursorStart && o.cursorEnd == frame.cursorEnd)) &&
              o.pointerVisible == frame.pointerVisible &&
              (!frame.pointerVisible ||
               (o.pointerColumn == frame.pointerColumn && o.pointerRow == frame.pointerRow));
  uint64_t now = NowNs();
  if (same && w.shownValid && !w.PhaseChanged(now)) return;  // no upload, no present
  bool showedChild = w.ShowsChild();
  w.frame = frame;
  w.cells.assign(frame.cells, frame.cells + bytes);
  w.frame.cells = nullptr;
  w.haveFrame = true;
  // With the adapter's blink off nothing blinks: bit 7 is a bright background.
  w.frameBlinks = frame.look.blinkEnabled && AnyBlinkBit(w.cells.data(), bytes);
  w.frameCursor = frame.cursorVisible && frame.cursorColumn >= 0 &&
                  frame.cursorColumn < frame.columns && frame.cursorRow >= 0 &&
                  frame.cursorRow < frame.rows;
  // Under a child, a page that still lets the child show changes nothing seen.
  if (showedChild && w.ShowsChild() && same) return;
  w.Draw(now);
  if (!w.ShowsChild()) w.pace.Frame(w.cellsRedrawn);
}

void WindowHost::ShowTitle(std::string_view title) {
  Impl& w = *impl_;
  if (w.window == nullptr) return;
  std::string t = title.empty() ? w.options.title : std::string(title);
  SDL_SetWindowTitle(w.window, t.c_str());
}

void WindowHost::Speaker(uint64_t atNs, uint32_t divisor) {
  if (sink_ != nullptr) sink_->Speaker(atNs, divisor);
}

}  // namespace qv
