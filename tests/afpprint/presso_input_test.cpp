// The print utility as a user drives it: real keys and clicks through the X
// server reach its icon window and its system menu.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/filedlg.h>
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
#include "afpprint/presso_state.h"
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
    // The toolkit's file dialog keeps its own settings: not in the user's.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    ostrell::ui::setHelpShower([this](const std::string&, ostrell::ui::HelpRequest request, int context, const std::string&) {
      help_.push_back(request == ostrell::ui::HelpRequest::kContents ? -1 : context);
      return true;
    });
  }
  void TearDown() override {
    PressoShutDown();
    ostrell::test::processPending();
    ostrell::ui::setHelpShower({});
    GuiTest::TearDown();
  }
  // Shows the icon where the pointer and the keys reach it.
  wxRect showIcon() {
    wxFrame* window = PressoMainWindow();
    // Where no desktop keeps icons the window stands as it is.
    window->Iconize(false);
    window->Raise();
    window->GetChildren()[0]->SetFocus();
    inputIdle(500);
    return window->GetScreenRect();
  }
  // Opens the icon's menu with a right click and, while it is up, presses
  // Down `downs` times and then the key.
  void keysInMenu(const wxRect& icon, int downs, int key) {
    wxTimer press;
    press.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (int i = 0; i < downs; ++i) input_.Char(WXK_DOWN);
      input_.Char(key);
    });
    press.StartOnce(400);
    input_.MouseMove(icon.GetLeft() + icon.GetWidth() / 2, icon.GetTop() + icon.GetHeight() / 2);
    input_.MouseClick(wxMOUSE_BTN_RIGHT);
    inputIdle(1200);
  }

  ostrell::test::TempDir dir_;
  ostrell::ui::ScriptedAnswers answers_;
  wxUIActionSimulator input_;
  std::vector<int> help_;  // contexts shown, -1 for the contents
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

// F1 on an item of the icon's menu chooses it in help mode: the item's help
// shows instead of its command, and the mode ends with it, also on an item
// without help, so the next dropped document is printed.
TEST_F(PressoInput, F1OnAMenuItemShowsItsHelpInsteadOfRunningIt) {
  const std::string doc = dir_.write("input.afp", twoPages()).string();
  const std::filesystem::path out = dir_ / "out.pdf";
  ostrell::ui::ScriptedFileAnswers files;
  ASSERT_TRUE(PressoStartUp({"/L", "/N", "/P", "/O:" + out.string()}));
  const wxRect icon = showIcon();
  // The items: Open, Form Definition, Help, About.
  const struct {
    int downs;
    std::vector<int> help;
  } cases[] = {{1, {20020}}, {2, {20030}}, {3, {20080}}, {4, {}}};
  for (const auto& c : cases) {
    help_.clear();
    keysInMenu(icon, c.downs, WXK_F1);
    EXPECT_EQ(help_, c.help) << "item " << c.downs;
    EXPECT_FALSE(Presso().helpMode) << "item " << c.downs;
  }
  EXPECT_TRUE(files.asked().empty()) << "Open did not run";
  PressoDropFiles({doc});
  EXPECT_EQ(pdfPages(out), 2);
  EXPECT_TRUE(help_.empty());
}

// While the open dialog is up, F1 and its Help button show the dialog's help;
// the dialog stays up until it is cancelled.
TEST_F(PressoInput, F1AndTheHelpButtonOfTheOpenDialogShowItsHelp) {
  ASSERT_TRUE(PressoStartUp({"/L", "/N", "/P"}));
  const wxRect icon = showIcon();
  // The toolkit's own dialog this time, not the tests' answers.
  ostrell::ui::FileDialogAnswerer* tests = ostrell::ui::setFileDialogAnswerer(nullptr);
  wxFileDialog* dialog = nullptr;
  ostrell::test::ExpectModal real([&](wxDialog* d) {
    dialog = dynamic_cast<wxFileDialog*>(d);
    return static_cast<int>(wxID_NONE);
  });
  std::vector<int> atF1, atButton;
  bool activeMeanwhile = false, buttonFound = false;
  wxTimer inDialog;
  inDialog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (dialog == nullptr || !dialog->IsShown()) return;
    inDialog.Stop();
    activeMeanwhile = Presso().openDialogActive;
    ostrell::test::pictureForDeveloper(dialog, "presso_open_dialog");
    const wxRect r = dialog->GetScreenRect();
    input_.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
    inputIdle(200);
    input_.Char(WXK_F1);
    inputIdle(300);
    atF1 = help_;
    wxButton* button = nullptr;
    if (wxWindow* extra = dialog->GetExtraControl()) {
      for (wxWindow* child : extra->GetChildren())
        if (auto* b = dynamic_cast<wxButton*>(child)) button = b;
    }
    if (button != nullptr) {
      buttonFound = true;
      const wxRect b = button->GetScreenRect();
      input_.MouseMove(b.GetLeft() + b.GetWidth() / 2, b.GetTop() + b.GetHeight() / 2);
      input_.MouseClick();
      inputIdle(300);
    }
    atButton = help_;
    input_.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
    input_.Char(WXK_ESCAPE);
  });
  inDialog.Start(100);
  input_.MouseMove(icon.GetLeft() + icon.GetWidth() / 2, icon.GetTop() + icon.GetHeight() / 2);
  input_.Char('o', wxMOD_ALT);
  inputIdle(300);
  inDialog.Stop();
  ostrell::ui::setFileDialogAnswerer(tests);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(activeMeanwhile);
  EXPECT_EQ(atF1, std::vector<int>{30010});
  EXPECT_TRUE(buttonFound);
  EXPECT_EQ(atButton, (std::vector<int>{30010, 30010}));
  EXPECT_FALSE(Presso().openDialogActive);
  EXPECT_FALSE(PressoEnded());
}

}  // namespace
