/*
 * Draws the current page, or the two or four pages of a layout, to the screen, into a bitmap or
 * onto a printed sheet. Each route sets a mapping, hands its context to the output driver through
 * setDriverContext, lets the filter draw by way of WinvwRenderPage, and ends by handing the driver
 * null. The screen route can keep a rendered sheet in the page cache and blit it on later paints.
 * View state, document and libraries are shared, and currentPage, pagesPainted and printing change
 * in place while a page is drawn.
 */
#include "afpviewer/winvw_paint.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <memory>

#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_find.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_look.h"
#include "afpviewer/winvw_page_cache.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "afpviewer/winvw_ids.h"
#include "platform/ui/resources.h"

namespace gdi = ostrell::gdi;

namespace {

constexpr gdi::Colour kFrameRed = gdi::rgb(180, 0, 0);
// From this zoom factor down to 1000 and above (150% or less shown) sheets are cached.
constexpr int kCachedZoom = 666;
constexpr std::size_t kHighlightLimit = 32;

// Makes `extent` logical units span one inch on both axes, so a larger extent gives a smaller
// picture. With an extent of 720 at 96 pixels per inch, 1440 units become 192 pixels.
void setMapping(gdi::DeviceContext& dc, int extent, gdi::Point origin) {
  dc.setMapMode(gdi::MapMode::Anisotropic);
  dc.setWindowExt(gdi::Size{extent, extent});
  dc.setViewportExt(dc.unitsPerInch());
  dc.setViewportOrg(gdi::Point{0, 0});
  dc.setWindowOrg(origin);
  dc.setBackgroundMode(gdi::BackgroundMode::Transparent);
  dc.setTextAlign(gdi::TextAlign::Baseline);
}

// The null brush leaves what is already inside the rectangle untouched, and the caller gets its
// own pen and brush back.
void drawPageFrame(gdi::DeviceContext& dc, const gdi::Rect& r) {
  const gdi::Pen oldPen = dc.selectPen(gdi::Pen{gdi::PenStyle::Solid, 0, kFrameRed});
  const gdi::Brush oldBrush = dc.selectBrush(gdi::Brush{gdi::BrushStyle::Null, 0});
  dc.rectangle(r);
  dc.selectPen(oldPen);
  dc.selectBrush(oldBrush);
}

// Whatever changes the look of a rendered sheet has to be in this key, or a paint would blit an
// outdated one. The scroll origin is absent because cached sheets are drawn from origin 0 and
// placed by the view's mapping, so scrolling finds the same entry.
WinvwCacheKey cacheKey() {
  const WinvwViewState& v = WinvwView();
  WinvwCacheKey k;
  k.page = v.currentPage;
  k.zoomFactor = v.zoomFactor;
  k.clientWidth = v.clientWidth;
  k.pageWidth = v.pageWidth;
  k.clientHeight = v.clientHeight;
  k.pageHeight = v.pageHeight;
  k.imageView = v.imageView;
  k.imageColour = v.imageColour;
  k.textFidelity = v.textFidelity;
  k.copyGroup = v.copyGroup;
  k.presentation = v.presentation;
  k.highlightedText = WinvwFinding().highlighted.substr(0, kHighlightLimit);
  k.searchOverlay = WinvwFindReq().searchOverlays ? 1 : 0;
  k.caseSensitive = WinvwFindReq().ignoreCase ? 0 : 1;
  return k;
}

// Null takes the context away again. WinvwRenderArea passes a context that ends with the call, so
// the driver must not be left holding it.
void setDriverContext(gdi::DeviceContext* dc) {
  const WinvwLibraries& lib = WinvwLibs();
  if (lib.o.ODWSetDeviceContext != nullptr && WinvwDoc().driver != nullptr)
    lib.o.ODWSetDeviceContext(WinvwDoc().driver, dc, 0);
}

// The pages of the layout, each in its place with its frame.
void renderLayout(gdi::DeviceContext& framesOn, bool render) {
  WinvwViewState& v = WinvwView();
  WinvwDocument& d = WinvwDoc();
  const WinvwLibraries& lib = WinvwLibs();
  // Starts the count again for this sheet; WinvwRenderPage adds to it, and the loop below does so
  // itself when nothing is rendered.
  v.pagesPainted = 0;
  auto origin = [&](int x, int y) {
    if (d.docSt != nullptr) lib.d.BDT_MED_SetOrigin(d.docSt, x, y);
  };
  if (d.docSt != nullptr) {
    if (v.layout == 0) lib.d.BDT_MED_SetExtent(d.docSt, v.paperHeight, v.paperWidth);
    else lib.d.BDT_MED_SetExtent(d.docSt, v.pageHeight * 2, v.pageWidth * 2);
  }
  origin(0, 0);
  if (v.layout == 0) {
    if (render) WinvwRenderPage(v.currentPage);
    return;
  }
  // Cells run left to right, then down. With layout 2 on a sheet of 1000 by 800 they start at
  // (0,0), (500,0), (0,400) and (500,400); layout 1 has just the one row at full height.
  const int halfW = v.pageWidth / 2;
  const int halfH = v.layout == 2 ? v.pageHeight / 2 : v.pageHeight;
  const int cells = v.layout == 2 ? 4 : 2;
  for (int i = 0; i < cells; ++i) {
    const int page = v.currentPage + i;
    const int x = (i % 2) * halfW, y = (i / 2) * halfH;
    // The limit is exclusive, and the first cell is drawn whatever the limit says. With a limit of
    // 6 and current page 4, a four-page sheet renders pages 4 and 5 and leaves two cells without a
    // page.
    if (i > 0 && page >= v.pageLimit) {
      // In 4UP a missing quadrant keeps its frame; in 2UP nothing more is drawn.
      if (v.layout == 2) drawPageFrame(framesOn, gdi::Rect{x, y, x + halfW, y + halfH});
      continue;
    }
    origin(x, y);
    drawPageFrame(framesOn, gdi::Rect{x, y, x + halfW, y + halfH});
    if (render) WinvwRenderPage(page);
    else ++v.pagesPainted;
  }
}

// The platform's font renderer, asked whether it reads Type 1 faces.
bool platformHasType1Renderer() {
  // FreeType is started for this one question. A null module means its build has no Type 1 driver,
  // and a library that fails to start counts as having none.
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  const bool has = FT_Get_Module(library, "type1") != nullptr;
  FT_Done_FreeType(library);
  return has;
}

}  // namespace

// The page is counted even when there is no filter to draw it. The position has to be set before
// the conversion, which takes no page number of its own.
int WinvwRenderPage(int n) {
  WinvwViewState& v = WinvwView();
  WinvwDocument& d = WinvwDoc();
  const int shown = v.currentPage;
  v.currentPage = n;
  ++v.pagesPainted;
  if (d.filter != nullptr) {
    FLTSetPos(d.filter, n, v.copyGroup);
    FLTCvtFile(d.filter);
  }
  v.currentPage = shown;
  return 0;
}

// The ground is filled in device units with both origins at 0, so it covers the client area at any
// zoom or scroll position. The clip is set after the restore because the selected area is in the
// view's own mapping, and it outlives this function: the caller has to save and restore around it.
void WinvwPaintMedia(gdi::DeviceContext& view) {
  const WinvwViewState& v = WinvwView();
  const WinvwLookTools media = WinvwMediaTools(WinvwLook());
  view.save();
  view.setMapMode(gdi::MapMode::Text);
  view.setWindowOrg(gdi::Point{0, 0});
  view.setViewportOrg(gdi::Point{0, 0});
  view.selectPen(media.pen);
  view.selectBrush(media.brush);
  view.rectangle(gdi::Rect{0, 0, v.clientWidth, v.clientHeight});
  view.restore();
  if (v.hasSelectedArea() && WinvwClipsToArea(WinvwLook()))
    view.intersectClip(gdi::Rect{v.selectedArea[0], v.selectedArea[1], v.selectedArea[2], v.selectedArea[3]});
}

void WinvwDrawSelection(gdi::DeviceContext& view, bool hollow) {
  const WinvwViewState& v = WinvwView();
  if (!v.hasSelectedArea()) return;
  const WinvwLookTools t = WinvwSelectionTools(WinvwLook(), hollow);
  const gdi::Pen oldPen = view.selectPen(t.pen);
  const gdi::Brush oldBrush = view.selectBrush(t.brush);
  view.rectangle(gdi::Rect{v.selectedArea[0], v.selectedArea[1], v.selectedArea[2], v.selectedArea[3]});
  view.selectPen(oldPen);
  view.selectBrush(oldBrush);
}

void WinvwPaintSheet(gdi::DeviceContext& view, bool openedNow) {
  WinvwViewState& v = WinvwView();
  WinvwDocument& d = WinvwDoc();
  // Runs before anything reads the sheet's size. A failed query or a zero dimension keeps the
  // paper size already in use.
  if (v.autosize != 0 && d.filter != nullptr) {
    int32_t w = 0, h = 0;
    FLTSetPos(d.filter, v.currentPage, v.copyGroup);
    if (FLTGetSize(d.filter, &w, &h) == 1 && w != 0 && h != 0) {
      v.paperWidth = w;
      v.paperHeight = h;
      WinvwComputeSheetExtent(v);
    }
  }
  if (d.filter != nullptr) FLTSetLinesPerPage(d.filter, WinvwLinesPerPage(v.paperWidth, v.paperHeight, v.presentation));
  const int extent = WinvwWindowExtent(v);
  setMapping(view, extent, gdi::Point{v.originX, v.originY});
  // The media's clip to the selected area holds until the hollow border.
  const int clipScope = view.save();
  const bool area = v.hasSelectedArea();
  WinvwEnableMenuItem(WinvwUiNow(), 520, area);
  WinvwEnableMenuItem(WinvwUiNow(), 545, area);
  WinvwEnableMenuItem(WinvwUiNow(), 521, area && v.layout == 0);

  gdi::Bitmap* bitmap = nullptr;
  gdi::MemoryContext* memory = nullptr;
  bool hit = false;
  // Zoom factors run against magnification: 1000 is 100% and 500 is 200%. At 500 the sheet is
  // therefore drawn straight to the view and no large bitmap is kept.
  if (v.zoomFactor >= kCachedZoom && WinvwCache().size > 0 && !openedNow) {
    const WinvwCacheKey key = cacheKey();
    bitmap = WinvwCacheLookup(key);
    if (bitmap != nullptr) {
      memory = WinvwCacheGetDC(bitmap);
      WinvwCacheTouch(bitmap);
      hit = true;
    } else {
      // Measured from origin 0, the origin the memory context gets below, so that the bitmap has
      // the size of the sheet drawn into it.
      view.setWindowOrg(gdi::Point{0, 0});
      const gdi::Rect device = view.toDevice(gdi::Rect{0, 0, v.pageWidth, v.pageHeight});
      view.setWindowOrg(gdi::Point{v.originX, v.originY});
      const int w = device.width(), h = device.height();
      // The product is formed in 64 bits so that it cannot overflow. A sheet of 20000 by 20000 is
      // 400,000,000 pixels, above the limit of 268,435,456; it is reported, memory stays null and
      // the sheet is drawn directly below.
      if (w > 0 && h > 0 && static_cast<long long>(w) * h <= 256LL * 1024 * 1024) {
        auto made = std::make_unique<gdi::Bitmap>(w, h);
        auto context = std::make_unique<gdi::MemoryContext>(*made, view);
        // The plain pointers are taken before ownership moves to the cache. They are used until
        // the blit, so the entry must not be dropped before then.
        bitmap = made.get();
        memory = context.get();
        WinvwCacheInsert(key, std::move(made), std::move(context));
        setMapping(memory->dc(), extent, gdi::Point{0, 0});
        memory->dc().setTextColour(gdi::rgb(0, 0, 0));
      } else {
        WinvwMessage(KVX_MSG_NO_DRAWING_OBJECTS);
      }
    }
  }
  if (memory != nullptr) {
    setDriverContext(&memory->dc());
    if (hit) {
      // Nothing is rendered on a hit, so the count comes from the paint that filled the entry.
      v.pagesPainted = WinvwCacheGetPagesPainted(bitmap);
    } else {
      renderLayout(memory->dc(), true);
      WinvwCacheSetPagesPainted(bitmap, v.pagesPainted);
    }
    setDriverContext(&view);
    WinvwPaintMedia(view);
    drawPageFrame(view, gdi::Rect{0, 0, v.pageWidth, v.pageHeight});
    WinvwDrawSelection(view, false);
    // Combining with AND lets white bitmap pixels keep what the view already shows, so the media
    // colour, the frame and the filled selection stay visible behind the page. They must be
    // painted first.
    view.blit(gdi::Rect{0, 0, v.pageWidth, v.pageHeight}, *bitmap, gdi::Point{0, 0}, gdi::BlitOp::SourceAnd);
  } else {
    setDriverContext(&view);
    WinvwPaintMedia(view);
    drawPageFrame(view, gdi::Rect{0, 0, v.pageWidth, v.pageHeight});
    WinvwDrawSelection(view, false);
    renderLayout(view, true);
  }
  setDriverContext(nullptr);
  // Lifts the clip to the selected area but keeps the mapping, which was set before the save, so
  // the hollow border is drawn in page units and not cut off.
  view.restore(clipScope);
  WinvwDrawSelection(view, true);
}

std::optional<gdi::Bitmap> WinvwRenderArea(const int area[4], gdi::Size unitsPerInch) {
  WinvwViewState& v = WinvwView();
  WinvwDocument& d = WinvwDoc();
  const gdi::Point topLeft{std::min(area[0], area[2]), std::min(area[1], area[3])};
  const long long extent = std::max(1, WinvwWindowExtent(v));
  // Rounds to the nearest pixel. With an extent of 720 and 96 pixels per inch, 1010 units are
  // 134.67 pixels and give 135. The extent is at least 1, so the division is always defined.
  const auto pixels = [&](long long units, int perInch) { return static_cast<int>((units * perInch + extent / 2) / extent); };
  const int w = pixels(std::abs(static_cast<long long>(area[2]) - area[0]), unitsPerInch.cx);
  const int h = pixels(std::abs(static_cast<long long>(area[3]) - area[1]), unitsPerInch.cy);
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > 256LL * 1024 * 1024) return std::nullopt;
  gdi::Bitmap bitmap(w, h);
  gdi::MemoryContext memory(bitmap, unitsPerInch);
  gdi::DeviceContext& dc = memory.dc();
  dc.setTextColour(gdi::rgb(0, 0, 0));
  setMapping(dc, static_cast<int>(extent), topLeft);
  setDriverContext(&dc);
  v.pagesPainted = 0;
  if (d.docSt != nullptr) {
    // One page on its paper at origin 0, whatever the layout, because renderLayout is not used
    // here.
    WinvwLibs().d.BDT_MED_SetExtent(d.docSt, v.paperHeight, v.paperWidth);
    WinvwLibs().d.BDT_MED_SetOrigin(d.docSt, 0, 0);
  }
  WinvwUiNow().setBusyCursor(true);
  WinvwRenderPage(v.currentPage);
  WinvwUiNow().setBusyCursor(false);
  setDriverContext(nullptr);
  return bitmap;
}

// At zoom factor 1000 the page width fills the paper width. A page 6120 units wide on paper 5100
// dots wide at 600 dots per inch gives 6120 * 600 / 5100 = 720; a zoom factor of 500 gives 360,
// twice as large. A result of 0 means the printer reported no usable size.
int WinvwPrinterWindowExtent(const gdi::DeviceContext& printer, bool shrink) {
  const WinvwViewState& v = WinvwView();
  const gdi::Size dpi = printer.unitsPerInch();
  gdi::Size physical = printer.physicalPageSize();
  const gdi::Size res = printer.deviceSize();
  if (physical.cx <= 0 || physical.cy <= 0) physical = res;
  if (physical.cx <= 0 || physical.cy <= 0) return 0;
  if (!shrink) return static_cast<int>(static_cast<long long>(v.pageWidth) * dpi.cx / physical.cx * v.zoomFactor / 1000);
  // The axis that loses more to the margins sets the scale. Paper of 5100 by 6600 dots with 4800
  // by 6400 printable gives 1.0625 and 1.03125, so an extent of 720 grows to 765 and a width of
  // 6120 units prints 4800 dots wide.
  const float s = std::max(static_cast<float>(physical.cx) / static_cast<float>(std::max(1, res.cx)),
                           static_cast<float>(physical.cy) / static_cast<float>(std::max(1, res.cy)));
  const long long baseW = static_cast<long long>(v.pageWidth) * dpi.cx / physical.cx;
  const long long baseH = static_cast<long long>(v.pageHeight) * dpi.cx / physical.cy;
  const int ew = static_cast<int>(static_cast<float>(baseW) * v.zoomFactor * s / 1000);
  const int eh = static_cast<int>(static_cast<float>(baseH) * v.zoomFactor * s / 1000);
  // The larger extent is the smaller picture, so the page fits in both directions.
  return std::max(ew, eh);
}

int WinvwMapPrinterPage(gdi::DeviceContext& printer, bool shrink) {
  WinvwViewState& v = WinvwView();
  printer.setMapMode(gdi::MapMode::Anisotropic);
  const gdi::Point offset = printer.printingOffset();
  // Device coordinates start at the corner of the printable area. Taking the offset off moves the
  // origin to the corner of the paper; a shrunk page stays at the printable corner.
  printer.setViewportOrg(shrink ? gdi::Point{0, 0} : gdi::Point{-offset.x, -offset.y});
  printer.setViewportExt(printer.unitsPerInch());
  printer.setWindowOrg(gdi::Point{v.originX, v.originY});
  if (printer.physicalPageSize().cx <= 0 || printer.physicalPageSize().cy <= 0)
    WinvwMessage(KVX_MSG_CALL_FAILED, "GetPhyspageSize");
  const int extent = WinvwPrinterWindowExtent(printer, shrink);
  if (extent <= 0) WinvwMessage(KVX_MSG_CALL_FAILED, "SetWindowExt");
  else printer.setWindowExt(gdi::Size{extent, extent});
  printer.setBackgroundMode(gdi::BackgroundMode::Transparent);
  printer.setTextAlign(gdi::TextAlign::Baseline);
  printer.setTextColour(gdi::rgb(0, 0, 0));
  setDriverContext(&printer);
  v.printing = true;
  renderLayout(printer, true);
  v.printing = false;
  setDriverContext(nullptr);
  return std::max(1, v.pagesPainted);
}

char WinvwDefaultCharacter() {
  return WinvwDefaultCharacterOf(WinvwSettingString("Preferences", "DefaultCharacter", " ", 2));
}

int WinvwCheckType1Fonts() {
  // The settings name a driver the way the system once did; without one the
  // platform's own renderer is asked, and "Off" still switches Type 1 off.
  const std::string machineKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  // The first non-empty answer wins. "Off" is not empty, so it stops the later lookups and
  // FreeType is not asked.
  std::string value = WinvwReadSettingString("Font Drivers", "Adobe Type Manager", "", 12, "ATM.INI", machineKey);
  if (value.empty()) value = WinvwReadSettingString("Settings", "ATM", "", 12, "ATM.INI", WinvwPaths().keyPath);
  if (value.empty() && platformHasType1Renderer()) value = "FreeType";
  if (!value.empty() && value != "Off") return 1;
  // Set before the repaint, so that the repaint already finds the flag.
  WinvwDoc().ttOnly = true;
  WinvwMessage(value.empty() ? KVX_MSG_NO_TYPE1_DRIVER : KVX_MSG_TYPE1_DRIVER_OFF,
               ostrell::ui::loadText(winvw::kTextProgramTitle).c_str());
  WinvwUiNow().repaint();
  return 0;
}
