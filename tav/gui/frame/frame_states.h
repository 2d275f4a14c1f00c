// Whether each command of the main frame is enabled and checked. The rules
// are one table of data over a record of the facts they look at, so the
// table is walked without a window or a session; the frame fills the record
// from the client's state when the toolkit asks (wxUpdateUIEvent).
//
// Also here: the update work that goes beyond enabling - the recent-server
// submenu under the logon item, the hit-count pane, and the folder filter of
// the external tools.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct GuiPreferences;
class CMainFrame;
class wxMenu;

// A tool's folder filter: FOLDERS (exclude false) or EXCLUDEFOLDERS (true).
struct GuiToolFolderFilter {
  std::vector<std::string> names;
  bool exclude = false;
};

// A name ending in '*' matches every folder name that starts with what comes
// before it; any other name must equal the folder name (case matters). No
// names: every folder.
bool GuiToolAppliesToFolder(const GuiToolFolderFilter& filter, const std::string& folderName);

// What an external tool or related-document entry needs of its table entry.
struct GuiToolState {
  int doc = 0;  // 1 document context, 2 folder window with a selection, 3 either, else none
  GuiToolFolderFilter folders;
};

// Everything the state table looks at.
struct GuiFrameConditions {
  bool busy = false;  // user input disabled
  bool loggedOn = false;
  bool logonInProgress = false;
  bool logoffAllowed = true;
  bool passwordChangeAllowed = true;
  int folderCount = 0;        // folders the user may open
  int openFolders = 0;
  int mostOpenFolders = 10;
  bool noFolderClose = false; // /Z
  bool folderWindow = false;  // an active folder window exists
  bool folderShown = false;
  int openDocs = 0;
  bool docView = false;       // a current document view exists
  char docType = 0;           // the view's document type
  int selected = 0;
  int hits = 0;
  bool printerExists = false;
  bool mastering = false;
  bool mail = false;
  bool customCommands = false;
  bool toolbarVisible = true;
  bool cancelableWait = false;
  bool thumbnailBar = false;
  std::array<int, 6> thumbnails{};  // options 1..6
  // Facts of the folder window's folder and its criteria.
  bool mayAddNamedQueries = false;
  bool usesNamedQueries = false;
  int namedQueries = 0;
  bool mayEditPrivateQueries = false;
  int privateQueries = 0;
  bool mayEditPublicQueries = false;
  int publicQueries = 0;
  bool focusInDisplayFieldRow = false;
  bool clipboardHasText = false;
  bool focusIsLastValueField = false;
  bool valueFieldIsInList = false;   // the last value field belongs to an IN or NOT IN criterion
  bool specialQueryField = false;
  bool viewEnablesMail = false;
  std::array<bool, 5> userItemWindows{};
  std::string docFolder;             // folder of the document view's document
  std::string folderWindowFolder;    // folder of the folder window
  // The external tool or related-document entry of a command, if any.
  std::function<std::optional<GuiToolState>(int command)> tool;
  const GuiPreferences* prefs = nullptr;  // required for the check marks
};

// The answer for one command. check: -1 leaves the mark alone.
struct GuiFrameCommandState {
  bool known = false;
  bool enabled = false;
  int check = -1;
};
GuiFrameCommandState GuiFrameCommandStateFor(int command, const GuiFrameConditions& c);
// True when the table gives the command a check rule.
bool GuiFrameStateHasCheck(int command);
// Every command range of the table (first, last), for the tests that walk it.
std::vector<std::pair<int, int>> GuiFrameStateRanges();

// ---- Filling the conditions from the running client ----

// Facts that later windows (folder window, document view, tools, DDE)
// provide; unset ones answer "no".
struct GuiFrameStateHooks {
  std::function<void(GuiFrameConditions&)> folderFacts;  // selected, hits, named queries, focus, folder name
  std::function<void(GuiFrameConditions&)> viewFacts;    // docView, docType, docFolder, viewEnablesMail
  std::function<std::optional<GuiToolState>(int command)> tool;
  std::function<bool(int item)> userItemHasWindow;       // 0..4
  std::function<bool()> printerExists;
  std::function<bool()> mailAvailable;
  std::function<bool()> clipboardHasText;
};
GuiFrameStateHooks& GuiFrameStateHooksTable();

GuiFrameConditions GuiCurrentFrameConditions();

// ---- Update work beyond enabling ----

// The hit-count text of pane 33501.
std::string GuiHitCountText(std::optional<long> hits);
// Pane 0 from the status stack unless a cancelable wait runs, and pane 33501.
void GuiUpdateFramePanes(CMainFrame* frame, std::optional<long> hits);
// The hit count of the active folder window, or nothing without one.
std::optional<long> GuiActiveFolderHits();
// Empties and refills the submenu after the logon item of the file menu with
// the unified servers ("%s...", ids from 34100); greys it when logon is
// disabled or nothing was inserted. Answers the number of servers inserted.
int GuiUpdateRecentServerMenu(wxMenu* fileMenu, bool logonEnabled);
