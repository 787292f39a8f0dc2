// The user's bytes on their way to a child. They pass on as the terminal sent
// them, except the few whose form depends on the child's own terminal modes,
// which the child's emulator encodes anew: cursor keys (normal or application
// mode), mouse reports (only when the child asked, in its encoding) and the
// marks around a paste (only when the child asked for them). Pure: bytes and
// the clock in, pieces out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/child/child_screen.h"

namespace qv {

struct ChildInputPiece {
  enum class Kind : uint8_t { Bytes, Key, Mouse, PasteStart, PasteEnd };
  Kind kind = Kind::Bytes;
  std::string bytes;
  ChildKey key;
  ChildMouse mouse;
};

class ChildInputSplitter {
 public:
  explicit ChildInputSplitter(uint64_t holdNs = 40'000'000) : holdNs_(holdNs) {}

  void Feed(const uint8_t* data, size_t size, uint64_t nowNs, std::vector<ChildInputPiece>& out);
  // A sequence cut at the end of a read that nothing completed by its
  // deadline passes on as it is (a lone Esc, say).
  void Expire(uint64_t nowNs, std::vector<ChildInputPiece>& out);
  uint64_t DeadlineNs() const { return held_.empty() ? 0 : heldSinceNs_ + holdNs_; }
  void Reset() { held_.clear(); }

 private:
  enum class Step : uint8_t { Done, NeedMore };
  Step One(const uint8_t* p, size_t n, size_t& used, std::vector<ChildInputPiece>& out);
  static void Raw(const uint8_t* p, size_t n, std::vector<ChildInputPiece>& out);

  uint64_t holdNs_;
  std::string held_;
  uint64_t heldSinceNs_ = 0;
};

}  // namespace qv
