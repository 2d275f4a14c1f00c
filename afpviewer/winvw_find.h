// Find: the open document is searched for a text page after page, from the
// current page to the end of the document (or of the current group) and,
// after asking, from the beginning; the page of the hit is shown with the
// text highlighted and the view scrolled to its first occurrence.
#pragma once

#include <string>

#include "outside/afp/kvx/kvx.h"

// What the find dialog fills; kept while the viewer runs.
struct WinvwFindRequest {
  std::string typed;       // as typed, at most 32 characters: the next run's default
  std::string searchText;  // what the search uses
  bool ignoreCase = true;
  bool searchOverlays = true;
  bool withinGroup = false;
};
WinvwFindRequest& WinvwFindReq();

struct WinvwFindState {
  int findPage = 0;         // where the search stands, 0-based
  bool inProgress = false;  // only while WinvwSearchPages runs
  bool stop = false;        // the progress dialog's (and the print abort's) stop flag
  int foundListPage = -1;
  std::string highlighted;  // the text highlighted now, empty for none
};
WinvwFindState& WinvwFinding();

// FIND (562): the find dialog, the scan, then the search. FINDNEXT (563).
void WinvwFindCommand();
void WinvwFind(int command);
// Searches from the find page; forward to the end (of the group), else up to
// the current page. Nonzero when the text was found.
int WinvwSearchPages(bool forward, const KvxPageGroup* group);
void WinvwCollectFoundList();
// Sets the view's origin so that the point (page units) is in view.
void WinvwScrollToPoint(int x, int y);
void WinvwClearHighlight();
// The current group's page range when it has one of that name; null otherwise.
const KvxPageGroup* WinvwCurrentGroupEntry();
