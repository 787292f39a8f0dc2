// Turns frames of PC cells into the bytes that show them on a terminal.
// Pure: it remembers what the terminal shows (tmux-style) and answers each
// frame with only the differences, as one synchronized update. Blink is done
// here, in software, by the frame's time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace qv {

// VGA text blink: the phase flips every 16 frames of the 70 Hz display.
constexpr uint64_t kBlinkHalfPeriodNs = 16'000'000'000ull / 70;

class Presenter {
 public:
  explicit Presenter(bool trueColour = true, bool linuxConsole = false)
      : trueColour_(trueColour), linuxConsole_(linuxConsole) {}

  // The terminal's size; everything is drawn anew on the next frame.
  void Resize(int columns, int rows);
  // The terminal's contents are unknown (after a child ran): redraw fully.
  void Invalidate() { valid_ = false; }
  // A cursor shape was ever sent: the terminal's own needs giving back.
  bool CursorShapeSent() const { return shapeSent_; }

  // The bytes that change the terminal from what it shows to this frame at
  // nowNs; empty when nothing would change.
  std::string Render(const ScreenFrame& frame, uint64_t nowNs);
  // The last frame again, for a new blink phase or after Resize/Invalidate.
  std::string Refresh(uint64_t nowNs);

  // When the blink phase next changes what is shown (UINT64_MAX: never).
  uint64_t NextBlinkNs(uint64_t nowNs) const;

  // A terminal cell (1-based) as a model cell (1-based; 0, 0 outside it).
  void MapPointer(int termColumn, int termRow, int& column, int& row) const;

  int TermColumns() const { return termColumns_; }
  int TermRows() const { return termRows_; }

 private:
  struct TermCell {
    char32_t glyph;
    uint32_t fg, bg;  // 0xRRGGBB, or a PC colour number without 24-bit colour
    friend bool operator==(const TermCell&, const TermCell&) = default;
  };

  uint32_t Colour(uint8_t pc, bool grey, const AdapterLook& look) const;
  // The 16 colours of the kept frame's palette and greys, as Colour gives them.
  void MakeColours();
  void Compose(const ScreenFrame& frame, bool blinkOn);
  void DrawNotice(std::string& out);
  void SetColours(std::string& out, const TermCell& c);

  bool trueColour_;
  bool linuxConsole_;  // cursor shapes by CSI ? n c instead of DECSCUSR
  int termColumns_ = 80, termRows_ = 25;
  bool valid_ = false;  // shown_ is what the terminal shows

  // The last frame, kept so blink and resizes can be drawn without the model.
  ScreenFrame frame_;
  std::vector<uint8_t> cells_;
  std::array<uint32_t, 16> colours_{};
  bool haveFrame_ = false;
  bool frameBlinks_ = false;  // some visible cell blinks
  // Rows whose cells changed since they were last composed and compared.
  std::vector<bool> rowDirty_, rowBlinks_;
  bool composed_ = false;  // want_ holds the shown frame's composition
  bool composedBlinkOn_ = false;

  // Geometry of the shown frame: terminal columns per cell, size and origin.
  int cellWidth_ = 1, width_ = 0, height_ = 0, originX_ = 0, originY_ = 0;
  bool fits_ = true;
  std::vector<TermCell> want_, shown_;
  std::string shownNotice_;
  bool fontNoticeShown_ = false;  // the line under the picture about its font
  // What the terminal's cursor and pen are known to be.
  bool cursorShown_ = false;
  int cursorX_ = -1, cursorY_ = -1, cursorShape_ = -1;
  bool shapeSent_ = false;
  uint32_t penFg_ = 0, penBg_ = 0;
  bool penKnown_ = false;
};

}  // namespace qv
