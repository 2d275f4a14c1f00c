// The built-in fallback: with no table files and QVR_IGN_ICONV_ERR set,
// converters between 850 / ISO 8859-1 / UCS-2 and EBCDIC still work.
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/uconv/uconv.h"
#include "tests/tav/cs/uconv/uconv_test_support.h"

namespace ostrell::test {
namespace {

// Runs conversions with no table files present. The fixture writes an alias file that holds one
// comment, turns the fallback on through the environment and opens services over that folder;
// convert then opens a converter for each call and returns its output. Expected bytes come from
// the C library's iconv, from literals or from a round trip. One test stands outside the fixture
// with the variable unset and expects the open to fail.
class UconvFallback : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("qvrcpcs.cfg", "# no tables in this installation\n");
    services_ = std::make_unique<Services>(dir_.str());
    ASSERT_EQ(services_->rc(), UCONV_OK);
  }
  const Services& services() const { return *services_; }

  std::string convert(int32_t from, int32_t to, const std::string& in, UconvRc expect = UCONV_OK) {
    Converter cv(services(), from, to);
    EXPECT_EQ(cv.rc(), UCONV_OK);
    std::string out;
    EXPECT_EQ(cv.convert(in, static_cast<uint32_t>(in.size() * 2), &out), expect);
    return out;
  }

 private:
  // Set while the fixture is constructed, so the variable is in place before SetUp opens the
  // services, and restored after services_ is gone, since members are destroyed in reverse order.
  EnvGuard tolerate_{"QVR_IGN_ICONV_ERR", "1"};
  TempDir dir_;
  std::unique_ptr<Services> services_;
};

TEST(UconvFallbackOff, MissingTablesAreNotSupported) {
  EnvGuard tolerate("QVR_IGN_ICONV_ERR", nullptr);
  TempDir dir;
  dir.write("qvrcpcs.cfg", "");
  Services services(dir.str());
  Converter cv(services, 850, 37);
  EXPECT_EQ(cv.rc(), UCONV_NOT_SUPPORTED);
  EXPECT_EQ(cv.get(), nullptr);
}

TEST_F(UconvFallback, Pc850AndEbcdicAgreeWithIconvOnSharedCharacters) {
  for (auto [ccsid, name] : {std::pair{37, "IBM037"}, std::pair{277, "IBM277"}, std::pair{500, "IBM500"}}) {
    SCOPED_TRACE(name);
    for (int b = 0x20; b < 256; ++b) {
      if (b == 0x7F) continue;
      std::string pc(1, static_cast<char>(b));
      auto expected = iconvReference("IBM850", name, pc);
      if (!expected) continue;  // box drawing and the like: no EBCDIC counterpart
      EXPECT_EQ(convert(850, ccsid, pc), *expected) << b;
      EXPECT_EQ(convert(ccsid, 850, *expected), pc) << b;
    }
  }
}

TEST_F(UconvFallback, Pc850ControlsAndBoxDrawing) {
  EXPECT_EQ(convert(850, 37, "\x1A\x1C\x7F\xB3\xD5"), "\x1C\x07\x3F\x3F\x3F");
  // 0x3F and 0xFF both become 0x7F, and 0x7F goes back as 0x3F, so 0xFF cannot survive a round
  // trip; the loop below stops at 0xFE for that reason.
  EXPECT_EQ(convert(37, 850, "\x07\x1C\x3F\xFF"), "\x1C\x1A\x7F\x7F");
  // Every printable EBCDIC byte comes back the same way.
  std::string all;
  for (int b = 0x40; b < 0xFF; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(convert(850, 37, convert(37, 850, all)), all);
}

TEST_F(UconvFallback, OtherEbcdicPagesUseThe500Tables) {
  EXPECT_EQ(convert(850, 273, "[]"), "\x4A\x5A");
  EXPECT_EQ(convert(850, 37, "[]"), "\xBA\xBB");
}

TEST_F(UconvFallback, Iso8859_1AndEbcdic) {
  EXPECT_EQ(convert(819, 37, "caf\xE9 [x]"), "\x83\x81\x86\x51\x40\xBA\xA7\xBB");
  EXPECT_EQ(convert(37, 819, "\x83\x81\x86\x51"), "caf\xE9");
  EXPECT_EQ(convert(819, 1200, "\xE9"), bytes({0xE9, 0x00}));
  EXPECT_EQ(convert(37, 1200, "\xC1\x51"), bytes({'A', 0, 0xE9, 0}));
  EXPECT_EQ(convert(37, 1208, "\xC1\x51"), "A\xC3\xA9");
  EXPECT_EQ(convert(1200, 37, bytes({'A', 0, 0xE9, 0})), "\xC1\x51");
  EXPECT_EQ(convert(1200, 850, bytes({'A', 0, 0xE9, 0})), "A\xE9");
  // Three bytes are one whole UCS-2 character and a half, so only the return code counts.
  convert(1200, 37, bytes({'A', 0, 'B'}), UCONV_INVALID_INPUT);
}

TEST_F(UconvFallback, EbcdicVariantFixup) {
  // The brackets move from BA BB to AD BD, while 7C and C1 keep their values in both pages.
  EXPECT_EQ(convert(37, 1047, "\xBA\xBB\x7C\xC1"), "\xAD\xBD\x7C\xC1");
  EXPECT_EQ(convert(277, 500, "\x9E\x9F\x80"), "\x4A\x5A\x7C");
  EXPECT_EQ(convert(37, 273, "\xBA\xBB\x7C"), "\xBA\xBB\x7C");  // 273 is not one of the four
}

TEST_F(UconvFallback, OutputRoomIsChecked) {
  Converter cv(services(), 850, 37);
  std::string out;
  // Three characters need three bytes here and six in UCS-2, so both rooms are one byte short.
  EXPECT_EQ(cv.convert("abc", 2, &out), UCONV_OUTPUT_TOO_SMALL);
  Converter wide(services(), 819, 1200);
  EXPECT_EQ(wide.convert("abc", 5, &out), UCONV_OUTPUT_TOO_SMALL);
  EXPECT_EQ(wide.convertAlloc("abc", &out), UCONV_OK);
  EXPECT_EQ(out, bytes({'a', 0, 'b', 0, 'c', 0}));
}

}  // namespace
}  // namespace ostrell::test
