// qvrgui32: the end-user client. Its application object (gui_app.h) does the
// whole start and end; the entry only hands it the locale and the arguments.
#include <wx/app.h>
#include <wx/init.h>

#include <clocale>

#include "tav/gui/app/app.h"
#include "tav/gui/dde/dde_commands.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/app/program_joins.h"

wxIMPLEMENT_APP_NO_MAIN(CQvrApp);

int main(int argc, char** argv) {
  // The user's regional settings come from the locale.
  std::setlocale(LC_ALL, "");
  GuiUseUtf8Characters();
  GuiSetCommandLine(argc, argv);
  // The DDE service starts at step 12, before the client's parts are joined.
  GuiInstallDde();
  GuiJoinProgramEngines();
  // A start that fails ends with a non-zero code.
  return wxEntry(argc, argv);
}
