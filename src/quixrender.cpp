// quixrender: the viewer's display engine without a terminal. Runs the same
// ANSI file display on the headless host in virtual time and writes what a
// session would have shown: a capture, UTF-8 text, the tunes, a recording,
// the picture as the VGA showed it; for one file or a folder of them.
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal_error.h"
#include "base/file_source.h"
#include "platform/pixels/pixel_probe.h"
#include "platform/pixels/pixel_tty.h"
#include "platform/raster/rom_fonts.h"
#include "render/batch.h"
#include "render/inputs.h"
#include "render/output_file.h"
#include "render/render_job.h"
#include "render/show_inline.h"
#include "render/contact_sheet.h"
#include "render/thumbnail.h"

namespace {

// Goes to standard output for --help with status 0, and to standard error after the message of a
// usage error with status 2. The limits in it are written by hand: the 3600 must follow
// kBatchTimeLimit, and the ranges of --delay, --dot and --mode the checks in Parse.
constexpr const char* kUsage =
    "usage: quixrender [OPTION...] FILE OUTPUT...\n"
    "       quixrender [OPTION...] FILE|FOLDER... --out-dir DIR [-j N] [--png] [--cap]\n"
    "                  [--text] [--wav] [--cast]\n"
    "       quixrender --from-cap FILE.cap OUTPUT...\n"
    "       quixrender --info FILE...\n"
    "       quixrender [OPTION...] FILE... --show [--pixels P]\n"
    "       quixrender --thumbnail SIZE FILE OUT.png\n"
    "       quixrender --sheet OUT.png FILE|FOLDER|PACK...\n"
    "outputs:\n"
    "  --png OUT    the finished screen as the VGA showed it, a PNG picture\n"
    "  --cap OUT    the finished screen as a capture file (4000 or 8000 bytes)\n"
    "  --text       the finished screen as UTF-8 text with 24-bit colour on stdout\n"
    "  --wav OUT    the file's tunes as the speaker plays them (44.1 kHz, 16-bit mono)\n"
    "  --cast OUT   an asciinema v2 recording of the picture building up\n"
    "  --thumbnail SIZE FILE OUT.png  the finished screen scaled down to fit SIZE x SIZE\n"
    "               pixels (a box filter), as a file manager's thumbnailer asks\n"
    "  --sheet OUT.png  the thumbnails of the files (the art of folders and packs)\n"
    "               in a grid, each with its name under it\n"
    "  --show       the finished picture printed in this terminal as an inline image\n"
    "               (one after another for several files)\n"
    "  --pixels P   how --show draws: auto (the default: what the terminal says it\n"
    "               shows, else text), kitty, sixel or iterm\n"
    "options:\n"
    "  --mode M     text mode to draw in: 0, 1, 2, 3 (the default) or 259\n"
    "  --delay MS   milliseconds before every second character, 0-255 (default 0)\n"
    "  --whole      the whole picture, rows scrolled off the top included\n"
    "               (with --png, --cap and --text)\n"
    "  --pages      a PNG taller than 16384 pixels as numbered pages, not cut\n"
    "  --dot D      character cells D dots wide in the PNG: 8, 9 or auto (the\n"
    "               default: as the file's SAUCE record says, else 9)\n"
    "  --ice I      bit 7 of an attribute as a bright background instead of blink:\n"
    "               on, off or auto (the default: as the SAUCE record says)\n"
    "  --time-limit S  stop a file after S seconds of drawing, 0 for never\n"
    "               (default: never for one file, 3600 with --out-dir)\n"
    "  --info       print each FILE's format and SAUCE record as a JSON line\n"
    "  --out-dir DIR  write DIR/PATH.png (.cap, .txt, .wav, .cast) for each FILE,\n"
    "               and for the art in each FOLDER; the outputs then take no file\n"
    "               name, and --png is the default\n"
    "  --all-files  take every file of a folder, not only those named as art\n"
    "  -j N         render on N threads (default: one a processor core)\n"
    "  --quiet      no progress line and no summary with --out-dir\n"
    "  --           every argument after it is a file\n";

// What Parse makes of the command line and Run acts on. The settings part is handed to the
// renderer; the rest decides which way Run goes and where the results are written.
struct Options {
  std::vector<std::string> files;
  bool fromCap = false;
  qv::RenderSettings settings;
  // Set only without --out-dir. With it the flags of the same name in settings say what is wanted,
  // and these stay empty.
  std::optional<std::string> png, cap, wav, cast;
  std::optional<std::string> outDir;
  // 0 until -j is given; Run then takes Cores().
  int threads = 0;
  bool info = false;
  bool show = false;
  qv::PixelProtocol pixels = qv::PixelProtocol::Auto;
  bool quiet = false, allFiles = false;
  // Empty is not the same as 0: an explicit 0 means no limit even with --out-dir, where an empty
  // one becomes kBatchTimeLimit.
  std::optional<long> timeLimit;  // seconds
};

// Of virtual time per file in a run over many files, so no input can hang it.
constexpr long kBatchTimeLimit = 3600;

// A usage error: its message, shown before the usage text.
struct UsageError {
  std::string message;
};

// Accepts a decimal number that fills the whole text and lies in lo..hi. Empty text leaves end at
// text, "12x" leaves end at the x, and a number too large for a long sets errno, which is why
// errno is cleared first. All of them throw with the sentence in allowed as the explanation.
long Number(const std::string& option, const char* text, long lo, long hi, const char* allowed) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < lo || v > hi)
    throw UsageError{option + " " + text + ": " + allowed};
  return v;
}

// Reads the arguments in one pass, then checks the combinations, since options may come in any
// order. done tells the caller that --help or --version has already answered and the options are
// not to be used. Throws UsageError for a wrong command line and FatalError when standard output
// cannot be written.
Options Parse(int argc, char** argv, bool& done) {
  Options o;
  qv::RenderSettings& s = o.settings;
  done = false;
  bool many = false;  // with --out-dir the outputs take no file name
  // Looked for ahead of the main loop because --png and its like may stand before --out-dir: in
  // "a.ans --png --out-dir d" the --png must not take "--out-dir" as its file name. Arguments
  // after -- are files and do not count.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--out-dir") == 0) many = true;
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it again as an
    // option. The message can still name the option because a is a copy.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) throw UsageError{a + " needs " + what};
      return argv[++i];
    };
    // Sets the renderer's flag in both modes, but takes a file name only when there is no output
    // folder.
    auto output = [&](bool& wanted, std::optional<std::string>& name) {
      wanted = true;
      if (!many) name = value("a file name");
    };
    if (a == "--help") {
      done = true;
      int e = qv::WriteToDescriptor(1, kUsage);
      if (e) throw qv::FatalError{e};
      return o;
    } else if (a == "--version") {
      done = true;
      int e = qv::WriteToDescriptor(1, "quixrender 3.50\n");
      if (e) throw qv::FatalError{e};
      return o;
    } else if (a == "--mode") {
      const char* v = value("a mode");
      long n = Number(a, v, 0, 259, "the mode must be 0, 1, 2, 3 or 259");
      // The range check above lets 4 to 258 through; this one leaves the five modes.
      if (n != 0 && n != 1 && n != 2 && n != 3 && n != 259)
        throw UsageError{a + " " + v + ": the mode must be 0, 1, 2, 3 or 259"};
      s.mode = uint16_t(n);
    } else if (a == "--delay") {
      s.delay = uint16_t(Number(a, value("milliseconds"), 0, 255,
                                "the delay must be a whole number of milliseconds from 0 to 255"));
    } else if (a == "--dot") {
      const char* v = value("a width");
      // 0 stands for auto in the settings. Any other value is 8 or 9.
      s.dotWidth = std::strcmp(v, "auto") == 0
                       ? 0
                       : int(Number(a, v, 8, 9, "the cells must be 8 or 9 dots wide, or auto"));
    } else if (a == "--ice") {
      std::string v = value("on, off or auto");
      if (v == "on")
        s.art.ice = qv::ArtChoice::On;
      else if (v == "off")
        s.art.ice = qv::ArtChoice::Off;
      else if (v == "auto")
        s.art.ice = qv::ArtChoice::Auto;
      else
        throw UsageError{a + " " + v + ": on, off or auto"};
    } else if (a == "--info") {
      o.info = true;
    } else if (a == "--whole") {
      s.whole = true;
    } else if (a == "--png") {
      output(s.png, o.png);
    } else if (a == "--cap") {
      output(s.cap, o.cap);
    } else if (a == "--wav") {
      output(s.wav, o.wav);
    } else if (a == "--cast") {
      output(s.cast, o.cast);
    } else if (a == "--text") {
      s.text = true;
    } else if (a == "--show") {
      o.show = true;
    } else if (a == "--pixels") {
      const char* v = value("a protocol");
      // Off is a protocol value the program uses itself, for a terminal that gets text, and is not
      // one a user may ask for.
      if (!qv::ParsePixelProtocol(v, o.pixels) || o.pixels == qv::PixelProtocol::Off)
        throw UsageError{a + " " + v + ": the protocol must be auto, kitty, sixel or iterm"};
    } else if (a == "--out-dir") {
      o.outDir = value("a directory");
    } else if (a == "-j" || a == "--jobs" || (a.size() > 2 && a.compare(0, 2, "-j") == 0)) {
      // Three spellings: "-j4" carries its number from the third character on, while "-j 4" and
      // "--jobs 4" take the next argument. The test of a[1] separates "-j4" from "--jobs", which
      // is also longer than two characters.
      const char* v = a.size() > 2 && a[1] == 'j' ? argv[i] + 2 : value("a number of threads");
      o.threads = int(Number("-j", v, 1, 1024, "the threads must be a number from 1 to 1024"));
    } else if (a == "--from-cap") {
      // The capture joins the ordinary file list, so the single-file checks below apply to it as
      // well.
      o.files.push_back(value("a capture file"));
      o.fromCap = true;
    } else if (a == "--pages") {
      s.pages = true;
    } else if (a == "--time-limit") {
      o.timeLimit = Number(a, value("seconds"), 0, 1'000'000'000,
                           "the time limit must be a whole number of seconds, 0 for none");
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--all-files") {
      o.allFiles = true;
    } else if (a == "--") {
      // Takes the rest unread, so a file whose name begins with a dash can be given.
      o.files.insert(o.files.end(), argv + i + 1, argv + argc);
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError{a + ": no such option"};
    } else {
      // A lone "-" comes here too, as the option test asks for more than one character, and is
      // taken as a file name.
      o.files.push_back(a);
    }
  }
  s.fromCap = o.fromCap;
  if (o.files.empty()) throw UsageError{"no file to render"};
  // Leaves before the output checks, since the information lines need no output to be asked for.
  if (o.info) {
    if (s.png || s.cap || s.text || s.wav || s.cast || o.outDir || o.fromCap)
      throw UsageError{"--info takes only files"};
    return o;
  }
  bool anyOutput = s.png || s.cap || s.text || s.wav || s.cast;
  if (o.show) {
    if (anyOutput || o.outDir || o.fromCap)
      throw UsageError{"--show goes alone (with --pixels, --mode, --delay, --whole, --dot)"};
    // The cells for the images, the text for a terminal that shows none.
    s.cells = s.text = true;
    // Without --time-limit this is 0, no limit, however many files are shown; the batch default
    // applies only to --out-dir.
    s.timeLimitNs = uint64_t(o.timeLimit.value_or(0)) * 1'000'000'000u;
    return o;
  }
  if (o.outDir) {
    if (o.fromCap) throw UsageError{"--from-cap takes one capture file, without --out-dir"};
    // Set here, before Run looks at the flag, so that the fonts are loaded for the default output
    // too.
    if (!anyOutput) s.png = true;
  } else {
    // One file and its named outputs. Folders and packs are refused because they may hold many
    // pictures; a member inside a pack passes, as does a capture whose name looks like a pack's.
    if (o.files.size() > 1) throw UsageError{"more than one file needs --out-dir DIR"};
    if (qv::IsDirectory(o.files.front()))
      throw UsageError{o.files.front() + " is a folder: --out-dir DIR renders the art in it"};
    if (qv::IsPackName(o.files.front()) && !qv::IsInsidePack(o.files.front()) && !o.fromCap)
      throw UsageError{o.files.front() + " is a pack: --out-dir DIR renders the art in it, " +
                       o.files.front() + "/MEMBER one file of it"};
    if (!anyOutput) throw UsageError{"no output asked for"};
  }
  // An explicit limit wins, else 3600 s for a batch and none for a single file. The product fits
  // 64 bits: the largest limit allowed, 1,000,000,000 s, gives 10^18 ns, and uint64_t holds about
  // 1.8 x 10^19.
  long limit = o.timeLimit.value_or(o.outDir ? kBatchTimeLimit : 0);
  s.timeLimitNs = uint64_t(limit) * 1'000'000'000u;
  if (s.whole && !s.png && !s.cap && !s.text)
    throw UsageError{"--whole goes with --png, --cap or --text"};
  // Reached only without --show. An explicit "--pixels auto" equals the default and so passes
  // here.
  if (o.pixels != qv::PixelProtocol::Auto) throw UsageError{"--pixels goes with --show"};
  return o;
}

// The terminal --show prints on: what it shows and its size, asked once.
struct ShowTerminal {
  // The defaults are the answer when there is no terminal to ask: Off makes Show print text.
  qv::PixelProtocol protocol = qv::PixelProtocol::Off;
  int cellHeight = 0, rows = 24;
  bool keysLost = false;  // typed during the questions, and not given back
};

// Given to each of the two questions in turn, the report and the sixel check.
constexpr int kProbeWaitMs = 200;

// Puts the terminal in raw mode, asks what it can draw, and restores it. The order matters:
// replies must be read while raw mode is on, and the keys caught among them go back only after the
// old mode is. The failing returns come before the mode has been changed, so they have nothing to
// undo.
ShowTerminal AskTerminal(qv::PixelProtocol asked) {
  ShowTerminal t;
  // The controlling terminal itself, so that the questions work with standard input redirected.
  // O_NOCTTY keeps the open from making it the controlling terminal of a process that has none.
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return t;
  termios cooked{};
  if (::tcgetattr(tty, &cooked) != 0) {
    ::close(tty);
    return t;
  }
  termios raw = cooked;
  // In the usual mode the replies would be echoed on the screen and held back until a newline,
  // which they do not end with.
  cfmakeraw(&raw);
  raw.c_oflag = cooked.c_oflag;  // newlines stay newlines
  ::tcsetattr(tty, TCSANOW, &raw);
  // Keys typed meanwhile are the shell's: they go back when the terminal's
  // mode is.
  std::string typed;
  qv::PixelReport report = qv::ProbePixels(tty, tty, kProbeWaitMs, typed);
  winsize ws{};
  int columns = 80;
  // A terminal may report 0 x 0; the 80 columns and 24 rows then stay. The pixel sizes in ws may
  // be 0 even when the cells are known, and are passed on as they are for CellPixels to judge
  // along with the report.
  if (::ioctl(tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
    columns = ws.ws_col, t.rows = ws.ws_row;
  int cellWidth = 0;
  if (!qv::CellPixels(columns, t.rows, ws.ws_xpixel, ws.ws_ypixel, report, cellWidth,
                      t.cellHeight)) {
    t.cellHeight = 0;
  }
  qv::PixelPlace place;
  place.tmux = std::getenv("TMUX") != nullptr;
  const char* program = std::getenv("TERM_PROGRAM");
  place.itermProgram = program != nullptr && std::strcmp(program, "iTerm.app") == 0;
  t.protocol = qv::ChoosePixelProtocol(asked, report, place);
  // Only a sixel choice made by auto is put to the test, and falls back to text when the check
  // answers Printed. A user who named sixel gets it without this question.
  if (t.protocol == qv::PixelProtocol::Sixel && asked == qv::PixelProtocol::Auto &&
      qv::CheckSixel(tty, tty, kProbeWaitMs, typed) == qv::SixelCheck::Printed) {
    t.protocol = qv::PixelProtocol::Off;
  }
  // Without the cell height the slices could not meet.
  if (t.cellHeight == 0) t.protocol = qv::PixelProtocol::Off;
  // Collects what is still waiting before the mode changes; typed now holds the keys of all the
  // steps above.
  qv::DrainTyped(tty, typed);
  ::tcsetattr(tty, TCSANOW, &cooked);
  if (!qv::GiveBackTyped(tty, typed)) t.keysLost = true;
  ::close(tty);
  return t;
}

// Prints each file in turn, as an image or as text, with the terminal asked only once. A file that
// fails is reported and skipped, and the first failure's number becomes the exit status.
int Show(const Options& o, const qv::RomFonts& fonts) {
  if (::isatty(1) != 1) {
    std::fprintf(stderr,
                 "quixrender: --show prints the picture in a terminal, and standard output is "
                 "none; write it with --png FILE instead\n");
    return 1;
  }
  ShowTerminal t = AskTerminal(o.pixels);
  int status = 0;
  for (const std::string& file : o.files) {
    qv::Rendered r;
    try {
      // No output files go along: the settings ask for cells and text, which come back in r.
      r = qv::RenderFile(file, o.settings, &fonts, {});
    } catch (const qv::FatalError& e) {
      std::fprintf(stderr, "quixrender: cannot read %s (error %d: %s)\n", file.c_str(), e.code,
                   qv::DosErrorName(e.code));
      if (!status) status = e.code;
      continue;
    } catch (const qv::TimeLimitReached& e) {
      std::fprintf(stderr, "quixrender: %s: stopped at the time limit (%s)\n", file.c_str(),
                   e.what());
      if (!status) status = 1;
      continue;
    }
    if (r.cut) std::fprintf(stderr, "quixrender: %s: %s\n", file.c_str(), qv::kCutNotice);
    // r.text was rendered beside the cells for this case, so no second rendering is needed.
    std::string bytes = t.protocol == qv::PixelProtocol::Off
                            ? r.text
                            : qv::InlinePicture(r.picture, fonts, o.settings.dotWidth, t.protocol,
                                                t.cellHeight, t.rows);
    int code = qv::WriteToDescriptor(1, bytes);
    // Unlike an unreadable file, a failed write ends the whole run: the later pictures would go to
    // the same descriptor. main reports it.
    if (code) throw qv::FatalError{code};
  }
  if (t.keysLost)
    std::fprintf(stderr,
                 "quixrender: the keys typed while the terminal was asked could not be given "
                 "back to it (TIOCSTI is not allowed here)\n");
  return status;
}

// Writes one named output; a failure is reported and its DOS number returned.
int Report(const std::string& path, int code) {
  if (code)
    std::fprintf(stderr, "quixrender: cannot write %s (error %d: %s)\n", path.c_str(), code,
                 qv::DosErrorName(code));
  return code;
}

// Renders one file to its named outputs: check the names, render, print the notices, then write.
// Nothing is written to the named outputs until the rendering has succeeded. After that each
// output is tried even if an earlier one failed, and the first failure gives the status. fonts may
// be null when no PNG is wanted.
int RenderOne(const Options& o, const qv::RomFonts* fonts) {
  const std::string& file = o.files.front();
  // An output that is the input would destroy it: nothing is written.
  qv::InputGuard guard;
  guard.Add(file);
  for (const auto* out : {&o.png, &o.cap, &o.wav, &o.cast}) {
    // An output that was not asked for is skipped before its name is read; an empty answer from
    // the guard means no clash.
    if (!*out || guard.Overwrites(**out).empty()) continue;
    std::fprintf(stderr, "quixrender: %s is the input %s: nothing written (error 5: %s)\n",
                 (*out)->c_str(), file.c_str(), qv::DosErrorName(5));
    return 5;
  }
  // Both exist before the rendering because it is given them to fill, unlike the capture and the
  // PNG, which come back in r. Commit below completes them, so the error returns in between leave
  // them uncommitted. An output not asked for gets an empty name and no Commit.
  qv::OutputFile cast(o.cast.value_or("")), wav(o.wav.value_or(""));
  qv::Rendered r;
  try {
    r = qv::RenderFile(file, o.settings, fonts, {&cast, &wav});
  } catch (const qv::FatalError& e) {
    std::fprintf(stderr, "quixrender: cannot read %s (error %d: %s)\n", file.c_str(), e.code,
                 qv::DosErrorName(e.code));
    return e.code;
  } catch (const qv::TimeLimitReached& e) {
    // The limit is kept in nanoseconds and divided back for the message: 3,600,000,000,000 reads
    // as 3600 s.
    std::fprintf(
        stderr, "quixrender: %s: stopped at the time limit of %llu s (%s); nothing written\n",
        file.c_str(), (unsigned long long)(o.settings.timeLimitNs / 1'000'000'000u), e.what());
    return 1;
  } catch (const std::runtime_error& e) {
    // A file that holds no picture: DOS calls it an invalid format.
    std::fprintf(stderr, "quixrender: %s\n", e.what());
    // This handler stands after the two narrower ones, so it gets only what they do not take.
    return 11;
  }
  if (r.cut) std::fprintf(stderr, "quixrender: %s: %s\n", file.c_str(), qv::kCutNotice);
  if (r.pngCut)
    std::fprintf(stderr, "quixrender: %s: %s\n", file.c_str(),
                 qv::PngCutNotice(qv::kPngMaxHeight).c_str());
  for (const std::string& n : r.notices)
    std::fprintf(stderr, "quixrender: %s: %s\n", file.c_str(), n.c_str());
  int status = 0;
  // Keeps the first failure: codes 0, 5, 1 in that order give status 5.
  auto keep = [&](int code) {
    if (code && !status) status = code;
  };
  if (o.settings.text) {
    int code = qv::WriteToDescriptor(1, r.text);
    if (code)
      std::fprintf(stderr, "quixrender: cannot write the text to standard output (error %d: %s)\n",
                   code, qv::DosErrorName(code));
    keep(code);
  }
  if (o.cap) keep(Report(*o.cap, qv::WriteOutputFile(*o.cap, r.cap)));
  if (o.png) {
    // Several pages come only from a tall picture, and PagePath makes the name of each from the
    // one given and the number of pages.
    for (size_t i = 0; i < r.png.size(); ++i) {
      std::string path = qv::PagePath(*o.png, i, r.png.size());
      // The check at the top saw only the name as given. Later pages have names made from it, and
      // one of these may be the input, so that page alone is left out.
      if (i > 0 && !guard.Overwrites(path).empty()) {
        std::fprintf(stderr, "quixrender: %s is the input: not written (error 5: %s)\n",
                     path.c_str(), qv::DosErrorName(5));
        keep(5);
        continue;
      }
      keep(Report(path, qv::WriteOutputFile(path, r.png[i])));
    }
  }
  if (o.wav) {
    // A reason in wavRefused means the sound could not be made as asked: the file is not
    // committed, and the status is 1 unless an earlier output failed.
    if (!r.wavRefused.empty()) {
      std::fprintf(stderr, "quixrender: %s: not written: %s\n", o.wav->c_str(),
                   r.wavRefused.c_str());
      keep(1);
    } else {
      keep(Report(*o.wav, wav.Commit()));
    }
  }
  if (o.cast) keep(Report(*o.cast, cast.Commit()));
  return status;
}

// The cores this process may run on (a container or taskset may give it
// fewer than the machine has).
int Cores() {
  // CPU_COUNT counts the set bits of the affinity mask. When the call fails, hardware_concurrency
  // stands in; it may return 0 for unknown, so at least 1 is returned either way.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

// --thumbnail SIZE FILE OUT: what a file manager runs, so it needs nothing
// but the file (the fonts are compiled in), and ends soon whatever the file is.
int Thumbnail(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "quixrender: --thumbnail takes SIZE FILE OUT.png\n%s", kUsage);
    return 2;
  }
  int size;
  try {
    // Needs its own handler because it throws the UsageError that Run catches only around Parse.
    size = int(Number("--thumbnail", argv[2], 1, 4096, "the size must be 1 to 4096 pixels"));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "quixrender: %s\n%s", e.message.c_str(), kUsage);
    return 2;
  }
  const std::string file = argv[3], out = argv[4];
  qv::InputGuard guard;
  guard.Add(file);
  if (!guard.Overwrites(out).empty()) {
    std::fprintf(stderr, "quixrender: %s is the input: nothing written (error 5: %s)\n",
                 out.c_str(), qv::DosErrorName(5));
    return 5;
  }
  std::string png;
  try {
    png = qv::RenderThumbnail(file, size, {}, qv::BuiltInRomFonts(qv::FontCoverage::Cp437));
  } catch (const qv::FatalError& e) {
    std::fprintf(stderr, "quixrender: cannot read %s (error %d: %s)%s%s\n", file.c_str(), e.code,
                 qv::DosErrorName(e.code), e.detail.empty() ? "" : ": ", e.detail.c_str());
    return e.code;
  } catch (const qv::TimeLimitReached& e) {
    std::fprintf(stderr, "quixrender: %s: no thumbnail in time (%s)\n", file.c_str(), e.what());
    return 1;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "quixrender: %s: %s\n", file.c_str(), e.what());
    return 11;
  }
  // Opened for writing only now, so a failed rendering leaves an earlier thumbnail as it was.
  return Report(out, qv::WriteOutputFile(out, png));
}

// --sheet OUT.png INPUT...: the thumbnails in a grid with their names.
int Sheet(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "quixrender: --sheet takes OUT.png and the files, folders or packs\n%s",
                 kUsage);
    return 2;
  }
  const std::string out = argv[2];
  std::vector<std::string> inputs(argv + 3, argv + argc);
  // The empty string stands where the batch passes its output folder, as no file per input is
  // written here. The false leaves out files not named as art, as a batch does without
  // --all-files.
  qv::InputPlan plan = qv::PlanInputs(inputs, "", false);
  for (const std::string& u : plan.unreadable) std::fprintf(stderr, "quixrender: %s\n", u.c_str());
  std::vector<qv::SheetTile> tiles;
  qv::InputGuard guard;
  for (const qv::BatchInput& f : plan.files) {
    // Tested before a tile is added, so exactly kSheetMaxFiles files are accepted without a
    // message and the next one ends the loop.
    if (tiles.size() == qv::kSheetMaxFiles) {
      std::fprintf(stderr, "quixrender: the sheet holds the first %zu of %zu files\n",
                   qv::kSheetMaxFiles, plan.files.size());
      break;
    }
    size_t slash = f.path.rfind('/');
    // The label is the part after the last slash: "art/a.ans" is shown as "a.ans", and a path
    // without a slash is shown whole.
    tiles.push_back({slash == std::string::npos ? f.path : f.path.substr(slash + 1), f.path});
    guard.Add(f.path);
  }
  if (tiles.empty()) {
    std::fprintf(stderr, "quixrender: no art to put on the sheet\n");
    return 2;
  }
  if (!guard.Overwrites(out).empty()) {
    std::fprintf(stderr, "quixrender: %s is an input: nothing written (error 5: %s)\n",
                 out.c_str(), qv::DosErrorName(5));
    return 5;
  }
  std::vector<std::string> failures;
  std::string png = qv::EncodeRgbPng(
      qv::DrawContactSheet(tiles, qv::BuiltInRomFonts(qv::FontCoverage::Cp437), failures));
  for (const std::string& f : failures) std::fprintf(stderr, "quixrender: %s\n", f.c_str());
  int code = Report(out, qv::WriteOutputFile(out, png));
  // A failed write decides the status. Otherwise it is 1 when some file failed, although the sheet
  // has been written, and 0 when none did.
  return code ? code : failures.empty() ? 0 : 1;
}

// Chooses the way through the program and returns its exit status. --thumbnail and --sheet count
// only as the first argument and skip Parse; the rest goes through Parse to --info, --show, a
// single file or a batch, in that order. FatalError and other exceptions not caught on the way are
// left to main.
int Run(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--thumbnail") == 0) return Thumbnail(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--sheet") == 0) return Sheet(argc, argv);
  Options o;
  try {
    bool done = false;
    o = Parse(argc, argv, done);
    if (done) return 0;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "quixrender: %s\n%s", e.message.c_str(), kUsage);
    return 2;
  }

  if (o.info) {
    int status = 0;
    for (const std::string& file : o.files) {
      try {
        std::string line = qv::InfoLine(file) + "\n";
        int e = qv::WriteToDescriptor(1, line);
        if (e) throw qv::FatalError{e};
      } catch (const qv::FatalError& e) {
        if (e.code && file.empty()) throw;
        std::fprintf(stderr, "quixrender: cannot read %s (error %d: %s)\n", file.c_str(), e.code,
                     qv::DosErrorName(e.code));
        if (!status) status = e.code;
      }
    }
    return status;
  }

  const qv::RomFonts* f =
      o.settings.png || o.show ? &qv::BuiltInRomFonts(qv::FontCoverage::Cp437) : nullptr;
  if (o.show) return Show(o, *f);
  if (!o.outDir) return RenderOne(o, f);

  struct stat st;
  // Tested ahead of create_directories so that a plain file in the way gets a message that says
  // so. A path that does not exist fails stat and goes on to be made.
  if (::stat(o.outDir->c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "quixrender: cannot make %s: a file of that name is there (error 5: %s)\n",
                 o.outDir->c_str(), qv::DosErrorName(5));
    return 5;
  }
  std::error_code made;
  // Makes missing parents too. An existing folder is no error and gives false, so fresh is true
  // only for a folder made by this run.
  bool fresh = std::filesystem::create_directories(*o.outDir, made);
  if (made) {
    // Turns the system's error number into the DOS number used for messages and exit statuses
    // throughout.
    int code = qv::DosErrorCode(made.value(), *o.outDir + "/");
    std::fprintf(stderr, "quixrender: cannot make %s (error %d: %s)\n", o.outDir->c_str(), code,
                 qv::DosErrorName(code));
    return code;
  }
  qv::BatchOptions b;
  b.threads = o.threads > 0 ? o.threads : Cores();
  // Only when standard error is a terminal; in a log file a line redrawn in place would be noise.
  b.progress = ::isatty(2) == 1;
  b.quiet = o.quiet;
  b.freshOutDir = fresh;
  // The threads start while the folders are walked (one more to draw the
  // progress line).
  qv::BatchThreads threads(qv::BatchThreadCount(b, size_t(b.threads)), qv::BatchWarmUp(o.settings));
  // Planned after the folder exists and the threads are started. Unlike in Sheet, the plan gets
  // the output folder, from which the results take their paths.
  qv::InputPlan plan = qv::PlanInputs(o.files, *o.outDir, o.allFiles);
  return qv::RunBatch(plan, o.settings, f, b, stderr, &threads);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, so that it is in force before an output is begun.
  qv::RemoveTemporariesOnSignals();
  // Nothing ends with an uncaught exception: every failure has a message.
  try {
    return Run(argc, argv);
  } catch (const qv::FatalError& e) {
    std::fprintf(stderr, "quixrender: cannot write to standard output (error %d: %s)\n", e.code,
                 qv::DosErrorName(e.code));
    return e.code;
  } catch (const std::bad_alloc&) {
    // This handler has to precede the one for std::exception, from which bad_alloc derives; the
    // message is a fixed string, as building one could need memory again.
    std::fprintf(stderr, "quixrender: not enough memory (error 8)\n");
    return 8;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quixrender: %s\n", e.what());
    return 1;
  }
}
