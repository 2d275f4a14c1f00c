// Opening and closing a document, its pages and their sizes, the geometry
// that follows from the window, the zoom and the rotation, and the display
// options.
#include <wx/frame.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/iface/page_scroll.h"
#include "tav/gui/engines/image/image_internal.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace imageengine {

namespace {

// Turns a missing path into an empty string, so the library call and the message are not given a
// null.
const char* dataPath(const GuiDocView* doc) { return doc->dataPath != nullptr ? doc->dataPath : ""; }

using docengine::percentOf;

int32_t truncated(double v) {
  // Held to 32 bits: no window comes near that.
  if (!(v > 0)) return 0;
  return static_cast<int32_t>(std::min<double>(v, std::numeric_limits<int32_t>::max()));
}

// The page's width and height (at least 1), with the page locked for the
// call; the answer of the lock.
int32_t pageSize(ImageDocData& d, GlimSettings* prepare, int32_t page, int32_t& width, int32_t& height) {
  const GlimApi& api = module().api;
  // On a failed lock the width and height are left as the caller set them, which lets loadPage
  // keep the earlier size.
  if (const int32_t rc = api.pageLock(d.view, page, &d.page); rc != GLIM_OK) {
    d.page = nullptr;
    return rc;
  }
  const GlimRect probe{1, 1, 2, 2};
  int32_t prepared = 0;
  if (prepare != nullptr) api.pagePrepare(d.page, prepare, 0, &probe, &prepared, 2);
  // Zeroed first, so an attribute that is not answered ends up as 1 below. Neither side may be 0,
  // because computeGeometry divides by both.
  width = height = 0;
  api.pageAttribute(d.page, GLIM_ATTR_WIDTH, &width);
  api.pageAttribute(d.page, GLIM_ATTR_HEIGHT, &height);
  width = std::max(width, 1);
  height = std::max(height, 1);
  api.pageRelease(d.view, page, 0);
  d.page = nullptr;
  return GLIM_OK;
}

// Skips handles that are null, so open can call it at any stage. The view goes before the document
// it was set to show.
void discard(ImageDocData* d) {
  const GlimApi& api = module().api;
  if (d->view != nullptr) api.viewFree(d->view);
  if (d->document != nullptr) api.docFree(d->document);
  if (d->settings != nullptr) api.settingsFree(d->settings);
  delete d;
}

}  // namespace

int32_t horzPercent(const ImageDocData& d) { return percentOf(d.hPos, d.hRange); }
int32_t vertPercent(const ImageDocData& d) { return percentOf(d.vPos, d.vRange); }

// Any letter other than the three named counts as clockwise; the default case in convertRect has
// to agree with this.
int32_t orientationOf(char letter) {
  switch (letter) {
    case '0': return GLIM_ORIENT_UPRIGHT;
    case '1': return GLIM_ORIENT_UPSIDE_DOWN;
    case '9': return GLIM_ORIENT_COUNTER_CLOCKWISE;
    default: return GLIM_ORIENT_CLOCKWISE;
  }
}

void repaint(ImageDocData& d) {
  if (d.window == nullptr || GuiGlobals().noRepaint) return;
  if (static_cast<wxWindow*>(GuiGlobals().mainFrame) == d.window) return;
  // Only marks the window: the drawing happens later in paint, with the values valid then. The
  // background is not erased because paint fills it itself.
  d.window->Refresh(false);
}

// Derives the page's pixels, the scroll ranges and the positions from the window, zoom, page size
// and orientation, and so has to run after any of these changes. At zoom 100 the page is exactly
// as wide as the window.
void computeGeometry(ImageDocData& d) {
  const bool upright = d.orientation == GLIM_ORIENT_UPRIGHT || d.orientation == GLIM_ORIENT_UPSIDE_DOWN;
  // A quarter turn swaps the sides, so the aspect is that of the page as displayed.
  d.aspect = upright ? static_cast<float>(d.pageWidth) / d.pageHeight : static_cast<float>(d.pageHeight) / d.pageWidth;
  // In the record's own single precision: a page of 2:3 on 400 pixels is 600 high.
  d.pagePixelsX = truncated(static_cast<float>(d.windowWidth) * d.zoomFactor);
  d.pagePixelsY = truncated(static_cast<float>(d.pagePixelsX) / d.aspect);
  // Kept so that a position can be carried over from the old range to the new one.
  const int32_t oldH = d.hRange, oldV = d.vRange;
  // A page of 1200 pixels in a window of 800 can scroll by 400; one that fits has range 0.
  d.hRange = std::max(0, d.pagePixelsX - d.windowWidth);
  d.vRange = std::max(0, d.pagePixelsY - d.windowHeight);
  if (d.hRange != oldH) d.hPos = docengine::rescale(d.hPos, oldH, d.hRange);
  if (d.vRange != oldV) d.vPos = docengine::rescale(d.vPos, oldV, d.vRange);
  d.hPos = std::clamp(d.hPos, 0, d.hRange);
  d.vPos = std::clamp(d.vPos, 0, d.vRange);
  d.hPercent = horzPercent(d);
}

// When the page cannot be locked it still becomes the current one, with the size of the page
// before. The vertical position is left to the callers: goToPage sets it before the call,
// changePage after it.
void loadPage(ImageDocData& d, int32_t page) {
  d.currentPage = page;
  int32_t width = 1, height = 1;
  if (pageSize(d, nullptr, page, width, height) == GLIM_OK) {
    d.pageWidth = width;
    d.pageHeight = height;
  }
  computeGeometry(d);
  repaint(d);
}

void clearSelection(ImageDocData& d) {
  d.selection[0] = d.selection[1] = ostrell::gdi::Point{};
  d.selectionUnscaled = 0;
}

// Writes the settings for one page, counted from 0; x and y are offsets in pixels into the zoomed
// page. When printing, the colour mode is left as it was.
void setPaintSettings(ImageDocData& d, int32_t page, bool printing, int32_t x, int32_t y) {
  const GlimApi& api = module().api;
  GlimSettings* s = d.settings;
  api.settingsSet(s, GLIM_SET_BRIGHTNESS, page, 1, d.brightness);
  api.settingsSet(s, GLIM_SET_CONTRAST, page, 1, d.contrast);
  if (!printing) api.settingsSet(s, GLIM_SET_COLOUR_MODE, page, 1, d.grayscale != 0 ? GLIM_GRAY : GLIM_COLOUR);
  api.settingsSet(s, GLIM_SET_ORIENTATION, page, 1, d.orientation);
  api.settingsSet(s, GLIM_SET_OUTPUT, page, 1, printing ? 1 : 0);
  api.settingsSet(s, GLIM_SET_FIT, page, 1, 1);
  api.settingsSet(s, GLIM_SET_X_POSITION, page, 1, x);
  api.settingsSet(s, GLIM_SET_Y_POSITION, page, 1, y);
}

const DocEngineFeatures* open(GuiDocView* doc, int32_t width, int32_t height) {
  Module& m = module();
  const GlimApi& api = m.api;
  GuiMsgFlags().errorShown = false;
  auto* d = new (std::nothrow) ImageDocData;
  if (d == nullptr) {
    GuiMessageBox(kMsgNoMemory, 0, nullptr, 0);
    return nullptr;
  }
  d->docView = doc;
  d->openDoc = doc->document;
  d->window = doc->view;
  d->windowWidth = std::max(0, width);
  d->windowHeight = std::max(0, height);
  clearSelection(*d);

  // Reports the call and frees what exists so far. Handles of the calls that failed to make them
  // are set to null first where discard would otherwise free them.
  const auto failed = [&](const char* call, int32_t rc) {
    showReturned("%s returned %d", call, rc);
    discard(d);
    return nullptr;
  };
  if (int32_t rc = api.docNew(m.env, &d->document); rc != GLIM_OK) {
    d->document = nullptr;
    return failed("GlimDocNew", rc);
  }
  if (int32_t rc = api.fileNew(m.env, &d->file); rc != GLIM_OK) return failed("GlimFileNew", rc);
  if (int32_t rc = api.fileSet(d->file, GLIM_FILE_PATH, dataPath(doc)); rc != GLIM_OK) return failed("GlimFileSet", rc);
  // The document takes the file, also when it refuses it.
  if (int32_t rc = api.addFile(d->document, d->file, -1, 0, GLIM_ADD_DEFAULT); rc != GLIM_OK) return failed("GlimAddFile", rc);
  if (int32_t rc = api.viewNew(m.env, &d->view); rc != GLIM_OK) {
    d->view = nullptr;
    return failed("GlimViewNew", rc);
  }
  if (int32_t rc = api.viewSet(d->view, GLIM_VIEW_DOCUMENT, d->document); rc != GLIM_OK) return failed("GlimViewSet", rc);

  const int32_t count = api.docPageCount(d->document);
  if (count == 0) {
    docengine::showMessageWith(kMsgNoPages, dataPath(doc));
    discard(d);
    return nullptr;
  }
  // A negative count is an error code and is reported as such, unlike a document without pages.
  if (count < 0) {
    showReturned("GlimDocPageCount returned %d.", count);
    discard(d);
    return nullptr;
  }
  // Made for all pages at once, since setPaintSettings addresses them by page number.
  if (int32_t rc = api.settingsNew(&d->settings, count); rc != GLIM_OK) {
    d->settings = nullptr;
    return failed("GlimSettingsNew", rc);
  }
  d->lastPage = count - 1;

  GlimSettings* probe = nullptr;
  // The answer is not checked: if no probe was made, pageSize skips the preparation.
  api.settingsNew(&probe, 1);
  // Measures all pages to find the largest width and height, each taken on its own. One page that
  // cannot be locked makes the whole document fail to open.
  for (int32_t page = 0; page < count; ++page) {
    int32_t w = 1, h = 1;
    if (const int32_t rc = pageSize(*d, probe, page, w, h); rc != GLIM_OK) {
      if (probe != nullptr) api.settingsFree(probe);
      return failed("GlimViewPageLock", rc);
    }
    d->widestPage = std::max(d->widestPage, w);
    d->tallestPage = std::max(d->tallestPage, h);
  }
  if (probe != nullptr) api.settingsFree(probe);

  // Set only after the last step that can fail, but before applyOptions and setRotation, which
  // find the record through it.
  doc->engineHandle = d;
  d->orientation = GLIM_ORIENT_UPRIGHT;
  loadPage(*d, 0);
  applyOptions(doc);
  if (d->openDoc != nullptr) setRotation(doc, d->openDoc->orientation);
  return &m.features;
}

void close(GuiDocView* doc) {
  ImageDocData* d = data(doc);
  // A second close, or one after a close, finds null and does nothing.
  if (d == nullptr) return;
  discard(d);
  doc->engineHandle = nullptr;
}

void resize(GuiDocView* doc, int32_t width, int32_t height, int32_t* h, int32_t* v) {
  ImageDocData* d = data(doc);
  d->windowWidth = std::max(0, width);
  d->windowHeight = std::max(0, height);
  computeGeometry(*d);
  repaint(*d);
  if (h != nullptr) *h = horzPercent(*d);
  if (v != nullptr) *v = vertPercent(*d);
}

void goToPage(GuiDocView* doc, int32_t page) {
  ImageDocData* d = data(doc);
  // Pages come in counted from 1 and are held to the document: with 5 pages, 0 gives the first and
  // 7 the last.
  const int32_t target = std::clamp(page - 1, 0, d->lastPage);
  d->vPos = 0;
  if (target == d->currentPage) {
    repaint(*d);
    return;
  }
  loadPage(*d, target);
}

void setZoom(GuiDocView* doc, int32_t percent, int32_t* h, int32_t* v) {
  ImageDocData* d = data(doc);
  if (percent <= 0) return;  // the view keeps the zoom within the limits; never scale by nothing
  d->zoom = percent;
  // A percentage of 150 becomes the factor 1.5.
  d->zoomFactor = static_cast<float>(percent) / 100.0f;
  computeGeometry(*d);
  repaint(*d);
  if (h != nullptr) *h = horzPercent(*d);
  if (v != nullptr) *v = vertPercent(*d);
}

void setRotation(GuiDocView* doc, char letter) {
  ImageDocData* d = data(doc);
  // The same letter again keeps the selection. A real change drops it below, because its corners
  // are in units of the page as it was turned before.
  if (letter == d->rotationLetter) return;
  d->rotationLetter = letter;
  d->orientation = orientationOf(letter);
  computeGeometry(*d);
  clearSelection(*d);
  repaint(*d);
}

void setGrayscale(GuiDocView* doc, char letter) {
  ImageDocData* d = data(doc);
  d->grayscale = letter == 'S' ? 1 : 0;
  repaint(*d);
}

void setContrastBrightness(GuiDocView* doc, int32_t contrast, int32_t brightness) {
  ImageDocData* d = data(doc);
  d->contrast = contrast;
  d->brightness = brightness;
  // The values are stored in colour too, but only a gray view is repainted for them.
  if (d->grayscale != 0) repaint(*d);
}

void applyOptions(GuiDocView* doc) {
  ImageDocData* d = data(doc);
  clearSelection(*d);
  if (d->openDoc != nullptr) {
    const QvrViewSettings& v = d->openDoc->view;
    // A zoom of 0 or less in the options leaves the present zoom; others are held to the engine's
    // limits, which setZoom does not check itself.
    if (v.zoom > 0) setZoom(doc, std::clamp(v.zoom, kMinZoom, kMaxZoom), nullptr, nullptr);
    d->contrast = v.contrast;
    d->brightness = v.brightness;
    d->grayscale = v.grayscale == 'S' ? 1 : 0;
  }
  // Together with the vPos reset in applyOptionsRefresh this shows the page from its top left
  // corner.
  d->hPos = 0;
  applyOptionsRefresh(doc, 1);
}

void applyOptionsRefresh(GuiDocView* doc, int32_t repaintNow) {
  ImageDocData* d = data(doc);
  d->vPos = 0;
  // Done even when no repaint is asked for, so the positions and ranges agree for the next paint.
  computeGeometry(*d);
  if (repaintNow != 0) repaint(*d);
}

}  // namespace imageengine
