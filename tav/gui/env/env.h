// The process-wide environment of a client program: its kind, folders,
// language, resource library, regional formats and the start of the
// client-services library.
//
// Linux counterparts of the original places:
// - the program folder is the folder of the running program (or
//   OSTRELL_INSTALL_DIR), so the client runs from the build tree's bin/ and
//   from an installed tree that may be read-only;
// - the default of Paths QVR (the install folder) is that same folder;
// - locale\<code>\ below it holds the resource library and help book of a
//   language, the folder name in lower case (locale/enu/);
// - the code-page tables (qvrcpcs.cfg, uconvtab/) lie in the program folder
//   itself, which is the default locale folder handed to the library;
// - the help file QVRLGC32.HLP is the HTML help book qvrlgc32.htb.
#pragma once

#include <memory>
#include <string>

#include "tav/cs/api/qvrcs.h"

namespace ostrell::ui {
class ResourceLibrary;
}

struct GuiClientEnvironment {
  char kind = 0;
  int platformCode = 0;
  std::string programFolder;       // ends with '/'
  std::string installFolder;       // no trailing '/'
  std::string languageFolder;      // ends with '/'
  std::string resourceLibraryPath;
  std::string helpFilePath;
  std::string languageCode;        // "ENU"
  std::string settingsFileName;    // /4, default "QVR.INI"
  std::string localeFolder;
  std::unique_ptr<ostrell::ui::ResourceLibrary> resources;
  std::string applicationHelpPath; // the help book the program opens
  std::string savedHelpPath;
  bool helpReplaced = false;
  uint32_t codePage = 0;
  char decimalChar = '.';
  int metric = 0;
  bool libraryStarted = false;
  bool noLogoff = false;
  bool noPasswordChange = false;
  unsigned disconnect = 0;
  unsigned compress = 1;
  unsigned compressMisc = 1;
  QvrClientSettings settings{};    // the record handed to the library
  std::string commandLine;         // the program's arguments joined by blanks
};

GuiClientEnvironment& GuiEnv();

// Hands the environment the program's arguments (before GuiInitClientEnvironment).
// The argument memory is kept so that passwords can be wiped from it once
// parsed: /P and /C put them where every local user can read them.
void GuiSetCommandLine(int argc, char** argv);

// Builds the environment; false after the user was told why (the caller ends).
// From its start to its end, a write the settings store cannot keep (a file
// where its folder must be, a full disk) is told to the user once, with text
// 10015: the first such failure, and again only after a write has succeeded
// since. A failure before the resource library is loaded is told once it is;
// one on another thread, on the GUI thread; while the program ends with no one
// to answer (GuiMessageFlags::unattended), on the standard error.
bool GuiInitClientEnvironment(char kind);
void GuiTermClientEnvironment();

// Loads text id from the resource library, or from the program's own two
// texts while no library is loaded; a missing text is empty.
void GuiLoadText(int id, char* buffer, int size);
std::string GuiLoadTextString(int id);

// Parses the command line with the logon table and, for kind 'C', the
// client-kind table, sets the /X restrictions and wipes the passwords from
// the argument memory and from the kept command line (step 16 of the start).
void GuiParseLogonSwitches(char kind);
