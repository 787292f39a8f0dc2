// quixrender --cap as a whole process over the joined corpus, raced in the
// same run against two peers over the same bytes, each a whole process too:
// libvterm (a general terminal emulator with its screen layer) and a floor
// that only stores one cell per byte with wrap and scroll. The corpus is
// joined ten times over, so that starting a process is a small part of each
// run; start-up itself is timed apart, quixrender on an empty file against
// an empty program, in runs of their own (after a 60 ms race the caches are
// the race's, not a start's). `render_race --startup QUIXRENDER...` times
// start-up alone, for builds side by side.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every corpus file up to its Ctrl-Z, in name order.
std::string JoinCorpus(const std::string& dir) {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  std::string all;
  for (const auto& p : paths) {
    std::string text = ReadAll(p.c_str());
    all += text.substr(0, text.find('\x1a'));
  }
  return all;
}

int FeedVterm(const char* path) {
  std::string bytes = ReadAll(path);
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  // In pieces as a terminal reads them (one write of many megabytes
  // overruns libvterm).
  constexpr size_t kPiece = 64 * 1024;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    vterm_input_write(vt, bytes.data() + at, std::min(kPiece, bytes.size() - at));
  }
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
  vterm_free(vt);
  return cell.chars[0] == 0xFFFFFFFF;  // keeps the work observable
}

// One cell per byte: character and attribute stored, the cursor moved, a
// wrap at the right edge and a scroll at the bottom.
int FeedFloor(const char* path) {
  std::string bytes = ReadAll(path);
  constexpr int kColumns = 80, kRows = 25;
  static uint8_t cells[kColumns * kRows * 2];
  int column = 0, row = 0;
  for (unsigned char c : bytes) {
    uint8_t* p = cells + (row * kColumns + column) * 2;
    p[0] = c;
    p[1] = 7;
    if (++column == kColumns) {
      column = 0;
      if (++row == kRows) {
        std::memmove(cells, cells + kColumns * 2, (kRows - 1) * kColumns * 2);
        std::memset(cells + (kRows - 1) * kColumns * 2, 0, kColumns * 2);
        row = kRows - 1;
      }
    }
  }
  return cells[0] == 0xFF && cells[1] == 0xFF;
}

double RunOnce(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // What a contender prints (--version) goes nowhere, as the captures do.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  pid_t pid;
  int spawned = posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  clock_gettime(CLOCK_MONOTONIC, &b);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr int kStartRuns = 501;

// Medians of `runs` interleaved runs of each command, in ms; empty when one failed.
std::vector<double> StartTimes(const std::vector<std::vector<std::string>>& commands, int runs) {
  std::vector<std::vector<double>> times(commands.size());
  for (int r = 0; r < runs; ++r) {
    for (size_t i = 0; i < commands.size(); ++i) {
      double t = RunOnce(commands[i]);
      if (t < 0) return {};
      times[i].push_back(t * 1e3);
    }
  }
  std::vector<double> medians;
  for (const auto& t : times) medians.push_back(Median(t));
  return medians;
}

// quixrender --cap on an empty file for each build, its --version and an
// empty program, interleaved.
int StartupOnly(int count, char** builds) {
  char empty[] = "/tmp/render_race_empty_XXXXXX";
  int fd = mkstemp(empty);
  if (fd < 0) return 1;
  close(fd);
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < count; ++i) {
    commands.push_back({builds[i], empty, "--cap", "/dev/null"});
    commands.push_back({builds[i], "--version"});
  }
  commands.push_back({"/bin/true"});
  std::vector<double> t = StartTimes(commands, kStartRuns);
  unlink(empty);
  if (t.empty()) {
    std::fprintf(stderr, "render_race: a start failed\n");
    return 1;
  }
  std::printf("start-up, median of %d interleaved runs each:\n", kStartRuns);
  for (int i = 0; i < count; ++i)
    std::printf("  %s: --cap on an empty file %.3f ms (+%.3f), --version %.3f ms (+%.3f)\n",
                builds[i], t[2 * i], t[2 * i] - t.back(), t[2 * i + 1], t[2 * i + 1] - t.back());
  std::printf("  an empty program (/bin/true) %.3f ms\n", t.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--vterm") == 0) return FeedVterm(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) return FeedFloor(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "--startup") == 0) return StartupOnly(argc - 2, argv + 2);
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: render_race QUIXRENDER [CORPUS_DIR] [RUNS] [TIMES]\n"
                 "       render_race --startup QUIXRENDER...\n");
    return 2;
  }
  std::string dir = argc > 2 ? argv[2] : QV_CORPUS_DIR "/ans";
  int runs = argc > 3 ? std::atoi(argv[3]) : 31;
  int repeat = argc > 4 ? std::max(std::atoi(argv[4]), 1) : 10;
  std::string once = JoinCorpus(dir), corpus;
  for (int i = 0; i < repeat; ++i) corpus += once;
  if (corpus.empty()) {
    std::fprintf(stderr, "render_race: no corpus in %s\n", dir.c_str());
    return 1;
  }
  char joined[] = "/tmp/render_race_XXXXXX";
  int fd = mkstemp(joined);
  if (fd < 0 || write(fd, corpus.data(), corpus.size()) != ssize_t(corpus.size())) return 1;
  close(fd);
  char empty[] = "/tmp/render_race_empty_XXXXXX";
  int emptyFd = mkstemp(empty);
  if (emptyFd < 0) return 1;
  close(emptyFd);
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::vector<std::string> contenders[] = {
      {argv[1], joined, "--cap", "/dev/null"},
      {self, "--vterm", joined},
      {self, "--floor", joined},
  };
  constexpr int kContenders = int(std::size(contenders));
  std::vector<double> times[kContenders];
  bool failed = false;
  for (int r = 0; r < runs && !failed; ++r) {
    for (int i = 0; i < kContenders; ++i) {  // interleaved, so a busy moment hurts all
      double t = RunOnce(contenders[i]);
      if (t < 0) failed = true;
      times[i].push_back(t);
    }
  }
  unlink(joined);
  std::vector<double> start =
      failed ? std::vector<double>{}
             : StartTimes({{argv[1], empty, "--cap", "/dev/null"}, {"/bin/true"}}, kStartRuns);
  unlink(empty);
  if (failed || start.empty()) {
    std::fprintf(stderr, "render_race: a contender failed\n");
    return 1;
  }
  double mb = corpus.size() / 1e6, t[kContenders];
  for (int i = 0; i < kContenders; ++i) t[i] = Median(times[i]);
  std::printf("whole processes over the corpus joined %d times (%.2f MB, median of %d runs):\n",
              repeat, mb, runs);
  std::printf("  quixrender --cap   %6.2f ms  %7.1f MB/s\n", t[0] * 1e3, mb / t[0]);
  std::printf("  libvterm           %6.2f ms  %7.1f MB/s\n", t[1] * 1e3, mb / t[1]);
  std::printf("  cell-store floor   %6.2f ms  %7.1f MB/s\n", t[2] * 1e3, mb / t[2]);
  std::printf("  quixrender / libvterm %.2fx (goal 8x); quixrender / floor %.2f (goal 1/2)\n",
              t[1] / t[0], t[2] / t[0]);
  std::printf("start-up: quixrender --cap on an empty file %.2f ms, an empty program %.2f ms "
              "(median of %d interleaved runs of the two)\n",
              start[0], start[1], kStartRuns);
  return 0;
}
