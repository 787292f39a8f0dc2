// Reads an ANSI file the way a DOS text file is read: one character at a
// time, where a carriage return, a Ctrl-Z or the end of the data is a line
// end that a read does not pass. Buffered, so a large file costs one chunk of
// memory and a system call per chunk.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pc/byte_scan.h"

namespace qv {

constexpr uint8_t kCtrlZ = 26;

class AnsiReader {
 public:
  static constexpr size_t kChunkSize = 64 * 1024;
  static constexpr int kNothing = -1;  // what a read at a line end delivers

  AnsiReader() = default;
  ~AnsiReader() { Close(); }
  AnsiReader(const AnsiReader&) = delete;
  AnsiReader& operator=(const AnsiReader&) = delete;

  // Opens a file for reading; a failure throws FatalError with the DOS code.
  void OpenFile(const std::string& path);
  // Reads from a descriptor the caller opened (a pipe, say); closes it.
  void OpenDescriptor(int fd);
  // Reads from memory the caller keeps alive (tests, benchmarks, fuzzing),
  // a chunk at a time as from a file, the first one at once.
  void OpenBytes(std::string_view bytes);
  void Close();

  // The next character, or kNothing at a line end (which stays unread).
  int Read() {
    if (cur_ == end_ && !Refill()) return kNothing;
    uint8_t c = *cur_;
    if (c == '\r' || c == kCtrlZ) return kNothing;
    ++cur_;
    return c;
  }
  // At a carriage return, a Ctrl-Z or the end of the data.
  bool AtLineEnd() {
    // What is buffered is followed by a carriage return: a byte that is no
    // line end is never the end of the buffer.
    if (!kLineEnds[*cur_]) return false;
    return cur_ != end_ || !Refill() || kLineEnds[*cur_];
  }
  // At a Ctrl-Z or the end of the data: nothing more is shown.
  bool AtEnd() {
    int c = Peek();
    return c == kNothing || c == kCtrlZ;
  }
  // Passes a carriage return and a line feed right after it.
  void SkipLineEnd() {
    if (Peek() != '\r') return;
    Skip();
    if (Peek() == '\n') Skip();
  }
  // The characters from here on that a display step writes as they are:
  // none is an ESC, a BEL (which waits), a line end, or a backspace or line
  // feed (which move the cursor). At most max, and only what is buffered;
  // Take passes them.
  std::string_view OrdinaryRun(size_t max) {
    if (cur_ == end_ && !Refill()) return {};
    const uint8_t* p = cur_;
    const uint8_t* stop = size_t(end_ - cur_) > max ? cur_ + max : end_;
    while (stop - p >= 16) {
      // Every byte acted on is a control character below 28; most of those
      // below 28 that a picture holds are among them.
      for (unsigned m = AtMostMask16<27>(p); m != 0; m &= m - 1) {
        const uint8_t* at = p + std::countr_zero(m);
        if (kRunStops[*at]) return {reinterpret_cast<const char*>(cur_), size_t(at - cur_)};
      }
      p += 16;
    }
    while (p < stop && !kRunStops[*p]) ++p;
    return {reinterpret_cast<const char*>(cur_), size_t(p - cur_)};
  }
  // The next n bytes when that many are buffered (line ends among them
  // included), else nullptr. Take passes the ones used.
  const uint8_t* Buffered(size_t n) const { return size_t(end_ - cur_) >= n ? cur_ : nullptr; }
  void Take(size_t n) { cur_ += n; }
  // Bytes taken from the data so far.
  uint64_t Offset() const { return bufferOffset_ + uint64_t(cur_ - base_); }

 private:
  int Peek() {
    if (cur_ == end_ && !Refill()) return kNothing;
    return *cur_;
  }
  void Skip() { ++cur_; }
  bool Refill();
  void StartBuffer();  // empty, to be filled by the first Refill

  static constexpr std::array<bool, 256> kLineEnds = [] {
    std::array<bool, 256> ends{};
    ends['\r'] = ends[kCtrlZ] = true;
    return ends;
  }();
  static constexpr std::array<bool, 256> kRunStops = [] {
    std::array<bool, 256> stops{};
    for (uint8_t c : {uint8_t{27}, uint8_t{7}, uint8_t{'\r'}, kCtrlZ, uint8_t{8}, uint8_t{'\n'}}) {
      stops[c] = true;
    }
    return stops;
  }();

  // Where nothing is buffered: a carriage return to stand at end_.
  static constexpr uint8_t kEndMark = '\r';

  int fd_ = -1;
  bool eof_ = true;
  const uint8_t* source_ = nullptr;  // the rest of OpenBytes' bytes
  const uint8_t* sourceEnd_ = nullptr;
  std::unique_ptr<uint8_t[]> buffer_;  // kChunkSize bytes and the end mark
  const uint8_t* base_ = &kEndMark;  // where the buffered bytes start
  const uint8_t* cur_ = &kEndMark;
  const uint8_t* end_ = &kEndMark;
  uint64_t bufferOffset_ = 0;  // of the byte at base_
};

}  // namespace qv
