// The conversion engine: modifiers, the table types and their edge cases, the
// shared table cache, the pivot method's re-feed, and the checks that keep a
// damaged table file from being read out of bounds.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/uconv/uconv_impl.h"
#include "tests/tav/cs/uconv/uconv_test_support.h"

namespace ostrell::test {
namespace {

// An engine converter that closes itself.
class Eng {
 public:
  Eng(UconvServices* s, const char* to, const char* from) : s_(s) { cv_ = UconvEng_Open(s, to, from, &cause_); }
  ~Eng() {
    if (cv_ != nullptr) UconvEng_Close(s_, cv_);
  }
  Eng(const Eng&) = delete;
  Eng& operator=(const Eng&) = delete;
  bool ok() const { return cv_ != nullptr; }
  int cause() const { return cause_; }

  // Converts with `room` bytes of output; answers the engine's result and keeps
  // what was written, how much input was left and the cause.
  int64_t run(std::string_view in, size_t room) {
    out.assign(room, '\0');
    const char* ip = in.data();
    size_t inLeft = in.size();
    char* op = out.data();
    size_t outLeft = room;
    int64_t r = UconvEng_Convert(cv_, &ip, &inLeft, &op, &outLeft);
    out.resize(room - outLeft);
    left = inLeft;
    error = r < 0 ? UconvEng_LastError(cv_) : 0;
    return r;
  }

  std::string out;
  size_t left = 0;
  int error = 0;

 private:
  UconvServices* s_;
  UconvEngConverter* cv_ = nullptr;
  int cause_ = 0;
};

class UconvEngine : public ::testing::Test {
 protected:
  Services services{installedTables()};
  void SetUp() override { ASSERT_EQ(services.rc(), UCONV_OK); }
  UconvServices* s() const { return services.get(); }
};

struct ModifierCase {
  const char* target;
  bool opens;
};

TEST_F(UconvEngine, ModifiersAreCheckedWhenOpening) {
  const ModifierCase cases[] = {
      {"NORVANE-037@sub=yes,subchar=\\x3f", true},
      {"NORVANE-037@sub=yes,sub=no", false},
      {"NORVANE-037@colour=red", false},
      {"NORVANE-037@sub", false},
      {"NORVANE-037@sub=", false},
      {"NORVANE-037@sub=maybe", false},
      {"NORVANE-037@map=irv", true},
      {"NORVANE-037@map=IRV", false},
      {"NORVANE-037@endian=b", true},
      {"NORVANE-037@endian=big:l", false},
      {"NORVANE-037@endian=l:big", true},
      {"NORVANE-037@subchar=\\d63", true},
      {"NORVANE-037@subchar=\\x3f\\x40", false},  // two bytes for a single-byte table
      {"NORVANE-037@subchar=\\x100", false},
      {"NORVANE-037@subchar=\\q12", false},
      {"NORVANE-037@subchar=\\x", false},
      {"NORVANE-037@sub=no,subchar=\\x3f\\x40", true},  // no substitution wanted, none needed
      {"NORVANE-930@subchar=\\x40\\x40", true},
      {"UTF-8@endian=big", true},
      {"UTF-8@sub=yes", false},
  };
  for (const ModifierCase& c : cases) {
    SCOPED_TRACE(c.target);
    Eng e(s(), c.target, "UCS-2");
    EXPECT_EQ(e.ok(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(e.cause(), EINVAL);
    }
  }
}

TEST_F(UconvEngine, SubstitutionByteFromModifier) {
  Eng e(s(), "NORVANE-037@sub=yes,subchar=\\x6f", "UCS-2");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.run(bytes({'A', 0, 0x00, 0x4E, 'B', 0}), 10), 1);  // one substitution
  EXPECT_EQ(e.out, "\xC1\x6F\xC2");

  Eng off(s(), "NORVANE-037@sub=no", "UCS-2");
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(off.run(bytes({'A', 0, 0x00, 0x4E, 'B', 0}), 10), -1);
  EXPECT_EQ(off.error, EILSEQ);
  EXPECT_EQ(off.out, "\xC1");
  EXPECT_EQ(off.left, 4u);
}

TEST_F(UconvEngine, EndianBigForBothSides) {
  Eng in(s(), "NORVANE-037@endian=b", "UCS-2");
  ASSERT_TRUE(in.ok());
  ASSERT_EQ(in.run(bytes({0, 'A', 0, 'B'}), 10), 0);
  EXPECT_EQ(in.out, "\xC1\xC2");

  Eng out(s(), "UCS-2@endian=big", "NORVANE-037");
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out.run("\xC1\xC2", 10), 0);
  EXPECT_EQ(out.out, bytes({0, 'A', 0, 'B'}));

  Eng utf8(s(), "UCS-2@endian=big", "UTF-8");
  ASSERT_TRUE(utf8.ok());
  ASSERT_EQ(utf8.run("A\xC3\xA9", 10), 0);
  EXPECT_EQ(utf8.out, bytes({0, 'A', 0, 0xE9}));
}

TEST_F(UconvEngine, OddUcs2InputLeavesItsLastByte) {
  Eng e(s(), "NORVANE-037", "UCS-2");
  EXPECT_EQ(e.run(bytes({'A', 0, 'B', 0, 'C'}), 10), -1);
  EXPECT_EQ(e.error, EINVAL);
  EXPECT_EQ(e.out, "\xC1\xC2");
  EXPECT_EQ(e.left, 1u);
}

TEST_F(UconvEngine, MethodChoice) {
  Eng both(s(), "UCS-2", "ucs2");
  EXPECT_FALSE(both.ok());
  EXPECT_EQ(both.cause(), EINVAL);
  Eng missing(s(), "UCS-2", "NORVANE-999");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.cause(), EINVAL);
  // Modifiers on a source name name a table file that does not exist.
  Eng sourceMods(s(), "UCS-2", "NORVANE-037@sub=yes");
  EXPECT_FALSE(sourceMods.ok());
  // No table name may leave the table folder.
  Eng escape(s(), "UCS-2", "../qvrcpcs.cfg");
  EXPECT_FALSE(escape.ok());
  Eng longName(s(), "UCS-2", std::string(260, 'x').c_str());
  EXPECT_FALSE(longName.ok());
  EXPECT_EQ(longName.cause(), EINVAL);
}

TEST_F(UconvEngine, Utf8MethodRules) {
  Eng to(s(), "UTF-8", "UCS-2");
  ASSERT_EQ(to.run(bytes({'A', 0, 0xE9, 0, 0xAC, 0x20, 0x00, 0xD8}), 20), 0);
  EXPECT_EQ(to.out, "A\xC3\xA9\xE2\x82\xAC\xED\xA0\x80");  // surrogates pass as codes
  EXPECT_EQ(to.run(bytes({0xAC, 0x20}), 2), -1);
  EXPECT_EQ(to.error, E2BIG);
  EXPECT_EQ(to.left, 2u);

  Eng from(s(), "UCS-2", "UTF-8");
  EXPECT_EQ(from.run("A\xF0\x9F\x98\x80", 20), -1);  // four-byte sequences are not UCS-2
  EXPECT_EQ(from.error, EILSEQ);
  EXPECT_EQ(from.left, 4u);
  EXPECT_EQ(from.run("\xC0\x81", 20), -1);  // over-long
  EXPECT_EQ(from.error, EILSEQ);
  EXPECT_EQ(from.run("A\xE2\x82", 20), -1);  // cut off
  EXPECT_EQ(from.error, EINVAL);
  EXPECT_EQ(from.left, 2u);
  EXPECT_EQ(from.out, bytes({'A', 0}));
}

// The mixed page's shift handling from UCS-2: A, a double-byte character, B.
TEST_F(UconvEngine, Type4ShiftsFromUcs2) {
  auto kanji = *iconvReference("UTF-8", "IBM930", "\xE6\x97\xA5");
  Eng e(s(), "NORVANE-930", "UCS-2");
  ASSERT_TRUE(e.ok());
  ASSERT_EQ(e.run(bytes({'A', 0, 0xE5, 0x65, 'B', 0}), 10), 0);
  EXPECT_EQ(e.out, std::string("\xC1") + kanji.substr(0, 3) + "\x0F\xC2");
  // Room for the shift but not for the pair: stop before the character.
  EXPECT_EQ(e.run(bytes({0xE5, 0x65}), 2), -1);
  EXPECT_EQ(e.error, E2BIG);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.left, 2u);
}

TEST_F(UconvEngine, Type4ToUcs2Errors) {
  Eng e(s(), "UCS-2", "NORVANE-930");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.run("\xC1\x0F", 10), -1);  // shift-in in single-byte state
  EXPECT_EQ(e.error, EILSEQ);
  EXPECT_EQ(e.left, 1u);
  EXPECT_EQ(e.run("\x0E\x45", 10), -1);  // a lead byte at the end
  EXPECT_EQ(e.error, EINVAL);
  EXPECT_EQ(e.left, 1u);
  EXPECT_EQ(e.run("\x0E", 10), -1);  // shift-out in double-byte state (the state carried over)
  EXPECT_EQ(e.error, EILSEQ);
  EXPECT_EQ(e.run("\x45\x62\x0F\xC1", 10), 0);
  EXPECT_EQ(e.out, bytes({0xE5, 0x65, 'A', 0}));
}

TEST_F(UconvEngine, TwoConvertersShareOneTable) {
  auto count = [&] {
    int n = 0;
    for (auto* e = s()->tableCache.get(); e != nullptr; e = e->next.get()) n += e->refCount;
    return n;
  };
  auto entries = [&] {
    int n = 0;
    for (auto* e = s()->tableCache.get(); e != nullptr; e = e->next.get()) ++n;
    return n;
  };
  {
    Eng a(s(), "UCS-2", "NORVANE-037");
    {
      Eng b(s(), "NORVANE-037", "UCS-2");
      ASSERT_TRUE(a.ok());
      ASSERT_TRUE(b.ok());
      EXPECT_EQ(entries(), 1);
      EXPECT_EQ(count(), 2);
    }
    EXPECT_EQ(entries(), 1);
    ASSERT_EQ(a.run("\xC1", 2), 0);
    EXPECT_EQ(a.out, bytes({'A', 0}));
    Eng c(s(), "NORVANE-500", "NORVANE-273");  // a pivot holds two more tables
    EXPECT_EQ(entries(), 3);
  }
  EXPECT_EQ(entries(), 0);
  EXPECT_EQ(UconvEng_Close(s(), nullptr), -1);
}

// The pivot method moves the input back to what reached the output when the
// output is full: converting piece by piece with a tiny output buffer gives
// the same text as one call, shift states included.
TEST_F(UconvEngine, PivotRefeedWritesNothingTwice) {
  std::string utf8 = "AB \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E C \xE6\x9D\xB1 D";
  auto host = *iconvReference("UTF-8", "IBM930", utf8);
  for (size_t room : {3u, 4u, 5u, 7u}) {  // a character of three UTF-8 bytes must fit
    SCOPED_TRACE(room);
    Eng e(s(), "UTF-8", "NORVANE-930");
    ASSERT_TRUE(e.ok());
    std::string all;
    std::string_view rest = host;
    for (int guard = 0; !rest.empty() && guard < 1000; ++guard) {
      int64_t r = e.run(rest, room);
      if (r < 0) {
        ASSERT_EQ(e.error, E2BIG);
      }
      all += e.out;
      rest = rest.substr(rest.size() - e.left);
    }
    EXPECT_EQ(all, utf8);
  }
}

TEST_F(UconvEngine, PivotReportsWhereAnUnmappableCharacterStops) {
  // 日 has no place in the Latin-1 EBCDIC page: with substitution off the input
  // stops in front of it, after the text before it was written.
  auto host = *iconvReference("UTF-8", "IBM930", "A\xE6\x97\xA5" "B");
  Eng e(s(), "NORVANE-037@sub=no", "NORVANE-930");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.run(host, 10), -1);
  EXPECT_EQ(e.error, EILSEQ);
  EXPECT_EQ(e.out, "\xC1");
  EXPECT_EQ(e.left, host.size() - 2);  // before the lead byte, the shift-out taken
  EXPECT_EQ(e.run(host.substr(host.size() - e.left + 2), 10), 0);  // carries on in double-byte state
  EXPECT_EQ(e.out, "\xC2");
}

// Two single-byte steps are folded into one lookup; it must keep every rule of
// the two steps: substitutions, where a failure stops, and pieces of output.
TEST_F(UconvEngine, SingleBytePivotKeepsTheRulesOfItsSteps) {
  Eng pc(s(), "NORVANE-850", "NORVANE-037");
  ASSERT_TRUE(pc.ok());
  EXPECT_EQ(pc.run(std::string(100, '\xC1') + "\x04\xC2", 200), 1);  // U+009C has no place in 850
  EXPECT_EQ(pc.out, std::string(100, 'A') + "\x1A" "B");

  Eng strict(s(), "NORVANE-850@sub=no", "NORVANE-037");
  ASSERT_TRUE(strict.ok());
  EXPECT_EQ(strict.run(std::string(100, '\xC1') + "\x04\xC2", 200), -1);
  EXPECT_EQ(strict.error, EILSEQ);
  EXPECT_EQ(strict.out, std::string(100, 'A'));
  EXPECT_EQ(strict.left, 2u);

  Eng win(s(), "UTF-8", "NORVANE-1252");
  ASSERT_TRUE(win.ok());
  std::string text = std::string(150, 'a') + "\xE9\x81zz";  // 0x81 is not a character of 1252
  EXPECT_EQ(win.run(text, 400), -1);
  EXPECT_EQ(win.error, EILSEQ);
  EXPECT_EQ(win.out, std::string(150, 'a') + "\xC3\xA9");
  EXPECT_EQ(win.left, 3u);

  // Output in small pieces gives the same text as one call.
  std::string latin;
  for (int i = 0; i < 500; ++i) latin += (i % 7 == 0) ? '\xE9' : static_cast<char>('a' + i % 26);
  std::string host = *iconvReference("ISO-8859-1", "IBM037", latin);
  for (const char* target : {"UTF-8", "NORVANE-850"}) {
    SCOPED_TRACE(target);
    Eng whole(s(), target, "NORVANE-037");
    ASSERT_EQ(whole.run(host, 2000), 0);
    for (size_t room : {2u, 5u, 64u, 200u}) {
      Eng e(s(), target, "NORVANE-037");
      std::string all;
      std::string_view rest = host;
      while (!rest.empty()) {
        int64_t r = e.run(rest, room);
        if (r < 0) {
          ASSERT_EQ(e.error, E2BIG);
        }
        ASSERT_FALSE(e.out.empty());
        all += e.out;
        rest = rest.substr(rest.size() - e.left);
      }
      EXPECT_EQ(all, whole.out) << room;
    }
  }
}

// A small type 2 table made by hand: ASCII without 'A', and one pair 81 40 for U+4E00.
std::string handMadeType2() {
  std::vector<uint8_t> t(2164 + 4 * 512, 0);
  auto put16 = [&](size_t at, uint16_t v) {
    t[at] = static_cast<uint8_t>(v);
    t[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto putBe16 = [&](size_t at, uint16_t v) {
    t[at] = static_cast<uint8_t>(v >> 8);
    t[at + 1] = static_cast<uint8_t>(v);
  };
  put16(0, static_cast<uint16_t>(t.size()));
  put16(4, 0xFFFE);
  t[6] = 1;
  put16(78, 2);
  t[82] = '?';
  const size_t rowNone = 2164, rowSingle = rowNone + 512, rowLead81 = rowSingle + 512, rowFrom = rowLead81 + 512;
  for (size_t i = 0; i < 256; ++i) {
    put16(rowNone + 2 * i, 0xFFFF);
    put16(rowSingle + 2 * i, (i >= 0x20 && i < 0x7F && i != 'A') ? static_cast<uint16_t>(i) : 0xFFFF);
    put16(rowLead81 + 2 * i, i == 0x40 ? 0x4E00 : 0xFFFF);
    put16(1652 + 2 * i, i == 0x81 ? 2 : 1);
    put16(1140 + 2 * i, i == 0x81 ? rowLead81 / 4 : rowNone / 4);
    put16(628 + 2 * i, rowNone / 4);  // from-UCS: every row unmapped (0xFFFF)
  }
  put16(1140, rowSingle / 4);
  put16(628, rowFrom / 4);  // codes U+00xx; every other code has no mapping
  for (size_t i = 0; i < 256; ++i)
    putBe16(rowFrom + 2 * i, (i >= 0x20 && i < 0x7F && i != 'A') ? static_cast<uint16_t>(i) : 0xFFFF);
  return std::string(t.begin(), t.end());
}

TEST(UconvEngineTables, HandMadeType2WithIrvMapping) {
  TempDir dir;
  dir.write("qvrcpcs.cfg", "");
  dir.write("uconvtab/T2", handMadeType2());
  Services services(dir.str());
  ASSERT_EQ(services.rc(), UCONV_OK);
  {
    Eng plain(services.get(), "UCS-2", "T2");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.run("BA", 10), -1);  // 'A' has no mapping in the table
    EXPECT_EQ(plain.error, EILSEQ);
    EXPECT_EQ(plain.out, bytes({'B', 0}));
    EXPECT_EQ(plain.run("Z\x81\x40", 10), 0);
    EXPECT_EQ(plain.out, bytes({'Z', 0, 0x00, 0x4E}));
    EXPECT_EQ(plain.run("\x81", 10), -1);
    EXPECT_EQ(plain.error, EINVAL);
  }
  {
    Eng irv(services.get(), "UCS-2@map=irv", "T2");
    ASSERT_TRUE(irv.ok());
    EXPECT_EQ(irv.run("BA", 10), 0);
    EXPECT_EQ(irv.out, bytes({'B', 0, 'A', 0}));
  }
  {
    Eng from(services.get(), "T2", "UCS-2");
    ASSERT_TRUE(from.ok());
    EXPECT_EQ(from.run(bytes({'B', 0, 'A', 0}), 10), 1);  // 'A' substituted by the table's '?'
    EXPECT_EQ(from.out, "B?");
    Eng irv(services.get(), "T2@map=irv", "UCS-2");
    EXPECT_EQ(irv.run(bytes({'B', 0, 'A', 0}), 10), 0);
    EXPECT_EQ(irv.out, "BA");
  }
  {
    Eng toSub(services.get(), "UCS-2@sub=to-ucs", "T2");
    ASSERT_TRUE(toSub.ok());
    EXPECT_EQ(toSub.run("BA", 10), 1);
    EXPECT_EQ(toSub.out, bytes({'B', 0, 0x1A, 0}));
  }
}

// ---- Damaged table files --------------------------------------------------------

std::string installedTable(const char* name) { return TempDir::read(binDir() / "uconvtab" / name); }

void put16(std::string& t, size_t at, uint16_t v) {
  t[at] = static_cast<char>(v);
  t[at + 1] = static_cast<char>(v >> 8);
}
uint16_t get16(const std::string& t, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(t[at]) | (static_cast<uint8_t>(t[at + 1]) << 8));
}

struct DamageCase {
  const char* name;
  const char* table;
  void (*damage)(std::string&);
};

class DamagedTableTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedTableTest, IsRefusedWhenLoaded) {
  std::string table = installedTable(GetParam().table);
  ASSERT_GT(table.size(), 2164u);
  GetParam().damage(table);
  TempDir dir;
  dir.write("qvrcpcs.cfg", "1 DAMAGED\n");
  dir.write("uconvtab/DAMAGED", table);
  Services services(dir.str());
  ASSERT_EQ(services.rc(), UCONV_OK);
  for (bool fromUcs : {true, false}) {
    Eng e(services.get(), fromUcs ? "DAMAGED" : "UCS-2", fromUcs ? "UCS-2" : "DAMAGED");
    EXPECT_FALSE(e.ok());
    EXPECT_EQ(e.cause(), EINVAL);
  }
  Converter cv(services, 1, 1200);
  EXPECT_EQ(cv.rc(), UCONV_NOT_SUPPORTED);
  EXPECT_EQ(services.get()->tableCache, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedTableTest,
    ::testing::Values(
        DamageCase{"FromRowBeyondEnd", "NORVANE-037", [](std::string& t) { put16(t, 628 + 2 * 0x4E, 0xFFF0); }},
        DamageCase{"LengthBeyondFile", "NORVANE-037", [](std::string& t) { put16(t, 0, static_cast<uint16_t>(t.size() + 4)); }},
        DamageCase{"LengthBelowHeader", "NORVANE-037", [](std::string& t) { put16(t, 0, 600); }},
        DamageCase{"Truncated", "NORVANE-037", [](std::string& t) { t.resize(700); }},
        DamageCase{"BadMarker", "NORVANE-037", [](std::string& t) { put16(t, 4, 0xFEFF); }},
        DamageCase{"BadVersion", "NORVANE-037", [](std::string& t) { t[6] = 2; }},
        DamageCase{"UnknownType", "NORVANE-037", [](std::string& t) { put16(t, 78, 5); }},
        DamageCase{"SubTextWithoutEnd", "NORVANE-037", [](std::string& t) { std::memset(t.data() + 82, 'x', 40); }},
        DamageCase{"ShortForItsType", "NORVANE-037",
                   [](std::string& t) {
                     put16(t, 78, 4);  // a type 4 table needs its to-UCS rows
                     put16(t, 1140 + 2 * 0x45, static_cast<uint16_t>(t.size() / 4));
                   }},
        DamageCase{"LeadRowBeyondEnd", "NORVANE-930",
                   [](std::string& t) { put16(t, 1140 + 2 * 0x45, static_cast<uint16_t>(t.size() / 4)); }},
        DamageCase{"SingleRowBeyondEnd", "NORVANE-943", [](std::string& t) { put16(t, 1140, 0xFFFE); }},
        DamageCase{"NodeCountBeyondEnd", "NORVANE-954",
                   [](std::string& t) {
                     size_t node = 4 * static_cast<size_t>(get16(t, 1140 + 2 * 0xB0));
                     put16(t, node, 0xFFFF);
                   }},
        DamageCase{"ChildNodeBeyondEnd", "NORVANE-954",
                   [](std::string& t) {
                     size_t node = 4 * static_cast<size_t>(get16(t, 1140 + 2 * 0x8F));  // three-byte lead
                     put16(t, node + 4, static_cast<uint16_t>(t.size() / 4 + 10));
                   }},
        DamageCase{"ImpossibleByteLength", "NORVANE-954", [](std::string& t) { put16(t, 1652 + 2 * 0xB0, 40); }},
        DamageCase{"PrefixRecordBeyondEnd", "NORVANE-954",
                   [](std::string& t) {
                     size_t row = 4 * static_cast<size_t>(get16(t, 628 + 2 * 0x4E));
                     put16(t, row, 0x7000);  // U+4E00 -> prefix record far beyond the file
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrell::test
