// The document view: opening on the first real size, painting through the
// engine, the scroll model over the whole document, mouse, keys, timers and
// the context menus of the page.
#include "tav/gui/view/doc_view.h"

#include <wx/accel.h>
#include <wx/aui/tabmdi.h>
#include <wx/dcclient.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/window_context.h"
#include "platform/ui/menus.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_find.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/view_host.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/view/view_commands.h"

namespace {

// The list is built on first use, so it exists whenever the first view is made. The constructor
// appends a view and the destructor erases it; the list does not own the views.
std::vector<CQvrView*>& liveViews() {
  static std::vector<CQvrView*> views;
  return views;
}

// Stands in front of the divisions by a page count: 0 or a negative count becomes 1.
int32_t atLeastOnePage(int32_t pages) { return pages < 1 ? 1 : pages; }

// Holds a 64-bit result at the 32-bit limits instead of letting the cast wrap to an unrelated
// value.
int32_t clampTo32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The command is queued, not run here: it is handled after the current mouse, key or menu handler
// has returned. wxQueueEvent takes ownership of the event, so it is not deleted here.
void postCommand(wxWindow* target, int command, wxObject* from) {
  if (target == nullptr) return;
  auto* event = new wxCommandEvent(wxEVT_MENU, command);
  event->SetEventObject(from);
  wxQueueEvent(target->GetEventHandler(), event);
}

uint32_t mouseKeys(const wxMouseEvent& e) {
  uint32_t keys = 0;
  if (e.LeftIsDown()) keys |= GuiMouseKeys::Left;
  if (e.RightIsDown()) keys |= GuiMouseKeys::Right;
  if (e.MiddleIsDown()) keys |= GuiMouseKeys::Middle;
  if (e.ShiftDown()) keys |= GuiMouseKeys::Shift;
  if (e.ControlDown()) keys |= GuiMouseKeys::Control;
  return keys;
}

// Removes the item with that command, or the submenu that holds it.
void removeItem(wxMenu* menu, int command, bool holdingSubmenu) {
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSubMenu()) {
      // FindChildItem looks at direct children alone, so it is the submenu that itself holds the
      // command that goes, not an outer menu around it.
      if (holdingSubmenu && item->GetSubMenu()->FindChildItem(command) != nullptr) {
        // Destroy changes the list this loop walks, so the function has to return straight after
        // it.
        menu->Destroy(item);
        return;
      }
      // The recursion changes the submenu's own list, not this one, so the loop may go on after
      // it.
      removeItem(item->GetSubMenu(), command, holdingSubmenu);
    } else if (!holdingSubmenu && item->GetId() == command) {
      menu->Destroy(item);
      return;
    }
  }
}

// Without graphic notes: in every submenu, from the item before the first
// graphic command to the end.
void removeGraphicItems(wxMenu* menu) {
  const wxMenuItemList& items = menu->GetMenuItems();
  for (wxMenuItem* item : items)
    if (item->IsSubMenu()) removeGraphicItems(item->GetSubMenu());
  size_t count = menu->GetMenuItemCount();
  for (size_t i = 0; i < count; ++i) {
    int id = menu->FindItemByPosition(i)->GetId();
    if (id >= gui_view_cmd::kGraphicFirst && id <= gui_view_cmd::kGraphicLast) {
      // With the first graphic command at position 4 of 7 items, from is 3: positions 3 to 6 are
      // destroyed and three items stay. The loop below destroys at the same position each time
      // because the later items move up.
      size_t from = i > 0 ? i - 1 : 0;
      while (menu->GetMenuItemCount() > from) menu->Destroy(menu->FindItemByPosition(from));
      return;
    }
  }
}

}  // namespace

// ---- The scroll model ----

int32_t GuiHalfPageScroll(int32_t pageCount) { return kGuiScrollRange / atLeastOnePage(pageCount) / 2; }

// Maps a scroll position of 0 to 10000 to a page from 1 on. With 4 pages, 2499 gives page 1 and
// 2500 gives page 2. The end position is answered first, as the formula would give page 5 there; a
// negative position counts as 0.
int32_t GuiPageFromScrollPos(int32_t pageCount, int32_t position) {
  int32_t pages = atLeastOnePage(pageCount);
  if (position >= kGuiScrollRange) return pages;
  int64_t pos = std::max(position, 0);
  return clampTo32(int64_t{pages} * pos / kGuiScrollRange + 1);
}

// The position at which a page's share of the range starts: page 1 is at 0, and page 3 of 4 is at
// (30000 - 10000) / 4 = 5000. The division drops the fraction, so page 2 of 3 is at 3333.
int32_t GuiScrollPosOfPage(int32_t pageCount, int32_t page) {
  // 64 bits: a page number times 10000 leaves 32 bits above 214,748 pages.
  return clampTo32((int64_t{page} * kGuiScrollRange - kGuiScrollRange) / atLeastOnePage(pageCount));
}

// The last segment has its own page count, the ones before it are full. Three segments of 100
// pages with 40 in the last give 2 * 100 + 40 = 240. The sum is taken in 64 bits and held within 0
// and the 32-bit maximum.
int32_t GuiSegmentedPageCount(int32_t segments, int32_t pagesPerSegment, int32_t pagesInLast) {
  int64_t pages = int64_t{pagesInLast} + int64_t{std::max(segments - 1, 0)} * pagesPerSegment;
  return static_cast<int32_t>(std::clamp<int64_t>(pages, 0, INT32_MAX));
}

// One set of values shared by the views: which one is active, the busy flags of scrolling and
// painting, and what a new listing view takes over.
GuiViewGlobals& GuiViews() {
  static GuiViewGlobals views;
  return views;
}

// Hooks may be unset, so the code here tests each one before it calls it; an unset hook means the
// step is left out or the answer is no.
GuiViewHooks& GuiViewHooksTable() {
  static GuiViewHooks hooks;
  return hooks;
}

const std::vector<CQvrView*>& GuiLiveViews() { return liveViews(); }

// Gives null for a null record, for a record whose view is detached, and for a window of another
// class.
CQvrView* GuiViewOf(const GuiDocView* record) {
  return record != nullptr ? dynamic_cast<CQvrView*>(record->view) : nullptr;
}

// ---- Construction and destruction ----

wxBEGIN_EVENT_TABLE(CQvrView, wxWindow)
  EVT_PAINT(CQvrView::OnPaintEvent)
  EVT_ERASE_BACKGROUND(CQvrView::OnEraseEvent)
  EVT_SIZE(CQvrView::OnSizeEvent)
  EVT_SCROLLWIN(CQvrView::OnScrollWinEvent)
  EVT_TIMER(wxID_ANY, CQvrView::OnTimerEvent)
  EVT_MOUSE_EVENTS(CQvrView::OnMouseEvent)
  EVT_KEY_DOWN(CQvrView::OnKeyDownEvent)
  EVT_CONTEXT_MENU(CQvrView::OnContextMenuEvent)
  EVT_SET_FOCUS(CQvrView::OnSetFocusEvent)
wxEND_EVENT_TABLE()

CQvrView::CQvrView(wxWindow* frame, GuiDocView* record)
    : wxWindow(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxVSCROLL | wxHSCROLL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE),
      timerNotes_(this, kGuiTimerNotesBlink),
      timerNoteIcon_(this, kGuiTimerNoteIconBlink),
      timerRepaint_(this, kGuiTimerRepaint),
      commands_(this) {
  // Tells the toolkit that the paint handler covers the whole area. It belongs together with the
  // empty erase handler; otherwise the background would be cleared before each paint and the page
  // would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(*wxWHITE);
  docView_ = record;
  if (record != nullptr) {
    // Record and view point at each other from here until DetachDocView. The handles start as null
    // because OnSizeChanged opens the document when the engine handle is null, and
    // AllocateHandleTable makes the table when there is none.
    record->view = this;
    record->engineHandle = nullptr;
    record->segmentHandles = nullptr;
    doc_ = record->document;
  }
  char letter = doc_ != nullptr ? doc_->viewerClass : 0;
  // Image documents go to the AFP engine when the tiff setting is 0.
  if (letter == kViewerImage && GuiGlobals().tiff == 0) letter = kViewerAfp;
  engine_ = GuiDocumentEngineTable(letter);

  GuiViewGlobals& g = GuiViews();
  // The maker of a find-all listing leaves its data in the globals, and the next view constructed
  // takes it. The flag and the hit pointer are cleared at once so that a later view does not
  // become a listing too.
  if (g.listingPending) {
    if (record != nullptr) record->listing = 1;
    listingHits_ = g.listingHits;
    sourceSerial_ = g.listingSourceSerial;
    notesBlinkOn_ = false;
    g.listingPending = false;
    g.listingHits = nullptr;
  }
  // The serial identifies a view after it is gone: a listing keeps its source's serial and
  // searches the live views for it, so it holds no pointer that could dangle.
  viewSerial_ = g.viewSerialCounter++;
  ++g.liveViews;
  liveViews().push_back(this);

  GuiRegisterViewCommands(*this);
}

// Made on first request, so a view whose commands need no state does not carry one.
GuiViewCommandState& CQvrView::CommandState() {
  if (!commandState_) commandState_ = std::make_unique<GuiViewCommandState>();
  return *commandState_;
}

CQvrView::~CQvrView() {
  // The order matters. Timers stop first so none fires into a half-destroyed view, the closing
  // hooks run while record and document are still attached, and the document is closed last.
  closing_ = true;
  timerNotes_.Stop();
  timerNoteIcon_.Stop();
  timerRepaint_.Stop();
  RunClosingHooks();
  GuiViewGlobals& g = GuiViews();
  if (docView_ != nullptr) {
    // Copies are needed because DetachDocView sets both members to null.
    GuiDocView* record = docView_;
    QvrOpenDoc* doc = doc_;
    DetachDocView();
    // The document-closed hook releases the record, so it is not touched after.
    if (record->frame != nullptr) {
      // A record has a frame once OpenDocument has run, so a view that was never opened does not
      // close its document here. The pointer is cleared before the close so that the
      // document-closed hook finds no frame in the record.
      record->frame = nullptr;
      if (doc != nullptr) QvrCs_CloseDoc(doc);
    }
  }
  if (g.activeView == this) g.activeView = nullptr;
  --g.liveViews;
  std::erase(liveViews(), this);
}

void CQvrView::RunClosingHooks() {
  if (closingHooksRun_) return;
  // Set before the call, so a hook that leads back here does not run the hooks a second time.
  closingHooksRun_ = true;
  if (GuiViewHooksTable().closing) GuiViewHooksTable().closing(*this);
}

void CQvrView::DetachDocView() {
  if (docView_ == nullptr) return;
  // Must come first: closing the handles needs docView_, which is cleared below. A second call
  // finds docView_ null and returns, so the destructor can call this after an earlier detach.
  CloseSegmentHandles();
  GuiViewGlobals& g = GuiViews();
  if (g.currentDocView == docView_) g.currentDocView = nullptr;
  docView_->view = nullptr;
  docView_ = nullptr;
  // The document may be freed before the window is (closing all documents
  // frees them at once and the windows go at the next idle time).
  doc_ = nullptr;
  // With no record and opened_ false, later size events return at once instead of reaching the
  // engine.
  opened_ = false;
}

wxTimer& CQvrView::Timer(int id) {
  // An id other than the two blink ids gives the repaint timer.
  return id == kGuiTimerNotesBlink ? timerNotes_ : id == kGuiTimerNoteIconBlink ? timerNoteIcon_ : timerRepaint_;
}

wxFrame* CQvrView::MainFrame() const { return GuiGlobals().mainFrame; }

// The handle table of the segments; entry 0 holds the handle of the first open.
void CQvrView::AllocateHandleTable() {
  // An existing table is kept. If there is no memory for one, segmentHandles stays null, which
  // OpenDocument and OnDraw test before they use it.
  if (docView_ == nullptr || docView_->segmentHandles != nullptr) return;
  GuiInitSegmentDocTable(docView_);
}

void CQvrView::CloseSegmentHandles() { GuiCloseSegmentDocs(docView_, engine_); }

// ---- Opening and activation ----

void CQvrView::OnSizeChanged(int width, int height) {
  // Windows get empty sizes before they are laid out, and an engine opened on those would format
  // for nothing. Normally both sides must be above 0; while the frame is minimised one is enough,
  // so 800 by 0 counts then and is ignored otherwise.
  bool real = (width > 0 && height > 0) || (GuiFrame().minimised && (width > 0 || height > 0));
  if (!real || docView_ == nullptr) return;
  if (opened_) {
    if (!IsDocOpen()) return;
    int32_t horz = 0, vert = 0;
    engine_->Resize(docView_, width, height, &horz, &vert);
    // The thumbnail bar sends sizes of its cells while it paints.
    if (!GuiGlobals().noRepaint) SetScrollPositions(horz, vert);
    // Kept for Relayout, which gives this size to the engine again, and for OnPaintEvent, which
    // compares it with the real client area to notice a missed change.
    clientWidth_ = width;
    clientHeight_ = height;
  } else if (docView_->engineHandle == nullptr) {
    // Reached on the first real size, and again on later ones for as long as the open has failed
    // and left no engine handle.
    OpenDocument(width, height);
  }
}

void CQvrView::OpenDocument(int width, int height) {
  GuiDocView* r = docView_;
  // From now on the destructor takes responsibility for closing the document.
  r->frame = GetParent();
  // Called before the engine opens, so the previous view's engine can let go of its file first. As
  // opened_ is still false, Activate leaves menus and thumbnails alone; the end of this method
  // updates them.
  Activate();
  AllocateHandleTable();
  // A listing is shown as text whatever its source was, so fidelity, code page and orientation are
  // set before the engine reads them in the open below.
  if (r->listing != 0 && doc_ != nullptr) {
    QvrCs_ClearView(doc_, nullptr);
    doc_->view.textFidelity = 'W';
    doc_->codePage = GuiEnv().codePage;
    // 'S' matches no rotation command; the line-data formatter knows it as a listing.
    doc_->orientation = 'S';
    QvrCs_ExcludeDocFromReuse(doc_);
  }
  if (engine_ == nullptr) return;
  const DocEngineFeatures* features = GuiOpenDocRecord(r, engine_, width, height, nullptr);
  if (features == nullptr) return;  // the next size event tries again
  features_ = *features;
  // Puts the first handle at slot 0 of block 0, so segment 0 is found through the table just as
  // the others are.
  if (r->segmentHandles != nullptr && r->segmentHandles[0] != nullptr) r->segmentHandles[0][0] = r->engineHandle;
  clientWidth_ = width;
  clientHeight_ = height;

  // For a segmented document the engine knows the pages of the loaded segment alone, so the total
  // comes from the document's part numbers. Otherwise the engine counts, and the document is
  // treated as one part of that many pages.
  segmented_ = r->listing == 0 && doc_ != nullptr && QvrCs_DocHasPageIndex(doc_) != 0;
  if (segmented_) {
    pageCount_ = GuiSegmentedPageCount(doc_->partCount, doc_->pagesPerPart, doc_->pagesInLastPart);
  } else {
    pageCount_ = engine_->GetPageCount(r);
    if (doc_ != nullptr) doc_->pagesPerPart = doc_->pagesInLastPart = pageCount_;
  }
  // A document without pages is shown as one empty page: nothing divides by zero.
  pageCount_ = atLeastOnePage(pageCount_);
  halfPageScroll_ = GuiHalfPageScroll(pageCount_);
  if (doc_ != nullptr) {
    // std::clamp is undefined when the lower limit is above the upper one, so an engine that
    // reports such limits leaves the zoom as it was.
    if (features_.minZoom <= features_.maxZoom)
      doc_->view.zoom = std::clamp(doc_->view.zoom, features_.minZoom, features_.maxZoom);
    rotationLetter_ = doc_->orientation;
  }

  // With a thumb of 1, the highest position the toolkit allows is the range minus 1, so the extra
  // 1 makes 10000 itself reachable.
  SetScrollbar(wxVERTICAL, 0, 1, kGuiScrollRange + 1, true);
  vertPos_ = 0;
  SetHorzScrollPos(0);

  if (r->listing == 0 && doc_ != nullptr) {
    bool retrieved = false;
    if (GuiApp().prefs.retrieveNotes != 0 && QvrCs_DocMayViewNotes(doc_) && GuiViewHooksTable().retrieveNotesAtOpen)
      retrieved = GuiViewHooksTable().retrieveNotesAtOpen(*this);
    // When the notes were not retrieved at the open but the document has some, the indicator
    // blinks every half second until StopNotesBlinking.
    if (!retrieved && QvrCs_GetDocNoteState(doc_) == 'Y') {
      notesBlinking_ = true;
      timerNotes_.Start(500);
    }
  }
  // Set late on purpose: the scroll bar calls above can cause size events, and with a handle
  // present but opened_ false OnSizeChanged ignores them. OnPaintEvent catches up with a changed
  // size.
  opened_ = true;
  GuiHostUpdateMenuBarState();
  if (GuiViewHooksTable().rebuildThumbnails) GuiViewHooksTable().rebuildThumbnails(*this);
}

void CQvrView::Activate() {
  GuiViewGlobals& g = GuiViews();
  // Both must match: after a detach or a switch of record the same view still has to register its
  // new record.
  if (g.activeView == this && docView_ == g.currentDocView) return;
  GuiDocView* previous = g.currentDocView;
  // The view being left gives up its open file, through its own engine, which may differ from this
  // view's. This is skipped while the next hit is being opened.
  if (g.liveViews > 1 && previous != nullptr && previous != docView_ && previous->engineHandle != nullptr &&
      !g.nextHitOpening) {
    CQvrView* other = GuiViewOf(previous);
    DocEngineTable* engine = other != nullptr ? other->Engine() : nullptr;
    if (engine != nullptr) engine->ReleasePortHandle(previous);
  }
  g.activeView = this;
  g.currentDocView = docView_;
  // False during the first open, which does these two steps itself once the page count is known.
  if (opened_ && IsDocOpen()) {
    GuiHostUpdateMenuBarState();
    if (GuiViewHooksTable().rebuildThumbnails) GuiViewHooksTable().rebuildThumbnails(*this);
  }
}

// ---- Pages and scroll bars ----

int32_t CQvrView::GetCurrentPage() const {
  // The engine counts pages from the start of the loaded segment. With segment 2 loaded (counted
  // from 0), 100 pages per segment and engine page 5, the document page is 205. Without an open
  // document the answer is 1.
  if (!IsDocOpen()) return 1;
  int32_t perSegment = doc_ != nullptr && segmented_ ? doc_->pagesPerPart : 0;
  return clampTo32(int64_t{engine_->GetCurrentPage(docView_)} + int64_t{loadedSegment_} * perSegment);
}

void CQvrView::GoToPage(int32_t page, bool suspendRedraw) {
  if (!IsDocOpen()) return;
  // Out-of-range pages go to the nearest end. pageCount_ is at least 1 after the open, which keeps
  // the limits valid.
  page = std::clamp(page, 1, pageCount_);
  int32_t inSegment = page;
  if (segmented_ && doc_ != nullptr && doc_->pagesPerPart > 0) {
    // With 100 pages per segment, page 200 is page 100 of segment 1 and page 201 is page 1 of
    // segment 2.
    int32_t segment = (page - 1) / doc_->pagesPerPart;
    if (segment != loadedSegment_) {
      // If the segment cannot be loaded, the method returns before the engine is moved, so the
      // page and scroll position shown stay as they were.
      if (!LoadSegment(segment)) return;
      // The new segment keeps the horizontal position.
      Relayout();
      engine_->ScrollHorz(docView_, DocScroll::ToPercent, clampTo32(int64_t{horzPos_} * 100 / kGuiScrollRange));
    }
    inSegment = page - segment * doc_->pagesPerPart;
  }
  engine_->GoToPage(docView_, inSegment);
  statusPage_ = page;
  // With suspendRedraw, the scroll bar and the repaint are left to the caller.
  if (!suspendRedraw) {
    SetVertScrollPos(0);
    Refresh(false);
  }
}

bool CQvrView::LoadSegment(int32_t segment) {
  if (segment == loadedSegment_) return true;
  // Without a hook no other segment can be loaded. loadedSegment_ changes after success alone,
  // because GetCurrentPage builds its page number from it.
  auto& load = GuiViewHooksTable().loadSegment;
  if (!load || !load(*this, segment)) return false;
  loadedSegment_ = segment;
  return true;
}

void CQvrView::ApplyEngineOptions(bool refresh) {
  if (!IsDocOpen()) return;
  // The scroll box goes back to the start of the current page, so a caller that wants another
  // place in the page must set it afterwards.
  engine_->ApplyOptionsRefresh(docView_, refresh ? 1 : 0);
  SetVertScrollPos(0);
}

void CQvrView::Relayout() {
  if (!IsDocOpen()) return;
  // After a segment change the engine is given window size, options and rotation again, in that
  // order. The null pointers mean that no scroll positions are wanted back.
  engine_->Resize(docView_, clientWidth_, clientHeight_, nullptr, nullptr);
  engine_->ApplyOptions(docView_);
  engine_->SetRotation(docView_, rotationLetter_);
}

void CQvrView::SetScrollPositions(int32_t horzPercent, int32_t vertPercent) {
  SetHorzScrollPos(horzPercent);
  SetVertScrollPos(vertPercent);
}

void CQvrView::SetHorzScrollPos(int32_t percent) {
  // A negative percentage hides the bar, as does an engine that needs no sideways scrolling. A
  // hidden bar has position 0, so nothing stale is carried to the next segment.
  bool show = IsDocOpen() && engine_->IsHorzScrollRequired(docView_) != 0 && percent >= 0;
  if (!show) {
    horzShown_ = false;
    horzPos_ = 0;
    SetScrollbar(wxHORIZONTAL, 0, 0, 0, true);
    return;
  }
  horzShown_ = true;
  // Stored in scroll units, 37 percent as 3700; GoToPage turns it back into a percentage.
  horzPos_ = std::clamp(percent, 0, 100) * 100;
  SetScrollbar(wxHORIZONTAL, horzPos_, 1, kGuiScrollRange + 1, true);
}

void CQvrView::SetVertScrollPos(int32_t percent) {
  // The box moves from the page's start through half of the page's share. For page 2 of 4 at 50
  // percent, the start is 2500, half a page is 10000 / 4 / 2 = 1250, and the position is 2500 +
  // 625 = 3125. The end of the last page is set to 10000 directly, which the formula would not
  // reach.
  percent = std::clamp(percent, 0, 100);
  int32_t page = GetCurrentPage();
  if (page == pageCount_ && percent == 100)
    vertPos_ = kGuiScrollRange;
  else
    vertPos_ = std::min(ScrollPosOfPage(page) + percent * halfPageScroll_ / 100, kGuiScrollRange);
  SetScrollbar(wxVERTICAL, vertPos_, 1, kGuiScrollRange + 1, true);
}

void CQvrView::NavigationCommand(int command) {
  using namespace gui_view_cmd;
  if (!IsDocOpen()) return;
  int32_t page = GetCurrentPage();
  switch (command) {
    case kFirstPage:
      GoToPage(1, false);
      ApplyEngineOptions(true);
      break;
    case kLastPage:
      GoToPage(pageCount_, false);
      ApplyEngineOptions(true);
      break;
    case kPreviousPage:
      // At the first page nothing happens, and there is no bell; the next-page command does the
      // same at the last page.
      if (page > 1) {
        GoToPage(page - 1, false);
        ApplyEngineOptions(true);
      }
      break;
    case kNextPage:
      if (page < pageCount_) {
        GoToPage(page + 1, false);
        ApplyEngineOptions(true);
      }
      break;
    case kTopOfDocument:
      // Page 1 is not enough: the engine must also report its first page before the bell answers
      // instead of a move.
      if (page == 1 && engine_->IsFirstPage(docView_)) {
        wxBell();
      } else {
        GoToPage(1, false);
        ApplyEngineOptions(true);
      }
      break;
    case kBottomOfDocument:
      // The scroll path is used because it goes to the last page and then to the bottom of it.
      // OnVScroll calls kLastPage and not this command, which its busy flag would swallow.
      if (page == pageCount_ && engine_->IsLastPage(docView_))
        wxBell();
      else
        OnVScroll(GuiScrollCode::Bottom, 0);
      break;
    case kPageUp: OnVScroll(GuiScrollCode::PageUp, 0); break;
    case kPageDown: OnVScroll(GuiScrollCode::PageDown, 0); break;
    case kPageLeft: OnHScroll(GuiScrollCode::PageUp, 0); break;
    case kPageRight: OnHScroll(GuiScrollCode::PageDown, 0); break;
    default: break;
  }
}

void CQvrView::OnVScroll(int code, int position) {
  GuiViewGlobals& g = GuiViews();
  // Setting the scroll box or loading a segment can bring another scroll event in; it is dropped
  // while one is being handled. There is no return between setting and clearing the flag, and a
  // new one would block scrolling for every view.
  if (g.scrollBusy) return;
  g.scrollBusy = true;
  if (IsDocOpen()) {
    switch (code) {
      case GuiScrollCode::Top:
        NavigationCommand(gui_view_cmd::kTopOfDocument);
        SetVertScrollPos(0);
        break;
      case GuiScrollCode::ThumbPosition: {
        // The box was let go: the position picks a page, so with 4 pages 5000 gives page 3.
        int32_t page = PageFromScrollPos(position);
        GoToPage(page, false);
        SetVertScrollPos(clampTo32((int64_t{page} * 100 - 100) / pageCount_));
        break;
      }
      case GuiScrollCode::ThumbTrack:
        // The toolkit's scroll box follows the mouse by itself; setting the
        // position here would pull it back while it is dragged.
        break;
      default: {
        // Going to the last page first loads the last segment where needed; the engine then
        // scrolls to the bottom within it.
        if (code == GuiScrollCode::Bottom) NavigationCommand(gui_view_cmd::kLastPage);
        int32_t result = engine_->ScrollVert(docView_, code, position);
        // A result of 0 or more is the new percentage within the page. A negative one means the
        // engine did not scroll; in a segmented document the next step may lie in another segment,
        // so the page commands take over.
        if (result >= 0) {
          SetVertScrollPos(result);
        } else if (segmented_) {
          int32_t page = GetCurrentPage();
          if ((code == GuiScrollCode::LineUp || code == GuiScrollCode::PageUp) && page > 1) {
            NavigationCommand(gui_view_cmd::kPreviousPage);
            // Moving up enters the previous page at its bottom, so reading backwards goes on
            // without a jump. Moving down needs no such step, as GoToPage starts at the top.
            int32_t bottom = engine_->ScrollVert(docView_, GuiScrollCode::Bottom, 0);
            if (bottom >= 0) SetVertScrollPos(bottom);
          } else if ((code == GuiScrollCode::LineDown || code == GuiScrollCode::PageDown) && page < pageCount_) {
            NavigationCommand(gui_view_cmd::kNextPage);
          }
        }
        Refresh(false);
        break;
      }
    }
    // Any scroll code but a drag hides the tip again, the release of the box included.
    ShowPageTip(code == GuiScrollCode::ThumbTrack && features_.pageTip != 0, position);
  }
  g.scrollBusy = false;
}

void CQvrView::ShowPageTip(bool show, int position) {
  if (!show) {
    if (pageTip_.Hide() && doc_ != nullptr && doc_->viewerClass == kViewerPdf) Refresh(false);
    return;
  }
  pageTip_.Show(this, PageFromScrollPos(position), position, kGuiScrollRange);
}

void CQvrView::OnHScroll(int code, int position) {
  if (!IsDocOpen()) return;
  // Scroll units become a percentage, 3700 giving 37. The line and page codes come with position
  // 0.
  int32_t result = engine_->ScrollHorz(docView_, code, clampTo32(int64_t{position} * 100 / kGuiScrollRange));
  if (result >= 0) {
    SetHorzScrollPos(result);
    Refresh(false);
  }
}

// ---- Painting ----

void CQvrView::OnDraw(ostrell::gdi::DeviceContext& dc) {
  GuiViewGlobals& g = GuiViews();
  if (IsDocOpen()) {
    // Flags are shared by the views, so a paint that starts inside another one waits here. The
    // timer asks for a refresh after 100 ms, and if that paint is held up too it starts the timer
    // again.
    if (g.paintBusy || GuiGlobals().noRepaint) {
      // Never dropped: painted again once the running paint is over.
      timerRepaint_.Start(100);
    } else {
      g.paintBusy = true;
      bool wait = !quietPaint_ && !g.noWaitCursor && !g.noWaitCursorOnce;
      if (wait) wxBeginBusyCursor();
      void* savedHandle = nullptr;
      std::string savedPath;
      bool swapped = false;
      GuiDocView* r = docView_;
      // paintSegment_ other than -1 asks for a page of a segment that is not the record's current
      // one. Its handle is put into the record for the length of the paint. The index splits into
      // block and slot: 16005 is slot 5 of block 1.
      if (paintSegment_ != -1 && r->segmentHandles != nullptr && paintSegment_ / kGuiSegBlockSize < std::max(r->blockCount, 1)) {
        void** block = r->segmentHandles[paintSegment_ / kGuiSegBlockSize];
        char** paths = r->segmentPaths != nullptr ? r->segmentPaths[paintSegment_ / kGuiSegBlockSize] : nullptr;
        void* handle = block != nullptr ? block[paintSegment_ % kGuiSegBlockSize] : nullptr;
        // A segment without a handle is not swapped in; the record's own handle is painted.
        if (handle != nullptr) {
          savedHandle = r->engineHandle;
          r->engineHandle = handle;
          if (r->dataPath != nullptr && paths != nullptr && paths[paintSegment_ % kGuiSegBlockSize] != nullptr) {
            // The path is copied into the record's buffer, not exchanged by pointer, so the
            // buffer's ownership stays as it is. The old text is saved first.
            savedPath = r->dataPath;
            std::snprintf(r->dataPath, kGuiDocPathSize, "%s", paths[paintSegment_ % kGuiSegBlockSize]);
          }
          swapped = true;
        }
      }
      engine_->Paint(r, &dc);
      DrawPageEdges(dc);
      // Restored after DrawPageEdges, which asks the engine for the page box through the same
      // record, and before the overlays, which must see the record's own handle.
      if (swapped) {
        r->engineHandle = savedHandle;
        if (!savedPath.empty()) std::snprintf(r->dataPath, kGuiDocPathSize, "%s", savedPath.c_str());
      }
      // Only the current document keeps its file open.
      if (g.liveViews > 1 && r != g.currentDocView) engine_->ReleasePortHandle(r);
      if (GuiViewHooksTable().paintOverlays) GuiViewHooksTable().paintOverlays(*this, dc);
      if (wait) wxEndBusyCursor();
      g.paintBusy = false;
    }
  }
  // Both quiet flags hold for one paint. They are cleared on every way through, a postponed paint
  // included.
  quietPaint_ = false;
  g.noWaitCursorOnce = false;
}

// A page smaller than the window stands on a grey ground with a shadow at
// its right and bottom, so the user sees where it ends. The column and row
// just past the page stay the engine's: some engines draw their own edge line
// there.
void CQvrView::DrawPageEdges(ostrell::gdi::DeviceContext& dc) {
  namespace gdi = ostrell::gdi;
  gdi::Rect page;
  // An engine that gives no page box, or an empty one, gets no ground and no shadow.
  if (DocEngine_GetPageBox(engine_, docView_, &page) == 0 || page.right <= page.left || page.bottom <= page.top) return;
  const gdi::Size window = dc.deviceSize();
  const int right = page.right + 1, bottom = page.bottom + 1;
  // The page covers the window on all four sides, so there is nothing to fill.
  if (page.left <= 0 && page.top <= 0 && right >= window.cx && bottom >= window.cy) return;
  // The engine may leave its own mapping on the context. The strips are measured in window pixels,
  // so mapping and origins are reset here and put back at the end for the overlays.
  const int level = dc.save();
  dc.setMapMode(gdi::MapMode::Text);
  dc.setWindowOrg(gdi::Point{0, 0});
  dc.setViewportOrg(gdi::Point{0, 0});
  const gdi::Brush ground{gdi::BrushStyle::Solid, kPageGround};
  // Four strips surround the page without touching it: above and below across the full width, left
  // and right between them. Filling the whole window would wipe out the page just painted.
  if (page.top > 0) dc.fillRect(gdi::Rect{0, 0, window.cx, page.top}, ground);
  if (page.left > 0) dc.fillRect(gdi::Rect{0, page.top, page.left, bottom}, ground);
  if (right < window.cx) dc.fillRect(gdi::Rect{right, page.top, window.cx, bottom}, ground);
  if (bottom < window.cy) dc.fillRect(gdi::Rect{0, bottom, window.cx, window.cy}, ground);
  const gdi::Brush shadow{gdi::BrushStyle::Solid, kPageShadow};
  // The shadow starts its own width in from the corner. For a page box from 10,10 to 110,60 and a
  // width of 3, the right strip covers x 111 to 114 and y 13 to 64, the lower one x 13 to 114 and
  // y 61 to 64.
  dc.fillRect(gdi::Rect{right, page.top + kPageShadowWidth, right + kPageShadowWidth, bottom + kPageShadowWidth},
              shadow);
  dc.fillRect(gdi::Rect{page.left + kPageShadowWidth, bottom, right + kPageShadowWidth, bottom + kPageShadowWidth},
              shadow);
  dc.restore(level);
}

void CQvrView::OnPaintEvent(wxPaintEvent&) {
  // A wxPaintDC has to be made in every paint handler, even if nothing is drawn, or the window
  // stays marked as needing paint.
  wxPaintDC paint(this);
  if (!IsDocOpen()) {
    // Nothing else clears the window, as the erase handler is empty.
    paint.SetBackground(*wxWHITE_BRUSH);
    paint.Clear();
    return;
  }
  // A scroll bar that came or went took its room from the page's area without
  // a size event: the engine lays the page out in what is left before it
  // draws, or the last lines would stand under the horizontal bar.
  const wxSize client = GetClientSize();
  if (opened_ && (client.x != clientWidth_ || client.y != clientHeight_)) OnSizeChanged(client.x, client.y);
  wxGCDC gc(paint);
  // The engines draw only what the update region asks for.
  const wxRect box = GetUpdateRegion().GetBox();
  // An empty update box leaves the area unset, so the context is not limited to an empty
  // rectangle.
  std::optional<ostrell::gdi::Rect> area;
  if (!box.IsEmpty()) area = ostrell::gdi::Rect{box.x, box.y, box.x + box.width, box.y + box.height};
  if (auto dc = ostrell::gdi::windowContext(gc, area)) OnDraw(*dc);
}

// Deliberately does nothing, so the toolkit does not clear the window before OnPaintEvent draws
// over it.
void CQvrView::OnEraseEvent(wxEraseEvent&) {}

wxBitmap CQvrView::RenderOffScreen() {
  wxSize size = GetClientSize();
  // A bitmap cannot be 0 wide or high, so a collapsed window still gives one pixel.
  wxBitmap bitmap(std::max(size.x, 1), std::max(size.y, 1), 24);
  {
    // The inner block ends both contexts before the bitmap is returned; until then drawing may be
    // unflushed and the bitmap is still selected. If another paint is running, OnDraw merely
    // starts the timer and the bitmap stays white.
    wxMemoryDC memory(bitmap);
    memory.SetBackground(*wxWHITE_BRUSH);
    memory.Clear();
    wxGCDC gc(memory);
    if (auto dc = ostrell::gdi::windowContext(gc)) OnDraw(*dc);
  }
  return bitmap;
}

// ---- Timers ----

void CQvrView::StopNotesBlinking() {
  if (!notesBlinking_ && !timerNotes_.IsRunning()) return;
  timerNotes_.Stop();
  notesBlinking_ = false;
  // Left in the on phase, so the indicator does not stay invisible when the blinking ends halfway.
  notesBlinkOn_ = true;
  if (GuiViewHooksTable().repaintStatusBar) GuiViewHooksTable().repaintStatusBar();
}

void CQvrView::OnTimer(int id) {
  switch (id) {
    case kGuiTimerNotesBlink:
      // The status bar is shared, so a view in the background does not touch it. Its timer keeps
      // running and takes effect once the view is active again.
      if (GuiViews().activeView != this) return;
      notesBlinkOn_ = !notesBlinkOn_;
      if (GuiViewHooksTable().repaintStatusBar) GuiViewHooksTable().repaintStatusBar();
      break;
    case kGuiTimerNoteIconBlink:
      if (GuiViews().activeView != this) return;
      // Ten changes are an even number, so the icon ends in the phase in which it began.
      if (blinkCount_ >= 10) {
        timerNoteIcon_.Stop();
        blinkingNote_ = nullptr;
        break;
      }
      ++blinkCount_;
      noteBlinkOn_ = !noteBlinkOn_;
      // Keeps the wait cursor from flashing with each blink.
      quietPaint_ = true;
      if (blinkingNote_ != nullptr && GuiViewHooksTable().noteIconRect)
        RefreshRect(GuiViewHooksTable().noteIconRect(*this, blinkingNote_), true);
      break;
    case kGuiTimerRepaint:
      // The timer repeats by default; stopping it makes it a single delayed refresh.
      timerRepaint_.Stop();
      Refresh(false);
      break;
    default: break;
  }
}

// ---- Mouse ----

void CQvrView::OnLeftDown(uint32_t keys, int x, int y) {
  GuiViewHooks& h = GuiViewHooksTable();
  // The order decides who gets the click: text editing first, where the click just ends it, then
  // an active tool, then a graphic under the mouse, and last the engine.
  if (editingText_) {
    if (h.endTextEditing) h.endTextEditing(*this);
    editingText_ = false;
    return;
  }
  if (h.toolActive && h.toolActive(*this)) {
    if (h.graphicMouseDown) h.graphicMouseDown(*this, keys, x, y);
    return;
  }
  // Graphics and note icons take clicks at rotation '0' alone; on a turned page the click goes on
  // to the engine.
  if (rotationLetter_ == '0' && h.graphicMouseDown && h.graphicMouseDown(*this, keys, x, y)) return;
  if (GuiViews().suppressClick || !IsDocOpen()) return;
  // Read before MouseDown, which may drop the selection. The double click that can follow uses it
  // to tell whether there was something selected.
  selectionAtDown_ = engine_->HasSelection(docView_) != 0;
  // A note icon under the mouse is the notes' to drag.
  if (rotationLetter_ == '0' && h.noteIconAt && h.noteIconAt(*this, x, y) != nullptr) return;
  if ((keys & (GuiMouseKeys::Right | GuiMouseKeys::Middle)) == 0)
    engineSelecting_ = engine_->MouseDown(docView_, keys, x, y) != 0;
}

void CQvrView::OnMove(uint32_t keys, int x, int y) {
  GuiViewHooks& h = GuiViewHooksTable();
  if (h.graphicMouseMove && h.graphicMouseMove(*this, keys, x, y)) return;
  if (!IsDocOpen()) return;
  if (engineSelecting_) {
    engine_->MouseMove(docView_, keys, x, y);
  } else if (features_.hotSpots != 0) {
    // Over a note icon the engine is asked about point -1,-1, so a link beneath the icon is not
    // reported. OnRightUp relies on the answer stored here.
    bool overIcon = h.noteIconAt && h.noteIconAt(*this, x, y) != nullptr;
    hotSpotUnderMouse_ = engine_->HotSpotAtPoint(docView_, keys, overIcon ? -1 : x, overIcon ? -1 : y) != 0;
  }
}

void CQvrView::OnLeftUp(uint32_t keys, int x, int y) {
  GuiViewHooks& h = GuiViewHooksTable();
  if (h.graphicMouseUp && h.graphicMouseUp(*this, keys, x, y)) return;
  // Kept because the flag is cleared before it is tested. The clearing does not depend on an open
  // document, so a drag cannot outlive its button release.
  const bool selecting = engineSelecting_;
  if (engineSelecting_ && IsDocOpen()) engine_->MouseUp(docView_, keys, x, y);
  engineSelecting_ = false;
  // A selection made (or ended) changes what the copy commands and their
  // keys offer.
  if (selecting) GuiHostUpdateMenuBarState();
}

void CQvrView::OnLeftDoubleClick(uint32_t keys, int x, int y) {
  GuiViewHooks& h = GuiViewHooksTable();
  if (QvrNote* note = h.noteIconAt ? h.noteIconAt(*this, x, y) : nullptr) {
    // Set before the command is queued, as the handler runs later and no longer has the mouse
    // position.
    noteToOpen_ = note;
    postCommand(this, gui_view_cmd::kShowNotes, this);
    return;
  }
  if (!IsDocOpen()) return;
  // What the engine puts here depends on its answer: a line of the listing for ListingLine, a page
  // number for TargetPage.
  int32_t value = 0;
  switch (engine_->MouseDoubleClick(docView_, keys, x, y, &value)) {
    case DocDoubleClick::InSelection:
      postCommand(this, gui_view_cmd::kZoomToSelection, this);
      break;
    case DocDoubleClick::ListingLine: {
      std::optional<int32_t> page = h.listingEntryPage ? h.listingEntryPage(*this, value) : std::nullopt;
      if (!page) {
        GuiMessageBoxText("*** ERROR *** invalid return");
        break;
      }
      CQvrView* source = nullptr;
      // The source is found by its serial among the views alive now, and this listing itself is
      // passed over.
      for (CQvrView* v : liveViews())
        if (v != this && v->ViewSerial() == sourceSerial_) source = v;
      // The listed document was closed meanwhile: nothing to jump to.
      if (source == nullptr) break;
      // The page is shown before the line is highlighted, so the highlight falls on the page that
      // is loaded.
      source->GoToPage(*page, false);
      if (h.highlightListingLine) h.highlightListingLine(*source, value);
      source->listingJumped_ = true;
      if (auto* frame = dynamic_cast<wxAuiMDIChildFrame*>(source->GetParent())) frame->Activate();
      break;
    }
    case DocDoubleClick::TargetPage:
      GoToPage(value, false);
      break;
    default:
      // A double click on empty page adds a note, but not if something was selected before the
      // click or is now. If the point cannot be converted, notePoint_ keeps its old value.
      if (!selectionAtDown_ && engine_->HasSelection(docView_) == 0) {
        ostrell::gdi::Point p{x, y};
        if (engine_->ConvertRect(docView_, &p, kWindowToDocument) != 0) notePoint_ = wxPoint(p.x, p.y);
        postCommand(this, gui_view_cmd::kAddNote, this);
      }
      break;
  }
}

void CQvrView::OnMouseEvent(wxMouseEvent& event) {
  uint32_t keys = mouseKeys(event);
  int x = event.GetX(), y = event.GetY();
  if (event.LeftDown()) {
    GuiHostUpdateMenusAndBars();
    SetFocus();
    OnLeftDown(keys, x, y);
  } else if (event.LeftUp()) {
    OnLeftUp(keys, x, y);
  } else if (event.Dragging() || event.Moving()) {
    OnMove(keys, x, y);
  } else if (event.LeftDClick()) {
    OnLeftDoubleClick(keys, x, y);
  } else if (event.RightDown()) {
    if (editingText_) {
      if (GuiViewHooksTable().endTextEditing) GuiViewHooksTable().endTextEditing(*this);
      editingText_ = false;
    }
  } else if (event.RightUp()) {
    // Right release and wheel return without Skip, so the toolkit's own handling does not act on
    // them a second time. The other events are skipped on for it to finish.
    OnRightUp(keys, x, y);
    return;
  } else if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
    OnWheel(event);
    return;
  }
  event.Skip();
}

// The wheel moves through the page a few lines a notch, as the arrow of the
// scroll bar does, on to the next page at its end; across with Shift or a
// sideways wheel; Ctrl+wheel zooms. The toolkit's own handling would move
// only the scroll box, which stands for the whole document.
void CQvrView::OnWheel(const wxMouseEvent& event) {
  if (!IsDocOpen()) return;
  // Fine wheels send parts of a notch, which add up here. With a delta of 120, three turns of 50
  // make 150: one notch, and 30 stay for later. The remainder keeps its sign, so turning back
  // cancels it.
  wheelRest_ += event.GetWheelRotation();
  const int delta = std::max(event.GetWheelDelta(), 1);
  const int notches = wheelRest_ / delta;
  wheelRest_ %= delta;
  if (notches == 0) return;
  if (event.ControlDown()) {
    GuiZoomStep(*this, notches);
    return;
  }
  const bool across = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL || event.ShiftDown();
  // A notch sideways is one step; up or down it is the system's number of lines, at least 1. Two
  // notches at 3 lines make 6 steps, each sent on its own so that the scroll can cross into the
  // next page midway.
  const int lines = std::abs(notches) * (across ? 1 : std::max(event.GetLinesPerAction(), 1));
  // A wheel turned away from the user (a positive rotation) shows what lies above.
  const bool back = across ? notches < 0 : notches > 0;
  for (int i = 0; i < lines; ++i) {
    if (across)
      OnHScroll(back ? GuiScrollCode::LineUp : GuiScrollCode::LineDown, 0);
    else
      OnVScroll(back ? GuiScrollCode::LineUp : GuiScrollCode::LineDown, 0);
  }
}

// ---- Context menus ----

int CQvrView::TrackPopup(wxMenu* menu, const wxPoint& at) {
  if (menu == nullptr) return 0;
  // A hook that is set answers in place of the real popup. Either way 0 means that nothing was
  // chosen.
  if (GuiViewHooksTable().trackPopup) return GuiViewHooksTable().trackPopup(this, menu, at);
  int chosen = GetPopupMenuSelectionFromUser(*menu, at);
  return chosen == wxID_NONE ? 0 : chosen;
}

bool CQvrView::IsCommandEnabled(int command) {
  // Registered commands answer for themselves; others depend on the hook and count as disabled
  // without it.
  if (commands_.knows(command)) return commands_.isEnabled(command);
  auto& rule = GuiViewHooksTable().commandEnabled;
  return rule && rule(*this, command);
}

bool CQvrView::RunCommand(int command) {
  // What commands_ does not run is queued to this window, provided it is enabled.
  if (commands_.run(command)) return true;
  if (!IsCommandEnabled(command)) return false;
  postCommand(this, command, this);
  return true;
}

std::unique_ptr<wxMenu> CQvrView::BuildViewMenu() {
  std::unique_ptr<wxMenu> menu(ostrell::ui::loadPopupMenu(gui_ids::kMenuView));
  if (!menu) return menu;
  using namespace gui_view_cmd;
  // Unavailable items are removed before the states are worked out, so they do not count when a
  // submenu is tested for enabled items.
  if (GuiGlobals().mapi == 0) removeItem(menu.get(), kMail, false);
  if (!GuiFeatures().customCommands) removeItem(menu.get(), kCustomFirst, true);
  if (!GuiFrame().graphicNotes) removeGraphicItems(menu.get());
  if (GuiGlobals().tiff == 0) {
    removeItem(menu.get(), kContrastBrightness, false);
    removeItem(menu.get(), kGrayscaleSmooth, true);
  }
  auto& checked = GuiViewHooksTable().commandChecked;
  // Works from the inside out: each call reports whether its menu has an enabled item, and a
  // submenu without one is greyed. Separators do not count.
  std::function<bool(wxMenu*)> apply = [&](wxMenu* m) {
    bool any = false;
    for (wxMenuItem* item : m->GetMenuItems()) {
      if (item->IsSeparator()) continue;
      if (item->IsSubMenu()) {
        bool some = apply(item->GetSubMenu());
        item->Enable(some);
        any = any || some;
        continue;
      }
      bool on = IsCommandEnabled(item->GetId());
      item->Enable(on);
      // Check may be called on checkable items alone; the toolkit asserts on others.
      if (item->IsCheckable()) item->Check(checked && checked(*this, item->GetId()));
      any = any || on;
    }
    return any;
  };
  apply(menu.get());
  return menu;
}

std::unique_ptr<wxMenu> CQvrView::BuildNoteIconMenu(QvrNote* note) {
  std::unique_ptr<wxMenu> menu(ostrell::ui::loadPopupMenu(gui_ids::kMenuNoteIcon));
  if (!menu) return menu;
  using namespace gui_view_cmd;
  GuiViewHooks& h = GuiViewHooksTable();
  auto enable = [&](int command, bool on) {
    if (wxMenuItem* item = menu->FindItem(command)) item->Enable(on);
  };
  enable(kShowNotes, IsCommandEnabled(kShowNotes));
  // Deleting needs both the right to delete and a note that is not hidden; without the rights hook
  // it stays off.
  enable(kDeleteNote, h.mayDeleteNotes && h.mayDeleteNotes(*this) && !(h.noteHidden && h.noteHidden(note)));
  enable(kCopyNoteText, doc_ != nullptr && QvrCs_DocNotePermBit6(doc_) != 0);
  // The three commands have consecutive ids from kShowNotesHidden on, in the order of the
  // setting's values: a setting of 1 checks the second one.
  unsigned shown = GuiApp().prefs.showNotes;
  for (int k = 0; k < 3; ++k)
    if (wxMenuItem* item = menu->FindItem(kShowNotesHidden + k); item != nullptr && item->IsCheckable())
      item->Check(shown == static_cast<unsigned>(k));
  // The first submenu holds the icon colours.
  wxMenuItem* colours = nullptr;
  for (wxMenuItem* item : menu->GetMenuItems())
    if (item->IsSubMenu()) {
      colours = item;
      break;
    }
  if (colours != nullptr) {
    if (h.mayUpdateNotes && h.mayUpdateNotes(*this)) {
      // The note's letter picks the command to check, 'R' giving 33212. A letter that is not in
      // the table, or a missing hook, checks kNoteColourOther.
      char letter = h.noteColour ? h.noteColour(note) : 0;
      static constexpr std::pair<char, int> kLetters[] = {{'B', 33210}, {'W', 33211}, {'R', 33212},
                                                          {'L', 33213}, {'G', 33214}, {'0', 33216}};
      int command = kNoteColourOther;
      for (auto [l, c] : kLetters)
        if (l == letter) command = c;
      if (wxMenuItem* item = colours->GetSubMenu()->FindItem(command); item != nullptr && item->IsCheckable())
        item->Check(true);
    } else {
      // Without the right to change notes, the whole submenu is greyed and no colour is checked.
      colours->Enable(false);
    }
  }
  return menu;
}

void CQvrView::OnRightUp(uint32_t, int x, int y) {
  using namespace gui_view_cmd;
  GuiViewHooks& h = GuiViewHooksTable();
  // A right click puts the active tool away first and then opens the menu as usual.
  if (h.toolActive && h.toolActive(*this) && h.deactivateTool) h.deactivateTool(*this);
  if (QvrNote* note = h.noteIconAt ? h.noteIconAt(*this, x, y) : nullptr) {
    // The queued command finds its note here, so the pointer stays set when a note command was
    // chosen. It is cleared for the commands sent to the main frame and when the menu was left
    // without a choice.
    contextNote_ = note;
    wxRect icon = h.noteIconRect ? h.noteIconRect(*this, note) : wxRect(x, y, 0, 0);
    std::unique_ptr<wxMenu> menu = BuildNoteIconMenu(note);
    // The menu opens just past the icon's lower right corner, so the icon stays visible: one at
    // 20,30 of 16 by 16 puts it at 37,47.
    int chosen = TrackPopup(menu.get(), wxPoint(icon.x + icon.width + 1, icon.y + icon.height + 1));
    if (chosen >= kShowNotesHidden && chosen <= kShowNotesIconSize) {
      postCommand(MainFrame(), chosen, this);
      contextNote_ = nullptr;
    } else if (chosen != 0) {
      postCommand(this, chosen, this);
    } else {
      contextNote_ = nullptr;
    }
    return;
  }
  if (hotSpotUnderMouse_ && IsDocOpen()) {
    // Following a link can change the page, so the options are applied and the page refreshed when
    // the engine reports success.
    if (engine_->LinkAtPoint(docView_, 0, x, y) != 0) ApplyEngineOptions(true);
    return;
  }
  if (h.graphicMenuAt && h.graphicMenuAt(*this, x, y)) return;
  RunViewMenu(wxPoint(x, y), true);
}

void CQvrView::RunViewMenu(const wxPoint& at, bool noteAt) {
  using namespace gui_view_cmd;
  std::unique_ptr<wxMenu> menu = BuildViewMenu();
  int chosen = TrackPopup(menu.get(), at);
  if (chosen == 0) return;
  // These two belong to the main frame; the others are run by this view or queued to it.
  if (chosen == kCloseDocument || chosen == kMail) {
    postCommand(MainFrame(), chosen, this);
    return;
  }
  // The click point is stored in document coordinates before the command runs. From the keyboard
  // noteAt is false and notePoint_ is left alone.
  if (noteAt && chosen == kAddNote && IsDocOpen()) {
    ostrell::gdi::Point p{at.x, at.y};
    if (engine_->ConvertRect(docView_, &p, kWindowToDocument) != 0) notePoint_ = wxPoint(p.x, p.y);
  }
  if (!commands_.run(chosen)) postCommand(this, chosen, this);
}

void CQvrView::OnContextMenuKey() {
  GuiViewHooks& h = GuiViewHooksTable();
  if (h.toolActive && h.toolActive(*this) && h.deactivateTool) h.deactivateTool(*this);
  // No point was pointed at: an added note goes where the Add Note command puts it.
  RunViewMenu(wxPoint(8, 8), false);
}

// The toolkit's context-menu event: a right click is handled on the button's
// release; one without a position came from the keys.
void CQvrView::OnContextMenuEvent(wxContextMenuEvent& event) {
  if (event.GetPosition() != wxDefaultPosition) {
    event.Skip();
    return;
  }
  OnContextMenuKey();
}

// ---- Keys, focus, size and scroll events ----

bool CQvrView::OnKey(int keyCode) {
  // The editing keys matter to graphic notes alone. False tells OnKeyDownEvent that the key is
  // still free.
  if (!GuiFrame().graphicNotes) return false;
  switch (keyCode) {
    case WXK_END: case WXK_HOME: case WXK_LEFT: case WXK_RIGHT: case WXK_UP: case WXK_DOWN: case WXK_INSERT:
    case WXK_DELETE:
      return GuiViewHooksTable().editKey && GuiViewHooksTable().editKey(*this, keyCode);
    default:
      return false;
  }
}

void CQvrView::OnKeyDownEvent(wxKeyEvent& event) {
  int code = event.GetKeyCode();
  if (code == WXK_MENU || code == WXK_WINDOWS_MENU || (code == WXK_F10 && event.GetModifiers() == wxMOD_SHIFT)) {
    OnContextMenuKey();
    return;
  }
  bool arrow = code == WXK_LEFT || code == WXK_RIGHT || code == WXK_UP || code == WXK_DOWN;
  // Comes before the accelerators, so that an arrow moves within the text being edited and does
  // not run a scroll command.
  if (editingText_ && arrow) {
    if (GuiViewHooksTable().editKey) GuiViewHooksTable().editKey(*this, code);
    return;
  }
  // The document window's accelerators turn keys into the view's commands.
  if (wxWindow* frame = GetParent()) {
    wxAcceleratorTable* table = frame->GetAcceleratorTable();
    if (table != nullptr && table->IsOk()) {
      int command = table->GetCommand(event);
      // GetCommand gives -1 for no match. A match is handled at once and the key is not skipped,
      // so it does not act twice.
      if (command != -1) {
        wxCommandEvent menu(wxEVT_MENU, command);
        menu.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(menu);
        return;
      }
    }
  }
  // Ctrl+plus and Ctrl+minus zoom, as in most viewers.
  if (event.GetModifiers() == wxMOD_CONTROL || event.GetModifiers() == (wxMOD_CONTROL | wxMOD_SHIFT)) {
    const int direction = code == '+' || code == '=' || code == WXK_NUMPAD_ADD        ? 1
                          : code == '-' || code == '_' || code == WXK_NUMPAD_SUBTRACT ? -1
                                                                                        : 0;
    if (direction != 0) {
      GuiZoomStep(*this, direction);
      return;
    }
  }
  if (OnKey(code)) return;
  // An arrow the page does not use goes no further: let through, the toolkit
  // moves the keys to the next window in its direction, the tabs among them,
  // and the user's next Ctrl+Home or Page Down brings another document up.
  if (arrow || code == WXK_NUMPAD_LEFT || code == WXK_NUMPAD_RIGHT || code == WXK_NUMPAD_UP || code == WXK_NUMPAD_DOWN)
    return;
  event.Skip();
}

void CQvrView::OnSetFocusEvent(wxFocusEvent& event) {
  // A click that gives an AFP page the focus in area selection only activates it.
  if (doc_ != nullptr && doc_->viewerClass == kViewerAfp && GuiApp().prefs.selectionMode == 1) {
    // The flag is cleared through the event queue, after the events now being handled, so
    // OnLeftDown ignores the click that came with the focus but not the next one.
    GuiViews().suppressClick = true;
    CallAfter([] { GuiViews().suppressClick = false; });
  }
  event.Skip();
}

void CQvrView::OnSizeEvent(wxSizeEvent& event) {
  // The client size is taken, not the event's, because the page has the room that the scroll bars
  // leave.
  wxSize client = GetClientSize();
  OnSizeChanged(client.x, client.y);
  event.Skip();
}

void CQvrView::OnScrollWinEvent(wxScrollWinEvent& event) {
  wxEventType type = event.GetEventType();
  // Unknown event types keep -1 and are dropped below. Releasing the box becomes ThumbPosition,
  // which is what moves the page; tracking just shows the tip.
  int code = -1;
  if (type == wxEVT_SCROLLWIN_TOP) code = GuiScrollCode::Top;
  else if (type == wxEVT_SCROLLWIN_BOTTOM) code = GuiScrollCode::Bottom;
  else if (type == wxEVT_SCROLLWIN_LINEUP) code = GuiScrollCode::LineUp;
  else if (type == wxEVT_SCROLLWIN_LINEDOWN) code = GuiScrollCode::LineDown;
  else if (type == wxEVT_SCROLLWIN_PAGEUP) code = GuiScrollCode::PageUp;
  else if (type == wxEVT_SCROLLWIN_PAGEDOWN) code = GuiScrollCode::PageDown;
  else if (type == wxEVT_SCROLLWIN_THUMBTRACK) code = GuiScrollCode::ThumbTrack;
  else if (type == wxEVT_SCROLLWIN_THUMBRELEASE) code = GuiScrollCode::ThumbPosition;
  if (code < 0) return;
  // A released horizontal box becomes ToPercent, for which OnHScroll turns the position into a
  // percentage. The vertical one goes through the page model.
  if (event.GetOrientation() == wxVERTICAL)
    OnVScroll(code, event.GetPosition());
  else
    OnHScroll(code == GuiScrollCode::ThumbPosition ? DocScroll::ToPercent : code, event.GetPosition());
}

void CQvrView::OnTimerEvent(wxTimerEvent& event) { OnTimer(event.GetId()); }

// A find-all listing lists the document of the view it was made from.
[[maybe_unused]] const bool kEngineHostListing = [] {
  // Set while the program starts, by the initialiser of an otherwise unused constant. The source
  // is found by serial, and the answer is null if it was closed or has lost its document.
  GuiDocEngineHost().listedDocument = [](GuiDocView* record) -> const QvrOpenDoc* {
    const CQvrView* listing = GuiViewOf(record);
    if (listing == nullptr) return nullptr;
    for (const CQvrView* v : GuiLiveViews())
      if (v != listing && v->ViewSerial() == listing->SourceSerial() && v->Doc() != nullptr) return v->Doc();
    return nullptr;
  };
  return true;
}();
