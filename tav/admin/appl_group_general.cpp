// The general page of the application group sheet: name, description, rows
// per database segment, storage, database tables, notes and the load
// information kept. It checks its values whenever it is left and runs the
// sheet's OK processing.
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_common.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/wire/server_records.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

using namespace adm_ids;

namespace aggeneral {

constexpr int kNameEmpty = 54881, kNameReserved = 62206, kBadCharacters = 54921;
constexpr int kRowsEmpty = 62035, kRowsInvalid = 62036, kTooLong = 62325, kPageNameTaken = 62195;
constexpr const char* kDefaultRows = "2500000";
constexpr const char* kUnassigned = "*UNASSIGNED";
constexpr int kApplGroupNameKind = 3;

// The server's own groups keep their names.
constexpr const char* kReservedNames[] = {"System Log", "System Migration", "System Data Distribution (F/G)",
                                          "System Data Distribution (L)", "System Data Distribution (CFM)"};

// Disabled in both update and view mode; kViewDisabled is added on top of these in view mode
// alone.
constexpr int kUpdateDisabled[] = {1908, 1784, 1785, 1226, 1388, 1225, 1223, 1227, 1228};
constexpr int kViewDisabled[] = {1262, 1139, 1141, 1140, 1015, 1650, 1651, 1222, 1910, 1909, 1911,
                                 1912, 2204, 2164, 2165, 2166, 2045, 1783};

// The record's texts sit in fixed-size arrays, and one that fills its array may have no
// terminator. strnlen stops at the array's size, so nothing behind it is read.
std::string aggText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace aggeneral

using namespace aggeneral;

CAGGeneralPage::CAGGeneralPage(CApplGrpSheet* sheet) : PropertyPage(kDialogApplGroupGeneral, "General"), owner_(sheet) {}

// A control that is absent counts as not chosen. The setters below likewise skip a missing
// control, so callers need not ask first whether the dialog has it.
bool CAGGeneralPage::radio(int id) const {
  auto* r = dynamic_cast<wxRadioButton*>(item(id));
  return r != nullptr && r->GetValue();
}

void CAGGeneralPage::setRadio(int id) {
  if (auto* r = dynamic_cast<wxRadioButton*>(item(id))) r->SetValue(true);
}

void CAGGeneralPage::show(int id, bool on) {
  if (wxWindow* w = item(id)) w->Show(on);
}

// Fills the controls and the members together, from defaults or from the loaded group, then
// disables what the mode does not allow, and binds the handlers last.
bool CAGGeneralPage::OnInitPage() {
  GuiPositionDialog(owner_);
  const int mode = owner_->mode();
  AdmServerNode* node = owner_->serverNode();
  // The same limits, 60, 120 and 10, come back in CheckPage when the texts are read and tested.
  for (auto [id, limit] : {std::pair{kApplGroupName, 60}, {kApplGroupDescription, 120}, {kApplGroupRows, 10}})
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id))) edit->SetMaxLength(static_cast<unsigned long>(limit));
  QvrHandle* handle = node != nullptr ? node->handle : nullptr;
  const bool a5 = handle != nullptr && QvrCs_UserHasAuthority(handle, 5) != 0;
  const bool a6 = handle != nullptr && QvrCs_UserHasAuthority(handle, 6) != 0;
  const bool a7 = handle != nullptr && QvrCs_UserHasAuthority(handle, 7) != 0;
  // True with authority 5, and also when none of the three is held. It is false when 6 or 7 is
  // held without 5: with 6 alone, a5 is false and the second half fails on a6.
  const bool available = a5 || (!a5 && !a6 && !a7);
  CAdminTreeView* tree = CAdminTreeView::Instance();
  const bool local = tree != nullptr && node != nullptr && tree->IsLocalServer(node->name.c_str()) != 0;
  // The page tells by the presence of this control whether the dialog has the hidden choice at
  // all.
  const bool hasHiddenPair = item(kApplGroupHiddenOn) != nullptr;
  // The load choice is not shown for a local server. Elsewhere it shows if available is true, or
  // if the dialog lacks the hidden pair.
  const bool groupShown = !local && (available || !hasHiddenPair);
  for (int id : {kApplGroupLoadLabel, kApplGroupLoadSome, kApplGroupLoadNone, kApplGroupLoadAll}) show(id, groupShown);
  show(kApplGroupNoLoadInfo, a7);
  for (int id : {2164, 2165, 2166}) show(id, false);

  if (mode == kAdmSheetAdd) {
    dbSeg_ = 'M';
    annType_ = 'N';
    rows_ = kDefaultRows;
    setText(kApplGroupRows, rows_);
    setRadio(kApplGroupStorageSet);
    if (hasHiddenPair) setRadio(kApplGroupHiddenOff);
    // Loading everything has no bit of its own: it is the state with neither kAdmApplGroupLoadNone
    // nor kAdmApplGroupLoadSome set. That is why the other branch starts type_ with the storage
    // bit alone.
    if (available && !local) {
      setRadio(kApplGroupLoadNone);
      type_ = kAdmApplGroupStorageSet | kAdmApplGroupLoadNone;
    } else {
      setRadio(kApplGroupLoadAll);
      type_ = kAdmApplGroupStorageSet;
    }
    setCheck(kApplGroupNotesNo, true);
    setRadio(kApplGroupMultipleTables);
  } else if (const QvrAppGroupInfo* g = owner_->loadedGroup()) {
    dbSeg_ = static_cast<char>(g->dbSeg);
    annType_ = g->annType;
    type_ = g->type;
    name_ = aggText(g->name, sizeof g->name);
    description_ = aggText(g->description, sizeof g->description);
    // Room for the longest 32-bit value: "-2147483648" takes 11 characters and a terminator.
    char rows[16];
    std::snprintf(rows, sizeof rows, "%ld", static_cast<long>(static_cast<int32_t>(g->segRows)));
    rows_ = rows;
    setText(kApplGroupName, name_);
    setText(kApplGroupDescription, description_);
    setText(kApplGroupRows, rows_);
    setRadio((type_ & kAdmApplGroupStorageSet) != 0 ? kApplGroupStorageSet : kApplGroupCacheOnly);
    setRadio(dbSeg_ == 'M' ? kApplGroupMultipleTables : kApplGroupSingleTable);
    // Any value other than 'Y' shows as No, while annType_ keeps the loaded character until one of
    // the boxes is clicked.
    setCheck(kApplGroupNotesYes, annType_ == 'Y');
    setCheck(kApplGroupNotesNo, annType_ != 'Y');
    setCheck(kApplGroupCacheExit, (type_ & kAdmApplGroupCacheExit) != 0);
    if (available) {
      // If both bits are set, the one for some wins; with neither set the choice is all.
      setRadio((type_ & kAdmApplGroupLoadSome) != 0   ? kApplGroupLoadSome
               : (type_ & kAdmApplGroupLoadNone) != 0 ? kApplGroupLoadNone
                                                      : kApplGroupLoadAll);
    } else if (a7) {
      // Here the single check box stands in for the three radio buttons and reflects only the
      // kAdmApplGroupLoadNone bit.
      setCheck(kApplGroupNoLoadInfo, (type_ & kAdmApplGroupLoadNone) != 0);
    } else {
      // Reached with authority 6 alone: available being false rules out 5 and the case of none,
      // and the branch above has taken 7.
      setRadio(kApplGroupLoadAll);
      if ((type_ & kAdmApplGroupLoadNone) != 0)
        type_ &= static_cast<uint16_t>(~kAdmApplGroupLoadNone);
      else
        type_ &= static_cast<uint16_t>(~kAdmApplGroupLoadSome);
    }
  }
  // This comes before the mode blocks so that what they disable stays disabled.
  enable(kApplGroupCacheExit, (type_ & kAdmApplGroupStorageSet) != 0);
  // In update mode a group with one of the reserved names can't be renamed. The comparison is
  // exact, including case.
  if (mode == kAdmSheetUpdate) {
    for (const char* reserved : kReservedNames)
      if (name_ == reserved)
        if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kApplGroupName))) edit->SetEditable(false);
    for (int id : kUpdateDisabled) enable(id, false);
  } else if (mode == kAdmSheetView) {
    for (int id : kUpdateDisabled) enable(id, false);
    for (int id : kViewDisabled) enable(id, false);
  }
  if (wxWindow* name = item(kApplGroupName)) name->SetFocus();

  // From here on the handlers carry each click into type_, dbSeg_ or annType_ at once, which is
  // why CheckPage has only the three texts to read.
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnStorageSet(); }, kApplGroupStorageSet);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnCacheOnly(); }, kApplGroupCacheOnly);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    if (getCheck(kApplGroupCacheExit))
      type_ |= kAdmApplGroupCacheExit;
    else
      type_ &= static_cast<uint16_t>(~kAdmApplGroupCacheExit);
  }, kApplGroupCacheExit);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    if (getCheck(kApplGroupNoLoadInfo))
      type_ |= kAdmApplGroupLoadNone;
    else
      type_ &= static_cast<uint16_t>(~kAdmApplGroupLoadNone);
  }, kApplGroupNoLoadInfo);
  for (int id : {kApplGroupLoadSome, kApplGroupLoadNone, kApplGroupLoadAll})
    Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { OnLoadRadio(id); }, id);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { dbSeg_ = 'M'; }, kApplGroupMultipleTables);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { dbSeg_ = 'S'; }, kApplGroupSingleTable);
  for (int id : {kApplGroupNotesYes, kApplGroupNotesNo})
    Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { OnNotes(id); }, id);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { type_ |= kAdmApplGroupHidden; }, kApplGroupHiddenOn);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { type_ &= static_cast<uint16_t>(~kAdmApplGroupHidden); },
       kApplGroupHiddenOff);
  return true;
}

// The storage-set and cache-only bits exclude each other, so one is cleared as the other is set.
// The remaining bits of type_ are left alone.
void CAGGeneralPage::OnStorageSet() {
  type_ = static_cast<uint16_t>((type_ & ~kAdmApplGroupCacheOnly) | kAdmApplGroupStorageSet);
  enable(kApplGroupCacheExit, true);
}

void CAGGeneralPage::OnCacheOnly() {
  type_ = static_cast<uint16_t>((type_ & ~kAdmApplGroupStorageSet) | kAdmApplGroupCacheOnly);
  // The cache exit works on a storage set's objects only.
  enable(kApplGroupCacheExit, false);
  // Bit and box are cleared together by hand, because changing a check box from code sends no
  // click event and the bound handler would not run.
  if (getCheck(kApplGroupCacheExit)) {
    type_ &= static_cast<uint16_t>(~kAdmApplGroupCacheExit);
    setCheck(kApplGroupCacheExit, false);
  }
}

// Both bits are cleared first, so going from none to some leaves just the one for some, and
// choosing all leaves neither.
void CAGGeneralPage::OnLoadRadio(int id) {
  type_ &= static_cast<uint16_t>(~(kAdmApplGroupLoadNone | kAdmApplGroupLoadSome));
  if (id == kApplGroupLoadSome) type_ |= kAdmApplGroupLoadSome;
  if (id == kApplGroupLoadNone) type_ |= kAdmApplGroupLoadNone;
}

void CAGGeneralPage::OnNotes(int id) {
  // Two boxes used as one choice: the one clicked is the answer.
  annType_ = id == kApplGroupNotesYes ? 'Y' : 'N';
  // Both boxes are set again, since a click on a box already ticked has just unticked it. Clicking
  // Yes twice therefore leaves Yes ticked.
  setCheck(kApplGroupNotesYes, annType_ == 'Y');
  setCheck(kApplGroupNotesNo, annType_ == 'N');
}

// In view mode nothing can have been changed, so the page may be left unchecked.
bool CAGGeneralPage::OnKillActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  return CheckPage();
}

// Stops at the first value refused. The members take the control texts before the checks, so after
// a false result they hold the refused input; only a true result means they are fit to use.
bool CAGGeneralPage::CheckPage() {
  wxBusyCursor wait;
  name_ = getText(kApplGroupName);
  description_ = getText(kApplGroupDescription);
  rows_ = AdmCutText(getText(kApplGroupRows), 10);
  // Shows the message for the given control and returns false, so that each check can report and
  // leave in one statement.
  auto refuse = [this](int text, const std::string& insert, int control) {
    AdmShowFieldError(this, text, GuiArgText(insert.c_str()), control);
    return false;
  };
  if (name_.empty() || AdmIsBlank(name_.c_str())) return refuse(kNameEmpty, "", kApplGroupName);
  // This name is refused in any mixture of upper and lower case.
  if (AdmSameIgnoringCase(name_, kUnassigned)) return refuse(kNameReserved, name_, kApplGroupName);
  if (AdmHasNoSpecialChars(name_.c_str(), kApplGroupNameKind) == 0) return refuse(kBadCharacters, name_, kApplGroupName);
  if (rows_.empty() || AdmIsBlank(rows_.c_str())) return refuse(kRowsEmpty, "", kApplGroupRows);
  int32_t rows = 0;
  // The text must parse as a number and be above zero: "0" and "-5" are both refused.
  if (AdmParseLong(rows_.c_str(), &rows, 0) != 0 || rows <= 0) return refuse(kRowsInvalid, "", kApplGroupRows);
  QvrSession* session = owner_->serverNode() != nullptr ? owner_->serverNode()->session : nullptr;
  if (AdmTextFitsField(session, name_.c_str(), 60) == 0) return refuse(kTooLong, name_, kApplGroupName);
  // An empty description is allowed, so only one with text is measured.
  if (!description_.empty() && AdmTextFitsField(session, description_.c_str(), 120) == 0)
    return refuse(kTooLong, description_, kApplGroupDescription);
  // The search for another group of that name comes last, after the name has passed the checks on
  // its form and length. The flag tells it that a group is being updated.
  if (AdmListNameTaken(name_, owner_->mode() == kAdmSheetUpdate)) return refuse(kPageNameTaken, name_, kApplGroupName);
  return true;
}

// Runs the whole sheet's OK processing, not just this page's. In view mode the check is skipped
// and ApplyChanges is called directly.
bool CAGGeneralPage::OnApply() {
  if (owner_->mode() != kAdmSheetView) {
    // OK pressed on another page: this one was not checked on leaving it.
    if (owner_->activeIndex() != 0 && !CheckPage()) {
      // This page is index 0. It is brought to the front so that the administrator sees the field
      // that was refused, and the sheet stays open.
      owner_->setActivePage(0);
      return false;
    }
  }
  return owner_->ApplyChanges();
}
