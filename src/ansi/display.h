// Draws an ANSI file the way a terminal receives it: character by character
// at the chosen pace, with pause, snapshot and stop keys, then waits for a
// key or a click with the finished picture on screen.
#pragma once

#include <cstdint>
#include <string>

#include "ansi/ansi_reader.h"
#include "ansi/interpreter.h"
#include "base/viewer_state.h"
#include "pc/console.h"

namespace qv {

constexpr uint8_t kKeyEsc = 27;
constexpr uint8_t kKeyPause = 'p';
constexpr uint8_t kKeySnapshot = 's';

// The state of one file's display.
struct AnsiDisplay {
  uint32_t characterCount = 0;  // ordinary reading steps so far
  InterpreterState interpreter;
  // At delay 0 a step takes a run of ordinary characters at once when
  // nothing could come between them; off, every character is a step of its
  // own (what the runs must match).
  bool runs = true;
};

enum class DrawResult : uint8_t {
  Drawing,  // more to read
  Stopped,  // Esc: the display ends at once
  Ended,    // the end of the file: the end wait follows
};

// What a file's SAUCE record asks while it shows: the adapter's look (blink,
// font, dots) and a title for the host to show.
struct DisplayDress {
  AdapterLook look;
  std::string title;
};

// Puts the dress on after the mode set and takes the title off on every way
// out (the mode set that follows gives the adapter's defaults back).
class Dressed {
 public:
  Dressed(Console& console, const DisplayDress& dress);
  ~Dressed();
  Dressed(const Dressed&) = delete;
  Dressed& operator=(const Dressed&) = delete;

 private:
  Console& console_;
  bool titled_;
};

// One pass of drawing: the key check, one reading step (or a run of them)
// and the line end.
DrawResult DrawStep(Console& console, ViewerState& state, AnsiReader& reader, AnsiDisplay& display,
                    uint16_t charDelay, uint16_t videoMode);

// Waits for a key (or, with the mouse on, a button); 's' takes a snapshot.
void EndWait(Console& console, ViewerState& state, uint16_t videoMode);

// Before a wait that a click may end: a click made while nothing looked at
// the mouse, or buttons left from when it was off, do not count.
void ForgetClicks(Console& console, ViewerState& state);

// The whole display of state.ansiFile. Leaves text mode 3. A file that cannot
// be opened or read throws FatalError.
void DisplayAnsiFile(Console& console, ViewerState& state, uint16_t charDelay, uint16_t videoMode,
                     const DisplayDress& dress = {});
// The same display from a reader the caller has opened (quixrender reads
// pipes, which the viewer never offers).
void DisplayAnsiReader(Console& console, ViewerState& state, AnsiReader& reader,
                       uint16_t charDelay, uint16_t videoMode, const DisplayDress& dress = {});

}  // namespace qv
