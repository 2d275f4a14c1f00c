// The Windows output driver: draws converted pages on a DeviceContext of the
// drawing layer, collects the found positions of a search, and keeps the text
// selection made with the mouse. Its text-selection calls and ODWFreeMem also
// serve the ASCII driver, which shares the driver record.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>

#include "outside/afp/kvx/kvx_objects.h"
#include "platform/gdi/device_context.h"

namespace afp = ostrell::afp;
namespace gdi = ostrell::gdi;

namespace {

void freeFoundList(KvxFoundNode* node) {
  while (node != nullptr) {
    KvxFoundNode* next = node->next;
    std::free(node);
    node = next;
  }
}

KvxPoint toLogical(const cairo_matrix_t& m, double x, double y) {
  cairo_matrix_transform_point(&m, &x, &y);
  return KvxPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

struct WinDriver final : KvxODrv {
  gdi::DeviceContext* dc = nullptr;
  bool printing = false;

  // What the last conversion showed, for text selection.
  std::optional<afp::PageText> text;
  afp::Page shape;  // its size only
  int rotation = 0;
  int originX = 0, originY = 0;
  std::optional<afp::CharPosition> anchor, end;
  bool selected = false;

  void convert(const KvxConversion& c) override;
  void captureFound(const KvxConversion& c, double sx, double sy);
  void draw(const KvxConversion& c);
  std::optional<afp::CharPosition> charAt(int32_t x, int32_t y) const;
};

// How many device units one logical unit of the context makes, on each axis.
void deviceScale(gdi::DeviceContext& dc, int x0, int y0, double& sx, double& sy) {
  constexpr int kSpan = 72000;
  const gdi::Point a = dc.toDevice(gdi::Point{x0, y0});
  const gdi::Point b = dc.toDevice(gdi::Point{x0 + kSpan, y0 + kSpan});
  sx = static_cast<double>(b.x - a.x) / kSpan;
  sy = static_cast<double>(b.y - a.y) / kSpan;
}

// Device units per unit of the cairo space the context was made on: 1 for
// windows and images, the dots per point of the printed pages (PDF, PostScript).
double cairoUnitsToDevice(gdi::DeviceContext& dc) {
  const cairo_surface_type_t type = cairo_surface_get_type(cairo_get_target(dc.cairo()));
  if (type == CAIRO_SURFACE_TYPE_PDF || type == CAIRO_SURFACE_TYPE_PS) return dc.unitsPerInch().cx / 72.0;
  return 1.0;
}

void WinDriver::convert(const KvxConversion& c) {
  // The page's text is collected only when something will read it: a text
  // selection, a search's found list or a highlight. Painting alone skips it.
  const bool wantText = value(KVX_APP_SELECTION_MODE, 1) != 0 || value(KVX_APP_FIND_CAPTURE, 0) != 0 ||
                        !c.hiliteText.empty();
  if (wantText) text.emplace(c.page);
  else text.reset();
  shape = afp::Page{};
  shape.width = c.page.width;
  shape.height = c.page.height;
  rotation = c.docSt.rotation;
  originX = c.docSt.originX;
  originY = c.docSt.originY;
  double sx = 1, sy = 1;
  if (dc != nullptr) deviceScale(*dc, originX, originY, sx, sy);
  if (value(KVX_APP_FIND_CAPTURE, 0) != 0) captureFound(c, sx, sy);
  if (imaging && dc != nullptr && sx > 0 && sy > 0) draw(c);
}

void WinDriver::captureFound(const KvxConversion& c, double sx, double sy) {
  auto** head = appData != nullptr ? static_cast<KvxFoundNode**>(appData[KVX_APP_FOUND_LIST]) : nullptr;
  if (head == nullptr || c.findText.empty()) return;
  freeFoundList(*head);
  *head = nullptr;
  const auto found = text->find(c.findText, !c.findIgnoreCase);
  const cairo_matrix_t m = ostrell::kvx::pageToLogical(c.page, rotation);
  KvxFoundNode** tail = head;
  for (const auto& f : found) {
    auto* node = static_cast<KvxFoundNode*>(std::calloc(1, sizeof(KvxFoundNode)));
    if (node == nullptr) break;
    const KvxPoint a = toLogical(m, f.box.x, f.box.y);
    const KvxPoint b = toLogical(m, f.box.x + f.box.w, f.box.y + f.box.h);
    node->left = std::min(a.x, b.x);
    node->top = std::min(a.y, b.y);
    node->right = std::max(a.x, b.x);
    node->bottom = std::max(a.y, b.y);
    node->x = static_cast<int32_t>(node->left * sx);
    node->y = static_cast<int32_t>(node->top * sy);
    node->length = f.length;
    node->count = static_cast<int32_t>(found.size());
    *tail = node;
    tail = &node->next;
  }
}

void WinDriver::draw(const KvxConversion& c) {
  double sx = 0, sy = 0;
  deviceScale(*dc, originX, originY, sx, sy);
  const double perDevice = cairoUnitsToDevice(*dc);
  afp::RenderOptions options;
  options.dpi = afp::kUnitsPerInch * sx / perDevice;
  options.rotation = rotation;
  options.imageColor = c.imageColor;
  using I = afp::RenderOptions::Intensity;
  switch (value(KVX_APP_INTENSITY, 2)) {
    case 0: options.intensity = I::Medium; break;
    case 1: options.intensity = I::Light; break;
    default: options.intensity = I::Normal; break;
  }
  using F = afp::RenderOptions::Fidelity;
  switch (value(KVX_APP_FIDELITY, 2)) {
    case 0: options.fidelity = F::Line; break;
    case 1: options.fidelity = F::Word; break;
    case 3: options.fidelity = F::Draft; break;
    default: options.fidelity = F::Char; break;
  }
  // The engine paints the background itself (colours, green bars).
  options.paintBackground = false;
  if (!c.hiliteText.empty()) {
    for (const auto& f : text->find(c.hiliteText, !c.hiliteIgnoreCase)) options.highlights.push_back(f.box);
  } else if (value(KVX_APP_FIND_CAPTURE, 0) == 0 && appData != nullptr && appData[KVX_APP_FOUND_LIST] != nullptr) {
    const KvxFoundNode* node = *static_cast<KvxFoundNode**>(appData[KVX_APP_FOUND_LIST]);
    for (int32_t i = value(KVX_APP_FOUND_INDEX, 0); node != nullptr && i > 0; --i) node = node->next;
    if (node != nullptr)
      options.highlights.push_back(ostrell::kvx::logicalToPage(c.page, rotation, KvxPoint{node->left, node->top},
                                                               KvxPoint{node->right, node->bottom}));
  }
  const gdi::Point o = dc->toDevice(gdi::Point{originX, originY});
  cairo_t* cr = dc->cairo();
  cairo_save(cr);
  cairo_translate(cr, o.x / perDevice, o.y / perDevice);
  if (sx != sy) cairo_scale(cr, 1.0, sy / sx);
  afp::renderPage(c.page, cr, options);
  cairo_restore(cr);
}

std::optional<afp::CharPosition> WinDriver::charAt(int32_t x, int32_t y) const {
  if (!text) return std::nullopt;
  const KvxPoint p{x - originX, y - originY};
  const afp::Rect r = ostrell::kvx::logicalToPage(shape, rotation, p, p);
  return text->charAt(r.x, r.y);
}

WinDriver* win(KvxODrv* driver) { return dynamic_cast<WinDriver*>(driver); }

}  // namespace

extern "C" {

KvxODrv* GetWinODrv(KvxMapper*) { return std::make_unique<WinDriver>().release(); }

void DeleteWinODrv(KvxODrv* driver) { delete driver; }

int32_t ODWSetOdAppData(KvxODrv* driver, void* const* appData) {
  if (driver == nullptr) return 0;
  driver->appData = appData;
  return 1;
}

int32_t ODWSetGotoFile(KvxODrv* driver, int32_t on) {
  if (driver == nullptr) return 0;
  driver->gotoFile = on != 0;
  return 1;
}

int32_t ODWSetDocSt(KvxODrv* driver, KvxDocSt* docSt) {
  if (driver == nullptr) return 0;
  driver->docSt = docSt;
  return 1;
}

// Colours are drawn as they are; there is no palette to realise.
int32_t ODWResetPalette(KvxODrv* driver) { return driver != nullptr ? 1 : 0; }

int32_t ODWDeviceImaging(KvxODrv* driver, int32_t on) {
  if (driver == nullptr) return 0;
  driver->imaging = on != 0;
  return 1;
}

int32_t ODWTTClear(KvxODrv* driver) {
  WinDriver* w = win(driver);
  if (w == nullptr) return 0;
  w->anchor.reset();
  w->end.reset();
  w->selected = false;
  return 1;
}

int32_t ODWTTProcessPos(KvxODrv* driver, int32_t x, int32_t y, int32_t phase) {
  WinDriver* w = win(driver);
  if (w == nullptr || phase < KVX_TT_BEGIN || phase > KVX_TT_END) return 0;
  const auto at = w->charAt(x, y);
  if (phase == KVX_TT_BEGIN) {
    w->anchor = at;
    w->end = at;
    w->selected = false;
    return at ? 1 : 0;
  }
  if (at) w->end = at;
  if (phase == KVX_TT_END) w->selected = w->anchor.has_value() && w->end.has_value();
  return 1;
}

int32_t ODWTTDelete(KvxODrv* driver) { return ODWTTClear(driver); }

char* ODWTTGetTextBuffer(KvxODrv* driver) {
  WinDriver* w = win(driver);
  if (w == nullptr || !w->selected || !w->text) return nullptr;
  const afp::CharPosition a = std::min(*w->anchor, *w->end), b = std::max(*w->anchor, *w->end);
  return ostrell::kvx::boundedTextBuffer(w->text->between(a, b));
}

void ODWFreeMem(KvxODrv*, void* memory) { std::free(memory); }

// Lead bytes of the locale's character set, UTF-8 in practice: 0xC2 to 0xF4.
// Entry 128 + b for a byte b taken as signed, and again for b from 128 to 255.
static const signed char* dbcsTable() {
  static const auto table = [] {
    std::array<signed char, KVX_DBCS_TABLE_SIZE> t{};
    for (int b = -128; b <= 255; ++b) {
      const int unsignedByte = b & 0xFF;
      t[static_cast<std::size_t>(b + 128)] = unsignedByte >= 0xC2 && unsignedByte <= 0xF4 ? 1 : 0;
    }
    return t;
  }();
  return table.data();
}

int32_t ODWInitDbcs(KvxODrv* driver) {
  if (driver == nullptr) return 0;
  if (driver->appData != nullptr && driver->appData[KVX_APP_DBCS_TABLE] != nullptr)
    *static_cast<const signed char**>(driver->appData[KVX_APP_DBCS_TABLE]) = dbcsTable();
  return 1;
}

int32_t ODWGetCountryCode(KvxODrv* driver) {
  if (driver == nullptr) return 0;
  return ostrell::kvx::countryOfLocale(std::setlocale(LC_CTYPE, nullptr));
}

int32_t ODWSetDeviceContext(KvxODrv* driver, void* dc, int32_t printing) {
  WinDriver* w = win(driver);
  if (w == nullptr) return 0;
  w->dc = static_cast<gdi::DeviceContext*>(dc);
  w->printing = printing != 0;
  return 1;
}

}  // extern "C"
