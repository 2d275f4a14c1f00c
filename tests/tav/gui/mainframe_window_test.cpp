// The main frame under a display: its bars, the user buttons of /I, the
// toolbar state, and what the close sequence asks and writes.
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/rearrangectrl.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/dialog.h"
#include "platform/ui/status_panes.h"
#include "tests/support/temp_dir.h"
#include "tav/gui/dde/dde.h"
#include "tav/gui/env/app_state.h"
#include "tests/tav/gui/mainframe_fixture.h"

namespace {

using ostrell::ui::ScriptedAnswers;

// Drives a real main frame through its creation, its commands and its close, and compares the
// outcome with the stored settings. A test first sets the profile entries and the client switches,
// because makeFrame builds the bars from them, and then reads the frame or closes it. Questions to
// the user go to a ScriptedAnswers object, which has to exist before the step that asks; its list
// of asked questions shows whether a confirmation came up. The frame is deleted later than the
// close request, so settle() runs the pending events before a test looks at what the close left
// behind.
class MainFrameWindowTest : public MainFrameFixture {};

// Clamping n to the size keeps the start iterator inside the vector: asking for 4 of a list of 2
// gives both elements instead of reaching before the beginning.
std::vector<int> tail(const std::vector<int>& all, size_t n) {
  return std::vector<int>(all.end() - static_cast<long>(std::min(n, all.size())), all.end());
}

TEST_F(MainFrameWindowTest, TheFrameHasMenuToolbarAndFivePanes) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(GuiMainFrame(), frame);
  ASSERT_NE(frame->ToolBar(), nullptr);
  ASSERT_NE(frame->StatusBar(), nullptr);
  EXPECT_EQ(frame->StatusBar()->GetFieldsCount(), 5);
  std::vector<int> panes;
  // The ids are listed in the order expected from left to right, so indexOf has to answer 0 to 4;
  // 33501, the last one, stands at index 4, the field measured below.
  for (int id : {0, 33500, 33502, 33503, 33501}) panes.push_back(frame->StatusPanes()->indexOf(id));
  EXPECT_EQ(panes, (std::vector<int>{0, 1, 2, 3, 4}));
  // The hit count of a large list is not cut: seven digits fit beside the
  // size grip at the end of the bar.
  wxRect count;
  ASSERT_TRUE(frame->StatusBar()->GetFieldRect(4, count));
  EXPECT_GE(count.width, frame->StatusBar()->GetTextExtent("1000000").x + frame->StatusBar()->GetCharHeight());
  ASSERT_NE(frame->GetMenuBar(), nullptr);
  EXPECT_EQ(frame->GetMenuBar()->GetMenuCount(), 8u);
  for (int which = 0; which <= 7; ++which) EXPECT_NE(GuiFindMenu(which), nullptr) << which;
  // Without /I the user buttons are not on the toolbar, but saved.
  EXPECT_EQ(frame->ToolBar()->FindById(33304), nullptr);
  // The bar ends with a separator, written as 0, and 57664. The saved buttons go on to 33308, so
  // the two lists differ when no user items are asked for.
  EXPECT_EQ(tail(frame->ToolbarCommands(), 2), (std::vector<int>{0, 57664}));
  EXPECT_EQ(frame->SavedButtons().back().command, 33308);
  EXPECT_EQ(frame->TooltipText(33000), "Find");
  std::string text;
  ASSERT_TRUE(frame->GetButtonInfo(0, nullptr, &text));
  EXPECT_EQ(text, "Log on to a server");
  // An index equal to the number of saved buttons is one past the last, and the call has to answer
  // false there; this is how a caller walking up from 0 finds the end.
  EXPECT_FALSE(frame->GetButtonInfo(frame->SavedButtons().size(), nullptr, &text));
  EXPECT_FALSE(GuiFrame().graphicNotes);  // the library has no dialog 151
  EXPECT_TRUE(frame->StartMaximised());   // no MAINSIZE yet
}

TEST_F(MainFrameWindowTest, UserItemsWithoutALibraryGetTheResourceButtonsBack) {
  // The switch needs both parts, the seen flag and the item text, and both must be set before
  // makeFrame, since the user buttons are placed while the frame is created.
  ClientSwitches.ddeItemsSeen = 1;
  std::strcpy(ClientSwitches.ddeItems, "3");
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  // The count stays 3 as given, yet a single user button, 33304, follows the separator: without a
  // library the count does not decide how many buttons appear.
  EXPECT_EQ(GuiFrame().userItemCount, 3);
  EXPECT_EQ(tail(frame->ToolbarCommands(), 4), (std::vector<int>{0, 57664, 0, 33304}));
}

TEST_F(MainFrameWindowTest, UserItemsFromALibraryTakeItsPicture) {
  std::string library = (ostrell::test::binDir() / "locale" / "enu" / "qvrlgc32.so").string();
  ClientSwitches.ddeItemsSeen = 1;
  std::snprintf(ClientSwitches.ddeItems, sizeof ClientSwitches.ddeItems, "9,%s,18250", library.c_str());
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  // Nine items are asked for, but the count comes out as 5, which matches the five user commands
  // 33304 to 33308.
  EXPECT_EQ(GuiFrame().userItemCount, 5);
  EXPECT_EQ(tail(frame->ToolbarCommands(), 7), (std::vector<int>{57664, 0, 33304, 33305, 33306, 33307, 33308}));
  EXPECT_TRUE(frame->ToolBar()->FindById(33308)->GetNormalBitmap().IsOk());
}

TEST_F(MainFrameWindowTest, AUserItemLibraryThatDoesNotLoadEndsTheCreation) {
  ClientSwitches.ddeItemsSeen = 1;
  std::strcpy(ClientSwitches.ddeItems, "2,/nonexistent/items.so,5");
  // The answers must be in place before makeFrame, because the message about the library appears
  // during the creation itself.
  ScriptedAnswers answers;
  EXPECT_EQ(makeFrame(), nullptr);
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_NE(answers.texts()[0].find("/nonexistent/items.so"), std::string::npos);
}

TEST_F(MainFrameWindowTest, ACloseRequestWhileBusyOrWithKDoesNothing) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  // One open document is enough to make a close ask, as the confirmation test shows. With it set,
  // an empty list of questions proves that the close was refused before the confirmation was
  // reached.
  GuiHooks().openDocCount = [] { return 1; };
  ScriptedAnswers answers;
  GuiGlobals().inputDisabled = true;
  EXPECT_FALSE(frame->Close());
  // The first reason to refuse is taken away before the second is set, so that each of the two
  // Close calls is refused for one reason alone.
  GuiGlobals().inputDisabled = false;
  ClientSwitches.noMainClose = 1;
  EXPECT_FALSE(frame->Close());
  settle();
  EXPECT_EQ(GuiMainFrame(), frame);
  EXPECT_TRUE(answers.asked().empty());
  EXPECT_EQ(setting("Misc", "MAINSIZE"), "<none>");
}

// The frame goes while the program still handles events (an EXIT from a
// script, a context menu's loop still running): a request that comes then
// finds no frame rather than the window that was freed.
TEST_F(MainFrameWindowTest, ARequestAfterTheFrameWentFindsNoFreedWindow) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  // The application's pointer is set by hand, so that the destruction has something to clear; the
  // check for null further down would otherwise prove nothing.
  GuiApp().mainFrame = frame;
  GuiApp().startupComplete = true;
  frame->Destroy();
  // wxWidgets does not delete a top-level window inside Destroy but later, when events are
  // processed, so the events must run before the pointer is checked.
  settle();
  EXPECT_EQ(GuiApp().mainFrame, nullptr);
  EXPECT_NE(GuiDdeRequest("GET_SERVERS").substr(0, 3), "11 ") << "not turned away as busy";
  // The flag lives in the application state and not in the frame, so it is put back for the tests
  // that follow.
  GuiApp().startupComplete = false;
}

TEST_F(MainFrameWindowTest, TheConfirmationIsAskedOnceAndNoKeepsTheFrame) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  GuiHooks().openDocCount = [] { return 1; };
  // The answers are used up in order: No goes to the plain Close, Yes to the exit command.
  ScriptedAnswers answers({ostrell::ui::kIdNo, ostrell::ui::kIdYes});
  EXPECT_FALSE(frame->Close());
  EXPECT_EQ(answers.asked().size(), 1u);
  // The exit command asks, and the close it starts does not ask again.
  EXPECT_TRUE(frame->Commands().run(kGuiCmdExit));
  settle();
  // The total counts both rounds, one question from the refused close and one from the exit
  // command. A third would mean that the close started by the command had asked again.
  EXPECT_EQ(answers.asked().size(), 2u);
  EXPECT_EQ(answers.texts()[1], GuiLoadTextString(10008));
  EXPECT_EQ(GuiMainFrame(), nullptr);
}

TEST_F(MainFrameWindowTest, ExitWithBNeverAsksAndAQueuedPrintJobAsks) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  GuiHooks().pendingPrintJobs = [] { return 1; };
  {
    // The inner block ends this set of answers before the second one is created, so the questions
    // of the two halves are not mixed.
    ScriptedAnswers answers({ostrell::ui::kIdNo});
    EXPECT_FALSE(GuiConfirmExit());  // no document open, but a job waits
    EXPECT_EQ(answers.asked().size(), 1u);
  }
  GuiHooks().openDocCount = [] { return 2; };
  // Two documents are open and the print job still waits, so both reasons to ask are present when
  // the switch has to silence them.
  ClientSwitches.noConfirm = 1;
  ScriptedAnswers answers;
  EXPECT_TRUE(GuiConfirmExit());
  EXPECT_TRUE(GuiConfirmLogoff());
  EXPECT_TRUE(frame->Close());
  settle();
  EXPECT_TRUE(answers.asked().empty());
}

TEST_F(MainFrameWindowTest, CloseWritesTheFrameSettings) {
  // Eight values go in and fourteen come out: the first seven return unchanged, the eighth turns
  // from 7 into 3, and six more are appended.
  ASSERT_TRUE(GuiWriteProfileEntry("Preferences", "SHOWTHUMBNAILS", "1,0,1,0,0,1,0,7", false));
  ASSERT_TRUE(GuiWriteProfileEntry("Misc", "MAINSIZE", "40,50,600,400", false));
  ClientSwitches.ddeItemsSeen = 1;
  std::strcpy(ClientSwitches.ddeItems, "2");
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->StartMaximised());
  int stopped = 0, cancelled = 0;
  GuiFrameHooks().stopPrintThread = [&] { ++stopped; };
  GuiFrameHooks().cancelPrintJobs = [&] { ++cancelled; };
  ScriptedAnswers answers;
  // The commands are copied before the close, because the frame can no longer be asked once
  // settle() has let it go.
  std::vector<int> withoutUserButtons = frame->ToolbarCommands();
  withoutUserButtons.resize(withoutUserButtons.size() - 2);  // the separator and 33304
  EXPECT_TRUE(frame->Close());
  settle();
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(setting("Misc", "MAINSIZE"), "40,50,600,400");
  EXPECT_EQ(setting("Preferences", "SHOWTHUMBNAILS"), "1,0,1,0,0,1,0,3,-1,1,0,0,-1,-1");
  // The user button and its separator come from the switch at each start, so they are left out of
  // the stored state; storing them would mix them with the user's own arrangement.
  EXPECT_EQ(setting("Preferences", "TOOLBAR_STATE"), GuiFormatToolbarState(withoutUserButtons));
  EXPECT_EQ(setting("Preferences", "TOOLBAR_ALIGN").substr(0, 2), "0,");
  EXPECT_EQ(setting("Preferences", "SHOWTOOLBAR"), "1");
}

TEST_F(MainFrameWindowTest, TheToolbarSideRoundTrips) {
  // The first number is the side of the toolbar. It must survive a start and a close, while the
  // remaining numbers may change and are not compared.
  ASSERT_TRUE(GuiWriteProfileEntry("Preferences", "TOOLBAR_ALIGN", "2,0,0,0", false));
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(GuiToolbarSide(), 2);
  ScriptedAnswers answers;
  EXPECT_TRUE(frame->Close());
  settle();
  EXPECT_EQ(setting("Preferences", "TOOLBAR_ALIGN").substr(0, 2), "2,");
}

TEST_F(MainFrameWindowTest, AMaximisedFrameWritesMainSizeEmpty) {
  ASSERT_TRUE(GuiWriteProfileEntry("Misc", "MAINSIZE", "40,50,600,400", false));
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  // The event is built and handed to the frame directly, so the test does not depend on a window
  // manager that really maximises the window.
  wxMaximizeEvent maximise(frame->GetId());
  maximise.SetEventObject(frame);
  frame->ProcessWindowEvent(maximise);
  ScriptedAnswers answers;
  EXPECT_TRUE(frame->Close());
  settle();
  // The entry is emptied and not left at the old 40,50,600,400, which would otherwise be taken for
  // the size at the next start.
  EXPECT_EQ(setting("Misc", "MAINSIZE"), "");
}

TEST_F(MainFrameWindowTest, TheToolbarStateRoundTrips) {
  // Of the five entries 33000, 0 and 32768 are kept, while 4242 and 33304 are dropped. The switch
  // then adds 0 and 33304 again, and the close leaves those two out, so 33000,0,32768 is stored.
  ASSERT_TRUE(GuiWriteProfileEntry("Preferences", "TOOLBAR_STATE", "33000,0,32768,4242,33304", false));
  ClientSwitches.ddeItemsSeen = 1;
  std::strcpy(ClientSwitches.ddeItems, "1");
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  // Unknown and added buttons in the state are passed over; the user button
  // comes from /I, after a separator.
  EXPECT_EQ(frame->ToolbarCommands(), (std::vector<int>{33000, 0, 32768, 0, 33304}));
  ScriptedAnswers answers;
  EXPECT_TRUE(frame->Close());
  settle();
  EXPECT_EQ(setting("Preferences", "TOOLBAR_STATE"), "33000,0,32768");
}

TEST_F(MainFrameWindowTest, ResetBringsTheResourceButtonsBack) {
  // A stored state of a single button makes the effect of the reset visible: the bar begins with
  // 33000 before it and with 32768 after it.
  ASSERT_TRUE(GuiWriteProfileEntry("Preferences", "TOOLBAR_STATE", "33000", false));
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->ToolbarCommands(), (std::vector<int>{33000}));
  frame->OnToolbarReset();
  EXPECT_EQ(frame->ToolbarCommands().front(), 32768);
  EXPECT_EQ(frame->ToolBar()->FindById(33304), nullptr);
}

TEST_F(MainFrameWindowTest, TheCustomisationDialogMovesButtonsButNotTheAddedOnes) {
  ClientSwitches.ddeItemsSeen = 1;
  std::strcpy(ClientSwitches.ddeItems, "1");
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  std::vector<int> before = frame->ToolbarCommands();
  ostrell::test::ExpectModal modal([](wxDialog* d) {
    auto* dialog = dynamic_cast<wxRearrangeDialog*>(d);
    EXPECT_NE(dialog, nullptr);
    // Ending the dialog with Cancel lets the command return, so an unexpected kind of dialog shows
    // up as a failed check.
    if (dialog == nullptr) return static_cast<int>(wxID_CANCEL);
    wxRearrangeList* list = dialog->GetList();
    list->Check(0, false);  // the logon button goes
    for (unsigned i = 0; i < list->GetCount(); ++i)
      if (list->GetString(i) == "User item 1") list->Check(i, false);  // refused: an added button
    return static_cast<int>(wxID_OK);
  });
  EXPECT_TRUE(frame->Commands().run(33110));
  EXPECT_EQ(modal.count(), 1);
  std::vector<int> after = frame->ToolbarCommands();
  // Two rows were unticked but only the first button is missing, which shows that the added user
  // button stayed although its box was cleared.
  EXPECT_EQ(after, std::vector<int>(before.begin() + 1, before.end()));
}

// Space ticks and unticks the selected row as a click on its box does: after
// a click on the row's text (which leaves the toolkit's keyboard cursor on
// the text, not on the box) as well as after the arrow keys alone.
TEST_F(MainFrameWindowTest, SpaceTicksTheSelectedRowOfTheCustomisationDialog) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  const std::vector<int> before = frame->ToolbarCommands();
  struct Seen {
    bool checked;
    int order;
  };
  std::vector<Seen> seen;
  bool typed = false;
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<wxRearrangeDialog*>(d);
    if (dialog == nullptr) return static_cast<int>(wxID_CANCEL);
    wxRearrangeList* list = dialog->GetList();
    dialog->Show();
    // The list reports an unticked item n as ~n in its order, so the first row reads 0 while
    // ticked and ~0, which is -1, when unticked.
    auto look = [&] { seen.push_back({list->IsChecked(0), list->GetCurrentOrder()[0]}); };
    // The arrow keys alone: one Space, one tick less.
    typed = ostrell::test::typeKeysHeld(list, {WXK_DOWN, WXK_UP, WXK_SPACE}, look);
    // Where a click on the first row's text leaves the cursor.
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(list->GetHandle()));
    GtkTreePath* path = gtk_tree_path_new_from_indices(0, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), path, gtk_tree_view_get_column(GTK_TREE_VIEW(view), 1), FALSE);
    // The tree view does not take over the path, so the caller has to free it.
    gtk_tree_path_free(path);
    typed = typed && ostrell::test::typeKeysHeld(list, {WXK_SPACE}, look);
    typed = typed && ostrell::test::typeKeysHeld(list, {WXK_SPACE}, look);
    dialog->Hide();
    return static_cast<int>(wxID_OK);
  });
  EXPECT_TRUE(frame->Commands().run(33110));
  ASSERT_TRUE(typed);
  // The fatal check guards the indexing below: if a key press was not recorded, seen[2] would lie
  // outside the vector.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].checked);
  EXPECT_EQ(seen[0].order, ~0);
  EXPECT_TRUE(seen[1].checked);
  EXPECT_EQ(seen[1].order, 0);
  EXPECT_FALSE(seen[2].checked);
  EXPECT_EQ(seen[2].order, ~0);
  // Three presses take the row from ticked to unticked, ticked and unticked again, so OK removes
  // the first button.
  EXPECT_EQ(frame->ToolbarCommands(), std::vector<int>(before.begin() + 1, before.end()))
      << "the logon button left the toolbar";
}

TEST_F(MainFrameWindowTest, EscDuringACancelableWaitRunsCancel) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  int cancels = 0;
  frame->Commands().add(kGuiCancelCommand, [&](int) { ++cancels; });
  auto press = [&](int key) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = key;
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
  };
  press(WXK_ESCAPE);  // no wait runs: the key is the framework's
  EXPECT_EQ(cancels, 0);
  GuiGlobals().cancelableWaits = 1;
  // Four keys are pressed and three cancels are expected: Escape, Return and Space each run the
  // command, while the letter A does not.
  for (int key : {int{WXK_ESCAPE}, int{WXK_RETURN}, int{WXK_SPACE}, int{'A'}}) press(key);
  GuiGlobals().cancelableWaits = 0;
  EXPECT_EQ(cancels, 3);
}

TEST_F(MainFrameWindowTest, TheStatusStackReachesPaneZero) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  GuiGlobals().statusStack.push_back({"Searching", false});
  frame->UpdateStatusFromStack();
  // The entry is taken off the shared stack before the check. The pane keeps its text, because it
  // changes only when the frame is told to update.
  GuiGlobals().statusStack.pop_back();
  EXPECT_EQ(frame->StatusBar()->GetStatusText(0), "Searching");
}

TEST_F(MainFrameWindowTest, Screenshot) {
  ASSERT_TRUE(GuiWriteProfileEntry("Misc", "MAINSIZE", "0,0,900,500", false));
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  frame->Show();
  frame->StatusBar()->SetStatusText("Ready", 0);
  // Several rounds of events give the window time to be mapped and painted; a picture taken right
  // after Show could be blank.
  for (int i = 0; i < 20; ++i) {
    wxYield();
    settle();
  }
  std::filesystem::path file = ostrell::test::binDir().parent_path() / "screenshots" / "mainframe.png";
  std::filesystem::create_directories(file.parent_path());
  EXPECT_TRUE(ostrell::test::snapshotWindow(frame, file));
}

}  // namespace
