// The go-to dialog (template 117): a modeless dialog of one view that jumps
// to a page by number, by page identifier or through the document's index
// (the groups of its page index, or the index tree its engine offers). On
// the left the sections, on the right the rows of the selected section, both
// column lists. The sections are computed once, when the dialog is made;
// later the dialog is only hidden and shown again. While it shows, the view,
// its frame and the main frame are disabled.
//
// GuiInstallGoToExport puts the go-to, contrast, copy group and export
// dialogs and the export routine into the view's command hooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"

class CColumnList;
class CQvrView;
class wxCommandEvent;
class wxFocusEvent;
class wxScrollEvent;
class wxStaticText;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogGoTo{117};
// The two lists are made by the dialog, not by its template.
inline constexpr int kControlGoToSections = 233;
inline constexpr int kControlGoToContent = 234;
inline constexpr ostrell::ui::ControlId kControlGoToFind{283};
inline constexpr ostrell::ui::ControlId kControlGoToFindPrevious{284};
inline constexpr ostrell::ui::ControlId kControlGoToFindNext{285};
inline constexpr ostrell::ui::ControlId kControlGoToPage{392};
inline constexpr ostrell::ui::ControlId kControlGoToPageSpin{393};
inline constexpr ostrell::ui::ControlId kControlGoToPageCount{394};
inline constexpr ostrell::ui::ControlId kControlGoToPageLabel{395};
inline constexpr ostrell::ui::TextId kTextGoToIdentifiers{9044};
inline constexpr ostrell::ui::TextId kTextGoToPages{9045};
inline constexpr ostrell::ui::TextId kTextGoToSectionHeader{9046};
inline constexpr ostrell::ui::TextId kTextGoToContentHeader{9047};
inline constexpr ostrell::ui::TextId kTextGoToOpening{9201};
inline constexpr ostrell::ui::TextId kTextGoToNotFound{10010};
inline constexpr ostrell::ui::TextId kTextGoToNotFoundAbove{10011};
inline constexpr ostrell::ui::TextId kTextGoToNotFoundBelow{10012};
}  // namespace gui_ids

// A document of more pages than this gets the page-number edit instead of a list.
inline constexpr int32_t kGuiGoToPageListMax = 100;

// Kinds of sections.
namespace GuiGoToKind {
inline constexpr int PageList = 0;
inline constexpr int PageEdit = 1;
inline constexpr int IdTable = 2;
inline constexpr int IdPageIndex = 3;
inline constexpr int EngineIndex = 4;
inline constexpr int PageIndexGroup = 5;
}  // namespace GuiGoToKind

// An entry of an index section.
struct GuiGoToEntry {
  std::string text;
  int32_t level = 0;
  int32_t firstPage = 0;
  // Four blanks per level (a level above 10 counts as 1) and the text.
  std::string row() const;
};

struct GuiGoToSection {
  std::string name;
  int kind = 0;
  int32_t count = 0;  // rows
  int widest = 0;     // pixels
  int longest = 0;    // characters
  std::vector<std::string> ids;        // kinds 2 and 3: one per row
  std::vector<GuiGoToEntry> entries;   // kinds 4 and 5
  CColumnList* content = nullptr;      // null for kind 1
  std::string rowText(int32_t row) const;
  bool isIndex() const { return kind == GuiGoToKind::EngineIndex || kind == GuiGoToKind::PageIndexGroup; }
};

// The row of an index section for a page: the entry that starts on the
// page, else the last entry that starts before it and is followed by one
// starting after it (or by none); -1 when no entry fits.
int GuiGoToIndexRow(const std::vector<GuiGoToEntry>& entries, int32_t page);

// Scroll codes of the page spin bar.
namespace GuiGoToSpin {
inline constexpr int LineLeft = 0;
inline constexpr int LineRight = 1;
inline constexpr int PageLeft = 2;
inline constexpr int PageRight = 3;
inline constexpr int Thumb = 4;
inline constexpr int Left = 6;
inline constexpr int Right = 7;
}  // namespace GuiGoToSpin

class CGoToDlg : public ostrell::ui::Dialog {
 public:
  CGoToDlg(wxWindow* parent, CQvrView& view);
  ~CGoToDlg() override;

  CQvrView& View() const { return view_; }
  const std::vector<GuiGoToSection>& Sections() const { return sections_; }
  int CurrentSection() const { return current_; }
  CColumnList* SectionList() const { return sectionList_; }

  // Selects the view's current page in every section.
  void SelectCurrentPage();
  // Makes a section the shown one, as a selection in 233 does.
  void ChooseSection(int index);
  // The handlers, callable by tests.
  void OnPageSpin(int code, int32_t thumb);
  void OnPageEditLeft();
  // 283 (after the find dialog's OK), 284, 285: true when a row matched.
  bool FindRow(int button);
  void OnFind();
  void OnFindPrevious();
  void OnFindNext();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void buildSections();
  void measure(GuiGoToSection& section);
  void makeControls();
  void selectIn(GuiGoToSection& section, int32_t page);
  void showSection(int index, bool shown);
  void contentSelectionChanged();
  void finish();
  void beep();
  void onSectionChange(wxCommandEvent& event);
  void onContentChange(wxCommandEvent& event);
  void onContentDoubleClick(wxCommandEvent& event);
  void onButton(wxCommandEvent& event);
  void onSpin(wxScrollEvent& event);
  void onPageEditLeft(wxFocusEvent& event);

  CQvrView& view_;
  int32_t startPage_ = 1;
  int32_t pageCount_ = 1;
  std::vector<GuiGoToSection> sections_;
  int current_ = 0;
  bool opened_ = false;
  CColumnList* sectionList_ = nullptr;
  wxWindow* pagePanel_ = nullptr;
};

// Command 33009 of the view: makes the view's dialog on first use, else
// refreshes it; shows it and disables the view, its frame and the main frame.
void GuiShowGoToDialog(CQvrView& view);
// The view's dialog, or null.
CGoToDlg* GuiGoToDialogOf(const CQvrView& view);
// Destroys the view's dialog window, if any (the view goes away).
void GuiDestroyGoToDialog(CQvrView& view);

// Fills the view's hooks of the go-to, contrast, copy group and export
// dialogs and of the export routine, and the folder window's collect export.
void GuiInstallGoToExport();
