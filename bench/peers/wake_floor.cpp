// The cost of waking up at all on this machine: a process that does nothing
// but sleep 10 ms at a time, as the main menu's arrows do between steps.
// Prints its share of a core over the given seconds.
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
  const double start = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  long wakeups = 0;
  const timespec step{0, 10'000'000};
  while (Seconds(CLOCK_MONOTONIC) - start < seconds) {
    ppoll(nullptr, 0, &step, nullptr);
    ++wakeups;
  }
  const double took = Seconds(CLOCK_MONOTONIC) - start;
  std::printf(
      "wake-up floor: a process that only sleeps 10 ms at a time, %.0f s: %.2f %% of a core, %.0f "
      "wake-ups/s\n",
      took, 100 * (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / took, wakeups / took);
  return 0;
}
