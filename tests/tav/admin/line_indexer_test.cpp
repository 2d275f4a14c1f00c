// The graphical line-data indexer on small line-data samples: locating the
// triggers and fields page by page, the masks, the areas of show-definitions
// mode, the trigger dialog's checks, the text written back when the window
// closes, and a selection turned into a trigger by mouse and toolbar.
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/commands.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/admin/field_sheet.h"
#include "tav/admin/indexer_dialogs.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/indexer_prop_sheet.h"
#include "tav/admin/indexer_window_link.h"
#include "tav/admin/line_indexer.h"
#include "tav/admin/parm_text_editor.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/profile.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/indexer_test_support.h"

namespace {

using namespace adm_indexer_test;
namespace ai = adm_indexer;
namespace ad = adm_indexer_dialogs;

// Counts calls of the window's beep hook. It is a global because the hook set in SetUp is a lambda
// without captures. SetUp puts it back to 0, so a test may compare it with an exact number.
int gBeeps = 0;

// Three pages with ANSI carriage control: two statements and a summary.
const char* const kSample =
    "1ACCOUNT 1001  NAME SMITH\n"
    " LINE A  TOTAL 55\n"
    " DATE 2026-01-01\n"
    " TOTAL 77\n"
    "1ACCOUNT 1002  NAME JONES\n"
    " TOTAL 12\n"
    " TOTAL 34\n"
    " DATE 2026-02-01\n"
    "1SUMMARY PAGE\n"
    " TOTAL 99 AB12\n";

// CC=YES with CCTYPE=A makes byte 1 of a record the carriage control, so the text proper starts at
// column 2, which is why so many triggers below name column 2. A '1' in that byte begins a page.
// In code page 850 the letters have their ASCII values, which the hex texts expected further down
// rely on. Tests append their own lines to this text, and a later line for the same keyword takes
// effect.
const char* const kFormat = "CC=YES\r\nCCTYPE=A\r\nCPGID=850\r\nFILEFORMAT=STREAM\r\n";

// Fixture around one line-indexer window. A test calls open(), which feeds the sample and the
// parameter text through the same dialogs a user would see, and then works on window_ and on the
// definitions in AdmParms(). Those definitions are global and outlive the window, so tests read
// them after closing it and have to clear what an earlier step left behind. Triggers, fields and
// indexes are counted from 0 in the arrays, while their names count from 1: TRIGGER2 is
// triggers[1].
class LineIndexerTest : public ostrell::test::GuiTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(adm_indexer_test::startClientServices()); }
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(adm_indexer_test::useLanguageLibrary());
    // The parameter text and the saved flag are process-wide. Without this, a test that expects an
    // empty text or an unset flag could see the result of the test before it.
    AdmParms().text.clear();
    AdmIndexerParmsSaved() = false;
    gBeeps = 0;
    CLineIndexerDlg::beep = [] { ++gBeeps; };
  }
  // The window goes first, while the GUI of the base class still stands. Destroying a top-level
  // window only schedules its deletion, so the pending events are run before the hook is taken
  // away and the base class tears down. A test that destroys the window itself must set window_ to
  // null, or it would be destroyed twice.
  void TearDown() override {
    if (window_ != nullptr) {
      window_->Destroy();
      ostrell::test::processPending();
    }
    CLineIndexerDlg::popupHook = nullptr;
    GuiTest::TearDown();
  }
  // Opens the window on the sample with the parameter text; false when it
  // ended at once. The boxes shown on the way and the parameter sheet of the
  // opening are answered OK, the sheet after `onSheet` had its turn.
  bool open(const std::string& text, const std::string& data = kSample, char dataType = 'L',
            const std::function<void(CIndxrPropSheet*)>& onSheet = {}) {
    // The sample goes into the test's own temporary folder, and its path is queued as the answer
    // of the file chooser that create() brings up. The scripted answers are locals, so they hold
    // for the opening only and a test has to supply its own for later boxes.
    const std::string path = dir_.write("sample.txt", data).string();
    ScriptedFileAnswers files;
    files.push(path);
    ScriptedAnswers boxes({kIdOk, kIdOk, kIdOk});
    AdmParms().text = text;
    openingSheets_ = 0;
    // Has to exist before create(), which opens the sheet and does not return until it is closed.
    // The handler reads window_ through this, and that member is assigned before create() is
    // called, so it already points to the new window when the sheet appears.
    ExpectModal sheet([&](wxDialog* d) {
      auto* s = dynamic_cast<CIndxrPropSheet*>(d);
      if (s == nullptr) return static_cast<int>(kIdCancel);
      ++openingSheets_;
      // The window counts as being set up only for this first sheet. The same question asked from
      // the sheet of the Parameters command gives false.
      EXPECT_TRUE(window_->InitialSetup());
      if (onSheet) onSheet(s);
      // OK is pressed only while the sheet has no result yet, so onSheet may end the sheet itself,
      // for example with Cancel. If OK is refused the code stays 0, and Cancel is returned below
      // so that the modal run still ends.
      if (s->GetReturnCode() == 0) ostrell::test::pressButton(s, kIdOk);
      return s->GetReturnCode() != 0 ? s->GetReturnCode() : static_cast<int>(kIdCancel);
    });
    window_ = new CLineIndexerDlg(parent(), dataType, definesDb_);
    // The texts of the boxes are copied into shown_ whether or not the opening worked, because a
    // failed opening is judged by its messages. After a failure window_ goes back to null, which
    // keeps TearDown away from it.
    const bool ok = window_->create();
    shown_ = boxes.texts();
    if (!ok) {
      window_->Destroy();
      window_ = nullptr;
    }
    return ok;
  }
  // The areas selected or marked on the page shown. GetSelections fills at most 64 entries and
  // returns how many it used, and the vector is cut to that number, so size() is the count of
  // areas.
  std::vector<SampleSelection> areas() const {
    std::vector<SampleSelection> out(64);
    out.resize(static_cast<size_t>(window_->Sample()->GetSelections(out.data(), 64)));
    return out;
  }
  // Selects length characters from column in one record of the current page, both counted from 1.
  // Only the place is given; the window takes the characters from the sample, so select(3, 2, 4)
  // on page 1 of kSample stands for "DATE". A failing ASSERT in here leaves this helper but not
  // the test that called it.
  void select(int record, int column, int length) {
    SampleSelection s{};
    s.record = record;
    s.records = 1;
    s.column = column;
    s.length = length;
    s.kind = 'B';
    ASSERT_TRUE(window_->Sample()->SetAreas(&s, 1));
  }

  ostrell::test::TempDir dir_;
  // Null whenever no window is open. It keeps pointing to the object after ConfirmClose, which
  // ends the indexing but leaves the destroying to the test or to TearDown.
  CLineIndexerDlg* window_ = nullptr;
  // Texts of the message boxes shown during the last open(), in the order they came.
  std::vector<std::string> shown_;
  int openingSheets_ = 0;
  // Handed to the window's constructor, so it has to be set before open(). With true, adding a
  // field also makes an index for it.
  bool definesDb_ = false;  // the window of the report wizard
};

// ---- Locating -------------------------------------------------------------------------

TEST_F(LineIndexerTest, TriggersAreLocatedPageByPageAsTheIndexerFindsThem) {
  struct Case {
    const char* name;
    const char* triggers;
    int trigger;                 // the entry looked at
    bool found[3];               // the group located on pages 1 to 3
    int record[3], column[3];    // where that entry was found
  };
  // The positions follow from kSample. "1ACCOUNT 1001  NAME SMITH" has its control byte in column
  // 1, ACCOUNT from column 2 and NAME from column 16. A record number in TRIGGER2 counts from
  // TRIGGER1: 1 + 2 = 3 is the DATE record of page 1, but on page 2 record 3 is a TOTAL line and
  // DATE is record 4, so the fixed distance fails there while the range (2,4) still reaches it.
  // The -1 entries are fillers for pages without a hit.
  const Case cases[] = {
      {"TRIGGER1 at its column", "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n", 0, {true, true, false}, {1, 1, -1}, {2, 2, -1}},
      {"TRIGGER1 in any column", "TRIGGER1=*,*,'NAME',(TYPE=GROUP)\r\n", 0, {true, true, false}, {1, 1, -1}, {16, 16, -1}},
      {"TRIGGER1 on the control byte", "TRIGGER1=*,1,'1',(TYPE=GROUP)\r\n", 0, {true, true, true}, {1, 1, 1}, {1, 1, 1}},
      {"TRIGGER2 two records after TRIGGER1",
       "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\nTRIGGER2=2,2,'DATE',(TYPE=GROUP)\r\n", 1, {true, false, false},
       {3, -1, -1}, {2, -1, -1}},
      {"TRIGGER2 in a record range",
       "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\nTRIGGER2=*,2,'DATE',(TYPE=GROUP,RECORDRANGE=(2,4))\r\n", 1,
       {true, true, false}, {3, 4, -1}, {2, 2, -1}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(open(std::string(kFormat) + c.triggers)) << c.name;
    for (int page = 1; page <= 3; ++page) {
      AdmIndexerTrigger& t = AdmParms().triggers[c.trigger];
      // Opening has already located the group and filled these members. Setting them to -1 makes
      // sure that the values checked below were written by this call of LocateGroupOn and not by
      // an earlier one.
      t.foundRecord = t.foundColumn = t.foundPage = -1;
      EXPECT_EQ(window_->LocateGroupOn(page), c.found[page - 1]) << c.name << " page " << page;
      if (!c.found[page - 1]) continue;
      EXPECT_EQ(t.foundPage, page) << c.name;
      EXPECT_EQ(t.foundRecord, c.record[page - 1]) << c.name << " page " << page;
      EXPECT_EQ(t.foundColumn, c.column[page - 1]) << c.name << " page " << page;
    }
    // Each case opens a window of its own with a new parameter text, so the old one has to go
    // before the next open() overwrites the pointer.
    window_->Destroy();
    window_ = nullptr;
  }
}

TEST_F(LineIndexerTest, GroupIsLookedForUpToIndexStartByAndFieldsFollowIt) {
  // The group is on pages 1 and 2 only; with INDEXSTARTBY=3 a sample whose
  // first page lacks it finds it on page 2.
  const std::string data = std::string("1SUMMARY PAGE\n TOTAL 99\n") + kSample;
  // The two records put in front form a page of their own, so the pages of kSample move up by one
  // and ACCOUNT 1001 is now on page 2. INDEXSTARTBY=3 lets the search go as far as page 3, so page
  // 2 is within reach.
  ASSERT_TRUE(open(std::string(kFormat) + "INDEXSTARTBY=3\r\nTRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n", data));
  EXPECT_EQ(AdmParms().triggers[0].foundPage, 2);
  EXPECT_EQ(AdmIndexerWindowState().groupPage, 2);
  // Fields are allowed on the group's page and after it, not before.
  EXPECT_FALSE(AdmIndexerWindowState().fieldsAllowed);
  window_->GoToPage(2);
  EXPECT_TRUE(AdmIndexerWindowState().fieldsAllowed);
  // Record 2 of this page is " LINE A  TOTAL 55", so the selection is "LINE". Adding is judged by
  // the selection as well as by the page, which is why something is selected on each page before
  // the commands are asked about.
  select(2, 2, 4);
  window_->UpdateAddButtons();
  EXPECT_TRUE(window_->IsCommandEnabled(ai::kCmdAddTrigger));
  window_->GoToPage(1);
  select(2, 2, 4);
  EXPECT_FALSE(window_->IsCommandEnabled(ai::kCmdAddTrigger)) << "a second trigger before the group page";
  // Fields wait for the group's page too; the parameters are always there.
  EXPECT_FALSE(window_->IsCommandEnabled(ai::kCmdAddField));
  EXPECT_FALSE(window_->IsCommandEnabled(ai::kCmdAddTransField));
  EXPECT_TRUE(window_->IsCommandEnabled(ai::kCmdParameters));
}

TEST_F(LineIndexerTest, MasksAndUserMasks) {
  ASSERT_TRUE(open(std::string(kFormat) + "USERMASK=1,'$','ABC'\r\n"));
  struct Case {
    const char* text;
    const char* mask;
    bool mismatch;
  };
  // In these rows # takes a digit, @ a letter, % a digit or a blank, and = takes both x and Z. A
  // character without a mask meaning stands for itself: "1#" fits "12" but not "22". The $ comes
  // from the USERMASK line: B is in its list and D is not, while the second character of "B$"
  // shows that the mask character itself passes too.
  const Case cases[] = {
      {"12 x", "##%=", false}, {"123Z", "##%=", false}, {"1A3Z", "##%=", true},  {"AB", "@@", false},
      {"A1", "@@", true},      {"x ", "^^", true},      {"B$", "$$", false},    {"D", "$", true},
      {"12", "1#", false},     {"22", "1#", true},
  };
  // The length handed over is that of the mask, so each text in the table is written with exactly
  // as many characters as its mask.
  for (const Case& c : cases)
    EXPECT_EQ(window_->MaskMismatch(c.text, static_cast<int>(std::strlen(c.mask)), c.mask), c.mismatch)
        << c.text << " / " << c.mask;
}

TEST_F(LineIndexerTest, ShowDefinitionsBuildsTheAreasOfThePage) {
  ASSERT_TRUE(open(std::string(kFormat) +
                   "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n"
                   "TRIGGER2=*,*,'TOTAL',(TYPE=FLOAT)\r\n"
                   "FIELD1=0,10,4,(TRIGGER=1,BASE=0)\r\n"
                   "FIELD2=0,6,2,(TRIGGER=2,BASE=TRIGGER)\r\n"));
  // The command is a switch: this call turns the mode on, and the same command near the end of the
  // test turns it off again.
  ostrell::ui::sendCommandEvent(window_, ai::kCmdShowDefinitions);
  ASSERT_TRUE(AdmIndexerWindowState().showDefinitions);
  EXPECT_EQ(window_->PaneText(ai::kPaneMode), "Definitions");
  struct Want {
    char kind;
    int record, column, length;
  };
  // Areas of kind 'R' are the triggers and 'L' the fields, each trigger followed by its field.
  // With BASE=0 the column is taken as written, so FIELD1 is at column 10. With BASE=TRIGGER it is
  // added to the column of the trigger: TOTAL at column 10 of record 2 gives 10 + 6 = 16, and
  // TOTAL at column 2 of record 4 gives 2 + 6 = 8, where "55" and "77" stand.
  const std::vector<Want> want = {{'R', 1, 2, 7}, {'L', 1, 10, 4}, {'R', 2, 10, 5},
                                  {'L', 2, 16, 2}, {'R', 4, 2, 5},  {'L', 4, 8, 2}};
  std::vector<SampleSelection> got = areas();
  // An ASSERT, because the loop indexes got by the size of want and would read past its end if
  // fewer areas came back.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << i;
    EXPECT_EQ(got[i].record, want[i].record) << i;
    EXPECT_EQ(got[i].column, want[i].column) << i;
    EXPECT_EQ(got[i].length, want[i].length) << i;
    EXPECT_EQ(got[i].fill, 0) << i;
  }
  // The field on the floating trigger is placed at each occurrence; on page
  // 2 both TOTAL lines give their own field.
  ostrell::ui::sendCommandEvent(window_, ai::kCmdNextPage);
  got = areas();
  int fields = 0;
  for (const SampleSelection& a : got) fields += a.kind == 'L' ? 1 : 0;
  // One field belongs to ACCOUNT on record 1, and one to each of the TOTAL lines on records 2 and
  // 3.
  EXPECT_EQ(fields, 3);
  // Off again: text selections.
  ostrell::ui::sendCommandEvent(window_, ai::kCmdShowDefinitions);
  EXPECT_FALSE(AdmIndexerWindowState().showDefinitions);
  EXPECT_EQ(window_->PaneText(ai::kPaneMode), "Text selection");
}

TEST_F(LineIndexerTest, FieldsAreShownWhereTheirTriggersPutThem) {
  ASSERT_TRUE(open(std::string(kFormat) +
                   "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n"
                   "TRIGGER2=*,*,'TOTAL',(TYPE=FLOAT)\r\n"
                   "FIELD1=2,7,10,(TRIGGER=1,BASE=0)\r\n"
                   "FIELD2=-1,2,4,(TRIGGER=2,BASE=0)\r\n"
                   "FIELD3=*,1,2,(OFFSET=(12:13),MASK='@#',ORDER=BYROW)\r\n"));
  // The group field: two records below TRIGGER1, on the page shown.
  ASSERT_TRUE(window_->ShowFieldOnPage(0, false));
  // TRIGGER1 is on record 1 and FIELD1 lies two records below it, so record 1 + 2 = 3. Columns 7
  // to 16 of " DATE 2026-01-01" are the ten characters of the date.
  std::vector<SampleSelection> got = areas();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].record, 3);
  EXPECT_EQ(got[0].column, 7);
  EXPECT_STREQ(got[0].text, "2026-01-01");
  // The field a record above an occurrence of its floating trigger.
  window_->GoToPage(3);
  // On page 3 TOTAL stands on record 2, and the field's record of -1 leads to 2 - 1 = 1. Columns 2
  // to 5 of "1SUMMARY PAGE" are "SUMM". The call also records in the trigger where it was found.
  ASSERT_TRUE(window_->ShowFieldOnPage(1, false));
  EXPECT_EQ(AdmParms().triggers[1].foundPage, 3);
  EXPECT_EQ(AdmParms().triggers[1].foundRecord, 2);
  got = areas();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].record, 1);
  EXPECT_STREQ(got[0].text, "SUMM");
  // A transaction field: the first record whose area fits the mask.
  window_->GoToPage(1);
  ASSERT_TRUE(window_->ShowTransactionField(2));
  // The search leaves page 1, because no record on pages 1 and 2 has a letter in column 12
  // followed by a digit in column 13: the account and date lines have digits in both, such as
  // "01", and the first TOTAL line has "TA". On page 3 record 1 gives "GE", and record 2, " TOTAL
  // 99 AB12", gives "B1".
  EXPECT_EQ(window_->Sample()->GetCurrentPage(), 3);
  got = areas();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].record, 2);
  EXPECT_STREQ(got[0].text, "B1");
}

TEST_F(LineIndexerTest, TransactionFieldsMatchOnlyTheirOwnAreas) {
  ASSERT_TRUE(open(std::string(kFormat) + "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n"
                                          "FIELD1=*,1,2,(OFFSET=(3:4,7:8),MASK='##',ORDER=BYROW)\r\n"));
  // Builds a selection by hand, text included, because the match is made on what is passed in and
  // not on the page. Record 5 does not even exist on page 1, which has four records.
  auto sel = [](int column, const char* text) {
    SampleSelection s{};
    s.record = 5;
    s.records = 1;
    s.column = column;
    s.length = 2;
    s.kind = 'B';
    std::strcpy(s.text, text);
    return s;
  };
  const SampleSelection both[] = {sel(3, "12"), sel(7, "34")};
  // The arguments are the field's index, the number of selections and the selections. The field
  // has two offsets, 3:4 and 7:8, and each needs a selection of its own whose text fits '##'. A
  // match also notes the record of the selections, the 5 checked next.
  EXPECT_TRUE(window_->MatchTransactionField(0, 2, both));
  EXPECT_EQ(AdmIndexerWindowState().selectionRecord, 5);
  const SampleSelection same[] = {sel(3, "12"), sel(3, "12")};
  EXPECT_FALSE(window_->MatchTransactionField(0, 2, same)) << "two selections at one offset";
  const SampleSelection letters[] = {sel(3, "1A"), sel(7, "34")};
  EXPECT_FALSE(window_->MatchTransactionField(0, 2, letters));
  // Only the first selection is counted here, so 3:4 is covered and 7:8 is not.
  EXPECT_FALSE(window_->MatchTransactionField(0, 1, both)) << "an offset left over";
}

// ---- Opening and closing ------------------------------------------------------------------

TEST_F(LineIndexerTest, OpeningReadsTheTextOrMakesTheDefaults) {
  // A new AFP application: the defaults, and an EBCDIC code page whose
  // stream records end in 25.
  ASSERT_TRUE(open("", kSample, 'A'));
  // A reference to the global definitions and not a copy, so its members change with the second
  // opening further down.
  const AdmIndexerParms& p = AdmParms();
  EXPECT_EQ(p.values[kAdmKwConvert], "YES");
  EXPECT_EQ(p.values[kAdmKwFileFormat], "STREAM");
  EXPECT_EQ(p.values[kAdmKwCc], "YES");
  EXPECT_EQ(p.values[kAdmKwCcType], "Z");
  EXPECT_EQ(p.values[kAdmKwCpgid], "500");
  EXPECT_EQ(p.values[kAdmKwTrc], "NO");
  EXPECT_EQ(window_->Delimiter(), "25");
  EXPECT_EQ(window_->RecordFormat(), 'S');
  // The defaults are entered in both sets, so the current values and the saved ones start out
  // equal.
  EXPECT_EQ(p.savedValues, p.values);
  window_->Destroy();
  window_ = nullptr;
  // CONVERT=YES drops a line count.
  ASSERT_TRUE(open(std::string(kFormat) + "CONVERT=YES\r\nLINECNT=60\r\nFILEFORMAT=RECORD,133\r\n"));
  EXPECT_TRUE(AdmParms().values[kAdmKwLineCnt].empty());
  EXPECT_EQ(window_->LineCount(), 0);
  // The text now holds FILEFORMAT twice, STREAM from kFormat and RECORD,133 after it. The later
  // one counts, which gives fixed records of 133 bytes.
  EXPECT_EQ(window_->RecordFormat(), 'F');
  EXPECT_EQ(window_->RecordLength(), 133);
  EXPECT_EQ(window_->CarriageControlKind(), 'A');
}

TEST_F(LineIndexerTest, OpeningThatFailsLeavesNoText) {
  // The sample chooser cancelled.
  {
    // This part does not use open(), because that helper puts a valid path into the file chooser,
    // and here the chooser has to be cancelled.
    ScriptedFileAnswers files;
    files.pushCancel();
    AdmParms().text = kFormat;
    auto* w = new CLineIndexerDlg(parent(), 'L');
    EXPECT_FALSE(w->create());
    w->Destroy();
    // The text was set just before create(), so an empty one here shows that the failed opening
    // cleared it.
    EXPECT_TRUE(AdmParms().text.empty());
    EXPECT_EQ(CLineIndexerDlg::Current(), nullptr);
  }
  // A text that does not parse: the reader's message, then 62318.
  EXPECT_FALSE(open("FOO=1\r\n"));
  // Checked with ASSERT, since the next line reads the second entry.
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_NE(shown_[1].find("cannot be read"), std::string::npos) << shown_[1];
  EXPECT_TRUE(AdmParms().text.empty());
}

TEST_F(LineIndexerTest, ClosingWritesTheTextOnlyWhenKept) {
  const std::string text = std::string(kFormat) + "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n";
  // Cancel keeps the window open and changes nothing.
  ASSERT_TRUE(open(text));
  {
    // Each step has its scripted answers in a scope of its own, so that an answer meant for one
    // closing cannot be used by the next.
    ScriptedAnswers boxes({kIdCancel});
    EXPECT_FALSE(window_->ConfirmClose(kIdOk));
    EXPECT_EQ(CLineIndexerDlg::Current(), window_);
  }
  // Yes: the text with the trigger in hex in the document's code page.
  {
    ScriptedAnswers boxes({kIdYes});
    EXPECT_TRUE(window_->ConfirmClose(kIdOk));
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].helpId, ai::kTextKeepChanges);
  }
  EXPECT_TRUE(AdmIndexerParmsSaved());
  // The text was given as 'ACCOUNT' and comes back in hex, one byte for each letter in code page
  // 850: A is 41, C 43, O 4F, U 55, N 4E and T 54.
  EXPECT_NE(AdmParms().text.find("TRIGGER1=*,2,X'4143434F554E54',(TYPE=GROUP)"), std::string::npos) << AdmParms().text;
  EXPECT_NE(AdmParms().text.find("CPGID=850"), std::string::npos);
  EXPECT_EQ(CLineIndexerDlg::Current(), nullptr);
  EXPECT_FALSE(AdmParms().triggers[0].inUse()) << "the entries are freed";
  // ConfirmClose has already ended the indexing and Current() is null, but the window object still
  // exists and has to be destroyed before the next opening.
  window_->Destroy();
  window_ = nullptr;
  // No: nothing is handed back.
  AdmIndexerParmsSaved() = false;
  // The same text is opened again, as the first closing freed the entries and rewrote the
  // parameter text.
  ASSERT_TRUE(open(text));
  {
    ScriptedAnswers boxes({kIdNo});
    EXPECT_TRUE(window_->ConfirmClose(kIdCancel));
  }
  EXPECT_TRUE(AdmParms().text.empty());
  EXPECT_FALSE(AdmIndexerParmsSaved());
  window_->Destroy();
  window_ = nullptr;
  // A trigger text that does not convert into the document's code page: its message, and
  // the window stays with its definitions.
  ASSERT_TRUE(open(text));
  // The bytes FF and FE do not occur in valid UTF-8, so there is nothing they could be converted
  // to. The text is put straight into the entry, past the checks of the trigger dialog.
  AdmParms().triggers[0].text = "\xFF\xFE";
  {
    // Two boxes are expected: Yes to keeping the changes, then OK on the message about the
    // conversion. The closing stops there, before the entries are freed and before the saved flag
    // is set.
    ScriptedAnswers boxes({kIdYes, kIdOk});
    EXPECT_FALSE(window_->ConfirmClose(kIdOk));
    EXPECT_EQ(boxes.asked().size(), 2u);
  }
  EXPECT_EQ(CLineIndexerDlg::Current(), window_);
  EXPECT_TRUE(AdmParms().triggers[0].inUse());
  EXPECT_FALSE(AdmIndexerParmsSaved());
}

// ---- The trigger dialog ---------------------------------------------------------------------

TEST_F(LineIndexerTest, TriggerDialogChecksItsRangeAndColumn) {
  ASSERT_TRUE(open(std::string(kFormat) + "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n"));
  struct Case {
    const char* first;
    const char* last;
    const char* column;  // the caption of 1906
    int message;         // 0: stored
    const char* record;
    const char* rangeFirst;
  };
  // Equal ends are stored as one record number: "3" and "3" give record "3" and no range.
  // Different ends give record "*" with the range beside it. The refused rows each break one rule:
  // the last before the first, a first of 256, one end left blank. The last row has a valid range,
  // so that the check of the column is the one that speaks.
  const Case cases[] = {
      {"3", "3", nullptr, 0, "3", ""},
      {"3", "5", nullptr, 0, "*", "3"},
      {"5", "3", nullptr, ad::kTextRangeLast, "", ""},
      {"256", "256", nullptr, ad::kTextRangeFirst, "", ""},
      {"3", "", nullptr, ad::kTextRangeHalf, "", ""},
      {"2", "2", "Column 32757", ad::kTextColumn, "", ""},
  };
  for (const Case& c : cases) {
    // A case that stores leaves TRIGGER2 defined for the next one. Clearing it keeps the dialog at
    // "Trigger 2" and lets the check after a refusal see an entry that is really unused.
    AdmClearIndexerTrigger(1);
    select(3, 2, 4);
    // The dialog reads from the window state what it is opened for.
    AdmIndexerWindowState().triggerMode = ai::kModeAdd;
    ScriptedAnswers boxes({kIdOk});
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CTriggerDlg*>(d);
      if (dialog == nullptr) return kIdCancel;
      EXPECT_EQ(dialog->getString(ad::kTriggerNumber, 0), "Trigger 2");
      EXPECT_EQ(dialog->getText(ad::kTriggerText), "DATE");
      EXPECT_EQ(dialog->getRadio(ad::kRecordNone, ad::kRecordRange), ad::kRecordRange);
      dialog->setText(ad::kRangeFirst, c.first);
      dialog->setText(ad::kRangeLast, c.last);
      if (c.column != nullptr) dialog->setText(ad::kColumnAt, c.column);
      // StoreTrigger is called directly, so its result can be checked for each case. What it
      // stored stays although the dialog is then left with Cancel.
      EXPECT_EQ(dialog->StoreTrigger(), c.message == 0) << c.first << "-" << c.last;
      return kIdCancel;
    });
    ostrell::ui::sendCommandEvent(window_, ai::kCmdAddTrigger);
    EXPECT_EQ(modal.count(), 1);
    if (c.message != 0) {
      ASSERT_EQ(boxes.asked().size(), 1u) << c.first;
      EXPECT_EQ(boxes.asked()[0].helpId, c.message) << c.first;
      EXPECT_FALSE(AdmParms().triggers[1].inUse());
      // After a refusal the entry is unused, and there are no members to compare.
      continue;
    }
    const AdmIndexerTrigger& t = AdmParms().triggers[1];
    EXPECT_EQ(t.record, c.record);
    EXPECT_EQ(t.rangeFirst, c.rangeFirst);
    // The column and the text were not typed into the dialog; they come from the selection on
    // record 3, as does the place where the trigger counts as found.
    EXPECT_EQ(t.column, "2");
    EXPECT_EQ(t.text, "DATE");
    EXPECT_EQ(t.type, "GROUP");
    EXPECT_EQ(t.foundRecord, 3);
  }
}

TEST_F(LineIndexerTest, ACarriageControlTriggerIsOneByteInHex) {
  ASSERT_TRUE(open(std::string(kFormat) + "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n"));
  struct Case {
    const char* text;
    bool stored;
  };
  // X'31' is the character '1' in code page 850. A small x and blanks at the end are accepted.
  // X'3132' is refused because it is two bytes, and X'3 because it has half a byte and no closing
  // quote.
  for (const Case& c : {Case{"X'31'", true}, Case{"x'31'  ", true}, Case{"X'3132'", false}, Case{"X'3", false}}) {
    AdmClearIndexerTrigger(1);
    select(2, 2, 4);
    AdmIndexerWindowState().triggerMode = ai::kModeAdd;
    ScriptedAnswers boxes({kIdOk});
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CTriggerDlg*>(d);
      if (dialog == nullptr) return kIdCancel;
      EXPECT_TRUE(dialog->isEnabled(ad::kColumnControl));
      // The selection was the text "LINE" at column 2. Choosing the control column replaces that
      // place with column 1, and the text typed next replaces the selected one.
      dialog->setRadio(ad::kColumnAny, ad::kColumnControl, ad::kColumnControl);
      dialog->setText(ad::kTriggerText, c.text);
      dialog->setText(ad::kRangeFirst, "1");
      dialog->setText(ad::kRangeLast, "1");
      EXPECT_EQ(dialog->StoreTrigger(), c.stored) << c.text;
      return kIdCancel;
    });
    ostrell::ui::sendCommandEvent(window_, ai::kCmdAddTrigger);
    EXPECT_EQ(modal.count(), 1);
    if (!c.stored) {
      ASSERT_EQ(boxes.asked().size(), 1u) << c.text;
      EXPECT_EQ(boxes.asked()[0].helpId, ad::kTextControlText);
      continue;
    }
    const AdmIndexerTrigger& t = AdmParms().triggers[1];
    // The hex form is only the way of typing it: the entry holds the character, the same as if the
    // trigger had been read from a text with '1'.
    EXPECT_EQ(t.text, "1") << c.text;
    EXPECT_EQ(t.column, "1");
    EXPECT_EQ(t.record, "1");
    EXPECT_EQ(t.commentText, "1");
  }
}

TEST_F(LineIndexerTest, DeletingATriggerAFieldUsesIsRefused) {
  ASSERT_TRUE(open(std::string(kFormat) + "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n"
                                          "TRIGGER2=*,*,'TOTAL',(TYPE=FLOAT)\r\n"
                                          "FIELD1=0,6,2,(TRIGGER=2,BASE=TRIGGER)\r\n"));
  // The selection on TOTAL finds the floating trigger and opens its dialog to delete it.
  select(2, 10, 5);
  ScriptedAnswers boxes({kIdOk});
  // The handler presses OK, which asks for the deletion. FIELD1 names TRIGGER=2, so the answer is
  // a message and the entry stays. Allowing it would leave a field that points to a trigger no
  // longer there.
  ExpectModal modal([](wxDialog* d) {
    ostrell::test::pressButton(d, kIdOk);
    return kIdOk;
  });
  ostrell::ui::sendCommandEvent(window_, ai::kCmdDelete);
  EXPECT_EQ(modal.count(), 1);
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_EQ(boxes.asked()[0].helpId, ad::kTextInUse);
  EXPECT_TRUE(AdmParms().triggers[1].inUse());
  // A selection that matches nothing opens nothing.
  select(3, 2, 4);
  ExpectModal none([](wxDialog*) { return kIdCancel; });
  ostrell::ui::sendCommandEvent(window_, ai::kCmdModify);
  // Record 3 from column 2 is "DATE", which is neither a trigger nor a field in this text, so
  // Modify has nothing to open.
  EXPECT_EQ(none.count(), 0);
}

TEST_F(LineIndexerTest, ModifyWithoutASelectionOpensTheIndexDialog) {
  ASSERT_TRUE(open(std::string(kFormat) + "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n"
                                          "FIELD1=0,10,4,(TRIGGER=1,BASE=0)\r\n"
                                          "INDEX1='ACCT',FIELD1,(TYPE=GROUP,BREAK=YES)\r\n"));
  window_->Sample()->SetAreas(nullptr, 0);
  std::string title;
  ExpectModal modal([&](wxDialog* d) {
    title = d->GetTitle().utf8_string();
    auto* dialog = dynamic_cast<CIndexDlg*>(d);
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) {
      // Nothing is changed in the dialog before storing, so the checks at the end show that an
      // index passes through the dialog and comes out with the same field and type.
      EXPECT_TRUE(dialog->StoreIndex());
    }
    return kIdOk;
  });
  ostrell::ui::sendCommandEvent(window_, ai::kCmdModify);
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(title, "Update Index");
  EXPECT_EQ(AdmParms().indexes[0].fields, "FIELD1");
  EXPECT_EQ(AdmParms().indexes[0].type, "GROUP");
}

// ---- The list window, the index dialog and the parameter display ---------------------------

TEST_F(LineIndexerTest, ListWindowShowsAndOpensTheDefinitions) {
  ASSERT_TRUE(open(std::string(kFormat) + "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n"
                                          "TRIGGER2=*,*,'TOTAL',(TYPE=FLOAT)\r\n"
                                          "FIELD1=0,10,4,(TRIGGER=1,BASE=0)\r\n"
                                          "FIELD2=0,6,2,(TRIGGER=2,BASE=TRIGGER)\r\n"
                                          "INDEX1='ACCT',FIELD1,(TYPE=GROUP,BREAK=YES)\r\n"));
  window_->Show();
  ostrell::ui::sendCommandEvent(window_, ai::kCmdList);
  CIndexerListDlg* list = AdmIndexerWindowState().listWindow;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(ad::kListTriggers), 2);
  EXPECT_EQ(list->count(ad::kListFields), 2);
  EXPECT_EQ(list->count(ad::kListIndexes), 1);
  EXPECT_EQ(list->getString(ad::kListIndexes, 0), "Index 1");
  EXPECT_TRUE(list->getCheck(ad::kListForward));
  ostrell::test::pictureForDeveloper(list, "indexer-list");
  // A floating trigger's line goes to its next occurrence, page after page.
  list->SelectLine(ad::kListTriggers, 1);
  EXPECT_EQ(AdmParms().triggers[1].foundRecord, 2);
  list->SelectLine(ad::kListTriggers, 1);
  EXPECT_EQ(AdmParms().triggers[1].foundRecord, 4);
  list->SelectLine(ad::kListTriggers, 1);
  EXPECT_EQ(window_->Sample()->GetCurrentPage(), 2);
  EXPECT_TRUE(list->isEnabled(ad::kListModify));
  // Modify on the index line opens the index dialog on that index, its number locked.
  ExpectModal modal([](wxDialog* d) {
    auto* dialog = dynamic_cast<CIndexDlg*>(d);
    EXPECT_NE(dialog, nullptr);
    if (dialog == nullptr) return kIdCancel;
    EXPECT_FALSE(dialog->isEnabled(ad::kIndexNumber));
    EXPECT_EQ(dialog->getText(ad::kIndexName), "ACCT");
    // The two lists share out the defined fields: FIELD1 belongs to the index, and FIELD2 is the
    // one left to choose from.
    EXPECT_EQ(dialog->count(ad::kFieldsIn), 1);
    EXPECT_EQ(dialog->getString(ad::kFieldsIn, 0), "Field 1");
    EXPECT_EQ(dialog->count(ad::kFieldsOut), 1);
    EXPECT_EQ(dialog->getRadio(ad::kBreakYes, ad::kBreakNo), ad::kBreakYes);
    ostrell::test::pictureForDeveloper(d, "index-dialog");
    return kIdCancel;
  });
  list->SelectLine(ad::kListIndexes, 0);
  // Works on the line chosen just before, so SelectLine has to come first, both here and for the
  // deletion below.
  list->ModifyOrDelete(ai::kModeModify);
  EXPECT_EQ(modal.count(), 1);
  // The whole text, read-only.
  ExpectModal display([](wxDialog* d) {
    auto* text = dynamic_cast<wxTextCtrl*>(d->FindWindow(ad::kDisplayEdit));
    EXPECT_NE(text, nullptr);
    if (text != nullptr) {
      EXPECT_FALSE(text->IsEditable());
      // The name was read as 'ACCT' and is shown the way it would be written back, in hex: 41 43
      // 43 54.
      EXPECT_NE(text->GetValue().Find("INDEX1=X'41434354',FIELD1,(TYPE=GROUP,BREAK=YES)"), wxNOT_FOUND) << text->GetValue();
    }
    ostrell::test::pictureForDeveloper(d, "parm-display");
    return kIdOk;
  });
  ostrell::ui::sendCommandEvent(window_, ai::kCmdDisplayParms);
  EXPECT_EQ(display.count(), 1);
  // The display builds its text from the definitions without putting it into AdmParms().text,
  // which stays empty until the changes are kept.
  EXPECT_TRUE(AdmParms().text.empty());
  // Deleting the index through the list removes its line.
  ScriptedAnswers yes({kIdYes});
  ExpectModal remove([](wxDialog* d) {
    ostrell::test::pressButton(d, kIdOk);
    return kIdOk;
  });
  list->SelectLine(ad::kListIndexes, 0);
  list->ModifyOrDelete(ai::kModeDelete);
  EXPECT_FALSE(AdmParms().indexes[0].inUse());
  EXPECT_EQ(list->count(ad::kListIndexes), 0);
  EXPECT_FALSE(list->isEnabled(ad::kListModify));
  // List again hides it; closing the window takes it away.
  ostrell::ui::sendCommandEvent(window_, ai::kCmdList);
  // The list is hidden and not destroyed, so the pointer may still be used here. Help, in a later
  // test, does take the window away and sets the pointer to null.
  EXPECT_FALSE(list->IsShown());
}

// ---- Find and help ---------------------------------------------------------------------------

TEST_F(LineIndexerTest, FindGoesOnFromTheOtherEndOfTheSample) {
  // Five pages of two records each, with WANTED on page 1 only. A forward search from page 3
  // therefore has to pass the end and begin again at the front, which gives the one beep and the
  // message in the pane.
  std::string five;
  for (int page = 1; page <= 5; ++page)
    five += "1PAGE " + std::to_string(page) + (page == 1 ? " WANTED\n" : "\n") + " LINE\n";
  ASSERT_TRUE(open(std::string(kFormat) + "TRIGGER1=*,2,'PAGE',(TYPE=GROUP)\r\n", five));
  window_->GoToPage(3);
  EXPECT_TRUE(window_->SearchText("WANTED", true));
  EXPECT_EQ(window_->Sample()->GetCurrentPage(), 1);
  EXPECT_EQ(gBeeps, 1);
  EXPECT_EQ(window_->PaneText(ai::kPaneMessage), "The search went on from the other end of the file.");
  EXPECT_TRUE(window_->IsCommandEnabled(ai::kCmdFindNext));
  // Without a hit: the message, and the page stays.
  window_->GoToPage(3);
  ScriptedAnswers boxes({kIdOk});
  EXPECT_FALSE(window_->SearchText("ABSENT", true));
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_EQ(boxes.asked()[0].helpId, ai::kTextNotFound);
  EXPECT_EQ(window_->Sample()->GetCurrentPage(), 3);
  // A search without a hit is over, while the hit above left Find next enabled.
  EXPECT_FALSE(window_->SearchActive());
}

TEST_F(LineIndexerTest, ListWindowKeepsToTheIndexersTopRightCorner) {
  ASSERT_TRUE(open(kFormat));
  window_->Show();
  window_->SetSize(40, 30, 900, 600);
  ostrell::ui::sendCommandEvent(window_, ai::kCmdList);
  CIndexerListDlg* list = AdmIndexerWindowState().listWindow;
  ASSERT_NE(list, nullptr);
  // Both rectangles are in screen coordinates, so they can be compared although one belongs to
  // another window. The list keeps 20 pixels from the right and from the top edge.
  auto expectInCorner = [&](const char* when) {
    const wxRect own = window_->GetScreenRect(), at = list->GetScreenRect();
    EXPECT_EQ(at.GetRight(), own.GetRight() - 20) << when;
    EXPECT_EQ(at.GetTop(), own.GetTop() + 20) << when;
  };
  expectInCorner("opened");
  // A new size takes the list along.
  window_->SetSize(60, 50, 800, 560);
  // The list follows when the size event is handled, not within SetSize. Drawing and running the
  // pending events gives it the chance to move before it is measured.
  ostrell::test::drawWindow(window_);
  ostrell::test::processPending();
  expectInCorner("resized");
}

TEST_F(LineIndexerTest, HelpClosesTheListWindowAndOpensTheWindowsTopic) {
  ASSERT_TRUE(open(kFormat));
  ostrell::ui::sendCommandEvent(window_, ai::kCmdList);
  ASSERT_NE(AdmIndexerWindowState().listWindow, nullptr);
  int context = 0;
  // Takes the place of the real help display and notes the topic asked for. Returning true reports
  // that the help was shown.
  ostrell::ui::setHelpShower([&](const std::string&, ostrell::ui::HelpRequest, int c, const std::string&) {
    context = c;
    return true;
  });
  wxKeyEvent f1(wxEVT_CHAR_HOOK);
  f1.m_keyCode = WXK_F1;
  window_->GetEventHandler()->ProcessEvent(f1);
  // The shower is global and its lambda holds a reference to the local context, so it must not
  // stay set after this test returns.
  ostrell::ui::setHelpShower({});
  EXPECT_EQ(context, 0x2045A);
  EXPECT_EQ(AdmIndexerWindowState().listWindow, nullptr);
}

// ---- The sheets the window opens ------------------------------------------------------------

TEST_F(LineIndexerTest, AddFieldFromASelectionAddsTheFieldAndItsIndex) {
  definesDb_ = true;
  // The field definitions are global as well, so names left by another test are cleared before the
  // window opens and remembers them.
  for (int i = 0; i < kAdmFieldCount; ++i) AdmResetFieldDefinition(i);
  ASSERT_TRUE(open(std::string(kFormat) + "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n"));
  EXPECT_EQ(openingSheets_, 1);
  ostrell::ui::sendCommandEvent(window_, ai::kCmdList);
  CIndexerListDlg* list = AdmIndexerWindowState().listWindow;
  ASSERT_NE(list, nullptr);
  // The account number on the group's record.
  window_->GoToPage(2);
  // Record 1 of page 2 is "1ACCOUNT 1002  NAME JONES", and columns 10 to 13 are "1002". The group
  // trigger is on the same record, so the record offers itself as 1 - 1 = 0.
  select(1, 10, 4);
  window_->UpdateAddButtons();
  ASSERT_TRUE(window_->IsCommandEnabled(ai::kCmdAddField));
  EXPECT_TRUE(window_->IsCommandEnabled(ai::kCmdAddTransField));
  ExpectModal modal([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFieldSheet*>(d);
    EXPECT_NE(sheet, nullptr);
    if (sheet == nullptr) return kIdCancel;
    EXPECT_EQ(sheet->GetParent(), window_);
    CFieldPage* f = sheet->fieldPage();
    EXPECT_EQ(f->getText(adm_ids::kFldRecord), "0") << "the trigger's own record";
    EXPECT_EQ(f->getText(adm_ids::kFldColumn), "10");
    EXPECT_EQ(f->getText(adm_ids::kFldLength), "4");
    EXPECT_EQ(f->getText(adm_ids::kFldSelected), "1002");
    // The second page is brought to the front before it is asked for and filled in.
    EXPECT_TRUE(sheet->setActivePage(1));
    CField_ExtPage* e = sheet->extPage();
    EXPECT_NE(e, nullptr);
    if (e == nullptr) return kIdCancel;
    e->setText(adm_ids::kExtDbName, "acct");
    e->setText(adm_ids::kExtDisplayName, "Account");
    ostrell::test::pressButton(sheet, kIdOk);
    return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdCancel);
  });
  ostrell::ui::sendCommandEvent(window_, ai::kCmdAddField);
  EXPECT_EQ(modal.count(), 1);
  const AdmIndexerParms& p = AdmParms();
  const AdmIndexerField& f = p.fields[0];
  ASSERT_TRUE(f.inUse());
  EXPECT_EQ(f.record, "0");
  EXPECT_EQ(f.column, "10");
  EXPECT_EQ(f.length, "4");
  EXPECT_EQ(f.trigger, "1");
  EXPECT_EQ(p.fieldCount, 1);
  const AdmIndexerIndex& x = p.indexes[0];
  ASSERT_TRUE(x.inUse()) << "the window makes the field's index";
  // The index takes its name from the database name typed into the sheet. The test never opens the
  // index dialog.
  EXPECT_EQ(x.name, "acct");
  EXPECT_EQ(x.type, "GROUP");
  EXPECT_EQ(x.fields, "FIELD1");
  EXPECT_EQ(x.breakOption, "YES");
  EXPECT_EQ(p.indexCount, 1);
  EXPECT_EQ(list->count(ad::kListFields), 1);
  EXPECT_EQ(list->count(ad::kListIndexes), 1);
  EXPECT_EQ(AdmIndexerFieldDefinitionNames(), std::vector<std::string>{}) << "its name already names its index";
  // Modify on the field's place opens the same sheet on that field.
  int mode = -1, field = -1;
  {
    ExpectModal modify([&](wxDialog* d) {
      if (auto* sheet = dynamic_cast<CFieldSheet*>(d)) {
        mode = sheet->mode();
        field = sheet->field();
      }
      return kIdCancel;
    });
    // The selection on the account number is still there and lies exactly on the new field, which
    // is how Modify finds it.
    ostrell::ui::sendCommandEvent(window_, ai::kCmdModify);
    EXPECT_EQ(modify.count(), 1);
  }
  EXPECT_EQ(mode, kAdmIndexerModify);
  EXPECT_EQ(field, 0);
  EXPECT_EQ(AdmParms().fields[0].length, "4") << "a cancelled change keeps the field";
  // Not keeping the changes puts the definitions back as they were at opening.
  EXPECT_EQ(AdmFieldDefinitions()[0].dbName, "acct");
  // With the answer No the window restores the definitions it remembered at opening, which were
  // empty because of the reset at the start. The global definitions therefore do not keep "acct".
  ScriptedAnswers no({kIdNo});
  EXPECT_TRUE(window_->ConfirmClose(kIdCancel));
  EXPECT_TRUE(AdmFieldDefinitions()[0].dbName.empty());
  EXPECT_EQ(AdmIndexerWindow(), nullptr) << "the sheets no longer reach a closed window";
}

TEST_F(LineIndexerTest, AFieldGoesWithItsIndexOnlyWhenNoOtherIndexNamesIt) {
  definesDb_ = true;
  ASSERT_TRUE(open(std::string(kFormat) + "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n"
                                          "FIELD1=0,10,4,(TRIGGER=1,BASE=0)\r\n"
                                          "INDEX1='acct',FIELD1,(TYPE=GROUP,BREAK=YES)\r\n"));
  AdmFieldDefinitions()[0].dbName = "acct";
  // A second index is written straight into the entries, with the members that make it count as
  // used. The comparison looks at its fields text, which is varied below.
  AdmIndexerIndex& other = AdmParms().indexes[1];
  other.name = other.nameWritten = "both";
  other.type = "GROUP";
  other.fields = "FIELD1 ";
  // Index 1 went; index 2 still names the field, blanks and case aside.
  AdmClearIndexerIndex(0);
  // The stored name is "FIELD1 " with a blank at its end. A plain comparison would miss it and
  // delete a field that an index still needs.
  window_->DeleteUnusedField(0);
  EXPECT_TRUE(AdmParms().fields[0].inUse());
  other.fields = "field1";
  window_->DeleteUnusedField(0);
  EXPECT_TRUE(AdmParms().fields[0].inUse());
  AdmClearIndexerIndex(1);
  window_->DeleteUnusedField(0);
  EXPECT_FALSE(AdmParms().fields[0].inUse());
  // The definition goes together with the field, so a field added later in the same place does not
  // take over the old name.
  EXPECT_TRUE(AdmFieldDefinitions()[0].dbName.empty());
}

TEST_F(LineIndexerTest, ParameterSheetChangesWhatTheWindowReads) {
  // At opening the sheet limits the sample to its first two pages.
  ASSERT_TRUE(open(kFormat, kSample, 'L', [](CIndxrPropSheet* sheet) {
    CFormatPage* f = sheet->formatPage();
    f->setRadio(adm_ids::kFmtFirstPages);
    f->setText(adm_ids::kFmtPageLimit, "2");
  }));
  EXPECT_EQ(openingSheets_, 1);
  // kSample has three pages and the limit is 2, so SUMMARY PAGE is not read. The callback only
  // fills in the page; open() presses OK after it.
  EXPECT_EQ(window_->Sample()->GetPageCount(), 2);
  EXPECT_EQ(AdmIndexerWindowState().pageLimit, 2);
  EXPECT_EQ(window_->PreviousPageLimitChoice(), adm_ids::kFmtFirstPages);
  EXPECT_EQ(window_->CarriageControlKind(), 'A');
  // Parameters without a selection: no carriage control and the whole
  // sample; the window reads the sample again as one page.
  window_->Sample()->SetAreas(nullptr, 0);
  // The command is available without a selection, so the areas were cleared first.
  ASSERT_TRUE(window_->IsCommandEnabled(ai::kCmdParameters));
  ExpectModal modal([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CIndxrPropSheet*>(d);
    EXPECT_NE(sheet, nullptr);
    if (sheet == nullptr) return kIdCancel;
    EXPECT_FALSE(window_->InitialSetup());
    CFormatPage* f = sheet->formatPage();
    // The sheet shows the limit chosen at opening, which the window has remembered.
    EXPECT_EQ(f->getText(adm_ids::kFmtPageLimit), "2");
    f->select(adm_ids::kFmtCc, 1);
    f->setRadio(adm_ids::kFmtWholeSample);
    ostrell::test::pressButton(sheet, kIdOk);
    return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdCancel);
  });
  ostrell::ui::sendCommandEvent(window_, ai::kCmdParameters);
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(AdmParms().values[kAdmKwCc], "NO");
  EXPECT_EQ(AdmParms().savedValues, AdmParms().values);
  EXPECT_EQ(window_->CarriageControlKind(), 'N');
  // Without carriage control the '1' in front of a record no longer begins a page, so all ten
  // records of kSample are on one.
  EXPECT_EQ(window_->Sample()->GetPageCount(), 1);
  EXPECT_EQ(window_->PaneText(ai::kPanePage), "Page 1 of 1");
}

// ---- Keys and clicks ----------------------------------------------------------------------------

TEST_F(LineIndexerTest, KeysAndClicksSelectOnThePageAndAddATrigger) {
  ASSERT_TRUE(open(kFormat));
  window_->Show();
  window_->SetSize(900, 600);
  // The mouse positions below are pixels on the page, so the window needs its size and has to be
  // drawn before a position can be turned into a record and a column.
  ostrell::test::drawWindow(window_);
  CSamplePageWnd* sample = window_->Sample();
  // A drag over the first characters of the first line selects them.
  auto mouse = [&](wxEventType type, int x, int y, bool left) {
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    event.m_leftDown = left;
    event.SetEventObject(sample);
    sample->GetEventHandler()->ProcessEvent(event);
  };
  mouse(wxEVT_LEFT_DOWN, 12, 5, true);
  mouse(wxEVT_MOTION, 60, 5, true);
  mouse(wxEVT_LEFT_UP, 60, 5, false);
  ostrell::test::processPending();
  std::vector<SampleSelection> got = areas();
  ASSERT_EQ(got.size(), 1u);
  // The number of characters under the drag depends on the font, so the test keeps what was really
  // selected and compares the trigger with that.
  const std::string chosen = got[0].text;
  ASSERT_FALSE(chosen.empty());
  EXPECT_TRUE(window_->IsCommandEnabled(ai::kCmdAddTrigger));
  // The context menu offers Add trigger; the dialog's OK button stores it.
  int offered = 0;
  // Stands in for the popup menu, which would wait for a user. It returns the command as if it had
  // been chosen, but only when the menu holds it enabled. Otherwise it returns wxID_NONE, and the
  // missing dialog makes the count below fail.
  CLineIndexerDlg::popupHook = [](wxMenu* menu) {
    wxMenuItem* item = menu->FindItem(ai::kCmdAddTrigger);
    return item != nullptr && item->IsEnabled() ? ai::kCmdAddTrigger : wxID_NONE;
  };
  ExpectModal modal([&](wxDialog* d) {
    ++offered;
    ostrell::test::pictureForDeveloper(d, "trigger-dialog");
    ostrell::test::pressButton(d, kIdOk);
    return kIdOk;
  });
  wxMouseEvent right(wxEVT_RIGHT_UP);
  right.m_x = 30;
  right.m_y = 5;
  right.SetEventObject(sample);
  sample->GetEventHandler()->ProcessEvent(right);
  ostrell::test::processPending();
  EXPECT_EQ(offered, 1);
  const AdmIndexerTrigger& t = AdmParms().triggers[0];
  ASSERT_TRUE(t.inUse());
  EXPECT_EQ(t.text, chosen);
  EXPECT_EQ(t.type, "GROUP");
  // The first trigger is looked for in any record, so "*" is stored although the selection was on
  // record 1. Storing it also locates the group at once, and that is what allows fields from here
  // on.
  EXPECT_EQ(t.record, "*");
  EXPECT_EQ(t.foundPage, 1);
  EXPECT_TRUE(AdmIndexerWindowState().fieldsAllowed);
  // The toolbar's Next page, clicked: the page pane follows.
  wxToolBar* bar = nullptr;
  for (wxWindow* child : window_->GetChildren())
    if (auto* b = dynamic_cast<wxToolBar*>(child)) bar = b;
  ASSERT_NE(bar, nullptr);
  // The toolbar knows its buttons by window ids, so the command number goes through windowId here
  // and in the state checks below.
  wxCommandEvent click(wxEVT_TOOL, ostrell::ui::windowId(ai::kCmdNextPage));
  click.SetEventObject(bar);
  bar->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(window_->Sample()->GetCurrentPage(), 2);
  EXPECT_EQ(window_->PaneText(ai::kPanePage), "Page 2 of 3");
  // Page Up on the page goes back a page and the group is located there again.
  wxKeyEvent up(wxEVT_KEY_DOWN);
  up.m_keyCode = WXK_PAGEUP;
  // Leaves the loop as soon as page 1 is shown. Up to three presses are allowed, so the test does
  // not depend on the first one already changing the page.
  for (int i = 0; i < 3 && window_->Sample()->GetCurrentPage() != 1; ++i) sample->GetEventHandler()->ProcessEvent(up);
  ostrell::test::processPending();
  EXPECT_EQ(window_->Sample()->GetCurrentPage(), 1);
  EXPECT_EQ(window_->PaneText(ai::kPanePage), "Page 1 of 3");
  // The toolbar shows what the commands allow.
  window_->UpdateAddButtons();
  EXPECT_TRUE(bar->GetToolEnabled(ostrell::ui::windowId(ai::kCmdNextPage)));
  // Page 1 has no page before it. Add index is off as well at this point, with a trigger defined
  // but no field.
  EXPECT_FALSE(bar->GetToolEnabled(ostrell::ui::windowId(ai::kCmdPreviousPage)));
  EXPECT_FALSE(bar->GetToolEnabled(ostrell::ui::windowId(ai::kCmdAddIndex)));
  EXPECT_TRUE(bar->GetToolEnabled(ostrell::ui::windowId(ai::kCmdDisplayParms)));
  ostrell::test::pictureForDeveloper(window_, "line-indexer");
  // Esc asks whether to keep the changes; No closes without a text.
  ScriptedAnswers no({kIdNo});
  // Esc brings up the question and waits for the answer, so the scripted No has to be in place
  // before the key is sent.
  ASSERT_TRUE(ostrell::test::typeKeysHeld(sample, {WXK_ESCAPE}));
  ASSERT_EQ(no.asked().size(), 1u);
  EXPECT_EQ(no.asked()[0].helpId, ai::kTextKeepChanges);
  EXPECT_EQ(CLineIndexerDlg::Current(), nullptr);
  EXPECT_TRUE(AdmParms().text.empty());
}

TEST_F(LineIndexerTest, KeysAndClicksSelectOnThePageAndAddAField) {
  ASSERT_TRUE(open(std::string(kFormat) + "TRIGGER1=*,2,'ACCOUNT',(TYPE=GROUP)\r\n"));
  window_->Show();
  window_->SetSize(900, 600);
  ostrell::test::drawWindow(window_);
  CSamplePageWnd* sample = window_->Sample();
  auto mouse = [&](wxEventType type, int x, int y, bool left) {
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    event.m_leftDown = left;
    event.SetEventObject(sample);
    sample->GetEventHandler()->ProcessEvent(event);
  };
  // A drag over the start of the group's line, then the toolbar's Add field.
  mouse(wxEVT_LEFT_DOWN, 12, 5, true);
  mouse(wxEVT_MOTION, 60, 5, true);
  mouse(wxEVT_LEFT_UP, 60, 5, false);
  ostrell::test::processPending();
  std::vector<SampleSelection> got = areas();
  ASSERT_EQ(got.size(), 1u);
  const std::string chosen = got[0].text;
  ASSERT_FALSE(chosen.empty());
  window_->UpdateAddButtons();
  wxToolBar* bar = nullptr;
  for (wxWindow* child : window_->GetChildren())
    if (auto* b = dynamic_cast<wxToolBar*>(child)) bar = b;
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->GetToolEnabled(ostrell::ui::windowId(ai::kCmdAddField)));
  ExpectModal modal([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFieldSheet*>(d);
    EXPECT_NE(sheet, nullptr);
    if (sheet == nullptr) return kIdCancel;
    // The sheet has to show the very text that was dragged over. OK is pressed without typing
    // anything, so the field stored below is made from the selection alone.
    EXPECT_EQ(sheet->fieldPage()->getText(adm_ids::kFldSelected), chosen);
    ostrell::test::pictureForDeveloper(sheet, "indexer-window-field-sheet");
    ostrell::test::pressButton(sheet, kIdOk);
    return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdCancel);
  });
  wxCommandEvent click(wxEVT_TOOL, ostrell::ui::windowId(ai::kCmdAddField));
  click.SetEventObject(bar);
  bar->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(modal.count(), 1);
  const AdmIndexerField& f = AdmParms().fields[0];
  ASSERT_TRUE(f.inUse());
  EXPECT_EQ(f.record, "0");
  // The group trigger is on the same record, which gives record "0", and the column is that of the
  // selection. The length equals the number of bytes because the sample is plain ASCII.
  EXPECT_EQ(f.column, std::to_string(got[0].column));
  EXPECT_EQ(f.length, std::to_string(chosen.size()));
  // definesDb_ is false here. The same step with it set to true leaves an index named after the
  // field's database name.
  EXPECT_FALSE(AdmParms().indexes[0].inUse()) << "an application's window makes no index itself";
  // Closes the window the way a user would and answers the question about the changes with No.
  ScriptedAnswers no({kIdNo});
  ASSERT_TRUE(ostrell::test::typeKeysHeld(sample, {WXK_ESCAPE}));
}

}  // namespace
