// The drawing tools' styles: one record per tool command 34000..34008, kept
// for the whole process, filled with built-in defaults the first time a tool
// is taken up unless a stored style exists, and saved in the settings at
// shut-down. Also the per-tool capabilities (line, fill, text, handles,
// ranges, properties template), the stamp texts and the preview setting.
//
// The view's editing code and the properties dialog meet here: the view
// takes up tools and asks for the dialog through GuiGraphicPropsHooks(); the
// dialog asks the view to show its changes through GuiGraphicViewHooks().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/gdicmn.h>

#include "tav/gui/notes/graphic_note.h"

class CQvrView;
class wxWindow;

inline constexpr int kGuiToolCount = 9;              // 34000..34008
inline constexpr int32_t kGuiToolNone = 34008;       // the record without a tool
inline constexpr int32_t kGuiToolEraser = 34033;
inline constexpr size_t kGuiStampTextMax = 100;      // characters of one stamp text
inline constexpr size_t kGuiStampListMax = 20;       // texts kept, newest first

struct GuiGraphicToolState {
  // Indexed by command - 34000. A record whose tool is not its own command
  // holds no style yet.
  std::array<GuiGraphicNote, kGuiToolCount> records;
  std::vector<std::string> stampTexts;  // newest first, at most 20
  std::string defaultStampText;
  bool preview = true;                  // every change of the dialog shown at once
  int32_t showGraphicNotes = 1;         // Preferences SHOWGRAPHICNOTES
};
GuiGraphicToolState& GuiGraphicTools();

// Makes every record styleless (tool -1), empties the stamp texts; for tests
// and for the settings reader before it reads.
void GuiResetGraphicTools();

// 0..8 for 34000..34008, -1 for any other number.
int GuiToolIndex(int32_t command);

// Sets the style parts that follow from note.tool (has line, fill, text,
// resizable, dialog template, the three ranges); the line width is kept, but
// the arrow's is set to 3 each time. Used when a tool is taken up and when a
// note of that tool is read from the server.
void GuiSetToolStyleParts(GuiGraphicNote& note);

// The built-in defaults of a tool (colours, width, fonts, flags); fields it
// does not name are 0. tool is set to `command`.
void GuiApplyBuiltInToolDefaults(int32_t command, GuiGraphicNote& note);

// Copies the style fields (from the tool through value 3 and its range:
// tool, colours, font, flags, public, copyable, the three values and their
// ranges) of one note into another, leaving place, text and points alone.
void GuiCopyToolStyle(const GuiGraphicNote& from, GuiGraphicNote& to);

// Taking up a tool: copies the tool's record into `current`; when the record
// holds no style yet the built-in defaults are applied and copied back into
// the record; then the style parts are set. Answers whether this was the
// tool's first use (the record had no style).
bool GuiTakeUpTool(int32_t command, GuiGraphicNote& current);

// Moves a stamp's text to the front of the list (cut to 100 characters),
// dropping the oldest beyond 20.
void GuiRememberStampText(const std::string& text);

// The properties dialog (150..156 by the note's dialog template), filled by
// the properties part. It edits `note` in place and answers the end code:
// OK keeps the edits, Cancel restores the note as it was. Unset: OK with the
// note as it is.
struct GuiGraphicPropsHookTable {
  std::function<int(CQvrView& view, GuiGraphicNote& note, bool isNew)> dialog;
  // Settings at start and shut-down (only while graphic notes exist).
  std::function<void()> readSettings;
  std::function<void()> writeSettings;
};
GuiGraphicPropsHookTable& GuiGraphicPropsHooks();

// What the properties dialog asks of the view, filled by the view's graphic
// part. Unset hooks do nothing.
struct GuiGraphicViewHookTable {
  // Repaints the note's area on the page at once (old and new extent).
  std::function<void(CQvrView& view, GuiGraphicNote& note)> repaintNote;
  std::function<void(CQvrView& view)> repaintView;
  std::function<void(CQvrView& view)> repaintThumbnails;
  // The note's rectangle on the screen, when the view can give it.
  std::function<std::optional<wxRect>(CQvrView& view, GuiGraphicNote& note)> noteScreenRect;
  // The page's rotation as shown: 0, 90, 180 or 270 degrees.
  std::function<int(CQvrView& view)> shownRotation;
  // Rebuilds the note's pen, brush or font after the dialog changed them and
  // measures a text box or stamp anew.
  std::function<void(CQvrView& view, GuiGraphicNote& note)> restyleNote;
};
GuiGraphicViewHookTable& GuiGraphicViewHooks();
