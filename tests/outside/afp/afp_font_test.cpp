// Fonts and characters of documents made by other programs: graphic character
// ids (Unicode and registered), font character sets in every metric unit base
// with raster patterns or without, both font map formats, all four text
// orientations; the page text, find boxes and the ink of each run.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "outside/afp/afp_codec.h"
#include "outside/afp/afp_document.h"
#include "outside/afp/afp_render.h"
#include "outside/afp/afp_text.h"
#include "tests/support/afp/afp_fixture.h"

namespace ostrell::afp {
namespace {

namespace fx = ostrell::test::afp;

std::string unicodeId(char32_t c) {
  char id[16];
  std::snprintf(id, sizeof id, "UNIC%04X", static_cast<unsigned>(c));
  return id;
}

bool printable(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c != 0xFFFD; }

TEST(AfpCharacterIds, UnicodeAndRegisteredIdsNameTheirCharacters) {
  struct Case { const char* id; char32_t ch; };
  for (auto c : {Case{"UNIC2014", 0x2014}, Case{"UNIC00e9", 0xE9}, Case{"UNICFB01", 0xFB01}, Case{"UNIC232A  ", 0x232A},
                 Case{"UNIC", 0}, Case{"UNICZZZZ", 0}, Case{"UNICD800", 0}, Case{"XX010000", 0},
                 Case{"LA010000", U'a'}, Case{"LA150000", 0xE2}, Case{"LA160000", 0xC2}, Case{"SP010000", U' '},
                 Case{"SP300000", 0xA0}, Case{"SM060000", U'['}, Case{"SC040000", 0xA2}, Case{"ND100000", U'0'},
                 Case{"SM520000", 0xA9}, Case{"SF140000", 0x2591}, Case{"SF100000", 0x2500}, Case{"SM900000", 0x2014},
                 Case{"GA020000", 0x391}, Case{"GO310000", 0x3C9}}) {
    EXPECT_EQ(characterOfId(c.id), c.ch) << c.id;
  }
}

// Every character of the code pages the system converts has a registered id
// that names it again, so a code page naming its code points by those ids reads
// as the code page's own table does.
TEST(AfpCharacterIds, RegisteredIdsCoverTheConvertedCodePages) {
  for (int cpgid : {500, 37, 273, 1047, 850}) {
    const CodePageTable& table = codePageTable(cpgid);
    std::string missing;
    for (int b = 0; b < 256; ++b) {
      const char32_t c = table[b];
      if (!printable(c)) continue;
      const std::string id = idOfCharacter(c);
      if (id.empty() || characterOfId(id) != c) missing += " " + std::to_string(b);
    }
    EXPECT_EQ(missing, "") << "code page " << cpgid;
  }
}

// A custom code page (65535) names its code points by ids that disagree with
// code page 500's table: the ids win; a code point it does not name reads
// through the code page's number.
TEST(AfpCharacterIds, CodePageEntriesDecideTheCharacter) {
  fx::AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("T1CUSTOM");
  w.codePage("T1CUSTOM", 65535,
             {{0xC1, "LZ020000"}, {0x42, "UNIC2014"}, {0x43, "UNIC2212"}, {0x44, "UNICFB01"}, {0x45, "UNIC232A"},
              {0x46, "NOSUCHID"}});
  w.endResource("T1CUSTOM");
  w.beginResource("T1V10037");
  w.codePage("T1V10037", 37, {{0xC1, "LA020000"}});
  w.endResource("T1V10037");
  w.endResourceGroup();
  w.beginDocument("D");
  w.beginPage("P1", 12240, 15840, {fx::FontMap(1, "C0H20000", "T1CUSTOM", 200), fx::FontMap(2, "C0H20000", "T1V10037", 200)});
  w.text(fx::Ptoca().scfl(1).amb(1440).ami(1440).trn({0xC1, 0x42, 0x43, 0x44, 0x45, 0xC2}));
  w.text(fx::Ptoca().scfl(2).amb(2880).ami(1440).trn({0xC1, 0x4A, 0x46}));
  w.endPage();
  w.endDocument();
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(w.bytes()), {}, &st);
  ASSERT_TRUE(doc) << st.message;
  Page page;
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  auto lines = PageText(page).text();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Z\u2014\u2212\uFB01\u232AB");
  // Code page 037 by number: 0x4A is the cent sign, 0x46 is a-tilde there.
  EXPECT_EQ(lines[1], "A\u00A2\u00E3");
  EXPECT_EQ(PageText(page).find("\u2014\u2212", true).size(), 1u);
}

// Entries that carry Unicode values (entry length X'FE' in the control): the
// value names the character, an entry without one goes by its id.
TEST(AfpCharacterIds, EntriesWithUnicodeValues) {
  fx::AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("T1UNIVAL");
  w.field(fx::id::BCP, fx::name8("T1UNIVAL"));
  fx::Bytes cpc = fx::name8("SP010000");
  cpc.insert(cpc.end(), {0x00, 0xFE, 0x00, 0x00, 0x00});
  w.field(fx::id::CPC, cpc);
  fx::Bytes cpi = fx::name8("NOSUCHID");
  cpi.insert(cpi.end(), {0x00, 0xC1, 1, 0x00, 0x00, 0x26, 0x03});
  fx::Bytes plain = fx::name8("LA010000");
  plain.insert(plain.end(), {0x00, 0xC2, 0});
  cpi.insert(cpi.end(), plain.begin(), plain.end());
  fx::Bytes cut = fx::name8("UNIC00E9");
  cut.insert(cut.end(), {0x00, 0xC3, 9});  // claims nine values that are not there
  cpi.insert(cpi.end(), cut.begin(), cut.end());
  w.field(fx::id::CPI, cpi);
  w.field(fx::id::ECP, fx::name8("T1UNIVAL"));
  w.endResource("T1UNIVAL");
  w.endResourceGroup();
  w.beginDocument("D");
  w.beginPage("P1", 12240, 15840, {fx::FontMap(1, "C0H20000", "T1UNIVAL", 200)});
  w.text(fx::Ptoca().scfl(1).amb(1440).ami(1440).trn({0xC1, 0xC2, 0xC3}));
  w.endPage();
  w.endDocument();
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(w.bytes()), {}, &st);
  ASSERT_TRUE(doc) << st.message;
  Page page;
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  EXPECT_EQ(PageText(page).text(), std::vector<std::string>{"\u2603a\u00E9"});
}

// ---- a table of documents ---------------------------------------------------------------

struct FontCase {
  const char* name;
  int unitBase;     // 0 per 10 inches, 1 per 10 centimetres, 2 relative
  bool raster;      // patterns, or metrics only (system face)
  bool unicodeIds;  // UNICxxxx ids, or registered ones
  int mapFormat;
  int orientation;
  std::vector<std::u32string> firstLine;  // runs placed apart on one baseline
  std::u32string secondLine;
};

const std::vector<std::u32string> kUnicodeRuns = {U"plain", U"\uFB01le\u2014x", U"a\u2212b\u232A"};
const std::vector<std::u32string> kSubstitutedRuns = {U"plain", U"\uFB01le\u2014x", U"a\u2212b"};
const std::vector<std::u32string> kRegisteredRuns = {U"fa\u00E7ade", U"[\u00C4\u00D6\u00DC]", U"\u00BD\u00B5m"};

std::vector<FontCase> fontCases() {
  return {
      {"fixed inch, raster, registered, format 2", 0, true, false, 2, 0, kRegisteredRuns, U"Groff"},
      {"fixed cm, raster, Unicode, format 1, 90", 1, true, true, 1, 90, kUnicodeRuns, U"output."},
      {"relative, raster, Unicode, format 1", 2, true, true, 1, 0, kUnicodeRuns, U"mixed"},
      {"relative, raster, registered, format 2, 180", 2, true, false, 2, 180, kRegisteredRuns, U"now"},
      {"relative, system face, Unicode, format 2, 270", 2, false, true, 2, 270, kSubstitutedRuns, U"Groff"},
      {"fixed inch, system face, registered, format 1", 0, false, false, 1, 0, kRegisteredRuns, U"text"},
      {"fixed cm, system face, Unicode, format 1, 180", 1, false, true, 1, 180, kSubstitutedRuns, U"x\u2014a"},
      {"relative, raster, Unicode, format 2, 270", 2, true, true, 2, 270, kUnicodeRuns, U"now"},
  };
}

// Pattern sizes in pels at 240 per inch (3 page units a pel): widths differ
// from the system face's so that borrowed widths would show.
struct CharShape { int width, height, increment; };
CharShape shapeOf(std::size_t k, bool raster) {
  const int w = 16 + static_cast<int>(k % 3) * 5, h = 20 + static_cast<int>(k % 2) * 6;
  return {w, h, w + (raster ? 6 : 16)};
}

struct RunPlan {
  std::u32string text;
  double i = 0, b = 0;  // start and baseline, page units, in the run's own orientation
  double length = 0;    // sum of the increments
  double inkLength = 0;  // to the last pattern's right edge
  double height = 0;    // tallest pattern
};

struct Built {
  fx::Bytes bytes;
  std::vector<RunPlan> runs;
};

Built buildCase(const FontCase& c) {
  std::map<char32_t, std::uint8_t> codes;
  std::vector<std::pair<std::uint8_t, std::string>> cpMap;
  std::vector<fx::AfpWriter::RasterChar> chars;
  std::vector<std::u32string> all = c.firstLine;
  all.push_back(c.secondLine);
  for (const auto& run : all)
    for (char32_t ch : run) {
      if (codes.count(ch)) continue;
      const auto code = static_cast<std::uint8_t>(0x41 + codes.size());
      codes[ch] = code;
      const std::string id = c.unicodeIds ? unicodeId(ch) : idOfCharacter(ch);
      cpMap.emplace_back(code, id);
      const CharShape s = shapeOf(chars.size(), c.raster);
      chars.push_back({id, s.width, s.height, s.increment});
    }
  fx::AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("T1TESTCP");
  w.codePage("T1TESTCP", 65535, cpMap);
  w.endResource("T1TESTCP");
  w.beginResource("C0HTEST1");
  fx::AfpWriter::CharacterSetOptions o;
  o.unitBase = c.unitBase;
  o.patterns = c.raster;
  w.characterSet("C0HTEST1", 100, chars, o);
  w.endResource("C0HTEST1");
  w.endResourceGroup();
  w.beginDocument("D");
  fx::FontMap font(7, "C0HTEST1", "T1TESTCP", 200);
  font.format = c.mapFormat;
  w.beginPage("P1", 12240, 15840, {font});
  Built out;
  fx::Ptoca p;
  p.scfl(7).sto(c.orientation);
  auto place = [&](const std::u32string& text, int iTwips, int bTwips) {
    RunPlan plan;
    plan.text = text;
    plan.i = iTwips / 2.0;
    plan.b = bTwips / 2.0;
    fx::Bytes bytes;
    for (std::size_t k = 0; k < text.size(); ++k) {
      const std::uint8_t code = codes.at(text[k]);
      bytes.push_back(code);
      const CharShape s = shapeOf(static_cast<std::size_t>(code - 0x41), c.raster);
      if (k + 1 == text.size()) plan.inkLength = plan.length + s.width * 3;
      plan.length += s.increment * 3;
      plan.height = std::max(plan.height, s.height * 3.0);
    }
    p.amb(bTwips).ami(iTwips).trn(bytes);
    out.runs.push_back(plan);
    return plan.length;
  };
  // Runs placed by absolute moves, a blank's width and more apart.
  int at = 1440;
  for (const auto& run : c.firstLine) at += static_cast<int>(place(run, at, 2880) * 2) + 120;
  place(c.secondLine, 1440, 3600);
  w.text(p);
  w.endPage();
  w.endDocument();
  out.bytes = w.bytes();
  return out;
}

// A rectangle given along and across a run of the orientation, on the page
// (the text space is the whole page: 6120 x 7920 page units).
Rect onPage(int orientation, double i0, double i1, double b0, double b1) {
  const double W = 6120, H = 7920;
  auto at = [&](double i, double b) -> std::pair<double, double> {
    switch (orientation) {
      case 90: return {W - b, i};
      case 180: return {W - i, H - b};
      case 270: return {b, H - i};
      default: return {i, b};
    }
  };
  auto [xa, ya] = at(i0, b0);
  auto [xb, yb] = at(i1, b1);
  return {std::min(xa, xb), std::min(ya, yb), std::fabs(xb - xa), std::fabs(yb - ya)};
}

struct Pixels {
  cairo_surface_t* s = nullptr;
  ~Pixels() { if (s) cairo_surface_destroy(s); }
  bool ink(int x, int y) const {
    auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    std::uint32_t p = row[x];
    return ((p >> 16) & 0xFF) < 200 || ((p >> 8) & 0xFF) < 200 || (p & 0xFF) < 200;
  }
};

TEST(AfpFonts, DocumentsFromOtherProgramsReadAndDrawAsWritten) {
  constexpr double kDpi = 120, kPx = 720 / kDpi;  // page units a pixel
  for (const auto& c : fontCases()) {
    SCOPED_TRACE(c.name);
    Built built = buildCase(c);
    Status st;
    auto doc = Document::open(std::make_unique<MemoryPort>(built.bytes), {}, &st);
    ASSERT_TRUE(doc) << st.message;
    Page page;
    ASSERT_TRUE(doc->loadPage(0, page).ok());
    EXPECT_TRUE(page.warnings.empty()) << page.warnings[0];
    ASSERT_FALSE(page.text.empty());
    EXPECT_EQ(static_cast<bool>(page.text[0].raster), c.raster);
    EXPECT_NEAR(page.text[0].fontSize, 100, 0.01);

    // The page text, character by character.
    PageText text(page);
    std::u32string first;
    for (const auto& run : c.firstLine) first += (first.empty() ? U"" : U" ") + run;
    ASSERT_EQ(text.lines().size(), 2u);
    EXPECT_EQ(text.lines()[0].text, first);
    EXPECT_EQ(text.lines()[1].text, c.secondLine);

    // Find gives the written run's box: its increments along, the line across.
    for (const auto& run : built.runs) {
      auto found = text.find(u32ToUtf8(run.text), true);
      ASSERT_EQ(found.size(), 1u) << u32ToUtf8(run.text);
      Rect want = onPage(c.orientation, run.i, run.i + run.length, run.b - 80, run.b + 25);
      EXPECT_NEAR(found[0].box.x, want.x, 1.5) << u32ToUtf8(run.text);
      EXPECT_NEAR(found[0].box.y, want.y, 1.5) << u32ToUtf8(run.text);
      EXPECT_NEAR(found[0].box.w, want.w, 1.5) << u32ToUtf8(run.text);
      EXPECT_NEAR(found[0].box.h, want.h, 1.5) << u32ToUtf8(run.text);
    }

    // The ink of each run stays in its box; the boxes (and so the runs' ink) are apart.
    RenderOptions o;
    o.dpi = kDpi;
    int w, h;
    deviceSize(page, o, w, h);
    Pixels px;
    px.s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(px.s);
    renderPage(page, cr, o);
    cairo_destroy(cr);
    cairo_surface_flush(px.s);
    struct Box { int x0, y0, x1, y1; };
    std::vector<Box> boxes;
    for (const auto& run : built.runs) {
      // Patterns sit on the baseline; the system face reaches below it and past the increments a little.
      Rect r = c.raster ? onPage(c.orientation, run.i, run.i + run.inkLength, run.b - run.height, run.b)
                        : onPage(c.orientation, run.i - 10, run.i + run.length + 10, run.b - 90, run.b + 30);
      const int pad = 2;
      boxes.push_back({static_cast<int>(std::floor(r.x / kPx)) - pad, static_cast<int>(std::floor(r.y / kPx)) - pad,
                       static_cast<int>(std::ceil((r.x + r.w) / kPx)) + pad, static_cast<int>(std::ceil((r.y + r.h) / kPx)) + pad});
    }
    for (std::size_t a = 0; a < boxes.size(); ++a)
      for (std::size_t b = a + 1; b < boxes.size(); ++b) {
        const bool overlap = boxes[a].x0 < boxes[b].x1 && boxes[b].x0 < boxes[a].x1 && boxes[a].y0 < boxes[b].y1 &&
                             boxes[b].y0 < boxes[a].y1;
        EXPECT_FALSE(overlap) << "runs " << a << " and " << b;
      }
    std::vector<int> inkIn(boxes.size(), 0);
    int stray = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!px.ink(x, y)) continue;
        bool inside = false;
        for (std::size_t k = 0; k < boxes.size(); ++k)
          if (x >= boxes[k].x0 && x < boxes[k].x1 && y >= boxes[k].y0 && y < boxes[k].y1) {
            ++inkIn[k];
            inside = true;
          }
        stray += inside ? 0 : 1;
      }
    EXPECT_EQ(stray, 0);
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      const double area = static_cast<double>(boxes[k].x1 - boxes[k].x0) * (boxes[k].y1 - boxes[k].y0);
      // Solid patterns fill most of their box; system-face letters a fair part of it.
      EXPECT_GT(inkIn[k] / area, c.raster ? 0.35 : 0.04) << "run " << k;
    }
  }
}

// A run whose neighbour is placed over its end (widths that do not fit the
// places) reads run by run, in the order of the data stream, never interleaved.
TEST(AfpFonts, OverlappingRunsKeepTheirStreamOrder) {
  fx::AfpWriter w;
  w.beginDocument("D");
  w.beginPage("P1");
  w.text(fx::Ptoca().scfl(1).amb(1440).ami(1440).text("plain").ami(1500).text("text").ami(1560).text("mixed"));
  w.text(fx::Ptoca().scfl(1).amb(2880).ami(3000).text("Groff").ami(1440).text("output.").ami(2000).text("now"));
  w.endPage();
  w.endDocument();
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(w.bytes()), {}, &st);
  ASSERT_TRUE(doc) << st.message;
  Page page;
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  PageText text(page);
  auto lines = text.text();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "plaintextmixed");
  // "output." is apart from "Groff" (placed to its right): position order; "now" overlaps "output.".
  EXPECT_EQ(lines[1], "output.now Groff");
  auto found = text.find("textmixed", true);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].box.x, 750, 1);
  // Selection walks the same order.
  EXPECT_EQ(text.between({found[0].line, found[0].start}, {found[0].line, found[0].start + 3}), "text");
}

}  // namespace
}  // namespace ostrell::afp

namespace ostrell::afp {
namespace {

// Patterns at 300 pels per inch with relative metrics; the fi ligature has an
// id in the code page but no pattern in the character set, so it is drawn with
// the system face where the text puts it, and the patterns around it stay.
TEST(AfpFonts, CharactersWithoutPatternsShowInTheSystemFace) {
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(fx::fontsDocument()), {}, &st);
  ASSERT_TRUE(doc) << st.message;
  Page page;
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  ASSERT_FALSE(page.text.empty());
  ASSERT_TRUE(page.text[0].raster);
  EXPECT_DOUBLE_EQ(page.text[0].raster->pelsPerInch, 300);
  const auto& glyphs = page.text[0].glyphs;
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_GE(glyphs[0].raster, 0);
  EXPECT_EQ(glyphs[3].raster, -1);
  EXPECT_NEAR(glyphs[1].x - glyphs[0].x, 26 * 2.4, 0.5);  // 26 pels at 300 per inch
  EXPECT_NEAR(glyphs[3].x - glyphs[0].x, (26 + 28 + 42) * 2.4, 1);
  EXPECT_EQ(PageText(page).text(), std::vector<std::string>{"ab\u2014\uFB01 ba"});

  RenderOptions o;
  o.dpi = 100;
  int w, h;
  deviceSize(page, o, w, h);
  Pixels px;
  px.s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(px.s);
  renderPage(page, cr, o);
  cairo_destroy(cr);
  cairo_surface_flush(px.s);
  auto inkCount = [&](double x0, double x1, double y0, double y1) {
    int n = 0;
    for (int y = static_cast<int>(y0 * o.dpi / 720); y < static_cast<int>(y1 * o.dpi / 720); ++y)
      for (int x = static_cast<int>(x0 * o.dpi / 720); x < static_cast<int>(x1 * o.dpi / 720); ++x) n += px.ink(x, y);
    return n;
  };
  const double fiAt = glyphs[3].x, base = glyphs[3].y;
  EXPECT_GT(inkCount(fiAt, fiAt + 50, base - 70, base), 10);
  // The 'a' pattern: 20 x 24 pels at 300 per inch, 48 x 57.6 page units, on the baseline.
  EXPECT_GT(inkCount(glyphs[0].x + 5, glyphs[0].x + 43, base - 52, base - 5), 25);  // nearly all of its 5 x 6 pixels
}

}  // namespace
}  // namespace ostrell::afp
