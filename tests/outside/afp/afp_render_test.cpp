// Rendering checked by pixels: ink inside the expected text boxes, image areas,
// rules, graphics, overlay and page segment, and none elsewhere, at 100 and
// 200 dpi in each of the four rotations; then the viewers' image options.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>

#include "outside/afp/afp_document.h"
#include "outside/afp/afp_render.h"
#include "outside/afp/afp_text.h"
#include "tests/support/afp/afp_fixture.h"

namespace ostrell::afp {
namespace {

namespace fx = ostrell::test::afp;

// Font faces and cairo's caches live for the process; give them back at the end
// so the leak checker sees only what the code under test keeps.
class ReleaseRenderCaches : public ::testing::Environment {
 public:
  void TearDown() override { releaseRenderCaches(); }
};
const auto* const kReleaseCaches = ::testing::AddGlobalTestEnvironment(new ReleaseRenderCaches);

std::vector<std::uint8_t> richDocument() { return fx::richDocument(); }

struct Surface {
  cairo_surface_t* s = nullptr;
  ~Surface() { if (s) cairo_surface_destroy(s); }
  int width() const { return cairo_image_surface_get_width(s); }
  int height() const { return cairo_image_surface_get_height(s); }
  std::uint32_t at(int x, int y) const {
    auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    return row[x];
  }
  bool ink(int x, int y) const {
    std::uint32_t p = at(x, y);
    return ((p >> 16) & 0xFF) < 200 || ((p >> 8) & 0xFF) < 200 || (p & 0xFF) < 200;
  }
};

void render(const Page& page, const RenderOptions& o, Surface& out) {
  int w, h;
  deviceSize(page, o, w, h);
  out.s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(out.s);
  renderPage(page, cr, o);
  cairo_destroy(cr);
  cairo_surface_flush(out.s);
}

// A page rectangle (1/720 inch) in device pixels under the options.
struct Box { int x0, y0, x1, y1; };
Box toDevice(const Page& page, const RenderOptions& o, const Rect& r) {
  cairo_matrix_t m = pageToDevice(page, o);
  double xs[4] = {r.x, r.x + r.w, r.x, r.x + r.w}, ys[4] = {r.y, r.y, r.y + r.h, r.y + r.h};
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (int k = 0; k < 4; ++k) {
    double x = xs[k], y = ys[k];
    cairo_matrix_transform_point(&m, &x, &y);
    x0 = std::min(x0, x); y0 = std::min(y0, y); x1 = std::max(x1, x); y1 = std::max(y1, y);
  }
  return {static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)), static_cast<int>(std::ceil(x1)),
          static_cast<int>(std::ceil(y1))};
}

double inkShare(const Surface& s, Box b) {
  int n = 0, inked = 0;
  for (int y = std::max(b.y0, 0); y < std::min(b.y1, s.height()); ++y)
    for (int x = std::max(b.x0, 0); x < std::min(b.x1, s.width()); ++x, ++n) inked += s.ink(x, y) ? 1 : 0;
  return n ? static_cast<double>(inked) / n : 0;
}

struct Expected {
  const char* what;
  Rect area;
  double minInk;  // share of the area's pixels that must be ink
};

TEST(AfpRender, InkLandsWhereThePageSaysAtEveryScaleAndRotation) {
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(richDocument()), {}, &st);
  ASSERT_TRUE(doc) << st.message;
  Page page;
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  EXPECT_TRUE(page.warnings.empty()) << page.warnings[0];
  PageText text(page);
  auto hello = text.find("Hello AFP", true);
  auto overlayText = text.find("Overlay", true);
  ASSERT_EQ(hello.size(), 1u);
  ASSERT_EQ(overlayText.size(), 1u);

  const std::vector<Expected> expected = {
      {"text", hello[0].box, 0.05},
      {"overlay text", overlayText[0].box, 0.05},
      {"IM image", {720, 2160, 720, 360}, 0.9},
      {"IOCA G4 image", {2160, 2160, 720, 360}, 0.9},
      {"rule", {720, 3600, 1440, 20}, 0.9},
      {"GOCA box", {720, 4320, 720, 360}, 0.9},
      {"overlay rule", {3600, 1080, 720, 20}, 0.9},
      {"segment image", {3600, 4320, 720, 720}, 0.9},
      {"raster text", {720, 6480 - 90, 360 - 18, 90}, 0.75},
  };
  for (int dpi : {100, 200}) {
    for (int rotation : {0, 90, 180, 270}) {
      SCOPED_TRACE("dpi " + std::to_string(dpi) + " rotation " + std::to_string(rotation));
      RenderOptions o;
      o.dpi = dpi;
      o.rotation = rotation;
      Surface s;
      render(page, o, s);
      int w, h;
      deviceSize(page, o, w, h);
      EXPECT_EQ(s.width(), rotation % 180 ? 11 * dpi : 17 * dpi / 2);
      for (const auto& e : expected) {
        Box b = toDevice(page, o, e.area);
        // Shrink by a pixel so edge smoothing does not count against the area.
        Box inner{b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1};
        if (inner.x1 <= inner.x0) inner = {b.x0, b.y0, b.x1, b.y1};
        if (inner.y1 <= inner.y0) inner = {inner.x0, b.y0, inner.x1, b.y1};
        EXPECT_GE(inkShare(s, inner), e.minInk) << e.what;
      }
      // Nothing outside the expected areas (grown by a few pixels for smoothing and glyph overhang).
      int stray = 0;
      std::vector<Box> allowed;
      for (const auto& e : expected) {
        Box b = toDevice(page, o, e.area);
        int pad = 2 + dpi / 25;
        allowed.push_back({b.x0 - pad, b.y0 - pad, b.x1 + pad, b.y1 + pad});
      }
      for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
          if (!s.ink(x, y)) continue;
          bool inside = false;
          for (const auto& b : allowed) inside = inside || (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1);
          stray += inside ? 0 : 1;
        }
      EXPECT_EQ(stray, 0);
    }
  }
}

TEST(AfpRender, ImageColourIntensityDraftAndHighlight) {
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(richDocument()), {}, &st);
  ASSERT_TRUE(doc);
  Page page;
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  const Rect imArea{720, 2160, 720, 360};
  auto centre = [&](const Surface& s, const RenderOptions& o, const Rect& r) {
    Box b = toDevice(page, o, r);
    return s.at((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2) & 0xFFFFFF;
  };
  RenderOptions o;
  o.dpi = 50;
  {
    Surface s;
    render(page, o, s);
    EXPECT_EQ(centre(s, o, imArea), 0x000000u);
  }
  {
    o.imageColor = RenderOptions::ImageColor::Red;
    Surface s;
    render(page, o, s);
    EXPECT_EQ(centre(s, o, imArea), 0xFF0000u);
  }
  {
    o.imageColor = RenderOptions::ImageColor::Default;
    o.intensity = RenderOptions::Intensity::Light;
    Surface s;
    render(page, o, s);
    std::uint32_t p = centre(s, o, imArea);
    EXPECT_GT(p & 0xFF, 100u);
    EXPECT_LT(p & 0xFF, 255u);
  }
  {
    o.intensity = RenderOptions::Intensity::Normal;
    o.fidelity = RenderOptions::Fidelity::Draft;
    Surface s;
    render(page, o, s);
    EXPECT_EQ(centre(s, o, imArea), 0xFFFFFFu);  // only the frame is drawn
  }
  {
    o.fidelity = RenderOptions::Fidelity::Char;
    o.highlights.push_back(Rect{3000, 7000, 200, 200});
    Surface s;
    render(page, o, s);
    std::uint32_t p = centre(s, o, Rect{3000, 7000, 200, 200});
    EXPECT_NE(p, 0xFFFFFFu);
    EXPECT_GT((p >> 16) & 0xFF, 200u);  // yellowish, not dark
  }
}

TEST(AfpRender, FidelityKeepsTextInItsBox) {
  fx::AfpWriter w;
  w.beginDocument("D");
  w.beginPage("P1");
  w.textAt(1440, 1440, "The quick brown fox jumps over the lazy dog");
  w.endPage();
  w.endDocument();
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(w.bytes()), {}, &st);
  ASSERT_TRUE(doc);
  Page page;
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  auto box = PageText(page).find("The quick brown fox jumps over the lazy dog", true).at(0).box;
  for (auto f : {RenderOptions::Fidelity::Line, RenderOptions::Fidelity::Word, RenderOptions::Fidelity::Char}) {
    RenderOptions o;
    o.dpi = 100;
    o.fidelity = f;
    Surface s;
    render(page, o, s);
    Box b = toDevice(page, o, box);
    EXPECT_GT(inkShare(s, b), 0.05);
    // Line fidelity may run a little long or short with the system face, but not far.
    Box right{b.x1 + 30, b.y0, s.width(), b.y1};
    EXPECT_EQ(inkShare(s, right), 0.0);
  }
}

}  // namespace
}  // namespace ostrell::afp

namespace ostrell::afp {
namespace {

namespace fx = ostrell::test::afp;

struct Rendered {
  Page page;
  Surface surface;
  RenderOptions options;
  double share(const Rect& r) const {
    Box b = toDevice(page, options, r);
    return inkShare(surface, Box{b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1});
  }
  std::uint32_t centre(const Rect& r) const {
    Box b = toDevice(page, options, r);
    return surface.at((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2) & 0xFFFFFF;
  }
};

void renderFirstPage(const std::vector<std::uint8_t>& bytes, Rendered& out, int copyGroup = 1, int dpi = 100) {
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(bytes), {}, &st);
  ASSERT_TRUE(doc) << st.message;
  ASSERT_TRUE(doc->loadPage(0, out.page, copyGroup).ok());
  out.options.dpi = dpi;
  render(out.page, out.options, out.surface);
}

// The second copy group prints a medium overlay the first does not; a copy
// group beyond the count falls back to the first.
TEST(AfpRender, CopyGroupsDrawTheirOwnMediumOverlays) {
  fx::AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("F1COPIES");
  w.formDefinition("F1COPIES", {{}, {"O1STAMP"}});
  w.endResource("F1COPIES");
  w.beginResource("O1STAMP");
  w.beginOverlay("O1STAMP");
  w.gocaFilledBox(7200, 720, 1440, 720);
  w.endOverlay();
  w.endResource("O1STAMP");
  w.endResourceGroup();
  w.beginDocument("D");
  w.beginPage("P1");
  w.textAt(1440, 1440, "Copy");
  w.endPage();
  w.endDocument();
  const Rect stamp{3600, 360, 720, 360};
  for (auto [group, ink] : {std::pair{1, false}, std::pair{2, true}, std::pair{3, false}}) {
    Rendered r;
    renderFirstPage(w.bytes(), r, group);
    EXPECT_EQ(r.share(stamp) > 0.9, ink) << "copy group " << group;
  }
}

TEST(AfpRender, JpegImagesTextColoursAndGraphicsLines) {
  const int side = 64;
  fx::Bytes grey(static_cast<std::size_t>(side * side), 60);
  fx::AfpWriter w;
  w.beginDocument("D");
  w.beginPage("P1");
  w.iocaImage(1440, 1440, 1440, 1440, side, side, fx::encodeJpegGray(grey, side, side), 0x83, 8);
  w.text(fx::Ptoca().scfl(1).stc(0x0002).amb(4320).ami(1440).text("REDREDRED"));
  w.text(fx::Ptoca().scfl(1).secRgb(0, 0, 255).amb(5040).ami(1440).text("BLUEBLUE"));
  w.gocaLine(4320, 1440, 1440, 1440);
  w.endPage();
  w.endDocument();
  Rendered r;
  renderFirstPage(w.bytes(), r);
  ASSERT_TRUE(r.page.warnings.empty()) << r.page.warnings[0];
  std::uint32_t jpeg = r.centre({720, 720, 720, 720});
  EXPECT_NEAR(static_cast<int>(jpeg & 0xFF), 60, 12);

  auto colourCount = [&](const Rect& area, auto pred) {
    Box b = toDevice(r.page, r.options, area);
    int n = 0;
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) {
        std::uint32_t p = r.surface.at(x, y);
        n += pred((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) ? 1 : 0;
      }
    return n;
  };
  auto red = [](unsigned R, unsigned G, unsigned B) { return R > 200 && G < 80 && B < 80; };
  auto blue = [](unsigned R, unsigned G, unsigned B) { return B > 200 && R < 80 && G < 80; };
  EXPECT_GT(colourCount({720, 2080, 800, 100}, red), 20);
  EXPECT_EQ(colourCount({720, 2080, 800, 100}, blue), 0);
  EXPECT_GT(colourCount({720, 2440, 800, 100}, blue), 20);
  // The line runs from the area's lower left to its upper right.
  EXPECT_GT(r.share({2160 + 340, 720 + 340, 40, 40}), 0.1);
  EXPECT_EQ(r.share({2160 + 40, 720 + 40, 200, 200}), 0.0);
}

// An IM image sent as cells: the left cell is ink, the right cell blank.
TEST(AfpRender, ImImageCellsLandInTheirPlaces) {
  fx::AfpWriter w;
  w.beginDocument("D");
  w.beginPage("P1");
  w.field(fx::id::BII, fx::name8(""));
  w.field(fx::id::IOC, {0x00, 0x05, 0xA0, 0x00, 0x05, 0xA0, 0x00, 0x00, 0x2D, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                        0x03, 0xE8, 0x03, 0xE8, 0x00, 0x00});  // at (1440, 1440)
  w.field(fx::id::IID, {0x00, 0x00, 0x09, 0x60, 0x09, 0x60, 0, 0, 0, 0, 0, 0, 0x00, 96, 0x00, 48, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0});  // 96 x 48 at 240 per inch
  const std::uint32_t kIcp = 0xD3AC7B;
  w.field(kIcp, {0, 0, 0, 0, 0, 48, 0, 48, 0, 48, 0, 48});
  w.field(fx::id::IRD, fx::solidRows(48, 48));
  w.field(kIcp, {0, 48, 0, 0, 0, 48, 0, 48, 0, 48, 0, 48});
  w.field(fx::id::IRD, fx::Bytes(6 * 48, 0));
  w.field(fx::id::EII, fx::name8(""));
  w.endPage();
  w.endDocument();
  Rendered r;
  renderFirstPage(w.bytes(), r);
  // 48 pels at 240 per inch is a fifth of an inch: 144 page units.
  EXPECT_GT(r.share({720, 720, 144, 144}), 0.9);
  EXPECT_EQ(r.share({720 + 144, 720, 144, 144}), 0.0);
}

// Overlays that include themselves or each other, and a page that includes an
// overlay thousands of times, are drawn once each as far as they can be, with a
// warning: never an endless or exponential walk.
TEST(AfpRender, SelfIncludingOverlaysAreCutOff) {
  fx::AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("O1LOOP");
  w.beginOverlay("O1LOOP");
  w.rule(0, 0, 720, 40);
  w.includeOverlay("O1LOOP", 0, 0);
  w.includeOverlay("O1OTHER", 0, 0);
  w.includeOverlay("O1LOOP", 0, 0);
  w.endOverlay();
  w.endResource("O1LOOP");
  w.beginResource("O1OTHER");
  w.beginOverlay("O1OTHER");
  w.includeOverlay("O1LOOP", 0, 0);
  w.includeOverlay("O1OTHER", 0, 0);
  w.endOverlay();
  w.endResource("O1OTHER");
  w.endResourceGroup();
  w.beginDocument("D");
  w.beginPage("P1");
  for (int k = 0; k < 1500; ++k) w.includeOverlay("O1LOOP", 1440, 1440);
  w.endPage();
  w.endDocument();
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(w.bytes()), {}, &st);
  ASSERT_TRUE(doc) << st.message;
  Page page;
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  ASSERT_FALSE(page.warnings.empty());
  EXPECT_NE(page.warnings[0].find("includes itself"), std::string::npos) << page.warnings[0];
  EXPECT_LE(page.rules.size(), 1000u);
  EXPECT_GE(page.rules.size(), 1u);
}

// An object area turned on the page turns its image and its graphics with it.
TEST(AfpRender, TurnedObjectAreasTurnTheirContent) {
  struct Case { int rotation; Rect expected; };
  // Area of 1 x 0.5 inch with its origin at (2160, 2160) page units.
  for (auto c : {Case{0, {2160, 2160, 720, 360}}, Case{90, {1800, 2160, 360, 720}},
                 Case{180, {1440, 1800, 720, 360}}, Case{270, {2160, 1440, 360, 720}}}) {
    for (bool graphics : {false, true}) {
      SCOPED_TRACE(std::to_string(c.rotation) + (graphics ? " graphics" : " image"));
      fx::AfpWriter w;
      w.beginDocument("D");
      w.beginPage("P1");
      if (graphics) w.gocaFilledBox(4320, 4320, 1440, 720, 0x08, c.rotation);
      else w.iocaImage(4320, 4320, 1440, 720, 240, 120, fx::solidRows(240, 120), 0x03, 1, 240, c.rotation);
      w.endPage();
      w.endDocument();
      Rendered r;
      renderFirstPage(w.bytes(), r);
      EXPECT_GT(r.share(c.expected), 0.9);
      // All the ink is there: the page has as much ink as the expected area.
      Box whole{0, 0, r.surface.width(), r.surface.height()};
      Box b = toDevice(r.page, r.options, c.expected);
      double area = static_cast<double>((b.x1 - b.x0) * (b.y1 - b.y0));
      double pageInk = inkShare(r.surface, whole) * r.surface.width() * r.surface.height();
      EXPECT_NEAR(pageInk, area, area * 0.1);
    }
  }
}

}  // namespace
}  // namespace ostrell::afp
