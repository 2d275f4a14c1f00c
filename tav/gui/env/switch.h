// Slash switches: the parser shared by the command line and the DDE commands,
// and the client's four switch tables.
//
// A switch is '/' and one character; its value runs to the next '/' that is
// not doubled, so a slash inside a value is written "//". Blanks before and
// after a value are dropped and a value is cut to its entry's size.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct GuiSwitch {
  int letter;   // upper case for letters, or a digit
  int* seen;    // set to 1 when the switch occurs; may be null
  char* value;  // receives the value (size + 1 bytes); null for a switch without one
  int size;     // most characters kept
};

// Parses text into the table. Every switch letter found in text is upper-cased
// in place. Seen flags are cleared and values emptied first.
void GuiParseSwitches(char* text, GuiSwitch* table, int count);

// Where each switch of that letter has its value in text: [begin, end) byte
// offsets of the raw value, blanks included, one pair per occurrence.
std::vector<std::pair<size_t, size_t>> GuiFindSwitchValues(const std::string& text, int letter);

// The values and flags of the client's switches, for the rest of the run.
struct GuiClientSwitchValues {
  // Start-up table.
  char languageFolder[256];  // /1
  char resourceLibrary[256]; // /2
  char helpFile[256];        // /3
  char settingsFile[256];    // /4
  char localeFolder[256];    // /5
  int languageFolderSeen, resourceLibrarySeen, helpFileSeen, settingsFileSeen, localeFolderSeen;
  // Main table.
  char title[111];           // /T
  char folder[71];           // /F
  char maxFolders[6];        // /O
  char windowState[20];      // /W
  char ddeItems[256];        // /I
  char exitLibrary[256];     // /E (no seen flag)
  int titleSeen, folderSeen, maxFoldersSeen, windowStateSeen, freeFoldersOnClose /* /Q */, ddeItemsSeen;
  int noAutoLogon /* /V */, noConfirm /* /B */, noFolderClose /* /Z */, noMainClose /* /K */, noAuthority /* /9 */;
  // Logon table.
  char server[267];          // /S
  char userId[31];           // /U
  char password[31];         // /P
  int serverSeen, userIdSeen, passwordSeen, noServerButton /* /Y */;
  // Client-kind table.
  char newPassword[31];      // /C
  char restrictions[20];     // /X
  int newPasswordSeen, restrictionsSeen;
};

extern GuiClientSwitchValues ClientSwitches;

// The tables over ClientSwitches, in the order the client defines them.
std::vector<GuiSwitch> GuiStartupSwitchTable();
std::vector<GuiSwitch> GuiMainSwitchTable();
std::vector<GuiSwitch> GuiLogonSwitchTable();
std::vector<GuiSwitch> GuiClientKindSwitchTable();
