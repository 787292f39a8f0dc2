#include "platform/audio/audio_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "audio_measure.h"
#include "platform/audio/tone_render.h"

namespace qv::test {
namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kT0 = 7'000'000'000;  // any host time: only differences count
constexpr uint32_t kDiv1000 = 1193;      // 1000.15 Hz
constexpr uint32_t kDiv500 = 2386;       // 500.08 Hz
constexpr int16_t kLevel = 8192;         // the speaker at a quarter of full scale

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Waits (with a hang guard, not a time limit on the code) until the output
// has rendered at least `frames`.
bool WaitForFrames(const AudioOutput& out, uint64_t frames) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (out.RenderedFrames() < frames) {
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Hands a batch of changes over while the callback is held, so where they
// land depends only on the frame count, never on the wall clock. Returns the
// frame at which the next buffer starts.
uint64_t Push(AudioOutput& out, const std::vector<SpeakerChange>& changes) {
  out.LockAudio();
  const uint64_t at = out.RenderedFrames();
  for (const SpeakerChange& c : changes) out.Speaker(c.atNs, c.divisor);
  out.UnlockAudio();
  return at;
}

struct Recording {
  std::vector<int16_t> left, right;
  int rate = 0;
  uint32_t bufferFrames = 0;
};

// Records through SDL's disk driver as fast as it can write.
class AudioDisk : public ::testing::Test {
 protected:
  AudioDisk()
      : path_(::testing::TempDir() + "qv_audio_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw"),
        driver_("SDL_AUDIODRIVER", "disk"),
        file_("SDL_DISKAUDIOFILE", path_),
        delay_("SDL_DISKAUDIODELAY", "0") {}
  ~AudioDisk() override { std::remove(path_.c_str()); }

  std::unique_ptr<AudioOutput> Open() {
    std::unique_ptr<AudioOutput> out = AudioOutput::Open();
    EXPECT_EQ(out->DriverName(), "disk");
    return out;
  }

  // Closes the output (which closes the file) and reads it back.
  Recording Finish(std::unique_ptr<AudioOutput> out) {
    Recording r{{}, {}, out->Rate(), out->BufferFrames()};
    out.reset();
    std::ifstream in(path_, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
      r.left.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
      r.right.push_back(int16_t(uint8_t(bytes[i + 2]) | uint8_t(bytes[i + 3]) << 8));
    }
    return r;
  }

  std::string path_;
  ScopedEnv driver_, file_, delay_;
};

struct WantRun {
  size_t length;  // 0: whatever is left
  double hz;      // 0: silence
};

// While Open starts the device it is paused, and SDL's thread may write a
// few whole buffers of silence to the file before the callback first runs.
// So the callback's frame 0 lies that many buffers into the file.
void ExpectCallbackOrigin(size_t fileFrame, uint64_t callbackFrame, uint32_t bufferFrames) {
  ASSERT_GE(fileFrame, callbackFrame);
  EXPECT_EQ((fileFrame - callbackFrame) % bufferFrames, 0u)
      << "first sound at file frame " << fileFrame << ", callback frame " << callbackFrame;
}

// Checks the speaker-only recording: both channels alike, the first sound
// at callback frame `from`, then the runs of tone and silence, their pitch
// and their level.
void ExpectRuns(const Recording& r, uint64_t from, const std::vector<WantRun>& want) {
  ASSERT_EQ(r.left, r.right) << "the speaker is mono";
  std::vector<SoundRun> runs = Runs(r.left);
  ASSERT_FALSE(runs.empty());
  ASSERT_FALSE(runs[0].sounding);
  ExpectCallbackOrigin(runs[0].length, from, r.bufferFrames);
  runs.erase(runs.begin());
  ASSERT_EQ(runs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(runs[i].sounding, want[i].hz != 0) << "run " << i;
    if (want[i].length != 0) {
      EXPECT_EQ(runs[i].length, want[i].length) << "run " << i;
    }
    if (want[i].hz == 0) continue;
    EXPECT_NEAR(MeasuredHz(r.left, runs[i], r.rate), want[i].hz, want[i].hz * 0.001) << "run " << i;
    for (size_t k = runs[i].start; k < runs[i].start + runs[i].length; ++k) {
      ASSERT_TRUE(r.left[k] == kLevel || r.left[k] == -kLevel)
          << "sample " << k << " " << r.left[k];
    }
  }
}

TEST_F(AudioDisk, TonesLastTheirTimeToTheSample) {
  std::unique_ptr<AudioOutput> out = Open();
  const int rate = out->Rate();
  ASSERT_EQ(rate, 44100);
  const uint64_t at = Push(
      *out,
      {{kT0, kDiv1000}, {kT0 + 100 * kMs, 0}, {kT0 + 150 * kMs, kDiv500}, {kT0 + 400 * kMs, 0}});
  const uint64_t latency = out->LatencyFrames();
  ASSERT_TRUE(WaitForFrames(*out, at + latency + uint64_t(rate)));
  const Recording r = Finish(std::move(out));
  ExpectRuns(r, at + latency, {{4410, 1000.15}, {2205, 0}, {11025, 500.08}, {0, 0}});
}

TEST_F(AudioDisk, ChangeAfterALongSilenceSoundsOneLatencyLater) {
  std::unique_ptr<AudioOutput> out = Open();
  const int rate = out->Rate();
  const uint64_t latency = out->LatencyFrames();
  const uint64_t first = Push(*out, {{kT0, kDiv1000}, {kT0 + 100 * kMs, 0}});
  ASSERT_TRUE(WaitForFrames(*out, first + latency + 4410 + uint64_t(rate) * 3 / 2));
  // 100 s on by the host clock; the sound card has not counted as far (and
  // never quite agrees with the host), so the time is taken afresh.
  const uint64_t second = Push(*out, {{kT0 + 100'000 * kMs, kDiv500}, {kT0 + 100'050 * kMs, 0}});
  ASSERT_TRUE(WaitForFrames(*out, second + latency + 2205 + uint64_t(rate) / 10));
  const size_t gap = size_t(second - first - 4410);
  const Recording r = Finish(std::move(out));
  ExpectRuns(r, first + latency, {{4410, 1000.15}, {gap, 0}, {2205, 500.08}, {0, 0}});
}

TEST_F(AudioDisk, LateChangeSoundsAtOnceAndTheRestKeepTheirLengths) {
  std::unique_ptr<AudioOutput> out = Open();
  const int rate = out->Rate();
  const uint64_t latency = out->LatencyFrames();
  const uint64_t first = Push(*out, {{kT0, kDiv1000}});
  ASSERT_TRUE(WaitForFrames(*out, first + latency + uint64_t(rate) / 2));
  // The tone off belonged 10 ms after the start, long gone by the sound
  // card's count: it cuts the tone now, and the notes after it keep their
  // distances from it plus the latency, which the late change had used up.
  const uint64_t late =
      Push(*out, {{kT0 + 10 * kMs, 0}, {kT0 + 20 * kMs, kDiv500}, {kT0 + 60 * kMs, 0}});
  ASSERT_TRUE(WaitForFrames(*out, late + latency + 2205 + uint64_t(rate) / 10));
  const Recording r = Finish(std::move(out));
  ExpectRuns(r, first + latency,
             {{size_t(late - first - latency), 1000.15},
              {size_t(latency) + 441, 0},
              {1764, 500.08},
              {0, 0}});
}

// Music that is a constant level on each channel, counting its calls.
class LevelSource : public AudioSource {
 public:
  LevelSource(int16_t left, int16_t right) : left_(left), right_(right) {}
  void Render(int16_t* stereo, size_t frames, int rate) override {
    calls.fetch_add(1);
    lastRate.store(rate);
    for (size_t i = 0; i < frames; ++i) {
      stereo[2 * i] = int16_t(stereo[2 * i] + left_);
      stereo[2 * i + 1] = int16_t(stereo[2 * i + 1] + right_);
    }
  }
  std::atomic<int> calls{0};
  std::atomic<int> lastRate{0};

 private:
  int16_t left_, right_;
};

TEST_F(AudioDisk, SpeakerMixesOverMusicAndSaturates) {
  std::unique_ptr<AudioOutput> out = Open();
  const uint64_t latency = out->LatencyFrames();
  auto music = std::make_shared<LevelSource>(30000, -30000);
  out->SetMusicSource(music);
  const uint64_t at = Push(*out, {{kT0, kDiv1000}, {kT0 + 100 * kMs, 0}});
  ASSERT_TRUE(WaitForFrames(*out, at + latency + 4410 + 1000));
  out->SetMusicSource(nullptr);
  const int callsAtStop = music->calls.load();
  ASSERT_TRUE(WaitForFrames(*out, out->RenderedFrames() + 4096));
  EXPECT_EQ(music->calls.load(), callsAtStop) << "a source once replaced is not called again";
  EXPECT_EQ(music->lastRate.load(), out->Rate());
  const Recording r = Finish(std::move(out));

  // The tone is where the left channel leaves the music's level.
  size_t start = 0;
  while (start < r.left.size() && (r.left[start] == 0 || r.left[start] == 30000)) ++start;
  ASSERT_GT(start, 0u);
  ASSERT_LT(start + 4410, r.left.size());
  ExpectCallbackOrigin(start, at + latency, r.bufferFrames);
  const std::set<int16_t> leftTone = {32767, 30000 - kLevel};
  const std::set<int16_t> rightTone = {-30000 + kLevel, -32768};
  std::set<int16_t> leftSeen, rightSeen;
  for (size_t i = start; i < start + 4410; ++i) {
    leftSeen.insert(r.left[i]);
    rightSeen.insert(r.right[i]);
  }
  EXPECT_EQ(leftSeen, leftTone);
  EXPECT_EQ(rightSeen, rightTone);
  for (size_t i : {start - 1, start + 4410}) {
    EXPECT_EQ(r.left[i], 30000) << i;
    EXPECT_EQ(r.right[i], -30000) << i;
  }
}

TEST(AudioOutputOpen, AnyDriverSettingGivesAWorkingOutput) {
  struct Case {
    const char* driverSetting;
    const char* wantDriver;
    bool wantSilent;
  };
  const Case cases[] = {
      {"nosuchdriver", "dummy", true},
      {"dummy", "dummy", true},
      {"disk", "disk", false},
  };
  const std::string file = ::testing::TempDir() + "qv_audio_open_" + std::to_string(getpid());
  for (const Case& c : cases) {
    ScopedEnv driver("SDL_AUDIODRIVER", c.driverSetting);
    ScopedEnv diskFile("SDL_DISKAUDIOFILE", file);
    std::unique_ptr<AudioOutput> out = AudioOutput::Open();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DriverName(), c.wantDriver) << c.driverSetting;
    EXPECT_EQ(out->Silent(), c.wantSilent) << c.driverSetting;
    EXPECT_GE(out->Rate(), 8000) << c.driverSetting;
    EXPECT_EQ(out->DeviceNames(), std::vector<std::string>{"System audio output device"})
        << c.driverSetting;
    auto music = std::make_shared<LevelSource>(1, 1);
    out->SetMusicSource(music);
    out->Speaker(kT0, kDiv1000);
    out->Speaker(kT0 + 10 * kMs, 0);
    // The callback runs: the music keeps its time even with nothing to hear.
    ASSERT_TRUE(WaitForFrames(*out, out->RenderedFrames() + 4 * out->LatencyFrames()))
        << c.driverSetting;
    EXPECT_GT(music->calls.load(), 0) << c.driverSetting;
  }
  std::remove(file.c_str());
}

// Without a sound card an idle program has no audio thread waking it: after
// two seconds of silence with no music, Rest closes the dummy device, and the
// next change opens it again. A device that can be heard keeps running.
TEST(AudioOutputOpen, RestStopsOnlyTheDummyDeviceAndOnlyAfterSilence) {
  const std::string file = ::testing::TempDir() + "qv_audio_rest_" + std::to_string(getpid());
  for (const char* driverSetting : {"dummy", "disk"}) {
    const bool rests = std::string(driverSetting) == "dummy";
    ScopedEnv driver("SDL_AUDIODRIVER", driverSetting);
    ScopedEnv diskFile("SDL_DISKAUDIOFILE", file);
    ScopedEnv delay("SDL_DISKAUDIODELAY", "12");  // the disk at about the pace of a card
    std::unique_ptr<AudioOutput> out = AudioOutput::Open();
    ASSERT_EQ(out->DriverName(), driverSetting);
    const std::vector<std::string> names = out->DeviceNames();
    const uint64_t buffer = out->BufferFrames();
    out->Speaker(kT0, kDiv1000);
    out->Speaker(kT0 + 10 * kMs, 0);
    out->Rest();  // the tone is still to play
    ASSERT_TRUE(WaitForFrames(*out, out->RenderedFrames() + 4 * out->LatencyFrames()))
        << driverSetting << ": stopped before its silence";
    ASSERT_TRUE(WaitForFrames(*out, out->RenderedFrames() + 2 * uint64_t(out->Rate()) + 2 * buffer))
        << driverSetting;
    out->Rest();
    const uint64_t rested = out->RenderedFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (rests) {
      EXPECT_LE(out->RenderedFrames(), rested + buffer) << driverSetting << ": still calling back";
    } else {
      EXPECT_GT(out->RenderedFrames(), rested + buffer) << driverSetting << ": stopped";
    }
    EXPECT_EQ(out->DeviceNames(), names) << driverSetting;
    out->Speaker(kT0 + 60'000 * kMs, kDiv500);
    ASSERT_TRUE(WaitForFrames(*out, out->RenderedFrames() + 4 * out->LatencyFrames()))
        << driverSetting << ": the next change did not start it";
  }
  std::remove(file.c_str());
}

TEST(AudioOutputOpen, NoSoundCardFallsBackQuietly) {
  ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
  const std::string log = ::testing::TempDir() + "qv_audio_stderr_" + std::to_string(getpid());
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, STDERR_FILENO);
  close(fd);
  std::string driverName;
  {
    std::unique_ptr<AudioOutput> out = AudioOutput::Open();
    driverName = out->DriverName();
  }
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::ifstream in(log);
  const std::string written{std::istreambuf_iterator<char>(in), {}};
  std::remove(log.c_str());
  if (driverName == "alsa") GTEST_SKIP() << "this machine has a sound card";
  EXPECT_EQ(driverName, "dummy");
  EXPECT_EQ(written, "") << "libasound's messages would land on the screen";
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// The disk driver takes a device name as the file to write: moving to
// another device moves the sound there.
TEST_F(AudioDisk, UseDeviceMovesTheSoundToTheChosenOutput) {
  const std::string other = path_ + ".other";
  std::unique_ptr<AudioOutput> out = Open();
  ASSERT_TRUE(out->UseDevice(other));
  EXPECT_GT(out->Rate(), 0);
  const uint64_t t0 = 1'000'000'000;
  out->Speaker(t0, 1193);
  out->Speaker(t0 + 50'000'000, 0);
  while (out->RenderedFrames() < uint64_t(out->Rate()) / 4) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  out.reset();
  std::ifstream in(other, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::remove(other.c_str());
  size_t sounding = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] != 0 || bytes[i + 1] != 0) ++sounding;
  }
  EXPECT_GT(sounding, 0u) << "the tone went to the chosen output";
}

}  // namespace
}  // namespace qv::test
