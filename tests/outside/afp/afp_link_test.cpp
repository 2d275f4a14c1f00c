// Link marks: the areas of a page that lead to another page, document or
// program, as the page model gives them; and link fields that are damaged.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "outside/afp/afp_document.h"
#include "tests/support/afp/afp_fixture.h"

namespace ostrell::afp {
namespace {

namespace fx = ostrell::test::afp;

std::unique_ptr<Document> openLinked(const std::vector<std::uint8_t>& bytes) {
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(bytes), OpenOptions{}, &st);
  EXPECT_TRUE(doc) << st.message;
  return doc;
}

// Three pages; the first carries `links` (positions in 1/1440 inch) and some text.
fx::Bytes linkedDocument(const std::vector<std::pair<std::array<int, 4>, fx::LinkTarget>>& links,
                         std::uint8_t linkType = 0x01) {
  fx::AfpWriter w;
  w.beginDocument("LINKS");
  for (int p = 1; p <= 3; ++p) {
    w.beginPage("PAGE000" + std::to_string(p));
    w.textAt(1440, 1440, "Page " + std::to_string(p));
    if (p == 1)
      for (const auto& [a, target] : links) w.link(a[0], a[1], a[2], a[3], target, linkType);
    w.endPage();
  }
  w.endDocument();
  return w.bytes();
}

TEST(AfpLinks, MarksCarryTheirAreaAndTarget) {
  const struct {
    fx::LinkTarget target;
    std::int32_t page;
  } cases[] = {
      {{"To the end", "", "", "PAGE0003"}, 3},         // a page of this document by name
      {{"", "", "", "", 11}, 12},                      // by position, even past the last page
      {{"", "", "", "NOSUCH"}, 0},                     // a name this document lacks
      {{"", "OTHER.AFP", "", "PAGE0003"}, 0},          // a name in another document is not looked up here
      {{"", "OTHER.AFP", "", "", 4}, 5},               // a page of another document by position
      {{"Run it", "", "TOOL.EXE", ""}, 0},             // a program
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.text + c.target.file + c.target.pageName);
    auto doc = openLinked(linkedDocument({{{2880, 1440, 1440, 720}, c.target}}));
    ASSERT_TRUE(doc);
    Page page;
    ASSERT_TRUE(doc->loadPage(0, page).ok());
    ASSERT_EQ(page.links.size(), 1u);
    const LinkMark& m = page.links[0];
    EXPECT_DOUBLE_EQ(m.x, 1440);
    EXPECT_DOUBLE_EQ(m.y, 720);
    EXPECT_DOUBLE_EQ(m.w, 720);
    EXPECT_DOUBLE_EQ(m.h, 360);
    EXPECT_EQ(m.text, c.target.text);
    EXPECT_EQ(m.file, c.target.file);
    EXPECT_EQ(m.program, c.target.program);
    EXPECT_EQ(m.pageName, c.target.pageName);
    EXPECT_EQ(m.page, c.page);
    EXPECT_FALSE(page.text.empty()) << "the link leaves the page's drawing alone";
    ASSERT_TRUE(doc->loadPage(1, page).ok());
    EXPECT_TRUE(page.links.empty()) << "marks belong to their page";
  }
}

TEST(AfpLinks, OnlyNavigationLinksWithAnAreaAreMarks) {
  const fx::LinkTarget target{"", "", "", "PAGE0002"};
  auto doc = openLinked(linkedDocument({{{0, 0, 1440, 1440}, target}}, 0x02));
  ASSERT_TRUE(doc);
  Page page;
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  EXPECT_TRUE(page.links.empty()) << "not a navigation link";

  doc = openLinked(linkedDocument({{{100, 100, 0, 1440}, target}, {{100, 100, 1440, 1440}, target}}));
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  ASSERT_EQ(page.links.size(), 1u) << "no width, no mark";
  EXPECT_EQ(page.links[0].page, 2);
  EXPECT_TRUE(doc->index().empty()) << "a link is no index tag";
}

// A page holding one link field of the given bytes.
fx::Bytes pageWithLinkField(const fx::Bytes& lle) {
  fx::AfpWriter w;
  w.beginDocument("BAD");
  w.beginPage("PAGE0001");
  w.field(fx::id::LLE, lle);
  w.textAt(1440, 1440, "still here");
  w.endPage();
  w.endDocument();
  return w.bytes();
}

TEST(AfpLinks, DamagedLinkFieldsGiveNoMarkAndSpoilNothingElse) {
  const fx::Bytes area{0x0F, 0x4D, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x05, 0xA0, 0, 0x05, 0xA0};
  auto group = [](std::uint8_t function, fx::Bytes triplets, int lengthDelta = 0) {
    fx::Bytes g{0, 0, function};
    g.insert(g.end(), triplets.begin(), triplets.end());
    const int len = static_cast<int>(g.size()) + lengthDelta;
    g[0] = static_cast<std::uint8_t>(len >> 8);
    g[1] = static_cast<std::uint8_t>(len);
    return g;
  };
  auto lle = [](std::vector<fx::Bytes> groups) {
    fx::Bytes b{0x01, 0x00};
    for (const auto& g : groups) b.insert(b.end(), g.begin(), g.end());
    return b;
  };
  fx::Bytes shortArea(area.begin(), area.begin() + 8);
  shortArea[0] = 8;
  fx::Bytes badTriplet{0xFF, 0x02, 0x87, 0x00};  // length past the end
  const struct {
    const char* what;
    fx::Bytes data;
    std::size_t marks;
  } cases[] = {
      {"empty", {}, 0},
      {"type only", {0x01}, 0},
      {"group longer than the field", lle({group(0x01, area, 40)}), 0},
      {"group length below its header", lle({group(0x01, area, -17)}), 0},
      {"area cut short", lle({group(0x01, shortArea)}), 0},
      {"target triplet past the end", lle({group(0x01, area), group(0x02, badTriplet)}), 1},
      {"area alone", lle({group(0x01, area)}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = openLinked(pageWithLinkField(c.data));
    ASSERT_TRUE(doc);
    Page page;
    ASSERT_TRUE(doc->loadPage(0, page).ok());
    EXPECT_EQ(page.links.size(), c.marks);
    EXPECT_FALSE(page.text.empty());
    for (const auto& m : page.links) EXPECT_EQ(m.page, 0);
  }
}

TEST(AfpLinks, AreaNearTheLimitsOfItsFieldsConvertsWithoutOverflow) {
  // A link whose area lies millions of units down the page (a 24-bit offset,
  // 1440 units per inch) on a page framed without carriage control.
  const char* hex =
      "0010d3a8af000040404040404040405a003bd3b4900000000100001a01084b0000384038400f4d00000b406c2d57362d574e"
      "2d42460005a00005a0000017020cf00c408600c3f04040405a0010d3a9af0000004040404040404040";
  std::vector<std::uint8_t> bytes;
  for (const char* p = hex; p[0] && p[1]; p += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  auto doc = openLinked(bytes);
  ASSERT_TRUE(doc);
  Page page;
  ASSERT_TRUE(doc->loadPage(0, page).ok());
  ASSERT_EQ(page.links.size(), 1u);
  const LinkMark& m = page.links[0];
  EXPECT_DOUBLE_EQ(m.x, 0x000B40 / 2.0);
  EXPECT_DOUBLE_EQ(m.y, 0x6C2D57 / 2.0);
  EXPECT_DOUBLE_EQ(m.w, 0x362D57 / 2.0);
  EXPECT_DOUBLE_EQ(m.h, 0x4E2D42 / 2.0);
}

}  // namespace
}  // namespace ostrell::afp
