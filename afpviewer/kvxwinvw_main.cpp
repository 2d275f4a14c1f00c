// kvxwinvw: the stand-alone AFP viewer. The application object hands the
// arguments to the viewer's start, loop and end.
#include <wx/app.h>
#include <wx/init.h>

#include <clocale>
#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"

namespace {

std::vector<std::string> gArguments;
int gExitCode = 0;

class ViewerApp : public wxApp {
 public:
  bool OnInit() override { return true; }
  int OnRun() override {
    gExitCode = WinvwWinMain(gArguments);
    return gExitCode;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(ViewerApp);

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  for (int i = 1; i < argc; ++i) gArguments.emplace_back(argv[i]);
  wxEntry(argc, argv);
  return gExitCode;
}
