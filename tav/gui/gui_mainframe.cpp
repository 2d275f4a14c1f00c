// The main window of the end-user client.
#include "tav/gui/gui_mainframe.h"

namespace {
// Null until Create() succeeds and again once that window is destroyed, so callers of
// GuiMainFrame() must expect null. The destructor clears it only for the registered frame, leaving
// another frame's entry alone.
CMainFrame* g_mainFrame = nullptr;
}

CMainFrame* GuiMainFrame() { return g_mainFrame; }

GuiFrameState& GuiFrame() {
  static GuiFrameState state;
  return state;
}

GuiMainFrameHooks& GuiFrameHooks() {
  static GuiMainFrameHooks hooks;
  return hooks;
}

wxBEGIN_EVENT_TABLE(CMainFrame, wxAuiMDIParentFrame)
wxEND_EVENT_TABLE()

CMainFrame::CMainFrame() : statusTimer_(this, kGuiStatusTimerId) {}

CMainFrame::~CMainFrame() {
  if (g_mainFrame == this) g_mainFrame = nullptr;
}

bool CMainFrame::Create(const wxString& title) {
  if (!wxAuiMDIParentFrame::Create(nullptr, wxID_ANY, title)) return false;
  g_mainFrame = this;
  return true;
}
