// Turns a child's screen into the bytes that show it on the whole terminal,
// remembering what the terminal shows and sending only the differences, in
// one synchronized update (the same way the presenter draws the viewer's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/child/child_screen.h"

namespace qv {

class ChildPresenter {
 public:
  explicit ChildPresenter(bool trueColour = true, bool linuxConsole = false)
      : trueColour_(trueColour), linuxConsole_(linuxConsole) {}

  // What the terminal shows is unknown: the next frame is drawn in full.
  void Invalidate() { valid_ = false; }
  // A cursor shape was ever sent: the terminal's own needs giving back.
  bool CursorShapeSent() const { return shapeSent_; }
  std::string Render(const ChildScreen& screen);

 private:
  struct Pen {
    uint8_t attrs = 0;
    ChildColour fg, bg;
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  void SetPen(std::string& out, const ChildCell& cell);
  void AppendColour(std::string& out, const ChildColour& c, bool foreground) const;

  bool trueColour_;
  bool linuxConsole_;
  bool valid_ = false;
  int columns_ = 0, rows_ = 0;
  std::vector<ChildCell> shown_;
  Pen pen_;
  bool penKnown_ = false;
  bool cursorShown_ = false;
  int cursorX_ = -1, cursorY_ = -1, cursorShape_ = -1;
  bool shapeSent_ = false;
};

}  // namespace qv
