// presso: the AFP print utility. The application object hands the arguments
// to the print utility's start, loop and end.
#include <wx/app.h>
#include <wx/init.h>

#include <clocale>
#include <string>
#include <vector>

#include "afpprint/presso_app.h"

namespace {

std::vector<std::string> gArguments;
int gExitCode = 0;

class PrintApp : public wxApp {
 public:
  bool OnInit() override { return true; }
  int OnRun() override {
    gExitCode = PressoWinMain(gArguments);
    return gExitCode;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(PrintApp);

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  for (int i = 1; i < argc; ++i) gArguments.emplace_back(argv[i]);
  wxEntry(argc, argv);
  return gExitCode;
}
