// The right pane of the administration client: the object list. With the
// root of the server tree selected it lists the servers, with a server its
// categories, with a category that category's objects on that server.
//
// The rows are the view's own (name, description, tree item, image), kept in
// display order. The report style shows them through a virtual list control,
// so a list of a hundred thousand users costs no more than the rows painted;
// the other styles use a plain list control filled with the names. The
// control is made again when the style moves between the two.
#pragma once

#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/treebase.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/commands.h"

class wxImageList;
class wxMenu;
class wxStaticText;
class CMainFrame;

struct AdmListRow {
  std::string name;
  std::string description;
  bool hasDescription = false;  // object rows; node rows have none
  wxTreeItemId treeItem;        // node rows: the tree item the row stands for
  int image = 0;
};

// The flags of the list's commands, recomputed before each use from the
// category, the selection and the logged-on administrator's authority.
struct AdmCommandStates {
  int copy = 0;
  int update = 0;
  int del = 0;
  int view = 0;
  int summary = 0;
  int exportFlag = 0;
};
// The add command's flag, which the tree's new command reads too.
int& AdmAddAllowed();
// Deletions admitted at once.
inline constexpr int kAdmDeleteRowsMax = 499;

// The warning sound of a refused command; unset: the toolkit's bell.
std::function<void()>& AdmListBeepHook();
// Tracks a context menu and answers the command chosen (wxID_NONE for
// none); unset: the menu shows at the point. Tests put their own in.
std::function<int(wxMenu*)>& AdmListPopupHook();

// List styles, as the list-view style numbers.
enum AdmListStyle : int { kAdmStyleIcon = 0, kAdmStyleReport = 1, kAdmStyleSmallIcon = 2, kAdmStyleList = 3 };

inline constexpr size_t kAdmFindHistoryMax = 32;
inline constexpr int kAdmImageCount = 13;
// Lists from this many rows are made and sorted on a worker.
inline constexpr size_t kAdmBackgroundListRows = 20000;

class CAdminListView : public wxPanel {
 public:
  CAdminListView(wxWindow* parent, CMainFrame* frame);
  ~CAdminListView() override;
  // The process's object list, or null.
  static CAdminListView* Instance();

  // Rows. An empty name adds nothing and answers 1.
  int AddObjectRow(int index, const char* name, int image, const char* description);
  int AddNodeRow(int position, const char* name, int image, wxTreeItemId item);
  void ClearList();
  // The row's description (column 1) becomes the text; out of range: nothing.
  void SetRowDescription(int index, const char* description);
  // The row's name (column 0), as SetRowDescription.
  void SetRowName(int index, const char* name);
  void SetNameColumnHeader(int column, const std::string& text);
  void SetDescriptionColumn(const std::string& header);
  void RemoveDescriptionColumn();
  // 0 before a loader fills the list, 1 after it.
  void ShowList(int flag);
  // Sorts the rows a loader added while the list is hidden; it touches no
  // window, so a loader's worker may call it.
  void SortLoadedRows();
  void SetStatusText(const std::string& text);
  void ShowRowCount();

  void SetIconStyle();
  void SetSmallIconStyle();
  void SetListStyle();
  void SetReportStyle();
  int GetViewStyle() const;

  void SelectAll();
  void InvertSelection();
  void FocusFirstRow();
  void SetServerRowImage(int image, wxTreeItemId item);
  void OpenSelected();

  // ---- The list's commands ----
  // Removes the row of the list (its selection state goes with it).
  void DeleteRow(int index);
  void UpdateCommandStates(const char* serverName = nullptr);
  int GetExportEnabled();
  // Loads the lists the category's commands need: 1 when they are there.
  int EnsureListsLoaded(wxWindow* window, int category);
  void DeleteSelected();
  void StartDeleteDialog();
  // The summary of the selected objects: its dialog, when the category has one.
  bool SummaryEnabled();
  void OnSummary();
  void OnRefresh();
  void UpdateToolbar();
  // Puts the list's commands in the main frame's table.
  void AddFrameCommands(ostrell::ui::CommandTable& table);
  // Whether the category's objects have their sheet or dialog in the program.
  static bool HasObjectSheet(int category);
  // Whether New opens the category's sheet.
  static bool HasAddSheet(int category);
  // Add, copy, update and view of the selected object in its sheet.
  void OnAdd();
  void OnCopy();
  void OnUpdate();
  void OnView();
  // With the servers listed: the one selected server row that is not the
  // selected node's logged-on server, or -1.
  int SelectedIdleServerRow();
  const AdmCommandStates& commandStates() const { return states_; }
  // The view's own commands (its context menu).
  ostrell::ui::CommandTable& commands() { return commands_; }
  void ShowContextMenu(const wxPoint& screenPoint);
  // The keys the list takes from its control: true when the key was taken.
  bool HandleListKey(int keyCode);

  // A click on a column header.
  void SortColumn(int column);
  // A typed character: true when the view took it (letters and digits).
  bool TypeAhead(int character);

  void AddFindHistory(const char* text);
  // Newest first.
  const std::deque<std::string>& FindHistory() const { return findHistory_; }
  // Writes the history to the settings (FIND1 the oldest); done when the view goes.
  void SaveFindHistory();
  // Puts the entry at index at the head, keeping the order of the others.
  void MoveFindHistoryToHead(size_t index);
  // What the find dialog leaves for the next find.
  int& FindMatchCase() { return findMatchCase_; }
  std::string& CurrentFindText() { return currentFindText_; }

  // Application data types whose label text the library has: (text, letter).
  const std::vector<std::pair<int, char>>& DocTypes() const { return docTypes_; }

  // State for the main frame and for tests.
  wxListCtrl* listControl() const { return list_; }
  int rowCount() const { return static_cast<int>(rows_.size()); }
  const AdmListRow& row(int index) const { return *rows_[static_cast<size_t>(index)]; }
  int lastAddedRow() const { return lastAdded_; }
  void setLastAddedRow(int row) { lastAdded_ = row; }
  bool hasDescriptionColumn() const { return hasDescription_; }
  int sortDirection(int column) const { return direction_[column == 0 ? 0 : 1]; }
  std::vector<int> selectedRows() const;
  void selectRow(int row, bool select);
  int focusedRow() const;
  std::string columnHeader(int column) const { return headers_[column == 0 ? 0 : 1]; }
  std::string statusText() const;
  // Remembers the widths of the two columns in the frame (report style with two columns).
  void rememberColumnWidths();
  // The item data of every row goes (the frame's close).
  void freeRows();

 private:
  class VirtualList;
  void createControl(int style);
  void fillControl();
  void applyColumns();
  void changeStyle(int style);
  void sortPendingRows();
  void dropRows();
  void refreshRows();
  int clientWidthPercent94() const;
  void onSize(wxSizeEvent& event);
  void onColumnClick(wxListEvent& event);
  void onActivated(wxListEvent& event);
  void onBeginDrag(wxListEvent& event);
  void onChar(wxKeyEvent& event);
  void onKeyDown(wxKeyEvent& event);
  void onContextMenu(wxContextMenuEvent& event);
  void addViewCommands();
  void beep();

  CMainFrame* frame_;
  wxStaticText* status_ = nullptr;
  wxListCtrl* list_ = nullptr;
  std::unique_ptr<wxImageList> small_;
  std::unique_ptr<wxImageList> large_;
  std::vector<std::unique_ptr<AdmListRow>> rows_;
  std::string headers_[2];
  bool hasDescription_ = false;
  int direction_[2] = {-1, -1};
  int lastAdded_ = -1;
  bool sortAscending_ = false;
  bool hidden_ = false;
  bool pendingSort_ = false;
  int styleBeforeHide_ = kAdmStyleReport;
  std::deque<std::string> findHistory_;
  int findMatchCase_ = 0;
  std::string currentFindText_;
  std::vector<std::pair<int, char>> docTypes_;
  bool dragging_ = false;
  std::thread reaper_;
  AdmCommandStates states_;
  ostrell::ui::CommandTable commands_{this};
};
