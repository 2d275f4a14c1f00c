// The viewer on a small screen (tests/support/gui/small_screen_main.cpp): its
// frame and its index navigator come back onto the screen from a place
// saved on a larger screen or a monitor that is gone.
#include <wx/frame.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_navigator.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/message_box.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/gui/small_screen.h"
#include "tests/support/temp_dir.h"

namespace {

// SetUp deletes a key two levels above this one, so values put here by an earlier test do not
// reach the next.
constexpr const char* kSettings = "Software\\Norvane\\Pellary\\Default\\Settings";

// Two groups of one page each, for the navigator to list.
std::string groupedDocument() {
  // Each page lies inside its own group, and the begin and end calls must nest in that order. The
  // names come out as group G01 with page G01P and group G02 with page G02P.
  ostrell::test::afp::AfpWriter w;
  w.beginDocument("SMALL");
  for (const char* name : {"G01", "G02"}) {
    w.beginGroup(name, {{"Customer", name}});
    w.beginPage(std::string(name) + "P");
    w.textAt(1440, 1440, name);
    w.endPage();
    w.endGroup(name);
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Numbers are stored as text, so callers convert them first. A value has to be written before
// WinvwStartUp to count for that start.
void put(const char* name, const std::string& value) {
  ostrell::Registry(ostrell::Hive::User).writeString(kSettings, name, value);
}

class ViewerOnASmallScreen : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // This comes before the first registry call and before the viewer starts, so that state kept
    // under the XDG folder lands in the test's own directory.
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    doc_ = dir_.write("small.afp", groupedDocument()).string();
  }
  void TearDown() override {
    // The viewer goes first and the event queue is emptied after it, because the toolkit deletes
    // closed top-level windows only when later events are processed.
    WinvwShutDown();
    ostrell::test::processPending();
    GuiTest::TearDown();
  }

  ostrell::test::TempDir dir_;
  std::string doc_;
  // No answer is ever queued here, so a question from the viewer would be counted as unexpected
  // and fail the check at the end.
  ostrell::ui::ScriptedAnswers answers_;
};

TEST_F(ViewerOnASmallScreen, TheFrameAndTheNavigatorSavedOffTheScreenOpenOnIt) {
  struct Case {
    const char* what;
    // The second case ends at -2500 + 700 = -1800, wholly left of the screen's origin. The third
    // begins on the screen but is too large for it, so moving the window alone cannot satisfy the
    // test.
    int x, y, width, height;
  } cases[] = {
      {"far right and below", 3000, 2000, 800, 600},
      {"on a monitor left of this one", -2500, 100, 700, 500},
      {"larger than the screen", 20, 20, 2600, 1900},
  };
  for (const Case& c : cases) {
    put("WindowPosX", std::to_string(c.x));
    put("WindowPosY", std::to_string(c.y));
    put("WindowSizeX", std::to_string(c.width));
    put("WindowSizeY", std::to_string(c.height));
    put("GotoPosX", std::to_string(c.x));
    put("GotoPosY", std::to_string(c.y));
    put("GotoSizeX", std::to_string(c.width));
    put("GotoSizeY", std::to_string(c.height));
    // The saved places must already be stored at this point. The frame and the navigator get the
    // same numbers under different value names.
    ASSERT_TRUE(WinvwStartUp({"/L", doc_})) << c.what;
    wxFrame* frame = WinvwFrameWindow();
    ASSERT_NE(frame, nullptr);
    ostrell::test::drawWindow(frame);
    const wxRect area = ostrell::test::screenArea(frame);
    // Contains wants the whole rectangle inside the area, so a window with just its title bar in
    // reach would fail.
    EXPECT_TRUE(area.Contains(frame->GetScreenRect())) << c.what;
    // The navigator (Goto's list of groups) keeps a place of its own.
    WinvwCreateNavigator();
    ASSERT_NE(WinvwNav().frame, nullptr) << c.what;
    ostrell::test::drawWindow(WinvwNav().frame);
    EXPECT_TRUE(area.Contains(WinvwNav().frame->GetScreenRect())) << c.what;
    // Either can be made smaller than the screen again.
    for (wxFrame* window : {frame, WinvwNav().frame}) {
      // A minimum size taken over from the saved 2600 by 1900 would show up here. For 480 by 360
      // to pass the halves below, the area must measure at least 960 by 720.
      window->SetSize(wxRect(area.GetPosition(), wxSize(480, 360)));
      ostrell::test::drawWindow(window);
      EXPECT_LE(window->GetSize().x, area.width / 2) << c.what;
      EXPECT_LE(window->GetSize().y, area.height / 2) << c.what;
    }
    // The next case needs a fresh start to read its own saved values, so the viewer is ended and
    // its windows are let go within the loop.
    WinvwShutDown();
    ostrell::test::processPending();
  }
  EXPECT_EQ(answers_.unexpected(), 0);
}

}  // namespace
