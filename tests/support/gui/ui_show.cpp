// ostrell_ui_show <resource library> <dialog number>: shows one numbered dialog
// of a resource library, for a developer to look at (scripts/screenshot.sh).
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/assertions.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"

namespace {

// Set by main before wxEntry, because OnInit takes no arguments of its own and reads both values
// from here.
std::string gPath;
int gNumber = 0;

class ShowApp : public wxApp {
 public:
  bool OnInit() override {
    ostrell::ui::installAssertionFilter();
    std::string why;
    library_ = ostrell::ui::ResourceLibrary::load(gPath, &why);
    // Both steps report into the same text, so one message covers a library that did not load and
    // one that could not be made current.
    if (!library_ || !ostrell::ui::ResourceLibrary::setCurrent(library_.get(), &why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return false;
    }
    auto* dialog = new ostrell::ui::Dialog(gNumber, nullptr);
    if (!dialog->create()) {
      std::fprintf(stderr, "the library has no dialog %d\n", gNumber);
      return false;
    }
    // wxExit ends the main loop once the dialog is closed; Skip lets the dialog's own close
    // handling run as well.
    dialog->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) { wxExit(); e.Skip(); });
    dialog->Show();
    return true;
  }
  int OnExit() override {
    // The current library is a bare pointer into library_, so it is withdrawn before the
    // application object destroys the library.
    ostrell::ui::ResourceLibrary::setCurrent(nullptr);
    return wxApp::OnExit();
  }

 private:
  std::unique_ptr<ostrell::ui::ResourceLibrary> library_;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(ShowApp);

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ostrell_ui_show <resource library> <dialog number>\n");
    return 2;
  }
  gPath = argv[1];
  gNumber = std::atoi(argv[2]);
  return wxEntry(argc, argv);
}
