// The viewer's frame under Xvfb: the status line's help while a menu is open
// or the pointer rests on a toolbar button, the toolbar's faces, the
// copy-group item, the mouse in the view (area and text selection, panning,
// dropped files), the look of the selected area and the settings written at
// the end.
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_command_line.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_look.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/gdi/device_context.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace gdi = ostrell::gdi;
namespace ui = ostrell::ui;

namespace {

// The section in which the viewer keeps its own settings. Tests write here before a start to
// preset a value and read here afterwards to see what was stored.
constexpr const char* kFrameSettingsKey = "Software\\Norvane\\Pellary\\Default\\Settings";

// Pages with a bar across the top and a line of text; with two copy groups
// when asked.
std::string frameTestDocument(int pages, bool twoCopyGroups) {
  ostrell::test::afp::AfpWriter w;
  // The form definition travels inside the file, in a resource group that comes before the
  // document. Its two empty entries are the two copy groups.
  if (twoCopyGroups) {
    w.beginResourceGroup();
    w.beginResource("F1TWO");
    w.formDefinition("F1TWO", {{}, {}});
    w.endResource("F1TWO");
    w.endResourceGroup();
  }
  w.beginDocument("FRAME");
  for (int p = 1; p <= pages; ++p) {
    w.beginPage("PAGE" + std::to_string(p));
    // Two of these units make one page unit, and ten page units make one pixel in the view
    // startOpen sets up. On page 1 the bar therefore runs from pixel 72 to 144 across, and its
    // height of 288 is about 14 pixels. It grows longer with the page number.
    w.rule(1440, 1440, 1440 * p, 288);
    w.textAt(1440, 2880, "Page " + std::to_string(p));
    w.endPage();
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Hands a made-up mouse event straight to the window's handlers, which have run by the time this
// returns. The event carries a position but no button state, so a held button is made known only
// by the press sent before it.
void frameTestMouse(wxWindow* w, wxEventType type, int x, int y) {
  wxMouseEvent e(type);
  e.SetPosition(wxPoint(x, y));
  e.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(e);
}

// A drag of the left button from one point to another through the view's handlers.
void frameTestDrag(int x0, int y0, int x1, int y1) {
  wxWindow* view = WinvwViewWindow();
  // One move leads straight to the end point, and the release comes at the same place. Tests that
  // need steps in between send the events themselves.
  frameTestMouse(view, wxEVT_LEFT_DOWN, x0, y0);
  frameTestMouse(view, wxEVT_MOTION, x1, y1);
  frameTestMouse(view, wxEVT_LEFT_UP, x1, y1);
}

std::string frameStored(const char* key) {
  // A missing value reads as an empty string, so this cannot tell one from the other.
  return ostrell::Registry(ostrell::Hive::User).readString(kFrameSettingsKey, key).value_or("");
}

class ViewerFrame : public ostrell::test::GuiTest {
 protected:
  // Prepares the store and a four-page document but does not start the viewer, because tests first
  // preset settings and choose their own arguments.
  void SetUp() override {
    GuiTest::SetUp();
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    doc_ = dir_.write("frame.afp", frameTestDocument(4, false)).string();
  }
  void TearDown() override {
    WinvwShutDown();
    ostrell::test::processPending();
    // The last test points this variable at a file that makes writes fail. Left set, it would
    // spoil the tests run after it in the same process.
    unsetenv("OSTRELL_MACHINE_SETTINGS");
    GuiTest::TearDown();
  }
  // Starts on the document and opens it with a paint of a 612 by 900 view
  // (ten page units a pixel: the sheet is 6120 wide).
  void startOpen(std::vector<std::string> args) {
    ASSERT_TRUE(WinvwStartUp(args));
    // The real resize and its events go first and the view's size is fixed by hand afterwards, so
    // the pixel arithmetic of the tests does not depend on the frame's borders or bars.
    WinvwFrameWindow()->SetSize(0, 0, 700, 1000);
    ostrell::test::processPending();
    WinvwViewState& v = WinvwView();
    v.clientWidth = 612;
    v.clientHeight = 900;
    paintView();
    ASSERT_NE(WinvwDoc().port, 0) << "the paint opened the document";
  }
  // Paints off screen at 96 dots an inch and hands back the picture for pixel checks. Tests also
  // call it for its effects: it opens a pending document and brings the status line and the
  // toolbar up to date.
  gdi::Bitmap paintView() {
    const WinvwViewState& v = WinvwView();
    gdi::Bitmap bitmap(v.clientWidth, v.clientHeight);
    gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
    WinvwPaintView(memory.dc());
    return bitmap;
  }
  // Sets the selected area as left, top, right and bottom in page units, not pixels.
  static void area(int l, int t, int r, int b) {
    int* a = WinvwView().selectedArea;
    a[0] = l;
    a[1] = t;
    a[2] = r;
    a[3] = b;
  }
  // Copies the four edges into a vector so that one comparison covers them all.
  static std::vector<int> selected() {
    const int* a = WinvwView().selectedArea;
    return {a[0], a[1], a[2], a[3]};
  }

  ostrell::test::TempDir dir_;
  std::string doc_;
  ui::ScriptedAnswers answers_;
};

TEST_F(ViewerFrame, AMenuItemOrAButtonShowsItsHelpInPlaceOfTheFields) {
  startOpen({"/L", doc_});
  wxFrame* frame = WinvwFrameWindow();
  const auto shown = [](int id) { return WinvwStatusField(id) != nullptr && WinvwStatusField(id)->IsShown(); };
  EXPECT_FALSE(shown(101));
  // The menu knows its items by window id, so the command number has to go through ui::windowId.
  // The closing event below needs no item.
  wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, ui::windowId(601));
  frame->GetEventHandler()->ProcessEvent(highlight);
  EXPECT_TRUE(shown(101));
  EXPECT_EQ(WinvwStatusText(101), "Shows or hides the toolbar.");
  for (int id : {102, 103, 104, 105}) EXPECT_FALSE(shown(id)) << id;
  wxMenuEvent closed(wxEVT_MENU_CLOSE, 0);
  frame->GetEventHandler()->ProcessEvent(closed);
  EXPECT_FALSE(shown(101));
  EXPECT_EQ(WinvwStatusText(101), "");
  for (int id : {102, 103, 104, 105}) EXPECT_TRUE(shown(id)) << id;

  // The view's name follows the colon of its section; a chosen group replaces 2124.
  WinvwView().viewSection = "View:Totals: East";
  WinvwView().selectedGroup = "GROUP002";
  WinvwView().zoomFactor = 333;
  paintView();
  // Only the part up to the first colon is dropped; the second colon belongs to the name.
  EXPECT_EQ(WinvwStatusText(103), "Totals: East");
  EXPECT_EQ(WinvwStatusText(104), "GROUP002");
  EXPECT_EQ(WinvwStatusText(105), "300%");

  // Moving across the buttons: each button's help once per entry.
  const int before = WinvwHelpLoads();
  for (int i = 0; i < 3; ++i) frameTestMouse(WinvwToolbarButton(501), wxEVT_MOTION, 3 + i, 3);
  EXPECT_EQ(WinvwHelpLoads(), before + 1);
  EXPECT_EQ(WinvwStatusText(101), "Opens a document.");
  frameTestMouse(WinvwToolbarButton(544), wxEVT_MOTION, 3, 3);
  frameTestMouse(WinvwToolbarButton(544), wxEVT_MOTION, 4, 3);
  EXPECT_EQ(WinvwHelpLoads(), before + 2);
  EXPECT_EQ(WinvwStatusText(101), "Zooms in or out.");
  frameTestMouse(WinvwViewWindow(), wxEVT_MOTION, 40, 40);
  EXPECT_FALSE(shown(101)) << "off the buttons the fields come back";
  frameTestMouse(WinvwToolbarButton(501), wxEVT_MOTION, 3, 3);
  EXPECT_EQ(WinvwHelpLoads(), before + 3) << "a new entry loads it again";
  ostrell::test::pictureForDeveloper(frame, "viewer_frame_button_help");

  // While a command's dialog runs the help field tells what it is for.
  std::string during;
  {
    ostrell::test::ExpectModal about([&](wxDialog*) {
      // The text has to be read while the dialog is open, since closing it clears the help field
      // again.
      during = WinvwStatusText(101);
      return ui::kIdOk;
    });
    ui::sendCommandEvent(frame, 706);
    EXPECT_EQ(about.count(), 1);
  }
  EXPECT_EQ(during, "Tells about the viewer.");
  EXPECT_FALSE(shown(101)) << "closing the dialog brings the fields back";
  EXPECT_TRUE(shown(102));
}

TEST_F(ViewerFrame, APressedFaceLiesOnePixelRightAndBelowARaisedOne) {
  wxBitmap face(8, 6);
  {
    // The inner scope ends the memory DC, which releases the bitmap; it must not stay selected
    // while it is drawn or converted elsewhere. firstRed does the same with its target.
    wxMemoryDC dc(face);
    dc.SetBackground(*wxRED_BRUSH);
    dc.Clear();
  }
  const auto firstRed = [&face](bool pressed) {
    wxBitmap target(24, 22);
    {
      wxMemoryDC dc(target);
      WinvwDrawToolbarButton(dc, wxRect(0, 0, 24, 22), pressed, face);
    }
    const wxImage image = target.ConvertToImage();
    // Scanning by rows from the top makes the first red pixel the face's upper left corner.
    // Without any red the result is (-1, -1), which fails the check on the raised face.
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x)
        if (image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 0 && image.GetBlue(x, y) == 0) return wxPoint(x, y);
    return wxPoint(-1, -1);
  };
  const wxPoint raised = firstRed(false), pressed = firstRed(true);
  // The face is centred: (24 - 8) / 2 = 8 across and (22 - 6) / 2 = 8 down.
  EXPECT_EQ(raised, wxPoint(8, 8));
  EXPECT_EQ(pressed, wxPoint(raised.x + 1, raised.y + 1));
}

TEST_F(ViewerFrame, GreyFacesTakeTheButtonsPlacesAndNextPageKeepsTheFocusInTheFrame) {
  startOpen({"/L", "/P:3", doc_});
  // The drawn buttons are the template's, with its places and hidden faces.
  EXPECT_TRUE(WinvwToolbarButton(566)->IsShown());
  // A grey face is a button of its own, numbered 20000 above the one it stands in for, and only
  // one of the two is shown.
  EXPECT_FALSE(WinvwToolbarButton(20566)->IsShown());
  wxWindow* open = WinvwToolbarButton(501);
  EXPECT_FALSE(open->AcceptsFocus());
  // On the screen too the pressed face lies one pixel right and below.
  const wxImage raisedShot = ostrell::test::captureWindow(open);
  // The picture is taken between press and release, while the button is down. The release falls
  // far outside the button so that it does not count as a click and open a dialog.
  frameTestMouse(open, wxEVT_LEFT_DOWN, 2, 2);
  const wxImage pressedShot = ostrell::test::captureWindow(open);
  frameTestMouse(open, wxEVT_LEFT_UP, -50, -50);
  ASSERT_TRUE(raisedShot.IsOk() && pressedShot.IsOk());
  const wxBitmap face = ui::loadBitmap("zypwopen");
  // Works out where the raised face begins: centred inside a border of one pixel, with halves
  // rounded up. A face 8 wide on a button 24 wide gives 1 + (24 - 2 - 8 + 1) / 2 = 8, as in the
  // test of the drawing routine.
  const int left = 1 + (raisedShot.GetWidth() - 2 - face.GetWidth() + 1) / 2;
  const int top = 1 + (raisedShot.GetHeight() - 2 - face.GetHeight() + 1) / 2;
  int differing = 0;
  for (int y = top; y < top + face.GetHeight(); ++y)
    for (int x = left; x < left + face.GetWidth(); ++x)
      if (raisedShot.GetRed(x, y) != pressedShot.GetRed(x + 1, y + 1) ||
          raisedShot.GetBlue(x, y) != pressedShot.GetBlue(x + 1, y + 1))
        ++differing;
  EXPECT_EQ(differing, 0);
  // The last page: NEXTPAGE turns to its grey face in the same place.
  const wxPoint nextAt = WinvwToolbarButton(566)->GetPosition();
  // Page index 3 counts as the last only once the end of the document is known, so that is made
  // sure of before the page is set by hand.
  ASSERT_TRUE(WinvwView().endKnown);
  WinvwView().currentPage = 3;
  paintView();
  ostrell::test::processPending();
  EXPECT_FALSE(WinvwToolbarButton(566)->IsShown());
  EXPECT_TRUE(WinvwToolbarButton(20566)->IsShown());
  EXPECT_EQ(WinvwToolbarButton(20566)->GetPosition(), nextAt);
  // A click on the grey next-page face leaves the keys with the view.
  wxWindow* grey = WinvwToolbarButton(20566);
  frameTestMouse(grey, wxEVT_LEFT_DOWN, 4, 4);
  frameTestMouse(grey, wxEVT_LEFT_UP, 4, 4);
  ostrell::test::processPending();
  EXPECT_EQ(wxWindow::FindFocus(), WinvwViewWindow());
  ostrell::test::pictureForDeveloper(WinvwFrameWindow(), "viewer_frame_last_page");
}

// A check item chosen on the menu turns its mark over before the command
// comes; the bars and the save switch still go the right way.
TEST_F(ViewerFrame, ChoosingACheckItemOnTheMenuTogglesItsBarOnce) {
  startOpen({"/L", doc_});
  wxFrame* frame = WinvwFrameWindow();
  wxMenuBar* bar = frame->GetMenuBar();
  const wxRect client(wxPoint(0, 0), frame->GetClientSize());
  for (int id : {601, 602, 600}) {
    // Clearing the mark first imitates what the menu does before it sends the command. A handler
    // that turned the mark over once more would leave it checked.
    bar->Check(ui::windowId(id), false);
    ui::sendCommandEvent(frame, id);
    ostrell::test::processPending();
    EXPECT_FALSE(bar->IsChecked(ui::windowId(id))) << id;
  }
  // The viewer is still running here, so the commands themselves must have stored the values,
  // without waiting for the end.
  EXPECT_EQ(frameStored("ShowToolbar"), "FALSE");
  EXPECT_EQ(frameStored("ShowStatusLine"), "FALSE");
  EXPECT_EQ(frameStored("SaveSettingsOnExit"), "FALSE");
  EXPECT_EQ(WinvwViewWindow()->GetRect(), client) << "without both bars the view fills the frame";
  ostrell::test::pictureForDeveloper(frame, "viewer_frame_without_bars");
}

TEST_F(ViewerFrame, TheCopyGroupItemComesWithTwoGroupsAndGoesWithOne) {
  const std::string two = dir_.write("two.afp", frameTestDocument(2, true)).string();
  startOpen({"/L", two});
  wxMenuBar* bar = WinvwFrameWindow()->GetMenuBar();
  const wxMenuItem* item = bar->FindItem(ui::windowId(594));
  ASSERT_NE(item, nullptr) << "two copy groups";
  EXPECT_TRUE(item->GetBitmap().IsOk()) << "the CopyX bitmap";
  EXPECT_TRUE(WinvwCommandEnabled(594));
  // Counted while the item is there: the menu bar loses a whole menu along with it, as the check
  // at the end shows.
  const size_t menus = bar->GetMenuCount();
  ostrell::test::pictureForDeveloper(WinvwFrameWindow(), "viewer_frame_copy_group");

  // A drop of a document with one group takes it away.
  // The event owns the names it carries.
  wxDropFilesEvent drop(wxEVT_DROP_FILES, 1, new wxString[1]{wxString::FromUTF8(doc_)});
  WinvwViewWindow()->GetEventHandler()->ProcessEvent(drop);
  // The drop only names the next document. It is opened by this paint, and the item can go only
  // once the new document's copy groups are known.
  paintView();
  EXPECT_EQ(bar->FindItem(ui::windowId(594)), nullptr);
  EXPECT_EQ(bar->GetMenuCount(), menus - 1);
}

TEST_F(ViewerFrame, ALeftDragSelectsAnAreaOnlyRightAndDownAndMoreThanTenPixels) {
  startOpen({"/L", doc_});
  wxWindow* view = WinvwViewWindow();
  frameTestMouse(view, wxEVT_LEFT_DOWN, 100, 100);
  frameTestMouse(view, wxEVT_MOTION, 150, 140);
  // The band is kept in window pixels, whereas the selected area below is in page units, ten to
  // the pixel.
  EXPECT_EQ(WinvwRubberBand(), std::optional(gdi::Rect{100, 100, 150, 140}));
  frameTestMouse(view, wxEVT_MOTION, 90, 140);
  EXPECT_FALSE(WinvwRubberBand()) << "no band left of the start";
  // The move to the left hid the band but did not end the drag. Only the release point decides: 11
  // pixels from 100 give 1110.
  frameTestMouse(view, wxEVT_LEFT_UP, 111, 111);
  EXPECT_FALSE(WinvwRubberBand());
  EXPECT_EQ(selected(), (std::vector<int>{1000, 1000, 1110, 1110})) << "11 pixels right and down select";

  // The first two end exactly 10 pixels from the start on one axis, which is not yet enough. The
  // other two end left of the start or above it. One failing axis is enough to refuse the drag.
  struct Case {
    int x, y;
  } keep[] = {{110, 200}, {200, 110}, {50, 200}, {200, 50}};
  for (const Case& c : keep) {
    frameTestDrag(100, 100, c.x, c.y);
    EXPECT_EQ(selected(), (std::vector<int>{1000, 1000, 1110, 1110})) << c.x << "," << c.y << " keeps the old area";
  }
  frameTestDrag(300, 400, 5000, 5000);
  // The end is cut to the view, 612 by 900 pixels, which gives 6120 and 9000. The lower limit is
  // the window's edge and not the sheet's.
  EXPECT_EQ(selected(), (std::vector<int>{3000, 4000, 6120, 9000})) << "past the edge the area ends at the edge";

  // The click that activates the viewer selects nothing.
  wxActivateEvent off(wxEVT_ACTIVATE, false);
  WinvwFrameWindow()->GetEventHandler()->ProcessEvent(off);
  frameTestDrag(20, 20, 80, 80);
  EXPECT_EQ(selected(), (std::vector<int>{3000, 4000, 6120, 9000}));
  // Undoes the deactivation, so that the drag that follows draws its band again.
  wxActivateEvent on(wxEVT_ACTIVATE, true);
  WinvwFrameWindow()->GetEventHandler()->ProcessEvent(on);

  // The band on the screen, for the developer.
  frameTestMouse(view, wxEVT_LEFT_DOWN, 60, 60);
  frameTestMouse(view, wxEVT_MOTION, 300, 200);
  ostrell::test::pictureForDeveloper(WinvwFrameWindow(), "viewer_frame_rubber_band");
  frameTestMouse(view, wxEVT_LEFT_UP, 300, 200);
}

TEST_F(ViewerFrame, TextSelectionGoesToTheDriverAndKeepsTheArea) {
  // Must be stored before the start for the viewer to find it.
  ostrell::Registry(ostrell::Hive::User).writeString("Software\\Norvane\\Pellary\\Default\\Misc", "TextSelect", "TRUE");
  startOpen({"/L", doc_});
  // A known area is set beforehand, so that a drag wrongly taken for an area selection would show
  // as a change.
  area(100, 100, 500, 500);
  // "Page 1" stands on a baseline at 720, 1440 page units: 72, 144 pixels.
  frameTestDrag(74, 140, 100, 140);
  EXPECT_EQ(selected(), (std::vector<int>{100, 100, 500, 500}));
  // The driver hands out a buffer that the caller must give back through the driver's own
  // ODWFreeMem, with the same driver handle, as is done at the end.
  char* text = WinvwLibs().o.ODWTTGetTextBuffer(WinvwDoc().driver);
  ASSERT_NE(text, nullptr) << "the driver selected text";
  // rfind with position 0 tests for a beginning. How many letters the drag takes in depends on the
  // font's widths, so only the first two are required.
  EXPECT_EQ(std::string(text).rfind("Pa", 0), 0u) << text;
  WinvwLibs().o.ODWFreeMem(WinvwDoc().driver, text);
}

TEST_F(ViewerFrame, ARightDragPansOneAxisFrom31UnitsAndBothButtonsCancel) {
  startOpen({"/L", doc_});
  wxWindow* view = WinvwViewWindow();
  WinvwViewState& v = WinvwView();
  frameTestMouse(view, wxEVT_RIGHT_DOWN, 200, 200);
  // 3 and 2 pixels are 30 and 20 page units, both under the limit of 31. The starting point stays
  // at the press, so small moves add up.
  frameTestMouse(view, wxEVT_MOTION, 203, 202);
  EXPECT_EQ(v.originX, 0) << "30 units: nothing";
  EXPECT_EQ(v.originY, 0);
  frameTestMouse(view, wxEVT_MOTION, 205, 202);
  // Measured from the press, 205 - 200 = 5 pixels or 50 units. The sheet follows the pointer to
  // the right, hence the negative origin.
  EXPECT_EQ(v.originX, -50) << "50 units pan that axis";
  EXPECT_EQ(v.originY, 0) << "20 units do not";
  frameTestMouse(view, wxEVT_MOTION, 205, 210);
  EXPECT_EQ(v.originX, -50) << "the pointer did not move across";
  // The pan before moved the starting point to (205, 202) on both axes, so the drag down counts 8
  // pixels and not 10, and the 20 units not panned then are dropped.
  EXPECT_EQ(v.originY, -80);
  frameTestMouse(view, wxEVT_RIGHT_UP, 205, 210);
  EXPECT_FALSE(view->HasCapture());

  // Both buttons: the next move ends both.
  area(0, 0, 0, 0);
  frameTestMouse(view, wxEVT_LEFT_DOWN, 100, 100);
  frameTestMouse(view, wxEVT_RIGHT_DOWN, 100, 100);
  // A move this long would both pan and select if either button still counted. The origin, the
  // empty area and the released capture together show that both drags ended.
  frameTestMouse(view, wxEVT_MOTION, 300, 300);
  frameTestMouse(view, wxEVT_LEFT_UP, 300, 300);
  frameTestMouse(view, wxEVT_RIGHT_UP, 300, 300);
  EXPECT_EQ(v.originX, -50);
  EXPECT_EQ(v.originY, -80);
  EXPECT_FALSE(v.hasSelectedArea());
  EXPECT_FALSE(view->HasCapture());
}

TEST_F(ViewerFrame, ADropOpensTheFirstFileAndNothingWhenOpeningIsBarred) {
  const std::string other = dir_.write("other.afp", frameTestDocument(2, false)).string();
  // Builds a new array on each call, because every drop event takes over and frees the one it is
  // given.
  const auto threeFiles = [&] {
    return new wxString[3]{wxString::FromUTF8(other), wxString::FromUTF8(doc_), wxString::FromUTF8(doc_)};
  };
  {
    startOpen({"/L", "/F:F1NONE", doc_});
    wxDropFilesEvent drop(wxEVT_DROP_FILES, 3, threeFiles());
    WinvwViewWindow()->GetEventHandler()->ProcessEvent(drop);
    EXPECT_EQ(WinvwDoc().pendingPath, other);
    EXPECT_EQ(WinvwDoc().port, 0) << "the drop closed the document; the paint opens the new one";
    // The form definition from the command line was meant for the first document, and the drop
    // clears it.
    EXPECT_TRUE(WinvwStart().formDefinition.empty());
    paintView();
    EXPECT_EQ(WinvwView().knownPageCount >= 1, true);
    EXPECT_NE(WinvwFrameWindow()->GetTitle().utf8_string().find("other.afp"), std::string::npos);
    // The viewer must be shut down before it can be started again with other arguments in the same
    // test.
    WinvwShutDown();
  }
  startOpen({"/L", "/N", doc_});
  wxDropFilesEvent drop(wxEVT_DROP_FILES, 3, threeFiles());
  // Sent to the frame this time; the drops above went to the view.
  WinvwFrameWindow()->GetEventHandler()->ProcessEvent(drop);
  EXPECT_EQ(WinvwDoc().pendingPath, doc_) << "/N: the drop does nothing";
  EXPECT_NE(WinvwDoc().port, 0);
}

TEST_F(ViewerFrame, TheLookRecordDrawsTheMediaTheFillAndTheBorder) {
  startOpen({"/L", doc_});
  const gdi::Colour white = WinvwColourValue(kWhite);
  struct Case {
    int flags, border, media, selectArea;
    gdi::Colour mediaPixel, fillPixel, borderPixel;
    bool barOutsideArea;
    const char* why;
  } cases[] = {
      {0x130D, kBlack, kWhite, kWhite, white, white, WinvwColourValue(kBlack), true, "the start's look"},
      {0x130D, kBlue, kRed, kYellow, WinvwColourValue(kRed), WinvwColourValue(kYellow), WinvwColourValue(kBlue), true,
       "colours"},
      {0x130F, kGreen, kGrey, kWhite, WinvwColourValue(kGrey), white, WinvwColourValue(kGreen), false,
       "only the area is drawn"},
  };
  // The area lies below the bar of page 1 (rows 72 to 86) and holds no text.
  area(1000, 3000, 4000, 6000);
  for (const Case& c : cases) {
    WinvwSelectionLook& look = WinvwLook();
    look.flags = c.flags;
    look.border = c.border;
    look.media = c.media;
    look.selectArea = c.selectArea;
    const gdi::Bitmap b = paintView();
    // 880 pixels down is 8800 page units, beyond the end of the sheet but still inside the view of
    // 900, so only the media colour can be there.
    EXPECT_EQ(b.pixel(300, 880), c.mediaPixel) << c.why << ": below the sheet";
    EXPECT_EQ(b.pixel(250, 450), c.fillPixel) << c.why << ": inside the area";
    EXPECT_EQ(b.pixel(100, 450), c.borderPixel) << c.why << ": the thick border";
    // The point lies inside the bar, so a low red value means the bar was drawn.
    EXPECT_EQ(gdi::red(b.pixel(100, 78)) < 80, c.barOutsideArea) << c.why << ": the bar above the area";
    if (c.flags == 0x130D && c.border == kBlue) b.writePng((dir_.path() / "look.png").string());
  }
}

TEST_F(ViewerFrame, TheEndWritesTheViewAndAFailedWriteShows1331Once) {
  ostrell::Registry(ostrell::Hive::User).writeString(kFrameSettingsKey, "MediaColor", "Red");
  // A marker unlike the position set below, so that an unwanted write of the window's place would
  // show.
  ostrell::Registry(ostrell::Hive::User).writeString(kFrameSettingsKey, "WindowPosX", "77");
  startOpen({"/L", doc_});
  WinvwDoc().instance = 1;
  WinvwFrameWindow()->SetSize(20, 30, 640, 480);
  ostrell::test::processPending();
  // Read before the window is closed, and taken from the frame itself, as it need not have got
  // exactly the size asked for.
  const wxRect at = WinvwFrameWindow()->GetRect();
  WinvwFrameWindow()->Close();
  ostrell::test::processPending();
  EXPECT_EQ(frameStored("MediaColor"), "Red");
  // Nothing was stored for this value or the next ones, so they are the viewer's own defaults
  // written out, while the preset media colour comes back unchanged.
  EXPECT_EQ(frameStored("MarkColor"), "Yellow");
  EXPECT_EQ(frameStored("SelectBorderSize"), "THICK");
  EXPECT_EQ(frameStored("PageToPageView"), "CurrentView");
  EXPECT_EQ(frameStored("TextFidelity"), "LINE");
  EXPECT_EQ(frameStored("WindowSizeX"), std::to_string(at.width));
  EXPECT_EQ(frameStored("WindowPosX"), "77") << "a second instance leaves the place alone";
  EXPECT_TRUE(answers_.asked().empty());
  WinvwShutDown();

  // Every write fails: the first shows the store's message and ends the sequence.
  startOpen({"/L", doc_});
  // A plain file stands where a directory is needed, so nothing can be stored beneath it. It is
  // put in place after the start, and moving the key path to the machine hive sends the closing
  // writes there.
  const std::string notADirectory = dir_.write("machine-hive", "").string();
  setenv("OSTRELL_MACHINE_SETTINGS", notADirectory.c_str(), 1);
  WinvwPaths().keyPath = "HKEY_LOCAL_MACHINE\\Software\\Norvane\\Pellary\\Default";
  WinvwFrameWindow()->Close();
  ostrell::test::processPending();
  // The end writes many values, so a single message shows that the sequence stopped at the first
  // failure.
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("could not be stored"), std::string::npos) << answers_.asked()[0].text;
}

}  // namespace
