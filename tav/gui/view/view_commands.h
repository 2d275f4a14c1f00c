// The commands of the document view and their enabled and checked state:
// paging, zoom, rotation, the option letters of the open document, copy,
// bookmarks across documents, next and previous hit, new window, window
// arrangement on the tabs, the toolbar drop-downs, the next copy group and
// the custom commands with their steps.
//
// GuiRegisterViewCommands puts every command into the view's command table
// (one call from the view's constructor); the table's gate then refuses a
// command whose rule says it is disabled, wherever it comes from.
//
// Dialogs and routines that other parts of the client build (find, export,
// copy group, field selection, named views, contrast, go-to, expression find,
// notes, graphic tools, print, the thumbnail bar) are reached through
// GuiViewCommandHooks(); an unset hook does nothing and answers "no".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/resource_ids.h"
#include "tav/gui/engines/line/line_engine.h"

class CQvrView;
class wxMenu;
class wxWindow;
struct GuiDocView;
struct GuiCustomCommand;
struct GuiCustomStep;
struct PrintPageRange;
struct QvrViewSettings;

namespace gui_ids {
inline constexpr ostrell::ui::TextId kTextCopying{9204};
inline constexpr ostrell::ui::TextId kTextZoomNotPossible{10038};
inline constexpr ostrell::ui::TextId kTextZoomNotPossibleLine{10039};
inline constexpr ostrell::ui::TextId kTextNoNotes{10053};
inline constexpr ostrell::ui::TextId kTextExportFailed{10032};
}  // namespace gui_ids

// Command numbers of the view that gui_doc_view.h does not name already.
namespace gui_view_cmd {
inline constexpr int kCopyText = 32800;
inline constexpr int kCopyBitmap = 32801;
inline constexpr int kExport = 32806;
inline constexpr int kZoom = 32901;
inline constexpr int kCopyGroup = 32904;
inline constexpr int kFieldSelection = 32905;
inline constexpr int kSelectNamedView = 32906;
inline constexpr int kDeleteNamedViews = 32907;
inline constexpr int kDefaultNamedView = 32908;
inline constexpr int kNoNamedView = 32909;
inline constexpr int kSaveNamedView = 32910;
inline constexpr int kOptionFirst = 32920;  // 32920..32949, 32954..32959, 32970..32979
inline constexpr int kRotateFirst = 32950;  // '0', '9', '1', '2'
inline constexpr int kRotateLast = 32953;
inline constexpr int kLineFont = 32960;
inline constexpr int kLineFontReset = 32961;
inline constexpr int kFind = 33000;
inline constexpr int kFindNext = 33001;
inline constexpr int kClearFound = 33002;
inline constexpr int kGoTo = 33009;
inline constexpr int kFindPrevious = 33010;
inline constexpr int kExpressionFind = 33013;
inline constexpr int kNotesWindowToo = 33202;
inline constexpr int kNextDocument = 33301;
inline constexpr int kPreviousDocument = 33302;
inline constexpr int kNewWindow = 33380;
inline constexpr int kShowDocuments = 33600;
inline constexpr int kPreviousDocWindow = 33601;
inline constexpr int kNextDocWindow = 33602;
inline constexpr int kBookmarkToggle = 33720;
inline constexpr int kBookmarkNext = 33721;
inline constexpr int kBookmarkPrevious = 33722;
inline constexpr int kBookmarkClear = 33723;
inline constexpr int kBookmarkNextAll = 33724;
inline constexpr int kBookmarkPreviousAll = 33725;
inline constexpr int kBookmarkClearAll = 33726;
inline constexpr int kBookmarkTakeListing = 33727;
inline constexpr int kNextCopyGroup = 33801;
inline constexpr int kDropDownFirst = 36000;  // rotation, background, selection, image colour, intensity, fidelity
inline constexpr int kDropDownLast = 36005;
inline constexpr int kPrint = 57607;
inline constexpr int kArrangeIcons = 57649;
inline constexpr int kCascade = 57650;
inline constexpr int kTileHorizontal = 57651;
inline constexpr int kTileVertical = 57652;
}  // namespace gui_view_cmd

// What the commands keep per view: the bookmarks (pages in order, at most
// one per page) and whether the last find was an expression find.
struct GuiViewCommandState {
  std::vector<int32_t> bookmarks;
  bool expressionFind = false;
};

// What other parts of the client fill. Dialog hooks answer true for OK.
struct GuiViewCommandHooksTable {
  // The find family (large documents and find): a new find with the
  // view's present request, and find next (true) or previous.
  std::function<void(CQvrView&)> newFind;
  std::function<void(CQvrView&, bool next)> findAgain;
  // The find dialog opened from the view, and the expression find dialog.
  std::function<bool(CQvrView&)> findDialog;
  std::function<bool(CQvrView&)> expressionFindDialog;
  // A find step of a custom command: the text with match case off, no
  // expression and no find all (the history is already updated).
  std::function<void(CQvrView&, const std::string& text)> findText;
  // Dialogs of other parts.
  std::function<void(CQvrView&)> exportDialog;           // 108
  std::function<bool(CQvrView&)> copyGroupDialog;        // 107
  std::function<bool(CQvrView&)> fieldSelectionDialog;   // 141
  std::function<bool(CQvrView&)> selectNamedViewDialog;  // 133
  std::function<void(CQvrView&)> deleteNamedViewsDialog; // 131
  std::function<void(CQvrView&)> defaultNamedViewDialog; // 134
  std::function<void(CQvrView&)> saveNamedViewDialog;    // 132
  std::function<void(CQvrView&)> contrastDialog;         // 140
  std::function<void(CQvrView&)> goToDialog;             // go-to dialog
  // Writes pages of the document: kind 'A', 'C' or 'S' with the ranges;
  // answers the export's result (3: the file could not be written).
  std::function<int(CQvrView&, const std::string& path, char kind, const PrintPageRange* ranges, bool native)>
      exportDocument;
  // The print dialog with a page list (null: the dialog's own) and the
  // print-at-once flag; the reader's own printing of a document.
  std::function<void(CQvrView&, const PrintPageRange* ranges, bool atOnce)> printDialog;
  // Notes (33200..33216) and graphic tools (34000..34049).
  std::function<void(CQvrView&, int command)> notesCommand;
  std::function<void(CQvrView&, int command)> graphicCommand;
  // The graphic notes' state: a graphic selected or a context graphic; the
  // view's graphic notes; the active tool's command (0 for none).
  std::function<bool(CQvrView&)> graphicSelected;
  std::function<int(CQvrView&)> graphicNoteCount;
  std::function<int(CQvrView&)> activeToolCommand;
  // Rotation with graphic notes: ends the active tool, marks the notes with
  // text for a new font and, for any rotation but '0', drops the selection.
  std::function<void(CQvrView&, char letter)> rotatingGraphics;
  // The thumbnail bar repaints all its cells.
  std::function<void(CQvrView&)> repaintThumbnails;
  // The line engine's font: a chosen font, the default back. Unset: the
  // command does nothing (GuiConnectLineEngineFonts fills them).
  std::function<void(GuiDocView*, const LineLogFont&)> lineFontChosen;
  std::function<void(GuiDocView*)> lineFontReset;
  std::function<bool(GuiDocView*, LineLogFont*)> lineFontCurrent;
  // The font dialog: true with the chosen font. Unset: the toolkit's dialog.
  std::function<bool(CQvrView&, LineLogFont&)> chooseFont;
  // The zoom dialog: unset runs CZoomDlg.
  std::function<int(wxWindow* parent, int32_t current, int32_t minimum, int32_t maximum, int32_t* chosen)> zoomDialog;
  // Pops a drop-down's submenu up under the toolbar; unset: at the mouse.
  std::function<void(int command, wxMenu* submenu)> popupDropDown;
  // The text of a custom command's step as menus show it (empty: none).
  std::function<std::string(const GuiCustomStep&)> customStepText;
  // Whether any open document's frame window is minimised (tabs are never).
  std::function<bool()> someDocMinimised;
  // The warning sound; unset: the toolkit's bell. Tests count it.
  std::function<void()> beep;
};
GuiViewCommandHooksTable& GuiViewCommandHooks();
// The warning sound of the view's commands and dialogs: the beep hook, else
// the toolkit's bell.
void GuiViewCommandBeep();
// Whether the view shows a find-all listing rather than a document.
bool GuiViewIsListing(const CQvrView& view);

// Fills the line-font hooks with the line engine's routines; called by the
// program that links the line engine.
inline void GuiConnectLineEngineFonts() {
  GuiViewCommandHooksTable& h = GuiViewCommandHooks();
  h.lineFontChosen = [](GuiDocView* doc, const LineLogFont& font) { LineEngine_ChooseFont(doc, font, false); };
  h.lineFontReset = [](GuiDocView* doc) { LineEngine_ResetFont(doc); };
  h.lineFontCurrent = [](GuiDocView* doc, LineLogFont* out) {
    LineEngine_GetFont(doc, out);
    return true;
  };
}

// Whether a document view's command table holds the command.
bool GuiIsViewCommand(int command);

// Registers the view's commands in its table and makes sure the view hooks
// of the enabled and checked state, the bookmark painter and the main
// frame's view facts are in place.
void GuiRegisterViewCommands(CQvrView& view);

// The rules of the enabled and checked state (user input, the folder
// window, the engine's features, the document's rights and letters).
bool GuiViewCommandEnabled(CQvrView& view, int command);
bool GuiViewCommandChecked(CQvrView& view, int command);

// The per-view state; the view owns it.
GuiViewCommandState& GuiViewState(CQvrView& view);

// Runs the steps of custom command 1..10 on the view, each through the
// command gate: a step whose command is disabled does not run.
void GuiRunCustomCommand(CQvrView& view, int number);
// The menu text of a custom command: its name with %1 replaced by the text
// of its first step, followed by ", [...]" when it has more steps.
std::string GuiCustomCommandMenuText(const GuiCustomCommand& command);

// Ctrl+plus, Ctrl+minus and Ctrl+wheel: the zoom one step up (direction > 0)
// or down from the document's zoom, within the engine's range, where the
// Zoom command is offered. The steps: 10 25 50 75 100 125 150 200 300 400 600 800.
int32_t GuiNextZoomStep(int32_t zoom, int direction, int32_t minZoom, int32_t maxZoom);
void GuiZoomStep(CQvrView& view, int direction);

// The submenu of the main menu's third top-level menu that holds the item
// of a drop-down command (36000..36005), or null.
wxMenu* GuiViewDropDownMenu(int command);

// A page choice of a custom step: 'A' all, 'B' the bookmarked pages, 'C' the
// current page, else "n" or "n-m". Answers the kind ('A', 'C', 'S') and
// fills ranges for 'S' (one-page ranges for 'B'); 0 for a choice that names
// no pages.
char GuiParsePageChoice(const std::string& choice, const std::vector<int32_t>& bookmarks,
                        std::vector<PrintPageRange>& ranges);

// ---- Shared by the commands and their rules ----

// One group of option letters: commands first..last set the letters in
// order into the document's view field and pass them to the engine entry;
// the group is enabled by the feature.
struct GuiViewOptionGroup {
  int first, last;
  const char* letters;
  char QvrViewSettings::*field;
  void (*DocEngineTable::*entry)(GuiDocView*, char);
  int32_t DocEngineFeatures::*feature;
  bool thumbnails;     // the thumbnail bar repaints after a change
  char alsoCheckedBy;  // the first command is also checked for this letter
};
const GuiViewOptionGroup* GuiViewOptionGroupOf(int command);
// Whether the command of a group is a choice that shows a check mark.
bool GuiViewOptionHasCheck(const GuiViewOptionGroup& group, int command);
// Whether the command's menu item shows a check mark at all.
bool GuiViewCommandHasCheck(int command);

inline constexpr char kGuiRotationLetters[4] = {'0', '9', '1', '2'};

// A number of a custom step; a leading '+' or '-' makes it relative.
struct GuiStepNumber {
  bool relative = false;
  long value = 0;
};
GuiStepNumber GuiParseStepNumber(const std::string& text);
inline long GuiStepValue(const GuiStepNumber& n, long current) { return n.relative ? current + n.value : n.value; }
// A step may run: its command is enabled and its argument in range.
bool GuiCustomStepEnabled(CQvrView& view, const GuiCustomStep& step);

// The views that show an open document, in the order they were made.
std::vector<CQvrView*> GuiDocumentViews();
