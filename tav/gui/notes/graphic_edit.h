// The drawing tools of the document view: taking up a tool (commands
// 34000..34008 and the eraser 34033), drawing a new graphic note with the
// mouse and storing it after the properties dialog, selecting, moving and
// resizing a graphic by its eight handles, erasing freehand strokes, delete,
// front and back, properties, the context menu 7004 and the editing of a
// text box with its caret.
//
// Outlines of the tools, of a move or resize and the caret are drawn by
// repainting (GuiPaintEditing, called from the view's paint), never by
// inverting the screen, so the page is whole again when they go.
//
// Rights: a new note needs QvrCs_DocMayAddNote; moving, resizing, erasing
// and restyling a stored note need QvrCs_DocMayUpdateNote; deleting needs
// QvrCs_DocMayDeleteNote.
#pragma once

#include <cstdint>

#include "platform/gdi/device_context.h"

class CQvrView;
struct GuiGraphicNote;

// The largest text of a text box, in characters.
inline constexpr size_t kGuiTextBoxMax = 1000;

// A view command 34000..34049.
void GuiGraphicCommand(CQvrView& view, int command);

// The active tool's command (0 for none); whether a tool, move or resize
// cursor is active.
int GuiActiveTool(CQvrView& view);
bool GuiToolActive(CQvrView& view);
// Gives up the tool: no tool, the arrow cursor.
void GuiEndToolUse(CQvrView& view);
void GuiDeselect(CQvrView& view);

// The mouse, as the view hands it (true when the tools took it).
bool GuiGraphicMouseDown(CQvrView& view, uint32_t keys, int x, int y);
bool GuiGraphicMouseMove(CQvrView& view, uint32_t keys, int x, int y);
bool GuiGraphicMouseUp(CQvrView& view, uint32_t keys, int x, int y);

// Text box editing: a navigation key (wx key codes: End, Home, the arrows,
// Insert, Delete) and a typed character (Backspace 8, Tab 9, Enter 13,
// Esc 27, any other is inserted). True when a text box is being edited.
bool GuiTextBoxKey(CQvrView& view, int keyCode);
bool GuiTextBoxChar(CQvrView& view, int character);
// Ends the editing: a text box with text goes on to the properties dialog
// and the server, an empty one is dropped.
void GuiEndTextEditing(CQvrView& view);
// The caret's offset from the text box's corner, window units.
void GuiTextCaretPos(CQvrView& view, GuiGraphicNote& graphic, int& x, int& y);

// A new graphic: the properties dialog, then the server. The graphic is the
// top of the view's list; it is dropped when the dialog is cancelled or the
// server refuses it.
void GuiSaveNewGraphic(CQvrView& view, GuiGraphicNote* graphic);
// The stamp's extent from its text in its font.
void GuiMeasureStampText(CQvrView& view, GuiGraphicNote& graphic);

// Draws the tool's outline, the move or resize outline and the caret.
void GuiPaintEditing(CQvrView& view, ostrell::gdi::DeviceContext& dc);
// At close: the tool and any editing end without storing anything new.
void GuiEndGraphicEditing(CQvrView& view);

// Fills the tools' hooks of the view (called by GuiInstallPageNotes).
void GuiInstallGraphicEditing();
// Whether the tools' hooks are in the view's table now.
bool GuiGraphicEditingInstalled();
