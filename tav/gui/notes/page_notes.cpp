// Notes on the page: icon records, the view's graphic notes, their geometry,
// hit tests and drawing, the icon drag, and storing at close.
#include "tav/gui/notes/page_notes.h"

#include <wx/cursor.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "platform/ui/resources.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/notes/graphic_edit.h"
#include "tav/gui/notes/graphic_tools.h"
#include "tav/gui/env/message.h"
#include "tav/gui/notes/note_icon.h"
#include "tav/gui/notes/notes_window.h"
#include "tav/gui/view/view_commands.h"

namespace gdi = ostrell::gdi;
using gdi::Point;
using gdi::Rect;

namespace {

// This is 1/57.3, the same 57.3 by which drawArrow turns radians into degrees, so an angle taken
// there to degrees and back keeps its value.
constexpr double kDegree = 0.017452006980802792;
constexpr double kFontBasis = 0.0014285714285714286;  // 1/700

int rounded(double v) { return static_cast<int>(v + 0.5); }

// The states are keyed by the view's address, so an entry must go when its view closes; the
// closing hook erases it after the notes are stored. A new view at the same address would
// otherwise inherit the old one's graphics and selection.
std::map<const CQvrView*, std::unique_ptr<GuiPageNotes>>& pageNoteStates() {
  static std::map<const CQvrView*, std::unique_ptr<GuiPageNotes>> map;
  return map;
}
// Icon records are keyed by the note alone, so all views of a document share them and a drag in
// one view moves the icon in the others. GuiSavePageNotes and the noteFreed hook take entries out.
// References into the map stay valid while other notes are added.
std::unordered_map<QvrNote*, NoteIconPos>& icons() {
  static std::unordered_map<QvrNote*, NoteIconPos> map;
  return map;
}

bool lineData(CQvrView& view) { return view.Doc() != nullptr && view.Doc()->viewerClass == kViewerLine; }
bool listing(CQvrView& view) { return view.DocView() != nullptr && view.DocView()->listing != 0; }
// A missing document or a zoom of zero or less counts as 100, which keeps GuiSetGraphicScale from
// dividing by zero.
int32_t zoomOf(CQvrView& view) {
  int32_t z = view.Doc() != nullptr ? view.Doc()->view.zoom : 100;
  return z > 0 ? z : 100;
}

// A context to measure text when no paint is running.
gdi::DeviceContext& measureContext() {
  // The bitmap is declared first so that it is destroyed after the context that draws on it. The
  // context is shared, so each user brackets its font change with save and restore.
  static gdi::Bitmap bitmap(1, 1);
  static gdi::MemoryContext memory(bitmap);
  return memory.dc();
}

// GuiNoteIconOf and GuiNoteIconRect measure with this font and drawNoteIcons draws with it. A
// different font in one of them would make the repaint rectangle miss part of the name.
gdi::LogFont labelFont() {
  gdi::LogFont f;
  f.height = -11;
  f.faceName = "MS Sans Serif";
  return f;
}

// A size of zero or less means the geometry was not set yet: the first call then takes the user's
// preference, held between the smallest and largest icon size. Once a size is set, this function
// no longer looks at the preference.
int iconSize() {
  GuiNoteIconGeometry& g = GuiPageIconGeometry();
  if (g.size <= 0) {
    const int32_t s = std::clamp(static_cast<int32_t>(GuiApp().prefs.stickySize), kGuiIconSizeMin, kGuiIconSizeMax);
    GuiSetNoteIconGeometry(g, s, 0, 0);
  }
  return g.size;
}

// Converts the point in place and answers false when the document is not open or the engine
// reports failure; callers must not use the point then.
bool convertPagePoint(CQvrView& view, Point& p, int direction) {
  if (!view.IsDocOpen()) return false;
  return view.Engine()->ConvertRect(view.DocView(), &p, direction) != 0;
}

// The window corner of an icon, turned with the page so the note's corner
// stays on the same corner of the page.
std::optional<Point> iconWindowPos(CQvrView& view, const NoteIconPos& icon) {
  Point p{icon.docX, icon.docY};
  if (!convertPagePoint(view, p, kDocToWindow)) return std::nullopt;
  const char r = view.RotationLetter();
  const int s = iconSize();
  // With an icon size of 32 and a converted point of (200, 300), the drawn corner is (200, 268) at
  // '9', (168, 268) at '1' and (168, 300) at '2'.
  if (r == '9' || r == '1') p.y -= s;
  if (r == '2' || r == '1') p.x -= s;
  return p;
}

bool textNoteOnPage(CQvrView& view, QvrNote* n) {
  // position holds the page at 0 and the page coordinates x and y at 1 and 2.
  return n->kind == 'T' && n->deleted == 0 && n->position[0] == view.GetCurrentPage();
}

// The answer is in tenths of a degree, the unit of a font's escapement: '9' is a quarter turn, '1'
// a half and '2' three quarters. Other letters, '0' among them, count as unturned.
int rotationTenths(char letter) {
  switch (letter) {
    case '9': return 900;
    case '1': return 1800;
    case '2': return 2700;
    default: return 0;
  }
}

}  // namespace

// Makes the state when the view has none. Code that should do nothing for a view without notes
// calls GuiFindPageNotes instead, which adds no entry.
GuiPageNotes& GuiPageNotesOf(CQvrView& view) {
  auto& slot = pageNoteStates()[&view];
  if (!slot) slot = std::make_unique<GuiPageNotes>();
  return *slot;
}

GuiPageNotes* GuiFindPageNotes(const CQvrView& view) {
  auto it = pageNoteStates().find(&view);
  return it == pageNoteStates().end() ? nullptr : it->second.get();
}

// The note must not be null. The place and colour are copied from it on the first call only; after
// that the record keeps its own place, which a drag changes, until GuiSavePageNotes compares the
// two.
NoteIconPos& GuiNoteIconOf(QvrNote* note) {
  auto [it, made] = icons().try_emplace(note);
  if (made) {
    NoteIconPos& icon = it->second;
    icon.docX = note->position[1];
    icon.docY = note->position[2];
    icon.colour = note->colour;
    gdi::DeviceContext& dc = measureContext();
    dc.save();
    dc.selectFont(labelFont());
    icon.labelWidth = dc.textExtent(note->user).cx;
    dc.restore();
    // The offset is negative when the name is wider than the icon: with size 32 and a name of 50
    // pixels it is -9, so the name starts 9 pixels left of the icon.
    icon.labelOffset = (iconSize() - icon.labelWidth) / 2;
  }
  return it->second;
}

NoteIconPos* GuiFindNoteIcon(QvrNote* note) {
  auto it = icons().find(note);
  return it == icons().end() ? nullptr : &it->second;
}

// Drawing and hit testing both ask this, so a graphic that is not shown cannot be picked with the
// mouse.
bool GuiGraphicNotesShown(CQvrView& view) {
  return GuiFrame().graphicNotes && GuiGraphicTools().showGraphicNotes != 0 && !listing(view);
}

GuiGraphicNote* GuiTopGraphic(CQvrView& view) {
  GuiPageNotes& s = GuiPageNotesOf(view);
  return s.graphics.empty() ? nullptr : s.graphics.back().get();
}

// The end of the list is the top: GuiDrawGraphics paints from front to back of the list, and
// GuiHitTestNote searches it from the end. The view's state owns the graphic afterwards; the
// returned pointer is only for use.
GuiGraphicNote* GuiLinkGraphic(CQvrView& view, std::unique_ptr<GuiGraphicNote> graphic, bool atTop) {
  GuiPageNotes& s = GuiPageNotesOf(view);
  GuiGraphicNote* raw = graphic.get();
  if (atTop)
    s.graphics.push_back(std::move(graphic));
  else
    s.graphics.insert(s.graphics.begin(), std::move(graphic));
  return raw;
}

// Hands ownership to the caller without destroying the graphic, and answers null when the view
// does not hold it. The pointers to it in the view's state are left as they are; GuiFreeGraphic
// clears those.
std::unique_ptr<GuiGraphicNote> GuiUnlinkGraphic(CQvrView& view, GuiGraphicNote* graphic) {
  GuiPageNotes& s = GuiPageNotesOf(view);
  auto it = std::find_if(s.graphics.begin(), s.graphics.end(), [&](auto& g) { return g.get() == graphic; });
  if (it == s.graphics.end()) return nullptr;
  std::unique_ptr<GuiGraphicNote> out = std::move(*it);
  s.graphics.erase(it);
  return out;
}

void GuiFreeGraphic(CQvrView& view, GuiGraphicNote* graphic) {
  GuiPageNotes& s = GuiPageNotesOf(view);
  // The state's plain pointers are cleared before the graphic goes, or the next paint or click
  // would use freed memory. The graphic itself is destroyed when the result of GuiUnlinkGraphic is
  // dropped.
  if (s.selected == graphic) s.selected = nullptr;
  if (s.contextGraphic == graphic) s.contextGraphic = nullptr;
  if (s.eraseTarget == graphic) s.eraseTarget = nullptr;
  GuiUnlinkGraphic(view, graphic);
}

// May be called again for the same view: notes that already have an icon record or a linked
// graphic keep theirs, with any change made since, and only new ones are added. Without a document
// it answers an empty result.
QvrResult GuiRetrieveNotes(CQvrView& view) {
  QvrResult r{};
  if (view.Doc() == nullptr) return r;
  GuiPageNotes& s = GuiPageNotesOf(view);
  if (view.Opened()) GuiBeginWait(false, gui_ids::kTextGraphicSaving);
  r = QvrCs_RetrieveNotes(view.Doc());
  if (view.Opened()) GuiEndWait();
  s.notesShown = true;
  for (QvrNote* n = QvrCs_GetFirstNote(view.Doc()); n != nullptr; n = QvrCs_GetNextNote(n)) {
    if (n->kind == 'T') {
      // This must be asked before GuiNoteIconOf, which makes the record and would let every note
      // look known.
      const bool fresh = GuiFindNoteIcon(n) == nullptr;
      NoteIconPos& icon = GuiNoteIconOf(n);
      if (fresh && view.Opened() && textNoteOnPage(view, n)) GuiInvalidateNoteIcon(view, icon);
      continue;
    }
    if (n->graphicData == nullptr || n->deleted != 0) continue;
    // A graphic is recognised by its note pointer, so a second fetch neither doubles it nor
    // overwrites edits that are not stored yet.
    const bool known = std::any_of(s.graphics.begin(), s.graphics.end(), [&](auto& g) { return g->serverNote == n; });
    if (known) continue;
    auto g = std::make_unique<GuiGraphicNote>();
    // The data comes from other users: the decoder keeps to its length and a
    // note it cannot read is left out rather than drawn from garbage.
    if (GuiCodeGraphicNote(g.get(), GuiCodeDirection::Decode, static_cast<uint8_t*>(n->graphicData), n->graphicLength,
                           false) == kGuiGraphicBadRecord ||
        GuiToolIndex(g->tool) < 0)
      continue;
    g->penChanged = g->brushChanged = g->fontChanged = 1;
    GuiSetToolStyleParts(*g);
    // Scope, copy right, page, anchor and text are set from the note record after decoding, so
    // they replace whatever the decoder left in these fields.
    g->isPublic = n->isPublic;
    g->copyable = n->copyable;
    g->page = n->position[0];
    g->anchorX = n->position[1];
    g->anchorY = n->position[2];
    g->text = n->text != nullptr ? n->text : "";
    g->serverNote = n;
    GuiGraphicNote* linked = GuiLinkGraphic(view, std::move(g));
    if (view.Opened() && GuiGraphicOnPage(view, *linked)) GuiInvalidateGraphic(view, *linked);
  }
  if (view.Opened() && GuiFrame().thumbnails) GuiRepaintGraphicThumbnail(view);
  return r;
}

// ---- Note icons ----

QvrNote* GuiHitTestNoteIcon(CQvrView& view, int x, int y) {
  // These are the conditions under which drawNoteIcons paints nothing, so an icon that is not on
  // the screen is never hit.
  if (listing(view) || GuiApp().prefs.showNotes == 0 || view.Doc() == nullptr) return nullptr;
  GuiPageNotes* s = GuiFindPageNotes(view);
  if (s == nullptr || !s->notesShown) return nullptr;
  const int size = iconSize();
  // The search runs from the last note back because drawNoteIcons paints from the first on: where
  // icons overlap, the one painted last lies on top and is found first.
  for (QvrNote* n = QvrCs_GetLastNote(view.Doc()); n != nullptr; n = QvrCs_GetPrevNote(n)) {
    if (!textNoteOnPage(view, n)) continue;
    NoteIconPos* icon = GuiFindNoteIcon(n);
    if (icon == nullptr) continue;
    std::optional<Point> at = iconWindowPos(view, *icon);
    if (!at) continue;
    // The right and bottom edges are outside: an icon of size 32 at x 10 takes 10 to 41.
    if (at->x <= x && x < at->x + size && at->y <= y && y < at->y + size) return n;
  }
  return nullptr;
}

namespace {

// Where the user id under an icon starts: centred under the icon, but never
// left of the window's edge, where an icon near it would lose the start of
// the name.
int labelLeft(const NoteIconPos& icon, int x) { return std::max(x + icon.labelOffset, 0); }

}  // namespace

// Covers the icon and, when showNotes is 2, the user name below it, for an icon drawn at x, y.
// With x 5, size 32 and a name of 60 pixels, the offset is -14 and the name is held at 0, so left
// becomes -1 and right 62.
wxRect GuiNoteIconRect(CQvrView&, const NoteIconPos& icon, int x, int y) {
  const bool labels = GuiApp().prefs.showNotes == 2;
  const int size = iconSize();
  int labelHeight = 0;
  if (labels) {
    gdi::DeviceContext& dc = measureContext();
    dc.save();
    dc.selectFont(labelFont());
    labelHeight = dc.textMetrics().height;
    dc.restore();
  }
  const int left = std::min(x, labels ? labelLeft(icon, x) : x) - 1;
  const int top = y - 1;
  const int right = std::max(x + size, labels ? labelLeft(icon, x) + icon.labelWidth : 0) + 2;
  const int bottom = y + size + labelHeight + 2;
  // A wxRect made from two points counts both corners as inside, hence the minus one.
  return wxRect(wxPoint(left, top), wxPoint(right - 1, bottom - 1));
}

// Uses the window place kept in the record, the one drawNoteIcons last set or a drag left, and not
// a place worked out anew from the page.
void GuiInvalidateNoteIcon(CQvrView& view, const NoteIconPos& icon) {
  if (GuiApp().prefs.showNotes == 0) return;
  view.RefreshRect(GuiNoteIconRect(view, icon, icon.winX, icon.winY), false);
}

namespace {

void drawNoteIcons(CQvrView& view, gdi::DeviceContext& dc) {
  GuiPageNotes* s = GuiFindPageNotes(view);
  if (s == nullptr || !s->notesShown || listing(view) || GuiApp().prefs.showNotes == 0 || view.Doc() == nullptr) return;
  // The icons are drawn in plain window pixels, so mapping and origins are reset here, and the
  // restore at the end gives the caller its own settings back.
  dc.save();
  dc.setMapMode(gdi::MapMode::Text);
  dc.setWindowOrg({0, 0});
  dc.setViewportOrg({0, 0});
  dc.selectFont(labelFont());
  dc.setTextColour(gdi::rgb(255, 0, 0));
  dc.setBackgroundMode(gdi::BackgroundMode::Opaque);
  dc.setBackgroundColour(gdi::rgb(255, 255, 255));
  dc.setTextAlign(gdi::TextAlign::Left | gdi::TextAlign::Top);
  const int size = iconSize();
  for (QvrNote* n = QvrCs_GetFirstNote(view.Doc()); n != nullptr; n = QvrCs_GetNextNote(n)) {
    // The dragged icon is left out at its old place; its outline is drawn after the loop instead.
    if (!textNoteOnPage(view, n) || n == s->draggedNote) continue;
    NoteIconPos& icon = GuiNoteIconOf(n);
    std::optional<Point> at = iconWindowPos(view, icon);
    if (!at) {
      // Off every window, so nothing hits it.
      icon.winX = 2 * wxSystemSettings::GetMetric(wxSYS_SCREEN_X);
      icon.winY = 2 * wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
      continue;
    }
    icon.winX = at->x;
    icon.winY = at->y;
    // The name starts one pixel row inside the icon's square and is drawn first, so the icon is
    // painted over that shared row.
    if (GuiApp().prefs.showNotes == 2) dc.textOut({labelLeft(icon, at->x), at->y + size - 1}, n->user);
    GuiDrawNoteIcon(GuiPageIconGeometry(), dc, GuiNoteIconBrush(n->colour), at->x, at->y);
  }
  // The dragged icon's outline, drawn by repainting.
  if (s->draggedNote != nullptr && s->iconOutline) {
    GuiDrawNoteIcon(GuiPageIconGeometry(), dc, gdi::Brush{gdi::BrushStyle::Null, 0}, s->iconOutline->x,
                    s->iconOutline->y);
  }
  dc.restore();
}

}  // namespace

// ---- Graphic notes: scale, bounds, hit test ----

void GuiSetGraphicScale(CQvrView& view, const GuiGraphicNote& g, bool toWindow) {
  // Writes the scale into the view's state, where graphicOrigin, GuiGraphicPen and GuiDrawGraphic
  // read it, so it must be set anew for each graphic. With zoom 150, a window 800 wide and a basis
  // of 1000, the factors are 1.5 and 0.8, together 1.2; the other direction gives the inverse,
  // about 0.83. A basis of zero counts as the present width.
  GuiPageNotes& s = GuiPageNotesOf(view);
  const double zoom = zoomOf(view);
  const double width = std::max(view.ClientWidth(), 1);
  const double basis = g.scaleBasis > 0 ? g.scaleBasis : width;
  if (toWindow) {
    s.zoomFactor = zoom * 0.01;
    s.baseScale = lineData(view) ? 1.0 : width / basis;
  } else {
    s.zoomFactor = 100.0 / zoom;
    s.baseScale = lineData(view) ? 1.0 : basis / width;
  }
  s.drawScale = s.zoomFactor * s.baseScale;
}

bool GuiGraphicOnPage(CQvrView& view, const GuiGraphicNote& g) {
  return g.onEveryPage != 0 || g.page == view.GetCurrentPage();
}

namespace {

std::optional<Point> graphicOrigin(CQvrView& view, const GuiGraphicNote& g) {
  const GuiPageNotes& s = GuiPageNotesOf(view);
  // Only the base scale is applied, as the point still goes through the engine's page conversion.
  // Extents do not go through it and take drawScale, which includes the zoom. The scale must have
  // been set towards the window.
  Point p{rounded(s.baseScale * g.anchorX), rounded(s.baseScale * g.anchorY)};
  if (!convertPagePoint(view, p, kDocToWindow)) return std::nullopt;
  return p;
}

int shownAngle(char letter) { return rotationTenths(letter) / 10; }

// The four corners of a stamp turned by `angle` degrees.
std::array<Point, 4> stampCorners(Point o, int w, int h, double angleDegrees, bool straight) {
  const double a = angleDegrees * kDegree;
  const int d = static_cast<int>(std::sqrt(double(w) * w + double(h) * h));
  // The corners run from the anchor along the top edge, to the opposite corner, then to the foot
  // of the left edge. The opposite corner is found by the diagonal's angle from the left edge, so
  // x takes the sine and y the cosine. For 40 by 30 at angle 0 the diagonal is 50 and the corner
  // is (40, 30).
  const double b = a + std::atan2(double(w), double(h));
  std::array<Point, 4> c{};
  c[0] = o;
  c[1] = {o.x + static_cast<int>(w * std::cos(-a)), o.y + static_cast<int>(w * std::sin(-a))};
  c[2] = {o.x + static_cast<int>(d * std::sin(b)), o.y + static_cast<int>(d * std::cos(b))};
  c[3] = {o.x + static_cast<int>(h * std::sin(a)), o.y + static_cast<int>(h * std::cos(a))};
  // The casts cut fractions off, so the diagonal corner can fall a pixel short of the other two;
  // an upright box is squared by copying their coordinates.
  if (straight) {
    c[2].x = c[1].x;
    c[3].y = c[2].y;
  }
  return c;
}

// Multiplied by drawScale the basis cancels out, so line width follows the present window: at zoom
// 100 in a window 1400 wide, a width of 1 draws 2 pixels whatever the basis was. Line data takes
// widths and font heights unscaled.
double penFactor(CQvrView& view, const GuiGraphicNote& g) {
  return lineData(view) ? 1.0 : (g.scaleBasis > 0 ? g.scaleBasis : std::max(view.ClientWidth(), 1)) * kFontBasis;
}

}  // namespace

// Sets the view's scale to this graphic as a side effect. Answers nothing when the anchor cannot
// be converted or a text box or stamp has no text.
std::optional<Rect> GuiGraphicBounds(CQvrView& view, const GuiGraphicNote& g, bool withMargin) {
  GuiSetGraphicScale(view, g, true);
  const GuiPageNotes& s = GuiPageNotesOf(view);
  std::optional<Point> origin = graphicOrigin(view, g);
  if (!origin) return std::nullopt;
  int minX = origin->x, minY = origin->y, maxX = origin->x, maxY = origin->y;
  auto take = [&](Point p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  };
  if (g.tool == kGuiToolTextBox) {
    if (g.text.empty()) return std::nullopt;
    // The box size is the one drawTextBox last stored, in window pixels; it is negative where the
    // box lies left of and above the anchor, which the minimum and maximum in take allow for.
    take({origin->x + g.textBoxWidth, origin->y + g.textBoxHeight});
  } else if (g.tool == kGuiToolStamp) {
    if (g.text.empty()) return std::nullopt;
    const int w = std::abs(rounded(s.drawScale * g.extentWidth));
    const int h = std::abs(rounded(s.drawScale * g.extentHeight));
    for (Point p : stampCorners(*origin, w, h, g.value2, false)) take(p);
  } else {
    take({origin->x + rounded(s.drawScale * g.extentWidth), origin->y + rounded(s.drawScale * g.extentHeight)});
  }
  // Half the drawn line width plus a little: a line width of 3 at scale 1 gives 1 + 2 = 3 pixels
  // on each side.
  const int m = withMargin ? 1 - static_cast<int>((g.lineWidth * s.drawScale + 1) * -0.5) : 0;
  return Rect{minX - m, minY - m, maxX + m, maxY + m};
}

GuiGraphicNote* GuiHitTestNote(CQvrView& view, int x, int y, bool withMargin) {
  if (!GuiGraphicNotesShown(view)) return nullptr;
  GuiPageNotes& s = GuiPageNotesOf(view);
  // Goes from the top of the list down, so the graphic painted last is picked first. The whole
  // bounding box counts as a hit, edges included.
  for (auto it = s.graphics.rbegin(); it != s.graphics.rend(); ++it) {
    GuiGraphicNote& g = **it;
    if (g.empty != 0 || !GuiGraphicOnPage(view, g)) continue;
    std::optional<Rect> b = GuiGraphicBounds(view, g, withMargin);
    if (b && b->left <= x && x <= b->right && b->top <= y && y <= b->bottom) return &g;
  }
  return nullptr;
}

void GuiInvalidateGraphic(CQvrView& view, const GuiGraphicNote& g) {
  std::optional<Rect> b = GuiGraphicBounds(view, g, true);
  // A text box has its size only once it is drawn: until then its bounds are
  // its corner, and a paint of that alone would leave the rest unshown.
  const bool unmeasured = g.tool == kGuiToolTextBox && g.textBoxWidth == 0 && g.textBoxHeight == 0;
  if (!b || unmeasured) {
    view.Refresh(false);
    return;
  }
  int grow = 0;
  if (g.tool == kGuiToolArrow) {
    const double dx = b->right - b->left, dy = b->bottom - b->top;
    // The two strokes of the arrow head can reach outside the box of the shaft, so the repaint
    // grows by their length. A box of 30 by 40 has a diagonal of 50, and with value3 at 20 it
    // grows by 10.
    grow += static_cast<int>(std::sqrt(dx * dx + dy * dy) * g.value3 * 0.01);
  }
  // The handles of the selected graphic stand out up to 3 pixels from its box, and must be
  // repainted with it.
  if (GuiPageNotesOf(view).selected == &g) grow += 4;
  // One more pixel each way: the rectangle's right and bottom edges are in it.
  view.RefreshRect(wxRect(wxPoint(b->left - grow - 1, b->top - grow - 1), wxPoint(b->right + grow + 1, b->bottom + grow + 1)),
                   false);
}

// The order is top left, top right, bottom left, bottom right, then the middles of the top,
// bottom, left and right sides. A side shorter than 13 pixels gets no middle handles; their
// rectangles stay empty, and a user of the array must skip them as GuiDrawGraphics does.
std::array<Rect, 8> GuiHandleRects(const Rect& b) {
  std::array<Rect, 8> h{};
  h[0] = {b.left - 3, b.top - 3, b.left + 1, b.top + 1};
  h[1] = {b.right - 1, b.top - 3, b.right + 3, b.top + 1};
  h[2] = {b.left - 3, b.bottom - 1, b.left + 1, b.bottom + 3};
  h[3] = {b.right - 1, b.bottom - 1, b.right + 3, b.bottom + 3};
  const int w = b.right - b.left, ht = b.bottom - b.top;
  if (w >= 13) {
    const int x = b.left + (w - 4) / 2;
    h[4] = {x, h[0].top, x + 4, h[0].bottom};
    h[5] = {x, h[2].top, x + 4, h[2].bottom};
  }
  if (ht >= 13) {
    const int y = b.top + (ht - 4) / 2;
    h[6] = {h[0].left, y, h[0].right, y + 4};
    h[7] = {h[1].left, y, h[1].right, y + 4};
  }
  return h;
}

// ---- Drawing ----

gdi::Pen GuiGraphicPen(CQvrView& view, const GuiGraphicNote& g) {
  // Without a line the pen is a null pen, which drawStamp tests for before it draws its fill
  // smaller.
  if (g.hasLine == 0 || g.lineWidth <= 0) return gdi::Pen{gdi::PenStyle::Null, 0, 0};
  const GuiPageNotes& s = GuiPageNotesOf(view);
  // The scale must have been set for this graphic before. A thin line never falls below one pixel,
  // so it stays visible at a small zoom.
  const int width = std::max(1, rounded(g.lineWidth * s.drawScale * penFactor(view, g)));
  return gdi::Pen{gdi::PenStyle::Solid, width, g.lineColour};
}

gdi::LogFont GuiGraphicFont(CQvrView& view, const GuiGraphicNote& g, bool forTextBox) {
  gdi::LogFont f;
  // The height leaves drawScale out: drawTextBox and drawStamp draw their text under a mapping
  // that applies it, and scaling here as well would count it twice.
  f.height = static_cast<int>(g.font.height * penFactor(view, g));
  f.width = g.font.width;
  // A text box's lines run the way its box is laid out on the turned page;
  // a stamp adds its own angle to the page's.
  int turn = rotationTenths(view.RotationLetter());
  // Swaps the quarter turns for a text box: 900 becomes 2700 and 2700 becomes 900, while 0 and
  // 1800 stay.
  if (forTextBox && (turn == 900 || turn == 2700)) turn = 3600 - turn;
  f.escapement = (g.value2 * 10 + turn) % 3600;
  f.orientation = f.escapement;
  f.weight = g.font.weight;
  f.italic = g.font.italic != 0;
  f.underline = g.font.underline != 0;
  f.strikeOut = g.font.strikeOut != 0;
  // The length is bounded because a name that fills the whole field has no terminating zero.
  f.faceName.assign(g.font.faceName, strnlen(g.font.faceName, kGuiFaceNameSize));
  if (f.faceName.empty()) f.faceName = "Arial";
  return f;
}

int32_t GuiGraphicLineHeight(CQvrView& view, GuiGraphicNote& g) {
  gdi::DeviceContext& dc = measureContext();
  dc.save();
  gdi::LogFont f = GuiGraphicFont(view, g, false);
  // The angles are cleared so that the height is that of an upright line. The result does not
  // include drawScale.
  f.escapement = f.orientation = 0;
  dc.selectFont(f);
  g.lineHeight = dc.textExtent("A").cy;
  dc.restore();
  return g.lineHeight;
}

std::vector<std::string> GuiTextBoxLines(const std::string& text) {
  // There is always at least one line, even for an empty text. Only the carriage return breaks:
  // "a", two returns and "b" give three lines, the middle one empty.
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

namespace {

void drawTextBox(CQvrView& view, gdi::DeviceContext& dc, GuiGraphicNote& g, Point origin) {
  if (g.text.empty()) return;
  const GuiPageNotes& s = GuiPageNotesOf(view);
  const double ds = s.drawScale > 0 ? s.drawScale : 1;
  dc.save();
  gdi::LogFont upright = GuiGraphicFont(view, g, true);
  // The turn is put aside while the lines are measured upright, and set again for drawing the
  // text.
  const int escapement = upright.escapement;
  upright.escapement = upright.orientation = 0;
  dc.selectFont(upright);
  const std::vector<std::string> lines = GuiTextBoxLines(g.text);
  int widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, dc.textExtent(l).cx);
  g.lineHeight = dc.textExtent("A").cy;
  const int lh = g.lineHeight;
  const int high = lh * static_cast<int>(lines.size());
  // The ratio of 100 to k makes one unit drawScale pixels: a scale of 1.25 gives k 125. The line
  // height and widths below stay in unscaled units.
  const int k = rounded(ds * 100);
  dc.setMapMode(gdi::MapMode::Anisotropic);
  dc.setWindowExt({100, 100});
  dc.setViewportExt({k, k});
  // Divided by the scale so that the mapping brings the anchor back to its window place: 500 at
  // scale 1.25 becomes 400 and is drawn at 500.
  const Point c{rounded(origin.x / ds), rounded(origin.y / ds)};
  Rect box{};
  int dirX = 0, dirY = 0;  // where the next line goes
  switch (view.RotationLetter()) {
    case '1': box = {c.x - widest, c.y - high, c.x, c.y}; dirY = -1; break;
    case '9': box = {c.x, c.y, c.x + high, c.y + widest}; dirX = 1; break;
    case '2': box = {c.x - high, c.y - widest, c.x, c.y}; dirX = -1; break;
    default: box = {c.x, c.y, c.x + widest, c.y + high}; dirY = 1; break;
  }
  dc.rectangle(box);
  // The size is stored in window pixels with its direction from the anchor, because
  // GuiGraphicBounds adds it to the anchor without knowing the turn. Bounds of a text box are
  // therefore those of its last paint.
  const int w = rounded((box.right - box.left) * ds), h = rounded((box.bottom - box.top) * ds);
  switch (view.RotationLetter()) {
    case '1': g.textBoxWidth = -w; g.textBoxHeight = -h; break;
    case '2': g.textBoxWidth = -w; g.textBoxHeight = -h; break;
    default: g.textBoxWidth = w; g.textBoxHeight = h; break;
  }
  gdi::LogFont turned = upright;
  turned.escapement = turned.orientation = escapement;
  dc.selectFont(turned);
  dc.setTextAlign(gdi::TextAlign::Left | gdi::TextAlign::Top);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int n = static_cast<int>(i);
    Point at = c;
    if (dirY > 0) at.y += n * lh;
    if (dirY < 0) at.y -= n * lh;  // the text is upside down: its top faces the box's bottom
    if (dirX > 0) at.x += (n + 1) * lh;
    if (dirX < 0) at.x -= (n + 1) * lh;
    dc.textOut(at, lines[i]);
  }
  dc.restore();
}

void drawStamp(CQvrView& view, gdi::DeviceContext& dc, GuiGraphicNote& g, Point origin, Point far) {
  if (g.text.empty()) return;
  const GuiPageNotes& s = GuiPageNotesOf(view);
  const int w = std::abs(far.x - origin.x), h = std::abs(far.y - origin.y);
  // The page's turn is added to the stamp's own angle here; for that reason GuiDrawGraphic passes
  // the stamp's extent without turning it.
  double angle = shownAngle(view.RotationLetter()) + g.value2;
  if (angle > 360) angle -= 360;
  // Squaring the corners against rounding suits only an upright stamp; on a
  // turned page it would fold the box into a triangle.
  const std::array<Point, 4> c = stampCorners(origin, w, h, angle, g.value2 == 0 && angle == 0);
  // Selecting a pen answers the one before it, so the current pen is read by selecting a null pen
  // and at once putting the old one back.
  const gdi::Pen pen = dc.selectPen(gdi::Pen{gdi::PenStyle::Null, 0, 0});
  dc.selectPen(pen);
  std::array<Point, 4> area = c;
  if (g.transparent != 0 && g.filled != 0 && pen.style != gdi::PenStyle::Null) {
    // The mask fill would darken the outline a second time: keep it inside.
    const double a = angle * kDegree, k = pen.width / 2.0;
    // u runs along the top edge and v along the left edge, both of length one. The signs move each
    // corner inwards by half the pen's width: with a pen of 4 on an upright stamp, the first
    // corner moves 2 right and 2 down.
    const double ux = std::cos(-a), uy = std::sin(-a), vx = std::sin(a), vy = std::cos(a);
    const int su[4] = {1, -1, -1, 1}, sv[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i)
      area[i] = {c[i].x + rounded(k * (su[i] * ux + sv[i] * vx)), c[i].y + rounded(k * (su[i] * uy + sv[i] * vy))};
  }
  // The fill is drawn without a pen and the outline without a fill, so the two can have different
  // corners.
  dc.selectPen(gdi::Pen{gdi::PenStyle::Null, 0, 0});
  dc.polygon(area);
  dc.selectPen(pen);
  const gdi::Brush brush = dc.selectBrush(gdi::Brush{gdi::BrushStyle::Null, 0});
  // The first corner is repeated because a polyline does not close itself.
  const Point outline[5] = {c[0], c[1], c[2], c[3], c[0]};
  dc.polyline(outline);
  dc.selectBrush(brush);
  const double ds = s.drawScale > 0 ? s.drawScale : 1;
  dc.save();
  const int k = rounded(ds * 100);
  dc.setMapMode(gdi::MapMode::Anisotropic);
  dc.setWindowExt({100, 100});
  dc.setViewportExt({k, k});
  gdi::LogFont f = GuiGraphicFont(view, g, false);
  dc.selectFont(f);
  dc.setTextAlign(gdi::TextAlign::Left | gdi::TextAlign::Top);
  dc.textOut({rounded(origin.x / ds), rounded(origin.y / ds)}, g.text);
  dc.restore();
}

void drawArrow(gdi::DeviceContext& dc, const GuiGraphicNote& g, Point o, Point far) {
  const Point shaft[2] = {o, far};
  dc.polyline(shaft);
  const double dx = std::abs(far.x - o.x), dy = std::abs(far.y - o.y);
  // value3 is the length of the head's strokes as a percentage of the shaft, and value2 their
  // angle from the shaft in degrees. From (0, 0) to (100, 0) with 20 and 30, the length is 20 and
  // the strokes end at (83, -9) and (83, 9), the fractions being cut off.
  const int length = static_cast<int>(std::sqrt(dx * dx + dy * dy) * g.value3 * 0.01);
  if (length <= 0) return;
  const double a1 = (std::atan2(dy, dx) * 57.3 - g.value2) * kDegree;
  const double a2 = (std::atan2(dx, dy) * 57.3 - g.value2) * kDegree;
  // The signs point from the tip back towards the start, since the angles are worked out from
  // lengths without a sign.
  const int sx = o.x < far.x ? -1 : 1, sy = o.y < far.y ? -1 : 1;
  const Point b1[2] = {far, {far.x + sx * static_cast<int>(length * std::cos(a1)), far.y + sy * static_cast<int>(length * std::sin(a1))}};
  const Point b2[2] = {far, {far.x + sx * static_cast<int>(length * std::sin(a2)), far.y + sy * static_cast<int>(length * std::cos(a2))}};
  dc.polyline(b1);
  dc.polyline(b2);
}

Rect normalised(Point a, Point b) {
  return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

// With null it draws the outline of the drag in progress from the state's start, current and
// freehand points. For a graphic, the caller must have set the scale and selected pen, brush, font
// and raster operation, as GuiDrawGraphics does.
void GuiDrawGraphic(CQvrView& view, gdi::DeviceContext& dc, GuiGraphicNote* graphic) {
  GuiPageNotes& s = GuiPageNotesOf(view);
  if (graphic == nullptr) {
    // The outline of the tool being used, in window units.
    const int32_t tool = s.tool;
    if (tool == kGuiToolFreehand) {
      if (s.freehand.size() >= 2) {
        std::vector<Point> pts;
        for (const wxPoint& p : s.freehand) pts.push_back({p.x, p.y});
        dc.polyline(pts);
      }
      return;
    }
    const Point a{s.start.x, s.start.y}, b{s.current.x, s.current.y};
    if (tool == kGuiToolFreehand + 3) {
      dc.ellipse(normalised(a, b));
    } else if (tool == kGuiToolFreehand + 4 || tool == kGuiToolArrow) {
      const Point line[2] = {a, b};
      dc.polyline(line);
    } else if (tool == kGuiToolFreehand + 1 || tool == kGuiToolFreehand + 2) {
      dc.rectangle(normalised(a, b));
    }
    return;
  }
  GuiGraphicNote& g = *graphic;
  std::optional<Point> origin = graphicOrigin(view, g);
  if (!origin) return;
  double ex = g.extentWidth, ey = g.extentHeight;
  // The extent is stored for the unturned page and follows its rotation here. A stamp is left out
  // because its corners are turned by angle in drawStamp.
  if (g.tool != kGuiToolStamp && view.IsDocOpen()) view.Engine()->RotatePoint(view.DocView(), &ex, &ey);
  const Point far{origin->x + rounded(ex * s.drawScale), origin->y + rounded(ey * s.drawScale)};
  switch (g.tool - kGuiToolFreehand) {
    case 0: {
      if (g.points.empty()) {
        // The mark makes later paints and hit tests pass over a graphic that has nothing to show.
        g.empty = 1;
        return;
      }
      Point first{rounded(g.points[0].x * s.baseScale), rounded(g.points[0].y * s.baseScale)};
      if (!convertPagePoint(view, first, kDocToWindow)) return;
      dc.moveTo(first);
      // The steps are summed as fractions and rounded only for each drawn point, so errors do not
      // add up: ten steps of 0.4 end at 4, while rounding each step would end at 0.
      double tx = 0, ty = 0;
      bool drew = false;
      for (size_t i = 1; i < g.points.size(); ++i) {
        // The stored dx also carries the pen-up mark. GuiTrueOffset gives the plain offset to add,
        // while GuiIsPenUp below must be asked with the stored value.
        double dx = GuiTrueOffset(g.points[i].dx), dy = g.points[i].dy;
        if (view.IsDocOpen()) view.Engine()->RotatePoint(view.DocView(), &dx, &dy);
        tx += dx * s.drawScale;
        ty += dy * s.drawScale;
        const Point to{first.x + rounded(tx), first.y + rounded(ty)};
        if (GuiIsPenUp(g.points[i].dx)) {
          dc.moveTo(to);
        } else {
          dc.lineTo(to);
          drew = true;
        }
      }
      // A stroke made only of moves with the pen up leaves nothing on the page and is marked empty
      // too.
      if (!drew) g.empty = 1;
      break;
    }
    case 1:
    case 2: dc.rectangle(normalised(*origin, far)); break;
    case 3: dc.ellipse(normalised(*origin, far)); break;
    case 4: {
      const Point line[2] = {*origin, far};
      dc.polyline(line);
      break;
    }
    case 5: drawArrow(dc, g, *origin, far); break;
    case 6: drawTextBox(view, dc, g, *origin); break;
    case 7: drawStamp(view, dc, g, *origin, far); break;
    default: break;
  }
}

void GuiDrawGraphics(CQvrView& view, gdi::DeviceContext& dc) {
  GuiPageNotes* sp = GuiFindPageNotes(view);
  if (sp == nullptr || !GuiGraphicNotesShown(view) || sp->graphics.empty()) return;
  if (GuiGlobals().noRepaint && !GuiFrame().thumbnails) return;
  GuiPageNotes& s = *sp;
  dc.save();
  dc.setMapMode(gdi::MapMode::Text);
  dc.setWindowOrg({0, 0});
  dc.setViewportOrg({0, 0});
  dc.setTextAlign(gdi::TextAlign::Left);
  for (auto& owned : s.graphics) {
    GuiGraphicNote& g = *owned;
    if (g.empty != 0 || !GuiGraphicOnPage(view, g)) continue;
    // The scale comes before the pen, because GuiGraphicPen works out its width from it.
    GuiSetGraphicScale(view, g, true);
    dc.selectPen(GuiGraphicPen(view, g));
    dc.selectBrush(g.hasFill != 0 && g.filled != 0 ? gdi::Brush{gdi::BrushStyle::Solid, g.fillColour}
                                                   : gdi::Brush{gdi::BrushStyle::Null, 0});
    if (g.hasText != 0) {
      dc.selectFont(GuiGraphicFont(view, g, g.tool == kGuiToolTextBox));
      dc.setTextColour(g.textColour);
      dc.setBackgroundMode(gdi::BackgroundMode::Transparent);
    }
    g.penChanged = g.brushChanged = g.fontChanged = 0;
    // MaskPen combines the drawn colour with what is already there by a bitwise AND, so the page
    // shows through; CopyPen covers it.
    dc.setRasterOp(g.transparent != 0 ? gdi::RasterOp::MaskPen : gdi::RasterOp::CopyPen);
    GuiDrawGraphic(view, dc, &g);
  }
  // Set back before the selection frame, which would otherwise be drawn in the mode of the last
  // graphic.
  dc.setRasterOp(gdi::RasterOp::CopyPen);
  if (s.selected != nullptr && !s.graphicDragging && s.selected->empty == 0 && GuiGraphicOnPage(view, *s.selected)) {
    if (std::optional<Rect> b = GuiGraphicBounds(view, *s.selected, false)) {
      dc.selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, gdi::rgb(0, 0, 0)});
      dc.selectBrush(gdi::Brush{gdi::BrushStyle::Null, 0});
      dc.rectangle(*b);
      if (s.selected->resizable != 0)
        for (const Rect& h : GuiHandleRects(*b))
          if (!h.empty()) dc.fillRect(h, gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(0, 0, 0)});
    }
  }
  dc.restore();
}

void GuiPaintPageNotes(CQvrView& view, gdi::DeviceContext& dc) {
  // The order decides what covers what: graphics lie over the icons and the editing marks over
  // both. The mouse hook follows it by offering a press to the graphics before the icons.
  drawNoteIcons(view, dc);
  GuiDrawGraphics(view, dc);
  GuiPaintEditing(view, dc);
}

void GuiRepaintGraphicThumbnail(CQvrView& view) {
  if (GuiFrame().thumbnails && GuiViewCommandHooks().repaintThumbnails) GuiViewCommandHooks().repaintThumbnails(view);
}

// ---- Storing at close ----

void GuiSavePageNotes(CQvrView& view) {
  GuiPageNotes* s = GuiFindPageNotes(view);
  QvrOpenDoc* doc = view.Doc();
  std::optional<QvrResult> failure;
  auto failed = [](const QvrResult& r) { return r.severity > QVR_SEV_NOTICE; };
  if (s != nullptr && doc != nullptr) {
    const bool mayUpdate = QvrCs_DocMayUpdateNote(doc) != 0;
    // Every modified note is tried: one the server refuses does not cost the
    // user the edits of the others.
    for (auto it = s->graphics.rbegin(); it != s->graphics.rend(); ++it) {
      GuiGraphicNote& g = **it;
      if (g.modified == 0 || !mayUpdate || g.serverNote == nullptr) continue;
      // The coder runs twice, first to learn the size and then to fill a buffer of exactly that
      // size. A graphic with no size or a record that cannot be coded is skipped without a report.
      const int32_t size = GuiCodeGraphicNote(&g, GuiCodeDirection::Size, nullptr, 0, false);
      if (size <= 0) continue;
      std::vector<uint8_t> buffer(static_cast<size_t>(size));
      if (GuiCodeGraphicNote(&g, GuiCodeDirection::Encode, buffer.data(), buffer.size(), false) == kGuiGraphicBadRecord)
        continue;
      GuiBeginWait(false, gui_ids::kTextGraphicSaving);
      QvrResult r = QvrCs_UpdateGraphicNote(g.serverNote, g.anchorX, g.anchorY, g.text.c_str(), buffer.data(),
                                            static_cast<uint32_t>(buffer.size()));
      GuiEndWait();
      if (failed(r) && !failure) failure = r;
    }
  }
  if (s != nullptr) {
    // The plain pointers are cleared before the graphics they point to are destroyed.
    s->selected = s->contextGraphic = s->eraseTarget = nullptr;
    s->graphics.clear();
  }
  // Icons: only the last view of the document stores them, as the others
  // still show (and may move) the same icons.
  bool otherView = false;
  for (CQvrView* v : GuiLiveViews())
    if (v != &view && v->Doc() == doc) otherView = true;
  if (doc != nullptr && !otherView) {
    const bool mayUpdate = QvrCs_DocMayUpdateNote(doc) != 0;
    for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = QvrCs_GetNextNote(n)) {
      NoteIconPos* icon = GuiFindNoteIcon(n);
      if (icon == nullptr) continue;
      // The record was made with the note's place and colour, so a difference means a move or a
      // change of colour since then, and a note left alone costs no request to the server.
      const bool changed = icon->docX != n->position[1] || icon->docY != n->position[2] || icon->colour != n->colour;
      if (n->kind == 'T' && n->deleted == 0 && mayUpdate && changed) {
        QvrResult r = QvrCs_MoveNote(n, icon->docX, icon->docY, n->colour);
        if (failed(r)) {
          if (!failure) failure = r;
        } else {
          // The note takes the new place only once the move was accepted; after a refusal it keeps
          // the old one.
          n->position[1] = icon->docX;
          n->position[2] = icon->docY;
        }
      }
      // The record goes even when storing failed, so the next opening starts from the note's own
      // position.
      icons().erase(n);
    }
  }
  if (failure) GuiReportResult(&*failure);
}

// ---- The hooks ----

namespace {

void invalidateIconAt(CQvrView& view, QvrNote* note, Point at) {
  NoteIconPos* icon = GuiFindNoteIcon(note);
  if (icon == nullptr) return;
  view.RefreshRect(GuiNoteIconRect(view, *icon, at.x, at.y), false);
}

// The icon drag (at rotation '0' only): true when the mouse was taken.
bool iconDragDown(CQvrView& view, int x, int y) {
  if (view.RotationLetter() != '0' || GuiViews().suppressClick || !view.IsDocOpen()) return false;
  QvrNote* note = GuiHitTestNoteIcon(view, x, y);
  if (note == nullptr) return false;
  GuiPageNotes& s = GuiPageNotesOf(view);
  std::optional<Point> at = iconWindowPos(view, GuiNoteIconOf(note));
  if (!at) return false;
  s.draggedNote = note;
  // Where in the icon the mouse took hold; the moves subtract it so that the icon does not jump to
  // put its corner under the mouse.
  s.grab = wxPoint(x - at->x, y - at->y);
  // The outline stays unset until the first move, which is how iconDragUp tells a plain click from
  // a drag.
  s.iconOutline.reset();
  if (!view.HasCapture()) view.CaptureMouse();
  wxCursor c = ostrell::ui::ResourceLibrary::current() != nullptr &&
                       ostrell::ui::ResourceLibrary::current()->hasCursor(gui_ids::kCursorNoteDrag)
                   ? ostrell::ui::ResourceLibrary::current()->cursor(gui_ids::kCursorNoteDrag)
                   : wxCursor(wxCURSOR_HAND);
  view.SetCursor(c);
  return true;
}

bool iconDragMove(CQvrView& view, int x, int y) {
  GuiPageNotes* s = GuiFindPageNotes(view);
  if (s == nullptr || s->draggedNote == nullptr) return false;
  const int size = iconSize();
  // Keeps the whole icon inside the window: with a width of 800, size 32 and a grab of 10, the
  // mouse counts from 10 to 778 and the icon's left edge from 0 to 768. In a window smaller than
  // the icon the edge stays at 0.
  const int tx = std::max(s->grab.x, std::min(x, view.ClientWidth() + s->grab.x - size)) - s->grab.x;
  const int ty = std::max(s->grab.y, std::min(y, view.ClientHeight() + s->grab.y - size)) - s->grab.y;
  // The old place is invalidated before the outline moves and the new one after, so that no trail
  // is left.
  if (s->iconOutline) invalidateIconAt(view, s->draggedNote, {s->iconOutline->x, s->iconOutline->y});
  s->iconOutline = wxPoint(tx, ty);
  invalidateIconAt(view, s->draggedNote, {tx, ty});
  return true;
}

bool iconDragUp(CQvrView& view) {
  GuiPageNotes* s = GuiFindPageNotes(view);
  if (s == nullptr || s->draggedNote == nullptr) return false;
  QvrNote* note = s->draggedNote;
  // Cleared first, because drawNoteIcons leaves out the dragged note and would not show it again
  // in the repaints below.
  s->draggedNote = nullptr;
  if (view.HasCapture()) view.ReleaseMouse();
  view.SetCursor(wxNullCursor);
  // A click without a move still answers true, as the press was taken by the icon, but changes
  // nothing.
  if (!s->iconOutline) return true;
  const wxPoint target = *s->iconOutline;
  s->iconOutline.reset();
  NoteIconPos& icon = GuiNoteIconOf(note);
  view.RefreshRect(GuiNoteIconRect(view, icon, target.x, target.y), false);
  // The old place must be worked out before docX and docY are overwritten below.
  if (std::optional<Point> old = iconWindowPos(view, icon)) invalidateIconAt(view, note, *old);
  Point doc{target.x, target.y};
  // If the point cannot be converted, the icon keeps its old place. Only the icon record changes
  // here; the note and the server learn of the move in GuiSavePageNotes.
  if (convertPagePoint(view, doc, kWindowToDocument)) {
    icon.winX = target.x;
    icon.winY = target.y;
    icon.docX = doc.x;
    icon.docY = doc.y;
  }
  invalidateIconAt(view, note, {target.x, target.y});
  view.Update();
  // The other views on this page share the icon record but have not repainted, so they would still
  // show the old place.
  for (CQvrView* other : GuiLiveViews())
    if (other != &view && other->Doc() == view.Doc() && other->GetCurrentPage() == view.GetCurrentPage())
      other->Refresh(true);
  return true;
}

}  // namespace

void GuiInstallPageNotes() {
  // Installing twice would chain every hook to itself.
  if (GuiGraphicEditingInstalled()) return;
  GuiViewHooks& h = GuiViewHooksTable();
  h.retrieveNotesAtOpen = [](CQvrView& view) {
    // A failed fetch is reported but still answers true.
    QvrResult r = GuiRetrieveNotes(view);
    if (r.severity > QVR_SEV_NOTICE) GuiReportResult(&r);
    return true;
  };
  h.noteIconAt = [](CQvrView& view, int x, int y) { return GuiHitTestNoteIcon(view, x, y); };
  h.noteIconRect = [](CQvrView& view, QvrNote* note) {
    NoteIconPos& icon = GuiNoteIconOf(note);
    return GuiNoteIconRect(view, icon, icon.winX, icon.winY);
  };
  auto previousHidden = h.noteHidden;
  h.noteHidden = [previousHidden](QvrNote* note) {
    return (previousHidden && previousHidden(note)) || (note != nullptr && note->deleted != 0);
  };
  h.paintOverlays = [previous = h.paintOverlays](CQvrView& view, gdi::DeviceContext& dc) {
    if (previous) previous(view, dc);
    GuiPaintPageNotes(view, dc);
  };
  // The order matters: editing ends while the graphics still exist, the notes are stored from the
  // view's state, and only then is that state erased.
  h.closing = [previous = h.closing](CQvrView& view) {
    if (previous) previous(view);
    GuiEndGraphicEditing(view);
    GuiSavePageNotes(view);
    pageNoteStates().erase(&view);
  };
  // Must come before the mouse hooks below, which take the handlers present at that moment as the
  // tools to pass on to.
  GuiInstallGraphicEditing();
  // The icon drag sits beside the tools' mouse handling: a graphic under the
  // mouse is taken first, then an icon.
  h.graphicMouseDown = [tools = h.graphicMouseDown](CQvrView& view, uint32_t keys, int x, int y) {
    if (tools && tools(view, keys, x, y)) return true;
    return iconDragDown(view, x, y);
  };
  h.graphicMouseMove = [tools = h.graphicMouseMove](CQvrView& view, uint32_t keys, int x, int y) {
    // During an icon drag the icon takes the moves and the release before the tools see them; with
    // no drag running, both functions answer false and the tools get the mouse.
    if (iconDragMove(view, x, y)) return true;
    return tools && tools(view, keys, x, y);
  };
  h.graphicMouseUp = [tools = h.graphicMouseUp](CQvrView& view, uint32_t keys, int x, int y) {
    if (iconDragUp(view)) return true;
    return tools && tools(view, keys, x, y);
  };

  GuiNotesHookTable& notes = GuiNotesHooks();
  notes.noteAdded = [previous = notes.noteAdded](CQvrView& view, QvrNote* note) {
    if (previous) previous(view, note);
    if (note == nullptr) return;
    // Set so that the new note's icon is drawn even when the other notes were never fetched.
    GuiPageNotesOf(view).notesShown = true;
    NoteIconPos& icon = GuiNoteIconOf(note);
    if (std::optional<Point> at = iconWindowPos(view, icon)) invalidateIconAt(view, note, *at);
  };
  notes.showNotes = [](CQvrView& view, bool withoutViewRight) {
    GuiPageNotes& s = GuiPageNotesOf(view);
    if (s.notesShown || view.Doc() == nullptr || listing(view)) return true;
    if (QvrCs_DocMayViewNotes(view.Doc()) == 0) {
      // Without the right to view, nothing is fetched; the notes count as shown only when the
      // caller asked for that, so that a note added by this user can appear. It is no failure, so
      // the command may go on.
      s.notesShown = withoutViewRight;
      return true;
    }
    QvrResult r = GuiRetrieveNotes(view);
    if (r.severity > QVR_SEV_NOTICE) {
      GuiReportResult(&r);
      return false;
    }
    return true;
  };
  notes.noteDeleted = [previous = notes.noteDeleted](CQvrView* view, QvrNote* note) {
    if (previous) previous(view, note);
    if (view != nullptr) view->Refresh(false);
  };
  GuiHooks().noteFreed = [previous = GuiHooks().noteFreed](QvrNote* note) {
    if (previous) previous(note);
    // The key is the note's address, so a record left behind could give its place and label to a
    // later note at the same address.
    icons().erase(note);
  };
}
