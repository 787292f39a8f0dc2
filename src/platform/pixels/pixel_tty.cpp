/*
 * Holds the timed exchange with a terminal: a query is written, input is gathered until a
 * predicate finds the expected reply or the deadline passes, and the parsers of pixel_probe
 * separate replies from typed bytes. ProbePixels and CheckSixel both work this way and append the
 * leftovers to rest in the order they arrived. DrainTyped and GiveBackTyped deal with the typed
 * bytes afterwards.
 */
#include "platform/pixels/pixel_tty.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <array>

#include "platform/palette.h"
#include "platform/pixels/pixel_encode.h"

namespace qv {
namespace {

uint64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1'000'000u;
}

void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = write(fd, s.data() + done, s.size() - done);
    if (w > 0) {
      done += size_t(w);
    } else if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
      // A full non-blocking descriptor is waited on for up to 100 ms before the next try, rather
      // than spinning on write.
      pollfd pfd{fd, POLLOUT, 0};
      poll(&pfd, 1, 100);
    } else {
      return;
    }
  }
}

// Reads until done(got) or the time is up.
template <typename Done>
std::string ReadUntil(int fd, int waitMs, Done done) {
  std::string got;
  // The deadline is fixed once, so replies that trickle in cannot stretch the wait.
  const uint64_t until = MonotonicMs() + uint64_t(waitMs);
  while (!done(got)) {
    uint64_t now = MonotonicMs();
    // This test also keeps the unsigned until - now below from wrapping round.
    if (now >= until) break;
    pollfd pfd{fd, POLLIN, 0};
    int r = poll(&pfd, 1, int(until - now));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, size_t(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      break;
    }
  }
  return got;
}

bool HasCursorReport(const std::string& s) {
  int row, column;
  return ParseCursorReport(s, row, column);
}

}  // namespace

std::string ReadUntilAttributes(int fd, int waitMs) {
  return ReadUntil(fd, waitMs, [](const std::string& s) { return ParsePixelReport(s).attributes; });
}

PixelReport ProbePixels(int in, int out, int waitMs, std::string& rest) {
  // The attributes request goes last because its answer ends the read; an answer arriving after it
  // could be left in the input.
  WriteAll(out, PixelQuery() + "\x1b[c");
  std::string got = ReadUntilAttributes(in, waitMs);
  PixelReport r = ParsePixelReport(got);
  rest += WithoutPixelReplies(got);
  return r;
}

SixelCheck CheckSixel(int in, int out, int waitMs, std::string& rest) {
  WriteAll(out, kCursorQuery);
  std::string before = ReadUntil(in, waitMs, HasCursorReport);
  int row0 = 0, column0 = 0;
  // With no starting position there is nothing to compare against, so no sixel is sent.
  if (!ParseCursorReport(before, row0, column0)) {
    rest += WithoutCursorReports(before);
    return SixelCheck::Unknown;
  }
  // One band of six black pixels, which the picture covers at once.
  const std::array<Rgb, 16> palette{};
  const uint8_t pixels[6] = {};
  IndexedView v{pixels, 1, 6, 1, &palette};
  std::string probe;
  AppendSixel(probe, v);
  // The position is asked for after the image, so the answer tells where drawing it left the
  // cursor.
  WriteAll(out, probe + kCursorQuery);
  std::string after = ReadUntil(in, waitMs, HasCursorReport);
  int row1 = 0, column1 = 0;
  bool told = ParseCursorReport(after, row1, column1);
  // Done before the test of told, so typed bytes are kept on either outcome.
  rest += WithoutCursorReports(before) + WithoutCursorReports(after);
  if (!told) return SixelCheck::Unknown;
  // A drawing terminal leaves the cursor in the image's row (or the next);
  // the sixel's text is some forty characters.
  bool still = row1 - row0 >= 0 && row1 - row0 <= 1 && column1 - column0 >= 0 &&
               column1 - column0 <= 1;
  // From column 1, forty printed characters would end at column 41, a difference of 40, which
  // gives Printed.
  return still ? SixelCheck::Drawn : SixelCheck::Printed;
}

void DrainTyped(int tty, std::string& typed) {
  for (;;) {
    pollfd pfd{tty, POLLIN, 0};
    // A zero timeout makes this return as soon as nothing is waiting.
    if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN)) return;
    char buf[512];
    ssize_t n = read(tty, buf, sizeof buf);
    if (n <= 0) return;
    typed.append(buf, size_t(n));
  }
}

bool GiveBackTyped(int tty, const std::string& typed) {
  for (char c : typed) {
    // The ioctl takes one byte at a time, so on failure the bytes before this one have already
    // been put back.
    if (ioctl(tty, TIOCSTI, &c) != 0) return false;
  }
  return true;
}

}  // namespace qv
