// Documents of today's composition programs: data-object fonts (from the
// document, a resource folder or the system by full name), text decoded by the
// font's encoding in the four orientations, object containers of each image
// kind laid into their areas by Include Object with each mapping option, and
// containers that are damaged or of a kind that is not shown.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "outside/afp/afp_document.h"
#include "outside/afp/afp_extract.h"
#include "outside/afp/afp_outline.h"
#include "outside/afp/afp_render.h"
#include "outside/afp/afp_text.h"
#include "tests/support/afp/afp_fixture.h"

namespace ostrell::afp {
namespace {

namespace fx = ostrell::test::afp;
using Enc = fx::DataObjectFont::Encoding;

std::unique_ptr<Document> openBytes(const fx::Bytes& bytes, ResourceProvider* provider = nullptr) {
  OpenOptions o;
  o.resources = provider;
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(bytes), std::move(o), &st);
  EXPECT_TRUE(doc) << st.message;
  return doc;
}

Page loadFirst(Document& doc) {
  Page page;
  EXPECT_TRUE(doc.loadPage(0, page).ok());
  return page;
}

struct Surface {
  cairo_surface_t* s = nullptr;
  ~Surface() { if (s) cairo_surface_destroy(s); }
  Color at(int x, int y) const {
    auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    const std::uint32_t p = row[x];
    return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)};
  }
};

void render(const Page& page, double dpi, Surface& out) {
  RenderOptions o;
  o.dpi = dpi;
  int w, h;
  deviceSize(page, o, w, h);
  out.s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(out.s);
  renderPage(page, cr, o);
  ASSERT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_flush(out.s);
}

bool near(Color a, Color b, int tolerance = 40) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
const Color kWhite{255, 255, 255};

bool hasWarning(const Page& page, std::string_view words) {
  for (const auto& w : page.warnings)
    if (w.find(words) != std::string::npos) return true;
  return false;
}
std::string allWarnings(const Page& page) {
  std::string s;
  for (const auto& w : page.warnings) s += "[" + w + "] ";
  return s;
}

// ---- text in data-object fonts ----------------------------------------------------------

struct EncodingCase {
  const char* name;
  Enc encoding;
  std::string text;
};

fx::Bytes encodeText(const EncodingCase& c) {
  switch (c.encoding) {
    case Enc::Utf16: return fx::utf16be(c.text);
    case Enc::Utf8: return fx::Bytes(c.text.begin(), c.text.end());
    case Enc::SingleByte: return fx::ebcdic(c.text, 500);
  }
  return {};
}

TEST(AfpDataObjectFonts, TextIsDecodedByTheFontsEncodingInEveryOrientation) {
  const std::vector<EncodingCase> cases = {
      {"UTF-16BE", Enc::Utf16, "Continuing Health Coverage \u2014 Gr\u00F6\u00DFe \u03A9\u03BC\u03AD\u03B3\u03B1 \U0001D11E"},
      {"UTF-8", Enc::Utf8, "Continuing Health Coverage \u2014 Gr\u00F6\u00DFe \u03A9\u03BC\u03AD\u03B3\u03B1"},
      {"code page 500", Enc::SingleByte, "Gr\u00F6\u00DFe caf\u00E9 [12,50]"},
  };
  for (const auto& c : cases) {
    for (int orientation : {0, 90, 180, 270}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(orientation));
      fx::AfpWriter w;
      w.beginDocument("D");
      fx::DataObjectFont font{1, "DejaVu Sans", 240, c.encoding, 500};
      w.beginModernPage("P1", {font});
      w.text(fx::Ptoca().sto(orientation).scfl(1).amb(1440).ami(1440).trn(encodeText(c)));
      w.endPage();
      w.endDocument();
      auto doc = openBytes(w.bytes());
      ASSERT_TRUE(doc);
      Page page = loadFirst(*doc);
      EXPECT_TRUE(page.warnings.empty()) << allWarnings(page);
      ASSERT_EQ(page.text.size(), 1u);
      EXPECT_TRUE(page.text[0].outline);
      PageText text(page);
      EXPECT_EQ(text.text(), std::vector<std::string>{c.text});
      // Find gives the box of the found characters, starting at the run's first glyph.
      const std::string needle = c.text.substr(0, c.text.find(' '));
      auto found = text.find(needle, true);
      ASSERT_EQ(found.size(), 1u);
      const Glyph& g = page.text[0].glyphs[0];
      const Rect& box = found[0].box;
      EXPECT_GT(box.w * box.h, 0);
      EXPECT_TRUE(g.x >= box.x - 1 && g.x <= box.x + box.w + 1 && g.y >= box.y - 1 && g.y <= box.y + box.h + 1)
          << "glyph at " << g.x << "," << g.y << " box " << box.x << "," << box.y << " " << box.w << "x" << box.h;
    }
  }
}

// Broken sequences show as the undefined character and never reach past the text.
TEST(AfpDataObjectFonts, BrokenSequencesShowTheUndefinedCharacter) {
  struct Case { Enc encoding; fx::Bytes bytes; std::string expect; };
  for (const auto& c : {Case{Enc::Utf16, {0x00, 0x41, 0xD8, 0x00, 0x00, 0x42, 0x00}, "A?B?"},
                        Case{Enc::Utf8, {0x41, 0xC3, 0x28, 0xE2, 0x82, 0x42, 0xF0}, "A?(??B?"},
                        Case{Enc::Utf8, {0xC0, 0x80, 0x41}, "??A"}}) {
    fx::AfpWriter w;
    w.beginDocument("D");
    w.beginModernPage("P1", {fx::DataObjectFont{1, "DejaVu Sans", 240, c.encoding}});
    w.text(fx::Ptoca().scfl(1).amb(1440).ami(1440).trn(c.bytes));
    w.endPage();
    w.endDocument();
    OpenOptions o;
    o.undefinedCharacter = U'?';
    Status st;
    auto doc = Document::open(std::make_unique<MemoryPort>(w.bytes()), std::move(o), &st);
    ASSERT_TRUE(doc);
    Page page = loadFirst(*doc);
    EXPECT_EQ(PageText(page).text(), std::vector<std::string>{c.expect});
  }
}

class TempFolder {
 public:
  TempFolder() {
    path_ = std::filesystem::temp_directory_path() / ("afp-modern-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// The font the document carries (or its resource folder holds) is the one drawn,
// at the increments of its own metrics; nothing is said about it.
TEST(AfpDataObjectFonts, TheDocumentsOwnFontIsDrawnFromItsOutlines) {
  const fx::Bytes font = fx::trueTypeFontBytes();
  if (font.empty()) GTEST_SKIP() << "no free TrueType font installed";
  for (bool inGroup : {true, false}) {
    SCOPED_TRACE(inGroup ? "resource group" : "resource folder");
    TempFolder folder;
    fx::AfpWriter w;
    if (inGroup) {
      w.beginResourceGroup();
      w.containerResource("F1SAMPLE", fx::objtype::TrueType, font, "Ostrell Sample Mono");
      w.endResourceGroup();
    } else {
      std::ofstream(folder.path() / "Ostrell Sample Mono.ttf", std::ios::binary)
          .write(reinterpret_cast<const char*>(font.data()), static_cast<std::streamsize>(font.size()));
    }
    w.beginDocument("D");
    w.beginModernPage("P1", {fx::DataObjectFont{7, "Ostrell Sample Mono", 480}});
    w.text(fx::Ptoca().scfl(7).amb(2880).ami(1440).trn(fx::utf16be("\u2588\u2588 Ab")));
    w.endPage();
    w.endDocument();
    FolderResourceProvider provider({folder.path()});
    auto doc = openBytes(w.bytes(), &provider);
    ASSERT_TRUE(doc);
    Page page = loadFirst(*doc);
    EXPECT_TRUE(page.warnings.empty()) << allWarnings(page);
    ASSERT_EQ(page.text.size(), 1u);
    const TextRun& run = page.text[0];
    ASSERT_TRUE(run.outline);
    EXPECT_EQ(run.outline->family(), "DejaVu Sans Mono");
    EXPECT_DOUBLE_EQ(run.fontSize, 240);
    // A monospaced face: every increment is the face's own advance at the size.
    const double advance = run.outline->advance(U'A') * 240;
    ASSERT_GT(advance, 100);
    for (std::size_t k = 1; k < run.glyphs.size(); ++k)
      EXPECT_NEAR(run.glyphs[k].i - run.glyphs[k - 1].i, advance, 0.01);
    if (inGroup) {
      EXPECT_EQ(page.objects, std::vector<std::string>{"F1SAMPLE"});
    }
    // The full block fills the em above the baseline: ink inside, none before it.
    for (double dpi : {100.0, 200.0}) {
      Surface s;
      render(page, dpi, s);
      const double px = dpi / kUnitsPerInch;
      const Glyph& g = run.glyphs[0];
      EXPECT_FALSE(near(s.at(static_cast<int>((g.x + advance / 2) * px), static_cast<int>((g.y - 60) * px)), kWhite, 60));
      EXPECT_TRUE(near(s.at(static_cast<int>((g.x - 30) * px), static_cast<int>((g.y - 60) * px)), kWhite, 10));
    }
  }
}

// Faces by full name from the system: the named face or its declared
// metric-compatible stand-in quietly; anything else a face of the same class,
// named in the warnings of every page that maps it.
TEST(AfpDataObjectFonts, SystemFacesByFullName) {
  struct Case {
    const char* name;
    const char* family;  // the face expected, or null for a stand-in of the class
    bool bold;
    FaceRequest::Class kind;
  };
  for (const auto& c : {Case{"Arial", "Liberation Sans", false, FaceRequest::Class::Sans},
                        Case{"Arial Bold", "Liberation Sans", true, FaceRequest::Class::Sans},
                        Case{"Times New Roman", "Liberation Serif", false, FaceRequest::Class::Serif},
                        Case{"DejaVu Sans Mono", "DejaVu Sans Mono", false, FaceRequest::Class::Mono},
                        Case{"Segoe UI", nullptr, false, FaceRequest::Class::Sans},
                        Case{"Ostrell Garamond Bold", nullptr, true, FaceRequest::Class::Serif},
                        Case{"Ostrell Console", nullptr, false, FaceRequest::Class::Mono}}) {
    SCOPED_TRACE(c.name);
    fx::AfpWriter w;
    w.beginDocument("D");
    for (const char* p : {"P1", "P2"}) {
      w.beginModernPage(p, {fx::DataObjectFont{1, c.name, 240}});
      w.text(fx::Ptoca().scfl(1).amb(1440).ami(1440).trn(fx::utf16be("Plan")));
      w.endPage();
    }
    w.endDocument();
    auto doc = openBytes(w.bytes());
    ASSERT_TRUE(doc);
    for (std::size_t n = 0; n < 2; ++n) {
      Page page;
      ASSERT_TRUE(doc->loadPage(n, page).ok());
      ASSERT_EQ(page.text.size(), 1u);
      ASSERT_TRUE(page.text[0].outline);
      const OutlineFace& face = *page.text[0].outline;
      EXPECT_EQ(page.text[0].bold, c.bold);
      EXPECT_EQ(PageText(page).text(), std::vector<std::string>{"Plan"});
      if (c.family) {
        EXPECT_EQ(face.family(), c.family);
        EXPECT_EQ(face.fullName().find("Bold") != std::string::npos, c.bold) << face.fullName();
        EXPECT_TRUE(page.warnings.empty()) << allWarnings(page);
      } else {
        ASSERT_EQ(page.warnings.size(), 1u) << allWarnings(page);
        EXPECT_NE(page.warnings[0].find(c.name), std::string::npos) << page.warnings[0];
        EXPECT_NE(page.warnings[0].find(face.fullName()), std::string::npos) << page.warnings[0];
        const bool serif = face.family().find("Serif") != std::string::npos;
        const bool mono = face.family().find("Mono") != std::string::npos;
        EXPECT_EQ(serif, c.kind == FaceRequest::Class::Serif) << face.family();
        EXPECT_EQ(mono, c.kind == FaceRequest::Class::Mono) << face.family();
        if (n == 0) std::printf("[ info ] %s is shown with %s\n", c.name, face.fullName().c_str());
      }
    }
  }
}

// The descriptor's character rotation turns each character about its origin;
// its horizontal size widens it. The text reads the same.
TEST(AfpDataObjectFonts, CharacterRotationAndHorizontalSize) {
  fx::AfpWriter w;
  w.beginDocument("D");
  fx::DataObjectFont turned{1, "DejaVu Sans", 480};
  turned.rotation = 90;
  fx::DataObjectFont wide{2, "DejaVu Sans", 480};
  wide.horizontalTwips = 960;
  w.beginModernPage("P1", {turned, wide});
  w.text(fx::Ptoca().scfl(1).amb(2880).ami(1440).trn(fx::utf16be("█")));
  w.text(fx::Ptoca().scfl(2).amb(7200).ami(1440).trn(fx::utf16be("██")));
  w.endPage();
  w.endDocument();
  auto doc = openBytes(w.bytes());
  ASSERT_TRUE(doc);
  Page page = loadFirst(*doc);
  ASSERT_EQ(page.text.size(), 2u);
  EXPECT_EQ(page.text[0].characterRotation, 90);
  EXPECT_EQ(PageText(page).text(), (std::vector<std::string>{"█", "██"}));
  const Glyph& g = page.text[0].glyphs[0];
  const double em = 240;
  const double wideAdvance = page.text[1].glyphs[1].i - page.text[1].glyphs[0].i;
  EXPECT_NEAR(wideAdvance, 2 * page.text[1].outline->advance(U'█') * em, 0.01);
  for (double dpi : {100.0, 200.0}) {
    Surface s;
    render(page, dpi, s);
    auto at = [&](double x, double y) { return s.at(static_cast<int>(x * dpi / kUnitsPerInch), static_cast<int>(y * dpi / kUnitsPerInch)); };
    // Turned clockwise, the block lies right of its origin and below the baseline.
    EXPECT_FALSE(near(at(g.x + 0.3 * em, g.y + 0.2 * em), kWhite, 60));
    EXPECT_TRUE(near(at(g.x + 0.2 * em, g.y - 0.5 * em), kWhite, 10));
    // Twice as wide: the second block starts two of its widths in.
    const Glyph& w2 = page.text[1].glyphs[1];
    EXPECT_FALSE(near(at(w2.x + wideAdvance * 0.5, w2.y - 0.3 * em), kWhite, 60));
  }
}

// A Map Coded Font group may name a data-object font too (full name and font
// descriptor in place of a coded font); it maps beside a raster-era coded font.
TEST(AfpDataObjectFonts, MapCodedFontNamesADataObjectFont) {
  fx::AfpWriter w;
  w.beginDocument("D");
  w.field(fx::id::BPG, fx::name8("P1"));
  w.field(fx::id::BAG, fx::name8(""));
  fx::Bytes group;
  const fx::Bytes name = fx::utf16be("Arial Bold");
  group.insert(group.end(), {static_cast<std::uint8_t>(4 + name.size()), 0x02, 0xDE, 0x00});
  group.insert(group.end(), name.begin(), name.end());
  group.insert(group.end(), {16, 0x8B, 0x00, 0x20, 0x01, 0x18, 0x00, 0x00, 0, 0, 0, 3, 0, 1, 0, 0});  // 280/1440 inch
  group.insert(group.end(), {6, 0x50, 0x00, 0x00, 0x78, 0x07});  // UTF-8 text
  group.insert(group.end(), {4, 0x24, 0x05, 9});
  fx::Bytes mcf{0, static_cast<std::uint8_t>(2 + group.size())};
  mcf.insert(mcf.end(), group.begin(), group.end());
  w.field(fx::id::MCF, mcf);
  w.field(fx::id::EAG, fx::name8(""));
  const std::string text = "Caf\u00E9 \u2713";
  w.text(fx::Ptoca().scfl(9).amb(1440).ami(1440).trn(fx::Bytes(text.begin(), text.end())));
  w.endPage();
  w.endDocument();
  auto doc = openBytes(w.bytes());
  ASSERT_TRUE(doc);
  Page page = loadFirst(*doc);
  EXPECT_TRUE(page.warnings.empty()) << allWarnings(page);
  ASSERT_EQ(page.text.size(), 1u);
  ASSERT_TRUE(page.text[0].outline);
  EXPECT_EQ(page.text[0].outline->fullName(), "Liberation Sans Bold");
  EXPECT_DOUBLE_EQ(page.text[0].fontSize, 140);
  EXPECT_EQ(PageText(page).text(), std::vector<std::string>{text});
}

// ---- object containers ------------------------------------------------------------------

struct ImageKind {
  const char* name;
  int type;
  fx::Bytes data;
  Color color;
};

// Each kind is one inch by half an inch at the resolution it declares (a GIF,
// which declares none, at the 96 pixels an inch assumed for it).
std::vector<ImageKind> imageKinds() {
  return {
      {"JPEG", fx::objtype::Jpeg, fx::encodeJpegRgb(100, 50, 0, 70, 160, 100), {0, 70, 160}},
      {"PNG", fx::objtype::Png, fx::encodePng(100, 50, 200, 0, 0, 100), {200, 0, 0}},
      {"GIF", fx::objtype::Gif, fx::encodeGif(96, 48, 0, 150, 0), {0, 150, 0}},
      {"TIFF", fx::objtype::Tiff, fx::encodeTiffRgb(100, 50, 0, 0, 200, 100), {0, 0, 200}},
      {"PDF", fx::objtype::PdfPage, fx::onePagePdf(72, 36, 1, 0, 1), {255, 0, 255}},
  };
}

struct RectIn {
  double x, y, w, h;  // inches
};

// Samples a grid over the area: points well inside the expected image show
// its colour, points well outside it show the page.
void expectImageIn(const Page& page, double dpi, RectIn area, RectIn image, Color color) {
  Surface s;
  render(page, dpi, s);
  const double margin = 3 / dpi;  // inches
  int inside = 0;
  for (int gy = 0; gy < 16; ++gy) {
    for (int gx = 0; gx < 16; ++gx) {
      const double x = area.x + area.w * (gx + 0.5) / 16, y = area.y + area.h * (gy + 0.5) / 16;
      const bool in = x > image.x + margin && x < image.x + image.w - margin && y > image.y + margin &&
                      y < image.y + image.h - margin;
      const bool out = x < image.x - margin || x > image.x + image.w + margin || y < image.y - margin ||
                       y > image.y + image.h + margin;
      const Color got = s.at(static_cast<int>(x * dpi), static_cast<int>(y * dpi));
      if (in) {
        ++inside;
        EXPECT_TRUE(near(got, color)) << "at " << x << "," << y << " in: " << int(got.r) << "," << int(got.g) << "," << int(got.b);
      } else if (out) {
        EXPECT_TRUE(near(got, kWhite, 10)) << "at " << x << "," << y << " out: " << int(got.r) << "," << int(got.g) << "," << int(got.b);
      }
    }
  }
  EXPECT_GT(inside, 0);
}

TEST(AfpObjectContainers, IncludedImagesLandInTheirAreasByMappingOption) {
  struct MappingCase {
    const char* name;
    std::uint8_t option;
    RectIn image;  // where a 1 x 0.5 inch image lands in the 2 x 2 inch area at (1, 1)
  };
  const MappingCase mappings[] = {
      {"scale to fit", fx::mapping::ScaleToFit, {1, 1.5, 2, 1}},
      {"centre and trim", fx::mapping::CentreAndTrim, {1.5, 1.75, 1, 0.5}},
      {"position", fx::mapping::Position, {1, 1, 1, 0.5}},
      {"scale to fill", fx::mapping::ScaleToFill, {1, 1, 2, 2}},
  };
  for (const auto& kind : imageKinds()) {
    fx::AfpWriter w;
    w.beginResourceGroup();
    w.containerResource("I1IMAGE", kind.type, kind.data);
    w.endResourceGroup();
    w.beginDocument("D");
    for (const auto& m : mappings) {
      w.beginModernPage("P", {});
      w.includeObject("I1IMAGE", 1440, 1440, 2880, 2880, m.option);
      w.endPage();
    }
    w.endDocument();
    auto doc = openBytes(w.bytes());
    ASSERT_TRUE(doc);
    for (std::size_t n = 0; n < std::size(mappings); ++n) {
      SCOPED_TRACE(std::string(kind.name) + ", " + mappings[n].name);
      Page page;
      ASSERT_TRUE(doc->loadPage(n, page).ok());
      EXPECT_TRUE(page.warnings.empty()) << allWarnings(page);
      ASSERT_EQ(page.images.size(), 1u);
      EXPECT_EQ(page.objects, std::vector<std::string>{"I1IMAGE"});
      for (double dpi : {100.0, 200.0}) expectImageIn(page, dpi, {1, 1, 2, 2}, mappings[n].image, kind.color);
    }
  }
}

// A trimmed image stays inside its area; a turned area turns the image; a
// container inline on the page lands by its own environment.
TEST(AfpObjectContainers, TrimRotationAndInlineContainers) {
  const fx::Bytes png = fx::encodePng(200, 100, 200, 0, 0, 100);  // 2 x 1 inches
  fx::AfpWriter w;
  w.beginResourceGroup();
  w.containerResource("I1WIDE", fx::objtype::Png, png);
  w.endResourceGroup();
  w.beginDocument("D");
  w.beginModernPage("P1", {});
  w.includeObject("I1WIDE", 1440, 1440, 720, 360, fx::mapping::Position);             // 0.5 x 0.25 in of it
  w.includeObject("I1WIDE", 5760, 1440, 1440, 720, fx::mapping::ScaleToFill, 90);     // turned clockwise
  w.containerOnPage(1440, 7200, 2880, 2880, fx::objtype::Png, png, fx::mapping::ScaleToFit);
  w.endPage();
  w.endDocument();
  auto doc = openBytes(w.bytes());
  ASSERT_TRUE(doc);
  Page page = loadFirst(*doc);
  EXPECT_TRUE(page.warnings.empty()) << allWarnings(page);
  ASSERT_EQ(page.images.size(), 3u);
  const Color red{200, 0, 0};
  for (double dpi : {100.0, 200.0}) {
    expectImageIn(page, dpi, {1, 1, 1.5, 0.75}, {1, 1, 0.5, 0.25}, red);
    // The area's x axis runs down the page from (4, 1), its y axis to the left.
    expectImageIn(page, dpi, {2.5, 0.75, 2, 2.5}, {3.5, 1, 0.5, 1}, red);
    expectImageIn(page, dpi, {1, 5, 2, 2}, {1, 5.5, 2, 1}, red);
  }
}

// An overlay includes objects at its own origin; Include Object of a page
// segment draws the segment.
TEST(AfpObjectContainers, IncludedFromOverlaysAndOfPageSegments) {
  fx::AfpWriter w;
  w.beginResourceGroup();
  w.containerResource("I1LOGO", fx::objtype::Png, fx::encodePng(100, 50, 200, 0, 0, 100));
  w.beginResource("O1LOGO");
  w.beginOverlay("O1LOGO");
  w.includeObject("I1LOGO", 720, 720, 0, 0, fx::mapping::Position);
  w.endOverlay();
  w.endResource("O1LOGO");
  w.beginResource("S1BOX");
  w.beginSegment("S1BOX");
  w.gocaFilledBox(0, 0, 1440, 720);
  w.endSegment();
  w.endResource("S1BOX");
  w.endResourceGroup();
  w.beginDocument("D");
  w.beginModernPage("P1", {});
  w.includeOverlay("O1LOGO", 2880, 2880);
  w.includeObject("S1BOX", 1440, 8640, 0, 0, fx::mapping::Position, 0, 0x5F);
  w.endPage();
  w.endDocument();
  auto doc = openBytes(w.bytes());
  ASSERT_TRUE(doc);
  Page page = loadFirst(*doc);
  EXPECT_TRUE(page.warnings.empty()) << allWarnings(page);
  EXPECT_EQ(page.segments, std::vector<std::string>{"S1BOX"});
  ASSERT_EQ(page.images.size(), 1u);
  for (double dpi : {100.0, 200.0}) {
    expectImageIn(page, dpi, {2.25, 2.25, 1.5, 1}, {2.5, 2.5, 1, 0.5}, {200, 0, 0});
    expectImageIn(page, dpi, {0.75, 5.75, 1.5, 1}, {1, 6, 1, 0.5}, {0, 0, 0});
  }
}

// Containers that cannot be shown leave their areas empty and say why; the page
// still loads and paints.
TEST(AfpObjectContainers, DamagedOrUnknownObjectsLeaveTheirAreasEmpty) {
  const fx::Bytes jpeg = fx::encodeJpegRgb(100, 50, 0, 70, 160, 100);
  fx::Bytes pngJunk = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3};
  struct Case {
    const char* name;
    int type;
    fx::Bytes data;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"unknown kind", fx::objtype::Eps, {'%', '!', 'P', 'S'}, "kind that is not shown"},
      {"damaged PNG", fx::objtype::Png, pngJunk, "not shown"},
      {"cut JPEG", fx::objtype::Jpeg, fx::Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)),
       "not shown"},
      {"empty", fx::objtype::Gif, {}, "not shown"},
      {"PDF without a page", fx::objtype::PdfPage, {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'}, "not shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fx::AfpWriter w;
    w.beginResourceGroup();
    w.containerResource("X1OBJECT", c.type, c.data);
    w.endResourceGroup();
    w.beginDocument("D");
    w.beginModernPage("P1", {});
    w.includeObject("X1OBJECT", 1440, 1440, 2880, 2880, fx::mapping::ScaleToFit);
    w.endPage();
    w.endDocument();
    auto doc = openBytes(w.bytes());
    ASSERT_TRUE(doc);
    Page page = loadFirst(*doc);
    EXPECT_TRUE(page.images.empty());
    EXPECT_TRUE(hasWarning(page, "X1OBJECT")) << allWarnings(page);
    EXPECT_TRUE(hasWarning(page, c.warning)) << allWarnings(page);
    Surface s;
    render(page, 50, s);
    EXPECT_TRUE(near(s.at(100, 100), kWhite, 0));
  }
  // Named but nowhere, and an inline container cut before its end.
  fx::AfpWriter w;
  w.beginDocument("D");
  w.beginModernPage("P1", {});
  w.includeObject("X1NONE", 1440, 1440, 2880, 2880, fx::mapping::ScaleToFit);
  w.field(fx::id::BOC, [] { fx::Bytes b = fx::name8("X1CUT"); b.insert(b.end(), {0, 0}); return b; }());
  w.field(fx::id::OCD, fx::Bytes(jpeg.begin(), jpeg.begin() + 100));
  w.endPage();
  w.endDocument();
  auto doc = openBytes(w.bytes());
  ASSERT_TRUE(doc);
  Page page = loadFirst(*doc);
  EXPECT_TRUE(page.images.empty());
  EXPECT_TRUE(hasWarning(page, "X1NONE not found")) << allWarnings(page);
  EXPECT_TRUE(hasWarning(page, "X1CUT")) << allWarnings(page);
}

// Any cut or damaged byte of a modern document reads, paints and finds without
// reading outside its data (the sanitizers watch).
TEST(AfpObjectContainers, CutAndDamagedDocumentsNeverReadOutOfBounds) {
  const fx::Bytes whole = fx::modernDocument(false);
  auto exercise = [](const fx::Bytes& bytes) {
    Status st;
    auto doc = Document::open(std::make_unique<MemoryPort>(bytes), {}, &st);
    if (!doc) return;
    for (std::size_t n = 0; n < doc->pageCount(); ++n) {
      Page page;
      if (!doc->loadPage(n, page).ok()) continue;
      PageText text(page);
      (void)text.find("Plan", false);
      // A damaged page size can ask for more pixels than a surface holds.
      int w = 0, h = 0;
      RenderOptions small;
      small.dpi = 12;
      deviceSize(page, small, w, h);
      if (w <= 0 || h <= 0 || w > 4000 || h > 4000) continue;
      Surface s;
      render(page, 12, s);
    }
  };
  for (std::size_t cut = 0; cut < whole.size(); cut += 13) exercise(fx::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
  for (std::size_t at = 0; at < whole.size(); at += 17) {
    fx::Bytes damaged = whole;
    damaged[at] ^= 0xA5;
    exercise(damaged);
  }
}

// ---- the letter -------------------------------------------------------------------------

TEST(AfpModernLetter, ReadsWithItsOwnCharactersLogoAndFonts) {
  auto doc = openBytes(fx::modernDocument(false));
  ASSERT_TRUE(doc);
  Page page = loadFirst(*doc);
  const auto lines = PageText(page).text();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Continuing Health Coverage");
  EXPECT_NE(lines[1].find("Plan"), std::string::npos);
  EXPECT_NE(lines[1].find("Coverage"), std::string::npos);
  EXPECT_EQ(lines[2], "Gr\u00F6\u00DFe \u2014 \u03A9\u03BC\u03AD\u03B3\u03B1 \u2713 12,345.67 \u20AC");
  EXPECT_EQ(PageText(page).find("health coverage", false).size(), 1u);
  // Only the face the system lacks is worth a warning.
  ASSERT_EQ(page.warnings.size(), 1u) << allWarnings(page);
  EXPECT_NE(page.warnings[0].find("Segoe UI"), std::string::npos);
  ASSERT_EQ(page.images.size(), 1u);
  // The logo, 1 x 0.5 inch at 96 dpi, fits its 1 x 0.5 inch area at (0.75, 0.5).
  expectImageIn(page, 100, {0.75, 0.5, 1, 0.5}, {0.75, 0.5, 1, 0.5}, {0, 70, 160});
}

// Extracted pages carry the containers and fonts they use and read the same.
TEST(AfpModernLetter, ExtractedPagesKeepTheirObjectsAndFonts) {
  if (fx::trueTypeFontBytes().empty()) GTEST_SKIP() << "no free TrueType font installed";
  auto doc = openBytes(fx::modernDocument(true));
  ASSERT_TRUE(doc);
  Page before = loadFirst(*doc);
  EXPECT_EQ(before.warnings.size(), 1u) << allWarnings(before);
  Extractor ex(*doc);
  ASSERT_TRUE(ex.addPage(0).ok());
  VectorSink sink;
  ASSERT_TRUE(ex.finish(sink).ok());
  auto copy = openBytes(sink.data);
  ASSERT_TRUE(copy);
  Page after = loadFirst(*copy);
  EXPECT_EQ(PageText(after).text(), PageText(before).text());
  EXPECT_EQ(after.warnings, before.warnings);
  ASSERT_EQ(after.images.size(), 1u);
  ASSERT_EQ(after.text.size(), before.text.size());
  EXPECT_EQ(after.text.back().outline->family(), "DejaVu Sans Mono");
}

}  // namespace
}  // namespace ostrell::afp
