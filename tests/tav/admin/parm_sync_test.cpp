// The indexer parameter text made to follow the view information and the
// large-object flag: byte for byte, since the server reads what is written.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tav/admin/parm_sync.h"

namespace {

// A view with carriage control of code 1, which the sync writes as CCTYPE=A; code 2 gives
// CCTYPE=M. Record format 1 becomes FILEFORMAT=RECORD, 0 adds the record length, and 2 is the
// stream form, written when the option text names a delimiter.
AdmSyncViewInfo ansiView(int32_t codePage, int recordFormat) {
  AdmSyncViewInfo v;
  v.carriageControl = true;
  v.ccCode = 1;
  v.codePage = codePage;
  v.recordFormat = recordFormat;
  return v;
}

// View and text are taken by value because the sync changes both in place. The views in the tables
// thus stay as they were built.
std::string synced(bool lineData, AdmSyncViewInfo v, std::string text) {
  AdmSyncIndexerParms(lineData, v, text);
  return text;
}

// The rows fix these rules: a changed line keeps its place and its comment, a line that already
// says the same in other case or blanks is left as typed, and missing keywords are added at the
// end in a fixed order, joined by CR LF with none after the last.
TEST(ParmSync, LineDataKeywordsFollowTheViewInformation) {
  struct Case {
    const char* name;
    AdmSyncViewInfo view;
    const char* text;
    const char* result;
  };
  AdmSyncViewInfo fixed133 = ansiView(850, 0);
  fixed133.optionText = "[@_FIXED_@]\nLRECL=133\n";
  AdmSyncViewInfo machine = ansiView(37, 1);
  machine.ccCode = 2;
  machine.trc = true;
  machine.lineCount = 60;
  machine.lineCountText = "60";
  machine.shiftMode = 2;
  AdmSyncViewInfo off = ansiView(850, 2);
  off.carriageControl = false;
  // The delimiter is taken from this text and ends up as NEWLINE=X'0D0A'. With no line count and
  // no shift mode set, the existing LINECNT and PRMODE lines are removed.
  off.optionText = "[@_FIXED_@]\nRECDELIM=0D0A\n";
  AdmSyncViewInfo oddShift = ansiView(850, 1);
  // For 7 the sync writes no PRMODE value, yet it does not remove the line either.
  oddShift.shiftMode = 7;
  const Case cases[] = {
      {"comment kept on a changed line", ansiView(500, 2), "CC=NO   /* no cc */",
       "CC=YES   /* no cc */\r\nCCTYPE=A\r\nCONVERT=NO\r\nCPGID=500"},
      {"ascii, variable, empty", ansiView(850, 1), "", "CONVERT=NO\r\nFILEFORMAT=RECORD"},
      {"same value in other case and blanks", ansiView(850, 1), "cc = yes", "cc = yes\r\nCONVERT=NO\r\nFILEFORMAT=RECORD"},
      {"blanks outside quotes do not count", fixed133, "FILEFORMAT=record, 133\nCONVERT=no",
       "FILEFORMAT=record, 133\r\nCONVERT=no"},
      {"every keyword added", machine, "", 
       "CCTYPE=M\r\nCONVERT=NO\r\nCPGID=37\r\nLINECNT=60\r\nPRMODE=SOSI2\r\nFILEFORMAT=RECORD\r\nTRC=YES"},
      {"every keyword rewritten, others untouched",
       machine, "/* header */\r\nCC=NO\r\nCCTYPE=Z\r\nTRIGGER1=*,1,'X'\r\nLINECNT=10 /* ten */\r\nPRMODE=NONE\r\nTRC=NO\r\nbad line",
       "/* header */\r\nCC=YES\r\nCCTYPE=M\r\nTRIGGER1=*,1,'X'\r\nLINECNT=60 /* ten */\r\nPRMODE=SOSI2\r\nTRC=YES\r\nbad line"
       "\r\nCONVERT=NO\r\nCPGID=37\r\nFILEFORMAT=RECORD"},
      {"carriage control off, stream delimiter", off, "FILEFORMAT=RECORD\r\nLINECNT=5\r\nPRMODE=SOSI1",
       "FILEFORMAT=STREAM,(NEWLINE=X'0D0A')\r\nCC=NO\r\nCONVERT=NO"},
      {"a shift mode of its own leaves PRMODE alone", oddShift, "PRMODE=XYZ\r\nCONVERT=NO",
       "PRMODE=XYZ\r\nCONVERT=NO\r\nFILEFORMAT=RECORD"},
      {"an empty value keeps the line", ansiView(850, 1), "CC=\r\nCONVERT=NO\r\nFILEFORMAT=RECORD",
       "CC=\r\nCONVERT=NO\r\nFILEFORMAT=RECORD"},
  };
  for (const Case& c : cases) EXPECT_EQ(synced(true, c.view, c.text), c.result) << c.name;
  // The record length is read again from the option text.
  AdmSyncViewInfo v = fixed133;
  std::string text;
  AdmSyncIndexerParms(true, v, text);
  EXPECT_EQ(v.recordLength, 133);
  EXPECT_EQ(text, "CONVERT=NO\r\nFILEFORMAT=RECORD,133");
}

// Without line data just two keywords are touched: LINECNT lines go, in either spelling, and an
// existing CONVERT turns to YES. CC=NO stays although the view has carriage control, and an empty
// text stays empty.
TEST(ParmSync, AfpDropsTheLineCountAndConvertsWithoutAddingLines) {
  AdmSyncViewInfo v = ansiView(500, 0);
  EXPECT_EQ(synced(false, v, "LINECNT=60\r\nCONVERT=NO /* no */\nCC=NO\nlinecnt = 5"), "CONVERT=YES /* no */\r\nCC=NO");
  EXPECT_EQ(synced(false, v, ""), "");
}

// Any line that mentions the keyword is replaced whole, even a comment in lower case. Where a line
// mentions it, the result ends in a newline with the flag on or off; where none does, the text
// changes just for a set flag. No text at all stays none.
TEST(ParmSync, LargeObjectsMakeIndexObjAll) {
  struct Case {
    bool flag;
    std::optional<std::string> text, result;
  } cases[] = {
      {true, "INDEXOBJ=GROUP\nFORMDEF=F1A10110", "INDEXOBJ=ALL\nFORMDEF=F1A10110\n"},
      {false, "INDEXOBJ=GROUP\nFORMDEF=F1A10110", "INDEXOBJ=GROUP\nFORMDEF=F1A10110\n"},
      {true, "/* indexobj set below */\nFORMDEF=F1", "INDEXOBJ=ALL\nFORMDEF=F1\n"},
      {true, "FORMDEF=F1\n\n", "FORMDEF=F1\nINDEXOBJ=ALL"},
      {false, "FORMDEF=F1\n\n", "FORMDEF=F1\n\n"},
      {true, "", "INDEXOBJ=ALL"},
      {true, std::nullopt, std::nullopt},
  };
  for (Case& c : cases) {
    std::optional<std::string> text = c.text;
    AdmSetIndexObjAll(c.flag, text);
    EXPECT_EQ(text, c.result) << c.text.value_or("(none)");
  }
}

}  // namespace
