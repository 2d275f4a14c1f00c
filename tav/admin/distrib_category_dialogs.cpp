/*
 * Implements the dialogs that add, update or view one category of entries in a distribution
 * definition: users, groups, named queries, folders, clients, labels, files and font maps.
 * AdmDistribStandardCategoryDialogs maps a category to a function that runs its dialog on the
 * definition. OnInitDialog fills the controls from the server's cached lists when adding, or from
 * the selected tree entry when updating or viewing. OnOK checks the input and writes the result
 * back into the definition's tree as an entry text plus one data string. The dialogs share state
 * only through the CDistribDefDlg they were given, so the reading code in OnInitDialog and the
 * writing code in OnOK must agree on the layout of that string.
 */
#include "tav/admin/distrib_category_dialogs.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/ui/file_dialog.h"
#include "tav/admin/busy_scope.h"
#include "tav/admin/distrib_ids.h"
#include "tav/admin/report_state.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_queries.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

namespace ids = distrib_ids;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;

namespace {

// Length limits of the stored values. The user, query, label and file dialogs set them on their
// text fields and apply them again with DistribCut in OnOK. kLanguagesMax bounds no text field: it
// limits the joined list of language codes, commas included.
constexpr size_t kUserExtraMax = 20;
constexpr size_t kEntryNameMax = 60;
constexpr size_t kPathMax = 254;
constexpr size_t kMfMax = 128;
constexpr size_t kLabelFieldMax = 150;
constexpr size_t kLanguagesMax = 68;
// The languages the reduced client lacks.
constexpr int kFullOnlyLanguages[3] = {63011, 63012, 63013};

// Takes its argument by value because the conversion overwrites the buffer in place; the caller's
// string stays as it was.
std::string catUpper(std::string text) {
  QvrOs_StrUpper(text.data());
  return text;
}

// Drops trailing separators of both styles, so that a folder can be joined with "/" and a file
// name without doubling the separator: "maps//" becomes "maps".
std::string catTrimmedEnd(std::string text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text;
}

// Strips one pair of quotes, and only when both ends have one. The size test keeps a field that is
// a single quote character from counting as its own opening and closing quote.
std::string catUnquoted(const std::string& field) {
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') return field.substr(1, field.size() - 2);
  return field;
}

// The empty test comes first, so AdmIsBlank is asked only about text with at least one character.
bool catBlank(const std::string& text) { return text.empty() || AdmIsBlank(text.c_str()) != 0; }

// May be null, and a node that exists may still have a null handle; the dialogs that read server
// lists test for both.
AdmServerNode* catServerNode(CDistribDefDlg& def) { return def.docs().node(); }

// Loads a list of the server through the tree, unless the definition is
// only shown; false when the load failed.
bool catLoadList(CDistribDefDlg& def, int category) {
  // In this mode nothing is loaded and the call still counts as a success, as it does below when
  // there is no tree view. A true result therefore does not promise that the list has any entries.
  if (def.docs().mode == 3) return true;
  CAdminTreeView* tree = CAdminTreeView::Instance();
  return tree == nullptr || tree->LoadCategory(category) != 0;
}

// Reads the entry texts straight from the definition's tree, so it reflects entries inserted a
// moment ago. A missing tree or category gives an empty list, which callers treat as nothing taken
// yet.
std::vector<std::string> catEntryTexts(CDistribDefDlg& def, int category) {
  std::vector<std::string> out;
  wxTreeCtrl* tree = def.tree();
  const wxTreeItemId c = def.categoryItem(category);
  if (tree == nullptr || !c.IsOk()) return out;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId e = tree->GetFirstChild(c, cookie); e.IsOk(); e = tree->GetNextChild(c, cookie))
    out.push_back(tree->GetItemText(e).utf8_string());
  return out;
}

// The comparison is exact, including case: "Sales" does not hide "SALES" from the offered names.
bool catContains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// Both lookups give null when the control is missing or is of another class, so their callers test
// the pointer before use.
wxListBox* catListBox(const ostrell::ui::Dialog* d, int id) { return dynamic_cast<wxListBox*>(d->item(id)); }
wxCheckListBox* catCheckList(const ostrell::ui::Dialog* d, int id) { return dynamic_cast<wxCheckListBox*>(d->item(id)); }

// The default lister: loads the folder by name, opens it, collects its public queries and closes
// it again. The names are copied into strings before the close. False means the folder could not
// be reached; a folder without queries is a success that adds no names.
bool catRealNamedQueries(AdmServerNode* node, const std::string& folder, std::vector<std::string>* names) {
  QvrHandle* handle = node != nullptr ? node->handle : nullptr;
  if (handle == nullptr) return false;
  QvrResult r{};
  QvrCs_LoadFolderByName(&r, handle, folder.c_str());
  if (r.severity != 0) return false;
  QvrFolder* opened = nullptr;
  if (QvrCs_OpenFolder(handle, folder.c_str(), &opened).severity != 0 || opened == nullptr) return false;
  // A count of zero or less skips the listing, so no array is allocated from a negative size and
  // the folder is still closed below.
  const int32_t n = QvrCs_GetNamedQueryCount(opened);
  if (n > 0) {
    std::vector<QvrQueryName> list(static_cast<size_t>(n));
    QvrCs_ListNamedQueries(opened, list.data());
    for (const QvrQueryName& q : list)
      if (q.isPublic != 0 && q.name != nullptr) names->push_back(q.name);
  }
  QvrCs_CloseFolder(handle, opened, 0);
  return true;
}

}  // namespace

// Returns a reference to one function object shared by the whole process, so assigning to the
// result replaces the lister for later calls. An empty function is allowed: LoadNamedQueries tests
// for it and reports a failure.
AdmDistribQueryLister& AdmDistribNamedQueries() {
  static AdmDistribQueryLister lister = catRealNamedQueries;
  return lister;
}

// The text and code tables run in parallel, so entry i of one must describe the same language as
// entry i of the other. The match is against the loaded language texts and ignores case; an
// unknown text gives an empty string, which the client dialog skips.
std::string DistribLanguageCode(const std::string& languageText) {
  for (size_t i = 0; i < std::size(ids::kLanguageTexts); ++i)
    if (QvrOs_StrICmp(GuiLoadTextString(ids::kLanguageTexts[i]).c_str(), languageText.c_str()) == 0)
      return ids::kLanguageCodes[i];
  return {};
}

std::array<AdmDistribCategoryDialog, kDdCategoryCount> AdmDistribStandardCategoryDialogs() {
  // The category constant is the index, so the order of the assignments does not matter.
  std::array<AdmDistribCategoryDialog, kDdCategoryCount> d;
  d[kDdUsers] = [](CDistribDefDlg& def) { return CDistribUserDlg(def).doModal(); };
  d[kDdGroups] = [](CDistribDefDlg& def) { return CDistribAddGroupsDlg(def).doModal(); };
  d[kDdQueries] = [](CDistribDefDlg& def) { return CDistribQueryDlg(def).doModal(); };
  d[kDdFolders] = [](CDistribDefDlg& def) { return CDistribAddFoldersDlg(def).doModal(); };
  d[kDdClients] = [](CDistribDefDlg& def) { return CDistribClientDlg(def).doModal(); };
  d[kDdLabels] = [](CDistribDefDlg& def) { return CDistribLabelDlg(def).doModal(); };
  d[kDdFiles] = [](CDistribDefDlg& def) { return CDistribFileDlg(def).doModal(); };
  // The only category with two dialogs: adding picks a whole folder of mappings, while any other
  // sub mode only shows the selected one.
  d[kDdFontMaps] = [](CDistribDefDlg& def) {
    return def.subMode() == 0 ? CDistribFontMapDlg(def).doModal() : CDistribFontMapViewDlg(def).doModal();
  };
  return d;
}

// ---- Shared -------------------------------------------------------------------------------

CDistribCategoryDlg::CDistribCategoryDlg(int templateId, CDistribDefDlg& def) : Dialog(templateId, &def), def_(def) {}

// Builds the title by putting the word for the current mode into the title text. Sub mode 0 is
// adding and 2 is updating; any other value is titled as viewing.
void CDistribCategoryDlg::setModeTitle(int titleText) {
  const int mode = def_.subMode() == 0 ? ids::kTextModeAdd.n : def_.subMode() == 2 ? ids::kTextModeUpdate.n
                                                                                     : ids::kTextModeView.n;
  const std::string word = GuiLoadTextString(mode);
  const GuiMsgArg arg = GuiArgText(word.c_str());
  SetTitle(wxString::FromUTF8(GuiFormatMessageText(GuiLoadTextString(titleText), 0, &arg, 1)));
}

// Gives an empty string when no entry is selected or the tree is missing, so callers need no test
// of their own.
std::string CDistribCategoryDlg::entryText() const {
  return entry().IsOk() && def_.tree() != nullptr ? def_.tree()->GetItemText(entry()).utf8_string() : std::string();
}

// Adds one entry under the category and selects it. Empty data is passed on as a null pointer
// rather than as an empty string. This does not call addCount; the dialogs that insert several
// entries, or one in another category, do that themselves.
wxTreeItemId CDistribCategoryDlg::insertEntry(int category, const std::string& text, const std::string& data) {
  const wxTreeItemId item =
      def_.InsertTreeItem(text, -1, data.empty() ? nullptr : data.c_str(), def_.categoryItem(category));
  if (item.IsOk()) def_.tree()->SelectItem(item);
  return item;
}

// Shared ending of the query and file dialogs, to be called once the input has passed its checks.
// When updating, only the data is replaced and the text is ignored, which fits dialogs that
// disable the name field outside adding.
void CDistribCategoryDlg::storeEntryAndEnd(int category, const std::string& text, const std::string& data) {
  if (adding())
    insertEntry(category, text, data);
  else
    def_.SetItemDataText(entry(), data);
  endDialog(kIdOk);
}

// The proposed number is the category's count plus one: with two entries present, the default name
// carries a 3. It is only a suggestion that the user can overwrite.
void CDistribCategoryDlg::proposeName(int control, int text, int category) {
  const GuiMsgArg n = GuiArgValue(def_.count(category) + 1);
  setText(control, GuiFormatMessageText(GuiLoadTextString(text), 0, &n, 1));
}

void CDistribCategoryDlg::disable(std::initializer_list<int> list) {
  for (int id : list) enable(id, false);
}

// ---- Users --------------------------------------------------------------------------------

CDistribUserDlg::CDistribUserDlg(CDistribDefDlg& def) : CDistribCategoryDlg(ids::kDialogUser, def) {}

// When adding, offers the server's users that the definition lacks, loading the list first if the
// cache is empty. Otherwise the list box holds just the entry's own name and is disabled, because
// the user of an existing entry cannot be changed, only the extra text.
bool CDistribUserDlg::OnInitDialog() {
  GuiPositionDialog(this);
  setModeTitle(ids::kTitleUser);
  setTextLimit(ids::kUserExtra, static_cast<int>(kUserExtraMax));
  AdmServerNode* node = catServerNode(def_);
  if (adding()) {
    if (node == nullptr || node->handle == nullptr) return false;
    if (QvrCs_GetUserListCount(node->handle) <= 0 && !catLoadList(def_, kAdmUsers)) return false;
    // Users already in the definition are left out below, so the same one cannot be added twice.
    const std::vector<std::string> taken = catEntryTexts(def_, kDdUsers);
    for (QvrUserEntry* u = QvrCs_FirstUser(node->handle); u != nullptr; u = QvrCs_NextUser(u)) {
      // Only the users the object list shows are offered.
      AdmUserRowState* state = AdmUserState(u);
      const char* name = QvrCs_GetUserName(u);
      if (state != nullptr && state->shown != 0 && name != nullptr && !catContains(taken, name)) addString(ids::kUserList, name);
    }
    if (count(ids::kUserList) > 0) setSelection(ids::kUserList, 0);
  } else {
    addString(ids::kUserList, entryText());
    setSelection(ids::kUserList, 0);
    disable({ids::kUserList, ids::kUserListLabel});
    setText(ids::kUserExtra, entryData());
    if (viewing()) disable({ids::kUserExtra, ids::kUserExtraLabel});
  }
  return true;
}

void CDistribUserDlg::OnOK() {
  if (viewing()) {
    endDialog(kIdOk);
    return;
  }
  const std::string extra = DistribCut(getText(ids::kUserExtra), kUserExtraMax);
  if (adding()) {
    const int row = getSelection(ids::kUserList);
    // No row is selected when no user was left to offer. OK then ends the dialog as a cancel,
    // since there is nothing to insert.
    if (row < 0) {
      endDialog(kIdCancel);
      return;
    }
    insertEntry(kDdUsers, getString(ids::kUserList, row), extra);
  } else {
    def_.SetItemDataText(entry(), extra);
  }
  endDialog(kIdOk);
}

// ---- Groups and folders ---------------------------------------------------------------------

CDistribAddNamesDlg::CDistribAddNamesDlg(int templateId, CDistribDefDlg& def, int category)
    : CDistribCategoryDlg(templateId, def),
      category_(category),
      listId_(category == kDdGroups ? ids::kGroupsList.n : ids::kFoldersList.n) {}

CDistribAddGroupsDlg::CDistribAddGroupsDlg(CDistribDefDlg& def)
    : CDistribAddNamesDlg(ids::kDialogGroups, def, kDdGroups) {}
CDistribAddFoldersDlg::CDistribAddFoldersDlg(CDistribDefDlg& def)
    : CDistribAddNamesDlg(ids::kDialogFolders, def, kDdFolders) {}

// Fills the list with the groups or folders not yet in the definition. Groups come from the
// server's cached list and need a handle; folders come from the node itself and need only their
// loaded flag. A false result means that there is nothing to choose from or that the load failed.
bool CDistribAddNamesDlg::OnInitDialog() {
  GuiPositionDialog(this);
  AdmServerNode* node = catServerNode(def_);
  if (node == nullptr) return false;
  std::vector<std::string> names;
  if (category_ == kDdGroups) {
    if (node->handle == nullptr) return false;
    if (QvrCs_GetGroupListCount(node->handle) <= 0 && !catLoadList(def_, kAdmGroups)) return false;
    for (QvrGroupEntry* g = QvrCs_FirstGroup(node->handle); g != nullptr; g = QvrCs_NextGroup(g))
      if (const char* name = QvrCs_GetGroupName(g)) names.push_back(name);
  } else {
    // The flag is tested rather than the number of folders, so a server that really has none is
    // not loaded again on each opening.
    if (!node->foldersLoaded && !catLoadList(def_, kAdmFolders)) return false;
    for (const AdmFolderNode& f : node->folders) names.push_back(f.name);
  }
  const std::vector<std::string> taken = catEntryTexts(def_, category_);
  for (const std::string& n : names)
    if (!catContains(taken, n)) addString(listId_, n);
  // Nothing is left to choose, so the definition's add command is switched off along with the
  // message.
  if (count(listId_) == 0) {
    def_.DisableAdd();
    AdmShowError(category_ == kDdGroups ? ids::kTextAllGroupsChosen : ids::kTextAllFoldersChosen);
    return false;
  }
  if (wxListBox* list = catListBox(this, listId_)) {
    // A double click on a name acts like selecting it and pressing OK.
    list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); });
    list->SetFocus();
  }
  return true;
}

// Inserts one entry without data for each selected row, then raises the category's count by the
// number of rows in one step.
void CDistribAddNamesDlg::OnOK() {
  wxListBox* list = catListBox(this, listId_);
  wxArrayInt chosen;
  if (list == nullptr || list->GetSelections(chosen) == 0) {
    AdmShowFieldError(this, category_ == kDdGroups ? ids::kTextNoGroupSelected : ids::kTextNoFolderSelected,
                      GuiArgText(""), listId_);
    return;
  }
  // The control does not promise the order of the selected rows. Sorting them makes the entries
  // follow the order of the list.
  std::sort(chosen.begin(), chosen.end());
  wxTreeItemId last;
  for (int row : chosen) {
    const wxTreeItemId item = def_.InsertTreeItem(list->GetString(static_cast<unsigned>(row)).utf8_string(), -1,
                                                  nullptr, def_.categoryItem(category_));
    if (item.IsOk()) last = item;
  }
  def_.addCount(category_, static_cast<int>(chosen.size()));
  // With each offered name chosen, the next opening would have an empty list, so adding is
  // disabled now.
  if (chosen.size() == list->GetCount()) def_.DisableAdd();
  if (last.IsOk()) def_.tree()->SelectItem(last);
  endDialog(kIdOk);
}

// ---- Named queries --------------------------------------------------------------------------

CDistribQueryDlg::CDistribQueryDlg(CDistribDefDlg& def) : CDistribCategoryDlg(ids::kDialogQuery, def) {}

// When adding, the user first picks a folder and then loads its queries with the button, so the
// query list starts out disabled. When updating, the folder and name are fixed and only the query
// can change. Viewing shows the stored query without asking the server.
bool CDistribQueryDlg::OnInitDialog() {
  GuiPositionDialog(this);
  setModeTitle(ids::kTitleQuery);
  setTextLimit(ids::kQueryName, static_cast<int>(kEntryNameMax));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { LoadNamedQueries(); }, ids::kQueryLoad);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { onFolderChanged(); }, ids::kQueryFolder);
  disable({ids::kQueryList, ids::kQueryListLabel});
  AdmServerNode* node = catServerNode(def_);
  if (node == nullptr) return false;
  if (adding()) {
    if (!node->foldersLoaded && !catLoadList(def_, kAdmFolders)) return false;
    for (const AdmFolderNode& f : node->folders) addString(ids::kQueryFolder, f.name);
    proposeName(ids::kQueryName, ids::kTextDefaultQuery, kDdQueries);
    if (wxWindow* folders = item(ids::kQueryFolder)) folders->SetFocus();
    return true;
  }
  disable({ids::kQueryFolder, ids::kQueryFolderLabel, ids::kQueryName, ids::kEntryNameLabel});
  setText(ids::kQueryName, entryText());
  const std::string data = entryData();
  // The data is "folder,query", split at the first comma: "Bills,Open,2" gives the folder "Bills"
  // and the query "Open,2". Without a comma the whole text is the folder and the query is empty.
  const size_t comma = data.find(',');
  const std::string folder = data.substr(0, comma);
  const std::string query = comma == std::string::npos ? std::string() : data.substr(comma + 1);
  // The stored folder must be added and selected before LoadNamedQueries runs, because that method
  // takes the folder from the selection.
  setSelection(ids::kQueryFolder, addString(ids::kQueryFolder, folder));
  if (viewing()) {
    setSelection(ids::kQueryList, addString(ids::kQueryList, query));
    disable({ids::kQueryList, ids::kQueryLoad, ids::kQueryListLabel});
    return true;
  }
  // Loading selects the first query, so the stored one is selected again afterwards. If the folder
  // no longer has it, the first query stays selected.
  if (!LoadNamedQueries()) return false;
  for (int i = 0; i < count(ids::kQueryList); ++i)
    if (getString(ids::kQueryList, i) == query) setSelection(ids::kQueryList, i);
  return true;
}

// Fills the query list for the selected folder and selects its first entry. Returns 0 when no
// folder is selected or the lister fails, and 1 otherwise. A folder without public queries also
// gives 1, but its list stays disabled.
int CDistribQueryDlg::LoadNamedQueries() {
  const int folderRow = getSelection(ids::kQueryFolder);
  if (folderRow < 0) return 0;
  const std::string folder = getString(ids::kQueryFolder, folderRow);
  AdmBusyScope busy(ids::kBusyNamedQueries);
  // The old names go before the new ones are asked for, so a failed load leaves an empty list
  // instead of queries of another folder.
  if (count(ids::kQueryList) > 0) {
    clearList(ids::kQueryList);
    disable({ids::kQueryList, ids::kQueryListLabel});
  }
  std::vector<std::string> names;
  if (!AdmDistribNamedQueries() || !AdmDistribNamedQueries()(catServerNode(def_), folder, &names)) {
    AdmShowError(ids::kTextQueryFolderFailed, {GuiArgText(folder.c_str())});
    return 0;
  }
  for (const std::string& n : names) addString(ids::kQueryList, n);
  if (!names.empty()) {
    setSelection(ids::kQueryList, 0);
    if (!viewing()) {
      enable(ids::kQueryList, true);
      enable(ids::kQueryListLabel, true);
    }
  }
  return 1;
}

// The listed queries belong to the folder chosen before. Clearing them forces a new load, so that
// OK cannot pair the new folder with an old query.
void CDistribQueryDlg::onFolderChanged() {
  clearList(ids::kQueryList);
  disable({ids::kQueryList, ids::kQueryListLabel});
}

// Adds the folder to the definition's folder category unless an entry with that name is there, so
// a query does not refer to a folder the definition lacks. The count is raised only when an entry
// is inserted.
void CDistribQueryDlg::EnsureFolderEntry(const std::string& folder) {
  for (const std::string& t : catEntryTexts(def_, kDdFolders))
    if (QvrOs_StrCmp(t.c_str(), folder.c_str()) == 0) return;
  def_.InsertTreeItem(folder, -1, nullptr, def_.categoryItem(kDdFolders));
  def_.addCount(kDdFolders, 1);
}

// All checks come before the first change to the definition, so a rejected input leaves no folder
// entry behind.
void CDistribQueryDlg::OnOK() {
  if (viewing()) {
    endDialog(kIdOk);
    return;
  }
  const std::string name = DistribCut(getText(ids::kQueryName), kEntryNameMax);
  if (catBlank(name)) {
    AdmShowFieldError(this, ids::kTextEntryNameEmpty, GuiArgText(""), ids::kQueryName);
    return;
  }
  const int folderRow = getSelection(ids::kQueryFolder);
  if (folderRow < 0) {
    AdmShowFieldError(this, ids::kTextQueryNoFolder, GuiArgText(""), ids::kQueryFolder);
    return;
  }
  const int queryRow = getSelection(ids::kQueryList);
  if (queryRow < 0 || count(ids::kQueryList) == 0) {
    AdmShowFieldError(this, ids::kTextQueryNoQuery, GuiArgText(""), ids::kQueryList);
    return;
  }
  const std::string folder = getString(ids::kQueryFolder, folderRow);
  const std::string data = folder + "," + getString(ids::kQueryList, queryRow);
  EnsureFolderEntry(folder);
  storeEntryAndEnd(kDdQueries, name, data);
}

// ---- Clients --------------------------------------------------------------------------------

CDistribClientDlg::CDistribClientDlg(CDistribDefDlg& def) : CDistribCategoryDlg(ids::kDialogClient, def) {}

// The rows of the language list follow the order of the language texts. When adding, the kind
// decides which languages can be checked; otherwise the kind is fixed and the stored codes are
// turned back into checked rows.
bool CDistribClientDlg::OnInitDialog() {
  GuiPositionDialog(this);
  setModeTitle(ids::kTitleClient);
  const std::string reduced = GuiLoadTextString(ids::kTextClientPartial);
  const std::string full = GuiLoadTextString(ids::kTextClientWhole);
  wxCheckListBox* languages = catCheckList(this, ids::kClientLanguages);
  if (languages == nullptr) return false;
  for (int text : ids::kLanguageTexts) languages->Append(wxString::FromUTF8(GuiLoadTextString(text)));
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { onKindChanged(); }, ids::kClientKind);
  languages->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& e) { onLanguageChecked(e.GetInt()); });
  if (adding()) {
    // Both kinds are offered while the definition lacks them.
    const std::vector<std::string> taken = catEntryTexts(def_, kDdClients);
    for (const std::string& kind : {reduced, full})
      if (!catContains(taken, kind)) addString(ids::kClientKind, kind);
    if (count(ids::kClientKind) > 0) setSelection(ids::kClientKind, 0);
    onKindChanged();
    return true;
  }
  disable({ids::kClientKind, ids::kClientKindLabel});
  if (viewing()) disable({ids::kClientLanguages, ids::kClientLanguagesLabel});
  setSelection(ids::kClientKind, addString(ids::kClientKind, entryText()));
  // Must run before the codes are applied, because the loop below asks languageEnabled, which
  // reads the list this call sets up.
  enableFullLanguages(entryText() != reduced);
  std::string data = entryData();
  size_t at = 0;
  // Walks the comma-separated codes. For "A,B" the first pass takes "A" and sets the start to 2;
  // the second finds no comma, takes "B" and leaves. Codes that match no table entry are ignored,
  // and so is the empty piece of an empty string.
  while (at <= data.size()) {
    const size_t comma = data.find(',', at);
    const std::string code = data.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    for (size_t i = 0; i < std::size(ids::kLanguageCodes); ++i) {
      if (code != ids::kLanguageCodes[i]) continue;
      const int row = languages->FindString(wxString::FromUTF8(GuiLoadTextString(ids::kLanguageTexts[i])));
      if (row != wxNOT_FOUND && languageEnabled(row)) languages->Check(static_cast<unsigned>(row), true);
    }
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

// A row is known by its text, not its number, so this works for any order of the list.
bool CDistribClientDlg::languageEnabled(int row) const {
  const std::string text = getString(ids::kClientLanguages, row);
  return !catContains(disabled_, text);
}

// Rebuilds the set of languages the current kind lacks and unchecks them. Switching back to the
// full kind empties the set but does not restore the check marks that were removed.
void CDistribClientDlg::enableFullLanguages(bool on) {
  disabled_.clear();
  wxCheckListBox* languages = catCheckList(this, ids::kClientLanguages);
  if (on || languages == nullptr) return;
  for (int text : kFullOnlyLanguages) {
    const std::string t = GuiLoadTextString(text);
    disabled_.push_back(t);
    const int row = languages->FindString(wxString::FromUTF8(t));
    if (row != wxNOT_FOUND) languages->Check(static_cast<unsigned>(row), false);
  }
}

// With no kind selected the client counts as the full one, so no language is held back.
void CDistribClientDlg::onKindChanged() {
  const int row = getSelection(ids::kClientKind);
  const bool reduced = row >= 0 && getString(ids::kClientKind, row) == GuiLoadTextString(ids::kTextClientPartial);
  enableFullLanguages(!reduced);
}

void CDistribClientDlg::onLanguageChecked(int row) {
  // The list box cannot grey single rows: a language the kind lacks does not stay checked.
  wxCheckListBox* languages = catCheckList(this, ids::kClientLanguages);
  if (languages != nullptr && row >= 0 && !languageEnabled(row) && languages->IsChecked(static_cast<unsigned>(row)))
    languages->Check(static_cast<unsigned>(row), false);
}

// Joins the codes of the checked and permitted languages in row order and requires at least one of
// them.
void CDistribClientDlg::OnOK() {
  if (viewing()) {
    endDialog(kIdOk);
    return;
  }
  wxCheckListBox* languages = catCheckList(this, ids::kClientLanguages);
  std::string codes;
  for (unsigned row = 0; languages != nullptr && row < languages->GetCount(); ++row) {
    if (!languages->IsChecked(row) || !languageEnabled(static_cast<int>(row))) continue;
    const std::string code = DistribLanguageCode(languages->GetString(row).utf8_string());
    // The length test counts the comma still to be written. With 64 characters collected, a code
    // of three gives 64 + 1 + 3 = 68 and just fits; with 65 it is left out. The loop goes on, so a
    // shorter code further down can still be taken.
    if (code.empty() || codes.size() + (codes.empty() ? 0 : 1) + code.size() > kLanguagesMax) continue;
    if (!codes.empty()) codes += ",";
    codes += code;
  }
  if (codes.empty()) {
    AdmShowFieldError(this, ids::kTextNoLanguage, GuiArgText(""), ids::kClientLanguages);
    return;
  }
  if (adding()) {
    const int kind = getSelection(ids::kClientKind);
    // Happens when the definition already has both kinds and none was offered; OK then inserts
    // nothing.
    if (kind < 0) {
      endDialog(kIdCancel);
      return;
    }
    insertEntry(kDdClients, getString(ids::kClientKind, kind), codes);
  } else {
    def_.SetItemDataText(entry(), codes);
  }
  endDialog(kIdOk);
}

// ---- Label ----------------------------------------------------------------------------------

CDistribLabelDlg::CDistribLabelDlg(CDistribDefDlg& def) : CDistribCategoryDlg(ids::kDialogLabel, def) {}

// Shows the label's name, file and record. The file path is kept in the definition dialog rather
// than in the entry's data, while the kind, the flag and the texts come from splitting the record.
bool CDistribLabelDlg::OnInitDialog() {
  GuiPositionDialog(this);
  setModeTitle(ids::kTitleLabel);
  setTextLimit(ids::kEntryName, static_cast<int>(kEntryNameMax));
  setTextLimit(ids::kLabelPath, static_cast<int>(kPathMax));
  setTextLimit(ids::kLabelMf, static_cast<int>(kMfMax));
  // The eight field controls are addressed as an offset from the first, so their ids must stay
  // consecutive.
  for (int i = 0; i < 8; ++i) setTextLimit(ids::kLabelField1 + i, static_cast<int>(kLabelFieldMax));
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onBrowse(); }, ids::kBrowse);
  setText(ids::kLabelPath, def_.pendingLabelFile());
  if (adding()) {
    proposeName(ids::kEntryName, ids::kTextDefaultLabel, kDdLabels);
    setCheck(ids::kLabelAvn, true);
  } else {
    disable({ids::kEntryName, ids::kEntryNameLabel});
    setText(ids::kEntryName, entryText());
    const std::vector<std::string> fields = DistribSplitLabelRecord(entryData());
    // Gives the unquoted field, or an empty string past the end, so a record with fewer fields
    // still loads. The positions are 0 for the kind, 1 for the flag, 2 for the MF text and 3 to 10
    // for the eight label fields; OnOK passes them to DistribLabelRecord in that order.
    auto field = [&](size_t i) { return i < fields.size() ? catUnquoted(fields[i]) : std::string(); };
    // Kept so that OnOK can write the same kind back when no file is given.
    kind_ = field(0);
    setCheck(ids::kLabelAvn, field(1) == "1");
    if (!field(2).empty()) setText(ids::kLabelMf, field(2));
    for (size_t i = 0; i < 8; ++i)
      if (!field(3 + i).empty()) setText(ids::kLabelField1 + static_cast<int>(i), field(3 + i));
    if (viewing()) {
      disable({ids::kLabelPath, ids::kLabelPathLabel, ids::kBrowse, ids::kLabelAvn, ids::kLabelFieldsLabel,
               ids::kLabelMf, ids::kLabelMfLabel});
      for (int i = 0; i < 8; ++i) disable({ids::kLabelField1 + i, ids::kLabelFieldLabels[i]});
    }
  }
  if (wxWindow* path = item(ids::kLabelPath)) path->SetFocus();
  return true;
}

void CDistribLabelDlg::onBrowse() {
  // The browser leaves its choice as the report path; that path stays the reports'.
  const std::string reportPath = AdmReport().path;
  if (AdmBrowseReportFile(ids::kTextLabelFilter)) setText(ids::kLabelPath, AdmReport().path);
  AdmReport().path = reportPath;
}

// Checks the name, the path, the file and then the texts, and changes the definition only after
// the last check has passed.
void CDistribLabelDlg::OnOK() {
  if (viewing()) {
    endDialog(kIdOk);
    return;
  }
  const std::string name = DistribCut(getText(ids::kEntryName), kEntryNameMax);
  const std::string path = DistribCut(getText(ids::kLabelPath), kPathMax);
  if (catBlank(name)) {
    AdmShowFieldError(this, ids::kTextEntryNameEmpty, GuiArgText(""), ids::kEntryName);
    return;
  }
  // A new label needs a file. An existing one may be saved without, which keeps its kind and the
  // file already chosen.
  if (adding() && catBlank(path)) {
    AdmShowFieldError(this, ids::kTextLabelNoPath, GuiArgText(""), ids::kLabelPath);
    return;
  }
  const bool hasPath = !catBlank(path);
  // Opening the file for reading catches one that exists but cannot be read, before the definition
  // takes over its path.
  if (hasPath && (!std::filesystem::is_regular_file(path) || !std::ifstream(path, std::ios::binary))) {
    AdmShowError(ids::kTextLabelNoFile, {GuiArgText(path.c_str())});
    if (wxWindow* w = item(ids::kLabelPath)) w->SetFocus();
    return;
  }
  // The label record is split at its commas and written in quotes into an
  // ini value: the MF text may hold none of those characters either.
  const std::string mf = DistribCut(getText(ids::kLabelMf), kMfMax);
  std::array<std::string, 8> fields;
  // Nine passes for eight fields: the last one, with i equal to 8, puts the MF text through the
  // same character test without storing it in the array.
  for (int i = 0; i <= 8; ++i) {
    const int id = i < 8 ? ids::kLabelField1 + i : ids::kLabelMf.n;
    const std::string value = i < 8 ? DistribCut(getText(id), kLabelFieldMax) : mf;
    if (value.find_first_of("\"',[]") != std::string::npos) {
      AdmShowFieldError(this, ids::kTextLabelBadField, GuiArgText(""), id);
      return;
    }
    if (i < 8) fields[static_cast<size_t>(i)] = value;
  }
  // Editing the fields without a new file keeps the file chosen before.
  if (hasPath || adding()) def_.pendingLabelFile() = path;
  // The kind follows from the path, so it is worked out again when one is given; otherwise it
  // stays as read from the record.
  if (hasPath) kind_ = DistribLabelKind(path);
  const std::string record = DistribLabelRecord(kind_, getCheck(ids::kLabelAvn) ? "1" : "0", mf, fields);
  if (adding()) {
    insertEntry(kDdLabels, name, record);
    def_.SetLabelName(name, false);
  } else {
    def_.SetItemDataText(entry(), record);
  }
  endDialog(kIdOk);
}

// Giving up a new label also forgets its pending file, so the next label does not start with it.
// When updating or viewing, the file belongs to the existing label and stays.
void CDistribLabelDlg::OnCancel() {
  if (adding()) def_.pendingLabelFile().clear();
  endDialog(kIdCancel);
}

// ---- Files ----------------------------------------------------------------------------------

CDistribFileDlg::CDistribFileDlg(CDistribDefDlg& def) : CDistribCategoryDlg(ids::kDialogFile, def) {}

// A new entry starts as kind F with a proposed name. For an existing one the data string is taken
// apart into source, destination and kind letter, and the name is fixed.
bool CDistribFileDlg::OnInitDialog() {
  GuiPositionDialog(this);
  setModeTitle(ids::kTitleFile);
  setTextLimit(ids::kEntryName, static_cast<int>(kEntryNameMax));
  setTextLimit(ids::kFileSource, static_cast<int>(kPathMax));
  setTextLimit(ids::kFileDestination, static_cast<int>(kPathMax));
  if (adding()) {
    proposeName(ids::kEntryName, ids::kTextDefaultFile, kDdFiles);
    setRadio(ids::kFileKindF, ids::kFileKindD, ids::kFileKindF);
  } else {
    disable({ids::kEntryName, ids::kEntryNameLabel});
    setText(ids::kEntryName, entryText());
    std::string data = entryData();
    // The data is "source,destination,letter" and is split from the right, so commas in the source
    // survive: "a,b.txt,out,F" gives the letter F, the destination "out" and the source "a,b.txt".
    size_t comma = data.rfind(',');
    const std::string letter = comma == std::string::npos ? std::string() : data.substr(comma + 1);
    data = comma == std::string::npos ? data : data.substr(0, comma);
    // Any letter other than F, including a missing one, selects the D button.
    setRadio(ids::kFileKindF, ids::kFileKindD, letter == "F" ? ids::kFileKindF : ids::kFileKindD);
    comma = data.rfind(',');
    setText(ids::kFileSource, data.substr(0, comma));
    if (comma != std::string::npos) setText(ids::kFileDestination, data.substr(comma + 1));
    if (viewing())
      disable({ids::kFileSource, ids::kFileSourceLabel, ids::kFileDestination, ids::kFileDestinationLabel,
               ids::kFileKindLabel, ids::kFileKindF, ids::kFileKindD});
  }
  if (wxWindow* source = item(ids::kFileSource)) source->SetFocus();
  return true;
}

// Name, source and destination must each hold more than blanks. The parts are written in the order
// OnInitDialog takes them apart.
void CDistribFileDlg::OnOK() {
  if (viewing()) {
    endDialog(kIdOk);
    return;
  }
  const std::string name = DistribCut(getText(ids::kEntryName), kEntryNameMax);
  const std::string source = DistribCut(getText(ids::kFileSource), kPathMax);
  const std::string destination = DistribCut(getText(ids::kFileDestination), kPathMax);
  if (catBlank(name)) {
    AdmShowFieldError(this, ids::kTextEntryNameEmpty, GuiArgText(""), ids::kEntryName);
    return;
  }
  if (catBlank(source)) {
    AdmShowFieldError(this, ids::kTextFileNoSource, GuiArgText(""), ids::kFileSource);
    return;
  }
  if (catBlank(destination)) {
    AdmShowFieldError(this, ids::kTextFileNoDestination, GuiArgText(""), ids::kFileDestination);
    return;
  }
  const char letter = getRadio(ids::kFileKindF, ids::kFileKindD) == ids::kFileKindF ? 'F' : 'D';
  const std::string data = source + "," + destination + "," + letter;
  storeEntryAndEnd(kDdFiles, name, data);
}

// ---- Custom font mappings -------------------------------------------------------------------

CDistribFontMapDlg::CDistribFontMapDlg(CDistribDefDlg& def) : CDistribCategoryDlg(ids::kDialogFontMap, def) {}

bool CDistribFontMapDlg::OnInitDialog() {
  GuiPositionDialog(this);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onBrowse(); }, ids::kBrowse);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Refresh(); }, ids::kMapRefresh);
  // Each edit of the folder can change which button Enter should press, so the default is chosen
  // again on each change of the text.
  Bind(wxEVT_TEXT, [this](wxCommandEvent&) { updateDefault(); }, ids::kMapFolder);
  setTextLimit(ids::kMapFolder, static_cast<int>(kPathMax));
  if (wxWindow* folder = item(ids::kMapFolder)) folder->SetFocus();
  updateDefault();
  return true;
}

void CDistribFontMapDlg::updateDefault() {
  // Enter lists the typed folder, or browses for one while none is typed.
  const int id = getText(ids::kMapFolder).empty() ? ids::kBrowse.n : ids::kMapRefresh.n;
  if (auto* button = dynamic_cast<wxButton*>(item(id))) SetDefaultItem(button);
}

void CDistribFontMapDlg::onBrowse() {
  ostrell::ui::FileDialogRequest request;
  request.kind = ostrell::ui::FileDialogKind::Folder;
  request.title = GuiLoadTextString(ids::kTextMapBrowseTitle);
  // Cancelling the folder chooser gives no value and leaves both the typed folder and the listed
  // files alone.
  if (std::optional<std::string> chosen = ostrell::ui::chooseFile(request)) {
    setText(ids::kMapFolder, *chosen);
    Refresh();
  }
}

// Lists the mapping files found directly in the typed folder, without going into subfolders. The
// list is cleared first, so an empty or unreadable folder leaves it empty and OnOK refuses it.
void CDistribFontMapDlg::Refresh() {
  clearList(ids::kMapFiles);
  const std::string folder = catTrimmedEnd(getText(ids::kMapFolder));
  if (folder.empty()) return;
  // With the error code passed in, a folder that cannot be opened gives an iterator already at its
  // end instead of an exception, and no files are listed.
  std::error_code ec;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  // The kinds of mapping files in turn, each in name order.
  for (const char* extension : {".FNT", ".CP", ".CP2"})
    for (const std::string& f : files) {
      // The extension runs from the last dot and is compared whole and in upper case: "x.old.cp2"
      // matches .CP2 but not .CP, so a file is listed at most once. A name that starts with its
      // only dot, such as ".fnt", has nothing before the extension and is skipped.
      const size_t dot = f.rfind('.');
      if (dot != std::string::npos && dot > 0 && catUpper(f.substr(dot)) == extension) addString(ids::kMapFiles, f);
    }
}

// Takes all listed files, not just a selected one, and puts them in place of the category's
// present entries.
void CDistribFontMapDlg::OnOK() {
  if (count(ids::kMapFiles) == 0) {
    AdmShowFieldError(this, ids::kTextMapNoFiles, GuiArgText(""), ids::kMapFolder);
    return;
  }
  const std::string folder = catTrimmedEnd(getText(ids::kMapFolder));
  const wxTreeItemId category = def_.categoryItem(kDdFontMaps);
  // Removing comes before inserting; the other way round, the new entries would be removed too.
  def_.RemoveCategoryEntries(category);
  wxTreeItemId last;
  const int n = count(ids::kMapFiles);
  for (int i = 0; i < n; ++i) {
    const std::string file = getString(ids::kMapFiles, i);
    // The tree shows the name in upper case, while the mapping path below keeps the case found on
    // disk.
    const wxTreeItemId item = def_.InsertTreeItem(catUpper(file), -1, nullptr, category);
    if (item.IsOk()) last = item;
    // The path keeps the case of the file: this system's file names are case-sensitive.
    def_.AddCurrentMapping(folder + "/" + file);
  }
  def_.addCount(kDdFontMaps, n);
  if (last.IsOk()) def_.tree()->SelectItem(last);
  endDialog(kIdOk);
}

CDistribFontMapViewDlg::CDistribFontMapViewDlg(CDistribDefDlg& def)
    : CDistribCategoryDlg(ids::kDialogFontMapView, def) {}

// Finds the mapping that belongs to the selected entry and shows where it comes from. A mapping
// with a folder part shows that folder; a bare name shows the text for a stored mapping instead.
bool CDistribFontMapViewDlg::OnInitDialog() {
  GuiPositionDialog(this);
  const std::string name = entryText();
  setText(ids::kMapViewName, name);
  for (const std::string& m : def_.currentMappings()) {
    // Accepts both separator styles. For "/maps/a.fnt" the last separator is at 5, so the name is
    // "a.fnt" and the folder shown is "/maps".
    const size_t slash = m.find_last_of("\\/");
    const std::string mapName = slash == std::string::npos ? m : m.substr(slash + 1);
    // Case has to be ignored here, because the tree entry was put in upper case when it was added
    // and the mapping was not.
    if (QvrOs_StrICmp(mapName.c_str(), name.c_str()) != 0) continue;
    if (slash == std::string::npos) {
      setText(ids::kMapViewWhere, GuiLoadTextString(ids::kTextMapStored));
      if (def_.docs().mode == 8) setText(ids::kMapViewNote, GuiLoadTextString(ids::kTextMapCopied));
    } else {
      setText(ids::kMapViewWhere, m.substr(0, slash));
    }
    // The first match decides; later mappings with the same name in other folders are not shown.
    break;
  }
  return true;
}
