// The main frame's own commands and their states: the state table walked
// over a fixture record, then the commands sent to a frame with the windows
// of later parts stubbed through their hooks.
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tav/gui/app/app.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/text.h"
#include "tests/support/user_locale.h"
#include "tests/tav/gui/mainframe_fixture.h"

namespace {

// ---- The state table over a fixture record ----

// A logged-on session with one folder window shown and two selected hits.
GuiFrameConditions session(const GuiPreferences& prefs) {
  // The three limits on opening a folder are kept apart on purpose: 1 window is open, 3 folders
  // are allowed and at most 10 may be open. Open folder is therefore enabled here, and a case can
  // break one limit at a time, by openFolders = 3 or by mostOpenFolders = 1.
  GuiFrameConditions c;
  c.loggedOn = true;
  c.folderCount = 3;
  c.openFolders = 1;
  c.mostOpenFolders = 10;
  c.folderWindow = true;
  c.folderShown = true;
  c.selected = 2;
  c.hits = 5;
  // The record holds the address, not a copy. A test may change its GuiPreferences after this call
  // and the next state lookup sees the new value, but the object must outlive the record.
  c.prefs = &prefs;
  return c;
}

// One row of the table. The change functions are lambdas without captures, which is what lets them
// convert to a plain function pointer; a lambda that captured something would not compile here.
struct StateCase {
  const char* what;
  int command;
  void (*change)(GuiFrameConditions&);
  bool enabled;
};

// Each row starts from the session() record and changes only what its rule depends on, so a row
// with an empty change states the answer for the plain session. A new row should move as few
// fields as it can, otherwise a failure does not tell which rule broke.
TEST(FrameStates, EnablingRules) {
  const StateCase cases[] = {
      {"logon when logged off", 32768, [](GuiFrameConditions& c) { c.loggedOn = false; }, true},
      {"logon when logged on", 32768, [](GuiFrameConditions&) {}, false},
      {"logon while a logon runs", 32768, [](GuiFrameConditions& c) { c.loggedOn = false; c.logonInProgress = true; }, false},
      {"logoff", 32769, [](GuiFrameConditions&) {}, true},
      {"logoff under /X", 32769, [](GuiFrameConditions& c) { c.logoffAllowed = false; }, false},
      {"logoff while busy", 32769, [](GuiFrameConditions& c) { c.busy = true; }, false},
      {"logoff logged off", 32769, [](GuiFrameConditions& c) { c.loggedOn = false; }, false},
      {"password", 32770, [](GuiFrameConditions&) {}, true},
      {"password under /X", 32770, [](GuiFrameConditions& c) { c.passwordChangeAllowed = false; }, false},
      {"open folder", 32771, [](GuiFrameConditions&) {}, true},
      {"open folder, no folder allowed", 32771, [](GuiFrameConditions& c) { c.folderCount = 0; c.openFolders = 0; }, false},
      {"open folder, all allowed open", 32771, [](GuiFrameConditions& c) { c.openFolders = 3; }, false},
      {"open folder, most open reached", 32771, [](GuiFrameConditions& c) { c.mostOpenFolders = 1; }, false},
      {"open folder, busy", 32771, [](GuiFrameConditions& c) { c.busy = true; }, false},
      {"close folder", 32772, [](GuiFrameConditions&) {}, true},
      {"close all folders under /Z", 32773, [](GuiFrameConditions& c) { c.noFolderClose = true; }, false},
      {"close documents without any", 32774, [](GuiFrameConditions&) {}, false},
      {"close document", 32777, [](GuiFrameConditions& c) { c.openDocs = 1; }, true},
      {"mastering without hits", 32775, [](GuiFrameConditions& c) { c.mastering = true; c.hits = 0; }, false},
      {"mastering", 32775, [](GuiFrameConditions& c) { c.mastering = true; }, true},
      {"copy list without selection", 32802, [](GuiFrameConditions& c) { c.selected = 0; }, false},
      {"run named query without queries", 32779, [](GuiFrameConditions& c) { c.usesNamedQueries = true; }, false},
      {"edit named queries, public only", 32780,
       [](GuiFrameConditions& c) { c.mayEditPublicQueries = true; c.publicQueries = 1; }, true},
      {"edit named queries, may not edit the private one", 32780, [](GuiFrameConditions& c) { c.privateQueries = 1; }, false},
      {"back to folder while shown", 33800, [](GuiFrameConditions&) {}, false},
      {"back to folder from a document", 33800, [](GuiFrameConditions& c) { c.folderShown = false; }, true},
      {"cancel without a wait", 33803, [](GuiFrameConditions&) {}, false},
      {"cancel in a wait, busy", 33803, [](GuiFrameConditions& c) { c.cancelableWait = true; c.busy = true; }, true},
      {"thumbnail refresh without a bar", 33744, [](GuiFrameConditions& c) { c.docView = true; c.thumbnails[0] = 1; }, false},
      {"thumbnail refresh", 33744,
       [](GuiFrameConditions& c) { c.docView = true; c.thumbnails[0] = 1; c.thumbnailBar = true; }, true},
      {"mail from the list", 32782, [](GuiFrameConditions& c) { c.mail = true; }, true},
      {"mail from the list without mail", 32782, [](GuiFrameConditions&) {}, false},
      {"mail from a view", 32782,
       [](GuiFrameConditions& c) { c.folderShown = false; c.docView = true; c.viewEnablesMail = true; }, true},
      {"hit pane without folder window", 33501, [](GuiFrameConditions& c) { c.folderWindow = c.folderShown = false; }, false},
      {"list font busy", 33101, [](GuiFrameConditions& c) { c.busy = true; }, false},
      {"PDF in front: selection mode 1", 33109,
       [](GuiFrameConditions& c) { c.folderShown = false; c.docView = true; c.docType = 'P'; }, false},
      {"text list in front: selection mode 1", 33109, [](GuiFrameConditions& c) { c.docView = true; c.docType = 'P'; }, true},
  };
  GuiPreferences prefs;
  for (const StateCase& k : cases) {
    // A fresh record for each row keeps the changes from adding up, so the rows can be reordered
    // freely.
    GuiFrameConditions c = session(prefs);
    k.change(c);
    GuiFrameCommandState s = GuiFrameCommandStateFor(k.command, c);
    // An id that is not in the table also counts as not enabled in practice, so a row expecting
    // false could pass by a mistyped id. Checking known first rules that out; 12345 below shows
    // the unknown answer.
    EXPECT_TRUE(s.known) << k.what;
    EXPECT_EQ(s.enabled, k.enabled) << k.what;
  }
  EXPECT_FALSE(GuiFrameCommandStateFor(12345, session(prefs)).known);
}

// The steps build on each other: the record and the tool keep the changes of earlier steps, so the
// order of the lines matters.
TEST(FrameStates, ExternalToolsFollowTheirContextAndFolders) {
  GuiPreferences prefs;
  // The 2 is the context that the messages below call DOC 2. The second part is the folder filter,
  // and an empty one applies to every folder, so at first only the context decides.
  GuiToolState tool{2, {}};
  GuiFrameConditions c = session(prefs);
  // The lookup captures tool by reference, so the later assignment to tool changes its answer
  // without setting the function again. An id without a tool gives nullopt, which must leave the
  // command off.
  c.tool = [&tool](int command) -> std::optional<GuiToolState> {
    if (command == 33330 || command == 33350) return tool;
    return std::nullopt;
  };
  c.folderWindowFolder = "Loans";
  EXPECT_TRUE(GuiFrameCommandStateFor(33330, c).enabled);
  EXPECT_FALSE(GuiFrameCommandStateFor(33331, c).enabled) << "no tool behind the id";
  c.selected = 0;
  EXPECT_FALSE(GuiFrameCommandStateFor(33330, c).enabled) << "DOC 2 needs a selected row";
  c.selected = 1;
  c.folderShown = false;
  c.docView = true;
  EXPECT_FALSE(GuiFrameCommandStateFor(33330, c).enabled) << "DOC 2 is off in a document view";
  // With context 1 the view no longer rules the tool out and the filter decides. The folder window
  // still holds "Loans", which "Loan*" would accept, so the refusal for "loans" proves that
  // docFolder is the name being tested.
  tool = {1, {{"Loan*"}, false}};
  c.docFolder = "loans";
  EXPECT_FALSE(GuiFrameCommandStateFor(33330, c).enabled) << "the document's folder decides in a view";
  c.docFolder = "Loan Archive";
  EXPECT_TRUE(GuiFrameCommandStateFor(33330, c).enabled);
  EXPECT_TRUE(GuiFrameCommandStateFor(33350, c).enabled) << "related documents in a view";
  c.folderShown = true;
  EXPECT_FALSE(GuiFrameCommandStateFor(33350, c).enabled) << "related documents not over the list";
}

// An empty list applies everywhere, and one matching name in a list is enough. The star also
// stands for nothing, so "Loan*" takes "Loan" but not "Loa". Matching respects case, and exclude
// turns the result round: "loans" does not match "Loan*", so the excluding filter lets it through.
TEST(FrameStates, ToolAppliesToFolder) {
  struct Case {
    std::vector<std::string> names;
    bool exclude;
    const char* folder;
    bool applies;
  };
  const Case cases[] = {
      {{}, false, "anything", true},
      {{"Loan*"}, false, "Loans", true},
      {{"Loan*"}, false, "Loan Archive", true},
      {{"Loan*"}, false, "Loan", true},
      {{"Loan*"}, false, "loans", false},
      {{"Loan*"}, false, "Loa", false},
      {{"Loans"}, false, "Loans", true},
      {{"Loans"}, false, "Loans2", false},
      {{"Other", "Loan*"}, false, "Loans", true},
      {{"Loan*"}, true, "Loans", false},
      {{"Loan*"}, true, "loans", true},
      {{"*"}, false, "", true},
  };
  for (const Case& k : cases)
    EXPECT_EQ(GuiToolAppliesToFolder({k.names, k.exclude}, k.folder), k.applies)
        << k.folder << (k.exclude ? " excluded" : "");
}

TEST(FrameStates, CheckMarksFollowThePreferences) {
  GuiPreferences prefs;
  GuiFrameConditions c = session(prefs);
  // This mark runs against its preference: the item is checked when confirmSegmentChange is 0 and
  // clear when it is 1.
  prefs.confirmSegmentChange = 0;
  EXPECT_EQ(GuiFrameCommandStateFor(33124, c).check, 1);
  prefs.confirmSegmentChange = 1;
  EXPECT_EQ(GuiFrameCommandStateFor(33124, c).check, 0);
  // Each colour letter checks exactly one of 33180..33186.
  const char letters[] = "BWRLGY0";
  // The position of a letter gives its command: 'L' is at index 3, so it belongs to 33183. The
  // last entry is the character '0', not the number zero, and the bound of 7 keeps the terminating
  // NUL of the array out of the loop.
  for (int i = 0; i < 7; ++i) {
    prefs.addedNoteColor = static_cast<unsigned char>(letters[i]);
    int checked = 0, which = 0;
    // All seven ids are scanned, not just the expected one, so a second mark is caught as well.
    // The variable which keeps the last hit and means something only when checked is 1.
    for (int id = 33180; id <= 33186; ++id)
      if (GuiFrameCommandStateFor(id, c).check == 1) ++checked, which = id;
    EXPECT_EQ(checked, 1) << letters[i];
    EXPECT_EQ(which, 33180 + i) << letters[i];
  }
  prefs.autoView = 2;
  // The three-way choice maps value to id by adding: 33105 + 2 is 33107, so the mark must have
  // left 33105.
  EXPECT_EQ(GuiFrameCommandStateFor(33107, c).check, 1);
  EXPECT_EQ(GuiFrameCommandStateFor(33105, c).check, 0);
  // SELECTION_MODE 1 with a PDF in front: 33108 carries the mark, 33109 is off.
  prefs.selectionMode = 1;
  c.folderShown = false;
  c.docView = true;
  c.docType = 'P';
  EXPECT_EQ(GuiFrameCommandStateFor(33108, c).check, 1);
  EXPECT_EQ(GuiFrameCommandStateFor(33109, c).check, 0);
  // The stored preference is still 1. Only the document type changed, and the mark moves from
  // 33108 to 33109, so the PDF rule affects what is shown and not what is saved.
  c.docType = 'A';
  EXPECT_EQ(GuiFrameCommandStateFor(33108, c).check, 0);
  EXPECT_EQ(GuiFrameCommandStateFor(33109, c).check, 1);
  c.thumbnails = {0, 0, 0, 0, 1, 0};
  EXPECT_EQ(GuiFrameCommandStateFor(33745, c).check, 1);
  EXPECT_EQ(GuiFrameCommandStateFor(33743, c).check, 0);
  // check has three answers: 1 for a mark, 0 for a cleared mark and -1 for a command that has no
  // mark at all. Treating -1 as 0 would turn a plain item into a checkable one.
  EXPECT_EQ(GuiFrameCommandStateFor(33744, c).check, -1) << "refresh never carries a mark";
}

TEST(FrameStates, HitCountPaneText) {
  // No count and a count of zero differ by one blank: the first text is seven characters wide, the
  // second six. Numbers are padded on the left to six characters, and a longer one such as 1234567
  // is printed whole instead of being cut.
  EXPECT_EQ(GuiHitCountText(std::nullopt), "      0");
  EXPECT_EQ(GuiHitCountText(0L), "     0");
  EXPECT_EQ(GuiHitCountText(42L), "    42");
  EXPECT_EQ(GuiHitCountText(1234567L), "1234567");
}

// Two kinds of command share this table. Choices store a fixed value whatever was there before, as
// 33183 stores 'L'. Switches go between off and on, and showNotes shows that on need not be 1,
// since its 2 becomes 0.
TEST(FrameCommands, PreferenceCommandsSetOrFlipTheirValue) {
  struct Case {
    int command;
    unsigned GuiPreferences::*field;
    unsigned before, after;
  };
  const Case cases[] = {
      {33106, &GuiPreferences::autoView, 0, 1},        {33112, &GuiPreferences::listMode, 0, 1},
      {33116, &GuiPreferences::folderListInitSel, 0, 3}, {33183, &GuiPreferences::addedNoteColor, 'Y', 'L'},
      {33186, &GuiPreferences::addedNoteColor, 'Y', '0'}, {33118, &GuiPreferences::showNotes, 2, 0},
      {33125, &GuiPreferences::showGraphicNotes, 1, 0}, {33109, &GuiPreferences::selectionMode, 0, 1},
      {33102, &GuiPreferences::showSearchString, 0, 1}, {33100, &GuiPreferences::multiView, 1, 0},
      {33123, &GuiPreferences::saveListColumnChanges, 0, 1}, {33124, &GuiPreferences::confirmSegmentChange, 1, 0},
      {33122, &GuiPreferences::retrieveNotes, 0, 1},    {33117, &GuiPreferences::applyWindowAction, 0, 1},
  };
  for (const Case& k : cases) {
    GuiPreferences prefs;
    // Only the field under test is set, through the member pointer, on otherwise default
    // preferences. The assert on the next line stops the test at a command that was not handled,
    // as the value would then be unchanged and the comparison pointless.
    prefs.*(k.field) = k.before;
    ASSERT_TRUE(GuiApplyPreferenceCommand(k.command, prefs)) << k.command;
    EXPECT_EQ(prefs.*(k.field), k.after) << k.command;
  }
  GuiPreferences prefs;
  // False means that the command is not handled here and the record is left to someone else; it is
  // not an error.
  EXPECT_FALSE(GuiApplyPreferenceCommand(33104, prefs)) << "the status bar has its own handler";
}

// ---- Commands sent to a frame ----

class FrameCommandsTest : public MainFrameFixture {
 protected:
  // The hook tables, the logon state and the preferences are shared by the whole program, so they
  // go back to their defaults before the frame is made. What an earlier test left behind then
  // cannot reach the new frame.
  void SetUp() override {
    MainFrameFixture::SetUp();
    GuiFrameCommandHooksTable() = GuiFrameCommandHooks{};
    GuiFrameStateHooksTable() = GuiFrameStateHooks{};
    GuiFrameCommands() = GuiFrameCommandMarks{};
    GuiLogon() = GuiLogonState{};
    GuiApp().prefs = GuiPreferences{};
    GuiApp().mostOpenFolders = 10;
    frame_ = makeFrame();
    ASSERT_NE(frame_, nullptr);
    // The stub counts the calls and returns false, so no test gets a session by way of the logon
    // command. A test that needs another answer replaces the hook.
    GuiFrameCommandHooksTable().runLogon = [this](wxWindow*) {
      ++logons_;
      return false;
    };
  }
  // The hooks capture this test object and, in many tests, locals of the test body by reference.
  // They must be dropped before the base class takes the frame down, or a late call would reach
  // objects that no longer exist.
  void TearDown() override {
    GuiFrameCommandHooksTable() = GuiFrameCommandHooks{};
    GuiFrameStateHooksTable() = GuiFrameStateHooks{};
    GuiLogon() = GuiLogonState{};
    // The busy cursor is counted by wxWidgets, and ending one that was never begun is an error,
    // hence the question first. This cleans up after a test that stopped between print busy and
    // print done.
    if (wxIsBusy()) wxEndBusyCursor();
    MainFrameFixture::TearDown();
  }
  // ProcessEvent runs the handlers before it returns, so a test can check the result at once.
  // Commands that the code under test posts are delivered later and need settle().
  void send(int command) {
    wxCommandEvent event(wxEVT_MENU, command);
    frame_->GetEventHandler()->ProcessEvent(event);
  }
  // Folder names as the logon state holds them.
  void folders(std::vector<const char*> names) {
    // The names and the count are separate fields of the logon state, so both are set here to keep
    // them in step.
    GuiLogon().folderNames.clear();
    for (const char* n : names) GuiLogon().folderNames.push_back({n, ""});
    GuiLogon().folderCount = static_cast<int32_t>(names.size());
  }

  CMainFrame* frame_ = nullptr;
  int logons_ = 0;
};

TEST_F(FrameCommandsTest, LogonDoesNothingWhileALogonDialogIsOpen) {
  GuiLogon().dialogOpen = true;
  send(kGuiLogonCommand);
  EXPECT_EQ(logons_, 0);
  GuiLogon().dialogOpen = false;
  send(kGuiLogonCommand);
  EXPECT_EQ(logons_, 1);
  // The logon hook returned false, and the mark is cleared all the same. If it stayed set after a
  // failed logon, every later logon would be refused.
  EXPECT_FALSE(GuiFrameCommands().logonInProgress);
  // A logon that starts another from inside (the posted 32768 of a DDE
  // command) is refused while the first runs.
  GuiFrameCommandHooksTable().runLogon = [this](wxWindow*) {
    // The inner call must return without reaching this hook. If it did reach it, the hook would
    // call itself without end; as it is, the total goes from 1 to just 2.
    ++logons_;
    GuiLogonCommand();
    return false;
  };
  send(kGuiLogonCommand);
  EXPECT_EQ(logons_, 2);
}

// The counters run on through all the steps and are not reset, so each expected number includes
// the steps before it.
TEST_F(FrameCommandsTest, OpenFolderDecisions) {
  ostrell::ui::ScriptedAnswers boxes;
  int lists = 0, created = 0, activated = 0;
  std::vector<std::string> opened;
  QvrFolder fake{};
  GuiFrameCommandHooks& hooks = GuiFrameCommandHooksTable();
  // An index of -1 means that the user chose nothing; the second value asks for the list to be
  // opened again and is off in this test.
  hooks.runFolderList = [&](wxWindow*) {
    ++lists;
    return GuiFolderListAnswer{-1, false};
  };
  hooks.openFolder = [&](const char* name, QvrFolder** out) {
    opened.emplace_back(name);
    *out = &fake;
    // An empty result counts as success, as the folder window is created after it.
    return QvrResult{};
  };
  // The comma expression raises the counter and still returns true, which tells the caller that
  // the window was made.
  hooks.createFolderWindow = [&](QvrFolder*) { return ++created, true; };
  hooks.activateFolderWindow = [&](QvrFolder*) { return ++activated, true; };

  // No folders: message 10026.
  folders({});
  GuiOpenFolderCommand();
  // An assert rather than an expect, because the next line indexes the first box and would read
  // past the end of an empty list.
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_EQ(boxes.asked()[0].text, GuiLoadTextString(gui_ids::kTextNoFolders));

  // One folder: opened without the list.
  folders({"Loans"});
  GuiOpenFolderCommand();
  EXPECT_EQ(lists, 0);
  EXPECT_EQ(opened, std::vector<std::string>{"Loans"});
  EXPECT_EQ(created, 1);

  // /F in another case finds the folder and clears itself; the next runs the list.
  folders({"Accounts", "Loans", "Loan Archive"});
  ClientSwitches.folderSeen = 1;
  std::snprintf(ClientSwitches.folder, sizeof ClientSwitches.folder, "%s", "LOANS");
  GuiOpenFolderCommand();
  EXPECT_EQ(lists, 0);
  EXPECT_EQ(opened.back(), "Loans");
  // The remembered choice is an index counted from zero, and "Loans" is the second of the three
  // names.
  EXPECT_EQ(GuiFrameCommands().folderChosenLast, 1);
  EXPECT_EQ(ClientSwitches.folderSeen, 0);
  GuiOpenFolderCommand();
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(opened.size(), 2u) << "nothing chosen, nothing opened";

  // An open folder only gets its window activated.
  hooks.findOpenFolder = [&](const char* name) { return std::string(name) == "Loans" ? &fake : nullptr; };
  folders({"Loans"});
  GuiOpenFolderCommand();
  EXPECT_EQ(activated, 1);
  EXPECT_EQ(opened.size(), 2u);
  // Still 2, from the single folder and the /F folder: activating an open window neither opens the
  // folder again nor makes another window.
  EXPECT_EQ(created, 2);

  // A Turkish user's /F: "i" and "I" are one letter in a folder name too.
  hooks.findOpenFolder = nullptr;
  ostrell::test::UserLocale turkish("tr_TR.UTF-8");
  // GTEST_SKIP leaves the test body at once. The Turkish part therefore stands last, where a
  // machine without that locale still runs all the steps above.
  if (!turkish.active()) GTEST_SKIP() << turkish.why();
  folders({"Accounts", "Invoices"});
  ClientSwitches.folderSeen = 1;
  std::snprintf(ClientSwitches.folder, sizeof ClientSwitches.folder, "%s", "INVOICES");
  GuiOpenFolderCommand();
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(opened.back(), "Invoices");
}

TEST_F(FrameCommandsTest, AFolderListReopenAfterATimeoutLogsOffAndLogsOnAgain) {
  ostrell::ui::ScriptedAnswers boxes;
  int lists = 0, logoffs = 0;
  GuiFrameCommandHooks& hooks = GuiFrameCommandHooksTable();
  hooks.runFolderList = [&](wxWindow*) {
    ++lists;
    // The first list picks index 1 and later ones pick nothing, while each asks to be opened
    // again. The first answer leads to the failing open, the second to the plain re-open further
    // down.
    return GuiFolderListAnswer{lists == 1 ? 1 : -1, true};
  };
  hooks.openFolder = [](const char*, QvrFolder**) {
    QvrResult r{};
    r.severity = QVR_SEV_TIMED_OUT;
    r.reason = QVR_REASON_TIMED_OUT;
    return r;
  };
  GuiHooks().logoffAndFreeServers = [&] { ++logoffs; };
  folders({"Accounts", "Loans"});
  // Sent as an event, the command passes the frame's enabling check and is stopped there. The
  // direct call to GuiOpenFolderCommand below does not go through that check, so the test can go
  // on without a session.
  send(kGuiCmdOpenFolder);  // refused: not logged on
  EXPECT_EQ(lists, 0);
  GuiOpenFolderCommand();
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(logoffs, 1);
  EXPECT_EQ(boxes.asked().size(), 1u) << "the failure is reported";
  // The new logon is posted, not called, so it only happens once the waiting events are handled.
  // The order matters: the timed-out session is logged off first, and the logon command is enabled
  // only when logged off.
  settle();
  EXPECT_EQ(logons_, 1) << "32768 was posted";

  // A list that asked to re-open and chose nothing posts 32771 again.
  int posted = 0;
  // A handler bound later is asked first, so this one sees the command before the frame's own.
  // Skip() passes it on. As nobody is logged on, the frame then refuses it, no further list opens
  // and the count stays at 1.
  frame_->Bind(wxEVT_MENU, [&](wxCommandEvent& e) {
    if (e.GetId() == kGuiCmdOpenFolder) ++posted;
    e.Skip();
  }, kGuiCmdOpenFolder);
  folders({"Accounts", "Loans"});
  GuiOpenFolderCommand();
  settle();
  EXPECT_EQ(posted, 1);
}

TEST_F(FrameCommandsTest, CancelAndThePrintBusyCommands) {
  GuiGlobals().cancel = false;
  send(kGuiCancelCommand);
  EXPECT_FALSE(GuiGlobals().cancel) << "refused without a cancelable wait";
  GuiGlobals().cancelableWaits = 1;
  send(kGuiCancelCommand);
  EXPECT_TRUE(GuiGlobals().cancel);
  // Both values are shared by the program, so they are put back before the print commands are
  // tried.
  GuiGlobals().cancelableWaits = 0;
  GuiGlobals().cancel = false;

  // The pair is a switch and not a counter: after two busy commands a single done must enable the
  // frame and end the busy cursor, and a done without a busy must do nothing.
  send(kGuiCmdPrintBusy);
  EXPECT_FALSE(frame_->IsEnabled());
  EXPECT_TRUE(wxIsBusy());
  send(kGuiCmdPrintBusy);  // a second one changes nothing
  send(kGuiCmdPrintDone);
  EXPECT_TRUE(frame_->IsEnabled());
  EXPECT_FALSE(wxIsBusy());
  send(kGuiCmdPrintDone);
  EXPECT_TRUE(frame_->IsEnabled());
}

TEST_F(FrameCommandsTest, PreferenceCommandsAreGatedCheckedAndWrittenBack) {
  GuiApp().prefs.confirmSegmentChange = 1;
  send(33124);
  EXPECT_EQ(GuiApp().prefs.confirmSegmentChange, 0u);
  send(33183);
  EXPECT_EQ(GuiApp().prefs.addedNoteColor, static_cast<unsigned>('L'));
  // The menu shows the marks of the values.
  frame_->UpdateWindowUI();
  wxMenuBar* bar = frame_->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(bar->FindItem(33124), nullptr);
  // Checked although the preference is now 0, because the mark of this item is the reverse of its
  // value.
  EXPECT_TRUE(bar->FindItem(33124)->IsChecked());
  for (int id = 33180; id <= 33186; ++id) {
    ASSERT_NE(bar->FindItem(id), nullptr) << id;
    EXPECT_EQ(bar->FindItem(id)->IsChecked(), id == 33183) << id;
  }
  // Busy: note display is refused.
  GuiGlobals().inputDisabled = true;
  // The value checked below is still the default 2. Input is enabled again before that check,
  // since the flag would block the following commands too.
  send(33118);
  GuiGlobals().inputDisabled = false;
  EXPECT_EQ(GuiApp().prefs.showNotes, 2u);
  // List mode rebuilds the lists.
  int rebuilt = 0;
  GuiFrameCommandHooksTable().recreateDocLists = [&] { ++rebuilt; };
  send(33111);
  EXPECT_EQ(rebuilt, 1);
  EXPECT_EQ(GuiApp().prefs.listMode, 0u);
  // The list font: its dialog, then every list again.
  GuiFrameCommandHooksTable().chooseListFont = [](wxWindow*) { return true; };
  send(33101);
  EXPECT_EQ(rebuilt, 2);

  GuiWritePreferences(GuiApp().prefs);
  EXPECT_EQ(setting("Preferences", "CONFIRM_SEGMENT_CHANGE"), "0");
  // The colour is saved as the decimal code of its letter, so 'L' is written as 76 and not as the
  // letter itself.
  EXPECT_EQ(setting("Preferences", "ADDED_NOTE_COLOR"), std::to_string('L'));
  EXPECT_EQ(setting("List", "MODE"), "0");
}

TEST_F(FrameCommandsTest, StatusBarCommandFlipsItsPreference) {
  ASSERT_NE(frame_->StatusBar(), nullptr);
  // The first flip gives 0, so the preference starts at 1. Value and window are checked together,
  // as they must not drift apart.
  send(33104);
  EXPECT_EQ(GuiApp().prefs.showStatusBar, 0u);
  EXPECT_FALSE(frame_->StatusBar()->IsShown());
  send(33104);
  EXPECT_EQ(GuiApp().prefs.showStatusBar, 1u);
  EXPECT_TRUE(frame_->StatusBar()->IsShown());
}

TEST_F(FrameCommandsTest, RecentServerSubmenuListsTheUnifiedServers) {
  // The first entry spells out std::pair so that the type of the whole list can be deduced; the
  // bare braces after it then convert to that type.
  for (auto [name, unified] : {std::pair{"Alpha", "1"}, {"Beta", "0"}, {"Gamma & Co", "1"}}) {
    std::string section = GuiServerSection(name);
    GuiWriteProfileEntry(section.c_str(), "HOST", "localhost", true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "0", true);
    GuiWriteProfileEntry(section.c_str(), "PORT", "1445", true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", unified, true);
  }
  GuiWriteProfileEntry("Servers", "SERVERS", "Alpha,Beta,Gamma & Co", true);
  wxMenu* file = GuiFindMenu(0);
  ASSERT_NE(file, nullptr);
  // Beta is not unified and takes no id, so the ids stay without gaps: Alpha gets 34100 and Gamma
  // & Co gets 34101. The return value is the number of servers listed.
  ASSERT_EQ(GuiUpdateRecentServerMenu(file, true), 2);
  wxMenuItem* first = file->FindItem(34100);
  wxMenuItem* second = file->FindItem(34101);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->GetItemLabelText(), "Alpha...");
  // GetItemLabelText removes mnemonic marks, so the ampersand only survives here if it was escaped
  // when the label was built.
  EXPECT_EQ(second->GetItemLabelText(), "Gamma & Co...");
  EXPECT_EQ(file->FindItem(34102), nullptr);
  // Logon disabled: the submenu greys and keeps its items.
  EXPECT_EQ(GuiUpdateRecentServerMenu(file, false), 0);
  EXPECT_NE(file->FindItem(34100), nullptr);
  GuiFreeServerList();
}

TEST_F(FrameCommandsTest, HitCountPane) {
  GuiUpdateFramePanes(frame_, std::nullopt);
  EXPECT_EQ(frame_->StatusBar()->GetStatusText(kGuiHitCountPane), "      0");
  GuiUpdateFramePanes(frame_, 17L);
  EXPECT_EQ(frame_->StatusBar()->GetStatusText(kGuiHitCountPane), "    17");
}

TEST_F(FrameCommandsTest, LogoffAndPasswordFollowX) {
  // Not logged on: both refused whatever /X says.
  EXPECT_FALSE(frame_->Commands().isEnabled(kGuiCmdLogoff));
  EXPECT_FALSE(frame_->Commands().isEnabled(kGuiCmdChangePassword));
  // The switch reaches the record as logoffAllowed alone and leaves the password change allowed.
  // It lives in GuiEnv, which SetUp of this class does not reset, so the test clears it again at
  // the end.
  GuiEnv().noLogoff = true;
  GuiFrameConditions c = GuiCurrentFrameConditions();
  EXPECT_FALSE(c.logoffAllowed);
  EXPECT_TRUE(c.passwordChangeAllowed);
  GuiEnv().noLogoff = false;
}

}  // namespace
