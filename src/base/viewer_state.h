// The one program-wide record of settings and run-time flags.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/mouse.h"

namespace qv {

// A length-counted text with a fixed maximum: assigning a longer one cuts it.
template <size_t Max>
class BoundedText {
 public:
  BoundedText() = default;
  BoundedText(std::string_view s) { Assign(s); }  // NOLINT: texts convert like strings
  BoundedText& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  static constexpr size_t kMax = Max;

 private:
  void Assign(std::string_view s) { text_.assign(s.substr(0, Max)); }
  std::string text_;
};

using MaskText = BoundedText<12>;
using LabelText = BoundedText<28>;
using LongText = BoundedText<255>;

constexpr int kMaxFileEntries = 5000;
constexpr int kFileEntrySize = 13;
constexpr int kFileTableSize = kMaxFileEntries * kFileEntrySize;  // 65000
constexpr int kMenuItems = 13;

// How a picture's SAUCE record is followed: Auto as the record says, or
// forced on or off whatever it says.
enum class ArtChoice : uint8_t { Auto, On, Off };
struct ArtChoices {
  ArtChoice ice = ArtChoice::Auto;     // bit 7 as a bright background
  int dotWidth = 0;                    // 8 or 9 forced, 0 as the record says
  ArtChoice aspect = ArtChoice::Auto;  // the 4:3 stretch of a legacy-aspect picture
  bool showTitle = true;               // the record's title where the host has one
};

struct ViewerState {
  MouseReport mouse;
  uint8_t mouseOn = 0;
  uint8_t dialogDone = 0;
  std::array<LabelText, kMenuItems> menuLabels;
  uint8_t* fileTable = nullptr;  // a kFileTableSize block while a picker loop runs
  std::array<uint8_t, 8002> savedScreen{};  // saver's copy (whole 80 x 50 page + cursor)
  uint8_t saverActive = 0;
  uint8_t launchDone = 0;
  uint8_t pickerDone = 0;
  uint8_t saverScreenSaved = 0;
  uint8_t savedAttribute = 0;  // the current attribute when the saver started
  uint32_t randSeed = 0;       // the logo's position generator, never seeded from the clock
  KeyboardHandler oldKeyboardHandler;
  TimerHandler oldTimerHandler;
  int16_t captureNumber = 0;
  uint16_t modVolume = 255;
  uint16_t videoMode = 3;
  int16_t saverTimeoutTicks = 5460;
  int32_t idleTicks = 0;  // wider than 16 bits so long idleness never wraps
  uint16_t menuItem = 1;
  uint16_t command = 0;
  int16_t fileIndex = 0;
  int16_t fileCount = 0;
  uint16_t charDelay = 0;
  LongText musicText;
  LongText startDirectory;
  std::string startPath;  // the whole start directory, which may exceed 255 characters
  LongText currentDirectory;
  std::string workIn;  // a directory to work in from the start; the start directory stays
  // Files given to show at the start, one after another, before the menu.
  std::vector<std::string> openFiles;
  // The name the next picker opens on (then forgotten); empty: the first entry.
  std::string pickerStart;
  MaskText launchMask;
  MaskText ansiMask = std::string_view("*.ans");
  MaskText modMask = std::string_view("*.mod");
  uint8_t lastKey = 0;
  std::string ansiFile;     // path of the file the display shows
  std::string captureFile;  // path of the file the capture viewer shows
  ArtChoices art;
};

}  // namespace qv
