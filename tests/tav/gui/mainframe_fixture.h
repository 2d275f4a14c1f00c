// A client environment on the test settings root with the English resource
// library, the switches cleared, and a main frame made on demand.
#pragma once

#include <wx/app.h>

#include <cstring>

#include "platform/ui/message_box.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/switch.h"
#include "tests/support/gui/gui_test.h"

class MainFrameFixture : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ostrell::ui::ScriptedAnswers quiet;
    char program[] = "qvrgui32";
    char* argv[] = {program, nullptr};
    GuiSetCommandLine(1, argv);
    ASSERT_TRUE(GuiInitClientEnvironment('C'));
    std::memset(&ClientSwitches, 0, sizeof ClientSwitches);
    for (const char* section : {"Misc", "Preferences"}) GuiWriteProfileEntry(section, nullptr, nullptr, false);
    GuiFrame() = GuiFrameState{};
    GuiFrameHooks() = GuiMainFrameHooks{};
    GuiHooks() = GuiAppHooks{};
    GuiFeatures() = GuiAppFeatures{};
    GuiGlobals().inputDisabled = false;
  }
  void TearDown() override {
    if (CMainFrame* frame = GuiMainFrame()) {
      frame->Destroy();
      settle();
    }
    GuiHooks() = GuiAppHooks{};
    GuiFrameHooks() = GuiMainFrameHooks{};
    GuiGlobals().inputDisabled = false;
    std::memset(&ClientSwitches, 0, sizeof ClientSwitches);
    GuiTermClientEnvironment();
    GuiTest::TearDown();
  }
  // Makes the frame; null when it could not be built.
  CMainFrame* makeFrame() {
    auto* frame = new CMainFrame;
    if (!frame->Create("Ostrell Client")) {
      frame->Destroy();
      settle();
      return nullptr;
    }
    return frame;
  }
  // Runs what was posted and deletes the windows destroyed meanwhile.
  static void settle() {
    ostrell::test::processPending();
    wxTheApp->ProcessIdle();
  }
  static std::string setting(const char* section, const char* name) {
    return GuiReadProfileText(section, name, false).value_or("<none>");
  }
};
