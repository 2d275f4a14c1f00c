// Dialogs, property sheets, message boxes and status panes on a small screen
// with large fonts (the screen of tests/support/gui/small_screen_main.cpp):
// what does not fit scrolls, the buttons stay on the screen and texts are
// not cut; saved places come back onto the screens there are.
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/status_panes.h"
#include "tests/platform/ui/ui_test_ids.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/gui/small_screen.h"

using namespace ostrell::ui;
using ostrell::test::screenArea;
using ostrell::test::unreachableControls;

namespace {

// A block of content larger than the screen, put into the window's sizer
// as a long list or a wide table would be.
void makeLarge(wxWindow* window, wxSizer* sizer) {
  auto* block = new wxPanel(window, wxID_ANY);
  block->SetMinSize(wxSize(1500, 1100));
  sizer->Insert(0, block, 0, wxALL, 4);
  if (window->IsTopLevel()) window->GetSizer()->SetSizeHints(window);
}

class SmallScreenTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    testLibrary();
  }
};

TEST_F(SmallScreenTest, TheTestsRunOnASmallScreen) {
  const wxRect area = screenArea(parent());
  EXPECT_LE(area.width, 1024);
  EXPECT_LE(area.height, 768);
}

TEST_F(SmallScreenTest, ADialogLargerThanTheScreenScrollsAndKeepsItsButtonsOnIt) {
  auto* dialog = new Dialog(test_ids::kDialog, parent());
  ASSERT_TRUE(dialog->create());
  makeLarge(dialog, dialog->GetSizer());
  dialog->Show();
  ostrell::test::drawWindow(dialog);
  EXPECT_EQ(unreachableControls(dialog), std::vector<std::string>{});
  for (int id : {kIdOk, kIdCancel}) {
    wxWindow* button = dialog->item(id);
    ASSERT_NE(button, nullptr) << id;
    EXPECT_TRUE(button->IsShownOnScreen()) << id;
  }
  // The controls moved into the scrolled part are still the dialog's.
  dialog->setText(test_ids::kName, "Kept");
  EXPECT_EQ(dialog->getText(test_ids::kName), "Kept");
  // Esc still cancels: the keys reach the dialog as before.
  EXPECT_TRUE(ostrell::test::typeKeysHeld(dialog->item(test_ids::kName), {WXK_ESCAPE}));
  EXPECT_FALSE(dialog->IsShown());
  dialog->Destroy();
}

TEST_F(SmallScreenTest, ADialogThatFitsIsLeftAsItIs) {
  auto* dialog = new Dialog(test_ids::kDialog, parent());
  ASSERT_TRUE(dialog->create());
  const wxSize before = dialog->GetSize();
  dialog->Show();
  ostrell::test::drawWindow(dialog);
  EXPECT_EQ(dialog->GetSize(), before);
  EXPECT_EQ(dialog->item(test_ids::kName)->GetParent(), dialog);
  dialog->Destroy();
}

TEST_F(SmallScreenTest, APropertySheetLargerThanTheScreenScrollsItsPagesAndKeepsItsButtons) {
  auto* sheet = new PropertySheet("Large", parent());
  auto* one = new PropertyPage(test_ids::kPageOne, "one");
  auto* two = new PropertyPage(test_ids::kPageTwo, "two");
  sheet->addPage(one);
  sheet->addPage(two);
  ASSERT_TRUE(sheet->create());
  makeLarge(one, one->GetSizer());
  sheet->InvalidateBestSize();
  sheet->GetSizer()->SetSizeHints(sheet);
  sheet->Show();
  ostrell::test::drawWindow(sheet);
  EXPECT_EQ(unreachableControls(sheet), std::vector<std::string>{});
  for (int id : {kIdOk, kIdCancel, static_cast<int>(wxID_APPLY)}) {
    wxWindow* button = sheet->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    EXPECT_TRUE(button->IsShownOnScreen()) << id;
  }
  // The pages' controls are found by their numbers as before.
  EXPECT_NE(one->item(test_ids::kPageText), nullptr);
  two->setCheck(test_ids::kPageCheck, true);
  EXPECT_TRUE(two->getCheck(test_ids::kPageCheck));
  EXPECT_TRUE(sheet->setActivePage(1));
  sheet->Destroy();
}

TEST_F(SmallScreenTest, AMessageOfThousandsOfCharactersKeepsItsButtonsOnTheScreen) {
  std::string text;
  for (int i = 0; text.size() < 8000; ++i) text += "Segment " + std::to_string(i) + " of the load could not be read. ";
  std::vector<std::string> off;
  bool buttonShown = false;
  wxRect box;
  bool looked = false;
  ostrell::test::ExpectModal modal([&](wxDialog* dialog) {
    // The box shows for real (the hook hears it twice: the box's own
    // ShowModal and the dialog's); it is looked at once from its own loop.
    if (looked) return wxID_NONE;
    looked = true;
    wxTheApp->CallAfter([&, dialog] {
      ostrell::test::drawWindow(dialog);
      off = unreachableControls(dialog);
      box = dialog->GetScreenRect();
      wxWindow* ok = dialog->FindWindow(wxID_OK);
      buttonShown = ok != nullptr && ok->IsShownOnScreen() && screenArea(dialog).Contains(ok->GetScreenRect());
      // A click on OK, moved below the scrolled text, still presses it (the
      // screen is the test's own: no other window takes the click). A box
      // left open is ended as refused, which the answer shows.
      if (ok != nullptr) {
        wxUIActionSimulator user;
        user.MouseMove(ok->GetScreenRect().GetPosition() + ok->GetSize() / 2);
        user.MouseClick();
        for (int i = 0; i < 100 && dialog->IsModal(); ++i) {
          wxYield();
          wxMilliSleep(20);
        }
      }
      if (dialog->IsModal()) endShownMessageBoxes();
    });
    return wxID_NONE;
  });
  MessageBoxRequest request;
  request.text = text;
  request.caption = "Load";
  request.buttons = MessageButtons::OkCancel;
  request.owner = parent();
  EXPECT_EQ(showMessageBox(request), kIdOk);
  EXPECT_TRUE(looked);
  EXPECT_EQ(off, std::vector<std::string>{});
  EXPECT_TRUE(buttonShown);
  EXPECT_LE(box.height, screenArea(parent()).height);
}

TEST_F(SmallScreenTest, AStatusPaneWidensToShowItsWholeTextInLargeFonts) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Panes", wxDefaultPosition, wxSize(900, 300));
  auto* bar = new wxStatusBar(frame, wxID_ANY);
  frame->SetStatusBar(bar);
  // Widths in pixels as they were chosen for the default font.
  StatusPanes panes(bar, {{10, -1}, {11, 250}, {12, 80}});
  frame->Show();
  const std::string server = "Server: Sample   User: ADMINISTRATOR";
  panes.setText(11, server);
  ostrell::test::drawWindow(frame);
  EXPECT_GE(bar->GetStatusWidth(1), bar->GetTextExtent(wxString::FromUTF8(server)).x + bar->GetCharHeight());
  EXPECT_EQ(bar->GetStatusWidth(2), 80);
  EXPECT_EQ(bar->GetStatusWidth(0), -1);
  EXPECT_EQ(panes.text(11), server);
  // A shorter text later leaves the pane as wide as it became: the bar does
  // not jump back and forth.
  const int wide = bar->GetStatusWidth(1);
  panes.setText(11, "Ready");
  EXPECT_EQ(bar->GetStatusWidth(1), wide);
  frame->Destroy();
}

TEST(PlaceOnScreen, ASavedPlaceComesBackOntoTheScreensThereAre) {
  const std::vector<wxRect> one{{0, 0, 1024, 740}};
  const std::vector<wxRect> two{{0, 0, 1024, 740}, {1024, 0, 1280, 1024}};
  struct Case {
    const char* what;
    wxRect wanted;
    std::vector<wxRect> areas;
    wxRect want;
  } cases[] = {
      {"within the screen: as it is", {100, 50, 600, 400}, one, {100, 50, 600, 400}},
      {"far off to the right and below", {3000, 2000, 800, 600}, one, {224, 140, 800, 600}},
      {"on a monitor that is gone", {1300, 100, 800, 600}, one, {224, 100, 800, 600}},
      {"on the monitor still there", {1300, 100, 800, 600}, two, {1300, 100, 800, 600}},
      {"mostly on the second monitor", {900, 100, 800, 600}, two, {1024, 100, 800, 600}},
      {"larger than the screen", {10, 10, 3000, 2000}, one, {0, 0, 1024, 740}},
      {"above and left of every screen", {-5000, -5000, 300, 200}, two, {0, 0, 300, 200}},
      {"no screens known", {3000, 2000, 800, 600}, {}, {3000, 2000, 800, 600}},
      {"numbers at the ends of an int", {INT_MAX, INT_MIN, INT_MAX, INT_MAX}, one, {0, 0, 1024, 740}},
      {"an empty size", {5000, 10, 0, -4}, one, {1023, 10, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(placeOnScreen(c.wanted, c.areas), c.want) << c.what;
}

}  // namespace
