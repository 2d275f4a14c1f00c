// Property sheets and wizards: the page being left may refuse, OK applies the pages shown.
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "platform/ui/property_sheet.h"
#include "tests/platform/ui/ui_test_ids.h"
#include "tests/support/gui/gui_test.h"

using namespace ostrell::ui;

namespace {

// Drives a PropertySheet and compares the callbacks its pages receive with the expected sequence.
// Each LoggingPage writes into one Log shared by the test's pages, so the order across pages can
// be checked as a single list. The pages keep a reference to the Log, which is therefore declared
// before the sheet and outlives it. A test adds its pages and calls create() before it presses
// anything. Two tests send keys to a shown sheet; the rest call the sheet's methods directly.
struct Log {
  std::vector<std::string> events;
};

class LoggingPage : public PropertyPage {
 public:
  LoggingPage(int templateId, std::string name, Log& log) : PropertyPage(templateId, name), name_(name), log_(log) {}
  bool refuseLeave = false;
  // Handed back as it is by OnWizardNext: -1 keeps the user on the page, kDefaultPage lets Next go
  // to the following one.
  int wizardNext = kDefaultPage;

  bool OnSetActive() override {
    log_.events.push_back("enter " + name_);
    return true;
  }
  // The event is logged before the answer is given, so a refused attempt leaves a "leave" entry
  // too.
  bool OnKillActive() override {
    log_.events.push_back("leave " + name_);
    return !refuseLeave;
  }
  bool OnApply() override {
    log_.events.push_back("apply " + name_);
    return true;
  }
  void OnCancel() override { log_.events.push_back("cancel " + name_); }
  int OnWizardNext() override { return wizardNext; }

 private:
  std::string name_;
  Log& log_;
};

class PropertySheetTest : public ostrell::test::GuiTest {
 protected:
  // The numbers in test_ids refer to templates of this library, so it is loaded before a test
  // creates its sheet.
  void SetUp() override {
    GuiTest::SetUp();
    testLibrary();
  }
};

TEST_F(PropertySheetTest, LeavingAPageCanBeRefusedAndOkAppliesOnlyPagesShown) {
  Log log;
  PropertySheet sheet("Options", parent());
  auto* one = new LoggingPage(test_ids::kPageOne, "one", log);
  auto* two = new LoggingPage(test_ids::kPageTwo, "two", log);
  sheet.addPage(one);
  sheet.addPage(two);
  ASSERT_TRUE(sheet.create());
  EXPECT_NE(one->item(test_ids::kPageText), nullptr);
  // Creating the sheet enters the first page only; page two hears nothing until it is selected.
  EXPECT_EQ(log.events, std::vector<std::string>{"enter one"});

  one->refuseLeave = true;
  EXPECT_FALSE(sheet.setActivePage(1));
  EXPECT_EQ(sheet.activeIndex(), 0);
  EXPECT_FALSE(sheet.pressOk());  // the page keeps the user on it
  one->refuseLeave = false;

  log.events.clear();
  EXPECT_TRUE(sheet.pressApply());
  // Apply first asks the active page whether it may be left. Page two has not been shown yet, so
  // it gets no "apply".
  EXPECT_EQ(log.events, (std::vector<std::string>{"leave one", "apply one"}));

  log.events.clear();
  EXPECT_TRUE(sheet.setActivePage(1));
  two->setCheck(test_ids::kPageCheck, true);
  EXPECT_TRUE(two->getCheck(test_ids::kPageCheck));
  EXPECT_TRUE(sheet.pressOk());
  // Both pages have been shown by now, so both apply, in page order, and only after the active
  // page has agreed to be left.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leave one", "enter two", "leave two", "apply one", "apply two"}));
  EXPECT_EQ(sheet.GetReturnCode(), kIdOk);
}

// Enter in a page's edit presses OK, as in a dialog: the user's real key.
TEST_F(PropertySheetTest, EnterInAPagesEditPressesOk) {
  Log log;
  PropertySheet sheet("Options", parent());
  auto* one = new LoggingPage(test_ids::kPageOne, "one", log);
  sheet.addPage(one);
  ASSERT_TRUE(sheet.create());
  sheet.Show();
  ostrell::test::captureWindow(&sheet);  // drawn and mapped
  auto* edit = one->item(test_ids::kPageText);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(ostrell::test::typeKeysHeld(edit, {WXK_RETURN}));
  ostrell::test::processPending();
  EXPECT_NE(std::find(log.events.begin(), log.events.end(), "apply one"), log.events.end());
  EXPECT_EQ(sheet.GetReturnCode(), kIdOk);
}

TEST_F(PropertySheetTest, WizardWalksItsPagesAndAPageMayKeepTheUser) {
  Log log;
  PropertySheet sheet("Wizard", parent());
  sheet.setWizardMode();
  auto* one = new LoggingPage(test_ids::kPageOne, "one", log);
  auto* two = new LoggingPage(test_ids::kPageTwo, "two", log);
  sheet.addPage(one);
  sheet.addPage(two);
  ASSERT_TRUE(sheet.create());
  one->wizardNext = -1;
  EXPECT_FALSE(sheet.pressNext());
  one->wizardNext = PropertyPage::kDefaultPage;
  EXPECT_TRUE(sheet.pressNext());
  EXPECT_EQ(sheet.activeIndex(), 1);
  EXPECT_FALSE(sheet.pressNext());  // no page after the last
  EXPECT_TRUE(sheet.pressBack());
  EXPECT_EQ(sheet.activeIndex(), 0);
  EXPECT_FALSE(sheet.pressApply());  // a wizard has no Apply
  sheet.pressCancel();
  EXPECT_EQ(sheet.GetReturnCode(), kIdCancel);
  // Page one is active again here, yet the last event is page two's: cancelling also reaches a
  // page that is not active.
  EXPECT_EQ(log.events.back(), "cancel two");
}

// What the user types after Next goes into the new page, not the button.
TEST_F(PropertySheetTest, AfterNextTheKeysGoToTheNewPage) {
  Log log;
  PropertySheet sheet("Wizard", parent());
  sheet.setWizardMode();
  // The templates are added in reverse order, so that Next opens the page with the edit.
  auto* first = new LoggingPage(test_ids::kPageTwo, "check", log);
  auto* second = new LoggingPage(test_ids::kPageOne, "text", log);
  sheet.addPage(first);
  sheet.addPage(second);
  ASSERT_TRUE(sheet.create());
  sheet.Show();
  ostrell::test::captureWindow(&sheet);
  wxWindow* next = sheet.FindWindow(wxID_FORWARD);
  ASSERT_NE(next, nullptr);
  // Both keys go out in one call aimed at the Next button: Return presses it, and the x must then
  // land in the new page's edit.
  ASSERT_TRUE(ostrell::test::typeKeysHeld(next, {WXK_RETURN, 'x'}));
  ostrell::test::processPending();
  EXPECT_EQ(sheet.activeIndex(), 1);
  EXPECT_EQ(second->getText(test_ids::kPageText), "x");
  sheet.Hide();
}

TEST_F(PropertySheetTest, AMissingPageTemplateFailsTheSheet) {
  Log log;
  PropertySheet sheet("Broken", parent());
  // The number does exist in the library, but as a dialog, which cannot serve as a page.
  sheet.addPage(new LoggingPage(test_ids::kDialog, "a dialog, not a page", log));
  EXPECT_FALSE(sheet.create());
}

}  // namespace
