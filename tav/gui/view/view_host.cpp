// What the document view asks of the window that holds it.
#include "tav/gui/view/view_host.h"

#include <wx/window.h>

#include "tav/gui/env/message.h"

// Holds one table of callbacks, built on first use and shared by all callers; the wrappers test an
// entry before calling it, and without updateMenusAndBars a shown active folder window is hidden
// instead.
GuiViewHost& GuiViewHostTable() {
  static GuiViewHost host;
  return host;
}

void GuiHostUpdateMenuBarState() {
  if (GuiViewHostTable().updateMenuBarState) GuiViewHostTable().updateMenuBarState();
}

void GuiHostUpdateMenusAndBars() {
  if (GuiViewHostTable().updateMenusAndBars) {
    GuiViewHostTable().updateMenusAndBars();
    return;
  }
  if (GuiActiveFolderShown()) GuiActiveFolderWindow()->Hide();
}

wxWindow* GuiHostMainWindow() { return GuiViewHostTable().mainWindow ? GuiViewHostTable().mainWindow() : nullptr; }
