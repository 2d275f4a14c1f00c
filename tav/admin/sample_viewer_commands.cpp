/*
 * Runs the paging, zoom, find and print commands of a sample viewer over one sample page window.
 * Commands reach the private methods through the lambdas that install registers, and dialogs run
 * inside svcAroundDialog so the host's hook brackets them. A search lives in searchActive_,
 * lastFound_ and the shared search text: find starts it, showHit records each hit, findAgain
 * continues from there, and endSearch or forgetSearch drops it. Page changes made through
 * changePage also end the search, whereas a hit on another page keeps it.
 */
#include "tav/admin/sample_viewer_commands.h"

#include <wx/utils.h>

#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/status_panes.h"

#include "tav/admin/find_dialog.h"
#include "tav/admin/object_list.h"
#include "tav/admin/print_sample.h"
#include "tav/admin/routines.h"
#include "tav/admin/sample_page.h"
#include "tav/admin/text_viewer.h"
#include "tav/gui/env/message.h"
#include "tav/gui/view/zoom_dialog.h"

namespace {

// A dialog run by a command, with the host's hook around it.
template <typename Run>
auto svcAroundDialog(const std::function<void(bool)>& around, Run run) {
  // The result is held in a variable so that the hook's second call comes after the dialog but
  // before the caller acts on the answer. The run function must therefore return a value.
  if (around) around(true);
  auto result = run();
  if (around) around(false);
  return result;
}

}  // namespace

std::string& AdmSampleSearchText() {
  static std::string alone;
  CAdminListView* list = CAdminListView::Instance();
  return list != nullptr ? list->CurrentFindText() : alone;
}

bool AdmSampleSearchMatchCase() {
  CAdminListView* list = CAdminListView::Instance();
  return list != nullptr && list->FindMatchCase() != 0;
}

// With 5 pages, forward from 5 gives 6, which becomes 1; backward from 1 gives 0, which becomes 5.
// With a single page, either direction returns true and stays on page 1.
bool AdmStepPage(int32_t& page, int32_t pages, bool forward) {
  page += forward ? 1 : -1;
  if (page > pages) {
    page = 1;
    return true;
  }
  if (page < 1) {
    page = pages;
    return true;
  }
  return false;
}

void (*AdmSampleCommands::beep)() = wxBell;

// The pointers are kept but not owned. panes may be null, which silences messages and pane
// updates; sample is used unchecked.
AdmSampleCommands::AdmSampleCommands(wxWindow* host, CSamplePageWnd* sample, ostrell::ui::StatusPanes* panes,
                                     int messagePane, int pagePane, int zoomPane, int32_t minZoom, int32_t maxZoom)
    : host_(host),
      sample_(sample),
      panes_(panes),
      messagePane_(messagePane),
      pagePane_(pagePane),
      zoomPane_(zoomPane),
      minZoom_(minZoom),
      maxZoom_(maxZoom) {}

// The lambdas capture this, so the object must stay in place for as long as the table can call
// them.
void AdmSampleCommands::install(ostrell::ui::CommandTable& c) {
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
}

void AdmSampleCommands::setMessage(const std::string& text) {
  if (panes_ != nullptr) panes_->setText(messagePane_, text);
}

void AdmSampleCommands::refreshPanes() {
  if (panes_ == nullptr) return;
  panes_->setText(pagePane_, AdmFormatMessage(adm_viewer::kTextPage, {GuiArgValue(sample_->GetCurrentPage()),
                                                                       GuiArgValue(sample_->GetPageCount())}));
  panes_->setText(zoomPane_, AdmFormatMessage(adm_viewer::kTextZoom, {GuiArgValue(sample_->GetZoom())}));
}

void AdmSampleCommands::endSearch() {
  sample_->ClearFound();
  forgetSearch();
}

// lastFound_ keeps its old value here; findAgain does not read it while searchActive_ is false.
void AdmSampleCommands::forgetSearch() {
  searchActive_ = false;
  AdmSampleSearchText().clear();
}

void AdmSampleCommands::changePage(int32_t page) {
  // Out-of-range pages and the current page are ignored, so such a request leaves a running search
  // intact.
  if (page < 1 || page > sample_->GetPageCount() || page == sample_->GetCurrentPage()) return;
  sample_->GoToPage(page);
  refreshPanes();
  endSearch();
}

void AdmSampleCommands::goToPage() {
  const int32_t pages = sample_->GetPageCount(), current = sample_->GetCurrentPage();
  // A host-supplied askPage replaces the built-in dialog. Both give an empty optional for no
  // choice, and changePage checks the range of the answer.
  const std::optional<int32_t> chosen = svcAroundDialog(aroundDialog, [&]() -> std::optional<int32_t> {
    if (askPage) return askPage(pages, current);
    CTextFileGoToPageDlg dialog(host_, pages, current);
    if (dialog.doModal() != ostrell::ui::kIdOk) return std::nullopt;
    return dialog.Chosen();
  });
  if (chosen) changePage(*chosen);
}

void AdmSampleCommands::zoom() {
  // The client's zoom dialog, held to the limits the engine gave at the open.
  GuiZoom().current = sample_->GetZoom();
  const int answer = svcAroundDialog(aroundDialog, [&] {
    CZoomDlg dialog(host_);
    return dialog.RunModal(minZoom_, maxZoom_);
  });
  if (answer != ostrell::ui::kIdOk) return;
  sample_->SetZoom(GuiZoom().chosen);
  refreshPanes();
}

void AdmSampleCommands::showHit(int32_t page, int32_t record, bool wrapped) {
  // Read before ShowFound, so that the comparison below can tell whether the hit lies on another
  // page.
  const int32_t before = sample_->GetCurrentPage();
  sample_->ShowFound(page, record, false);
  lastFound_ = record;
  searchActive_ = true;
  if (page != before) refreshPanes();
  if (wrapped) {
    if (wrapSound)
      wrapSound();
    else
      beep();
    setMessage(AdmLoadText(adm_viewer::kTextWrapped));
  }
}

void AdmSampleCommands::find() {
  const int answer = svcAroundDialog(aroundDialog, [&] {
    CAdmFindDlg dialog(host_);
    return dialog.doModal();
  });
  if (answer != ostrell::ui::kIdOk) return;
  const std::string text = AdmSampleSearchText();
  const bool matchCase = AdmSampleSearchMatchCase();
  lastFound_ = -1;
  const int32_t pages = sample_->GetPageCount(), start = sample_->GetCurrentPage();
  // Also keeps the modulo below from dividing by zero.
  if (pages < 1) return;
  int32_t page = start;
  do {
    int32_t record = -1, column = 1;
    if (sample_->FindText(text.c_str(), matchCase, page, true, false, false, &record, &column, false)) {
      // Pages are tried upwards from start, so a page below start is reached only after going
      // round.
      showHit(page, record, page < start);
      return;
    }
    // With 3 pages and start 2, the order is 2, 3, 1; coming back to 2 ends the loop.
    page = page % pages + 1;
    setMessage(AdmFormatMessage(adm_viewer::kTextSearching, {GuiArgValue(page)}));
  } while (page != start);
  // Uses the local copy of the text; endSearch then clears the shared one.
  AdmShowError(adm_viewer::kTextNotFound, {GuiArgText(text.c_str())});
  endSearch();
}

void AdmSampleCommands::findAgain(bool forward) {
  if (!searchActive_) return;
  const std::string text = AdmSampleSearchText();
  const bool matchCase = AdmSampleSearchMatchCase();
  const int32_t pages = sample_->GetPageCount();
  int32_t page = sample_->GetCurrentPage();
  bool wrapped = false;
  // AdmStepPage must stand on the left of the ||: once wrapped is true, the other order would skip
  // the call and page would stop moving.
  auto step = [&] { wrapped = AdmStepPage(page, pages, forward) || wrapped; };
  int32_t record;
  if (forward) {
    record = lastFound_ + 1;
    // A hit on the page's last record continues on the next page, with -1 in place of a record to
    // resume from. A single-page sample skips this step and leaves the wrap to the loop.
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
    setMessage(AdmFormatMessage(adm_viewer::kTextSearching, {GuiArgValue(page)}));
  }
}

void AdmSampleCommands::print() {
  // The dialog's answer is not used; it is returned because svcAroundDialog needs a value to
  // store.
  svcAroundDialog(aroundDialog, [&] {
    CPrintSampleDlg dialog(host_, sample_);
    return dialog.doModal();
  });
}
