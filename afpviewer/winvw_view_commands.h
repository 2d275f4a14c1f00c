// The view commands: going home, centring, zooming, fitting the selected
// area to the window and the named views, and the two actions a double
// click in the view can run.
#pragma once

#include <string>

class wxWindow;

// Reads the section's view and applies it; the section becomes the current view.
void WinvwLoadView(const std::string& section);
// MOVEHOME, CENTER, VIEWHOME, ZOOM, SCALEFIT and RESETVIEW.
void WinvwViewCommand(int command);
// The double-click actions 1 and 2, at a point of the view in its pixels.
void WinvwZoomToSelection(int x, int y);
void WinvwAddNoteAtPoint(int x, int y);

// The dialog Zoom over the view's zoom factor: 1 (IDOK) once a zoom was set.
int WinvwZoomDialog(wxWindow* owner, const std::string& helpPath);
// The smallest percent the dialog takes for a sheet of that width.
int WinvwMinimumZoomPercent(int pageWidth);

// The dialogs GetView and SaveView: 1 (IDOK) once a view was applied or saved.
int WinvwGetViewDialog(wxWindow* owner);
int WinvwSaveViewDialog(wxWindow* owner);
// GETVIEW and SAVEVIEW.
void WinvwViewDialogCommand(int command);
