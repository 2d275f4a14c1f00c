// The structured-field reader: the three framings, and bad input of every kind
// (truncation at any byte, garbage, bad lengths, unknown fields) never crashing,
// hanging or reading out of bounds.
#include <gtest/gtest.h>

#include "outside/afp/afp_document.h"
#include "outside/afp/afp_fields.h"
#include "tests/support/afp/afp_fixture.h"

namespace ostrell::afp {
namespace {

namespace fx = ostrell::test::afp;

std::unique_ptr<Document> openBytes(const std::vector<std::uint8_t>& bytes, Status* st) {
  return Document::open(std::make_unique<MemoryPort>(bytes), OpenOptions{}, st);
}

TEST(AfpReader, ReadsEveryFraming) {
  struct Case { fx::Framing framing; Framing expected; };
  for (auto c : {Case{fx::Framing::CarriageControl, Framing::CarriageControl}, Case{fx::Framing::Bare, Framing::Bare},
                 Case{fx::Framing::Records, Framing::Records}}) {
    auto bytes = fx::simpleDocument(c.framing);
    MemoryPort port(bytes);
    FieldReader r(port);
    Field f;
    std::vector<std::uint32_t> ids;
    while (r.next(f) == FieldReader::Next::Field) ids.push_back(f.id);
    EXPECT_EQ(r.framing(), c.expected);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), sf::BDT);
    EXPECT_EQ(ids.back(), sf::EDT);
    EXPECT_TRUE(r.error().empty()) << r.error();

    Status st;
    auto doc = openBytes(bytes, &st);
    ASSERT_TRUE(doc) << st.message;
    EXPECT_EQ(doc->pageCount(), 2u);
    EXPECT_EQ(doc->page(1).name, "PAGE0002");
  }
}

TEST(AfpReader, ExtensionAndPaddingAreNotData) {
  // A NOP with an introducer extension and padding, then a page.
  std::vector<std::uint8_t> bytes{0x5A, 0x00, 0x0F, 0xD3, 0xEE, 0xEE, 0xA0, 0x00, 0x00,
                                  0x03, 0xAA, 0xBB,  // extension of 3 bytes (length byte included)
                                  0xC1, 0x00, 0x00, 0x03};  // data 0xC1 then 3 bytes of padding
  auto rest = fx::simpleDocument();
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  MemoryPort port(bytes);
  FieldReader r(port);
  Field f;
  ASSERT_EQ(r.next(f), FieldReader::Next::Field);
  EXPECT_EQ(f.id, sf::NOP);
  ASSERT_EQ(f.data.size(), 1u);
  EXPECT_EQ(f.data[0], 0xC1);
  ASSERT_EQ(r.next(f), FieldReader::Next::Field);
  EXPECT_EQ(f.id, sf::BDT);
}

TEST(AfpReader, NotAfpIsAClearError) {
  for (std::string text : {std::string("%PDF-1.4 not afp"), std::string("\x5A\x00\x03", 3), std::string(1, '\0')}) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    Status st;
    EXPECT_FALSE(openBytes(bytes, &st));
    EXPECT_EQ(st.code, Status::Code::NotAfp) << st.message;
    EXPECT_FALSE(st.message.empty());
  }
  Status st;
  EXPECT_FALSE(openBytes({}, &st));
}

TEST(AfpReader, TruncationAtEveryByteKeepsWholePagesOnly) {
  auto bytes = fx::simpleDocument();
  // Where each page ends, to know how many whole pages a prefix holds.
  Status st;
  auto full = openBytes(bytes, &st);
  ASSERT_TRUE(full);
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    auto doc = openBytes(prefix, &st);
    std::size_t whole = 0;
    for (const auto& p : full->pages()) whole += p.end <= cut ? 1 : 0;
    if (!doc) {
      EXPECT_EQ(whole, 0u) << "cut " << cut;
      continue;
    }
    EXPECT_EQ(doc->pageCount(), whole) << "cut " << cut;
    Page page;
    for (std::size_t n = 0; n < doc->pageCount(); ++n) EXPECT_TRUE(doc->loadPage(n, page).ok());
  }
}

TEST(AfpReader, GarbageAndUnknownFieldsAreSkipped) {
  fx::AfpWriter w;
  w.beginDocument("DOC");
  w.field(0xD3FFFF, {1, 2, 3, 4});  // unknown field
  w.beginPage("P1");
  w.textAt(1440, 1440, "first");
  w.endPage();
  w.raw({0x00, 0x13, 0x77, 0x5A, 0x00});  // garbage between fields, with a stray 0x5A
  w.beginPage("P2");
  w.textAt(1440, 1440, "second");
  w.endPage();
  w.endDocument();
  Status st;
  auto doc = openBytes(w.bytes(), &st);
  ASSERT_TRUE(doc) << st.message;
  EXPECT_EQ(doc->pageCount(), 2u);
  EXPECT_FALSE(doc->diagnostics().empty());
  EXPECT_FALSE(doc->truncated());
}

TEST(AfpReader, LengthPastTheEndStopsWithADiagnostic) {
  auto bytes = fx::simpleDocument();
  // Make the last field (EDT) claim far more bytes than remain.
  std::size_t edt = bytes.size() - 17;
  ASSERT_EQ(bytes[edt], 0x5A);
  bytes[edt + 1] = 0x7F;
  bytes[edt + 2] = 0xFF;
  Status st;
  auto doc = openBytes(bytes, &st);
  ASSERT_TRUE(doc) << st.message;
  EXPECT_EQ(doc->pageCount(), 2u);
  EXPECT_TRUE(doc->truncated());
  ASSERT_FALSE(doc->diagnostics().empty());
  EXPECT_NE(doc->diagnostics()[0].find("past the end"), std::string::npos) << doc->diagnostics()[0];
}

TEST(AfpReader, BadLengthsInsideRecordsAndControlsAreRefused) {
  // A record whose field claims more than the record holds.
  auto bytes = fx::simpleDocument(fx::Framing::Records);
  bytes[6] = 0x7F;  // the first field's length inside its record
  Status st;
  EXPECT_FALSE(openBytes(bytes, &st));
  EXPECT_FALSE(st.message.empty());

  // Text control sequences with lengths of 0, 1 and past the field.
  for (std::uint8_t len : {0, 1, 0x7F}) {
    fx::AfpWriter w;
    w.beginDocument("DOC");
    w.beginPage("P1");
    w.field(fx::id::BPT, fx::name8(""));
    w.field(fx::id::PTX, {0x2B, 0xD3, len, 0xC7, 0x00, 0x10});
    w.field(fx::id::EPT, fx::name8(""));
    w.endPage();
    w.endDocument();
    auto doc = openBytes(w.bytes(), &st);
    ASSERT_TRUE(doc);
    Page page;
    EXPECT_TRUE(doc->loadPage(0, page).ok());
    EXPECT_FALSE(page.warnings.empty()) << int(len);
  }
}

}  // namespace
}  // namespace ostrell::afp
