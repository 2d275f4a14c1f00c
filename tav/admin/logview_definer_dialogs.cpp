// The logical-view definer's four definition dialogs (page header, field
// header, value, field), its go-to-page dialog and the list of definitions
// beside it. Each dialog shows the selection of the definer's sample
// window and, on OK, adds, changes or removes its definition in the
// definer's layout.
#include <wx/choice.h>
#include <wx/listbox.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/ui/commands.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/appl_view_pages.h"
#include "tav/admin/logview_definer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/text_viewer.h"
#include "tav/gui/env/message.h"

using namespace adm_lvdef;

namespace {

// An empty text counts as blank too, because all_of() is true for an empty range.
bool lvdBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Stops at the first null character or at the array's size, so a text that fills its array without
// a terminator is not read past the end.
std::string lvdFixedText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Yes to the question whether the definition goes.
bool lvdAskDelete(const std::string& what) { return AdmAskYesNo(kTextAskDelete, {GuiArgText(what.c_str())}, false) != 0; }

// Used after a deletion, so that the page no longer marks an area whose definition is gone.
void lvdClearAreas(CLogViewDefinerDlg* definer) {
  if (definer->Sample() != nullptr) definer->Sample()->SetAreas(nullptr, 0);
}

}  // namespace

// ---- What the definition dialogs share --------------------------------------------------------

CLVDefinitionDlg::CLVDefinitionDlg(int templateId, CLogViewDefinerDlg* definer, int mode, int titleFormat)
    : Dialog(templateId, definer), definer_(definer), mode_(mode), titleFormat_(titleFormat) {}

// Called from OnInitDialog(), when the controls exist to be disabled. The mode's verb is formatted
// into the dialog's own title text; the inputs are locked for a deletion only, since its values
// are there to be confirmed.
void CLVDefinitionDlg::setUp(std::initializer_list<int> inputs) {
  const int modeText = mode_ == kModeDelete ? int(kTextDelete) : mode_ == kModeUpdate ? int(kTextUpdate) : int(kTextAdd);
  const std::string verb = AdmLoadText(modeText);
  SetTitle(wxString::FromUTF8(AdmFormatMessage(titleFormat_, {GuiArgText(verb.c_str())})));
  if (mode_ == kModeDelete)
    for (int id : inputs) enable(id, false);
  CentreOnParent();
}

// Reads the selection again at OK instead of relying on what the controls show. When it returns
// nothing the dialog has already ended, so the caller must return without calling finish().
std::optional<SampleSelection> CLVDefinitionDlg::selectionToAdd(bool withLength) {
  std::optional<SampleSelection> s = selection();
  if (!s || (withLength && s->length < 1)) {
    endDialog(ostrell::ui::kIdCancel);
    return std::nullopt;
  }
  return s;
}

void CLVDefinitionDlg::listEntry(int entry, bool add) {
  CLVFieldListDlg* list = definer_->FieldList();
  // Nothing is lost without a list: one opened later fills itself from the layout.
  if (list == nullptr) return;
  if (add)
    list->AddEntry(entry);
  else
    list->RemoveEntry(entry);
}

// To be called after the layout has changed, since the definer computes its buttons from it. Paths
// on which the user declined, or had nothing selected, do not come here.
void CLVDefinitionDlg::finish() {
  definer_->UpdateDefinitionButtons();
  endDialog(ostrell::ui::kIdOk);
}

// ---- Page header and field header ------------------------------------------------------------

CLVHeaderDlg::CLVHeaderDlg(CLogViewDefinerDlg* definer, bool fieldHeader)
    : CLVDefinitionDlg(fieldHeader ? int(kFieldHeaderDlg) : int(kPageHeaderDlg), definer,
                       AdmLogViewLayout().dialogMode, fieldHeader ? int(kTextTitleFieldHeader) : int(kTextTitlePageHeader)),
      fieldHeader_(fieldHeader) {}

bool CLVHeaderDlg::OnInitDialog() {
  setUp({kFirstRowLabel, kFirstRow, kLastRowLabel, kLastRow, kRowsLabel, kRows});
  const LogViewLayout& l = AdmLogViewLayout();
  int32_t first = fieldHeader_ ? l.fieldHeaderFirstRow : 1;
  int32_t rows = fieldHeader_ ? l.fieldHeaderRows : l.pageHeaderRows;
  // The selection has precedence over the stored rows; those are shown when nothing is selected.
  if (const std::optional<SampleSelection> s = selection()) {
    first = s->record;
    rows = s->records;
  }
  setText(kFirstRow, std::to_string(first));
  // The last row is inclusive: 3 rows from row 2 end at row 4.
  setText(kLastRow, std::to_string(first + rows - 1));
  setText(kRows, std::to_string(rows));
  return true;
}

void CLVHeaderDlg::OnOK() {
  LogViewLayout& l = AdmLogViewLayout();
  const int entry = fieldHeader_ ? int(kTextEntryFieldHeader) : int(kTextEntryPageHeader);
  if (mode_ == kModeAdd) {
    // Only the number of records is kept. The starting row needs no storing because
    // UpdateDefinitionButtons() allows the command just for a selection that begins at the right
    // record.
    const std::optional<SampleSelection> s = selectionToAdd();
    if (!s) return;
    if (fieldHeader_) {
      l.fieldHeaderDefined = 1;
      l.fieldHeaderRows = s->records;
    } else {
      l.pageHeaderDefined = 1;
      l.pageHeaderRows = s->records;
    }
    // Computed for both kinds: adding a page header of 2 rows moves the start of the field header
    // to row 3.
    l.fieldHeaderFirstRow = l.pageHeaderRows + 1;
    listEntry(entry, true);
  } else if (mode_ == kModeDelete) {
    // A refused question returns without ending the dialog, so the user is back in it with nothing
    // changed.
    if (!lvdAskDelete(AdmLoadText(entry))) return;
    if (fieldHeader_) {
      l.fieldHeaderDefined = 0;
      l.fieldHeaderRows = 0;
      l.fieldHeaderFirstRow = l.pageHeaderRows + 1;
    } else {
      l.pageHeaderDefined = 0;
      l.pageHeaderRows = 0;
      // The row count of the field header is kept and its start moves up to row 1. firstDataRow()
      // is computed from the counts and moves with it: with 2 and 1 rows it goes from 4 to 2.
      l.fieldHeaderFirstRow = 1;
    }
    lvdClearAreas(definer_);
    listEntry(entry, false);
  }
  finish();
}

// ---- The value -----------------------------------------------------------------------------

CLVValueDlg::CLVValueDlg(CLogViewDefinerDlg* definer)
    : CLVDefinitionDlg(kValueDlg, definer, AdmLogViewLayout().dialogMode, kTextTitleValue) {}

bool CLVValueDlg::OnInitDialog() {
  setUp({kFirstRowLabel, kFirstRow, kValueColumnLabel, kValueColumn, kValueTextLabel, kValueText});
  const LogViewLayout& l = AdmLogViewLayout();
  // The same precedence as in the header dialogs: the live selection first, the stored value
  // otherwise.
  if (const std::optional<SampleSelection> s = selection()) {
    setText(kFirstRow, std::to_string(s->record));
    setText(kValueColumn, std::to_string(s->column));
    setText(kValueText, s->text);
  } else {
    setText(kFirstRow, std::to_string(l.valueRow));
    setText(kValueColumn, std::to_string(l.valueColumn));
    setText(kValueText, l.valueText);
  }
  return true;
}

void CLVValueDlg::OnOK() {
  LogViewLayout& l = AdmLogViewLayout();
  // Checked before the delete question, so the user is not asked about a deletion that will be
  // refused.
  if (mode_ == kModeDelete && l.pageHeaderDefined) {
    // A page header is known by its value: it cannot go while the header stays.
    AdmShowError(kTextValueKept);
    endDialog(ostrell::ui::kIdCancel);
    return;
  }
  if (mode_ == kModeAdd) {
    const std::optional<SampleSelection> s = selectionToAdd();
    if (!s) return;
    l.valueDefined = 1;
    // The definer already refuses selections longer than 8 for a value; the cut keeps the stored
    // text within that limit whatever the selection holds.
    l.valueText = std::string(s->text).substr(0, kMaxValueText);
    l.valueRow = s->record;
    l.valueColumn = s->column;
    listEntry(kTextEntryValue, true);
  } else if (mode_ == kModeDelete) {
    if (!lvdAskDelete(AdmLoadText(kTextEntryValue))) return;
    l.valueDefined = 0;
    l.valueText.clear();
    // Row and column go back to 0 together with the text, the same state as in a fresh layout.
    l.valueRow = l.valueColumn = 0;
    lvdClearAreas(definer_);
    listEntry(kTextEntryValue, false);
  }
  finish();
}

// ---- A field -------------------------------------------------------------------------------

CLVFieldDlg::CLVFieldDlg(CLogViewDefinerDlg* definer)
    : CLVDefinitionDlg(kFieldDlg, definer, AdmLogViewLayout().fieldDialogMode, kTextTitleField) {}

bool CLVFieldDlg::OnInitDialog() {
  setUp({kFieldLabelLabel, kFieldLabel, kFieldNameLabel, kFieldName, kFieldNumberLabel, kFieldNumber,
         kFieldStartLabel, kFieldStart, kFieldEndLabel, kFieldEnd, kFieldTextLabel, kFieldText});
  setTextLimit(kFieldLabel, static_cast<int>(kMaxLabel));
  auto* names = dynamic_cast<wxChoice*>(item(kFieldName));
  if (names != nullptr) {
    // Without a chosen group the choice offers just the entry for no field.
    if (AdmApplGroupNode* group = definer_->Sheet()->chosenGroup())
      for (const AdmApplGroupField& f : group->fields) names->Append(wxString::FromUTF8(f.name));
    names->Append(kAdmNoViewFieldName);
    names->Bind(wxEVT_CHOICE, [names](wxCommandEvent&) {
      // A field that shows no group field keeps no name.
      if (names->GetStringSelection() == kAdmNoViewFieldName) names->SetSelection(wxNOT_FOUND);
    });
  }
  const LogViewLayout& l = AdmLogViewLayout();
  const std::optional<SampleSelection> s = selection();
  // The end column is inclusive: column 10 with length 5 ends at 14. Without a selection both
  // start at 0 and may be replaced by the stored columns below.
  int32_t start = s ? s->column : 0, end = s ? s->column + s->length - 1 : 0;
  std::string text = s ? s->text : "";
  if (mode_ == kModeAdd) {
    // Field numbers are shown from 1, so a new field gets the count plus one; an existing one
    // shows its index plus one.
    setText(kFieldNumber, std::to_string(l.fields.size() + 1));
  } else {
    // OpenDefinition() has checked that the index is in range for the modes that come here.
    const QvrFieldLayout& f = l.fields[static_cast<size_t>(l.fieldIndex)];
    setText(kFieldLabel, lvdFixedText(f.text, sizeof f.text));
    const std::string name = lvdFixedText(f.name, sizeof f.name);
    if (names != nullptr && !name.empty()) {
      // The name is searched with regard to case; one that the group does not list leaves the
      // choice empty.
      const int at = names->FindString(wxString::FromUTF8(name), true);
      if (at != wxNOT_FOUND) names->SetSelection(at);
    }
    setText(kFieldNumber, std::to_string(l.fieldIndex + 1));
    // The layout stores columns but no sample text, so the columns can be filled in without a
    // selection while the text stays empty.
    if (!s) {
      start = f.startColumn;
      end = f.endColumn;
    }
  }
  setText(kFieldStart, std::to_string(start));
  setText(kFieldEnd, std::to_string(end));
  setText(kFieldText, text);
  return true;
}

// Gives an empty name when the control is absent, nothing is chosen or the entry for no field is
// chosen. Other names are cut to 18 bytes.
std::string CLVFieldDlg::chosenName() const {
  auto* names = dynamic_cast<wxChoice*>(item(kFieldName));
  if (names == nullptr || names->GetSelection() == wxNOT_FOUND || names->GetStringSelection() == kAdmNoViewFieldName)
    return "";
  return names->GetStringSelection().utf8_string().substr(0, kMaxName);
}

// Checks the label first, then changes the layout, and then brings an open list into line with it.
// A failed check returns with the dialog still open, so the label can be corrected.
void CLVFieldDlg::OnOK() {
  LogViewLayout& l = AdmLogViewLayout();
  const std::string label = AdmCutText(getText(kFieldLabel), kMaxLabel);
  // -1 matches no index, so that in add mode the new label is compared with all the fields; an
  // update leaves its own field out of the comparison.
  const int self = mode_ == kModeAdd ? -1 : l.fieldIndex;
  // A deletion keeps the label as it is and needs no check.
  if (mode_ != kModeDelete) {
    if (lvdBlank(label)) {
      AdmShowFieldError(this, kTextLabelEmpty, GuiArgText(""), kFieldLabel);
      return;
    }
    // Fields are found by their labels, in the list here and on the fields
    // page: an update may not take another field's label either.
    for (size_t i = 0; i < l.fields.size(); ++i)
      if (static_cast<int>(i) != self && AdmSameIgnoringCase(lvdFixedText(l.fields[i].text, sizeof l.fields[i].text), label)) {
        AdmShowFieldError(this, kTextLabelTaken, GuiArgText(label.c_str()), kFieldLabel);
        return;
      }
  }
  CLVFieldListDlg* list = definer_->FieldList();
  if (mode_ == kModeAdd) {
    // Asks for at least one character, because the inclusive end column would otherwise lie before
    // the start: column 10 with length 0 would end at 9.
    const std::optional<SampleSelection> s = selectionToAdd(true);
    if (!s) return;
    QvrFieldLayout f{};
    f.startColumn = s->column;
    f.endColumn = s->column + s->length - 1;
    // snprintf() cuts the text to the array's size and terminates it, so neither copy can overrun
    // the fixed arrays.
    std::snprintf(f.name, sizeof f.name, "%s", chosenName().c_str());
    std::snprintf(f.text, sizeof f.text, "%s", label.c_str());
    // Appended at the end, as is the row that AddField() makes, so that row and field index stay
    // equal.
    l.fields.push_back(f);
    if (list != nullptr) list->AddField(label);
  } else if (mode_ == kModeUpdate) {
    // The columns stay: only the texts change.
    QvrFieldLayout& f = l.fields[static_cast<size_t>(self)];
    // Copied before the label is overwritten, to tell whether the row in the list needs a new
    // text.
    const std::string before = lvdFixedText(f.text, sizeof f.text);
    std::snprintf(f.name, sizeof f.name, "%s", chosenName().c_str());
    std::snprintf(f.text, sizeof f.text, "%s", label.c_str());
    if (list != nullptr && before != label) list->ReplaceField(static_cast<size_t>(self), label);
  } else {
    // A copy, because the field it is read from is erased below.
    const std::string was = lvdFixedText(l.fields[static_cast<size_t>(self)].text, sizeof l.fields[0].text);
    if (!lvdAskDelete(was)) return;
    l.fields.erase(l.fields.begin() + self);
    // The index counts from 0 and the field numbers from 1: deleting index 2 removes field 3 from
    // the view orders, and field 4 becomes field 3.
    AdmRenumberDefinerViews(*definer_->Sheet(), self + 1);
    lvdClearAreas(definer_);
    if (list != nullptr) list->RemoveField(static_cast<size_t>(self));
  }
  finish();
}

// ---- Go to page ---------------------------------------------------------------------------

bool CLVGoToPageDlg::OnInitDialog() {
  // The inherited set-up runs first, so the centring that follows decides the final place.
  CTextFileGoToPageDlg::OnInitDialog();
  CentreOnParent();
  return true;
}

// ---- The list of definitions ----------------------------------------------------------------

CLVFieldListDlg::CLVFieldListDlg(CLogViewDefinerDlg* definer) : Dialog(kFieldListDlg, definer), definer_(definer) {}

// Fills both lists from the layout as it is now, so definitions made before the list was first
// opened appear too. The fields are added in the layout's order, which the row numbers depend on.
bool CLVFieldListDlg::OnInitDialog() {
  const LogViewLayout& l = AdmLogViewLayout();
  if (l.pageHeaderDefined) AddEntry(kTextEntryPageHeader);
  if (l.fieldHeaderDefined) AddEntry(kTextEntryFieldHeader);
  if (l.valueDefined) AddEntry(kTextEntryValue);
  for (const QvrFieldLayout& f : l.fields) AddField(lvdFixedText(f.text, sizeof f.text));
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnHeaderSelected(); }, kListHeaders);
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnFieldSelected(); }, kListFields);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EditChosen(true); }, kListUpdate);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EditChosen(false); }, kListDelete);
  // Nothing is chosen yet, and update and delete need a chosen row.
  enableButtons(false);
  // A list that gets the focus chooses its first entry, which would show a
  // definition no one asked for: the window starts on its Close button.
  if (wxWindow* close = item(ostrell::ui::kIdOk)) close->SetFocus();
  return true;
}

// An entry has no id of its own: removing, showing and editing recognise it by comparing its text
// with the same loaded text.
void CLVFieldListDlg::AddEntry(int textId) { addString(kListHeaders, AdmLoadText(textId)); }

void CLVFieldListDlg::RemoveEntry(int textId) {
  auto* box = dynamic_cast<wxListBox*>(item(kListHeaders));
  if (box == nullptr) return;
  const int at = box->FindString(wxString::FromUTF8(AdmLoadText(textId)), true);
  if (at != wxNOT_FOUND) box->Delete(static_cast<unsigned>(at));
  // Deleting the chosen row takes the selection away, so the buttons are set from what is still
  // chosen in either list.
  enableButtons(getSelection(kListHeaders) >= 0 || getSelection(kListFields) >= 0);
}

// The rows must keep the order of the layout's fields, without sorting, because EditChosen() uses
// the row number as the field index.
void CLVFieldListDlg::AddField(const std::string& label) { addString(kListFields, label); }

// The row keeps its position when its label changes. An index beyond the rows is ignored.
void CLVFieldListDlg::ReplaceField(size_t index, const std::string& label) {
  auto* box = dynamic_cast<wxListBox*>(item(kListFields));
  if (box != nullptr && index < box->GetCount()) box->SetString(static_cast<unsigned>(index), wxString::FromUTF8(label));
}

// Called after the field has left the layout; removing the same index here keeps the later rows in
// step with the fields that moved down.
void CLVFieldListDlg::RemoveField(size_t index) {
  auto* box = dynamic_cast<wxListBox*>(item(kListFields));
  if (box != nullptr && index < box->GetCount()) box->Delete(static_cast<unsigned>(index));
  enableButtons(getSelection(kListHeaders) >= 0 || getSelection(kListFields) >= 0);
}

void CLVFieldListDlg::enableButtons(bool on) {
  enable(kListUpdate, on);
  enable(kListDelete, on);
}

// Clears the other list so that at most one definition is chosen, which EditChosen() relies on. An
// event without a chosen row is ignored.
void CLVFieldListDlg::OnHeaderSelected() {
  const int row = getSelection(kListHeaders);
  if (row < 0) return;
  setSelection(kListFields, -1);
  showEntry(getString(kListHeaders, row));
  enableButtons(true);
}

// The counterpart for fields: drops the choice among the headers and marks the field's columns on
// the sample.
void CLVFieldListDlg::OnFieldSelected() {
  const int row = getSelection(kListFields);
  if (row < 0) return;
  setSelection(kListHeaders, -1);
  showField(getString(kListFields, row));
  enableButtons(true);
}

// Turns the entry into an area of the sample. Headers are blocks of whole rows and belong to
// header mode, while the value is a stretch of one row and belongs to field mode.
void CLVFieldListDlg::showEntry(const std::string& text) {
  const LogViewLayout& l = AdmLogViewLayout();
  CSamplePageWnd* sample = definer_->Sample();
  if (sample == nullptr) return;
  SampleSelection area{};
  area.kind = 'B';
  area.records = 1;
  bool header = true;
  if (text == AdmLoadText(kTextEntryPageHeader)) {
    area.record = 1;
    area.records = l.pageHeaderRows;
  } else if (text == AdmLoadText(kTextEntryFieldHeader)) {
    area.record = l.fieldHeaderFirstRow;
    area.records = l.fieldHeaderRows;
  } else if (text == AdmLoadText(kTextEntryValue)) {
    header = false;
    area.record = l.valueRow;
    area.column = l.valueColumn;
    area.length = static_cast<int32_t>(l.valueText.size());
  } else {
    return;
  }
  const std::optional<SampleSelection> s = definer_->FirstSelection();
  // Column and length are compared for the value alone, as a header is determined by its rows.
  const bool same = s && sample->GetSelectionCount() == 1 && s->record == area.record &&
                    s->records == area.records && (header || (s->column == area.column && s->length == area.length));
  // When the page already shows this area in the right mode, nothing is set again.
  if (same && (l.headerMode != 0) == header) return;
  // The mode is switched before the area is set, so that the sample receives the area in the
  // selection mode that fits it.
  if ((l.headerMode != 0) != header) definer_->SetHeaderMode(header);
  sample->SetAreas(&area, 1);
}

// Finds the field by its label, which is unambiguous because CLVFieldDlg refuses a label that
// another field has. Also stores the index of the field found.
void CLVFieldListDlg::showField(const std::string& label) {
  LogViewLayout& l = AdmLogViewLayout();
  CSamplePageWnd* sample = definer_->Sample();
  if (sample == nullptr) return;
  for (size_t i = 0; i < l.fields.size(); ++i) {
    const QvrFieldLayout& f = l.fields[i];
    if (lvdFixedText(f.text, sizeof f.text) != label) continue;
    l.fieldIndex = static_cast<int32_t>(i);
    SampleSelection area{};
    area.kind = 'B';
    // The area lies on the first data row: with 2 and 1 header rows, a field from column 10 to 14
    // is marked on record 4 with length 5.
    area.record = l.firstDataRow();
    area.records = 1;
    area.column = f.startColumn;
    area.length = f.endColumn - f.startColumn + 1;
    if (l.headerMode != 0) definer_->SetHeaderMode(false);
    sample->SetAreas(&area, 1);
    return;
  }
}

// Stores the mode before opening the dialog, which copies it in its constructor. The header list
// is looked at first; the field list counts when no header entry is chosen.
void CLVFieldListDlg::EditChosen(bool update) {
  LogViewLayout& l = AdmLogViewLayout();
  const int mode = update ? kModeUpdate : kModeDelete;
  l.openedFromList = 1;
  const int header = getSelection(kListHeaders);
  const int field = getSelection(kListFields);
  if (header >= 0) {
    const std::string text = getString(kListHeaders, header);
    l.dialogMode = mode;
    if (text == AdmLoadText(kTextEntryPageHeader)) definer_->OpenDefinition(0);
    else if (text == AdmLoadText(kTextEntryFieldHeader)) definer_->OpenDefinition(1);
    else if (text == AdmLoadText(kTextEntryValue)) definer_->OpenDefinition(2);
  } else if (field >= 0) {
    // The row number is the field index, since both lists grow at the end and lose the same
    // positions.
    l.fieldIndex = field;
    l.fieldDialogMode = mode;
    definer_->OpenDefinition(3);
  }
  // The dialog's own window may have been the list's last.
  if (definer_->FieldList() == this)
    enableButtons(getSelection(kListHeaders) >= 0 || getSelection(kListFields) >= 0);
}

// Closing the list sends the definer its own list command, which hides the visible list instead of
// destroying it. Its rows therefore stay up to date until it is shown again.
void CLVFieldListDlg::OnOK() { ostrell::ui::sendCommandEvent(definer_, kCmdFieldList); }
void CLVFieldListDlg::OnCancel() { ostrell::ui::sendCommandEvent(definer_, kCmdFieldList); }
