// The server tree: servers, logon and logoff per server, and the categories
// with their loading and listing.
#include "tav/admin/server_tree.h"

#include <wx/app.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wait.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/server_list.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/servers.h"

namespace {

// The live view, set by its constructor and cleared by its destructor. The request callbacks and
// the hooks of the routines are plain functions and reach the view through this pointer, so they
// have to allow for null.
CAdminTreeView* gTree = nullptr;

// The group that holds the data-distribution definitions on a server.
constexpr const char* kDistribGroupName = "System Data Distribution (F/G)";

// Keeps a number with a tree item: its position among its siblings when it was added. The control
// owns the object and deletes it with the item.
class AdmItemData : public wxTreeItemData {
 public:
  explicit AdmItemData(int value) : value(value) {}
  int value;
};

// What the program keeps beside each cached user, per node, made at a load.
std::map<const AdmServerNode*, std::map<QvrUserEntry*, std::unique_ptr<AdmUserRowState>>>& userStates() {
  // Keyed by node, then by the address of the cached entry. The states live on the heap, so the
  // raw pointer in programWord stays good while the maps grow. It would dangle once a state is
  // erased, so the functions that erase also clear programWord.
  static std::map<const AdmServerNode*, std::map<QvrUserEntry*, std::unique_ptr<AdmUserRowState>>> states;
  return states;
}

// Writes into the cached entries, so it has to run before the node's user cache is freed;
// ClearNodeCaches keeps that order. A node without states is left alone, so a second call does
// nothing.
void dropUserStates(const AdmServerNode* node) {
  auto it = userStates().find(node);
  if (it == userStates().end()) return;
  for (auto& [entry, state] : it->second) entry->programWord = nullptr;
  userStates().erase(it);
}

}  // namespace

// To be called while the entry still exists, since its programWord is cleared before the state is
// destroyed. A null user, or a node without states, is ignored.
void AdmForgetUserState(const AdmServerNode* node, QvrUserEntry* user) {
  auto it = userStates().find(node);
  if (it == userStates().end() || user == nullptr) return;
  user->programWord = nullptr;
  it->second.erase(user);
}

// Copies the record into strings of its own. The name and description are fixed arrays that need
// not end with a zero when full, so strnlen bounds the copy.
AdmApplNode AdmApplNodeOf(const QvrAppInfo& a) {
  AdmApplNode app;
  app.name.assign(a.name, strnlen(a.name, sizeof a.name));
  app.description.assign(a.description, strnlen(a.description, sizeof a.description));
  // Keeps a missing alias apart from an empty one, as identifier is empty in both cases.
  app.hasIdentifier = a.alias != nullptr;
  if (a.alias != nullptr) app.identifier = a.alias;
  app.aid = a.aid;
  return app;
}

// Copies the group together with its applications, so the node holds its own names and does not
// lean on the record after the callback has returned.
AdmApplGroupNode AdmApplGroupNodeOf(const QvrAppGroupInfo& g) {
  AdmApplGroupNode n;
  n.name.assign(g.name, strnlen(g.name, sizeof g.name));
  n.description.assign(g.description, strnlen(g.description, sizeof g.description));
  n.agid = g.agid;
  n.settingByte = g.annType;
  n.settingWord = g.type;
  n.settingLong = g.sid;
  n.appCount = g.appCount;
  n.objSize = g.objSize;
  AdmCopyApplGroupFields(&n, &g);
  // A record may carry a count without the array: appCount then keeps the number while apps stays
  // empty. Code that walks the applications should go by the size of apps.
  for (uint16_t i = 0; g.apps != nullptr && i < g.appCount; ++i) n.apps.push_back(AdmApplNodeOf(g.apps[i]));
  return n;
}

AdmStorageSetNode AdmStorageSetNodeOf(const QvrStorageSetInfo& s) {
  AdmStorageSetNode n;
  n.sid = s.sid;
  n.name.assign(s.name, strnlen(s.name, sizeof s.name));
  n.description.assign(s.description, strnlen(s.description, sizeof s.description));
  n.loadType = s.loadType;
  // Copies the array into a vector; with a null pointer the vector stays empty whatever nodeCount
  // says.
  if (s.nodes != nullptr) n.nodes.assign(s.nodes, s.nodes + s.nodeCount);
  return n;
}

AdmFolderNode AdmFolderNodeOf(const QvrFolderInfo& f) {
  AdmFolderNode n;
  n.name.assign(f.name, strnlen(f.name, sizeof f.name));
  n.description.assign(f.description, strnlen(f.description, sizeof f.description));
  n.fid = f.fid;
  return n;
}

namespace {

std::string sessionServerName(const QvrSession* s) {
  return std::string(s->serverName, strnlen(s->serverName, sizeof s->serverName));
}

// Fits the load to the request table, whose callers pass a handle and take the result by value.
// The local result only serves as the storage the call asks for.
QvrResult loadUsers(QvrHandle* h) {
  QvrResult r{};
  return QvrCs_LoadUsers(&r, h);
}
QvrResult loadGroups(QvrHandle* h) {
  QvrResult r{};
  return QvrCs_LoadGroups(&r, h);
}
QvrResult loadPrinters(QvrHandle* h) { return QvrCs_LoadServerPrinters(h); }

// The list callbacks append to the node that GetServerNode found last. LoadCategory makes that
// lookup before it sends its request, so the records reach the server being loaded; a lookup of
// another server in between would send them to the wrong node.
AdmServerNode* appendTarget() { return gTree != nullptr ? gTree->lastFound() : nullptr; }

// Item callbacks: the tree keeps copies, so each record goes back to the
// request layer (answer 1).
int AdmOnApplGroupListItem(void*, void* record) {
  AdmServerNode* node = appendTarget();
  const auto* g = static_cast<const QvrAppGroupInfo*>(record);
  if (node == nullptr || g == nullptr) return 1;
  node->applGroups.push_back(AdmApplGroupNodeOf(*g));
  return 1;
}

int AdmOnStorageSetListItem(void*, void* record) {
  AdmServerNode* node = appendTarget();
  const auto* s = static_cast<const QvrStorageSetInfo*>(record);
  if (node == nullptr || s == nullptr) return 1;
  node->storageSets.push_back(AdmStorageSetNodeOf(*s));
  return 1;
}

int AdmOnFolderListItem(void*, void* record) {
  AdmServerNode* node = appendTarget();
  const auto* f = static_cast<const QvrFolderInfo*>(record);
  if (node == nullptr || f == nullptr) return 1;
  node->folders.push_back(AdmFolderNodeOf(*f));
  return 1;
}

int AdmOnDistribGroupItem(void*, void* record) {
  const auto* g = static_cast<const QvrAppGroupInfo*>(record);
  // Keeps just the id of the group, in the node that addCategoryItems is building. If several
  // records came, the last id would stay.
  if (gTree != nullptr && g != nullptr) gTree->storeDistribGroupId(static_cast<int32_t>(g->agid));
  return 1;
}

// The selected server, for the result checks of the routines.
QvrSession* treeSelectedSession() {
  if (gTree == nullptr) return nullptr;
  // This lookup is more than a read: it refreshes the session from the handle and moves the target
  // of the list callbacks.
  AdmServerNode* node = gTree->GetServerNode(nullptr);
  return node != nullptr ? node->session : nullptr;
}
QvrHandle* treeSelectedHandle() {
  if (gTree == nullptr) return nullptr;
  AdmServerNode* node = gTree->GetServerNode(nullptr);
  return node != nullptr ? node->handle : nullptr;
}
void treeLogoffSelected() {
  if (gTree != nullptr) gTree->LogoffServer();
}

// Keeps the three windows disabled for the time of a change of selection.
class DisableWindows {
 public:
  // The windows are kept as plain pointers and have to outlive the guard. Null entries are
  // allowed, since the list or the frame may not exist.
  explicit DisableWindows(std::initializer_list<wxWindow*> windows) : windows_(windows) {
    for (wxWindow* w : windows_)
      if (w != nullptr) w->Enable(false);
  }
  // Enables the windows whatever their state was before. Guards over the same window should
  // therefore not be nested: the end of the inner one would enable it too early for the outer one.
  ~DisableWindows() {
    for (wxWindow* w : windows_)
      if (w != nullptr) w->Enable(true);
  }

 private:
  std::vector<wxWindow*> windows_;
};

}  // namespace

// The position of a row is both the category number and the image index: Build adds the icons in
// this order, and a category's item takes its category as its image. Moving a row would change
// what imageOf tells about an item.
const AdmCategoryRow AdmImageTable[13] = {
    {63250, 63935, 222, 223, 63943}, {63251, 63936, 211, 212, 63944}, {63252, 63937, 205, 206, 63945},
    {63253, 63938, 203, 204, 63946}, {63254, 63939, 220, 221, 63947}, {63255, 63940, 209, 210, 63948},
    {63256, 63941, 217, 218, 63949}, {63951, 63952, 214, 214, 0},     {64070, 64071, 229, 229, 0},
    {64079, 0, 227, 226, 0},         {63926, 0, 150, 150, 0},         {0, 0, 201, 200, 0},
    {0, 0, 225, 224, 0}};

// Replaces and destroys an earlier state of the same user; programWord points to the new one by
// then. Moving the unique_ptr does not move the state itself, so the address taken before the move
// stays good.
AdmUserRowState* AdmNewUserState(const AdmServerNode* node, QvrUserEntry* user) {
  if (node == nullptr || user == nullptr) return nullptr;
  auto state = std::make_unique<AdmUserRowState>();
  user->programWord = state.get();
  return (userStates()[node][user] = std::move(state)).get();
}

// Answers null for a user whose state was not made; ListUsers shows such a user.
AdmUserRowState* AdmUserState(QvrUserEntry* user) {
  return user != nullptr ? static_cast<AdmUserRowState*>(user->programWord) : nullptr;
}

// The tree sends its loads through this table, and callers can exchange the entries because it is
// handed out by reference. AdmResetRequests puts the standard functions back and has to name the
// same ones in the same order.
AdmTreeRequests& AdmRequests() {
  static AdmTreeRequests requests{QvrReq_ListApplGroups, QvrReq_ListStorageSets, QvrReq_ListFolders,
                                  loadUsers,             loadGroups,             loadPrinters,
                                  QvrReq_GetApplGroup};
  return requests;
}

void AdmResetRequests() {
  AdmRequests() = AdmTreeRequests{QvrReq_ListApplGroups, QvrReq_ListStorageSets, QvrReq_ListFolders,
                                  loadUsers,             loadGroups,             loadPrinters,
                                  QvrReq_GetApplGroup};
}

AdmDistribHooks& AdmDistrib() {
  static AdmDistribHooks hooks;
  return hooks;
}

AdmCategorySwitches& AdmSwitches() {
  static AdmCategorySwitches switches;
  return switches;
}

// No switch set means no filter: addCategoryItems then offers all categories. As soon as one is
// set, those left at 0 are hidden.
bool AdmCategorySwitches::any() const {
  for (int s : seen)
    if (s != 0) return true;
  return false;
}

// ---- The view -------------------------------------------------------------------------

CAdminTreeView::CAdminTreeView(wxWindow* parent, CMainFrame* frame) : wxPanel(parent, wxID_ANY), frame_(frame) {
  gTree = this;
  // These hooks let the routines reach the selected server without a reference to the view; the
  // destructor withdraws them.
  AdmTree().selectedSession = treeSelectedSession;
  AdmTree().selectedHandle = treeSelectedHandle;
  AdmTree().logoffSelected = treeLogoffSelected;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  status_ =
      new wxStaticText(this, adm_ids::kTreeStatus, wxString::FromUTF8(GuiLoadTextString(adm_ids::kTextTreeStatus)),
                       wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN | wxST_ELLIPSIZE_END);
  tree_ = new wxTreeCtrl(this, adm_ids::kTreeControl, wxDefaultPosition, wxDefaultSize,
                         wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE | wxBORDER_NONE);
  sizer->Add(status_, 0, wxEXPAND);
  sizer->Add(tree_, 1, wxEXPAND | wxTOP, 1);
  SetSizer(sizer);
  tree_->Bind(wxEVT_TREE_SEL_CHANGED, &CAdminTreeView::onSelChanged, this);
  tree_->Bind(wxEVT_TREE_ITEM_ACTIVATED, &CAdminTreeView::onActivated, this);
  tree_->Bind(wxEVT_TREE_ITEM_MENU, &CAdminTreeView::onItemMenu, this);
  tree_->Bind(wxEVT_TREE_KEY_DOWN, &CAdminTreeView::onKeyDown, this);
  Bind(wxEVT_SIZE, &CAdminTreeView::onSize, this);
  AdmInstallTreeDropTarget(this);
}

CAdminTreeView::~CAdminTreeView() {
  // The servers were logged off when the frame closed; a frame that never
  // closed (a failed start) logs them off here.
  LogoffServers(nullptr);
  // The logoff passes over nodes without a session, so any states left with them are dropped here,
  // while the nodes they are keyed by still exist.
  for (auto& node : nodes_) dropUserStates(node.get());
  // The control goes after the image list it shows.
  tree_->SetImageList(nullptr);
  // Another view may have taken over the pointer and the hooks meanwhile, so they are withdrawn
  // only if they still belong to this one.
  if (gTree == this) {
    gTree = nullptr;
    AdmTree() = AdmTreeAccess();
  }
}

CAdminTreeView* CAdminTreeView::Instance() { return gTree; }

AdmServerNode* AdmSelectedServerNode() { return gTree != nullptr ? gTree->GetServerNode(nullptr) : nullptr; }

// Starts from nothing: drops the nodes, makes the image list, then the root and an item with its
// node for each definition. A missing icon ends it with false before the root exists.
bool CAdminTreeView::Build() {
  nodes_.clear();
  currentServer_.clear();
  exportTarget_.clear();
  exportInProgress_ = 0;
  images_ = std::make_unique<wxImageList>(16, 16, true, 13);
  for (const AdmCategoryRow& row : AdmImageTable) {
    wxBitmap icon = ostrell::ui::loadIcon(row.smallIcon);
    if (!icon.IsOk()) {
      AdmShowIconMissing();
      return false;
    }
    // The image list is made for 16 by 16 pixels, so an icon of another size is scaled before it
    // is added.
    if (icon.GetWidth() != 16 || icon.GetHeight() != 16)
      icon = wxBitmap(icon.ConvertToImage().Scale(16, 16, wxIMAGE_QUALITY_HIGH));
    images_->Add(icon);
  }
  tree_->SetImageList(images_.get());
  root_ = tree_->AddRoot(wxString::FromUTF8(GuiLoadTextString(adm_ids::kTextRoot)), kAdmImageRoot, kAdmImageRoot);
  int position = 0;
  for (const GuiServerEntry& entry : AdmGetServerList()) addServerItem(entry.name, position++);
  tree_->Expand(root_);
  ShowServerStatus();
  // The control tells no change when the root was selected already: the
  // list shows the servers either way.
  tree_->SelectItem(root_);
  // The selection event runs OnSelectionChanged, which sets selected_. If selected_ is still not
  // the root here, no event came and the handler is called directly.
  if (selected_ != root_) OnSelectionChanged();
  return true;
}

// Makes the item and its node as a pair. Nothing but the name links them: findServerItem looks at
// the item text and FindNode at the node's name. If the item cannot be made, no node is made
// either.
void CAdminTreeView::addServerItem(const std::string& name, int position) {
  wxTreeItemId item = tree_->AppendItem(root_, wxString::FromUTF8(name), kAdmImageServer, kAdmImageServer,
                                        new AdmItemData(position));
  if (!item.IsOk()) {
    ostrell::ui::MessageBoxRequest r;
    r.text = "TVM_INSERTITEM failed";
    r.caption = GuiMessageCaption();
    ostrell::ui::showMessageBox(r);
    return;
  }
  auto node = std::make_unique<AdmServerNode>();
  node->name = name;
  nodes_.push_back(std::move(node));
}

int CAdminTreeView::imageOf(wxTreeItemId item) const { return item.IsOk() ? tree_->GetItemImage(item) : -1; }

// Climbs from an item to its server. A category lies one level below the server, but the two
// distribution lists lie two levels below, under a common parent. For the distribution groups the
// first step gives that parent and the second the server. The root and an invalid item give an
// invalid id.
wxTreeItemId CAdminTreeView::serverItemOf(wxTreeItemId item) const {
  if (!item.IsOk() || item == root_) return {};
  int image = imageOf(item);
  if (image == kAdmImageServer || image == kAdmImageServerLoggedOn) return item;
  wxTreeItemId parent = tree_->GetItemParent(item);
  if (image == kAdmDistribDefs || image == kAdmDistribGroups) parent = tree_->GetItemParent(parent);
  return parent;
}

wxTreeItemId CAdminTreeView::findServerItem(const std::string& name) const {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId c = tree_->GetFirstChild(root_, cookie); c.IsOk(); c = tree_->GetNextChild(root_, cookie))
    if (tree_->GetItemText(c).utf8_string() == name) return c;
  return {};
}

// Finds a child by its image, which stands for the kind of item, so the result does not depend on
// the displayed text.
wxTreeItemId CAdminTreeView::findChild(wxTreeItemId parent, int image) const {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId c = tree_->GetFirstChild(parent, cookie); c.IsOk(); c = tree_->GetNextChild(parent, cookie))
    if (imageOf(c) == image) return c;
  return {};
}

AdmServerNode* CAdminTreeView::FindNode(const std::string& name) {
  for (auto& node : nodes_)
    if (QvrOs_StrCmp(node->name.c_str(), name.c_str()) == 0) return node.get();
  return nullptr;
}

// Finds the node of the current server and makes it the target of the list callbacks through
// lastFound_. A null name asks for the current server; if none is set yet, the server above a
// selected category is taken. For a server that is logged on, the session and user pointers are
// fetched again from the handle. The answer is null when no node has the name.
AdmServerNode* CAdminTreeView::GetServerNode(const char* serverName) {
  if (serverName != nullptr) currentServer_ = serverName;
  if ((serverName != nullptr || currentServer_.empty()) && selected_.IsOk() && selected_ != root_ &&
      GetItemKindCode(selected_) != 100) {
    wxTreeItemId server = serverItemOf(selected_);
    if (server.IsOk()) currentServer_ = tree_->GetItemText(server).utf8_string();
  }
  AdmServerNode* node = FindNode(currentServer_);
  lastFound_ = node;
  if (node != nullptr && node->session != nullptr && node->handle != nullptr) {
    node->session = QvrCs_GetSession(node->handle);
    node->user = QvrCs_GetUserInfo(node->handle);
  }
  return node;
}

// A plain lookup: unlike GetServerNode it changes neither lastFound_ nor the session pointers.
AdmServerNode* CAdminTreeView::GetCurrentServerNode() { return FindNode(currentServer_); }
AdmServerNode* CAdminTreeView::GetFirstServerNode() { return nodes_.empty() ? nullptr : nodes_.front().get(); }

// The node takes the group over and frees the one it held. Setting the same pointer again must not
// free it, hence the comparison. With a null or unknown server name nothing is stored or freed.
void CAdminTreeView::SetDistribApplGroup(const char* serverName, QvrAppGroupInfo* group) {
  AdmServerNode* node = serverName != nullptr ? FindNode(serverName) : nullptr;
  if (node == nullptr) return;
  if (node->distribGroup != nullptr && node->distribGroup != group) QvrReq_FreeAppGroupInfo(node->distribGroup);
  node->distribGroup = group;
}

void CAdminTreeView::storeDistribGroupId(int32_t id) {
  // building_ is set only while addCategoryItems waits for its answer; an id that comes at another
  // time is dropped.
  if (building_ != nullptr) building_->distribGroupId = id;
}

int CAdminTreeView::IsLocalServer(const char* serverName) {
  if (serverName == nullptr) return 0;
  for (const GuiServerEntry& e : AdmGetServerList())
    if (e.name == serverName) return e.protocol == kGuiProtocolLocal ? 1 : 0;
  return 0;
}

int CAdminTreeView::HasSystemTable(const char* serverName) {
  if (!IsLocalServer(serverName)) return 0;
  for (const GuiServerEntry& e : AdmGetServerList()) {
    if (e.name != serverName) continue;
    std::error_code ec;
    // For the directory "data" the file looked for is "data/table/system.tbl". The error_code form
    // does not throw, so a directory that cannot be read counts as one without the table.
    return std::filesystem::exists(std::filesystem::path(e.directory) / "table" / "system.tbl", ec) ? 1 : 0;
  }
  return 0;
}

int CAdminTreeView::IsRootSelected() { return selected_.IsOk() && selected_ == root_ ? 1 : 0; }
int CAdminTreeView::IsServerSelected() { return GetItemKindCode(selected_) == 100 ? 1 : 0; }

// A session alone is not enough: the server name it carries has to equal the current name as well.
int CAdminTreeView::IsCurrentServerLoggedOn() {
  AdmServerNode* node = GetServerNode(nullptr);
  return node != nullptr && node->session != nullptr && sessionServerName(node->session) == currentServer_ ? 1 : 0;
}

// Also writes the shared current category, which the operator chooser reads. Root, server and
// parent items give their image numbers, which lie above the categories, and no selection gives
// -1.
int CAdminTreeView::GetSelectedCategory() {
  AdmCurrentCategory() = imageOf(selected_);
  return AdmCurrentCategory();
}

// 100 marks a server, logged on or not. Everything else is 200, an invalid item included, because
// imageOf answers -1 for it.
int CAdminTreeView::GetItemKindCode(wxTreeItemId item) {
  int image = imageOf(item);
  return image == kAdmImageServer || image == kAdmImageServerLoggedOn ? 100 : 200;
}

void CAdminTreeView::ShowServerStatus() {
  if (frame_ == nullptr || frame_->panes() == nullptr) return;
  AdmServerNode* node = GetServerNode(nullptr);
  std::string status;
  if (node != nullptr && node->session != nullptr) {
    std::string server = sessionServerName(node->session);
    // The id from the user record comes first; the session's own id serves when the record or its
    // id is missing.
    std::string user = node->user != nullptr && node->user->userId != nullptr ? node->user->userId
                                                                              : node->session->userId;
    GuiMsgArg args[2] = {GuiArgText(server.c_str()), GuiArgText(user.c_str())};
    status = GuiFormatMessageText(GuiLoadTextString(adm_ids::kTextServerStatus), 0, args, 2);
  } else {
    status = GuiLoadTextString(adm_ids::kTextNotLoggedOn);
  }
  frame_->panes()->setText(adm_ids::kPaneServer, status);
}

void CAdminTreeView::onSelChanged(wxTreeEvent&) { OnSelectionChanged(); }

void CAdminTreeView::OnSelectionChanged() {
  CAdminListView* list = CAdminListView::Instance();
  {
    // A long listing runs an event loop while it waits. With the windows disabled, the user cannot
    // change the selection in the middle and start filling the list that is being filled.
    DisableWindows off{this, list, frame_};
    // The context item follows the selection, so an item remembered from an earlier menu does not
    // stay the target of logon, logoff and list.
    selected_ = contextItem_ = tree_->GetSelection();
    if (selected_.IsOk() && selected_ != root_) {
      wxTreeItemId server = serverItemOf(selected_);
      if (server.IsOk()) currentServer_ = tree_->GetItemText(server).utf8_string();
    }
    if (selected_.IsOk()) {
      ShowSelection();
      // The selection may have gone with a server that was logged off meanwhile.
      wxTreeItemId now = tree_->GetSelection();
      if (list != nullptr && now.IsOk()) list->SetStatusText(tree_->GetItemText(now).utf8_string());
      ShowServerStatus();
    }
  }
  // Comes after the block, because a disabled window cannot take the focus; the guard has to have
  // enabled the tree again.
  tree_->SetFocus();
}

void CAdminTreeView::ShowSelection() {
  CAdminListView* list = CAdminListView::Instance();
  if (list == nullptr || !selected_.IsOk()) return;
  wxTreeItemId shown = selected_;
  AdmServerNode* node = GetServerNode(nullptr);
  const int image = imageOf(shown);
  // Images above the last category belong to the root, the servers and the parent of the
  // distribution lists. These show their child items as rows. A server without a session shows an
  // empty list.
  if (image > kAdmDistribGroups) {
    list->ClearList();
    list->RemoveDescriptionColumn();
    if (shown == root_ ||
        (node != nullptr && node->session != nullptr && sessionServerName(node->session) == currentServer_)) {
      int position = 0;
      wxTreeItemIdValue cookie;
      for (wxTreeItemId c = tree_->GetFirstChild(shown, cookie); c.IsOk(); c = tree_->GetNextChild(shown, cookie))
        list->AddNodeRow(position++, tree_->GetItemText(c).utf8_string().c_str(), imageOf(c), c);
    }
    list->SetNameColumnHeader(0, GuiLoadTextString(adm_ids::kTextNameHeader));
    list->ShowRowCount();
    AdmCurrentCategory() = kAdmNoCategory;
  } else if (node != nullptr && node->session != nullptr) {
    wxTreeItemId server = serverItemOf(shown);
    // Rows are loaded only if the category's server is the one the session names; otherwise the
    // list gets its headers and no rows.
    bool same = server.IsOk() && tree_->GetItemText(server).utf8_string() == sessionServerName(node->session);
    AdmCurrentCategory() = image;
    fillCategory(node, image, same);
    list->ShowRowCount();
  }
  list->FocusFirstRow();
}

// Passes on the filler's answer: 0 when a load failed, 1 otherwise. An unknown category answers 1
// and leaves the list as it is.
int CAdminTreeView::fillCategory(AdmServerNode* node, int category, bool load) {
  switch (category) {
    case kAdmUsers: return ListUsers(node, load);
    case kAdmGroups: return ListGroups(node, load);
    case kAdmApplications: return ListApplications(node, load);
    case kAdmApplGroups: return ListApplGroups(node, load);
    case kAdmStorageSets: return ListStorageSets(node, load);
    case kAdmFolders: return ListFolders(node, load);
    case kAdmPrinters: return ListPrinters(node, load);
    case kAdmDistribDefs: return ListDistribDefs(node, load);
    case kAdmDistribGroups: return ListDistribGroups(node, load);
    default: return 1;
  }
}

namespace {

// Whether the category's list of the server is there already.
bool loaded(const AdmServerNode* node, int category) {
  // Users, groups and printers are judged by the count in their cache, so a server that has none
  // is asked again at each listing. The others have a flag, which also remembers an empty answer.
  // Applications arrive inside their groups, so the two share one flag.
  switch (category) {
    case kAdmUsers: return node->handle != nullptr && QvrCs_GetUserListCount(node->handle) > 0;
    case kAdmGroups: return node->handle != nullptr && QvrCs_GetGroupListCount(node->handle) > 0;
    case kAdmApplications:
    case kAdmApplGroups: return node->applGroupsLoaded;
    case kAdmStorageSets: return node->storageSetsLoaded;
    case kAdmFolders: return node->foldersLoaded;
    case kAdmPrinters: return node->handle != nullptr && QvrCs_GetServerPrinterCount(node->handle) > 0;
    default: return false;
  }
}

// How many rows the category's list will have, about (the rows a filler
// leaves out count too).
size_t expectedRows(const AdmServerNode* node, int category) {
  // A negative count is taken as 0. Converted directly to size_t, -1 would become a huge number
  // and send an empty list to the worker.
  auto count = [](int32_t n) { return n > 0 ? static_cast<size_t>(n) : size_t{0}; };
  switch (category) {
    case kAdmUsers: return node->handle != nullptr ? count(QvrCs_GetUserListCount(node->handle)) : 0;
    case kAdmGroups: return node->handle != nullptr ? count(QvrCs_GetGroupListCount(node->handle)) : 0;
    case kAdmApplications: {
      size_t n = 0;
      for (const AdmApplGroupNode& g : node->applGroups) n += g.apps.size();
      return n;
    }
    case kAdmApplGroups: return node->applGroups.size();
    case kAdmStorageSets: return node->storageSets.size();
    case kAdmFolders: return node->folders.size();
    case kAdmPrinters: return node->handle != nullptr ? count(QvrCs_GetServerPrinterCount(node->handle)) : 0;
    // Both distribution lists lie in distribDefs, so this counts the two kinds together.
    default: return node->distribDefs.size();
  }
}

// The frame of every filler: load when asked, then clear, set the columns,
// add the rows between ShowList(0) and ShowList(1), and set the name header.
template <class AddRows>
int fill(CAdminTreeView* tree, CMainFrame* frame, AdmServerNode* node, int category, bool load, AddRows addRows) {
  // A missing node or list is not a failure; 0 is kept for a load that went wrong.
  if (node == nullptr) return 1;
  CAdminListView* list = CAdminListView::Instance();
  if (list == nullptr) return 1;
  if (load) {
    bool ok = true;
    if (category == kAdmDistribDefs || category == kAdmDistribGroups) {
      if (node->distribDefs.empty()) {
        list->Enable(false);
        if (frame != nullptr) frame->Enable(false);
        // Until the definitions' own windows fill the hook, nothing is
        // loaded and the list stays empty.
        if (AdmDistrib().ensureLoaded != nullptr) ok = AdmDistrib().ensureLoaded() != 0;
        if (frame != nullptr) frame->Enable(true);
        list->Enable(true);
      }
    } else if (!loaded(node, category)) {
      // Applications have no request of their own, so their groups are loaded in their place.
      ok = tree->LoadCategory(category == kAdmApplications ? kAdmApplGroups : category) != 0;
    }
    // Leaves before the busy state begins and before the rows are cleared, so there is nothing to
    // undo here.
    if (!ok) return 0;
  }
  GuiBeginBusy(adm_ids::kTextListing);
  list->ClearList();
  int header = category == kAdmApplications                                     ? adm_ids::kTextApplGroupHeader
               : category == kAdmDistribDefs || category == kAdmDistribGroups ? adm_ids::kTextInformationHeader
                                                                                : adm_ids::kTextDescriptionHeader;
  list->SetDescriptionColumn(GuiLoadTextString(header));
  // Without a load the list ends up empty, but with the headers of the category.
  if (load) {
    list->ShowList(0);
    // A long list is made and sorted on a worker while the loop goes on
    // (the tree, the list and the frame are disabled meanwhile and the list
    // shows no row, so nothing else reads the rows or the caches): the
    // fillers only read the node and its caches and append to the hidden
    // list, which touches no window.
    if (expectedRows(node, category) >= kAdmBackgroundListRows && wxTheApp != nullptr && !ostrell::ui::isWaiting()) {
      // The work captures the filler and the list pointer by reference, so the wait must not
      // return before the work has ended.
      ostrell::ui::runCancelableWait(
          [&] {
            addRows(list);
            list->SortLoadedRows();
          },
          [] {});
    } else {
      // Short lists are filled directly. So is a long one when another wait is already running,
      // which keeps one wait from starting inside another.
      addRows(list);
    }
    list->ShowList(1);
  }
  list->SetNameColumnHeader(
      0, GuiLoadTextString(category == kAdmUsers ? adm_ids::kTextUserIdHeader : adm_ids::kTextNameHeader));
  GuiEndBusy();
  return 1;
}

}  // namespace

int CAdminTreeView::ListUsers(AdmServerNode* node, bool load) {
  return fill(this, frame_, node, kAdmUsers, load, [&](CAdminListView* list) {
    if (node->handle == nullptr) return;
    for (QvrUserEntry* u = QvrCs_FirstUser(node->handle); u != nullptr; u = QvrCs_NextUser(u)) {
      AdmUserRowState* state = AdmUserState(u);
      // Listing all sets the mark in the state itself, so users hidden before stay visible in
      // later listings too.
      if (state != nullptr && listAll_) state->shown = 1;
      // A state that does not say shown hides the user; a user without a state is listed.
      if (state != nullptr && state->shown != 1) continue;
      // The description straight from the record: the fields view would be
      // written into every entry of a list of a hundred thousand.
      const QvrUserEntry* entry = u->self != nullptr ? u->self : u;
      list->AddObjectRow(0, QvrCs_GetUserName(u), kAdmUsers, entry->user != nullptr ? entry->user->description : "");
    }
  });
}

int CAdminTreeView::ListGroups(AdmServerNode* node, bool load) {
  return fill(this, frame_, node, kAdmGroups, load, [&](CAdminListView* list) {
    if (node->handle == nullptr) return;
    for (QvrGroupEntry* g = QvrCs_FirstGroup(node->handle); g != nullptr; g = QvrCs_NextGroup(g)) {
      QvrGroupFields* fields = nullptr;
      QvrCs_GetGroupFields(g, &fields);
      // Both the fields view and the description can be missing, and either case gives an empty
      // second column.
      list->AddObjectRow(0, QvrCs_GetGroupName(g), kAdmGroups,
                         fields != nullptr && fields->description != nullptr ? fields->description : "");
    }
  });
}

// Gives one row per application and group, with the group's name in the second column. An
// application in two groups therefore has two rows, told apart by that column.
int CAdminTreeView::ListApplications(AdmServerNode* node, bool load) {
  return fill(this, frame_, node, kAdmApplications, load, [&](CAdminListView* list) {
    for (const AdmApplGroupNode& g : node->applGroups)
      for (const AdmApplNode& a : g.apps) list->AddObjectRow(0, a.name.c_str(), kAdmApplications, g.name.c_str());
  });
}

int CAdminTreeView::ListApplGroups(AdmServerNode* node, bool load) {
  return fill(this, frame_, node, kAdmApplGroups, load, [&](CAdminListView* list) {
    for (const AdmApplGroupNode& g : node->applGroups)
      list->AddObjectRow(0, g.name.c_str(), kAdmApplGroups, g.description.c_str());
  });
}

int CAdminTreeView::ListStorageSets(AdmServerNode* node, bool load) {
  return fill(this, frame_, node, kAdmStorageSets, load, [&](CAdminListView* list) {
    for (const AdmStorageSetNode& s : node->storageSets)
      list->AddObjectRow(0, s.name.c_str(), kAdmStorageSets, s.description.c_str());
  });
}

int CAdminTreeView::ListFolders(AdmServerNode* node, bool load) {
  return fill(this, frame_, node, kAdmFolders, load, [&](CAdminListView* list) {
    for (const AdmFolderNode& f : node->folders) list->AddObjectRow(0, f.name.c_str(), kAdmFolders, f.description.c_str());
  });
}

int CAdminTreeView::ListPrinters(AdmServerNode* node, bool load) {
  return fill(this, frame_, node, kAdmPrinters, load, [&](CAdminListView* list) {
    if (node->handle == nullptr) return;
    for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(node->handle); p != nullptr;
         p = QvrCs_GetNextServerPrinter(p)) {
      // The row takes its name from the printer record, so an entry without one is left out,
      // although expectedRows has counted it.
      if (p->printer == nullptr) continue;
      const char* description = QvrCs_GetServerPrinterDescription(p);
      list->AddObjectRow(0, p->printer->name, kAdmPrinters, description != nullptr ? description : "");
    }
  });
}

// Both distribution lists come from distribDefs and are told apart by the first letter of ddType:
// F here, G in ListDistribGroups. An entry with an empty type appears in neither. Without a
// distribution group on the node nothing is listed.
int CAdminTreeView::ListDistribDefs(AdmServerNode* node, bool load) {
  return fill(this, frame_, node, kAdmDistribDefs, load, [&](CAdminListView* list) {
    if (node->distribGroup == nullptr) return;
    for (const AdmDistribNode& d : node->distribDefs)
      if (!d.ddType.empty() && d.ddType[0] == 'F') list->AddObjectRow(0, d.ddName.c_str(), kAdmDistribDefs, d.ddInfo.c_str());
  });
}

int CAdminTreeView::ListDistribGroups(AdmServerNode* node, bool load) {
  return fill(this, frame_, node, kAdmDistribGroups, load, [&](CAdminListView* list) {
    if (node->distribGroup == nullptr) return;
    for (const AdmDistribNode& d : node->distribDefs)
      if (!d.ddType.empty() && d.ddType[0] == 'G')
        list->AddObjectRow(0, d.ddName.c_str(), kAdmDistribGroups, d.ddInfo.c_str());
  });
}

// Loads one category of the current server into its node or its session's cache. It answers 0
// after a failed load, which also logs the server off, and 1 otherwise. Callers should not read 1
// as proof of data: it is also the answer without a session.
int CAdminTreeView::LoadCategory(int category) {
  AdmServerNode* node = GetServerNode(nullptr);
  if (node == nullptr || node->session == nullptr) return 1;
  // Keeps the category a valid index for the table below and turns away the distribution lists,
  // which fill loads through a hook.
  if (category < kAdmUsers || category > kAdmPrinters) return 1;
  GuiBeginBusy(AdmImageTable[category].loadingText);
  bool ok = true;
  QvrSession* s = node->session;
  const char* inList = s->logonInfo != nullptr ? s->logonInfo->inList : nullptr;
  switch (category) {
    case kAdmUsers:
      // The server is asked only when the cache is empty. The states below are made anew either
      // way and replace earlier ones of the same users.
      if (QvrCs_GetUserListCount(node->handle) == 0) ok = AdmCheckCsResult(AdmRequests().loadUsers(node->handle)) == 0;
      // The handle is tested again, because checking a result can log the server off and so take
      // the cache away.
      if (ok && node->handle != nullptr) {
        auto& states = userStates()[node];
        for (QvrUserEntry* u = QvrCs_FirstUser(node->handle); u != nullptr; u = QvrCs_NextUser(u)) {
          auto state = std::make_unique<AdmUserRowState>();
          u->programWord = state.get();
          states[u] = std::move(state);
        }
      }
      break;
    case kAdmGroups:
      if (QvrCs_GetGroupListCount(node->handle) == 0) ok = AdmCheckCsResult(AdmRequests().loadGroups(node->handle)) == 0;
      break;
    // Nothing to request here: applications come with their groups, and fill asks for the group
    // category instead.
    case kAdmApplications:
      break;
    case kAdmApplGroups:
      if (!node->applGroupsLoaded) {
        // Set before the request: a failed load logs the server off, which
        // clears it, so the next logon loads again.
        node->applGroupsLoaded = true;
        QvrReqRc rc = AdmRequests().listApplGroups(s, 0, inList, nullptr, 0, AdmOnApplGroupListItem);
        ok = AdmCheckServerRc(rc, "", adm_ids::kTextApplGroupsExist, adm_ids::kTextApplGroupsNone, s) == 0;
      }
      break;
    case kAdmStorageSets:
      if (!node->storageSetsLoaded) {
        // Set before the request for the same reason as the group flag above. It also keeps a
        // server without storage sets from being asked again at each listing.
        node->storageSetsLoaded = true;
        QvrReqRc rc = AdmRequests().listStorageSets(s, AdmOnStorageSetListItem);
        ok = AdmCheckServerRc(rc, "", adm_ids::kTextStorageSetsExist, adm_ids::kTextStorageSetsNone, s) == 0;
      }
      break;
    case kAdmFolders:
      if (!node->foldersLoaded) {
        node->foldersLoaded = true;
        QvrReqRc rc = AdmRequests().listFolders(s, inList, nullptr, nullptr, AdmOnFolderListItem);
        ok = AdmCheckServerRc(rc, "", adm_ids::kTextFoldersExist, adm_ids::kTextFoldersNone, s) == 0;
      }
      break;
    case kAdmPrinters:
      if (QvrCs_GetServerPrinterCount(node->handle) == 0)
        ok = AdmCheckCsResult(AdmRequests().loadPrinters(node->handle)) == 0;
      break;
    default:
      break;
  }
  GuiEndBusy();
  // A null handle means that the logoff has already happened. Otherwise the name is set first,
  // because LogoffServer works on currentServer_ and not on a node.
  if (!ok && node->handle != nullptr) {
    currentServer_ = node->name;
    LogoffServer();
  }
  return ok ? 1 : 0;
}

// Empties one kind of cache, or with -1 all of them and the session pointers too. The kinds are
// the category numbers: 2 and 3 share the application groups, 7 and 8 the distribution lists. Each
// flag is reset with its list, so the next listing loads again. The handle is left set, since the
// cache calls need it; LogoffServers clears it afterwards.
void CAdminTreeView::ClearNodeCaches(AdmServerNode* node, int kind) {
  if (node == nullptr) return;
  if (kind == -1) {
    node->session = nullptr;
    node->user = nullptr;
    if (node->distribGroup != nullptr) QvrReq_FreeAppGroupInfo(node->distribGroup);
    node->distribGroup = nullptr;
    node->distribGroupId = 0;
    node->distribCache.reset();
  }
  if (kind == 0 || kind == -1) {
    dropUserStates(node);
    if (node->handle != nullptr) QvrCs_FreeUserCache(node->handle);
  }
  if ((kind == 1 || kind == -1) && node->handle != nullptr) QvrCs_FreeGroupCache(node->handle);
  if (kind == 2 || kind == 3 || kind == -1) {
    node->applGroups.clear();
    node->applGroupsLoaded = false;
  }
  if (kind == 4 || kind == -1) {
    node->storageSets.clear();
    node->storageSetsLoaded = false;
  }
  if (kind == 5 || kind == -1) {
    node->folders.clear();
    node->foldersLoaded = false;
  }
  if ((kind == 6 || kind == -1) && node->handle != nullptr) QvrCs_FreeServerPrinters(node->handle);
  if (kind == 7 || kind == 8 || kind == -1) {
    node->distribDefs.clear();
    node->distribDefsLoaded = false;
  }
}

// Logs on, ties the session to the server's node and adds the categories below its item. With
// quiet the item stays collapsed, for a caller that expands it itself. The answer is 1 only if the
// session still stands after the categories were added.
int CAdminTreeView::LogonServer(const char* serverName, int unified, bool quiet) {
  if (serverName == nullptr) return 0;
  // Copied at the start, so the name stays the same even if the caller's pointer leads into a
  // string that changes during the logon.
  const std::string name = serverName;
  if (!GuiLogonToServer(frame_, name.c_str(), unified != 0)) return 0;
  QvrHandle* handle = GuiLogon().session;
  AdmServerNode* node = FindNode(name);
  if (node == nullptr || handle == nullptr) {
    // No item shows this server any more: the session has no owner.
    GuiLogoffSession();
    return 0;
  }
  node->handle = handle;
  node->session = QvrCs_GetSession(handle);
  if (node->session == nullptr) return 0;
  currentServer_ = name;
  node->user = QvrCs_GetUserInfo(handle);
  if (!openServerItem(name, quiet)) return 0;
  ShowServerStatus();
  // The list is filled anew only if this server is the selected item; otherwise it shows something
  // else and is left alone.
  if (findServerItem(name) == selected_) ShowSelection();
  return 1;
}

bool CAdminTreeView::openServerItem(const std::string& name, bool quiet) {
  wxTreeItemId item = findServerItem(name);
  if (!item.IsOk()) return false;
  addCategoryItems(item, name);
  AdmServerNode* node = FindNode(name);
  // The distribution listing may have ended the session.
  if (node == nullptr || node->session == nullptr) return false;
  // The logged-on image comes last, after the session was tested again, so a session lost while
  // the categories were added does not leave a logged-on icon.
  setServerImage(item, kAdmImageServerLoggedOn);
  if (!quiet) tree_->Expand(item);
  return true;
}

// Appends without looking for items that are there already, so the server item has to be without
// children. LogoffServer deletes them for the next logon.
void CAdminTreeView::addCategoryItems(wxTreeItemId serverItem, const std::string& name) {
  AdmServerNode* node = FindNode(name);
  if (node == nullptr) return;
  const bool local = IsLocalServer(name.c_str()) != 0;
  const bool showAll = !AdmSwitches().any();
  int count = 0;
  // For a local server the loop ends at the folders, so it gets no printers, and the return below
  // leaves out the distribution lists as well.
  const int last = local ? kAdmFolders : kAdmPrinters;
  for (int category = kAdmUsers; category <= last; ++category) {
    // With the users' switch alone set, one category item is added; with no switch set, all up to
    // the last are.
    if (!showAll && AdmSwitches().seen[category] == 0) continue;
    tree_->AppendItem(serverItem, wxString::FromUTF8(GuiLoadTextString(AdmImageTable[category].listName)), category,
                      category, new AdmItemData(count++));
  }
  // The distribution lists need a session, because the server is asked first whether it has the
  // group that holds them. Switch 7 governs both lists together.
  if (local || !(showAll || AdmSwitches().seen[7] != 0) || node->session == nullptr) return;
  GuiBeginBusy(adm_ids::kTextListing);
  if (frame_ != nullptr) frame_->Enable(false);
  // Cleared before the request, so that an id other than 0 afterwards means that this request
  // found the group.
  node->distribGroupId = 0;
  // Tells AdmOnDistribGroupItem which node gets the id. It is reset right after the request, so
  // later answers do not write there.
  building_ = node;
  char* condition = QvrReq_MakeNameCondition(kDistribGroupName);
  QvrSession* s = node->session;
  QvrReqRc rc = AdmRequests().listApplGroups(s, 0, s->logonInfo != nullptr ? s->logonInfo->inList : nullptr,
                                             condition, 0, AdmOnDistribGroupItem);
  // The condition belongs to this method and is freed once the request that uses it has returned.
  std::free(condition);
  building_ = nullptr;
  int failed = AdmCheckServerRc(rc, "", adm_ids::kTextApplGroupsExist, adm_ids::kTextApplGroupsNone, s);
  // The session is tested again, since checking the answer can log the server off. Without the
  // group the server simply gets no distribution items; that is no error.
  if (failed == 0 && node->session != nullptr && node->distribGroupId != 0) {
    wxTreeItemId parent =
        tree_->AppendItem(serverItem, wxString::FromUTF8(GuiLoadTextString(adm_ids::kTextDistribParent)),
                          kAdmImageDistribParent, kAdmImageDistribParent, new AdmItemData(count++));
    tree_->AppendItem(parent, wxString::FromUTF8(GuiLoadTextString(AdmImageTable[kAdmDistribDefs].listName)),
                      kAdmDistribDefs, kAdmDistribDefs, new AdmItemData(0));
    tree_->AppendItem(parent, wxString::FromUTF8(GuiLoadTextString(AdmImageTable[kAdmDistribGroups].listName)),
                      kAdmDistribGroups, kAdmDistribGroups, new AdmItemData(1));
  }
  if (frame_ != nullptr) frame_->Enable(true);
  GuiEndBusy();
}

// The image also tells the rest of the view whether an item is a server and logged on. The
// selected picture is set too, or the item would show its old icon while it is selected. The
// server's row in the list follows.
void CAdminTreeView::setServerImage(wxTreeItemId item, int image) {
  tree_->SetItemImage(item, image);
  tree_->SetItemImage(item, image, wxTreeItemIcon_Selected);
  if (CAdminListView* list = CAdminListView::Instance()) list->SetServerRowImage(image, item);
}

void CAdminTreeView::LogoffServer() {
  // Copied, because the changes of selection below write currentServer_.
  const std::string name = currentServer_;
  wxWindow* focus = wxWindow::FindFocus();
  {
    wxBusyCursor wait;
    LogoffServers(name.c_str());
    // Reads the definitions again if the logoff left the shared list empty.
    if (GuiServers().empty()) AdmGetServerList();
    ShowServerStatus();
  }
  wxTreeItemId item = findServerItem(name);
  if (item.IsOk()) {
    // Read before the children are deleted, since deleting the selected one can move the
    // selection.
    const bool rootSelected = selected_ == root_;
    tree_->Collapse(item);
    setServerImage(item, kAdmImageServer);
    tree_->DeleteChildren(item);
    if (!rootSelected) {
      // Goes to the root and back because an item that is selected already sends no change event.
      // The second step makes OnSelectionChanged show the server without its categories. When the
      // root was selected, the changed row image is enough.
      tree_->SelectItem(root_);
      tree_->SelectItem(item);
    }
  }
  if (focus != nullptr) focus->SetFocus();
}

// Logs off the named server, or all of them for a null name. Nodes without a session are passed
// over, so a repeated call does nothing. It leaves the tree items alone; LogoffServer takes care
// of those.
void CAdminTreeView::LogoffServers(const char* serverName) {
  for (auto& node : nodes_) {
    if (serverName != nullptr && node->name != serverName) continue;
    if (node->session == nullptr) continue;
    // Has to come before the logoff, because freeing the caches still needs the node's handle.
    ClearNodeCaches(node.get(), -1);
    // The logoff call takes no argument and works on the shared logon, so the handle of this node
    // is put there first.
    GuiLogon().session = node->handle;
    GuiLogoffAndFreeServers();
    node->handle = nullptr;
    node->session = nullptr;
  }
}

void CAdminTreeView::SelectParentItem() {
  if (!selected_.IsOk() || selected_ == root_) return;
  wxTreeItemId parent = tree_->GetItemParent(selected_);
  // The change of selection fills the list for the parent, so nothing more is needed here.
  if (parent.IsOk()) tree_->SelectItem(parent);
}

void CAdminTreeView::OnList() {
  // Makes ListUsers show hidden users as well. Either way below runs the filler before it returns,
  // so the mark can be cleared right after. If the context item is the selected one, SelectItem
  // would send no event, so the handler is called directly.
  listAll_ = true;
  if (contextItem_.IsOk() && contextItem_ != selected_)
    tree_->SelectItem(contextItem_);
  else
    OnSelectionChanged();
  listAll_ = false;
}

void CAdminTreeView::OnLogon(bool withDialog) {
  // The server of the context item: a server menu may be open on an item
  // other than the selected one.
  wxTreeItemId server = serverItemOf(contextItem_.IsOk() ? contextItem_ : selected_);
  if (!server.IsOk()) return;
  const std::string name = tree_->GetItemText(server).utf8_string();
  wxWindow* focus = wxWindow::FindFocus();
  // The second argument asks for the unified logon; the menu entry with the dialog passes 0.
  LogonServer(name.c_str(), withDialog ? 0 : 1);
  if (focus != nullptr) focus->SetFocus();
}

void CAdminTreeView::OnLogoff() {
  wxTreeItemId server = serverItemOf(contextItem_.IsOk() ? contextItem_ : selected_);
  if (!server.IsOk()) return;
  // LogoffServer reads currentServer_, which may name another server when the menu was opened on
  // an item that is not selected.
  currentServer_ = tree_->GetItemText(server).utf8_string();
  LogoffServer();
}

// Activating a server that is not logged on logs it on. For other items Skip leaves the event to
// the control, which opens or closes them as usual.
void CAdminTreeView::onActivated(wxTreeEvent& event) {
  wxTreeItemId item = event.GetItem();
  if (GetItemKindCode(item) == 100) {
    AdmServerNode* node = FindNode(tree_->GetItemText(item).utf8_string());
    // A local server without its tables has nothing to log on to: the click
    // is the control's alone, as the list's opening of its row is.
    if (node != nullptr && node->session == nullptr && IsLocalServer(node->name.c_str()) &&
        !HasSystemTable(node->name.c_str())) {
      event.Skip();
      return;
    }
    if (node != nullptr && node->session == nullptr) {
      // The toolkit's double click expands only an item that had children
      // when it came, and this one gets its categories at the logon.
      if (LogonServer(node->name.c_str(), 1, true) == 1) tree_->Expand(item);
      // Returns without Skip, because the expanding was done here.
      return;
    }
  }
  event.Skip();
}

void CAdminTreeView::onSize(wxSizeEvent& event) {
  // The layout passes before the frame shows are not the pane's width.
  if (frame_ != nullptr && frame_->IsShown() && event.GetSize().x > 0) frame_->leftPaneWidth = event.GetSize().x;
  event.Skip();
}
