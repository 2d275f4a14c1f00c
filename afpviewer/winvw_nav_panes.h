// The two panes of the index navigator, as its frame makes and drives them.
#pragma once

#include "afpviewer/winvw_navigator.h"

class wxRect;

// The group pane (page numbers, page names, the index attributes) and the
// value pane (the values of the selected group), children of the navigator.
wxWindow* WinvwNewGroupPane(wxWindow* parent, const wxRect& r);
wxWindow* WinvwNewValuePane(wxWindow* parent, const wxRect& r);
// A navigator message to one of the panes.
long WinvwPaneMessage(WinvwNavTarget to, int message, long wParam, long lParam);
// Enables or greys a command of the navigator's menu (750 to 752).
void WinvwNavigatorEnableItem(int command, bool on);
