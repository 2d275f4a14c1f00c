// Command tables: enable and check rules on update, and the gate on every way a command arrives.
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <gtest/gtest.h>

#include "platform/ui/commands.h"
#include "platform/ui/menus.h"
#include "tests/platform/ui/ui_test_ids.h"
#include "tests/support/gui/gui_test.h"

using namespace ostrell::ui;

namespace {

// Builds a command table on the parent frame and sends it commands by direct dispatch, through the
// event queue, from a toolbar and by run(). The table's rules read the fixture's flags each time
// they are asked, so a test changes what is enabled or checked by setting a flag, and the counters
// show which actions really ran. The menu bar is loaded and attached before the table is made,
// because the update test reads its items.
class CommandTableTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    testLibrary();
    wxMenuBar* bar = loadMenuBar(test_ids::kMenuBar);
    ASSERT_NE(bar, nullptr);
    parent()->SetMenuBar(bar);
    table_ = std::make_unique<CommandTable>(parent());
    table_->add(
        test_ids::kOpenFolder, [this](int) { ++opened_; }, [this](int) { return loggedOn_; });
    // The empty third argument leaves this command without an enable rule; the fourth is its check
    // rule, which reads the same flag that the action flips.
    table_->add(
        test_ids::kThumbnails, [this](int) { thumbnails_ = !thumbnails_; }, {}, [this](int) { return thumbnails_; });
    // Both ends belong to the range. The two ids share one action and one rule, which get the id
    // and tell them apart: kPosted is enabled at once, kPosted + 1 only when logged on.
    table_->addRange(
        test_ids::kPosted, test_ids::kPosted + 1, [this](int id) { ranCommands_.push_back(id); },
        [this](int id) { return id == test_ids::kPosted || loggedOn_; });
  }
  void TearDown() override {
    // The table was built on the parent window, so it goes before the base fixture takes its own
    // things down.
    table_.reset();
    GuiTest::TearDown();
  }
  // The queue takes ownership of the event, and the action runs only once pending events are
  // processed.
  void post(int id) { wxQueueEvent(parent(), new wxCommandEvent(wxEVT_MENU, id)); }

  std::unique_ptr<CommandTable> table_;
  bool loggedOn_ = false;
  bool thumbnails_ = false;
  int opened_ = 0;
  std::vector<int> ranCommands_;
};

TEST_F(CommandTableTest, MenuItemsFollowTheRulesOnUpdate) {
  wxMenuBar* bar = parent()->GetMenuBar();
  parent()->UpdateWindowUI();
  bar->GetMenu(0)->UpdateUI(parent());
  EXPECT_FALSE(bar->IsEnabled(test_ids::kOpenFolder));
  EXPECT_FALSE(bar->IsChecked(test_ids::kThumbnails));
  loggedOn_ = true;
  thumbnails_ = true;
  // Changing the flags does not touch the menu items by itself; this update asks the rules again.
  bar->GetMenu(0)->UpdateUI(parent());
  EXPECT_TRUE(bar->IsEnabled(test_ids::kOpenFolder));
  EXPECT_TRUE(bar->IsChecked(test_ids::kThumbnails));
}

TEST_F(CommandTableTest, ADisabledCommandDoesNotRunHoweverItArrives) {
  // A menu click, an accelerator and a tool all arrive as a menu command; a
  // posted command comes through the queue.
  wxCommandEvent click(wxEVT_MENU, test_ids::kOpenFolder);
  parent()->GetEventHandler()->ProcessEvent(click);
  post(test_ids::kOpenFolder);
  ostrell::test::processPending();
  EXPECT_EQ(opened_, 0);
  EXPECT_FALSE(table_->run(test_ids::kOpenFolder));

  loggedOn_ = true;
  parent()->GetEventHandler()->ProcessEvent(click);
  post(test_ids::kOpenFolder);
  ostrell::test::processPending();
  EXPECT_TRUE(table_->run(test_ids::kOpenFolder));
  // One run each from the direct event, the queued event and run(). The attempts made while logged
  // off add nothing.
  EXPECT_EQ(opened_, 3);
}

TEST_F(CommandTableTest, RangesPassTheirCommandAndUnknownCommandsGoOn) {
  post(test_ids::kPosted);
  post(test_ids::kPosted + 1);  // disabled while logged off
  ostrell::test::processPending();
  EXPECT_EQ(ranCommands_, std::vector<int>{test_ids::kPosted});
  EXPECT_FALSE(table_->knows(test_ids::kPosted + 2));
  bool reached = false;
  // The table has no entry for kCopy, so a handler outside it must still get the command.
  parent()->Bind(wxEVT_MENU, [&](wxCommandEvent&) { reached = true; }, test_ids::kCopy);
  wxCommandEvent other(wxEVT_MENU, test_ids::kCopy);
  parent()->GetEventHandler()->ProcessEvent(other);
  EXPECT_TRUE(reached);
}

TEST_F(CommandTableTest, ToolbarsAndPopupMenusLoadByNumber) {
  wxToolBar* bar = loadToolBar(test_ids::kToolBar, parent());
  ASSERT_NE(bar, nullptr);
  EXPECT_NE(bar->FindById(test_ids::kOpenFolder), nullptr);
  // The caller owns the loaded menu, since it is not attached to a window.
  std::unique_ptr<wxMenu> popup(loadPopupMenu(test_ids::kPopup));
  ASSERT_NE(popup, nullptr);
  EXPECT_NE(popup->FindItem(test_ids::kCopy), nullptr);
  // A menu bar resource used as a popup gives its first menu.
  std::unique_ptr<wxMenu> first(loadPopupMenu(test_ids::kMenuBar));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->FindItem(test_ids::kOpenFolder), nullptr);
  // An unknown number gives null, and so does a popup resource asked for as a menu bar: the
  // first-menu fallback works in one direction only.
  EXPECT_EQ(loadPopupMenu(999), nullptr);
  EXPECT_EQ(loadMenuBar(test_ids::kPopup), nullptr);

  // In wxWidgets wxEVT_TOOL is the same event type as wxEVT_MENU, and command events climb to
  // parent windows, so the frame's table needs no separate entry for tools.
  wxCommandEvent tool(wxEVT_TOOL, test_ids::kOpenFolder);
  tool.SetEventObject(bar);
  bar->GetEventHandler()->ProcessEvent(tool);  // goes up to the frame's table
  EXPECT_EQ(opened_, 0);
  loggedOn_ = true;
  bar->GetEventHandler()->ProcessEvent(tool);
  EXPECT_EQ(opened_, 1);
}

}  // namespace
