#include "platform/audio/audio_output.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/audio/tone_render.h"

namespace qv {

namespace {

constexpr int kWantedRate = 44100;
constexpr uint16_t kWantedBufferFrames = 512;  // 11.6 ms at 44.1 kHz
// A change is heard two buffers after its time: the callback sees it up to
// one buffer late, and one more buffer covers the callback's own jitter.
constexpr uint64_t kLatencyBuffers = 2;
// After this much silence the next change starts a new time anchor, so the
// host clock and the sound card's clock cannot drift apart over a long run.
constexpr int64_t kReanchorSilenceNs = 1'000'000'000;
constexpr double kSpeakerLevel = 0.25;  // headroom for music mixed under it
constexpr char kSystemDevice[] = "System audio output device";
// Silence the dummy device must have played before Rest closes it.
constexpr int kRestAfterSeconds = 2;
constexpr uint64_t kNotSilent = UINT64_MAX;

// libasound writes its complaints to stderr, which would land on the
// full-screen display; they go to /dev/null while SDL opens or closes.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

int16_t Saturate(int value) {
  return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

}  // namespace

struct AudioOutput::State {
  // Fixed once the device runs.
  SDL_AudioDeviceID device = 0;
  bool audioSubsystem = false;  // ours to quit
  int rate = kWantedRate;
  uint32_t bufferFrames = kWantedBufferFrames;
  uint64_t latency = kLatencyBuffers * kWantedBufferFrames;
  int64_t reanchorFrames = 0;
  std::string driver;
  std::string deviceName;  // empty: the default output
  int16_t amplitude = AmplitudeOf(kSpeakerLevel);

  // Main thread to audio thread.
  std::mutex queueLock;
  std::vector<SpeakerChange> queued;

  // Audio thread only (or under the device lock).
  struct Pending {
    uint64_t frame;
    uint32_t divisor;
  };
  std::vector<SpeakerChange> incoming;
  std::vector<Pending> pending;  // in frame order, from pendingHead on
  size_t pendingHead = 0;
  bool anchored = false;
  uint64_t anchorNs = 0;
  uint64_t anchorFrame = 0;
  uint64_t lastFrame = 0;    // frame of the latest scheduled change
  uint32_t lastDivisor = 0;  // and its divisor
  SquareWave wave;
  std::shared_ptr<AudioSource> music;

  std::atomic<uint64_t> rendered{0};
  // The frame from which nothing sounded and no music played (kNotSilent
  // while something does); written by the callback.
  std::atomic<uint64_t> silentSince{kNotSilent};
  bool resting = false;  // main thread: Rest closed the dummy device
};

namespace {

using State = AudioOutput::State;

// Host time to output frame. The first change after a long silence fixes the
// anchor (its time sounds `latency` frames from now); later changes keep
// their distance from it to the sample. A change whose frame has already gone
// by (the sound card's clock ran ahead of the host's, or a callback came
// late) sounds at once, and the changes after it are timed from it with the
// full latency again: one tone comes out longer by the latency, and the rest
// keep their lengths instead of all landing on buffer boundaries.
void ScheduleQueued(State& s, uint64_t now) {
  {
    std::lock_guard<std::mutex> lock(s.queueLock);
    s.incoming.swap(s.queued);
  }
  for (const SpeakerChange& change : s.incoming) {
    const bool quiet = s.lastDivisor == 0 && s.pendingHead == s.pending.size() &&
                       int64_t(now - s.lastFrame) >= s.reanchorFrames;
    if (!s.anchored || quiet) {
      s.anchored = true;
      s.anchorNs = change.atNs;
      s.anchorFrame = now + s.latency;
    }
    int64_t frame =
        int64_t(s.anchorFrame) + NsToFrames(static_cast<int64_t>(change.atNs - s.anchorNs), s.rate);
    if (frame < int64_t(now)) {
      frame = int64_t(now);
      s.anchorNs = change.atNs;
      s.anchorFrame = now + s.latency;
    }
    frame = std::max(frame, int64_t(s.lastFrame));
    s.pending.push_back({uint64_t(frame), change.divisor});
    s.lastFrame = uint64_t(frame);
    s.lastDivisor = change.divisor;
  }
  s.incoming.clear();
}

void AddSpeaker(State& s, int16_t* stereo, size_t frames, uint64_t start) {
  size_t pos = 0;
  while (pos < frames) {
    for (; s.pendingHead < s.pending.size() && s.pending[s.pendingHead].frame <= start + pos;
         ++s.pendingHead) {
      SetDivisor(s.wave, s.pending[s.pendingHead].divisor);
    }
    size_t end = frames;
    if (s.pendingHead < s.pending.size()) {
      end = size_t(std::min<uint64_t>(frames, s.pending[s.pendingHead].frame - start));
    }
    if (s.wave.divisor != 0) {
      for (size_t i = pos; i < end; ++i) {
        const int v = NextSample(s.wave, s.rate, s.amplitude);
        stereo[2 * i] = Saturate(stereo[2 * i] + v);
        stereo[2 * i + 1] = Saturate(stereo[2 * i + 1] + v);
      }
    }
    pos = end;
  }
  if (s.pendingHead == s.pending.size()) {
    s.pending.clear();
    s.pendingHead = 0;
  }
}

void SDLCALL FillBuffer(void* userdata, Uint8* stream, int bytes) {
  State& s = *static_cast<State*>(userdata);
  int16_t* stereo = reinterpret_cast<int16_t*>(stream);
  const size_t frames = size_t(bytes) / (2 * sizeof(int16_t));
  std::memset(stream, 0, size_t(bytes));
  if (s.music) s.music->Render(stereo, frames, s.rate);
  const uint64_t start = s.rendered.load(std::memory_order_relaxed);
  ScheduleQueued(s, start);
  AddSpeaker(s, stereo, frames, start);
  const bool silent = !s.music && s.wave.divisor == 0 && s.pendingHead == s.pending.size();
  if (!silent) {
    s.silentSince.store(kNotSilent, std::memory_order_relaxed);
  } else if (s.silentSince.load(std::memory_order_relaxed) == kNotSilent) {
    s.silentSince.store(start + frames, std::memory_order_relaxed);
  }
  s.rendered.store(start + frames, std::memory_order_release);
}

// Opens the device and starts it; false leaves the state untouched.
bool StartDevice(State& s, const std::string& name) {
  SDL_AudioSpec want{};
  want.freq = kWantedRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kWantedBufferFrames;
  want.callback = FillBuffer;
  want.userdata = &s;
  SDL_AudioSpec have{};
  // Tones are synthesised at the device's own rate: SDL's resampler would
  // hold back and smear the edges.
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have,
                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device == 0) return false;
  s.device = device;
  s.rate = have.freq;
  s.bufferFrames = have.samples;
  s.latency = kLatencyBuffers * have.samples;
  s.reanchorFrames = NsToFrames(kReanchorSilenceNs, s.rate);
  const char* driver = SDL_GetCurrentAudioDriver();
  s.driver = driver ? driver : "";
  s.queued.reserve(256);
  s.incoming.reserve(256);
  s.pending.reserve(256);
  s.silentSince.store(kNotSilent, std::memory_order_relaxed);
  SDL_PauseAudioDevice(device, 0);
  return true;
}

// Opens the dummy device again after Rest; the next change takes a new
// anchor, as after any long silence.
void Wake(State& s) {
  if (!s.resting) return;
  s.resting = false;
  s.anchored = false;
  StartDevice(s, {});
}

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::Open(const std::string& device) {
  auto s = std::make_unique<State>();
  QuietStderr quiet;
  // The terminal host owns SIGINT and SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  bool up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!up) {  // an SDL_AUDIODRIVER naming no usable driver
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  }
  if (up) {
    s->audioSubsystem = true;
    // A named device that has gone: the default one. No sound card (as in
    // CI): run silent on the dummy driver, whose callback still keeps the
    // music's time.
    if (StartDevice(*s, device)) {
      s->deviceName = device;
    } else if (device.empty() || !StartDevice(*s, {})) {
      SDL_AudioQuit();
      if (SDL_AudioInit("dummy") == 0) StartDevice(*s, {});
    }
    if (s->device == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      s->audioSubsystem = false;
    }
  }
  return std::unique_ptr<AudioOutput>(new AudioOutput(std::move(s)));
}

AudioOutput::AudioOutput(std::unique_ptr<State> state) : state_(std::move(state)) {}

AudioOutput::~AudioOutput() {
  QuietStderr quiet;
  if (state_->device != 0) SDL_CloseAudioDevice(state_->device);
  if (state_->audioSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Speaker(uint64_t atNs, uint32_t divisor) {
  Wake(*state_);
  if (state_->device == 0) return;
  std::lock_guard<std::mutex> lock(state_->queueLock);
  state_->queued.push_back({atNs, divisor});
}

void AudioOutput::Rest() {
  State& s = *state_;
  if (s.device == 0 || s.driver != "dummy") return;
  const uint64_t since = s.silentSince.load(std::memory_order_relaxed);
  const uint64_t rendered = s.rendered.load(std::memory_order_acquire);
  if (since == kNotSilent || rendered - since < uint64_t(kRestAfterSeconds) * uint64_t(s.rate)) return;
  {
    std::lock_guard<std::mutex> lock(s.queueLock);
    if (!s.queued.empty()) return;
  }
  SDL_CloseAudioDevice(s.device);
  s.device = 0;
  s.pending.clear();
  s.pendingHead = 0;
  s.resting = true;
}

void AudioOutput::SetMusicSource(std::shared_ptr<AudioSource> source) {
  if (source) Wake(*state_);
  LockAudio();
  state_->music.swap(source);
  UnlockAudio();
  // source now holds the old one, released here on the main thread.
}

void AudioOutput::LockAudio() {
  if (state_->device != 0) SDL_LockAudioDevice(state_->device);
}

void AudioOutput::UnlockAudio() {
  if (state_->device != 0) SDL_UnlockAudioDevice(state_->device);
}

int AudioOutput::Rate() const {
  return state_->rate;
}

uint64_t AudioOutput::RenderedFrames() const {
  return state_->rendered.load(std::memory_order_acquire);
}

uint64_t AudioOutput::LatencyFrames() const {
  return state_->latency;
}

uint32_t AudioOutput::BufferFrames() const {
  return state_->bufferFrames;
}

std::vector<std::string> AudioOutput::DeviceNames() const {
  std::vector<std::string> names;
  if (state_->device == 0 && !state_->resting) return names;
  const int count = SDL_GetNumAudioDevices(0);
  // -1: the driver cannot list its devices but has a default one.
  if (count < 0) names.push_back(kSystemDevice);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name) names.push_back(name);
  }
  return names;
}

bool AudioOutput::UseDevice(const std::string& name) {
  State& s = *state_;
  Wake(s);
  if (s.device == 0 || name == s.deviceName) return s.device != 0;
  QuietStderr quiet;
  // Closing waits for a running callback; the music source and the speaker
  // state carry over to the new device, whose rate may differ.
  SDL_CloseAudioDevice(s.device);
  s.device = 0;
  s.anchored = false;
  s.pending.clear();
  s.pendingHead = 0;
  if (StartDevice(s, name)) {
    s.deviceName = name;
    return true;
  }
  StartDevice(s, {});
  s.deviceName.clear();
  return false;
}

std::string AudioOutput::DriverName() const {
  return state_->driver;
}

bool AudioOutput::Silent() const {
  return state_->device == 0 || state_->driver == "dummy";
}

}  // namespace qv
