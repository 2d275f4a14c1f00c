// The viewer as a user drives it: real keys through the X server reach the
// accelerator table, and a real double click follows a link.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_print.h"
#include "afpviewer/winvw_view_state.h"
#include "outside/afp/driver/afp_printer_driver.h"
#include "platform/print/destinations.h"
#include "platform/print/printer_settings.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;

namespace {

// Runs the application's events for the given time, as no main loop turns during a test. It does
// not stop early when the awaited thing has happened, so each call costs its full time and the
// times must be long enough for keys and clicks to make the trip through the X server.
void inputIdle(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    // The true argument lets a yield inside another yield return quietly instead of raising an
    // error.
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    // The short sleep keeps the loop from using a whole processor while the X server has work to
    // do.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Four pages; the first links to the third by name over twips (1440, 1440, 1440, 720).
std::string inputDocument() {
  fx::AfpWriter w;
  w.beginDocument("INPUT");
  for (int p = 1; p <= 4; ++p) {
    // The third page carries the name the link looks for; the others are PAGE1, PAGE2 and PAGE4.
    w.beginPage(p == 3 ? "TARGET" : "PAGE" + std::to_string(p));
    w.textAt(1440, 4320, "Page " + std::to_string(p));
    if (p == 1) w.link(1440, 1440, 1440, 720, fx::LinkTarget{"Go", "", "", "TARGET"});
    w.endPage();
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Gives each test clean settings and a directory of its own, but leaves the start of the viewer to
// the test, since the tests open different documents. The shutdown is shared, so a test that stops
// at a failed assertion still closes the viewer.
class ViewerInput : public ostrell::test::GuiTest {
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
  ostrell::test::TempDir dir_;
  ostrell::ui::ScriptedAnswers answers_;
};

TEST_F(ViewerInput, KeysPageThroughTheHistoryAndADoubleClickFollowsALink) {
  const std::string path = dir_.write("input.afp", inputDocument()).string();
  ASSERT_TRUE(WinvwStartUp({"/L", path}));
  wxFrame* frame = WinvwFrameWindow();
  frame->SetSize(0, 0, 700, 900);
  frame->Raise();
  // Gives the window time for its first real paint, which opens the document; the port is checked
  // after it.
  inputIdle(500);
  ASSERT_NE(WinvwDoc().port, 0) << "the screen's paint opened the document";
  wxWindow* view = WinvwViewWindow();
  view->SetFocus();
  const wxRect r = view->GetScreenRect();
  wxUIActionSimulator input;
  input.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
  inputIdle(100);
  WinvwViewState& v = WinvwView();

  input.Char(WXK_END, wxMOD_CONTROL);  // LAST
  inputIdle(300);
  // Pages count from 0, so the last of the four is 3.
  EXPECT_EQ(v.currentPage, 3);
  input.Char(WXK_F7, wxMOD_ALT);  // GOBACK
  inputIdle(300);

  // Going back returns to the page shown before the jump, which is the first one and not the page
  // before the last.
  EXPECT_EQ(v.currentPage, 0);
  input.Char(WXK_F8, wxMOD_ALT);  // GOFORWARD
  inputIdle(300);
  EXPECT_EQ(v.currentPage, 3);
  input.Char(WXK_HOME, wxMOD_CONTROL);  // FIRST
  inputIdle(300);
  // The link is on the first page, so the double click below means nothing unless the view is
  // there.
  ASSERT_EQ(v.currentPage, 0);

  // The link's middle, (2160, 1800) twips, in the view's pixels.
  const long long extent = std::max(1, WinvwWindowExtent(v));
  // The view's origin counts in units of two twips, so 2160 becomes 1080. The extent is the width
  // in those units that the window shows: with an origin of 0, 6120 units over 612 pixels put the
  // point at pixel 108.
  const int x = static_cast<int>((1080LL - v.originX) * v.screenPixelsX / extent);
  // The height uses the horizontal scale too, as one scale serves both directions.
  const int y = static_cast<int>((900LL - v.originY) * v.screenPixelsX / extent);
  // The simulator works in screen coordinates, so the view's own corner is added.
  input.MouseMove(r.GetLeft() + x, r.GetTop() + y);
  inputIdle(100);
  input.MouseDblClick();
  inputIdle(500);
  // The target is the third page, index 2.
  EXPECT_EQ(v.currentPage, 2);
  EXPECT_TRUE(answers_.asked().empty());
}

// On the last page the filter reports the end at every paint; the scroll bar
// it sets again must not bring the next paint, or the idle viewer never rests.
TEST_F(ViewerInput, TheLastPageShownRestsWithoutPainting) {
  fx::AfpWriter w;
  w.beginDocument("ONE");
  // The size is in twips: 11 inches wide and 8.5 high.
  w.beginPage("ONLY", 15840, 12240);
  w.textAt(1440, 1440, "A single landscape page");
  w.endPage();
  w.endDocument();
  const auto bytes = w.bytes();
  const std::string path = dir_.write("one.afp", std::string(bytes.begin(), bytes.end())).string();
  ASSERT_TRUE(WinvwStartUp({"/L", path}));
  wxFrame* frame = WinvwFrameWindow();
  frame->SetSize(0, 0, 700, 900);
  frame->Raise();
  inputIdle(500);
  ASSERT_NE(WinvwDoc().port, 0);
  // Counting starts after the window has settled, so the paints that opened the document are left
  // out.
  int paints = 0;
  WinvwViewWindow()->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
    ++paints;
    // Skip passes the event on to the viewer's own handler; without it the view would not be
    // painted and the count would say nothing about the viewer.
    e.Skip();
  });
  inputIdle(1000);
  // One late paint is allowed; a viewer that set off its own repaints would count many more in the
  // second.
  EXPECT_LE(paints, 1) << "paints in a second of rest";
}

}  // namespace

namespace {

// The menus' keys reach the presentation dialogs.
TEST_F(ViewerInput, TheMenuKeysOpenThePresentationDialogs) {
  const std::string path = dir_.write("input.afp", inputDocument()).string();
  ASSERT_TRUE(WinvwStartUp({"/L", path}));
  wxFrame* frame = WinvwFrameWindow();
  frame->SetSize(0, 0, 700, 900);
  frame->Raise();
  inputIdle(500);
  WinvwViewWindow()->SetFocus();
  std::vector<std::string> shown;
  // Each dialog is noted by its title and cancelled at once, so the next menu key finds the frame
  // free again.
  ostrell::test::ExpectModal modal([&](wxDialog* dialog) {
    shown.push_back(dialog->GetTitle().utf8_string());
    return static_cast<int>(ostrell::ui::kIdCancel);
  });
  wxUIActionSimulator input;
  // Alt with the letter opens the menu, and the wait lets it appear before the second key picks
  // the entry.
  input.Char('o', wxMOD_ALT);
  inputIdle(300);
  input.Char('p');
  inputIdle(500);
  input.Char('o', wxMOD_ALT);
  inputIdle(300);
  input.Char('a');
  inputIdle(500);
  // The View menu's keys reach the presentation, the paper size, the zoom and the saved views.
  input.Char('v', wxMOD_ALT);
  inputIdle(300);
  input.Char('p');
  inputIdle(500);
  input.Char('v', wxMOD_ALT);
  inputIdle(300);
  input.Char('i');
  inputIdle(500);
  for (char key : {'z', 'v', 'g'}) {
    input.Char('v', wxMOD_ALT);
    inputIdle(300);
    input.Char(key);
    inputIdle(500);
  }
  // The order proves which menu was reached: the letter p gives Preferences under the first menu
  // and Presentation under View.
  EXPECT_EQ(shown, (std::vector<std::string>{"Preferences", "Presentation Attributes", "Presentation", "Paper Size",
                                             "Zoom", "Save View", "Get View"}));
}

// A click on the annotate button opens the notes; the Notes menu's keys close them.
TEST_F(ViewerInput, TheAnnotateButtonOpensTheNotesAndTheMenuKeysCloseThem) {
  const std::string path = dir_.write("input.afp", inputDocument()).string();
  ASSERT_TRUE(WinvwStartUp({"/L", path}));
  wxFrame* frame = WinvwFrameWindow();
  frame->SetSize(0, 0, 700, 900);
  frame->Raise();
  inputIdle(500);
  ASSERT_NE(WinvwDoc().port, 0);
  wxWindow* button = WinvwToolbarButton(580);
  // The null test comes first, so a missing button fails the check without being dereferenced.
  ASSERT_TRUE(button != nullptr && button->IsShown());
  const wxRect r = button->GetScreenRect();
  wxUIActionSimulator input;
  input.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
  inputIdle(100);
  input.MouseClick();
  inputIdle(500);
  EXPECT_TRUE(WinvwNotesAreOpen());
  // The click went to the toolbar, so the focus is put back on the view before the menu keys.
  WinvwViewWindow()->SetFocus();
  input.Char('n', wxMOD_ALT);
  inputIdle(300);
  input.Char('o');
  inputIdle(500);
  EXPECT_FALSE(WinvwNotesAreOpen());
  // Once the notes are closed, their file lies beside the document, under its full name with the
  // ending added.
  EXPECT_TRUE(std::filesystem::exists(path + ".not"));
}

// The copy-group menu's keys open the copy dialog of a page printed three times.
TEST_F(ViewerInput, TheCopyGroupKeysOpenTheCopyDialog) {
  fx::AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("F1THREE");
  // Three empty entries in the form definition make three copies of the one page, and this is
  // where the count of 3 below comes from.
  w.formDefinition("F1THREE", {{}, {}, {}});
  w.endResource("F1THREE");
  w.endResourceGroup();
  w.beginDocument("COPIES");
  w.beginPage("ONLY");
  w.textAt(1440, 1440, "Three copies");
  w.endPage();
  w.endDocument();
  const auto bytes = w.bytes();
  const std::string path = dir_.write("copies.afp", std::string(bytes.begin(), bytes.end())).string();
  ASSERT_TRUE(WinvwStartUp({"/L", path}));
  wxFrame* frame = WinvwFrameWindow();
  frame->SetSize(0, 0, 700, 900);
  frame->Raise();
  inputIdle(500);
  // The copy dialog depends on this count, so the test stops here if the form definition was not
  // taken up.
  ASSERT_EQ(WinvwView().copyGroupCount, 3);
  WinvwViewWindow()->SetFocus();
  int offered = 0;
  ostrell::test::ExpectModal modal([&](wxDialog* dialog) {
    // The list is counted inside the handler, while the dialog still exists. A dialog of another
    // kind leaves the count at 0 and fails the last check.
    if (auto* d = dynamic_cast<ostrell::ui::Dialog*>(dialog)) offered = d->count(5042);
    return static_cast<int>(ostrell::ui::kIdCancel);
  });
  wxUIActionSimulator input;
  input.Char('y', wxMOD_ALT);
  inputIdle(300);
  input.Char('y');
  inputIdle(500);
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(offered, 3);
}

// A real drag selects an area, a double click inside it fits it to the
// window, and the zoom's key and button open the zoom dialog.
TEST_F(ViewerInput, ADoubleClickInTheDraggedAreaZoomsToItAndTheZoomKeysOpenTheDialog) {
  const std::string path = dir_.write("input.afp", inputDocument()).string();
  ASSERT_TRUE(WinvwStartUp({"/L", path}));
  wxFrame* frame = WinvwFrameWindow();
  frame->SetSize(0, 0, 700, 900);
  frame->Raise();
  inputIdle(500);
  wxWindow* view = WinvwViewWindow();
  view->SetFocus();
  // The points are in the view's own pixels and are turned into screen positions for the
  // simulator; the drag covers 300 by 200 pixels.
  const wxPoint from = view->ClientToScreen(wxPoint(100, 300)), to = view->ClientToScreen(wxPoint(400, 500));
  wxUIActionSimulator input;
  input.MouseMove(from);
  inputIdle(100);
  // Press, move and release are separate steps with events run between them, so the viewer sees a
  // drag and not a single click.
  input.MouseDown();
  inputIdle(100);
  input.MouseMove(to);
  inputIdle(100);
  input.MouseUp();
  inputIdle(300);
  ASSERT_TRUE(WinvwView().hasSelectedArea());
  // Kept before the zoom, as the view's left edge is compared with it twice below.
  const int left = WinvwView().selectedArea[0];
  // This is the middle of the dragged area, (100 + 400) / 2 and (300 + 500) / 2, so the double
  // click falls well inside it.
  input.MouseMove(view->ClientToScreen(wxPoint(250, 400)));
  inputIdle(100);
  input.MouseDblClick();
  inputIdle(500);
  EXPECT_LT(WinvwView().zoomFactor, 1000) << "the area fills the window";
  EXPECT_EQ(WinvwView().originX, left);
  // Home takes the view to the area's corner while an area is selected.
  WinvwView().originX = WinvwView().originY = 0;
  // The origin was just set to 0 by hand, so the Home key has a visible distance to bring the view
  // back.
  view->SetFocus();
  input.Char(WXK_HOME);
  inputIdle(300);
  EXPECT_EQ(WinvwView().originX, left);

  int shown = 0;
  ostrell::test::ExpectModal modal([&](wxDialog* dialog) {
    // Counts by title, so another dialog opened by mistake does not make up for a missing zoom
    // dialog.
    if (dialog->GetTitle() == "Zoom") ++shown;
    return static_cast<int>(ostrell::ui::kIdCancel);
  });
  input.Char('z', wxMOD_CONTROL);
  inputIdle(500);
  wxWindow* button = WinvwToolbarButton(544);
  ASSERT_TRUE(button != nullptr && button->IsShown());
  const wxRect r = button->GetScreenRect();
  input.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
  inputIdle(100);
  input.MouseClick();
  inputIdle(500);
  // One from the key and one from the button.
  EXPECT_EQ(shown, 2);
}

// The File menu's keys reach the print dialog, the printer set-up and the
// extraction's scope dialog.
TEST_F(ViewerInput, TheFileMenuKeysOpenThePrintAndExtractDialogs) {
  const std::string path = dir_.write("input.afp", inputDocument()).string();
  ASSERT_TRUE(WinvwStartUp({"/L", path}));
  wxFrame* frame = WinvwFrameWindow();
  frame->SetSize(0, 0, 700, 900);
  frame->Raise();
  inputIdle(500);
  WinvwViewWindow()->SetFocus();
  std::vector<std::string> shown;
  ostrell::test::ExpectModal modal([&](wxDialog* dialog) {
    shown.push_back(dialog->GetTitle().utf8_string());
    return static_cast<int>(ostrell::ui::kIdCancel);
  });
  wxUIActionSimulator input;
  // Each round opens the File menu afresh, because picking an entry closes it.
  for (char key : {'p', 's', 't'}) {
    input.Char('f', wxMOD_ALT);
    inputIdle(300);
    input.Char(key);
    inputIdle(500);
  }
  // All three are cancelled by the handler, so nothing is printed or extracted; the test is about
  // the keys reaching the right dialogs.
  EXPECT_EQ(shown, (std::vector<std::string>{"Print", "Printer Setup", "Extract"}));
}

// The File menu's keys reach both exports: each asks for its file.
TEST_F(ViewerInput, TheFileMenuKeysExportAnOverlayAndAPageSegment) {
  const std::string path = dir_.write("input.afp", inputDocument()).string();
  ASSERT_TRUE(WinvwStartUp({"/L", path}));
  // The AFP printer must be installed before the exports are started, as the print request below
  // names it.
  ostrell::afpdrv::install();
  WinvwPrintReq().printerName =
      std::string(ostrell::afpdrv::kPrinterName) + WinvwPrinterSeparator() + ostrell::afpdrv::kPort;
  wxFrame* frame = WinvwFrameWindow();
  frame->SetSize(0, 0, 700, 900);
  frame->Raise();
  inputIdle(500);
  WinvwViewWindow()->SetFocus();
  ostrell::ui::ScriptedFileAnswers files;
  const std::filesystem::path overlay = dir_.path() / "key.oly";
  files.push(overlay.string());
  // The answers are used in order: the overlay gets a file, and the page segment is cancelled, so
  // one test covers both outcomes.
  files.pushCancel();
  wxUIActionSimulator input;
  for (char key : {'e', 'g'}) {
    input.Char('f', wxMOD_ALT);
    inputIdle(300);
    input.Char(key);
    // Longer than the other waits, because the overlay export writes its file within this time.
    inputIdle(800);
  }
  ASSERT_EQ(files.asked().size(), 2u);
  EXPECT_EQ(files.asked()[0].title, "Export Overlay");
  EXPECT_EQ(files.asked()[1].title, "Export Page Segment");
  EXPECT_TRUE(std::filesystem::exists(overlay));
  // Neither the finished export nor the cancelled one may bring up a message.
  EXPECT_TRUE(answers_.asked().empty());
  // Takes the printer installed above out again, so that later tests do not find it among the
  // destinations.
  ostrell::print::removeDestination(ostrell::afpdrv::kPrinterName);
}

// A real click on the abort dialog's Cancel stops a running print job.
TEST_F(ViewerInput, ClickingCancelInTheAbortDialogStopsThePrintJob) {
  const std::string path = dir_.write("input.afp", inputDocument()).string();
  ASSERT_TRUE(WinvwStartUp({"/L", path}));
  wxFrame* frame = WinvwFrameWindow();
  frame->SetSize(0, 0, 700, 900);
  frame->Raise();
  inputIdle(500);
  // The document is scanned before printing starts, as no later step in this test does it.
  WinvwScanDocument();
  const std::filesystem::path out = dir_.path() / "job.pdf";
  ostrell::print::PrinterSettings file;
  // Sending the job to a file makes the effect of the cancel visible: the check at the end looks
  // for this path.
  file.outputFile = out.string();
  WinvwPrintRequest& r = WinvwPrintReq();
  r.printerName =
      std::string(ostrell::print::kFilePrinterName) + WinvwPrinterSeparator() + ostrell::print::kFilePrinterPort;
  r.deviceSettings = file.toBytes();
  r.settingsDevice = ostrell::print::kFilePrinterName;
  r.scope = 1;
  // Five copies of four pages would make 20 sheets, which leaves plenty of job to cut short and
  // gives the upper bound checked below.
  r.copies = 5;
  int sheets = 0;
  wxUIActionSimulator input;
  WinvwPrinting().onSheet = [&](int) {
    // Acts on the second sheet and on no other, so the job is surely under way and the button is
    // clicked once.
    if (++sheets != 2) return;
    wxWindow* cancel = WinvwPrinting().abortDialog->FindWindow(ostrell::ui::windowId(ostrell::ui::kIdCancel));
    // A failed assertion here leaves the callback, not the test; the job then runs on and the
    // sheet count below fails as well.
    ASSERT_NE(cancel, nullptr);
    const wxRect at = cancel->GetScreenRect();
    input.MouseMove(at.GetLeft() + at.GetWidth() / 2, at.GetTop() + at.GetHeight() / 2);
    input.MouseClick();
    // Gives the click time to arrive from the X server. No events are run here, so it is the print
    // job that must pick it up when it goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  answers_.push(ostrell::ui::kIdOk);
  // The call runs the whole job and returns after the abort; its result is 1 in this case.
  EXPECT_EQ(WinvwPrintPages(frame, nullptr), 1);
  EXPECT_GE(sheets, 2);
  // A lower bound of 2 and an upper one of 20 are used because the exact sheet depends on when the
  // click is noticed.
  EXPECT_LT(sheets, 20) << "the job stopped early";
  EXPECT_FALSE(std::filesystem::exists(out)) << "an aborted job leaves no file";
  // One message box comes up in the whole run, and the answer pushed before the job is meant for
  // it.
  EXPECT_EQ(answers_.asked().size(), 1u);
}

}  // namespace
