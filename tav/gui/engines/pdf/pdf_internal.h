// The PDF engine's module state, its per-document record and the routines its
// files share. Private to the engine and its tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "outside/acrobat/acro_automation.h"
#include "outside/acrobat/qvrpdf32.h"
#include "platform/gdi/device_context.h"
#include "platform/os/library.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/engines/iface/engine_support.h"
#include "tav/gui/engines/iface/print_request.h"
#include "tav/gui/engines/pdf/pdf_engine.h"

struct QvrOpenDoc;
class wxWindow;

namespace pdfengine {

namespace gdi = ostrell::gdi;

using docengine::kMsgCannotOpenFile;
using docengine::kMsgNoMemory;
inline constexpr ostrell::ui::TextId kMsgDispatchFailed{10043};

inline constexpr int32_t kMinZoom = 10;
inline constexpr int32_t kMaxZoom = 2000;
inline constexpr int32_t kPlatformNt = 4;
inline constexpr const char* kPluginFile = "plug_ins/QVRPDF32.API";
// A result list longer than this is taken as a plug-in gone wrong.
inline constexpr int32_t kMaxEntries = 1000000;

// The plug-in's entry points, taken by name; a missing one stays null.
struct PluginEntries {
  QvrPdfGetBMEntAddr GetBMEntAddr;
  QvrPdfGetHSEntAddr GetHSEntAddr;
  QvrPdfGetWFEntAddr GetWFEntAddr;
  QvrPdfGetListHead GetBookMarkListHead;
  QvrPdfGetListHead GetHotSpotListHead;
  QvrPdfGetLinkPage GetLinkPage;
  QvrPdfGetListHead GetWordFindListHead;
  QvrPdfSetInt SetCaseSensitiveFlag;
  QvrPdfSetInt SetCopyMode;
  QvrPdfSetInt SetCopySelFirst;
  QvrPdfSetInt SetCopySelNumber;
  QvrPdfSetText SetCurrentFilename;
  QvrPdfSetInt SetCurrentPageNum;
  QvrPdfSetText SetFindString;
  QvrPdfSetText SetOutputFilename;
  QvrPdfSetPoint SetPoint;
};

struct MouseState {
  bool down = false;
  gdi::Point anchor, end;
  bool bandDrawn = false;
};

// Once per process.
struct Module {
  std::mutex mutex;  // the plug-in's loading and the count of engines
  std::optional<ostrell::os::Library> plugin;
  PluginEntries api{};
  int32_t engines = 0;  // threads with an engine
  DocEngineFeatures features{};
  MouseState mouse;
  bool hotSpotCapture = false;
  std::atomic<bool> painting{false};
  std::atomic<bool> pageLoading{false};
  std::mutex queueMutex;
  bool queueOpen = false;
  std::vector<wxWindow*> queue;
};
Module& module();

// Once per thread: the reader's application.
struct ThreadEngine {
  std::shared_ptr<acro::Dispatch> app;
  DocEngineTable* table = nullptr;
};
ThreadEngine& threadEngine();

struct BookmarkCopy {
  std::string name;
  uint16_t size;
  uint16_t level;
  int32_t page;
};

struct PdfDocData {
  wxWindow* window = nullptr;
  gdi::DeviceContext* dc = nullptr;  // only while the engine draws
  GuiDocView* docView = nullptr;
  QvrOpenDoc* openDoc = nullptr;
  int32_t pageCount = 0;
  int32_t currentPage = 0;  // from 0
  int32_t hRange = 0, vRange = 0, hPos = 0, vPos = 0, hPercent = 0;
  int32_t windowWidth = 0, windowHeight = 0;
  int32_t goToBottom = 0, optionsPending = 0, goToTop = 0, scrollToWord = 0;
  // Wider than the reader's 16-bit words: a large zoom of a wide window runs past them.
  int32_t drawZoom = 100;
  int32_t pageWidth = 0, pageHeight = 0;  // points
  int32_t xOrigin = 0, yOrigin = 0;
  int32_t pixelsX = 0, pixelsY = 0;
  int32_t zoomBaseWidth = 0, zoomBaseHeight = 0;
  int32_t zoom = 100;
  std::shared_ptr<acro::Dispatch> page;
  std::shared_ptr<acro::Dispatch> document;
  int16_t rotation = 0, pageRotation = 0;
  char rotationLetter = 0;
  int32_t selectionUnscaled = 0;
  gdi::Rect selection{};  // page pixels at zoom 100 (unless unscaled)
  char selectionLetter = 'Y';
  gdi::Pen framePen{gdi::PenStyle::Solid, 0, gdi::rgb(0, 0, 0)};
  gdi::Brush selectionBrush{gdi::BrushStyle::Solid, gdi::rgb(255, 255, 0)};
  char backgroundLetter = 'N';
  std::vector<BookmarkCopy> bookmarks;
  bool bookmarksRead = false;
  std::vector<QvrPdfHotSpot> hotSpots;
  std::vector<QvrPdfFoundWord> words;
  int32_t foundPage = -1;
  char indexName[16] = "Bookmarks";
  int32_t highlightShown = 0;
  int32_t foundIndex = 0;
  int32_t saved[5] = {};
};

PdfDocData* data(GuiDocView* doc);
const char* fileNameOf(const PdfDocData& d);

// Calls into the reader; false on any failure (an automation exception included).
bool call(acro::Dispatch* object, int32_t id, std::initializer_list<acro::Variant> args, acro::Variant* result);
bool runMenu(const char* name);

// Repainting: invalidates the window (not the main frame, not while the
// no-repaint flag is set); tests put their own invalidation.
using InvalidateHook = void (*)(wxWindow* window);
void setInvalidateHook(InvalidateHook hook);
void invalidate(wxWindow* window);
void repaint(PdfDocData& d);
void openPaintQueue();
void servePaintQueue();

// Geometry.
void readPageSize(PdfDocData& d);
void recompute(PdfDocData& d);
int32_t horzPercent(const PdfDocData& d);
int32_t vertPercent(const PdfDocData& d);
void givePercents(PdfDocData& d, int32_t* h, int32_t* v);
void loadPage(PdfDocData& d, int32_t page);
void readHotSpots(PdfDocData& d);
void normalizeSelection(PdfDocData& d);
gdi::Rect selectionOnWindow(PdfDocData& d);
void clearSelection(PdfDocData& d);
// The embedding program asks for text, which this engine cannot select: the
// mouse then selects nothing and an area made before counts as none, dropped
// at the next paint or press.
bool textAsked();
// A point of the page (points, y upward) on the page drawn at the current
// zoom and rotation, from its top-left (pixels).
gdi::Point pageToPixels(const PdfDocData& d, int32_t x, int32_t y);
// A window point as a point of the page (points, y upward).
gdi::Point windowToPage(const PdfDocData& d, int32_t x, int32_t y);
void bringWordIntoView(PdfDocData& d);
void freeFound(PdfDocData& d);
bool haveFindEntries();

// Table entries.
const DocEngineFeatures* open(GuiDocView* doc, int32_t width, int32_t height);
void close(GuiDocView* doc);
void paint(GuiDocView* doc, gdi::DeviceContext* dc);
void resize(GuiDocView* doc, int32_t width, int32_t height, int32_t* h, int32_t* v);
void goToPage(GuiDocView* doc, int32_t page);
int32_t scrollHorz(GuiDocView* doc, int32_t code, int32_t percent);
int32_t scrollVert(GuiDocView* doc, int32_t code, int32_t percent);
void scrollToRect(GuiDocView* doc, const gdi::Rect* rect, int32_t* h, int32_t* v);
int32_t convertRect(GuiDocView* doc, gdi::Point* point, int32_t direction);
void rotatePoint(GuiDocView* doc, double* x, double* y);
void setZoom(GuiDocView* doc, int32_t percent, int32_t* h, int32_t* v);
int32_t zoomToRect(GuiDocView* doc, int32_t* h, int32_t* v, int32_t* zoom);
void setRotation(GuiDocView* doc, char letter);
void setBackgroundColor(GuiDocView* doc, char letter);
void setSelectionColor(GuiDocView* doc, char letter);
void applyOptions(GuiDocView* doc);
void applyOptionsRefresh(GuiDocView* doc, int32_t repaintFlag);
int32_t findText(GuiDocView* doc, const void* text, int32_t field, int32_t matchCase, int32_t page, int32_t forward,
                 int32_t again);
void highlightFound(GuiDocView* doc, const char* text, int32_t* h, int32_t* v);
int32_t hasHighlight(GuiDocView* doc);
void clearHighlight(GuiDocView* doc);
int32_t mouseDown(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
void mouseMove(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
void mouseUp(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
int32_t mouseDoubleClick(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y, int32_t* out);
int32_t linkAtPoint(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
int32_t hotSpotAtPoint(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
void copyBitmap(GuiDocView* doc);
int32_t extractPages(GuiDocView* doc, char kind, const PrintPageRange* ranges, int32_t native, const char* path);
DocIndexNode* getIndexPosition(GuiDocView* doc);
void printViaReader(GuiDocView* doc);
int32_t printPage(GuiDocView* doc, gdi::DeviceContext* printer, PrintRequest* request, char kind,
                  const PrintPageRange* ranges, double top, double bottom, double left, double right);

}  // namespace pdfengine
