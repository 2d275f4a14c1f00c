// The PDF engine ('P'): shows PDF documents through the PDF reader's
// automation objects (outside/acrobat/acro_automation.h), which draw and
// print the pages, and the client's plug-in of the reader (QVRPDF32.API),
// which answers for bookmarks, found words, links, hot spots, page copies and
// printing through the reader.
//
// One engine per thread: the GUI thread and the print worker each make their
// own reader application; the plug-in module, the mouse state and the repaint
// queue are the process's.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/gui/engines/iface/doc_engine.h"

namespace acro {
class Dispatch;
}

// Makes this thread's engine: the reader's application and, once per
// process, the plug-in with its 16 entry points. Null after message 10043
// when the application cannot be made, or without a message when the
// plug-in cannot be loaded.
DocEngineTable* PdfEngine_Create();
// Ends this thread's engine; the plug-in goes with the last thread's engine.
void PdfEngine_Release();
// Binds PdfEngine_Create and PdfEngine_Release to the viewer letter 'P'.
bool PdfEngine_Bind();

// Runs a menu item of the reader through its application object (member 5).
int32_t AcroApp_ExecuteMenuItem(acro::Dispatch* app, const char* name);

// Where the reader lies: the key the reader's installation writes below
// Software\Classes (user's hive first, then the machine's), whose default
// value names the reader's program; its folder holds plug_ins/. Without the
// key the reader is looked for in the client's install folder.
inline constexpr const char* kPdfReaderIconKey = "Software\\Classes\\AcroExch.Document\\DefaultIcon";
