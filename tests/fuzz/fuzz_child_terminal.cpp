// libFuzzer target: whatever a child writes, cut anywhere and mixed with
// resizes that grow and shrink (1-120 x 1-50, chosen by the input) and with
// input for the child, goes through the whole way the viewer sends it: the
// canonical form, the requests, the emulator, the answers. Nothing crashes,
// every answer fits, and the viewer's copy of the screen is the emulator's
// own, cell for cell, after every sync, as is libvterm's own screen given
// the same requests; the user's bytes on their way to a child are split
// without losing any held for ever.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/child/child_canon.h"
#include "platform/child/child_protocol.h"
#include "platform/child/emulator_core.h"
#include "platform/terminal/child_input.h"

namespace {

using namespace qv::childproto;

struct Pipeline {
  qv::ChildCanon canon;
  qv::EmulatorCore core{80, 25};
  qv::EmulatorCore reference{80, 25, qv::EmulatorCore::Layer::Libvterm};
  qv::ChildAnswers answers;
  std::string requests, replies, referenceReplies, toChild, canonical;
  uint32_t serial = 0;

  void Send() {
    replies.clear();
    if (!core.Take(requests.data(), requests.size(), replies)) std::abort();
    referenceReplies.clear();
    if (!reference.Take(requests.data(), requests.size(), referenceReplies)) std::abort();
    requests.clear();
    // The answers cut in two, as a socket may give them.
    size_t half = replies.size() / 2;
    if (!answers.Feed(replies.data(), half, toChild)) std::abort();
    if (!answers.Feed(replies.data() + half, replies.size() - half, toChild)) std::abort();
    if (toChild.size() > (8u << 20)) std::abort();
    toChild.clear();
  }
  void Size(int columns, int rows) {
    std::string p;
    PutU16(p, unsigned(columns));
    PutU16(p, unsigned(rows));
    Frame(requests, kSize, p);
    canon.SetRepeatLimit(size_t(columns < 2 ? 2 : columns) * size_t(rows));
  }
  void Feed(const uint8_t* data, size_t size) {
    canonical.clear();
    canon.Feed(reinterpret_cast<const char*>(data), size, canonical);
    Frame(requests, kFeed, canonical);
  }
  void Sync(int columns, int rows) {
    std::string p;
    PutU32(p, ++serial);
    Frame(requests, kSync, p);
    Send();
    if (answers.Acked() != serial) std::abort();
    const qv::ChildScreen& got = answers.Screen();
    qv::ChildScreen want;
    core.Read(want);
    // At least two columns: a wide character needs them.
    int wantColumns = columns < 2 ? 2 : columns;
    if (want.columns != wantColumns || want.rows != rows) std::abort();
    if (got.columns != want.columns || got.rows != want.rows) std::abort();
    if (got.cells != want.cells) std::abort();
    if (got.cursorColumn != want.cursorColumn || got.cursorRow != want.cursorRow) std::abort();
    if (got.altScreen != want.altScreen || got.cursorVisible != want.cursorVisible) std::abort();
    qv::ChildScreen shown;
    reference.Read(shown);
    if (shown.columns != want.columns || shown.rows != want.rows || shown.cells != want.cells) std::abort();
    if (shown.cursorColumn != want.cursorColumn || shown.cursorRow != want.cursorRow) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int columns = 1 + data[0] % 120, rows = 1 + data[1] % 50;
  Pipeline p;
  p.answers.Reset(80, 25);
  p.Size(columns, rows);
  qv::ChildInputSplitter splitter;
  std::vector<qv::ChildInputPiece> pieces;
  uint64_t now = 1'000'000'000;
  size_t pos = 2;
  uint8_t cut = data[0] ^ data[1];
  while (pos < size) {
    // A byte of the input says how the next piece goes, the rest is output.
    uint8_t how = data[pos++];
    size_t len = 1 + (how & 0x3F);
    if (len > size - pos) len = size - pos;
    p.Feed(data + pos, len);
    splitter.Feed(data + pos, len, now, pieces);
    pos += len;
    now += (how & 0x80) ? 50'000'000 : 1'000'000;
    splitter.Expire(now, pieces);
    if ((how & 0xC0) == 0xC0 && pos < size) {
      // A new size from the next byte: anything from 1 x 1 to 120 x 50.
      uint8_t s = data[pos++];
      columns = 1 + (s * 7 + cut) % 120;
      rows = 1 + (s + cut * 3) % 50;
      p.Size(columns, rows);
    }
    for (const qv::ChildInputPiece& piece : pieces) {
      std::string q;
      if (piece.kind == qv::ChildInputPiece::Kind::Key) {
        q += char(piece.key.code);
        q += char(piece.key.mods);
        PutU32(q, uint32_t(piece.key.text));
        Frame(p.requests, kKey, q);
      } else if (piece.kind == qv::ChildInputPiece::Kind::Mouse) {
        PutU16(q, unsigned(piece.mouse.column));
        PutU16(q, unsigned(piece.mouse.row));
        q += char(piece.mouse.button);
        q += char(piece.mouse.pressed);
        q += char(piece.mouse.mods);
        Frame(p.requests, kMouse, q);
      } else if (piece.kind == qv::ChildInputPiece::Kind::Bytes) {
        Frame(p.requests, kBytes, piece.bytes);
      }
    }
    pieces.clear();
    if (how & 0x20) {
      p.Sync(columns, rows);
    } else {
      p.Send();
    }
    cut = uint8_t(cut * 37 + 11);
  }
  p.Sync(columns, rows);
  splitter.Expire(now + 1'000'000'000, pieces);
  if (splitter.DeadlineNs() != 0) std::abort();
  return 0;
}
