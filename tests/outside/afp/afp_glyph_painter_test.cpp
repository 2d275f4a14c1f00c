// Text painted from cached glyph masks must be the very bytes cairo paints for
// the same glyphs: faces, sizes, turns, colours, backgrounds, glyphs crowded
// into each other and glyphs the clip cuts; and where the masks cannot stand
// in (a clip that is not one whole-pixel box, a group, another operator,
// glyphs too large to keep), cairo paints.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "outside/afp/afp_document.h"
#include "outside/afp/afp_glyph_painter.h"
#include "outside/afp/afp_render.h"
#include "tests/support/afp/afp_fixture.h"

namespace ostrell::afp {
namespace {

namespace fx = ostrell::test::afp;

constexpr int kW = 240, kH = 120;

struct Case {
  const char* what;
  cairo_format_t format;
  const char* family;
  bool bold;
  double size;    // font size, user units
  double scale;   // user units to pixels
  double turn;    // the context's rotation, radians
  double pitch;   // advance between glyphs, user units (small: glyphs run into each other)
  Color color;
  std::uint32_t background;
  bool clipCutsGlyphs;
  bool direct;  // painted from masks (else cairo paints)
};

// One surface, its background, the clip and the context's transform and font.
struct Scene {
  cairo_surface_t* surface;
  cairo_t* cr;
  explicit Scene(const Case& c) {
    surface = cairo_image_surface_create(c.format, kW, kH);
    auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // A background with a band of another colour under part of the text.
        std::uint32_t p = (x / 40) % 2 ? 0xFF80C0E0u : c.background;
        std::memcpy(data + y * stride + x * 4, &p, 4);
      }
    cairo_surface_mark_dirty(surface);
    cr = cairo_create(surface);
    if (c.clipCutsGlyphs)
      cairo_rectangle(cr, 30, 20, 150, 33);  // through the first line's glyphs
    else
      cairo_rectangle(cr, 2, 2, kW - 4, kH - 4);
    cairo_clip(cr);
    cairo_translate(cr, 10.3, 30.6);
    cairo_rotate(cr, c.turn);
    cairo_scale(cr, c.scale, c.scale);
    cairo_select_font_face(cr, c.family, CAIRO_FONT_SLANT_NORMAL, c.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, c.size);
    cairo_set_source_rgb(cr, c.color.r / 255.0, c.color.g / 255.0, c.color.b / 255.0);
  }
  ~Scene() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  std::vector<cairo_glyph_t> glyphs(const Case& c) {
    const std::string text = "Statement of account: balance due 12,345.67 THE END @#%&";
    cairo_glyph_t* out = nullptr;
    int count = 0;
    cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), 0, 0, text.data(), static_cast<int>(text.size()), &out,
                                     &count, nullptr, nullptr, nullptr);
    std::vector<cairo_glyph_t> all;
    for (int line = 0; line < 3; ++line)
      for (int k = 0; k < count; ++k)
        all.push_back({out[k].index, k * c.pitch + line * 0.37, line * c.size * 1.1 + k * 0.013});
    cairo_glyph_free(out);
    return all;
  }
  std::vector<std::uint8_t> bytes() {
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint8_t> v;
    for (int y = 0; y < kH; ++y) v.insert(v.end(), data + y * stride, data + y * stride + kW * 4);
    return v;
  }
};

TEST(AfpGlyphPainter, PaintsTheBytesCairoPaints) {
  const Color black{0, 0, 0}, red{200, 30, 60};
  const std::vector<Case> cases = {
      {"sans on white", CAIRO_FORMAT_RGB24, "Liberation Sans", false, 11, 1, 0, 5.1, black, 0xFFFFFFFFu, false, true},
      {"crowded glyphs", CAIRO_FORMAT_RGB24, "Liberation Sans", true, 12, 1, 0, 2.3, black, 0xFFFFFFFFu, false, true},
      {"serif in colour", CAIRO_FORMAT_RGB24, "Liberation Serif", false, 9, 1.7, 0, 4.4, red, 0xFFFFFFFFu, false, true},
      {"page units", CAIRO_FORMAT_RGB24, "Liberation Mono", false, 80, 100.0 / 720, 0, 48, black, 0xFFFFFFFFu, false,
       true},
      {"turned a quarter", CAIRO_FORMAT_RGB24, "Liberation Sans", false, 10, 1, M_PI / 2, 5.5, red, 0xFFFFFFFFu, false,
       true},
      {"turned upside down", CAIRO_FORMAT_RGB24, "Liberation Sans", false, 10, 1, M_PI, 5.5, black, 0xFFFFFFFFu, false,
       true},
      {"clip cuts glyphs", CAIRO_FORMAT_RGB24, "Liberation Sans", false, 14, 1, 0, 7, red, 0xFFFFFFFFu, true, true},
      {"coloured paper", CAIRO_FORMAT_RGB24, "Liberation Serif", true, 10, 1, 0, 5, red, 0xFFF0E0D0u, false, true},
      {"transparent surface", CAIRO_FORMAT_ARGB32, "Liberation Sans", false, 10, 1, 0, 4.1, red, 0u, false, true},
      {"half-transparent paper", CAIRO_FORMAT_ARGB32, "Liberation Sans", false, 10, 1, 0, 4.1, black, 0x80404040u,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene mine(c), theirs(c);
    const auto glyphs = mine.glyphs(c);
    GlyphPainter painter(mine.cr);
    EXPECT_EQ(painter.show(mine.cr, glyphs, c.color), c.direct);
    // Twice, so the second run comes from the cached masks.
    EXPECT_EQ(painter.show(mine.cr, glyphs, c.color), c.direct);
    cairo_show_glyphs(theirs.cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_show_glyphs(theirs.cr, glyphs.data(), static_cast<int>(glyphs.size()));
    const auto a = mine.bytes(), b = theirs.bytes();
    ASSERT_EQ(a.size(), b.size());
    std::size_t differ = 0;
    for (std::size_t k = 0; k < a.size(); ++k) differ += a[k] != b[k];
    EXPECT_EQ(differ, 0u);
    EXPECT_NE(a, Scene(c).bytes()) << "nothing was painted";
  }
}

TEST(AfpGlyphPainter, LeavesToCairoWhatMasksCannotPaint) {
  Case c{"", CAIRO_FORMAT_RGB24, "Liberation Sans", false, 11, 1, 0, 5.1, {0, 0, 0}, 0xFFFFFFFFu, false, false};
  {
    Scene s(c);
    cairo_save(s.cr);
    cairo_identity_matrix(s.cr);
    cairo_rectangle(s.cr, 0, 0, 100.5, kH);  // not on whole pixels (the path outlives the restore)
    cairo_restore(s.cr);
    cairo_clip(s.cr);
    GlyphPainter painter(s.cr);
    EXPECT_FALSE(painter.show(s.cr, s.glyphs(c), c.color));
  }
  {
    Scene s(c);
    cairo_push_group(s.cr);  // the target is not the group being drawn
    GlyphPainter painter(s.cr);
    EXPECT_FALSE(painter.show(s.cr, s.glyphs(c), c.color));
    cairo_pop_group_to_source(s.cr);
  }
  {
    Case large = c;
    large.size = 200;  // glyphs too large to keep
    Scene s(large);
    GlyphPainter painter(s.cr);
    EXPECT_FALSE(painter.show(s.cr, s.glyphs(large), large.color));
  }
  {
    Scene s(c);
    cairo_set_operator(s.cr, CAIRO_OPERATOR_XOR);
    GlyphPainter painter(s.cr);
    EXPECT_FALSE(painter.show(s.cr, s.glyphs(c), c.color));
  }
}

// A whole text page: painted as it is (masks), and under a caller's clip of
// two halves that leaves the text to cairo, byte for byte the same.
TEST(AfpGlyphPainter, TextPageIsTheSameThroughEitherPainter) {
  fx::AfpWriter w;
  w.beginDocument("TEXT");
  w.beginPage("P1", 12240, 15840, {fx::FontMap(1, "C0H20000", "T1V10500", 160), fx::FontMap(2, "C0H20000", "T1V10500", 300)});
  fx::Ptoca text;
  text.scfl(1);
  for (int l = 0; l < 12; ++l) text.amb(1080 + l * 240).ami(720 + l * 7).text("account balance Statement 12,345.67 due THE");
  text.scfl(2).amb(5000).ami(900).text("Large words, wide and close");
  w.text(text);
  w.endPage();
  w.endDocument();
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(w.bytes()), {}, &st);
  ASSERT_TRUE(doc) << st.message;
  Page page;
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  for (int rotation : {0, 90, 180, 270}) {
    for (double dpi : {100.0, 96.0, 150.0}) {
      SCOPED_TRACE(std::to_string(rotation) + " degrees at " + std::to_string(dpi) + " dpi");
      RenderOptions o;
      o.dpi = dpi;
      o.rotation = rotation;
      int width = 0, height = 0;
      deviceSize(page, o, width, height);
      auto paint = [&](bool halves) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(s);
        if (halves) {
          cairo_rectangle(cr, 0, 0, width / 2, height);
          cairo_rectangle(cr, width / 2, 0, width - width / 2, height);
          cairo_clip(cr);
        }
        renderPage(page, cr, o);
        cairo_destroy(cr);
        cairo_surface_flush(s);
        const int stride = cairo_image_surface_get_stride(s);
        std::vector<std::uint8_t> v(cairo_image_surface_get_data(s),
                                    cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(stride) * height);
        cairo_surface_destroy(s);
        return v;
      };
      const auto direct = paint(false), throughCairo = paint(true);
      ASSERT_EQ(direct.size(), throughCairo.size());
      std::size_t differ = 0;
      for (std::size_t k = 0; k < direct.size(); ++k) differ += direct[k] != throughCairo[k];
      EXPECT_EQ(differ, 0u);
    }
  }
}

}  // namespace
}  // namespace ostrell::afp
