// The message catalogue, the language files and the formatter.
#include "tav/cs/rt/qvrmsg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/rt/msg_catalog.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::test::TempDir;

// The entries the request layer, the local archive and the in-process server
// report, as the catalogue must hold them.
struct Expected {
  // The index is what callers pass to `TavMSGS_GetEntry` and is not the message number: index 6 is
  // message 21, index 232 is message 1122.
  int index;
  uint16_t number;
  // A digit as a character. It also decides the top bits of the id, as `idOf` works out.
  char severity;
  uint32_t category;
  // Compared as a whole, so a single bit added or lost in the catalogue fails the test.
  uint32_t routing;
  const char* text;
};

// Written out by hand rather than taken from the catalogue, so that a change there is noticed
// here. Texts must agree character for character, including the blank in "TextSearch( %5$s)".
// Indexes that are not listed are left unchecked by this table.
const Expected kReported[] = {
    {6, 21, '2', 0x01, 0x7, "Unable to store data to cache because there is no cache defined"},
    {7, 23, '2', 0x01, 0x7, "Object >%1$s< in Application Group >%2$s< not found in cache, no other storage defined"},
    {10, 26, '2', 0x01, 0x7,
     "Unable to perform action because this server is cache only and does not support the Storage Management "
     "Subsystem"},
    {12, 30, '4', 0x02, 0x1, "Login: %1$s"},
    {13, 31, '3', 0x08, 0x1, "Failed login: %1$s"},
    {14, 32, '4', 0x04, 0x1, "Logoff"},
    {15, 33, '4', 0x04, 0x1, "Logoff Timeout"},
    {18, 36, '4', 0x01, 0x1, "User Update: Userid(%1$s) Id(%2$s)"},
    {19, 37, '4', 0x01, 0x1, "User Update with new Password: Userid(%1$s) Id(%2$s)"},
    {20, 38, '3', 0x01, 0x1, "User Failed Update with new Password: Userid(%1$s) Id(%2$s)"},
    {44, 62, '4', 0x01, 0x1, "Id to Appl Add: Id(%1$s) Aid(%2$s) Agid(%3$s)"},
    {46, 64, '4', 0x01, 0x1, "Id to Appl Update: Id(%1$s) Aid(%2$s) Agid(%3$s)"},
    {47, 65, '4', 0x10, 0x1,
     "ApplGroup Query: Name(%1$s) Agid(%2$s) Sql(%3$s) SqlR(%4$s) TextSearch( %5$s) AnnColor(%6$s) AnnText(%7$s)"},
    {48, 66, '4', 0x10, 0x1,
     "ApplGroup DocGet: Name(%1$s) Agid(%2$s) ApplName(%3$s) Aid(%4$s) NodeName(%5$s) Nid(%6$s) Server(%7$s) "
     "Time(%8$s) Flds(%9$s)"},
    {49, 67, '4', 0x10, 0x1,
     "ApplGroup ResGet: Name(%1$s) Agid(%2$s) NodeName(%3$s) Nid(%4$s) Server(%5$s) Time(%6$s)"},
    {50, 68, '4', 0x10, 0x1, "Annotation Add: Name(%1$s) Agid(%2$s)"},
    {51, 69, '4', 0x10, 0x1, "Annotation Id Add: Id(%1$s) Name(%2$s) Agid(%3$s)"},
    {52, 70, '4', 0x10, 0x1, "Annotation Delete: Name(%1$s) Agid(%2$s)"},
    {53, 71, '4', 0x10, 0x1, "Annotation Id Delete: Id(%1$s) Name(%2$s) Agid(%3$s)"},
    {54, 72, '4', 0x01, 0x1, "Named Query Add: Name(%1$s) Fid(%2$s)"},
    {55, 73, '4', 0x01, 0x1, "Id Named Query Add: Id(%1$s) Name(%2$s) Fid(%3$s)"},
    {56, 74, '4', 0x01, 0x1, "Named Query Delete: Name(%1$s) Fid(%2$s)"},
    {57, 75, '4', 0x01, 0x1, "Id Named Query Delete: Id(%1$s) Name(%2$s) Fid(%3$s)"},
    {58, 76, '4', 0x01, 0x1, "Named Query Update: Name(%1$s) Fid(%2$s)"},
    {59, 77, '4', 0x01, 0x1, "Id Named Query Update: Id(%1$s) Name(%2$s) Fid(%3$s)"},
    {61, 79, '4', 0x10, 0x1, "ApplGroup DocDelete: Name(%1$s) Agid(%2$s) Flds(%3$s)"},
    {62, 80, '4', 0x10, 0x1, "ApplGroup DocUpdate: Name(%1$s) Agid(%2$s) OrigFlds(%3$s) UpdFlds(%4$s)"},
    {63, 81, '4', 0x10, 0x1,
     "ApplGroup ObjRetrieve: Name(%1$s) Agid(%2$s) ObjName(%3$s) NodeName(%4$s) Nid(%5$s) Server(%6$s) Off(%7$s) "
     "Len(%8$s) Time(%9$s)"},
    {64, 82, '4', 0x10, 0x1,
     "ApplGroup ObjStore: Name(%1$s) Agid(%2$s) NodeName(%3$s) Nid(%4$s) Server(%5$s) ObjName(%6$s) Time(%7$s)"},
    {65, 83, '4', 0x10, 0x1,
     "ApplGroup ObjStore Append: Name(%1$s) Agid(%2$s) NodeName(%3$s) Nid(%4$s) Server(%5$s) ObjName(%6$s) "
     "CompOff(%7$s) CompLen(%8$s)"},
    {68, 86, '4', 0x10, 0x1, "ApplGroup Load DB: Name(%1$s) Agid(%2$s) Rows(%3$s)"},
    {71, 89, '4', 0x01, 0x1, "CD-ROM Creation Manifest: Volume(%1$s)"},
    {72, 90, '4', 0x10, 0x5, "BulkProcess: Time(%1$s)"},
    {85, 103, '4', 0x10, 0x1, "ApplGroup DocAdd: Name(%1$s) Agid(%2$s) Flds(%3$s)"},
    {86, 104, '2', 0x01, 0x7, "popen failed for command >%1$s<.  errno=%2$s"},
    {87, 105, '2', 0x01, 0x7, "pclose failed for command >%1$s<.  errno=%2$s"},
    {88, 106, '2', 0x01, 0x7, "Unlink failed for file >%1$s<.  errno=%2$s"},
    {96, 114, '2', 0x01, 0x7, "Unable to open file >%1$s<.  errno=%2$s"},
    {97, 115, '2', 0x01, 0x7, "Unable to seek within file >%1$s< from %2$s to %3$s.  errno=%4$s"},
    {98, 116, '2', 0x01, 0x7, "Unable to stat file >%1$s<.  errno=%2$s"},
    {99, 117, '2', 0x01, 0x7, "Offset %1$s and length %2$s is larger than the size of the file >%3$s< of %4$s bytes"},
    {100, 118, '2', 0x01, 0x7, "Unable to read from file >%1$s<.  errno=%2$s"},
    {101, 119, '2', 0x01, 0x7, "Unable to write to file >%1$s<.  errno=%2$s"},
    {103, 122, '2', 0x01, 0x7, "Unable to close the file >%1$s<.  errno=%2$s"},
    {111, 130, '2', 0x01, 0x7, "No logical place to store object >%1$s<"},
    {112, 131, '2', 0x01, 0x7, "No logical place to retrieve object >%1$s<"},
    {113, 132, '4', 0x01, 0x1, "Prt Options Add: Name(%1$s)"},
    {114, 133, '4', 0x01, 0x1, "Id Prt Options Add: Id(%1$s) Name(%2$s)"},
    {115, 134, '4', 0x01, 0x1, "Prt Options Delete: Name(%1$s)"},
    {116, 135, '4', 0x01, 0x1, "Id Prt Options Delete: Id(%1$s) Name(%2$s)"},
    {117, 136, '4', 0x01, 0x1, "Prt Options Update: Name(%1$s)"},
    {118, 137, '4', 0x01, 0x1, "Id Prt Options Update: Id(%1$s) Name(%2$s)"},
    {119, 138, '2', 0x01, 0x7, "BulkPrint Failed"},
    {121, 140, '2', 0x01, 0x7, "Unable to fork.  errno=%1$s, File=%2$s, Line=%3$s"},
    {128, 147, '2', 0x01, 0x7, "Unable to initialize server environment.  rc=%1$s"},
    {130, 150, '2', 0x01, 0x7, "Unable to allocate enough memory.  File=%1$s, Line=%2$s"},
    {140, 160, '2', 0x01, 0x7, "Unable to load module >%1$s<.  rc=%2$s"},
    {141, 161, '2', 0x01, 0x7, "The userexit >%1$s< failed.  rc=%2$s"},
    {148, 168, '2', 0x01, 0x3, "ApplGroup Segment Not Available: Name(%1$s) Agid(%2$s) SegName(%3$s)"},
    {152, 173, '4', 0x10, 0x1, "Annotation Update: Name(%1$s) Agid(%2$s)"},
    {153, 174, '4', 0x10, 0x1, "Annotation Id Update: Id(%1$s) Name(%2$s) Agid(%3$s)"},
    {154, 175, '4', 0x01, 0x3,
     "User >%1$s< does not have permission to perform the specified action.  File=%2$s, Line=%3$s"},
    {155, 176, '2', 0x01, 0x7, "BulkTextSearch Failed"},
    {157, 178, '2', 0x01, 0x7, "System call failed for command >%1$s<.  errno=%2$s"},
    {191, 212, '4', 0x10, 0x5, "BulkTextSearch: Time(%1$s)"},
    {232, 1122, '4', 0x01, 0x2, "Unable to open the %1$s to %2$s iconv converter."},
};

// The language and its open file are shared by the whole process. Resetting on both sides keeps a
// test that switches to German from changing the texts other tests see, in whatever order they
// run.
class QvrMsgTest : public ::testing::Test {
 protected:
  void SetUp() override { ostrell::rt::msg::resetForTests(); }
  void TearDown() override { ostrell::rt::msg::resetForTests(); }
};

// Builds the id from the number and two severity bits at the top: message 30 with '4' gives
// 0x4000001E, message 21 with '2' gives 0xC0000015. A severity above '3', such as the '5' of entry
// zero, gets the same bits as '4'.
uint32_t idOf(uint16_t number, char severity) {
  uint32_t bits = severity <= '2' ? 0xC0000000u : severity == '3' ? 0x80000000u : 0x40000000u;
  return number | bits;
}

TEST_F(QvrMsgTest, CatalogueHoldsTheReportedEntriesInAscendingOrder) {
  for (const Expected& e : kReported) {
    QvrMsgEntry entry{};
    // Stops at the first index that cannot be found, since the checks below would only compare an
    // empty entry.
    ASSERT_EQ(TavMSGS_GetEntry(e.index, &entry), 0) << e.index;
    EXPECT_EQ(entry.number, e.number) << e.index;
    EXPECT_EQ(entry.id, idOf(e.number, e.severity)) << e.index;
    EXPECT_EQ(entry.severity, e.severity) << e.index;
    EXPECT_EQ(entry.category, e.category) << e.index;
    EXPECT_EQ(entry.routing, e.routing) << e.index;
    EXPECT_STREQ(entry.text, e.text) << e.index;
  }
  const auto rows = ostrell::rt::msg::catalogRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().index, 0);
  EXPECT_EQ(rows.front().number, 0);
  // Row 0 is the one row without a text. Code that walks the rows has to expect the null.
  EXPECT_EQ(rows.front().text, nullptr);
  // Index and number both rise strictly, so no two rows share either. A new row has to go where
  // both orders hold.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_LT(rows[i - 1].index, rows[i].index);
    EXPECT_LT(rows[i - 1].number, rows[i].number);
    EXPECT_NE(rows[i].text, nullptr);
    EXPECT_LE(rows[i].number, 7002);
  }
  // The size bounds the indexes, not the count of rows: there are gaps, and index 1 is one of
  // them.
  EXPECT_LT(rows.back().index, QVR_MSG_CATALOG_SIZE);
}

TEST_F(QvrMsgTest, IndexesTheCatalogueDoesNotCarryGiveOne) {
  QvrMsgEntry entry{};
  // A marker that shows whether a failed lookup wrote into the caller's entry.
  entry.number = 77;
  EXPECT_EQ(TavMSGS_GetEntry(QVR_MSG_CATALOG_SIZE, &entry), 1);
  EXPECT_EQ(TavMSGS_GetEntry(-1, &entry), 1);
  // Within the range but not in the catalogue; it gives the same answer as an index beyond the
  // end.
  EXPECT_EQ(TavMSGS_GetEntry(1, &entry), 1);
  EXPECT_EQ(entry.number, 77);  // nothing copied
}

TEST_F(QvrMsgTest, EntryZeroGetsTheNotFoundText) {
  QvrMsgEntry entry{};
  ASSERT_EQ(TavMSGS_GetEntry(0, &entry), 0);
  EXPECT_EQ(entry.severity, '5');
  EXPECT_EQ(entry.routing, 0x3u);
  // The lookup succeeds although the row has no text of its own. Number 0 with severity '5' has
  // the id 0x40000000, which is 1073741824.
  EXPECT_STREQ(entry.text, "Unable to find message number (1073741824)");
}

// The same texts exist twice, built in and in the shipped file, and this test keeps them together:
// whoever changes one must change the other. It checks that each built-in text is in the file, not
// that the file has nothing more.
TEST_F(QvrMsgTest, ShippedEnglishFileMatchesTheBuiltInTexts) {
  const auto file = ostrell::test::binDir() / "locale" / "enu" / "qvrlgs32.msg";
  TavMsgLibrary* library = TavMSGS_LoadLibrary(file.c_str());
  ASSERT_NE(library, nullptr) << file;
  for (const auto& row : ostrell::rt::msg::catalogRows()) {
    if (row.text == nullptr) continue;
    // The file is keyed by the full id with its severity bits, so a changed severity also needs a
    // new key in the file.
    char* text = TavMSGS_LoadText(library, ostrell::rt::msg::messageId(row.number, row.severity));
    ASSERT_NE(text, nullptr) << row.index;
    // A looked-up text loses its trailing line ends, as message tables add them.
    std::string expected = row.text;
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(text, expected) << row.index;
    // Each text is an allocation of its own that the caller must free, apart from the library.
    std::free(text);
  }
  TavMSGS_FreeLibrary(library);
}

TEST_F(QvrMsgTest, AnotherLanguageTakesEveryTextFromItsFile) {
  TempDir tmp;
  // Mixes what a language file may contain: a comment, both kinds of line end, ids in hexadecimal
  // and decimal, and lines that cannot be read. The bad lines are passed over without spoiling the
  // good ones. In the file the escapes are a backslash and a letter, which the loader turns into a
  // tab and a line end.
  tmp.write("deu/qvrlgs32.msg",
            "# Deutsch\r\n"
            "0x4000001E Anmeldung: %1$s\r\n"
            "1073741856 Abmeldung\\tjetzt\\n\n"  // 0x40000020, decimal, escapes
            "garbage line\n"
            "0xZZ nothing\n");
  // The name DEUTSCH leads to the directory `deu`.
  TavMSGS_SetLanguage(tmp.str().c_str(), "DEUTSCH");
  QvrMsgEntry entry{};
  ASSERT_EQ(TavMSGS_GetEntry(QVR_MSG_LOGIN, &entry), 0);
  EXPECT_STREQ(entry.text, "Anmeldung: %1$s");
  ASSERT_EQ(TavMSGS_GetEntry(QVR_MSG_LOGOFF, &entry), 0);
  EXPECT_STREQ(entry.text, "Abmeldung\tjetzt");  // trailing line end removed
  // No text in the file: the not-found text with the id as a signed number.
  ASSERT_EQ(TavMSGS_GetEntry(QVR_MSG_NO_CACHE_DEFINED, &entry), 0);
  // There is no fallback to the English text. The id 0xC0000015 is 3221225493; read as a signed
  // 32-bit number it is 3221225493 - 4294967296 = -1073741803.
  EXPECT_STREQ(entry.text, "Unable to find message number (-1073741803)");
  // Only the text depends on the language; the number still comes from the catalogue.
  EXPECT_EQ(entry.number, 21);
}

TEST_F(QvrMsgTest, MissingLanguageFileMakesEveryTextNotFound) {
  TempDir tmp;
  // A missing file is reported here and nowhere else: the lookups that follow still return 0 and
  // carry the not-found text.
  EXPECT_EQ(TavMSGS_Open(tmp.str().c_str(), "fra"), 1);
  QvrMsgEntry entry{};
  ASSERT_EQ(TavMSGS_GetEntry(QVR_MSG_LOGIN, &entry), 0);
  // 1073741854 is 0x4000001E, the id of the login message.
  EXPECT_STREQ(entry.text, "Unable to find message number (1073741854)");
  // The file arriving later is found by the next open.
  tmp.write("fra/qvrlgs32.msg", "0x40000020 Fin de session\n");
  // Null for both arguments keeps the directory and language given before. The earlier failure is
  // not remembered, so the file is tried again.
  EXPECT_EQ(TavMSGS_Open(nullptr, nullptr), 0);
  ASSERT_EQ(TavMSGS_GetEntry(QVR_MSG_LOGOFF, &entry), 0);
  EXPECT_STREQ(entry.text, "Fin de session");
}

TEST_F(QvrMsgTest, LanguageThatIsNoPlainNameStaysEnglish) {
  TempDir tmp;
  tmp.write("qvrlgs32.msg", "0x4000001E planted\n");
  // The value contains a path, not just a name, so it is not used to look for a file. The login
  // text below must be the built-in one and not the one written above.
  TavMSGS_SetLanguage((tmp.str() + "/sub").c_str(), "../x");
  QvrMsgEntry entry{};
  ASSERT_EQ(TavMSGS_GetEntry(QVR_MSG_LOGIN, &entry), 0);
  EXPECT_STREQ(entry.text, "Login: %1$s");
}

// ---- The formatter ------------------------------------------------------------

TEST(TavMsgsFormatTest, FillsPlaceholdersAndKeepsStrayPercentSigns) {
  // Slots 4 to 8 are null to stand for inserts the caller left out, while slot 9 is filled to show
  // that the last one is reached across the gap.
  const char* inserts[QVR_MSG_INSERTS] = {"A", "B", "C", nullptr, nullptr, nullptr, nullptr, nullptr, "I"};
  struct Case {
    const char* templ;
    const char* out;
  } cases[] = {
      {"Data(%2$s%%) %1$s", "Data(B%) A"},
      {"%3$s-%2$s-%1$s-%2$s", "C-B-A-B"},
      {"x%4$sy", "xy"},               // an insert the caller did not give is empty
      {"%9$s", "I"},
      {"%0$s", "A"},                  // digit 0 counts as insert 1
      {"%1x", "Ax"},                  // the character after the digit stays
      {"%%1$s", "%1$s"},              // an escaped percent is not a placeholder
      {"100% sure %d %s %", "100% sure %d %s %"},
      {"ends %1", "ends %1"},         // among the last two characters: literal
      {"ab%1$", "abA"},               // cut short: no reading past the end
      {"", ""},
  };
  // Each case checks the text and the returned length, which counts bytes without the closing NUL.
  // The buffer is larger than every expected text, so nothing is cut here.
  for (const Case& c : cases) {
    char buffer[64];
    int32_t n = TavMSGS_FormatToBuffer(buffer, sizeof buffer, c.templ, inserts);
    EXPECT_STREQ(buffer, c.out) << c.templ;
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.out))) << c.templ;
  }
  char buffer[16];
  // Without an insert array each placeholder comes out empty, just as with single null inserts.
  TavMSGS_FormatToBuffer(buffer, sizeof buffer, "[%1$s|%2$s]", nullptr);
  EXPECT_STREQ(buffer, "[|]");
}

TEST(TavMsgsFormatTest, LongInsertsComeOutWholeOrAreCutOnACharacter) {
  QvrMsgEntry entry{};
  ASSERT_EQ(TavMSGS_GetEntry(QVR_MSG_APPLGROUP_QUERY, &entry), 0);
  const std::string restriction(32000, 'r');
  // Seven of the nine slots are given and the rest are null, as the array's initialiser fills
  // them. The message uses exactly these seven.
  const char* inserts[QVR_MSG_INSERTS] = {"G", "5", "WHERE x", restriction.c_str(), "", "", ""};
  // The string version grows with its text, so the 32000 characters come out complete; the fixed
  // buffer below is where cutting happens.
  const std::string text = ostrell::rt::formatMessage(entry.text, inserts);
  EXPECT_EQ(text, "ApplGroup Query: Name(G) Agid(5) Sql(WHERE x) SqlR(" + restriction +
                      ") TextSearch( ) AnnColor() AnnText()");

  // Into a small buffer the text is cut, never in the middle of a character.
  const char* umlaut[QVR_MSG_INSERTS] = {"\xC3\xA4\xC3\xB6"};  // two 2-byte characters
  // Four bytes are usable beside the NUL. The x and the first character take 1 + 2 = 3; the second
  // needs two more and only one is left, so it is dropped whole. The result is the number of bytes
  // written, 3, not the length the full text would have had.
  char buffer[5];
  int32_t n = TavMSGS_FormatToBuffer(buffer, sizeof buffer, "x%1$s", umlaut);
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(buffer, "x\xC3\xA4");
}

TEST(TavMsgsFormatTest, WritesWholeTextToAStream) {
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  const std::string big(10000, 'z');
  const char* inserts[QVR_MSG_INSERTS] = {big.c_str()};
  char unused[4] = "abc";
  // With a stream given, the text goes there and the buffer plays no part: its 4 bytes neither
  // limit the output nor change. The result is 10000 characters plus the two brackets.
  EXPECT_EQ(TavMSGS_FormatString(stream, unused, sizeof unused, "<%1$s>", inserts), 10002);
  // Going from writing to reading on the same stream needs a repositioning in between, and the
  // text has to be read from its start.
  std::rewind(stream);
  std::string read(10002, '\0');
  EXPECT_EQ(std::fread(read.data(), 1, read.size(), stream), read.size());
  EXPECT_EQ(read, "<" + big + ">");
  EXPECT_STREQ(unused, "abc");
  std::fclose(stream);
}

}  // namespace
