// The window's events as the machine's: keys as PC presses and releases,
// the mouse in cells, the window's own (close, expose, focus, Alt+Enter).
#include <poll.h>

#include "platform/window/window_impl.h"
#include "platform/window/x_connection.h"

namespace qv {
namespace {

// SDL holds a focus change back 200 ms after X tells it.
constexpr uint64_t kNewsSettleNs = 250'000'000;

KeyMods ModsOf(uint16_t mod) {
  KeyMods m;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.alt = (mod & KMOD_LALT) != 0;
  m.altGr = (mod & (KMOD_RALT | KMOD_MODE)) != 0;
  m.capsLock = (mod & KMOD_CAPS) != 0;
  m.numLock = (mod & KMOD_NUM) != 0;
  return m;
}

uint8_t ButtonBit(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    case SDL_BUTTON_MIDDLE:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

PointerEvent WindowHost::Impl::PointerCell() const {
  PointerEvent p;
  p.buttons = buttons;
  if (mouseX < 0 || !shownValid) return p;
  int winW = 0, winH = 0, outW = 0, outH = 0;
  SDL_GetWindowSize(window, &winW, &winH);
  OutputSize(outW, outH);
  int x = winW > 0 ? mouseX * outW / winW : mouseX;
  int y = winH > 0 ? mouseY * outH / winH : mouseY;
  CellAt(placement, shownColumns, shownRows, x, y, p.column, p.row);
  return p;
}

void WindowHost::Impl::PointerChanged() {
  PointerEvent p = PointerCell();
  UpdateSystemCursor();
  if (p.column == lastPointer.column && p.row == lastPointer.row &&
      p.buttons == lastPointer.buttons) {
    return;  // motion within one cell
  }
  lastPointer = p;
  pace.Input(MonotonicNs());
  if (child != nullptr) ToChild(p);
  InputEvent e;
  e.kind = InputEvent::Kind::Pointer;
  e.pointer = p;
  events.push_back(e);
}

void WindowHost::Impl::QueueKeys() {
  if (!keyOut.empty()) pace.Input(MonotonicNs());
  for (KeyEvent k : keyOut) {
    if (child != nullptr) {
      // The key is the child's, encoded as its terminal asks. The machine
      // still sees the event (the saver wakes on it) but queues nothing
      // the program would read after the child, and no Ctrl-Break of its own.
      ChildKey ck = ChildKeyOf(k, heldMods);
      if (ck.text != 0 || ck.code != ChildKeyCode::None) child->terminal().SendKey(ck);
      k.release = true;
      k.ctrlBreak = false;
    }
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.key = k;
    events.push_back(e);
  }
  keyOut.clear();
}

void WindowHost::Impl::ToggleFullscreen() {
  fullscreen = !fullscreen;
  if (fullscreen) {
    SDL_GetWindowSize(window, &windowedW, &windowedH);
    SDL_GetWindowPosition(window, &windowedX, &windowedY);
  }
  SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (!fullscreen && windowedW > 0) {
    // Without a window manager SDL puts the window back as it was but keeps
    // the full screen's size as the window's, and the picture would be
    // placed for it: offset and cut. Said again, the size is the true one.
    SDL_SetWindowSize(window, windowedW, windowedH);
    SDL_SetWindowPosition(window, windowedX, windowedY);
  }
  Show();
}

void WindowHost::Impl::Handle(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_QUIT:
      hungUp = true;
      break;
    case SDL_WINDOWEVENT:
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          hungUp = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          Show();
          break;
        case SDL_WINDOWEVENT_LEAVE:
          mouseX = mouseY = -1;
          PointerChanged();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          keys.Flush(keyOut);
          keys.Reset();
          QueueKeys();
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      if (surfaceMode) break;
      if (texture) SDL_DestroyTexture(texture);
      texture = nullptr;
      shownValid = false;
      rasterValid = false;
      Draw(MonotonicNs());
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& k = ev.key.keysym;
      if ((k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER) &&
          (k.mod & KMOD_ALT)) {
        // The window's own key: full screen on and off.
        if (!ev.key.repeat) ToggleFullscreen();
        swallowEnter = true;
        break;
      }
      heldMods = ModsOf(k.mod);
      keys.Press(k.scancode, heldMods, keyOut);
      QueueKeys();
      break;
    }
    case SDL_KEYUP: {
      const SDL_Keysym& k = ev.key.keysym;
      if (swallowEnter &&
          (k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER)) {
        swallowEnter = false;
        break;
      }
      heldMods = ModsOf(k.mod);
      keys.Release(k.scancode, heldMods, keyOut);
      QueueKeys();
      break;
    }
    case SDL_TEXTINPUT:
      keys.Text(ev.text.text, keyOut);
      QueueKeys();
      break;
    case SDL_MOUSEWHEEL:
      if (child != nullptr && ev.wheel.y != 0) {
        WheelToChild(ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y);
      }
      break;
    case SDL_MOUSEMOTION:
      mouseX = ev.motion.x, mouseY = ev.motion.y;
      PointerChanged();
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      uint8_t bit = ButtonBit(ev.button.button);
      if (ev.type == SDL_MOUSEBUTTONDOWN) {
        buttons |= bit;
      } else {
        buttons &= uint8_t(~bit);
      }
      mouseX = ev.button.x, mouseY = ev.button.y;
      PointerChanged();
      break;
    }
    default:
      break;
  }
}

bool WindowHost::Impl::NewsDue(uint64_t now) {
  if (xFd < 0 || xLink == nullptr) return true;  // no connection of ours to look at: SDL's queue
  pollfd p{xFd, POLLIN, 0};
  if (xLink->EventsHeld() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || poll(&p, 1, 0) > 0) {
    // What SDL makes of X events can come later than they do: the queue is
    // read again after that, once.
    pumpAgainNs = now + kNewsSettleNs;
    return true;
  }
  if (now < pumpAgainNs) return false;
  pumpAgainNs = UINT64_MAX;
  return true;
}

void WindowHost::Impl::WaitForNews(uint64_t now, uint64_t untilNs) {
  if (xFd < 0 || xLink == nullptr) {
    // SDL's own wait, in whole milliseconds, at most a second.
    uint64_t waitMs = (untilNs - now + 999'999) / 1'000'000;
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, int(std::min<uint64_t>(waitMs, 1000)))) {
      Handle(ev);
      Pump();
    }
    lastPumpNs = MonotonicNs();
    return;
  }
  // The connection itself, to the nanosecond: SDL's wait reads the queue a
  // dozen times around every sleep and rounds it to milliseconds.
  bool news = xLink->EventsHeld() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  if (!news && now < pumpAgainNs) {
    uint64_t wait = std::min(untilNs, pumpAgainNs) - now;
    timespec ts{time_t(wait / 1'000'000'000u), long(wait % 1'000'000'000u)};
    pollfd p{xFd, POLLIN, 0};
    news = ppoll(&p, 1, &ts, nullptr) > 0;
    now = MonotonicNs();
  }
  if (news) {
    pumpAgainNs = now + kNewsSettleNs;
  } else if (now >= pumpAgainNs) {
    pumpAgainNs = UINT64_MAX;
  } else {
    lastPumpNs = now;  // nothing came: nothing to read
    return;
  }
  Pump();
  lastPumpNs = MonotonicNs();
}

void WindowHost::Impl::Pump() {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) Handle(ev);
  // A press whose text did not come with it keeps the table's character.
  keys.Flush(keyOut);
  QueueKeys();
  // The machine looks for input at once when some waits or the window went.
  if (!events.empty() || hungUp) watch->inputDueNs = 0;
}
}  // namespace qv
