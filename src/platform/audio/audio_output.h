// The sound card: the speaker's square wave and a music source mixed in one
// audio callback. SDL stays inside audio_output.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/speaker_sink.h"

namespace qv {

// Background music rendered on the audio thread.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Adds frames of interleaved 16-bit stereo into stereo (which holds
  // silence when it is called); adds nothing on failure.
  virtual void Render(int16_t* stereo, size_t frames, int rate) = 0;
};

class AudioOutput : public SpeakerSink {
 public:
  // Opens the default output device (or the named one). Never fails: with no
  // usable device it runs on SDL's dummy driver, and without SDL audio at all
  // it is a silent object whose operations do nothing.
  static std::unique_ptr<AudioOutput> Open(const std::string& device = {});
  ~AudioOutput() override;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Main thread. The change sounds at its host time plus a fixed latency,
  // placed to the sample.
  void Speaker(uint64_t atNs, uint32_t divisor) override;
  // Without a sound card (the dummy driver) the device is closed after a
  // while of silence with no music, so an idle program has no audio thread
  // waking it; the next change or music opens it again.
  void Rest() override;

  // The source is called from the audio thread from the next buffer on; the
  // old one is released here, outside the audio thread.
  void SetMusicSource(std::shared_ptr<AudioSource> source);
  // While held, the audio callback does not run (at most one buffer's wait):
  // for main-thread calls into the music source's library.
  void LockAudio();
  void UnlockAudio();

  int Rate() const;                              // frames per second of the output
  uint64_t RenderedFrames() const;               // frames handed to the device so far
  uint64_t LatencyFrames() const;                // from a change's time to its sample
  uint32_t BufferFrames() const;                 // frames per callback
  std::vector<std::string> DeviceNames() const;  // for choosing a device
  // Moves the output (speaker and music) to the named device; false when it
  // cannot be opened, and the default device plays instead.
  bool UseDevice(const std::string& name);
  std::string DriverName() const;                // "pulseaudio", "dummy", ... or "" without SDL
  bool Silent() const;                           // nothing can be heard (dummy driver, no SDL)

  struct State;  // shared with the audio callback

 private:
  explicit AudioOutput(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qv
