// How the viewer presents its pages and what the user sets about it: the
// presentation attributes (the look of the selected area, marks and media)
// and the preferences, each a dialog of the resource library.
#pragma once

#include <string>

#include "afpviewer/winvw_look.h"

class wxWindow;

// Sizes a dialog to the texts its controls were given after the layout made them.
void WinvwFitToTexts(wxWindow* dialog);

// Edits a copy of the look record in the dialog PRESATTR; OK copies it back
// and answers 1 (IDOK), Cancel leaves the record and answers 0.
int WinvwPresAttrDialog(wxWindow* owner, const std::string& helpPath, WinvwSelectionLook& record);
// ATTRIB: the dialog over the look the view draws with; a change shows at once.
void WinvwAttribCommand();

// The dialog PREFER over the Preferences settings: 1 (IDOK) once every value
// was written, 0 on Cancel.
int WinvwPreferencesDialog(wxWindow* owner, const std::string& helpPath);
// PREFERENCES: the dialog, then the page-cache size and a changed font folder.
void WinvwPreferencesCommand();
