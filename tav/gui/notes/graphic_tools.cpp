/*
 * Keeps one style record per drawing tool for the whole program, and sets up a note when a tool is
 * picked. A command number becomes an index, which selects both the tool's fixed parts and its
 * record in the shared state. The first take-up of a tool fills its record from built-in defaults,
 * and later ones start from what the record holds. The recent stamp texts share that state, while
 * two separate hook tables let other code plug in its functions.
 */
#include "tav/gui/notes/graphic_tools.h"

#include <algorithm>

#include "tav/gui/env/text.h"

namespace {

// Packs red into the lowest byte, the 0x00BBGGRR order used for note colours: toolRgb(255, 255, 0)
// gives 0x0000FFFF.
constexpr uint32_t toolRgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// The rows of kParts are filled by position, so a change to the order of these fields must be made
// in every row too.
struct ToolParts {
  int32_t hasLine, hasFill, hasText, resizable, dialogTemplate;
  int32_t widthMin, widthMax, value2Min, value2Max, value3Min, value3Max;
};

// Indexed by command - 34000; the record without a tool has no parts.
constexpr ToolParts kParts[kGuiToolCount] = {
    {1, 0, 0, 0, 153, 1, 100, 0, 0, 0, 0},   // freehand
    {0, 1, 0, 0, 150, 0, 0, 0, 0, 0, 0},     // highlight
    {1, 1, 0, 1, 151, 1, 100, 0, 0, 0, 0},   // rectangle
    {1, 1, 0, 1, 151, 1, 100, 0, 0, 0, 0},   // ellipse
    {1, 0, 0, 1, 153, 1, 100, 0, 0, 0, 0},   // line
    {1, 0, 0, 1, 154, 1, 100, 1, 179, 1, 99},  // arrow
    {0, 1, 1, 0, 155, 0, 0, 0, 0, 0, 0},     // text box
    {1, 1, 1, 0, 156, 0, 100, 0, 359, 0, 0},   // stamp
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},       // no tool
};

}  // namespace

// The state is built on the first call and shared by all callers, so a change made through the
// reference is seen everywhere.
GuiGraphicToolState& GuiGraphicTools() {
  static GuiGraphicToolState state;
  return state;
}

// Empties the contents but keeps the state object, so references to it stay valid. The hook tables
// are not touched.
void GuiResetGraphicTools() {
  GuiGraphicToolState& s = GuiGraphicTools();
  for (GuiGraphicNote& r : s.records) r = GuiGraphicNote{};
  s.stampTexts.clear();
  s.defaultStampText.clear();
  s.preview = true;
  s.showGraphicNotes = 1;
}

// Answers -1 for a command outside the tool range; callers must test for that before indexing
// kParts or the records.
int GuiToolIndex(int32_t command) {
  if (command < kGuiToolFreehand || command >= kGuiToolFreehand + kGuiToolCount) return -1;
  return static_cast<int>(command - kGuiToolFreehand);
}

// Writes only what follows from the tool, leaving colours and font alone. A note whose tool is out
// of range is left unchanged.
void GuiSetToolStyleParts(GuiGraphicNote& note) {
  const int index = GuiToolIndex(note.tool);
  if (index < 0) return;
  const ToolParts& p = kParts[index];
  note.hasLine = p.hasLine;
  note.hasFill = p.hasFill;
  note.hasText = p.hasText;
  note.resizable = p.resizable;
  note.dialogTemplate = p.dialogTemplate;
  note.lineWidthMin = p.widthMin;
  note.lineWidthMax = p.widthMax;
  note.value2Min = p.value2Min;
  note.value2Max = p.value2Max;
  note.value3Min = p.value3Min;
  note.value3Max = p.value3Max;
  // An arrow leaves here with width 3 whatever it held before, so a record with width 8 is also
  // taken up with 3.
  if (note.tool == kGuiToolFreehand + 5) note.lineWidth = 3;
}

// Clears every style value first, so each case names only what differs from zero. The ranges and
// parts are not set here; GuiSetToolStyleParts adds them from note.tool.
void GuiApplyBuiltInToolDefaults(int32_t command, GuiGraphicNote& note) {
  note.tool = command;
  note.lineColour = note.fillColour = note.textColour = 0;
  note.font = GuiNoteFont{};
  note.transparent = note.filled = note.onEveryPage = note.fourthStyle = 0;
  note.isPublic = note.copyable = 0;
  note.lineWidth = note.value2 = note.value3 = 0;
  switch (command - kGuiToolFreehand) {
    case 0:
      note.lineColour = toolRgb(0, 0, 255);
      note.lineWidth = 3;
      break;
    case 1:
      note.fillColour = toolRgb(255, 255, 0);
      note.transparent = 1;
      note.filled = 1;
      break;
    case 2:
      note.lineColour = toolRgb(0, 0, 255);
      note.fillColour = toolRgb(255, 255, 255);
      note.lineWidth = 3;
      break;
    case 3:
      note.lineColour = toolRgb(255, 0, 0);
      note.fillColour = toolRgb(255, 255, 255);
      note.lineWidth = 3;
      break;
    case 4:
      note.lineColour = toolRgb(128, 128, 128);
      note.lineWidth = 3;
      break;
    case 5:
      note.lineColour = toolRgb(0, 255, 0);
      note.lineWidth = 3;
      // Both values lie inside the arrow's ranges in kParts, 1 to 179 and 1 to 99.
      note.value2 = 30;
      note.value3 = 25;
      break;
    case 6:
      note.textColour = toolRgb(255, 0, 0);
      note.fillColour = toolRgb(255, 255, 255);
      note.font.height = -32;
      note.font.weight = 700;
      note.font.charSet = 1;
      break;
    case 7:
      note.textColour = note.lineColour = toolRgb(255, 0, 0);
      note.fillColour = toolRgb(255, 255, 255);
      note.lineWidth = 3;
      note.font.height = -96;
      note.font.weight = 700;
      note.font.charSet = 1;
      break;
    default:
      break;
  }
}

// Leaves out the has flags, resizable and dialogTemplate. They follow from the tool, so the target
// needs GuiSetToolStyleParts before they can be relied on.
void GuiCopyToolStyle(const GuiGraphicNote& from, GuiGraphicNote& to) {
  to.tool = from.tool;
  to.lineColour = from.lineColour;
  to.fillColour = from.fillColour;
  to.textColour = from.textColour;
  to.font = from.font;
  to.transparent = from.transparent;
  to.filled = from.filled;
  to.onEveryPage = from.onEveryPage;
  to.fourthStyle = from.fourthStyle;
  to.isPublic = from.isPublic;
  to.copyable = from.copyable;
  to.lineWidth = from.lineWidth;
  to.lineWidthMin = from.lineWidthMin;
  to.lineWidthMax = from.lineWidthMax;
  to.value2 = from.value2;
  to.value2Min = from.value2Min;
  to.value2Max = from.value2Max;
  to.value3 = from.value3;
  to.value3Min = from.value3Min;
  to.value3Max = from.value3Max;
}

// Returns true only when the record was filled from the defaults by this call. An unknown command
// returns false too, with current untouched.
bool GuiTakeUpTool(int32_t command, GuiGraphicNote& current) {
  const int index = GuiToolIndex(command);
  if (index < 0) return false;
  GuiGraphicNote& record = GuiGraphicTools().records[static_cast<size_t>(index)];
  current = record;
  // A record counts as used once it carries its own command, which GuiCopyToolStyle stores below.
  const bool firstUse = record.tool != command;
  if (firstUse) {
    GuiApplyBuiltInToolDefaults(command, current);
    GuiSetToolStyleParts(current);
    GuiCopyToolStyle(current, record);
  }
  // Needed for a record used before, since its copied style does not bring all the parts along.
  GuiSetToolStyleParts(current);
  return firstUse;
}

void GuiRememberStampText(const std::string& text) {
  std::vector<std::string>& list = GuiGraphicTools().stampTexts;
  // Cut on a character boundary: the list goes to the settings as UTF-8 text.
  std::string cut = text.substr(0, GuiFitText(text, kGuiStampTextMax));
  // Comparing the cut form makes two long texts with the same kept beginning one entry. Removing
  // it before the insert moves a repeated text to the front: A, B, C with C remembered again
  // becomes C, A, B.
  list.erase(std::remove(list.begin(), list.end(), cut), list.end());
  list.insert(list.begin(), std::move(cut));
  // The newest text is at the front, so shrinking drops the oldest ones.
  if (list.size() > kGuiStampListMax) list.resize(kGuiStampListMax);
}

GuiGraphicPropsHookTable& GuiGraphicPropsHooks() {
  static GuiGraphicPropsHookTable table;
  return table;
}

GuiGraphicViewHookTable& GuiGraphicViewHooks() {
  static GuiGraphicViewHookTable table;
  return table;
}
