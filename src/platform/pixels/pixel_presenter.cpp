#include "platform/pixels/pixel_presenter.h"

#include <algorithm>
#include <cstring>

#include "platform/pixels/pixel_encode.h"
#include "platform/terminal/terminal_writes.h"

namespace qv {
namespace {

// Kitty image ids of ours: one a terminal row, counted from here.
constexpr uint32_t kFirstKittyId = 0x51560000;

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
  frameBlinks_ = false;
  for (size_t i = 1; frame.look.blinkEnabled && i < frameCells_.size(); i += 2)
    frameBlinks_ |= (frameCells_[i] & 0x80) != 0;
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
  // The text rows to draw again: changed cells, the cursor's and the
  // pointer's rows where they moved or blinked, blinking cells' rows on a
  // phase change.
  std::vector<bool> rows(size_t(f.rows), all);
  if (!all) {
    for (int y = 0; y < f.rows; ++y) {
      rows[size_t(y)] = std::memcmp(&frameCells_[size_t(y) * rowBytes],
                                    &drawnCells_[size_t(y) * rowBytes], rowBytes) != 0;
    }
    auto mark = [&](int y) {
      if (y >= 0 && y < f.rows) rows[size_t(y)] = true;
    };
    if (f.cursorVisible != d.cursorVisible || f.cursorColumn != d.cursorColumn ||
        f.cursorRow != d.cursorRow || f.cursorStart != d.cursorStart ||
        f.cursorEnd != d.cursorEnd || cursorOn != drawnCursor_) {
      mark(f.cursorRow), mark(d.cursorRow);
    }
    if (f.pointerVisible != d.pointerVisible || f.pointerColumn != d.pointerColumn ||
        f.pointerRow != d.pointerRow) {
      mark(f.pointerRow), mark(d.pointerRow);
    }
    if (blinkOn != drawnBlink_) {
      for (int y = 0; y < f.rows; ++y) {
        for (size_t x = 1; x < rowBytes && !rows[size_t(y)]; x += 2)
          rows[size_t(y)] = (frameCells_[size_t(y) * rowBytes + x] & 0x80) != 0;
      }
    }
  }
  if (canvasWidth_ != width || canvasHeight_ != height) {
    canvasWidth_ = width, canvasHeight_ = height;
    canvas_.assign(size_t(width) * size_t(height), 0);
  } else if (all) {
    std::fill(canvas_.begin(), canvas_.end(), 0);
  }
  bandDirty_.assign(size_t(place_.rows), all);

  RasterOptions o;
  o.blinkVisible = blinkOn;
  o.cursorVisible = cursorOn;
  const int textHeight = FrameFont(f, *fonts_).height;
  std::vector<uint8_t> line;
  for (int y0 = 0; y0 < f.rows;) {
    if (!rows[size_t(y0)]) {
      ++y0;
      continue;
    }
    int y1 = y0 + 1;
    while (y1 < f.rows && rows[size_t(y1)]) ++y1;
    // A run of text rows as a frame of its own; the cursor and pointer keep
    // their places relative to it.
    ScreenFrame part = f;
    part.cells = frameCells_.data() + size_t(y0) * rowBytes;
    part.rows = y1 - y0;
    part.cursorRow = f.cursorRow - y0;
    part.pointerRow = f.pointerRow - y0;
    Rasterize(part, *fonts_, o, image_);
    line.resize(size_t(image_.width) * size_t(k));
    const int top = place_.padY + y0 * textHeight * k;
    for (int y = 0; y < image_.height; ++y) {
      const uint8_t* src = &image_.pixels[size_t(y) * size_t(image_.width)];
      for (int x = 0; x < image_.width; ++x) std::memset(&line[size_t(x) * size_t(k)], src[x], size_t(k));
      for (int r = 0; r < k; ++r) {
        int cy = top + y * k + r;
        std::memcpy(&canvas_[size_t(cy) * size_t(canvasWidth_) + size_t(place_.padX)], line.data(),
                    line.size());
      }
    }
    int lastPixel = top + image_.height * k - 1;
    for (int b = top / cellHeight_; b <= lastPixel / cellHeight_ && b < place_.rows; ++b)
      bandDirty_[size_t(b)] = true;
    y0 = y1;
  }
  palette_ = FramePalette(f);
  drawnFrame_ = f;
  drawnFrame_.cells = nullptr;
  drawnCells_ = frameCells_;
  drawnBlink_ = blinkOn, drawnCursor_ = cursorOn, drawnValid_ = true;
}

void PixelPresenter::ChangedColumns(int b0, int b1, int& first, int& last) const {
  first = canvasWidth_, last = -1;
  for (int y = b0 * cellHeight_; y < b1 * cellHeight_; ++y) {
    const uint8_t* now = &canvas_[size_t(y) * size_t(canvasWidth_)];
    const uint8_t* was = &sent_[size_t(y) * size_t(canvasWidth_)];
    int x = 0;
    while (x < first && now[x] == was[x]) ++x;
    first = std::min(first, x);
    x = canvasWidth_ - 1;
    while (x > last && now[x] == was[x]) --x;
    last = std::max(last, x);
  }
  if (last < first) first = 0, last = canvasWidth_ - 1;
}

void PixelPresenter::SendBands(std::string& out, bool all) {
  const size_t bandBytes = size_t(canvasWidth_) * size_t(cellHeight_);
  auto changed = [&](int b) {
    if (all) return true;
    if (!bandDirty_[size_t(b)]) return false;
    return std::memcmp(&canvas_[size_t(b) * bandBytes], &sent_[size_t(b) * bandBytes],
                       bandBytes) != 0;
  };
  auto view = [&](int b0, int b1) {
    IndexedView v;
    v.pixels = &canvas_[size_t(b0) * bandBytes];
    v.width = canvasWidth_;
    v.height = (b1 - b0) * cellHeight_;
    v.stride = canvasWidth_;
    v.palette = &palette_;
    return v;
  };
  size_t before = out.size();
  if (sent_.size() != canvas_.size()) sent_.assign(canvas_.size(), 0);
  for (int b = 0; b < place_.rows;) {
    if (!changed(b)) {
      ++b;
      continue;
    }
    int end = b + 1;
    if (protocol_ == PixelProtocol::Kitty) {
      MoveTo(out, place_.originColumn, place_.originRow + b);
      // One image a row: a later row's image never cuts into an earlier one.
      AppendKittyImage(out, view(b, end), kFirstKittyId + uint32_t(b));
      bandsUsed_ = std::max(bandsUsed_, end);
    } else {
      while (end < place_.rows && changed(end)) ++end;
      // Only the cells across that changed: a moving arrow costs its cells,
      // not the row. These images lie over what was there.
      int first = 0, last = canvasWidth_ - 1;
      if (!all) ChangedColumns(b, end, first, last);
      int c0 = first / cellWidth_, c1 = last / cellWidth_ + 1;
      IndexedView v = view(b, end);
      v.pixels += size_t(c0) * size_t(cellWidth_);
      v.width = (c1 - c0) * cellWidth_;
      MoveTo(out, place_.originColumn + c0, place_.originRow + b);
      if (protocol_ == PixelProtocol::Sixel) {
        AppendSixel(out, v);
      } else {
        AppendItermImage(out, v);
      }
    }
    std::memcpy(&sent_[size_t(b) * bandBytes], &canvas_[size_t(b) * bandBytes],
                size_t(end - b) * bandBytes);
    b = end;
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
  bool all = !valid_ || sent_.size() != canvas_.size() || sentPalette_ != palette_;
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
  if (pending_) next = lastSentNs_ + kPixelFrameNs;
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
