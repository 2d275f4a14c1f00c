// A document's notes on its pages: text notes as icons that can be hit,
// recoloured and dragged to a new place, graphic notes drawn with their tools
// at every zoom and rotation, the graphic under a point, and what a view
// stores when it closes (modified graphic notes, moved or recoloured icons).
//
// Each view keeps its own list of graphic notes (bottom first, top last: the
// top is drawn last and hit first) and its own editing state; the icon
// records of text notes are shared by every view of the same document, as
// the notes are. The drawing tools themselves are gui_graphic_edit.h.
//
// GuiInstallPageNotes() fills the view's hooks (GuiViewHooksTable,
// GuiViewCommandHooks, GuiGraphicViewHooks, GuiNotesHooks) once at start.
#pragma once

#include <wx/gdicmn.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/ui/resource_ids.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/gui/notes/graphic_note.h"

class CQvrView;
struct QvrNote;

namespace gui_ids {
inline constexpr ostrell::ui::TextId kTextGraphicSaving{9201};
inline constexpr ostrell::ui::TextId kTextGraphicDeleteAsk{10112};
inline constexpr int kCursorNoteDrag = 1602;
inline constexpr int kCursorToolFirst = 1604;  // + command - 34000
inline constexpr int kCursorEraser = 1613;
}  // namespace gui_ids

// Where a text note's icon is: the note's place in document units, where the
// icon was last put in the window, its colour letter and its label.
struct NoteIconPos {
  int32_t docX = 0, docY = 0;
  int32_t winX = 0, winY = 0;
  char colour = 'Y';
  int32_t labelWidth = 0;
  int32_t labelOffset = 0;  // negative when the label is wider than the icon
};

// The editing state of one view (the tools are gui_graphic_edit.cpp's).
struct GuiPageNotes {
  bool notesShown = false;
  // Graphic notes, bottom first.
  std::vector<std::unique_ptr<GuiGraphicNote>> graphics;
  GuiGraphicNote* selected = nullptr;
  GuiGraphicNote* contextGraphic = nullptr;
  GuiGraphicNote* eraseTarget = nullptr;
  // Scale factors, set for the graphic being drawn or converted.
  double zoomFactor = 1, baseScale = 1, drawScale = 1;

  // Tools.
  int32_t tool = 0;  // 0, 34000..34008 or the eraser
  GuiGraphicNote toolRecord;
  bool toolCursor = false, moveCursor = false, resizeCursor = false;
  int handle = -1;  // resize handle 0..7
  std::vector<wxPoint> freehand;  // window units
  wxPoint start, current, lastMouse;
  ostrell::gdi::Rect startBounds{};
  GuiGraphicNote savedCopy;
  bool drawing = false;  // a tool draws or a graphic is dragged
  bool rubberBand = false;
  bool graphicDragging = false;
  bool eraseMode = false;
  bool editingText = false;
  bool insertMode = false;
  // The outline of a move or resize, window units, while shown.
  std::optional<ostrell::gdi::Rect> dragOutline;
  // The text caret, window units, while shown.
  std::optional<wxRect> caret;
  bool captureBound = false;  // the view's capture-lost and character handlers are bound
  bool charBound = false;

  // A note icon being dragged: the note, the grab offset and the last
  // outline's position (none yet).
  QvrNote* draggedNote = nullptr;
  wxPoint grab;
  std::optional<wxPoint> iconOutline;
};

// The state of a view, made on first use; null for a view that has none.
GuiPageNotes& GuiPageNotesOf(CQvrView& view);
GuiPageNotes* GuiFindPageNotes(const CQvrView& view);

// The icon record of a text note, made on first use.
NoteIconPos& GuiNoteIconOf(QvrNote* note);
NoteIconPos* GuiFindNoteIcon(QvrNote* note);

// Graphic notes are enabled for the session (GRAPHIC_NOTES, dialog 151 and
// authority 8, decided by the main frame), shown (SHOWGRAPHICNOTES) and the
// view is not a find-all listing.
bool GuiGraphicNotesShown(CQvrView& view);

// Retrieves the document's notes and builds the icon records and the view's
// graphic notes. A graphic whose data does not decode is left out.
QvrResult GuiRetrieveNotes(CQvrView& view);

// ---- Note icons ----
QvrNote* GuiHitTestNoteIcon(CQvrView& view, int x, int y);
wxRect GuiNoteIconRect(CQvrView& view, const NoteIconPos& icon, int x, int y);
void GuiInvalidateNoteIcon(CQvrView& view, const NoteIconPos& icon);

// ---- Graphic notes ----
// Sets the three scale factors for a graphic, to the window or back.
void GuiSetGraphicScale(CQvrView& view, const GuiGraphicNote& graphic, bool toWindow);
// The graphic's rectangle in the window, with the margin of its line when
// asked; nothing when it has none (no text, off the page).
std::optional<ostrell::gdi::Rect> GuiGraphicBounds(CQvrView& view, const GuiGraphicNote& graphic, bool withMargin);
GuiGraphicNote* GuiHitTestNote(CQvrView& view, int x, int y, bool withMargin);
void GuiInvalidateGraphic(CQvrView& view, const GuiGraphicNote& graphic);
// Whether the graphic belongs on the current page.
bool GuiGraphicOnPage(CQvrView& view, const GuiGraphicNote& graphic);
// Draws every graphic of the page, then the selection frame.
void GuiDrawGraphics(CQvrView& view, ostrell::gdi::DeviceContext& dc);
// Draws one graphic in the context's pen, brush and font (the caller picks
// them); null draws the outline of the tool being used.
void GuiDrawGraphic(CQvrView& view, ostrell::gdi::DeviceContext& dc, GuiGraphicNote* graphic);
// Everything the view draws over the engine's page.
void GuiPaintPageNotes(CQvrView& view, ostrell::gdi::DeviceContext& dc);

// Links a graphic at the top (or the bottom) of the view's list; unlinks one
// (answers it); frees one (unlinked, deselected).
GuiGraphicNote* GuiLinkGraphic(CQvrView& view, std::unique_ptr<GuiGraphicNote> graphic, bool atTop = true);
std::unique_ptr<GuiGraphicNote> GuiUnlinkGraphic(CQvrView& view, GuiGraphicNote* graphic);
void GuiFreeGraphic(CQvrView& view, GuiGraphicNote* graphic);
GuiGraphicNote* GuiTopGraphic(CQvrView& view);

// The eight resize handles of a rectangle: 0 top-left, 1 top-right,
// 2 bottom-left, 3 bottom-right, 4 top, 5 bottom, 6 left, 7 right.
std::array<ostrell::gdi::Rect, 8> GuiHandleRects(const ostrell::gdi::Rect& bounds);

// The pen, brush and font a graphic is drawn with on this view.
ostrell::gdi::Pen GuiGraphicPen(CQvrView& view, const GuiGraphicNote& graphic);
ostrell::gdi::LogFont GuiGraphicFont(CQvrView& view, const GuiGraphicNote& graphic, bool forTextBox);
// The height of "A" in the graphic's font, logical units of its text.
int32_t GuiGraphicLineHeight(CQvrView& view, GuiGraphicNote& graphic);
// Text box lines (cut at carriage returns).
std::vector<std::string> GuiTextBoxLines(const std::string& text);

// Repaints the thumbnail cell of the graphic's page when thumbnails show.
void GuiRepaintGraphicThumbnail(CQvrView& view);

// At close: stores every modified graphic note and every moved or
// recoloured icon the user may update; reports the failures once; frees
// the view's graphics.
void GuiSavePageNotes(CQvrView& view);

// Fills every hook of the notes on the page and of the drawing tools.
void GuiInstallPageNotes();
