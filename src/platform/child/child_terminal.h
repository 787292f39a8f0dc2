// The child's terminal: libvterm 0.1.4 behind plain calls. The child's output
// goes in, its screen (ChildScreen) comes out; input for the child goes in as
// raw bytes or as keys, pointer events and paste marks, and comes out as the
// bytes to write to the child, encoded for the modes the child set, together
// with the emulator's answers to the child's queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/child/child_screen.h"

struct VTerm;
struct VTermScreen;

namespace qv {

class ChildTerminal {
 public:
  ChildTerminal(int columns, int rows);
  ~ChildTerminal();
  ChildTerminal(const ChildTerminal&) = delete;
  ChildTerminal& operator=(const ChildTerminal&) = delete;

  // The child's output. Any bytes at all: fed to the emulator in small pieces,
  // with what is known to break it kept out.
  void Feed(const char* bytes, size_t size);
  void Feed(std::string_view bytes) { Feed(bytes.data(), bytes.size()); }
  // At least 2 columns and 1 row, whatever is asked.
  void Resize(int columns, int rows);

  // Input for the child.
  void SendBytes(std::string_view bytes);  // as typed, unchanged
  void SendKey(const ChildKey& key);
  void SendMouse(const ChildMouse& mouse);
  void StartPaste();  // marks reach the child only when it asked for them
  void EndPaste();
  // What is to be written to the child, taken out (bounded: a child that
  // never reads loses the oldest input beyond kMaxPendingInput).
  std::string TakeOutput();
  bool HasOutput() const { return !out_.empty(); }
  static constexpr size_t kMaxPendingInput = 1 << 20;

  // Whether the screen changed since it was last taken.
  bool Changed() const { return changed_; }
  // The screen as it is now.
  const ChildScreen& Screen();
  bool MouseWanted() const { return mouseMode_ != 0; }
  // What the child tracks: 0 none, 1 presses, 2 drags, 3 any motion.
  int MouseMode() const { return mouseMode_; }
  // Bytes of output fed so far.
  uint64_t BytesFed() const { return fed_; }

 private:
  friend struct ChildTerminalCallbacks;
  void FeedGuarded(const char* bytes, size_t size);
  void Write(const char* bytes, size_t size);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  ChildScreen shot_;
  bool changed_ = true;
  bool cursorVisible_ = true, cursorBlink_ = true, altScreen_ = false;
  ChildCursorShape cursorShape_ = ChildCursorShape::Block;
  int mouseMode_ = 0;
  std::string out_;
  uint64_t fed_ = 0;
  // The guard against CSI sequences with more parameters than libvterm keeps.
  enum class Scan : uint8_t { Ground, Escape, Csi };
  Scan scan_ = Scan::Ground;
  int separators_ = 0;
  bool dropping_ = false;
  std::string csi_;     // the CSI sequence held until its final byte
  std::string escape_;  // intermediates of an escape not yet ended
  bool plainCsi_ = true;
  // The last character written (UTF-8), which a repeat (CSI b) writes again
  // itself: libvterm 0.1.4 crashes repeating a wide one past the right edge.
  std::string lastGlyph_ = " ";
  void NoteText(const char* p, size_t n);
  // C1 controls written as UTF-8 (C2 80-9F) are dropped: libvterm 0.1.4
  // prints them as characters of width -1, which breaks insert mode.
  bool heldC2_ = false;
  void AppendText(std::string& out, const char* p, size_t n, bool atChunkEnd);
};

}  // namespace qv
