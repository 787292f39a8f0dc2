// The child's output brought to a canonical form before any emulator sees it.
// Whatever the child writes, what comes out is made only of whole units:
// printable text as valid UTF-8 (a character split between writes is held
// until its last byte comes; a broken one becomes U+FFFD), C0 controls, and
// complete escape sequences with bounded parameters. C1 controls, the
// repeat (CSI b, written out here), strings (OSC, APC, PM, SOS; a DCS
// query only when short) and malformed sequences do not pass; a mode
// sequence with several modes becomes one sequence a mode; SGR 2 (faint),
// which the emulator does not know, passes as alternative font 1, the one
// font it keeps. Cut the input anywhere: the output is the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

class ChildCanon {
 public:
  // Arguments a CSI sequence keeps (';' and ':' together), digits an argument.
  static constexpr int kMaxArgs = 16;
  static constexpr int kMaxDigits = 5;
  // A DCS string passes when this short; longer ones are dropped.
  static constexpr size_t kMaxDcs = 64;
  // The alternative font that stands for faint text.
  static constexpr int kFaintFont = 1;

  // Appends the canonical form of bytes to out.
  void Feed(const char* bytes, size_t size, std::string& out);
  // Characters a repeat may write at most (the screen's cells).
  void SetRepeatLimit(size_t cells) { repeatLimit_ = cells; }
  // Forgets everything held (a new emulator starts from ground), not the modes.
  void Reset();
  // The private modes the child set or reset, and its keypad mode, as the
  // sequences that give a fresh emulator the same.
  std::string Replay() const;

 private:
  enum class State : uint8_t { Ground, Escape, Csi, Dcs, Str, StrEscape, DcsEscape };
  void Text(uint8_t b, std::string& out);
  void Glyph(const char* p, size_t n, std::string& out);
  void EndCsi(uint8_t final, std::string& out);
  void EndEscape(uint8_t final, std::string& out);
  void Sgr(std::string& out);

  State state_ = State::Ground;
  // A UTF-8 character being gathered.
  char utf8_[4] = {};
  uint8_t utf8Have_ = 0, utf8Want_ = 0;
  // The last character written, which a repeat writes again.
  char glyph_[4] = {};
  uint8_t glyphSize_ = 0;
  size_t repeatLimit_ = 80 * 25;
  // The escape or CSI sequence being gathered.
  std::string inter_;                // intermediates
  char marker_ = 0;                  // private marker ('<' '=' '>' '?'), CSI only
  int32_t args_[kMaxArgs] = {};      // -1 for an argument left empty
  bool colon_[kMaxArgs] = {};        // the argument follows a ':'
  int nargs_ = 0;
  int digits_ = 0;
  bool broken_ = false;  // malformed: dropped at its final byte
  std::string dcs_;
  struct Mode {
    uint16_t number;
    bool set;
  };
  static constexpr int kMaxModes = 32;
  Mode modes_[kMaxModes] = {};
  int nmodes_ = 0;
  int keypad_ = -1;  // -1 never set, 0 numeric, 1 application
  void NoteMode(int32_t number, bool set);
};

}  // namespace qv
