// Printing from the client: the merged page ranges, typed pages and spin
// steps, the page selection dialog, the print dialog's checks of copies and
// margins, its modes, the jobs it queues for hits and for the open
// document, and the notes listing written as line data.
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/print/destinations.h"
#include "platform/print/printer_settings.h"
#include "platform/ui/message_box.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/env/env.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/view/page_select.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/print/print_queue.h"
#include "tav/gui/env/screen.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace ids = gui_ids;
using ostrell::test::ExpectModal;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::ScriptedAnswers;
using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Builds the list through GuiAddPageRange, so the starting ranges are merged like later ones. The
// nodes belong to the list and the caller releases them with GuiClearPageRanges.
GuiPageRangeList listOf(const Pairs& pairs) {
  GuiPageRangeList list;
  for (auto [a, b] : pairs) GuiAddPageRange(list, a, b);
  return list;
}

// ---- The range list ----

TEST(PageRanges, EachAdditionIsMergedIntoASortedListOfSeparateRanges) {
  struct Case {
    Pairs start;
    Pairs added;
    Pairs expected;
  };
  // Ranges that touch are joined as well as those that overlap: 1-5 and 6-6 give 1-6, while 1-2
  // and 4-6 stay apart because 3 is missing. Adding 4-8 to 1-3, 5-7, 9-12 touches both neighbours
  // and leaves 1-12. The largest page number is there because looking one page past it would
  // overflow.
  const Case cases[] = {
      {{{1, 3}, {9, 12}}, {{5, 7}}, {{1, 3}, {5, 7}, {9, 12}}},
      {{{1, 3}, {9, 12}}, {{5, 7}, {4, 8}}, {{1, 12}}},
      {{{1, 5}}, {{2, 3}}, {{1, 5}}},
      {{{1, 5}}, {{6, 6}}, {{1, 6}}},
      {{{4, 6}}, {{1, 2}}, {{1, 2}, {4, 6}}},
      {{{4, 6}}, {{1, 3}}, {{1, 6}}},
      {{{4, 6}, {10, 12}}, {{1, 20}}, {{1, 20}}},
      {{{10, 12}}, {{12, 2147483647}}, {{10, 2147483647}}},
      {{}, {{7, 7}, {1, 3}}, {{1, 3}, {7, 7}}},
  };
  for (const Case& c : cases) {
    GuiPageRangeList list = listOf(c.start);
    for (auto [a, b] : c.added) GuiAddPageRange(list, a, b);
    EXPECT_EQ(GuiPageRangePairs(list.head), c.expected);
    // The links run both ways and the tail is the last range.
    const PrintPageRange* last = nullptr;
    // The pairs alone would not show a broken back link, so the list is walked once more comparing
    // each node's previous with the node just left.
    for (const PrintPageRange* r = list.head; r != nullptr; r = r->next) {
      EXPECT_EQ(r->previous, last);
      last = r;
    }
    EXPECT_EQ(list.tail, last);
    GuiClearPageRanges(list);
    EXPECT_EQ(list.head, nullptr);
  }
}

TEST(PageRanges, SelectedRowsAreCutIntoRunsAndRemovalKeepsTheLinks) {
  // Ascending numbers are cut wherever the next is not one higher, so 1, 2, 3, 7 gives 1-3 and
  // 7-7. No rows give no runs.
  EXPECT_EQ(GuiRunsOf({1, 2, 3, 7}), (Pairs{{1, 3}, {7, 7}}));
  EXPECT_EQ(GuiRunsOf({}), Pairs{});
  EXPECT_EQ(GuiRunsOf({5, 6, 8, 9, 10}), (Pairs{{5, 6}, {8, 10}}));
  GuiPageRangeList list = listOf({{1, 2}, {4, 5}, {7, 8}});
  // First a node in the middle, then the last one: the first removal must join its two neighbours,
  // the second must move the tail back. What remains is one node that is both head and tail.
  GuiRemovePageRange(list, list.head->next);
  GuiRemovePageRange(list, list.tail);
  EXPECT_EQ(GuiPageRangePairs(list.head), (Pairs{{1, 2}}));
  EXPECT_EQ(list.head, list.tail);
  // The copy has nodes of its own, so both lists are cleared separately at the end.
  GuiPageRangeList copy = GuiCopyPageRanges(list.head);
  EXPECT_NE(copy.head, list.head);
  EXPECT_EQ(GuiPageRangePairs(copy.head), (Pairs{{1, 2}}));
  EXPECT_TRUE(GuiPageRangesHold(copy.head, 1, 2));
  // A range is held only when all of it is listed: 2-3 fails against 1-2 because page 3 is
  // outside.
  EXPECT_FALSE(GuiPageRangesHold(copy.head, 2, 3));
  GuiClearPageRanges(list);
  GuiClearPageRanges(copy);
}

// ---- Typed pages ----

GuiPageSource tableSource() {
  // FEB stands twice in the table, for pages 2 and 3, so that a typed FEB shows which of them is
  // chosen. The table has four entries for five pages.
  GuiPageSource s;
  s.pageCount = 5;
  s.identifiersAllowed = true;
  s.engineIndexTree = true;
  s.buildIdTable = [] { return std::vector<std::string>{"JAN", "FEB", "FEB", "MAR"}; };  // page 5 has none
  return s;
}

TEST(PageText, NumbersMustBeWholeAndInsideTheDocumentIdentifiersNameTheFirstPage) {
  GuiPageSource table = tableSource();
  GuiPageSource index;
  index.pageCount = 4;
  index.identifiersAllowed = true;
  index.hasPageIndex = true;
  // Pages 1 and 3 have empty index text and pages 2 and 4 share B. A typed B therefore means page
  // 2, and an empty text matches page 1 instead of being refused.
  index.pageIndexText = [](int32_t page) { return page == 2 || page == 4 ? std::string("B") : std::string(); };
  struct Case {
    const GuiPageSource* source;
    bool identifiers;
    const char* text;
    int32_t page;
  };
  // Pages count from 1, so 0 is free to mean that the text was refused. That covers numbers with
  // trailing letters, numbers too large for 32 bits, and identifiers that are unknown or differ in
  // case.
  const Case cases[] = {
      {&table, false, "3", 3},   {&table, false, "5", 5},  {&table, false, "6", 0},   {&table, false, "0", 0},
      {&table, false, "2x", 0},  {&table, false, "", 0},   {&table, false, "-1", 0},  {&table, false, "99999999999999", 0},
      {&table, true, "FEB", 2},  {&table, true, "feb", 0}, {&table, true, "MAR", 4},  {&table, true, "APR", 0},
      {&index, true, "B", 2},    {&index, true, "", 1},    {&index, true, "C", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GuiParsePageText(*c.source, c.identifiers, c.text), c.page) << c.text;
  EXPECT_EQ(table.identifier(5), "") << "a page beyond the table has no identifier";
  EXPECT_TRUE(table.identifiersPossible());
  GuiPageSource notAllowed = table;
  notAllowed.identifiersAllowed = false;
  EXPECT_FALSE(notAllowed.identifiersPossible());
}

TEST(SpinBars, StepsClampAndRunBackwardsOnVerticalBars) {
  struct Case {
    GuiSpinCode code;
    int32_t value, most, page;
    bool vertical;
    int32_t position;
    bool scale;
    int32_t expected;
    bool clamped;
  };
  using C = GuiSpinCode;
  // A vertical bar runs the other way: Top gives the largest value and LineUp adds one, where a
  // horizontal bar gives 1 and subtracts one. PageUp from 38 by 4 would be 42 and is clamped to
  // 40. A vertical thumb at 51 stands for 101 - 51 = 50 of 100, which scaled to 40 pages is 20.
  const Case cases[] = {
      {C::Top, 5, 40, 4, true, 0, true, 40, false},     {C::Bottom, 5, 40, 4, true, 0, true, 1, false},
      {C::Top, 5, 40, 4, false, 0, true, 1, false},     {C::Bottom, 5, 40, 4, false, 0, true, 40, false},
      {C::LineUp, 5, 40, 4, true, 0, true, 6, false},   {C::LineUp, 5, 40, 4, false, 0, true, 4, false},
      {C::PageDown, 3, 40, 4, true, 0, true, 1, true},  {C::PageUp, 38, 40, 4, true, 0, true, 40, true},
      {C::Thumb, 1, 40, 4, true, 51, true, 20, false},  {C::Thumb, 1, 40, 4, false, 1, true, 1, false},
      {C::LineUp, 100, 100, 10, true, 0, false, 100, true}, {C::Thumb, 1, 100, 10, true, 1, false, 100, false},
  };
  for (const Case& c : cases) {
    bool clamped = false;
    // Clamped is reported for a step that ran past an end, such as LineUp at 100 of 100. Top and
    // Bottom land on the ends by design and do not count as clamped.
    EXPECT_EQ(GuiSpinStep(c.code, c.value, c.most, c.page, c.vertical, c.position, c.scale, &clamped), c.expected)
        << static_cast<int>(c.code) << " vertical " << c.vertical;
    EXPECT_EQ(clamped, c.clamped) << static_cast<int>(c.code);
  }
  // Bar positions run from 1 to 100, with values outside pulled in. A vertical bar mirrors them,
  // so 30 becomes 101 - 30 = 71.
  EXPECT_EQ(GuiSpinBarPos(0, false), 1);
  EXPECT_EQ(GuiSpinBarPos(250, false), 100);
  EXPECT_EQ(GuiSpinBarPos(30, true), 71);
}

// ---- Copies, margins and the notes listing ----

TEST(PrintValues, CopiesMarginsAndMillimetres) {
  // Copies are whole numbers from 1 to 100 made of digits alone, so even a leading blank is
  // refused. 0 is the answer for refused text.
  for (const char* bad : {"0", "101", "1a", "", " 1", "-1"}) EXPECT_EQ(GuiParseCopies(bad), 0) << bad;
  EXPECT_EQ(GuiParseCopies("100"), 100);
  EXPECT_EQ(GuiParseCopies("007"), 7);
  // Refusal is a negative result here, because 0 is a valid margin. The words nan and inf are
  // listed since the C library's number parsing would accept them.
  for (const char* bad : {"1cm", "-0.5", "", "abc", "nan", "inf"}) EXPECT_LT(GuiParseMargin(bad), 0) << bad;
  EXPECT_EQ(GuiParseMargin("0"), 0);
  EXPECT_DOUBLE_EQ(GuiParseMargin("0.75"), 0.75);
  // Half an inch is 12.7 mm and is rounded to whole millimetres. The way back is not rounded, so a
  // margin shown in millimetres does not return to exactly the same inches.
  EXPECT_EQ(GuiInchesToMm(0.5), 13);
  EXPECT_DOUBLE_EQ(GuiMmToInches(10), 10 / 25.4);
  // Letter paper: 8.5 wide, 11 high.
  EXPECT_TRUE(GuiMarginsFit(0.5, 0.5, 0.5, 0.5, 8.5, 11, PrintOrientation::AsEachPage));
  // The margins are given as top, bottom, left, right. Left and right of 4.25 use up the full 8.5
  // inches, and a page with no width left does not fit. Top and bottom of 5 fit into 11 inches
  // upright but not into 8.5 when turned.
  EXPECT_FALSE(GuiMarginsFit(0, 0, 4.25, 4.25, 8.5, 11, PrintOrientation::Portrait));
  EXPECT_TRUE(GuiMarginsFit(5, 5, 0, 0, 8.5, 11, PrintOrientation::Portrait));
  EXPECT_FALSE(GuiMarginsFit(5, 5, 0, 0, 8.5, 11, PrintOrientation::Landscape));
  EXPECT_FALSE(GuiMarginsFit(5, 5, 0, 0, 8.5, 11, PrintOrientation::AsEachPage)) << "either way a page may turn";
}

// Reads in binary and cuts at CR LF, leaving the line ends out. Text after the last CR LF would
// not be returned, so the check at the end fails the test if there is any.
std::vector<std::string> fileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = all.find("\r\n", start)) != std::string::npos; start = at + 2) lines.push_back(all.substr(start, at - start));
  EXPECT_EQ(start, all.size()) << "every line ends with CR LF";
  return lines;
}

// Points the client's data folder into a temporary directory, so that the listing files a test
// writes go away with it.
class NotesListing : public MainFrameFixture {
 protected:
  void SetUp() override {
    MainFrameFixture::SetUp();
    // File names are appended straight to this folder, so it has to end in a slash.
    GuiGlobals().dataFolder = (tmp_.path() / "data").string() + "/";
    fs::create_directories(GuiGlobals().dataFolder);
    GuiGlobals().dataFileCounter = 0;
  }
  ostrell::test::TempDir tmp_;
};

TEST_F(NotesListing, ShortListingsFillSixtyLinesAndEveryPageStartsWithOne) {
  std::string path;
  ASSERT_EQ(GuiWriteNotesListing({"alpha", "", "gamma"}, false, &path), 0);
  std::vector<std::string> lines = fileLines(path);
  // Three lines are filled up with blank ones to a page of 60. The first column of each line is a
  // control character: 1 starts a page and a blank continues it.
  ASSERT_EQ(lines.size(), 60u);
  EXPECT_EQ(lines[0], "1alpha");
  EXPECT_EQ(lines[1], " ");
  EXPECT_EQ(lines[2], " gamma");
  EXPECT_EQ(lines[59], " ");
  // The listing holds the text of notes, so the file can be read and written by its owner and
  // nobody else.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  std::vector<std::string> many;
  for (int i = 1; i <= 61; ++i) many.push_back("line " + std::to_string(i));
  ASSERT_EQ(GuiWriteNotesListing(many, false, &path), 0);
  lines = fileLines(path);
  ASSERT_EQ(lines.size(), 61u);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i][0], i == 0 || i == 60 ? '1' : ' ') << i;

  // Right to left: each line ends in the column of the longest; empty lines stay empty.
  ASSERT_EQ(GuiWriteNotesListing({"ab", "", "\xd7\x90\xd7\x91\xd7\x92\xd7\x93"}, true, &path), 0);
  lines = fileLines(path);
  // The longest line has four letters, so ab gets two blanks after its control character. Those
  // four letters take eight bytes in UTF-8; measuring in bytes would have put six blanks here.
  EXPECT_EQ(lines[0], "1  ab");
  EXPECT_EQ(lines[1], " ");
  EXPECT_EQ(lines[2], " \xd7\x90\xd7\x91\xd7\x92\xd7\x93");
}

TEST_F(NotesListing, AFolderThatCannotTakeTheFileGives10058) {
  // This folder is named but not created, so the file cannot be opened and the caller gets a code
  // instead of a path.
  GuiGlobals().dataFolder = (tmp_.path() / "missing").string() + "/";
  std::string path;
  EXPECT_EQ(GuiWriteNotesListing({"x"}, false, &path), 10058);
}

// ---- The page selection dialog ----

class PageSelectDialog : public MainFrameFixture {
 protected:
  // The entry mode and the ranges outlive the dialog, so they are reset before each test;
  // otherwise a test that switched to typing would change how the next dialog opens.
  void SetUp() override {
    MainFrameFixture::SetUp();
    GuiPageSelect() = GuiPageSelectState{};
    GuiClearPageRanges(GuiPrintRanges());
  }
  void TearDown() override {
    GuiClearPageRanges(GuiPrintRanges());
    MainFrameFixture::TearDown();
  }
  // The steps run in place of the dialog's modal loop, and the code set by the button they press
  // is handed back as the loop's result. The steps therefore have to end with a button that closes
  // the dialog.
  int run(const GuiPageSource& source, const std::function<void(CPrintPagesDlg*)>& steps) {
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CPrintPagesDlg*>(d);
      EXPECT_NE(dialog, nullptr);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      steps(dialog);
      return d->GetReturnCode();
    });
    int code = GuiRunPageSelection(parent(), source);
    // Shows that the dialog really opened, and opened once, since the steps and their checks would
    // otherwise have been skipped unnoticed.
    EXPECT_EQ(modal.count(), 1);
    return code;
  }
  static GuiPageSource pages(int32_t count) {
    GuiPageSource s;
    s.pageCount = count;
    return s;
  }
};

TEST_F(PageSelectDialog, RowsChosenInTheListAreAddedAsRuns) {
  std::vector<std::string> shown;
  EXPECT_EQ(run(pages(10),
                [&](CPrintPagesDlg* d) {
                  EXPECT_EQ(d->count(ids::kControlPagesNumberList), 10);
                  EXPECT_FALSE(d->isEnabled(ids::kControlPagesKindIds)) << "the document has no identifiers";
                  EXPECT_EQ(d->getText(ids::kControlPagesAdd), GuiGetText(ids::kTextPagesAddSelected));
                  // Rows count from 0 and pages from 1, so rows 0, 1, 2 and 6 are pages 1 to 3 and
                  // page 7, which become two ranges.
                  d->SelectPageRows({0, 1, 2, 6});
                  // Choosing rows makes Add the default button, so that Enter adds them instead of
                  // closing the dialog without them.
                  EXPECT_EQ(d->DefaultButton(), ids::kControlPagesAdd);
                  ostrell::test::pressButton(d, ids::kControlPagesAdd);
                  for (int i = 0; i < d->count(ids::kControlPagesRanges); ++i)
                    shown.push_back(d->getString(ids::kControlPagesRanges, i));
                  EXPECT_TRUE(d->isEnabled(ids::kControlPagesClear));
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  EXPECT_EQ(GuiPageRangePairs(GuiPrintRanges().head), (Pairs{{1, 3}, {7, 7}}));
  EXPECT_EQ(shown, (std::vector<std::string>{"1\t3", "7\t7"}));
}

TEST_F(PageSelectDialog, TypedRangesAreCheckedAndALongDocumentIsTypedOnly) {
  ScriptedAnswers boxes;
  EXPECT_EQ(run(pages(101),
                [&](CPrintPagesDlg* d) {
                  // With 101 pages the dialog opens in mode 275, typing, and leaves the lists
                  // empty and disabled. The shorter documents in these tests can use the lists.
                  EXPECT_EQ(d->getRadio(274, 275), 275);
                  EXPECT_FALSE(d->isEnabled(ids::kControlPagesEntryLists));
                  EXPECT_EQ(d->count(ids::kControlPagesNumberList), 0) << "the lists stay empty";
                  EXPECT_EQ(d->getText(ids::kControlPagesAdd), GuiGetText(ids::kTextPagesAddTyped));
                  // A range that runs backwards is refused with a message, and so is one starting
                  // at 102 in a document of 101 pages. Those are the two boxes expected at the
                  // end.
                  d->setText(ids::kControlPagesFrom, "9");
                  d->setText(ids::kControlPagesTo, "4");
                  d->OnAdd();
                  d->setText(ids::kControlPagesFrom, "102");
                  d->OnAdd();
                  d->setText(ids::kControlPagesFrom, "4");
                  d->setText(ids::kControlPagesTo, "9");
                  d->OnAdd();
                  d->setText(ids::kControlPagesFrom, "20");
                  // An empty end means the single page in from, so this adds 20-20.
                  d->setText(ids::kControlPagesTo, "");
                  d->OnAdd();
                  // The to spin moved before from drags from along.
                  d->setText(ids::kControlPagesFrom, "50");
                  d->setText(ids::kControlPagesTo, "50");
                  // The bar is vertical, so Bottom gives page 1. From would then lie behind to,
                  // and it is moved to 1 as well to keep the range in order.
                  d->OnSpin(ids::kControlPagesToSpin, GuiSpinCode::Bottom);
                  EXPECT_EQ(d->getText(ids::kControlPagesTo), "1");
                  EXPECT_EQ(d->getText(ids::kControlPagesFrom), "1");
                  // These pages are typed but not added. They already lie inside the listed 4-9,
                  // so OK closes without asking; page 9 in
                  // OkNeedsARangeOrAnAnswerAndCancelRestoresTheList shows the other case.
                  d->setText(ids::kControlPagesFrom, "5");
                  d->setText(ids::kControlPagesTo, "6");
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{GuiGetText(ids::kTextPagesInvalidRange),
                                                     GuiGetText(ids::kTextPagesInvalidRange)}));
  EXPECT_EQ(GuiPageRangePairs(GuiPrintRanges().head), (Pairs{{4, 9}, {20, 20}}));
  EXPECT_EQ(GuiPageSelect().entryMode, 275) << "kept for the process";
}

// The typed pages' spin bars stepped as the toolkit steps them for a click
// on their buttons: one page per click, and the dialog goes on taking input.
TEST_F(PageSelectDialog, TheSpinBarsStepOnePagePerClick) {
  std::vector<std::string> from, to;
  run(pages(101), [&](CPrintPagesDlg* d) {
    d->Show();
    d->setText(ids::kControlPagesFrom, "5");
    d->setText(ids::kControlPagesTo, "50");
    for (int bar : {int{ids::kControlPagesFromSpin}, int{ids::kControlPagesToSpin}}) {
      auto* spin = dynamic_cast<wxSpinButton*>(d->item(bar));
      ASSERT_NE(spin, nullptr);
      for (GtkSpinType step : {GTK_SPIN_STEP_FORWARD, GTK_SPIN_STEP_FORWARD, GTK_SPIN_STEP_BACKWARD}) {
        // Spins the GTK widget itself instead of calling OnSpin, so the toolkit's own signals have
        // to reach the dialog. A bar that repeated its step would show here as more than one page
        // per click.
        gtk_spin_button_spin(GTK_SPIN_BUTTON(spin->GetHandle()), step, 1);
        // The texts are read after the pending events have run, so a step handled late is counted
        // with the click that caused it.
        ostrell::test::processPending();
        from.push_back(d->getText(ids::kControlPagesFrom));
        to.push_back(d->getText(ids::kControlPagesTo));
      }
    }
    d->Hide();
    ostrell::test::pressButton(d, kIdCancel);
  });
  // From moved past to takes it along; to moved back stays at or after from.
  EXPECT_EQ(from, (std::vector<std::string>{"6", "7", "6", "6", "6", "6"}));
  EXPECT_EQ(to, (std::vector<std::string>{"6", "7", "7", "8", "9", "8"}));
}

// Typing the pages puts a wider row where the lists were: the dialog grows
// with it, so OK and Cancel are neither squeezed to slivers without their
// labels nor pushed off its right edge.
TEST_F(PageSelectDialog, EveryControlStaysWholeInsideTheDialogInBothEntryModes) {
  // Gives the ids of the visible controls that reach beyond the client area, and of buttons
  // narrower than their label needs. An empty result means that nothing is cut off.
  auto outside = [](CPrintPagesDlg* d) {
    std::vector<int> ids;
    const wxRect client(wxPoint(0, 0), d->GetClientSize());
    for (wxWindow* child : d->GetChildren()) {
      if (!child->IsShown()) continue;
      const bool squeezed = dynamic_cast<wxButton*>(child) != nullptr && child->GetSize().x < child->GetBestSize().x;
      if (squeezed || !client.Contains(child->GetRect())) ids.push_back(child->GetId());
    }
    return ids;
  };
  run(pages(10), [&](CPrintPagesDlg* d) {
    // As the screen shows it: no larger than the lists need.
    ASSERT_NE(d->GetSizer(), nullptr);
    // The minimum size is dropped first, because it would keep the dialog from shrinking to what
    // the sizer needs. With no spare room left, a row that grows without the dialog shows up at
    // once.
    d->SetMinSize(wxDefaultSize);
    d->SetClientSize(d->GetSizer()->CalcMin());
    d->Layout();
    EXPECT_EQ(outside(d), std::vector<int>{}) << "choosing from a list";
    // Both directions are tried: the dialog has to grow for the wider typing row, and has to be
    // whole again after going back to the lists.
    d->SetEntryMode(275);
    ostrell::test::processPending();
    EXPECT_EQ(outside(d), std::vector<int>{}) << "typing the pages";
    d->SetEntryMode(274);
    ostrell::test::processPending();
    EXPECT_EQ(outside(d), std::vector<int>{}) << "back to the list";
    ostrell::test::pressButton(d, kIdCancel);
  });
}

TEST_F(PageSelectDialog, OkNeedsARangeOrAnAnswerAndCancelRestoresTheList) {
  // The dialog works on the process's own range list, so it opens with 2-3 already in it and OK
  // has something to accept.
  GuiPrintRanges() = listOf({{2, 3}});
  {
    ScriptedAnswers boxes({ostrell::ui::kIdNo, ostrell::ui::kIdYes});
    EXPECT_EQ(run(pages(10),
                  [&](CPrintPagesDlg* d) {
                    // Row 8 is page 9, chosen but not added, so OK asks first. The answer No keeps
                    // the dialog open, shown by the return code 0, and Yes closes it and drops the
                    // page.
                    d->SelectPageRows({8});
                    ostrell::test::pressButton(d, kIdOk);  // No: stays
                    EXPECT_EQ(d->GetReturnCode(), 0);
                    ostrell::test::pressButton(d, kIdOk);  // Yes: closes without page 9
                  }),
              kIdOk);
    EXPECT_EQ(boxes.asked().size(), 2u);
    EXPECT_EQ(GuiPageRangePairs(GuiPrintRanges().head), (Pairs{{2, 3}}));
  }
  {
    ScriptedAnswers boxes;
    EXPECT_EQ(run(pages(10),
                  [&](CPrintPagesDlg* d) {
                    // The list is emptied here to reach the refusal for nothing listed. The 5-6
                    // added afterwards must vanish too: Cancel brings back the 2-3 the dialog
                    // opened with, not the state just before it.
                    d->SelectRangeRows({0});
                    EXPECT_EQ(d->DefaultButton(), ids::kControlPagesRemove);
                    ostrell::test::pressButton(d, ids::kControlPagesRemove);
                    EXPECT_EQ(d->count(ids::kControlPagesRanges), 0);
                    ostrell::test::pressButton(d, kIdOk);  // nothing listed: 10037, stays
                    EXPECT_EQ(d->GetReturnCode(), 0);
                    d->AddRange(5, 6);
                    ostrell::test::pressButton(d, kIdCancel);
                  }),
              kIdCancel);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{GuiGetText(ids::kTextPagesNoneListed)});
    EXPECT_EQ(GuiPageRangePairs(GuiPrintRanges().head), (Pairs{{2, 3}})) << "Cancel puts the list back";
  }
}

TEST_F(PageSelectDialog, IdentifiersFromTheEngineTable) {
  GuiPageSource s = tableSource();
  std::vector<std::string> listed, ranges;
  EXPECT_EQ(run(s,
                [&](CPrintPagesDlg* d) {
                  ASSERT_TRUE(d->isEnabled(ids::kControlPagesKindIds));
                  // The radio buttons are set and the matching method is called as well, here for
                  // the kind of page and below for the entry mode, because it is the method that
                  // switches the lists and fields.
                  d->setRadio(278, 279, 279);
                  d->SetPageKind(279);
                  for (int i = 0; i < d->count(ids::kControlPagesIdList); ++i)
                    listed.push_back(d->getString(ids::kControlPagesIdList, i));
                  d->setRadio(274, 275, 275);
                  d->SetEntryMode(275);
                  d->setText(ids::kControlPagesFrom, "FEB");
                  d->setText(ids::kControlPagesTo, "MAR");
                  d->OnAdd();
                  for (int i = 0; i < d->count(ids::kControlPagesRanges); ++i)
                    ranges.push_back(d->getString(ids::kControlPagesRanges, i));
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  EXPECT_EQ(listed, (std::vector<std::string>{"JAN", "FEB", "FEB", "MAR"})) << "only as far as the table goes";
  // FEB resolves to page 2, its first place in the table, and MAR to page 4. The row shows the
  // identifiers as typed, with the number of pages, 3, behind them.
  EXPECT_EQ(ranges, std::vector<std::string>{"FEB\tMAR\t3"});
  EXPECT_EQ(GuiPageRangePairs(GuiPrintRanges().head), (Pairs{{2, 4}}));
}

// ---- The print dialog ----

// Frees every job the dialog queued (the worker would), and their requests.
std::vector<PrintJob*> takeQueue() {
  // Takes the whole queue over: the list is emptied and the wake flag cleared under the lock, so
  // the jobs now belong to the caller, who passes them to freeJobs. The pdfPending flag is not
  // touched, so a test that raises it lowers it itself.
  std::vector<PrintJob*> jobs;
  // The queue is shared with the print worker, so collecting the jobs and emptying the list happen
  // under one lock.
  std::lock_guard lock(GuiGlobals().printQueueMutex);
  for (PrintJob* j = GuiPrintQueue().head; j != nullptr; j = j->next) jobs.push_back(j);
  GuiPrintQueue().head = GuiPrintQueue().tail = nullptr;
  GuiPrintQueue().wakeSet = false;
  return jobs;
}
// Jobs point to a request they share, so each request is gathered once and deleted after the last
// job. Deleting it along with its job would free it once per hit.
void freeJobs(const std::vector<PrintJob*>& jobs) {
  std::vector<PrintRequest*> requests;
  for (PrintJob* j : jobs) {
    if (std::find(requests.begin(), requests.end(), j->request) == requests.end()) requests.push_back(j->request);
    if (j->hit != nullptr) {
      // The job's hit is the start of a QvrHitCopy, and the cast relies on that. The contents are
      // released first and the structure itself afterwards.
      auto* copy = reinterpret_cast<QvrHitCopy*>(j->hit);
      QvrCs_FreeHitCopy(copy);
      delete copy;
    }
    // A job that needs no retrieval brings its document with it, and releasing the view removes
    // the file if it is marked for that. This has to come before the delete, since the view is
    // part of the job.
    if (j->needsRetrieval == 0 && j->docView.deleteFiles != 0) GuiReleaseDocView(&j->docView, false);
    delete j;
  }
  for (PrintRequest* r : requests) {
    GuiFreePageRangeList(r->ranges);
    delete r;
  }
}

// Each test gets an open archive, an emptied print queue and untouched hooks. Tests replace the
// hooks they need, so no real printer is involved, and inspect the queued jobs instead of having
// them printed.
class PrintDialog : public folder_fixture::FolderWindowFixture {
 protected:
  // The standard archive with the account an index field of invoices and statements.
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = folder_fixture::model();
    m.appGroups[0].fields[0].mask |= 0x1;
    m.appGroups[1].fields[0].mask |= 0x1;
    return m;
  }
  void SetUp() override {
    FolderWindowFixture::SetUp();
    // Hooks, inputs, choices and the settings cache are process-wide, so what one test put there
    // is replaced before the next. The cache matters because settings kept for a printer would
    // otherwise be found again.
    GuiPrintDialogHooks() = GuiPrintDialogHooksTable{};
    GuiPrintInput() = GuiPrintInputs{};
    GuiPrintChoice() = GuiPrintChoices{};
    GuiPrintDevModeCache().clear();
    // Commands the dialog would post to the main window are collected here, so a test can see
    // which were sent without their being carried out.
    GuiPrintDialogHooks().postCommand = [this](int command) { posted_.push_back(command); };
    GuiEnv().metric = 0;
    GuiGlobals().dataFolder = (tmp_.path() / "data").string() + "/";
    fs::create_directories(GuiGlobals().dataFolder);
    GuiGlobals().dataFileCounter = 0;
    freeJobs(takeQueue());
  }
  void TearDown() override {
    freeJobs(takeQueue());
    GuiClearPageRanges(GuiPrintRanges());
    // The hooks hold lambdas that refer to this fixture and to the test's locals, so they have to
    // go before either does.
    GuiPrintDialogHooks() = GuiPrintDialogHooksTable{};
    GuiPrintInput() = GuiPrintInputs{};
    GuiRetrieval() = GuiRetrievalHooks{};
    GuiEnv().metric = 0;
    FolderWindowFixture::TearDown();
  }

  // Runs the dialog for the view (none) with the steps; answers its code.
  int run(CFolderDlg* folder, const std::function<void(CPrintDocDlg*)>& steps, int expectedShows = 1) {
    // The steps stand in for the modal loop. If they leave the dialog without a code, Cancel is
    // returned, because 0 means still open and is no proper end. A test that expects the dialog to
    // end before showing passes 0 for expectedShows.
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CPrintDocDlg*>(d);
      EXPECT_NE(dialog, nullptr);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      steps(dialog);
      return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdCancel);
    });
    int code = GuiRunPrintDialog(nullptr, folder, nullptr, false);
    EXPECT_EQ(modal.count(), expectedShows);
    return code;
  }

  // The folder window with three hits selected: the two line-data invoices
  // and an AFP statement (the PDF invoice left out).
  CFolderDlg* selectHits() {
    // Runs a real search for every account by matching against a percent sign, hands the hits to
    // the window's list as a finished search would, and selects three rows. Tests that need OK to
    // queue something start from here.
    CFolderDlg* window = open(folder_fixture::kEveryKind);
    if (window == nullptr) return nullptr;
    QvrFolder* folder = window->Folder();
    QvrCriterion& account = folder->criteria[folder->queryOrder[0]];
    // The criterion takes a pointer to writable characters, hence an array and not a literal. The
    // pointer is taken out again after the search, so the folder does not keep it.
    static char pattern[] = "%";
    account.op = QVR_OP_LIKE;
    account.value1 = pattern;
    int32_t errorAt[2] = {0, 0};
    QvrResult r = QvrCs_SearchFolder(GuiLogon().session, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
    EXPECT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE)) << r.reason;
    account.value1 = nullptr;
    account.op = 0;
    const int count = QvrCs_GetHitCount(GuiLogon().session, folder);
    {
      // The count is guarded by the window's mutex. The block releases it before the list is told
      // about the hits.
      std::lock_guard<std::mutex> lock(window->HandOverMutex());
      window->SetHandedOverCount(count);
    }
    window->DocList()->HitsHandedOver(count);
    bool afp = false;
    for (int row = 0; row < count; ++row) {
      QvrHit* hit = window->DocList()->GetRowHit(row);
      const char type = QvrCs_GetHitDocType(hit);
      bool take = type == QVR_DOC_LINE && hit->group != nullptr && hit->group->agid == 5001;
      // Takes the first AFP hit and sets the flag in the same step, so later AFP hits are passed
      // over and the selection stays at three.
      if (type == QVR_DOC_AFP && !afp) take = afp = true;
      if (take) window->DocList()->SelectRow(row, true);
    }
    return window;
  }

  // Office has two ports in one comma-separated text, so two printers make three rows in the
  // dialog.
  static std::vector<GuiLocalPrinter> twoPrinters() {
    return {{"Office", "office-driver", "usb1,usb2"}, {"Hall", "hall-driver", "net"}};
  }

  std::vector<int> posted_;
};

TEST_F(PrintDialog, PrinterRowsNameEachPortAndTheDefaultPrinterIsChosen) {
  GuiPrintDialogHooks().listPrinters = twoPrinters;
  GuiPrintDialogHooks().defaultPrinter = [] { return std::string("Hall"); };
  const std::string on = GuiGetText(ids::kTextPrintPortOn);
  std::vector<std::string> rows;
  int selected = -1;
  run(nullptr, [&](CPrintDocDlg* d) {
    for (int i = 0; i < d->count(ids::kControlPrintPrinters); ++i) rows.push_back(d->getString(ids::kControlPrintPrinters, i));
    selected = d->getSelection(ids::kControlPrintPrinters);
    EXPECT_EQ(d->Mode(), kGuiPrintModeLocal);
    EXPECT_FALSE(d->isEnabled(ids::kControlPrintModePort)) << "printing to a port is not offered";
    EXPECT_FALSE(d->isEnabled(ids::kControlPrintModeServer)) << "a local archive has no server printers";
    EXPECT_EQ(d->getText(ids::kControlPrintUnit), GuiGetText(ids::kTextPrintInches));
    EXPECT_EQ(d->getText(ids::kControlPrintMarginTop), "0.50");
    ostrell::test::pressButton(d, kIdCancel);
  });
  // One row for each port: Office appears twice and Hall, the default printer, lands on row 2.
  EXPECT_EQ(rows, (std::vector<std::string>{"Office " + on + " usb1", "Office " + on + " usb2", "Hall " + on + " net"}));
  EXPECT_EQ(selected, 2);
  // Settings are kept per printer and not per row, so the three rows need two entries.
  EXPECT_EQ(GuiPrintDevModeCache().size(), 2u);

  // With no printer of this machine and none of the server, OK is off.
  GuiPrintDialogHooks().listPrinters = [] { return std::vector<GuiLocalPrinter>{}; };
  run(nullptr, [&](CPrintDocDlg* d) {
    EXPECT_FALSE(d->isEnabled(ids::kControlPrintModeLocal));
    EXPECT_FALSE(d->isEnabled(ids::kControlPrintModeServer));
    EXPECT_FALSE(d->isEnabled(kIdOk));
    ostrell::test::pressButton(d, kIdCancel);
  });
  EXPECT_TRUE(GuiPrintDevModeCache().empty()) << "printers no longer installed leave the cache";
}

TEST_F(PrintDialog, WithoutALocalPrinterTheServerPrintersAreShown) {
  // The list hands out pointers to these two, so they are declared here, where they outlive the
  // dialog that uses them.
  QvrServerPrinter first{}, second{};
  first.name = "Main floor";
  second.name = "Fax line";
  second.kind = QVR_PRINTER_FAX;
  GuiPrintDialogHooks().listPrinters = [] { return std::vector<GuiLocalPrinter>{}; };
  GuiPrintDialogHooks().serverPrinters = [&](QvrHandle*) {
    GuiServerPrinterList list;
    list.offered = true;
    list.printers = {&first, &second};
    return list;
  };
  run(nullptr, [&](CPrintDocDlg* d) {
    EXPECT_EQ(d->Mode(), kGuiPrintModeServer);
    // Three radio buttons choose the mode and 354 is the one for server printers. It is chosen by
    // itself, because there is no local printer to start with.
    EXPECT_EQ(d->CheckedOf({257, 258, 354}), 354);
    EXPECT_FALSE(d->isEnabled(ids::kControlPrintModeLocal));
    EXPECT_TRUE(d->isEnabled(kIdOk));
    EXPECT_EQ(d->count(ids::kControlPrintServerPrinters), 2);
    wxWindow* list = d->item(ids::kControlPrintServerPrinters);
    wxWindow* local = d->item(ids::kControlPrintPrinters);
    EXPECT_TRUE(list != nullptr && list->IsShown());
    EXPECT_TRUE(local != nullptr && !local->IsShown());
    ostrell::test::pressButton(d, kIdCancel);
  });

  // A server whose printers cannot be loaded ends the dialog with 3.
  GuiPrintDialogHooks().serverPrinters = [&](QvrHandle*) {
    GuiServerPrinterList list;
    list.offered = true;
    list.result.severity = QVR_SEV_ERROR;
    return list;
  };
  ScriptedAnswers boxes;
  // The printers fail to load before the dialog is shown, so no showing is expected and the steps
  // stay empty. The user sees one message box.
  EXPECT_EQ(run(nullptr, [](CPrintDocDlg*) {}, 0), kGuiPrintEndedByItself);
  EXPECT_EQ(boxes.asked().size(), 1u);
}

TEST_F(PrintDialog, CopiesAndMarginsAreCheckedWithTheFocusOnTheBadField) {
  // A selection is needed so that OK has something to print and gets as far as checking the
  // fields.
  CFolderDlg* window = selectHits();
  ASSERT_NE(window, nullptr);
  struct Case {
    const char* copies;
    const char* margins[4];
    int message;
    int focus;
  };
  // The first bad field in the order top, bottom, left, right is the one refused: with 1cm on the
  // left and -1 on the right, left gets the focus. Where each margin is fine but the pair uses up
  // the paper, the first of the pair is refused: 6 + 5 is the full 11 inches, so top.
  const Case cases[] = {
      {"0", {"0.5", "0.5", "0.5", "0.5"}, ids::kTextPrintBadCopies, ids::kControlPrintCopies},
      {"101", {"0.5", "0.5", "0.5", "0.5"}, ids::kTextPrintBadCopies, ids::kControlPrintCopies},
      {"1a", {"0.5", "0.5", "0.5", "0.5"}, ids::kTextPrintBadCopies, ids::kControlPrintCopies},
      {"2", {"0.5", "0.5", "1cm", "-1"}, ids::kTextPrintBadMargin, ids::kControlPrintMarginLeft},
      {"2", {"0.5", "x", "0.5", "0.5"}, ids::kTextPrintBadMargin, ids::kControlPrintMarginBottom},
      // No printable width left on letter paper.
      {"2", {"0.5", "0.5", "4.25", "4.25"}, ids::kTextPrintBadMargin, ids::kControlPrintMarginLeft},
      {"2", {"6", "5", "0", "0"}, ids::kTextPrintBadMargin, ids::kControlPrintMarginTop},
  };
  for (const Case& c : cases) {
    ScriptedAnswers boxes;
    wxWindow* focused = nullptr;
    run(window, [&](CPrintDocDlg* d) {
      d->Show();  // focus moves only in a shown window
      d->setText(ids::kControlPrintCopies, c.copies);
      // The control numbers are not in the order of the table: left is 387 and right is 386, so
      // the ids are listed to match top, bottom, left, right.
      for (int i = 0; i < 4; ++i) d->setText(std::array{384, 385, 387, 386}[i], c.margins[i]);
      d->PressOk();
      wxTheApp->Yield(true);
      // The field refused is the one given the focus; where the focus lands
      // is the window manager's, which other windows of a shared display sway.
      focused = d->RefusedField();
      EXPECT_EQ(d->GetReturnCode(), 0) << "the dialog stays";
      EXPECT_EQ(focused, d->item(c.focus)) << c.copies << " " << c.margins[2];
      d->Hide();
      ostrell::test::pressButton(d, kIdCancel);
    });
    // The message for copies names the largest number allowed, so it has to be built from the same
    // constant. The margin message is fixed text.
    std::string expected = c.message == ids::kTextPrintBadCopies
                               ? GuiFormatText(c.message, {GuiArgValue(kGuiPrintMostCopies)})
                               : GuiGetText(c.message);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{expected}) << c.copies;
  }
  EXPECT_TRUE(takeQueue().empty());
}

// The copies' spin bar stepped as the toolkit steps it for a click on its
// buttons: one copy per click, and the dialog goes on taking input.
TEST_F(PrintDialog, TheCopiesSpinBarStepsOneCopyPerClick) {
  CFolderDlg* window = selectHits();
  ASSERT_NE(window, nullptr);
  std::vector<std::string> shown;
  run(window, [&](CPrintDocDlg* d) {
    d->Show();
    auto* spin = dynamic_cast<wxSpinButton*>(d->item(ids::kControlPrintCopiesSpin));
    ASSERT_NE(spin, nullptr);
    // The GTK widget is spun itself, so the signals take the same way as for a mouse click. Two
    // steps up and one down start from a single copy and show 2, 3 and 2.
    for (GtkSpinType step : {GTK_SPIN_STEP_FORWARD, GTK_SPIN_STEP_FORWARD, GTK_SPIN_STEP_BACKWARD}) {
      gtk_spin_button_spin(GTK_SPIN_BUTTON(spin->GetHandle()), step, 1);
      ostrell::test::processPending();
      shown.push_back(d->getText(ids::kControlPrintCopies));
    }
    d->Hide();
    ostrell::test::pressButton(d, kIdCancel);
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"2", "3", "2"}));
}

TEST_F(PrintDialog, MetricMarginsShowAndStoreMillimetres) {
  CFolderDlg* window = selectHits();
  ASSERT_NE(window, nullptr);
  GuiEnv().metric = 1;
  GuiApp().prefs.marginTop = GuiApp().prefs.marginBottom = GuiApp().prefs.marginLeft = GuiApp().prefs.marginRight = 0.5;
  std::string shown, unit;
  EXPECT_EQ(run(window,
                [&](CPrintDocDlg* d) {
                  shown = d->getText(ids::kControlPrintMarginTop);
                  unit = d->getText(ids::kControlPrintUnit);
                  d->setText(ids::kControlPrintMarginTop, "10");
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  EXPECT_EQ(shown, "13");
  EXPECT_EQ(unit, GuiGetText(ids::kTextPrintMillimetres));
  EXPECT_DOUBLE_EQ(GuiApp().prefs.marginTop, 10 / 25.4);
  std::vector<PrintJob*> jobs = takeQueue();
  ASSERT_FALSE(jobs.empty());
  EXPECT_DOUBLE_EQ(jobs[0]->request->marginTop, 10 / 25.4);
  // The left margin was not edited, yet it is read back from the field, which shows 13 for half an
  // inch. The request therefore gets 13 / 25.4, about 0.512, and not 0.5.
  EXPECT_DOUBLE_EQ(jobs[0]->request->marginLeft, 13 / 25.4);
  freeJobs(jobs);
}

TEST_F(PrintDialog, HitsOfOneDocumentShareAJobAndEveryJobSharesTheRequest) {
  GuiPrintDialogHooks().listPrinters = twoPrinters;
  // The settings are simply the printer's name as bytes, so the devMode found in the request tells
  // which printer's settings travelled with it.
  GuiPrintDialogHooks().printerSettings = [](const std::string& name) {
    return std::vector<uint8_t>(name.begin(), name.end());
  };
  CFolderDlg* window = selectHits();
  ASSERT_NE(window, nullptr);
  std::vector<int> rows = window->DocList()->GetSelectedRows();
  ASSERT_EQ(rows.size(), 3u);
  // Two rows of the same group are made to name one document, as two index rows can.
  QvrHit* line[2] = {};
  int n = 0;
  for (int row : rows) {
    QvrHit* hit = window->DocList()->GetRowHit(row);
    if (QvrCs_GetHitDocType(hit) == QVR_DOC_LINE && n < 2) line[n++] = hit;
  }
  ASSERT_EQ(n, 2);
  QvrDocLocator* kept = line[1]->doc->locator;
  // Both hits now point to one locator, so the dialog takes them for the same document. The old
  // pointer is kept and put back before the jobs are checked, so the two hits no longer share one
  // when the folder is closed.
  line[1]->doc->locator = line[0]->doc->locator;
  GuiLogon().password = "s3cret";
  // The dialog is reached through the folder window's own print command here and not through run,
  // so it has to be installed for that command first.
  GuiInstallPrintDialog();
  {
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CPrintDocDlg*>(d);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      EXPECT_FALSE(dialog->isEnabled(ids::kControlPrintCurrent)) << "hits print all their pages";
      dialog->setText(ids::kControlPrintCopies, "3");
      dialog->CheckOf({260, 429, 430, 380}, 430);
      // Row 1 is Office on its second port, so the request must name the port usb2 as well as the
      // printer.
      dialog->setSelection(ids::kControlPrintPrinters, 1);
      ostrell::test::pressButton(dialog, kIdOk);
      return d->GetReturnCode();
    });
    ScriptedAnswers boxes;
    window->OnPrint();  // the folder window's print button
    EXPECT_EQ(modal.count(), 1);
    EXPECT_TRUE(boxes.asked().empty());
  }
  line[1]->doc->locator = kept;
  std::vector<PrintJob*> jobs = takeQueue();
  // Three hits were chosen and two of them name one document, so two jobs are queued.
  ASSERT_EQ(jobs.size(), 2u);
  // The same pointer, not equal contents: copies, printer and margins exist once for the whole
  // print command, and the request may be freed only after its last job.
  EXPECT_EQ(jobs[0]->request, jobs[1]->request);
  const PrintRequest& r = *jobs[0]->request;
  EXPECT_EQ(r.localPrint, 1);
  EXPECT_EQ(r.copies, 3);
  EXPECT_EQ(r.pageKind, 'A');
  EXPECT_EQ(r.orientation, PrintOrientation::Landscape);
  EXPECT_STREQ(r.printer, "Office");
  EXPECT_STREQ(r.portName, "usb2");
  EXPECT_STREQ(r.driver, "office-driver");
  EXPECT_EQ(std::string(r.devMode.begin(), r.devMode.end()), "Office");
  EXPECT_STREQ(r.folder, folder_fixture::kEveryKind);
  EXPECT_STREQ(r.password, "s3cret");
  EXPECT_EQ(r.fidelity, 'L');
  for (PrintJob* j : jobs) {
    // Hits are queued without their documents: the job carries a copy of the hit, and the document
    // is fetched when its turn comes.
    EXPECT_EQ(j->needsRetrieval, 1);
    EXPECT_EQ(j->state, 0);
    ASSERT_NE(j->hit, nullptr);
    EXPECT_NE(std::string(j->title), "");
  }
  EXPECT_TRUE(posted_.empty()) << "no PDF among the hits";
  freeJobs(jobs);
}

// One hit per document among many chosen: hits name one document only when
// group, object and place in it agree.
TEST(PrintDocuments, EachDocumentOnceAmongManyHits) {
  QvrAppGroupInfo groups[2]{};
  groups[0].agid = 5001;
  groups[1].agid = 5002;
  struct Case {
    const char* what;
    int group;
    const char* object;
    uint32_t off;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"a document", 0, "1FAA", 0, true},
      {"the same object and place", 0, "1FAA", 0, false},
      {"the same place in another object", 0, "2FAA", 0, true},
      {"another place in the first object", 0, "1FAA", 4096, true},
      {"the first place in another group", 1, "1FAA", 0, true},
      {"the first document again", 0, "1FAA", 0, false},
  };
  // All elements are made beforehand because the hits point into these vectors. Growing one later
  // would move its elements and leave those pointers dangling.
  std::vector<QvrDocLocator> locators(cases.size() + 2000);
  std::vector<QvrDocRecord> docs(locators.size());
  std::vector<QvrHit> hits(locators.size());
  // Ties one hit to its group, record and locator, the parts that name a document. The length is
  // the same throughout, so it cannot be what tells two documents apart.
  auto make = [&](size_t i, int group, const std::string& object, uint32_t off) {
    QvrDocLocator& at = locators[i];
    std::snprintf(at.objName, sizeof at.objName, "%s", object.c_str());
    at.off = off;
    at.len = 4096;
    docs[i].locator = &at;
    hits[i].self = &hits[i];
    hits[i].group = &groups[group];
    hits[i].doc = &docs[i];
    return &hits[i];
  };
  GuiDocumentSet taken;
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(taken.add(make(i, cases[i].group, cases[i].object, cases[i].off)), cases[i].taken) << cases[i].what;
  // A thousand documents at the same place of a thousand objects, each chosen twice.
  int added = 0;
  // The object name repeats after 1000 rounds, so the second thousand must all be recognised.
  // Their place, 8192, is not used by the cases above, so none of those is met by chance.
  for (size_t i = 0; i < 2000; ++i)
    added += taken.add(make(cases.size() + i, 0, std::to_string(i % 1000) + "XAA", 8192)) ? 1 : 0;
  EXPECT_EQ(added, 1000);
}

TEST_F(PrintDialog, APdfHitAmongThoseQueuedDisablesTheWindowsUntilTheQueueEmpties) {
  CFolderDlg* window = selectHits();
  ASSERT_NE(window, nullptr);
  // Selects all the hits, which adds the PDF that selectHits left out.
  for (int row = 0; row < QvrCs_GetHitCount(GuiLogon().session, window->Folder()); ++row)
    window->DocList()->SelectRow(row, true);
  EXPECT_EQ(run(window, [](CPrintDocDlg* d) { ostrell::test::pressButton(d, kIdOk); }), kIdOk);
  // One command is posted for the whole print, not one for each job.
  EXPECT_EQ(posted_, std::vector<int>{kGuiCmdPrintBusy});
  EXPECT_TRUE(GuiPrintQueue().pdfPending);
  // Lowered by hand because takeQueue leaves this flag as it is, and the queue is shared with
  // later tests.
  GuiPrintQueue().pdfPending = false;
  std::vector<PrintJob*> jobs = takeQueue();
  EXPECT_EQ(jobs.size(), 5u);
  freeJobs(jobs);
}

// The box naming a hit that cannot be printed comes once the dialog takes
// input again: over the window disabled for the wait it took no click and no
// key, and held the client.
TEST_F(PrintDialog, TheBoxNamingAHitThatCannotPrintComesOnceTheWaitIsOver) {
  CFolderDlg* window = selectHits();
  ASSERT_NE(window, nullptr);
  QvrHit* afp = nullptr;
  for (int row : window->DocList()->GetSelectedRows()) {
    QvrHit* hit = window->DocList()->GetRowHit(row);
    if (QvrCs_GetHitDocType(hit) == QVR_DOC_AFP) afp = hit;
  }
  ASSERT_NE(afp, nullptr);
  const char kept = afp->app->docType;
  // The type belongs to the application and not to the hit, so the change reaches other hits of
  // the same application. It is put back right after the dialog.
  afp->app->docType = '?';  // a kind no engine shows
  struct Probe : ostrell::ui::MessageBoxAnswerer {
    CPrintDocDlg* dialog = nullptr;
    int boxes = 0, overAWait = 0;
    // The probe installs itself as it is built and puts the earlier answerer back when it goes, so
    // it covers the rest of the test without further calls.
    ostrell::ui::MessageBoxAnswerer* previous = ostrell::ui::setMessageBoxAnswerer(this);
    ~Probe() override { ostrell::ui::setMessageBoxAnswerer(previous); }
    int answer(const ostrell::ui::MessageBoxRequest&) override {
      ++boxes;
      // A box counts as over the wait when the busy cursor is still on or the dialog is still
      // disabled. A missing dialog counts too, so that a box shown too early cannot pass.
      if (wxIsBusy() || dialog == nullptr || !dialog->IsEnabled()) ++overAWait;
      return kIdOk;
    }
  } probe;
  run(window, [&](CPrintDocDlg* d) {
    probe.dialog = d;
    ostrell::test::pressButton(d, kIdOk);
  });
  afp->app->docType = kept;
  // One hit cannot be printed, so there is one box, while the dialog may still queue the others;
  // those jobs are freed below.
  EXPECT_EQ(probe.boxes, 1);
  EXPECT_EQ(probe.overAWait, 0);
  freeJobs(takeQueue());
}

TEST_F(PrintDialog, AnUnattendedPrinterThatIsNotInstalledEndsWith3AndClearsTheName) {
  GuiPrintDialogHooks().listPrinters = twoPrinters;
  // The printer is named as a row of the dialog would read, name and port together, and no such
  // row exists.
  GuiPrintInput().unattendedPrinter = "Basement on lpt";
  CFolderDlg* window = selectHits();
  ASSERT_NE(window, nullptr);
  ExpectModal never([](wxDialog*) { return static_cast<int>(kIdCancel); });
  EXPECT_EQ(GuiRunPrintDialog(nullptr, window, nullptr, true), kGuiPrintEndedByItself);
  EXPECT_EQ(never.count(), 0);
  // The name is used up even when it fails, so the next print does not try the same printer again.
  EXPECT_EQ(GuiPrintInput().unattendedPrinter, "");
  EXPECT_TRUE(takeQueue().empty());

  // An installed one prints at once without showing.
  GuiPrintInput().unattendedPrinter = "Hall " + std::string(GuiGetText(ids::kTextPrintPortOn)) + " net";
  EXPECT_EQ(GuiRunPrintDialog(nullptr, window, nullptr, true), kIdOk);
  EXPECT_EQ(never.count(), 0);
  std::vector<PrintJob*> jobs = takeQueue();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_STREQ(jobs[0]->request->printer, "Hall");
  freeJobs(jobs);
}

TEST_F(PrintDialog, ANotesListingPrintsAsMadeUpLineData) {
  // There is neither a folder nor a view: the dialog writes the lines to a file and makes up the
  // document that describes it.
  GuiPrintInput().notesListing = true;
  GuiPrintInput().listingLines = {"Note 1", "Note 2", "Note 3"};
  GuiPrintInput().listingTitle = "Notes of INVOICE 1001";
  EXPECT_EQ(run(nullptr,
                [&](CPrintDocDlg* d) {
                  EXPECT_EQ(d->CheckedOf({260, 429, 430, 380}), 429) << "a listing prints upright";
                  EXPECT_FALSE(d->isEnabled(ids::kControlPrintLandscape));
                  EXPECT_FALSE(d->isEnabled(ids::kControlPrintCurrent));
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  std::vector<PrintJob*> jobs = takeQueue();
  ASSERT_EQ(jobs.size(), 1u);
  PrintJob& job = *jobs[0];
  EXPECT_EQ(job.needsRetrieval, 0);
  EXPECT_EQ(job.state, 1);
  EXPECT_EQ(job.hasLineFont, 1);
  EXPECT_STREQ(job.title, "Notes of INVOICE 1001");
  // The document lies inside the job's own buffer, the view points to it, and its userData points
  // back to the view. A job of this kind must therefore stay where it was allocated; a copy would
  // keep pointing into the old one.
  auto* doc = reinterpret_cast<QvrOpenDoc*>(job.docCopy.data());
  ASSERT_EQ(job.docView.document, doc);
  EXPECT_EQ(doc->viewerClass, 'L');
  EXPECT_EQ(doc->partCount, 1);
  EXPECT_EQ(doc->recordFormat, 'S');
  // These must match what GuiWriteNotesListing writes: lines ending in CR LF, with a control
  // character in the first column.
  EXPECT_STREQ(doc->recordDelimiter, "0D0A");
  EXPECT_EQ(doc->carriageControl, 'A');
  EXPECT_EQ(doc->view.backgroundColour, 'W');
  EXPECT_EQ(doc->userData, &job.docView);
  EXPECT_EQ(job.request->orientation, PrintOrientation::Portrait);
  ASSERT_NE(job.docView.dataPath, nullptr);
  EXPECT_EQ(fileLines(job.docView.dataPath).size(), 60u);
  // Copied because the path belongs to the job's view and is gone once the job is freed.
  const std::string path = job.docView.dataPath;
  freeJobs(jobs);
  EXPECT_FALSE(fs::exists(path)) << "the file goes with the job";
}

TEST_F(PrintDialog, PageSetupEditsTheMarginsInItsOwnUnitsAndKeepsThePrinterSettings) {
  GuiPrintDialogHooks().listPrinters = twoPrinters;
  GuiPrintDialogHooks().defaultPrinter = [] { return std::string("Hall"); };
  GuiApp().prefs.marginLeft = 0.5;
  GuiApp().prefs.marginTop = 1;
  GuiApp().prefs.marginRight = 0.25;
  GuiApp().prefs.marginBottom = 0;
  std::vector<int32_t> seen;
  for (int metric : {0, 1}) {
    GuiEnv().metric = metric;
    // The margins pass through as left, top, right, bottom, in thousandths of an inch or
    // hundredths of a millimetre. Two inches on the left are thus 5080 in metric units, and a
    // quarter inch is 250 or 635.
    GuiPrintDialogHooks().pageSetupDialog = [&](wxWindow*, int32_t m[4], bool isMetric, std::vector<uint8_t>& settings) {
      EXPECT_EQ(isMetric, metric != 0);
      seen.assign(m, m + 4);
      m[0] = metric != 0 ? 2540 : 2000;  // one inch, two inches
      settings = {7};
      return true;
    };
    GuiPageSetupCommand();
    EXPECT_EQ(seen, metric != 0 ? (std::vector<int32_t>{5080, 2540, 635, 0}) : (std::vector<int32_t>{500, 1000, 250, 0}));
    EXPECT_DOUBLE_EQ(GuiApp().prefs.marginLeft, metric != 0 ? 1.0 : 2.0);
    // Sets the left margin to the same two inches whatever this round made of it, so the metric
    // round expects 5080.
    GuiApp().prefs.marginLeft = 2;
  }
  // Both rounds concern the default printer, so its entry is replaced and no second one is added.
  ASSERT_EQ(GuiPrintDevModeCache().size(), 1u);
  EXPECT_EQ(GuiPrintDevModeCache()[0].printer, "Hall");
  EXPECT_EQ(GuiPrintDevModeCache()[0].settings, std::vector<uint8_t>{7});
}

// The Properties... button of the print dialog opens the printer's own
// settings: for the file printer they name the file, which must be a whole
// path into a folder that exists; the copies come back to the print dialog.
TEST_F(PrintDialog, ThePropertiesOfTheFilePrinterNameTheFileAndTheCopies) {
  namespace print = ostrell::print;
  GuiPrintDialogHooks().listPrinters = [] {
    return std::vector<GuiLocalPrinter>{{print::kFilePrinterName, "", "FILE:"}};
  };
  GuiPrintDialogHooks().printerProperties = GuiPrinterPropertiesDialog;
  const std::string out = (tmp_.path() / "statement.pdf").string();
  // The first name has no folder and the second one names a folder that does not exist; each is
  // refused. The third is good apart from the blanks round it, which must be gone from the stored
  // name.
  const std::vector<std::string> typed{"statement.pdf", "/no/such/folder/statement.pdf", "  " + out + " "};
  std::vector<std::string> refusals;
  size_t shows = 0;
  run(nullptr, [&](CPrintDocDlg* d) {
    // Two boxes are expected, one for each refused name, and both are answered with OK.
    ScriptedAnswers answers({kIdOk, kIdOk});
    // Runs each time the properties dialog shows, so once for every typed name. The guard on shows
    // keeps a dialog that keeps coming back from reading past the list, and Cancel ends it.
    ExpectModal properties([&](wxDialog* p) {
      auto* file = dynamic_cast<wxTextCtrl*>(p->FindWindowByName("file"));
      auto* copies = dynamic_cast<wxSpinCtrl*>(p->FindWindowByName("copies"));
      auto* turn = dynamic_cast<wxRadioButton*>(p->FindWindowByName("landscape"));
      auto* paper = dynamic_cast<wxChoice*>(p->FindWindowByName("paper"));
      if (file == nullptr || copies == nullptr || turn == nullptr || paper == nullptr || shows >= typed.size()) {
        ADD_FAILURE() << "the dialog lacks a field, or came back too often";
        return static_cast<int>(wxID_CANCEL);
      }
      file->ChangeValue(typed[shows++]);
      copies->SetValue(3);
      turn->SetValue(true);
      paper->SetStringSelection("Letter");
      return static_cast<int>(wxID_OK);
    });
    ostrell::test::pressButton(d, ids::kControlPrintProperties);
    refusals = answers.texts();
    EXPECT_EQ(d->getText(ids::kControlPrintCopies), "3");
    ostrell::test::pressButton(d, kIdCancel);
  });
  EXPECT_EQ(shows, 3u) << "the dialog stays until the file is good";
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_NE(refusals[0].find("whole path"), std::string::npos) << refusals[0];
  EXPECT_NE(refusals[1].find("/no/such/folder"), std::string::npos) << refusals[1];

  ASSERT_EQ(GuiPrintDevModeCache().size(), 1u);
  std::vector<uint8_t> record = GuiPrintDevModeCache()[0].settings;
  std::optional<print::PrinterSettings> set = print::PrinterSettings::fromBytes(record);
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->outputFile, out);
  EXPECT_EQ(set->orientation, print::Orientation::Landscape);
  EXPECT_EQ(set->copies, 3);
  EXPECT_EQ(set->paper, print::Paper::Letter);

  // Cancel leaves the record alone.
  {
    ExpectModal cancel([](wxDialog* p) {
      if (auto* file = dynamic_cast<wxTextCtrl*>(p->FindWindowByName("file"))) file->ChangeValue("/tmp/other.pdf");
      return static_cast<int>(wxID_CANCEL);
    });
    const std::vector<uint8_t> before = record;
    int copies = 0;
    // The call works on the record and the copies it is given, so after Cancel both must be
    // exactly as they were passed in, although the file field had been changed.
    EXPECT_FALSE(GuiPrinterPropertiesDialog(nullptr, print::kFilePrinterName, record, &copies));
    EXPECT_EQ(record, before);
    EXPECT_EQ(copies, 0);
  }
  // A printer that prints on paper has no file to name.
  {
    bool asked = false;
    ExpectModal look([&](wxDialog* p) {
      asked = true;
      EXPECT_EQ(p->FindWindowByName("file"), nullptr);
      return static_cast<int>(wxID_OK);
    });
    // An empty record is accepted as a printer without settings so far, and the copies then come
    // back as 1.
    std::vector<uint8_t> paper;
    int copies = 0;
    EXPECT_TRUE(GuiPrinterPropertiesDialog(nullptr, "Office", paper, &copies));
    EXPECT_TRUE(asked);
    EXPECT_EQ(copies, 1);
  }
}

// Print to File with no file named is stopped at the dialog with the cause,
// as a user meets it: OK pressed by keys. Once the file is named, OK prints.
TEST_F(PrintDialog, PrintToFileWithNoFileNamedSaysWhatIsMissing) {
  namespace print = ostrell::print;
  GuiPrintDialogHooks().listPrinters = [] {
    return std::vector<GuiLocalPrinter>{{print::kFilePrinterName, "", "FILE:"}};
  };
  // Default settings name no file, which is the state this test is about.
  GuiPrintDialogHooks().printerSettings = [](const std::string&) { return print::PrinterSettings{}.toBytes(); };
  GuiPrintDialogHooks().printerProperties = GuiPrinterPropertiesDialog;
  CFolderDlg* window = selectHits();
  ASSERT_NE(window, nullptr);
  const std::string out = (tmp_.path() / "hits.pdf").string();
  std::vector<std::string> told;
  bool typed = false, stayed = false;
  GuiInstallPrintDialog();
  {
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CPrintDocDlg*>(d);
      wxWindow* ok = dialog != nullptr ? dialog->item(kIdOk) : nullptr;
      if (ok == nullptr) return static_cast<int>(kIdCancel);
      // Keys go to the window that has the focus, so the dialog is really shown and raised, and
      // events are let run before the first key.
      d->Show();
      d->Raise();
      settle();
      {
        // These answers apply to the refusal alone and end with the block. The outer set must stay
        // unused, which shows that no further box came.
        ScriptedAnswers answers({kIdOk});
        ok->SetFocus();
        typed = ostrell::test::typeKeysHeld(ok, {WXK_RETURN});
        settle();
        told = answers.texts();
      }
      // Two things show that the print was stopped: the dialog has no return code yet, and nothing
      // reached the queue.
      stayed = d->GetReturnCode() == 0 && takeQueue().empty();
      ExpectModal properties([&](wxDialog* p) {
        if (auto* file = dynamic_cast<wxTextCtrl*>(p->FindWindowByName("file"))) file->ChangeValue(out);
        return static_cast<int>(wxID_OK);
      });
      ostrell::test::pressButton(dialog, ids::kControlPrintProperties);
      ok->SetFocus();
      // The same key on the same button as before, so the file name is the one thing that changed
      // between the refusal and the print.
      typed = typed && ostrell::test::typeKeysHeld(ok, {WXK_RETURN});
      settle();
      return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdCancel);
    });
    ScriptedAnswers boxes;
    window->OnPrint();
    EXPECT_EQ(modal.count(), 1);
    EXPECT_TRUE(boxes.asked().empty());
  }
  ASSERT_TRUE(typed);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(std::string(print::kFilePrinterName) + " prints to a file, and no file is named"),
            std::string::npos)
      << told[0];
  EXPECT_TRUE(stayed);
  std::vector<PrintJob*> jobs = takeQueue();
  ASSERT_FALSE(jobs.empty());
  // The file name reaches the print job through the settings in the request, so those bytes are
  // decoded again to find it.
  std::optional<print::PrinterSettings> set = print::PrinterSettings::fromBytes(jobs[0]->request->devMode);
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->outputFile, out);
  freeJobs(jobs);
}

// ---- Pictures ----

TEST_F(PrintDialog, Pictures) {
  GuiPrintDialogHooks().listPrinters = twoPrinters;
  // No document is open, so this hook supplies a source of twelve pages. Rows 0, 1, 2, 8 and 9 put
  // the ranges 1-3 and 9-10 into the picture.
  GuiPrintDialogHooks().pageSelection = [](wxWindow* parent, CQvrView*) {
    GuiPageSource source;
    source.pageCount = 12;
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CPrintPagesDlg*>(d);
      if (dialog != nullptr) {
        dialog->SelectPageRows({0, 1, 2, 8, 9});
        dialog->OnAdd();
      }
      ostrell::test::pictureForDeveloper(d, "print-pages-121.png");
      d->Hide();
      return static_cast<int>(kIdOk);
    });
    return GuiRunPageSelection(parent, source);
  };
  GuiPrintInput().notesListing = false;
  run(nullptr, [&](CPrintDocDlg* d) {
    ostrell::test::pictureForDeveloper(d, "print-122.png");
    d->Hide();
    // Opens the page selection from within the print dialog's own steps, so the two dialogs are
    // nested as they are for a user.
    d->OnChoosePages();
    for (int i = 0; i < 5; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
    ostrell::test::pressButton(d, kIdCancel);
  });
}

}  // namespace
