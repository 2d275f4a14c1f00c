// The administration client on a small screen (tests/support/gui/
// small_screen_main.cpp): a main window saved on a larger screen or a
// monitor that is gone opens on this one.
#include <wx/frame.h>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/main_frame.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/gui/small_screen.h"
#include "tests/tav/admin/admin_client_test.h"

namespace {

class AdminOnASmallScreen : public adm_test::AdminClientTest {
 protected:
  static void endProgram() {
    CMainFrame* frame = CMainFrame::Instance();
    ASSERT_NE(frame, nullptr);
    frame->Close(true);
    ostrell::test::processPending();
    wxTheApp->ProcessIdle();
    AdmExitInstance();
  }
};

TEST_F(AdminOnASmallScreen, AMainWindowSavedOffTheScreenOpensOnIt) {
  const char* const saved[] = {"3000,2000,800,600", "-2600,40,900,640", "10,10,2600,1900"};
  for (const char* place : saved) {
    ostrell::Registry(ostrell::Hive::User).writeString(adm_test::kAdmin + "\\Misc", "ADM_MAINSIZE", place);
    ASSERT_TRUE(start({})) << place;
    CMainFrame* frame = CMainFrame::Instance();
    ASSERT_NE(frame, nullptr);
    ostrell::test::drawWindow(frame);
    EXPECT_TRUE(ostrell::test::screenArea(frame).Contains(frame->GetScreenRect())) << place;
    EXPECT_FALSE(frame->IsMaximized()) << place;
    // It can be made smaller than the screen again.
    const wxRect area = ostrell::test::screenArea(frame);
    frame->SetSize(wxRect(area.GetPosition(), wxSize(480, 360)));
    ostrell::test::drawWindow(frame);
    EXPECT_LE(frame->GetSize().x, area.width / 2) << place;
    EXPECT_LE(frame->GetSize().y, area.height / 2) << place;
    endProgram();
  }
}

}  // namespace
