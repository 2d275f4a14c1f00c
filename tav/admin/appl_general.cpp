// The general page of the application sheet: the application's name and
// description, the application group it belongs to and the group's free
// application identifiers. It checks its values whenever it is left and runs
// the sheet's OK processing.
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tav/admin/appl_sheet.h"
#include "tav/admin/choose_group_dialog.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/env/globals.h"

using namespace adm_ids;

namespace applgeneral {

using ostrell::ui::TextId;

// Moves an application's values between the controls and the sheet. OnInitPage fills the controls
// by the sheet's mode, OnChooseGroup takes over another group, and FillIdentifiers offers the
// identifiers left in it. CheckPage is the way back: it tests the values against the chosen group
// and the admin list, and writes name, description and identifier to the sheet only after the last
// test has passed. OnKillActive and OnApply both rely on it, and OnApply then hands over to the
// sheet's ApplyChanges. The sheet owns the chosen group and the identifier, so the methods read
// them there each time.
constexpr TextId kApgNoGroup{62039}, kApgNameEmpty{54904}, kApgBadCharacters{54921}, kApgTooLong{62325}, kApgNameTaken{62197};
constexpr TextId kApgBusyLoading{63950};
constexpr int kApgApplNameKind = 2;
constexpr size_t kApgNameMax = 60, kApgDescriptionMax = 120;
constexpr int kApgViewDisabled[] = {1139, 1141, 1329, 1294, 1140, 1015, 1293, 1682, 1328};
// Field type indexes whose values the loader strips of separators.
constexpr int kApgLastWholeNumberIndex = 2, kApgDecimalIndex = 3;

// The read is bounded by the array size, so a field filled to its last byte without a closing zero
// is still taken correctly.
std::string apgFixedText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Values of a fixed-length identifier field are kept padded with blanks;
// an application holds its identifier without them.
std::string apgIdentifier(const std::string& value) {
  // "AB  " gives end 1 and so "AB"; a value of blanks only, or an empty one, gives npos and
  // becomes the empty string.
  const size_t end = value.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : value.substr(0, end + 1);
}

// The comparison is exact, letter case included. OnInitPage uses it to keep the names of
// applications in these two groups from being edited.
bool apgIsSystemGroup(const std::string& name) { return name == "System Log" || name == "System Migration"; }

}  // namespace applgeneral

using namespace applgeneral;

CApplGeneralPage::CApplGeneralPage(CApplSheet* sheet) : PropertyPage(kDialogApplGeneral, "General"), owner_(sheet) {}

void CApplGeneralPage::showIdentifiers(bool on) {
  for (int id : {int(kApplIdentifiers), int(kApplIdentifiersLabel)})
    if (wxWindow* w = item(id)) w->Show(on);
  // Hiding also empties the list, so identifiers of one group cannot linger when the list is shown
  // again for another.
  if (!on)
    if (auto* list = dynamic_cast<wxChoice*>(item(kApplIdentifiers))) list->Clear();
  Layout();
}

bool CApplGeneralPage::OnInitPage() {
  GuiPositionDialog(owner_);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kApplName))) edit->SetMaxLength(kApgNameMax);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kApplDescription))) edit->SetMaxLength(kApgDescriptionMax);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kApplGroupShown))) edit->SetEditable(false);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnChooseGroup(); }, kApplChooseGroup);
  const int mode = owner_->mode();
  // A new application has nothing to show yet, so the branch leaves before the sheet's values are
  // read. The adding_ flag later makes FillIdentifiers rebuild the load text for each group
  // filled.
  if (mode == kAdmSheetAdd) {
    adding_ = true;
    setText(kApplGroupShown, kAdmUnassigned);
    showIdentifiers(false);
    if (wxWindow* name = item(kApplName)) name->SetFocus();
    return true;
  }
  // In update mode the application stays in its group: the shown group and the button that chooses
  // another are both disabled.
  if (mode == kAdmSheetUpdate)
    for (int id : {int(kApplGroupShown), int(kApplGroupShownLabel), int(kApplChooseGroup)}) enable(id, false);
  if (mode == kAdmSheetView)
    for (int id : kApgViewDisabled) enable(id, false);
  adding_ = false;
  AdmApplGroupNode* group = owner_->chosenGroup();
  const QvrAppGroupInfo* loaded = owner_->loadedGroup();
  // The group record may be absent, as for an application without a group, so the null test must
  // come before its name is read.
  if (loaded != nullptr && apgIsSystemGroup(apgFixedText(loaded->name, sizeof loaded->name)))
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kApplName))) edit->SetEditable(false);
  setText(kApplName, apgFixedText(owner_->app.name, sizeof owner_->app.name));
  setText(kApplDescription, apgFixedText(owner_->app.description, sizeof owner_->app.description));
  if (group != nullptr) {
    setText(kApplGroupShown, group->name);
    FillIdentifiers(group, true);
  } else {
    setText(kApplGroupShown, kAdmUnassigned);
    showIdentifiers(false);
  }
  if (wxWindow* name = item(kApplName)) name->SetFocus();
  return true;
}

void CApplGeneralPage::OnChooseGroup() {
  // The dialog works on the sheet itself, which is why the result is read back through
  // chosenGroup() and not from the dialog.
  CChooseApplGroupDlg dialog(owner_, owner_->serverNode());
  if (dialog.doModal() != ostrell::ui::kIdOk) return;
  AdmApplGroupNode* chosen = owner_->chosenGroup();
  if (chosen == nullptr) return;
  setText(kApplGroupShown, chosen->name);
  AdmServerNode* node = owner_->serverNode();
  AdmApplGroupNode* group = nullptr;
  // The chosen group is looked up by name among the groups of the server node, and the entry found
  // there is the one whose counts are read and whose details are filled in.
  if (node != nullptr)
    for (AdmApplGroupNode& g : node->applGroups)
      if (g.name == chosen->name) group = &g;
  if (group == nullptr) return;
  // With as many applications as values nothing is free: 3 applications on 3 values hide the list,
  // 2 on 3 go on to fill it. The test on appCount leaves a group without applications to
  // FillIdentifiers.
  if (owner_->addMode() && group->appCount > 0 && group->appCount >= group->valueTexts.size()) {
    showIdentifiers(false);
    return;
  }
  FillIdentifiers(group, true);
}

// With fill false only the visibility changes; the entries and the load text stay as they are. A
// group without values has no identifiers to offer, so its list is hidden.
void CApplGeneralPage::FillIdentifiers(AdmApplGroupNode* group, bool fill) {
  if (group == nullptr || group->valueTexts.empty()) {
    showIdentifiers(false);
    return;
  }
  showIdentifiers(true);
  if (!fill) return;
  // The tree's listing may not say which identifier each application holds:
  // without that, values in use would be offered as free.
  const bool unknown = std::any_of(group->apps.begin(), group->apps.end(),
                                   [](const AdmApplNode& a) { return !a.hasIdentifier; });
  if (unknown) {
    wxBusyCursor wait;
    AdmLoadApplGroupDetails(group);
  }
  auto* list = dynamic_cast<wxChoice*>(item(kApplIdentifiers));
  if (list != nullptr) {
    list->Clear();
    const std::optional<std::string>& own = owner_->alias;
    // With values A, B and C, of which A and B are held, and B being this application's own, the
    // list gets B and C. Both sides are compared without padding, otherwise "A  " and "A" would
    // count as different values.
    for (const std::string& padded : group->valueTexts) {
      const std::string value = apgIdentifier(padded);
      // A value another application of the group holds is not free.
      const bool taken = std::any_of(group->apps.begin(), group->apps.end(), [&](const AdmApplNode& a) {
        return a.hasIdentifier && apgIdentifier(a.identifier) == value;
      });
      if (!taken || (own.has_value() && apgIdentifier(*own) == value)) list->Append(wxString::FromUTF8(value));
    }
    // The search respects letter case, so an identifier differing only in case is not preselected.
    // If the own one is not found, the first free value is selected.
    const int at = own.has_value() ? list->FindString(wxString::FromUTF8(apgIdentifier(*own)), true) : wxNOT_FOUND;
    if (at != wxNOT_FOUND)
      list->SetSelection(at);
    else if (list->GetCount() > 0)
      list->SetSelection(0);
  }
  if (adding_) ResetLoadInfo(group);
}

void CApplGeneralPage::ResetLoadInfo(AdmApplGroupNode* group) {
  std::string& load = owner_->loadText;
  // Everything is dropped first, so no extraction rules remain for fields of a group chosen
  // earlier. The post-processing commands go with it and are therefore set again from the sheet's
  // copy.
  load.clear();
  QvrOpt_SetPostProcessCommands(load, owner_->postProcessText);
  for (AdmViewFieldEntry& f : owner_->viewFields) f.name.clear();
  for (const AdmApplGroupField& f : group->fields) {
    // The rules start zeroed, so whatever is not set below stays zero or empty.
    QvrFieldExtraction rules{};
    std::snprintf(rules.FieldName, sizeof rules.FieldName, "%s", f.name.c_str());
    const int index = AdmFieldTypeIndex(f.type, f.qual);
    // An unknown field type has a negative index and gets no characters to strip.
    if (index >= 0 && index <= kApgDecimalIndex) std::snprintf(rules.StripChars, sizeof rules.StripChars, "%s", ",.");
    // Stripping takes the point out of a decimal, so 12.34 arrives as 1234 and the division by 100
    // restores it. This fits values written with two decimal places.
    rules.DivideBy = index == kApgDecimalIndex ? 100 : 1;
    // The range test above runs through to the decimal index, so the decimal type has to follow
    // directly on the whole numbers. A changed constant stops the build here.
    static_assert(kApgLastWholeNumberIndex + 1 == kApgDecimalIndex);
    QvrOpt_SetFieldExtraction(load, f.name, rules);
  }
}

bool CApplGeneralPage::OnKillActive() {
  // A sheet that is only viewed has nothing to write back, so leaving it needs no more than a
  // chosen group.
  if (owner_->mode() == kAdmSheetView) {
    if (owner_->chosenGroup() != nullptr) return true;
    AdmShowFieldError(this, kApgNoGroup, GuiArgText(""), kApplGroupShown);
    return false;
  }
  return CheckPage();
}

bool CApplGeneralPage::CheckPage() {
  wxBusyCursor wait;
  // Shows the message at the control concerned and yields false, so that each check can refuse and
  // leave in one statement.
  auto refuse = [this](int text, const std::string& insert, int control) {
    AdmShowFieldError(this, text, GuiArgText(insert.c_str()), control);
    return false;
  };
  AdmApplGroupNode* group = owner_->chosenGroup();
  if (group == nullptr) return refuse(kApgNoGroup, "", kApplGroupShown);
  name_ = getText(kApplName);
  description_ = getText(kApplDescription);
  // The rows of the same name in the chosen group, and the application's own.
  int sameInGroup = -1, own = -1;
  if (CAdminListView* list = CAdminListView::Instance()) {
    const std::vector<int> selected = list->selectedRows();
    const std::string ownName = apgFixedText(owner_->app.name, sizeof owner_->app.name);
    for (int i = 0; i < list->rowCount(); ++i) {
      const AdmListRow& r = list->row(i);
      // In these rows the description column carries the group name. Equal application names in
      // different groups are therefore no conflict.
      if (r.description != group->name) continue;
      if (sameInGroup < 0 && AdmSameIgnoringCase(r.name, name_)) sameInGroup = i;
      if (owner_->mode() == kAdmSheetUpdate && own < 0 && AdmSameIgnoringCase(r.name, ownName)) own = i;
    }
  }
  if (name_.empty() || AdmIsBlank(name_.c_str())) return refuse(kApgNameEmpty, "", kApplName);
  if (AdmHasNoSpecialChars(name_.c_str(), kApgApplNameKind) == 0) return refuse(kApgBadCharacters, name_, kApplName);
  QvrSession* session = owner_->serverNode() != nullptr ? owner_->serverNode()->session : nullptr;
  if (AdmTextFitsField(session, name_.c_str(), kApgNameMax) == 0) return refuse(kApgTooLong, name_, kApplName);
  if (!description_.empty() && AdmTextFitsField(session, description_.c_str(), kApgDescriptionMax) == 0)
    return refuse(kApgTooLong, description_, kApplDescription);
  // In update mode the application may match its own row. If that is row 4, changing "Bills" to
  // "BILLS" finds row 4 both times and passes, while the name of row 2 is refused.
  if (sameInGroup >= 0 && (owner_->addMode() || sameInGroup != own)) return refuse(kApgNameTaken, name_, kApplName);
  // From here on nothing refuses any more, so a failed check leaves the sheet's values untouched.
  std::snprintf(owner_->app.name, sizeof owner_->app.name, "%s", name_.c_str());
  std::snprintf(owner_->app.description, sizeof owner_->app.description, "%s", description_.c_str());
  auto* list = dynamic_cast<wxChoice*>(item(kApplIdentifiers));
  // A hidden list means the group offers no identifier, and the sheet's present one is kept.
  if (list != nullptr && list->IsShown() && list->GetSelection() != wxNOT_FOUND) {
    const std::string chosen = list->GetStringSelection().utf8_string();
    // If only the padding differs, the stored form stays: "AB  " is not replaced by the chosen
    // "AB".
    if (!owner_->alias.has_value() || apgIdentifier(*owner_->alias) != chosen) owner_->alias = chosen;
  }
  return true;
}

bool CApplGeneralPage::OnApply() {
  if (owner_->mode() != kAdmSheetView && owner_->activeIndex() != 0 && !CheckPage()) {
    // OK pressed on another page: this one was not checked on leaving it.
    owner_->setActivePage(0);
    return false;
  }
  GuiBeginBusy(kApgBusyLoading);
  const bool done = owner_->ApplyChanges();
  // The busy state ends before any error is shown, on success and failure alike.
  GuiEndBusy();
  if (!done) {
    AdmShowFieldError(this, kApgNoGroup, GuiArgText(""), kApplGroupShown);
    return false;
  }
  return true;
}
