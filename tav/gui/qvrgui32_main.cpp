// qvrgui32: the end-user client. Its application object (gui_app.h) does the
// whole start and end; the entry only hands it the locale and the arguments.
#include <wx/app.h>
#include <wx/init.h>

#include <clocale>

#include "tav/gui/engines/afp/afp_engine.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/engines/image/image_engine.h"
#include "tav/gui/gui_app.h"
#include "tav/gui/gui_env.h"

wxIMPLEMENT_APP_NO_MAIN(CQvrApp);

int main(int argc, char** argv) {
  // The user's regional settings come from the locale.
  std::setlocale(LC_ALL, "");
  GuiSetCommandLine(argc, argv);
  // The engines are made on first use; binding only names their creators.
  AfpEngine_Bind();
  LineEngine_Bind();
  ImageEngine_Bind();
  // A start that fails ends with a non-zero code.
  return wxEntry(argc, argv);
}
