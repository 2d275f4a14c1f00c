// The indexer parameter text without a display: reading, the keyword check,
// the entry readers and writers, code pages, the merging save, and a round
// trip through an application of a local archive.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/routines.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/gui/env/env.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::ui::ScriptedAnswers;

// Fixture over the process-wide state that AdmParms() returns. Because the tests share that one
// state, SetUp empties it before each of them, and a test that loads several texts relies on
// load() or an explicit AdmClearIndexerState() between them.
class IndexerParmsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::setlocale(LC_ALL, "C.UTF-8");
    // A function-local static, so the client services are started once in the process even if the
    // suite set-up runs again. The outcome is kept and asserted below, outside the lambda, because
    // ASSERT macros need a function that returns void.
    static bool started = [] {
      QvrClientSettings s{};
      s.codePage = 1208;
      // Static because the settings hold only a raw pointer into this string, which must not end
      // with the lambda.
      static const std::string folder = ostrell::test::binDir().string();
      s.localeFolder = folder.c_str();
      if (!QvrCs_Init(&s)) return false;
      // The messages come with their texts from the administration client's library.
      GuiEnv().kind = 'A';
      GuiEnv().resources =
          ostrell::ui::ResourceLibrary::load((ostrell::test::binDir() / "locale/enu/qvrlga32.so").string());
      return true;
    }();
    ASSERT_TRUE(started);
  }
  void SetUp() override {
    // The expected texts in these tests are UTF-8 and the converters are opened from 1208, so a
    // different client code page would make the comparisons meaningless. The test stops here in
    // that case.
    ASSERT_EQ(QvrOs_GetAnsiCcsid(), 1208);
    AdmClearIndexerState();
    AdmParms().text.clear();
    AdmParms().previousText.clear();
    AdmParms().commentColumn = AdmParms().commentWidth = 0;
  }
  void TearDown() override {
    // Covers a converter opened by useConverter() as well as one still held in the state after a
    // load or save. Setting the pointer to null afterwards keeps the next useConverter() from
    // closing the same handle twice.
    if (AdmParms().converter != nullptr) Uconv_Close(AdmParms().converter);
    AdmParms().converter = nullptr;
  }
  static UconvServices* services() { return QvrCs_GetCodePageServices(); }
  // The state's converter from one code page to another, for the kind readers and writers.
  static void useConverter(int32_t from, int32_t to) {
    // The state has room for one converter, so the previous one is closed before
    // AdmParms().converter is overwritten; otherwise its handle would be lost.
    if (AdmParms().converter != nullptr) Uconv_Close(AdmParms().converter);
    AdmParms().converter = nullptr;
    // A failed ASSERT leaves only this helper. The calling test goes on, with the failure already
    // recorded and the converter not usable.
    ASSERT_EQ(Uconv_Open(services(), from, to, &AdmParms().converter), 0) << from << " -> " << to;
  }
  // Loads a text as an editor does; the message numbers shown on the way.
  static bool load(const std::string& text, std::vector<int>* shown = nullptr, std::vector<std::string>* texts = nullptr) {
    // Queues eight confirmations so that a text causing several messages can run to its end. The
    // scripted object also records the messages, which are copied out below after the load has
    // returned.
    ScriptedAnswers answers({1, 1, 1, 1, 1, 1, 1, 1});
    AdmParms().text = text;
    const bool ok = AdmLoadIndexerParms(services());
    for (const auto& r : answers.asked()) {
      if (shown != nullptr) shown->push_back(r.helpId);
      if (texts != nullptr) texts->push_back(r.text);
    }
    return ok;
  }
  // Returns a reference into the live state, so what it shows changes with the next load, check or
  // save.
  static const std::string& value(int kw) { return AdmParms().values[kw]; }
};

// ---- Reading ------------------------------------------------------------------

TEST_F(IndexerParmsTest, ReadingNormalisesKeysAndValuesByKeywordKind) {
  // Each row reads one text and names the value left for a single keyword. Blanks are removed from
  // " cc = yes", giving CC with YES, while FONTLIB keeps its blanks because it holds a path.
  // GROUPNAME is upper-cased outside the quotes only, so a 'b c' becomes A'b c'. PRMODE raises
  // sosi2 to SOSI2 but leaves abc as typed.
  struct Case {
    const char* text;
    int keyword;
    const char* value;
  } cases[] = {
      {" cc = yes", kAdmKwCc, "YES"},
      {"FONTLIB=  /lib/my fonts  ", kAdmKwFontLib, "  /lib/my fonts  "},
      {"FONTLIB= a b /* kept */", kAdmKwFontLib, " a b "},
      {"GROUPNAME=a 'b c'", kAdmKwGroupName, "A'b c'"},
      {"PRMODE=sosi2", kAdmKwPrMode, "SOSI2"},
      {"PRMODE=abc", kAdmKwPrMode, "abc"},
      {"FONTLIB2=x y", kAdmKwFontLib, "xy"},  // not a path key by its spelling: blanks go
      {"CCTYPE=m", kAdmKwCcType, "M"},
      {"CC=NO\r\nCC=YES", kAdmKwCc, "YES"},  // the last line wins
      {"  /* a comment = line */\nINDEXOBJ=all", kAdmKwIndexObj, "ALL"},
  };
  for (const Case& c : cases) {
    // The values of the previous row would otherwise remain and could satisfy this row's
    // expectation.
    AdmClearIndexerState();
    ScriptedAnswers none;
    EXPECT_TRUE(AdmReadIndexerParms(c.text)) << c.text;
    EXPECT_EQ(value(c.keyword), c.value) << c.text;
    EXPECT_TRUE(none.asked().empty()) << c.text;
  }
}

TEST_F(IndexerParmsTest, AnUnreadableLineStopsTheReadingNamingTheLine) {
  // Each bad line stands between a good line before it and a good line after it. TRC=YES must
  // survive and CC=NO must not be reached, which shows that reading stops at the error without
  // undoing what came earlier.
  for (const char* line : {"FOO=1", "CC", "=YES", "CC=", "TRIGGERX1=*"}) {
    AdmClearIndexerState();
    ScriptedAnswers answers({1});
    EXPECT_FALSE(AdmReadIndexerParms(std::string("TRC=YES\n") + line + "\nCC=NO")) << line;
    // An ASSERT, because the lines below index the first message.
    ASSERT_EQ(answers.asked().size(), 1u) << line;
    EXPECT_EQ(answers.asked()[0].helpId, kAdmTextParmLineError);
    EXPECT_NE(answers.asked()[0].text.find(line), std::string::npos) << answers.asked()[0].text;
    EXPECT_EQ(value(kAdmKwTrc), "YES") << "what was read before stays";
    EXPECT_EQ(value(kAdmKwCc), "") << "nothing after the line is read";
  }
  // USERMASK1 passes the key match and is refused by its reader.
  std::vector<int> shown;
  // The line is stored whole under the USERMASK keyword while the text is read, and only the later
  // entry reader refuses it. That is why the value is present although the load fails.
  EXPECT_FALSE(load("USERMASK1=1,'#','###'", &shown));
  EXPECT_EQ(value(kAdmKwUserMask), "USERMASK1=1,'#','###'");
  EXPECT_EQ(shown, (std::vector<int>{kAdmTextParmLineError}));
}

TEST_F(IndexerParmsTest, KeptCommentsKeepTheirBlanksAndMoveThreeFurtherOnAPlainWrite) {
  ScriptedAnswers none;
  // The three blanks before the comment belong to the kept comment text. A plain write puts three
  // more in front of it, so the written line has six blanks between NO and the comment.
  ASSERT_TRUE(AdmReadIndexerParms("CC=NO   /* no carriage control"));
  EXPECT_EQ(AdmParms().comments[kAdmKwCc], "   /* no carriage control");
  AdmWriteIndexerParms();
  EXPECT_EQ(AdmParms().text, "CC=NO      /* no carriage control\r\n");
  // A state with no values writes nothing and leaves the text alone.
  AdmClearIndexerState();
  AdmParms().text = "untouched";
  // With the state cleared there is nothing to write, and the text must not be replaced by an
  // empty one.
  AdmWriteIndexerParms();
  EXPECT_EQ(AdmParms().text, "untouched");
}

// ---- Checking -------------------------------------------------------------------

TEST_F(IndexerParmsTest, TheCheckFillsDefaultsAndReplacesEachRejectedValueWithOneMessage) {
  // The row gives the value after the check and whether a message was due. A default and a
  // replacement can differ: no CPGID gives 850 silently, but CPGID=abc gives 500 with a message.
  // FILEFORMAT also has silent corrections: RECORD,99999 becomes STREAM without a message, whereas
  // the unknown kind FIXED becomes STREAM with one.
  struct Case {
    const char* text;
    int keyword;
    const char* after;
    bool rejected;
  } cases[] = {
      {"", kAdmKwCpgid, "850", false},
      {"CPGID=abc", kAdmKwCpgid, "500", true},
      {"CPGID=500", kAdmKwCpgid, "500", false},
      {"CPGID=123456", kAdmKwCpgid, "500", true},
      {"FILEFORMAT=record,133", kAdmKwFileFormat, "RECORD,133", false},
      {"FILEFORMAT=STREAM,(NEWLINE=X'0D0A')", kAdmKwFileFormat, "STREAM,(NEWLINE=X'0D0A')", false},
      {"FILEFORMAT=STREAM,(NEWLINE=X'0G')", kAdmKwFileFormat, "STREAM", false},
      {"FILEFORMAT=RECORD,99999", kAdmKwFileFormat, "STREAM", false},
      {"FILEFORMAT=record", kAdmKwFileFormat, "RECORD", false},
      {"FILEFORMAT=FIXED", kAdmKwFileFormat, "STREAM", true},
      {"", kAdmKwFileFormat, "STREAM", false},
      {"LINECNT=10000", kAdmKwLineCnt, "", true},
      {"LINECNT=60", kAdmKwLineCnt, "60", false},
      {"PRMODE=abc", kAdmKwPrMode, "abc", false},
      {"PRMODE=abcdefghi", kAdmKwPrMode, "", true},
      {"RESTYPE=FDEF,PSEG", kAdmKwResType, "FDEF,PSEG", false},
      {"RESTYPE=FDEF,PSEGS", kAdmKwResType, "NONE", true},
      {"CHARS=GT10,GT12X", kAdmKwChars, "", true},
      {"INDEXSTARTBY=0", kAdmKwIndexStartBy, "1", true},
      {"FORMDEF=F1A10110", kAdmKwFormDef, "F1A10110", false},
      {"FORMDEF=F1A101100", kAdmKwFormDef, "", true},
      {"XAFPRC=17", kAdmKwXafpRc, "", true},
      {"XCLIB=abcdefg", kAdmKwXcLib, "", true},
      {"", kAdmKwCcType, "Z", false},
      {"", kAdmKwIndexObj, "GROUP", false},
  };
  for (const Case& c : cases) {
    AdmClearIndexerState();
    ScriptedAnswers answers({1});
    ASSERT_TRUE(AdmReadIndexerParms(c.text)) << c.text;
    // Planted so that the effect on the saved copy can be seen: a rejected keyword must have its
    // saved value emptied as well, so that the refused setting has no older value left behind it.
    AdmParms().savedValues[c.keyword] = "saved";
    EXPECT_EQ(AdmCheckIndexerParms(), !c.rejected) << c.text;
    EXPECT_EQ(value(c.keyword), c.after) << c.text;
    // One message for a rejected value and none otherwise. The ASSERT protects the indexing of the
    // first message below.
    ASSERT_EQ(answers.asked().size(), c.rejected ? 1u : 0u) << c.text;
    if (c.rejected) {
      EXPECT_EQ(answers.asked()[0].helpId, kAdmTextParmRejected);
      // The message must name the keyword concerned, since several rejected keywords each bring
      // their own message.
      EXPECT_NE(answers.asked()[0].text.find(AdmIndexerKeywordNames[c.keyword]), std::string::npos);
      EXPECT_EQ(AdmParms().savedValues[c.keyword], "");
    }
  }
  // Every check runs: one message for each rejected keyword.
  AdmClearIndexerState();
  // Three answers for three bad keywords. If the check stopped at the first rejection, the count
  // below would be 1 and TRC and CPGID would keep their refused values.
  ScriptedAnswers answers({1, 1, 1});
  ASSERT_TRUE(AdmReadIndexerParms("CC=maybe\nTRC=perhaps\nCPGID=abc"));
  EXPECT_FALSE(AdmCheckIndexerParms());
  EXPECT_EQ(answers.asked().size(), 3u);
  EXPECT_EQ(value(kAdmKwCc), "YES");
  EXPECT_EQ(value(kAdmKwTrc), "NO");
  EXPECT_EQ(value(kAdmKwCpgid), "500");
}

// ---- Entries ------------------------------------------------------------------------

TEST_F(IndexerParmsTest, TriggerLinesFollowTheirRules) {
  // Most rows keep a valid TRIGGER1 and vary TRIGGER2. A group trigger with record * needs a
  // RECORDRANGE beside TYPE=GROUP, one with a record number must not have it, and a floating
  // trigger needs * and takes no range. The range 6,5 runs backwards, and X'C1C' has an odd number
  // of digits; both are refused.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"TRIGGER1=*,1,'TOTAL'", true},
      {"TRIGGER1=1,1,'TOTAL'", false},  // TRIGGER1 takes no record number
      {"TRIGGER1=*,1,'TOTAL'\nTRIGGER2=*,1,'PAGE',(TYPE=GROUP)", false},
      {"TRIGGER1=*,1,'TOTAL'\nTRIGGER2=*,1,'PAGE',(TYPE=GROUP,RECORDRANGE=(0,5))", true},
      {"TRIGGER1=*,1,'TOTAL'\nTRIGGER2=3,1,'PAGE'", true},
      {"TRIGGER1=*,1,'TOTAL'\nTRIGGER2=*,1,'PAGE',(TYPE=FLOAT)", true},
      {"TRIGGER1=*,1,'TOTAL'\nTRIGGER2=3,1,'PAGE',(TYPE=FLOAT)", false},
      {"TRIGGER1=*,1,'TOTAL'\nTRIGGER2=*,1,'PAGE',(TYPE=FLOAT,RECORDRANGE=(0,5))", false},
      {"TRIGGER1=*,1,'TOTAL',(TYPE=FLOAT)", false},
      {"TRIGGER1=*,1,'TOTAL'\nTRIGGER2=3,1,'PAGE',(RECORDRANGE=(0,5))", false},
      {"TRIGGER1=*,1,'TOTAL'\nTRIGGER2=*,1,'PAGE',(RECORDRANGE=(6,5))", false},
      {"TRIGGER1=*,32757,'TOTAL'", false},
      {"TRIGGER1=*,1,'A'", true},
      {"TRIGGER1=*,1,X'C'", false},
      {"TRIGGER1=*,1,X'C1C'", false},
      {"TRIGGER1=*,1,TOTAL", false},
      {"TRIGGER1=*,1,'TOTAL',TYPE=GROUP", false},
      {"TRIGGER9=*,1,'TOTAL'", false},
      {"TRIGGER1=*,1,'TOTAL',(SIZE=1)", false},
  };
  for (const Case& c : cases) {
    std::vector<int> shown;
    EXPECT_EQ(load(c.text, &shown), c.ok) << c.text;
    // Ties the result to the messages: a refused text has shown at least one, an accepted text
    // none.
    EXPECT_EQ(shown.empty(), c.ok) << c.text;
  }
  // Column 0 is kept as "*", the type becomes GROUP.
  ASSERT_TRUE(load("TRIGGER1=*,0,'TOTAL'"));
  // Entries are counted from 0, so TRIGGER1 is triggers[0] and TRIGGER2 is triggers[1].
  EXPECT_EQ(AdmParms().triggers[0].column, "*");
  EXPECT_EQ(AdmParms().triggers[0].type, "GROUP");
  EXPECT_EQ(AdmParms().triggerCount, 1);
  // Without a TRIGGER1 every trigger read is dropped again.
  ASSERT_TRUE(load("TRIGGER2=3,1,'PAGE'\nTRIGGER3=4,1,'END'"));
  // The load still succeeds: a missing TRIGGER1 is no error. The entries, the stored lines and the
  // count must be emptied together, or a later save would write triggers that are no longer in
  // use.
  EXPECT_FALSE(AdmParms().triggers[1].inUse());
  EXPECT_EQ(value(kAdmKwTrigger), "");
  EXPECT_EQ(AdmParms().triggerCount, 0);
}

TEST_F(IndexerParmsTest, FieldLinesFollowTheirRules) {
  // A field refers to trigger 1 unless told otherwise, so the rows put this line in front. The
  // first row leaves it out to show the refusal.
  const std::string t1 = "TRIGGER1=*,1,'TOTAL'\n";
  // In a transaction field, the length, the mask and every offset piece must agree. With length 5,
  // the pieces 1:5 and 11:15 span five columns each and the mask ##### has five characters. The
  // piece 11:14 spans four and the mask #### has four, so both are refused. TRIGGER and DEFAULT
  // are not accepted beside OFFSET, and nine pieces are too many.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"FIELD1=0,10,5", false},  // trigger 1 is not in use
      {t1 + "FIELD1=0,10,5", true},
      {t1 + "FIELD1=0,0,5", false},  // column below 1 with base 0
      {t1 + "FIELD1=0,0,5,(BASE=TRIGGER)", true},
      {t1 + "FIELD1=0,-5,5,(TRIGGER=1,BASE=TRIGGER)", true},
      {t1 + "FIELD1=256,1,5", false},
      {t1 + "FIELD1=0,1,251", false},
      {t1 + "FIELD1=0,1,0", false},
      {t1 + "FIELD1=0,1,5,(TRIGGER=2)", false},
      {t1 + "FIELD1=0,1,5,(DEFAULT='N/A')", true},
      {t1 + "FIELD1=0,1,5,(DEFAULT=X'')", false},
      {t1 + "FIELD1='CONSTANT'", true},
      {t1 + "FIELD1=X'C1C2'", true},
      {t1 + "FIELD1=X'C1C'", false},
      {t1 + "FIELD2=*,1,5,(OFFSET=(1:5,11:15),MASK='#####')", true},
      {t1 + "FIELD2=*,1,5,(OFFSET=(1:5,11:15),MASK='####')", false},
      {t1 + "FIELD2=*,1,5,(OFFSET=(1:5,11:14),MASK='#####')", false},
      {t1 + "FIELD2=*,1,5,(OFFSET=(1:5,11:15),MASK='#####',TRIGGER=1)", false},
      {t1 + "FIELD2=*,1,5,(OFFSET=(1:5,11:15),MASK='#####',DEFAULT='N/A')", false},
      {t1 + "FIELD2=*,1,5,(OFFSET=(1:5,,11:15),MASK='#####')", false},
      {t1 + "FIELD2=*,1,5,(OFFSET=(1:5,),MASK='#####')", false},
      {t1 + "FIELD2=*,1,5,(OFFSET=(0:4),MASK='#####')", false},
      {t1 + "FIELD2=*,1,5,(OFFSET=(1:5))", false},
      {t1 + "FIELD2=3,1,5,(OFFSET=(1:5),MASK='#####')", false},
      {t1 + "FIELD2=*,1,5,(OFFSET=(1:5,1:5,1:5,1:5,1:5,1:5,1:5,1:5,1:5),MASK='#####')", false},
      {t1 + "FIELD1=0,1,5,(COLOR=RED)", false},
      {t1 + "FIELD33=0,1,5", false},
  };
  for (const Case& c : cases) {
    std::vector<int> shown;
    EXPECT_EQ(load(c.text, &shown), c.ok) << c.text;
    EXPECT_EQ(shown.empty(), c.ok) << c.text;
  }
  // Loads one field of each sort together to compare what the reader fills in: the ordinary field
  // gets trigger 1 and base 0, the transaction field gets its order.
  ASSERT_TRUE(load(t1 + "FIELD1=0,10,5\nFIELD2=*,1,5,(OFFSET=(1:5,11:15),MASK='#####')"));
  const AdmIndexerField& normal = AdmParms().fields[0];
  EXPECT_EQ(normal.trigger, "1");
  EXPECT_EQ(normal.base, "0");
  const AdmIndexerField& transaction = AdmParms().fields[1];
  EXPECT_EQ(transaction.order, "ORDER=BYROW");
  EXPECT_EQ(transaction.offsets, "1:5,11:15");
  // A transaction field is not placed relative to a trigger, so its base stays empty instead of
  // taking the 0 of an ordinary field.
  EXPECT_EQ(transaction.base, "");
  EXPECT_EQ(AdmParms().fieldCount, 2);
}

TEST_F(IndexerParmsTest, IndexAndUserMaskLinesFollowTheirRules) {
  // Common ground for the index rows: FIELD1 hangs on the group trigger, FIELD2 on the floating
  // one, FIELD3 is a transaction field, and FIELD4 does not exist.
  const std::string head =
      "TRIGGER1=*,1,'TOTAL'\nTRIGGER2=*,1,'PAGE',(TYPE=FLOAT)\nFIELD1=0,10,5\nFIELD2=0,20,5,(TRIGGER=2)\n"
      "FIELD3=*,1,5,(OFFSET=(1:5),MASK='#####')\n";
  // The type of an index depends on its fields. TYPE=PAGE is accepted with FIELD2, whose trigger
  // floats, and refused with FIELD1. The transaction field FIELD3 needs a range type and cannot
  // share its index with FIELD1. Index names and user mask symbols may not occur twice.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"INDEX1='Account',FIELD1", true},
      {"INDEX1='Account',FIELD1\nINDEX2='Account',FIELD2", false},  // the same name twice
      {"INDEX1='Account',FIELD1,(TYPE=PAGE,BREAK=NO)", false},
      {"INDEX1='Account',FIELD2,(TYPE=PAGE)", true},  // based on a floating trigger
      {"INDEX1='Account',FIELD1,(TYPE=PAGE)", false},
      {"INDEX1='Account',FIELD4", false},
      {"INDEX1='Account',FIELD3", false},  // a transaction field needs a range type
      {"INDEX1='Account',FIELD3,(TYPE=GROUPRANGE)", true},
      {"INDEX1='Account',FIELD3,FIELD1,(TYPE=GROUPRANGE)", false},
      {"INDEX1='Account'", false},
      {"INDEX1='Ac',FIELD1", true},
      {"INDEX1=Account,FIELD1", false},
      {"INDEX1='Account',FIELD1,(SIZE=1)", false},
      {"USERMASK=1,'#','[0-9]'\nUSERMASK=2,'@','[A-Z]'", true},
      {"USERMASK=1,'#','[0-9]'\nUSERMASK=2,'#','[A-Z]'", false},  // the symbol is taken
      {"USERMASK=5,'#','[0-9]'", false},
      {"USERMASK=1,'##','[0-9]'", false},
      {"USERMASK=1,'#',''", false},
  };
  for (const Case& c : cases) {
    std::vector<int> shown;
    EXPECT_EQ(load(head + c.text, &shown), c.ok) << c.text;
    EXPECT_EQ(shown.empty(), c.ok) << c.text;
  }
  ASSERT_TRUE(load(head + "INDEX1='Account',FIELD1,FIELD2"));
  // Type and break were not given in the text; GROUP and YES are filled in by the reader.
  EXPECT_EQ(AdmParms().indexes[0].type, "GROUP");
  EXPECT_EQ(AdmParms().indexes[0].breakOption, "YES");
  EXPECT_EQ(AdmParms().indexes[0].fields, "FIELD1,FIELD2");
}

// ---- Code pages ------------------------------------------------------------------------

TEST_F(IndexerParmsTest, StringsAreShownInTheClientCodePageAndWrittenInHexOfTheDocuments) {
  // The document code page is 500, in which the bytes E3 D6 E3 C1 D3 spell TOTAL and C1 C2 spell
  // AB. The entry keeps the shown text and the document's hexadecimal side by side.
  ASSERT_TRUE(load("CPGID=500\nTRIGGER1=*,1,X'E3D6E3C1D3'\nFIELD1=X'C1C2'"));
  EXPECT_EQ(AdmParms().triggers[0].text, "TOTAL");
  EXPECT_EQ(AdmParms().triggers[0].commentText, "TOTAL");
  EXPECT_EQ(AdmParms().triggers[0].writtenText, "E3D6E3C1D3");
  EXPECT_TRUE(AdmParms().triggers[0].isHex);
  EXPECT_EQ(AdmParms().fields[0].constantText, "AB");
  ScriptedAnswers none;
  // Writing converts the other way from reading, from the client's 1208 to the document's 500, so
  // the test opens that converter before calling the writer directly.
  useConverter(1208, 500);
  ASSERT_TRUE(AdmWriteTriggerParms());
  EXPECT_EQ(value(kAdmKwTrigger), "TRIGGER1=*,1,X'E3D6E3C1D3',(TYPE=GROUP)   /* TOTAL */");
  // A quoted string comes back in hexadecimal.
  ASSERT_TRUE(load("TRIGGER1=*,1,'Total'"));
  EXPECT_FALSE(AdmParms().triggers[0].isHex);
  // This text has no CPGID, so the document code page is the default 850. There the letters of
  // Total are 54 6F 74 61 6C.
  useConverter(1208, 850);
  ASSERT_TRUE(AdmWriteTriggerParms());
  EXPECT_EQ(value(kAdmKwTrigger), "TRIGGER1=*,1,X'546F74616C',(TYPE=GROUP)   /* Total */");
  EXPECT_TRUE(none.asked().empty());
}

TEST_F(IndexerParmsTest, GeneratedCommentsAreAlignedToTheColumnAndWidth) {
  ASSERT_TRUE(load("TRIGGER1=*,1,'AB'\nFIELD1='XY'\nINDEX1='Name',FIELD1"));
  useConverter(1208, 850);
  // The generated comments start at column 40 and their text is filled up to six characters. These
  // are set after the load and before the writers run.
  AdmParms().commentColumn = 40;
  AdmParms().commentWidth = 6;
  ASSERT_TRUE(AdmWriteTriggerParms());
  ASSERT_TRUE(AdmWriteFieldParms());
  ASSERT_TRUE(AdmWriteIndexParms());
  // This text is 33 characters long, so seven blanks bring it to 40 before the usual three and the
  // comment. AB is then padded with four blanks to the width of six. The comment of the constant
  // field takes neither the column nor the width.
  const std::string trigger = "TRIGGER1=*,1,X'4142',(TYPE=GROUP)";
  EXPECT_EQ(value(kAdmKwTrigger), trigger + std::string(40 - trigger.size(), ' ') + "   /* AB     */");
  EXPECT_EQ(value(kAdmKwField), "FIELD1=X'5859'   /* XY */");
  // At 48 characters the index line is already past column 40. It gets no filling blanks, only the
  // usual three, while the comment text is still padded to six.
  const std::string index = "INDEX1=X'4E616D65',FIELD1,(TYPE=GROUP,BREAK=YES)";
  EXPECT_EQ(value(kAdmKwIndex), index + "   /* Name   */");
}

TEST_F(IndexerParmsTest, AClientTextThatDoesNotConvertFailsTheSaveAndNothingIsWritten) {
  ASSERT_TRUE(load("CPGID=500\nTRIGGER1=*,1,'TOTAL'"));
  // These two bytes are not valid UTF-8, so the conversion from 1208 to the document's code page
  // must fail.
  AdmParms().triggers[0].text = "\xFF\xFE";
  const std::string before = value(kAdmKwTrigger);
  // A marker for the stored text. Together with the saved trigger line it shows that a failed save
  // leaves both the keyword value and the text as they were.
  AdmParms().text = "the stored text";
  ScriptedAnswers answers({1});
  EXPECT_FALSE(AdmSaveIndexerParms(services()));
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].helpId, kAdmTextParmLineError);
  EXPECT_EQ(value(kAdmKwTrigger), before);
  EXPECT_EQ(AdmParms().text, "the stored text");
}

// ---- Writing back ------------------------------------------------------------------------

// What a text holds once read: the values and the entries.
struct Snapshot {
  std::array<std::string, kAdmKeywordCount> values;
  std::vector<std::string> entries;
  // The defaulted comparison goes member by member, so a snapshot differs if a single keyword
  // value or entry does, or if the entries come in another order.
  bool operator==(const Snapshot&) const = default;
};
// Flattens the state into strings that can be compared after a reload. The bars between the parts
// keep neighbouring empty parts distinct.
Snapshot snapshotParms() {
  const AdmIndexerParms& p = AdmParms();
  Snapshot s;
  // The four entry keywords are then reduced to a mark for present or absent. Their lines
  // legitimately change on a save, for example from INDEX1='Account' to the hexadecimal form with
  // type and break spelled out.
  s.values = p.values;
  // The lines of the kinds are written afresh; the entries carry their meaning.
  for (int kw : {kAdmKwTrigger, kAdmKwField, kAdmKwIndex, kAdmKwUserMask}) s.values[kw] = s.values[kw].empty() ? "" : "*";
  for (const auto& t : p.triggers)
    s.entries.push_back(t.record + "|" + t.column + "|" + t.text + "|" + t.type + "|" + t.rangeFirst + "|" + t.rangeLast);
  // The order is compared for transaction fields only; for the others an empty part stands in its
  // place.
  for (const auto& f : p.fields)
    s.entries.push_back(f.record + "|" + f.column + "|" + f.length + "|" + f.trigger + "|" + f.constantText + "|" +
                        f.offsets + "|" + f.mask + "|" + (f.isTransaction() ? f.order : "") + "|" + f.defaultText +
                        "|" + f.base);
  for (const auto& x : p.indexes) s.entries.push_back(x.name + "|" + x.fields + "|" + x.type + "|" + x.breakOption);
  for (const auto& m : p.userMasks) s.entries.push_back(std::string(1, m.symbol) + "|" + m.mask);
  return s;
}

// The archive test below uses the second text by its index, so texts added here belong after it.
const char* const kRoundTripTexts[] = {
    "CC=NO\nCPGID=500\nTRIGGER1=*,1,X'E3D6E3C1D3'\nFIELD1=0,10,5,(DEFAULT='N/A')   /* the account */\n"
    "INDEX1='Account',FIELD1",
    "CPGID=850\nTRIGGER1=*,0,'Page'\nTRIGGER2=*,1,'Date',(TYPE=FLOAT)\nTRIGGER3=*,1,'Sum',(RECORDRANGE=(0,5))\n"
    "FIELD1=0,-2,5,(TRIGGER=2,BASE=TRIGGER)\nFIELD2='Const'\nFIELD3=*,1,5,(OFFSET=(1:5,11:15),MASK='#####',ORDER=BYCOL)\n"
    "INDEX1='Date',FIELD1,(TYPE=PAGE)\nINDEX2='Mixed',FIELD1,FIELD2,(TYPE=GROUP,BREAK=NO)\n"
    "INDEX3='Lines',FIELD3,(TYPE=PAGERANGE)\nUSERMASK=1,'#','[0-9]'  /* digits */\n"
    "FONTLIB= /my fonts\nFILEFORMAT=STREAM,(NEWLINE=X'0D0A')",
    "LINECNT=66\nNEWPAGE=3\nRESTYPE=FDEF,PSEG\nINDEXOBJ=ALL",
    // Line ends inside a string must not cut its generated comment in two.
    "TRIGGER1=*,1,X'410D0A42'\nFIELD1=X'430A44'\nINDEX1=X'450D46',FIELD1",
};

TEST_F(IndexerParmsTest, AWrittenTextReadsBackIntoTheSameValuesAndEntries) {
  for (const char* text : kRoundTripTexts) {
    ASSERT_TRUE(load(text)) << text;
    const Snapshot before = snapshotParms();
    // Without a previous text the save writes a fresh one from the state. With it, the save would
    // merge into the loaded lines, which is the subject of the next test.
    AdmParms().previousText.clear();
    // A column and a width are set so that the aligned form of the comments has to be readable
    // too.
    AdmParms().commentColumn = 30;
    AdmParms().commentWidth = 10;
    ASSERT_TRUE(AdmSaveIndexerParms(services())) << text;
    const std::string written = AdmParms().text;
    ASSERT_TRUE(load(written)) << written;
    EXPECT_EQ(snapshotParms(), before) << written;
    // Every line ends with CR LF.
    EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
  }
}

TEST_F(IndexerParmsTest, AnOpenedTextIsSavedInPlaceWithItsCommentLinesAndOrder) {
  // The last line has no line end. The merged result has none either, unlike the freshly written
  // text of the round trip.
  const std::string text =
      "/* Monthly statements */\r\nTRC=YES  /* trc */\r\nTRIGGER1=*,1,'TOTAL'\r\nFONTLIB= /f s /* fonts */\r\n"
      "FIELD1=0,10,5  /* acct */\r\nCC=NO\r\nINDEX1='Account',FIELD1";
  ASSERT_TRUE(load(text));
  EXPECT_EQ(AdmParms().previousText, text);
  // Lines the reader would refuse are carried over as they stand.
  AdmParms().previousText = "UNKNOWNLINE\r\n" + text;
  // One change of each sort for the merge: CC is replaced in its line, TRC is emptied so that its
  // line goes together with its comment, and LINECNT below has no line yet.
  AdmParms().values[kAdmKwCc] = "YES";
  AdmParms().values[kAdmKwTrc].clear();
  AdmParms().values[kAdmKwCcType].clear();
  AdmParms().values[kAdmKwFileFormat].clear();
  // The load filled in defaults for keywords that the text does not contain. They are cleared,
  // like CCTYPE and FILEFORMAT above, so that the save does not append them and LINECNT is the
  // only new line.
  for (int kw : {kAdmKwConvert, kAdmKwCpgid, kAdmKwMcf2Ref, kAdmKwKvfPageNames, kAdmKwUniqueBngs, kAdmKwImageOut,
                 kAdmKwIndexObj, kAdmKwIndexStartBy, kAdmKwInsertImm, kAdmKwResType})
    AdmParms().values[kw].clear();
  AdmParms().values[kAdmKwLineCnt] = "60";
  AdmParms().commentColumn = 0;
  AdmParms().commentWidth = 0;
  ASSERT_TRUE(AdmSaveIndexerParms(services()));
  EXPECT_EQ(AdmParms().text,
            "UNKNOWNLINE\r\n/* Monthly statements */\r\nTRIGGER1=*,1,X'544F54414C',(TYPE=GROUP)   /* TOTAL */\r\n"
            "FONTLIB= /f s /* fonts */\r\n"
            "FIELD1=0,10,5,(TRIGGER=1,BASE=0)  /* acct */\r\nCC=YES\r\n"
            "INDEX1=X'4163636F756E74',FIELD1,(TYPE=GROUP,BREAK=YES)   /* Account */\r\nLINECNT=60");
  // Saving twice gives the same text: comments do not wander.
  AdmParms().previousText = AdmParms().text;
  ASSERT_TRUE(AdmSaveIndexerParms(services()));
  const std::string once = AdmParms().text;
  // The output of one save becomes the previous text of the next. If the blanks before a comment
  // grew on each save, as they do on a plain write, the two texts would differ.
  AdmParms().previousText = once;
  ASSERT_TRUE(AdmSaveIndexerParms(services()));
  EXPECT_EQ(AdmParms().text, once);
}

TEST_F(IndexerParmsTest, AWrittenTextStoredOnALocalArchiveReadsBackIntoTheSameState) {
  namespace archive = ostrell::test::archive;
  ostrell::test::TempDir tmp;
  QvrLocal_RegisterWithRequestLayer();
  const std::string root = (tmp / "archive").string();
  archive::ArchiveBuilder(archive::standardArchive()).write(root);
  QvrSession session;
  // Zeroing the session gives null for the pointers that are not set below, and leaves the
  // terminator in place after the bounded copy of the server name.
  std::memset(&session, 0, sizeof session);
  std::strncpy(session.serverName, "LOCALARCH", sizeof session.serverName - 1);
  session.info.protocol = QVR_PROTOCOL_LOCAL;
  session.info.optionFlags = QVR_OPT_NO_SYSLOG | QVR_OPT_NO_STORAGE;
  // The session points into this string, so the string has to live as long as the session is used.
  std::string definition = "[@SRV@_LOCALARCH]\nPROTOCOL=1\nDIRECTORY=" + root + "\n";
  session.info.localDefinition = definition.data();
  session.logonInfo = QvrReq_NewLogonInfo();
  session.logonInfo->uid = 1;
  session.logonInfo->inList = strdup("IN (1)");
  session.logonInfo->authority = 0x0004;
  const int32_t agid = archive::standardArchive().appGroups[0].agid;

  ASSERT_TRUE(load(kRoundTripTexts[1]));
  const Snapshot before = snapshotParms();
  // Cleared for the same reason as in the round trip above: the text to be stored is to come from
  // the state alone.
  AdmParms().previousText.clear();
  ASSERT_TRUE(AdmSaveIndexerParms(services()));
  const std::string written = AdmParms().text;

  QvrAppGroupInfo* group = nullptr;
  ASSERT_EQ(QvrReq_GetApplGroup(&session, agid, "=0", &group), 0);
  ASSERT_GT(group->appCount, 0);
  QvrAppInfo& app = group->apps[0];
  // The text belongs to the group information and was allocated with malloc, so the old one is
  // released with free and the new one is allocated by strdup to match.
  std::free(app.indexer);
  app.indexer = strdup(written.c_str());
  EXPECT_EQ(QvrReq_UpdateApplication(&session, agid, &app), 0);
  // Copied out now because app refers into the group, which is freed on the next line.
  const uint32_t aid = app.aid;
  QvrReq_FreeAppGroupInfo(group);

  // Fetches the group afresh, so that the text compared is the one the archive returns and not the
  // copy changed above.
  group = nullptr;
  ASSERT_EQ(QvrReq_GetApplGroup(&session, agid, "=0", &group), 0);
  std::string stored;
  // The application is looked up by its id, with no assumption about its place in the list. If it
  // is absent or has no text, stored stays empty and the ASSERT below ends the test.
  for (uint32_t i = 0; i < group->appCount; ++i)
    if (group->apps[i].aid == aid && group->apps[i].indexer != nullptr) stored = group->apps[i].indexer;
  QvrReq_FreeAppGroupInfo(group);
  ASSERT_FALSE(stored.empty());
  ASSERT_TRUE(load(stored)) << stored;
  EXPECT_EQ(snapshotParms(), before) << stored;

  if (session.info.localArchive != nullptr) QvrLocal_Close(&session);
  QvrReq_FreeLogonInfo(session.logonInfo);
}

// ---- Text operations -----------------------------------------------------------------------

TEST_F(IndexerParmsTest, TokensStopAtAnEmptyPieceAndTooLongATextGivesNone) {
  // The first call passes the text and the following ones null to continue in it. Commas split
  // inside quotes too, so 'a,b' comes out as two pieces. The empty piece between the two commas
  // ends the sequence, and the 9 after it is not returned.
  std::vector<std::string> pieces;
  for (const char* p = AdmNextParmToken("1:5,'a,b',,9", ','); p != nullptr; p = AdmNextParmToken(nullptr, ','))
    pieces.emplace_back(p);
  EXPECT_EQ(pieces, (std::vector<std::string>{"1:5", "'a", "b'"}));
  // A text of exactly the limit is still taken, and one character more gives null. The call after
  // it shows that a refused text leaves nothing to continue with.
  const std::string longest(kAdmParmTokenLimit, 'x');
  ASSERT_NE(AdmNextParmToken(longest.c_str(), ','), nullptr);
  EXPECT_EQ(AdmNextParmToken((longest + "x").c_str(), ','), nullptr);
  EXPECT_EQ(AdmNextParmToken(nullptr, ','), nullptr);

  // Keyword numbers are turned into entry indexes, so 12 gives 11. A key without a number gives
  // -1, which cannot be mistaken for an entry.
  EXPECT_EQ(AdmParseParmKeyNumber("FIELD12"), 11);
  EXPECT_EQ(AdmParseParmKeyNumber("FIELD"), -1);
  EXPECT_TRUE(AdmIsParmCommentLine("   /* x = y"));
  EXPECT_FALSE(AdmIsParmCommentLine("CC=NO /* x"));
  std::string bytes;
  EXPECT_FALSE(AdmHexToBytes("", bytes));
  // An odd number of digits is refused, as is an empty text or a character that is not a
  // hexadecimal digit. Lower case is read, and writing gives upper case.
  EXPECT_FALSE(AdmHexToBytes("ABC", bytes));
  EXPECT_FALSE(AdmHexToBytes("GG", bytes));
  EXPECT_TRUE(AdmHexToBytes("c1C2", bytes));
  EXPECT_EQ(AdmBytesToHex(bytes), "C1C2");
  // A number past the 11 characters of its reader is refused, not cut.
  EXPECT_TRUE(AdmIsPageCount("+0000000001"));
  EXPECT_FALSE(AdmIsPageCount("+00000000001"));
  EXPECT_FALSE(AdmCheckFileFormatValue("ABC", "STREAM"));
  EXPECT_TRUE(AdmCheckFileFormatValue("0d0a", "STREAM"));
}

}  // namespace
