// The custom-commands dialog driven by its control ids over the frame's
// menus, the arguments it takes, the texts of the steps, and a command made in
// the dialog run on a document window through its command id.
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/listbox.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tav/gui/app/app.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/app/connect.h"
#include "tav/gui/env/env.h"
#include "tav/gui/tools/custom_commands.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/view/view_commands.h"
#include "tests/tav/gui/segmented_doc_fixture.h"

namespace {

namespace ids = gui_ids;
namespace t = ostrell::test;
using ostrell::test::ExpectModal;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;

// ---- Arguments ----

struct ArgumentCase {
  int command;
  const char* typed;
  bool valid;
  // Differs from the typed text where the check rewrites it, as in print's "b", stored as "B".
  const char* stored;  // what the step keeps when valid
};

TEST(CustomArguments, EachCommandTakesOnlyItsOwnFormOfArgument) {
  // Blanks show how the forms differ: a number may have them in front but not behind, so "  -25"
  // passes and "25 " fails, while print cuts them, turning " 2-4 " into " 2-4". A page range must
  // not run backwards: "4-4" passes and "3-1" fails. In an export the last three commas separate
  // the fields, so the path in "/tmp/a,b,c.txt,2-3,1,1" keeps its own commas.
  const ArgumentCase cases[] = {
      // Numbers: empty, or a whole number with an optional sign.
      {33009, "+2", true, "+2"},
      {33009, "2x", false, ""},
      {33009, "", true, ""},
      {32901, "  -25", true, "  -25"},
      {32901, "25 ", false, ""},
      {32904, "+", false, ""},
      // Contrast: the comma is required, both numbers optional.
      {32911, "128,128", true, "128,128"},
      {32911, ",-5", true, ",-5"},
      {32911, "+3,", true, "+3,"},
      {32911, "128", false, ""},
      {32911, "1,2x", false, ""},
      // Named view and find.
      {32906, "   ", false, ""},
      {32906, " Q1", true, " Q1"},
      {33000, "", false, ""},
      {33000, " ", true, " "},
      // Print: trailing blanks go, leading ones stay; letters as they run.
      {57607, " 2-4 ", true, " 2-4"},
      {57607, "b", true, "B"},
      {57607, "4-4", true, "4-4"},
      {57607, "0", false, ""},
      {57607, "3-1", false, ""},
      {57607, "2-", false, ""},
      {57607, "D", false, ""},
      {57607, "", false, ""},
      // Export: path, pages, native flag, keep flag.
      {32806, "c:\\out.txt,3-1,0,1", false, ""},
      {32806, "c:\\out.txt,b,1,0", true, "c:\\out.txt,B,1,0"},
      {32806, "/tmp/a,b,c.txt,2-3,1,1", true, "/tmp/a,b,c.txt,2-3,1,1"},
      {32806, ",A,1,0", false, ""},
      {32806, "out.txt,,1,0", false, ""},
      {32806, "out.txt,A,2,0", false, ""},
      {32806, "out.txt,A,1,0,", false, ""},
      {32806, "out.txt,A,1", false, ""},
      // Commands of a submenu take anything.
      {32951, "whatever", true, "whatever"},
  };
  for (const ArgumentCase& c : cases) {
    // A fresh string for each case, because the check may rewrite its argument in place.
    std::string argument = c.typed;
    EXPECT_EQ(GuiValidCustomArgument(c.command, argument), c.valid) << c.command << " '" << c.typed << "'";
    // The text is compared only after a success; what a refused argument looks like afterwards is
    // left open.
    if (c.valid) {
      EXPECT_EQ(argument, c.stored) << c.command << " '" << c.typed << "'";
    }
  }
}

TEST(CustomArguments, MenuTextsLoseTheirEllipsisAcceleratorAndFirstMnemonic) {
  // The text is cut at the tab, so dots after an accelerator go with it. In "Copy && &Paste" the
  // doubled ampersand counts as the first one and becomes a single one, and the mnemonic before
  // Paste is left standing.
  const std::pair<const char*, const char*> cases[] = {
      {"&Go To...\tCtrl+G", "Go To"},
      {"Copy && &Paste", "Copy & &Paste"},
      {"&Print\tCtrl+P...", "Print"},
      {"Plain", "Plain"},
  };
  for (const auto& [label, want] : cases) {
    std::string text = label;
    GuiCleanMenuText(text);
    EXPECT_EQ(text, want) << label;
  }
}

// ---- The dialog over a document window's frame ----

class CustomCommandsTest : public segmented_fixture::SegmentedDocFixture {
 protected:
  void SetUp() override {
    SegmentedDocFixture::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so this has to stop as well
    // before it uses a frame that may not exist.
    if (HasFatalFailure()) return;
    GuiGlobals().mainFrame = frame_;
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    // The hook table is emptied first and then gets a beep that only counts, so a refused argument
    // can be observed as a number.
    GuiViewCommandHooks().beep = [this] { ++beeps_; };
    // Saved before the client parts are connected, so TearDown puts back the handler that was
    // there before this test.
    savedFrameCommand_ = GuiFrameCommandHooksTable().command;
    GuiConnectClientParts();
    GuiFeatures().customCommands = true;
    GuiApp().prefs.shortcuts = 1;
    auto& commands = GuiApp().prefs.customCommands;
    commands.assign(kGuiCustomCommands, GuiCustomCommand{});
    // Command 1 is at index 0 and is named "&0 %1". The %1 is where the text of its first step
    // goes when the menu shows it.
    for (int n = 0; n < kGuiCustomCommands; ++n) commands[static_cast<size_t>(n)].name = "&" + std::to_string(n) + " %1";
  }
  void TearDown() override {
    // The dialog is a child of the frame, so it is destroyed while the base fixture still has that
    // frame.
    dialog_.reset();
    settle();
    GuiFrameCommandHooksTable().command = savedFrameCommand_;
    // The beep hook captured this fixture, so it must be gone from the global table before the
    // fixture is.
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    GuiGlobals().mainFrame = nullptr;
    SegmentedDocFixture::TearDown();
  }

  // The fixture owns the dialog and the caller gets a plain pointer. A second call replaces the
  // first dialog, after which its old pointer must not be used. The dialog is shown without a
  // modal loop, so the test goes on driving it.
  CCustomCommandsDlg* open() {
    dialog_ = std::make_unique<CCustomCommandsDlg>(frame_);
    if (!dialog_->create()) return nullptr;
    dialog_->Show();
    return dialog_.get();
  }

  static void pick(CCustomCommandsDlg* d, int id, int row) {
    d->setSelection(id, row);
    // Selecting from code sends no notice, so one is made here. As a command event it climbs from
    // the list to the dialog, whose handlers can then act on it.
    wxCommandEvent event(wxEVT_LISTBOX, id);
    event.SetEventObject(d->item(id));
    event.SetInt(row);
    d->item(id)->GetEventHandler()->ProcessEvent(event);
  }
  // Chooses the offered row whose first command is this one.
  static void offer(CCustomCommandsDlg* d, int command) {
    const std::vector<GuiAllowedCommand>& allowed = GuiAllowedCommands();
    for (size_t i = 0; i < allowed.size(); ++i) {
      // A list position is not a table row: each allowed entry names its row in the full table.
      // Only the row's first command is compared, so Rotation is found by 32950 and not by 32951.
      if (GuiCustomCommandTable()[static_cast<size_t>(allowed[i].row)].commands.front() == command) {
        pick(d, ids::kControlCustomAllowed, static_cast<int>(i));
        return;
      }
    }
    // Reached only when no row matched, since a match returns from inside the loop.
    ADD_FAILURE() << command << " is not offered";
  }
  void addStep(CCustomCommandsDlg* d, int command, const std::string& argument) {
    // The row is chosen before the argument is typed, because choosing it fills in the row's
    // default and would overwrite the text.
    offer(d, command);
    d->setText(ids::kControlCustomArgument, argument);
    t::pressButton(d, ids::kControlCustomAdd);
  }
  static std::vector<std::string> shownSteps(CCustomCommandsDlg* d) {
    std::vector<std::string> rows;
    for (int i = 0; i < d->count(ids::kControlCustomSteps); ++i) rows.push_back(d->getString(ids::kControlCustomSteps, i));
    return rows;
  }
  // Numbers count from 1, as in the dialog's current(). The reference leads into the live
  // preferences, so edits made in the dialog show through it at once, applied or not.
  static std::vector<GuiCustomStep>& steps(int number) {
    return GuiApp().prefs.customCommands[static_cast<size_t>(number - 1)].steps;
  }
  static bool shown(CCustomCommandsDlg* d, int id) { return d->item(id) != nullptr && d->item(id)->IsShown(); }

  std::unique_ptr<CCustomCommandsDlg> dialog_;
  std::function<void(int)> savedFrameCommand_;
};

TEST_F(CustomCommandsTest, OffersTheRowsTheMenusHoldInTableOrder) {
  CCustomCommandsDlg* d = open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->count(ids::kControlCustomNumbers), 10);
  EXPECT_EQ(d->getSelection(ids::kControlCustomNumbers), 0);
  EXPECT_EQ(d->current(), 1);
  std::vector<std::string> offered;
  for (int i = 0; i < d->count(ids::kControlCustomAllowed); ++i) offered.push_back(d->getString(ids::kControlCustomAllowed, i));
  // Every row's first command is in a menu, so all 18 are offered; a submenu row takes the submenu's name.
  const std::vector<std::string> want = {"Zoom",          "Copy Group",      "Contrast and Brightness",
                                         "Named Views",   "Export",          "Print",
                                         "Go To",         "Find",            "Bookmarks",
                                         "Rotation",      "Background Colour", "Header Colour",
                                         "Selection Colour", "Image Colour",  "Image Intensity",
                                         "Text Fidelity", "Overstrike",      "Grayscale"};
  EXPECT_EQ(offered, want);
  // Nothing is chosen yet: no argument, no adding, nothing to apply.
  EXPECT_EQ(d->getSelection(ids::kControlCustomAllowed), -1);
  // The plus signs turn the constants into plain int values, giving the braced list a single
  // element type.
  for (int id : {+ids::kControlCustomAdd, +ids::kControlCustomApply, +ids::kControlCustomUp,
                 +ids::kControlCustomDelete, +ids::kControlCustomClear, +ids::kControlCustomArgument})
    EXPECT_FALSE(d->isEnabled(id)) << id;
}

TEST_F(CustomCommandsTest, AnInvalidArgumentBeepsAndAddsNothing) {
  CCustomCommandsDlg* d = open();
  ASSERT_NE(d, nullptr);
  // Taken as a baseline, so the checks below count only the help texts this dialog adds.
  const size_t statusTexts = GuiGlobals().statusStack.size();
  offer(d, 33009);
  EXPECT_EQ(d->getText(ids::kControlCustomArgument), "1") << "the row's default";
  EXPECT_TRUE(shown(d, ids::kControlCustomArgument));
  EXPECT_FALSE(shown(d, ids::kControlCustomSubmenu));
  EXPECT_EQ(GuiGlobals().statusStack.size(), statusTexts + 1) << "the row's help text";
  offer(d, 57607);
  EXPECT_EQ(GuiGlobals().statusStack.size(), statusTexts + 1) << "one help text at a time";

  d->setText(ids::kControlCustomArgument, "2x");
  t::pressButton(d, ids::kControlCustomAdd);
  EXPECT_EQ(beeps_, 1);
  // The refused text leaves both the steps and the modified flag alone, so nothing has to be
  // applied or asked about later.
  EXPECT_TRUE(steps(1).empty());
  EXPECT_FALSE(d->modified());

  addStep(d, 33009, "+2");
  addStep(d, 57607, " 2-4 ");
  addStep(d, 32806, "c:\\out.txt,3-1,0,1");
  addStep(d, 32806, "c:\\out.txt,b,1,0");
  // One beep for "2x" and one for the export whose pages run backwards as 3-1. Three of the four
  // steps added since then were accepted.
  EXPECT_EQ(beeps_, 2);
  const std::vector<GuiCustomStep> want = {{33009, "+2"}, {57607, " 2-4"}, {32806, "c:\\out.txt,B,1,0"}};
  EXPECT_EQ(steps(1), want);
  // Print shows two blanks, the one that separates name and argument and the leading one kept in "
  // 2-4".
  EXPECT_EQ(shownSteps(d), (std::vector<std::string>{"Go To +2", "Print  2-4", "Export c:\\out.txt,B,1,0"}));
  EXPECT_EQ(d->getSelection(ids::kControlCustomSteps), 2) << "the new step is selected";
  EXPECT_TRUE(d->isEnabled(ids::kControlCustomApply));
}

TEST_F(CustomCommandsTest, ASubmenuRowChoosesItsCommandAndShowsItsText) {
  CCustomCommandsDlg* d = open();
  ASSERT_NE(d, nullptr);
  offer(d, 32950);
  EXPECT_TRUE(shown(d, ids::kControlCustomSubmenu));
  EXPECT_FALSE(shown(d, ids::kControlCustomArgument));
  ASSERT_EQ(d->count(ids::kControlCustomSubmenu), 4);
  EXPECT_EQ(d->getSelection(ids::kControlCustomSubmenu), 0) << "the row's first command";
  EXPECT_EQ(d->getString(ids::kControlCustomSubmenu, 1), "90 Degrees");
  // The test sends no notice for this selection, so Add has to read the list at the moment it is
  // pressed.
  d->setSelection(ids::kControlCustomSubmenu, 1);
  t::pressButton(d, ids::kControlCustomAdd);
  // The step stores the chosen command of the submenu, not the row's first one, and its argument
  // is empty.
  EXPECT_EQ(steps(1), (std::vector<GuiCustomStep>{{32951, ""}}));
  EXPECT_EQ(shownSteps(d), std::vector<std::string>{"Rotation 90 Degrees"});
  EXPECT_EQ(GuiGetCustomCommandText({32951, ""}), "Rotation 90 Degrees");
  EXPECT_EQ(GuiGetCustomCommandText({33009, "+2"}), "Go To +2");
  EXPECT_EQ(GuiGetCustomCommandText({33720, ""}), "Bookmarks Toggle");
  EXPECT_EQ(GuiGetCustomCommandText({12345, "x"}), "") << "in no row";
}

TEST_F(CustomCommandsTest, UpDeleteAndClearEditTheStepsInPlace) {
  // Filled in before the dialog opens, which then shows them when command 3 is picked. The last
  // one has a command id found in no row.
  steps(3) = {{33009, "1"}, {33009, "2"}, {33009, "3"}, {4242, "kept"}};
  CCustomCommandsDlg* d = open();
  ASSERT_NE(d, nullptr);
  pick(d, ids::kControlCustomNumbers, 2);
  ASSERT_EQ(d->current(), 3);
  EXPECT_EQ(shownSteps(d).back(), " kept") << "an unknown command keeps an empty name";
  EXPECT_FALSE(d->isEnabled(ids::kControlCustomUp)) << "the first step is selected";

  pick(d, ids::kControlCustomSteps, 2);
  EXPECT_TRUE(d->isEnabled(ids::kControlCustomUp));
  t::pressButton(d, ids::kControlCustomUp);
  // The steps read 1, 3, 2 after the move, and the selection follows the step it moved, from 2 to
  // 1.
  EXPECT_EQ(steps(3)[1].argument, "3");
  EXPECT_EQ(steps(3)[2].argument, "2");
  EXPECT_EQ(d->getSelection(ids::kControlCustomSteps), 1);

  // Removing the last step selects the new last one.
  d->setSelection(ids::kControlCustomSteps, 3);
  t::pressButton(d, ids::kControlCustomDelete);
  EXPECT_EQ(steps(3).size(), 3u);
  EXPECT_EQ(d->getSelection(ids::kControlCustomSteps), 2);
  // A step in the middle keeps the selection's place.
  d->setSelection(ids::kControlCustomSteps, 0);
  t::pressButton(d, ids::kControlCustomDelete);
  // With "kept" already gone, removing the first of 1, 3, 2 leaves 3 and 2, and position 0 now
  // holds the step that came after the removed one.
  EXPECT_EQ(steps(3), (std::vector<GuiCustomStep>{{33009, "3"}, {33009, "2"}}));
  EXPECT_EQ(d->getSelection(ids::kControlCustomSteps), 0);

  t::pressButton(d, ids::kControlCustomClear);
  EXPECT_TRUE(steps(3).empty());
  EXPECT_EQ(d->count(ids::kControlCustomSteps), 0);
  EXPECT_FALSE(d->isEnabled(ids::kControlCustomDelete));
  EXPECT_FALSE(d->isEnabled(ids::kControlCustomClear));
  // Clearing counts as a change of its own, so an empty command can still be applied.
  EXPECT_TRUE(d->isEnabled(ids::kControlCustomApply));
}

TEST_F(CustomCommandsTest, LeavingACommandWithUnappliedChangesAsksAndYesDropsThem) {
  steps(1) = {{33009, "5"}};
  const size_t statusTexts = GuiGlobals().statusStack.size();
  CCustomCommandsDlg* d = open();
  ASSERT_NE(d, nullptr);
  addStep(d, 33009, "+2");
  {
    ScriptedAnswers boxes({kIdNo});
    pick(d, ids::kControlCustomNumbers, 1);
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].text, GuiLoadTextString(ids::kTextDropCustomChanges));
    EXPECT_EQ(d->current(), 1) << "No stays";
    // The pick had already moved the list to row 1, so after No the dialog has to put the
    // selection back.
    EXPECT_EQ(d->getSelection(ids::kControlCustomNumbers), 0);
    EXPECT_EQ(steps(1).size(), 2u);
  }
  {
    ScriptedAnswers boxes({kIdYes});
    pick(d, ids::kControlCustomNumbers, 1);
    EXPECT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(d->current(), 2);
    // The edit had reached the preferences directly, so dropping it means restoring the steps as
    // they were when the dialog opened.
    EXPECT_EQ(steps(1), (std::vector<GuiCustomStep>{{33009, "5"}})) << "the edits are dropped";
    EXPECT_FALSE(d->modified());
    EXPECT_EQ(d->getText(ids::kControlCustomArgument), "");
    EXPECT_FALSE(d->isEnabled(ids::kControlCustomArgument));
    EXPECT_EQ(GuiGlobals().statusStack.size(), statusTexts) << "the help text is gone";
  }
  // An applied command is left without a question.
  addStep(d, 33000, "needle");
  // The new step belongs to command 2, which became current after Yes. Applying it makes it the
  // state to return to.
  t::pressButton(d, ids::kControlCustomApply);
  EXPECT_FALSE(d->isEnabled(ids::kControlCustomApply));
  ScriptedAnswers none;
  pick(d, ids::kControlCustomNumbers, 0);
  EXPECT_TRUE(none.asked().empty());
  EXPECT_EQ(steps(2), (std::vector<GuiCustomStep>{{33000, "needle"}}));
}

TEST_F(CustomCommandsTest, ClosingAsksOnlyWhileChangesAreUnapplied) {
  CCustomCommandsDlg* d = open();
  ASSERT_NE(d, nullptr);
  addStep(d, 33009, "+2");
  {
    ScriptedAnswers boxes({kIdNo});
    // Close asks the dialog rather than destroying it, so the dialog can refuse and stay on the
    // screen.
    d->Close();
    EXPECT_EQ(boxes.asked().size(), 1u);
    EXPECT_TRUE(d->IsShown()) << "No keeps the dialog open";
  }
  t::pressButton(d, ids::kControlCustomApply);
  {
    ScriptedAnswers none;
    t::pressButton(d, ostrell::ui::kIdCancel);
    EXPECT_TRUE(none.asked().empty());
  }
  EXPECT_FALSE(d->IsShown());
  // Leaving through the Cancel button still answers OK: changes are saved by Apply, so the button
  // only closes the dialog.
  EXPECT_EQ(d->GetReturnCode(), static_cast<int>(kIdOk));
  EXPECT_EQ(steps(1), (std::vector<GuiCustomStep>{{33009, "+2"}})) << "the applied steps stay";

  // Yes drops what was not applied.
  CCustomCommandsDlg* again = open();
  // The dialog from the first open() has been destroyed by now, so only this pointer may be used
  // from here on.
  ASSERT_NE(again, nullptr);
  addStep(again, 57607, "A");
  ScriptedAnswers boxes({kIdYes});
  again->Close();
  EXPECT_EQ(boxes.asked().size(), 1u);
  EXPECT_FALSE(again->IsShown());
  // The print step was valid and had been added, but only the step applied earlier survives.
  EXPECT_EQ(steps(1), (std::vector<GuiCustomStep>{{33009, "+2"}}));
}

TEST_F(CustomCommandsTest, ACommandMadeInTheDialogRunsOnTheDocumentWindow) {
  CQvrView* view = openDocument(kViewerAfp, segmentFiles(1, 5, 5), 5, 5);
  ASSERT_NE(view, nullptr);
  // The window may start on its folder. It is switched to the document first, so that the page
  // checks below concern the document.
  if (GuiActiveFolderShown()) {
    wxCommandEvent show(wxEVT_MENU, gui_view_cmd::kShowDocuments);
    view->GetEventHandler()->ProcessEvent(show);
  }
  ASSERT_EQ(view->GetCurrentPage(), 1);
  // Here the dialog is opened through the menu command and runs modally, so the callback has to do
  // all the editing and close it before the command returns.
  ExpectModal modal([&](wxDialog* shown) {
    auto* d = dynamic_cast<CCustomCommandsDlg*>(shown);
    if (d == nullptr) return static_cast<int>(ostrell::ui::kIdCancel);
    addStep(d, 33009, "+2");
    t::pressButton(d, ids::kControlCustomApply);
    t::pressButton(d, ostrell::ui::kIdCancel);
    return d->GetReturnCode();
  });
  wxCommandEvent open(wxEVT_MENU, ids::kCommandCustomCommands);
  frame_->GetEventHandler()->ProcessEvent(open);
  ASSERT_EQ(modal.count(), 1);
  EXPECT_EQ(steps(1), (std::vector<GuiCustomStep>{{33009, "+2"}}));

  // The menu item reads as its first step.
  wxUpdateUIEvent state(gui_view_cmd::kCustomFirst);
  state.SetEventObject(view);
  view->GetEventHandler()->ProcessEvent(state);
  EXPECT_TRUE(state.GetEnabled());
  // The name "&0 %1" with its placeholder replaced by the text of the first step.
  EXPECT_EQ(std::string(state.GetText().utf8_str()), "&0 Go To +2");

  wxCommandEvent run(wxEVT_MENU, gui_view_cmd::kCustomFirst);
  run.SetEventObject(view);
  view->GetEventHandler()->ProcessEvent(run);
  // The page is read only after pending events have been given a chance to run.
  settle();
  // The sign makes the number relative: from page 1, "+2" leads to page 3.
  EXPECT_EQ(view->GetCurrentPage(), 3);
}

// ---- Pictures for the developer ----

TEST_F(CustomCommandsTest, PicturesDialog146) {
  // A number, a submenu command and a print step, so the picture shows the different forms a row
  // can take.
  steps(1) = {{33009, "+2"}, {32951, ""}, {57607, "C"}};
  CCustomCommandsDlg* d = open();
  ASSERT_NE(d, nullptr);
  offer(d, 32806);
  t::pictureForDeveloper(d, "custom-146-commands.png");
  // Choosing this row swaps the argument field for the submenu list, the dialog's other look.
  offer(d, 32950);
  t::pictureForDeveloper(d, "custom-146-submenu.png");
  d->Hide();
}

}  // namespace
