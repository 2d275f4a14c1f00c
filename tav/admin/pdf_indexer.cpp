/*
 * Runs the window in which an administrator defines triggers, fields and indexes for PDF input on
 * the pages of a sample dump. Opening asks for the dump, reads the existing parameter text into
 * the state behind AdmPdfState() and shows the first page. From then on the commands, the page
 * window's messages and the definition dialogs all work on that shared state, and IsCommandEnabled
 * derives from it and from the page's areas what is allowed. Closing with Yes writes the
 * definitions back as text into AdmParms().text before the state is reset. As the state and the
 * current-window pointer are global, the code serves one such window at a time.
 */
#include "tav/admin/pdf_indexer.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>

#include "platform/ui/commands.h"
#include "platform/ui/menus.h"
#include "platform/ui/resources.h"
#include "tav/admin/indexer_dialogs.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/indexer_window_common.h"
#include "tav/admin/pdf_indexer_parms.h"
#include "tav/admin/pdf_page_wnd.h"
#include "tav/admin/print_sample.h"
#include "tav/admin/routines.h"
#include "tav/admin/sample_viewer_commands.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/view/zoom_dialog.h"

namespace pdfi = adm_pdf_indexer;

namespace {

CPdfIndexerDlg* gPdfIndexer = nullptr;

// False for a missing or empty keyword, for text that does not parse and for a number outside low
// to high, both ends included.
bool pdfWholeNumber(const PdfText& text, int32_t low, int32_t high) {
  int32_t value = 0;
  return text && !text->empty() && AdmParseLong(text->c_str(), &value, 0) == 0 && value >= low && value <= high;
}

template <typename T>
int pdfInUse(const T& table) {
  return static_cast<int>(std::count_if(table.begin(), table.end(), [](const auto& d) { return d.inUse(); }));
}

}  // namespace

void (*CPdfIndexerDlg::beep)() = wxBell;
int (*CPdfIndexerDlg::popupHook)(wxMenu* menu) = nullptr;
// While set, it is called by runDialog in place of the definition dialogs and the parameter sheet,
// and its answer is used as theirs.
int (*CPdfIndexerDlg::dialogHook)(int kind, PdfIndexerHost& host) = nullptr;

CPdfIndexerDlg::CPdfIndexerDlg(wxWindow* parent, std::string mergeBase)
    : Dialog(pdfi::kTemplate, parent), mergeBase_(std::move(mergeBase)) {
  // Set before the window opens, so that code called during opening can already find it through
  // Current().
  gPdfIndexer = this;
}

CPdfIndexerDlg::~CPdfIndexerDlg() {
  if (list_ != nullptr) list_->Destroy();
  list_ = nullptr;
  // Cleared only when it still points here, so a window destroyed late does not wipe out its
  // successor.
  if (gPdfIndexer == this) gPdfIndexer = nullptr;
}

CPdfIndexerDlg* CPdfIndexerDlg::Current() { return gPdfIndexer; }

std::string CPdfIndexerDlg::PaneText(int pane) const { return panes_ != nullptr ? panes_->text(pane) : ""; }

// ---- Opening -------------------------------------------------------------------------------

bool CPdfIndexerDlg::OnInitDialog() {
  if (openWindow()) return true;
  // The page keeps its text: nothing is left in the slot.
  freeState();
  AdmParms().text.clear();
  gPdfIndexer = nullptr;
  // Marks the window as finished, so that a later OK or Cancel ends it without asking about
  // changes.
  closed_ = true;
  return false;
}

bool CPdfIndexerDlg::readParameterText(const std::string& text) {
  PdfIndexerState& s = AdmPdfState();
  // A bad start page or unit is rejected and replaced by its default, and the result turns false,
  // which makes openWindow give up. Both are checked even after a first failure.
  bool ok = AdmReadPdfIndexerParms(text);
  if (!s.keywords[kPdfKwIndexStartBy]) {
    // The accepted range is 1 to 9999, so 0 and 10000 are rejected, and a missing value becomes 1.
    AdmPdfSetKeyword("1", kPdfKwIndexStartBy);
  } else if (!pdfWholeNumber(s.keywords[kPdfKwIndexStartBy], 1, 9999)) {
    AdmPdfRejectKeyword(kPdfKwIndexStartBy);
    AdmPdfSetKeyword("1", kPdfKwIndexStartBy);
    ok = false;
  }
  const PdfText& coordinates = s.keywords[kPdfKwCoordinates];
  if (!coordinates) {
    AdmPdfSetKeyword("IN", kPdfKwCoordinates);
  } else if (*coordinates != "IN" && *coordinates != "CM" && *coordinates != "MM") {
    AdmPdfRejectKeyword(kPdfKwCoordinates);
    AdmPdfSetKeyword("IN", kPdfKwCoordinates);
    ok = false;
  }
  // The definition lines are read only while nothing has failed, triggers first, then fields, then
  // indexes.
  if (ok && s.keywords[kPdfKwTrigger]) ok = AdmReadPdfTriggerLines();
  if (ok && s.keywords[kPdfKwField]) ok = AdmReadPdfFieldLines();
  if (ok && s.keywords[kPdfKwIndex]) ok = AdmReadPdfIndexLines();
  return ok;
}

bool CPdfIndexerDlg::openWindow() {
  // Asked before anything is reset or built, so cancelling the file choice costs nothing but the
  // false answer.
  const std::optional<std::string> path = AdmAskIndexerSampleFile(this, pdfi::kTextDumpFilter, 260);
  if (!path) return false;
  dumpPath_ = *path;

  GuiPositionDialog(this);
  AdmPdfResetState();
  PdfIndexerState& s = AdmPdfState();
  // Set after the reset, which would otherwise act on it. A base that is not empty makes
  // buildParameterText merge instead of build.
  s.mergeBase = mergeBase_;
  shownPage_ = 1;
  list_ = nullptr;
  listHidden_ = false;

  bool ok = true;
  // Copied and taken out of the slot, which from here on is filled only when a text is handed over
  // or displayed.
  const std::string text = AdmParms().text;
  AdmParms().text.clear();
  if (!text.empty()) {
    ok = readParameterText(text);
  } else {
    AdmPdfSetKeyword("1", kPdfKwIndexStartBy);
    AdmPdfSetKeyword("IN", kPdfKwCoordinates);
  }
  // The snapshot is taken after the defaults have been filled in, so they are part of it.
  s.saved = s.keywords;
  if (!ok) {
    AdmShowError(pdfi::kTextUnusable);
    return false;
  }

  wxWindow* placeholder = item(pdfi::kPageId);
  page_ = new CPdfPageWnd();
  // The page is made under a temporary id because the placeholder still holds the real one; it
  // takes that id once the placeholder has been replaced.
  if (!page_->Create(AdmPlaceholderRect(placeholder), this, pdfi::kPageId + 20000)) return false;
  AdmReplacePlaceholder(placeholder, page_);
  page_->SetId(ostrell::ui::windowId(pdfi::kPageId));
  {
    wxBusyCursor wait;
    // The dump also sets the zoom bounds that the zoom dialog is given later.
    if (!page_->OpenDump(dumpPath_, 0, &minZoom_, &maxZoom_, pdfi::kPageLimit)) {
      AdmShowError(pdfi::kTextDumpUnreadable, {GuiArgText(dumpPath_.c_str())});
      return false;
    }
  }
  SetTitle(wxString::FromUTF8(AdmFormatMessage(pdfi::kTextTitle, {GuiArgText(dumpPath_.c_str())})));
  panes_ = AdmAddIndexerBars(*this, pdfi::kToolBar, status_);
  addCommands();
  Bind(EVT_PDFPAGE_MESSAGE, &CPdfIndexerDlg::onPageMessage, this);
  AdmBindIndexerFrameEvents(
      *this, pdfi::kHelpContext,
      [this] {
        if (list_ != nullptr) list_->Destroy();
        list_ = nullptr;
      },
      [this] { placeListWindow(); });
  AdmPlaceIndexerWindow(*this);
  Layout();
  page_->SetZoom(100);

  int32_t startBy = 1;
  AdmParseLong(s.keywords[kPdfKwIndexStartBy].value_or("1").c_str(), &startBy, 1);
  // Looks for the first document start within the allowed pages and stops there. A start page of 3
  // tries pages 1 to 3, or only 1 and 2 in a dump of two pages.
  for (int p = 1; p <= std::min<int>(startBy, page_->GetPageCount()); ++p)
    if (AdmPdfCheckDocumentStart(p)) break;

  refreshPanes();
  page_->SetMode(pdf_page::kModeSelection);
  s.displayMode = 0;
  refreshModePane();
  message(AdmLoadText(pdfi::kTextIdle));
  UpdateAddButtons();
  return true;
}

void CPdfIndexerDlg::addCommands() {
  auto& c = commands();
  // Shared by the commands whose state depends on the page or the definitions. Each command using
  // it needs a case of its own in IsCommandEnabled.
  auto enabled = [this](int cmd) { return IsCommandEnabled(cmd); };
  c.add(pdfi::kCmdNextPage, [this](int) { nextPage(); }, enabled);
  c.add(pdfi::kCmdPreviousPage, [this](int) { previousPage(); }, enabled);
  c.add(pdfi::kCmdGoToPage, [this](int) { goToPageCommand(); }, enabled);
  c.add(pdfi::kCmdZoom, [this](int) { zoom(); });
  c.add(pdfi::kCmdFind, [this](int) { find(); });
  c.add(pdfi::kCmdFindNext, [this](int) { findAgain(true); }, enabled);
  c.add(pdfi::kCmdFindPrevious, [this](int) { findAgain(false); }, enabled);
  c.add(pdfi::kCmdEndFind, [this](int) { EndSearch(); }, enabled);
  c.add(pdfi::kCmdPrint, [this](int) { print(); });
  c.add(pdfi::kCmdDisplayMode, [this](int) { toggleDisplayMode(); }, {}, [](int) { return AdmPdfState().displayMode != 0; });
  c.add(pdfi::kCmdList, [this](int) { toggleList(); });
  c.add(pdfi::kCmdShowParms, [this](int) { showParameterText(); });
  for (int cmd : {pdfi::kCmdAddTrigger, pdfi::kCmdAddIndex, pdfi::kCmdAddField})
    c.add(cmd, [this](int command) { addDefinition(command); }, enabled);
  c.add(pdfi::kCmdUnused, [](int) {}, [](int) { return false; });
  c.add(pdfi::kCmdDelete, [this](int) { runUpdate(pdfi::kModeDelete, false); }, enabled);
  c.add(pdfi::kCmdUpdate, [this](int) { runUpdate(pdfi::kModeUpdate, false); }, enabled);
  c.add(pdfi::kCmdProperties, [this](int) { runUpdate(pdfi::kModeUpdate, true); });
}

// ---- Panes and enabling ----------------------------------------------------------------------

void CPdfIndexerDlg::refreshPanes() {
  if (panes_ == nullptr || page_ == nullptr) return;
  AdmShowIndexerPageAndZoom(*panes_, page_->GetCurrentPage(), page_->GetPageCount(), page_->GetZoom());
}

void CPdfIndexerDlg::refreshModePane() {
  if (panes_ == nullptr) return;
  panes_->setText(pdfi::kPaneMode, AdmLoadText(AdmPdfState().displayMode != 0 ? pdfi::kTextAreasMode : pdfi::kTextSelectionMode));
}

void CPdfIndexerDlg::message(const std::string& text) {
  if (panes_ != nullptr) panes_->setText(pdfi::kPaneMessage, text);
}

void CPdfIndexerDlg::wrapNotice() {
  beep();
  message(AdmLoadText(pdfi::kTextWrapped));
}

int CPdfIndexerDlg::areaCount() const {
  if (page_ == nullptr) return 0;
  PdfSelection s[2];
  const int n = page_->GetAreas(s, 2);
  // A lone area without size or text, with both corners at one point, counts as no selection. Two
  // slots are enough to tell a lone area from several.
  if (n == 1 && s[0].ulh == s[0].lrh && s[0].ulv == s[0].lrv && s[0].text[0] == '\0') return 0;
  return page_->GetAreaCount();
}

bool CPdfIndexerDlg::IsCommandEnabled(int command) const {
  if (page_ == nullptr || !page_->IsDumpOpen()) return false;
  const PdfIndexerState& s = AdmPdfState();
  const bool adding = s.displayMode == 0;
  const int triggers = pdfInUse(s.triggers), fields = pdfInUse(s.fields), indexes = pdfInUse(s.indexes);
  switch (command) {
    case pdfi::kCmdAddTrigger:
      // The first trigger may be added on any page, as it is what marks a document's start; later
      // ones need a page inside a document. Exactly one area must be selected.
      return adding && areaCount() == 1 && triggers < kPdfTriggerCount && (s.inDocument || triggers == 0);
    case pdfi::kCmdAddIndex:
      // An index is built from fields rather than from page text, so it needs at least one field
      // and no selection.
      return adding && s.inDocument && indexes < kPdfIndexCount && fields >= 1 && areaCount() == 0;
    case pdfi::kCmdAddField:
      // A field needs the first trigger to exist and exactly one selected area.
      return adding && s.inDocument && fields < kPdfFieldCount && s.triggers[0].inUse() && areaCount() == 1;
    case pdfi::kCmdUnused: return false;
    case pdfi::kCmdDelete:
    case pdfi::kCmdUpdate: {
      if (triggers + fields + indexes == 0) return false;
      // In selection mode any definition is enough. With the definitions displayed, one of the
      // areas must be marked by a click.
      if (!s.displayMode) return true;
      return std::any_of(page_->Areas().begin(), page_->Areas().end(), [](const PdfArea& a) { return a.fill != 0; });
    }
    case pdfi::kCmdPreviousPage: return page_->GetCurrentPage() > 1;
    case pdfi::kCmdNextPage: return page_->GetCurrentPage() < page_->GetPageCount();
    case pdfi::kCmdGoToPage: return page_->GetPageCount() > 1;
    case pdfi::kCmdFindNext:
    case pdfi::kCmdFindPrevious:
    case pdfi::kCmdEndFind: return SearchActive();
    // Asks the command table. A command registered with the shared enabled callback must never get
    // here, since the table would ask this method again without end.
    default: return const_cast<CPdfIndexerDlg*>(this)->commands().isEnabled(command);
  }
}

void CPdfIndexerDlg::UpdateAddButtons(bool dropEmpty) {
  if (page_ == nullptr) return;
  // The raw count is 1 but areaCount gives 0: the one area is the empty kind, and it is removed so
  // that it does not linger as a selection.
  if (dropEmpty && AdmPdfState().displayMode == 0 && page_->GetAreaCount() == 1 && areaCount() == 0)
    page_->ClearAreas();
  UpdateWindowUI(wxUPDATE_UI_RECURSE);
}

// ---- The page window's messages ----------------------------------------------------------------

void CPdfIndexerDlg::onPageMessage(wxCommandEvent& event) {
  if (page_ == nullptr || !page_->IsDumpOpen()) return;
  switch (event.GetId()) {
    case WM_PDFPAGE_SCROLLED:
      // The comparison leaves out pages that a command has already recorded in shownPage_; only a
      // page reached by scrolling is handled here. The search ends because its hit belongs to the
      // page left behind.
      if (page_->GetCurrentPage() != shownPage_) {
        EndSearch();
        AdmPdfGoToPage(page_->GetCurrentPage(), false);
      }
      break;
    case WM_PDFPAGE_LBUTTONUP: onLeftButtonUp(event.GetInt(), static_cast<int>(event.GetExtraLong())); break;
    case WM_PDFPAGE_RBUTTONUP: onContextMenu(event.GetInt(), static_cast<int>(event.GetExtraLong())); break;
    default: break;
  }
}

void CPdfIndexerDlg::onLeftButtonUp(int x, int y) {
  if (AdmPdfState().displayMode != 0) {
    const int hit = page_->AreaAtPoint(x, y);
    const int n = page_->GetAreaCount();
    // A click outside every area changes nothing, so the earlier mark stays.
    if (hit >= 0 && hit < n) {
      std::vector<PdfSelection> areas(static_cast<size_t>(n));
      page_->GetAreas(areas.data(), n);
      bool changed = false;
      for (int i = 0; i < n; ++i) {
        // Exactly one area ends up marked: the one hit gets 1, the others 0.
        const int want = i == hit ? 1 : 0;
        if (areas[static_cast<size_t>(i)].fill != want) changed = true;
        areas[static_cast<size_t>(i)].fill = want;
      }
      if (changed) {
        // The marked area moves to the front of the list, and the areas are set again only when a
        // mark has changed.
        std::swap(areas[0], areas[static_cast<size_t>(hit)]);
        page_->SetAreas(areas.data(), n);
      }
    }
  }
  UpdateAddButtons(true);
}

void CPdfIndexerDlg::onContextMenu(int x, int y) {
  std::unique_ptr<wxMenu> menu(ostrell::ui::loadPopupMenu(pdfi::kContextMenu));
  if (menu == nullptr) return;
  const PdfIndexerState& s = AdmPdfState();
  const bool adding = s.displayMode == 0;
  // This is the raw count, in which an empty selection is still 1. An add command chosen on that
  // basis is checked again by addDefinition with areaCount.
  const int n = page_->GetAreaCount();
  const int triggers = pdfInUse(s.triggers), fields = pdfInUse(s.fields), indexes = pdfInUse(s.indexes);
  auto set = [&](int command, bool on) {
    if (wxMenuItem* item = menu->FindItem(command)) item->Enable(on);
  };
  set(pdfi::kCmdAddTrigger, adding && n == 1 && triggers < kPdfTriggerCount && (s.inDocument || triggers == 0));
  set(pdfi::kCmdAddIndex, adding && s.inDocument && indexes < kPdfIndexCount && fields >= 1 && n == 0);
  set(pdfi::kCmdAddField, adding && s.inDocument && fields < kPdfFieldCount && s.triggers[0].inUse() && n == 1);
  set(pdfi::kCmdUnused, false);
  const bool edit = IsCommandEnabled(pdfi::kCmdUpdate);
  set(pdfi::kCmdUpdate, edit);
  set(pdfi::kCmdDelete, edit);
  // The menu is shown and answered here, through popupHook when set, and the item chosen is run
  // only if it is enabled.
  const int chosen = AdmIndexerMenuChoice(*this, *menu, x, y, popupHook);
  if (chosen == wxID_NONE) return;
  wxMenuItem* item = menu->FindItem(chosen);
  if (item != nullptr && item->IsEnabled()) {
    // The range test relies on the ids of the add commands lying next to each other.
    if (chosen >= pdfi::kCmdAddTrigger && chosen <= pdfi::kCmdAddField)
      addDefinition(chosen);
    else
      commands().run(chosen);
  }
}

// ---- Pages ---------------------------------------------------------------------------------------

void CPdfIndexerDlg::nextPage() {
  wxBusyCursor wait;
  const int page = page_->GetCurrentPage();
  if (page >= page_->GetPageCount()) return;
  page_->GoToPage(page + 1);
  // Recorded at once, so that a scroll message for this page is not taken for a move by the user.
  shownPage_ = page + 1;
  refreshPanes();
  AdmPdfCheckDocumentStart(page + 1);
  EndSearch();
  if (AdmPdfState().displayMode != 0) AdmPdfShowDefinitions();
  UpdateAddButtons();
}

void CPdfIndexerDlg::previousPage() {
  wxBusyCursor wait;
  const int page = page_->GetCurrentPage();
  if (page <= 1) return;
  page_->GoToPage(page - 1);
  shownPage_ = page - 1;
  refreshPanes();
  const int start = AdmPdfState().documentStartPage;
  // Going back past the start of the current document means an earlier one must be found. With a
  // start on page 5, moving from 5 to 4 tries 4, 3, 2 and 1 until one is a start; moving from 7 to
  // 6 checks only page 6.
  if (start > 0 && page - 1 < start) {
    for (int p = page - 1; p >= 1; --p)
      if (AdmPdfCheckDocumentStart(p)) break;
  } else {
    AdmPdfCheckDocumentStart(page - 1);
  }
  EndSearch();
  if (AdmPdfState().displayMode != 0) AdmPdfShowDefinitions();
  UpdateAddButtons();
}

void CPdfIndexerDlg::goToPageCommand() {
  CPdfGoToPageDlg dialog(this, page_->GetPageCount(), page_->GetCurrentPage());
  const int answer = runHeld(dialog);
  if (answer != ostrell::ui::kIdOk) return;
  if (dialog.Chosen() != page_->GetCurrentPage()) {
    wxBusyCursor wait;
    EndSearch();
    AdmPdfGoToPage(dialog.Chosen(), true);
  }
  // Confirming the dialog ends the search even when the page number has not changed.
  EndSearch();
  UpdateAddButtons();
}

void CPdfIndexerDlg::zoom() {
  // The zoom dialog takes the present value from the shared zoom record and leaves its answer in
  // chosen, which is read only after OK.
  GuiZoom().current = page_->GetZoom();
  CZoomDlg dialog(this);
  // Held and released by hand because this dialog runs with its zoom bounds, which runHeld has no
  // way to pass.
  BeginSubDialog();
  const int answer = dialog.RunModal(minZoom_, maxZoom_);
  EndSubDialog();
  if (answer != ostrell::ui::kIdOk) return;
  page_->SetZoom(GuiZoom().chosen);
  refreshPanes();
  UpdateAddButtons();
}

void CPdfIndexerDlg::print() {
  CPrintSampleDlg dialog(this, page_);
  runHeld(dialog);
}

// ---- Find ------------------------------------------------------------------------------------------

void CPdfIndexerDlg::EndSearch() {
  // Emptying the search text is what stops findAgain, so each path that leaves the hit's page
  // comes through here.
  if (page_ != nullptr) page_->UnmarkFound();
  searchText_.clear();
  hitPage_ = 0;
  UpdateWindowUI(wxUPDATE_UI_RECURSE);
}

void CPdfIndexerDlg::find() {
  const std::string text = AdmAskIndexerFindText(*this, list_);
  // No text means there is nothing to look for, and a running search stays as it was.
  if (text.empty()) return;
  SearchText(text, AdmSampleSearchMatchCase());
}

bool CPdfIndexerDlg::showHit(int page, int startPage, bool forward) {
  // The page is changed before the hit is marked, since the mark belongs to the page on show.
  if (page != page_->GetCurrentPage()) AdmPdfGoToPage(page, true);
  hitPage_ = page;
  page_->MarkFound(request_);
  // A forward hit on a lower page, or a backward hit on a higher one, means the search passed the
  // end: from page 5 forward to page 2 gives the notice. A hit on the starting page does not.
  if (forward ? page < startPage : page > startPage)
    wrapNotice();
  else
    message(AdmLoadText(pdfi::kTextIdle));
  UpdateAddButtons();
  return true;
}

bool CPdfIndexerDlg::SearchText(const std::string& text, bool matchCase) {
  // The request holds the wanted text and the position of the last hit, and it stays in the window
  // so that findAgain can go on from there.
  request_ = PdfSelection();
  PdfSetSelectionText(request_, text);
  matchCase_ = matchCase;
  const int start = page_->GetCurrentPage();
  const bool found = AdmSearchIndexerPages(
      page_->GetPageCount(), start, text, [this](const std::string& m) { message(m); },
      [&](int page) {
        // A zero rectangle makes each page start from its edge instead of from a position found on
        // another page.
        request_.ulh = request_.ulv = request_.lrh = request_.lrv = 0;
        if (!page_->FindText(request_, page, matchCase ? 1 : 0, 1)) return false;
        // Stored only on a hit, so a search without result leaves nothing to repeat.
        searchText_ = text;
        return showHit(page, start, true);
      });
  if (!found) EndSearch();
  return found;
}

void CPdfIndexerDlg::findAgain(bool forward) {
  if (searchText_.empty()) return;
  const int pages = page_->GetPageCount(), start = page_->GetCurrentPage();
  // Runs one try more than there are pages, so the starting page is searched twice: first from the
  // last hit, finally from its edge. With 3 pages and a start on 2, forward goes 2, 3, 1, 2.
  int page = start;
  // From the last hit on the page shown; then page after page from the other edge.
  for (int tries = 0; tries <= pages; ++tries) {
    if (page_->FindText(request_, page, matchCase_ ? 1 : 0, forward ? 1 : 0)) {
      showHit(page, start, forward);
      return;
    }
    request_.ulh = request_.ulv = request_.lrh = request_.lrv = 0;
    // Page numbers start at 1. Forward on 3 pages, 3 % 3 + 1 gives 1 and 2 % 3 + 1 gives 3;
    // backward, page 1 is followed by the last page.
    page = forward ? page % pages + 1 : (page == 1 ? pages : page - 1);
  }
}

// ---- Other commands --------------------------------------------------------------------------------

void CPdfIndexerDlg::toggleDisplayMode() {
  PdfIndexerState& s = AdmPdfState();
  s.displayMode = s.displayMode != 0 ? 0 : 1;
  if (s.displayMode != 0) {
    page_->SetMode(pdf_page::kModeArea);
    AdmPdfShowDefinitions();
  } else {
    page_->SetMode(pdf_page::kModeSelection);
    // Without this the displayed definitions would stay on the page and be counted as selections
    // by the add commands.
    page_->ClearAreas();
  }
  refreshModePane();
  UpdateAddButtons();
}

void CPdfIndexerDlg::placeListWindow() { AdmPlaceIndexerList(*this, list_); }

void CPdfIndexerDlg::toggleList() {
  // The list is made on first use; after that the command only hides and shows the same window,
  // which keeps its content.
  if (list_ == nullptr) {
    list_ = CPdfDefinitionListDlg::CreateModeless(this);
    if (list_ == nullptr) return;
    listHidden_ = false;
    placeListWindow();
    list_->Show();
    return;
  }
  listHidden_ = !listHidden_;
  list_->Show(!listHidden_);
}

void CPdfIndexerDlg::buildParameterText() {
  // The definitions must be written as lines before the text is put together from the state. The
  // result is copied to the shared slot, so this has to run before freeState.
  AdmWritePdfTriggerLines();
  AdmWritePdfFieldLines();
  AdmWritePdfIndexLines();
  if (!AdmPdfState().mergeBase.empty())
    AdmMergePdfIndexerParms();
  else
    AdmBuildPdfIndexerParms();
  AdmParms().text = AdmPdfState().parmText;
}

void CPdfIndexerDlg::showParameterText() {
  buildParameterText();
  CParmDisplayDlg dialog(this);
  runHeld(dialog);
  // The slot was filled only for the display; left full, it would look like a text handed back by
  // the window.
  AdmParms().text.clear();
}

int CPdfIndexerDlg::runDialog(int kind) {
  // The list window is held for as long as the dialog runs and released on the one way out, so a
  // new case must not return early.
  BeginSubDialog();
  int answer = wxID_CANCEL;
  if (dialogHook != nullptr) {
    answer = dialogHook(kind, *this);
  } else {
    switch (kind) {
      case 0: answer = AdmPdfRunTriggerDialog(*this); break;
      case 1: answer = AdmPdfRunFieldDialog(*this); break;
      case 2: answer = AdmPdfRunIndexDialog(*this); break;
      default: answer = AdmPdfRunParameterSheet(*this); break;
    }
  }
  EndSubDialog();
  UpdateAddButtons();
  return answer;
}

void CPdfIndexerDlg::addDefinition(int command) {
  // Checked again here because the context menu judges by the looser raw area count.
  if (!IsCommandEnabled(command)) return;
  PdfIndexerState& s = AdmPdfState();
  s.fromListWindow = false;
  if (command == pdfi::kCmdAddTrigger) {
    s.triggerMode = pdfi::kModeAdd;
    s.triggerIndex = 0;
    runDialog(pdfi::kKindTriggers);
  } else if (command == pdfi::kCmdAddField) {
    s.fieldMode = pdfi::kModeAdd;
    s.fieldIndex = 0;
    runDialog(pdfi::kKindFields);
  } else {
    s.indexMode = pdfi::kModeAdd;
    s.indexPosition = 0;
    runDialog(pdfi::kKindIndexes);
  }
}

void CPdfIndexerDlg::runUpdate(int mode, bool properties) {
  PdfIndexerState& s = AdmPdfState();
  s.fromListWindow = false;
  if (properties) {
    int number = 0;
    const int kind = NamedDefinition(number);
    // Properties goes to the trigger or field named by the selection, and to the parameter sheet
    // when there is none.
    if (!runNamed(kind, number, mode)) runDialog(3);
    return;
  }
  // Without a usable selection the index dialog comes next if there are indexes. Failing that, an
  // update opens the parameter sheet and a delete does nothing.
  if (EditAtSelection(mode)) return;
  if (pdfInUse(s.indexes) > 0) {
    s.indexMode = mode;
    s.indexPosition = 0;
    runDialog(pdfi::kKindIndexes);
  } else if (mode == pdfi::kModeUpdate) {
    runDialog(3);
  }
}

bool CPdfIndexerDlg::EditAtSelection(int mode) {
  if (!SelectionQualifies()) return false;
  int number = 0;
  const int kind = NamedDefinition(number);
  runNamed(kind, number, mode);
  // True once the selection qualifies, whatever runNamed makes of it, so runUpdate does not open a
  // second dialog.
  return true;
}

bool CPdfIndexerDlg::runNamed(int kind, int number, int mode) {
  PdfIndexerState& s = AdmPdfState();
  // Only triggers and fields can be named on a page. For another kind the state is left alone and
  // no dialog runs.
  if (kind == pdfi::kKindTriggers) {
    s.triggerMode = mode;
    s.triggerIndex = number;
  } else if (kind == pdfi::kKindFields) {
    s.fieldMode = mode;
    s.fieldIndex = number;
  } else {
    return false;
  }
  runDialog(kind);
  return true;
}

void CPdfIndexerDlg::BeginSubDialog() { AdmHoldIndexerList(*this, list_); }

void CPdfIndexerDlg::EndSubDialog() { AdmReleaseIndexerList(*this, list_); }

int CPdfIndexerDlg::runHeld(ostrell::ui::Dialog& dialog) { return AdmRunHeldDialog(*this, list_, dialog); }

// ---- What the dialogs call ---------------------------------------------------------------------

void CPdfIndexerDlg::ListTriggerAdded(int trigger) {
  if (list_ != nullptr) list_->AddTriggerLine(trigger + 1);
}

void CPdfIndexerDlg::ListRefill(int kind) {
  if (list_ != nullptr) list_->Refill(kind);
}

void CPdfIndexerDlg::ListEntryRemoved(int kind, int number) {
  if (list_ != nullptr) list_->RemoveLine(kind, number + 1);
}

int CPdfIndexerDlg::ListSelectedIndex() {
  return list_ != nullptr ? list_->SelectedNumber(pdfi::kListIndexes) - 1 : -1;
}

void CPdfIndexerDlg::RefreshDefinitions() {
  if (AdmPdfState().displayMode != 0) AdmPdfShowDefinitions();
}

// ---- Closing -----------------------------------------------------------------------------------

void CPdfIndexerDlg::freeState() {
  AdmPdfResetState();
  if (page_ != nullptr) {
    // The dump is closed and the page repainted, as the page window itself lives on until the
    // dialog is destroyed.
    page_->CloseDump();
    page_->Refresh(false);
  }
  searchText_.clear();
  if (list_ != nullptr) list_->Destroy();
  list_ = nullptr;
}

bool CPdfIndexerDlg::ConfirmClose(int code) {
  // A window already finished, or one that failed to open, ends at once without a second question.
  if (closed_) {
    endDialog(code);
    return true;
  }
  const int answer = AdmAskKeepIndexerChanges(this);
  if (answer == ostrell::ui::kIdYes) {
    // Must come before freeState, which resets the definitions the text is made from.
    buildParameterText();
  } else if (answer == ostrell::ui::kIdNo) {
    AdmParms().text.clear();
  } else {
    // Any other answer keeps the window open with its definitions untouched.
    return false;
  }
  AdmStoreIndexerWindowRect(*this);
  freeState();
  gPdfIndexer = nullptr;
  closed_ = true;
  endDialog(code);
  return true;
}

// OK and Cancel both ask the same question; they differ only in the code the dialog ends with.
void CPdfIndexerDlg::OnOK() { ConfirmClose(ostrell::ui::kIdOk); }
void CPdfIndexerDlg::OnCancel() { ConfirmClose(ostrell::ui::kIdCancel); }
