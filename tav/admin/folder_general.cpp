// The general page of the folder sheet: name, description, the notes search
// byte and the folder's application groups with, per group, the
// applications it covers. It checks its values whenever it is left, and its
// apply runs the sheet's OK sequence: the folder, its group links and field
// maps, its permissions and the change report.
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tav/admin/change_report.h"
#include "tav/admin/folder_sheet.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_common.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/screen.h"

using namespace adm_ids;

namespace fgeneral {

// Text ids shown by the page. The Exists and Missing pairs go together into AdmCheckServerRc after
// a server request, one pair for each kind of request.
constexpr int kFgNameEmpty = 54936, kFgBadCharacters = 54921, kFgTooLong = 62325, kFgNameTaken = 62193;
constexpr int kFgNoFields = 54852;
constexpr int kFgBusyLoading = 63950;
constexpr int kFgApplsTitle = 63510;
constexpr int kFgIdle = 57345;
constexpr int kFgAddExists = 62128, kFgAddMissing = 62127, kFgUpdateExists = 62142, kFgUpdateMissing = 62141;
constexpr int kFgLinkExists = 62180, kFgLinkMissing = 62179, kFgUnlinkExists = 62182, kFgUnlinkMissing = 62181;
constexpr int kFgMapExists = 62184, kFgMapMissing = 62183;
constexpr int kFgFolderNameKind = 5;
constexpr int kFgListMargin = 8;
// A server return code, not a text id: AddFolder and UpdateFolder compare it with the result of
// their request to tell a taken name from other failures.
constexpr int kFgDuplicate = 5;
// A mask of two bits, 0x10 and 0x04. It is tested with "!= 0", so either bit alone is enough: an
// authority of 0x10 passes just as 0x14 does.
constexpr uint16_t kFgAuthorityAll = 0x14;

// In update mode the name field is read-only for a folder whose loaded name equals one of these
// exactly.
constexpr const char* kFgSystemFolders[] = {"System Log", "System Migration", "System Data Distribution"};
constexpr int kFgViewDisabled[] = {1337, 1338, 1141, 1015, 1135, 1363, 1364, 1365,
                                 1992, 1294, 1352, 1342, 1343, 1673};

// Reads a fixed-size character field. It stops at the first zero byte or at size, so a field
// filled to its last byte without a terminator is not read past its end.
std::string fgText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Does nothing while there is no main frame or the frame has no status bar.
void fgStatus(const std::string& text) {
  if (CMainFrame* frame = CMainFrame::Instance())
    if (frame->GetStatusBar() != nullptr) frame->SetStatusText(wxString::FromUTF8(text), 0);
}

}  // namespace fgeneral

using namespace fgeneral;

CFGeneralPage::CFGeneralPage(CFolderSheet* sheet) : PropertyPage(kDialogFolderGeneral, "General"), owner_(sheet) {}

wxListBox* CFGeneralPage::list(int id) const { return dynamic_cast<wxListBox*>(item(id)); }

// Returns a pointer to the tree's own group, not a copy, so details loaded through it stay with
// the server node. Callers must handle null, which comes back without a server node or when no
// group has exactly this name.
AdmApplGroupNode* CFGeneralPage::cached(const std::string& name) const {
  AdmServerNode* node = owner_->serverNode();
  if (node == nullptr) return nullptr;
  for (AdmApplGroupNode& g : node->applGroups)
    if (g.name == name) return &g;
  return nullptr;
}

// Fills the controls and, for a loaded folder, also groups_ and the sheet's map entries, which the
// apply later compares with the definition. Without both lists and a server node it gives up
// before any handler is bound, ending the busy state first.
bool CFGeneralPage::OnInitPage() {
  GuiPositionDialog(owner_);
  GuiBeginBusy(kFgBusyLoading);
  const int mode = owner_->mode();
  AdmServerNode* node = owner_->serverNode();
  // CheckPage tests the same limits, 60 for the name and 120 for the description, once more with
  // the session before anything is sent.
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kFolderName))) edit->SetMaxLength(60);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kFolderDescription))) edit->SetMaxLength(120);
  wxListBox* free = list(kFolderGroupsFree);
  wxListBox* in = list(kFolderGroupsIn);
  if (free == nullptr || in == nullptr || node == nullptr) {
    GuiEndBusy();
    return false;
  }
  // Row widths are measured through this DC, so it needs the list's font before the first
  // AdmListBoxFitText.
  wxClientDC dc(free);
  dc.SetFont(free->GetFont());
  const bool all = (owner_->authority() & kFgAuthorityAll) != 0;
  // Decides which groups are offered in the free list: all of them with the full authority,
  // otherwise those on which the user holds the administer permission.
  auto mayUse = [&](AdmApplGroupNode& g) { return all || (owner_->GroupPerms(g) & kAdmFolderAdminister) != 0; };
  const QvrFolderInfo* def = owner_->GetDefinition();
  // A sheet without a definition starts like an add, whatever its mode: empty texts, option 'D'
  // and every usable group in the free list.
  if (mode == kAdmSheetAdd || def == nullptr) {
    option_ = 'D';
    if (auto* r = dynamic_cast<wxRadioButton*>(item(kFolderOptionD))) r->SetValue(true);
    for (AdmApplGroupNode& g : node->applGroups) {
      if (!mayUse(g)) continue;
      free->Append(wxString::FromUTF8(g.name));
      AdmListBoxFitText(free, &widestFree_, g.name.c_str(), dc, kFgListMargin);
    }
  } else {
    // The loaded byte is kept whole. It is rebuilt from the controls only when OnOption runs, so
    // an untouched option goes back to the server as it came.
    option_ = def->annSearch;
    name_ = fgText(def->name, sizeof def->name);
    description_ = fgText(def->description, sizeof def->description);
    setText(kFolderName, name_);
    setText(kFolderDescription, description_);
    // The masks are the letters themselves: 'D' is 0x44, 'H' 0x48 and 'A' 0x41. A byte of 0x54 is
    // 'D' with the 0x10 flag: it matches 0x44 and the check box is set as well. 'H' fails the
    // first test, since 0x48 & 0x44 is 0x40. With no match radio is 0 and no button is set.
    const int radio = (option_ & 0x44) == 0x44   ? kFolderOptionD
                      : (option_ & 0x48) == 0x48 ? kFolderOptionH
                      : (option_ & 0x41) == 0x41 ? kFolderOptionA
                                                 : 0;
    for (int id : {kFolderOptionD, kFolderOptionH, kFolderOptionA})
      if (auto* r = dynamic_cast<wxRadioButton*>(item(id))) r->SetValue(id == radio);
    setCheck(kFolderOptionFlag, (option_ & 0x10) != 0);
    // The index l must keep pace with the definition even when a group is skipped, because
    // def->maps is read with the same index. A group that is not in the tree, or that the user may
    // not use, gets neither a row nor an entry in groups_.
    for (uint16_t l = 0; def->groups != nullptr && l < def->groupCount; ++l) {
      const QvrAppGroupInfo& g = def->groups[l];
      AdmApplGroupNode* c = nullptr;
      for (AdmApplGroupNode& n : node->applGroups)
        if (n.agid == g.agid) c = &n;
      if (c == nullptr) continue;
      // Viewing asks for less than changing: bit 0x01 is enough in view mode, the other modes need
      // the administer permission.
      const uint16_t need = mode == kAdmSheetView ? 0x01 : kAdmFolderAdminister;
      if (!all && (owner_->GroupPerms(*c) & need) == 0) continue;
      in->Append(wxString::FromUTF8(c->name));
      AdmListBoxFitText(in, &widestIn_, c->name.c_str(), dc, kFgListMargin);
      // An empty field list is taken to mean that the group's details are not loaded yet. Loading
      // has to come first, as the applications and fields are read right below.
      if (c->fields.empty()) {
        wxBusyCursor wait;
        AdmLoadApplGroupDetails(c);
      }
      AdmFolderGroupEntry entry;
      entry.agid = c->agid;
      entry.name = c->name;
      // A non-zero reserved marks a link limited to the listed applications. The vector chosen
      // runs parallel to c->apps: with applications A, B, C and only B listed it becomes false,
      // true, false. Without the restriction every entry is true.
      entry.restricted = !c->apps.empty() && g.reserved != 0;
      for (const AdmApplNode& a : c->apps) {
        bool chosen = true;
        if (entry.restricted) {
          chosen = false;
          for (uint16_t k = 0; g.apps != nullptr && k < g.appCount; ++k)
            if (a.name == fgText(g.apps[k].name, sizeof g.apps[k].name)) chosen = true;
        }
        entry.chosen.push_back(chosen);
      }
      groups_.push_back(std::move(entry));
      // The maps run parallel to def->groups, and the entries inside one map parallel to
      // def->fields. Each entry can name two group fields for one folder field.
      const QvrFolderGroupMaps* maps = def->maps != nullptr ? &def->maps[l] : nullptr;
      for (uint16_t k = 0; maps != nullptr && maps->entries != nullptr && k < def->fieldCount && k < maps->count; ++k) {
        const std::string field = fgText(def->fields[k].name, sizeof def->fields[k].name);
        for (uint16_t index : {maps->entries[k].index1, maps->entries[k].index2}) {
          // These two values are markers, not positions in a field list, so they must not be used
          // as an index.
          if (index == kAdmMapNone || index == kAdmMapSegment) continue;
          std::string groupField;
          // The index is turned into a name, first by the field list that came with the
          // definition, then by the tree's. An index outside both is passed over.
          // ApplyGroupsAndMaps later turns the names back into indexes.
          if (g.fields != nullptr && index < g.fieldCount)
            groupField = fgText(g.fields[index].name, sizeof g.fields[index].name);
          else if (index < c->fields.size())
            groupField = c->fields[index].name;
          else
            continue;
          owner_->AddMapEntry(field, c->name, groupField);
        }
      }
    }
    // This runs after the folder's own list is filled, since a group with a row there must not be
    // offered again. The name comparison is case-sensitive.
    for (AdmApplGroupNode& g : node->applGroups) {
      if (in->FindString(wxString::FromUTF8(g.name), true) != wxNOT_FOUND || !mayUse(g)) continue;
      free->Append(wxString::FromUTF8(g.name));
      AdmListBoxFitText(free, &widestFree_, g.name.c_str(), dc, kFgListMargin);
    }
  }
  if (mode == kAdmSheetUpdate) {
    for (const char* system : kFgSystemFolders)
      if (name_ == system)
        if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kFolderName))) edit->SetEditable(false);
  } else if (mode == kAdmSheetView) {
    for (int id : kFgViewDisabled) enable(id, false);
  }
  // No row is selected yet; OnFreeSelect and OnInSelect enable the buttons that suit a selection.
  for (int id : {kFolderGroupAdd, kFolderGroupRemove, kFolderGroupAppls}) enable(id, false);
  if (wxWindow* name = item(kFolderName)) name->SetFocus();

  for (int id : {kFolderOptionH, kFolderOptionD, kFolderOptionA})
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnOption(); }, id);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnOption(); }, kFolderOptionFlag);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddGroups(); }, kFolderGroupAdd);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveGroup(); }, kFolderGroupRemove);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenAppls(); }, kFolderGroupAppls);
  free->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnFreeSelect(); });
  in->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnInSelect(); });
  free->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
    if (owner_->mode() != kAdmSheetView) AddGroups();
  });
  // RemoveGroup tests the mode itself, so a double click in view mode changes nothing.
  in->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { RemoveGroup(); });
  // ShowFocused puts the selected name into the status bar, and leaving either list puts the idle
  // text back. Skip lets the control do its own focus handling, which wxWidgets needs for focus
  // events.
  for (wxListBox* box : {free, in})
    box->Bind(wxEVT_KILL_FOCUS, [](wxFocusEvent& e) {
      fgStatus(GuiLoadTextString(kFgIdle));
      e.Skip();
    });
  GuiEndBusy();
  return true;
}

// Builds the byte anew from the controls, dropping whatever else the loaded one held. 'H' with the
// flag gives 0x48 | 0x10 = 0x58; with no button set the letter part is 0.
void CFGeneralPage::OnOption() {
  auto on = [this](int id) {
    auto* r = dynamic_cast<wxRadioButton*>(item(id));
    return r != nullptr && r->GetValue();
  };
  option_ = on(kFolderOptionD) ? 'D' : on(kFolderOptionH) ? 'H' : on(kFolderOptionA) ? 'A' : 0;
  if (getCheck(kFolderOptionFlag)) option_ |= 0x10;
}

// Shows the first selected row only. Without a selection the status text is left as it is.
void CFGeneralPage::ShowFocused(int id) {
  wxListBox* box = list(id);
  if (box == nullptr) return;
  wxArrayInt rows;
  const int n = box->GetSelections(rows);
  if (n > 0) fgStatus(box->GetString(static_cast<unsigned>(rows[0])).utf8_string());
}

// Only one of the two lists holds a selection at a time, so the buttons always refer to one side.
// A selection here clears the other list and switches off its two buttons.
void CFGeneralPage::OnFreeSelect() {
  wxListBox* free = list(kFolderGroupsFree);
  wxArrayInt rows;
  const bool any = free->GetSelections(rows) > 0;
  enable(kFolderGroupAdd, any && owner_->mode() != kAdmSheetView);
  if (any) {
    list(kFolderGroupsIn)->SetSelection(wxNOT_FOUND);
    enable(kFolderGroupRemove, false);
    enable(kFolderGroupAppls, false);
  }
  ShowFocused(kFolderGroupsFree);
}

void CFGeneralPage::OnInSelect() {
  wxListBox* free = list(kFolderGroupsFree);
  free->DeselectAll();
  enable(kFolderGroupAdd, false);
  const int row = list(kFolderGroupsIn)->GetSelection();
  enable(kFolderGroupRemove, row != wxNOT_FOUND && owner_->mode() != kAdmSheetView);
  const AdmApplGroupNode* g =
      row != wxNOT_FOUND ? cached(list(kFolderGroupsIn)->GetString(static_cast<unsigned>(row)).utf8_string()) : nullptr;
  // This button does not depend on the mode: in view mode the applications can still be opened,
  // and the dialog is then told not to change them. A group without applications has nothing to
  // show.
  enable(kFolderGroupAppls, g != nullptr && !g->apps.empty());
  ShowFocused(kFolderGroupsIn);
}

// A newly added group starts unrestricted with every application chosen. The details are loaded
// before chosen is sized, because its length comes from group.apps.
void CFGeneralPage::TakeGroup(AdmApplGroupNode& group) {
  if (group.fields.empty()) {
    wxBusyCursor wait;
    AdmLoadApplGroupDetails(&group);
  }
  AdmFolderGroupEntry entry;
  entry.agid = group.agid;
  entry.name = group.name;
  entry.restricted = false;
  entry.chosen.assign(group.apps.size(), true);
  groups_.push_back(std::move(entry));
}

// Moves the selected rows into the folder's list and takes each group into groups_. Nothing
// reaches the server before the apply.
void CFGeneralPage::AddGroups() {
  if (owner_->mode() == kAdmSheetView) return;
  wxListBox* free = list(kFolderGroupsFree);
  wxListBox* in = list(kFolderGroupsIn);
  wxArrayInt rows;
  free->GetSelections(rows);
  if (rows.empty()) return;
  wxClientDC dc(in);
  dc.SetFont(in->GetFont());
  for (int row : rows) {
    const std::string name = free->GetString(static_cast<unsigned>(row)).utf8_string();
    in->Append(wxString::FromUTF8(name));
    AdmListBoxFitText(in, &widestIn_, name.c_str(), dc, kFgListMargin);
    if (AdmApplGroupNode* g = cached(name)) TakeGroup(*g);
  }
  // Rows are deleted from the highest down, since a deletion moves the later rows up. With rows 1
  // and 3 selected, deleting 1 first would turn 3 into 2.
  std::sort(rows.begin(), rows.end());
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) free->Delete(static_cast<unsigned>(*it));
  free->SetSelection(wxNOT_FOUND);
  // The widest row may be among those just deleted, so the width is taken again from the whole
  // list.
  AdmListBoxFitAll(free, &widestFree_, dc, kFgListMargin);
  enable(kFolderGroupAdd, false);
}

// Besides moving the row back, this clears what the sheet holds about the group: its field
// mappings, its entry in groups_ and its role as segment group. The server link is removed later,
// by UpdateFolder.
void CFGeneralPage::RemoveGroup() {
  if (owner_->mode() == kAdmSheetView) return;
  wxListBox* free = list(kFolderGroupsFree);
  wxListBox* in = list(kFolderGroupsIn);
  const int row = in->GetSelection();
  if (row == wxNOT_FOUND) return;
  const std::string name = in->GetString(static_cast<unsigned>(row)).utf8_string();
  wxClientDC dc(free);
  dc.SetFont(free->GetFont());
  free->Append(wxString::FromUTF8(name));
  AdmListBoxFitText(free, &widestFree_, name.c_str(), dc, kFgListMargin);
  in->Delete(static_cast<unsigned>(row));
  in->SetSelection(wxNOT_FOUND);
  AdmListBoxFitAll(in, &widestIn_, dc, kFgListMargin);
  if (AdmApplGroupNode* g = cached(name))
    if (g->fields.empty()) {
      wxBusyCursor wait;
      AdmLoadApplGroupDetails(g);
    }
  // Every mapping onto the group goes with it.
  std::vector<AdmFolderMapEntry> maps = owner_->GetMapEntries();
  // The loop runs over a copy, because RemoveMapEntry takes entries out of the sheet's own list.
  // The pointers passed in point into the copy and stay valid during the call.
  for (const AdmFolderMapEntry& m : maps)
    if (m.group == name) owner_->RemoveMapEntry(m.folderField, &m.group, &m.groupField);
  // With the entry gone, UpdateFolder finds no match for the group's agid and unlinks it.
  std::erase_if(groups_, [&](const AdmFolderGroupEntry& e) { return e.name == name; });
  if (owner_->segmentGroup == name) owner_->segmentGroup.clear();
  enable(kFolderGroupRemove, false);
  enable(kFolderGroupAppls, false);
}

void CFGeneralPage::OpenAppls() {
  wxListBox* in = list(kFolderGroupsIn);
  const int row = in->GetSelection();
  if (row == wxNOT_FOUND) return;
  const std::string name = in->GetString(static_cast<unsigned>(row)).utf8_string();
  AdmApplGroupNode* g = cached(name);
  if (g == nullptr) return;
  for (AdmFolderGroupEntry& e : groups_) {
    if (e.name != name) continue;
    // The dialog reads chosen by application index. If the vector is shorter than the application
    // list, the added places count as chosen.
    e.chosen.resize(g->apps.size(), true);
    // The dialog gets a reference to the entry in groups_ and writes to it on OK, so nothing has
    // to be copied back here.
    CFolderApplsDlg dialog(owner_, *g, e, owner_->mode() == kAdmSheetView);
    dialog.doModal();
    return;
  }
}

bool CFGeneralPage::OnKillActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  return CheckPage();
}

// Reads both texts into name_ and description_, which the apply sends, and then stops at the first
// rule that fails. The members keep the text just read even when it is refused.
bool CFGeneralPage::CheckPage() {
  wxBusyCursor wait;
  name_ = getText(kFolderName);
  description_ = getText(kFolderDescription);
  // Reports the error at its control and returns false, so that each check can end the function in
  // one statement.
  auto refuse = [this](int text, const std::string& insert, int control) {
    AdmShowFieldError(this, text, GuiArgText(insert.c_str()), control);
    return false;
  };
  if (name_.empty() || AdmIsBlank(name_.c_str())) return refuse(kFgNameEmpty, "", kFolderName);
  if (AdmHasNoSpecialChars(name_.c_str(), kFgFolderNameKind) == 0) return refuse(kFgBadCharacters, name_, kFolderName);
  QvrSession* session = owner_->session();
  if (AdmTextFitsField(session, name_.c_str(), 60) == 0) return refuse(kFgTooLong, name_, kFolderName);
  if (!description_.empty() && AdmTextFitsField(session, description_.c_str(), 120) == 0)
    return refuse(kFgTooLong, description_, kFolderDescription);
  if (AdmListNameTaken(name_, owner_->mode() == kAdmSheetUpdate)) return refuse(kFgNameTaken, name_, kFolderName);
  return true;
}

// The checks come first, then one of the two server sequences. A return of false means that a
// check refused the values or that AddFolder or UpdateFolder gave up.
bool CFGeneralPage::OnApply() {
  if (owner_->mode() == kAdmSheetView) return true;
  // OK pressed on another page: this one was not checked on leaving it.
  if (owner_->activeIndex() != 0 && !CheckPage()) {
    owner_->setActivePage(0);
    return false;
  }
  // The first permission entry holds the folder's own fields, and the list must not be empty here,
  // since front() needs an entry. A folder without fields is refused and the sheet turns to its
  // field page.
  if (owner_->GetPermEntries().front().settings.empty()) {
    AdmShowError(kFgNoFields);
    owner_->ShowPage(owner_->fieldPage());
    return false;
  }
  GuiBeginBusy(kFgBusyLoading);
  // The page takes no input while the requests run. Both ways out of the two functions come back
  // here, so it is enabled again after a failure too.
  Enable(false);
  const bool done = owner_->addMode() ? AddFolder() : UpdateFolder();
  Enable(true);
  GuiEndBusy();
  return done;
}

// The record does not own its fields: r.fields points into packed. The caller must keep packed
// alive and unchanged as long as the record is used, which is why both functions declare the two
// side by side.
void CFGeneralPage::FillRecord(QvrFolderInfo& r, AdmPackedFolderFields& packed) const {
  r = QvrFolderInfo{};
  std::snprintf(r.name, sizeof r.name, "%s", name_.c_str());
  std::snprintf(r.description, sizeof r.description, "%s", description_.c_str());
  r.annSearch = option_;
  const AdmFolderPermEntry& head = owner_->GetPermEntries().front();
  for (size_t i = 0; i < head.settings.size(); ++i) AdmPackFolderField(i, packed, head.settings[i]);
  r.fieldCount = static_cast<uint16_t>(packed.fields.size());
  r.fields = packed.fields.empty() ? nullptr : packed.fields.data();
  // The first permission entry travels inside the folder record itself, under id 0. AddFolder
  // therefore starts its permission loop at the second entry.
  r.perm.id = 0;
  r.perm.perms = head.perms;
  r.perm.hits = static_cast<uint32_t>(head.hits);
}

// Returns false only while the folder does not exist yet. Once the server has accepted it, a
// failing link or permission is reported but the folder stays and the result is true.
bool CFGeneralPage::AddFolder() {
  QvrFolderInfo record{};
  AdmPackedFolderFields packed;
  FillRecord(record, packed);
  QvrSession* session = owner_->session();
  QvrReqRc rc = QVR_RC_OK;
  {
    wxBusyCursor wait;
    rc = QvrReq_AddFolder(session, &record);
  }
  // Handled before the general check so that the user lands on the name field and can try another
  // name.
  if (rc == kFgDuplicate) {
    owner_->setActivePage(0);
    AdmShowFieldError(this, kFgNameTaken, GuiArgText(name_.c_str()), kFolderName);
    return false;
  }
  if (AdmCheckServerRc(rc, name_.c_str(), kFgAddExists, kFgAddMissing, session) != 0) return false;
  AdmServerNode* node = owner_->serverNode();
  AdmFolderNode added;
  added.name = name_;
  added.description = description_;
  // FillRecord leaves fid at 0; the number read here, and used by all later requests, is the one
  // the add request put into the record.
  added.fid = record.fid;
  node->folders.push_back(std::move(added));
  AdmListAddedObject(name_.c_str(), kAdmFolders, description_.c_str());
  // Permissions are sent only if the group links went through.
  if (ApplyGroupsAndMaps(record) == QVR_RC_OK) {
    std::vector<AdmFolderPermEntry>& perms = owner_->GetPermEntries();
    const std::string self = owner_->selfId();
    QvrReqRc last = QVR_RC_OK;
    wxBusyCursor wait;
    // Entry 0 went out with the folder record. The loop ends at the first request that fails.
    for (size_t i = 1; i < perms.size() && last == QVR_RC_OK; ++i) {
      AdmFolderPermEntry& e = perms[i];
      // An entry marked as having its own settings but holding none must be filled before its
      // fields are packed below; otherwise the row would go out with a field count of 0.
      if ((e.perms & kAdmFolderOwnSettings) != 0 && e.settings.empty()) {
        // The copy's holder reads its settings from the folder it was copied from.
        const QvrFolderInfo* source = owner_->GetDefinition();
        last = AdmFetchHolderFieldSettings(source != nullptr ? source->fid : record.fid, e, false);
        if (last != QVR_RC_OK) break;
      }
      // The server gives the user who adds the folder his permission himself.
      if (e.name == self) continue;
      QvrFolderInfo row{};
      row.fid = record.fid;
      std::snprintf(row.name, sizeof row.name, "%s", name_.c_str());
      row.perm.id = static_cast<uint32_t>(e.id);
      row.perm.perms = e.perms;
      row.perm.hits = static_cast<uint32_t>(e.hits);
      // Declared inside the loop so that each holder starts with an empty set, and outside the
      // inner block because row.fields points into it until the request has been made.
      AdmPackedFolderFields own;
      if ((e.perms & kAdmFolderOwnSettings) != 0) {
        for (size_t k = 0; k < e.settings.size(); ++k) AdmPackFolderField(k, own, e.settings[k]);
        row.fieldCount = static_cast<uint16_t>(own.fields.size());
        row.fields = own.fields.empty() ? nullptr : own.fields.data();
      }
      last = QvrReq_AddFolderPerm(session, &row, e.id);
      AdmCheckServerRc(last, e.name.c_str(), 62156, 62155, session);
    }
  }
  // Written even if a link or permission request failed, since the folder itself has been added.
  AdmWriteFolderChangeReport(owner_, name_, record.fid, kAdmFolderChange.add);
  return true;
}

// Works from the difference between the loaded definition, which stays unchanged as the old state,
// and what the sheet holds now. Without a definition there is nothing to compare with and it
// returns false.
bool CFGeneralPage::UpdateFolder() {
  const QvrFolderInfo* def = owner_->GetDefinition();
  if (def == nullptr) return false;
  QvrFolderInfo record{};
  AdmPackedFolderFields packed;
  FillRecord(record, packed);
  record.fid = def->fid;
  QvrSession* session = owner_->session();
  QvrReqRc rc = QVR_RC_OK;
  {
    wxBusyCursor wait;
    rc = QvrReq_UpdateFolder(session, &record);
  }
  const std::string& loadedName = owner_->loadedName();
  // The code counts as a name clash only if the name was changed. With the loaded name it falls
  // through to the general check.
  if (rc == kFgDuplicate && name_ != loadedName) {
    owner_->setActivePage(0);
    AdmShowFieldError(this, kFgNameTaken, GuiArgText(name_.c_str()), kFolderName);
    return false;
  }
  if (AdmCheckServerRc(rc, name_.c_str(), kFgUpdateExists, kFgUpdateMissing, session) != 0) return false;
  AdmServerNode* node = owner_->serverNode();
  if (ApplyGroupsAndMaps(record) == QVR_RC_OK) {
    // The groups that left the folder are unlinked; a group the user may
    // not administer stays.
    QvrReqRc unlink = QVR_RC_OK;
    wxBusyCursor wait;
    for (uint16_t l = 0; def->groups != nullptr && l < def->groupCount && unlink == QVR_RC_OK; ++l) {
      const QvrAppGroupInfo& g = def->groups[l];
      const std::string name = fgText(g.name, sizeof g.name);
      if (std::any_of(groups_.begin(), groups_.end(), [&](const AdmFolderGroupEntry& e) { return e.agid == g.agid; }))
        continue;
      AdmApplGroupNode* c = nullptr;
      for (AdmApplGroupNode& n : node->applGroups)
        if (n.agid == g.agid) c = &n;
      if (c == nullptr) continue;
      // OnInitPage gave such a group no entry in groups_, so its absence there does not mean the
      // user removed it. The same permission test tells the two cases apart.
      if ((owner_->authority() & kFgAuthorityAll) == 0 && (owner_->GroupPerms(*c) & kAdmFolderAdminister) == 0) continue;
      // The last argument is an application's aid elsewhere; 0 addresses the link of the whole
      // group.
      unlink = QvrReq_DeleteFolderApplGroup(session, static_cast<int32_t>(def->fid), static_cast<int32_t>(g.agid), 0);
      AdmCheckServerRc(unlink, c->name.c_str(), kFgUnlinkExists, kFgUnlinkMissing, session);
    }
  }
  // The report is written before the permissions are applied, but sent only after them and after
  // the tree is up to date, and only if the writing succeeded.
  const bool reported = AdmWriteFolderChangeReport(owner_, name_, def->fid, kAdmFolderChange.update);
  AdmApplyFolderPermissions(name_, def->fid);
  for (AdmFolderNode& f : node->folders) {
    // The tree still carries the old name, so the search uses the loaded one.
    if (f.name != loadedName) continue;
    // Both comparisons must be made before the node takes the new values, or they would find no
    // difference.
    const bool renamed = name_ != loadedName, described = f.description != description_;
    f.name = name_;
    f.description = description_;
    AdmListUpdatedObject(renamed, name_.c_str(), described, description_.c_str());
    break;
  }
  if (reported)
    AdmSendChangeReport(node, kAdmFolderChange.update, name_.c_str(), static_cast<int32_t>(def->fid), nullptr, -1);
  return true;
}

// Brings each group's link, field map and application list in line with groups_. A group the
// loaded folder already had is changed by its differences, any other is added in full. The
// record's fields must still be alive, as they set the order of the map. Returns QVR_RC_OK when
// nothing had to be sent.
QvrReqRc CFGeneralPage::ApplyGroupsAndMaps(const QvrFolderInfo& sent) {
  const QvrFolderInfo* def = owner_->GetDefinition();
  const bool update = owner_->mode() == kAdmSheetUpdate && def != nullptr;
  const uint32_t fid = sent.fid;
  QvrSession* session = owner_->session();
  QvrReqRc last = QVR_RC_OK;
  wxBusyCursor wait;
  for (AdmFolderGroupEntry& entry : groups_) {
    AdmApplGroupNode* g = cached(entry.name);
    if (g == nullptr) continue;
    // One place per field of the sent record, in the same order, with both indexes empty at first.
    // The server gets the map by position, without field names.
    std::vector<QvrFolderFieldMap> map(sent.fieldCount, QvrFolderFieldMap{kAdmMapNone, kAdmMapNone});
    if (g->fields.empty()) AdmLoadApplGroupDetails(g);
    auto fieldIndex = [&](const std::string& name) -> int {
      for (uint16_t k = 0; sent.fields != nullptr && k < sent.fieldCount; ++k)
        if (name == fgText(sent.fields[k].name, sizeof sent.fields[k].name)) return k;
      return -1;
    };
    // In the segment group, fields of type 'R' carry the segment marker instead of a field index.
    // The mapping loop below leaves fields of that type alone, so the marker is not overwritten.
    if (!owner_->segmentGroup.empty() && owner_->segmentGroup == entry.name)
      for (uint16_t k = 0; k < sent.fieldCount; ++k)
        if (sent.fields[k].type == 'R') map[k].index1 = kAdmMapSegment;
    for (const AdmFolderMapEntry& m : owner_->GetMapEntries()) {
      if (m.group != entry.name) continue;
      int groupField = -1;
      for (size_t i = 0; i < g->fields.size(); ++i)
        if (g->fields[i].name == m.groupField) {
          groupField = static_cast<int>(i);
          break;
        }
      const int k = fieldIndex(m.folderField);
      if (groupField < 0 || k < 0 || sent.fields[k].type == 'R') continue;
      // The first mapping of a folder field fills index1 and a second one index2. A folder field
      // mapped to group fields 2 and 5, in that order, gives 2 and 5; mapped to field 2 alone, it
      // gives 2 and kAdmMapNone.
      if (map[k].index1 == kAdmMapNone)
        map[k].index1 = static_cast<uint16_t>(groupField);
      else
        map[k].index2 = static_cast<uint16_t>(groupField);
    }
    // Position of the group in the loaded definition, or -1 if it was not linked before. Outside
    // update mode it stays -1, so every group is added.
    int loaded = -1;
    for (uint16_t l = 0; update && def->groups != nullptr && l < def->groupCount; ++l)
      if (def->groups[l].agid == entry.agid) loaded = l;
    const auto agid = static_cast<int32_t>(entry.agid);
    if (loaded >= 0) {
      const QvrAppGroupInfo& lg = def->groups[loaded];
      const QvrFolderGroupMaps* lm = def->maps != nullptr ? &def->maps[loaded] : nullptr;
      // Compares by position, so a changed field count or two swapped indexes also count as a
      // difference. An unchanged map costs no request; a changed one is sent whole.
      bool differs = lm == nullptr || lm->count != map.size();
      for (size_t k = 0; !differs && k < map.size(); ++k)
        differs = lm->entries == nullptr || lm->entries[k].index1 != map[k].index1 || lm->entries[k].index2 != map[k].index2;
      if (differs) {
        last = QvrReq_UpdateFolderApplGroup(session, static_cast<int32_t>(fid), agid, static_cast<uint16_t>(map.size()),
                                            map.empty() ? nullptr : map.data());
        AdmCheckServerRc(last, entry.name.c_str(), kFgMapExists, kFgMapMissing, session);
      }
      const bool r = entry.restricted, wasRestricted = lg.reserved != 0;
      for (size_t a = 0; a < g->apps.size() && last == QVR_RC_OK; ++a) {
        const AdmApplNode& app = g->apps[a];
        bool w = false;
        for (uint16_t k = 0; lg.apps != nullptr && k < lg.appCount; ++k)
          if (app.name == fgText(lg.apps[k].name, sizeof lg.apps[k].name)) w = true;
        // Lifting a restriction makes this false for every application: the single links go and
        // the group link alone remains.
        const bool s = a < entry.chosen.size() && entry.chosen[a] && !(!r && wasRestricted);
        // A single link is added if it was not there, or if the restriction is new. Restricted
        // from B to B and C, only C is added. Going from unrestricted to A alone, A is added even
        // if the definition listed it, and the others need no delete because wasRestricted is
        // false.
        if (s && (!w || (r && !wasRestricted))) {
          last = QvrReq_AddFolderApplGroup(session, static_cast<int32_t>(fid), agid, static_cast<int32_t>(app.aid), 0, nullptr);
          AdmCheckServerRc(last, entry.name.c_str(), kFgLinkExists, kFgLinkMissing, session);
        } else if (!s && w && wasRestricted) {
          last = QvrReq_DeleteFolderApplGroup(session, static_cast<int32_t>(fid), agid, static_cast<int32_t>(app.aid));
          AdmCheckServerRc(last, entry.name.c_str(), kFgUnlinkExists, kFgUnlinkMissing, session);
        }
      }
      continue;
    }
    // The group link with its map goes first, under aid 0. Only a restricted group then gets one
    // further link per chosen application, sent without a map; an unrestricted one is complete
    // after this request.
    last = QvrReq_AddFolderApplGroup(session, static_cast<int32_t>(fid), agid, 0, static_cast<uint16_t>(map.size()),
                                     map.empty() ? nullptr : map.data());
    AdmCheckServerRc(last, entry.name.c_str(), kFgLinkExists, kFgLinkMissing, session);
    for (size_t a = 0; entry.restricted && a < g->apps.size() && last == QVR_RC_OK; ++a) {
      if (a >= entry.chosen.size() || !entry.chosen[a]) continue;
      last = QvrReq_AddFolderApplGroup(session, static_cast<int32_t>(fid), agid, static_cast<int32_t>(g->apps[a].aid), 0,
                                       nullptr);
      AdmCheckServerRc(last, entry.name.c_str(), kFgLinkExists, kFgLinkMissing, session);
    }
  }
  return last;
}

// ---- The applications of one group -------------------------------------------------------------

CFolderApplsDlg::CFolderApplsDlg(wxWindow* parent, const AdmApplGroupNode& group, AdmFolderGroupEntry& entry, bool view)
    : Dialog(kDialogFolderAppls, parent), group_(group), entry_(entry), view_(view) {}

wxListBox* CFolderApplsDlg::list(int id) const { return dynamic_cast<wxListBox*>(item(id)); }

// Splits the group's applications between the two lists by the entry's chosen flags. An
// application beyond the end of the flags counts as not chosen.
bool CFolderApplsDlg::OnInitDialog() {
  GuiPositionDialog(this);
  GuiMsgArg what = GuiArgText(group_.name.c_str());
  SetTitle(wxString::FromUTF8(GuiFormatMessageText(GuiLoadTextString(kFgApplsTitle), 0, &what, 1)));
  wxListBox* out = list(kFolderApplsOut);
  wxListBox* in = list(kFolderApplsIn);
  if (out == nullptr || in == nullptr) return false;
  for (size_t a = 0; a < group_.apps.size(); ++a) {
    const bool chosen = a < entry_.chosen.size() && entry_.chosen[a];
    (chosen ? in : out)->Append(wxString::FromUTF8(group_.apps[a].name));
  }
  enable(kFolderApplsChoose, false);
  enable(kFolderApplsDrop, false);
  // The list of chosen applications stays enabled, so it can still be looked through in view mode.
  if (view_)
    for (int id : {kFolderApplsOut, 1681}) enable(id, false);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Move(true); }, kFolderApplsChoose);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Move(false); }, kFolderApplsDrop);
  out->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { Move(true); });
  in->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { Move(false); });
  out->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { Rules(kFolderApplsOut); });
  in->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { Rules(kFolderApplsIn); });
  return true;
}

// Keeps the selection in one list at a time and sets the buttons to match.
void CFolderApplsDlg::Rules(int id) {
  if (view_) return;
  wxListBox* out = list(kFolderApplsOut);
  wxListBox* in = list(kFolderApplsIn);
  wxArrayInt rows;
  if (id == kFolderApplsOut) {
    const bool any = out->GetSelections(rows) > 0;
    enable(kFolderApplsChoose, any);
    if (any) {
      in->DeselectAll();
      enable(kFolderApplsDrop, false);
    }
  } else {
    out->DeselectAll();
    enable(kFolderApplsChoose, false);
    const int n = in->GetSelections(rows);
    // The drop button is off when every row is selected, as the list must not become empty: of
    // three applications, two can be dropped at once but not all three.
    enable(kFolderApplsDrop, n > 0 && n < static_cast<int>(in->GetCount()));
  }
}

// A double click gets here without passing the buttons, so the mode and the row count are tested
// again.
void CFolderApplsDlg::Move(bool choose) {
  if (view_) return;
  wxListBox* from = list(choose ? kFolderApplsOut : kFolderApplsIn);
  wxListBox* to = list(choose ? kFolderApplsIn : kFolderApplsOut);
  wxArrayInt rows;
  from->GetSelections(rows);
  // At least one application stays in the folder.
  if (rows.empty() || (!choose && rows.size() >= from->GetCount())) return;
  std::sort(rows.begin(), rows.end());
  for (int row : rows) to->Append(from->GetString(static_cast<unsigned>(row)));
  // Deleted from the highest row down, so that the positions still to come do not shift.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) from->Delete(static_cast<unsigned>(*it));
  from->SetSelection(wxNOT_FOUND);
  enable(choose ? kFolderApplsChoose : kFolderApplsDrop, false);
}

// The entry is written only here, so leaving the dialog any other way keeps the old choice. All
// applications start as chosen, and each one found in the left-out list is cleared and makes the
// entry restricted. With B left out of A, B, C the result is true, false, true; with nothing left
// out the group is unrestricted again.
void CFolderApplsDlg::OnOK() {
  wxListBox* out = list(kFolderApplsOut);
  entry_.restricted = false;
  entry_.chosen.assign(group_.apps.size(), true);
  for (size_t a = 0; a < group_.apps.size() && out != nullptr; ++a) {
    if (out->FindString(wxString::FromUTF8(group_.apps[a].name), true) == wxNOT_FOUND) continue;
    entry_.chosen[a] = false;
    entry_.restricted = true;
  }
  endDialog(ostrell::ui::kIdOk);
}
