// The indexer parameter sheet and the field sheets under a display, over a
// fake indexer window: what each page shows of the indexer state, what it
// stores back or refuses, what the sheets hand the window, and a typed and
// clicked path through each.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/field_sheet.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/indexer_prop_sheet.h"
#include "tav/admin/indexer_window_link.h"
#include "tav/admin/parm_sync.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/gui/env/env.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/indexer_test_support.h"

namespace {

using namespace adm_indexer_test;
using namespace adm_ids;

// Builds one selected area of a single record. The length comes from the text, and zeroing the
// structure first keeps the text terminated after the bounded copy. The kind and fill matter to
// the transaction sheet, which leaves out an area of kind G whose fill is 0.
SampleSelection selection(int record, int column, const char* text, char kind = 'B', int fill = 0) {
  SampleSelection s{};
  s.record = record;
  s.records = 1;
  s.column = column;
  s.length = static_cast<int32_t>(std::strlen(text));
  s.kind = kind;
  s.fill = fill;
  std::strncpy(s.text, text, sizeof s.text - 1);
  return s;
}

// The indexer window as the sheets see it: a sample of pages with known
// record counts, the user's selections, and a log of what was handed back.
class FakeIndexerWindow : public AdmIndexerWindowLink {
 public:
  // Registers the fake as the window the sheets look up, and the destructor takes it out again. A
  // test that creates no fake therefore runs its sheets without an indexer window, and only one
  // fake can be registered at a time.
  explicit FakeIndexerWindow(wxWindow* window) : window_(window) { AdmIndexerWindow() = this; }
  ~FakeIndexerWindow() override { AdmIndexerWindow() = nullptr; }

  wxWindow* Window() override { return window_; }
  std::vector<SampleSelection> Selections() override { return selections; }
  int CurrentPage() override { return page; }
  // Only pages 1 to 9 exist; -1 marks a page outside the sample. On the others the record count is
  // the same, which keeps the arithmetic across pages easy to follow.
  int PageRecordCount(int p) override { return p >= 1 && p <= 9 ? recordsPerPage : -1; }
  // Keeps the areas handed back, so that a test can compare them with the pieces of the field, and
  // logs their number to show when the sheet marked them.
  void SetSelections(const std::vector<SampleSelection>& s) override {
    selections = s;
    log.push_back("areas " + std::to_string(s.size()));
  }
  // The log line includes the direction in force at the call. That shows the order of the calls:
  // the sheet must set the direction before it asks for the distance.
  std::string GetTriggerDistance(int trigger) override {
    log.push_back("distance " + std::to_string(trigger) + " dir " + std::to_string(direction));
    // Looks the trigger up before indexing, because operator[] on a map would insert an entry. A
    // trigger without a prepared distance gives an empty text.
    return distances.count(trigger) != 0 ? distances[trigger] : std::string();
  }
  void SetSearchDirection(int d) override { direction = d; }
  bool ShowDefinitionsMode() override { return showDefinitions; }
  void BuildDefinitionHighlights() override { log.push_back("highlights"); }
  bool DefinesDatabaseFields() override { return definesDbFields; }
  void AddIndexForField(int f) override { log.push_back("add index " + std::to_string(f)); }
  void RemoveIndexForField(int f) override { log.push_back("remove index " + std::to_string(f)); }
  void RefillFieldList() override { log.push_back("refill"); }
  void RemoveFieldLine(int f) override { log.push_back("remove line " + std::to_string(f)); }
  void SetTransactionFieldExists(bool on) override { transaction = on; }
  void SetTransactionStartColumns(const std::vector<int>& c) override { startColumns = c; }
  int PreviousPageLimitChoice() override { return previousChoice; }
  void SetPreviousPageLimitChoice(int c) override { previousChoice = c; }
  void SetPageLimitChoice(int c) override { choice = c; }
  int PageLimit() override { return pageLimit; }
  void SetPageLimit(int n) override { pageLimit = n; }
  void SetReopenNeeded(bool on) override { reopen = on; }
  bool InitialSetup() override { return initialSetup; }
  void ReadSampleParms() override { log.push_back("read sample"); }
  void SetDataCodePage(int cp) override { dataCodePage = cp; }
  void RefreshTexts() override { log.push_back("refresh texts"); }
  void ApplyParameters() override { log.push_back("apply"); }

  // The data is public: tests set what the window reports before a sheet opens and read what the
  // sheet handed back after it has closed.
  wxWindow* window_;
  std::vector<SampleSelection> selections;
  // The direction starts at -1, a value the sheets are not expected to set, so a logged 0 or 1
  // must come from the sheet.
  int page = 1, recordsPerPage = 60, direction = -1;
  std::map<int, std::string> distances;
  bool showDefinitions = false, definesDbFields = false, transaction = false;
  std::vector<int> startColumns;
  // The previous choice starts as the whole sample, so that choosing the first pages counts as a
  // change.
  int previousChoice = kFmtWholeSample, choice = 0, pageLimit = 0, dataCodePage = 0;
  bool reopen = false, initialSetup = false;
  std::vector<std::string> log;
};

class IndexerSheetsTest : public ostrell::test::GuiTest {
 protected:
  // Code pages are checked through the client services' converters.
  static void SetUpTestSuite() { ASSERT_TRUE(adm_indexer_test::startClientServices()); }
  // The base class comes first, since the font and the sheets need a running GUI. After that the
  // shared state is put back to a known start.
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(adm_indexer_test::useLanguageLibrary());
    adm_indexer_test::makeParameterFont();
    AdmClearIndexerState();
    // The field definitions, the expiration flag and the sheet mode are globals of their own, so
    // they are reset here besides the indexer state. The mode starts as update; a test of adding
    // an application changes it.
    for (int i = 0; i < kAdmFieldCount; ++i) AdmResetFieldDefinition(i);
    AdmExpiresByDateField() = false;
    AdmApplSheetMode() = kAdmSheetUpdate;
  }
  void TearDown() override {
    AdmClearIndexerState();
    // The font made in SetUp is released before the base class takes down its part, the reverse of
    // the order in which they were set up.
    AdmApp().parameterFont.reset();
    GuiTest::TearDown();
  }

  // Goes through the program's own setter. Tests that need the values to count as the saved ones
  // copy them to savedValues afterwards.
  static void set(int keyword, const char* v) { AdmSetIndexerParm(v, keyword); }
  static const std::string& value(int keyword) { return AdmParms().values[static_cast<size_t>(keyword)]; }

  static void choose(ostrell::ui::PropertyPage* page, int id, int row) {
    auto* c = dynamic_cast<wxChoice*>(page->item(id));
    ASSERT_NE(c, nullptr) << id;
    // SetSelection() changes the shown row without sending an event, so the choice event is built
    // and processed by hand. Without it the page would not react to the new row.
    c->SetSelection(row);
    wxCommandEvent change(wxEVT_CHOICE, id);
    change.SetEventObject(c);
    page->GetEventHandler()->ProcessEvent(change);
  }
  static void click(ostrell::ui::PropertyPage* page, int id) {
    wxWindow* w = page->item(id);
    ASSERT_NE(w, nullptr) << id;
    // Setting a radio button from code sends no event either, so the button is set first and the
    // event follows, with the page already seeing the new state.
    if (auto* r = dynamic_cast<wxRadioButton*>(w)) r->SetValue(true);
    wxCommandEvent press(wxEVT_RADIOBUTTON, id);
    press.SetEventObject(w);
    page->GetEventHandler()->ProcessEvent(press);
  }
  static void type(ostrell::ui::PropertyPage* page, int id, const std::string& text) {
    auto* e = dynamic_cast<wxTextCtrl*>(page->item(id));
    ASSERT_NE(e, nullptr) << id;
    e->SetValue(wxString::FromUTF8(text));  // sends the change as typing does
  }
  static std::string selText(ostrell::ui::PropertyPage* page, int id) {
    auto* c = dynamic_cast<wxChoice*>(page->item(id));
    return c != nullptr ? c->GetStringSelection().utf8_string() : std::string();
  }
  // Returns -2 when the control does not exist or is no choice, to keep that apart from the -1
  // that wxWidgets returns for no selection.
  static int sel(ostrell::ui::PropertyPage* page, int id) {
    auto* c = dynamic_cast<wxChoice*>(page->item(id));
    return c != nullptr ? c->GetSelection() : -2;
  }
  // A missing control also counts as not enabled, so a false result alone does not prove that the
  // control is there.
  static bool enabled(ostrell::ui::PropertyPage* page, int id) {
    wxWindow* w = page->item(id);
    return w != nullptr && w->IsEnabled();
  }
  // The help ids of the messages shown so far, in order. Tests compare the whole list or look only
  // at the last one.
  static std::vector<int> asked(const ScriptedAnswers& answers) {
    std::vector<int> ids;
    for (const auto& a : answers.asked()) ids.push_back(a.helpId);
    return ids;
  }
  // Empty when no message was shown, so that a search in it fails the expectation instead of
  // reading past an empty list.
  static std::string lastText(const ScriptedAnswers& answers) {
    return answers.asked().empty() ? std::string() : answers.asked().back().text;
  }

  // A group trigger located at record 5, column 3 of page 2, and a floating one.
  static void twoTriggers() {
    AdmIndexerTrigger& t1 = AdmParms().triggers[0];
    t1.record = "*";
    t1.column = "1";
    t1.text = t1.commentText = "1";
    t1.type = "GROUP";
    // The place where the trigger was found in the sample. The field sheet computes relative
    // positions from it: a selection at record 9, column 20 of the same page gives 9 - 5 = 4 and
    // 20 - 3 = 17.
    t1.foundRecord = 5;
    t1.foundColumn = 3;
    t1.foundPage = 2;
    AdmIndexerTrigger& t2 = AdmParms().triggers[1];
    t2.record = "*";
    t2.column = "*";
    t2.text = "TOTAL";
    t2.type = "FLOAT";
    AdmParms().triggerCount = 2;
    // With document code page 500, texts entered in the sheets are stored as hexadecimal of that
    // code page, which the later expectations spell out.
    AdmSetIndexerParm("500", kAdmKwCpgid);
  }
};

// ---- The parameter sheet ------------------------------------------------------------------

TEST_F(IndexerSheetsTest, TheFormatPageShowsTheKeywordsAndStoresThemBackChecked) {
  // The fixture starts in update mode. CONVERT can be chosen only while the application is being
  // added, and this test changes it.
  AdmApplSheetMode() = kAdmSheetAdd;
  set(kAdmKwConvert, "NO");
  set(kAdmKwCc, "NO");
  set(kAdmKwCcType, "A");
  set(kAdmKwTrc, "YES");
  set(kAdmKwMcf2Ref, "CF");
  set(kAdmKwPrMode, "SOSI2");
  set(kAdmKwCpgid, "500");
  set(kAdmKwLineCnt, "60");
  set(kAdmKwFileFormat, "STREAM,(NEWLINE=X'0d0a')");
  set(kAdmKwChars, "GT10,GT12");
  // Makes the starting values the saved ones. Cancel goes back to savedValues and OK replaces
  // them, so they must be in step with the values before the sheet opens.
  AdmParms().savedValues = AdmParms().values;
  ScriptedAnswers answers;
  // The first function runs the modal sheet, and the second drives it once it is open. The result
  // is the code with which the sheet closed.
  const int code = driveModal<CIndxrPropSheet>(
      [] { return AdmRunIndexerPropSheet(nullptr); },
      [&](CIndxrPropSheet* sheet) {
        CFormatPage* f = sheet->formatPage();
        ostrell::test::pictureForDeveloper(sheet, "indexer-format-page.png");
        // In this list row 0 stands for YES and row 1 for NO, so the NO set above shows as 1, and
        // choosing row 0 below stores YES.
        EXPECT_EQ(sel(f, kFmtConvert), 1);
        EXPECT_TRUE(enabled(f, kFmtConvert)) << "CONVERT is chosen while the application is added";
        EXPECT_EQ(f->getText(kFmtLineCnt), "60");
        choose(f, kFmtConvert, 0);
        EXPECT_FALSE(enabled(f, kFmtLineCnt)) << "lines a page only without conversion";
        EXPECT_EQ(f->getText(kFmtLineCnt), "");
        EXPECT_EQ(sel(f, kFmtCc), 1);
        EXPECT_EQ(sel(f, kFmtCcType), 1);
        EXPECT_EQ(sel(f, kFmtTrc), 0);
        EXPECT_EQ(sel(f, kFmtMcf2Ref), 1);
        EXPECT_EQ(f->getText(kFmtPrMode), GuiLoadTextString(kTextSosi2));
        EXPECT_EQ(sel(f, kFmtFileKind), 1);
        // The delimiter is taken out of the keyword text and shown in upper case, without NEWLINE
        // and the quotes. STREAM is row 1 of the kind list.
        EXPECT_EQ(f->getText(kFmtFileValue), "0D0A");
        EXPECT_EQ(f->getText(kFmtFileValueLabel), GuiLoadTextString(kTextDelimiterLabel));
        EXPECT_EQ(f->getText(kFmtChars1) + "|" + f->getText(kFmtChars2) + "|" + f->getText(kFmtChars3), "GT10|GT12|");
        EXPECT_TRUE(f->getCheck(kFmtWholeSample) || !enabled(f, kFmtPageLimit));

        // Each refused value names its message and keeps the page.
        const struct {
          int edit;
          const char* text;
          int message;
        } bad[] = {
            {kFmtFileValue, "0D0", kTextBadDelimiter},  {kFmtFileValue, "0DX", kTextBadDelimiter},
            {kFmtNewPage, "13", kTextBadNewPage},       {kFmtCpgid, "abc", kTextBadCodePage},
            {kFmtPrMode, "AB-1", kTextBadPrMode},
        };
        // OnKillActive() is what the sheet calls when a page is left, and false keeps the page.
        // The answer is queued beforehand because the message appears inside that call. The former
        // text is put back at the end, so that a row fails for its own value and not for the one
        // before.
        for (const auto& b : bad) {
          const std::string before = f->getText(b.edit);
          answers.push(kIdOk);
          f->setText(b.edit, b.text);
          EXPECT_FALSE(f->OnKillActive()) << b.text;
          EXPECT_EQ(asked(answers).back(), b.message) << b.text;
          EXPECT_EQ(wxWindow::FindFocus(), f->item(b.edit)) << b.text;
          f->setText(b.edit, before);
        }
        // A gap in the font names: the filled one after it, counted from 0.
        f->setText(kFmtChars2, "");
        f->setText(kFmtChars3, "GT12");
        // The empty second name makes the third one invalid, although its own text is good.
        answers.push(kIdOk);
        EXPECT_FALSE(f->OnKillActive());
        EXPECT_EQ(asked(answers).back(), kTextCharsGap);
        EXPECT_NE(lastText(answers).find("2"), std::string::npos) << lastText(answers);
        f->setText(kFmtChars2, "GT12");
        f->setText(kFmtChars3, "");
        // RECORD: a length too big, then none.
        choose(f, kFmtFileKind, 0);
        EXPECT_EQ(f->getText(kFmtFileValueLabel), GuiLoadTextString(kTextRecordLengthLabel));
        f->setText(kFmtFileValue, "40000");
        answers.push(kIdOk);
        EXPECT_FALSE(f->OnKillActive());
        EXPECT_EQ(asked(answers).back(), kTextBadRecordLength);
        // The page stores its keywords step by step as it checks them. CONVERT and LINECNT come
        // before the file format, so they are already changed although the page was refused.
        EXPECT_EQ(value(kAdmKwConvert), "YES") << "the steps before the failing one are stored";
        EXPECT_EQ(value(kAdmKwLineCnt), "");
        // The record length is optional: an empty field stores plain RECORD without a comma.
        f->setText(kFmtFileValue, "");
        EXPECT_TRUE(f->OnKillActive());
        EXPECT_EQ(value(kAdmKwFileFormat), "RECORD");
        // Goes back to the delimiter form, with lower-case digits, so that the final value shows
        // the conversion to upper case when it is stored.
        choose(f, kFmtFileKind, 1);
        f->setText(kFmtFileValue, "0d0a");
        // The sample's page limit: 2125 proposes 100, 0 is refused.
        click(f, kFmtFirstPages);
        EXPECT_EQ(f->getText(kFmtPageLimit), "100");
        f->setText(kFmtPageLimit, "0");
        answers.push(kIdOk);
        EXPECT_FALSE(f->OnKillActive());
        EXPECT_EQ(asked(answers).back(), kTextBadPageLimit);
        // The refused 0 is still in the limit field. With the whole sample chosen that field is
        // disabled and its content no longer checked, so OK below succeeds.
        click(f, kFmtWholeSample);
        EXPECT_FALSE(enabled(f, kFmtPageLimit));
        f->setText(kFmtCpgid, "1252");
        ostrell::test::pressButton(sheet, kIdOk);
      });
  EXPECT_EQ(code, kIdOk);
  // No message appeared beyond those answered, so the final OK went through without a complaint.
  EXPECT_EQ(answers.unexpected(), 0);
  EXPECT_EQ(value(kAdmKwFileFormat), "STREAM,(NEWLINE=X'0D0A')");
  EXPECT_EQ(value(kAdmKwChars), "GT10,GT12");
  EXPECT_EQ(value(kAdmKwCc), "NO");
  EXPECT_EQ(value(kAdmKwCcType), "A");
  EXPECT_EQ(value(kAdmKwMcf2Ref), "CF");
  EXPECT_EQ(value(kAdmKwPrMode), "SOSI2");
  EXPECT_EQ(value(kAdmKwCpgid), "1252");
  EXPECT_EQ(value(kAdmKwLineCnt), "") << "emptied with CONVERT YES";
  EXPECT_EQ(AdmParms().savedValues, AdmParms().values) << "OK makes the values the saved ones";
}

TEST_F(IndexerSheetsTest, CancelPutsTheSavedValuesBackAndOkHandsTheWindowItsSample) {
  set(kAdmKwCpgid, "500");
  set(kAdmKwIndexStartBy, "1");
  // The 500 set above is what Cancel must restore, even though 1252 has been stored in the
  // meantime.
  AdmParms().savedValues = AdmParms().values;
  ScriptedAnswers answers;
  EXPECT_EQ(driveModal<CIndxrPropSheet>([] { return AdmRunIndexerPropSheet(nullptr); },
                                   [](CIndxrPropSheet* sheet) {
                                     // Changing the page runs the checks of the format page and
                                     // stores its values at once. Cancel therefore has to undo a
                                     // change already made to the state, which it does from the
                                     // saved values.
                                     sheet->formatPage()->setText(kFmtCpgid, "1252");
                                     ASSERT_TRUE(sheet->setActivePage(3));
                                     EXPECT_EQ(value(kAdmKwCpgid), "1252") << "stored when the page is left";
                                     ostrell::test::pressButton(sheet, kIdCancel);
                                   }),
            kIdCancel);
  EXPECT_EQ(value(kAdmKwCpgid), "500");

  // From here on the sheet finds an indexer window. During its initial setup the sheet tells it to
  // read the sample and refresh its texts; it does not ask it to apply the parameters.
  FakeIndexerWindow window(parent());
  window.initialSetup = true;
  EXPECT_EQ(driveModal<CIndxrPropSheet>([] { return AdmRunIndexerPropSheet(nullptr); },
                                   [this](CIndxrPropSheet* sheet) {
                                     EXPECT_EQ(sheet->GetParent(), parent()) << "owned by the indexer window";
                                     sheet->formatPage()->setText(kFmtCpgid, "37");
                                     click(sheet->formatPage(), kFmtFirstPages);
                                     sheet->formatPage()->setText(kFmtPageLimit, "12");
                                     ostrell::test::pressButton(sheet, kIdOk);
                                   }),
            kIdOk);
  // The order matters as well as the content: the sample is read before the texts are refreshed.
  EXPECT_EQ(window.log, (std::vector<std::string>{"read sample", "refresh texts"}));
  EXPECT_EQ(window.dataCodePage, 37);
  EXPECT_EQ(window.choice, kFmtFirstPages);
  EXPECT_EQ(window.previousChoice, kFmtFirstPages);
  EXPECT_EQ(window.pageLimit, 12);
  // The choice went from the whole sample to the first 12 pages, so the sample has to be opened
  // again.
  EXPECT_TRUE(window.reopen);
  EXPECT_EQ(AdmParms().savedValues, AdmParms().values);

  // After the opening the window applies the parameters itself; the same
  // choice and limit need no reopening.
  window.initialSetup = false;
  window.log.clear();
  EXPECT_EQ(driveModal<CIndxrPropSheet>([] { return AdmRunIndexerPropSheet(nullptr); },
                                   [](CIndxrPropSheet* sheet) {
                                     // The second sheet starts from what the window now remembers:
                                     // the previous choice and the limit handed over by the first
                                     // sheet.
                                     EXPECT_TRUE(sheet->formatPage()->getCheck(kFmtFirstPages));
                                     EXPECT_EQ(sheet->formatPage()->getText(kFmtPageLimit), "12");
                                     ostrell::test::pressButton(sheet, kIdOk);
                                   }),
            kIdOk);
  EXPECT_EQ(window.log, (std::vector<std::string>{"apply"}));
  // The first run left this flag set and the fake does not reset it, so the sheet itself must have
  // reported that no reopening is needed.
  EXPECT_FALSE(window.reopen);
}

TEST_F(IndexerSheetsTest, TheResourcesAndExitsPagesWriteTheirKeywordsUnchecked) {
  set(kAdmKwResType, "ALL");
  set(kAdmKwFormDef, "F1A10110");
  set(kAdmKwFontLib, " /fonts/a b ");
  set(kAdmKwInpExit, "apka");
  // The exit and library names hold lower case and blanks on purpose: they have to pass through
  // the pages exactly as given.
  AdmParms().savedValues = AdmParms().values;
  EXPECT_EQ(driveModal<CIndxrPropSheet>([] { return AdmRunIndexerPropSheet(nullptr); },
                                   [](CIndxrPropSheet* sheet) {
                                     ASSERT_TRUE(sheet->setActivePage(1));
                                     auto* res = sheet->page(1);
                                     ostrell::test::pictureForDeveloper(sheet, "indexer-resources-page.png");
                                     int checked = 0;
                                     // RESTYPE=ALL checks the seven boxes. On OK the page writes
                                     // the list of the checked types and not the word ALL.
                                     for (int id : {kResFdef, kResPseg, kResOvly, kResFont, kResIoca, kResBcoca, kResGoca})
                                       checked += res->getCheck(id) ? 1 : 0;
                                     EXPECT_EQ(checked, 7);
                                     EXPECT_EQ(res->getText(kResFontLib), " /fonts/a b ");
                                     res->setText(kResFormDef, "");
                                     ASSERT_TRUE(sheet->setActivePage(3));
                                     auto* exits = sheet->page(3);
                                     ostrell::test::pictureForDeveloper(sheet, "indexer-exits-page.png");
                                     EXPECT_EQ(exits->getText(kExitInp), "apka");
                                     exits->setText(kExitInp, "");
                                     exits->setText(kExitRes, "/bin/resx");
                                     ostrell::test::pressButton(sheet, kIdOk);
                                   }),
            kIdOk);
  EXPECT_EQ(value(kAdmKwResType), "FDEF,PSEG,OVLY,FONT,IOCA,BCOCA,GOCA");
  // Emptied fields give empty values, so the old form definition and input exit are gone and not
  // kept from the saved copy.
  EXPECT_EQ(value(kAdmKwFormDef), "");
  EXPECT_EQ(value(kAdmKwFontLib), " /fonts/a b ");
  EXPECT_EQ(value(kAdmKwInpExit), "");
  EXPECT_EQ(value(kAdmKwResExit), "/bin/resx");

  set(kAdmKwResType, "FONT,XYZ,PSEG");
  // XYZ has no box on the page. With PSEG and FONT unchecked nothing remains to be written, so the
  // value becomes NONE; the unknown name is not carried over.
  AdmParms().savedValues = AdmParms().values;
  EXPECT_EQ(driveModal<CIndxrPropSheet>([] { return AdmRunIndexerPropSheet(nullptr); },
                                   [](CIndxrPropSheet* sheet) {
                                     ASSERT_TRUE(sheet->setActivePage(1));
                                     EXPECT_FALSE(sheet->page(1)->getCheck(kResFdef));
                                     sheet->page(1)->setCheck(kResPseg, false);
                                     sheet->page(1)->setCheck(kResFont, false);
                                     ostrell::test::pressButton(sheet, kIdOk);
                                   }),
            kIdOk);
  EXPECT_EQ(value(kAdmKwResType), "NONE");
}

TEST_F(IndexerSheetsTest, TheOutputPageChecksItsNumbersAndTheUserMasks) {
  set(kAdmKwKvfPageNames, "NO");
  set(kAdmKwUniqueBngs, "YES");
  set(kAdmKwIndexStartBy, "1");
  set(kAdmKwUserMask, "USERMASK=1,'$','AB C'");
  // The page works on the user mask entries, so they are filled directly beside the keyword line.
  // Entries 0 and 3 are used and leave a gap, since masks need not be numbered without holes.
  AdmParms().userMasks[0].symbol = '$';
  AdmParms().userMasks[0].mask = "AB C";
  AdmParms().userMasks[3].symbol = '!';
  AdmParms().userMasks[3].mask = "XY";
  AdmParms().savedValues = AdmParms().values;
  ScriptedAnswers answers;
  EXPECT_EQ(driveModal<CIndxrPropSheet>(
                [] { return AdmRunIndexerPropSheet(nullptr); },
                [&](CIndxrPropSheet* sheet) {
                  ASSERT_TRUE(sheet->setActivePage(2));
                  auto* out = sheet->page(2);
                  ostrell::test::pictureForDeveloper(sheet, "indexer-output-page.png");
                  EXPECT_EQ(out->getText(kOutSymbol1), "$");
                  // The literal is split in two because the C would otherwise be read as a further
                  // hexadecimal digit of the escape.
                  EXPECT_EQ(out->getText(kOutMask1), "AB\x7F" "C") << "blanks shown as 0x7F";
                  // The two lists order their rows differently. Row 1 stands for YES in the page
                  // names list, as the stored value below shows, but for NO in the unique group
                  // names list. Choosing page names moves the other list to NO by itself.
                  choose(out, kOutKvfPageNames, 1);
                  EXPECT_EQ(sel(out, kOutUniqueBngs), 1) << "page names exclude unique group names";
                  // The insert is the number of the user mask, counted from 1, that the message
                  // must contain. It is null where the message concerns no mask.
                  const struct {
                    int edit;
                    const char* text;
                    int message;
                    const char* insert;
                  } bad[] = {
                      {kOutGroupMaxPages, "0", kTextBadGroupMaxPages, nullptr},
                      {kOutIndexStartBy, "", kTextBadIndexStartBy, nullptr},
                      {kOutSymbol2, "#", kTextBadUserMask, "2"},
                      {kOutSymbol3, "$", kTextBadUserMask, "3"},
                      {kOutSymbol2, "&", kTextBadUserMask, "2"},
                  };
                  for (const auto& b : bad) {
                    const std::string before = out->getText(b.edit);
                    // Symbol 3 repeats the $ of mask 1. It gets a mask text as well, so that the
                    // row is refused for the repeated symbol and not for an incomplete pair.
                    if (b.edit == kOutSymbol3) out->setText(kOutMask3, "Q");
                    answers.push(kIdOk);
                    out->setText(b.edit, b.text);
                    EXPECT_FALSE(out->OnKillActive()) << b.text;
                    EXPECT_EQ(asked(answers).back(), b.message) << b.text;
                    if (b.insert != nullptr) {
                      EXPECT_NE(lastText(answers).find(b.insert), std::string::npos) << lastText(answers);
                    }
                    // Puts the page back into a valid state before the next row; the extra mask
                    // text is taken away too.
                    out->setText(b.edit, before);
                    if (b.edit == kOutSymbol3) out->setText(kOutMask3, "");
                  }
                  // A mask without a symbol, then mask 4 dropped and mask 2 added.
                  out->setText(kOutMask2, "12");
                  answers.push(kIdOk);
                  EXPECT_FALSE(out->OnKillActive());
                  // The focus goes to the part that is missing, the symbol, and not to the mask
                  // that was typed.
                  EXPECT_EQ(wxWindow::FindFocus(), out->item(kOutSymbol2));
                  // 0x7F stands for a blank on the page in both directions. Typed as a symbol it
                  // is stored as a space, as the check of entry 1 below shows.
                  out->setText(kOutSymbol2, "\x7F");
                  // Emptying both the mask and its symbol removes the entry; emptying only one of
                  // them would be an incomplete pair.
                  out->setText(kOutMask4, "");
                  out->setText(kOutSymbol4, "");
                  ostrell::test::pressButton(sheet, kIdOk);
                }),
            kIdOk);
  EXPECT_EQ(value(kAdmKwKvfPageNames), "YES");
  EXPECT_EQ(value(kAdmKwUniqueBngs), "NO");
  EXPECT_EQ(AdmParms().userMasks[0].mask, "AB C");
  EXPECT_EQ(AdmParms().userMasks[1].symbol, ' ');
  EXPECT_EQ(AdmParms().userMasks[1].mask, "12");
  EXPECT_FALSE(AdmParms().userMasks[3].inUse());
}

TEST_F(IndexerSheetsTest, TheFormatKeywordsFollowTheViewInformation) {
  // The rows translate view settings into keywords. Code 1 gives CC YES with type A, 2 gives YES
  // with type M, and 0 gives NO with type Z. Data type A converts and L does not. A shift mode of
  // 2 or 3 becomes SOSI2 or SOSI3, and 0 leaves PRMODE empty. The record length or the delimiter
  // comes out of the option text: LRECL=133 gives RECORD,133.
  const struct {
    int ccCode;
    int32_t codePage;
    int format;
    char dataType;
    int shift;
    const char* options;
    const char* cc;
    const char* ccType;
    const char* convert;
    const char* fileFormat;
    const char* prMode;
  } cases[] = {
      {1, 500, 0, 'L', 0, "[@_FIXED_@]\nLRECL=133\n", "YES", "A", "NO", "RECORD,133", ""},
      {2, 850, 2, 'A', 2, "[@_FIXED_@]\nRECDELIM=0D0A\n", "YES", "M", "YES", "STREAM,(NEWLINE=X'0D0A')", "SOSI2"},
      {0, 850, 1, 'L', 3, "", "NO", "Z", "NO", "RECORD", "SOSI3"},
  };
  for (const auto& c : cases) {
    // Starts each row empty, so that a keyword the function fails to set is seen as empty and not
    // with the value of the row before.
    AdmClearIndexerState();
    AdmSyncViewInfo view;
    view.ccCode = c.ccCode;
    view.codePage = c.codePage;
    view.recordFormat = c.format;
    view.shiftMode = c.shift;
    // TRC has no column of its own; the test ties it to format 2 here and repeats the same
    // condition in the expectation below.
    view.trc = c.format == 2;
    view.optionText = c.options;
    AdmSetParmsFromViewInfo(view, c.dataType);
    EXPECT_EQ(value(kAdmKwCc), c.cc) << c.options;
    EXPECT_EQ(value(kAdmKwCcType), c.ccType) << c.options;
    EXPECT_EQ(value(kAdmKwConvert), c.convert) << c.options;
    EXPECT_EQ(value(kAdmKwFileFormat), c.fileFormat) << c.options;
    EXPECT_EQ(value(kAdmKwPrMode), c.prMode) << c.options;
    EXPECT_EQ(value(kAdmKwCpgid), std::to_string(c.codePage));
    EXPECT_EQ(value(kAdmKwTrc), c.format == 2 ? "YES" : "NO");
  }
}

// ---- The mask -------------------------------------------------------------------------------

TEST_F(IndexerSheetsTest, TextsAreMatchedAgainstMasksAndUserMasks) {
  // A user mask gives its symbol a set of characters: $ accepts A or B, so AB fits $$ and AC does
  // not.
  AdmParms().userMasks[0].symbol = '$';
  AdmParms().userMasks[0].mask = "AB";
  // The result is true when the text does not fit. The length says how many positions count, even
  // past the end of the text: the missing second character of A fits = but not #. A mask shorter
  // than the length does not fit, and characters that are no symbols, such as K and -, must match
  // themselves.
  const struct {
    const char* text;
    int length;
    const char* mask;
    bool mismatch;
  } cases[] = {
      {"A1 x", 4, "@#%^", false}, {"A1x ", 4, "@#%^", true}, {"1", 1, "@", true},    {"AB", 2, "$$", false},
      {"AC", 2, "$$", true},      {"K-", 2, "K-", false},    {"K-", 2, "K+", true},  {"A", 2, "@=", false},
      {"A", 2, "@#", true},       {"AB", 2, "@", true},      {"a1", 2, "==", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AdmMaskMismatch(c.text, c.length, c.mask), c.mismatch) << c.text << " " << c.mask;
  // The mask is built position by position over the texts: letters give @, digits give #, and the
  // third position holds 2, 4 and nothing, so it becomes =.
  EXPECT_EQ(AdmProposeMask({"A12", "B34", "C5"}, 3), "@#=");
  // Here the middle position holds a blank and a hyphen, which have no narrower symbol in common.
  // In the last row a digit and a blank in the same position give %.
  EXPECT_EQ(AdmProposeMask({"A 1", "B-2"}, 3), "@=#");
  EXPECT_EQ(AdmProposeMask({"1 ", "  "}, 2), "%%");
}

// ---- The field sheet ----------------------------------------------------------------------

TEST_F(IndexerSheetsTest, AddingAFieldPlacesItFromTheSelectionRelativeToTheTrigger) {
  // Supplies the trigger that the new field refers to. It was found on page 2, the page the window
  // shows, so no records of other pages enter the calculation.
  twoTriggers();
  FakeIndexerWindow window(parent());
  window.page = 2;
  window.selections = {selection(9, 20, "INV0042")};
  ScriptedAnswers answers;
  EXPECT_EQ(driveModal<CFieldSheet>([] { return AdmRunFieldSheet(kAdmIndexerAdd, -1); },
                               [&](CFieldSheet* sheet) {
                                 CFieldPage* f = sheet->fieldPage();
                                 ostrell::test::pictureForDeveloper(sheet, "indexer-field-page.png");
                                 EXPECT_EQ(sheet->extPage(), nullptr);
                                 EXPECT_EQ(AdmFieldSheet(), sheet);
                                 // The selection is at record 9 and the trigger at record 5 of the
                                 // same page.
                                 EXPECT_EQ(f->getText(kFldRecord), "4") << "selection record less the trigger's";
                                 EXPECT_EQ(f->getText(kFldColumn), "20");
                                 EXPECT_EQ(f->getText(kFldLength), "7");
                                 EXPECT_EQ(f->getText(kFldSelected), "INV0042");
                                 EXPECT_FALSE(f->item(kFldTriggerAbove)->IsShown()) << "a group trigger has no direction";
                                 // Row 1 makes the column relative to the trigger, so it changes
                                 // from 20 to 20 - 3 = 17. With row 0 it is counted from the start
                                 // of the record.
                                 choose(f, kFldBase, 1);
                                 EXPECT_EQ(f->getText(kFldColumn), "17") << "less the trigger's column";
                                 // Refused placements.
                                 for (const auto& [id, text, message] :
                                      {std::tuple{kFldLength, "0", kTextBadFieldLength},
                                       std::tuple{kFldLength, "251", kTextBadFieldLength},
                                       std::tuple{kFldRecord, "-256", kTextBadFieldRecord},
                                       std::tuple{kFldColumn, "", kTextBadFieldColumn}}) {
                                   // The valid text is restored after each refusal. The four rows
                                   // are thus refused one at a time, and the OK after the loop can
                                   // succeed.
                                   const std::string before = f->getText(id);
                                   answers.push(kIdOk);
                                   f->setText(id, text);
                                   ostrell::test::pressButton(sheet, kIdOk);
                                   EXPECT_EQ(asked(answers).back(), message) << text;
                                   EXPECT_TRUE(sheet->IsShown() || sheet->GetReturnCode() == 0);
                                   f->setText(id, before);
                                 }
                                 f->setText(kFldDefault, "NONE");
                                 ostrell::test::pressButton(sheet, kIdOk);
                               }),
            kIdOk);
  // Gives the event loop time to delete the closed sheet; the global pointer is cleared only when
  // the sheet goes.
  idle(50);
  EXPECT_EQ(AdmFieldSheet(), nullptr) << "the sheet's pointer goes with it";
  const AdmIndexerField& f = AdmParms().fields[0];
  EXPECT_EQ(f.record, "4");
  EXPECT_EQ(f.column, "17");
  EXPECT_EQ(f.length, "7");
  EXPECT_EQ(f.trigger, "1");
  EXPECT_EQ(f.base, "TRIGGER");
  EXPECT_EQ(f.defaultText, "NONE");
  // The bytes D5 D6 D5 C5 spell NONE in code page 500, the code page set by twoTriggers().
  EXPECT_EQ(f.defaultWritten, "D5D6D5C5") << "written in the document's code page";
  EXPECT_TRUE(f.defaultIsHex);
  EXPECT_EQ(AdmParms().fieldCount, 1);
  EXPECT_EQ(window.log, (std::vector<std::string>{"refill"}));

  // On the page after the trigger's, the records of its page count too; the
  // floating trigger takes the window's distance and shows the direction.
  window.page = 3;
  // Record 2 of page 3. The distance runs over the end of page 2, so the 55 records after the
  // trigger there are added to the 2 here.
  window.selections = {selection(2, 10, "ABC")};
  // The key is the trigger index counted from 0, so this is the distance for TRIGGER2, the
  // floating one. The sheet takes this text as it is instead of calculating a position.
  window.distances[1] = "-3";
  window.log.clear();
  EXPECT_EQ(driveModal<CFieldSheet>([] { return AdmRunFieldSheet(kAdmIndexerAdd, -1, "7"); },
                               [&](CFieldSheet* sheet) {
                                 CFieldPage* f = sheet->fieldPage();
                                 EXPECT_EQ(selText(f, kFldNumber), GuiLoadTextString(kTextFieldLine) + " 2");
                                 EXPECT_EQ(f->getText(kFldRecord), "57") << "60 - 5 + 2";
                                 choose(f, kFldTrigger, 1);
                                 EXPECT_TRUE(f->item(kFldTriggerAbove)->IsShown());
                                 EXPECT_EQ(f->getText(kFldRecord), "-3");
                                 // The fake returns the same distance for both directions. The
                                 // log, not the record field, shows that the sheet asked again
                                 // after the click.
                                 click(f, kFldTriggerBelow);
                                 EXPECT_EQ(window.direction, 1);
                                 ostrell::test::pressButton(sheet, kIdOk);
                               }),
            kIdOk);
  EXPECT_EQ(AdmParms().fields[1].record, "-3");
  EXPECT_EQ(AdmParms().fields[1].trigger, "2");
  // Choosing the floating trigger asks with direction 0, and the button for below asks again with
  // 1. Both queries come before the refill, which follows the accepted OK.
  EXPECT_EQ(window.log, (std::vector<std::string>{"distance 1 dir 0", "distance 1 dir 1", "refill"}));
}

TEST_F(IndexerSheetsTest, AConstantFieldIsTypedAndNeedsAValue) {
  twoTriggers();
  FakeIndexerWindow window(parent());
  window.page = 2;
  window.selections = {selection(6, 1, "X")};
  EXPECT_EQ(driveModal<CFieldSheet>([] { return AdmRunFieldSheet(kAdmIndexerAdd, -1); },
                               [&](CFieldSheet* sheet) {
                                 CFieldPage* f = sheet->fieldPage();
                                 // A constant takes its value from the text and not from a
                                 // position, so typing one disables the placement controls and
                                 // emptying it enables them again. The change has to arrive as an
                                 // event, hence the typing helper.
                                 type(f, kFldConstant, "ACME");
                                 EXPECT_FALSE(enabled(f, kFldRecord));
                                 EXPECT_FALSE(enabled(f, kFldTrigger));
                                 type(f, kFldConstant, "");
                                 EXPECT_TRUE(enabled(f, kFldRecord));
                                 type(f, kFldConstant, "ACME");
                                 ostrell::test::pressButton(sheet, kIdOk);
                               }),
            kIdOk);
  // The selection X filled the placement when the sheet opened, but the typed constant decides
  // what sort of field is stored.
  const AdmIndexerField& c = AdmParms().fields[0];
  EXPECT_TRUE(c.isConstant());
  EXPECT_EQ(c.constantText, "ACME");
  EXPECT_EQ(c.commentText, "ACME");
  // Kept as the hexadecimal of the document's code page, so that showing the
  // texts again in another code page finds the same constant.
  EXPECT_EQ(c.constantWritten, "C1C3D4C5");
  EXPECT_TRUE(c.constantIsHex);

  // Changing it: no selection, and an emptied constant is refused.
  ScriptedAnswers answers({kIdOk});
  EXPECT_EQ(driveModal<CFieldSheet>([] { return AdmRunFieldSheet(kAdmIndexerModify, 0); },
                               [&](CFieldSheet* sheet) {
                                 CFieldPage* f = sheet->fieldPage();
                                 // A field being changed comes from the stored definition. Its
                                 // number is fixed, and as a constant it opens with the placement
                                 // already disabled.
                                 EXPECT_FALSE(f->fromSelection());
                                 EXPECT_FALSE(enabled(f, kFldNumber));
                                 EXPECT_FALSE(enabled(f, kFldRecord));
                                 EXPECT_EQ(f->getText(kFldConstant), "ACME");
                                 f->setText(kFldConstant, "");
                                 // This OK is refused and leaves the sheet open, so the same run
                                 // can enter a valid constant and confirm again.
                                 ostrell::test::pressButton(sheet, kIdOk);
                                 EXPECT_EQ(asked(answers), (std::vector<int>{kTextNoConstant}));
                                 f->setText(kFldConstant, "ACME CORP");
                                 ostrell::test::pressButton(sheet, kIdOk);
                               }),
            kIdOk);
  EXPECT_EQ(AdmParms().fields[0].constantText, "ACME CORP");
  EXPECT_EQ(AdmParms().fieldCount, 1) << "a change adds no field";
}

TEST_F(IndexerSheetsTest, DeletingAFieldIsRefusedWhileAnIndexNamesIt) {
  twoTriggers();
  // Entry 2 is FIELD3. An index refers to fields by these numbered names, which is how the list
  // FIELD1,FIELD3 below blocks the deletion.
  AdmIndexerField& f = AdmParms().fields[2];
  f.record = "1";
  f.column = "5";
  f.length = "4";
  f.trigger = "1";
  f.base = "0";
  AdmParms().fieldCount = 1;
  AdmParms().indexes[0].name = "Account";
  AdmParms().indexes[0].fields = "FIELD1,FIELD3";
  AdmParms().indexes[0].type = "GROUP";
  // A database definition is attached as well, to show later that it is cleared together with the
  // field.
  AdmFieldDefinitions()[2].dbName = "acct";
  FakeIndexerWindow window(parent());
  window.definesDbFields = true;
  window.showDefinitions = true;
  ScriptedAnswers answers({kIdOk});
  // The same deletion is run three times: refused because of the index, declined by the user, and
  // confirmed. Only the index and the queued answer change in between.
  auto remove = [&] {
    return driveModal<CFieldSheet>([] { return AdmRunFieldSheet(kAdmIndexerDelete, 2); },
                              [&](CFieldSheet* sheet) {
                                EXPECT_EQ(sheet->extPage(), nullptr) << "no database page when deleting";
                                EXPECT_FALSE(enabled(sheet->fieldPage(), kFldRecord));
                                EXPECT_FALSE(enabled(sheet->fieldPage(), kFldConstant));
                                ostrell::test::pressButton(sheet, kIdOk);
                              });
  };
  // The sheet closes with OK even when the deletion is refused, so the return code does not tell
  // whether the field is gone. The entry itself has to be checked.
  EXPECT_EQ(remove(), kIdOk);
  EXPECT_EQ(asked(answers), (std::vector<int>{kTextFieldInIndex}));
  EXPECT_NE(lastText(answers).find(GuiLoadTextString(kTextFieldLine) + " 3"), std::string::npos);
  EXPECT_TRUE(AdmParms().fields[2].inUse());

  // With FIELD3 no longer in the index, the sheet goes on to ask for confirmation.
  AdmParms().indexes[0].fields = "FIELD1";
  answers.push(kIdNo);
  EXPECT_EQ(remove(), kIdOk);
  EXPECT_TRUE(AdmParms().fields[2].inUse()) << "No keeps it";
  answers.push(kIdYes);
  EXPECT_EQ(remove(), kIdOk);
  EXPECT_EQ(asked(answers).back(), kTextRemoveField);
  EXPECT_FALSE(AdmParms().fields[2].inUse());
  EXPECT_EQ(AdmParms().fieldCount, 0);
  EXPECT_EQ(AdmFieldDefinitions()[2].dbName, "");
  // The log was not cleared between the runs, so these three calls belong to the confirmed
  // deletion alone; the refused and the declined one told the window nothing. The highlights are
  // rebuilt because the window is showing its definitions.
  EXPECT_EQ(window.log, (std::vector<std::string>{"remove index 2", "remove line 2", "highlights"}));
}

TEST_F(IndexerSheetsTest, WithDatabaseFieldsTheExtensionPageMustBeLeftValidFirst) {
  twoTriggers();
  // Another field that already holds names. Both its database names and its folder name must be
  // refused for the new field, also when typed in a different case, as INVNO and CUSTOMER are
  // below.
  AdmFieldDefinitions()[5].dbName = "custno";
  AdmFieldDefinitions()[5].rangeDbName = "invno";
  AdmFieldDefinitions()[5].displayName = "Customer";
  FakeIndexerWindow window(parent());
  window.definesDbFields = true;
  window.page = 2;
  window.selections = {selection(8, 30, "12345678")};
  ScriptedAnswers answers;
  EXPECT_EQ(driveModal<CFieldSheet>(
                [] { return AdmRunFieldSheet(kAdmIndexerAdd, -1); },
                [&](CFieldSheet* sheet) {
                  ASSERT_NE(sheet->extPage(), nullptr);
                  // OK on the first page is not enough when database fields are defined. The sheet
                  // shows a message and switches to the extension page, which has not been
                  // accepted yet.
                  answers.push(kIdOk);
                  ostrell::test::pressButton(sheet, kIdOk);
                  EXPECT_EQ(asked(answers), (std::vector<int>{kTextDefineDbField}));
                  EXPECT_EQ(sheet->activeIndex(), 1);
                  CField_ExtPage* e = sheet->extPage();
                  ostrell::test::pictureForDeveloper(sheet, "indexer-field-ext-page.png");
                  EXPECT_EQ(e->getText(kExtStringLength), "8") << "the selection's server length";
                  EXPECT_TRUE(e->item(kExtStringLength)->IsShown());
                  const struct {
                    const char* db;
                    const char* name;
                    const char* length;
                    int message;
                  } bad[] = {
                      {"", "Invoice", "8", kTextNoDbName},
                      {"9inv", "Invoice", "8", kTextBadDbName},
                      {"inv", "  ", "8", kTextNoFolderName},
                      {"inv", "Invoice", "255", kTextBadStringLength},
                      {"INVNO", "Invoice", "8", kTextDbNameTaken},
                      {"inv", "CUSTOMER", "8", kTextFolderNameTaken},
                  };
                  // The three fields are filled together, so a row states the complete page and
                  // nothing has to be restored. Trying to go back to page 0 runs the checks, and a
                  // refusal must leave the page marked as not accepted.
                  for (const auto& b : bad) {
                    answers.push(kIdOk);
                    e->setText(kExtDbName, b.db);
                    e->setText(kExtDisplayName, b.name);
                    e->setText(kExtStringLength, b.length);
                    EXPECT_FALSE(sheet->setActivePage(0)) << b.db << b.name;
                    EXPECT_EQ(asked(answers).back(), b.message) << b.db << b.name;
                    EXPECT_FALSE(sheet->extPageAccepted);
                  }
                  // A date type: no string settings; the segment date box.
                  choose(e, kExtType, 4);  // the date type: big integers are not offered
                  EXPECT_FALSE(e->item(kExtStringLength)->IsShown());
                  EXPECT_TRUE(enabled(e, kExtSegmentDate));
                  EXPECT_FALSE(enabled(e, kExtExpirationDate)) << "no expiration by field was chosen";
                  // Set while the type is a date; the definition read below must hold it.
                  e->setCheck(kExtSegmentDate, true);
                  e->setText(kExtDbName, "inv_date");
                  e->setText(kExtDisplayName, "Invoice Date");
                  ostrell::test::pressButton(sheet, kIdOk);
                }),
            kIdOk);
  const AdmFieldDefinition& d = AdmFieldDefinitions()[0];
  EXPECT_EQ(d.dbName, "inv_date");
  EXPECT_EQ(d.displayName, "Invoice Date");
  // The row chosen was 4 but the stored type is 5, because one type is left out of the list. Rows
  // and type indexes must not be used for each other.
  EXPECT_EQ(d.typeIndex, 5);
  // The 8 shown for the string type is not stored with a date.
  EXPECT_EQ(d.stringLength, 0);
  EXPECT_EQ(d.segmentDate, 1);
  EXPECT_TRUE(AdmParms().fields[0].inUse());
  // The refused attempts handed the window nothing. After OK the field list is refilled first, and
  // then the index for the new field is added.
  EXPECT_EQ(window.log, (std::vector<std::string>{"refill", "add index 0"}));

  // A cancelled add forgets the definition it made.
  window.log.clear();
  EXPECT_EQ(driveModal<CFieldSheet>([] { return AdmRunFieldSheet(kAdmIndexerAdd, -1); },
                               [&](CFieldSheet* sheet) {
                                 CField_ExtPage* e = sheet->extPage();
                                 ASSERT_TRUE(sheet->setActivePage(1));
                                 // Entry 0 was taken by the first run, so this field gets entry 1.
                                 EXPECT_EQ(e->field(), 1);
                                 e->setText(kExtDbName, "amount");
                                 e->setText(kExtDisplayName, "Amount");
                                 // Leaving the page already stores the definition in the global
                                 // table, before the sheet is confirmed. Cancel therefore has to
                                 // clear it again, which the last two expectations check.
                                 ASSERT_TRUE(sheet->setActivePage(0));
                                 EXPECT_EQ(AdmFieldDefinitions()[1].dbName, "amount");
                                 ostrell::test::pressButton(sheet, kIdCancel);
                               }),
            kIdCancel);
  EXPECT_EQ(AdmFieldDefinitions()[1].dbName, "");
  EXPECT_FALSE(AdmParms().fields[1].inUse());
}

// ---- The transaction field sheet -----------------------------------------------------------

TEST_F(IndexerSheetsTest, TheTransactionSheetProposesPiecesAndAMaskFromTheSelections) {
  FakeIndexerWindow window(parent());
  // The areas are given out of column order and with unequal lengths. The one at column 25 is of
  // kind G and marked, so it counts; the one at column 60 is of kind G and not marked, so it is
  // left out.
  window.selections = {selection(12, 40, "A12"), selection(12, 10, "B34"), selection(12, 25, "C5", 'G', 1),
                       selection(12, 60, "ZZZ", 'G', 0)};
  ScriptedAnswers answers;
  EXPECT_EQ(driveModal<CTransFieldSheet>(
                [] { return AdmRunTransFieldSheet(kAdmIndexerAdd, -1); },
                [&](CTransFieldSheet* sheet) {
                  CTransFieldPage* t = sheet->fieldPage();
                  ostrell::test::pictureForDeveloper(sheet, "indexer-trans-field-page.png");
                  EXPECT_EQ(AdmTransFieldSheet(), sheet);
                  EXPECT_EQ(t->selectionCount(), 3) << "an unmarked area does not count";
                  // The same three texts as in the mask test above. The missing third character of
                  // C5 makes the last position =, and the longest text sets the length of 3.
                  EXPECT_EQ(t->getText(kTrnMask), "@#=");
                  EXPECT_EQ(t->getText(kFldLength), "3");
                  EXPECT_EQ(sel(t, kTrnOrder), 0);
                  std::string pieces;
                  // The start and end controls alternate, so piece i has its start at 2 * i and
                  // its end one further. The pieces appear sorted by column. C5 is only two
                  // characters long but gets 25:27, because all pieces share the field length.
                  for (int i = 0; i < 4; ++i)
                    pieces += t->getText(kTrnFirstStart + 2 * i) + ":" + t->getText(kTrnFirstStart + 2 * i + 1) + " ";
                  EXPECT_EQ(pieces, "10:12 25:27 40:42 : ");
                  // A longer mask moves every end.
                  type(t, kTrnMask, "@#==");
                  // The length follows the mask, and the ends are start + length - 1: with four
                  // mask characters the first piece runs from 10 to 13. The shorter mask brings it
                  // back to 12.
                  EXPECT_EQ(t->getText(kFldLength), "4");
                  EXPECT_EQ(t->getText(kTrnFirstStart + 1), "13");
                  type(t, kTrnMask, "@#=");
                  EXPECT_EQ(t->getText(kFldLength), "3");
                  EXPECT_EQ(t->getText(kTrnFirstStart + 1), "12");
                  // The rows rely on the state 10:12, 25:27, 40:42 with length 3. An end of 13
                  // makes the first piece four columns long, and the mask @@= wants a letter where
                  // the selected texts have digits.
                  const struct {
                    int edit;
                    const char* text;
                    int message;
                  } bad[] = {
                      {kFldLength, "0", kTextBadFieldLength},         {kTrnMask, "@#", kTextMaskLength},
                      {kTrnFirstStart, "", kTextPieceNoStart},        {kTrnFirstStart + 1, "", kTextPieceNoEnd},
                      {kTrnFirstStart, "256", kTextPieceBadStart},    {kTrnFirstStart + 1, "256", kTextPieceBadEnd},
                      {kTrnFirstStart + 1, "13", kTextPieceLength},   {kTrnFirstStart + 2, "13", kTextPiecesTouch},
                      {kTrnMask, "@@=", kTextMaskMismatch},
                  };
                  for (const auto& b : bad) {
                    const std::string before = t->getText(b.edit);
                    const std::string end2 = t->getText(kTrnFirstStart + 3);
                    // Moving only the start of piece 2 to 13 would give it the wrong length. With
                    // its end at 15 the length stays 3, and the one thing wrong is that 13 follows
                    // directly on the 12 of piece 1.
                    if (b.message == kTextPiecesTouch) t->setText(kTrnFirstStart + 3, "15");
                    answers.push(kIdOk);
                    t->setText(b.edit, b.text);
                    ostrell::test::pressButton(sheet, kIdOk);
                    EXPECT_EQ(asked(answers).back(), b.message) << b.text;
                    if (b.message == kTextPiecesTouch) {
                      // The message names both pieces, counted from 1.
                      EXPECT_NE(lastText(answers).find("1 and 2"), std::string::npos) << lastText(answers);
                    }
                    t->setText(b.edit, before);
                    t->setText(kTrnFirstStart + 3, end2);
                  }
                  choose(t, kTrnOrder, 1);
                  // A start of 0 is taken as it stands.
                  t->setText(kTrnFirstStart, "0");
                  t->setText(kTrnFirstStart + 1, "2");
                  ostrell::test::pressButton(sheet, kIdOk);
                }),
            kIdOk);
  idle(50);
  EXPECT_EQ(AdmTransFieldSheet(), nullptr);
  // Record and column are stored as * because the field has no single place; its positions are in
  // the offsets.
  const AdmIndexerField& f = AdmParms().fields[0];
  EXPECT_EQ(f.record, "*");
  EXPECT_EQ(f.column, "*");
  EXPECT_EQ(f.length, "3");
  EXPECT_EQ(f.offsets, "0:2,25:27,40:42");
  EXPECT_EQ(f.mask, "@#=");
  EXPECT_EQ(f.order, "ORDER=BYCOL");
  EXPECT_TRUE(f.trigger.empty() && f.base.empty() && f.defaultText.empty());
  EXPECT_EQ(AdmParms().fieldCount, 1);
  EXPECT_TRUE(window.transaction);
  // The window gets the starts as entered, including the 0, and not those of the original
  // selections.
  EXPECT_EQ(window.startColumns, (std::vector<int>{0, 25, 40}));
  // The window's areas are replaced by the three pieces. They come in column order, on the record
  // of the selections, with the field's length, so the short C5 area is now three long.
  ASSERT_EQ(window.selections.size(), 3u);
  EXPECT_EQ(window.selections[1].record, 12);
  EXPECT_EQ(window.selections[1].column, 25);
  EXPECT_EQ(window.selections[1].length, 3);
  EXPECT_EQ(window.log, (std::vector<std::string>{"areas 3", "refill"}));
}

TEST_F(IndexerSheetsTest, PiecesNeedAColumnBetweenThem) {
  FakeIndexerWindow window(parent());
  // Two areas side by side, giving the pieces 1:5 and 6:10. They do not overlap, but no column
  // lies between them.
  window.selections = {selection(3, 1, "ABCDE"), selection(3, 6, "FGHIJ")};
  ScriptedAnswers answers;
  EXPECT_EQ(driveModal<CTransFieldSheet>([] { return AdmRunTransFieldSheet(kAdmIndexerAdd, -1); },
                                    [&](CTransFieldSheet* sheet) {
                                      CTransFieldPage* t = sheet->fieldPage();
                                      EXPECT_EQ(t->getText(kTrnFirstStart + 3), "10");
                                      answers.push(kIdOk);
                                      ostrell::test::pressButton(sheet, kIdOk);
                                      EXPECT_EQ(asked(answers), (std::vector<int>{kTextPiecesTouch}));
                                      // Moving the second piece to 7:11 leaves column 6 free and
                                      // keeps its length at 5, so the same sheet can now be
                                      // confirmed.
                                      t->setText(kTrnFirstStart + 2, "7");
                                      t->setText(kTrnFirstStart + 3, "11");
                                      ostrell::test::pressButton(sheet, kIdOk);
                                    }),
            kIdOk);
  EXPECT_EQ(AdmParms().fields[0].offsets, "1:5,7:11");
}

TEST_F(IndexerSheetsTest, ChangingAndDeletingTheTransactionField) {
  // Entry 3 is FIELD4, the name used by the index below. A transaction field is marked by its *
  // places and its offsets, mask and order.
  AdmIndexerField& f = AdmParms().fields[3];
  f.record = f.column = "*";
  f.length = "3";
  f.offsets = "10:12,20:22";
  f.mask = "###";
  f.order = "ORDER=BYCOL";
  AdmParms().fieldCount = 1;
  AdmParms().indexes[3].name = "Txn";
  AdmParms().indexes[3].fields = "FIELD4";
  AdmParms().indexes[3].type = "GROUPRANGE";
  FakeIndexerWindow window(parent());
  // Set as it would be after the field was added, so that the deletion further down has something
  // to switch off.
  window.transaction = true;
  window.selections = {selection(7, 10, "123"), selection(7, 20, "456")};
  EXPECT_EQ(driveModal<CTransFieldSheet>([] { return AdmRunTransFieldSheet(kAdmIndexerModify, 3); },
                                    [&](CTransFieldSheet* sheet) {
                                      CTransFieldPage* t = sheet->fieldPage();
                                      EXPECT_EQ(sel(t, kTrnOrder), 1);
                                      EXPECT_EQ(t->getText(kTrnMask), "###");
                                      EXPECT_FALSE(enabled(t, kFldNumber));
                                      // The new mask has the same length and the selected digits
                                      // fit it too, so neither the ends nor the checks stand in
                                      // the way.
                                      type(t, kTrnMask, "#%#");
                                      ostrell::test::pressButton(sheet, kIdOk);
                                    }),
            kIdOk);
  EXPECT_EQ(AdmParms().fields[3].mask, "#%#");
  EXPECT_EQ(AdmParms().fieldCount, 1);
  // No refill is logged for a change, in contrast to adding a field.
  EXPECT_EQ(window.log, (std::vector<std::string>{"areas 2"})) << "a changed mask marks the pieces again";

  ScriptedAnswers answers({kIdOk});
  // Run twice: first for a window without database fields, where the index blocks the deletion,
  // then for one that defines them.
  auto remove = [&] {
    return driveModal<CTransFieldSheet>([] { return AdmRunTransFieldSheet(kAdmIndexerDelete, 3); },
                                   [&](CTransFieldSheet* sheet) {
                                     EXPECT_FALSE(enabled(sheet->fieldPage(), kTrnMask));
                                     EXPECT_FALSE(enabled(sheet->fieldPage(), kTrnFirstStart));
                                     ostrell::test::pressButton(sheet, kIdOk);
                                   });
  };
  EXPECT_EQ(remove(), kIdOk);
  EXPECT_EQ(asked(answers), (std::vector<int>{kTextFieldInIndex}));
  EXPECT_TRUE(AdmParms().fields[3].inUse());
  // The window that defines database fields removes the index with it.
  window.definesDbFields = true;
  window.log.clear();
  // In this mode the sheet asks for confirmation where it refused before, although the index still
  // names the field.
  answers.push(kIdYes);
  EXPECT_EQ(remove(), kIdOk);
  EXPECT_FALSE(AdmParms().fields[3].inUse());
  EXPECT_FALSE(window.transaction);
  EXPECT_EQ(AdmParms().fieldCount, 0);
  // The index goes before the field's line. No highlights are rebuilt here, since the window is
  // not showing its definitions.
  EXPECT_EQ(window.log, (std::vector<std::string>{"remove index 3", "remove line 3"}));
}

TEST_F(IndexerSheetsTest, TheTransactionExtensionPageDefinesTheRangesFields) {
  // Names held by another field, for the rows that must collide with it: ACCT and account differ
  // from them only in case.
  AdmFieldDefinitions()[9].dbName = "acct";
  AdmFieldDefinitions()[9].displayName = "Account";
  FakeIndexerWindow window(parent());
  window.definesDbFields = true;
  window.selections = {selection(4, 5, "2024"), selection(4, 15, "2025")};
  ScriptedAnswers answers;
  EXPECT_EQ(driveModal<CTransFieldSheet>(
                [] { return AdmRunTransFieldSheet(kAdmIndexerAdd, -1); },
                [&](CTransFieldSheet* sheet) {
                  ASSERT_TRUE(sheet->setActivePage(1));
                  CTransField_ExtPage* e = sheet->extPage();
                  ostrell::test::pictureForDeveloper(sheet, "indexer-trans-ext-page.png");
                  // Both names are typed through events, because the folder names of the range are
                  // filled in by the change of the database names.
                  type(e, kExtTransDbName, "yr_from");
                  type(e, kExtRangeDbName, "yr_to");
                  EXPECT_EQ(e->getText(kExtRangeName1), "yr_from") << "the folder names follow";
                  EXPECT_EQ(e->getText(kExtRangeName2), "yr_to");
                  // The names must differ within the page as well as from other fields. The two
                  // database names, the two range folder names and the common folder name are
                  // therefore checked against each other too.
                  const struct {
                    int edit;
                    const char* text;
                    int message;
                  } bad[] = {
                      {kExtRangeDbName, "yr_from", kTextDbNameTaken},
                      {kExtRangeDbName, "ACCT", kTextDbNameTaken},
                      {kExtRangeName2, "yr_from", kTextFolderNameTaken},
                      {kExtDisplayName, "", kTextNoFolderName},
                      {kExtDisplayName, "yr_to", kTextFolderNameTaken},
                      {kExtDisplayName, "account", kTextFolderNameTaken},
                  };
                  // The one name that is not filled by itself. It is set before the loop, so that
                  // each row is refused only for the value it changes.
                  e->setText(kExtDisplayName, "Years");
                  for (const auto& b : bad) {
                    const std::string before = e->getText(b.edit);
                    answers.push(kIdOk);
                    e->setText(b.edit, b.text);
                    EXPECT_FALSE(sheet->setActivePage(0)) << b.text;
                    EXPECT_EQ(asked(answers).back(), b.message) << b.text;
                    EXPECT_EQ(wxWindow::FindFocus(), e->item(b.edit)) << b.text;
                    e->setText(b.edit, before);
                  }
                  // OK is pressed while the extension page is showing and valid, so the sheet can
                  // finish without the detour over the message seen in the field sheet test.
                  ostrell::test::pressButton(sheet, kIdOk);
                }),
            kIdOk);
  const AdmFieldDefinition& d = AdmFieldDefinitions()[0];
  EXPECT_EQ(d.dbName, "yr_from");
  EXPECT_EQ(d.rangeDbName, "yr_to");
  EXPECT_EQ(d.rangeDisplayName1, "yr_from");
  EXPECT_EQ(d.displayName, "Years");
  // The pieces are marked first, then the list is refilled, and the index for the new field comes
  // last.
  EXPECT_EQ(window.log, (std::vector<std::string>{"areas 2", "refill", "add index 0"}));
}

// ---- Typed and clicked --------------------------------------------------------------------

TEST_F(IndexerSheetsTest, EachSheetIsFilledAndConfirmedByKeysAndClicks) {
  twoTriggers();
  set(kAdmKwCpgid, "500");
  set(kAdmKwIndexStartBy, "1");
  AdmParms().savedValues = AdmParms().values;
  FakeIndexerWindow window(parent());
  window.page = 2;
  window.selections = {selection(9, 4, "AB")};

  // The parameter sheet: the Exits tab clicked, an exit typed, Enter for OK.
  auto* prop = new CIndxrPropSheet("Indexer Parameters", parent());
  // The sheet is shown without a modal loop, so the test itself lets the events run through idle()
  // and has to destroy the sheet at the end.
  ASSERT_TRUE(prop->create());
  prop->Show();
  idle(300);
  // The notebook is found among the children of the sheet by its type; the first one is taken.
  wxNotebook* book = nullptr;
  for (wxWindow* child : prop->GetChildren())
    if (book == nullptr) book = dynamic_cast<wxNotebook*>(child);
  ASSERT_NE(book, nullptr);
  wxPoint tab(-1, -1);
  // Searches the top strip in steps of three pixels until HitTest() reports tab 3. The position
  // depends on the font and theme, so it is not written down. The small offset moves the point
  // from the edge of the tab into it.
  for (int y = 2; y < 40 && tab.x < 0; y += 3)
    for (int x = 2; x < book->GetSize().x && tab.x < 0; x += 3)
      if (book->HitTest(wxPoint(x, y)) == 3) tab = wxPoint(x + 6, y + 3);
  ASSERT_GE(tab.x, 0);
  // The simulator works in screen coordinates, while the hit test uses those of the notebook.
  const wxPoint screen = book->ClientToScreen(tab);
  wxUIActionSimulator().MouseMove(screen.x, screen.y);
  idle(100);
  wxUIActionSimulator().MouseClick();
  idle(300);
  EXPECT_EQ(prop->activeIndex(), 3);
  wxWindow* exit = prop->page(3)->item(kExitInp);
  ASSERT_NE(exit, nullptr);
  exit->SetFocus();
  // Return confirms the sheet as its default button would. The exit typed just before must be
  // stored by the same key press, without leaving the page first.
  ASSERT_TRUE(ostrell::test::typeKeysHeld(exit, {'x', '1', WXK_RETURN}));
  idle(100);
  EXPECT_FALSE(prop->IsShown());
  EXPECT_EQ(value(kAdmKwInpExit), "x1");
  // Destroy() may only schedule the deletion, so the pending events are processed before the next
  // sheet is opened.
  prop->Destroy();
  ostrell::test::processPending();

  // The field sheet: a length typed over the selection's, Enter.
  auto* sheet = new CFieldSheet("Field", parent(), kAdmIndexerAdd, -1, "");
  ASSERT_TRUE(sheet->create());
  sheet->Show();
  idle(300);
  auto* length = dynamic_cast<wxTextCtrl*>(sheet->fieldPage()->item(kFldLength));
  ASSERT_NE(length, nullptr);
  length->SetFocus();
  // Selecting the proposed length makes the typed 5 replace it instead of being added to it.
  length->SelectAll();
  ASSERT_TRUE(ostrell::test::typeKeysHeld(length, {'5', WXK_RETURN}));
  idle(100);
  EXPECT_FALSE(sheet->IsShown());
  EXPECT_EQ(AdmParms().fields[0].length, "5");
  // Only the length was typed over. The record still comes from the selection: 9 - 5 = 4.
  EXPECT_EQ(AdmParms().fields[0].record, "4");
  sheet->Destroy();
  ostrell::test::processPending();

  // The transaction sheet: the proposed mask typed over, Enter.
  window.selections = {selection(9, 4, "AB"), selection(9, 10, "CD")};
  auto* trans = new CTransFieldSheet("Field", parent(), kAdmIndexerAdd, -1);
  ASSERT_TRUE(trans->create());
  trans->Show();
  idle(300);
  auto* mask = dynamic_cast<wxTextCtrl*>(trans->fieldPage()->item(kTrnMask));
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->GetValue(), "@@");
  mask->SetFocus();
  mask->SelectAll();
  // No answers are queued, because no message is expected. If one appears, its text is printed
  // with the mask as it stood, which tells whether the keys arrived.
  ScriptedAnswers quiet;
  ASSERT_TRUE(ostrell::test::typeKeysHeld(mask, {'=', '=', WXK_RETURN}));
  EXPECT_TRUE(quiet.texts().empty()) << mask->GetValue() << (quiet.texts().empty() ? "" : quiet.texts().front());
  idle(100);
  EXPECT_FALSE(trans->IsShown());
  // Entry 0 belongs to the field added just before, so the transaction field is entry 1. The mask
  // == accepts the selected letters as @@ did, and its length of 2 leaves the pieces at 4:5 and
  // 10:11.
  EXPECT_EQ(AdmParms().fields[1].mask, "==");
  EXPECT_EQ(AdmParms().fields[1].offsets, "4:5,10:11");
  trans->Destroy();
  ostrell::test::processPending();
}

}  // namespace
