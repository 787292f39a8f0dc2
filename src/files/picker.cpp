// The file picker: a page of 100 names in five columns of 20, one of them
// highlighted, driven by keys or by clicks on the panel's legend and the list.
#include "files/picker.h"

#include <algorithm>
#include <string_view>

#include "files/scan.h"
#include "pc/mouse.h"
#include "screens/catalogue.h"
#include "screens/crunched.h"

namespace qv {

namespace {

constexpr int kPageSize = 100;
constexpr int kColumnRows = 20;
constexpr int kFirstNameColumn = 3;
constexpr int kColumnStep = 15;
constexpr int kFirstNameRow = 2;
constexpr int kLegendRow = 24;
constexpr int kPageNumberColumn = 74;
constexpr int kPageCountColumn = 77;
// Paces the moves that repeat while a button stays down on their legend cell.
constexpr uint32_t kRepeatMs = 125;

struct Colours {
  uint8_t foreground;
  uint8_t background;
};
constexpr Colours PickerNormalColours{kDarkGrey, kLightGrey};
constexpr Colours PickerHighlightColours{kLightCyan, kBlack};
constexpr Colours PageNumberColours{kLightGreen, kGreen};

void SetColours(Console& console, Colours colours) {
  console.SetForeground(colours.foreground);
  console.SetBackground(colours.background);
}

// What a slot shows of an entry: its name, and after a folder's name the
// backslash DOS writes after a directory.
std::string SlotText(const uint8_t* table, int index) {
  const uint8_t* e = table + (index - 1) * kFileEntrySize;
  size_t length = std::min<size_t>(e[0] & ~kFolderFlag, kFileEntrySize - 1);
  std::string text(reinterpret_cast<const char*>(e + 1), length);
  if (e[0] & kFolderFlag) text += '\\';
  return text;
}

// Writes the bytes as glyphs from (column, row) in the current colours. Bytes
// below 32 go straight into the cell: WriteText would ring, back up or move
// the cursor on them.
void WriteGlyphs(Console& console, int column, int row, std::string_view bytes) {
  console.MoveCursor(column, row);
  size_t runStart = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && static_cast<uint8_t>(bytes[i]) >= 32) continue;
    if (i > runStart) console.WriteText(bytes.substr(runStart, i - runStart));
    if (i == bytes.size()) break;
    TextScreen& s = console.screen();
    uint8_t* cell = console.VideoBuffer() + ((row - 1) * s.columns + (column + i - 1)) * 2;
    cell[0] = static_cast<uint8_t>(bytes[i]);
    cell[1] = s.currentAttribute;
    console.MoveCursor(static_cast<int>(column + i + 1), row);
    runStart = i + 1;
  }
}

int SlotColumn(int position) {
  return (position - 1) / kColumnRows + 1;
}
int SlotRow(int position) {
  return position - kColumnRows * (SlotColumn(position) - 1);
}
int SlotScreenColumn(int position) {
  return kFirstNameColumn + kColumnStep * (SlotColumn(position) - 1);
}
int SlotScreenRow(int position) {
  return SlotRow(position) + kFirstNameRow - 1;
}

void WriteTwoDigits(Console& console, int column, int value) {
  char text[2] = {value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ',
                  static_cast<char>('0' + value % 10)};
  console.MoveCursor(column, kLegendRow);
  console.WriteText(std::string_view(text, 2));
}

struct Picker {
  Console& console;
  ViewerState& state;
  const uint8_t* table;
  int count;
  int16_t& fileIndex;
  uint8_t& done;
  int page = 1;
  int pages = 1;
  int first = 1;
  int last = 0;
  int position = 1;  // the highlighted slot, 1-100 down the columns
  bool redraw = false;
  bool exited = false;

  int Index() const { return (page - 1) * kPageSize + position; }
  int PageEnd() const { return page * kPageSize; }

  // A slot without an entry (past the count) shows a bar of blanks while the
  // highlight stands on it, and blanks again when the highlight leaves.
  void WriteSlot(Colours colours) {
    SetColours(console, colours);
    int index = Index();
    std::string text = index >= 1 && index <= count ? SlotText(table, index) : "            ";
    WriteGlyphs(console, SlotScreenColumn(position), SlotScreenRow(position), text);
  }

  void MoveHighlight(int newPosition) {
    WriteSlot(PickerNormalColours);
    position = std::clamp(newPosition, 1, kPageSize);
    WriteSlot(PickerHighlightColours);
  }

  // Moves to a table index on this page; an empty table has no entry to go
  // to, so the highlight stays on the first slot then.
  void MoveHighlightToIndex(int index) { MoveHighlight(index - (page - 1) * kPageSize); }

  void DrawAll() {
    DrawCrunchedScreen(console.VideoBuffer(), PickerPanelScreen());
    PrintPickerPage(console, table, first, last);
    SetColours(console, PageNumberColours);
    WriteTwoDigits(console, kPageNumberColumn, page);
    WriteTwoDigits(console, kPageCountColumn, pages);
    WriteSlot(PickerHighlightColours);
    if (state.mouseOn) {
      MouseShow(console.machine());
      MouseSetPosition(console.machine(), 1, 1);  // the top left cell
    }
  }

  void HideMouse() {
    if (state.mouseOn) MouseHide(console.machine());
  }

  void Repeat() { console.WaitMs(kRepeatMs); }

  // The actions of the triggers.
  void Exit() {
    fileIndex = static_cast<int16_t>(count + 1);
    done = 1;
    HideMouse();
    exited = true;
  }
  void Up() {
    Repeat();
    if (position > 1) MoveHighlight(position - 1);
  }
  void Down() {
    Repeat();
    if (Index() != count && position != kPageSize) MoveHighlight(position + 1);
  }
  void Left() {
    Repeat();
    if (SlotColumn(position) > 1) MoveHighlight(position - kColumnRows);
  }
  void Right() {
    Repeat();
    int target = Index() + kColumnRows;
    if (target <= count && target <= PageEnd()) MoveHighlight(position + kColumnRows);
  }
  void Home() { MoveHighlight(1); }
  void End() { MoveHighlightToIndex(std::min(PageEnd(), count)); }
  void PageUp() {
    Repeat();
    MoveHighlightToIndex(std::max(Index() - 10, first));
  }
  void PageDown() {
    Repeat();
    MoveHighlightToIndex(std::min({Index() + 10, count, PageEnd()}));
  }
  void View() { state.dialogDone = 1; }
  void NextPage() {
    if (page < pages) {
      ++page;
      first += kPageSize;
      last = std::min(last + kPageSize, count);
      position = 1;
    }
    redraw = true;
  }
  void PreviousPage() {
    if (page > 1) {
      --page;
      first -= kPageSize;
      last = first + kPageSize - 1;
      position = 1;
    }
    redraw = true;
  }
};

// A trigger is a key code (keys and scan codes share one code space here) or
// a click on row 24 between two columns: the legend word of the panel.
struct Trigger {
  uint8_t key;
  int fromColumn;
  int toColumn;
  void (Picker::*action)();
};

constexpr Trigger kTriggers[] = {
    {27, 48, 50, &Picker::Exit},
    {kScanUp, 9, 9, &Picker::Up},
    {kScanDown, 11, 11, &Picker::Down},
    {kScanLeft, 16, 17, &Picker::Left},
    {kScanRight, 13, 14, &Picker::Right},
    {kScanHome, 19, 22, &Picker::Home},
    {kScanEnd, 24, 26, &Picker::End},
    {kScanPgUp, 28, 31, &Picker::PageUp},
    {kScanPgDn, 33, 36, &Picker::PageDown},
    {13, 59, 63, &Picker::View},
    {'+', 5, 5, &Picker::NextPage},
    {'-', 7, 7, &Picker::PreviousPage},
};

// The list area: any cell of rows 2-21 between columns 3 and 77 is a slot.
constexpr int kListTop = 2, kListBottom = 21, kListLeft = 3, kListRight = 77;

// One pass: the key (when hasKey) or the mouse position decides.
void HandlePass(Picker& picker, bool hasKey, uint8_t key) {
  const MouseReport& m = picker.state.mouse;
  for (const Trigger& t : kTriggers) {
    bool hot = m.row == kLegendRow && m.column >= t.fromColumn && m.column <= t.toColumn;
    if ((hasKey && key == t.key) || hot) {
      (picker.*t.action)();
      return;
    }
  }
  if (!hasKey && m.row >= kListTop && m.row <= kListBottom && m.column >= kListLeft &&
      m.column <= kListRight) {
    int column = (m.column - kFirstNameColumn) / kColumnStep + 1;
    int row = m.row - kFirstNameRow + 1;
    picker.position = (column - 1) * kColumnRows + row;
    picker.View();
  }
}

}  // namespace

void PrintPickerPage(Console& console, const uint8_t* table, int first, int last) {
  SetColours(console, PickerNormalColours);
  for (int index = first; index <= last; ++index) {
    int k = index - first + 1;
    WriteGlyphs(console, SlotScreenColumn(k), SlotScreenRow(k), SlotText(table, index));
  }
}

void PickFile(Console& console, ViewerState& state, int16_t& fileIndex, const uint8_t* table,
              int16_t count, uint8_t& done) {
  Picker p{console, state, table, count, fileIndex, done};
  state.dialogDone = 0;
  int start = std::max<int>(fileIndex, 1);
  p.page = (start + kPageSize - 1) / kPageSize;
  p.pages = std::max((count + kPageSize - 1) / kPageSize, 1);
  p.first = (p.page - 1) * kPageSize + 1;
  p.last = std::min(p.first + kPageSize - 1, static_cast<int>(count));
  p.position = start - (p.page - 1) * kPageSize;
  p.DrawAll();

  for (;;) {
    state.mouse.row = 0;
    state.mouse.column = 0;
    bool keyWaiting = false;
    for (;;) {
      if (state.mouseOn) MouseRead(console.machine(), state.mouse);
      keyWaiting = console.KeyWaiting();
      if (keyWaiting || state.mouse.AnyButton()) break;
    }
    uint8_t key = 0;
    if (keyWaiting) {
      key = console.ReadKeyCode();
      if (key == 0) key = console.ReadKeyCode();
      // The key alone decides this pass.
      state.mouse.row = 0;
      state.mouse.column = 0;
    }
    HandlePass(p, keyWaiting, key);
    if (p.exited) return;
    if (state.dialogDone) {
      fileIndex = static_cast<int16_t>(p.Index());
      SetColours(console, PickerNormalColours);
      p.HideMouse();
      return;
    }
    if (p.redraw) {
      p.redraw = false;
      p.DrawAll();
    }
  }
}

}  // namespace qv
