// The main window of the end-user client: the tabbed document area, menu 2,
// toolbar 2, the five status panes and the slot of the page thumbnail bar;
// where it goes on the screen, the toolbar's saved state and customisation,
// and the close sequence that writes the frame's preferences back.
//
// On GTK the document windows are tabs (wxAuiMDIParentFrame): cascade and
// tile act on the tabs as closely as they can and a document window cannot
// be minimised. The toolbar of GTK has no customisation of its own, so the
// button list is kept in TOOLBAR_STATE in a text form of ours and a small
// dialog over the saved buttons answers what the customisation asks.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/aui/tabmdi.h>
#include <wx/bitmap.h>
#include <wx/eventfilter.h>
#include <wx/timer.h>

#include "platform/ui/commands.h"
#include "platform/ui/status_panes.h"
#include "tav/gui/env/app_state.h"

class wxStatusBar;
class wxToolBar;
class wxWindow;

// Numbers of the frame's bars (the commands that show and hide them; the
// windows themselves take ids of their own, as wx keeps window ids below 32768).
inline constexpr int kGuiToolbarId = 59392;
inline constexpr int kGuiStatusBarId = 59393;
inline constexpr int kGuiStatusTimerId = 1;
inline constexpr int kGuiStatusTimerMs = 100;
// Ticks without any activity after which the status timer rests (2 s).
inline constexpr int kGuiStatusQuietTicks = 20;
inline constexpr int kGuiMainMenu = 2;
inline constexpr int kGuiMainToolbar = 2;

// ---- Placement (pure: the tests call it without a display) ----

struct GuiFramePlacement {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const GuiFramePlacement&) const = default;
};

// Where the frame goes: MAINSIZE ("x,y,cx,cy", possibly partial or empty) on
// a virtual screen of virtualWidth x virtualHeight, then /W (windowSwitch,
// nullptr when not given) in percent of the primary screen.
GuiFramePlacement GuiPlaceMainFrame(const std::string& mainSize, int virtualWidth, int virtualHeight,
                                    const char* windowSwitch, int primaryWidth, int primaryHeight);

// ---- Thumbnail-bar state (SHOWTHUMBNAILS) ----

struct GuiThumbnailState {
  // Positions 1..14 of SHOWTHUMBNAILS, with their defaults.
  std::array<int, 14> values{0, 0, 1, 0, 0, 1, 0, 1, -1, 1, 0, 0, -1, -1};
  int& shown() { return values[0]; }
  int& vertical() { return values[6]; }
  int& rows() { return values[7]; }
  int& cells() { return values[8]; }
  int& dockSide() { return values[9]; }
  int& floatLeft() { return values[10]; }
  int& floatTop() { return values[11]; }
};

// Reads up to fourteen comma-separated numbers (stopping at the first missing
// one) over the defaults, and bounds the rows and the cell count.
GuiThumbnailState GuiParseThumbnailState(const std::string& text);
std::string GuiFormatThumbnailState(const GuiThumbnailState& state);

// ---- Toolbar position (TOOLBAR_ALIGN) ----

struct GuiToolbarAlign {
  int side = 0;  // 0 top, 1 bottom, 2 left, 3 right, 4 floating
  int x = 0, y = 0;
  bool vertical = false;
};
GuiToolbarAlign GuiParseToolbarAlign(const std::string& text, bool rightToLeft);

// ---- Toolbar buttons and their saved state (TOOLBAR_STATE) ----

// One button as the toolbar customisation sees it (command 0: a separator).
struct GuiToolButton {
  int command = 0;
  int image = -1;  // index into the toolbar's pictures, -1 for none
  bool enabled = true;
  bool separator() const { return command == 0; }
  bool operator==(const GuiToolButton&) const = default;
};

// Classes of command ids the customisation treats apart.
enum class GuiButtonClass { kOther, kUserButton, kExternalApp, kExternalLib, kRelatedTool, kCustomCommand };
GuiButtonClass GuiClassifyButton(int command);
// Query insert / query delete: only buttons of no added group may move.
bool GuiButtonMayCustomise(int command);

// Our text form of the button list: commands separated by commas, 0 for a
// separator. Reading skips what does not parse; nothing is trusted.
std::string GuiFormatToolbarState(const std::vector<int>& commands);
std::vector<int> GuiParseToolbarState(const std::string& text);

// /I: "n[,library[,resource]]".
struct GuiUserItemsSwitch {
  int count = 1;     // 1..5
  int rawCount = 0;  // n as given (0 when absent)
  std::string library;
  int resource = 0;  // 0 when absent
};
GuiUserItemsSwitch GuiParseUserItems(const std::string& value);

// Tooltips are cut to the tooltip's 79 characters (at a character boundary).
std::string GuiCutTooltip(const std::string& text);

// The toolbar after the customisation dialog: items are the commands the
// dialog listed (0 for a separator), order is the dialog's answer (an index,
// or its complement for an item left unticked). A button of an added group
// keeps the place it had: it may be neither inserted nor deleted.
std::vector<int> GuiCustomisedToolbar(const std::vector<int>& items, const std::vector<int>& order,
                                      const std::vector<int>& current);

// ---- Hooks that later parts of the client fill ----

struct GuiMainFrameHooks {
  std::function<void()> stopPrintThread;            // close step 3
  std::function<void()> releaseExternalProcesses;   // close step 4
  std::function<bool()> loggedOn;                   // close step 5 (unset: the application's hook)
  // Close step 10: marks the queued jobs and the current one cancelled and
  // signals the queue; called with the print-queue mutex already held.
  std::function<void()> cancelPrintJobs;
  std::function<bool()> printThreadRunning;         // close step 10 wait (false when unset)
  std::function<bool(wxToolBar*)> addToolButtons;   // create step 9: false ends the creation
  // Create step 10. Unset: no bar yet (its settings are still read and
  // written back); a null answer ends the creation.
  std::function<wxWindow*(wxWindow* frame)> createThumbnailBar;
  std::function<std::string(int command)> buttonCaption;  // user-button captions and tool texts
  std::function<std::string(int command)> tooltipText;    // custom commands (their first step and so on)
  std::function<bool()> pdfPrintBusy;               // OnSetCursor
};
GuiMainFrameHooks& GuiFrameHooks();

class CMainFrame : public wxAuiMDIParentFrame {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Builds the frame from menu 2 / toolbar 2 at the placement of MAINSIZE and
  // /W; false when the frame cannot be built (the caller then ends).
  bool Create(const wxString& title);

  // Whether MAINSIZE was empty at start: the application shows the frame
  // maximised then (the /W state aside).
  bool StartMaximised() const { return startMaximised_; }

  wxToolBar* ToolBar() const { return toolBar_; }
  wxStatusBar* StatusBar() const { return statusBar_; }
  ostrell::ui::StatusPanes* StatusPanes() const { return statusPanes_.get(); }
  wxWindow* ThumbnailBar() const { return thumbnailBar_; }
  GuiThumbnailState& ThumbnailState() { return thumbnails_; }

  // The saved buttons (the customisation offers these).
  const std::vector<GuiToolButton>& SavedButtons() const { return savedButtons_; }
  // The commands on the toolbar, in order (0 for a separator).
  std::vector<int> ToolbarCommands() const;

  // The toolbar customisation's questions.
  bool OnQueryInsert(int command) const { return GuiButtonMayCustomise(command); }
  bool OnQueryDelete(int command) const { return GuiButtonMayCustomise(command); }
  void OnToolbarReset();
  // Button info for the customisation: false when i lies beyond the saved buttons.
  bool GetButtonInfo(size_t i, GuiToolButton* button, std::string* text) const;
  std::string TooltipText(int command) const;
  // Shows the customisation dialog (the toolbar's context menu runs it).
  void CustomiseToolbar();

  // The status-pane text of pane 0 from the status stack (timer 1).
  void UpdateStatusFromStack();
  // Whether timer 1 runs now: it rests while nothing happens.
  bool StatusTimerRunning() const { return statusTimer_.IsRunning(); }

  // The frame's command table: the application commands are in it; the
  // frame's own commands join it as they are built.
  ostrell::ui::CommandTable& Commands() { return commands_; }
  // The placement of the restored frame, as the close sequence writes it.
  GuiFramePlacement NormalPlacement() const { return normalPlacement_; }
  // Sets the tooltips again (after a user button got its caption).
  void RefreshTooltips();
  // With no folder window in front, the keys go to the document shown.
  void SetFocus() override;

 private:
  void OnCloseWindow(wxCloseEvent& event);
  void OnSizeEvent(wxSizeEvent& event);
  void OnMoveEvent(wxMoveEvent& event);
  void OnIconizeEvent(wxIconizeEvent& event);
  void OnMaximizeEvent(wxMaximizeEvent& event);
  void OnKeyDownEvent(wxKeyEvent& event);
  void OnActivateEvent(wxActivateEvent& event);
  void OnSysColourChanged(wxSysColourChangedEvent& event);
  void OnSetCursorEvent(wxSetCursorEvent& event);
  void OnTimerEvent(wxTimerEvent& event);
  // Something happened that may change what the panes show: the status timer
  // runs again.
  void Wake();

  bool BuildBars();
  bool AddUserButtons();
  void RemoveAddedButtons();
  void SaveFrameSettings();
  void RebuildToolbar(const std::vector<int>& commands);
  void AddSavedButton(size_t index);
  void LayOutClientArea();
  void RememberPlacement();
  void OnMenuOpenEvent(wxMenuEvent& event);
  // What no window answered for: a toolbar button whose command has no one
  // to run it now (no document, logged off) is greyed, as it cannot run.
  bool TryAfter(wxEvent& event) override;
  // The document windows listed at the end of the Window menu.
  void UpdateWindowMenuList();

  wxToolBar* toolBar_ = nullptr;
  wxStatusBar* statusBar_ = nullptr;
  std::unique_ptr<ostrell::ui::StatusPanes> statusPanes_;
  wxWindow* thumbnailBar_ = nullptr;
  GuiThumbnailState thumbnails_;
  std::vector<GuiToolButton> savedButtons_;
  std::vector<GuiToolButton> resourceButtons_;  // toolbar 2 as loaded
  std::vector<wxBitmap> images_;                // the toolbar's pictures, by image index
  ostrell::ui::CommandTable commands_;
  wxTimer statusTimer_;
  // The status timer stops after a quiet while, so an idle client is not
  // woken ten times a second for panes that cannot change; any input, command,
  // posted call or socket event starts it again.
  class ActivityWatch : public wxEventFilter {
   public:
    explicit ActivityWatch(CMainFrame* frame) : frame_(frame) {}
    int FilterEvent(wxEvent& event) override;

   private:
    CMainFrame* frame_;
  };
  ActivityWatch activity_{this};
  bool watching_ = false;
  int quietTicks_ = 0;
  GuiFramePlacement normalPlacement_;
  bool startMaximised_ = false;
  wxDECLARE_EVENT_TABLE();
};

// The process-wide main-frame pointer, or null.
CMainFrame* GuiMainFrame();

