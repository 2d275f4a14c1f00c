// Printing a document of the control on a server printer or on a printer of
// this machine.
#include "tav/ole/ole_doc_print.h"

#include <wx/window.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/print/destinations.h"
#include "platform/print/printer_document.h"
#include "platform/print/printer_settings.h"
#include "platform/registry/registry.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/engines/afp/afp_engine.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/print_request.h"
#include "tav/gui/engines/image/image_engine.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/env/globals.h"
#include "tav/ole/ole_doc.h"

namespace qvr_ole {

namespace print = ostrell::print;

namespace {

// Prints one document of the control and reports the outcome as a document status. OcxPrintDoc
// checks the document, the rights, the page and the copies, then hands over to the server path or
// the local path. The server path looks up a printer by name and sends it a single request. The
// local path opens a printer document, points the engines' page hooks at it through
// gControlPrinter, has the engine draw page by page and restores the view afterwards. Since that
// pointer and the hooks are global, local prints must not overlap.
constexpr double kMillimetresPerInch = 25.4;

// The printer document pages go to while the control prints locally; the
// engines' page hooks open and close its pages.
print::PrinterDocument* gControlPrinter = nullptr;

// With no printer document, as in a PDF print, there is no page to open or close, and true lets
// the engine carry on.
bool OcxPrintPageFrame(ostrell::gdi::DeviceContext*, bool begin, void*) {
  if (gControlPrinter == nullptr) return true;
  return begin ? gControlPrinter->startPage() : gControlPrinter->endPage();
}

// The line engine takes a device context as its answer instead of a bool. Null tells it that the
// page could not be started or ended.
ostrell::gdi::DeviceContext* OcxPrintLinePage(ostrell::gdi::DeviceContext* dc, bool start, void*) {
  if (gControlPrinter == nullptr) return dc;
  const bool ok = start ? gControlPrinter->startPage() : gControlPrinter->endPage();
  return ok ? gControlPrinter->dc() : nullptr;
}

// Points the engines' page hooks at the control's printer document while a
// local print runs, and back at nothing after it.
class ControlPrinter {
 public:
  // The pointer is set before the hooks so that a hook finds the printer from its first call. The
  // destructor sets everything to null rather than to what was there before, so these objects
  // cannot be nested.
  explicit ControlPrinter(print::PrinterDocument* printer) {
    gControlPrinter = printer;
    AfpEngine_SetPageFrameHook(&OcxPrintPageFrame, nullptr);
    LineEngine_SetPageHook(&OcxPrintLinePage, nullptr);
    ImageEngine_SetPageFrameHook(&OcxPrintPageFrame, nullptr);
  }
  ~ControlPrinter() {
    gControlPrinter = nullptr;
    AfpEngine_SetPageFrameHook(nullptr, nullptr);
    LineEngine_SetPageHook(nullptr, nullptr);
    ImageEngine_SetPageFrameHook(nullptr, nullptr);
  }
  ControlPrinter(const ControlPrinter&) = delete;
  ControlPrinter& operator=(const ControlPrinter&) = delete;
};

// Switches the control's drawing off while pages are rendered.
class NoRedraw {
 public:
  explicit NoRedraw(wxWindow* window) : window_(window) {
    // wxWidgets counts Freeze calls, so each one needs its Thaw; the destructor provides it on
    // every early return too.
    if (window_ != nullptr) window_->Freeze();
  }
  ~NoRedraw() {
    if (window_ != nullptr) window_->Thaw();
  }
  NoRedraw(const NoRedraw&) = delete;
  NoRedraw& operator=(const NoRedraw&) = delete;

 private:
  wxWindow* window_;
};

// The result is not null even for an empty text. It points into the string, which therefore has to
// outlive the call that uses it.
const char* orNull(const std::string& text) { return text.c_str(); }

int16_t printOnServer(const OcxPrintContext& ctx, const OcxPrintArgs& args, QvrOpenDoc* doc, QvrHit* hit) {
  // A list that does not load leaves no printer to find: 30 tells it.
  (void)QvrCs_LoadServerPrinters(ctx.session);
  QvrServerPrinter* printer = QvrCs_GetFirstServerPrinter(ctx.session);
  // A printer without a name is passed over before the comparison, because comparing a std::string
  // with a null pointer is undefined. The name has to match exactly, in contrast to the looser
  // second search of a local print.
  while (printer != nullptr && (printer->name == nullptr || args.printer != printer->name))
    printer = QvrCs_GetNextServerPrinter(printer);
  if (printer == nullptr) return kDocNoPrinter;
  const std::array<std::string, 12>& t = ctx.serverTexts;
  // Both stay null for a printer that is neither of the two kinds below. Texts 2 to 9 go along for
  // every kind.
  const char* text1 = nullptr;
  const char* text2 = nullptr;
  if (printer->kind == QVR_PRINTER_FAX) {
    text1 = orNull(t[0]);
    text2 = orNull(t[1]);
  } else if (printer->kind == QVR_PRINTER_THIRD) {
    text1 = orNull(t[10]);
    text2 = orNull(t[11]);
  }
  QvrResult r;
  // OcxPrintDoc sets either doc or hit, and the one that is set picks the call. A hit goes as a
  // list of one.
  if (doc != nullptr) {
    r = QvrCs_ServerPrintDoc(printer, doc, args.copies, text1, text2, orNull(t[2]), orNull(t[3]), orNull(t[4]),
                             orNull(t[5]), orNull(t[6]), orNull(t[7]), orNull(t[8]), orNull(t[9]), nullptr);
  } else {
    QvrHit* const hits[] = {hit};
    r = QvrCs_ServerPrintHits(printer, hits, 1, args.copies, text1, text2, orNull(t[2]), orNull(t[3]), orNull(t[4]),
                              orNull(t[5]), orNull(t[6]), orNull(t[7]), orNull(t[8]), orNull(t[9]));
  }
  // A notice still counts as printed; anything more severe becomes status 2.
  return r.severity <= QVR_SEV_NOTICE ? kDocOk : kDocFailed;
}

// Relies on the checks of OcxPrintDoc: a shown document with its view and engine, 1 to 100 copies
// and a page no higher than the page count.
int16_t printLocally(const OcxPrintContext& ctx, const OcxPrintArgs& args) {
  QvrOpenDoc* doc = ctx.shownDoc;
  GuiDocView* view = ctx.view;
  if (args.orientation < 1 || args.orientation > 4) return kDocBadOrientation;
  // The printer of exactly that name comes first; a printer whose whole name
  // begins the given one only when none has it.
  const std::vector<print::PrinterInfo> printers = print::listPrinters();
  const print::PrinterInfo* chosen = nullptr;
  for (const print::PrinterInfo& p : printers)
    if (p.name == args.printer) {
      chosen = &p;
      break;
    }
  // The given name may carry more after the printer's name: "Office on port 1" finds a printer
  // called "Office". Empty names are skipped because every text starts with an empty one. The
  // chosen pointer leads into the vector, which must stay unchanged from here on.
  for (size_t i = 0; chosen == nullptr && i < printers.size(); ++i)
    if (!printers[i].name.empty() && args.printer.starts_with(printers[i].name)) chosen = &printers[i];
  if (chosen == nullptr) return kDocNoPrinter;

  const char letter = OcxEngineLetter(doc->viewerClass);
  const DocEngineTable* engine = ctx.engine;
  if (engine == nullptr) return kDocPrintFailed;

  print::PrinterSettings settings = print::readPrinterSettings(ostrell::Registry(ostrell::Hive::User), chosen->name);
  switch (args.orientation) {
    case 1: settings.orientation = print::Orientation::Portrait; break;
    case 2: settings.orientation = print::Orientation::Landscape; break;
    case 3:
      settings.orientation = engine->IsLandscape(view) != 0 ? print::Orientation::Landscape : print::Orientation::Portrait;
      break;
    // Orientation 4 lands here and keeps what the printer's own settings say.
    default: break;
  }
  // Copies come from printing the pages again, so the printer itself must make one. With 3 stored
  // here as well, a request for 3 copies would give 9.
  settings.copies = 1;
  // Margins go to the engine in inches: 12.7 millimetres become 12.7 / 25.4 = 0.5.
  const double scale = args.millimetres ? 1.0 / kMillimetresPerInch : 1.0;
  auto request = std::make_unique<PrintRequest>();
  std::snprintf(request->printer, sizeof request->printer, "%s", chosen->name.c_str());
  std::snprintf(request->driver, sizeof request->driver, "%s", chosen->driver.c_str());
  std::snprintf(request->portName, sizeof request->portName, "%s", chosen->port.c_str());
  request->localPrint = 1;
  request->fidelity = 'C';
  request->orientation = PrintOrientation::AsPrinter;
  request->pageKind = 'S';
  request->copies = args.copies;
  request->copyGroup = 1;
  request->marginTop = args.top * scale;
  request->marginBottom = args.bottom * scale;
  request->marginLeft = args.left * scale;
  request->marginRight = args.right * scale;
  request->devMode = settings.toBytes();

  const bool pdf = letter == kViewerPdf;
  std::unique_ptr<print::PrinterDocument> printer;
  const std::string title = view->title != nullptr ? view->title : "";
  if (pdf) {
    // The reader prints itself; the file printer's target is its port.
    if (chosen->toFile) {
      // A path that does not fit with its closing zero is refused, since snprintf would cut it and
      // the output would go to another file.
      if (settings.outputFile.empty() || settings.outputFile.size() >= sizeof request->portName)
        return kDocPrintFailed;
      std::snprintf(request->portName, sizeof request->portName, "%s", settings.outputFile.c_str());
    }
  } else {
    printer = print::PrinterDocument::create(chosen->name, settings);
    if (!printer || !printer->start(title)) return kDocPrintFailed;
  }
  NoRedraw quiet(ctx.window);
  // Declared after printer so that it is destroyed first: the hooks are detached before the
  // document they point at goes away.
  ControlPrinter hooks(printer.get());
  // The image library's job is the control's own: the client's print worker
  // hooks are not joined in a container.
  bool imageJob = false;
  if (letter == kViewerImage) {
    if (!ImageEngine_StartPrintJob(*request, printer->dc()) || request->imageJob == nullptr) {
      // The document was already started above, so it has to be abandoned here and not just left.
      printer->abort();
      return kDocPrintFailed;
    }
    imageJob = true;
  }

  int16_t status = kDocOk;
  // A page of 0 or less means the whole document; otherwise first and last are the same page.
  const int32_t first = args.page > 0 ? args.page : 1;
  const int32_t last = args.page > 0 ? args.page : ctx.pageCount;
  // Zoom and background are read before printing sets the view to 100 and 'W', so that the user's
  // own values can be put back.
  const int32_t zoom = doc->view.zoom;
  const char background = doc->view.backgroundColour;
  // The reader makes one job of one call: every page of every copy goes in a
  // single list of ranges, or each page would replace the one before.
  if (pdf && doc->partCount <= 1) {
    // Sized once and never grown, so the links between its elements stay valid. Two copies of a
    // ten page document give two linked ranges, each from 1 to 10.
    std::vector<PrintPageRange> ranges(static_cast<size_t>(args.copies));
    for (size_t i = 0; i < ranges.size(); ++i) {
      ranges[i].first = first;
      ranges[i].last = last;
      ranges[i].previous = i > 0 ? &ranges[i - 1] : nullptr;
      ranges[i].next = i + 1 < ranges.size() ? &ranges[i + 1] : nullptr;
    }
    engine->SetZoom(view, 100, nullptr, nullptr);
    engine->SetBackgroundColor(view, 'W');
    if (engine->PrintPage(view, nullptr, request.get(), 'S', ranges.data(), request->marginTop, request->marginBottom,
                          request->marginLeft, request->marginRight) == 0)
      status = kDocPrintFailed;
    engine->SetZoom(view, zoom, nullptr, nullptr);
    engine->SetBackgroundColor(view, background);
    // Nothing is left to close: a PDF print has neither a printer document nor an image job.
    return status;
  }
  for (int copy = 0; copy < args.copies && status == kDocOk; ++copy) {
    const int loadedAtStart = ctx.loadedPart;
    for (int32_t page = first; page <= last && status == kDocOk; ++page) {
      const OcxPagePlace place = OcxPlaceOfPage(page, doc->partCount, doc->pagesPerPart);
      const int part = place.part;
      // A part is loaded only when the page lies outside the current one, so consecutive pages of
      // a part share one load.
      if (part != ctx.loadedPart && OcxLoadPart(ctx.control, part) != kDocOk) {
        status = kDocFailed;
        break;
      }
      engine->SetZoom(view, 100, nullptr, nullptr);
      engine->SetBackgroundColor(view, 'W');
      PrintPageRange one{place.pageInPart, place.pageInPart, nullptr, nullptr};
      if (engine->PrintPage(view, printer ? printer->dc() : nullptr, request.get(), 'S', &one, request->marginTop,
                            request->marginBottom, request->marginLeft, request->marginRight) == 0)
        status = kDocPrintFailed;
    }
    // Runs after a failed page too, so that the user gets back the part that was showing. A
    // failure here is reported only if nothing failed before it, which keeps the first cause as
    // the status.
    if (loadedAtStart != ctx.loadedPart && OcxLoadPart(ctx.control, loadedAtStart) != kDocOk && status == kDocOk)
      status = kDocFailed;
    engine->SetZoom(view, zoom, nullptr, nullptr);
    engine->SetBackgroundColor(view, background);
  }
  // The image job draws into the printer document, so it is finished before that document is ended
  // or abandoned.
  if (imageJob) ImageEngine_EndPrintJob(*request, status == kDocOk);
  if (printer) {
    if (status == kDocOk) {
      // Ending can still fail after every page went well, and the caller then gets status 33.
      if (!printer->end()) status = kDocPrintFailed;
    } else {
      printer->abort();
    }
  }
  return status;
}

}  // namespace

// A negative index means the shown document, any other a hit of the folder window. The order of
// the checks decides which status the container sees when several things are wrong: a missing
// document is reported before a bad number of copies.
int16_t OcxPrintDoc(const OcxPrintContext& ctx, const OcxPrintArgs& args) {
  QvrOpenDoc* doc = nullptr;
  QvrHit* hit = nullptr;
  if (args.index < 0) {
    doc = ctx.shownDoc;
    if (doc == nullptr) return kDocNoDocument;
    if (QvrCs_DocMayPrint(doc) == 0) return kDocNoPermission;
    if (args.page > ctx.pageCount) return kDocBadPage;
  } else {
    int16_t status = kDocOk;
    hit = OcxHitAt(ctx.control, args.index, status);
    if (hit == nullptr) return status;
    if (QvrCs_HitMayPrint(hit) == 0) return kDocNoPermission;
    const char type = QvrCs_GetHitDocType(hit);
    if (type == QVR_DOC_NOT_VIEWABLE || type == QVR_DOC_USER) return kDocWrongType;
    // A hit can be printed locally only while its document is open, because the pages come from
    // the engine that shows it.
    if (args.local && QvrCs_FindOpenDocForHit(ctx.session, hit) == nullptr) return kDocRange;
  }
  if (args.copies < 1 || args.copies > 100) return kDocBadCopies;
  if (!args.local) return printOnServer(ctx, args, doc, hit);
  // A local print is always of the shown document: its own permission and
  // pages decide, whatever hit named it.
  if (ctx.shownDoc == nullptr || ctx.view == nullptr || ctx.engine == nullptr) return kDocNoDocument;
  if (QvrCs_DocMayPrint(ctx.shownDoc) == 0) return kDocNoPermission;
  if (args.page > ctx.pageCount) return kDocBadPage;
  return printLocally(ctx, args);
}

}  // namespace qvr_ole
