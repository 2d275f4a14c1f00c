// qvrgui32: the end-user client. It builds its environment (settings, switches,
// language resource library, regional formats, client services) and tells the
// user through a numbered message when it cannot.
#include <wx/app.h>
#include <wx/init.h>

#include <clocale>

#include "platform/ui/assertions.h"
#include "tav/gui/gui_about.h"
#include "tav/gui/gui_env.h"
#include "tav/gui/gui_globals.h"
#include "tav/gui/gui_message.h"
#include "tav/gui/gui_resource_ids.h"

namespace {

int gExitCode = 0;

class QvrGuiApp : public wxApp {
 public:
  bool OnInit() override {
    ostrell::ui::installAssertionFilter();
    SetAppDisplayName("Ostrell Client");
    if (!GuiInitClientEnvironment('C')) {
      gExitCode = 1;
      return false;
    }
    std::string title = GuiLoadBranding(GuiEnv().programFolder);
    if (title.empty()) title = GuiLoadTextString(gui_ids::kTextBuiltInTitle);
    SetAppDisplayName(wxString::FromUTF8(title));
    GuiSetMainWindowContext(nullptr, title.c_str(), nullptr);
    if (!GuiLoadClientSettings()) {
      gExitCode = 1;
      return false;
    }
    GuiShowStartupLogo(nullptr, static_cast<int>(GuiShowLogoSeconds()));
    // The main frame comes next; until it exists the client ends here.
    GuiReleaseTempFileLock();
    GuiFreeClientSettings();
    GuiTermClientEnvironment();
    return false;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(QvrGuiApp);

int main(int argc, char** argv) {
  // The user's regional settings come from the locale.
  std::setlocale(LC_ALL, "");
  GuiSetCommandLine(argc, argv);
  wxEntry(argc, argv);
  return gExitCode;
}
