// libFuzzer target: any byte string, cut into reads anywhere and with
// timeouts in between, is decoded or dropped; nothing is held for ever.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::KeyDecoder decoder(40'000'000);
  std::vector<qv::InputEvent> out;
  uint64_t now = 1'000'000'000;
  // The first byte chooses where reads are cut; bit 7 of a cut adds a pause
  // longer than the timeout.
  uint8_t cut = size > 0 ? data[0] : 0;
  size_t pos = size > 0 ? 1 : 0;
  while (pos < size) {
    size_t len = 1 + (cut & 0x0F);
    if (len > size - pos) len = size - pos;
    decoder.Feed(data + pos, len, now, out);
    pos += len;
    now += (cut & 0x80) ? 50'000'000 : 1'000'000;
    decoder.Expire(now, out);
    cut = uint8_t(cut * 37 + 11);
  }
  now += 1'000'000'000;
  decoder.Expire(now, out);
  if (decoder.DeadlineNs() != 0) std::abort();  // something stuck after its timeout
  for (const qv::InputEvent& e : out) {
    if (e.kind == qv::InputEvent::Kind::Pointer &&
        (e.pointer.column < 1 || e.pointer.row < 1 || e.pointer.buttons > 7)) {
      std::abort();
    }
  }
  return 0;
}
