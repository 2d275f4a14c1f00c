/*
 * Lets an administrator add, copy, change or view a storage set and its nodes. The set dialog
 * loads the selected set into the shared list AdmStorageNodeEntries, the node dialog edits that
 * list in memory, and the rows are redrawn from it. No change goes to the server before OK in the
 * set dialog, where check comes first and AddSet or UpdateSet then sends the set, followed by its
 * nodes. Secondary nodes are added before primary ones, because a primary node carries the id of
 * its secondary node. In an entry an empty server name stands for kAdmArchiveServer.
 */
#include "tav/admin/storage_set_dialog.h"

#include <wx/combobox.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "tav/admin/change_report.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_common.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

using namespace adm_ids;

namespace {

// The position is the value loadTypeIndex returns: 0 for 'F', 1 for 'L'. Another order here would
// show the wrong text for the type that is sent.
constexpr int kLoadTypeTexts[] = {63367, 63368};  // 'F', 'L'
constexpr int kNotAuthorised = 54976;
constexpr int kListing = 63950;
constexpr int kSetsExist = 62096, kSetsMissing = 62095;

// The controls of the two groups of the node dialog, in their order.
constexpr int kPrimaryGroup[] = {1655, 1629, 1656, 1631, 1654, 1630, 1635, 1717, 1637, 1657, 1632, 1658, 1633, 1659, 1634};
// The order counts: for a primary node, CStorageNodeDlg::OnInitDialog walks this array and
// disables everything from a starting id to the end.
constexpr int kSecondaryGroup[] = {1718, 1660, 1641, 1661, 1642, 1715, 1716, 1662, 1643, 1663, 1644, 1664, 1645, 1665, 1646};
// The controls the view mode of the set dialog disables.
constexpr int kSetViewDisabled[] = {1647, 1628, 1141, 1015, 1667, 1627, 1638, 1639, 1640};

// Turns the stored form of a server name into the shown one: "" becomes kAdmArchiveServer, other
// names stay. UpdateNode and OnServerChange turn it back before they store or compare.
std::string shownServer(const std::string& server) { return server.empty() ? kAdmArchiveServer : server; }

// Both add modes, 0 and 8, fall through to the word for adding.
std::string modeText(int mode) {
  return GuiLoadTextString(mode == kAdmSheetUpdate ? kTextModeUpdate.n
                           : mode == kAdmSheetView ? kTextModeView.n
                                                   : kTextModeAdd.n);
}

// Builds the request record from an entry. Fields not set here stay zero, and snprintf cuts a text
// that is too long for its array and still terminates it. The id is copied as it stands, so the
// code that adds a node sets nid to 0 afterwards.
QvrStorageNodeInfo recordOf(const AdmStorageNodeEntry& e) {
  QvrStorageNodeInfo n{};
  n.nid = e.nid;
  std::snprintf(n.name, sizeof n.name, "%s", e.name.c_str());
  std::snprintf(n.description, sizeof n.description, "%s", e.description.c_str());
  std::snprintf(n.logon, sizeof n.logon, "%s", e.logon.c_str());
  std::snprintf(n.password, sizeof n.password, "%s", e.password.c_str());
  std::snprintf(n.server, sizeof n.server, "%s", e.server.c_str());
  n.status = e.status;
  n.secNid = e.secNid;
  return n;
}

// The set being refreshed by the listing, and the record kept for the change report.
AdmStorageSetNode* gRefreshing = nullptr;
QvrStorageSetInfo* gRefreshed = nullptr;

// Called with the sets the server lists. It answers 1 for a record it does not take, and 0 for the
// one with the wanted sid, which it keeps: the cached set is overwritten in place and the record
// stays in gRefreshed, to be freed by a second match here or by the dialog's destructor. The
// target comes through gRefreshing because the listing call passes no context.
int onRefreshItem(void*, void* record) {
  auto* s = static_cast<QvrStorageSetInfo*>(record);
  if (s == nullptr || gRefreshing == nullptr || s->sid != gRefreshing->sid) return 1;
  // strnlen bounds the read, so a name that fills its array without a terminating zero does not
  // run on into the next field.
  gRefreshing->name.assign(s->name, strnlen(s->name, sizeof s->name));
  gRefreshing->description.assign(s->description, strnlen(s->description, sizeof s->description));
  gRefreshing->loadType = s->loadType;
  // A null node array counts as empty whatever nodeCount says.
  gRefreshing->nodes.assign(s->nodes, s->nodes + (s->nodes != nullptr ? s->nodeCount : 0));
  if (gRefreshed != nullptr) QvrReq_FreeStorageSet(gRefreshed);
  gRefreshed = s;
  return 0;
}

}  // namespace

// The one list both dialogs work on. Indexes into it (rowEntries_, entry_, secondaryEntry_) hold
// only until an entry is erased, and references only until the next push_back.
std::vector<AdmStorageNodeEntry>& AdmStorageNodeEntries() {
  static std::vector<AdmStorageNodeEntry> entries;
  return entries;
}

// Carries the mode from AdmRunStorageSetDialog to LoadSet, so it has to be set before the dialog
// runs.
int& AdmStorageSetMode() {
  static int mode = kAdmSheetAdd;
  return mode;
}

// The arguments are not interchangeable: text is the shown form, server the stored one.
// kAdmArchiveServer as text matches "" as server, but not the other way round. That name is
// compared exactly, other names case aside.
bool AdmNodeServerMatches(const std::string& text, const std::string& server) {
  return AdmSameIgnoringCase(text, server) || (text == kAdmArchiveServer && server.empty());
}

int AdmRunStorageSetDialog(wxWindow* parent, int mode) {
  AdmStorageSetMode() = mode;
  CStorageSetDlg dialog(parent);
  return dialog.doModal();
}

// ---- The set --------------------------------------------------------------------------------

CStorageSetDlg::CStorageSetDlg(wxWindow* parent) : Dialog(kDialogStorageSet, parent) {}

// Clears the shared entries on every way out, a failed load included, so that they do not outlive
// the set they belong to.
CStorageSetDlg::~CStorageSetDlg() {
  AdmStorageNodeEntries().clear();
  if (refreshed_ != nullptr) QvrReq_FreeStorageSet(refreshed_);
}

bool CStorageSetDlg::IsPrimaryMode() const { return getCheck(kSetPrimary); }
// Anything but the second line counts as 'F', no selection included.
int CStorageSetDlg::loadTypeIndex() const { return getSelection(kSetLoadType) == 1 ? 1 : 0; }

// Translates the selected row into an index of AdmStorageNodeEntries, or -1. The two differ
// because a secondary node in use has no row of its own: with entries P1 (using S1), S1 and S2 the
// rows are P1 and S2, rowEntries_ is {0, 2}, and selecting the second row gives 2.
int CStorageSetDlg::selectedEntry() const {
  const long row = list_ != nullptr ? list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1;
  return row >= 0 && static_cast<size_t>(row) < rowEntries_.size() ? rowEntries_[static_cast<size_t>(row)] : -1;
}

// Finds the server node and fills the dialog under a busy text. node_ has to be set before
// LoadSet, which uses it without a check, and the result is held in ok so that the busy text ends
// on failure too.
bool CStorageSetDlg::OnInitDialog() {
  GuiPositionDialog(this);
  GuiBeginBusy(kListing);
  node_ = AdmSelectedServerNode();
  const bool ok = node_ != nullptr && node_->session != nullptr && LoadSet();
  GuiEndBusy();
  // LoadSet has put the focus on the name field; in view mode OK takes it instead.
  if (ok && mode_ == kAdmSheetView)
    if (wxWindow* okButton = item(ostrell::ui::kIdOk)) okButton->SetFocus();
  return ok;
}

// Prepares the controls, then for every mode but kAdmSheetAdd finds the selected set, refreshes it
// from the server and fills in its fields and nodes. False means the dialog can't be used: no list
// control, missing authority, no such set, or a failed listing.
bool CStorageSetDlg::LoadSet() {
  mode_ = AdmStorageSetMode();
  list_ = dynamic_cast<wxListCtrl*>(item(kSetNodes));
  if (list_ == nullptr) return false;
  // Four equal columns, at least 100 wide each, for when the control has no useful size yet.
  const int width = std::max(list_->GetClientSize().x, 400) / 4;
  for (int c = 0; c < 4; ++c)
    list_->InsertColumn(c, wxString::FromUTF8(GuiLoadTextString(kTextNodeColumns.first + c)), wxLIST_FORMAT_LEFT,
                        width);
  // Either of the two bits is enough to change sets. A node without a user record counts as
  // authority 0, which leaves view mode only.
  const uint16_t authority = node_->user != nullptr ? node_->user->authority : 0;
  if ((authority & 0x04) == 0 && (authority & 0x10) == 0 && mode_ != kAdmSheetView) {
    AdmShowError(kNotAuthorised);
    return false;
  }
  clearList(kSetLoadType);
  for (int text : kLoadTypeTexts) addString(kSetLoadType, GuiLoadTextString(text));
  setSelection(kSetLoadType, 0);
  const std::string shownMode = modeText(mode_);
  GuiMsgArg what = GuiArgText(shownMode.c_str());
  SetTitle(wxString::FromUTF8(GuiFormatMessageText(GuiLoadTextString(kTextSetCaption), 0, &what, 1)));
  setTextLimit(kSetName, 60);
  setTextLimit(kSetDescription, 120);
  AdmStorageNodeEntries().clear();
  setCheck(kSetPrimary, true);
  enable(kSetPrimary, false);

  if (mode_ != kAdmSheetAdd) {
    const std::string name = AdmSelectedRowName(60);
    // set_ points into node_->storageSets, so it holds only until that vector grows or shrinks.
    for (AdmStorageSetNode& s : node_->storageSets)
      if (s.name == name) set_ = &s;
    if (set_ == nullptr) return false;
    // The server's own view of the set: another administrator may have changed it.
    gRefreshing = set_;
    gRefreshed = nullptr;
    const QvrReqRc rc = QvrReq_ListStorageSets(node_->session, onRefreshItem);
    // Taken over before the return code is checked, so the destructor frees the record even when
    // the listing ended in an error. Clearing gRefreshing makes any later callback answer 1
    // without touching a set.
    refreshed_ = gRefreshed;
    gRefreshing = nullptr;
    gRefreshed = nullptr;
    if (AdmCheckServerRc(rc, "", kSetsExist, kSetsMissing, node_->session) != 0) return false;
    sid_ = set_->sid;
    setText(kSetName, set_->name);
    setText(kSetDescription, set_->description);
    setSelection(kSetLoadType, set_->loadType == 'L' ? 1 : 0);
    FillNodeList();
    const auto& entries = AdmStorageNodeEntries();
    // The switch to secondary nodes is opened when the loaded set holds at least one of them.
    if (std::any_of(entries.begin(), entries.end(), [](const AdmStorageNodeEntry& e) { return !e.primary(); }))
      enable(kSetPrimary, true);
  } else {
    refreshRows();
  }
  if (mode_ == kAdmSheetView)
    for (int id : kSetViewDisabled) enable(id, false);

  // The handlers are bound after the fields and rows are filled, so the filling does not run them.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddNode(); }, kSetAddNode);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUpdateNode(); }, kSetUpdateNode);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDeleteNode(); }, kSetDeleteNode);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnViewNode(); }, kSetViewNode);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateNodeButtons(); }, kSetPrimary);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnLoadTypeChange(); }, kSetLoadType);
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateNodeButtons(); });
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateNodeButtons(); });
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OnViewNode(); });
  UpdateNodeButtons();
  if (wxWindow* name = item(kSetName)) name->SetFocus();
  return true;
}

// Copies the nodes of set_ into the shared entries. Links are turned from ids into names and
// servers before a copy zeroes the ids; the other way round, the lookup by secNid would find
// nothing, and AddSetNodes could not link the new nodes.
void CStorageSetDlg::FillNodeList() {
  auto& entries = AdmStorageNodeEntries();
  entries.clear();
  for (const QvrStorageNodeInfo& n : set_->nodes) {
    AdmStorageNodeEntry e;
    e.nid = n.nid;
    e.name.assign(n.name, strnlen(n.name, sizeof n.name));
    e.description.assign(n.description, strnlen(n.description, sizeof n.description));
    e.logon.assign(n.logon, strnlen(n.logon, sizeof n.logon));
    e.password.assign(n.password, strnlen(n.password, sizeof n.password));
    e.server.assign(n.server, strnlen(n.server, sizeof n.server));
    // The comparisons and the own-server handling expect "" for the archive server, so its name is
    // not kept in an entry.
    if (AdmSameIgnoringCase(e.server, kAdmArchiveServer)) e.server.clear();
    e.status = n.status;
    e.secNid = n.secNid;
    entries.push_back(std::move(e));
  }
  // A second pass, because a secondary node may stand after the primary node that refers to it. A
  // secNid of 0 means there is no secondary node.
  for (AdmStorageNodeEntry& e : entries) {
    if (e.secNid == 0) continue;
    for (const AdmStorageNodeEntry& s : entries) {
      if (s.nid != e.secNid) continue;
      e.secName = s.name;
      e.secServer = s.server;
    }
  }
  // A copy sends every node as new.
  if (mode_ == kAdmSheetAddFromSelected)
    for (AdmStorageNodeEntry& e : entries) e.nid = e.secNid = 0;
  refreshRows();
}

// The four texts as they are shown, or an empty vector for a row that does not exist. Column 1
// still has its leading "*" or space, so it can't be used as a name.
std::vector<std::string> CStorageSetDlg::rowTexts(int row) const {
  if (list_ == nullptr || row < 0 || row >= list_->GetItemCount()) return {};
  std::vector<std::string> texts;
  for (int c = 0; c < 4; ++c) texts.push_back(list_->GetItemText(row, c).utf8_string());
  return texts;
}

// Rebuilds the rows and rowEntries_ from the entries. A primary node gets a row with its secondary
// node beside it, and a secondary node gets its own row only while no primary node refers to it.
// Has to run after any change to the entries, since rowEntries_ holds their indexes.
void CStorageSetDlg::refreshRows() {
  const auto& entries = AdmStorageNodeEntries();
  // Read before the rows go, because selectedEntry needs both the list and rowEntries_.
  const int selected = selectedEntry();
  list_->DeleteAllItems();
  rowEntries_.clear();
  // Links are compared by name and server, not by id, because a new secondary node has no id until
  // it is sent.
  auto referenced = [&entries](const AdmStorageNodeEntry& s) {
    return std::any_of(entries.begin(), entries.end(), [&s](const AdmStorageNodeEntry& p) {
      return p.primary() && p.hasSecondary() && p.secName == s.name && AdmSameIgnoringCase(p.secServer, s.server);
    });
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const AdmStorageNodeEntry& e = entries[i];
    std::string texts[4];
    if (e.primary()) {
      texts[0] = shownServer(e.server);
      texts[1] = ((e.status & kAdmNodeLoad) != 0 ? "*" : " ") + e.name;
      if (e.hasSecondary()) {
        texts[2] = shownServer(e.secServer);
        texts[3] = e.secName;
      }
    } else if (!referenced(e)) {
      // This text in the first column is also how UpdateNodeButtons recognises a secondary node
      // that is not in use.
      texts[0] = kAdmNoSecondary;
      texts[2] = shownServer(e.server);
      texts[3] = e.name;
    } else {
      continue;
    }
    const long row = list_->InsertItem(list_->GetItemCount(), wxString::FromUTF8(texts[0]));
    for (int c = 1; c < 4; ++c) list_->SetItem(row, c, wxString::FromUTF8(texts[c]));
    // Pushed in the same step as the row, so that position n here always belongs to row n.
    rowEntries_.push_back(static_cast<int>(i));
    if (static_cast<int>(i) == selected) list_->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  UpdateNodeButtons();
}

// Decides from the selected row's texts which buttons apply. For primary nodes, a row that starts
// with kAdmNoSecondary offers nothing, as it has no primary node. With no row selected only adding
// remains, and in view mode only viewing.
void CStorageSetDlg::UpdateNodeButtons() {
  const long row = list_ != nullptr ? list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1;
  const bool view = mode_ == kAdmSheetView;
  bool canView = false, canUpdate = false, canDelete = false;
  if (row >= 0) {
    const std::vector<std::string> texts = rowTexts(static_cast<int>(row));
    const bool noneRow = texts[0] == kAdmNoSecondary;
    if (IsPrimaryMode()) {
      canView = canUpdate = canDelete = !noneRow;
    } else {
      // A row showing primary node P1 with secondary node S1 lets S1 be viewed and updated here,
      // but not deleted, since P1 still refers to it. S1 can be deleted once it stands in a row of
      // its own.
      canView = canUpdate = !texts[2].empty();
      canDelete = noneRow;
    }
  }
  enable(kSetViewNode, canView);
  enable(kSetUpdateNode, canUpdate && !view);
  enable(kSetDeleteNode, canDelete && !view);
  enable(kSetAddNode, !view);
}

// Runs the node dialog on the selected entry, or on -1 for a new one. The dialog changes the
// shared entries itself, so after OK only the rows need rebuilding; a view changes nothing and
// skips that.
void CStorageSetDlg::runNodeDialog(int mode) {
  const int entry = mode == kAdmSheetAdd ? -1 : selectedEntry();
  if (mode != kAdmSheetAdd && entry < 0) return;
  CStorageNodeDlg dialog(this, mode, entry);
  if (dialog.doModal() == ostrell::ui::kIdOk && mode != kAdmSheetView) refreshRows();
  if (list_ != nullptr) list_->SetFocus();
}

void CStorageSetDlg::OnAddNode() {
  if (mode_ != kAdmSheetView) runNodeDialog(kAdmSheetAdd);
}

void CStorageSetDlg::OnUpdateNode() {
  if (mode_ != kAdmSheetView && isEnabled(kSetUpdateNode)) runNodeDialog(kAdmSheetUpdate);
}

void CStorageSetDlg::OnViewNode() {
  if (selectedEntry() >= 0) runNodeDialog(kAdmSheetView);
}

// Removes the selected entry from the shared list after a question. The server learns of it on OK,
// when SyncSetNodes finds a held node without an entry.
void CStorageSetDlg::OnDeleteNode() {
  const int entry = selectedEntry();
  if (entry < 0 || mode_ == kAdmSheetView || !isEnabled(kSetDeleteNode)) return;
  auto& entries = AdmStorageNodeEntries();
  if (AdmAskYesNo(kTextDeleteNode, {GuiArgText(entries[static_cast<size_t>(entry)].name.c_str())}, false) != 1) return;
  // Later entries move down by one, so rowEntries_ is out of date until refreshRows has run.
  entries.erase(entries.begin() + entry);
  // The deleted node's secondary node gets its own row back when nobody else refers to it.
  refreshRows();
  // refreshRows sets the buttons through UpdateNodeButtons, so switching them off has to come
  // after it.
  enable(kSetUpdateNode, false);
  enable(kSetDeleteNode, false);
  enable(kSetViewNode, false);
}

// loadType_ remembers the last accepted type, which lets a change from 'L' to 'F' be refused. With
// loadType_ at 'L' and two entries marked as load nodes, choosing 'F' shows an error, puts the
// selection back to 1 and leaves loadType_ as it was.
void CStorageSetDlg::OnLoadTypeChange() {
  if (loadTypeIndex() != 0 || loadType_ != 'L') {
    loadType_ = loadTypeIndex() == 1 ? 'L' : 'F';
    return;
  }
  const auto& entries = AdmStorageNodeEntries();
  const auto loads = std::count_if(entries.begin(), entries.end(),
                                   [](const AdmStorageNodeEntry& e) { return (e.status & kAdmNodeLoad) != 0; });
  if (loads >= 2) {
    // One load node per set with load type 'F'.
    AdmShowError(kTextOneLoadNode);
    setSelection(kSetLoadType, 1);
    return;
  }
  loadType_ = 'F';
}

// Tests the set as typed, along with its nodes, and shows the first problem at its field. It reads
// name_ and description_, so OnOK fills them first.
bool CStorageSetDlg::check() {
  const auto& entries = AdmStorageNodeEntries();
  if (name_.empty() || AdmIsBlank(name_.c_str())) {
    AdmShowFieldError(this, kTextSetNameEmpty, GuiArgText(""), kSetName);
    return false;
  }
  if (AdmSameIgnoringCase(name_, kAdmNoSecondary)) {
    AdmShowFieldError(this, kTextSetNameReserved, GuiArgText(name_.c_str()), kSetName);
    return false;
  }
  if (AdmHasNoSpecialChars(name_.c_str(), 4) == 0) {
    AdmShowFieldError(this, kTextBadCharacters, GuiArgText(name_.c_str()), kSetName);
    return false;
  }
  // Both bits have to be set, so a load flag on an entry that is not primary does not count.
  auto primaryLoad = [](const AdmStorageNodeEntry& e) {
    return (e.status & (kAdmNodePrimary | kAdmNodeLoad)) == (kAdmNodePrimary | kAdmNodeLoad);
  };
  if (loadTypeIndex() == 0) {
    if (std::none_of(entries.begin(), entries.end(), primaryLoad)) {
      AdmShowFieldError(this, kTextNoLoadNode, GuiArgText(""), kSetLoadType);
      return false;
    }
  } else {
    // Every server of the set's primary nodes has its load node.
    const bool anyPrimary =
        std::any_of(entries.begin(), entries.end(), [](const AdmStorageNodeEntry& e) { return e.primary(); });
    // With load type 'L', primary nodes on servers A and B where only the one on A is a load node
    // are refused, because B has none. Servers are compared in their stored form.
    const bool everyServed = std::all_of(entries.begin(), entries.end(), [&](const AdmStorageNodeEntry& e) {
      if (!e.primary() || primaryLoad(e)) return true;
      return std::any_of(entries.begin(), entries.end(),
                         [&](const AdmStorageNodeEntry& l) { return primaryLoad(l) && l.server == e.server; });
    });
    // all_of is true for a list without primary nodes, so their absence is tested separately.
    if (!anyPrimary || !everyServed) {
      AdmShowFieldError(this, kTextLoadNodePerServer, GuiArgText(""), kSetLoadType);
      return false;
    }
  }
  if (AdmTextFitsField(node_->session, name_.c_str(), 60) == 0) {
    AdmShowFieldError(this, kTextTooLong, GuiArgText(name_.c_str()), kSetName);
    return false;
  }
  if (!description_.empty() && AdmTextFitsField(node_->session, description_.c_str(), 120) == 0) {
    AdmShowFieldError(this, kTextTooLong, GuiArgText(description_.c_str()), kSetDescription);
    return false;
  }
  // When updating, the selected row is the set itself and may keep its name. A copy gets no such
  // exception and needs a new name.
  if (AdmListNameTaken(name_, mode_ == kAdmSheetUpdate)) {
    AdmShowFieldError(this, kTextSetExists, GuiArgText(name_.c_str()), kSetName);
    return false;
  }
  return true;
}

// Reads the fields, checks them and sends the set. A failed check keeps the dialog open for
// correction; once sending has begun the dialog ends either way, with kIdCancel if a step failed.
// The change report goes out before the entries are cleared.
void CStorageSetDlg::OnOK() {
  if (mode_ == kAdmSheetView) {
    endDialog(ostrell::ui::kIdOk);
    return;
  }
  name_ = getText(kSetName);
  description_ = getText(kSetDescription);
  if (!check()) return;
  const bool done = mode_ == kAdmSheetUpdate ? UpdateSet() : AddSet();
  if (done) ReportChange(mode_ == kAdmSheetUpdate ? kAdmStorageSetChange.update : kAdmStorageSetChange.add);
  AdmStorageNodeEntries().clear();
  endDialog(done ? ostrell::ui::kIdOk : ostrell::ui::kIdCancel);
}

void CStorageSetDlg::OnCancel() {
  AdmStorageNodeEntries().clear();
  endDialog(ostrell::ui::kIdCancel);
}

// Sends the set, then its nodes, and adds it to the cache and the object list only when all of
// that has worked. The nodes need the id that the first request leaves in set.sid.
bool CStorageSetDlg::AddSet() {
  QvrStorageSetInfo set{};
  std::snprintf(set.name, sizeof set.name, "%s", name_.c_str());
  std::snprintf(set.description, sizeof set.description, "%s", description_.c_str());
  set.loadType = loadTypeIndex() == 1 ? 'L' : 'F';
  QvrReqRc rc = QVR_RC_FAILURE;
  {
    // The block ends the busy cursor before any error message is shown.
    wxBusyCursor wait;
    rc = QvrReq_AddStorageSet(node_->session, &set);
  }
  if (rc == QVR_RC_SERVER_NOT_FOUND) {
    AdmShowFieldError(this, kTextSetExists, GuiArgText(name_.c_str()), kSetName);
    return false;
  }
  if (AdmCheckServerRc(rc, name_.c_str(), kTextSetAddFailed, kTextSetAddFailed, node_->session) != 0) return false;
  // ReportChange sends this id. After a copy it replaces the id of the set that was copied.
  sid_ = set.sid;
  if (!AdmStorageNodeEntries().empty()) {
    wxBusyCursor wait;
    if (!AddSetNodes(node_->session, set.sid)) return false;
  }
  AdmStorageSetNode cached;
  cached.sid = set.sid;
  cached.name = name_;
  cached.description = description_;
  cached.loadType = set.loadType;
  // AddSetNodes has written the new ids into the entries by now, so the cached records carry them.
  for (const AdmStorageNodeEntry& e : AdmStorageNodeEntries()) cached.nodes.push_back(recordOf(e));
  node_->storageSets.push_back(std::move(cached));
  AdmListAddedObject(name_.c_str(), kAdmStorageSets, description_.c_str());
  return true;
}

// Adds every entry as a new node in two passes and stops at the first one the server refuses. It
// is meant for a set the server has just created; SyncSetNodes handles one that already has nodes.
bool CStorageSetDlg::AddSetNodes(QvrSession* session, uint32_t sid) {
  auto& entries = AdmStorageNodeEntries();
  // Secondary nodes first: the primary nodes carry their new ids.
  for (AdmStorageNodeEntry& e : entries) {
    if (e.primary()) continue;
    QvrStorageNodeInfo n = recordOf(e);
    n.nid = 0;
    const QvrReqRc rc = QvrReq_AddStorageNode(session, &n, static_cast<int32_t>(sid));
    if (AdmCheckServerRc(rc, e.name.c_str(), kTextNodeAddExists, kTextNodeAddMissing, session) != 0) return false;
    // The request leaves the new id in the record. It goes back into the entry, and into secNid of
    // the entries that name this node, before the second pass builds their records.
    e.nid = n.nid;
    for (AdmStorageNodeEntry& p : entries)
      if (p.secName == e.name && AdmSameIgnoringCase(p.secServer, e.server)) p.secNid = n.nid;
  }
  for (AdmStorageNodeEntry& e : entries) {
    if (!e.primary()) continue;
    QvrStorageNodeInfo n = recordOf(e);
    n.nid = 0;
    const QvrReqRc rc = QvrReq_AddStorageNode(session, &n, static_cast<int32_t>(sid));
    if (AdmCheckServerRc(rc, e.name.c_str(), kTextNodeAddExists, kTextNodeAddMissing, session) != 0) return false;
    e.nid = n.nid;
  }
  return true;
}

// Sends the set's own fields, copies them to the object list and the cache, and leaves the nodes
// to SyncSetNodes. The server has accepted name and description by then, so they are taken over
// before the nodes are dealt with.
bool CStorageSetDlg::UpdateSet() {
  QvrStorageSetInfo set{};
  set.sid = sid_;
  std::snprintf(set.name, sizeof set.name, "%s", name_.c_str());
  std::snprintf(set.description, sizeof set.description, "%s", description_.c_str());
  set.loadType = loadTypeIndex() == 1 ? 'L' : 'F';
  QvrReqRc rc = QVR_RC_FAILURE;
  {
    wxBusyCursor wait;
    rc = QvrReq_UpdateStorageSet(node_->session, &set);
  }
  if (rc == QVR_RC_SERVER_NOT_FOUND) {
    AdmShowFieldError(this, kTextSetExists, GuiArgText(name_.c_str()), kSetName);
    return false;
  }
  if (AdmCheckServerRc(rc, name_.c_str(), kTextSetUpdateExists, kTextSetUpdateMissing, node_->session) != 0)
    return false;
  if (CAdminListView* list = CAdminListView::Instance()) {
    const std::vector<int> selected = list->selectedRows();
    if (!selected.empty()) {
      // Only a text that differs is written to the row.
      if (list->row(selected.front()).name != name_) list->SetRowName(selected.front(), name_.c_str());
      if (list->row(selected.front()).description != description_)
        list->SetRowDescription(selected.front(), description_.c_str());
    }
  }
  if (set_ == nullptr) return true;
  set_->name = name_;
  set_->description = description_;
  set_->loadType = set.loadType;
  // Without nodes before or after there is nothing to compare or send.
  if (set_->nodes.empty() && AdmStorageNodeEntries().empty()) return true;
  wxBusyCursor wait;
  return SyncSetNodes(node_->session, set_);
}

// Brings the server's nodes in line with the entries by comparing them with the nodes held at load
// time. If the server held P1 (id 7) and P2 (id 8), and the entries are a changed P1 and a new
// primary P3 with id 0, then P3 is added, P1 updated and P2 deleted. The first failing request
// ends the run, and cached->nodes then keeps its old contents.
bool CStorageSetDlg::SyncSetNodes(QvrSession* session, AdmStorageSetNode* cached) {
  auto& entries = AdmStorageNodeEntries();
  const std::vector<QvrStorageNodeInfo> held = cached->nodes;
  const auto sid = static_cast<int32_t>(cached->sid);
  auto heldName = [](const QvrStorageNodeInfo& h) { return std::string(h.name, strnlen(h.name, sizeof h.name)); };
  // Held records may spell out the archive server, while entries have "" for it, so it is brought
  // to the entry form before comparing.
  auto heldServer = [](const QvrStorageNodeInfo& h) {
    std::string s(h.server, strnlen(h.server, sizeof h.server));
    return AdmSameIgnoringCase(s, kAdmArchiveServer) ? std::string() : s;
  };
  auto add = [&](AdmStorageNodeEntry& e) {
    QvrStorageNodeInfo n = recordOf(e);
    n.nid = 0;
    const QvrReqRc rc = QvrReq_AddStorageNode(session, &n, sid);
    if (AdmCheckServerRc(rc, e.name.c_str(), kTextNodeAddExists, kTextNodeAddMissing, session) != 0) return false;
    // Writing the id back marks the entry as known to the server and lets primary nodes pick it
    // up.
    e.nid = n.nid;
    return true;
  };
  // 1. New secondary nodes, whose ids the primary nodes then carry.
  for (AdmStorageNodeEntry& e : entries) {
    if (e.primary()) continue;
    const bool matches = std::any_of(held.begin(), held.end(), [&](const QvrStorageNodeInfo& h) {
      return (e.nid != 0 && h.nid == e.nid) ||
             (e.nid != 0 && AdmSameIgnoringCase(heldName(h), e.name) && AdmSameIgnoringCase(heldServer(h), e.server));
    });
    if (matches) continue;
    if (!add(e)) return false;
    for (AdmStorageNodeEntry& p : entries)
      if (AdmSameIgnoringCase(p.secName, e.name) && AdmSameIgnoringCase(p.secServer, e.server)) p.secNid = e.nid;
  }
  // 2. New primary nodes.
  for (AdmStorageNodeEntry& e : entries) {
    if (!e.primary()) continue;
    // A primary entry with id 0 that has the name and server of a held node is not added again.
    // This happens when a node is deleted and entered anew in one session; the third step turns it
    // into an update.
    const bool matches = std::any_of(held.begin(), held.end(), [&](const QvrStorageNodeInfo& h) {
      return (e.nid != 0 && h.nid == e.nid) ||
             (AdmSameIgnoringCase(heldName(h), e.name) && AdmSameIgnoringCase(heldServer(h), e.server));
    });
    if (!matches && !add(e)) return false;
  }
  // 3. The nodes the server held: gone, or changed.
  for (const QvrStorageNodeInfo& h : held) {
    auto match = std::find_if(entries.begin(), entries.end(), [&](const AdmStorageNodeEntry& e) {
      return (AdmSameIgnoringCase(heldName(h), e.name) && AdmSameIgnoringCase(heldServer(h), e.server)) ||
             (e.nid != 0 && e.nid == h.nid);
    });
    if (match == entries.end()) {
      // The request takes a pointer to a record it may change, so it gets a copy of the held one.
      QvrStorageNodeInfo gone = h;
      const QvrReqRc rc = QvrReq_DeleteStorageNode(session, &gone, sid);
      if (AdmCheckServerRc(rc, heldName(h).c_str(), kTextNodeDeleteExists, kTextNodeDeleteMissing, session) != 0)
        return false;
      continue;
    }
    // The entry takes over the held node's id and is marked as changed, so its new contents are
    // sent as an update of that node.
    if (match->nid == 0) {
      match->nid = h.nid;
      match->state = 2;
    }
    // State 2 is set by the node dialog when an entry was edited. Held nodes in any other state
    // cause no request.
    if (match->state == 2) {
      QvrStorageNodeInfo n = recordOf(*match);
      const QvrReqRc rc = QvrReq_UpdateStorageNode(session, &n, sid);
      if (AdmCheckServerRc(rc, match->name.c_str(), kTextNodeUpdateExists, kTextNodeUpdateMissing, session) != 0)
        return false;
    }
  }
  // The cache is rebuilt from the entries, which carry their final ids at this point.
  cached->nodes.clear();
  for (const AdmStorageNodeEntry& e : entries) cached->nodes.push_back(recordOf(e));
  return true;
}

// Reports the change, but sends it only when AdmStorageSetChangeReport answers 0. The refreshed
// record serves as the old state for an update; after a copy refreshed_ describes the source set,
// so nullptr is passed instead.
void CStorageSetDlg::ReportChange(int index) {
  if (AdmStorageSetChangeReport(name_.c_str(), mode_ == kAdmSheetUpdate ? refreshed_ : nullptr, node_, mode_) != 0)
    return;
  AdmSendChangeReport(node_, index, name_.c_str(), static_cast<int32_t>(sid_), nullptr, -1);
}

// ---- The node ---------------------------------------------------------------------------------

CStorageNodeDlg::CStorageNodeDlg(CStorageSetDlg* parent, int mode, int entry)
    : Dialog(kDialogStorageNode, parent), set_(parent), mode_(mode), entry_(entry), primary_(parent->IsPrimaryMode()) {}

// Finds a secondary node's index in the entries, or -1. server is the text shown in the dialog, so
// the stored "" is found through kAdmArchiveServer.
int CStorageNodeDlg::findSecondary(const std::string& name, const std::string& server) const {
  const auto& entries = AdmStorageNodeEntries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].primary() && AdmSameIgnoringCase(entries[i].name, name) && AdmNodeServerMatches(server, entries[i].server))
      return static_cast<int>(i);
  return -1;
}

std::string CStorageNodeDlg::serverText(int control) const { return getText(control); }

// Sets up one dialog for both kinds of node; primary_ decides which group of controls can be used.
// The order is: fill the lists, settle the entry, disable controls, fill the fields, bind the
// handlers. Lists come before selections, because a server is selected by searching for its text.
bool CStorageNodeDlg::OnInitDialog() {
  GuiPositionDialog(this);
  const auto& entries = AdmStorageNodeEntries();
  show(kNodeSecServer, primary_);
  show(kNodeSecName, primary_);
  show(kNodeSecondaryServer, !primary_);
  show(kNodeSecondaryName, !primary_);
  // A combo box offers each server once.
  auto addOnce = [this](int control, const std::string& text) {
    for (int i = 0; i < count(control); ++i)
      if (getString(control, i) == text) return;
    addString(control, text);
  };
  // entry stays null for a new node. The pointer holds here because nothing in this method changes
  // the list.
  const AdmStorageNodeEntry* entry =
      entry_ >= 0 && static_cast<size_t>(entry_) < entries.size() ? &entries[static_cast<size_t>(entry_)] : nullptr;
  if (primary_) {
    addOnce(kNodeServer, kAdmArchiveServer);
    for (const AdmStorageNodeEntry& e : entries)
      if (!e.server.empty()) addOnce(kNodeServer, e.server);
    addOnce(kNodeSecServer, kAdmArchiveServer);
    for (const AdmStorageNodeEntry& e : entries)
      if (!e.primary() && !e.server.empty()) addOnce(kNodeSecServer, e.server);
  } else {
    addOnce(kNodeSecondaryServer, kAdmArchiveServer);
  }
  if (entry != nullptr && !primary_) {
    // In secondary mode the selected row may belong to a primary node, so its secondary node is
    // looked up. The old name and server are kept because AddSecondaryNode needs them to find the
    // primary nodes that refer to it.
    secondaryEntry_ = entry->primary() ? findSecondary(entry->secName, shownServer(entry->secServer)) : entry_;
    if (secondaryEntry_ >= 0) {
      oldSecName_ = entries[static_cast<size_t>(secondaryEntry_)].name;
      oldSecServer_ = entries[static_cast<size_t>(secondaryEntry_)].server;
    }
  }
  const std::string mode = modeText(mode_);
  if (mode_ == kAdmSheetView) {
    for (int id : kPrimaryGroup) enable(id, false);
    for (int id : kSecondaryGroup) enable(id, false);
  } else if (primary_) {
    const bool noLogon = entry != nullptr && (entry->status & kAdmNodeNoLogon) != 0;
    bool from = false;
    // Once the starting id has come up, it and all ids after it in the array are disabled. A node
    // without logon starts at 1660, earlier than the usual kNodeSecondaryServer would.
    for (int id : kSecondaryGroup) {
      if (id == (noLogon ? 1660 : kNodeSecondaryServer)) from = true;
      if (from) enable(id, false);
    }
    if (mode_ == kAdmSheetUpdate) {
      enable(kNodeName, false);
      enable(1654, false);
    }
    // One load node per set with load type 'F', one per server with 'L'.
    const bool isLoad = entry != nullptr && (entry->status & kAdmNodeLoad) != 0;
    bool loadOff = false;
    if (set_->loadTypeIndex() == 0) {
      // A node that already is the load node keeps its box enabled, so that the role can be given
      // up here and set on another node.
      loadOff = !isLoad && std::any_of(entries.begin(), entries.end(), [](const AdmStorageNodeEntry& e) {
                  return e.primary() && (e.status & kAdmNodeLoad) != 0;
                });
    } else if (mode_ == kAdmSheetUpdate && !isLoad) {
      // Looks only at other primary nodes on the same server. A new node has no server yet, so
      // OnServerChange decides for it when one is picked or typed.
      loadOff = std::any_of(entries.begin(), entries.end(), [&](const AdmStorageNodeEntry& e) {
        return &e != entry && e.primary() && (e.status & kAdmNodeLoad) != 0 && e.server == entry->server;
      });
    }
    if (loadOff) enable(kNodeLoad, false);
  } else {
    for (int id : kPrimaryGroup) enable(id, false);
    if (mode_ == kAdmSheetUpdate) {
      enable(kNodeSecondaryName, false);
      enable(1661, false);
    }
  }

  if (primary_) {
    if (entry != nullptr) {
      setText(kNodeServer, shownServer(entry->server));
      setText(kNodeName, entry->name);
      setText(kNodeDescription, entry->description);
      setText(kNodeLogon, entry->logon);
      setText(kNodePassword, entry->password);
      setText(kNodePassword2, entry->password);
      setCheck(kNodeLoad, (entry->status & kAdmNodeLoad) != 0);
      setCheck(kNodeNoLogon, (entry->status & kAdmNodeNoLogon) != 0);
      const std::string secServer = entry->hasSecondary() ? shownServer(entry->secServer) : kAdmArchiveServer;
      for (int i = 0; i < count(kNodeSecServer); ++i)
        if (getString(kNodeSecServer, i) == secServer) setSelection(kNodeSecServer, i);
      // Called directly, since the handlers are not bound yet. It fills the list of secondary
      // names for the selected server, which the selection below searches, and it chooses a
      // default that this selection then replaces.
      OnSecondaryServerChange();
      if (entry->hasSecondary()) {
        for (int i = 0; i < count(kNodeSecName); ++i)
          if (getString(kNodeSecName, i) == entry->secName) setSelection(kNodeSecName, i);
      } else {
        setSelection(kNodeSecName, 0);
      }
      // The secondary node's fields still show the default chosen above, so they are loaded again
      // for the final selection.
      OnSecondaryNodeChange();
      if ((entry->status & kAdmNodeNoLogon) != 0 && mode_ != kAdmSheetView) OnNoLogonCheck();
    } else {
      setSelection(kNodeServer, 0);
      setSelection(kNodeSecServer, 0);
      OnServerChange();
      OnSecondaryServerChange();
    }
  } else if (secondaryEntry_ >= 0) {
    const AdmStorageNodeEntry& s = entries[static_cast<size_t>(secondaryEntry_)];
    setText(kNodeSecondaryServer, shownServer(s.server));
    setText(kNodeSecondaryName, s.name);
    setText(kNodeSecDescription, s.description);
    setText(kNodeSecLogon, s.logon);
    setText(kNodeSecPassword, s.password);
    setText(kNodeSecPassword2, s.password);
  } else {
    setSelection(kNodeSecondaryServer, 0);
  }
  const std::string layout = GuiLoadTextString(primary_ ? kTextPrimaryNode : kTextSecondaryNode);
  GuiMsgArg captionArgs[2] = {GuiArgText(mode.c_str()), GuiArgText(layout.c_str())};
  SetTitle(wxString::FromUTF8(GuiFormatMessageText(GuiLoadTextString(kTextNodeCaption), 0, captionArgs, 2)));
  // With just the kAdmNoSecondary line in the list there is no secondary node to show.
  if (primary_ && count(kNodeSecName) <= 1)
    for (int id : kSecondaryGroup) enable(id, false);
  // Validate tests the fields against the same limits, so both places have to change together.
  for (auto [id, limit] : {std::pair{kNodeServer, 254}, {kNodeName, 60}, {kNodeDescription, 120}, {kNodeLogon, 20},
                           {kNodePassword, 20}, {kNodePassword2, 20}, {kNodeSecondaryServer, 254},
                           {kNodeSecondaryName, 60}, {kNodeSecDescription, 120}, {kNodeSecLogon, 20},
                           {kNodeSecPassword, 20}, {kNodeSecPassword2, 20}})
    setTextLimit(id, limit);

  // The server can be picked from the list or typed, and each way sends its own event.
  Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnServerChange(); }, kNodeServer);
  Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnServerChange(); }, kNodeServer);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSecondaryServerChange(); }, kNodeSecServer);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSecondaryNodeChange(); }, kNodeSecName);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnNoLogonCheck(); }, kNodeNoLogon);
  // When updating, the name field is disabled, so the focus goes to a field that can be edited.
  if (wxWindow* first = item(primary_ ? (mode_ == kAdmSheetUpdate ? kNodeDescription : kNodeServer)
                                      : (mode_ == kAdmSheetUpdate ? kNodeSecondaryServer : kNodeSecondaryName)))
    first->SetFocus();
  return true;
}

// Keeps the load box in step with the server field for load type 'L', which allows one load node
// per server. If P1 is the load node on "B", then typing "B" for P2 clears and disables the box,
// and typing on to "B2" enables it again, still unchecked.
void CStorageNodeDlg::OnServerChange() {
  if (!primary_ || set_->loadTypeIndex() != 1 || mode_ == kAdmSheetView) return;
  const std::string server = serverText(kNodeServer);
  const std::string stored = server == kAdmArchiveServer ? "" : server;
  // The name of the entry being edited, so that the node does not count as the one that has taken
  // its own server.
  const std::string own = entry_ >= 0 ? AdmStorageNodeEntries()[static_cast<size_t>(entry_)].name : getText(kNodeName);
  const auto& entries = AdmStorageNodeEntries();
  const bool taken = std::any_of(entries.begin(), entries.end(), [&](const AdmStorageNodeEntry& e) {
    return e.primary() && (e.status & kAdmNodeLoad) != 0 && e.server == stored && e.name != own;
  });
  if (taken) setCheck(kNodeLoad, false);
  enable(kNodeLoad, !taken);
}

// Refills the names with the secondary nodes on the chosen server, after a first line that means
// none.
void CStorageNodeDlg::OnSecondaryServerChange() {
  const std::string server = getString(kNodeSecServer, getSelection(kNodeSecServer));
  clearList(kNodeSecName);
  addString(kNodeSecName, kAdmNoSecondary);
  for (const AdmStorageNodeEntry& e : AdmStorageNodeEntries())
    if (!e.primary() && AdmNodeServerMatches(server, e.server)) addString(kNodeSecName, e.name);
  // The archive server starts with no secondary node, another server with the last one listed. If
  // the server has none, the count is 1 and the index 0, which is the kAdmNoSecondary line.
  setSelection(kNodeSecName, server == kAdmArchiveServer ? 0 : count(kNodeSecName) - 1);
  OnSecondaryNodeChange();
}

// Shows the data of the chosen secondary node. Without one the fields are emptied and the server
// goes back to kAdmArchiveServer.
void CStorageNodeDlg::OnSecondaryNodeChange() {
  const std::string name = getString(kNodeSecName, getSelection(kNodeSecName));
  const bool none = name.empty() || name == kAdmNoSecondary;
  if (none) {
    for (int id : {kNodeSecDescription, kNodeSecLogon, kNodeSecPassword, kNodeSecPassword2}) setText(id, "");
    for (int i = 0; i < count(kNodeSecServer); ++i)
      if (getString(kNodeSecServer, i) == kAdmArchiveServer) setSelection(kNodeSecServer, i);
  } else {
    const int s = findSecondary(name, getString(kNodeSecServer, getSelection(kNodeSecServer)));
    if (s >= 0) {
      const AdmStorageNodeEntry& e = AdmStorageNodeEntries()[static_cast<size_t>(s)];
      setText(kNodeSecDescription, e.description);
      setText(kNodeSecLogon, e.logon);
      setText(kNodeSecPassword, e.password);
      setText(kNodeSecPassword2, e.password);
    }
  }
  // A node without logon has no secondary node: the flag is offered only while none is chosen.
  if (mode_ != kAdmSheetView && primary_) enable(kNodeNoLogon, none);
}

// Empties logon and passwords whichever way the box was changed, so they have to be typed again
// after the flag is taken back. OnInitDialog calls it for a node that already has the flag.
void CStorageNodeDlg::OnNoLogonCheck() {
  const bool noLogon = getCheck(kNodeNoLogon);
  for (int id : {kNodeLogon, kNodePassword, kNodePassword2}) setText(id, "");
  for (int id : {1657, 1632, 1658, 1633, 1659, 1634, 1660, 1641, 1661, 1642}) enable(id, !noLogon);
}

// Checks the group of controls in use and shows the first problem at its field. The entries are
// changed only after this has passed, as the methods that store the node do not repeat most of its
// tests.
bool CStorageNodeDlg::Validate() {
  const auto& entries = AdmStorageNodeEntries();
  auto refuse = [this](int text, const std::string& insert, int control) {
    AdmShowFieldError(this, text, GuiArgText(insert.c_str()), control);
    return false;
  };
  // Another spelling of kAdmArchiveServer, differing only in case, is refused. UpdateNode and
  // AdmNodeServerMatches compare it exactly and would take such a text for a different server.
  auto badServer = [](const std::string& s) {
    return (AdmSameIgnoringCase(s, kAdmArchiveServer) && s != kAdmArchiveServer) || AdmSameIgnoringCase(s, kAdmNoSecondary);
  };
  const int nameId = primary_ ? kNodeName : kNodeSecondaryName;
  const int serverId = primary_ ? kNodeServer : kNodeSecondaryServer;
  const int descriptionId = primary_ ? kNodeDescription : kNodeSecDescription;
  const int logonId = primary_ ? kNodeLogon : kNodeSecLogon;
  const int passwordId = primary_ ? kNodePassword : kNodeSecPassword;
  const int password2Id = primary_ ? kNodePassword2 : kNodeSecPassword2;
  const std::string name = getText(nameId), server = getText(serverId), description = getText(descriptionId);
  const std::string logon = getText(logonId), password = getText(passwordId), password2 = getText(password2Id);
  // Only primary nodes have this flag; it lifts the need for logon, password and server.
  const bool noLogon = primary_ && getCheck(kNodeNoLogon);
  if (name.empty()) return refuse(kTextNodeNameEmpty, "", nameId);
  if (badServer(server)) return refuse(kTextNodeServerInvalid, server, serverId);
  if (AdmSameIgnoringCase(name, kAdmNoSecondary)) return refuse(kTextNodeNameInvalid, name, nameId);
  if (!noLogon) {
    if (logon.empty()) return refuse(kTextNodeLogonEmpty, "", logonId);
    if (password.empty()) return refuse(kTextNodePasswordEmpty, "", passwordId);
    if (password != password2) return refuse(kTextNodePasswordsDiffer, "", passwordId);
    if (server.empty()) return refuse(kTextNodeServerEmpty, "", serverId);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const AdmStorageNodeEntry& e = entries[i];
    // Name and server have to be unique among nodes of the same kind, so a primary and a secondary
    // node may share them. The edited entry is skipped in either form, as entry_ or as
    // secondaryEntry_.
    if (e.primary() != primary_ || static_cast<int>(i) == entry_ || static_cast<int>(i) == secondaryEntry_) continue;
    if (!AdmSameIgnoringCase(e.name, name) || !AdmNodeServerMatches(server, e.server)) continue;
    AdmShowFieldError2(this, kTextNodeExists, name.c_str(), server.c_str(), nameId);
    return false;
  }
  QvrSession* session = nullptr;
  if (CAdminTreeView* tree = CAdminTreeView::Instance())
    if (AdmServerNode* node = tree->GetServerNode(nullptr)) session = node->session;
  for (auto [text, limit, control] : {std::tuple{name, 60, nameId}, {description, 120, descriptionId},
                                      {logon, 20, logonId}, {password, 20, passwordId}, {server, 254, serverId}}) {
    // A password that is too long is not repeated in the message; the other texts are.
    if (!text.empty() && AdmTextFitsField(session, text.c_str(), limit) == 0)
      return refuse(kTextTooLong, control == passwordId ? std::string() : text, control);
  }
  return true;
}

// Appends a new primary node to the shared entries. kAdmNodeOwnServer is set together with an
// empty server name, and the link to a secondary node is stored as id, name and server.
void CStorageNodeDlg::AddNode() {
  AdmStorageNodeEntry e;
  e.name = getText(kNodeName);
  e.description = getText(kNodeDescription);
  e.logon = getText(kNodeLogon);
  e.password = getText(kNodePassword);
  const std::string server = getText(kNodeServer);
  if (AdmSameIgnoringCase(server, kAdmArchiveServer)) {
    e.status |= kAdmNodeOwnServer;
  } else {
    e.server = server;
  }
  e.status |= kAdmNodePrimary;
  if (getCheck(kNodeLoad)) e.status |= kAdmNodeLoad;
  if (getCheck(kNodeNoLogon)) e.status |= kAdmNodeNoLogon;
  const std::string secName = getString(kNodeSecName, getSelection(kNodeSecName));
  if (!secName.empty() && secName != kAdmNoSecondary) {
    const int s = findSecondary(secName, getString(kNodeSecServer, getSelection(kNodeSecServer)));
    if (s >= 0) {
      const AdmStorageNodeEntry& sec = AdmStorageNodeEntries()[static_cast<size_t>(s)];
      // The id is still 0 for a secondary node not yet sent; the name and server stored with it
      // let the id be filled in when the set is saved. All three are copied into e before
      // push_back, which may move the element sec refers to.
      e.secNid = sec.nid;
      e.secName = sec.name;
      e.secServer = sec.server;
    }
  }
  AdmStorageNodeEntries().push_back(std::move(e));
}

// Stores the secondary group: a new entry in add mode, otherwise changes to the one found by
// OnInitDialog. The name is not changed in an update.
void CStorageNodeDlg::AddSecondaryNode() {
  auto& entries = AdmStorageNodeEntries();
  const std::string name = getText(kNodeSecondaryName);
  const std::string typed = getText(kNodeSecondaryServer);
  const std::string server = AdmSameIgnoringCase(typed, kAdmArchiveServer) ? "" : typed;
  if (mode_ == kAdmSheetAdd) {
    if (name == kAdmNoSecondary || findSecondary(name, typed) >= 0) return;
    AdmStorageNodeEntry e;
    e.name = name;
    e.server = server;
    e.status = server.empty() ? kAdmNodeOwnServer : 0;
    e.description = getText(kNodeSecDescription);
    e.logon = getText(kNodeSecLogon);
    e.password = getText(kNodeSecPassword);
    entries.push_back(std::move(e));
    return;
  }
  // The selected primary node has no secondary node, so there is nothing to update.
  if (secondaryEntry_ < 0) return;
  AdmStorageNodeEntry& s = entries[static_cast<size_t>(secondaryEntry_)];
  const std::string description = getText(kNodeSecDescription), logon = getText(kNodeSecLogon);
  const std::string password = getText(kNodeSecPassword);
  if (AdmSameIgnoringCase(s.server, server) && AdmSameIgnoringCase(s.description, description) &&
      AdmSameIgnoringCase(s.logon, logon) && AdmSameIgnoringCase(s.password, password))
    return;
  // Every primary node that refers to it follows it to its new server.
  for (AdmStorageNodeEntry& p : entries)
    if (p.primary() && p.secName == oldSecName_ && AdmSameIgnoringCase(p.secServer, oldSecServer_)) p.secServer = server;
  s.server = server;
  // The flag follows the server name, as in AddNode: set for an empty name, cleared for any other.
  s.status = server.empty() ? (s.status | kAdmNodeOwnServer) : (s.status & ~kAdmNodeOwnServer);
  s.description = description;
  s.logon = logon;
  s.password = password;
  // Makes SyncSetNodes send an update for this node. The primary nodes adjusted above need no mark
  // for it, since they refer to it by id on the server.
  s.state = 2;
}

// Writes the primary group back to its entry, except for the name. The node's own fields are
// stored first and the link last, so the early returns below skip only the link.
void CStorageNodeDlg::UpdateNode() {
  if (entry_ < 0) return;
  auto& entries = AdmStorageNodeEntries();
  AdmStorageNodeEntry& e = entries[static_cast<size_t>(entry_)];
  const std::string server = getText(kNodeServer);
  if (server == kAdmArchiveServer) {
    e.server.clear();
    e.status |= kAdmNodeOwnServer;
  } else {
    e.server = server;
    e.status &= ~kAdmNodeOwnServer;
  }
  e.description = getText(kNodeDescription);
  e.logon = getText(kNodeLogon);
  e.password = getText(kNodePassword);
  e.state = 2;
  e.status = getCheck(kNodeLoad) ? (e.status | kAdmNodeLoad) : (e.status & ~kAdmNodeLoad);
  e.status = getCheck(kNodeNoLogon) ? (e.status | kAdmNodeNoLogon) : (e.status & ~kAdmNodeNoLogon);
  const std::string secName = getString(kNodeSecName, getSelection(kNodeSecName));
  const std::string secServer = getString(kNodeSecServer, getSelection(kNodeSecServer));
  const bool same = AdmSameIgnoringCase(secName, e.secName) && AdmNodeServerMatches(secServer, e.secServer);
  // An unchanged choice keeps the stored link and its id.
  if (same) return;
  if (secName.empty() || secName == kAdmNoSecondary) {
    e.secNid = 0;
    e.secName.clear();
    e.secServer.clear();
    return;
  }
  // The shown server text is what findSecondary expects. If nothing is found, the old link stays.
  const int s = findSecondary(secName, secServer);
  if (s < 0) return;
  const AdmStorageNodeEntry& sec = entries[static_cast<size_t>(s)];
  e.secNid = sec.nid;
  e.secName = sec.name;
  e.secServer = sec.server;
}

// Stores the node in the shared entries according to kind and mode, and stays open while Validate
// refuses it. View mode stores nothing. The caller redraws its rows on kIdOk.
void CStorageNodeDlg::OnOK() {
  if (mode_ != kAdmSheetView) {
    if (!Validate()) return;
    if (!primary_)
      AddSecondaryNode();
    else if (mode_ == kAdmSheetAdd)
      AddNode();
    else
      UpdateNode();
  }
  endDialog(ostrell::ui::kIdOk);
}
