// The window host's inside, shared by the files that each own one part of
// it: presenting the picture (window_present.cpp), turning the window's
// events into the machine's (window_events.cpp), a child's screen and keys
// while one runs (window_child.cpp), and the host's own calls
// (window_host.cpp).
#pragma once

#include <SDL2/SDL.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/child/child_session.h"
#include "platform/raster/child_raster.h"
#include "platform/raster/raster.h"
#include "platform/raster/rom_fonts.h"
#include "platform/window/cell_damage.h"
#include "platform/window/frame_pace.h"
#include "platform/window/key_map.h"
#include "platform/window/scaling.h"
#include "platform/window/window_host.h"
#include "platform/window/x_connection.h"

namespace qv {

inline uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

struct WindowHost::Impl : ChildSite {
  WindowOptions options;
  RomFonts fonts;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  // The picture the window shows (or is about to), argbWidth x argbHeight.
  std::vector<uint32_t> argb;
  int argbWidth = 0, argbHeight = 0;
  // The boxes of argb the last draw changed; the whole picture when
  // changedWhole.
  std::vector<PixelBox> changed;
  bool changedWhole = false;
  // Presenting through the window's surface instead of the renderer: only
  // the pixels that changed are scaled and sent.
  bool surfaceMode = false;
  int shownWidth = 0, shownHeight = 0;  // the picture's size as the surface shows it
  int surfaceWidth = 0, surfaceHeight = 0;
  std::vector<uint32_t> windowArgb;  // the whole window, for a surface of another format
  bool surfaceValid = false;
  // The X connection beside SDL: the surface's changed parts sent without
  // waiting for the server's answer, the events Xlib holds; null elsewhere.
  std::unique_ptr<XSurfaceLink> xLink;
  // The page argb was last rasterized from, so a frame redraws only the
  // cells that changed.
  ScreenFrame rasterFrame;
  std::vector<uint8_t> rasterCells;
  bool rasterValid = false;
  bool rasterBlinkOn = false, rasterCursorOn = false;
  CellDamage damage;
  IndexedImage band;
  std::vector<uint32_t> boxArgb;  // one box of cells, as rasterized
  int cellsRedrawn = 0;  // by the last draw of the page (all of them when whole)
  FramePace pace;
  bool textureFresh = false;  // the renderer's texture holds nothing of argb yet
  int xFd = -1;               // the X server's connection, to wait on
  // SDL keeps some news back a while after the X events that brought them
  // (a focus change, 200 ms): the queue is read again this long after.
  uint64_t pumpAgainNs = UINT64_MAX;

  // The last frame the machine presented, kept for blink flips and exposes.
  ScreenFrame frame;
  std::vector<uint8_t> cells;
  bool haveFrame = false;
  bool frameBlinks = false;  // some cell blinks
  bool frameCursor = false;  // the cursor shows on the page

  // A child program, while one runs: its screen shows wherever the viewer's
  // page is as the child found it; the saver's page covers it.
  ChildSession* child = nullptr;
  SpeakerSink* childSink = nullptr;  // rested while the child's wait sleeps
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
  KeyMods heldMods;           // as the last key event had them, for a child's keys
  uint8_t buttons = 0;
  int mouseX = -1, mouseY = -1;  // window pixels, -1 when outside the window
  PointerEvent lastPointer{-1, -1, 0};
  bool systemCursorHidden = false;
  bool fullscreen = false;
  int windowedW = 0, windowedH = 0, windowedX = 0, windowedY = 0;  // before the full screen
  bool hungUp = false;
  uint64_t lastPumpNs = 0;
  HostWatch* watch = nullptr;  // the host's: told at once when input waits

  ~Impl() override {
    xLink.reset();
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // What is to be seen: the viewer's page or the child's screen, in which
  // blink phases.
  bool BlinkOn(uint64_t now) const { return TextBlinkVisibleAt(now); }
  bool CursorOn(uint64_t now) const { return CursorVisibleAt(now); }
  // The picture is stretched to 4:3: asked for, or by the page's look.
  bool Stretched() const {
    return options.crtAspect ||
           (options.aspectFromLook && haveFrame && !ShowsChild() && frame.look.stretch43);
  }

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

  // Presenting (window_present.cpp).
  void OpenVideo();
  void Open();
  // Where the choice is left to us, the surface where drawing is software.
  void ChoosePresenting();
  void OutputSize(int& w, int& h) const;
  // Sends the boxes of argb the last draw changed (all of it, and the black
  // around, when whole) through the window's surface.
  void PresentSurface(bool whole);
  void EnsureTexture(int w, int h);
  // The viewer's page into argb: only the cells that differ from the page
  // rasterized last, all of them when its look as a whole changed. False
  // when not a dot differs.
  bool DrawPage(bool blinkOn, bool cursorOn);
  // The child's screen into argb; false when not a dot differs.
  bool DrawChild(bool blinkOn, bool cursorOn);
  // Rasterizes what is to be seen (the viewer's page or the child's screen)
  // in the blink phases of now, and shows it.
  void Draw(uint64_t now);
  // Presents what the window is to show, placed for its size now.
  void Show();
  // The mouse's pointer is drawn in the picture while mouse support is on;
  // the system's own would stand on top of it.
  void UpdateSystemCursor();

  // The window's events (window_events.cpp).

  // The cell under the mouse (0, 0 when it is outside the picture).
  PointerEvent PointerCell() const;
  void PointerChanged();
  void QueueKeys();
  void ToggleFullscreen();
  void Handle(const SDL_Event& ev);
  void Pump();
  // Whether SDL's queue is to be read: events Xlib holds or SDL queued, the
  // connection readable, or the read again after news that falls due.
  bool NewsDue(uint64_t now);
  // Asleep until untilNs or the window's next news; reads them when they come.
  void WaitForNews(uint64_t now, uint64_t untilNs);

  // A child while one runs (window_child.cpp); the ChildSite calls are what
  // the one wait loop asks meanwhile.
  // The pointer for a child that asked for mouse reports.
  void ToChild(const PointerEvent& p);
  void WheelToChild(int steps);
  // The window was closed: a child still running is ended first.
  [[noreturn]] void EndAsHangUp();
  uint64_t ChildClockNs() override { return MonotonicNs(); }
  void ChildWait(int fd, uint64_t untilNs) override;
  void ChildInput(ChildSession&) override { Pump(); }
  void ChildShow(const ChildScreen& screen) override;
  bool ChildHungUp() override { return hungUp; }
};

}  // namespace qv
