// What the two graphical indexer windows (line data and PDF) do alike:
// where the window stood when it closed last, the question whether to keep
// the changes, the toolbar and the status bar with its panes and command
// prompts, the help key, the definition list kept in the window's top-right
// corner and held still while one of the window's dialogs runs, the context
// menu, and find's walk over the pages. Each window keeps its own state and
// hands these what they work on.
//
// GUI thread only.
#pragma once

#include <wx/gdicmn.h>

#include <functional>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class wxMenu;
class wxStatusBar;
class wxTopLevelWindow;
class wxWindow;

namespace ostrell::ui {
class Dialog;
class StatusPanes;
}  // namespace ostrell::ui

namespace adm_indexer_window {
// Status panes.
inline constexpr int kPaneMessage = 0;
inline constexpr int kPaneMode = 10;
inline constexpr int kPanePage = 12;
inline constexpr int kPaneZoom = 8;
// Texts.
inline constexpr int kTextIdle = 57345;
inline constexpr int kTextKeepChanges = 62228;
inline constexpr int kTextNotFound = 62345;
inline constexpr int kTextPage = 63843;
inline constexpr int kTextZoom = 63844;
inline constexpr int kTextAreasMode = 63891;
inline constexpr int kTextSelectionMode = 63892;
inline constexpr int kTextSearching = 64124;
}  // namespace adm_indexer_window

// ---- The window ------------------------------------------------------------------------------

// The file-open dialog (filter text filterText) for the sample the window
// shows: the path chosen, cut to its first `longest` characters; none for
// Cancel.
std::optional<std::string> AdmAskIndexerSampleFile(wxWindow* owner, int filterText, size_t longest);

// Where the window stood when it closed last (setting ADM_INDEXERSIZE of
// section Misc, "left,top,right,bottom"); without all four numbers the
// whole screen.
void AdmPlaceIndexerWindow(wxTopLevelWindow& window);
// Keeps the window's rectangle there for the next opening; a maximised or
// minimised window leaves the setting as it is.
void AdmStoreIndexerWindowRect(const wxTopLevelWindow& window);

// The rectangle of the placeholder control the page window takes; a default
// one without the control.
wxRect AdmPlaceholderRect(wxWindow* placeholder);
// The page window takes the placeholder's place in the layout; the
// placeholder goes.
void AdmReplacePlaceholder(wxWindow* placeholder, wxWindow* page);

// The toolbar (resource toolBar) and the status bar with the message, mode,
// page and zoom panes; the mode pane is as wide as the longer of its two
// texts. The toolbar's commands say what they do in the message pane, the
// idle text otherwise. status is the new status bar.
std::unique_ptr<ostrell::ui::StatusPanes> AdmAddIndexerBars(ostrell::ui::Dialog& window, int toolBar,
                                                            wxStatusBar*& status);
// The page pane (the page of the pages) and the zoom pane (the percent).
void AdmShowIndexerPageAndZoom(ostrell::ui::StatusPanes& panes, int page, int pages, int zoom);

// F1 closes the list window and opens the window's help topic; a new size
// keeps the list window in its corner.
void AdmBindIndexerFrameEvents(wxWindow& window, int helpContext, std::function<void()> closeList,
                               std::function<void()> placeList);

// The text "%s %-d" of a definition's entry in the lists: the word (a text
// number) and the number from 1.
std::string AdmIndexerEntryText(int textId, int number);

// Asks whether to keep the changes (yes, no, cancel): the answer.
int AdmAskKeepIndexerChanges(wxWindow* owner);

// ---- The definition list ----------------------------------------------------------------------

// The list window with its top-right corner 20 pixels left of and below the
// window's top-right corner; nothing without a list or while the window is
// hidden.
void AdmPlaceIndexerList(wxWindow& window, wxWindow* list);
// Around a modal dialog of the window: before it, the list window stops
// being top-most and neither window takes input; after it, both do again
// and the list is top-most. Nothing without a list.
void AdmHoldIndexerList(wxWindow& window, wxWindow* list);
void AdmReleaseIndexerList(wxWindow& window, wxWindow* list);
// Runs one of the window's modal dialogs between the two: the dialog's answer.
int AdmRunHeldDialog(wxWindow& window, wxWindow* list, ostrell::ui::Dialog& dialog);

// ---- Context menu and find --------------------------------------------------------------------

// The command chosen from the menu shown at the screen point x, y (or
// chosen by hook, when there is one); wxID_NONE for none.
int AdmIndexerMenuChoice(wxWindow& window, wxMenu& menu, int x, int y, int (*hook)(wxMenu*));

// The find dialog, with the list window held while it runs: the search text
// it leaves, empty after Cancel.
std::string AdmAskIndexerFindText(wxWindow& window, wxWindow* list);

// Find's walk over the pages: from page start onwards, after the last page
// the first, each page announced in the message; found(page) looks on it
// and shows a hit. Back at start without one, the message returns to the
// idle text and the user is told that no page holds the text: false.
bool AdmSearchIndexerPages(int pages, int start, const std::string& text,
                           const std::function<void(const std::string&)>& message,
                           const std::function<bool(int page)>& found);
