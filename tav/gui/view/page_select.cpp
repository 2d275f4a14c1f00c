// The page selection dialog and the merged list of page ranges.
#include "tav/gui/view/page_select.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_store.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

namespace ids = gui_ids;

// ---- The range list ----

GuiPageRangeList& GuiPrintRanges() {
  // The list has no destructor and a plain copy of it shares its nodes, so the nodes are freed
  // through GuiClearPageRanges and duplicated through GuiCopyPageRanges.
  static GuiPageRangeList list;
  return list;
}

// Keeps the list sorted and its ranges apart by inserting first and then merging. With 1-3 and
// 8-10 listed, adding 4-7 puts it between them. 1-3 then absorbs 4-7 because 4 <= 3 + 1, and the
// resulting 1-7 absorbs 8-10 because 8 <= 7 + 1, leaving 1-10.
void GuiAddPageRange(GuiPageRangeList& list, int32_t first, int32_t last) {
  // Reversed ends are put in order first, because both the search and the merge rely on first <=
  // last.
  if (last < first) std::swap(first, last);
  auto* node = new PrintPageRange{first, last, nullptr, nullptr};
  // In before the first range that starts later; the merge pass below then
  // joins whatever the new range overlaps or touches on either side.
  PrintPageRange* at = list.head;
  while (at != nullptr && at->first <= first) at = at->next;
  // No range starts later, so the node goes to the end; in an empty list it becomes both head and
  // tail.
  if (at == nullptr) {
    node->previous = list.tail;
    if (list.tail != nullptr) list.tail->next = node;
    else list.head = node;
    list.tail = node;
  } else {
    node->next = at;
    node->previous = at->previous;
    if (at->previous != nullptr) at->previous->next = node;
    else list.head = node;
    at->previous = node;
  }
  // The removal relinks r->next, so the inner loop goes on with the following range and one new
  // range can swallow several old ones.
  for (PrintPageRange* r = list.head; r != nullptr; r = r->next) {
    // Compared in 64 bits: a range may end at the largest page number.
    while (r->next != nullptr && static_cast<int64_t>(r->next->first) <= static_cast<int64_t>(r->last) + 1) {
      PrintPageRange* s = r->next;
      // The larger end wins, since the absorbed range may lie wholly inside r: 1-10 followed by
      // 3-5 stays 1-10.
      r->last = std::max(r->last, s->last);
      GuiRemovePageRange(list, s);
    }
  }
}

// The range must be a node of this very list, because a missing neighbour on either side is taken
// to mean that head or tail has to move. The pointer is dead afterwards; null is ignored.
void GuiRemovePageRange(GuiPageRangeList& list, PrintPageRange* range) {
  if (range == nullptr) return;
  if (range->previous != nullptr) range->previous->next = range->next;
  else list.head = range->next;
  if (range->next != nullptr) range->next->previous = range->previous;
  else list.tail = range->previous;
  delete range;
}

void GuiClearPageRanges(GuiPageRangeList& list) {
  GuiFreePageRangeList(list.head);
  // Resets tail along with head. A tail left pointing at a freed node would be followed by the
  // next append.
  list = GuiPageRangeList{};
}

PrintPageRange* GuiFreePageRangeList(PrintPageRange* list) {
  while (list != nullptr) {
    // The link is read before the node that holds it is deleted.
    PrintPageRange* next = list->next;
    delete list;
    list = next;
  }
  return nullptr;
}

// The copy owns its own nodes, so either list can be changed or freed without touching the other.
// A null head gives an empty list.
GuiPageRangeList GuiCopyPageRanges(const PrintPageRange* head) {
  GuiPageRangeList copy;
  for (const PrintPageRange* r = head; r != nullptr; r = r->next) {
    // The current tail goes in as the previous link, so just the forward link remains to be set.
    auto* node = new PrintPageRange{r->first, r->last, copy.tail, nullptr};
    if (copy.tail != nullptr) copy.tail->next = node;
    else copy.head = node;
    copy.tail = node;
  }
  return copy;
}

std::vector<std::pair<int32_t, int32_t>> GuiPageRangePairs(const PrintPageRange* head) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const PrintPageRange* r = head; r != nullptr; r = r->next) out.emplace_back(r->first, r->last);
  return out;
}

// For example 3, 4, 5, 9 gives {3,5} and {9,9}. A repeated number does not extend a run but starts
// another one; GuiAddPageRange later merges the two.
std::vector<std::pair<int32_t, int32_t>> GuiRunsOf(const std::vector<int32_t>& ascending) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (int32_t n : ascending) {
    // Widened to 64 bits so that adding one to the largest page number cannot overflow.
    if (!runs.empty() && static_cast<int64_t>(runs.back().second) + 1 == n) runs.back().second = n;
    else runs.emplace_back(n, n);
  }
  return runs;
}

// One range has to hold the whole span. That is enough for a merged list, where two neighbouring
// ranges have at least one page missing between them.
bool GuiPageRangesHold(const PrintPageRange* head, int32_t first, int32_t last) {
  for (const PrintPageRange* r = head; r != nullptr; r = r->next)
    if (r->first <= first && last <= r->last) return true;
  return false;
}

// ---- Page identifiers ----

const std::vector<std::string>& GuiPageSource::idTable() const {
  if (!tableMade_) {
    // Set before the build and whatever it yields, so an empty table is kept too and the engine is
    // not asked again.
    tableMade_ = true;
    if (buildIdTable) table_ = buildIdTable();
    if (table_.size() > static_cast<size_t>(kGuiPageIdTableMax)) table_.resize(kGuiPageIdTableMax);
  }
  return table_;
}

// The page index takes precedence over the engine's table. Pages outside the document, and pages
// beyond the end of the table, give the empty text.
std::string GuiPageSource::identifier(int32_t page) const {
  if (page < 1 || page > pageCount) return {};
  if (hasPageIndex) return pageIndexText ? pageIndexText(page) : std::string();
  const auto& table = idTable();
  if (static_cast<size_t>(page) > table.size()) return {};
  return table[page - 1];
}

// The callbacks made here capture the document, engine and view record as raw pointers, so the
// source must not be used after those are gone.
GuiPageSource GuiPageSourceOf(CQvrView* view) {
  GuiPageSource source;
  if (view == nullptr) return source;
  source.pageCount = view->PageCount();
  QvrOpenDoc* doc = view->Doc();
  source.identifiersAllowed = doc != nullptr && doc->pageIds != 0;
  source.hasPageIndex = doc != nullptr && doc->pageIndex != nullptr;
  if (source.hasPageIndex) {
    // Walking the names once converts the index's texts to the client's code page.
    for (const char* name = QvrCs_GetFirstPageIndexName(doc); name != nullptr; name = QvrCs_GetNextPageIndexName(doc)) {
    }
    source.pageIndexText = [doc](int32_t page) {
      const char* text = QvrCs_GetPageIndexTextAtPage(doc, page);
      // A null text becomes an empty one, because std::string may not be built from a null
      // pointer.
      return std::string(text != nullptr ? text : "");
    };
  }
  source.engineIndexTree = view->Features().indexTree != 0;
  DocEngineTable* engine = view->Engine();
  GuiDocView* record = view->DocView();
  const int32_t pages = source.pageCount;
  if (engine != nullptr && engine->GetPageIdentifiers != nullptr && record != nullptr) {
    source.buildIdTable = [engine, record, pages] {
      const int32_t entries = std::min<int32_t>(pages, kGuiPageIdTableMax);
      // Each entry has a fixed slot of 9 bytes, so entry 2 starts at byte 18. The extra byte keeps
      // the buffer from being empty when there are no pages.
      std::vector<char> raw(static_cast<size_t>(std::max(entries, 0)) * kGuiPageIdSize + 1, 0);
      engine->GetPageIdentifiers(record, raw.data(), entries);
      std::vector<std::string> table;
      for (int32_t i = 0; i < entries; ++i) {
        const char* entry = raw.data() + static_cast<size_t>(i) * kGuiPageIdSize;
        // Reading stops after 8 characters, so an entry that fills its slot without a terminator
        // does not run into the next one.
        table.emplace_back(entry, strnlen(entry, kGuiPageIdSize - 1));
      }
      return table;
    };
  }
  source.viewSelectionEnabled = view->IsCommandEnabled(33721);
  return source;
}

// Numbers are parsed strictly: "12" gives 12 in a document of 20 pages, while "12a", "0" and "21"
// give 0. Identifiers are searched from page 1 upwards and compared exactly, case included.
int32_t GuiParsePageText(const GuiPageSource& source, bool identifiers, const std::string& text) {
  if (!identifiers) {
    if (text.empty()) return 0;
    // strtol leaves errno alone on success, so an old error has to be cleared before errno can
    // tell an overflow.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // Rejects overflow, text without digits, and anything left over after the number.
    if (errno != 0 || end == text.c_str() || *end != '\0') return 0;
    return value >= 1 && value <= source.pageCount ? static_cast<int32_t>(value) : 0;
  }
  if (source.hasPageIndex) {
    for (int32_t page = 1; page <= source.pageCount; ++page)
      if (source.identifier(page) == text) return page;
    return 0;
  }
  const auto& table = source.idTable();
  // Bounded by the page count as well as the table size, so an entry past the last page cannot be
  // answered.
  for (size_t i = 0; i < table.size() && i < static_cast<size_t>(source.pageCount); ++i)
    if (table[i] == text) return static_cast<int32_t>(i + 1);
  return 0;
}

// ---- Spin bars ----

int32_t GuiSpinStep(GuiSpinCode code, int32_t value, int32_t most, int32_t pageStep, bool vertical, int32_t position,
                    bool thumbScale, bool* clamped) {
  // With at least one position the limits handed to std::clamp are in order, which it requires.
  if (most < 1) most = 1;
  // Up (left) counts as smaller on a horizontal bar, larger on a vertical one.
  const int32_t up = vertical ? 1 : -1;
  // Computed in 64 bits so that page steps and the thumb product cannot overflow before the clamp.
  int64_t next = value;
  switch (code) {
    case GuiSpinCode::LineUp: next = value + up; break;
    case GuiSpinCode::LineDown: next = value - up; break;
    case GuiSpinCode::PageUp: next = value + static_cast<int64_t>(up) * pageStep; break;
    case GuiSpinCode::PageDown: next = value - static_cast<int64_t>(up) * pageStep; break;
    case GuiSpinCode::Top: next = vertical ? most : 1; break;
    case GuiSpinCode::Bottom: next = vertical ? 1 : most; break;
    case GuiSpinCode::Thumb: {
      // A vertical thumb at 51 gives p = 50; scaled over 40 pages that is 50 * 40 / 100 = 20.
      // Small products round down to 0 and are raised to 1, so they do not count as clamped.
      const int64_t p = vertical ? 101 - position : position;
      next = thumbScale ? std::max<int64_t>(p * most / 100, 1) : p;
      break;
    }
  }
  bool outside = next < 1 || next > most;
  // Tested before clamping, since the returned value alone cannot tell a step that reached the end
  // from one that went past it.
  if (clamped != nullptr) *clamped = outside;
  return static_cast<int32_t>(std::clamp<int64_t>(next, 1, most));
}

int32_t GuiSpinBarPos(int32_t value, bool vertical) {
  // For instance 0 becomes 1 and 150 becomes 100; reversed, those are 100 and 1.
  int32_t pos = value < 2 ? 1 : std::min(value, 100);
  return vertical ? 101 - pos : pos;
}

// ---- The dialog ----

GuiPageSelectState& GuiPageSelect() {
  static GuiPageSelectState state;
  return state;
}

namespace {
// The spin buttons here are vertical: up counts as larger.
constexpr bool kVerticalSpins = true;
// The toolkit's spin button raises its position for its + button, which
// steps the page up, and reports no step past either end: a position run
// backwards would sit at the top for the first pages, where + could never
// step them.
constexpr bool kBarsRunBackwards = false;
}  // namespace

// Source and list are held by reference, so both must outlive the dialog, and edits act on the
// caller's list at once.
CPrintPagesDlg::CPrintPagesDlg(wxWindow* parent, const GuiPageSource& source, GuiPageRangeList& list)
    : ostrell::ui::Dialog(ids::kDialogPageSelect, parent), source_(source), list_(list) {}

// Frees the backup if the dialog goes away without OK or Cancel. Both of those leave it empty, so
// nothing is freed twice.
CPrintPagesDlg::~CPrintPagesDlg() { GuiClearPageRanges(backup_); }

std::string CPrintPagesDlg::pageText(int32_t page) const {
  if (identifiers()) return source_.identifier(page);
  return std::to_string(page);
}

int CPrintPagesDlg::shownList() const { return identifiers() ? ids::kControlPagesIdList : ids::kControlPagesNumberList; }

// Sorted because GuiRunsOf needs ascending numbers. A control that is missing or is no list box
// gives no rows.
std::vector<int> CPrintPagesDlg::selectedRows(int id) const {
  std::vector<int> rows;
  if (auto* box = dynamic_cast<wxListBox*>(item(id))) {
    wxArrayInt chosen;
    box->GetSelections(chosen);
    for (int r : chosen) rows.push_back(r);
    std::sort(rows.begin(), rows.end());
  }
  return rows;
}

// The entry mode and page kind survive from one opening to the next, while the from and to pages
// start again at 1. Limits of the present document are applied to the kept choices before typed()
// or identifiers() is used to set up the controls.
bool CPrintPagesDlg::OnInitDialog() {
  GuiPageSelectState& st = GuiPageSelect();
  // Pending means that nothing has been entered or selected since the dialog opened or ranges were
  // last removed; OnOK then skips its question about pages not added.
  st.pending = true;
  st.from = st.to = 1;
  // Above 100 pages the lists are unavailable, and the forced choice of typed entry stays in the
  // shared state for the next opening.
  if (source_.pageCount > 100) {
    st.entryMode = ids::kControlPagesEntryTyped;
    enable(ids::kControlPagesEntryLists, false);
  }
  if (!source_.identifiersPossible()) {
    st.pageKind = ids::kControlPagesKindNumbers;
    enable(ids::kControlPagesKindIds, false);
  }
  setTextLimit(ids::kControlPagesFrom, 8);
  setTextLimit(ids::kControlPagesTo, 8);
  if (!typed()) fillPageLists();
  showFromTo();
  // The percentage that page 1 stands for: 5 with 20 pages, 0 with 300, which GuiSpinBarPos raises
  // to 1. The zero test guards the division.
  const int32_t pos = source_.pageCount > 0 ? 100 / source_.pageCount : 0;
  for (int bar : {static_cast<int>(ids::kControlPagesFromSpin), static_cast<int>(ids::kControlPagesToSpin)}) {
    if (auto* spin = dynamic_cast<wxSpinButton*>(item(bar))) {
      // Positions set later lie in 1..100, so at page 1 there is still room below and the - button
      // keeps reporting steps.
      spin->SetRange(0, 100);
      spin->SetValue(GuiSpinBarPos(pos, kBarsRunBackwards));
    }
  }
  // Taken before any edit is possible; OnCancel puts this copy back.
  backup_ = GuiCopyPageRanges(list_.head);
  rebuildRangeBox();
  enable(ids::kControlPagesClear, list_.head != nullptr);
  enable(ids::kControlPagesRemove, false);
  setRadio(ids::kControlPagesEntryLists, ids::kControlPagesEntryTyped, st.entryMode);
  setRadio(ids::kControlPagesKindNumbers, ids::kControlPagesKindIds, st.pageKind);
  // Applies both kept choices, since SetEntryMode ends by calling SetPageKind.
  SetEntryMode(st.entryMode);
  enable(ids::kControlPagesAddViewSelection, source_.viewSelectionEnabled);

  // Handlers are bound after the controls are filled, so any text events raised by the set-up
  // above do not reach onTextChanged and clear the pending flag.
  for (int id : {274, 275, 278, 279}) Bind(wxEVT_RADIOBUTTON, &CPrintPagesDlg::onRadio, this, id);
  for (int id : {335, 337, 276, 471}) Bind(wxEVT_BUTTON, &CPrintPagesDlg::onButton, this, id);
  for (int id : {269, 280}) {
    Bind(wxEVT_LISTBOX, &CPrintPagesDlg::onListSelect, this, id);
    Bind(wxEVT_LISTBOX_DCLICK, &CPrintPagesDlg::onListDoubleClick, this, id);
  }
  Bind(wxEVT_LISTBOX, &CPrintPagesDlg::onRangeSelect, this, ids::kControlPagesRanges);
  Bind(wxEVT_TEXT, &CPrintPagesDlg::onTextChanged, this, ids::kControlPagesFrom);
  Bind(wxEVT_SPIN_UP, &CPrintPagesDlg::onSpinEvent, this, ids::kControlPagesFromSpin);
  Bind(wxEVT_SPIN_DOWN, &CPrintPagesDlg::onSpinEvent, this, ids::kControlPagesFromSpin);
  Bind(wxEVT_SPIN_UP, &CPrintPagesDlg::onSpinEvent, this, ids::kControlPagesToSpin);
  Bind(wxEVT_SPIN_DOWN, &CPrintPagesDlg::onSpinEvent, this, ids::kControlPagesToSpin);
  for (int id : {254, 253}) {
    if (wxWindow* w = item(id)) {
      // Focus events do not travel up to the parent window, so these are bound on the edit fields
      // themselves.
      w->Bind(wxEVT_SET_FOCUS, &CPrintPagesDlg::onEditFocus, this);
      w->Bind(wxEVT_KILL_FOCUS, &CPrintPagesDlg::onEditLeft, this);
    }
  }
  GuiPositionDialog(this);
  return true;
}

// Filled at most once per dialog, when the lists are first needed. Row r stands for page r + 1 in
// both lists, which OnAdd and OnOK rely on.
void CPrintPagesDlg::fillPageLists() {
  if (listsFilled_) return;
  listsFilled_ = true;
  // This local hides the namespace alias of the same name, hence the full gui_ids below.
  const bool ids = source_.identifiersPossible();
  if (auto* numbers = dynamic_cast<wxListBox*>(item(gui_ids::kControlPagesNumberList))) {
    wxArrayString rows;
    for (int32_t p = 1; p <= source_.pageCount; ++p) rows.Add(wxString::Format("%ld", static_cast<long>(p)));
    numbers->Set(rows);
  }
  if (ids) {
    if (auto* names = dynamic_cast<wxListBox*>(item(gui_ids::kControlPagesIdList))) {
      wxArrayString rows;
      // From the engine's table only as far as the table goes.
      int32_t last = source_.pageCount;
      if (!source_.hasPageIndex) last = std::min<int32_t>(last, static_cast<int32_t>(source_.idTable().size()));
      // A page without an identifier still gets its row, an empty one, so that later rows keep
      // matching their pages.
      for (int32_t p = 1; p <= last; ++p) rows.Add(wxString::FromUTF8(source_.identifier(p)));
      names->Set(rows);
    }
  }
}

void CPrintPagesDlg::showFromTo() {
  const GuiPageSelectState& st = GuiPageSelect();
  setText(ids::kControlPagesFrom, pageText(st.from));
  setText(ids::kControlPagesTo, pageText(st.to));
}

// Rows follow the list's order one for one; OnRemove turns a row back into a range by that
// position.
void CPrintPagesDlg::rebuildRangeBox() {
  clearList(ids::kControlPagesRanges);
  for (const PrintPageRange* r = list_.head; r != nullptr; r = r->next) {
    char row[64];
    if (identifiers()) {
      std::string a = source_.identifier(r->first), b = source_.identifier(r->last);
      // The third column is the number of pages, 5 for the range 3-7, as identifiers alone do not
      // show it.
      addString(ids::kControlPagesRanges, a + "\t" + b + "\t" + std::to_string(int64_t{r->last} - r->first + 1));
    } else {
      std::snprintf(row, sizeof row, "%ld\t%ld", static_cast<long>(r->first), static_cast<long>(r->last));
      addString(ids::kControlPagesRanges, row);
    }
  }
}

void CPrintPagesDlg::refreshAddButton() {
  // The from text alone decides in typed mode, because an empty to field means a single page.
  bool something = typed() ? !getText(ids::kControlPagesFrom).empty() : !selectedRows(shownList()).empty();
  enable(ids::kControlPagesAdd, something);
}

void CPrintPagesDlg::setDefaultButton(int id) {
  // Recorded even when the control is not a button, so DefaultButton() answers with the last
  // choice made.
  defaultButton_ = id;
  if (auto* button = dynamic_cast<wxButton*>(item(id))) button->SetDefault();
}

// The mode is stored first because typed(), which SetPageKind consults, reads it from the shared
// state. Lists are filled before SetPageKind shows one of them.
void CPrintPagesDlg::SetEntryMode(int mode) {
  GuiPageSelect().entryMode = mode;
  const bool typedMode = mode == ids::kControlPagesEntryTyped;
  setText(ids::kControlPagesAdd, GuiGetText(typedMode ? ids::kTextPagesAddTyped : ids::kTextPagesAddSelected));
  for (int id : {254, 253, 268, 261, 270, 262, 263}) show(id, typedMode);
  show(ids::kControlPagesListLabel, !typedMode);
  if (!typedMode) fillPageLists();
  SetPageKind(GuiPageSelect().pageKind);
}

// The kind is stored first, since identifiers() and shownList() below depend on it. Range rows and
// the from and to texts are then rewritten in the new kind.
void CPrintPagesDlg::SetPageKind(int kind) {
  GuiPageSelect().pageKind = kind;
  const bool lists = !typed();
  show(ids::kControlPagesNumberList, lists && !identifiers());
  show(ids::kControlPagesIdList, lists && identifiers());
  if (auto* box = dynamic_cast<wxListBox*>(item(shownList()))) box->SetSelection(wxNOT_FOUND);
  showFromTo();
  show(ids::kControlPagesIdLabel, identifiers());
  rebuildRangeBox();
  refreshAddButton();
  // The typed row is wider than the lists: the dialog grows to take it, or
  // the box squeezes OK and Cancel to slivers without their labels.
  if (wxSizer* sizer = GetSizer()) {
    // Hidden controls do not count towards a sizer's minimum, so this has to follow the show
    // calls. Each side grows separately: 400 by 300 with a need of 450 by 280 becomes 450 by 300.
    const wxSize need = sizer->CalcMin();
    const wxSize have = GetClientSize();
    if (need.x > have.x || need.y > have.y) SetClientSize(std::max(need.x, have.x), std::max(need.y, have.y));
  }
  Layout();
}

void CPrintPagesDlg::AddRange(int32_t first, int32_t last) {
  GuiAddPageRange(list_, first, last);
  // The whole box is rebuilt because a merge can widen or delete ranges other than the one added.
  rebuildRangeBox();
}

// In typed mode "5" with an empty to field adds 5-5, and "5" to "3" is refused, not swapped. In
// list mode rows 0, 1, 2 and 6 become pages 1, 2, 3 and 7 and are added as 1-3 and 7-7.
void CPrintPagesDlg::OnAdd() {
  if (typed()) {
    std::string fromText = getText(ids::kControlPagesFrom).substr(0, 8);
    int32_t from = GuiParsePageText(source_, identifiers(), fromText);
    int32_t to = 0;
    if (from != 0) {
      std::string toText = getText(ids::kControlPagesTo).substr(0, 8);
      to = toText.empty() ? from : GuiParsePageText(source_, identifiers(), toText);
    }
    if (from == 0 || to == 0 || to < from) {
      GuiShowMessage(ids::kTextPagesInvalidRange);
    } else {
      AddRange(from, to);
    }
  } else {
    std::vector<int> rows = selectedRows(shownList());
    if (rows.empty()) {
      wxBell();
    } else {
      std::vector<int32_t> pages;
      for (int r : rows) pages.push_back(r + 1);
      for (auto [a, b] : GuiRunsOf(pages)) AddRange(a, b);
    }
  }
  enable(ids::kControlPagesClear, list_.head != nullptr);
}

void CPrintPagesDlg::OnAddViewSelection() {
  // Without a callback there are no pages and the list stays as it is.
  std::vector<int32_t> pages = source_.viewSelectedPages ? source_.viewSelectedPages() : std::vector<int32_t>{};
  for (auto [a, b] : GuiRunsOf(pages)) AddRange(a, b);
  enable(ids::kControlPagesClear, list_.head != nullptr);
}

void CPrintPagesDlg::OnRemove() {
  std::vector<int> rows = selectedRows(ids::kControlPagesRanges);
  if (rows.empty()) {
    wxBell();
    return;
  }
  // The nodes are collected before any is removed, so the row numbers keep pointing at the right
  // ranges while the list shrinks.
  std::vector<PrintPageRange*> nodes;
  for (PrintPageRange* r = list_.head; r != nullptr; r = r->next) nodes.push_back(r);
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (*it >= 0 && static_cast<size_t>(*it) < nodes.size()) GuiRemovePageRange(list_, nodes[*it]);
  rebuildRangeBox();
  // What is still typed or selected no longer counts as waiting to be added, so OK does not ask
  // about it after a removal.
  GuiPageSelect().pending = true;
  enable(ids::kControlPagesRemove, false);
  enable(ids::kControlPagesClear, list_.head != nullptr);
  // Remove has just been disabled, so the focus goes to the range box.
  if (wxWindow* box = item(ids::kControlPagesRanges)) box->SetFocus();
  setDefaultButton(ostrell::ui::kIdOk);
}

void CPrintPagesDlg::OnClearAll() {
  GuiClearPageRanges(list_);
  clearList(ids::kControlPagesRanges);
  GuiPageSelect().pending = true;
  enable(ids::kControlPagesClear, false);
  enable(ids::kControlPagesRemove, false);
  setDefaultButton(ostrell::ui::kIdOk);
}

// Steps from what the edit field shows, so a typed page is the starting point; text that names no
// page counts as 1. Both fields and both bars are then rewritten from the shared state.
void CPrintPagesDlg::OnSpin(int bar, GuiSpinCode code, int32_t position) {
  GuiPageSelectState& st = GuiPageSelect();
  const bool isFrom = bar == ids::kControlPagesFromSpin;
  const int edit = isFrom ? ids::kControlPagesFrom : ids::kControlPagesTo;
  int32_t value = GuiParsePageText(source_, identifiers(), getText(edit));
  if (value == 0) value = 1;
  // At least 1, as setBar divides by it. The page step is a tenth of this, 4 for 45 pages.
  const int32_t count = std::max<int32_t>(source_.pageCount, 1);
  int32_t page = GuiSpinStep(code, value, count, std::max<int32_t>(count / 10, 1), kVerticalSpins, position, true);
  // Page 7 of 20 sits at 35. Rounding down means that just the last page reaches 100, so + still
  // has room on the pages before it.
  auto setBar = [&](int spinId, int32_t p) {
    if (auto* spin = dynamic_cast<wxSpinButton*>(item(spinId)))
      spin->SetValue(GuiSpinBarPos(static_cast<int32_t>(static_cast<int64_t>(p) * 100 / count), kBarsRunBackwards));
  };
  if (isFrom) {
    st.from = page;
    // The other end is pushed along to keep from <= to: with both at 5, stepping from up gives 6
    // and 6.
    if (st.to < page) st.to = page;
  } else {
    st.to = page;
    if (st.from > page) st.from = page;
  }
  showFromTo();
  setBar(ids::kControlPagesFromSpin, st.from);
  setBar(ids::kControlPagesToSpin, st.to);
  st.pending = false;
  refreshAddButton();
}

// Selecting from code raises no list box event, so the work of onListSelect is done here as well.
void CPrintPagesDlg::SelectPageRows(const std::vector<int>& rows) {
  if (auto* box = dynamic_cast<wxListBox*>(item(shownList()))) {
    box->SetSelection(wxNOT_FOUND);
    for (int r : rows) box->SetSelection(r);
  }
  GuiPageSelect().pending = false;
  refreshAddButton();
  setDefaultButton(rows.empty() ? static_cast<int>(ostrell::ui::kIdOk) : static_cast<int>(ids::kControlPagesAdd));
}

void CPrintPagesDlg::SelectRangeRows(const std::vector<int>& rows) {
  if (auto* box = dynamic_cast<wxListBox*>(item(ids::kControlPagesRanges))) {
    box->SetSelection(wxNOT_FOUND);
    for (int r : rows) box->SetSelection(r);
  }
  // Mirrors onRangeSelect for the same reason. The pending flag is left alone, since marking
  // listed ranges enters nothing new.
  enable(ids::kControlPagesRemove, !rows.empty());
  setDefaultButton(rows.empty() ? static_cast<int>(ostrell::ui::kIdOk) : static_cast<int>(ids::kControlPagesRemove));
}

void CPrintPagesDlg::onRadio(wxCommandEvent& event) {
  const int id = event.GetId();
  if (id == ids::kControlPagesEntryLists || id == ids::kControlPagesEntryTyped) SetEntryMode(id);
  else SetPageKind(id);
}

void CPrintPagesDlg::onButton(wxCommandEvent& event) {
  switch (event.GetId()) {
    case ids::kControlPagesAdd: OnAdd(); break;
    case ids::kControlPagesRemove: OnRemove(); break;
    case ids::kControlPagesClear: OnClearAll(); break;
    case ids::kControlPagesAddViewSelection: OnAddViewSelection(); break;
    default: event.Skip();
  }
}

void CPrintPagesDlg::onListSelect(wxCommandEvent&) {
  GuiPageSelect().pending = false;
  refreshAddButton();
  // Enter adds the pages while some are selected, and closes the dialog otherwise.
  setDefaultButton(selectedRows(shownList()).empty() ? static_cast<int>(ostrell::ui::kIdOk)
                                                      : static_cast<int>(ids::kControlPagesAdd));
}

// Adds every selected row, not just the one clicked.
void CPrintPagesDlg::onListDoubleClick(wxCommandEvent&) { OnAdd(); }

void CPrintPagesDlg::onRangeSelect(wxCommandEvent&) {
  const bool any = !selectedRows(ids::kControlPagesRanges).empty();
  enable(ids::kControlPagesRemove, any);
  setDefaultButton(any ? static_cast<int>(ids::kControlPagesRemove) : static_cast<int>(ostrell::ui::kIdOk));
}

void CPrintPagesDlg::onTextChanged(wxCommandEvent&) {
  GuiPageSelect().pending = false;
  refreshAddButton();
}

void CPrintPagesDlg::onSpinEvent(wxSpinEvent& event) {
  // The step moves the bars, so it comes after the toolkit has put the vetoed
  // bar back: moved in here, it would be put back and stepped again for ever.
  event.Veto();
  const int bar = event.GetId();
  const GuiSpinCode code = event.GetEventType() == wxEVT_SPIN_UP ? GuiSpinCode::LineUp : GuiSpinCode::LineDown;
  // Bar and code are copied out because the event no longer exists when the deferred call runs.
  // Position keeps its default, which line steps do not use.
  CallAfter([this, bar, code] { OnSpin(bar, code); });
}

void CPrintPagesDlg::onEditFocus(wxFocusEvent& event) {
  // Passed on so that the control still does its own focus handling.
  event.Skip();
  if (!getText(ids::kControlPagesFrom).empty()) setDefaultButton(ids::kControlPagesAdd);
}

void CPrintPagesDlg::onEditLeft(wxFocusEvent& event) {
  event.Skip();
  // Moving between the two fields lands here first; onEditFocus of the field entered then makes
  // Add the default again.
  setDefaultButton(ostrell::ui::kIdOk);
}

// Asks before closing when valid pages were entered but are not in the list. With 1-10 listed,
// typed 3 to 5 raises no question while 8 to 12 does. Typed text that names no valid range is
// passed over.
void CPrintPagesDlg::OnOK() {
  GuiPageSelectState& st = GuiPageSelect();
  if (!st.pending) {
    bool unadded = false;
    if (typed()) {
      int32_t from = GuiParsePageText(source_, identifiers(), getText(ids::kControlPagesFrom).substr(0, 8));
      std::string toText = getText(ids::kControlPagesTo).substr(0, 8);
      int32_t to = toText.empty() ? from : GuiParsePageText(source_, identifiers(), toText);
      unadded = from != 0 && to != 0 && to >= from && !GuiPageRangesHold(list_.head, from, to);
    } else {
      for (int r : selectedRows(shownList()))
        if (!GuiPageRangesHold(list_.head, r + 1, r + 1)) unadded = true;
    }
    if (unadded) {
      // Declining leaves the dialog open with the entries and the list unchanged.
      if (!GuiConfirm(ids::kTextPagesNotAdded, {}, false)) return;
      GuiClearPageRanges(backup_);
      endDialog(ostrell::ui::kIdOk);
      return;
    }
  }
  if (list_.head == nullptr) {
    GuiShowMessage(ids::kTextPagesNoneListed);
    return;
  }
  // The edited list is kept as it stands, so the copy for Cancel is no longer needed.
  GuiClearPageRanges(backup_);
  endDialog(ostrell::ui::kIdOk);
}

// Frees the edited nodes and hands the backup's nodes over to the caller's list.
void CPrintPagesDlg::OnCancel() {
  GuiClearPageRanges(list_);
  list_ = backup_;
  // Both lists point at the same nodes after the assignment; without this reset the destructor
  // would free the nodes the caller now owns.
  backup_ = GuiPageRangeList{};
  endDialog(ostrell::ui::kIdCancel);
}

// Cancel restores the same ranges in new nodes, so pointers to ranges taken before this call must
// not be used after it.
int GuiRunPageSelection(wxWindow* parent, const GuiPageSource& source) {
  CPrintPagesDlg dialog(parent, source, GuiPrintRanges());
  return dialog.doModal();
}
