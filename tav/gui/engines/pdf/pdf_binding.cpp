// The engine's binding: this thread's reader application, the plug-in and its
// entry points, the feature record, the table, and the repaint queue that
// keeps the reader from being entered again while it works.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/thread.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/os/install_dir.h"
#include "platform/registry/registry.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/engines/iface/engine_support.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/iface/page_scroll.h"
#include "tav/gui/engines/pdf/pdf_internal.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace pdfengine {

namespace {

// Connects the reader application and its plug-in to the document engine table. PdfEngine_Create
// makes the calling thread's application object, loads the shared plug-in and hands out the one
// table; PdfEngine_Release undoes this, and the last engine to go unloads the plug-in. Module
// state is shared by all threads and guarded by two mutexes, one for the plug-in and its count,
// one for the repaint queue. Repaint requests pass through invalidate(), which a hook can take
// over.
InvalidateHook gInvalidate = nullptr;

// what is itself the format string, so it must hold exactly one integer conversion such as %d.
// Text beyond 95 characters is cut.
void showDispatchError(const char* what, int32_t code) {
  char text[96];
  std::snprintf(text, sizeof text, what, static_cast<int>(code));
  docengine::showMessageWith(kMsgDispatchFailed, text);
}

// The reader's folder: the program its document icon names, cut after the
// last '/'; the install folder when no reader was registered.
std::filesystem::path readerFolder() {
  // The user's hive goes before the machine's. The first hive that holds the value ends the
  // search: if that value has no '/', the loop breaks and the install folder is used, without
  // asking the other hive.
  for (ostrell::Hive hive : {ostrell::Hive::User, ostrell::Hive::Machine}) {
    const std::optional<std::string> icon = ostrell::Registry(hive).readString(kPdfReaderIconKey, "");
    if (!icon) continue;
    const size_t slash = icon->find_last_of('/');
    if (slash != std::string::npos) return icon->substr(0, slash + 1);
    break;
  }
  return ostrell::os::installDir();
}

#define PDF_ENTRY(name) {#name, reinterpret_cast<void**>(&m.api.name)}

// Runs with the module mutex held, which keeps two threads from loading at once. A second engine
// finds the plug-in loaded and returns at once.
bool loadPlugin(Module& m) {
  if (m.plugin) return true;
  m.plugin = ostrell::os::Library::load((readerFolder() / kPluginFile).string());
  if (!m.plugin) return false;
  // Each row pairs an exported name with the address of the member of m.api that has the same
  // name, so renaming one means renaming the other.
  const struct {
    const char* name;
    void** slot;
  } entries[] = {
      PDF_ENTRY(GetBMEntAddr),         PDF_ENTRY(GetHSEntAddr),        PDF_ENTRY(GetWFEntAddr),
      PDF_ENTRY(GetBookMarkListHead),  PDF_ENTRY(GetHotSpotListHead),  PDF_ENTRY(GetLinkPage),
      PDF_ENTRY(GetWordFindListHead),  PDF_ENTRY(SetCaseSensitiveFlag), PDF_ENTRY(SetCopyMode),
      PDF_ENTRY(SetCopySelFirst),      PDF_ENTRY(SetCopySelNumber),    PDF_ENTRY(SetCurrentFilename),
      PDF_ENTRY(SetCurrentPageNum),    PDF_ENTRY(SetFindString),       PDF_ENTRY(SetOutputFilename),
      PDF_ENTRY(SetPoint),
  };
  for (const auto& e : entries) *e.slot = m.plugin->entry(e.name);
  return true;
}
#undef PDF_ENTRY

DocEngineTable makeTable() {
  // Starting from the unsupported table gives the operations not assigned below a defined entry.
  DocEngineTable t = docengine::unsupportedTable();
  t.Open = open;
  t.Close = close;
  t.Paint = paint;
  t.Resize = resize;
  t.GetPageCount = [](GuiDocView* doc) -> int32_t { return data(doc)->pageCount; };
  t.GetCurrentPage = docengine::currentPageEntry<data>;
  t.GoToPage = goToPage;
  t.IsFirstPage = docengine::isFirstPageEntry<data>;
  t.IsLastPage = [](GuiDocView* doc) -> int32_t {
    const PdfDocData* d = data(doc);
    // The last page counts as last only when it is also scrolled to its end. A page that fits its
    // window has vRange 0 and vPos 0 and passes at once.
    return d->currentPage >= d->pageCount - 1 && d->vPos == d->vRange ? 1 : 0;
  };
  t.ScrollHorz = scrollHorz;
  t.ScrollVert = scrollVert;
  t.IsHorzScrollRequired = docengine::isHorzScrollRequiredEntry<data>;
  t.ScrollToRect = scrollToRect;
  t.ConvertRect = convertRect;
  t.RotatePoint = rotatePoint;
  t.FindText = findText;
  t.HighlightFound = highlightFound;
  t.HasHighlight = hasHighlight;
  t.ClearHighlight = clearHighlight;
  t.SetZoom = setZoom;
  t.ZoomToRect = zoomToRect;
  t.SetRotation = setRotation;
  t.HasSelection = [](GuiDocView* doc) -> int32_t {
    // A bottom of 0 stands for "no selection", the value clearSelection() leaves.
    return data(doc)->selection.bottom != 0 && !GuiGlobals().noRepaint && !textAsked() ? 1 : 0;
  };
  t.SetBackgroundColor = setBackgroundColor;
  t.SetSelectionColor = setSelectionColor;
  t.MouseDown = mouseDown;
  t.MouseUp = mouseUp;
  t.MouseDoubleClick = mouseDoubleClick;
  t.LinkAtPoint = linkAtPoint;
  t.MouseMove = mouseMove;
  t.HotSpotAtPoint = hotSpotAtPoint;
  t.CopyBitmap = copyBitmap;
  t.ExtractPages = extractPages;
  t.ApplyOptions = applyOptions;
  t.ApplyOptionsRefresh = applyOptionsRefresh;
  t.GetIndexPosition = getIndexPosition;
  t.PrintViaReader = printViaReader;
  t.PrintPage = printPage;
  t.SavePosition = docengine::savePositionEntry<data>;
  t.RestorePosition = [](GuiDocView* doc) {
    PdfDocData* d = data(doc);
    docengine::restorePosition(*d);
    // The origins are the negated scroll positions; whoever changes hPos or vPos has to bring them
    // along, or the page is drawn at the old place.
    d->xOrigin = -d->hPos;
    d->yOrigin = -d->vPos;
  };
  return t;
}

DocEngineTable gTable = makeTable();

}  // namespace

Module& module() {
  // Built on first use, which C++ makes safe against two threads arriving together.
  static Module m;
  return m;
}

ThreadEngine& threadEngine() {
  // Each thread has its own application object and table pointer, so an engine must be released on
  // the thread that created it.
  thread_local ThreadEngine t;
  return t;
}

PdfDocData* data(GuiDocView* doc) { return static_cast<PdfDocData*>(doc->engineHandle); }

// The answer points into dataPath or at an empty literal, so it is not to be freed and lasts no
// longer than the path. "/a/b.pdf" gives "b.pdf", "/a/" gives an empty name.
const char* fileNameOf(const PdfDocData& d) {
  const char* path = d.docView != nullptr && d.docView->dataPath != nullptr ? d.docView->dataPath : "";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// True means only that the call was dispatched. A method that reports its own failure does so in
// result, which callers have to check as well.
bool call(acro::Dispatch* object, int32_t id, std::initializer_list<acro::Variant> args, acro::Variant* result) {
  if (object == nullptr) return false;
  return object->invoke(id, acro::InvokeKind::Method, std::span<const acro::Variant>(args.begin(), args.size()),
                        result) == acro::DispStatus::Ok;
}

bool runMenu(const char* name) { return AcroApp_ExecuteMenuItem(threadEngine().app.get(), name) != 0; }

void setInvalidateHook(InvalidateHook hook) { gInvalidate = hook; }

void invalidate(wxWindow* window) {
  // A hook replaces everything below, including the tests for noRepaint and the main frame.
  if (gInvalidate != nullptr) {
    gInvalidate(window);
    return;
  }
  if (window == nullptr || GuiGlobals().noRepaint) return;
  // open() falls back to the main frame for a document without a view; refreshing it here would
  // redraw the whole program window.
  if (static_cast<wxWindow*>(GuiGlobals().mainFrame) == window) return;
  // The print worker's engine ends its printing on its own thread; windows
  // are the GUI thread's.
  if (wxThread::IsMain()) {
    window->Refresh(true);
  } else if (wxTheApp != nullptr) {
    wxTheApp->CallAfter([window] { window->Refresh(true); });
  }
}

void repaint(PdfDocData& d) {
  // Tested here as well, because an installed hook would bypass the same test in invalidate().
  if (GuiGlobals().noRepaint) return;
  invalidate(d.window);
}

// close() opens the queue before it releases the reader's objects. Until then paint() drops a
// paint that arrives during another instead of remembering it.
void openPaintQueue() {
  Module& m = module();
  std::lock_guard lock(m.queueMutex);
  m.queueOpen = true;
}

// Takes one window per call, since paint() calls here again when it ends. With A and B waiting,
// the first call repaints A and leaves the queue open, the second takes B and shuts it.
void servePaintQueue() {
  Module& m = module();
  wxWindow* next = nullptr;
  {
    std::lock_guard lock(m.queueMutex);
    if (!m.queue.empty()) {
      next = m.queue.front();
      m.queue.erase(m.queue.begin());
    }
    if (m.queue.empty()) m.queueOpen = false;
  }
  // Outside the lock, because a hook may paint at once and paint() takes the same mutex.
  if (next != nullptr) invalidate(next);
}

// The page as the last paint drew it: at its origin, turned, at the drawing zoom.
int32_t pageBox(GuiDocView* doc, ostrell::gdi::Rect* box) {
  const PdfDocData* d = data(doc);
  if (d == nullptr || d->pageWidth <= 0 || d->pageHeight <= 0) return 0;
  // Adding 50 before the division rounds to the nearest pixel: 611 points at 50 percent are 30550,
  // plus 50 and divided by 100 gives 306. The 64-bit product keeps large pages from overflowing.
  int32_t w = static_cast<int32_t>((int64_t{d->drawZoom} * d->pageWidth + 50) / 100);
  int32_t h = static_cast<int32_t>((int64_t{d->drawZoom} * d->pageHeight + 50) / 100);
  if (d->rotation == 90 || d->rotation == 270) std::swap(w, h);
  *box = ostrell::gdi::Rect{d->xOrigin, d->yOrigin, d->xOrigin + w, d->yOrigin + h};
  return 1;
}

}  // namespace pdfengine

using namespace pdfengine;

// 0 covers both a call that was not dispatched and a menu item the reader answered with 0.
int32_t AcroApp_ExecuteMenuItem(acro::Dispatch* app, const char* name) {
  if (app == nullptr || name == nullptr) return 0;
  acro::Variant result;
  if (!call(app, acro::AppMember::MenuItemExecute, {acro::Variant::ofString(name)}, &result)) return 0;
  return result.number != 0 ? 1 : 0;
}

DocEngineTable* PdfEngine_Create() {
  ThreadEngine& t = threadEngine();
  // A repeated call on the same thread gets the same table and does not raise the engine count, so
  // one release is enough.
  if (t.table != nullptr) return t.table;
  Module& m = module();
  {
    std::lock_guard lock(m.queueMutex);
    m.queueOpen = false;
  }
  int32_t error = 0;
  t.app = acro::createDispatch(acro::kProgIdApp, &error);
  if (!t.app) {
    showDispatchError("Dispatch-AcroExch.App (%d)", error);
    return nullptr;
  }
  {
    std::lock_guard lock(m.mutex);
    if (!loadPlugin(m)) {
      // Without the plug-in the thread must look as if no engine had been created, so the
      // application object goes too.
      t.app.reset();
      return nullptr;
    }
    // Counts threads with a live engine; PdfEngine_Release unloads the plug-in when it falls to 0.
    ++m.engines;
    DocEngineFeatures& f = m.features;
    f = DocEngineFeatures{};
    f.zoomDialog = f.zoomToSelection = f.findText = f.findOnOpen = f.extractPages = 1;
    f.selectionColor = f.rotation = f.hotSpots = 1;
    const int32_t bitmaps = QvrOs_GetPlatformKind() == kPlatformNt ? 0 : 1;
    f.copyBitmap = f.pageTip = bitmaps;
    f.minZoom = kMinZoom;
    f.maxZoom = kMaxZoom;
  }
  runMenu("NRVP:OVUpdateMenu");
  t.table = &gTable;
  DocEngine_SetPageBox(t.table, pageBox);
  return t.table;
}

void PdfEngine_Release() {
  ThreadEngine& t = threadEngine();
  // Keeps a second release on the same thread from lowering the count twice.
  if (t.table == nullptr) return;
  t.app.reset();
  t.table = nullptr;
  Module& m = module();
  std::lock_guard lock(m.mutex);
  // Another thread's engine may still run the plug-in's code.
  if (--m.engines > 0) return;
  // The entries point into the plug-in's code, so they are cleared before the library goes.
  m.api = PluginEntries{};
  m.plugin.reset();
}

bool PdfEngine_Bind() { return GuiBindDocumentEngine(kViewerPdf, PdfEngine_Create, PdfEngine_Release); }
