#include "render/batch.h"

#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>

#include "base/fatal_error.h"
#include "render/output_file.h"
#include "render/png_writer.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

struct Output {
  bool RenderSettings::*wanted;
  const char* extension;
};
constexpr Output kOutputs[] = {
    {&RenderSettings::png, ".png"},  {&RenderSettings::cap, ".cap"},
    {&RenderSettings::text, ".txt"}, {&RenderSettings::wav, ".wav"},
    {&RenderSettings::cast, ".cast"},
};

// Waits until `done()`, looking again for a while before sleeping: a
// thread put to sleep takes tens of microseconds to wake (an idle core is
// halted), longer than most of these waits last. `done` is read under the
// lock.
template <typename Done>
void WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Done done) {
  constexpr auto kLookFor = std::chrono::microseconds(200);
  for (auto until = Clock::now() + kLookFor; !done() && Clock::now() < until;) {
    lock.unlock();
    for (int i = 0; i < 32; ++i) CpuRelax();
    lock.lock();
  }
  cv.wait(lock, done);
}

// The pieces of big pictures, handed to the threads that have no file to
// start: the last big file does not keep one thread busy while the rest
// wait for it.
class Pool : public Helpers {
 public:
  explicit Pool(size_t files) : filesLeft_(files) {}

  void Run(size_t n, const std::function<void(size_t)>& task) override {
    Job job;
    job.task = &task;
    job.n = n;
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.push_back(&job);
    work_.notify_all();
    while (job.next < job.n) RunOne(lock, job);
    WaitFor(lock, job.finished, [&] { return job.done == job.n; });
    if (job.failure) std::rethrow_exception(job.failure);
  }
  // Between files: does a piece if one waits, and says whether it did.
  bool HelpOnce() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (jobs_.empty()) return false;
    RunOne(lock, *jobs_.front());
    return true;
  }
  // With no file left to start: does pieces until every file is done.
  void HelpUntilDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!jobs_.empty())
        RunOne(lock, *jobs_.front());
      else if (filesLeft_ == 0)
        return;
      else
        WaitFor(lock, work_, [&] { return !jobs_.empty() || filesLeft_ == 0; });
    }
  }
  void FileDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--filesLeft_ == 0) work_.notify_all();
  }

 private:
  struct Job {
    const std::function<void(size_t)>* task = nullptr;
    size_t n = 0, next = 0, done = 0;
    std::exception_ptr failure = nullptr;
    std::condition_variable finished;
  };
  // Takes the job's next piece (under the lock) and does it (without).
  void RunOne(std::unique_lock<std::mutex>& lock, Job& job) {
    size_t i = job.next++;
    if (job.next == job.n) jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*job.task)(i);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !job.failure) job.failure = failure;
    // The job may end as soon as the lock is let go: not touched after.
    if (++job.done == job.n) job.finished.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<Job*> jobs_;  // with pieces not yet begun
  size_t filesLeft_;
};

// Indices 0 .. n-1 handed out from the front or the back, each once.
class BothEnds {
 public:
  static constexpr size_t kNone = SIZE_MAX;
  explicit BothEnds(size_t n) : back_(n) {}
  size_t Take(bool front) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (front_ == back_) return kNone;
    return front ? front_++ : --back_;
  }

 private:
  std::mutex mutex_;
  size_t front_ = 0, back_;
};

std::string Reason(int code) {
  return "(error " + std::to_string(code) + ": " + DosErrorName(code) + ")";
}

// What every thread reports to, under one lock.
class Report {
 public:
  Report(std::FILE* err, const BatchOptions& options, const InputPlan& plan, size_t threads)
      : err_(err),
        progress_(DrawsProgressLine(options)),
        quiet_(options.quiet),
        total_(plan.files.size()),
        start_(Clock::now()),
        plan_(plan),
        reading_(new std::atomic<uint64_t>[threads]),
        threads_(threads) {
    for (size_t t = 0; t < threads; ++t) reading_[t] = 0;
    for (const BatchInput& f : plan.files) {
      totalBytes_ += double(f.size);
      unsizedLeft_ += f.sized ? 0 : 1;
    }
  }

  void Fail(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++failed_;
    Say(message);
  }
  void Warn(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    Say(message);
  }
  // Bytes read so far of the file thread t renders.
  std::atomic<uint64_t>& Reading(size_t t) { return reading_[t]; }
  void Done(const BatchInput& in, size_t t) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    bytesDone_ += double(in.size);
    unsizedLeft_ -= in.sized ? 0 : 1;
    reading_[t] = 0;
    if (done_ == total_) finished_.notify_all();
  }
  // Draws the progress line every tenth of a second until every file is done.
  void WaitForAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (done_ < total_) {
      finished_.wait_for(lock, std::chrono::milliseconds(100));
      if (progress_ && done_ < total_) DrawBar();
    }
    Wipe();
  }
  void Summary() {
    if (quiet_) return;
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::string skipped;
    auto add = [&](size_t n, const char* what) {
      if (!n) return;
      skipped += (skipped.empty() ? ", skipped: " : ", ") + std::to_string(n) + " " + what;
    };
    add(plan_.notArt, "not art by name");
    add(plan_.notRegular, "not a regular file");
    add(plan_.folderLinks, "links to folders walked already");
    std::fprintf(err_, "quixrender: %zu file%s in %.2f s (%.1f files/s), %zu failed%s\n", total_,
                 total_ == 1 ? "" : "s", seconds, seconds > 0 ? double(total_) / seconds : 0.0,
                 failed_, skipped.c_str());
    std::fflush(err_);
  }
  size_t Failed() const { return failed_; }
  bool DrawsProgress() const { return progress_; }
  void FailedFolder(const std::string& message) {
    ++failed_;
    std::fprintf(err_, "quixrender: %s\n", message.c_str());
  }

 private:
  void Say(const std::string& message) {
    Wipe();
    std::fprintf(err_, "quixrender: %s\n", message.c_str());
    std::fflush(err_);
  }
  void Wipe() {
    if (barShown_) std::fputs("\r\x1b[K", err_);
    barShown_ = false;
    WipeLineOnSignal(-1);
  }
  void DrawBar() {
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    double bytes = bytesDone_;
    for (size_t t = 0; t < threads_; ++t)
      bytes += double(reading_[t].load(std::memory_order_relaxed));
    double rate = seconds > 0 ? bytes / seconds : 0.0;
    // A pipe (or a pack's member) still to come has no known length: no guess.
    double left = rate > 0 && unsizedLeft_ == 0 ? std::max(0.0, totalBytes_ - bytes) / rate : -1;
    int columns = 80;
    struct winsize ws;
    if (::ioctl(fileno(err_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) columns = ws.ws_col;
    std::string line = ProgressLine(done_, total_, rate, left, columns);
    std::fprintf(err_, "\r%s\x1b[K", line.c_str());
    std::fflush(err_);
    barShown_ = true;
    WipeLineOnSignal(fileno(err_));
  }

  std::FILE* err_;
  bool progress_, quiet_;
  size_t total_;
  Clock::time_point start_;
  const InputPlan& plan_;
  std::mutex mutex_;
  std::condition_variable finished_;
  size_t done_ = 0, failed_ = 0;
  double totalBytes_ = 0, bytesDone_ = 0;
  size_t unsizedLeft_ = 0;
  bool barShown_ = false;
  std::unique_ptr<std::atomic<uint64_t>[]> reading_;
  size_t threads_;
};

// Why nothing may be written for a file, or empty: one of its outputs is an input.
std::string Refusal(const BatchInput& in, const RenderSettings& settings, const InputGuard& guard) {
  for (const Output& o : kOutputs) {
    if (!(settings.*o.wanted)) continue;
    std::string path = in.output + o.extension;
    std::string victim = guard.Overwrites(path);
    if (!victim.empty())
      return in.path + ": not rendered: its output " + path + " is the input " + victim;
  }
  return "";
}

void RenderOne(const BatchInput& in, const std::string& refusal, const RenderSettings& settings,
               const RomFonts* fonts, const InputGuard& guard, bool newFolder, Report& report,
               std::atomic<uint64_t>& reading, Helpers& helpers) {
  if (!refusal.empty()) {
    report.Fail(refusal);
    return;
  }
  OutputFile cast(in.output + ".cast", newFolder), wav(in.output + ".wav", newFolder);
  Rendered r;
  try {
    r = RenderFile(in.path, settings, fonts, {&cast, &wav, &reading, &helpers});
  } catch (const FatalError& e) {
    report.Fail(in.path + ": cannot read " + Reason(e.code));
    return;
  } catch (const TimeLimitReached& e) {
    report.Fail(in.path + ": stopped at the time limit of " +
                std::to_string(settings.timeLimitNs / 1'000'000'000) + " s (" + e.what() +
                "); nothing written");
    return;
  } catch (const std::bad_alloc&) {
    report.Fail(in.path + ": not enough memory (error 8)");
    return;
  } catch (const std::exception& e) {
    report.Fail(in.path + ": " + e.what());
    return;
  }
  if (r.cut) report.Warn(in.path + ": " + kCutNotice);
  if (r.pngCut) report.Warn(in.path + ": " + PngCutNotice(kPngMaxHeight));
  for (const std::string& n : r.notices) report.Warn(in.path + ": " + n);
  auto written = [&](const std::string& path, int code) {
    if (code != 0) report.Fail(path + ": cannot write " + Reason(code));
  };
  if (settings.png) {
    for (size_t i = 0; i < r.png.size(); ++i) {
      std::string path = PagePath(in.output + ".png", i, r.png.size());
      std::string victim = i ? guard.Overwrites(path) : "";
      if (!victim.empty())
        report.Fail(path + ": not written: it is the input " + victim);
      else
        written(path, WriteOutputFile(path, r.png[i], newFolder));
    }
  }
  if (settings.cap)
    written(in.output + ".cap", WriteOutputFile(in.output + ".cap", r.cap, newFolder));
  if (settings.text)
    written(in.output + ".txt", WriteOutputFile(in.output + ".txt", r.text, newFolder));
  if (settings.wav) {
    if (!r.wavRefused.empty())
      report.Fail(wav.Path() + ": not written: " + r.wavRefused);
    else
      written(wav.Path(), wav.Commit());
  }
  if (settings.cast) written(cast.Path(), cast.Commit());
}

}  // namespace

std::string ProgressLine(size_t done, size_t total, double bytesPerSecond, double secondsLeft,
                         int columns) {
  char rate[32], left[32] = "";
  double mb = bytesPerSecond / 1e6;
  std::snprintf(rate, sizeof rate, mb >= 10 ? ", %.0f MB/s" : ", %.1f MB/s", mb);
  if (secondsLeft >= 0) std::snprintf(left, sizeof left, ", %.0f s left", secondsLeft);
  size_t room = columns > 1 ? size_t(columns - 1) : 0;
  // What fits of: the counts, the time left, the rate; then a bar of up to
  // 30 marks in what is left (none below 5).
  std::string tail = std::to_string(done) + "/" + std::to_string(total) + " files";
  if (tail.size() + std::strlen(left) <= room) tail += left;
  if (tail.size() + std::strlen(rate) <= room) tail.insert(tail.find(" files") + 6, rate);
  size_t barWidth = room > tail.size() + 3 ? std::min<size_t>(30, room - tail.size() - 3) : 0;
  std::string line;
  if (barWidth >= 5) {
    size_t filled = total ? barWidth * done / total : 0;
    line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "] ";
  }
  line += tail;
  if (line.size() > room) line.resize(room);
  return line;
}

std::function<void()> BatchWarmUp(const RenderSettings& settings) {
  if (!settings.png) return {};
  LoadPngWriting();
  return ReadyPngWriting;
}

int RunBatch(const InputPlan& plan, const RenderSettings& settings, const RomFonts* fonts,
             const BatchOptions& options, std::FILE* err, BatchThreads* threads) {
  size_t count = std::max<size_t>(
      1, std::min<size_t>(size_t(std::max(options.threads, 1)), plan.files.size()));
  Report report(err, options, plan, count);
  for (const std::string& folder : plan.unreadable) report.FailedFolder(folder);
  InputGuard guard;
  if (!options.freshOutDir)
    for (const BatchInput& in : plan.files) guard.Add(in.path);
  // The files by size, biggest first; half the threads take them from that
  // end, so no thread is left with a long one at the end, and half from the
  // other, so that the first outputs are named at once: a folder takes one
  // new name at a time, and with many small files that is what a run waits
  // for, the sooner it begins the sooner it ends.
  std::vector<size_t> order(plan.files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return plan.files[a].size > plan.files[b].size; });
  BothEnds ends(order.size());
  // What the folders alone decide is settled before the threads start: which
  // outputs would replace an input, and the output folders. Each is a look
  // into a folder that, done by the threads, waits for the other threads
  // adding their files to it.
  std::vector<std::string> refusals(plan.files.size());
  std::set<std::string> folders;
  for (size_t i = 0; i < plan.files.size(); ++i) {
    if (!options.freshOutDir) refusals[i] = Refusal(plan.files[i], settings, guard);
    std::string folder = std::filesystem::path(plan.files[i].output).parent_path().string();
    if (refusals[i].empty() && folders.insert(folder).second) {
      std::error_code ignored;  // a folder that cannot be made fails its files' writing
      std::filesystem::create_directories(folder, ignored);
    }
  }
  Pool pool(order.size());
  // A piece of a big picture before a new file: it is on the way to a
  // file's end.
  auto work = [&](size_t t) {
    for (;;) {
      if (pool.HelpOnce()) continue;
      size_t k = ends.Take(t % 2 == 0);
      if (k == BothEnds::kNone) break;
      const BatchInput& in = plan.files[order[k]];
      RenderOne(in, refusals[order[k]], settings, fonts, guard, options.freshOutDir, report,
                report.Reading(t), pool);
      report.Done(in, t);
      pool.FileDone();
    }
    pool.HelpUntilDone();
  };
  // This thread draws the progress line, when there is one, or is the first
  // worker; the rest of the threads may have started long before.
  const bool draws = report.DrawsProgress();
  std::optional<BatchThreads> own;
  if (threads == nullptr || threads->Count() < BatchThreadCount(options, count)) {
    own.emplace(BatchThreadCount(options, count), BatchWarmUp(settings));
    threads = &*own;
  }
  threads->Run([&](size_t t) {
    if (draws && t == 0)
      report.WaitForAll();
    else if (t - (draws ? 1 : 0) < count)
      work(t - (draws ? 1 : 0));
  });
  report.WaitForAll();
  report.Summary();
  return report.Failed() == 0 ? 0 : 1;
}

BatchThreads::BatchThreads(size_t count, std::function<void()> ready)
    : count_(std::max<size_t>(1, count)), ready_(std::move(ready)) {
  // Each file's pictures and PNG are allocated and freed anew: kept in the
  // threads' arenas rather than mapped and handed back every time, which
  // costs page faults and, with many threads, the other cores' TLBs. An
  // arena grows in steps of at least 4 MiB: each step is a change of the
  // mappings that every other thread's page faults wait for.
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 4 << 20);
#endif
  threads_.resize(count_);
  for (size_t t = 0; t < count_; ++t) threads_[t].pool = this, threads_[t].index = t;
  if (count_ == 1) return;
  // The cores allowed, this one last (thread 0 runs here).
  CPU_ZERO(&allowed_);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof allowed_, &allowed_) == 0) {
    int here = ::sched_getcpu();
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &allowed_) && c != here) cpus.push_back(c);
    if (here >= 0 && CPU_ISSET(here, &allowed_)) cpus.push_back(here);
  }
  if (cpus.size() > 1)
    for (size_t t = 1; t < count_; ++t) threads_[t].firstCpu = cpus[(t - 1) % cpus.size()];
  // Stacks of the size and guard the system gives a thread by default.
  pthread_attr_t defaults;
  size_t page = size_t(::sysconf(_SC_PAGESIZE));
  if (::pthread_getattr_default_np(&defaults) == 0) {
    ::pthread_attr_getstacksize(&defaults, &stackBytes_);
    ::pthread_attr_getguardsize(&defaults, &guardBytes_);
    ::pthread_attr_destroy(&defaults);
  }
  stackBytes_ = (std::max<size_t>(stackBytes_, PTHREAD_STACK_MIN) + page - 1) / page * page;
  guardBytes_ = (std::max(guardBytes_, page) + page - 1) / page * page;
  stacksBytes_ = (count_ - 1) * (guardBytes_ + stackBytes_);
  void* map = ::mmap(nullptr, stacksBytes_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (map != MAP_FAILED) {
    stacks_ = map;
    char* at = static_cast<char*>(map);
    for (size_t t = 1; t < count_; ++t, at += guardBytes_ + stackBytes_)
      if (::mprotect(at, guardBytes_, PROT_NONE) == 0) threads_[t].stack = at + guardBytes_;
  }
  Start(0);
}

void* BatchThreads::Main(void* arg) {
  Thread& me = *static_cast<Thread*>(arg);
  BatchThreads& pool = *me.pool;
  if (me.firstCpu >= 0) ::sched_setaffinity(0, sizeof pool.allowed_, &pool.allowed_);
  pool.Start(me.index);
  if (pool.ready_) {
    try {
      pool.ready_();
    } catch (...) {
    }
  }
  std::unique_lock<std::mutex> lock(pool.mutex_);
  pool.given_.wait(lock, [&] { return pool.body_ != nullptr || pool.stop_; });
  if (pool.body_ != nullptr) {
    const std::function<void(size_t)>& body = *pool.body_;
    lock.unlock();
    body(me.index);
    lock.lock();
  }
  if (--pool.running_ == 0) pool.finished_.notify_all();
  return nullptr;
}

// Thread t starts threads 2t+1 and 2t+2, so the last starts after a few
// thread starts rather than after all.
void BatchThreads::Start(size_t t) {
  for (size_t c = 2 * t + 1; c <= 2 * t + 2 && c < count_; ++c) {
    Thread& child = threads_[c];
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) break;
    if (child.stack) ::pthread_attr_setstack(&attr, child.stack, stackBytes_);
    if (child.firstCpu >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(child.firstCpu, &one);
      ::pthread_attr_setaffinity_np(&attr, sizeof one, &one);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++running_;  // before it can run the body and count itself out
    }
    child.started = ::pthread_create(&child.id, &attr, Main, &child) == 0;
    ::pthread_attr_destroy(&attr);
    if (!child.started) {
      std::lock_guard<std::mutex> lock(mutex_);
      --running_;
      break;  // no more threads to be had: the others take the work
    }
  }
}

// In order, each after the thread that started it (which wrote its id):
// the ends are not waited for one after another down the tree.
void BatchThreads::JoinAll() {
  for (size_t t = 1; t < count_; ++t)
    if (threads_[t].started) ::pthread_join(threads_[t].id, nullptr);
}

void BatchThreads::Run(const std::function<void(size_t)>& body) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = &body;
  }
  given_.notify_all();
  body(0);
  std::unique_lock<std::mutex> lock(mutex_);
  WaitFor(lock, finished_, [&] { return running_ == 0; });
  body_ = nullptr;
  stop_ = true;
}

BatchThreads::~BatchThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  given_.notify_all();
  JoinAll();
  if (stacks_) ::munmap(stacks_, stacksBytes_);
}

}  // namespace qv
