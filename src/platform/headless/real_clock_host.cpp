/*
 * Reads the monotonic clock into the host's watch and sleeps until deadlines on that same clock.
 */
#include "platform/headless/real_clock_host.h"

#include <time.h>

#include <cerrno>

namespace qv {

uint64_t RealClockHost::NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  watch_.nowNs =
      static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
  return watch_.nowNs;
}

void RealClockHost::Sleep(uint64_t untilNs, SleepReason) {
  ++sleeps;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(untilNs / 1'000'000'000ull);
  ts.tv_nsec = static_cast<long>(untilNs % 1'000'000'000ull);
  // The deadline is absolute, so retrying after a signal does not lengthen the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace qv
