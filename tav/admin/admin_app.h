// The administration client's application object: the start from the
// command line to the first logon (InitApplication, InitInstance), the
// switches that choose the categories, the product information and the logo
// at start, the about and help commands, and the end (ExitInstance).
//
// Each stage is a free function over the process-wide state AdmApp(), so
// that tests run the whole start and end in-process under their own wx
// application.
#pragma once

#include <wx/app.h>
#include <wx/font.h>

#include <memory>
#include <string>
#include <vector>

#include "tav/gui/env/switch.h"

class CMainFrame;

inline constexpr size_t kAdmTitleMax = 110;

struct AdmAppState {
  bool productNameMissing = false;
  bool logoRunning = false;
  bool noSavedSize = false;
  std::unique_ptr<wxFont> parameterFont;  // indexer parameter texts of the pages
  bool appendSearchResults = false;
  int startOnce[2] = {0, 0};              // line-data sample engine, PDF indexer
  std::string title;
  unsigned logoSeconds = 2;
  unsigned lineDataConversion = 1;
  CMainFrame* mainFrame = nullptr;
  bool startupComplete = false;
  int exitCode = 0;                       // 1 when an icon of the tree did not load
};
AdmAppState& AdmApp();

// The values of the nine switches.
struct AdmSwitchValues {
  char title[kAdmTitleMax + 1];  // /T
  char folderValue[12];          // /D
  int titleSeen;
  int users, groups, applications, applGroups, storageSets, folders, printers, distribution;
};
AdmSwitchValues& AdmSwitchValuesOf();
// /T, /I, /O, /B, /Q, /E, /D, /R and /C over AdmSwitchValuesOf().
std::vector<GuiSwitch> AdmSwitchTable();

bool AdmInitApplication();
bool AdmInitInstance();
int AdmExitInstance();

// The application's commands.
void AdmOnAppAbout();
void AdmHelpContents();
void AdmHelpSearch();

// The single-document template's document and view hold nothing: the main
// frame makes the two panes itself.
class CAdminDoc {};
class CAdminView {};

class CAdminApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
};
