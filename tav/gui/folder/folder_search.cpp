// The folder window's search and the sort of its hit list. Both run on a
// worker thread while the GUI thread waits and handles events; the worker's
// callbacks hand their news to the GUI thread through the window's hand-over
// record, under its mutex, and post at most one message at a time, so the
// list grows while a search runs without flooding the event queue.
//
// The GUI thread never follows a link of the folder's hit list while a
// worker may write it: the batch callback hands every new hit over with its
// row, and the list keeps its own index of the rows (gui_doc_list.h). A
// search that replaces the hits frees the old ones before it clears the
// list, so the list holds its rows from the start of such a search.
#include <sys/resource.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/statusbr.h>

#include <algorithm>

#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/folder/criteria_controls.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/status_bar.h"
#include "tav/gui/folder/utf8_text.h"

namespace {

constexpr int kTextSearching = 9201;
constexpr int kTextFound = 9206;
constexpr int kTextAppended = 9207;
constexpr int kTextSorting = 9208;
constexpr int kTextNothingFound = 10027;
constexpr int kTextNothingNew = 10028;
constexpr int kEmptyChoiceText = 9036;
constexpr size_t kValueLimit = 254;
constexpr size_t kListLimit = 5000;
constexpr int kSortProgressStep = 10;

void post(CFolderDlg* window, int message) { wxQueueEvent(window, new wxThreadEvent(wxEVT_THREAD, message)); }

}  // namespace

// The worker side: the callbacks client services calls on the worker thread.
struct GuiFolderSearch {
  static void ClearList(QvrFolder* folder) {
    CFolderDlg* w = CFolderDlg::FromFolder(folder);
    if (w == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(w->handOver_);
      w->clearDone_ = false;
    }
    post(w, kGuiMsgClearList);
    // Sent, not posted: the search goes on once the list was cleared.
    std::unique_lock<std::mutex> lock(w->handOver_);
    w->clearCv_.wait(lock, [w] { return w->clearDone_; });
  }

  static uint8_t HitBatch(QvrFolder* folder, QvrHit* hit, int32_t total, int32_t thisSearch, int32_t row) {
    CFolderDlg* w = CFolderDlg::FromFolder(folder);
    if (w == nullptr || hit == nullptr) return 0;
    // The GUI thread sees the hit only once it was handed over below.
    hit->programWord = 0;
    bool postIt = false;
    {
      std::lock_guard<std::mutex> lock(w->handOver_);
      CFolderDlg::HandOverRecord& r = w->handOverRecord_;
      if (!r.pending || row <= r.firstRow) {
        r.firstHit = hit;
        r.firstRow = row;
      }
      r.total = total;
      r.thisSearch = thisSearch;
      r.arrivals.emplace_back(hit, row);
      if (!r.pending) {
        r.pending = true;
        r.mostQueued = std::max(r.mostQueued, ++r.queued);
        postIt = true;
      }
    }
    if (postIt) post(w, kGuiMsgHitBatch);
    return GuiGlobals().cancel.load() ? 0 : 1;
  }

  static int SortProgress(QvrFolder* folder, int32_t total, int32_t index) {
    CFolderDlg* w = CFolderDlg::FromFolder(folder);
    if (w == nullptr) return 0;
    bool postIt = false;
    {
      std::lock_guard<std::mutex> lock(w->handOver_);
      CFolderDlg::HandOverRecord& r = w->handOverRecord_;
      // A window a viewer control owns has no status bar to show progress
      // in: its sort only asks whether to go on.
      if (!r.sortWaitActive || w->OwnerWord() != nullptr || index % kSortProgressStep != 0)
        return GuiGlobals().cancel.load() ? 0 : 1;
      r.total = total;
      r.sorted = index;
      if (!r.pending) {
        r.pending = true;
        r.mostQueued = std::max(r.mostQueued, ++r.queued);
        postIt = true;
      }
    }
    if (postIt) post(w, kGuiMsgSortProgress);
    return GuiGlobals().cancel.load() ? 0 : 1;
  }
};

// ---- The search ----

void CFolderDlg::OnSearch() {
  if (folder_ == nullptr || GuiLogon().session == nullptr || workerRunning_) return;
  // The status text paints the bar at once, and with it whatever else the
  // frame has waiting to be painted: shown before the focus leaves the
  // criteria and the tools are greyed, that paint is the bar's alone, and
  // the event loop paints the rest while the worker searches.
  GuiPushStatusText(GuiFormatText(kTextSearching), false);
  GuiDisableUserInput();
  if (CMainFrame* frame = GuiMainFrame()) frame->SetFocus();
  const int before = GetHitCount();

  // The entered criteria go into the folder's criterion records; the texts
  // stay in the rows' buffers while the search reads them.
  for (auto& rowPtr : rows_) {
    GuiCriteriaRow& row = *rowPtr;
    QvrCriterion* c = row.criterion;
    if (c == nullptr) continue;
    c->op = row.op;
    c->value1 = c->value2 = nullptr;
    const char kind = row.kind();
    if (kind == QVR_CRIT_SEGMENT) {
      c->segment = const_cast<QvrSegmentNode*>(row.segment);
      continue;
    }
    if (row.listOperator() && row.list != nullptr) {
      const std::string text = ValueText(row.list);
      if (wxString::FromUTF8(text).length() > kValueLimit || row.listBuffer != nullptr) {
        if (row.listBuffer == nullptr) row.listBuffer = std::make_unique<std::string>();
        *row.listBuffer = cutCharacters(text, kListLimit);
        c->value1 = row.listBuffer->data();
      } else {
        row.firstBuffer = text;
        c->value1 = row.firstBuffer.data();
      }
      continue;
    }
    if (kind == QVR_CRIT_CHOICE && !row.fixed) {
      row.firstBuffer = row.choice != nullptr ? cutCharacters(row.choice->GetValue().utf8_string(), kValueLimit) : "";
      if (row.firstBuffer == GuiGetText(kEmptyChoiceText)) row.firstBuffer.clear();
    } else if (kind == QVR_CRIT_ONE_CHAR && !row.fixed) {
      row.firstBuffer.clear();
      const int at = row.choice != nullptr ? row.choice->GetSelection() : wxNOT_FOUND;
      if (at != wxNOT_FOUND) {
        const auto letter = reinterpret_cast<intptr_t>(row.choice->GetClientData(static_cast<unsigned>(at)));
        if (letter != 0) row.firstBuffer.assign(1, static_cast<char>(letter));
      }
    } else {
      row.firstBuffer = cutCharacters(ValueText(row.first), kValueLimit);
      if (row.rangeOperator()) {
        row.secondBuffer = cutCharacters(ValueText(row.second), kValueLimit);
        c->value2 = row.secondBuffer.data();
      }
    }
    c->value1 = row.firstBuffer.data();
  }

  const bool append = append_;
  // A search that replaces the hits frees them before it clears the list, so
  // the list holds its rows before the worker starts.
  if (!append && docList_ != nullptr) docList_->HoldRows(true);
  {
    std::lock_guard<std::mutex> lock(handOver_);
    handOverRecord_.pending = false;
    handOverRecord_.arrivals.clear();
    handOverRecord_.firstHit = nullptr;
    handOverRecord_.firstRow = 0;
    handOverRecord_.total = handOverRecord_.thisSearch = 0;
  }
  clearedBySearch_ = false;
  workerRunning_ = true;
  const uint8_t orMode = or_ ? 1 : 0;
  QvrFolder* folder = folder_;
  GuiWaitForWorker([this, folder, orMode, append] {
    GuiApplyWorkerPriority();
    workerResult_ = QvrCs_SearchFolder(GuiLogon().session, folder, orMode, append ? 1 : 0, &GuiFolderSearch::ClearList,
                                       &GuiFolderSearch::HitBatch, nullptr, errorAt_);
  });
  workerRunning_ = false;
  // What the worker handed over last is in the list before the counts are read.
  OnHitBatch();
  // Nothing was cleared (a criterion error): the old hits are still there.
  if (docList_ != nullptr && docList_->RowsHeld()) docList_->HoldRows(false);

  GuiPopStatusText();
  if (clearedBySearch_) GuiEndCancelableWait();
  GuiEnableUserInput();
  const int after = GetHitCount();
  GuiMsgFlags().errorShown = false;

  bool shown = false;
  const QvrResult& r = workerResult_;
  if (r.severity == QVR_SEV_OK) {
    if (after == 0) {
      GuiShowMessage(kTextNothingFound);
      shown = true;
    } else if (append && after == before) {
      GuiShowMessage(kTextNothingNew);
      shown = true;
    }
  } else if (r.severity == QVR_SEV_CANCELLED) {
    if (r.reason != 0) {
      GuiReportResult(&r);
      shown = true;
    }
  } else {
    GuiReportResult(&r);
    shown = true;
  }

  if (shown) {
    if (r.severity == QVR_SEV_BAD_CRITERION) FocusRowValue(errorAt_[0], errorAt_[1] != 0);
    else RestoreFocus();
  } else if (append) {
    if (after > before) FocusDocList();
    else RestoreFocus();
  } else if (after > 0) {
    FocusDocList();
    if (docList_ != nullptr) docList_->SelectRow(0, true);
    const unsigned autoView = GuiApp().prefs.autoView;
    if (autoView == 1 || (autoView == 2 && after == 1)) {
      GuiAutoViewFlag() = true;
      wxQueueEvent(this, new wxCommandEvent(wxEVT_BUTTON, gui_ids::kControlView));
    }
  } else {
    RestoreFocus();
  }
  EnableHitButtons(after > 0);
  if (GuiHooks().searchCompleted) GuiHooks().searchCompleted(this);
}

void CFolderDlg::OnWorkerMessage(wxThreadEvent& event) {
  switch (event.GetId()) {
    case kGuiMsgClearList:
      OnClearList();
      break;
    case kGuiMsgHitBatch:
    case kGuiMsgSortProgress: {
      {
        std::lock_guard<std::mutex> lock(handOver_);
        if (handOverRecord_.queued > 0) --handOverRecord_.queued;
      }
      if (event.GetId() == kGuiMsgHitBatch) OnHitBatch();
      else OnSortProgress();
      break;
    }
    default:
      event.Skip();
      break;
  }
}

void CFolderDlg::OnClearList() {
  if (!append_) {
    {
      std::lock_guard<std::mutex> lock(handOver_);
      handedOver_ = 0;
    }
    // Only rows that go need the paint at once. A list that showed none
    // looks the same cleared, but for its bar, which goes when the toolkit
    // lays the list out again on its next frame and repaints it then: a
    // paint now would paint the list a first time for nothing, and what else
    // the frame has waiting with it.
    const bool rowsShown = docList_ != nullptr && docList_->GetRowCount() > 0;
    if (docList_ != nullptr && docList_->HitsHandedOver(0)) RecreateDocList();
    else if (rowsShown) docList_->Update();
    GuiBeginCancelableWait(kTextFound, {GuiArgValue(0)});
  } else {
    GuiBeginCancelableWait(kTextAppended, {GuiArgValue(docList_ != nullptr ? docList_->GetRowCount() : 0)});
  }
  clearedBySearch_ = true;
  {
    std::lock_guard<std::mutex> lock(handOver_);
    clearDone_ = true;
  }
  clearCv_.notify_all();
}

void CFolderDlg::OnHitBatch() {
  // A handler pumping events below may meet the next message: the loop
  // that runs already takes its hits.
  if (draining_) {
    handOverMissed_ = true;
    return;
  }
  draining_ = true;
  // Only a message that came while the loop pumped is taken again here: the
  // message of a batch that is still queued takes its own batch, so no more
  // than one message is ever queued.
  for (bool again = true; again;) {
    handOverMissed_ = false;
    QvrHit* first = nullptr;
    int firstRow = 0, total = 0, thisSearch = 0;
    {
      std::lock_guard<std::mutex> lock(handOver_);
      HandOverRecord& r = handOverRecord_;
      r.pending = false;
      first = r.firstHit;
      firstRow = r.firstRow;
      total = r.total;
      thisSearch = r.thisSearch;
      drained_.clear();
      drained_.swap(r.arrivals);
    }
    if (drained_.empty()) break;
    // The texts first: their paint at once is the bar's alone. The rows,
    // handed to the list after them, are painted once by the pump below,
    // after the list has laid itself out again (a first page of hits shows
    // its bar), not a first time with the bar's paint and again by the pump.
    const bool waitText = GuiGlobals().cancelableWaits > 0;
    if (CMainFrame* frame = GuiMainFrame()) {
      wxStatusBar* bar = frame->StatusBar();
      // When the wait text follows, its paint shows the count as well.
      if (bar != nullptr && bar->GetFieldsCount() > kGuiHitCountPane)
        GuiSetStatusPaneText(bar, wxString::FromUTF8(GuiHitCountText(total)), kGuiHitCountPane, !waitText);
    }
    if (waitText) {
      if (append_) GuiSetWaitText(kTextAppended, {GuiArgValue(thisSearch), GuiArgValue(total)});
      else GuiSetWaitText(kTextFound, {GuiArgValue(total)});
    }
    if (docList_ != nullptr) {
      for (const auto& [hit, row] : drained_) docList_->HitHandedOver(hit, row);
      {
        std::lock_guard<std::mutex> lock(handOver_);
        handedOver_ = docList_->GetRowCount();
      }
      QvrHit* shownFirst = docList_->GetHitAt(firstRow);
      docList_->OnHitsAdded(shownFirst != nullptr ? shownFirst : first, firstRow);
    }
    if (follow_ && docList_ != nullptr) docList_->SetTopRow(-1);
    if (waitText) GuiPumpMessages(true);
    again = handOverMissed_;
  }
  drained_.clear();
  draining_ = false;
}

// ---- The sort ----

void CFolderDlg::OnSort() {
  if (folder_ == nullptr || GuiLogon().session == nullptr || workerRunning_) return;
  if (headerSortField_ < 0) {
    CMainFrame* frame = GuiMainFrame();
    if (frame != nullptr) frame->Enable(false);
    const bool ok = GuiRunSortOrderDialog(this, *folder_, sortRows_, rowHeight_, textHeight_, rightToLeft_, sortSpec_);
    if (frame != nullptr) frame->Enable(true);
    if (!ok) {
      SetDefaultButton(gui_ids::kControlSort);
      if (wxWindow* sort = Control(gui_ids::kControlSort); sort != nullptr && sort->IsShownOnScreen())
        sort->SetFocus();
      return;
    }
  }
  GuiDisableUserInput();
  if (docList_ != nullptr) docList_->SelectRow(-1, false);
  const int count = GetHitCount();
  GuiBeginCancelableWait(kTextSorting, {GuiArgValue(0), GuiArgValue(count)});
  {
    std::lock_guard<std::mutex> lock(handOver_);
    handOverRecord_.pending = false;
    handOverRecord_.sorted = 0;
    handOverRecord_.total = count;
    handOverRecord_.sortWaitActive = GuiGlobals().cancelableWaits > 0;
  }
  QvrSortEntry header{headerSortField_, static_cast<uint8_t>(headerSortAscending_ ? 1 : 0)};
  const bool byHeader = headerSortField_ >= 0;
  const GuiSortSpec spec = sortSpec_;
  QvrFolder* folder = folder_;
  workerRunning_ = true;
  GuiWaitForWorker([folder, header, byHeader, spec] {
    GuiApplyWorkerPriority();
    if (byHeader) QvrCs_SortHits(GuiLogon().session, folder, 1, &header, &GuiFolderSearch::SortProgress, nullptr);
    else QvrCs_SortHits(GuiLogon().session, folder, spec.count, spec.pairs, &GuiFolderSearch::SortProgress, nullptr);
  });
  workerRunning_ = false;
  headerSortField_ = -1;
  RecreateDocList();
  GuiEndCancelableWait();
  GuiEnableUserInput();
  FocusDocList();
  if (docList_ != nullptr) docList_->SelectRow(0, true);
  if (GuiHooks().searchCompleted) GuiHooks().searchCompleted(this);
}

void CFolderDlg::OnSortProgress() {
  if (draining_) {
    handOverMissed_ = true;
    return;
  }
  draining_ = true;
  for (bool again = true; again;) {
    handOverMissed_ = false;
    int total = 0, sorted = 0;
    {
      std::lock_guard<std::mutex> lock(handOver_);
      handOverRecord_.pending = false;
      total = handOverRecord_.total;
      sorted = handOverRecord_.sorted;
    }
    GuiUpdateWaitText(kTextSorting, {GuiArgValue(sorted), GuiArgValue(total)});
    again = handOverMissed_;
  }
  draining_ = false;
}
