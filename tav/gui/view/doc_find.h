// Large documents, find and the page status of a document view.
//
// A document kept in segments is numbered across all of them while exactly
// one segment is open in its engine: GuiGetPageSegment says which segment a
// page is in, GuiLoadDocSegment makes a segment the loaded one (the view's
// loadSegment hook). Find runs page by page across the segments, asking
// before it loads another one (dialog 106), and wraps at the document's end;
// find all writes a listing of every found line of line data into a D file
// and opens it as a document window whose double clicks jump back to the
// hits. The page identifiers, the page, zoom and note panes of the status bar
// and the look-up of the searched text when a document opens from a search
// live here too.
//
// The view commands call GuiViewNewFind and GuiViewFindAgain; everything runs
// on the GUI thread. GuiInstallDocFind fills the view's and the retrieval's
// hooks once at start.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

class CQvrView;
struct DocEngineFeatures;
struct DocEngineTable;
struct GuiDocView;
class wxCommandEvent;
class wxWindow;
struct GuiDocView;
struct QvrOpenDoc;

namespace gui_ids {
inline constexpr int kDialogSearchContinue = 106;
inline constexpr int kSearchContinueNoMoreAsking = 200;
inline constexpr int kTextFindingPage = 9214;
inline constexpr int kTextFindWrapped = 9215;
inline constexpr int kTextPageStatus = 9250;
inline constexpr int kTextZoomStatus = 9251;
inline constexpr int kTextNotesStatus = 9252;
inline constexpr int kTextNotFound = 10013;
inline constexpr int kTextNotFoundInField = 10014;
inline constexpr int kTextExpressionNotFound = 10110;
inline constexpr int kPaneNotes = 33500;
inline constexpr int kPanePage = 33502;
inline constexpr int kPaneZoom = 33503;
inline constexpr int kCmdClearHighlight = 33002;
}  // namespace gui_ids

// Find modes of CQvrView::Find.
namespace GuiFindMode {
inline constexpr int New = 0;
inline constexpr int Previous = 1;
inline constexpr int Next = 2;
}  // namespace GuiFindMode

// Most page identifiers a view keeps; each is 8 characters and a terminator.
inline constexpr int32_t kGuiPageIdentifiersMax = 7111;
inline constexpr int32_t kGuiPageIdentifierSize = 9;

// One line of a find-all listing: the page of the whole document and the
// found line on it (from 1), in the order of the listing's lines.
struct ListingHit {
  int32_t page;
  int32_t line;
  ListingHit* next;
};

// ---- Segments

// The segment of a page (from 1): 0 for a document of fewer than two
// segments, else (page - 1) / pages per segment.
int32_t GuiGetPageSegment(const QvrOpenDoc* doc, int32_t page);

// The work on a document's record that a view and the viewer control share.

// Opens the record's data file in the engine at width x height, `frozen`
// (when given) drawing nothing meanwhile; the engine keeps its handle in the
// record. Null when the engine could not open the file.
const DocEngineFeatures* GuiOpenDocRecord(GuiDocView* record, DocEngineTable* engine, int width, int height,
                                          wxWindow* frozen);

// How making a segment the record's loaded one ended.
enum class GuiSegmentLoad { NotFetched, NotOpened, Reopened, Opened };

// Makes segment s the loaded one of the record: the engine lets go of the
// port, and under the record's lock an engine handle kept from before is
// taken again, or the segment is fetched; a fetched segment is opened at
// width x height (`frozen` as above) and its handle kept. A segment not
// fetched or not opened leaves the loaded one as it was.
GuiSegmentLoad GuiLoadRecordSegment(GuiDocView* record, DocEngineTable* engine, int32_t segment, int width,
                                    int height, wxWindow* frozen);

// Makes segment s the loaded one of the view's record: the old segment's
// file is closed, an engine handle kept from before is taken again, or the
// segment is fetched and opened. False (the loaded segment stays) when it
// could not be fetched or opened; the view's loadSegment hook.
bool GuiLoadDocSegment(CQvrView& view, int32_t segment);

// ---- Find

// What find keeps for one view (the view's find fields live here).
struct GuiViewFindState {
  bool findInField = false;
  int32_t findFieldIndex = -1;
  bool expressionFind = false;
  std::string lastFindText;
  bool hasLastFindText = false;
  const void* lastExpression = nullptr;  // the caller's compiled list, for find next and previous
  std::vector<char> pageIdentifiers;     // built at the first request
  int32_t pageIdentifierCount = 0;
  bool identifiersBuilt = false;
  int32_t statusPage = 1;
};
// The find state of a view (made on first use, dropped once the view is gone).
GuiViewFindState& GuiFindStateOf(const CQvrView& view);

// Process-wide state of a find series.
struct GuiFindSeries {
  bool askBeforeSegment = true;  // cleared by answer 200 for the rest of the series
  bool wrapped = false;          // a find passed the end (or the start); cleared by the status update
};
GuiFindSeries& GuiFindSeriesState();

// The entry points of the view commands: a new find after the find dialog's
// OK (or a find step of a custom command), and find next / previous.
void GuiViewNewFind(CQvrView& view);
void GuiViewFindAgain(CQvrView& view, bool next);
// Find of a mode (GuiFindMode) as the two above run it.
void GuiViewFind(CQvrView& view, int mode);

// Looks up the searched text or index values of the folder's query as a
// document opens from a search (the retrieval's findSearchHitOnOpen hook).
void GuiFindSearchHitOnOpen(CQvrView& view);

// The page identifier table of the view: count entries of 9 bytes, entry i
// names page i + 1. Built once; a segmented document gets one empty entry.
const char* GuiGetPageIdentifiers(CQvrView& view, int32_t* count);

// The listing entry's page (the listing view's listingEntryPage hook).
std::optional<int32_t> GuiListingEntryPage(CQvrView& listing, int32_t entry);
// The hits of a listing view, in the order of its lines (null when none).
const ListingHit* GuiListingHitsOf(const CQvrView& listing);

// ---- The page status

// Fills the page, zoom and note panes of the main frame's status bar from
// the active view; shows 9215 and beeps once after a wrapped find.
void GuiUpdatePageStatus();

// The search-continue prompt: IDOK goes on, 200 goes on without asking
// again in this series, IDCANCEL stops.
class CSearchContinueDlg : public ostrell::ui::Dialog {
 public:
  explicit CSearchContinueDlg(wxWindow* parent);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void onNoMoreAsking(wxCommandEvent& event);
};

// What the engines of other libraries do for find; unset ones do nothing
// (and answer false). The client binds the line engine's routines.
struct GuiFindHooks {
  // Writes the last found line into the listing file by the format.
  std::function<bool(GuiDocView*, FILE*, const char* format, int32_t* outLine)> writeFoundLine;
  // Marks a line of the current page as found (the listing's jump back).
  std::function<void(GuiDocView*, int32_t line)> highlightLine;
  // The engine searches compiled expressions instead of texts.
  std::function<void(GuiDocView*, bool expression)> setExpressionFind;
  // The current expression list of the expression-find dialog (null: none).
  std::function<const void*()> currentExpression;
  // Fits a line-data page into a thumbnail cell.
  std::function<void(GuiDocView*)> fitThumbnail;
  // Opens the listing through the folder window of the document; unset:
  // CFolderDlg::OnView of the document's folder with the hit selected.
  std::function<bool(CQvrView& source, const std::string& path)> openListing;
  // The warning sound; unset: the toolkit's bell.
  std::function<void()> beep;
};
GuiFindHooks& GuiFindHooksTable();

// Fills the view's loadSegment, listingEntryPage, highlightListingLine and
// repaintStatusBar hooks and the retrieval's findSearchHitOnOpen.
void GuiInstallDocFind();
