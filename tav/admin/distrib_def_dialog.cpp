/*
 * Runs the modal window in which a stored definition is added, updated, viewed or copied.
 * AdmRunDistribDefDlg sets the shared mode, OnInitDialog opens the storage groups and builds a
 * tree with one item per category, and ReadDefinition fills it from the stored text except in add
 * mode. The tree is the working copy of the entries: the category windows change it through the
 * current item and sub-mode, while counts_, currentMaps_, removedMaps_ and the label fields have
 * to be kept in step with it. Server documents are written on OK, in the order label, font
 * mappings, definition text, and close() then frees the entries' data.
 */
#include "tav/admin/distrib_def_dialog.h"

#include <wx/imaglist.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "tav/admin/distrib_category_dialogs.h"
#include "tav/admin/distrib_ids.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/screen.h"

namespace ids = distrib_ids;

namespace {

CDistribDefDlg* gCurrent = nullptr;

// The values of docs_.mode. The sub-mode given to the category windows is a separate number, in
// which 2 also means edit and 3 view, but 8 does not occur: a copied definition is edited with
// sub-mode 2.
constexpr int kModeAdd = 0, kModeUpdate = 2, kModeView = 3, kModeCopy = 8;
// The code canAdd closes the window with when a user, group or folder list cannot be loaded.
constexpr int kEndFailed = 3;

// Indexed by category, so the order must match the kDd constants. The same index serves as the
// image number of the category's tree item.
const int kCategoryTexts[kDdCategoryCount] = {ids::kTextCatUsers,   ids::kTextCatGroups, ids::kTextCatQueries,
                                              ids::kTextCatFolders, ids::kTextCatClients, ids::kTextCatLabels,
                                              ids::kTextCatFiles,   ids::kTextCatFontMaps};

// The data text of an entry, owned by its item.
class DistribItemData : public wxTreeItemData {
 public:
  explicit DistribItemData(std::string data) : data(std::move(data)) {}
  std::string data;
};

// The name of a current mapping: its text, or the file name of a new one.
std::string mappingName(const std::string& text) {
  // Cuts after the last separator of either kind: "maps\latin.map" gives "latin.map", and a bare
  // "latin.map" comes back unchanged.
  const size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}
// A separator in the text is the only mark that a mapping comes from a local file and still has to
// be stored; mappings read from the definition are taken to be bare names.
bool isNewMapping(const std::string& text) { return text.find_first_of("\\/") != std::string::npos; }

// Compares without case, unlike hasEntryText, which wants the exact text.
bool containsName(const std::vector<std::string>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& s) { return QvrOs_StrICmp(s.c_str(), name.c_str()) == 0; });
}

}  // namespace

// Lives outside the window because it must be set before the window exists; OnInitDialog copies it
// to docs_.mode, and a later change does not reach an open window.
int& AdmDistribDefMode() {
  static int mode = 0;
  return mode;
}

AdmDistribSelection& AdmDistribSelectedRow() {
  static AdmDistribSelection selection;
  return selection;
}

// A row set explicitly wins. Otherwise the first selected row of the object list supplies name and
// description, and with no list or no selection the unset row is returned as it is.
AdmDistribSelection AdmDistribSourceRow() {
  AdmDistribSelection source = AdmDistribSelectedRow();
  if (source.set) return source;
  if (CAdminListView* list = CAdminListView::Instance()) {
    const std::vector<int> rows = list->selectedRows();
    if (!rows.empty()) {
      source.name = list->row(rows.front()).name;
      source.info = list->row(rows.front()).description;
    }
  }
  return source;
}

// Stops at the first failure and reports it against the control concerned, so the user sees one
// message at a time. Special characters are tested in the name only, by the rule set that
// specialKind selects.
bool AdmDistribNameAndInfoValid(wxWindow* dialog, const std::string& name, const std::string& info, int specialKind) {
  if (name.empty() || AdmIsBlank(name.c_str())) {
    AdmShowFieldError(dialog, ids::kTextNameEmpty, GuiArgText(""), ids::kName);
    return false;
  }
  if (!AdmHasNoSpecialChars(name.c_str(), specialKind)) {
    AdmShowFieldError(dialog, ids::kTextSpecialChars, GuiArgText(name.c_str()), ids::kName);
    return false;
  }
  if (info.empty() || AdmIsBlank(info.c_str())) {
    AdmShowFieldError(dialog, ids::kTextInfoEmpty, GuiArgText(""), ids::kInfo);
    return false;
  }
  return true;
}

std::string AdmDistribTitle(int titleText, int modeText) {
  const std::string modeWord = GuiLoadTextString(modeText);
  const GuiMsgArg arg = GuiArgText(modeWord.c_str());
  return GuiFormatMessageText(GuiLoadTextString(titleText), 0, &arg, 1);
}

// Filled from the standard windows on the first call and returned by reference, so an entry can be
// replaced. An empty entry is allowed: UpdateButtons then offers neither Add nor Edit for that
// category.
std::array<AdmDistribCategoryDialog, kDdCategoryCount>& AdmDistribCategoryDialogs() {
  static std::array<AdmDistribCategoryDialog, kDdCategoryCount> dialogs = AdmDistribStandardCategoryDialogs();
  return dialogs;
}

CDistribDefDlg::CDistribDefDlg(wxWindow* parent) : Dialog(ids::kDialogDistribDef, parent) { gCurrent = this; }

CDistribDefDlg::~CDistribDefDlg() {
  // A later window may have taken over gCurrent, so only the window that is still registered
  // clears it.
  if (gCurrent == this) gCurrent = nullptr;
  // images_ is a member and is destroyed before the base class takes down the child controls, so
  // the tree must let go of the list first.
  if (tree_ != nullptr) tree_->SetImageList(nullptr);
}

CDistribDefDlg* CDistribDefDlg::Current() { return gCurrent; }

// A category out of range, such as the -1 of categoryOf, gives an invalid item. So does the font
// mapping category when it is not shown; children() turns both into an empty list.
wxTreeItemId CDistribDefDlg::categoryItem(int category) const {
  if (category < 0 || category >= kDdCategoryCount) return {};
  return categories_[static_cast<size_t>(category)];
}

void CDistribDefDlg::DisableAdd() { enable(ids::kAdd, false); }

void CDistribDefDlg::SetLabelName(const std::string& label, bool removed) {
  docs_.labelName = label;
  labelRemoved_ = removed;
}

// Collects the items before returning, so that a caller may delete entries while it walks the
// result, as RemoveCategoryEntries does. Deleting during the cookie walk itself would upset it.
std::vector<wxTreeItemId> CDistribDefDlg::children(wxTreeItemId parent) const {
  std::vector<wxTreeItemId> out;
  if (tree_ == nullptr || !parent.IsOk()) return out;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId c = tree_->GetFirstChild(parent, cookie); c.IsOk(); c = tree_->GetNextChild(parent, cookie))
    out.push_back(c);
  return out;
}

// An entry without data and one with empty data read the same: both give "".
std::string CDistribDefDlg::itemData(wxTreeItemId item) const {
  if (tree_ == nullptr || !item.IsOk()) return {};
  const auto* d = dynamic_cast<DistribItemData*>(tree_->GetItemData(item));
  return d != nullptr ? d->data : std::string();
}

// Replaces the text inside the existing data object, which the tree already owns; a new object is
// made only for an entry that had none.
void CDistribDefDlg::SetItemDataText(wxTreeItemId item, const std::string& data) {
  if (tree_ == nullptr || !item.IsOk()) return;
  if (auto* d = dynamic_cast<DistribItemData*>(tree_->GetItemData(item)))
    d->data = data;
  else
    tree_->SetItemData(item, new DistribItemData(data));
}

// Category items are created with their category number as image, so the image identifies them. An
// entry's own image must stay outside 0 to kDdCategoryCount - 1, or the walk would stop at the
// entry instead of reaching its parent. The root and invalid items give -1.
int CDistribDefDlg::categoryOf(wxTreeItemId item) const {
  if (tree_ == nullptr || !item.IsOk() || item == root_) return -1;
  const int image = tree_->GetItemImage(item);
  if (image >= 0 && image < kDdCategoryCount) return image;
  const wxTreeItemId parent = tree_->GetItemParent(item);
  return parent.IsOk() ? categoryOf(parent) : -1;
}

bool CDistribDefDlg::hasEntryText(int category, const std::string& entry) const {
  for (wxTreeItemId c : children(categoryItem(category)))
    if (tree_->GetItemText(c).utf8_string() == entry) return true;
  return false;
}

// A negative image stands for the plain entry image, and null data leaves the item without a data
// object. A valid insertAfter fixes the place; otherwise the text decides it. Inserting does not
// touch counts_: the caller has to do that.
wxTreeItemId CDistribDefDlg::InsertTreeItem(const std::string& itemText, int image, const char* data,
                                            wxTreeItemId parent, wxTreeItemId insertAfter) {
  if (tree_ == nullptr || !parent.IsOk()) return {};
  const int shown = image < 0 ? kImageEntry : image;
  DistribItemData* owned = data != nullptr ? new DistribItemData(data) : nullptr;
  wxTreeItemId item;
  if (insertAfter.IsOk()) {
    item = tree_->InsertItem(parent, insertAfter, wxString::FromUTF8(itemText), shown, shown, owned);
  } else {
    // Sorted by text: after the last child that does not sort behind it.
    wxTreeItemId after;
    size_t position = 0;
    for (wxTreeItemId c : children(parent)) {
      // With "Adams" and "Clark" present, "Baker" passes "Adams", stops at "Clark" and goes in
      // between. An equal text goes behind the one already there; if the very first child sorts
      // behind, after stays invalid and the item is put in front.
      if (QvrOs_StrCmp(tree_->GetItemText(c).utf8_string().c_str(), itemText.c_str()) > 0) break;
      after = c;
      ++position;
    }
    item = after.IsOk() ? tree_->InsertItem(parent, after, wxString::FromUTF8(itemText), shown, shown, owned)
                        : tree_->PrependItem(parent, wxString::FromUTF8(itemText), shown, shown, owned);
  }
  if (!item.IsOk()) {
    delete owned;
    ostrell::ui::MessageBoxRequest r;
    r.text = "TVM_INSERTITEM failed";
    ostrell::ui::showMessageBox(r);
  }
  return item;
}

// Deletes the data by hand and clears the pointer, so the tree does not delete it again when its
// items go. A second call finds only null pointers. Afterwards itemData gives "" for these
// entries, so anything that still needs their data must run first.
void CDistribDefDlg::FreeItemData() {
  if (tree_ == nullptr) return;
  for (wxTreeItemId c : categories_) {
    for (wxTreeItemId e : children(c)) {
      delete tree_->GetItemData(e);
      tree_->SetItemData(e, nullptr);
    }
  }
}

// The order matters: the mode and the storage groups come first, because the number of categories
// depends on the font mapping group, and the tree must stand before ReadDefinition inserts into
// it. A missing node, group or tree control, or an unreadable source, gives false.
bool CDistribDefDlg::OnInitDialog() {
  GuiPositionDialog(this);
  docs_.mode = AdmDistribDefMode();
  AdmServerNode* node = docs_.node();
  if (node == nullptr || node->distribGroupId == 0) return false;
  if (node->distribGroup == nullptr) AdmEnsureDistribDefsLoaded();
  if (node->distribGroup == nullptr) return false;
  if (node->distribGroup->sid == 0) {
    AdmShowError(ids::kTextStorageSetMissing, {GuiArgText(node->distribGroup->name)});
    return false;
  }
  {
    GuiBeginBusy(ids::kBusyOpening);
    AdmDistribCache& cache = AdmDistribCacheOf(node);
    // Groups already in the node's cache are not loaded again. The label group is required,
    // whereas a result of -1 for the font mapping group is accepted and only leaves that category
    // out below.
    bool ok = cache.labelGroup != nullptr || docs_.LoadLabelGroup() != 0;
    if (ok && cache.mapGroup == nullptr) {
      const int rc = docs_.LoadFontMapGroup();
      ok = rc == 0 || rc == -1;
    }
    GuiEndBusy();
    if (!ok) return false;
  }
  // Font mappings are the last category, so its index used as a count covers exactly the
  // categories before it.
  categoryCount_ = docs_.hasFontMapGroup() ? kDdCategoryCount : kDdFontMaps;

  const uint16_t nameLen = DistribFieldLength(node->distribGroup, "dd_name");
  const uint16_t infoLen = DistribFieldLength(node->distribGroup, "dd_info");
  // The smaller of the server's field length and the built-in maximum applies; a field length of 0
  // means it is not known, and the maximum is used alone.
  setTextLimit(ids::kName, static_cast<int>(std::min<size_t>(nameLen != 0 ? nameLen : kDistribNameMax, kDistribNameMax)));
  setTextLimit(ids::kInfo, static_cast<int>(std::min<size_t>(infoLen != 0 ? infoLen : kDistribInfoMax, kDistribInfoMax)));
  if (wxWindow* name = item(ids::kName)) name->SetFocus();
  enable(ids::kAdd, false);
  enable(ids::kRemove, false);
  enable(ids::kEdit, false);

  tree_ = dynamic_cast<wxTreeCtrl*>(item(ids::kTree));
  if (tree_ == nullptr) return false;
  images_ = std::make_unique<wxImageList>(16, 16, true, 10);
  for (int icon : ids::kIcons) {
    wxBitmap bitmap = ostrell::ui::loadIcon(icon);
    // A blank picture takes the place of an icon that fails to load. Skipping it would shift the
    // numbers of the images after it, and items would show the wrong ones.
    if (!bitmap.IsOk()) bitmap = wxBitmap(16, 16);
    images_->Add(bitmap);
  }
  tree_->SetImageList(images_.get());
  root_ = tree_->AddRoot(wxString::FromUTF8(GuiLoadTextString(ids::kTextRoot)), kImageRoot, kImageRoot);
  for (int c = 0; c < categoryCount_; ++c)
    categories_[static_cast<size_t>(c)] =
        tree_->AppendItem(root_, wxString::FromUTF8(GuiLoadTextString(kCategoryTexts[c])), c, c);
  tree_->Expand(root_);
  tree_->Bind(wxEVT_TREE_SEL_CHANGED, &CDistribDefDlg::onSelChanged, this);
  tree_->Bind(wxEVT_TREE_ITEM_ACTIVATED, &CDistribDefDlg::onActivated, this);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); }, ids::kAdd);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); }, ids::kRemove);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnEdit(); }, ids::kEdit);

  int modeText = ids::kTextModeAdd;
  const int mode = docs_.mode;
  if (mode == kModeUpdate) {
    modeText = ids::kTextModeUpdate;
    tree_->SetFocus();
    // An update keeps the definition's name; only the info text and the entries can change.
    enable(ids::kName, false);
    enable(ids::kNameLabel, false);
  } else if (mode == kModeView) {
    modeText = ids::kTextModeView;
  }
  if (mode == kModeUpdate || mode == kModeView || mode == kModeCopy) {
    AdmDistribSelection source = AdmDistribSourceRow();
    // Cut to the same limits as the input fields, so that the source name kept for later
    // comparisons equals what the name field can hold.
    source.name = DistribCut(source.name, std::min<size_t>(nameLen != 0 ? nameLen : kDistribNameMax, kDistribNameMax));
    source.info = DistribCut(source.info, std::min<size_t>(infoLen != 0 ? infoLen : kDistribInfoMax, kDistribInfoMax));
    docs_.sourceName = source.name;
    setText(ids::kName, source.name);
    setText(ids::kInfo, source.info);
    if (!ReadDefinition(source.name)) return false;
    if (mode == kModeView) {
      for (int id : {ids::kName.n, ids::kNameLabel.n, ids::kInfo.n, ids::kInfoLabel.n}) enable(id, false);
    }
  }
  SetTitle(wxString::FromUTF8(AdmDistribTitle(ids::kTextTitle, modeText)));
  return true;
}

// Parses the stored text into one list per category and fills the tree, counts_ and currentMaps_
// from it. hadLabel_ records that the stored definition came with a label, which later decides
// whether removing or copying one concerns a stored document. Returns 0 when the text could not be
// read, leaving the tree empty.
int CDistribDefDlg::ReadDefinition(const std::string& sourceName) {
  std::string content;
  const int ok = docs_.ReadStoredDefinition(sourceName, 'F', &content);
  if (ok) {
    DistribEntries entries;
    DistribReadText(content.c_str(), categoryCount_, &entries);
    for (int c = 0; c < categoryCount_; ++c) {
      const auto& list = entries[static_cast<size_t>(c)];
      counts_[static_cast<size_t>(c)] = static_cast<int>(list.size());
      for (const DistribEntry& e : list) {
        InsertTreeItem(e.text, -1, e.data.empty() ? nullptr : e.data.c_str(), categoryItem(c));
        if (c == kDdFontMaps) currentMaps_.push_back(e.text);
      }
      if (c == kDdLabels && !list.empty()) {
        hadLabel_ = true;
        docs_.labelName = list.back().text;
      }
    }
  }
  return ok;
}

// Tells whether Add makes sense for a category. This is more than a query: outside view mode it
// may load a missing list from the server, and if that fails it closes the whole window, so
// callers must expect the dialog to be ending afterwards.
bool CDistribDefDlg::canAdd(int category) {
  AdmServerNode* node = docs_.node();
  const int n = count(category);
  CAdminTreeView* tree = CAdminTreeView::Instance();
  const bool load = tree != nullptr && docs_.mode != kModeView;
  // The window takes no input while a list loads; the focus comes back after.
  auto loadList = [&](int listCategory) {
    wxWindow* focus = wxWindow::FindFocus();
    Enable(false);
    const int ok = tree->LoadCategory(listCategory);
    Enable(true);
    if (focus != nullptr) focus->SetFocus();
    return ok != 0;
  };
  switch (category) {
    case kDdUsers: {
      if (node == nullptr || node->handle == nullptr) return false;
      // A count of 0 or less is taken as not yet loaded, so an empty list is asked for again each
      // time.
      if (load && QvrCs_GetUserListCount(node->handle) <= 0 && !loadList(kAdmUsers)) {
        close(kEndFailed);
        return false;
      }
      for (QvrUserEntry* u = QvrCs_FirstUser(node->handle); u != nullptr; u = QvrCs_NextUser(u)) {
        AdmUserRowState* state = AdmUserState(u);
        // Only users whose row state is marked as shown count, and one of them that is not yet an
        // entry is enough.
        if (state != nullptr && state->shown != 0 && !hasEntryText(kDdUsers, QvrCs_GetUserName(u))) return true;
      }
      return false;
    }
    case kDdGroups:
      if (node == nullptr || node->handle == nullptr) return false;
      if (load && QvrCs_GetGroupListCount(node->handle) <= 0 && !loadList(kAdmGroups)) {
        close(kEndFailed);
        return false;
      }
      // Offered while a group is not yet an entry.
      for (QvrGroupEntry* g = QvrCs_FirstGroup(node->handle); g != nullptr; g = QvrCs_NextGroup(g))
        if (!hasEntryText(kDdGroups, QvrCs_GetGroupName(g))) return true;
      return false;
    case kDdQueries:
    case kDdFolders:
      if (node == nullptr) return false;
      if (load && !node->foldersLoaded && !loadList(kAdmFolders)) {
        close(kEndFailed);
        return false;
      }
      // Having a folder is enough here, since entries already present do not use up the queries;
      // the folder category below needs one not yet listed.
      if (category == kDdQueries) return !node->folders.empty();
      for (const AdmFolderNode& f : node->folders)
        if (!hasEntryText(kDdFolders, f.name)) return true;
      return false;
    // At most two client entries fit: with one present a second may be added, with two no more.
    // The entry for the whole client excludes further ones even when it stands alone.
    case kDdClients: return n <= 1 && !hasEntryText(kDdClients, GuiLoadTextString(ids::kTextClientWhole));
    case kDdLabels: return n == 0;
    default: return true;
  }
}

void CDistribDefDlg::UpdateButtons() {
  if (tree_ == nullptr || updating_) return;
  // canAdd may disable the window, load a list and move the focus. The flag makes a call that
  // arrives meanwhile return at once instead of starting another load.
  updating_ = true;
  const bool view = docs_.mode == kModeView;
  const wxTreeItemId sel = tree_->GetSelection();
  bool add = false, remove = false, edit = false;
  if (sel.IsOk() && sel != root_) {
    const int category = categoryOf(sel);
    const bool isCategory = sel == categoryItem(category);
    if (isCategory) {
      remove = count(category) > 0;
      // A category without its window offers no Add yet.
      add = AdmDistribCategoryDialogs()[static_cast<size_t>(category)] && canAdd(category);
    } else {
      remove = true;
      // Groups and folders have nothing to edit beyond their name. Edit stays enabled in view
      // mode, unlike Add and Remove, because there it opens the entry's window read-only.
      edit = category != kDdGroups && category != kDdFolders &&
             AdmDistribCategoryDialogs()[static_cast<size_t>(category)];
    }
  }
  enable(ids::kAdd, add && !view);
  enable(ids::kRemove, remove && !view);
  enable(ids::kEdit, edit);
  updating_ = false;
}

void CDistribDefDlg::onSelChanged(wxTreeEvent& event) {
  current_ = event.GetItem();
  UpdateButtons();
}

void CDistribDefDlg::onActivated(wxTreeEvent& event) {
  const wxTreeItemId item = event.GetItem();
  const int category = categoryOf(item);
  if (!item.IsOk() || item == root_ || item == categoryItem(category)) return;
  if (category == kDdGroups || category == kDdFolders) return;
  // OnEdit works on current_, so the activated item is set here without relying on a selection
  // event having come first.
  current_ = item;
  OnEdit();
}

void CDistribDefDlg::OnAdd() {
  if (tree_ == nullptr) return;
  current_ = tree_->GetSelection();
  const int category = categoryOf(current_);
  if (category < 0 || current_ != categoryItem(category) || !isEnabled(ids::kAdd)) return;
  const auto& dialog = AdmDistribCategoryDialogs()[static_cast<size_t>(category)];
  if (!dialog) return;
  subMode_ = 0;
  const int code = dialog(*this);
  // The windows of these three categories can bring in several entries at one OK and so keep the
  // count themselves. For the others one OK means one entry; counting it is what makes canAdd stop
  // at one label.
  const bool countsItself = category == kDdGroups || category == kDdFolders || category == kDdFontMaps;
  if (code == ostrell::ui::kIdOk && !countsItself) addCount(category, 1);
  UpdateButtons();
}

void CDistribDefDlg::OnEdit() {
  if (tree_ == nullptr) return;
  if (!current_.IsOk()) current_ = tree_->GetSelection();
  const int category = categoryOf(current_);
  if (category < 0 || current_ == categoryItem(category) || category == kDdGroups || category == kDdFolders) return;
  const auto& dialog = AdmDistribCategoryDialogs()[static_cast<size_t>(category)];
  if (!dialog) return;
  // Tells the category window whether to save or only show. Its result is not needed, as editing
  // leaves the number of entries unchanged.
  subMode_ = docs_.mode == kModeView ? 3 : 2;
  dialog(*this);
  UpdateButtons();
}

// Takes one entry out of the tree together with all state that depends on it. Nothing on the
// server changes here; the label and mapping flags tell OnOK what to delete.
void CDistribDefDlg::removeEntry(wxTreeItemId entry) {
  const int category = categoryOf(entry);
  const std::string entryText = tree_->GetItemText(entry).utf8_string();
  if (category == kDdLabels) {
    docs_.pendingLabelFile.clear();
    // Set only when the stored definition had a label. One that was added and removed again in
    // this window leaves nothing on the server to delete.
    if (hadLabel_) labelRemoved_ = true;
    docs_.labelName = entryText;
  } else if (category == kDdFontMaps) {
    auto it = std::find_if(currentMaps_.begin(), currentMaps_.end(), [&](const std::string& m) {
      // currentMaps_ holds the full path of a new mapping while the tree may show just its file
      // name, so either form has to match.
      return QvrOs_StrICmp(m.c_str(), entryText.c_str()) == 0 ||
             QvrOs_StrICmp(mappingName(m).c_str(), entryText.c_str()) == 0;
    });
    if (it != currentMaps_.end()) {
      const bool stored = !isNewMapping(*it);
      currentMaps_.erase(it);
      // Only a stored mapping removed during an update needs its document deleted. A new one was
      // never stored, and a copy must leave the source's documents alone.
      if (docs_.mode == kModeUpdate && stored && !containsName(removedMaps_, entryText)) removedMaps_.push_back(entryText);
    }
  }
  addCount(category, -1);
  tree_->Delete(entry);
}

void CDistribDefDlg::RemoveCategoryEntries(wxTreeItemId category) {
  for (wxTreeItemId e : children(category)) removeEntry(e);
}

void CDistribDefDlg::OnRemove() {
  if (tree_ == nullptr || docs_.mode == kModeView) return;
  const wxTreeItemId sel = tree_->GetSelection();
  const int category = categoryOf(sel);
  if (category < 0) return;
  const std::string selText = tree_->GetItemText(sel).utf8_string();
  if (sel == categoryItem(category)) {
    if (count(category) <= 0) return;
    if (!AdmAskYesNo(ids::kTextRemoveCategory, {GuiArgText(selText.c_str())}, false)) return;
    RemoveCategoryEntries(sel);
  } else {
    if (!AdmAskYesNo(ids::kTextRemoveEntry, {GuiArgText(selText.c_str())}, false)) return;
    removeEntry(sel);
  }
  // Deleting can move the selection, and current_ may still refer to an item that is gone.
  current_ = tree_->GetSelection();
  UpdateButtons();
}

bool CDistribDefDlg::nameFits(const std::string& value, const char* field) const {
  AdmServerNode* node = docs_.node();
  const uint16_t len = DistribFieldLength(node != nullptr ? node->distribGroup : nullptr, field);
  // A length of 0 means the field's limit is not known, and the text is then let through.
  return len == 0 || AdmTextFitsServer(node != nullptr ? node->session : nullptr, value.c_str(), len) != 0;
}

// Checks the input and copies it to docs_ only when every test has passed; the storing steps of
// OnOK take name and info from there.
bool CDistribDefDlg::checkFields() {
  AdmServerNode* node = docs_.node();
  const std::string name = DistribCut(getText(ids::kName), kDistribNameMax);
  const std::string info = DistribCut(getText(ids::kInfo), kDistribInfoMax);
  bool inList = false, groupHasName = false;
  for (const AdmDistribNode& d : node->distribDefs) {
    if (d.ddType.empty() || QvrOs_StrICmp(d.ddName.c_str(), name.c_str()) != 0) continue;
    // 'F' is the type under which this window reads and writes definitions. A 'G' row with the
    // same name blocks it in every mode.
    if (d.ddType[0] == 'F') inList = true;
    if (d.ddType[0] == 'G') groupHasName = true;
  }
  const bool sameAsSource = QvrOs_StrICmp(name.c_str(), docs_.sourceName.c_str()) == 0;
  if (!AdmDistribNameAndInfoValid(this, name, info, 7)) return false;
  // An update finds its own row in the list, so that match is allowed: updating "Sales" finds
  // "SALES" and goes on. Copying "Sales" under the same name is refused, because the row belongs
  // to the source.
  const bool taken = docs_.mode == kModeUpdate ? groupHasName || (inList && !sameAsSource) : inList || groupHasName;
  if (taken) {
    AdmShowFieldError(this, ids::kTextNameTaken, GuiArgText(name.c_str()), ids::kName);
    return false;
  }
  if (!nameFits(name, "dd_name")) {
    AdmShowFieldError(this, ids::kTextTooLong, GuiArgText(name.c_str()), ids::kName);
    return false;
  }
  if (!nameFits(info, "dd_info")) {
    AdmShowFieldError(this, ids::kTextTooLong, GuiArgText(info.c_str()), ids::kInfo);
    return false;
  }
  docs_.name = name;
  docs_.info = info;
  return true;
}

// Brings the stored mapping documents in line with the entries and rebuilds storedNames_, the
// names whose documents are there. WriteDefinition filters by that list, so this must run before
// it.
void CDistribDefDlg::syncFontMapDocs(const std::string& defName) {
  storedNames_.clear();
  for (const std::string& removed : removedMaps_) {
    const bool current = std::any_of(currentMaps_.begin(), currentMaps_.end(), [&](const std::string& m) {
      return QvrOs_StrICmp(mappingName(m).c_str(), removed.c_str()) == 0;
    });
    // A mapping removed and then added again under the same name is passed over here; the loop
    // below deletes the old document right before storing the new one.
    if (!current) docs_.DeleteFontMapDocs(removed.c_str(), defName.c_str());
  }
  for (const std::string& m : currentMaps_) {
    const std::string mapName = mappingName(m);
    if (isNewMapping(m)) {
      // If the old document cannot be deleted, the new file is not stored beside it, and the name
      // stays out of storedNames_.
      if (containsName(removedMaps_, mapName) && !docs_.DeleteFontMapDocs(mapName.c_str(), defName.c_str())) continue;
      if (docs_.StoreFontMapDoc(mapName.c_str(), defName.c_str(), m.c_str())) storedNames_.push_back(mapName);
    } else if (docs_.mode == kModeCopy) {
      // The source's document goes through a temporary file to the new definition's name. That
      // file is removed even when storing fails, and only a complete transfer puts the name on the
      // list.
      std::string copy;
      const int got = docs_.RetrieveFontMapDoc(m.c_str(), docs_.sourceName.c_str(), &copy);
      const int stored = got && docs_.StoreFontMapDoc(m.c_str(), defName.c_str(), copy.c_str());
      if (!copy.empty()) std::remove(copy.c_str());
      if (got && stored) storedNames_.push_back(m);
    } else {
      storedNames_.push_back(m);
    }
  }
  if (categoryCount_ > kDdFontMaps) counts_[kDdFontMaps] = static_cast<int>(storedNames_.size());
}

// Collects the entries in tree order, with their data, and writes them as one text of type 'F'. It
// reads the data objects, so it must run before FreeItemData.
int CDistribDefDlg::WriteDefinition() {
  DistribEntries entries;
  for (int c = 0; c < categoryCount_; ++c) {
    for (wxTreeItemId e : children(categoryItem(c))) {
      const std::string entryText = tree_->GetItemText(e).utf8_string();
      // A mapping whose document was not stored is left out, so that the definition does not name
      // a document that is missing.
      if (c == kDdFontMaps && !containsName(storedNames_, entryText)) continue;
      entries[static_cast<size_t>(c)].push_back({entryText, itemData(e)});
    }
  }
  return docs_.WriteStoredDefinition('F', [&](char** content) { return DistribWriteText(entries, categoryCount_, content); });
}

int AdmRunDistribDefDlg(wxWindow* parent, int mode) {
  AdmDistribDefMode() = mode;
  // Clears a row left from an earlier run, so that the source comes from the list's selection at
  // the time the window opens.
  AdmDistribSelectedRow() = {};
  CDistribDefDlg dialog(parent);
  return dialog.doModal();
}

void CDistribDefDlg::OnOK() {
  if (docs_.mode == kModeView) {
    close(ostrell::ui::kIdOk);
    return;
  }
  // Must come first: it fills docs_.name, under which the label, the mappings and the definition
  // are stored.
  if (!checkFields()) return;
  Enable(false);
  // A copy takes over the source's label only when the user neither chose another file nor removed
  // the label. This has to happen before the test of pendingLabelFile below. If it fails, nothing
  // is stored.
  if (docs_.mode == kModeCopy && docs_.pendingLabelFile.empty() && hadLabel_ && !labelRemoved_) {
    if (!docs_.CopyLabelDoc()) {
      Enable(true);
      close(ostrell::ui::kIdOk);
      return;
    }
  }
  // Stays true when there is no label work to do. If storing or deleting the label fails, the
  // mappings and the definition text are not touched.
  bool labelsDone = true;
  if (!docs_.pendingLabelFile.empty()) {
    labelsDone = docs_.StoreLabelDoc(docs_.pendingLabelFile.c_str(), docs_.name.c_str()) != 0;
  } else if (docs_.mode == kModeUpdate && labelRemoved_) {
    labelsDone = docs_.DeleteLabelDocs(nullptr, docs_.sourceName.c_str()) != 0;
  }
  if (labelsDone) {
    syncFontMapDocs(docs_.name);
    WriteDefinition();
  }
  Enable(true);
  close(ostrell::ui::kIdOk);
}

void CDistribDefDlg::OnCancel() {
  // A label copied for this window and never stored goes with it.
  if (docs_.tempCopy && !docs_.pendingLabelFile.empty()) std::remove(docs_.pendingLabelFile.c_str());
  close(ostrell::ui::kIdCancel);
}

// Each way of ending the window from this code passes through here, so the entries' data is freed
// while the tree still exists. After this call no entry data may be read.
void CDistribDefDlg::close(int code) {
  FreeItemData();
  endDialog(code);
}
