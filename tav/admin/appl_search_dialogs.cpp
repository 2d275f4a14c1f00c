// The searches of application groups, applications and folders. The server
// narrows the list by the holder's ids (or, for folders, by the chosen
// groups); the client then tests each record's permission row, the related
// objects and the two patterns before the record becomes a result.
#include "tav/admin/appl_search_dialogs.h"

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tav/admin/admin_app.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/server_records.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

using namespace adm_ids;

namespace appl_search_impl {

constexpr int kLike = 4;
constexpr int kBusy = 63950;
constexpr int kPromptDescription = 63069;
constexpr int kListMargin = 8;
// The bits of the All box do not include View and Admin. Ticking All also ticks those two boxes,
// and together they give 0x06 | 0x01 | 0x08 = 0x0F, which is kAllIdBits.
constexpr uint16_t kBitView = 0x01, kBitAdmin = 0x08, kBitAll = 0x06;
constexpr uint16_t kBitQueries = 0x20, kBitPublic = 0x40, kBitNamed = 0x80;
constexpr uint16_t kAllIdBits = 0x0F;
// Folder PERMS: the low byte without the bit the holder test leaves out.
constexpr uint16_t kFolderBitsMask = 0xFF & ~0x10;
// Either of the two bits is enough, since HolderRestriction tests for a result other than zero.
constexpr uint16_t kAdminAuthority = 0x04 | 0x10;

// The common dialog code takes its control ids, messages and list image from one of these three
// tables. The values are assigned by position, so their order must follow the declaration of
// AdmObjectSearchKind.
const AdmObjectSearchKind kApplGroups{kDialogSearchApplGroups,
                                      kSearchName,
                                      63075,
                                      kSearchRelatedAppls,
                                      1460,
                                      1461,
                                      1457,
                                      1458,
                                      {1339, 1340, 1010, 1445, 1354, 1454, 1456},
                                      {1460, 1459, 1461, 1462},
                                      {1339, 1340, 1010},
                                      kAdmApplGroups,
                                      62094,
                                      62093};
const AdmObjectSearchKind kAppls{kDialogSearchAppls,
                                 kSearchName,
                                 63074,
                                 kSearchRelatedGroups,
                                 1460,
                                 1461,
                                 1457,
                                 1458,
                                 {1339, 1340, 1010, 1445, 1354, 1454, 1456},
                                 {1460, 1352, 1461, 1462},
                                 {1339, 1340, 1010},
                                 kAdmApplications,
                                 62094,
                                 62093};
// Folders have further permission boxes, so two of the lists here are longer than in the other
// kinds.
const AdmObjectSearchKind kFolders{kDialogSearchFolders,
                                   kSearchFolderName,
                                   63076,
                                   kSearchRelatedGroups,
                                   1446,
                                   1447,
                                   1452,
                                   1453,
                                   {1339, 1340, 1010, 1445, 1354, 1454, 1456, 1773, 1573, 1574, 1575},
                                   {1446, 1352, 1447, 1455},
                                   {1339, 1340, 1010, 1573, 1574, 1575},
                                   kAdmFolders,
                                   62098,
                                   62097};

// Pairs a permission box with the bits it adds to the requested set.
struct BoxBit {
  int box;
  uint16_t bit;
};
// One table serves all three kinds; OnOK passes over a box that the current kind doesn't list.
constexpr BoxBit kBoxBits[] = {{kSearchPermView, kBitView},       {kSearchPermAdmin, kBitAdmin},
                               {kSearchPermAll, kBitAll},         {kSearchPermQueries, kBitQueries},
                               {kSearchPermPublic, kBitPublic},   {kSearchPermNamed, kBitNamed}};

// The row callbacks are static and ignore their first argument, so they reach the open dialog
// through this pointer. It doesn't own the dialog.
CAdmObjectSearchDlg* gDialog = nullptr;

// A record field that is completely full has no terminating zero. strnlen stops at the field's
// size, so callers pass the sizeof of the array itself.
std::string fixed(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Takes the text by value and converts that copy in place, so the caller's string is untouched.
std::string upper(std::string text) {
  QvrOs_StrUpper(text.data());
  return text;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) { return QvrOs_StrICmp(a.c_str(), b.c_str()) == 0; }

}  // namespace appl_search_impl

namespace asi = appl_search_impl;

// ---- The common part ----------------------------------------------------------------------

CAdmObjectSearchDlg::CAdmObjectSearchDlg(const AdmObjectSearchKind& kind, wxWindow* parent)
    : CAdmSearchDlgBase(kind.dialog, parent), kind_(kind) {
  // The order matters: NameTest addresses the name pattern as 0 and the description pattern as 1.
  // The numbers 60 and 120 are the lengths to which OnOK cuts the two patterns.
  criteria_ = {{kind.nameEdit, kSearchNameOp, kind.namePrompt, 60, asi::kLike, {}},
               {kSearchDescription, kSearchDescriptionOp, asi::kPromptDescription, 120, asi::kLike, {}}};
  asi::gDialog = this;
}

CAdmObjectSearchDlg::~CAdmObjectSearchDlg() {
  // The pointer is cleared only while it still refers to this dialog, so destroying an older
  // dialog does not cut off a newer one.
  if (asi::gDialog == this) asi::gDialog = nullptr;
}

CAdmObjectSearchDlg* CAdmObjectSearchDlg::Current() { return asi::gDialog; }

wxListBox* CAdmObjectSearchDlg::list(int id) const { return dynamic_cast<wxListBox*>(item(id)); }

// The base class sets itself up first, then the lists are filled and the starting state is set,
// and the handlers for the radio buttons and boxes come last. The virtual fillRelated lets each
// search supply its own list of related objects.
bool CAdmObjectSearchDlg::OnInitDialog() {
  GuiBeginBusy(asi::kBusy);
  const bool ok = CAdmSearchDlgBase::OnInitDialog();
  // The object's texts are compared in upper case, so the patterns are typed so.
  // (The toolkit's own upper-casing puts the caret back to the start.)
  for (const AdmSearchCriterion& c : criteria_) {
    auto* edit = dynamic_cast<wxTextCtrl*>(item(c.edit));
    if (edit == nullptr) continue;
    edit->Bind(wxEVT_TEXT, [edit](wxCommandEvent& event) {
      event.Skip();
      const wxString text = edit->GetValue();
      const wxString capitals = text.Upper();
      // Text that is already in capitals needs no change. ChangeValue, unlike SetValue, sends no
      // text event, so the correction doesn't call this handler again.
      if (capitals == text) return;
      const long at = edit->GetInsertionPoint();
      edit->ChangeValue(capitals);
      edit->SetInsertionPoint(at);
    });
  }
  results_.clear();
  fillRelated();
  wxListBox* holders = list(kSearchHolders);
  if (holders != nullptr && node_ != nullptr && node_->handle != nullptr) {
    wxClientDC dc(holders);
    // The device context gets the list's own font, so that widths are measured in the font in
    // which the rows are drawn.
    dc.SetFont(holders->GetFont());
    for (QvrGroupEntry* g = QvrCs_FirstGroup(node_->handle); g != nullptr; g = QvrCs_NextGroup(g)) {
      // The plus sign marks a group, since groups and users share one list. HolderRestriction uses
      // it to choose which of the two to search.
      const std::string shown = std::string("+") + QvrCs_GetGroupName(g);
      holders->Append(wxString::FromUTF8(shown));
      AdmListBoxFitText(holders, &widestHolders_, shown.c_str(), dc, asi::kListMargin);
    }
    const AdmCategorySwitches& switches = AdmSwitches();
    // If some category switch is set but the users have not been seen, the shown flags are ignored
    // and all users are listed. Otherwise a user whose state says not shown is left out, while a
    // user without any state is still listed.
    const bool all = switches.any() && switches.seen[kAdmUsers] == 0;
    for (QvrUserEntry* u = QvrCs_FirstUser(node_->handle); u != nullptr; u = QvrCs_NextUser(u)) {
      const AdmUserRowState* state = AdmUserState(u);
      if (!all && state != nullptr && state->shown == 0) continue;
      holders->Append(wxString::FromUTF8(QvrCs_GetUserName(u)));
      AdmListBoxFitText(holders, &widestHolders_, QvrCs_GetUserName(u), dc, asi::kListMargin);
    }
  }
  // OnOK adds bits to this value and never clears it, so it has to start from zero here.
  requested_ = 0;
  // SetValue sends no radio event, so onRadio is called directly to bring the controls into line
  // with the button.
  if (auto* radio = dynamic_cast<wxRadioButton*>(item(kind_.holderRadio))) radio->SetValue(true);
  onRadio(true);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { onRadio(true); }, kind_.holderRadio);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { onRadio(false); }, kind_.relatedRadio);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (wxListBox* h = list(kSearchHolders)) h->SetSelection(wxNOT_FOUND);
  }, kSearchClearHolder);
  // The list is looked up at each click, not when the lambda is made. A missing list makes the
  // loop end at once.
  auto selectAll = [this](bool on) {
    wxListBox* related = list(kind_.related);
    for (unsigned i = 0; related != nullptr && i < related->GetCount(); ++i) {
      if (on)
        related->SetSelection(static_cast<int>(i));
      else
        related->Deselect(static_cast<int>(i));
    }
  };
  Bind(wxEVT_BUTTON, [selectAll](wxCommandEvent&) { selectAll(true); }, kind_.selectAll);
  Bind(wxEVT_BUTTON, [selectAll](wxCommandEvent&) { selectAll(false); }, kind_.deselectAll);
  // The id is captured by value, so each handler keeps its own box. onBox is virtual, which gives
  // folders their own rules through the same binding.
  for (int box : kind_.boxes) Bind(wxEVT_CHECKBOX, [this, box](wxCommandEvent&) { onBox(box); }, box);
  GuiEndBusy();
  return ok;
}

// The two sides of the dialog exclude each other: enabling the controls for one disables those for
// the other.
void CAdmObjectSearchDlg::onRadio(bool holder) {
  for (int id : kind_.holderControls) enable(id, holder);
  for (int id : kind_.relatedControls) enable(id, !holder);
}

// Keeps the boxes consistent: All implies Admin and View, and Admin implies View. Ticking Admin
// and View one after the other does not tick All.
void CAdmObjectSearchDlg::onBox(int id) {
  const bool on = getCheck(id);
  auto set = [this](std::initializer_list<int> ids, bool value) {
    for (int b : ids) setCheck(b, value);
  };
  if (id == kSearchPermAll) set({kSearchPermAdmin, kSearchPermView}, on);
  if (id == kSearchPermAdmin && on) setCheck(kSearchPermView, true);
  // Giving up Admin while All is ticked clears View too. Without All, View stays: from Admin and
  // View, unticking Admin leaves View.
  if (id == kSearchPermAdmin && !on && getCheck(kSearchPermAll)) set({kSearchPermAll, kSearchPermView}, false);
  if (id == kSearchPermView && !on) set({kSearchPermAll, kSearchPermAdmin}, false);
}

bool CAdmObjectSearchDlg::holderChosen() const {
  auto* radio = dynamic_cast<wxRadioButton*>(item(kind_.holderRadio));
  return radio != nullptr && radio->GetValue();
}

bool CAdmObjectSearchDlg::relatedChosen() const {
  auto* radio = dynamic_cast<wxRadioButton*>(item(kind_.relatedRadio));
  return radio != nullptr && radio->GetValue();
}

// Returns names as the list shows them, not ids. An empty result means that nothing is selected,
// and the callers then apply no filter by related objects.
std::vector<std::string> CAdmObjectSearchDlg::selectedRelated() const {
  std::vector<std::string> out;
  wxListBox* related = list(kind_.related);
  wxArrayInt chosen;
  if (related != nullptr) related->GetSelections(chosen);
  for (int i : chosen) out.push_back(related->GetString(static_cast<unsigned>(i)).utf8_string());
  return out;
}

// Turns the selected holder into the id condition for the server. As a side effect it sets admin_,
// which HolderTest reads for each record, so it must run before the request. An empty return means
// no restriction.
std::string CAdmObjectSearchDlg::HolderRestriction() {
  // Reset first, so that a return without a user can't keep the flag of an earlier choice.
  admin_ = false;
  wxListBox* holders = list(kSearchHolders);
  if (holders == nullptr || holders->GetSelection() == wxNOT_FOUND || node_ == nullptr || node_->handle == nullptr)
    return {};
  const std::string holder = holders->GetStringSelection().utf8_string();
  int32_t id = 0;
  if (!holder.empty() && holder.front() == '+') {
    // The comparison starts at position 1, behind the plus sign: the row "+STAFF" finds the group
    // "STAFF".
    for (QvrGroupEntry* g = QvrCs_FirstGroup(node_->handle); g != nullptr; g = QvrCs_NextGroup(g))
      if (holder.compare(1, std::string::npos, QvrCs_GetGroupName(g)) == 0) id = QvrCs_GetGroupGid(g);
  } else {
    // A user without fields leaves the id at 0 and admin_ false. Groups never set admin_, as only
    // a user record carries an authority here.
    for (QvrUserEntry* u = QvrCs_FirstUser(node_->handle); u != nullptr; u = QvrCs_NextUser(u)) {
      if (holder != QvrCs_GetUserName(u)) continue;
      if (const QvrUserFields* f = QvrCs_GetUserFields(u)) {
        id = f->userNumber;
        admin_ = (f->authority & asi::kAdminAuthority) != 0;
      }
    }
  }
  wxBusyCursor wait;
  return AdmBuildIdInList(holder.c_str(), id);
}

// Compares the whole set of bits, not a subset: a request for View alone, 0x01, does not accept a
// row with View and Admin, 0x09. For an administrator an empty request accepts nothing, and a row
// with id 0 has an additional way to pass.
bool CAdmObjectSearchDlg::HolderTest(uint32_t rowId, uint16_t rowBits) const {
  if (admin_) {
    if (requested_ == 0) return false;
    if (rowId == 0) {
      // For folders the row itself must hold 0x0F, whatever was requested; for the other kinds the
      // request must be 0x0F, whatever the row holds. If this fails, the plain comparison below
      // still decides.
      const bool all = kind_.dialog == kDialogSearchFolders ? rowBits == asi::kAllIdBits : requested_ == asi::kAllIdBits;
      if (all) return true;
    }
  }
  return rowBits == requested_;
}

// The permission boxes count only when the search goes by holder and a holder is selected. In any
// other case nothing is rejected here.
bool CAdmObjectSearchDlg::HolderRejects(uint32_t rowId, uint16_t rowBits) const {
  const wxListBox* holders = list(kSearchHolders);
  return holderChosen() && holders != nullptr && holders->GetSelection() != wxNOT_FOUND && !HolderTest(rowId, rowBits);
}

// Both patterns must match. The edit fields turn what is typed into capitals, so the object's
// texts are converted before the comparison. A null text is treated as empty.
bool CAdmObjectSearchDlg::NameTest(const char* name, const char* description) const {
  return matches(0, asi::upper(name != nullptr ? name : "")) &&
         matches(1, asi::upper(description != nullptr ? description : ""));
}

// Patterns and permission bits are collected before RunSearch, because the row callbacks test
// against them while the request runs. The dialog is disabled meanwhile and enabled again before
// either way of closing.
void CAdmObjectSearchDlg::OnOK() {
  GuiBeginBusy(asi::kBusy);
  Enable(false);
  for (AdmSearchCriterion& c : criteria_) c.pattern = AdmCutText(getText(c.edit), static_cast<size_t>(c.limit));
  // The ticked boxes are joined by OR: View and Admin give 0x01 | 0x08 = 0x09, the value that
  // HolderTest then compares with the row.
  for (const asi::BoxBit& b : asi::kBoxBits)
    if (std::find(kind_.boxes.begin(), kind_.boxes.end(), b.box) != kind_.boxes.end() && getCheck(b.box))
      requested_ |= b.bit;
  // The callbacks append to this list, so it has to be empty before the search begins.
  results_.clear();
  const int rc = RunSearch();
  Enable(true);
  GuiEndBusy();
  if (rc != 0) {
    // The message was shown; the tree shows no result for a search that failed.
    results_.clear();
    endDialog(ostrell::ui::kIdCancel);
    return;
  }
  // The rows go into the main list before the dialog closes; FillList also empties results_.
  FillList();
  endDialog(ostrell::ui::kIdOk);
}

void CAdmObjectSearchDlg::OnCancel() {
  results_.clear();
  endDialog(ostrell::ui::kIdCancel);
}

// A result is shown only if the server node still holds an object of that name, and the row takes
// its name and description from that node rather than from the server's record. Applications have
// their own version.
void CAdmObjectSearchDlg::FillList() {
  CAdminListView* view = CAdminListView::Instance();
  if (view == nullptr || node_ == nullptr) {
    results_.clear();
    return;
  }
  // When results are appended, the existing rows stay and a name already listed is skipped,
  // ignoring case. Rows added by this loop count as listed too.
  const bool append = AdmApp().appendSearchResults;
  if (!append) view->ClearList();
  view->ShowList(0);
  std::vector<std::pair<std::string, std::string>> objects;  // name, description
  if (kind_.dialog == kDialogSearchFolders)
    for (const AdmFolderNode& f : node_->folders) objects.emplace_back(f.name, f.description);
  else
    for (const AdmApplGroupNode& g : node_->applGroups) objects.emplace_back(g.name, g.description);
  for (const AdmSearchResult& r : results_) {
    bool listed = false;
    for (int i = 0; append && !listed && i < view->rowCount(); ++i) listed = asi::sameIgnoringCase(view->row(i).name, r.name);
    if (listed) continue;
    // Two passes are needed because names may differ by case alone. The first finds out whether
    // the object exists at all; the second prefers the exact spelling. With "Loans" ahead of
    // "LOANS" in the node, a result "LOANS" gets the second one.
    const auto still = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return asi::sameIgnoringCase(o.first, r.name); });
    if (still == objects.end()) continue;
    const auto exact = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.first == r.name; });
    const auto& node = exact != objects.end() ? *exact : *still;
    view->AddObjectRow(view->rowCount(), node.first.c_str(), kind_.image, node.second.c_str());
  }
  view->ShowList(1);
  results_.clear();
}

// The names are appended in the order given, without sorting or removing duplicates.
void CAdmObjectSearchDlg::fillRelatedNames(const std::vector<std::string>& names) {
  wxListBox* related = list(kind_.related);
  if (related == nullptr) return;
  wxClientDC dc(related);
  dc.SetFont(related->GetFont());
  for (const std::string& name : names) {
    related->Append(wxString::FromUTF8(name));
    AdmListBoxFitText(related, &widestRelated_, name.c_str(), dc, asi::kListMargin);
  }
}

// Shared by the application and folder searches, which both filter by application group.
void CAdmObjectSearchDlg::fillRelatedGroups() {
  if (node_ == nullptr) return;
  std::vector<std::string> names;
  for (const AdmApplGroupNode& g : node_->applGroups) names.push_back(g.name);
  fillRelatedNames(names);
}

// AdmCheckServerRc decides what counts as failure: if it answers 0, the search succeeded even when
// the code itself is not 0. Otherwise the original code is returned, and OnOK closes the dialog as
// cancelled.
int CAdmObjectSearchDlg::searchResult(QvrReqRc rc, QvrSession* session) const {
  return AdmCheckServerRc(rc, "", kind_.failedExists, kind_.failedMissing, session) != 0 ? static_cast<int>(rc) : 0;
}

// Application groups and applications use the same request, as a group record carries its
// applications. They differ only in the callback that receives the records.
int CAdmObjectSearchDlg::listApplGroups(QvrItemFn onGroup) {
  std::string restriction;
  // Skipped when the search goes by related objects. admin_ may then be out of date, but
  // HolderRejects returns before it is read.
  if (holderChosen()) restriction = HolderRestriction();
  // No request is sent for this value. The search ends as a success with no results, so OnOK still
  // goes on to FillList.
  if (restriction == kAdmBadInList) return 0;
  QvrSession* session = node_ != nullptr ? node_->session : nullptr;
  QvrReqRc rc = QVR_RC_OK;
  {
    // The wait cursor lasts for this block only, so it is gone before searchResult checks the
    // code.
    wxBusyCursor wait;
    rc = AdmRequests().listApplGroups(session, 0, restriction.empty() ? nullptr : restriction.c_str(), nullptr, 0, onGroup);
  }
  return searchResult(rc, session);
}

// ---- Application groups ----------------------------------------------------------------------

CSearchApplGrpsDlg::CSearchApplGrpsDlg(wxWindow* parent) : CAdmObjectSearchDlg(asi::kApplGroups, parent) {}

// Lists the applications of all groups by name alone, so a name used in two groups appears twice.
void CSearchApplGrpsDlg::fillRelated() {
  if (node_ == nullptr) return;
  std::vector<std::string> names;
  for (const AdmApplGroupNode& g : node_->applGroups)
    for (const AdmApplNode& a : g.apps) names.push_back(a.name);
  fillRelatedNames(names);
}

int CSearchApplGrpsDlg::RunSearch() { return listApplGroups(&CSearchApplGrpsDlg::OnGroupRow); }

// Called for each group record of the request. A record that fails a test is not added, and the
// return value is 1 whether it was kept or not.
int CSearchApplGrpsDlg::OnGroupRow(void*, void* record) {
  auto* dlg = dynamic_cast<CSearchApplGrpsDlg*>(Current());
  const auto* g = static_cast<const QvrAppGroupInfo*>(record);
  if (dlg == nullptr || g == nullptr) return 1;
  // One selected application in the group is enough to keep it, and the names must agree exactly,
  // case included. With nothing selected the group goes on to the next tests.
  if (dlg->relatedChosen()) {
    const std::vector<std::string> chosen = dlg->selectedRelated();
    if (!chosen.empty()) {
      bool has = false;
      // The loop stops at the first match. The test on apps covers a record that has a count but
      // no array.
      for (uint16_t i = 0; !has && g->apps != nullptr && i < g->appCount; ++i) {
        const std::string name = asi::fixed(g->apps[i].name, sizeof g->apps[i].name);
        has = std::find(chosen.begin(), chosen.end(), name) != chosen.end();
      }
      if (!has) return 1;
    }
  }
  if (dlg->HolderRejects(g->perm.id, g->perm.idPerms)) return 1;
  const std::string name = asi::fixed(g->name, sizeof g->name);
  const std::string description = asi::fixed(g->description, sizeof g->description);
  if (dlg->NameTest(name.c_str(), description.c_str())) dlg->results_.push_back({name, description, g->agid});
  return 1;
}

// ---- Applications --------------------------------------------------------------------------------

CSearchApplsDlg::CSearchApplsDlg(wxWindow* parent) : CAdmObjectSearchDlg(asi::kAppls, parent) {}

void CSearchApplsDlg::fillRelated() { fillRelatedGroups(); }

int CSearchApplsDlg::RunSearch() { return listApplGroups(&CSearchApplsDlg::OnGroupRow); }

// One record can yield several results. The related group and the permission row are tested once
// for the whole group, so a rejected group drops all its applications; the patterns are then
// tested for each application.
int CSearchApplsDlg::OnGroupRow(void*, void* record) {
  auto* dlg = dynamic_cast<CSearchApplsDlg*>(Current());
  const auto* g = static_cast<const QvrAppGroupInfo*>(record);
  if (dlg == nullptr || g == nullptr) return 1;
  const std::string group = asi::fixed(g->name, sizeof g->name);
  if (dlg->relatedChosen()) {
    const std::vector<std::string> chosen = dlg->selectedRelated();
    if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), group) == chosen.end()) return 1;
  }
  if (dlg->HolderRejects(g->perm.id, g->perm.idPerms)) return 1;
  for (uint16_t i = 0; g->apps != nullptr && i < g->appCount; ++i) {
    const QvrAppInfo& a = g->apps[i];
    const std::string name = asi::fixed(a.name, sizeof a.name);
    if (!dlg->NameTest(name.c_str(), asi::fixed(a.description, sizeof a.description).c_str())) continue;
    // Ascending AID; an equal AID goes after the ones listed.
    auto at = std::upper_bound(dlg->results_.begin(), dlg->results_.end(), a.aid,
                               [](uint32_t aid, const AdmSearchResult& r) { return aid < r.id; });
    // With ids 3 and 7 listed, a new 5 goes between them. The second member receives the group's
    // name, not the application's description, and FillList relies on that.
    dlg->results_.insert(at, {name, group, a.aid});
  }
  return 1;
}

// Here the description of a result is the name of its group. The base version can't be used,
// because it looks results up among groups or folders by name alone.
void CSearchApplsDlg::FillList() {
  CAdminListView* view = CAdminListView::Instance();
  if (view == nullptr || node_ == nullptr) {
    results_.clear();
    return;
  }
  const bool append = AdmApp().appendSearchResults;
  if (!append) view->ClearList();
  view->ShowList(0);
  for (const AdmSearchResult& r : results_) {
    // Name and group must both agree for a row to count as listed, since applications in different
    // groups may share a name. Unlike in the base version, case matters.
    bool listed = false;
    for (int i = 0; append && !listed && i < view->rowCount(); ++i)
      listed = view->row(i).name == r.name && view->row(i).description == r.description;
    if (listed) continue;
    // An exact match replaces one found by ignoring case, and is not replaced by an inexact one
    // later. For "LOANS", the group "Loans" is taken first and gives way when "LOANS" follows.
    const AdmApplGroupNode* group = nullptr;
    for (const AdmApplGroupNode& g : node_->applGroups)
      if (asi::sameIgnoringCase(g.name, r.description) && (group == nullptr || g.name == r.description)) group = &g;
    // The group has gone from the node, so the application is left out.
    if (group == nullptr) continue;
    view->AddObjectRow(view->rowCount(), r.name.c_str(), kAdmApplications, group->name.c_str());
  }
  view->ShowList(1);
  results_.clear();
}

// ---- Folders ----------------------------------------------------------------------------------------

CSearchFoldersDlg::CSearchFoldersDlg(wxWindow* parent) : CAdmObjectSearchDlg(asi::kFolders, parent) {}

void CSearchFoldersDlg::fillRelated() { fillRelatedGroups(); }

// Replaces the base rules. View underlies all the others, and Queries and Public also need Named:
// ticking Public ticks Named and View, and unticking Named then clears Public but keeps View.
void CSearchFoldersDlg::onBox(int id) {
  const bool on = getCheck(id);
  auto set = [this](std::initializer_list<int> ids, bool value) {
    for (int b : ids) setCheck(b, value);
  };
  if (id == kSearchPermAll) {
    if (on)
      set({kSearchPermView, kSearchPermAdmin}, true);
    else
      set({kSearchPermView, kSearchPermAdmin, kSearchPermNamed, kSearchPermQueries, kSearchPermPublic}, false);
  }
  // Unlike in the base rules, unticking Admin here clears All but leaves View ticked.
  if (id == kSearchPermAdmin) {
    if (on)
      setCheck(kSearchPermView, true);
    else
      setCheck(kSearchPermAll, false);
  }
  // Nothing can stand without View, so all the other boxes go with it.
  if (id == kSearchPermView && !on)
    set({kSearchPermAll, kSearchPermAdmin, kSearchPermNamed, kSearchPermQueries, kSearchPermPublic}, false);
  if ((id == kSearchPermQueries || id == kSearchPermPublic) && on) set({kSearchPermNamed, kSearchPermView}, true);
  if (id == kSearchPermNamed) {
    if (on)
      setCheck(kSearchPermView, true);
    else
      set({kSearchPermQueries, kSearchPermPublic}, false);
  }
}

// Builds the condition on group names for the folder request, for example " IN( 'LOANS','CARDS'
// )". The node must not be null, which RunSearch checks before the call. A selected name no longer
// in the node is left out.
std::string CSearchFoldersDlg::BuildGroupInList() const {
  std::string names;
  for (const std::string& chosen : selectedRelated()) {
    const AdmApplGroupNode* group = nullptr;
    for (const AdmApplGroupNode& g : node_->applGroups)
      if (g.name == chosen) group = &g;
    if (group == nullptr) continue;
    // The comma is written before a name, and only if another precedes it, so a skipped group
    // leaves no stray comma.
    if (!names.empty()) names += ",";
    // A quote inside a name is doubled, so the name stays one text.
    std::string quoted;
    // The name A'B becomes 'A''B' once the outer quotes are added below.
    for (char c : group->name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    names += "'" + quoted + "'";
  }
  // Without any name the text is empty rather than an IN list with nothing in it; RunSearch then
  // passes null for the groups.
  return names.empty() ? std::string() : " IN( " + names + " )";
}

// Unlike the other two searches, this one gives the selected groups to the server with the
// request, so the callback has no test for related objects.
int CSearchFoldersDlg::RunSearch() {
  std::string restriction, groups;
  if (holderChosen()) restriction = HolderRestriction();
  if (restriction == kAdmBadInList) return 0;
  if (relatedChosen() && node_ != nullptr) groups = BuildGroupInList();
  QvrSession* session = node_ != nullptr ? node_->session : nullptr;
  QvrReqRc rc = QVR_RC_OK;
  {
    wxBusyCursor wait;
    rc = AdmRequests().listFolders(session, restriction.empty() ? nullptr : restriction.c_str(),
                                   groups.empty() ? nullptr : groups.c_str(), nullptr, &CSearchFoldersDlg::OnFolderRow);
  }
  return searchResult(rc, session);
}

// Called for each folder record; the holder test comes first, then the patterns. As in the other
// callbacks, the return value is 1 in all cases.
int CSearchFoldersDlg::OnFolderRow(void*, void* record) {
  auto* dlg = dynamic_cast<CSearchFoldersDlg*>(Current());
  const auto* f = static_cast<const QvrFolderInfo*>(record);
  if (dlg == nullptr || f == nullptr) return 1;
  // The mask is 0xEF, so bits above the low byte and the bit 0x10 play no part: a row with 0x119
  // is compared as 0x09.
  if (dlg->HolderRejects(f->perm.id, static_cast<uint16_t>(f->perm.perms & asi::kFolderBitsMask))) return 1;
  const std::string name = asi::fixed(f->name, sizeof f->name);
  const std::string description = asi::fixed(f->description, sizeof f->description);
  if (dlg->NameTest(name.c_str(), description.c_str())) dlg->results_.push_back({name, description, f->fid});
  return 1;
}
