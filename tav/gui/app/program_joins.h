// The start-up bindings of the end-user client that join the document engines
// to the client: one routine for the program's entry and for whatever starts
// the client in-process the same way, so the two cannot drift apart. Only the
// program and its whole-client tests include this; they link the engines.
#pragma once

#include "tav/gui/engines/afp/afp_engine.h"
#include "tav/gui/engines/image/image_engine.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/engines/pdf/pdf_engine.h"
#include "tav/gui/view/doc_find.h"
#include "tav/gui/view/export.h"
#include "tav/gui/print/print_worker.h"
#include "tav/gui/tools/tools.h"
#include "tav/gui/view/view_commands.h"

// Leftover documents go at step 2 and the tools are read with the frame; the
// engines are bound (made on first use) and joined to the view's fonts, the
// export state, find and printing. Runs once, before the application starts.
inline void GuiJoinProgramEngines() {
  GuiInstallToolStart();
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
}
