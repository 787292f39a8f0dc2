// The host in a window of its own: the picture as the VGA drew it (the
// raster's pixels, scaled by whole numbers and centred on black), keys as PC
// presses and releases, the mouse in cells. SDL stays inside; this header
// names none of its types.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/speaker_sink.h"
#include "platform/host.h"

namespace qv {

struct WindowOptions {
  bool crtAspect = false;  // stretch to 4:3 as a CRT showed it; else square pixels
  // Stretch a frame whose look asks for it (a picture drawn for 320 x 200's
  // pixels) even without crtAspect.
  bool aspectFromLook = true;
  int dotWidth = 0;  // 8 or 9 forced; 0 follows the frame's look (9 unless it says 8)
  std::string title = "quixview";
};

class WindowHost : public Host {
 public:
  // Opens the window. Throws std::runtime_error naming the cause when there is
  // no display or a font package is missing.
  explicit WindowHost(const WindowOptions& options = {});
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Whether a display to open a window on is named in the environment.
  static bool DisplayAvailable();

  void SetSpeakerSink(SpeakerSink* sink) { sink_ = sink; }

  HostCaps Caps() const override;
  uint64_t NowNs() override;
  bool PollInput(InputEvent& event) override;
  void Sleep(uint64_t untilNs, SleepReason reason) override;
  void Present(const ScreenFrame& frame) override;
  void Speaker(uint64_t atNs, uint32_t divisor) override;
  void ShowTitle(std::string_view title) override;
  int RunChild(const std::vector<std::string>& argv, std::string_view notice,
               void (*service)(void*), void* context) override;

  // Frames actually shown (uploaded and presented) so far.
  uint64_t FramesShown() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  SpeakerSink* sink_ = nullptr;
};

}  // namespace qv
