// The logical-view definer on a small line-data sample of the fixture
// archive's line-data application: which definitions the selection allows,
// what each dialog adds, changes, refuses and removes, how a removed field
// leaves every view, what goes into the option text and the fields page,
// and one path through it by the mouse and the keyboard.
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/appl_view_pages.h"
#include "tav/admin/logview_definer.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/admin/text_viewer.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/admin_client_test.h"

namespace {

using adm_test::idle;

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using namespace adm_lvdef;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::ExpectModal;
using ostrell::test::TempDir;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;


// Two pages of a report: two page header rows, one row of headings, data.
// Column 1 is the carriage control.
constexpr const char* kSample =
    "1REPORT  PAGE 1\n"
    " ACME STORES\n"
    " ACCOUNT  AMOUNT\n"
    " A-1001   12.50\n"
    " A-1002   99.95\n"
    "1REPORT  PAGE 2\n"
    " ACME STORES\n"
    " ACCOUNT  AMOUNT\n"
    " A-1003   40.00\n";

// Works on sheet pages and dialogs alike, since it needs only item(id). The entries come back in
// list order. An id whose control is not a list box gives an empty vector, the same result as an
// empty list.
template <typename Window>
std::vector<std::string> entries(Window* dialog, int id) {
  std::vector<std::string> out;
  if (auto* list = dynamic_cast<wxListBox*>(dialog->item(id)))
    for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(list->GetString(i).utf8_string());
  return out;
}

// Reads one key of the [@_FIXED_@] section. A missing key reads as "", so a field that should be
// gone is checked by comparing with "".
std::string fixedView(const std::string& text, const char* key) {
  return QvrOpt_GetText(text.c_str(), "@_FIXED_@", key).value_or("");
}

// A test calls openFieldsPage first, then giveLayout if it needs a layout to start from, then
// define. The last two use sheet_ without a check, so a test has to stop when openFieldsPage
// returns null.
class LogViewDefinerTest : public adm_test::AdminClientTest {
 protected:
  void SetUp() override {
    AdminClientTest::SetUp();
    // The archive is written to the directory that defineLocal names next, and the sample goes
    // beside it, so each test works on its own copy of both.
    archive::ArchiveBuilder(archive::standardArchive()).write(dir_ / "archive");
    defineLocal("Fixture", dir_ / "archive");
    servers("Fixture");
    samplePath_ = (dir_ / "report.txt").string();
    // The stream is a temporary and closes at the end of this statement, so the whole sample is on
    // disk before a definer opens it.
    std::ofstream(samplePath_) << kSample;
    // The hook is reached through a static function and outlives a test. It is emptied here and
    // again in TearDown, so that no test runs a callback whose captured locals are gone.
    CLogViewDefinerDlg::PopupHook() = {};
  }
  void TearDown() override {
    CLogViewDefinerDlg::PopupHook() = {};
    // The sheet is null when a test stopped before openFieldsPage made one. Otherwise it goes
    // before the base class tears down, and by Destroy, which is how wx windows are ended, not by
    // delete.
    if (sheet_ != nullptr) {
      sheet_->Hide();
      sheet_->Destroy();
      sheet_ = nullptr;
    }
    AdminClientTest::TearDown();
  }

  // The administrator logged on to the fixture archive, the line-data
  // application open for update on its logical view fields page.
  CLVFieldsPage* openFieldsPage() {
    // argv_ points into the string held by args_, so args_ must stay unchanged for as long as the
    // command line is in use. The null after the single argument ends the vector as it does for
    // main.
    args_ = {"qvradm32"};
    argv_ = {args_[0].data(), nullptr};
    GuiSetCommandLine(1, argv_.data());
    if (!AdmInitApplication() || !AdmInitInstance()) return nullptr;
    // The user and password go in as if the command line had carried them: both switches are
    // marked as seen and the two buffers filled. snprintf cuts at the buffer size and always ends
    // the text with a zero.
    ClientSwitches.userIdSeen = ClientSwitches.passwordSeen = 1;
    std::snprintf(ClientSwitches.userId, sizeof ClientSwitches.userId, "%s", archive::kAdminUser);
    std::snprintf(ClientSwitches.password, sizeof ClientSwitches.password, "%s", archive::kAdminPassword);
    CAdminTreeView* tree = CAdminTreeView::Instance();
    if (tree->LogonServer("Fixture", 0) != 1) return nullptr;
    wxTreeItemId item = tree->findChild(tree->findServerItem("Fixture"), kAdmApplications);
    if (!item.IsOk()) return nullptr;
    tree->treeControl()->SelectItem(item);
    // The events queued by the tree selection are handled here, before the list's rows are read
    // below.
    ostrell::test::processPending();
    CAdminListView* list = CAdminListView::Instance();
    // Every row is set one way or the other, so INVTXT ends up as the only selected row whatever
    // was selected before.
    for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == "INVTXT");
    if (list->EnsureListsLoaded(CMainFrame::Instance(), kAdmApplications) == 0) return nullptr;
    // The mode is kept outside the sheet, so it is set before the sheet is constructed.
    AdmApplSheetMode() = kAdmSheetUpdate;
    // The pointer is stored before the checks, so TearDown also ends a sheet that failed to load
    // or to be created.
    sheet_ = new CApplSheet("Update Application", CMainFrame::Instance());
    if (!sheet_->loaded() || !sheet_->create()) return nullptr;
    CLVFieldsPage* page = sheet_->viewFieldsPage();
    // The sheet activates pages by index while the page is known by its pointer, so the index is
    // searched for.
    for (int i = 0; i < sheet_->pageCount(); ++i)
      if (sheet_->page(i) == page) sheet_->setActivePage(i);
    return page;
  }

  // The application's own option text gets the layout; the page and the
  // sheet's field list follow it as a load would have.
  void giveLayout(int32_t pageRows, int32_t fieldRows, int32_t row, int32_t column, const std::string& value,
                  const std::vector<AdmViewFieldEntry>& fields) {
    // Needs the sheet from openFieldsPage. With 2 page header rows and 1 field header row, for
    // example, the first data row is 2 + 1 + 1 = 4. Zeros and an empty value stand for an
    // application without headers or value. StoreLayout then carries the boxes into the option
    // text, but the page's own list of headings is not refilled here.
    sheet_->viewFields = fields;
    CLVFieldsPage* page = sheet_->viewFieldsPage();
    page->setText(adm_ids::kLvfPageHeaderRows, std::to_string(pageRows));
    page->setText(adm_ids::kLvfFieldHeaderRows, std::to_string(fieldRows));
    page->setText(adm_ids::kLvfValueRow, std::to_string(row));
    page->setText(adm_ids::kLvfValueColumn, std::to_string(column));
    page->setText(adm_ids::kLvfValueText, value);
    EXPECT_TRUE(page->StoreLayout());
  }

  // Runs the definer from the page's button on the sample: the definer goes
  // to steps, every other dialog to `other` (Cancel without one).
  int define(const std::function<void(CLogViewDefinerDlg*)>& steps,
             const std::function<int(wxDialog*)>& other = {}) {
    // The file dialog is answered with samplePath_, so a test changes which file is opened by
    // changing that member before the call.
    ostrell::ui::ScriptedFileAnswers files;
    files.push(samplePath_);
    // One handler serves each modal dialog that opens while the definer runs, nested ones too, and
    // tells them apart by type. What it returns is the result the dialog's caller sees.
    ExpectModal modal([&](wxDialog* d) {
      if (auto* definer = dynamic_cast<CLogViewDefinerDlg*>(d)) {
        steps(definer);
        // A failed ASSERT leaves steps early with the definer still open. A return code of 0 means
        // that nothing has ended it yet, so Cancel is pressed and DefineGraphically can return.
        if (definer->GetReturnCode() == 0) ostrell::test::pressButton(definer, kIdCancel);
        return definer->GetReturnCode();
      }
      return other ? other(d) : static_cast<int>(kIdCancel);
    });
    // Gives kIdOk when the layout was kept, kIdCancel when it was dropped, and 0 when the definer
    // did not run at all.
    return sheet_->viewFieldsPage()->DefineGraphically();
  }

  // Null until openFieldsPage makes the sheet, and ended by TearDown.
  CApplSheet* sheet_ = nullptr;
  std::string samplePath_;
};

// The selection as the user leaves it: the definer hears of it.
void select(CLogViewDefinerDlg* d, int record, int records, int column, int length) {
  // Records and columns count from 1, and column 1 is the carriage control. Column 0 with length 0
  // selects whole rows, as the header definitions need: (1, 2, 0, 0) is rows 1 and 2.
  SampleSelection area{};
  area.record = record;
  area.records = records;
  area.column = column;
  area.length = length;
  area.kind = 'B';
  // An ASSERT in a helper leaves only the helper. The test goes on, but without the note below, so
  // the commands still reflect the selection before this one.
  ASSERT_TRUE(d->Sample()->SetAreas(&area, 1)) << record << "," << column;
  wxCommandEvent note(EVT_SAMPLE_NOTIFY, kSampleSelected);
  // ProcessEvent runs the handlers before it returns, so allowed() may be asked straight after
  // select().
  d->GetEventHandler()->ProcessEvent(note);
}

// Which of page header, field header, value and field the selection allows.
std::string allowed(CLogViewDefinerDlg* d) {
  // One digit for each command in the order listed: "0100" means that only a field header may be
  // defined, "0011" a value or a field.
  std::string out;
  for (int c : {int(kCmdPageHeader), int(kCmdFieldHeader), int(kCmdValue), int(kCmdField)})
    out += d->commands().isEnabled(c) ? '1' : '0';
  return out;
}

// ---- Defining a layout ----------------------------------------------------------------------------

TEST_F(LogViewDefinerTest, HeadersValueAndAFieldMarkedOnTheSampleGoIntoTheApplicationAndThePage) {
  CLVFieldsPage* page = openFieldsPage();
  ASSERT_NE(page, nullptr);
  // Only one answer is scripted, for the question at the end whether to keep the layout. The count
  // of asked questions below shows that no other box came up on the way.
  ScriptedAnswers answers({kIdYes});
  std::vector<std::string> titles;
  const auto dialogs = [&](wxDialog* d) {
    if (auto* pages = dynamic_cast<CLVGoToPageDlg*>(d)) {
      // The dialog opens with the current page selected, index 1 for page 2. Choosing index 0
      // leads back to page 1. This branch returns before the titles are recorded, so the dialog is
      // absent from the list checked at the end.
      EXPECT_EQ(pages->getSelection(adm_viewer::kGoToList), 1);
      pages->setSelection(adm_viewer::kGoToList, 0);
      ostrell::test::pressButton(pages, kIdOk);
      return pages->GetReturnCode();
    }
    titles.push_back(d->GetTitle().utf8_string());
    auto* dialog = dynamic_cast<CLVDefinitionDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    if (auto* field = dynamic_cast<CLVFieldDlg*>(d)) {
      // The selection of 6 characters from column 2 ends at 2 + 6 - 1 = 7, which covers "A-1001"
      // on row 4. Being the first field, it gets number 1.
      EXPECT_EQ(field->getText(kFieldStart), "2");
      EXPECT_EQ(field->getText(kFieldEnd), "7");
      EXPECT_EQ(field->getText(kFieldText), "A-1001");
      EXPECT_EQ(field->getText(kFieldNumber), "1");
      // The group's fields and none.
      auto* names = dynamic_cast<wxChoice*>(field->item(kFieldName));
      // The entry for no name is the last in the list, so the real names are looked up by their
      // text, not by a fixed index.
      EXPECT_EQ(names->GetString(names->GetCount() - 1).utf8_string(), kAdmNoViewFieldName);
      names->SetSelection(names->FindString("ACCOUNT"));
      field->setText(kFieldLabel, "Account");
      ostrell::test::pictureForDeveloper(field, "logview-field-dialog.png");
    }
    if (auto* header = dynamic_cast<CLVHeaderDlg*>(d)) {
      ostrell::test::pictureForDeveloper(header, "logview-header-dialog.png");
      EXPECT_FALSE(header->getText(kFirstRow).empty());
      EXPECT_TRUE(header->item(kFirstRow)->IsEnabled());
    }
    ostrell::test::pressButton(dialog, kIdOk);
    return dialog->GetReturnCode();
  };
  const int result = define(
      [&](CLogViewDefinerDlg* d) {
        EXPECT_EQ(d->GetTitle().utf8_string(), samplePath_);
        // The carriage control 1 in column 1 starts a page, and the sample has two such rows.
        EXPECT_EQ(d->Sample()->GetPageCount(), 2);
        EXPECT_EQ(d->PaneText(kPaneMode), "Header mode");
        EXPECT_EQ(d->PaneText(kPanePage), "Page 1 of 2");
        EXPECT_EQ(allowed(d), "0000");
        EXPECT_FALSE(d->commands().isEnabled(kCmdUpdate));
        // Rows 1 and 2: the page header (or, with none, a field header).
        select(d, 1, 2, 0, 0);
        // With nothing defined yet, rows from the top may become either header. Value and field
        // stay off in header mode.
        EXPECT_EQ(allowed(d), "1100");
        ASSERT_TRUE(d->commands().run(kCmdPageHeader));
        EXPECT_EQ(AdmLogViewLayout().pageHeaderRows, 2);
        // There can be one page header only, and the rows still selected now belong to it, so
        // neither header is on offer.
        EXPECT_EQ(allowed(d), "0000");
        select(d, 2, 1, 0, 0);
        EXPECT_EQ(allowed(d), "0000") << "the field header starts below the page header";
        select(d, 3, 1, 0, 0);
        EXPECT_EQ(allowed(d), "0100");
        ASSERT_TRUE(d->commands().run(kCmdFieldHeader));
        EXPECT_EQ(AdmLogViewLayout().fieldHeaderFirstRow, 3);
        // The page header takes rows 1 and 2 and the field header row 3, so data starts at row 3 +
        // 1 = 4.
        EXPECT_EQ(AdmLogViewLayout().firstDataRow(), 4);
        EXPECT_TRUE(d->commands().isEnabled(kCmdUpdate));

        ASSERT_TRUE(d->commands().run(kCmdMode));
        EXPECT_EQ(d->PaneText(kPaneMode), "Field mode");
        // Changing the mode drops the selection, so nothing may be defined until a new one is
        // made.
        EXPECT_EQ(d->Sample()->GetSelectionCount(), 0);
        EXPECT_EQ(allowed(d), "0000");
        // Nine characters on the first data row make a field, not a value.
        select(d, 4, 1, 2, 9);
        EXPECT_EQ(allowed(d), "0001");
        // Columns 2 to 7 of row 1 hold "REPORT". The row lies in the page header, above the first
        // data row, so the text may be a value but not a field.
        select(d, 1, 1, 2, 6);
        EXPECT_EQ(allowed(d), "0010");
        ASSERT_TRUE(d->commands().run(kCmdValue));
        EXPECT_EQ(AdmLogViewLayout().valueText, "REPORT");
        // Once a value is defined, the same selection no longer offers one.
        EXPECT_EQ(allowed(d), "0000");
        select(d, 4, 1, 2, 6);
        ostrell::test::pictureForDeveloper(d, "logview-definer-field.png");
        // The command runs the field dialog to its end, through the handler above, before it
        // returns, so the new field can be checked at once.
        ASSERT_TRUE(d->commands().run(kCmdField));
        ASSERT_EQ(AdmLogViewLayout().fields.size(), 1u);
        EXPECT_EQ(AdmLogViewLayout().fields[0].startColumn, 2);
        EXPECT_EQ(AdmLogViewLayout().fields[0].endColumn, 7);
        EXPECT_STREQ(AdmLogViewLayout().fields[0].name, "ACCOUNT");
        EXPECT_STREQ(AdmLogViewLayout().fields[0].text, "Account");

        // The sample viewers' page commands, the go-to-page dialog the
        // definer's own.
        ASSERT_TRUE(d->commands().run(adm_viewer::kCmdNextPage));
        EXPECT_EQ(d->PaneText(kPanePage), "Page 2 of 2");
        EXPECT_FALSE(d->commands().isEnabled(adm_viewer::kCmdNextPage));
        ASSERT_TRUE(d->commands().run(adm_viewer::kCmdGoToPage));
        EXPECT_EQ(d->PaneText(kPanePage), "Page 1 of 2");
        select(d, 4, 1, 2, 6);

        // The list of definitions, for the developer's eye.
        ASSERT_TRUE(d->commands().run(kCmdFieldList));
        ASSERT_NE(d->FieldList(), nullptr);
        // The order is page header, field header, value, and entries that are not defined are left
        // out. Indexes into this list therefore shift when a header is removed.
        EXPECT_EQ(entries(d->FieldList(), kListHeaders),
                  (std::vector<std::string>{"Page header", "Field header", "Value"}));
        EXPECT_EQ(entries(d->FieldList(), kListFields), std::vector<std::string>{"Account"});
        d->SetSize(40, 40, 900, 560);
        d->Show();
        idle(300);
        ostrell::test::pictureForDeveloper(d, "logview-definer.png");
        EXPECT_EQ(d->PaneText(kPaneMode), "Field mode") << "showing the list chose nothing in it";
        // The list beside the definer's top-right corner, on the screen.
        const wxRect outer = d->GetScreenRect(), beside = d->FieldList()->GetScreenRect();
        // GetRight is the last pixel inside a rectangle for both windows, so the difference of 20
        // is exact without a correction by one.
        EXPECT_EQ(beside.GetRight(), outer.GetRight() - 20);
        EXPECT_EQ(beside.y, outer.y + 20);
        EXPECT_TRUE(d->FieldList()->IsShown());
        // Runs only when the environment names a folder for pictures. Then the import program has
        // to be there as well, since its exit status is checked.
        if (const char* folder = std::getenv("OSTRELL_SCREENSHOT_DIR")) {
          // No window manager keeps it on top here once the picture raised the definer.
          d->FieldList()->Raise();
          idle(300);
          const std::string file = (fs::path(folder) / "logview-screen.png").string();
          EXPECT_EQ(std::system(("import -window root '" + file + "'").c_str()), 0);
        }
        // The Cancel button asks as well; Yes keeps the layout.
        ostrell::test::pressButton(d, kIdCancel);
      },
      dialogs);
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(titles, (std::vector<std::string>{"Add Page Header", "Add Field Header", "Add Value", "Add Field"}));
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].helpId, kKeepHelp);
  EXPECT_EQ(answers.asked()[0].buttons, ostrell::ui::MessageButtons::YesNoCancel);
  const std::string& text = sheet_->options;
  // The sheet's text and its working text must agree afterwards, or a later step that starts from
  // the working text would lose the layout.
  EXPECT_EQ(text, sheet_->workingOptions());
  EXPECT_EQ(fixedView(text, "PAGEHDRROWS"), "2");
  EXPECT_EQ(fixedView(text, "FLDHDRROWS"), "1");
  EXPECT_EQ(fixedView(text, "VALROW"), "1");
  EXPECT_EQ(fixedView(text, "VALCOL"), "2");
  EXPECT_EQ(fixedView(text, "VALVALUE"), "REPORT");
  // A field is written as start, end, name, label.
  EXPECT_EQ(fixedView(text, "FLD01"), "2,7,ACCOUNT,Account");
  // The page shows what the definer made, and its leaving keeps it.
  EXPECT_EQ(page->getText(adm_ids::kLvfPageHeaderRows), "2");
  EXPECT_EQ(page->getText(adm_ids::kLvfFieldHeaderRows), "1");
  EXPECT_EQ(page->getText(adm_ids::kLvfValueRow), "1");
  EXPECT_EQ(page->getText(adm_ids::kLvfValueColumn), "2");
  EXPECT_EQ(page->getText(adm_ids::kLvfValueText), "REPORT");
  EXPECT_EQ(entries(page, adm_ids::kLvfHeadings), std::vector<std::string>{"Account"});
  EXPECT_EQ(page->getText(adm_ids::kLvfStart), "2");
  EXPECT_TRUE(page->item(adm_ids::kLvfRemove)->IsEnabled());
  // Leaving the page stores its boxes into the option text again. FLD01 is checked once more,
  // since a page that had not taken over the definer's field would overwrite it here.
  EXPECT_TRUE(page->OnKillActive());
  EXPECT_EQ(fixedView(sheet_->options, "FLD01"), "2,7,ACCOUNT,Account");
  // The definer keeps where its window was.
  char size[64];
  // The default is empty, so any text read shows that the definer stored an entry.
  GuiReadProfileString("Misc", "ADM_INDEXERSIZE", "", size, sizeof size, false);
  EXPECT_NE(std::string(size), "");
}

// An application with both headers starts in field mode; the field dialog
// refuses an empty or taken label, an update keeps the columns, the value
// stays while a page header does, and No leaves the application alone.
TEST_F(LogViewDefinerTest, TheDialogsRefuseUpdateAndDeleteAndNoKeepsTheApplication) {
  ASSERT_NE(openFieldsPage(), nullptr);
  // Field 1 has no name and field 2 is called AMOUNT. The header rows, 2 and 1, make row 4 the
  // first data row.
  giveLayout(2, 1, 1, 2, "REPORT", {{2, 7, "", "Account", 1}, {11, 15, "AMOUNT", "Amount", 2}});
  // Taken after giveLayout, which itself changes the option text, so the comparison at the end
  // sees only what the definer did.
  const std::string before = sheet_->options;
  ScriptedAnswers answers;
  std::vector<std::string> titles;
  // Swapped before each step that opens a dialog. The handler passed to define calls whichever is
  // current, and cancels while there is none.
  std::function<int(wxDialog*)> answer;
  const int result = define(
      [&](CLogViewDefinerDlg* d) {
        EXPECT_EQ(d->PaneText(kPaneMode), "Field mode");
        // A reference to the live layout, not a copy, so the checks below see each change as soon
        // as its command returns.
        const LogViewLayout& l = AdmLogViewLayout();
        ASSERT_EQ(l.fields.size(), 2u);
        EXPECT_EQ(l.firstDataRow(), 4);
        // A new field: no label, then one that differs only in case.
        select(d, 5, 1, 2, 6);
        EXPECT_EQ(allowed(d), "0000") << "fields are marked on the first data row only";
        // Columns 11 to 15 already belong to field 2. A second field over the same columns is
        // still allowed, while a value is not, as one exists.
        select(d, 4, 1, 11, 5);
        EXPECT_EQ(allowed(d), "0001");
        int tries = 0;
        answer = [&](wxDialog* w) {
          auto* f = dynamic_cast<CLVFieldDlg*>(w);
          if (f == nullptr) return static_cast<int>(kIdCancel);
          // Refused twice (each refusal shows its box), then taken.
          const std::pair<const char*, bool> labels[] = {{"   ", true}, {"AMOUNT", true}, {"Total", false}};
          for (const auto& [label, refused] : labels) {
            f->setText(kFieldLabel, label);
            // The answer to the refusal box is pushed just before the press that raises it,
            // because the box is modal and asks within that press. A refused dialog keeps the
            // return code 0, which is how it is seen to be still open.
            if (refused) answers.push(kIdOk);
            ostrell::test::pressButton(f, kIdOk);
            ++tries;
            EXPECT_EQ(f->GetReturnCode() == 0, refused) << label;
          }
          return f->GetReturnCode();
        };
        ASSERT_TRUE(d->commands().run(kCmdField));
        EXPECT_EQ(tries, 3);
        ASSERT_EQ(answers.texts().size(), 2u);
        EXPECT_EQ(answers.asked()[0].helpId, kTextLabelEmpty);
        EXPECT_EQ(answers.asked()[1].helpId, kTextLabelTaken);
        EXPECT_NE(answers.texts()[1].find("AMOUNT"), std::string::npos);
        ASSERT_EQ(l.fields.size(), 3u);

        // Update of the field under the selection: the texts change, the
        // columns stay.
        select(d, 4, 1, 11, 5);
        answer = [&](wxDialog* w) {
          auto* f = dynamic_cast<CLVFieldDlg*>(w);
          if (f == nullptr) return static_cast<int>(kIdCancel);
          titles.push_back(f->GetTitle().utf8_string());
          EXPECT_EQ(f->getText(kFieldLabel), "Amount");
          EXPECT_EQ(f->getText(kFieldNumber), "2");
          auto* names = dynamic_cast<wxChoice*>(f->item(kFieldName));
          EXPECT_EQ(names->GetStringSelection().utf8_string(), "AMOUNT");
          f->setText(kFieldLabel, "Sum");
          ostrell::test::pressButton(f, kIdOk);
          return f->GetReturnCode();
        };
        ASSERT_TRUE(d->commands().run(kCmdUpdate));
        EXPECT_STREQ(l.fields[1].text, "Sum");
        // From the list, after another selection: still the same columns.
        ASSERT_TRUE(d->commands().run(kCmdFieldList));
        CLVFieldListDlg* list = d->FieldList();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(entries(list, kListFields), (std::vector<std::string>{"Account", "Sum", "Total"}));
        list->setSelection(kListFields, 1);
        // The handler is called by hand, as the selection was set by code and not by a click.
        list->OnFieldSelected();
        EXPECT_TRUE(list->isEnabled(kListUpdate));
        SampleSelection shown{};
        ASSERT_EQ(d->Sample()->GetSelections(&shown, 1), 1);
        EXPECT_EQ(shown.column, 11);
        // The length comes from the field's columns: 15 - 11 + 1 = 5.
        EXPECT_EQ(shown.length, 5);
        // Moves the sample's selection away from the field. An update opened from the list must go
        // by the list's entry, so the columns have to stay 11 and 15 and not become 3 and 4.
        select(d, 4, 1, 3, 2);
        answer = [&](wxDialog* w) {
          auto* f = dynamic_cast<CLVFieldDlg*>(w);
          if (f == nullptr) return static_cast<int>(kIdCancel);
          f->setText(kFieldLabel, "Amount due");
          ostrell::test::pressButton(f, kIdOk);
          return f->GetReturnCode();
        };
        ostrell::test::pressButton(list, kListUpdate);
        EXPECT_EQ(l.openedFromList, 1);
        EXPECT_STREQ(l.fields[1].text, "Amount due");
        EXPECT_EQ(l.fields[1].startColumn, 11);
        EXPECT_EQ(l.fields[1].endColumn, 15);
        EXPECT_EQ(entries(list, kListFields)[1], "Amount due");

        // The value stays while a page header does.
        list->setSelection(kListHeaders, 2);
        list->OnHeaderSelected();
        ASSERT_EQ(d->Sample()->GetSelections(&shown, 1), 1);
        EXPECT_STREQ(shown.text, "REPORT");
        answer = [&](wxDialog* w) {
          auto* v = dynamic_cast<CLVValueDlg*>(w);
          if (v == nullptr) return static_cast<int>(kIdCancel);
          titles.push_back(v->GetTitle().utf8_string());
          // The delete dialog shows the text for reading only.
          EXPECT_FALSE(v->isEnabled(kValueText));
          answers.push(kIdOk);
          ostrell::test::pressButton(v, kIdOk);
          return v->GetReturnCode();
        };
        ostrell::test::pressButton(list, kListDelete);
        EXPECT_EQ(answers.asked().back().helpId, kTextValueKept);
        EXPECT_EQ(l.valueDefined, 1);
        // The page header goes (after a No, then a Yes): the field header
        // moves up to row 1, and the list and the mode follow.
        list->setSelection(kListHeaders, 0);
        list->OnHeaderSelected();
        EXPECT_EQ(d->PaneText(kPaneMode), "Header mode");
        int asked = 0;
        answer = [&](wxDialog* w) {
          auto* h = dynamic_cast<CLVPageHeaderDlg*>(w);
          if (h == nullptr) return static_cast<int>(kIdCancel);
          titles.push_back(h->GetTitle().utf8_string());
          EXPECT_EQ(h->getText(kRows), "2");
          // The No must leave both the dialog and the header in place. Only then is the Yes
          // pushed, and the same button pressed a second time.
          answers.push(kIdNo);
          ostrell::test::pressButton(h, kIdOk);
          EXPECT_EQ(h->GetReturnCode(), 0) << "a No keeps the dialog";
          EXPECT_EQ(AdmLogViewLayout().pageHeaderDefined, 1);
          answers.push(kIdYes);
          ostrell::test::pressButton(h, kIdOk);
          ++asked;
          return h->GetReturnCode();
        };
        ostrell::test::pressButton(list, kListDelete);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(l.pageHeaderDefined, 0);
        // Without the 2 page header rows the field header moves from row 3 to row 1, and the first
        // data row from 4 to 2.
        EXPECT_EQ(l.fieldHeaderFirstRow, 1);
        EXPECT_EQ(l.firstDataRow(), 2);
        EXPECT_EQ(entries(list, kListHeaders), (std::vector<std::string>{"Field header", "Value"}));
        EXPECT_EQ(d->Sample()->GetSelectionCount(), 0);
        // No: nothing of it reaches the application.
        answers.push(kIdNo);
        ostrell::test::pressButton(d, kIdCancel);
      },
      [&](wxDialog* w) { return answer ? answer(w) : static_cast<int>(kIdCancel); });
  EXPECT_EQ(result, kIdCancel);
  // Only the dialogs whose handlers record a title appear here. Adding "Total" and the update from
  // the list do not record theirs.
  EXPECT_EQ(titles, (std::vector<std::string>{"Update Field", "Delete Value", "Delete Page Header"}));
  EXPECT_EQ(sheet_->options, before);
  EXPECT_EQ(sheet_->workingOptions(), before);
  EXPECT_EQ(sheet_->viewFields.size(), 2u);
  // giveLayout did not fill the page's list, so it is still empty. A definer that had passed on
  // its fields in spite of the No would have filled it.
  EXPECT_EQ(entries(sheet_->viewFieldsPage(), adm_ids::kLvfHeadings), std::vector<std::string>{});
}

// Deleting field 2 of 4 takes it out of every view of every holder; the
// page commits the holders' renumbered texts on OK.
TEST_F(LogViewDefinerTest, DeletingAFieldRenumbersTheViewsOfEveryHolder) {
  ASSERT_NE(openFieldsPage(), nullptr);
  std::string& head = sheet_->workingOptions();
  std::string views = head;
  // The view shows fields 4, 2 and 1 in that order, and the first two of them are locked.
  const int32_t order[] = {4, 2, 1};
  QvrOpt_SetViewFieldOrder(views, "Standard", 3, order);
  QvrOpt_SetViewLockedFields(views, "Standard", 2);
  head = views;
  giveLayout(0, 0, 0, 0, "", {{2, 3, "", "A", 1}, {4, 5, "", "B", 2}, {6, 7, "", "C", 3}, {8, 9, "", "D", 4}});
  // This holder's only view shows nothing but field 2, so deleting that field must leave the view
  // with an empty order.
  std::string clerk = "[@_FIXED_@]\nVIEWS=Mine\nDEFVIEW=Mine\n[Mine]\n";
  const int32_t only[] = {2};
  QvrOpt_SetViewFieldOrder(clerk, "Mine", 1, only);
  sheet_->AddViewHolder(1001, "CLERK1", clerk, 5, 1);
  // The new holder is expected at the end of the list, and the name check makes sure of it. Its
  // index is kept, not a reference, which a growing list could leave dangling.
  const size_t clerkAt = sheet_->holders().size() - 1;
  ASSERT_EQ(sheet_->holders()[clerkAt].holder, "CLERK1");
  // The first Yes confirms the removal of field B, the second keeps the layout at the end.
  ScriptedAnswers answers({kIdYes, kIdYes});
  const int result = define(
      [&](CLogViewDefinerDlg* d) {
        EXPECT_EQ(d->PaneText(kPaneMode), "Header mode");
        // Help first takes the list away.
        ASSERT_TRUE(d->commands().run(kCmdFieldList));
        ASSERT_NE(d->FieldList(), nullptr);
        std::vector<int> contexts;
        // The shower stands in for the help window and records the topic. It is shared by the
        // whole program and captures a local, so it is reset right after the key has been handled.
        ostrell::ui::setHelpShower([&](const std::string&, ostrell::ui::HelpRequest request, int context,
                                       const std::string&) {
          if (request == ostrell::ui::HelpRequest::kContext) contexts.push_back(context);
          return true;
        });
        wxKeyEvent f1(wxEVT_CHAR_HOOK);
        f1.m_keyCode = WXK_F1;
        d->GetEventHandler()->ProcessEvent(f1);
        ostrell::ui::setHelpShower({});
        EXPECT_EQ(contexts, std::vector<int>{kHelpTopic});
        // Help closed the list, so the pointer must be fetched again after the list is reopened.
        EXPECT_EQ(d->FieldList(), nullptr);
        ASSERT_TRUE(d->commands().run(kCmdFieldList));
        CLVFieldListDlg* list = d->FieldList();
        list->setSelection(kListFields, 1);
        list->OnFieldSelected();
        EXPECT_EQ(d->PaneText(kPaneMode), "Field mode") << "a field shows in field mode";
        ostrell::test::pressButton(list, kListDelete);
        EXPECT_EQ(entries(list, kListFields), (std::vector<std::string>{"A", "C", "D"}));
        EXPECT_FALSE(list->isEnabled(kListDelete));
        // Until the end only the saved copies know.
        EXPECT_EQ(QvrOpt_GetViewFieldOrder(sheet_->holders()[clerkAt].working.c_str(), "Mine"),
                  (std::vector<int32_t>{2, -1}));
        ASSERT_TRUE(sheet_->holders()[clerkAt].saved.has_value());
        ostrell::test::pressButton(d, kIdOk);
      },
      [&](wxDialog* w) {
        auto* f = dynamic_cast<CLVFieldDlg*>(w);
        if (f == nullptr) return static_cast<int>(kIdCancel);
        EXPECT_EQ(f->getText(kFieldLabel), "B");
        // The delete dialog shows the label but does not let it be changed.
        EXPECT_FALSE(f->isEnabled(kFieldLabel));
        ostrell::test::pressButton(f, kIdOk);
        return f->GetReturnCode();
      });
  EXPECT_EQ(result, kIdOk);
  ASSERT_EQ(answers.asked().size(), 2u);
  EXPECT_EQ(answers.texts()[0], "Remove B?");
  const std::string& text = sheet_->options;
  // From 4, 2, 1 the 2 drops out and the 4 becomes 3, as it stood behind the deleted field, while
  // the 1 stays. The -1 ends the list. Field 2 was one of the two locked fields, so one lock
  // remains.
  EXPECT_EQ(QvrOpt_GetViewFieldOrder(text.c_str(), "Standard"), (std::vector<int32_t>{3, 1, -1}));
  EXPECT_EQ(QvrOpt_GetViewLockedFields(text.c_str(), "Standard"), 1);
  // Field C moves up from number 3 to 2 with its columns unchanged, and its missing name stays as
  // an empty place between the commas. With three fields left, FLD04 must be gone too.
  EXPECT_EQ(fixedView(text, "FLD02"), "6,7,,C");
  EXPECT_EQ(fixedView(text, "FLD04"), "");
  const AdmApplViewEntry& c = sheet_->holders()[clerkAt];
  EXPECT_EQ(QvrOpt_GetViewFieldOrder(c.working.c_str(), "Mine"), std::vector<int32_t>{-1});
  EXPECT_NE(c.working.find("FLDDISPORD"), std::string::npos) << "an empty order is written";
  EXPECT_EQ(c.state, kAdmEntryChanged);
  // No saved copy may stay behind on any holder, the unchanged ones included, once its text has
  // been committed.
  for (const AdmApplViewEntry& h : sheet_->holders()) EXPECT_FALSE(h.saved.has_value()) << h.holder;
  EXPECT_EQ(entries(sheet_->viewFieldsPage(), adm_ids::kLvfHeadings), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(sheet_->viewFields[2].number, 3);
  EXPECT_EQ(sheet_->holderIndex, -1);
}

TEST_F(LogViewDefinerTest, ThirtyFieldsAreTheMostAndNoSampleNoDefiner) {
  ASSERT_NE(openFieldsPage(), nullptr);
  std::vector<AdmViewFieldEntry> fields;
  // The fields share columns 2 and 3, which is allowed. Their labels differ, as labels must.
  for (int i = 1; i <= 30; ++i) fields.push_back({2, 3, "", "F" + std::to_string(i), i});
  giveLayout(2, 1, 1, 2, "REPORT", fields);
  ScriptedAnswers answers({kIdYes});
  EXPECT_EQ(define([&](CLogViewDefinerDlg* d) {
              // With fewer fields this selection would offer a field, as it lies on the first data
              // row and the value is already defined. Here the full count alone keeps the command
              // off, and running it anyway returns false.
              select(d, 4, 1, 11, 5);
              EXPECT_EQ(allowed(d), "0000");
              EXPECT_FALSE(d->commands().run(kCmdField));
              ostrell::test::pressButton(d, kIdOk);
            }),
            kIdOk);
  EXPECT_EQ(QvrOpt_GetFieldCount(sheet_->options.c_str()), 30);

  // No file chosen, or one the engine cannot read: the definer does not
  // run and the application keeps its text.
  const std::string before = sheet_->options;
  {
    // The block ends these scripted answers before define below sets up its own.
    ostrell::ui::ScriptedFileAnswers files;
    files.pushCancel();
    EXPECT_EQ(sheet_->viewFieldsPage()->DefineGraphically(), 0);
  }
  samplePath_ = (dir_ / "missing.txt").string();
  // The box about the unreadable file is answered with OK. It is the only box expected, and the
  // definer's steps must not be reached.
  ScriptedAnswers engine({kIdOk});
  EXPECT_EQ(define([](CLogViewDefinerDlg*) { ADD_FAILURE() << "the definer ran"; }), 0);
  EXPECT_EQ(engine.asked().size(), 1u);
  EXPECT_EQ(sheet_->options, before);
  EXPECT_EQ(CLogViewDefinerDlg::Running(), nullptr);
}

// ---- By the mouse and the keyboard ----------------------------------------------------------------

// The box of the sample window's pixels that an area covers.
wxRect areaBox(CSamplePageWnd* sample, const SampleSelection& area) {
  // Finds the pixels by asking the window itself: the area is set alone, so points inside it
  // report index 0. Columns are probed in steps of 2, so left and right may be off by a pixel,
  // while top and bottom are exact. An area that is not visible gives an empty rectangle, which
  // callers check for.
  EXPECT_TRUE(sample->SetAreas(&area, 1));
  int left = -1, top = -1, right = -1, bottom = -1;
  const wxSize size = sample->GetClientSize();
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; x += 2) {
      if (sample->AreaAtPoint(x, y) != 0) continue;
      if (left < 0 || x < left) left = x;
      if (top < 0) top = y;
      right = std::max(right, x);
      bottom = y;
    }
  // The probe area is taken away again, so a drag that follows starts without a selection.
  sample->SetAreas(nullptr, 0);
  return left < 0 ? wxRect() : wxRect(left, top, right - left + 1, bottom - top + 1);
}

void pointerDrag(wxWindow* window, wxPoint from, wxPoint to) {
  // xdotool works in screen coordinates. The pointer stops halfway, so the window sees it move
  // with the button held before it reaches the end, and the pause after each step lets the window
  // handle that event.
  const wxPoint a = window->ClientToScreen(from), b = window->ClientToScreen(to);
  for (const std::vector<std::string>& step :
       {std::vector<std::string>{"xdotool", "mousemove", std::to_string(a.x), std::to_string(a.y)},
        {"xdotool", "mousedown", "1"},
        {"xdotool", "mousemove", std::to_string((a.x + b.x) / 2), std::to_string((a.y + b.y) / 2)},
        {"xdotool", "mousemove", std::to_string(b.x), std::to_string(b.y)},
        {"xdotool", "mouseup", "1"}}) {
    ASSERT_EQ(ostrell::os::runProgramForOutput(step).status, 0);
    idle(150);
  }
  idle(300);
}

// Clicks the tool of the command in the definer's toolbar. The toolkit's
// toolbar cannot say where a tool is, but a tool under the pointer puts its
// prompt in the first pane: the pointer goes along the bar until it shows.
void clickTool(CLogViewDefinerDlg* definer, int command) {
  wxToolBar* bar = nullptr;
  for (wxWindow* child : definer->GetChildren())
    if (bar == nullptr) bar = dynamic_cast<wxToolBar*>(child);
  ASSERT_NE(bar, nullptr);
  const std::string full = AdmLoadText(command);
  // Only the part of the command's text before the line break is compared with the pane. Without a
  // break find gives npos, and the whole text is used.
  const std::string prompt = full.substr(0, full.find('\n'));
  const wxSize size = bar->GetClientSize();
  wxPoint at = wxDefaultPosition;
  for (int x = 0; x < size.x && at == wxDefaultPosition; x += 2) {
    const wxPoint screen = bar->ClientToScreen(wxPoint(x, size.y / 2));
    wxUIActionSimulator().MouseMove(screen);
    idle(15);
    // The first match lies at the tool's left edge, so the click goes 6 pixels further in. Setting
    // the position also ends the loop.
    if (definer->PaneText(kPaneMessage) == prompt) at = screen + wxPoint(6, 0);
  }
  ASSERT_NE(at, wxDefaultPosition) << command;
  wxUIActionSimulator().MouseMove(at);
  idle(100);
  wxUIActionSimulator().MouseClick();
  idle(300);
}

TEST_F(LogViewDefinerTest, APageHeaderAndAFieldAreMarkedByKeysAndClicks) {
  ASSERT_NE(openFieldsPage(), nullptr);
  ScriptedAnswers answers({kIdYes});
  std::vector<std::string> opened;
  const int result = define(
      [&](CLogViewDefinerDlg* d) {
        // The pointer acts on real pixels, so the window must be shown, and large enough for the
        // rows and the toolbar, before any position is worked out.
        d->SetSize(60, 60, 900, 600);
        d->Show();
        idle(400);
        CSamplePageWnd* sample = d->Sample();
        // Rows 1 and 2 dragged over in header mode.
        SampleSelection rows{};
        rows.record = 1;
        rows.records = 2;
        rows.kind = 'B';
        const wxRect header = areaBox(sample, rows);
        ASSERT_FALSE(header.IsEmpty());
        // Both ends lie a little inside the box, the lower one 2 pixels above its bottom edge, so
        // the drag ends within row 2 and does not take in row 3.
        pointerDrag(sample, wxPoint(header.x + 4, header.y + 2), wxPoint(header.x + 40, header.GetBottom() - 2));
        SampleSelection s{};
        ASSERT_EQ(sample->GetSelections(&s, 1), 1);
        EXPECT_EQ(s.record, 1);
        EXPECT_EQ(s.records, 2);
        EXPECT_EQ(allowed(d), "1100");
        clickTool(d, kCmdPageHeader);
        EXPECT_EQ(AdmLogViewLayout().pageHeaderRows, 2);
        // Field mode from the toolbar, "A-1001" dragged over on row 4 (the
        // first data row without a field header), the field from the
        // context menu.
        clickTool(d, kCmdMode);
        EXPECT_EQ(d->PaneText(kPaneMode), "Field mode");
        SampleSelection word{};
        // The page header takes 2 rows and no field header is defined, so row 3 is the first data
        // row. Columns 2 to 8 of it hold "ACCOUNT".
        word.record = 3;
        word.records = 1;
        word.column = 2;
        word.length = 7;
        word.kind = 'B';
        const wxRect field = areaBox(sample, word);
        ASSERT_FALSE(field.IsEmpty());
        const int y = field.y + field.height / 2;
        pointerDrag(sample, wxPoint(field.x + 1, y), wxPoint(field.GetRight(), y));
        ASSERT_EQ(sample->GetSelections(&s, 1), 1);
        EXPECT_EQ(s.record, 3);
        EXPECT_STREQ(s.text, "ACCOUNT");
        // Both are offered: no value exists yet, and seven characters on the first data row may be
        // either a value or a field.
        EXPECT_EQ(allowed(d), "0011");
        // The hook receives the menu, and the id it returns is taken as the user's choice.
        CLogViewDefinerDlg::PopupHook() = [&](wxMenu* menu) {
          wxMenuItem* item = menu->FindItem(kCmdField);
          EXPECT_TRUE(item != nullptr && item->IsEnabled());
          EXPECT_FALSE(menu->FindItem(kCmdPageHeader)->IsEnabled());
          return static_cast<int>(kCmdField);
        };
        // The click falls inside the text just selected, 4 pixels from its left edge.
        const wxPoint click = sample->ClientToScreen(wxPoint(field.x + 4, y));
        ASSERT_EQ(ostrell::os::runProgramForOutput({"xdotool", "mousemove", std::to_string(click.x),
                                                    std::to_string(click.y), "click", "3"})
                      .status,
                  0);
        // The right click arrives as an event. During this wait the menu, its command and the
        // whole field dialog run, so the field can be checked afterwards.
        idle(500);
        ASSERT_EQ(AdmLogViewLayout().fields.size(), 1u);
        EXPECT_STREQ(AdmLogViewLayout().fields[0].text, "heading");
        // Esc ends the definer, which asks first.
        ASSERT_TRUE(ostrell::test::typeKeysHeld(sample, {WXK_ESCAPE}));
        idle(100);
      },
      [&](wxDialog* w) {
        auto* dialog = dynamic_cast<CLVDefinitionDlg*>(w);
        if (dialog == nullptr) return static_cast<int>(kIdCancel);
        opened.push_back(w->GetTitle().utf8_string());
        // Real keys need a window on the screen, so the handler shows the dialog itself and hides
        // it again before returning.
        w->Show();
        idle(200);
        if (dynamic_cast<CLVFieldDlg*>(w) != nullptr) {
          EXPECT_EQ(dialog->getText(kFieldText), "ACCOUNT");
          EXPECT_TRUE(ostrell::test::typeKeysHeld(dialog->item(kFieldLabel), {'h', 'e', 'a', 'd', 'i', 'n', 'g'}));
          EXPECT_EQ(dialog->getText(kFieldLabel), "heading");
          // Return pressed on the OK button must end the dialog just as a click does.
          EXPECT_TRUE(ostrell::test::typeKeysHeld(dialog->item(kIdOk), {WXK_RETURN}));
          EXPECT_EQ(w->GetReturnCode(), kIdOk);
        } else {
          EXPECT_TRUE(ostrell::test::typeKeysHeld(dialog->item(kIdOk), {WXK_RETURN}));
        }
        idle(100);
        w->Hide();
        return w->GetReturnCode();
      });
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(opened, (std::vector<std::string>{"Add Page Header", "Add Field"}));
  // The end column is 2 + 7 - 1 = 8. The name is empty because none was chosen in the dialog, only
  // the label typed.
  EXPECT_EQ(fixedView(sheet_->options, "FLD01"), "2,8,,heading");
  EXPECT_EQ(fixedView(sheet_->options, "PAGEHDRROWS"), "2");
}

}  // namespace
