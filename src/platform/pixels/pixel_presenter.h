// The terminal presenter that shows the VGA's own pixels: each frame
// rasterized as the window draws it, scaled by a whole factor, padded to
// whole terminal cells and centred, and sent as inline images of whole
// terminal cells, only the cells whose pixels changed, at most 30 times a
// second. A small change (a menu's moving arrows) goes as small images over
// the cells it touches, each encoded once and kept by its pixels: kitty
// keeps them in the terminal and only places them again. Where the picture
// does not fit the terminal's pixels, or no protocol is in use, it draws in
// cells with the cell presenter. Pure, like Presenter.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host.h"
#include "platform/pixels/pixel_encode.h"
#include "platform/pixels/pixel_probe.h"
#include "platform/raster/raster.h"
#include "platform/terminal/presenter.h"

namespace qv {

// Where a picture of picWidth x picHeight pixels goes on a terminal of
// columns x rows cells of cellWidth x cellHeight pixels.
struct PixelPlacement {
  bool fits = false;
  int scale = 1;                    // each picture pixel is scale x scale screen pixels
  int columns = 0, rows = 0;        // the cells the padded picture covers
  int originColumn = 0, originRow = 0;  // 0-based, its top-left cell
  int padX = 0, padY = 0;           // the picture's offset inside those cells
};

// spareLastRow keeps the terminal's last row free: a sixel or iTerm2 image
// that reaches it may scroll the screen.
PixelPlacement PlacePixels(int picWidth, int picHeight, int columns, int rows, int cellWidth,
                           int cellHeight, bool spareLastRow);

// Frames are sent at most this often while a picture builds; one held back
// goes by itself this much after its time.
constexpr uint64_t kPixelFrameNs = 1'000'000'000ull / 30;
constexpr uint64_t kPixelLateNs = kPixelFrameNs / 2;

class PixelPresenter {
 public:
  // Cells until UsePixels.
  explicit PixelPresenter(bool trueColour = true, bool linuxConsole = false)
      : cells_(trueColour, linuxConsole) {}
  PixelPresenter(PixelProtocol protocol, const RomFonts& fonts, bool trueColour = true,
                 bool linuxConsole = false)
      : PixelPresenter(trueColour, linuxConsole) {
    UsePixels(protocol, &fonts);
  }
  // The protocol to draw with (Off: cells); the fonts must outlive it.
  void UsePixels(PixelProtocol protocol, const RomFonts* fonts);
  PixelProtocol Protocol() const { return protocol_; }

  // The terminal's size in cells and a cell's in pixels (0 when unknown:
  // cells then).
  void Resize(int columns, int rows, int cellWidth = 0, int cellHeight = 0);
  void Invalidate();
  bool CursorShapeSent() const { return cells_.CursorShapeSent(); }

  std::string Render(const ScreenFrame& frame, uint64_t nowNs);
  // The last frame again: for a blink phase, a frame held back by the pace,
  // or after Resize/Invalidate.
  std::string Refresh(uint64_t nowNs);
  // When Refresh next has something to send (UINT64_MAX: never by itself).
  // A frame held back is due kPixelLateNs after its time.
  uint64_t NextBlinkNs(uint64_t nowNs) const;
  void MapPointer(int termColumn, int termRow, int& column, int& row) const;

  int TermColumns() const { return cells_.TermColumns(); }
  int TermRows() const { return cells_.TermRows(); }

  // True while the picture is shown in pixels (false: in cells).
  bool ShowingPixels() const { return showingPixels_; }
  // The bytes that take every image of ours off the screen (before a
  // child's screen), clearing it; nothing while cells are shown.
  std::string TakeDown();
  // The same for a way out that cannot ask the presenter (a signal).
  static std::string TakeDownAll(PixelProtocol protocol);

  // Bytes sent as images so far, for the benchmarks.
  uint64_t ImageBytes() const { return imageBytes_; }

 private:
  // A rectangle of the canvas in terminal cells.
  struct Tile {
    int column = 0, row = 0, columns = 0, rows = 0;
  };
  // An image encoded once, kept by its pixels.
  struct Encoded {
    std::string bytes;      // sixel or iTerm2: the image itself
    uint32_t kittyId = 0;   // kitty: the image the terminal holds
    int placed = 0;         // kitty: its placements on the screen
  };
  // Kitty: a small image laid over a terminal row's image.
  struct Overlay {
    Encoded* image = nullptr;  // the cache's entries stay where they are
    int column = 0, columns = 0;
  };

  bool Changed(uint64_t nowNs, bool& blinkOn, bool& cursorOn) const;
  // Draws the text cells that changed since the last composition (all of
  // them when asked) into the canvas, marking what they touch per terminal
  // row.
  void Compose(bool blinkOn, bool cursorOn, bool all);
  void SendBands(std::string& out, bool all);
  // Terminal row b's cells whose pixels differ from what was sent, as runs.
  void ChangedRuns(int b, std::vector<Tile>& runs);
  IndexedView View(const Tile& t) const;
  void MarkSent(const Tile& t);
  // The cached image of a tile's pixels (nullptr: too big to keep).
  Encoded* Cached(const Tile& t, std::string& out);
  void ForgetCache(std::string& out);
  // Kitty: a row sent whole, or the runs laid over it as small images.
  void SendKittyRow(std::string& out, int b);
  void SendKittyTiles(std::string& out, int b, const std::vector<Tile>& runs);
  void DropOverlays(std::string& out, int b);
  uint32_t PlacementId(int b, int column) const;

  PixelProtocol protocol_ = PixelProtocol::Off;
  const RomFonts* fonts_ = nullptr;
  Presenter cells_;
  int cellWidth_ = 0, cellHeight_ = 0;

  ScreenFrame frame_;
  std::vector<uint8_t> frameCells_;
  bool haveFrame_ = false;
  bool frameBlinks_ = false, frameCursor_ = false;

  // What the last composition drew from: the frame and its phases.
  std::vector<uint8_t> drawnCells_;
  ScreenFrame drawnFrame_;
  bool drawnBlink_ = false, drawnCursor_ = false, drawnValid_ = false;

  IndexedImage image_;
  PixelPlacement place_;
  int canvasWidth_ = 0, canvasHeight_ = 0;
  std::vector<uint8_t> canvas_, sent_;
  std::vector<int> textFirst_, textLast_;  // Compose's scratch
  // Per terminal row, the canvas columns the last composition drew on
  // (first > last: none).
  std::vector<int> dirtyFirst_, dirtyLast_;
  std::array<Rgb, 16> palette_{}, sentPalette_{};
  bool valid_ = false;          // sent_ is what the terminal shows
  bool showingPixels_ = false;  // the last Refresh drew pixels
  bool pending_ = false;        // a frame waits for the pace
  uint64_t lastSentNs_ = 0;
  bool everSent_ = false;
  int bandsUsed_ = 0;  // kitty image ids in use, one a terminal row
  uint64_t imageBytes_ = 0;

  std::unordered_map<std::string, Encoded> cache_;
  std::string key_;  // scratch for the cache's keys
  std::vector<std::vector<Tile>> runs_;  // SendBands' scratch
  std::vector<Tile> tiles_;              // SendKittyTiles' scratch
  std::vector<uint8_t> cellDiffers_;     // ChangedRuns' scratch
  uint32_t nextTileId_ = 0;
  std::vector<std::vector<Overlay>> overlays_;  // per terminal row, lowest first
  int32_t nextZ_ = 1;
};

}  // namespace qv
