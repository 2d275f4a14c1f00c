// The object list's commands: their enabling from the category, the
// selection and the logged-on administrator's authority, the lists each
// loads first, deletion, refresh, the context menu of an object row and the
// keys of the list.
//
// Commands whose sheet or dialog the program does not have yet (add, copy,
// update and view of some categories, the export of application
// groups) stay disabled whatever the flags say.
#include <wx/app.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstring>

#include "platform/ui/menus.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/delete_dialog.h"
#include "tav/admin/export_dialog.h"
#include "tav/admin/folder_sheet.h"
#include "tav/admin/distrib_def_dialog.h"
#include "tav/admin/distrib_group_dialog.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/printer_sheet.h"
#include "tav/admin/group_sheet.h"
#include "tav/admin/user_sheet.h"
#include "tav/admin/report_state.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/admin/storage_set_dialog.h"
#include "tav/admin/summary_dialogs.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/api/qvrcs_print.h"

namespace {

constexpr int kListMenuObject = 29;
// These ids belong to the frame's command table. Copy, delete and view have other ids in the
// context menu, but update, summary and export use the same id in both tables, so changing one of
// those three changes both.
constexpr int kListCmdCopy = 57634;
constexpr int kListCmdUpdate = 32;
constexpr int kListCmdView = 20;
constexpr int kListCmdDelete = 19;
constexpr int kListCmdSummary = 34;
constexpr int kListCmdExport = 35;
// The context menu's ids of the same commands.
constexpr int kListMenuCopy = 30;
constexpr int kListMenuDelete = 31;
constexpr int kListMenuView = 33;

// Groups of the archive's own that a remote server keeps for itself.
bool listIsSystemObject(int category, const std::string& text) {
  // The comparison is exact, case included. These two names count in whichever category is asked
  // about; the distribution names below differ, because folders carry the plain name and the other
  // categories a suffixed one.
  if (text == "System Log" || text == "System Migration") return true;
  if (category == kAdmFolders) return text == "System Data Distribution";
  return text == "System Data Distribution (F/G)" || text == "System Data Distribution (L)" ||
         text == "System Data Distribution (CFM)";
}

// The export of the selected objects to another server; the dialog gives the
// main window back when it closes.
void listExport(CAdminListView* view) {
  // A result of 0 means that a needed list could not be loaded, and then no dialog is started.
  if (view->EnsureListsLoaded(view, AdmCurrentCategory()) == 0) return;
  AdmStartExportDialog(nullptr);
  // The list takes the focus only if no export dialog is current after the start; an open dialog
  // keeps it.
  if (view->listControl() != nullptr && CServerExportDlg::Current() == nullptr) view->listControl()->SetFocus();
}

}  // namespace

// One value for the whole program, returned by reference. UpdateCommandStates rewrites it on each
// call, so it describes the server and category of the latest call only.
int& AdmAddAllowed() {
  static int allowed = 0;
  return allowed;
}

// Empty by default; once a function is set, beep() calls it in place of the bell.
std::function<void()>& AdmListBeepHook() {
  static std::function<void()> hook;
  return hook;
}

// A function set here stands in for the popup in ShowContextMenu. It receives the menu with its
// items already enabled or disabled and returns the chosen command id, or wxID_NONE for no choice.
std::function<int(wxMenu*)>& AdmListPopupHook() {
  static std::function<int(wxMenu*)> hook;
  return hook;
}

void CAdminListView::beep() {
  if (AdmListBeepHook())
    AdmListBeepHook()();
  else
    wxBell();
}

// Removes one row from rows_ and from the control together, since both are addressed by the same
// index. An index out of range is ignored.
void CAdminListView::DeleteRow(int index) {
  if (index < 0 || index >= rowCount()) return;
  rows_.erase(rows_.begin() + index);
  // lastAdded_ must keep naming the same object after the rows move up. With lastAdded_ at 5,
  // deleting row 2 makes it 4, deleting row 5 makes it -1, and deleting row 7 leaves it alone.
  if (lastAdded_ == index)
    lastAdded_ = -1;
  else if (lastAdded_ > index)
    --lastAdded_;
  // The control may hold fewer items than rows_, so its own count is checked as well.
  if (list_ != nullptr && index < list_->GetItemCount()) list_->DeleteItem(index);
}

// ---- Command states ---------------------------------------------------------------------

void CAdminListView::UpdateCommandStates(const char* serverName) {
  // Everything is switched off first, so each early return below leaves all commands disabled and
  // adding forbidden.
  states_ = {};
  AdmAddAllowed() = 0;
  CAdminTreeView* tree = CAdminTreeView::Instance();
  if (tree == nullptr) return;
  // A null name means the server the tree gives for its own selection. The category and the
  // selected rows always come from the current view, even when a server is named.
  AdmServerNode* node = serverName != nullptr ? tree->FindNode(serverName) : tree->GetServerNode(nullptr);
  const int category = AdmCurrentCategory();
  if (node == nullptr || node->session == nullptr || category < 0 || category >= kAdmCategoryCount) return;
  const std::vector<int> selected = selectedRows();
  const int n = static_cast<int>(selected.size());
  const QvrLogonInfo* logon = node->session->logonInfo;
  // Only the low eight bits of the authority count. Without logon information the value is 0,
  // which passes none of the masks below.
  const unsigned a = logon != nullptr ? logon->authority & 0xFFu : 0u;
  bool may = false;
  switch (category) {
    // One matching bit of the mask is enough. Authority 0x04 passes every masked case here, while
    // 0x40 passes only for users, 0x80 only for groups and 0x02 only for folders.
    case kAdmUsers: may = (a & 0x4c) != 0; break;
    case kAdmGroups: may = (a & 0x84) != 0; break;
    case kAdmApplications:
    case kAdmApplGroups: may = (a & 0x15) != 0; break;
    case kAdmStorageSets:
    case kAdmPrinters: may = (a & 0x04) != 0; break;
    case kAdmFolders: may = (a & 0x16) != 0; break;
    default: may = true; break;
  }
  const bool groupsLoaded = !node->applGroups.empty();
  // An administrator without the application right may still add applications once the node has
  // application groups loaded.
  const bool addable = may || (category == kAdmApplications && groupsLoaded);
  // Copying makes a new object, so it follows the right to add, not the right to update, and needs
  // exactly one selected row.
  states_.copy = n == 1 && addable ? 1 : 0;
  AdmAddAllowed() = addable ? 1 : 0;
  // From here on, may stands for update and delete. The copy and add flags have to be taken before
  // this line, because it opens these three categories whatever the authority.
  if (category == kAdmApplications || category == kAdmApplGroups || category == kAdmFolders) may = true;
  // Export does not depend on the authority at all. The commands also ask AdmCanExportCategory, so
  // this flag alone does not enable them.
  states_.exportFlag =
      n > 0 && category != kAdmApplications && category != kAdmDistribDefs && category != kAdmDistribGroups;
  // Anyone may open a user for update (his own password) or ask to delete
  // one; the sheet and the server decide what he may change.
  if (category == kAdmUsers) may = true;
  // Changing a group asks for more than adding one: authority 0x80 passed the mask above, but here
  // only 0x04 counts, so such an administrator can add groups yet change only one he owns.
  if (category == kAdmGroups) {
    may = (a & 0x04) != 0;
    // Without that right, the owner of one group may still change it.
    if (!may && n == 1 && node->handle != nullptr) {
      // The row holds just the name, so the group's entry is searched for in the server's list;
      // the search ends at the first equal name.
      const std::string& name = row(selected.front()).name;
      for (QvrGroupEntry* g = QvrCs_FirstGroup(node->handle); g != nullptr; g = QvrCs_NextGroup(g)) {
        if (name != QvrCs_GetGroupName(g)) continue;
        QvrGroupFields* fields = nullptr;
        QvrCs_GetGroupFields(g, &fields);
        // fields stays null if the call supplies nothing, and then may remains false.
        if (fields != nullptr && logon != nullptr && logon->inList != nullptr) {
          char owner[16];
          // The owner is a number while the lookup takes text, so owner 12 is searched for as "12"
          // in the logon's list.
          std::snprintf(owner, sizeof owner, "%ld", static_cast<long>(fields->ownerId));
          may = AdmIdInList(owner, logon->inList) != 0;
        }
        break;
      }
    }
  }
  states_.update = n == 1 && may ? 1 : 0;
  // The number of rows deleted in one go is limited; a selection above kAdmDeleteRowsMax disables
  // the command instead of being cut short.
  states_.del = may && n > 0 && n <= kAdmDeleteRowsMax ? 1 : 0;
  states_.view = n == 1 ? 1 : 0;
  // Distribution definitions and groups are summarized one at a time, the other categories for any
  // number of selected rows.
  states_.summary = (category == kAdmDistribDefs || category == kAdmDistribGroups) ? (n == 1) : (n > 0);
  // The archive's own objects are protected only on remote servers; on a local one the flags stay
  // as computed.
  if ((category == kAdmApplications || category == kAdmApplGroups || category == kAdmFolders) &&
      node->session->info.protocol != QVR_PROTOCOL_LOCAL) {
    for (int i : selected) {
      const AdmListRow& r = row(i);
      // An application is recognized by its description, the other two categories by name, each
      // cut to 255 characters before the comparison.
      const std::string text = (category == kAdmApplications ? r.description : r.name).substr(0, 255);
      if (listIsSystemObject(category, text)) {
        // One such object blocks deletion and export for the whole selection, so the search can
        // stop there. Update, view, copy and summary are unaffected.
        states_.del = 0;
        states_.exportFlag = 0;
        break;
      }
    }
  }
}

int CAdminListView::GetExportEnabled() {
  // The flag is recomputed on each call, because the selection may have changed since the last
  // one.
  UpdateCommandStates(nullptr);
  return states_.exportFlag;
}

// ---- Loading what a command needs --------------------------------------------------------

int CAdminListView::EnsureListsLoaded(wxWindow* window, int category) {
  CAdminTreeView* tree = CAdminTreeView::Instance();
  AdmServerNode* node = tree != nullptr ? tree->GetServerNode(nullptr) : nullptr;
  // The result is 1 when the caller may go on, which includes having no session or no valid
  // category and so nothing to load. It is 0 only when a list failed to load.
  if (node == nullptr || node->session == nullptr) return 1;
  // The table is indexed by the category's value, so its rows must stay in the order of the
  // category constants. An empty row means that the category needs no lists.
  static const std::vector<int> kNeeds[kAdmCategoryCount] = {
      {kAdmUsers, kAdmGroups, kAdmPrinters},
      {kAdmUsers, kAdmGroups},
      {kAdmUsers, kAdmGroups, kAdmPrinters, kAdmApplGroups},
      {kAdmUsers, kAdmGroups, kAdmStorageSets, kAdmApplGroups},
      {kAdmStorageSets},
      {kAdmUsers, kAdmGroups, kAdmApplGroups, kAdmFolders},
      {kAdmUsers, kAdmGroups, kAdmPrinters},
      {},
      {}};
  if (category < 0 || category >= kAdmCategoryCount) return 1;
  const bool local = node->session->info.protocol == QVR_PROTOCOL_LOCAL;
  // The window takes no input while the lists load, so no second command can be started from it
  // meanwhile. No return may be put between here and the matching Enable(true).
  if (window != nullptr) window->Enable(false);
  int result = 1;
  for (int list : kNeeds[category]) {
    // A local archive keeps no server printers: there is nothing to load.
    if (list == kAdmPrinters && local) continue;
    // The first failure ends the loop; lists already loaded before it are kept.
    if (tree->LoadCategory(list) == 0) {
      result = 0;
      break;
    }
  }
  if (window != nullptr) window->Enable(true);
  return result;
}

// ---- Deletion and refresh -------------------------------------------------------------------

void CAdminListView::DeleteSelected() {
  CAdminTreeView* tree = CAdminTreeView::Instance();
  const std::vector<int> selected = selectedRows();
  if (selected.empty() || tree == nullptr) {
    beep();
  } else if (AdmCurrentCategory() >= 0) {
    // The flags are computed afresh, since they may date from another selection or from before the
    // lists were loaded.
    UpdateCommandStates(nullptr);
    if (states_.del == 0)
      beep();
    else
      StartDeleteDialog();
  } else if (tree->IsRootSelected() && SelectedIdleServerRow() >= 0) {
    // The servers: the tree removes the definition after its question.
    tree->DeleteServer(row(SelectedIdleServerRow()).treeItem);
  } else {
    beep();
  }
  // This also runs after the delete dialog was opened. The dialog sets its own focus later through
  // CallAfter, so the names field still gets it last.
  if (list_ != nullptr) list_->SetFocus();
}

void CAdminListView::StartDeleteDialog() {
  // There is one delete dialog at a time; a further request is ignored while it exists.
  if (CAdmDeleteDlg::Current() != nullptr) return;
  CMainFrame* frame = CMainFrame::Instance();
  // Show() below does not wait, so the frame is still disabled when this method returns. It is
  // enabled again here only if the dialog could not be created.
  if (frame != nullptr) frame->Enable(false);
  auto* dialog = new CAdmDeleteDlg(frame);
  if (!dialog->create()) {
    dialog->Destroy();
    if (frame != nullptr) frame->Enable(true);
    return;
  }
  dialog->Show();
  // Started from a context menu, the dialog would come up below the frame
  // that the menu's end brings forward.
  dialog->CallAfter([dialog] {
    // The call is queued on the dialog itself, so wxWidgets drops it if the dialog is destroyed
    // first.
    dialog->Raise();
    if (wxWindow* names = dialog->item(adm_delete_ids::kNames)) names->SetFocus();
  });
}

void CAdminListView::OnRefresh() {
  CAdminTreeView* tree = CAdminTreeView::Instance();
  if (tree == nullptr) return;
  // The cached objects must go before ShowSelection, or the list could be filled again from the
  // old ones.
  tree->ClearNodeCaches(tree->GetServerNode(nullptr), AdmCurrentCategory());
  tree->ShowSelection();
}

void CAdminListView::UpdateToolbar() {
  UpdateCommandStates(nullptr);
  if (frame_ == nullptr) return;
  // UpdateWindowUI makes the tools ask their enabling functions now instead of at the next idle
  // time.
  if (wxToolBar* bar = frame_->GetToolBar()) bar->UpdateWindowUI();
}

// ---- The commands ---------------------------------------------------------------------------

void CAdminListView::AddFrameCommands(ostrell::ui::CommandTable& table) {
  // Each entry pairs an action with a test for enabling it. The tests here can run at any moment,
  // so they recompute states_ themselves, unlike those of addViewCommands.
  auto categorySelected = [] { return AdmCurrentCategory() >= 0; };
  auto serversShown = [] {
    CAdminTreeView* tree = CAdminTreeView::Instance();
    return tree != nullptr && tree->IsRootSelected() != 0;
  };
  // Delete and view belong to the tree while a server item is selected
  // there; with the servers listed they remove or show a server's definition.
  table.add(kListCmdDelete,
            [this, serversShown](int) {
              CAdminTreeView* tree = CAdminTreeView::Instance();
              if (tree != nullptr && tree->IsServerSelected()) {
                tree->OnDeleteServer();
              } else if (serversShown()) {
                // Server rows need no object lists, so DeleteSelected is called without loading
                // any.
                DeleteSelected();
              } else if (EnsureListsLoaded(this, AdmCurrentCategory()) != 0) {
                DeleteSelected();
              }
            },
            [this, categorySelected, serversShown](int) {
              // The cases come in the same order as in the action above: server item in the tree,
              // then listed servers, then objects. If the orders differed, the test could approve
              // one target and the action hit another.
              CAdminTreeView* tree = CAdminTreeView::Instance();
              if (tree != nullptr && tree->IsServerSelected()) return tree->CanDeleteServer();
              if (serversShown()) return SelectedIdleServerRow() >= 0;
              if (!categorySelected()) return false;
              UpdateCommandStates(nullptr);
              return states_.del != 0;
            });
  table.add(kListCmdView,
            [this](int) {
              CAdminTreeView* tree = CAdminTreeView::Instance();
              if (tree != nullptr && tree->IsServerSelected())
                tree->OnUpdateServer();
              else
                OnView();
            },
            [this, categorySelected, serversShown](int) {
              CAdminTreeView* tree = CAdminTreeView::Instance();
              if (tree != nullptr && tree->IsServerSelected()) return tree->CanUpdateServer();
              if (serversShown()) return SelectedIdleServerRow() >= 0;
              // The category is tested before the states are computed, so a category without a
              // sheet costs no update.
              if (!categorySelected() || !HasObjectSheet(AdmCurrentCategory())) return false;
              UpdateCommandStates(nullptr);
              return states_.view != 0;
            });
  table.add(adm_ids::kCmdRefresh, [this](int) { OnRefresh(); },
            [](int) { return AdmCurrentCategory() >= 0 && AdmCurrentCategory() < kAdmCategoryCount; });
  table.add(kListCmdCopy, [this](int) { OnCopy(); }, [this, categorySelected](int) {
    if (!categorySelected() || !HasObjectSheet(AdmCurrentCategory())) return false;
    UpdateCommandStates(nullptr);
    return states_.copy != 0;
  });
  table.add(kListCmdUpdate, [this](int) { OnUpdate(); }, [this, categorySelected](int) {
    if (!categorySelected() || !HasObjectSheet(AdmCurrentCategory())) return false;
    UpdateCommandStates(nullptr);
    return states_.update != 0;
  });
  table.add(kListCmdSummary, [this](int) { OnSummary(); }, [this, categorySelected](int) {
    return categorySelected() && SummaryEnabled();
  });
  table.add(kListCmdExport, [this](int) { listExport(this); }, [this, categorySelected](int) {
    if (!categorySelected() || !AdmCanExportCategory(AdmCurrentCategory())) return false;
    UpdateCommandStates(nullptr);
    return states_.exportFlag != 0;
  });
}

void CAdminListView::addViewCommands() {
  // These tests read states_ as it stands, except for summary, which refreshes it. ShowContextMenu
  // must therefore call UpdateCommandStates before it asks them.
  commands_.add(kListMenuDelete,
                [this](int) {
                  if (EnsureListsLoaded(this, AdmCurrentCategory()) != 0) DeleteSelected();
                },
                [this](int) { return states_.del != 0; });
  commands_.add(kListMenuCopy, [this](int) { OnCopy(); },
                [this](int) { return HasObjectSheet(AdmCurrentCategory()) && states_.copy != 0; });
  commands_.add(kListCmdUpdate, [this](int) { OnUpdate(); },
                [this](int) { return HasObjectSheet(AdmCurrentCategory()) && states_.update != 0; });
  commands_.add(kListMenuView, [this](int) { OnView(); },
                [this](int) { return HasObjectSheet(AdmCurrentCategory()) && states_.view != 0; });
  commands_.add(kListCmdSummary, [this](int) { OnSummary(); }, [this](int) { return SummaryEnabled(); });
  commands_.add(kListCmdExport, [this](int) { listExport(this); },
                [this](int) { return AdmCanExportCategory(AdmCurrentCategory()) && states_.exportFlag != 0; });
}

bool CAdminListView::SummaryEnabled() {
  const int category = AdmCurrentCategory();
  // The command is off while the category's summary dialog is open, so there is at most one for
  // each category.
  if (!AdmHasSummaryDialog(category) || AdmSummaryDialog(category) != nullptr) return false;
  UpdateCommandStates(nullptr);
  return states_.summary != 0;
}

void CAdminListView::OnSummary() {
  const int category = AdmCurrentCategory();
  // The test is repeated here, so a second request does nothing while the dialog is open.
  if (!SummaryEnabled()) return;
  if (EnsureListsLoaded(this, category) != 0) AdmStartSummaryDialog(category);
}

// A category listed here needs its branch in runObjectSheet too; otherwise its commands would be
// enabled and open nothing. The value -1, for no category, gives false.
bool CAdminListView::HasObjectSheet(int category) {
  if (category == kAdmDistribDefs || category == kAdmDistribGroups) return true;
  return category == kAdmUsers || category == kAdmGroups || category == kAdmStorageSets || category == kAdmPrinters ||
         category == kAdmApplGroups || category == kAdmApplications || category == kAdmFolders;
}

bool CAdminListView::HasAddSheet(int category) { return HasObjectSheet(category); }

// Gives the row of the single selected server that has no open session, or -1. Deleting and
// viewing a definition from the list both depend on it.
int CAdminListView::SelectedIdleServerRow() {
  CAdminTreeView* tree = CAdminTreeView::Instance();
  const std::vector<int> selected = selectedRows();
  if (tree == nullptr || selected.size() != 1) return -1;
  const AdmListRow& r = row(selected.front());
  // Object rows have no tree item, and rows of other tree items have another kind code; neither
  // counts as a server.
  if (!r.treeItem.IsOk() || tree->GetItemKindCode(r.treeItem) != 100) return -1;
  // Not the server of the tree's node with an open session (by name).
  AdmServerNode* node = tree->FindNode(r.name);
  // A node with an open session rules the row out only if that session's server name equals the
  // row's name.
  if (node != nullptr && node->session != nullptr && std::string(node->session->serverName) == r.name) return -1;
  return selected.front();
}

namespace {

// Runs the category's sheet in the mode with the lists it needs; the list's
// carriage-control flag is off while a sheet may write a change report.
int runObjectSheet(CAdminListView* view, int category, int mode) {
  // Here 0 means that the sheet was never opened because a list was missing.
  if (view->EnsureListsLoaded(view, category) == 0) return 0;
  // The flag is set back to 1 after the sheet, not to its earlier value. A return added between
  // the two assignments would leave it off.
  AdmReport().carriageControl = 0;
  int result = 0;
  // At most one of these tests matches, and each function's result is kept only for its own
  // category.
  if (category == kAdmStorageSets) result = AdmRunStorageSetDialog(CMainFrame::Instance(), mode);
  if (category == kAdmPrinters) result = AdmRunPrinterSheet(CMainFrame::Instance(), mode);
  if (category == kAdmUsers) result = AdmRunUserSheet(CMainFrame::Instance(), mode);
  if (category == kAdmGroups) result = AdmRunGroupSheet(CMainFrame::Instance(), mode);
  if (category == kAdmApplGroups) result = AdmRunApplGroupSheet(CMainFrame::Instance(), mode);
  if (category == kAdmApplications) result = AdmRunApplSheet(CMainFrame::Instance(), mode);
  if (category == kAdmFolders) result = AdmRunFolderSheet(CMainFrame::Instance(), mode);
  if (category == kAdmDistribDefs) result = AdmRunDistribDefDlg(CMainFrame::Instance(), mode);
  if (category == kAdmDistribGroups) result = AdmRunDistribGroupDlg(CMainFrame::Instance(), mode);
  AdmReport().carriageControl = 1;
  return result;
}

}  // namespace

void CAdminListView::OnAdd() {
  const int category = AdmCurrentCategory();
  if (!HasAddSheet(category)) return;
  wxWindow* focus = wxWindow::FindFocus();
  // An index left from an earlier addition would otherwise scroll the list to the wrong row when
  // this sheet is cancelled.
  lastAdded_ = -1;
  runObjectSheet(this, category, kAdmSheetAdd);
  ShowRowCount();
  // The range is tested again because rows may have changed while the sheet was open.
  if (lastAdded_ >= 0 && list_ != nullptr && lastAdded_ < list_->GetItemCount()) list_->EnsureVisible(lastAdded_);
  if (focus != nullptr) focus->SetFocus();
}

void CAdminListView::OnCopy() {
  const int category = AdmCurrentCategory();
  // The sheet takes its starting values from the selected object, so there has to be exactly one.
  if (!HasObjectSheet(category) || selectedRows().size() != 1) return;
  wxWindow* focus = wxWindow::FindFocus();
  lastAdded_ = -1;
  runObjectSheet(this, category, kAdmSheetAddFromSelected);
  ShowRowCount();
  if (lastAdded_ >= 0 && list_ != nullptr && lastAdded_ < list_->GetItemCount()) list_->EnsureVisible(lastAdded_);
  if (focus != nullptr) focus->SetFocus();
}

void CAdminListView::OnUpdate() {
  const int category = AdmCurrentCategory();
  // Only the sheet's existence and the single selection are tested here; the right to update is
  // left to the command's enabling.
  if (!HasObjectSheet(category) || selectedRows().size() != 1) return;
  runObjectSheet(this, category, kAdmSheetUpdate);
  if (list_ != nullptr) list_->SetFocus();
}

void CAdminListView::OnView() {
  CAdminTreeView* tree = CAdminTreeView::Instance();
  if (tree != nullptr && tree->IsRootSelected()) {
    // A server row: its definition.
    const int server = SelectedIdleServerRow();
    // The server is passed by name, cut to 60 characters. The temporary string lives until the
    // call returns, which is as long as its c_str() may be used.
    if (server >= 0) tree->UpdateServer(row(server).name.substr(0, 60).c_str());
    // With the servers listed, the method ends here even if no row qualifies, because no object
    // sheet applies to them.
    return;
  }
  const int category = AdmCurrentCategory();
  if (!HasObjectSheet(category) || selectedRows().size() != 1) return;
  runObjectSheet(this, category, kAdmSheetView);
  if (list_ != nullptr) list_->SetFocus();
}

void CAdminListView::ShowContextMenu(const wxPoint& screenPoint) {
  if (list_ == nullptr) return;
  int flags = 0;
  // HitTest expects coordinates of the list's client area, while the point arrives in screen
  // coordinates.
  const long hit = list_->HitTest(list_->ScreenToClient(screenPoint), flags);
  // The row under the point decides which menu appears, and no row means no menu. The commands
  // themselves then work on the selected rows.
  if (hit < 0 || hit >= rowCount()) return;
  // Rows of servers and categories have the tree's menus.
  if (const wxTreeItemId item = row(static_cast<int>(hit)).treeItem; item.IsOk()) {
    if (CAdminTreeView* tree = CAdminTreeView::Instance()) {
      // The tree's menus are told how many rows are selected, as they cannot see that from the one
      // item passed.
      const int count = static_cast<int>(selectedRows().size());
      if (tree->GetItemKindCode(item) == 100)
        tree->OnServerMenu(screenPoint, row(static_cast<int>(hit)).name, item, count);
      else
        tree->OnCategoryMenu(screenPoint, item, count);
    }
    return;
  }
  // This must come before the loop below, whose isEnabled calls read the flags computed here.
  UpdateCommandStates(nullptr);
  std::unique_ptr<wxMenu> menu(ostrell::ui::loadPopupMenu(kListMenuObject));
  if (menu == nullptr) return;
  // An id that the loaded menu does not contain is skipped, so the menu may hold fewer commands
  // than this list.
  for (int command : {kListMenuCopy, kListCmdUpdate, kListMenuDelete, kListCmdSummary, kListCmdExport, kListMenuView})
    if (wxMenuItem* item = menu->FindItem(command)) item->Enable(commands_.isEnabled(command));
  if (AdmListPopupHook()) {
    const int chosen = AdmListPopupHook()(menu.get());
    // With the hook no real menu is on the screen, so the command runs at once instead of through
    // CallAfter.
    if (chosen != wxID_NONE) commands_.run(chosen);
    return;
  }
  // The chosen command runs once the menu is down: a sheet opened while
  // the toolkit still takes the menu down would leave it on the screen.
  const int chosen = GetPopupMenuSelectionFromUser(*menu, ScreenToClient(screenPoint));
  // The id is captured by value, because the menu is already gone when the command runs.
  if (chosen != wxID_NONE) CallAfter([this, chosen] { commands_.run(chosen); });
}

void CAdminListView::onContextMenu(wxContextMenuEvent& event) {
  wxPoint at = event.GetPosition();
  // From the keyboard: the focused row's place.
  if (at == wxDefaultPosition && list_ != nullptr) {
    // The point lies 8 pixels right and 4 down from the row's corner, so that ShowContextMenu hits
    // this very row. A row at (0, 40) gives (8, 44) before the conversion to screen coordinates.
    wxRect r;
    const int focused = focusedRow();
    if (focused >= 0 && list_->GetItemRect(focused, r)) at = list_->ClientToScreen(r.GetPosition() + wxPoint(8, 4));
  }
  ShowContextMenu(at);
}

// True means that the key is used up; false lets onKeyDown pass it on to the control.
bool CAdminListView::HandleListKey(int keyCode) {
  switch (keyCode) {
    case WXK_TAB:
      if (CAdminTreeView* tree = CAdminTreeView::Instance()) tree->treeControl()->SetFocus();
      return true;
    case WXK_DELETE:
      // With no category selected the loading call gives 1, so the key reaches DeleteSelected for
      // server rows too. If loading fails, the key is still used up.
      if (EnsureListsLoaded(this, AdmCurrentCategory()) != 0) DeleteSelected();
      return true;
    case WXK_UP:
    case WXK_DOWN:
      // After the control has moved the selection.
      CallAfter([this] { UpdateToolbar(); });
      // False is essential here: the control has to receive the arrow key to move the selection
      // that the queued toolbar update then reads.
      return false;
    default:
      return false;
  }
}

void CAdminListView::onKeyDown(wxKeyEvent& event) {
  // Keys with a modifier, such as Shift+Down or Shift+Tab, bypass HandleListKey and go straight to
  // the control.
  if (event.GetModifiers() == wxMOD_NONE && HandleListKey(event.GetKeyCode())) return;
  event.Skip();
}
