// qvradm32: the administration client. Its application object does the
// whole start and end; the entry hands it the locale and the arguments.
#include <wx/app.h>
#include <wx/init.h>

#include <clocale>

#include "tav/admin/admin_app.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/profile.h"

wxIMPLEMENT_APP_NO_MAIN(CAdminApp);

int main(int argc, char** argv) {
  // The user's regional settings come from the locale.
  std::setlocale(LC_ALL, "");
  GuiUseUtf8Characters();
  GuiSetCommandLine(argc, argv);
  int rc = wxEntry(argc, argv);
  // An icon missing from the language library ends the program with 1.
  return AdmApp().exitCode != 0 ? AdmApp().exitCode : rc;
}
