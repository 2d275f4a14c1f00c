// The image document engine ('T'): shows TIFF, bitmap, GIF, JPEG, PNG and
// PCX documents through the image-view libraries GLIMPN and GLIMDLN (glim.h),
// which it loads and calls by ordinal. The engine keeps the geometry (zoom,
// rotation, scrolling) and the area selection; the libraries decode and draw.
#pragma once

#include <functional>

#include "tav/gui/engines/iface/doc_engine.h"

namespace ostrell::gdi {
class Bitmap;
class DeviceContext;
}  // namespace ostrell::gdi

// Loads and binds the libraries, starts them and makes the environment;
// answers the engine's table, or null after the user was told why. Runs
// once per process, under the engine mutex of GuiGetDocumentEngine.
DocEngineTable* ImageEngine_Create();
// At shut-down: frees the environment and ends the libraries.
void ImageEngine_Release();
// Binds viewer letter 'T' to this engine (GuiBindDocumentEngine).
bool ImageEngine_Bind();

// How PrintPage frames each page on the printer: begin true before a page is
// drawn (StartPage), false after it (EndPage); false stops the printing. The
// print worker puts the routine that starts and ends its printer's pages;
// without one every page frames successfully.
using ImagePageFrameHook = bool (*)(ostrell::gdi::DeviceContext* printer, bool begin, void* context);
void ImageEngine_SetPageFrameHook(ImagePageFrameHook hook, void* context);

// The image library's print job of a request: made and started on the
// printer's device context (which must outlive the job) and kept in
// request.imageJob; false when the engine is not made or the library refused.
// End hands the job back (ended when ok, else aborted) and clears imageJob.
bool ImageEngine_StartPrintJob(PrintRequest& request, ostrell::gdi::DeviceContext* printer);
void ImageEngine_EndPrintJob(PrintRequest& request, bool ok);

// Where the engine's clipboard and beep go: the system's by default; tests
// put their own. An empty member restores the default.
struct ImageEngineOutlets {
  std::function<void()> emptyClipboard;
  std::function<void(const ostrell::gdi::Bitmap&)> putBitmap;
  std::function<void()> beep;
};
void ImageEngine_SetOutlets(ImageEngineOutlets outlets);
