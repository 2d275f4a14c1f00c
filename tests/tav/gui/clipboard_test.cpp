// Copies of hits and values to the clipboard (32802, 32804) and the long
// list value dialog (110, 32805), driven through the main frame's commands
// over a folder window whose hits have the accounts Q-A, Q-B, Q-A and Q-C.
#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/folder/clipboard.h"
#include "tav/gui/folder/long_value.h"
#include "tav/gui/tools/mail.h"
#include "tav/gui/env/message.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace archive = ostrell::test::archive;
namespace ids = gui_ids;
using folder_fixture::kAccount;
using ostrell::test::ExpectModal;
using ostrell::test::FakeClipboard;
using ostrell::ui::ScriptedAnswers;

archive::ArchiveModel clipboardModel() {
  archive::ArchiveModel m = folder_fixture::model();
  m.appGroups[0].fields[0].mask |= 0x1;  // the account is searched
  for (const char* account : {"Q-A", "Q-B", "Q-A", "Q-C"}) {
    archive::DocumentDef d;
    d.agid = 5001;
    d.aid = 6001;
    d.objectName = "3FAA";
    d.values = {account, "3000", "1.25", "19100", "1641600000", "INVTXT"};
    d.data = "1INVOICE\n";
    m.documents.push_back(d);
  }
  return m;
}

class ClipboardTest : public folder_fixture::FolderWindowFixture {
 protected:
  archive::ArchiveModel fixtureModel() const override { return clipboardModel(); }

  void SetUp() override {
    FolderWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    GuiInstallFrameServices();
    window_ = open(folder_fixture::kEveryKind);
    ASSERT_NE(window_, nullptr);
    QvrFolder* folder = window_->Folder();
    QvrCriterion& account = folder->criteria[folder->queryOrder[0]];
    account.op = QVR_OP_LIKE;
    account.value1 = like_;
    int32_t errorAt[2] = {0, 0};
    QvrResult r = QvrCs_SearchFolder(GuiLogon().session, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
    account.value1 = nullptr;
    account.op = 0;
    ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
    const int count = QvrCs_GetHitCount(GuiLogon().session, folder);
    ASSERT_EQ(count, 4);
    {
      std::lock_guard<std::mutex> lock(window_->HandOverMutex());
      window_->SetHandedOverCount(count);
    }
    window_->DocList()->HitsHandedOver(count);
  }

  CDocList* list() { return window_->DocList(); }
  std::string account(int row) {
    std::string text = list()->GetCellText(row, kAccount);
    return text.substr(0, text.find(' '));
  }
  // The user was last in the account's value edit of that role.
  void focusAccount(uint32_t op, bool listValue) {
    GuiCriteriaRow& r = row(window_, kAccount);
    window_->ApplyOperator(r, op);
    window_->ValueEditFocused(listValue ? r.list : r.first);
  }
  // Sends a command to the frame; answers the texts of the boxes shown.
  std::vector<std::string> command(int id) {
    ScriptedAnswers boxes;
    wxCommandEvent event(wxEVT_MENU, id);
    frame_->GetEventHandler()->ProcessEvent(event);
    return boxes.texts();
  }

  CFolderDlg* window_ = nullptr;
  char like_[8] = "Q-%";
  FakeClipboard clipboard_;
};

TEST_F(ClipboardTest, RowsCopyInListOrderJoinedByCrLf) {
  for (int r : {2, 0, 1}) list()->SelectRow(r, true);
  EXPECT_TRUE(command(ids::kCommandCopyRows).empty());
  const std::string copied = clipboard_.text().value_or("<none>");
  EXPECT_EQ(copied, list()->GetRowTextAt(0, false) + "\r\n" + list()->GetRowTextAt(1, false) + "\r\n" +
                        list()->GetRowTextAt(2, false));
  EXPECT_EQ(copied.find(account(0)), 0u) << "a row as the list shows it";
}

TEST_F(ClipboardTest, ValuesOfAnInCriterionAreDistinctEachWithABlank) {
  // Rows with Q-A, Q-B, Q-A (in some list order): each value once, in the order met.
  std::vector<int> rows;
  std::vector<std::string> expected;
  for (int r = 0; r < 4; ++r) {
    if (account(r) == "Q-C") continue;
    list()->SelectRow(r, true);
    if (std::find(expected.begin(), expected.end(), account(r)) == expected.end()) expected.push_back(account(r));
  }
  ASSERT_EQ(expected.size(), 2u);
  focusAccount(QVR_OP_IN, true);
  EXPECT_TRUE(command(ids::kCommandCopyValues).empty());
  EXPECT_EQ(clipboard_.text().value_or(""), expected[0] + " " + expected[1] + " ");

  // Another operator: the first selected hit's value alone, no blank.
  focusAccount(QVR_OP_EQ, false);
  EXPECT_EQ(GuiCopyValuesMode(window_), kGuiCopyOneValue);
  EXPECT_TRUE(command(ids::kCommandCopyValues).empty());
  EXPECT_EQ(clipboard_.text().value_or(""), expected[0]);
}

TEST_F(ClipboardTest, NoSelectionCopiesNothingAndFocusesTheList) {
  clipboard_.setText("before");
  focusAccount(QVR_OP_IN, true);
  for (int mode : {kGuiCopyRows, kGuiCopyDistinctValues}) {
    ScriptedAnswers boxes;
    EXPECT_FALSE(GuiCopyToClipboard(mode));
    ASSERT_EQ(boxes.texts().size(), 1u) << mode;
    EXPECT_EQ(boxes.texts()[0], GuiFormatText(ids::kTextNothingSelected));
    EXPECT_EQ(clipboard_.text().value_or(""), "before");
    EXPECT_EQ(window_->RefocusControl(), static_cast<wxWindow*>(list()));
    focusAccount(QVR_OP_IN, true);
  }
}

// A user walks the list with the arrows and copies with Ctrl+G between: the
// window is disabled while the copy runs, and the list must still have the
// keys afterwards, or the next arrow goes nowhere.
TEST_F(ClipboardTest, TheListKeepsTheKeysAcrossACopy) {
  list()->SelectRow(0, true);
  wxWindow* after = nullptr;
  ASSERT_TRUE(ostrell::test::typeKeysHeld(list(), {WXK_DOWN}, [&] {
    EXPECT_TRUE(window_->PreTranslateChar(7));  // Ctrl+G
    for (int i = 0; i < 5; ++i) wxTheApp->Yield(true);
    after = wxWindow::FindFocus();
  }));
  EXPECT_EQ(clipboard_.text().value_or(""), list()->GetRowTextAt(1, false)) << "the row Down chose was copied";
  EXPECT_EQ(after, static_cast<wxWindow*>(list()));
}

TEST_F(ClipboardTest, LongValueDialogEditsTheInListAsOneLine) {
  // Not in a list value: no dialog.
  focusAccount(QVR_OP_EQ, false);
  {
    ExpectModal none([](wxDialog*) { return static_cast<int>(ostrell::ui::kIdCancel); });
    EXPECT_EQ(GuiEditLongValue(frame_), kGuiLongValueNoField);
    EXPECT_EQ(none.count(), 0);
  }
  focusAccount(QVR_OP_IN, true);
  GuiCriteriaRow& r = row(window_, kAccount);
  CFolderDlg::SetValueText(r.list, "Q-A Q-B");
  clipboard_.setText("Q-C");
  std::string title, shown, afterPaste;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CLongValueDlg*>(d);
    if (dialog == nullptr) return -1;
    title = dialog->GetTitle().utf8_string();
    shown = dialog->getText(ids::kControlLongValueEdit);
    auto* edit = dynamic_cast<wxTextCtrl*>(dialog->item(ids::kControlLongValueEdit));
    edit->SetInsertionPointEnd();
    edit->WriteText(" ");
    ostrell::test::pressButton(dialog, ids::kControlLongValuePaste);
    afterPaste = dialog->getText(ids::kControlLongValueEdit);
    dialog->setText(ids::kControlLongValueEdit, afterPaste + "\tQ-D\r\nQ-E\n");
    ostrell::test::pressButton(dialog, ostrell::ui::kIdOk);
    return dialog->GetReturnCode();
  });
  EXPECT_TRUE(command(ids::kCommandEditLongValue).empty());
  EXPECT_EQ(modal.count(), 1);
  EXPECT_NE(title.find("Account"), std::string::npos) << title;
  EXPECT_EQ(title.find("%1"), std::string::npos) << title;
  EXPECT_EQ(shown, "Q-A Q-B");
  EXPECT_EQ(afterPaste, "Q-A Q-B Q-C");
  EXPECT_EQ(CFolderDlg::ValueText(r.list), "Q-A Q-B Q-C Q-D  Q-E ");
  ASSERT_NE(r.listBuffer, nullptr);
  EXPECT_EQ(*r.listBuffer, "Q-A Q-B Q-C Q-D  Q-E ");
}

TEST(LongValueText, KeepsAtMost5000CharactersWithBlanksForLineBreaks) {
  EXPECT_EQ(GuiLongValueText("a\tb\r\nc"), "a b  c");
  EXPECT_EQ(GuiLongValueText(std::string(6000, 'x')).size(), 5000u);
  // Characters, not bytes: a two-byte letter counts once.
  std::string wide;
  for (int i = 0; i < 5001; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(GuiLongValueText(wide).size(), 10000u);
}

}  // namespace
