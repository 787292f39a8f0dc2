// quixrender's pictures, whole pictures and folders, run as a user would:
// PNGs checked against the rasterizer's own drawing of the capture of the
// same run, --whole on generated files, --out-dir with its failures, inputs
// too big or too slow for any test limit, and outputs that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/raster/raster.h"
#include "platform/raster/rom_fonts.h"
#include "render/png_writer.h"
#include "support/corpus.h"

namespace {

namespace fs = std::filesystem;

struct Call {
  std::vector<std::string> args;
  std::string input;       // fed through a pipe on standard input
  std::string stdoutPath;  // standard output goes to this file instead
};

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string Drain(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  close(fd);
  return s;
}

Outcome Quix(const Call& c) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    if (c.stdoutPath.empty()) {
      dup2(out[1], 1);
    } else {
      int fd = open(c.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
    }
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<std::string> copy = c.args;
    std::string prog = QV_QUIXRENDER;
    std::vector<char*> argv{prog.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  std::thread feed([&] {
    signal(SIGPIPE, SIG_IGN);
    size_t at = 0;
    while (at < c.input.size()) {
      ssize_t n = write(in[1], c.input.data() + at, c.input.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    close(in[1]);
  });
  Outcome o;
  std::thread errors([&] { o.err = Drain(err[0]); });
  o.out = Drain(out[0]);
  errors.join();
  feed.join();
  int status = 0;
  waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

Outcome Quix(const std::vector<std::string>& args) {
  return Quix(Call{args, "", ""});
}

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class Scratch {
 public:
  Scratch() {
    dir_ = fs::temp_directory_path() /
           ("qv-pictures-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
  }
  ~Scratch() { fs::remove_all(dir_); }
  std::string File(const std::string& name, const std::string& content) const {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

const qv::RomFonts& Fonts() {
  static const qv::RomFonts fonts = qv::LoadRomFonts();
  return fonts;
}

// The picture the rasterizer makes of capture cells, as quixrender should.
qv::IndexedImage Expected(const std::string& cells, int columns, int rows, uint16_t mode,
                          int dots) {
  qv::ScreenFrame f;
  f.cells = reinterpret_cast<const uint8_t*>(cells.data());
  f.columns = columns;
  f.rows = rows;
  f.mode = mode;
  f.grey = mode == 0 || mode == 2;
  qv::RasterOptions o;
  o.dotWidth = dots;
  o.drawCursor = false;
  o.drawPointer = false;
  qv::IndexedImage im;
  qv::Rasterize(f, Fonts(), o, im);
  return im;
}

std::string Numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "row " + std::to_string(i) + "\r\n";
  return s;
}

// The first word pair of each line of --text output ("row 7"), escapes dropped.
std::vector<std::string> TextRows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string plain;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\x1b') {
        while (i < line.size() && !std::isalpha(static_cast<unsigned char>(line[i]))) ++i;
        continue;
      }
      plain += line[i];
    }
    plain.erase(plain.find_last_not_of(' ') + 1);
    rows.push_back(plain);
  }
  return rows;
}

std::vector<std::string> RowNames(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back("row " + std::to_string(i));
  return v;
}

TEST(QuixrenderPng, MatchesTheRasterOfTheSameRunsCapture) {
  fs::path corpus = fs::path(QV_CORPUS_DIR) / "ans";
  QV_NEED_CORPUS(corpus);
  struct Case {
    const char* file;
    uint16_t mode;
    int dots;
    bool whole;
  };
  const Case cases[] = {
      {"ansilove__ave-love.ans", 3, 9, false},      {"ansilove__ave-love.ans", 3, 8, false},
      {"ansilove__avg-alove.ans", 3, 9, true},      {"ansilove__bs-alove.ans", 1, 9, false},
      {"ansilove__bs-alove.ans", 2, 9, true},       {"ansilove__bym-ansilove.ans", 259, 9, false},
      {"ansilove__bym-ansilove.ans", 259, 8, true},
  };
  Scratch tmp;
  for (const Case& c : cases) {
    std::string name = std::string(c.file) + " mode " + std::to_string(c.mode) + " dots " +
                       std::to_string(c.dots) + (c.whole ? " whole" : "");
    std::vector<std::string> args = {
        (corpus / c.file).string(), "--mode", std::to_string(c.mode), "--dot",
        std::to_string(c.dots),     "--cap",  tmp.Path("p.cap"),      "--png",
        tmp.Path("p.png")};
    if (c.whole) args.push_back("--whole");
    Outcome r = Quix(args);
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    std::string cap = ReadAll(tmp.Path("p.cap"));
    int columns = c.mode <= 1 ? 40 : 80;
    int rows = c.mode == 259 ? 50 : 25;
    if (c.whole) rows = int(cap.size()) / (columns * 2);
    qv::IndexedImage want = Expected(cap, columns, rows, c.mode, c.dots);
    qv::IndexedImage got = qv::DecodePng(ReadAll(tmp.Path("p.png")));
    EXPECT_EQ(got.width, want.width) << name;
    EXPECT_EQ(got.height, want.height) << name;
    EXPECT_EQ(got.palette, want.palette) << name;
    EXPECT_TRUE(got.pixels == want.pixels) << name << ": pixels differ";
    if (c.whole) {
      EXPECT_GT(rows, 25) << name << ": a picture taller than the screen";
    }
  }
}

TEST(QuixrenderPng, BlinkShownCursorAndPointerNot) {
  Scratch tmp;
  // A blinking block; the cursor is shown while the picture draws.
  std::string in = tmp.File("b.ans", "\x1b[5;33m\xdb");
  ASSERT_EQ(Quix({in, "--png", tmp.Path("b.png")}).status, 0);
  qv::IndexedImage im = qv::DecodePng(ReadAll(tmp.Path("b.png")));
  ASSERT_EQ(im.width, 720);
  ASSERT_EQ(im.height, 400);
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(im.At(4, y), 6) << "blinking brown block shown, line " << y;
    // The file's end leaves the cursor at the start of the next row.
    EXPECT_EQ(im.At(4, 16 + y), 0) << "no cursor, line " << y;
  }
}

TEST(QuixrenderWhole, EveryRowInOrder) {
  Scratch tmp;
  std::string sixty = tmp.File("sixty.ans", Numbered(1, 60));
  Outcome text = Quix({sixty, "--whole", "--text"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(TextRows(text.out), RowNames(1, 60));
  ASSERT_EQ(Quix({sixty, "--whole", "--cap", tmp.Path("s.cap"), "--png", tmp.Path("s.png")}).status,
            0);
  std::string cap = ReadAll(tmp.Path("s.cap"));
  ASSERT_EQ(cap.size(), 60u * 160u);
  for (int r = 0; r < 60; ++r) {
    std::string want = "row " + std::to_string(r + 1);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(cap[size_t(r) * 160 + 2 * i], want[i]);
  }
  EXPECT_EQ(qv::DecodePng(ReadAll(tmp.Path("s.png"))).height, 60 * 16);

  // Without --whole, the last screen: rows 37-60 and the empty last row.
  Outcome last = Quix({sixty, "--text"});
  std::vector<std::string> want = RowNames(37, 60);
  want.push_back("");
  EXPECT_EQ(TextRows(last.out), want);
}

TEST(QuixrenderWhole, ClearsAndModeSets) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> rows;
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      // 40 lines scroll 16 off; the clear empties the screen, not the rows gone.
      {"a clear half way", Numbered(1, 40) + "\x1b[2J" + Numbered(100, 104),
       join(RowNames(1, 16), RowNames(100, 104))},
      {"a mode set half way", Numbered(1, 40) + "\x1b[=3h" + Numbered(100, 104),
       RowNames(100, 104)},
      {"nothing at all", "", {""}},
      {"a picture that fits", Numbered(1, 3), RowNames(1, 3)},
      {"blank rows at the end are left out", Numbered(1, 30) + "\r\n\r\n\r\n", RowNames(1, 30)},
      {"a background counts", Numbered(1, 2) + "\r\n\x1b[44m \x1b[0m",
       join(RowNames(1, 2), {"", ""})},
  };
  Scratch tmp;
  for (const Case& c : cases) {
    std::string in = tmp.File("c.ans", c.file);
    Outcome r = Quix({in, "--whole", "--text"});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(TextRows(r.out), c.rows) << c.name;
  }
}

TEST(QuixrenderOutDir, WritesEveryFileAndReportsTheFailures) {
  Scratch tmp;
  std::vector<std::string> inputs = {
      tmp.File("a.ans", "first\r\n"),
      tmp.Path("missing.ans"),
      tmp.File("b.ans", "\x1b[1;31msecond"),
      tmp.Path("sub/"),  // a directory
      tmp.File("c.ANS", Numbered(1, 30)),
  };
  fs::create_directories(tmp.Path("sub"));
  std::vector<std::string> args = inputs;
  for (std::string a : {"--out-dir", "out", "--png", "--cap", "--text", "--whole"})
    args.push_back(a);
  std::string outDir = tmp.Path("out");
  args[args.size() - 5] = outDir;
  Outcome r = Quix(args);
  EXPECT_EQ(r.status, 1);
  for (const char* name : {"a", "b", "c"}) {
    for (const char* ext : {".png", ".cap", ".txt"}) {
      EXPECT_TRUE(fs::exists(outDir + "/" + name + ext)) << name << ext;
    }
  }
  EXPECT_EQ(TextRows(ReadAll(outDir + "/c.txt")), RowNames(1, 30));
  EXPECT_FALSE(fs::exists(outDir + "/missing.png"));
  EXPECT_NE(r.err.find("missing.ans: cannot read (error 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("sub/: cannot read (error 5"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("5 files"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 failed"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress bar when stderr is no terminal";
  // Nothing half-written is left beside the outputs.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(outDir)) {
    ++files;
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
  EXPECT_EQ(files, 9u);

  // All written: status 0; the default output is PNG.
  Outcome ok = Quix({inputs[0], inputs[2], "--out-dir", tmp.Path("ok")});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_TRUE(fs::exists(tmp.Path("ok/a.png")));
  EXPECT_TRUE(fs::exists(tmp.Path("ok/b.png")));

  // An output that cannot be written fails its file as a read does.
  fs::create_directories(tmp.Path("busy/a.png"));
  Outcome busy = Quix({inputs[0], inputs[2], "--out-dir", tmp.Path("busy")});
  EXPECT_EQ(busy.status, 1) << busy.err;
  EXPECT_NE(busy.err.find("a.png: cannot write (error 5"), std::string::npos) << busy.err;
  EXPECT_NE(busy.err.find("1 failed"), std::string::npos) << busy.err;
  EXPECT_TRUE(fs::exists(tmp.Path("busy/b.png")));
}

TEST(QuixrenderOutDir, NamesThatCollideAreAUsageError) {
  Scratch tmp;
  std::string a = tmp.File("one/pic.ans", "x");
  std::string b = tmp.File("two/pic.ANS", "y");
  std::string c = tmp.File("pic.ans.bak", "z");  // gives pic.ans: no clash
  Outcome r = Quix({a, c, b, "--out-dir", tmp.Path("out")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(a), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(b), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(tmp.Path("out"))) << "nothing written";
  EXPECT_EQ(Quix({a, c, "--out-dir", tmp.Path("out")}).status, 0);
  EXPECT_TRUE(fs::exists(tmp.Path("out/pic.ans.png")));
}

TEST(QuixrenderOutDir, OneThreadAndFourGiveTheSameFiles) {
  fs::path corpus = fs::path(QV_CORPUS_DIR) / "ans";
  QV_NEED_CORPUS(corpus);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  files.resize(std::min<size_t>(files.size(), 40));
  Scratch tmp;
  std::map<std::string, std::string> first;
  for (const char* threads : {"1", "4"}) {
    std::vector<std::string> args = files;
    for (std::string a : {"--png", "--cap", "--text", "--whole", "-j", threads, "--out-dir"})
      args.push_back(a);
    args.push_back(tmp.Path(std::string("j") + threads));
    Outcome r = Quix(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> got;
    for (const auto& e : fs::directory_iterator(tmp.Path(std::string("j") + threads)))
      got[e.path().filename().string()] = ReadAll(e.path());
    EXPECT_EQ(got.size(), files.size() * 3);
    if (first.empty())
      first = got;
    else
      EXPECT_TRUE(got == first) << "-j 4 wrote other bytes than -j 1";
  }
}

// Inputs no test limit may stop: a slow pace past an hour of virtual time, a
// tune of over an hour, a file of tens of megabytes, a pipe.
TEST(QuixrenderLimits, BigAndSlowInputsRenderToTheEnd) {
  Scratch tmp;
  std::string line = "\x1b[1;3" + std::string("1m") + std::string(70, '#') + "\r\n";
  std::string big;
  while (big.size() < 70u << 20) big += line;
  std::string tune;  // 24 notes of 7.5 s a sequence, 24 sequences: 72 minutes
  for (int i = 0; i < 24; ++i) tune += "\x1b[MFT32L1O2" + std::string(24, 'C') + "\x0e";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string file, piped;
  };
  const Case cases[] = {
      {"70 MB at full speed", {"--cap", tmp.Path("o.cap")}, big, ""},
      {"--delay 255 for an hour and more",
       {"--delay", "255", "--cap", tmp.Path("o.cap")},
       std::string(30000, 'x'),
       ""},
      {"a tune of 72 minutes", {"--cap", tmp.Path("o.cap")}, tune, ""},
      {"20 MB from a pipe", {"--cap", tmp.Path("o.cap")}, "", big.substr(0, 20u << 20)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.piped.empty() ? tmp.File("in.ans", c.file) : "/dev/stdin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    fs::remove(tmp.Path("o.cap"));
    Outcome r = Quix(Call{args, c.piped, ""});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(fs::file_size(tmp.Path("o.cap")), 4000u) << c.name;
  }
  fs::path jd = fs::path(QV_CORPUS_DIR) / "ans" / "pablodraw__JD-BUTT.ans";
  if (fs::exists(jd)) {
    Outcome r = Quix({jd.string(), "--delay", "30", "--cast", tmp.Path("jd.cast")});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(QuixrenderErrors, OutputsThatCannotBeWrittenAndArgumentsNamed) {
  Scratch tmp;
  std::string in = tmp.File("in.ans", "hello");
  struct Case {
    const char* name;
    Call call;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"text to a full device", {{in, "--text"}, "", "/dev/full"}, 39, "disk full"},
      {"help to a full device", {{"--help"}, "", "/dev/full"}, 39, "disk full"},
      {"a capture in a missing directory",
       {{in, "--cap", "/nonexistent/x.cap"}, "", ""},
       3,
       "path not found"},
      {"a PNG over a directory", {{in, "--png", tmp.Path("")}, "", ""}, 5, "access denied"},
      {"a recording in a missing directory",
       {{in, "--cast", "/nonexistent/x.cast"}, "", ""},
       3,
       "path not found"},
      {"a tune in a missing directory",
       {{in, "--wav", "/nonexistent/x.wav"}, "", ""},
       3,
       "path not found"},
      {"a missing input",
       {{tmp.Path("none.ans"), "--png", tmp.Path("x.png")}, "", ""},
       2,
       "file not found"},
      {"--mode 4",
       {{in, "--mode", "4", "--text"}, "", ""},
       2,
       "--mode 4: the mode must be 0, 1, 2, 3 or 259"},
      {"--delay 256",
       {{in, "--delay", "256", "--text"}, "", ""},
       2,
       "--delay 256: the delay must be"},
      {"--dot 7", {{in, "--dot", "7", "--png", tmp.Path("x.png")}, "", ""}, 2, "--dot 7"},
      {"-j 0", {{in, in, "-j", "0", "--out-dir", tmp.Path("o")}, "", ""}, 2, "-j 0"},
      {"two files without a folder",
       {{in, in, "--png", tmp.Path("x.png")}, "", ""},
       2,
       "--out-dir"},
      {"an option without its value", {{in, "--png"}, "", ""}, 2, "--png needs a file name"},
      {"--whole without a picture",
       {{in, "--whole", "--wav", tmp.Path("x.wav")}, "", ""},
       2,
       "--whole goes with --png, --cap or --text"},
  };
  for (const Case& c : cases) {
    Outcome r = Quix(c.call);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(tmp.Path("x.png")));
}

// Outputs that are not plain files: written through, never replaced.
TEST(QuixrenderErrors, AFifoOrALinkAsTheOutputStays) {
  Scratch tmp;
  std::string in = tmp.File("in.ans", "\x1b[1;33mfifo");
  std::string fifo = tmp.Path("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string got;
  std::thread reader([&] { got = ReadAll(fifo); });
  Outcome r = Quix({in, "--cap", fifo});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced by a file";
  ASSERT_EQ(got.size(), 4000u);
  EXPECT_EQ(got.substr(0, 2), "f\x0e");

  std::string target = tmp.File("real.png", "old");
  std::string link = tmp.Path("link.png");
  fs::create_symlink(target, link);
  ASSERT_EQ(Quix({in, "--png", link}).status, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(target).substr(1, 3), "PNG");
}

// On a terminal, standard error shows the bar while files render, and the
// summary line alone once they are done.
TEST(QuixrenderOutDir, ProgressBarOnATerminal) {
  Scratch tmp;
  std::string line = "\x1b[1;32m" + std::string(70, '#') + "\r\n";
  std::string big;
  while (big.size() < 120u << 20) big += line;  // long enough for a few redraws
  std::vector<std::string> args = {
      tmp.File("big.ans", big), tmp.File("small.ans", "x"), "-j", "2", "--cap", "--out-dir",
      tmp.Path("out")};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string prog = QV_QUIXRENDER;
    std::vector<char*> argv{prog.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) seen.append(buf, size_t(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  EXPECT_NE(seen.find("\r["), std::string::npos) << seen;
  EXPECT_NE(seen.find("1/2 files"), std::string::npos) << seen;
  EXPECT_NE(seen.find("files/s, "), std::string::npos) << seen;
  EXPECT_NE(seen.find(" s left"), std::string::npos) << seen;
  // The bar is wiped before the one summary line.
  size_t summary = seen.find("quixrender: 2 files in ");
  ASSERT_NE(summary, std::string::npos) << seen;
  EXPECT_EQ(seen.rfind("\r\x1b[K", summary), summary - 4) << seen;
  EXPECT_EQ(seen.find('[', summary), std::string::npos) << "nothing after the summary";
}

}  // namespace
