// A small program on the terminal host for the restore tests: it shows a
// screen through the console and leaves by the way the key pressed names.
//   q return from main    x exit(0)        1 exit(1)       Ctrl-C Ctrl-Break (255)
//   e fatal error (2)      t std::terminate s crash (SIGSEGV)
//   c run the command given after "--" as a child, then go on
//   n run a program that does not exist
//   m reset the mouse driver (the program wants the mouse)   M disable it
//   any other code is listed on row 12
// QV_PROBE_PID_FILE names a file that gets the process id, for signal tests.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"
#include "pc/mouse.h"
#include "platform/terminal/terminal_host.h"

namespace {

volatile int* g_nowhere = nullptr;

int Probe(qv::TerminalHost& host, const std::vector<std::string>& child) {
  qv::Machine machine(host);
  qv::Console console(machine);
  console.Initialise();
  console.SetTextMode(3);
  console.SetBackground(qv::kBlue);
  console.SetForeground(qv::kYellow);
  console.ClearScreen();
  console.WriteText("term_probe ready");
  console.NewLine();
  for (int c = 0; c < 256; ++c) console.VideoBuffer()[320 + 2 * c] = uint8_t(c);
  console.ShowCursor();
  std::string shown;
  for (;;) {
    uint8_t code = console.ReadKeyCode();
    switch (code) {
      case 'q':
        return 0;
      case 'x':
        std::exit(0);
      case '1':
        std::exit(1);
      case 'e':
        console.WriteText("error 2");
        throw qv::ProgramExit{2};
      case 't':
        throw std::runtime_error("uncaught on purpose");
      case 's':
        *g_nowhere = 1;
        break;
      case 'm':
        qv::MouseReset(machine);
        break;
      case 'M':
        qv::MouseDisable(machine);
        break;
      case 'c':
      case 'n': {
        const std::vector<std::string> missing = {"/nonexistent/program"};
        int rc = host.RunChild(code == 'c' ? child : missing, {}, nullptr, nullptr);
        console.MoveCursor(1, 10);
        console.WriteText("child rc=" + std::to_string(rc) + " done");
        break;
      }
      default:
        // Every other code is listed on row 12, for the key tests.
        console.MoveCursor(1, 12);
        shown += " " + std::to_string(code);
        console.WriteText("codes:" + shown);
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> child;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      child.assign(argv + i + 1, argv + argc);
      break;
    }
  }
  if (const char* pidFile = std::getenv("QV_PROBE_PID_FILE")) {
    if (FILE* f = std::fopen(pidFile, "w")) {
      std::fprintf(f, "%d\n", int(getpid()));
      std::fclose(f);
    }
  }
  qv::TerminalHost host;
  try {
    return Probe(host, child);
  } catch (const qv::ProgramExit& e) {
    return e.code;
  } catch (const qv::HostHangUp&) {
    // As quixview ends on a hang-up: the terminal given back, then SIGHUP.
    host.Restore();
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    return 129;
  }
}
