// About boxes and the splash: texts, the timer, closing by a click.
#include <wx/panel.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ui/message_box.h"
#include "tav/gui/env/about.h"
#include "tav/gui/env/env.h"
#include "tests/support/gui/gui_test.h"

namespace {

namespace fs = std::filesystem;
using ostrell::test::ExpectModal;
using ostrell::ui::kIdOk;

// Drives the About boxes and the splash in-process and checks their texts, timing and answers. The
// tests set the branding, open a dialog through GuiShowAbout, CSplashDlg or GuiShowStartupLogo,
// and look at it inside an ExpectModal handler, whose result serves as the dialog's answer. Where
// time matters the handler calls runUntilHidden, which shows the dialog and pumps events until it
// hides. Branding and splash picture outlive a dialog, so TearDown resets them before it ends the
// client environment.
GuiPicture picture(int w, int h) {
  GuiPicture p;
  p.width = w;
  p.height = h;
  // Three bytes a pixel, all 200, give a plain grey: 120 by 80 takes 28800 bytes. The product is
  // formed as int before the cast, so it must fit one.
  p.rgb.assign(static_cast<size_t>(w * h * 3), 200);
  return p;
}

// Shows the dialog modelessly until it hides itself; answers its code.
int runUntilHidden(wxDialog* dialog, double* seconds = nullptr, std::function<void()> act = {}) {
  auto start = std::chrono::steady_clock::now();
  dialog->Show();
  // Runs once the dialog is shown, so a simulated click meets a visible window.
  if (act) act();
  // The six-second cap turns a dialog that never hides into a failed check instead of a hanging
  // test.
  while (dialog->IsShown() && std::chrono::steady_clock::now() - start < std::chrono::seconds(6)) {
    // The dialog's timer and input are handled only while events are pumped; sleeping alone would
    // never let it close.
    wxYield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (seconds != nullptr) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // -2 marks a dialog still open at the cap, distinct from kIdOk and from the -1 that DoModalTimed
  // answers without a picture.
  return dialog->IsShown() ? -2 : dialog->GetReturnCode();
}

class AboutTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ostrell::ui::ScriptedAnswers quiet;
    char program[] = "qvrgui32";
    char* argv[] = {program, nullptr};
    GuiSetCommandLine(1, argv);
    // A fatal failure here keeps the test body from running, though TearDown still follows.
    ASSERT_TRUE(GuiInitClientEnvironment('C'));
  }
  void TearDown() override {
    GuiSetAboutInfo(std::nullopt, true, "", "", "", "");
    GuiSetSplashBitmap(std::nullopt);
    GuiTermClientEnvironment();
    GuiTest::TearDown();
  }
};

TEST_F(AboutTest, TheBuiltInBoxNamesTheProgramAndTheLibraryVersion) {
  GuiSetAboutInfo(std::nullopt, true, "", "Product", "ABOUT_TITLE", "ABOUT_LINE%d");
  std::string title, version;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CAboutDlg*>(d);
    EXPECT_NE(dialog, nullptr);
    title = dialog->getText(18202);
    version = dialog->getText(18203);
    return kIdOk;
  });
  GuiShowAbout(parent(), 0);
  // Without this count the checks in the handler would pass unnoticed if no dialog had opened.
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(title, "Ostrell Client");
  // A remaining %1 would mean that the version was never put into its text.
  EXPECT_EQ(version.find("%1"), std::string::npos);
  EXPECT_NE(version.find(QvrCs_GetVersion()), std::string::npos);
}

TEST_F(AboutTest, ABrandedProductWithoutALogoGetsTheTextBox) {
  fs::path file = fs::temp_directory_path() / ("product" + std::to_string(::getpid()) + ".inf");
  // The unnamed stream closes at the end of the statement, so the file is complete before its path
  // is handed over.
  std::ofstream(file) << "[Product]\nNAME=Records Desk\nABOUT_TITLE=About Records Desk\nABOUT_LINE1=Line one\n"
                         "ABOUT_LINE8=Line eight\n";
  GuiSetAboutInfo(std::nullopt, false, file.string(), "Product", "ABOUT_TITLE", "ABOUT_LINE%d");
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CAboutTextDlg*>(d);
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) {
      EXPECT_EQ(dialog->GetTitle(), "About Records Desk");
      EXPECT_EQ(dialog->getText(18201), "Line one");
      EXPECT_EQ(dialog->getText(18208), "Line eight");
      EXPECT_EQ(dialog->getText(18204), "");
    }
    return kIdOk;
  });
  GuiShowAbout(parent(), 0);
  EXPECT_EQ(modal.count(), 1);
  fs::remove(file);
}

TEST_F(AboutTest, TheSplashClosesOnItsTimerOrAClick) {
  GuiSetSplashBitmap(picture(120, 80));
  double seconds = 0;
  int code = -1;
  {
    // The assignment keeps the code for the checks outside and passes it on as the dialog's
    // answer.
    ExpectModal modal([&](wxDialog* d) { return code = runUntilHidden(d, &seconds); });
    CSplashDlg splash(parent());
    splash.DoModalTimed(2);
  }
  EXPECT_EQ(code, kIdOk);
  // The lower bound leaves 0.2 seconds of slack for the two-second timer; the upper one stays
  // under the six-second cap.
  EXPECT_GE(seconds, 1.8);
  EXPECT_LT(seconds, 5.0);
  {
    ExpectModal modal([&](wxDialog* d) {
      return code = runUntilHidden(d, &seconds, [d] {
        wxWindow* canvas = d->FindWindow(18245);
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(canvas->GetSize(), wxSize(120, 80));
        wxMouseEvent click(wxEVT_LEFT_DOWN);
        click.SetEventObject(canvas);
        canvas->GetEventHandler()->ProcessEvent(click);
      });
    });
    CSplashDlg splash(parent());
    // Thirty seconds is far beyond the cap, so a dialog hidden in time was closed by the click.
    splash.DoModalTimed(30);
  }
  EXPECT_EQ(code, kIdOk);
  EXPECT_LT(seconds, 2.0);
}

TEST_F(AboutTest, NoSplashPictureShowsNothing) {
  // A dialog opened by mistake would be answered at once and show up in the count.
  ExpectModal modal([](wxDialog*) { return kIdOk; });
  CSplashDlg splash(parent());
  EXPECT_EQ(splash.DoModalTimed(2), -1);
  EXPECT_EQ(modal.count(), 0);
}

TEST_F(AboutTest, StartUpShowsTheSplashOrElseTheAboutBox) {
  fs::path folder = fs::temp_directory_path() / ("brand" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string program = folder.string() + "/";
  // The counters add up over all the stages below, so each check expects a running total.
  struct Seen {
    int splash = 0, about = 0, text = 0;
  } seen;
  double seconds = 0;
  ExpectModal modal([&](wxDialog* d) {
    if (dynamic_cast<CSplashDlg*>(d) != nullptr) ++seen.splash;
    if (dynamic_cast<CAboutDlg*>(d) != nullptr) ++seen.about;
    if (dynamic_cast<CAboutTextDlg*>(d) != nullptr) ++seen.text;
    return runUntilHidden(d, &seconds);
  });
  // No NAME and no OVSPLASH.BMP: the About box for SHOWLOGO seconds.
  EXPECT_EQ(GuiLoadBranding(program), "");
  GuiShowStartupLogo(parent(), 2);
  EXPECT_EQ(seen.about, 1);
  EXPECT_GE(seconds, 1.8);
  // SHOWLOGO 0: nothing.
  GuiShowStartupLogo(parent(), 0);
  EXPECT_EQ(modal.count(), 1);
  // A damaged splash picture counts as none.
  std::ofstream(folder / "OVSPLASH.BMP") << "BM\x10\0\0\0 short";
  GuiLoadBranding(program);
  GuiShowStartupLogo(parent(), 1);
  EXPECT_EQ(seen.splash, 0);
  EXPECT_EQ(seen.about, 2);
  // A product name without LOGO_FILE: its title, and the text box.
  std::ofstream(folder / "PRODUCT.INF") << "[Product]\nNAME=Records Desk\nABOUT_TITLE=About it\n";
  // The damaged picture is still in the folder, so the text box also shows that it does not get in
  // the way of the product name.
  EXPECT_EQ(GuiLoadBranding(program), "Records Desk");
  GuiShowStartupLogo(parent(), 1);
  EXPECT_EQ(seen.text, 1);
  fs::remove_all(folder);
}

}  // namespace
