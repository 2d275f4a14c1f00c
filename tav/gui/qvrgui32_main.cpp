// qvrgui32: the end-user client. Its application object (gui_app.h) does the
// whole start and end; the entry only hands it the locale and the arguments.
#include <wx/app.h>
#include <wx/init.h>

#include <clocale>

#include "tav/gui/engines/afp/afp_engine.h"
#include "tav/gui/engines/image/image_engine.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/engines/pdf/pdf_engine.h"
#include "tav/gui/gui_app.h"
#include "tav/gui/gui_dde.h"
#include "tav/gui/gui_doc_find.h"
#include "tav/gui/gui_env.h"
#include "tav/gui/gui_export.h"
#include "tav/gui/gui_print_worker.h"
#include "tav/gui/gui_tools.h"
#include "tav/gui/gui_view_commands.h"

wxIMPLEMENT_APP_NO_MAIN(CQvrApp);

int main(int argc, char** argv) {
  // The user's regional settings come from the locale.
  std::setlocale(LC_ALL, "");
  GuiSetCommandLine(argc, argv);
  // The DDE service starts at step 12, before the client's parts are joined.
  GuiInstallDde();
  // Leftover documents go at step 2 and the tools are read with the frame.
  GuiInstallToolStart();
  // The engines are made on first use; binding only names their creators.
  AfpEngine_Bind();
  LineEngine_Bind();
  PdfEngine_Bind();
  ImageEngine_Bind();
  // The line engine's font commands of the view, and its part of find.
  GuiConnectLineEngineFonts();
  GuiConnectAfpExportState();
  GuiFindHooks& find = GuiFindHooksTable();
  find.writeFoundLine = &LineEngine_WriteFoundLine;
  find.highlightLine = &LineEngine_HighlightLine;
  find.setExpressionFind = &LineEngine_SetExpressionFind;
  find.fitThumbnail = [](GuiDocView* doc) { LineEngine_FitWidth(doc); };
  // Printed pages are framed on the print worker's printer document.
  AfpEngine_SetPageFrameHook(&GuiPrintAfpPageHook, nullptr);
  LineEngine_SetPageHook(&GuiPrintLinePageHook, nullptr);
  ImageEngine_SetPageFrameHook(&GuiPrintAfpPageHook, nullptr);
  GuiPrintWorkerHooks& print = GuiPrintHooks();
  print.imageJobStart = &ImageEngine_StartPrintJob;
  print.imageJobEnd = &ImageEngine_EndPrintJob;
  // The worker's PDF engine is its thread's own; the exit only ends the
  // GUI thread's.
  print.workerEnding = [] {
    if (GuiDocumentEngineTable(kViewerPdf) != nullptr) PdfEngine_Release();
  };
  // A start that fails ends with a non-zero code.
  return wxEntry(argc, argv);
}
