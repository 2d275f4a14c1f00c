// Text notes of a document: the notes window (dialog 120, modeless, the other
// windows disabled while it is open), the add-note dialog (118), the
// delete-notes dialog (119), the order dialog (137), the note headers, and
// the find over the notes.
//
// What a user may do follows the note permission byte of the document's
// application group (QvrCs_DocMay*) and the user's authorities; a button is
// enabled only when its bit holds, without asking the server first.
//
// The document view reaches this file through its commands:
//   33200, 33202  GuiOpenNotesWindow(view, contextNote, nullptr)
//   33203         GuiOpenNotesWindow(view, contextNote, contextNote)
//   33201         GuiAddNoteDialog(view, notePoint)
//   33204         GuiCopyNoteText(contextNote)
//   33210..33216  GuiSetNoteColour(view, contextNote, command)
//   33009         GuiTakeNoteToGoTo(view): the note the window picked, or null
// and the main frame's 33121 runs GuiNoteIconSizeDialog (gui_note_icon.h).
#pragma once

#include <wx/gdicmn.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/notes/notes_text.h"

class CQvrView;
struct QvrNote;
struct QvrOpenDoc;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogNotes{120};
inline constexpr ostrell::ui::DialogId kDialogAddNote{118};
inline constexpr ostrell::ui::DialogId kDialogDeleteNotes{119};
inline constexpr ostrell::ui::DialogId kDialogNotesOrder{137};
// The notes window.
inline constexpr ostrell::ui::ControlId kControlNotesPlace{286};
inline constexpr ostrell::ui::ControlId kControlNotesAdd{282};
inline constexpr ostrell::ui::ControlId kControlNotesDelete{348};
inline constexpr ostrell::ui::ControlId kControlNotesOrder{432};
inline constexpr ostrell::ui::ControlId kControlNotesFind{283};
inline constexpr ostrell::ui::ControlId kControlNotesFindPrevious{284};
inline constexpr ostrell::ui::ControlId kControlNotesFindNext{285};
inline constexpr ostrell::ui::ControlId kControlNotesCopy{287};
inline constexpr ostrell::ui::ControlId kControlNotesPrintOne{443};
inline constexpr ostrell::ui::ControlId kControlNotesPrintAll{206};
// The add-note dialog (286 is its text box).
inline constexpr ostrell::ui::ControlId kControlNotePublic{341};
inline constexpr ostrell::ui::ControlId kControlNotePrivate{340};
inline constexpr ostrell::ui::ControlId kControlNoteGroup{343};
inline constexpr ostrell::ui::ControlId kControlNoteGroupList{413};
inline constexpr ostrell::ui::ControlId kControlNoteGroupFrame{230};
inline constexpr ostrell::ui::ControlId kControlNoteCopyable{351};
inline constexpr ostrell::ui::ControlId kControlNoteOk{288};
inline constexpr ostrell::ui::ControlId kControlNotePaste{336};
// The delete-notes dialog.
inline constexpr ostrell::ui::ControlId kControlNotesDeleteList{352};
// The order dialog.
inline constexpr ostrell::ui::ControlId kControlOrderDate{434};
inline constexpr ostrell::ui::ControlId kControlOrderPage{433};
inline constexpr ostrell::ui::ControlId kControlOrderUser{203};
inline constexpr ostrell::ui::ControlId kControlOrderAscending{1200};
inline constexpr ostrell::ui::ControlId kControlOrderDescending{1300};
// Commands the notes window posts.
inline constexpr ostrell::ui::CommandId kCommandAddNote{33201};
inline constexpr ostrell::ui::CommandId kCommandGoToNote{33009};
// Texts.
inline constexpr ostrell::ui::TextId kTextNotePublic{9040};
inline constexpr ostrell::ui::TextId kTextNotePrivate{9041};
inline constexpr ostrell::ui::TextId kTextNoteHeader1{9060};
inline constexpr ostrell::ui::TextId kTextNoteHeader2{9061};
inline constexpr ostrell::ui::TextId kTextNoteNotCopyable{9062};
inline constexpr ostrell::ui::TextId kTextNoteCopyable{9063};
inline constexpr ostrell::ui::TextId kTextNoteSaving{9201};
inline constexpr ostrell::ui::TextId kTextNoteCopying{9204};
inline constexpr ostrell::ui::TextId kTextNotesReading{9217};
inline constexpr ostrell::ui::TextId kTextNotesNoMatch{10010};
inline constexpr ostrell::ui::TextId kTextNotesNoMatchBefore{10011};
inline constexpr ostrell::ui::TextId kTextNotesNoMatchAfter{10012};
inline constexpr ostrell::ui::TextId kTextNotesNone{10053};
inline constexpr ostrell::ui::TextId kTextNotesDeleteAsk{10059};
inline constexpr ostrell::ui::TextId kTextNoteClipboardEmpty{10069};
inline constexpr ostrell::ui::TextId kTextNotePasteTooLong{10070};
// A note over the bytes an archive keeps: %1 its bytes, %2 the most.
inline constexpr ostrell::ui::TextId kTextNoteTooManyBytes{10016};
inline constexpr ostrell::ui::TextId kTextNoteDeleteOneAsk{10091};
}  // namespace gui_ids

// The longest note text the add-note box takes, and the size at which a
// paste asks first.
inline constexpr int kGuiNoteTextLimit = 32699;
inline constexpr int kGuiNotePasteAsk = 32701;
inline constexpr int kGuiNotePasteLimitShown = 32700;
// The most bytes of note text an archive keeps. The box counts characters,
// and a character outside ASCII takes two to four bytes.
inline constexpr size_t kGuiNoteMostBytes = 32700;

// What the notes of one open document keep between openings of the window.
struct GuiNotesState {
  char orderKey = 'D';  // 'D' date and time, 'P' page, 'U' user
  bool ascending = false;
  QvrNote* noteToShow = nullptr;    // the window shows (and blinks) it when it opens
  QvrNote* noteToDelete = nullptr;  // the window deletes it when it opens
  QvrNote* noteToGoTo = nullptr;    // picked in the window for the view's 33009
  wxPoint nextNotePosition{0, 0};   // given to the next note added
  GuiNoteLineList lines;
};
// The state of a document's notes, made on first use.
GuiNotesState& GuiNotesStateOf(QvrOpenDoc* doc);
// Forgets the state when the document closes.
void GuiForgetNotesState(QvrOpenDoc* doc);

// Things the notes window hands to other parts of the client; unset ones
// leave the feature off.
struct GuiNotesHookTable {
  // The print dialog over the notes' lines first..end (no end: to the last);
  // unset: the print buttons are disabled.
  std::function<void(wxWindow* parent, QvrOpenDoc* doc, const GuiNoteLineList& lines, size_t first,
                     std::optional<size_t> end, bool rightToLeft)>
      printNotes;
  // A note was added from a view, or deleted (view null when the window
  // has none): its icon on the page.
  std::function<void(CQvrView&, QvrNote*)> noteAdded;
  std::function<void(CQvrView*, QvrNote*)> noteDeleted;
  // Before a command shows or adds notes: the view's notes are fetched and
  // put on the page when they are not yet (also without the right to view
  // them when asked to); false when the fetch failed (it was reported).
  std::function<bool(CQvrView&, bool withoutViewRight)> showNotes;
};
GuiNotesHookTable& GuiNotesHooks();

// The header lines of a note: kind 1 "number, date, user, page", kind 2
// "scope, copy choice".
std::string GuiFormatNoteHeader(const QvrNote* note, int kind);

// Enables or disables together the active document view, its frame, the
// active folder window and the main window.
void GuiEnableMainWindows(bool enable);
// Set while the notes window is open: the print dialog then prints notes.
bool GuiNotesWindowOpen();

// ---- Find over the notes ----
struct GuiNoteFindPosition {
  QvrNote* note = nullptr;
  GuiNotePart part = GuiNotePart::Header1;
  size_t position = 0;
};
enum class GuiNoteFindDirection { First, Next, Previous };
// The next match of the pattern in the text notes (deleted ones included),
// from `from` (ignored by First).
std::optional<GuiNoteFindPosition> GuiFindInNotes(QvrOpenDoc* doc, std::string_view pattern, bool matchCase,
                                                  GuiNoteFindDirection direction, const GuiNoteFindPosition& from);

// ---- The windows ----

class CNotesDlg : public ostrell::ui::Dialog {
 public:
  CNotesDlg(wxWindow* parent, QvrOpenDoc* doc, CQvrView* view);
  ~CNotesDlg() override;

  CTextViewCtrl* TextControl() const { return text_; }
  QvrOpenDoc* Doc() const { return doc_; }
  const std::optional<GuiNoteFindPosition>& FindPosition() const { return found_; }

  // What the buttons do.
  void OnAdd();
  void OnDelete();
  void OnOrder();
  void OnFind();
  void OnFindAgain(bool next);
  void OnCopy();
  void OnPrint(bool all);
  // focusBack: the keys go back to the document's window (or the parent), as
  // they do when a modal dialog ends; not while that window itself closes.
  void Close(bool focusBack = true);

 protected:
  bool OnInitDialog() override;
  void OnOK() override { Close(); }
  void OnCancel() override { Close(); }

 private:
  void MakeTextControl();
  void UpdateDelete();
  void UpdateCopy();
  void FindFrom(GuiNoteFindDirection direction);
  void FocusClose();
  void onButton(wxCommandEvent& event);
  void onMouse(wxMouseEvent& event);

  QvrOpenDoc* doc_;
  CQvrView* view_;
  CTextViewCtrl* text_ = nullptr;
  wxRect place_;
  std::optional<GuiNoteFindPosition> found_;
  std::string pattern_;
  bool matchCase_ = false;
};

// The notes window now open, or null.
CNotesDlg* GuiNotesWindow();

// Opens the notes window over the view's document (or, with no text note,
// posts 33201 to the main window when notes may be added, else says 10053).
// `toShow` is shown first; `toDelete` is deleted at once after a question.
// Answers the window, or null when none was opened.
CNotesDlg* GuiOpenNotesWindowFor(wxWindow* parent, QvrOpenDoc* doc, CQvrView* view, QvrNote* toShow,
                                 QvrNote* toDelete);
CNotesDlg* GuiOpenNotesWindow(CQvrView& view, QvrNote* toShow, QvrNote* toDelete);

// The add-note dialog: kIdOk once the note was added (it is then the
// document's first note). From the view the note lies on the current page at
// `position` and the lines learn of it when the window opens next.
int GuiAddNoteDialogFor(wxWindow* parent, QvrOpenDoc* doc, CQvrView* view, int32_t page, wxPoint position);
int GuiAddNoteDialog(CQvrView& view, wxPoint position);

// The delete-notes dialog; with `toDelete` it stays hidden and deletes that
// note after question 10091. kIdOk when it ended with deletions done.
int GuiDeleteNotesDialog(wxWindow* parent, QvrOpenDoc* doc, CQvrView* view, QvrNote* toDelete);

// The order dialog over the state's order key and direction; kIdOk when changed.
int GuiNotesOrderDialog(wxWindow* parent, GuiNotesState& state);

// The view's note commands on the context note.
void GuiCopyNoteText(const QvrNote* note);
void GuiSetNoteColour(CQvrView& view, QvrNote* note, int command);
QvrNote* GuiTakeNoteToGoTo(CQvrView& view);

// Installs what the document view asks of the notes (its hooks), once at start.
void GuiInstallNoteHooks();
