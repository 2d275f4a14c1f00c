// Dialogs by template number: controls by number, OK and Cancel, modal and modeless.
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "tests/platform/ui/ui_test_ids.h"
#include "tests/support/gui/gui_test.h"

using namespace ostrell::ui;

namespace {

// Loads dialogs from numbered templates and drives them without a user, by synthetic button events
// for the modeless case and a scripted answer for the modal one. NameDialog counts its calls to
// OnInitDialog, OnOK and OnCancel, so the tests can tell a refused OK from one that closed the
// dialog. Controls exist only after create() or inside doModal(), so tests that touch them call
// create() first.
class NameDialog : public Dialog {
 public:
  explicit NameDialog(wxWindow* parent, int templateId = test_ids::kDialog) : Dialog(templateId, parent) {}
  int inits = 0, oks = 0, cancels = 0;
  bool refuseEmptyName = true;
  std::string accepted;

 protected:
  bool OnInitDialog() override {
    ++inits;
    // The longest text the tests put in this field, "Über 12", has 7 characters and fits the
    // limit.
    setTextLimit(test_ids::kName, 10);
    return true;
  }
  void OnOK() override {
    ++oks;
    // The usual check of a dialog: an empty name keeps it open.
    if (refuseEmptyName && getText(test_ids::kName).empty()) return;
    // Only an OK that passed the check stores the name; Dialog::OnOK then ends the dialog, and
    // returning before it is what keeps the dialog open.
    accepted = getText(test_ids::kName);
    Dialog::OnOK();
  }
  void OnCancel() override {
    ++cancels;
    Dialog::OnCancel();
  }
};

// ProcessEvent handles the click before it returns, so callers can check the counters and the
// dialog's state right after.
void press(wxWindow* dialog, int id) {
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(dialog);
  dialog->GetEventHandler()->ProcessEvent(click);
}

class DialogTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    testLibrary();
  }
};

TEST_F(DialogTest, ControlsAreFoundByTheirNumbers) {
  NameDialog dialog(parent());
  ASSERT_TRUE(dialog.create());
  EXPECT_EQ(dialog.inits, 1);
  EXPECT_TRUE(hasDialog(test_ids::kDialog));
  EXPECT_FALSE(hasDialog(test_ids::kPageOne));  // a panel is a page, not a dialog
  auto* name = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(test_ids::kName));
  ASSERT_NE(name, nullptr);
  // This text comes from the template, as nothing has written to the field yet.
  EXPECT_EQ(name->GetValue(), "Loans");
  auto* ok = dynamic_cast<wxButton*>(dialog.FindWindow(kIdOk));
  auto* cancel = dynamic_cast<wxButton*>(dialog.FindWindow(kIdCancel));
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(ok->GetLabel(), "OK");
  EXPECT_EQ(dialog.GetAffirmativeId(), kIdOk);
  EXPECT_EQ(dialog.GetEscapeId(), kIdCancel);
  EXPECT_EQ(dialog.item(4242), nullptr);
}

TEST_F(DialogTest, TypedAccessorsReadAndWriteTheControls) {
  NameDialog dialog(parent());
  ASSERT_TRUE(dialog.create());
  dialog.setText(test_ids::kName, "Über 12");
  EXPECT_EQ(dialog.getText(test_ids::kName), "Über 12");
  // Blanks around a number are accepted, but "4x" below is not: the whole text has to be a number,
  // and the flag reports it.
  dialog.setText(test_ids::kName, " 42 ");
  bool ok = false;
  EXPECT_EQ(dialog.getInt(test_ids::kName, &ok), 42);
  EXPECT_TRUE(ok);
  dialog.setText(test_ids::kName, "4x");
  dialog.getInt(test_ids::kName, &ok);
  EXPECT_FALSE(ok);
  dialog.setText(test_ids::kLabel, "Label");
  EXPECT_EQ(dialog.getText(test_ids::kLabel), "Label");

  EXPECT_FALSE(dialog.getCheck(test_ids::kKeepOpen));
  dialog.setCheck(test_ids::kKeepOpen, true);
  EXPECT_TRUE(dialog.getCheck(test_ids::kKeepOpen));

  // The first two arguments bound the radio group and the third is the button to select; getRadio
  // answers with the id of the selected button, not its position.
  dialog.setRadio(test_ids::kAscending, test_ids::kDescending, test_ids::kDescending);
  EXPECT_EQ(dialog.getRadio(test_ids::kAscending, test_ids::kDescending), test_ids::kDescending);

  EXPECT_EQ(dialog.count(test_ids::kList), 2);
  // The result is the new entry's index counted from zero: the template gives two entries, so the
  // third lands at 2.
  EXPECT_EQ(dialog.addString(test_ids::kList, "Third"), 2);
  dialog.setSelection(test_ids::kList, 2);
  EXPECT_EQ(dialog.getSelection(test_ids::kList), 2);
  EXPECT_EQ(dialog.getString(test_ids::kList, 2), "Third");
  dialog.setSelection(test_ids::kList, 7);  // out of range: nothing selected
  EXPECT_EQ(dialog.getSelection(test_ids::kList), -1);
  EXPECT_EQ(dialog.getString(test_ids::kList, 7), "");
  dialog.setSelection(test_ids::kOperator, 1);
  EXPECT_EQ(dialog.getSelection(test_ids::kOperator), 1);
  dialog.clearList(test_ids::kList);
  EXPECT_EQ(dialog.count(test_ids::kList), 0);

  dialog.enable(test_ids::kName, false);
  EXPECT_FALSE(dialog.isEnabled(test_ids::kName));
  dialog.show(test_ids::kKeepOpen, false);
  EXPECT_FALSE(dialog.item(test_ids::kKeepOpen)->IsShown());
  dialog.setReadOnly(test_ids::kName, true);
  EXPECT_FALSE(dynamic_cast<wxTextCtrl*>(dialog.item(test_ids::kName))->IsEditable());

  // Controls of the wrong kind or missing ones are left alone.
  dialog.setCheck(test_ids::kName, true);
  EXPECT_FALSE(dialog.getCheck(test_ids::kName));
  // A text field has no selection, which reads the same as a list with nothing selected.
  EXPECT_EQ(dialog.getSelection(test_ids::kName), -1);
  EXPECT_EQ(dialog.getText(4242), "");
}

TEST_F(DialogTest, OkRunsTheChecksOfTheDialogAndCancelEndsIt) {
  NameDialog dialog(parent());
  ASSERT_TRUE(dialog.create());
  dialog.Show();
  dialog.setText(test_ids::kName, "");
  press(&dialog, kIdOk);
  // The counter goes up before the check, so a refused OK counts too.
  EXPECT_EQ(dialog.oks, 1);
  EXPECT_TRUE(dialog.IsShown());  // refused: the dialog stays
  dialog.setText(test_ids::kName, "Loans");
  press(&dialog, kIdOk);
  EXPECT_EQ(dialog.accepted, "Loans");
  EXPECT_FALSE(dialog.IsShown());
  EXPECT_EQ(dialog.GetReturnCode(), kIdOk);

  // Ending the modeless dialog only hides it, so the same object can be shown again.
  dialog.Show();
  press(&dialog, kIdCancel);
  EXPECT_EQ(dialog.cancels, 1);
  EXPECT_EQ(dialog.GetReturnCode(), kIdCancel);
  dialog.Show();
  dialog.Close();  // the window's close box is Cancel
  // One cancel came from the button and the second from Close, so both paths reach OnCancel.
  EXPECT_EQ(dialog.cancels, 2);
}

TEST_F(DialogTest, DoModalAnswersTheCodeAndAMissingTemplateShowsNothing) {
  NameDialog dialog(parent());
  // The callback stands in for the user: it gets the dialog that was about to run, and the code it
  // returns becomes the result of doModal.
  ostrell::test::ExpectModal expect([](wxDialog* d) {
    EXPECT_EQ(d->GetTitle(), "Test dialog");
    return kIdOk;
  });
  EXPECT_EQ(dialog.doModal(), kIdOk);
  EXPECT_EQ(expect.count(), 1);
  NameDialog missing(parent(), 999);
  // With no template for 999, doModal gives -1 before anything is shown: the modal count stays at
  // 1 and OnInitDialog does not run.
  EXPECT_EQ(missing.doModal(), -1);
  EXPECT_EQ(expect.count(), 1);
  EXPECT_EQ(missing.inits, 0);
}

TEST_F(DialogTest, ALoadedDialogCanBeSnapshot) {
  NameDialog dialog(parent());
  ASSERT_TRUE(dialog.create());
  dialog.Show();
  // Paints what is pending at once, so the snapshot does not catch a window that is not drawn yet.
  dialog.Update();
  ostrell::test::TempDir dir;
  // The screen may not be readable on every display; when it is, a file is written.
  if (ostrell::test::snapshotWindow(&dialog, dir / "dialog.png")) {
    EXPECT_GT(std::filesystem::file_size(dir / "dialog.png"), 0u);
  }
}

}  // namespace
