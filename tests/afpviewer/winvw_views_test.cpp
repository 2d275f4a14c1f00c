// The view commands, the named views they apply, the zoom dialog and the
// double-click actions, reached through the commands of the frame.
#include <wx/frame.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_saved_views.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_commands.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/gdi/device_context.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;
namespace ui = ostrell::ui;

namespace {

// Fixture that runs the viewer inside the test process and reaches its view features by command
// number, as the menu would. The view state is a process-wide object handed out by WinvwView(), so
// a test calls start() first, changes that state directly, sends a command and reads the state
// back. Dialogs are answered by a step function while they are up, and message boxes by answers_,
// which also records their texts in the order they came.
class ViewerViews : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Set before the first registry access, so that per-user state following the XDG convention
    // lands in the temporary directory. Deleting the key then gives the test default settings even
    // if an earlier one stored views.
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
  }
  void TearDown() override {
    // The viewer goes down first, then the events its shutdown queued are run while the GUI base
    // is still up.
    WinvwShutDown();
    ostrell::test::processPending();
    GuiTest::TearDown();
  }
  // Opens a two-page document, with /V: put before the other arguments when a view name is given.
  // Start-up does not open the document; the first paint does. The client size must therefore be
  // set before that paint, and the port is checked only after it.
  void start(const std::string& viewName = "") {
    fx::AfpWriter w;
    w.beginDocument("VIEWS");
    for (const char* page : {"ONE", "TWO"}) {
      w.beginPage(page);
      w.textAt(1440, 1440, "View");
      w.endPage();
    }
    w.endDocument();
    const auto bytes = w.bytes();
    const std::string path = dir_.write("views.afp", std::string(bytes.begin(), bytes.end())).string();
    std::vector<std::string> args = {"/L", path};
    if (!viewName.empty()) args.insert(args.begin(), "/V:" + viewName);
    ASSERT_TRUE(WinvwStartUp(args));
    WinvwView().clientWidth = 300;
    WinvwView().clientHeight = 400;
    paint();
    ASSERT_NE(WinvwDoc().port, 0);
  }
  // A paint of the view as the screen's would be: it also sets what the area allows.
  static void paint() {
    // The bitmap matches the 300 by 400 client area that start() sets; change one and the other
    // must follow, as must the pixel positions of the double clicks below.
    ostrell::gdi::Bitmap bitmap(300, 400);
    ostrell::gdi::MemoryContext memory(bitmap, ostrell::gdi::Size{96, 96});
    WinvwPaintView(memory.dc());
  }
  int zoomDialog(const std::function<void(ui::Dialog&)>& steps) { return throughDialog(544, steps); }
  // Sends the command and runs the steps against the dialog it brings up. The steps have to press
  // a closing button, because the return code is read right after them. The result stays -1 if no
  // dialog of the expected class appeared, and a command that opens none, or more than one, fails
  // the count.
  int throughDialog(int command, const std::function<void(ui::Dialog&)>& steps) {
    int code = -1;
    ostrell::test::ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<ui::Dialog*>(d);
      if (dialog == nullptr) return ui::kIdCancel;
      steps(*dialog);
      code = d->GetReturnCode();
      return code;
    });
    ui::sendCommandEvent(WinvwFrameWindow(), command);
    EXPECT_EQ(modal.count(), 1);
    return code;
  }
  // Delivers one click of the spin control straight to its handlers. The event carries the id and
  // object of the real control, so handlers bound by id find it too.
  static void spin(ui::Dialog& d, wxEventType type) {
    wxSpinEvent e(type, d.item(5358)->GetId());
    e.SetEventObject(d.item(5358));
    d.item(5358)->GetEventHandler()->ProcessEvent(e);
  }
  // Sets the selected area as left, top, right, bottom in page units, not pixels; four zeros stand
  // for no area. The paint afterwards is needed because the commands that depend on an area are
  // enabled there.
  static void select(int l, int t, int r, int b) {
    int* a = WinvwView().selectedArea;
    a[0] = l, a[1] = t, a[2] = r, a[3] = b;
    paint();
  }
  ostrell::test::TempDir dir_;
  ui::ScriptedAnswers answers_;
};

TEST_F(ViewerViews, ScaleToFitZoomsToTheAreaAndADoubleClickOutsideGoesBack) {
  start();
  WinvwViewState& v = WinvwView();
  for (int id : {540, 541, 542, 544, 546}) EXPECT_TRUE(WinvwCommandEnabled(id)) << id;
  EXPECT_FALSE(WinvwCommandEnabled(545)) << "no area to fit yet";
  // An area half the sheet wide fills the window at 200%.
  select(600, 800, 600 + v.pageWidth / 2, 1600);
  // zoomFactor runs against the percent: percent = 100000 / zoomFactor, so 1000 is 100%. The area
  // takes half the sheet's width, which halves the factor to 500 and doubles the picture, and its
  // top left corner becomes the origin.
  ui::sendCommandEvent(WinvwFrameWindow(), 545);
  EXPECT_EQ(v.zoomFactor, 500);
  EXPECT_EQ(v.originX, 600);
  EXPECT_EQ(v.originY, 800);
  EXPECT_EQ(WinvwViewHistory()[0][0], 1000) << "the view it came from";
  EXPECT_EQ(WinvwStatusText(105), "200%");

  // A double click outside the area returns to that view.
  WinvwOnDoubleClick(true, 10, 300);
  // At 200% the 300 pixels across show half the sheet's width, so the click 300 pixels down lies
  // that same distance below the area's top. This is outside as long as half the sheet's width
  // exceeds the area's height of 800 units.
  EXPECT_EQ(v.zoomFactor, 1000);
  EXPECT_EQ(v.originX, 0);

  // A double click inside the area zooms to it again.
  WinvwOnDoubleClick(true, 60, 50);
  // Back at 100%, with a sheet 6120 units wide, a pixel is 20.4 units. Pixel (60, 50) is then
  // about (1224, 1020), inside the area from 600 to 3660 across and 800 to 1600 down.
  EXPECT_EQ(v.zoomFactor, 500);

  // Narrower than a twentieth of the sheet: a message and no change.
  select(0, 0, v.pageWidth / 25, 100);
  // A twentieth of the sheet would need 2000%, the top of the zoom range. A twenty-fifth would
  // need 2500%, so the command refuses it and leaves the zoom as it was.
  ui::sendCommandEvent(WinvwFrameWindow(), 545);
  EXPECT_EQ(v.zoomFactor, 500);
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("too narrow"), std::string::npos);

  // Without remembering, a double click outside the area only drops it.
  WinvwStoreSetting("Preferences", "RememberSelectedArea", "FALSE");
  // The changed preference works without a restart. The click lands in the far corner of the
  // window, well away from an area that is just 100 units square.
  select(600, 800, 700, 900);
  WinvwOnDoubleClick(true, 299, 399);
  EXPECT_FALSE(v.hasSelectedArea());
  EXPECT_EQ(v.zoomFactor, 500);

  // A page change forgets the history.
  WinvwPushViewHistory();
  // The push just before makes sure there is an entry to forget; a zoom of 0 in the first entry
  // marks the history as empty.
  ui::sendCommandEvent(WinvwFrameWindow(), 566);
  EXPECT_EQ(WinvwViewHistory()[0][0], 0);
}

// Tells the three origin commands apart: 542 goes to the origin of the saved view, 540 to the
// area's corner or else to zero, and 541 centres. Command 546 then resets the whole view, not just
// its origin.
TEST_F(ViewerViews, HomeCentreAndTheNamedViewsMoveTheOrigin) {
  start();
  WinvwViewState& v = WinvwView();
  v.zoomFactor = 500;
  v.originX = 300;
  v.originY = 400;
  ASSERT_EQ(WinvwSaveView("View:HALF"), 1);
  // Moved away from the saved 300 and 400, so that the next command has something to restore.
  v.originX = v.originY = 900;
  ui::sendCommandEvent(WinvwFrameWindow(), 542);
  EXPECT_EQ(v.originX, 300) << "view home: the saved origin";
  EXPECT_EQ(v.originY, 400);
  ui::sendCommandEvent(WinvwFrameWindow(), 540);
  EXPECT_EQ(v.originX, 0);
  EXPECT_EQ(v.originY, 0);
  select(1000, 2000, 1100, 2100);
  ui::sendCommandEvent(WinvwFrameWindow(), 540);
  EXPECT_EQ(v.originX, 1000) << "home with an area: its corner";

  // Centring the whole sheet at 100% leaves it at the left; an area smaller
  // than the window gets as much room before it as after it.
  select(0, 0, 0, 0);
  v.zoomFactor = 1000;
  ui::sendCommandEvent(WinvwFrameWindow(), 541);
  EXPECT_EQ(v.originX, 0);
  select(1000, 2000, 1100, 2100);
  ui::sendCommandEvent(WinvwFrameWindow(), 541);
  const int unitsWide = v.pageWidth;  // the window's width in page units at 100%
  // The area's middle is (1050, 2050). For a sheet 6120 units wide the window shows 6120 by 8160
  // units, so the origin comes to about (-2010, -2030): a negative origin is allowed and is what
  // gives the room before the area. The tolerance of 25 covers one pixel, 20.4 units.
  EXPECT_NEAR(v.originX, 1050 - unitsWide / 2, 25);
  EXPECT_NEAR(v.originY, 2050 - unitsWide * 400 / 300 / 2, 25);

  // The default view applies on RESETVIEW; without one every default holds.
  v.presentation = kLandscape90;
  v.paperSizeIndex = 0;
  ASSERT_EQ(WinvwSaveView("View:TURNED"), 1);
  // The preference holds the bare name, while WinvwSaveView takes the section name with its View:
  // prefix.
  WinvwStoreSetting("Preferences", "DefaultView", "TURNED");
  v.presentation = kPortrait;
  ui::sendCommandEvent(WinvwFrameWindow(), 546);
  EXPECT_EQ(v.presentation, kLandscape90);
  EXPECT_EQ(v.viewSection, "View:TURNED");
  EXPECT_EQ(WinvwStatusText(103), "TURNED");
  WinvwStoreSetting("Preferences", "DefaultView", "");
  // Given a value other than the default, so that the reset to 0 can be seen.
  v.paperSizeIndex = 5;
  ui::sendCommandEvent(WinvwFrameWindow(), 546);
  EXPECT_EQ(v.presentation, kPortrait);
  EXPECT_EQ(v.paperSizeIndex, 0);
  EXPECT_EQ(v.zoomFactor, 1000);
  EXPECT_EQ(v.viewSection, "View:");
}

TEST_F(ViewerViews, ADocumentOpensInTheNamedViewItWasGiven) {
  ostrell::Registry user(ostrell::Hive::User);
  // Written before start(), since the view is applied while the document opens. The stored zoom is
  // the factor, so 400 means 250%.
  user.writeString("Software\\Norvane\\Pellary\\Default\\View:CLOSE", "Zoom", "400");
  user.writeString("Software\\Norvane\\Pellary\\Default\\View:CLOSE", "OffsetY", "720");
  start("CLOSE");
  EXPECT_EQ(WinvwView().zoomFactor, 400);
  EXPECT_EQ(WinvwView().originY, 720);
  EXPECT_EQ(WinvwStatusText(103), "CLOSE");
}

TEST_F(ViewerViews, TheZoomDialogShowsThePercentAndTakesOnlyItsRange) {
  start();
  WinvwViewState& v = WinvwView();
  v.zoomFactor = 800;
  // Factor 800 is 100000 / 800 = 125%, which has a radio button of its own. Button 2 cancels: the
  // dialog then ends with 0 and the factor is untouched.
  EXPECT_EQ(zoomDialog([](ui::Dialog& d) {
              EXPECT_EQ(d.GetTitle(), "Zoom");
              EXPECT_EQ(d.getRadio(5351, 5356), 5352);
              EXPECT_EQ(d.getText(5357), "125%");
              ostrell::test::pressButton(&d, 2);
            }),
            0);
  EXPECT_EQ(v.zoomFactor, 800);

  // A factor this small lies beyond the dialog's range, so it shows 2000% under the last radio
  // button, the one for a typed percent.
  v.zoomFactor = 3;  // 33333%
  EXPECT_EQ(zoomDialog([&](ui::Dialog& d) {
              EXPECT_EQ(d.getRadio(5351, 5356), 5356);
              EXPECT_EQ(d.getText(5357), "2000%");
              spin(d, wxEVT_SPIN_UP);
              EXPECT_EQ(d.getText(5357), "2000%") << "the top stays";
              d.setText(5357, "2001");
              ostrell::test::pressButton(&d, 1);
              ASSERT_EQ(answers_.asked().size(), 1u) << "out of range: the dialog stays";
              EXPECT_NE(answers_.asked()[0].text.find("from 1 to 2000"), std::string::npos);
              // The step down gives 1999, one below the top of the range, and not 2000, which
              // would be one below the refused 2001.
              spin(d, wxEVT_SPIN_DOWN);
              EXPECT_EQ(d.getText(5357), "1999%");
              d.setText(5357, "2000");
              ostrell::test::pressButton(&d, 1);
            }),
            ui::kIdOk);
  // The typed percent is turned back into a factor: 100000 / 2000 = 50.
  EXPECT_EQ(v.zoomFactor, 50);
  EXPECT_EQ(v.savedZoomFactor, 1000) << "the zoom command keeps the saved view's zoom";
  EXPECT_EQ(WinvwStatusText(105), "2000%");

  // A fixed percent: 50% halves the sheet.
  zoomDialog([](ui::Dialog& d) {
    d.setRadio(5351, 5356, 5355);
    ostrell::test::pressButton(&d, 1);
  });
  EXPECT_EQ(v.zoomFactor, 2000);
  EXPECT_EQ(WinvwMinimumZoomPercent(6120), 1);
  // The lowest percent on offer rises with the extent. With the largest int even 100% is no longer
  // allowed.
  EXPECT_EQ(WinvwMinimumZoomPercent(2147483647), 101);
}

TEST_F(ViewerViews, SavingAViewNamesItInUpperCaseAndAsksBeforeReplacingIt) {
  start();
  WinvwViewState& v = WinvwView();
  v.zoomFactor = 800;
  // A name with a blank is refused and the dialog stays; abc is stored as ABC.
  EXPECT_EQ(throughDialog(547, [&](ui::Dialog& d) {
              EXPECT_EQ(d.GetTitle(), "Save View");
              d.setText(5303, "a b");
              ostrell::test::pressButton(&d, 1);
              ASSERT_EQ(answers_.asked().size(), 1u);
              EXPECT_NE(answers_.asked()[0].text.find("no blanks"), std::string::npos);
              d.setText(5303, "abc");
              d.setText(5301, "Close up");
              ostrell::test::pressButton(&d, 1);
            }),
            ui::kIdOk);
  // Each name in the list is closed by two semicolons, the last one too.
  EXPECT_EQ(WinvwSettingString("SavedViews", "Names", "", 512), "ABC;;");
  EXPECT_EQ(WinvwSettingString("View:ABC", "Zoom", "", 16), "800");
  EXPECT_EQ(WinvwSettingString("View:ABC", "Description", "", 33), "Close up");
  EXPECT_EQ(WinvwStatusText(103), "ABC");

  // Saving ABC again asks; Yes overwrites it without a second entry.
  v.zoomFactor = 400;
  // The answer is queued before the command, because the question comes up while the dialog is
  // still open.
  answers_.push(ui::kIdYes);
  throughDialog(547, [&](ui::Dialog& d) {
    EXPECT_EQ(d.getString(5303, 0), "ABC");
    d.setText(5303, "abc");
    d.setText(5301, "Closer");
    ostrell::test::pressButton(&d, 1);
  });
  EXPECT_EQ(answers_.asked().back().text.find("ABC") != std::string::npos, true);
  EXPECT_EQ(WinvwSettingString("SavedViews", "Names", "", 512), "ABC;;");
  EXPECT_EQ(WinvwSettingString("View:ABC", "Zoom", "", 16), "400");
  EXPECT_EQ(WinvwSettingString("View:ABC", "Description", "", 33), "Closer");

  // Deleting a name that is not saved, or none, is refused.
  const std::size_t before = answers_.asked().size();
  // The first press finds the name field empty, the second a name that is not in the list. The
  // second message shows NOPE, so the name is put in capitals before it is looked up.
  throughDialog(547, [&](ui::Dialog& d) {
    ostrell::test::pressButton(&d, 5302);
    d.setText(5303, "nope");
    ostrell::test::pressButton(&d, 5302);
    ostrell::test::pressButton(&d, 2);
  });
  ASSERT_EQ(answers_.asked().size(), before + 2);
  EXPECT_NE(answers_.asked()[before].text.find("Give the view a name"), std::string::npos);
  EXPECT_NE(answers_.asked()[before + 1].text.find("NOPE"), std::string::npos);
}

TEST_F(ViewerViews, GettingAViewAppliesItAndDeletingOneKeepsTheOthersWhole) {
  start();
  WinvwViewState& v = WinvwView();
  v.zoomFactor = 250;
  // The name B is also the tail of AB, so a plain search for "B;;" in "AB;;B;;" would hit inside
  // the first entry. Deleting B later must cut at the entry's start and leave "AB;;".
  ASSERT_EQ(WinvwSaveView("View:AB"), 1);
  v.zoomFactor = 500;
  ASSERT_EQ(WinvwSaveView("View:B"), 1);
  WinvwStoreSetting("View:B", "Description", "Half");
  // WinvwSaveView writes the view's own section; the list of names that the dialog shows is stored
  // here by hand.
  WinvwStoreSetting("SavedViews", "Names", "AB;;B;;");
  WinvwStoreSetting("Preferences", "DefaultView", "B");
  v.zoomFactor = 1000;

  // Applying B makes it the current view.
  throughDialog(548, [&](ui::Dialog& d) {
    EXPECT_EQ(d.GetTitle(), "Get View");
    ASSERT_EQ(d.count(5074), 2);
    d.setSelection(5074, 1);
    ostrell::test::pressButton(&d, 1);
  });
  EXPECT_EQ(v.zoomFactor, 500);
  EXPECT_EQ(WinvwStatusText(103), "B");

  // Deleting B, the default and current view, leaves AB whole and clears both.
  answers_.push(ui::kIdYes);
  throughDialog(548, [&](ui::Dialog& d) {
    EXPECT_EQ(d.getSelection(5074), 1) << "the current view is selected";
    EXPECT_EQ(d.getText(5072), "Half");
    ostrell::test::pressButton(&d, 5075);
    EXPECT_EQ(d.count(5074), 1);
    // The selection moves from entry 1 to entry 0. Deleting entry 0 in the last step takes it to
    // -1 by the same rule, which is why nothing is selected there and both buttons go grey.
    EXPECT_EQ(d.getSelection(5074), 0) << "the entry before the deleted one";
    ostrell::test::pressButton(&d, 2);
  });
  EXPECT_EQ(WinvwSettingString("SavedViews", "Names", "", 512), "AB;;");
  EXPECT_EQ(WinvwSettingString("Preferences", "DefaultView", "<none>", 32), "");
  EXPECT_FALSE(WinvwViewStored("View:B"));
  EXPECT_EQ(WinvwStatusText(103), "");

  // Deleting the first entry leaves nothing selected and nothing to apply or delete.
  answers_.push(ui::kIdYes);
  throughDialog(548, [&](ui::Dialog& d) {
    d.setSelection(5074, 0);
    ostrell::test::pressButton(&d, 5075);
    EXPECT_EQ(d.getSelection(5074), -1);
    EXPECT_EQ(d.getText(5072), "");
    EXPECT_FALSE(d.isEnabled(1));
    EXPECT_FALSE(d.isEnabled(5075));
    ostrell::test::pressButton(&d, 2);
  });
  EXPECT_EQ(WinvwSettingString("SavedViews", "Names", "<none>", 512), "");
}

}  // namespace
