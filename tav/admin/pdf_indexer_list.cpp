// The PDF indexer's modeless list of its definitions: selecting a trigger or
// a field goes to its page in the search direction and shows it there;
// Update and Delete open the selected definition's dialog.
#include <wx/listbox.h>
#include <wx/utils.h>

#include "platform/ui/commands.h"
#include "tav/admin/indexer_window_common.h"
#include "tav/admin/pdf_indexer.h"
#include "tav/admin/pdf_indexer_parms.h"
#include "tav/admin/pdf_page_wnd.h"
#include "tav/admin/routines.h"

namespace pdfi = adm_pdf_indexer;

namespace {

// A kind other than triggers or fields falls through to the index list, so an unexpected value is
// not reported.
int pdfListOfKind(int kind) {
  return kind == pdfi::kKindTriggers ? pdfi::kListTriggers : kind == pdfi::kKindFields ? pdfi::kListFields : pdfi::kListIndexes;
}

int pdfEntryTextOf(int listId) {
  return listId == pdfi::kListTriggers ? pdfi::kTextTriggerEntry
         : listId == pdfi::kListFields ? pdfi::kTextFieldEntry
                                      : pdfi::kTextIndexEntry;
}

// Reads the number after the last blank, so a line ending in " 12" gives 12. Without a blank, or
// with no digits after it, the result is 0, which callers take as no entry because entry numbers
// start at 1. The entry texts must therefore keep the number as their last word.
int pdfEntryNumber(const std::string& line) {
  const size_t blank = line.rfind(' ');
  return blank == std::string::npos ? 0 : std::atoi(line.c_str() + blank + 1);
}

}  // namespace

CPdfDefinitionListDlg::CPdfDefinitionListDlg(CPdfIndexerDlg* indexer)
    : Dialog(pdfi::kListTemplate, indexer), indexer_(indexer) {}

// Building the object and creating its window are separate steps. When the window cannot be
// created, the object is disposed of here and the caller gets null.
CPdfDefinitionListDlg* CPdfDefinitionListDlg::CreateModeless(CPdfIndexerDlg* indexer) {
  auto* list = new CPdfDefinitionListDlg(indexer);
  if (!list->create()) {
    list->Destroy();
    return nullptr;
  }
  return list;
}

CPdfDefinitionListDlg::~CPdfDefinitionListDlg() = default;

bool CPdfDefinitionListDlg::OnInitDialog() {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxSTAY_ON_TOP);
  Fill();
  AdmPdfState().searchForward = 1;
  setCheck(pdfi::kListForward, true);
  // The three lists share one handler, with the id captured by value. While quiet_ is set,
  // selection events are dropped, so a line chosen by the toolkit moves no page.
  for (int id : {pdfi::kListTriggers, pdfi::kListIndexes, pdfi::kListFields})
    Bind(wxEVT_LISTBOX, [this, id](wxCommandEvent&) {
      if (!quiet_) SelectLine(id, getSelection(id));
    }, id);
  Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { UpdateOrDelete(pdfi::kModeUpdate); }, pdfi::kListIndexes);
  Bind(wxEVT_CHECKBOX, [](wxCommandEvent& e) { AdmPdfState().searchForward = e.IsChecked() ? 1 : 0; }, pdfi::kListForward);
  // The second function ties each command to canEdit_, which afterChange() clears and SelectLine()
  // sets, in step with the enabling of the buttons.
  commands().add(pdfi::kListUpdate, [this](int) { UpdateOrDelete(pdfi::kModeUpdate); }, [this](int) { return canEdit_; });
  commands().add(pdfi::kListDelete, [this](int) { UpdateOrDelete(pdfi::kModeDelete); }, [this](int) { return canEdit_; });
  return true;
}

bool CPdfDefinitionListDlg::Show(bool show) {
  // Showing focuses the first list, and the toolkit then chooses its first line.
  quiet_ = true;
  const bool changed = Dialog::Show(show);
  for (int id : {pdfi::kListTriggers, pdfi::kListIndexes, pdfi::kListFields})
    if (auto* list = dynamic_cast<wxListBox*>(item(id))) list->SetSelection(wxNOT_FOUND);
  quiet_ = false;
  return changed;
}

// Closing the list only hides it, as the indexer's command does.
void CPdfDefinitionListDlg::OnOK() { ostrell::ui::postCommandEvent(indexer_, pdfi::kCmdList); }
void CPdfDefinitionListDlg::OnCancel() { ostrell::ui::postCommandEvent(indexer_, pdfi::kCmdList); }

void CPdfDefinitionListDlg::Fill() {
  // Passing 0 afterwards resets the buttons without giving the focus to a particular list.
  for (int kind : {pdfi::kKindTriggers, pdfi::kKindFields, pdfi::kKindIndexes}) fillList(kind);
  afterChange(0);
}

void CPdfDefinitionListDlg::Refill(int kind) {
  fillList(kind);
  afterChange(pdfListOfKind(kind));
}

// Unused slots are skipped, but the number shown stays the slot's own: with only triggers 1 and 3
// in use, the second row carries number 3. A row must therefore never be used as a table position.
void CPdfDefinitionListDlg::fillList(int kind) {
  const int listId = pdfListOfKind(kind);
  const PdfIndexerState& s = AdmPdfState();
  clearList(listId);
  const int count = kind == pdfi::kKindTriggers ? kPdfTriggerCount : kind == pdfi::kKindFields ? kPdfFieldCount : kPdfIndexCount;
  for (int i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i);
    const bool used = kind == pdfi::kKindTriggers ? s.triggers[at].inUse()
                      : kind == pdfi::kKindFields ? s.fields[at].inUse()
                                                 : s.indexes[at].inUse();
    if (used) addString(listId, AdmIndexerEntryText(pdfEntryTextOf(listId), i + 1));
  }
}

// Takes the number counted from 1 and appends it at the end, whatever its value. The selection and
// the buttons stay as they were.
void CPdfDefinitionListDlg::AddTriggerLine(int number) {
  addString(pdfi::kListTriggers, AdmIndexerEntryText(pdfi::kTextTriggerEntry, number));
}

// Searches by entry number, since rows and numbers differ once there are gaps. The remaining lines
// keep their numbers. If no line matches, nothing is deleted, but the selection is still cleared.
void CPdfDefinitionListDlg::RemoveLine(int kind, int number) {
  const int listId = pdfListOfKind(kind);
  for (int row = 0; row < count(listId); ++row) {
    if (pdfEntryNumber(getString(listId, row)) != number) continue;
    if (auto* list = dynamic_cast<wxListBox*>(item(listId))) list->Delete(static_cast<unsigned>(row));
    break;
  }
  afterChange(listId);
}

void CPdfDefinitionListDlg::afterChange(int listId) {
  // Editing is switched off first, because the line it applied to may be gone after the change.
  canEdit_ = false;
  enable(pdfi::kListUpdate, false);
  enable(pdfi::kListDelete, false);
  if (listId == 0) return;
  auto* list = dynamic_cast<wxListBox*>(item(listId));
  if (list == nullptr) return;
  // The focus alone makes the toolkit choose a line; the user has chosen none.
  quiet_ = true;
  list->SetFocus();
  list->SetSelection(wxNOT_FOUND);
  quiet_ = false;
}

// Gives the entry number counted from 1, or 0 when the list has no selection.
int CPdfDefinitionListDlg::SelectedNumber(int listId) const {
  const int row = getSelection(listId);
  return row < 0 ? 0 : pdfEntryNumber(getString(listId, row));
}

void CPdfDefinitionListDlg::SelectLine(int listId, int row) {
  if (row < 0) return;
  // Clearing the other two lists leaves one selected definition at most, which UpdateOrDelete()
  // relies on to find its target.
  for (int other : {pdfi::kListTriggers, pdfi::kListIndexes, pdfi::kListFields})
    if (other != listId)
      if (auto* list = dynamic_cast<wxListBox*>(item(other))) list->SetSelection(wxNOT_FOUND);
  setSelection(listId, row);
  canEdit_ = true;
  enable(pdfi::kListUpdate, true);
  enable(pdfi::kListDelete, true);
  const int n = pdfEntryNumber(getString(listId, row));
  // The number comes from display text, so it is checked against the table size before it becomes
  // a position counted from 0.
  if (listId == pdfi::kListTriggers && n >= 1 && n <= kPdfTriggerCount) goToTrigger(n - 1);
  if (listId == pdfi::kListFields && n >= 1 && n <= kPdfFieldCount) goToField(n - 1);
}

namespace {

// Whether target lies in the search direction from a: the page shown counts,
// so that the definition on it is shown before the next document is sought.
bool pdfInDirection(int target, int a) { return AdmPdfState().searchForward != 0 ? target >= a : target <= a; }

}  // namespace

void CPdfDefinitionListDlg::goToTrigger(int trigger) {
  CPdfPageWnd* page = indexer_->Page();
  if (page == nullptr || !page->IsDumpOpen()) return;
  wxBusyCursor wait;
  const PdfTriggerDef& t = AdmPdfState().triggers[static_cast<size_t>(trigger)];
  const int a = page->GetCurrentPage();
  int target = 0;
  // A search from the current page is made when the trigger has no located page, or when the
  // current selection matches it. Otherwise the located page is used if it lies in the search
  // direction. Searching forward from page 5, a located page 8 is taken directly, while 3 leads to
  // a new search from 5.
  if (t.locatedPage <= 0 || indexer_->SelectionMatchesTrigger(trigger))
    target = indexer_->AdmPdfFindTriggerPage(trigger, a);
  else
    target = pdfInDirection(t.locatedPage, a) ? t.locatedPage : indexer_->AdmPdfFindTriggerPage(trigger, a);
  if (target != a) indexer_->EndSearch();
  indexer_->AdmPdfGoToPage(target, true);
  const PdfSelection box = indexer_->TriggerBox(trigger);
  indexer_->Highlight(&box);
}

void CPdfDefinitionListDlg::goToField(int field) {
  CPdfPageWnd* page = indexer_->Page();
  if (page == nullptr || !page->IsDumpOpen()) return;
  const PdfFieldDef& f = AdmPdfState().fields[static_cast<size_t>(field)];
  // A field that is not located has no box to show, so the old highlight is removed and the page
  // stays.
  if (!f.located()) {
    indexer_->Highlight(nullptr);
    return;
  }
  wxBusyCursor wait;
  const int a = page->GetCurrentPage();
  // The field's page is asked of the indexer; zero or less means a search is needed, as for
  // triggers.
  const int fieldPage = indexer_->FieldPage(field);
  int target = 0;
  if (fieldPage <= 0 || indexer_->SelectionMatchesField(field))
    target = indexer_->AdmPdfFindFieldPage(field, a);
  else
    target = pdfInDirection(fieldPage, a) ? fieldPage : indexer_->AdmPdfFindFieldPage(field, a);
  if (target != a) indexer_->EndSearch();
  indexer_->AdmPdfGoToPage(target, true);
  const PdfSelection box = indexer_->FieldBox(field);
  indexer_->Highlight(&box);
}

// The lists are asked in the order trigger, field, index, and the first with a selection decides.
// Entry 3 becomes position 2 in the state. With no selection the function returns before any state
// is changed.
void CPdfDefinitionListDlg::UpdateOrDelete(int mode) {
  PdfIndexerState& s = AdmPdfState();
  const int trigger = SelectedNumber(pdfi::kListTriggers), field = SelectedNumber(pdfi::kListFields),
            index = SelectedNumber(pdfi::kListIndexes);
  int kind = -1;
  if (trigger > 0) {
    kind = pdfi::kKindTriggers;
    s.triggerMode = mode;
    s.triggerIndex = trigger - 1;
  } else if (field > 0) {
    kind = pdfi::kKindFields;
    s.fieldMode = mode;
    s.fieldIndex = field - 1;
  } else if (index > 0) {
    kind = pdfi::kKindIndexes;
    s.indexMode = mode;
    s.indexPosition = index - 1;
  }
  if (kind < 0) return;
  // Stays set only while the dialog runs, and is cleared again before the add buttons are updated.
  s.fromListWindow = true;
  indexer_->BeginSubDialog();
  // A hook, when set, runs in place of the dialogs and receives the kind; mode and target are
  // already in the state by then.
  if (CPdfIndexerDlg::dialogHook != nullptr) {
    CPdfIndexerDlg::dialogHook(kind, *indexer_);
  } else if (kind == pdfi::kKindTriggers) {
    AdmPdfRunTriggerDialog(*indexer_);
  } else if (kind == pdfi::kKindFields) {
    AdmPdfRunFieldDialog(*indexer_);
  } else {
    AdmPdfRunIndexDialog(*indexer_);
  }
  indexer_->EndSubDialog();
  s.fromListWindow = false;
  indexer_->UpdateAddButtons();
}
