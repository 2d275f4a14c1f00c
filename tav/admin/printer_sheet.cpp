/*
 * Shows, adds, copies and updates a printer of the selected server together with the users and
 * groups that hold permission on it. AdmRunPrinterSheet stores the mode and builds the sheet,
 * which finds the printer and turns its permissions into nodes_. The permissions page edits only
 * those nodes; the server is changed from the general page's OnApply, which writes the printer
 * first and then has ApplyPermChanges send the differences. A change report comes last and uses
 * the values kept at loading. OnCancel and a successful OnApply both call Release.
 */
#include "tav/admin/printer_sheet.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/ui/dialog.h"
#include "tav/admin/change_report.h"
#include "tav/admin/membership.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_common.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/api/admin_caches.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

using namespace adm_ids;

namespace {

// Index 0, 1 and 2 mean the same kind here, in kKindLetters and in the choice box, so both tables
// must keep one order; LoadPrinter also maps 'F' to 1 and 'I' to 2 by itself.
constexpr int kKindTexts[] = {63360, 63361, 64093};
constexpr char kKindLetters[] = {'P', 'F', 'I'};
constexpr int kNotAuthorised = 54976;
constexpr int kListing = 63950;
constexpr int kCaption = 63507;
constexpr int kNameEmpty = 62017, kNameReserved = 62205, kBadCharacters = 54921, kQueueEmpty = 62018;
constexpr int kTooLong = 62325, kNameExists = 62019, kHolderExists = 62347;
constexpr int kPermContinuation = 64235;
constexpr int kListMargin = 8;
// Ids above this belong to groups: 80000 itself is looked up as a user, 80001 as a group.
// HolderName and LoadPermNodes must split the ids alike.
constexpr int32_t kFirstGroupId = 80000;
constexpr int kPrinterHoldersPerLine = 6;

constexpr int kGeneralViewDisabled[] = {1139, 1140, 1141, 1015, 1671, 1624, 1672, 1623};
constexpr int kPermsViewDisabled[] = {1362, 1354, 1286, 1285, 1339};

std::string captionFor(int mode) { return AdmSheetCaption(kCaption, mode); }

std::string selectedName() { return AdmSelectedRowName(60); }

QvrServerPrinter* findPrinter(QvrHandle* handle, const std::string& name) {
  if (handle == nullptr || name.empty()) return nullptr;
  for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(handle); p != nullptr; p = QvrCs_GetNextServerPrinter(p))
    if (p->name != nullptr && name == p->name) return p;
  return nullptr;
}


bool failedResult(const QvrResult& r) { return r.severity != QVR_SEV_OK; }
bool nameExists(const QvrResult& r) { return r.severity == QVR_SEV_ERROR && r.reason == 7; }

}  // namespace

// Carries the mode from AdmRunPrinterSheet to the sheet's constructor, which copies it into mode_.
// It must be set before the sheet is built; a later change doesn't touch an open sheet.
int& AdmPrinterSheetMode() {
  static int mode = kAdmSheetAdd;
  return mode;
}

int AdmRunPrinterSheet(wxWindow* parent, int mode) {
  AdmPrinterSheetMode() = mode;
  auto* sheet = new CPrinterSheet(captionFor(mode), parent);
  int result = 0;
  if (sheet->loaded() && sheet->create()) {
    // Each page ends the sheet itself on OK.
    result = AdmShowSheetOkOnly(sheet);
  } else {
    // A sheet that was shown is released by its general page; one that never opened has to be
    // released here.
    sheet->Release();
  }
  sheet->Destroy();
  return result;
}

// ---- The sheet -------------------------------------------------------------------------------

CPrinterSheet::CPrinterSheet(const std::string& caption, wxWindow* parent)
    : PropertySheet(caption, parent), mode_(AdmPrinterSheetMode()) {
  GuiBeginBusy(kListing);
  node_ = AdmSelectedServerNode();
  if (node_ == nullptr || node_->handle == nullptr) {
    loaded_ = false;
  } else if (mode_ != kAdmSheetAdd) {
    printer_ = findPrinter(node_->handle, selectedName());
    if (printer_ == nullptr) {
      loaded_ = false;
    } else {
      QvrResult r{};
      {
        wxBusyCursor wait;
        QvrCs_LoadPrinterPerms(&r, node_->handle, printer_);
      }
      if (AdmCheckCsResult(r) != 0) loaded_ = false;
    }
    if (loaded_) LoadPermNodes();
  }
  if (loaded_) {
    // Pages are made only for a loaded sheet, so they can use the node and its handle without
    // testing them. The general page must be added first, because OnApply and sent reach it as
    // page 0.
    general_ = new CPrtrGeneralPage(this);
    perms_ = new CPrtrPermsPage(this);
    addPage(general_);
    addPage(perms_);
  }
  GuiEndBusy();
}

CPrinterSheet::~CPrinterSheet() = default;

// Gives the text by which the lists and the nodes know a holder: the default entry's text for id
// 0, "+name" for a group, the plain name for a user. An id that isn't found gives an empty string,
// and such a holder is left out of both the nodes and the list.
std::string CPrinterSheet::HolderName(uint32_t id) const {
  if (id == 0) return kAdmPrinterDefaultEntry;
  const auto signedId = static_cast<int32_t>(id);
  if (signedId > kFirstGroupId) {
    QvrGroupEntry* g = AdmGroupByGid(node_->handle, signedId);
    return g != nullptr ? std::string("+") + QvrCs_GetGroupName(g) : std::string();
  }
  QvrUserEntry* u = AdmUserByUid(node_->handle, signedId);
  return u != nullptr ? std::string(QvrCs_GetUserName(u)) : std::string();
}

// Origin 1 marks a holder the printer already has on the server. A copy starts its nodes with
// origin 0 instead, so that ApplyPermChanges adds every one of them to the new printer.
void CPrinterSheet::LoadPermNodes() {
  const bool copy = mode_ == kAdmSheetAddFromSelected;
  for (int32_t i = 0; i < QvrCs_GetPrinterPermCount(printer_); ++i) {
    const uint32_t id = QvrCs_GetPrinterPerm(printer_, i);
    const std::string shown = HolderName(id);
    if (shown.empty()) continue;
    const auto signedId = static_cast<int32_t>(id);
    if (id == 0) defaultEntry = 1;
    // For id 0 both pointers stay null: the default entry is neither a user nor a group.
    QvrUserEntry* user = id != 0 && signedId <= kFirstGroupId ? AdmUserByUid(node_->handle, signedId) : nullptr;
    QvrGroupEntry* group = signedId > kFirstGroupId ? AdmGroupByGid(node_->handle, signedId) : nullptr;
    nodes_.push_back({signedId, shown, copy ? kAdmHolderKeep : kAdmHolderLoaded, copy ? 0 : 1, user, group});
  }
}

// In update mode a holder that already has a node gets that node back with the new state and its
// origin unchanged. A loaded holder that is removed and added again ends with origin 1 and
// kAdmHolderKeep, which ApplyPermChanges passes over; a second node with origin 0 would send an
// add for a holder the server already has.
AdmPrinterPermNode* CPrinterSheet::AddPermNode(int32_t id, const std::string& shown, QvrUserEntry* user,
                                               QvrGroupEntry* group, int state, int origin) {
  if (mode_ == kAdmSheetUpdate) {
    for (AdmPrinterPermNode& n : nodes_) {
      if (n.shown != shown) continue;
      n.state = state;
      return &n;
    }
  }
  nodes_.push_back({id, shown.substr(0, 23), state, origin, user, group});
  return &nodes_.back();
}

// An update only marks the node, because ApplyPermChanges needs it to send the deletion. A printer
// still to be added has no holders on the server, so there the node can simply go. A text without
// a node changes nothing.
void CPrinterSheet::RemovePermNode(const std::string& shown) {
  auto at = std::find_if(nodes_.begin(), nodes_.end(), [&](const AdmPrinterPermNode& n) { return n.shown == shown; });
  if (at == nodes_.end()) return;
  if (mode_ == kAdmSheetUpdate)
    at->state = kAdmHolderRemove;
  else
    nodes_.erase(at);
}

// Compares where a node came from with how it ended: origin 0 and not removed is added, origin 1
// and removed is deleted, the rest costs no call. A holder added and taken off again within one
// update has origin 0 and kAdmHolderRemove, which matches neither. The first failure ends the
// loop; calls made before it are not taken back.
bool CPrinterSheet::ApplyPermChanges(QvrHandle* handle, QvrServerPrinter* printer) {
  wxBusyCursor wait;
  for (const AdmPrinterPermNode& n : nodes_) {
    const bool add = n.origin == 0 && n.state != kAdmHolderRemove;
    const bool remove = n.origin == 1 && n.state == kAdmHolderRemove;
    if (!add && !remove) continue;
    QvrResult r{};
    if (add)
      QvrCs_AddPrinterPerm(&r, handle, printer, n.user, n.group);
    else
      QvrCs_DeletePrinterPerm(&r, handle, printer, n.user, n.group);
    if (mode_ == kAdmSheetUpdate) permsChanged = 1;
    AdmCheckCsResult(r);
    if (add && nameExists(r)) AdmShowError(kHolderExists, {GuiArgText(n.shown.c_str())});
    if (failedResult(r)) return false;
  }
  return true;
}

// Only the nodes and the loaded permission list are given up. The printer entry comes from the
// handle's own list and isn't freed here.
void CPrinterSheet::Release() {
  nodes_.clear();
  if (printer_ != nullptr && QvrCs_GetPrinterPermCount(printer_) > 0) QvrCs_FreePrinterPerms(printer_);
}

// ---- The general page --------------------------------------------------------------------

CPrtrGeneralPage::CPrtrGeneralPage(CPrinterSheet* sheet) : PropertyPage(kDialogPrinterGeneral, "General"), owner_(sheet) {}

bool CPrtrGeneralPage::OnInitPage() {
  GuiPositionDialog(owner_);
  node_ = owner_->serverNode();
  return LoadPrinter() == 0;
}

void CPrtrGeneralPage::FreeOldValues() {
  oldName_.clear();
  oldDescription_.clear();
  oldQueue_.clear();
  oldKind_ = 0;
}

// Returns 0 when the page may open and 1 when it must not. Every mode but view needs authority bit
// 0x04, and a node without a user counts as having no authority.
int CPrtrGeneralPage::LoadPrinter() {
  FreeOldValues();
  const int mode = owner_->mode();
  const uint16_t authority = node_->user != nullptr ? node_->user->authority : 0;
  if ((authority & 0x04) == 0 && mode != kAdmSheetView) {
    AdmShowError(kNotAuthorised);
    return 1;
  }
  auto* kind = dynamic_cast<wxChoice*>(item(kPrinterKind));
  if (kind == nullptr) return 1;
  kind->Clear();
  for (int text : kKindTexts) kind->Append(wxString::FromUTF8(GuiLoadTextString(text)));
  kind->SetSelection(0);
  if (mode == kAdmSheetView)
    for (int id : kGeneralViewDisabled) enable(id, false);
  owner_->SetTitle(wxString::FromUTF8(captionFor(mode)));
  // The same limits stand in Validate and in the cuts of OnApply, so a change has to be made in
  // all three places.
  for (auto [id, limit] : {std::pair{kPrinterName, 60}, {kPrinterDescription, 120}, {kPrinterQueue, 16}})
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id))) edit->SetMaxLength(static_cast<unsigned long>(limit));
  if (mode != kAdmSheetAdd) {
    QvrServerPrinter* printer = owner_->printer();
    QvrResult r{};
    {
      wxBusyCursor wait;
      QvrCs_RefreshServerPrinter(&r, node_->handle, printer);
    }
    if (AdmCheckCsResult(r) != 0) return 1;
    QvrPrinterFields f{};
    QvrCs_GetPrinterFields(printer, &f);
    oldName_ = f.name != nullptr ? f.name : "";
    oldDescription_ = f.description != nullptr ? f.description : "";
    oldQueue_ = f.queue != nullptr ? f.queue : "";
    oldKind_ = f.kind;
    setText(kPrinterName, oldName_);
    setText(kPrinterDescription, oldDescription_);
    setText(kPrinterQueue, oldQueue_);
    kind->SetSelection(f.kind == 'F' ? 1 : f.kind == 'I' ? 2 : 0);
  }
  return 0;
}

bool CPrtrGeneralPage::OnKillActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  return Validate();
}

// Stops at the first rule that fails, shows the message for the control concerned and returns
// false. Name and queue must be filled, while the description may be empty; "*NONE" is refused as
// a name in any mix of upper and lower case.
bool CPrtrGeneralPage::Validate() {
  wxBusyCursor wait;
  const std::string name = getText(kPrinterName);
  const std::string description = getText(kPrinterDescription);
  const std::string queue = getText(kPrinterQueue);
  auto refuse = [this](int text, const std::string& insert, int control) {
    AdmShowFieldError(this, text, GuiArgText(insert.c_str()), control);
    return false;
  };
  if (name.empty() || AdmIsBlank(name.c_str())) return refuse(kNameEmpty, "", kPrinterName);
  if (AdmSameIgnoringCase(name, "*NONE")) return refuse(kNameReserved, name, kPrinterName);
  if (AdmHasNoSpecialChars(name.c_str(), 6) == 0) return refuse(kBadCharacters, name, kPrinterName);
  if (queue.empty()) return refuse(kQueueEmpty, "", kPrinterQueue);
  QvrSession* session = node_->session;
  if (AdmTextFitsField(session, name.c_str(), 60) == 0) return refuse(kTooLong, name, kPrinterName);
  if (!description.empty() && AdmTextFitsField(session, description.c_str(), 120) == 0)
    return refuse(kTooLong, description, kPrinterDescription);
  if (AdmTextFitsField(session, queue.c_str(), 16) == 0) return refuse(kTooLong, queue, kPrinterQueue);
  if (AdmListNameTaken(name, owner_->mode() == kAdmSheetUpdate)) return refuse(kNameExists, name, kPrinterName);
  return true;
}

bool CPrtrGeneralPage::OnApply() {
  const int mode = owner_->mode();
  if (mode != kAdmSheetView) {
    // OK pressed on the holders' page: the fields were not checked on leaving this one.
    if (owner_->activeIndex() != 0 && !Validate()) {
      owner_->setActivePage(0);
      return false;
    }
    auto* kind = dynamic_cast<wxChoice*>(item(kPrinterKind));
    // Without a selection the choice box gives -1, which the clamp turns into 0, the letter 'P'.
    const int index = kind != nullptr ? std::clamp(kind->GetSelection(), 0, 2) : 0;
    const std::string name = AdmCutText(getText(kPrinterName), 60);
    const std::string description = AdmCutText(getText(kPrinterDescription), 120);
    const std::string queue = AdmCutText(getText(kPrinterQueue), 16);
    bool done = false;
    if (mode == kAdmSheetUpdate) {
      // The printer is looked up again by the name in the selected row; the entry found when the
      // sheet was built serves when that gives nothing.
      QvrServerPrinter* printer = findPrinter(node_->handle, selectedName());
      if (printer == nullptr) printer = owner_->printer();
      done = UpdatePrinter(printer, index, name, description, queue);
    } else {
      done = AddPrinter(index, name, description, queue);
    }
    // The nodes and old values are kept on failure, so OK can be pressed again after a correction.
    if (!done) return false;
  }
  // The old values may go only now, because ReportChange reads them during the add or update.
  FreeOldValues();
  owner_->Release();
  return true;
}

void CPrtrGeneralPage::OnCancel() {
  FreeOldValues();
  owner_->Release();
}

// Serves both the plain add and the copy. The add call hands back no pointer, so the new printer
// is fetched as the last one in the handle's list; the holders can be sent only after that, since
// each permission call needs the printer.
bool CPrtrGeneralPage::AddPrinter(int kind, const std::string& name, const std::string& description,
                                  const std::string& queue) {
  std::string n = name, d = description, q = queue;
  QvrPrinterFields fields{n.data(), d.data(), q.data(), kKindLetters[kind]};
  QvrResult r{};
  Enable(false);
  {
    wxBusyCursor wait;
    QvrCs_AddServerPrinter(&r, node_->handle, &fields);
  }
  // The page is enabled again before sent runs, as that may point the user to a field here, and a
  // disabled page can't take the focus.
  Enable(true);
  if (!sent(r, name)) return false;
  QvrServerPrinter* added = QvrCs_GetLastServerPrinter(node_->handle);
  AdmListAddedObject(name.c_str(), kAdmPrinters, description.c_str());
  if (added != nullptr) {
    owner_->ApplyPermChanges(node_->handle, added);
    ReportChange(added, kAdmPrinterChange.add);
  }
  return true;
}

// On a name clash the general page is brought up first, since OK may have been pressed on the
// permissions page while the message concerns the name field.
bool CPrtrGeneralPage::sent(const QvrResult& r, const std::string& name) {
  if (!failedResult(r)) return true;
  if (nameExists(r)) {
    owner_->setActivePage(0);
    AdmShowFieldError(this, kNameExists, GuiArgText(name.c_str()), kPrinterName);
  } else {
    GuiShowResult(&r);
  }
  return false;
}

bool CPrtrGeneralPage::UpdatePrinter(QvrServerPrinter* printer, int kind, const std::string& name,
                                     const std::string& description, const std::string& queue) {
  if (printer == nullptr) return false;
  QvrPrinterFields current{};
  QvrCs_GetPrinterFields(printer, &current);
  // Name and description are compared before the update call, which may change the entry they are
  // read from.
  const bool nameChanged = name != (current.name != nullptr ? current.name : "");
  const bool descriptionChanged = description != (current.description != nullptr ? current.description : "");
  std::string n = name, d = description, q = queue;
  QvrPrinterFields fields{n.data(), d.data(), q.data(), kKindLetters[kind]};
  QvrResult r{};
  Enable(false);
  {
    wxBusyCursor wait;
    QvrCs_UpdateServerPrinter(&r, node_->handle, printer, &fields);
  }
  Enable(true);
  if (!sent(r, name)) return false;
  owner_->ApplyPermChanges(node_->handle, printer);
  AdmListUpdatedObject(nameChanged, name.c_str(), descriptionChanged, description.c_str());
  ReportChange(printer, kAdmPrinterChange.update);
  return true;
}

// Writes the holders between ">>" and "<<", six to a line. With the names a to g, the first line
// is ">>a b c d e f"; a line break, two spaces and the continuation text follow, then "g<<".
// Setting written back to 0 keeps the space separator off the start of the new line. Empty names,
// from holders that weren't found, don't count towards the six.
std::string CPrtrGeneralPage::OldPermText(const std::vector<std::string>& names) {
  std::string continuation = GuiLoadTextString(kPermContinuation);
  // Only the text before the first '%' is used; without one, find gives npos and the whole text
  // stays.
  continuation = continuation.substr(0, continuation.find('%'));
  std::string text = ">>";
  int written = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    if (written > 0) text += ' ';
    text += names[i];
    ++written;
    // The rest of the holders go on continuation lines.
    if (written % kPrinterHoldersPerLine == 0 && i + 1 < names.size()) {
      text += "\n  " + continuation;
      written = 0;
    }
  }
  return text + "<<";
}

// The order matters: the holder names are taken from the printer's permission list before that
// list is freed. A nonzero result of AdmPrinterChangeReport ends the method with nothing sent.
void CPrtrGeneralPage::ReportChange(QvrServerPrinter* printer, int index) {
  const int mode = owner_->mode();
  std::string oldPerms;
  if (mode == kAdmSheetUpdate) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < QvrCs_GetPrinterPermCount(printer); ++i)
      names.push_back(owner_->HolderName(QvrCs_GetPrinterPerm(printer, i)));
    oldPerms = OldPermText(names);
  }
  if (QvrCs_GetPrinterPermCount(printer) > 0) QvrCs_FreePrinterPerms(printer);
  QvrPrinterFields old{oldName_.data(), oldDescription_.data(), oldQueue_.data(), oldKind_};
  const int rc = AdmPrinterChangeReport(node_, printer, mode, &old, owner_->permsChanged,
                                        mode == kAdmSheetUpdate ? oldPerms.c_str() : nullptr);
  if (rc != 0) return;
  QvrPrinterFields now{};
  QvrCs_GetPrinterFields(printer, &now);
  AdmSendChangeReport(node_, index, now.name, static_cast<int32_t>(QvrCs_GetPrinterPid(printer)),
                      now.queue != nullptr ? now.queue : "", -1);
}

// ---- The permissions page -------------------------------------------------------------------

CPrtrPermsPage::CPrtrPermsPage(CPrinterSheet* sheet) : PropertyPage(kDialogPrinterPerms, "Permissions"), owner_(sheet) {}

wxListBox* CPrtrPermsPage::list(int id) const { return dynamic_cast<wxListBox*>(item(id)); }

void CPrtrPermsPage::fit(int id, const char* text) {
  wxListBox* box = list(id);
  if (box == nullptr) return;
  // The width must be measured in the list's own font, so that font is put into the DC first.
  wxClientDC dc(box);
  dc.SetFont(box->GetFont());
  AdmListBoxFitText(box, id == kPrinterOthers ? &widestOthers_ : &widestHolders_, text, dc, kListMargin);
}

void CPrtrPermsPage::fitAll(int id) {
  wxListBox* box = list(id);
  if (box == nullptr) return;
  wxClientDC dc(box);
  dc.SetFont(box->GetFont());
  AdmListBoxFitAll(box, id == kPrinterOthers ? &widestOthers_ : &widestHolders_, dc, kListMargin);
}

bool CPrtrPermsPage::OnInitPage() {
  wxListBox* others = list(kPrinterOthers);
  wxListBox* holders = list(kPrinterHolders);
  if (others == nullptr || holders == nullptr) return false;
  const int mode = owner_->mode();
  if (mode == kAdmSheetView)
    for (int id : kPermsViewDisabled) enable(id, false);
  QvrServerPrinter* printer = owner_->printer();
  if (mode != kAdmSheetAdd && printer != nullptr) {
    for (int32_t i = 0; i < QvrCs_GetPrinterPermCount(printer); ++i) {
      const uint32_t id = QvrCs_GetPrinterPerm(printer, i);
      if (id == 0) {
        setCheck(kPrinterDefaultEntry, true);
        continue;
      }
      const std::string shown = owner_->HolderName(id);
      if (shown.empty()) continue;
      holders->Append(wxString::FromUTF8(shown));
      fit(kPrinterHolders, shown.c_str());
    }
  }
  QvrHandle* handle = owner_->serverNode()->handle;
  // Needs the holder list to be filled already: a text found there, compared with case, isn't
  // offered, so a holder doesn't stand in both lists.
  auto offer = [&](const std::string& text) {
    if (holders->FindString(wxString::FromUTF8(text), true) != wxNOT_FOUND) return;
    others->Append(wxString::FromUTF8(text));
    fit(kPrinterOthers, text.c_str());
  };
  for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr; g = QvrCs_NextGroup(g))
    offer(std::string("+") + QvrCs_GetGroupName(g));
  for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u)) {
    const AdmUserRowState* state = AdmUserState(u);
    if (state == nullptr || state->shown != 0) offer(QvrCs_GetUserName(u));
  }
  enable(kPrinterAddHolder, false);
  enable(kPrinterRemoveHolder, false);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); }, kPrinterAddHolder);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); }, kPrinterRemoveHolder);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnDefaultEntry(); }, kPrinterDefaultEntry);
  others->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnOthersChange(); });
  holders->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnHoldersChange(); });
  // A double click calls OnAdd or OnRemove without going through the buttons, so their disabled
  // state doesn't hold it back; both methods test for view mode themselves.
  others->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnAdd(); });
  holders->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnRemove(); });
  return true;
}

bool CPrtrPermsPage::OnSetActive() { return true; }

// Keeps one direction open at a time: a selection here clears the one among the holders and
// disables Remove. Clearing a selection by code sends no wxEVT_LISTBOX, so this handler and
// OnHoldersChange don't set each other off.
void CPrtrPermsPage::OnOthersChange() {
  wxArrayInt chosen;
  const bool any = list(kPrinterOthers)->GetSelections(chosen) > 0;
  enable(kPrinterAddHolder, any && owner_->mode() != kAdmSheetView);
  if (!any) return;
  list(kPrinterHolders)->SetSelection(wxNOT_FOUND);
  enable(kPrinterRemoveHolder, false);
  if (wxWindow* add = item(kPrinterAddHolder)) add->SetFocus();
}

void CPrtrPermsPage::OnHoldersChange() {
  list(kPrinterOthers)->SetSelection(wxNOT_FOUND);
  enable(kPrinterAddHolder, false);
  if (owner_->mode() != kAdmSheetView) enable(kPrinterRemoveHolder, true);
}

// Moves the selected texts to the holder list and records each through AddPermNode. A leading '+'
// sends the rest of the text to the groups, otherwise the whole text is looked up among the users;
// the entry found is kept in the node because ApplyPermChanges passes it to the server call.
void CPrtrPermsPage::OnAdd() {
  if (owner_->mode() == kAdmSheetView) return;
  wxListBox* others = list(kPrinterOthers);
  wxListBox* holders = list(kPrinterHolders);
  wxArrayInt chosen;
  others->GetSelections(chosen);
  std::sort(chosen.begin(), chosen.end());
  QvrHandle* handle = owner_->serverNode()->handle;
  for (int index : chosen) {
    const std::string text = others->GetString(static_cast<unsigned>(index)).utf8_string();
    holders->Append(wxString::FromUTF8(text));
    fit(kPrinterHolders, text.c_str());
    QvrUserEntry* user = nullptr;
    QvrGroupEntry* group = nullptr;
    int32_t id = 0;
    if (!text.empty() && text[0] == '+') {
      for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr && group == nullptr; g = QvrCs_NextGroup(g))
        if (text.compare(1, std::string::npos, QvrCs_GetGroupName(g)) == 0) group = g;
      if (group != nullptr) id = QvrCs_GetGroupGid(group);
    } else {
      for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr && user == nullptr; u = QvrCs_NextUser(u))
        if (text == QvrCs_GetUserName(u)) user = u;
      if (user != nullptr) id = QvrCs_GetUserUid(user);
    }
    owner_->AddPermNode(id, text, user, group, kAdmHolderKeep, 0);
  }
  // Rows are deleted from the last one up. With rows 2 and 5, deleting 2 first would move 5 to 4,
  // and the wrong text would go.
  for (auto at = chosen.rbegin(); at != chosen.rend(); ++at) others->Delete(static_cast<unsigned>(*at));
  others->SetSelection(wxNOT_FOUND);
  // The widest text may be among those that left, so the extent is measured again over the
  // remaining ones.
  fitAll(kPrinterOthers);
  enable(kPrinterAddHolder, false);
}

// Works like OnAdd in the other direction, but needs no lookup, since the node is found by its
// text. The holder goes to the end of the other list, not back to its former place.
void CPrtrPermsPage::OnRemove() {
  if (owner_->mode() == kAdmSheetView) return;
  wxListBox* others = list(kPrinterOthers);
  wxListBox* holders = list(kPrinterHolders);
  wxArrayInt chosen;
  holders->GetSelections(chosen);
  std::sort(chosen.begin(), chosen.end());
  for (int index : chosen) {
    const std::string text = holders->GetString(static_cast<unsigned>(index)).utf8_string();
    others->Append(wxString::FromUTF8(text));
    fit(kPrinterOthers, text.c_str());
    owner_->RemovePermNode(text);
  }
  for (auto at = chosen.rbegin(); at != chosen.rend(); ++at) holders->Delete(static_cast<unsigned>(*at));
  holders->SetSelection(wxNOT_FOUND);
  fitAll(kPrinterHolders);
  enable(kPrinterRemoveHolder, false);
}

// Comparing with defaultEntry makes sure a node is added or taken off only on a real change. When
// an update starts with the entry present, clearing the box marks the loaded node for removal;
// checking it again sets that node to kAdmHolderKeep with origin 1, and nothing is sent for it.
void CPrtrPermsPage::OnDefaultEntry() {
  const bool on = getCheck(kPrinterDefaultEntry);
  if (on && owner_->defaultEntry == 0) {
    owner_->defaultEntry = 1;
    owner_->AddPermNode(0, kAdmPrinterDefaultEntry, nullptr, nullptr, kAdmHolderKeep, 0);
  } else if (!on && owner_->defaultEntry == 1) {
    owner_->defaultEntry = 0;
    owner_->RemovePermNode(kAdmPrinterDefaultEntry);
  }
}
