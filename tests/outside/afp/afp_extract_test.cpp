// Page extraction: a range becomes a document that opens on its own, with the
// resources its pages use (inline or from the resource folder), its page groups
// and index tags, and the copy groups of the form definition.
#include <gtest/gtest.h>

#include "outside/afp/afp_document.h"
#include "outside/afp/afp_extract.h"
#include "outside/afp/afp_text.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/temp_dir.h"

namespace ostrell::afp {
namespace {

namespace fx = ostrell::test::afp;

// Five pages in two groups; page 3 uses an inline overlay, page 4 a segment
// from the resource folder; two copy groups.
std::vector<std::uint8_t> sourceDocument() {
  fx::AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("F1TWO");
  w.formDefinition("F1TWO", {{}, {}});
  w.endResource("F1TWO");
  w.beginResource("O1INLINE");
  w.beginOverlay("O1INLINE");
  w.textAt(0, 360, "From the overlay");
  w.endOverlay();
  w.endResource("O1INLINE");
  w.beginResource("O1UNUSED");
  w.beginOverlay("O1UNUSED");
  w.textAt(0, 360, "Never used");
  w.endOverlay();
  w.endResource("O1UNUSED");
  w.endResourceGroup();
  w.beginDocument("SRC");
  for (int g = 1; g <= 2; ++g) {
    std::string group = "GROUP00" + std::to_string(g);
    w.beginGroup(group, {{"Customer", "C" + std::to_string(g)}});
    for (int p = 1; p <= (g == 1 ? 2 : 3); ++p) {
      int n = g == 1 ? p : 2 + p;
      w.beginPage("PG" + std::to_string(n));
      w.textAt(1440, 1440, "Text of page " + std::to_string(n));
      if (n == 3) w.includeOverlay("O1INLINE", 1440, 2880);
      if (n == 4) w.includeSegment("S1FOLDER", 1440, 2880);
      w.endPage();
    }
    w.endGroup(group);
  }
  w.endDocument();
  return w.bytes();
}

std::vector<std::string> pageLines(Document& doc, std::size_t n) {
  Page page;
  EXPECT_TRUE(doc.loadPage(n, page).ok());
  return PageText(page).text();
}

TEST(AfpExtract, RangeOpensOnItsOwnWithItsResourcesGroupsAndCopyGroups) {
  test::TempDir dir;
  fx::AfpWriter seg;
  seg.beginSegment("S1FOLDER");
  seg.imImage(0, 0, 48, 48, fx::solidRows(48, 48));
  seg.endSegment();
  seg.writeTo(dir / "S1FOLDER.psg");
  FolderResourceProvider provider({dir.path()});

  OpenOptions options;
  options.resources = &provider;
  Status st;
  auto src = Document::open(std::make_unique<MemoryPort>(sourceDocument()), std::move(options), &st);
  ASSERT_TRUE(src) << st.message;
  ASSERT_EQ(src->pageCount(), 5u);

  const PageRange ranges[] = {{2, 3}, {0, 0}};
  auto out = dir / "part.afp";
  ASSERT_TRUE(extractPages(*src, ranges, out).ok());

  // Opened without the resource folder: everything it needs is inside.
  auto port = FilePort::open(out);
  ASSERT_TRUE(port);
  auto part = Document::open(std::move(port), {}, &st);
  ASSERT_TRUE(part) << st.message;
  EXPECT_FALSE(part->truncated());
  ASSERT_EQ(part->pageCount(), 3u);
  EXPECT_EQ(part->page(0).name, "PG3");
  EXPECT_EQ(part->page(2).name, "PG1");
  EXPECT_EQ(pageLines(*part, 0), (std::vector<std::string>{"Text of page 3", "From the overlay"}));
  EXPECT_EQ(pageLines(*part, 2), (std::vector<std::string>{"Text of page 1"}));
  Page p4;
  ASSERT_TRUE(part->loadPage(1, p4).ok());
  EXPECT_TRUE(p4.warnings.empty());
  ASSERT_EQ(p4.images.size(), 1u);  // the segment from the folder came along

  EXPECT_NE(part->findResource(0xD3A8DF, "O1INLINE"), nullptr);
  EXPECT_EQ(part->findResource(0xD3A8DF, "O1UNUSED"), nullptr);
  EXPECT_EQ(part->copyGroupCount(), 2);
  EXPECT_EQ(part->findIndexPage("Customer", "C2"), 0);
  EXPECT_EQ(part->findIndexPage("Customer", "C1"), 2);
  EXPECT_EQ(part->pageGroups().size(), 2u);
}

TEST(AfpExtract, ExtractorAppendsAcrossCallsAndRefusesBadPages) {
  Status st;
  auto src = Document::open(std::make_unique<MemoryPort>(sourceDocument()), {}, &st);
  ASSERT_TRUE(src);
  Extractor ex(*src);
  EXPECT_TRUE(ex.addPage(4).ok());
  EXPECT_TRUE(ex.addPage(1).ok());
  EXPECT_EQ(ex.addPage(5).code, Status::Code::BadArgument);
  VectorSink sink;
  ASSERT_TRUE(ex.finish(sink).ok());
  auto part = Document::open(std::make_unique<MemoryPort>(sink.data), {}, &st);
  ASSERT_TRUE(part) << st.message;
  ASSERT_EQ(part->pageCount(), 2u);
  EXPECT_EQ(part->page(0).name, "PG5");
  EXPECT_EQ(part->page(1).name, "PG2");
  // A page whose segment is nowhere to be found still extracts; it shows without it.
  Page page;
  ASSERT_TRUE(src->loadPage(3, page).ok());
  EXPECT_FALSE(page.warnings.empty());

  const PageRange backwards[] = {{3, 1}};
  test::TempDir dir;
  EXPECT_EQ(extractPages(*src, backwards, dir / "x.afp").code, Status::Code::BadArgument);
  const PageRange fine[] = {{0, 0}};
  EXPECT_EQ(extractPages(*src, fine, dir / "no" / "such" / "x.afp").code, Status::Code::WriteError);
}

}  // namespace
}  // namespace ostrell::afp
