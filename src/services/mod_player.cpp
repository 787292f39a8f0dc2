// The MOD player over libxmp. A module gets its own xmp context, loaded and
// started while the audio thread cannot see it, then handed to the output as
// its music source; later calls on it take the output's audio lock. Stopping
// takes the source back first, so the context is freed on the main thread
// with no callback inside it.
#include <sys/stat.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

#include "base/open_file.h"
#include "platform/cp437.h"
#include "services/xmp_player.h"

namespace qv {

namespace {

constexpr size_t kChunkFrames = 1024;     // libxmp renders this much at a time
constexpr size_t kMaxListedDevices = 25;  // 'a'..'y'; the no-sound entry takes the next letter
constexpr size_t kMaxNameCells = 70;
constexpr char kSilentDevice[] = "Silent output";
constexpr char kDefaultDevice[] = "Default output";
constexpr char kNoSoundDevice[] = "No sound";

int16_t Saturate(int value) {
  return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

// 0-255 to libxmp's 0-100, rounded.
int XmpVolume(uint8_t volume) {
  return (volume * 100 + 127) / 255;
}

enum class ReadResult { kOk, kUnreadable, kNoMemory };

// The whole file, when it is no larger than a module can be; only a regular
// file counts (a FIFO would block, a directory cannot be read). A larger one
// is not read at all, and one that grows while it is read stops there.
ReadResult ReadModuleFile(const std::string& name, std::vector<uint8_t>& data) {
  int fd = OpenRegularFile(name);
  if (fd < 0) return ReadResult::kUnreadable;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) > kMaxModuleBytes) {
    close(fd);
    return ReadResult::kUnreadable;
  }
  ReadResult result = ReadResult::kOk;
  try {
    // One byte of room more than the size: a file that grew shows here.
    data.resize(size_t(st.st_size) + 1);
    size_t got = 0;
    while (got < data.size()) {
      ssize_t n = read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = ReadResult::kUnreadable;
        break;
      }
      if (n == 0) break;
      got += size_t(n);
    }
    if (got > size_t(st.st_size)) result = ReadResult::kUnreadable;
    data.resize(got);
  } catch (const std::bad_alloc&) {
    result = ReadResult::kNoMemory;
  }
  close(fd);
  return result;
}

}  // namespace

// One loaded module and the state of its rendering. Render runs on the audio
// thread (or the test's); everything else on the main thread, under the
// audio lock once the source is attached.
struct XmpPlayer::Module : AudioSource {
  xmp_context context = nullptr;
  bool started = false;
  int renderRate = 0;
  int loop = 0;  // libxmp's loop argument: 0 forever, 1 stop when the song first ends
  int channels = 0;
  std::atomic<bool> ended{false};

  // Rendered frames not yet used, and the resampler between them.
  std::array<int16_t, kChunkFrames * 2> chunk{};
  size_t chunkPos = 0;
  size_t chunkLen = 0;
  std::array<int, 2> previous{}, current{};
  uint64_t phase = uint64_t(1) << 32;  // 32.32 position past `previous`; >= 1 pulls a frame

  ~Module() override {
    if (!context) return;
    if (started) xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
  }

  bool Refill() {
    if (ended.load(std::memory_order_relaxed)) return false;
    const int rc =
        xmp_play_buffer(context, chunk.data(), int(chunk.size() * sizeof(int16_t)), loop);
    if (rc < 0) {  // the song's end: nothing was written
      ended.store(true, std::memory_order_release);
      return false;
    }
    chunkPos = 0;
    chunkLen = kChunkFrames;
    return true;
  }

  bool NextFrame(std::array<int, 2>& frame) {
    if (chunkPos == chunkLen && !Refill()) return false;
    frame = {chunk[2 * chunkPos], chunk[2 * chunkPos + 1]};
    ++chunkPos;
    return true;
  }

  void Render(int16_t* stereo, size_t frames, int rate) override {
    if (rate <= 0) return;
    if (rate == renderRate) {
      RenderDirect(stereo, frames);
    } else {
      RenderResampled(stereo, frames, rate);
    }
  }

  void RenderDirect(int16_t* stereo, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
      std::array<int, 2> frame;
      if (!NextFrame(frame)) return;
      stereo[2 * i] = Saturate(stereo[2 * i] + frame[0]);
      stereo[2 * i + 1] = Saturate(stereo[2 * i + 1] + frame[1]);
    }
  }

  // Linear interpolation between neighbouring rendered frames.
  void RenderResampled(int16_t* stereo, size_t frames, int rate) {
    const uint64_t step = (uint64_t(renderRate) << 32) / uint64_t(rate);
    constexpr uint64_t kOne = uint64_t(1) << 32;
    for (size_t i = 0; i < frames; ++i) {
      while (phase >= kOne) {
        previous = current;
        if (!NextFrame(current)) return;
        phase -= kOne;
      }
      const int64_t frac = int64_t(phase >> 16);  // 16 bits of fraction
      for (int c = 0; c < 2; ++c) {
        const int v = previous[c] + int((int64_t(current[c] - previous[c]) * frac) >> 16);
        stereo[2 * i + c] = Saturate(stereo[2 * i + c] + v);
      }
      phase += step;
    }
  }
};

XmpPlayer::XmpPlayer(AudioOutput* output) : output_(output) {}

XmpPlayer::~XmpPlayer() {
  PlayerStop();
}

void XmpPlayer::PlayerInit() {
  devices_.clear();
  if (!output_ || output_->Silent()) {
    // Nothing to hear, but the module still plays (and keeps its time), so
    // the silent output is a device like any other.
    devices_.push_back(kSilentDevice);
    return;
  }
  devices_ = output_->DeviceNames();
  if (devices_.size() > kMaxListedDevices) devices_.resize(kMaxListedDevices);
  if (devices_.empty()) devices_.push_back(kDefaultDevice);
}

uint16_t XmpPlayer::PlayerSelectDevice(Console& console) {
  if (devices_.empty()) PlayerInit();
  const size_t count = devices_.size();
  for (size_t i = 0; i <= count; ++i) {
    const std::string name = i < count ? DeviceLabel(devices_[i], kMaxNameCells) : kNoSoundDevice;
    console.WriteText(std::string(1, char('a' + i)) + ".    " + name);
    console.NewLine();
  }
  console.NewLine();
  console.WriteText("Select an output device : ");
  for (;;) {
    const uint8_t key = console.ReadKeyCode();
    if (key < 'a' || key > 'a' + count) continue;
    if (key == 'a' + count) {
      console.NewLine();
      return noSoundDevice;
    }
    console.WriteText(std::string(1, char(key)));
    console.NewLine();
    return static_cast<uint16_t>(key - 'a');
  }
}

void XmpPlayer::ApplyVolumes() {
  // A module with more than four channels repeats the four volumes across them.
  for (int ch = 0; ch < module_->channels; ++ch) {
    xmp_channel_vol(module_->context, ch, XmpVolume(volumes_[ch % 4]));
  }
}

void XmpPlayer::PlayerSetVolume(uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) {
  volumes_ = {v1, v2, v3, v4};
  if (!module_) return;
  if (output_) output_->LockAudio();
  ApplyVolumes();
  if (output_) output_->UnlockAudio();
}

uint16_t XmpPlayer::PlayerPlay(uint16_t device, uint16_t mixRate, uint8_t /*effectSwitch*/,
                               uint8_t endMode, const std::string& fileName) {
  if (Playing()) return kPlayAlreadyPlaying;
  Release();  // a song that came to its end
  if (devices_.empty()) PlayerInit();
  // The no-sound entry (and any number not listed) has nowhere to play.
  if (device >= devices_.size()) return kPlayNotAMod;

  std::vector<uint8_t> data;
  switch (ReadModuleFile(fileName, data)) {
    case ReadResult::kUnreadable:
      return kPlayNotAMod;
    case ReadResult::kNoMemory:
      return kPlayOutOfMemory;
    case ReadResult::kOk:
      break;
  }
  if (data.empty()) return kPlayNotAMod;

  std::shared_ptr<Module> module;
  try {
    module = std::make_shared<Module>();
  } catch (const std::bad_alloc&) {
    return kPlayOutOfMemory;
  }
  module->context = xmp_create_context();
  if (!module->context) return kPlayOutOfMemory;
  int rc = xmp_load_module_from_memory(module->context, data.data(), long(data.size()));
  if (rc < 0) {
    // Nothing was loaded: only the context goes.
    xmp_free_context(module->context);
    module->context = nullptr;
    return rc == -XMP_ERROR_SYSTEM && xmp_syserrno() == ENOMEM ? kPlayOutOfMemory : kPlayNotAMod;
  }
  data = {};  // libxmp keeps its own copy of everything it needs

  module->renderRate = std::clamp<int>(mixRate, kMinRenderRate, kMaxRenderRate);
  module->loop = endMode == kEndModeForever ? 0 : 1;
  rc = xmp_start_player(module->context, module->renderRate, 0);
  if (rc < 0) return rc == -XMP_ERROR_SYSTEM ? kPlayOutOfMemory : kPlayNotAMod;
  module->started = true;
  xmp_module_info info{};
  xmp_get_module_info(module->context, &info);
  module->channels = info.mod ? info.mod->chn : 0;

  module_ = std::move(module);
  ApplyVolumes();  // the source is not attached yet: no lock needed
  if (output_) {
    // The chosen output plays it (the speaker moves along: one sound card).
    const std::string& name = devices_[device];
    if (!output_->Silent() && name != kDefaultDevice && name != kSilentDevice) {
      output_->UseDevice(name);
    }
    output_->SetMusicSource(module_);
  }
  return kPlayStarted;
}

void XmpPlayer::Release() {
  if (!module_) return;
  if (output_) output_->SetMusicSource(nullptr);
  module_.reset();  // the callback no longer holds it: freed here
}

void XmpPlayer::PlayerStop() {
  Release();
}

bool XmpPlayer::Playing() const {
  return module_ && !module_->ended.load(std::memory_order_acquire);
}

std::shared_ptr<AudioSource> XmpPlayer::Source() const {
  return module_;
}

int XmpPlayer::RenderRate() const {
  return module_ ? module_->renderRate : 0;
}

std::unique_ptr<ModPlayer> CreateModPlayer(AudioOutput* output) {
  return std::make_unique<XmpPlayer>(output);
}

std::string DeviceLabel(const std::string& name, size_t maxLength) {
  std::string out;
  size_t i = 0;
  while (i < name.size() && out.size() < maxLength) {
    const uint8_t lead = static_cast<uint8_t>(name[i]);
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 1;
    char32_t glyph = lead < 0x80 ? lead : lead & (0x3F >> (length - 1));
    bool valid = lead < 0x80 || (length > 1 && i + length <= name.size());
    for (size_t k = 1; valid && k < length; ++k) {
      const uint8_t next = static_cast<uint8_t>(name[i + k]);
      valid = (next & 0xC0) == 0x80;
      glyph = (glyph << 6) | (next & 0x3F);
    }
    i += valid ? length : 1;
    if (valid && glyph < 0x20) continue;
    if (valid && glyph < 0x7F) {
      out.push_back(static_cast<char>(glyph));
      continue;
    }
    const int code = valid ? Cp437FromUnicode(glyph) : -1;
    out.push_back(code >= 0x80 ? static_cast<char>(code) : '?');
  }
  return out;
}

}  // namespace qv
