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

// How long an X server may take to answer a new connection.
constexpr int kDisplayAnswerMs = 5000;

uint32_t Argb(const Rgb& c) {
  return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

}  // namespace

void WindowHost::Impl::OpenVideo() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The display named in the environment, and no other.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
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

void WindowHost::Impl::Open() {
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
  // Never smaller than the picture at scale 1: a window manager that keeps
  // to it leaves no picture cut.
  SDL_SetWindowMinimumSize(window, 720, options.crtAspect ? 540 : 400);
  xFd = DisplayConnectionFd(window);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) HangUpWhenXConnectionLost();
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

void WindowHost::Impl::ChoosePresenting() {
  const char* how = std::getenv("QUIXVIEW_PRESENT");
  if (how != nullptr && std::strcmp(how, "renderer") == 0) {
    surfaceMode = false;
  } else if (how != nullptr && std::strcmp(how, "surface") == 0) {
    surfaceMode = true;
  } else {
    surfaceMode = RendererIsSoftware();
  }
}

void WindowHost::Impl::OutputSize(int& w, int& h) const {
  w = h = 0;
  if (surfaceMode) {
    SDL_GetWindowSizeInPixels(window, &w, &h);
  } else {
    SDL_GetRendererOutputSize(renderer, &w, &h);
  }
}

void WindowHost::Impl::PresentSurface(const std::vector<uint32_t>& picture, int w, int h,
                                      bool whole) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || w <= 0 || h <= 0) return;
  Placement p = PlacePicture(surface->w, surface->h, w, h, Stretched());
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
  ScaleBox(picture.data(), w, h, p, box, windowArgb.data(), surface->w, surface->h);
  Placement r = whole ? Placement{0, 0, surface->w, surface->h}
                      : WindowRectOf(p, w, h, box, surface->w, surface->h);
  if (r.width <= 0 || r.height <= 0) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  uint8_t* dst = static_cast<uint8_t*>(surface->pixels) + size_t(r.y) * size_t(surface->pitch) +
                 size_t(r.x) * surface->format->BytesPerPixel;
  SDL_ConvertPixels(r.width, r.height, SDL_PIXELFORMAT_ARGB8888,
                    &windowArgb[size_t(r.y) * size_t(surface->w) + size_t(r.x)], surface->w * 4,
                    surface->format->format, dst, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_Rect rect{r.x, r.y, r.width, r.height};
  SDL_UpdateWindowSurfaceRects(window, &rect, 1);
  if (&picture != &shownArgb) {
    // Only the rows that can differ are kept anew.
    if (whole || shownArgb.size() != picture.size()) {
      shownArgb = picture;
    } else {
      size_t from = size_t(box.y0) * size_t(w), to = size_t(box.y1 + 1) * size_t(w);
      std::copy(picture.begin() + from, picture.begin() + to, shownArgb.begin() + from);
    }
  }
  shownWidth = w, shownHeight = h;
  placement = p;
  surfaceValid = true;
  ++framesShown;
}

void WindowHost::Impl::EnsureTexture(int w, int h) {
  if (texture && textureWidth == w && textureHeight == h) return;
  if (texture) SDL_DestroyTexture(texture);
  texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (texture) SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  textureWidth = w, textureHeight = h;
}

bool WindowHost::Impl::DrawPage(bool blinkOn, bool cursorOn, int& width, int& height) {
  ScreenFrame f = frame;
  f.cells = cells.data();
  RasterOptions ro;
  ro.blinkVisible = blinkOn;
  ro.cursorVisible = cursorOn;
  ro.dotWidth = options.dotWidth;
  RasterSize(f, fonts, ro, width, height);
  const ScreenFrame& o = rasterFrame;
  const int rows = f.rows;
  const size_t rowBytes = size_t(f.columns) * 2;
  int first = 0, last = rows - 1;
  if (rasterValid && o.columns == f.columns && o.rows == f.rows && o.mode == f.mode &&
      o.grey == f.grey && o.look == f.look && argb.size() == size_t(width) * size_t(height)) {
    first = rows, last = -1;
    auto mark = [&](int r) {
      if (r >= 0 && r < rows) first = std::min(first, r), last = std::max(last, r);
    };
    for (int r = 0; r < rows; ++r) {
      if (std::memcmp(&cells[size_t(r) * rowBytes], &rasterCells[size_t(r) * rowBytes], rowBytes) !=
          0) {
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
    // A blink phase changes only the rows with blinking cells, the cursor's
    // only its row.
    if (blinkOn != rasterBlinkOn) {
      for (int r = 0; r < rows; ++r) {
        const uint8_t* row = &cells[size_t(r) * rowBytes];
        for (size_t i = 1; i < rowBytes; i += 2) {
          if (row[i] & 0x80) {
            mark(r);
            break;
          }
        }
      }
    }
    if (cursorOn != rasterCursorOn) {
      if (o.cursorVisible) mark(o.cursorRow);
      if (f.cursorVisible) mark(f.cursorRow);
    }
    if (last < first) {
      rasterBlinkOn = blinkOn, rasterCursorOn = cursorOn;  // nothing shown depends on them
      return false;
    }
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

void WindowHost::Impl::Draw(uint64_t now) {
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

void WindowHost::Impl::Show() {
  if (surfaceMode) {
    PresentSurface(shownArgb, shownWidth, shownHeight, true);
    UpdateSystemCursor();
    return;
  }
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer, &outW, &outH);
  placement = PlacePicture(outW, outH, textureWidth, textureHeight, Stretched());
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

void WindowHost::Impl::UpdateSystemCursor() {
  bool hide = haveFrame && frame.pointerVisible && !ShowsChild() && PointerCell().column > 0;
  if (hide == systemCursorHidden) return;
  systemCursorHidden = hide;
  SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}
}  // namespace qv
