/*
 * Draws the home screen, moves a highlight bar over its items and returns the number of the item
 * picked by key or mouse. Each cycle draws the bar, animates it if the mouse is off, waits for
 * input and looks a key up in one table. Items count from 1, so each use of an item converts it to
 * a label index or a screen row. The pointer is shown on entry and hidden again before the return.
 */
#include "menus/main_menu.h"

#include "menus/menu_bar.h"
#include "pc/mouse.h"
#include "screens/catalogue.h"
#include "screens/crunched.h"

namespace qv {

namespace {

constexpr int kLabelColumn = 28;
constexpr int kLabelLastColumn = 55;
constexpr int kRowOfItemZero = 6;  // item i stands on row i + 6

constexpr BarAnimation kArrows = {
    .left = kLabelColumn,
    .right = kLabelLastColumn,
    .leftGlyph = 0xAE,  // « and »
    .rightGlyph = 0xAF,
    .background = kBlue,
    .colours = {kBlack, kDarkGrey, kRed, kLightRed, kRed, kDarkGrey, kBlue},
};

enum class MenuAction : uint8_t { kChoose, kUp, kDown, kConfirm };

struct MenuKey {
  uint8_t code;  // a character or, after the 0 prefix, a scan code: one code space
  MenuAction action;
  int16_t item;  // for kChoose
  bool direct;   // chooses as soon as it is read, before any prefix is looked at
};

// F1 arrives as 0 and then 59, while ";" is 59 by itself; both reach the same entry and choose
// item 1.
constexpr MenuKey kMenuKeys[] = {
    {27, MenuAction::kChoose, 13, true},       // Esc
    {'h', MenuAction::kChoose, 11, true},      //
    {'m', MenuAction::kChoose, 12, true},      //
    {59, MenuAction::kChoose, 1, false},       // F1, ";"
    {60, MenuAction::kChoose, 2, false},       //
    {61, MenuAction::kChoose, 3, false},       //
    {62, MenuAction::kChoose, 4, false},       //
    {63, MenuAction::kChoose, 5, false},       //
    {64, MenuAction::kChoose, 6, false},       //
    {65, MenuAction::kChoose, 7, false},       //
    {66, MenuAction::kChoose, 8, false},       //
    {67, MenuAction::kChoose, 9, false},       //
    {68, MenuAction::kChoose, 10, false},      // F10, "D"
    {kScanUp, MenuAction::kUp, 0, false},      // also "H"
    {kScanDown, MenuAction::kDown, 0, false},  // also "P"
    {13, MenuAction::kConfirm, 0, false},      // Enter
};

// Gives null for a code not in the table. The prefix 0 is not in it, so the caller can look up a
// first code before checking for a prefix.
const MenuKey* FindMenuKey(uint8_t code) {
  for (const MenuKey& k : kMenuKeys) {
    if (k.code == code) return &k;
  }
  return nullptr;
}

// Item 1 uses labels[0] and stands on row 7.
void DrawLabel(Console& console, const std::array<LabelText, kMenuItems>& labels, int item,
               uint8_t foreground, uint8_t background) {
  WriteLabel(console, labels[item - 1], kLabelColumn, item + kRowOfItemZero, foreground,
             background);
}

void DrawPlain(Console& console, const std::array<LabelText, kMenuItems>& labels, int item) {
  DrawLabel(console, labels, item, kBlack, kCyan);
}

void DrawHighlighted(Console& console, const std::array<LabelText, kMenuItems>& labels, int item) {
  DrawLabel(console, labels, item, kLightCyan, kBlue);
}

enum class Input : uint8_t { kKey, kClick };

// Polls without delay; a waiting key is taken before a click.
Input WaitForInput(Console& console, ViewerState& state, int count) {
  for (;;) {
    // With the mouse off the report keeps the forgotten position, row 0, which lies above the
    // first label row, so no click is found.
    if (state.mouseOn) MouseRead(console.machine(), state.mouse);
    bool click = ClickIn(state.mouse, kLabelColumn, 1 + kRowOfItemZero, kLabelLastColumn,
                         count + kRowOfItemZero);
    if (console.KeyWaiting()) return Input::kKey;
    if (click) return Input::kClick;
  }
}

}  // namespace

int16_t MainMenu(Console& console, ViewerState& state, std::array<LabelText, kMenuItems> labels,
                 int16_t count, int16_t current) {
  Machine& machine = console.machine();
  ForgetPointerPosition(state.mouse);
  // ClearScreen fills with the current attribute, so the background has to be set first.
  console.SetBackground(kBlack);
  console.ClearScreen();
  DrawCrunchedScreen(console.VideoBuffer(), MainMenuScreen());
  for (int i = 1; i <= count; ++i) DrawPlain(console, labels, i);
  // Must already be in 1..count: it picks a label and a row before any key is read.
  int16_t item = current;
  if (state.mouseOn) ShowPointerAtTopLeft(machine);

  // 0 can stand for "nothing chosen yet" because items start at 1.
  int16_t chosen = 0;
  while (chosen == 0) {
    ForgetPointerPosition(state.mouse);
    DrawHighlighted(console, labels, item);
    // This returns only for a waiting key or the screen saver and never reads the mouse, so
    // running it with the mouse on would hold up clicks.
    if (!state.mouseOn) AnimateBar(console, state, kArrows, item + kRowOfItemZero);
    // ClickIn has limited the row to the labels, so a click on row 9 gives item 3 and the result
    // stays within 1..count.
    if (WaitForInput(console, state, count) == Input::kClick) {
      // Chosen while the button is down, where the pointer is; the bar stays.
      chosen = static_cast<int16_t>(state.mouse.row - kRowOfItemZero);
      break;
    }
    uint8_t code = console.ReadKeyCode();
    const MenuKey* key = FindMenuKey(code);
    if (key != nullptr && key->direct) {
      chosen = key->item;
      break;
    }
    // The scan code is held for the next read. Left there, it would be taken for a fresh character
    // in the next cycle.
    if (code == 0) code = console.ReadKeyCode();
    ForgetPointerPosition(state.mouse);
    key = FindMenuKey(code);
    if (key == nullptr) continue;  // a new cycle: the arrows start again from the ends
    // The breaks inside leave only the switch. Choosing or confirming ends the loop by making
    // chosen non-zero, and the arrows leave it 0.
    switch (key->action) {
      case MenuAction::kChoose:
        chosen = key->item;
        break;
      case MenuAction::kConfirm:
        chosen = item;
        break;
      case MenuAction::kUp:
        DrawPlain(console, labels, item);
        // The bar wraps: with a count of 13, up from item 1 goes to 13, and down from 13 goes to
        // 1.
        item = static_cast<int16_t>(item == 1 ? count : item - 1);
        DrawHighlighted(console, labels, item);
        break;
      case MenuAction::kDown:
        DrawPlain(console, labels, item);
        item = static_cast<int16_t>(item == count ? 1 : item + 1);
        DrawHighlighted(console, labels, item);
        break;
    }
  }

  console.SetForeground(kBlack);
  console.SetBackground(kCyan);
  if (state.mouseOn) MouseHide(machine);
  console.SetBackground(kBlack);
  return chosen;
}

}  // namespace qv
