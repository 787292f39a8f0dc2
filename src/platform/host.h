// The contract between the PC model and the machine it runs on. A host supplies
// only what no model can: the clock, sleeping, raw input events, presenting a
// frame of cells, the speaker's output and handing the terminal to a child.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/palette.h"

namespace qv {

class GlyphTable;

// The ROM character sets a program may load in place of the mode's own.
enum class RomFont : uint8_t { ModeDefault, Vga8x16, Ega8x14, Bios8x8 };

// What the VGA shows beside the text memory, as a program sets it up through
// the BIOS; a mode set gives back the defaults.
struct AdapterLook {
  // The attribute controller's blink enable (BIOS 10h/1003h). Cleared, bit 7
  // of an attribute is a bright background instead of blink.
  bool blinkEnabled = true;
  // 8 or 9 dots a character as the program chose; 0 leaves the host's own.
  uint8_t dotWidth = 0;
  // Shown at 4:3 (pictures drawn for the non-square pixels of 320 x 200).
  bool stretch43 = false;
  RomFont romFont = RomFont::ModeDefault;
  // A character set the program loaded (null: the ROM's).
  std::shared_ptr<const GlyphTable> font;
  // The DAC's 16 text colours, when the program loaded its own.
  bool ownPalette = false;
  std::array<Rgb, 16> palette{};

  bool Default() const {
    return blinkEnabled && dotWidth == 0 && !stretch43 && romFont == RomFont::ModeDefault &&
           !font && !ownPalette;
  }
  friend bool operator==(const AdapterLook&, const AdapterLook&) = default;
};

// One key press or release as the PC keyboard would report it.
struct KeyEvent {
  bool release = false;
  uint8_t ch = 0;     // character code as INT 16h gives it (0 for extended keys)
  uint8_t scan = 0;   // BIOS scan code (0x2A left Shift, 0x48 Up, ...)
  bool ctrlBreak = false;  // Ctrl-Break (Ctrl-C on a terminal)
};

// Pointer state in model cells: 1-based column and row of the visible page,
// 0 when the pointer lies outside it.
struct PointerEvent {
  int column = 0;
  int row = 0;
  uint8_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
};

struct InputEvent {
  enum class Kind : uint8_t { Key, Pointer } kind = Kind::Key;
  KeyEvent key;
  PointerEvent pointer;
};

// What a presenter needs to show one frame of the text screen.
struct ScreenFrame {
  const uint8_t* cells = nullptr;  // the visible page: character, attribute, row by row
  int columns = 80;
  int rows = 25;
  uint16_t mode = 3;
  bool grey = false;           // modes 0 and 2
  int cursorColumn = 0;        // 0-based screen position
  int cursorRow = 0;
  bool cursorVisible = false;
  uint8_t cursorStart = 6, cursorEnd = 7;
  bool pointerVisible = false;  // the text-mode mouse pointer
  int pointerColumn = 0;        // 0-based
  int pointerRow = 0;
  AdapterLook look;
};

// Thrown from PollInput or Sleep by a host whose user has gone for good (its
// window was closed): the program ends as on a hang-up, after its exit duties.
struct HostHangUp {};

struct HostCaps {
  bool pointer = false;     // a mouse or similar is present
  bool keyRelease = false;  // releases are reported (else the host synthesises them)
  bool trueColour = false;
  // Where every wake-up costs (a real clock), a timed wait may end this much
  // late, on the next frame slot, so that the steps falling due within one
  // frame share one wake-up. 0: waits end when asked (a virtual clock).
  uint64_t wakeGrainNs = 0;
};

// The frame period of a host on the real clock: at most about 60 a second.
constexpr uint64_t kFrameGrainNs = 16'666'667;

enum class SleepReason : uint8_t {
  Timed,      // a WaitMs or a pacing step: the program waits on the clock
  InputPoll,  // a keyboard or mouse poll found nothing: the program waits for the user
};

// What the machine reads at every safe point without calling the host, so that
// finding that nothing happened costs a comparison. The host keeps it current;
// the defaults make the machine ask the host at every safe point.
struct HostWatch {
  // The clock as the host last read it. A virtual clock, which moves only in
  // the host's own calls, keeps it exact.
  uint64_t nowNs = 0;
  // No input can be waiting before the clock reaches this (0: look now).
  uint64_t inputDueNs = 0;
  // How many safe points the machine may pass on nowNs before it asks NowNs
  // again: 1 asks at each. A real clock may allow a few (a microsecond of
  // work), a virtual clock many.
  uint32_t safePointsPerLook = 1;
};

// What a host on the real clock may allow between looks at the clock: the
// program's safe points come every few tens of nanoseconds while it draws,
// so a tick or a key is seen within about a microsecond.
constexpr uint32_t kRealClockSafePointsPerLook = 32;

class Host {
 public:
  virtual ~Host() = default;

  const HostWatch& Watch() const { return watch_; }

  virtual HostCaps Caps() const = 0;

  // Monotonic nanoseconds; virtual on the headless host. Also sets
  // Watch().nowNs.
  virtual uint64_t NowNs() = 0;

  // Takes the next delivered input event, if any; never blocks. The machine
  // calls it when the clock reaches Watch().inputDueNs, and now and then.
  virtual bool PollInput(InputEvent& event) = 0;

  // Blocks until untilNs, or earlier when input arrives (hosts may also return
  // early for their own reasons; callers loop).
  virtual void Sleep(uint64_t untilNs, SleepReason reason) = 0;

  // Shows the frame. Called by the machine at most about 60 times a second and
  // before it sleeps; the host sends only what changed.
  virtual void Present(const ScreenFrame& frame) = 0;

  // The speaker: from atNs on, a square wave with this PIT divisor (0 = silent).
  virtual void Speaker(uint64_t atNs, uint32_t divisor) = 0;

  // Hands the terminal (if any) to a child process running argv, waits for it
  // while calling service() about every 50 ms, and takes the terminal back.
  // A notice, when given, is shown to the user where the child starts (the
  // child gets a screen of its own, which shows nothing of the program's).
  // Returns 0 when the child could be started, else an errno value.
  // Names what is shown (a picture's title) where the host has a title to
  // give (the window's title bar, a terminal that can give its own back);
  // empty gives the previous title back. Optional.
  virtual void ShowTitle(std::string_view /*title*/) {}

  virtual int RunChild(const std::vector<std::string>& argv, std::string_view notice,
                       void (*service)(void*), void* context) = 0;

  // Whether the program uses the pointer now (its mouse driver was reset and
  // not disabled since). A host that shares the pointer with others (the
  // user's terminal, whose mouse otherwise selects text) takes it only then.
  virtual void SetPointerWanted(bool wanted) { (void)wanted; }

 protected:
  HostWatch watch_;
};

}  // namespace qv
