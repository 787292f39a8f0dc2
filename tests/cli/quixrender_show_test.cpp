// quixrender --show: on a pseudo-terminal whose far end answers as a
// terminal that draws inline images and decodes them, and to no terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <spng.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/pixel_terminal.h"
#include "support/exec_quixrender.h"

namespace {

constexpr int kColumns = 100, kRows = 60, kCellWidth = 8, kCellHeight = 18;

// Runs quixrender on a pseudo-terminal answering the probe with `answer`
// (and the cursor's position when asked); returns what it wrote. With
// `shell`, `typed` is typed just before the answer, and what the next
// reader of the terminal then gets is put in *shell.
std::string ShowOnTerminal(const std::vector<std::string>& args, const std::string& answer,
                           qv::test::PixelScreen& screen, int& status,
                           const std::string& typed = "", std::string* shell = nullptr) {
  winsize ws{};
  ws.ws_col = kColumns, ws.ws_row = kRows;
  ws.ws_xpixel = kColumns * kCellWidth, ws.ws_ypixel = kRows * kCellHeight;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    qv::test::ExecQuixrender(args);
  }
  // The shell's end of the terminal, open all along as a shell's is.
  int slave = shell != nullptr ? open(ptsname(master), O_RDWR | O_NOCTTY) : -1;
  std::string written;
  bool answered = false;
  size_t fed = 0;
  bool gone = false;
  for (int quiet = 0;;) {
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, slave >= 0 ? 100 : 5000) <= 0) {
      // With the shell's end held open the far end never closes:
      // quixrender's end, then a quiet moment, ends the reading.
      if (slave < 0 || gone || ++quiet > 50) break;
      gone = waitpid(pid, &status, WNOHANG) == pid;
      continue;
    }
    quiet = 0;
    char buf[65536];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the child is gone (EIO)
    written.append(buf, size_t(n));
    for (size_t at; (at = written.find("\x1b[?6n", fed)) != std::string::npos;) {
      screen.Feed(std::string_view(written).substr(fed, at - fed));
      fed = at + 5;
      std::string report = "\x1b[?" + std::to_string(screen.CursorRow() + 1) + ";" +
                           std::to_string(screen.CursorColumn() + 1) + "R";
      ssize_t ignored = write(master, report.data(), report.size());
      (void)ignored;
    }
    if (!answered && written.find("\x1b[c") != std::string::npos) {
      answered = true;
      std::string keysThenAnswer = typed + answer;
      ssize_t ignored = write(master, keysThenAnswer.data(), keysThenAnswer.size());
      (void)ignored;
    }
  }
  screen.Feed(std::string_view(written).substr(fed));
  if (!gone) waitpid(pid, &status, 0);
  status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (slave >= 0) {
    // Read as the shell would, without waiting for a line's end.
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    for (;;) {
      pollfd pfd{slave, POLLIN, 0};
      if (poll(&pfd, 1, 200) <= 0) break;
      char buf[256];
      ssize_t n = read(slave, buf, sizeof buf);
      if (n <= 0) break;
      shell->append(buf, size_t(n));
    }
    close(slave);
  }
  close(master);
  return written;
}

struct Rgb8 {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Rgb8 DecodePng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  Rgb8 im;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_ihdr ihdr;
  size_t size = 0;
  if (spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
      spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0) {
    im.rgb.resize(size);
    if (spng_decode_image(ctx, im.rgb.data(), size, SPNG_FMT_RGB8, 0) == 0)
      im.width = int(ihdr.width), im.height = int(ihdr.height);
  }
  spng_ctx_free(ctx);
  return im;
}

// The whole picture (taller than the screen's 25 rows) as each protocol
// prints it: the slices meet, every pixel is the PNG's, and the cursor ends
// on the line below the picture.
TEST(QuixrenderShow, ThePictureInTheTerminalIsThePng) {
  QV_NEED_CORPUS(QV_CORPUS_DIR "/ans");
  const std::string file = std::string(QV_CORPUS_DIR) + "/ans/ansilove__cl!-al04.ans";
  const std::string png = ::testing::TempDir() + "qv_show_" + std::to_string(getpid()) + ".png";
  int status = -1;
  {
    qv::test::PixelScreen none(kColumns, kRows, kCellWidth, kCellHeight);
    ShowOnTerminal({file, "--whole", "--png", png}, "", none, status);
    ASSERT_EQ(status, 0);
  }
  Rgb8 want = DecodePng(png);
  std::remove(png.c_str());
  ASSERT_GT(want.height, 400) << "a picture taller than one screen";
  ASSERT_LT(want.height, (kRows - 2) * kCellHeight) << "the fake terminal does not scroll";
  struct Case {
    const char* name;
    std::string answer;
    bool sixel;
  };
  const Case cases[] = {
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", false},
      {"sixel", "\x1b[?63;1;4c", true},
      {"iterm", "\x1bP>|iTerm2 3.5.0\x1b\\\x1b[?62;c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qv::test::PixelScreen screen(kColumns, kRows, kCellWidth, kCellHeight);
    ShowOnTerminal({file, "--whole", "--show"}, c.answer, screen, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(screen.BadImages(), 0);
    std::vector<uint32_t> shown = screen.Shown();
    int wrong = 0;
    for (int y = 0; y < want.height; ++y) {
      for (int x = 0; x < want.width; ++x) {
        const uint8_t* p = &want.rgb[(size_t(y) * size_t(want.width) + size_t(x)) * 3];
        auto level = [&](uint8_t v) -> uint32_t {
          return c.sixel ? ((v * 100u + 127) / 255 * 255 + 50) / 100 : v;
        };
        uint32_t expect = level(p[0]) << 16 | level(p[1]) << 8 | level(p[2]);
        wrong += shown[size_t(y) * size_t(screen.Width()) + size_t(x)] != expect;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(screen.CursorRow(), (want.height + kCellHeight - 1) / kCellHeight);
    EXPECT_EQ(screen.CursorColumn(), 0);
  }
}

// Keys typed while the terminal is asked are the shell's when quixrender is
// done, in the order typed, as the terminal's own mode takes them (Enter
// as a newline), whether the terminal answers as kitty, as sixel (asked
// twice) or not at all.
TEST(QuixrenderShow, KeysTypedDuringTheQuestionsAreTheShells) {
  const std::string file = std::string(QV_SOURCE_DIR) + "/examples/colours.ans";
  struct Case {
    const char* name;
    std::string answer;
  };
  const Case cases[] = {
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c"},
      {"sixel", "\x1b[?63;1;4c"},
      {"silent", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qv::test::PixelScreen screen(kColumns, kRows, kCellWidth, kCellHeight);
    int status = -1;
    std::string shell;
    ShowOnTerminal({file, "--show"}, c.answer, screen, status, "ls -l\r\x1b[Aq", &shell);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shell, "ls -l\n\x1b[Aq");
  }
}

// A terminal that answers nothing gets the text; no terminal gets a refusal.
TEST(QuixrenderShow, TextOrRefusal) {
  const std::string file = std::string(QV_SOURCE_DIR) + "/examples/colours.ans";
  qv::test::PixelScreen screen(kColumns, kRows, kCellWidth, kCellHeight);
  int status = -1;
  std::string out = ShowOnTerminal({file, "--show"}, "", screen, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(screen.Images(), 0);
  EXPECT_GT(screen.TextCharacters(), 1000u);

  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    execl(QV_QUIXRENDER, QV_QUIXRENDER, file.c_str(), "--show", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipefd[1]);
  std::string said;
  char buf[4096];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
  close(pipefd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_NE(said.find("--show prints the picture in a terminal"), std::string::npos) << said;
}

}  // namespace
