// The administration client's one top-level window: a toolbar, a status bar
// and a splitter with the server tree on the left and the object list on the
// right. It restores and saves the window's placement, the pane widths, the
// list's column widths and style ([Misc] ADM_MAINSIZE, ADM_PANESIZES,
// ADM_COLUMNWIDTHS, ADM_VIEWSTYLE of the program's key), owns the view-style
// and selection commands, and logs off every server when it closes.
#pragma once

#include <wx/frame.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/commands.h"
#include "platform/ui/status_panes.h"

class wxSplitterWindow;
class wxStatusBar;
class wxToolBar;
class CAdminTreeView;
class CAdminListView;

// The values of the settings, parsed; nothing for a value that lacks a number.
struct AdmPlacement {
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<AdmPlacement> AdmParseMainSize(const std::string& text);
// Two numbers "a,b"; nothing unless both are there.
std::optional<std::pair<int, int>> AdmParsePair(const std::string& text);
// "REPORT", "LIST", "SMALLICON", "ICON"; anything else is the report style.
int AdmParseViewStyle(const std::string& text);
const char* AdmViewStyleName(int style);

// The frame's size notifications: maximised is the new state; minimised from
// maximised is set when the window is minimised while it was maximised.
struct AdmWindowState {
  bool maximised = false;
  bool minimisedFromMaximised = false;
  bool minimised = false;
};
AdmWindowState AdmNextWindowState(AdmWindowState state, bool nowMaximised, bool nowMinimised);

class CMainFrame : public wxFrame {
 public:
  CMainFrame();
  ~CMainFrame() override;
  // PreCreateWindow, OnCreate and OnCreateClient: false when the toolbar or
  // the status bar cannot be made (the frame is then not usable).
  bool Create(const wxString& title, bool startMaximised);
  static CMainFrame* Instance();

  CAdminTreeView* tree() const { return tree_; }
  CAdminListView* list() const { return list_; }
  ostrell::ui::StatusPanes* panes() const { return panes_.get(); }
  wxSplitterWindow* splitter() const { return splitter_; }
  ostrell::ui::CommandTable& commands() { return commands_; }

  // Remembered values the panes read and change.
  int leftPaneWidth = 0;
  int rightPaneWidth = 0;
  int columnWidths[2] = {0, 0};
  int listStyle = 1;
  bool dragImageHidden = false;
  bool maximised = false;
  bool minimisedFromMaximised = false;

  // The close sequence (also run by the close event).
  void OnCloseFrame();

 private:
  bool createBars();
  void createClient();
  void addCommands();
  void onClose(wxCloseEvent& event);
  void onSize(wxSizeEvent& event);
  void onIconize(wxIconizeEvent& event);
  void onMaximize(wxMaximizeEvent& event);
  void trackState();

  ostrell::ui::CommandTable commands_;
  std::unique_ptr<ostrell::ui::StatusPanes> panes_;
  wxStatusBar* statusBar_ = nullptr;
  wxToolBar* toolBar_ = nullptr;
  wxSplitterWindow* splitter_ = nullptr;
  CAdminTreeView* tree_ = nullptr;
  CAdminListView* list_ = nullptr;
  wxRect restored_;
  bool minimised_ = false;
  bool closed_ = false;
};
