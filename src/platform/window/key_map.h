// A window's key events as the PC keyboard reports them. Pure and free of
// SDL's types: a key is named by its USB HID usage (what SDL calls a
// scancode), the modifiers by plain flags. Characters come from the key
// table (the US layout the BIOS knows) unless the window's text input names
// the character the user's own layout gave, which then wins.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/child/child_screen.h"
#include "platform/host.h"

namespace qv {

struct KeyMods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;    // left Alt
  bool altGr = false;  // right Alt, which types characters on many layouts
  bool capsLock = false;
  bool numLock = false;
};

// What a press gives on the PC: the character and scan code INT 16h returns,
// or Ctrl-Break. A key the BIOS queues nothing for (a shift key, the Windows
// keys) has ch and scan 0 apart from its make code, which the saver still
// sees as a keyboard event.
struct PcKey {
  uint8_t ch = 0;
  uint8_t scan = 0;
  bool ctrlBreak = false;
  bool typesText = false;  // the layout's text input may name the character instead
};

// The press of the key with this usage under these modifiers.
PcKey TranslateKey(int usage, const KeyMods& mods);

// The key's make code (the scan code its release reports), 0 for keys the PC
// keyboard does not have.
uint8_t MakeCode(int usage);

// Turns press, release and text events into KeyEvents in the order the PC
// would see them: real releases, auto-repeat as repeated presses without a
// release between them, and a typed character paired with the press of the
// key that typed it.
class KeyTranslator {
 public:
  void Press(int usage, const KeyMods& mods, std::vector<KeyEvent>& out);
  void Release(int usage, const KeyMods& mods, std::vector<KeyEvent>& out);
  // UTF-8 text the layout typed; characters without a CP437 code are dropped.
  void Text(std::string_view utf8, std::vector<KeyEvent>& out);
  // No more events in this batch: a press still waiting for its text goes out
  // with the table's character.
  void Flush(std::vector<KeyEvent>& out);
  // Forgets held state (the window lost the focus).
  void Reset();

 private:
  bool pending_ = false;  // a press that may still get its character from text input
  KeyEvent pendingEvent_;
  int altDigits_ = -1;  // the code typed on the keypad while Alt is held (-1: none)
  bool swallowText_ = false;  // the last press was with Alt or Ctrl
};

// A window's key event as a child's terminal gets it, encoded as xterm does:
// the cursor, editing and function keys with the modifiers held now (held:
// as the window has them at the event), Shift+Tab, Alt+Shift with a letter,
// Ctrl+Space and Ctrl+@ as NUL.
ChildKey ChildKeyOf(const KeyEvent& event, const KeyMods& held);

}  // namespace qv
