/*
 * Splits the bytes a terminal sends into plain runs, cursor keys, mouse reports and paste marks.
 * Feed puts any held bytes before the new ones and calls One until the input is used up or One
 * needs more; the unfinished tail is then held with the time. Expire gives that tail out as plain
 * bytes once its deadline has come, which is how a lone Esc gets through when nothing follows it.
 */
#include "platform/terminal/child_input.h"

#include <cstdlib>

namespace qv {
namespace {

constexpr size_t kMaxSequence = 64;  // longer "sequences" pass on as plain bytes

ChildKeyCode CursorKey(uint8_t final) {
  switch (final) {
    case 'A':
      return ChildKeyCode::Up;
    case 'B':
      return ChildKeyCode::Down;
    case 'C':
      return ChildKeyCode::Right;
    case 'D':
      return ChildKeyCode::Left;
    case 'H':
      return ChildKeyCode::Home;
    case 'F':
      return ChildKeyCode::End;
    default:
      return ChildKeyCode::None;
  }
}

// The numbers of a parameter string "a;b;c" (missing ones 0).
std::vector<int> Numbers(const std::string& s) {
  // Starting with one 0 means an empty string gives {0}, and "5;;7" gives {5, 0, 7}. Other
  // characters are skipped.
  std::vector<int> v(1, 0);
  for (char c : s) {
    if (c == ';') {
      v.push_back(0);
    } else if (c >= '0' && c <= '9') {
      // The cap keeps the next multiplication by ten far from int overflow, however many digits
      // arrive.
      v.back() = std::min(v.back() * 10 + (c - '0'), 100000);
    }
  }
  return v;
}

uint8_t ModsFromSgr(int cb) {
  return uint8_t(((cb & 4) ? kChildShift : 0) | ((cb & 8) ? kChildAlt : 0) |
                 ((cb & 16) ? kChildCtrl : 0));
}

}  // namespace

void ChildInputSplitter::Raw(const uint8_t* p, size_t n, std::vector<ChildInputPiece>& out) {
  if (n == 0) return;
  // Extends the last piece if it is plain too, so neighbouring runs come out as one.
  if (out.empty() || out.back().kind != ChildInputPiece::Kind::Bytes) out.emplace_back();
  out.back().bytes.append(reinterpret_cast<const char*>(p), n);
}

// Takes one unit from the front of p, where n must be at least 1, and sets used to its length. On
// NeedMore nothing has been added to out, so the same bytes can be parsed again later.
ChildInputSplitter::Step ChildInputSplitter::One(const uint8_t* p, size_t n, size_t& used,
                                                 std::vector<ChildInputPiece>& out) {
  if (p[0] != 0x1B) {
    size_t k = 1;
    while (k < n && p[k] != 0x1B) ++k;
    Raw(p, k, out);
    used = k;
    return Step::Done;
  }
  if (n < 2) return Step::NeedMore;
  if (p[1] == 'O') {
    // Alt with a capital O begins the same way, so it too waits for a third byte or for Expire.
    if (n < 3) return Step::NeedMore;
    used = 3;
    if (ChildKeyCode code = CursorKey(p[2]); code != ChildKeyCode::None) {
      ChildInputPiece piece;
      piece.kind = ChildInputPiece::Kind::Key;
      piece.key.code = code;
      out.push_back(piece);
    } else {
      Raw(p, 3, out);
    }
    return Step::Done;
  }
  if (p[1] != '[') {
    Raw(p, 1, out);  // Esc, or Alt with the next key: as typed
    used = 1;
    return Step::Done;
  }
  size_t k = 2;
  while (k < n && p[k] >= 0x20 && p[k] <= 0x3F) ++k;
  if (k >= n) {
    // Without this limit a sequence that never ends would be held and grow with each Feed.
    if (n >= kMaxSequence) {
      Raw(p, n, out);
      used = n;
      return Step::Done;
    }
    return Step::NeedMore;
  }
  used = k + 1;
  uint8_t final = p[k];
  std::string params(reinterpret_cast<const char*>(p + 2), k - 2);
  ChildInputPiece piece;
  if (ChildKeyCode code = CursorKey(final);
      code != ChildKeyCode::None &&
      (params.empty() || (params.starts_with("1;") &&
                          params.find_first_not_of("0123456789;") == std::string::npos))) {
    piece.kind = ChildInputPiece::Kind::Key;
    piece.key.code = code;
    if (!params.empty()) {
      std::vector<int> v = Numbers(params);
      // The modifier field is one more than its bits: "1;5" gives m = 4. A missing field, 0 or 1
      // means no modifiers.
      int m = v.size() > 1 ? v[1] - 1 : 0;
      piece.key.mods = uint8_t(m > 0 ? m & 7 : 0);
    }
    out.push_back(piece);
    return Step::Done;
  }
  if ((final == 'M' || final == 'm') && params.starts_with("<")) {
    std::vector<int> v = Numbers(params.substr(1));
    // Reports count cells from 1: "<0;10;5" becomes column 9, row 4. Anything but three numbers
    // falls through to plain bytes.
    if (v.size() == 3) {
      int cb = v[0];
      piece.kind = ChildInputPiece::Kind::Mouse;
      piece.mouse.column = std::max(v[1] - 1, 0);
      piece.mouse.row = std::max(v[2] - 1, 0);
      piece.mouse.mods = ModsFromSgr(cb);
      if (cb & 64) {
        // Bit 64 marks the wheel: 64 gives button 4, 65 gives button 5.
        piece.mouse.button = (cb & 1) ? 5 : 4;
        piece.mouse.pressed = final == 'M';
        if (cb & 2) piece.mouse.button = 0;  // sideways wheels: nothing the emulator knows
      } else if (!(cb & 32) && (cb & 3) != 3) {
        // Reached only without the motion bit (32) and with low bits other than 3, so the index
        // stays within 0 to 2. Other reports go out with position and modifiers alone.
        static constexpr int kButtons[3] = {1, 2, 3};
        piece.mouse.button = kButtons[cb & 3];
        piece.mouse.pressed = final == 'M';
      }
      out.push_back(piece);
      return Step::Done;
    }
  }
  if (final == '~' && (params == "200" || params == "201")) {
    piece.kind =
        params == "200" ? ChildInputPiece::Kind::PasteStart : ChildInputPiece::Kind::PasteEnd;
    out.push_back(piece);
    return Step::Done;
  }
  // A complete sequence not recognised above passes on unchanged.
  Raw(p, used, out);
  return Step::Done;
}

void ChildInputSplitter::Feed(const uint8_t* data, size_t size, uint64_t nowNs,
                              std::vector<ChildInputPiece>& out) {
  std::string buf;
  const uint8_t* p = data;
  size_t n = size;
  if (!held_.empty()) {
    // The copy lets held_ be cleared here and refilled below while p still points into buf.
    buf = held_;
    buf.append(reinterpret_cast<const char*>(data), size);
    held_.clear();
    p = reinterpret_cast<const uint8_t*>(buf.data());
    n = buf.size();
  }
  size_t i = 0;
  while (i < n) {
    size_t used = 0;
    if (One(p + i, n - i, used, out) == Step::NeedMore) {
      held_.assign(reinterpret_cast<const char*>(p + i), n - i);
      // Restarts the wait whenever a Feed ends in an unfinished sequence.
      heldSinceNs_ = nowNs;
      return;
    }
    i += used;
  }
}

void ChildInputSplitter::Expire(uint64_t nowNs, std::vector<ChildInputPiece>& out) {
  if (held_.empty() || nowNs < DeadlineNs()) return;
  // Not parsed again: a held Esc [ 1 goes out as three plain bytes.
  Raw(reinterpret_cast<const uint8_t*>(held_.data()), held_.size(), out);
  held_.clear();
}

}  // namespace qv
