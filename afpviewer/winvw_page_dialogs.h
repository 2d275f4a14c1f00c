// The page selection dialogs: the extraction scope (current page, pages
// picked from a list or by ranges, all pages, the current group) and the two
// pickers, which hand the picked pages on in the shared page-range list.
#pragma once

class wxWindow;

// What the extraction scope dialog chose: 1 all pages, 2 the page-range
// list, 3 the current page; the cancel marker is 1 while the dialog runs and
// 2 after Cancel.
struct WinvwExtractChoice {
  int scope = 3;
  int cancelMarker = 0;
};
WinvwExtractChoice& WinvwExtractScope();

// Each runs its dialog over `owner` and answers 1 (OK) or 0.
int WinvwExtractOpenDialog(wxWindow* owner);
int WinvwSelectPagesFromList(wxWindow* owner);
int WinvwSelectPagesByRange(wxWindow* owner);
