// The print utility as a user drives it: real keys and clicks through the X
// server reach its icon window and its system menu.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "afpprint/presso_app.h"
#include "platform/os/process.h"
#include "platform/registry/registry.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/message_box.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;

namespace {

void inputIdle(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string twoPages() {
  fx::AfpWriter w;
  w.beginDocument("INPUT");
  for (int p = 1; p <= 2; ++p) {
    w.beginPage("P" + std::to_string(p));
    w.textAt(1440, 1440, "Page " + std::to_string(p));
    w.endPage();
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

int pdfPages(const std::filesystem::path& pdf) {
  if (!std::filesystem::exists(pdf)) return 0;
  const std::string info = ostrell::os::runProgramForOutput({"pdfinfo", pdf.string()}).output;
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

class PressoInput : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    ostrell::ui::setHelpShower([](const std::string&, ostrell::ui::HelpRequest, int, const std::string&) { return true; });
  }
  void TearDown() override {
    PressoShutDown();
    ostrell::test::processPending();
    ostrell::ui::setHelpShower({});
    GuiTest::TearDown();
  }
  ostrell::test::TempDir dir_;
  ostrell::ui::ScriptedAnswers answers_;
};

// Alt+O on the icon, and Open chosen from the system menu that a right
// click shows, each print the document the user picks.
TEST_F(PressoInput, AltOAndTheSystemMenuOpenAndPrint) {
  const std::string doc = dir_.write("input.afp", twoPages()).string();
  const std::filesystem::path out = dir_ / "out.pdf";
  ostrell::ui::ScriptedFileAnswers files;
  ASSERT_TRUE(PressoStartUp({"/L", "/N", "/P", "/O:" + out.string()}));
  wxFrame* window = PressoMainWindow();
  ASSERT_NE(window, nullptr);
  // Where no desktop keeps icons the window stands as it is.
  window->Iconize(false);
  window->Raise();
  window->GetChildren()[0]->SetFocus();
  inputIdle(500);
  wxUIActionSimulator input;
  const wxRect r = window->GetScreenRect();
  input.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
  input.MouseClick();
  inputIdle(200);

  files.push(doc);
  input.Char('o', wxMOD_ALT);
  inputIdle(500);
  EXPECT_EQ(files.asked().size(), 1u);
  EXPECT_EQ(pdfPages(out), 2);
  ASSERT_FALSE(PressoEnded());

  // The menu runs its own loop: the keys that choose its first item come
  // from a timer while it is up.
  std::filesystem::remove(out);
  files.push(doc);
  wxTimer choose;
  choose.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    input.Char(WXK_DOWN);
    input.Char(WXK_RETURN);
  });
  choose.StartOnce(400);
  input.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
  input.MouseClick(wxMOUSE_BTN_RIGHT);
  inputIdle(1500);
  EXPECT_EQ(files.asked().size(), 2u);
  EXPECT_EQ(pdfPages(out), 2);
}

}  // namespace
