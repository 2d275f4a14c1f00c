// The extraction scope dialog and the page pickers over the page-range list.
#include "afpviewer/winvw_page_dialogs.h"

#include <wx/listbox.h>
#include <wx/utils.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <string>
#include <vector>

#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_find.h"
#include "afpviewer/winvw_navigator_ids.h"
#include "afpviewer/winvw_page_ranges.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

// With more pages than this the extraction dialog does not offer picking from a list.
constexpr int kListPickLimit = 4500;
constexpr int kMsgNoPages = KVX_MSG_NO_PAGES_CHOSEN, kMsgNoSuchPage = KVX_MSG_NO_SUCH_PAGE,
              kMsgEndBeforeStart = KVX_MSG_END_BEFORE_START;
constexpr int kNumberLimit = 5, kNameLimit = 8;

std::string pageText(int number) { return ui::loadText(number); }

void pageHelp(int context) {
  ui::showHelp(WinvwSettingString("Misc", "HelpPath", "", 256), ui::HelpRequest::kContext, context);
}

// A negative known count is read as 0, so the loops and comparisons below need no test of their
// own.
int pageCount() { return std::max(0, WinvwView().knownPageCount); }

// The page names in page order (an empty text for a page without one).
std::vector<std::string> pageNames() {
  // LISTGetName starts the walk and LISTGetNextName carries it on, so the two belong together. The
  // walk ends at a null name or at the page count, and the result may be shorter than the
  // document.
  std::vector<std::string> names;
  KvxList* list = WinvwDoc().pageList;
  const int count = pageCount();
  for (const char* n = LISTGetName(list, 0); n != nullptr && static_cast<int>(names.size()) < count;
       n = LISTGetNextName(list))
    names.emplace_back(n);
  return names;
}

// The names count as final once the end of the document is known or the page count is exact.
bool byNameOffered(const std::vector<std::string>& names) {
  const WinvwViewState& v = WinvwView();
  return WinvwPickByNameOffered(names, pageCount(), v.endKnown || v.exactCount == 1);
}

// Shared by the three dialogs: messages over the dialog, the help button.
class PageDialog : public ui::Dialog {
 public:
  PageDialog(std::string_view name, wxWindow* parent, int helpContext)
      : ui::Dialog(name, parent), help_(helpContext) {}

 protected:
  // Called first in each OnInitDialog. It also binds the help button to the context number given
  // to the constructor.
  void standardTexts(int caption, int ok) {
    SetTitle(wxString::FromUTF8(pageText(caption)));
    setText(ui::kIdOk, pageText(ok));
    setText(ui::kIdCancel, pageText(2));
    setText(winvw::kHelpButton, pageText(20000));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { pageHelp(help_); }, ui::windowId(winvw::kHelpButton));
  }
  // An empty insert is passed as null and not as an empty string.
  int message(int number, const std::string& insert = {}) {
    return ZekErrorMessage(WinvwDoc().mapper, this, number, 0, insert.empty() ? nullptr : insert.c_str());
  }
  // Null when the item is missing or is no list box, so callers test the result.
  wxListBox* list(int id) const { return dynamic_cast<wxListBox*>(item(id)); }
  void onClick(int id, std::function<void()> f) {
    Bind(wxEVT_BUTTON, [f](wxCommandEvent&) { f(); }, ui::windowId(id));
  }
  void onRadio(int id, std::function<void()> f) {
    Bind(wxEVT_RADIOBUTTON, [f](wxCommandEvent&) { f(); }, ui::windowId(id));
  }

 private:
  int help_;
};

// Turns the chosen radio button into a scope: 5051 gives 3, 5053 gives 1, and 5052, 5057 and 5055
// give 2. For 5052 and 5057 the button 5054 opens a picker on top, which writes the shared range
// list. For 5055 OnOK writes the list itself.
class ExtractOpenDialog : public PageDialog {
 public:
  explicit ExtractOpenDialog(wxWindow* parent) : PageDialog(winvw::kExtractOpen, parent, 30050) {}

 protected:
  bool OnInitDialog() override {
    standardTexts(5050, winvw::kTextExtractOk);
    for (int id : {5051, 5052, 5053, 5054, 5055, 5057}) setText(id, pageText(id));
    // Ranges left by an earlier use must go, or the test for an empty list in OnOK would accept
    // pages not picked in this dialog.
    WinvwClearRanges();
    setCheck(5051, true);
    enable(5054, false);
    WinvwExtractScope().cancelMarker = 1;
    // Without a current group its radio button is disabled and the text with its name is hidden.
    const KvxPageGroup* group = WinvwCurrentGroupEntry();
    enable(5055, group != nullptr);
    show(5056, group != nullptr);
    if (group != nullptr) setText(5056, "(" + WinvwView().selectedGroup + ")");
    if (pageCount() > kListPickLimit) enable(5052, false);
    // The picker button works only while one of the two choices that need a picker is set.
    for (int id : {5052, 5057}) onRadio(id, [this] { enable(5054, true); });
    for (int id : {5051, 5053, 5055}) onRadio(id, [this] { enable(5054, false); });
    onClick(5054, [this] {
      // The picker's answer is not needed: after Cancel the list is as it was, and OnOK looks at
      // the list alone.
      if (getCheck(5052)) WinvwSelectPagesFromList(this);
      else WinvwSelectPagesByRange(this);
    });
    if (wxWindow* first = item(5051)) first->SetFocus();
    Fit();
    return true;
  }
  void OnOK() override {
    WinvwExtractChoice& choice = WinvwExtractScope();
    int scope = 3;
    if (getCheck(5053)) {
      scope = 1;
    } else if (getCheck(5052) || getCheck(5057)) {
      scope = 2;
    } else if (getCheck(5055)) {
      scope = 2;
      // The group becomes a single range that replaces earlier picks. Both ends belong to it, so
      // pages 4 to 6 give a count of 3.
      if (const KvxPageGroup* g = WinvwCurrentGroupEntry())
        WinvwSetRanges({WinvwPageRange{g->firstPage, g->lastPage - g->firstPage + 1}});
    }
    // The dialog stays open here, and the stored scope is not changed.
    if (scope == 2 && WinvwRangesInUse().empty()) {
      message(kMsgNoPages);
      return;
    }
    choice.scope = scope;
    endDialog(ui::kIdOk);
  }
  void OnCancel() override {
    // The scope keeps its former value, so the marker is what tells a cancelled run from a
    // finished one.
    WinvwExtractScope().cancelMarker = 2;
    endDialog(0);
  }
};

// Relies on a row's position being the 0-based page number. That holds for names too, because
// picking by name is offered only when no page lacks a name, so fill() skips none.
class PagesFromListDialog : public PageDialog {
 public:
  explicit PagesFromListDialog(wxWindow* parent) : PageDialog(winvw::kSelectPagesFromList, parent, 30070) {}

 protected:
  bool OnInitDialog() override {
    standardTexts(5340, winvw::kTextPickOk);
    for (int id : {5345, 5346, 5347, 5342, 5341}) setText(id, pageText(id));
    names_ = pageNames();
    setCheck(5341, true);
    byName_ = false;
    fill();
    if (wxListBox* l = list(5343)) {
      // Shows an earlier pick again: a range with first 4 and count 2 selects the rows "5" and
      // "6". The list is filled with numbers at this point, so the search is by number.
      for (const WinvwPageRange& r : WinvwRangesInUse())
        for (int p = r.first; p < r.first + r.count; ++p) {
          const int at = l->FindString(std::to_string(p + 1), true);
          if (at != wxNOT_FOUND) l->SetSelection(at);
        }
      l->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { counted(); });
    }
    // Selecting rows from code sends no list box event, so the count and the OK button are brought
    // up to date by hand.
    counted();
    enable(5342, byNameOffered(names_));
    onRadio(5341, [this] { switchTo(false); });
    onRadio(5342, [this] { switchTo(true); });
    if (wxWindow* first = item(5341)) first->SetFocus();
    Fit();
    return true;
  }
  void OnOK() override {
    WinvwSetRanges(WinvwRunsOf(selected()));
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }

 private:
  std::vector<int> selected() const {
    std::vector<int> out;
    wxArrayInt rows;
    if (wxListBox* l = list(5343)) l->GetSelections(rows);
    for (int r : rows) out.push_back(r);
    return out;
  }
  void counted() {
    const std::size_t n = selected().size();
    setText(5344, std::to_string(n));
    enable(ui::kIdOk, n > 0);
  }
  void fill() {
    wxListBox* l = list(5343);
    if (l == nullptr) return;
    l->Clear();
    if (byName_) {
      for (const auto& n : names_)
        if (!n.empty()) l->Append(wxString::FromUTF8(n));
    } else {
      for (int p = 1; p <= pageCount(); ++p) l->Append(std::to_string(p));
    }
  }
  void switchTo(bool byName) {
    if (byName == byName_) return;
    // The selection has to be read before fill() clears the list. Positions mean the same pages in
    // both modes, so they can be set again as they are. Only the first 101 are carried over, the
    // number WinvwRunsOf takes.
    std::vector<int> keep = selected();
    if (keep.size() > 101) keep.resize(101);
    byName_ = byName;
    fill();
    if (wxListBox* l = list(5343))
      for (int p : keep)
        if (p < static_cast<int>(l->GetCount())) l->SetSelection(p);
    counted();
  }

  std::vector<std::string> names_;
  bool byName_ = false;
};

// The rows of list box 5329 are the working store: add() writes them as text, and OnOK and
// switchTo() parse them back. A row can be read only in the mode it was written in, so byName_
// must always match the rows shown.
class PagesByRangeDialog : public PageDialog {
 public:
  explicit PagesByRangeDialog(wxWindow* parent) : PageDialog(winvw::kSelectPagesByRange, parent, 30080) {}

 protected:
  bool OnInitDialog() override {
    standardTexts(5320, 1);
    for (int id : {5330, 5331, 5332, 5333, 5334, 5327, 5326, 5322, 5321}) setText(id, pageText(id));
    names_ = pageNames();
    setCheck(5322, true);
    byName_ = false;
    setTextLimit(5323, kNumberLimit);
    setTextLimit(5325, kNumberLimit);
    enable(5321, byNameOffered(names_));
    // Both fields start at the current page, shown from 1, so the add button can be enabled at
    // once.
    const std::string current = std::to_string(WinvwView().currentPage + 1);
    setText(5323, current);
    setText(5325, current);
    for (const WinvwPageRange& r : WinvwRangesInUse()) addString(5329, WinvwRangeRow(r, false, names_));
    enable(5327, count(5329) > 0);
    enable(5326, true);
    for (int id : {5323, 5325})
      if (wxWindow* field = item(id))
        field->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
          enable(5326, !getText(5323).empty() && !getText(5325).empty());
        });
    onRadio(5321, [this] { switchTo(true); });
    onRadio(5322, [this] { switchTo(false); });
    onClick(5326, [this] { add(); });
    onClick(5327, [this] { remove(); });
    if (wxWindow* first = item(5322)) first->SetFocus();
    Fit();
    return true;
  }
  void OnOK() override {
    if (count(5329) == 0) {
      message(kMsgNoPages);
      return;
    }
    std::vector<WinvwPageRange> ranges;
    // Rows that do not parse are skipped, and rows after the first 100 are not read.
    for (int i = 0; i < count(5329) && i < kWinvwPageRanges; ++i)
      if (auto r = WinvwParseRangeRow(getString(5329, i), byName_, names_)) ranges.push_back(*r);
    WinvwSetRanges(ranges);
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }

 private:
  void switchTo(bool byName) {
    if (byName == byName_) return;
    // The rows are parsed in the old mode and written in the new one, so this has to happen before
    // byName_ changes and the list is cleared.
    std::vector<std::string> rows;
    for (int i = 0; i < count(5329); ++i)
      if (auto r = WinvwParseRangeRow(getString(5329, i), byName_, names_))
        rows.push_back(WinvwRangeRow(*r, byName, names_));
    byName_ = byName;
    clearList(5329);
    for (const auto& row : rows) addString(5329, row);
    // A number typed before the switch would be no valid name, nor a name a number, so both fields
    // are emptied. The limit becomes 8 characters for names or 5 for numbers.
    setText(5323, "");
    setText(5325, "");
    setTextLimit(5323, byName ? kNameLimit : kNumberLimit);
    setTextLimit(5325, byName ? kNameLimit : kNumberLimit);
  }
  void add() {
    const std::string fromText = getText(5323).substr(0, kNameLimit);
    const std::string toText = getText(5325).substr(0, kNameLimit);
    // Page positions are 0-based from here on, and -1 means that the text names no page.
    const int from = WinvwPageOfText(fromText, byName_, names_, pageCount());
    if (from < 0) {
      message(kMsgNoSuchPage, fromText);
      if (wxWindow* f = item(5323)) f->SetFocus();
      return;
    }
    const int to = WinvwPageOfText(toText, byName_, names_, pageCount());
    if (to < 0) {
      message(kMsgNoSuchPage, toText);
      return;
    }
    // Equal ends are allowed and give a range of one page.
    if (to < from) {
      message(kMsgEndBeforeStart, toText);
      return;
    }
    // Typing 3 and 7 gives positions 2 and 6, hence a count of 5 and a row reading 3, 7, 5.
    addString(5329, WinvwRangeRow(WinvwPageRange{from, to - from + 1}, byName_, names_));
    // The new row becomes the only one selected, so the remove button would take away just that
    // row.
    if (wxListBox* l = list(5329)) {
      l->DeselectAll();
      l->SetSelection(static_cast<int>(l->GetCount()) - 1);
      l->EnsureVisible(static_cast<int>(l->GetCount()) - 1);
    }
    enable(5327, true);
    setText(5323, "");
    setText(5325, "");
    if (wxWindow* f = item(5323)) f->SetFocus();
  }
  void remove() {
    wxListBox* l = list(5329);
    if (l == nullptr) return;
    wxArrayInt rows;
    l->GetSelections(rows);
    std::vector<int> sorted(rows.begin(), rows.end());
    // Deleting from the bottom up keeps the remaining indexes right: with rows 1 and 3 selected,
    // deleting 1 first would move the other to 2.
    std::sort(sorted.rbegin(), sorted.rend());
    if (sorted.size() > static_cast<std::size_t>(kWinvwPageRanges)) sorted.resize(kWinvwPageRanges);
    for (int r : sorted) l->Delete(static_cast<unsigned>(r));
    enable(5327, l->GetCount() > 0);
  }

  std::vector<std::string> names_;
  bool byName_ = false;
};

}  // namespace

// The choice outlives the dialog, so a caller can read the scope and the marker after the dialog
// has closed.
WinvwExtractChoice& WinvwExtractScope() {
  static WinvwExtractChoice choice;
  return choice;
}

int WinvwExtractOpenDialog(wxWindow* owner) {
  ExtractOpenDialog d(owner);
  return d.doModal() == ui::kIdOk ? ui::kIdOk : 0;
}

int WinvwSelectPagesFromList(wxWindow* owner) {
  PagesFromListDialog d(owner);
  return d.doModal() == ui::kIdOk ? ui::kIdOk : 0;
}

int WinvwSelectPagesByRange(wxWindow* owner) {
  PagesByRangeDialog d(owner);
  return d.doModal() == ui::kIdOk ? ui::kIdOk : 0;
}
