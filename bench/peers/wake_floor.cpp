// The cost of waking up at all on this machine: a process that does nothing
// but sleep a period at a time (10 ms by default, as the main menu's arrows
// do between steps; a presenter's frame period for a fair comparison).
// Prints its share of a core over the given seconds.
//   wake_floor [seconds [period_ms]]
#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

double Seconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  double periodMs = argc > 2 ? std::atof(argv[2]) : 10;
  if (!(periodMs >= 0.1 && periodMs <= 1000)) periodMs = 10;
  const double start = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  long wakeups = 0;
  const long periodNs = long(periodMs * 1e6);
  const timespec step{periodNs / 1'000'000'000, periodNs % 1'000'000'000};
  while (Seconds(CLOCK_MONOTONIC) - start < seconds) {
    ppoll(nullptr, 0, &step, nullptr);
    ++wakeups;
  }
  const double took = Seconds(CLOCK_MONOTONIC) - start;
  std::printf(
      "wake-up floor: a process that only sleeps %g ms at a time, %.0f s: %.2f %% of a core, %.0f "
      "wake-ups/s\n",
      periodMs, took, 100 * (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / took, wakeups / took);
  return 0;
}
