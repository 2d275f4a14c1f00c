// The end-user client's application object: the start in two stages
// (InitApplication: environment, switches and the main window's show state;
// InitInstance: branding, the main frame, shared settings, the print folder,
// the services of later windows, preferences, audit folders, the splash and
// the logon) and the end (ExitInstance), which writes the preferences back
// only when the start completed.
//
// The steps of the start that later parts of the client fill (held temporary
// documents, the document template, the DDE service, the print-queue thread,
// the external tools, mastering) are hooks in GuiStartHooks(): an empty hook
// succeeds and does nothing, and each keeps its place in the order. The menu
// texts, the client-services hooks, the menu pruning and the user-exit
// loader are built in; a hook set for one of them replaces it. The component-server steps
// (OLE initialisation and registration) have no counterpart on this platform
// and succeed as well; their hooks exist so that a test can make them fail.
//
// Each stage is also a free function (GuiInitApplication, GuiInitInstance,
// GuiExitInstance) over the process-wide state GuiApp(), so that tests run
// the whole start and end in-process under their own wx application.
#pragma once

#include <wx/app.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/resource_ids.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/env/app_state.h"

class wxFont;
class wxFrame;
class wxTimer;

// The three stages; false from the first two ends the program (the second
// then runs the third itself, which writes nothing).
bool GuiInitApplication();
bool GuiInitInstance();
int GuiExitInstance();

// The fixed dialog font made at start (labels of note icons), or null.
const wxFont* GuiDialogFont();

// The wx application of qvrgui32.
class CQvrApp : public wxApp {
 public:
  bool InitApplication();
  bool InitInstance();
  int ExitInstance();

  bool OnInit() override;
  int OnExit() override;

 private:
  std::unique_ptr<wxTimer> endWatch_;
};
