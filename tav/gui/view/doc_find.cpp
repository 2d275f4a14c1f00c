// Segments, find, find all, page identifiers and the page status of the
// document view.
#include "tav/gui/view/doc_find.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "platform/ui/status_panes.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/view/view_host.h"

namespace ids = gui_ids;

namespace {

// The least time between two message pumps during a find. However fast pages are searched, the
// window is pumped at most about 66 times a second, so the pump's cost stays small beside the
// search.
constexpr std::chrono::milliseconds kPumpEvery{15};

// Find state by view serial: serials are never reused, addresses may be.
std::map<int, GuiViewFindState>& findStates() {
  // A map's entries stay where they are when others are added or erased, so the reference
  // GuiFindStateOf hands out holds until sweep drops that view's entry.
  static std::map<int, GuiViewFindState> states;
  return states;
}

// A listing's hits, linked in listing order; kept here while a view holds them.
struct ListingStore {
  // The address of the first hit stands for the whole listing: it is the key in listings(), the
  // value handed to the new window and what sweep compares with a view's ListingHits. The vector
  // must therefore not grow once the listing is stored.
  std::vector<ListingHit> hits;
};
std::map<const void*, std::unique_ptr<ListingStore>>& listings() {
  static std::map<const void*, std::unique_ptr<ListingStore>> stores;
  return stores;
}

// Drops the state of views that are gone and the listings no view holds.
void sweep() {
  // Live views are the only owners looked at, so a state or listing goes at the first sweep after
  // its last view is gone, not at the moment the view closes.
  const auto& live = GuiLiveViews();
  std::erase_if(findStates(), [&](const auto& entry) {
    return std::none_of(live.begin(), live.end(), [&](CQvrView* v) { return v->ViewSerial() == entry.first; });
  });
  const GuiViewGlobals& g = GuiViews();
  std::erase_if(listings(), [&](const auto& entry) {
    // A listing being handed to a window that is still being made has no holder yet. Making that
    // window can itself ask for find state and so come back here, which would free the hits before
    // the window takes them.
    if (g.listingPending && g.listingHits == entry.first) return false;
    return std::none_of(live.begin(), live.end(), [&](CQvrView* v) { return v->ListingHits() == entry.first; });
  });
}

// Gives 0 for a document shown whole; GuiViewFind raises that to 1 before it calculates with it.
int32_t pagesPerSegment(const CQvrView& view) {
  const QvrOpenDoc* doc = view.Doc();
  return view.Segmented() && doc != nullptr ? doc->pagesPerPart : 0;
}

// The newest text of the find history, or the empty text.
std::string frontFindText() {
  // The newest text is at the back, which is why GuiFindSearchHitOnOpen moves a text it reuses to
  // the end before it starts the find.
  const auto& history = GuiGlobals().findHistory;
  return history.empty() ? std::string() : history.back();
}

// Digits of the page count as the listing's page field is wide (at most 5).
int pageFieldWidth(int32_t pageCount) {
  // The width is a minimum for printf, so a page number of six digits is still printed whole and
  // merely breaks the column. With 250 pages the width is 3, and page 7 is written with two blanks
  // before it.
  return pageCount <= 9 ? 1 : pageCount <= 99 ? 2 : pageCount <= 999 ? 3 : pageCount <= 9999 ? 4 : 5;
}

void findBeep() {
  if (GuiFindHooksTable().beep) GuiFindHooksTable().beep();
  else wxBell();
}

// The document's mutex over the segment tables, when it has one.
class SegmentLock {
 public:
  // A null record or a record without a mutex makes every step of the lock do nothing, so callers
  // need no case of their own.
  explicit SegmentLock(GuiDocView* record) : mutex_(record != nullptr ? record->mutex : nullptr) {
    if (mutex_ != nullptr) QvrOs_LockMutex(mutex_);
  }
  ~SegmentLock() { unlock(); }
  // Forgetting the mutex makes a second call harmless: after an early unlock the destructor finds
  // null and does not unlock again.
  void unlock() {
    if (mutex_ != nullptr) QvrOs_UnlockMutex(mutex_);
    mutex_ = nullptr;
  }

 private:
  QvrOsMutex* mutex_;
};

// Asks before the find goes into another segment; false to stop.
bool mayEnterSegment() {
  // The answer "no more asking" lasts for the series, not for good: it clears the flag here and
  // leaves the preference alone, and the next new find sets the flag from the preference again. An
  // answer other than that or OK stops the find.
  GuiFindSeries& series = GuiFindSeriesState();
  if (!series.askBeforeSegment) return true;
  CSearchContinueDlg dialog(GuiGlobals().mainFrame);
  int answer = dialog.doModal();
  if (answer == ids::kSearchContinueNoMoreAsking) {
    series.askBeforeSegment = false;
    return true;
  }
  return answer == ostrell::ui::kIdOk;
}

// Opens the finished listing as a document window beside the source view.
bool openListingWindow(CQvrView& view, const std::string& path, ListingStore* store) {
  // A joined hook replaces the whole way through the hit list, but gets the same hand-over: the
  // first hit and the source view's serial, marked pending while it runs so that sweep keeps the
  // listing.
  if (GuiFindHooksTable().openListing) {
    GuiViewGlobals& g = GuiViews();
    g.listingPending = true;
    g.listingHits = store->hits.empty() ? nullptr : &store->hits.front();
    g.listingSourceSerial = view.ViewSerial();
    bool made = GuiFindHooksTable().openListing(view, path);
    g.listingPending = false;
    return made;
  }
  // The listing has no hit of its own, so it is opened by viewing the source document's hit again
  // with the listing mode set. That needs the hit, its folder and a hit list for that folder;
  // without them nothing has been changed yet and false is returned.
  QvrOpenDoc* doc = view.Doc();
  QvrHit* hit = doc != nullptr ? QvrCs_GetDocHit(doc) : nullptr;
  if (hit == nullptr) return false;
  QvrFolder* folder = QvrCs_GetDocFolder(doc);
  const auto& viewHit = GuiViewHostTable().viewHit;
  if (folder == nullptr || !viewHit || !GuiViewHostTable().hasHitList || !GuiViewHostTable().hasHitList(folder))
    return false;

  // The preferences steer how viewHit places the window, so they are overwritten for this one call
  // and put back below. A return added between here and there would leave the user's own settings
  // changed.
  GuiPreferences& prefs = GuiApp().prefs;
  const unsigned multiView = prefs.multiView, applyAction = prefs.applyWindowAction, action = prefs.docWinAction;
  prefs.multiView = 1;
  prefs.applyWindowAction = 1;
  prefs.docWinAction = 2;  // the two windows side by side
  GuiViewModes& modes = GuiViewMode();
  modes.listing = true;
  modes.listingPath = path;
  GuiCommandDriven() = true;
  GuiViewGlobals& g = GuiViews();
  g.listingPending = true;
  g.listingHits = store->hits.empty() ? nullptr : &store->hits.front();
  g.listingSourceSerial = view.ViewSerial();

  viewHit(folder, hit);

  // A window that was not made leaves the hand-over behind.
  bool made = !g.listingPending;
  // The hand-over is cleared whether or not it was taken, so that a document opened later is not
  // mistaken for the listing.
  g.listingPending = false;
  g.listingHits = nullptr;
  GuiCommandDriven() = false;
  modes.listing = false;
  modes.listingPath.clear();
  prefs.multiView = multiView;
  prefs.applyWindowAction = applyAction;
  prefs.docWinAction = action;
  return made;
}

// The listing file under construction.
struct ListingFile {
  // Nothing closes the file when this goes out of scope: the find either closes it at the end or
  // calls discard.
  std::string path;
  FILE* file = nullptr;
  std::unique_ptr<ListingStore> store;
  // Closes before it removes, and forgets the handle so that a second call does not close it
  // twice. An empty path means no file was made, and nothing is removed.
  void discard() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    if (!path.empty()) std::remove(path.c_str());
  }
};

}  // namespace

// ---- Segments

int32_t GuiGetPageSegment(const QvrOpenDoc* doc, int32_t page) {
  // Segments count from 0 and pages from 1. With 100 pages a part, page 100 gives 99 / 100 = 0 and
  // page 101 gives 100 / 100 = 1; a page below 1 counts as the first. A document with fewer than
  // two parts is all segment 0.
  if (doc == nullptr || doc->partCount < 2 || doc->pagesPerPart < 1) return 0;
  return std::max(page - 1, 0) / doc->pagesPerPart;
}

// Success needs both the engine's features and a handle in the record. A caller that opens over an
// earlier handle must set it to null first, or a failed open could look like a good one.
const DocEngineFeatures* GuiOpenDocRecord(GuiDocView* r, DocEngineTable* engine, int width, int height,
                                          wxWindow* frozen) {
  if (r == nullptr || engine == nullptr) return nullptr;
  if (frozen != nullptr) frozen->Freeze();
  const DocEngineFeatures* features = engine->Open(r, width, height);
  if (frozen != nullptr) frozen->Thaw();
  return features != nullptr && r->engineHandle != nullptr ? features : nullptr;
}

// Changes the record to another segment. One fetched before is taken from the segment tables with
// its handle; otherwise it is fetched, opened and entered there. When the fetch or the open fails,
// the record keeps the handle and path it had.
GuiSegmentLoad GuiLoadRecordSegment(GuiDocView* r, DocEngineTable* engine, int32_t segment, int width, int height,
                                    wxWindow* frozen) {
  if (r == nullptr || engine == nullptr || r->dataPath == nullptr) return GuiSegmentLoad::NotFetched;
  // The port handle belongs to the segment being left, so it is released while the record still
  // carries that segment's handle.
  if (r->engineHandle != nullptr) engine->ReleasePortHandle(r);
  SegmentLock lock(r);
  if (GuiHasSegmentDoc(r, segment)) {
    lock.unlock();
    const char* path = GuiSegTableGet(r->segmentPaths, r, segment);
    r->engineHandle = GuiSegTableGet(r->segmentHandles, r, segment);
    if (path != nullptr) std::snprintf(r->dataPath, kGuiDocPathSize, "%s", path);
    return GuiSegmentLoad::Reopened;
  }
  // The lock covers both the test above and the fetch, so two callers cannot both find the segment
  // absent and fetch it twice. It is given up before the engine opens the file.
  const bool fetched = GuiFetchDocSegment(r, segment);
  lock.unlock();
  const char* path = fetched ? GuiSegTableGet(r->segmentPaths, r, segment) : nullptr;
  if (path == nullptr) return GuiSegmentLoad::NotFetched;

  // The loaded segment's handle and path are kept aside and not closed, since a failed open has to
  // put them back.
  void* loadedHandle = r->engineHandle;
  const std::string loadedPath = r->dataPath;
  std::snprintf(r->dataPath, kGuiDocPathSize, "%s", path);
  // GuiOpenDocRecord judges success by this handle, so the old segment's must not be standing in
  // it.
  r->engineHandle = nullptr;
  if (GuiOpenDocRecord(r, engine, width, height, frozen) == nullptr) {
    r->engineHandle = loadedHandle;
    std::snprintf(r->dataPath, kGuiDocPathSize, "%s", loadedPath.c_str());
    return GuiSegmentLoad::NotOpened;
  }
  // From now on a visit to this segment finds the handle in the table and takes the short way,
  // Reopened, with no second open.
  GuiSegTableSet(r, r->segmentHandles, segment, r->engineHandle);
  return GuiSegmentLoad::Opened;
}

bool GuiLoadDocSegment(CQvrView& view, int32_t segment) {
  // The window is frozen during the open only when it is shown; a hidden view passes null and is
  // left alone.
  const GuiSegmentLoad load = GuiLoadRecordSegment(view.DocView(), view.Engine(), segment, view.ClientWidth(),
                                                   view.ClientHeight(), view.IsShown() ? &view : nullptr);
  // The record is back on the earlier segment here, and the view is painted again from it.
  if (load == GuiSegmentLoad::NotOpened) view.Refresh(true);
  // A reopened segment counts as loaded but skips the thumbnails, which are repainted only for a
  // segment opened for the first time.
  if (load != GuiSegmentLoad::Opened) return load == GuiSegmentLoad::Reopened;
  const int32_t perSegment = view.Doc() != nullptr ? view.Doc()->pagesPerPart : 0;
  // Turns the segment into its page range, counted from 1: segment 2 with 50 pages each gives
  // pages 101 to 150. The end is not cut to the page count, so a short last segment passes a range
  // beyond it.
  if (!GuiGlobals().noRepaint && perSegment > 0)
    if (GuiViewHostTable().repaintThumbnails)
      GuiViewHostTable().repaintThumbnails(segment * perSegment + 1, (segment + 1) * perSegment);
  return true;
}

// ---- Find state

GuiViewFindState& GuiFindStateOf(const CQvrView& view) {
  auto& states = findStates();
  auto it = states.find(view.ViewSerial());
  if (it != states.end()) return it->second;
  // Sweeping comes before the new entry is made, so a view that is not yet among the live ones
  // does not lose its state at once.
  sweep();
  return states[view.ViewSerial()];
}

GuiFindSeries& GuiFindSeriesState() {
  static GuiFindSeries series;
  return series;
}

GuiFindHooks& GuiFindHooksTable() {
  static GuiFindHooks hooks;
  return hooks;
}

void GuiViewNewFind(CQvrView& view) { GuiViewFind(view, GuiFindMode::New); }
void GuiViewFindAgain(CQvrView& view, bool next) { GuiViewFind(view, next ? GuiFindMode::Next : GuiFindMode::Previous); }

// Searches page by page from the current page, going round the document's ends, until a hit, a
// full round or a cancel. Find all runs through the same loop from page 1: each hit writes a
// listing line and searches the same page on, and a miss turns the page. After the loop there is
// one way out, which gives input back and restores the segment shown before.
void GuiViewFind(CQvrView& view, int mode) {
  GuiDocView* r = view.DocView();
  DocEngineTable* engine = view.Engine();
  QvrOpenDoc* doc = view.Doc();
  if (r == nullptr || engine == nullptr || !view.IsDocOpen()) return;
  GuiViewFindState& st = GuiFindStateOf(view);
  GuiFindSeries& series = GuiFindSeriesState();
  GuiClientGlobals& g = GuiGlobals();
  GuiFindHooks& hooks = GuiFindHooksTable();

  // The find-all request is used by the find that follows the dialog and by
  // nothing after it; only line data that is not itself a listing is listed.
  bool findAll = false;
  if (mode == GuiFindMode::New) {
    findAll = GuiFindState().findAll && doc != nullptr && doc->viewerClass == kViewerLine && r->listing == 0;
    GuiFindState().findAll = false;
  }

  const int32_t current = view.GetCurrentPage();
  // Input stays off until the loop has ended. Leave the loop by break, never by return, or the
  // wait and the disabled input would remain.
  GuiDisableUserInput();
  GuiBeginCancelableWait(ids::kTextFindingPage, {GuiArgValue(current)});
  g.cancel = false;
  // Only a new find reads the preference, so find next and find previous keep an earlier "no more
  // asking".
  if (mode == GuiFindMode::New) series.askBeforeSegment = GuiApp().prefs.confirmSegmentChange != 0;
  // Remembers the segment on show while the search loads others; it is loaded again below when
  // nothing is found.
  view.SetPaintSegment(view.LoadedSegment());

  const int32_t pageCount = view.PageCount();
  const int32_t perSegment = std::max(pagesPerSegment(view), 1);
  const int32_t start = findAll ? 1 : current;
  int32_t p = start;

  // What is searched, fixed for the whole find.
  std::string text;
  // Find next and find previous repeat what was last found in this view, not the newest text of
  // the history, which another view may have added.
  const void* expression = nullptr;
  if (st.expressionFind) {
    expression = mode == GuiFindMode::New ? (hooks.currentExpression ? hooks.currentExpression() : nullptr)
                                          : st.lastExpression;
  } else {
    text = mode == GuiFindMode::New ? frontFindText() : st.lastFindText;
  }
  // Only the line engine has the switch; another engine's handle is not its view.
  if (hooks.setExpressionFind && doc != nullptr && doc->viewerClass == kViewerLine)
    hooks.setExpressionFind(r, st.expressionFind);
  // Points into text, which must stay unchanged until the last search of the loop.
  const void* what = st.expressionFind ? expression : static_cast<const void*>(text.c_str());

  ListingFile listing;
  bool lastFound = false;
  bool notFound = false;
  bool stopped = false;
  int passes = 0;
  // The first return is still searched, this time from the page's edge, because the first pass
  // looked only onward from the occurrence already found. A second return means that page holds
  // nothing either.
  int startVisits = 0;  // times find next / previous came back to the start page
  const bool forward = mode != GuiFindMode::Previous;
  auto lastPump = std::chrono::steady_clock::now();

  // Find all starts on page 1, which may lie in another segment than the one shown.
  if (view.Segmented() && GuiGetPageSegment(doc, p) != view.LoadedSegment() && !view.LoadSegment(GuiGetPageSegment(doc, p)))
    stopped = true;

  while (!stopped) {
    // Asks the engine to go on from its last occurrence instead of the page's edge. Find next does
    // so on its first page only. Find all does so after each hit: a hit on page 3 sets the mode to
    // Next, the rest of page 3 is searched, and the miss sets it back to New for page 4.
    const bool again = (passes == 0 || findAll) && mode != GuiFindMode::New;
    const int32_t field = st.findInField ? st.findFieldIndex : -1;
    // The engine counts pages within the loaded segment. With 50 pages a segment and segment 2
    // loaded, page 103 is the engine's page 3.
    const int32_t enginePage = view.Segmented() ? p - perSegment * view.LoadedSegment() : p;
    lastFound = what != nullptr &&
                engine->FindText(r, what, field, GuiFindState().matchCase ? 1 : 0, enginePage, forward ? 1 : 0,
                                 again ? 1 : 0) != 0;
    if (lastFound) {
      // The text is kept only once it is found, so a failed new find leaves find next repeating
      // the earlier one.
      if (mode == GuiFindMode::New) {
        if (st.expressionFind) {
          st.lastExpression = expression;
        } else if (!st.hasLastFindText || st.lastFindText != text) {
          st.lastFindText = text;
          st.hasLastFindText = true;
        }
      }
      if (findAll) {
        // The file is made at the first hit, so a find all without hits leaves no file behind.
        if (listing.file == nullptr) {
          listing.path = GuiNextTempFile('D');
          listing.file = GuiCreateTempFile(listing.path);
          listing.store = std::make_unique<ListingStore>();
          if (listing.file == nullptr) {
            GuiShowMessage(ids::kTextTempFileNotMade, {GuiArgText(listing.path.c_str())});
            listing.path.clear();
            break;
          }
        }
        char format[64];
        // The page is filled in now, and the doubled signs leave a format for the hook. Page 7 of
        // 250 gives "  7, %*ld --> %s", which still takes a width, the line number and the line's
        // text.
        std::snprintf(format, sizeof format, "%*ld, %%*ld --> %%s", pageFieldWidth(pageCount), static_cast<long>(p));
        int32_t line = 0;
        if (!hooks.writeFoundLine || !hooks.writeFoundLine(r, listing.file, format, &line)) {
          GuiShowMessage(ids::kTextTempFileNotWritten, {GuiArgText(listing.path.c_str())});
          listing.discard();
          // Counts as not found, so that the segment shown before the find is loaded again.
          lastFound = false;
          break;
        }
        // The link stays null for now: the vector may move its hits as it grows, and pointers set
        // here would go stale.
        listing.store->hits.push_back(ListingHit{p, line, nullptr});
        mode = GuiFindMode::Next;
        ++passes;
        continue;
      }
      if (p != start) {
        view.GoToPage(p, true);
        view.Relayout();
        view.ApplyEngineOptions(true);
      } else if (passes > 0) {
        view.ApplyEngineOptions(true);
      }
      // Turning the page or applying the options may drop what the engine
      // found (the line engine does): the same search of the page, from its
      // edge as before, finds it again for the highlight.
      if (p != start || passes > 0)
        engine->FindText(r, what, field, GuiFindState().matchCase ? 1 : 0, enginePage, forward ? 1 : 0, 0);
      // Going forward, a hit before the start page has passed the end: from page 8 to page 3.
      // Going back, it is the reverse. A hit on the start page itself counts after at least one
      // page turn, which in a one-page document leads to the same page.
      const bool wrapped = forward ? (p < start || (mode == GuiFindMode::Next && p == start && passes > 0))
                                   : (p > start || (p == start && passes > 0));
      // Only noted here; GuiUpdatePageStatus tells the user and clears it.
      if (wrapped) series.wrapped = true;
      int32_t h = 0, v = 0;
      const std::string front = frontFindText();
      engine->HighlightFound(r, front.c_str(), &h, &v);
      view.SetScrollPositions(h, v);
      view.Refresh(false);
      break;
    }

    // Pages go by in microseconds: the window is kept answering, and the
    // page it shows brought up to date, a few dozen times a second, not
    // after each of them.
    bool pumped = false;
    if (const auto now = std::chrono::steady_clock::now(); now - lastPump >= kPumpEvery) {
      GuiPumpMessages(false);
      lastPump = now;
      pumped = true;
    }
    // The last search missed, so a cancel also brings back the segment shown before. It is no "not
    // found", and no message appears.
    if (g.cancel) break;
    // Goes round at both ends: with 10 pages, 10 is followed by 1 going forward, and 1 by 10 going
    // back.
    p = forward ? (p >= pageCount ? 1 : p + 1) : (p <= 1 ? pageCount : p - 1);
    ++passes;
    if (findAll) {
      if (p == start) break;
      mode = GuiFindMode::New;
    } else if (mode == GuiFindMode::New) {
      if (p == start) {
        notFound = true;
        break;
      }
    } else if (p == start && ++startVisits > 1) {
      // The occurrence find next started from is gone: it would go round forever.
      notFound = true;
      break;
    }
    if (view.Segmented()) {
      const int32_t s = GuiGetPageSegment(doc, p);
      if (s != view.LoadedSegment()) {
        // The user's refusal and a failed load end the find without the "not found" message, since
        // pages remain unsearched.
        if (!mayEnterSegment() || !view.LoadSegment(s)) break;
        pumped = true;
      }
    }
    if (pumped) GuiUpdateWaitText(ids::kTextFindingPage, {GuiArgValue(p)});
  }

  GuiEndCancelableWait();
  GuiEnableUserInput();
  // This holds for a completed find all too: its round ends with a page that had no further hit,
  // so lastFound is false and the view returns to its segment.
  if (!lastFound && view.PaintSegment() != -1) view.LoadSegment(view.PaintSegment());
  view.SetPaintSegment(-1);
  view.Refresh(false);

  if (findAll) {
    if (engine->HasHighlight(r) != 0) {
      engine->ClearHighlight(r);
      view.Refresh(false);
    }
    // No hit, or a file that failed and was already reported. A find all cancelled after some hits
    // goes on from here and opens the listing with those.
    if (listing.file == nullptr) return;
    // The close writes out what the stream still buffers, so its failure means an incomplete
    // listing.
    const bool closed = std::fclose(listing.file) == 0;
    listing.file = nullptr;
    if (!closed) {
      GuiShowMessage(ids::kTextTempFileNotWritten, {GuiArgText(listing.path.c_str())});
      listing.discard();
      return;
    }
    // The store itself does not move when its owner is moved into the map, so this pointer and the
    // links between the hits stay good.
    ListingStore* store = listing.store.get();
    // Linked only now: the vector does not move again.
    for (size_t i = 0; i + 1 < store->hits.size(); ++i) store->hits[i].next = &store->hits[i + 1];
    const void* key = store->hits.empty() ? nullptr : &store->hits.front();
    // Must run before the listing is entered: no view holds it and it is not pending yet, so a
    // sweep between the entry and the opening would free it.
    sweep();
    listings()[key] = std::move(listing.store);
    openListingWindow(view, listing.path, store);
    // Frees the new listing again if no window took it.
    sweep();
    return;
  }

  if (notFound) {
    const std::string front = frontFindText();
    std::string fieldName;
    if (doc != nullptr && st.findFieldIndex >= 0 && st.findFieldIndex < doc->fieldLayoutCount &&
        doc->fieldLayouts != nullptr)
      fieldName = doc->fieldLayouts[st.findFieldIndex].text;
    const int message = st.expressionFind ? ids::kTextExpressionNotFound
                        : st.findInField  ? ids::kTextNotFoundInField
                                          : ids::kTextNotFound;
    GuiShowMessage(message, {GuiArgText(front.c_str()), GuiArgText(fieldName.c_str())});
    if (engine->HasHighlight(r) != 0) {
      engine->ClearHighlight(r);
      view.Refresh(false);
    }
  }
}

// ---- The searched text when a document opens from a search

void GuiFindSearchHitOnOpen(CQvrView& view) {
  // Repeats the folder's search inside the document just opened. A text search criterion becomes
  // an ordinary new find; without one, the index values that were searched for are looked up
  // together, segment by segment.
  QvrOpenDoc* doc = view.Doc();
  GuiDocView* r = view.DocView();
  DocEngineTable* engine = view.Engine();
  if (doc == nullptr || r == nullptr || engine == nullptr || !view.IsDocOpen()) return;
  if (doc->fieldsMatched == 0 || !(GuiAutoViewFlag() || GuiApp().prefs.showSearchString != 0)) return;
  auto* folder = static_cast<QvrFolder*>(QvrCs_GetDocFolder(doc));
  if (folder == nullptr) return;
  GuiViewFindState& st = GuiFindStateOf(view);

  // The document field that shows a folder field, or -1.
  auto docFieldOf = [doc](int32_t folderField) {
    for (int32_t i = 0; i < doc->fieldLayoutCount && doc->fieldLayouts != nullptr; ++i)
      if (doc->fieldLayouts[i].matched != 0 && doc->fieldLayouts[i].field == folderField) return i;
    return -1;
  };
  // The count comes from the folder and is held to the array's size before it is used as a bound.
  const int32_t queries = std::clamp(folder->queryCount, 0, static_cast<int32_t>(QVR_MAX_CRITERIA));
  for (int32_t q = 0; q < queries; ++q) {
    const int32_t index = folder->queryOrder[q];
    if (index < 0 || index >= QVR_MAX_CRITERIA) continue;
    const QvrCriterion& c = folder->criteria[index];
    if (c.kind != QVR_CRIT_TEXT_SEARCH) continue;
    // The first text search in query order decides. If its value is empty, the index values below
    // are tried instead.
    if (c.value1 == nullptr || c.value1[0] == '\0') break;
    auto& history = GuiGlobals().findHistory;
    auto found = std::find(history.begin(), history.end(), std::string(c.value1));
    if (found != history.end()) {
      // Copied before the erase, which invalidates the iterator.
      std::string text = *found;
      history.erase(found);
      history.push_back(text);
    } else {
      GuiAddFindHistory(c.value1);
    }
    if (doc->viewerClass == kViewerLine) {
      // The criterion's index is the folder field's number. If the document shows that field, the
      // find is limited to it; otherwise the whole page is searched.
      st.findFieldIndex = docFieldOf(index);
      st.findInField = st.findFieldIndex >= 0;
    }
    GuiFindState().matchCase = false;
    GuiViewFind(view, GuiFindMode::New);
    return;
  }

  // Index values: each document field whose folder field has a value.
  std::vector<int32_t> fields;
  std::vector<const char*> values;
  for (int32_t i = 0; i < doc->fieldLayoutCount && doc->fieldLayouts != nullptr && fields.size() < 32; ++i) {
    const QvrDocFieldLayout& f = doc->fieldLayouts[i];
    if (f.matched == 0 || f.field < 0 || f.field >= QVR_MAX_CRITERIA) continue;
    bool queried = false;
    // A value counts only when its field is in the query order, so one merely standing in the
    // criteria is not searched for.
    for (int32_t q = 0; q < queries && !queried; ++q) queried = folder->queryOrder[q] == f.field;
    const char* value = folder->criteria[f.field].value1;
    if (!queried || value == nullptr || value[0] == '\0') continue;
    // The two lists run in step: the value at a position belongs to the document field at the same
    // position.
    fields.push_back(i);
    values.push_back(value);
  }
  if (fields.empty()) return;

  GuiDisableUserInput();
  GuiBeginCancelableWait(ids::kTextFindingPage, {GuiArgValue(1)});
  GuiGlobals().cancel = false;
  GuiFindSeriesState().askBeforeSegment = GuiApp().prefs.confirmSegmentChange != 0;
  const int32_t startSegment = view.LoadedSegment();
  view.SetPaintSegment(startSegment);
  const int32_t segments = view.Segmented() && doc->partCount > 1 ? doc->partCount : 1;
  bool found = false;
  for (int32_t j = 0;;) {
    int32_t h = 0, v = 0;
    if (engine->FindFieldValues(r, static_cast<int32_t>(fields.size()), fields.data(), values.data(), &h, &v) != 0) {
      view.SetScrollPositions(h, v);
      found = true;
      break;
    }
    GuiPumpMessages(false);
    if (GuiGlobals().cancel) break;
    if (++j >= segments) break;
    if (!mayEnterSegment() || !view.LoadSegment(j)) break;
    // Shows the first page of the segment just loaded: segment 2 with 50 pages each gives page
    // 101.
    GuiUpdateWaitText(ids::kTextFindingPage, {GuiArgValue(static_cast<long>(j) * doc->pagesPerPart + 1)});
  }
  GuiEndCancelableWait();
  GuiEnableUserInput();
  // On a hit the view stays in the segment where it was found; otherwise it goes back to the one
  // it opened with.
  if (!found) view.LoadSegment(startSegment);
  view.SetPaintSegment(-1);
  if (found) view.Refresh(false);
}

// ---- Page identifiers

const char* GuiGetPageIdentifiers(CQvrView& view, int32_t* count) {
  // Built once for a view and then answered from its state. The result is one flat block, with
  // entry i starting at i times the entry size; the pointer belongs to the state and must not be
  // freed.
  GuiViewFindState& st = GuiFindStateOf(view);
  if (!st.identifiersBuilt && view.IsDocOpen()) {
    st.identifiersBuilt = true;
    // A segmented document gets a single empty entry and its engine is not asked. Otherwise the
    // count is held between 1 and the most the table allows.
    st.pageIdentifierCount = view.Segmented() ? 1 : std::clamp(view.PageCount(), 1, kGuiPageIdentifiersMax);
    st.pageIdentifiers.assign(static_cast<size_t>(st.pageIdentifierCount) * kGuiPageIdentifierSize, '\0');
    if (!view.Segmented())
      view.Engine()->GetPageIdentifiers(view.DocView(), st.pageIdentifiers.data(), st.pageIdentifierCount);
    // Each entry ends with its terminator whatever the engine wrote.
    for (int32_t i = 0; i < st.pageIdentifierCount; ++i)
      st.pageIdentifiers[static_cast<size_t>(i) * kGuiPageIdentifierSize + kGuiPageIdentifierSize - 1] = '\0';
  }
  if (count != nullptr) *count = st.pageIdentifierCount;
  return st.pageIdentifiers.empty() ? nullptr : st.pageIdentifiers.data();
}

// ---- Listings

const ListingHit* GuiListingHitsOf(const CQvrView& listing) {
  return static_cast<const ListingHit*>(listing.ListingHits());
}

// Entries count from 0, so entry 2 is the third hit. A negative entry, one past the end and a view
// without hits give no page.
std::optional<int32_t> GuiListingEntryPage(CQvrView& listing, int32_t entry) {
  if (entry < 0) return std::nullopt;
  const ListingHit* hit = GuiListingHitsOf(listing);
  for (int32_t i = 0; hit != nullptr && i < entry; ++i) hit = hit->next;
  if (hit == nullptr) return std::nullopt;
  return hit->page;
}

namespace {

// The listing line's hit in the source view: its line is marked as found.
void highlightListingLine(CQvrView& source, int32_t entry) {
  for (CQvrView* v : GuiLiveViews()) {
    // A listing is tied to its source by serial. The first listing of this source that has such an
    // entry is used; a shorter one is passed over.
    if (v->SourceSerial() != source.ViewSerial() || v == &source) continue;
    const ListingHit* hit = GuiListingHitsOf(*v);
    for (int32_t i = 0; hit != nullptr && i < entry; ++i) hit = hit->next;
    if (hit == nullptr) continue;
    if (GuiFindHooksTable().highlightLine && source.DocView() != nullptr)
      GuiFindHooksTable().highlightLine(source.DocView(), hit->line);
    source.Refresh(false);
    return;
  }
}

}  // namespace

// ---- The page status

void GuiUpdatePageStatus() {
  GuiViewHost& host = GuiViewHostTable();
  CQvrView* view = GuiActiveView();
  ostrell::ui::StatusPanes* panes = host.statusPanes ? host.statusPanes() : nullptr;
  GuiFindSeries& series = GuiFindSeriesState();
  // Comes before the return for a missing view or pane, so the note is used up either way and the
  // beep sounds once for each wrap.
  if (series.wrapped) {
    if (panes != nullptr) panes->setText(0, GuiGetText(ids::kTextFindWrapped));
    findBeep();
    series.wrapped = false;
  }
  if (view == nullptr || panes == nullptr) return;
  const int32_t page = view->GetCurrentPage();
  const std::string pageText = GuiFormatText(ids::kTextPageStatus, {GuiArgValue(page), GuiArgValue(view->PageCount())});
  wxStatusBar* bar = host.statusBar ? host.statusBar() : nullptr;
  const int index = panes->indexOf(ids::kPanePage);
  if (bar != nullptr && index >= 0) {
    wxClientDC measure(bar);
    measure.SetFont(bar->GetFont());
    // The pane fits its text: a text 60 pixels wide with a border of 2 gives 60 + 4 + 4 = 68.
    const int width = measure.GetTextExtent(wxString::FromUTF8(pageText)).x + 2 * bar->GetBorderX() + 4;
    const int fields = bar->GetFieldsCount();
    std::vector<int> widths(static_cast<size_t>(fields));
    // The status bar takes the widths of all its fields at once, so the others are read first and
    // passed back unchanged.
    for (int i = 0; i < fields; ++i) widths[static_cast<size_t>(i)] = bar->GetStatusWidth(i);
    // Setting the widths only when this one differs spares the bar a new layout on each page turn
    // of equal width.
    if (widths[static_cast<size_t>(index)] != width) {
      widths[static_cast<size_t>(index)] = width;
      bar->SetStatusWidths(fields, widths.data());
    }
  }
  panes->setText(ids::kPanePage, pageText);

  GuiViewFindState& st = GuiFindStateOf(*view);
  // The hook needs the page shown before as well as the new one, so statusPage is overwritten
  // after the call.
  if (page != st.statusPage && host.thumbnailPageChanged) host.thumbnailPageChanged(st.statusPage, page);
  st.statusPage = page;

  QvrOpenDoc* doc = view->Doc();
  panes->setText(ids::kPaneZoom, GuiFormatText(ids::kTextZoomStatus, {GuiArgValue(doc != nullptr ? doc->view.zoom : 100)}));
  const bool notes = doc != nullptr && QvrCs_GetDocNoteState(doc) == 'Y' && view->NotesBlinkOn();
  panes->setText(ids::kPaneNotes, notes ? GuiGetText(ids::kTextNotesStatus) : "");
}

// ---- The search-continue prompt

CSearchContinueDlg::CSearchContinueDlg(wxWindow* parent) : Dialog(ids::kDialogSearchContinue, parent) {}

bool CSearchContinueDlg::OnInitDialog() {
  SetTitle(wxString::FromUTF8(GuiApp().title));
  // Stays set while the prompt is up. Each of the three ways to end the dialog clears it first,
  // and a new one must do the same.
  GuiMsgFlags().boxShowing = true;
  if (wxWindow* button = item(ids::kSearchContinueNoMoreAsking))
    button->Bind(wxEVT_BUTTON, &CSearchContinueDlg::onNoMoreAsking, this);
  // Centred on the screen, its size unchanged.
  const wxRect screen = wxDisplay(0u).GetGeometry();
  const wxSize size = GetSize();
  // On a 1920 by 1080 screen at the origin, a prompt of 400 by 200 is placed at 760, 440.
  SetPosition(wxPoint(screen.x + (screen.width - size.x) / 2, screen.y + (screen.height - size.y) / 2));
  return true;
}

void CSearchContinueDlg::OnOK() {
  GuiMsgFlags().boxShowing = false;
  endDialog(ostrell::ui::kIdOk);
}

void CSearchContinueDlg::OnCancel() {
  GuiMsgFlags().boxShowing = false;
  endDialog(ostrell::ui::kIdCancel);
}

void CSearchContinueDlg::onNoMoreAsking(wxCommandEvent&) {
  GuiMsgFlags().boxShowing = false;
  endDialog(ids::kSearchContinueNoMoreAsking);
}

// ---- Hook-up

void GuiInstallDocFind() {
  // Joins this code to the view's hooks, through which a segment load asked of the view arrives in
  // GuiLoadDocSegment. It has to run before a segmented document is searched.
  GuiViewHooks& view = GuiViewHooksTable();
  view.loadSegment = [](CQvrView& v, int segment) { return GuiLoadDocSegment(v, segment); };
  view.listingEntryPage = [](CQvrView& v, int32_t entry) { return GuiListingEntryPage(v, entry); };
  view.highlightListingLine = [](CQvrView& source, int32_t entry) { highlightListingLine(source, entry); };
  view.repaintStatusBar = [] { GuiUpdatePageStatus(); };
  // The host's entry is looked up at each call, so it may be joined after this one.
  view.rebuildThumbnails = [](CQvrView& v) {
    if (GuiViewHostTable().rebuildThumbnails) GuiViewHostTable().rebuildThumbnails(v);
  };
  // The retrieval knows the record, not the view; a record that has no view is passed over.
  GuiRetrieval().findSearchHitOnOpen = [](GuiDocView* record) {
    if (CQvrView* v = GuiViewOf(record)) GuiFindSearchHitOnOpen(*v);
  };
}
