// The administration's option-text setters and readers, and the temporary
// file of the change reports.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/admin/qvradmopt.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {
namespace {

// Runs the option-text setters and readers on small texts of bracketed section headers with
// KEY=value lines under them, then the creation of temporary files. A setter edits the caller's
// string in place and answers 0, or 6 when it refuses a value. The two setter tests walk tables of
// callables, give each row its own copy of the starting text and compare the whole result, so the
// position of a key counts as much as its value. The layout helper starts from a zeroed record and
// copies at most one character less than each array holds, which keeps both strings terminated.
QvrFieldLayout layout(int32_t start, int32_t end, const char* name, const char* text) {
  QvrFieldLayout l{};
  l.startColumn = start;
  l.endColumn = end;
  std::strncpy(l.name, name, sizeof l.name - 1);
  std::strncpy(l.text, text, sizeof l.text - 1);
  return l;
}

// One row: set edits a copy of before and must answer 0, and after is the complete text expected,
// not just the changed key. The name in what labels a failure.
struct SetterCase {
  const char* what;
  std::string before;
  std::function<int(std::string&)> set;
  std::string after;
};

TEST(OptionSetters, WriteTheirKeysAsTheCallersExpect) {
  // Shared by two rows: a count of 1 takes only the first entry, a count of 3 takes them all.
  const QvrFieldLayout three[] = {layout(1, 5, "ACCT", "Account"), layout(6, 9, "DATE", "Date"),
                                  layout(10, 12, "AMT", "Amount")};
  // Zeroed first, so the texts not filled in below come out as keys with nothing after the equals
  // sign.
  QvrFieldExtraction rules{};
  std::strcpy(rules.FieldName, "acct");
  std::strcpy(rules.StripChars, "-");
  rules.DivideBy = 0;
  // Values outside the known ones fall back: 7 gives CC=NONE, 5 gives PAGES=CUR, 9 gives RECFM=F.
  // For TRC, 300 is 0x12C and its low byte 0x2C is 44. Each new key goes directly under the
  // header, so FLD01, FLD02 and FLD03 written in that order end up reversed. Some rows capture
  // three and rules by reference, so both must outlive the loop.
  const SetterCase cases[] = {
      {"unknown carriage control", "", [](std::string& t) { return QvrOpt_SetCarriageControl(t, 7); },
       "[@_FIXED_@]\nCC=NONE\n"},
      {"unknown print pages", "", [](std::string& t) { return QvrOpt_SetPrintPages(t, 5); },
       "[@_FIXED_@]\nPAGES=CUR\n"},
      {"print pages all", "", [](std::string& t) { return QvrOpt_SetPrintPages(t, 0); }, "[@_FIXED_@]\nPAGES=ALL\n"},
      {"unknown record format", "", [](std::string& t) { return QvrOpt_SetRecordFormat(t, 9); },
       "[@_FIXED_@]\nRECFM=F\n"},
      {"shift mode", "", [](std::string& t) { return QvrOpt_SetShiftMode(t, 3); }, "[@_FIXED_@]\nPR=SOSI3\n"},
      {"orientation", "", [](std::string& t) { return QvrOpt_SetOrientation(t, 2); }, "[@_FIXED_@]\nORIENT=180\n"},
      {"TRC keeps the low byte", "", [](std::string& t) { return QvrOpt_SetTrc(t, 300); }, "[@_FIXED_@]\nTRC=44\n"},
      {"page width", "", [](std::string& t) { return QvrOpt_SetPageWidth(t, 8.5f); },
       "[@_FIXED_@]\nPWIDTH=8.50\n"},
      {"extension cut to 20", "", [](std::string& t) { return QvrOpt_SetFileExtension(t, "abcdefghijklmnopqrstuvwxyz"); },
       "[@_FIXED_@]\nEXTENSION=abcdefghijklmnopqrst\n"},
      {"value text cut to 8", "", [](std::string& t) { return QvrOpt_SetValueText(t, "0123456789"); },
       "[@_FIXED_@]\nVALVALUE=01234567\n"},
      {"an existing key is replaced in place", "[@_FIXED_@]\nA=1\nCC=ANSI\nB=2\n",
       [](std::string& t) { return QvrOpt_SetCarriageControl(t, 2); }, "[@_FIXED_@]\nA=1\nCC=MACH\nB=2\n"},
      {"a new key goes directly after its header", "[X]\nK=1\n[@_FIXED_@]\nA=1\n",
       [](std::string& t) { return QvrOpt_SetLineCount(t, 60); }, "[X]\nK=1\n[@_FIXED_@]\nLNCT=60\nA=1\n"},
      {"layouts remove FLD01 and FLD02 and keep FLD04", "[@_FIXED_@]\nFLD01=a\nFLD02=b\nFLD04=d\n",
       [&](std::string& t) { return QvrOpt_SetFieldLayouts(t, 1, three); },
       "[@_FIXED_@]\nFLD01=1,5,ACCT,Account\nFLD04=d\n"},
      {"three layouts in a new section stand last first", "",
       [&](std::string& t) { return QvrOpt_SetFieldLayouts(t, 3, three); },
       "[@_FIXED_@]\nFLD03=10,12,AMT,Amount\nFLD02=6,9,DATE,Date\nFLD01=1,5,ACCT,Account\n"},
      {"page id", "", [](std::string& t) { return QvrOpt_SetPageId(t, 3); }, "[@_PageIdentifier_@]\nPageId=3\n"},
      {"extraction with DivideBy 0 writes 1", "",
       [&](std::string& t) { return QvrOpt_SetFieldExtraction(t, "acct", rules); },
       "[acct]\nDivideBy=1\nDefaultValue=\nDateFormat=\nTrailingCharsToRemove=\nLeadingCharsToRemove=\n"
       "StripChars=-\nFieldName=acct\n"},
      {"overlay 0 without the section leaves the text", "[@_FIXED_@]\nCC=NONE\n",
       [](std::string& t) { return QvrOpt_SetPrintOverlay(t, "logo", "logo.ovl", 0); }, "[@_FIXED_@]\nCC=NONE\n"},
      {"overlay 0 removes the section", "[_LOCAL_PRINT_OVERLAY_]\nIMAGE_OVERLAY_NAME_1=a\n[Z]\nK=1\n",
       [](std::string& t) { return QvrOpt_SetPrintOverlay(t, "", "", 0); }, "[Z]\nK=1\n"},
      {"overlay 2", "", [](std::string& t) { return QvrOpt_SetPrintOverlay(t, "logo", "logo.ovl", 2); },
       "[_LOCAL_PRINT_OVERLAY_]\nIMAGE_OVERLAY_FILE_2=logo.ovl\nIMAGE_OVERLAY_NAME_2=logo\n"},
  };
  for (const SetterCase& c : cases) {
    // The table is const and the setter edits in place, so it needs a copy.
    std::string text = c.before;
    EXPECT_EQ(c.set(text), 0) << c.what;
    EXPECT_EQ(text, c.after) << c.what;
  }
}

TEST(OptionSetters, ReadersAnswerTheirDefaults) {
  EXPECT_EQ(QvrOpt_GetIndexerSynch("[@_FIXED_@]\nCC=NONE\n"), 1);
  EXPECT_EQ(QvrOpt_GetIndexerSynch(""), 1);
  std::string text;
  // 0x102 is 258 and reads back as 2, its low byte. The steps below build on this text, hence the
  // assertion.
  ASSERT_EQ(QvrOpt_SetIndexerSynch(text, 0x102), 0);
  EXPECT_EQ(QvrOpt_GetIndexerSynch(text.c_str()), 2);
  // Reading the number stops at the first character that is no digit, so 12x counts as 12.
  EXPECT_EQ(QvrOpt_GetIndexerSynch("[@_FIXED_@]\nVORNSYNCH=12x\n"), 12);
  // The text holds only the synch key so far, so the reader answers an empty optional.
  EXPECT_FALSE(QvrOpt_GetPostProcessCommands(text.c_str()));
  ASSERT_EQ(QvrOpt_SetPostProcessCommands(text, "sort -u"), 0);
  // The substitute text turns a missing value into a plain mismatch.
  EXPECT_EQ(QvrOpt_GetPostProcessCommands(text.c_str()).value_or("<none>"), "sort -u");
}

// A value with a line break would become further keys: refused, text unchanged.
TEST(OptionSetters, RefuseLineBreaksAndLeaveTheTextAlone) {
  // Existing keys make any edit before the refusal visible in the comparison.
  const std::string start = "[@_FIXED_@]\nCC=NONE\n[PostProcess]\nCommands=true\n";
  QvrFieldExtraction rules{};
  std::strcpy(rules.FieldName, "acct");
  // Written as it stands, this value would add a second DivideBy line.
  std::strcpy(rules.DefaultValue, "x\r\nDivideBy=0");
  // The first layout is valid and only the second is broken, so all must be checked before any is
  // written; otherwise an FLD01 line would stay behind.
  const QvrFieldLayout bad[] = {layout(1, 2, "A", "ok"), layout(3, 4, "B", "two\nlines")};
  const std::function<int(std::string&)> setters[] = {
      [](std::string& t) { return QvrOpt_SetAfpToLineCommand(t, "conv\nCC=ANSI"); },
      [](std::string& t) { return QvrOpt_SetPostProcessCommands(t, "ls\rrm -rf x"); },
      [](std::string& t) { return QvrOpt_SetRecordDelimiter(t, "0A\n"); },
      [](std::string& t) { return QvrOpt_SetServerPrintOptions(t, "a\nb"); },
      [](std::string& t) { return QvrOpt_SetPrintOptions(t, "a\nb"); },
      [](std::string& t) { return QvrOpt_SetPrintOverlay(t, "n", "f\n", 1); },
      [&](std::string& t) { return QvrOpt_SetFieldExtraction(t, "acct", rules); },
      [&](std::string& t) { return QvrOpt_SetFieldLayouts(t, 2, bad); },
  };
  for (size_t i = 0; i < std::size(setters); ++i) {
    std::string text = start;
    // The table has no names, so the index identifies the failing setter.
    EXPECT_EQ(setters[i](text), 6) << i;
    EXPECT_EQ(text, start) << i;
  }
}

TEST(TempFileName, CreatesAPrivateFileThatIsNotHandedOutTwice) {
  TempDir dir;
  const std::string folder = dir.path().string();
  // The caller owns the returned string and releases it with free; that does not remove the file.
  char* first = QvrOs_TempFileName(folder.c_str(), "chg");
  char* second = QvrOs_TempFileName(folder.c_str(), "chg");
  // Building a std::string from a null pointer is undefined, so the test stops here on failure.
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STRNE(first, second);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // check.
  EXPECT_EQ(std::string(first).rfind(folder + "/chg", 0), 0u) << first;
  struct stat st {};
  ASSERT_EQ(::stat(first, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask drops the file type bits; 0600 leaves read and write to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  std::free(first);
  std::free(second);
  // A prefix that would leave the folder is refused.
  EXPECT_EQ(QvrOs_TempFileName(folder.c_str(), "../x"), nullptr);
  // No usable folder: the system's temporary folder.
  char* fallback = QvrOs_TempFileName("/no/such/folder", "chg");
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(std::string(fallback).find("/no/such/folder"), std::string::npos);
  ::unlink(fallback);
  // Freed only after the unlink, which still reads the path.
  std::free(fallback);
}

}  // namespace
}  // namespace ostrell::test
