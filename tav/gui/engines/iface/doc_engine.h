// The one interface between the client and its document engines (AFP, line
// data, PDF, image): the 55-entry table every engine fills, the feature record
// an engine hands back when it opens a document, the index tree it may build
// for the go-to dialog, the two shared routines that stand in the entries an
// engine does not support, and the choice of an engine by viewer letter.
//
// The rest of the client never touches a document's data: the view, the
// thumbnail bar, the print worker and the dialogs only call through the table.
//
// Ownership: a table and its feature record are static to their engine and
// live until the engine is released at exit; callers copy the feature record
// at once. An index tree from GetIndexPosition belongs to the caller (the
// go-to dialog): nodes, entries and value texts are allocated with malloc and
// freed with free; a node's name text stays the engine's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ostrell::gdi {
class DeviceContext;
struct Point;
struct Rect;
}  // namespace ostrell::gdi

// Defined by the layers that own them: the retrieved document bound to its
// window, the local print request and a page range of the page selection.
struct GuiDocView;
struct PrintRequest;
struct PrintPageRange;

// Slot numbers of DocEngineTable.
enum class DocEngineSlot : int {
  Open = 0, Close, Paint, Resize, GetPageCount, GetCurrentPage, GoToPage, IsFirstPage, IsLastPage,
  ScrollHorz, ScrollVert, IsHorzScrollRequired, ScrollToRect, ConvertRect, RotatePoint, FindText,
  HighlightFound, FindFieldValues, HasHighlight, ClearHighlight, SetZoom, ZoomToRect, SetRotation,
  HasSelection, SetBackgroundColor, SetHeaderColor, SetSelectionColor, SetImageColor,
  SetImageIntensity, SetTextFidelity, SetGrayscale, SetOverstrike, SetContrastBrightness,
  GetCopyGroupCount, SetCopyGroup, MouseDown, MouseUp, MouseDoubleClick, LinkAtPoint, MouseMove,
  HotSpotAtPoint, CopyText, CopyBitmap, ExtractPages, RestorePortHandle, ReleasePortHandle,
  ApplyOptions, ApplyOptionsRefresh, GetPageIdentifiers, GetIndexPosition, PrintViaReader, PrintPage,
  SavePosition, RestorePosition, IsLandscape,
};
inline constexpr int kDocEngineSlotCount = 55;

// What an engine supports for the document it opened: 1 supported, 0 not,
// except the two zoom limits (percent).
struct DocEngineFeatures {
  int32_t zoomDialog;
  int32_t zoomToSelection;
  int32_t findText;
  int32_t findOnOpen;  // the searched text or values are looked up as the document opens
  int32_t copyText;
  int32_t copyBitmap;
  int32_t extractPages;
  int32_t extractText;  // pages can be extracted as plain text
  int32_t imageColor;
  int32_t imageIntensity;
  int32_t textFidelity;
  int32_t backgroundColor;
  int32_t headerColor;
  int32_t reserved13;  // read by no caller
  int32_t pageTip;     // page number beside the dragged vertical scroll box
  int32_t selectionColor;
  int32_t rotation;
  int32_t copyGroups;
  int32_t contrastBrightness;
  int32_t grayscale;
  int32_t overstrike;
  int32_t hotSpots;  // the view asks HotSpotAtPoint on every mouse move
  int32_t fieldSelection;
  int32_t indexTree;  // page identifiers come from the engine's index for a document without a page index
  int32_t minZoom;
  int32_t maxZoom;
};
static_assert(sizeof(DocEngineFeatures) == 26 * sizeof(int32_t));

// Kinds of index-tree nodes: engines build kind 4; the go-to dialog adds its own.
inline constexpr int32_t kDocIndexNodeEngine = 4;

struct DocIndexEntry {
  char* valueText;
  uint16_t value;  // from the index list
  int32_t page;    // from 1
  DocIndexEntry* next;
  DocIndexEntry* prev;
};

struct DocIndexNode {
  const char* name;  // owned by the engine
  int32_t kind;
  DocIndexEntry* first;
  DocIndexEntry* last;
  uintptr_t dialogWords[4];  // the go-to dialog's bookkeeping; zero when built
  DocIndexNode* prev;
  DocIndexNode* next;
};

// Scroll codes of ScrollHorz (0 left .. 7 far right) and ScrollVert (0 up ..
// 7 last page to its bottom); 4 (horizontal only) goes to the given percent.
namespace DocScroll {
inline constexpr int LineBack = 0;
inline constexpr int LineForward = 1;
inline constexpr int PageBack = 2;
inline constexpr int PageForward = 3;
inline constexpr int ToPercent = 4;
inline constexpr int First = 6;
inline constexpr int Last = 7;
}  // namespace DocScroll

// ConvertRect directions.
inline constexpr int kDocToWindow = 0;
inline constexpr int kWindowToDocument = 1;

// Answers of MouseDoubleClick.
namespace DocDoubleClick {
inline constexpr int Nothing = 0;
inline constexpr int InSelection = 1;  // the view zooms to the selection
inline constexpr int ListingLine = 2;  // out value: the line index of the find-all listing
inline constexpr int TargetPage = 3;   // out value: the page to go to
}  // namespace DocDoubleClick

// Every operation takes the document first; the engine finds its own data
// through the document's engine handle, which is the handle of the loaded
// segment before every call but Open. Percents run 0 (left, top) to 100;
// document units are the page's own at 100 % without rotation; window units
// are pixels of the view. Out arguments marked "may be null" accept null.
struct DocEngineTable {
  using Doc = GuiDocView*;
  // Opens the segment file of doc's data path; the engine's feature record
  // (copy it) or null on failure.
  const DocEngineFeatures* (*Open)(Doc doc, int32_t width, int32_t height);
  void (*Close)(Doc doc);
  // Paints the visible part of the current page.
  void (*Paint)(Doc doc, ostrell::gdi::DeviceContext* dc);
  // New window size; both out percents may be null.
  void (*Resize)(Doc doc, int32_t width, int32_t height, int32_t* horzPercent, int32_t* vertPercent);
  int32_t (*GetPageCount)(Doc doc);    // of the loaded segment
  int32_t (*GetCurrentPage)(Doc doc);  // within the loaded segment, from 1
  void (*GoToPage)(Doc doc, int32_t page);  // clamped to the segment, shown from its top
  int32_t (*IsFirstPage)(Doc doc);
  int32_t (*IsLastPage)(Doc doc);
  // New position in percent, negative when nothing moved or the code is unknown.
  int32_t (*ScrollHorz)(Doc doc, int32_t code, int32_t percent);
  int32_t (*ScrollVert)(Doc doc, int32_t code, int32_t percent);
  int32_t (*IsHorzScrollRequired)(Doc doc);
  void (*ScrollToRect)(Doc doc, const ostrell::gdi::Rect* rect, int32_t* horzPercent, int32_t* vertPercent);
  // Converts one point in place (kDocToWindow / kWindowToDocument); zero when
  // the point is not usable (the caller then does not draw there).
  int32_t (*ConvertRect)(Doc doc, ostrell::gdi::Point* point, int32_t direction);
  void (*RotatePoint)(Doc doc, double* horzExtent, double* vertExtent);
  // textOrExpression: the search text, or the compiled expression list of an
  // expression find. field -1 for the whole line.
  int32_t (*FindText)(Doc doc, const void* textOrExpression, int32_t field, int32_t matchCase, int32_t page,
                      int32_t forward, int32_t againOnPage);
  void (*HighlightFound)(Doc doc, const char* text, int32_t* horzPercent, int32_t* vertPercent);
  int32_t (*FindFieldValues)(Doc doc, int32_t count, const int32_t* fields, const char* const* values,
                             int32_t* horzPercent, int32_t* vertPercent);
  int32_t (*HasHighlight)(Doc doc);
  void (*ClearHighlight)(Doc doc);
  void (*SetZoom)(Doc doc, int32_t percent, int32_t* horzPercent, int32_t* vertPercent);  // outs may be null
  // Nonzero when done; on failure *horzPercent is 0 (out of the zoom limits)
  // or -1 (not possible in the present state).
  int32_t (*ZoomToRect)(Doc doc, int32_t* horzPercent, int32_t* vertPercent, int32_t* percent);
  void (*SetRotation)(Doc doc, char letter);  // '0', '9', '1', '2'
  int32_t (*HasSelection)(Doc doc);
  void (*SetBackgroundColor)(Doc doc, char letter);
  void (*SetHeaderColor)(Doc doc, char letter);
  void (*SetSelectionColor)(Doc doc, char letter);
  void (*SetImageColor)(Doc doc, char letter);
  void (*SetImageIntensity)(Doc doc, char letter);
  void (*SetTextFidelity)(Doc doc, char letter);
  void (*SetGrayscale)(Doc doc, char letter);
  void (*SetOverstrike)(Doc doc, char letter);
  void (*SetContrastBrightness)(Doc doc, int32_t contrast, int32_t brightness);  // 0..255 each
  int32_t (*GetCopyGroupCount)(Doc doc);
  void (*SetCopyGroup)(Doc doc, int32_t group);  // from 1
  // Nonzero when a selection started; the view then sends moves and the release.
  int32_t (*MouseDown)(Doc doc, uint32_t keys, int32_t x, int32_t y);
  void (*MouseUp)(Doc doc, uint32_t keys, int32_t x, int32_t y);
  int32_t (*MouseDoubleClick)(Doc doc, uint32_t keys, int32_t x, int32_t y, int32_t* outValue);  // DocDoubleClick
  int32_t (*LinkAtPoint)(Doc doc, uint32_t keys, int32_t x, int32_t y);
  void (*MouseMove)(Doc doc, uint32_t keys, int32_t x, int32_t y);
  // x and y are both -1 while the mouse is over a note icon.
  int32_t (*HotSpotAtPoint)(Doc doc, uint32_t keys, int32_t x, int32_t y);
  void (*CopyText)(Doc doc);
  void (*CopyBitmap)(Doc doc);
  // Appends pages of the loaded segment to the file: kind 'A' all, 'C' the
  // current page, 'S' the ranges of the list. native zero writes plain text.
  // Stops early when the client's cancel flag is set. Nonzero when written.
  int32_t (*ExtractPages)(Doc doc, char kind, const PrintPageRange* ranges, int32_t native, const char* path);
  void (*RestorePortHandle)(Doc doc);
  void (*ReleasePortHandle)(Doc doc);  // closes the file; the segment stays loaded
  void (*ApplyOptions)(Doc doc);
  void (*ApplyOptionsRefresh)(Doc doc, int32_t repaint);
  // One 9-byte entry per page (8 characters and a terminator), at most
  // maxEntries and at most the page count.
  void (*GetPageIdentifiers)(Doc doc, char* table, int32_t maxEntries);
  DocIndexNode* (*GetIndexPosition)(Doc doc);  // a new tree for the caller, or null
  // A data word, not an operation: null, or a routine that prints the whole
  // document through the reader's own printing. Callers test it first.
  void (*PrintViaReader)(Doc doc);
  // Prints the ranges of the list (pages within the loaded segment); margins
  // in inches. Nonzero to go on.
  int32_t (*PrintPage)(Doc doc, ostrell::gdi::DeviceContext* printer, PrintRequest* request, char kind,
                       const PrintPageRange* ranges, double top, double bottom, double left, double right);
  void (*SavePosition)(Doc doc);
  void (*RestorePosition)(Doc doc);
  int32_t (*IsLandscape)(Doc doc);
};
static_assert(sizeof(DocEngineTable) == kDocEngineSlotCount * sizeof(void*));
static_assert(offsetof(DocEngineTable, PrintViaReader) == 50 * sizeof(void*));
static_assert(offsetof(DocEngineTable, IsLandscape) == 54 * sizeof(void*));

// Where the current page lies in the view's window, in window pixels, as the
// engine last laid it out (the part scrolled out of sight lies at negative
// or beyond-the-window coordinates); nonzero when the engine knows its page.
// The view draws the page's edges from it. It is no slot of the table, whose
// layout is fixed: an engine that can tell registers the routine for its
// table when it makes it, and a table without one answers zero.
using DocPageBoxRoutine = int32_t (*)(GuiDocView* doc, ostrell::gdi::Rect* box);
void DocEngine_SetPageBox(const DocEngineTable* table, DocPageBoxRoutine routine);
int32_t DocEngine_GetPageBox(const DocEngineTable* table, GuiDocView* doc, ostrell::gdi::Rect* box);

// The kind of mouse selection an embedding program asks of every engine:
// 1 an area, 0 text, -1 (the start, and the end-user client's case) unset,
// when each engine follows the Preferences SELECTION_MODE setting as before.
// The engines read it in their mouse, paint and line-position entries; the
// embedding program sets it on the thread that calls them. Where it is set, a
// selection made under the other kind answers no to HasSelection and goes at
// the engine's next press or paint; the PDF and image engines, which select
// areas only, select nothing while text is asked.
inline constexpr int32_t kDocSelectionKindUnset = -1;
void DocEngine_SetSelectionKind(int32_t kind);
int32_t DocEngine_GetSelectionKind();

// The two shared routines for entries an engine does not support.
// Engine_ReturnZero answers 0 (or null) and goes only into entries whose
// result the callers read; Engine_DoNothing goes only into entries without
// a result. The compiler holds that rule: each converts to a routine of the
// exact type of the slot it is stored in, and only to the kind it may fill.
namespace docengine_detail {
template <typename R, typename... A>
using Routine = R (*)(A...);
template <typename R, typename... A>
R returnZero(A...) noexcept {
  return R{};
}
template <typename... A>
void doNothing(A...) noexcept {}
}  // namespace docengine_detail

struct EngineReturnZeroRoutine {
  template <typename R, typename... A>
    requires(!std::is_void_v<R>)
  constexpr operator docengine_detail::Routine<R, A...>() const noexcept {
    return &docengine_detail::returnZero<R, A...>;
  }
  // Also an empty step of its own: ignores what it is given.
  constexpr intptr_t operator()(auto&&...) const noexcept { return 0; }
};

struct EngineDoNothingRoutine {
  template <typename... A>
  constexpr operator docengine_detail::Routine<void, A...>() const noexcept {
    return &docengine_detail::doNothing<A...>;
  }
  constexpr void operator()(auto&&...) const noexcept {}
};

inline constexpr EngineReturnZeroRoutine Engine_ReturnZero{};
inline constexpr EngineDoNothingRoutine Engine_DoNothing{};

// --- choice of the engine by viewer letter

// Viewer letters with an engine.
inline constexpr char kViewerAfp = 'A';
inline constexpr char kViewerLine = 'L';
inline constexpr char kViewerPdf = 'P';
inline constexpr char kViewerImage = 'T';

// Status text shown while an engine is created.
inline constexpr int kTextCreatingEngine = 9212;

// How an engine is made and ended: AfpEngine_Create (given 0 by this client),
// LineEngine_Create, PdfEngine_Create and ImageEngine_Create with their
// release routines. The create routine reports its own failure and answers
// null. The PDF routines run on the thread whose engine they make or end.
using DocEngineCreate = DocEngineTable* (*)();
using DocEngineRelease = void (*)();

// Binds the routines of one viewer letter (each engine library is bound by
// the program that links it, before the first document opens). A letter
// without an engine answers false. Binding again replaces the routines; an
// engine that exists already stays until it is released.
bool GuiBindDocumentEngine(char letter, DocEngineCreate create, DocEngineRelease release);

// Makes sure the engine of the viewer letter exists (the calling thread's own
// for 'P'), under the engine mutex. True at once when it exists; otherwise,
// with showWait, the wait cursor and status text 9212 are shown while the
// engine is created, and the answer is whether that gave a table. A failed
// creation is tried again on the next call. Any other letter answers false.
bool GuiGetDocumentEngine(char letter, bool showWait);

// The table stored for the letter (this thread's for 'P'), or null; never
// creates an engine.
DocEngineTable* GuiDocumentEngineTable(char letter);

// At exit: releases the engines that exist in the order line data, AFP, the
// calling thread's PDF engine, image, and empties their slots.
void GuiReleaseDocumentEngines();

// The wait shown around a creation; the client's own wait by default. A
// program without windows or a test puts its own; null restores the default.
using DocEngineWaitHook = void (*)(bool begin, int textId);
void GuiSetDocumentEngineWait(DocEngineWaitHook hook);

// What the engines ask of the layers above them, which fill it when they are
// linked in: whether the print job in progress was cancelled (asked between
// pages), the print overlay drawn under a printed page, and the document a
// find-all listing lists (null when the view it was made from is gone).
// Unset entries answer no, draw nothing and find nothing.
struct QvrOpenDoc;
struct DocEngineHost {
  bool (*printCancelled)() = nullptr;
  void (*drawPrintOverlay)(ostrell::gdi::DeviceContext* printer, int32_t width, int32_t height) = nullptr;
  const QvrOpenDoc* (*listedDocument)(GuiDocView* listing) = nullptr;
};
DocEngineHost& GuiDocEngineHost();
