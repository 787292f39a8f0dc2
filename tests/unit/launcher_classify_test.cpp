/*
 * Table-driven tests of how the launcher decides what to run: it classifies a program from its
 * first bytes, name and size, maps errno values to DOS error codes, builds an argument vector, and
 * picks an emulator and a shell. The first two tests work on values alone. The others create files
 * in scratch directories, because their results depend on permission bits, file types and search
 * order.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "app/launcher.h"
#include "support/launch_files.h"

namespace qv {
namespace {

using test::launch::MzImage;
using test::launch::ScratchDir;
using test::launch::WriteFile;

TEST(LauncherClassify, ByContentNameAndSize) {
  struct Case {
    const char* name;
    std::string start;
    std::string newHeader;
    // Set independently of the length of start, so a 200000-byte program needs only its first two
    // bytes here.
    uint64_t size;
    ProgramKind kind;
  };
  // Octal escapes end after three digits; a hex escape would have taken the E that follows as
  // another digit.
  const std::string elf("\177ELF\2\1\1");
  // The explicit length keeps the two zero bytes; without it the string would end after "PE".
  const std::string pe("PE\0\0", 4);
  // A COM image without an MZ signature may have at most 65536 - 256 = 65280 bytes, so 65281 is
  // refused. The extension must be exactly .COM, in either case.
  const Case cases[] = {
      {"tool", elf, "", 9000, ProgramKind::Native},
      {"RUN.EXE", elf, "", 9000, ProgramKind::Native},  // content wins over the name
      {"run.sh", "#!/bin/sh\n", "", 10, ProgramKind::Native},
      {"GAME.EXE", "MZ\x90", "", 30000, ProgramKind::Dos},
      {"GAME.EXE", "ZM\x90", "", 30000, ProgramKind::Dos},
      {"GAME", "MZ\x90", "LE", 30000, ProgramKind::Dos},  // a DOS extender's image
      {"SETUP.EXE", "MZ\x90", pe, 30000, ProgramKind::Unknown},
      {"OLDWIN.EXE", "MZ\x90", "NE\x05", 30000, ProgramKind::Unknown},
      {"TINY.COM", "\xb4\x4c\xcd\x21", "", 4, ProgramKind::Dos},
      {"tiny.com", "\xb4\x4c\xcd\x21", "", 4, ProgramKind::Dos},
      {"EMPTY.COM", "", "", 0, ProgramKind::Dos},
      {"FULL.COM", "\xe9", "", 65280, ProgramKind::Dos},  // one segment less the PSP
      {"HUGE.COM", "\xe9", "", 65281, ProgramKind::Unknown},
      {"BIG.COM", "MZ", "", 200000, ProgramKind::Dos},  // an EXE under a COM name
      {"X.COMX", "\xe9", "", 10, ProgramKind::Unknown},
      {"COM", "\xe9", "", 10, ProgramKind::Unknown},
      {"NOTES.EXE", "plain text", "", 10, ProgramKind::Unknown},
      {"PLAIN.TXT", "", "", 0, ProgramKind::Unknown},
  };
  for (const Case& c : cases) {
    ProgramHead head{c.start, c.newHeader, c.size};
    EXPECT_EQ(ClassifyProgram(c.name, head), c.kind) << c.name << " size " << c.size;
  }
}

TEST(LauncherClassify, ErrnoToDosError) {
  struct Case {
    int errnoValue;
    bool directoryMissing;
    int dos;
  };
  // ENOENT alone cannot tell a missing file (2) from a missing directory (3), so the flag decides
  // between them.
  const Case cases[] = {
      {ENOENT, false, 2},  {ENOENT, true, 3},  {ENOTDIR, false, 3}, {ENAMETOOLONG, false, 3},
      {ELOOP, false, 3},   {EACCES, false, 5}, {EPERM, false, 5},   {EISDIR, false, 5},
      {ETXTBSY, false, 5}, {ENOMEM, false, 8}, {E2BIG, false, 8},   {ENOEXEC, false, 11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorFromErrno(c.errnoValue, c.directoryMissing), c.dos)
        << "errno " << c.errnoValue << " missing dir " << c.directoryMissing;
  }
}

class LauncherPlan : public ::testing::Test {
 protected:
  ScratchDir dir;
  // Nothing here creates this file, yet plans that use it are expected to succeed.
  const std::vector<std::string> emulator{"/opt/emu/dosbox", "-noautoexec"};
};

TEST_F(LauncherPlan, ArgumentVectorOrDosError) {
  WriteFile(dir / "run.sh", "#!/bin/sh\nexit 0\n", 0755);
  WriteFile(dir / "norun.sh", "#!/bin/sh\nexit 0\n", 0644);
  WriteFile(dir / "GAME.EXE", MzImage(), 0644);
  WriteFile(dir / "TINY.COM", "\xb4\x4c\xcd\x21", 0644);
  WriteFile(dir / "SETUP.EXE", MzImage(std::string("PE\0\0", 4)), 0755);
  WriteFile(dir / "NOTES.EXE", "just text\n", 0755);
  std::filesystem::create_directory(dir / "SUB.EXE");

  struct Case {
    std::string path;
    std::vector<std::string> emulator;
    int error;
    std::vector<std::string> argv;
  };
  // Inside this table the bare name emulator is the fixture's member, not the field of Case. Each
  // row with an error expects an empty argv.
  const Case cases[] = {
      {dir / "run.sh", {}, 0, {dir / "run.sh"}},
      {dir / "norun.sh", {}, 5, {}},
      {dir / "missing.exe", emulator, 2, {}},
      {dir / "nodir/missing.exe", emulator, 3, {}},
      {dir / "run.sh/inside", {}, 3, {}},
      {dir / "SUB.EXE", emulator, 5, {}},
      {dir / "GAME.EXE", emulator, 0, {emulator[0], emulator[1], dir / "GAME.EXE", "-exit"}},
      {dir / "TINY.COM", emulator, 0, {emulator[0], emulator[1], dir / "TINY.COM", "-exit"}},
      {dir / "GAME.EXE", {}, 2, {}},  // no emulator to run it under
      {dir / "SETUP.EXE", emulator, 11, {}},
      {dir / "NOTES.EXE", emulator, 11, {}},
      {"", emulator, 2, {}},
  };
  for (const Case& c : cases) {
    LaunchPlan plan = PlanLaunch(c.path, c.emulator);
    EXPECT_EQ(plan.error, c.error) << c.path;
    EXPECT_EQ(plan.argv, c.argv) << c.path;
  }
}

TEST_F(LauncherPlan, RelativeNameRunsByItsAbsolutePath) {
  WriteFile(dir / "GAME.EXE", MzImage(), 0644);
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  LaunchPlan plan = PlanLaunch("GAME.EXE", emulator);
  // The working directory belongs to the whole process, so it is restored before the ASSERT, which
  // leaves the test on failure.
  std::filesystem::current_path(old);
  // A failed plan has an empty argv, so indexing it below must wait for this check.
  ASSERT_EQ(plan.error, 0);
  EXPECT_EQ(plan.argv[2], std::filesystem::canonical(dir / "GAME.EXE").string());
}

TEST(LauncherEmulator, ConfiguredCommandOrDosboxOnPath) {
  ScratchDir bin;
  ScratchDir other;
  WriteFile(bin / "dosbox", "#!/bin/sh\n", 0755);
  WriteFile(bin / "emu", "#!/bin/sh\n", 0755);
  WriteFile(bin / "noexec", "#!/bin/sh\n", 0644);
  // The empty directory comes first, so a hit proves that the search goes on to the next entry.
  const std::string path = other.path().string() + ":" + bin.path().string();
  const std::string emu = bin / "emu";

  struct Case {
    const char* configured;
    std::string searchPath;
    std::vector<std::string> argv;
  };
  // A blank setting counts as unset, but a configured command that cannot be found or executed
  // gives an empty result, even though dosbox is on the path.
  const Case cases[] = {
      {nullptr, path, {bin / "dosbox"}},
      {"", path, {bin / "dosbox"}},
      {"   ", path, {bin / "dosbox"}},
      {nullptr, other.path().string(), {}},
      {"emu", path, {emu}},
      {"emu  -conf  my.conf\t-noautoexec", path, {emu, "-conf", "my.conf", "-noautoexec"}},
      {"  emu -c", path, {emu, "-c"}},
      {"absent -c x", path, {}},
      {"noexec", path, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindDosEmulator(c.configured, c.searchPath.c_str()), c.argv)
        << (c.configured ? c.configured : "(unset)") << " on " << c.searchPath;
  }
  const std::string configured = emu + " -exit-early";
  // A command given with its full path needs no search path.
  EXPECT_EQ(FindDosEmulator(configured.c_str(), ""),
            (std::vector<std::string>{emu, "-exit-early"}));
  EXPECT_EQ(FindDosEmulator((bin / "noexec").c_str(), path.c_str()), std::vector<std::string>{});
}

TEST(LauncherShell, SettingThenLoginShellThenSh) {
  ScratchDir bin;
  WriteFile(bin / "mysh", "#!/bin/sh\n", 0755);
  const std::string path = bin.path().string();
  struct Case {
    const char* configured;
    const char* loginShell;
    std::string shell;
  };
  // Unlike the emulator lookup, a bare name that is not found comes back unchanged instead of
  // falling through to the next choice.
  const Case cases[] = {
      {"/opt/shells/qsh", "/bin/bash", "/opt/shells/qsh"},
      {"", "/bin/bash", "/bin/bash"},
      {nullptr, "/bin/zsh", "/bin/zsh"},
      {nullptr, nullptr, "/bin/sh"},
      {"", "", "/bin/sh"},
      {"mysh", "/bin/bash", bin / "mysh"},
      {nullptr, "mysh", bin / "mysh"},
      {"nosuchsh", nullptr, "nosuchsh"},  // fails to start later as a missing file
  };
  for (const Case& c : cases) {
    // Null settings are replaced in the message because streaming a null char pointer is
    // undefined.
    EXPECT_EQ(ShellPath(c.configured, c.loginShell, path.c_str()), c.shell)
        << (c.configured ? c.configured : "(unset)") << " / "
        << (c.loginShell ? c.loginShell : "(unset)");
  }
}

}  // namespace
}  // namespace qv
