// Start-up of the shared client state on a test settings root: folders,
// histories written back, and the status texts of waits.
#include <wx/frame.h>
#include <wx/statusbr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/profile.h"
#include "tests/support/gui/gui_test.h"

namespace {

namespace fs = std::filesystem;
using ostrell::ui::ScriptedAnswers;

// Each test gets its own install folder and a started client environment without stored paths,
// histories or bar colour, so that what GuiLoadClientSettings yields comes from the test alone.
class GlobalsWindowTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    root_ = fs::temp_directory_path() / ("globals" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ScriptedAnswers quiet;
    char program[] = "qvrgui32";
    char* argv[] = {program, nullptr};
    GuiSetCommandLine(1, argv);
    ASSERT_TRUE(GuiInitClientEnvironment('C'));
    // Set after the environment is started and before any test loads the settings, since the
    // default folders are made below it.
    GuiEnv().installFolder = root_.string();
    for (const char* name : {"RESOURCE", "RES", "DATA", "PRINT"}) GuiWriteProfileEntry("Paths", name, nullptr, true);
    for (const char* section : {"Find", "ExpressionFind"}) GuiWriteProfileEntry(section, nullptr, nullptr, false);
    GuiWriteProfileEntry("Preferences", "GREEN_BAR_COLOR", nullptr, false);
  }
  // A failed load has already ended the environment, so libraryStarted decides whether it is ended
  // here. The lock goes before the folder that holds its file.
  void TearDown() override {
    GuiReleaseTempFileLock();
    GuiGlobals().mainFrame = nullptr;
    if (GuiEnv().libraryStarted) GuiTermClientEnvironment();
    fs::remove_all(root_);
    GuiTest::TearDown();
  }
  fs::path root_;
};

// RESOURCE has no entry, so the folder RES is made below the install folder, as DATA is, without
// asking the user.
TEST_F(GlobalsWindowTest, MissingPathsAreMadeBelowTheInstallFolder) {
  ScriptedAnswers answers;
  ASSERT_TRUE(GuiLoadClientSettings());
  EXPECT_EQ(GuiGlobals().resourceFolder, root_.string() + "/RES/");
  EXPECT_EQ(GuiGlobals().dataFolder, root_.string() + "/DATA/");
  EXPECT_TRUE(fs::is_directory(root_ / "RES"));
  EXPECT_TRUE(fs::is_directory(root_ / "DATA"));
  EXPECT_TRUE(answers.asked().empty());
  GuiFreeClientSettings();
}

TEST_F(GlobalsWindowTest, AFolderThatCannotBeMadeIsReported) {
  // The parent folder is absent too. Only the last level of a path is made, so this one fails and
  // is named in a single message box.
  std::string blocked = (root_ / "missing" / "deeper").string();
  ASSERT_TRUE(GuiWriteProfileEntry("Paths", "DATA", blocked.c_str(), true));
  ScriptedAnswers answers;
  EXPECT_FALSE(GuiLoadClientSettings());
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_NE(answers.texts()[0].find(blocked), std::string::npos);
  EXPECT_FALSE(GuiEnv().libraryStarted);  // the environment was ended
}

// Folders past 255 characters are used as set, not replaced by the defaults
// below the install folder.
TEST_F(GlobalsWindowTest, LongPathsAreTakenWhole) {
  // Three names of 120 letters pass 255 characters together, while each stays within the usual
  // file system limit for one name.
  const fs::path deep = root_ / std::string(120, 'a') / std::string(120, 'b') / std::string(120, 'c');
  ASSERT_GT(deep.string().size(), 300u);
  // Only the common parent is made here; the load has to make the last level itself, as the check
  // on PRINT shows.
  fs::create_directories(deep);
  for (const char* name : {"RESOURCE", "DATA", "PRINT"}) {
    ASSERT_TRUE(GuiWriteProfileEntry("Paths", name, (deep / name).c_str(), true));
  }
  ScriptedAnswers answers;
  ASSERT_TRUE(GuiLoadClientSettings());
  EXPECT_EQ(GuiGlobals().resourceFolder, (deep / "RESOURCE").string() + "/");
  EXPECT_EQ(GuiGlobals().dataFolder, (deep / "DATA").string() + "/");
  EXPECT_EQ(GuiGlobals().printFolder, (deep / "PRINT").string() + "/");
  EXPECT_TRUE(fs::is_directory(deep / "PRINT"));
  EXPECT_FALSE(fs::exists(root_ / "RES"));
  EXPECT_TRUE(answers.asked().empty());
  GuiFreeClientSettings();
}

TEST_F(GlobalsWindowTest, SettingsAndHistoriesRoundTrip) {
  ASSERT_TRUE(GuiWriteProfileEntry("Preferences", "GREEN_BAR_COLOR", "255,0,0,9", false));
  ASSERT_TRUE(GuiWriteProfileEntry("Find", "FIND1", "alpha", false));
  ASSERT_TRUE(GuiWriteProfileEntry("Find", "FIND2", "beta", false));
  // FIND3 is missing, so reading ends after FIND2 and this entry is not loaded.
  ASSERT_TRUE(GuiWriteProfileEntry("Find", "FIND4", "after a gap", false));
  ScriptedAnswers answers;
  ASSERT_TRUE(GuiLoadClientSettings());
  EXPECT_EQ(GuiGlobals().greenBar, (GuiRgb{255, 0, 0}));
  ASSERT_EQ(GuiGlobals().findHistory.size(), 2u);  // stops at the first empty one
  // Two loaded texts and 31 new ones make 33, one more than fit. Alpha falls out, beta moves to
  // FIND1 and new30 becomes FIND32 when GuiFreeClientSettings writes the list back.
  for (int i = 0; i < 31; ++i) GuiAddFindHistory(("new" + std::to_string(i)).c_str());
  GuiFreeClientSettings();
  EXPECT_EQ(*GuiReadProfileText("Find", "FIND1", false), "beta");  // alpha dropped, oldest first
  EXPECT_EQ(*GuiReadProfileText("Find", "FIND32", false), "new30");
  EXPECT_FALSE(GuiReadProfileText("Find", "FIND33", false).has_value());
}

TEST_F(GlobalsWindowTest, WaitsStackTheirStatusTexts) {
  ScriptedAnswers answers;
  ASSERT_TRUE(GuiLoadClientSettings());
  auto* frame = new wxFrame(parent(), wxID_ANY, "main");
  frame->CreateStatusBar();
  GuiGlobals().mainFrame = frame;
  // The flag true also disables the main frame, and the pop that belongs to this push enables it
  // again.
  GuiPushStatusText("first", true);
  EXPECT_FALSE(frame->IsEnabled());
  GuiBeginCancelableWait(9200);
  // Status texts are cut to 199 characters. This one lies on top of the wait's own text, so the
  // pop and the end of the wait together bring back the first.
  GuiPushStatusText(std::string(300, 'x').c_str(), false);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0).size(), 199u);
  GuiPopStatusText();
  GuiEndCancelableWait();
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "first");
  GuiPopStatusText();
  EXPECT_TRUE(frame->IsEnabled());
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Ready");
  GuiPopStatusText();  // empty: nothing
  // Cleared before the frame is destroyed, so that the shared state does not point to a window
  // that is gone.
  GuiGlobals().mainFrame = nullptr;
  frame->Destroy();
  GuiFreeClientSettings();
}

TEST_F(GlobalsWindowTest, ACancelKeyDuringAWorkerWaitCancelsTheRunningCall) {
  std::atomic<bool> cancelled{false};
  // The hook refers to a local variable and is therefore taken out again before the test returns.
  GuiSetCancelOperationHook([&] { cancelled = true; });
  GuiGlobals().cancel = false;
  wxFrame* frame = parent();
  GuiWaitForWorker([&] {
    auto* press = new wxKeyEvent(wxEVT_CHAR_HOOK);
    press->m_keyCode = WXK_SPACE;
    press->SetEventObject(frame);
    // wxQueueEvent may be called from another thread and takes over the event, so it is not
    // deleted here.
    wxQueueEvent(frame, press);
    // Waits up to 300 times 10 ms for the hook, which gives the key three seconds to be handled
    // while the job is still running.
    for (int i = 0; i < 300 && !cancelled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  GuiSetCancelOperationHook(nullptr);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(GuiGlobals().cancel);
}

}  // namespace
