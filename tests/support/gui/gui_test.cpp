// The wx application of a test binary, its modal-dialog hook and helpers.
#include "tests/support/gui/gui_test.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/ui/assertions.h"

namespace ostrell::test {

namespace {

bool gStarted = false;
std::string gWhy;
ExpectModal* gExpect = nullptr;

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

class FailUnexpectedModal : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    if (gExpect != nullptr) return gExpect->enter(dialog);
    ADD_FAILURE() << "an unexpected modal dialog was shown: \"" << dialog->GetTitle().utf8_str().data() << "\"";
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

// A failed consistency check of wx fails the test instead of showing its dialog.
void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  if (ostrell::ui::isHarmlessAssertion(file, cond, msg)) return;
  ADD_FAILURE() << "wxWidgets check failed: " << file.utf8_str().data() << ":" << line << " in "
                << func.utf8_str().data() << ": " << cond.utf8_str().data() << " - " << msg.utf8_str().data();
}

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
      gWhy = "no display: run window tests under xvfb-run -a";
      return;
    }
    wxSetAssertHandler(failOnAssert);
    wxApp::SetInstance(new TestApp);
    static int argc = 1;
    static char name[] = "ostrell-gui-test";
    static char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv)) {
      gWhy = "wxWidgets cannot start on this display";
      return;
    }
    if (!wxTheApp->CallOnInit()) {
      gWhy = "the test application did not start";
      return;
    }
    hook_.Register();
    gStarted = true;
  }
  void TearDown() override {
    if (!gStarted) return;
    hook_.Unregister();
    // Windows destroyed by the tests go away before wx does.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxEntryCleanup();
    gStarted = false;
  }

 private:
  FailUnexpectedModal hook_;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

bool guiStarted(std::string* why) {
  if (why != nullptr) *why = gWhy;
  return gStarted;
}

void GuiTest::SetUp() {
  std::string why;
  if (!guiStarted(&why)) GTEST_FAIL() << why;
  parent_ = new wxFrame(nullptr, wxID_ANY, "test parent");
}

void GuiTest::TearDown() {
  if (parent_ != nullptr) {
    parent_->Destroy();
    parent_ = nullptr;
  }
  if (gStarted) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
}

ExpectModal::ExpectModal(std::function<int(wxDialog*)> answer) : answer_(std::move(answer)), previous_(gExpect) {
  gExpect = this;
}

ExpectModal::~ExpectModal() { gExpect = previous_; }

void processPending() {
  if (wxTheApp == nullptr) return;
  wxTheApp->ProcessPendingEvents();
}

bool snapshotWindow(wxWindow* window, const std::filesystem::path& file) {
  if (window == nullptr || !window->IsShownOnScreen()) return false;
  wxRect r = window->GetScreenRect();
  if (r.width <= 0 || r.height <= 0) return false;
  wxBitmap bitmap(r.width, r.height);
  wxMemoryDC memory(bitmap);
  wxScreenDC screen;
  if (!memory.Blit(0, 0, r.width, r.height, &screen, r.x, r.y)) return false;
  memory.SelectObject(wxNullBitmap);
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  return bitmap.ConvertToImage().SaveFile(file.string(), wxBITMAP_TYPE_PNG);
}

void pressButton(wxWindow* window, int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(window->FindWindow(id));
  window->GetEventHandler()->ProcessEvent(event);
}

void pictureForDeveloper(wxWindow* window, const std::string& name) {
  const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR");
  std::error_code ec;
  const std::filesystem::path folder =
      dir != nullptr ? std::filesystem::path(dir)
                     : std::filesystem::temp_directory_path(ec) / ("ostrell-picture-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path file = folder / name;
  window->Show();
  window->Update();
  // Under a loaded virtual display the first paint can take a while.
  for (int i = 0; i < (dir != nullptr ? 150 : 30); ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  if (snapshotWindow(window, file)) {
    EXPECT_GT(std::filesystem::file_size(file, ec), 0u);
  }
  if (dir == nullptr) std::filesystem::remove_all(folder, ec);
}

FakeClipboard::FakeClipboard() : previous_(ostrell::ui::setClipboard(this)) {}
FakeClipboard::~FakeClipboard() { ostrell::ui::setClipboard(previous_); }

}  // namespace ostrell::test
