// The server tree's commands: server definitions added, changed and removed
// from the tree, the system parameters, refresh, the initialisation of a
// local server's tables, the two context menus and the tree's keys.
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/dnd.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/os/temp_file.h"

#include "platform/ui/menus.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_defs.h"
#include "tav/admin/appl_search_dialogs.h"
#include "tav/admin/distrib_group_dialog.h"
#include "tav/admin/export_dialog.h"
#include "tav/admin/search_dialogs.h"
#include "tav/admin/user_group_search.h"
#include "tav/admin/server_list.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sys_parms_dialog.h"
#include "tav/admin/tree_command_ids.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"

namespace fs = std::filesystem;
using namespace adm_ids;

namespace {

// The master templates are copied up to this size.
constexpr size_t kTemplateCopySize = 32000;

// Gives the focus back to the window that had it when the command began.
class KeepFocus {
 public:
  // focus_ is null when no window had the focus, and the destructor then does nothing. Otherwise
  // the window must outlive the command, because a plain pointer does not notice its destruction.
  KeepFocus() : focus_(wxWindow::FindFocus()) {}
  ~KeepFocus() {
    if (focus_ != nullptr) focus_->SetFocus();
  }
  KeepFocus(const KeepFocus&) = delete;
  KeepFocus& operator=(const KeepFocus&) = delete;

 private:
  wxWindow* focus_;
};

// Gives an empty name for no session, so callers can compare the result with a server name without
// a null check of their own.
std::string sessionName(const QvrSession* session) { return session != nullptr ? session->serverName : ""; }

bool isServerImage(int image) { return image == kAdmImageServer || image == kAdmImageServerLoggedOn; }

// Reads up to the copy size of a template and writes it as the table;
// false when the template is missing or empty or the table cannot be written.
bool copyTemplate(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::vector<char> buffer(kTemplateCopySize);
  in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  // A template shorter than the buffer leaves the stream in a failed state, so the byte count
  // decides and not the state: 900 bytes give 900, an empty file gives 0.
  const std::streamsize got = in.gcount();
  if (got <= 0) return false;
  // Written beside the table and named only when whole: a table cut short
  // (a full disk) would otherwise be there, and tables that are there are
  // never made again.
  std::optional<ostrell::os::TempFile> temp =
      ostrell::os::createTempFile(to.parent_path(), "." + to.filename().string() + ".", ".tmp", nullptr, 0666);
  if (!temp) return false;
  const char* data = buffer.data();
  size_t left = static_cast<size_t>(got);
  while (left > 0) {
    // write may take less than it was offered: if 20000 of 32000 bytes go out, the next turn
    // offers the remaining 12000.
    const ssize_t n = ::write(temp->fd.get(), data, left);
    if (n < 0 && errno == EINTR) continue;
    // Leaving the loop here keeps left above zero, which is how the test below learns of the
    // failure.
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  std::error_code ec;
  // The data is forced to disk before the file gets its final name, and close is checked too
  // because it can report a late write error. release gives the descriptor up, so its holder does
  // not close it a second time.
  if (left != 0 || ::fsync(temp->fd.get()) != 0 || ::close(temp->fd.release()) != 0) {
    fs::remove(temp->path, ec);
    return false;
  }
  // The temporary file was made in the table's own folder, so the rename stays within one file
  // system and the table appears under its name in one step.
  fs::rename(temp->path, to, ec);
  if (!ec) return true;
  fs::remove(temp->path, ec);
  return false;
}

}  // namespace

// An empty function by default; once one is put in, trackMenu calls it in place of showing the
// popup menu.
AdmTrackMenuFn& AdmTrackMenu() {
  static AdmTrackMenuFn track;
  return track;
}

// Returns the id of the chosen command, or 0 for a missing menu or no choice. wxID_NONE is turned
// into 0 so that callers can test the result directly.
int CAdminTreeView::trackMenu(wxMenu* menu, const wxPoint& screen) {
  if (menu == nullptr) return 0;
  if (AdmTrackMenu()) return AdmTrackMenu()(this, menu, screen);
  const int chosen = GetPopupMenuSelectionFromUser(*menu, ScreenToClient(screen));
  return chosen == wxID_NONE ? 0 : chosen;
}

// ---- Server definitions --------------------------------------------------------------

void CAdminTreeView::OnDeleteServer() { DeleteServer(contextItem_); }

// Removes a server in all the places that know it: the node, the definition and the tree item. The
// root and items that are not servers are left alone, and any answer but 1 ends the command with
// nothing removed.
void CAdminTreeView::DeleteServer(wxTreeItemId item) {
  if (!item.IsOk() || GetItemKindCode(item) != 100 || item == root_) return;
  KeepFocus focus;
  const std::string name = tree_->GetItemText(item).utf8_string();
  currentServer_ = name;
  if (AdmAskYesNo(kTextRemoveServer, {GuiArgText(name.c_str())}, false) != 1) return;
  // The node goes first because its removal may log the server off, which then happens while the
  // definition still exists.
  RemoveServerNode(name);
  AdmDeleteServerDefinition(name.c_str());
  // The remembered items are dropped before Delete, since removing a selected item can raise a
  // selection event, and a handler must not meet the id of an item that is going away.
  if (selected_ == item || contextItem_ == item) selected_ = contextItem_ = wxTreeItemId();
  tree_->Delete(item);
  // The tree may have moved the selection to a neighbour, so both ids are read again from it.
  selected_ = contextItem_ = tree_->GetSelection();
  ShowSelection();
}

void CAdminTreeView::RemoveServerNode(const std::string& name) {
  for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
    if ((*it)->name != name) continue;
    // A server that is still logged on (the Delete key does not ask) is logged off first.
    if ((*it)->session != nullptr) LogoffServers(name.c_str());
    // The erase makes the iterator invalid, so the loop must be left at once.
    nodes_.erase(it);
    return;
  }
}

void CAdminTreeView::OnUpdateServer() {
  // The item of the last context menu goes before the selection. If neither leads to a server,
  // currentServer_ stays as it was and that server is edited.
  wxTreeItemId server = serverItemOf(contextItem_.IsOk() ? contextItem_ : selected_);
  if (server.IsOk()) currentServer_ = tree_->GetItemText(server).utf8_string();
  UpdateServer(currentServer_.c_str());
}

void CAdminTreeView::UpdateServer(const char* serverName) {
  KeepFocus focus;
  AdmEditServerDefinition(serverName);
}

void CAdminTreeView::OnNew() {
  if (IsRootSelected()) {
    AddServer();
  } else if (CAdminListView* list = CAdminListView::Instance()) {
    list->OnAdd();
  }
}

void CAdminTreeView::OnNewObject() {
  // OnAdd belongs to the list, which follows the current category. An item of another category is
  // therefore selected first, or the new object would be of the wrong kind.
  if (contextItem_.IsOk() && imageOf(contextItem_) != AdmCurrentCategory()) tree_->SelectItem(contextItem_);
  if (CAdminListView* list = CAdminListView::Instance()) list->OnAdd();
}

// On the root the new object is a server, which can be added without a logon. Elsewhere the item
// must be a category with an add sheet on a server that is logged on.
bool CAdminTreeView::CanAddObject() {
  if (IsRootSelected()) return true;
  const int category = imageOf(selected_);
  if (category < kAdmUsers || category > kAdmDistribGroups || !IsCurrentServerLoggedOn()) return false;
  CAdminListView* list = CAdminListView::Instance();
  if (list == nullptr || !CAdminListView::HasAddSheet(category)) return false;
  // Brings the flag behind AdmAddAllowed up to date for the present selection; reading it before
  // this call would give the answer for an earlier one.
  list->UpdateCommandStates(nullptr);
  return AdmAddAllowed() != 0;
}

void CAdminTreeView::AddServer() {
  KeepFocus focus;
  if (AdmAddServerDefinition() != 1) return;
  // The definition dialog hands back only a result code, so the new server's name is taken from
  // the client switches.
  const std::string name = ClientSwitches.server;
  addServerItem(name, static_cast<int>(tree_->GetCount()) - 1);
  wxTreeItemId item = findServerItem(name);
  if (item.IsOk()) tree_->EnsureVisible(item);
  ShowSelection();
}

void CAdminTreeView::OnSystemParameters() {
  KeepFocus focus;
  CSysParmsDlg dialog(frame_);
  dialog.doModal();
}

void CAdminTreeView::OnRefresh() {
  // The caches go first so that ShowSelection does not find the rows kept from before.
  ClearNodeCaches(GetServerNode(nullptr), AdmCurrentCategory());
  ShowSelection();
}

void CAdminTreeView::OnSearch() {
  if (contextItem_.IsOk() && imageOf(contextItem_) != AdmCurrentCategory()) tree_->SelectItem(contextItem_);
  const int category = AdmCurrentCategory();
  if (!CanSearch(category)) return;
  // The search runs over the category's list, loaded once per logon.
  if (LoadCategory(category) == 0) return;
  // The user search offers the groups, the group search the users.
  // The object searches offer the groups and users as holders and the
  // application groups (with their applications) as related objects.
  if (category == kAdmUsers || category == kAdmGroups || category == kAdmApplGroups || category == kAdmApplications ||
      category == kAdmFolders)
    if (CAdminListView* view = CAdminListView::Instance(); view != nullptr && view->EnsureListsLoaded(frame_, category) == 0)
      return;
  std::unique_ptr<CAdmSearchDlgBase> dialog;
  if (category == kAdmPrinters) dialog = std::make_unique<CSearchPrtrsDlg>(frame_);
  if (category == kAdmStorageSets) dialog = std::make_unique<CSearchStorageSetsDlg>(frame_);
  if (category == kAdmUsers) dialog = std::make_unique<CSearchUsersDlg>(frame_);
  if (category == kAdmGroups) dialog = std::make_unique<CSearchGroupsDlg>(frame_);
  if (category == kAdmApplGroups) dialog = std::make_unique<CSearchApplGrpsDlg>(frame_);
  if (category == kAdmApplications) dialog = std::make_unique<CSearchApplsDlg>(frame_);
  if (category == kAdmFolders) dialog = std::make_unique<CSearchFoldersDlg>(frame_);
  if (category == kAdmDistribDefs || category == kAdmDistribGroups) dialog = std::make_unique<CDistribSearchDlg>(frame_);
  if (dialog == nullptr) return;
  CAdminListView* list = CAdminListView::Instance();
  // Only a search ended with OK and without rows brings the message. After a cancel the row count
  // and focus are still set again below.
  if (dialog->doModal() == ostrell::ui::kIdOk && list != nullptr && list->rowCount() == 0)
    AdmShowError(kTextNothingFound, {GuiArgText(AdmLoadText(AdmImageTable[category].listName))});
  if (list != nullptr) {
    list->ShowRowCount();
    list->FocusFirstRow();
  }
  tree_->SetFocus();
}

// Search needs a server that is logged on and not local, whatever the category; categories without
// a search dialog are refused before that is asked.
bool CAdminTreeView::CanSearch(int category) {
  if (category == kAdmDistribDefs || category == kAdmDistribGroups)
    return IsCurrentServerLoggedOn() != 0 && IsLocalServer(currentServer_.c_str()) == 0;
  if (category != kAdmPrinters && category != kAdmStorageSets && category != kAdmUsers && category != kAdmGroups &&
      category != kAdmApplGroups && category != kAdmApplications && category != kAdmFolders)
    return false;
  return IsCurrentServerLoggedOn() != 0 && IsLocalServer(currentServer_.c_str()) == 0;
}

// ---- Local tables -------------------------------------------------------------------

std::string CAdminTreeView::GetServerDirectory(const char* serverName) {
  if (serverName == nullptr) return {};
  for (const GuiServerEntry& e : AdmGetServerList()) {
    if (e.name != serverName) continue;
    // Trailing slashes of both kinds are cut, but one character is kept: "/data/srv//" becomes
    // "/data/srv", and "/" stays as it is.
    std::string directory = e.directory;
    while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) directory.pop_back();
    return directory;
  }
  return {};
}

// Both templates must be there. The calls with an error code do not throw, so a folder that cannot
// be read counts as having no templates.
int CAdminTreeView::HasMasterTemplates() {
  const fs::path master = fs::path(GuiEnv().installFolder) / "master";
  std::error_code ec;
  return fs::is_regular_file(master / "qvradusr.bst", ec) && fs::is_regular_file(master / "qvradsys.bst", ec) ? 1 : 0;
}

void CAdminTreeView::OnInitLocalTables() {
  if (AdmAskYesNo(kTextInitTablesAsk, {}, false) != 1) return;
  KeepFocus focus;
  GuiBeginBusy(kTextInitTablesBusy);
  // Ends the busy display on each way out below, early returns included. As the later local it is
  // destroyed before KeepFocus, so the focus is given back after the busy display has ended.
  struct EndBusy {
    ~EndBusy() { GuiEndBusy(); }
  } endBusy;
  if (!IsLocalServer(currentServer_.c_str())) return;
  const fs::path folder = GetServerDirectory(currentServer_.c_str());
  const fs::path master = fs::path(GuiEnv().installFolder) / "master";
  const fs::path userTable = folder / "table" / "user.tbl";
  const fs::path systemTable = folder / "table" / "system.tbl";
  // Tables that are there already are never overwritten, and nothing is said.
  if (std::ifstream(systemTable).is_open()) return;
  // Makes the table folder; a result of zero or less counts as failure.
  const int32_t made = QvrLocal_MakeFolders(systemTable.parent_path().string().c_str());
  if (made <= 0) {
    AdmShowError(kTextInitTablesFailed);
    return;
  }
  wxBusyCursor wait;
  // The system table is made last and is the one tested above. If the user table cannot be
  // written, no system table is left behind and the command can be run again.
  const bool copied = copyTemplate(master / "qvradusr.bst", userTable) &&
                      copyTemplate(master / "qvradsys.bst", systemTable);
  if (!copied) AdmShowError(kTextInitTablesFailed);
}

// ---- Enabling of the frame's commands -------------------------------------------------

bool CAdminTreeView::CanDeleteServer() {
  if (!selected_.IsOk() || selected_ == root_ || GetItemKindCode(selected_) != 100) return false;
  AdmServerNode* node = FindNode(tree_->GetItemText(selected_).utf8_string());
  // A server without a node has no session to lose and may be deleted.
  return node == nullptr || node->session == nullptr;
}

bool CAdminTreeView::CanUpdateServer() {
  if (!selected_.IsOk() || selected_ == root_ || GetItemKindCode(selected_) != 100) return false;
  const std::string name = tree_->GetItemText(selected_).utf8_string();
  AdmServerNode* node = FindNode(name);
  // A session counts as this server's own only when it carries the same name: a node "A" whose
  // session names "B" may still be updated.
  return node == nullptr || node->session == nullptr || sessionName(node->session) != name;
}

bool CAdminTreeView::CanInitLocalTables() {
  if (!selected_.IsOk() || selected_ == root_ || GetItemKindCode(selected_) != 100) return false;
  const std::string name = tree_->GetItemText(selected_).utf8_string();
  AdmServerNode* node = FindNode(name);
  // A missing node means no here, unlike in the two tests above. The tables must also be absent
  // and both templates present.
  return node != nullptr && node->session == nullptr && IsLocalServer(name.c_str()) && !HasSystemTable(name.c_str()) &&
         HasMasterTemplates();
}

bool CAdminTreeView::CanRefresh() {
  const int image = imageOf(selected_);
  // Relies on the category images being consecutive numbers from kAdmUsers to kAdmDistribGroups.
  return image >= kAdmUsers && image <= kAdmDistribGroups && IsCurrentServerLoggedOn();
}

void CAdminTreeView::SetNewCommandText() {
  wxMenuBar* bar = frame_ != nullptr ? frame_->GetMenuBar() : nullptr;
  wxMenu* first = bar != nullptr && bar->GetMenuCount() > 0 ? bar->GetMenu(0) : nullptr;
  if (first == nullptr || first->GetMenuItemCount() == 0) return;
  // The item is found by its position and not by its id, so the command for a new object has to
  // stay the first item of the first menu.
  wxMenuItem* item = first->FindItemByPosition(0);
  std::string text;
  if (IsRootSelected()) {
    GuiMsgArg what = GuiArgText(AdmLoadText(kTextServerObject));
    text = GuiFormatMessageText(GuiLoadTextString(kTextNewObject), 0, &what, 1);
  } else if (!IsServerSelected()) {
    const int image = imageOf(selected_);
    if (image >= 0 && image <= kAdmDistribGroups) {
      // The object names stand in the order of the images, so image 3 takes the text at first + 3.
      // The two distribution kinds have texts of their own outside that row.
      const int objectName = image == kAdmDistribDefs     ? kTextDistribDefObject.n
                             : image == kAdmDistribGroups ? kTextDistribGroupObject.n
                                                          : kTextObjectNames.first + image;
      // As the category's own menu offers it: "New" and the object's name.
      GuiMsgArg what = GuiArgText(AdmLoadText(objectName));
      text = GuiFormatMessageText(GuiLoadTextString(kTextNewObject), 0, &what, 1);
    }
  }
  // A menu item needs some text to be one: the server's is a blank.
  item->SetItemLabel(wxString::FromUTF8(text.empty() ? " " : text));
}

// ---- Context menus and keys ---------------------------------------------------------

void CAdminTreeView::onItemMenu(wxTreeEvent& event) {
  wxTreeItemId item = event.GetItem();
  if (!item.IsOk() || item == root_) return;
  // The event gives a point relative to the tree, while the menu functions pass screen positions
  // around; trackMenu converts back before it shows the menu.
  const wxPoint screen = tree_->ClientToScreen(event.GetPoint());
  if (isServerImage(imageOf(item)))
    OnServerMenu(screen, tree_->GetItemText(item).utf8_string(), item, 1);
  else
    OnCategoryMenu(screen, item, 1);
}

// Works out what the server allows and then shows its menu. contextItem_ and currentServer_ are
// set before the menu runs because the chosen command takes its target from them.
void CAdminTreeView::OnServerMenu(const wxPoint& screen, const std::string& serverName, wxTreeItemId item,
                                  int selectionCount) {
  std::unique_ptr<wxMenu> menu(ostrell::ui::loadPopupMenu(kMenuServer));
  if (menu == nullptr) return;
  {
    // The enclosing block ends the wait cursor before the menu is shown.
    wxBusyCursor wait;
    contextItem_ = item;
    currentServer_ = serverName;
    AdmServerNode* node = FindNode(serverName);
    const bool local = IsLocalServer(serverName.c_str()) != 0;
    const bool hasTables = local && HasSystemTable(serverName.c_str()) != 0;
    const bool templates = local && HasMasterTemplates() != 0;
    const bool one = selectionCount == 1;
    // loggedHere and notLogged are not simple opposites: without a node, or with more than one
    // item selected, both are false and the commands that depend on them are off.
    const bool loggedHere = node != nullptr && node->session != nullptr && sessionName(node->session) == serverName && one;
    const bool notLogged =
        node != nullptr && (node->session == nullptr || sessionName(node->session) != serverName) && one;
    // A local server can be logged on to only when its tables exist. Without tables but with
    // templates, the logon commands are off and the initialisation is on instead.
    const bool mayLogon = !local || hasTables;
    const bool mayInit = local && !hasTables && templates;
    auto set = [&menu](int id, bool on) {
      if (menu->FindItem(id) != nullptr) menu->Enable(id, on);
    };
    set(kCmdList, one);
    set(kCmdDeleteServer, notLogged);
    set(kCmdLogon, one && node != nullptr && node->session == nullptr && mayLogon);
    set(kCmdLogonWithDialog, one && node != nullptr && node->session == nullptr && mayLogon);
    set(kCmdLogoff, loggedHere);
    set(kCmdSystemParameters, loggedHere);
    set(kCmdInitLocalTables, mayInit && notLogged);
    set(kCmdUpdateServer, notLogged);
  }
  if (const int chosen = trackMenu(menu.get(), screen)) RunMenuCommand(chosen);
}

// Builds the menu for a category item. The node of the server above it decides whether the
// category is logged on, and the image decides which commands remain.
void CAdminTreeView::OnCategoryMenu(const wxPoint& screen, wxTreeItemId item, int selectionCount) {
  std::unique_ptr<wxMenu> menu(ostrell::ui::loadPopupMenu(kMenuCategory));
  if (menu == nullptr) return;
  contextItem_ = item;
  wxTreeItemId server = serverItemOf(item);
  const std::string name = server.IsOk() ? tree_->GetItemText(server).utf8_string() : "";
  AdmServerNode* node = FindNode(name);
  const bool logged = node != nullptr && node->session != nullptr && sessionName(node->session) == name &&
                      selectionCount == 1;
  const int image = imageOf(item);
  // This item only groups the two distribution kinds and has no objects itself, so the commands
  // for a new object and for search are removed, not just disabled.
  if (image == kAdmImageDistribParent) {
    if (menu->FindItem(kCmdNewObject) != nullptr) menu->Delete(kCmdNewObject);
    if (menu->FindItem(kCmdSearch) != nullptr) menu->Delete(kCmdSearch);
    // A separator left first goes too.
    if (menu->GetMenuItemCount() > 0 && menu->FindItemByPosition(0)->IsSeparator())
      menu->Delete(menu->FindItemByPosition(0));
    if (menu->FindItem(kCmdList) != nullptr) menu->Enable(kCmdList, logged);
  } else {
    if (wxMenuItem* first = menu->FindItem(kCmdNewObject)) {
      const int objectName = image == kAdmDistribDefs     ? kTextDistribDefObject.n
                             : image == kAdmDistribGroups ? kTextDistribGroupObject.n
                                                          : kTextObjectNames.first + image;
      GuiMsgArg what = GuiArgText(AdmLoadText(objectName));
      first->SetItemLabel(wxString::FromUTF8(GuiFormatMessageText(GuiLoadTextString(kTextNewObject), 0, &what, 1)));
      // The object list's add-allowed flag for the item's category, computed with that category current.
      bool addAllowed = false;
      if (CAdminListView* list = CAdminListView::Instance(); list != nullptr && logged) {
        // UpdateCommandStates and the add flag follow the global category, which is changed for
        // the length of this block. A return added before the restoring line would leave the
        // program on the wrong category.
        const int saved = AdmCurrentCategory();
        AdmCurrentCategory() = image;
        list->UpdateCommandStates(name.c_str());
        addAllowed = AdmAddAllowed() != 0 && CAdminListView::HasAddSheet(image);
        AdmCurrentCategory() = saved;
      }
      menu->Enable(kCmdNewObject, addAllowed);
    }
    if (menu->FindItem(kCmdList) != nullptr) menu->Enable(kCmdList, logged);
    if (menu->FindItem(kCmdSearch) != nullptr)
      menu->Enable(kCmdSearch, logged && !IsLocalServer(name.c_str()) &&
                                   (image == kAdmPrinters || image == kAdmStorageSets || image == kAdmApplGroups ||
                                    image == kAdmApplications || image == kAdmFolders));
    // The test above switches search off for the two distribution kinds, so this one has to come
    // after it.
    if (menu->FindItem(kCmdSearch) != nullptr && (image == kAdmDistribDefs || image == kAdmDistribGroups))
      menu->Enable(kCmdSearch, logged && !IsLocalServer(name.c_str()));
  }
  if (const int chosen = trackMenu(menu.get(), screen)) RunMenuCommand(chosen);
}

// Both context menus end here. Ids without a case are ignored, and 0 does not arrive because the
// callers test for it.
void CAdminTreeView::RunMenuCommand(int command) {
  switch (command) {
    case kCmdList.n: OnList(); break;
    case kCmdDeleteServer.n: OnDeleteServer(); break;
    case kCmdLogon.n: OnLogon(false); break;
    case kCmdLogonWithDialog.n: OnLogon(true); break;
    case kCmdLogoff.n: OnLogoff(); break;
    case kCmdSystemParameters.n: OnSystemParameters(); break;
    case kCmdUpdateServer.n: OnUpdateServer(); break;
    case kCmdInitLocalTables.n: OnInitLocalTables(); break;
    case kCmdSearch.n: OnSearch(); break;
    case kCmdNewObject.n: OnNewObject(); break;
    default: break;
  }
}

// Delete removes the selected server, with the question that DeleteServer asks; on any other item
// it only sounds the bell. Tab moves to the object list, while Shift+Tab and all other keys go on
// to the tree.
void CAdminTreeView::onKeyDown(wxTreeEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
    wxTreeItemId item = tree_->GetSelection();
    if (item.IsOk() && item != root_ && GetItemKindCode(item) == 100) {
      contextItem_ = item;
      DeleteServer(item);
    } else {
      wxBell();
    }
    // Returns without Skip, so the key is not handled a second time by the tree.
    return;
  }
  if (key == WXK_TAB && !event.GetKeyEvent().ShiftDown()) {
    if (CAdminListView* list = CAdminListView::Instance(); list != nullptr && list->listControl() != nullptr) {
      list->listControl()->SetFocus();
      return;
    }
  }
  event.Skip();
}

// ---- Rows of the object list dropped on a server ----------------------------------------------

namespace {

// The export command of the object list, which the drop runs.
constexpr int kTreeListExport = 35;

// Takes only the rows the object list drags: their data names nothing, the
// rows are the list's selection.
class AdmTreeDropTarget : public wxDropTarget {
 public:
  // The base class takes ownership of the data object. The format name must match the one the
  // object list uses for its drag, or the drop is not offered here.
  explicit AdmTreeDropTarget(CAdminTreeView* tree)
      : wxDropTarget(new wxCustomDataObject(wxDataFormat("application/x-ostrell-admin-rows"))), tree_(tree) {}

  // Runs again as the pointer moves. The item under it is highlighted even when the answer is no;
  // the cursor shows whether a drop would be taken.
  wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult) override {
    wxTreeItemId item = itemAt(x, y);
    highlight(item);
    return item.IsOk() && tree_->DragOverAnswer(item, draggedRows()) != 0 ? wxDragCopy : wxDragNone;
  }
  void OnLeave() override {
    highlight({});
    if (CAdminListView* list = CAdminListView::Instance())
      if (list->listControl() != nullptr) list->listControl()->SetFocus();
  }
  // Only asks for an item under the pointer; true lets wxWidgets go on to OnData, which makes the
  // full test.
  bool OnDrop(wxCoord x, wxCoord y) override { return itemAt(x, y).IsOk(); }
  // Asks DragOverAnswer once more, because the last answer was given for an earlier pointer
  // position. The transferred data is not read, as the rows come from the list's selection.
  wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult) override {
    wxTreeItemId item = itemAt(x, y);
    highlight({});
    if (!item.IsOk()) return wxDragNone;
    if (tree_->DragOverAnswer(item, draggedRows()) == 0) return wxDragNone;
    // The drop's own loop ends before the copy or export opens its window.
    tree_->CallAfter([tree = tree_, item] {
      // tree and item are captured by value, so this later call does not reach back through the
      // drop target.
      tree->DropOnServer(item);
      // The list gets the focus back only if no export window has opened, since it would otherwise
      // take the focus away from that window.
      if (CAdminListView* list = CAdminListView::Instance())
        if (list->listControl() != nullptr && CServerExportDlg::Current() == nullptr) list->listControl()->SetFocus();
    });
    return wxDragCopy;
  }

 private:
  // The drag image sits at the pointer here, so the item under the pointer
  // is the one dropped on.
  wxTreeItemId itemAt(wxCoord x, wxCoord y) const {
    int flags = 0;
    wxTreeItemId item = tree_->treeControl()->HitTest(wxPoint(x, y), flags);
    // Only the icon, the label and the state icon count as the item. A point beside the text or on
    // the expand button gives no target.
    if (!item.IsOk() || (flags & (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL |
                                  wxTREE_HITTEST_ONITEMSTATEICON)) == 0)
      return {};
    return item;
  }
  void highlight(wxTreeItemId item) {
    wxTreeCtrl* control = tree_->treeControl();
    // Keeps at most one item highlighted: the previous one is reset before the new one is
    // remembered, and an invalid item just clears it.
    if (highlighted_.IsOk() && highlighted_ != item) control->SetItemDropHighlight(highlighted_, false);
    if (item.IsOk()) control->SetItemDropHighlight(item, true);
    highlighted_ = item;
  }
  static int draggedRows() {
    CAdminListView* list = CAdminListView::Instance();
    return list != nullptr ? static_cast<int>(list->selectedRows().size()) : 0;
  }

  CAdminTreeView* tree_;
  wxTreeItemId highlighted_;
};

}  // namespace

void AdmInstallTreeDropTarget(CAdminTreeView* tree) {
  // The control takes ownership of the drop target and deletes it, so nothing is kept here.
  if (tree != nullptr && tree->treeControl() != nullptr) tree->treeControl()->SetDropTarget(new AdmTreeDropTarget(tree));
}

// Answers 1 when the rows may be dropped and 0 when not. Three rows over their own server give 0
// and one row gives 1; over another server the number does not matter, but the category must be
// exportable. The item may be a category, as its server is what counts.
int CAdminTreeView::DragOverAnswer(wxTreeItemId item, int draggedRows) {
  if (!item.IsOk() || item == root_ || draggedRows <= 0) return 0;
  wxTreeItemId server = serverItemOf(item);
  if (!server.IsOk()) return 0;
  const std::string name = tree_->GetItemText(server).utf8_string();
  CAdminListView* list = CAdminListView::Instance();
  const int category = AdmCurrentCategory();
  if (name != currentServer_) {
    // Only the kinds whose export the program has travel to another server.
    if (list == nullptr || list->GetExportEnabled() == 0 || !AdmCanExportCategory(category)) return 0;
  } else if (draggedRows > 1) {
    // A drop on the rows' own server becomes a copy through OnCopy, which is offered for a single
    // row.
    return 0;
  }
  // Printers are refused on a local server in both cases, copy and export.
  if (IsLocalServer(name.c_str()) != 0 && category == kAdmPrinters) return 0;
  return 1;
}

// Turns a drop into one of two list commands: a copy when the target is the current server, an
// export when it is another. The target is logged on first if it has no session.
void CAdminTreeView::DropOnServer(wxTreeItemId item) {
  wxTreeItemId server = serverItemOf(item);
  CAdminListView* list = CAdminListView::Instance();
  if (!server.IsOk() || list == nullptr) return;
  const std::string target = tree_->GetItemText(server).utf8_string();
  // Settled before the logon, which changes currentServer_ and would make every target look like
  // the source.
  const bool same = target == currentServer_;
  AdmServerNode* node = FindNode(target);
  if (node == nullptr) return;
  const std::string source = currentServer_;
  AdmExportState().source = source;
  if (node->session == nullptr) {
    wxWindow* focus = wxWindow::FindFocus();
    LogonServer(target.c_str(), 1, false);
    // The logon makes the target current; the rows still belong to the source.
    currentServer_ = source;
    ShowServerStatus();
    if (focus != nullptr) focus->SetFocus();
    // The logon was refused or given up, and the drop ends here with the source current again.
    // node is still in use after LogonServer, so the logon must leave that node in place.
    if (node->session == nullptr) return;
  }
  if (same) {
    list->OnCopy();
    return;
  }
  // The export command gets no arguments, so the target and the mark for a running drop are set
  // before it is run.
  AdmExportState().inProgress = 1;
  AdmExportState().target = target;
  list->commands().run(kTreeListExport);
  // A refused export leaves no drop behind for the next one.
  if (CServerExportDlg::Current() == nullptr) AdmExportState().inProgress = 0;
}
