// Walking the page index of an open document: group names, the items of a
// group, the text at a page and the value in force at a page, with the texts
// converted from the index's code page once.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_store.h"
#include "tests/tav/cs/api/print_fixture.h"

namespace ostrell::test {
namespace {

// Page-index stream of one part in CCSID 850 with page texts: groups
// "Konto" and "K\x81nde" (u-umlaut in 850), entries at pages 5 (two items),
// 10 (one), 20 (none, no text) and 30 (one).
std::vector<uint8_t> indexStream(uint32_t ccsid) {
  std::vector<uint8_t> b;
  auto u32 = [&b](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  auto text = [&b](const std::string& t) {
    b.push_back(static_cast<uint8_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
  };
  u32(QVR_PX_OFFSET_EVERY_PART | QVR_PX_PAGE_TEXT | QVR_PX_HAS_CCSID);
  u32(ccsid);
  u32(100);  // pages
  u32(100);  // pages per part: one part, no part table
  b.push_back(2);
  text("Konto");
  text("K\x81nde");
  auto item = [&](uint8_t group, uint32_t value, const std::string& t) {
    b.push_back(group);
    u32(value);
    text(t);
  };
  u32(5);
  text("P5");
  b.push_back(2);
  item(0, 11, "A1");
  item(1, 12, "\x81");
  u32(10);
  text("P10");
  b.push_back(1);
  item(1, 21, "B");
  u32(20);
  text("");
  b.push_back(0);
  u32(30);
  text("P30");
  b.push_back(1);
  item(0, 31, "C");
  u32(0);
  return b;
}

const char kKunde[] = "K\xC3\xBCnde";

// The library on the build's code-page tables, a handle, and an open
// document with the index.
class PageIndexAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = makeSettings();
    folder_ = peer::binDir();
    settings_.localeFolder = folder_.c_str();
    ASSERT_TRUE(QvrCs_Init(&settings_));
    h_ = cs::newHandle();
    cs::linkHandle(h_, true);
    doc_ = std::make_unique<OpenDoc>(h_, &group_, &app_);
    index_ = parse(850);
    ASSERT_NE(index_, nullptr);
    doc_->doc.pageIndex = index_;
    doc_->doc.pageIds = 1;
  }
  void TearDown() override {
    doc_.reset();
    QvrReq_FreePageIndex(index_, 1);
    if (h_ != nullptr) QvrCs_Logoff(h_, 1);
    QvrCs_Term();
  }
  static QvrPageIndex* parse(uint32_t ccsid) {
    const std::vector<uint8_t> bytes = indexStream(ccsid);
    QvrPageIndex* ix = nullptr;
    EXPECT_EQ(QvrReq_ParsePageIndex(nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()), 1, &ix), QVR_RC_OK);
    return ix;
  }
  static std::string describe(const QvrPageIndexValue* v) {
    return v == nullptr ? "none" : std::string(v->text) + "@" + std::to_string(v->startPage) + "/" +
                                       std::to_string(v->value);
  }

  QvrClientSettings settings_{};
  std::string folder_;
  QvrHandle* h_ = nullptr;
  QvrAppGroupInfo group_{};
  QvrAppInfo app_{};
  std::unique_ptr<OpenDoc> doc_;
  QvrPageIndex* index_ = nullptr;
};

TEST_F(PageIndexAccess, GroupsAndTheirItemsInTheProgramsCodePage) {
  QvrOpenDoc* d = &doc_->doc;
  const char* first = QvrCs_GetFirstPageIndexName(d);
  ASSERT_STREQ(first, "Konto");
  EXPECT_STREQ(QvrCs_GetNextPageIndexName(d), kKunde);
  EXPECT_EQ(QvrCs_GetNextPageIndexName(d), nullptr);
  EXPECT_EQ(QvrCs_GetNextPageIndexName(d), nullptr);

  EXPECT_EQ(describe(QvrCs_FindPageIndexName(d, kKunde)), "\xC3\xBC@5/12");
  EXPECT_EQ(describe(QvrCs_GetNextPageIndexEntry(d)), "B@10/21");
  EXPECT_EQ(describe(QvrCs_GetNextPageIndexEntry(d)), "none");
  EXPECT_EQ(describe(QvrCs_FindPageIndexName(d, "Konto")), "A1@5/11");
  EXPECT_EQ(describe(QvrCs_GetNextPageIndexEntry(d)), "C@30/31");
  EXPECT_EQ(describe(QvrCs_GetNextPageIndexEntry(d)), "none");
  EXPECT_EQ(QvrCs_FindPageIndexName(d, "konto"), nullptr) << "names compare with case";

  // Asking again converts nothing again: the very same texts come back.
  EXPECT_EQ(QvrCs_GetFirstPageIndexName(d), first);
  EXPECT_STREQ(QvrCs_GetNextPageIndexName(d), kKunde);
  // Nor does a second open copy that shares the index.
  OpenDoc copy(h_, &group_, &app_);
  copy.doc.pageIndex = index_;
  EXPECT_EQ(QvrCs_GetFirstPageIndexName(&copy.doc), first);
  EXPECT_STREQ(QvrCs_GetNextPageIndexName(&copy.doc), kKunde);
}

TEST_F(PageIndexAccess, TextAndValueAtAPage) {
  QvrOpenDoc* d = &doc_->doc;
  struct Case {
    int32_t page;
    const char* text;        // nullptr: none
    const char* group;       // nullptr: no value in force
    const char* value;
  } cases[] = {
      {0, nullptr, nullptr, nullptr},   {4, nullptr, nullptr, nullptr},  {5, "P5", kKunde, "\xC3\xBC@5/12"},
      {7, nullptr, kKunde, "\xC3\xBC@5/12"}, {10, "P10", kKunde, "B@10/21"}, {20, nullptr, nullptr, nullptr},
      {25, nullptr, nullptr, nullptr},  {30, "P30", "Konto", "C@30/31"}, {100, nullptr, "Konto", "C@30/31"},
      {500, nullptr, "Konto", "C@30/31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const char* text = QvrCs_GetPageIndexTextAtPage(d, c.page);
    EXPECT_STREQ(text, c.text);
    const char* group = nullptr;
    QvrPageIndexValue value{};
    const int found = QvrCs_GetPageIndexEntryAtPage(d, c.page, &group, &value);
    EXPECT_EQ(found != 0, c.group != nullptr);
    if (found != 0) {
      EXPECT_STREQ(group, c.group);
      EXPECT_EQ(describe(&value), c.value);
    }
  }
  // Without page identifiers, or pages, there is no text at a page.
  d->pageIds = 0;
  EXPECT_EQ(QvrCs_GetPageIndexTextAtPage(d, 5), nullptr);
  d->pageIds = 1;
  index_->totalPages = 0;
  EXPECT_EQ(QvrCs_GetPageIndexTextAtPage(d, 5), nullptr);
}

TEST_F(PageIndexAccess, AnIndexThatCannotBeConvertedAnswersNoneAndStaysAsItCame) {
  QvrOpenDoc* d = &doc_->doc;
  QvrPageIndex* unknown = parse(9999);  // no conversion for this code page
  ASSERT_NE(unknown, nullptr);
  d->pageIndex = unknown;
  EXPECT_EQ(QvrCs_GetFirstPageIndexName(d), nullptr);
  EXPECT_EQ(QvrCs_FindPageIndexName(d, "Konto"), nullptr);
  EXPECT_EQ(d->namesConverted, 0);
  EXPECT_STREQ(unknown->groupNames[1], "K\x81nde") << "nothing half-converted";
  // The handle's converter follows the next index's code page.
  d->pageIndex = index_;
  EXPECT_STREQ(QvrCs_GetFirstPageIndexName(d), "Konto");
  EXPECT_STREQ(QvrCs_GetNextPageIndexName(d), kKunde);
  QvrReq_FreePageIndex(unknown, 1);

  // A document without page index has none of it.
  d->pageIndex = nullptr;
  EXPECT_EQ(QvrCs_GetFirstPageIndexName(d), nullptr);
  EXPECT_EQ(QvrCs_GetPageIndexTextAtPage(d, 5), nullptr);
  EXPECT_EQ(QvrCs_GetPageIndexEntryAtPage(d, 5, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace ostrell::test
