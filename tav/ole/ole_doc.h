// What the control's document methods share: their statuses, the hit a
// document index names, the load of one part of a shown document, and the
// two tables of document methods the dispatch hands on to.
#pragma once

#include <cstdint>
#include <span>

#include "platform/com/dispatch.h"
#include "platform/com/value.h"
#include "tav/cs/api/qvrcs.h"

class CFolderDlg;
struct GuiDocView;

namespace qvr_ole {

class CQvrCtrl;

// The statuses a document method answers (0 is success).
enum OcxDocStatus : int16_t {
  kDocOk = 0,
  kDocFailed = 2,
  kDocNoPermission = 5,
  kDocNotAllowed = 6,
  kDocFileError = 7,
  kDocNoFolder = 11,
  kDocNoDocument = 14,
  kDocAlreadyShown = 15,
  kDocWrongType = 16,
  kDocNotOpened = 17,
  kDocNoHorzScroll = 18,
  kDocRange = 19,
  kDocNoSuchControl = 20,
  kDocUnknownField = 21,
  kDocBadZoom = 24,
  kDocBadPage = 25,
  kDocBadRotation = 26,
  kDocBadColor = 27,
  kDocBadCopies = 28,
  kDocBadOrientation = 29,
  kDocNoPrinter = 30,
  kDocBadFind = 31,
  kDocBadScroll = 32,
  kDocPrintFailed = 33,
  kDocTypeU = 34,
  kDocEmptyPath = 35,
  kDocUpdateRefused = 42,
  kDocBadSelectionMode = 49,
  kDocNothingSelected = 50,
  kDocBadIntensity = 51,
};

// The hit at `index` of the control's folder window, walking from the first
// hit; null with `status` 11 without a folder window, 19 outside the hits.
QvrHit* OcxHitAt(CQvrCtrl& control, int32_t index, int16_t& status);

// Attaches a retrieved document to the control: a shown one is closed
// first, the document's engine opens it at the control's size and DocOpened
// fires. False (nothing attached, the record still the caller's) when the
// engine cannot be had or cannot open it.
bool OcxAttachDoc(CQvrCtrl& control, GuiDocView* record);

// Compares the engine's answer to HasSelection with the control's
// area-selected flag: when they differ the flag follows and AreaSelected or
// AreaDeselected fires. Nothing without a document.
void OcxCheckAreaEvents(CQvrCtrl& control);

// Loads part `part` of the shown document into its engine: 0, or 2 when the
// part cannot be fetched or opened (the part loaded before stays shown).
int16_t OcxLoadPart(CQvrCtrl& control, int part);

// ---- The control's variants of the shared code

// Binds the document engines and the control's waits; once per start.
void OcxJoinEngines();
// Makes sure the engine of a viewer letter (A, L, P, T) exists: one of each
// per process, the PDF engine too. The wait cursor shows while one is made.
bool OcxGetDocumentEngine(char letter, bool showBusy);
// The engine letter of a viewer class: AFP, PDF and image documents have
// engines of their own, every other class shows in the line engine.
char OcxEngineLetter(char viewerClass);
// View of a folder window: the first selected row's document is retrieved
// and attached to the control whose method runs, else to the control that
// owns the window. Always takes the View over.
bool OcxFolderView(CFolderDlg& window);
// The control OpenDoc opens a document for while it sends View to a folder
// window, null otherwise. It may show another control's hit list, and that
// window's own events make its owner the current control.
CQvrCtrl*& OcxOpeningControl();
// The wait cursor on the current control (status texts are the client's
// and go nowhere here), and on the module's main window.
void OcxBeginWaitCursor(int textId = 0);
void OcxEndWaitCursor();
void OcxBeginWaitCursorOnMainWnd();
void OcxEndWaitCursorOnMainWnd();
// Set before the last page of a page extraction: the engine then ends its file.
bool& OcxLastPageFlag();
// The shared code's empty callbacks.
void OcxDoNothing();
int OcxReturnZero();
void OcxCloseHandle(int handle);

// ---- Pages and positions (the arithmetic of the interface)

// Total pages: the engine's count for a document of one part, else the
// last part's pages and the full parts'. Never below 1.
int32_t OcxPageCount(int32_t parts, int32_t pagesPerPart, int32_t pagesInLastPart, int32_t enginePages);
// The part a page (from 1) lies in, and the page within that part.
struct OcxPagePlace {
  int32_t part;
  int32_t pageInPart;
};
OcxPagePlace OcxPlaceOfPage(int32_t page, int32_t parts, int32_t pagesPerPart);
int32_t OcxHalfPageStep(int32_t pageCount);
// Positions 0-10000 the container sees for the engine's percentages.
int32_t OcxHorzPosition(int32_t horzPercent);
int32_t OcxVertPosition(int32_t vertPercent, int32_t page, int32_t pageCount, int32_t halfPageStep);
// The page a thumb position (0-10000) of the vertical scroll names.
int32_t OcxThumbPage(int32_t position, int32_t pageCount);

// The document methods: each answers whether `id` is one of its methods,
// and then its status.
bool OcxInvokeDocumentMethod(CQvrCtrl& control, ostrell::com::DispId id, std::span<ostrell::com::Variant> args,
                             int16_t& status);
bool OcxInvokeRecordMethod(CQvrCtrl& control, ostrell::com::DispId id, std::span<ostrell::com::Variant> args,
                           int16_t& status);
bool OcxInvokeSelectionMethod(CQvrCtrl& control, ostrell::com::DispId id, std::span<ostrell::com::Variant> args,
                              int16_t& status);

}  // namespace qvr_ole
