// libFuzzer target: whatever a child writes, cut anywhere and mixed with
// growing resizes and input for the child, never crashes its terminal, and the
// screen taken from it is always whole; the user's bytes on their way to a
// child are split without losing any held for ever.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/child/child_terminal.h"
#include "platform/terminal/child_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int columns = 1 + data[0] % 120, rows = 1 + data[1] % 50;
  qv::ChildTerminal terminal(columns, rows);
  qv::ChildInputSplitter splitter;
  std::vector<qv::ChildInputPiece> pieces;
  uint64_t now = 1'000'000'000;
  size_t pos = 2;
  uint8_t cut = data[0] ^ data[1];
  while (pos < size) {
    size_t len = 1 + (cut & 0x3F);
    if (len > size - pos) len = size - pos;
    terminal.Feed(reinterpret_cast<const char*>(data + pos), len);
    splitter.Feed(data + pos, len, now, pieces);
    pos += len;
    now += (cut & 0x80) ? 50'000'000 : 1'000'000;
    splitter.Expire(now, pieces);
    // Growing only: libvterm 0.1.4 still breaks on some shrinks after
    // hostile output (a known limit, not yet guarded).
    if ((cut & 0x41) == 0x41) {
      columns += 1 + cut % 7, rows += 1 + cut % 5;
      if (columns > 200) columns = 200;
      if (rows > 80) rows = 80;
      terminal.Resize(columns, rows);
    }
    for (const qv::ChildInputPiece& p : pieces) {
      if (p.kind == qv::ChildInputPiece::Kind::Key) terminal.SendKey(p.key);
      if (p.kind == qv::ChildInputPiece::Kind::Mouse) terminal.SendMouse(p.mouse);
      if (p.kind == qv::ChildInputPiece::Kind::Bytes) terminal.SendBytes(p.bytes);
    }
    pieces.clear();
    if (terminal.TakeOutput().size() > qv::ChildTerminal::kMaxPendingInput) std::abort();
    const qv::ChildScreen& s = terminal.Screen();
    // At least two columns: a wide character needs them.
    int wantColumns = columns < 2 ? 2 : columns;
    if (s.columns != wantColumns || s.rows != rows) std::abort();
    if (s.cells.size() != size_t(wantColumns) * size_t(rows)) std::abort();
    if (s.cursorColumn < 0 || s.cursorColumn >= wantColumns || s.cursorRow < 0 ||
        s.cursorRow >= rows)
      std::abort();
    cut = uint8_t(cut * 37 + 11);
  }
  splitter.Expire(now + 1'000'000'000, pieces);
  if (splitter.DeadlineNs() != 0) std::abort();
  return 0;
}
