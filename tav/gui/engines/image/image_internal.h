// The image engine's module state, its per-document record and the routines
// its files share. Private to the engine and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "outside/imageview/glim.h"
#include "platform/gdi/device_context.h"
#include "platform/os/library.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/engines/iface/engine_support.h"
#include "tav/gui/engines/iface/print_request.h"
#include "tav/gui/engines/image/image_engine.h"

struct QvrOpenDoc;
class wxWindow;

namespace imageengine {

using docengine::kMsgMissingEntry;
using docengine::kMsgNoMemory;
inline constexpr ostrell::ui::TextId kMsgNoPages{10063};

inline constexpr int32_t kMinZoom = 10;
inline constexpr int32_t kMaxZoom = 1000;
inline constexpr size_t kCopyBlock = 32000;  // the extraction's block

// The libraries' entry points, bound by ordinal.
struct GlimApi {
  // GLIMDLN
  GlimVoidFn end;
  GlimVoidFn initialize;
  GlimPageAttributeFn pageAttribute;
  GlimSettingsNewFn settingsNew;
  GlimSettingsFreeFn settingsFree;
  GlimSettingsSetFn settingsSet;
  GlimPagePrepareFn pagePrepare;
  GlimRectPaintFn rectPaint;
  GlimJobPageStartFn jobPageStart;
  GlimJobFn jobPageEnd;
  GlimJobBandStartFn jobBandStart;
  GlimJobFn jobBandEnd;
  // GLIMPN
  GlimEnvNewFn envNew;
  GlimEnvFreeFn envFree;
  GlimDocNewFn docNew;
  GlimDocFreeFn docFree;
  GlimFileNewFn fileNew;
  GlimFileSetFn fileSet;
  GlimAddFileFn addFile;
  GlimViewNewFn viewNew;
  GlimViewSetFn viewSet;
  GlimViewFreeFn viewFree;
  GlimDocPageCountFn docPageCount;
  GlimPageLockFn pageLock;
  GlimPageReleaseFn pageRelease;
};

// The area selection's mouse; one per process. anchor.x is -1 when no drag
// is under way.
struct MouseState {
  ostrell::gdi::Point anchor{-1, 0};
  ostrell::gdi::Point end{};
  bool bandDrawn = false;
};

struct Module {
  std::optional<ostrell::os::Library> glimpn, glimdln;
  GlimApi api{};
  bool started = false;  // GlimInitialize answered 0
  GlimEnv* env = nullptr;
  DocEngineFeatures features{};
  MouseState mouse;
  DocEngineTable* table = nullptr;
};
Module& module();

// The engine's record of one opened document, its fields in the order of
// the record it stands for.
struct ImageDocData {
  GuiDocView* docView = nullptr;
  QvrOpenDoc* openDoc = nullptr;
  wxWindow* window = nullptr;
  ostrell::gdi::DeviceContext* dc = nullptr;  // only while the engine draws
  GlimDoc* document = nullptr;
  GlimView* view = nullptr;
  GlimPage* page = nullptr;  // only during a call
  GlimSettings* settings = nullptr;
  GlimFile* file = nullptr;
  int32_t windowWidth = 0, windowHeight = 0;
  int32_t widestPage = 1, tallestPage = 1;
  int32_t pageWidth = 1, pageHeight = 1;
  int32_t pagePixelsX = 0, pagePixelsY = 0;
  int32_t hPos = 0, hRange = 0, vPos = 0, vRange = 0, hPercent = 0;
  int32_t zoom = 100;
  float zoomFactor = 1.0f;
  float aspect = 1.0f;
  int32_t selectionUnscaled = 0;
  ostrell::gdi::Point selection[2] = {};
  int32_t currentPage = 0, lastPage = 0;
  char rotationLetter = 0;
  int32_t orientation = GLIM_ORIENT_UPRIGHT;
  int32_t contrast = 128, brightness = 128;
  int32_t grayscale = 0;
  int32_t saved[5] = {};  // h range, v range, h position, v position, h percent
};

ImageDocData* data(GuiDocView* doc);

// A plain box with an OK button: "<call> returned <code>" and the like.
void showReturned(const char* format, const char* call, int32_t code);
void showReturned(const char* format, int32_t code);
void beep();
void emptyClipboard();
void putBitmap(const ostrell::gdi::Bitmap& bitmap);
bool framePage(ostrell::gdi::DeviceContext* printer, bool begin);

// Shared routines.
void repaint(ImageDocData& d);
void computeGeometry(ImageDocData& d);
void loadPage(ImageDocData& d, int32_t page);
void scaleSelection(ImageDocData& d);  // window pixels -> pixels at zoom 100, once
void clearSelection(ImageDocData& d);
int32_t horzPercent(const ImageDocData& d);
int32_t vertPercent(const ImageDocData& d);
// Sets the page's settings for drawing (printing: tag 4096 = 1, no colour mode).
void setPaintSettings(ImageDocData& d, int32_t page, bool printing, int32_t x, int32_t y);
int32_t orientationOf(char letter);

// Table entries defined apart from where the table is built.
const DocEngineFeatures* open(GuiDocView* doc, int32_t width, int32_t height);
void close(GuiDocView* doc);
void paint(GuiDocView* doc, ostrell::gdi::DeviceContext* dc);
void resize(GuiDocView* doc, int32_t width, int32_t height, int32_t* h, int32_t* v);
void goToPage(GuiDocView* doc, int32_t page);
int32_t scrollHorz(GuiDocView* doc, int32_t code, int32_t percent);
int32_t scrollVert(GuiDocView* doc, int32_t code, int32_t percent);
void scrollToRect(GuiDocView* doc, const ostrell::gdi::Rect* rect, int32_t* h, int32_t* v);
int32_t convertRect(GuiDocView* doc, ostrell::gdi::Point* point, int32_t direction);
void rotatePoint(GuiDocView* doc, double* x, double* y);
void highlightFound(GuiDocView* doc, const char* text, int32_t* h, int32_t* v);
void setZoom(GuiDocView* doc, int32_t percent, int32_t* h, int32_t* v);
int32_t zoomToRect(GuiDocView* doc, int32_t* h, int32_t* v, int32_t* zoom);
void setRotation(GuiDocView* doc, char letter);
int32_t hasSelection(GuiDocView* doc);
void setGrayscale(GuiDocView* doc, char letter);
void setContrastBrightness(GuiDocView* doc, int32_t contrast, int32_t brightness);
int32_t mouseDown(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
void mouseMove(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
void mouseUp(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
int32_t mouseDoubleClick(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y, int32_t* out);
void copyText(GuiDocView* doc);
void copyBitmap(GuiDocView* doc);
int32_t extractPages(GuiDocView* doc, char kind, const PrintPageRange* ranges, int32_t native, const char* path);
void applyOptions(GuiDocView* doc);
void applyOptionsRefresh(GuiDocView* doc, int32_t repaint);
int32_t printPage(GuiDocView* doc, ostrell::gdi::DeviceContext* printer, PrintRequest* request, char kind,
                  const PrintPageRange* ranges, double top, double bottom, double left, double right);

}  // namespace imageengine
