// Turns the bytes a terminal sends into PC key presses (character and BIOS
// scan code) and mouse reports. Pure: the caller reads the bytes and the
// clock. Every byte string is decoded or dropped; a partial sequence at the
// end of a read is held until more bytes come or its deadline passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace qv {

constexpr uint64_t kDefaultEscTimeoutNs = 40'000'000;

class KeyDecoder {
 public:
  explicit KeyDecoder(uint64_t escTimeoutNs = kDefaultEscTimeoutNs) : escTimeoutNs_(escTimeoutNs) {}

  // Decodes the bytes read at nowNs. Key events are presses, and releases
  // where the terminal reports them (kitty protocol events); pointer events
  // carry 1-based terminal cells and the buttons held (left 1, right 2,
  // middle 4).
  void Feed(const uint8_t* data, size_t size, uint64_t nowNs, std::vector<InputEvent>& out);
  void Feed(const std::string& bytes, uint64_t nowNs, std::vector<InputEvent>& out) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nowNs, out);
  }

  // When the held bytes must be decided on their own (0 when none are held).
  uint64_t DeadlineNs() const {
    return held_.empty() && !discarding_ ? 0 : heldSinceNs_ + escTimeoutNs_;
  }

  // Decides the held bytes once nowNs has reached the deadline: a lone Esc
  // becomes the Esc key, a cut sequence is dropped.
  void Expire(uint64_t nowNs, std::vector<InputEvent>& out);

  // Whether the terminal reports key releases (the kitty protocol, where
  // every key comes as a CSI sequence). Keys that still come as plain bytes
  // then, such as pasted text, are released at once: nothing else will.
  void SetKeyReleases(bool reported) { keyReleases_ = reported; }

  // Forgets held bytes and button state (after the terminal was handed away).
  void Reset();

 private:
  enum class Step : uint8_t { Done, NeedMore };
  // Each decodes the sequence at p (n bytes available), setting used.
  Step DecodeOne(const uint8_t* p, size_t n, size_t& used, std::vector<InputEvent>& out);
  Step DecodeCsi(const uint8_t* p, size_t n, size_t& used, std::vector<InputEvent>& out);
  Step DecodeSs3(const uint8_t* p, size_t n, size_t& used, std::vector<InputEvent>& out);
  Step DecodeUtf8(const uint8_t* p, size_t n, size_t& used, std::vector<InputEvent>& out);
  void DecodeHeld(std::vector<InputEvent>& out);
  void MouseSgr(const uint8_t* p, size_t len, bool release, std::vector<InputEvent>& out);
  void Mouse(int cb, int x, int y, bool release, std::vector<InputEvent>& out);

  uint64_t escTimeoutNs_;
  std::string held_;  // bytes of a sequence not yet complete
  uint64_t heldSinceNs_ = 0;
  bool discarding_ = false;  // inside an over-long control sequence
  uint8_t buttons_ = 0;
  bool keyReleases_ = false;
};

}  // namespace qv
