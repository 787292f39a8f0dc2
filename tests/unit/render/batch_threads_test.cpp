// The batch's threads: each index's body once, on a thread of its own that
// ran the warm-up first and may then run anywhere, with a stack as deep as
// a thread of the system's own; a warm-up that fails changes nothing.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "render/batch.h"

namespace qv::test {
namespace {

bool SameCpus(const cpu_set_t& a, const cpu_set_t& b) {
  return CPU_EQUAL(&a, &b) != 0;
}

TEST(BatchThreads, EachBodyOnceOnAThreadOfItsOwnThatWasReadiedFirst) {
  cpu_set_t process;
  ASSERT_EQ(sched_getaffinity(0, sizeof process, &process), 0);
  for (bool throwing : {false, true}) {
    for (size_t count : {size_t(1), size_t(2), size_t(7), size_t(16)}) {
      std::mutex mutex;
      std::set<std::thread::id> readied;
      std::vector<std::thread::id> ranOn(count);
      std::vector<int> runs(count, 0);
      std::atomic<int> wideOpen{0}, deepEnough{0};
      int bodiesBeforeWarmUp = 0;
      {
        BatchThreads threads(count, [&] {
          {
            std::lock_guard<std::mutex> lock(mutex);
            readied.insert(std::this_thread::get_id());
          }
          if (throwing) throw std::runtime_error("no warm-up today");
        });
        ASSERT_EQ(threads.Count(), count);
        const std::thread::id caller = std::this_thread::get_id();
        threads.Run([&](size_t t) {
          // Started on one core, the thread is then free to go to any.
          cpu_set_t now;
          if (sched_getaffinity(0, sizeof now, &now) == 0 && SameCpus(now, process)) ++wideOpen;
          // A megabyte of stack, as a thread of the system's own has room for.
          volatile char deep[1 << 20];
          std::memset(const_cast<char*>(deep), int(t), sizeof deep);
          if (deep[sizeof deep - 1] == char(t)) ++deepEnough;
          std::lock_guard<std::mutex> lock(mutex);
          ++runs[t];
          ranOn[t] = std::this_thread::get_id();
          if (t > 0 && readied.count(ranOn[t]) == 0) ++bodiesBeforeWarmUp;
          if (t == 0) {
            EXPECT_EQ(ranOn[0], caller) << "body(0) runs on the caller";
          }
        });
      }
      SCOPED_TRACE(std::to_string(count) +
                   (throwing ? " threads, the warm-up failing" : " threads"));
      EXPECT_EQ(std::vector<int>(count, 1), runs);
      EXPECT_EQ(std::set<std::thread::id>(ranOn.begin(), ranOn.end()).size(), count);
      EXPECT_EQ(wideOpen.load(), int(count));
      EXPECT_EQ(deepEnough.load(), int(count));
      // The warm-up on every thread but the caller, before its body.
      std::set<std::thread::id> others(ranOn.begin() + 1, ranOn.end());
      EXPECT_EQ(readied, others);
      EXPECT_EQ(bodiesBeforeWarmUp, 0);
    }
  }
}

// Threads made and never given work end with the pool, warm-up done.
TEST(BatchThreads, EndWithoutWork) {
  std::atomic<int> readied{0};
  {
    BatchThreads threads(9, [&] { ++readied; });
  }
  EXPECT_EQ(readied.load(), 8);
}

}  // namespace
}  // namespace qv::test
