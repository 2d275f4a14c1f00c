// The engine's binding: loading the two image-view libraries, binding their
// entry points by ordinal, starting them, and the engine's table.
#include <wx/app.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <cstdio>
#include <string>

#include "platform/ui/clipboard.h"
#include "tav/gui/engines/iface/engine_support.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/iface/page_scroll.h"
#include "tav/gui/engines/iface/print_request.h"
#include "tav/gui/engines/image/image_internal.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace imageengine {

namespace {

// Both are set together by ImageEngine_SetPageFrameHook; framePage hands the context back to the
// hook unchanged. unload leaves them alone, so a hook put once is still there after the engine is
// released and made again.
ImagePageFrameHook gFrameHook = nullptr;
void* gFrameContext = nullptr;
ImageEngineOutlets gOutlets;

// One entry point to look up. The slot is the address of a member of Module::api, so filling the
// list in ImageEngine_Create fills the table that the other methods call through.
struct Binding {
  bool fromPn;  // GLIMPN, else GLIMDLN
  unsigned ordinal;
  void** slot;
};

// Treats a function pointer member as a void*, which relies on both having the same size. It uses
// the name m, so it works only where a Module of that name is in scope.
#define GLIM_BIND(pn, ord, field) Binding{pn, ord, reinterpret_cast<void**>(&m.api.field)}

// The array's size has to match the list: with fewer entries than the size, the rest would have a
// null slot, and ImageEngine_Create writes through each slot. The calls that make, start, end and
// abort a print job are not here; they are looked up when printing needs them.
std::array<Binding, 25> bindings(Module& m) {
  return {
      GLIM_BIND(false, GLIMDLN_END, end), GLIM_BIND(false, GLIMDLN_INITIALIZE, initialize),
      GLIM_BIND(false, GLIMDLN_PAGE_ATTRIBUTE, pageAttribute), GLIM_BIND(false, GLIMDLN_SETTINGS_NEW, settingsNew),
      GLIM_BIND(false, GLIMDLN_SETTINGS_FREE, settingsFree), GLIM_BIND(false, GLIMDLN_SETTINGS_SET, settingsSet),
      GLIM_BIND(false, GLIMDLN_PAGE_PREPARE, pagePrepare), GLIM_BIND(false, GLIMDLN_RECT_PAINT, rectPaint),
      GLIM_BIND(false, GLIMDLN_JOB_PAGE_START, jobPageStart), GLIM_BIND(false, GLIMDLN_JOB_PAGE_END, jobPageEnd),
      GLIM_BIND(false, GLIMDLN_JOB_BAND_START, jobBandStart), GLIM_BIND(false, GLIMDLN_JOB_BAND_END, jobBandEnd),
      GLIM_BIND(true, GLIMPN_ENV_NEW, envNew), GLIM_BIND(true, GLIMPN_ENV_FREE, envFree),
      GLIM_BIND(true, GLIMPN_DOC_NEW, docNew), GLIM_BIND(true, GLIMPN_DOC_FREE, docFree),
      GLIM_BIND(true, GLIMPN_FILE_NEW, fileNew), GLIM_BIND(true, GLIMPN_FILE_SET, fileSet),
      GLIM_BIND(true, GLIMPN_ADD_FILE, addFile), GLIM_BIND(true, GLIMPN_VIEW_NEW, viewNew),
      GLIM_BIND(true, GLIMPN_VIEW_SET, viewSet), GLIM_BIND(true, GLIMPN_VIEW_FREE, viewFree),
      GLIM_BIND(true, GLIMPN_DOC_PAGE_COUNT, docPageCount), GLIM_BIND(true, GLIMPN_PAGE_LOCK, pageLock),
      GLIM_BIND(true, GLIMPN_PAGE_RELEASE, pageRelease),
  };
}
#undef GLIM_BIND

// Undoes whatever part of the start-up has happened, so ImageEngine_Create can call it from each
// of its failures. The order matters: the environment is freed while the library is still started,
// the library is ended while its entry points are still bound, and the libraries go last. A second
// call finds nothing to do.
void unload(Module& m) {
  if (m.env != nullptr && m.api.envFree != nullptr) m.api.envFree(m.env);
  m.env = nullptr;
  if (m.started && m.api.end != nullptr) m.api.end();
  m.started = false;
  // Cleared before the libraries are dropped, so no pointer into them stays behind.
  m.api = GlimApi{};
  m.glimpn.reset();
  m.glimdln.reset();
}

// Starts from the unsupported entries, so an operation not assigned below keeps its answer from
// there. The shared entries take data as a template argument to find this engine's record.
DocEngineTable makeTable() {
  DocEngineTable t = docengine::unsupportedTable();
  t.Open = open;
  t.Close = close;
  t.Paint = paint;
  t.Resize = resize;
  // lastPage counts from 0: a document of 5 pages has lastPage 4 and answers 5.
  t.GetPageCount = [](GuiDocView* doc) -> int32_t { return data(doc)->lastPage + 1; };
  t.GetCurrentPage = docengine::currentPageEntry<data>;
  t.GoToPage = goToPage;
  t.IsFirstPage = docengine::isFirstPageEntry<data>;
  t.IsLastPage = docengine::isLastPageEntry<data>;
  t.ScrollHorz = scrollHorz;
  t.ScrollVert = scrollVert;
  t.IsHorzScrollRequired = docengine::isHorzScrollRequiredEntry<data>;
  t.ScrollToRect = scrollToRect;
  t.ConvertRect = convertRect;
  t.RotatePoint = rotatePoint;
  t.HighlightFound = highlightFound;
  t.SetZoom = setZoom;
  t.ZoomToRect = zoomToRect;
  t.SetRotation = setRotation;
  t.HasSelection = hasSelection;
  t.SetGrayscale = setGrayscale;
  t.SetContrastBrightness = setContrastBrightness;
  t.MouseDown = mouseDown;
  t.MouseUp = mouseUp;
  t.MouseDoubleClick = mouseDoubleClick;
  t.MouseMove = mouseMove;
  t.CopyText = copyText;
  t.CopyBitmap = copyBitmap;
  t.ExtractPages = extractPages;
  t.ApplyOptions = applyOptions;
  t.ApplyOptionsRefresh = applyOptionsRefresh;
  t.PrintPage = printPage;
  t.SavePosition = docengine::savePositionEntry<data>;
  t.RestorePosition = docengine::restorePositionEntry<data>;
  // Compares extremes of the whole document, which may come from different pages: pages of 600 x
  // 800 and 1000 x 700 give 800 < 1000, so landscape. Equal extremes answer 0, and the rotation
  // plays no part.
  t.IsLandscape = [](GuiDocView* doc) -> int32_t {
    const ImageDocData* d = data(doc);
    return d->tallestPage < d->widestPage ? 1 : 0;
  };
  return t;
}

DocEngineTable gTable = makeTable();

}  // namespace

// Made at the first call and shared by all views, so the entry points and the mouse state exist
// once for the engine.
Module& module() {
  static Module m;
  return m;
}

// Null once close has run; paint, pageBox and close test for that.
ImageDocData* data(GuiDocView* doc) { return static_cast<ImageDocData*>(doc->engineHandle); }

// The format must take a string and then an integer, in that order. Text beyond 159 characters is
// cut.
void showReturned(const char* format, const char* call, int32_t code) {
  char text[160];
  std::snprintf(text, sizeof text, format, call, code);
  GuiMessageBoxText(text);
}

void showReturned(const char* format, int32_t code) {
  char text[160];
  std::snprintf(text, sizeof text, format, code);
  GuiMessageBoxText(text);
}

// Without an outlet and without a running wxApp the call stays silent.
void beep() {
  if (gOutlets.beep) {
    gOutlets.beep();
  } else if (wxTheApp != nullptr) {
    wxBell();
  }
}

void emptyClipboard() {
  if (gOutlets.emptyClipboard) {
    gOutlets.emptyClipboard();
    return;
  }
  // The layer's clipboard has no emptying of its own: an empty text replaces
  // whatever it held.
  ostrell::ui::clipboard().setText({});
}

void putBitmap(const ostrell::gdi::Bitmap& bitmap) {
  if (gOutlets.putBitmap) {
    gOutlets.putBitmap(bitmap);
    return;
  }
  wxImage image(bitmap.width(), bitmap.height());
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) {
      const ostrell::gdi::Colour c = bitmap.pixel(x, y);
      image.SetRGB(x, y, ostrell::gdi::red(c), ostrell::gdi::green(c), ostrell::gdi::blue(c));
    }
  ostrell::ui::clipboard().setBitmap(image);
}

bool framePage(ostrell::gdi::DeviceContext* printer, bool begin) {
  return gFrameHook == nullptr || gFrameHook(printer, begin, gFrameContext);
}

// The page's pixels at the present zoom, from the scrolled origin.
int32_t pageBox(GuiDocView* doc, ostrell::gdi::Rect* box) {
  const ImageDocData* d = data(doc);
  // Answers 0 and leaves the box untouched while there is no document or no size. A page of 800 x
  // 1200 pixels scrolled down by 300 gives a box from (0, -300) to (800, 900).
  if (d == nullptr || d->pagePixelsX <= 0 || d->pagePixelsY <= 0) return 0;
  *box = ostrell::gdi::Rect{-d->hPos, -d->vPos, d->pagePixelsX - d->hPos, d->pagePixelsY - d->vPos};
  return 1;
}

}  // namespace imageengine

using namespace imageengine;

// A failure leaves the table null, so a later call starts again from the beginning.
DocEngineTable* ImageEngine_Create() {
  Module& m = module();
  if (m.table != nullptr) return m.table;
  m.glimpn = docengine::loadEngineLibrary("GLIMPN.DLL");
  if (m.glimpn) m.glimdln = docengine::loadEngineLibrary("GLIMDLN.DLL");
  if (!m.glimpn || !m.glimdln) {
    unload(m);
    return nullptr;
  }
  for (const Binding& b : bindings(m)) {
    *b.slot = (b.fromPn ? m.glimpn : m.glimdln)->entryByOrdinal(b.ordinal);
    if (*b.slot == nullptr) {
      docengine::showMessageWith(kMsgMissingEntry, b.fromPn ? "GLIMPN.DLL" : "GLIMDLN.DLL");
      unload(m);
      return nullptr;
    }
  }
  if (const int32_t rc = m.api.initialize(); rc != GLIM_OK) {
    showReturned("GlimInitialize returned %d", rc);
    unload(m);
    return nullptr;
  }
  // Set only after initialize succeeded, because unload calls end on the strength of it.
  m.started = true;
  if (const int32_t rc = m.api.envNew(&m.env); rc != GLIM_OK) {
    showReturned("GlimEnvNew returned %d", rc);
    // Whatever the failed call left here must not reach envFree in unload.
    m.env = nullptr;
    unload(m);
    return nullptr;
  }
  DocEngineFeatures& f = m.features;
  f = DocEngineFeatures{};
  f.zoomDialog = f.zoomToSelection = f.copyBitmap = f.extractPages = f.rotation = f.contrastBrightness =
      f.grayscale = 1;
  f.minZoom = kMinZoom;
  f.maxZoom = kMaxZoom;
  m.mouse = MouseState{};
  // Set last: a table that is not null is what marks the engine as made.
  m.table = &gTable;
  DocEngine_SetPageBox(m.table, pageBox);
  return m.table;
}

// Documents have to be closed before this, since discard frees their handles through the entry
// points that unload clears.
void ImageEngine_Release() {
  Module& m = module();
  unload(m);
  m.table = nullptr;
}

bool ImageEngine_Bind() { return GuiBindDocumentEngine(kViewerImage, ImageEngine_Create, ImageEngine_Release); }

void ImageEngine_SetPageFrameHook(ImagePageFrameHook hook, void* context) {
  gFrameHook = hook;
  gFrameContext = context;
}

void ImageEngine_SetOutlets(ImageEngineOutlets outlets) { gOutlets = std::move(outlets); }

bool ImageEngine_StartPrintJob(PrintRequest& request, ostrell::gdi::DeviceContext* printer) {
  request.imageJob = nullptr;
  Module& m = module();
  if (printer == nullptr || !m.glimdln) return false;
  auto jobNew = reinterpret_cast<GlimJobNewFn>(m.glimdln->entryByOrdinal(GLIMDLN_JOB_NEW));
  auto jobStart = reinterpret_cast<GlimJobStartFn>(m.glimdln->entryByOrdinal(GLIMDLN_JOB_START));
  auto jobAbort = reinterpret_cast<GlimJobFn>(m.glimdln->entryByOrdinal(GLIMDLN_JOB_ABORT));
  // The abort entry is demanded before a job exists, so that a job whose start is refused can be
  // given up.
  if (jobNew == nullptr || jobStart == nullptr || jobAbort == nullptr) return false;
  GlimPrintJob* job = nullptr;
  if (jobNew(&job) != GLIM_OK || job == nullptr) return false;
  if (jobStart(job, printer, GLIM_JOB_OPTION_DEFAULT) != GLIM_OK) {
    jobAbort(job);
    return false;
  }
  request.imageJob = job;
  return true;
}

void ImageEngine_EndPrintJob(PrintRequest& request, bool ok) {
  auto* job = static_cast<GlimPrintJob*>(request.imageJob);
  // Cleared first, so a second call finds no job and does nothing.
  request.imageJob = nullptr;
  Module& m = module();
  if (job == nullptr || !m.glimdln) return;
  auto finish = reinterpret_cast<GlimJobFn>(m.glimdln->entryByOrdinal(ok ? GLIMDLN_JOB_END : GLIMDLN_JOB_ABORT));
  if (finish != nullptr) finish(job);
}
