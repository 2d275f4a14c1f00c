// The folder list: its size and first selection, the rows it shows, its find
// in three directions, and the choice handed to the open-folder command.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tav/gui/app/app.h"
#include "tav/gui/widgets/column_list.h"
#include "tav/gui/env/env.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/folder/folder_list.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/gui/alt_key.h"
#include "tests/tav/gui/mainframe_fixture.h"

namespace {

using ostrell::test::ExpectModal;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::ScriptedAnswers;
namespace ids = gui_ids;

// The strings are owned here because the logon's list is given only their c_str() pointers.
struct Folder {
  std::string name, description;
};

// Works without an archive or a session: folders() fills the logon's list by hand, and the shared
// find, preference and command state is reset before each test.
class FolderListTest : public MainFrameFixture {
 protected:
  void SetUp() override {
    MainFrameFixture::SetUp();
    GuiGlobals().findHistory.clear();
    GuiFindState() = GuiFindFlags{};
    GuiApp().prefs = GuiPreferences{};
    GuiFrameCommands() = GuiFrameCommandMarks{};
    GuiFrameCommandHooksTable() = GuiFrameCommandHooks{};
  }
  void TearDown() override {
    // The entries point into folders_, which goes with the fixture, so they have to be dropped
    // before that.
    GuiLogon().folderNames.clear();
    GuiLogon().folderCount = 0;
    GuiGlobals().findHistory.clear();
    GuiFrameCommandHooksTable() = GuiFrameCommandHooks{};
    MainFrameFixture::TearDown();
  }

  // The logon's folder list; the texts live in the fixture.
  void folders(std::vector<Folder> list) {
    // The move comes first because short strings may be stored inside the string object, and
    // pointers taken from list would then dangle. For the same reason a later change to folders_
    // has to go through this method again.
    folders_ = std::move(list);
    GuiLogon().folderNames.clear();
    for (const Folder& f : folders_) GuiLogon().folderNames.push_back({f.name.c_str(), f.description.c_str()});
    GuiLogon().folderCount = static_cast<int32_t>(folders_.size());
  }
  void numbered(int n) {
    std::vector<Folder> list;
    for (int i = 0; i < n; ++i) list.push_back({"Folder " + std::to_string(i), "Description " + std::to_string(i)});
    folders(std::move(list));
  }

  // Types the text into the find dialog and presses OK.
  static void findText(CFolderListDlg* d, const std::string& text) {
    // The handler has to be in place before Find is pressed, because the modal dialog runs inside
    // that call. When pressButton() on the list dialog returns, the search is done and the
    // selection can be checked.
    ExpectModal find([&](wxDialog* f) {
      auto* dialog = dynamic_cast<CFindDlg*>(f);
      EXPECT_NE(dialog, nullptr);
      if (dialog == nullptr) return kIdCancel;
      EXPECT_FALSE(dialog->isEnabled(ids::kControlFindAll)) << "the list form has no find all";
      EXPECT_FALSE(dialog->isEnabled(ids::kControlFindInField)) << "nor a field restriction";
      dialog->setText(ids::kControlFindText, text);
      ostrell::test::pressButton(f, kIdOk);
      return f->GetReturnCode();
    });
    ostrell::test::pressButton(d, ids::kControlFolderFind);
    EXPECT_EQ(find.count(), 1);
  }

  std::vector<Folder> folders_;
};

TEST_F(FolderListTest, ThreeFoldersGiveTwelveRowsWithNameAndDescription) {
  folders({{"Accounts", "Statements of account"}, {"Loans", ""}, {"Payroll", "Monthly pay slips"}});
  CFolderListDlg dialog(parent());
  ASSERT_TRUE(dialog.create());
  CColumnList* list = dialog.list();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetId(), ids::kControlFolderList);
  EXPECT_EQ(list->GetItemCount(), 3);
  // Twelve rows are kept though three folders fill only a quarter of them, which is why no
  // vertical scroll bar appears.
  EXPECT_EQ(list->GetVisibleRows(), 12);
  EXPECT_FALSE(list->IsVScrollShown());
  EXPECT_FALSE(list->IsHScrollShown()) << "the list is as wide as its widest row";
  // The list has taken over id 294, so a lookup by that id must give the list and not a leftover
  // control.
  EXPECT_EQ(dialog.FindWindow(294), list) << "the placeholder is gone";
  // The buttons stand right of the list.
  for (int id : {1, 2, 283, 284, 285, static_cast<int>(wxID_HELP)}) {
    ASSERT_NE(dialog.item(id), nullptr) << id;
    EXPECT_GE(dialog.item(id)->GetPosition().x, list->GetRect().GetRight()) << id;
  }
  // No find has run yet, so there is nothing to step from and both buttons are off.
  EXPECT_FALSE(dialog.isEnabled(ids::kControlFolderFindPrevious));
  EXPECT_FALSE(dialog.isEnabled(ids::kControlFolderFindNext));
}

// Alt and a letter presses the dialog's button while the list has the keys,
// where the list took the letter as a row's and left the button unpressed.
TEST_F(FolderListTest, AltAndALetterPressesAButtonWhileTheListHasTheKeys) {
  // Finance is there as a trap: a list that took the F as a row's letter would select row 1.
  folders({{"Accounts", "Statements"}, {"Finance", "Ledgers"}, {"Payroll", "Pay slips"}});
  CFolderListDlg dialog(parent());
  ASSERT_TRUE(dialog.create());
  dialog.Show();
  CColumnList* list = dialog.list();
  ASSERT_NE(list, nullptr);
  const int before = list->GetCurSel();
  ExpectModal find([](wxDialog* f) {
    EXPECT_NE(dynamic_cast<CFindDlg*>(f), nullptr);
    return kIdCancel;
  });
  ASSERT_TRUE(ostrell::test::typeAltKeyHeld(list, 'f'));
  EXPECT_EQ(find.count(), 1) << "Alt+F opens Find...";
  EXPECT_EQ(list->GetCurSel(), before) << "and does not choose the row of Finance";
}

TEST_F(FolderListTest, FirstSelectionFollowsThePreference) {
  // Forty folders are meant to be more than the list can show, so that scrolling is tested too.
  // The marks 17 and 25 differ, which keeps preferences 2 and 3 apart.
  numbered(40);
  GuiFrameCommands().folderChosenLast = 17;
  GuiFrameCommands().lastFolderWindow = 25;
  struct Case {
    unsigned pref;
    int selected;
  };
  // Preference 0 selects the first folder, 1 the last, 2 the one chosen last and 3 the one of the
  // last folder window. The value 9 is none of these and falls back to the first.
  for (const Case& k : {Case{0, 0}, Case{1, 39}, Case{2, 17}, Case{3, 25}, Case{9, 0}}) {
    GuiApp().prefs.folderListInitSel = k.pref;
    CFolderListDlg dialog(parent());
    ASSERT_TRUE(dialog.create());
    CColumnList* list = dialog.list();
    int rows = list->GetVisibleRows();
    ASSERT_LT(rows, 40) << "the screen is too tall for this case";
    EXPECT_EQ(list->GetCurSel(), k.selected) << k.pref;
    int top = list->GetTopIndex();
    EXPECT_LE(top, k.selected) << k.pref;
    EXPECT_LT(k.selected, top + rows) << k.pref;
    if (k.pref == 1) {
      EXPECT_TRUE(list->IsVScrollShown());
      // No rows follow the last folder, so it cannot be centred: with 12 rows shown the top row is
      // at most 28 and row 39 stands at the bottom.
      EXPECT_GE(k.selected - top, rows / 2) << "the last folder stands in the lower half";
    } else if (k.selected >= rows / 2 && k.selected + rows / 2 < 40) {
      // With 12 rows shown, folder 17 gives top row 11 and folder 25 gives 19. The condition
      // leaves out rows too near an end to be centred, such as row 0.
      EXPECT_EQ(top, k.selected - rows / 2) << "scrolled to the middle, " << k.pref;
    }
  }
}

TEST_F(FolderListTest, FindSearchesDescriptionsAndTellsWhenNothingIsLeft) {
  // The text searched for stands in the descriptions of rows 1 and 3, once as "Loan" and once as
  // "loan", and in no name. That gives two matches to step between and a difference for match
  // case.
  folders({{"Accounts", "Statements"},
           {"Credit", "Loan applications"},
           {"Payroll", "Pay slips"},
           {"Mortgages", "loan contracts"},
           {"Zeta", "Misc"}});
  CFolderListDlg dialog(parent());
  ASSERT_TRUE(dialog.create());
  CColumnList* list = dialog.list();
  // The messages add up over the whole test, so the sizes checked below run on from 1 to 3.
  ScriptedAnswers boxes;

  // Only a description holds the text; case does not matter by default.
  findText(&dialog, "LOAN");
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_TRUE(dialog.isEnabled(ids::kControlFolderFindPrevious));
  EXPECT_TRUE(dialog.isEnabled(ids::kControlFolderFindNext));
  EXPECT_TRUE(boxes.asked().empty());

  ostrell::test::pressButton(&dialog, ids::kControlFolderFindNext);
  EXPECT_EQ(list->GetCurSel(), 3);
  EXPECT_TRUE(boxes.asked().empty());

  // Past the last match: 10012, Find next off, Find previous the default.
  GuiMsgFlags().errorShown = true;
  ostrell::test::pressButton(&dialog, ids::kControlFolderFindNext);
  EXPECT_EQ(list->GetCurSel(), 3) << "the selection stays";
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_EQ(boxes.asked()[0].text, GuiFormatText(ids::kTextFolderNotFoundAfter, {GuiArgText("LOAN")}));
  // The flag was set by hand before the step, so finding it false shows that the step cleared it.
  EXPECT_FALSE(GuiMsgFlags().errorShown);
  EXPECT_FALSE(dialog.isEnabled(ids::kControlFolderFindNext));
  EXPECT_TRUE(dialog.isEnabled(ids::kControlFolderFindPrevious));
  EXPECT_EQ(dialog.GetDefaultItem(), dialog.item(ids::kControlFolderFindPrevious));

  // Backwards, then before the first match: 10011 and the roles swap.
  ostrell::test::pressButton(&dialog, ids::kControlFolderFindPrevious);
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_TRUE(dialog.isEnabled(ids::kControlFolderFindNext)) << "a match enables the other way again";
  ostrell::test::pressButton(&dialog, ids::kControlFolderFindPrevious);
  ASSERT_EQ(boxes.asked().size(), 2u);
  EXPECT_EQ(boxes.asked()[1].text, GuiFormatText(ids::kTextFolderNotFoundBefore, {GuiArgText("LOAN")}));
  EXPECT_FALSE(dialog.isEnabled(ids::kControlFolderFindPrevious));
  EXPECT_EQ(dialog.GetDefaultItem(), dialog.item(ids::kControlFolderFindNext));

  // With match case only the exact bytes match.
  GuiFindState().matchCase = true;
  // The dialog starts from the shared find state, so match case is set before it opens. Row 1 has
  // "Loan" and is passed over.
  findText(&dialog, "loan");
  EXPECT_EQ(list->GetCurSel(), 3);
  GuiFindState().matchCase = false;

  // No match at all: 10010, both steps off, the selection kept.
  findText(&dialog, "Nowhere");
  ASSERT_EQ(boxes.asked().size(), 3u);
  EXPECT_EQ(boxes.asked()[2].text, GuiFormatText(ids::kTextFolderNotFound, {GuiArgText("Nowhere")}));
  EXPECT_EQ(list->GetCurSel(), 3);
  EXPECT_FALSE(dialog.isEnabled(ids::kControlFolderFindPrevious));
  EXPECT_FALSE(dialog.isEnabled(ids::kControlFolderFindNext));

  // The separator is part of the row, an empty description shows the name.
  folders({{"Alpha", "one"}, {"Beta", ""}});
  CFolderListDlg second(parent());
  ASSERT_TRUE(second.create());
  // The rows read "Alpha - one" and "Beta - Beta", so the text with its separator fits row 1
  // alone.
  findText(&second, "- Beta");
  EXPECT_EQ(second.list()->GetCurSel(), 1);
  EXPECT_EQ(boxes.asked().size(), 3u);
}

TEST_F(FolderListTest, TheChosenFolderIsOpenedByTheOpenFolderCommand) {
  folders({{"Accounts", "Statements"}, {"Loans", "Applications"}, {"Payroll", "Pay slips"}});
  GuiInstallFolderListHooks();
  ASSERT_TRUE(GuiFrameCommandHooksTable().runFolderList);
  std::vector<std::string> opened;
  QvrFolder fake{};
  GuiFrameCommandHooks& hooks = GuiFrameCommandHooksTable();
  // The fakes let the command run without a session or a real window. They refer to opened and
  // fake, which are locals of this test, so the hooks must not be called after it ends; TearDown
  // empties the table.
  hooks.openFolder = [&](const char* name, QvrFolder** out) {
    opened.emplace_back(name);
    *out = &fake;
    return QvrResult{};
  };
  hooks.createFolderWindow = [](QvrFolder*) { return true; };

  enum class How { Ok, DoubleClick, Cancel };
  struct Case {
    How how;
    int row;
    const char* opens;
  };
  // The order counts: Cancel comes last because it expects the 1 that the double-click case left
  // in folderChosenLast, while its own row is 0.
  for (const Case& k : {Case{How::Ok, 2, "Payroll"}, Case{How::DoubleClick, 1, "Loans"}, Case{How::Cancel, 0, nullptr}}) {
    opened.clear();
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CFolderListDlg*>(d);
      EXPECT_NE(dialog, nullptr);
      if (dialog == nullptr) return kIdCancel;
      dialog->list()->SetCurSel(k.row);
      if (k.how == How::Ok) {
        ostrell::test::pressButton(d, kIdOk);
      } else if (k.how == How::Cancel) {
        ostrell::test::pressButton(d, kIdCancel);
      } else {
        // A command event climbs from a control to its parents, so sending it at the list lets the
        // dialog handle it as it would a real double click.
        wxCommandEvent click(EVT_COLUMNLIST_DBLCLK, ids::kControlFolderList);
        click.SetEventObject(dialog->list());
        dialog->list()->ProcessWindowEvent(click);
      }
      return d->GetReturnCode();
    });
    GuiOpenFolderCommand();
    EXPECT_EQ(modal.count(), 1);
    if (k.opens != nullptr) {
      // The whole vector is compared, so opening the folder twice would fail as well.
      EXPECT_EQ(opened, std::vector<std::string>{k.opens});
      EXPECT_EQ(GuiFrameCommands().folderChosenLast, k.row);
    } else {
      EXPECT_TRUE(opened.empty());
      EXPECT_EQ(GuiFrameCommands().folderChosenLast, 1) << "Cancel keeps the last choice";
    }
  }
}

// The picture is not compared with anything here; the test itself checks only that the dialog can
// be created.
TEST_F(FolderListTest, Snapshot) {
  folders({{"Accounts", "Statements of account"},
           {"Credit", "Loan applications"},
           {"Loans", ""},
           {"Mortgages", "Mortgage contracts and deeds"},
           {"Payroll", "Monthly pay slips"}});
  GuiApp().prefs.folderListInitSel = 0;
  CFolderListDlg dialog(parent());
  ASSERT_TRUE(dialog.create());
  dialog.list()->SetCurSel(3);
  ostrell::test::pictureForDeveloper(&dialog, "folderlist-116.png");
  dialog.Hide();
}

}  // namespace
