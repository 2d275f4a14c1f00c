// The document scan: pages, names and sizes, named page groups and their index
// tags mapped to pages, copy groups of inline and separate form definitions,
// and resources found in a resource folder (never outside it).
#include <gtest/gtest.h>

#include "outside/afp/afp_document.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/temp_dir.h"

namespace ostrell::afp {
namespace {

namespace fx = ostrell::test::afp;

// Builds small AFP documents in memory, opens them through Document::open and checks what the scan
// recorded about pages, groups, index tags and copy groups. The helper here wraps the bytes in a
// MemoryPort and reports a failed open without ending the test, so callers check the pointer
// themselves before using it. Several tests share the document from indexedDocument and rely on
// its order of pages, groups and tags, so a change there shifts their expected numbers. Other
// tests write their own input to vary units, progress callbacks, resource folders or ports.
std::unique_ptr<Document> openBytes(const std::vector<std::uint8_t>& bytes, OpenOptions options = {}) {
  Status st;
  auto doc = Document::open(std::make_unique<MemoryPort>(bytes), std::move(options), &st);
  EXPECT_TRUE(doc) << st.message;
  return doc;
}

// Two customers (groups), each with tagged statements of two and one pages;
// the second group nests a sub-group. Letter and landscape pages.
std::vector<std::uint8_t> indexedDocument() {
  fx::AfpWriter w;
  w.beginResourceGroup();
  w.beginResource("F1STD");
  // Two entries make two copy groups, the count expected when no separate form definition is
  // named.
  w.formDefinition("F1STD", {{}, {"O1COPY"}});
  w.endResource("F1STD");
  w.endResourceGroup();
  w.beginDocument("STMTS");
  w.beginGroup("CUST0001", {{"Account", "1001"}, {"Name", "Ann Able"}});
  w.beginPage("S1P1");
  w.textAt(1440, 1440, "Statement for Ann");
  w.endPage();
  // Width and height are swapped against the first page: 15840 by 12240 twips is 11 by 8.5 inches.
  w.beginPage("S1P2", 15840, 12240);
  w.textAt(1440, 1440, "Page two, landscape");
  w.endPage();
  w.endGroup("CUST0001");
  // The leading blanks are deliberate: a lookup has to find this value both with and without them.
  w.beginGroup("CUST0002", {{"Account", "1002"}, {"Name", "  Bob Baker"}});
  // DETAIL opens before CUST0002 has a page of its own, so tags of both groups lead to page 2.
  w.beginGroup("DETAIL", {{"Section", "Detail"}});
  w.beginPage("S2P1");
  // This tag is written inside a page instead of at a group's start, and maps to that page.
  w.tag("Sheet", "A");
  w.textAt(1440, 1440, "Statement for Bob");
  w.endPage();
  w.endGroup("DETAIL");
  w.endGroup("CUST0002");
  // Account 1001 comes back here, which gives the lookup a second occurrence, on page 3.
  w.beginGroup("CUST0003", {{"Account", "1001"}});
  w.beginPage("S3P1");
  w.endPage();
  w.endGroup("CUST0003");
  w.endDocument();
  return w.bytes();
}

TEST(AfpScan, PagesNamesAndSizes) {
  auto doc = openBytes(indexedDocument());
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->pageCount(), 4u);
  EXPECT_EQ(doc->page(0).name, "S1P1");
  EXPECT_EQ(doc->page(3).name, "S3P1");
  EXPECT_EQ(doc->page(0).widthTwips, 12240);
  EXPECT_EQ(doc->page(0).heightTwips, 15840);
  EXPECT_EQ(doc->page(1).widthTwips, 15840);
  EXPECT_EQ(doc->page(1).heightTwips, 12240);
  // Page numbers count from zero, and an unknown name gives -1.
  EXPECT_EQ(doc->findPageByName("S2P1"), 2);
  EXPECT_EQ(doc->findPageByName("NOPE"), -1);
  EXPECT_EQ(doc->documentName(), "STMTS");
}

// Page sizes come from the page descriptor in whatever units it declares.
TEST(AfpScan, PageSizesInTheDescriptorsOwnUnits) {
  struct Case { std::uint8_t base; int units; int w, h; std::int32_t twipsW, twipsH; };
  // The first two rows state units per ten inches: 2040 units at 2400 per ten inches are 8.5
  // inches, or 12240 twips. With base 0x01 the units are per ten centimetres: 2100 at 1000 are 21
  // cm, or 11905.5 twips, rounded to 11906.
  for (auto c : {Case{0x00, 2400, 2040, 2640, 12240, 15840},     // 240 per inch
                 Case{0x00, 3000, 2550, 3300, 12240, 15840},     // 300 per inch
                 Case{0x01, 1000, 2100, 2970, 11906, 16838},     // tenths of a millimetre: A4
                 Case{0x00, 0, 2040, 2640, 0, 0}}) {              // no units: size unknown
    fx::AfpWriter w;
    w.beginDocument("U");
    // The page's opening fields are written one by one so that the descriptor holds exactly the
    // bytes of the case.
    w.field(fx::id::BPG, fx::name8("P1"));
    w.field(fx::id::BAG, fx::name8(""));
    // Both axes get the same base and the same units, high byte first: 2400 goes out as 0x09,
    // 0x60. Sizes take three bytes with the top one fixed at zero, so a case's width and height
    // must stay below 65536.
    fx::Bytes pgd{c.base, c.base, static_cast<std::uint8_t>(c.units >> 8), static_cast<std::uint8_t>(c.units),
                  static_cast<std::uint8_t>(c.units >> 8), static_cast<std::uint8_t>(c.units), 0,
                  static_cast<std::uint8_t>(c.w >> 8), static_cast<std::uint8_t>(c.w), 0,
                  static_cast<std::uint8_t>(c.h >> 8), static_cast<std::uint8_t>(c.h), 0, 0, 0};
    w.field(fx::id::PGD, pgd);
    w.field(fx::id::EAG, fx::name8(""));
    w.endPage();
    w.endDocument();
    auto doc = openBytes(w.bytes());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->page(0).widthTwips, c.twipsW) << c.units;
    EXPECT_EQ(doc->page(0).heightTwips, c.twipsH) << c.units;
    Page page;
    ASSERT_TRUE(doc->loadPage(0, page).ok());
    // A loaded page measures in 1/720 inch, half as many units as twips: 12240 becomes 6120. The
    // scan leaves an unknown size at 0, while loading puts a default in its place.
    if (c.twipsW) EXPECT_NEAR(page.width, c.twipsW / 2.0, 1);
    else EXPECT_EQ(page.width, 6120);  // 8.5 inches when the page does not say
  }
}

TEST(AfpScan, PageGroupsAndIndexMapToPages) {
  auto doc = openBytes(indexedDocument());
  ASSERT_TRUE(doc);
  const auto& groups = doc->pageGroups();
  // Groups are listed in the order they open, nested ones included: CUST0001, CUST0002, DETAIL,
  // CUST0003. DETAIL therefore has number 2 and its parent number 1.
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].name, "CUST0001");
  EXPECT_EQ(groups[0].firstPage, 0);
  EXPECT_EQ(groups[0].lastPage, 1);
  EXPECT_EQ(groups[2].name, "DETAIL");
  EXPECT_EQ(groups[2].parent, 1);
  EXPECT_EQ(groups[2].level, 1);
  // A page refers to the innermost group around it, here DETAIL and not CUST0002.
  EXPECT_EQ(doc->page(2).group, 2);

  ASSERT_TRUE(doc->hasIndex());
  const auto& index = doc->index();
  ASSERT_GE(index.size(), 4u);
  EXPECT_EQ(index[0].name, "Account");
  // Equal values are not merged: 1001, 1002 and 1001 again make three entries under Account.
  ASSERT_EQ(index[0].values.size(), 3u);
  EXPECT_EQ(index[0].values[1].value, "1002");
  EXPECT_EQ(index[0].values[1].pages, std::vector<std::int32_t>{2});

  // The occurrence counts from zero among equal values of one attribute. Account 1001 is on pages
  // 0 and 3, so occurrence 2 finds nothing and gives -1.
  struct Case { const char* attr; const char* value; int occurrence; std::int32_t page; };
  for (auto c : {Case{"Account", "1001", 0, 0}, Case{"Account", "1001", 1, 3}, Case{"Account", "1001", 2, -1},
                 Case{"Name", "Bob Baker", 0, 2}, Case{"Name", "  Bob Baker", 0, 2}, Case{"Sheet", "A", 0, 2},
                 Case{"Section", "Detail", 0, 2}, Case{"Nope", "1001", 0, -1}}) {
    EXPECT_EQ(doc->findIndexPage(c.attr, c.value, c.occurrence), c.page) << c.attr << "=" << c.value;
  }
}

TEST(AfpScan, CopyGroupsOfInlineAndSeparateFormDefinitions) {
  auto doc = openBytes(indexedDocument());
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->copyGroupCount(), 2);
  EXPECT_EQ(openBytes(fx::simpleDocument())->copyGroupCount(), 1);

  test::TempDir dir;
  fx::AfpWriter form;
  form.formDefinition("F1THREE", {{}, {}, {}});
  form.writeTo(dir / "F1THREE");
  // The options carry a plain pointer to this provider, so it is declared ahead of the documents
  // opened with it and outlives them.
  FolderResourceProvider provider({dir.path()});
  OpenOptions options;
  options.resources = &provider;
  options.formDefinition = "F1THREE";
  auto separate = openBytes(fx::simpleDocument(), std::move(options));
  ASSERT_TRUE(separate);
  // The simple document alone has one copy group, so a count of three can only come from the
  // separate form definition.
  EXPECT_EQ(separate->copyGroupCount(), 3);

  OpenOptions missing;
  missing.resources = &provider;
  // A form definition that cannot be found does not fail the open; the count is the one the
  // document has without it.
  missing.formDefinition = "F1NONE";
  auto without = openBytes(fx::simpleDocument(), std::move(missing));
  ASSERT_TRUE(without);
  EXPECT_EQ(without->copyGroupCount(), 1);
}

TEST(AfpScan, ProgressIsReportedAndCanStopTheScan) {
  fx::AfpWriter w;
  w.beginDocument("D");
  for (int p = 0; p < 10; ++p) {
    w.beginPage("P" + std::to_string(p));
    w.endPage();
  }
  w.endDocument();
  std::vector<std::size_t> seen;
  OpenOptions options;
  // The callback gets the number of pages found so far, and returning false ends the scan. It
  // returns false at 3, yet that third page stays in the document.
  options.progress = [&](std::size_t pages) {
    seen.push_back(pages);
    return pages < 3;
  };
  auto doc = openBytes(w.bytes(), std::move(options));
  ASSERT_TRUE(doc);
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(doc->pageCount(), 3u);
  EXPECT_TRUE(doc->scanStopped());
  auto whole = openBytes(w.bytes());
  EXPECT_EQ(whole->pageCount(), 10u);
  EXPECT_FALSE(whole->scanStopped());
}

TEST(AfpScan, ResourceFolderNamesStayInsideTheFolder) {
  // Parent steps, both kinds of slash, an empty name and a control character are each refused; an
  // extension or a blank inside a name is allowed.
  for (const char* bad : {"../etc", "a/b", "..", "", "a\\b", "x\ny"}) EXPECT_FALSE(FolderResourceProvider::isSafeName(bad)) << bad;
  for (const char* good : {"O1OVLY", "S1SEG.psg", "F1 A"}) EXPECT_TRUE(FolderResourceProvider::isSafeName(good)) << good;
  test::TempDir dir;
  dir.write("O1OVLY.ovl", "x");
  // The first folder is never created here, so the search has to go on to the second.
  FolderResourceProvider provider({dir.path() / "sub", dir.path()});
  // The name is padded with blanks to eight characters, and the file has an extension the caller
  // does not give.
  EXPECT_TRUE(provider.open(ResourceKind::Overlay, "O1OVLY  "));
  EXPECT_FALSE(provider.open(ResourceKind::Overlay, "../O1OVLY"));
}

TEST(AfpScan, FilePortReadsFromDiskAndReportsMissingFiles) {
  test::TempDir dir;
  fx::AfpWriter w;
  auto bytes = fx::simpleDocument();
  w.raw(bytes);
  w.writeTo(dir / "doc.afp");
  std::string error;
  auto port = FilePort::open(dir / "doc.afp", &error);
  ASSERT_TRUE(port) << error;
  Status st;
  auto doc = Document::open(std::move(port), {}, &st);
  ASSERT_TRUE(doc) << st.message;
  EXPECT_EQ(doc->pageCount(), 2u);
  // The port can be given back and restored; without it pages cannot be read.
  auto released = doc->releasePort();
  Page page;
  EXPECT_EQ(doc->loadPage(0, page).code, Status::Code::NoPort);
  doc->restorePort(std::move(released));
  EXPECT_TRUE(doc->loadPage(0, page).ok());
  // The document has pages 0 and 1, so 2 is the first number out of range.
  EXPECT_EQ(doc->loadPage(2, page).code, Status::Code::BadArgument);

  EXPECT_FALSE(FilePort::open(dir / "missing.afp", &error));
  EXPECT_NE(error.find("missing.afp"), std::string::npos);
  Status none;
  EXPECT_FALSE(Document::open(nullptr, {}, &none));
  EXPECT_EQ(none.code, Status::Code::NoPort);
}

// The scan reads the document once from start to end, in blocks: it never reads
// a byte twice however many pages there are.
TEST(AfpScan, ScanStreamsTheDocumentOnce) {
  class CountingPort : public Port {
   public:
    explicit CountingPort(std::vector<std::uint8_t> b) : inner_(std::move(b)) {}
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
      std::size_t n = inner_.read(offset, buffer);
      // Counts the bytes delivered, not the size of the buffer, so a short read at the end adds
      // only what it returned.
      bytesRead += n;
      ++calls;
      return n;
    }
    std::uint64_t size() const override { return inner_.size(); }
    std::size_t bytesRead = 0, calls = 0;

   private:
    MemoryPort inner_;
  };
  fx::AfpWriter w;
  w.beginDocument("D");
  for (int p = 0; p < 2000; ++p) {
    w.beginPage("P" + std::to_string(p));
    w.textAt(1440, 1440, "Page text that takes some room on the page " + std::to_string(p));
    w.endPage();
  }
  w.endDocument();
  auto port = std::make_unique<CountingPort>(w.bytes());
  // The document takes over the port, so this plain pointer is good only while the document lives.
  CountingPort* counter = port.get();
  Status st;
  auto doc = Document::open(std::move(port), {}, &st);
  ASSERT_TRUE(doc) << st.message;
  EXPECT_EQ(doc->pageCount(), 2000u);
  // Allows two blocks of 64 KB beyond the document's size, too little for a second pass over a
  // document of this length.
  EXPECT_LE(counter->bytesRead, w.size() + 2 * 65536);
  // Calls must average about 60000 bytes, with ten to spare: 300000 bytes would allow 15 calls.
  // Reading page by page would need far more.
  EXPECT_LE(counter->calls, w.size() / 60000 + 10);
}

}  // namespace
}  // namespace ostrell::afp
