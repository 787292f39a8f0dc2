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

void PixelPresenter::Compose(bool blinkOn, bool cursorOn) {
  RasterOptions o;
  o.blinkVisible = blinkOn;
  o.cursorVisible = cursorOn;
  Rasterize(frame_, *fonts_, o, image_);
  drawnFrame_ = frame_;
  drawnCells_ = frameCells_;
  drawnFrame_.cells = nullptr;
  drawnBlink_ = blinkOn, drawnCursor_ = cursorOn, drawnValid_ = true;

  const int k = place_.scale;
  canvasWidth_ = place_.columns * cellWidth_;
  canvasHeight_ = place_.rows * cellHeight_;
  canvas_.assign(size_t(canvasWidth_) * size_t(canvasHeight_), 0);
  std::vector<uint8_t> line(size_t(image_.width) * size_t(k));
  for (int y = 0; y < image_.height; ++y) {
    const uint8_t* src = &image_.pixels[size_t(y) * size_t(image_.width)];
    for (int x = 0; x < image_.width; ++x) {
      std::memset(&line[size_t(x) * size_t(k)], src[x], size_t(k));
    }
    for (int r = 0; r < k; ++r) {
      uint8_t* dst = &canvas_[size_t(place_.padY + y * k + r) * size_t(canvasWidth_) +
                              size_t(place_.padX)];
      std::memcpy(dst, line.data(), line.size());
    }
  }
}

void PixelPresenter::SendBands(std::string& out, bool all) {
  const size_t bandBytes = size_t(canvasWidth_) * size_t(cellHeight_);
  auto changed = [&](int b) {
    return all || std::memcmp(&canvas_[size_t(b) * bandBytes], &sent_[size_t(b) * bandBytes],
                              bandBytes) != 0;
  };
  auto view = [&](int b0, int b1) {
    IndexedView v;
    v.pixels = &canvas_[size_t(b0) * bandBytes];
    v.width = canvasWidth_;
    v.height = (b1 - b0) * cellHeight_;
    v.stride = canvasWidth_;
    v.palette = &image_.palette;
    return v;
  };
  size_t before = out.size();
  for (int b = 0; b < place_.rows;) {
    if (!changed(b)) {
      ++b;
      continue;
    }
    MoveTo(out, place_.originColumn, place_.originRow + b);
    if (protocol_ == PixelProtocol::Kitty) {
      // One image a row: a later row's image never cuts into an earlier one.
      AppendKittyImage(out, view(b, b + 1), kFirstKittyId + uint32_t(b));
      bandsUsed_ = std::max(bandsUsed_, b + 1);
      ++b;
      continue;
    }
    int end = b + 1;
    while (end < place_.rows && changed(end)) ++end;
    if (protocol_ == PixelProtocol::Sixel) {
      AppendSixel(out, view(b, end));
    } else {
      AppendItermImage(out, view(b, end));
    }
    b = end;
  }
  imageBytes_ += out.size() - before;
  sent_ = canvas_;
  sentPalette_ = image_.palette;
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
  Compose(blinkOn, cursorOn);
  bool all = !valid_ || sent_.size() != canvas_.size() || sentPalette_ != image_.palette;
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
