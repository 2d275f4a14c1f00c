// The viewer's windows and its start and end: the frame with its toolbar and
// status line, the page view, the command handler, the about box with its
// logo and the scanning notice.
#pragma once

#include <functional>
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
// The command handler of the view: the commands done in place; the others
// are known by id and stay grey until their windows exist.
void WinvwOnCommand(int command);
// A command as the view receives it: in the F1 help mode its help context is
// shown instead (the mode then ends); a command without one does nothing.
void WinvwDispatchCommand(int command);
void WinvwSetHelpMode(bool on);
// Sets a menu item's check mark.
void WinvwSetMenuCheck(int command, bool on);
bool WinvwMenuChecked(int command);
// The status line's help field tells what a command's dialog is for; 0 empties it.
void WinvwShowCommandHelp(int command);
bool WinvwHelpMode();
// The page change every move to another page ends in: 0 a new page (the
// current page already set), 569 back and 570 forward in the history.
void WinvwShowPage(int how);
// A double click of the view at a point of the window (pixels).
void WinvwOnDoubleClick(bool left, int x, int y);
// Told of the page when a page change outside the selected group is refused
// (the index navigator, once it exists).
void WinvwSetNavigatorNotify(std::function<void(int page)> notify);
// Starts a program detached with its argument vector; the default is the
// platform's detached start. Tests put a recorder in its place.
using WinvwProgramStarter = std::function<bool(const std::vector<std::string>& argv)>;
void WinvwSetProgramStarter(WinvwProgramStarter starter);
// The linked viewer: whether one was started, the data pending for it, and
// who hands that data over when the link timer fires (the DDE client).
bool WinvwLinkedViewerActive();
// A terminate of the conversation ends the link: the next one starts a viewer again.
void WinvwSetLinkedViewerActive(bool active);
const std::string& WinvwPendingLinkData();
void WinvwSetLinkHandOver(std::function<void(char linkLetter, const std::string& data)> handOver);
// The link timer's tick, as timer 13 delivers it.
void WinvwOnLinkTimer();
bool WinvwLinkTimerRunning();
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
