// The left pane of the administration client: the tree of servers and their
// object categories, and the per-server state of the whole program (one
// AdmServerNode per server definition: its session, its logged-on user and
// the object lists loaded from it).
//
// The root stands for all servers; below it one item per server definition;
// below a logged-on server the categories the switches and the server's kind
// allow (a local archive has neither printers nor data distribution); the
// two distribution categories sit below a parent item of their own.
// Selecting an item makes the object list show the servers, a server's
// categories, or a category's objects, loaded from the server once per
// logon.
#pragma once

#include <wx/panel.h>
#include <wx/treectrl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/commands.h"
#include "tav/admin/routines.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/server_records.h"

class wxImageList;
class wxMenu;
class wxStaticText;
class CMainFrame;
struct QvrAppGroupInfo;

// Images of the tree and the list (one index means the same in both).
enum AdmImage : int {
  kAdmImageDistribParent = 9,
  kAdmImageRoot = 10,
  kAdmImageServer = 11,
  kAdmImageServerLoggedOn = 12
};

// One row of the category table: texts and the small and large icons.
struct AdmCategoryRow {
  int listName;
  int objectName;
  int smallIcon;
  int largeIcon;
  int loadingText;  // 0: none
};
// The thirteen images: categories 0 to 8, the distribution parent, the root,
// a server logged off and logged on.
extern const AdmCategoryRow AdmImageTable[13];

struct AdmApplNode {
  std::string name;
  std::string description;
  std::string identifier;  // the application identifier; empty for none
  bool hasIdentifier = false;
  uint32_t aid = 0;
  int32_t word = -1;
};

struct AdmApplGroupField {
  std::string name;
  char type = 0, qual = 0, stringType = 0, stringCase = 0;
  uint16_t stringLen = 0;
  uint16_t mask = 0;
};

struct AdmApplGroupNode {
  std::string name;
  std::string description;
  uint32_t agid = 0;
  // Kept unchanged from the group record: its annotation kind, its type
  // word and its storage-set id.
  char settingByte = 0;
  uint16_t settingWord = 0;
  uint32_t settingLong = 0;
  uint16_t appCount = 0;
  uint32_t objSize = 0;  // the group's large-object size, for the application sheet
  std::vector<std::string> valueTexts;  // the application-id field's first texts
  std::vector<AdmApplGroupField> fields;
  std::vector<AdmApplNode> apps;
};

struct AdmStorageSetNode {
  uint32_t sid = 0;
  std::string name;
  std::string description;
  char loadType = 0;
  std::vector<QvrStorageNodeInfo> nodes;  // copies, last word cleared
};

struct AdmFolderNode {
  std::string name;
  std::string description;
  uint32_t fid = 0;
};

// A data-distribution document (definition 'F' or group 'G'), as subsystem 7 loads it.
struct AdmDistribNode {
  std::string ddName;
  std::string ddInfo;
  std::string ddType;
  // The hit the server answered, kept to retrieve and delete the document.
  std::shared_ptr<QvrDocRecord> hit;
};

// The label and font-mapping groups of a server as subsystem 7 keeps them.
struct AdmDistribCache;

struct AdmServerNode {
  std::string name;
  QvrHandle* handle = nullptr;
  QvrSession* session = nullptr;  // logged on while set
  QvrUserFields* user = nullptr;
  QvrAppGroupInfo* distribGroup = nullptr;
  int32_t distribGroupId = 0;
  std::vector<AdmApplGroupNode> applGroups;
  bool applGroupsLoaded = false;
  std::vector<AdmStorageSetNode> storageSets;
  bool storageSetsLoaded = false;
  std::vector<AdmFolderNode> folders;
  bool foldersLoaded = false;
  std::vector<AdmDistribNode> distribDefs;
  bool distribDefsLoaded = false;
  std::shared_ptr<AdmDistribCache> distribCache;  // until log-off
};

// The three states the tree keeps for each cached user.
struct AdmUserRowState {
  int work1 = 5;
  int work2 = -1;
  int shown = 1;
};
// The state of a cached user (made when the users are loaded), or null.
AdmUserRowState* AdmUserState(QvrUserEntry* user);
// A new state {5, -1, 1} for a user the sheet added to the node's cache.
AdmUserRowState* AdmNewUserState(const AdmServerNode* node, QvrUserEntry* user);
// Drops the state of a cached user before the entry goes from the cache.
void AdmForgetUserState(const AdmServerNode* node, QvrUserEntry* user);

// The list requests the tree sends; tests put their own in.
struct AdmTreeRequests {
  QvrReqRc (*listApplGroups)(QvrSession*, int32_t detail, const char* inText, const char* condition, int32_t fid,
                             QvrItemFn callback);
  QvrReqRc (*listStorageSets)(QvrSession*, QvrItemFn callback);
  QvrReqRc (*listFolders)(QvrSession*, const char* inText, const char* select1, const char* select2,
                          QvrItemFn callback);
  QvrResult (*loadUsers)(QvrHandle*);
  QvrResult (*loadGroups)(QvrHandle*);
  QvrResult (*loadPrinters)(QvrHandle*);
  QvrReqRc (*getApplGroup)(QvrSession*, int32_t agid, const char* inText, QvrAppGroupInfo** out);
};
AdmTreeRequests& AdmRequests();
void AdmResetRequests();

// The full group of the node fetched from the selected server (its details
// copied in, the record freed); 13 shows that the administrator may not see
// it, any other failure goes through AdmCheckServerRc. The request's result.
QvrReqRc AdmLoadApplGroupDetails(AdmApplGroupNode* node);
// The applications' identifiers (node and record walked in step), the 32-bit
// setting, the field table and the application-id field's value texts.
void AdmCopyApplGroupDetails(AdmApplGroupNode* node, const QvrAppGroupInfo* record);
// The field table and value texts alone, as the tree's loader takes them.
void AdmCopyApplGroupFields(AdmApplGroupNode* node, const QvrAppGroupInfo* record);

// The tree's entries made from the records of a list request; a group with
// its field table and its applications.
AdmApplNode AdmApplNodeOf(const QvrAppInfo& app);
AdmApplGroupNode AdmApplGroupNodeOf(const QvrAppGroupInfo& group);
AdmStorageSetNode AdmStorageSetNodeOf(const QvrStorageSetInfo& set);
AdmFolderNode AdmFolderNodeOf(const QvrFolderInfo& folder);

// What subsystem 7 adds: loading the distribution documents of the current
// server into its node (non-zero when loaded). Unset: none is loaded.
struct AdmDistribHooks {
  int (*ensureLoaded)() = nullptr;
};
AdmDistribHooks& AdmDistrib();

// The category switches of the command line (set by the start).
struct AdmCategorySwitches {
  int seen[9] = {};  // categories 0 to 6, and [7] for /C (7 and 8)
  bool any() const;
};
AdmCategorySwitches& AdmSwitches();

// How the tree's context menus are tracked: the chosen command, 0 for none.
// Tests put their own in; unset, the menu pops up at the point.
using AdmTrackMenuFn = std::function<int(wxWindow* owner, wxMenu* menu, const wxPoint& at)>;
AdmTrackMenuFn& AdmTrackMenu();

class CAdminTreeView;
// Makes the tree's control take the rows the object list drags.
void AdmInstallTreeDropTarget(CAdminTreeView* tree);

class CAdminTreeView : public wxPanel {
 public:
  CAdminTreeView(wxWindow* parent, CMainFrame* frame);
  ~CAdminTreeView() override;
  static CAdminTreeView* Instance();

  // Builds the root and the server items; false when an icon did not load
  // (the message was shown; the program ends with code 1).
  bool Build();

  AdmServerNode* GetServerNode(const char* serverName = nullptr);
  AdmServerNode* GetCurrentServerNode();
  AdmServerNode* GetFirstServerNode();
  AdmServerNode* FindNode(const std::string& name);
  void SetDistribApplGroup(const char* serverName, QvrAppGroupInfo* group);
  int LoadCategory(int category);
  void ClearNodeCaches(AdmServerNode* node, int kind);
  void ShowSelection();
  int LogonServer(const char* serverName, int unified, bool quiet = false);
  void LogoffServer();
  void LogoffServers(const char* serverName);
  int IsLocalServer(const char* serverName);
  int HasSystemTable(const char* serverName);
  int IsRootSelected();
  int IsServerSelected();
  int IsCurrentServerLoggedOn();
  int GetSelectedCategory();
  int GetItemKindCode(wxTreeItemId item);
  void SetContextItem(wxTreeItemId item) { contextItem_ = item; }
  void SelectParentItem();
  void ShowServerStatus();
  void OnSelectionChanged();
  // Command 36: the context item listed again with every object.
  void OnList();
  void OnLogon(bool withDialog);
  void OnLogoff();
  // The server commands of the tree and its context menus.
  void OnDeleteServer();
  void DeleteServer(wxTreeItemId item);
  void RemoveServerNode(const std::string& name);
  void OnSystemParameters();
  void OnUpdateServer();
  void UpdateServer(const char* serverName);
  void OnNew();
  void OnNewObject();
  // New: a server with the root selected, else an object of a category whose sheet exists.
  bool CanAddObject();
  void AddServer();
  void OnRefresh();
  void OnSearch();
  void OnInitLocalTables();
  void SetNewCommandText();
  // The context menus at a point on the screen, for the item; the selection
  // count is the number of rows the list had selected (1 from the tree).
  void OnServerMenu(const wxPoint& screen, const std::string& serverName, wxTreeItemId item, int selectionCount);
  void OnCategoryMenu(const wxPoint& screen, wxTreeItemId item, int selectionCount);
  // Rows of the object list dropped on an item: a copy on the current
  // server, an export to another server.
  void DropOnServer(wxTreeItemId item);
  // What a drag of that many rows over the item may do: 1 copy, 0 nothing.
  int DragOverAnswer(wxTreeItemId item, int draggedRows);
  // Runs a command chosen from a context menu on the context item.
  void RunMenuCommand(int command);
  // Both master table templates are in the install folder's master folder.
  int HasMasterTemplates();
  // The folder of a local server's definition, trailing separators removed.
  std::string GetServerDirectory(const char* serverName);
  // The rules of the frame's commands of the tree.
  bool CanDeleteServer();
  bool CanUpdateServer();
  bool CanInitLocalTables();
  bool CanRefresh();
  // The category's search dialog exists and the current server, not a local
  // archive, is logged on.
  bool CanSearch(int category);

  // The fillers of the object list.
  int ListUsers(AdmServerNode* node, bool load);
  int ListGroups(AdmServerNode* node, bool load);
  int ListApplications(AdmServerNode* node, bool load);
  int ListApplGroups(AdmServerNode* node, bool load);
  int ListStorageSets(AdmServerNode* node, bool load);
  int ListFolders(AdmServerNode* node, bool load);
  int ListPrinters(AdmServerNode* node, bool load);
  int ListDistribDefs(AdmServerNode* node, bool load);
  int ListDistribGroups(AdmServerNode* node, bool load);

  wxTreeCtrl* treeControl() const { return tree_; }
  wxTreeItemId rootItem() const { return root_; }
  wxTreeItemId selectedItem() const { return selected_; }
  wxTreeItemId contextItem() const { return contextItem_; }
  wxTreeItemId findServerItem(const std::string& name) const;
  wxTreeItemId serverItemOf(wxTreeItemId item) const;
  wxTreeItemId findChild(wxTreeItemId parent, int image) const;
  std::string& currentServerName() { return currentServer_; }
  const std::vector<std::unique_ptr<AdmServerNode>>& nodes() const { return nodes_; }
  bool& listAll() { return listAll_; }
  int imageOf(wxTreeItemId item) const;

  // The node the item callbacks append to (the one found last).
  AdmServerNode* lastFound() const { return lastFound_; }
  // The distribution group id of the categories being built.
  void storeDistribGroupId(int32_t id);

 private:
  void addServerItem(const std::string& name, int position);
  void addCategoryItems(wxTreeItemId serverItem, const std::string& name);
  bool openServerItem(const std::string& name, bool quiet);
  void setServerImage(wxTreeItemId item, int image);
  int fillCategory(AdmServerNode* node, int category, bool load);
  void onSelChanged(wxTreeEvent& event);
  void onActivated(wxTreeEvent& event);
  void onItemMenu(wxTreeEvent& event);
  void onKeyDown(wxTreeEvent& event);
  int trackMenu(wxMenu* menu, const wxPoint& screen);
  void onSize(wxSizeEvent& event);

  CMainFrame* frame_;
  wxStaticText* status_ = nullptr;
  wxTreeCtrl* tree_ = nullptr;
  std::unique_ptr<wxImageList> images_;
  std::vector<std::unique_ptr<AdmServerNode>> nodes_;
  AdmServerNode* lastFound_ = nullptr;
  AdmServerNode* building_ = nullptr;
  std::string currentServer_;
  std::string exportTarget_, exportSource_;
  int exportInProgress_ = 0;
  bool listAll_ = false;
  bool inSelection_ = false;
  wxTreeItemId root_, selected_, contextItem_;
};

// The server node of the tree's selection; null with no tree or no server.
AdmServerNode* AdmSelectedServerNode();
