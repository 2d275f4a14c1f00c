// The document view's commands: what each does and when it is enabled and
// checked. Rules and handlers sit together, one table entry per command or
// range, so that the gate of the view's command table and the menus ask the
// same rule the handler relies on.
#include "tav/gui/view/view_commands.h"

#include <wx/aui/tabmdi.h>
#include <wx/fontdlg.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/gdi/device_context.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/iface/print_request.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/view/view_host.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/view/zoom_dialog.h"

using namespace gui_view_cmd;

// One table serves the whole program, created on the first call. It comes back by reference, so a
// hook filled in through it is seen by later calls. Its members may be empty, which is why the
// handlers below test each hook before calling it.
GuiViewCommandHooksTable& GuiViewCommandHooks() {
  static GuiViewCommandHooksTable hooks;
  return hooks;
}

// The hook takes the place of the toolkit's bell when it is set. The top and bottom of document
// commands call this when the view already stands where they would go.
void GuiViewCommandBeep() {
  if (GuiViewCommandHooks().beep)
    GuiViewCommandHooks().beep();
  else
    wxBell();
}

// The null test must come first, since the listing flag is read through the pointer.
bool GuiViewIsListing(const CQvrView& view) { return view.DocView() != nullptr && view.DocView()->listing != 0; }

namespace {

// ---- Small helpers ----

void repaintThumbnails(CQvrView& view) {
  if (GuiViewCommandHooks().repaintThumbnails) GuiViewCommandHooks().repaintThumbnails(view);
}

// The pointer is only compared with the entries and not followed, so it may be asked about a view
// that has since been destroyed. newWindow and GuiRunCustomCommand depend on that.
bool viewAlive(const CQvrView* view) {
  const auto& views = GuiLiveViews();
  return std::find(views.begin(), views.end(), view) != views.end();
}



// Under a parent that is not a tab's child frame the cast yields null, and only the view itself is
// activated.
void activateViewWindow(CQvrView& view) {
  if (auto* frame = dynamic_cast<wxAuiMDIChildFrame*>(view.GetParent())) frame->Activate();
  view.Activate();
}

// ---- Commands ----

void relayoutAt(CQvrView& view, int32_t page) {
  // The page is set before the engine options are applied, so the layout is redone on the new
  // page. Callers pass a page from 1 to PageCount(); nothing here limits it.
  view.GoToPage(page, false);
  view.ApplyEngineOptions(true);
}

// Turns a menu id into the letter stored for its option group. The id's distance from the group's
// first id is the index into the group's letters, so first + 2 picks letters[2]. The command table
// registers whole ranges, so an id for which no group is found ends at the null test.
void optionLetter(CQvrView& view, int id) {
  const GuiViewOptionGroup* g = GuiViewOptionGroupOf(id);
  QvrOpenDoc* doc = view.Doc();
  if (g == nullptr || doc == nullptr || !view.IsDocOpen()) return;
  char letter = g->letters[id - g->first];
  // The group names its setting by a member pointer, which lets one handler write whichever view
  // field belongs to the group.
  doc->view.*(g->field) = letter;
  // The engine's entry is also a member pointer and may be null in an engine's table. The letter
  // is then only stored with the document.
  if (auto entry = view.Engine()->*(g->entry)) entry(view.DocView(), letter);
  // The group that starts at this id also writes its letter to the preferences, beyond the one
  // document.
  if (g->first == 32930) GuiApp().prefs.fidelity = static_cast<unsigned char>(letter);
  if (g->thumbnails) repaintThumbnails(view);
}

void rotate(CQvrView& view, int id) {
  char letter = kGuiRotationLetters[id - kRotateFirst];
  // The rotation goes to the active view, which need not be the one whose table ran the command.
  // The passed view serves only when no view is active.
  CQvrView* active = GuiActiveView() != nullptr ? GuiActiveView() : &view;
  if (letter == active->RotationLetter() || !active->IsDocOpen()) return;
  // The hook runs before the letter is stored, so it can still read the old rotation from the view
  // while it is handed the new one.
  if (GuiFrame().graphicNotes && GuiViewCommandHooks().rotatingGraphics)
    GuiViewCommandHooks().rotatingGraphics(*active, letter);
  // The view's letter, then the engine's rotation, then the layout: applying the options last
  // makes the layout use the new rotation.
  active->SetRotationLetter(letter);
  active->Engine()->SetRotation(active->DocView(), letter);
  active->ApplyEngineOptions(true);
  repaintThumbnails(*active);
}

// Takes the zoom as given and does not limit it. GuiZoomStep passes a value already held to the
// engine's range, the dialog is given the range, and a custom step has gone through
// GuiCustomStepEnabled first.
void setZoom(CQvrView& view, int32_t zoom) {
  if (!view.IsDocOpen() || view.Doc() == nullptr) return;
  int32_t h = 0, v = 0;
  // The engine answers with the scroll positions that belong to the new zoom, so they have to be
  // set after this call.
  view.Engine()->SetZoom(view.DocView(), zoom, &h, &v);
  view.Doc()->view.zoom = zoom;
  view.SetScrollPositions(h, v);
  // The zoom pane shows the new zoom at once, not at the next page change.
  if (GuiViewHooksTable().repaintStatusBar) GuiViewHooksTable().repaintStatusBar();
}

// Returns the dialog's code; the caller may use the chosen zoom only when that code is OK. A set
// hook replaces the dialog and gets the same range.
int runZoomDialog(CQvrView& view, int32_t current, int32_t* chosen) {
  const DocEngineFeatures& f = view.Features();
  if (GuiViewCommandHooks().zoomDialog)
    return GuiViewCommandHooks().zoomDialog(&view, current, f.minZoom, f.maxZoom, chosen);
  // The dialog takes its starting value from the shared zoom state and leaves its result there, so
  // this must be set before it runs and the result read after.
  GuiZoom().current = current;
  CZoomDlg dialog(&view);
  int code = dialog.RunModal(f.minZoom, f.maxZoom);
  *chosen = GuiZoom().chosen;
  return code;
}

void zoomCommand(CQvrView& view) {
  if (view.Doc() == nullptr) return;
  int32_t chosen = 0;
  if (runZoomDialog(view, view.Doc()->view.zoom, &chosen) == ostrell::ui::kIdOk) setZoom(view, chosen);
}

// The engine works out the zoom and scroll positions for the selected area itself. A nonzero
// answer means they are valid; the document's stored zoom is then brought into line with what the
// engine already shows.
void zoomToSelection(CQvrView& view) {
  if (!view.IsDocOpen()) return;
  int32_t h = 0, v = 0, zoom = 0;
  if (view.Engine()->ZoomToRect(view.DocView(), &h, &v, &zoom) != 0) {
    view.SetScrollPositions(h, v);
    if (view.Doc() != nullptr) view.Doc()->view.zoom = zoom;
    if (GuiViewHooksTable().repaintStatusBar) GuiViewHooksTable().repaintStatusBar();
  } else {
    // On failure the horizontal position carries the reason: -1 selects the message for lines,
    // anything else the general one.
    GuiShowMessage(h == -1 ? gui_ids::kTextZoomNotPossibleLine : gui_ids::kTextZoomNotPossible);
  }
}

// Stores the group with the document as well as in the engine, because nextCopyGroup and the
// custom step work out their next value from the stored one.
void setCopyGroup(CQvrView& view, int32_t group) {
  if (!view.IsDocOpen() || view.Doc() == nullptr) return;
  view.Doc()->view.copyGroup = group;
  view.Engine()->SetCopyGroup(view.DocView(), group);
  repaintThumbnails(view);
}

// After a logical view changed: options again from the top, no field find.
void viewChanged(CQvrView& view) {
  if (!view.IsDocOpen()) return;
  view.Engine()->ApplyOptions(view.DocView());
  view.SetScrollPositions(0, 0);
  view.SetFindFieldIndex(-1);
  repaintThumbnails(view);
}

void copyCommand(CQvrView& view, bool bitmap) {
  // The return comes before the wait begins, so each GuiBeginWait below is matched by the
  // GuiEndWait.
  if (!view.IsDocOpen()) return;
  GuiBeginWait(false, gui_ids::kTextCopying);
  if (bitmap)
    view.Engine()->CopyBitmap(view.DocView());
  else
    view.Engine()->CopyText(view.DocView());
  GuiEndWait();
}

// The line engine's font dialog over the document's present font.
bool chooseLineFont(CQvrView& view, LineLogFont& font) {
  GuiViewCommandHooksTable& h = GuiViewCommandHooks();
  // A set hook answers in place of the dialog, both for the font and for whether one was chosen.
  if (h.chooseFont) return h.chooseFont(view, font);
  wxFontData data;
  // The height is in pixels and may be negative, while the toolkit wants points: at 96 units per
  // inch a height of -16 becomes 16 * 3 / 4 = 12 points. A height of 0 means that no font is known
  // yet and starts the dialog at 10 points.
  wxFont current(wxFontInfo(font.height != 0 ? std::abs(font.height) * 3 / 4 : 10)
                     .FaceName(wxString::FromUTF8(font.faceName))
                     .Bold(font.weight >= 600)
                     .Italic(font.italic != 0));
  data.SetInitialFont(current);
  wxFontDialog dialog(&view, data);
  // Cancelling leaves the caller's font untouched, as the fields are written only below.
  if (dialog.ShowModal() != wxID_OK) return false;
  wxFont chosen = dialog.GetFontData().GetChosenFont();
  // Pixels at the screen's 96 units per inch, negative for the character height.
  font.height = -static_cast<int32_t>(chosen.GetPointSize() * 96 / 72);
  font.width = 0;
  // Weights are reduced to two values on the way back. On the way in, 600 and above counts as
  // bold.
  font.weight = chosen.GetWeight() == wxFONTWEIGHT_BOLD ? 700 : 400;
  font.italic = chosen.GetStyle() == wxFONTSTYLE_ITALIC ? 1 : 0;
  // A name longer than the field is cut to fit, and snprintf still ends it with a zero.
  std::snprintf(font.faceName, sizeof font.faceName, "%s", chosen.GetFaceName().utf8_str().data());
  return true;
}

// Chooses a new line font or returns to the default one. A missing hook or a cancelled dialog
// returns before the resize, so the layout and the scroll positions stay as they were.
void lineFontCommand(CQvrView& view, bool reset) {
  GuiViewCommandHooksTable& h = GuiViewCommandHooks();
  if (!view.IsDocOpen()) return;
  if (reset) {
    if (!h.lineFontReset) return;
    h.lineFontReset(view.DocView());
  } else {
    if (!h.lineFontChosen) return;
    LineLogFont font{};
    // Without this hook the font stays all zero, and the dialog then opens at 10 points.
    if (h.lineFontCurrent) h.lineFontCurrent(view.DocView(), &font);
    if (!chooseLineFont(view, font)) return;
    h.lineFontChosen(view.DocView(), font);
  }
  // The new cells change the document's extent: the engine says where it now stands.
  int32_t horz = 0, vert = 0;
  view.Engine()->Resize(view.DocView(), view.ClientWidth(), view.ClientHeight(), &horz, &vert);
  view.SetScrollPositions(horz, vert);
  view.Refresh(false);
}

// The find commands lie in several separate ranges of the command table, and all of those ranges
// lead here.
void findCommand(CQvrView& view, int id) {
  GuiViewCommandHooksTable& h = GuiViewCommandHooks();
  switch (id) {
    case kFind:
    case kExpressionFind: {
      auto& dialog = id == kFind ? h.findDialog : h.expressionFindDialog;
      // A cancelled dialog returns before any state is touched, so the earlier find can still be
      // continued with next and previous.
      if (!dialog || !dialog(view)) return;
      GuiViewState(view).expressionFind = id == kExpressionFind;
      // While this flag is set, find next and previous do nothing; a new find has to clear it to
      // make them work again.
      view.SetListingJumped(false);
      if (h.newFind) h.newFind(view);
      break;
    }
    case kFindNext:
    case kFindPrevious:
      // Finding again needs a highlight to go on from. One hook serves both directions, with true
      // for next and false for previous.
      if (view.IsDocOpen() && view.Engine()->HasHighlight(view.DocView()) != 0 && !view.ListingJumped() &&
          h.findAgain)
        h.findAgain(view, id == kFindNext);
      break;
    case kClearFound:
      if (view.IsDocOpen()) view.Engine()->ClearHighlight(view.DocView());
      break;
    default: break;
  }
}

void navigation(CQvrView& view, int id) {
  if (!view.IsDocOpen()) return;
  int32_t page = view.GetCurrentPage();
  DocEngineTable* engine = view.Engine();
  switch (id) {
    case kFirstPage: relayoutAt(view, 1); break;
    case kLastPage: relayoutAt(view, view.PageCount()); break;
    case kPreviousPage:
      // On the first page the command does nothing, without a beep; next page does the same on the
      // last one.
      if (page > 1) relayoutAt(view, page - 1);
      break;
    case kNextPage:
      if (page < view.PageCount()) relayoutAt(view, page + 1);
      break;
    case kTopOfDocument:
      // The beep needs both tests. If the page is 1 but the engine does not report the start of
      // the document, page 1 is laid out again instead.
      if (page == 1 && engine->IsFirstPage(view.DocView()) != 0)
        GuiViewCommandBeep();
      else
        relayoutAt(view, 1);
      break;
    case kBottomOfDocument:
      // Unlike the last page command, which goes to the page itself, this one uses the scroll
      // handler with the bottom code. The beep again needs both the page number and the engine's
      // answer.
      if (page == view.PageCount() && engine->IsLastPage(view.DocView()) != 0)
        GuiViewCommandBeep();
      else
        view.OnVScroll(GuiScrollCode::Bottom, 0);
      break;
    case kPageUp: view.OnVScroll(GuiScrollCode::PageUp, 0); break;
    case kPageDown: view.OnVScroll(GuiScrollCode::PageDown, 0); break;
    case kPageLeft: view.OnHScroll(GuiScrollCode::PageUp, 0); break;
    case kPageRight: view.OnHScroll(GuiScrollCode::PageDown, 0); break;
    default: break;
  }
}

// ---- Bookmarks ----

constexpr int kBookmarkSize = 16;
// Shared by the painter and by invalidateBookmark, so a toggled bookmark repaints the area the
// circle covers. The two must keep using the same rectangle, or parts of an old circle could stay
// on screen.
const wxRect kBookmarkArea(1, 1, kBookmarkSize, kBookmarkSize);

void invalidateBookmark(CQvrView& view) { view.RefreshRect(kBookmarkArea, true); }

void showBookmark(CQvrView& view, int32_t page) {
  // Staying on the same page skips the new layout.
  if (page != view.GetCurrentPage()) relayoutAt(view, page);
}

// Finds the nearest bookmark strictly after or before the page; the list must be in ascending
// order. With 3, 7 and 12 and page 7, next gives 12 and previous gives 3, so a bookmark on the
// page itself is passed over. From page 12, next gives nothing.
std::optional<int32_t> bookmarkAfter(const std::vector<int32_t>& marks, int32_t page, bool next) {
  if (next) {
    auto it = std::upper_bound(marks.begin(), marks.end(), page);
    if (it != marks.end()) return *it;
  } else {
    auto it = std::lower_bound(marks.begin(), marks.end(), page);
    if (it != marks.begin()) return *std::prev(it);
  }
  return std::nullopt;
}

void clearBookmarks(CQvrView& view) {
  std::vector<int32_t>& marks = GuiViewState(view).bookmarks;
  // Has to be asked before the list is emptied. It limits the repaint to views whose current page
  // shows a circle.
  bool onCurrent = std::binary_search(marks.begin(), marks.end(), view.GetCurrentPage());
  marks.clear();
  if (onCurrent) invalidateBookmark(view);
}

void bookmarkCommand(CQvrView& view, int id) {
  std::vector<int32_t>& marks = GuiViewState(view).bookmarks;
  const int32_t page = view.GetCurrentPage();
  switch (id) {
    case kBookmarkToggle: {
      // The search gives either the page's own bookmark or the place where it belongs. Inserting
      // there keeps the list sorted and free of duplicates, which the binary searches here and in
      // the painter need.
      auto it = std::lower_bound(marks.begin(), marks.end(), page);
      if (it != marks.end() && *it == page)
        marks.erase(it);
      else
        marks.insert(it, page);
      invalidateBookmark(view);
      break;
    }
    case kBookmarkNext:
    case kBookmarkPrevious:
      if (auto to = bookmarkAfter(marks, page, id == kBookmarkNext)) showBookmark(view, *to);
      break;
    case kBookmarkNextAll:
    case kBookmarkPreviousAll: {
      const bool next = id == kBookmarkNextAll;
      // Bookmarks left in this document come first; other documents are tried only when there are
      // none in that direction.
      if (auto to = bookmarkAfter(marks, page, next)) {
        showBookmark(view, *to);
        break;
      }
      std::vector<CQvrView*> views = GuiDocumentViews();
      auto self = std::find(views.begin(), views.end(), &view);
      // Without its own place in the list the view has no starting point for the round.
      if (self == views.end()) break;
      const size_t n = views.size();
      const size_t at = static_cast<size_t>(self - views.begin());
      // Once round the others, wrapping past the end (start).
      for (size_t step = 1; step < n; ++step) {
        // Adding n before subtracting keeps the unsigned index from dropping below zero. With four
        // views and this one at 1, next visits 2, 3, 0 and previous visits 0, 3, 2.
        CQvrView* other = views[next ? (at + step) % n : (at + n - step) % n];
        const std::vector<int32_t>& theirs = GuiViewState(*other).bookmarks;
        if (theirs.empty()) continue;
        // The other view comes to the front first and then moves to its first bookmark, or to its
        // last when going backwards, so the round continues in the same direction.
        activateViewWindow(*other);
        showBookmark(*other, next ? theirs.front() : theirs.back());
        break;
      }
      break;
    }
    case kBookmarkClear: clearBookmarks(view); break;
    case kBookmarkClearAll:
      for (CQvrView* v : GuiDocumentViews()) clearBookmarks(*v);
      break;
    case kBookmarkTakeListing: {
      auto& pagesOf = GuiViewHooksTable().listingEntryPage;
      for (CQvrView* v : GuiDocumentViews()) {
        // Only a listing whose source serial matches this view is used, and the first such listing
        // ends the search.
        if (v == &view || !GuiViewIsListing(*v) || v->SourceSerial() != view.ViewSerial() || !pagesOf) continue;
        // Entries run from 0 until the listing has no more.
        for (int32_t entry = 0;; ++entry) {
          std::optional<int32_t> listed = pagesOf(*v, entry);
          if (!listed) break;
          // Listed pages are merged into the sorted list, whatever order they come in. Bookmarks 2
          // and 9 with listed pages 9, 4, 4 become 2, 4, 9.
          auto it = std::lower_bound(marks.begin(), marks.end(), *listed);
          if (it == marks.end() || *it != *listed) marks.insert(it, *listed);
        }
        if (std::binary_search(marks.begin(), marks.end(), page)) invalidateBookmark(view);
        break;
      }
      break;
    }
    default: break;
  }
}

// Draws the green circle of a bookmarked page after what was painted
// before it; the painter before it stays in the chain.
struct BookmarkPainter {
  // The overlay painter that was in place before, possibly empty. It is called first, so the
  // circle lies on top of what it draws.
  std::function<void(CQvrView&, ostrell::gdi::DeviceContext&)> previous;
  void operator()(CQvrView& view, ostrell::gdi::DeviceContext& dc) const {
    if (previous) previous(view, dc);
    const std::vector<int32_t>& marks = GuiViewState(view).bookmarks;
    if (marks.empty() || !std::binary_search(marks.begin(), marks.end(), view.GetCurrentPage())) return;
    namespace gdi = ostrell::gdi;
    // Saved and restored around the drawing, so that the changed mapping, pen and brush do not
    // reach later painting.
    dc.save();
    // Text mode with both origins at zero makes one unit one pixel from the corner of the window.
    // The circle then stays in its place whatever the mapping was, and matches the pixel rectangle
    // that invalidateBookmark refreshes.
    dc.setMapMode(gdi::MapMode::Text);
    dc.setWindowOrg({0, 0});
    dc.setViewportOrg({0, 0});
    dc.selectPen(gdi::Pen{gdi::PenStyle::Solid, 1, gdi::rgb(0, 128, 0)});
    dc.selectBrush(gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(0, 255, 0)});
    // This rectangle takes right and bottom edges where wxRect takes a width and height, so the
    // area becomes 1, 1, 17, 17.
    dc.ellipse(gdi::Rect{kBookmarkArea.x, kBookmarkArea.y, kBookmarkArea.x + kBookmarkSize,
                         kBookmarkArea.y + kBookmarkSize});
    dc.restore();
  }
};

// ---- Documents of the hit list and windows ----

QvrFolder* folderOf(CQvrView& view) {
  QvrOpenDoc* doc = view.Doc();
  return doc != nullptr ? QvrCs_GetDocFolder(doc) : nullptr;
}

// Selects the hit alone in the hit list of the document's folder and opens
// it through View; false when the folder has no hit list.
bool openHitAlone(QvrFolder* folder, QvrHit* hit) {
  const auto& viewHit = GuiViewHostTable().viewHit;
  // An unset host hook gives false as well, the same answer as for a missing folder.
  return folder != nullptr && viewHit && viewHit(folder, hit);
}

// Opens the neighbouring hit of the list. A document that did not come from a hit, or a hit with
// no neighbour on that side, ends the command quietly.
void otherHit(CQvrView& view, bool next) {
  QvrHit* hit = view.Doc() != nullptr ? QvrCs_GetDocHit(view.Doc()) : nullptr;
  QvrHit* to = hit == nullptr ? nullptr : next ? QvrCs_GetNextHit(hit) : QvrCs_GetPrevHit(hit);
  if (to == nullptr) return;
  GuiViewModes& modes = GuiViewMode();
  // Both flags hold only during the call that opens the hit and are cleared afterwards whether or
  // not it succeeded. The view is not used again after that call, since opening the hit may close
  // it.
  GuiViews().nextHitOpening = true;
  modes.replace = true;
  openHitAlone(folderOf(view), to);
  modes.replace = false;
  GuiViews().nextHitOpening = false;
}

void newWindow(CQvrView& view) {
  QvrHit* hit = view.Doc() != nullptr ? QvrCs_GetDocHit(view.Doc()) : nullptr;
  if (hit == nullptr) return;
  // A reference to the preference itself: it is forced to 1 while the hit opens and put back at
  // once, before any return, so the user's setting survives a failed opening as well.
  unsigned& multiView = GuiApp().prefs.multiView;
  const unsigned saved = multiView;
  multiView = 1;
  const bool listed = openHitAlone(folderOf(view), hit);
  multiView = saved;
  if (!listed) return;
  // The view that is active right after opening is taken to be the new one; it can also be the old
  // view or none.
  CQvrView* made = GuiActiveView();
  // Opening may have closed the old view, so it is looked up before it is used again.
  if (!viewAlive(&view)) return;
  // The old window is activated first and the new one last, which leaves the new one in front.
  activateViewWindow(view);
  if (made != nullptr && made != &view && viewAlive(made)) activateViewWindow(*made);
}

// Moves to the next or previous document window. The show documents command skips the move and
// only refreshes the menus and bars, as the others also do at the end.
void documentWindows(CQvrView& view, int id) {
  GuiFrame().applicationActive = true;
  if (id != kShowDocuments) {
    std::vector<CQvrView*> views = GuiDocumentViews();
    CQvrView* current = GuiActiveView() != nullptr ? GuiActiveView() : &view;
    auto self = std::find(views.begin(), views.end(), current);
    if (!views.empty() && self != views.end()) {
      size_t n = views.size(), at = static_cast<size_t>(self - views.begin());
      // The index wraps at both ends: with three windows and the first one current, next goes to 1
      // and previous to (0 + 3 - 1) % 3 = 2. A single window activates itself.
      activateViewWindow(*views[id == kNextDocWindow ? (at + 1) % n : (at + n - 1) % n]);
    }
  }
  GuiHostUpdateMenusAndBars();
}

void arrange(int id) {
  // The preference counts from 1, so kCascade is stored as 1. This relies on the arrange commands
  // having consecutive ids.
  GuiApp().prefs.docWinAction = static_cast<unsigned>(id - kCascade + 1);
  if (GuiViewHostTable().arrange) GuiViewHostTable().arrange(id);
}

void dropDown(int id) {
  wxMenu* submenu = GuiViewDropDownMenu(id);
  if (submenu == nullptr) return;
  if (GuiViewCommandHooks().popupDropDown) {
    GuiViewCommandHooks().popupDropDown(id, submenu);
    return;
  }
  wxWindow* frame = GuiHostMainWindow();
  if (frame == nullptr) return;
  // A menu that hangs in the menu bar cannot be popped up itself, so the
  // button pops up a copy of it; the items keep their command ids, and the
  // frame's update handlers check and grey them as in the menu bar.
  wxMenu popup;
  // Separators and plain items are copied; nested submenus are left out of the popup.
  for (const wxMenuItem* item : submenu->GetMenuItems()) {
    if (item->IsSeparator())
      popup.AppendSeparator();
    else if (!item->IsSubMenu())
      popup.Append(item->GetId(), item->GetItemLabel(), item->GetHelp(), item->GetKind());
  }
  // The toolkit expects a position relative to the frame, so the mouse's screen position is
  // converted. The call returns only once the menu has closed, which lets the popup be a local
  // object.
  frame->PopupMenu(&popup, frame->ScreenToClient(wxGetMousePosition()));
}

void nextCopyGroup(CQvrView& view) {
  if (!view.IsDocOpen() || view.Doc() == nullptr) return;
  int32_t count = view.Engine()->GetCopyGroupCount(view.DocView());
  // Groups count from 1 and wrap after the last: with three groups the order is 1, 2, 3, 1.
  int32_t group = view.Doc()->view.copyGroup == count ? 1 : view.Doc()->view.copyGroup + 1;
  view.Doc()->view.copyGroup = group;
  view.Engine()->SetCopyGroup(view.DocView(), group);
}

void printCommand(CQvrView& view) {
  QvrOpenDoc* doc = view.Doc();
  if (doc == nullptr) return;
  // Printing goes to the engine when its table has an entry for it. Documents of type 'P' use the
  // print dialog even then.
  if (view.Engine() != nullptr && view.Engine()->PrintViaReader != nullptr && doc->docType != 'P') {
    view.Engine()->PrintViaReader(view.DocView());
  } else if (GuiViewCommandHooks().printDialog) {
    GuiViewCommandHooks().printDialog(view, nullptr, false);
  }
  // The focus goes back to the main window after either way of printing.
  if (wxWindow* frame = GuiHostMainWindow()) frame->SetFocus();
}

template <typename F>
void runDialog(const std::function<F>& dialog, CQvrView& view) {
  // An unset dialog hook makes the command do nothing. Whatever the dialog returns is dropped, so
  // commands that must act on the answer call their hook directly.
  if (dialog) dialog(view);
}

// ---- Custom steps with an argument ----

void linkRanges(std::vector<PrintPageRange>& ranges) {
  // The links point at the vector's own elements, so they hold only until it grows. Link after the
  // last range has been added.
  for (size_t i = 0; i < ranges.size(); ++i) {
    ranges[i].previous = i > 0 ? &ranges[i - 1] : nullptr;
    ranges[i].next = i + 1 < ranges.size() ? &ranges[i + 1] : nullptr;
  }
}

void exportStep(CQvrView& view, const std::string& argument) {
  // "path,choice,N,R": the native flag is the third character from the end,
  // the removal flag the last; the path runs to the comma before the choice.
  const size_t size = argument.size();
  // Seven characters is the shortest possible form, one for the path and one for the choice, as in
  // "p,A,1,0". The length test also keeps the indexes from the end within the string.
  if (size < 7 || argument[size - 2] != ',' || argument[size - 4] != ',') return;
  const bool native = argument[size - 3] == '1';
  const bool replace = argument[size - 1] == '0';
  std::string head = argument.substr(0, size - 4);
  // Searching from the end lets the path contain commas. "out.txt,2-5,1,0" loses its last four
  // characters and splits into the path "out.txt" and the choice "2-5", with the native flag on
  // and the old file removed.
  size_t comma = head.rfind(',');
  if (comma == std::string::npos) return;
  std::string path = head.substr(0, comma);
  std::string choice = head.substr(comma + 1);
  std::vector<PrintPageRange> ranges;
  char kind = GuiParsePageChoice(choice, GuiViewState(view).bookmarks, ranges);
  if (kind == 0 || path.empty()) return;
  // The old file is removed only after the path and the page choice have been accepted, so a
  // malformed step deletes nothing. A file that does not exist is no error here.
  if (replace) std::remove(path.c_str());
  auto& exporter = GuiViewCommandHooks().exportDocument;
  if (!exporter) return;
  // A null range pointer goes with the choices for all pages and for the current page, which carry
  // no ranges.
  int result = exporter(view, path, kind, ranges.empty() ? nullptr : ranges.data(), native);
  if (result == 3) GuiShowMessage(gui_ids::kTextExportFailed, {GuiArgText(path.c_str())});
}

void namedViewStep(CQvrView& view, const std::string& name) {
  QvrOpenDoc* doc = view.Doc();
  if (doc == nullptr) return;
  int32_t count = QvrCs_GetViewCount(doc);
  if (count <= 0) return;
  // The listing call is given no size, so the buffer must hold as many entries as the count just
  // reported.
  std::vector<QvrViewEntry> entries(static_cast<size_t>(count));
  QvrCs_ListViewNames(doc, entries.data());
  for (const QvrViewEntry& e : entries) {
    // The first entry whose name matches exactly is used; if none matches, the step has no effect.
    if (name != e.name) continue;
    if (QvrCs_SelectView(doc, &e, nullptr) == 0) return;
    const DocEngineFeatures& f = view.Features();
    // Brings the document's stored zoom into this engine's range before the options are applied.
    // The test is needed because std::clamp requires the lower limit not to exceed the upper.
    if (f.minZoom <= f.maxZoom) doc->view.zoom = std::clamp(doc->view.zoom, f.minZoom, f.maxZoom);
    viewChanged(view);
    return;
  }
}

// Runs one step of a custom command with its argument in place of the dialog the command would
// otherwise open. The caller has already checked that the step is enabled.
void runStepWithArgument(CQvrView& view, const GuiCustomStep& step) {
  QvrOpenDoc* doc = view.Doc();
  // Parsed once for all cases, though only the numeric ones use it. GuiStepValue combines it with
  // the present value, which allows relative steps.
  GuiStepNumber n = GuiParseStepNumber(step.argument);
  switch (step.command) {
    case kExport: exportStep(view, step.argument); break;
    case kZoom:
      if (doc != nullptr) setZoom(view, static_cast<int32_t>(GuiStepValue(n, doc->view.zoom)));
      break;
    case kCopyGroup:
      if (doc != nullptr) setCopyGroup(view, static_cast<int32_t>(GuiStepValue(n, doc->view.copyGroup)));
      break;
    case kSelectNamedView: namedViewStep(view, step.argument); break;
    case kContrastBrightness: {
      if (doc == nullptr || !view.IsDocOpen()) break;
      doc->view.contrast = static_cast<int32_t>(GuiStepValue(n, doc->view.contrast));
      // The argument holds the contrast and, after a comma, optionally the brightness. Without the
      // comma the brightness keeps its present value, and the engine still receives both.
      size_t comma = step.argument.find(',');
      if (comma != std::string::npos)
        doc->view.brightness = static_cast<int32_t>(
            GuiStepValue(GuiParseStepNumber(step.argument.substr(comma + 1)), doc->view.brightness));
      view.Engine()->SetContrastBrightness(view.DocView(), doc->view.contrast, doc->view.brightness);
      repaintThumbnails(view);
      break;
    }
    case kFind: {
      GuiAddFindHistory(step.argument.c_str());
      // The find options are set to fixed values, so the step does not depend on what the find
      // dialog was last used for.
      GuiFindState().matchCase = false;
      GuiFindState().findAll = false;
      GuiViewState(view).expressionFind = false;
      view.SetListingJumped(false);
      GuiViewCommandHooksTable& h = GuiViewCommandHooks();
      if (h.findText)
        h.findText(view, step.argument);
      else if (h.newFind)
        h.newFind(view);
      break;
    }
    case kGoTo: {
      // A plain 0 is the last page.
      long page = !n.relative && n.value == 0 ? view.PageCount() : GuiStepValue(n, view.GetCurrentPage());
      // A page outside the document is ignored, not moved to the nearest one. In a document of 20
      // pages, a plain 0 goes to page 20 and 21 does nothing.
      if (page >= 1 && page <= view.PageCount()) relayoutAt(view, static_cast<int32_t>(page));
      break;
    }
    case kPrint: {
      std::string choice;
      // Spaces are dropped because the parser accepts only the bare form: "3 - 8" has to arrive as
      // "3-8".
      for (char c : step.argument)
        if (c != ' ') choice += c;
      std::vector<PrintPageRange> ranges;
      char kind = GuiParsePageChoice(choice, GuiViewState(view).bookmarks, ranges);
      if (kind == 0 || !GuiViewCommandHooks().printDialog) break;
      // The parser returns no range for the current page, so it is added here as a range of one.
      // This must happen before the linking, since adding an element can move the others.
      if (kind == 'C') {
        int32_t page = view.GetCurrentPage();
        ranges.push_back(PrintPageRange{page, page, nullptr, nullptr});
      }
      // The dialog reads the pages as a linked list.
      for (size_t i = 0; i + 1 < ranges.size(); ++i) {
        ranges[i].next = &ranges[i + 1];
        ranges[i + 1].previous = &ranges[i];
      }
      // The list lives only as long as this vector, until the end of the case. For all pages the
      // pointer is null; the last argument is true here and false for the plain print command.
      GuiViewCommandHooks().printDialog(view, ranges.empty() ? nullptr : ranges.data(), true);
      break;
    }
    default:
      // Any other command takes no argument: it runs as without one.
      view.Commands().run(step.command);
      break;
  }
}

// ---- The table ----

struct Entry {
  // Both ends belong to the range; a single command has the same id twice.
  int first, last;
  std::function<void(CQvrView&, int)> run;
};

// Builds the handlers that GuiRegisterViewCommands puts into a view's table. They fetch their
// hooks when they run, so a hook set after registration still takes effect.
std::vector<Entry> commandEntries() {
  auto view1 = [](void (*f)(CQvrView&)) { return [f](CQvrView& v, int) { f(v); }; };
  GuiViewCommandHooksTable& h = GuiViewCommandHooks();
  (void)h;
  return {
      {kCopyText, kCopyText, [](CQvrView& v, int) { copyCommand(v, false); }},
      {kCopyBitmap, kCopyBitmap, [](CQvrView& v, int) { copyCommand(v, true); }},
      {kExport, kExport, [](CQvrView& v, int) { runDialog(GuiViewCommandHooks().exportDialog, v); }},
      {kZoom, kZoom, view1(zoomCommand)},
      {kZoomToSelection, kZoomToSelection, view1(zoomToSelection)},
      {kCopyGroup, kCopyGroup,
       [](CQvrView& v, int) {
         auto& d = GuiViewCommandHooks().copyGroupDialog;
         // The group is read back from the document, so the dialog hook must have stored its
         // choice there before returning true.
         if (d && d(v) && v.IsDocOpen() && v.Doc() != nullptr) setCopyGroup(v, v.Doc()->view.copyGroup);
       }},
      {kFieldSelection, kFieldSelection,
       [](CQvrView& v, int) {
         auto& d = GuiViewCommandHooks().fieldSelectionDialog;
         if (d && d(v)) viewChanged(v);
       }},
      {kSelectNamedView, kSelectNamedView,
       [](CQvrView& v, int) {
         auto& d = GuiViewCommandHooks().selectNamedViewDialog;
         if (d && d(v)) viewChanged(v);
       }},
      {kDeleteNamedViews, kDeleteNamedViews,
       [](CQvrView& v, int) { runDialog(GuiViewCommandHooks().deleteNamedViewsDialog, v); }},
      {kDefaultNamedView, kDefaultNamedView,
       [](CQvrView& v, int) { runDialog(GuiViewCommandHooks().defaultNamedViewDialog, v); }},
      {kNoNamedView, kNoNamedView,
       [](CQvrView& v, int) {
         // The document's view is cleared first; viewChanged then applies the options and returns
         // to the top.
         if (v.Doc() != nullptr) QvrCs_ClearView(v.Doc(), nullptr);
         viewChanged(v);
       }},
      {kSaveNamedView, kSaveNamedView,
       [](CQvrView& v, int) { runDialog(GuiViewCommandHooks().saveNamedViewDialog, v); }},
      {kContrastBrightness, kContrastBrightness,
       [](CQvrView& v, int) { runDialog(GuiViewCommandHooks().contrastDialog, v); }},
      {32920, 32949, optionLetter},
      {kRotateFirst, kRotateLast, rotate},
      {32954, 32959, optionLetter},
      {kLineFont, kLineFont, [](CQvrView& v, int) { lineFontCommand(v, false); }},
      {kLineFontReset, kLineFontReset, [](CQvrView& v, int) { lineFontCommand(v, true); }},
      {32970, 32979, optionLetter},
      {kFind, kClearFound, findCommand},
      {kFirstPage, kNextPage, navigation},
      {kGoTo, kGoTo, [](CQvrView& v, int) { runDialog(GuiViewCommandHooks().goToDialog, v); }},
      {kFindPrevious, kFindPrevious, findCommand},
      {kTopOfDocument, kBottomOfDocument, navigation},
      {kExpressionFind, kExpressionFind, findCommand},
      {kShowNotes, kNoteColourGrey,
       [](CQvrView& v, int id) {
         if (GuiViewCommandHooks().notesCommand) GuiViewCommandHooks().notesCommand(v, id);
       }},
      {kNextDocument, kNextDocument, [](CQvrView& v, int) { otherHit(v, true); }},
      {kPreviousDocument, kPreviousDocument, [](CQvrView& v, int) { otherHit(v, false); }},
      {kNewWindow, kNewWindow, view1(newWindow)},
      {kShowDocuments, kNextDocWindow, documentWindows},
      {kPageUp, kPageRight, navigation},
      {kBookmarkToggle, kBookmarkTakeListing, bookmarkCommand},
      {kNextCopyGroup, kNextCopyGroup, view1(nextCopyGroup)},
      {kCustomFirst, kCustomLast, [](CQvrView& v, int id) { GuiRunCustomCommand(v, id - kCustomFirst + 1); }},
      {kGraphicFirst, kGraphicLast,
       [](CQvrView& v, int id) {
         if (GuiViewCommandHooks().graphicCommand) GuiViewCommandHooks().graphicCommand(v, id);
       }},
      {kDropDownFirst, kDropDownLast, [](CQvrView&, int id) { dropDown(id); }},
      {kPrint, kPrint, view1(printCommand)},
      {kCascade, kTileVertical, [](CQvrView&, int id) { arrange(id); }},
  };
}


// The hooks the view, the main frame and the retrieval ask; set once they
// are empty (a test may have emptied the tables).
void installHooks() {
  // Runs for each view that registers its commands, so it fills only empty hooks and leaves those
  // set elsewhere alone.
  GuiViewHooks& view = GuiViewHooksTable();
  if (!view.commandEnabled) view.commandEnabled = [](CQvrView& v, int id) { return GuiViewCommandEnabled(v, id); };
  if (!view.commandChecked) view.commandChecked = [](CQvrView& v, int id) { return GuiViewCommandChecked(v, id); };
  // The type test keeps the painter from being wrapped in itself again with every further view.
  // The old painter is copied into the new one before it is replaced, which keeps the chain whole.
  if (view.paintOverlays.target<BookmarkPainter>() == nullptr) view.paintOverlays = BookmarkPainter{view.paintOverlays};
  GuiAppHooks& app = GuiHooks();
  if (!app.viewCommandEnabled)
    app.viewCommandEnabled = [](int id) {
      // The application's hook has no view to ask about, so it asks the active one; without an
      // active view the command counts as disabled.
      return GuiActiveView() != nullptr && GuiViewCommandEnabled(*GuiActiveView(), id);
    };
  GuiRetrievalHooks& retrieval = GuiRetrieval();
  if (!retrieval.currentDocView) retrieval.currentDocView = [] { return GuiCurrentDocView(); };
}

}  // namespace

// ---- Public ----

bool GuiIsViewCommand(int command) {
  // The ranges only: the entries' handlers are made anew at each call.
  static const std::vector<std::pair<int, int>> ranges = [] {
    std::vector<std::pair<int, int>> out;
    for (const Entry& e : commandEntries()) out.emplace_back(e.first, e.last);
    return out;
  }();
  for (const auto& [first, last] : ranges)
    if (command >= first && command <= last) return true;
  return false;
}

// Bookmarks and the find mode belong to one view. The state is returned by reference, so the
// handlers change it in place.
GuiViewCommandState& GuiViewState(CQvrView& view) { return view.CommandState(); }



// Sets up the command table of one view. The shared hooks are installed first, so they are already
// in place when the host is told of the new view.
void GuiRegisterViewCommands(CQvrView& view) {
  installHooks();
  if (GuiViewHostTable().viewMade) GuiViewHostTable().viewMade(view);
  ostrell::ui::CommandTable& table = view.Commands();
  CQvrView* v = &view;
  auto enabled = [v](int id) { return GuiViewCommandEnabled(*v, id); };
  for (const Entry& e : commandEntries()) {
    // The entries are a temporary list that is gone after the loop, so the handler keeps its own
    // copy of the function.
    std::function<void(CQvrView&, int)> run = e.run;
    auto handler = [v, run](int id) { run(*v, id); };
    bool checks = false;
    // A range has a single rule for its check mark. One id with a check gives the rule to the
    // whole range; with none the rule stays empty.
    for (int id = e.first; id <= e.last && !checks; ++id) checks = GuiViewCommandHasCheck(id);
    ostrell::ui::CommandTable::Rule checked;
    if (checks)
      checked = [v](int id) {
        // Option letters show a check only while they may be chosen.
        if (GuiViewOptionGroupOf(id) != nullptr) return GuiViewCommandEnabled(*v, id) && GuiViewCommandChecked(*v, id);
        return GuiViewCommandChecked(*v, id);
      };
    table.addRange(e.first, e.last, handler, enabled, checked);
  }
  // A custom command's item reads as its first step; the table then enables it.
  view.Bind(
      wxEVT_UPDATE_UI,
      [](wxUpdateUIEvent& event) {
        // Skipping lets the event go on to the handlers that enable the item; without it the text
        // would be set but the event would stop here.
        event.Skip();
        std::vector<GuiCustomCommand>& commands = GuiApp().prefs.customCommands;
        size_t index = static_cast<size_t>(event.GetId() - kCustomFirst);
        if (!GuiViewCommandHooks().customStepText || index >= commands.size()) return;
        GuiCustomCommand& command = commands[index];
        // The settings store keeps only the steps: the item's text as the
        // menu first shows it is the command's format text.
        if (command.name.empty())
          if (auto* menu = dynamic_cast<wxMenu*>(event.GetEventObject()))
            if (wxMenuItem* item = menu->FindItem(event.GetId())) command.name = item->GetItemLabel().utf8_string();
        // The toolkit refuses an empty text for an item that is not a stock one.
        const std::string text = GuiCustomCommandMenuText(command);
        if (!text.empty()) event.SetText(wxString::FromUTF8(text));
      },
      kCustomFirst, kCustomLast);
}

// Numbers count from 1, so the command id kCustomFirst runs number 1, which is element 0 of the
// list. A number without a command is ignored.
void GuiRunCustomCommand(CQvrView& view, int number) {
  const std::vector<GuiCustomCommand>& commands = GuiApp().prefs.customCommands;
  if (number < 1 || static_cast<size_t>(number) > commands.size()) return;
  // A step may close the view (next document) or change the steps: work on a copy.
  const std::vector<GuiCustomStep> steps = commands[static_cast<size_t>(number - 1)].steps;
  CQvrView* v = &view;
  for (const GuiCustomStep& step : steps) {
    // Asked again before each step, because an earlier one may have destroyed the view; the
    // remaining steps are then dropped.
    if (!viewAlive(v)) return;
    // Every step passes the gate: a disabled command or a value out of range does not run.
    if (!GuiCustomStepEnabled(*v, step)) continue;
    if (step.argument.empty()) {
      // A command that the view's table does not run is sent on to the parent window as an
      // ordinary menu event, so steps can also name commands handled there.
      if (!v->Commands().run(step.command)) {
        wxCommandEvent event(wxEVT_MENU, step.command);
        event.SetEventObject(v);
        if (wxWindow* frame = v->GetParent()) frame->GetEventHandler()->ProcessEvent(event);
      }
    } else {
      runStepWithArgument(*v, step);
    }
  }
}

// Puts the text of the first step into the command's name, which serves as the format. If the
// first step reads "Print" and others follow, the inserted text is "Print, [...]". Without steps
// or without the text hook it is empty.
std::string GuiCustomCommandMenuText(const GuiCustomCommand& command) {
  std::string first;
  if (!command.steps.empty() && GuiViewCommandHooks().customStepText)
    first = GuiViewCommandHooks().customStepText(command.steps.front());
  if (command.steps.size() > 1) first += ", [...]";
  GuiMsgArg arg = GuiArgText(first.c_str());
  return GuiFormatMessageText(command.name, 0, &arg, 1);
}

// Finds the next fixed step above or below the zoom, held to the engine's range. From 110, up
// gives 125 and down gives 100; from 100, down gives 75. With a maximum of 400, going up from 400
// finds 600 and is limited to 400 again. A reversed range returns the zoom unchanged.
int32_t GuiNextZoomStep(int32_t zoom, int direction, int32_t minZoom, int32_t maxZoom) {
  static constexpr int32_t kSteps[] = {10, 25, 50, 75, 100, 125, 150, 200, 300, 400, 600, 800};
  int32_t next = zoom;
  if (direction > 0) {
    // Stays in force when no step is larger than the zoom, as from 800 upwards.
    next = maxZoom;
    for (int32_t step : kSteps)
      if (step > zoom) {
        next = step;
        break;
      }
  } else if (direction < 0) {
    // The loop below has no break: the steps ascend, so the last one smaller than the zoom is the
    // nearest.
    next = minZoom;
    for (int32_t step : kSteps)
      if (step < zoom) next = step;
  }
  return minZoom <= maxZoom ? std::clamp(next, minZoom, maxZoom) : zoom;
}

void GuiZoomStep(CQvrView& view, int direction) {
  if (!view.IsDocOpen() || view.Doc() == nullptr || !view.IsCommandEnabled(kZoom)) return;
  const DocEngineFeatures& f = view.Features();
  const int32_t zoom = GuiNextZoomStep(view.Doc()->view.zoom, direction, f.minZoom, f.maxZoom);
  // At either end of the range the step gives the same zoom, and the engine is not asked to lay
  // out again.
  if (zoom != view.Doc()->view.zoom) setZoom(view, zoom);
}

// Finds a toolbar button's submenu by what it contains, not by its title or position, so
// translated titles do not matter. Only the third menu of the bar is searched.
wxMenu* GuiViewDropDownMenu(int command) {
  // One item id per drop-down command, in the order of the commands; a new command needs its entry
  // at the same place. The submenu holding that item is the one returned.
  static constexpr int kItems[] = {32950, 32935, 32943, 32923, 32920, 32932};
  if (command < kDropDownFirst || command > kDropDownLast) return nullptr;
  wxMenuBar* bar = GuiViewHostTable().menuBar ? GuiViewHostTable().menuBar() : nullptr;
  if (bar == nullptr || bar->GetMenuCount() < 3) return nullptr;
  wxMenu* third = bar->GetMenu(2);
  const int item = kItems[command - kDropDownFirst];
  for (wxMenuItem* entry : third->GetMenuItems())
    if (entry->IsSubMenu() && entry->GetSubMenu()->FindChildItem(item) != nullptr) return entry->GetSubMenu();
  return nullptr;
}

// Returns 'A' for all pages, 'C' for the current page, 'S' when the ranges hold the selection, and
// 0 for text it rejects. Only 'S' fills the ranges.
char GuiParsePageChoice(const std::string& choice, const std::vector<int32_t>& bookmarks,
                        std::vector<PrintPageRange>& ranges) {
  ranges.clear();
  if (choice == "A") return 'A';
  if (choice == "C") return 'C';
  if (choice == "B") {
    // A choice of bookmarks without any bookmark is refused, so it cannot end up as an empty
    // selection.
    if (bookmarks.empty()) return 0;
    for (int32_t page : bookmarks) ranges.push_back(PrintPageRange{page, page, nullptr, nullptr});
    linkRanges(ranges);
    return 'S';
  }
  const char* text = choice.c_str();
  char* end = nullptr;
  // "5" becomes the range 5 to 5 and "3-8" the range 3 to 8. Rejected are "0", since pages start
  // at 1, "7-" for its missing second number, "8-3" for its order and "4x" for the text left over.
  long first = std::strtol(text, &end, 10);
  if (end == text || first < 1) return 0;
  long last = first;
  if (*end == '-') {
    const char* second = end + 1;
    last = std::strtol(second, &end, 10);
    if (end == second) return 0;
  }
  // Since the first page is not above the last, checking the last against the 32-bit limit covers
  // both conversions below.
  if (*end != '\0' || last < first || last > INT32_MAX) return 0;
  ranges.push_back(PrintPageRange{static_cast<int32_t>(first), static_cast<int32_t>(last), nullptr, nullptr});
  return 'S';
}
