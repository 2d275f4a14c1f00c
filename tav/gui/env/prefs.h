// The end-user client's preferences: what the application object reads at
// start from the settings store and QVRGUI.CFG, what it writes back when the
// client ends, and the small decisions it takes from the switches. Nothing
// here needs a window, so all of it is tested headless.
//
// Every preference lives below the client's kind key (Client), not the common
// one. Numbers are decimal text; a stored number below zero reads as 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The print dialog's two modes: local printing, and printing on the server.
inline constexpr int kGuiPrintModeLocal = 257;
inline constexpr int kGuiPrintModeServer = 354;
inline constexpr int kGuiGraphicTools = 9;
inline constexpr size_t kGuiGraphicToolRecordSize = 106;
inline constexpr int kGuiStampTextsMax = 20;
inline constexpr size_t kGuiStampTextSize = 100;
inline constexpr int kGuiCustomCommands = 10;
inline constexpr size_t kGuiCustomStepSize = 500;

// One step of a custom command: a command id and its argument.
struct GuiCustomStep {
  int command = 0;
  std::string argument;
  bool operator==(const GuiCustomStep&) const = default;
};

struct GuiCustomCommand {
  std::string name;
  std::vector<GuiCustomStep> steps;
};

struct GuiPreferences {
  // List
  unsigned listMode = 1;
  unsigned autoView = 0;
  unsigned multiView = 0;
  unsigned showSearchString = 0;
  // Preferences
  unsigned showNotes = 2;
  unsigned retrieveNotes = 0;
  unsigned applyWindowAction = 0;
  unsigned docWinAction = 0;
  unsigned folderListInitSel = 2;
  unsigned addedNoteColor = 'Y';
  unsigned findAll = 1;
  unsigned findExp = 1;    // 0 when the language library lacks the expression find dialog
  unsigned shortcuts = 1;  // 0 when the language library lacks the custom-command dialog
  unsigned showGraphicNotes = 1;
  unsigned scsCodePage = 0;
  unsigned confirmSegmentChange = 1;
  unsigned showStatusBar = 1;
  unsigned selectionMode = 0;
  unsigned fidelity = 'L';
  double marginTop = 0.5, marginBottom = 0.5, marginLeft = 0.5, marginRight = 0.5;
  int printMode = kGuiPrintModeLocal;
  unsigned faxDatabaseLookup = 0;
  unsigned saveListColumnChanges = 0;
  unsigned stickySize = 30;
  unsigned showToolbar = 1;
  // Misc
  unsigned multiFind = 0;

  // Graphic notes, only when they are enabled for the client.
  bool graphicNotes = false;
  // The stored style of each drawing tool: the header-only record as stored,
  // or nothing when the tool has no stored style.
  std::array<std::optional<std::vector<uint8_t>>, kGuiGraphicTools> toolStyles;
  std::vector<std::string> stampTexts;  // never empty once read
  std::string defaultStampText;

  // Custom commands, only when they are offered (shortcuts != 0): ten of them.
  std::vector<GuiCustomCommand> customCommands;
};

// What the reading needs to know of the language library and the main frame.
struct GuiPreferenceContext {
  bool hasExpressionFindDialog = false;  // dialog 142
  bool hasCustomCommandDialog = false;   // dialog 146
  bool graphicNotes = false;             // decided by the main frame
  std::string builtInStampText;          // text 9630
};

// The table of preferences, in the order the start-up reads it. The custom
// commands are read apart (GuiReadCustomCommands): the start reads them later.
GuiPreferences GuiReadPreferences(const GuiPreferenceContext& context);
void GuiReadCustomCommands(GuiPreferences& prefs);

// Writes back what the table marks: numbers as decimal text, the letters as
// their character codes, margins as "%.2f", PRINTER as 1 for the server mode
// else 0; the GraphicNotes key deleted and rebuilt when graphic notes are
// enabled; the Shortcuts\1..\10 keys deleted and rebuilt as "%d,%s" when
// custom commands are offered. Also writes the list font of the client's
// shared state (List FONTFACE, FONTSIZE, FONTWEIGHT, FONTITALIC, FONTVARIABLE).
void GuiWritePreferences(const GuiPreferences& prefs);

// The unset header-only record of a drawing tool (tool field -1).
std::vector<uint8_t> GuiUnsetToolRecord();

// One audited folder of QVRGUI.CFG; fields cut to their sizes.
struct GuiAuditFolder {
  std::string folder;      // 60 characters
  std::string auditField;  // 60
  std::string passText;    // 49, "Pass" when missing
  std::string failText;    // 49, "Fail" when missing
  std::string passValue;   // 254
  std::string failValue;   // 254
};

// [Audit] FOLDERS of the file names the folders' sections, comma-separated;
// a section without FOLDER is skipped. A missing file gives no folders.
std::vector<GuiAuditFolder> GuiReadAuditFolders(const std::string& configFile);

// How many folders may be open at once: 1 with /F and /Z; else the /O value,
// 1 when it reads below 2; else 10.
int GuiMostOpenFolders(bool folderGiven, bool noFolderClose, bool maxFoldersGiven, const char* maxFolders);

// Whether the start posts the logon command: unless /V, or /V with /S, /U and /P together.
bool GuiPostsLogon(bool noAutoLogon, bool serverGiven, bool userGiven, bool passwordGiven);

enum class GuiShowState { Normal, Maximized, Minimized, Hidden };

// The main window's show state: with /W, Z maximised, I minimised, N hidden
// (any case), anything else normal; without /W maximised when MAINSIZE is
// empty, else normal.
GuiShowState GuiMainShowState(bool windowStateGiven, const char* windowState, bool mainSizeEmpty);

// Whether CD-ROM mastering is offered: QVRMSTR.INI of the program folder has a
// key in [OPTIONS] and the mastering library lies beside it.
bool GuiMasteringAvailable(const std::string& programFolder);
