// The print queue dialog (template 139): the jobs waiting in the local print
// queue with their state, printer, copies, pages and time; the user moves
// jobs to the front, cancels some of them or all.
//
// Threads: the rows are the queue's jobs that are not cancelled, and both the
// dialog's handlers (GUI thread) and the print worker's notification
// (GuiPrintQueueChanged, worker thread) run under the queue mutex. The worker
// never touches the list control and never waits for the GUI thread: its
// RefreshQueue only marks the list stale and posts one update to the dialog,
// which the GUI thread applies under the mutex. A handler brings the list in
// step with the queue before it reads the selection, so a row's item data
// (its PrintJob) is never used after the worker freed the job.
#pragma once

#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/engines/iface/print_request.h"

class wxListCtrl;
class wxListEvent;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogPrintQueue{139};
inline constexpr ostrell::ui::ControlId kControlQueueList{441};
inline constexpr ostrell::ui::ControlId kControlQueueMoveUp{428};
inline constexpr ostrell::ui::ControlId kControlQueueCancelJobs{348};
inline constexpr ostrell::ui::ControlId kControlQueueCancelAll{442};
inline constexpr ostrell::ui::TextId kTextQueuePrinting{9403};
inline constexpr ostrell::ui::TextId kTextQueueRetrieving{9404};
inline constexpr ostrell::ui::TextId kTextQueueWaiting{9406};
inline constexpr ostrell::ui::TextId kTextQueueAllPages{9411};
inline constexpr ostrell::ui::TextId kTextQueueTitle{9412};
inline constexpr ostrell::ui::TextId kTextQueueState{9413};
inline constexpr ostrell::ui::TextId kTextQueuePrinter{9414};
inline constexpr ostrell::ui::TextId kTextQueueCopies{9415};
inline constexpr ostrell::ui::TextId kTextQueuePages{9416};
inline constexpr ostrell::ui::TextId kTextQueueTime{9417};
}  // namespace gui_ids

// The main frame's command that opens the dialog.
inline constexpr int kGuiCmdPrintQueue = 32781;
// Past this many characters the pages text stops and ends with "...".
inline constexpr size_t kGuiQueueRangeTextLimit = 336;

// The pages column of a request: text 9411 for all pages, else its ranges
// joined by ", " ("7" or "7-9"), cut with "..." once past 336 characters.
std::string GuiQueuePagesText(const PrintRequest& request);
// The printer column: the printer, text 9037 and the port; a port alone.
std::string GuiQueuePrinterText(const PrintRequest& request);

class CPrintQueueDlg : public ostrell::ui::Dialog {
 public:
  explicit CPrintQueueDlg(wxWindow* parent);
  ~CPrintQueueDlg() override;

  // Fills the list from the queue; the queue mutex is held by the caller.
  void FillList();
  // The worker's notification; the queue mutex is held by the caller. With
  // jobDone the finished job's row goes; the first row's state follows the
  // queue's first job. Only posts: the list changes on the GUI thread.
  void RefreshQueue(bool jobDone);
  void OnMoveUp();
  void OnCancelJobs();
  void OnCancelAll();

  wxListCtrl* List() const { return list_; }
  // Brings the list in step with the queue now (what the posted update does).
  void ApplyQueueChanges();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  // The queue mutex is held by the callers of these.
  void syncLocked();
  void addRow(PrintJob* job, bool first);
  void setFirstRowState();
  void updateButtons();
  void stopBeingOpen();
  void onButton(wxCommandEvent& event);
  void onListChange(wxListEvent& event);

  wxListCtrl* list_ = nullptr;
  bool rightToLeft_ = false;
  // The column of each value by reading order.
  int titleColumn_ = 0, stateColumn_ = 1, printerColumn_ = 2, copiesColumn_ = 3, pagesColumn_ = 4, timeColumn_ = 5;
  // Guarded by the queue mutex.
  bool open_ = false;
  bool updatePosted_ = false;
};

// Runs dialog 139 modally over the parent.
int GuiRunPrintQueueDialog(wxWindow* parent);

// Puts the dialog behind the worker's refresh hook and installs the print
// overlays (GuiInstallPrintOverlays). The frame's command 32781 reaches the
// dialog through the program's joins.
void GuiInstallPrintQueueDialog();
