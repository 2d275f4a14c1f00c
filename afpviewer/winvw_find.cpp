// The search of the open document: driven one filter call at a time on the
// user-interface thread while the progress dialog can stop it.
#include "afpviewer/winvw_find.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/window.h>

#include <algorithm>
#include <memory>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_find_dialog.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_navigator.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"

namespace ui = ostrell::ui;

namespace {

// Looks for the requested text from the current page on and, if the user agrees, again from the
// start of the document or group. WinvwFind picks the first page, WinvwSearchPages calls the
// filter until it reports a hit, a limit or a stop, and WinvwCollectFoundList then gathers the
// positions on the hit's page. The request, f.findPage and the view's currentPage are shared
// state. Because the filter changes currentPage while it works, searches run under a KeepPage,
// which is released only once a hit is to be shown.
constexpr int kCmdFind = 562, kCmdFindNext = 563, kCmdUndoFind = 564;

// Answers the button pressed, which WinvwFind compares with kIdYes; the message quotes the text as
// typed.
int findMessage(int number) {
  return ZekErrorMessage(WinvwDoc().mapper, WinvwViewWindow(), number, 0, WinvwFindReq().typed.c_str());
}

// Positions the filter; the filter reports the page it reached as the
// current page, but the view moves only when the find says so.
void setPos(int page) {
  const int current = WinvwView().currentPage;
  if (WinvwDoc().filter != nullptr) FLTSetPos(WinvwDoc().filter, page, 1);
  WinvwView().currentPage = current;
}

void repaint() {
  if (wxWindow* view = WinvwViewWindow()) view->Refresh(false);
}

// The filter reports each page it reaches as the current page; a search
// moves the filter without moving the view.
class KeepPage {
 public:
  KeepPage() : page_(WinvwView().currentPage) {}
  ~KeepPage() {
    if (!released_) WinvwView().currentPage = page_;
  }
  void release() { released_ = true; }

 private:
  int page_;
  bool released_ = false;
};

void highlight() {
  WinvwFindState& f = WinvwFinding();
  const WinvwFindRequest& r = WinvwFindReq();
  f.highlighted = r.searchText;
  if (WinvwDoc().filter != nullptr) FLTHiLite(WinvwDoc().filter, r.searchText.c_str(), r.ignoreCase ? 1 : 0);
  WinvwEnableMenuItem(WinvwUiNow(), kCmdUndoFind, true);
}

// The page becomes current at once, but with an application object WinvwShowPage is queued and
// runs after the present event handler has returned.
void showFoundPage(int page) {
  WinvwView().currentPage = page;
  if (wxTheApp != nullptr) wxTheApp->CallAfter([] { WinvwShowPage(0); });
  else WinvwShowPage(0);
}

}  // namespace

WinvwFindRequest& WinvwFindReq() {
  static WinvwFindRequest r;
  return r;
}

WinvwFindState& WinvwFinding() {
  static WinvwFindState f;
  return f;
}

const KvxPageGroup* WinvwCurrentGroupEntry() {
  const std::string& name = WinvwView().selectedGroup;
  if (name.empty() || WinvwDoc().index == nullptr) return nullptr;
  KvxIndexLists lists{};
  INDEXGetSLists(WinvwDoc().index, &lists);
  const KvxListEntry* e = LISTSearch(lists.pageGroups, name.c_str());
  return e != nullptr ? static_cast<const KvxPageGroup*>(e->item) : nullptr;
}

// The scan comes before the search because WinvwFind takes its limits from knownPageCount.
void WinvwFindCommand() {
  if (WinvwFindDialog(WinvwFrameWindow()) != ui::kIdOk) return;
  WinvwScanDocument();
  WinvwFind(kCmdFind);
}

void WinvwFind(int command) {
  WinvwViewState& v = WinvwView();
  WinvwFindState& f = WinvwFinding();
  const WinvwFindRequest& r = WinvwFindReq();
  if (WinvwDoc().filter == nullptr || r.searchText.empty()) return;
  const KvxPageGroup* group = r.withinGroup ? WinvwCurrentGroupEntry() : nullptr;

  // The single-occurrence step: the next occurrence on the page of the hit.
  KvxFoundNode* list = WinvwFoundList();
  // With 3 nodes, positions 0 and 1 can still step; at position 2 the test fails and the search
  // goes on to later pages.
  if (WinvwSingleFind() && command == kCmdFindNext && v.currentPage == f.foundListPage && list != nullptr &&
      WinvwFoundPosition() <= list->count - 2) {
    const int position = ++WinvwFoundPosition();
    const KvxFoundNode* node = list;
    for (int i = 0; i < position && node != nullptr; ++i) node = node->next;
    if (node != nullptr) WinvwScrollToPoint(node->left, node->top);
    repaint();
    return;
  }

  if (command == kCmdFind) {
    f.findPage = v.currentPage;
    const bool more = group != nullptr ? group->firstPage < group->lastPage : v.knownPageCount >= 2;
    WinvwEnableMenuItem(WinvwUiNow(), kCmdFindNext, more);
  } else if (group != nullptr) {
    f.findPage = v.currentPage <= group->lastPage ? v.currentPage + 1 : group->firstPage;
  } else {
    // On page 9 of 10 this gives 10, past the end: the search then finds nothing without calling
    // the filter, and the question about starting over follows.
    f.findPage = v.currentPage < v.knownPageCount ? v.currentPage + 1 : 0;
  }
  const int began = v.currentPage;
  {
    // The block ends before the test against start below, so after a failed search that test sees
    // the page the view had, not one the filter reached.
    KeepPage keep;
    setPos(f.findPage);
    const int found = WinvwSearchPages(true, group);
    // A stop wins over a hit: the result is dropped and KeepPage restores the page.
    if (f.stop) return;
    if (found != 0) {
      WinvwCollectFoundList();
      highlight();
      setPos(f.findPage);
      // Without the release, the destructor would put the old page back before the queued
      // WinvwShowPage runs.
      keep.release();
      if (f.findPage != began) {
        showFoundPage(f.findPage);
      } else {
        v.currentPage = began;
        repaint();
      }
      return;
    }
  }
  const int start = group != nullptr ? group->firstPage : 0;
  // A view already at the start has no earlier pages to offer, so the user is told at once instead
  // of being asked.
  if (v.currentPage == start) {
    KeepPage keep;
    setPos(f.findPage);
    repaint();
    findMessage(KVX_MSG_VALUE_NOT_FOUND);
    return;
  }
  if (findMessage(KVX_MSG_FIND_FROM_START) != ui::kIdYes) return;
  // Covers the returns for a stop and for no hit in the second search.
  KeepPage keep;
  f.findPage = start;
  setPos(f.findPage);
  const int found = WinvwSearchPages(false, group);
  if (f.stop) return;
  if (found != 0) {
    // From the group's start the page is shown without its found list.
    if (group == nullptr) WinvwCollectFoundList();
    highlight();
    setPos(f.findPage);
    keep.release();
    showFoundPage(f.findPage);
    return;
  }
  setPos(f.findPage);
  repaint();
  findMessage(KVX_MSG_VALUE_NOT_FOUND);
}

int WinvwSearchPages(bool forward, const KvxPageGroup* group) {
  WinvwViewState& v = WinvwView();
  WinvwFindState& f = WinvwFinding();
  const WinvwFindRequest& r = WinvwFindReq();
  f.stop = false;
  std::unique_ptr<ui::Dialog> progress = WinvwOpenFindProgress(WinvwViewWindow());
  WinvwEnableNavigator(false);
  WinvwUiNow().enableFrame(false);
  f.inProgress = true;
  v.painting = true;
  // The limit is exclusive and is fixed before the first filter call, which may change
  // currentPage. Searching again from the start with page 7 current gives 8, so page 7 itself is
  // included.
  int limit = 0;
  if (r.withinGroup) {
    if (group == nullptr) limit = v.knownPageCount;
    else if (forward) limit = group->lastPage + 1;
    else limit = std::min(v.currentPage + 1, group->lastPage + 1);
  } else {
    limit = forward ? v.knownPageCount : std::min(v.currentPage + 1, v.knownPageCount);
  }
  KvxFilter* filter = WinvwDoc().filter;
  const auto search = [&] {
    // Past the document's end there is nothing to search.
    return f.findPage < v.knownPageCount
               ? FLTSearch(filter, r.searchText.c_str(), r.ignoreCase ? 1 : 0, r.searchOverlays ? 1 : 0)
               : 0;
  };
  int32_t result = search();
  if (v.knownPageCount > 1) {
    // Only the low 16 bits of the result tell a hit. The loop does not advance findPage itself.
    while (!f.stop && f.findPage < limit && (result & 0xFFFF) == 0) {
      result = search();
      if (wxTheApp != nullptr) {
        // Lets the progress dialog's button be handled, which sets f.stop. The argument true makes
        // a nested Yield return quietly. The frame stays disabled meanwhile, so its commands
        // cannot start a second search.
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
      }
    }
  }
  f.inProgress = false;
  v.painting = false;
  WinvwEnableNavigator(true);
  WinvwUiNow().enableFrame(true);
  if (wxFrame* frame = WinvwFrameWindow()) frame->SetFocus();
  // Destroy takes over the deletion, so the pointer must let go or the dialog would be deleted
  // twice.
  if (progress) progress->Destroy(), progress.release();
  return result & 0xFFFF;
}

void WinvwCollectFoundList() {
  WinvwFindState& f = WinvwFinding();
  WinvwDocument& d = WinvwDoc();
  const WinvwLibraries& lib = WinvwLibs();
  for (KvxFoundNode* node = WinvwFoundList(); node != nullptr;) {
    // The link is read before the node is freed.
    KvxFoundNode* next = node->next;
    if (lib.o.ODWFreeMem != nullptr) lib.o.ODWFreeMem(d.driver, node);
    node = next;
  }
  WinvwFoundList() = nullptr;
  f.foundListPage = f.findPage;
  setPos(f.findPage);
  WinvwView().currentPage = f.findPage;
  // The flag is raised and device imaging switched off just for this conversion of the page; both
  // are set back before the new list is read.
  WinvwFoundListFlag() = 1;
  if (lib.o.ODWDeviceImaging != nullptr) lib.o.ODWDeviceImaging(d.driver, 0);
  if (d.filter != nullptr) FLTCvtFile(d.filter);
  WinvwFoundListFlag() = 0;
  if (lib.o.ODWDeviceImaging != nullptr) lib.o.ODWDeviceImaging(d.driver, 1);
  WinvwFoundPosition() = 0;
  if (const KvxFoundNode* first = WinvwFoundList()) WinvwScrollToPoint(first->left, first->top);
}

// Works out the window's size in page units, then aligns with the page's start or end, or centres
// the point. With a page height of 15840 and h of 6000, y 5000 gives origin 0, y 8000 gives 5000,
// and y 12000 gives 9840. The 64-bit extent keeps the products from overflowing an int.
void WinvwScrollToPoint(int x, int y) {
  WinvwViewState& v = WinvwView();
  const long long extent = std::max(1, WinvwWindowExtent(v));
  const long long perInch = std::max(1, v.screenPixelsX);
  const int w = static_cast<int>(v.clientWidth * extent / perInch);
  const int h = static_cast<int>(v.clientHeight * extent / perInch);
  if (y < h) v.originY = 0;
  else if (v.pageHeight - h >= y) v.originY = y - h / 2;
  else v.originY = v.pageHeight - h;
  if (x < w) v.originX = 0;
  else if (x > v.pageWidth - w) v.originX = v.pageWidth - w;
  else v.originX = x - w / 2;
}

void WinvwClearHighlight() {
  WinvwFinding().highlighted.clear();
  if (WinvwDoc().port != 0 && WinvwDoc().filter != nullptr) FLTHiLite(WinvwDoc().filter, nullptr, 0);
  WinvwEnableMenuItem(WinvwUiNow(), kCmdUndoFind, false);
}
