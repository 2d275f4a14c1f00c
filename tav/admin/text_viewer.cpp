/*
 * Shows the file named by the report path in a sample page window, and offers a small list dialog
 * for choosing a page. OnInitDialog builds the viewer in a fixed order: the sample window takes
 * the placeholder's place and opens the file, the status panes and toolbar follow, and the shared
 * sample commands come last because they are built on all of these. OK and Cancel both end in
 * close, which closes the sample and drops the search text. A file-wide pointer names the running
 * viewer; failed starts, close and the destructor reset it.
 */
#include "tav/admin/text_viewer.h"

#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "platform/ui/commands.h"

#include "tav/admin/report_state.h"
#include "tav/admin/routines.h"
#include "tav/admin/sample_page.h"
#include "tav/admin/sample_viewer_commands.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

namespace {

CTextFileViewDlg* gRunning = nullptr;

}  // namespace

void (*CTextFileViewDlg::beep)() = wxBell;

CTextFileViewDlg::CTextFileViewDlg() : Dialog(adm_viewer::kTemplate, nullptr) {}

CTextFileViewDlg::~CTextFileViewDlg() {
  // Clears the pointer only while it still names this dialog, so destroying one viewer cannot hide
  // another that has started since.
  if (gRunning == this) gRunning = nullptr;
}

CTextFileViewDlg* CTextFileViewDlg::Running() { return gRunning; }

std::string CTextFileViewDlg::PaneText(int pane) const { return panes_ != nullptr ? panes_->text(pane) : ""; }

bool CTextFileViewDlg::SearchActive() const { return sampleCommands_ != nullptr && sampleCommands_->searchActive(); }

int32_t CTextFileViewDlg::LastFound() const { return sampleCommands_ != nullptr ? sampleCommands_->lastFound() : -1; }

bool CTextFileViewDlg::OnInitDialog() {
  GuiPositionDialog(this);
  gRunning = this;
  if (!CSamplePageWnd::InitGlobals()) {
    GuiMessageBoxText("LineDocInit failed.");
    gRunning = nullptr;
    return false;
  }
  wxWindow* placeholder = item(adm_viewer::kPlaceholder);
  const wxRect place = placeholder != nullptr ? placeholder->GetRect() : wxRect(0, 0, 600, 400);
  sample_ = new CSamplePageWnd();
  if (!sample_->Create(place, this, adm_viewer::kPlaceholder + 20000)) {
    gRunning = nullptr;
    return false;
  }
  if (placeholder != nullptr && placeholder->GetContainingSizer() != nullptr) {
    placeholder->GetContainingSizer()->Replace(placeholder, sample_);
    placeholder->Destroy();
  }
  // Reports are stream line data with CR LF records; the summaries of
  // distribution definitions and groups carry no carriage control.
  const std::string& path = AdmReport().path;
  const int category = AdmCurrentCategory();
  const char control = category == 7 || category == 8 ? 'N' : 'A';
  // The zoom limits go in by address, so Open can replace the defaults 10 and 1000; the sample
  // commands must therefore be built after it.
  if (!sample_->Open(path.c_str(), 'S', 132, "0D0A", 0, control, QvrOs_GetAnsiCcsid(), 0, &minZoom_, &maxZoom_, 0)) {
    gRunning = nullptr;
    return false;
  }
  SetTitle(wxString::FromUTF8(path));

  addToolBar(adm_viewer::kToolBar);
  status_ = new wxStatusBar(this, wxID_ANY, 0);
  panes_ = std::make_unique<ostrell::ui::StatusPanes>(
      status_, std::vector<ostrell::ui::StatusPanes::Pane>{
                   {adm_viewer::kPaneMessage, -1}, {adm_viewer::kPanePage, 140}, {adm_viewer::kPaneZoom, 90}});
  if (GetSizer() != nullptr) GetSizer()->Add(status_, 0, wxEXPAND);
  const std::string idle = AdmLoadText(adm_viewer::kTextIdle);
  panes_->setText(adm_viewer::kPaneMessage, idle);
  // The toolbar's commands say what they do in the first pane.
  for (wxWindow* child : GetChildren())
    if (auto* bar = dynamic_cast<wxToolBar*>(child))
      ostrell::ui::showCommandPrompts(bar, panes_.get(), adm_viewer::kPaneMessage, idle);

  sampleCommands_ = std::make_unique<AdmSampleCommands>(
      this, sample_, panes_.get(), adm_viewer::kPaneMessage, adm_viewer::kPanePage, adm_viewer::kPaneZoom, minZoom_,
      maxZoom_);
  // The lambda reads the static beep pointer when the sound is due, so a function put there after
  // the dialog opened is used too.
  sampleCommands_->wrapSound = [] { beep(); };
  sampleCommands_->install(commands());
  // The handler uses sampleCommands_ without a null check, so it is bound only once that object
  // exists.
  Bind(EVT_SAMPLE_NOTIFY, [this](wxCommandEvent& e) {
    if (e.GetId() == kSampleScrolled) sampleCommands_->refreshPanes();
  });

  sample_->SetZoom(100);
  sample_->SetSelectionMode(0);
  sampleCommands_->refreshPanes();
  SetSize(wxSize(800, 600));
  Layout();
  Maximize(true);
  return true;
}

CTextFileGoToPageDlg::CTextFileGoToPageDlg(wxWindow* parent, int32_t pages, int32_t current)
    : Dialog(adm_viewer::kGoToTemplate, parent), pages_(pages), current_(current), chosen_(current) {}

bool CTextFileGoToPageDlg::OnInitDialog() {
  for (int32_t page = 1; page <= pages_; ++page) addString(adm_viewer::kGoToList, std::to_string(page));
  // Pages count from 1 and rows from 0, so page 5 selects row 4. A current page outside the range
  // leaves no row selected.
  if (current_ >= 1 && current_ <= pages_) setSelection(adm_viewer::kGoToList, current_ - 1);
  GuiPositionDialog(this);
  return true;
}

void CTextFileGoToPageDlg::OnOK() {
  const int row = getSelection(adm_viewer::kGoToList);
  // With no row selected, chosen_ keeps the current page given to the constructor.
  if (row >= 0) chosen_ = row + 1;
  endDialog(ostrell::ui::kIdOk);
}

void CTextFileViewDlg::close(int code) {
  if (sample_ != nullptr) sample_->Close();
  Refresh(false);
  gRunning = nullptr;
  // sampleCommands_ is still null if OnInitDialog gave up early; the shared search text is then
  // cleared directly.
  if (sampleCommands_ != nullptr)
    sampleCommands_->forgetSearch();
  else
    AdmSampleSearchText().clear();
  endDialog(code);
}

void CTextFileViewDlg::OnOK() { close(ostrell::ui::kIdOk); }
void CTextFileViewDlg::OnCancel() { close(ostrell::ui::kIdCancel); }
