// The index navigator, driven in-process under Xvfb: opened by its command
// and its key, its panes moved by clicks and keys, going to a value's page,
// the find with its wrap-around question, and its place kept in the settings.
#include <wx/app.h>
#include <wx/display.h>
#include <wx/utils.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_navigator.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/gdi/device_context.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;
namespace gdi = ostrell::gdi;
namespace ui = ostrell::ui;

namespace {

constexpr const char* kNavTestKey = "Software\\Norvane\\Pellary\\Default\\Settings";

// Six groups of two pages, each tagged with a customer and a region; the
// first and the third customer read the same, the fourth has leading blanks.
std::string navigatorDocument() {
  const std::pair<std::string, std::string> tags[] = {{"ACME CORP", "North"}, {"Beta Ltd", "South"},
                                                      {"ACME CORP", "North"}, {"  Gamma", "East"},
                                                      {"Delta", "South"},     {"acme west", "West"}};
  fx::AfpWriter w;
  w.beginDocument("NAVDOC");
  for (int g = 0; g < 6; ++g) {
    const std::string name = "G0" + std::to_string(g + 1);
    w.beginGroup(name, {{"Customer", tags[g].first}, {"Region", tags[g].second}});
    for (const char* half : {"A", "B"}) {
      w.beginPage(name + half);
      w.textAt(1440, 1440, name + half);
      w.endPage();
    }
    w.endGroup(name);
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// One page that carries 250 values of one attribute.
std::string manyValuesDocument() {
  fx::AfpWriter w;
  w.beginDocument("MANY");
  w.beginPage("ONLY");
  for (int i = 1; i <= 250; ++i) w.tag("Item", "V" + std::to_string(i));
  w.endPage();
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

class Navigator : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
  }
  void TearDown() override {
    WinvwShutDown();
    ostrell::test::processPending();
    GuiTest::TearDown();
  }
  void startOn(const std::string& document) {
    const std::string path = dir_.write("nav.afp", document).string();
    ASSERT_TRUE(WinvwStartUp({"/L", path}));
    WinvwView().clientWidth = 612;
    WinvwView().clientHeight = 900;
    paint();
    ASSERT_NE(WinvwDoc().port, 0);
  }
  void paint() {
    const WinvwViewState& v = WinvwView();
    gdi::Bitmap bitmap(v.clientWidth, v.clientHeight);
    gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
    WinvwPaintView(memory.dc());
  }
  void openNavigator() {
    ui::sendCommandEvent(WinvwFrameWindow(), 560);
    ASSERT_NE(WinvwNav().frame, nullptr);
    ostrell::test::processPending();
  }
  // A click on a pane's row as the mouse gives it.
  static void clickRow(wxWindow* pane, int row, wxEventType type = wxEVT_LEFT_DOWN) {
    const WinvwNavigatorState& n = WinvwNav();
    const GotoListState& s = pane == n.left ? n.groupList : n.valueList;
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(5, (row - s.top + 1) * n.lineHeight + 1));
    e.SetEventObject(pane);
    // The pane holds the keys, as after a first click that only focused it.
    ostrell::test::HoldFocus hold(pane);
    ASSERT_TRUE(hold.held());
    pane->GetEventHandler()->ProcessEvent(e);
  }
  static void mouse(wxWindow* w, wxEventType type, int x, int y) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    e.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(e);
  }
  static void key(wxWindow* pane, int code) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetEventObject(pane);
    pane->GetEventHandler()->ProcessEvent(e);
  }
  // Lets the window system's answers to a move or a resize arrive.
  static void settle() {
    for (int i = 0; i < 20; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(5);
    }
    ostrell::test::processPending();
  }
  static std::string setting(const char* key) { return WinvwSettingString("Settings", key, "", 8); }
  // The find dialog answered with a text and the case box.
  static ostrell::test::ExpectModal findAnswer(std::string typed, bool caseSensitive) {
    return ostrell::test::ExpectModal([typed, caseSensitive](wxDialog* d) {
      auto* dialog = static_cast<ui::Dialog*>(d);
      dialog->setText(5082, typed);
      dialog->setCheck(5083, caseSensitive);
      ostrell::test::pressButton(dialog, ui::kIdOk);
      return dialog->GetReturnCode();
    });
  }

  ostrell::test::TempDir dir_;
  ui::ScriptedAnswers answers_;
};

TEST_F(Navigator, OpensByCommandAndByF4AtTheDefaultPlaceAndClosingOnlyHidesIt) {
  startOn(navigatorDocument());
  EXPECT_TRUE(WinvwCommandEnabled(560));
  openNavigator();
  WinvwNavigatorState& n = WinvwNav();
  wxFrame* frame = n.frame;
  EXPECT_EQ(frame->GetTitle(), "Index Navigator");
  // No saved place: 400 by 300 at the bottom right of the desktop, a 200-pixel group pane.
  const wxRect desktop = wxDisplay(static_cast<unsigned>(0)).GetClientArea();
  EXPECT_EQ(frame->GetPosition(), wxPoint(desktop.GetRight() + 1 - 400, desktop.GetBottom() + 1 - 300));
  EXPECT_EQ(n.left->GetSize().x, 200);
  EXPECT_EQ(n.splitter->GetPosition().x, 200);
  EXPECT_EQ(n.right->GetPosition().x, 200 + n.splitterWidth);
  // The scan made the count final: page numbers, page names, then the two attributes.
  EXPECT_EQ(n.groupList.count, 4);
  EXPECT_EQ(n.selectedGroup, "Page numbers");
  EXPECT_EQ(n.valueList.count, 12);
  EXPECT_EQ(n.valueList.selection, 1) << "the value of the page shown";
  EXPECT_TRUE(WinvwNavigatorCommandEnabled(750));
  EXPECT_FALSE(WinvwNavigatorCommandEnabled(751)) << "no find among page numbers";
  EXPECT_FALSE(WinvwNavigatorCommandEnabled(752));
  ostrell::test::pictureForDeveloper(frame, "navigator_page_numbers");

  WinvwNavigatorCommand(753);
  EXPECT_EQ(n.frame, frame) << "Exit hides the navigator";
  EXPECT_FALSE(frame->IsShown());
  ui::sendCommandEvent(WinvwFrameWindow(), 560);
  EXPECT_TRUE(frame->IsShown());
  ASSERT_TRUE(ostrell::test::typeKeysHeld(n.left, {WXK_ESCAPE}));
  EXPECT_FALSE(frame->IsShown()) << "Esc hides it too";
  // F4 on the viewer (its accelerator) shows the same window again, and so
  // does a click on the toolbar's navigator button.
  ui::sendCommandEvent(WinvwFrameWindow(), 909);
  ostrell::test::processPending();
  EXPECT_EQ(n.frame, frame);
  EXPECT_TRUE(frame->IsShown());
  EXPECT_EQ(n.valueList.selection, 1);
  frame->Hide();
  mouse(WinvwToolbarButton(560), wxEVT_LEFT_DOWN, 4, 4);
  mouse(WinvwToolbarButton(560), wxEVT_LEFT_UP, 4, 4);
  ostrell::test::processPending();
  EXPECT_EQ(n.frame, frame);
  EXPECT_TRUE(frame->IsShown());

  // Dragging the splitter: let go near the left edge, the group pane keeps 60.
  {
    ostrell::test::HoldFocus hold(n.left);
    ASSERT_TRUE(hold.held());
    mouse(n.splitter, wxEVT_LEFT_DOWN, 1, 10);
    EXPECT_TRUE(n.dragging);
    mouse(n.splitter, wxEVT_MOTION, -100, 10);
    mouse(n.splitter, wxEVT_LEFT_UP, -190, 10);
  }
  EXPECT_FALSE(n.dragging);
  EXPECT_EQ(n.left->GetSize().x, 60);
  EXPECT_EQ(n.right->GetPosition().x, 60 + n.splitterWidth);

  // Closing the document destroys it and tells the error service.
  ui::sendCommandEvent(WinvwFrameWindow(), 500);
  EXPECT_EQ(n.frame, nullptr);
  EXPECT_FALSE(WinvwCommandEnabled(560));
}

TEST_F(Navigator, GroupsAndValuesFollowClicksAndKeysAndAValueGoesToItsPage) {
  startOn(navigatorDocument());
  openNavigator();
  WinvwNavigatorState& n = WinvwNav();
  // The header line selects nothing.
  clickRow(n.left, 0);
  EXPECT_EQ(n.groupList.selection, 1);
  key(n.left, WXK_DOWN);
  EXPECT_EQ(n.selectedGroup, "Page names");
  EXPECT_EQ(n.valueList.count, 12);
  EXPECT_EQ(n.selectedValue, "G01A");
  clickRow(n.left, 3);
  ASSERT_EQ(n.selectedGroup, "Customer");
  EXPECT_EQ(n.valueList.count, 6);
  EXPECT_EQ(n.valueList.selection, 1);
  EXPECT_EQ(n.selectedValue, "ACME CORP");
  EXPECT_TRUE(WinvwNavigatorCommandEnabled(751));
  EXPECT_FALSE(WinvwNavigatorCommandEnabled(752)) << "nothing to find next yet";
  ostrell::test::pictureForDeveloper(n.frame, "navigator_customers");

  // The second of two equal texts goes to the page of the second; leading
  // blanks are skipped; a double click goes as Enter does.
  clickRow(n.right, 3);
  EXPECT_EQ(n.valueList.selection, 3);
  WinvwNavigatorCommand(750);
  EXPECT_EQ(WinvwView().currentPage, 4);
  clickRow(n.right, 4, wxEVT_LEFT_DCLICK);
  EXPECT_EQ(WinvwView().currentPage, 6);
  // The view tells the navigator of a page change: its value is selected.
  WinvwView().currentPage = 8;
  paint();
  EXPECT_EQ(n.valueList.selection, 5) << "Delta marks page 8";
  // A value that marks no page shown: nothing is selected and Go To is grey.
  key(n.left, WXK_END);
  EXPECT_EQ(n.selectedGroup, "Region");
  WinvwView().currentPage = 11;
  paint();
  EXPECT_EQ(n.valueList.selection, -1) << "West marks page 10, not 11";
  EXPECT_FALSE(WinvwNavigatorCommandEnabled(750));
  // Enter in the group pane goes to the value pane's value; with none, nowhere.
  key(n.left, WXK_RETURN);
  EXPECT_EQ(WinvwView().currentPage, 11);
  // The real keys: Up to Customer, then Tab to the values and Enter there.
  key(n.left, WXK_UP);
  EXPECT_EQ(n.selectedGroup, "Customer");
  key(n.right, WXK_HOME);
  ASSERT_TRUE(ostrell::test::typeKeysHeld(n.left, {WXK_TAB, WXK_RETURN}));
  ostrell::test::processPending();
  EXPECT_EQ(WinvwView().currentPage, 0);
}

TEST_F(Navigator, FindMatchesAnyCaseUnlessAskedAndOffersToStartAgain) {
  startOn(navigatorDocument());
  openNavigator();
  WinvwNavigatorState& n = WinvwNav();
  clickRow(n.left, 3);  // Customer
  {
    auto modal = findAnswer("acme", false);
    WinvwNavigatorCommand(751);
    ASSERT_EQ(modal.count(), 1);
  }
  EXPECT_EQ(n.findText, "acme");
  EXPECT_EQ(n.valueList.selection, 1) << "from the selected row itself";
  EXPECT_TRUE(WinvwNavigatorCommandEnabled(752));
  WinvwNavigatorCommand(752);
  EXPECT_EQ(n.valueList.selection, 3);
  WinvwNavigatorCommand(752);
  EXPECT_EQ(n.valueList.selection, 6);
  // No further match from row 6: the question; No leaves everything.
  answers_.push(ui::kIdNo);
  WinvwNavigatorCommand(752);
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("acme"), std::string::npos);
  EXPECT_EQ(n.valueList.selection, 6);
  // Yes starts again at row 1.
  answers_.push(ui::kIdYes);
  WinvwNavigatorCommand(752);
  EXPECT_EQ(answers_.asked().size(), 2u);
  EXPECT_EQ(n.valueList.selection, 1);
  // Case sensitive: only the value written in small letters.
  {
    auto modal = findAnswer("acme", true);
    WinvwNavigatorCommand(751);
  }
  EXPECT_EQ(n.valueList.selection, 6);
  // Nothing found while row 1 is selected: not found, at once.
  key(n.right, WXK_HOME);
  answers_.push(ui::kIdOk);
  {
    auto modal = findAnswer("zzz", false);
    WinvwNavigatorCommand(751);
  }
  ASSERT_EQ(answers_.asked().size(), 3u);
  EXPECT_NE(answers_.asked()[2].text.find("zzz was not found."), std::string::npos);
  EXPECT_EQ(n.valueList.selection, 1);
  // Cancel keeps the last text; F5's dialog shows it again.
  {
    std::string shown;
    ostrell::test::ExpectModal modal([&](wxDialog* d) {
      shown = static_cast<ui::Dialog*>(d)->getText(5082);
      ostrell::test::pressButton(d, 20000);
      ostrell::test::pictureForDeveloper(d, "navigator_find");
      return 0;
    });
    std::vector<int> contexts;
    ui::setHelpShower([&](const std::string&, ui::HelpRequest, int context, const std::string&) {
      contexts.push_back(context);
      return true;
    });
    WinvwNavigatorCommand(751);
    WinvwNavigatorCommand(754);
    ui::setHelpShower({});
    EXPECT_EQ(shown, "zzz");
    EXPECT_EQ(contexts, (std::vector<int>{30170, 30160})) << "the dialog's Help, then the menu's";
  }
  EXPECT_EQ(answers_.unexpected(), 0);
}

TEST_F(Navigator, TheGeometryIsReadCheckedLaidOutAndSavedWhenTheNavigatorGoes) {
  // A saved width below 50 is no place: the defaults stand.
  ostrell::Registry(ostrell::Hive::User).writeString(kNavTestKey, "GotoSizeX", "40");
  ostrell::Registry(ostrell::Hive::User).writeString(kNavTestKey, "GotoSizeY", "500");
  startOn(navigatorDocument());
  openNavigator();
  WinvwNavigatorState& n = WinvwNav();
  EXPECT_EQ(n.left->GetSize().x, 200);
  // Narrowing below the group pane, splitter and 60 shrinks the group pane;
  // a height change alone keeps both widths.
  n.frame->SetClientSize(240, 280);
  settle();
  EXPECT_EQ(n.left->GetSize().x, 240 - n.splitterWidth - 60);
  const int rightWidth = n.right->GetSize().x;
  n.frame->SetClientSize(240, 200);
  settle();
  EXPECT_EQ(n.left->GetSize().x, 240 - n.splitterWidth - 60);
  EXPECT_EQ(n.right->GetSize().x, rightWidth);
  EXPECT_EQ(n.left->GetSize().y, 200);
  n.frame->SetSize(100, 120, 420, 320);
  settle();
  const wxRect r = n.frame->GetRect();
  const int leftWidth = n.left->GetSize().x;
  // Opening a document destroys the navigator, which saves its place.
  ui::sendCommandEvent(WinvwFrameWindow(), 500);
  EXPECT_EQ(setting("GotoPosX"), std::to_string(r.x));
  EXPECT_EQ(setting("GotoPosY"), std::to_string(r.y));
  EXPECT_EQ(setting("GotoSizeX"), std::to_string(r.width));
  EXPECT_EQ(setting("GotoSizeY"), std::to_string(r.height));
  EXPECT_EQ(setting("GotoLeftSizeX"), std::to_string(leftWidth));
}

TEST_F(Navigator, PlacesAndSplitterDropsKeepBothPanesSixtyPixelsWide) {
  struct Case {
    int x, y, width, height, left;
    WinvwNavigatorPlace expected;
  } cases[] = {
      {10, 20, 40, 500, 150, {1000 - 400, 800 - 300, 400, 300, 200}},
      {10, 20, 500, 49, 150, {600, 500, 400, 300, 200}},
      {10, 20, 50, 50, 30, {10, 20, 50, 50, 30}},
  };
  for (const Case& c : cases) {
    const WinvwNavigatorPlace p = WinvwNavigatorPlaceOf(c.x, c.y, c.width, c.height, c.left, 1000, 800);
    EXPECT_EQ(std::vector<int>({p.x, p.y, p.width, p.height, p.leftWidth}),
              std::vector<int>({c.expected.x, c.expected.y, c.expected.width, c.expected.height, c.expected.leftWidth}));
  }
  EXPECT_EQ(WinvwNavigatorDropAt(10, 400), 60);
  EXPECT_EQ(WinvwNavigatorDropAt(395, 400), 340) << "the value pane keeps 60 less the splitter";
  EXPECT_EQ(WinvwNavigatorDropAt(200, 400), 200);
  EXPECT_EQ(WinvwNavigatorLeftWidth(300, 200, 4), 200);
  EXPECT_EQ(WinvwNavigatorLeftWidth(263, 200, 4), 199);
}

TEST_F(Navigator, RowsPastAHundredComeThroughTheHundredsTable) {
  startOn(manyValuesDocument());
  openNavigator();
  WinvwNavigatorState& n = WinvwNav();
  clickRow(n.left, 3);  // page numbers, page names, Item
  ASSERT_EQ(n.selectedGroup, "Item");
  ASSERT_EQ(n.valueList.count, 250);
  ASSERT_NE(n.hundreds[2].first, nullptr);
  EXPECT_STREQ(LISTGetName(n.lists.attributeValues, n.hundreds[2].second), "V200");
  // Row 250, reached from the entry of row 200, is the 250th value.
  key(n.right, WXK_END);
  EXPECT_EQ(n.valueList.selection, 250);
  EXPECT_GE(n.valueList.top, 2) << "End scrolled to the bottom";
  EXPECT_EQ(n.valueList.bottom, 250);
  {
    auto modal = findAnswer("V250", true);
    key(n.right, WXK_HOME);
    WinvwNavigatorCommand(751);
  }
  EXPECT_EQ(n.valueList.selection, 250);
  ostrell::test::pictureForDeveloper(n.frame, "navigator_many_values");
}

}  // namespace
