// qvrgui32: the end-user client. It builds its environment (settings, switches,
// language resource library, regional formats, client services) and tells the
// user through a numbered message when it cannot.
#include <wx/app.h>
#include <wx/init.h>

#include <clocale>

#include "platform/ui/assertions.h"
#include "tav/gui/gui_env.h"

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
    GuiTermClientEnvironment();
    return false;  // nothing runs yet beyond the start-up environment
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
