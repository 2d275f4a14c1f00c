// The report wizard's first four pages and the tree's command that opens
// it, on the fixture archive: the data type and its option text, the
// designed index fields, object indexing, storage and expiration, and the
// three names.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/field_sheet.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/indexer_prop_sheet.h"
#include "tav/admin/line_indexer.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/report_wizard.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/admin/storage_set_dialog.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/tav/admin/admin_client_test.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

using adm_test::idle;

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
namespace aw = adm_wizard;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::ExpectModal;
using ostrell::test::TempDir;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;


// Runs a five-page wizard sheet against an archive written to a temporary directory. The fixture
// logs on and selects the server; a test then either sends the menu command and works inside the
// modal sheet through a callback, or builds a sheet directly without showing it. Tests step with
// Next and Back and read the outcome from the shared AdmWizardState(). Fields go through
// AdmFieldDefinitions() and indexer keywords through AdmParms(), which are shared as well. A new
// wizard starts with fresh field definitions, so a test has to define its fields after the sheet
// is made.
const char* const kSample =
    "1ACCOUNT 4711   STATEMENT\n"
    " LINE ONE\n"
    " TOTAL 99\n";

// The point is relative to the window, while the simulator works in screen coordinates, hence the
// conversion. The idle calls let the program take in the move before the click, and the click
// before the caller checks its effect.
void clickAt(wxWindow* w, wxPoint at) {
  wxUIActionSimulator sim;
  const wxPoint screen = w->ClientToScreen(at);
  sim.MouseMove(screen.x, screen.y);
  idle(100);
  sim.MouseClick();
  idle(300);
}
// Aims at the centre, so a button of 80 by 24 is hit at (40, 12).
void clickMiddle(wxWindow* w) { clickAt(w, wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)); }

// A radio button chosen as a click chooses it.
void choose(ostrell::ui::PropertyPage* page, int id) {
  auto* radio = dynamic_cast<wxRadioButton*>(page->item(id));
  // A failed ASSERT leaves only this helper; the calling test runs on with the radio button
  // unchanged.
  ASSERT_NE(radio, nullptr) << id;
  // SetValue changes the button without sending an event, so the page's handler would not run. The
  // event is therefore built by hand and sent through the button's own handler.
  radio->SetValue(true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, id);
  event.SetEventObject(radio);
  event.SetInt(1);
  radio->GetEventHandler()->ProcessEvent(event);
}

// A field the indexer's field sheet defined for the wizard.
void defineField(int n, const char* dbName, const char* folderName, bool segment = false, bool expiration = false) {
  // The reference points into the shared table, so the change is seen by the wizard at once. The
  // index is not checked, so n must be an existing slot. The range names of the slot are left as
  // they were.
  AdmFieldDefinition& d = AdmFieldDefinitions()[static_cast<size_t>(n)];
  d.dbName = dbName;
  d.displayName = folderName;
  d.segmentDate = segment ? 1 : 0;
  d.expirationDate = expiration ? 1 : 0;
}

std::string option(const std::string& text, const char* key) {
  return QvrOpt_GetText(text.c_str(), "@_FIXED_@", key).value_or("<none>");
}

// Gives each test one server, "Fixture", whose archive lies below dir_. SetUp only declares it;
// the archive is written by startOn, so a test can change the model first.
class ReportWizardTest : public adm_test::AdminClientTest {
 protected:
  void SetUp() override {
    AdminClientTest::SetUp();
    defineLocal("Fixture", dir_ / "archive");
    servers("Fixture");
  }
  // The program on the archive, logged on as the user, the server selected.
  bool startOn(const archive::ArchiveModel& model, const char* userId = archive::kAdminUser,
               const char* password = archive::kAdminPassword) {
    // The archive has to be on disk before the program starts and logs on to it.
    archive::ArchiveBuilder(model).write(dir_ / "archive");
    if (!AdminClientTest::start()) return false;
    // The user and password are placed as if given on the command line, before the logon that uses
    // them. snprintf cuts a longer text to the size of the array and still ends it with a null.
    ClientSwitches.userIdSeen = ClientSwitches.passwordSeen = 1;
    std::snprintf(ClientSwitches.userId, sizeof ClientSwitches.userId, "%s", userId);
    std::snprintf(ClientSwitches.password, sizeof ClientSwitches.password, "%s", password);
    if (tree()->LogonServer("Fixture", 0) != 1) return false;
    // The wizard command works on the selected server, so the selection follows the logon.
    // Handling the pending events lets the commands settle before the caller asks whether they are
    // enabled.
    tree()->treeControl()->SelectItem(tree()->findServerItem("Fixture"));
    ostrell::test::processPending();
    return true;
  }
  bool start() { return startOn(archive::standardArchive()); }
  // Looks the server up by name on each call and keeps no pointer of its own.
  AdmServerNode* node() const { return tree()->FindNode("Fixture"); }

  // The wizard opened by the tree's command; `drive` has it, then it is cancelled.
  int runWizard(const std::function<void(CReportWizardSheet*)>& drive) {
    // The handler is in place before the command is sent, because the sheet opens and closes
    // inside that call. Captured results are therefore complete when runWizard returns.
    ExpectModal modal([&](wxDialog* d) {
      auto* sheet = dynamic_cast<CReportWizardSheet*>(d);
      // A dialog of another kind is cancelled without running drive, so values the callback was to
      // fill keep their initial state.
      if (sheet == nullptr) return static_cast<int>(kIdCancel);
      drive(sheet);
      // A return code of zero means drive left the sheet open; cancelling it here ends the modal
      // loop. A sheet that drive already closed keeps its own result.
      if (sheet->GetReturnCode() == 0) sheet->pressCancel();
      return sheet->GetReturnCode();
    });
    ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdReportWizard);
    // Zero tells the caller that the command opened no dialog, as when the wizard is refused.
    return modal.count();
  }

  // A wizard of its own on the selected server, made but not shown.
  std::unique_ptr<CReportWizardSheet> makeWizard() {
    // As the command does before it opens the wizard.
    if (node()->storageSets.empty()) {
      // The storage page lists what the server node holds, so the sets must be loaded before the
      // sheet is built.
      EXPECT_NE(tree()->LoadCategory(kAdmStorageSets), 0);
    }
    auto sheet = std::make_unique<CReportWizardSheet>(frame(), node());
    // Pages and controls are used right after this by the tests, so Build has to succeed first.
    EXPECT_TRUE(sheet->Build());
    return sheet;
  }
  template <class Page>
  static Page* page(CReportWizardSheet* sheet, int index) {
    // Gives null when the page at the index is not of the requested type.
    return dynamic_cast<Page*>(sheet->page(index));
  }
  // Steps from the start page to the page, with one designed field.
  static void walkTo(CReportWizardSheet* sheet, int index) {
    // The one field is a segment date field, so Next on the start page neither refuses nor asks a
    // question. Fields a test has already defined are kept.
    if (AdmWizardFolderFieldCount() == 0) defineField(0, "acct", "Account", true);
    // Counts from the active page, so it can continue from the middle; a sheet at or past the
    // index does not move. A refused Next ends only this helper, not the calling test.
    for (int i = sheet->activeIndex(); i < index; ++i) ASSERT_TRUE(sheet->pressNext()) << i;
  }
};

// ---- The command ------------------------------------------------------------------------------------------

// The command opens the wizard on the selected server with its title and
// a new report's defaults; without a storage set a system administrator is
// refused, and the command is grey without a logon.
TEST_F(ReportWizardTest, TheCommandOpensTheWizardOrRefusesWithoutStorageSet) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(frame()->commands().isEnabled(adm_ids::kCmdReportWizard));
  std::string title, codePage, delimiter;
  int pages = 0;
  EXPECT_EQ(runWizard([&](CReportWizardSheet* sheet) {
              title = sheet->GetTitle().utf8_string();
              pages = sheet->pageCount();
              // The option text is released when the wizard is cancelled, so its values are copied
              // while the sheet is still open.
              codePage = option(AdmWizardState().options, "CDPG");
              delimiter = option(AdmWizardState().options, "RECDELIM");
              EXPECT_EQ(sheet->activeIndex(), 0);
              EXPECT_TRUE(sheet->page(0)->getCheck(aw::kLineData));
              EXPECT_EQ(sheet->page(4)->templateId(), 185);
              // Each page for a developer to look at.
              defineField(0, "acct", "Account", true);
              // Covers pages 0 to 3; the fifth page is checked only by its template id above.
              for (int i = 0; i < 4; ++i) {
                ASSERT_TRUE(sheet->setActivePage(i));
                ostrell::test::pictureForDeveloper(sheet, "report_wizard_" + std::to_string(i) + ".png");
              }
              sheet->Hide();
            }),
            1);
  EXPECT_EQ(title, "Report Wizard");
  EXPECT_EQ(pages, 5);
  // The records can still be read after the cancel; only the texts the wizard held are gone.
  const ReportWizardState& st = AdmWizardState();
  EXPECT_EQ(st.server, node());
  EXPECT_EQ(st.app.docType, 'L');
  EXPECT_EQ(st.app.compObjSize, 102400u);
  EXPECT_EQ(st.group.type, 0x11);
  EXPECT_EQ(st.group.expireType, 'S');
  EXPECT_EQ(st.group.mgrtCacheDate, 0xFFFFFFFFu);
  EXPECT_EQ(st.folder.perm.hits, 0xFFFFFFFFu);
  EXPECT_EQ(codePage, "500");
  EXPECT_EQ(delimiter, "0A");
  // Cancelling released the texts the wizard held.
  EXPECT_TRUE(st.options.empty());

  tree()->LogoffServer();
  ostrell::test::processPending();
  EXPECT_FALSE(frame()->commands().isEnabled(adm_ids::kCmdReportWizard));
}

// The standard user is a system administrator here. With the sets removed the command shows one
// message and opens no sheet, so the callback stays empty and the count is 0.
TEST_F(ReportWizardTest, AServerWithoutStorageSetRefusesASystemAdministrator) {
  archive::ArchiveModel model = archive::standardArchive();
  model.storageSets.clear();
  ASSERT_TRUE(startOn(model));
  // The answer must be waiting before the command is sent, since the message box comes up inside
  // it.
  ScriptedAnswers answers({kIdOk});
  EXPECT_EQ(runWizard([](CReportWizardSheet*) {}), 0);
  ASSERT_EQ(answers.texts().size(), 1u);
  EXPECT_NE(answers.texts()[0].find("no storage set"), std::string::npos) << answers.texts()[0];
}

// ---- Start page -------------------------------------------------------------------------------------------

// Line and AFP data switch the data type, CONVERT and the option text; the
// indexer's line-data keywords become the option text's format.
TEST_F(ReportWizardTest, TheStartPageSwitchesDataTypeAndTakesTheIndexerFormat) {
  ASSERT_TRUE(start());
  auto sheet = makeWizard();
  auto* start = page<CStartPage>(sheet.get(), 0);
  ReportWizardState& st = AdmWizardState();

  // Each choice rewrites both texts: AFP data gives code page 850, no line count and CONVERT=YES,
  // and line data goes back to CONVERT=NO with CPGID=500.
  choose(start, aw::kAfpData);
  EXPECT_EQ(st.app.docType, 'A');
  EXPECT_EQ(option(st.options, "CDPG"), "850");
  EXPECT_EQ(option(st.options, "LNCT"), "<none>");
  ASSERT_TRUE(st.indexer.has_value());
  EXPECT_NE(st.indexer->find("CONVERT=YES"), std::string::npos) << *st.indexer;
  // The application record has to follow the wizard's indexer text whenever that text is rebuilt.
  EXPECT_EQ(st.app.indexer, st.indexer->c_str());

  choose(start, aw::kLineData);
  EXPECT_EQ(st.app.docType, 'L');
  EXPECT_NE(st.indexer->find("CONVERT=NO"), std::string::npos) << *st.indexer;
  EXPECT_NE(st.indexer->find("CPGID=500"), std::string::npos);
  EXPECT_NE(st.indexer->find("CCTYPE=A"), std::string::npos);

  // The file format decides three options. "RECORD,80" gives RECFM F, LRECL 80 and an empty
  // delimiter; "record" without a length gives V and keeps the 133 set beforehand. STREAM gives D
  // and takes the delimiter from NEWLINE, such as 0D0A. Without NEWLINE the delimiter follows the
  // code page: 0A for 850, and 25, the EBCDIC line feed, for 500.
  struct Case {
    const char *cc, *ccType, *cpgid, *lineCnt, *trc, *prMode, *fileFormat;
    // Case does not matter and unknown values fall back: CCTYPE "m" becomes MACH and "Z" becomes
    // ANSI, while PRMODE "sosi2" becomes SOSI2 and "X" becomes NONE. CC=NO gives NONE whatever the
    // type, and an empty line count gives 0.
    const char *wantCc, *wantCdpg, *wantLnct, *wantTrc, *wantPr, *wantRecfm, *wantLrecl, *wantDelim;
  } cases[] = {
      {"NO", "", "500", "", "NO", "", "STREAM,(NEWLINE=X'0D0A')", "NONE", "500", "0", "0", "NONE", "D", "133", "0D0A"},
      {"YES", "m", "37", "60", "YES", "sosi2", "RECORD,80", "MACH", "37", "60", "1", "SOSI2", "F", "80", ""},
      {"YES", "A", "850", "", "NO", "X", "record", "ANSI", "850", "0", "0", "NONE", "V", "133", ""},
      {"YES", "Z", "850", "", "NO", "", "STREAM", "ANSI", "850", "0", "0", "NONE", "D", "133", "0A"},
      {"YES", "A", "500", "", "NO", "", "STREAM", "ANSI", "500", "0", "0", "NONE", "D", "133", "25"},
  };
  for (const Case& c : cases) {
    // Each case starts from the same options, line count 0 and record length 133; otherwise the
    // LRECL of 80 from the second case could carry over into the third.
    st.options = AdmWizardAfpOptions();
    QvrOpt_SetLineCount(st.options, 0);
    st.recordLength = 133;
    const std::pair<int, const char*> values[] = {{kAdmKwCc, c.cc},       {kAdmKwCcType, c.ccType}, {kAdmKwCpgid, c.cpgid},
                                                  {kAdmKwLineCnt, c.lineCnt}, {kAdmKwTrc, c.trc},   {kAdmKwPrMode, c.prMode},
                                                  {kAdmKwFileFormat, c.fileFormat}};
    // Only these seven keywords are set; the others in AdmParms() keep what they held.
    for (auto [kw, v] : values) AdmParms().values[static_cast<size_t>(kw)] = v;
    AdmIndexerParmsToOptions();
    SCOPED_TRACE(c.fileFormat);
    EXPECT_EQ(option(st.options, "CC"), c.wantCc);
    EXPECT_EQ(option(st.options, "CDPG"), c.wantCdpg);
    EXPECT_EQ(option(st.options, "LNCT"), c.wantLnct);
    EXPECT_EQ(option(st.options, "TRC"), c.wantTrc);
    EXPECT_EQ(option(st.options, "PR"), c.wantPr);
    EXPECT_EQ(option(st.options, "RECFM"), c.wantRecfm);
    EXPECT_EQ(option(st.options, "LRECL"), c.wantLrecl);
    EXPECT_EQ(option(st.options, "RECDELIM"), c.wantDelim);
    EXPECT_EQ(st.app.options, st.options.c_str());
  }
}

// Designing on a sample runs the graphical indexer with the wizard's data
// format; its saved text becomes the application's, and a CONVERT=YES it
// saved turns the report into AFP data.
TEST_F(ReportWizardTest, DesigningOnASampleTakesTheIndexerText) {
  ASSERT_TRUE(start());
  auto sheet = makeWizard();
  auto* start = page<CStartPage>(sheet.get(), 0);
  ReportWizardState& st = AdmWizardState();
  const std::string path = dir_.write("sample.txt", kSample).string();

  // Runs one whole design round: the sample file is picked, the parameter sheet accepted, the
  // callback does the user's work in the indexer, and the changes are kept. Returns the format,
  // code page and CONVERT value the indexer was opened with.
  auto design = [&](const std::function<void()>& inIndexer) {
    ostrell::ui::ScriptedFileAnswers files;
    files.push(path);
    ScriptedAnswers boxes({kIdYes});
    std::string handed;
    int indexers = 0;
    ExpectModal modal([&](wxDialog* d) {
      if (auto* parms = dynamic_cast<CIndxrPropSheet*>(d)) {
        ostrell::test::pressButton(parms, kIdOk);
        // If OK is refused the sheet has no return code yet; cancel is returned then, so the round
        // still ends and the indexer count below fails.
        return parms->GetReturnCode() != 0 ? parms->GetReturnCode() : static_cast<int>(kIdCancel);
      }
      auto* indexer = dynamic_cast<CLineIndexerDlg*>(d);
      if (indexer == nullptr) return static_cast<int>(kIdCancel);
      ++indexers;
      EXPECT_TRUE(indexer->DefinesDatabaseFields());
      // Taken before the callback runs, since the callback may change these same keywords.
      handed = AdmParms().values[kAdmKwFileFormat] + "|" + AdmParms().values[kAdmKwCpgid] + "|" +
               AdmParms().values[kAdmKwConvert];
      inIndexer();
      // Closing with OK brings up the question about keeping the changes, answered by the single
      // Yes in boxes.
      EXPECT_TRUE(indexer->ConfirmClose(kIdOk));
      return indexer->GetReturnCode();
    });
    start->OnDesign();
    EXPECT_EQ(indexers, 1);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Do you want to keep the changes to the indexer parameters?"}));
    return handed;
  };

  // The first design: the wizard's stream format with code page 500.
  EXPECT_EQ(design([] { defineField(0, "acct", "Account"); }), "STREAM,(NEWLINE=X'0A')|500|NO");
  EXPECT_TRUE(st.sampleDefined);
  EXPECT_EQ(st.app.docType, 'L');
  ASSERT_TRUE(st.indexer.has_value());
  // The wizard asked for no object indexing here; the line comes with the text the indexer saves.
  EXPECT_NE(st.indexer->find("INDEXOBJ=GROUP"), std::string::npos) << *st.indexer;
  EXPECT_EQ(option(st.options, "CDPG"), "500");
  // The definition made inside the indexer has to outlast its dialog, as the later pages work from
  // it.
  EXPECT_EQ(AdmFieldDefinitions()[0].dbName, "acct");

  // A line count and shift mode chosen in the indexer land in the option text.
  design([] {
    // The value comes first and the keyword second.
    AdmSetIndexerParm("60", kAdmKwLineCnt);
    AdmSetIndexerParm("SOSI1", kAdmKwPrMode);
  });
  EXPECT_EQ(option(st.options, "LNCT"), "60");
  EXPECT_EQ(option(st.options, "PR"), "SOSI1");
  EXPECT_NE(st.indexer->find("LINECNT=60"), std::string::npos) << *st.indexer;

  // CONVERT=YES saved on line data: the page turns to AFP data.
  design([] { AdmSetIndexerParm("YES", kAdmKwConvert); });
  EXPECT_EQ(st.app.docType, 'A');
  EXPECT_TRUE(start->getCheck(aw::kAfpData));
  // The code page is replaced, but a line count of 0 is present here, unlike after a plain click
  // on AFP data, where LNCT is missing.
  EXPECT_EQ(option(st.options, "CDPG"), "850");
  EXPECT_EQ(option(st.options, "LNCT"), "0");
}

// The wizard adds an application, so the indexer offers CONVERT to change
// also after an application was opened for update earlier in the session;
// YES chosen with a click turns the report into AFP data.
TEST_F(ReportWizardTest, AfterAnApplicationUpdateTheIndexerStillOffersConvert) {
  ASSERT_TRUE(start());
  // Sets the shared sheet mode an earlier update would leave behind, before the wizard is made.
  AdmApplSheetMode() = kAdmSheetUpdate;
  auto sheet = makeWizard();
  auto* start = page<CStartPage>(sheet.get(), 0);
  const std::string path = dir_.write("sample.txt", kSample).string();
  ostrell::ui::ScriptedFileAnswers files;
  files.push(path);
  ScriptedAnswers boxes({kIdYes});
  bool offered = false;
  ExpectModal modal([&](wxDialog* d) {
    if (auto* parms = dynamic_cast<CIndxrPropSheet*>(d)) {
      auto* convert = dynamic_cast<wxChoice*>(parms->formatPage()->item(adm_ids::kFmtConvert));
      EXPECT_NE(convert, nullptr);
      if (convert == nullptr) return static_cast<int>(kIdCancel);
      // Read before the test touches the choice, so it shows the state the indexer itself offered.
      offered = convert->IsEnabled();
      convert->SetSelection(0);
      // SetSelection sends no event, so the page learns of the new CONVERT value only through this
      // one.
      wxCommandEvent e(wxEVT_CHOICE, adm_ids::kFmtConvert);
      e.SetEventObject(convert);
      e.SetInt(0);
      parms->formatPage()->GetEventHandler()->ProcessEvent(e);
      ostrell::test::pressButton(parms, kIdOk);
      return parms->GetReturnCode() != 0 ? parms->GetReturnCode() : static_cast<int>(kIdCancel);
    }
    auto* indexer = dynamic_cast<CLineIndexerDlg*>(d);
    if (indexer == nullptr) return static_cast<int>(kIdCancel);
    defineField(0, "acct", "Account");
    EXPECT_TRUE(indexer->ConfirmClose(kIdOk));
    return indexer->GetReturnCode();
  });
  start->OnDesign();
  // The mode is shared by the whole program and would reach later tests if it were left on update.
  AdmApplSheetMode() = kAdmSheetAdd;
  EXPECT_TRUE(offered);
  EXPECT_EQ(AdmWizardState().app.docType, 'A');
  EXPECT_TRUE(start->getCheck(aw::kAfpData));
}

// Leaving the start page needs a designed field; without a segment date
// field the question comes until it is answered Yes, and either answer
// moves on.
TEST_F(ReportWizardTest, LeavingTheStartPageNeedsFieldsAndAsksForTheSegmentField) {
  ASSERT_TRUE(start());
  auto sheet = makeWizard();
  ReportWizardState& st = AdmWizardState();
  {
    // With no field defined, Next shows one message and stays on page 0. The block ends the
    // scripted answers before the visits below set up their own.
    ScriptedAnswers answers({kIdOk});
    EXPECT_FALSE(sheet->pressNext());
    EXPECT_EQ(sheet->activeIndex(), 0);
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_EQ(answers.texts()[0], "Define at least one database field for the application group.");
  }
  // An expiration date field does not count as the segment date field, so the question still
  // comes.
  defineField(0, "acct", "Account", false, true);
  // The second definition is a range: two database names and two folder names in one slot.
  AdmFieldDefinitions()[1].dbName = "span_from";
  AdmFieldDefinitions()[1].rangeDbName = "span_to";
  AdmFieldDefinitions()[1].rangeDisplayName1 = "From";
  AdmFieldDefinitions()[1].rangeDisplayName2 = "To";
  // After No the question returns on the next visit; after Yes it does not. The Ok of the third
  // visit is there only to fill the script and is never used.
  struct Visit {
    int answer;
    int questions;
  } visits[] = {{kIdNo, 1}, {kIdYes, 1}, {kIdOk, 0}};
  for (const Visit& v : visits) {
    ScriptedAnswers answers({v.answer});
    EXPECT_TRUE(sheet->pressNext());
    EXPECT_EQ(sheet->activeIndex(), 1);
    EXPECT_EQ(static_cast<int>(answers.asked().size()), v.questions);
    // Back to the start page, so that the next visit leaves it again.
    EXPECT_TRUE(sheet->pressBack());
  }
  EXPECT_EQ(st.folderFieldCount, 4);
  EXPECT_EQ(st.usage16, 1);
  // A segment date field asks nothing on a new wizard.
  sheet.reset();
  // The old sheet is gone before this one is made, because both work on the same wizard state. The
  // Yes given earlier is not carried over, as usage16 is 0 again at the end.
  sheet = makeWizard();
  defineField(0, "acct", "Account", true);
  ScriptedAnswers none;
  EXPECT_TRUE(sheet->pressNext());
  EXPECT_TRUE(none.asked().empty());
  EXPECT_EQ(AdmWizardState().usage16, 0);
}

// ---- General page -----------------------------------------------------------------------------------------

TEST_F(ReportWizardTest, TheGeneralPageChecksTheObjectSizeAndRewritesIndexObj) {
  ASSERT_TRUE(start());
  auto sheet = makeWizard();
  ReportWizardState& st = AdmWizardState();
  // Planted directly, with a trailing comment and its neighbours, to show that the whole INDEXOBJ
  // line is replaced while the other lines and the line ends stay.
  st.indexer = "CPGID=500\r\nINDEXOBJ=GROUP   /* old */\r\nTRC=NO\r\n";
  walkTo(sheet.get(), 1);
  auto* general = sheet->page(1);
  // Indexing by group is the default, and the size can be typed only for indexing all objects.
  EXPECT_FALSE(general->item(aw::kObjectSize)->IsEnabled());
  choose(general, aw::kIndexAll);
  EXPECT_TRUE(general->item(aw::kObjectSize)->IsEnabled());
  EXPECT_TRUE(general->item(aw::kObjectSizeLabel)->IsEnabled());
  // The accepted range is 1 to 1023: 0 and 1024 lie just outside, and an empty text or "1x" is not
  // a number.
  struct Case {
    const char* size;
    bool accepted;
  } cases[] = {{"0", false}, {"1024", false}, {"", false}, {"1x", false}, {"1", true}, {"1023", true}};
  for (const Case& c : cases) {
    ScriptedAnswers answers({kIdOk});
    general->setText(aw::kObjectSize, c.size);
    EXPECT_EQ(sheet->pressNext(), c.accepted) << c.size;
    EXPECT_EQ(answers.texts().size(), c.accepted ? 0u : 1u) << c.size;
    if (c.accepted) {
      EXPECT_EQ(st.app.compObjSize, static_cast<uint32_t>(std::atoi(c.size)));
      EXPECT_EQ(*st.indexer, "CPGID=500\r\nINDEXOBJ=ALL\r\nTRC=NO\r\n");
      // The next case has to leave the general page again.
      ASSERT_TRUE(sheet->pressBack());
    } else {
      // After a refusal the size has the focus, ready to be corrected.
      EXPECT_EQ(wxWindow::FindFocus(), general->item(aw::kObjectSize));
    }
  }
  // By group again: the size emptied, the line and the size back.
  choose(general, aw::kIndexByGroup);
  EXPECT_EQ(general->getText(aw::kObjectSize), "");
  EXPECT_FALSE(general->item(aw::kObjectSize)->IsEnabled());
  choose(general, aw::kAnnotations);
  ASSERT_TRUE(sheet->pressNext());
  EXPECT_EQ(*st.indexer, "CPGID=500\r\nINDEXOBJ=GROUP\r\nTRC=NO\r\n");
  // Going back to groups restores the default of a new report, not the 1023 accepted last.
  EXPECT_EQ(st.app.compObjSize, 102400u);
  EXPECT_EQ(st.group.annType, 'Y');
  // A text without the line stays as it is.
  std::string text = "CPGID=500\r\n";
  // The function only replaces an existing line; it never adds one.
  AdmWizardSetIndexObj(text, "INDEXOBJ=ALL");
  EXPECT_EQ(text, "CPGID=500\r\n");
}

// ---- Storage page -----------------------------------------------------------------------------------------

TEST_F(ReportWizardTest, TheStoragePageMatchesExpirationToTheExpirationField) {
  ASSERT_TRUE(start());
  auto sheet = makeWizard();
  ReportWizardState& st = AdmWizardState();
  walkTo(sheet.get(), 2);
  auto* storage = sheet->page(2);
  auto* sets = dynamic_cast<wxChoice*>(storage->item(aw::kStorageSet));
  ASSERT_NE(sets, nullptr);
  // The loop below compares with the first set, so the list must not be empty.
  ASSERT_FALSE(node()->storageSets.empty());
  EXPECT_EQ(static_cast<size_t>(sets->GetCount()), node()->storageSets.size());
  EXPECT_EQ(sets->GetSelection(), 0);
  EXPECT_TRUE(storage->getCheck(aw::kExpireSegment));
  // The button for a new set is shown only when the server has none.
  EXPECT_FALSE(storage->item(aw::kNewStorageSet)->IsShown());

  const std::string noSet = "Choose a storage set for the application group.";
  const std::string needField = "A field must be the expiration date field when documents expire by document.";
  const std::string needDocument = "Documents must expire by document when a field is the expiration date field.";
  // The storage set is checked first: the steps without a selection also break the expiration rule
  // but report the missing set. That check holds in both directions, while the expiration checks
  // apply to Next only.
  struct Step {
    bool expirationField;
    int expire;
    bool forward;
    bool select;
    std::string message;  // empty: the page is left
  } steps[] = {
      {false, aw::kExpireDocument, true, true, needField},
      {true, aw::kExpireSegment, true, true, needDocument},
      {true, aw::kExpireLoad, true, true, needDocument},
      {false, aw::kExpireDocument, true, false, noSet},
      {false, aw::kExpireDocument, false, false, noSet},
      // Back skips the expiration checks.
      {false, aw::kExpireDocument, false, true, ""},
      {false, aw::kExpireLoad, true, true, ""},
      {true, aw::kExpireDocument, true, true, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.message + (s.forward ? " forward" : " back"));
    // The definition is changed directly between steps, so the page has to read it when it is
    // left, not when it is opened.
    AdmFieldDefinitions()[0].expirationDate = s.expirationField ? 1 : 0;
    choose(storage, s.expire);
    sets->SetSelection(s.select ? 0 : wxNOT_FOUND);
    ScriptedAnswers answers({kIdOk});
    const bool left = s.forward ? sheet->pressNext() : sheet->pressBack();
    EXPECT_EQ(left, s.message.empty());
    EXPECT_EQ(answers.texts().empty() ? "" : answers.texts()[0], s.message);
    // A refused Next must not leave the forward mark set, or a following Back could be taken for a
    // Next.
    EXPECT_FALSE(st.storageForward && !left);
    if (!left) continue;
    EXPECT_EQ(st.group.sid, node()->storageSets[0].sid);
    // The expiration choice is stored as a letter: A by document, L by load, S by segment.
    const char letter = s.expire == aw::kExpireDocument ? 'A' : s.expire == aw::kExpireLoad ? 'L' : 'S';
    EXPECT_EQ(st.group.expireType, letter);
    EXPECT_EQ(AdmExpiresByDateField(), letter == 'A');
    // The page was left forwards or backwards, so it is made active again by its index.
    ASSERT_TRUE(sheet->setActivePage(2));
  }
}

// A server without a storage set (an administrator who is not the system
// administrator may still run the wizard) offers a new one, which the list
// then holds.
TEST_F(ReportWizardTest, ANewStorageSetIsOfferedWhenTheServerHasNone) {
  archive::ArchiveModel model = archive::standardArchive();
  model.storageSets.clear();
  // Only this user's rights change. The same empty archive refuses the standard user in the
  // earlier test, so the changed value is what lets the wizard open.
  for (archive::UserDef& u : model.users)
    if (u.name == archive::kAdminUser) u.admin = 0x10;
  ASSERT_TRUE(startOn(model));
  ASSERT_TRUE(frame()->commands().isEnabled(adm_ids::kCmdReportWizard));
  std::vector<std::string> listed;
  bool offered = false;
  EXPECT_EQ(runWizard([&](CReportWizardSheet* sheet) {
              walkTo(sheet, 2);
              auto* storage = sheet->page(2);
              offered = storage->item(aw::kNewStorageSet)->IsShown();
              ostrell::test::pictureForDeveloper(sheet, "report_wizard_new_set.png");
              // A second handler inside the wizard's own callback, for the dialog that the button
              // opens on top of the sheet.
              ExpectModal dialog([&](wxDialog* d) {
                EXPECT_NE(dynamic_cast<CStorageSetDlg*>(d), nullptr);
                // What OK leaves behind: the set on the server's list.
                AdmStorageSetNode set;
                // The dialog is not filled in; the set is put on the node's list as OK would leave
                // it, and the page must read the list again afterwards.
                set.sid = 9;
                set.name = "Fresh set";
                node()->storageSets.push_back(set);
                return kIdOk;
              });
              ostrell::test::pressButton(storage, aw::kNewStorageSet);
              auto* sets = dynamic_cast<wxChoice*>(storage->item(aw::kStorageSet));
              for (unsigned i = 0; i < sets->GetCount(); ++i) listed.push_back(sets->GetString(i).utf8_string());
              // The new set is selected without a further click, so Next passes and stores its id
              // 9.
              EXPECT_EQ(sets->GetSelection(), 0);
              ScriptedAnswers none;
              EXPECT_TRUE(sheet->pressNext());
              EXPECT_EQ(AdmWizardState().group.sid, 9u);
            }),
            1);
  EXPECT_TRUE(offered);
  EXPECT_EQ(listed, (std::vector<std::string>{"Fresh set"}));
}

// ---- Names page -------------------------------------------------------------------------------------------

// The checks run in order, each message with its control focused; the
// names go into the three records.
TEST_F(ReportWizardTest, TheNamesPageChecksTheNamesInOrder) {
  ASSERT_TRUE(start());
  auto sheet = makeWizard();
  walkTo(sheet.get(), 3);
  auto* names = sheet->page(3);
  // With copying on, setting the application name could overwrite the group and folder names a
  // step is about to test.
  names->setCheck(aw::kCopyToGroup, false);
  names->setCheck(aw::kCopyToFolder, false);
  // An empty message means the wording is not compared, only that one box appears and which
  // control has the focus. "a%b" with empty group and folder names stops at the application name,
  // so the order is application, group, folder. The reserved name is matched in either case, and
  // the message repeats it as typed.
  struct Step {
    std::string app, group, folder;
    std::string message;
    int focus;
  } steps[] = {
      {"", "g", "f", "Enter a name for the application.", aw::kApplName},
      {"   ", "g", "f", "Enter a name for the application.", aw::kApplName},
      {"a%b", "", "", "", aw::kApplName},
      {"a", "  ", "f", "Enter a name for the application group.", aw::kGroupName},
      {"a", "*Unassigned", "f", "*Unassigned is a reserved name.", aw::kGroupName},
      {"a", "*UNASSIGNED", "", "*UNASSIGNED is a reserved name.", aw::kGroupName},
      {"a", "g'1", "", "", aw::kGroupName},
      {"a", "g", "", "Enter a name for the folder.", aw::kFolderName},
      {"a", "g", "f_1", "", aw::kFolderName},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.app + "/" + s.group + "/" + s.folder);
    names->setText(aw::kApplName, s.app);
    names->setText(aw::kGroupName, s.group);
    names->setText(aw::kFolderName, s.folder);
    ScriptedAnswers answers({kIdOk});
    EXPECT_FALSE(sheet->pressNext());
    ASSERT_EQ(answers.texts().size(), 1u);
    if (!s.message.empty()) {
      EXPECT_EQ(answers.texts()[0], s.message);
    }
    EXPECT_EQ(wxWindow::FindFocus(), names->item(s.focus));
  }
  names->setText(aw::kApplName, "Statements");
  names->setText(aw::kGroupName, "Statement group");
  names->setText(aw::kFolderName, "Statement search");
  // No answer is prepared, because valid names must pass without a message.
  ScriptedAnswers none;
  EXPECT_TRUE(sheet->pressNext());
  EXPECT_EQ(sheet->activeIndex(), 4);
  const ReportWizardState& st = AdmWizardState();
  EXPECT_STREQ(st.app.name, "Statements");
  EXPECT_STREQ(st.group.name, "Statement group");
  EXPECT_STREQ(st.folder.name, "Statement search");
}

// The folder name follows the group name, not the application name. With the group copy off,
// "Payroll 3" changes neither of them; "Wages" typed as the group then reaches the folder.
TEST_F(ReportWizardTest, TypingANameCopiesItWhileTheBoxesAreChecked) {
  ASSERT_TRUE(start());
  auto sheet = makeWizard();
  walkTo(sheet.get(), 3);
  auto* names = sheet->page(3);
  EXPECT_TRUE(names->getCheck(aw::kCopyToGroup));
  EXPECT_TRUE(names->getCheck(aw::kCopyToFolder));
  auto* app = dynamic_cast<wxTextCtrl*>(names->item(aw::kApplName));
  auto* group = dynamic_cast<wxTextCtrl*>(names->item(aw::kGroupName));
  // SetValue on a text control sends a text event, which is what starts the copying.
  app->SetValue("Payroll");
  EXPECT_EQ(names->getText(aw::kGroupName), "Payroll");
  EXPECT_EQ(names->getText(aw::kFolderName), "Payroll");
  names->setCheck(aw::kCopyToFolder, false);
  app->SetValue("Payroll 2");
  EXPECT_EQ(names->getText(aw::kGroupName), "Payroll 2");
  EXPECT_EQ(names->getText(aw::kFolderName), "Payroll");
  names->setCheck(aw::kCopyToFolder, true);
  names->setCheck(aw::kCopyToGroup, false);
  // Nothing typed in the group name: the folder name stays.
  app->SetValue("Payroll 3");
  EXPECT_EQ(names->getText(aw::kGroupName), "Payroll 2");
  EXPECT_EQ(names->getText(aw::kFolderName), "Payroll");
  group->SetValue("Wages");
  EXPECT_EQ(names->getText(aw::kFolderName), "Wages");
}

// ---- Keys and clicks --------------------------------------------------------------------------------------

// The main path as a user takes it: the wizard from the menu command,
// AFP data clicked, Next clicked, the object choice and size by click and
// keys, storage as offered, the names typed.
TEST_F(ReportWizardTest, TheWizardIsWalkedByKeysAndClicks) {
  ASSERT_TRUE(start());
  // Simulated clicks land on the real screen, so the main window has to be visible first.
  frame()->Show();
  idle(200);
  ScriptedAnswers none;
  std::string group, folder;
  // Stays -1 if the callback stops early, so the check after the run fails as well.
  int page = -1;
  runWizard([&](CReportWizardSheet* sheet) {
    sheet->Show();
    idle(300);
    // The definitions are fresh in a new wizard: the field comes back as
    // the indexer would leave it.
    defineField(0, "acct", "Account", true);
    auto* start = sheet->page(0);
    clickMiddle(start->item(aw::kAfpData));
    EXPECT_TRUE(start->getCheck(aw::kAfpData));
    EXPECT_EQ(AdmWizardState().app.docType, 'A');
    clickMiddle(sheet->FindWindow(wxID_FORWARD));
    // A failed ASSERT leaves only the callback; runWizard then cancels the sheet.
    ASSERT_EQ(sheet->activeIndex(), 1);
    auto* general = sheet->page(1);
    clickMiddle(general->item(aw::kIndexAll));
    EXPECT_TRUE(general->item(aw::kObjectSize)->IsEnabled());
    clickMiddle(general->item(aw::kObjectSize));
    // Types into the control focused by the click just before; 500 lies within the accepted 1 to
    // 1023.
    EXPECT_TRUE(ostrell::test::typeKeysHeld(general->item(aw::kObjectSize), {'5', '0', '0'}));
    clickMiddle(sheet->FindWindow(wxID_FORWARD));
    ASSERT_EQ(sheet->activeIndex(), 2);
    EXPECT_EQ(AdmWizardState().app.compObjSize, 500u);
    // Nothing is touched on the storage page: the first set and expiration by segment are already
    // chosen and agree with the field.
    clickMiddle(sheet->FindWindow(wxID_FORWARD));
    ASSERT_EQ(sheet->activeIndex(), 3);
    auto* names = sheet->page(3);
    clickMiddle(names->item(aw::kApplName));
    EXPECT_TRUE(ostrell::test::typeKeysHeld(names->item(aw::kApplName), {'p', 'a', 'y'}));
    // Only the application name was typed; both copy boxes are checked in a new wizard, so the
    // other two fill themselves.
    group = names->getText(aw::kGroupName);
    folder = names->getText(aw::kFolderName);
    clickMiddle(sheet->FindWindow(wxID_FORWARD));
    // Noted before Back is clicked, which returns to the names page.
    page = sheet->activeIndex();
    clickMiddle(sheet->FindWindow(wxID_BACKWARD));
    EXPECT_EQ(sheet->activeIndex(), 3);
  });
  EXPECT_EQ(group, "pay");
  EXPECT_EQ(folder, "pay");
  EXPECT_EQ(page, 4);
  // The name was stored when Next left the page, and stays in the record after Back and the
  // cancel.
  EXPECT_STREQ(AdmWizardState().app.name, "pay");
}

}  // namespace
