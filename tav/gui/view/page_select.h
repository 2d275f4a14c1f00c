// The page selection dialog (template 121) and the list of page ranges it
// edits for the print dialog and the export dialog.
//
// The list is sorted by first page, and its ranges never overlap or touch:
// every addition is merged in. Ranges are absolute pages of the whole
// document, from 1. Nodes are made with new and freed by
// GuiFreePageRangeList (gui_print_queue.h).
//
// The dialog does not reach into the view: GuiPageSourceOf takes what it
// needs of the active view (page count, where page identifiers come from,
// the pages selected in the view) into a GuiPageSource, so the dialog and
// the parsing are driven by tests without a document window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/engines/iface/print_request.h"

class CQvrView;
class wxCommandEvent;
class wxFocusEvent;
class wxSpinEvent;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogPageSelect{121};
inline constexpr ostrell::ui::ControlId kControlPagesEntryLists{274};
inline constexpr ostrell::ui::ControlId kControlPagesEntryTyped{275};
inline constexpr ostrell::ui::ControlId kControlPagesKindNumbers{278};
inline constexpr ostrell::ui::ControlId kControlPagesKindIds{279};
inline constexpr ostrell::ui::ControlId kControlPagesNumberList{269};
inline constexpr ostrell::ui::ControlId kControlPagesIdList{280};
inline constexpr ostrell::ui::ControlId kControlPagesFrom{254};
inline constexpr ostrell::ui::ControlId kControlPagesTo{253};
inline constexpr ostrell::ui::ControlId kControlPagesFromSpin{268};
inline constexpr ostrell::ui::ControlId kControlPagesToSpin{261};
inline constexpr ostrell::ui::ControlId kControlPagesFromToLabel{270};
inline constexpr ostrell::ui::ControlId kControlPagesFromLabel{262};
inline constexpr ostrell::ui::ControlId kControlPagesToLabel{263};
inline constexpr ostrell::ui::ControlId kControlPagesListLabel{271};
inline constexpr ostrell::ui::ControlId kControlPagesIdLabel{281};
inline constexpr ostrell::ui::ControlId kControlPagesRanges{255};
inline constexpr ostrell::ui::ControlId kControlPagesAdd{335};
inline constexpr ostrell::ui::ControlId kControlPagesRemove{337};
inline constexpr ostrell::ui::ControlId kControlPagesClear{276};
inline constexpr ostrell::ui::ControlId kControlPagesAddViewSelection{471};
inline constexpr ostrell::ui::TextId kTextPagesAddSelected{9071};
inline constexpr ostrell::ui::TextId kTextPagesAddTyped{9072};
inline constexpr ostrell::ui::TextId kTextPagesInvalidRange{10035};
inline constexpr ostrell::ui::TextId kTextPagesNoneListed{10037};
inline constexpr ostrell::ui::TextId kTextPagesNotAdded{10086};
}  // namespace gui_ids

// ---- The range list ----

struct GuiPageRangeList {
  PrintPageRange* head = nullptr;
  PrintPageRange* tail = nullptr;
};
// The process-wide list the print, export and custom-command code share.
GuiPageRangeList& GuiPrintRanges();

// Merges {first, last} into the list (first <= last, both from 1).
void GuiAddPageRange(GuiPageRangeList& list, int32_t first, int32_t last);
// Frees every range; the list is empty after.
void GuiClearPageRanges(GuiPageRangeList& list);
// A new list with the same ranges.
GuiPageRangeList GuiCopyPageRanges(const PrintPageRange* head);
// Frees a range list; answers null.
PrintPageRange* GuiFreePageRangeList(PrintPageRange* list);
// Unlinks and frees one range of the list.
void GuiRemovePageRange(GuiPageRangeList& list, PrintPageRange* range);
// The ranges as pairs, for comparing and showing.
std::vector<std::pair<int32_t, int32_t>> GuiPageRangePairs(const PrintPageRange* head);
// Ascending numbers cut into runs of consecutive numbers {first, last}.
std::vector<std::pair<int32_t, int32_t>> GuiRunsOf(const std::vector<int32_t>& ascending);
// Some range of the list holds all of first..last.
bool GuiPageRangesHold(const PrintPageRange* head, int32_t first, int32_t last);

// ---- Where pages and their identifiers come from ----

inline constexpr int kGuiPageIdTableMax = 7111;
inline constexpr int kGuiPageIdSize = 9;  // 8 characters and a terminator

struct GuiPageSource {
  int32_t pageCount = 0;
  // The document allows identifiers (its page-identifier flag).
  bool identifiersAllowed = false;
  // Identifiers are the values of the page index: the value of the entry
  // that starts on the page, empty when none does.
  bool hasPageIndex = false;
  std::function<std::string(int32_t page)> pageIndexText;
  // Otherwise the engine reports an index tree and its table names page i + 1
  // at entry i; the table is made the first time it is needed.
  bool engineIndexTree = false;
  std::function<std::vector<std::string>()> buildIdTable;
  // Command 33721 of the view is enabled, and the pages selected in the view.
  bool viewSelectionEnabled = false;
  std::function<std::vector<int32_t>()> viewSelectedPages;

  bool identifiersPossible() const { return identifiersAllowed && (hasPageIndex || engineIndexTree); }
  // The page's identifier; the empty text when it has none.
  std::string identifier(int32_t page) const;
  // The engine's table, made on first use.
  const std::vector<std::string>& idTable() const;

 private:
  mutable bool tableMade_ = false;
  mutable std::vector<std::string> table_;
};

// What the dialog needs of a view; an empty source (0 pages) without one.
GuiPageSource GuiPageSourceOf(CQvrView* view);

// A typed page: its number, 0 when the text names no page. Numbers must be
// the whole text and lie in 1..pageCount; an identifier names the first page
// that carries it exactly.
int32_t GuiParsePageText(const GuiPageSource& source, bool identifiers, const std::string& text);

// ---- Spin bars ----

enum class GuiSpinCode { LineUp, LineDown, PageUp, PageDown, Top, Bottom, Thumb };

// One step of a spin bar over value in 1..most: line steps 1, page steps
// pageStep; a horizontal bar counts left (up) as smaller, a vertical one up
// as larger, and a vertical bar's thumb positions run backwards (101 -
// position). thumbScale: a thumb position is a percent of most (pages),
// else the value itself (copies). *clamped is set when the step went past
// 1 or most (the caller beeps).
int32_t GuiSpinStep(GuiSpinCode code, int32_t value, int32_t most, int32_t pageStep, bool vertical, int32_t position,
                    bool thumbScale, bool* clamped = nullptr);
// The bar position of a value: clamped to 1..100, reversed for vertical bars.
int32_t GuiSpinBarPos(int32_t value, bool vertical);

// ---- The dialog ----

struct GuiPageSelectState {
  int entryMode = 274;  // 274 lists, 275 typed; kept for the process
  int pageKind = 278;   // 278 numbers, 279 identifiers; kept for the process
  int32_t from = 1, to = 1;
  bool pending = true;
};
GuiPageSelectState& GuiPageSelect();

class CPrintPagesDlg : public ostrell::ui::Dialog {
 public:
  CPrintPagesDlg(wxWindow* parent, const GuiPageSource& source, GuiPageRangeList& list);
  ~CPrintPagesDlg() override;

  void AddRange(int32_t first, int32_t last);
  void SetEntryMode(int mode);
  void SetPageKind(int kind);
  void OnAdd();
  void OnRemove();
  void OnClearAll();
  void OnAddViewSelection();
  // A step of the from (268) or to (261) spin bar.
  void OnSpin(int bar, GuiSpinCode code, int32_t position = 0);
  // Selects rows of the shown page list, as the mouse would.
  void SelectPageRows(const std::vector<int>& rows);
  void SelectRangeRows(const std::vector<int>& rows);
  int DefaultButton() const { return defaultButton_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  bool identifiers() const { return GuiPageSelect().pageKind == 279; }
  bool typed() const { return GuiPageSelect().entryMode == 275; }
  int shownList() const;
  std::vector<int> selectedRows(int id) const;
  void fillPageLists();
  void showFromTo();
  void rebuildRangeBox();
  void refreshAddButton();
  void setDefaultButton(int id);
  std::string pageText(int32_t page) const;
  void onRadio(wxCommandEvent& event);
  void onButton(wxCommandEvent& event);
  void onListSelect(wxCommandEvent& event);
  void onListDoubleClick(wxCommandEvent& event);
  void onRangeSelect(wxCommandEvent& event);
  void onTextChanged(wxCommandEvent& event);
  void onSpinEvent(wxSpinEvent& event);
  void onEditFocus(wxFocusEvent& event);
  void onEditLeft(wxFocusEvent& event);

  const GuiPageSource& source_;
  GuiPageRangeList& list_;
  GuiPageRangeList backup_;
  bool listsFilled_ = false;
  int defaultButton_ = 1;
};

// Runs the dialog on the process-wide list; the code it ended with.
int GuiRunPageSelection(wxWindow* parent, const GuiPageSource& source);
