// The export dialog: its rows, its run over the selected objects, the export
// log, the result checks that write into the row instead of a box, and the
// loading of the target's lists.
#include "tav/admin/export_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/evtloop.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/delete_dialog.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/report_state.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/text_viewer.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

namespace exids = adm_export_ids;

namespace {

// The one open export dialog. Create() sets it, leave() and the destructor clear it. The yield
// callback takes no argument and reaches the dialog through it.
CServerExportDlg* gExportDlg = nullptr;

// A name read off a row is cut where the drivers' records end.
constexpr size_t kExportNameMax = 60;
// Counted in bytes, like the name limit. The cut happens before the text is used, so the row and
// the log show the same shortened message.
constexpr size_t kExportMessageMax = 500;

// Null when the control is missing or is no list control; the callers test for it.
wxListCtrl* exportList(const CServerExportDlg* dialog) {
  return dynamic_cast<wxListCtrl*>(dialog->item(exids::kList));
}

}  // namespace

// Created at the first call and kept until the program ends. OnInitDialog reads the source, target
// and inProgress from it, so they must be set before the dialog is started; leaving or stopping
// the dialog clears inProgress.
AdmExportRequest& AdmExportState() {
  static AdmExportRequest state;
  return state;
}

// Names the same six categories as the cases of runDriver(). A category added here needs its case
// there too, since the default returns 1, which ends the run at the first name.
bool AdmCanExportCategory(int category) {
  return category == kAdmUsers || category == kAdmGroups || category == kAdmApplGroups ||
         category == kAdmStorageSets || category == kAdmFolders || category == kAdmPrinters;
}

// Opens the dialog modeless: true means that it is shown, not that anything was exported. The main
// frame stays disabled until leave() enables it again. The dialog is not deleted here, because
// leave() destroys it.
bool AdmStartExportDialog(wxWindow* parent) {
  if (CServerExportDlg::Current() != nullptr) return false;
  CMainFrame* frame = CMainFrame::Instance();
  if (frame != nullptr) frame->Enable(false);
  auto* dialog = new CServerExportDlg(parent != nullptr ? parent : frame);
  if (!dialog->Create()) {
    // The dialog ended in its initialisation and is gone.
    if (frame != nullptr) frame->Enable(true);
    return false;
  }
  dialog->Show();
  // Runs later from the event loop. The dialog may have been left by then, so the pointer is
  // compared with the current dialog before it is used.
  dialog->CallAfter([dialog] {
    if (CServerExportDlg::Current() != dialog) return;
    dialog->Raise();
    if (wxWindow* button = dialog->item(exids::kExport)) button->SetFocus();
  });
  return true;
}

// ---- The dialog -------------------------------------------------------------------------------

CServerExportDlg::CServerExportDlg(wxWindow* parent)
    : Dialog(exids::kDialog, parent), category_(AdmCurrentCategory()) {
  // The buttons' states follow the run; the rules keep them there when the
  // dialog's command states are refreshed.
  commands().add(exids::kExport, [this](int) { OnExport(); }, [this](int) { return !running_; });
  // Once stopped_ is set a second stop is refused, until the next OnExport() clears it.
  commands().add(exids::kStop, [this](int) { OnStop(); }, [this](int) { return running_ && !stopped_; });
  // Viewing closes and reopens log_, so it must not happen while a run is writing to it.
  commands().add(exids::kViewLog, [this](int) { OnViewLog(); }, [this](int) { return !running_ && logOpened_; });
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { AdmHelpContents(); }, wxID_HELP);
}

// After leave() both members are already cleared and nothing is left to do; the tests cover a
// dialog destroyed without it.
CServerExportDlg::~CServerExportDlg() {
  if (gExportDlg == this) gExportDlg = nullptr;
  if (log_ != nullptr) std::fclose(log_);
}

CServerExportDlg* CServerExportDlg::Current() { return gExportDlg; }

// The pointer is set before create(), so code run during the initialisation can find the dialog.
// OnInitDialog may already have called leave(), and closed_ keeps it from being repeated. Reading
// closed_ afterwards works because Destroy() only queues a top-level window for deletion.
bool CServerExportDlg::Create() {
  gExportDlg = this;
  if (!create() || closed_) {
    if (!closed_) leave();
    return false;
  }
  return true;
}

bool CServerExportDlg::OnInitDialog() {
  GuiPositionDialog(this);
  exported_ = 0;
  show(exids::kWithoutSet, category_ == kAdmApplGroups);
  CAdminTreeView* tree = CAdminTreeView::Instance();
  AdmExportRequest& request = AdmExportState();
  auto* combo = dynamic_cast<wxComboBox*>(item(exids::kTarget));
  dropMode_ = request.inProgress != 0;
  if (tree != nullptr && combo != nullptr) {
    // In a drop the source and target are already decided: the request names both and the target
    // box is locked. Otherwise every server in the tree except the source is offered. In both ways
    // the local server is left out as a target for printers.
    if (dropMode_) {
      source_ = tree->FindNode(request.source);
      enable(exids::kTarget, false);
      enable(exids::kTargetLabel, false);
      if (!(category_ == kAdmPrinters && tree->IsLocalServer(request.target.c_str()) != 0))
        combo->Append(wxString::FromUTF8(request.target));
    } else {
      source_ = tree->GetServerNode(nullptr);
      for (const auto& node : tree->nodes()) {
        if (node.get() == source_) continue;
        if (category_ == kAdmPrinters && tree->IsLocalServer(node->name.c_str()) != 0) continue;
        combo->Append(wxString::FromUTF8(node->name));
      }
    }
  }
  // An empty list is a normal outcome, for example when printers were dropped on the local server.
  // Leaving here makes Create() return false.
  if (combo == nullptr || combo->GetCount() == 0 || source_ == nullptr) {
    AdmShowError(exids::kTextNoTarget);
    leave();
    return false;
  }
  combo->SetSelection(0);
  AdmReport().stop = 0;
  // A category outside the summary table shares slot 0. leave() therefore looks through all slots
  // for this dialog instead of working out the index again.
  AdmSummaryDialog(category_ < kAdmSummaryCategories ? category_ : 0) = this;
  lineCount_ = 0;
  logOpened_ = logTried_ = reopenAppend_ = false;
  wxListCtrl* list = exportList(this);
  if (list != nullptr) {
    const int width = list->GetClientSize().GetWidth();
    list->InsertColumn(0, wxString::FromUTF8(GuiLoadTextString(AdmCategoryListText(category_))), wxLIST_FORMAT_LEFT,
                       width * 25 / 100);
    list->InsertColumn(1, wxString::FromUTF8(GuiLoadTextString(exids::kTextStatusHeader)), wxLIST_FORMAT_LEFT,
                       width * 15 / 100);
    // The last column takes the rest less 20, but at least 40. A width of 600 gives 150, 90 and
    // 340; a width of 80 gives 20, 12 and 40 instead of 28.
    list->InsertColumn(2, wxString::FromUTF8(GuiLoadTextString(exids::kTextMessageHeader)), wxLIST_FORMAT_LEFT,
                       std::max(40, width - width * 25 / 100 - width * 15 / 100 - 20));
    if (CAdminListView* objects = CAdminListView::Instance()) {
      // names_ and the rows are filled in step, so currentRow_ is the index of a name and of its
      // row. The names are copied, and a later change of the selection does not affect the run.
      for (int row : objects->selectedRows()) {
        std::string name = objects->row(row).name;
        if (name.size() > kExportNameMax) name.resize(kExportNameMax);
        names_.push_back(name);
        list->InsertItem(list->GetItemCount(), wxString::FromUTF8(name));
      }
    }
  }
  const std::string listName = GuiLoadTextString(AdmCategoryListText(category_));
  SetTitle(wxString::FromUTF8(AdmFormatMessage(exids::kTextCaption, {GuiArgText(listName.c_str())})));
  enable(exids::kStop, false);
  enable(exids::kViewLog, false);
  return true;
}

int CServerExportDlg::rowCount() const {
  wxListCtrl* list = exportList(this);
  return list != nullptr ? list->GetItemCount() : 0;
}

std::string CServerExportDlg::rowText(int row, int column) const {
  wxListCtrl* list = exportList(this);
  if (list == nullptr || row < 0 || row >= list->GetItemCount()) return {};
  return list->GetItemText(row, column).utf8_string();
}

void CServerExportDlg::SetRowStatus(int textId) {
  wxListCtrl* list = exportList(this);
  if (list == nullptr || currentRow_ >= list->GetItemCount()) return;
  list->SetItem(currentRow_, 1, wxString::FromUTF8(GuiLoadTextString(textId)));
  list->EnsureVisible(currentRow_);
}

// Clears the old results, makes sure that the target has a session, then exports the names one by
// one on the GUI thread and pumps events between them. Every return before running_ is set leaves
// the buttons' states as they were, so the export can be tried again.
void CServerExportDlg::OnExport() {
  CAdminTreeView* tree = CAdminTreeView::Instance();
  auto* combo = dynamic_cast<wxComboBox*>(item(exids::kTarget));
  if (tree == nullptr || combo == nullptr || source_ == nullptr) return;
  if (auto* cancel = dynamic_cast<wxButton*>(item(ostrell::ui::kIdCancel)))
    cancel->SetLabel(wxString::FromUTF8(GuiLoadTextString(exids::kTextCloseRunning)));
  // From the first run on, OnViewLog() reopens the log for appending, so viewing it no longer
  // empties it.
  reopenAppend_ = true;
  AdmReport().stop = 0;
  stopped_ = false;
  if (wxListCtrl* list = exportList(this)) {
    for (int row = 0; row < list->GetItemCount(); ++row) {
      list->SetItem(row, 1, wxString());
      list->SetItem(row, 2, wxString());
    }
  }
  const std::string targetName = combo->GetValue().utf8_string();
  target_ = tree->FindNode(targetName);
  if (target_ == nullptr) return;
  if (target_->session == nullptr) {
    // The tree's logon makes the target current; the source stays the one
    // the list and its caches belong to.
    const std::string current = tree->currentServerName();
    const int logged = tree->LogonServer(targetName.c_str(), 0, true);
    tree->currentServerName() = current;
    tree->ShowServerStatus();
    if (logged == 0 || target_->session == nullptr) return;
  }
  // A drop can come from a server that is not the current one. The source is made current while
  // its lists are loaded, and the previous name is put back afterwards.
  if (dropMode_) {
    const std::string current = tree->currentServerName();
    tree->currentServerName() = source_->name;
    if (CAdminListView* objects = CAdminListView::Instance()) objects->EnsureListsLoaded(this, category_);
    tree->currentServerName() = current;
  }
  continueOnErrors_ = getCheck(exids::kContinue) ? 1 : 0;
  enable(exids::kStop, true);
  if (auto* stop = dynamic_cast<wxButton*>(item(exids::kStop))) stop->SetDefault();
  // OnCancel() tests this state and returns at once while the button is disabled, which holds off
  // Escape and the close box as well.
  enable(ostrell::ui::kIdCancel, false);
  if (wxWindow* help = FindWindow(wxID_HELP)) help->Enable(false);
  enable(exids::kExport, false);
  if (wxWindow* stop = item(exids::kStop)) stop->SetFocus();
  currentRow_ = 0;
  running_ = true;
  int last = 0;
  // A nonzero driver result ends the run, but its row still gets a status first, because the test
  // comes at the top of the next pass. Both stop flags are tested since the shared one can be
  // cleared by the report writers.
  for (const std::string& name : names_) {
    if (last != 0 || stopped_ || AdmReport().stop != 0) break;
    // Must be reset for each object: a message written into the row is what marks the object as
    // failed. The "writing" message below goes to the log alone and does not count.
    messageShown_ = false;
    SetRowStatus(exids::kTextExporting);
    ReportMessage(exids::kTextWriting, {GuiArgText(name.c_str())}, false);
    last = runDriver(name.c_str(), target_->session, target_);
    ExportYieldControlCallback();
    // Cancel or close, taken inside the pump, has ended the dialog.
    if (closed_) return;
    // No message gives "exported". With a message the text depends on the continue box: "failed,
    // going on" when it was checked, plain "failed" otherwise.
    SetRowStatus(!messageShown_ ? exids::kTextExported
                                : (continueOnErrors_ != 0 ? exids::kTextFailedGoOn : exids::kTextFailed));
    ++currentRow_;
  }
  running_ = false;
  if (logOpened_) enable(exids::kViewLog, true);
  // After a stop OnStop() has already enabled help and disabled the stop button, and the closing
  // message is left out of the log.
  if (!stopped_) {
    ReportMessage(exids::kTextRunDone, {}, false);
    if (wxWindow* help = FindWindow(wxID_HELP)) help->Enable(true);
    enable(exids::kStop, false);
  }
  enable(exids::kExport, true);
  enable(ostrell::ui::kIdCancel, true);
  if (auto* cancel = dynamic_cast<wxButton*>(item(ostrell::ui::kIdCancel))) {
    cancel->SetDefault();
    // exported_ is zeroed in OnInitDialog and not at the start of a run, so an earlier run of the
    // same dialog still counts.
    if (exported_ != 0) cancel->SetLabel(wxString::FromUTF8(GuiLoadTextString(exids::kTextCloseDone)));
    cancel->SetFocus();
  }
}

int CServerExportDlg::runDriver(const char* name, QvrSession* target, AdmServerNode* targetNode) {
  switch (category_) {
    case kAdmUsers: return ExportUser(name, target, targetNode);
    case kAdmGroups: return ExportGroup(name, target, targetNode);
    case kAdmStorageSets: return ExportStorageSet(name, target, targetNode);
    case kAdmApplGroups: return ExportApplGroup(name, target, targetNode);
    case kAdmFolders: return ExportFolder(name, target, targetNode);
    case kAdmPrinters: return ExportPrinter(name, target, targetNode);
    default: return 1;
  }
}

// Ends nothing by itself but sets the flags that the run loop reads before the next name. Stopped
// during the third of ten objects, row three still gets its status and rows four to ten stay
// blank.
void CServerExportDlg::OnStop() {
  AdmExportState().inProgress = 0;
  if (AdmReport().yieldInstalled != 0 && source_ != nullptr && source_->session != nullptr)
    QvrReq_Cancel(source_->session);
  // The report writers clear the shared flag for their own runs; the run
  // loop keeps the dialog's own.
  AdmReport().stop = 1;
  stopped_ = true;
  enable(exids::kStop, false);
  if (auto* cancel = dynamic_cast<wxButton*>(item(ostrell::ui::kIdCancel))) cancel->SetDefault();
  if (wxWindow* help = FindWindow(wxID_HELP)) help->Enable(true);
}

void CServerExportDlg::OnCancel() {
  // Escape and the close box reach here during a run too; the run loop
  // notices the dialog went after its pump.
  if (!isEnabled(ostrell::ui::kIdCancel)) return;
  AdmExportState().inProgress = 0;
  leave();
}

// Safe to reach twice, as closed_ is set first. The pointer and the summary slots are cleared
// before Destroy(), so none of them outlives the dialog. The frame is enabled before the dialog is
// hidden, so that it can take the focus back.
void CServerExportDlg::leave() {
  if (closed_) return;
  closed_ = true;
  AdmExportState().inProgress = 0;
  if (log_ != nullptr) {
    std::fclose(log_);
    log_ = nullptr;
  }
  if (gExportDlg == this) gExportDlg = nullptr;
  for (int category = 0; category < kAdmSummaryCategories; ++category)
    if (AdmSummaryDialog(category) == this) AdmSummaryDialog(category) = nullptr;
  if (CMainFrame* frame = CMainFrame::Instance()) frame->Enable(true);
  Hide();
  Destroy();
  if (CAdminListView* list = CAdminListView::Instance())
    if (list->listControl() != nullptr) list->listControl()->SetFocus();
}

// ---- Messages and the log ------------------------------------------------------------------

void CServerExportDlg::ReportMessage(int textId, std::initializer_list<GuiMsgArg> args, bool toRow) {
  std::string text = GuiFormatMessageText(GuiLoadTextString(textId), 0, args.begin(), static_cast<int>(args.size()));
  if (text.size() > kExportMessageMax) text.resize(kExportMessageMax);
  if (toRow) {
    messageShown_ = true;
    if (wxListCtrl* list = exportList(this); list != nullptr && currentRow_ < list->GetItemCount()) {
      list->SetItem(currentRow_, 2, wxString::FromUTF8(text));
      list->EnsureVisible(currentRow_);
    }
  }
  // The log is opened at the first message, and a failed attempt is not repeated with each further
  // one. Without a log the messages still reach the rows.
  if (!logTried_) openLog();
  // A message for the log alone starts with a line break and so gets an empty line above it; a
  // row's message follows directly on the line before.
  if (log_ != nullptr) WriteLogLines(std::string(toRow ? "" : "\n") + text + "\n");
  Refresh();
}

void CServerExportDlg::openLog() {
  logTried_ = true;
  AdmReportFilePath(exids::kLogName);
  // The path is copied because AdmReport().path is shared; OnViewLog() puts this copy back for the
  // viewer.
  logPath_ = AdmReport().path;
  log_ = std::fopen(logPath_.c_str(), "w");
  logOpened_ = log_ != nullptr;
}

void CServerExportDlg::WriteLogLines(const std::string& text) {
  // Needs an open log_. Text after the last line break is not written, so callers end their text
  // with one.
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    // The log is a text file of the other platform's kind: lines end in CR LF.
    std::fputc(lineCount_ == 0 ? '1' : ' ', log_);
    std::fwrite(text.data() + start, 1, end - start, log_);
    std::fputs("\r\n", log_);
    lineCount_ = lineCount_ >= exids::kLogPageLines - 1 ? 0 : lineCount_ + 1;
    start = end + 1;
  }
  std::fflush(log_);
}

void CServerExportDlg::OnViewLog() {
  std::FILE* probe = logPath_.empty() ? nullptr : std::fopen(logPath_.c_str(), "r");
  if (probe == nullptr) {
    AdmShowError(exids::kTextLogMissing, {GuiArgText(logPath_.c_str())});
    return;
  }
  std::fclose(probe);
  // The log is closed while the viewer shows the file. The viewer is given no path of its own, so
  // the shared report path has to be set before it is made.
  if (log_ != nullptr) {
    std::fclose(log_);
    log_ = nullptr;
  }
  AdmReport().path = logPath_;
  {
    CTextFileViewDlg viewer;
    viewer.doModal();
  }
  log_ = std::fopen(logPath_.c_str(), reopenAppend_ ? "a" : "w");
  logOpened_ = log_ != nullptr;
}

// ---- Result checks ----------------------------------------------------------------------------

int CServerExportDlg::AdmExportCheckCsResult(QvrResult result) {
  // Returns 0 for success and notices, 2 for a refusal, a failed conversion or a quiet reason, and
  // 3 for the rest. The conversion and quiet cases write no message, so they do not set
  // messageShown_.
  switch (result.severity) {
    case QVR_SEV_OK:
    case QVR_SEV_NOTICE:
      return 0;
    case QVR_SEV_REFUSED:
      ReportMessage(exids::kTextNotAuthorised, {}, true);
      return 2;
    case QVR_SEV_NO_CONVERT:
      return 2;
    case QVR_SEV_ERROR:
      switch (AdmCsErrorKindOf(result.reason)) {
        case AdmCsErrorKind::kNoMemory:
          ReportMessage(exids::kTextNoMemory, {}, true);
          return 3;
        case AdmCsErrorKind::kNoServer: {
          CAdminTreeView* tree = CAdminTreeView::Instance();
          // The name is copied and reported before LogoffServer() changes the tree's state.
          const std::string server = tree != nullptr ? tree->currentServerName() : std::string();
          ReportMessage(exids::kTextNoCommunication, {GuiArgText(server.c_str())}, true);
          if (tree != nullptr) tree->LogoffServer();
          return 3;
        }
        case AdmCsErrorKind::kQuiet:
          return 2;
        case AdmCsErrorKind::kNotProcessed:
          // The texts must be consecutive in the order of the category numbers. The minimum keeps
          // a category beyond the printers from picking a text past the run.
          ReportMessage(exids::kTextNotProcessed + std::min(category_, static_cast<int>(kAdmPrinters)), {}, true);
          return 3;
        case AdmCsErrorKind::kUnknown:
          ReportMessage(exids::kTextUnknown, {}, true);
          return 3;
      }
      return 3;
    default:
      ReportMessage(exids::kTextUnknown, {}, true);
      return 3;
  }
}

// Returns 0 for success and 1 for any other code, after writing a message into the current row. A
// null name is shown as empty text.
int CServerExportDlg::AdmExportCheckServerRc(QvrReqRc rc, const char* name, int existsText, int notFoundText) {
  const char* shown = name != nullptr ? name : "";
  const int category = std::min(category_, static_cast<int>(kAdmPrinters));
  switch (rc) {
    case QVR_RC_OK: return 0;
    case QVR_RC_CANCELLED: ReportMessage(exids::kTextCancelled + category, {}, true); break;
    case QVR_RC_COMM_FAILURE: {
      // Names the target of the run, whereas AdmExportCheckCsResult() names the tree's current
      // server.
      const std::string server = target_ != nullptr ? target_->name : std::string();
      ReportMessage(exids::kTextNoCommunication, {GuiArgText(server.c_str())}, true);
      break;
    }
    case QVR_RC_NO_COMM_LIBRARY: {
      const std::string library = GuiEnv().installFolder + "qvrscknt";
      ReportMessage(exids::kTextNoCommLibrary, {GuiArgText(library.c_str())}, true);
      break;
    }
    // Answered with the caller's existsText, whatever the code's own name suggests.
    case QVR_RC_SERVER_NOT_FOUND: ReportMessage(existsText, {GuiArgText(shown)}, true); break;
    case QVR_RC_FAILURE: ReportMessage(exids::kTextNotProcessed + category, {}, true); break;
    case QVR_RC_NO_MEMORY: ReportMessage(exids::kTextNoMemory, {}, true); break;
    case QVR_RC_NOT_FOUND: ReportMessage(notFoundText, {GuiArgText(shown)}, true); break;
    case QVR_RC_REFUSED: ReportMessage(exids::kTextNotAuthorised, {}, true); break;
    case QVR_RC_NOT_CONFIRMED: ReportMessage(exids::kTextLocalMismatch, {}, true); break;
    case QVR_RC_TIMED_OUT: ReportMessage(exids::kTextTimedOut, {}, true); break;
    default: ReportMessage(exids::kTextUnknown, {}, true); break;
  }
  return 1;
}

// ---- The pump ---------------------------------------------------------------------------------

extern "C" int ExportYieldControlCallback(void) {
  // Returns 1 when it handled something and 0 when there was nothing to do or no dialog is open.
  CServerExportDlg* dialog = CServerExportDlg::Current();
  if (dialog == nullptr || wxTheApp == nullptr) return 0;
  // Events posted inside the program (a queued click, a deferred call) go
  // first: a busy display always has native events waiting.
  if (wxTheApp->HasPendingEvents()) {
    // A handler run here can stop the run or leave the dialog, so a caller must test closed_
    // before it goes on using the dialog.
    wxTheApp->ProcessPendingEvents();
    return 1;
  }
  // Any result other than 1 is reported as nothing handled.
  return AdmDispatchDisplayEvent(dialog) == 1 ? 1 : 0;
}
