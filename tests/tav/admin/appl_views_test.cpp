// The logical view fields and logical views pages of the application sheet
// under a display: the values each page refuses, what they leave in the
// option texts the sheet sends to the archive peer, and a path through both
// pages by keys and clicks on the fixture archive.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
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
#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/appl_view_pages.h"
#include "tav/admin/choose_group_dialog.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/request_headers.h"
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

// The command that opens the update sheet for the row selected in the object list. The peer tests
// send it to the frame after selectRow(), so its value has to match the command number the frame
// handles.
constexpr int kUpdate = 32;

// Shared start for the tests below. A test calls addRemote() first if it needs the archive peer,
// then start(), then either openForUpdate() for a modeless sheet or the kUpdate command for a
// modal one. The setup methods report failure through their result or an expectation, so callers
// wrap start() in ASSERT_TRUE to stop there.
class ApplViewsTest : public adm_test::AdminClientTest {
 protected:
  // The base class has to be set up first, since the archive is written below its dir_. The server
  // is defined by name before it is put in the server list, and both happen before start()
  // initialises the application.
  void SetUp() override {
    AdminClientTest::SetUp();
    archive::ArchiveBuilder(archive::standardArchive()).write(dir_ / "archive");
    defineLocal("Fixture", dir_ / "archive");
    servers("Fixture");
  }
  // Replaces the server list with one that names both servers, so Fixture stays available beside
  // the peer. The peer is started first because its port is needed for the definition.
  void addRemote() {
    startPeer(archive::standardArchive());
    defineRemote("Remote", peer_->port());
    servers("Fixture,Remote");
  }
  // Brings the application up to the point where the applications of the given server are listed.
  // The first failing step returns false and leaves the later ones undone, so a test must not go
  // on after false.
  bool start(const std::string& server) {
    args_ = {"qvradm32"};
    // argv_ points into the string held by args_, so args_ has to be filled first and left alone
    // while the command line is in use. The null entry ends the array and is not part of the count
    // of 1.
    argv_ = {args_[0].data(), nullptr};
    GuiSetCommandLine(1, argv_.data());
    if (!AdmInitApplication() || !AdmInitInstance()) return false;
    // Marks the user ID and password as given and fills them in before LogonServer() is called, so
    // the logon has its credentials at hand. snprintf cuts a value that is too long and still
    // terminates it.
    ClientSwitches.userIdSeen = ClientSwitches.passwordSeen = 1;
    std::snprintf(ClientSwitches.userId, sizeof ClientSwitches.userId, "%s", archive::kAdminUser);
    std::snprintf(ClientSwitches.password, sizeof ClientSwitches.password, "%s", archive::kAdminPassword);
    if (tree()->LogonServer(server.c_str(), 0) != 1) return false;
    wxTreeItemId item = tree()->findChild(tree()->findServerItem(server), kAdmApplications);
    if (!item.IsOk()) return false;
    // Selecting the tree item stands for the user's click. The pending events are run before
    // returning so that what follows from the selection is done when the test picks a row.
    tree()->treeControl()->SelectItem(item);
    ostrell::test::processPending();
    return true;
  }
  // Sets the selection of every row, so rows selected earlier are cleared as well. A name that
  // isn't listed leaves nothing selected and raises no failure here.
  void selectRow(const std::string& name) {
    CAdminListView* list = CAdminListView::Instance();
    for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == name);
  }
  // The application opened for update, its sheet modeless.
  CApplSheet* openForUpdate(const std::string& name) {
    selectRow(name);
    // The users and groups the list loads before it opens a sheet.
    EXPECT_NE(CAdminListView::Instance()->EnsureListsLoaded(frame(), kAdmApplications), 0);
    // The mode is state shared outside the sheet, so it is set before the sheet is constructed.
    // The add test follows the same order with kAdmSheetAdd.
    AdmApplSheetMode() = kAdmSheetUpdate;
    // The sheet is a wxWidgets dialog and is given up through Destroy(), never by delete. Tests
    // hand it to close(), or hide and destroy it themselves. A failed load or create is recorded
    // as an expectation, and the pointer is returned all the same.
    auto* sheet = new CApplSheet("Update Application", frame());
    EXPECT_TRUE(sheet->loaded() && sheet->create());
    return sheet;
  }
  // Finds a page by identity, so the tests don't depend on the order of the tabs. The result is -1
  // if the sheet doesn't hold the page.
  static int indexOf(CApplSheet* sheet, ostrell::ui::PropertyPage* page) {
    for (int i = 0; i < sheet->pageCount(); ++i)
      if (sheet->page(i) == page) return i;
    return -1;
  }
  // Destroy() on a top-level window only queues its deletion in wxWidgets. The pending work is run
  // afterwards so that the sheet doesn't linger into what follows.
  static void close(CApplSheet* sheet) {
    sheet->Hide();
    sheet->Destroy();
    ostrell::test::processPending();
  }
};

// A selection made as the user makes it: the control's event follows.
void choose(ostrell::ui::PropertyPage* page, int id, const std::string& text) {
  wxWindow* w = page->item(id);
  // An ASSERT here returns from this helper alone: the failure is recorded, but the calling test
  // goes on with its next line.
  ASSERT_NE(w, nullptr) << id;
  wxEventType type = wxEVT_LISTBOX;
  if (auto* list = dynamic_cast<wxListBox*>(w)) {
    // The search respects case, so entries that differ in spelling alone, such as Main and MAIN,
    // are told apart.
    const int at = list->FindString(wxString::FromUTF8(text), true);
    ASSERT_NE(at, wxNOT_FOUND) << text;
    // In a list with multiple selection, SetSelection() adds to what is selected. The old
    // selections are cleared first so that the buttons pressed next act on this one entry.
    if (list->HasMultipleSelection())
      for (unsigned i = 0; i < list->GetCount(); ++i) list->Deselect(static_cast<int>(i));
    list->SetSelection(at);
  } else if (auto* c = dynamic_cast<wxChoice*>(w)) {
    const int at = c->FindString(wxString::FromUTF8(text), true);
    ASSERT_NE(at, wxNOT_FOUND) << text;
    c->SetSelection(at);
    type = wxEVT_CHOICE;
  }
  // Setting a selection from code raises no event in wxWidgets, so the page would not notice it.
  // The event is built by hand and processed at once, so the page's handlers have run when
  // choose() returns.
  wxCommandEvent event(type, id);
  event.SetEventObject(w);
  // The event carries 0 whichever entry was chosen. A handler has to ask the control for its
  // selection, since the index in the event would point to the first entry.
  event.SetInt(0);
  page->GetEventHandler()->ProcessEvent(event);
}

// The texts of a list box or choice in display order. A control that is missing or of another kind
// also gives an empty result, so an empty result alone doesn't prove that the control is there.
std::vector<std::string> entries(ostrell::ui::PropertyPage* page, int id) {
  std::vector<std::string> out;
  if (auto* list = dynamic_cast<wxListBox*>(page->item(id)))
    for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(list->GetString(i).utf8_string());
  if (auto* c = dynamic_cast<wxChoice*>(page->item(id)))
    for (unsigned i = 0; i < c->GetCount(); ++i) out.push_back(c->GetString(i).utf8_string());
  return out;
}

// A missing control counts as not shown, so a negative check passes for it too. IsShown() looks at
// the control's own flag and not at its parents.
bool shown(ostrell::ui::PropertyPage* page, int id) { return page->item(id) != nullptr && page->item(id)->IsShown(); }

// The ID is returned as text so that a missing focus can be told from a number and appears as
// "none" in a failure message.
std::string focusedId() {
  wxWindow* f = wxWindow::FindFocus();
  return f != nullptr ? std::to_string(f->GetId()) : "none";
}

// The views the server keeps for the application, by holder id.
std::vector<std::pair<uint32_t, std::string>>& listedViews() {
  // The list lives outside the tests because the callback below ignores its context pointer. It
  // keeps its content between calls, so it has to be cleared before a new listing.
  static std::vector<std::pair<uint32_t, std::string>> views;
  return views;
}
// Copies the text out of the record, so the entries stay valid after the listing call. A record
// without text is kept as an empty string, and a null record is skipped with the same result of 1.
int onListedView(void*, void* record) {
  const auto* v = static_cast<const QvrViewText*>(record);
  if (v != nullptr) listedViews().emplace_back(v->id, v->text != nullptr ? v->text : "");
  return 1;
}

// ---- The logical view fields page ---------------------------------------------------------

// Each refused field and header value with its message and the control that
// gets the focus; INVTXT has carriage control, so column 1 is taken.
TEST_F(ApplViewsTest, TheFieldsPageRefusesBadFieldsAndHeaderValues) {
  ASSERT_TRUE(start("Fixture"));
  CApplSheet* sheet = openForUpdate("INVTXT");
  sheet->Show();
  CLVFieldsPage* page = sheet->viewFieldsPage();
  ASSERT_TRUE(sheet->setActivePage(indexOf(sheet, page)));
  ostrell::test::pictureForDeveloper(sheet, "appl-view-fields-empty");
  EXPECT_EQ(page->getText(kLvfPageHeaderRows), "0");
  EXPECT_EQ(entries(page, kLvfFieldName).back(), kAdmNoViewFieldName);
  EXPECT_EQ(entries(page, kLvfFieldName).front(), "ACCOUNT");
  EXPECT_FALSE(page->item(kLvfRemove)->IsEnabled());
  // Line data outside view mode: the fields can be marked on a sample.
  EXPECT_TRUE(page->item(kLvfDefine)->IsEnabled());
  ScriptedAnswers answers;
  // Returns an empty string if the field was added, and otherwise the message that refused it. The
  // count taken before the call tells a new message from an old one: a refusal without any message
  // gives "?". An OK is queued for each call, whether or not a message box uses it.
  auto add = [&](const char* heading, const char* start, const char* end) {
    page->setText(kLvfHeading, heading);
    page->setText(kLvfStart, start);
    page->setText(kLvfEnd, end);
    answers.push(kIdOk);
    const size_t before = answers.texts().size();
    const bool added = page->AddField();
    return added ? std::string() : answers.texts().size() > before ? answers.texts().back() : "?";
  };
  // This field has to exist before the table runs: its heading is what the second row clashes
  // with. That row spells it ACCOUNT, which shows that headings are compared without regard to
  // case.
  ASSERT_EQ(add("Account", "3", "14"), "");
  // Most rows break one rule and leave the rest valid, so the message can be tied to that rule.
  // The pair 9 and 4 holds two valid columns in the wrong order, and the focus goes to the start
  // column. The last row breaks both column rules, with start 1 and the table reference character
  // on: the carriage control message comes first.
  const struct {
    const char *heading, *start, *end;
    bool trc;
    const char* message;
    int focus;
  } fields[] = {
      {"  ", "3", "4", false, "Enter a heading for the field.", kLvfHeading},
      {"ACCOUNT", "3", "4", false, "A field with the heading ACCOUNT exists already.", kLvfHeading},
      {"B", "", "4", false, "Enter the start column of the field.", kLvfStart},
      {"B", "0", "4", false, "The start column is not a valid column number.", kLvfStart},
      {"B", "3x", "4", false, "The start column is not a valid column number.", kLvfStart},
      {"B", "3", " ", false, "Enter the end column of the field.", kLvfEnd},
      {"B", "3", "-1", false, "The end column is not a valid column number, or it is before the start column.", kLvfEnd},
      {"B", "9", "4", false, "The end column may not lie before the start column.", kLvfStart},
      {"B", "1", "10", false, "Column 1 holds the carriage control: a field may not start or end there.", kLvfStart},
      {"B", "2", "10", true, "The table reference character takes a column a field may not start or end on.",
       kLvfStart},
      {"B", "1", "1", true, "Column 1 holds the carriage control: a field may not start or end there.", kLvfStart},
  };
  {
    // The focus is checked only while it can be held, so the messages are still tested where the
    // window system gives the test no focus. The block ends the hold before the rest of the test.
    ostrell::test::HoldFocus hold(page->item(kLvfHeading));
    for (const auto& f : fields) {
      // Set directly in the sheet's shared view information, which the page consults when it
      // checks the columns. With it on, a start in column 2 is refused as well as one in column 1.
      sheet->viewInfo.trc = f.trc;
      EXPECT_EQ(add(f.heading, f.start, f.end), f.message) << f.heading << " " << f.start << "-" << f.end;
      if (hold.held()) {
        EXPECT_EQ(focusedId(), std::to_string(f.focus)) << f.message;
      }
    }
  }
  sheet->viewInfo.trc = false;
  // The refused fields left no trace: Account is still the only one.
  EXPECT_EQ(sheet->viewFields.size(), 1u);
  // Up to 30 fields, then the 31st is refused with its heading and the limit.
  for (int i = 2; i <= 30; ++i) ASSERT_EQ(add(("F" + std::to_string(i)).c_str(), "3", "4"), "") << i;
  EXPECT_EQ(add("F31", "3", "4"), "The field F31 cannot be added: a report may have at most 30 logical view fields.");
  EXPECT_EQ(entries(page, kLvfNumbers).size(), 30u);
  EXPECT_TRUE(page->item(kLvfRemove)->IsEnabled());

  // The value row, column and text are required once there are page header rows, here 2. With 0
  // rows they may be empty, but a column that is filled in must still be a number: "x" is refused.
  // A text of blanks counts as no text.
  const struct {
    const char *pageRows, *fieldRows, *row, *column, *text, *message;
  } layouts[] = {
      {"", "0", "", "", "", "Enter the number of page header rows."},
      {"-1", "0", "", "", "", "The page header rows must be a number of at least 0."},
      {"2", "0", "", "5", "PAGE", "Enter the row of the value that marks a page header."},
      {"2", "0", "0", "5", "PAGE", "The value row must be a number above 0 when the page has header rows."},
      {"2", "0", "1", "", "PAGE", "Enter the column of the value that marks a page header."},
      {"0", "0", "", "x", "", "The value column must be a number above 0 when the page has header rows."},
      {"0", " ", "", "", "", "Enter the number of field header rows."},
      {"0", "1a", "", "", "", "The field header rows must be a number of at least 0."},
      {"2", "1", "1", "5", " ", "Enter the text that marks a page header."},
  };
  // All five controls are set for each row, so no refused value from the row before can cause the
  // next message.
  for (const auto& l : layouts) {
    page->setText(kLvfPageHeaderRows, l.pageRows);
    page->setText(kLvfFieldHeaderRows, l.fieldRows);
    page->setText(kLvfValueRow, l.row);
    page->setText(kLvfValueColumn, l.column);
    page->setText(kLvfValueText, l.text);
    answers.push(kIdOk);
    EXPECT_FALSE(page->StoreLayout()) << l.message;
    EXPECT_EQ(answers.texts().back(), l.message);
  }
  // Leaving with a refused value keeps the page; page header rows 0 need
  // no value row, column or text.
  answers.push(kIdOk);
  // The controls still hold the last row of the table, 2 page header rows with a blank text.
  // Leaving the page runs the same check as StoreLayout(), so it takes one more OK and the sheet
  // stays where it is.
  EXPECT_FALSE(sheet->setActivePage(0));
  EXPECT_EQ(sheet->activeIndex(), indexOf(sheet, page));
  page->setText(kLvfPageHeaderRows, "0");
  page->setText(kLvfFieldHeaderRows, "0");
  page->setText(kLvfValueRow, "");
  page->setText(kLvfValueColumn, "");
  page->setText(kLvfValueText, "");
  EXPECT_TRUE(sheet->setActivePage(0));
  // The fields reach the option text when the page is left, which is why the count is read after
  // the page change and not before.
  EXPECT_EQ(QvrOpt_GetFieldCount(sheet->options.c_str()), 30);
  close(sheet);
}

// A refused edit of the shown field is dropped when another heading is
// chosen: the list returns to the shown field with its stored values.
TEST_F(ApplViewsTest, ChoosingAnotherFieldStoresTheShownOneOrDropsARefusedEdit) {
  ASSERT_TRUE(start("Fixture"));
  CApplSheet* sheet = openForUpdate("INVTXT");
  CLVFieldsPage* page = sheet->viewFieldsPage();
  ASSERT_TRUE(sheet->setActivePage(indexOf(sheet, page)));
  // Both fields get columns 3 to 8. The refused edit further down relies on this: an end of 2 lies
  // before the start of 3, and 8 is the value that has to come back.
  for (const char* h : {"One", "Two"}) {
    page->setText(kLvfHeading, h);
    page->setText(kLvfStart, "3");
    page->setText(kLvfEnd, "8");
    ASSERT_TRUE(page->AddField());
  }
  choose(page, kLvfHeadings, "One");
  EXPECT_EQ(page->shownField(), 0);
  page->setText(kLvfHeading, "Uno");
  choose(page, kLvfFieldName, "AMOUNT");
  // The list of numbers and the list of headings select the same fields, so number 2 shows Two.
  // The edits to the first field are written to viewFields before the page changes over.
  choose(page, kLvfNumbers, "2");  // stores the shown field first
  EXPECT_EQ(sheet->viewFields[0].heading, "Uno");
  EXPECT_EQ(sheet->viewFields[0].name, "AMOUNT");
  EXPECT_EQ(entries(page, kLvfHeadings), (std::vector<std::string>{"Uno", "Two"}));
  EXPECT_EQ(page->getText(kLvfHeading), "Two");
  ScriptedAnswers answers;
  answers.push(kIdOk);
  page->setText(kLvfEnd, "2");
  choose(page, kLvfHeadings, "Uno");
  // Exactly one message: setting the list back to the shown field must not start another check of
  // the refused value.
  ASSERT_EQ(answers.texts().size(), 1u);
  EXPECT_EQ(answers.texts().front(), "The end column may not lie before the start column.");
  // The page still shows field 1, counted from 0, and the list selection agrees with it. The end
  // column is reloaded from the stored field, so the refused 2 is gone.
  EXPECT_EQ(page->shownField(), 1);
  EXPECT_EQ(dynamic_cast<wxListBox*>(page->item(kLvfHeadings))->GetSelection(), 1);
  EXPECT_EQ(page->getText(kLvfEnd), "8");
  // *NONE leaves the field without a group field.
  choose(page, kLvfFieldName, kAdmNoViewFieldName);
  // The entry isn't kept as a selection: choosing it clears the choice.
  EXPECT_EQ(dynamic_cast<wxChoice*>(page->item(kLvfFieldName))->GetSelection(), wxNOT_FOUND);
  // Leaving writes the fields; removing them all removes every FLDnn key.
  ASSERT_TRUE(sheet->setActivePage(0));
  EXPECT_EQ(QvrOpt_GetFieldCount(sheet->options.c_str()), 2);
  ASSERT_TRUE(sheet->setActivePage(indexOf(sheet, page)));
  // The fields are found by heading because their numbers shift when one is removed. After the
  // last one the page shows no field, which shownField() reports as -1, and Remove has nothing
  // left to act on.
  for (const char* h : {"Two", "Uno"}) {
    choose(page, kLvfHeadings, h);
    ostrell::test::pressButton(page, kLvfRemove);
  }
  EXPECT_FALSE(page->item(kLvfRemove)->IsEnabled());
  EXPECT_EQ(page->getText(kLvfHeading), "");
  EXPECT_EQ(page->shownField(), -1);
  ASSERT_TRUE(sheet->setActivePage(0));
  EXPECT_EQ(QvrOpt_GetFieldCount(sheet->options.c_str()), 0);
  // A count of 0 alone could hide a leftover key, so the first key is looked up as well.
  EXPECT_FALSE(QvrOpt_GetText(sheet->options.c_str(), "@_FIXED_@", "FLD01").has_value());
  close(sheet);
}

// ---- The logical views page --------------------------------------------------------------

// Each refused view value with its message; the 21st view of a holder is
// refused; a rename adds the new name and drops the old one, default view
// included.
TEST_F(ApplViewsTest, TheViewsPageRefusesBadViewsAndRenamesAView) {
  addRemote();
  ASSERT_TRUE(start("Remote"));
  CApplSheet* sheet = openForUpdate("INVTXT");
  sheet->Show();
  CLVFieldsPage* fields = sheet->viewFieldsPage();
  ASSERT_TRUE(sheet->setActivePage(indexOf(sheet, fields)));
  // Two fields are needed by the cases below: the order 2,1 has to be valid, while field 3 in
  // "2,3" and 3 locked fields have to be one too many.
  for (const char* h : {"One", "Two"}) {
    fields->setText(kLvfHeading, h);
    fields->setText(kLvfStart, "3");
    fields->setText(kLvfEnd, "8");
    ASSERT_TRUE(fields->AddField());
  }
  CLogViewsPage* page = sheet->viewsPage();
  ASSERT_TRUE(sheet->setActivePage(indexOf(sheet, page)));
  ostrell::test::pictureForDeveloper(sheet, "appl-views-linedata");
  EXPECT_EQ(entries(page, kLvHolders), (std::vector<std::string>{kAdmApplViewHead, archive::kClerkUser}));
  EXPECT_EQ(entries(page, kLvViews), (std::vector<std::string>{"Standard"}));
  EXPECT_EQ(page->getText(kLvViewName), "Standard");
  EXPECT_TRUE(page->getCheck(kLvDefault));
  // Line data: field order and header colour, no copy group or grayscale.
  EXPECT_TRUE(shown(page, kLvFieldOrder) && shown(page, kLvHeaderColor) && shown(page, kLvLockHeader));
  EXPECT_FALSE(shown(page, kLvCopyGroup) || shown(page, kLvGrayscale) || shown(page, kLvImageColor));
  // A user who already holds views is left out of the users on offer. CLERK1 is a holder and
  // missing here, while CLERK2 is not a holder and appears once.
  std::vector<std::string> users = entries(page, kLvUsers);
  EXPECT_EQ(std::count(users.begin(), users.end(), std::string(archive::kClerkUser)), 0);
  EXPECT_EQ(std::count(users.begin(), users.end(), std::string("CLERK2")), 1);

  ScriptedAnswers answers;
  struct Case {
    int control;
    const char *value, *message;
  };
  // The rows rest on the two fields above and on Standard being the default view. STANDARD clashes
  // with Standard because names are compared without regard to case. The long list of 1s is
  // refused for its length, not for repeating a field. The copy group is checked even though the
  // page doesn't show it for line data.
  const Case cases[] = {
      {kLvFieldOrder, "1,x", "The field order is a list of field numbers above 0 separated by commas."},
      {kLvFieldOrder, "1,,2", "The field order is a list of field numbers above 0 separated by commas."},
      {kLvFieldOrder, "0", "The field order is a list of field numbers above 0 separated by commas."},
      {kLvFieldOrder, "2,3", "There is no logical view field 3."},
      {kLvFieldOrder, "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1",
       "The field order may name at most 30 fields."},
      {kLvViewName, "", "Enter a name for the view."},
      {kLvViewName, "STANDARD", "A view named STANDARD exists already."},
      {kLvDefault, "1", "The view Standard is the default view already."},
      {kLvZoom, "", "Enter the zoom of the view."},
      {kLvZoom, "0", "The zoom must be a number above 0."},
      {kLvContrast, "", "Enter the contrast of the view."},
      {kLvContrast, "256", "The contrast must be a number from 1 to 255."},
      {kLvBrightness, " ", "Enter the brightness of the view."},
      {kLvBrightness, "0", "The brightness must be a number from 1 to 255."},
      {kLvCopyGroup, "", "Enter the copy group of the view."},
      {kLvCopyGroup, "0", "The copy group must be a number above 0."},
      {kLvLockedFields, "", "Enter the number of locked fields."},
      {kLvLockedFields, "3", "The locked fields must be a number from 0 to the number of logical view fields."},
  };
  // Kept as a copy so that one comparison after the loop shows that no refused view changed the
  // text.
  const std::string scratch = sheet->scratchText;
  for (const Case& c : cases) {
    // Every control is filled with a valid value again, since the case before left a wrong one
    // behind. Then the one value under test is replaced, so the message can only come from it.
    page->setText(kLvViewName, "Wide");
    page->setText(kLvFieldOrder, "2,1");
    page->setText(kLvZoom, "150");
    page->setText(kLvContrast, "128");
    page->setText(kLvBrightness, "128");
    page->setText(kLvCopyGroup, "1");
    page->setText(kLvLockedFields, "1");
    page->setCheck(kLvDefault, false);
    if (c.control == kLvDefault)
      page->setCheck(kLvDefault, true);
    else
      page->setText(c.control, c.value);
    answers.push(kIdOk);
    EXPECT_FALSE(page->AddView()) << c.message;
    EXPECT_EQ(answers.texts().back(), c.message);
  }
  EXPECT_EQ(sheet->scratchText, scratch);  // nothing was written

  // Rename Standard (the default, still shown) to Main: Main replaces it
  // and is the default.
  EXPECT_EQ(page->shownView(), 0);
  page->setText(kLvViewName, "Main");
  page->setText(kLvFieldOrder, "2,1");
  page->setText(kLvZoom, "100");
  page->setText(kLvContrast, "128");
  page->setText(kLvBrightness, "128");
  page->setText(kLvCopyGroup, "1");
  page->setText(kLvLockedFields, "1");
  page->setCheck(kLvDefault, true);
  // StoreView() writes the view that is shown, so a changed name renames it. AddView() would make
  // a second view of the same values.
  ASSERT_TRUE(page->StoreView());
  // This points into scratchText's own buffer. A later store may move or rewrite the text, so the
  // pointer is fetched again after the next StoreView().
  const char* text = sheet->scratchText.c_str();
  EXPECT_EQ(QvrOpt_GetViewNames(text).value_or(std::vector<std::string>{}), (std::vector<std::string>{"Main"}));
  EXPECT_EQ(QvrOpt_GetDefaultView(text).value_or(""), "Main");
  EXPECT_EQ(QvrOpt_FindSection(text, "Standard"), nullptr);
  // The order comes back with -1 as its end mark, so "2,1" reads as 2, 1, -1.
  EXPECT_EQ(QvrOpt_GetViewFieldOrder(text, "Main"), (std::vector<int32_t>{2, 1, -1}));
  EXPECT_EQ(entries(page, kLvViews), (std::vector<std::string>{"Main"}));
  // A new spelling alone renames the view too.
  page->setText(kLvViewName, "MAIN");
  // The check for an existing name ignores case, yet the shown view must not clash with itself.
  // Sections are found by exact spelling, so the old Main has to be gone and MAIN has to carry its
  // values, such as the zoom of 100.
  ASSERT_TRUE(page->StoreView());
  text = sheet->scratchText.c_str();
  EXPECT_EQ(QvrOpt_GetViewNames(text).value_or(std::vector<std::string>{}), (std::vector<std::string>{"MAIN"}));
  EXPECT_EQ(QvrOpt_GetDefaultView(text).value_or(""), "MAIN");
  EXPECT_EQ(QvrOpt_FindSection(text, "Main"), nullptr);
  EXPECT_EQ(QvrOpt_GetViewZoom(text, "MAIN"), 100);
  // Up to 20 views, the 21st refused.
  page->setCheck(kLvDefault, false);
  // MAIN is the first view, so V2 to V20 bring the holder to 20. The default box was cleared
  // beforehand because a second default view would be refused.
  for (int i = 2; i <= 20; ++i) {
    page->setText(kLvViewName, "V" + std::to_string(i));
    ASSERT_TRUE(page->AddView()) << i << (answers.texts().empty() ? "" : answers.texts().back());
  }
  page->setText(kLvViewName, "V21");
  answers.push(kIdOk);
  EXPECT_FALSE(page->AddView());
  EXPECT_EQ(answers.texts().back(), "A holder may have at most 20 views.");
  // Deleting the shown view shows the one before it.
  page->setText(kLvViewName, "V20");
  choose(page, kLvViews, "V3");
  ostrell::test::pressButton(page, kLvDeleteView);
  EXPECT_EQ(page->getText(kLvViewName), "V2");
  // One of the 20 views is gone, and the default among them was not touched.
  EXPECT_EQ(QvrOpt_GetViewCount(sheet->scratchText.c_str()), 19);
  close(sheet);
}

// The page shows and writes what the data type has: no field order for
// AFP, contrast and brightness for images, where unchecking grayscale resets
// them; no views at all for types without them.
TEST_F(ApplViewsTest, TheViewsPageFollowsTheDataType) {
  ASSERT_TRUE(start("Fixture"));
  AdmApplSheetMode() = kAdmSheetAdd;
  auto* sheet = new CApplSheet("Add Application", frame());
  ASSERT_TRUE(sheet->loaded() && sheet->create());
  sheet->Show();
  CLogViewsPage* page = sheet->viewsPage();
  // The general page lets go once it has a name and a group.
  AdmApplSheet().group = &tree()->FindNode("Fixture")->applGroups.front();
  // The general page is the active one at first, and leaving it runs its checks. The name and the
  // group are therefore in place before the first page change.
  sheet->generalPage()->setText(kApplName, "NEWAPP");
  // The data type is set in the sheet's application record. The views page takes it up when it
  // becomes active, so each change of type below is followed by setActivePage().
  sheet->app.docType = 'A';
  ASSERT_TRUE(sheet->setActivePage(indexOf(sheet, page)));
  EXPECT_EQ(page->getText(kLvZoom), "100");
  EXPECT_EQ(dynamic_cast<wxChoice*>(page->item(kLvHighlightColor))->GetStringSelection(), "Yellow");
  EXPECT_EQ(dynamic_cast<wxChoice*>(page->item(kLvHeaderColor))->GetStringSelection(), "Default");
  EXPECT_TRUE(shown(page, kLvCopyGroup) && shown(page, kLvImageColor));
  EXPECT_FALSE(shown(page, kLvFieldOrder) || shown(page, kLvLockedFields) || shown(page, kLvLockHeader));
  ostrell::test::pictureForDeveloper(sheet, "appl-views-afp");
  page->setText(kLvViewName, "Plain");
  choose(page, kLvBackColor, "Grey");
  ASSERT_TRUE(page->AddView());
  ASSERT_TRUE(sheet->setActivePage(0));
  const char* text = sheet->options.c_str();
  // Reading the colour back from Plain shows that the view's section was written. The missing keys
  // below therefore mean that the page left them out for this data type.
  EXPECT_EQ(QvrOpt_GetViewBackColor(text, "Plain"), 9);
  EXPECT_EQ(QvrOpt_FindKey(QvrOpt_FindSection(text, "Plain"), "FLDDISPORD"), nullptr);
  EXPECT_EQ(QvrOpt_FindKey(QvrOpt_FindSection(text, "Plain"), "LOCKEDFLDS"), nullptr);
  EXPECT_EQ(QvrOpt_FindKey(QvrOpt_FindSection(text, "Plain"), "LOCKHDR"), nullptr);

  sheet->app.docType = 'B';
  ASSERT_TRUE(sheet->setActivePage(indexOf(sheet, page)));
  EXPECT_TRUE(shown(page, kLvGrayscale) && shown(page, kLvContrast));
  EXPECT_TRUE(page->getCheck(kLvGrayscale));
  page->setText(kLvContrast, "40");
  page->setText(kLvBrightness, "200");
  ostrell::test::pictureForDeveloper(sheet, "appl-views-image");
  wxCheckBox* gray = dynamic_cast<wxCheckBox*>(page->item(kLvGrayscale));
  // SetValue() raises no event in wxWidgets, so the click event is built by hand for the page to
  // react to. The handler puts 40 and 200 back to 128 and locks the edits.
  gray->SetValue(false);
  wxCommandEvent click(wxEVT_CHECKBOX, kLvGrayscale);
  click.SetEventObject(gray);
  page->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(page->getText(kLvContrast), "128");
  EXPECT_EQ(page->getText(kLvBrightness), "128");
  EXPECT_FALSE(page->item(kLvContrast)->IsEnabled());
  ASSERT_TRUE(sheet->setActivePage(0));
  EXPECT_EQ(QvrOpt_GetViewGrayscale(sheet->options.c_str(), "Plain"), 1);

  sheet->app.docType = 'O';
  ASSERT_TRUE(sheet->setActivePage(indexOf(sheet, page)));
  // The page can still be opened for this type, but its controls are disabled.
  EXPECT_FALSE(page->item(kLvViews)->IsEnabled());
  EXPECT_FALSE(page->item(kLvAddView)->IsEnabled());
  close(sheet);
}

// ---- What the sheet sends -------------------------------------------------------------------

// Update on the archive peer: fields added and one removed, which renumbers
// the views of every holder; a user holder removed, a group holder added
// with a view, the loaded user's view changed. The application goes with the
// layout and the views, then each holder's request.
TEST_F(ApplViewsTest, TheSheetSendsTheFieldsAndViewsOfEveryHolder) {
  addRemote();
  ASSERT_TRUE(start("Remote"));
  selectRow("INVTXT");
  std::vector<std::string> usersAfterRemove;
  int clerksState = -1;
  // The callback runs while the sheet is modal, inside the command sent further down, so it is
  // registered before that. What the test wants to know about the sheet is copied to locals, since
  // the sheet can't be asked once the command has returned. Any other dialog is cancelled.
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    CLVFieldsPage* fields = sheet->viewFieldsPage();
    CLogViewsPage* views = sheet->viewsPage();
    EXPECT_TRUE(sheet->setActivePage(indexOf(sheet, fields)));
    // The third field has no group field, which leaves an empty place in its stored text. It is
    // also the one that moves up when Amount is removed.
    const struct {
      const char *heading, *start, *end, *name;
    } added[] = {{"Account", "3", "14", "ACCOUNT"}, {"Amount", "20", "30", "AMOUNT"}, {"Date", "31", "40", kAdmNoViewFieldName}};
    for (const auto& a : added) {
      fields->setText(kLvfHeading, a.heading);
      fields->setText(kLvfStart, a.start);
      fields->setText(kLvfEnd, a.end);
      choose(fields, kLvfFieldName, a.name);
      EXPECT_TRUE(fields->AddField());
    }
    fields->setText(kLvfPageHeaderRows, "2");
    fields->setText(kLvfFieldHeaderRows, "1");
    fields->setText(kLvfValueRow, "1");
    fields->setText(kLvfValueColumn, "40");
    fields->setText(kLvfValueText, "INVOICE");
    // The application's view and the clerk's own show the fields 3, 2, 1
    // with two locked.
    EXPECT_TRUE(sheet->setActivePage(indexOf(sheet, views)));
    views->setText(kLvFieldOrder, "3,2,1");
    views->setText(kLvLockedFields, "2");
    // Changing the holder stores the view being edited, so the order and locked fields of the
    // application's view are kept without a separate call. The same entries are then made for the
    // clerk's view.
    choose(views, kLvHolders, archive::kClerkUser);
    views->setText(kLvFieldOrder, "3,2,1");
    views->setText(kLvLockedFields, "2");
    // CLERK1 comes and goes; +Clerks is given by its gid.
    choose(views, kLvHolderList, archive::kClerkUser);
    ostrell::test::pressButton(views, kLvRemoveHolder);
    // Read between the removal and the return of the clerk, the only moment at which the name is
    // back among the users.
    usersAfterRemove = entries(views, kLvUsers);
    choose(views, kLvUsers, archive::kClerkUser);
    ostrell::test::pressButton(views, kLvAddHolders);
    EXPECT_EQ(entries(views, kLvViews).size(), 0u);  // taken again, without its views
    views->setText(kLvViewName, "Clerk");
    views->setText(kLvFieldOrder, "1");
    views->setText(kLvLockedFields, "0");
    EXPECT_TRUE(views->AddView());
    // Pressing Remove without a selected holder must change nothing. The clerk, who has just got a
    // view, would otherwise be missing from the checks below.
    ostrell::test::pressButton(views, kLvRemoveHolder);  // nothing selected in the holder list
    // Back on the fields page: Amount goes.
    EXPECT_TRUE(sheet->setActivePage(indexOf(sheet, fields)));
    choose(fields, kLvfHeadings, "Amount");
    ostrell::test::pressButton(fields, kLvfRemove);
    EXPECT_EQ(entries(fields, kLvfHeadings), (std::vector<std::string>{"Account", "Date"}));
    EXPECT_EQ(fields->getText(kLvfHeading), "Account");
    EXPECT_TRUE(sheet->setActivePage(indexOf(sheet, views)));
    choose(views, kLvHolders, kAdmApplViewHead);
    // Removing field 2 drops it from the order 3,2,1 and turns field 3 into 2, which gives 2,1.
    // The two locked fields were 3 and 2, and as one of them is gone, one stays locked. This view
    // wasn't on display when the field was removed, so the renumbering reaches beyond the shown
    // holder.
    EXPECT_EQ(views->getText(kLvFieldOrder), "2,1");
    EXPECT_EQ(views->getText(kLvLockedFields), "1");
    for (const AdmApplViewEntry& h : sheet->holders())
      if (h.holder == archive::kClerkUser) clerksState = h.state;
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  // The logon and the listing have already sent requests. Their count marks where those of the
  // update begin.
  const auto before = peer_->requests().size();
  ostrell::ui::sendCommandEvent(frame(), kUpdate);
  EXPECT_EQ(sheets.count(), 1);
  EXPECT_EQ(std::count(usersAfterRemove.begin(), usersAfterRemove.end(), std::string(archive::kClerkUser)), 1);
  // Taken again and given a view: it is still on the server, so it is updated.
  EXPECT_EQ(clerksState, kAdmEntryChanged);
  // Taken once as a copy, so that both iterators below belong to the same vector.
  const std::vector<uint32_t> r = peer_->requests();
  const std::vector<uint32_t> sent(r.begin() + static_cast<long>(before), r.end());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_UPDATE_APP), 1);
  // The clerk was removed, taken again and given a view, but the server sees a single update.
  // Adding or deleting views for the clerk would be wrong, because the holder is still known
  // there.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_UPDATE_USER_VIEW), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_ADD_USER_VIEW) +
                std::count(sent.begin(), sent.end(), QVR_REQ_DELETE_USER_VIEWS),
            0);

  QvrSession* session = tree()->FindNode("Remote")->session;
  QvrAppGroupInfo* g = nullptr;
  // The application is read back through the server's session, so the checks look at what was
  // stored and not at what the sheet had in memory.
  ASSERT_EQ(QvrReq_GetApplGroup(session, 5001, "=0", &g), QVR_RC_OK);
  const QvrAppInfo* a = nullptr;
  // Points into the group information, as does the option text read from it. Both are used only
  // before QvrReq_FreeAppGroupInfo().
  for (uint16_t i = 0; i < g->appCount; ++i)
    if (std::strcmp(g->apps[i].name, "INVTXT") == 0) a = &g->apps[i];
  ASSERT_NE(a, nullptr);
  const char* text = a->options;
  ASSERT_NE(text, nullptr);
  // A field is stored as start column, end column, group field and heading. Amount was the second
  // field, so Date has moved from the third place to FLD02, and its empty third part stands for
  // the missing group field.
  EXPECT_EQ(QvrOpt_GetText(text, "@_FIXED_@", "FLD01").value_or(""), "3,14,ACCOUNT,Account");
  EXPECT_EQ(QvrOpt_GetText(text, "@_FIXED_@", "FLD02").value_or(""), "31,40,,Date");
  EXPECT_EQ(QvrOpt_GetFieldCount(text), 2);
  EXPECT_EQ(QvrOpt_GetPageHeaderRows(text), 2);
  EXPECT_EQ(QvrOpt_GetFieldHeaderRows(text), 1);
  EXPECT_EQ(QvrOpt_GetValueRow(text), 1);
  EXPECT_EQ(QvrOpt_GetValueColumn(text), 40);
  EXPECT_EQ(QvrOpt_GetValueText(text), "INVOICE");
  EXPECT_EQ(QvrOpt_GetViewFieldOrder(text, "Standard"), (std::vector<int32_t>{2, 1, -1}));
  EXPECT_EQ(QvrOpt_GetViewLockedFields(text, "Standard"), 1);
  listedViews().clear();
  ASSERT_EQ(QvrReq_ListUserViews(session, 5001, static_cast<int32_t>(a->aid), onListedView), QVR_RC_OK);
  QvrReq_FreeAppGroupInfo(g);
  std::string clerk;
  // Picks the clerk's text by holder ID. It stays empty if the holder isn't listed, and the
  // comparison below then fails.
  for (const auto& [id, view] : listedViews())
    if (id == 1001) clerk = view;
  // The clerk's earlier views must not come back when the holder is taken again: Clerk is the only
  // one. Its order of 1 is unchanged, since removing field 2 doesn't touch field 1.
  EXPECT_EQ(QvrOpt_GetViewNames(clerk.c_str()).value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"Clerk"}));
  EXPECT_EQ(QvrOpt_GetViewFieldOrder(clerk.c_str(), "Clerk"), (std::vector<int32_t>{1, -1}));
}

// A group holder removed goes back to the users beside the holders, and
// added again takes its gid from the group cache; in update mode a removed
// loaded holder is kept for deletion, and the server deletes its views.
TEST_F(ApplViewsTest, RemovedHoldersAreDeletedAndGroupsComeBackWithTheirGid) {
  addRemote();
  ASSERT_TRUE(start("Remote"));
  selectRow("INVTXT");
  int32_t gid = 0;
  int clerkState = -1;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    CLogViewsPage* views = sheet->viewsPage();
    EXPECT_TRUE(sheet->setActivePage(indexOf(sheet, views)));
    auto* users = dynamic_cast<wxListBox*>(views->item(kLvUsers));
    users->Append("+Clerks");  // a group holder that was removed earlier
    choose(views, kLvUsers, "+Clerks");
    // Add is enabled by a selection among the users and disabled again once the selected entry has
    // been taken. Remove follows the selection in the holder list in the same way.
    EXPECT_TRUE(views->item(kLvAddHolders)->IsEnabled());
    ostrell::test::pressButton(views, kLvAddHolders);
    EXPECT_FALSE(views->item(kLvAddHolders)->IsEnabled());
    choose(views, kLvHolderList, "+Clerks");
    EXPECT_TRUE(views->item(kLvRemoveHolder)->IsEnabled());
    ostrell::test::pressButton(views, kLvRemoveHolder);
    EXPECT_EQ(entries(views, kLvUsers).back(), "+Clerks");
    choose(views, kLvUsers, "+Clerks");
    ostrell::test::pressButton(views, kLvAddHolders);
    // The group just added is the holder on display, so Team becomes its view. This is what the
    // single request to add a view carries.
    views->setText(kLvViewName, "Team");
    EXPECT_TRUE(views->AddView());
    choose(views, kLvHolderList, archive::kClerkUser);
    ostrell::test::pressButton(views, kLvRemoveHolder);
    EXPECT_EQ(entries(views, kLvHolders), (std::vector<std::string>{kAdmApplViewHead, "+Clerks"}));
    // The removed clerk is gone from the list on the page but still has an entry here, marked as
    // removed. OK needs that entry to send the deletion.
    for (const AdmApplViewEntry& h : sheet->holders()) {
      if (h.holder == "+Clerks") gid = h.id;
      if (h.holder == archive::kClerkUser) clerkState = h.state;
    }
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  // The archive the peer serves drops an application's user views when the
  // application is updated, so it answers the deletion with "not found".
  ScriptedAnswers answers;
  // Covers the message that follows from the refused deletion. It has to be queued before the
  // command, which doesn't return until the sheet is done.
  answers.push(kIdOk);
  const auto before = peer_->requests().size();
  ostrell::ui::sendCommandEvent(frame(), kUpdate);
  EXPECT_EQ(sheets.count(), 1);
  // The list entry was nothing but the text "+Clerks", so the gid can't have come from there and
  // must have been looked up when the group was added.
  EXPECT_EQ(gid, 80002);
  EXPECT_EQ(clerkState, kAdmEntryRemoved);
  const std::vector<uint32_t> r = peer_->requests();
  const std::vector<uint32_t> sent(r.begin() + static_cast<long>(before), r.end());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_ADD_USER_VIEW), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_DELETE_USER_VIEWS), 1);
}

// ---- Keys and clicks -------------------------------------------------------------------------

// The fields page's tab clicked, a field typed and Add clicked; the views
// page's tab clicked, a view typed and Add View clicked; OK sends both.
TEST_F(ApplViewsTest, AFieldAndAViewAreAddedByKeysAndClicks) {
  ASSERT_TRUE(start("Fixture"));
  // The simulator works on the real screen, so the frame and the sheet have to be visible. The
  // idle times give the window system time to place the windows and deliver the input.
  frame()->Show();
  idle(200);
  CApplSheet* sheet = openForUpdate("INVTXT");
  if (auto* ok = dynamic_cast<wxButton*>(sheet->FindWindow(kIdOk))) ok->SetDefault();
  AdmFitSheetToTabs(sheet);
  sheet->Show();
  idle(300);
  // The simulator takes screen coordinates, so the point is converted from the window's own. The
  // pause after the move lets the pointer arrive before the button goes down, and the longer one
  // lets the click take effect.
  auto click = [](wxWindow* window, wxPoint at) {
    const wxPoint screen = window->ClientToScreen(at);
    wxUIActionSimulator().MouseMove(screen.x, screen.y);
    idle(100);
    wxUIActionSimulator().MouseClick();
    idle(300);
  };
  auto clickMiddle = [&](wxWindow* w) { click(w, wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)); };
  wxNotebook* book = nullptr;
  for (wxWindow* child : sheet->GetChildren())
    if (book == nullptr) book = dynamic_cast<wxNotebook*>(child);
  ASSERT_NE(book, nullptr);
  // Scans the top 40 pixels of the notebook in steps of 4 until a point belongs to the wanted tab.
  // The first hit lies near the tab's upper left edge, so the click goes 8 pixels to the right and
  // 4 down, for instance from 50,6 to 58,10.
  auto clickTab = [&](int index) {
    wxPoint tab(-1, -1);
    for (int y = 2; y < 40 && tab.x < 0; y += 4)
      for (int x = 2; x < book->GetSize().x && tab.x < 0; x += 4)
        if (book->HitTest(wxPoint(x, y)) == index) tab = wxPoint(x + 8, y + 4);
    // This returns from the lambda alone, so the test checks the active page itself after each
    // clickTab().
    ASSERT_GE(tab.x, 0);
    click(book, tab);
  };
  CLVFieldsPage* fields = sheet->viewFieldsPage();
  clickTab(indexOf(sheet, fields));
  ASSERT_EQ(sheet->activeIndex(), indexOf(sheet, fields));
  ScriptedAnswers answers;
  // Each edit typed into by keys.
  ASSERT_TRUE(ostrell::test::typeKeysHeld(fields->item(kLvfHeading), {'t', 'o', 't', 'a', 'l'}));
  ASSERT_TRUE(ostrell::test::typeKeysHeld(fields->item(kLvfStart), {'5'}));
  ASSERT_TRUE(ostrell::test::typeKeysHeld(fields->item(kLvfEnd), {'1', '2'}));
  clickMiddle(fields->item(kLvfAdd));
  // No answer was queued, and any message box leaves its text here. The streamed part is evaluated
  // only when the check fails, so front() is never called on an empty list.
  EXPECT_TRUE(answers.texts().empty()) << answers.texts().front();
  EXPECT_EQ(entries(fields, kLvfHeadings), (std::vector<std::string>{"total"}));
  CLogViewsPage* views = sheet->viewsPage();
  clickTab(indexOf(sheet, views));
  ASSERT_EQ(sheet->activeIndex(), indexOf(sheet, views));
  auto* name = dynamic_cast<wxTextCtrl*>(views->item(kLvViewName));
  // The page opens with Standard filled in. The old name is selected and deleted by key, or the
  // typed letters would be joined to it. The field order is cleared in the same way.
  name->SelectAll();
  ASSERT_TRUE(ostrell::test::typeKeysHeld(name, {WXK_DELETE, 'w', 'i', 'd', 'e'}));
  auto* order = dynamic_cast<wxTextCtrl*>(views->item(kLvFieldOrder));
  order->SelectAll();
  ASSERT_TRUE(ostrell::test::typeKeysHeld(order, {WXK_DELETE, '1'}));
  EXPECT_EQ(order->GetValue().utf8_string(), "1");
  // The box starts checked because Standard is shown, so one click clears it. Left checked, the
  // new view would be refused as a second default.
  clickMiddle(views->item(kLvDefault));  // Standard is the default already
  EXPECT_FALSE(views->getCheck(kLvDefault));
  clickMiddle(views->item(kLvAddView));
  EXPECT_TRUE(answers.texts().empty()) << answers.texts().front();
  EXPECT_EQ(entries(views, kLvViews), (std::vector<std::string>{"Standard", "wide"}));
  clickMiddle(sheet->FindWindow(kIdOk));
  EXPECT_TRUE(answers.texts().empty()) << answers.texts().front();
  // A modeless sheet is hidden by OK but not deleted, so the test destroys it and runs the queued
  // deletion.
  EXPECT_FALSE(sheet->IsShown());
  sheet->Destroy();
  ostrell::test::processPending();
  // What the local archive keeps now.
  QvrAppGroupInfo* g = nullptr;
  ASSERT_EQ(QvrReq_GetApplGroup(tree()->FindNode("Fixture")->session, 5001, "=0", &g), QVR_RC_OK);
  std::string text;
  // The text is copied into a string, so it can still be read after the group information is
  // freed. It stays empty if the application or its options aren't found.
  for (uint16_t i = 0; i < g->appCount; ++i)
    if (std::strcmp(g->apps[i].name, "INVTXT") == 0 && g->apps[i].options != nullptr) text = g->apps[i].options;
  QvrReq_FreeAppGroupInfo(g);
  // No group field was chosen, so the third part is empty. The heading keeps the lower case in
  // which it was typed.
  EXPECT_EQ(QvrOpt_GetText(text.c_str(), "@_FIXED_@", "FLD01").value_or(""), "5,12,,total");
  EXPECT_EQ(QvrOpt_GetViewFieldOrder(text.c_str(), "wide"), (std::vector<int32_t>{1, -1}));
}

}  // namespace
