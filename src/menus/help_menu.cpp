#include "menus/help_menu.h"

#include "menus/menu_bar.h"
#include "pc/mouse.h"
#include "screens/catalogue.h"
#include "screens/crunched.h"

namespace qv {

namespace {

constexpr int kTopicColumn = 26;
constexpr int kTopicLastColumn = 53;
constexpr int kRowOfTopicZero = 6;  // topic i stands on row i + 6
// "<ESC>" of "<ESC> Returns to Main Menu".
constexpr int kHintRow = 5;
constexpr int kHintLeft = 27;
constexpr int kHintRight = 31;
// Before acting on a key or click, and around a page: lets a key or button settle.
constexpr uint32_t kSettleMs = 100;

constexpr BarAnimation kSquares = {
    .left = kTopicColumn,
    .right = kTopicLastColumn,
    .leftGlyph = 0xFE,  // a small square
    .rightGlyph = 0xFE,
    .background = kCyan,
    .colours = {kBlack, kDarkGrey, kLightGrey, kWhite, kLightGrey, kDarkGrey, kCyan},
};

enum class ListAction : uint8_t { kUp, kDown, kShowPage, kLeave };

struct ListKey {
  uint8_t code;
  bool extendedOnly;  // only as the scan code after the 0 prefix
  ListAction action;
};

constexpr ListKey kListKeys[] = {
    {kScanUp, true, ListAction::kUp},
    {kScanDown, true, ListAction::kDown},
    {13, false, ListAction::kShowPage},  // Enter
    {27, false, ListAction::kLeave},     // Esc
};

const ListKey* FindListKey(uint8_t code, bool extended) {
  for (const ListKey& k : kListKeys) {
    if (k.code == code && (extended || !k.extendedOnly)) return &k;
  }
  return nullptr;
}

enum class Input : uint8_t { kKey, kTopicClick, kHintClick };

enum class ListOutcome : uint8_t { kShowPage, kLeave, kLeaveByHint };

struct ListResult {
  ListOutcome outcome;
  int page;
};

void WhiteOnBlack(Console& console) {
  console.SetForeground(kWhite);
  console.SetBackground(kBlack);
}

void DrawTopic(Console& console, const std::array<LabelText, kMenuItems>& labels, int topic,
               uint8_t foreground, uint8_t background) {
  WriteLabel(console, labels[topic - 1], kTopicColumn, topic + kRowOfTopicZero, foreground,
             background);
}

void DrawList(Console& console, ViewerState& state, int count,
              const std::array<LabelText, kMenuItems>& labels) {
  console.ClearScreen();
  DrawCrunchedScreen(console.VideoBuffer(), HelpMenuScreen());
  if (state.mouseOn) MouseShow(console.machine());
  ForgetPointerPosition(state.mouse);
  // In the colours the list was entered with: white on black.
  for (int i = 1; i <= count; ++i) {
    console.MoveCursor(kTopicColumn, i + kRowOfTopicZero);
    console.WriteText(labels[i - 1]);
  }
}

// Polls without delay. A click on a label comes before a key, a key before the Esc hint.
Input WaitForInput(Console& console, ViewerState& state, int count) {
  for (;;) {
    if (state.mouseOn) MouseRead(console.machine(), state.mouse);
    if (ClickIn(state.mouse, kTopicColumn, 1 + kRowOfTopicZero, kTopicLastColumn,
                count + kRowOfTopicZero)) {
      return Input::kTopicClick;
    }
    if (console.KeyWaiting()) return Input::kKey;
    if (ClickIn(state.mouse, kHintLeft, kHintRow, kHintRight, kHintRow)) return Input::kHintClick;
  }
}

ListResult RunList(Console& console, ViewerState& state, int count,
                   const std::array<LabelText, kMenuItems>& labels, int& topic) {
  for (;;) {
    ForgetPointerPosition(state.mouse);
    DrawTopic(console, labels, topic, kBlack, kCyan);
    if (!state.mouseOn) AnimateBar(console, state, kSquares, topic + kRowOfTopicZero);
    Input input = WaitForInput(console, state, count);
    console.WaitMs(kSettleMs);
    if (console.KeyWaiting()) {
      uint8_t code = console.ReadKeyCode();
      bool extended = code == 0;
      if (extended) {
        code = console.ReadKeyCode();
        ForgetPointerPosition(state.mouse);
      }
      const ListKey* key = FindListKey(code, extended);
      if (key == nullptr) continue;
      switch (key->action) {
        case ListAction::kUp:
          DrawTopic(console, labels, topic, kWhite, kBlack);
          topic = topic == 1 ? count : topic - 1;
          DrawTopic(console, labels, topic, kBlack, kCyan);
          break;
        case ListAction::kDown:
          DrawTopic(console, labels, topic, kWhite, kBlack);
          topic = topic == count ? 1 : topic + 1;
          DrawTopic(console, labels, topic, kBlack, kCyan);
          break;
        case ListAction::kShowPage:
          return {ListOutcome::kShowPage, topic};
        case ListAction::kLeave:
          return {ListOutcome::kLeave, 0};
      }
      continue;
    }
    // The page of the clicked row; the highlight stays where it was.
    if (input == Input::kTopicClick) {
      return {ListOutcome::kShowPage, state.mouse.row - kRowOfTopicZero};
    }
    if (input == Input::kHintClick) return {ListOutcome::kLeaveByHint, 0};
  }
}

// Returns true when the page was left with Esc, which leaves help too.
bool ShowPage(Console& console, ViewerState& state, int page) {
  Machine& machine = console.machine();
  WhiteOnBlack(console);
  if (state.mouseOn) MouseHide(machine);
  console.ClearScreen();
  DrawCrunchedScreen(console.VideoBuffer(), HelpTopicScreen(page));
  if (state.mouseOn) MouseShow(machine);
  console.WaitMs(kSettleMs);
  for (;;) {
    if (state.mouseOn) {
      MouseRead(machine, state.mouse);
      if (state.mouse.AnyButton()) break;
    }
    if (console.KeyWaiting()) break;
  }
  bool esc = false;
  if (console.KeyWaiting()) esc = console.ReadKeyCode() == 27;
  console.WaitMs(kSettleMs);
  if (state.mouseOn) MouseHide(machine);
  return esc;
}

// A blank screen for a moment, so the click that chose it does not reach the main menu.
void LeaveByHint(Console& console, ViewerState& state) {
  Machine& machine = console.machine();
  WhiteOnBlack(console);
  if (state.mouseOn) MouseHide(machine);
  console.ClearScreen();
  if (state.mouseOn) MouseShow(machine);
  console.WaitMs(kSettleMs);
  if (console.KeyWaiting()) console.ReadKeyCode();
  console.WaitMs(kSettleMs);
  if (state.mouseOn) MouseHide(machine);
}

}  // namespace

void HelpMenu(Console& console, ViewerState& state, int16_t count,
              std::array<LabelText, kMenuItems> labels) {
  WhiteOnBlack(console);
  int topic = 1;  // every visit starts on the first topic
  if (state.mouseOn) ShowPointerAtTopLeft(console.machine());
  for (;;) {
    DrawList(console, state, count, labels);
    ListResult r = RunList(console, state, count, labels, topic);
    if (r.outcome == ListOutcome::kLeave) return;
    if (r.outcome == ListOutcome::kLeaveByHint) {
      LeaveByHint(console, state);
      return;
    }
    if (ShowPage(console, state, r.page)) return;
  }
}

}  // namespace qv
