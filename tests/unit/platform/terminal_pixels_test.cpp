// The terminal host with inline images, on a pseudo-terminal whose far end
// plays a terminal: it answers the probe as one kind of terminal does and
// decodes what it is sent back into pixels.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "ansi/display.h"
#include "base/viewer_state.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "platform/pixels/pixel_presenter.h"
#include "platform/raster/raster.h"
#include "platform/terminal/terminal_host.h"
#include "support/corpus.h"
#include "support/frame_of.h"
#include "support/pixel_terminal.h"

namespace qv {
namespace {

// How the far end answers.
struct Profile {
  const char* name;
  std::string answer;      // to the probe, before the device attributes
  std::string attributes;  // the device attributes; empty: answers nothing at all
  bool ttyPixels;          // the pseudo-terminal carries the pixel size
  bool printsStrings;      // knows no DCS: prints a sixel's bytes
  int lateMs = 0;          // answers only this late
};

const Profile kKitty{"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t", "\x1b[?62;c", false, false};
const Profile kSixel{"sixel", "\x1bP>|XTerm(379)\x1b\\", "\x1b[?63;1;2;4;6;9;15;16;22;28c",
                     true, false};
const Profile kIterm{"iterm", "\x1bP>|iTerm2 3.5.0\x1b\\\x1b[4;600;900t", "\x1b[?62;22c", false,
                     false};
const Profile kSilent{"silent", "", "", true, false};
const Profile kLiar{"claims sixel, prints it", "", "\x1b[?62;4c", true, true};
const Profile kLate{"kitty, late", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t", "\x1b[?62;c", false, false,
                    400};

constexpr int kColumns = 90, kRows = 30, kCellWidth = 10, kCellHeight = 20;

class PixelTerminal {
 public:
  // typed: keys the user types while the probe runs.
  PixelTerminal(const Profile& p, std::string typed = {})
      : profile_(p), typed_(std::move(typed)),
        screen_(kColumns, kRows, kCellWidth, kCellHeight, p.printsStrings) {
    winsize ws{};
    ws.ws_col = kColumns;
    ws.ws_row = kRows;
    if (p.ttyPixels) ws.ws_xpixel = kColumns * kCellWidth, ws.ws_ypixel = kRows * kCellHeight;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) master_ = slave_ = -1;
    if (master_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~PixelTerminal() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_), close(slave_);
  }
  int Slave() const { return slave_; }

  // Until the host has written nothing for a while: what it sent is in.
  void Settle() {
    size_t last = SIZE_MAX;
    for (int i = 0; i < 300; ++i) {
      size_t now = Written().size();
      if (now == last) return;
      last = now;
      usleep(30'000);
    }
  }
  std::string Written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }
  template <typename F>
  auto WithScreen(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(screen_);
  }

 private:
  void Type(const std::string& bytes) {
    ssize_t ignored = write(master_, bytes.data(), bytes.size());
    (void)ignored;
  }
  void Run() {
    bool answered = false;
    size_t cursorQueries = 0;
    while (!stop_) {
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 10) <= 0) continue;
      char buf[65536];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      size_t from = written_.size();
      written_.append(buf, size_t(n));
      // The screen takes the bytes up to each cursor query, then answers it.
      for (size_t at = written_.find("\x1b[?6n", from); at != std::string::npos;
           at = written_.find("\x1b[?6n", at + 1)) {
        screen_.Feed(std::string_view(written_).substr(from, at - from));
        from = at;
        ++cursorQueries;
        Type("\x1b[?" + std::to_string(screen_.CursorRow() + 1) + ";" +
             std::to_string(screen_.CursorColumn() + 1) + "R");
      }
      screen_.Feed(std::string_view(written_).substr(from));
      if (answered || written_.find("\x1b[c") == std::string::npos) continue;
      answered = true;
      Type(typed_);
      if (profile_.attributes.empty()) continue;
      if (profile_.lateMs) usleep(useconds_t(profile_.lateMs) * 1000);
      Type(profile_.answer + profile_.attributes);
    }
  }

  Profile profile_;
  std::string typed_;
  test::PixelScreen screen_;
  int master_ = -1, slave_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string written_;
};

class TerminalPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TERM", "TMUX", "TERM_PROGRAM"}) {
      if (const char* v = std::getenv(name)) saved_.push_back({name, v});
      unsetenv(name);
    }
    setenv("TERM", "xterm-256color", 1);
  }
  void TearDown() override {
    unsetenv("TERM");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Draws the file on the host, the cursor hidden, and waits a moment so the
// paced last frame goes out.
void Draw(Console& console, const std::string& path, uint16_t mode) {
  console.Initialise();
  console.SetTextMode(mode);
  ViewerState state;
  AnsiReader reader;
  reader.OpenFile(path);
  AnsiDisplay display;
  while (DrawStep(console, state, reader, display, 0, mode) == DrawResult::Drawing) {
  }
  console.HideCursor();
  console.WaitMs(200);
}

// Pixels of the terminal that differ from the frame rasterized and placed.
int WrongPixels(PixelTerminal& term, const ScreenFrame& f, PixelProtocol protocol) {
  static const RomFonts fonts = BuiltInRomFonts();
  IndexedImage want;
  Rasterize(f, fonts, {}, want);
  PixelPlacement p = PlacePixels(want.width, want.height, kColumns, kRows, kCellWidth,
                                 kCellHeight, protocol != PixelProtocol::Kitty);
  return term.WithScreen([&](const test::PixelScreen& s) {
    std::vector<uint32_t> shown = s.Shown();
    int wrong = 0;
    for (int y = 0; y < want.height * p.scale; ++y) {
      for (int x = 0; x < want.width * p.scale; ++x) {
        int sx = p.originColumn * kCellWidth + p.padX + x, sy = p.originRow * kCellHeight + p.padY + y;
        Rgb c = want.palette[want.At(x / p.scale, y / p.scale)];
        auto level = [&](uint8_t v) -> uint32_t {
          if (protocol != PixelProtocol::Sixel) return v;
          return ((v * 100u + 127) / 255 * 255 + 50) / 100;
        };
        uint32_t expect = level(c.r) << 16 | level(c.g) << 8 | level(c.b);
        wrong += shown[size_t(sy) * size_t(s.Width()) + size_t(sx)] != expect;
      }
    }
    return wrong;
  });
}

// Corpus pictures in the three text geometries on each kind of terminal:
// the probe picks the protocol, the terminal shows the rasterizer's pixels,
// and at the end no image is left and the screen is cleared.
TEST_F(TerminalPixels, TheTerminalShowsTheRasterizersFrame) {
  QV_NEED_CORPUS(QV_CORPUS_DIR "/ans");
  struct Case {
    const Profile* profile;
    PixelProtocol expect;
    const char* file;
    uint16_t mode;
  };
  const Case cases[] = {
      {&kKitty, PixelProtocol::Kitty, "ansilove__ave-love.ans", 3},
      {&kKitty, PixelProtocol::Kitty, "ansilove__cl!-al04.ans", 259},
      {&kSixel, PixelProtocol::Sixel, "ansilove__ave-love.ans", 1},
      {&kSixel, PixelProtocol::Sixel, "ansilust__test_16colors.ans", 259},
      {&kIterm, PixelProtocol::Iterm, "ansilove__ave-love.ans", 3},
      {&kIterm, PixelProtocol::Iterm, "ansilove__cl!-al04.ans", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile->name) + " " + c.file + " mode " + std::to_string(c.mode));
    PixelTerminal term(*c.profile);
    ASSERT_GE(term.Slave(), 0);
    TerminalHost host(term.Slave(), term.Slave(), PixelProtocol::Auto);
    ASSERT_EQ(host.Pixels(), c.expect);
    Machine machine(host);
    Console console(machine);
    Draw(console, std::string(QV_CORPUS_DIR "/ans/") + c.file, c.mode);
    term.Settle();
    EXPECT_EQ(WrongPixels(term, test::FrameOf(machine.screen()), c.expect), 0);
    EXPECT_EQ(term.WithScreen([](const test::PixelScreen& s) { return s.BadImages(); }), 0);
    int clears = term.WithScreen([](const test::PixelScreen& s) { return s.Clears(); });
    host.Restore();
    term.Settle();
    EXPECT_FALSE(term.WithScreen([](const test::PixelScreen& s) { return s.KittyPlaced(); }));
    EXPECT_GT(term.WithScreen([](const test::PixelScreen& s) { return s.Clears(); }), clears);
    EXPECT_NE(term.Written().rfind("\x1b[?1049l"), std::string::npos);
  }
}

// A child's screen is drawn in characters with no image of ours left over
// it; back in the viewer the picture is drawn again.
TEST_F(TerminalPixels, AChildsScreenGetsNoImageOverIt) {
  QV_NEED_CORPUS(QV_CORPUS_DIR "/ans");
  PixelTerminal term(kKitty);
  ASSERT_GE(term.Slave(), 0);
  TerminalHost host(term.Slave(), term.Slave(), PixelProtocol::Auto);
  ASSERT_EQ(host.Pixels(), PixelProtocol::Kitty);
  Machine machine(host);
  Console console(machine);
  Draw(console, QV_CORPUS_DIR "/ans/ansilove__ave-love.ans", 3);
  term.Settle();
  auto deletes = [&] { return term.WithScreen([](const test::PixelScreen& s) { return s.KittyDeletes(); }); };
  auto placed = [&] { return term.WithScreen([](const test::PixelScreen& s) { return s.KittyPlaced(); }); };
  ASSERT_TRUE(placed());
  const int before = deletes();
  struct Seen {
    PixelTerminal* term;
    bool placedDuringChild = true;
  } seen{&term};
  ASSERT_EQ(host.RunChild({"/bin/sh", "-c", "echo child-was-here; sleep 0.3"}, {},
                          [](void* c) {
                            Seen& s = *static_cast<Seen*>(c);
                            if (s.term->Written().find("child-was-here") != std::string::npos)
                              s.placedDuringChild = s.term->WithScreen(
                                  [](const test::PixelScreen& sc) { return sc.KittyPlaced(); });
                          },
                          &seen),
            0);
  EXPECT_GT(deletes(), before);
  EXPECT_FALSE(seen.placedDuringChild);
  console.WaitMs(200);
  term.Settle();
  EXPECT_EQ(WrongPixels(term, test::FrameOf(machine.screen()), PixelProtocol::Kitty), 0);
  host.Restore();
}

// Where nothing answers, or the answers come too late, or the terminal
// prints a sixel as text, the picture is drawn in characters; the keys
// typed during the probe still arrive, and a late answer is no key.
TEST_F(TerminalPixels, CellsWhereThePixelsCannotGo) {
  for (const Profile* p : {&kSilent, &kLiar, &kLate}) {
    SCOPED_TRACE(p->name);
    PixelTerminal term(*p, "k");
    ASSERT_GE(term.Slave(), 0);
    TerminalHost host(term.Slave(), term.Slave(), PixelProtocol::Auto);
    EXPECT_EQ(host.Pixels(), PixelProtocol::Off);
    Machine machine(host);
    Console console(machine);
    console.Initialise();
    console.SetTextMode(3);
    console.WriteText("in characters");
    console.WaitMs(500);  // a late answer arrives meanwhile
    term.Settle();
    std::string keys;
    while (console.KeyWaiting()) keys += char(console.ReadKeyCode());
    EXPECT_EQ(keys, "k");
    std::string out = term.Written();
    EXPECT_NE(out.find("in characters"), std::string::npos);
    EXPECT_EQ(out.find("\x1b_Ga=T"), std::string::npos);
    host.Restore();
  }
}

// Named protocols are used as told (no probe decides), and off asks
// nothing about images.
TEST_F(TerminalPixels, ANamedProtocolIsUsed) {
  {
    PixelTerminal term(kSixel);
    TerminalHost host(term.Slave(), term.Slave(), PixelProtocol::Kitty);
    EXPECT_EQ(host.Pixels(), PixelProtocol::Kitty);
    host.Restore();
  }
  {
    PixelTerminal term(kKitty);
    TerminalHost host(term.Slave(), term.Slave(), PixelProtocol::Off);
    EXPECT_EQ(host.Pixels(), PixelProtocol::Off);
    host.Restore();
    EXPECT_EQ(term.Written().find("\x1b_G"), std::string::npos);
  }
  {
    // Inside tmux kitty's commands do not reach the terminal.
    setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
    PixelTerminal term(kKitty);
    TerminalHost host(term.Slave(), term.Slave(), PixelProtocol::Auto);
    EXPECT_EQ(host.Pixels(), PixelProtocol::Off);
    host.Restore();
    unsetenv("TMUX");
  }
}

}  // namespace
}  // namespace qv
