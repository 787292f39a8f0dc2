// Presenting: the picture rasterized from the page (only the rows of cells
// that changed) and shown through the renderer or, where drawing is
// software, through the window's surface.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/window/x_connection.h"
#include "platform/window/window_impl.h"

namespace qv {
namespace {

// Whether SDL's renderer draws in software here (no GPU, as on Xvfb): then
// redrawing the whole window for every frame costs far more than updating
// the window's own surface where the picture changed.
bool RendererIsSoftware() {
  // The probe is a hidden window of its own, gone again before Open makes the real one. Where no
  // window or renderer can be made, the answer is false and Open tries the renderer path, which
  // reports its own failure.
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
  if (probe == nullptr) return false;
  bool software = false;
  if (SDL_Renderer* r = SDL_CreateRenderer(probe, -1, 0)) {
    SDL_RenderClear(r);  // makes its context current
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) == 0) {
      software = (info.flags & SDL_RENDERER_SOFTWARE) || std::strcmp(info.name, "software") == 0;
      // Six characters are compared, so opengles2 matches as well as opengl. Such a driver does
      // not count as software by its flags even when Mesa computes the pixels on the CPU, so the
      // GL renderer's name decides.
      if (!software && std::strncmp(info.name, "opengl", 6) == 0) {
        using GetString = const unsigned char* (*)(unsigned);
        // Looked up at run time, so nothing here needs linking against GL; a null pointer or a
        // null name leaves the answer at not software.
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

// How long an X server may take to answer a new connection.
constexpr int kDisplayAnswerMs = 5000;

// Packs a palette colour as opaque ARGB8888: r 0xAA, g 0x55, b 0x00 gives 0xFFAA5500. DrawChild
// sets the same alpha byte, so pixels from either source can be compared as whole words.
uint32_t Argb(const Rgb& c) {
  return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

}  // namespace

// Runs before ChoosePresenting and Open, which both create windows. The hints come ahead of
// SDL_InitSubSystem because the video driver is picked there.
void WindowHost::Impl::OpenVideo() {
  // Without this SDL catches SIGINT and SIGTERM and turns them into SDL_QUIT, which Handle would
  // take for the window being closed.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The display named in the environment, and no other.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An empty WAYLAND_DISPLAY counts as unset, as in DisplayAvailable.
  const bool x11Only = wayland == nullptr || *wayland == 0;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, x11Only ? "x11" : "wayland,x11");
  // An X server that takes the connection and never answers would hold SDL
  // (and Xlib under it) for good.
  if (x11Only) {
    std::string silent = XDisplayWithoutAnswer(kDisplayAnswerMs);
    if (!silent.empty()) throw std::runtime_error("no display for a window (" + silent + ")");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    throw std::runtime_error(std::string("no display for a window (") + SDL_GetError() + ")");
  }
  // SDL falls back to drivers that show nothing when the display cannot be
  // opened; a window nobody sees would be a program that cannot be left.
  const char* driver = SDL_GetCurrentVideoDriver();
  // SDL_VIDEODRIVER in the environment outranks the hint set above, so a driver that shows nothing
  // is accepted when it was asked for by that very name, and refused when SDL merely ended up with
  // it.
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

// Needs surfaceMode settled beforehand: a window is drawn either through its surface or through a
// renderer, and SDL does not allow both on one window.
void WindowHost::Impl::Open() {
  // Scale 2 where the screen has room for it, else 1.
  int w = 720, h = 400;
  SDL_Rect usable;
  // On a usable area of 1920 x 1080 the doubled 1440 x 800 fits; on 1366 x 768 it does not and the
  // window stays 720 x 400.
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= 2 * w && usable.h >= 2 * h) {
    w *= 2, h *= 2;
  }
  // The height follows from the width: 720 gives 540, the same figure as the minimum height set
  // below.
  if (options.crtAspect) h = w * 3 / 4;
  window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            w, h, SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    throw std::runtime_error(std::string("cannot open a window (") + SDL_GetError() + ")");
  }
  // Never smaller than the picture at scale 1: a window manager that keeps
  // to it leaves no picture cut.
  SDL_SetWindowMinimumSize(window, 720, options.crtAspect ? 540 : 400);
  // With no descriptor or no link, NewsDue and WaitForNews fall back to SDL's own queue and its
  // millisecond wait.
  xFd = DisplayConnectionFd(window);
  xLink = XSurfaceLink::For(window);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) HangUpWhenXConnectionLost();
  // SDL sends SDL_TEXTINPUT only while text input is on, and Handle takes typed characters from
  // those events.
  SDL_StartTextInput();
  if (surfaceMode) {
    // The surface itself, not a texture that SDL would draw it through.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Asked for now so that a failure is reported at start-up; the pointer is not kept, since SDL
    // replaces the surface when the window's size changes.
    if (SDL_GetWindowSurface(window) == nullptr) {
      throw std::runtime_error(std::string("cannot draw in the window (") + SDL_GetError() + ")");
    }
    return;
  }
  // Presenting in step with the display is tried first, then SDL's software renderer; an exception
  // follows only when both fail.
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) {
    throw std::runtime_error(std::string("cannot draw in the window (") + SDL_GetError() + ")");
  }
  // The window is black until the machine presents its first frame.
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
}

void WindowHost::Impl::ChoosePresenting() {
  const char* how = std::getenv("QUIXVIEW_PRESENT");
  if (how != nullptr && std::strcmp(how, "renderer") == 0) {
    surfaceMode = false;
  } else if (how != nullptr && std::strcmp(how, "surface") == 0) {
    surfaceMode = true;
  } else {
    // Reached when the variable is unset or holds some other word. The probe needs video already
    // open, and Open reads the result, so this call belongs between the two.
    surfaceMode = RendererIsSoftware();
  }
}

// Pixels, which can outnumber the window units mouse events come in. PointerCell scales by the
// ratio: in a window 720 units wide with 1440 pixels, x 100 becomes 200.
void WindowHost::Impl::OutputSize(int& w, int& h) const {
  w = h = 0;
  if (surfaceMode) {
    SDL_GetWindowSizeInPixels(window, &w, &h);
  } else {
    SDL_GetRendererOutputSize(renderer, &w, &h);
  }
}

void WindowHost::Impl::PresentSurface(bool whole) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  const int w = argbWidth, h = argbHeight;
  if (surface == nullptr || w <= 0 || h <= 0) return;
  Placement p = PlacePicture(surface->w, surface->h, w, h, Stretched());
  // A partial update relies on the rest of the surface still holding the last picture at the same
  // place and scale. If the picture's size, the surface's size or the placement differs, that no
  // longer holds and all of it is painted again.
  whole = whole || changedWhole || !surfaceValid || w != shownWidth || h != shownHeight ||
          surface->w != surfaceWidth || surface->h != surfaceHeight || p.x != placement.x ||
          p.y != placement.y || p.width != placement.width || p.height != placement.height;
  // Where the surface holds pixels as argb does (X's 24-bit colour), they are
  // scaled straight into it; else through a copy of the window, converted.
  const uint32_t format = surface->format->format;
  // ScaleBox is given the surface's width and no pitch, so rows with padding at their end must go
  // through windowArgb even when the pixel format fits.
  const bool direct = (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) &&
                      surface->pitch == surface->w * 4;
  SDL_Rect rects[CellDamage::kMostBoxes + 1];
  int count = 0;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  uint32_t* out = direct ? static_cast<uint32_t*>(surface->pixels) : nullptr;
  if (!direct) {
    // A copy of another size, or one not yet filled, has no earlier picture to patch.
    if (windowArgb.size() != size_t(surface->w) * size_t(surface->h)) whole = true;
    out = windowArgb.data();
  }
  if (whole) {
    if (direct) {
      std::fill(out, out + size_t(surface->w) * size_t(surface->h), 0xFF000000u);
    } else {
      windowArgb.assign(size_t(surface->w) * size_t(surface->h), 0xFF000000u);
      // The assign may have moved the buffer, so the pointer is taken again.
      out = windowArgb.data();
    }
    // Box corners are inclusive, hence w - 1 and h - 1 for the whole picture.
    ScaleBox(argb.data(), w, h, p, {0, 0, w - 1, h - 1}, out, surface->w, surface->h);
    rects[count++] = {0, 0, surface->w, surface->h};
  } else {
    for (const PixelBox& box : changed) {
      // Keeps the fixed array from overflowing, whatever number of boxes the last draw left.
      if (count == int(std::size(rects))) break;
      ScaleBox(argb.data(), w, h, p, box, out, surface->w, surface->h);
      Placement r = WindowRectOf(p, w, h, box, surface->w, surface->h);
      // A box that covers no window pixel, as when it falls outside the surface, gives no
      // rectangle to send.
      if (r.width > 0 && r.height > 0) rects[count++] = {r.x, r.y, r.width, r.height};
    }
  }
  // Converts just the rectangles about to be sent; with direct drawing the loop does not run, as
  // the pixels are already in place.
  for (int i = 0; i < count && !direct; ++i) {
    const SDL_Rect& r = rects[i];
    uint8_t* dst = static_cast<uint8_t*>(surface->pixels) + size_t(r.y) * size_t(surface->pitch) +
                   size_t(r.x) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_ARGB8888,
                      &windowArgb[size_t(r.y) * size_t(surface->w) + size_t(r.x)],
                      surface->w * 4, format, dst, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (count == 0) return;  // nothing seen changes
  // A whole window goes SDL's way, which waits until the server has it; a
  // frame's few cells go without a wait where they can.
  if (whole || xLink == nullptr || !xLink->Send(surface, rects, count)) {
    SDL_UpdateWindowSurfaceRects(window, rects, count);
  }
  // What the next call compares against to decide on a whole repaint. The placement also serves
  // PointerCell, so the mouse maps to the picture as last sent.
  shownWidth = w, shownHeight = h;
  surfaceWidth = surface->w, surfaceHeight = surface->h;
  placement = p;
  surfaceValid = true;
  ++framesShown;
}

void WindowHost::Impl::EnsureTexture(int w, int h) {
  // A texture that could not be created stays null, so the next draw tries again even at the same
  // size.
  if (texture && textureWidth == w && textureHeight == h) return;
  if (texture) SDL_DestroyTexture(texture);
  texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (texture) SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  textureWidth = w, textureHeight = h;
  // A new texture has undefined contents; Draw must fill all of it before sending single boxes.
  textureFresh = true;
}

namespace {

// Copies a box of pixels into the picture and narrows the box to those that
// differed (empty when none did).
void CopyChanged(const uint32_t* from, int fromWidth, uint32_t* picture, int width,
                 PixelBox& box) {
  // Starts empty, and the first differing row sets it. Rows run downwards, so y0 is final from
  // then on and y1 is simply the latest row that differed.
  PixelBox hit;
  for (int y = box.y0; y <= box.y1; ++y) {
    const uint32_t* a = from + size_t(y - box.y0) * size_t(fromWidth);
    uint32_t* b = picture + size_t(y) * size_t(width) + box.x0;
    const int n = box.x1 - box.x0 + 1;
    int first = 0;
    while (first < n && a[first] == b[first]) ++first;
    if (first == n) continue;
    // Needs no lower bound: the pixel at first is known to differ and stops the scan.
    int last = n - 1;
    while (a[last] == b[last]) --last;
    // Copies the span from the first to the last difference. With differences at 3 and 7, pixels 3
    // to 7 are written, the equal ones between them without effect.
    std::memcpy(b + first, a + first, size_t(last - first + 1) * 4);
    if (hit.Empty()) {
      hit = {box.x0 + first, y, box.x0 + last, y};
    } else {
      hit.x0 = std::min(hit.x0, box.x0 + first);
      hit.x1 = std::max(hit.x1, box.x0 + last);
      hit.y1 = y;
    }
  }
  box = hit;
}

}  // namespace

// Compares the page with the one argb was last made from, marks the cells that differ, rasterizes
// those in boxes and lets CopyChanged narrow each box to the dots that really changed. Draw sets
// cellsRedrawn to 0 beforehand, since the boxes add to it.
bool WindowHost::Impl::DrawPage(bool blinkOn, bool cursorOn) {
  ScreenFrame f = frame;
  f.cells = cells.data();
  RasterOptions ro;
  ro.blinkVisible = blinkOn;
  ro.cursorVisible = cursorOn;
  ro.dotWidth = options.dotWidth;
  int width, height;
  RasterSize(f, fonts, ro, width, height);
  const ScreenFrame& o = rasterFrame;
  const int columns = f.columns, rows = f.rows;
  changed.clear();
  // Cells can be patched one by one only while the grid, mode, look and picture size are the same;
  // otherwise an unchanged cell could still look different.
  changedWhole = !(rasterValid && o.columns == columns && o.rows == rows && o.mode == f.mode &&
                   o.grey == f.grey && o.look == f.look && argbWidth == width &&
                   argbHeight == height && rasterCells.size() == cells.size());
  // Makes this page the base of the next comparison, so it must run after the old page has been
  // read for damage. The cells are held apart in rasterCells because Present leaves frame.cells
  // null.
  auto keep = [&] {
    rasterFrame = frame;
    rasterCells = cells;
    rasterValid = true;
    rasterBlinkOn = blinkOn, rasterCursorOn = cursorOn;
    shownColumns = columns, shownRows = rows;
  };
  uint32_t lut[16];
  if (changedWhole) {
    cellsRedrawn = columns * rows;
    Rasterize(f, fonts, ro, band);
    for (size_t i = 0; i < 16; ++i) lut[i] = Argb(band.palette[i]);
    argb.resize(band.pixels.size());
    // The mask keeps the index inside the 16 entries of the table.
    for (size_t i = 0; i < band.pixels.size(); ++i) argb[i] = lut[band.pixels[i] & 15];
    argbWidth = width, argbHeight = height;
    keep();
    return true;
  }
  damage.Reset(columns, rows);
  damage.MarkDiffering(rasterCells.data(), cells.data());
  if (o.cursorVisible != f.cursorVisible || o.cursorColumn != f.cursorColumn ||
      o.cursorRow != f.cursorRow || o.cursorStart != f.cursorStart || o.cursorEnd != f.cursorEnd ||
      cursorOn != rasterCursorOn) {
    // The old place is marked to wipe the cursor off and the new one to draw it; a blink in place
    // marks the same cell twice.
    if (o.cursorVisible) damage.Mark(o.cursorColumn, o.cursorRow);
    if (f.cursorVisible) damage.Mark(f.cursorColumn, f.cursorRow);
  }
  if (o.pointerVisible != f.pointerVisible || o.pointerColumn != f.pointerColumn ||
      o.pointerRow != f.pointerRow) {
    if (o.pointerVisible) damage.Mark(o.pointerColumn, o.pointerRow);
    if (f.pointerVisible) damage.Mark(f.pointerColumn, f.pointerRow);
  }
  // A blink phase changes only the blinking cells.
  if (blinkOn != rasterBlinkOn && f.look.blinkEnabled) {
    // Attributes are the odd bytes. At 80 columns, i = 163 is cell 81, which is column 1 of row 1.
    for (size_t i = 1; i < cells.size(); i += 2) {
      if (cells[i] & 0x80) damage.Mark(int(i / 2) % columns, int(i / 2) / columns);
    }
  }
  if (!damage.Any()) {
    // The phases are recorded even so, or the next call would see the same phase change again and
    // search the page for blinking cells.
    rasterBlinkOn = blinkOn, rasterCursorOn = cursorOn;  // nothing shown depends on them
    return false;
  }
  const int cellWidth = width / columns, cellHeight = height / rows;
  for (const CellBox& c : damage.Boxes()) {
    cellsRedrawn += (c.column1 - c.column0 + 1) * (c.row1 - c.row0 + 1);
    RasterizeCells(f, fonts, ro, c.column0, c.row0, c.column1 - c.column0 + 1,
                   c.row1 - c.row0 + 1, band);
    for (size_t i = 0; i < 16; ++i) lut[i] = Argb(band.palette[i]);
    boxArgb.resize(band.pixels.size());
    for (size_t i = 0; i < band.pixels.size(); ++i) boxArgb[i] = lut[band.pixels[i] & 15];
    // Cell edges to inclusive pixel corners: with cells of 9 x 16, columns 2 to 4 of row 3 become
    // x 18 to 44 and y 48 to 63.
    PixelBox box{c.column0 * cellWidth, c.row0 * cellHeight, (c.column1 + 1) * cellWidth - 1,
                 (c.row1 + 1) * cellHeight - 1};
    CopyChanged(boxArgb.data(), band.width, argb.data(), width, box);
    if (!box.Empty()) changed.push_back(box);
  }
  keep();
  // Cells can be marked and still give the same dots, as a space does when only its foreground
  // colour changes; then there is nothing to send.
  return !changed.empty();
}

// Rasterizes the child's whole screen each time and finds the change by comparing pixels with
// argb, so it works whatever argb held before, the viewer's page included.
bool WindowHost::Impl::DrawChild(bool blinkOn, bool cursorOn) {
  ChildRasterOptions co;
  co.blinkVisible = blinkOn;
  co.cursorVisible = cursorOn;
  RasterizeChild(childScreen, fonts, co, childImage);
  shownColumns = childScreen.columns, shownRows = childScreen.rows;
  // From here argb no longer holds the page, so the next DrawPage must build all of it.
  rasterValid = false;
  changed.clear();
  for (uint32_t& p : childImage.pixels) p |= 0xFF000000u;
  changedWhole = argbWidth != childImage.width || argbHeight != childImage.height ||
                 argb.size() != childImage.pixels.size();
  if (changedWhole) {
    argb = childImage.pixels;
    argbWidth = childImage.width, argbHeight = childImage.height;
    return true;
  }
  // One box for the whole picture, narrowed to the rectangle round all differences: changes at 10,
  // 5 and 300, 90 send x 10 to 300 and y 5 to 90.
  PixelBox box{0, 0, argbWidth - 1, argbHeight - 1};
  CopyChanged(childImage.pixels.data(), argbWidth, argb.data(), argbWidth, box);
  if (box.Empty()) return false;
  changed.push_back(box);
  return true;
}

void WindowHost::Impl::Draw(uint64_t now) {
  if (hungUp || (!haveFrame && !haveChildScreen)) return;
  bool blinkOn = BlinkOn(now), cursorOn = CursorOn(now);
  cellsRedrawn = 0;
  bool drawn = ShowsChild() ? DrawChild(blinkOn, cursorOn) : DrawPage(blinkOn, cursorOn);
  // Recorded before the early return: otherwise PhaseChanged would stay true and Sleep would draw
  // again at each turn of its loop.
  shownBlinkOn = blinkOn;
  shownCursorOn = cursorOn;
  // With shownValid false the picture goes out even when no dot differs, since the window does not
  // hold it yet.
  if (!drawn && shownValid) return;  // not a dot differs from what is shown
  // Set ahead of Show, which copies the texture only when this is true.
  shownValid = true;
  if (surfaceMode) {
    PresentSurface(false);
    UpdateSystemCursor();
    return;
  }
  EnsureTexture(argbWidth, argbHeight);
  if (texture) {
    if (changedWhole || textureFresh) {
      SDL_UpdateTexture(texture, nullptr, argb.data(), argbWidth * 4);
    } else {
      for (const PixelBox& b : changed) {
        SDL_Rect r{b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1};
        SDL_UpdateTexture(texture, &r, &argb[size_t(b.y0) * size_t(argbWidth) + size_t(b.x0)],
                          argbWidth * 4);
      }
    }
    textureFresh = false;
  }
  Show();
}

// Repeats the current picture without rasterizing, for exposes, size changes and the switch to
// full screen; on the renderer path Draw ends here too.
void WindowHost::Impl::Show() {
  if (surfaceMode) {
    PresentSurface(true);
    UpdateSystemCursor();
    return;
  }
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer, &outW, &outH);
  placement = PlacePicture(outW, outH, textureWidth, textureHeight, Stretched());
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  // SDL does not promise that the back buffer survives a present, so the black border and the
  // picture are drawn anew each time.
  SDL_RenderClear(renderer);
  if (texture && shownValid) {
    SDL_Rect dst{placement.x, placement.y, placement.width, placement.height};
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
  }
  SDL_RenderPresent(renderer);
  ++framesShown;
  UpdateSystemCursor();
}

void WindowHost::Impl::UpdateSystemCursor() {
  bool hide = haveFrame && frame.pointerVisible && !ShowsChild() && PointerCell().column > 0;
  // Called after each present and pointer motion, so SDL is troubled only when the answer changes.
  if (hide == systemCursorHidden) return;
  systemCursorHidden = hide;
  SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}
}  // namespace qv
