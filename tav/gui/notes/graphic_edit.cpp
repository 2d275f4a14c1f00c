// The drawing tools and the editing of graphic notes in the document view.
#include "tav/gui/notes/graphic_edit.h"

#include <wx/cursor.h>
#include <wx/menu.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/menus.h"
#include "platform/ui/resources.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/view_host.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/notes/graphic_tools.h"
#include "tav/gui/env/message.h"
#include "tav/gui/notes/page_notes.h"
#include "tav/gui/view/view_commands.h"

namespace gdi = ostrell::gdi;
using gdi::Point;
using gdi::Rect;

namespace {

// Turns mouse, key and menu events on a document view into new, moved, resized, erased or deleted
// graphic notes. The tool in hand, the drag, the selection and the caret are kept in the view's
// GuiPageNotes, which the handlers here share. A menu command takes up a tool, the press starts a
// drag, moves feed the outline, and the release lays the graphic out, links it into the view and
// sends it to the server. A text box differs: it is linked at the press, filled by keys as the top
// graphic, and stored when its editing ends. GuiInstallGraphicEditing connects these handlers to
// the view's hooks.
constexpr int32_t kFreehand = kGuiToolFreehand;
constexpr int32_t kHighlight = kGuiToolFreehand + 1;
constexpr int kDelete = 34030, kFront = 34031, kBack = 34032, kProperties = 34034;
constexpr int kStampDefaultText = 9630;

// Adding a half before the cast drops the fraction rounds values from zero up to the nearest whole
// number: 2.4 gives 2 and 2.5 gives 3.
int roundHalfUp(double v) { return static_cast<int>(v + 0.5); }

// A result up to and including QVR_SEV_NOTICE counts as success, so a mere notice neither raises a
// message nor makes GuiSaveNewGraphic throw the new graphic away.
bool editFailed(const QvrResult& r) { return r.severity > QVR_SEV_NOTICE; }
// The three permission checks answer false for a view without a document, so their callers need no
// null check of their own.
bool mayAdd(CQvrView& v) { return v.Doc() != nullptr && QvrCs_DocMayAddNote(v.Doc()) != 0; }
bool mayUpdate(CQvrView& v) { return v.Doc() != nullptr && QvrCs_DocMayUpdateNote(v.Doc()) != 0; }
bool mayDelete(CQvrView& v) { return v.Doc() != nullptr && QvrCs_DocMayDeleteNote(v.Doc()) != 0; }
// A note the user made and has not stored yet is the user's own to change.
bool mayChange(CQvrView& v, const GuiGraphicNote& g) { return g.serverNote == nullptr || mayUpdate(v); }

// The tool the mouse draws with. Select Graphic is a tool the menus check but
// it draws nothing and has no cursor: under it the mouse selects, moves and
// resizes graphics as with no tool at all.
int32_t drawingTool(const GuiPageNotes& s) { return s.tool == kGuiToolNone ? 0 : s.tool; }

void beep() {
  if (GuiViewCommandHooks().beep)
    GuiViewCommandHooks().beep();
  else
    wxBell();
}

// Converts the point in place, so callers that still need the old position must keep a copy. The
// engine is asked only while a document is open; false means p must not be used as a converted
// point.
bool convertEditPoint(CQvrView& view, Point& p, int direction) {
  return view.IsDocOpen() && view.Engine()->ConvertRect(view.DocView(), &p, direction) != 0;
}

// Takes the program's own cursor when the current resource library has that number and the stock
// cursor otherwise, so a tool still shows a cursor when the resources lack one.
wxCursor toolCursor(int number, wxStockCursor fallback) {
  ostrell::ui::ResourceLibrary* lib = ostrell::ui::ResourceLibrary::current();
  if (lib != nullptr && lib->hasCursor(number)) return lib->cursor(number);
  return wxCursor(fallback);
}

// Takes the mouse so that a drag goes on receiving moves and the release outside the window. The
// lost-capture handler is bound first, and once per notes state, because wxWidgets expects a
// capturing window to handle that event.
void capture(CQvrView& view) {
  GuiPageNotes& s = GuiPageNotesOf(view);
  if (!s.captureBound) {
    // A capture the system takes away ends the drag as a release would not:
    // the state is only dropped.
    view.Bind(wxEVT_MOUSE_CAPTURE_LOST, [&view](wxMouseCaptureLostEvent&) {
      // Looks the state up again instead of using s from the first capture, since the handler
      // outlives this call and the state may be absent by then.
      if (GuiPageNotes* st = GuiFindPageNotes(view)) {
        st->drawing = st->graphicDragging = st->rubberBand = false;
        st->dragOutline.reset();
      }
    });
    s.captureBound = true;
  }
  // Capturing a second time in the same window trips a wxWidgets assertion, hence the HasCapture
  // test; a window not on screen is left without the capture.
  if (view.IsShownOnScreen() && !view.HasCapture()) view.CaptureMouse();
}
// May be called whether or not a drag is on: without the test, ReleaseMouse would assert in a view
// that does not hold the capture.
void release(CQvrView& view) {
  if (view.HasCapture()) view.ReleaseMouse();
}

// The two-point wxRect constructor counts both corners as inside, so the result is one pixel wider
// than right minus left. With left 10, right 20 and grow 2 it spans 8 to 22, a width of 15.
wxRect toWx(const Rect& r, int grow = 0) {
  return wxRect(wxPoint(r.left - grow, r.top - grow), wxPoint(r.right + grow, r.bottom + grow));
}

// The rectangle the tool's outline covers now.
std::optional<wxRect> outlineArea(GuiPageNotes& s) {
  if (s.tool == kFreehand) {
    if (s.freehand.empty()) return std::nullopt;
    wxRect r(s.freehand.front(), s.freehand.front());
    // A rectangle built from the same point twice is one pixel in size, not empty; wxRect::Union
    // passes over empty rectangles, so zero-sized ones would not widen the area.
    for (const wxPoint& p : s.freehand) r.Union(wxRect(p, p));
    // The margin of two pixels takes in the pen's own width around the points, which would
    // otherwise leave traces after a repaint.
    return r.Inflate(2);
  }
  // Tools outside this range have no drag outline, and callers then repaint nothing. The two-point
  // rectangle below sorts its corners, so a drag up or to the left needs no special case.
  if (s.tool < kHighlight || s.tool > kGuiToolArrow) return std::nullopt;
  return wxRect(s.start, s.current).Inflate(2);
}

// The text set for the drawing tools wins over the one in the preferences, and the built-in
// resource text is the last resort.
std::string stampDefaultText() {
  if (!GuiGraphicTools().defaultStampText.empty()) return GuiGraphicTools().defaultStampText;
  if (!GuiApp().prefs.defaultStampText.empty()) return GuiApp().prefs.defaultStampText;
  return GuiGetText(kStampDefaultText);
}

// Characters of UTF-8 text, and the byte steps between them, so that a
// caret never stands inside a character.
size_t charCount(const std::string& t) {
  // Bytes of the form 10xxxxxx continue a character and are not counted. For example C3 A9 is two
  // bytes but counts as one character.
  return static_cast<size_t>(std::count_if(t.begin(), t.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}
// Steps over continuation bytes until a leading byte is reached. In the bytes 61 C3 A9 a caret at
// 3 goes back to 1, not 2; at 0 it stays.
size_t stepBack(const std::string& t, size_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && (t[at] & 0xC0) == 0x80) --at;
  return at;
}
// The counterpart of stepBack: in 61 C3 A9 a caret at 1 goes to 3. At the end of the text it
// stays, so the difference between result and caret is the byte length of the character, which the
// erasing code relies on.
size_t stepForward(const std::string& t, size_t at) {
  if (at >= t.size()) return t.size();
  ++at;
  while (at < t.size() && (t[at] & 0xC0) == 0x80) ++at;
  return at;
}
// Encodes one code point in one to four bytes; 0x20AC becomes E2 82 AC. Values from 0x110000 up
// give an empty string, which GuiTextBoxChar takes as nothing to insert.
std::string utf8Of(int c) {
  std::string out;
  const auto u = static_cast<uint32_t>(c);
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x110000) {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

// Repaints the old caret's place, works out the new one and repaints that. The scale has to be set
// before baseScale and drawScale are read, since both belong to the graphic last scaled. When the
// anchor cannot be converted the caret rectangle is left as it was.
void placeCaret(CQvrView& view, GuiGraphicNote& g) {
  GuiPageNotes& s = GuiPageNotesOf(view);
  if (s.caret) view.RefreshRect(s.caret->Inflate(1), false);
  GuiSetGraphicScale(view, g, true);
  Point o{roundHalfUp(s.baseScale * g.anchorX), roundHalfUp(s.baseScale * g.anchorY)};
  if (!convertEditPoint(view, o, kDocToWindow)) return;
  int cx = 0, cy = 0;
  // Besides the position this measures the text again and refreshes lineHeight and the extents, so
  // it has to come before the caret's height is computed.
  GuiTextCaretPos(view, g, cx, cy);
  const int height = std::max(1, roundHalfUp(g.lineHeight * s.drawScale));
  s.caret = wxRect(o.x + cx, o.y + cy, 2, height);
  view.RefreshRect(s.caret->Inflate(1), false);
}

// The graphic a command acts on.
GuiGraphicNote* actedOn(GuiPageNotes& s) {
  // A graphic the context menu was opened on goes before the selected one. It is handed out once
  // and then forgotten, so a later command cannot act on a pointer left over from an old menu.
  GuiGraphicNote* g = s.contextGraphic != nullptr ? s.contextGraphic : s.selected;
  s.contextGraphic = nullptr;
  return g;
}

void takeUpTool(CQvrView& view, int command) {
  GuiPageNotes& s = GuiPageNotesOf(view);
  // Choosing the tool already in hand puts it down again, so its menu item works as a toggle. This
  // comes before the permission check, so a tool can be put down even where no note may be added.
  if (s.tool != 0 && s.tool == command) {
    GuiEndToolUse(view);
    return;
  }
  if (!mayAdd(view)) return;
  // The tool record passed here is the pattern that layOut and the text box branch of the mouse
  // press later copy to make a new graphic.
  GuiTakeUpTool(command, s.toolRecord);
  s.freehand.clear();
  s.tool = command;
  // Select Graphic is kept in s.tool so the menus can check it, but it gets no cursor, matching
  // drawingTool, which reports it as no tool.
  if (command == kGuiToolNone) return;
  s.toolCursor = true;
  // Tool cursors are numbered in the order of the commands: freehand gets kCursorToolFirst itself,
  // the command after it kCursorToolFirst + 1.
  view.SetCursor(toolCursor(gui_ids::kCursorToolFirst + (command - kFreehand),
                            command == kFreehand ? wxCURSOR_PENCIL : wxCURSOR_CROSS));
}

// Asks before deleting. A graphic not yet stored needs no permission from the document, as it
// exists only in the view.
void deleteGraphic(CQvrView& view, GuiGraphicNote* g) {
  if (g == nullptr) return;
  if (g->serverNote != nullptr && !mayDelete(view)) return;
  if (!GuiConfirm(gui_ids::kTextGraphicDeleteAsk, {}, false)) return;
  // Repainting comes before unlinking, while the graphic is still part of the view's list.
  GuiInvalidateGraphic(view, *g);
  // Unlinking hands over ownership, so g stays valid through the selection test and the server
  // call and is freed when this method returns.
  std::unique_ptr<GuiGraphicNote> owned = GuiUnlinkGraphic(view, g);
  GuiPageNotes& s = GuiPageNotesOf(view);
  if (s.selected == g) GuiDeselect(view);
  if (owned && owned->serverNote != nullptr) {
    GuiBeginWait(false, gui_ids::kTextGraphicSaving);
    QvrResult r = QvrCs_DeleteNote(owned->serverNote);
    GuiEndWait();
    if (editFailed(r)) GuiReportResult(&r);
  }
  GuiRepaintGraphicThumbnail(view);
}

void restack(CQvrView& view, GuiGraphicNote* g, bool toTop) {
  if (g == nullptr) return;
  // The graphic is taken out of the list and put back at the other place. Only ownership moves, so
  // g still points at the same object afterwards; a null result means there is nothing to put
  // back.
  std::unique_ptr<GuiGraphicNote> owned = GuiUnlinkGraphic(view, g);
  if (!owned) return;
  GuiInvalidateGraphic(view, *g);
  GuiLinkGraphic(view, std::move(owned), toTop);
  GuiRepaintGraphicThumbnail(view);
}

void runProperties(CQvrView& view, GuiGraphicNote* g) {
  if (g == nullptr || !mayChange(view, *g)) return;
  GuiSetGraphicScale(view, *g, true);
  auto& dialog = GuiGraphicPropsHooks().dialog;
  // Without a dialog hook the answer counts as OK, so the graphic is then marked modified without
  // a question.
  const int code = dialog ? dialog(view, *g, false) : ostrell::ui::kIdOk;
  if (code == ostrell::ui::kIdOk) {
    g->modified = 1;
    // The dialog answers with no more than a button code, so it is unknown which part changed, and
    // pen, brush and font are all marked.
    g->penChanged = g->brushChanged = g->fontChanged = 1;
  }
  GuiInvalidateGraphic(view, *g);
}

// A new graphic laid out from the finished drag; null when nothing is made.
std::unique_ptr<GuiGraphicNote> layOut(CQvrView& view, GuiPageNotes& s) {
  // Starts from a copy of the tool record, which carries the chosen style, and clears what belongs
  // to one particular note. A null serverNote marks the graphic as not stored.
  auto g = std::make_unique<GuiGraphicNote>(s.toolRecord);
  g->scaleBasis = static_cast<float>(std::max(view.ClientWidth(), 1));
  g->text.clear();
  g->points.clear();
  g->serverNote = nullptr;
  g->empty = g->isNew = g->modified = 0;
  // Must run before zoomFactor is read just below; the factor turns window pixels into the
  // graphic's own units.
  GuiSetGraphicScale(view, *g, false);
  const double zoomFactor = s.zoomFactor;
  if (s.tool == kFreehand) {
    // Points are gathered by mouse moves, not by the press, so a plain click with the freehand
    // tool leaves the list empty and makes nothing.
    if (s.freehand.empty()) return nullptr;
    int minX = s.freehand[0].x, minY = s.freehand[0].y, maxX = minX, maxY = minY;
    for (const wxPoint& p : s.freehand) {
      minX = std::min(minX, p.x);
      minY = std::min(minY, p.y);
      maxX = std::max(maxX, p.x);
      maxY = std::max(maxY, p.y);
    }
    Point first{s.freehand[0].x, s.freehand[0].y};
    Point corner{minX, minY};
    if (!convertEditPoint(view, first, kWindowToDocument) || !convertEditPoint(view, corner, kWindowToDocument)) return nullptr;
    // The first point is held as a document position and the others as steps from the point
    // before. With window points (10,10) and (14,7) and a zoomFactor of 2 the step is (8,-6), the
    // anchor comes from the corner (10,7), and the extents are 8 by 6.
    g->points.resize(s.freehand.size());
    g->points[0].x = first.x;
    g->points[0].y = first.y;
    for (size_t i = 1; i < s.freehand.size(); ++i) {
      g->points[i].dx = static_cast<float>((s.freehand[i].x - s.freehand[i - 1].x) * zoomFactor);
      g->points[i].dy = static_cast<float>((s.freehand[i].y - s.freehand[i - 1].y) * zoomFactor);
    }
    g->anchorX = corner.x;
    g->anchorY = corner.y;
    g->extentWidth = static_cast<float>((maxX - minX) * zoomFactor);
    g->extentHeight = static_cast<float>((maxY - minY) * zoomFactor);
    return g;
  }
  Point at{s.start.x, s.start.y};
  if (!convertEditPoint(view, at, kWindowToDocument)) return nullptr;
  g->anchorX = at.x;
  g->anchorY = at.y;
  // A stamp has no drag: its anchor is where the button went down, and its size comes from
  // measuring the default text.
  if (s.tool == kGuiToolStamp) {
    g->text = stampDefaultText();
    GuiMeasureStampText(view, *g);
    return g;
  }
  if (s.tool < kHighlight || s.tool > kGuiToolArrow) return nullptr;
  // The extents keep their sign: a drag to the left gives a negative width with the anchor still
  // at the starting point. reshapeGraphic reads the signs to know which corner is the anchor.
  double ew = (s.current.x - s.start.x) * zoomFactor, eh = (s.current.y - s.start.y) * zoomFactor;
  // A click or a twitch still makes a shape the user can see and grab.
  if (std::abs(ew) < 3 && std::abs(eh) < 3) {
    // Applies when both extents are small: 1 by -2 becomes 3 by -3, keeping the direction, with
    // zero counted as positive. A line of 0 by 40 is left alone, so straight lines stay straight.
    ew = ew < 0 ? -3 : 3;
    eh = eh < 0 ? -3 : 3;
  }
  g->extentWidth = static_cast<float>(ew);
  g->extentHeight = static_cast<float>(eh);
  return g;
}

// Moves a graphic's anchor (and a freehand drawing's first point) so that
// its window origin moves by (dx, dy). False when the point is off the page.
bool shiftGraphic(CQvrView& view, GuiGraphicNote& g, int dx, int dy) {
  // Goes from anchor to document to window, adds the offset there, and converts back. With true
  // the scale takes stored anchors to document points, with false it takes document points back to
  // anchors, so the two calls cannot be merged. Nothing in the graphic changes when a conversion
  // fails.
  GuiSetGraphicScale(view, g, true);
  GuiPageNotes& s = GuiPageNotesOf(view);
  Point o{roundHalfUp(s.baseScale * g.anchorX) , roundHalfUp(s.baseScale * g.anchorY)};
  if (!convertEditPoint(view, o, kDocToWindow)) return false;
  Point moved{o.x + dx, o.y + dy};
  if (!convertEditPoint(view, moved, kWindowToDocument)) return false;
  GuiSetGraphicScale(view, g, false);
  const int ax = roundHalfUp(moved.x * s.baseScale), ay = roundHalfUp(moved.y * s.baseScale);
  // The first freehand point is a position and has to follow the anchor by the same amount. The
  // remaining points are steps from their predecessors and move along by themselves.
  if (!g.points.empty()) {
    g.points[0].x += ax - g.anchorX;
    g.points[0].y += ay - g.anchorY;
  }
  g.anchorX = ax;
  g.anchorY = ay;
  return true;
}

// Lays a graphic out over new window bounds, keeping the corner its
// extents' signs name as the anchor.
bool reshapeGraphic(CQvrView& view, GuiGraphicNote& g, const Rect& nb) {
  // A negative width means the anchor is the right side, a negative height the bottom. For bounds
  // from 10 to 50 with a negative width the anchor comes from 50 and the new width is -40 times
  // drawScale.
  const bool right = g.extentWidth < 0, bottom = g.extentHeight < 0;
  Point corner{right ? nb.right : nb.left, bottom ? nb.bottom : nb.top};
  if (!convertEditPoint(view, corner, kWindowToDocument)) return false;
  GuiSetGraphicScale(view, g, false);
  GuiPageNotes& s = GuiPageNotesOf(view);
  g.anchorX = roundHalfUp(corner.x * s.baseScale);
  g.anchorY = roundHalfUp(corner.y * s.baseScale);
  double w = std::abs(nb.right - nb.left) * s.drawScale, h = std::abs(nb.bottom - nb.top) * s.drawScale;
  // Keeps a graphic squeezed flat by a handle at least 3 units in both directions, the smallest
  // size layOut gives a click.
  w = std::max(w, 3.0);
  h = std::max(h, 3.0);
  g.extentWidth = static_cast<float>(right ? -w : w);
  g.extentHeight = static_cast<float>(bottom ? -h : h);
  return true;
}

// Offsets are applied to the bounds at the start of the drag, not to the last outline, so they do
// not add up. Handles 0 to 3 are the corners, 4 to 7 top, bottom, left and right. Sorting the
// sides lets a handle cross the opposite edge: left 10, right 50, handle 6 and dx 60 give 50 to
// 70.
Rect movedBounds(const GuiPageNotes& s, int dx, int dy) {
  Rect r = s.startBounds;
  switch (s.handle) {
    case 0: r.left += dx; r.top += dy; break;
    case 1: r.right += dx; r.top += dy; break;
    case 2: r.left += dx; r.bottom += dy; break;
    case 3: r.right += dx; r.bottom += dy; break;
    case 4: r.top += dy; break;
    case 5: r.bottom += dy; break;
    case 6: r.left += dx; break;
    case 7: r.right += dx; break;
    default: break;
  }
  return Rect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

// Both the old and the new frame are repainted, since the frame is drawn by GuiPaintEditing at the
// next paint and not here.
void showDragOutline(CQvrView& view, GuiPageNotes& s, const Rect& r) {
  if (s.dragOutline) view.RefreshRect(toWx(*s.dragOutline, 2), false);
  s.dragOutline = r;
  view.RefreshRect(toWx(r, 2), false);
}

// Walks a freehand drawing in window coordinates and lifts the pen on segments whose bounding box
// holds the mouse point. Points stay in the list, because later points are steps from earlier ones
// and would shift if one were removed.
void eraseSegments(CQvrView& view, int x, int y) {
  GuiGraphicNote* g = GuiHitTestNote(view, x, y, true);
  if (g == nullptr || g->tool != kFreehand || g->points.empty() || !mayChange(view, *g)) return;
  GuiSetGraphicScale(view, *g, true);
  GuiPageNotes& s = GuiPageNotesOf(view);
  Point first{roundHalfUp(g->points[0].x * s.baseScale), roundHalfUp(g->points[0].y * s.baseScale)};
  if (!convertEditPoint(view, first, kDocToWindow)) return;
  // Half the scaled pen width plus a margin: a scaled width of 4 gives 5 * -0.5 = -2.5, cut to -2,
  // hence 3 pixels around the segment.
  const int m = 1 - static_cast<int>((g->lineWidth * s.drawScale + 1) * -0.5);
  double tx = 0, ty = 0;
  Point previous = first;
  for (size_t i = 1; i < g->points.size(); ++i) {
    GuiFreehandPoint& p = g->points[i];
    // GuiTrueOffset takes the pen-up mark out of dx again, so segments erased earlier still carry
    // the position forward. The sums stay in double and are rounded per point, which keeps
    // rounding errors from piling up along a long drawing.
    tx += GuiTrueOffset(p.dx) * s.drawScale;
    ty += p.dy * s.drawScale;
    const Point at{first.x + roundHalfUp(tx), first.y + roundHalfUp(ty)};
    if (!GuiIsPenUp(p.dx)) {
      const Rect r{std::min(previous.x, at.x), std::min(previous.y, at.y), std::max(previous.x, at.x),
                   std::max(previous.y, at.y)};
      // Both edges are included, so a perfectly horizontal or vertical segment, whose box has no
      // thickness, can still be hit.
      if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom) {
        // The mark is added away from zero, so the sign of the step survives and the true offset
        // can be recovered.
        p.dx = p.dx < 0 ? p.dx - kGuiPenUpOffset : p.dx + kGuiPenUpOffset;
        view.RefreshRect(toWx(r, m), true);
        g->modified = 1;
      }
    }
    previous = at;
  }
}

void endDrag(CQvrView& view, GuiPageNotes& s) {
  s.drawing = s.graphicDragging = false;
  s.dragOutline.reset();
  s.handle = -1;
  release(view);
}

}  // namespace

// ---- Tools and selection ----

int GuiActiveTool(CQvrView& view) {
  GuiPageNotes* s = GuiFindPageNotes(view);
  return s != nullptr ? s->tool : 0;
}

// Counts the move and resize cursors as a tool as well. The mouse press uses this answer to decide
// between selecting a graphic and starting a drag on the selected one.
bool GuiToolActive(CQvrView& view) {
  GuiPageNotes* s = GuiFindPageNotes(view);
  return s != nullptr && (drawingTool(*s) != 0 || s->moveCursor || s->resizeCursor);
}

// Does nothing when no tool is in hand, so callers need not test first. The eraser's target is
// forgotten here too, so a later release cannot act on it.
void GuiEndToolUse(CQvrView& view) {
  GuiPageNotes* s = GuiFindPageNotes(view);
  if (s == nullptr || s->tool == 0) return;
  release(view);
  view.SetCursor(wxNullCursor);
  s->toolCursor = false;
  s->tool = 0;
  s->eraseMode = false;
  s->eraseTarget = nullptr;
  if (auto area = outlineArea(*s)) view.RefreshRect(*area, false);
  s->rubberBand = false;
  s->freehand.clear();
}

// Drops the selection without repainting the graphic, so a caller that wants its handles gone
// invalidates it beforehand. The move and resize cursors go as well, since they have a meaning
// only over a selected graphic.
void GuiDeselect(CQvrView& view) {
  GuiPageNotes& s = GuiPageNotesOf(view);
  s.selected = nullptr;
  GuiHostUpdateMenuBarState();
  if (s.moveCursor || s.resizeCursor) {
    release(view);
    view.SetCursor(wxNullCursor);
    s.moveCursor = s.resizeCursor = false;
  }
}

void GuiGraphicCommand(CQvrView& view, int command) {
  if (!GuiFrame().graphicNotes || view.Doc() == nullptr) return;
  GuiPageNotes& s = GuiPageNotesOf(view);
  // Existing notes are fetched before the command runs, so that it works on the full list.
  // notesShown is set even when the fetch reports an error, so the next command does not fetch
  // again.
  if (!s.notesShown && QvrCs_DocMayViewNotes(view.Doc()) != 0) {
    QvrResult r = GuiRetrieveNotes(view);
    s.notesShown = true;
    // The status pane blinks only while the document has notes not shown;
    // left on, it would say so for good and keep waking the program.
    view.StopNotesBlinking();
    if (editFailed(r)) GuiReportResult(&r);
  }
  // Comes before the command is carried out, because ending the editing may store the text box or
  // free an empty one.
  if (s.editingText) GuiEndTextEditing(view);
  // Called for tool commands too, although they ignore the graphic, because actedOn also clears
  // the context graphic.
  GuiGraphicNote* g = actedOn(s);
  if (command >= kFreehand && command <= kGuiToolNone) {
    if (s.selected != nullptr) {
      GuiInvalidateGraphic(view, *s.selected);
      GuiDeselect(view);
    }
    takeUpTool(view, command);
  } else if (command == kDelete) {
    deleteGraphic(view, g);
  } else if (command == kFront || command == kBack) {
    restack(view, g, command == kFront);
  } else if (command == kGuiToolEraser) {
    // The eraser makes no note, so it bypasses takeUpTool with its add permission and tool record;
    // the same command twice puts it down, as with the other tools.
    if (s.tool == kGuiToolEraser) {
      GuiEndToolUse(view);
    } else {
      GuiEndToolUse(view);
      s.tool = kGuiToolEraser;
      s.toolCursor = true;
      view.SetCursor(toolCursor(gui_ids::kCursorEraser, wxCURSOR_BULLSEYE));
    }
  } else if (command == kProperties) {
    runProperties(view, g);
  }
}

// ---- The mouse ----

bool GuiGraphicMouseDown(CQvrView& view, uint32_t, int x, int y) {
  // Returns true when the press was used here. There are four cases: ending a text box, selecting,
  // dragging the selected graphic, and starting a drawing tool.
  if (!GuiFrame().graphicNotes) return false;
  GuiPageNotes& s = GuiPageNotesOf(view);
  if (s.editingText) {
    // A click during text editing ends the editing and does no more, so it neither selects a
    // graphic nor starts a drag.
    GuiEndTextEditing(view);
    return true;
  }
  if (!GuiToolActive(view)) {
    // Selecting: the graphic under the point, or none.
    if (s.selected != nullptr) {
      GuiInvalidateGraphic(view, *s.selected);
      s.selected = nullptr;
    }
    GuiGraphicNote* hit = GuiHitTestNote(view, x, y, true);
    s.selected = hit;
    if (hit != nullptr) GuiInvalidateGraphic(view, *hit);
    GuiHostUpdateMenuBarState();
    s.handle = -1;
    s.dragOutline.reset();
    if (hit != nullptr && !s.moveCursor && mayChange(view, *hit)) {
      // Switching to the move cursor at once makes GuiToolActive true, so a second press in the
      // same place starts a move without a mouse move in between.
      s.moveCursor = true;
      view.SetCursor(wxCursor(wxCURSOR_SIZING));
    }
    return hit != nullptr;
  }
  s.start = s.current = wxPoint(x, y);
  s.drawing = true;
  s.rubberBand = false;
  s.dragOutline.reset();
  if (drawingTool(s) == 0) {
    // Moving or resizing the selected graphic.
    if (s.selected == nullptr) {
      s.drawing = false;
      return true;
    }
    s.toolRecord = *s.selected;
    // Live moves start again from this copy at each mouse move, so the shift is always measured
    // from the original position.
    s.savedCopy = *s.selected;
    s.lastMouse = wxPoint(x, y);
    s.graphicDragging = true;
    // A graphic without bounds falls back to a rectangle of no size at the mouse, so the outline
    // still has something to follow.
    s.startBounds = GuiGraphicBounds(view, *s.selected, false).value_or(Rect{x, y, x, y});
    capture(view);
    return true;
  }
  s.eraseMode = false;
  s.editingText = false;
  capture(view);
  if (s.tool == kGuiToolTextBox) {
    s.drawing = false;
    // Ends the tool, and with it the capture just taken, before the box is made: a text box needs
    // no drag, and from here on the keys do the work.
    GuiEndToolUse(view);
    Point at{x, y};
    // A press that cannot be converted creates nothing, and editingText must still be false at
    // this point so that keys are not taken for a box that does not exist.
    if (!convertEditPoint(view, at, kWindowToDocument)) return true;
    s.editingText = true;
    view.SetEditingText(true);
    auto g = std::make_unique<GuiGraphicNote>(s.toolRecord);
    g->page = view.GetCurrentPage();
    g->scaleBasis = static_cast<float>(std::max(view.ClientWidth(), 1));
    g->anchorX = at.x;
    g->anchorY = at.y;
    g->text.clear();
    g->textLength = 0;
    g->points.clear();
    g->serverNote = nullptr;
    g->penChanged = g->brushChanged = g->fontChanged = 1;
    // The box goes into the view's list before it has text or a server note. editedTextBox and
    // GuiEndTextEditing find it again as the top graphic, so nothing may be linked above it while
    // it is edited.
    GuiGraphicNote* linked = GuiLinkGraphic(view, std::move(g));
    GuiGraphicLineHeight(view, *linked);
    GuiSetGraphicScale(view, *linked, true);
    // The line height was measured and the scale set just above, so the caret shows at the click
    // with the right height before the first key.
    s.caret = wxRect(x, y, 2, std::max(1, roundHalfUp(linked->lineHeight * s.drawScale)));
    view.RefreshRect(s.caret->Inflate(1), false);
    s.insertMode = true;
    // The handlers are bound once and stay for later text boxes; outside editing GuiTextBoxChar
    // answers false and the key event is passed on.
    if (!s.charBound) {
      view.Bind(wxEVT_CHAR, [&view](wxKeyEvent& event) {
        // A key without a character (a function key, the keypad's arrows)
        // types nothing: its code would read as a letter beyond one byte.
        if (event.GetUnicodeKey() == WXK_NONE || !GuiTextBoxChar(view, static_cast<int>(event.GetUnicodeKey())))
          event.Skip();
      });
      // Losing the focus ends the editing as a click elsewhere does; after
      // the event, so the window taking the focus is not held up.
      view.Bind(wxEVT_KILL_FOCUS, [&view](wxFocusEvent& event) {
        event.Skip();
        if (GuiPageNotes* st = GuiFindPageNotes(view); st != nullptr && st->editingText) {
          CQvrView* v = &view;
          view.CallAfter([v] {
            // Tested again because the editing may have ended, for instance by a click, between
            // the focus event and this call.
            if (GuiPageNotes* again = GuiFindPageNotes(*v); again != nullptr && again->editingText) GuiEndTextEditing(*v);
          });
        }
      });
      s.charBound = true;
    }
    view.SetFocus();
    return true;
  }
  if (s.tool == kGuiToolStamp) {
    // Nothing is dragged for a stamp; the release recognises the tool itself and places the stamp
    // at s.start.
    s.drawing = false;
  } else if (s.tool == kGuiToolEraser) {
    // The eraser treats two kinds differently: freehand drawings lose segments while the mouse
    // moves, other graphics are remembered here and asked about at the release.
    s.eraseMode = true;
    GuiGraphicNote* hit = GuiHitTestNote(view, x, y, false);
    s.eraseTarget = hit != nullptr && hit->tool != kFreehand ? hit : nullptr;
  }
  return true;
}

// Handles, in this order, a tool moved without the button, erasing, drawing, dragging the selected
// graphic and plain hovering. Hovering returns false even when it changes the cursor, so the view
// goes on with its own handling.
bool GuiGraphicMouseMove(CQvrView& view, uint32_t keys, int x, int y) {
  GuiPageNotes* sp = GuiFindPageNotes(view);
  if (sp == nullptr || !GuiFrame().graphicNotes) return false;
  GuiPageNotes& s = *sp;
  const bool down = (keys & GuiMouseKeys::Left) != 0;
  if (drawingTool(s) != 0 && !down) {
    const bool inside = x >= 0 && y >= 0 && x < view.ClientWidth() && y < view.ClientHeight();
    if (!inside) release(view);
    return true;
  }
  if (s.tool == kGuiToolEraser) {
    if (s.eraseMode) eraseSegments(view, x, y);
    return true;
  }
  if (drawingTool(s) != 0) {
    if (!s.drawing) return true;
    // The old outline needs repainting only when one has been shown; rubberBand is still false at
    // the first move after a press.
    if (auto old = outlineArea(s); old && s.rubberBand) view.RefreshRect(*old, false);
    s.current = wxPoint(x, y);
    if (s.tool == kFreehand) s.freehand.push_back(s.current);
    s.rubberBand = true;
    if (auto now = outlineArea(s)) view.RefreshRect(*now, false);
    return true;
  }
  if (s.graphicDragging && s.selected != nullptr) {
    // Holds the mouse inside the window while the capture delivers positions beyond it: in a width
    // of 800 an x of 900 counts as 799.
    const int mx = std::clamp(x, 0, std::max(view.ClientWidth() - 1, 0));
    const int my = std::clamp(y, 0, std::max(view.ClientHeight() - 1, 0));
    const int dx = mx - s.start.x, dy = my - s.start.y;
    GuiGraphicNote& g = *s.selected;
    if (s.moveCursor && !s.resizeCursor) {
      // Graphics with fourthStyle set are changed during the drag; for the others just a dotted
      // frame follows the mouse, and the change is made at the release.
      if (g.fourthStyle != 0) {
        GuiInvalidateGraphic(view, g);
        GuiGraphicNote copy = s.savedCopy;
        // Restoring the copy replaces the whole record, so the live graphic's link to its server
        // note is carried over first.
        copy.serverNote = g.serverNote;
        g = copy;
        shiftGraphic(view, g, dx, dy);
        g.modified = 1;
        GuiInvalidateGraphic(view, g);
      } else {
        showDragOutline(view, s, Rect{s.startBounds.left + dx, s.startBounds.top + dy, s.startBounds.right + dx,
                                      s.startBounds.bottom + dy});
      }
    } else if (s.resizeCursor) {
      const Rect nb = movedBounds(s, dx, dy);
      if (g.fourthStyle != 0) {
        GuiInvalidateGraphic(view, g);
        reshapeGraphic(view, g, nb);
        g.modified = 1;
        GuiInvalidateGraphic(view, g);
      } else {
        showDragOutline(view, s, nb);
      }
    }
    s.lastMouse = wxPoint(mx, my);
    return true;
  }
  // Hovering: the move and resize cursors over the selected graphic.
  if (s.selected == nullptr || !mayChange(view, *s.selected)) return false;
  std::optional<Rect> b = GuiGraphicBounds(view, *s.selected, false);
  std::optional<Rect> wide = GuiGraphicBounds(view, *s.selected, true);
  if (!b || !wide) return false;
  int handle = -1;
  if (s.selected->resizable != 0) {
    const std::array<Rect, 8> handles = GuiHandleRects(*b);
    // The loop does not stop at the first hit, so where handles overlap on a small graphic the
    // later one wins, a side before a corner.
    for (int i = 0; i < 8; ++i)
      if (!handles[i].empty() && handles[i].left <= x && x < handles[i].right && handles[i].top <= y &&
          y < handles[i].bottom)
        handle = i;
  }
  const bool over = wide->left <= x && x <= wide->right && wide->top <= y && y <= wide->bottom;
  // A handle goes before the body of the graphic, and the two cursor flags exclude each other,
  // since the drag code chooses between moving and resizing by them.
  if (handle >= 0) {
    s.resizeCursor = true;
    s.moveCursor = false;
    s.handle = handle;
    // Listed in the order of the handle numbers in movedBounds: corners 0 and 3 share one
    // diagonal, 1 and 2 the other.
    static constexpr wxStockCursor kShapes[8] = {wxCURSOR_SIZENWSE, wxCURSOR_SIZENESW, wxCURSOR_SIZENESW,
                                                 wxCURSOR_SIZENWSE, wxCURSOR_SIZENS,   wxCURSOR_SIZENS,
                                                 wxCURSOR_SIZEWE,   wxCURSOR_SIZEWE};
    view.SetCursor(wxCursor(kShapes[handle]));
  } else if (over) {
    s.resizeCursor = false;
    s.handle = -1;
    // The cursor is set when the mouse enters the body or comes from a handle, not again at each
    // move over it.
    if (!s.moveCursor) view.SetCursor(wxCursor(wxCURSOR_SIZING));
    s.moveCursor = true;
  } else if (s.moveCursor || s.resizeCursor) {
    s.moveCursor = s.resizeCursor = false;
    s.handle = -1;
    view.SetCursor(wxNullCursor);
  }
  return false;
}

bool GuiGraphicMouseUp(CQvrView& view, uint32_t, int x, int y) {
  GuiPageNotes* sp = GuiFindPageNotes(view);
  if (sp == nullptr || !GuiFrame().graphicNotes) return false;
  GuiPageNotes& s = *sp;
  if (s.tool == kGuiToolEraser) {
    // The target is taken out of the state before the question is asked, so events arriving while
    // the dialog is open find no erasing in progress.
    GuiGraphicNote* target = s.eraseTarget;
    s.eraseTarget = nullptr;
    s.eraseMode = false;
    release(view);
    // The button has to come up over the same graphic it went down on; sliding off it before the
    // release cancels the erasing.
    if (target != nullptr && GuiHitTestNote(view, x, y, false) == target && mayChange(view, *target)) {
      GuiGraphicNote* before = s.selected;
      // The target is shown as selected while the question is open, so the user sees which graphic
      // is meant; the former selection returns afterwards.
      s.selected = target;
      GuiInvalidateGraphic(view, *target);
      if (GuiConfirm(gui_ids::kTextGraphicDeleteAsk, {}, false)) target->empty = 1;
      s.selected = before;
      GuiInvalidateGraphic(view, *target);
    }
    return true;
  }
  if (drawingTool(s) != 0) {
    if (s.rubberBand) {
      if (auto area = outlineArea(s)) view.RefreshRect(*area, false);
      s.rubberBand = false;
    }
    release(view);
    // The press clears drawing for a stamp, so the tool is tested as well; a release that belongs
    // to no drawing is swallowed here.
    const bool wasDrawing = s.drawing || s.tool == kGuiToolStamp;
    s.drawing = false;
    if (!wasDrawing) return true;
    // Has to run while s.tool and the freehand points are still there, so clearing the points and
    // ending the tool come later. When it makes nothing the tool stays in hand for another try.
    std::unique_ptr<GuiGraphicNote> g = layOut(view, s);
    s.freehand.clear();
    if (!g) return true;
    g->page = view.GetCurrentPage();
    g->penChanged = g->brushChanged = g->fontChanged = 1;
    GuiGraphicNote* linked = GuiLinkGraphic(view, std::move(g));
    GuiSetGraphicScale(view, *linked, true);
    GuiInvalidateGraphic(view, *linked);
    GuiRepaintGraphicThumbnail(view);
    // The tool is put down before the graphic is stored, because storing may open a dialog. One
    // choice of a tool thus makes one graphic.
    GuiEndToolUse(view);
    // May free the graphic when the user cancels or the server refuses it, so linked must not be
    // used after this call.
    GuiSaveNewGraphic(view, linked);
    return true;
  }
  if (s.graphicDragging) {
    GuiGraphicNote* g = s.selected;
    // An outline exists only after a move with a framed drag, so a press and release on the spot
    // changes nothing.
    if (g != nullptr && s.dragOutline) {
      const Rect outline = *s.dragOutline;
      view.RefreshRect(toWx(outline, 2), false);
      GuiInvalidateGraphic(view, *g);
      g->modified = 1;
      if (s.resizeCursor) {
        if (g->tool != kFreehand) reshapeGraphic(view, *g, outline);
      } else {
        // The distance is read off the frame: an outline at left 35 from a start at 20 moves the
        // graphic by 15.
        shiftGraphic(view, *g, outline.left - s.startBounds.left, outline.top - s.startBounds.top);
      }
      GuiInvalidateGraphic(view, *g);
      GuiRepaintGraphicThumbnail(view);
    }
    endDrag(view, s);
    return true;
  }
  if (s.selected != nullptr && s.selected->fourthStyle != 0) GuiInvalidateGraphic(view, *s.selected);
  // Read before endDrag clears it: the release counts as used when the press had started
  // something.
  const bool took = s.drawing;
  endDrag(view, s);
  return took;
}

// ---- Storing a new graphic ----

void GuiSaveNewGraphic(CQvrView& view, GuiGraphicNote* g) {
  // Takes a graphic already linked into the view through the properties dialog and on to the
  // server. When the dialog is cancelled, the document is gone or the server fails, the graphic is
  // freed, and the caller's pointer with it.
  if (g == nullptr) return;
  g->isNew = 1;
  g->isPublic = 1;
  auto& dialog = GuiGraphicPropsHooks().dialog;
  const int code = dialog ? dialog(view, *g, true) : ostrell::ui::kIdOk;
  if (code != ostrell::ui::kIdOk || view.Doc() == nullptr) {
    GuiInvalidateGraphic(view, *g);
    GuiFreeGraphic(view, g);
    return;
  }
  std::vector<uint8_t> buffer;
  // The coder runs twice, first to learn the size and then to fill a buffer of exactly that size.
  // With a size of zero or less the note is sent with an empty buffer.
  const int32_t size = GuiCodeGraphicNote(g, GuiCodeDirection::Size, nullptr, 0, false);
  if (size > 0) {
    buffer.resize(static_cast<size_t>(size));
    GuiCodeGraphicNote(g, GuiCodeDirection::Encode, buffer.data(), buffer.size(), false);
  }
  GuiBeginWait(false, gui_ids::kTextGraphicSaving);
  QvrResult r = QvrCs_AddGraphicNote(view.Doc(), g->isPublic != 0 ? 1 : 0, g->copyable != 0 ? 1 : 0, g->page,
                                     g->anchorX, g->anchorY, 0, g->text.c_str(), buffer.data(),
                                     static_cast<uint32_t>(buffer.size()));
  GuiEndWait();
  if (editFailed(r)) {
    GuiReportResult(&r);
    GuiInvalidateGraphic(view, *g);
    GuiFreeGraphic(view, g);
    return;
  }
  // Relies on the library putting a newly added note first in the document's list. From here on
  // serverNote is set, so the permission checks for stored notes apply.
  g->serverNote = QvrCs_GetFirstNote(view.Doc());
  // The text is taken over as the server holds it, so the view shows what was stored.
  if (g->serverNote != nullptr && g->serverNote->text != nullptr) g->text = g->serverNote->text;
  g->isNew = g->modified = 0;
  GuiInvalidateGraphic(view, *g);
}

void GuiMeasureStampText(CQvrView& view, GuiGraphicNote& g) {
  if (g.text.empty()) {
    g.extentWidth = g.extentHeight = 0;
    return;
  }
  // The one-pixel bitmap exists to provide a context for measuring text; nothing is drawn on it,
  // and it is kept between calls.
  static gdi::Bitmap bitmap(1, 1);
  static gdi::MemoryContext memory(bitmap);
  gdi::DeviceContext& dc = memory.dc();
  dc.save();
  gdi::LogFont f = GuiGraphicFont(view, g, false);
  // The angle is taken out of the font, so the extents describe the text lying flat, whatever the
  // stamp's slant.
  f.escapement = f.orientation = 0;
  dc.selectFont(f);
  const gdi::Size size = dc.textExtent(g.text);
  dc.restore();
  g.extentWidth = static_cast<float>(size.cx);
  g.extentHeight = static_cast<float>(size.cy);
}

// ---- Text boxes ----

void GuiTextCaretPos(CQvrView& view, GuiGraphicNote& g, int& x, int& y) {
  // Measures the whole box as well as the caret: it sets the line height, the extents and the box
  // size, and returns the caret's offset from the box's origin in scaled pixels.
  static gdi::Bitmap bitmap(1, 1);
  static gdi::MemoryContext memory(bitmap);
  gdi::DeviceContext& dc = memory.dc();
  dc.save();
  gdi::LogFont f = GuiGraphicFont(view, g, true);
  f.escapement = f.orientation = 0;
  dc.selectFont(f);
  g.lineHeight = dc.textExtent("A").cy;
  // During editing textLength holds the caret as a byte offset into the text, not the length; it
  // is limited to the text's range before use.
  const size_t caret = std::min(static_cast<size_t>(std::max(g.textLength, 0)), g.text.size());
  int widest = 0, total = 0, cx = 0, cy = 0;
  size_t lineStart = 0;
  // Runs one step past the last byte so the final line, which has no return, is counted too. In
  // "ab\rc" with the caret at 4 the second line starts at 3, cx is the width of "c" and cy one
  // line height. An empty text still has one line.
  for (size_t i = 0; i <= g.text.size(); ++i) {
    if (i < g.text.size() && g.text[i] != '\r') continue;
    const std::string line = g.text.substr(lineStart, i - lineStart);
    widest = std::max(widest, dc.textExtent(line).cx);
    if (caret >= lineStart && caret <= i) {
      cx = dc.textExtent(line.substr(0, caret - lineStart)).cx;
      cy = total;
    }
    total += g.lineHeight;
    lineStart = i + 1;
  }
  dc.restore();
  // The extents stay in the unscaled measure of the font, while the box size and the caret below
  // are multiplied by drawScale.
  g.extentWidth = static_cast<float>(widest);
  g.extentHeight = static_cast<float>(total);
  GuiSetGraphicScale(view, g, true);
  const double ds = GuiPageNotesOf(view).drawScale;
  g.textBoxWidth = roundHalfUp(widest * ds);
  g.textBoxHeight = roundHalfUp(total * ds);
  x = roundHalfUp(cx * ds);
  y = roundHalfUp(cy * ds);
}

namespace {

// The box being edited is not stored anywhere by pointer; it is the top graphic, provided it is a
// text box the server does not know yet.
GuiGraphicNote* editedTextBox(CQvrView& view) {
  GuiPageNotes* s = GuiFindPageNotes(view);
  if (s == nullptr || !s->editingText) return nullptr;
  GuiGraphicNote* top = GuiTopGraphic(view);
  return top != nullptr && top->tool == kGuiToolTextBox && top->serverNote == nullptr ? top : nullptr;
}

// Lines are parted by a single return. In "ab\rcd" the start for position 4 is 3, and the end for
// position 0 is 2, the return itself.
size_t lineStartOf(const std::string& t, size_t at) {
  while (at > 0 && t[at - 1] != '\r') --at;
  return at;
}
size_t lineEndOf(const std::string& t, size_t at) {
  while (at < t.size() && t[at] != '\r') ++at;
  return at;
}
// The byte at `column` characters into the line from `start`, or the line's end.
size_t columnIn(const std::string& t, size_t start, size_t column) {
  // Counts in characters, not bytes, and stops at the line's end, so moving into a shorter line
  // puts the caret behind its last character.
  size_t at = start;
  const size_t end = lineEndOf(t, start);
  for (size_t c = 0; c < column && at < end; ++c) at = stepForward(t, at);
  return std::min(at, end);
}

}  // namespace

// Handles the keys that move the caret or delete. While a box is edited it answers true even for
// keys it does not know, so they do not reach the view's own commands.
bool GuiTextBoxKey(CQvrView& view, int keyCode) {
  GuiGraphicNote* g = editedTextBox(view);
  if (g == nullptr) return false;
  std::string& t = g->text;
  size_t caret = std::min(static_cast<size_t>(std::max(g->textLength, 0)), t.size());
  bool changed = false;
  switch (keyCode) {
    case WXK_END: caret = t.size(); break;
    case WXK_HOME: caret = 0; break;
    case WXK_LEFT: caret = stepBack(t, caret); break;
    case WXK_RIGHT: caret = stepForward(t, caret); break;
    case WXK_UP:
    case WXK_DOWN: {
      const size_t start = lineStartOf(t, caret);
      const size_t column = charCount(t.substr(start, caret - start));
      if (keyCode == WXK_UP) {
        if (start == 0) break;
        // The byte before start is the previous line's return, which leads to that line's
        // beginning. In "abc\rde" with the caret at 6 the column is 2 and the caret goes to 2.
        caret = columnIn(t, lineStartOf(t, start - 1), column);
      } else {
        const size_t end = lineEndOf(t, caret);
        // On the last line there is nothing below, so the caret stays where it is.
        if (end >= t.size()) break;
        caret = columnIn(t, end + 1, column);
      }
      break;
    }
    case WXK_INSERT: GuiPageNotesOf(view).insertMode = !GuiPageNotesOf(view).insertMode; break;
    case WXK_DELETE:
      if (caret < t.size()) {
        // Invalidated before the text shrinks, so the area it covered is repainted too.
        GuiInvalidateGraphic(view, *g);
        t.erase(caret, stepForward(t, caret) - caret);
        changed = true;
      }
      break;
    default: return true;
  }
  g->textLength = static_cast<int32_t>(caret);
  // Also measures the changed text, so the invalidation that follows covers the box's new size.
  placeCaret(view, *g);
  if (changed) GuiInvalidateGraphic(view, *g);
  return true;
}

bool GuiTextBoxChar(CQvrView& view, int character) {
  GuiGraphicNote* g = editedTextBox(view);
  if (g == nullptr) return false;
  std::string& t = g->text;
  size_t caret = std::min(static_cast<size_t>(std::max(g->textLength, 0)), t.size());
  bool changed = false;
  if (character == WXK_BACK) {
    if (caret > 0) {
      GuiInvalidateGraphic(view, *g);
      const size_t from = stepBack(t, caret);
      t.erase(from, caret - from);
      caret = from;
      changed = true;
    }
  } else if (character == WXK_ESCAPE) {
    // As a click would: the editing ends once this key is done.
    CQvrView* v = &view;
    view.CallAfter([v] { v->OnLeftDown(GuiMouseKeys::Left, 0, 0); });
  } else if (character >= 0x20 || character == WXK_TAB || character == WXK_RETURN) {
    // A tab becomes one space and the Enter key the return that parts the lines; other characters
    // are stored as UTF-8.
    const std::string piece = character == WXK_TAB ? std::string(" ")
                              : character == WXK_RETURN ? std::string("\r")
                                                        : utf8Of(character);
    // The limit counts characters, line breaks included, and holds in overwrite mode too, even
    // though the length would not grow there.
    if (charCount(t) >= kGuiTextBoxMax) {
      beep();
    } else if (!piece.empty()) {
      // Overwriting stops at a line's end: with the caret at 2 in "ab\rc", typing x gives "abx\rc"
      // instead of eating the line break.
      const bool insert = GuiPageNotesOf(view).insertMode || caret >= t.size() || t[caret] == '\r';
      if (!insert) t.erase(caret, stepForward(t, caret) - caret);
      t.insert(caret, piece);
      // The caret is a byte offset, so it advances by the bytes of the character, which may be up
      // to four.
      caret += piece.size();
      changed = true;
    }
  }
  g->textLength = static_cast<int32_t>(caret);
  placeCaret(view, *g);
  if (changed) GuiInvalidateGraphic(view, *g);
  return true;
}

void GuiEndTextEditing(CQvrView& view) {
  GuiPageNotes* s = GuiFindPageNotes(view);
  if (s == nullptr) return;
  if (s->caret) view.RefreshRect(s->caret->Inflate(1), false);
  s->caret.reset();
  const bool was = s->editingText;
  // Cleared before the graphic is stored: the dialog opened there takes the focus, and the focus
  // handler must not end the same editing a second time.
  s->editingText = false;
  view.SetEditingText(false);
  if (!was) return;
  GuiGraphicNote* top = GuiTopGraphic(view);
  if (top == nullptr || top->tool != kGuiToolTextBox || top->serverNote != nullptr) return;
  // A box left without text is dropped without a question and without reaching the server.
  if (top->text.empty()) {
    GuiFreeGraphic(view, top);
    return;
  }
  GuiSaveNewGraphic(view, top);
}

void GuiEndGraphicEditing(CQvrView& view) {
  GuiPageNotes* s = GuiFindPageNotes(view);
  if (s == nullptr) return;
  GuiEndToolUse(view);
  if (s->editingText) {
    // Nothing is asked while the window goes: the unfinished text box is dropped.
    s->editingText = false;
    s->caret.reset();
    if (GuiGraphicNote* top = GuiTopGraphic(view); top != nullptr && top->serverNote == nullptr) GuiFreeGraphic(view, top);
  }
  release(view);
}

// ---- Painting the editing state ----

void GuiPaintEditing(CQvrView& view, gdi::DeviceContext& dc) {
  GuiPageNotes* s = GuiFindPageNotes(view);
  if (s == nullptr) return;
  // The context is put into plain window pixels, because the outline, the frame and the caret are
  // kept in window coordinates; the restore at the end gives the caller its own mapping back.
  dc.save();
  dc.setMapMode(gdi::MapMode::Text);
  dc.setWindowOrg({0, 0});
  dc.setViewportOrg({0, 0});
  dc.setRasterOp(gdi::RasterOp::CopyPen);
  dc.setBackgroundMode(gdi::BackgroundMode::Transparent);
  if (s->rubberBand && drawingTool(*s) != 0) {
    dc.selectPen(gdi::Pen{gdi::PenStyle::Dot, 0, gdi::rgb(0, 0, 0)});
    dc.selectBrush(gdi::Brush{gdi::BrushStyle::Null, 0});
    GuiDrawGraphic(view, dc, nullptr);
  }
  if (s->dragOutline) {
    // A dotted frame painted over the page; the next paint without it leaves
    // the page as it was.
    dc.selectPen(gdi::Pen{gdi::PenStyle::Dot, 0, gdi::rgb(0, 0, 0)});
    dc.selectBrush(gdi::Brush{gdi::BrushStyle::Null, 0});
    dc.rectangle(*s->dragOutline);
  }
  if (s->caret) {
    const wxRect& c = *s->caret;
    dc.fillRect(Rect{c.x, c.y, c.x + c.width, c.y + c.height}, gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(0, 0, 0)});
  }
  dc.restore();
}

// ---- The hooks ----

bool GuiGraphicEditingInstalled() {
  // Works because GuiInstallGraphicEditing stores a plain function pointer in toolActive; wrapped
  // in a lambda, the target type would no longer match and this would answer false.
  auto* f = GuiViewHooksTable().toolActive.target<bool (*)(CQvrView&)>();
  return f != nullptr && *f == &GuiToolActive;
}

void GuiInstallGraphicEditing() {
  GuiViewHooks& h = GuiViewHooksTable();
  h.toolActive = &GuiToolActive;
  h.deactivateTool = [](CQvrView& view) { GuiEndToolUse(view); };
  h.graphicMouseDown = [](CQvrView& view, uint32_t keys, int x, int y) { return GuiGraphicMouseDown(view, keys, x, y); };
  h.graphicMouseMove = [](CQvrView& view, uint32_t keys, int x, int y) { return GuiGraphicMouseMove(view, keys, x, y); };
  h.graphicMouseUp = [](CQvrView& view, uint32_t keys, int x, int y) { return GuiGraphicMouseUp(view, keys, x, y); };
  h.endTextEditing = [](CQvrView& view) { GuiEndTextEditing(view); };
  h.editKey = [](CQvrView& view, int key) { return GuiTextBoxKey(view, key); };
  h.graphicMenuAt = [](CQvrView& view, int x, int y) {
    GuiGraphicNote* g = GuiHitTestNote(view, x, y, true);
    if (g == nullptr) return false;
    GuiPageNotes& s = GuiPageNotesOf(view);
    // Set before the menu items are enabled, because graphicSelected counts the context graphic,
    // so the commands can apply to a graphic that is not selected.
    s.contextGraphic = g;
    std::optional<Rect> b = GuiGraphicBounds(view, *g, true);
    std::unique_ptr<wxMenu> menu(ostrell::ui::loadPopupMenu(gui_ids::kMenuGraphicNote));
    if (!menu) return true;
    // Held in a std::function so that it can call itself for submenus.
    std::function<void(wxMenu*)> apply = [&](wxMenu* m) {
      for (wxMenuItem* item : m->GetMenuItems()) {
        if (item->IsSeparator()) continue;
        if (item->IsSubMenu()) {
          apply(item->GetSubMenu());
          continue;
        }
        item->Enable(view.IsCommandEnabled(item->GetId()));
      }
    };
    apply(menu.get());
    // The menu opens just to the right of the graphic's top edge so as not to cover it, or at the
    // mouse when the bounds are not known.
    const wxPoint at = b ? wxPoint(b->right + 1, b->top + 1) : wxPoint(x, y);
    int chosen = 0;
    if (GuiViewHooksTable().trackPopup) {
      chosen = GuiViewHooksTable().trackPopup(&view, menu.get(), at);
    } else {
      chosen = view.GetPopupMenuSelectionFromUser(*menu, at);
      if (chosen == wxID_NONE) chosen = 0;
    }
    // A chosen command takes the context graphic through actedOn, which clears it; when nothing is
    // chosen it has to be cleared here.
    if (chosen != 0)
      view.RunCommand(chosen);
    else
      s.contextGraphic = nullptr;
    return true;
  };

  GuiViewCommandHooksTable& c = GuiViewCommandHooks();
  // The handler installed before is copied into the capture before being replaced, and runs after
  // this one with the same command.
  c.graphicCommand = [previous = c.graphicCommand](CQvrView& view, int command) {
    GuiGraphicCommand(view, command);
    if (previous) previous(view, command);
  };
  c.graphicSelected = [](CQvrView& view) {
    GuiPageNotes* s = GuiFindPageNotes(view);
    return s != nullptr && (s->selected != nullptr || s->contextGraphic != nullptr);
  };
  c.graphicNoteCount = [](CQvrView& view) {
    GuiPageNotes* s = GuiFindPageNotes(view);
    return s != nullptr ? static_cast<int>(s->graphics.size()) : 0;
  };
  c.activeToolCommand = [](CQvrView& view) { return GuiActiveTool(view); };
  c.rotatingGraphics = [](CQvrView& view, char letter) {
    // A tool in use holds points in window coordinates, which no longer fit the page once it is
    // turned, so it is put down first.
    GuiEndToolUse(view);
    GuiPageNotes* s = GuiFindPageNotes(view);
    if (s == nullptr) return;
    for (auto& g : s->graphics)
      if (g->hasText != 0) g->fontChanged = 1;
    if (letter != '0' && s->selected != nullptr) GuiDeselect(view);
  };

  GuiGraphicViewHookTable& v = GuiGraphicViewHooks();
  v.repaintNote = [](CQvrView& view, GuiGraphicNote& note) {
    GuiInvalidateGraphic(view, note);
    // Paints at once instead of waiting for the next paint event, so a change shows while the
    // caller is still busy.
    view.Update();
  };
  v.repaintView = [](CQvrView& view) { view.Refresh(false); };
  v.repaintThumbnails = [](CQvrView& view) { GuiRepaintGraphicThumbnail(view); };
  v.noteScreenRect = [](CQvrView& view, GuiGraphicNote& note) -> std::optional<wxRect> {
    std::optional<Rect> b = GuiGraphicBounds(view, note, true);
    if (!b) return std::nullopt;
    wxRect r = toWx(*b);
    return wxRect(view.ClientToScreen(r.GetTopLeft()), r.GetSize());
  };
  v.shownRotation = [](CQvrView& view) {
    switch (view.RotationLetter()) {
      case '9': return 90;
      case '1': return 180;
      case '2': return 270;
      default: return 0;
    }
  };
  v.restyleNote = [](CQvrView& view, GuiGraphicNote& note) {
    GuiInvalidateGraphic(view, note);
    note.penChanged = note.brushChanged = note.fontChanged = 1;
    if (note.tool == kGuiToolStamp) GuiMeasureStampText(view, note);
    if (note.tool == kGuiToolTextBox) {
      // Called for what it measures; the caret position it returns is not needed here.
      int x = 0, y = 0;
      GuiTextCaretPos(view, note, x, y);
    }
    // The second invalidation covers the size after measuring, the first one above the size
    // before.
    GuiInvalidateGraphic(view, note);
  };
}
