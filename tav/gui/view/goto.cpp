// The go-to dialog: its sections, their column lists, the page-number edit
// with its spin bar, the find in an index section, and the hook-up of the
// view's go-to, contrast, copy group and export commands.
#include "tav/gui/view/goto.h"

#include <wx/button.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_store.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/widgets/column_list.h"
#include "tav/gui/env/help.h"
#include "tav/gui/view/doc_find.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/export.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/view/image_dialogs.h"
#include "tav/gui/env/message.h"
#include "tav/gui/view/view_host.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/view/view_commands.h"

namespace ids = gui_ids;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;

namespace {

// Texts of the section names and headers are cut to this many characters.
constexpr size_t kNameTextMax = 50;
// A level above this counts as 1.
constexpr int32_t kLevelMax = 10;
// Help contexts of dialogs lie above this.
constexpr int kDialogHelpBase = 0x20000;

// A null text becomes an empty string, so what the document calls return can be passed in as it
// is. With npos as the limit nothing is cut and just this null handling remains.
std::string cut(const char* text, size_t most) {
  std::string s = text != nullptr ? text : "";
  if (s.size() > most) s.resize(most);
  return s;
}

// The rows of one section, supplied from the section as the list asks.
class SectionRows : public CColumnList {
 public:
  // The list keeps a pointer to the section and reads its rows when asked, so the section must
  // stay at its address for as long as the list lives.
  explicit SectionRows(const GuiGoToSection* section) : section_(section) {}

 protected:
  // Items are row numbers plus one, because 0 stands for no item: item 1 is row 0, and the last
  // item equals the row count. Stepping past either end gives 0.
  std::string ItemText(Item item) const override { return item == 0 ? std::string() : text(item - 1); }
  std::string ItemTextAt(int index) const override { return text(index); }
  Item FirstItem() const override { return count() > 0 ? 1 : 0; }
  Item LastItem() const override { return static_cast<Item>(count()); }
  Item NextItem(Item item) const override { return item < static_cast<Item>(count()) ? item + 1 : 0; }
  Item PrevItem(Item item) const override { return item > 1 ? item - 1 : 0; }

 private:
  int count() const { return section_->count; }
  std::string text(int index) const {
    return index >= 0 && index < count() ? section_->rowText(index) : std::string();
  }
  const GuiGoToSection* section_;
};

// The section names.
class SectionNames : public CColumnList {
 public:
  // Holds the address of the dialog's vector and not a copy of the names. Items count from 1 here
  // too, with 0 for none.
  explicit SectionNames(const std::vector<GuiGoToSection>* sections) : sections_(sections) {}

 protected:
  std::string ItemText(Item item) const override { return item == 0 ? std::string() : text(item - 1); }
  std::string ItemTextAt(int index) const override { return text(index); }
  Item FirstItem() const override { return sections_->empty() ? 0 : 1; }
  Item LastItem() const override { return sections_->size(); }
  Item NextItem(Item item) const override { return item < sections_->size() ? item + 1 : 0; }
  Item PrevItem(Item item) const override { return item > 1 ? item - 1 : 0; }

 private:
  std::string text(int index) const {
    return index >= 0 && static_cast<size_t>(index) < sections_->size() ? (*sections_)[index].name : std::string();
  }
  const std::vector<GuiGoToSection>* sections_;
};

// Without case the text is compared at each offset where it still fits: a text of 2 characters in
// a row of 4 is tried at offsets 0, 1 and 2. A text longer than the row can't match.
bool rowContains(const std::string& row, const std::string& text, bool matchCase) {
  if (matchCase) return row.find(text) != std::string::npos;
  if (text.size() > row.size()) return false;
  for (size_t at = 0; at + text.size() <= row.size(); ++at)
    if (QvrOs_StrNICmpLocale(row.c_str() + at, text.c_str(), text.size()) == 0) return true;
  return false;
}

// One go-to dialog per view, keyed by the view's address. The map doesn't own the dialogs; an
// entry leaves it in GuiDestroyGoToDialog or in the dialog's destructor.
std::map<const CQvrView*, CGoToDlg*>& dialogs() {
  static std::map<const CQvrView*, CGoToDlg*> map;
  return map;
}

// This gives the modeless dialog its modal behaviour: the view, its parent and the main frame are
// switched off while it is open. A call with false must be followed by one with true, which
// finish() makes on OK and on Cancel.
void setWindowsEnabled(CQvrView& view, bool on) {
  view.Enable(on);
  if (wxWindow* frame = view.GetParent()) frame->Enable(on);
  if (wxWindow* main = GuiGlobals().mainFrame) main->Enable(on);
}

}  // namespace

// ---- Sections

std::string GuiGoToEntry::row() const {
  // Four blanks indent a level: level 3 gives 12 blanks and level 10 gives 40, while level 11
  // counts as 1 and gives 4. A negative level is taken as 0, since the cast to size_t would turn
  // it into a huge length.
  const int32_t shown = level > kLevelMax ? 1 : std::max(level, 0);
  return std::string(static_cast<size_t>(shown) * 4, ' ') + text;
}

// Rows count from 0, pages from 1, so row 0 of the page list reads "1". The row is checked against
// the vector as well as against count, so a count larger than the stored texts yields empty rows
// and no read past the end.
std::string GuiGoToSection::rowText(int32_t row) const {
  if (row < 0 || row >= count) return {};
  switch (kind) {
    case GuiGoToKind::PageList: return std::to_string(row + 1);
    case GuiGoToKind::IdTable:
    case GuiGoToKind::IdPageIndex: return static_cast<size_t>(row) < ids.size() ? ids[row] : std::string();
    case GuiGoToKind::EngineIndex:
    case GuiGoToKind::PageIndexGroup:
      return static_cast<size_t>(row) < entries.size() ? entries[row].row() : std::string();
    default: return {};
  }
}

// Finds the entry that covers a page. The first entry starting exactly there wins; otherwise it is
// the last entry that starts before the page and whose successor starts after it. With first pages
// 1, 5, 5, 9, page 5 gives row 1, page 7 gives row 2 and page 12 gives row 3. A page before the
// first entry gives -1, no selection.
int GuiGoToIndexRow(const std::vector<GuiGoToEntry>& entries, int32_t page) {
  int candidate = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const int32_t first = entries[i].firstPage;
    if (first == page) return static_cast<int>(i);
    if (first < page && (i + 1 == entries.size() || entries[i + 1].firstPage > page)) candidate = static_cast<int>(i);
  }
  return candidate;
}

CGoToDlg::CGoToDlg(wxWindow* parent, CQvrView& view) : Dialog(ids::kDialogGoTo, parent), view_(view) {}

CGoToDlg::~CGoToDlg() {
  // The entry is erased just if it still names this dialog. wxWidgets may delete a window some
  // time after Destroy(), and by then a newer dialog can be registered for the same view.
  auto& map = dialogs();
  auto found = map.find(&view_);
  if (found != map.end() && found->second == this) map.erase(found);
}

// Fills sections_ in display order. The page section goes in first, and makeControls() relies on
// that when it looks at the front section to decide whether the page-number edit is needed.
void CGoToDlg::buildSections() {
  QvrOpenDoc* doc = view_.Doc();
  const bool pageIndex = doc != nullptr && doc->pageIndex != nullptr;
  const std::string pagesName = cut(GuiGetText(ids::kTextGoToPages), kNameTextMax);
  const std::string idsName = cut(GuiGetText(ids::kTextGoToIdentifiers), kNameTextMax);

  GuiGoToSection pages;
  pages.name = pagesName;
  // Above the limit the pages are not listed but typed in. Such a section has a count of 0 and no
  // list, which is why the code elsewhere asks for the kind or a null content first.
  pages.kind = pageCount_ > kGuiGoToPageListMax ? GuiGoToKind::PageEdit : GuiGoToKind::PageList;
  pages.count = pages.kind == GuiGoToKind::PageList ? pageCount_ : 0;
  sections_.push_back(std::move(pages));

  const bool offersIds = doc != nullptr && doc->pageIds != 0;
  if (offersIds && pageIndex) {
    GuiGoToSection s;
    s.name = idsName;
    s.kind = GuiGoToKind::IdPageIndex;
    s.count = pageCount_;
    s.ids.reserve(static_cast<size_t>(pageCount_));
    // A page without a text still gets an empty row. Were it left out, the rows after it would no
    // longer stand for page row + 1, which selectIn() and OnOK() count on.
    for (int32_t page = 1; page <= pageCount_; ++page)
      s.ids.emplace_back(cut(QvrCs_GetPageIndexTextAtPage(doc, page), std::string::npos));
    sections_.push_back(std::move(s));
  } else if (offersIds && view_.Features().indexTree != 0) {
    // The identifiers lie in one block of fixed-size records, so that of page i + 1 starts at i
    // times the record size. With a null table the section is still added, but without rows, since
    // the count is taken from what was stored.
    int32_t count = 0;
    const char* table = GuiGetPageIdentifiers(view_, &count);
    GuiGoToSection s;
    s.name = idsName;
    s.kind = GuiGoToKind::IdTable;
    for (int32_t i = 0; table != nullptr && i < count; ++i)
      s.ids.emplace_back(cut(table + static_cast<size_t>(i) * kGuiPageIdentifierSize, kGuiPageIdentifierSize - 1));
    s.count = static_cast<int32_t>(s.ids.size());
    sections_.push_back(std::move(s));
  }

  if (pageIndex) {
    // All names are copied before the first one is looked up. The first/next calls take nothing
    // but the document, so their position is kept outside this code, and the two walks are held
    // apart.
    std::vector<std::string> names;
    for (const char* name = QvrCs_GetFirstPageIndexName(doc); name != nullptr; name = QvrCs_GetNextPageIndexName(doc))
      names.emplace_back(name);
    // The value serves as the entry's indentation level. The start page is unsigned and is capped
    // at INT32_MAX before the cast, so a very large one can't turn negative; OnOK() checks it
    // against the page count.
    for (const std::string& name : names) {
      GuiGoToSection s;
      s.name = name;
      s.kind = GuiGoToKind::PageIndexGroup;
      for (const QvrPageIndexValue* v = QvrCs_FindPageIndexName(doc, name.c_str()); v != nullptr;
           v = QvrCs_GetNextPageIndexEntry(doc))
        s.entries.push_back({v->text != nullptr ? v->text : "", static_cast<int32_t>(v->value),
                             static_cast<int32_t>(std::min<uint32_t>(v->startPage, INT32_MAX))});
      s.count = static_cast<int32_t>(s.entries.size());
      sections_.push_back(std::move(s));
    }
  } else if (view_.IsDocOpen()) {
    // The tree is ours: every node, entry and value text goes back to free().
    DocIndexNode* node = view_.Engine()->GetIndexPosition(view_.DocView());
    // Texts are copied into the section and the next pointer is read before the memory is freed;
    // neither may be touched afterwards.
    while (node != nullptr) {
      GuiGoToSection s;
      s.name = cut(node->name, std::string::npos);
      s.kind = GuiGoToKind::EngineIndex;
      for (DocIndexEntry* e = node->first; e != nullptr;) {
        s.entries.push_back({e->valueText != nullptr ? e->valueText : "", e->value, e->page});
        DocIndexEntry* next = e->next;
        std::free(e->valueText);
        std::free(e);
        e = next;
      }
      s.count = static_cast<int32_t>(s.entries.size());
      sections_.push_back(std::move(s));
      DocIndexNode* next = node->next;
      std::free(node);
      node = next;
    }
  }
  // Measuring comes last because rowText() needs the final count of a section.
  for (GuiGoToSection& s : sections_) measure(s);
}

// The widest row in pixels: only the rows of the most characters are
// measured, which keeps a list of many thousand rows quick to open.
void CGoToDlg::measure(GuiGoToSection& s) {
  // The page edit has no rows; makeControls() takes its width from the panel.
  if (s.kind == GuiGoToKind::PageEdit) return;
  size_t longest = 0;
  for (int32_t r = 0; r < s.count; ++r) longest = std::max(longest, s.rowText(r).size());
  int widest = 0;
  for (int32_t r = 0; r < s.count; ++r) {
    std::string text = s.rowText(r);
    // Rows up to two short of the longest are measured as well, because a slightly shorter text
    // can be wider in a proportional font. With a longest row of 20, those of 18, 19 and 20 are
    // measured.
    if (text.size() + 2 >= longest) widest = std::max(widest, GetTextExtent(wxString::FromUTF8(text)).x);
  }
  s.longest = static_cast<int>(longest);
  s.widest = widest;
}

bool CGoToDlg::OnInitDialog() {
  GuiBeginWait(false, ids::kTextGoToOpening);
  startPage_ = view_.GetCurrentPage();
  // At least 1, also for a view without pages: the scroll bar positions are computed by dividing
  // by this number.
  pageCount_ = std::max(view_.PageCount(), 1);
  buildSections();
  current_ = 0;
  // The dialog opens on the first index section. If there is none it opens on the second section,
  // and on the pages if that is all there is.
  for (size_t i = 0; i < sections_.size(); ++i)
    if (sections_[i].isIndex()) {
      current_ = static_cast<int>(i);
      break;
    }
  if (!sections_[current_].isIndex() && sections_.size() > 1) current_ = 1;
  makeControls();
  // The selections need the lists, so this follows makeControls(). ChooseSection() is then called
  // with the section that is already current: it shows nothing new but marks the name in the
  // section list and sets the buttons.
  SelectCurrentPage();
  for (size_t i = 0; i < sections_.size(); ++i) showSection(static_cast<int>(i), static_cast<int>(i) == current_);
  ChooseSection(current_);
  sectionList_->SetFocus();
  Bind(wxEVT_BUTTON, &CGoToDlg::onButton, this, ids::kControlGoToFind);
  Bind(wxEVT_BUTTON, &CGoToDlg::onButton, this, ids::kControlGoToFindPrevious);
  Bind(wxEVT_BUTTON, &CGoToDlg::onButton, this, ids::kControlGoToFindNext);
  // The toolkit's own help id: window ids end below the command's number.
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { GuiHelpContext(kDialogHelpBase + ids::kDialogGoTo); }, wxID_HELP);
  Bind(EVT_COLUMNLIST_SELCHANGE, &CGoToDlg::onSectionChange, this, ids::kControlGoToSections);
  Bind(EVT_COLUMNLIST_SELCHANGE, &CGoToDlg::onContentChange, this, ids::kControlGoToContent);
  Bind(EVT_COLUMNLIST_DBLCLK, &CGoToDlg::onContentDoubleClick, this, ids::kControlGoToContent);
  GuiEndWait();
  // Set at the very end. Until then the list handlers return at once, so the selections made while
  // setting up are not taken for the user's.
  opened_ = true;
  return true;
}

void CGoToDlg::makeControls() {
  wxWindow* area = FindWindow(XRCID("gotoArea"));
  if (area == nullptr) area = this;
  const bool rtl = GetLayoutDirection() == wxLayout_RightToLeft;
  const int screenWidth = wxSystemSettings::GetMetric(wxSYS_SCREEN_X, this);
  const int screenHeight = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y, this);
  const int fontHeight = GetCharHeight();

  int widestName = 0, widestEntry = 0, longestName = 0;
  // Both lists get the same height, so the number of sections counts along with the rows of the
  // longest section.
  int32_t mostRows = static_cast<int32_t>(sections_.size());
  for (const GuiGoToSection& s : sections_) {
    widestName = std::max(widestName, GetTextExtent(wxString::FromUTF8(s.name)).x);
    longestName = std::max(longestName, static_cast<int>(s.name.size()));
    widestEntry = std::max(widestEntry, s.widest);
    mostRows = std::max(mostRows, s.count);
  }
  pagePanel_ = FindWindow(XRCID("gotoPageNumber"));
  const bool edit = sections_.front().kind == GuiGoToKind::PageEdit;
  if (edit) setText(ids::kControlGoToPageCount, std::to_string(pageCount_));
  if (pagePanel_ != nullptr) widestEntry = std::max(widestEntry, pagePanel_->GetBestSize().x);
  wxWindow* ok = item(kIdOk);
  const int okWidth = ok != nullptr ? ok->GetSize().x : 80;
  // Both widths are the widest text plus 3 percent, but at least a tenth of the screen. On a
  // screen 1920 wide, names of 200 pixels give max(206, 192) = 206.
  const int sectionWidth = std::max(widestName * 103 / 100, screenWidth / 10);
  int contentWidth = std::max(widestEntry * 103 / 100, screenWidth / 10);
  // Keeps the dialog within about 80 percent of the screen width. With 1920 pixels, an OK button
  // of 80 and a section list of 206, the content may take 1536 - 80 - 10 - 45 - 206 = 1195; wider
  // rows don't widen the dialog further.
  const int room = screenWidth * 8 / 10 - okWidth - 10 - 45 - sectionWidth;
  if (contentWidth > room) contentWidth = std::max(room, screenWidth / 10);
  const int buttonColumn = ok != nullptr && ok->GetContainingSizer() != nullptr
                               ? ok->GetContainingSizer()->CalcMin().y
                               : 6 * fontHeight;
  const int rowHeight = fontHeight + 2;
  // As high as the rows need, up to 70 percent of the screen less four text lines, but not lower
  // than the button column asks for. With a font height of 16 a row takes 18: 10 rows need 180,
  // while 1000 rows on a screen 1080 high are held to 756 - 64 = 692. Capping the rows at 10000
  // before multiplying keeps the product within an int.
  const int listHeight = std::max(buttonColumn - fontHeight - 15,
                                  std::min(static_cast<int>(std::min<int32_t>(mostRows, 10000)) * rowHeight,
                                           screenHeight * 7 / 10 - 4 * fontHeight));

  auto* grid = new wxFlexGridSizer(2, 2, 4, 15);
  grid->Add(new wxStaticText(area, wxID_ANY,
                             wxString::FromUTF8(cut(GuiGetText(ids::kTextGoToSectionHeader), kNameTextMax))));
  grid->Add(new wxStaticText(area, wxID_ANY,
                             wxString::FromUTF8(cut(GuiGetText(ids::kTextGoToContentHeader), kNameTextMax))));

  sectionList_ = new SectionNames(&sections_);
  sectionList_->Create(wxRect(0, 0, sectionWidth, listHeight), area, ids::kControlGoToSections,
                       static_cast<int>(sections_.size()), longestName, widestName, rtl);
  sectionList_->SetFont(GetFont(), 1, 0, false);
  sectionList_->SetMinSize(wxSize(sectionWidth, listHeight));
  grid->Add(sectionList_, 0, wxEXPAND);

  // Only the current section's content is shown, so the dialog is sized for one.
  auto* content = new wxBoxSizer(wxVERTICAL);
  for (size_t i = 0; i < sections_.size(); ++i) {
    GuiGoToSection& s = sections_[i];
    if (s.kind == GuiGoToKind::PageEdit) continue;
    // The list points at this element of sections_, so the vector must not grow or be reordered
    // from here on; that would move the elements.
    auto* list = new SectionRows(&s);
    // The content lists share one control id, so a single Bind() in OnInitDialog() serves them
    // all. Code that wants a certain list goes through s.content and not through the id.
    list->Create(wxRect(0, 0, contentWidth, listHeight), area, ids::kControlGoToContent, s.count, s.longest,
                 s.widest, rtl);
    list->SetFont(GetFont(), 1, 0, false);
    list->SetMinSize(wxSize(contentWidth, listHeight));
    s.content = list;
    list->Show(static_cast<int>(i) == current_);
    content->Add(list, 1, wxEXPAND);
  }
  if (pagePanel_ != nullptr) {
    // A window must be a child of the window whose sizer places it, so the panel from the resource
    // is moved into the area first.
    if (pagePanel_->GetParent() != area) pagePanel_->Reparent(area);
    pagePanel_->SetMinSize(wxSize(contentWidth, -1));
    content->Add(pagePanel_, 0, wxEXPAND);
    pagePanel_->Show(edit && current_ == 0);
    if (edit) {
      if (auto* bar = dynamic_cast<wxScrollBar*>(item(ids::kControlGoToPageSpin))) {
        // A range of 101 with a thumb of 1 gives the positions 0 to 100: the bar shows a
        // percentage of the document and not a page number, whatever the page count.
        bar->SetScrollbar(0, 1, 101, 10, true);
        bar->Bind(wxEVT_SCROLL_LINEUP, &CGoToDlg::onSpin, this);
        bar->Bind(wxEVT_SCROLL_LINEDOWN, &CGoToDlg::onSpin, this);
        bar->Bind(wxEVT_SCROLL_PAGEUP, &CGoToDlg::onSpin, this);
        bar->Bind(wxEVT_SCROLL_PAGEDOWN, &CGoToDlg::onSpin, this);
        bar->Bind(wxEVT_SCROLL_THUMBTRACK, &CGoToDlg::onSpin, this);
        bar->Bind(wxEVT_SCROLL_THUMBRELEASE, &CGoToDlg::onSpin, this);
        bar->Bind(wxEVT_SCROLL_TOP, &CGoToDlg::onSpin, this);
        bar->Bind(wxEVT_SCROLL_BOTTOM, &CGoToDlg::onSpin, this);
      }
      if (wxWindow* e = item(ids::kControlGoToPage)) e->Bind(wxEVT_KILL_FOCUS, &CGoToDlg::onPageEditLeft, this);
    }
  }
  grid->Add(content, 1, wxEXPAND);
  // The second row and column hold the lists and take the extra space when the dialog grows; the
  // headers and the section list's width stay.
  grid->AddGrowableRow(1);
  grid->AddGrowableCol(1);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(grid, 1, wxEXPAND | wxALL, 12);
  area->SetSizer(outer);
  area->SetMinSize(outer->CalcMin());
  if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
  Layout();
  GuiPositionDialog(this);
}

void CGoToDlg::showSection(int index, bool shown) {
  if (index < 0 || static_cast<size_t>(index) >= sections_.size()) return;
  GuiGoToSection& s = sections_[index];
  if (s.kind == GuiGoToKind::PageEdit) {
    if (pagePanel_ != nullptr) pagePanel_->Show(shown);
  } else if (s.content != nullptr) {
    s.content->Show(shown);
  }
  // A sizer leaves hidden windows out, so the area must be laid out again to give the newly shown
  // content the space of the old one.
  if (wxWindow* area = FindWindow(XRCID("gotoArea"))) area->Layout();
}

// Marks a page in one section, whether that section is shown or not. The bar's position is a
// percentage, page 30 of 120 giving 25, and is computed in 64 bits because page times 100 leaves
// 32 bits above some 21 million pages.
void CGoToDlg::selectIn(GuiGoToSection& s, int32_t page) {
  switch (s.kind) {
    case GuiGoToKind::PageEdit: {
      setText(ids::kControlGoToPage, std::to_string(page));
      if (auto* bar = dynamic_cast<wxScrollBar*>(item(ids::kControlGoToPageSpin)))
        bar->SetThumbPosition(static_cast<int>(int64_t{page} * 100 / pageCount_));
      return;
    }
    case GuiGoToKind::PageList:
    case GuiGoToKind::IdTable:
    case GuiGoToKind::IdPageIndex:
      // A page beyond the rows clears the selection with -1, which can happen when the identifier
      // table holds fewer rows than the document has pages.
      if (s.content != nullptr) s.content->SetCurSel(page - 1 < s.count ? page - 1 : -1);
      return;
    default:
      if (s.content != nullptr) s.content->SetCurSel(GuiGoToIndexRow(s.entries, page));
      return;
  }
}

// Brings all sections to the view's page, so a later change of section finds its row already
// selected. It also runs when an existing dialog is shown again, as the view may have moved since.
void CGoToDlg::SelectCurrentPage() {
  const int32_t page = view_.GetCurrentPage();
  const bool wasOpened = opened_;
  opened_ = false;  // the lists' notifications of our own selections are not the user's
  for (GuiGoToSection& s : sections_) selectIn(s, page);
  opened_ = wasOpened;
  const GuiGoToSection& s = sections_[current_];
  // OK needs a target: the page edit always offers one, a list just when a row is selected.
  enable(kIdOk, s.kind == GuiGoToKind::PageEdit || (s.content != nullptr && s.content->GetCurSel() >= 0));
}

void CGoToDlg::ChooseSection(int index) {
  // The section list reports -1 when nothing is selected; that leaves the current section as it
  // is.
  if (index < 0 || static_cast<size_t>(index) >= sections_.size()) return;
  if (index != current_) {
    showSection(current_, false);
    current_ = index;
    showSection(current_, true);
  }
  if (sectionList_ != nullptr && sectionList_->GetCurSel() != index) {
    // The call can come from the section list or from the program. In the second case the list is
    // brought in line, with opened_ off so that its notification does not lead back here.
    const bool wasOpened = opened_;
    opened_ = false;
    sectionList_->SetCurSel(index);
    opened_ = wasOpened;
  }
  const GuiGoToSection& s = sections_[current_];
  enable(kIdOk, s.kind == GuiGoToKind::PageEdit || (s.content != nullptr && s.content->GetCurSel() >= 0));
  enable(ids::kControlGoToFind, s.isIndex());
  // Previous and next go on from a row that was found, so they stay off until a find succeeds in
  // this section.
  enable(ids::kControlGoToFindPrevious, false);
  enable(ids::kControlGoToFindNext, false);
}

void CGoToDlg::onSectionChange(wxCommandEvent&) {
  if (!opened_ || sectionList_ == nullptr) return;
  ChooseSection(sectionList_->GetCurSel());
}

void CGoToDlg::contentSelectionChanged() {
  const GuiGoToSection& s = sections_[current_];
  // In the page edit section content is null and the OK button keeps its state.
  if (s.content != nullptr) enable(kIdOk, s.content->GetCurSel() >= 0);
}

void CGoToDlg::onContentChange(wxCommandEvent&) {
  if (opened_) contentSelectionChanged();
}

void CGoToDlg::onContentDoubleClick(wxCommandEvent&) {
  if (opened_) OnOK();
}

// ---- The page number

void CGoToDlg::OnPageSpin(int code, int32_t thumb) {
  const std::string text = getText(ids::kControlGoToPage);
  // Text that is no number reads as 0. As the new value is at least 1, any bar movement then
  // replaces it with a valid page.
  const int32_t old = static_cast<int32_t>(std::atol(text.c_str()));
  // A page step is a tenth of the document, but at least one page: 25 for 250 pages, 1 for 7. From
  // page 240 of 250 a step right gives 265, which is clamped to 250.
  const int32_t step = std::max<int32_t>(pageCount_ / 10, 1);
  int64_t value = old;
  switch (code) {
    case GuiGoToSpin::LineLeft: value = int64_t{old} - 1; break;
    case GuiGoToSpin::LineRight: value = int64_t{old} + 1; break;
    case GuiGoToSpin::PageLeft: value = int64_t{old} - step; break;
    case GuiGoToSpin::PageRight: value = int64_t{old} + step; break;
    case GuiGoToSpin::Left: value = 1; break;
    case GuiGoToSpin::Right: value = pageCount_; break;
    // Turns the percentage back into a page: position 50 of 250 pages is page 125. Position 0
    // would give page 0 and is raised to 1.
    case GuiGoToSpin::Thumb: value = std::max<int64_t>(int64_t{thumb} * pageCount_ / 100, 1); break;
    default: return;
  }
  value = std::clamp<int64_t>(value, 1, pageCount_);
  if (value == old) return;
  // The thumb is set from the page just written, so it can move to the place of a whole page: in 7
  // pages, position 50 gives page 3, and page 3 puts the thumb at 42.
  setText(ids::kControlGoToPage, std::to_string(value));
  if (auto* bar = dynamic_cast<wxScrollBar*>(item(ids::kControlGoToPageSpin)))
    bar->SetThumbPosition(static_cast<int>(value * 100 / pageCount_));
}

void CGoToDlg::onSpin(wxScrollEvent& event) {
  const wxEventType type = event.GetEventType();
  // Dragging and releasing the thumb have no branch of their own and keep this default. The
  // event's position matters for them alone.
  int code = GuiGoToSpin::Thumb;
  if (type == wxEVT_SCROLL_LINEUP) code = GuiGoToSpin::LineLeft;
  else if (type == wxEVT_SCROLL_LINEDOWN) code = GuiGoToSpin::LineRight;
  else if (type == wxEVT_SCROLL_PAGEUP) code = GuiGoToSpin::PageLeft;
  else if (type == wxEVT_SCROLL_PAGEDOWN) code = GuiGoToSpin::PageRight;
  else if (type == wxEVT_SCROLL_TOP) code = GuiGoToSpin::Left;
  else if (type == wxEVT_SCROLL_BOTTOM) code = GuiGoToSpin::Right;
  OnPageSpin(code, event.GetPosition());
}

void CGoToDlg::OnPageEditLeft() {
  // Moves the bar to match the typed number and leaves the text alone; a wrong number is turned
  // down by OnOK(). Page 500 of 250 would be position 200 and is held at 100.
  const int64_t value = std::atol(getText(ids::kControlGoToPage).c_str());
  if (auto* bar = dynamic_cast<wxScrollBar*>(item(ids::kControlGoToPageSpin)))
    bar->SetThumbPosition(static_cast<int>(std::clamp<int64_t>(value * 100 / pageCount_, 0, 100)));
}

void CGoToDlg::onPageEditLeft(wxFocusEvent& event) {
  OnPageEditLeft();
  // Lets wxWidgets go on with its own handling of the lost focus, which native text controls need.
  event.Skip();
}

// ---- Find in an index section

bool CGoToDlg::FindRow(int button) {
  const GuiGoToSection& s = sections_[current_];
  const auto& history = GuiGlobals().findHistory;
  // The text isn't passed in: it is the newest entry of the shared find history, which the find
  // dialog fills. With an empty history there is nothing to look for.
  if (!s.isIndex() || s.content == nullptr || history.empty()) return false;
  const std::string text = history.back();
  const bool matchCase = GuiFindState().matchCase;
  const int selected = s.content->GetCurSel();
  // A new find starts at row 0, the other two next to the selection, which is itself left out:
  // from row 4, previous starts at 3 and next at 5. The search does not wrap. Without a selection
  // (-1) next starts at 0, and previous starts at -2 and finds nothing.
  int first = 0, step = 1;
  if (button == ids::kControlGoToFindPrevious) {
    first = selected - 1;
    step = -1;
  } else if (button == ids::kControlGoToFindNext) {
    first = selected + 1;
  }
  for (int row = first; row >= 0 && row < s.count; row += step)
    if (rowContains(s.rowText(row), text, matchCase)) {
      s.content->SetCurSel(row);
      return true;
    }
  const int message = button == ids::kControlGoToFind           ? ids::kTextGoToNotFound
                      : button == ids::kControlGoToFindPrevious ? ids::kTextGoToNotFoundAbove
                                                                : ids::kTextGoToNotFoundBelow;
  GuiShowMessage(message, {GuiArgText(text.c_str())});
  GuiMsgFlags().errorShown = false;
  return false;
}

void CGoToDlg::OnFind() {
  // The null context asks for the list form of the find dialog. On Cancel the buttons and the
  // selection stay as they were.
  if (GuiRunFindDialog(this, nullptr) != kIdOk) return;
  const bool found = FindRow(ids::kControlGoToFind);
  // Both directions are offered after a hit without checking whether there is another one; the
  // first search that fails switches its own button off.
  enable(ids::kControlGoToFindPrevious, found);
  enable(ids::kControlGoToFindNext, found);
  if (found) enable(kIdOk, true);
}

void CGoToDlg::OnFindPrevious() {
  const bool found = FindRow(ids::kControlGoToFindPrevious);
  // A hit also enables the other direction, as the row just left now lies that way. Without a hit
  // the selection stays and just this button goes off. OnFindNext() mirrors this.
  if (found) enable(ids::kControlGoToFindNext, true);
  else enable(ids::kControlGoToFindPrevious, false);
}

void CGoToDlg::OnFindNext() {
  const bool found = FindRow(ids::kControlGoToFindNext);
  if (found) enable(ids::kControlGoToFindPrevious, true);
  else enable(ids::kControlGoToFindNext, false);
}

void CGoToDlg::onButton(wxCommandEvent& event) {
  if (event.GetId() == ids::kControlGoToFind) OnFind();
  else if (event.GetId() == ids::kControlGoToFindPrevious) OnFindPrevious();
  else OnFindNext();
}

// ---- OK and Cancel

void CGoToDlg::beep() {
  // The hook, if set, replaces the toolkit's bell.
  if (GuiViewCommandHooks().beep) GuiViewCommandHooks().beep();
  else wxBell();
}

void CGoToDlg::finish() {
  // The windows are enabled before the dialog hides, because a disabled window can't be activated
  // and Windows could then bring another program to the front. The dialog is hidden and not
  // destroyed, so GuiShowGoToDialog() can use it again.
  setWindowsEnabled(view_, true);
  Hide();
  // A modeless window that hides leaves the keys nowhere unless told.
  if (wxWindow* top = wxGetTopLevelParent(&view_)) top->Raise();
  view_.SetFocus();
}

void CGoToDlg::OnOK() {
  const GuiGoToSection& s = sections_[current_];
  int64_t page = 0;
  if (s.kind == GuiGoToKind::PageEdit) {
    const std::string text = getText(ids::kControlGoToPage);
    char* end = nullptr;
    // strtol() sets errno on overflow but doesn't clear it, so an old error would otherwise reject
    // a good number. The whole text must be a number: an empty field, "12a" and a number too large
    // all beep and leave the dialog open.
    errno = 0;
    page = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno != 0) {
      beep();
      return;
    }
  } else {
    const int row = s.content != nullptr ? s.content->GetCurSel() : -1;
    if (row < 0) {
      beep();
      return;
    }
    // An index row leads to its entry's first page. In the other lists the row itself is the page,
    // counted from 0.
    page = s.isIndex() ? int64_t{s.entries[static_cast<size_t>(row)].firstPage} : int64_t{row} + 1;
  }
  // Applies to all sections, since an index entry can name a page outside the document.
  if (page < 1 || page > pageCount_) {
    beep();
    return;
  }
  // Called before the page change, so that the view is enabled and has the focus again when it
  // moves.
  finish();
  view_.GoToPage(static_cast<int32_t>(page), false);
  view_.ApplyEngineOptions(true);
}

void CGoToDlg::OnCancel() { finish(); }

// ---- Per view

CGoToDlg* GuiGoToDialogOf(const CQvrView& view) {
  auto& map = dialogs();
  auto found = map.find(&view);
  return found != map.end() ? found->second : nullptr;
}

void GuiShowGoToDialog(CQvrView& view) {
  CGoToDlg* dialog = GuiGoToDialogOf(view);
  if (dialog != nullptr) {
    // An existing dialog keeps its sections and the chosen one; its selections follow the view's
    // page.
    dialog->SelectCurrentPage();
  } else {
    dialog = new CGoToDlg(wxGetTopLevelParent(&view), view);
    if (!dialog->create()) {
      dialog->Destroy();
      return;
    }
    // Registered once create() has succeeded. After a failure no dialog is on record and no window
    // has been disabled.
    dialogs()[&view] = dialog;
  }
  dialog->Show();
  setWindowsEnabled(view, false);
  // The dialog is a child of the window that holds the view, so it is enabled explicitly after the
  // windows around it were switched off.
  dialog->Enable(true);
  // The keys come to the window at once, as to a dialog.
  dialog->Raise();
}

void GuiDestroyGoToDialog(CQvrView& view) {
  CGoToDlg* dialog = GuiGoToDialogOf(view);
  if (dialog == nullptr) return;
  // Erased first, so that GuiGoToDialogOf() can't return a dialog whose deletion is pending. The
  // check below avoids a second Destroy().
  dialogs().erase(&view);
  if (!dialog->IsBeingDeleted()) dialog->Destroy();
}

// ---- Hook-up

namespace {

// The notes window hands over a note to go to through the same command.
bool goToHandedNote(CQvrView& view) {
  // The result says whether a note was handed over, not whether the view moved: a note on a page
  // outside the document still uses up the command, and no dialog opens.
  const auto& take = GuiViewHostTable().takeNoteToGoTo;
  QvrNote* note = take ? take(view) : nullptr;
  if (note == nullptr) return false;
  const int32_t page = note->position[0];
  if (page >= 1 && page <= view.PageCount()) {
    view.GoToPage(page, false);
    view.Relayout();
  }
  return true;
}

}  // namespace

void GuiInstallGoToExport() {
  GuiViewCommandHooksTable& h = GuiViewCommandHooks();
  h.goToDialog = [](CQvrView& view) {
    if (!goToHandedNote(view)) GuiShowGoToDialog(view);
  };
  h.contrastDialog = [](CQvrView& view) { GuiRunImageAdjustDialog(view); };
  // The caller learns just whether the dialog ended with OK.
  h.copyGroupDialog = [](CQvrView& view) { return GuiRunCopyGroupDialog(view) == kIdOk; };
  h.exportDialog = [](CQvrView& view) { GuiRunExportDialog(view); };
  h.exportDocument = [](CQvrView& view, const std::string& path, char kind, const PrintPageRange* ranges,
                        bool native) { return GuiExportViewDocument(view, path, kind, ranges, native, false); };

  GuiViewHooks& viewHooks = GuiViewHooksTable();
  // The hook set before is captured before the assignment replaces it, and it runs first. The
  // dialog is destroyed along with the view because it holds a reference to it.
  viewHooks.closing = [next = viewHooks.closing](CQvrView& view) {
    if (next) next(view);
    GuiDestroyGoToDialog(view);
  };

  GuiRetrievalHooks& retrieval = GuiRetrieval();
  retrieval.exportDocument = [](GuiDocView* record, const std::string& target, bool textOnly) {
    CQvrView* view = GuiViewOf(record);
    // Fails for a record without a view. The flag is turned round on the way, as the export asks
    // for native output and the hook for text alone, and no result but Written counts as success.
    return view != nullptr &&
           GuiExportViewDocument(*view, target, 'A', nullptr, !textOnly, false) == GuiExportResult::Written;
  };
}
