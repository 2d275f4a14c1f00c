// Converters over the generated tables: agreement with the C library, the
// shift state of mixed EBCDIC pages across calls and across retries, steps
// without conversion, and the growing buffer of Uconv_ConvertAlloc.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/uconv/uconv.h"
#include "tests/tav/cs/uconv/uconv_test_support.h"

namespace ostrell::test {
namespace {

class UconvTables : public ::testing::Test {
 protected:
  Services services{installedTables()};
  void SetUp() override { ASSERT_EQ(services.rc(), UCONV_OK); }
};

struct PageCase {
  int32_t ccsid;
  const char* iconvName;
};

class SingleBytePageTest : public ::testing::TestWithParam<PageCase> {
 protected:
  Services services{installedTables()};
};

// Every byte converts to UCS-2 as the C library converts it, and back.
TEST_P(SingleBytePageTest, AgreesWithIconvOnAll256Bytes) {
  ASSERT_EQ(services.rc(), UCONV_OK);
  Converter toUcs(services, GetParam().ccsid, 1200);
  Converter fromUcs(services, 1200, GetParam().ccsid);
  ASSERT_EQ(toUcs.rc(), UCONV_OK);
  ASSERT_EQ(fromUcs.rc(), UCONV_OK);
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string in(1, static_cast<char>(b));
    auto expected = iconvReference(GetParam().iconvName, "UCS-2LE", in);
    ASSERT_TRUE(expected.has_value());
    std::string ucs;
    ASSERT_EQ(toUcs.convert(in, 2, &ucs), UCONV_OK);
    EXPECT_EQ(ucs, *expected);
    auto back = iconvReference("UCS-2LE", GetParam().iconvName, ucs);
    std::string ours;
    ASSERT_EQ(fromUcs.convert(ucs, 1, &ours), UCONV_OK);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(ours, *back);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, SingleBytePageTest,
                         ::testing::Values(PageCase{37, "IBM037"}, PageCase{273, "IBM273"},
                                           PageCase{500, "IBM500"}, PageCase{1047, "IBM1047"},
                                           PageCase{850, "IBM850"}, PageCase{819, "ISO-8859-1"}),
                         [](const auto& info) { return "Ccsid" + std::to_string(info.param.ccsid); });

TEST_F(UconvTables, EbcdicReportTextToUtf8And850MatchesIconv) {
  std::string latin = "Kunde: M\xFCller & S\xF6hne [Z\xFCrich] @ 12.345,67 \xA4 \xE9t\xE9\n";
  std::string ebcdic = *iconvReference("ISO-8859-1", "IBM037", latin);
  for (auto [to, name] : {std::pair{1208, "UTF-8"}, std::pair{850, "IBM850"}}) {
    SCOPED_TRACE(name);
    Converter cv(services, 37, to);
    ASSERT_EQ(cv.rc(), UCONV_OK);
    std::string out;
    ASSERT_EQ(cv.convert(ebcdic, 200, &out), UCONV_OK);
    EXPECT_EQ(out, *iconvReference("IBM037", name, ebcdic));
  }
}

TEST_F(UconvTables, SamePageOpensWithoutEngineAndCopies) {
  Converter cv(services, 850, 850);
  ASSERT_EQ(cv.rc(), UCONV_OK);
  std::string out;
  EXPECT_EQ(cv.convert("0123456789", 9, &out), UCONV_OUTPUT_TOO_SMALL);
  EXPECT_EQ(cv.convert("0123456789", 10, &out), UCONV_OK);
  EXPECT_EQ(out, "0123456789");
}

TEST_F(UconvTables, Ucs2ToUcs2NeedsNoStep) {
  Converter cv(services, 1200, 13488);
  ASSERT_EQ(cv.rc(), UCONV_OK);
  std::string out;
  EXPECT_EQ(cv.convert(bytes({'A', 0, 0x34, 0x12}), 4, &out), UCONV_OK);
  EXPECT_EQ(out, bytes({'A', 0, 0x34, 0x12}));
}

TEST_F(UconvTables, EmptyInputConvertsToNothing) {
  Converter cv(services, 37, 1208);
  std::string out;
  EXPECT_EQ(cv.convert("", 0, &out), UCONV_OK);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(cv.convertAlloc("", &out), UCONV_OK);
  EXPECT_TRUE(out.empty());
}

TEST_F(UconvTables, FailuresMapToTheirCodes) {
  Converter fromUcs(services, 1200, 37);
  std::string out;
  EXPECT_EQ(fromUcs.convert(bytes({'A', 0, 'B', 0, 'C'}), 10, &out), UCONV_INCOMPLETE_INPUT);
  EXPECT_EQ(out, "\xC1\xC2");  // what was converted stays

  Converter fromUtf8(services, 1208, 37);
  EXPECT_EQ(fromUtf8.convert("A\xFF", 10, &out), UCONV_INVALID_INPUT);
  EXPECT_EQ(fromUtf8.convert("A\xC3", 10, &out), UCONV_INCOMPLETE_INPUT);
  EXPECT_EQ(fromUtf8.convert("ABC", 2, &out), UCONV_OUTPUT_TOO_SMALL);
  EXPECT_EQ(out, "\xC1\xC2");
  EXPECT_EQ(fromUtf8.convert("A", 0, &out), UCONV_OUTPUT_TOO_SMALL);

  Converter unknown(services, 4711, 1200);
  EXPECT_EQ(unknown.rc(), UCONV_NOT_SUPPORTED);
}

TEST_F(UconvTables, UnmappableCodeIsSubstitutedFromUcs2) {
  Converter cv(services, 1200, 37);
  std::string out;
  ASSERT_EQ(cv.convert(bytes({'A', 0, 0x00, 0x4E}), 2, &out), UCONV_OK);  // U+4E00 has no 037 byte
  EXPECT_EQ(out, "\xC1\x3F");
}

// A mixed text of the Japanese EBCDIC page: single-byte Katakana page digits
// and letters, and double-byte runs between shift-out and shift-in.
std::string mixed930Utf8() {
  return "ABC 123 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E XYZ \xE6\x9D\xB1\xE4\xBA\xAC";  // 日本語 / 東京
}

TEST_F(UconvTables, MixedPageRoundTripsAgreeWithIconv) {
  for (auto [ccsid, name] : {std::pair{930, "IBM930"}, std::pair{939, "IBM939"}}) {
    SCOPED_TRACE(name);
    auto host = iconvReference("UTF-8", name, mixed930Utf8());
    ASSERT_TRUE(host.has_value());
    Converter toUtf8(services, ccsid, 1208);
    Converter fromUtf8(services, 1208, ccsid);
    std::string out;
    ASSERT_EQ(toUtf8.convert(*host, 200, &out), UCONV_OK);
    EXPECT_EQ(out, mixed930Utf8());
    ASSERT_EQ(fromUtf8.convert(mixed930Utf8(), 200, &out), UCONV_OK);
    // No closing shift-in is added at the end of a call.
    EXPECT_EQ(out, host->substr(0, host->size() - 1));
    EXPECT_EQ(host->back(), '\x0F');
  }
  for (auto [ccsid, name, text] :
       {std::tuple{933, "IBM933", "\xED\x95\x9C\xEA\xB5\xAD ABC"}, std::tuple{935, "IBM935", "\xE4\xB8\xAD\xE6\x96\x87 ABC"},
        std::tuple{937, "IBM937", "\xE4\xB8\xAD\xE6\x96\x87 ABC"}}) {
    SCOPED_TRACE(name);
    auto host = iconvReference("UTF-8", name, text);
    ASSERT_TRUE(host.has_value());
    Converter toUtf8(services, ccsid, 1208);
    std::string out;
    ASSERT_EQ(toUtf8.convert(*host, 200, &out), UCONV_OK);
    EXPECT_EQ(out, text);
  }
}

TEST_F(UconvTables, ShiftStateCarriesAcrossCalls) {
  auto host = *iconvReference("UTF-8", "IBM930", mixed930Utf8());
  // Cut the host text inside every run: each piece continues the state of the last.
  for (size_t cut = 1; cut < host.size(); ++cut) {
    SCOPED_TRACE(cut);
    Converter cv(services, 930, 1208);
    std::string a, b;
    std::string first = host.substr(0, cut), second = host.substr(cut);
    UconvRc rc = cv.convert(first, 200, &a);
    if (rc == UCONV_INCOMPLETE_INPUT) {
      // The cut fell between the two bytes of a character: hand the byte on.
      first.pop_back();
      second = host.substr(cut - 1);
      ASSERT_EQ(cv.convert(first, 200, &a), UCONV_OK);
    } else {
      ASSERT_EQ(rc, UCONV_OK);
    }
    ASSERT_EQ(cv.convert(second, 200, &b), UCONV_OK);
    EXPECT_EQ(a + b, mixed930Utf8());
  }
}

TEST_F(UconvTables, FromUcs2ShiftsOutAndInAcrossCalls) {
  Converter cv(services, 1200, 930);
  auto kanji = *iconvReference("UTF-8", "UCS-2LE", "\xE6\x97\xA5");  // 日
  auto host = *iconvReference("UTF-8", "IBM930", "\xE6\x97\xA5");     // 0E xx yy 0F
  std::string out1, out2;
  ASSERT_EQ(cv.convert(bytes({'A', 0}) + kanji, 10, &out1), UCONV_OK);
  EXPECT_EQ(out1, std::string("\xC1") + host.substr(0, 3));  // ends without shift-in
  ASSERT_EQ(cv.convert(bytes({'B', 0}), 10, &out2), UCONV_OK);
  EXPECT_EQ(out2, "\x0F\xC2");
}

// A retry of Uconv_ConvertAlloc starts from the state before the failed
// attempt: no shift is lost and nothing is written twice.
TEST_F(UconvTables, ConvertAllocRetryKeepsTheShiftState) {
  Converter cv(services, 1200, 930);
  auto ucs = *iconvReference("UTF-8", "UCS-2LE", mixed930Utf8());
  auto host = *iconvReference("UTF-8", "IBM930", mixed930Utf8());
  // UCS-2 to a page outside the multi-byte class starts with half the input
  // and has to grow: the shifts and the double bytes do not fit.
  std::string out1;
  ASSERT_EQ(cv.convertAlloc(ucs, &out1), UCONV_OK);
  EXPECT_EQ(out1, host.substr(0, host.size() - 1));
  // The converter stayed in the double-byte state after 東京: the next text
  // starts with a shift-in, once.
  std::string out2;
  ASSERT_EQ(cv.convertAlloc(bytes({'A', 0, 'B', 0, 'C', 0, 'D', 0}), &out2), UCONV_OK);
  EXPECT_EQ(out2, "\x0F\xC1\xC2\xC3\xC4");
}

TEST_F(UconvTables, FailedConvertLeavesTheStateForARetry) {
  Converter cv(services, 930, 1208);
  auto host = *iconvReference("UTF-8", "IBM930", mixed930Utf8());
  std::string out;
  ASSERT_EQ(cv.convert(host, 5, &out), UCONV_OUTPUT_TOO_SMALL);
  ASSERT_EQ(cv.convert(host, 200, &out), UCONV_OK);
  EXPECT_EQ(out, mixed930Utf8());
}

TEST_F(UconvTables, ConvertAllocGrowsForUtf8AndUcs2Targets) {
  Converter toUcs(services, 37, 1200);
  std::string out;
  ASSERT_EQ(toUcs.convertAlloc("\xC1\xC2", &out), UCONV_OK);
  EXPECT_EQ(out, bytes({'A', 0, 'B', 0}));
  Converter fromUcs(services, 1200, 37);
  std::string ucs;
  for (int i = 0; i < 5; ++i) ucs += bytes({'a' + i, 0});
  ASSERT_EQ(fromUcs.convertAlloc(ucs, &out), UCONV_OK);
  EXPECT_EQ(out, "\x81\x82\x83\x84\x85");
}

TEST_F(UconvTables, AsciiDoubleBytePagesAgreeWithIconv) {
  const std::string text = "ABC \xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1 xyz";  // 日本ｱ
  for (auto [ccsid, name] : {std::pair{943, "IBM943"}, std::pair{954, "EUC-JP"}}) {
    SCOPED_TRACE(name);
    auto host = iconvReference("UTF-8", name, text);
    ASSERT_TRUE(host.has_value());
    Converter toUtf8(services, ccsid, 1208);
    Converter fromUtf8(services, 1208, ccsid);
    ASSERT_EQ(toUtf8.rc(), UCONV_OK);
    std::string out;
    ASSERT_EQ(toUtf8.convert(*host, 200, &out), UCONV_OK);
    EXPECT_EQ(out, text);
    ASSERT_EQ(fromUtf8.convert(text, 200, &out), UCONV_OK);
    EXPECT_EQ(out, *host);
    // A lead byte at the end is an incomplete character.
    EXPECT_EQ(toUtf8.convert(host->substr(0, 5), 200, &out), UCONV_INCOMPLETE_INPUT);
  }
}

TEST_F(UconvTables, EucJapaneseThreeByteCharacters) {
  const std::string text = "\xE4\xB8\x82";  // U+4E02, JIS X 0212: 8F B0 A1 in EUC-JP
  auto host = iconvReference("UTF-8", "EUC-JP", text);
  ASSERT_TRUE(host.has_value());
  ASSERT_EQ(host->size(), 3u);
  Converter toUtf8(services, 954, 1208);
  Converter fromUtf8(services, 1208, 954);
  std::string out;
  ASSERT_EQ(toUtf8.convert(*host, 10, &out), UCONV_OK);
  EXPECT_EQ(out, text);
  ASSERT_EQ(fromUtf8.convert(text, 10, &out), UCONV_OK);
  EXPECT_EQ(out, *host);
}

// Threads share the services and their table cache; each has its own converters.
TEST_F(UconvTables, ConvertersOnManyThreadsShareTheTables) {
  const std::string host = *iconvReference("UTF-8", "IBM930", mixed930Utf8());
  std::vector<std::thread> threads;
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        Converter mixed(services, 930, 1208);
        Converter report(services, t % 2 ? 37 : 500, 850);
        std::string out;
        if (mixed.convert(host, 200, &out) != UCONV_OK || out != mixed930Utf8()) ++failures[t];
        if (report.convert("\xC1\xC2", 10, &out) != UCONV_OK || out != "AB") ++failures[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(6, 0));
}

}  // namespace
}  // namespace ostrell::test
