// The PDF dialect of the indexer parameter text: reading it into the
// definition tables, writing the tables back as a new text, and merging them
// into the text the application held before.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "pdfindex/pdf_parms.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/admin/pdf_indexer_parms.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/gui/env/env.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::ui::ScriptedAnswers;

class PdfIndexerParmsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::setlocale(LC_ALL, "C.UTF-8");
    if (GuiEnv().resources == nullptr) {
      GuiEnv().kind = 'A';
      GuiEnv().resources =
          ostrell::ui::ResourceLibrary::load((ostrell::test::binDir() / "locale/enu/qvrlga32.so").string());
    }
  }
  void SetUp() override { AdmPdfResetState(); }

  // Reads a text as the indexer window does: stage 1, then each group while
  // all went well. The messages shown on the way go to errors.
  bool read(const std::string& text) {
    ScriptedAnswers answers({1, 1, 1, 1});
    bool ok = AdmReadPdfIndexerParms(text);
    PdfIndexerState& s = AdmPdfState();
    if (ok && s.keywords[kPdfKwTrigger]) ok = AdmReadPdfTriggerLines();
    if (ok && s.keywords[kPdfKwField]) ok = AdmReadPdfFieldLines();
    if (ok && s.keywords[kPdfKwIndex]) ok = AdmReadPdfIndexLines();
    errors = answers.texts();
    return ok;
  }
  static std::string written() {
    AdmWritePdfTriggerLines();
    AdmWritePdfFieldLines();
    AdmWritePdfIndexLines();
    AdmBuildPdfIndexerParms();
    return AdmPdfState().parmText;
  }
  static const PdfFieldDef& field(int n) { return AdmPdfState().fields[static_cast<size_t>(n - 1)]; }
  static const PdfTriggerDef& trigger(int n) { return AdmPdfState().triggers[static_cast<size_t>(n - 1)]; }

  std::vector<std::string> errors;
};

const std::string kTrigger1 = "TRIGGER1=UL(1,1),LR(2,1.5),*,'INVOICE'\r\n";

TEST_F(PdfIndexerParmsTest, KeywordsAreTakenWholeAndByTheirNumber) {
  ASSERT_TRUE(read("/* heading\r\nINDEXSTARTBY=3\r\n\r\nfontlib = /opt/fonts dir  /* where\r\ncoordinates=in\r\n" +
                   kTrigger1));
  const PdfIndexerState& s = AdmPdfState();
  EXPECT_EQ(s.keywords[kPdfKwIndexStartBy], "3");
  EXPECT_FALSE(s.keywords[kPdfKwIndex].has_value());  // INDEXSTARTBY is not an INDEX line
  // FONTLIB keeps its blanks; the comment takes the blanks before it.
  EXPECT_EQ(s.keywords[kPdfKwFontLib], " /opt/fonts dir");
  EXPECT_EQ(s.keywordComments[kPdfKwFontLib], "  /* where");
  EXPECT_EQ(s.keywords[kPdfKwCoordinates], "IN");
  EXPECT_EQ(s.triggerCount, 1);
  EXPECT_EQ(trigger(1).page, "*");
  EXPECT_EQ(trigger(1).text, "INVOICE");

  // Lines the reader refuses, with the line as the message's insert.
  for (const char* bad : {"NOEQUALS", "=1", "COLOR=RED", "TRIGGER=UL(1,1),LR(2,2),*,'X'", "INDEXSTARTBY="}) {
    AdmPdfResetState();
    EXPECT_FALSE(read(bad)) << bad;
    ASSERT_EQ(errors.size(), 1u) << bad;
    EXPECT_NE(errors[0].find(bad), std::string::npos) << errors[0];
  }
}

TEST_F(PdfIndexerParmsTest, DefinitionsAreReadAndCheckedByTheirGrammar) {
  ASSERT_TRUE(read(kTrigger1 + "FIELD2 = ul( 1.5 , 2 ) , lr(3,4) ,0 , (trigger=1,mask='##')\r\n"));
  EXPECT_EQ(field(2).ulH, "1.5");
  EXPECT_EQ(field(2).ulV, "2");
  EXPECT_EQ(field(2).lrH, "3");
  EXPECT_EQ(field(2).lrV, "4");
  EXPECT_EQ(field(2).pageOffset, "0");
  EXPECT_EQ(field(2).mask, "##");
  EXPECT_EQ(field(2).trigger, "1");
  EXPECT_EQ(field(2).base, "0");

  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"TRIGGER1=UL(1,1),LR(2,2),3,'A'", true},
      {"TRIGGER1=UL(1,1),LR(2,2),*,'A'\r\nTRIGGER2=UL(1,1),LR(2,2),*,'B'", false},  // "*" is trigger 1's only
      {"TRIGGER1=UL(46,1),LR(50,2),*,'A'", false},                                   // upper-left beyond 45
      {"TRIGGER1=UL(1,1),LR(2,2),17,'A'", false},
      {"TRIGGER1=UL(1,1),LR(2,2),*,''", false},
      {"TRIGGER1=UL(1,1),LR(2,2),*,'A'B'", false},
      {"TRIGGER1=UL(1,1),LR(2,2),*,'A'\r\nFIELD1=UL(1,1),LR(2,2),2,(BASE=TRIGGER)", false},
      {"TRIGGER1=UL(1,1),LR(2,2),*,'A'\r\nFIELD1=UL(1,1),LR(2,2),-2,(BASE=0)", true},
      {"TRIGGER1=UL(1,1),LR(2,2),*,'A'\r\nFIELD1=UL(1,1),LR(2,2),0,(TRIGGER=3)", false},  // no trigger 3
      {"TRIGGER1=UL(1,1),LR(2,2),*,'A'\r\nFIELD1=UL(1,1),LR(2,2),0,(MASK='#X')", false},
      {"TRIGGER1=UL(1,1),LR(2,2),*,'A'\r\nFIELD1=UL(1,1),LR(2,2),0,(COLOR=1)", false},
      {"FIELD1='CONSTANT'\r\nINDEX1='NAME',FIELD1", true},
      {"FIELD1='C'\r\nINDEX1='NAME',FIELD2", false},  // field 2 is not in use
      {"FIELD1='C'\r\nINDEX1='NAME',(TYPE=GROUP)", false},
      {"FIELD1='C'\r\nINDEX1='NAME',FIELD1,(TYPE=GROUP,BREAK=YES)", false},
      {"FIELD1='C'\r\nINDEX1='NAME',FIELD1\r\nINDEX2='NAME',FIELD1", false},
      {"FIELD1='C'\r\nINDEX1='NAME',FIELD1\r\nINDEX2='name',FIELD1", true},  // names differ in case
      {"TRIGGER1=UL(1,1),LR(2,2),*,'A'\r\nFIELD1=UL(1,1),LR(2,2),0,(MASK='#')\r\nFIELD2='C'\r\n"
       "INDEX1='N',FIELD1,FIELD2",
       false},  // a masked field stands alone in its index
  };
  for (const Case& c : cases) {
    AdmPdfResetState();
    EXPECT_EQ(read(c.text), c.ok) << c.text;
    EXPECT_EQ(errors.size(), c.ok ? 0u : 1u) << c.text;
  }

  // Without trigger 1 nothing of the triggers is kept, and that is no error.
  AdmPdfResetState();
  ASSERT_TRUE(read("TRIGGER2=UL(1,1),LR(2,2),1,'B' /* second\r\n"));
  EXPECT_EQ(AdmPdfState().triggerCount, 0);
  EXPECT_FALSE(trigger(2).inUse());
  EXPECT_FALSE(AdmPdfState().triggerComments[1].has_value());
}

TEST_F(PdfIndexerParmsTest, WrittenTextReadsBackToTheSameDefinitions) {
  const std::string text = "COORDINATES=IN\r\n" + kTrigger1 +
                           "TRIGGER2=UL(0.5,9),LR(3,9.25),1,'PAGE 2'  /* second page\r\n"
                           "FIELD1=UL(1,2),LR(3,4),0,(TRIGGER=1,BASE=TRIGGER,DEFAULT='x',MASK='##')\r\n"
                           "FIELD2='FIELD3 IS NOT HERE'\r\n"
                           "FIELD3=UL(1,2),LR(3,4),1,(TRIGGER=2,BASE=0)\r\n"
                           "INDEX1='acct',FIELD1\r\n"
                           "INDEX2='two',FIELD2,FIELD3,(TYPE=GROUP,BREAK=NO)\r\n"
                           "INDEXSTARTBY=1\r\n";
  ASSERT_TRUE(read(text)) << errors[0];
  const std::string first = written();
  EXPECT_NE(first.find("FIELD1=UL(1,2),LR(3,4),0,(TRIGGER=1,BASE=TRIGGER,DEFAULT='x',MASK='##')\r\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("TRIGGER2=UL(0.5,9),LR(3,9.25),1,'PAGE 2'  /* second page\r\n"), std::string::npos);
  EXPECT_NE(first.find("INDEX1='acct',FIELD1,(TYPE=GROUP,BREAK=NO)\r\n"), std::string::npos);
  AdmPdfResetState();
  ASSERT_TRUE(read(first));
  EXPECT_EQ(written(), first);
}

TEST_F(PdfIndexerParmsTest, MergingKeepsTheBasesCommentsAndForeignLines) {
  // A line the reader does not know may stand in the application's text.
  const std::string base = "/* the application's own heading\r\n"
                           "COORDINATES=IN /* inches\r\n"
                           "FOO=1\r\n" +
                           kTrigger1 +
                           "FIELD2='FIELD3'\r\n"
                           "FIELD3=UL(1,2),LR(3,4),0,(TRIGGER=1,BASE=0)\r\n"
                           "FIELD5='GONE'\r\n"
                           "INDEXSTARTBY=1";
  std::string known = base;
  known.erase(known.find("FOO=1\r\n"), 7);
  ASSERT_TRUE(read(known));
  PdfIndexerState& s = AdmPdfState();
  s.mergeBase = base;
  s.keywords[kPdfKwCoordinates] = "CM";
  // Field 5 deleted, field 4 added, field 3 moved.
  AdmPdfClearField(4);
  s.fields[3].constant = "NEW";
  s.fields[2].ulH = "1.25";
  AdmWritePdfTriggerLines();
  AdmWritePdfFieldLines();
  AdmWritePdfIndexLines();
  AdmMergePdfIndexerParms();
  // Field 3's line is its own, not the constant of field 2 that names it.
  EXPECT_EQ(s.parmText,
            "/* the application's own heading\r\n"
            "COORDINATES=CM /* inches\r\n"
            "FOO=1\r\n"
            "TRIGGER1=UL(1,1),LR(2,1.5),*,'INVOICE'\r\n"
            "FIELD2='FIELD3'\r\n"
            "FIELD3=UL(1.25,2),LR(3,4),0,(TRIGGER=1,BASE=0)\r\n"
            "INDEXSTARTBY=1\r\n"
            "FIELD4='NEW'");
}

// Texts with quotes, as the dialogs take them from the page or from the
// keys, reach the indexer as they are and read back into the same definitions.
TEST_F(PdfIndexerParmsTest, QuotesInTextsReachTheIndexerAsTheyAre) {
  PdfIndexerState& s = AdmPdfState();
  PdfTriggerDef& t = s.triggers[0];
  t.ulH = "1", t.ulV = "1", t.lrH = "3", t.lrV = "1.5", t.page = "*", t.text = "Customer's copy";
  s.triggerCount = 1;
  s.fields[0].constant = "O'Brien";
  PdfFieldDef& located = s.fields[1];
  located.ulH = "1", located.ulV = "2", located.lrH = "3", located.lrV = "2.5";
  located.pageOffset = "0", located.trigger = "1", located.base = "0", located.defaultValue = "n'a";
  s.fieldCount = 2;
  PdfIndexDef& index = s.indexes[0];
  index.name = "Owner's name", index.fields = "FIELD1", index.type = "GROUP", index.breakValue = "NO";
  PdfIndexDef& second = s.indexes[1];
  second.name = "Reference", second.fields = "FIELD2", second.type = "GROUP", second.breakValue = "NO";
  s.indexCount = 2;
  const std::string text = written();

  // The indexer reads the text as the loader hands it over, in a parameter file.
  ostrell::test::TempDir dir;
  std::string file = "MSGDD=" + (dir / "msg.txt").string() + "\nINPUTDD=in.pdf\nINDEXDD=out.ind\nOUTPUTDD=out.pdf\n";
  std::vector<std::string> storage = {"qvrpdoci", "PARMDD=" + dir.write("parm.txt", file + text).string()};
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  std::unique_ptr<ostrell::pdf::IndexParameters> indexer =
      ostrell::pdf::parseParameters(static_cast<int>(argv.size()), argv.data());
  ASSERT_TRUE(indexer) << text;
  EXPECT_EQ(indexer->triggers[1].text, "Customer's copy");
  EXPECT_EQ(indexer->fields[1].kind, ostrell::pdf::FieldKind::Constant);
  EXPECT_EQ(indexer->fields[1].text, "O'Brien");
  EXPECT_EQ(indexer->fields[2].kind, ostrell::pdf::FieldKind::Located);
  EXPECT_EQ(indexer->fields[2].defaultText, "n'a");
  EXPECT_EQ(indexer->indexes[1].name, "Owner's name");
  EXPECT_EQ(indexer->indexes[2].name, "Reference");
  indexer.reset();

  // The administration client reads its own text again.
  AdmPdfResetState();
  ASSERT_TRUE(read(text)) << (errors.empty() ? text : errors[0]);
  EXPECT_EQ(trigger(1).text, "Customer's copy");
  EXPECT_EQ(field(1).constant, "O'Brien");
  EXPECT_EQ(field(2).defaultValue, "n'a");
  EXPECT_EQ(AdmPdfState().indexes[0].name, "Owner's name");
  EXPECT_EQ(written(), text);
}

}  // namespace
