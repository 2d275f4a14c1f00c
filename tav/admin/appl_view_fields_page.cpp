// The logical view fields page of the application sheet: the columns of a
// line-data report that the end-user client shows as the fields of its
// logical views, and the rows and text that mark a page header. The fields
// can also be marked on a sample document in the logical-view definer, whose
// result the page takes over.
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/appl_view_pages.h"
#include "tav/admin/logview_definer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

using namespace adm_ids;

namespace applviewfields {

using ostrell::ui::TextId;

// Ids of the messages that CheckField, AddField and StoreLayout show when they refuse an input.
constexpr TextId kLvfTooMany{54892}, kLvfHeadingEmpty{54895}, kLvfHeadingTaken{62196};
constexpr TextId kLvfStartEmpty{54896}, kLvfStartBad{54897}, kLvfEndEmpty{54898}, kLvfEndBad{54899};
constexpr TextId kLvfEndBeforeStart{54900}, kLvfCarriageControlColumn{54901}, kLvfTrcColumn{54902};
constexpr TextId kLvfPageRowsEmpty{54911}, kLvfPageRowsBad{54912}, kLvfValueRowEmpty{54913}, kLvfValueRowBad{54914};
constexpr TextId kLvfValueColumnEmpty{54915}, kLvfValueColumnBad{54916}, kLvfFieldRowsEmpty{54917};
constexpr TextId kLvfFieldRowsBad{54918}, kLvfValueTextEmpty{54919};

// The limits serve twice: OnInitPage sets them on the edit controls, and the texts are cut to them
// again when they are read. Three characters for a number means that no column or row above 999
// can be entered.
constexpr size_t kLvfHeadingMax = 20, kLvfNameMax = 18, kLvfNumberMax = 3, kLvfValueTextMax = 8;
constexpr int kLvfListMargin = 8;
// Enabled for line data; the second set also only outside view mode.
constexpr int kLvfLineData[] = {1424, 1440, 1439, 1423, 1422};
constexpr int kLvfLineDataEdit[] = {1426, 1425, 1407, 1436, 1430, 1437, 1431, 1438, 1432, 1434, 1428,
                                    1435, 1429, 1419, 1417, 1421, 1420, 1418, 1416, 1585, 1587, 1965};

// A text of nothing but blanks counts as empty, so it gets the "empty" message and not the "bad
// number" one.
bool lvfEmpty(const std::string& text) { return text.empty() || AdmIsBlank(text.c_str()) != 0; }

// A whole decimal number (blanks around it allowed).
bool lvfNumber(const std::string& text, int32_t* out) {
  // The length is checked before AdmParseLong sees the text, and a result of 0 from it means
  // success. Negative numbers are not refused here; each caller checks its own lower bound.
  return !lvfEmpty(text) && text.size() <= kAdmLongBuffer && AdmParseLong(text.c_str(), out, 0) == 0;
}

// The name and text arrays of a field layout may be filled to the last byte without a terminator.
// strnlen stops at the array size, so nothing beyond the array is read.
std::string lvfFixedText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace applviewfields

using namespace applviewfields;

// ---- The fields and the views that show them ------------------------------------------------------

bool AdmRemoveViewField(CApplSheet& sheet, const std::string& heading) {
  // Removes the field whose heading matches exactly and closes the gap in the numbering. With
  // fields 1, 2, 3, 4, removing number 2 leaves 1, 2, 3. Then the views of each holder are brought
  // in line. Returns false, with nothing changed, if no field has the heading.
  std::vector<AdmViewFieldEntry>& fields = sheet.viewFields;
  const auto at = std::find_if(fields.begin(), fields.end(), [&](const AdmViewFieldEntry& f) { return f.heading == heading; });
  if (at == fields.end()) return false;
  // The number has to be saved before the erase, which makes the iterator invalid.
  const int removed = at->number;
  fields.erase(at);
  for (AdmViewFieldEntry& f : fields)
    if (f.number > removed) --f.number;
  // The views still use the old numbering, so they need the number the field had before the
  // removal.
  AdmRenumberViewFields(sheet, removed);
  return true;
}

// Takes the removed field out of each view's field order and lowers the higher numbers by one. For
// example, order 3, 1, 2, 4 with 2 locked fields and field 1 removed becomes 2, 1, 3 with 1 locked
// field. Returns true if at least one view was rewritten; text without view names is left as it
// is.
bool AdmRenumberViewFieldsInText(std::string& text, int removed) {
  bool changed = false;
  for (const std::string& view : QvrOpt_GetViewNames(text.c_str()).value_or(std::vector<std::string>{})) {
    const std::vector<int32_t> order = QvrOpt_GetViewFieldOrder(text.c_str(), view);
    const int32_t locked = QvrOpt_GetViewLockedFields(text.c_str(), view);
    std::vector<int32_t> kept;
    bool listChanged = false;
    int32_t lockedNow = locked;
    // A negative entry ends the order, so whatever follows it is ignored.
    for (size_t i = 0; i < order.size() && order[i] >= 0; ++i) {
      if (order[i] == removed) {
        listChanged = true;
        // The locked fields are the first ones of the order. The position is compared with the old
        // count, because i runs over the old order; only a removal among those leading positions
        // lowers the count.
        if (static_cast<int32_t>(i) < locked) --lockedNow;
        continue;
      }
      if (order[i] > removed) listChanged = true;
      kept.push_back(order[i] > removed ? order[i] - 1 : order[i]);
    }
    // A view that shows only fields numbered below the removed one needs no change and is not
    // written again.
    if (!listChanged) continue;
    QvrOpt_SetViewFieldOrder(text, view, static_cast<int>(kept.size()), kept.data());
    if (lockedNow != locked) QvrOpt_SetViewLockedFields(text, view, std::max(lockedNow, 0));
    changed = true;
  }
  return changed;
}

// Applies the renumbering to the working text of each holder. Only an entry in the loaded state is
// moved to changed; an entry in another state keeps it, as that state already says something else
// about the entry.
void AdmRenumberViewFields(CApplSheet& sheet, int removed) {
  for (AdmApplViewEntry& holder : sheet.holders()) {
    std::string text = holder.working;
    if (!AdmRenumberViewFieldsInText(text, removed)) continue;
    holder.working = text;
    // The server keeps the holder's views until the sheet sends them again:
    // a view left naming a field that is gone would show the wrong column.
    if (holder.state == kAdmEntryLoaded) holder.state = kAdmEntryChanged;
  }
  // This happens whether or not a holder's text was changed. -1 is no position in the holder list,
  // so code that uses holderIndex must expect it.
  sheet.holderIndex = -1;
}

// ---- The page --------------------------------------------------------------------------------------

CLVFieldsPage::CLVFieldsPage(CApplSheet* sheet) : PropertyPage(kDialogApplViewFields, "Logical View Fields"), owner_(sheet) {}

// Sets the input limits, connects the controls and fills them. A new application starts with zero
// header rows; otherwise the values come from the sheet's options and its field list.
bool CLVFieldsPage::OnInitPage() {
  // The cast yields null if the control is missing or of another kind, and the limit is then
  // skipped.
  auto limit = [this](int id, size_t n) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id))) edit->SetMaxLength(n);
  };
  limit(kLvfHeading, kLvfHeadingMax);
  limit(kLvfStart, kLvfNumberMax);
  limit(kLvfEnd, kLvfNumberMax);
  for (int id : {int(kLvfPageHeaderRows), int(kLvfFieldHeaderRows), int(kLvfValueRow), int(kLvfValueColumn)})
    limit(id, kLvfNumberMax);
  limit(kLvfValueText, kLvfValueTextMax);
  FillFieldNames();
  // The events are bound on the page by control id, which works because wxWidgets passes command
  // events from a control up to its parent window.
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnHeadingSelected(); }, kLvfHeadings);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnNumberSelected(); }, kLvfNumbers);
  // The entry for "no name" works as a way to clear the choice: picking it turns into no
  // selection, which ReadInput reads as an empty name.
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    auto* names = dynamic_cast<wxChoice*>(item(kLvfFieldName));
    if (names != nullptr && names->GetStringSelection() == kAdmNoViewFieldName) names->SetSelection(wxNOT_FOUND);
  }, kLvfFieldName);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddField(); }, kLvfAdd);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveField(); }, kLvfRemove);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DefineGraphically(); }, kLvfDefine);
  // Zero page header rows also mean that the value row, column and text may stay blank, so
  // StoreLayout accepts the page of a new application as it stands.
  if (owner_->mode() == kAdmSheetAdd) {
    setText(kLvfPageHeaderRows, "0");
    setText(kLvfFieldHeaderRows, "0");
    return true;
  }
  const char* text = owner_->options.c_str();
  setText(kLvfValueRow, std::to_string(QvrOpt_GetValueRow(text)));
  setText(kLvfValueColumn, std::to_string(QvrOpt_GetValueColumn(text)));
  setText(kLvfValueText, QvrOpt_GetValueText(text));
  setText(kLvfPageHeaderRows, std::to_string(QvrOpt_GetPageHeaderRows(text)));
  setText(kLvfFieldHeaderRows, std::to_string(QvrOpt_GetFieldHeaderRows(text)));
  if (!owner_->viewFields.empty()) {
    enable(kLvfAdd, true);
    enable(kLvfRemove, true);
    auto* headings = dynamic_cast<wxListBox*>(item(kLvfHeadings));
    auto* numbers = dynamic_cast<wxChoice*>(item(kLvfNumbers));
    // Both lists are filled in the order of viewFields. The rest of the page depends on this: a
    // position in the heading list or the number list is used directly as an index into
    // viewFields.
    for (const AdmViewFieldEntry& f : owner_->viewFields) {
      if (headings != nullptr) headings->Append(wxString::FromUTF8(f.heading));
      if (numbers != nullptr) numbers->Append(std::to_string(f.number));
    }
    fitAll();
    // Setting a selection from code raises no selection event in wxWidgets, so the field has to be
    // shown by an explicit call.
    if (headings != nullptr) headings->SetSelection(0);
    ShowField(0);
  }
  return true;
}

// Rebuilds the choice from the fields of the chosen group. The "no name" entry comes last and is
// added even if no group is chosen. Clearing the choice also loses its selection, so a caller that
// has a field on show must show it again.
void CLVFieldsPage::FillFieldNames() {
  auto* names = dynamic_cast<wxChoice*>(item(kLvfFieldName));
  if (names == nullptr) return;
  names->Clear();
  if (AdmApplGroupNode* group = owner_->chosenGroup())
    for (const AdmApplGroupField& f : group->fields) names->Append(wxString::FromUTF8(f.name));
  names->Append(kAdmNoViewFieldName);
}

bool CLVFieldsPage::OnSetActive() {
  // The group may have been chosen anew on the general page.
  AdmApplGroupNode* group = owner_->chosenGroup();
  // The names are filled again when the first field of the chosen group is not in the list. The
  // comparison is case-sensitive.
  auto* names = dynamic_cast<wxChoice*>(item(kLvfFieldName));
  if (names != nullptr && group != nullptr && !group->fields.empty() &&
      names->FindString(wxString::FromUTF8(group->fields.front().name), true) == wxNOT_FOUND) {
    FillFieldNames();
    // Refilling dropped the selected name. ShowField sets it again, along with the other stored
    // values of the field.
    if (shown_ >= 0 && shown_ < static_cast<int>(owner_->viewFields.size())) ShowField(shown_);
  }
  ApplyEnables();
  return true;
}

// Document type 'L' is line data. Its controls are enabled in view mode too, while those for
// editing need another mode as well. OnSetActive calls this each time, because the document type
// can change on another page.
void CLVFieldsPage::ApplyEnables() {
  const bool lineData = owner_->app.docType == 'L';
  const bool edit = lineData && owner_->mode() != kAdmSheetView;
  for (int id : kLvfLineData) enable(id, lineData);
  for (int id : kLvfLineDataEdit) enable(id, edit);
  // Removing needs a field to remove as well as the right to edit.
  enable(kLvfRemove, edit && !owner_->viewFields.empty());
}

// Fits the list to one new or changed heading. The text is measured in the list's own font, and
// widest_ carries the width from call to call; fitAll is for when lines were removed or loaded
// together.
void CLVFieldsPage::fit(const std::string& text) {
  auto* box = dynamic_cast<wxListBox*>(item(kLvfHeadings));
  if (box == nullptr) return;
  wxClientDC dc(box);
  dc.SetFont(box->GetFont());
  AdmListBoxFitText(box, &widest_, text.c_str(), dc, kLvfListMargin);
}

void CLVFieldsPage::fitAll() {
  auto* box = dynamic_cast<wxListBox*>(item(kLvfHeadings));
  if (box == nullptr) return;
  wxClientDC dc(box);
  dc.SetFont(box->GetFont());
  AdmListBoxFitAll(box, &widest_, dc, kLvfListMargin);
}

// Puts a stored field into the edit controls and makes it the shown one. Whatever was typed there
// is overwritten, so callers that want to keep it run StoreField first. The selection in the
// heading list is left to the caller. An index out of range changes nothing, not even shown_.
void CLVFieldsPage::ShowField(int index) {
  if (index < 0 || index >= static_cast<int>(owner_->viewFields.size())) return;
  const AdmViewFieldEntry& f = owner_->viewFields[static_cast<size_t>(index)];
  setText(kLvfHeading, f.heading);
  setText(kLvfStart, std::to_string(f.startColumn));
  setText(kLvfEnd, std::to_string(f.endColumn));
  // FindString gives wxNOT_FOUND for a name the chosen group does not have, so such a name shows
  // as no selection.
  if (auto* names = dynamic_cast<wxChoice*>(item(kLvfFieldName)))
    names->SetSelection(f.name.empty() ? wxNOT_FOUND : names->FindString(wxString::FromUTF8(f.name), true));
  // Numbers run from 1 without gaps, list positions from 0: field 3 is at position 2.
  if (auto* numbers = dynamic_cast<wxChoice*>(item(kLvfNumbers))) numbers->SetSelection(f.number - 1);
  shown_ = index;
}

// Empties the controls but leaves shown_ alone. RemoveField and TakeDefinedLayout set it to -1
// before they come here; otherwise the next StoreField would check the blank input against a real
// field.
void CLVFieldsPage::ClearField() {
  setText(kLvfHeading, "");
  setText(kLvfStart, "");
  setText(kLvfEnd, "");
  if (auto* names = dynamic_cast<wxChoice*>(item(kLvfFieldName))) names->SetSelection(wxNOT_FOUND);
  if (auto* numbers = dynamic_cast<wxChoice*>(item(kLvfNumbers))) numbers->SetSelection(wxNOT_FOUND);
}

// Collects the texts as typed, cut to their limits. The column numbers are not parsed here;
// CheckField does that and fills in startColumn and endColumn.
CLVFieldsPage::Input CLVFieldsPage::ReadInput() const {
  Input in;
  in.heading = AdmCutText(getText(kLvfHeading), kLvfHeadingMax);
  if (auto* names = dynamic_cast<wxChoice*>(item(kLvfFieldName)))
    if (names->GetSelection() != wxNOT_FOUND && names->GetStringSelection() != kAdmNoViewFieldName)
      in.name = names->GetStringSelection().utf8_string().substr(0, kLvfNameMax);
  in.start = AdmCutText(getText(kLvfStart), kLvfNumberMax);
  in.end = AdmCutText(getText(kLvfEnd), kLvfNumberMax);
  return in;
}

// Checks the input and stops at the first problem, which it reports at the control concerned. It
// also parses the two columns into the input, so callers may use them only after a true result.
// self is the index of the field being edited, or -1 for a new one; it keeps a field's own heading
// from counting as a duplicate.
bool CLVFieldsPage::CheckField(Input& in, int self) {
  auto refuse = [this](int text, const std::string& insert, int control) {
    AdmShowFieldError(this, text, GuiArgText(insert.c_str()), control);
    return false;
  };
  if (lvfEmpty(in.heading)) return refuse(kLvfHeadingEmpty, "", kLvfHeading);
  const std::vector<AdmViewFieldEntry>& fields = owner_->viewFields;
  // Case makes no difference, so "Date" and "DATE" clash. RemoveField finds the field by its
  // heading, which works only while headings are unique.
  for (size_t i = 0; i < fields.size(); ++i)
    if (static_cast<int>(i) != self && AdmSameIgnoringCase(fields[i].heading, in.heading))
      return refuse(kLvfHeadingTaken, in.heading, kLvfHeading);
  if (lvfEmpty(in.start)) return refuse(kLvfStartEmpty, "", kLvfStart);
  // Columns count from 1, so 0 is refused along with negative numbers.
  if (!lvfNumber(in.start, &in.startColumn) || in.startColumn <= 0) return refuse(kLvfStartBad, "", kLvfStart);
  if (lvfEmpty(in.end)) return refuse(kLvfEndEmpty, "", kLvfEnd);
  if (!lvfNumber(in.end, &in.endColumn) || in.endColumn <= 0) return refuse(kLvfEndBad, "", kLvfEnd);
  // Equal values are allowed and make a field of one column, such as 5 to 5.
  if (in.endColumn < in.startColumn) return refuse(kLvfEndBeforeStart, "", kLvfStart);
  // Column 1 holds the carriage control and, with TRC, the next one the
  // table reference: neither is a field's.
  const bool cc = owner_->viewInfo.carriageControl, trc = owner_->viewInfo.trc;
  if (cc && (in.startColumn == 1 || in.endColumn == 1))
    return refuse(kLvfCarriageControlColumn, "", in.startColumn == 1 ? kLvfStart : kLvfEnd);
  // With TRC alone column 1 is reserved; with carriage control as well it is column 2, column 1
  // having been refused above. Testing the two ends is enough, since the reserved columns are the
  // first ones: a field that starts after them cannot cover them.
  auto reserved = [&](int32_t column) { return (trc && column == 1) || (trc && cc && column == 2); };
  if (reserved(in.startColumn)) return refuse(kLvfTrcColumn, "", kLvfStart);
  if (reserved(in.endColumn)) return refuse(kLvfTrcColumn, "", kLvfEnd);
  return true;
}

// Writes the edit controls back into the shown field. With no field shown there is nothing to
// store, and that counts as success. On a refusal the field keeps its old values and false is
// returned, with the typed text still in the controls.
bool CLVFieldsPage::StoreField() {
  if (shown_ < 0 || shown_ >= static_cast<int>(owner_->viewFields.size())) return true;
  Input in = ReadInput();
  valid_ = CheckField(in, shown_);
  auto* headings = dynamic_cast<wxListBox*>(item(kLvfHeadings));
  if (!valid_) {
    // The user may have clicked another line already; the selection returns to the field the
    // message is about.
    if (headings != nullptr) headings->SetSelection(shown_);
    return false;
  }
  AdmViewFieldEntry& f = owner_->viewFields[static_cast<size_t>(shown_)];
  f.startColumn = in.startColumn;
  f.endColumn = in.endColumn;
  f.name = in.name;
  // The list line is replaced only if the heading changed. The number is never touched, as editing
  // does not move a field.
  if (f.heading != in.heading) {
    f.heading = in.heading;
    if (headings != nullptr) headings->SetString(static_cast<unsigned>(shown_), wxString::FromUTF8(f.heading));
    fit(f.heading);
  }
  return true;
}

void CLVFieldsPage::OnHeadingSelected() {
  auto* headings = dynamic_cast<wxListBox*>(item(kLvfHeadings));
  if (headings == nullptr) return;
  // The choice has to be read before StoreField, which on a refusal moves the selection back to
  // the shown field.
  const int chosen = headings->GetSelection();
  if (!StoreField()) {
    // What was refused goes; the field shows what it holds.
    ShowField(shown_);
    return;
  }
  if (chosen != wxNOT_FOUND) {
    headings->SetSelection(chosen);
    ShowField(chosen);
  }
}

// The number list stores the shown field first too, so that edits of the
// shown field are not lost by looking at another.
void CLVFieldsPage::OnNumberSelected() {
  auto* numbers = dynamic_cast<wxChoice*>(item(kLvfNumbers));
  auto* headings = dynamic_cast<wxListBox*>(item(kLvfHeadings));
  if (numbers == nullptr) return;
  // The position is also the index into viewFields, because number n stands at position n - 1. On
  // a refusal ShowField sets this list back to the shown field's number.
  const int chosen = numbers->GetSelection();
  if (!StoreField()) {
    ShowField(shown_);
    return;
  }
  if (chosen == wxNOT_FOUND) return;
  if (headings != nullptr) headings->SetSelection(chosen);
  ShowField(chosen);
}

// Makes a new field from the edit controls without storing the shown one. If the user selects
// "Date", types "Time" over it and adds, "Date" keeps its stored values and "Time" joins the end
// of the list.
bool CLVFieldsPage::AddField() {
  Input in = ReadInput();
  std::vector<AdmViewFieldEntry>& fields = owner_->viewFields;
  // The limit is tested before the input is checked, so with a full list the message is about the
  // limit even if the input is wrong too.
  if (fields.size() >= kAdmMaxViewFields) {
    const std::string most = std::to_string(kAdmMaxViewFields);
    AdmShowFieldError2(this, kLvfTooMany, in.heading.c_str(), most.c_str(), kLvfHeading);
    return false;
  }
  if (!CheckField(in, -1)) return false;
  AdmViewFieldEntry f;
  f.startColumn = in.startColumn;
  f.endColumn = in.endColumn;
  f.name = in.name;
  f.heading = in.heading;
  // Taken before the push: with three fields present the new one gets number 4 and index 3.
  f.number = static_cast<int>(fields.size()) + 1;
  fields.push_back(f);
  if (auto* headings = dynamic_cast<wxListBox*>(item(kLvfHeadings))) {
    headings->SetSelection(headings->Append(wxString::FromUTF8(f.heading)));
    fit(f.heading);
  }
  if (auto* numbers = dynamic_cast<wxChoice*>(item(kLvfNumbers)))
    numbers->SetSelection(numbers->Append(std::to_string(f.number)));
  // The new field is now the shown one, so further typing is stored in it and not in the field
  // shown before.
  shown_ = static_cast<int>(fields.size()) - 1;
  if (wxWindow* heading = item(kLvfHeading)) heading->SetFocus();
  enable(kLvfRemove, true);
  return true;
}

// Removes the field selected in the list. Unstored input in the edit controls is dropped, because
// the next field is shown over it.
void CLVFieldsPage::RemoveField() {
  if (owner_->mode() == kAdmSheetView) return;
  auto* headings = dynamic_cast<wxListBox*>(item(kLvfHeadings));
  auto* numbers = dynamic_cast<wxChoice*>(item(kLvfNumbers));
  if (headings == nullptr) return;
  const int at = headings->GetSelection();
  if (at == wxNOT_FOUND) return;
  // The heading comes from the list line and not from the edit control, which may hold text not
  // yet stored. It must be read before the line is deleted.
  const std::string heading = headings->GetString(static_cast<unsigned>(at)).utf8_string();
  headings->Delete(static_cast<unsigned>(at));
  if (!AdmRemoveViewField(*owner_, heading)) return;
  // The last number goes, whichever field was removed, since the remaining fields close up: 1, 2,
  // 3, 4 becomes 1, 2, 3.
  if (numbers != nullptr && numbers->GetCount() > 0) numbers->Delete(numbers->GetCount() - 1);
  fitAll();
  // The old index may now mean another field or none. At -1 StoreField has nothing to store until
  // ShowField sets a new index.
  shown_ = -1;
  if (owner_->viewFields.empty()) {
    enable(kLvfRemove, false);
    ClearField();
    if (wxWindow* edit = item(kLvfHeading)) edit->SetFocus();
    return;
  }
  // The line before the removed one is selected next, or the new first line if the first was
  // removed.
  const int next = at > 0 ? at - 1 : 0;
  headings->SetSelection(next);
  ShowField(next);
  enable(kLvfAdd, true);
}

// Checks the page header inputs and writes them, together with the fields, into the option text.
// Every check comes before the first write, so a refusal leaves both the working and the committed
// options as they were.
bool CLVFieldsPage::StoreLayout() {
  auto refuse = [this](int text, int control) {
    AdmShowFieldError(this, text, GuiArgText(""), control);
    return false;
  };
  const std::string pageRowsText = AdmCutText(getText(kLvfPageHeaderRows), kLvfNumberMax);
  const std::string fieldRowsText = AdmCutText(getText(kLvfFieldHeaderRows), kLvfNumberMax);
  const std::string rowText = AdmCutText(getText(kLvfValueRow), kLvfNumberMax);
  const std::string columnText = AdmCutText(getText(kLvfValueColumn), kLvfNumberMax);
  const std::string valueText = AdmCutText(getText(kLvfValueText), kLvfValueTextMax);
  int32_t pageRows = 0, fieldRows = 0, row = 0, column = 0;
  if (lvfEmpty(pageRowsText)) return refuse(kLvfPageRowsEmpty, kLvfPageHeaderRows);
  if (!lvfNumber(pageRowsText, &pageRows) || pageRows < 0) return refuse(kLvfPageRowsBad, kLvfPageHeaderRows);
  // Any page header row makes the value row, value column and value text mandatory. Without one
  // they may be blank, and a row or column of 0 passes: "0" as value row is accepted with 0 page
  // header rows and refused with 1.
  const bool header = pageRows > 0;
  const bool rowGiven = !lvfEmpty(rowText), columnGiven = !lvfEmpty(columnText);
  if (header && !rowGiven) return refuse(kLvfValueRowEmpty, kLvfValueRow);
  if (rowGiven && (!lvfNumber(rowText, &row) || row < 0 || (row == 0 && header))) return refuse(kLvfValueRowBad, kLvfValueRow);
  if (header && !columnGiven) return refuse(kLvfValueColumnEmpty, kLvfValueColumn);
  if (columnGiven && (!lvfNumber(columnText, &column) || column < 0 || (column == 0 && header)))
    return refuse(kLvfValueColumnBad, kLvfValueColumn);
  if (lvfEmpty(fieldRowsText)) return refuse(kLvfFieldRowsEmpty, kLvfFieldHeaderRows);
  if (!lvfNumber(fieldRowsText, &fieldRows) || fieldRows < 0) return refuse(kLvfFieldRowsBad, kLvfFieldHeaderRows);
  if (header && lvfEmpty(valueText)) return refuse(kLvfValueTextEmpty, kLvfValueText);
  std::string& text = owner_->workingOptions();
  const bool lineData = owner_->app.docType == 'L';
  if (lineData) {
    QvrOpt_SetPageHeaderRows(text, pageRows);
    QvrOpt_SetFieldHeaderRows(text, fieldRows);
    // A row or column left blank is not written, so the option text keeps the value it had.
    if (rowGiven) QvrOpt_SetValueRow(text, row);
    if (columnGiven) QvrOpt_SetValueColumn(text, column);
    QvrOpt_SetValueText(text, valueText);
  }
  const std::vector<AdmViewFieldEntry>& fields = owner_->viewFields;
  // Removing the last field has to reach the option text too, so an empty list is written for any
  // document type.
  if (fields.empty()) {
    QvrOpt_SetFieldLayouts(text, 0, nullptr);
  } else if (lineData) {
    std::vector<QvrFieldLayout> layouts(fields.size(), QvrFieldLayout{});
    for (size_t i = 0; i < fields.size(); ++i) {
      layouts[i].startColumn = fields[i].startColumn;
      layouts[i].endColumn = fields[i].endColumn;
      // snprintf cuts a text that is too long to the size of the array and always ends it with a
      // terminator.
      std::snprintf(layouts[i].name, sizeof layouts[i].name, "%s", fields[i].name.c_str());
      std::snprintf(layouts[i].text, sizeof layouts[i].text, "%s", fields[i].heading.c_str());
    }
    QvrOpt_SetFieldLayouts(text, static_cast<int>(layouts.size()), layouts.data());
  }
  // Only now do the working options become the committed ones, which TakeDefinedLayout and other
  // readers of options see.
  owner_->options = text;
  return true;
}

bool CLVFieldsPage::OnKillActive() {
  // Nothing can be typed here in view mode or for data other than line
  // data, so nothing can be refused: what was loaded stays.
  if (owner_->mode() == kAdmSheetView) return true;
  if (owner_->app.docType != 'L') {
    // Layouts without a field to back them are cleared; if fields are present, the stored layouts
    // stay.
    if (owner_->viewFields.empty()) QvrOpt_SetFieldLayouts(owner_->workingOptions(), 0, nullptr);
    owner_->options = owner_->workingOptions();
    return true;
  }
  // The shown field goes first, because StoreLayout builds the layouts from viewFields and would
  // otherwise write its old values.
  if (!StoreField()) return false;
  return StoreLayout();
}

// ---- The definer's result --------------------------------------------------------------------

int CLVFieldsPage::DefineGraphically() {
  // Returns 0 if the definer was not opened, otherwise the dialog's result.
  if (owner_->mode() == kAdmSheetView || owner_->app.docType != 'L') return 0;
  // The definer works on the sheet, so the input on this page has to be stored there before it
  // opens. If something is refused, it does not open.
  if (!StoreField() || !StoreLayout()) return 0;
  int result = 0;
  {
    // The inner block destroys the dialog before its result is taken over.
    CLogViewDefinerDlg definer(this, owner_);
    result = definer.RunModal();
  }
  if (result == ostrell::ui::kIdOk) TakeDefinedLayout();
  // What the definer kept for each holder was taken or goes now.
  for (AdmApplViewEntry& holder : owner_->holders()) holder.saved.reset();
  return result;
}

// Reloads the page from the options and the holders' saved texts after the definer ended with OK.
// The fields are rebuilt from the layouts, so nothing of the former list survives.
void CLVFieldsPage::TakeDefinedLayout() {
  // This points into the options string and is read until the fields are rebuilt; the options must
  // not be changed before then.
  const char* text = owner_->options.c_str();
  const int32_t row = QvrOpt_GetValueRow(text);
  // Value row 0 stands for no value position, and row, column and text are then shown blank
  // together.
  setText(kLvfValueRow, row == 0 ? std::string() : std::to_string(row));
  setText(kLvfValueColumn, row == 0 ? std::string() : std::to_string(QvrOpt_GetValueColumn(text)));
  setText(kLvfValueText, row == 0 ? std::string() : QvrOpt_GetValueText(text));
  setText(kLvfPageHeaderRows, std::to_string(QvrOpt_GetPageHeaderRows(text)));
  setText(kLvfFieldHeaderRows, std::to_string(QvrOpt_GetFieldHeaderRows(text)));
  std::vector<AdmApplViewEntry>& holders = owner_->holders();
  // The first entry gets no text here; its saved copy is dropped by DefineGraphically like the
  // others.
  for (size_t i = 1; i < holders.size(); ++i) {
    AdmApplViewEntry& holder = holders[i];
    // A holder whose views are the same as before keeps its state.
    if (!holder.saved || *holder.saved == holder.working) continue;
    holder.working = *holder.saved;
    // As after a removal here: the server gets the renumbered views.
    if (holder.state == kAdmEntryLoaded) holder.state = kAdmEntryChanged;
  }
  std::vector<AdmViewFieldEntry>& fields = owner_->viewFields;
  fields.clear();
  if (QvrOpt_GetFieldCount(text) > 0) {
    int number = 1;
    const std::vector<QvrFieldLayout> layouts = QvrOpt_GetFieldLayouts(text).value_or(std::vector<QvrFieldLayout>{});
    // Bounded by both the list and the field count, so neither a short list nor surplus entries do
    // harm. Numbers are given by position, from 1.
    for (size_t i = 0; i < layouts.size() && i < static_cast<size_t>(QvrOpt_GetFieldCount(text)); ++i) {
      AdmViewFieldEntry f;
      f.startColumn = layouts[i].startColumn;
      f.endColumn = layouts[i].endColumn;
      f.name = lvfFixedText(layouts[i].name, sizeof layouts[i].name);
      f.heading = lvfFixedText(layouts[i].text, sizeof layouts[i].text);
      f.number = number++;
      fields.push_back(std::move(f));
    }
  }
  // The shown index belonged to the old list and must not be used by a later StoreField.
  shown_ = -1;
  owner_->holderIndex = -1;
  auto* headings = dynamic_cast<wxListBox*>(item(kLvfHeadings));
  auto* numbers = dynamic_cast<wxChoice*>(item(kLvfNumbers));
  if (headings != nullptr) headings->Clear();
  if (numbers != nullptr) numbers->Clear();
  // All lines are gone, so the width kept from the old headings no longer holds; fitAll measures
  // the new ones.
  widest_ = 0;
  if (fields.empty()) {
    ClearField();
    enable(kLvfRemove, false);
  } else {
    for (const AdmViewFieldEntry& f : fields) {
      if (headings != nullptr) headings->Append(wxString::FromUTF8(f.heading));
      if (numbers != nullptr) numbers->Append(std::to_string(f.number));
    }
    fitAll();
    enable(kLvfAdd, true);
    enable(kLvfRemove, true);
    if (headings != nullptr) headings->SetSelection(0);
    ShowField(0);
  }
  if (wxWindow* rows = item(kLvfPageHeaderRows)) rows->SetFocus();
}
