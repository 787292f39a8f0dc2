#include "platform/pixels/pixel_presenter.h"

#include <algorithm>
#include <cstring>

#include "platform/pixels/pixel_encode.h"
#include "platform/terminal/terminal_writes.h"

namespace qv {
namespace {

// Kitty image ids of ours: one a terminal row, counted from here; the
// small images laid over the rows from the next.
constexpr uint32_t kFirstKittyId = 0x51560000;
constexpr uint32_t kFirstTileId = 0x51570000;
// Past these the tiles' ids and stacking start again, from scratch.
constexpr uint32_t kMaxTiles = 0x00FF0000;
constexpr int32_t kMaxZ = 1 << 30;

// Unchanged cells between two changed ones that still go in one image.
constexpr int kRunGap = 8;
// Small images kept per terminal row (kitty), encoded images kept beyond
// those, and the largest image kept.
constexpr int kMaxOverlays = 8;
constexpr size_t kCacheImages = 256;
constexpr long kMaxCachedPixels = 16384;

constexpr char kClear[] = "\x1b[0m\x1b[2J";
constexpr char kHideCursor[] = "\x1b[?25l";

bool SamePlace(const PixelPlacement& a, const PixelPlacement& b) {
  return a.fits == b.fits && a.scale == b.scale && a.columns == b.columns && a.rows == b.rows &&
         a.originColumn == b.originColumn && a.originRow == b.originRow && a.padX == b.padX &&
         a.padY == b.padY;
}

bool SameLook(const ScreenFrame& a, const ScreenFrame& b) {
  return a.columns == b.columns && a.rows == b.rows && a.mode == b.mode && a.grey == b.grey &&
         a.cursorColumn == b.cursorColumn && a.cursorRow == b.cursorRow &&
         a.cursorVisible == b.cursorVisible && a.cursorStart == b.cursorStart &&
         a.cursorEnd == b.cursorEnd && a.pointerVisible == b.pointerVisible &&
         a.pointerColumn == b.pointerColumn && a.pointerRow == b.pointerRow && a.look == b.look;
}

}  // namespace

PixelPlacement PlacePixels(int picWidth, int picHeight, int columns, int rows, int cellWidth,
                           int cellHeight, bool spareLastRow) {
  PixelPlacement p;
  int usableRows = rows - (spareLastRow ? 1 : 0);
  if (picWidth <= 0 || picHeight <= 0 || cellWidth <= 0 || cellHeight <= 0 || columns <= 0 ||
      usableRows <= 0) {
    return p;
  }
  long screenW = long(columns) * cellWidth, screenH = long(usableRows) * cellHeight;
  long scale = std::min(screenW / picWidth, screenH / picHeight);
  if (scale < 1) return p;
  p.fits = true;
  p.scale = int(scale);
  long w = picWidth * scale, h = picHeight * scale;
  p.columns = int((w + cellWidth - 1) / cellWidth);
  p.rows = int((h + cellHeight - 1) / cellHeight);
  p.originColumn = (columns - p.columns) / 2;
  p.originRow = (usableRows - p.rows) / 2;
  p.padX = int((long(p.columns) * cellWidth - w) / 2);
  p.padY = int((long(p.rows) * cellHeight - h) / 2);
  return p;
}

void PixelPresenter::UsePixels(PixelProtocol protocol, const RomFonts* fonts) {
  bool usable = fonts != nullptr && (protocol == PixelProtocol::Kitty ||
                                     protocol == PixelProtocol::Sixel ||
                                     protocol == PixelProtocol::Iterm);
  protocol_ = usable ? protocol : PixelProtocol::Off;
  fonts_ = usable ? fonts : nullptr;
  Invalidate();
}

void PixelPresenter::Resize(int columns, int rows, int cellWidth, int cellHeight) {
  cells_.Resize(columns, rows);
  cellWidth_ = cellWidth, cellHeight_ = cellHeight;
  valid_ = false;
}

void PixelPresenter::Invalidate() {
  cells_.Invalidate();
  valid_ = false;
}

std::string PixelPresenter::TakeDownAll(PixelProtocol protocol) {
  std::string out;
  // On the alternate screen the visible placements are all ours.
  if (protocol == PixelProtocol::Kitty) out += "\x1b_Ga=d,d=A,q=2\x1b\\";
  return out + kClear;
}

std::string PixelPresenter::TakeDown() {
  if (!showingPixels_) return {};
  showingPixels_ = false;
  cells_.Invalidate();
  std::string out;
  ForgetCache(out);
  if (protocol_ == PixelProtocol::Kitty) {
    for (int b = 0; b < bandsUsed_; ++b) AppendKittyDelete(out, kFirstKittyId + uint32_t(b));
    bandsUsed_ = 0;
  }
  out += kClear;
  valid_ = false;
  drawnValid_ = false;
  return out;
}

std::string PixelPresenter::Render(const ScreenFrame& frame, uint64_t nowNs) {
  if (protocol_ == PixelProtocol::Off) return cells_.Render(frame, nowNs);
  if (frame.cells == nullptr || frame.columns <= 0 || frame.rows <= 0) return {};
  frame_ = frame;
  frameCells_.assign(frame.cells, frame.cells + size_t(frame.columns) * size_t(frame.rows) * 2);
  frame_.cells = frameCells_.data();
  haveFrame_ = true;
  // With blink off (iCE colours) bit 7 is a bright background: nothing blinks.
  // A frame comes every few milliseconds: the attributes' bit 7 is looked
  // for four cells at a time.
  frameBlinks_ = false;
  if (frame.look.blinkEnabled) {
    const size_t n = frameCells_.size();
    size_t i = 0;
    for (uint64_t word; i + 8 <= n && !frameBlinks_; i += 8) {
      std::memcpy(&word, &frameCells_[i], 8);
      frameBlinks_ = (word & 0x8000800080008000ull) != 0;
    }
    for (i += 1; i < n && !frameBlinks_; i += 2) frameBlinks_ = (frameCells_[i] & 0x80) != 0;
  }
  int first = 0, last = 0;
  frameCursor_ = frame.cursorVisible && frame.cursorColumn >= 0 &&
                 frame.cursorColumn < frame.columns && frame.cursorRow >= 0 &&
                 frame.cursorRow < frame.rows &&
                 CursorScanLines(frame.cursorStart, frame.cursorEnd,
                                 FrameFont(frame, *fonts_).height, first, last);
  return Refresh(nowNs);
}

bool PixelPresenter::Changed(uint64_t nowNs, bool& blinkOn, bool& cursorOn) const {
  blinkOn = !frameBlinks_ || TextBlinkVisibleAt(nowNs);
  cursorOn = !frameCursor_ || CursorVisibleAt(nowNs);
  return !drawnValid_ || blinkOn != drawnBlink_ || cursorOn != drawnCursor_ ||
         !SameLook(frame_, drawnFrame_) || frameCells_ != drawnCells_;
}

void PixelPresenter::Compose(bool blinkOn, bool cursorOn, bool all) {
  const ScreenFrame& f = frame_;
  const ScreenFrame& d = drawnFrame_;
  const size_t rowBytes = size_t(f.columns) * 2;
  const int k = place_.scale;
  const int width = place_.columns * cellWidth_, height = place_.rows * cellHeight_;
  all = all || !drawnValid_ || canvasWidth_ != width || canvasHeight_ != height ||
        f.columns != d.columns || f.rows != d.rows || f.mode != d.mode || f.grey != d.grey ||
        !(f.look == d.look) || drawnCells_.size() != frameCells_.size();
  // Per text row, the first and last cell to draw again (first > last:
  // none): changed cells, the cursor's and the pointer's cells where they
  // moved or blinked, blinking cells on a phase change.
  std::vector<int>& lo = textFirst_;
  std::vector<int>& hi = textLast_;
  lo.assign(size_t(f.rows), all ? 0 : f.columns);
  hi.assign(size_t(f.rows), all ? f.columns - 1 : -1);
  auto widen = [&](int y, int x0, int x1) {
    x0 = std::max(x0, 0), x1 = std::min(x1, f.columns - 1);
    if (y < 0 || y >= f.rows || x0 > x1) return;
    lo[size_t(y)] = std::min(lo[size_t(y)], x0);
    hi[size_t(y)] = std::max(hi[size_t(y)], x1);
  };
  if (!all) {
    for (int y = 0; y < f.rows; ++y) {
      const uint8_t* now = &frameCells_[size_t(y) * rowBytes];
      const uint8_t* was = &drawnCells_[size_t(y) * rowBytes];
      if (std::memcmp(now, was, rowBytes) == 0) continue;
      auto same = [&](int x) { return now[2 * x] == was[2 * x] && now[2 * x + 1] == was[2 * x + 1]; };
      int x0 = 0, x1 = f.columns - 1;
      while (same(x0)) ++x0;
      while (same(x1)) --x1;
      widen(y, x0, x1);
    }
    if (f.cursorVisible != d.cursorVisible || f.cursorColumn != d.cursorColumn ||
        f.cursorRow != d.cursorRow || f.cursorStart != d.cursorStart ||
        f.cursorEnd != d.cursorEnd || cursorOn != drawnCursor_) {
      widen(f.cursorRow, f.cursorColumn, f.cursorColumn);
      widen(d.cursorRow, d.cursorColumn, d.cursorColumn);
    }
    if (f.pointerVisible != d.pointerVisible || f.pointerColumn != d.pointerColumn ||
        f.pointerRow != d.pointerRow) {
      widen(f.pointerRow, f.pointerColumn, f.pointerColumn);
      widen(d.pointerRow, d.pointerColumn, d.pointerColumn);
    }
    if (blinkOn != drawnBlink_) {
      for (int y = 0; y < f.rows; ++y) {
        for (int x = 0; x < f.columns; ++x) {
          if (frameCells_[size_t(y) * rowBytes + size_t(x) * 2 + 1] & 0x80) widen(y, x, x);
        }
      }
    }
  }
  if (canvasWidth_ != width || canvasHeight_ != height) {
    canvasWidth_ = width, canvasHeight_ = height;
    canvas_.assign(size_t(width) * size_t(height), 0);
  } else if (all) {
    std::fill(canvas_.begin(), canvas_.end(), 0);
  }
  dirtyFirst_.assign(size_t(place_.rows), all ? 0 : canvasWidth_);
  dirtyLast_.assign(size_t(place_.rows), all ? canvasWidth_ - 1 : -1);

  RasterOptions o;
  o.blinkVisible = blinkOn;
  o.cursorVisible = cursorOn;
  const int textHeight = FrameFont(f, *fonts_).height;
  // Only the cells asked for are drawn, each row's alone, as the whole
  // picture has them.
  int dotsAcross = 0, dotsDown = 0;
  RasterSize(f, *fonts_, o, dotsAcross, dotsDown);
  const int cellDots = dotsAcross / f.columns;
  for (int y = 0; y < f.rows; ++y) {
    if (lo[size_t(y)] > hi[size_t(y)]) continue;
    RasterizeCells(f, *fonts_, o, lo[size_t(y)], y, hi[size_t(y)] - lo[size_t(y)] + 1, 1, image_);
    const int n = image_.width;
    const int left = place_.padX + lo[size_t(y)] * cellDots * k;
    const int top = place_.padY + y * textHeight * k;
    for (int line = 0; line < textHeight; ++line) {
      const uint8_t* src = &image_.pixels[size_t(line) * size_t(n)];
      uint8_t* dst = &canvas_[size_t(top + line * k) * size_t(canvasWidth_) + size_t(left)];
      if (k == 1) {
        std::memcpy(dst, src, size_t(n));
        continue;
      }
      for (int x = 0; x < n; ++x) {
        for (int r = 0; r < k; ++r) dst[x * k + r] = src[x];
      }
      for (int r = 1; r < k; ++r) std::memcpy(dst + size_t(r) * size_t(canvasWidth_), dst, size_t(n * k));
    }
    const int lastPixel = top + textHeight * k - 1;
    for (int b = top / cellHeight_; b <= lastPixel / cellHeight_ && b < place_.rows; ++b) {
      dirtyFirst_[size_t(b)] = std::min(dirtyFirst_[size_t(b)], left);
      dirtyLast_[size_t(b)] = std::max(dirtyLast_[size_t(b)], left + n * k - 1);
    }
  }
  palette_ = FramePalette(f);
  drawnFrame_ = f;
  drawnFrame_.cells = nullptr;
  drawnCells_ = frameCells_;
  drawnBlink_ = blinkOn, drawnCursor_ = cursorOn, drawnValid_ = true;
}

void PixelPresenter::ChangedRuns(int b, std::vector<Tile>& runs) {
  const int c0 = dirtyFirst_[size_t(b)] / cellWidth_, c1 = dirtyLast_[size_t(b)] / cellWidth_;
  const size_t x0 = size_t(c0) * size_t(cellWidth_), x1 = size_t(c1 + 1) * size_t(cellWidth_);
  std::vector<uint8_t>& differs = cellDiffers_;
  differs.assign(size_t(c1 - c0 + 1), 0);
  // Eight pixels at a time; the cells of the bytes that differ are marked.
  for (int y = 0; y < cellHeight_; ++y) {
    const size_t row = (size_t(b) * size_t(cellHeight_) + size_t(y)) * size_t(canvasWidth_);
    const uint8_t* now = &canvas_[row];
    const uint8_t* was = &sent_[row];
    size_t x = x0;
    for (; x + 8 <= x1; x += 8) {
      uint64_t a, c;
      std::memcpy(&a, now + x, 8);
      std::memcpy(&c, was + x, 8);
      if (a == c) continue;
      for (size_t i = 0; i < 8; ++i) {
        if (now[x + i] != was[x + i]) differs[(x + i) / size_t(cellWidth_) - size_t(c0)] = 1;
      }
    }
    for (; x < x1; ++x) {
      if (now[x] != was[x]) differs[x / size_t(cellWidth_) - size_t(c0)] = 1;
    }
  }
  int first = -1, last = -1;
  for (int c = c0; c <= c1; ++c) {
    if (!differs[size_t(c - c0)]) continue;
    // A few unchanged cells between two changes cost less than an image more.
    if (first >= 0 && c - last - 1 > kRunGap) {
      runs.push_back({first, b, last - first + 1, 1});
      first = -1;
    }
    if (first < 0) first = c;
    last = c;
  }
  if (first >= 0) runs.push_back({first, b, last - first + 1, 1});
}

IndexedView PixelPresenter::View(const Tile& t) const {
  IndexedView v;
  v.pixels = &canvas_[size_t(t.row) * size_t(cellHeight_) * size_t(canvasWidth_) +
                      size_t(t.column) * size_t(cellWidth_)];
  v.width = t.columns * cellWidth_;
  v.height = t.rows * cellHeight_;
  v.stride = canvasWidth_;
  v.palette = &palette_;
  return v;
}

void PixelPresenter::MarkSent(const Tile& t) {
  IndexedView v = View(t);
  size_t at = size_t(v.pixels - canvas_.data());
  for (int y = 0; y < v.height; ++y, at += size_t(canvasWidth_))
    std::memcpy(&sent_[at], &canvas_[at], size_t(v.width));
}

PixelPresenter::Encoded* PixelPresenter::Cached(const Tile& t, std::string& out) {
  const IndexedView v = View(t);
  if (long(v.width) * v.height > kMaxCachedPixels) return nullptr;
  key_.clear();
  key_ += {char(v.width & 0xFF), char(v.width >> 8), char(v.height & 0xFF), char(v.height >> 8)};
  for (int y = 0; y < v.height; ++y)
    key_.append(reinterpret_cast<const char*>(v.pixels) + size_t(y) * size_t(v.stride), size_t(v.width));
  if (auto it = cache_.find(key_); it != cache_.end()) return &it->second;
  if (cache_.size() >= kCacheImages + size_t(kMaxOverlays) * size_t(place_.rows)) {
    // Full: the images not on the screen go (there are always enough).
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (it->second.placed > 0) {
        ++it;
        continue;
      }
      if (it->second.kittyId != 0) AppendKittyDelete(out, it->second.kittyId);
      it = cache_.erase(it);
    }
  }
  Encoded e;
  if (protocol_ == PixelProtocol::Kitty) {
    e.kittyId = kFirstTileId + nextTileId_++;
    AppendKittyTransmit(out, v, e.kittyId);
  } else if (protocol_ == PixelProtocol::Sixel) {
    AppendSixel(e.bytes, v);
  } else {
    AppendItermImage(e.bytes, v);
  }
  return &cache_.emplace(key_, std::move(e)).first->second;
}

void PixelPresenter::ForgetCache(std::string& out) {
  // Deleting a kitty image takes its placements with it.
  for (const auto& [key, e] : cache_) {
    if (e.kittyId != 0) AppendKittyDelete(out, e.kittyId);
  }
  cache_.clear();
  overlays_.clear();
  nextTileId_ = 0;
  nextZ_ = 1;
}

uint32_t PixelPresenter::PlacementId(int b, int column) const {
  return uint32_t(b) << 16 | uint32_t(column + 1);
}

void PixelPresenter::DropOverlays(std::string& out, int b) {
  for (const Overlay& o : overlays_[size_t(b)]) {
    AppendKittyDeletePlacement(out, o.image->kittyId, PlacementId(b, o.column));
    --o.image->placed;
  }
  overlays_[size_t(b)].clear();
}

void PixelPresenter::SendKittyRow(std::string& out, int b) {
  DropOverlays(out, b);
  MoveTo(out, place_.originColumn, place_.originRow + b);
  // One image a row: a later row's image never cuts into an earlier one.
  const Tile row{0, b, place_.columns, 1};
  AppendKittyImage(out, View(row), kFirstKittyId + uint32_t(b));
  bandsUsed_ = std::max(bandsUsed_, b + 1);
  MarkSent(row);
}

void PixelPresenter::SendKittyTiles(std::string& out, int b, const std::vector<Tile>& runs) {
  std::vector<Overlay>& row = overlays_[size_t(b)];
  auto meets = [](const Overlay& o, const Tile& t) {
    return o.column < t.column + t.columns && t.column < o.column + o.columns;
  };
  // A tile that meets an overlay is widened over it, so that the overlays
  // on a row never overlap and each new one hides the old ones it meets.
  std::vector<Tile>& tiles = tiles_;
  tiles = runs;
  for (bool grew = true; grew;) {
    grew = false;
    for (Tile& t : tiles) {
      for (const Overlay& o : row) {
        if (!meets(o, t)) continue;
        int left = std::min(t.column, o.column);
        int right = std::max(t.column + t.columns, o.column + o.columns);
        grew = grew || left != t.column || right != t.column + t.columns;
        t.column = left, t.columns = right - left;
      }
    }
    // Tiles widened into each other become one.
    for (size_t i = 1; i < tiles.size();) {
      Tile& a = tiles[i - 1];
      const Tile& c = tiles[i];
      if (c.column >= a.column + a.columns) {
        ++i;
        continue;
      }
      a.columns = std::max(a.column + a.columns, c.column + c.columns) - a.column;
      tiles.erase(tiles.begin() + long(i));
      grew = true;
    }
  }
  size_t kept = 0;
  int cells = 0;
  for (const Overlay& o : row) {
    bool hidden = false;
    for (const Tile& t : tiles) hidden = hidden || meets(o, t);
    kept += !hidden;
  }
  for (const Tile& t : tiles) cells += t.columns;
  // Too many pieces, or most of the row: the row goes whole instead.
  if (kept + tiles.size() > size_t(kMaxOverlays) || cells * 2 > place_.columns)
    return SendKittyRow(out, b);
  for (const Tile& t : tiles) {
    Encoded* e = Cached(t, out);
    if (e == nullptr) return SendKittyRow(out, b);
    // The new placement goes on top first, then what it hides is deleted:
    // nothing older shows through between the two.
    MoveTo(out, place_.originColumn + t.column, place_.originRow + b);
    AppendKittyPlace(out, e->kittyId, PlacementId(b, t.column), nextZ_++);
    for (auto it = row.begin(); it != row.end();) {
      if (!meets(*it, t)) {
        ++it;
        continue;
      }
      // The same image at the same place was only moved up.
      if (it->image != e || it->column != t.column)
        AppendKittyDeletePlacement(out, it->image->kittyId, PlacementId(b, it->column));
      --it->image->placed;
      it = row.erase(it);
    }
    row.push_back({e, t.column, t.columns});
    ++e->placed;
    MarkSent(t);
  }
}

void PixelPresenter::SendBands(std::string& out, bool all) {
  size_t before = out.size();
  if (sent_.size() != canvas_.size()) sent_.assign(canvas_.size(), 0);
  // From scratch the terminal may have lost what it kept; the colours may
  // have changed.
  if (all) ForgetCache(out);
  overlays_.resize(size_t(place_.rows));
  runs_.resize(size_t(place_.rows));
  for (int b = 0; b < place_.rows; ++b) {
    std::vector<Tile>& runs = runs_[size_t(b)];
    runs.clear();
    if (all) {
      runs.push_back({0, b, place_.columns, 1});
    } else if (dirtyFirst_[size_t(b)] <= dirtyLast_[size_t(b)]) {
      ChangedRuns(b, runs);
    }
  }
  if (protocol_ == PixelProtocol::Kitty) {
    for (int b = 0; b < place_.rows; ++b) {
      const std::vector<Tile>& runs = runs_[size_t(b)];
      if (runs.empty()) continue;
      int cells = 0;
      for (const Tile& t : runs) cells += t.columns;
      // Most of a row changed: its own image again, cheaper than pieces.
      if (all || cells * 2 > place_.columns) {
        SendKittyRow(out, b);
      } else {
        SendKittyTiles(out, b, runs);
      }
    }
  } else {
    // Sixel and iTerm2 images lie over what was there: each run of changed
    // cells is an image, a run the same across the rows below it taking them
    // along (a whole picture is one image).
    for (int b = 0; b < place_.rows; ++b) {
      for (Tile& run : runs_[size_t(b)]) {
        if (run.columns == 0) continue;
        Tile t = run;
        for (bool more = true; more && t.row + t.rows < place_.rows;) {
          more = false;
          for (Tile& below : runs_[size_t(t.row + t.rows)]) {
            if (below.column == t.column && below.columns == t.columns) {
              below.columns = 0;
              ++t.rows;
              more = true;
              break;
            }
          }
        }
        MoveTo(out, place_.originColumn + t.column, place_.originRow + t.row);
        if (const Encoded* e = Cached(t, out)) {
          out += e->bytes;
        } else if (protocol_ == PixelProtocol::Sixel) {
          AppendSixel(out, View(t));
        } else {
          AppendItermImage(out, View(t));
        }
        MarkSent(t);
      }
    }
  }
  imageBytes_ += out.size() - before;
  sentPalette_ = palette_;
}

std::string PixelPresenter::Refresh(uint64_t nowNs) {
  if (protocol_ == PixelProtocol::Off) return cells_.Refresh(nowNs);
  if (!haveFrame_) return {};
  RasterOptions o;
  int w = 0, h = 0;
  RasterSize(frame_, *fonts_, o, w, h);
  PixelPlacement p = PlacePixels(w, h, cells_.TermColumns(), cells_.TermRows(), cellWidth_,
                                 cellHeight_, protocol_ != PixelProtocol::Kitty);
  if (!p.fits) {
    // Too small for the picture's pixels: cells, as without them.
    std::string out = TakeDown();
    pending_ = false;
    return out + cells_.Render(frame_, nowNs);
  }
  std::string prefix;
  if (!showingPixels_ || !SamePlace(p, place_)) {
    prefix = TakeDown();
    valid_ = false;
  }
  if (!valid_) {
    // From scratch: whatever the terminal shows goes, the margins too.
    drawnValid_ = false;
    prefix += kClear;
    prefix += kHideCursor;
  }
  showingPixels_ = true;
  place_ = p;

  bool blinkOn = true, cursorOn = true;
  if (!Changed(nowNs, blinkOn, cursorOn)) {
    pending_ = false;
    return prefix.empty() ? std::string() : SynchronizedUpdate(false, prefix, {});
  }
  // While a picture builds, one frame each pace step; the rest wait.
  if (valid_ && everSent_ && nowNs < lastSentNs_ + kPixelFrameNs) {
    pending_ = true;
    return {};
  }
  Compose(blinkOn, cursorOn, !valid_);
  bool all = !valid_ || sent_.size() != canvas_.size() || sentPalette_ != palette_ ||
             nextTileId_ >= kMaxTiles || nextZ_ >= kMaxZ;
  std::string body = prefix;
  SendBands(body, all);
  valid_ = true;
  pending_ = false;
  lastSentNs_ = nowNs;
  everSent_ = true;
  if (body.empty()) return {};
  return SynchronizedUpdate(false, body, {});
}

uint64_t PixelPresenter::NextBlinkNs(uint64_t nowNs) const {
  if (!showingPixels_) return cells_.NextBlinkNs(nowNs);
  uint64_t next = UINT64_MAX;
  // A frame held back goes with the next one after the pace; by itself only
  // a little later, so that a program drawing every few milliseconds (a
  // menu's animation) costs no wake-ups of its own.
  if (pending_) next = lastSentNs_ + kPixelFrameNs + kPixelLateNs;
  if (frameBlinks_)
    next = std::min(next, (nowNs / kTextBlinkHalfPeriodNs + 1) * kTextBlinkHalfPeriodNs);
  if (frameCursor_)
    next = std::min(next, (nowNs / kCursorBlinkHalfPeriodNs + 1) * kCursorBlinkHalfPeriodNs);
  return next;
}

void PixelPresenter::MapPointer(int termColumn, int termRow, int& column, int& row) const {
  if (!showingPixels_) return cells_.MapPointer(termColumn, termRow, column, row);
  column = row = 0;
  if (!haveFrame_ || frame_.columns <= 0 || frame_.rows <= 0) return;
  RasterOptions o;
  int w = 0, h = 0;
  RasterSize(frame_, *fonts_, o, w, h);
  // The middle of the terminal cell, in picture pixels.
  long px = (long(termColumn - 1 - place_.originColumn) * cellWidth_ + cellWidth_ / 2 - place_.padX);
  long py = (long(termRow - 1 - place_.originRow) * cellHeight_ + cellHeight_ / 2 - place_.padY);
  if (px < 0 || py < 0) return;
  px /= place_.scale, py /= place_.scale;
  if (px >= w || py >= h) return;
  column = int(px / (w / frame_.columns)) + 1;
  row = int(py / (h / frame_.rows)) + 1;
}

}  // namespace qv
