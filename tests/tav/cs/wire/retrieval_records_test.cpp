// Locators and document records of the retrieval requests: part names of a
// large object (never written past the name field), record comparison by
// field type, and the compression code mapping.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/wire/qvrretrieve.h"

namespace {

// Feeds hand-made bytes to the real parser. The words are big-endian; the fourth and fifth, 9 and
// 5, are what part 1 later shows as compOff and compLen. The suffix follows behind a one-byte
// length, so it must stay under 256 characters. A failed parse is only recorded here and can leave
// nullptr, so the caller checks the result; it also frees the index with QvrReq_FreePageIndex.
QvrPageIndex* twoParts(const char* suffix) {
  std::vector<uint8_t> b = {0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 5};
  b.push_back(static_cast<uint8_t>(std::strlen(suffix)));
  for (const char* p = suffix; *p != '\0'; ++p) b.push_back(static_cast<uint8_t>(*p));
  b.insert(b.end(), {0, 0, 0, 0, 0});
  QvrPageIndex* x = nullptr;
  EXPECT_EQ(QvrReq_ParsePageIndex(nullptr, b.data(), static_cast<uint32_t>(b.size()), 1, &x), QVR_RC_OK);
  return x;
}

TEST(RetrievalRecordsTest, PartNamesStayInsideTheNameField) {
  struct Case {
    const char* name;
    const char* part;
  };
  // The suffix goes in three characters after the first letter found among the first eight. In
  // "1FAAA$" the letter is at 1, so Z and 9 land at 4 and 5 and overwrite the '$'. In
  // "1234567ABC$" it is at 7, Z lands at 10, and the 9 is dropped because index 11 has to hold the
  // terminator.
  const Case cases[] = {
      {"1FAAA$", "1FAAZ9"},        // first letter at 1: characters 4 and 5
      {"ABCDEFGH$", "ABCZ9"},      // first letter at 0; the name ends after the suffix
      {"12345678$AB", "12345678$AB"},  // no letter among the first eight: unchanged
      {"1234567ABC$", "1234567ABCZ"},  // letter at 7: only one character fits before the end
  };
  QvrPageIndex* index = twoParts("Z9");
  ASSERT_NE(index, nullptr);
  for (const Case& c : cases) {
    QvrDocLocator in{};
    std::strncpy(in.objName, c.name, sizeof in.objName - 1);
    in.off = 7;
    in.len = 8;
    in.rid = 3;
    QvrDocLocator out{};
    // Filled with junk so that a field or terminator the function fails to write shows up in the
    // checks; a zeroed struct would hide it.
    std::memset(&out, 0x5A, sizeof out);
    ASSERT_EQ(QvrReq_SelectLargeObjectPart(index, 1, &in, &out), QVR_RC_OK);
    EXPECT_EQ(std::string(out.objName), c.part) << c.name;
    EXPECT_EQ(out.objName[sizeof out.objName - 1], '\0');
    EXPECT_EQ(out.off, 0u);
    EXPECT_EQ(out.len, 0u);
    EXPECT_EQ(out.compOff, 9u);
    EXPECT_EQ(out.compLen, 5u);
    EXPECT_EQ(out.rid, 3);
  }
  QvrDocLocator in{};
  QvrDocLocator out{};
  EXPECT_EQ(QvrReq_SelectLargeObjectPart(index, 2, &in, &out), QVR_RC_NOT_FOUND);
  QvrReq_FreePageIndex(index, 1);

  std::strcpy(in.objName, "1FAAA$");
  EXPECT_TRUE(QvrReq_IsLargeObject(&in));
  std::strcpy(in.objName, "1FAAA");
  EXPECT_FALSE(QvrReq_IsLargeObject(&in));
}

TEST(RetrievalRecordsTest, HitRecordsCompareByLocatorAndTypedValues) {
  QvrAppGroupField fields[5]{};
  const char types[] = "BDINS";
  for (int i = 0; i < 5; ++i) fields[i].type = types[i];
  QvrAppGroupInfo group{};
  group.agid = 4;
  group.fieldCount = 5;
  group.fields = fields;
  // Two arrays with the same letters, so equality has to come from the characters and not from the
  // pointers.
  char textA[] = "abc";
  char textB[] = "abc";
  QvrValue va[5]{};
  QvrValue vb[5]{};
  va[0].b = vb[0].b = int64_t{5} << 32;
  va[1].d = vb[1].d = 2.5;
  va[2].i = vb[2].i = -3;
  va[3].n = vb[3].n = 9;
  va[4].s = textA;
  vb[4].s = textB;
  QvrDocLocator la{};
  std::strcpy(la.objName, "OBJ");
  QvrDocLocator lb = la;
  QvrDocRecord a{0, 0, {}, va, &la};
  QvrDocRecord b{0, 0, {}, vb, &lb};
  EXPECT_EQ(QvrReq_CompareHitRecords(&group, &a, &group, &b), 0);

  vb[4].s = nullptr;  // a text present in one and missing in the other
  EXPECT_NE(QvrReq_CompareHitRecords(&group, &a, &group, &b), 0);
  vb[4].s = textB;
  // 5 << 32 and 6 << 32 differ in the high word alone; a comparison cut to 32 bits would see 0
  // twice and call them equal.
  vb[0].b = (int64_t{6} << 32);
  EXPECT_NE(QvrReq_CompareHitRecords(&group, &a, &group, &b), 0);
  vb[0].b = va[0].b;
  lb.compLen = 1;
  EXPECT_NE(QvrReq_CompareHitRecords(&group, &a, &group, &b), 0);
  EXPECT_EQ(QvrReq_CompareLocators(&group, &la, &group, &la), 0);
  QvrAppGroupInfo other = group;
  other.agid = 5;
  EXPECT_EQ(QvrReq_CompareLocators(&group, &la, &other, &la), 1);
  // The group holds a pointer to this array, so the change reaches it at once. lb.compLen goes
  // back to 0 before the comparison, which leaves the unknown letter as the sole reason for a
  // mismatch.
  fields[2].type = 'T';  // a type letter without a comparison
  lb.compLen = 0;
  EXPECT_NE(QvrReq_CompareHitRecords(&group, &a, &group, &b), 0);
}

TEST(RetrievalRecordsTest, CompressionCodesMapToRequestCodes) {
  EXPECT_EQ(QvrReq_MapCmpRc(0), QVR_RC_OK);
  EXPECT_EQ(QvrReq_MapCmpRc(5), QVR_RC_NO_MEMORY);
  EXPECT_EQ(QvrReq_MapCmpRc(3), QVR_RC_FAILURE);
  EXPECT_EQ(QvrReq_MapCmpRc(-1), QVR_RC_FAILURE);
}

TEST(RetrievalRecordsTest, PackedRecordsKeepAreaLocatorAndTexts) {
  QvrAppGroupField fields[3]{};
  fields[0].type = 'S';
  fields[0].stringLen = 10;
  fields[1].type = 'I';
  fields[2].type = 'S';
  fields[2].stringLen = 400;  // a slot never exceeds what the decoder writes
  QvrAppGroupInfo group{};
  group.fieldCount = 3;
  group.fields = fields;

  QvrDocRecord* tmpl = nullptr;
  // With a null pointer and mode 0 the call makes a new packed record with slots for the texts and
  // 5 bytes of caller area.
  ASSERT_EQ(QvrReq_PackDocRecord(&group, &tmpl, 5, 0), QVR_RC_OK);
  ASSERT_NE(tmpl, nullptr);
  EXPECT_EQ(tmpl->kind, QVR_DOC_KIND_PACKED);
  std::strcpy(tmpl->values[0].s, "0123456789");
  std::memset(tmpl->values[2].s, 'x', 254);
  tmpl->values[2].s[254] = '\0';
  tmpl->values[1].i = 77;
  std::strcpy(tmpl->locator->objName, "OBJ");
  tmpl->locator->objText = strdup("object text");
  std::memcpy(QvrReq_DocRecordArea(tmpl), "area!", 5);

  // Mode 1 reads the record through copy and then points copy at a new one; tmpl stays as it was
  // and is still owned by the test.
  QvrDocRecord* copy = tmpl;
  ASSERT_EQ(QvrReq_PackDocRecord(&group, &copy, 5, 1), QVR_RC_OK);
  ASSERT_NE(copy, tmpl);
  EXPECT_EQ(copy->kind, QVR_DOC_KIND_COMPACT);
  EXPECT_STREQ(copy->values[0].s, "0123456789");
  EXPECT_EQ(std::strlen(copy->values[2].s), 254u);
  EXPECT_EQ(copy->values[1].i, 77);
  EXPECT_STREQ(copy->locator->objName, "OBJ");
  EXPECT_STREQ(copy->locator->objText, "object text");
  // Two separate texts, so each record can be freed without touching the other's.
  EXPECT_NE(copy->locator->objText, tmpl->locator->objText);
  EXPECT_EQ(std::memcmp(QvrReq_DocRecordArea(copy), "area!", 5), 0);
  EXPECT_EQ(QvrReq_CompareHitRecords(&group, copy, &group, tmpl), 0);

  // An empty text becomes NULL; compacting in place keeps the rest.
  tmpl->values[0].s[0] = '\0';
  // Mode 2 compacts the record tmpl points at, so values, locator and area have to be read through
  // tmpl again afterwards and not through pointers taken before.
  ASSERT_EQ(QvrReq_PackDocRecord(&group, &tmpl, 5, 2), QVR_RC_OK);
  EXPECT_EQ(tmpl->kind, QVR_DOC_KIND_COMPACT);
  EXPECT_EQ(tmpl->values[0].s, nullptr);
  EXPECT_EQ(std::strlen(tmpl->values[2].s), 254u);
  EXPECT_STREQ(tmpl->locator->objText, "object text");
  EXPECT_EQ(std::memcmp(QvrReq_DocRecordArea(tmpl), "area!", 5), 0);

  QvrReq_FreeHitValues(&group, copy);
  QvrReq_FreeHitValues(&group, tmpl);
}

}  // namespace
