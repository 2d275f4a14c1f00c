// Glyph masks are taken from cairo by painting each glyph once, white on a
// clear scratch surface at a whole-pixel origin: the image backend places a
// glyph's image at the rounded device position of its origin, so what lands
// there is the image itself, and the same image lands at any other rounded
// position. A run is then painted the way the backend paints a glyph string:
// the masks summed (saturating) into one coverage mask, and that mask laid
// over the surface with the source colour, with the backend's own rounding.
#include "outside/afp/afp_glyph_painter.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace ostrell::afp {

struct GlyphMask {
  int left = 0, top = 0, width = 0, height = 0;  // pixels from the glyph's origin pixel
  int stride = 0;                  // bytes a row: the width rounded up to whole blocks, zeros after it
  std::vector<std::uint8_t> alpha;
  bool exact = false;  // false: the glyph is left to cairo (colour, or too large to hold)
};

namespace {

// The masks of one scaled font by glyph index, kept as the font's user data
// so they go when cairo lets the font go. Masks are never changed or removed
// once made, so a painter may read them after the lock is let go while its
// context still holds the font.
struct FontMasks {
  std::vector<std::unique_ptr<GlyphMask>> byIndex;
};
constexpr unsigned long kMaxGlyphIndex = 1UL << 20;  // beyond any font's count; larger ones go to cairo
const cairo_user_data_key_t fontMasksKey{};
std::mutex masksMutex;

constexpr int kMargin = 4;             // pixels around a glyph's ink box for its smoothing
constexpr double kMaxGlyphSide = 128;  // larger glyphs are rare, few to a page, and left to cairo
constexpr long kMaxRunPixels = 1L << 22;
constexpr int kBlock = 16;  // coverage bytes summed at a time

void destroyFontMasks(void* p) { delete static_cast<FontMasks*>(p); }

// The nearest whole number, halves going up, as cairo rounds glyph positions;
// worked out without adding the half, which could itself round up.
inline int roundHalfUp(double v) {
  const double f = std::floor(v);
  return static_cast<int>(f) + (v - f >= 0.5 ? 1 : 0);
}

// x * a / 255 rounded as the compositor rounds it.
inline unsigned mul8(unsigned x, unsigned a) {
  const unsigned t = x * a + 0x80;
  return (t + (t >> 8)) >> 8;
}

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;  // white paper, as cairo fills it

// An opaque colour over a pixel with coverage a: each byte (the unused alpha
// byte of a surface without alpha included, as the compositor treats it)
// becomes colour * a + pixel * (255 - a), both products rounded apart. The
// sum never passes 255, so no byte needs clamping.
inline std::uint32_t overOne(std::uint32_t d, unsigned a, std::uint32_t src) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= (mul8((src >> shift) & 0xFF, a) + mul8((d >> shift) & 0xFF, 255 - a)) << shift;
  return out;
}

// dst += src for kBlock coverage bytes, stopping at full coverage.
using U8xBlock = std::uint8_t __attribute__((vector_size(kBlock)));
inline void addBlock(std::uint8_t* dst, const std::uint8_t* src) {
  U8xBlock d, v;
  std::memcpy(&d, dst, kBlock);
  std::memcpy(&v, src, kBlock);
  const U8xBlock sum = d + v;
  const U8xBlock out = sum | std::bit_cast<U8xBlock>(sum < d);  // a carry saturates the byte
  std::memcpy(dst, &out, kBlock);
}

GlyphMask capture(cairo_scaled_font_t* font, const cairo_matrix_t& ctm, unsigned long index) {
  GlyphMask m;
  cairo_glyph_t glyph{index, 0, 0};
  cairo_text_extents_t e;
  cairo_scaled_font_glyph_extents(font, &glyph, 1, &e);
  if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return m;
  // The ink box in device space under the context's transform.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int k = 0; k < 4; ++k) {
    double dx = e.x_bearing + (k & 1 ? e.width : 0), dy = e.y_bearing + (k & 2 ? e.height : 0);
    cairo_matrix_transform_distance(&ctm, &dx, &dy);
    if (k == 0 || dx < x0) x0 = dx;
    if (k == 0 || dx > x1) x1 = dx;
    if (k == 0 || dy < y0) y0 = dy;
    if (k == 0 || dy > y1) y1 = dy;
  }
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1) ||
      x1 - x0 > kMaxGlyphSide || y1 - y0 > kMaxGlyphSide || std::fabs(x0) > 1e6 || std::fabs(y0) > 1e6)
    return m;
  const int left = static_cast<int>(std::floor(x0)) - kMargin, top = static_cast<int>(std::floor(y0)) - kMargin;
  const int w = static_cast<int>(std::ceil(x1)) + kMargin - left, h = static_cast<int>(std::ceil(y1)) + kMargin - top;

  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_matrix_t at = ctm;  // the font's own transform, with the origin on a whole pixel
  at.x0 = -left;
  at.y0 = -top;
  cairo_set_matrix(cr, &at);
  cairo_set_scaled_font(cr, font);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_show_glyphs(cr, &glyph, 1);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  if (!drawn || data == nullptr) {
    cairo_surface_destroy(s);
    return m;
  }
  // White over clear leaves the coverage in all four channels; channels that
  // differ are a colour or subpixel glyph, which one mask cannot stand for.
  int bx0 = w, by0 = h, bx1 = 0, by1 = 0;
  bool grey = true;
  for (int y = 0; y < h && grey; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      if (((p >> 16) & 0xFF) != a || ((p >> 8) & 0xFF) != a || (p & 0xFF) != a) {
        grey = false;
        break;
      }
      if (a == 0) continue;
      bx0 = std::min(bx0, x);
      bx1 = std::max(bx1, x + 1);
      by0 = std::min(by0, y);
      by1 = std::max(by1, y + 1);
    }
  }
  // Ink on the scratch's edge means the box was too tight to hold the glyph.
  const bool whole = bx0 >= bx1 || (bx0 > 0 && by0 > 0 && bx1 < w && by1 < h);
  if (grey && whole) {
    m.exact = true;
    if (bx0 < bx1) {
      m.left = bx0 + left;
      m.top = by0 + top;
      m.width = bx1 - bx0;
      m.height = by1 - by0;
      m.stride = (m.width + kBlock - 1) / kBlock * kBlock;
      m.alpha.resize(static_cast<std::size_t>(m.stride) * static_cast<std::size_t>(m.height));
      for (int y = 0; y < m.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(by0 + y) * stride);
        for (int x = 0; x < m.width; ++x)
          m.alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(m.stride) + static_cast<std::size_t>(x)] =
              static_cast<std::uint8_t>(row[bx0 + x] >> 24);
      }
    }
  }
  cairo_surface_destroy(s);
  return m;
}

}  // namespace

GlyphPainter::GlyphPainter(cairo_t* cr) {
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_get_group_target(cr) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
  const cairo_format_t format = cairo_image_surface_get_format(target);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return;
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return;
  double ox = 0, oy = 0, sx = 1, sy = 1;
  cairo_surface_get_device_offset(target, &ox, &oy);
  cairo_surface_get_device_scale(target, &sx, &sy);
  if (ox != 0 || oy != 0 || sx != 1 || sy != 1) return;
  // Only a clip of one whole-pixel box is honoured here; cairo keeps the rest.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  const bool oneBox = clip->status == CAIRO_STATUS_SUCCESS && clip->num_rectangles == 1;
  const cairo_rectangle_t box = oneBox ? clip->rectangles[0] : cairo_rectangle_t{};
  cairo_rectangle_list_destroy(clip);
  if (!oneBox) return;
  const double edges[4] = {box.x, box.y, box.x + box.width, box.y + box.height};
  for (double v : edges)
    if (!std::isfinite(v) || std::floor(v) != v) return;
  const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
  clipX0_ = static_cast<int>(std::clamp(edges[0], 0.0, static_cast<double>(width)));
  clipY0_ = static_cast<int>(std::clamp(edges[1], 0.0, static_cast<double>(height)));
  clipX1_ = static_cast<int>(std::clamp(edges[2], 0.0, static_cast<double>(width)));
  clipY1_ = static_cast<int>(std::clamp(edges[3], 0.0, static_cast<double>(height)));
  data_ = cairo_image_surface_get_data(target);
  stride_ = cairo_image_surface_get_stride(target);
  target_ = target;
  direct_ = data_ != nullptr;
}

bool GlyphPainter::show(cairo_t* cr, const std::vector<cairo_glyph_t>& glyphs, Color color) {
  if (glyphs.empty()) return true;
  if (paint(cr, glyphs, color)) return true;
  cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  return false;
}

bool GlyphPainter::paint(cairo_t* cr, const std::vector<cairo_glyph_t>& glyphs, Color color) {
  if (!direct_ || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
  cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
  if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return false;
  cairo_matrix_t fm, ctm;
  cairo_get_font_matrix(cr, &fm);
  if (fm.x0 != 0 || fm.y0 != 0) return false;
  cairo_get_matrix(cr, &ctm);
  placed_.clear();
  {
    std::lock_guard<std::mutex> lock(masksMutex);
    auto* masks = static_cast<FontMasks*>(cairo_scaled_font_get_user_data(font, &fontMasksKey));
    if (masks == nullptr) {
      auto fresh = std::make_unique<FontMasks>();
      if (cairo_scaled_font_set_user_data(font, &fontMasksKey, fresh.get(), destroyFontMasks) != CAIRO_STATUS_SUCCESS)
        return false;
      masks = fresh.release();
    }
    for (const cairo_glyph_t& g : glyphs) {
      // The device position exactly as cairo computes it, rounded as it rounds it.
      double x = g.x, y = g.y;
      cairo_matrix_transform_point(&ctm, &x, &y);
      if (!(std::fabs(x) < 1e8 && std::fabs(y) < 1e8)) return false;
      if (g.index >= kMaxGlyphIndex) return false;
      if (g.index >= masks->byIndex.size()) masks->byIndex.resize(g.index + 1);
      auto& mask = masks->byIndex[g.index];
      if (!mask) mask = std::make_unique<GlyphMask>(capture(font, ctm, g.index));
      if (!mask->exact) return false;
      if (mask->width > 0) placed_.push_back({mask.get(), roundHalfUp(x), roundHalfUp(y)});
    }
  }
  // The run's box on the surface, inside the clip.
  long x0 = LONG_MAX, y0 = LONG_MAX, x1 = LONG_MIN, y1 = LONG_MIN;
  for (const Placed& p : placed_) {
    x0 = std::min(x0, static_cast<long>(p.x) + p.mask->left);
    y0 = std::min(y0, static_cast<long>(p.y) + p.mask->top);
    x1 = std::max(x1, static_cast<long>(p.x) + p.mask->left + p.mask->width);
    y1 = std::max(y1, static_cast<long>(p.y) + p.mask->top + p.mask->height);
  }
  x0 = std::max<long>(x0, clipX0_);
  y0 = std::max<long>(y0, clipY0_);
  x1 = std::min<long>(x1, clipX1_);
  y1 = std::min<long>(y1, clipY1_);
  if (x0 >= x1 || y0 >= y1) return true;  // nothing of the run is inside the clip
  const long bw = x1 - x0, bh = y1 - y0;
  if (bw * bh > kMaxRunPixels) return false;
  // Rows of the coverage mask have a block to spare, so a glyph's rows are
  // summed whole blocks at a time (the zeros past a glyph's width fall there).
  const long mw = (bw + kBlock - 1) / kBlock * kBlock + kBlock;
  mask_.assign(static_cast<std::size_t>(mw * bh), 0);
  for (const Placed& p : placed_) {
    const GlyphMask& g = *p.mask;
    const long gx = static_cast<long>(p.x) + g.left, gy = static_cast<long>(p.y) + g.top;
    const long cx0 = std::max(gx, x0), cy0 = std::max(gy, y0);
    const long cx1 = std::min(gx + g.width, x1), cy1 = std::min(gy + g.height, y1);
    if (cx0 >= cx1) continue;
    const bool whole = cx0 == gx && cx1 == gx + g.width;
    for (long y = cy0; y < cy1; ++y) {
      const std::uint8_t* src = g.alpha.data() + (y - gy) * g.stride + (cx0 - gx);
      std::uint8_t* dst = mask_.data() + (y - y0) * mw + (cx0 - x0);
      if (whole) {
        for (int k = 0; k < g.stride; k += kBlock) addBlock(dst + k, src + k);
      } else {  // a glyph the clip cuts
        for (long x = 0; x < cx1 - cx0; ++x) dst[x] = static_cast<std::uint8_t>(std::min(255u, unsigned{dst[x]} + src[x]));
      }
    }
  }
  // The coverage laid over the surface with an opaque colour. Nearly every
  // covered pixel of a page is still the white paper, whose results are
  // looked up by coverage.
  cairo_surface_flush(target_);
  const std::uint32_t src = 0xFF000000u | (std::uint32_t{color.r} << 16) | (std::uint32_t{color.g} << 8) | color.b;
  if (!overWhiteSet_ || overWhiteColor_ != src) {
    for (unsigned a = 0; a < 256; ++a) overWhite_[a] = overOne(kWhite, a, src);
    overWhiteColor_ = src;
    overWhiteSet_ = true;
  }
  for (long y = y0; y < y1; ++y) {
    const std::uint8_t* m = mask_.data() + (y - y0) * mw;
    auto* row = reinterpret_cast<std::uint32_t*>(data_ + static_cast<std::ptrdiff_t>(y) * stride_) + x0;
    for (long x = 0; x < bw; x += 8) {
      std::uint64_t eight;  // the mask row has room past bw for this read
      std::memcpy(&eight, m + x, 8);
      if (eight == 0) continue;
      // White stays white under no coverage, so paper needs no test of the coverage.
      for (long k = x, end = std::min(bw, x + 8); k < end; ++k) {
        const unsigned a = m[k];
        const std::uint32_t d = row[k];
        row[k] = d == kWhite ? overWhite_[a] : a != 0 ? overOne(d, a, src) : d;
      }
    }
  }
  cairo_surface_mark_dirty_rectangle(target_, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(bw),
                                     static_cast<int>(bh));
  return true;
}

}  // namespace ostrell::afp
