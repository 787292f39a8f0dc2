// Play/Stop MOD on the headless PC: the choice loop, the picker, the prompts
// and the messages, with a recording player and once with the real one.
#include "services/mod_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "app/main_loop.h"
#include "pc/mouse.h"
#include "services/xmp_player.h"
#include "support/pc.h"
#include "support/recording_player.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kEsc = 27;
constexpr uint8_t kEnter = 13;
const std::string kRatePrompt = "Sampling Rate[<CR>=14000=Norm]-=>";
const std::string kLoopPrompt = "DO you want MOD to play forever[<CR>=Y/N]?-=>";

struct Step {
  enum Kind { kKey, kExtended, kClick, kText } kind;
  // The meaning depends on the kind: a is the character or the scan code, or a and b are the
  // column and row of a click.
  int a = 0, b = 0, buttons = 1;
  std::string text = {};
};
Step K(int ch) {
  return {Step::kKey, ch};
}
Step X(int scan) {
  return {Step::kExtended, scan};
}
Step C(int column, int row, int buttons = 1) {
  return {Step::kClick, column, row, buttons};
}
// The carriage return ends the entry, so Line("") is a bare Enter that takes the prompt's default.
Step Line(const std::string& s) {
  return {Step::kText, 0, 0, 0, s + "\r"};
}

// A bare file name has an empty parent path, so "." is used in its place. The default contents are
// no real module, which is enough for the recording player.
void WriteFile(const fs::path& path, const std::string& bytes = "module") {
  fs::create_directories(path.parent_path().empty() ? "." : path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct ChoiceCase {
  std::string what;
  std::vector<Step> steps;
  // Play counts as a stop too, because the running module is stopped before the picker opens.
  int stops;
  bool picker;
};

// Each test gets its own PC, but the cases looped over inside a test share its screen and input
// queue. A case that left input behind would feed it to the next one, hence the many ScriptDone
// checks.
class ModDialog : public ::testing::Test {
 protected:
  // Ten minutes of virtual time, shared by all the runs of one test.
  ModDialog() { pc.host.SetTimeLimitNs(pc.host.NowNs() + 600'000 * kMs); }

  // A failed ASSERT leaves only this helper, not the test that called it.
  void MouseOn() {
    pc.state.mouseOn = 1;
    ASSERT_TRUE(MouseReset(pc.machine));
  }
  // Only queues the input; call it before Run, which doesn't return until the dialog is left.
  void Script(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      switch (s.kind) {
        case Step::kKey:
          pc.Key(uint8_t(s.a));
          break;
        case Step::kExtended:
          pc.Extended(uint8_t(s.a));
          break;
        case Step::kClick:
          pc.Click(s.a, s.b, uint8_t(s.buttons));
          break;
        case Step::kText:
          pc.Type(s.text);
          break;
      }
    }
  }
  // The caller's table and count are members, so a test can look at them after the dialog has
  // returned.
  void Run(ModPlayer& p, uint16_t modVolume = 255, const std::string& mask = "*.mod") {
    PlayStopMod(pc.console, pc.state, p, callerTable.data(), callerCount, modVolume,
                MaskText(mask));
  }
  // One case on a fresh player: how often it stopped, whether the picker
  // opened, that nothing played and every scripted input was taken.
  void ExpectChoice(const ChoiceCase& c) {
    // A new player for each case keeps the stop count from adding up across the table.
    RecordingPlayer p;
    Script(c.steps);
    Run(p);
    EXPECT_EQ(p.stops, c.stops) << c.what;
    EXPECT_EQ(!ModScreenShows(), c.picker) << c.what;
    EXPECT_TRUE(p.played.empty()) << c.what;
    EXPECT_TRUE(pc.host.ScriptDone()) << c.what;
    if (pc.state.mouseOn) {
      EXPECT_EQ(pc.machine.mouse().showCount, -1) << c.what << ": the pointer is hidden again";
    }
  }
  // The three-button screen still shows: nothing was opened over it.
  bool ModScreenShows() const { return pc.Text(41, 8, 3) == "MOD"; }

  // Declared before the PC, so the temporary directory is entered first and left last.
  InTempDir dir;
  Pc pc;
  RecordingPlayer player;
  // Filled with a fixed pattern so that a write by the dialog would show.
  std::vector<uint8_t> callerTable = std::vector<uint8_t>(kFileTableSize, 0xAB);
  int16_t callerCount = 3;
};

TEST_F(ModDialog, KeysChooseOneCodeAtATime) {
  // The directory has no modules: Play opens an empty picker, left with Esc.
  const ChoiceCase cases[] = {
      {"p", {K('p'), K(kEsc)}, 1, true},
      {"P", {K('P'), K(kEsc)}, 1, true},
      {"Down is 0 then 'P'", {X(80), K(kEsc)}, 1, true},
      {"s", {K('s')}, 1, false},
      {"S", {K('S')}, 1, false},
      {"Delete is 0 then 'S'", {X(83)}, 1, false},
      {"Esc", {K(kEsc)}, 0, false},
      {"others are dropped", {K('x'), K(kEnter), X(72), K('e'), K(' '), K(kEsc)}, 0, false},
  };
  // The extended keys work through their second code: Down is 80, the character 'P', and Delete is
  // 83, 'S'. Up ends in 72, 'H', which is no choice and is dropped.
  for (const ChoiceCase& c : cases) ExpectChoice(c);
}

// The boxes cover rows 9 to 11, with Play on columns 21 to 31, Stop on 37 to 47 and Esc on 53 to
// 63. The cases click corners that still count and cells just outside that don't; any of the three
// buttons will do.
TEST_F(ModDialog, ClicksOnTheButtonBoxes) {
  MouseOn();
  const ChoiceCase cases[] = {
      {"Play top left", {C(21, 9), K(kEsc)}, 1, true},
      {"Play bottom right", {C(31, 11), K(kEsc)}, 1, true},
      {"Play, right button", {C(26, 10, 2), K(kEsc)}, 1, true},
      {"Stop top left", {C(37, 9)}, 1, false},
      {"Stop, middle button", {C(47, 11, 4)}, 1, false},
      {"Esc box", {C(53, 10)}, 0, false},
      {"Esc box bottom right", {C(63, 11)}, 0, false},
      {"beside the boxes",
       {C(20, 10), C(32, 10), C(36, 10), C(48, 10), C(64, 10), K(kEsc)},
       0,
       false},
      {"above and below", {C(40, 8), C(40, 12), C(25, 13), K(kEsc)}, 0, false},
  };
  for (const ChoiceCase& c : cases) ExpectChoice(c);
}

TEST_F(ModDialog, ClicksCountOnlyWithMouseSupportOn) {
  ASSERT_TRUE(MouseReset(pc.machine));  // a driver, but mouse support off
  // Both clicks are inside boxes, Play and Stop, so either one would raise the stop count if it
  // were heeded.
  Script({C(25, 10), C(40, 10), K(kEsc)});
  Run(player);
  EXPECT_EQ(player.stops, 0);
  EXPECT_TRUE(pc.host.ScriptDone());
}

// Play with one module in the directory, its name chosen in the picker.
std::vector<Step> PlayFirst(std::vector<Step> after) {
  // 'p' presses Play and Enter takes the first name in the picker. What follows must answer the
  // rate prompt and then the loop prompt, in that order.
  std::vector<Step> steps = {K('p'), K(kEnter)};
  steps.insert(steps.end(), after.begin(), after.end());
  return steps;
}

// A rejected line brings the prompt back without telling the player, so however many lines are
// typed, exactly one rate arrives. The last line of each case is the accepted one.
TEST_F(ModDialog, RateEntriesUntilOneIsAccepted) {
  WriteFile("TUNE.MOD");
  struct Case {
    std::vector<std::string> lines;
    uint16_t rate;
  };
  const Case cases[] = {
      {{""}, 14000},
      {{"1001"}, 1001},
      {{"29999"}, 29999},
      {{"1000", "30000", "22050"}, 22050},
      {{"65536", "79536", "99999999999", "14000"}, 14000},  // 79536 wraps to 14000 in 16 bits
      {{"word", "8000x", "8000 ", "$", "+", " ", "8000"}, 8000},
      {{"$3A98"}, 15000},
      {{"-8000", "  +8000"}, 8000},
  };
  for (const Case& c : cases) {
    RecordingPlayer p;
    std::vector<Step> steps;
    for (const std::string& l : c.lines) steps.push_back(Line(l));
    // Answers the loop prompt that follows the accepted rate.
    steps.push_back(K(kEnter));
    Script(PlayFirst(steps));
    Run(p);
    // Stops the test if no rate came, because rates[0] is read next.
    ASSERT_EQ(p.rates.size(), 1u) << c.lines.back();
    EXPECT_EQ(p.rates[0], c.rate) << c.lines.back();
    EXPECT_EQ(p.played, std::vector<std::string>{"TUNE.MOD"});
    EXPECT_TRUE(pc.host.ScriptDone());
  }
}

TEST_F(ModDialog, RatePromptIsInItsOneRowWindow) {
  WriteFile("TUNE.MOD");
  // Stop at the loop prompt's first key by giving the rate prompt two tries.
  Script(PlayFirst({Line("9"), Line("12345"), K('n')}));
  Run(player);
  // The loop prompt cleared only row 15 of the window; the prompt sits at column 10.
  EXPECT_EQ(pc.Text(10, 15, kLoopPrompt.size()), kLoopPrompt);
  // The window spans columns 10 to 80, 71 cells. The prompt takes 45 of them, so the 26 cells from
  // column 55 on must be blank.
  EXPECT_EQ(pc.Text(10 + kLoopPrompt.size(), 15, 80 - 9 - kLoopPrompt.size()),
            std::string(80 - 9 - kLoopPrompt.size(), ' '))
      << "the answer is not echoed";
  EXPECT_EQ(pc.Text(1, 15, 9), std::string(9, ' '));
  EXPECT_EQ(player.rates, std::vector<uint16_t>{12345});
}

TEST_F(ModDialog, LoopPromptTakesYesOrNo) {
  WriteFile("TUNE.MOD");
  struct Case {
    std::vector<Step> keys;
    // 4 when the answer is yes and the module repeats, 0 when it is no.
    uint8_t endMode;
  };
  const Case cases[] = {
      {{K(kEnter)}, 4},     {{K('y')}, 4}, {{K('Y')}, 4},
      {{K('n')}, 0},        {{K('N')}, 0}, {{K('x'), K(kEsc), K(' '), K('n')}, 0},
      {{X(72), K('y')}, 4},  // Up gives 0 and then 72 ('H'): both ask again
  };
  for (const Case& c : cases) {
    RecordingPlayer p;
    std::vector<Step> steps = {Line("")};
    steps.insert(steps.end(), c.keys.begin(), c.keys.end());
    Script(PlayFirst(steps));
    Run(p);
    // One entry only: keys that are no answer must not start the player.
    EXPECT_EQ(p.endModes, std::vector<uint8_t>{c.endMode});
    EXPECT_TRUE(pc.host.ScriptDone());
  }
}

// Notes the virtual time of the start.
struct TimedPlayer : RecordingPlayer {
  explicit TimedPlayer(Pc& p) : pc(p) {}
  uint16_t PlayerPlay(uint16_t device, uint16_t rate, uint8_t effects, uint8_t mode,
                      const std::string& name) override {
    // Read before the call is passed on, so the wait measured by the test includes all that
    // follows the start.
    playedAtMs = pc.NowMs();
    return RecordingPlayer::PlayerPlay(device, rate, effects, mode, name);
  }
  Pc& pc;
  uint64_t playedAtMs = 0;
};

TEST_F(ModDialog, StartMessagesBlinkAtRowSixteenForASecond) {
  WriteFile("TUNE.MOD");
  struct Case {
    uint16_t status;
    std::string message;
  };
  const Case cases[] = {{kPlayStarted, ""},
                        {kPlayNotAMod, "Not a mod"},
                        {kPlayAlreadyPlaying, "Already playing"},
                        {kPlayOutOfMemory, "Out of memory"},
                        {3, ""}};
  // All cases draw on the same screen, so each also shows that the message of the one before is
  // gone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TimedPlayer p(pc);
    p.playStatus = c.status;
    Script(PlayFirst({Line(""), K(kEnter)}));
    Run(p);
    // The message (or the screen as it stands) holds for one second.
    EXPECT_GE(pc.NowMs() - p.playedAtMs, 1000u);
    // The upper bound catches a second wait, or one that is held until a key is pressed.
    EXPECT_LT(pc.NowMs() - p.playedAtMs, 1100u);
    if (c.message.empty()) {
      // Status 3 comes right after "Out of memory", so blanks here mean that the old text was
      // cleared.
      EXPECT_EQ(pc.Text(10, 16, 20), std::string(20, ' '));
    } else {
      // The extra blank catches leftovers of a longer message: "Already playing" has 15 characters
      // and the next one, "Out of memory", has 13.
      EXPECT_EQ(pc.Text(10, 16, c.message.size() + 1), c.message + " ");
      for (size_t i = 0; i < c.message.size(); ++i) {
        EXPECT_EQ(pc.Attr(int(10 + i), 16), kBlink | kLightRed) << i;
      }
    }
  }
}

TEST_F(ModDialog, NewModuleStartsAtTheUsersVolume) {
  WriteFile("TUNE.MOD");
  // Zero is included because it is a valid volume and must not be replaced by a default.
  for (uint16_t volume : {uint16_t(255), uint16_t(77), uint16_t(0)}) {
    RecordingPlayer p;
    Script(PlayFirst({Line(""), K(kEnter)}));
    Run(p, volume);
    // back() on an empty vector is undefined, so the test has to end here if no volume was set.
    ASSERT_FALSE(p.volumes.empty());
    const uint8_t v = uint8_t(volume);
    // Only the last setting counts; an earlier one during the start is allowed. All four values
    // must equal the user's volume.
    EXPECT_EQ(p.volumes.back(), (std::array<uint8_t, 4>{v, v, v, v}));
    EXPECT_GE(p.inits, 1);
  }
}

TEST_F(ModDialog, ChosenNameOpensInTheMasksDirectory) {
  WriteFile("music/SONG.MOD");
  // A decoy in the current directory: it would be played if the mask's directory were ignored.
  WriteFile("OTHER.MOD");
  Script(PlayFirst({Line(""), K(kEnter)}));
  Run(player, 255, "music/*.mod");
  EXPECT_EQ(player.played, std::vector<std::string>{"music/SONG.MOD"});
  EXPECT_TRUE(std::all_of(callerTable.begin(), callerTable.end(), [](uint8_t b) {
    return b == 0xAB;
  })) << "the caller's table is working storage only";
  // The state must not keep pointing to a table whose lifetime ends with the dialog.
  EXPECT_EQ(pc.state.fileTable, nullptr);
}

// A long name is listed under its alias; the player gets the real file.
TEST_F(ModDialog, ALongNameIsPlayedUnderItsRealName) {
  // Too long for an 8.3 name and with blanks in it, so the listed alias differs from the name on
  // disk.
  WriteFile("music/free drive theme.mod");
  Script(PlayFirst({Line(""), K(kEnter)}));
  Run(player, 255, "music/*.mod");
  EXPECT_EQ(player.played, std::vector<std::string>{"music/free drive theme.mod"});
}

// The stop belongs to the Play button and comes before the picker, so Esc there does not bring the
// old module back. With no name chosen, the player is not even initialised.
TEST_F(ModDialog, LeavingThePickerStopsTheOldModuleAndStartsNothing) {
  WriteFile("TUNE.MOD");
  Script({K('p'), K(kEsc)});
  Run(player);
  EXPECT_EQ(player.stops, 1);
  EXPECT_EQ(player.inits, 0);
  EXPECT_TRUE(player.played.empty());
}

TEST_F(ModDialog, NoSoundEndsTheProgramWithCodeOne) {
  WriteFile("TUNE.MOD");
  player.device = noSoundDevice;
  // No answers for the rate and loop prompts are scripted, because the program ends before it asks
  // for them.
  Script(PlayFirst({}));
  try {
    Run(player);
    // Reached only when no exception came; without this line a normal return would pass unnoticed.
    ADD_FAILURE() << "the dialog returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_TRUE(player.played.empty());
}

TEST_F(ModDialog, NoSoundFromTheMenuRunsTheExitDutiesOnly) {
  WriteFile("TUNE.MOD");
  player.device = noSoundDevice;
  Script({X(64), K('p'), K(kEnter)});  // F6 in the main menu: Play/Stop MOD
  // The same exit as in the test above, but RunViewer turns the exception into a result with exit
  // code 1 and an empty message.
  const RunResult result = RunViewer(pc.console, pc.state, player);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.message.empty());
  EXPECT_EQ(player.stops, 2) << "the Play button's stop and the exit duties' stop";
  EXPECT_TRUE(pc.host.ScriptDone());
}

// An empty line means the default of 14000 and a malformed one gives 0, which the range check then
// rejects. Leading blanks, one sign and '$' for hexadecimal are taken in that order, so "  -$10"
// is -16; trailing blanks and tabs spoil the line.
TEST(ModRate, ParseRateReadsTheWholeLine) {
  struct Case {
    std::string line;
    // Wider than the 16-bit rate on purpose: 79536 stays 79536 and is refused, instead of wrapping
    // to 14000. Larger numbers stop at the int32_t maximum, or at its negative.
    int32_t value;
  };
  const Case cases[] = {
      {"", 14000},
      {"14000", 14000},
      {"   14000", 14000},
      {"+14000", 14000},
      {"-14000", -14000},
      {"  -$10", -16},
      {"$3A98", 15000},
      {"$3a98", 15000},
      {"$fF", 255},
      {"007", 7},
      {"0", 0},
      {"14000 ", 0},
      {"14 000", 0},
      {"14000x", 0},
      {"word", 0},
      {"3A98", 0},
      {"0x3A98", 0},
      {"$", 0},
      {"$G", 0},
      {"+", 0},
      {"+-5", 0},
      {"- 5", 0},
      {" ", 0},
      {"\t14000", 0},
      {"65536", 65536},
      {"79536", 79536},
      {"99999999999", std::numeric_limits<int32_t>::max()},
      {"-99999999999", -std::numeric_limits<int32_t>::max()},
      {"$FFFFFFFFFFFF", std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRate(c.line), c.value) << "'" << c.line << "'";
}

// Both limits are exclusive: 1000 and 30000 are refused, 1001 and 29999 accepted.
TEST(ModRate, AcceptedRange) {
  struct Case {
    int32_t rate;
    bool accepted;
  };
  for (const Case& c :
       {Case{0, false}, Case{1000, false}, Case{1001, true}, Case{14000, true}, Case{29999, true},
        Case{30000, false}, Case{-14000, false}, Case{79536, false}}) {
    EXPECT_EQ(RateAccepted(c.rate), c.accepted) << c.rate;
  }
}

// Only 1, 2 and 4 have a text. Any other status tried here, 0 for a good start included, gives an
// empty message.
TEST(ModRate, StatusMessages) {
  struct Case {
    uint16_t status;
    std::string_view message;
  };
  for (const Case& c : {Case{0, ""}, Case{1, "Not a mod"}, Case{2, "Already playing"}, Case{3, ""},
                        Case{4, "Out of memory"}, Case{5, ""}, Case{255, ""}}) {
    EXPECT_EQ(PlayStatusMessage(c.status), c.message) << c.status;
  }
}

// The real player behind the dialog: the device list on the screen, the
// module playing at the chosen rate, and Stop freeing it.
TEST_F(ModDialog, RealPlayerPlaysAndStops) {
  fs::copy_file(QV_TEST_MOD, "TUNE.MOD");
  XmpPlayer real(nullptr);
  // 'q' is not in the device list and is passed over, then 'a' takes the silent output. The rate
  // and the loop answer follow as with the recording player.
  Script(PlayFirst({K('q'), K('a'), Line("8000"), K('n')}));
  Run(real, 128);
  EXPECT_EQ(pc.Text(1, 1, 19), "a.    Silent output");
  EXPECT_EQ(pc.Text(1, 2, 14), "b.    No sound");
  EXPECT_EQ(pc.Text(1, 4, 27), "Select an output device : a");
  EXPECT_EQ(pc.Text(10, 16, 20), std::string(20, ' '));
  // Ends the test if nothing plays, since the sound source is used below.
  ASSERT_TRUE(real.Playing());
  EXPECT_EQ(real.RenderRate(), 8000);
  // Room for 44100 frames of two samples each.
  std::vector<int16_t> sound(2 * 44100, 0);
  real.Source()->Render(sound.data(), 44100, 44100);
  // The silent output discards nothing at this point: the rendered samples themselves must not all
  // be zero.
  EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [](int16_t v) { return v != 0; }));

  // A second visit to the dialog with the same player, which kept its module after the first one
  // returned; Stop must unload it.
  Script({K('s')});
  Run(real);
  EXPECT_FALSE(real.Loaded());
}

}  // namespace
}  // namespace qv::test
