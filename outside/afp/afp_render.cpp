// Painting with cairo. Raster font patterns are drawn as masks; characters
// without a pattern are drawn with a fitting system face (sans, serif or
// monospace, found through fontconfig) at the positions the text gives, from
// cached glyph masks where the page is an image (afp_glyph_painter.h).
#include "outside/afp/afp_render.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

#include "outside/afp/afp_codec.h"
#include "outside/afp/afp_glyph_painter.h"
#include "outside/afp/afp_outline.h"

namespace ostrell::afp {

namespace {

// Paints one page onto a caller's cairo context and works out the pixel size it needs.
// renderPage() sets the page-to-device matrix and the clip, then sends images, shapes, rules and
// text runs to their drawing helpers, so those work in page units. A run with a raster font is
// drawn from its patterns first, and drawSystemRun() then fills in the characters that have none.
// Glyph lookups and pattern surfaces are cached for one renderPage() call. The system faces
// outlive it: they are shared between calls under this mutex until releaseRenderCaches() drops
// them.
std::mutex faceMutex;
std::map<int, cairo_font_face_t*> faces;  // kept until releaseRenderCaches()

// The two low bits of the key hold bold and italic, so a bold italic face of style value 1 gets 1
// * 4 + 2 + 1 = 7. The map keeps the reference; callers borrow the pointer and must not destroy
// it.
cairo_font_face_t* faceFor(FontStyle style, bool bold, bool italic) {
  std::mutex& mutex = faceMutex;
  int key = static_cast<int>(style) * 4 + (bold ? 2 : 0) + (italic ? 1 : 0);
  std::lock_guard<std::mutex> lock(mutex);
  auto it = faces.find(key);
  if (it != faces.end()) return it->second;
  // Faces metric-compatible with the usual AFP typefaces where the system has
  // them; fontconfig substitutes the nearest face of the kind where it has not.
  const char* family = style == FontStyle::Mono    ? "Liberation Mono"
                       : style == FontStyle::Serif ? "Liberation Serif"
                                                   : "Liberation Sans";
  cairo_font_face_t* face = cairo_toy_font_face_create(family, italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                                       bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  faces.emplace(key, face);
  return face;
}

void setColor(cairo_t* cr, Color c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

// Overrides the ink of bilevel images only, since drawImage() asks for it in that branch alone;
// colour and grey pixels keep their own values.
Color imageInk(const Image& img, RenderOptions::ImageColor choice) {
  switch (choice) {
    case RenderOptions::ImageColor::Blue: return {0, 0, 255};
    case RenderOptions::ImageColor::Red: return {255, 0, 0};
    case RenderOptions::ImageColor::Magenta: return {255, 0, 255};
    case RenderOptions::ImageColor::Green: return {0, 160, 0};
    case RenderOptions::ImageColor::Cyan: return {0, 200, 200};
    case RenderOptions::ImageColor::Yellow: return {230, 200, 0};
    default: return img.color;
  }
}

double intensityAlpha(RenderOptions::Intensity i) {
  switch (i) {
    case RenderOptions::Intensity::Light: return 0.4;
    case RenderOptions::Intensity::Medium: return 0.7;
    default: return 1.0;
  }
}

// A surface for an image, reduced by whole factors (fx, fy) by averaging boxes
// of pixels, so a large image painted small costs and weighs what it shows.
// Bilevel images become an alpha mask of their ink coverage.
cairo_surface_t* imageSurface(const Image& img, int fx = 1, int fy = 1) {
  if (img.width <= 0 || img.height <= 0 || fx < 1 || fy < 1) return nullptr;
  // Rounds up so the last partial box gets a pixel: a width of 10 with fx 4 gives 3 boxes, the
  // last one 2 pixels wide.
  const int w = (img.width + fx - 1) / fx, h = (img.height + fy - 1) / fy;
  const bool bilevel = img.format == Image::Format::Bilevel;
  cairo_surface_t* s = cairo_image_surface_create(bilevel ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // Cairo wants a flush before its pixels are touched directly and mark_dirty afterwards, or it
  // may go on using stale content.
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int dstStride = cairo_image_surface_get_stride(s);
  const std::size_t srcStride = bilevel ? static_cast<std::size_t>((img.width + 7) / 8)
                                        : static_cast<std::size_t>(img.width) * (img.format == Image::Format::Rgb ? 3 : 1);
  const std::size_t bpp = img.format == Image::Format::Rgb ? 3 : 1;
  // Holds the totals for one output row, with one slot per box for bilevel and three for colour or
  // grey. It is cleared for each row.
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(w) * (bilevel ? 1 : 3));
  for (int oy = 0; oy < h; ++oy) {
    std::fill(sums.begin(), sums.end(), 0);
    const int y0 = oy * fy, y1 = std::min(img.height, y0 + fy);
    for (int y = y0; y < y1; ++y) {
      const std::size_t rowAt = srcStride * static_cast<std::size_t>(y);
      // Stops before a row that the pixel data does not hold in full. The rows left out add
      // nothing to the sums, though they still count in the box area below.
      if (rowAt + srcStride > img.pixels.size()) break;
      const std::uint8_t* row = img.pixels.data() + rowAt;
      for (int x = 0; x < img.width; ++x) {
        const std::size_t o = static_cast<std::size_t>(x / fx);
        if (bilevel) {
          // The leftmost pixel is the high bit: x = 10 reads byte 1 with mask 0x80 >> 2 = 0x20.
          sums[o] += (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
          const std::uint8_t* px = row + static_cast<std::size_t>(x) * bpp;
          sums[o * 3] += px[0];
          sums[o * 3 + 1] += bpp == 3 ? px[1] : px[0];
          sums[o * 3 + 2] += bpp == 3 ? px[2] : px[0];
        }
      }
    }
    unsigned char* out = dst + static_cast<std::ptrdiff_t>(dstStride) * oy;
    for (int ox = 0; ox < w; ++ox) {
      // The real number of pixels in the box, smaller at the right and bottom edges. For width 10,
      // fx 4 and ox 2 it is (10 - 8) columns times the rows, so edge boxes are not thinned by
      // pixels that do not exist.
      const std::uint32_t n = static_cast<std::uint32_t>((std::min(img.width, (ox + 1) * fx) - ox * fx) * (y1 - y0));
      const std::size_t o = static_cast<std::size_t>(ox);
      if (bilevel) {
        // One inked pixel in a 2 by 2 box gives 255 / 4 = 63, about a quarter coverage, which
        // smooths reduced line art and text.
        out[ox] = static_cast<unsigned char>(n ? sums[o] / n : 0);
      } else {
        std::uint32_t r = n ? sums[o * 3] / n : 255, g = n ? sums[o * 3 + 1] / n : 255, b = n ? sums[o * 3 + 2] / n : 255;
        reinterpret_cast<std::uint32_t*>(out)[ox] = (r << 16) | (g << 8) | b;
      }
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

bool usable(double v) { return std::isfinite(v) && v > 0; }

// A one-page PDF object painted by poppler into the image's box.
void drawPdfObject(cairo_t* cr, const Image& img, double alpha) {
  // Wraps the image's own buffer without copying it, so the buffer has to outlive the document.
  // That holds because the document is released before this function returns.
  GBytes* gb = g_bytes_new_static(img.pdf->data(), img.pdf->size());
  GError* error = nullptr;
  PopplerDocument* doc = poppler_document_new_from_bytes(gb, nullptr, &error);
  g_bytes_unref(gb);
  if (!doc) {
    if (error) g_error_free(error);
    return;
  }
  if (PopplerPage* page = poppler_document_get_n_pages(doc) >= 1 ? poppler_document_get_page(doc, 0) : nullptr) {
    double w = 0, h = 0;
    poppler_page_get_size(page, &w, &h);
    if (usable(w) && usable(h)) {
      cairo_save(cr);
      cairo_rectangle(cr, img.x, img.y, img.w, img.h);
      cairo_clip(cr);
      cairo_translate(cr, img.x, img.y);
      // Stretches the PDF page to the box in each direction separately: a page 612 wide in a box
      // 1224 wide is scaled by 2.
      cairo_scale(cr, img.w / w, img.h / h);
      // The page is collected as a group and faded once as a whole. Fading its parts one by one
      // would let overlapping parts show through each other.
      if (alpha < 1) cairo_push_group(cr);
      poppler_page_render(page, cr);
      if (alpha < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
      }
      cairo_restore(cr);
    }
    g_object_unref(page);
  }
  g_object_unref(doc);
}

void drawImage(cairo_t* cr, const Image& img, const RenderOptions& o) {
  // A degenerate size would put the context into a lasting error state.
  if (!usable(img.w) || !usable(img.h) || !std::isfinite(img.x) || !std::isfinite(img.y)) return;
  cairo_save(cr);
  // The origin moves to the pivot and is not moved back, so for a rotated image the clip and the
  // box below are measured from the pivot along the turned axes.
  if (img.rotation != 0) {
    cairo_translate(cr, img.pivotX, img.pivotY);
    cairo_rotate(cr, img.rotation * M_PI / 180.0);
  }
  if (img.clipW > 0 && img.clipH > 0) {
    cairo_rectangle(cr, img.clipX, img.clipY, img.clipW, img.clipH);
    cairo_clip(cr);
  }
  // With images off nothing is painted; in draft fidelity a grey frame marks the place. Both paths
  // must restore the context, as the save above has already happened.
  if (!o.drawImages || o.fidelity == RenderOptions::Fidelity::Draft) {
    if (o.fidelity == RenderOptions::Fidelity::Draft && o.drawImages) {
      cairo_rectangle(cr, img.x, img.y, img.w, img.h);
      cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
    }
    cairo_restore(cr);
    return;
  }
  if (img.pdf) {
    drawPdfObject(cr, img, intensityAlpha(o.intensity));
    cairo_restore(cr);
    return;
  }
  // Device pixels the image covers; an image much larger than that is reduced first.
  double dw = img.w, dh = 0, ew = 0, eh = img.h;
  // Both sides of the box are sent through the current matrix as vectors. Their lengths give the
  // size in device pixels even when page or image is turned, where one side alone may have a zero
  // x or y part.
  cairo_user_to_device_distance(cr, &dw, &dh);
  cairo_user_to_device_distance(cr, &ew, &eh);
  const double devW = std::max(1.0, std::hypot(dw, dh)), devH = std::max(1.0, std::hypot(ew, eh));
  // Leaves about two source pixels or more per device pixel for the filter to smooth. An image
  // 2000 wide shown on 250 pixels gets 2000 / 500 = 4, while one shown on 600 gets 1 and is not
  // reduced.
  const int fx = std::max(1, static_cast<int>(img.width / (2 * devW))), fy = std::max(1, static_cast<int>(img.height / (2 * devH)));
  cairo_surface_t* s = imageSurface(img, fx, fy);
  if (!s) { cairo_restore(cr); return; }
  if (fx > 1 || fy > 1) {  // the last box may reach past the image
    cairo_rectangle(cr, img.x, img.y, img.w, img.h);
    cairo_clip(cr);
  }
  cairo_translate(cr, img.x, img.y);
  // A surface pixel stands for fx source pixels, so the scale grows by fx. With width 10 and fx 4,
  // three pixels span 12 / 10 of the box, and the clip above cuts off the excess.
  cairo_scale(cr, img.w * fx / img.width, img.h * fy / img.height);
  const double alpha = intensityAlpha(o.intensity);
  if (img.format == Image::Format::Bilevel) {
    setColor(cr, imageInk(img, o.imageColor), alpha);
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(s);
    cairo_pattern_set_filter(mask, CAIRO_FILTER_GOOD);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
  } else {
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_surface_destroy(s);
  cairo_restore(cr);
}

void drawShape(cairo_t* cr, const Shape& s) {
  if (!std::isfinite(s.lineWidth) || s.lineWidth < 0) return;
  // The subpaths are gathered into one path before painting, so the even-odd rule can see them
  // together and a contour inside another leaves a hole.
  for (const auto& sp : s.subpaths) {
    if (sp.empty()) continue;
    cairo_move_to(cr, sp[0].x, sp[0].y);
    for (std::size_t k = 1; k < sp.size(); ++k) cairo_line_to(cr, sp[k].x, sp[k].y);
    if (s.closed) cairo_close_path(cr);
  }
  setColor(cr, s.color);
  if (s.fill) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
  } else {
    cairo_set_line_width(cr, s.lineWidth);
    cairo_stroke(cr);
  }
}

double angleOf(int orientation) { return orientation * M_PI / 180.0; }

// Patterns are cached by the address of the glyph in the font, which holds while the page is being
// painted. The surfaces belong to the cache, and renderPage() destroys them after the last run.
void drawRasterRun(cairo_t* cr, const TextRun& run, std::map<const RasterGlyph*, cairo_surface_t*>& cache) {
  const RasterFont& rf = *run.raster;
  if (!usable(rf.pelsPerInch)) return;
  const double u = kUnitsPerInch / rf.pelsPerInch;
  setColor(cr, run.color);
  for (const Glyph& g : run.glyphs) {
    if (g.raster < 0 || static_cast<std::size_t>(g.raster) >= rf.glyphs.size()) continue;
    const RasterGlyph& rg = rf.glyphs[static_cast<std::size_t>(g.raster)];
    cairo_surface_t*& s = cache[&rg];
    if (!s) {
      Image tmp;
      tmp.width = rg.width;
      tmp.height = rg.height;
      tmp.pixels = rg.bits;
      s = imageSurface(tmp);
      if (!s) continue;
    }
    cairo_save(cr);
    cairo_translate(cr, g.x, g.y);
    cairo_rotate(cr, angleOf(run.orientation));
    cairo_scale(cr, u, u);
    // The scale above makes one unit equal one pel, so both offsets are in pels: the pattern
    // starts aSpace along the baseline and ascent above it.
    cairo_mask_surface(cr, s, rg.aSpace, -rg.ascent);
    cairo_restore(cr);
  }
}

// Glyph index and natural advance (page units) of each character, per face and size.
struct GlyphInfo {
  unsigned long index = 0;
  double advance = 0;
  // Stays false when cairo yields no glyph; such a character is not drawn.
  bool present = false;
  // Marks a slot of the table as looked up, so a character without a glyph is not searched for
  // again.
  bool known = false;
};
struct FaceGlyphs {
  std::array<GlyphInfo, 256> latin;  // the characters most pages are made of, found without hashing
  std::unordered_map<char32_t, GlyphInfo> others;
};
using GlyphCache = std::map<std::tuple<const void*, double, double, int>, FaceGlyphs>;

GlyphInfo findGlyph(cairo_scaled_font_t* sf, char32_t c, std::string& utf8) {
  GlyphInfo info;
  info.known = true;
  utf8.clear();
  appendUtf8(utf8, c);
  cairo_glyph_t* out = nullptr;
  int count = 0;
  if (cairo_scaled_font_text_to_glyphs(sf, 0, 0, utf8.data(), static_cast<int>(utf8.size()), &out, &count, nullptr,
                                       nullptr, nullptr) == CAIRO_STATUS_SUCCESS && count >= 1) {
    cairo_text_extents_t ext;
    cairo_glyph_t one = out[0];
    one.x = one.y = 0;
    cairo_scaled_font_glyph_extents(sf, &one, 1, &ext);
    info.index = out[0].index;
    // The font matrix may be turned, which makes the advance a vector. Its length is what counts:
    // (0, -500) gives 500.
    info.advance = std::hypot(ext.x_advance, ext.y_advance);
    info.present = true;
  }
  if (out) cairo_glyph_free(out);
  return info;
}

// The reference stays good while more characters are added, because the table has a fixed size and
// an unordered_map does not move its elements when it rehashes.
const GlyphInfo& lookupGlyph(cairo_scaled_font_t* sf, FaceGlyphs& cache, char32_t c, std::string& utf8) {
  if (c < cache.latin.size()) {
    GlyphInfo& slot = cache.latin[c];
    if (!slot.known) slot = findGlyph(sf, c, utf8);
    return slot;
  }
  auto it = cache.others.find(c);
  if (it == cache.others.end()) it = cache.others.emplace(c, findGlyph(sf, c, utf8)).first;
  return it->second;
}

// A glyph the run's raster font has a pattern for.
bool patterned(const TextRun& run, const Glyph& g) {
  return run.raster && g.raster >= 0 && static_cast<std::size_t>(g.raster) < run.raster->glyphs.size();
}

// Draws a run with the system face. With `unpatternedOnly`, only the glyphs
// the run's raster font has no pattern for, each at its own place.
void drawSystemRun(cairo_t* cr, const TextRun& run, const RenderOptions& o, GlyphPainter& painter,
                   std::vector<cairo_glyph_t>& glyphs, std::string& utf8, GlyphCache& cache,
                   bool unpatternedOnly = false) {
  // A zero or non-finite size would give a font matrix that cannot be inverted, and the context
  // would then stay in an error state for the rest of the page.
  if (!usable(run.fontSize) || run.fontSize > 1e5 || !usable(run.horizontalScale)) return;
  // A data-object font draws with its own outlines.
  cairo_font_face_t* face = run.outline ? run.outline->cairoFace() : faceFor(run.style, run.bold, run.italic);
  cairo_set_font_face(cr, face);
  cairo_matrix_t fm;
  const int turn = (run.orientation + run.characterRotation) % 360;
  cairo_matrix_init_rotate(&fm, angleOf(turn));
  // The scale acts before the rotation, so a character widens along its own baseline whatever way
  // it is turned.
  cairo_matrix_scale(&fm, run.fontSize * run.horizontalScale, run.fontSize);
  cairo_set_font_matrix(cr, &fm);
  cairo_scaled_font_t* sf = cairo_get_scaled_font(cr);
  // The key holds what changes an advance or a glyph's shape. Map entries do not move, so this
  // pointer outlasts later insertions.
  auto* chars = &cache[{face, run.fontSize, run.horizontalScale, turn}];
  setColor(cr, run.color);
  glyphs.clear();
  const double ca = std::cos(angleOf(run.orientation)), sa = std::sin(angleOf(run.orientation));
  // In these cases a glyph goes to the position the document gives it. Word and line fidelity take
  // only the segment's start from the document.
  const bool exact =
      unpatternedOnly || o.fidelity == RenderOptions::Fidelity::Char || o.fidelity == RenderOptions::Fidelity::Draft;
  const bool byWord = o.fidelity == RenderOptions::Fidelity::Word;
  auto isBlank = [](char32_t c) { return c == U' ' || c == 0xA0 || c < 0x20; };
  if (run.fitToAdvances && exact) {
    // The face stands in for the document's font: widen or narrow it to the
    // font's own advances, so that its characters fill their places.
    double model = 0, natural = 0;
    for (const Glyph& g : run.glyphs) {
      if (isBlank(g.ch) || (unpatternedOnly && patterned(run, g))) continue;
      natural += lookupGlyph(sf, *chars, g.ch, utf8).advance;
      model += g.advance;
    }
    // Advances of 600 in the document against 500 in the face give 1.2. The limits keep odd
    // metrics from distorting the face beyond half or double width, and an empty total leaves it
    // as it is.
    const double fit = natural > 0 && model > 0 ? std::clamp(model / natural, 0.5, 2.0) : 1.0;
    // A difference of up to two percent is left alone, which spares a second scaled font and a
    // second set of lookups.
    if (std::fabs(fit - 1) > 0.02) {
      cairo_matrix_init_rotate(&fm, angleOf(turn));
      cairo_matrix_scale(&fm, run.fontSize * run.horizontalScale * fit, run.fontSize);
      cairo_set_font_matrix(cr, &fm);
      sf = cairo_get_scaled_font(cr);
      // The widened font has other advances, so it needs its own cache entry.
      chars = &cache[{face, run.fontSize, run.horizontalScale * fit, turn}];
    }
  }
  const std::size_t n = run.glyphs.size();
  std::size_t k = 0;
  while (k < n) {
    // A segment: one glyph (Char), a word (Word) or the run (Line). Within it the
    // face's own advances are used, scaled so that the segment keeps its length.
    std::size_t end = k + 1;
    if (!exact) {
      if (byWord) {
        if (isBlank(run.glyphs[k].ch)) { ++k; continue; }
        while (end < n && !isBlank(run.glyphs[end].ch)) ++end;
      } else {
        end = n;
      }
    }
    const Glyph& first = run.glyphs[k];
    double natural = 0;
    if (!exact)
      for (std::size_t j = k; j < end; ++j) natural += lookupGlyph(sf, *chars, run.glyphs[j].ch, utf8).advance;
    const Glyph& last = run.glyphs[end - 1];
    double model = (last.i - first.i) + last.advance;
    // Spreads the face's advances over the segment: a model length of 900 against a natural one of
    // 1000 gives 0.9. This changes the spacing, not the glyph shapes.
    double scale = (!exact && natural > 0 && model > 0) ? std::clamp(model / natural, 0.5, 2.0) : 1.0;
    double along = 0;
    for (std::size_t j = k; j < end; ++j) {
      const Glyph& g = run.glyphs[j];
      const GlyphInfo& info = lookupGlyph(sf, *chars, g.ch, utf8);
      if (info.present && !isBlank(g.ch) && !(unpatternedOnly && patterned(run, g))) {
        cairo_glyph_t out;
        out.index = info.index;
        out.x = exact ? g.x : first.x + along * ca;
        out.y = exact ? g.y : first.y + along * sa;
        glyphs.push_back(out);
      }
      // Moves on for blanks and absent glyphs too, so the characters after them keep their places.
      along += info.advance * scale;
    }
    k = end;
  }
  painter.show(cr, glyphs, run.color);
}

}  // namespace

cairo_matrix_t pageToDevice(const Page& page, const RenderOptions& o) {
  const double s = o.dpi / kUnitsPerInch;
  cairo_matrix_t m;
  // Brings negative and large angles into 0 to 359: -90 becomes 270. A value that is not a quarter
  // turn falls to the upright default.
  switch (((o.rotation % 360) + 360) % 360) {
    case 90:
      // A point (x, y) lands on (height * s - y * s, x * s), so the page's top left corner goes to
      // the top right: a clockwise turn. The shift keeps the result in positive coordinates.
      cairo_matrix_init(&m, 0, s, -s, 0, page.height * s, 0);
      break;
    case 180:
      cairo_matrix_init(&m, -s, 0, 0, -s, page.width * s, page.height * s);
      break;
    case 270:
      cairo_matrix_init(&m, 0, -s, s, 0, 0, page.width * s);
      break;
    default:
      cairo_matrix_init(&m, s, 0, 0, s, 0, 0);
      break;
  }
  return m;
}

void deviceSize(const Page& page, const RenderOptions& o, int& width, int& height) {
  const double s = o.dpi / kUnitsPerInch;
  // A page's size comes from the document: it is capped at the largest
  // surface side cairo makes before it becomes a pixel count (or overflows one).
  auto side = [s](double units) {
    // The small subtraction keeps rounding noise from adding a pixel: 850.0000001 stays 850. A NaN
    // fails the comparison below and gives 0.
    const double px = std::ceil(units * s - 1e-6);
    return px >= 1 ? static_cast<int>(std::min(px, 32767.0)) : 0;
  };
  int w = side(page.width), h = side(page.height);
  int rot = ((o.rotation % 360) + 360) % 360;
  if (rot == 90 || rot == 270) std::swap(w, h);
  width = w;
  height = h;
}

// Call this when no thread is painting and no cairo objects are in use. The order matters: the
// faces kept here go first, then cairo's own caches, then fontconfig, on which those may depend.
void releaseRenderCaches() {
  {
    std::lock_guard<std::mutex> lock(faceMutex);
    for (auto& [key, face] : faces) cairo_font_face_destroy(face);
    faces.clear();
  }
  cairo_debug_reset_static_data();
  FcFini();
}

void renderPage(const Page& page, cairo_t* cr, const RenderOptions& o) {
  if (!usable(o.dpi) || !usable(page.width) || !usable(page.height)) return;
  cairo_save(cr);
  cairo_matrix_t m = pageToDevice(page, o);
  // Adds to the caller's matrix instead of replacing it, so a page can be painted at an offset or
  // scale the caller has set.
  cairo_transform(cr, &m);
  if (o.paintBackground) {
    cairo_rectangle(cr, 0, 0, page.width, page.height);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
  }
  cairo_rectangle(cr, 0, 0, page.width, page.height);
  cairo_clip(cr);
  // A rule is never thinner than one device pixel, so hairlines stay visible.
  const double pixel = kUnitsPerInch / o.dpi;
  // Shared by the runs of this page, so a repeated character is looked up or unpacked once. The
  // glyph list and the string are scratch space, reused to save allocations.
  std::map<const RasterGlyph*, cairo_surface_t*> rasterCache;
  GlyphPainter painter(cr);
  std::vector<cairo_glyph_t> glyphs;
  std::string utf8;
  GlyphCache glyphCache;
  auto drawRule = [&](const Rule& r) {
    double w = std::max(r.w, pixel), h = std::max(r.h, pixel);
    cairo_rectangle(cr, r.x, r.y, w, h);
    setColor(cr, r.color);
    cairo_fill(cr);
  };
  auto drawRun = [&](const TextRun& run) {
    if (run.glyphs.empty()) return;
    if (run.raster) {
      drawRasterRun(cr, run, rasterCache);
      // Characters the document gives no pattern for still show, in the system face.
      if (std::any_of(run.glyphs.begin(), run.glyphs.end(), [&](const Glyph& g) { return !patterned(run, g); }))
        drawSystemRun(cr, run, o, painter, glyphs, utf8, glyphCache, true);
    } else {
      drawSystemRun(cr, run, o, painter, glyphs, utf8, glyphCache);
    }
  };
  const std::size_t items = page.images.size() + page.shapes.size() + page.rules.size() + page.text.size();
  // The painting order is used when its length matches the number of items. Only the count is
  // compared, so the indexes are still checked below. Otherwise the fixed order leaves text on
  // top.
  if (page.order.size() == items) {
    using K = DrawItem::Kind;
    for (const DrawItem& item : page.order) {
      const std::size_t i = item.index;
      switch (item.kind) {
        case K::Image: if (i < page.images.size()) drawImage(cr, page.images[i], o); break;
        case K::Shape: if (i < page.shapes.size()) drawShape(cr, page.shapes[i]); break;
        case K::Rule: if (i < page.rules.size()) drawRule(page.rules[i]); break;
        case K::Text: if (i < page.text.size()) drawRun(page.text[i]); break;
      }
    }
  } else {
    for (const auto& img : page.images) drawImage(cr, img, o);
    for (const auto& s : page.shapes) drawShape(cr, s);
    for (const auto& r : page.rules) drawRule(r);
    for (const auto& run : page.text) drawRun(run);
  }
  for (auto& [glyph, surface] : rasterCache) cairo_surface_destroy(surface);
  // Highlights come last and partly transparent, so the content shows through. They use page units
  // and stay within the page clip.
  for (const auto& h : o.highlights) {
    cairo_rectangle(cr, h.x, h.y, h.w, h.h);
    setColor(cr, o.highlightColor, 0.45);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

}  // namespace ostrell::afp
