// Art packs read as folders: a zip built here (with python3's zipfile) is
// listed, entered and read by the pickers on the headless PC; its members
// open through the file source with their bounds and refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "base/fatal_error.h"
#include "base/file_source.h"
#include "base/open_file.h"
#include "files/scan.h"
#include "render/inputs.h"
#include "render/render_job.h"
#include "services/mod_dialog.h"
#include "services/xmp_player.h"
#include "support/pc.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

struct Member {
  std::string name;
  std::string data;
  size_t zeros = 0;      // a member of this many zero bytes instead
  bool encrypt = false;  // the header says it is encrypted
  bool damage = false;   // its compressed bytes spoiled
  int count = 0;         // this many small members name000000.ans ... instead
  bool lie = false;      // its headers say it holds 100 bytes
};

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

void MakeZipSpec(const std::string& path, const std::vector<Member>& members, bool streamed);

void MakeZip(const std::string& path, const std::vector<Member>& members) {
  MakeZipSpec(path, members, false);
}

// A pack whose members' sizes are known only once they are read.
void MakeStreamedZip(const std::string& path, const std::vector<Member>& members) {
  MakeZipSpec(path, members, true);
}

void MakeZipSpec(const std::string& path, const std::vector<Member>& members, bool streamed) {
  std::string spec = streamed ? "[{\"stream\":true}" : "[";
  for (const Member& m : members) {
    if (spec.size() > 1) spec += ",";
    if (m.count) {
      spec += "{\"count\":" + std::to_string(m.count) + ",\"prefix\":\"" + m.name + "\"}";
      continue;
    }
    spec += "{\"name\":\"" + Hex(m.name) + "\"";
    spec += m.zeros ? ",\"zeros\":" + std::to_string(m.zeros) : ",\"data\":\"" + Hex(m.data) + "\"";
    if (m.encrypt) spec += ",\"encrypt\":true";
    if (m.damage) spec += ",\"damage\":true";
    if (m.lie) spec += ",\"lie\":true";
    spec += "}";
  }
  spec += "]";
  std::string command = "python3 " QV_SOURCE_DIR "/tests/support/make_zip.py '" + path + "'";
  FILE* p = popen(command.c_str(), "w");
  ASSERT_NE(p, nullptr);
  std::fwrite(spec.data(), 1, spec.size(), p);
  ASSERT_EQ(pclose(p), 0) << "python3 could not make " << path;
}

std::string Capture() {
  std::string out;
  for (int row = 0; row < 25; ++row) {
    for (int c = 0; c < 40; ++c) out += "Q\x1e";
    for (int c = 0; c < 40; ++c) out += "Z\x4f";
  }
  return out;
}

const std::vector<Member> kArtPack = {
    {"top.ans", "\x1b[1;32mTop of the pack\r\n"},
    {"sub/inner.ans", "Inside the sub folder\r\n"},
    {"sub/deeper/deep.ans", "Deep one\r\n"},
    {"../evil.ans", "Outside the pack\r\n"},
    {"/abs.ans", "Absolute\r\n"},
    {"sub/../../up.ans", "Up and out\r\n"},
    {"A very long name for a picture.ans", "Long name\r\n"},
    {"shot.cap", Capture()},
    {"inner.zip", "PK\x05\x06" + std::string(18, '\0')},
};

// The names a picker lists for a folder, as its slots show them.
std::vector<std::string> Listed(const std::string& folder, const std::string& mask) {
  std::vector<uint8_t> table(kFileTableSize);
  int16_t count = 0;
  ScanFolder(folder, mask, table.data(), count, FolderEntries::Listed);
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    names.push_back(EntryName(table.data(), i) + (EntryIsFolder(table.data(), i) ? "\\" : ""));
  }
  return names;
}

std::string ReadAllOf(const std::string& path, int& err) {
  int fd = OpenRegularFile(path);
  err = fd < 0 ? errno : 0;
  std::string bytes;
  if (fd < 0) return bytes;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, size_t(n));
  close(fd);
  return bytes;
}

TEST(Pack, ListedAsFoldersWithSafeNamesOnly) {
  InTempDir tmp;
  MakeZip("ARTPACK.ZIP", kArtPack);
  { std::ofstream("plain.ans") << "plain\r\n"; }
  std::vector<std::string> top = Listed("", "*.ans");
  EXPECT_EQ(top.size(), 2u);
  EXPECT_NE(std::find(top.begin(), top.end(), "ARTPACK.ZIP\\"), top.end());
  EXPECT_EQ(Listed("ARTPACK.ZIP/", "*.ans"),
            (std::vector<std::string>{"..\\", "top.ans", "sub\\", "AVERYL~1.ANS"}))
      << "no name that leaves the pack; the long one under its alias";
  EXPECT_EQ(Listed("ARTPACK.ZIP/", "*.zip"),
            (std::vector<std::string>{"..\\", "sub\\", "inner.zip"}))
      << "a pack inside a pack is a file";
  EXPECT_EQ(Listed("ARTPACK.ZIP/sub/", "*.*"),
            (std::vector<std::string>{"..\\", "inner.ans", "deeper\\"}));
  // A picker that does not enter folders (Execute VGA) sees a pack as a file.
  std::vector<uint8_t> table(kFileTableSize);
  int16_t count = 0;
  ScanDirectory("*.zip", table.data(), count);
  ASSERT_EQ(count, 1);
  EXPECT_FALSE(EntryIsFolder(table.data(), 1));
}

TEST(Pack, MembersOpenReadOnlyAndRefuseWhatLeavesThePack) {
  InTempDir tmp;
  fs::create_directory("art");
  std::vector<Member> members = kArtPack;
  members.push_back({"bomb.ans", "", kMaxMemberBytes + 1});
  members.push_back({"secret.ans", "hidden\r\n", 0, true});
  members.push_back({"broken.ans", std::string(5000, 'b') + "roken\r\n", 0, false, true});
  MakeZip("art/ARTPACK.ZIP", members);
  // A bomb whose headers understate it: stopped at the bound while reading.
  MakeZip("art/LIAR.ZIP", {{"liar.ans", "", kMaxMemberBytes + 1, false, false, 0, true}});
  struct Case {
    std::string path;
    int err;
    std::string bytes;
  } cases[] = {
      {"art/ARTPACK.ZIP/top.ans", 0, "\x1b[1;32mTop of the pack\r\n"},
      {"art/ARTPACK.ZIP/sub/deeper/deep.ans", 0, "Deep one\r\n"},
      {"art/ARTPACK.ZIP/../evil.ans", EPERM, ""},
      {"art/ARTPACK.ZIP//abs.ans", EPERM, ""},
      {"art/ARTPACK.ZIP/sub/../../up.ans", EPERM, ""},
      {"art/ARTPACK.ZIP/sub", ENOENT, ""},
      {"art/ARTPACK.ZIP/missing.ans", ENOENT, ""},
      {"art/ARTPACK.ZIP/bomb.ans", ENOMEM, ""},
      {"art/ARTPACK.ZIP/secret.ans", EACCES, ""},
      {"art/ARTPACK.ZIP/broken.ans", EBADMSG, ""},
  };
  for (const Case& c : cases) {
    int err = -1;
    std::string bytes = ReadAllOf(c.path, err);
    EXPECT_EQ(err, c.err) << c.path;
    EXPECT_EQ(bytes, c.bytes) << c.path;
    if (c.err) {
      EXPECT_NE(PackProblem(c.path, c.err), "") << c.path;
    }
  }
  // Stopped by the bound, or by libarchive at the size the headers claim:
  // never read whole.
  int err = 0;
  EXPECT_EQ(ReadAllOf("art/LIAR.ZIP/liar.ans", err), "");
  EXPECT_TRUE(err == ENOMEM || err == EBADMSG) << err;
  // No size before reading at all: the bound stops the reading itself.
  MakeStreamedZip("art/STREAM.ZIP", {{"bomb.ans", "", kMaxMemberBytes + (1 << 20)}});
  EXPECT_EQ(ReadAllOf("art/STREAM.ZIP/bomb.ans", err), "");
  EXPECT_EQ(err, ENOMEM);
  EXPECT_NE(PackProblem("art/ARTPACK.ZIP/bomb.ans", ENOMEM).find("16 MiB"), std::string::npos);
  EXPECT_NE(PackProblem("art/ARTPACK.ZIP/secret.ans", EACCES).find("encrypted"), std::string::npos);
  EXPECT_NE(PackProblem("art/ARTPACK.ZIP/broken.ans", EBADMSG).find("damaged"), std::string::npos);
  EXPECT_EQ(PackProblem("art/plain.ans", ENOENT), "")
      << "a file of the file system has no pack trouble";
}

// Names as packs from anywhere have them: each is listed under an alias of
// DOS characters only, and the alias opens the member behind it.
TEST(Pack, HostileNamesAreListedUnderAliasesThatOpenThem) {
  InTempDir tmp;
  std::vector<Member> members = {
      {"new\nline.ans", "newline\r\n"},
      {"esc\x1b]0;title\x07.ans", "escape\r\n"},
      {"bad\xff\xfe utf8.ans", "invalid\r\n"},
      {std::string(300, 'n') + ".ans", "long\r\n"},
  };
  MakeZip("P.ZIP", members);
  std::vector<uint8_t> table(kFileTableSize);
  int16_t count = 0;
  ScanFolder("P.ZIP/", "*.ans", table.data(), count, FolderEntries::Listed);
  ASSERT_EQ(count, 5);
  std::vector<std::string> contents;
  for (int i = 2; i <= count; ++i) {
    std::string alias = EntryName(table.data(), i);
    for (unsigned char c : alias) EXPECT_TRUE(c > 32 && c < 127) << alias;
    int err = 0;
    contents.push_back(ReadAllOf("P.ZIP/" + RealName("P.ZIP/", alias), err));
    EXPECT_EQ(err, 0) << alias;
  }
  EXPECT_EQ(contents,
            (std::vector<std::string>{"newline\r\n", "escape\r\n", "invalid\r\n", "long\r\n"}));
  std::string message = PackProblem("P.ZIP/esc\x1b]0;title\x07.ans", ENOENT);
  for (unsigned char c : message) EXPECT_GE(c, 32) << "a control byte in the message";
}

TEST(Pack, AHundredThousandMembersFillThePickerToItsLimit) {
  InTempDir tmp;
  MakeZip("MANY.ZIP", {{"m", "", 0, false, false, 100000}});
  std::vector<uint8_t> table(kFileTableSize);
  int16_t count = 0;
  ScanFolder("MANY.ZIP/", "*.ans", table.data(), count, FolderEntries::Listed);
  EXPECT_EQ(count, kMaxFileEntries);
  EXPECT_EQ(EntryName(table.data(), 2), "m000000.ans");
}

TEST(Pack, ATruncatedPackListsWhatItCanAndFailsTheRest) {
  InTempDir tmp;
  std::vector<Member> members;
  for (int i = 0; i < 20; ++i) {
    members.push_back({"pic" + std::to_string(i) + ".ans", std::string(3000, char('a' + i))});
  }
  MakeZip("CUT.ZIP", members);
  fs::resize_file("CUT.ZIP", fs::file_size("CUT.ZIP") / 2);
  std::vector<std::string> names = Listed("CUT.ZIP/", "*.ans");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "..\\");
  EXPECT_LT(names.size(), 21u);
  int err = 0;
  ReadAllOf("CUT.ZIP/pic19.ans", err);
  EXPECT_NE(err, 0) << "a member past the cut cannot be read";
}

// The viewer in a pack: Display Ansi enters it and its folder and back out,
// a snapshot lands beside the pack, Display Capture shows a member capture.
TEST(Pack, BrowsedInTheViewerLikeAFolder) {
  InTempDir tmp;
  MakeZip("ARTPACK.ZIP", kArtPack);
  const auto packBytes = fs::file_size("ARTPACK.ZIP");
  Pc pc;
  StartUp(pc.console, pc.state);
  // The top rows at each Enter, 's' and Esc.
  std::vector<std::string> seen;
  KeyboardHandler old = pc.machine.GetKeyboardVector();
  pc.machine.SetKeyboardVector([&](const KeyEvent& e) {
    if (!e.release && (e.ch == 13 || e.ch == 's' || e.ch == 27)) {
      seen.push_back(pc.Row(1) + "|" + pc.Row(2) + "|" + pc.Row(3) + "|" + pc.Row(4));
    }
    old(e);
  });
  pc.Key(13);              // ARTPACK.ZIP\ .
  pc.Extended(kScanDown);  // top.ans
  pc.Key(13);
  pc.Key('s');             // a snapshot at the end wait
  pc.Extended(kScanDown);  // sub\ .
  pc.Key(13);
  pc.Extended(kScanDown);  // inner.ans
  pc.Key(13);
  pc.Key(27);            // its end wait
  pc.Extended(kScanUp);  // ..\ back to the pack's top
  pc.Key(13);
  pc.Key(13);  // ..\ back out of the pack
  pc.Key(27);
  DisplayAnsiLoop(pc.console, pc.state);
  ASSERT_EQ(seen.size(), 9u);
  EXPECT_NE(seen[0].find("ARTPACK.ZIP\\"), std::string::npos) << seen[0];
  EXPECT_NE(seen[1].find("..\\"), std::string::npos) << seen[1];
  EXPECT_NE(seen[1].find("top.ans"), std::string::npos) << seen[1];
  EXPECT_EQ(seen[1].find("evil"), std::string::npos) << seen[1];
  EXPECT_EQ(seen[2].substr(0, 15), "Top of the pack") << "the member is drawn";
  EXPECT_NE(seen[4].find("inner.ans"), std::string::npos) << seen[4];
  EXPECT_EQ(seen[5].substr(0, 21), "Inside the sub folder");
  EXPECT_NE(seen[7].find("sub\\"), std::string::npos) << "back at the pack's top: " << seen[7];
  EXPECT_NE(seen[8].find("ARTPACK.ZIP\\"), std::string::npos) << "out of the pack: " << seen[8];
  EXPECT_EQ(pc.state.ansiFile, "ARTPACK.ZIP/sub/inner.ans");
  EXPECT_EQ(fs::file_size("file0.cap"), 4000u) << "the snapshot is beside the pack";
  EXPECT_EQ(fs::file_size("ARTPACK.ZIP"), packBytes);

  fs::remove("file0.cap");
  pc.Key(13);              // ARTPACK.ZIP\ .
  pc.Extended(kScanDown);  // sub\ .
  pc.Extended(kScanDown);  // shot.cap
  pc.Key(13);
  std::vector<std::string> shown;  // the top row at each Enter
  pc.machine.SetKeyboardVector([&](const KeyEvent& e) {
    if (!e.release && e.ch == '\r') shown.push_back(pc.Row(1));
    old(e);
  });
  pc.Type("\r");
  pc.Key(27);
  DisplayCaptureLoop(pc.console, pc.state);
  EXPECT_EQ(pc.state.captureFile, "ARTPACK.ZIP/shot.cap");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2], std::string(40, 'Q') + std::string(40, 'Z')) << "the member capture shows";
}

TEST(Pack, AModuleInAPackPlays) {
  InTempDir tmp;
  std::ifstream in(QV_TEST_MOD, std::ios::binary);
  std::string module((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(module.empty());
  MakeZip("MUSIC.ZIP", {{"songs/tune.mod", module}});
  Pc pc;
  pc.host.SetTimeLimitNs(pc.host.NowNs() + 600'000 * kMs);
  XmpPlayer real(nullptr);
  pc.Key('p');
  pc.Key(13);              // MUSIC.ZIP\ .
  pc.Extended(kScanDown);  // songs\ .
  pc.Key(13);
  pc.Extended(kScanDown);  // tune.mod
  pc.Key(13);
  pc.Key('a');
  pc.Type("8000\r");
  pc.Key('n');
  std::vector<uint8_t> callerTable(kFileTableSize);
  PlayStopMod(pc.console, pc.state, real, callerTable.data(), 0, 255, MaskText("*.mod"));
  EXPECT_TRUE(real.Playing());
  real.PlayerStop();
}

// Reading past the bound in the viewer ends it as any unreadable file does,
// with the reason named.
TEST(Pack, AnOversizedMemberEndsTheViewerWithItsReason) {
  InTempDir tmp;
  MakeZip("BOMB.ZIP", {{"bomb.ans", "", kMaxMemberBytes + 1}});
  Pc pc;
  XmpPlayer player(nullptr);
  pc.Extended(kScanF1 + 2);  // F3: Display Ansi
  pc.Key(13);
  pc.Extended(kScanDown);
  pc.Key(13);
  RunResult r = RunViewer(pc.console, pc.state, player);
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_EQ(r.message,
            "quixview: runtime error 8 (not enough memory): BOMB.ZIP/bomb.ans: larger than the "
            "16 MiB a pack member may have");
}

// quixrender: a pack as a folder of inputs, mirrored under its name, and a
// member as one file.
TEST(Pack, RenderedAsAFolderOfInputsOrOneMember) {
  InTempDir tmp;
  fs::create_directory("art");
  MakeZip("art/ARTPACK.ZIP", kArtPack);
  InputPlan plan = PlanInputs({"art/ARTPACK.ZIP"}, "OUT", false);
  std::vector<std::pair<std::string, std::string>> got;
  for (const BatchInput& f : plan.files) got.emplace_back(f.path, f.output);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"art/ARTPACK.ZIP/top.ans", "OUT/ARTPACK/top.ans"},
                     {"art/ARTPACK.ZIP/sub/inner.ans", "OUT/ARTPACK/sub/inner.ans"},
                     {"art/ARTPACK.ZIP/sub/deeper/deep.ans", "OUT/ARTPACK/sub/deeper/deep.ans"},
                     {"art/ARTPACK.ZIP/A very long name for a picture.ans",
                      "OUT/ARTPACK/A very long name for a picture.ans"}}));
  RenderSettings settings;
  settings.text = true;
  Rendered r = RenderFile("art/ARTPACK.ZIP/sub/inner.ans", settings, nullptr);
  EXPECT_NE(r.text.find("Inside the sub folder"), std::string::npos);
  try {
    RenderFile("art/ARTPACK.ZIP/../evil.ans", settings, nullptr);
    ADD_FAILURE() << "a name that leaves the pack was read";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, 5);
    EXPECT_NE(e.detail.find("leaves the pack"), std::string::npos) << e.detail;
  }
}

}  // namespace
}  // namespace qv::test
