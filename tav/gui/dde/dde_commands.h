// The client's DDE commands: the switch values the command tables share and
// the commands of both command files, which the service runs.
#pragma once

#include <string>

#include "tav/cs/api/qvrcs.h"
#include "tav/gui/dde/dde.h"

// The command codes, in the order GuiDdeParseCommand numbers the items.
namespace gui_dde_code {
enum Command {
  kActivateDoc, kActivateFolder, kAnnotateDoc, kArrangeDocs, kCloseAllDocs, kClearFields, kCloseAllFolders,
  kCloseDoc, kCloseFolder, kCopyDocPages, kDeleteDoc, kDeselectDoc, kDisableSwitch, kEnableSwitch, kExit,
  kGetDisplayFields, kGetDocValues, kGetFolderFields, kGetFolders, kGetNumDocPages, kGetNumDocsInList,
  kGetPrinters, kGetQueryFields, kGetServers, kLogoff, kLogon, kOpenDoc, kOpenFolder, kPrintDoc,
  kRestoreDefaults, kRetrieveDoc, kSearchFolder, kSelectDoc, kSetFieldData, kSetFocus, kSetHelpPath,
  kSetUserMsgMode, kShowWindow, kStoreDoc, kUpdateDoc, kChangePassword
};
}  // namespace gui_dde_code

class CFolderDlg;
struct QvrHit;

// The values behind the commands' switch tables; several tables point to
// the same value (the document number /N, the file /P, ...).
struct GuiDdeSwitchValues {
  char number[50];      // /N 49: the document number
  char file[256];       // /P 255
  char pages[200];      // /G 199 (ANNOTATE_DOC, COPY_DOC_PAGES)
  char field[61];       // /F 60 (SET_FIELD_DATA, UPDATE_DOC) and /G 60 (STORE_DOC)
  char windowsPrinter[100], serverPrinter[100];  // /L 99, /S 99
  int numberSeen, fileSeen, pagesSeen, fieldSeen, windowsPrinterSeen, serverPrinterSeen;
  int append;           // /A of RETRIEVE_DOC and SEARCH_FOLDER
  char itemNumber[3];   // /N 2 of ENABLE_SWITCH and DISABLE_SWITCH
  int itemNumberSeen;
};
GuiDdeSwitchValues& GuiDdeSwitches();

// Runs one command (code 0-40) on its argument text.
GuiDdeAnswer GuiDdeRunCommand(int code, const std::string& arguments);

// The client's service: the service's start and end, its commands, the
// folder windows' DDE buttons and the frame's user items.
void GuiInstallDde();
// The document commands (gui_dde_docs.cpp); false when code is not one.
bool GuiDdeRunDocCommand(int code, std::string& arguments, GuiDdeAnswer& answer);

// Common checks: 0 when they hold, else the return code.
int GuiDdeNeedLogon();
int GuiDdeNeedFolderWindow(CFolderDlg** window);
// The hit at the position of text in the active window's list: 2 for an
// empty text, 3 out of range.
QvrHit* GuiDdeGetHit(CFolderDlg* window, const char* text, int* code);
// A command to the main frame or to a folder window, run to its end.
void GuiDdeFrameCommand(int command);
void GuiDdeFolderCommand(CFolderDlg* window, int command);
// Elements, each followed by a TAB.
void GuiDdeAppendElement(std::string& data, const std::string& element);
