// The extraction scope dialog and the page pickers under Xvfb.
#include <wx/listbox.h>

#include <gtest/gtest.h>

#include <string>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_page_dialogs.h"
#include "afpviewer/winvw_page_ranges.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/gdi/device_context.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;
namespace gdi = ostrell::gdi;
namespace ui = ostrell::ui;

namespace {

// Eight pages named N1..N8, the last four in group TAIL.
std::string pagesDocument() {
  fx::AfpWriter w;
  w.beginDocument("PAGES");
  for (int p = 1; p <= 8; ++p) {
    // The group opens before the fifth page and closes after the eighth, so it covers positions 4
    // to 7 counted from 0.
    if (p == 5) w.beginGroup("TAIL", {{"Part", "tail"}});
    w.beginPage("N" + std::to_string(p));
    w.endPage();
  }
  w.endGroup("TAIL");
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Each test opens one modal dialog. The steps are handed to ExpectModal before the call that shows
// the dialog, because that call doesn't return until the dialog has ended; the picked ranges are
// read afterwards.
class PageDialogs : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    const std::string path = dir_.write("pages.afp", pagesDocument()).string();
    // A fatal failure in SetUp() makes the test framework skip the test's body, so no dialog is
    // opened without a viewer.
    ASSERT_TRUE(WinvwStartUp({"/L", path}));
    WinvwView().clientWidth = 612;
    WinvwView().clientHeight = 900;
    gdi::Bitmap bitmap(612, 900);
    gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
    WinvwPaintView(memory.dc());
    // The scan comes after the paint, which opens the document. It finds the pages and their
    // names, which the pickers need to offer picking by name. The ranges are global and are
    // cleared so that none is left from an earlier test.
    WinvwScanDocument();
    WinvwClearRanges();
  }
  void TearDown() override {
    WinvwShutDown();
    ostrell::test::processPending();
    GuiTest::TearDown();
  }
  static wxListBox* list(ui::Dialog* d, int id) { return dynamic_cast<wxListBox*>(d->item(id)); }
  // Setting a radio button from code sends no event in wxWidgets. The event a click would send is
  // therefore made by hand and given to the dialog, whose handler enables controls or rewrites the
  // lists.
  static void radio(ui::Dialog* d, int id) {
    d->setCheck(id, true);
    wxCommandEvent e(wxEVT_RADIOBUTTON, ui::windowId(id));
    e.SetEventObject(d->item(id));
    e.SetInt(1);
    d->GetEventHandler()->ProcessEvent(e);
  }

  ostrell::test::TempDir dir_;
  ui::ScriptedAnswers answers_;
};

TEST_F(PageDialogs, PickingFromTheListGivesRunsAndByNameKeepsThePositions) {
  int ok = -1;
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    EXPECT_FALSE(dialog->isEnabled(ui::kIdOk)) << "nothing picked yet";
    EXPECT_EQ(dialog->getText(5344), "0");
    EXPECT_TRUE(dialog->isEnabled(5342)) << "eight distinct names";
    wxListBox* pages = list(dialog, 5343);
    // Positions count from 0, so these are N2, N3, N4 and N7. Selecting from code sends no event
    // either, and the one sent below makes the dialog count the picks and enable OK.
    for (int p : {1, 2, 3, 6}) pages->SetSelection(p);
    wxCommandEvent changed(wxEVT_LISTBOX, pages->GetId());
    changed.SetEventObject(pages);
    pages->GetEventHandler()->ProcessEvent(changed);
    EXPECT_EQ(dialog->getText(5344), "4");
    radio(dialog, 5342);
    EXPECT_EQ(pages->GetString(1), "N2");
    // Going over to names rewrites the rows of the list, which could lose the selection; all four
    // picks have to survive it.
    wxArrayInt kept;
    pages->GetSelections(kept);
    EXPECT_EQ(kept.size(), 4u);
    ostrell::test::pictureForDeveloper(d, "viewer_pages_from_list");
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return ok = dialog->GetReturnCode();
  });
  EXPECT_EQ(WinvwSelectPagesFromList(WinvwFrameWindow()), ui::kIdOk);
  const auto in = WinvwRangesInUse();
  ASSERT_EQ(in.size(), 2u);
  // A range is its first position from 0 and a count: 1, 2, 3 become (1, 3) and the lone 6 becomes
  // (6, 1).
  EXPECT_EQ(std::make_pair(in[0].first, in[0].count), std::make_pair(1, 3));
  EXPECT_EQ(std::make_pair(in[1].first, in[1].count), std::make_pair(6, 1));
}

TEST_F(PageDialogs, RangesAreCheckedAddedAndSwitchedBetweenNumbersAndNames) {
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    EXPECT_EQ(dialog->getText(5323), "1") << "the current page";
    // One answer for each of the three refusals to come: a range from 5 to 3, a range from page 0,
    // and OK with an empty list.
    answers_.push(ui::kIdOk);
    answers_.push(ui::kIdOk);
    answers_.push(ui::kIdOk);
    dialog->setText(5323, "5");
    dialog->setText(5325, "3");
    ostrell::test::pressButton(dialog, 5326);
    dialog->setText(5323, "0");
    ostrell::test::pressButton(dialog, 5326);
    // Neither refused range has reached the list, so the OK that follows has nothing to take and
    // leaves the dialog open.
    EXPECT_EQ(dialog->count(5329), 0);
    ostrell::test::pressButton(dialog, ui::kIdOk);  // an empty list: no pages
    dialog->setText(5323, "2");
    dialog->setText(5325, "4");
    ostrell::test::pressButton(dialog, 5326);
    EXPECT_EQ(dialog->count(5329), 1);
    radio(dialog, 5321);
    // The row is translated in place: the range from 2 to 4 reads N2 to N4 and back again, with
    // its count of 3. Only the start is compared, because blanks follow the count.
    EXPECT_EQ(dialog->getString(5329, 0).substr(0, 8), "N2\tN4\t3 ");
    radio(dialog, 5322);
    EXPECT_EQ(dialog->getString(5329, 0).substr(0, 6), "2\t4\t3 ");
    ostrell::test::pictureForDeveloper(d, "viewer_pages_by_range");
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return dialog->GetReturnCode();
  });
  EXPECT_EQ(WinvwSelectPagesByRange(WinvwFrameWindow()), ui::kIdOk);
  ASSERT_EQ(answers_.asked().size(), 3u);
  EXPECT_NE(answers_.asked()[0].text.find("ends at 3"), std::string::npos);
  EXPECT_NE(answers_.asked()[1].text.find("no page 0"), std::string::npos);
  EXPECT_NE(answers_.asked()[2].text.find("No pages"), std::string::npos);
  const auto in = WinvwRangesInUse();
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(std::make_pair(in[0].first, in[0].count), std::make_pair(1, 3));
}

TEST_F(PageDialogs, TheExtractScopeTakesTheCurrentGroupAndRefusesAnEmptyPick) {
  WinvwViewState& v = WinvwView();
  // Set before the dialog opens, since the dialog shows the name of the current group in field
  // 5056.
  v.selectedGroup = "TAIL";
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    EXPECT_EQ(WinvwExtractScope().cancelMarker, 1);
    EXPECT_FALSE(dialog->isEnabled(5054));
    EXPECT_EQ(dialog->getText(5056), "(TAIL)");
    // Choosing 5057 enables button 5054. OK without a picked page brings one message and keeps the
    // dialog open, which lets the steps go on to another choice.
    radio(dialog, 5057);
    EXPECT_TRUE(dialog->isEnabled(5054));
    answers_.push(ui::kIdOk);
    ostrell::test::pressButton(dialog, ui::kIdOk);
    EXPECT_EQ(answers_.asked().size(), 1u) << "pages by ranges, none picked";
    dialog->setCheck(5057, false);
    radio(dialog, 5055);
    EXPECT_FALSE(dialog->isEnabled(5054));
    ostrell::test::pictureForDeveloper(d, "viewer_extract_scope");
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return dialog->GetReturnCode();
  });
  EXPECT_EQ(WinvwExtractOpenDialog(WinvwFrameWindow()), ui::kIdOk);
  EXPECT_EQ(WinvwExtractScope().scope, 2);
  const auto in = WinvwRangesInUse();
  ASSERT_EQ(in.size(), 1u);
  // TAIL begins at the fifth page and has four, hence first 4 and count 4. The group's pages
  // arrive as an ordinary range.
  EXPECT_EQ(std::make_pair(in[0].first, in[0].count), std::make_pair(4, 4));
}

}  // namespace
