#include "render/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "base/fatal_error.h"
#include "render/output_file.h"
#include "render/png_writer.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

struct Output {
  bool RenderSettings::*wanted;
  std::string Rendered::*bytes;
  const char* extension;
};
constexpr Output kOutputs[] = {
    {&RenderSettings::png, &Rendered::png, ".png"},
    {&RenderSettings::cap, &Rendered::cap, ".cap"},
    {&RenderSettings::text, &Rendered::text, ".txt"},
    {&RenderSettings::wav, &Rendered::wav, ".wav"},
    {&RenderSettings::cast, &Rendered::cast, ".cast"},
};

// What every thread reports to, under one lock.
class Report {
 public:
  Report(std::FILE* err, bool progress, size_t total)
      : err_(err), progress_(progress), total_(total), start_(Clock::now()) {}

  void Fail(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++failed_;
    if (barShown_) std::fputs("\r\x1b[K", err_);
    barShown_ = false;
    std::fprintf(err_, "quixrender: %s\n", message.c_str());
  }
  void Warn(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (barShown_) std::fputs("\r\x1b[K", err_);
    barShown_ = false;
    std::fprintf(err_, "quixrender: %s\n", message.c_str());
  }
  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (done_ == total_) finished_.notify_all();
  }
  // Draws the bar every tenth of a second until every file is done.
  void WaitForAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (done_ < total_) {
      finished_.wait_for(lock, std::chrono::milliseconds(100));
      if (progress_ && done_ < total_) DrawBar();
    }
    if (barShown_) std::fputs("\r\x1b[K", err_);
    barShown_ = false;
  }
  void Summary() {
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fprintf(err_, "quixrender: %zu file%s in %.2f s (%.1f files/s), %zu failed\n", total_,
                 total_ == 1 ? "" : "s", seconds, seconds > 0 ? double(total_) / seconds : 0.0,
                 failed_);
    std::fflush(err_);
  }
  size_t Failed() const { return failed_; }

 private:
  void DrawBar() {
    constexpr int kWidth = 30;
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    double rate = seconds > 0 ? double(done_) / seconds : 0.0;
    int filled = int(double(kWidth) * double(done_) / double(total_));
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kWidth - filled), '.');
    char left[32] = "";
    if (rate > 0) std::snprintf(left, sizeof left, ", %.0f s left", double(total_ - done_) / rate);
    std::fprintf(err_, "\r[%s] %zu/%zu files, %.1f files/s%s\x1b[K", bar.c_str(), done_, total_,
                 rate, left);
    std::fflush(err_);
    barShown_ = true;
  }

  std::FILE* err_;
  bool progress_;
  size_t total_;
  Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable finished_;
  size_t done_ = 0, failed_ = 0;
  bool barShown_ = false;
};

void RenderOne(const std::string& input, const RenderSettings& settings, const RomFonts* fonts,
               const std::string& outDir, Report& report) {
  Rendered r;
  try {
    r = RenderFile(input, settings, fonts);
  } catch (const FatalError& e) {
    report.Fail(input + ": cannot read (error " + std::to_string(e.code) + ": " +
                DosErrorName(e.code) + ")");
    return;
  } catch (const std::bad_alloc&) {
    report.Fail(input + ": not enough memory (error 8)");
    return;
  } catch (const std::exception& e) {
    report.Fail(input + ": " + e.what());
    return;
  }
  if (r.cut) report.Warn(input + ": " + kCutNotice);
  std::string stem = (std::filesystem::path(outDir) / OutputStem(input)).string();
  for (const Output& o : kOutputs) {
    if (!(settings.*o.wanted)) continue;
    std::string path = stem + o.extension;
    int code = WriteOutputFile(path, r.*o.bytes);
    if (code != 0)
      report.Fail(path + ": cannot write (error " + std::to_string(code) + ": " +
                  DosErrorName(code) + ")");
  }
}

}  // namespace

std::string OutputStem(const std::string& input) {
  return std::filesystem::path(input).stem().string();
}

bool FindNameClash(const std::vector<std::string>& inputs, std::string& first,
                   std::string& second) {
  std::map<std::string, const std::string*> seen;
  for (const std::string& in : inputs) {
    auto [it, fresh] = seen.emplace(OutputStem(in), &in);
    if (!fresh) {
      first = *it->second;
      second = in;
      return true;
    }
  }
  return false;
}

int RunBatch(const std::vector<std::string>& inputs, const RenderSettings& settings,
             const RomFonts* fonts, const BatchOptions& options, std::FILE* err) {
  Report report(err, options.progress, inputs.size());
  // The biggest files first, so no thread is left with a long one at the end.
  std::vector<std::pair<uintmax_t, size_t>> order;
  order.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(inputs[i], ec);
    order.push_back({ec ? 0 : size, i});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k = next++; k < order.size(); k = next++) {
      RenderOne(inputs[order[k].second], settings, fonts, options.outDir, report);
      report.Done();
    }
  };
  size_t count =
      std::max<size_t>(1, std::min<size_t>(size_t(std::max(options.threads, 1)), inputs.size()));
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (size_t t = 0; t < count; ++t) threads.emplace_back(work);
  report.WaitForAll();
  for (std::thread& t : threads) t.join();
  report.Summary();
  return report.Failed() == 0 ? 0 : 1;
}

}  // namespace qv
