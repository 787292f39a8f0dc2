// quixview: the viewer on a real terminal or in a window of its own, with
// real sound.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "base/open_file.h"
#include "base/viewer_state.h"
#include "pc/console.h"
#include "pc/machine.h"
#include "platform/audio/audio_output.h"
#include "platform/terminal/terminal_host.h"
#include "platform/window/window_host.h"
#include "services/mod_player.h"

namespace {

constexpr const char* kUsage =
    "usage: quixview [--window | --terminal] [--aspect [auto|on|off]] [--ice auto|on|off]\n"
    "                [--dot auto|8|9] [--pixels P] [DIR | FILE...]\n"
    "       quixview --help | --version\n"
    "A full-screen viewer for ANSI art with a menu shell. It draws pictures in\n"
    "the terminal, or in a window of its own with the IBM VGA fonts, and works\n"
    "on the files of DIR (the current directory when none is given).\n"
    "Given files, it shows each in turn as Display Ansi does (a .cap file as\n"
    "Display Capture does), then goes on at the menu in the first one's\n"
    "directory, where the picker opens on it.\n"
    "\n"
    "  --window    open a window (the default when standard input is no terminal)\n"
    "  --terminal  use this terminal (the default when standard input is one)\n"
    "  --aspect    in the window, stretch the picture to the 4:3 shape of a CRT;\n"
    "              auto (the default) where a picture's SAUCE record asks for it\n"
    "  --ice       bit 7 of an attribute as a bright background instead of blink:\n"
    "              auto (the default) where the SAUCE record says so\n"
    "  --dot       cells 8 or 9 dots wide in the window; auto (the default) as the\n"
    "              SAUCE record says, else 9\n"
    "  --pixels P  in the terminal, draw the VGA's own pixels as inline images:\n"
    "              auto (what the terminal says it shows), kitty, sixel, iterm,\n"
    "              or off (the default: characters)\n"
    "  --help      show this text;  --version  show the version\n"
    "\n"
    "Keys: arrows Enter F1-F10 h m Esc; p pause, s snapshot; Alt+Enter full screen\n"
    "The manual: man quixview (in the source tree: man ./doc/quixview.1).\n";

// Choose means neither host option was given; main settles it to one of the other two before a
// host is built.
enum class HostKind { Choose, Terminal, Window };

// What ParseCommandLine gathers for main and Run. After a successful parse dir and files are never
// both filled: a directory argument is moved from files to dir.
struct CommandLine {
  HostKind host = HostKind::Choose;
  // True only for a forced stretch; the auto choice reaches the window separately, through
  // art.aspect.
  bool crtAspect = false;
  qv::PixelProtocol pixels = qv::PixelProtocol::Off;
  qv::ArtChoices art;
  std::string dir;
  std::vector<std::string> files;
};

// Hands back the exit code 2 so that a caller can report the mistake and return in one statement.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "quixview: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// Returns the exit code to end with at once, or nothing to go on.
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& cl) {
  // Set by "--"; from then on each argument is taken as a file name, even one that begins with a
  // dash.
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!optionsEnd && (a == "--help" || a == "--version")) {
      // These options must stand alone: "--help x" names argument 2 as the stray, "x --help"
      // argument 1.
      if (argc > 2) {
        // The stray argument is the one to name, not the option.
        int stray = i == 1 ? 2 : 1;
        return UsageError("unexpected argument '" + std::string(argv[stray]) + "' with " + a);
      }
      if (a == "--help") {
        std::fputs(kUsage, stdout);
      } else {
        std::puts("quixview 3.50");
      }
      return 0;
    }
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && (a == "--window" || a == "--terminal")) {
      HostKind kind = a == "--window" ? HostKind::Window : HostKind::Terminal;
      // Repeating the same host option is harmless; only the opposite one is refused.
      if (cl.host != HostKind::Choose && cl.host != kind) {
        return UsageError("'" + a + "' contradicts the host chosen before it");
      }
      cl.host = kind;
    } else if (!optionsEnd && a == "--aspect") {
      // A bare --aspect stretches always, as it did before it took a word.
      std::string v = i + 1 < argc ? argv[i + 1] : "";
      // The next word is consumed only when it is one of the three values, so in "--aspect art"
      // the loop still sees "art" as a file or directory.
      if (v == "auto" || v == "on" || v == "off") {
        ++i;
        cl.art.aspect = v == "auto" ? qv::ArtChoice::Auto : v == "on" ? qv::ArtChoice::On : qv::ArtChoice::Off;
      } else {
        cl.art.aspect = qv::ArtChoice::On;
      }
      // Worked out again at each --aspect, so the last one wins: "--aspect on --aspect off" ends
      // with false.
      cl.crtAspect = cl.art.aspect == qv::ArtChoice::On;
    } else if (!optionsEnd && (a == "--ice" || a == "--dot")) {
      if (i + 1 >= argc) return UsageError("'" + a + "' needs a value");
      std::string v = argv[++i];
      if (a == "--ice" && (v == "auto" || v == "on" || v == "off")) {
        cl.art.ice = v == "auto" ? qv::ArtChoice::Auto : v == "on" ? qv::ArtChoice::On : qv::ArtChoice::Off;
      } else if (a == "--dot" && (v == "auto" || v == "8" || v == "9")) {
        // 0 stands for auto. The test above lets through only "8" or "9" otherwise, so stoi cannot
        // throw here.
        cl.art.dotWidth = v == "auto" ? 0 : std::stoi(v);
      } else {
        return UsageError("'" + a + " " + v + "': " + (a == "--ice" ? "auto, on or off" : "auto, 8 or 9"));
      }
    } else if (!optionsEnd && (a == "--pixels" || a.rfind("--pixels=", 0) == 0)) {
      std::string v;
      if (a == "--pixels") {
        if (i + 1 >= argc) return UsageError("'--pixels' needs auto, kitty, sixel, iterm or off");
        v = argv[++i];
      } else {
        // The prefix "--pixels=" is 9 characters long; with nothing after it the value is empty
        // and goes to the parser as such.
        v = a.substr(9);
      }
      if (!qv::ParsePixelProtocol(v, cl.pixels))
        return UsageError("'--pixels " + v + "': give auto, kitty, sixel, iterm or off");
    } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option '" + a + "'");
    } else {
      // A lone "-" and an empty argument land here too, since the option test wants more than one
      // character.
      cl.files.push_back(a);
    }
  }
  // Names are checked in the order given, and the first bad one ends the program before any sound
  // or screen is started.
  for (const std::string& name : cl.files) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) {
      std::fprintf(stderr, "quixview: %s: %s\n", name.c_str(), std::strerror(errno));
      return 2;
    }
    if (S_ISDIR(st.st_mode)) {
      if (cl.files.size() > 1) {
        return UsageError("'" + name + "' is a directory: give one directory or files");
      }
      // The name is a reference into files, so it must be copied before the clear, and the loop
      // must be left at once because its iterators are gone.
      cl.dir = name;
      cl.files.clear();
      break;
    }
    // Found unreadable now rather than as a runtime error once the screen is ours.
    int fd = qv::OpenRegularFile(name);
    if (fd < 0) {
      // EACCES on something stat did not see as a regular file is worded by its kind, as
      // "Permission denied" would mislead there.
      std::fprintf(
          stderr, "quixview: %s: %s\n", name.c_str(),
          errno == EACCES && !S_ISREG(st.st_mode) ? "not a regular file" : std::strerror(errno));
      return 2;
    }
    close(fd);
  }
  // Empty means go on, which keeps it apart from the 0 that --help and --version return to end
  // with success.
  return std::nullopt;
}

// Runs the viewer on a host that exists; the host is given back before the
// closing message.
template <typename HostT>
qv::RunResult Run(HostT& host, qv::AudioOutput* audio, const CommandLine& cl) {
  host.SetSpeakerSink(audio);
  // The console is built on the machine and the machine on the host, so this order of declaration
  // also tears them down in reverse.
  qv::Machine machine(host);
  qv::Console console(machine);
  qv::ViewerState state;
  state.workIn = cl.dir;
  state.art = cl.art;
  state.openFiles = cl.files;
  std::unique_ptr<qv::ModPlayer> player = qv::CreateModPlayer(audio);
  qv::RunResult result = qv::RunViewer(console, state, *player);
  // The player goes while the console, the state and the audio output it was created with still
  // exist; main owns the audio.
  player.reset();
  return result;
}

}  // namespace

// Settles the options, picks a host, opens the sound and runs the viewer. Exit code 2 means a bad
// command line or file, 1 no usable host or a runtime error; otherwise the viewer's own result
// decides.
int main(int argc, char** argv) {
  // Before anything starts (the sound libraries write files of their own): a
  // write past the file size limit fails with its error, which the program
  // reports, instead of ending it.
  signal(SIGXFSZ, SIG_IGN);
  CommandLine cl;
  // Tests whether a code is present, not its value, so the 0 from --help ends the program too.
  if (std::optional<int> code = ParseCommandLine(argc, argv, cl)) return *code;

  if (cl.host == HostKind::Choose) {
    // A desktop launcher starts us with no terminal: then the window.
    if (isatty(STDIN_FILENO)) {
      cl.host = HostKind::Terminal;
    } else if (qv::WindowHost::DisplayAvailable()) {
      cl.host = HostKind::Window;
    } else {
      std::fprintf(stderr,
                   "quixview: standard input is not a terminal and no display is set "
                   "(DISPLAY or WAYLAND_DISPLAY) for a window; run it in a terminal or "
                   "give --window or --terminal\n");
      return 1;
    }
  }

  // Audio first: the sound libraries may talk on stderr while they start.
  std::unique_ptr<qv::AudioOutput> audio = qv::AudioOutput::Open();
  qv::RunResult result;
  // Each host lives inside this block, so it is already destroyed when the catch or the code below
  // writes to stderr.
  try {
    if (cl.host == HostKind::Window) {
      qv::WindowOptions options;
      options.crtAspect = cl.crtAspect;
      // On gives crtAspect alone, Auto gives this flag alone, and Off leaves both false.
      options.aspectFromLook = cl.art.aspect == qv::ArtChoice::Auto;
      qv::WindowHost host(options);
      result = Run(host, audio.get(), cl);
    } else {
      qv::TerminalHost host(cl.pixels);
      result = Run(host, audio.get(), cl);
      // Reached only when Run returns; if it throws, the host's destructor is all that runs.
      host.Restore();
    }
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "quixview: %s\n", e.what());
    return 1;
  }
  if (!result.message.empty()) std::fprintf(stderr, "%s\n", result.message.c_str());
  if (result.hungUp) {
    // Its user went away: end as a hang-up does, so the parent sees why.
    audio.reset();
    // With the default action back, the raise kills the process without running destructors, which
    // is why the audio is released first.
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
  }
  return result.exitCode;
}
