// The drawing state and its cairo rendering. Every drawing call converts
// logical coordinates to device units itself and draws in device space, so a
// stretched mapping never stretches a pen or a glyph, and text stays upright
// when the logical y axis points up.
#include "platform/gdi/device_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>

#include "platform/gdi/faces.h"

namespace ostrell::gdi {

namespace {
constexpr Colour kBlack = rgb(0, 0, 0);
constexpr Colour kWhite = rgb(255, 255, 255);
constexpr int kMaxSurface = 32767;  // cairo's largest image side

}  // namespace

struct DeviceContext::State {
  MapMode mode = MapMode::Text;
  Size windowExt{1, 1};
  Size viewportExt{1, 1};
  Point windowOrg;
  Point viewportOrg;
  unsigned align = TextAlign::Left | TextAlign::Top;
  BackgroundMode bkMode = BackgroundMode::Opaque;
  Colour bkColour = kWhite;
  Colour textColour = kBlack;
  RasterOp rop = RasterOp::CopyPen;
  Pen pen{PenStyle::Solid, 0, kBlack};
  Brush brush{BrushStyle::Solid, kWhite};
  LogFont font;
  Point current;
};

// The font as cairo draws it now, rebuilt when the font or the mapping
// changes; em and width scale are in device units.
namespace detail {
struct FontCache {
  LogFont font;
  double scaleX = 0, scaleY = 0;
  bool valid = false;
  double em = 0;
  double widthScale = 1;
  cairo_font_face_t* face = nullptr;
  // The font's geometry as last measured, and the transform it was measured
  // under (hinted metrics depend on it): a page of lines in one font is
  // measured once, not once a line.
  bool measured = false;
  cairo_matrix_t measuredUnder{};
  double ascent = 0, descent = 0, maxAdvance = 0, aveChar = 0;
  ~FontCache() {
    if (face) cairo_font_face_destroy(face);
  }
};
}  // namespace detail

DeviceContext::DeviceContext(cairo_t* cr, Size pixels, Size unitsPerInch, double deviceScale)
    : cr_(cr),
      pixels_(pixels),
      unitsPerInch_{std::max(1, unitsPerInch.cx), std::max(1, unitsPerInch.cy)},
      physicalPage_(pixels),
      deviceScale_(deviceScale > 0 ? deviceScale : 1.0),
      fontCache_(std::make_unique<detail::FontCache>()) {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  cairo_matrix_scale(&m, 1.0 / deviceScale_, 1.0 / deviceScale_);
  static_assert(sizeof(m) == sizeof(baseMatrix_));
  std::memcpy(baseMatrix_, &m, sizeof(m));
  stack_.emplace_back();
}

DeviceContext::~DeviceContext() {
  // Hand the cairo context back as it was given (a window's context is
  // drawn on further by its toolkit).
  while (stack_.size() > 1) {
    cairo_restore(cr_);
    stack_.pop_back();
  }
}

// ---------------------------------------------------------------- mapping

MapMode DeviceContext::mapMode() const { return stack_.back().mode; }

void DeviceContext::setMapMode(MapMode mode) {
  State& s = stack_.back();
  s.mode = mode;
  if (mode == MapMode::Text) {
    s.windowExt = {1, 1};
    s.viewportExt = {1, 1};
  }
}

void DeviceContext::setWindowExt(Size ext) {
  State& s = stack_.back();
  // A zero extent would divide by zero in every conversion; it is refused as
  // the engines' platform refused it, keeping the previous extent.
  if (s.mode == MapMode::Text || ext.cx == 0 || ext.cy == 0) return;
  s.windowExt = ext;
}

void DeviceContext::setViewportExt(Size ext) {
  State& s = stack_.back();
  if (s.mode == MapMode::Text || ext.cx == 0 || ext.cy == 0) return;
  s.viewportExt = ext;
}

void DeviceContext::setWindowOrg(Point org) { stack_.back().windowOrg = org; }
void DeviceContext::setViewportOrg(Point org) { stack_.back().viewportOrg = org; }
Size DeviceContext::windowExt() const { return stack_.back().windowExt; }
Point DeviceContext::windowOrg() const { return stack_.back().windowOrg; }
Point DeviceContext::viewportOrg() const { return stack_.back().viewportOrg; }

Size DeviceContext::viewportExt() const {
  const State& s = stack_.back();
  if (s.mode != MapMode::Isotropic) return s.viewportExt;
  return {static_cast<int>(std::lround(scaleX() * s.windowExt.cx)),
          static_cast<int>(std::lround(scaleY() * s.windowExt.cy))};
}

double DeviceContext::scaleX() const {
  const State& s = stack_.back();
  double sx = static_cast<double>(s.viewportExt.cx) / s.windowExt.cx;
  if (s.mode == MapMode::Isotropic) {
    double sy = static_cast<double>(s.viewportExt.cy) / s.windowExt.cy;
    if (std::fabs(sy) < std::fabs(sx)) sx = std::copysign(std::fabs(sy), sx);
  }
  return sx;
}

double DeviceContext::scaleY() const {
  const State& s = stack_.back();
  double sy = static_cast<double>(s.viewportExt.cy) / s.windowExt.cy;
  if (s.mode == MapMode::Isotropic) {
    double sx = static_cast<double>(s.viewportExt.cx) / s.windowExt.cx;
    if (std::fabs(sx) < std::fabs(sy)) sy = std::copysign(std::fabs(sx), sy);
  }
  return sy;
}

double DeviceContext::deviceX(double x) const {
  const State& s = stack_.back();
  return (x - s.windowOrg.x) * scaleX() + s.viewportOrg.x;
}

double DeviceContext::deviceY(double y) const {
  const State& s = stack_.back();
  return (y - s.windowOrg.y) * scaleY() + s.viewportOrg.y;
}

Point DeviceContext::toDevice(Point p) const {
  return {static_cast<int>(std::lround(deviceX(p.x))), static_cast<int>(std::lround(deviceY(p.y)))};
}

Point DeviceContext::toLogical(Point d) const {
  const State& s = stack_.back();
  return {static_cast<int>(std::lround((d.x - s.viewportOrg.x) / scaleX() + s.windowOrg.x)),
          static_cast<int>(std::lround((d.y - s.viewportOrg.y) / scaleY() + s.windowOrg.y))};
}

Rect DeviceContext::toDevice(const Rect& r) const {
  Point a = toDevice(Point{r.left, r.top});
  Point b = toDevice(Point{r.right, r.bottom});
  return {a.x, a.y, b.x, b.y};
}

Rect DeviceContext::toLogical(const Rect& r) const {
  Point a = toLogical(Point{r.left, r.top});
  Point b = toLogical(Point{r.right, r.bottom});
  return {a.x, a.y, b.x, b.y};
}

// ---------------------------------------------------------------- attributes

void DeviceContext::setTextAlign(unsigned flags) { stack_.back().align = flags; }
unsigned DeviceContext::textAlign() const { return stack_.back().align; }
void DeviceContext::setBackgroundMode(BackgroundMode m) { stack_.back().bkMode = m; }
BackgroundMode DeviceContext::backgroundMode() const { return stack_.back().bkMode; }
void DeviceContext::setBackgroundColour(Colour c) { stack_.back().bkColour = c; }
Colour DeviceContext::backgroundColour() const { return stack_.back().bkColour; }
void DeviceContext::setTextColour(Colour c) { stack_.back().textColour = c; }
Colour DeviceContext::textColour() const { return stack_.back().textColour; }
void DeviceContext::setRasterOp(RasterOp op) { stack_.back().rop = op; }
RasterOp DeviceContext::rasterOp() const { return stack_.back().rop; }
const Pen& DeviceContext::pen() const { return stack_.back().pen; }
const Brush& DeviceContext::brush() const { return stack_.back().brush; }
const LogFont& DeviceContext::font() const { return stack_.back().font; }

Pen DeviceContext::selectPen(const Pen& pen) {
  return std::exchange(stack_.back().pen, pen);
}

Brush DeviceContext::selectBrush(const Brush& brush) {
  return std::exchange(stack_.back().brush, brush);
}

LogFont DeviceContext::selectFont(const LogFont& font) {
  return std::exchange(stack_.back().font, font);
}

// ---------------------------------------------------------------- state stack

int DeviceContext::save() {
  cairo_save(cr_);
  stack_.push_back(stack_.back());
  return static_cast<int>(stack_.size()) - 1;
}

bool DeviceContext::restore(int level) {
  const int depth = static_cast<int>(stack_.size()) - 1;
  int target = level > 0 ? level - 1 : depth + level;
  if (level == 0 || target < 0 || target >= depth) return false;
  while (static_cast<int>(stack_.size()) - 1 > target) {
    cairo_restore(cr_);
    stack_.pop_back();
  }
  return true;
}

// ---------------------------------------------------------------- clipping

void DeviceContext::intersectClip(const Rect& r) {
  Rect d = toDevice(r);
  applyDeviceMatrix();
  cairo_rectangle(cr_, std::min(d.left, d.right), std::min(d.top, d.bottom), std::abs(d.width()),
                  std::abs(d.height()));
  cairo_clip(cr_);
}

void DeviceContext::setPaintArea(const Rect& deviceArea) {
  const Rect whole{0, 0, pixels_.cx, pixels_.cy};
  Rect a{std::max(deviceArea.left, whole.left), std::max(deviceArea.top, whole.top),
         std::min(deviceArea.right, whole.right), std::min(deviceArea.bottom, whole.bottom)};
  if (a.empty()) a = Rect{};
  paintArea_ = a;
  cairo_save(cr_);
  applyDeviceMatrix();
  cairo_rectangle(cr_, a.left, a.top, a.width(), a.height());
  cairo_restore(cr_);
  // The path is kept across the restore; clipping after it leaves the clip
  // in force for the rest of the paint, whatever the engines save and restore.
  cairo_clip(cr_);
}

Rect DeviceContext::clipBox() const {
  const Rect device = paintArea_.value_or(Rect{0, 0, pixels_.cx, pixels_.cy});
  const Rect l = toLogical(device);
  // Rounding of the mapping may lose a unit at either edge; one more on each
  // side keeps a cell that touches the area inside the box.
  return {std::min(l.left, l.right) - 1, std::min(l.top, l.bottom) - 1, std::max(l.left, l.right) + 1,
          std::max(l.top, l.bottom) + 1};
}

// ---------------------------------------------------------------- drawing helpers

void DeviceContext::applyDeviceMatrix() const {
  cairo_matrix_t m;
  std::memcpy(&m, baseMatrix_, sizeof(m));
  cairo_set_matrix(cr_, &m);
}

void DeviceContext::setSourceColour(Colour c) const {
  cairo_set_source_rgb(cr_, red(c) / 255.0, green(c) / 255.0, blue(c) / 255.0);
}

void DeviceContext::applyRop() const {
  switch (stack_.back().rop) {
    case RasterOp::CopyPen: cairo_set_operator(cr_, CAIRO_OPERATOR_OVER); break;
    // Multiplying opaque colours is the bitwise AND for pure colours, and
    // the closest blend for the rest.
    case RasterOp::MaskPen: cairo_set_operator(cr_, CAIRO_OPERATOR_MULTIPLY); break;
    // |white - destination| inverts every channel, and inverting twice gives
    // the destination back exactly.
    case RasterOp::Not: cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE); break;
  }
}

double DeviceContext::penDeviceWidth() const {
  const Pen& p = stack_.back().pen;
  return std::max(1.0, std::round(std::fabs(p.width * scaleX())));
}

void DeviceContext::applyPen() const {
  const Pen& p = stack_.back().pen;
  const double w = penDeviceWidth();
  cairo_set_line_width(cr_, w);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  if (p.style == PenStyle::Dot) {
    const double d[] = {w, w};
    cairo_set_dash(cr_, d, 2, 0);
  } else if (p.style == PenStyle::Dash) {
    const double d[] = {6 * w, 2 * w};
    cairo_set_dash(cr_, d, 2, 0);
  } else {
    cairo_set_dash(cr_, nullptr, 0, 0);
  }
  setSourceColour(stack_.back().rop == RasterOp::Not ? kWhite : p.colour);
}

// A shape is drawn plainly into a group and the group is combined with
// the pixels once, so where the outline and the inside meet a masking or
// inverting operation is not applied twice.
void DeviceContext::beginShape() const {
  cairo_save(cr_);
  applyDeviceMatrix();
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  if (stack_.back().rop != RasterOp::CopyPen) cairo_push_group(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

void DeviceContext::endShape() const {
  if (stack_.back().rop != RasterOp::CopyPen) {
    cairo_pop_group_to_source(cr_);
    applyRop();
    cairo_paint(cr_);
  }
  cairo_restore(cr_);
}

// Strokes the current path with the pen. The gaps of a dotted or dashed
// pen show the background colour when the background mode is opaque.
void DeviceContext::strokeWithPen() const {
  const State& s = stack_.back();
  if ((s.pen.style == PenStyle::Dot || s.pen.style == PenStyle::Dash) && s.bkMode == BackgroundMode::Opaque) {
    cairo_set_line_width(cr_, penDeviceWidth());
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_dash(cr_, nullptr, 0, 0);
    setSourceColour(s.rop == RasterOp::Not ? kWhite : s.bkColour);
    cairo_stroke_preserve(cr_);
  }
  applyPen();
  cairo_stroke(cr_);
}

// Fills the current path with the brush and strokes it with the pen.
void DeviceContext::fillAndStroke(bool closed) const {
  const State& s = stack_.back();
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  if (closed && s.brush.style != BrushStyle::Null) {
    setSourceColour(s.rop == RasterOp::Not ? kWhite : s.brush.colour);
    cairo_fill_preserve(cr_);
  }
  if (s.pen.style != PenStyle::Null) {
    strokeWithPen();
  }
  cairo_new_path(cr_);
}

// ---------------------------------------------------------------- lines and shapes

Point DeviceContext::currentPosition() const { return stack_.back().current; }
void DeviceContext::moveTo(Point p) { stack_.back().current = p; }

void DeviceContext::lineTo(Point p) {
  State& s = stack_.back();
  const Point from = s.current;
  s.current = p;
  if (s.pen.style == PenStyle::Null) return;
  const double x0 = std::round(deviceX(from.x)), y0 = std::round(deviceY(from.y));
  const double x1 = std::round(deviceX(p.x)), y1 = std::round(deviceY(p.y));
  const double len = std::hypot(x1 - x0, y1 - y0);
  if (len == 0) return;
  // Pixel centres, the whole line moved back half a pixel along itself so the
  // first pixel is drawn and the last is not.
  const double dx = (x1 - x0) / len / 2, dy = (y1 - y0) / len / 2;
  beginShape();
  cairo_move_to(cr_, x0 + 0.5 - dx, y0 + 0.5 - dy);
  cairo_line_to(cr_, x1 + 0.5 - dx, y1 + 0.5 - dy);
  fillAndStroke(false);
  endShape();
}

void DeviceContext::polyline(std::span<const Point> points) {
  if (points.size() < 2 || stack_.back().pen.style == PenStyle::Null) return;
  beginShape();
  for (size_t i = 0; i < points.size(); ++i) {
    const double x = std::round(deviceX(points[i].x)) + 0.5, y = std::round(deviceY(points[i].y)) + 0.5;
    if (i == 0) cairo_move_to(cr_, x, y); else cairo_line_to(cr_, x, y);
  }
  fillAndStroke(false);
  endShape();
  stack_.back().current = points.back();
}

void DeviceContext::polygon(std::span<const Point> points) {
  if (points.size() < 2) return;
  beginShape();
  for (size_t i = 0; i < points.size(); ++i) {
    const double x = std::round(deviceX(points[i].x)) + 0.5, y = std::round(deviceY(points[i].y)) + 0.5;
    if (i == 0) cairo_move_to(cr_, x, y); else cairo_line_to(cr_, x, y);
  }
  cairo_close_path(cr_);
  fillAndStroke(true);
  endShape();
}

namespace {
Rect normalised(Rect r) {
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  return r;
}
}  // namespace

void DeviceContext::rectangle(const Rect& r) {
  const Rect d = normalised(toDevice(r));
  if (d.empty()) return;
  const State& s = stack_.back();
  const double w = s.pen.style == PenStyle::Null ? 0 : penDeviceWidth();
  beginShape();
  if (s.brush.style != BrushStyle::Null) {
    cairo_rectangle(cr_, d.left, d.top, d.width(), d.height());
    setSourceColour(s.rop == RasterOp::Not ? kWhite : s.brush.colour);
    cairo_fill(cr_);
  }
  if (w > 0) {
    applyPen();
    if (2 * w >= d.width() || 2 * w >= d.height()) {
      cairo_rectangle(cr_, d.left, d.top, d.width(), d.height());
      cairo_fill(cr_);
    } else {
      // The outline lies inside the rectangle, as the engines measure it.
      cairo_rectangle(cr_, d.left + w / 2, d.top + w / 2, d.width() - w, d.height() - w);
      strokeWithPen();
    }
  }
  endShape();
}

void DeviceContext::ellipse(const Rect& r) {
  const Rect d = normalised(toDevice(r));
  if (d.empty()) return;
  const State& s = stack_.back();
  const double w = s.pen.style == PenStyle::Null ? 0 : penDeviceWidth();
  const double rx = std::max(0.5, d.width() / 2.0 - w / 2), ry = std::max(0.5, d.height() / 2.0 - w / 2);
  beginShape();
  cairo_save(cr_);
  cairo_translate(cr_, (d.left + d.right) / 2.0, (d.top + d.bottom) / 2.0);
  cairo_scale(cr_, rx, ry);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_restore(cr_);
  fillAndStroke(true);
  endShape();
}

void DeviceContext::fillRect(const Rect& r, const Brush& brush) {
  if (brush.style == BrushStyle::Null) return;
  const Rect d = normalised(toDevice(r));
  if (d.empty()) return;
  cairo_save(cr_);
  applyDeviceMatrix();
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  cairo_rectangle(cr_, d.left, d.top, d.width(), d.height());
  setSourceColour(brush.colour);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void DeviceContext::invertRect(const Rect& r) {
  const Rect d = normalised(toDevice(r));
  if (d.empty()) return;
  cairo_save(cr_);
  applyDeviceMatrix();
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
  cairo_rectangle(cr_, d.left, d.top, d.width(), d.height());
  setSourceColour(kWhite);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void DeviceContext::drawFocusRect(const Rect& r) {
  save();
  State& s = stack_.back();
  s.pen = Pen{PenStyle::Dot, 0, kBlack};
  s.brush = Brush{BrushStyle::Null, kWhite};
  s.rop = RasterOp::Not;
  s.bkMode = BackgroundMode::Transparent;
  rectangle(r);
  restore();
}

// ---------------------------------------------------------------- text

namespace {

struct FontGeometry {
  double ascent = 0, descent = 0, height = 0, maxAdvance = 0, aveChar = 0;
};

// cairo puts a context into a lasting error state when it is handed text that
// is not UTF-8, after which nothing more is drawn on it (a window's whole
// paint would be lost to one bad string from a document). Bad sequences
// become U+FFFD and NULs end the text, as cairo reads it.
std::string validUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b == 0) break;
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; ok && k < len; ++k) {
      const auto cont = static_cast<unsigned char>(in[i + k]);
      ok = (cont & 0xC0) == 0x80;
      cp = (cp << 6) | (cont & 0x3F);
    }
    // Overlong forms, surrogates and values above the last code point are
    // refused as cairo refuses them.
    if (ok) ok = !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000) &&
                 !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

FontGeometry geometryOf(cairo_t* cr) {
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(cr, "x", &te);
  return {fe.ascent, fe.descent, fe.ascent + fe.descent, fe.max_x_advance, te.x_advance};
}

}  // namespace

// A page description (PDF, PostScript, SVG) rather than pixels. Its text is
// placed by the font's own advances: metrics hinted to its device grid (a
// point) would space the letters of a printed line unevenly, and every
// glyph that moves off its natural advance costs a position in the file.
static bool onPaper(cairo_t* cr) {
  switch (cairo_surface_get_type(cairo_get_target(cr))) {
    case CAIRO_SURFACE_TYPE_PDF:
    case CAIRO_SURFACE_TYPE_PS:
    case CAIRO_SURFACE_TYPE_SVG:
      return true;
    default:
      return false;
  }
}

// Sets the selected font on the cairo context in device units (rotation
// excluded), building the face when the font or the scale changed.
static void setFontOn(cairo_t* cr, cairo_font_face_t* face, double em, double widthScale, bool hinted = true) {
  cairo_set_font_face(cr, face);
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, em * widthScale, em);
  cairo_set_font_matrix(cr, &m);
  cairo_font_options_t* options = cairo_font_options_create();
  if (hinted && onPaper(cr)) hinted = false;
  cairo_font_options_set_hint_metrics(options, hinted ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// Device-unit geometry of the selected font, which is left set on cr (the
// caller has saved the context); the face is rebuilt only when the font or
// the scale changed.
static FontGeometry prepareFont(cairo_t* cr, detail::FontCache* c, const LogFont& font, double sx,
                                double sy, Size dpi) {
  const bool same = c->valid && c->scaleX == sx && c->scaleY == sy && c->font.height == font.height &&
                    c->font.width == font.width && c->font.weight == font.weight &&
                    c->font.italic == font.italic && c->font.faceName == font.faceName;
  if (!same) {
    if (c->face) cairo_font_face_destroy(c->face);
    const std::string family(mapFace(font.faceName));
    c->face = cairo_toy_font_face_create(family.c_str(),
                                         font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                         font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    // The face's own proportions, measured large and unhinted, then scaled
    // to one unit.
    constexpr double kProbe = 1000;
    setFontOn(cr, c->face, kProbe, 1.0, false);
    FontGeometry unit = geometryOf(cr);
    unit.height /= kProbe;
    unit.aveChar /= kProbe;
    double em;
    if (font.height < 0) {
      em = -font.height * std::fabs(sy);
    } else {
      // A cell height, or without one the usual 12-point cell of the device.
      const double cell = font.height > 0 ? font.height * std::fabs(sy) : dpi.cy / 6.0;
      em = unit.height > 0 ? cell / unit.height : cell;
    }
    em = std::clamp(em, 0.01, 100000.0);
    double widthScale = 1;
    if (font.width != 0 && unit.aveChar > 0) widthScale = std::fabs(font.width * sx) / (unit.aveChar * em);
    c->font = font;
    c->scaleX = sx;
    c->scaleY = sy;
    c->em = em;
    c->widthScale = std::clamp(widthScale, 0.01, 100.0);
    c->valid = true;
    c->measured = false;
  }
  setFontOn(cr, c->face, c->em, c->widthScale);
  cairo_matrix_t now;
  cairo_get_matrix(cr, &now);
  if (c->measured && std::memcmp(&now, &c->measuredUnder, sizeof now) == 0)
    return {c->ascent, c->descent, c->ascent + c->descent, c->maxAdvance, c->aveChar};
  const FontGeometry g = geometryOf(cr);
  c->measured = true;
  c->measuredUnder = now;
  c->ascent = g.ascent;
  c->descent = g.descent;
  c->maxAdvance = g.maxAdvance;
  c->aveChar = g.aveChar;
  return g;
}

TextMetrics DeviceContext::textMetrics() {
  cairo_save(cr_);
  const FontGeometry g = prepareFont(cr_, fontCache_.get(), font(), scaleX(), scaleY(), unitsPerInch_);
  cairo_restore(cr_);
  const double ay = std::fabs(scaleY()), ax = std::fabs(scaleX());
  TextMetrics tm;
  tm.ascent = static_cast<int>(std::lround(g.ascent / ay));
  tm.descent = static_cast<int>(std::lround(g.descent / ay));
  tm.height = tm.ascent + tm.descent;
  tm.internalLeading = std::max(0, tm.height - static_cast<int>(std::lround(fontCache_->em / ay)));
  tm.externalLeading = 0;
  tm.aveCharWidth = static_cast<int>(std::lround(g.aveChar / ax));
  tm.maxCharWidth = static_cast<int>(std::lround(g.maxAdvance / ax));
  tm.weight = font().weight >= 600 ? FontWeight::Bold : FontWeight::Normal;
  tm.italic = font().italic;
  tm.underlined = font().underline;
  tm.struckOut = font().strikeOut;
  return tm;
}

Size DeviceContext::textExtent(std::string_view text) {
  const std::string s = validUtf8(text);
  cairo_save(cr_);
  const FontGeometry g = prepareFont(cr_, fontCache_.get(), font(), scaleX(), scaleY(), unitsPerInch_);
  cairo_text_extents_t te;
  cairo_text_extents(cr_, s.c_str(), &te);
  cairo_restore(cr_);
  return {static_cast<int>(std::lround(te.x_advance / std::fabs(scaleX()))),
          static_cast<int>(std::lround(g.height / std::fabs(scaleY())))};
}

void DeviceContext::drawText(Point p, std::string_view text, const Rect* opaque, bool clipped) {
  State& s = stack_.back();
  const bool updateCp = (s.align & TextAlign::UpdateCp) != 0;
  const Point ref = updateCp ? s.current : p;
  const std::string str = validUtf8(text);

  cairo_save(cr_);
  applyDeviceMatrix();
  if (opaque) {
    const Rect o = normalised(toDevice(*opaque));
    cairo_save(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr_, o.left, o.top, o.width(), o.height());
    setSourceColour(s.bkColour);
    cairo_fill(cr_);
    cairo_restore(cr_);
    if (clipped) {
      cairo_rectangle(cr_, o.left, o.top, o.width(), o.height());
      cairo_clip(cr_);
    }
  }
  if (str.empty()) {
    cairo_restore(cr_);
    return;
  }
  const FontGeometry g = prepareFont(cr_, fontCache_.get(), s.font, scaleX(), scaleY(), unitsPerInch_);
  const unsigned horizontal = s.align & TextAlign::Center;
  // Measuring a line costs about as much as drawing it: text set from its
  // left end on a clear background with no lines through it needs no width.
  const bool needsWidth = horizontal != TextAlign::Left || updateCp || s.bkMode == BackgroundMode::Opaque ||
                          s.font.underline || s.font.strikeOut;
  double width = 0;
  if (needsWidth) {
    cairo_text_extents_t te;
    cairo_text_extents(cr_, str.c_str(), &te);
    width = te.x_advance;
  }

  double dx = 0;
  if (horizontal == TextAlign::Right) dx = -width;
  else if (horizontal == TextAlign::Center) dx = -width / 2;
  double dy = 0;
  const unsigned vertical = s.align & TextAlign::Baseline;
  if (vertical == TextAlign::Top) dy = g.ascent;
  else if (vertical == TextAlign::Bottom) dy = -g.descent;

  // Device space has y downward, so a counter-clockwise escapement is a
  // negative rotation there.
  const double angle = -s.font.escapement / 10.0 * std::numbers::pi / 180.0;
  cairo_translate(cr_, deviceX(ref.x), deviceY(ref.y));
  cairo_rotate(cr_, angle);
  cairo_translate(cr_, dx, dy);  // now at the start of the base line

  if (s.bkMode == BackgroundMode::Opaque) {
    cairo_save(cr_);
    cairo_rectangle(cr_, 0, -g.ascent, width, g.height);
    setSourceColour(s.bkColour);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }
  setSourceColour(s.textColour);
  cairo_move_to(cr_, 0, 0);
  cairo_show_text(cr_, str.c_str());
  const double stroke = std::max(1.0, std::round(fontCache_->em / 14));
  if (s.font.underline) {
    cairo_rectangle(cr_, 0, std::max(1.0, std::round(g.descent / 2)) - stroke / 2, width, stroke);
    cairo_fill(cr_);
  }
  if (s.font.strikeOut) {
    cairo_rectangle(cr_, 0, -std::round(fontCache_->em * 0.28) - stroke / 2, width, stroke);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);

  if (updateCp && horizontal != TextAlign::Center) {
    const int logicalWidth = static_cast<int>(std::lround(width / scaleX()));
    s.current.x += horizontal == TextAlign::Right ? -logicalWidth : logicalWidth;
  }
}

void DeviceContext::textOut(Point p, std::string_view text) { drawText(p, text, nullptr, false); }

void DeviceContext::extTextOut(Point p, const Rect* opaque, bool clipped, std::string_view text) {
  drawText(p, text, opaque, clipped);
}

Size DeviceContext::tabbedTextOut(Point p, std::string_view text, std::span<const int> tabStops, int tabOrigin) {
  const TextMetrics tm = textMetrics();
  const int defaultStep = std::max(1, 8 * tm.aveCharWidth);
  const unsigned savedAlign = textAlign();
  // Pieces are laid left to right from the reference point whatever the
  // horizontal alignment says; the vertical part still applies.
  setTextAlign(savedAlign & ~(TextAlign::Center | TextAlign::UpdateCp));
  int x = p.x;
  size_t start = 0;
  while (true) {
    const size_t tab = text.find('\t', start);
    const std::string_view piece = text.substr(start, tab == std::string_view::npos ? text.npos : tab - start);
    if (!piece.empty()) {
      textOut(Point{x, p.y}, piece);
      x += textExtent(piece).cx;
    }
    if (tab == std::string_view::npos) break;
    const int rel = x - tabOrigin;
    int next;
    if (tabStops.size() <= 1) {
      const int step = tabStops.empty() || tabStops[0] <= 0 ? defaultStep : tabStops[0];
      next = (rel / step + 1) * step;
    } else {
      auto it = std::upper_bound(tabStops.begin(), tabStops.end(), rel);
      next = it != tabStops.end() ? *it : rel + std::max(1, tm.aveCharWidth);
    }
    x = tabOrigin + next;
    start = tab + 1;
  }
  setTextAlign(savedAlign);
  return {x - p.x, tm.height};
}

// ---------------------------------------------------------------- bitmaps

void DeviceContext::blit(const Rect& dest, const Bitmap& bitmap, Point source, BlitOp op) {
  const Rect d = toDevice(dest);
  stretchBlit(dest, bitmap, Rect{source.x, source.y, source.x + std::abs(d.width()), source.y + std::abs(d.height())},
              op);
}

void DeviceContext::stretchBlit(const Rect& dest, const Bitmap& bitmap, const Rect& source, BlitOp op) {
  const Rect d = normalised(toDevice(dest));
  if (d.empty() || source.empty() || !bitmap.surface()) return;
  cairo_save(cr_);
  applyDeviceMatrix();
  cairo_rectangle(cr_, d.left, d.top, d.width(), d.height());
  cairo_clip(cr_);
  cairo_translate(cr_, d.left, d.top);
  cairo_scale(cr_, static_cast<double>(d.width()) / source.width(), static_cast<double>(d.height()) / source.height());
  cairo_set_source_surface(cr_, bitmap.surface(), -source.left, -source.top);
  // Pixels are repeated or dropped, never blended: a page image stays sharp.
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr_, op == BlitOp::SourceAnd ? CAIRO_OPERATOR_MULTIPLY : CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

// ---------------------------------------------------------------- Bitmap

Bitmap::Bitmap(int width, int height, Colour fill) {
  if (width < 0 || height < 0 || width > kMaxSurface || height > kMaxSurface) width = height = 0;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface_);
  cairo_set_source_rgb(cr, red(fill) / 255.0, green(fill) / 255.0, blue(fill) / 255.0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
}

Bitmap::Bitmap(cairo_surface_t* adopted) : surface_(adopted) {}

Bitmap Bitmap::unfilled(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSurface || height > kMaxSurface) return Bitmap(0, 0);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  // cairo's own allocation clears the pixels; memory of our own, freed with
  // the surface, is not.
  auto* data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(stride) * height));
  if (data == nullptr) return Bitmap(0, 0);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, width, height, stride);
  static cairo_user_data_key_t ownedPixels;
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &ownedPixels, data, std::free) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    std::free(data);
    return Bitmap(0, 0);
  }
  return Bitmap(surface);
}

Bitmap::~Bitmap() {
  if (surface_) cairo_surface_destroy(surface_);
}

Bitmap::Bitmap(Bitmap&& other) noexcept : surface_(std::exchange(other.surface_, nullptr)) {}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  if (this != &other) {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = std::exchange(other.surface_, nullptr);
  }
  return *this;
}

Bitmap Bitmap::over(const std::uint8_t* pixels, int width, int height, int stride) {
  if (pixels == nullptr || width <= 0 || height <= 0 || width > kMaxSurface || height > kMaxSurface ||
      stride < cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width) || stride % 4 != 0)
    return Bitmap(0, 0);
  // cairo asks for writable pixels; a source is only read.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(pixels),
                                                                 CAIRO_FORMAT_RGB24, width, height, stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return Bitmap(0, 0);
  }
  return Bitmap(surface);
}

std::optional<Bitmap> Bitmap::fromPixels(int width, int height, std::span<const std::uint8_t> bgrx, int stride) {
  if (width <= 0 || height <= 0 || width > kMaxSurface || height > kMaxSurface) return std::nullopt;
  const size_t row = static_cast<size_t>(width) * 4;
  if (stride < 0 || static_cast<size_t>(stride) < row) return std::nullopt;
  if (bgrx.size() < static_cast<size_t>(stride) * (height - 1) + row) return std::nullopt;
  Bitmap b = unfilled(width, height);
  if (b.width() != width) return std::nullopt;
  cairo_surface_flush(b.surface_);
  unsigned char* data = cairo_image_surface_get_data(b.surface_);
  const int dstStride = cairo_image_surface_get_stride(b.surface_);
  for (int y = 0; y < height; ++y)
    std::memcpy(data + static_cast<size_t>(y) * dstStride, bgrx.data() + static_cast<size_t>(y) * stride, row);
  cairo_surface_mark_dirty(b.surface_);
  return b;
}

int Bitmap::width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int Bitmap::height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

Colour Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return 0xFFFFFFFFu;
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  std::uint32_t v;
  std::memcpy(&v, data + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface_) + x * 4u, 4);
  return rgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

bool Bitmap::writePng(const std::string& path) const {
  return surface_ && cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// ---------------------------------------------------------------- MemoryContext

MemoryContext::MemoryContext(Bitmap& target, Size unitsPerInch)
    : cr_(cairo_create(target.surface())),
      dc_(std::make_unique<DeviceContext>(cr_, Size{target.width(), target.height()}, unitsPerInch)) {}

MemoryContext::MemoryContext(Bitmap& target, const DeviceContext& compatibleWith)
    : MemoryContext(target, compatibleWith.unitsPerInch()) {}

MemoryContext::~MemoryContext() {
  dc_.reset();
  cairo_destroy(cr_);
}

}  // namespace ostrell::gdi
