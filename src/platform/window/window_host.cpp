#include "platform/window/window_host.h"

#include <SDL2/SDL.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "platform/child/child_session.h"
#include "platform/raster/child_raster.h"
#include "platform/raster/raster.h"
#include "platform/raster/rom_fonts.h"
#include "platform/window/display_fd.h"
#include "platform/window/key_map.h"
#include "platform/window/scaling.h"

namespace qv {
namespace {

// The machine asks for input before every console operation; SDL's queue
// is read at most once a millisecond, far below what a key can notice.
constexpr uint64_t kPumpIntervalNs = 1'000'000;
// The size of a child's terminal: the PC's text screen.
constexpr int kChildColumns = 80, kChildRows = 25;

uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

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

// The child's button numbers for the pointer's bits.
constexpr struct {
  uint8_t bit;
  int button;
} kChildButtons[] = {{1, 1}, {4, 2}, {2, 3}};

bool AnyBlink(const ChildScreen& s) {
  for (const ChildCell& c : s.cells) {
    if (c.attrs & kChildBlink) return true;
  }
  return false;
}

// Whether SDL's renderer draws in software here (no GPU, as on Xvfb): then
// redrawing the whole window for every frame costs far more than updating
// the window's own surface where the picture changed.
bool RendererIsSoftware() {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
  if (probe == nullptr) return false;
  bool software = false;
  if (SDL_Renderer* r = SDL_CreateRenderer(probe, -1, 0)) {
    SDL_RenderClear(r);  // makes its context current
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) == 0) {
      software = (info.flags & SDL_RENDERER_SOFTWARE) || std::strcmp(info.name, "software") == 0;
      if (!software && std::strncmp(info.name, "opengl", 6) == 0) {
        using GetString = const unsigned char* (*)(unsigned);
        auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const unsigned char* name = get ? get(0x1F01) : nullptr;  // GL_RENDERER
        const char* n = reinterpret_cast<const char*>(name);
        software = n != nullptr && (std::strstr(n, "llvmpipe") || std::strstr(n, "softpipe") ||
                                    std::strstr(n, "Software"));
      }
    }
    SDL_DestroyRenderer(r);
  }
  SDL_DestroyWindow(probe);
  return software;
}

uint32_t Argb(const Rgb& c) {
  return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

}  // namespace

struct WindowHost::Impl : ChildSite {
  WindowOptions options;
  RomFonts fonts;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  std::vector<uint32_t> argb;
  // Presenting through the window's surface instead of the renderer: only
  // the pixels that changed are scaled and sent.
  bool surfaceMode = false;
  std::vector<uint32_t> shownArgb;  // the picture the surface shows
  int shownWidth = 0, shownHeight = 0;
  std::vector<uint32_t> windowArgb;  // the whole window, as sent
  bool surfaceValid = false;
  // The page argb was last rasterized from, so a frame redraws only the rows
  // of cells that changed.
  ScreenFrame rasterFrame;
  std::vector<uint8_t> rasterCells;
  bool rasterValid = false;
  bool rasterBlinkOn = false, rasterCursorOn = false;
  IndexedImage band;
  int changedFirst = 0, changedLast = -1;  // the pixel rows of argb the last draw rewrote
  int xFd = -1;                            // the X server's connection, to wait on beside a child

  // The last frame the machine presented, kept for blink flips and exposes.
  ScreenFrame frame;
  std::vector<uint8_t> cells;
  bool haveFrame = false;
  bool frameBlinks = false;  // some cell blinks
  bool frameCursor = false;  // the cursor shows on the page

  // A child program, while one runs: its screen shows wherever the viewer's
  // page is as the child found it; the saver's page covers it.
  ChildSession* child = nullptr;
  ChildCover cover;
  ChildScreen childScreen;
  bool haveChildScreen = false;
  bool childBlinks = false, childCursor = false;
  RgbImage childImage;
  uint8_t childButtons = 0;

  // What the window shows now.
  bool shownValid = false;
  bool shownBlinkOn = false, shownCursorOn = false;
  int shownColumns = 80, shownRows = 25;  // the grid of cells the pointer is mapped to
  Placement placement;
  uint64_t framesShown = 0;

  KeyTranslator keys;
  std::vector<KeyEvent> keyOut;
  std::deque<InputEvent> events;
  bool swallowEnter = false;  // Alt+Enter switched the screen; its release goes too
  uint8_t buttons = 0;
  int mouseX = -1, mouseY = -1;  // window pixels, -1 when outside the window
  PointerEvent lastPointer{-1, -1, 0};
  bool systemCursorHidden = false;
  bool fullscreen = false;
  bool hungUp = false;
  uint64_t lastPumpNs = 0;
  HostWatch* watch = nullptr;  // the host's: told at once when input waits

  ~Impl() override {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool BlinkOn(uint64_t now) const { return TextBlinkVisibleAt(now); }
  bool CursorOn(uint64_t now) const { return CursorVisibleAt(now); }

  bool ShowsChild() const {
    if (child == nullptr || !haveChildScreen) return false;
    if (!haveFrame) return true;
    ScreenFrame f = frame;
    f.cells = cells.data();
    return !cover.Covered(f);
  }
  bool Blinks() const { return ShowsChild() ? childBlinks : frameBlinks; }
  bool CursorBlinks() const { return ShowsChild() ? childCursor : frameCursor; }

  // When the blink phases next change what is shown (UINT64_MAX: never).
  uint64_t NextFlipNs(uint64_t now) const {
    if (!shownValid || hungUp) return UINT64_MAX;
    uint64_t next = UINT64_MAX;
    if (Blinks()) {
      next = std::min(next, (now / kTextBlinkHalfPeriodNs + 1) * kTextBlinkHalfPeriodNs);
    }
    if (CursorBlinks()) {
      next = std::min(next, (now / kCursorBlinkHalfPeriodNs + 1) * kCursorBlinkHalfPeriodNs);
    }
    return next;
  }
  bool PhaseChanged(uint64_t now) const {
    return shownValid && ((Blinks() && BlinkOn(now) != shownBlinkOn) ||
                          (CursorBlinks() && CursorOn(now) != shownCursorOn));
  }

  void OpenVideo() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The display named in the environment, and no other.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland != nullptr && *wayland != 0 ? "wayland,x11" : "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      throw std::runtime_error(std::string("no display for a window (") + SDL_GetError() + ")");
    }
    // SDL falls back to drivers that show nothing when the display cannot be
    // opened; a window nobody sees would be a program that cannot be left.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        (asked == nullptr || std::strcmp(asked, driver) != 0)) {
      const char* display = std::getenv("DISPLAY");
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      throw std::runtime_error(std::string("no display for a window (cannot open ") +
                               (display != nullptr ? display : "a display") + ")");
    }
  }

  void Open() {
    // Scale 2 where the screen has room for it, else 1.
    int w = 720, h = 400;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= 2 * w && usable.h >= 2 * h) {
      w *= 2, h *= 2;
    }
    if (options.crtAspect) h = w * 3 / 4;
    window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              w, h, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
      throw std::runtime_error(std::string("cannot open a window (") + SDL_GetError() + ")");
    }
    xFd = DisplayConnectionFd(window);
    SDL_StartTextInput();
    if (surfaceMode) {
      // The surface itself, not a texture that SDL would draw it through.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      if (SDL_GetWindowSurface(window) == nullptr) {
        throw std::runtime_error(std::string("cannot draw in the window (") + SDL_GetError() + ")");
      }
      return;
    }
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) {
      throw std::runtime_error(std::string("cannot draw in the window (") + SDL_GetError() + ")");
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
  }

  // Where the choice is left to us, the surface where drawing is software.
  void ChoosePresenting() {
    const char* how = std::getenv("QUIXVIEW_PRESENT");
    if (how != nullptr && std::strcmp(how, "renderer") == 0) {
      surfaceMode = false;
    } else if (how != nullptr && std::strcmp(how, "surface") == 0) {
      surfaceMode = true;
    } else {
      surfaceMode = RendererIsSoftware();
    }
  }

  void OutputSize(int& w, int& h) const {
    w = h = 0;
    if (surfaceMode) {
      SDL_GetWindowSizeInPixels(window, &w, &h);
    } else {
      SDL_GetRendererOutputSize(renderer, &w, &h);
    }
  }

  // Sends the picture's changed pixels (all of them, and the black around,
  // when whole) through the window's surface.
  void PresentSurface(const std::vector<uint32_t>& picture, int w, int h, bool whole) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr || w <= 0 || h <= 0) return;
    Placement p = PlacePicture(surface->w, surface->h, w, h, options.crtAspect);
    size_t windowPixels = size_t(surface->w) * size_t(surface->h);
    whole = whole || !surfaceValid || w != shownWidth || h != shownHeight ||
            windowArgb.size() != windowPixels || p.x != placement.x || p.y != placement.y ||
            p.width != placement.width || p.height != placement.height;
    PixelBox box{0, 0, w - 1, h - 1};
    if (!whole) {
      // Only the rows the last draw rewrote can differ.
      int y0 = std::max(changedFirst, 0), y1 = std::min(changedLast, h - 1);
      size_t at = size_t(y0) * size_t(w);
      box = y1 < y0 ? PixelBox{}
                    : ChangedBox(shownArgb.data() + at, picture.data() + at, w, y1 - y0 + 1);
      if (!box.Empty()) box.y0 += y0, box.y1 += y0;
    }
    if (box.Empty()) return;  // nothing seen changes
    if (whole) windowArgb.assign(windowPixels, 0xFF000000u);
    ScaleBox(picture.data(), w, h, p, box, windowArgb.data(), surface->w);
    Placement r = whole ? Placement{0, 0, surface->w, surface->h} : WindowRectOf(p, w, h, box);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    uint8_t* dst = static_cast<uint8_t*>(surface->pixels) + size_t(r.y) * size_t(surface->pitch) +
                   size_t(r.x) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(r.width, r.height, SDL_PIXELFORMAT_ARGB8888,
                      &windowArgb[size_t(r.y) * size_t(surface->w) + size_t(r.x)], surface->w * 4,
                      surface->format->format, dst, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_Rect rect{r.x, r.y, r.width, r.height};
    SDL_UpdateWindowSurfaceRects(window, &rect, 1);
    if (&picture != &shownArgb) shownArgb = picture;
    shownWidth = w, shownHeight = h;
    placement = p;
    surfaceValid = true;
    ++framesShown;
  }

  void EnsureTexture(int w, int h) {
    if (texture && textureWidth == w && textureHeight == h) return;
    if (texture) SDL_DestroyTexture(texture);
    texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (texture) SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    textureWidth = w, textureHeight = h;
  }

  // The viewer's page into argb: only the rows of cells that differ from the
  // page rasterized last, all of them when its look as a whole changed.
  // False when nothing does.
  bool DrawPage(bool blinkOn, bool cursorOn, int& width, int& height) {
    ScreenFrame f = frame;
    f.cells = cells.data();
    RasterOptions ro;
    ro.blinkVisible = blinkOn;
    ro.cursorVisible = cursorOn;
    RasterSize(f, fonts, ro, width, height);
    const ScreenFrame& o = rasterFrame;
    const int rows = f.rows;
    const size_t rowBytes = size_t(f.columns) * 2;
    int first = 0, last = rows - 1;
    if (rasterValid && o.columns == f.columns && o.rows == f.rows && o.mode == f.mode &&
        o.grey == f.grey && blinkOn == rasterBlinkOn && cursorOn == rasterCursorOn &&
        argb.size() == size_t(width) * size_t(height)) {
      first = rows, last = -1;
      auto mark = [&](int r) {
        if (r >= 0 && r < rows) first = std::min(first, r), last = std::max(last, r);
      };
      for (int r = 0; r < rows; ++r) {
        if (std::memcmp(&cells[size_t(r) * rowBytes], &rasterCells[size_t(r) * rowBytes],
                        rowBytes) != 0) {
          mark(r);
        }
      }
      if (o.cursorVisible != f.cursorVisible || o.cursorColumn != f.cursorColumn ||
          o.cursorRow != f.cursorRow || o.cursorStart != f.cursorStart ||
          o.cursorEnd != f.cursorEnd) {
        if (o.cursorVisible) mark(o.cursorRow);
        if (f.cursorVisible) mark(f.cursorRow);
      }
      if (o.pointerVisible != f.pointerVisible || o.pointerColumn != f.pointerColumn ||
          o.pointerRow != f.pointerRow) {
        if (o.pointerVisible) mark(o.pointerRow);
        if (f.pointerVisible) mark(f.pointerRow);
      }
      if (last < first) return false;
    }
    ScreenFrame b = f;
    b.cells = f.cells + size_t(first) * rowBytes;
    b.rows = last - first + 1;
    b.cursorRow -= first;
    b.pointerRow -= first;
    Rasterize(b, fonts, ro, band);
    uint32_t lut[16];
    for (size_t i = 0; i < 16; ++i) lut[i] = Argb(band.palette[i]);
    argb.resize(size_t(width) * size_t(height));
    int cellHeight = band.height / b.rows;
    uint32_t* out = &argb[size_t(first) * size_t(cellHeight) * size_t(width)];
    for (size_t i = 0; i < band.pixels.size(); ++i) out[i] = lut[band.pixels[i] & 15];
    changedFirst = first * cellHeight, changedLast = (last + 1) * cellHeight - 1;
    rasterFrame = frame;
    rasterCells = cells;
    rasterValid = true;
    rasterBlinkOn = blinkOn, rasterCursorOn = cursorOn;
    shownColumns = f.columns, shownRows = f.rows;
    return true;
  }

  // Rasterizes what is to be seen (the viewer's page or the child's screen)
  // in the blink phases of now, and shows it.
  void Draw(uint64_t now) {
    if (hungUp || (!haveFrame && !haveChildScreen)) return;
    bool blinkOn = BlinkOn(now), cursorOn = CursorOn(now);
    int width, height;
    if (ShowsChild()) {
      ChildRasterOptions co;
      co.blinkVisible = blinkOn;
      co.cursorVisible = cursorOn;
      RasterizeChild(childScreen, fonts, co, childImage);
      width = childImage.width, height = childImage.height;
      argb.resize(childImage.pixels.size());
      for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | childImage.pixels[i];
      shownColumns = childScreen.columns, shownRows = childScreen.rows;
      rasterValid = false;
      changedFirst = 0, changedLast = height - 1;
    } else if (!DrawPage(blinkOn, cursorOn, width, height)) {
      shownBlinkOn = blinkOn;
      shownCursorOn = cursorOn;
      return;  // not a dot differs from what is shown
    }
    shownBlinkOn = blinkOn;
    shownCursorOn = cursorOn;
    shownValid = true;
    if (surfaceMode) {
      PresentSurface(argb, width, height, false);
      UpdateSystemCursor();
      return;
    }
    EnsureTexture(width, height);
    if (texture) SDL_UpdateTexture(texture, nullptr, argb.data(), width * 4);
    Show();
  }

  // Presents what the window is to show, placed for its size now.
  void Show() {
    if (surfaceMode) {
      PresentSurface(shownArgb, shownWidth, shownHeight, true);
      UpdateSystemCursor();
      return;
    }
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer, &outW, &outH);
    placement = PlacePicture(outW, outH, textureWidth, textureHeight, options.crtAspect);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (texture && shownValid) {
      SDL_Rect dst{placement.x, placement.y, placement.width, placement.height};
      SDL_RenderCopy(renderer, texture, nullptr, &dst);
    }
    SDL_RenderPresent(renderer);
    ++framesShown;
    UpdateSystemCursor();
  }

  // The mouse's pointer is drawn in the picture while mouse support is on;
  // the system's own would stand on top of it.
  void UpdateSystemCursor() {
    bool hide = haveFrame && frame.pointerVisible && !ShowsChild() && PointerCell().column > 0;
    if (hide == systemCursorHidden) return;
    systemCursorHidden = hide;
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
  }

  // The cell under the mouse (0, 0 when it is outside the picture).
  PointerEvent PointerCell() const {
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

  void PointerChanged() {
    PointerEvent p = PointerCell();
    UpdateSystemCursor();
    if (p.column == lastPointer.column && p.row == lastPointer.row &&
        p.buttons == lastPointer.buttons) {
      return;  // motion within one cell
    }
    lastPointer = p;
    if (child != nullptr) ToChild(p);
    InputEvent e;
    e.kind = InputEvent::Kind::Pointer;
    e.pointer = p;
    events.push_back(e);
  }

  // The pointer for a child that asked for mouse reports.
  void ToChild(const PointerEvent& p) {
    ChildTerminal& t = child->terminal();
    if (!t.MouseWanted() || p.column <= 0 || !ShowsChild()) {
      childButtons = p.buttons;
      return;
    }
    ChildMouse m;
    m.column = p.column - 1;
    m.row = p.row - 1;
    bool sent = false;
    for (const auto& b : kChildButtons) {
      if ((p.buttons ^ childButtons) & b.bit) {
        m.button = b.button;
        m.pressed = (p.buttons & b.bit) != 0;
        t.SendMouse(m);
        sent = true;
      }
    }
    if (!sent) {
      m.button = 0;
      t.SendMouse(m);
    }
    childButtons = p.buttons;
  }

  void QueueKeys() {
    for (KeyEvent k : keyOut) {
      if (child != nullptr) {
        // The key is the child's, encoded as its terminal asks. The machine
        // still sees the event (the saver wakes on it) but queues nothing
        // the program would read after the child, and no Ctrl-Break of its own.
        ChildKey ck = ChildKeyFromPc(k);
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

  void ToggleFullscreen() {
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }

  void Handle(const SDL_Event& ev) {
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
        keys.Press(k.scancode, ModsOf(k.mod), keyOut);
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
        keys.Release(k.scancode, ModsOf(k.mod), keyOut);
        QueueKeys();
        break;
      }
      case SDL_TEXTINPUT:
        keys.Text(ev.text.text, keyOut);
        QueueKeys();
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

  void Pump() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) Handle(ev);
    // A press whose text did not come with it keeps the table's character.
    keys.Flush(keyOut);
    QueueKeys();
    // The machine looks for input at once when some waits or the window went.
    if (!events.empty() || hungUp) watch->inputDueNs = 0;
  }

  // The window was closed: a child still running is ended first.
  [[noreturn]] void EndAsHangUp() {
    if (child != nullptr && child->process().State() == ChildState::Running) {
      child->process().HangUp();
    }
    throw HostHangUp{};
  }

  // ChildSite: the one wait loop asks these while a child runs.
  uint64_t ChildClockNs() override { return MonotonicNs(); }

  void ChildWait(int fd, uint64_t untilNs) override {
    for (;;) {
      Pump();
      if (!events.empty() || hungUp) return;
      uint64_t now = MonotonicNs();
      if (PhaseChanged(now)) Draw(now);
      if (now >= untilNs) return;
      uint64_t wake = std::min(untilNs, NextFlipNs(now));
      uint64_t waitMs = (wake - now + 999'999) / 1'000'000;
      // Without the X connection to wait on, look at the window every 10 ms.
      if (xFd < 0) waitMs = std::min<uint64_t>(waitMs, 10);
      pollfd fds[2] = {{fd, POLLIN, 0}, {xFd, POLLIN, 0}};
      int r = poll(fds, 2, int(std::min<uint64_t>(waitMs, 1000)));
      if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return;
    }
  }

  void ChildInput(ChildSession&) override { Pump(); }

  void ChildShow(const ChildScreen& screen) override {
    childScreen = screen;
    haveChildScreen = true;
    childBlinks = AnyBlink(screen);
    childCursor = screen.cursorVisible && screen.cursorBlink;
    if (ShowsChild()) Draw(MonotonicNs());
  }

  bool ChildHungUp() override { return hungUp; }
};

WindowHost::WindowHost(const WindowOptions& options) : impl_(std::make_unique<Impl>()) {
  watch_.safePointsPerLook = kRealClockSafePointsPerLook;
  impl_->watch = &watch_;
  impl_->options = options;
  impl_->fonts = LoadRomFonts();  // a missing font package ends here, before any window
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
      w.Pump();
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
  for (;;) {
    if (w.hungUp) w.EndAsHangUp();
    if (!w.events.empty()) return;
    uint64_t now = NowNs();
    if (w.PhaseChanged(now)) w.Draw(now);
    if (now >= untilNs) return;
    // Asleep until the time asked for, the next blink flip that changes the
    // picture, or an event of the window: an idle screen costs nothing.
    uint64_t wake = std::min(untilNs, w.NextFlipNs(now));
    uint64_t waitMs = (wake - now + 999'999) / 1'000'000;
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, int(std::min<uint64_t>(waitMs, 1000)))) {
      w.Handle(ev);
      w.Pump();
      w.lastPumpNs = NowNs();
    }
  }
}

void WindowHost::Present(const ScreenFrame& frame) {
  Impl& w = *impl_;
  if (w.hungUp) return;
  // The page a child will start under is the last one shown without one.
  if (w.child == nullptr) w.cover.Keep(frame);
  size_t bytes = size_t(frame.columns) * size_t(frame.rows) * 2;
  // The cursor's place and shape matter only while it shows, and the
  // pointer's only while it shows: a menu writing with the cursor hidden
  // changes nothing seen.
  const ScreenFrame& o = w.frame;
  bool same = w.haveFrame && w.cells.size() == bytes &&
              std::memcmp(w.cells.data(), frame.cells, bytes) == 0 && o.columns == frame.columns &&
              o.rows == frame.rows && o.mode == frame.mode && o.grey == frame.grey &&
              o.cursorVisible == frame.cursorVisible &&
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
  w.frameBlinks = false;
  for (size_t i = 1; i < bytes; i += 2) {
    if (w.cells[i] & 0x80) {
      w.frameBlinks = true;
      break;
    }
  }
  w.frameCursor = frame.cursorVisible && frame.cursorColumn >= 0 &&
                  frame.cursorColumn < frame.columns && frame.cursorRow >= 0 &&
                  frame.cursorRow < frame.rows;
  // Under a child, a page that still lets the child show changes nothing seen.
  if (showedChild && w.ShowsChild() && same) return;
  w.Draw(now);
}

void WindowHost::Speaker(uint64_t atNs, uint32_t divisor) {
  if (sink_ != nullptr) sink_->Speaker(atNs, divisor);
}

int WindowHost::RunChild(const std::vector<std::string>& argv, std::string_view notice,
                         void (*service)(void*), void* context) {
  Impl& w = *impl_;
  if (argv.empty()) return EINVAL;
  if (w.hungUp) w.EndAsHangUp();
  ChildSession session(kChildColumns, kChildRows);
  int rc = session.Start(argv, notice);
  if (rc != 0) return rc;
  w.child = &session;
  w.haveChildScreen = false;
  w.childButtons = w.buttons;
  struct Leave {
    Impl& w;
    ~Leave() {
      w.child = nullptr;
      w.haveChildScreen = false;
      w.lastPointer = {-1, -1, 0};
      w.Draw(MonotonicNs());  // the viewer's page again
    }
  } leave{w};
  ChildEnd end = WaitForChild(session, w, service, context);
  if (end == ChildEnd::HungUp) w.EndAsHangUp();
  return 0;
}

}  // namespace qv
