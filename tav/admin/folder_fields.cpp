// The field definitions page of the folder sheet: the folder's fields with
// their name, description, kind and mapping kind. A field added here gets
// search settings with the defaults of its kind for every holder that has
// settings; a field renamed or removed is renamed or removed in every
// holder's settings and in the sheet's mappings.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tav/admin/field_helpers.h"
#include "tav/admin/folder_sheet.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

using namespace adm_ids;

namespace ffields {

constexpr int kFfNameEmpty = 54925, kFfNameInList = 62192, kFfNameUsed = 54928, kFfTooLong = 62325, kFfTooMany = 54964;
// Indexed by the result of AdmFolderSingleKindOf, so these texts must stand in the order of the
// kAdmSingle constants.
constexpr int kFfSecondSingle[kAdmSingleKinds] = {54926, 54927, 62314, 62342, 62343};
// AddField passes this limit to its message as the literal text "32", so the two have to change
// together.
constexpr size_t kFfMaxFields = 32;
constexpr int kFfListMargin = 8;
constexpr int kFfBigIntegerAuthority = 9;

struct FfKind {
  int text;
  char type, qual;
};
// The position in this table is the kind index used all over the page: kinds_ holds it, and
// RenameField passes the result of AdmFieldTypeIndex to selectKind as if it were one. Reordering
// breaks three fixed uses: index 2 (type B) is offered only with an authority, index 4 is the
// string default, and from index 9 on the kinds may occur only once in a folder.
constexpr FfKind kFfKinds[] = {{63348, 'N', 'B'}, {63349, 'I', 'B'}, {64225, 'B', 'B'}, {63350, 'D', 'B'},
                               {63351, 'S', 'B'}, {63352, 'N', 'D'}, {63353, 'I', 'C'}, {63354, 'I', 'Z'},
                               {63355, 'N', 'T'}, {63357, 'G', 'B'}, {63359, 'R', 'B'}, {63924, 'T', 'B'},
                               {64122, 'A', 'B'}, {64123, 'C', 'B'}};
constexpr int kFfKindString = 4;
// The row of a text here plus 1 is the mapType stored in a field, so rows 0 to 2 stand for 1 to 3.
constexpr int kFfMapTypeTexts[] = {63733, 63734, 63735};
constexpr int kFfUpdateDisabled[] = {1146, 1148, kFolderFieldKind, kFolderFieldMapType, kFolderFieldAdd};
constexpr int kFfViewDisabled[] = {1481, kFolderFieldName, 1482, kFolderFieldDescription, 1146, kFolderFieldKind,
                                   1148, kFolderFieldMapType, kFolderFieldAdd, kFolderFieldRemove,
                                   kFolderSegmentGroups, kFolderSegmentGroupsLabel};

// The length is bounded by the array, so a name that fills it without a closing zero is still read
// correctly.
std::string ffName(const AdmFolderFieldSetting& s) { return std::string(s.field.name, strnlen(s.field.name, sizeof s.field.name)); }
std::string ffDescription(const AdmFolderFieldSetting& s) {
  return std::string(s.field.description, strnlen(s.field.description, sizeof s.field.description));
}
// Relies on the G, R, T, A and C entries being the last ones of kFfKinds. A repeatable kind has to
// be inserted before them, and this bound moved with it.
bool ffIsSingle(int kind) { return kind >= 9; }

// A new field's settings for one holder, at list position `position`.
AdmFolderFieldSetting ffNewSetting(const std::string& name, const std::string& description, int kind, uint16_t mapType,
                                   AdmFolderPermEntry& holder, size_t position) {
  // Besides building the setting, this raises the holder's notShown and notSorted counts where the
  // field gets no position. It must therefore run exactly once per field added, and the caller has
  // to append the result.
  AdmFolderFieldSetting s;
  QvrFolderField& f = s.field;
  std::snprintf(f.name, sizeof f.name, "%s", name.c_str());
  std::snprintf(f.description, sizeof f.description, "%s", description.c_str());
  f.type = kFfKinds[kind].type;
  f.qual = kFfKinds[kind].qual;
  f.mapType = mapType;
  AdmSetNewFieldRange(f);
  if (f.type == 'S')
    s.hasValue1 = s.hasValue2 = true;
  else if (f.type == 'A' || f.type == 'C' || f.type == 'T')
    s.hasValue1 = true;
  // The position is the number of settings before the new one is appended. Taking off the fields
  // without a query position leaves those that have one, and the new field goes behind them: with
  // 5 settings of which 2 are not queried, 5 - 2 + 1 gives 4, after positions 1 to 3. Signed
  // arithmetic is used for the subtraction, and the result is narrowed only at the end.
  const auto pos = static_cast<long>(position);
  f.queryOrder = static_cast<uint16_t>(pos - holder.notQueried + 1);
  // Types T, A and C start outside the hit list. Position 0 means no place, and each such field
  // must be counted in notShown, or the next field's display position would come out one too high
  // and leave a gap.
  if (f.type == 'T' || f.type == 'A' || f.type == 'C') {
    f.dsplOrder = 0;
    ++holder.notShown;
  } else {
    f.dsplOrder = static_cast<uint16_t>(pos - holder.notShown + 1);
  }
  f.sortOrder = 0;
  ++holder.notSorted;
  f.sortType = 'A';
  // Each branch sets a mask of operators and one default that is a bit of that mask; 0x0029, for
  // example, is 0x20 + 0x08 + 0x01 with 0x0001 as the default. Keep the default inside the mask
  // when changing either.
  if (f.type == 'S') {
    f.ops = 0x0101;
    f.defOp = 0x0100;
  } else if (ffIsSingle(kind)) {
    f.ops = f.defOp = 0x0001;
  } else if (AdmIsDateQual(f.qual)) {
    f.ops = 0x0401;
    f.defOp = 0x0400;
  } else {
    f.ops = 0x0029;
    f.defOp = 0x0001;
  }
  // This comes last because it overrides whatever the kind chose: with mapType 2 only operator
  // 0x0001 is left, even for a string or a date.
  if (mapType == 2) f.ops = f.defOp = 0x0001;
  return s;
}

}  // namespace ffields

using namespace ffields;

// The result is the slot in the sheet's singleField array that holds the name of the one field of
// this type. -1 means the type may be used by several fields.
int AdmFolderSingleKindOf(char type) {
  switch (type) {
    case 'G': return kAdmSingleG;
    case 'R': return kAdmSingleR;
    case 'T': return kAdmSingleT;
    case 'A': return kAdmSingleA;
    case 'C': return kAdmSingleC;
    default: return -1;
  }
}

CFFieldDefnPage::CFFieldDefnPage(CFolderSheet* sheet)
    : PropertyPage(kDialogFolderFields, "Field Definition"), owner_(sheet) {}

wxListBox* CFFieldDefnPage::list(int id) const { return dynamic_cast<wxListBox*>(item(id)); }

// A row of the choice is not always the kind index. When kind 2 is left out, row 2 is kind 3, so
// the row has to be translated through kinds_. Without a selection the string kind is returned.
int CFFieldDefnPage::kindIndex() const {
  auto* choice = dynamic_cast<wxChoice*>(item(kFolderFieldKind));
  const int at = choice != nullptr ? choice->GetSelection() : wxNOT_FOUND;
  return at >= 0 && at < static_cast<int>(kinds_.size()) ? kinds_[static_cast<size_t>(at)] : kFfKindString;
}

// The reverse of kindIndex. A kind that is not on offer, such as 2 without the authority, leaves
// the selection as it was.
void CFFieldDefnPage::selectKind(int kind) {
  auto* choice = dynamic_cast<wxChoice*>(item(kFolderFieldKind));
  const auto it = std::find(kinds_.begin(), kinds_.end(), kind);
  if (choice != nullptr && it != kinds_.end()) choice->SetSelection(static_cast<int>(it - kinds_.begin()));
}

bool CFFieldDefnPage::OnInitPage() {
  auto* kind = dynamic_cast<wxChoice*>(item(kFolderFieldKind));
  auto* mapType = dynamic_cast<wxChoice*>(item(kFolderFieldMapType));
  wxListBox* fields = list(kFolderFieldList);
  if (kind == nullptr || mapType == nullptr || fields == nullptr) return false;
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kFolderFieldName))) edit->SetMaxLength(60);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kFolderFieldDescription))) edit->SetMaxLength(120);
  AdmServerNode* node = owner_->serverNode();
  const bool bigIntegers = node != nullptr && node->handle != nullptr &&
                           QvrCs_UserHasAuthority(node->handle, kFfBigIntegerAuthority) != 0;
  // kinds_ and the choice are filled in step, so that a row number is valid in both.
  for (int k = 0; k < static_cast<int>(std::size(kFfKinds)); ++k) {
    if (k == 2 && !bigIntegers) continue;
    kinds_.push_back(k);
    kind->Append(wxString::FromUTF8(GuiLoadTextString(kFfKinds[k].text)));
  }
  for (int text : kFfMapTypeTexts) mapType->Append(wxString::FromUTF8(GuiLoadTextString(text)));
  selectKind(kFfKindString);
  mapType->SetSelection(0);
  const int mode = owner_->mode();
  // A sheet in plain add mode starts with an empty list. In the other modes the hidden fields are
  // listed before the shown ones, and count_ grows with each name so that the limit of
  // kFfMaxFields also covers the fields already there.
  if (mode != kAdmSheetAdd) {
    wxClientDC dc(fields);
    dc.SetFont(fields->GetFont());
    auto append = [&](const std::string& name) {
      if (name.empty()) return;
      fields->Append(wxString::FromUTF8(name));
      AdmListBoxFitText(fields, &widest_, name.c_str(), dc, kFfListMargin);
      ++count_;
    };
    for (size_t i = 0; i < owner_->hiddenCount(); ++i) append(owner_->GetHiddenFieldName(i));
    for (size_t i = 0; i < owner_->shownCount(); ++i) append(owner_->GetShownFieldName(i));
  }
  SyncGroups();
  ShowSegmentGroups(false);
  if (mode == kAdmSheetUpdate)
    for (int id : kFfUpdateDisabled) enable(id, false);
  if (mode == kAdmSheetView)
    for (int id : kFfViewDisabled) enable(id, false);
  enable(kFolderFieldRemove, false);
  if (count_ >= kFfMaxFields) enable(kFolderFieldAdd, false);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddField(); }, kFolderFieldAdd);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveField(); }, kFolderFieldRemove);
  // Moving to another row first stores the edits of the row shown before, then loads the new one;
  // RenameField does both.
  fields->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { RenameField(); });
  fields->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
    if (owner_->addMode()) RemoveField();
  });
  kind->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnKindChange(); });
  list(kFolderSegmentGroups)->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
    const int at = list(kFolderSegmentGroups)->GetSelection();
    if (at != wxNOT_FOUND) owner_->segmentGroup = list(kFolderSegmentGroups)->GetString(static_cast<unsigned>(at)).utf8_string();
  });
  return true;
}

void CFFieldDefnPage::ShowSegmentGroups(bool on) {
  for (int id : {kFolderSegmentGroups, kFolderSegmentGroupsLabel})
    if (wxWindow* w = item(id)) w->Show(on);
  Layout();
}

// Brings the list in line with the groups of the general page while keeping the rows that still
// apply. The sheet's segmentGroup, not the list's selection, holds the choice; it is cleared when
// its group has gone.
void CFFieldDefnPage::SyncGroups() {
  wxListBox* groups = list(kFolderSegmentGroups);
  if (groups == nullptr || owner_->generalPage() == nullptr) return;
  const std::vector<AdmFolderGroupEntry>& now = owner_->generalPage()->groups();
  // Runs from the end because deleting a row moves the later ones up; going forward would skip the
  // row after each deletion.
  for (int i = static_cast<int>(groups->GetCount()) - 1; i >= 0; --i) {
    const std::string name = groups->GetString(static_cast<unsigned>(i)).utf8_string();
    if (std::none_of(now.begin(), now.end(), [&](const AdmFolderGroupEntry& e) { return e.name == name; }))
      groups->Delete(static_cast<unsigned>(i));
  }
  for (const AdmFolderGroupEntry& e : now)
    if (groups->FindString(wxString::FromUTF8(e.name), true) == wxNOT_FOUND) groups->Append(wxString::FromUTF8(e.name));
  const int chosen = owner_->segmentGroup.empty() ? wxNOT_FOUND : groups->FindString(wxString::FromUTF8(owner_->segmentGroup), true);
  if (chosen == wxNOT_FOUND && !owner_->segmentGroup.empty()) owner_->segmentGroup.clear();
  groups->SetSelection(chosen);
}

// The groups may have changed on the general page since this page was last shown, so they are
// synchronized on each activation.
bool CFFieldDefnPage::OnSetActive() {
  SyncGroups();
  if (owner_->addMode())
    if (auto* add = dynamic_cast<wxButton*>(item(kFolderFieldAdd))) add->SetDefault();
  if (wxWindow* name = item(kFolderFieldName)) name->SetFocus();
  return true;
}

// A typed name that differs from the selected row counts as a field not yet added: it is added and
// the page stays open, whether or not AddField accepted it. The comparison ignores case, so with
// "Date" selected, typing "DATE" is a rename instead. Otherwise RenameField stores pending edits,
// and a refusal there keeps the page through valid_.
bool CFFieldDefnPage::OnKillActive() {
  wxListBox* fields = list(kFolderFieldList);
  const std::string name = AdmCutText(getText(kFolderFieldName), 60);
  if (owner_->addMode() && !name.empty()) {
    const int at = fields->GetSelection();
    const std::string selected = at != wxNOT_FOUND ? fields->GetString(static_cast<unsigned>(at)).utf8_string() : "";
    if (!AdmSameIgnoringCase(name, selected)) {
      AddField();
      return false;
    }
  }
  if (owner_->mode() != kAdmSheetView) RenameField();
  saved_.clear();
  for (unsigned i = 0; i < fields->GetCount(); ++i) saved_.push_back(fields->GetString(i).utf8_string());
  // OK leaves Enter to the sheet again.
  if (auto* ok = dynamic_cast<wxButton*>(owner_->FindWindow(ostrell::ui::kIdOk))) ok->SetDefault();
  return valid_;
}

// Holder settings are read late, when fields are first added or removed. An empty list is taken as
// not read yet. Once RemoveField has emptied a list that no longer holds, and emptiedByRemoval_
// stops further reading, which would bring the removed fields back. Entry 0 is never fetched here.
bool CFFieldDefnPage::ReadHolderLists() {
  if (owner_->mode() != kAdmSheetAddFromSelected || emptiedByRemoval_) return true;
  const QvrFolderInfo* def = owner_->GetDefinition();
  std::vector<AdmFolderPermEntry>& perms = owner_->GetPermEntries();
  wxBusyCursor wait;
  for (size_t i = 1; i < perms.size(); ++i) {
    AdmFolderPermEntry& e = perms[i];
    if ((e.perms & kAdmFolderOwnSettings) == 0 || !e.settings.empty() || e.state == 1 || def == nullptr) continue;
    if (AdmFetchHolderFieldSettings(def->fid, e, false) != QVR_RC_OK) return false;
  }
  return true;
}

// All checks come before the first change, so a refused field leaves the list, the holders and
// singleField as they were. The typed texts stay in place for correction.
void CFFieldDefnPage::AddField() {
  if (!owner_->addMode()) return;
  const std::string name = AdmCutText(getText(kFolderFieldName), 60);
  const std::string description = AdmCutText(getText(kFolderFieldDescription), 120);
  const int kind = kindIndex();
  auto* mapType = dynamic_cast<wxChoice*>(item(kFolderFieldMapType));
  const int mapEntry = std::max(0, mapType != nullptr ? mapType->GetSelection() : 0);
  wxListBox* fields = list(kFolderFieldList);
  auto refuse = [this](int text, const std::string& insert, int control) {
    AdmShowFieldError(this, text, GuiArgText(insert.c_str()), control);
  };
  if (name.empty() || AdmIsBlank(name.c_str())) return refuse(kFfNameEmpty, "", kFolderFieldName);
  for (unsigned i = 0; i < fields->GetCount(); ++i)
    if (AdmSameIgnoringCase(fields->GetString(i).utf8_string(), name)) return refuse(kFfNameInList, name, kFolderFieldName);
  // For a kind allowed only once, the slot in singleField tells whether the folder has such a
  // field already; its name goes into the message.
  const int single = ffIsSingle(kind) ? AdmFolderSingleKindOf(kFfKinds[kind].type) : -1;
  if (single >= 0 && !owner_->singleField[single].empty())
    return refuse(kFfSecondSingle[single], owner_->singleField[single], kFolderFieldName);
  QvrSession* session = owner_->session();
  if (AdmTextFitsServer(session, name.c_str(), 60) == 0) return refuse(kFfTooLong, name, kFolderFieldName);
  if (!description.empty() && AdmTextFitsServer(session, description.c_str(), 120) == 0)
    return refuse(kFfTooLong, description, kFolderFieldDescription);
  if (count_ >= kFfMaxFields) {
    enable(kFolderFieldAdd, false);
    AdmShowFieldError2(this, kFfTooMany, name.c_str(), "32", kFolderFieldName);
    return;
  }
  if (single >= 0) owner_->singleField[single] = name;
  // A single kind is given map entry 0, stored as mapType 1, whatever row the mapping choice
  // shows.
  CreateFieldEntries(name, description, kind, ffIsSingle(kind) ? 0 : mapEntry);
  setText(kFolderFieldName, "");
  setText(kFolderFieldDescription, "");
  fields->SetSelection(wxNOT_FOUND);
  // With no row shown, the next RenameField skips its storing step. Otherwise the edits just
  // emptied would be taken as a rename to an empty name and refused.
  shown_ = -1;
  if (wxWindow* edit = item(kFolderFieldName)) edit->SetFocus();
  enable(kFolderFieldRemove, false);
}

void CFFieldDefnPage::CreateFieldEntries(const std::string& name, const std::string& description, int kind, int mapEntry) {
  ++count_;
  wxListBox* fields = list(kFolderFieldList);
  wxClientDC dc(fields);
  dc.SetFont(fields->GetFont());
  fields->Append(wxString::FromUTF8(name));
  AdmListBoxFitText(fields, &widest_, name.c_str(), dc, kFfListMargin);
  // Must come before the new setting is appended. ReadHolderLists passes over lists that are not
  // empty, so a holder given the new field first would never have its other fields read.
  ReadHolderLists();
  std::vector<AdmFolderPermEntry>& perms = owner_->GetPermEntries();
  // Entry 0 always gets the field, since RenameField looks fields up there. Other entries get it
  // only if they have settings of their own and their state is not 1.
  for (size_t i = 0; i < perms.size(); ++i) {
    AdmFolderPermEntry& e = perms[i];
    if (i != 0 && ((e.perms & kAdmFolderOwnSettings) == 0 || e.state == 1)) continue;
    // Taken before the append, because ffNewSetting works out the positions from the count without
    // the new field.
    const size_t position = e.settings.size();
    e.settings.push_back(ffNewSetting(name, description, kind, static_cast<uint16_t>(mapEntry + 1), e, position));
  }
}

// Works in two steps: the edits are stored into the row in shown_, then the row now selected is
// loaded. The list has already moved on when this runs, so shown_ is the only record of which
// field the edits belong to.
void CFFieldDefnPage::RenameField() {
  wxListBox* fields = list(kFolderFieldList);
  const int now = fields->GetSelection();
  if (owner_->addMode() && now != wxNOT_FOUND) enable(kFolderFieldRemove, true);
  std::vector<AdmFolderPermEntry>& perms = owner_->GetPermEntries();
  AdmFolderPermEntry& head = perms.front();
  if (shown_ >= 0 && shown_ < static_cast<int>(fields->GetCount()) && owner_->mode() != kAdmSheetView) {
    const std::string oldName = fields->GetString(static_cast<unsigned>(shown_)).utf8_string();
    // The field is found by its old name in entry 0, whose description also serves to tell whether
    // anything was changed. Unchanged texts skip the checks and the fetching.
    auto entry = std::find_if(head.settings.begin(), head.settings.end(),
                              [&](const AdmFolderFieldSetting& s) { return ffName(s) == oldName; });
    const std::string name = AdmCutText(getText(kFolderFieldName), 60);
    const std::string description = AdmCutText(getText(kFolderFieldDescription), 120);
    if (entry != head.settings.end() && (name != oldName || description != ffDescription(*entry))) {
      // A refusal puts the selection back on the row being edited and returns before the new row
      // is loaded, so the typed texts stay. Setting the selection in code sends no list event, so
      // this does not run again by itself.
      auto refuse = [&](int text, const std::string& insert, int control) {
        AdmShowFieldError(this, text, GuiArgText(insert.c_str()), control);
        valid_ = false;
        fields->SetSelection(shown_);
      };
      if (name.empty() || AdmIsBlank(name.c_str())) return refuse(kFfNameEmpty, "", kFolderFieldName);
      // The row's own name is left out of the comparison, so changing only the case, "Date" to
      // "DATE", is accepted.
      for (unsigned i = 0; i < fields->GetCount(); ++i)
        if (static_cast<int>(i) != shown_ && AdmSameIgnoringCase(fields->GetString(i).utf8_string(), name))
          return refuse(kFfNameUsed, name, kFolderFieldName);
      QvrSession* session = owner_->session();
      if (AdmTextFitsServer(session, name.c_str(), 60) == 0) return refuse(kFfTooLong, name, kFolderFieldName);
      if (!description.empty() && AdmTextFitsServer(session, description.c_str(), 120) == 0)
        return refuse(kFfTooLong, description, kFolderFieldDescription);
      const QvrFolderInfo* def = owner_->GetDefinition();
      {
        wxBusyCursor wait;
        // Settings still unread are fetched before the rename, since the loop below can only
        // change entries that are in memory.
        for (size_t i = 1; i < perms.size() && def != nullptr; ++i)
          if ((perms[i].perms & kAdmFolderOwnSettings) != 0 && perms[i].settings.empty() && perms[i].onServer != 0)
            AdmFetchHolderFieldSettings(def->fid, perms[i], false);
      }
      for (AdmFolderPermEntry& e : perms)
        for (AdmFolderFieldSetting& s : e.settings) {
          if (ffName(s) != oldName) continue;
          std::snprintf(s.field.name, sizeof s.field.name, "%s", name.c_str());
          std::snprintf(s.field.description, sizeof s.field.description, "%s", description.c_str());
        }
      // The name is the key that ties a field to its mappings, its list row and its singleField
      // slot, so all of them have to follow a rename.
      if (name != oldName) {
        for (AdmFolderMapEntry& m : owner_->GetMapEntries())
          if (m.folderField == oldName) m.folderField = name;
        fields->SetString(static_cast<unsigned>(shown_), wxString::FromUTF8(name));
        for (std::string& single : owner_->singleField)
          if (single == oldName) single = name;
      }
    }
  }
  // The newly selected field.
  valid_ = true;
  // wxNOT_FOUND is -1, so having no selection also turns off the storing step of the next call.
  shown_ = now;
  if (now == wxNOT_FOUND) return;
  const std::string name = fields->GetString(static_cast<unsigned>(now)).utf8_string();
  for (const AdmFolderFieldSetting& s : head.settings) {
    if (ffName(s) != name) continue;
    setText(kFolderFieldName, name);
    setText(kFolderFieldDescription, ffDescription(s));
    const int kind = AdmFieldTypeIndex(s.field.type, s.field.qual);
    if (kind >= 0) selectKind(kind);
    // Stored values 1 to 3 become rows 0 to 2; a value outside that range shows the first row.
    if (auto* mapType = dynamic_cast<wxChoice*>(item(kFolderFieldMapType)))
      mapType->SetSelection(s.field.mapType >= 1 && s.field.mapType <= 3 ? s.field.mapType - 1 : 0);
    ShowSegmentGroups(s.field.type == 'R');
    if (s.field.type == 'R') SyncGroups();
    if (owner_->addMode())
      for (int id : {kFolderFieldMapType, 1148}) enable(id, !ffIsSingle(kind));
    break;
  }
}

void CFFieldDefnPage::OnKindChange() {
  const int kind = kindIndex();
  const bool segment = kFfKinds[kind].type == 'R';
  // The groups are offered only while an R field can still be added. Once there is one, they
  // appear when that field is selected in the list.
  ShowSegmentGroups(segment && owner_->singleField[kAdmSingleR].empty());
  // Without an R field no group choice is kept, so each change of kind starts with none selected.
  // This comes before SyncGroups, which then clears the list's selection too.
  if (owner_->singleField[kAdmSingleR].empty()) owner_->segmentGroup.clear();
  SyncGroups();
  if (ffIsSingle(kind) && kFfKinds[kind].type != 'R')
    if (auto* mapType = dynamic_cast<wxChoice*>(item(kFolderFieldMapType))) mapType->SetSelection(0);
  for (int id : {kFolderFieldMapType, 1148}) enable(id, owner_->mode() != kAdmSheetView && !ffIsSingle(kind));
}

void CFFieldDefnPage::RemoveField() {
  if (!owner_->addMode()) return;
  wxListBox* fields = list(kFolderFieldList);
  const int at = fields->GetSelection();
  if (at == wxNOT_FOUND) return;
  const std::string name = fields->GetString(static_cast<unsigned>(at)).utf8_string();
  // Holders are read first so that the field is also taken out of lists that would otherwise be
  // empty in memory.
  ReadHolderLists();
  std::vector<AdmFolderPermEntry>& perms = owner_->GetPermEntries();
  for (size_t i = 0; i < perms.size(); ++i) {
    AdmFolderPermEntry& e = perms[i];
    if (i != 0 && (e.perms & kAdmFolderOwnSettings) == 0) continue;
    auto it = std::find_if(e.settings.begin(), e.settings.end(),
                           [&](const AdmFolderFieldSetting& s) { return ffName(s) == name; });
    if (it == e.settings.end()) continue;
    // A copy is needed because the field's positions are used after the erase, when the iterator
    // is no longer valid.
    const QvrFolderField gone = it->field;
    e.settings.erase(it);
    if (e.settings.empty()) emptiedByRemoval_ = true;
    struct Order {
      uint16_t QvrFolderField::*order;
      uint16_t AdmFolderPermEntry::*zeros;
    };
    // Keeps each order without gaps and its count of unplaced fields right. Removing position 2
    // from 1, 2, 3, 4 turns 3 into 2 and 4 into 3, while a field at 0 only lowers the count.
    // ffNewSetting depends on both when it places the next field.
    for (const Order& o : {Order{&QvrFolderField::dsplOrder, &AdmFolderPermEntry::notShown},
                           Order{&QvrFolderField::queryOrder, &AdmFolderPermEntry::notQueried},
                           Order{&QvrFolderField::sortOrder, &AdmFolderPermEntry::notSorted}}) {
      const uint16_t value = gone.*o.order;
      if (value == 0) {
        if (e.*o.zeros > 0) --(e.*o.zeros);
        continue;
      }
      for (AdmFolderFieldSetting& s : e.settings)
        if (s.field.*o.order > value) --(s.field.*o.order);
    }
  }
  // The call itself does the removing, so the body is empty; it repeats until no mapping entry for
  // the name is reported.
  while (owner_->RemoveMapEntry(name, nullptr, nullptr)) {
  }
  --count_;
  for (std::string& single : owner_->singleField)
    if (single == name) single.clear();
  if (owner_->singleField[kAdmSingleR].empty()) owner_->segmentGroup.clear();
  fields->Delete(static_cast<unsigned>(at));
  wxClientDC dc(fields);
  dc.SetFont(fields->GetFont());
  // The removed name may have been the widest, so the width is measured again over the remaining
  // rows.
  AdmListBoxFitAll(fields, &widest_, dc, kFfListMargin);
  fields->SetSelection(wxNOT_FOUND);
  shown_ = -1;
  setText(kFolderFieldName, "");
  setText(kFolderFieldDescription, "");
  enable(kFolderFieldRemove, false);
  if (wxWindow* edit = item(kFolderFieldName)) edit->SetFocus();
  selectKind(kFfKindString);
  // Called directly because selecting a kind in code sends no choice event. It hides the groups
  // and enables the mapping choice again.
  OnKindChange();
  if (auto* mapType = dynamic_cast<wxChoice*>(item(kFolderFieldMapType))) mapType->SetSelection(0);
  // Undoes the disabling done when the limit was reached, now that there is room for a field.
  enable(kFolderFieldAdd, count_ < kFfMaxFields);
}
