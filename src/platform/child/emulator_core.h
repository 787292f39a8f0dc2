// The emulator process's side: libvterm 0.1.4's parser and state with the
// child's screen (emulator_screen.h), taking request frames
// (child_protocol.h) and giving answer frames. It runs in a process of its
// own (emulator/main.cpp) and nowhere else in the viewer; the fuzz target
// and the tests drive it directly, and hold it against the same emulator on
// libvterm's own screen layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child/child_protocol.h"
#include "platform/child/child_screen.h"

struct VTerm;
struct VTermScreen;

namespace qv {

class EmulatorScreen;

class EmulatorCore {
 public:
  // Where the cells are kept: our screen, or libvterm's screen layer (slow,
  // what ours is checked against).
  enum class Layer : uint8_t { Own, Libvterm };

  EmulatorCore(int columns, int rows, Layer layer = Layer::Own);
  ~EmulatorCore();
  EmulatorCore(const EmulatorCore&) = delete;
  EmulatorCore& operator=(const EmulatorCore&) = delete;

  // Takes request bytes (whole frames or pieces of them) and appends the
  // answers to out. False when the requests are malformed.
  bool Take(const char* bytes, size_t size, std::string& out);

  // The screen as the emulator has it now.
  void Read(ChildScreen& screen);

 private:
  friend struct EmulatorCallbacks;
  void Prop(int prop, int value);
  bool Handle(uint8_t type, std::string_view payload);
  void Input(std::string_view bytes);
  // Just past the first cursor restore in bytes from from on, or npos.
  size_t AfterRestore(std::string_view bytes, size_t from);
  void Resize(int columns, int rows);
  void Sent(int columns, int rows);
  void SendChanges();
  void SendState();
  void ReadCell(int column, int row, ChildCell& cell);
  void FlushOutput();

  VTerm* vt_ = nullptr;
  std::unique_ptr<EmulatorScreen> own_;
  VTermScreen* screen_ = nullptr;  // Layer::Libvterm only
  childproto::FrameReader reader_;
  std::string* out_ = nullptr;  // where answers go while a request is handled
  std::string toChild_;
  std::string scratch_;
  std::string held_;  // the end of the child's last output: a restore's first bytes
  ChildScreen sent_;  // the viewer's copy, as the answers so far made it
  ChildScreen now_;
  std::vector<ChildCell> row_;
  int columns_ = 0, rows_ = 0;
  bool cursorVisible_ = true, cursorBlink_ = true, altScreen_ = false;
  ChildCursorShape cursorShape_ = ChildCursorShape::Block;
  int mouseMode_ = 0;
};

}  // namespace qv
