// libFuzzer target: the emulator's answers as a broken or hostile emulator
// might send them. The viewer's copy of the screen never goes out of shape
// and nothing crashes; the first frame that does not fit stops it for good.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/child/child_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  qv::ChildAnswers answers;
  answers.Reset(1 + data[0] % 120, 1 + data[1] % 50);
  std::string toChild;
  size_t step = 1 + data[2] % 64;
  bool broken = false;
  for (size_t at = 3; at < size; at += step) {
    bool ok = answers.Feed(reinterpret_cast<const char*>(data + at), std::min(step, size - at), toChild);
    if (broken && ok) std::abort();  // once broken, always
    broken = !ok;
    const qv::ChildScreen& s = answers.Screen();
    if (s.columns < 1 || s.rows < 1 || s.columns > qv::childproto::kMaxSide ||
        s.rows > qv::childproto::kMaxSide)
      std::abort();
    if (s.cells.size() != size_t(s.columns) * size_t(s.rows)) std::abort();
    if (s.cursorColumn < 0 || s.cursorColumn >= s.columns || s.cursorRow < 0 || s.cursorRow >= s.rows)
      std::abort();
    for (const qv::ChildCell& c : s.cells)
      if (c.width > 2 || uint8_t(c.fg.kind) > 2 || uint8_t(c.bg.kind) > 2) std::abort();
  }
  if (broken != answers.Broken()) std::abort();
  return 0;
}
