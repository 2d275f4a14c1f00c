// The field map page of the folder sheet: which field of each of the
// folder's application groups serves each folder field. The page lists the
// folder's fields, the fields of its groups and the mappings made so far,
// and keeps the sheet's mapping list; the sheet turns it into one map per
// group when the folder is sent.
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>

#include "tav/admin/folder_sheet.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

using namespace adm_ids;

namespace fmap {

constexpr int kFmGroupFieldColumn = 63916, kFmGroupColumn = 63917, kFmFolderFieldColumn = 63918;
constexpr int kFmMappedAlready = 54929, kFmTypesDiffer = 54930, kFmSingleMapped = 62215, kFmTwiceMapped = 54931;
constexpr int kFmDefaultTooLong = 62227, kFmNeedsTwo = 62216;
// Indexed by what AdmFieldTypeIndex returns, so the order of these text ids has to follow that
// function's numbering.
constexpr int kFmTypeTexts[] = {63348, 63349, 64225, 63350, 63351, 63352, 63353, 63354, 63355};
constexpr size_t kFmGroupFieldLength = 18;
// The list of mappings is left out on purpose of this set, so its rows can still be scrolled and
// read in view mode.
constexpr int kFmViewDisabled[] = {1297, 1357, kFolderMapField, kFolderMapGroupFields, kFolderMapAdd, kFolderMapRemove};
constexpr int kFmControls[] = {1345, kFolderMapRows, 1297, 1357, kFolderMapField, kFolderMapGroupFields, kFolderMapAdd,
                               kFolderMapRemove};

// Fields of these types are kept out of the choice by FillFields, so AddMapping does not get them
// from there.
bool fmNeverMapped(char type) { return type == 'A' || type == 'C' || type == 'G' || type == 'R'; }
// Text kinds are exempt from the type comparison in AddMapping, and only their first default value
// is measured against the group field's length.
bool fmTextKind(char type) { return type == 'A' || type == 'C' || type == 'T'; }
// The name is a fixed array that may be filled to its last byte without a terminator, so the
// length is bounded by the array size.
std::string fmName(const QvrFolderField& f) { return std::string(f.name, strnlen(f.name, sizeof f.name)); }

// An index outside the table, negative ones included, gives an empty text instead of reading past
// the array.
std::string fmTypeText(char type, char qual) {
  const int index = AdmFieldTypeIndex(type, qual);
  return index >= 0 && index < static_cast<int>(std::size(kFmTypeTexts)) ? GuiLoadTextString(kFmTypeTexts[index]) : "";
}

}  // namespace fmap

using namespace fmap;

CFFieldMapPage::CFFieldMapPage(CFolderSheet* sheet) : PropertyPage(kDialogFolderMap, "Field Mapping"), owner_(sheet) {}

// Gives null when the control is missing or is not a list control; OnInitPage refuses the page in
// that case, and later methods rely on that.
wxListCtrl* CFFieldMapPage::report(int id) const { return dynamic_cast<wxListCtrl*>(item(id)); }

std::string CFFieldMapPage::cell(int id, long row, int column) const {
  wxListCtrl* list = report(id);
  return list != nullptr ? list->GetItemText(row, column).utf8_string() : std::string();
}

// The flag picks the source of the names and their order: the sheet's hidden fields followed by
// its shown ones, or the settings of the first permission entry. The types come from that first
// entry both ways, so the sheet must hold at least one entry before this runs.
void CFFieldMapPage::FillFields(bool fromTables) {
  auto* fields = dynamic_cast<wxChoice*>(item(kFolderMapField));
  if (fields == nullptr) return;
  fields->Clear();
  const std::vector<AdmFolderFieldSetting>& head = owner_->GetPermEntries().front().settings;
  // A name without a setting gives a zero type, which fmNeverMapped does not reject, so such a
  // field is still offered.
  auto typeOf = [&](const std::string& name) {
    for (const AdmFolderFieldSetting& s : head)
      if (fmName(s.field) == name) return s.field.type;
    return '\0';
  };
  auto offer = [&](const std::string& name, char type) {
    if (!name.empty() && !fmNeverMapped(type)) fields->Append(wxString::FromUTF8(name));
  };
  if (fromTables) {
    for (size_t i = 0; i < owner_->hiddenCount(); ++i) offer(owner_->GetHiddenFieldName(i), typeOf(owner_->GetHiddenFieldName(i)));
    for (size_t i = 0; i < owner_->shownCount(); ++i) offer(owner_->GetShownFieldName(i), typeOf(owner_->GetShownFieldName(i)));
  } else {
    for (const AdmFolderFieldSetting& s : head) offer(fmName(s.field), s.field.type);
  }
  // AddMapping takes the folder field from the current selection, so a filled choice starts with
  // one.
  if (fields->GetCount() > 0) fields->SetSelection(0);
}

// Rebuilds the rows from the sheet's mapping list, which is the lasting record. The column order,
// folder field, group field, group, is what AddMapping, RemoveMapping and OnKillActive read back
// by number.
void CFFieldMapPage::FillRows() {
  wxListCtrl* rows = report(kFolderMapRows);
  rows->DeleteAllItems();
  for (const AdmFolderMapEntry& m : owner_->GetMapEntries()) {
    const long row = rows->InsertItem(rows->GetItemCount(), wxString::FromUTF8(m.folderField));
    rows->SetItem(row, 1, wxString::FromUTF8(m.groupField));
    rows->SetItem(row, 2, wxString::FromUTF8(m.group));
  }
}

// Appends nothing for a group whose listed flag is set, so repeated calls do not double its rows.
// Whoever empties the list must clear the flags too, as OnSetActive does, or the groups would stay
// missing.
void CFFieldMapPage::ListGroupFields() {
  wxListCtrl* groupFields = report(kFolderMapGroupFields);
  AdmServerNode* node = owner_->serverNode();
  if (owner_->generalPage() == nullptr || node == nullptr) return;
  for (AdmFolderGroupEntry& e : owner_->generalPage()->groups()) {
    if (e.listed) continue;
    e.listed = true;
    for (AdmApplGroupNode& g : node->applGroups) {
      if (g.agid != e.agid) continue;
      // A group's fields are fetched when first needed and then stay in the server node, so later
      // visits skip the load. The busy cursor lasts until the end of this block.
      if (g.fields.empty()) {
        wxBusyCursor wait;
        AdmLoadApplGroupDetails(&g);
      }
      // The group listed last comes first.
      for (size_t i = 0; i < g.fields.size(); ++i) {
        // Inserting at i, counted from zero for each group, pushes earlier groups down. With rows
        // a, b present, a group with x, y gives x, y, a, b. The returned row number is then used
        // to fill the group column.
        const long row = groupFields->InsertItem(static_cast<long>(i), wxString::FromUTF8(g.fields[i].name));
        groupFields->SetItem(row, 1, wxString::FromUTF8(g.name));
      }
    }
  }
}

// Mapping needs at least one folder field and one group, so everything is greyed when either is
// lacking. The choice must be filled before this is called, as its count is tested here.
void CFFieldMapPage::EnableAll() {
  auto* fields = dynamic_cast<wxChoice*>(item(kFolderMapField));
  const bool on = fields != nullptr && fields->GetCount() > 0 && owner_->generalPage() != nullptr &&
                  !owner_->generalPage()->groups().empty();
  for (int id : kFmControls) enable(id, on);
  if (owner_->mode() == kAdmSheetView)
    for (int id : kFmViewDisabled) enable(id, false);
  // Both buttons act on a selected row, so they stay off until one of the selection handlers in
  // OnInitPage turns one on.
  enable(kFolderMapAdd, false);
  enable(kFolderMapRemove, false);
}

bool CFFieldMapPage::OnInitPage() {
  wxListCtrl* groupFields = report(kFolderMapGroupFields);
  wxListCtrl* rows = report(kFolderMapRows);
  if (groupFields == nullptr || rows == nullptr) return false;
  // The second column takes the remainder, so an odd width loses no pixel: 301 gives 150 and 151.
  const int half = groupFields->GetClientSize().x / 2;
  groupFields->InsertColumn(0, wxString::FromUTF8(GuiLoadTextString(kFmGroupFieldColumn)), wxLIST_FORMAT_LEFT, half);
  groupFields->InsertColumn(1, wxString::FromUTF8(GuiLoadTextString(kFmGroupColumn)), wxLIST_FORMAT_LEFT,
                            groupFields->GetClientSize().x - half);
  const int width = rows->GetClientSize().x;
  rows->InsertColumn(0, wxString::FromUTF8(GuiLoadTextString(kFmFolderFieldColumn)), wxLIST_FORMAT_LEFT, width / 4);
  rows->InsertColumn(1, wxString::FromUTF8(GuiLoadTextString(kFmGroupFieldColumn)), wxLIST_FORMAT_LEFT, width / 3);
  // The last column again takes what integer division leaves: a width of 400 gives 100, 133 and
  // 167.
  rows->InsertColumn(2, wxString::FromUTF8(GuiLoadTextString(kFmGroupColumn)), wxLIST_FORMAT_LEFT, width - width / 4 - width / 3);
  // The columns keep their shares of the lists' widths.
  groupFields->Bind(wxEVT_SIZE, [groupFields](wxSizeEvent& e) {
    const int w = groupFields->GetClientSize().x;
    groupFields->SetColumnWidth(0, w / 2);
    groupFields->SetColumnWidth(1, w - w / 2);
    // Skipping the event lets the list carry out its own size handling as well.
    e.Skip();
  });
  rows->Bind(wxEVT_SIZE, [rows](wxSizeEvent& e) {
    const int w = rows->GetClientSize().x;
    rows->SetColumnWidth(0, w / 4);
    rows->SetColumnWidth(1, w / 3);
    rows->SetColumnWidth(2, w - w / 4 - w / 3);
    e.Skip();
  });
  // In view mode this is the only filling the page gets, because OnSetActive returns at once
  // there. A new folder has its page filled when it is first activated.
  if (owner_->mode() == kAdmSheetUpdate || owner_->mode() == kAdmSheetView) {
    FillFields(true);
    ListGroupFields();
    FillRows();
  }
  if (owner_->mode() == kAdmSheetView)
    for (int id : kFmViewDisabled) enable(id, false);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddMapping(); }, kFolderMapAdd);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveMapping(); }, kFolderMapRemove);
  // A selection in one list turns off the button belonging to the other, so the enabled button
  // matches the list used last.
  groupFields->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) {
    enable(kFolderMapRemove, false);
    enable(kFolderMapAdd, owner_->mode() != kAdmSheetView);
  });
  rows->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) {
    enable(kFolderMapAdd, false);
    enable(kFolderMapRemove, owner_->mode() != kAdmSheetView);
  });
  // Activating a row bypasses the buttons and their enabled state, which is why AddMapping and
  // RemoveMapping test for view mode themselves.
  groupFields->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { AddMapping(); });
  rows->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { RemoveMapping(); });
  return true;
}

// Refreshes the page on each visit, since the folder's fields and groups it depends on belong to
// other parts of the sheet. The order matters: rows are filled before they are pruned, and the
// controls are enabled last, from the resulting counts.
bool CFFieldMapPage::OnSetActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  const std::vector<AdmFolderFieldSetting>& head = owner_->GetPermEntries().front().settings;
  if (head.empty()) {
    if (auto* fields = dynamic_cast<wxChoice*>(item(kFolderMapField))) fields->Clear();
  } else {
    FillFields(false);
    FillRows();
    // Emptying the list and clearing the listed flags belong together: ListGroupFields below then
    // adds all groups afresh.
    report(kFolderMapGroupFields)->DeleteAllItems();
    if (owner_->generalPage() != nullptr)
      for (AdmFolderGroupEntry& e : owner_->generalPage()->groups()) e.listed = false;
  }
  wxListCtrl* rows = report(kFolderMapRows);
  // Drops rows whose group the folder no longer has. Running from the last row up keeps the
  // remaining indexes valid, as deleting a row shifts those after it.
  for (long row = rows->GetItemCount() - 1; row >= 0; --row) {
    const std::string group = cell(kFolderMapRows, row, 2);
    const auto& groups = owner_->generalPage()->groups();
    if (std::none_of(groups.begin(), groups.end(), [&](const AdmFolderGroupEntry& e) { return e.name == group; }))
      rows->DeleteItem(row);
  }
  ListGroupFields();
  EnableAll();
  return true;
}

// Maps the selected group field to the chosen folder field. All checks come before the first
// change, so a refused mapping leaves the rows, the sheet's list and the field's operators as they
// were.
void CFFieldMapPage::AddMapping() {
  if (owner_->mode() == kAdmSheetView) return;
  auto* fields = dynamic_cast<wxChoice*>(item(kFolderMapField));
  wxListCtrl* groupFields = report(kFolderMapGroupFields);
  wxListCtrl* rows = report(kFolderMapRows);
  const long selected = groupFields->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (fields == nullptr || selected < 0) return;
  const std::string f = fields->GetStringSelection().utf8_string();
  // The cut counts bytes of the UTF-8 text, not characters.
  const std::string g = cell(kFolderMapGroupFields, selected, 0).substr(0, kFmGroupFieldLength);
  const std::string a = cell(kFolderMapGroupFields, selected, 1);
  AdmServerNode* node = owner_->serverNode();
  AdmApplGroupNode* group = nullptr;
  // The list shows group names, not ids, so the group is found again by name. The pointer leads
  // into the server node, and details loaded through it below are kept there.
  for (AdmApplGroupNode& n : node->applGroups)
    if (n.name == a) group = &n;
  if (group == nullptr || f.empty()) return;
  if (group->fields.empty()) {
    wxBusyCursor wait;
    AdmLoadApplGroupDetails(group);
  }
  const auto gf = std::find_if(group->fields.begin(), group->fields.end(), [&](const AdmApplGroupField& x) { return x.name == g; });
  std::vector<AdmFolderFieldSetting>& head = owner_->GetPermEntries().front().settings;
  const auto fs = std::find_if(head.begin(), head.end(), [&](const AdmFolderFieldSetting& s) { return fmName(s.field) == f; });
  if (gf == group->fields.end() || fs == head.end()) return;
  QvrFolderField& field = fs->field;
  std::string groupTypeText, folderTypeText;
  // Fields that are not text need both type and qualifier to match. The texts are only prepared
  // here and reported after the loop below, so a pair that is already mapped gets that message
  // first.
  if (!fmTextKind(field.type) && (field.type != gf->type || field.qual != gf->qual)) {
    groupTypeText = fmTypeText(gf->type, gf->qual);
    folderTypeText = fmTypeText(field.type, field.qual);
  }
  // Counts the rows joining this folder field to this application group; the same field's rows for
  // other groups do not matter.
  int inGroup = 0;
  for (long row = 0; row < rows->GetItemCount(); ++row) {
    if (cell(kFolderMapRows, row, 0) != f || cell(kFolderMapRows, row, 2) != a) continue;
    ++inGroup;
    if (cell(kFolderMapRows, row, 1) == g) {
      AdmShowFieldError2(this, kFmMappedAlready, f.c_str(), a.c_str(), kFolderMapField);
      return;
    }
  }
  if (!groupTypeText.empty() || !folderTypeText.empty()) {
    AdmShowFieldError2(this, kFmTypesDiffer, groupTypeText.c_str(), folderTypeText.c_str(), kFolderMapField);
    return;
  }
  // With map type 1 a field takes one group field per group, so a count of 1 already refuses.
  // Other types pass at 0 and 1 and are stopped at 2 by the next check.
  if (inGroup >= 1 && field.mapType == 1) {
    AdmShowFieldError2(this, kFmSingleMapped, f.c_str(), a.c_str(), kFolderMapField);
    return;
  }
  if (inGroup >= 2) {
    AdmShowFieldError2(this, kFmTwiceMapped, f.c_str(), a.c_str(), kFolderMapField);
    return;
  }
  // No holder's default may be longer than the group field holds.
  for (const AdmFolderPermEntry& e : owner_->GetPermEntries()) {
    // Holders can have settings of their own, so each entry is searched, not just the folder's.
    // With a group field length of 10, a default of 11 is refused; type S has both its values
    // measured, and types that are neither S nor text are not measured.
    for (const AdmFolderFieldSetting& s : e.settings) {
      if (fmName(s.field) != f) continue;
      const bool tooLong = (fmTextKind(s.field.type) && s.value1.size() > gf->stringLen) ||
                           (s.field.type == 'S' && (s.value1.size() > gf->stringLen || s.value2.size() > gf->stringLen));
      if (tooLong) {
        AdmShowError(kFmDefaultTooLong, {GuiArgText(f.c_str()), GuiArgText(""), GuiArgText(g.c_str())});
        return;
      }
    }
  }
  // A zero groupMask means no earlier mapping has set the operators. Taking the mask here makes it
  // non-zero, which keeps the next block from running: a mask of 0x000C gives a non-text field
  // 1025 and 1024, while a text field falls through to 1 and 1.
  if (fs->groupMask == 0 && !fmTextKind(field.type) && (gf->mask & 0x0004) != 0) {
    fs->groupMask = gf->mask;
    field.ops = 1025;
    field.defOp = 1024;
  }
  if (fs->groupMask == 0 && (gf->mask & 0x0008) != 0) {
    fs->groupMask = gf->mask;
    field.ops = 1;
    field.defOp = 1;
  }
  const long row = rows->InsertItem(rows->GetItemCount(), wxString::FromUTF8(f));
  rows->SetItem(row, 1, wxString::FromUTF8(g));
  rows->SetItem(row, 2, wxString::FromUTF8(a));
  // The sheet takes the group before the group field, unlike the column order. The row and this
  // entry must be added together, as FillRows rebuilds the rows from the sheet's list.
  owner_->AddMapEntry(f, a, g);
  fields->SetFocus();
  enable(kFolderMapAdd, false);
}

void CFFieldMapPage::RemoveMapping() {
  if (owner_->mode() == kAdmSheetView) return;
  wxListCtrl* rows = report(kFolderMapRows);
  const long row = rows->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0) return;
  // The three texts are read before the row is deleted, since together they identify the entry to
  // take out of the sheet's list.
  const std::string f = cell(kFolderMapRows, row, 0), g = cell(kFolderMapRows, row, 1), a = cell(kFolderMapRows, row, 2);
  rows->DeleteItem(row);
  owner_->RemoveMapEntry(f, &a, &g);
  enable(kFolderMapRemove, false);
}

// Returns false when a field of map type 2 or 3 has other than two group fields in a group where
// it is mapped. Groups in which it has no row are not looked at, because the check starts from the
// rows.
bool CFFieldMapPage::OnKillActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  wxListCtrl* rows = report(kFolderMapRows);
  const std::vector<AdmFolderFieldSetting>& head = owner_->GetPermEntries().front().settings;
  for (long row = 0; row < rows->GetItemCount(); ++row) {
    const std::string f = cell(kFolderMapRows, row, 0), a = cell(kFolderMapRows, row, 2);
    const auto fs = std::find_if(head.begin(), head.end(), [&](const AdmFolderFieldSetting& s) { return fmName(s.field) == f; });
    if (fs == head.end() || (fs->field.mapType != 2 && fs->field.mapType != 3)) continue;
    int rowsOfPair = 0;
    // The count includes the row being checked, so a lone mapping gives 1 and is refused, while a
    // complete pair gives 2 for both of its rows.
    for (long other = 0; other < rows->GetItemCount(); ++other)
      if (cell(kFolderMapRows, other, 0) == f && cell(kFolderMapRows, other, 2) == a) ++rowsOfPair;
    if (rowsOfPair != 2) {
      AdmShowError(kFmNeedsTwo, {GuiArgText(f.c_str()), GuiArgText(""), GuiArgText(a.c_str())});
      return false;
    }
  }
  return true;
}
