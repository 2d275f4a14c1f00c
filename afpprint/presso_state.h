// What the print utility keeps between its commands: the document to print,
// how the next print runs, and which of its commands are barred.
#pragma once

#include <string>

#include "afpviewer/winvw_dde.h"

struct PressoState {
  std::string documentPath;
  bool exitAfterPrint = false;
  bool showPrintDialog = true;
  std::string printToFile;
  WinvwPageList pageList;
  std::string title;
  bool openBarred = false, formBarred = false, closeBarred = false;
  unsigned holdMask = 0;  // bit 0 close, bit 1 open, bit 2 form definition
  std::string leftOut;    // system-menu items left out
  bool aboutAtStart = true, trace = false, openDialogActive = false;
  bool helpMode = false;  // F1 was pressed on a menu item: its command shows help
  bool printRunning = false;  // a print run is under way (its dialog may be up)
  bool printFailed = false;   // a print run failed: the program ends with 1, not 0
};
PressoState& Presso();

inline constexpr unsigned kPressoHoldClose = 1, kPressoHoldOpen = 2, kPressoHoldForm = 4;
