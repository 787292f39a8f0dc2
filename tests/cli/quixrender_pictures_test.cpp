// quixrender's pictures, whole pictures and folders, run as a user would:
// PNGs checked against the rasterizer's own drawing of the capture of the
// same run, --whole on generated files, --out-dir with its failures, inputs
// too big or too slow for any test limit, and outputs that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/raster/raster.h"
#include "platform/raster/rom_fonts.h"
#include "render/png_writer.h"
#include "support/corpus.h"
#include "support/exec_quixrender.h"

namespace {

namespace fs = std::filesystem;

// One run of the program. The tests fill it by position in braces, so a new field belongs at the
// end and the order must stay. With stdoutPath set, Outcome::out comes back empty.
struct Call {
  std::vector<std::string> args;
  std::string input;       // fed through a pipe on standard input
  std::string stdoutPath;  // standard output goes to this file instead
  std::string cwd = "";    // run there
  rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes, as ulimit -f sets it
};

// The exit status, or 128 plus the signal number when a signal ended the run, such as 143 for
// SIGTERM (15). It stays -1 when the pipes could not be made and nothing was started.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Reads until end of file or an error and then closes fd, which it takes over. End of file comes
// only once every copy of the write end is closed, in this process as well as in the child.
std::string Drain(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  close(fd);
  return s;
}

// Runs the program in a forked child with pipes on its standard streams. Input is fed while both
// outputs are drained, on three threads: done one after the other, a child blocked on a full pipe
// and a parent blocked on another would wait for each other for good.
Outcome Quix(const Call& c) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    if (c.stdoutPath.empty()) {
      dup2(out[1], 1);
    } else {
      // Opened as a shell's redirection would open it. The output pipe then has no writer left in
      // the child, so draining it ends at once with an empty string.
      int fd = open(c.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
    }
    dup2(err[1], 2);
    // The child must drop the originals after dup2: its own copy of in[1] would keep its standard
    // input from reaching end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // _exit skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be written a second time.
    if (!c.cwd.empty() && chdir(c.cwd.c_str()) != 0) _exit(126);
    // Set in the child alone, so the test process can still write files of any size. A write that
    // starts at the limit fails or raises SIGXFSZ.
    rlimit limit{c.fileSizeLimit, c.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    qv::test::ExecQuixrender(c.args);
  }
  // The parent gives up the child's ends. With out[1] or err[1] still open, Drain would wait for
  // ever; with in[0] open, feeding a child that has exited could block instead of failing.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  std::thread feed([&] {
    // This holds for the whole test process. A child that exits before reading all its input makes
    // write fail, which ends the loop, where the signal would kill the tests.
    signal(SIGPIPE, SIG_IGN);
    size_t at = 0;
    while (at < c.input.size()) {
      // A pipe may take only part of the data, so the loop goes on from where the last write
      // stopped.
      ssize_t n = write(in[1], c.input.data() + at, c.input.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    // Closing is what tells the child its input is over. It happens for an empty input too, so a
    // child reading standard input does not hang.
    close(in[1]);
  });
  Outcome o;
  std::thread errors([&] { o.err = Drain(err[0]); });
  o.out = Drain(out[0]);
  errors.join();
  feed.join();
  int status = 0;
  // Waiting comes after both outputs have ended, so the child cannot be stuck on a full pipe by
  // now.
  waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

Outcome Quix(const std::vector<std::string>& args) {
  return Quix(Call{args, "", ""});
}

// Gives an empty string for a file that cannot be opened, so a missing output shows up as a failed
// comparison or size check. On a FIFO it blocks until a writer comes and reads until that writer
// closes.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A folder of its own for a test, removed with everything in it when the object goes. Process id
// and counter make the name unique, so parallel test processes and several objects in one process
// do not meet.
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
    // The name may hold folders, as in "ART/g1/x.ans"; those missing are made first.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // Only joins the names and creates nothing, so it also serves for files meant to be missing. An
  // empty name gives the folder itself with a slash at the end.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

const qv::RomFonts& Fonts() {
  static const qv::RomFonts fonts = qv::BuiltInRomFonts();
  return fonts;
}

// The picture the rasterizer makes of capture cells, as quixrender should.
qv::IndexedImage Expected(const std::string& cells, int columns, int rows, uint16_t mode,
                          int dots) {
  qv::ScreenFrame f;
  // The frame only points into the caller's string, two bytes a cell, so cells must hold at least
  // columns * rows * 2 bytes and outlive the Rasterize call.
  f.cells = reinterpret_cast<const uint8_t*>(cells.data());
  f.columns = columns;
  f.rows = rows;
  f.mode = mode;
  // Modes 0 and 2 are the text modes without colour; the frame has to say so itself.
  f.grey = mode == 0 || mode == 2;
  qv::RasterOptions o;
  o.dotWidth = dots;
  o.drawCursor = false;
  o.drawPointer = false;
  qv::IndexedImage im;
  qv::Rasterize(f, Fonts(), o, im);
  return im;
}

// Lines "row 1", "row 2" and so on, both ends included. The last one ends in CR LF too, which
// leaves the cursor on the empty row below: 60 lines touch 61 rows.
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
      // Skips from the escape to the first letter, which ends the sequence; the outer loop's ++i
      // then steps over that letter. In "\x1b[0;5mrow 7" the scan stops at m and goes on with r.
      if (line[i] == '\x1b') {
        while (i < line.size() && !std::isalpha(static_cast<unsigned char>(line[i]))) ++i;
        continue;
      }
      plain += line[i];
    }
    // Trailing blanks do not count. On a row of blanks alone the search gives npos, and npos + 1
    // wraps to 0, so the whole row is erased and becomes an empty string.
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

// Capture and PNG come from one run. The capture's cells are drawn again here by the rasterizer,
// and the PNG must match them in size, palette and pixels, at both cell widths and with whole
// pictures as well as single screens.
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
    // A whole picture has no fixed height, so it follows from the capture's size: at 80 columns a
    // row takes 160 bytes, and 16000 bytes make 100 rows.
    if (c.whole) rows = int(cap.size()) / (columns * 2);
    qv::IndexedImage want = Expected(cap, columns, rows, c.mode, c.dots);
    qv::IndexedImage got = qv::DecodePng(ReadAll(tmp.Path("p.png")));
    EXPECT_EQ(got.width, want.width) << name;
    EXPECT_EQ(got.height, want.height) << name;
    EXPECT_EQ(got.palette, want.palette) << name;
    // Compared as a bool, so that a failure prints the case's name and not two lists of several
    // hundred thousand pixels.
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
  // 80 columns of 9 dots and 25 rows of 16 lines, the sizes the coordinates below count on.
  ASSERT_EQ(im.width, 720);
  ASSERT_EQ(im.height, 400);
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(im.At(4, y), 6) << "blinking brown block shown, line " << y;
    // The file's end leaves the cursor at the start of the next row.
    EXPECT_EQ(im.At(4, 16 + y), 0) << "no cursor, line " << y;
  }
}

// A second decoder, independent of the writer's libraries: Python's zlib,
// every chunk's CRC checked, the filters undone. Gives width, height and
// the packed rows, or the reason it refused the file.
std::string SecondDecoder(const std::string& png, int& width, int& height) {
  // The header check demands 4 bits a pixel, a palette and no interlacing, so a row packs two
  // pixels a byte after one filter byte. Only filters 0 (none) and 2 (the row above added) are
  // undone; another one stops the script. The size goes out before the rows, and a failed assert
  // comes before either.
  static const char* kScript = R"(
import sys, struct, zlib
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
i, idat, ihdr, end = 8, b'', None, False
while i < len(d):
    n, t = struct.unpack('>I4s', d[i:i + 8])
    body = d[i + 8:i + 8 + n]
    assert struct.unpack('>I', d[i + 8 + n:i + 12 + n])[0] == zlib.crc32(t + body), 'crc'
    if t == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if t == b'IDAT': idat += body
    if t == b'IEND': end = True
    i += 12 + n
assert end and ihdr and ihdr[2:] == (4, 3, 0, 0, 0), 'header'
w, h = ihdr[0], ihdr[1]
stride = (w + 1) // 2
raw = zlib.decompress(idat)
assert len(raw) == h * (stride + 1), 'size'
out, prev = bytearray(), bytearray(stride)
for y in range(h):
    f, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    assert f in (0, 2), 'filter'
    if f == 2: row = bytearray((a + b) & 255 for a, b in zip(row, prev))
    out += row
    prev = row
sys.stdout.write('%d %d\n' % (w, h))
sys.stdout.flush()
sys.stdout.buffer.write(bytes(out))
)";
  // mkstemp writes the real name over the X's, so this has to be a writable array.
  char name[] = "/tmp/qv-second-decoder-XXXXXX";
  int fd = mkstemp(name);
  // Width and height are left alone here. The callers start them at 0, so their size checks fail
  // on this path too.
  if (fd < 0 || write(fd, png.data(), png.size()) != ssize_t(png.size())) return "";
  close(fd);
  // The script travels in the environment and the shell does not parse its quotes again. Standard
  // error joins the output, so a traceback comes back as the reason for a refusal.
  std::string cmd = std::string("python3 -c \"$QV_SCRIPT\" ") + name + " 2>&1";
  setenv("QV_SCRIPT", kScript, 1);
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  unlink(name);
  size_t eol = out.find('\n');
  // A good run starts with a line such as "720 400"; a traceback does not scan as two numbers and
  // gives -1 for both.
  if (eol == std::string::npos || std::sscanf(out.c_str(), "%d %d", &width, &height) != 2) {
    width = height = -1;
    return out;  // the reason
  }
  return out.substr(eol + 1);
}

// The pixels as the file's rows hold them: two a byte, the first high.
std::string Packed(const qv::IndexedImage& im) {
  // Pixels 1, 2, 3 of a row three wide become the bytes 0x12 and 0x30: an odd width leaves the
  // last low half at 0.
  std::string out;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; x += 2)
      out += char(im.At(x, y) << 4 | (x + 1 < im.width ? im.At(x + 1, y) : 0));
  return out;
}

TEST(QuixrenderPng, ASecondDecoderReadsEveryPage) {
  Scratch tmp;
  fs::path corpus = fs::path(QV_CORPUS_DIR) / "ans";
  QV_NEED_CORPUS(corpus);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Empty when the height is not fixed by the test, one value for a single p.png, several for
    // pages named p-01.png, p-02.png.
    std::vector<int> heights;  // of the pages
  };
  // 1100 rows of 16 lines are 17600 pixels. A page ends at 16384, which is 1024 rows, so the
  // second page holds the 76 rows left, 1216 pixels.
  std::string tall = tmp.File("tall.ans", Numbered(1, 1100));
  const Case cases[] = {
      {"a corpus picture", {(corpus / "ansilove__avg-alove.ans").string(), "--whole"}, {}},
      {"an empty screen, every row like the one above", {tmp.File("e.ans", "")}, {400}},
      {"a 40-column mode", {(corpus / "ansilove__bs-alove.ans").string(), "--mode", "1"}, {400}},
      {"a picture of 1100 rows in pages", {tall, "--whole", "--pages"}, {16384, 76 * 16}},
      {"the same cut at the first page", {tall, "--whole"}, {16384}},
  };
  for (const Case& c : cases) {
    // Pictures of the case before must go, or an old p.png or p-02.png would confuse the checks on
    // which files exist.
    for (const auto& e : fs::directory_iterator(tmp.Path("")))
      if (e.path().extension() == ".png") fs::remove(e.path());
    std::vector<std::string> args = c.args;
    args.push_back("--png");
    args.push_back(tmp.Path("p.png"));
    Outcome r = Quix(args);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    std::vector<std::string> pages;
    if (c.heights.size() > 1) {
      for (size_t i = 0; i < c.heights.size(); ++i)
        pages.push_back(tmp.Path("p-0" + std::to_string(i + 1) + ".png"));
      EXPECT_FALSE(fs::exists(tmp.Path("p.png"))) << c.name;
      EXPECT_FALSE(fs::exists(tmp.Path("p-03.png"))) << c.name;
    } else {
      pages.push_back(tmp.Path("p.png"));
    }
    if (c.heights.size() == 1 && c.heights[0] == 16384) {
      // Without --pages the rows past the first page are lost, so the run still succeeds but has
      // to say so on standard error.
      EXPECT_NE(r.err.find("the PNG is cut at 16384 pixels"), std::string::npos) << r.err;
    }
    for (size_t i = 0; i < pages.size(); ++i) {
      std::string png = ReadAll(pages[i]);
      int width = 0, height = 0;
      std::string rows = SecondDecoder(png, width, height);
      // On a refusal rows holds the decoder's reason, which is why it is printed here.
      ASSERT_GT(width, 0) << c.name << " page " << i + 1 << ": " << rows;
      if (!c.heights.empty()) {
        EXPECT_EQ(height, c.heights[i]) << c.name;
      }
      qv::IndexedImage im = qv::DecodePng(png);
      EXPECT_EQ(width, im.width) << c.name;
      EXPECT_EQ(height, im.height) << c.name;
      EXPECT_TRUE(rows == Packed(im)) << c.name << " page " << i + 1 << ": rows differ";
    }
  }
  // The second page goes on where the first stopped.
  ASSERT_EQ(Quix({tall, "--whole", "--pages", "--png", tmp.Path("p.png"), "--cap",
                  tmp.Path("t.cap")}).status, 0);
  std::string cells = ReadAll(tmp.Path("t.cap"));
  ASSERT_EQ(cells.size(), 1100u * 160u);
  qv::IndexedImage second = qv::DecodePng(ReadAll(tmp.Path("p-02.png")));
  // The first 1024 rows of 160 bytes belong to page one; drawing the rest as a picture of 76 rows
  // must give page two exactly, with no row lost or repeated at the cut.
  EXPECT_TRUE(second.pixels == Expected(cells.substr(1024 * 160), 80, 76, 3, 9).pixels);
  qv::IndexedImage first = qv::DecodePng(ReadAll(tmp.Path("p-01.png")));
  EXPECT_TRUE(first.pixels == Expected(cells.substr(0, 1024 * 160), 80, 1024, 3, 9).pixels);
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
    // Characters sit at the even offsets of a row and their attributes at the odd ones, hence the
    // 2 * i.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(cap[size_t(r) * 160 + 2 * i], want[i]);
  }
  EXPECT_EQ(qv::DecodePng(ReadAll(tmp.Path("s.png"))).height, 60 * 16);

  // Without --whole, the last screen: rows 37-60 and the empty last row.
  Outcome last = Quix({sixty, "--text"});
  std::vector<std::string> want = RowNames(37, 60);
  want.push_back("");
  EXPECT_EQ(TextRows(last.out), want);
}

// Which rows --whole keeps. A clear empties the screen but not the rows already scrolled off,
// while a mode set drops both. Blank rows at the end are left out unless they carry a background:
// there the coloured blank on row 4 keeps rows 3 and 4, seen as two empty strings.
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

// A batch goes on past a file that fails: the readable inputs get all their outputs, while the
// status is 1 and the summary counts the failure. The folder adds one file, so five are counted.
TEST(QuixrenderOutDir, WritesEveryFileAndReportsTheFailures) {
  Scratch tmp;
  std::vector<std::string> inputs = {
      tmp.File("a.ans", "first\r\n"),
      tmp.Path("missing.ans"),
      tmp.File("b.ans", "\x1b[1;31msecond"),
      tmp.Path("sub/"),  // a folder: its art is taken
      tmp.File("c.ANS", Numbered(1, 30)),
  };
  // This also creates the folder named among the inputs, since Path alone made nothing; it has to
  // come before the run.
  tmp.File("sub/d.asc", "fourth");
  std::vector<std::string> args = inputs;
  std::string outDir = tmp.Path("out");
  for (std::string a : {"--png", "--cap", "--text", "--whole", "--out-dir"}) args.push_back(a);
  args.push_back(outDir);
  Outcome r = Quix(args);
  EXPECT_EQ(r.status, 1);
  for (const char* name : {"a.ans", "b.ans", "c.ANS", "sub/d.asc"}) {
    for (const char* ext : {".png", ".cap", ".txt"}) {
      EXPECT_TRUE(fs::exists(outDir + "/" + name + ext)) << name << ext;
    }
  }
  EXPECT_EQ(TextRows(ReadAll(outDir + "/c.ANS.txt")), RowNames(1, 30));
  EXPECT_FALSE(fs::exists(outDir + "/missing.ans.png"));
  EXPECT_NE(r.err.find("missing.ans: cannot read (error 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("5 files"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 failed"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress bar when stderr is no terminal";
  // Nothing half-written is left beside the outputs.
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(outDir)) {
    if (!e.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
  // Four readable inputs with a PNG, a capture and a text each; the missing one adds nothing.
  EXPECT_EQ(files, 12u);

  // All written: status 0; the default output is PNG.
  Outcome ok = Quix({inputs[0], inputs[2], "--out-dir", tmp.Path("ok")});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_TRUE(fs::exists(tmp.Path("ok/a.ans.png")));
  EXPECT_TRUE(fs::exists(tmp.Path("ok/b.ans.png")));

  // An output that cannot be written fails its file as a read does.
  fs::create_directories(tmp.Path("busy/a.ans.png"));
  // A folder already bears the name a.ans.png, so that output cannot be put in place, while b.ans
  // next to it is still written.
  Outcome busy = Quix({inputs[0], inputs[2], "--out-dir", tmp.Path("busy")});
  EXPECT_EQ(busy.status, 1) << busy.err;
  EXPECT_NE(busy.err.find("a.ans.png: cannot write (error 5"), std::string::npos) << busy.err;
  EXPECT_NE(busy.err.find("1 failed"), std::string::npos) << busy.err;
  EXPECT_TRUE(fs::exists(tmp.Path("busy/b.ans.png")));
}

// Every regular file under dir, as paths relative to it.
std::vector<std::string> FilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  // A folder that does not exist sets ec and gives an empty list instead of an exception, so tests
  // can ask about an output folder that may not have been made.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), dir).string());
  }
  // Directory order is not defined, so the list is sorted and the tests give theirs in the same
  // byte order, capitals first: a.ANS before a.ans.
  std::sort(files.begin(), files.end());
  return files;
}

// Whether process pid has a file open under dir: a new output is written
// unnamed (its link reads "DIR/#INODE (deleted)").
bool WritesUnder(pid_t pid, const std::string& dir) {
  std::error_code ec;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (auto it = fs::directory_iterator(fds, ec); !ec && it != fs::end(it); it.increment(ec)) {
    // A descriptor may be closed between listing and reading its link; that one is passed over and
    // the search goes on.
    std::error_code bad;
    std::string target = fs::read_symlink(it->path(), bad).string();
    // A test for the start of the path. The added slash keeps a folder such as "sig2" from
    // matching "sig".
    if (!bad && target.rfind(dir + "/", 0) == 0) return true;
  }
  return false;
}

// quixrender reading an endless FIFO, stopped by a signal once its first
// output is being written (a temporary file, or an unnamed one): it ends by
// that signal, leaving nothing but `existing` (made before, an output to be
// replaced), as it was.
void SignalInTheMiddle(const Scratch& tmp, int sig, std::vector<std::string> outputs,
                       const std::string& existing = "") {
  std::string fifo = tmp.Path("endless.ans");
  // One test calls this several times with the same folder, and mkfifo fails on a name that is
  // taken.
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The links under /proc hold absolute paths, so the folder needs that form for WritesUnder to
  // match.
  std::string outDir = fs::absolute(tmp.Path("sig")).lexically_normal().string();
  fs::remove_all(outDir);
  fs::create_directories(outDir);
  if (!existing.empty()) std::ofstream(outDir + "/" + existing) << "before";
  outputs.insert(outputs.begin(), fifo);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    // The child works inside the output folder, so relative names such as "one.cast" and "." land
    // where the test looks.
    if (chdir(outDir.c_str()) != 0) _exit(126);
    qv::test::ExecQuixrender(outputs);
  }
  signal(SIGPIPE, SIG_IGN);  // a reader gone early fails the write, not the test
  // Opening a FIFO for writing blocks until a reader has it open, so past this line the program
  // has started on its input.
  int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  std::string text = std::string(20000, 'x');
  // 20000 bytes fit into a Linux pipe's usual 64 KB, so this write need not wait for the reader.
  // The FIFO stays open afterwards, so the program sees no end of input.
  ASSERT_EQ(write(writer, text.data(), text.size()), ssize_t(text.size()));
  // Wait (without a time to meet) for the output to be under way: a file
  // replaced shows its temporary file, a new one is open unnamed.
  bool seen = false;
  // At least a millisecond a turn, so it gives up after a minute or somewhat more instead of
  // hanging.
  for (int i = 0; i < 60000 && !seen; ++i) {
    for (const std::string& f : FilesUnder(outDir)) seen |= f.find(".tmp") != std::string::npos;
    if (existing.empty()) seen |= WritesUnder(pid, outDir);
    if (!seen) usleep(1000);
  }
  EXPECT_TRUE(seen) << "no output was being written";
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  // Closed only after the child is gone: an end of input before that could let the run finish
  // normally and hide what the signal does.
  close(writer);
  // The process must die by the signal itself; a handler that cleans up and calls exit would fail
  // here.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
      << "status " << status << ": not ended by signal " << sig;
  EXPECT_EQ(FilesUnder(outDir),
            existing.empty() ? std::vector<std::string>{} : std::vector<std::string>{existing})
      << "signal " << sig;
  if (!existing.empty()) {
    EXPECT_EQ(ReadAll(outDir + "/" + existing), "before");
  }
}

// What an archivist's runs over real folders meet.
TEST(QuixrenderBatch, ArchiveCases) {
  // Each case is a function that gets a fresh Scratch from the loop at the end, so files of one
  // case cannot reach another. An ASSERT inside a case returns from that function alone, and the
  // next case still runs.
  struct Case {
    const char* name;
    std::function<void(const Scratch&)> run;
  };
  const Case cases[] = {
      {"an output that is an input is refused, the input kept, the others go on",
       [](const Scratch& tmp) {
         std::string pic = tmp.File("pic", "first"), png = tmp.File("pic.png", "second");
         // Output names add .png to the input's, so "pic" would be written over the input
         // "pic.png", while "pic.png" goes to "pic.png.png" and is free to proceed.
         Outcome r = Quix(Call{{"pic", "pic.png", "--out-dir", "."}, "", "", tmp.Path("")});
         EXPECT_EQ(r.status, 1) << r.err;
         EXPECT_NE(r.err.find("its output ./pic.png is the input pic.png"), std::string::npos)
             << r.err;
         EXPECT_EQ(ReadAll(png), "second") << "the input was overwritten";
         EXPECT_EQ(ReadAll(tmp.Path("pic.png.png")).substr(1, 3), "PNG") << "the other goes on";
         // One file: the same file under its name or through a link, for each output.
         fs::create_symlink(pic, tmp.Path("link"));
         for (std::vector<std::string> args :
              {std::vector<std::string>{pic, "--cap", pic}, {pic, "--png", tmp.Path("link")},
               {tmp.Path("link"), "--wav", pic}, {pic, "--text", "--cast", tmp.Path("link")}}) {
           // With a single input the clash stops the run before anything is written, status 5,
           // even when another output of the same call was harmless, as --text is in the last set.
           Outcome one = Quix(args);
           EXPECT_EQ(one.status, 5) << args[1] << ": " << one.err;
           EXPECT_NE(one.err.find(" is the input "), std::string::npos) << one.err;
           EXPECT_EQ(one.out, "") << "nothing written";
           EXPECT_EQ(ReadAll(pic), "first") << args[1];
         }
       }},
      {"a signal in the middle leaves no temporary file",
       [](const Scratch& tmp) {
         // These runs cover an output folder, a single named output, and two outputs on two
         // threads in a folder still to be made.
         SignalInTheMiddle(tmp, SIGTERM, {"--cast", "--delay", "1", "--out-dir", "."});
         SignalInTheMiddle(tmp, SIGINT, {"--cast", "one.cast", "--delay", "1"});
         SignalInTheMiddle(tmp, SIGHUP, {"--cast", "--wav", "--delay", "1", "-j", "2", "--out-dir", "o"});
         // A file replaced goes through a temporary file, which goes too.
         SignalInTheMiddle(tmp, SIGTERM, {"--cast", "kept.cast", "--delay", "1"}, "kept.cast");
       }},
      {"a folder tree with names that repeat: all rendered, paths mirrored",
       [](const Scratch& tmp) {
         tmp.File("ART/g1/x.ans", "one");
         tmp.File("ART/g2/x.ans", "two");
         tmp.File("ART/g2/deep/x.ANS", "three");
         tmp.File("ART/g1/readme", "not art");
         fs::create_symlink("..", tmp.Path("ART/g1/up"));        // a loop
         fs::create_symlink("../g2", tmp.Path("ART/g1/again"));  // a folder walked already
         fs::create_symlink("nowhere", tmp.Path("ART/broken"));
         // The name looks like art, but opening a FIFO without a writer would block. It counts as
         // not a regular file, as the broken link does, which makes the 2 in the message below.
         ASSERT_EQ(mkfifo(tmp.Path("ART/g2/pipe.ans").c_str(), 0644), 0);
         Outcome r = Quix({tmp.Path("ART"), "--text", "--out-dir", tmp.Path("OUT")});
         EXPECT_EQ(r.status, 0) << r.err;
         std::vector<std::string> want = {"g1/x.ans.txt", "g2/deep/x.ANS.txt", "g2/x.ans.txt"};
         EXPECT_EQ(FilesUnder(tmp.Path("OUT")), want);
         EXPECT_EQ(TextRows(ReadAll(tmp.Path("OUT/g2/deep/x.ANS.txt")))[0], "three");
         EXPECT_NE(r.err.find("3 files in"), std::string::npos) << r.err;
         EXPECT_NE(r.err.find("skipped: 1 not art by name, 2 not a regular file, 2 links to "
                              "folders walked already"),
                   std::string::npos)
             << r.err;
         // Every file with --all-files; the output folder inside the tree is not walked.
         Outcome all = Quix({tmp.Path("ART"), "--all-files", "--text", "--out-dir",
                             tmp.Path("ART/previews")});
         EXPECT_EQ(all.status, 0) << all.err;
         // With --all-files the readme is rendered too, and its name sorts before the other three,
         // so it goes in front.
         want.insert(want.begin(), "g1/readme.txt");
         EXPECT_EQ(FilesUnder(tmp.Path("ART/previews")), want);
       }},
      {"plain files whose names clash are mirrored from their common parent",
       [](const Scratch& tmp) {
         // Two files are called x.ans, so the outputs keep d1 and d2. Names that differ only in
         // case or in having an extension must stay apart as well, because the output's extension
         // is added and replaces nothing.
         std::vector<std::string> args = {tmp.File("d1/x.ans", "1"), tmp.File("d2/x.ans", "2"),
                                          tmp.File("d1/a.ans", "3"), tmp.File("d1/a.ANS", "4"),
                                          tmp.File("d2/noext", "5"), tmp.File("d2/noext.ans", "6"),
                                          tmp.Path("d2/../d1/x.ans")};  // named twice: once
         for (std::string a : {"--cap", "--out-dir"}) args.push_back(a);
         args.push_back(tmp.Path("o"));
         Outcome r = Quix(args);
         EXPECT_EQ(r.status, 0) << r.err;
         std::vector<std::string> want = {"d1/a.ANS.cap",     "d1/a.ans.cap", "d1/x.ans.cap",
                                          "d2/noext.ans.cap", "d2/noext.cap", "d2/x.ans.cap"};
         EXPECT_EQ(FilesUnder(tmp.Path("o")), want);
         // The first byte of a capture is the top left character, which tells which of the two
         // inputs ended up under this name.
         EXPECT_EQ(ReadAll(tmp.Path("o/d1/a.ANS.cap"))[0], '4');
         EXPECT_NE(r.err.find("6 files in"), std::string::npos) << r.err;
       }},
      {"an endless input ends at the time limit with a message",
       [](const Scratch& tmp) {
         Outcome r = Quix({"/dev/zero", "--cap", "--delay", "1", "--time-limit", "5", "--out-dir",
                           tmp.Path("z")});
         EXPECT_EQ(r.status, 1) << r.err;
         EXPECT_NE(r.err.find("/dev/zero: stopped at the time limit of 5 s (virtual time)"),
                   std::string::npos)
             << r.err;
         EXPECT_NE(r.err.find("1 failed"), std::string::npos) << r.err;
         // A run stopped by the limit must not leave the part it had drawn.
         EXPECT_EQ(FilesUnder(tmp.Path("z")), std::vector<std::string>{});
         // At delay 0 no virtual time passes: the same seconds bound the real time.
         Outcome fast = Quix({"/dev/zero", "--cap", tmp.Path("z.cap"), "--time-limit", "1"});
         EXPECT_EQ(fast.status, 1) << fast.err;
         EXPECT_NE(fast.err.find("stopped at the time limit of 1 s (real time)"),
                   std::string::npos)
             << fast.err;
         EXPECT_FALSE(fs::exists(tmp.Path("z.cap")));
       }},
      {"a big picture, made in pieces by the threads with nothing else to do, is the same "
       "file on one thread, on many and alone, and a second decoder reads it",
       [](const Scratch& tmp) {
         // 400 rows: 6400 pixels high, in pieces; a blank run crosses pieces.
         std::string rows = Numbered(1, 300) + std::string(60, '\n') + Numbered(361, 400);
         std::string big = tmp.File("ART/big.ans", rows);
         // Small files beside the big one give the other threads something to finish before they
         // are free to help.
         for (int i = 0; i < 6; ++i) tmp.File("ART/s" + std::to_string(i) + ".ans", "small");
         std::vector<std::string> files;
         for (const char* j : {"1", "8"}) {
           std::string out = tmp.Path(std::string("o") + j);
           Outcome r = Quix({tmp.Path("ART"), "--whole", "--out-dir", out, "-j", j, "--quiet"});
           ASSERT_EQ(r.status, 0) << r.err;
           // The list ends up as one thread, eight threads, alone; the comparisons below rely on
           // that order.
           files.push_back(ReadAll(out + "/big.ans.png"));
         }
         ASSERT_EQ(Quix({big, "--whole", "--png", tmp.Path("alone.png")}).status, 0);
         files.push_back(ReadAll(tmp.Path("alone.png")));
         EXPECT_TRUE(files[0] == files[1]) << "-j 1 and -j 8 differ";
         EXPECT_TRUE(files[0] == files[2]) << "alone and in a batch differ";
         int width = 0, height = 0;
         std::string packed = SecondDecoder(files[0], width, height);
         // On a refusal the height is -1 or still 0 and packed holds the reason, so the size is
         // checked before the rows.
         ASSERT_EQ(height, 400 * 16) << packed;
         EXPECT_TRUE(packed == Packed(qv::DecodePng(files[0]))) << "the decoders differ";
         ASSERT_EQ(Quix({big, "--whole", "--cap", tmp.Path("big.cap")}).status, 0);
         std::string cells = ReadAll(tmp.Path("big.cap"));
         ASSERT_EQ(cells.size(), 400u * 160u);
         // Equal files could all be wrong in the same way, so the pixels are also held against the
         // capture's own cells.
         EXPECT_TRUE(qv::DecodePng(files[0]).pixels == Expected(cells, 80, 400, 3, 9).pixels);
       }},
      {"-- takes the names after it as files",
       [](const Scratch& tmp) {
         tmp.File("-x.ans", "dash");
         Outcome plain = Quix(Call{{"--text", "--", "-x.ans"}, "", "", tmp.Path("")});
         EXPECT_EQ(plain.status, 0) << plain.err;
         EXPECT_EQ(TextRows(plain.out)[0], "dash");
         // Without the two dashes the same name is taken for an option, a usage error with status
         // 2.
         EXPECT_EQ(Quix(Call{{"--text", "-x.ans"}, "", "", tmp.Path("")}).status, 2);
         Outcome many =
             Quix(Call{{"--out-dir", "o", "--", "-x.ans", "--cap"}, "", "", tmp.Path("")});
         EXPECT_EQ(many.status, 1) << "--cap after -- is a file, and missing: " << many.err;
         EXPECT_NE(many.err.find("--cap: cannot read (error 2"), std::string::npos) << many.err;
         EXPECT_TRUE(fs::exists(tmp.Path("o/-x.ans.png")));
       }},
      {"a folder without --out-dir, an out-dir that is a file: said so",
       [](const Scratch& tmp) {
         tmp.File("ART/a.ans", "a");
         Outcome folder = Quix({tmp.Path("ART"), "--png", tmp.Path("a.png")});
         EXPECT_EQ(folder.status, 2);
         EXPECT_NE(folder.err.find("ART is a folder: --out-dir DIR renders the art in it"),
                   std::string::npos)
             << folder.err;
         std::string file = tmp.File("taken", "x");
         Outcome out = Quix({tmp.Path("ART"), "--out-dir", file});
         EXPECT_EQ(out.status, 5);
         EXPECT_NE(out.err.find("cannot make " + file + ": a file of that name is there"),
                   std::string::npos)
             << out.err;
         // The file standing where the folder should go keeps its content.
         EXPECT_EQ(ReadAll(file), "x");
       }},
      {"a tune longer than a WAV file holds is refused, the rest written",
       [](const Scratch& tmp) {
         // 200,000 waits of 255 ms: 14.2 hours.
         std::string in = tmp.File("slow.ans", std::string(400000, 'x'));
         // A limit of 0 lifts the time limit; the second run below, without it, is stopped at an
         // hour of virtual time.
         Outcome r = Quix({in, "--delay", "255", "--wav", "--cap", "--out-dir", tmp.Path("w"),
                           "--time-limit", "0"});
         EXPECT_EQ(r.status, 1) << r.err;
         EXPECT_NE(r.err.find("slow.ans.wav: not written: the tune lasts 14.2 hours, longer than "
                              "a WAV file holds"),
                   std::string::npos)
             << r.err;
         EXPECT_EQ(FilesUnder(tmp.Path("w")), std::vector<std::string>{"slow.ans.cap"});
         // Over many files an hour is the default limit.
         Outcome limited = Quix({in, "--delay", "255", "--cap", "--out-dir", tmp.Path("l")});
         EXPECT_EQ(limited.status, 1);
         EXPECT_NE(limited.err.find("stopped at the time limit of 3600 s (virtual time)"),
                   std::string::npos)
             << limited.err;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch tmp;
    // tmp is made and removed once for every case.
    c.run(tmp);
  }
}

TEST(QuixrenderOutDir, OneThreadAndFourGiveTheSameFiles) {
  fs::path corpus = fs::path(QV_CORPUS_DIR) / "ans";
  QV_NEED_CORPUS(corpus);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.is_regular_file()) files.push_back(e.path().string());
  // Sorted before the cut to 40, so that the choice does not hang on the order in which the folder
  // is read.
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
    // Three outputs an input. The inputs come from one folder, so their names cannot clash and
    // nothing hides behind another.
    EXPECT_EQ(got.size(), files.size() * 3);
    // The first round, with one thread, sets the standard; the second compares names and bytes
    // against it.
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
  // At tempo 32 a quarter note lasts 60 / 32 = 1.875 s, so a whole note (L1) takes 7.5 s and a
  // sequence of 24 takes 3 minutes. The 0x0e byte ends a sequence.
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
    // A case with piped data reads it as /dev/stdin, which is the pipe Quix feeds; the others go
    // through a file.
    std::vector<std::string> args = {c.piped.empty() ? tmp.File("in.ans", c.file) : "/dev/stdin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The capture of the case before would otherwise satisfy the size check after a run that wrote
    // nothing.
    fs::remove(tmp.Path("o.cap"));
    Outcome r = Quix(Call{args, c.piped, ""});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    // One screen of 80 by 25 cells at two bytes each, however long the input was.
    EXPECT_EQ(fs::file_size(tmp.Path("o.cap")), 4000u) << c.name;
  }
  fs::path jd = fs::path(QV_CORPUS_DIR) / "ans" / "pablodraw__JD-BUTT.ans";
  // An optional extra: without this corpus file the rest of the test still counts.
  if (fs::exists(jd)) {
    Outcome r = Quix({jd.string(), "--delay", "30", "--cast", tmp.Path("jd.cast")});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// Pairs a run that has to fail with its exit status and a part of its message: 39 for a full disk,
// 3 for a missing path, 5 for access denied, and 2 for a missing input or wrong arguments.
TEST(QuixrenderErrors, OutputsThatCannotBeWrittenAndArgumentsNamed) {
  Scratch tmp;
  std::string in = tmp.File("in.ans", "hello");
  std::string tall = tmp.File("tall.ans", Numbered(1, 100));
  struct Case {
    const char* name;
    Call call;
    int status;
    std::string message;
  };
  // /dev/full refuses every write for lack of space. The limit of 4096 bytes does the same for a
  // file: 100 rows of 160 bytes need about 16000.
  const Case cases[] = {
      {"text to a full device", {{in, "--text"}, "", "/dev/full"}, 39, "disk full"},
      {"help to a full device", {{"--help"}, "", "/dev/full"}, 39, "disk full"},
      {"a capture past the file size limit (ulimit -f 4)",
       {{tall, "--whole", "--cap", tmp.Path("big.cap")}, "", "", "", 4096},
       39,
       "cannot write " + tmp.Path("big.cap") + " (error 39: disk full)"},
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
  // Several cases name x.png as output, and all of them must fail before it appears.
  EXPECT_FALSE(fs::exists(tmp.Path("x.png")));
  // Nothing half-written stays behind.
  for (const auto& e : fs::directory_iterator(tmp.Path("")))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// Outputs that are not plain files: written through, never replaced.
TEST(QuixrenderErrors, AFifoOrALinkAsTheOutputStays) {
  Scratch tmp;
  std::string in = tmp.File("in.ans", "\x1b[1;33mfifo");
  std::string fifo = tmp.Path("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string got;
  // Opening a FIFO waits for the other end, so the reader needs its own thread; on this one it
  // would wait for a program not yet started.
  std::thread reader([&] { got = ReadAll(fifo); });
  Outcome r = Quix({in, "--cap", fifo});
  // Joined before got is looked at, since the thread writes it until the FIFO reaches its end.
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced by a file";
  ASSERT_EQ(got.size(), 4000u);
  // The letter and its attribute: brown (6) made bright (8) gives 0x0e, yellow on black.
  EXPECT_EQ(got.substr(0, 2), "f\x0e");

  std::string target = tmp.File("real.png", "old");
  std::string link = tmp.Path("link.png");
  fs::create_symlink(target, link);
  ASSERT_EQ(Quix({in, "--png", link}).status, 0);
  // The link must survive with the picture written to the file it points at, not take the
  // picture's place itself.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(target).substr(1, 3), "PNG");
}

// Runs quixrender on a pseudo-terminal of the given width; all it showed.
std::string OnATerminal(const std::vector<std::string>& args, int columns, int& status) {
  int master = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  // The child gets the terminal as standard input, output and error, so what comes back mixes the
  // last two. On failure status is left as the caller set it.
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return "";
  if (pid == 0) {
    qv::test::ExecQuixrender(args);
  }
  std::string seen;
  char buf[4096];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) seen.append(buf, size_t(n));
  // On Linux, reading the master fails once the child has closed its side, so that error is the
  // normal end of the loop above.
  close(master);
  waitpid(pid, &status, 0);
  return seen;
}

// On a terminal, standard error shows the progress line while files render,
// fitted to the width and redrawn in place, and the summary line alone once
// they are done. The big file's output is a FIFO, written through when a
// reader comes: the run lasts as long as the test wants, however fast the
// drawing is, and the bar shows the small file done and the big one's
// bytes all read.
TEST(QuixrenderOutDir, ProgressLineOnANarrowTerminal) {
  Scratch tmp;
  std::string line = "\x1b[1;32m" + std::string(70, '#') + "\r\n";
  std::string big;
  while (big.size() < 1u << 20) big += line;
  fs::create_directories(tmp.Path("out"));
  std::string held = tmp.Path("out/big.ans.cap");
  // The FIFO is in place under the output's name before the run, so the program blocks on writing
  // this capture until the reader below opens it.
  ASSERT_EQ(mkfifo(held.c_str(), 0644), 0);
  std::vector<std::string> args = {
      tmp.File("big.ans", big), tmp.File("small.ans", "x"), "-j", "2", "--cap", "--out-dir",
      tmp.Path("out")};
  // Runs on a terminal while the FIFO is held shut for a few redraws.
  auto run = [&](int columns, int& status) {
    std::string cap;
    std::thread reader([&] {
      // The time in which the bar is redrawn with one file done and the big one held.
      std::this_thread::sleep_for(std::chrono::milliseconds(450));
      // Not waiting for a writer that never came (a run that failed first).
      int fd = open(held.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return;
      // Back to blocking reads: left non-blocking, a read before the data is there would fail and
      // end the loop early.
      fcntl(fd, F_SETFL, 0);
      char buf[4096];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) cap.append(buf, size_t(n));
      close(fd);
    });
    std::string seen = OnATerminal(args, columns, status);
    reader.join();
    EXPECT_EQ(cap.size(), 4000u) << "the held output";
    return seen;
  };
  // 40 columns leave room for the bar and the time left; at 20 only the width and the file count
  // are checked.
  for (int columns : {40, 20}) {
    int status = 0;
    std::string seen = run(columns, status);
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    size_t summary = seen.find("quixrender: 2 files in ");
    ASSERT_NE(summary, std::string::npos) << seen;
    // Every redraw goes back to the start of the line and stays within it:
    // narrower than the terminal, so it never wraps.
    std::string bars = seen.substr(0, summary);
    EXPECT_EQ(bars.find('\n'), std::string::npos) << bars;
    int redraws = 0;
    for (size_t at = bars.find('\r'); at != std::string::npos; at = bars.find('\r', at + 1)) {
      // A redraw is a carriage return, the text, and the code that erases the rest of the line;
      // what lies between the two is what the user sees.
      size_t end = bars.find("\x1b[K", at);
      ASSERT_NE(end, std::string::npos) << bars;
      std::string shown = bars.substr(at + 1, end - at - 1);
      if (shown.empty()) continue;  // the wipe before the summary
      ++redraws;
      EXPECT_LT(shown.size(), size_t(columns)) << columns << " columns: " << shown;
      EXPECT_NE(shown.find("/2 files"), std::string::npos) << shown;
    }
    EXPECT_GT(redraws, 0) << seen;
    if (columns == 40) {
      EXPECT_NE(bars.find("1/2 files"), std::string::npos) << bars;
      EXPECT_NE(bars.find(" s left"), std::string::npos) << bars;
      EXPECT_NE(bars.find("\r["), std::string::npos) << "a bar where there is room: " << bars;
    }
    // The line is wiped before the one summary line.
    EXPECT_EQ(seen.rfind("\r\x1b[K", summary), summary - 4) << seen;
    // Neither a bar nor an escape code may follow, as both contain this bracket.
    EXPECT_EQ(seen.find('[', summary), std::string::npos) << "nothing after the summary";
  }
  // --quiet: neither the line nor the summary.
  args.push_back("--quiet");
  int status = 0;
  // The FIFO holds this run up just as long, so there was time for a bar to appear if --quiet let
  // one through.
  std::string quiet = run(40, status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << quiet;
  EXPECT_EQ(quiet, "");
}

}  // namespace
