// The print utility's command line: a document path and the switches that
// say what to print, where, and which of its few commands it offers.
#pragma once

#include <string>
#include <string_view>

#include "afpviewer/winvw_dde.h"

// Limits of the fields the values go to.
inline constexpr std::size_t kPressoPathLimit = 255, kPressoLibraryLimit = 12, kPressoApplIdLimit = 8,
                             kPressoTitleLimit = 50;

struct PressoCommandLine {
  std::string documentPath;  // a plain token; also sets exitAfterPrint
  bool exitAfterPrint = false;
  bool printNotes = false;      // /A
  int copies = 1;               // /C: 1..99, else 1
  std::string portLibrary;      // /D:
  bool trace = false;           // /E
  std::string formDefinition;   // /F:
  std::string resourceGroup;    // /G:
  std::string leftOut;          // /H: system-menu items left out (O F H A)
  std::string applId;           // /I:
  bool aboutAtStart = true;     // /L clears it
  std::string barred;           // /M: commands barred from the start (C F O)
  bool offerOpen = true;        // /N clears it
  std::string printToFile;      // /O:
  bool showPrintDialog = true;  // /P clears it
  int destination = 0;          // /Q: 1..3
  int scope = 1;                // /R: makes it 2
  WinvwPageList pages;          // /R:
  std::string title;            // /T:, emptied without a document path
};

// Reads the switches: letters in either case, a value right after ":" up
// to the next blank (a value or a path in double quotes may hold blanks); a
// token starting with "/" is a switch only as "/x" or "/x:value"; unknown
// switches and value switches without ":" are skipped up to the next blank.
PressoCommandLine PressoParseCommandLine(std::string_view text);

// Whether the letters name that item (either case).
bool PressoLettersHold(std::string_view letters, char item);
