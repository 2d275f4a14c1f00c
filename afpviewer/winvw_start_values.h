// What the viewer's start works out before it makes a window: the frame's
// title, where its help file lies, the keys' accelerator ids with the commands
// they run, and the pens and brushes it hands the output driver.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "platform/gdi/device_context.h"

// The program title cut to 59 characters; ":" and the instance number when it
// is above 0 and SessionID is on; then the instance letter (0 for none).
std::string WinvwFrameTitle(std::string_view programTitle, int instance, bool sessionId, char instanceLetter);

// The help file beside the program, or in the configured resource folder when
// it lies there. A program folder of 243 characters or more leaves no room for
// the name: the path is then empty.
std::string WinvwHelpPath(const std::string& programFolder, const std::string& resourceFolder,
                          const std::function<bool(const std::string&)>& fileExists);

// The accelerator table maps keys to ids 900..927 and 954..979; each id runs
// the command bound to it, 0 for none.
struct WinvwAccelKey {
  char name[5];
  int accelId;
  int command;
};
const WinvwAccelKey* WinvwAccelKeys();  // ends with an all-zero record
// The table the Menu settings rebind, and its return to the default bindings
// (each start begins from them).
WinvwAccelKey* WinvwMutableAccelKeys();
void WinvwResetAccelKeys();
// The command an accelerator id runs, or 0 when it is unbound, not an
// accelerator, or its command is greyed.
int WinvwAcceleratorCommand(int accelId, const std::function<bool(int)>& enabled);

// The pens and brushes of the output record, in pairs: black, white, grey,
// red, green, blue, yellow, then the null pen and brush.
struct WinvwDrawingObjects {
  std::array<ostrell::gdi::Pen, 8> pens{};
  std::array<ostrell::gdi::Brush, 8> brushes{};
  ostrell::gdi::Pen dottedBlack{}, dottedGreen{}, dottedBlue{}, dottedRed{};
};
WinvwDrawingObjects WinvwMakeDrawingObjects();

// The status line's page field: the count's template once the count is known,
// else the page's; %1 is the 1-based page, %2 the count.
std::string WinvwPageFieldText(std::string_view pageOnly, std::string_view pageOfCount, int page, int count,
                               bool countKnown);
