// The console operations every screen of the program draws and reads through.
// Coordinates are 1-based and relative to the current window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/byte_scan.h"
#include "pc/machine.h"

namespace qv {

class Console {
 public:
  explicit Console(Machine& machine);

  Machine& machine() { return machine_; }
  TextScreen& screen() { return machine_.screen(); }

  // Start-up: takes normalAttribute from the cell under the cursor.
  void Initialise();

  void SetTextMode(uint16_t mode);
  // BIOS 10h/1003h: false makes bit 7 of an attribute a bright background.
  void SetBlink(bool enabled);
  // Blink, font, palette and dot width at once (a mode set gives back the
  // defaults).
  void SetAdapterLook(const AdapterLook& look);
  void ClearScreen();
  void ClearToLineEnd();
  void MoveCursor(int column, int row);
  int CursorColumn();
  int CursorRow();
  void SetWindow(int left, int top, int right, int bottom);
  void SetForeground(uint8_t colour);
  void SetBackground(uint8_t colour);
  void SetCursorShape(uint8_t start, uint8_t end);
  void HideCursor() { SetCursorShape(0x20, 0x20); }
  void ShowCursor() { SetCursorShape(6, 7); }

  // Direct access to colour text memory (B800), 32 KiB. Taking it counts as
  // drawing: the caller is about to store cells.
  uint8_t* VideoBuffer() {
    machine_.NoteDrawn();
    return machine_.screen().colour.data();
  }

  void WriteText(std::string_view text);
  // The same for text with none of the bytes WriteText acts on (BEL, BS, LF,
  // CR): only stored, wrapping at the window's edge.
  void WriteOrdinary(std::string_view text);
  void WriteInt(long value);
  void NewLine();

  // Nothing can come between the program's next operations: the machine is
  // Quiet and no half of an extended key waits to be read.
  bool Quiet() const { return pendingScan_ < 0 && machine_.Quiet(); }
  // Machine::QuietSafePoint with the console's own condition.
  bool QuietSafePoint() { return pendingScan_ < 0 && machine_.QuietSafePoint(); }
  // Operations without a safe point of their own, for a caller that draws a
  // stretch while the console is Quiet and passes one safe point a step
  // itself (QuietSafePoint): each safe point skipped would have found
  // nothing due, so the outcome is the same.
  void MoveCursorQuietly(int column, int row) {
    TextScreen& s = machine_.screen();
    int width = s.window.right - s.window.left + 1;
    int height = s.window.bottom - s.window.top + 1;
    if (column < 1 || row < 1 || column > width || row > height) return;
    s.cursorColumn = static_cast<uint8_t>(s.window.left + column - 1);
    s.cursorRow = static_cast<uint8_t>(s.window.top + row - 1);
    machine_.NoteDrawn();
  }
  int CursorColumnQuietly() const {
    const TextScreen& s = machine_.screen();
    return s.cursorColumn - s.window.left + 1;
  }
  int CursorRowQuietly() const {
    const TextScreen& s = machine_.screen();
    return s.cursorRow - s.window.top + 1;
  }
  // SetForeground then SetBackground; a colour above 255 is left as it is.
  void SetColoursQuietly(unsigned foreground, unsigned background) {
    uint8_t& a = machine_.screen().currentAttribute;
    if (foreground <= 0xFF) a = WithForeground(a, static_cast<uint8_t>(foreground));
    if (background <= 0xFF) a = WithBackground(a, static_cast<uint8_t>(background));
  }
  // The attribute's bits in keep kept, those in set set: colour changes
  // worked out beforehand (what WithForeground and WithBackground do).
  void ChangeAttributeQuietly(uint8_t keep, uint8_t set) {
    uint8_t& a = machine_.screen().currentAttribute;
    a = static_cast<uint8_t>((a & keep) | set);
  }
  // The attribute SetForeground and SetBackground make of one they change.
  static constexpr uint8_t WithForeground(uint8_t attribute, uint8_t colour) {
    if (colour & 0xF0) return static_cast<uint8_t>((attribute & 0x70) | (colour & 0x0F) | kBlink);
    return static_cast<uint8_t>((attribute & 0x70) | colour);
  }
  static constexpr uint8_t WithBackground(uint8_t attribute, uint8_t colour) {
    return static_cast<uint8_t>((attribute & 0x8F) | ((colour & 7) << 4));
  }
  // NewLine: the cursor to the window's left edge and down a row, or the
  // window up one.
  void NewLineQuietly() {
    machine_.screen().cursorColumn = machine_.screen().window.left;
    LineFeed();
    machine_.NoteDrawn();
  }
  // WriteOrdinary; readable is how many bytes from text.data() on may be
  // read (16 or more lets a short text be stored in one pass).
  void WriteOrdinaryQuietly(std::string_view text, size_t readable = 0) {
    TextScreen& s = machine_.screen();
    const int n = static_cast<int>(text.size());
    if (readable >= 16 && n < 16 && n <= s.window.right - s.cursorColumn) {
      // Short of the window's edge: no wrap to think of.
      uint8_t* cell =
          s.ActivePage() + ((s.cursorRow - 1) * s.columns + (s.cursorColumn - 1)) * 2;
      StoreFewCells(cell, reinterpret_cast<const uint8_t*>(text.data()), n, s.currentAttribute);
      s.cursorColumn = static_cast<uint8_t>(s.cursorColumn + n);
      machine_.NoteDrawn();
      return;
    }
    WriteOrdinaryWrapping(text);
  }

  bool KeyWaiting();
  uint8_t ReadKeyCode();
  // Returns the typed line (at most 126 characters).
  std::string ReadLine();

  // A Ctrl-Break pressed meanwhile ends the wait at once, down the Ctrl-Break
  // path, as the next key read or write would.
  void WaitMs(uint32_t ms);
  // The same wait, also ended when a key of character cutKey is typed (it
  // stays in the buffer, with every other key): false when it was.
  bool WaitMsUnlessKey(uint32_t ms, uint8_t cutKey);
  void ToneOn(uint32_t hz);
  void ToneOff();

 private:
  // Every console operation starts here: the machine runs what fell due
  // (ticks, handlers, input, a frame), then the operation gets the screen.
  TextScreen& SafePoint() {
    machine_.Service();
    return machine_.screen();
  }
  // Ctrl-Break reaches the program at the next WriteText or ReadKeyCode, and
  // ends a wait at once.
  void CheckBreak() {
    if (machine_.BreakPending()) Break();
  }
  [[noreturn]] void Break();
  // The bytes WriteText acts on instead of storing them.
  static bool IsTeletypeControl(uint8_t c) { return c == 7 || c == 8 || c == 10 || c == 13; }
  void WriteOrdinaryWrapping(std::string_view text);
  void LineFeed();  // down a row, or a scroll on the window's bottom row
  void Scroll();    // the window up one row, the new bottom row in currentAttribute
  void Blank(int left, int top, int right, int bottom);
  void Beep();

  Machine& machine_;
  int pendingScan_ = -1;  // scan code of an extended key still to be delivered
  std::string previousLine_;
  uint64_t waitIdealEnd_ = 0;    // where the last WaitMs should have ended
  uint64_t waitInputWaits_ = 0;  // the machine's input waits when it did
};

}  // namespace qv
