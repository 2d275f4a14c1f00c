// The viewer's windows and its start and end: the frame with its toolbar and
// status line, the page view, the command handler, the about box with its
// logo and the scanning notice.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/device_context.h"

class wxBitmap;
class wxDC;
class wxFrame;
class wxRect;
class wxWindow;

// Start-up up to the message loop; false when the program is to end (exit
// code 0). The tests run it in-process and drive the windows it made.
bool WinvwStartUp(const std::vector<std::string>& arguments);
// Shut-down after the loop; the exit code.
int WinvwShutDown();
// The program's entry: start-up, message loop, shut-down.
int WinvwWinMain(const std::vector<std::string>& arguments);

wxFrame* WinvwFrameWindow();
wxWindow* WinvwViewWindow();
// The commands of the view (CLOSE, OPENFILE, ABOUT, EXIT so far).
void WinvwOnCommand(int command);
// Whether a command is offered now (menu, toolbar and accelerator alike).
bool WinvwCommandEnabled(int command);
// Paints the view as a WM_PAINT would, onto the given context (the tests
// give an off-screen one); false when nothing of the document was drawn.
bool WinvwPaintView(ostrell::gdi::DeviceContext& dc);
// The logo's bitmap for a screen of that size.
const char* WinvwLogoName(int screenWidth, int screenHeight);
// The scanning notice while a scan runs (null otherwise).
wxWindow* WinvwScanNotice();
// The vertical scroll bar's codes as the view takes them (thumb: its position).
void WinvwOnVScroll(int code, int thumb);
// The page-number tip shown while the thumb is dragged; empty when none.
std::string WinvwPageTip();
// A toolbar button (null when destroyed) and a status line field's text.
wxWindow* WinvwToolbarButton(int id);
std::string WinvwStatusText(int id);
wxWindow* WinvwStatusField(int id);
// A toolbar button's face, raised or pressed, with its bitmap centred.
void WinvwDrawToolbarButton(wxDC& dc, const wxRect& r, bool pressed, const wxBitmap& bitmap);
// How often a menu item's or button's help was loaded into the status line.
int WinvwHelpLoads();
// The rubber band the view draws now (window pixels), if any.
std::optional<ostrell::gdi::Rect> WinvwRubberBand();
