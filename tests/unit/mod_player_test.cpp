// The libxmp player through its five operations, rendered by hand (no
// sound card), plus one pass through SDL's disk driver.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_output.h"
#include "services/xmp_player.h"
#include "support/corpus.h"
#include "support/launch_files.h"
#include "support/no_read_override.h"
#include "support/pc.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

constexpr int kOut = 44100;
constexpr double kSongSeconds = 15.36;  // quixtune: 2 patterns x 64 rows x 6 ticks x 20 ms
constexpr uint8_t kStop = 0, kForever = kEndModeForever;

std::string TestMod() {
  return QV_TEST_MOD;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Renders `frames` of stereo in callback-sized blocks, as the output would.
std::vector<int16_t> Render(XmpPlayer& player, size_t frames, int rate = kOut, size_t block = 512) {
  std::vector<int16_t> out(frames * 2, 0);
  std::shared_ptr<AudioSource> source = player.Source();
  if (!source) return out;
  for (size_t at = 0; at < frames; at += block) {
    source->Render(out.data() + 2 * at, std::min(block, frames - at), rate);
  }
  return out;
}

double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

bool AllZero(const std::vector<int16_t>& s) {
  return std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; });
}

// The frame after the last non-zero one.
size_t SoundEnd(const std::vector<int16_t>& s) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] == 0) --end;
  return (end + 1) / 2;
}

uint16_t Play(XmpPlayer& player, const std::string& file, uint8_t endMode = kStop,
              uint16_t rate = 14000) {
  player.PlayerInit();
  return player.PlayerPlay(0, rate, 0, endMode, file);
}

TEST(ModPlayer, GeneratedModulePlaysAndSounds) {
  XmpPlayer player(nullptr);
  ASSERT_EQ(Play(player, TestMod()), kPlayStarted);
  EXPECT_TRUE(player.Playing());
  const std::vector<int16_t> first = Render(player, 2 * kOut);
  EXPECT_GT(Rms(first), 500.0);
  // Both channels carry the tune (libxmp's stereo separation keeps both sides).
  double left = 0, right = 0;
  for (size_t i = 0; i < first.size(); i += 2) {
    left += std::abs(first[i]);
    right += std::abs(first[i + 1]);
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
}

TEST(ModPlayer, GalleryCopyIsTheGeneratorsModule) {
  const std::string built = ReadBytes(TestMod());
  ASSERT_GT(built.size(), 1084u);
  EXPECT_EQ(built.substr(1080, 4), "M.K.");
  EXPECT_TRUE(ReadBytes(std::string(QV_SOURCE_DIR) + "/examples/quixtune.mod") == built)
      << "regenerate it: cmake --build <dir> --target example-mod";
}

TEST(ModPlayer, AlreadyPlayingUntilStopped) {
  XmpPlayer player(nullptr);
  ASSERT_EQ(Play(player, TestMod(), kForever), kPlayStarted);
  EXPECT_EQ(Play(player, TestMod(), kForever), kPlayAlreadyPlaying);
  player.PlayerStop();
  EXPECT_FALSE(player.Loaded());
  EXPECT_EQ(Play(player, TestMod(), kForever), kPlayStarted);
}

// The song's end comes at the song's length whatever rate it is rendered at
// and whatever the output's rate: the resampler keeps time.
TEST(ModPlayer, StopModeEndsAtTheSongsLengthAtEveryRate) {
  struct Case {
    uint16_t mixRate;
    int outRate;
  };
  const Case cases[] = {{1001, 44100},  {4000, 44100},  {8000, 48000},  {14000, 44100},
                        {22050, 22050}, {29999, 44100}, {44100, 44100}, {60000, 48000}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mixRate " + std::to_string(c.mixRate) + " out " + std::to_string(c.outRate));
    XmpPlayer player(nullptr);
    ASSERT_EQ(Play(player, TestMod(), kStop, c.mixRate), kPlayStarted);
    const std::vector<int16_t> song = Render(player, size_t(17 * c.outRate), c.outRate);
    EXPECT_FALSE(player.Playing());
    EXPECT_TRUE(player.Loaded()) << "an ended song is held until the next stop or play";
    // The last note rings into the final bar; the sound stops by the song's end.
    const double end = double(SoundEnd(song)) / c.outRate;
    EXPECT_GT(end, kSongSeconds - 1.5);
    EXPECT_LE(end, kSongSeconds + 0.05);
    EXPECT_GT(Rms(std::vector<int16_t>(song.begin() + 2 * 14 * c.outRate,
                                       song.begin() + 2 * 15 * c.outRate)),
              0.0);
  }
}

TEST(ModPlayer, EndedSongLetsTheNextPlayStartWithoutStop) {
  XmpPlayer player(nullptr);
  ASSERT_EQ(Play(player, TestMod(), kStop, 8000), kPlayStarted);
  Render(player, 16 * kOut);
  ASSERT_FALSE(player.Playing());
  std::weak_ptr<AudioSource> ended = player.Source();
  EXPECT_EQ(Play(player, TestMod(), kStop, 8000), kPlayStarted);
  EXPECT_TRUE(ended.expired()) << "the ended module is freed when the next one loads";
  EXPECT_GT(Rms(Render(player, kOut)), 500.0);
}

TEST(ModPlayer, ForeverModeKeepsGoingPastTheSongsLength) {
  XmpPlayer player(nullptr);
  ASSERT_EQ(Play(player, TestMod(), kForever, 8000), kPlayStarted);
  const int rate = 22050;
  const std::vector<int16_t> three = Render(player, size_t(3.2 * kSongSeconds * rate), rate);
  EXPECT_TRUE(player.Playing());
  // Every second of three passes sounds.
  for (int second = 0; second + 1 < int(3.2 * kSongSeconds); ++second) {
    SCOPED_TRACE("second " + std::to_string(second));
    EXPECT_GT(Rms(std::vector<int16_t>(three.begin() + 2 * second * rate,
                                       three.begin() + 2 * (second + 1) * rate)),
              100.0);
  }
}

// The volume set before a start is the module's starting volume; it scales
// the output in proportion, and 0 is exact silence.
TEST(ModPlayer, StartingVolumeScalesTheOutput) {
  auto rmsAt = [](uint8_t volume) {
    XmpPlayer player(nullptr);
    player.PlayerSetVolume(volume, volume, volume, volume);
    EXPECT_EQ(Play(player, TestMod(), kForever), kPlayStarted);
    return Rms(Render(player, 4 * kOut));
  };
  const double full = rmsAt(255);
  ASSERT_GT(full, 500.0);
  struct Case {
    uint8_t volume;
    double ratio;  // of full, after libxmp's 0-100 scale
  };
  for (const Case& c : {Case{128, 0.50}, Case{64, 0.25}, Case{26, 0.10}, Case{0, 0.0}}) {
    SCOPED_TRACE("volume " + std::to_string(c.volume));
    EXPECT_NEAR(rmsAt(c.volume) / full, c.ratio, 0.02);
  }
  XmpPlayer player(nullptr);
  player.PlayerSetVolume(0, 0, 0, 0);
  ASSERT_EQ(Play(player, TestMod(), kForever), kPlayStarted);
  EXPECT_TRUE(AllZero(Render(player, 4 * kOut)));
}

TEST(ModPlayer, VolumeChangesTakeEffectOnThePlayingModule) {
  XmpPlayer player(nullptr);
  ASSERT_EQ(Play(player, TestMod(), kForever), kPlayStarted);
  ASSERT_GT(Rms(Render(player, kOut)), 500.0);
  player.PlayerSetVolume(0, 0, 0, 0);
  Render(player, kOut / 10);  // what was mixed before the change: under one buffer and a tick
  EXPECT_TRUE(AllZero(Render(player, 2 * kOut)));
  // One channel back: the kick's channel alone.
  player.PlayerSetVolume(0, 0, 255, 0);
  Render(player, kOut / 10);
  const double kick = Rms(Render(player, 2 * kOut));
  player.PlayerSetVolume(255, 255, 255, 255);
  Render(player, kOut / 10);
  const double all = Rms(Render(player, 2 * kOut));
  EXPECT_GT(kick, 0.0);
  EXPECT_LT(kick, all);
}

TEST(ModPlayer, StopFreesTheModuleAndIdleStopDoesNothing) {
  XmpPlayer player(nullptr);
  player.PlayerStop();  // idle: nothing to do
  EXPECT_FALSE(player.Loaded());
  ASSERT_EQ(Play(player, TestMod(), kForever), kPlayStarted);
  std::weak_ptr<AudioSource> source = player.Source();
  Render(player, kOut / 2);
  player.PlayerStop();
  EXPECT_TRUE(source.expired());
  EXPECT_FALSE(player.Playing());
  EXPECT_EQ(player.Source(), nullptr);
  player.PlayerStop();
  EXPECT_FALSE(player.Loaded());
}

TEST(ModPlayer, RenderRateIsTheUserRateWithinLibxmpsBounds) {
  struct Case {
    uint16_t mixRate;
    int renderRate;
  };
  for (const Case& c :
       {Case{0, 4000}, Case{1001, 4000}, Case{3999, 4000}, Case{4000, 4000}, Case{14000, 14000},
        Case{29999, 29999}, Case{49170, 49170}, Case{49171, 49170}, Case{65535, 49170}}) {
    SCOPED_TRACE(c.mixRate);
    XmpPlayer player(nullptr);
    ASSERT_EQ(Play(player, TestMod(), kForever, c.mixRate), kPlayStarted);
    EXPECT_EQ(player.RenderRate(), c.renderRate);
  }
}

TEST(ModPlayer, DevicesWithoutAnOutputAreTheSilentOne) {
  XmpPlayer player(nullptr);
  player.PlayerInit();
  EXPECT_EQ(player.Devices(), std::vector<std::string>{"Silent output"});
  player.PlayerInit();  // any number of times
  EXPECT_EQ(player.Devices().size(), 1u);
}

TEST(ModPlayer, PlayOnNoDeviceStartsNothing) {
  for (uint16_t device : {uint16_t(1), uint16_t(25), noSoundDevice}) {
    SCOPED_TRACE(device);
    XmpPlayer player(nullptr);
    player.PlayerInit();
    EXPECT_EQ(player.PlayerPlay(device, 14000, 0, kForever, TestMod()), kPlayNotAMod);
    EXPECT_FALSE(player.Loaded());
  }
}

TEST(ModPlayer, SelectDeviceListsAndWaitsForAListedLetter) {
  struct Case {
    std::vector<uint8_t> keys;  // 0 x: an extended key with scan code x
    uint16_t device;
    std::string echoed;  // what follows the prompt
  };
  const Case cases[] = {
      {{'a'}, 0, "a"},
      {{'b'}, noSoundDevice, ""},
      {{'x', 'A', 'B', 13, 27, 'c', 'b'}, noSoundDevice, ""},
      {{0, 72, 'z', 'a'}, 0, "a"},
  };
  const std::string prompt = "Select an output device : ";
  for (const Case& c : cases) {
    Pc pc;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      if (c.keys[i] == 0) {
        pc.Extended(c.keys[++i]);
      } else {
        pc.Key(c.keys[i]);
      }
    }
    pc.console.ClearScreen();
    pc.console.MoveCursor(1, 3);
    XmpPlayer player(nullptr);
    player.PlayerInit();
    EXPECT_EQ(player.PlayerSelectDevice(pc.console), c.device);
    EXPECT_EQ(pc.Text(1, 3, 22), "a.    Silent output   ");
    EXPECT_EQ(pc.Text(1, 4, 17), "b.    No sound   ");
    EXPECT_EQ(pc.Text(1, 5, 80), std::string(80, ' '));
    EXPECT_EQ(pc.Text(1, 6, prompt.size() + 2),
              prompt + c.echoed + std::string(2 - c.echoed.size(), ' '));
    EXPECT_EQ(pc.CursorRow(), 7);
    EXPECT_EQ(pc.CursorColumn(), 1);
    EXPECT_TRUE(pc.host.ScriptDone());
  }
}

TEST(ModPlayer, DeviceLabelsAreScreenText) {
  struct Case {
    std::string name;
    size_t max;
    std::string label;
  };
  const Case cases[] = {
      {"Built-in Audio Analog Stereo", 70, "Built-in Audio Analog Stereo"},
      {"Caf\xC3\xA9 speakers", 70, "Caf\x82 speakers"},  // é is CP437 0x82
      {"\xE2\x98\x83 snow", 70, "? snow"},               // no snowman in CP437
      {"tab\there\n", 70, "tabhere"},
      {"broken \xC3", 70, "broken ?"},
      {std::string(100, 'x'), 70, std::string(70, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceLabel(c.name, c.max), c.label) << c.name;
}

// A minimal XM: one empty pattern, one instrument without samples.
std::string MinimalXm() {
  std::string x = "Extended Module: ";
  x += std::string("not a mod") + std::string(11, '\0');
  x += '\x1A';
  x += std::string("quixview test") + std::string(7, ' ');
  auto word = [&](int v) { x += char(v & 0xFF), x += char(v >> 8); };
  auto dword = [&](int v) { word(v & 0xFFFF), word(v >> 16); };
  word(0x0104);
  dword(276);
  word(1);    // song length
  word(0);    // restart
  word(4);    // channels
  word(1);    // patterns
  word(1);    // instruments
  word(1);    // linear frequencies
  word(6);    // tempo
  word(125);  // bpm
  x += std::string(256, '\0');
  dword(9);  // pattern header
  x += '\0';
  word(64);
  word(0);    // empty
  dword(29);  // instrument header
  x += std::string("nothing") + std::string(15, '\0');
  x += '\0';
  word(0);
  return x;
}

// Whatever the file holds: a status of the table and, when it plays, sound
// that can be rendered and stopped.
void ExpectCleanOutcome(const std::string& path, std::optional<uint16_t> want = {}) {
  XmpPlayer player(nullptr);
  const uint16_t status = Play(player, path, kStop);
  if (want) {
    EXPECT_EQ(status, *want);
  } else {
    EXPECT_TRUE(status == kPlayStarted || status == kPlayNotAMod || status == kPlayOutOfMemory)
        << status;
  }
  if (status == kPlayStarted) {
    Render(player, kOut);
  } else {
    EXPECT_FALSE(player.Loaded());
  }
  player.PlayerStop();
  EXPECT_FALSE(player.Loaded());
}

TEST(ModPlayer, BadFilesGiveAMessageOrACleanPlay) {
  InTempDir dir;
  const std::string mod = ReadBytes(TestMod());
  WriteBytes("EMPTY.MOD", "");
  WriteBytes("TEXT.MOD", "This is not a module.\r\nJust text, named like one.\r\n");
  WriteBytes("HEADER.MOD", mod.substr(0, 600));
  WriteBytes("PATTERN.MOD", mod.substr(0, 1084 + 1500));
  WriteBytes("SAMPLES.MOD", mod.substr(0, mod.size() - 1000));
  WriteBytes("XM.MOD", MinimalXm());
  fs::create_directory("DIR.MOD");
  ASSERT_EQ(mkfifo("FIFO.MOD", 0644), 0);  // reading it would wait for a writer forever
  struct Case {
    const char* name;
    std::optional<uint16_t> status;  // none: either a message or a play
  };
  const Case cases[] = {
      {"MISSING.MOD", kPlayNotAMod}, {"EMPTY.MOD", kPlayNotAMod},
      {"TEXT.MOD", kPlayNotAMod},    {"DIR.MOD", kPlayNotAMod},
      {"HEADER.MOD", kPlayNotAMod},  {"PATTERN.MOD", {}},
      {"SAMPLES.MOD", {}},           {"XM.MOD", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectCleanOutcome(c.name, c.status);
  }
}

TEST(ModPlayer, UnreadableFileIsNotAMod) {
  InTempDir dir;
  WriteBytes("LOCKED.MOD", ReadBytes(TestMod()));
  fs::permissions("LOCKED.MOD", fs::perms::none);
  NoReadOverride asAnyone;
  ASSERT_TRUE(asAnyone.Holds());
  ExpectCleanOutcome("LOCKED.MOD", kPlayNotAMod);
}

// A module padded with zeros up to the largest size taken still plays; one
// byte more and it is not a module, and is not read (a sparse file of
// gigabytes costs nothing to make).
TEST(ModPlayer, FilesLargerThanAModuleCanBeAreNotAMod) {
  InTempDir dir;
  const std::string mod = ReadBytes(TestMod());
  struct Case {
    const char* name;
    uint64_t size;
    uint16_t status;
  };
  const Case cases[] = {
      {"LIMIT.MOD", kMaxModuleBytes, kPlayStarted},
      {"OVER.MOD", kMaxModuleBytes + 1, kPlayNotAMod},
      {"HUGE.MOD", 3ull << 30, kPlayNotAMod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(c.name, mod);
    fs::resize_file(c.name, c.size);
    ExpectCleanOutcome(c.name, c.status);
  }
}

TEST(ModPlayer, FiftyMegabytesOfNoise) {
  InTempDir dir;
  {
    std::ofstream out("NOISE.MOD", std::ios::binary);
    std::vector<uint32_t> block(1 << 16);
    uint32_t seed = 12345;
    for (int i = 0; i < 200; ++i) {  // 200 x 256 KiB
      for (uint32_t& w : block) w = seed = seed * 1664525u + 1013904223u;
      out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 4));
    }
  }
  ASSERT_EQ(fs::file_size("NOISE.MOD"), 50u * 1024 * 1024);
  ExpectCleanOutcome("NOISE.MOD");
}

TEST(ModPlayer, CorpusModulesPlay) {
  const fs::path dir = fs::path(QV_CORPUS_DIR) / "mod";
  QV_NEED_CORPUS(dir);
  int played = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    SCOPED_TRACE(e.path().filename().string());
    XmpPlayer player(nullptr);
    ASSERT_EQ(Play(player, e.path().string(), kForever), kPlayStarted);
    EXPECT_GT(Rms(Render(player, 10 * kOut)), 0.0);
    ++played;
  }
  EXPECT_GT(played, 0);
}

// Through SDL's disk driver: the module is mixed into what the device gets,
// volume changes from the main thread go through the audio lock, and after
// the stop the device gets silence.
TEST(ModPlayer, PlaysThroughTheAudioOutput) {
  const std::string raw = ::testing::TempDir() + "qv_mod_" + std::to_string(getpid()) + ".raw";
  launch::ScopedEnv driver("SDL_AUDIODRIVER", "disk"), file("SDL_DISKAUDIOFILE", raw.c_str()),
      delay("SDL_DISKAUDIODELAY", "0");
  std::unique_ptr<AudioOutput> out = AudioOutput::Open();
  ASSERT_EQ(out->DriverName(), "disk");
  uint64_t stoppedAt = 0;
  {
    XmpPlayer player(out.get());
    player.PlayerInit();
    ASSERT_FALSE(player.Devices().empty());
    ASSERT_EQ(player.PlayerPlay(0, 14000, 0, kForever, TestMod()), kPlayStarted);
    auto waitFrames = [&](uint64_t frames) {
      const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (out->RenderedFrames() < frames && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    const uint64_t rate = uint64_t(out->Rate());
    for (int i = 0; i < 20; ++i) {
      player.PlayerSetVolume(uint8_t(255 - i), 255, 255, 255);
      waitFrames(out->RenderedFrames() + rate / 20);
    }
    player.PlayerStop();
    out->LockAudio();
    stoppedAt = out->RenderedFrames();
    out->UnlockAudio();
    waitFrames(stoppedAt + rate / 2);
  }
  const uint32_t buffer = out->BufferFrames();
  out.reset();
  const std::string bytes = ReadBytes(raw);
  std::remove(raw.c_str());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  ASSERT_GT(samples.size() / 2, stoppedAt);
  EXPECT_GT(Rms(samples), 300.0);
  // SDL may write a few silent buffers before the first callback, so the
  // stop lies at most that much later in the file; give it some room.
  const size_t quietFrom = 2 * (stoppedAt + 8 * buffer);
  ASSERT_LT(quietFrom, samples.size());
  EXPECT_TRUE(AllZero(std::vector<int16_t>(samples.begin() + long(quietFrom), samples.end())));
}

}  // namespace
}  // namespace qv::test
