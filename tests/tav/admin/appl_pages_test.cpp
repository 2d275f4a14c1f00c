// The application sheet's view information, load information and print
// options pages under a display: the values each refuses, what each writes
// into the option text and the load text, and what the sheet then sends to
// the archive peer; each page also driven by keys and clicks.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/appl_pages.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/choose_group_dialog.h"
#include "tav/admin/field_helpers.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/request_headers.h"
#include "tav/cs/wire/server_records.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/admin_client_test.h"

namespace {

using adm_test::idle;

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using namespace adm_ids;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::ExpectModal;
using ostrell::test::TempDir;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::ScriptedAnswers;

// The command id that the update test sends to the main frame. It acts on the selected row of the
// application list, so showApplications and selectRow must run before it.
constexpr int kUpdate = 32;

// The simulator moves the real pointer, so a point inside the window is first turned into screen
// coordinates. The pauses after the move and after the click let the window take in one step
// before the next follows.
void click(wxWindow* window, wxPoint at) {
  const wxPoint screen = window->ClientToScreen(at);
  wxUIActionSimulator().MouseMove(screen.x, screen.y);
  idle(100);
  wxUIActionSimulator().MouseClick();
  idle(200);
}

// A failed ASSERT here leaves this helper alone and the calling test runs on, so a missing control
// shows up as this failure and then as whatever the unclicked control leads to.
void clickMiddle(wxWindow* window) {
  ASSERT_NE(window, nullptr);
  click(window, wxPoint(window->GetSize().x / 2, window->GetSize().y / 2));
}

// A radio button clicked as the page's handlers see it.
void pressRadio(ostrell::ui::PropertyPage* page, int id) {
  // The control is looked up on the page by its id and must really be a radio button. A wrong id
  // ends the helper before the event is built, so the page's state stays as it was.
  auto* r = dynamic_cast<wxRadioButton*>(page->item(id));
  ASSERT_NE(r, nullptr);
  // In wxWidgets, setting the value by code sends no event. The event is therefore built by hand
  // and given to the page, whose handler has run by the time ProcessEvent returns, so callers may
  // check the result at once.
  r->SetValue(true);
  wxCommandEvent e(wxEVT_RADIOBUTTON, id);
  e.SetEventObject(r);
  e.SetInt(1);
  page->GetEventHandler()->ProcessEvent(e);
}

// Works as pressRadio does: SetSelection alone raises no event, so the page would not learn of the
// choice. The entry is an index into the list, and -1 from typeEntry would clear the selection
// instead of choosing something.
void chooseEntry(ostrell::ui::PropertyPage* page, int id, int entry) {
  auto* c = dynamic_cast<wxChoice*>(page->item(id));
  ASSERT_NE(c, nullptr);
  c->SetSelection(entry);
  wxCommandEvent e(wxEVT_CHOICE, id);
  e.SetEventObject(c);
  e.SetInt(entry);
  page->GetEventHandler()->ProcessEvent(e);
}

// Turns a data type letter into its place in the offered list, on the rule that the page's choice
// shows the types in that same order. A type that is not offered gives -1.
int typeEntry(char type) {
  const std::vector<char>& offered = AdmOfferedDataTypes();
  for (size_t i = 0; i < offered.size(); ++i)
    if (offered[i] == type) return static_cast<int>(i);
  return -1;
}

// Finds a page by its address, because setActivePage and activeIndex work with positions. A page
// the sheet does not hold gives -1. The tests treat index 0 as the general page and switch to it
// to make the current page check and write its values.
int pageIndex(CApplSheet* sheet, ostrell::ui::PropertyPage* page) {
  for (int i = 0; i < sheet->pageCount(); ++i)
    if (sheet->page(i) == page) return i;
  return -1;
}

// The text of the latest message box, or an empty string when none was shown. That lets the tables
// of cases use an empty message for an accepted value and compare it the same way as a refusal.
std::string lastAnswer(const ScriptedAnswers& answers) {
  return answers.texts().empty() ? std::string() : answers.texts().back();
}

// Reads a key of the fixed section. A key that is missing gives "(none)", while one stored without
// a value gives "", so a check against "" also proves that the key is still in the text.
std::string fixedValue(const std::string& text, const char* key) {
  return QvrOpt_GetText(text.c_str(), "@_FIXED_@", key).value_or("(none)");
}

// The tests run against two servers with the same content: Fixture, a local archive on disk, and
// Remote, which is reached through the peer. Tests of the pages alone use the first; tests of what
// is sent use the second and read it back with reread and applNamed.
class ApplPagesTest : public adm_test::AdminClientTest {
 protected:
  void SetUp() override {
    AdminClientTest::SetUp();
    // One model feeds both the archive on disk and the peer, so it must be complete, added alias
    // included, before it is written and before the peer starts.
    archive::ArchiveModel m = archive::standardArchive();
    for (archive::AppGroupDef& g : m.appGroups)
      if (g.name == "Invoices") g.fields[5].aliases.push_back({"Scanned invoice", "INVSCN"});
    archive::ArchiveBuilder(m).write(dir_ / "archive");
    startPeer(m);
    // The braces zero the members not set here. The id 7 comes back in the test of a new
    // application, where choosing "Hall printer" by name must send 7.
    QvrPrinterInfo printer{};
    printer.pid = 7;
    std::snprintf(printer.name, sizeof printer.name, "Hall printer");
    printer.kind = 'P';
    peer_->addPrinter(printer);
    // Both servers are defined and listed before start(), and the peer must be running already
    // because its port goes into the definition of Remote.
    defineLocal("Fixture", dir_ / "archive");
    defineRemote("Remote", peer_->port());
    servers("Fixture,Remote");
    ASSERT_TRUE(start());
  }
  // Selecting the category in the tree fills the list beside it. The pending events are processed
  // before returning, so the rows are there for selectRow.
  void showApplications(const std::string& server) {
    wxTreeItemId item = tree()->findChild(tree()->findServerItem(server), kAdmApplications);
    ASSERT_TRUE(item.IsOk());
    tree()->treeControl()->SelectItem(item);
    ostrell::test::processPending();
  }
  // The printers category listed: the server's printers are then known.
  void listPrinters(const std::string& server) {
    wxTreeItemId item = tree()->findChild(tree()->findServerItem(server), kAdmPrinters);
    ASSERT_TRUE(item.IsOk());
    tree()->treeControl()->SelectItem(item);
    ostrell::test::processPending();
  }
  void selectRow(const std::string& name) {
    CAdminListView* list = CAdminListView::Instance();
    // The selection is set or cleared on row after row, so one left from before does not stay
    // beside the new one. A name that matches no row leaves nothing selected.
    for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == name);
  }
  // The pointer leads into the tree's own node and not to a copy. A write through it changes the
  // group the sheet works with, as the object size test does with the limit. It is null when the
  // server has no group of that name.
  AdmApplGroupNode* group(const std::string& server, const std::string& name) {
    for (AdmApplGroupNode& g : tree()->FindNode(server)->applGroups)
      if (g.name == name) return &g;
    return nullptr;
  }
  // A sheet of the mode on the row (none for add), shown modeless.
  CApplSheet* openSheet(const std::string& server, int mode, const std::string& row = {}) {
    showApplications(server);
    if (!row.empty()) selectRow(row);
    // The mode is not an argument of the sheet but a shared setting, so it has to be written
    // before the sheet is constructed. For the same reason a row must be selected by then.
    AdmApplSheetMode() = mode;
    auto* sheet = new CApplSheet("Application", frame());
    // create() runs only if the sheet loaded. A failure is recorded, but the helper goes on, since
    // a function that returns a value cannot use ASSERT.
    EXPECT_TRUE(sheet->loaded() && sheet->create());
    AdmFitSheetToTabs(sheet);
    sheet->Show();
    return sheet;
  }
  // wxWidgets puts off the deletion of a top-level window until events are processed. Doing that
  // here ends the sheet before the test's end, and the pointers to it and its pages must not be
  // used afterwards.
  void closeSheet(CApplSheet* sheet) {
    sheet->Hide();
    sheet->Destroy();
    ostrell::test::processPending();
  }
  // A new application in Invoices with a name: the general page lets go.
  CApplSheet* newInInvoices(const std::string& server) {
    CApplSheet* sheet = openSheet(server, kAdmSheetAdd);
    // The group is put straight into the sheet's shared state instead of being picked in a dialog,
    // and its object size is copied along with it. Together with the name this meets what the
    // general page asks for, so the tests can move on to other pages.
    AdmApplSheet().group = group(server, "Invoices");
    AdmApplSheet().objSize = AdmApplSheet().group->objSize;
    sheet->generalPage()->setText(kApplName, "NEWAPP");
    return sheet;
  }
  // Fetches the group anew from the peer, so checks see what the server holds and not the client's
  // copy. The caller owns the result and frees it with QvrReq_FreeAppGroupInfo. Remote must be
  // logged on, because the request goes through its session.
  QvrAppGroupInfo* reread(uint32_t agid) {
    QvrAppGroupInfo* g = nullptr;
    EXPECT_EQ(QvrReq_GetApplGroup(tree()->FindNode("Remote")->session, static_cast<int32_t>(agid), "=0", &g), QVR_RC_OK);
    return g;
  }
  // The result points into the group passed in and is lost when that group is freed. A null group,
  // a group without applications and an unknown name all give null, so a failed reread can be
  // passed on and is caught by the test's own null check.
  static const QvrAppInfo* applNamed(const QvrAppGroupInfo* g, const char* name) {
    for (uint16_t i = 0; g != nullptr && g->apps != nullptr && i < g->appCount; ++i)
      if (std::strcmp(g->apps[i].name, name) == 0) return &g->apps[i];
    return nullptr;
  }
};

// ---- View information ------------------------------------------------------------------------

// Each refused value keeps the page with its message and the focus on its
// control; the working text then holds the record format only.
TEST_F(ApplPagesTest, TheViewInformationPageRefusesBadValues) {
  ASSERT_TRUE(logon("Fixture"));
  CApplSheet* sheet = newInInvoices("Fixture");
  CViewInfoPage* page = sheet->viewInfoPage();
  ASSERT_NE(page, nullptr);
  const int at = pageIndex(sheet, page);
  // The page has to be the active one, because its values are checked on the way out: the cases
  // below try to go to page 0 and look at what stops them.
  ASSERT_TRUE(sheet->setActivePage(at));
  chooseEntry(page, kViewDataType, typeEntry('L'));
  // A row has one bad value, and the rest are good or not asked for, so the message can come from
  // one control alone. 32768 is one past the top of the range, "0D0" has an odd number of digits
  // and "0G" a digit that is not hexadecimal. A format of 0 leaves the radios as they are.
  const struct {
    char type;
    int format;  // the radio
    const char *length, *codePage, *lines, *delimiter, *extension;
    const char* message;  // empty: accepted
    int focus;
  } cases[] = {
      {'L', kViewFixed, "", "500", "", "", "", "Enter the record length.", kViewRecordLength},
      {'L', kViewFixed, "0", "500", "", "", "", "The record length must be a number from 1 to 32767.", kViewRecordLength},
      {'L', kViewFixed, "32768", "500", "", "", "", "The record length must be a number from 1 to 32767.", kViewRecordLength},
      {'L', kViewFixed, "1x", "500", "", "", "", "The record length must be a number from 1 to 32767.", kViewRecordLength},
      {'L', kViewFixed, "32767", "", "", "", "", "Enter the code page of the documents.", kViewCodePage},
      {'L', kViewFixed, "32767", "0", "", "", "", "The code page must be a number above 0.", kViewCodePage},
      {'L', kViewFixed, "32767", "500", "0", "", "", "The lines per page must be a whole number from 1 to 9999, or nothing.", kViewLineCount},
      {'L', kViewFixed, "32767", "500", "9x", "", "", "The lines per page must be a whole number from 1 to 9999, or nothing.", kViewLineCount},
      {'L', kViewStream, "", "500", "60", "", "", "Enter the record delimiter.", kViewDelimiter},
      {'L', kViewStream, "", "500", "60", "0D0", "", "The record delimiter must be hexadecimal digits, two for each character.", kViewDelimiter},
      {'L', kViewStream, "", "500", "60", "0G", "", "The record delimiter must be hexadecimal digits, two for each character.", kViewDelimiter},
      {'U', 0, "", "850", "", "", "", "Enter the file extension of the documents.", kViewExtension},
  };
  for (const auto& c : cases) {
    // The order matters: choosing a type or a record format fills in values of its own, such as
    // code page 500 for line data or length 133 for fixed records. The row's texts therefore go in
    // last, and a type already shown is not chosen again.
    if (page->shownType() != c.type) chooseEntry(page, kViewDataType, typeEntry(c.type));
    if (c.format != 0) pressRadio(page, c.format);
    page->setText(kViewRecordLength, c.length);
    page->setText(kViewCodePage, c.codePage);
    page->setText(kViewLineCount, c.lines);
    page->setText(kViewDelimiter, c.delimiter);
    page->setText(kViewExtension, c.extension);
    // The committed text is copied before the attempt. Being unchanged afterwards shows that a
    // refused page has written nothing into it, not even the values that were good.
    const std::string committed = sheet->options;
    ScriptedAnswers answers;
    // The answer is queued before the page is left, because the message box opens inside
    // setActivePage. A new ScriptedAnswers in each round keeps the previous row's message from
    // being taken for this one's.
    answers.push(kIdOk);
    EXPECT_FALSE(sheet->setActivePage(0)) << c.message;
    EXPECT_EQ(lastAnswer(answers), c.message);
    EXPECT_EQ(wxWindow::FindFocus(), page->item(c.focus)) << c.message;
    EXPECT_EQ(sheet->options, committed) << c.message;
    EXPECT_EQ(sheet->activeIndex(), at);
  }
  closeSheet(sheet);
}

// What the page writes: the values of the line-data group, an empty line
// count as 0, the delimiter only for stream, the paper size chosen; and the
// indexer parameters of a line-data application follow them.
TEST_F(ApplPagesTest, TheViewInformationPageWritesTheOptionTextAndTheIndexerFollows) {
  ASSERT_TRUE(logon("Fixture"));
  CApplSheet* sheet = newInInvoices("Fixture");
  CViewInfoPage* page = sheet->viewInfoPage();
  const int at = pageIndex(sheet, page);
  ASSERT_TRUE(sheet->setActivePage(at));
  ostrell::test::pictureForDeveloper(sheet, "appl-view-info-afp.png");
  // A new application starts as AFP: paper and orientation, no line-data group.
  EXPECT_EQ(page->shownType(), 'A');
  EXPECT_TRUE(page->item(kViewPaperSize)->IsEnabled());
  EXPECT_FALSE(page->item(kViewCcYes)->IsShown());
  EXPECT_FALSE(page->item(kViewCodePage)->IsEnabled());
  // The paper is chosen while the type is still AFP. The size expected further down, 11.58 by
  // 16.38, shows that the choice outlives the change to line data.
  chooseEntry(page, kViewPaperSize, 5);
  // Set directly on the application, before the view page is left, so that the indexer parameters
  // checked below are made from the page's values.
  sheet->app.idxType = 'A';
  chooseEntry(page, kViewDataType, typeEntry('L'));
  // Changing from AFP to line data puts in code page 500 and brings up the line-data group. The
  // stream format is preset, which is why the delimiter is shown and the record length is not.
  EXPECT_EQ(page->getText(kViewCodePage), "500");
  EXPECT_TRUE(page->item(kViewCcYes)->IsShown());
  EXPECT_TRUE(page->item(kViewIndexerSynch)->IsShown());
  EXPECT_TRUE(page->item(kViewDelimiter)->IsShown());
  EXPECT_FALSE(page->item(kViewRecordLength)->IsShown());
  ostrell::test::pictureForDeveloper(sheet, "appl-view-info-line.png");
  pressRadio(page, kViewCcMachine);
  pressRadio(page, kViewTrcYes);
  pressRadio(page, kViewSosi2);
  page->setText(kViewDelimiter, "0D0A");
  page->setText(kViewLineCount, "");
  ASSERT_TRUE(sheet->setActivePage(0));
  // A reference and not a copy: the later parts of this test change the page, leave it again and
  // read the new text through the same name.
  const std::string& o = sheet->options;
  EXPECT_EQ(o, sheet->workingOptions());
  EXPECT_EQ(sheet->app.docType, 'L');
  EXPECT_EQ(fixedValue(o, "CC"), "MACH");
  EXPECT_EQ(fixedValue(o, "CDPG"), "500");
  // The emptied line count is stored as 0 and not left out. The indexer parameters treat it
  // differently: with no count given, LINECNT must not appear in them at all.
  EXPECT_EQ(fixedValue(o, "LNCT"), "0");
  EXPECT_EQ(fixedValue(o, "TRC"), "1");
  EXPECT_EQ(fixedValue(o, "PR"), "SOSI2");
  EXPECT_EQ(fixedValue(o, "RECFM"), "D");
  EXPECT_EQ(fixedValue(o, "RECDELIM"), "0D0A");
  EXPECT_EQ(fixedValue(o, "VORNSYNCH"), "1");
  EXPECT_EQ(fixedValue(o, "PWIDTH"), "11.58");
  EXPECT_EQ(fixedValue(o, "PLENGTH"), "16.38");
  EXPECT_EQ(fixedValue(o, "ORIENT"), "0");
  // The parameters repeat the options in their own words: CDPG 500 becomes CPGID=500, CC MACH
  // becomes CCTYPE=M and TRC 1 becomes TRC=YES. When there are none the string is empty, and the
  // searches below fail with it in their message.
  const std::string parms = sheet->indexer.value_or("");
  EXPECT_NE(parms.find("CPGID=500"), std::string::npos) << parms;
  EXPECT_NE(parms.find("CCTYPE=M"), std::string::npos) << parms;
  EXPECT_NE(parms.find("TRC=YES"), std::string::npos) << parms;
  EXPECT_EQ(parms.find("LINECNT"), std::string::npos) << parms;

  // Fixed records: the length is written, the delimiter emptied.
  ASSERT_TRUE(sheet->setActivePage(at));
  // Coming back, the page shows the delimiter as it was stored. Choosing fixed records then offers
  // a length of 133, which the test replaces with 32767, the largest one allowed.
  EXPECT_EQ(page->getText(kViewDelimiter), "0D0A");
  pressRadio(page, kViewFixed);
  EXPECT_EQ(page->getText(kViewRecordLength), "133");
  page->setText(kViewRecordLength, "32767");
  page->setText(kViewLineCount, "66");
  ASSERT_TRUE(sheet->setActivePage(0));
  EXPECT_EQ(fixedValue(o, "RECFM"), "F");
  EXPECT_EQ(fixedValue(o, "LRECL"), "32767");
  EXPECT_EQ(fixedValue(o, "LNCT"), "66");
  // The key stays in the text with an empty value. Had it been removed, fixedValue would give
  // "(none)".
  EXPECT_EQ(fixedValue(o, "RECDELIM"), "");

  // Line data to images: variable records, code page 850, no line-data group.
  ASSERT_TRUE(sheet->setActivePage(at));
  // The change of type replaces what the page held for line data: fixed records become variable
  // and the code page turns to 850, with no radio pressed and no text typed.
  chooseEntry(page, kViewDataType, typeEntry('B'));
  EXPECT_TRUE(page->getCheck(kViewVariable));
  EXPECT_EQ(page->getText(kViewCodePage), "850");
  EXPECT_FALSE(page->item(kViewCcYes)->IsShown());
  EXPECT_FALSE(page->item(kViewIndexerSynch)->IsShown());
  ASSERT_TRUE(sheet->setActivePage(0));
  EXPECT_EQ(sheet->app.docType, 'B');
  EXPECT_EQ(fixedValue(o, "RECFM"), "V");
  closeSheet(sheet);
}

// A field in column 1 keeps carriage control and TRC off, silently; one in
// column 2 only while the other is on.
TEST_F(ApplPagesTest, ViewFieldsInTheFirstColumnsKeepCarriageControlOff) {
  ASSERT_TRUE(logon("Fixture"));
  CApplSheet* sheet = newInInvoices("Fixture");
  CViewInfoPage* page = sheet->viewInfoPage();
  ASSERT_TRUE(sheet->setActivePage(pageIndex(sheet, page)));
  chooseEntry(page, kViewDataType, typeEntry('L'));
  pressRadio(page, kViewCcNo);
  EXPECT_FALSE(sheet->viewInfo.carriageControl);
  EXPECT_FALSE(page->item(kViewCcAnsi)->IsEnabled());
  // The field goes straight into the sheet's list, starting in column 1. The page looks at that
  // list when a radio is pressed, so no other page has to be visited in between.
  sheet->viewFields.push_back({1, 5, "ACCOUNT", "Account", 1});
  ScriptedAnswers answers;
  // pressRadio has already switched the button to yes when the handler runs, so a refusal must
  // also set it back. That is why the no button is checked as well as the stored flag.
  pressRadio(page, kViewCcYes);
  EXPECT_FALSE(sheet->viewInfo.carriageControl);
  EXPECT_TRUE(page->getCheck(kViewCcNo));
  pressRadio(page, kViewTrcYes);
  EXPECT_FALSE(sheet->viewInfo.trc);
  EXPECT_TRUE(page->getCheck(kViewTrcNo));
  // Carriage control and TRC behave as if each took one column at the front of the record. With
  // the field in column 2 there is room for one: TRC is accepted, carriage control is then
  // refused, and it is accepted once TRC is off.
  sheet->viewFields.front() = {2, 5, "ACCOUNT", "Account", 1};
  pressRadio(page, kViewTrcYes);
  EXPECT_TRUE(sheet->viewInfo.trc);
  pressRadio(page, kViewCcYes);
  EXPECT_FALSE(sheet->viewInfo.carriageControl);
  pressRadio(page, kViewTrcNo);
  pressRadio(page, kViewCcYes);
  EXPECT_TRUE(sheet->viewInfo.carriageControl);
  EXPECT_TRUE(page->item(kViewCcAnsi)->IsEnabled());
  // No answer was queued and no text was recorded, so the refusals above went by without a message
  // box.
  EXPECT_TRUE(answers.texts().empty());
  closeSheet(sheet);
}

// ---- Load information -------------------------------------------------------------------

// The object size by the large-objects box, against the group's limit.
TEST_F(ApplPagesTest, TheLoadInformationPageChecksTheObjectSize) {
  ASSERT_TRUE(logon("Fixture"));
  CApplSheet* sheet = newInInvoices("Fixture");
  sheet->app.docType = 'L';
  // The limit is kept in bytes: 10240000 / 1024 = 10000, the number of kilobytes named in the
  // messages below. The write goes into the tree's group, which the sheet shares.
  AdmApplSheet().group->objSize = 10240000;
  CLoadInfoPage* page = sheet->loadInfoPage();
  ASSERT_NE(page, nullptr);
  const int at = pageIndex(sheet, page);
  ASSERT_TRUE(sheet->setActivePage(at));
  ostrell::test::pictureForDeveloper(sheet, "appl-load-info.png");
  EXPECT_EQ(page->getText(kLoadObjSize), "100");
  EXPECT_FALSE(page->getCheck(kLoadLargeObjects));
  // One text control serves two meanings, chosen by the box. Without it the number is kilobytes,
  // so 100 is stored as 100 * 1024 = 102400; with it the number is a count and 1023 is stored as
  // it stands. The two ranges do not meet, since the smallest size, 1 KB, is 1024.
  const struct {
    bool large;
    const char* size;
    const char* message;  // empty: accepted
    uint32_t stored;
  } cases[] = {
      {false, "", "Enter the object size.", 0},
      {false, "0", "The object size must be a number of kilobytes above 0 and at most 10000.", 0},
      {false, "10001", "The object size must be a number of kilobytes above 0 and at most 10000.", 0},
      {false, "many", "The object size must be a number of kilobytes above 0 and at most 10000.", 0},
      {false, "100", "", 102400},
      {true, "", "Enter the object count.", 0},
      {true, "1024", "The object count must be a number from 1 to 1023.", 0},
      {true, "0", "The object count must be a number from 1 to 1023.", 0},
      {true, "1023", "", 1023},
  };
  for (const auto& c : cases) {
    page->setCheck(kLoadLargeObjects, c.large);
    page->setText(kLoadObjSize, c.size);
    ScriptedAnswers answers;
    answers.push(kIdOk);
    // An accepted row really leaves the page, so the loop must go back before the next one; that
    // return also shows that the box is set again from the stored number. A refused row stays
    // where it is, with the focus on the size.
    const bool left = sheet->setActivePage(0);
    EXPECT_EQ(left, c.message[0] == '\0') << c.size;
    EXPECT_EQ(lastAnswer(answers), c.message) << c.size;
    if (left) {
      EXPECT_EQ(sheet->app.compObjSize, c.stored) << c.size;
      ASSERT_TRUE(sheet->setActivePage(at));
      EXPECT_EQ(page->getCheck(kLoadLargeObjects), c.large) << c.size;
    } else {
      EXPECT_EQ(wxWindow::FindFocus(), page->item(kLoadObjSize)) << c.size;
    }
  }
  closeSheet(sheet);
}

// A new group's fields start afresh when the page is shown; each field's
// settings are stored when another is chosen, a refused one keeps its field.
TEST_F(ApplPagesTest, TheLoadInformationPageKeepsEachFieldsSettings) {
  ASSERT_TRUE(logon("Fixture"));
  CApplSheet* sheet = newInInvoices("Fixture");
  sheet->viewFields.push_back({3, 14, "ACCOUNT", "Account", 1});
  // Load text left from before. Showing the page replaces it: the field name of ACCOUNT turns from
  // "old" to "ACCOUNT", and AMOUNT, which the text did not mention, gets a divisor of 1.
  sheet->loadText = "[ACCOUNT]\nFieldName=old\n";
  CLoadInfoPage* page = sheet->loadInfoPage();
  ASSERT_TRUE(sheet->setActivePage(pageIndex(sheet, page)));
  EXPECT_EQ(sheet->viewFields.front().name, "");
  EXPECT_STREQ(QvrOpt_GetFieldExtraction(sheet->loadText.c_str(), "ACCOUNT").FieldName, "ACCOUNT");
  EXPECT_EQ(QvrOpt_GetFieldExtraction(sheet->loadText.c_str(), "AMOUNT").DivideBy, 1);
  auto* list = dynamic_cast<wxListBox*>(page->item(kLoadFields));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 6u);
  // The list has already moved to the new field when the handler runs, as it has after a user's
  // click. The handler stores the settings of the field chosen before, and on a refusal it must
  // move the selection back itself.
  auto choose = [&](const char* name) {
    list->SetStringSelection(name);
    wxCommandEvent e(wxEVT_LISTBOX, kLoadFields);
    e.SetEventObject(list);
    e.SetInt(list->GetSelection());
    page->GetEventHandler()->ProcessEvent(e);
  };
  ScriptedAnswers answers;
  choose("AMOUNT");
  EXPECT_TRUE(page->item(kLoadDivideBy)->IsShown());
  EXPECT_FALSE(page->item(kLoadDateFormat)->IsShown());
  // A divisor of 0 is refused when the field is left: the list returns to AMOUNT and the stored
  // divisor is still 1. With 100 the same step goes through, and the controls change from the
  // divisor to the date format.
  page->setText(kLoadDivideBy, "0");
  answers.push(kIdOk);
  choose("INVDATE");
  EXPECT_EQ(lastAnswer(answers), "The divisor must be a whole number above 0.");
  EXPECT_EQ(list->GetStringSelection().utf8_string(), "AMOUNT");
  EXPECT_EQ(QvrOpt_GetFieldExtraction(sheet->loadText.c_str(), "AMOUNT").DivideBy, 1);
  page->setText(kLoadDivideBy, "100");
  choose("INVDATE");
  EXPECT_EQ(QvrOpt_GetFieldExtraction(sheet->loadText.c_str(), "AMOUNT").DivideBy, 100);
  EXPECT_TRUE(page->item(kLoadDateFormat)->IsShown());
  EXPECT_FALSE(page->item(kLoadDivideBy)->IsShown());
  EXPECT_EQ(page->getText(kLoadDateFormat), "%m/%d/%y");
  ostrell::test::pictureForDeveloper(sheet, "appl-load-info-date.png");
  page->setText(kLoadDateFormat, "");
  page->setText(kLoadDefault, "T");
  answers.push(kIdOk);
  choose("APPID");
  EXPECT_EQ(lastAnswer(answers), "Enter the date format of the field.");
  EXPECT_EQ(list->GetStringSelection().utf8_string(), "INVDATE");
  // Only the date format is held back by the refusal. The default value T, typed in the same
  // visit, is already in the load text beside the old format.
  const QvrFieldExtraction date = QvrOpt_GetFieldExtraction(sheet->loadText.c_str(), "INVDATE");
  EXPECT_STREQ(date.DateFormat, "%m/%d/%y");
  EXPECT_STREQ(date.DefaultValue, "T");
  page->setText(kLoadDateFormat, "%d.%m.%Y");
  choose("APPID");
  EXPECT_EQ(list->GetStringSelection().utf8_string(), "APPID");
  EXPECT_FALSE(page->item(kLoadDefault)->IsEnabled());  // the application-id field
  EXPECT_STREQ(QvrOpt_GetFieldExtraction(sheet->loadText.c_str(), "INVDATE").DateFormat, "%d.%m.%Y");
  // Two refusals, two messages: the accepted changes of field showed none.
  EXPECT_EQ(answers.texts().size(), 2u);
  closeSheet(sheet);
}

// The default value by the kind of the field.
TEST_F(ApplPagesTest, DefaultValuesAreCheckedByTheKindOfTheirField) {
  ASSERT_TRUE(logon("Fixture"));
  CApplSheet* sheet = newInInvoices("Fixture");
  CLoadInfoPage* page = sheet->loadInfoPage();
  // The two text fields both hold five characters but differ in their last two letters: for the
  // first a value is put in upper case and filled up with blanks, for the second it is put in
  // lower case and keeps its length.
  AdmApplGroupField text{"NAME", 'S', 'B', 'F', 'U', 5, 0};
  AdmApplGroupField lower{"NAME", 'S', 'B', 'V', 'L', 5, 0};
  AdmApplGroupField small{"N", 'N', 'B', 0, 0, 0, 0};
  AdmApplGroupField decimal{"D", 'D', 'B', 0, 0, 0, 0};
  AdmApplGroupField date{"DT", 'N', 'D', 0, 0, 0, 0};
  AdmApplGroupField time{"TM", 'N', 'T', 0, 0, 0, 0};
  // The value is checked and brought into its stored form in one call. "abc" becomes "ABC" with
  // two blanks, while the refused "abcdef" comes back as typed. 32767 is the largest value of a
  // signed 16-bit integer, so 32768 is the first one refused. A date may also be the single letter
  // t.
  const struct {
    const AdmApplGroupField* field;
    const char *value, *format;
    const char* stored;   // the value after the check
    const char* message;  // empty: accepted
  } cases[] = {
      {&text, "abc", "", "ABC  ", ""},
      {&text, "abcdef", "", "abcdef", "The default value may have at most 5 characters."},
      {&lower, "AbC", "", "abc", ""},
      {&small, "32767", "", "32767", ""},
      {&small, "32768", "", "32768", "The default value is not a valid Small integer value."},
      {&decimal, "12.5", "", "12.5", ""},
      {&decimal, "12,5", "", "12,5", "The default value is not a valid Decimal value."},
      {&date, "t", "%d.%m.%Y", "t", ""},
      {&date, "31.12.2020", "%d.%m.%Y", "31.12.2020", ""},
      {&date, "2020-12-31x", "%d.%m.%Y", "2020-12-31x", "The default value is not a valid Date value."},
      {&time, "12:30", "%H:%M", "12:30", ""},
  };
  for (const auto& c : cases) {
    // CheckDefaultValue changes its argument in place, so the row's value is copied first.
    std::string value = c.value;
    ScriptedAnswers answers;
    answers.push(kIdOk);
    EXPECT_EQ(page->CheckDefaultValue(value, *c.field, c.format), c.message[0] == '\0') << c.value;
    EXPECT_EQ(value, c.stored) << c.value;
    EXPECT_EQ(lastAnswer(answers), c.message) << c.value;
  }
  closeSheet(sheet);
}

// ---- Print options -------------------------------------------------------------------------

// An overlay needs a name and a file and a name of its own; leaving the page
// with one typed adds it and stays.
TEST_F(ApplPagesTest, ThePrintOptionsPageAddsOverlaysBeforeItIsLeft) {
  ASSERT_TRUE(logon("Fixture"));
  CApplSheet* sheet = newInInvoices("Fixture");
  sheet->app.docType = 'L';
  CPrtOptnsPage* page = sheet->printPage();
  ASSERT_NE(page, nullptr);
  const int at = pageIndex(sheet, page);
  ASSERT_TRUE(sheet->setActivePage(at));
  EXPECT_TRUE(page->getCheck(kPrintAllPages));
  EXPECT_FALSE(page->item(kPrintAfpToLine)->IsEnabled());
  EXPECT_FALSE(page->item(kPrintDeleteOverlay)->IsEnabled());
  // The rows build on each other: the third adds Form, which makes the fourth a duplicate. Names
  // differ by case, so "form" is a new one, and a file of blanks counts as no file.
  const struct {
    const char *name, *file, *message;
  } cases[] = {
      {"", "form.tif", "Enter both the name and the file of the overlay."},
      {"Form", "   ", "Enter both the name and the file of the overlay."},
      {"Form", "form.tif", ""},
      {"Form", "other.tif", "An overlay named Form is listed already."},
      {"form", "lower.tif", ""},
  };
  for (const auto& c : cases) {
    page->setText(kPrintOverlayName, c.name);
    page->setText(kPrintOverlayFile, c.file);
    ScriptedAnswers answers;
    answers.push(kIdOk);
    EXPECT_EQ(page->AddOverlay(), c.message[0] == '\0') << c.name;
    EXPECT_EQ(lastAnswer(answers), c.message) << c.name;
    EXPECT_EQ(wxWindow::FindFocus(), page->item(kPrintOverlayName)) << c.name;
  }
  page->setText(kPrintOverlayName, "");
  page->setText(kPrintOverlayFile, "");
  // A complete overlay is left in the controls without being added. The first attempt to leave
  // takes it into the list, empties the controls and stays; the second finds nothing waiting and
  // goes through.
  page->setText(kPrintOverlayName, "Logo");
  page->setText(kPrintOverlayFile, "logo.png");
  EXPECT_FALSE(sheet->setActivePage(0));
  EXPECT_EQ(page->getText(kPrintOverlayName), "");
  page->setText(kPrintOptions, "DUPLEX=YES");
  ostrell::test::pictureForDeveloper(sheet, "appl-print-options.png");
  ASSERT_TRUE(sheet->setActivePage(0));
  // The list keeps the order of adding, and the refused rows left nothing in it.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Form", "form.tif"}, {"form", "lower.tif"}, {"Logo", "logo.png"}};
  EXPECT_EQ(page->overlays(), want);
  std::string name, file;
  // Overlays are numbered from 1 in the option text and from 0 in the vector, hence the n - 1.
  // Asking for number 4 must fail, as three were written.
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(QvrOpt_GetPrintOverlay(sheet->options.c_str(), &name, &file, n));
    EXPECT_EQ(name, want[static_cast<size_t>(n - 1)].first);
    EXPECT_EQ(file, want[static_cast<size_t>(n - 1)].second);
  }
  EXPECT_FALSE(QvrOpt_GetPrintOverlay(sheet->options.c_str(), &name, &file, 4));
  EXPECT_EQ(fixedValue(sheet->options, "PRTOPT"), "DUPLEX=YES");
  EXPECT_EQ(fixedValue(sheet->options, "PAGES"), "ALL");

  // Deleting every overlay removes their section.
  ASSERT_TRUE(sheet->setActivePage(at));
  auto* list = dynamic_cast<wxListCtrl*>(page->item(kPrintOverlays));
  ASSERT_NE(list, nullptr);
  // The first row is taken again and again until the list is empty, so the loop relies on each
  // press removing one. The button follows the selection: enabled once a row is selected, disabled
  // again when that row is gone.
  while (list->GetItemCount() > 0) {
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ostrell::test::processPending();
    EXPECT_TRUE(page->item(kPrintDeleteOverlay)->IsEnabled());
    ostrell::test::pressButton(page, kPrintDeleteOverlay);
    EXPECT_FALSE(page->item(kPrintDeleteOverlay)->IsEnabled());
  }
  ASSERT_TRUE(sheet->setActivePage(0));
  EXPECT_EQ(QvrOpt_FindSection(sheet->options.c_str(), kQvrOptOverlaySection), nullptr) << sheet->options;
  closeSheet(sheet);
}

// ---- Through the peer ---------------------------------------------------------------------

// An update of the line-data application on the peer: what the three pages
// show of the loaded application, and the option text, load text, printer
// and object size that go to the server.
TEST_F(ApplPagesTest, AnUpdatedApplicationGoesWithWhatItsPagesWrote) {
  // What the pages find: a stored page size, PAGES=SEL, an overlay, an
  // AFP-to-line command and a printer id the server does not have.
  {
    QvrAppGroupInfo* g = nullptr;
    ASSERT_TRUE(logon("Remote"));
    ASSERT_EQ(QvrReq_GetApplGroup(tree()->FindNode("Remote")->session, 5001, "=0", &g), QVR_RC_OK);
    // This copies the structure but not the strings, which still belong to the fetched group. The
    // group is therefore freed only after the update has been sent.
    QvrAppInfo a = *applNamed(g, "INVTXT");
    std::string options = a.options;
    QvrOpt_SetValue(options, "@_FIXED_@", "AFP2LINE_CMD", "convert");
    QvrOpt_SetValue(options, "@_FIXED_@", "PAGES", "SEL");
    QvrOpt_SetValue(options, "@_FIXED_@", "PLENGTH", "12.00");
    QvrOpt_SetPrintOverlay(options, "Form", "form.tif", 1);
    // The request reads the text through this pointer, so the local string must stay alive and
    // unchanged until the update has returned.
    a.options = options.data();
    a.pid = 99;
    ASSERT_EQ(QvrReq_UpdateApplication(tree()->FindNode("Remote")->session, 5001, &a), QVR_RC_OK);
    QvrReq_FreeAppGroupInfo(g);
  }
  listPrinters("Remote");
  showApplications("Remote");
  selectRow("INVTXT");
  std::string shownPaper, shownPrinter, shownPages;
  // The handler is in place before the command is sent, because the sheet runs modal and the
  // command returns only after it has closed. It returns a value, so it cannot use ASSERT, and
  // what the sheet showed is carried out in strings to be checked later.
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    CViewInfoPage* view = sheet->viewInfoPage();
    EXPECT_FALSE(view->item(kViewDataType)->IsEnabled());
    shownPaper = std::to_string(dynamic_cast<wxChoice*>(view->item(kViewPaperSize))->GetSelection());
    EXPECT_TRUE(sheet->setActivePage(pageIndex(sheet, view)));
    EXPECT_EQ(view->getText(kViewCodePage), "1252");
    view->setText(kViewCodePage, "819");
    view->setText(kViewLineCount, "72");
    CLoadInfoPage* load = sheet->loadInfoPage();
    EXPECT_TRUE(sheet->setActivePage(pageIndex(sheet, load)));
    auto* fields = dynamic_cast<wxListBox*>(load->item(kLoadFields));
    EXPECT_EQ(fields->GetString(0).utf8_string(), "ACCOUNT");
    load->setText(kLoadFieldName, "Account number");
    // The control shows a blank as a visible character. The page turns it back when it stores the
    // text, so the server must receive "#" followed by a real blank.
    load->setText(kLoadLeading, std::string("#") + kAdmShownBlank);
    load->setCheck(kLoadPageId, true);
    load->setText(kLoadPostProcess, "sort.sh");
    load->setCheck(kLoadLargeObjects, false);
    load->setText(kLoadObjSize, "50");
    CPrtOptnsPage* print = sheet->printPage();
    EXPECT_TRUE(sheet->setActivePage(pageIndex(sheet, print)));
    shownPrinter = dynamic_cast<wxChoice*>(print->item(kPrintPrinter))->GetStringSelection().utf8_string();
    shownPages = print->getCheck(kPrintCurrentPage) ? "current" : "all";
    EXPECT_EQ(print->overlays().size(), 1u);
    EXPECT_NE(dynamic_cast<wxChoice*>(print->item(kPrintPrinter))->FindString("Hall printer"), wxNOT_FOUND);
    print->setText(kPrintServerOptions, "-bin 2");
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  // The preparation above sent an update as well. Counting from this point leaves it out, so
  // exactly one update must come from the sheet.
  const auto before = peer_->requests().size();
  ostrell::ui::sendCommandEvent(frame(), kUpdate);
  EXPECT_EQ(sheets.count(), 1);
  EXPECT_EQ(shownPaper, "-1");  // 8.5 by 12 is none of the list's
  // An id without a known printer is shown as asterisks. As no other printer is chosen, the stored
  // id 99 must come back unchanged instead of being reset.
  EXPECT_EQ(shownPrinter, "**********");
  EXPECT_EQ(shownPages, "current");
  const std::vector<uint32_t> sent = peer_->requests();
  EXPECT_EQ(std::count(sent.begin() + static_cast<long>(before), sent.end(), QVR_REQ_UPDATE_APP), 1);
  QvrAppGroupInfo* g = reread(5001);
  const QvrAppInfo* a = applNamed(g, "INVTXT");
  ASSERT_NE(a, nullptr);
  // The option text is copied, but the application and its load text still point into the reread
  // group, which is freed at the very end for that reason.
  const std::string options = a->options != nullptr ? a->options : "";
  EXPECT_EQ(fixedValue(options, "CDPG"), "819") << options;
  EXPECT_EQ(fixedValue(options, "LNCT"), "72");
  // Kept as stored while no size is chosen.
  EXPECT_EQ(fixedValue(options, "PWIDTH"), "8.5");
  EXPECT_EQ(fixedValue(options, "PLENGTH"), "12.00");
  EXPECT_EQ(fixedValue(options, "PAGES"), "SEL");
  EXPECT_EQ(fixedValue(options, "AFP2LINE_CMD"), "");  // line data prints no AFP
  EXPECT_EQ(fixedValue(options, "SRVR_PAGEWRIGHT"), "-bin 2");
  std::string name, file;
  EXPECT_TRUE(QvrOpt_GetPrintOverlay(options.c_str(), &name, &file, 1));
  EXPECT_EQ(name + "/" + file, "Form/form.tif");
  EXPECT_EQ(a->pid, 99u);
  EXPECT_EQ(a->compObjSize, 50u * 1024);
  const char* load = a->preprocessor != nullptr ? a->preprocessor : "";
  const QvrFieldExtraction account = QvrOpt_GetFieldExtraction(load, "ACCOUNT");
  EXPECT_STREQ(account.FieldName, "Account number") << load;
  EXPECT_STREQ(account.LeadingCharsToRemove, "# ") << load;
  EXPECT_EQ(QvrOpt_GetPageId(load), 1);
  EXPECT_EQ(QvrOpt_GetPostProcessCommands(load).value_or(""), "sort.sh");
  QvrReq_FreeAppGroupInfo(g);
}

// A new application on the peer: the printer chosen by name is sent as its id.
TEST_F(ApplPagesTest, ANewApplicationGoesWithThePrinterChosen) {
  ASSERT_TRUE(logon("Remote"));
  // The printers have to be known before the print page is used, or its list would have no "Hall
  // printer" to choose.
  listPrinters("Remote");
  CApplSheet* sheet = newInInvoices("Remote");
  CPrtOptnsPage* print = sheet->printPage();
  ASSERT_TRUE(sheet->setActivePage(pageIndex(sheet, print)));
  auto* printers = dynamic_cast<wxChoice*>(print->item(kPrintPrinter));
  ASSERT_NE(printers, nullptr);
  EXPECT_EQ(printers->GetStringSelection().utf8_string(), "*NONE");
  ASSERT_NE(printers->FindString("Hall printer"), wxNOT_FOUND);
  chooseEntry(print, kPrintPrinter, printers->FindString("Hall printer"));
  // This application keeps the type it starts with, AFP, so the command is stored as typed. For
  // line data the same key is emptied, as the update test shows.
  print->setText(kPrintAfpToLine, "afp2line -x");
  // The sheet is shown modeless here, so OK is pressed by a direct call and its result shows
  // whether the application was accepted. The group is read back from the peer before the sheet is
  // destroyed.
  ASSERT_TRUE(sheet->pressOk());
  QvrAppGroupInfo* g = reread(5001);
  const QvrAppInfo* a = applNamed(g, "NEWAPP");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->pid, 7u);
  EXPECT_EQ(a->docType, 'A');
  EXPECT_EQ(fixedValue(a->options != nullptr ? a->options : "", "AFP2LINE_CMD"), "afp2line -x");
  QvrReq_FreeAppGroupInfo(g);
  sheet->Destroy();
  ostrell::test::processPending();
}

// Viewed, every page shows its values disabled and lets itself be left.
TEST_F(ApplPagesTest, AViewedApplicationShowsItsPagesDisabled) {
  ASSERT_TRUE(logon("Fixture"));
  CApplSheet* sheet = openSheet("Fixture", kAdmSheetView, "INVTXT");
  CViewInfoPage* view = sheet->viewInfoPage();
  CLoadInfoPage* load = sheet->loadInfoPage();
  CPrtOptnsPage* print = sheet->printPage();
  const struct {
    ostrell::ui::PropertyPage* page;
    int control;
  } disabled[] = {{view, kViewDataType}, {view, kViewPaperSize}, {view, kViewCodePage}, {view, kViewCcYes},
                  {view, kViewFixed},    {load, kLoadObjSize},   {load, kLoadLeading},  {load, kLoadPostProcess},
                  {print, kPrintPrinter}, {print, kPrintOptions}, {print, kPrintAddOverlay}};
  // The casts give the three pages one common type, which the braced list needs. Going from page
  // to page also shows that each lets itself be left, and the controls are looked at only after
  // all three pages have been shown.
  for (ostrell::ui::PropertyPage* page : {static_cast<ostrell::ui::PropertyPage*>(view),
                                          static_cast<ostrell::ui::PropertyPage*>(load),
                                          static_cast<ostrell::ui::PropertyPage*>(print)})
    ASSERT_TRUE(sheet->setActivePage(pageIndex(sheet, page)));
  for (const auto& d : disabled) EXPECT_FALSE(d.page->item(d.control)->IsEnabled()) << d.control;
  EXPECT_EQ(view->shownType(), 'L');
  EXPECT_EQ(view->getText(kViewCodePage), "1252");
  EXPECT_TRUE(view->getCheck(kViewStream));
  ASSERT_TRUE(sheet->setActivePage(0));
  closeSheet(sheet);
}

// ---- Keys and clicks ---------------------------------------------------------------------

// Each page reached by clicking its tab: the view information page's fixed
// radio clicked and a bad length typed is refused when the general tab is
// clicked; a blank typed into the load page's leading characters shows as
// 0x7F; an overlay typed and added with the Add button.
TEST_F(ApplPagesTest, ThePagesByKeysAndClicks) {
  ASSERT_TRUE(logon("Fixture"));
  // Simulated clicks and keys go to whatever is on top at that spot of the screen, so the frame
  // must be visible and in front before the sheet opens over it.
  frame()->Show();
  frame()->Raise();
  idle(200);
  CApplSheet* sheet = newInInvoices("Fixture");
  sheet->app.docType = 'L';
  idle(300);
  wxNotebook* book = nullptr;
  for (wxWindow* child : sheet->GetChildren())
    if (book == nullptr) book = dynamic_cast<wxNotebook*>(child);
  ASSERT_NE(book, nullptr);
  // Finds a tab by probing the top strip of the notebook every three pixels, since its place
  // depends on the platform's drawing. The first hit lies at the tab's edge, so the point returned
  // is a little further in. A tab that is not found gives (-1, -1).
  auto tabOf = [&](int index) {
    for (int y = 2; y < 40; y += 3)
      for (int x = 2; x < book->GetSize().x; x += 3)
        if (book->HitTest(wxPoint(x, y)) == index) return wxPoint(x + 6, y + 3);
    return wxPoint(-1, -1);
  };
  CViewInfoPage* view = sheet->viewInfoPage();
  const int viewAt = pageIndex(sheet, view);
  click(book, tabOf(viewAt));
  ASSERT_EQ(sheet->activeIndex(), viewAt);
  // The data type chosen as line data; then the radio and the length by mouse and keys.
  chooseEntry(view, kViewDataType, typeEntry('L'));
  idle(100);
  clickMiddle(view->item(kViewFixed));
  EXPECT_TRUE(view->getCheck(kViewFixed));
  EXPECT_TRUE(view->item(kViewRecordLength)->IsShown());
  auto* length = dynamic_cast<wxTextCtrl*>(view->item(kViewRecordLength));
  ASSERT_NE(length, nullptr);
  // Choosing fixed records has put a length into the control. Selecting all of it makes the typed
  // digits replace it instead of being added to it. The control itself takes 40000; the range is
  // checked when the page is left.
  length->SetFocus();
  length->SelectAll();
  ASSERT_TRUE(ostrell::test::typeKeysHeld(length, {'4', '0', '0', '0', '0'}));
  EXPECT_EQ(length->GetValue().utf8_string(), "40000");
  {
    ScriptedAnswers answers;
    answers.push(kIdOk);
    // The click reaches the notebook like a user's, so the page must be able to stop a change of
    // tab begun by the mouse and not only one asked for through setActivePage.
    click(book, tabOf(0));
    EXPECT_EQ(lastAnswer(answers), "The record length must be a number from 1 to 32767.");
    EXPECT_EQ(sheet->activeIndex(), viewAt);
  }
  length->SetFocus();
  length->SelectAll();
  ASSERT_TRUE(ostrell::test::typeKeysHeld(length, {'8', '0'}));
  CLoadInfoPage* load = sheet->loadInfoPage();
  const int loadAt = pageIndex(sheet, load);
  click(book, tabOf(loadAt));
  ASSERT_EQ(sheet->activeIndex(), loadAt);
  // Leaving for the load page wrote the corrected length. The option text is read after the tab
  // has changed, because typing alone does not reach it.
  EXPECT_EQ(fixedValue(sheet->options, "LRECL"), "80");
  auto* leading = dynamic_cast<wxTextCtrl*>(load->item(kLoadLeading));
  ASSERT_NE(leading, nullptr);
  clickMiddle(leading);
  // The click puts the caret where it landed, so it is moved to the end before the typing begins.
  leading->SetInsertionPointEnd();
  // The keys of the test helper have no blank: typed on the focus the click gave.
  wxUIActionSimulator().Text("x 0");
  idle(200);
  EXPECT_EQ(leading->GetValue().utf8_string(), std::string("x") + kAdmShownBlank + "0");

  CPrtOptnsPage* print = sheet->printPage();
  const int printAt = pageIndex(sheet, print);
  click(book, tabOf(printAt));
  ASSERT_EQ(sheet->activeIndex(), printAt);
  EXPECT_EQ(QvrOpt_GetFieldExtraction(sheet->loadText.c_str(), "ACCOUNT").LeadingCharsToRemove, std::string("x 0"));
  auto* name = dynamic_cast<wxTextCtrl*>(print->item(kPrintOverlayName));
  ASSERT_NE(name, nullptr);
  clickMiddle(name);
  ASSERT_TRUE(ostrell::test::typeKeysHeld(name, {'l', 'o', 'g', 'o'}));
  auto* file = dynamic_cast<wxTextCtrl*>(print->item(kPrintOverlayFile));
  ASSERT_NE(file, nullptr);
  file->SetFocus();
  ASSERT_TRUE(ostrell::test::typeKeysHeld(file, {'l', 'o', 'g', 'o', '.', 'p', 'n', 'g'}));
  clickMiddle(print->item(kPrintAddOverlay));
  // A click on the Add button has the same effect as AddOverlay called directly: the pair is
  // listed, and the name is emptied for the next one.
  const std::vector<std::pair<std::string, std::string>> want = {{"logo", "logo.png"}};
  EXPECT_EQ(print->overlays(), want);
  EXPECT_EQ(name->GetValue().utf8_string(), "");
  closeSheet(sheet);
}

}  // namespace
