// Many files in one run: each rendered on a machine of its own, on a number
// of threads, into the paths the plan gives them (NAME.png, and .cap, .txt,
// .wav, .cast), with a progress line on a terminal and one summary line at
// the end.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "render/inputs.h"
#include "render/render_job.h"

namespace qv {

struct BatchOptions {
  int threads = 1;
  bool progress = false;  // draw the progress line (standard error is a terminal)
  bool quiet = false;     // neither the progress line nor the summary
  // The output folder was made by this run: nothing in it can be an input,
  // so the inputs need not be looked at to guard them.
  bool freshOutDir = false;
};

inline bool DrawsProgressLine(const BatchOptions& options) {
  return options.progress && !options.quiet;
}
// The threads a batch runs on: its workers and, when it draws the progress
// line, one more for that.
inline size_t BatchThreadCount(const BatchOptions& options, size_t workers) {
  return workers + (DrawsProgressLine(options) ? 1 : 0);
}

// Threads made before the inputs are known, each waiting for the work:
// started while the folders are walked, they are there when it is ready.
// Each starts on a core of its own (then may go anywhere): a new thread is
// otherwise put beside the one starting it and waits there until the
// balancer moves it, milliseconds later. Their stacks are mapped here at
// once, not by each start (which, like each end, changes the mappings every
// running thread's page faults wait for).
class BatchThreads {
 public:
  // `count` threads, the one calling Run among them. Each of the others
  // runs `ready` as soon as it starts (a failure in it ignored): work that
  // is not needed before the first file, done while the folders are walked.
  explicit BatchThreads(size_t count, std::function<void()> ready = {});
  ~BatchThreads();
  BatchThreads(const BatchThreads&) = delete;
  BatchThreads& operator=(const BatchThreads&) = delete;

  size_t Count() const { return count_; }
  // Runs body(0) here and body(1) ... on the others (fewer when threads
  // could not be had), and returns when every one has. Once only.
  void Run(const std::function<void(size_t)>& body);

 private:
  struct Thread {
    BatchThreads* pool = nullptr;
    size_t index = 0;
    pthread_t id{};
    bool started = false;
    int firstCpu = -1;      // the core it starts on, or -1: where the system puts it
    char* stack = nullptr;  // above its guard page; null: the system's own
  };
  static void* Main(void* thread);
  void Start(size_t t);
  void JoinAll();
  size_t count_;
  std::function<void()> ready_;
  std::vector<Thread> threads_;
  cpu_set_t allowed_;
  size_t stackBytes_ = 0, guardBytes_ = 0;
  void* stacks_ = nullptr;  // one mapping for every stack and its guard
  size_t stacksBytes_ = 0;
  std::mutex mutex_;
  std::condition_variable given_, finished_;
  const std::function<void(size_t)>* body_ = nullptr;
  size_t running_ = 0;  // threads started and not yet through the body
  bool stop_ = false;
};

// Loads now what `settings`' outputs need, to be called before the threads
// start (loading a library takes the lock each thread's start waits for);
// gives what each of them does while the folders are walked, or nothing.
std::function<void()> BatchWarmUp(const RenderSettings& settings);

// Renders every input of the plan; reports each failure on err and the
// summary at the end. Returns the exit status: 0 when every output was
// written, else 1. Without threads made before, it makes its own.
int RunBatch(const InputPlan& plan, const RenderSettings& settings, const RomFonts* fonts,
             const BatchOptions& options, std::FILE* err, BatchThreads* threads = nullptr);

// The progress line fitted to `columns`: never wider than columns - 1, so
// it never wraps. `secondsLeft` < 0 when not yet known.
std::string ProgressLine(size_t done, size_t total, double bytesPerSecond, double secondsLeft,
                         int columns);

}  // namespace qv
