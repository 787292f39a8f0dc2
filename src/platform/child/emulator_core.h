// The emulator process's side: libvterm 0.1.4 with the child's screen, taking
// request frames (child_protocol.h) and giving answer frames. It runs in a
// process of its own (emulator/main.cpp) and nowhere else in the viewer; the
// fuzz target and the tests drive it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child/child_protocol.h"
#include "platform/child/child_screen.h"

struct VTerm;
struct VTermScreen;

namespace qv {

class EmulatorCore {
 public:
  EmulatorCore(int columns, int rows);
  ~EmulatorCore();
  EmulatorCore(const EmulatorCore&) = delete;
  EmulatorCore& operator=(const EmulatorCore&) = delete;

  // Takes request bytes (whole frames or pieces of them) and appends the
  // answers to out. False when the requests are malformed.
  bool Take(const char* bytes, size_t size, std::string& out);

  // The screen as libvterm has it now, read cell by cell.
  void Read(ChildScreen& screen);

 private:
  friend struct EmulatorCallbacks;
  bool Handle(uint8_t type, std::string_view payload);
  void Resize(int columns, int rows);
  void Sent(int columns, int rows);
  void SendChanges();
  void SendState();
  void ReadCell(int column, int row, ChildCell& cell);
  void FlushOutput();

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  childproto::FrameReader reader_;
  std::string* out_ = nullptr;  // where answers go while a request is handled
  std::string toChild_;
  std::string scratch_;
  ChildScreen sent_;  // the viewer's copy, as the answers so far made it
  ChildScreen now_;
  int columns_ = 0, rows_ = 0;
  bool cursorVisible_ = true, cursorBlink_ = true, altScreen_ = false;
  ChildCursorShape cursorShape_ = ChildCursorShape::Block;
  int mouseMode_ = 0;
};

}  // namespace qv
