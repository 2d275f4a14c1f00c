// Documents as other composers write them: data-object fonts selected by a
// one-byte internal resource reference, code pages named but not carried,
// resources referred to by their Begin Resource names, pages painted in
// data-stream order, and words placed apart by inline moves.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "outside/afp/afp_document.h"
#include "outside/afp/afp_render.h"
#include "outside/afp/afp_text.h"
#include "tests/support/afp/afp_fixture.h"

namespace ostrell::afp {
namespace {

namespace fx = ostrell::test::afp;

std::unique_ptr<Document> openComposed(const fx::Bytes& bytes) {
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(bytes), OpenOptions{}, &st);
  EXPECT_TRUE(doc) << st.message;
  return doc;
}

Page loadFirst(const fx::Bytes& bytes) {
  Page page;
  auto doc = openComposed(bytes);
  if (doc) {
    EXPECT_TRUE(doc->loadPage(0, page).ok());
  }
  return page;
}

bool composedWarns(const Page& page, std::string_view words) {
  for (const auto& w : page.warnings)
    if (w.find(words) != std::string::npos) return true;
  return false;
}

std::string composedWarnings(const Page& page) {
  std::string s;
  for (const auto& w : page.warnings) s += "[" + w + "] ";
  return s;
}

// Pixels of a page painted at 72 dpi: one pixel is 20 twips.
struct Painted {
  cairo_surface_t* s = nullptr;
  explicit Painted(const Page& page) {
    RenderOptions o;
    o.dpi = 72;
    int w = 0, h = 0;
    deviceSize(page, o, w, h);
    s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    renderPage(page, cr, o);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_flush(s);
  }
  ~Painted() { cairo_surface_destroy(s); }
  // Pixels darker than mid grey in the box of twips [x0, x1) x [y0, y1).
  int inkIn(int x0, int y0, int x1, int y1) const {
    int n = 0;
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = y0 / 20; y < y1 / 20; ++y)
      for (int x = x0 / 20; x < x1 / 20; ++x) {
        const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
        if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128) ++n;
      }
    return n;
  }
};

fx::Bytes pageWithMdr(const fx::Bytes& mdr) {
  fx::AfpWriter w;
  w.beginDocument("DAMAGED");
  w.field(fx::id::BPG, fx::name8("P1"));
  w.field(fx::id::BAG, fx::name8(""));
  w.field(fx::id::MDR, mdr);
  w.field(fx::id::EAG, fx::name8(""));
  w.text(fx::Ptoca().scfl(1).amb(1440).ami(1440).trn(fx::utf16be("Hi")));
  w.endPage();
  w.endDocument();
  return w.bytes();
}

TEST(AfpComposers, DataObjectFontTakesItsLocalIdFromTheInternalResourceReference) {
  Page page = loadFirst(fx::referencedFontsLetter());
  EXPECT_EQ(PageText(page).text(), (std::vector<std::string>{"Your plan", "Dear John Doe,"})) << composedWarnings(page);
  ASSERT_EQ(page.text.size(), 2u);
  // The bold font is 14 points (280 twips), the body 12.
  EXPECT_DOUBLE_EQ(page.text[0].fontSize, 140);
  EXPECT_DOUBLE_EQ(page.text[1].fontSize, 120);
}

TEST(AfpComposers, DamagedMapDataResourceIsNamedAndSkipped) {
  // A group whose font triplet claims more bytes than the group holds, then a
  // group that runs past the field. Neither maps a font; the text still shows.
  const fx::Bytes cutTriplet{0x00, 0x0A, 0x05, 0x02, 0xBE, 0x00, 0x01, 0x20, 0x8B, 0x00, 0x20, 0x00};
  const fx::Bytes pastField{0x00, 0x40, 0x05, 0x02, 0xBE, 0x00, 0x01};
  for (const auto& mdr : {cutTriplet, pastField}) {
    Page page = loadFirst(pageWithMdr(mdr));
    EXPECT_TRUE(composedWarns(page, "damaged MDR")) << composedWarnings(page);
    EXPECT_FALSE(page.text.empty());
  }
}

TEST(AfpComposers, CodePageNotInTheDocumentMapsThroughItsBuiltInTable) {
  Page page = loadFirst(fx::absentCodePageDocument());
  EXPECT_EQ(PageText(page).text(), std::vector<std::string>{"plain text"});
  ASSERT_EQ(page.text.size(), 1u);
  const TextRun& run = page.text[0];
  ASSERT_TRUE(run.raster);
  // Each code point of cp1140 finds its pattern through the character's
  // registered id; the increments are the set's own (24 pels, the blank 12, at 240 per inch).
  double x = 720;
  for (const Glyph& g : run.glyphs) {
    EXPECT_GE(g.raster, 0) << static_cast<char>(g.ch);
    EXPECT_DOUBLE_EQ(g.advance, g.ch == U' ' ? 36 : 72) << static_cast<char>(g.ch);
    EXPECT_DOUBLE_EQ(g.x, x);
    x += g.advance;
  }
}

TEST(AfpComposers, ResourcesAreFoundByTheirBeginResourceName) {
  Page page = loadFirst(fx::resourceNameDocument());
  EXPECT_TRUE(page.warnings.empty()) << composedWarnings(page);
  EXPECT_EQ(PageText(page).text(), (std::vector<std::string>{"Statement", "WATERMARK"}));
  ASSERT_EQ(page.images.size(), 1u);
  EXPECT_DOUBLE_EQ(page.images[0].x, 3600);
  EXPECT_DOUBLE_EQ(page.images[0].y, 720);
}

TEST(AfpComposers, PageIsPaintedInDataStreamOrder) {
  Page page = loadFirst(fx::streamOrderDocument());
  using K = DrawItem::Kind;
  std::vector<K> kinds;
  for (const auto& item : page.order) kinds.push_back(item.kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::Rule, K::Image, K::Text, K::Rule, K::Rule, K::Text}));
  Painted p(page);
  // The logo comes after the white rule over the page, so it shows.
  EXPECT_GT(p.inkIn(1500, 1500, 2800, 2100), 500);
  // Text and rules go in the order of their control sequences: a rule after
  // the text covers it, text after a rule is drawn over it.
  EXPECT_EQ(p.inkIn(1400, 4100, 3000, 4460), 0);
  EXPECT_GT(p.inkIn(1400, 5560, 3000, 5840), 10);
  // Extraction reads both, whatever covers them.
  EXPECT_EQ(PageText(page).text(), (std::vector<std::string>{"MMMM", "MMMM"}));
}

TEST(AfpComposers, PageWithoutOrderPaintsByKind) {
  // A page put together by hand (not read from a document) has no order list.
  Page page;
  Rule white;
  white.x = white.y = 0;
  white.w = 6120;
  white.h = 7920;
  white.color = {255, 255, 255};
  page.rules.push_back(white);
  Image img;
  img.x = img.y = 720;
  img.w = img.h = 720;
  img.width = img.height = 8;
  img.pixels.assign(8, 0xFF);
  page.images.push_back(img);
  Painted p(page);
  EXPECT_EQ(p.inkIn(1500, 1500, 2800, 2800), 0);
}

TEST(AfpComposers, InlineMovesWiderThanPartOfTheSpaceReadAsBlanks) {
  Page page = loadFirst(fx::wordGapDocument());
  // 30 twips apart is more than 0.4 of the font's 48-twip space; 2 twips (kerning) is not.
  EXPECT_EQ(PageText(page).text(), (std::vector<std::string>{"John Doe", "By now"})) << composedWarnings(page);
}

Color pixelOf(const Image& img, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)) * 3;
  return {img.pixels[at], img.pixels[at + 1], img.pixels[at + 2]};
}

bool nearColour(Color a, Color b, int tolerance = 24) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The bars of the page inside a box of page units.
std::vector<Rule> barsIn(const Page& page, double x0, double y0, double x1, double y1) {
  std::vector<Rule> out;
  for (const auto& r : page.rules)
    if (r.x >= x0 && r.y >= y0 && r.x + r.w <= x1 && r.y + r.h <= y1) out.push_back(r);
  return out;
}

TEST(AfpComposers, StandInFaceFollowsTheFontDescriptorAndFitsItsMetrics) {
  Page page = loadFirst(fx::descriptorFontDocument());
  ASSERT_EQ(page.text.size(), 2u) << composedWarnings(page);
  // Chosen by the descriptor's typeface, weight class and italic flag, not the set's name.
  EXPECT_EQ(page.text[0].style, FontStyle::Serif);
  EXPECT_TRUE(page.text[0].bold);
  EXPECT_TRUE(page.text[0].italic);
  EXPECT_EQ(page.text[1].style, FontStyle::Mono);
  EXPECT_FALSE(page.text[1].bold);
  // Letters advance by the set's 60 pels (180 page units); the monospaced
  // face's M (0.6 em) is widened toward that, so ink reaches into what would
  // otherwise be the gap before the next M.
  for (const Glyph& g : page.text[1].glyphs) EXPECT_DOUBLE_EQ(g.advance, 180);
  Painted p(page);
  EXPECT_GT(p.inkIn(1580, 2740, 1640, 2880), 0);
}

TEST(AfpComposers, TiledImageIsDecodedTileByTileWithCmykTurnedToRgb) {
  Page page = loadFirst(fx::tiledImageAndBarCodeDocument());
  ASSERT_EQ(page.images.size(), 1u) << composedWarnings(page);
  const Image& img = page.images[0];
  ASSERT_EQ(img.format, Image::Format::Rgb);
  EXPECT_EQ(img.width, 64);
  EXPECT_EQ(img.height, 32);
  // Cyan ink alone leaves green and blue; magenta leaves red and blue.
  EXPECT_TRUE(nearColour(pixelOf(img, 10, 10), {0, 255, 255}));
  EXPECT_TRUE(nearColour(pixelOf(img, 50, 20), {255, 0, 255}));
  EXPECT_DOUBLE_EQ(img.x, 720);
  EXPECT_DOUBLE_EQ(img.w, 720);
  EXPECT_DOUBLE_EQ(img.h, 360);
}

TEST(AfpComposers, DamagedTilesAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::uint32_t x, width, height;
    const char* words;
  } cases[] = {
      {"tile past the image", 40, 32, 32, "a tile reaches past the image"},
      {"tile of no size", 0, 0, 32, "a bad tile size"},
      {"tile taller than the image", 0, 32, 33, "a tile reaches past the image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fx::AfpWriter::IocaTile t;
    t.x = c.x;
    t.width = c.width;
    t.height = c.height;
    t.data = fx::Bytes(static_cast<std::size_t>(c.width) * c.height * 3, 0x80);
    fx::AfpWriter w;
    w.beginDocument("TILES");
    w.beginPage("P1");
    w.textAt(1440, 1440, "Damaged");
    w.iocaTiledImage(1440, 2880, 1440, 720, 64, 32, {t});
    w.endPage();
    w.endDocument();
    Page page = loadFirst(w.bytes());
    EXPECT_TRUE(page.images.empty());
    EXPECT_TRUE(composedWarns(page, c.words)) << composedWarnings(page);
  }
}

TEST(AfpComposers, BarCodesAreDrawnAtTheirModuleWidthWithTheirText) {
  Page page = loadFirst(fx::tiledImageAndBarCodeDocument());
  EXPECT_EQ(PageText(page).text(), (std::vector<std::string>{"Tiles and bar codes", "OSTRELL1", "AFP-128"}))
      << composedWarnings(page);
  const double module = 15 * 0.72;  // 15 mils in 1/720 inch
  // Code 39: each of the ten characters (with start and stop) is five bars.
  const auto code39 = barsIn(page, 720, 2160, 3000, 2880);
  ASSERT_EQ(code39.size(), 50u);
  EXPECT_DOUBLE_EQ(code39[0].x, 720);
  EXPECT_DOUBLE_EQ(code39[0].y, 2160);
  EXPECT_NEAR(code39[0].w, module, 1e-9);  // the start character opens with a narrow bar
  for (const auto& r : code39) {
    EXPECT_DOUBLE_EQ(r.h, 360);
    const double modules = r.w / module;
    EXPECT_NEAR(modules, std::round(modules), 1e-6);
  }
  EXPECT_FALSE(barsIn(page, 720, 3600, 3000, 4320).empty());  // Code 128
  // QR: square modules (20 mils) in a symbol 21 + 4n modules wide, a finder pattern at its corner.
  const auto qr = barsIn(page, 3600, 2160, 5040, 3600);
  ASSERT_FALSE(qr.empty());
  const double qrModule = 20 * 0.72;
  EXPECT_DOUBLE_EQ(qr[0].x, 3600);
  EXPECT_DOUBLE_EQ(qr[0].y, 2160);
  EXPECT_NEAR(qr[0].w, 7 * qrModule, 1e-9);
  EXPECT_NEAR(qr[0].h, qrModule, 1e-9);
  double right = 0;
  for (const auto& r : qr) right = std::max(right, r.x + r.w);
  const double side = (right - 3600) / qrModule;
  EXPECT_NEAR(side, std::round(side), 1e-6);
  EXPECT_EQ((static_cast<int>(std::round(side)) - 21) % 4, 0) << side;
  Painted p(page);
  EXPECT_GT(p.inkIn(1440, 4320, 4000, 5040), 100);
}

TEST(AfpComposers, DamagedBarCodesAreNamedNotDrawn) {
  struct Case {
    const char* what;
    fx::AfpWriter::BarCode code;
    const char* words;
  } cases[] = {
      {"module width 0", {0x01, 0x01, fx::ebcdic("AB12"), {}, 0}, "a module width of 0"},
      {"data the symbology refuses", {0x09, 0x00, fx::ebcdic("12AB"), {}, 15}, "bar code not drawn"},
      {"two-dimensional data cut short", {0x20, 0x00, {}, {0x00, 0x00}, 15}, "cut short"},
      {"unknown symbology", {0x7E, 0x00, fx::ebcdic("1"), {}, 15}, "not drawn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fx::AfpWriter w;
    w.beginDocument("CODES");
    w.beginPage("P1");
    w.textAt(1440, 1440, "Damaged");
    w.barCode(1440, 2880, 4320, 1440, c.code);
    w.endPage();
    w.endDocument();
    Page page = loadFirst(w.bytes());
    EXPECT_TRUE(page.rules.empty());
    EXPECT_TRUE(composedWarns(page, c.words)) << composedWarnings(page);
    EXPECT_EQ(PageText(page).text(), std::vector<std::string>{"Damaged"});
  }
}

}  // namespace
}  // namespace ostrell::afp
