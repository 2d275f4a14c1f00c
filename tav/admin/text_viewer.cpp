#include "tav/admin/text_viewer.h"

#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>

#include "platform/ui/commands.h"

#include "tav/admin/find_dialog.h"
#include "tav/admin/object_list.h"
#include "tav/admin/print_sample.h"
#include "tav/admin/report_state.h"
#include "tav/admin/routines.h"
#include "tav/admin/sample_page.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/view/zoom_dialog.h"

namespace {

CTextFileViewDlg* gRunning = nullptr;

std::string textWith(int id, std::initializer_list<GuiMsgArg> args) { return AdmFormatMessage(id, args); }

// The shared search text: the object list view's, or the viewer's own when
// the list is not there.
std::string& searchText() {
  static std::string alone;
  CAdminListView* list = CAdminListView::Instance();
  return list != nullptr ? list->CurrentFindText() : alone;
}

bool searchMatchCase() {
  CAdminListView* list = CAdminListView::Instance();
  return list != nullptr && list->FindMatchCase() != 0;
}

void bell() { wxBell(); }

}  // namespace

void (*CTextFileViewDlg::beep)() = bell;

CTextFileViewDlg::CTextFileViewDlg() : Dialog(adm_viewer::kTemplate, nullptr) {}

CTextFileViewDlg::~CTextFileViewDlg() {
  if (gRunning == this) gRunning = nullptr;
}

CTextFileViewDlg* CTextFileViewDlg::Running() { return gRunning; }

std::string CTextFileViewDlg::PaneText(int pane) const { return panes_ != nullptr ? panes_->text(pane) : ""; }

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

  auto& c = commands();
  c.add(adm_viewer::kCmdNextPage, [this](int) { changePage(sample_->GetCurrentPage() + 1); },
        [this](int) { return sample_->GetCurrentPage() < sample_->GetPageCount(); });
  c.add(adm_viewer::kCmdPreviousPage, [this](int) { changePage(sample_->GetCurrentPage() - 1); },
        [this](int) { return sample_->GetCurrentPage() > 1; });
  c.add(adm_viewer::kCmdGoToPage, [this](int) { goToPage(); }, [this](int) { return sample_->GetPageCount() > 1; });
  c.add(adm_viewer::kCmdZoom, [this](int) { zoom(); }, [this](int) { return sample_->IsOpen(); });
  c.add(adm_viewer::kCmdFind, [this](int) { find(); });
  c.add(adm_viewer::kCmdFindNext, [this](int) { findAgain(true); }, [this](int) { return searchActive_; });
  c.add(adm_viewer::kCmdFindPrevious, [this](int) { findAgain(false); }, [this](int) { return searchActive_; });
  c.add(adm_viewer::kCmdClearFound, [this](int) { endSearch(); }, [this](int) { return searchActive_; });
  c.add(adm_viewer::kCmdPrint, [this](int) { print(); });
  Bind(EVT_SAMPLE_NOTIFY, [this](wxCommandEvent& e) {
    if (e.GetId() == kSampleScrolled) refreshPanes();
  });

  sample_->SetZoom(100);
  sample_->SetSelectionMode(0);
  refreshPanes();
  SetSize(wxSize(800, 600));
  Layout();
  Maximize(true);
  return true;
}

void CTextFileViewDlg::refreshPanes() {
  if (panes_ == nullptr || sample_ == nullptr) return;
  panes_->setText(adm_viewer::kPanePage, textWith(adm_viewer::kTextPage, {GuiArgValue(sample_->GetCurrentPage()),
                                                                          GuiArgValue(sample_->GetPageCount())}));
  panes_->setText(adm_viewer::kPaneZoom, textWith(adm_viewer::kTextZoom, {GuiArgValue(sample_->GetZoom())}));
}

void CTextFileViewDlg::endSearch() {
  if (sample_ != nullptr) sample_->ClearFound();
  searchActive_ = false;
  searchText().clear();
}

void CTextFileViewDlg::changePage(int32_t page) {
  if (page < 1 || page > sample_->GetPageCount() || page == sample_->GetCurrentPage()) return;
  sample_->GoToPage(page);
  refreshPanes();
  endSearch();
}

void CTextFileViewDlg::goToPage() {
  CTextFileGoToPageDlg dialog(this, sample_->GetPageCount(), sample_->GetCurrentPage());
  if (dialog.doModal() != ostrell::ui::kIdOk) return;
  changePage(dialog.Chosen());
}

CTextFileGoToPageDlg::CTextFileGoToPageDlg(wxWindow* parent, int32_t pages, int32_t current)
    : Dialog(adm_viewer::kGoToTemplate, parent), pages_(pages), current_(current), chosen_(current) {}

bool CTextFileGoToPageDlg::OnInitDialog() {
  for (int32_t page = 1; page <= pages_; ++page) addString(adm_viewer::kGoToList, std::to_string(page));
  if (current_ >= 1 && current_ <= pages_) setSelection(adm_viewer::kGoToList, current_ - 1);
  GuiPositionDialog(this);
  return true;
}

void CTextFileGoToPageDlg::OnOK() {
  const int row = getSelection(adm_viewer::kGoToList);
  if (row >= 0) chosen_ = row + 1;
  endDialog(ostrell::ui::kIdOk);
}

void CTextFileViewDlg::zoom() {
  // The client's zoom dialog, held to the limits the engine gave at the open.
  GuiZoom().current = sample_->GetZoom();
  CZoomDlg dialog(this);
  if (dialog.RunModal(minZoom_, maxZoom_) != ostrell::ui::kIdOk) return;
  sample_->SetZoom(GuiZoom().chosen);
  refreshPanes();
}

void CTextFileViewDlg::showHit(int32_t page, int32_t record, bool wrapped) {
  const int32_t before = sample_->GetCurrentPage();
  sample_->ShowFound(page, record, false);
  lastFound_ = record;
  searchActive_ = true;
  if (page != before) refreshPanes();
  if (wrapped) {
    beep();
    panes_->setText(adm_viewer::kPaneMessage, AdmLoadText(adm_viewer::kTextWrapped));
  }
}

void CTextFileViewDlg::find() {
  CAdmFindDlg dialog(this);
  if (dialog.doModal() != ostrell::ui::kIdOk) return;
  const std::string text = searchText();
  const bool matchCase = searchMatchCase();
  lastFound_ = -1;
  const int32_t pages = sample_->GetPageCount(), start = sample_->GetCurrentPage();
  int32_t page = start;
  do {
    int32_t record = -1, column = 1;
    if (sample_->FindText(text.c_str(), matchCase, page, true, false, false, &record, &column, false)) {
      showHit(page, record, page < start);
      return;
    }
    page = page % pages + 1;
    panes_->setText(adm_viewer::kPaneMessage, textWith(adm_viewer::kTextSearching, {GuiArgValue(page)}));
  } while (page != start);
  AdmShowError(adm_viewer::kTextNotFound, {GuiArgText(text.c_str())});
  endSearch();
}

void CTextFileViewDlg::findAgain(bool forward) {
  if (!searchActive_) return;
  const std::string text = searchText();
  const bool matchCase = searchMatchCase();
  const int32_t pages = sample_->GetPageCount();
  int32_t page = sample_->GetCurrentPage();
  bool wrapped = false;
  auto step = [&] {
    page += forward ? 1 : -1;
    if (page > pages) {
      page = 1;
      wrapped = true;
    } else if (page < 1) {
      page = pages;
      wrapped = true;
    }
  };
  int32_t record;
  if (forward) {
    record = lastFound_ + 1;
    if (record > sample_->GetLastRecord(page) && pages > 1) {
      record = -1;
      step();
    }
  } else {
    record = lastFound_ - 1;
    if (lastFound_ <= 1) {
      record = -1;
      step();
    }
  }
  // The earlier hit is found again at the latest: every page once, and the
  // starting one a second time.
  for (int32_t tries = 0; tries <= pages + 1; ++tries) {
    int32_t position = record, column = -1;
    if (sample_->FindText(text.c_str(), matchCase, page, forward, false, false, &position, &column, false)) {
      showHit(page, position, wrapped);
      return;
    }
    step();
    record = -1;
    panes_->setText(adm_viewer::kPaneMessage, textWith(adm_viewer::kTextSearching, {GuiArgValue(page)}));
  }
}

void CTextFileViewDlg::print() {
  CPrintSampleDlg dialog(this, sample_);
  dialog.doModal();
}

void CTextFileViewDlg::close(int code) {
  if (sample_ != nullptr) sample_->Close();
  Refresh(false);
  gRunning = nullptr;
  searchActive_ = false;
  searchText().clear();
  endDialog(code);
}

void CTextFileViewDlg::OnOK() { close(ostrell::ui::kIdOk); }
void CTextFileViewDlg::OnCancel() { close(ostrell::ui::kIdCancel); }
