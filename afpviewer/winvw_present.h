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

// Why a presentation is applied: 6 keeps the view (an open, an automatic
// rotation), 7 a new paper size, 8 a presentation the user chose.
inline constexpr int kWinvwKeepView = 6, kWinvwNewPaper = 7, kWinvwNewPresentation = 8;
// Sets presentation and layout, the sheet's extents and the document
// state's rotation; reasons 7 and 8 reset the view first.
void WinvwSetPresentation(int presentation, int reason);
// The page extents from the paper; for reasons 7 and 8 also zoom 100%, the
// origin at the start and no selected area.
void WinvwResetViewForReason(int reason);
// The paper of that index becomes the paper in use when it is the index in
// use (the page extents are the caller's).
void WinvwLookUpPaperSize(int index);

// The dialog PAPERSIZE: 1 (IDOK) when the paper or the autosize choice changed.
int WinvwPaperSizeDialog(wxWindow* owner, const std::string& helpPath);
// The dialog Presentation: 1 (IDOK) when another presentation was chosen.
int WinvwPresentationDialog(wxWindow* owner, const std::string& helpPath);
// PAPERSIZE and PRESENTATION.
void WinvwPaperSizeCommand();
void WinvwPresentationCommand();

// The dialog COPIES: 1 (IDOK) once the copy shown was chosen.
int WinvwCopiesDialog(wxWindow* owner, const std::string& helpPath);
// The copy-group item: the dialog, and the page again when another copy was chosen.
void WinvwCopiesCommand();
