// The AFP document engine ('A'): shows AFP documents, and TIFF documents when
// the image engine is switched off, through the AFP viewing libraries (kvx.h).
// It parses nothing itself: it binds the libraries, feeds them the retrieved
// file through their port, and lets their output driver draw each page on the
// DeviceContext the caller paints with.
//
// Linux counterparts of the libraries' two files:
// - the trace log VIEWER.LOG is "viewer.log" in the client's DATA folder (the
//   install folder may be read-only once installed; a client without a DATA
//   folder falls back to the install folder);
// - the port profile KVXPORT2.INI is "kvxport2.ini" in the program folder.
#pragma once

#include <cstdint>

#include "tav/gui/engines/iface/doc_engine.h"

namespace ostrell::gdi {
class DeviceContext;
}

// Loads and binds the libraries and answers the engine's table, or null after
// the user was told why (10043 a library cannot be loaded, 10064 an entry
// point is missing, 10077 no log, 10078 no mapper). The client passes 0.
// Runs once per process, under the engine mutex of GuiGetDocumentEngine.
DocEngineTable* AfpEngine_Create(int32_t flag);
// At shut-down: ends the port table and the mapper and frees the libraries.
void AfpEngine_Release();
// Binds viewer letter 'A' to this engine (GuiBindDocumentEngine).
bool AfpEngine_Bind();

// What the export routine tells the engine: an export of pages is running
// (Open then paints the page once before answering), and the current call is
// its last piece (a native extraction then ends its AFP document). Without a
// source nothing is exported and every extraction is a last piece.
struct AfpExportState {
  bool exporting = false;
  bool lastPiece = true;
};
using AfpExportStateSource = AfpExportState (*)();
void AfpEngine_SetExportStateSource(AfpExportStateSource source);

// How PrintPage frames each page on the printer: begin true before a page is
// drawn (StartPage), false after it (EndPage); false stops the printing. The
// print worker puts the routine that starts and ends its printer's pages;
// without one every page frames successfully and the caller ends the pages.
using AfpPageFrameHook = bool (*)(ostrell::gdi::DeviceContext* printer, bool begin, void* context);
void AfpEngine_SetPageFrameHook(AfpPageFrameHook hook, void* context);
