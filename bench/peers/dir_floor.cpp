// The file system's part of a batch run alone: files of the sizes of those
// in SAMPLE_DIR written into one new folder on THREADS threads, as
// quixrender writes a new output (unnamed, then linked in when whole) and,
// beside it, through a temporary name renamed into place. No rendering: the
// time a run into one folder cannot go below.
//   dir_floor SAMPLE_DIR THREADS [ROUNDS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

double Once(const std::vector<std::string>& blobs, int threads, bool unnamed) {
  fs::path dir = fs::temp_directory_path() / ("qv-dir-floor-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < blobs.size(); i = next++) {
      std::string path = (dir / ("f" + std::to_string(i) + ".png")).string();
      int fd;
      std::string temp = path + ".tmp";
      if (unnamed)
        fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      else
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 || write(fd, blobs[i].data(), blobs[i].size()) != ssize_t(blobs[i].size())) {
        std::perror("dir_floor: writing");
        std::exit(1);
      }
      char self[32];
      std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
      int named = unnamed ? linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW)
                          : rename(temp.c_str(), path.c_str());
      if (named != 0) {
        std::perror("dir_floor: naming");
        std::exit(1);
      }
      close(fd);
    }
  };
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  fs::remove_all(dir);
  return ms;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dir_floor SAMPLE_DIR THREADS [ROUNDS]\n");
    return 2;
  }
  std::vector<std::string> blobs;
  for (const auto& e : fs::directory_iterator(argv[1]))
    if (e.is_regular_file()) blobs.emplace_back(size_t(e.file_size()), 'x');
  int threads = std::max(1, std::atoi(argv[2]));
  int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  for (bool unnamed : {true, false}) {
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) ms.push_back(Once(blobs, threads, unnamed));
    std::sort(ms.begin(), ms.end());
    std::printf("    %2d thread%s, %s: %6.1f ms\n", threads, threads == 1 ? " " : "s",
                unnamed ? "unnamed, then linked in  " : "temporary name, renamed  ", ms[ms.size() / 2]);
  }
  return 0;
}
