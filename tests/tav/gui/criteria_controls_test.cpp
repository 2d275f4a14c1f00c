// The criteria rows' controls: operator changes and the values they move,
// the single-operator message, dropped values, the list value's limit and
// edit menu, choice boxes, and which button is the default.
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/tav/gui/folder_fixture.h"

namespace {

using namespace folder_fixture;
namespace ids = gui_ids;

// Exercises the controls of a folder window's criteria rows: which controls an operator shows, how
// values move between them, and how drops, keys and focus are handled. Setup opens one window with
// every kind of field for each test, and the tests pick their row by a constant. They change
// operators directly, or send events as the toolkit would, and read the controls back with text().
// The operator and value-list buttons use one id for all rows, so the window must first be told
// which row's button has the focus.
class CriteriaControlsTest : public FolderWindowFixture {
 protected:
  void SetUp() override {
    FolderWindowFixture::SetUp();
    // A fatal failure in the base setup only returns from that function. Without this check the
    // code below would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    w_ = open(kEveryKind);
    ASSERT_NE(w_, nullptr);
  }
  // The rectangle is relative to the parent window, so the result is in the coordinates a drop on
  // the folder window is reported in.
  static wxPoint centre(wxWindow* control) {
    wxRect r = control->GetRect();
    return {r.x + r.width / 2, r.y + r.height / 2};
  }
  CFolderDlg* w_ = nullptr;
};

TEST_F(CriteriaControlsTest, InToEqualMovesTheListTextCutAt254) {
  GuiCriteriaRow& account = row(w_, kAccount);
  w_->ApplyOperator(account, QVR_OP_IN);
  EXPECT_FALSE(account.first->IsShown());
  EXPECT_TRUE(account.list->IsShown());
  std::string values;
  // Builds "V0 V1 V2 ..." up to V77, 302 characters, which is more than a single value can take.
  for (int k = 0; values.size() < 300; ++k) values += "V" + std::to_string(k) + " ";
  CFolderDlg::SetValueText(account.list, values);
  w_->ApplyOperator(account, QVR_OP_EQ);
  EXPECT_TRUE(account.first->IsShown());
  EXPECT_FALSE(account.list->IsShown());
  // The ten values V0 to V9 take 30 characters and the 56 from V10 to V65 take 224, so the 254
  // that remain end with the blank after V65.
  EXPECT_EQ(text(account.first), values.substr(0, 254));
  // And back: the first value's text goes into the list value.
  CFolderDlg::SetValueText(account.first, "A-1 A-2");
  // The list held the long text before; the moved text takes its place and is not appended.
  w_->ApplyOperator(account, QVR_OP_NOT_IN);
  EXPECT_EQ(text(account.list), "A-1 A-2");
  EXPECT_NE(account.operatorButton, nullptr);
}

TEST_F(CriteriaControlsTest, BetweenFillsARangeOnlyForANegativeDateOffset) {
  GuiCriteriaRow& past = row(w_, kPast);
  // The offset of this field reaches back 7 days. The typed date moves to the second value and the
  // first becomes 01/08/2022.
  CFolderDlg::SetValueText(past.first, "01/15/2022");
  w_->ApplyOperator(past, QVR_OP_BETWEEN);
  EXPECT_TRUE(past.second->IsShown());
  EXPECT_TRUE(past.andLabel->IsShown());
  EXPECT_EQ(text(past.second), "01/15/2022") << "the range ends at the typed date";
  EXPECT_EQ(text(past.first), "01/08/2022");

  GuiCriteriaRow& future = row(w_, kFuture);
  CFolderDlg::SetValueText(future.first, "01/15/2022");
  w_->ApplyOperator(future, QVR_OP_BETWEEN);
  EXPECT_EQ(text(future.first), "01/15/2022");
  // Without a negative offset the typed date stays as the start and the end is left for the user
  // to fill in.
  EXPECT_EQ(text(future.second), "");

  // A second value already there stays, as does a move between two ranges.
  GuiCriteriaRow& again = row(w_, kPast);
  // Equal hides the range but keeps the second value's 01/15/2022. It is not empty when the next
  // range operator comes, so nothing is computed, and the two dates are not put in order either.
  w_->ApplyOperator(again, QVR_OP_EQ);
  CFolderDlg::SetValueText(again.first, "02/01/2022");
  w_->ApplyOperator(again, QVR_OP_NOT_BETWEEN);
  EXPECT_EQ(text(again.first), "02/01/2022");
  EXPECT_EQ(text(again.second), "01/15/2022");
}

TEST_F(CriteriaControlsTest, AFieldWithOneOperatorGivesAMessage) {
  ostrell::ui::ScriptedAnswers boxes;
  // The click below carries only the shared button id; this call decides that it means the
  // customer row.
  w_->OperatorButtonFocused(kCustomer);
  send(w_, kGuiRowOperatorId);
  ASSERT_EQ(boxes.asked().size(), 1u);
  // The expected text is built from the same message template, so the test does not depend on its
  // wording.
  EXPECT_EQ(boxes.asked()[0].text, GuiFormatText(ids::kTextSingleOperator, {GuiArgText("Customer")}));
  EXPECT_EQ(w_->DefaultButton(), ids::kControlSearch);
  // A field with several operators asks the operator dialog instead; its
  // Cancel leaves the operator.
  w_->OperatorButtonFocused(kAccount);
  // Must be in place before the click, because the dialog runs and ends inside send().
  ostrell::test::ExpectModal cancel([](wxDialog*) { return ostrell::ui::kIdCancel; });
  send(w_, kGuiRowOperatorId);
  EXPECT_EQ(cancel.count(), 1);
  // Still one message box, so the second click went to the dialog and did not repeat the message.
  EXPECT_EQ(boxes.asked().size(), 1u);
  EXPECT_EQ(row(w_, kAccount).op, static_cast<uint32_t>(QVR_OP_EQ));
}

TEST_F(CriteriaControlsTest, DroppedValuesGoWhereTheyFall) {
  GuiCriteriaRow& account = row(w_, kAccount);
  w_->ApplyOperator(account, QVR_OP_IN);
  // Appending puts a blank between the values, and none before the first.
  for (const char* v : {"A", "B", "C"}) w_->OnDropValue(centre(account.list), v, true);
  EXPECT_EQ(text(account.list), "A B C");
  // Past 4999 characters nothing changes.
  std::string full(4998, 'x');
  CFolderDlg::SetValueText(account.list, full);
  // 4998 characters, a blank and "YZ" would make 5001, over the limit of 5000. The drop is refused
  // whole, not cut.
  w_->OnDropValue(centre(account.list), "YZ", true);
  EXPECT_EQ(text(account.list), full);
  w_->OnDropValue(centre(account.list), "Y", true);
  EXPECT_EQ(text(account.list).size(), 5000u) << "a blank and one character still fit";

  // Without append the first or second value and the list value take it.
  w_->ApplyOperator(account, QVR_OP_BETWEEN);
  w_->OnDropValue(centre(account.second), "A-7", false);
  EXPECT_EQ(text(account.second), "A-7");
  // A value dropped on a single-value control is also written to the hidden list value, so the two
  // agree if the operator changes to a list later.
  EXPECT_EQ(text(account.list), "A-7");
  w_->OnDropValue(centre(account.first), "A-8", false);
  EXPECT_EQ(text(account.first), "A-8");
  // Append only counts on a list value.
  w_->OnDropValue(centre(account.first), "A-9", true);
  EXPECT_EQ(text(account.first), "A-8");

  // A choice takes an exact entry only; a fixed field nothing.
  GuiCriteriaRow& apps = row(w_, kAppId);
  w_->OnDropValue(centre(apps.choice), "PDF invoice", false);
  EXPECT_EQ(text(apps.choice), "PDF invoice");
  // "PDF" is only the beginning of an entry, so the selection stays as it was.
  w_->OnDropValue(centre(apps.choice), "PDF", false);
  EXPECT_EQ(text(apps.choice), "PDF invoice");
  GuiCriteriaRow& fixed = row(w_, kFixed);
  w_->OnDropValue(centre(fixed.first), "A-2", false);
  EXPECT_EQ(text(fixed.first), "A-1001");
  // Nowhere near a row.
  w_->OnDropValue(wxPoint(-50, -50), "A-3", false);
  EXPECT_EQ(text(account.first), "A-8");
}

TEST_F(CriteriaControlsTest, TypingPastTheListLimitNamesTheLimitAndTheField) {
  GuiCriteriaRow& account = row(w_, kAccount);
  w_->ApplyOperator(account, QVR_OP_IN);
  ostrell::ui::ScriptedAnswers boxes;
  // The event the text field sends at its limit is raised directly, which saves typing 5000
  // characters.
  wxCommandEvent full(wxEVT_TEXT_MAXLEN, kGuiRowValueId);
  full.SetEventObject(account.list);
  account.list->GetEventHandler()->ProcessEvent(full);
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_EQ(boxes.asked()[0].text,
            GuiFormatText(ids::kTextListValueFull, {GuiArgValue(5000), GuiArgText("Account")}));
  // The first value only beeps.
  wxCommandEvent first(wxEVT_TEXT_MAXLEN, kGuiRowValueId);
  first.SetEventObject(account.first);
  account.first->GetEventHandler()->ProcessEvent(first);
  // The count is unchanged, so the first value's limit brought up no message box.
  EXPECT_EQ(boxes.asked().size(), 1u);
}

TEST_F(CriteriaControlsTest, TheListValueMenuGreysWhatCannotBeDone) {
  GuiCriteriaRow& account = row(w_, kAccount);
  w_->ApplyOperator(account, QVR_OP_IN);
  auto* list = dynamic_cast<GuiValueEdit*>(account.list);
  ASSERT_NE(list, nullptr);
  CFolderDlg::SetValueText(list, "A-1 A-2");
  // An empty selection: cut, copy and clear have nothing to work on, while paste and select all do
  // not need one.
  list->SetSelection(0, 0);
  for (int command : {ids::kEditCut, ids::kEditCopy, ids::kEditClear}) EXPECT_TRUE(list->EditCommandGrey(command));
  EXPECT_FALSE(list->EditCommandGrey(ids::kEditPaste));
  EXPECT_FALSE(list->EditCommandGrey(ids::kEditSelectAll));
  // Positions 0 to 4 cover "A-1" and the blank after it, so clearing leaves "A-2" without a
  // leading blank.
  list->SetSelection(0, 4);
  list->EditCommand(ids::kEditClear);
  EXPECT_EQ(text(list), "A-2");
  // Edit long value: the list value becomes the last focused one and the frame gets 32805.
  std::vector<int> sent;
  frame_->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { sent.push_back(e.GetId()); }, ids::kEditLongValue);
  list->EditCommand(ids::kEditLongValue);
  // The command may reach the frame only after EditCommand has returned, so pending events are
  // processed before the result is read.
  settle();
  EXPECT_EQ(w_->LastValueEdit(), list);
  EXPECT_EQ(sent, (std::vector<int>{ids::kEditLongValue}));
}

// The list value's own menu comes from the keys as from a right click, and
// only it: the text field's built-in menu stays away.
TEST_F(CriteriaControlsTest, TheMenuKeyAndShiftF10BringUpTheListValueMenu) {
  GuiCriteriaRow& account = row(w_, kAccount);
  w_->ApplyOperator(account, QVR_OP_IN);
  auto* list = dynamic_cast<GuiValueEdit*>(account.list);
  ASSERT_NE(list, nullptr);
  int shown = 0;
  bool longValueOffered = false;
  // Takes the place of the real popup, which would wait for the user. It counts the calls, looks
  // for the long value entry and answers that nothing was chosen.
  GuiValueEdit::PopupTracker() = [&](wxMenu& menu, const wxPoint&) {
    ++shown;
    longValueOffered = menu.FindItem(ids::kEditLongValue) != nullptr;
    return wxID_NONE;
  };
  auto key = [&](int code, bool shift) {
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = code;
    down.SetShiftDown(shift);
    down.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(down);
  };
  struct Case {
    const char* what;
    std::function<bool()> press;
  };
  // The first two cases hand the event straight to the control. The third goes through simulated
  // typing and so covers the path a real key press takes.
  const Case cases[] = {
      {"the Menu key", [&] { key(WXK_MENU, false); return true; }},
      {"Shift+F10", [&] { key(WXK_F10, true); return true; }},
      {"the Menu key typed as a user types it", [&] { return ostrell::test::typeKeysHeld(list, {WXK_MENU}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset for each case, so that exactly one menu per key is required; a second one would show
    // as 2.
    shown = 0;
    longValueOffered = false;
    list->SetFocus();
    ASSERT_TRUE(c.press());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(longValueOffered);
  }
  // A right click: the press is kept from the text field, the release shows the menu.
  shown = 0;
  wxMouseEvent down(wxEVT_RIGHT_DOWN);
  down.SetEventObject(list);
  // True means that the event was handled and not passed on, so the built-in menu has no press to
  // react to.
  EXPECT_TRUE(list->GetEventHandler()->ProcessEvent(down)) << "the field's own menu would come up too";
  wxMouseEvent up(wxEVT_RIGHT_UP);
  up.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(up);
  EXPECT_EQ(shown, 1);
  // The tracker refers to this test's locals and must not stay behind for later tests.
  GuiValueEdit::PopupTracker() = nullptr;
}

TEST_F(CriteriaControlsTest, ChoiceBoxesDropTheEmptyEntryAndDeleteClears) {
  GuiChoiceBox* box = row(w_, kGroup).choice;
  // At least one real entry is needed besides the empty one, which is the last.
  ASSERT_GE(box->GetCount(), 2u);
  box->SetSelection(static_cast<int>(box->GetCount()) - 1);
  EXPECT_EQ(text(box), "") << "the empty entry counts as empty";
  // Closing the list on the empty entry turns it into no selection at all, the same state that
  // Delete produces below.
  w_->ChoiceClosed(box);
  EXPECT_EQ(box->GetSelection(), wxNOT_FOUND);
  box->SetSelection(0);
  wxKeyEvent del(wxEVT_KEY_DOWN);
  del.m_keyCode = WXK_DELETE;
  box->GetEventHandler()->ProcessEvent(del);
  EXPECT_EQ(box->GetSelection(), wxNOT_FOUND);
}

TEST_F(CriteriaControlsTest, AValueControlGettingTheFocusMakesSearchTheDefault) {
  // Makes View the default first, so that the change to Search can only come from the focus event.
  w_->FocusDocList();
  EXPECT_EQ(w_->DefaultButton(), ids::kControlView);
  wxFocusEvent focus(wxEVT_SET_FOCUS, kGuiRowValueId);
  focus.SetEventObject(row(w_, kText).first);
  row(w_, kText).first->GetEventHandler()->ProcessEvent(focus);
  EXPECT_EQ(w_->DefaultButton(), ids::kControlSearch);
  EXPECT_EQ(w_->LastValueEdit(), row(w_, kText).first);
  // Back to View, so that the choice box has to prove the change by itself.
  w_->FocusDocList();
  wxFocusEvent choice(wxEVT_SET_FOCUS, kGuiRowValueId);
  choice.SetEventObject(row(w_, kColour).choice);
  row(w_, kColour).choice->GetEventHandler()->ProcessEvent(choice);
  EXPECT_EQ(w_->DefaultButton(), ids::kControlSearch);
  EXPECT_EQ(w_->LastChoice(), row(w_, kColour).choice);
  // The value-list button remembers its field; the dialog's Cancel keeps the segment.
  GuiCriteriaRow& seg = row(w_, kSegment);
  const QvrSegmentNode* before = seg.segment;
  ASSERT_NE(before, nullptr);
  const std::string shown = text(seg.first);
  w_->ValueListButtonFocused(kSegment);
  {
    // Lives in its own block so that it is finished before the next expectation is set up.
    ostrell::test::ExpectModal cancel([](wxDialog*) { return ostrell::ui::kIdCancel; });
    send(w_, kGuiRowValueListId);
    EXPECT_EQ(cancel.count(), 1);
  }
  EXPECT_EQ(seg.segment, before);
  EXPECT_EQ(text(seg.first), shown);
  // "No segment" leaves the field empty.
  {
    // Presses the dialog's button 353 by sending its event, then returns the code that the
    // dialog's own handler set.
    ostrell::test::ExpectModal none([](wxDialog* d) {
      wxCommandEvent event(wxEVT_BUTTON, 353);
      event.SetEventObject(d->FindWindow(353));
      d->GetEventHandler()->ProcessEvent(event);
      return d->GetReturnCode();
    });
    send(w_, kGuiRowValueListId);
    EXPECT_EQ(none.count(), 1);
  }
  // Both the stored segment and the text shown must be cleared, or the search and the display
  // would disagree.
  EXPECT_EQ(seg.segment, nullptr);
  EXPECT_EQ(text(seg.first), "");
}

}  // namespace
