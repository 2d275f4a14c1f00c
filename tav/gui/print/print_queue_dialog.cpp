// The print queue dialog: rows kept in step with the local print queue, and
// the edits the user makes to it.
#include "tav/gui/print/print_queue_dialog.h"

#include <wx/button.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/print/print_overlays.h"
#include "tav/gui/print/print_queue.h"
#include "tav/gui/print/print_worker.h"
#include "tav/gui/env/screen.h"

namespace ids = gui_ids;

namespace {

std::mutex& queueMutex() { return GuiGlobals().printQueueMutex; }

// The rows the queue asks for: its jobs that are not cancelled, in order.
// The queue mutex is held.
std::vector<PrintJob*> wantedRows() {
  std::vector<PrintJob*> rows;
  for (PrintJob* job = GuiPrintQueue().head; job != nullptr; job = job->next)
    if (job->cancelled == 0) rows.push_back(job);
  return rows;
}

PrintJob* rowJob(wxListCtrl* list, long row) { return reinterpret_cast<PrintJob*>(list->GetItemData(row)); }

std::vector<PrintJob*> shownRows(wxListCtrl* list) {
  std::vector<PrintJob*> rows;
  for (long i = 0; i < list->GetItemCount(); ++i) rows.push_back(rowJob(list, i));
  return rows;
}

// The queue mutex is held: unlinks a job that is not the head.
void unlink(PrintJob* job) {
  GuiPrintQueueState& queue = GuiPrintQueue();
  if (job->previous != nullptr) job->previous->next = job->next;
  if (job->next != nullptr) {
    job->next->previous = job->previous;
  } else {
    queue.tail = job->previous;
  }
  job->previous = job->next = nullptr;
}

void insertBefore(PrintJob* job, PrintJob* at) {
  job->next = at;
  job->previous = at->previous;
  if (at->previous != nullptr) {
    at->previous->next = job;
  } else {
    GuiPrintQueue().head = job;
  }
  at->previous = job;
}

std::string stateText(const PrintJob* job) {
  if (job != GuiPrintQueue().head) return GuiGetText(ids::kTextQueueWaiting);
  return GuiGetText(job->state == 1 ? ids::kTextQueuePrinting : ids::kTextQueueRetrieving);
}

// Space a report column keeps around its text.
constexpr int kColumnPadding = 16;

// The widest time text of a queued job in this locale: the request writes
// it with "%c"; a late day of a month with long names stands for them all.
int timeTextWidth(wxListCtrl* list) {
  int widest = 0;
  for (int month = 0; month < 12; ++month) {
    for (int day : {23, 24, 25, 26, 27, 28, 29}) {
      std::tm t{};
      t.tm_year = 2028 - 1900;
      t.tm_mon = month;
      t.tm_mday = day;
      t.tm_hour = 23;
      t.tm_min = 58;
      t.tm_sec = 58;
      std::mktime(&t);
      char text[sizeof(PrintRequest::queuedAt)] = {};
      if (std::strftime(text, sizeof text, "%c", &t) == 0) continue;
      widest = std::max(widest, list->GetTextExtent(wxString::FromUTF8(text)).GetWidth());
    }
  }
  return widest;
}

}  // namespace

std::string GuiQueuePagesText(const PrintRequest& request) {
  if (request.pageKind != 'S') return GuiGetText(ids::kTextQueueAllPages);
  std::string text;
  for (const PrintPageRange* r = request.ranges; r != nullptr; r = r->next) {
    if (text.size() > kGuiQueueRangeTextLimit) {
      text += ", ...";
      break;
    }
    char piece[48];
    if (r->first == r->last) {
      std::snprintf(piece, sizeof piece, "%ld", static_cast<long>(r->first));
    } else {
      std::snprintf(piece, sizeof piece, "%ld-%ld", static_cast<long>(r->first), static_cast<long>(r->last));
    }
    if (!text.empty()) text += ", ";
    text += piece;
  }
  return text;
}

std::string GuiQueuePrinterText(const PrintRequest& request) {
  if (request.localPrint == 0) return request.portName;
  return std::string(request.printer) + " " + GuiGetText(ids::kTextPrintPortOn) + " " + request.portName;
}

CPrintQueueDlg::CPrintQueueDlg(wxWindow* parent) : Dialog(ids::kDialogPrintQueue, parent) {}

CPrintQueueDlg::~CPrintQueueDlg() { stopBeingOpen(); }

bool CPrintQueueDlg::OnInitDialog() {
  list_ = dynamic_cast<wxListCtrl*>(item(ids::kControlQueueList));
  if (list_ == nullptr) return false;
  // 1.
  enable(ids::kControlQueueCancelJobs, false);
  enable(ids::kControlQueueMoveUp, false);
  // 2. Widths are shares of the list's client width; the time takes the rest.
  rightToLeft_ = GetLayoutDirection() == wxLayout_RightToLeft;
  const int w = std::max(list_->GetClientSize().GetWidth(), list_->GetSize().GetWidth() - 4);
  int title = w * 20 / 100, state = w * 12 / 100, printer = w * 22 / 100, copies = w * 15 / 100,
      pages = w * 14 / 100;
  // The time is never cut: it takes what its longest text and its heading
  // need, and the other columns give up the difference in their shares.
  const int timeNeeded = std::max(timeTextWidth(list_), list_->GetTextExtent(wxString::FromUTF8(
                                                            GuiGetText(ids::kTextQueueTime))).GetWidth()) +
                         kColumnPadding;
  const int others = title + state + printer + copies + pages;
  if (w - others < timeNeeded && others > 0) {
    const int room = std::max(0, w - timeNeeded);
    for (int* c : {&title, &state, &printer, &copies, &pages}) *c = *c * room / others;
  }
  const int rest = std::max(timeNeeded, w - state - printer - copies - pages - title);
  struct Column {
    int text, width;
    int* index;
  };
  std::vector<Column> columns = {{ids::kTextQueueTitle, title, &titleColumn_},
                                 {ids::kTextQueueState, state, &stateColumn_},
                                 {ids::kTextQueuePrinter, printer, &printerColumn_},
                                 {ids::kTextQueueCopies, copies, &copiesColumn_},
                                 {ids::kTextQueuePages, pages, &pagesColumn_},
                                 {ids::kTextQueueTime, rest, &timeColumn_}};
  if (rightToLeft_) std::reverse(columns.begin(), columns.end());
  const wxListColumnFormat format = rightToLeft_ ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT;
  for (size_t i = 0; i < columns.size(); ++i) {
    *columns[i].index = static_cast<int>(i);
    list_->InsertColumn(static_cast<long>(i), wxString::FromUTF8(GuiGetText(columns[i].text)), format,
                        columns[i].width);
  }
  // 3.
  GuiPositionDialog(this);
  for (int id : {static_cast<int>(ids::kControlQueueMoveUp), static_cast<int>(ids::kControlQueueCancelJobs),
                 static_cast<int>(ids::kControlQueueCancelAll)})
    Bind(wxEVT_BUTTON, &CPrintQueueDlg::onButton, this, id);
  // Rows deleted or added change the buttons where the dialog changes them.
  for (auto type : {wxEVT_LIST_ITEM_SELECTED, wxEVT_LIST_ITEM_DESELECTED})
    list_->Bind(type, &CPrintQueueDlg::onListChange, this);
  // 4.
  std::lock_guard lock(queueMutex());
  FillList();
  enable(ids::kControlQueueCancelAll, list_->GetItemCount() > 0);
  open_ = true;
  GuiPrintQueue().queueDialog = this;
  return true;
}

void CPrintQueueDlg::addRow(PrintJob* job, bool first) {
  const long row = list_->GetItemCount();
  // Columns after the first are set on the row InsertItem made.
  list_->InsertItem(row, wxEmptyString);
  list_->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(job));
  const PrintRequest* r = job->request;
  auto set = [&](int column, const std::string& text) { list_->SetItem(row, column, wxString::FromUTF8(text)); };
  set(titleColumn_, job->title);
  set(stateColumn_, first ? stateText(job) : std::string(GuiGetText(ids::kTextQueueWaiting)));
  if (r != nullptr) {
    set(printerColumn_, GuiQueuePrinterText(*r));
    set(copiesColumn_, std::to_string(r->copies));
    set(pagesColumn_, GuiQueuePagesText(*r));
    set(timeColumn_, r->queuedAt);
  }
}

void CPrintQueueDlg::FillList() {
  if (list_ == nullptr) return;
  list_->DeleteAllItems();
  bool first = true;
  for (PrintJob* job : wantedRows()) {
    addRow(job, first);
    first = false;
  }
  updatePosted_ = false;
  updateButtons();
}

void CPrintQueueDlg::setFirstRowState() {
  if (list_ == nullptr || list_->GetItemCount() == 0) return;
  list_->SetItem(0, stateColumn_, wxString::FromUTF8(stateText(rowJob(list_, 0))));
}

void CPrintQueueDlg::syncLocked() {
  updatePosted_ = false;
  if (list_ == nullptr) return;
  const std::vector<PrintJob*> want = wantedRows();
  std::vector<PrintJob*> shown = shownRows(list_);
  // A job that finished leaves the top: the rows below it stay as they are.
  // Only pointers are compared here; a job the worker freed is never read.
  const size_t drop = shown.size() > want.size() ? shown.size() - want.size() : 0;
  // A freed job's address may come back as a job queued since: a row is the
  // same job only when its title is the job's too.
  bool same = shown.size() >= want.size();
  for (size_t i = 0; same && i < want.size(); ++i)
    same = shown[drop + i] == want[i] &&
           list_->GetItemText(static_cast<long>(drop + i), titleColumn_) == wxString::FromUTF8(want[i]->title);
  if (same) {
    for (size_t i = 0; i < drop; ++i) list_->DeleteItem(0);
  } else {
    // Anything else (a job queued meanwhile, jobs cancelled elsewhere): the
    // list is filled again, the selected jobs staying selected.
    std::vector<PrintJob*> selected;
    for (long row = -1; (row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
      selected.push_back(rowJob(list_, row));
    FillList();
    for (long i = 0; i < list_->GetItemCount(); ++i)
      if (std::find(selected.begin(), selected.end(), rowJob(list_, i)) != selected.end())
        list_->SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  setFirstRowState();
  updateButtons();
}

void CPrintQueueDlg::ApplyQueueChanges() {
  std::lock_guard lock(queueMutex());
  if (open_) syncLocked();
}

void CPrintQueueDlg::RefreshQueue(bool) {
  // The worker holds the queue mutex and must not wait for the GUI thread,
  // which may itself be waiting for the mutex: the rows follow the queue when
  // the posted update runs (a finished job is simply no longer queued).
  if (!open_ || updatePosted_) return;
  updatePosted_ = true;
  CallAfter([this] { ApplyQueueChanges(); });
}

void CPrintQueueDlg::updateButtons() {
  if (list_ == nullptr) return;
  const bool rows = list_->GetItemCount() > 0;
  const bool selected = list_->GetSelectedItemCount() > 0;
  enable(ids::kControlQueueCancelJobs, selected);
  enable(ids::kControlQueueMoveUp, selected);
  enable(ids::kControlQueueCancelAll, rows);
}

void CPrintQueueDlg::OnMoveUp() {
  std::lock_guard lock(queueMutex());
  if (!open_ || list_ == nullptr) return;
  syncLocked();
  GuiPrintQueueState& queue = GuiPrintQueue();
  // The job in progress stays first; the selected jobs follow it in their
  // former order, ahead of the others.
  PrintJob* cursor = queue.head != nullptr ? queue.head->next : nullptr;
  bool moved = false;
  for (long row = -1; (row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;) {
    if (row == 0) continue;
    PrintJob* job = rowJob(list_, row);
    if (cursor == nullptr || job == queue.head) break;
    if (job == cursor) {
      cursor = cursor->next;
      continue;
    }
    unlink(job);
    insertBefore(job, cursor);
    moved = true;
  }
  if (!moved) return;
  std::vector<PrintJob*> selected;
  for (long row = -1; (row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
    selected.push_back(rowJob(list_, row));
  FillList();
  for (long i = 0; i < list_->GetItemCount(); ++i)
    if (std::find(selected.begin(), selected.end(), rowJob(list_, i)) != selected.end())
      list_->SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  updateButtons();
}

void CPrintQueueDlg::OnCancelJobs() {
  std::lock_guard lock(queueMutex());
  if (!open_ || list_ == nullptr) return;
  syncLocked();
  GuiPrintQueueState& queue = GuiPrintQueue();
  std::vector<long> rows;
  for (long row = -1; (row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
    rows.push_back(row);
  // Last to first, so that the rows still to delete keep their numbers.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    PrintJob* job = rowJob(list_, *it);
    // The job printing now stops at its next page; the worker then drops it
    // without telling the dialog again, so its row goes only here.
    if (job == queue.head) queue.cancelCurrent = true;
    job->cancelled = 1;
    list_->DeleteItem(*it);
  }
  setFirstRowState();
  updateButtons();
}

void CPrintQueueDlg::OnCancelAll() {
  GuiPrintQueue().cancelCurrent = true;
  std::lock_guard lock(queueMutex());
  for (PrintJob* job = GuiPrintQueue().head; job != nullptr; job = job->next) job->cancelled = 1;
  if (list_ != nullptr) list_->DeleteAllItems();
  updatePosted_ = false;
  enable(ids::kControlQueueCancelAll, false);
  enable(ids::kControlQueueCancelJobs, false);
  enable(ids::kControlQueueMoveUp, false);
}

void CPrintQueueDlg::stopBeingOpen() {
  std::lock_guard lock(queueMutex());
  open_ = false;
  if (GuiPrintQueue().queueDialog == this) GuiPrintQueue().queueDialog = nullptr;
}

void CPrintQueueDlg::OnOK() {
  stopBeingOpen();
  endDialog(ostrell::ui::kIdOk);
}

void CPrintQueueDlg::OnCancel() {
  stopBeingOpen();
  endDialog(ostrell::ui::kIdCancel);
}

void CPrintQueueDlg::onButton(wxCommandEvent& event) {
  switch (event.GetId()) {
    case ids::kControlQueueMoveUp: OnMoveUp(); break;
    case ids::kControlQueueCancelJobs: OnCancelJobs(); break;
    case ids::kControlQueueCancelAll: OnCancelAll(); break;
    default: event.Skip(); break;
  }
}

void CPrintQueueDlg::onListChange(wxListEvent& event) {
  event.Skip();
  updateButtons();
}

int GuiRunPrintQueueDialog(wxWindow* parent) {
  CPrintQueueDlg dialog(parent);
  return dialog.doModal();
}

void GuiInstallPrintQueueDialog() {
  GuiInstallPrintOverlays();
  GuiPrintHooks().refreshQueueDialog = [](bool jobDone) {
    if (auto* dialog = static_cast<CPrintQueueDlg*>(GuiPrintQueue().queueDialog)) dialog->RefreshQueue(jobDone);
  };
}
