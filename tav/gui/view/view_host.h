// What the document view asks of the window that holds it: the menus and
// bars that follow the view's state, the status panes, the thumbnails, the
// arrangement of document windows, and the hit list a document came from.
//
// The view knows no main frame and no folder window. Each part that answers
// fills its entries once, when it is linked into the program (the client's
// main frame, thumbnail bar, folder window and notes window do); the viewer
// control and the AFP viewer fill the ones they have. An entry left unset
// does nothing, as the client does without that window.
#pragma once

#include <cstdint>
#include <functional>

class CQvrView;
class wxMenu;
class wxMenuBar;
class wxStatusBar;
class wxWindow;
struct GuiDocView;
struct QvrFolder;
struct QvrHit;
struct QvrNote;

namespace ostrell::ui {
class StatusPanes;
}

struct GuiViewHost {
  // The state of the host's menus follows the views (the popups of the
  // menu bar); with the bars as well (the folder window makes way, the
  // thumbnail bar follows the active view).
  std::function<void()> updateMenuBarState;
  std::function<void()> updateMenusAndBars;
  // The host's top-level window, its menu bar and status bar, or null.
  std::function<wxWindow*()> mainWindow;
  std::function<wxMenuBar*()> menuBar;
  std::function<wxStatusBar*()> statusBar;
  std::function<ostrell::ui::StatusPanes*()> statusPanes;
  // Cascades or tiles the document windows (the view's command id).
  std::function<void(int command)> arrange;
  // Thumbnails: made anew for a view, pages drawn again, the current page moved.
  std::function<void(CQvrView&)> rebuildThumbnails;
  std::function<void(int32_t first, int32_t last)> repaintThumbnails;
  std::function<void(int32_t from, int32_t to)> thumbnailPageChanged;
  // The hit list that holds a folder's hits: selects the hit alone and views
  // it (false when the folder has no such list).
  std::function<bool(QvrFolder*, QvrHit*)> viewHit;
  // Whether the folder's hits are listed in such a list.
  std::function<bool(QvrFolder*)> hasHitList;
  // A view registers its commands: the host adds what it asks of views.
  std::function<void(CQvrView&)> viewMade;
  // Takes a document's window down (the document is closing; its view has
  // given the record up).
  std::function<void(GuiDocView*)> destroyDocWindow;
  // The note the notes window picked for the view's go-to, taken once.
  std::function<QvrNote*(CQvrView&)> takeNoteToGoTo;
};
GuiViewHost& GuiViewHostTable();

// The entries called as the view calls them: unset ones do nothing, and
// menus-and-bars still hides the active folder window.
void GuiHostUpdateMenuBarState();
void GuiHostUpdateMenusAndBars();
wxWindow* GuiHostMainWindow();
