// The view of a document window: CQvrView draws a retrieved document through
// its engine, keeps the vertical scroll bar as a map of the whole document
// (0..10000), turns mouse and keys into engine calls and offers the context
// menus of the page. One view per document window, a child filling its tab
// (CQvrMDIChildWnd, gui_doc_frame.h); the view's scroll bars are the window's.
//
// The view owns nothing of the document: the GuiDocView record, its files
// and the client-services document belong to the retrieval; the view puts
// the engine handles of the segments into the record's handle table and
// closes them when it goes.
//
// Notes, graphic notes, find, bookmarks and segments of large documents are
// built apart; they reach the view through GuiViewHooks() and do nothing
// while unset.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/ui/commands.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/widgets/page_tip.h"

class wxMenu;
struct GuiViewCommandState;
struct QvrOpenDoc;
struct QvrNote;

namespace ostrell::gdi {
class DeviceContext;
}

namespace gui_ids {
inline constexpr ostrell::ui::MenuId kMenuNoteIcon{7000};
inline constexpr ostrell::ui::MenuId kMenuView{7003};
inline constexpr ostrell::ui::MenuId kMenuGraphicNote{7004};
inline constexpr ostrell::ui::AccelId kAccelDocument{3};
}  // namespace gui_ids

// The vertical scroll bar maps the whole document onto 0..10000.
inline constexpr int32_t kGuiScrollRange = 10000;

// The ground around a page smaller than the window, and the page's shadow.
inline constexpr ostrell::gdi::Colour kPageGround = ostrell::gdi::rgb(160, 160, 160);
inline constexpr ostrell::gdi::Colour kPageShadow = ostrell::gdi::rgb(96, 96, 96);
inline constexpr int kPageShadowWidth = 4;

// The timers of a view.
inline constexpr int kGuiTimerNotesBlink = 2;
inline constexpr int kGuiTimerNoteIconBlink = 3;
inline constexpr int kGuiTimerRepaint = 4;

// Scroll codes as the view takes them (the engine's DocScroll codes, and the
// two of the scroll box).
namespace GuiScrollCode {
inline constexpr int LineUp = 0;
inline constexpr int LineDown = 1;
inline constexpr int PageUp = 2;
inline constexpr int PageDown = 3;
inline constexpr int ThumbPosition = 4;
inline constexpr int ThumbTrack = 5;
inline constexpr int Top = 6;
inline constexpr int Bottom = 7;
}  // namespace GuiScrollCode

// Mouse key flags handed to the engines.
namespace GuiMouseKeys {
inline constexpr uint32_t Left = 0x01;
inline constexpr uint32_t Right = 0x02;
inline constexpr uint32_t Shift = 0x04;
inline constexpr uint32_t Control = 0x08;
inline constexpr uint32_t Middle = 0x10;
}  // namespace GuiMouseKeys

// Commands the view runs or posts.
namespace gui_view_cmd {
inline constexpr int kCloseDocument = 32777;
inline constexpr int kMail = 32782;
inline constexpr int kZoomToSelection = 32902;
inline constexpr int kContrastBrightness = 32911;
inline constexpr int kGrayscaleSmooth = 32954;
inline constexpr int kFirstPage = 33003;
inline constexpr int kLastPage = 33004;
inline constexpr int kPreviousPage = 33005;
inline constexpr int kNextPage = 33006;
inline constexpr int kTopOfDocument = 33011;
inline constexpr int kBottomOfDocument = 33012;
inline constexpr int kShowNotes = 33200;
inline constexpr int kAddNote = 33201;
inline constexpr int kDeleteNote = 33203;
inline constexpr int kCopyNoteText = 33204;
inline constexpr int kNoteColourFirst = 33210;
inline constexpr int kNoteColourOther = 33215;
inline constexpr int kNoteColourGrey = 33216;
inline constexpr int kShowNotesHidden = 33118;
inline constexpr int kShowNotesIconSize = 33121;
inline constexpr int kPageUp = 33700;
inline constexpr int kPageDown = 33701;
inline constexpr int kPageLeft = 33702;
inline constexpr int kPageRight = 33703;
inline constexpr int kCustomFirst = 33810;
inline constexpr int kCustomLast = 33819;
inline constexpr int kGraphicFirst = 34000;
inline constexpr int kGraphicLast = 34049;
}  // namespace gui_view_cmd

// ---- The scroll model (pure; a page count below 1 counts as one empty page) ----

// Half a page in scroll units: 10000 / pages / 2.
int32_t GuiHalfPageScroll(int32_t pageCount);
// The page a scroll position shows: the last page at 10000, else the integer
// part of pages x position / 10000 + 1.
int32_t GuiPageFromScrollPos(int32_t pageCount, int32_t position);
// Where a page's slice starts: (page x 10000 - 10000) / pages, computed in 64 bits.
int32_t GuiScrollPosOfPage(int32_t pageCount, int32_t page);
// Pages of a document read in segments: the last segment's pages plus the
// pages of the others, held to the largest count a page number can take.
int32_t GuiSegmentedPageCount(int32_t segments, int32_t pagesPerSegment, int32_t pagesInLast);

class CQvrView;

// ---- Process-wide state of the views ----

struct GuiViewGlobals {
  CQvrView* activeView = nullptr;        // the view last activated
  GuiDocView* currentDocView = nullptr;  // the document that keeps its file open
  bool paintBusy = false;
  bool suppressClick = false;  // a click that only activates the window
  bool scrollBusy = false;     // the scroll re-entrancy flag
  int viewSerialCounter = 0;
  bool noWaitCursor = false;      // lasting: thumbnails and the line engine's mouse selection
  bool noWaitCursorOnce = false;  // one paint: the contrast and brightness dialog
  bool nextHitOpening = false;    // the next-hit command is opening documents
  // The find-all listing handed to the next view.
  bool listingPending = false;
  void* listingHits = nullptr;
  int listingSourceSerial = 0;
  int liveViews = 0;  // views that exist
};
GuiViewGlobals& GuiViews();
inline CQvrView* GuiActiveView() { return GuiViews().activeView; }
inline GuiDocView* GuiCurrentDocView() { return GuiViews().currentDocView; }

// What later parts of the client hang on the view; unset ones do nothing
// (answers: false, null or none).
struct GuiViewHooks {
  // Notes: retrieve them at open (true when retrieved and shown).
  std::function<bool(CQvrView&)> retrieveNotesAtOpen;
  // The note icon under a window point, or null.
  std::function<QvrNote*(CQvrView&, int x, int y)> noteIconAt;
  // A note icon's rectangle in window pixels.
  std::function<wxRect(CQvrView&, QvrNote*)> noteIconRect;
  // The note icon's colour letter, and whether the user may update, delete notes.
  std::function<char(QvrNote*)> noteColour;
  std::function<bool(CQvrView&)> mayUpdateNotes;
  std::function<bool(CQvrView&)> mayDeleteNotes;
  std::function<bool(QvrNote*)> noteHidden;
  // Graphic notes and their tools: whether a tool, move or resize cursor is
  // active; the mouse for them (true when taken).
  std::function<bool(CQvrView&)> toolActive;
  std::function<void(CQvrView&)> deactivateTool;
  std::function<bool(CQvrView&, uint32_t keys, int x, int y)> graphicMouseDown;
  std::function<bool(CQvrView&, uint32_t keys, int x, int y)> graphicMouseMove;
  std::function<bool(CQvrView&, uint32_t keys, int x, int y)> graphicMouseUp;
  std::function<void(CQvrView&)> endTextEditing;
  std::function<bool(CQvrView&, int keyCode)> editKey;
  // The graphic note under a point: shows its menu 7004 and answers true.
  std::function<bool(CQvrView&, int x, int y)> graphicMenuAt;
  // Drawn after the engine's page: note icons, bookmarks, graphic notes.
  std::function<void(CQvrView&, ostrell::gdi::DeviceContext&)> paintOverlays;
  // A whole-document page number in a document read in segments: load the
  // segment that holds it (false when it could not be).
  std::function<bool(CQvrView&, int segment)> loadSegment;
  // A listing entry's page (the entry's position in the listing's hits), or none.
  std::function<std::optional<int32_t>(CQvrView&, int32_t entry)> listingEntryPage;
  std::function<void(CQvrView& source, int32_t entry)> highlightListingLine;
  // The page tip shows the dragged-to page; the status bar's note indicator.
  std::function<void()> repaintStatusBar;
  std::function<void(CQvrView&)> rebuildThumbnails;
  // At destruction: save and free the notes' graphics and positions, the go-to dialog.
  std::function<void(CQvrView&)> closing;
  // Whether a view command is enabled and checked (Part of the commands; the
  // view's own navigation commands answer without it).
  std::function<bool(CQvrView&, int command)> commandEnabled;
  std::function<bool(CQvrView&, int command)> commandChecked;
  // Tracks a popup menu and answers the chosen command (0 for none); unset:
  // the toolkit's own tracking. Tests put their own.
  std::function<int(wxWindow*, wxMenu*, const wxPoint&)> trackPopup;
};
GuiViewHooks& GuiViewHooksTable();

class CQvrView : public wxWindow {
 public:
  // Made by the document template inside its frame around the pending record.
  CQvrView(wxWindow* frame, GuiDocView* record);
  ~CQvrView() override;

  // The record this view shows; null once its window was told to go.
  GuiDocView* DocView() const { return docView_; }
  QvrOpenDoc* Doc() const { return doc_; }
  DocEngineTable* Engine() const { return engine_; }
  const DocEngineFeatures& Features() const { return features_; }
  bool Opened() const { return opened_; }
  // The record's document is open in the engine.
  bool IsDocOpen() const { return docView_ != nullptr && docView_->engineHandle != nullptr; }

  int32_t PageCount() const { return pageCount_; }
  int32_t HalfPageScroll() const { return halfPageScroll_; }
  bool Segmented() const { return segmented_; }
  int32_t LoadedSegment() const { return loadedSegment_; }
  int ViewSerial() const { return viewSerial_; }
  int SourceSerial() const { return sourceSerial_; }
  char RotationLetter() const { return rotationLetter_; }
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  bool NotesBlinking() const { return notesBlinking_; }
  bool NotesBlinkOn() const { return notesBlinkOn_; }
  bool EngineSelecting() const { return engineSelecting_; }
  bool ListingJumped() const { return listingJumped_; }
  wxPoint NotePoint() const { return notePoint_; }
  void SetNotePoint(wxPoint at) { notePoint_ = at; }
  // Ends the blinking of the notes pane: the notes are being looked at.
  void StopNotesBlinking();
  QvrNote* ContextNote() const { return contextNote_; }
  bool EditingText() const { return editingText_; }
  void SetEditingText(bool on) { editingText_ = on; }
  void SetQuietPaint() { quietPaint_ = true; }
  void SetRotationLetter(char letter) { rotationLetter_ = letter; }
  void SetListingJumped(bool on) { listingJumped_ = on; }
  void SetFindFieldIndex(int index) { findFieldIndex_ = index; }
  // What the view's commands keep for it (bookmarks, the find kind).
  GuiViewCommandState& CommandState();
  // Shown position of each scroll bar; whether the horizontal one is shown.
  int VertScrollPos() const { return vertPos_; }
  int HorzScrollPos() const { return horzPos_; }
  bool HorzScrollShown() const { return horzShown_; }
  wxTimer& Timer(int id);
  ostrell::ui::CommandTable& Commands() { return commands_; }

  // ---- Operations other parts call ----
  int32_t GetCurrentPage() const;
  void GoToPage(int32_t page, bool suspendRedraw);
  // Makes a segment the loaded one through the loadSegment hook.
  bool LoadSegment(int32_t segment);
  int32_t PaintSegment() const { return paintSegment_; }
  void SetPaintSegment(int32_t segment) { paintSegment_ = segment; }
  void* ListingHits() const { return listingHits_; }
  void ApplyEngineOptions(bool refresh);
  void Relayout();
  void SetScrollPositions(int32_t horzPercent, int32_t vertPercent);
  void SetHorzScrollPos(int32_t percent);
  void SetVertScrollPos(int32_t percent);
  int32_t PageFromScrollPos(int32_t position) const { return GuiPageFromScrollPos(pageCount_, position); }
  int32_t ScrollPosOfPage(int32_t page) const { return GuiScrollPosOfPage(pageCount_, page); }
  void Activate();

  // ---- What the messages do (the event handlers call these) ----
  // A size of the client area; the first real one opens the document.
  void OnSizeChanged(int width, int height);
  // Paints through a drawing surface of the window (or of an off-screen image).
  void OnDraw(ostrell::gdi::DeviceContext& dc);
  void DrawPageEdges(ostrell::gdi::DeviceContext& dc);
  void OnVScroll(int code, int position);
  void OnHScroll(int code, int position);
  void OnTimer(int id);
  void OnLeftDown(uint32_t keys, int x, int y);
  void OnLeftUp(uint32_t keys, int x, int y);
  void OnMove(uint32_t keys, int x, int y);
  void OnLeftDoubleClick(uint32_t keys, int x, int y);
  void OnRightUp(uint32_t keys, int x, int y);
  // The view menu from the keys (the Menu key, Shift+F10), at the top left
  // of the window.
  void OnContextMenuKey();
  // A key the frame's accelerators do not take; true when the view used it.
  bool OnKey(int keyCode);

  // The view menu 7003 as it would pop up (items removed, enabled and checked).
  std::unique_ptr<wxMenu> BuildViewMenu();
  // The note icon menu 7000 for a note.
  std::unique_ptr<wxMenu> BuildNoteIconMenu(QvrNote* note);

  // Paints the view into a bitmap of its client size, as the screen shows it.
  wxBitmap RenderOffScreen();

  // Runs a view command as a menu would; false when unknown or disabled.
  bool RunCommand(int command);
  // Whether a command of the view menus is enabled for this view.
  bool IsCommandEnabled(int command);

  // Gives up the record before the record goes: the segments' engine handles
  // are closed and nothing of the record is touched again.
  void DetachDocView();
  // The parts' work at the close of the view (storing moved note icons and
  // graphics among it), once: at the latest in the destructor, earlier where
  // the document goes before the window does.
  void RunClosingHooks();

 private:
  void OpenDocument(int width, int height);
  void AllocateHandleTable();
  void CloseSegmentHandles();
  void NavigationCommand(int command);
  int32_t ScrollVertEngine(int code, int position);
  void ShowPageTip(bool show, int position);
  int TrackPopup(wxMenu* menu, const wxPoint& at);
  wxFrame* MainFrame() const;

  void OnPaintEvent(wxPaintEvent& event);
  void OnEraseEvent(wxEraseEvent& event);
  void OnSizeEvent(wxSizeEvent& event);
  void OnScrollWinEvent(wxScrollWinEvent& event);
  void OnTimerEvent(wxTimerEvent& event);
  void OnMouseEvent(wxMouseEvent& event);
  void OnKeyDownEvent(wxKeyEvent& event);
  void OnContextMenuEvent(wxContextMenuEvent& event);
  // Runs what was chosen from the view menu shown at `at`; noteAt: an added
  // note goes there.
  void RunViewMenu(const wxPoint& at, bool noteAt);
  void OnWheel(const wxMouseEvent& event);
  void OnSetFocusEvent(wxFocusEvent& event);

  GuiDocView* docView_ = nullptr;
  QvrOpenDoc* doc_ = nullptr;
  DocEngineTable* engine_ = nullptr;
  DocEngineFeatures features_{};
  int clientWidth_ = 0, clientHeight_ = 0;
  int findFieldIndex_ = -1;
  int32_t halfPageScroll_ = 0;
  int wheelRest_ = 0;  // wheel rotation short of a notch (fine-grained wheels and touch pads)
  int viewSerial_ = 0;
  int sourceSerial_ = 0;
  bool segmented_ = false;
  bool notesBlinkOn_ = true;
  char rotationLetter_ = '0';
  int32_t pageCount_ = 1;
  int32_t loadedSegment_ = 0;
  int32_t paintSegment_ = -1;
  void* listingHits_ = nullptr;
  int statusPage_ = 1;
  wxPoint notePoint_{0, 0};
  bool selectionAtDown_ = false;
  bool editingText_ = false;
  bool opened_ = false;
  bool notesBlinking_ = false;
  bool noteBlinkOn_ = false;
  int blinkCount_ = 0;
  bool listingJumped_ = false;
  bool quietPaint_ = false;
  bool hotSpotUnderMouse_ = false;
  bool closing_ = false;
  bool closingHooksRun_ = false;
  bool engineSelecting_ = false;
  QvrNote* noteToOpen_ = nullptr;
  QvrNote* blinkingNote_ = nullptr;
  QvrNote* contextNote_ = nullptr;
  GuiPageTip pageTip_;
  int vertPos_ = 0, horzPos_ = 0;
  bool horzShown_ = false;
  wxTimer timerNotes_, timerNoteIcon_, timerRepaint_;
  ostrell::ui::CommandTable commands_;
  std::unique_ptr<GuiViewCommandState> commandState_;
  wxDECLARE_EVENT_TABLE();
};

// The views that exist, in the order they were made.
const std::vector<CQvrView*>& GuiLiveViews();

// The view of a record's window, or null.
CQvrView* GuiViewOf(const GuiDocView* record);
