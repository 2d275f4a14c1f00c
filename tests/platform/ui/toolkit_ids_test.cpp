// Numbers in wx's own window ids, resources by name, the language of a
// library, and the controls the viewer's and the administration client's
// dialogs use: dialog bars, a toolbar in a dialog, prompts in the status
// bar, spin buttons with a buddy field, and the wait cursor.
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/spinbutt.h>
#include <wx/statusbr.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_bar.h"
#include "platform/ui/menus.h"
#include "platform/ui/wait.h"
#include "tests/platform/ui/rtl_test_ids.h"
#include "tests/platform/ui/ui_test_ids.h"
#include "tests/support/gui/gui_test.h"

using namespace ostrell::ui;

namespace {

class ToolkitIdsTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    testLibrary();
  }
};

TEST(WindowIds, ProgramNumbersInWxIdsMoveAndComeBack) {
  for (int n : {4999, 5000, 5100, 5357, 5999}) {
    EXPECT_FALSE(isReservedWindowId(windowId(n))) << n;
    EXPECT_GE(windowId(n), kMovedIdFirst) << n;
    EXPECT_LE(windowId(n), kMovedIdLast) << n;
    EXPECT_LT(windowId(n), 32767) << "wx takes no larger window id";
    EXPECT_EQ(programId(windowId(n)), n);
  }
  for (int n : {1, 2, 4998, 6000, 32771, 57600, 0xFFFF}) {
    EXPECT_EQ(windowId(n), n);
    EXPECT_EQ(programId(n), n);
  }
}

// Controls 5000, 5100, 5101 and 5357 keep the library's labels (5100 and
// 5101 are wx's OK and Cancel, which would show stock labels) and reach the
// dialog's commands under their own numbers, rules included.
TEST_F(ToolkitIdsTest, ADialogWithNumbersInWxIdsKeepsItsLabelsAndNumbers) {
  Dialog dialog(test_ids::kToolkitDialog, parent());
  ASSERT_TRUE(dialog.create());
  for (int id : {5000, 5100, 5101, 5357}) {
    wxWindow* w = dialog.item(id);
    ASSERT_NE(w, nullptr) << id;
    EXPECT_EQ(w->GetId(), windowId(id));
  }
  EXPECT_EQ(dialog.getText(test_ids::kLinkLabel), "Target of the link:");
  EXPECT_EQ(dialog.getText(test_ids::kFollow), "Follow");
  EXPECT_EQ(dialog.getText(test_ids::kSkip), "OK");
  EXPECT_EQ(dialog.getText(test_ids::kLinkTarget), "statement.afp");
  dialog.setText(test_ids::kLinkTarget, "other.afp");
  EXPECT_EQ(dialog.getText(test_ids::kLinkTarget), "other.afp");

  std::vector<int> ran;
  bool skipAllowed = false;
  dialog.commands().add(test_ids::kFollow, [&](int id) { ran.push_back(id); });
  dialog.commands().add(
      test_ids::kSkip, [&](int id) { ran.push_back(id); }, [&](int) { return skipAllowed; });
  dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_TRUE(dialog.isEnabled(test_ids::kFollow));
  EXPECT_FALSE(dialog.isEnabled(test_ids::kSkip));
  ostrell::test::pressButton(&dialog, test_ids::kFollow);
  ostrell::test::pressButton(&dialog, test_ids::kSkip);  // refused while disabled
  skipAllowed = true;
  dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_TRUE(dialog.isEnabled(test_ids::kSkip));
  ostrell::test::pressButton(&dialog, test_ids::kSkip);
  EXPECT_EQ(ran, (std::vector<int>{5100, 5101}));
  // Neither button ended the dialog as wx's own OK and Cancel would.
  EXPECT_EQ(dialog.GetReturnCode(), 0);
  ostrell::test::pictureForDeveloper(&dialog, "toolkit-ids-110.png");
}

// Menu items and popup items 5001 and 5999 (wx's Close, and the last of its
// ids) show the library's labels, reach the table as 5001 and 5999 from the
// menu, a popup and a posted command, and follow the rules.
TEST_F(ToolkitIdsTest, MenusPopupsAndPostedCommandsKeepTheirNumbers) {
  wxMenuBar* bar = loadMenuBar(test_ids::kToolkitMenuBar);
  ASSERT_NE(bar, nullptr);
  parent()->SetMenuBar(bar);
  EXPECT_EQ(bar->GetLabel(windowId(5001)), "Close the &view");
  EXPECT_EQ(bar->GetLabel(windowId(5999)), "&Last page");
  EXPECT_EQ(bar->FindItem(5001), nullptr) << "no item under wx's own Close";

  std::vector<int> ran;
  bool lastAllowed = false;
  CommandTable table(parent());
  table.add(test_ids::kCloseView, [&](int id) { ran.push_back(id); });
  table.add(
      test_ids::kLastPage, [&](int id) { ran.push_back(id); }, [&](int) { return lastAllowed; });
  bar->GetMenu(0)->UpdateUI(parent());
  EXPECT_TRUE(bar->IsEnabled(windowId(5001)));
  EXPECT_FALSE(bar->IsEnabled(windowId(5999)));
  EXPECT_TRUE(parent()->ProcessCommand(windowId(5001)));

  std::unique_ptr<wxMenu> popup(loadPopupMenu(test_ids::kToolkitPopup));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetLabel(windowId(5001)), "Close the &view");
  popup->SetInvokingWindow(parent());
  lastAllowed = true;
  popup->SendEvent(windowId(5999));
  popup->SetInvokingWindow(nullptr);

  postCommandEvent(parent(), test_ids::kCloseView);
  EXPECT_EQ(ran.size(), 2u) << "a posted command waits for the event loop";
  ostrell::test::processPending();
  sendCommandEvent(parent(), test_ids::kLastPage);
  EXPECT_EQ(ran, (std::vector<int>{5001, 5999, 5001, 5999}));
  parent()->SetMenuBar(nullptr);
  delete bar;
}

TEST_F(ToolkitIdsTest, AcceleratorsOfCommandsInWxIdsLoad) {
  EXPECT_TRUE(loadAccelerators(test_ids::kToolkitAccel).IsOk());
  EXPECT_TRUE(loadAccelerators(test_ids::kAccel).IsOk());
}

TEST_F(ToolkitIdsTest, ResourcesByNameAndTheLibrarysLanguage) {
  ResourceLibrary& lib = testLibrary();
  EXPECT_TRUE(lib.hasDialog(test_ids::kZoomBox));
  EXPECT_FALSE(lib.hasDialog(std::string_view("NOSUCHBOX")));
  EXPECT_TRUE(hasDialog(test_ids::kZoomBox));
  EXPECT_TRUE(lib.hasToolBar(test_ids::kZypToolBar));
  EXPECT_EQ(loadText(test_ids::kGreeting), "Hello from a named text");
  EXPECT_EQ(loadText(std::string_view("Nothing")), "");
  wxBitmap named = loadBitmap(test_ids::kCopyX);
  ASSERT_TRUE(named.IsOk());
  EXPECT_EQ(named.GetSize(), loadBitmap(test_ids::kBitmap).GetSize());
  EXPECT_FALSE(loadBitmap(std::string_view("NoSuchPicture")).IsOk());
  Dialog byName(std::string_view(test_ids::kZoomBox), parent());
  EXPECT_TRUE(byName.create());
  EXPECT_EQ(byName.templateId(), 0);
  EXPECT_EQ(byName.GetTitle(), "Zoom");
  Dialog none(std::string_view("NOSUCHBOX"), parent());
  EXPECT_FALSE(none.create());

  EXPECT_EQ(lib.language(), "enu");
  EXPECT_FALSE(lib.isRightToLeft());
  // The second library: right to left, with a layout taken from the first
  // library's folder and a text both give the same.
  std::string why;
  auto rtl = ResourceLibrary::load(
      (ostrell::test::binDir().parent_path() / "tests/lang/testrtl.so").string(), &why);
  ASSERT_NE(rtl, nullptr) << why;
  EXPECT_EQ(rtl->language(), "ara");
  EXPECT_TRUE(rtl->isRightToLeft());
  EXPECT_TRUE(rtl->hasDialog(rtl_ids::kSharedDialog));
  EXPECT_TRUE(rtl->hasControl(rtl_ids::kSharedName));
  EXPECT_TRUE(rtl->hasDialog(rtl_ids::kAbout));
  EXPECT_EQ(rtl->text(rtl_ids::kTitle).value_or(""), "Test dialog");
  EXPECT_EQ(rtl->text(rtl_ids::kHello).value_or(""), "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7");
  EXPECT_FALSE(rtl->hasDialog(test_ids::kToolkitDialog)) << "only the layout it names is taken";
}

// A toolbar kept by name put in a dialog where its placeholder was: its
// tools are the dialog's commands, updated by the dialog's rules, with the
// library's prompts as tips.
TEST_F(ToolkitIdsTest, AToolbarInADialog) {
  Dialog dialog(std::string_view(test_ids::kZoomBox), parent());
  ASSERT_TRUE(dialog.create());
  wxToolBar* bar = dialog.addToolBar(test_ids::kZypToolBar, test_ids::kToolPlace);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(dialog.item(test_ids::kToolPlace), nullptr) << "the placeholder went";
  EXPECT_EQ(bar->GetParent(), &dialog);
  EXPECT_EQ(bar->GetToolsCount(), 2u);
  EXPECT_EQ(bar->GetToolShortHelp(windowId(1401)), "Copy");
  EXPECT_EQ(bar->GetToolLongHelp(windowId(1401)), "Copies the page to the clipboard");

  std::vector<int> ran;
  bool copyAllowed = false;
  dialog.commands().add(
      test_ids::kCopyTool, [&](int id) { ran.push_back(id); }, [&](int) { return copyAllowed; });
  dialog.commands().add(test_ids::kFindPrevious, [&](int id) { ran.push_back(id); });
  dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_FALSE(bar->GetToolEnabled(windowId(1401)));
  EXPECT_TRUE(bar->GetToolEnabled(windowId(5002)));
  bar->OnLeftClick(windowId(5002), false);
  copyAllowed = true;
  dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_TRUE(bar->GetToolEnabled(windowId(1401)));
  bar->OnLeftClick(windowId(1401), false);
  EXPECT_EQ(ran, (std::vector<int>{5002, 1401}));

  dialog.setSpinBuddy(test_ids::kZoomSpin, test_ids::kZoomField, 10, 400);
  ostrell::test::pictureForDeveloper(&dialog, "toolbar-in-dialog-zoombox.png");
}

// The arrows step the buddy's number within the range; a number typed into
// the buddy moves the button; one outside the range does not.
TEST_F(ToolkitIdsTest, SpinButtonsWithABuddyField) {
  Dialog dialog(std::string_view(test_ids::kZoomBox), parent());
  ASSERT_TRUE(dialog.create());
  dialog.setSpinBuddy(test_ids::kZoomSpin, test_ids::kZoomField, 10, 400);
  EXPECT_EQ(dialog.getSpinPos(test_ids::kZoomSpin), 100);
  auto* spin = dynamic_cast<wxSpinButton*>(dialog.item(test_ids::kZoomSpin));
  ASSERT_NE(spin, nullptr);
  int edits = 0;
  dialog.item(test_ids::kZoomField)->Bind(wxEVT_TEXT, [&](wxCommandEvent& e) {
    ++edits;
    e.Skip();
  });
  wxSpinEvent up(wxEVT_SPIN, spin->GetId());
  up.SetEventObject(spin);
  up.SetPosition(101);
  spin->GetEventHandler()->ProcessEvent(up);
  EXPECT_EQ(dialog.getText(test_ids::kZoomField), "101");
  EXPECT_EQ(edits, 1) << "the field hears the change as an edit";
  dialog.setSpinPos(test_ids::kZoomSpin, 1000);
  EXPECT_EQ(dialog.getText(test_ids::kZoomField), "400");
  EXPECT_EQ(dialog.getSpinPos(test_ids::kZoomSpin), 400);
  dynamic_cast<wxTextCtrl*>(dialog.item(test_ids::kZoomField))->SetValue("50");
  EXPECT_EQ(dialog.getSpinPos(test_ids::kZoomSpin), 50);
  dynamic_cast<wxTextCtrl*>(dialog.item(test_ids::kZoomField))->SetValue("5000");
  EXPECT_EQ(dialog.getSpinPos(test_ids::kZoomSpin), 50);
  // A number the program fills in moves the arrows too, so the next click
  // counts from it; one outside the range leaves them.
  dialog.setText(test_ids::kZoomField, "250");
  EXPECT_EQ(dialog.getSpinPos(test_ids::kZoomSpin), 250);
  dialog.setText(test_ids::kZoomField, "9");
  EXPECT_EQ(dialog.getSpinPos(test_ids::kZoomSpin), 250);
  EXPECT_EQ(edits, 3) << "a text set by the program is no edit";
  // A field with no number starts the button at the low end.
  dialog.setText(test_ids::kZoomField, "none");
  dialog.setSpinBuddy(test_ids::kZoomSpin, test_ids::kZoomField, 10, 400);
  EXPECT_EQ(dialog.getText(test_ids::kZoomField), "10");
}

// A dialog bar docked in a frame: its buttons are the frame's commands under
// their numbers, updated by the frame's rules as a toolbar's tools are.
TEST_F(ToolkitIdsTest, ADialogBarDockedInAFrame) {
  auto* frame = new wxFrame(parent(), wxID_ANY, "Viewer", wxDefaultPosition, wxSize(520, 240));
  auto* client = new wxPanel(frame);
  client->SetBackgroundColour(*wxWHITE);
  auto* bar = new DialogBar;
  ASSERT_TRUE(bar->create(frame, test_ids::kFindBar, DialogBar::Side::Top));
  EXPECT_FALSE(DialogBar().create(frame, test_ids::kToolkitDialog)) << "a dialog is no bar";
  EXPECT_EQ(bar->getText(test_ids::kFindText), "invoice");
  bar->setText(test_ids::kFindText, "statement");
  EXPECT_EQ(bar->getText(test_ids::kFindText), "statement");

  std::vector<int> ran;
  bool previousAllowed = false;
  CommandTable table(frame);
  table.add(test_ids::kFindNext, [&](int id) { ran.push_back(id); });
  table.add(
      test_ids::kFindPrevious, [&](int id) { ran.push_back(id); }, [&](int) { return previousAllowed; });
  bar->updateCommands();
  EXPECT_TRUE(bar->item(test_ids::kFindNext)->IsEnabled());
  EXPECT_FALSE(bar->item(test_ids::kFindPrevious)->IsEnabled());
  ostrell::test::pressButton(bar, test_ids::kFindNext);
  previousAllowed = true;
  bar->updateCommands();
  EXPECT_TRUE(bar->item(test_ids::kFindPrevious)->IsEnabled());
  ostrell::test::pressButton(bar, test_ids::kFindPrevious);
  EXPECT_EQ(ran, (std::vector<int>{1301, 5002}));

  frame->Show();
  frame->Layout();
  EXPECT_EQ(bar->GetPosition().y, 0) << "docked on top";
  EXPECT_GE(client->GetPosition().y, bar->GetSize().y) << "the client lies below the bar";
  ostrell::test::pictureForDeveloper(frame, "dialog-bar-112.png");
  // The frame goes when the program is idle again, after the table.
  frame->Destroy();
}

// A highlighted menu item and a tool under the mouse show their prompts in
// the status bar; leaving them puts the previous text back.
TEST_F(ToolkitIdsTest, MenuAndToolPromptsShowInTheStatusBar) {
  auto* frame = new wxFrame(parent(), wxID_ANY, "Viewer");
  frame->CreateStatusBar();
  frame->SetStatusText("Ready");
  wxMenuBar* bar = loadMenuBar(test_ids::kToolkitMenuBar);
  ASSERT_NE(bar, nullptr);
  frame->SetMenuBar(bar);
  wxToolBar* tools = loadToolBar(test_ids::kZypToolBar, frame);
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(commandPrompt(test_ids::kClosePrompt), "Closes the view");
  EXPECT_EQ(commandTip(test_ids::kClosePrompt), "Close");

  wxMenuEvent over(wxEVT_MENU_HIGHLIGHT, windowId(5001));
  over.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(over);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Closes the view");
  wxMenuEvent away(wxEVT_MENU_CLOSE, 0, bar->GetMenu(0));
  away.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(away);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Ready");

  tools->OnMouseEnter(windowId(1401));
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Copies the page to the clipboard");
  tools->OnMouseEnter(wxID_ANY);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Ready");
  frame->Destroy();
}

TEST_F(ToolkitIdsTest, WaitCursorSwitchesNest) {
  EXPECT_FALSE(waitCursorShown());
  beginWaitCursor();
  {
    WaitCursor inner;
    EXPECT_TRUE(wxIsBusy());
  }
  EXPECT_TRUE(wxIsBusy()) << "the outer switch still holds";
  endWaitCursor();
  EXPECT_FALSE(wxIsBusy());
  endWaitCursor();  // one too many changes nothing
  EXPECT_FALSE(waitCursorShown());
  EXPECT_FALSE(wxIsBusy());
}

}  // namespace
