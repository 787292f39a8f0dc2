// What the viewer and its emulator process say to each other over two
// pipes. Every message is a frame: a type byte, a 4-byte little-endian
// length, the payload. Requests go to the emulator: the child's output (in
// canonical form), a size, input for the child, and a sync, which the
// emulator answers once everything before it is on the screen. Answers come
// back: bytes for the child, the screen's size, a scroll of rows, runs of
// cells (the rows that changed since the last sync, as they are at the
// sync), the cursor and modes, and the sync's acknowledgement.
//
// The viewer trusts nothing it is told: ChildAnswers checks every frame
// against the screen it keeps and stops at the first that does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/child/child_screen.h"

namespace qv {

namespace childproto {

enum : uint8_t {
  // Requests.
  kFeed = 'F',
  kBytes = 'B',  // typed bytes for the child, given back in order with the keys
  kSize = 'Z',
  kKey = 'K',
  kMouse = 'M',
  kPasteStart = 'P',
  kPasteEnd = 'p',
  kSync = 'S',
  // Answers.
  kOutput = 'O',
  kGeometry = 'G',
  kCells = 'C',
  kScroll = 'R',  // rows [top, bottom) moved up by count (down when negative), blank ones in
  kState = 'T',
  kAck = 'A',
};

constexpr size_t kHeader = 5;
constexpr size_t kMaxPayload = 1 << 20;
constexpr int kMaxSide = 1000;  // columns or rows a screen may have

// The flags of a cell in a run.
enum : uint8_t {
  kCellChars = 0x07,    // how many characters follow (0-6)
  kCellSamePen = 0x08,  // attributes and colours as the cell before
  kCellWidthShift = 4,  // two bits: 0, 1 or 2
};

// The state frame's flags.
enum : uint8_t { kCursorVisible = 1, kCursorBlink = 2, kAltScreen = 4 };

void PutU16(std::string& out, unsigned v);
void PutU32(std::string& out, uint32_t v);
uint16_t GetU16(const char* p);
uint32_t GetU32(const char* p);

// Appends one frame.
void Frame(std::string& out, uint8_t type, std::string_view payload);
// Appends the header of a frame whose payload of size bytes follows.
void Header(std::string& out, uint8_t type, size_t size);

// A run of cells as a cells frame's payload.
void AppendCells(std::string& out, int row, int column, const ChildCell* cells, int count);
// A scroll frame's payload.
void AppendScroll(std::string& out, int top, int bottom, int count);
// What a scroll frame does to a copy of the screen: the rows moved, the rows
// moved in blank. The arguments are taken as they are (checked before).
void ScrollRows(ChildScreen& screen, int top, int bottom, int count);

// Request frames split up: for each whole one, handle(type, payload);
// false when a frame is malformed (too long).
class FrameReader {
 public:
  template <typename Handle>
  bool Feed(const char* bytes, size_t size, Handle&& handle) {
    buffer_.append(bytes, size);
    size_t at = 0;
    bool ok = true;
    while (buffer_.size() - at >= kHeader) {
      uint32_t n = GetU32(buffer_.data() + at + 1);
      if (n > kMaxPayload) {
        ok = false;
        break;
      }
      if (buffer_.size() - at - kHeader < n) break;
      if (!handle(uint8_t(buffer_[at]), std::string_view(buffer_.data() + at + kHeader, n))) {
        ok = false;
        break;
      }
      at += kHeader + n;
    }
    buffer_.erase(0, at);
    return ok;
  }
  void Reset() { buffer_.clear(); }

 private:
  std::string buffer_;
};

}  // namespace childproto

// The viewer's copy of the child's screen, kept from the emulator's answers.
class ChildAnswers {
 public:
  // Applies the answers; bytes for the child are appended to toChild. False
  // (and nothing more applied, ever) at the first frame that is malformed or
  // does not fit the screen: the emulator is not to be believed.
  bool Feed(const char* bytes, size_t size, std::string& toChild);
  bool Broken() const { return broken_; }

  // A fresh emulator of this size: a blank screen, modes as at the start.
  void Reset(int columns, int rows);

  const ChildScreen& Screen() const { return screen_; }
  ChildScreen& Screen() { return screen_; }
  int MouseMode() const { return mouseMode_; }
  uint32_t Acked() const { return acked_; }
  // Whether anything on the screen changed since the flag was last cleared.
  bool changed = true;

 private:
  bool Apply(uint8_t type, std::string_view payload, std::string& toChild);
  bool Cells(std::string_view payload);

  childproto::FrameReader reader_;
  ChildScreen screen_;
  int mouseMode_ = 0;
  uint32_t acked_ = 0;
  bool broken_ = false;
};

}  // namespace qv
