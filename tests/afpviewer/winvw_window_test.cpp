// The viewer's windows driven in-process under Xvfb: start-up and shut-down,
// the lazy open and close, the paint with and without the page cache (read
// back off-screen), the scan with its notice, the thumb drag, the command
// letters, the about box, a right-to-left KVXRES2 and a port library that
// lacks an entry point.
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_page_cache.h"
#include "afpviewer/winvw_paint.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/gdi/device_context.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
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

// Pages with a black bar across the top whose length tells the page apart.
std::string report(int pages) {
  fx::AfpWriter w;
  w.beginDocument("REPORT");
  for (int p = 1; p <= pages; ++p) {
    w.beginPage("PAGE" + std::to_string(p));
    // At 1440 units an inch the bar starts one inch in and down, is a fifth of an inch high and p
    // inches long. Page 6 ends at seven inches, so its bar still fits on a letter sheet.
    w.rule(1440, 1440, 1440 * p, 288);
    w.textAt(1440, 2880, "Page " + std::to_string(p));
    w.endPage();
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Fixture that starts the real viewer with command-line arguments and checks it through its
// process-wide state, its wx windows and pixels painted into a bitmap. The usual order is start(),
// size(), paint(): start-up only notes the document's path, and the first paint opens it. Settings
// a test depends on are written to the registry before start(), which reads them. Message boxes,
// file dialogs and other modal dialogs are answered from scripts set up beforehand, so none waits
// for a user.
class ViewerWindow : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    // A fresh profile for each test; without it a stored setting such as the LOGO mark would carry
    // over and change the next start-up.
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    doc_ = dir_.write("report.afp", report(6)).string();
  }
  void TearDown() override {
    // Also runs after tests that have shut the viewer down themselves, so WinvwShutDown has to
    // accept a second call.
    WinvwShutDown();
    ostrell::test::processPending();
    GuiTest::TearDown();
  }
  bool start(std::vector<std::string> args) { return WinvwStartUp(args); }
  // What a paint of the view draws, read off-screen.
  gdi::Bitmap paint() {
    // The bitmap takes its size from the view state, so size() has to come first where pixel
    // positions matter. The first call after start() also opens the pending document, and may
    // bring up a message box if that fails.
    WinvwViewState& v = WinvwView();
    gdi::Bitmap bitmap(v.clientWidth, v.clientHeight);
    gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
    WinvwPaintView(memory.dc());
    return bitmap;
  }
  // Sizes the view for a sheet the width of the window.
  void size(int width, int height) {
    // Changes the view state alone; the window on the screen keeps its own size.
    WinvwViewState& v = WinvwView();
    v.clientWidth = width;
    v.clientHeight = height;
  }
  // Counts nearly black pixels in a rectangle whose right and bottom edges are left out. The limit
  // of 80 a channel lets slightly greyed pixels count as dark.
  static int darkIn(const gdi::Bitmap& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const gdi::Colour c = b.pixel(x, y);
        if (gdi::red(c) < 80 && gdi::green(c) < 80 && gdi::blue(c) < 80) ++n;
      }
    return n;
  }
  // The length in pixels of the bar along row y from x0.
  static int barLength(const gdi::Bitmap& b, int x0, int y) {
    // Returns 0 when x0 itself is not on the bar, and stops at the bitmap's edge. Callers start a
    // pixel or two inside the bar so that a soft left edge does not end the count at once.
    int x = x0;
    while (x < b.width() && gdi::red(b.pixel(x, y)) < 80) ++x;
    return x - x0;
  }

  ostrell::test::TempDir dir_;
  std::string doc_;
  // Records the boxes of the whole test, over restarts of the viewer as well, so the counts and
  // indexes in the tests run on.
  ui::ScriptedAnswers answers_;
};

TEST_F(ViewerWindow, AStartWithAPageShowsItAtTheFirstPaintAndEndsClean) {
  ASSERT_TRUE(start({"/L", "/P:3", doc_}));
  EXPECT_TRUE(WinvwDoc().companionRunning) << "kvxcpsi runs beside the viewer";
  EXPECT_EQ(WinvwDoc().port, 0) << "opening waits for the paint";
  size(612, 792);
  paint();
  const WinvwViewState& v = WinvwView();
  // Pages count from 0 inside the viewer and from 1 on the command line and in the status line:
  // /P:3 is index 2, shown as page 3.
  EXPECT_EQ(v.currentPage, 2);
  EXPECT_TRUE(v.endKnown) << "the start page scanned the document";
  EXPECT_EQ(v.knownPageCount, 6);
  EXPECT_EQ(WinvwStatusText(102), "Page 3 of 6");
  EXPECT_EQ(WinvwStatusText(105), "100%");
  EXPECT_EQ(WinvwStatusText(104), "All groups");
  // A toolbar command has two buttons in one place, the live face under the command's id and the
  // grey face under that id plus 20000. Checking both catches a state where both or neither would
  // show.
  EXPECT_TRUE(WinvwToolbarButton(566)->IsShown()) << "pages follow: the next-page face";
  EXPECT_FALSE(WinvwToolbarButton(20566)->IsShown());
  EXPECT_TRUE(WinvwCommandEnabled(565)) << "pages lie before the start page";
  EXPECT_TRUE(WinvwToolbarButton(565)->IsShown());
  EXPECT_FALSE(WinvwToolbarButton(20565)->IsShown());
  EXPECT_NE(WinvwFrameWindow()->GetTitle().utf8_string().find("report.afp"), std::string::npos);
  EXPECT_TRUE(WinvwCommandEnabled(500));
  EXPECT_TRUE(WinvwCommandEnabled(562));
  EXPECT_FALSE(WinvwCommandEnabled(563)) << "nothing found yet to find next";
  // The buttons of commands not yet carried out (or not offered now) show their grey faces.
  for (int b : {561, 583, 584}) {
    EXPECT_FALSE(WinvwToolbarButton(b)->IsShown()) << b;
    EXPECT_TRUE(WinvwToolbarButton(b + 20000)->IsShown()) << b;
  }
  EXPECT_TRUE(WinvwToolbarButton(544)->IsShown()) << "the zoom is live with a document";
  EXPECT_FALSE(WinvwToolbarButton(20544)->IsShown());
  // Notes are open to an AFP document; moving between them waits for the notes.
  EXPECT_TRUE(WinvwToolbarButton(580)->IsShown());
  EXPECT_TRUE(WinvwCommandEnabled(560));
  EXPECT_TRUE(WinvwToolbarButton(560)->IsShown()) << "the navigator's face is live";
  EXPECT_TRUE(WinvwToolbarButton(562)->IsShown()) << "and the find's";
  wxMenuBar* bar = WinvwFrameWindow()->GetMenuBar();
  EXPECT_TRUE(bar->IsChecked(630)) << "text fidelity unwritten: line";
  EXPECT_TRUE(bar->IsChecked(620));
  EXPECT_TRUE(bar->IsChecked(610));
  EXPECT_FALSE(bar->IsChecked(622));
  EXPECT_TRUE(answers_.asked().empty()) << (answers_.asked().empty() ? "" : answers_.asked()[0].text);
  ostrell::test::pictureForDeveloper(WinvwFrameWindow(), "viewer_frame_page3");
  // Called here for its result and for the state it leaves: no frame and no companion process.
  EXPECT_EQ(WinvwShutDown(), 0);
  EXPECT_EQ(WinvwFrameWindow(), nullptr);
  EXPECT_FALSE(WinvwDoc().companionRunning);
}

TEST_F(ViewerWindow, NoDocumentAsksForOneAndCancellingLeavesAnEmptyViewer) {
  ui::ScriptedFileAnswers files;
  // Queued before the start, because a viewer without a document asks for one during start-up.
  files.pushCancel();
  ASSERT_TRUE(start({"/L"}));
  EXPECT_EQ(files.asked().size(), 1u);
  EXPECT_EQ(WinvwDoc().port, 0);
  EXPECT_EQ(WinvwToolbarButton(562)->IsShown(), false);
  EXPECT_EQ(WinvwToolbarButton(20562)->IsShown(), true);
  // The open command opens at once; the second open deletes the temporary first.
  WinvwShutDown();
  const std::string second = dir_.write("second.afp", report(2)).string();
  files.push(second);
  // The switch /0 marks the document as temporary. It belongs to that one document and does not
  // pass on to the next one opened.
  ASSERT_TRUE(start({"/L", "/0", doc_}));
  size(612, 792);
  paint();
  ASSERT_NE(WinvwDoc().port, 0);
  // The old file is deleted as soon as the command runs, while the new one is merely noted as
  // pending until a paint.
  ui::sendCommandEvent(WinvwFrameWindow(), 501);
  EXPECT_FALSE(std::filesystem::exists(doc_)) << "the /0 file goes when the next document opens";
  EXPECT_EQ(WinvwDoc().pendingPath, second);
  // No paint has come since the open command, so this close meets a document that is still
  // pending; its file must survive.
  ui::sendCommandEvent(WinvwFrameWindow(), 500);
  EXPECT_EQ(WinvwDoc().port, 0);
  EXPECT_TRUE(std::filesystem::exists(second)) << "only the /0 file is deleted";
  WinvwShutDown();
  const std::string third = dir_.write("third.afp", report(1)).string();
  ASSERT_TRUE(start({"/L", "/0", third}));
  paint();
  ASSERT_NE(WinvwDoc().port, 0);
  // The same deletion by the other way out: closing, with no further document to open.
  ui::sendCommandEvent(WinvwFrameWindow(), 500);
  EXPECT_FALSE(std::filesystem::exists(third)) << "the /0 file goes at close";
}

TEST_F(ViewerWindow, LettersOAndXBarOpeningAndClosing) {
  // The letters after /M: take commands away: o bars opening, x bars closing the viewer. A barred
  // open command has no toolbar button at all, instead of a grey one.
  ASSERT_TRUE(start({"/L", "/M:ox", doc_}));
  EXPECT_FALSE(WinvwCommandEnabled(501));
  EXPECT_FALSE(WinvwCommandEnabled(509));
  EXPECT_EQ(WinvwToolbarButton(501), nullptr);
  EXPECT_TRUE(WinvwStart().openBarred);
  WinvwFrameWindow()->Close();
  // The close request has to be worked through before the frame can be said to have survived it.
  ostrell::test::processPending();
  EXPECT_NE(WinvwFrameWindow(), nullptr) << "close requests are refused";
  size(612, 792);
  paint();
  // Closing the document is still allowed under x. It is a moment when the menu is brought up to
  // date, and the open item must not come back to life there.
  WinvwOnCommand(500);
  wxMenuBar* bar = WinvwFrameWindow()->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->FindItem(501)->IsEnabled(), false);
}

TEST_F(ViewerWindow, APortFailureNamesThePath) {
  answers_.push(ui::kIdOk);
  // The start succeeds although the file does not exist, since nothing touches it before the
  // paint. The message therefore belongs to paint().
  ASSERT_TRUE(start({"/L", (dir_ / "missing.afp").string()}));
  size(612, 792);
  paint();
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.texts()[0].find("missing.afp"), std::string::npos);
  EXPECT_EQ(WinvwDoc().port, 0);
  // The path is dropped after the failure, so a further paint has nothing to try again and does
  // not repeat the message.
  EXPECT_TRUE(WinvwDoc().pendingPath.empty());
}

// A file that opens but is no document: the filter's refusal reaches the
// user with the file's name, and the viewer still opens the next one.
TEST_F(ViewerWindow, AFileThatIsNoDocumentIsNamedAndTheViewerStaysUsable) {
  const std::string text = dir_.write("letter.afp", "Dear customer,\nthis is plain text.\n").string();
  const std::string empty = dir_.write("nothing.afp", "").string();
  answers_.push(ui::kIdOk);
  // The three files take different ways in: plain text from the command line, then an empty file
  // and a good one through the open command. The count of messages grows by one for each refused
  // file and stays at 2 for the good one.
  ASSERT_TRUE(start({"/L", text}));
  size(612, 792);
  paint();
  ASSERT_EQ(answers_.asked().size(), 1u) << "a command-line file that is plain text";
  EXPECT_NE(answers_.texts()[0].find("letter.afp"), std::string::npos) << answers_.texts()[0];
  EXPECT_EQ(WinvwDoc().port, 0);

  ui::ScriptedFileAnswers files;
  files.push(empty);
  answers_.push(ui::kIdOk);
  ui::sendCommandEvent(WinvwFrameWindow(), 501);
  paint();
  ASSERT_EQ(answers_.asked().size(), 2u) << "an empty file chosen with File > Open";
  EXPECT_NE(answers_.texts()[1].find("nothing.afp"), std::string::npos) << answers_.texts()[1];
  EXPECT_EQ(WinvwDoc().port, 0);

  files.push(doc_);
  ui::sendCommandEvent(WinvwFrameWindow(), 501);
  paint();
  EXPECT_NE(WinvwDoc().port, 0) << "a good document still opens";
  EXPECT_EQ(answers_.asked().size(), 2u);
}

// A file cut inside a structured field still shows the pages before the cut,
// and the user is told that the rest is missing.
TEST_F(ViewerWindow, ACutFileShowsItsFirstPagesAndSaysItIsCut) {
  const std::string whole = report(6);
  // The cut is placed by size, not at a page, so how many pages remain depends on how the fixture
  // writes them. The test asks only that some open and that the message names the file.
  const std::string path = dir_.write("cut.afp", whole.substr(0, whole.size() / 2 + 3)).string();
  answers_.push(ui::kIdOk);
  ASSERT_TRUE(start({"/L", path}));
  size(612, 792);
  paint();
  EXPECT_NE(WinvwDoc().port, 0) << "the pages before the cut open";
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.texts()[0].find("cut.afp"), std::string::npos) << answers_.texts()[0];
  EXPECT_NE(answers_.texts()[0].find("cut short"), std::string::npos) << answers_.texts()[0];
}

TEST_F(ViewerWindow, PaintsPixelsAtEachZoomAndIn2Up) {
  ASSERT_TRUE(start({"/L", doc_}));
  size(612, 792);  // the letter sheet at 72 pixels an inch
  gdi::Bitmap first = paint();
  // The bar of page 1 is an inch long and starts an inch from the left.
  WinvwViewState& v = WinvwView();
  // A letter sheet is 8.5 inches wide, hence 612 * 10 / 85 = 72 pixels an inch. The row tested is
  // 72 + 7 = 79, in the middle of a bar that runs from 72 to about 86.
  const int pixelsPerInch = v.clientWidth * 10 / 85;
  const int barY = pixelsPerInch + pixelsPerInch / 10;
  EXPECT_NEAR(barLength(first, pixelsPerInch + 1, barY), pixelsPerInch, 3);
  v.zoomFactor = 500;  // 200%
  gdi::Bitmap twice = paint();
  // At twice the size everything doubles, the row included: row 158 lies in a bar from 144 to
  // about 173. The tolerance grows a little with it.
  EXPECT_NEAR(barLength(twice, 2 * pixelsPerInch + 2, 2 * barY), 2 * pixelsPerInch, 4);
  EXPECT_EQ(WinvwStatusText(105), "200%");
  v.zoomFactor = 1000;
  v.presentation = kTwoUp;
  v.layout = 1;
  v.currentPage = 4;
  // The presentation was changed directly in the state, so the sheet's extent has to be worked out
  // again before painting.
  WinvwComputeSheetExtent(v);
  gdi::Bitmap two = paint();
  EXPECT_EQ(v.pagesPainted, 2);
  // Each half is half as wide: page 5's bar is 5 half-inches, page 6's 6.
  const int half = pixelsPerInch / 2;
  // An inch is now 36 pixels. On the left page 5's bar starts at 36 and is 180 long; on the right
  // page 6's starts at 306 + 36 and is 216 long. Row 39 cuts through both, which run from 36 to
  // about 43.
  EXPECT_NEAR(barLength(two, half + 1, barY / 2), 5 * half, 3);
  EXPECT_NEAR(barLength(two, v.clientWidth / 2 + half + 1, barY / 2), 6 * half, 3);
  // The last page on the left: the right half stays empty.
  v.currentPage = 5;
  gdi::Bitmap last = paint();
  EXPECT_EQ(v.pagesPainted, 1);
  // The margin of 4 pixels keeps the sheet's edges and the line between the halves out of the
  // count.
  EXPECT_EQ(darkIn(last, v.clientWidth / 2 + 4, 4, v.clientWidth - 4, v.clientHeight / 2 - 4), 0);
}

TEST_F(ViewerWindow, TheCacheServesSheetsUpTo150PercentAndPaintsTheSame) {
  ostrell::Registry(ostrell::Hive::User)
      .writeString("Software\\Norvane\\Pellary\\Default\\Preferences", "CacheSize", "3");
  ASSERT_TRUE(start({"/L", doc_}));
  // The size was stored before the start, and the cache takes it from there.
  EXPECT_EQ(WinvwCache().size, 3);
  size(612, 792);
  const gdi::Bitmap opened = paint();
  EXPECT_EQ(WinvwCacheUsed(), 0) << "the paint that opened the document is not cached";
  const gdi::Bitmap filled = paint();
  EXPECT_EQ(WinvwCacheUsed(), 1);
  const gdi::Bitmap hit = paint();
  EXPECT_EQ(WinvwCacheUsed(), 1);
  // Compares three paints pixel by pixel: the one that opened the document, the one that filled
  // the cache and the one served from it. A single differing pixel fails.
  int differing = 0;
  for (int y = 0; y < opened.height(); ++y)
    for (int x = 0; x < opened.width(); ++x)
      if (opened.pixel(x, y) != hit.pixel(x, y) || filled.pixel(x, y) != hit.pixel(x, y)) ++differing;
  EXPECT_EQ(differing, 0) << "a cached paint equals the uncached one";
  // Factor 666 is 150.2% and 665 is 150.4%. Both round to 150%, so the limit lies on the factor
  // and not on the percent shown. The changed zoom also makes a second entry beside the one at
  // 100%.
  WinvwView().zoomFactor = 666;
  paint();
  EXPECT_EQ(WinvwCacheUsed(), 2);
  WinvwView().zoomFactor = 665;
  paint();
  EXPECT_EQ(WinvwCacheUsed(), 2) << "above 150% nothing is cached";
}

TEST_F(ViewerWindow, APaintDuringAScanIsRedoneAndAFailedScanAsksAgain) {
  ASSERT_TRUE(start({"/L", doc_}));
  size(612, 792);
  paint();
  WinvwViewState& v = WinvwView();
  // Set by hand to stand for a scan in progress. A paint that comes meanwhile only leaves a mark,
  // so that it can be done over once the scan has ended.
  v.scanning = true;
  paint();
  EXPECT_TRUE(v.repaintAfterScan) << "the paint is remembered";
  v.scanning = false;
  // A document that opens but holds no page cannot be scanned.
  fx::AfpWriter empty;
  empty.beginDocument("EMPTY");
  empty.endDocument();
  const auto bytes = empty.bytes();
  ui::ScriptedFileAnswers files;
  files.push(dir_.write("empty.afp", std::string(bytes.begin(), bytes.end())).string());
  ui::sendCommandEvent(WinvwFrameWindow(), 501);
  if (WinvwDoc().port == 0) GTEST_SKIP() << "a document without pages does not open";
  answers_.push(ui::kIdOk);
  answers_.push(ui::kIdOk);
  WinvwScanDocument();
  // A failed scan leaves the count at 0, so the next request does not take the document as
  // scanned. It tries again and shows the message a second time, which is why two answers are
  // queued.
  EXPECT_EQ(v.exactCount, 0);
  WinvwScanDocument();
  ASSERT_EQ(answers_.asked().size(), 2u) << "the next request scans again";
  EXPECT_NE(answers_.texts()[0].find("could not be read"), std::string::npos);
}

TEST_F(ViewerWindow, ADraggedThumbSwitchesToPerMilleAndScansOnRelease) {
  ASSERT_TRUE(start({"/L", doc_}));
  size(612, 300);
  paint();
  WinvwViewState& v = WinvwView();
  ASSERT_FALSE(v.endKnown);
  // While the end is unknown the bar cannot be divided into pages, so dragging switches it to a
  // range of 1001: positions 0 to 1000, in thousandths of the document.
  WinvwOnVScroll(kSbThumbTrack, 5);
  EXPECT_TRUE(v.thumbTracking);
  EXPECT_EQ(WinvwViewWindow()->GetScrollRange(wxVERTICAL), 1001);
  // Letting go needs the number of pages, so the scan runs here. Half of six pages gives 6 * 500 /
  // 1000 = 3, the fourth page.
  WinvwOnVScroll(kSbThumbPosition, 500);
  EXPECT_TRUE(v.endKnown);
  EXPECT_EQ(v.knownPageCount, 6);
  EXPECT_EQ(v.currentPage, 3);
  // With the end known the tip names the page: the sheet is taller than the
  // window, so two thumb positions make a page.
  WinvwOnVScroll(kSbThumbTrack, 7);
  EXPECT_EQ(WinvwPageTip(), "4") << "a new tip names the current page";
  WinvwOnVScroll(kSbThumbTrack, 9);
  // Two positions a page: 9 / 2 = 4, counted from 0, which the tip shows as 5. The page itself
  // changes at the release, when the tip also goes away.
  EXPECT_EQ(WinvwPageTip(), "5");
  WinvwOnVScroll(kSbThumbPosition, 9);
  EXPECT_EQ(WinvwPageTip(), "");
  EXPECT_EQ(v.currentPage, 4);
  // The scanning notice, as a scan shows it.
  WinvwUiNow().openScanNotice();
  ASSERT_NE(WinvwScanNotice(), nullptr);
  WinvwUiNow().updateScanNotice(42);
  ostrell::test::pictureForDeveloper(WinvwScanNotice(), "viewer_scanning_notice");
  // Controls are looked up through ui::windowId, which turns a resource number into the id the wx
  // window carries.
  auto* count = dynamic_cast<wxStaticText*>(WinvwScanNotice()->FindWindow(ui::windowId(5314)));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->GetLabel(), "42");
  WinvwUiNow().closeScanNotice();
  EXPECT_EQ(WinvwScanNotice(), nullptr);
}

TEST_F(ViewerWindow, TheAboutBoxShowsTheVersionAndTheLogoAtTheFirstStart) {
  std::string version;
  bool logo = false;
  // The text and the picture are read inside the callback, because the dialog exists just while it
  // is up. The logo counts as shown when its placeholder has a child window.
  ostrell::test::ExpectModal modal([&](wxDialog* dialog) {
    if (auto* text = dynamic_cast<wxStaticText*>(dialog->FindWindow(ui::windowId(5023))))
      version = text->GetLabel().utf8_string();
    if (wxWindow* place = dialog->FindWindow(ui::windowId(5024))) logo = !place->GetChildren().empty();
    ostrell::test::pictureForDeveloper(dialog, "viewer_about_box");
    return ui::kIdOk;
  });
  // Started without the /L of the other tests, so the about box comes up. Once LOGO is stored as
  // TRUE the second start goes without it, while command 706 shows it whenever asked.
  ASSERT_TRUE(start({doc_}));
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(version, "Version 1.52");
  EXPECT_TRUE(logo);
  EXPECT_EQ(WinvwSettingString("Misc", "LOGO", ""), "TRUE");
  WinvwShutDown();
  ASSERT_TRUE(start({doc_}));
  EXPECT_EQ(modal.count(), 1) << "once the logo was shown it stays away";
  WinvwOnCommand(706);
  EXPECT_EQ(modal.count(), 2);
  // The picture is chosen by the width and height given: 800 by 600 gets the L name, 1024 by 768
  // the H name.
  EXPECT_STREQ(WinvwLogoName(800, 600), "ZypLogoL");
  EXPECT_STREQ(WinvwLogoName(1024, 768), "ZypLogoH");
}

// The about box has OK alone; Esc still leaves it, as Cancel would.
TEST_F(ViewerWindow, EscLeavesTheAboutBox) {
  ASSERT_TRUE(start({"/L", doc_}));
  bool shownBefore = false, shownAfter = true;
  int code = -1;
  ostrell::test::ExpectModal modal([&](wxDialog* dialog) {
    // The hook answers in place of the modal loop, so the dialog has not been shown at this point.
    // Without this call the check that Esc hides it would pass for nothing.
    dialog->Show();
    shownBefore = dialog->IsShown();
    // wxWidgets offers a key to the dialog as a char hook event before the control with the focus
    // sees it, and this is where Esc is handled.
    wxKeyEvent esc(wxEVT_CHAR_HOOK);
    esc.m_keyCode = WXK_ESCAPE;
    esc.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(esc);
    shownAfter = dialog->IsShown();
    code = dialog->GetReturnCode();
    // Leaves no dialog on the screen if Esc should fail to close it.
    dialog->Hide();
    return code;
  });
  WinvwOnCommand(706);
  ASSERT_EQ(modal.count(), 1);
  EXPECT_TRUE(shownBefore);
  EXPECT_FALSE(shownAfter) << "Esc ends the about box";
  EXPECT_EQ(code, ui::kIdCancel);
}

TEST_F(ViewerWindow, ARightToLeftLibraryLaysTheWindowsOutRightToLeft) {
  // OSTRELL_BIN_DIR has to be set, since the path is built from the pointer as it comes. The
  // setting is then written before the start, because the layout direction is taken when the frame
  // is made.
  const auto rtl = std::filesystem::path(std::getenv("OSTRELL_BIN_DIR")).parent_path() / "tests" / "lang" / "rtl";
  ostrell::Registry(ostrell::Hive::User)
      .writeString("Software\\Norvane\\Pellary\\Default\\Misc", "ResDllPath", rtl.string());
  ASSERT_TRUE(start({"/L", doc_}));
  EXPECT_EQ(WinvwFrameWindow()->GetLayoutDirection(), wxLayout_RightToLeft);
}

TEST_F(ViewerWindow, TheTypeOneCheckAsksThePlatformAndOffStillSwitchesItOff) {
  ASSERT_TRUE(start({"/L", doc_}));
  EXPECT_TRUE(answers_.asked().empty()) << "the platform renders Type 1: no 1305";
  EXPECT_FALSE(WinvwDoc().ttOnly);
  // The check belongs to start-up, so the viewer is ended and started again to see the changed
  // setting.
  WinvwShutDown();
  ostrell::Registry(ostrell::Hive::User).writeString("Software\\Norvane\\Pellary\\Default\\Settings", "ATM", "Off");
  answers_.push(ui::kIdOk);
  ASSERT_TRUE(start({"/L", doc_}));
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.texts()[0].find("switched off"), std::string::npos);
  EXPECT_TRUE(WinvwDoc().ttOnly);
}

TEST_F(ViewerWindow, APortLibraryLackingAnEntryPointIsNamed) {
  answers_.push(ui::kIdOk);
  // Unlike a document that cannot be opened, a port library without a needed function ends the
  // start-up: the result is false, after a message that names the function.
  EXPECT_FALSE(start({"/L", "/D:KVXNOPRT.DLL", doc_}));
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.texts()[0].find("ZYPPortResGrpDlg"), std::string::npos);
}

TEST_F(ViewerWindow, PrintedSheetsMapFromThePaperEdgeOrShrinkToThePrintableArea) {
  ASSERT_TRUE(start({"/L", doc_}));
  size(612, 792);
  paint();
  // Letter paper at 100 dots an inch, printable on 95% of its width and 97% of its height.
  gdi::Bitmap sheet(808, 1067);
  gdi::MemoryContext printer(sheet, gdi::Size{100, 100});
  printer.dc().setPhysicalPage(gdi::Size{850, 1100}, gdi::Point{30, 40});
  EXPECT_EQ(WinvwMapPrinterPage(printer.dc(), false), 1);
  // The device's origin is the corner of the printable area, 30 and 40 dots into the paper. Moving
  // the viewport back by that much makes positions count from the paper's edge.
  EXPECT_EQ(printer.dc().viewportOrg(), (gdi::Point{-30, -40}));
  const int plain = WinvwPrinterWindowExtent(printer.dc(), false);
  WinvwMapPrinterPage(printer.dc(), true);
  EXPECT_EQ(printer.dc().viewportOrg(), (gdi::Point{0, 0}));
  const int shrunk = WinvwPrinterWindowExtent(printer.dc(), true);
  // Shrinking is done by a larger window extent over the same device area. To bring the full width
  // into 95% of it, the extent grows by 1 / 0.95, about 5%.
  EXPECT_NEAR(static_cast<double>(shrunk) / plain, 1 / 0.95, 0.01);
  printer.dc().setPhysicalPage(gdi::Size{850, 1100}, gdi::Point{0, 0});
  WinvwMapPrinterPage(printer.dc(), false);
  EXPECT_EQ(printer.dc().viewportOrg(), (gdi::Point{0, 0})) << "no printing offset: the origin stays";
  // Nothing else in the test draws on this bitmap, so the dark pixels show that the mapping calls
  // also lead to the page being rendered.
  EXPECT_GT(darkIn(sheet, 0, 0, sheet.width(), sheet.height()), 0) << "the page was rendered";
  ostrell::Registry(ostrell::Hive::User)
      .writeString("Software\\Norvane\\Pellary\\Default\\Preferences", "DefaultCharacter", "#");
  EXPECT_EQ(WinvwDefaultCharacter(), '-');
}

TEST_F(ViewerWindow, TitlesTakeTheTextUpToFiftyCharactersElseTheFileName) {
  ASSERT_TRUE(start({"/L", doc_}));
  WinvwStart().title = std::string(50, 't');
  EXPECT_NE(WinvwDocumentTitle("Viewer", "r.afp", true).find(std::string(50, 't')), std::string::npos);
  // One character over the limit and the given title is dropped whole, not cut; the file name
  // takes its place.
  WinvwStart().title = std::string(51, 't');
  EXPECT_EQ(WinvwDocumentTitle("Viewer", "r.afp", true), "Viewer - r.afp");
  WinvwStart().title.clear();
  // A file name of 201 characters is left out as well, and the separator stays with nothing after
  // it.
  EXPECT_EQ(WinvwDocumentTitle("Viewer", std::string(201, 'n'), true), "Viewer - ");
  EXPECT_EQ(WinvwFileNameOf("/srv/reports/r.afp"), "r.afp");
  // The library's text for no form definition is never handed on as a name.
  const std::string none = ostrell::ui::loadText(2200);
  ASSERT_FALSE(none.empty());
  // The order is the name given, then the document's own, then nothing. The library's text for
  // "none" is compared and turned into an empty name.
  EXPECT_EQ(WinvwOpenName("", none, none), "");
  EXPECT_EQ(WinvwOpenName("", "F1MINE", none), "F1MINE");
  EXPECT_EQ(WinvwOpenName("F1GIVEN", "F1MINE", none), "F1GIVEN");
  // A drive letter with its colon is taken off even where no slash follows.
  EXPECT_EQ(WinvwFileNameOf("C:r.afp"), "r.afp");
}

// Whether the process has ended (a zombie nobody reaps counts as ended).
bool ended(int pid) {
  // Signal 0 sends nothing and only asks whether the process can be reached. A zombie still
  // answers, so its state has to be read as well.
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The line reads like "123 (name) Z 1 ...". The name may itself hold blanks or brackets, so the
  // last closing bracket is looked for; the state letter stands two places after it.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST_F(ViewerWindow, TheCompanionStopsAtTheEndAndMayBeAbsent) {
  ASSERT_TRUE(start({"/L", doc_}));
  // Taken before the shutdown, after which the viewer no longer speaks for the process.
  const int pid = WinvwDoc().companionPid;
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(ended(pid));
  WinvwShutDown();
  bool gone = false;
  // The companion ends in its own time after the request, so it is polled for up to 100 * 30
  // milliseconds, three seconds in all.
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ended(pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_TRUE(gone) << "the stop request ends kvxcpsi";

  // An install without kvxcpsi: the viewer starts and shows documents alone.
  const std::filesystem::path bin = std::getenv("OSTRELL_INSTALL_DIR");
  // Builds an install directory of links to everything but kvxcpsi, so the real one stays
  // untouched. bin was copied into a path beforehand, because the pointer from getenv need not
  // outlive the setenv below.
  const std::filesystem::path install = dir_ / "install";
  std::filesystem::create_directories(install);
  for (const auto& entry : std::filesystem::directory_iterator(bin))
    if (entry.path().filename() != "kvxcpsi") std::filesystem::create_symlink(entry.path(), install / entry.path().filename());
  setenv("OSTRELL_INSTALL_DIR", install.c_str(), 1);
  const bool started = start({"/L", doc_});
  // Put back before the result is checked: a failed assertion leaves the test at once and would
  // pass the changed variable on to later tests.
  setenv("OSTRELL_INSTALL_DIR", bin.c_str(), 1);
  ASSERT_TRUE(started);
  EXPECT_FALSE(WinvwDoc().companionRunning);
  size(612, 792);
  paint();
  EXPECT_NE(WinvwDoc().port, 0);
}

TEST_F(ViewerWindow, KeysPageAndTheOpenButtonAsks) {
  ASSERT_TRUE(start({"/L", doc_}));
  // A window 300 pixels high shows less than a whole sheet, so there is room to scroll within the
  // page before paging on.
  size(612, 300);
  paint();
  auto key = [](int code) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    WinvwViewWindow()->GetEventHandler()->ProcessEvent(e);
  };
  WinvwViewState& v = WinvwView();
  ASSERT_FALSE(v.endKnown);
  EXPECT_EQ(WinvwStatusText(102), "Page 1") << "no count before the end is known";
  key(WXK_DOWN);
  EXPECT_GT(v.originY, 0);
  const int afterLine = v.originY;
  key(WXK_PAGEDOWN);
  EXPECT_GT(v.originY, afterLine);
  // Bounded, so that a viewer stuck on the first page fails the check below instead of hanging.
  for (int i = 0; i < 40 && v.currentPage == 0; ++i) key(WXK_PAGEDOWN);
  EXPECT_EQ(v.currentPage, 1) << "paging down runs onto the next sheet";
  // On the last page, once painted, next page shows its grey face.
  v.currentPage = 5;
  // Painting the last page is enough to learn where the document ends, without a scan.
  paint();
  EXPECT_TRUE(v.endKnown);
  EXPECT_FALSE(WinvwToolbarButton(566)->IsShown());
  EXPECT_TRUE(WinvwToolbarButton(20566)->IsShown());
  key(WXK_LEFT);
  EXPECT_EQ(v.originX, 0) << "left and right do nothing at 100%";
  std::vector<int> contexts;
  // Takes the place of the help window and notes the context asked for. It holds references to
  // locals of this test, so it is removed again right after the key.
  ui::setHelpShower([&](const std::string& book, ui::HelpRequest, int context, const std::string&) {
    EXPECT_NE(book.find("kvxwinvw.htb"), std::string::npos);
    contexts.push_back(context);
    return true;
  });
  key(WXK_F1);
  ui::setHelpShower({});
  EXPECT_EQ(contexts, std::vector<int>{8});
  ui::ScriptedFileAnswers files;
  files.pushCancel();
  ostrell::test::pressButton(WinvwFrameWindow(), 501);
  EXPECT_EQ(files.asked().size(), 1u);
  // Cancelling must come before anything is closed, or the user would lose the document already
  // shown.
  EXPECT_NE(WinvwDoc().port, 0) << "a cancelled open keeps the document";
}

TEST_F(ViewerWindow, AcceleratorIdsRunTheirCommandUnlessItIsGreyed) {
  ASSERT_TRUE(start({"/L", doc_}));
  ui::ScriptedFileAnswers files;
  files.pushCancel();
  // The accelerator has a number of its own, 968, and leads to the open command. It has to follow
  // that command's state, which the second half checks with opening barred.
  ui::sendCommandEvent(WinvwFrameWindow(), 968);  // Ctrl+O
  EXPECT_EQ(files.asked().size(), 1u);
  WinvwShutDown();
  ASSERT_TRUE(start({"/L", "/M:o", doc_}));
  ui::sendCommandEvent(WinvwFrameWindow(), 968);
  EXPECT_EQ(files.asked().size(), 1u) << "opening is barred, so its key does nothing";
}

TEST_F(ViewerWindow, TheOutputRecordHoldsPensAndBrushesAndTheHelpPathIsStored) {
  ASSERT_TRUE(start({"/L", doc_}));
  void** slots = WinvwOutputAppData();
  // The slots are untyped, so the cast has to match what was stored there: pens from
  // kWinvwFirstPenSlot on, and a brush in slot 39.
  const auto* redPen = static_cast<const gdi::Pen*>(slots[kWinvwFirstPenSlot + 6]);
  const auto* nullBrush = static_cast<const gdi::Brush*>(slots[39]);
  ASSERT_NE(redPen, nullptr);
  EXPECT_EQ(redPen->colour, gdi::rgb(180, 0, 0));
  ASSERT_NE(nullBrush, nullptr);
  EXPECT_EQ(nullBrush->style, gdi::BrushStyle::Null);
  const std::string help = WinvwSettingString("Misc", "HelpPath", "", 256);
  EXPECT_NE(help.find("kvxwinvw.htb"), std::string::npos) << help;
}

TEST_F(ViewerWindow, HidingABarGivesItsSpaceToTheViewAndWritesTheSettingAtOnce) {
  ASSERT_TRUE(start({"/L", doc_}));
  wxFrame* frame = WinvwFrameWindow();
  frame->SetSize(100, 100, 600, 500);
  ostrell::test::processPending();
  // Reads the registry directly and not through the viewer's settings, which proves that the value
  // is written at once and not at the end.
  const auto stored = [](const char* key) {
    return ostrell::Registry(ostrell::Hive::User).readString("Software\\Norvane\\Pellary\\Default\\Settings", key);
  };
  const auto checked = [frame](int id) { return frame->GetMenuBar()->IsChecked(ui::windowId(id)); };
  // The measure for both cases. Each case hides its bar and shows it again, so the second starts
  // from the same layout as the first.
  const wxRect full = WinvwViewWindow()->GetRect();
  struct Case {
    int command;
    const char* key;
  } cases[] = {{601, "ShowToolbar"}, {602, "ShowStatusLine"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(checked(c.command)) << c.key;
    ui::sendCommandEvent(frame, c.command);
    ostrell::test::processPending();
    const wxRect without = WinvwViewWindow()->GetRect();
    EXPECT_FALSE(checked(c.command)) << c.key;
    EXPECT_EQ(stored(c.key), "FALSE");
    // Either bar gives its height to the view. Hiding the toolbar also moves the view's top to 0,
    // while the status line lies below and leaves the top where it was.
    EXPECT_GT(without.height, full.height) << c.key << ": the view takes the bar's space";
    if (c.command == 601) {
      EXPECT_EQ(without.y, 0) << "the view moves to the top";
    }
    ui::sendCommandEvent(frame, c.command);
    ostrell::test::processPending();
    EXPECT_TRUE(checked(c.command)) << c.key;
    EXPECT_EQ(stored(c.key), "TRUE");
    EXPECT_EQ(WinvwViewWindow()->GetRect(), full) << c.key;
  }
  ASSERT_TRUE(checked(600));
  ui::sendCommandEvent(frame, 600);
  EXPECT_FALSE(checked(600));
  EXPECT_EQ(stored("SaveSettingsOnExit"), "FALSE");
}

TEST_F(ViewerWindow, TheEndWritesTheWindowOrPutsTheBarsBack) {
  const auto stored = [](const char* key) {
    return ostrell::Registry(ostrell::Hive::User).readString("Software\\Norvane\\Pellary\\Default\\Settings", key);
  };
  ASSERT_TRUE(start({"/L", doc_}));
  WinvwFrameWindow()->SetSize(120, 90, 640, 480);
  ostrell::test::processPending();
  // Read back instead of trusting the numbers asked for, since a window manager may place or size
  // the frame differently.
  const wxRect at = WinvwFrameWindow()->GetRect();
  WinvwFrameWindow()->Close();
  ostrell::test::processPending();
  EXPECT_EQ(stored("WindowState"), "0");
  EXPECT_EQ(stored("WindowSizeX"), std::to_string(at.width));
  EXPECT_EQ(stored("WindowSizeY"), std::to_string(at.height));
  EXPECT_EQ(stored("WindowPosX"), std::to_string(at.x)) << "the first instance keeps its place";
  WinvwShutDown();

  // Without saving, a toolbar hidden during the run is shown at the next start.
  ostrell::Registry(ostrell::Hive::User).writeString("Software\\Norvane\\Pellary\\Default\\Settings",
                                                     "SaveSettingsOnExit", "FALSE");
  ASSERT_TRUE(start({"/L", doc_}));
  // Hiding the bar writes FALSE at once even though saving is off. The close therefore has to
  // write the earlier value back, or the toolbar would be missing at the next start.
  ui::sendCommandEvent(WinvwFrameWindow(), 601);
  EXPECT_EQ(stored("ShowToolbar"), "FALSE");
  // A size unlike the stored one, so that a wrongly saved window would show in the last check.
  WinvwFrameWindow()->SetSize(10, 10, 500, 400);
  ostrell::test::processPending();
  WinvwFrameWindow()->Close();
  ostrell::test::processPending();
  EXPECT_EQ(stored("ShowToolbar"), "TRUE");
  EXPECT_EQ(stored("WindowSizeX"), std::to_string(at.width)) << "the window is not saved";
}

TEST_F(ViewerWindow, APortOpenedWithoutANameAsksForTheFile) {
  ASSERT_TRUE(start({"/L", doc_}));
  bool fileDialog = false;
  ostrell::test::ExpectModal modal([&](wxDialog* dialog) {
    fileDialog = dynamic_cast<wxFileDialog*>(dialog) != nullptr;
    return static_cast<int>(wxID_CANCEL);
  });
  // Called straight through the port library's function table. With no name to open, the library
  // puts up a file dialog itself, and a cancel comes back as port 0, the value that means no port
  // throughout the viewer.
  EXPECT_EQ(WinvwLibs().p.ZYPPortOpen(WinvwFrameWindow(), 256, "", KVX_PORT_READ), 0u) << "cancelled: no port";
  EXPECT_EQ(modal.count(), 1);
  EXPECT_TRUE(fileDialog);
}

}  // namespace
