// The viewer's find under Xvfb: the find dialog and its defaults, the search
// forward and from the start after asking, within the current group, the
// single-occurrence steps, a stop from the progress dialog, and the scroll
// to a found point.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/toplevel.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_find.h"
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
namespace gdi = ostrell::gdi;
namespace ui = ostrell::ui;

namespace {

// Registry path that store() extends by a section name. It lies below the key SetUp deletes, so
// values stored by one test are gone before the next.
constexpr const char* kFindTestKey = "Software\\Norvane\\Pellary\\Default";

// Six pages in two groups; "Needle" twice on page 2 (top and bottom) and once on page 4.
std::string findDocument() {
  fx::AfpWriter w;
  w.beginDocument("FINDDOC");
  for (int g = 0; g < 2; ++g) {
    const std::string group = "G" + std::to_string(g + 1);
    w.beginGroup(group, {{"Part", group}});
    for (int p = 0; p < 3; ++p) {
      // Page numbers are zero-based here and in the view state, while names and texts count from
      // one: group 1, page 0 gives 3, the page named "P4".
      const int page = g * 3 + p;
      w.beginPage("P" + std::to_string(page + 1));
      w.textAt(1440, 1440, "Page " + std::to_string(page + 1));
      if (page == 1 || page == 3) w.textAt(1440, 2880, "Needle");
      // This second occurrence stands far down the sheet, well below what a view 300 pixels high
      // shows from the top, so reaching it needs a scroll.
      if (page == 1) w.textAt(7200, 14400, "Needle");
      w.endPage();
    }
    w.endGroup(group);
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

class ViewerFind : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The state directory is pointed at the test's own temporary directory before the registry is
    // touched.
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    // The find request outlives a test because it is reached through a shared accessor. Without
    // this reset the dialog would open with the previous test's choices instead of the settings.
    WinvwFindReq() = WinvwFindRequest{};
  }
  void TearDown() override {
    WinvwShutDown();
    ostrell::test::processPending();
    GuiTest::TearDown();
  }
  void startOn() {
    const std::string path = dir_.write("find.afp", findDocument()).string();
    ASSERT_TRUE(WinvwStartUp({"/L", path}));
    // The client size is fixed by hand before the paint, as paint() takes its bitmap's size from
    // it. The document is open only after that paint, which is why the port is checked last.
    WinvwView().clientWidth = 612;
    WinvwView().clientHeight = 300;
    paint();
    ASSERT_NE(WinvwDoc().port, 0);
  }
  void paint() {
    const WinvwViewState& v = WinvwView();
    gdi::Bitmap bitmap(v.clientWidth, v.clientHeight);
    gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
    WinvwPaintView(memory.dc());
  }
  static void store(const char* section, const char* key, const char* value) {
    ostrell::Registry(ostrell::Hive::User).writeString(std::string(kFindTestKey) + "\\" + section, key, value);
  }
  // FIND with the dialog answered: the text, case sensitive or not; the dialog seen.
  void find(const std::string& text, bool caseSensitive = false,
            const std::function<void(ui::Dialog*)>& look = {}) {
    // The handler must be in place before the command is sent, since the command does not return
    // until the dialog is closed. look runs before the fields are filled in, so it sees what the
    // dialog offered by itself.
    ostrell::test::ExpectModal modal([&](wxDialog* d) {
      auto* dialog = static_cast<ui::Dialog*>(d);
      if (look) look(dialog);
      dialog->setText(5061, text);
      // The case box is set on each call, overriding what the dialog kept. The group and overlay
      // boxes stay as offered.
      dialog->setCheck(5063, caseSensitive);
      ostrell::test::pressButton(dialog, ui::kIdOk);
      return dialog->GetReturnCode();
    });
    command(562);
    EXPECT_EQ(modal.count(), 1);
  }
  void command(int id) {
    ui::sendCommandEvent(WinvwFrameWindow(), id);
    ostrell::test::processPending();
  }

  ostrell::test::TempDir dir_;
  // Replies to message boxes, to be pushed before the command that asks. asked() keeps growing
  // through a test, so later checks count the earlier questions too.
  ui::ScriptedAnswers answers_;
};

TEST_F(ViewerFind, FindGoesToTheNextPageWithTheTextAndFindNextOffersTheStartAgain) {
  startOn();
  EXPECT_TRUE(WinvwCommandEnabled(562));
  EXPECT_FALSE(WinvwCommandEnabled(563)) << "nothing to find next before a find";
  std::vector<bool> checks;
  find("needle", false, [&](ui::Dialog* d) {
    // The first find of the run takes the settings: case ignored, overlays searched.
    checks = {d->getCheck(5063), d->getCheck(5064), d->isEnabled(5062)};
    ostrell::test::pictureForDeveloper(d, "viewer_find_dialog");
  });
  EXPECT_EQ(checks, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(WinvwView().currentPage, 1);
  EXPECT_EQ(WinvwFinding().highlighted, "needle");
  EXPECT_TRUE(WinvwCommandEnabled(563));
  EXPECT_TRUE(WinvwCommandEnabled(564)) << "the highlight can be undone";
  command(563);
  EXPECT_EQ(WinvwView().currentPage, 3);
  // Nothing after page 4: the question, and on Yes the search from the start.
  answers_.push(ui::kIdYes);
  command(563);
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("needle"), std::string::npos);
  EXPECT_EQ(WinvwView().currentPage, 1);
  command(564);
  EXPECT_TRUE(WinvwFinding().highlighted.empty());
  EXPECT_FALSE(WinvwCommandEnabled(564));
  // A page move by a command also ends the highlight.
  command(563);
  ASSERT_TRUE(WinvwCommandEnabled(564));
  command(567);
  EXPECT_EQ(WinvwView().currentPage, 0);
  EXPECT_FALSE(WinvwCommandEnabled(564));
  // The search has to start past the first page, or a miss would be reported at once without the
  // question that the pushed No answers.
  WinvwView().currentPage = 1;
  // Case sensitive: the small letters are nowhere; from page 2 the question, No ends it.
  answers_.push(ui::kIdNo);
  find("needle", true);
  EXPECT_EQ(answers_.asked().size(), 2u);
  EXPECT_EQ(WinvwView().currentPage, 1);
  EXPECT_EQ(answers_.unexpected(), 0);
}

TEST_F(ViewerFind, ATextMissingFromTheFirstPageOnIsNotFoundAtOnceAndTheNextDialogKeepsTheChoices) {
  startOn();
  // A search from the first page has already covered the whole document, so there is no start to
  // offer again. The one box is the plain message, answered with OK.
  answers_.push(ui::kIdOk);
  find("qq");
  EXPECT_EQ(WinvwFindReq().typed, "qq");
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("was not found"), std::string::npos) << "no question from page 1";
  EXPECT_EQ(WinvwView().currentPage, 0);
  // The next dialog shows the last choices, not the settings.
  bool caseShown = false;
  answers_.push(ui::kIdOk);
  answers_.push(ui::kIdOk);
  find("zz", true);
  // The box is read before find() clears it, so caseShown holds what the dialog kept from the find
  // just before.
  find("zz", false, [&](ui::Dialog* d) { caseShown = d->getCheck(5063); });
  EXPECT_TRUE(caseShown);
}

TEST_F(ViewerFind, SingleFindStepsThroughThePagesOccurrencesBeforeSearchingOn) {
  // Stored ahead of startOn, so that the viewer finds the value when it starts.
  store("Misc", "SingleFind", "TRUE");
  startOn();
  find("Needle");
  ASSERT_EQ(WinvwView().currentPage, 1);
  ASSERT_NE(WinvwFoundList(), nullptr);
  EXPECT_EQ(WinvwFoundList()->count, 2);
  EXPECT_EQ(WinvwView().originY, 0) << "the first occurrence is near the top";
  command(563);
  EXPECT_EQ(WinvwView().currentPage, 1) << "the second occurrence of the same page";
  // The position counts from zero: 1 is the second of the two occurrences on the page.
  EXPECT_EQ(WinvwFoundPosition(), 1);
  EXPECT_GT(WinvwView().originY, 0) << "scrolled down to it";
  command(563);
  EXPECT_EQ(WinvwView().currentPage, 3) << "then the search goes on";
}

TEST_F(ViewerFind, WithinTheCurrentGroupTheSearchKeepsToItsPages) {
  startOn();
  WinvwScanDocument();
  WinvwViewState& v = WinvwView();
  // The group is chosen by writing the view state directly. Its bounds are zero-based and
  // inclusive, so 3 to 5 are the pages P4 to P6, while the page shown is still 0.
  v.selectedGroup = "G2";
  v.groupFirst = 3;
  v.groupLast = 5;
  bool groupOffered = true;
  {
    ostrell::test::ExpectModal modal([&](wxDialog* d) {
      groupOffered = static_cast<ui::Dialog*>(d)->isEnabled(5062);
      // Returning 0 without pressing a button leaves the dialog unanswered, so this visit only
      // looks at the group box and starts no search.
      return 0;
    });
    command(562);
  }
  EXPECT_FALSE(groupOffered) << "the page shown lies outside the group";
  v.currentPage = 3;
  bool groupChecked = false;
  find("Needle", false, [&](ui::Dialog* d) { groupChecked = d->getCheck(5062); });
  EXPECT_TRUE(groupChecked);
  EXPECT_TRUE(WinvwFindReq().withinGroup);
  EXPECT_EQ(v.currentPage, 3) << "the hit on the page shown";
  // From the group's first page nothing more is found: not found, no question.
  answers_.push(ui::kIdOk);
  command(563);
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("was not found"), std::string::npos);
  EXPECT_EQ(v.currentPage, 3);
}

TEST_F(ViewerFind, TheProgressDialogsButtonStopsTheSearchWithoutAMessage) {
  startOn();
  WinvwScanDocument();
  bool pressed = false;
  int tries = 0;
  // Presses the progress dialog's button once the search shows it.
  std::function<void()> press = [&] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<ui::Dialog*>(w); d != nullptr && d->item(5012) != nullptr && d->IsShown()) {
        EXPECT_EQ(d->getText(5012), "'absent'");
        ostrell::test::pressButton(d, ui::kIdCancel);
        pressed = true;
        return;
      }
    if (++tries < 50) wxTheApp->CallAfter(press);
  };
  wxTheApp->CallAfter(press);
  find("absent");
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(WinvwFinding().stop);
  EXPECT_TRUE(answers_.asked().empty()) << "a stop shows no message";
  EXPECT_EQ(WinvwView().currentPage, 0);
  // The frame must take input again after a stopped search, just as after one that ran to its end.
  EXPECT_TRUE(WinvwFrameWindow()->IsEnabled());
}

TEST_F(ViewerFind, AFoundPointIsScrolledIntoViewWithinThePage) {
  startOn();
  WinvwViewState& v = WinvwView();
  v.pageWidth = 6120;
  v.pageHeight = 7920;
  const long long extent = WinvwWindowExtent(v);
  // The window's size in page units. One scale serves both axes, and the 64-bit extent makes the
  // products 64-bit too.
  const int w = static_cast<int>(v.clientWidth * extent / v.screenPixelsX);
  const int h = static_cast<int>(v.clientHeight * extent / v.screenPixelsX);
  WinvwScrollToPoint(10, 10);
  EXPECT_EQ(std::make_pair(v.originX, v.originY), std::make_pair(0, 0));
  WinvwScrollToPoint(6100, 7900);
  // Centring on a point this close to the corner would run past the sheet, so the origin stops
  // where the window's far edges meet the page's.
  EXPECT_EQ(std::make_pair(v.originX, v.originY), std::make_pair(v.pageWidth - w, v.pageHeight - h));
  WinvwScrollToPoint(w + 10, h + 10);
  // From the bottom corner this point lies above the window, so it is brought to mid-height. If h
  // were 3000, the point at 3010 would give an origin of 1510.
  EXPECT_EQ(v.originY, h + 10 - h / 2);
}

}  // namespace
