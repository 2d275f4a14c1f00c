// The folder window over a fixture local archive: its rows by kind, its two
// button columns and their hiding rules, Clear and Defaults, focus,
// activation among several windows, closing, and the frame's command keys.
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <vector>

#include "tav/cs/api/qvrcs_folders.h"
#include "tav/gui/frame/commands.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

using folder_fixture::FolderWindowFixture;
using namespace folder_fixture;
namespace ids = gui_ids;

// The tests open windows through the fixture's open(), look rows up by field with row(), drive
// buttons with press, send or click, and then read the result back from the window and its
// criteria rows. Some state lies outside any one window: the options for new windows, the client
// switches, the audit list and the command-driven flag. Options, switches and audit entries are
// set before the open() that is meant to see them, while the driven flag is switched on just
// around the commands it should let through.
class FolderWindowTest : public FolderWindowFixture {};

TEST_F(FolderWindowTest, EveryKindOfFieldGetsItsControls) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->Initialised());
  EXPECT_EQ(GuiActiveFolder(), w);
  EXPECT_TRUE(w->IsShown());
  ASSERT_EQ(w->Rows().size(), static_cast<size_t>(w->Folder()->queryCount));

  struct Expect {
    Field field;
    char kind;
    bool range;   // second value, list value and and-label
    bool choice;
    bool valueList;
  };
  // The fixed field is missing from this table because its first control is a static text; it is
  // checked separately further down. Two fields share the kind 'C', so the kind alone does not
  // identify a field.
  const Expect cases[] = {
      {kAccount, 'N', true, false, false},  {kCustomer, 'N', true, false, false},
      {kApplication, 'A', true, false, false}, {kColour, 'Z', false, true, false},
      {kText, 'T', true, false, false},     {kGroup, 'C', false, true, false},
      {kSegment, 'S', false, false, true},  {kAppId, 'C', false, true, false},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.field);
    GuiCriteriaRow& r = row(w, c.field);
    EXPECT_EQ(r.kind(), c.kind);
    // With range true, all three controls must exist. With range false, the comparison is already
    // satisfied when one of the three is null.
    EXPECT_EQ(r.second != nullptr && r.list != nullptr && r.andLabel != nullptr, c.range);
    EXPECT_EQ(r.choice != nullptr, c.choice);
    EXPECT_EQ(r.valueListButton != nullptr, c.valueList);
    EXPECT_EQ(r.label->GetId(), kGuiRowLabelId);
    EXPECT_EQ(r.operatorButton->GetId(), kGuiRowOperatorId);
    EXPECT_EQ(r.first->GetId(), kGuiRowValueId);
    // EQ shows the first value only.
    if (c.range) {
      EXPECT_TRUE(r.first->IsShown());
      EXPECT_FALSE(r.second->IsShown());
      EXPECT_FALSE(r.list->IsShown());
    }
  }
  // Note colours: seven letters in order, then the empty entry.
  GuiChoiceBox* colours = row(w, kColour).choice;
  ASSERT_EQ(colours->GetCount(), 8u);
  std::string letters;
  // The client data is not a pointer to anything: the letter itself is stored in the pointer
  // value, so it is cast back to a number and must not be dereferenced.
  for (unsigned k = 0; k < 7; ++k) letters += static_cast<char>(reinterpret_cast<intptr_t>(colours->GetClientData(k)));
  EXPECT_EQ(letters, "WBRLGY0");
  EXPECT_EQ(colours->GetString(7).utf8_string(), GuiLoadTextString(ids::kTextEmptyChoice));
  // Null marks the empty entry. It cannot be confused with the last colour, whose letter is the
  // character '0' and so a non-zero value.
  EXPECT_EQ(colours->GetClientData(7), nullptr);
  // The choice list of the application ids, then the empty entry.
  GuiChoiceBox* apps = row(w, kAppId).choice;
  // Two choices and the empty entry make three.
  ASSERT_EQ(apps->GetCount(), 3u);
  EXPECT_EQ(apps->GetString(0), "Text invoice");
  // The fixed field is a text, showing its default.
  EXPECT_NE(dynamic_cast<wxStaticText*>(row(w, kFixed).first), nullptr);
  EXPECT_EQ(text(row(w, kFixed).first), "A-1001");
  // The segment field is read-only.
  auto* segment = dynamic_cast<wxTextCtrl*>(row(w, kSegment).first);
  ASSERT_NE(segment, nullptr);
  EXPECT_FALSE(segment->IsEditable());
  // The list placeholder stands under the criteria.
  ASSERT_NE(w->DocList(), nullptr);
  EXPECT_EQ(w->DocList()->GetId(), kGuiDocListId);
  EXPECT_GT(w->DocList()->GetPosition().y, row(w, kFixed).label->GetPosition().y);
  // A local server never offers AND/OR.
  for (int id : {228, 229, 230}) EXPECT_FALSE(shown(w, id)) << id;
  EXPECT_TRUE(shown(w, ids::kControlClose));
  // The sort order dialog gets the window's measures.
  EXPECT_EQ(GuiFolderRowHeight(), w->RowHeight());
  EXPECT_GT(w->RowHeight(), w->TextHeight());
}

TEST_F(FolderWindowTest, AllFixedFocusesTheFirstFieldAndClearChangesNothing) {
  CFolderDlg* w = open(kFixedOnly);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->Rows().size(), 2u);
  EXPECT_EQ(text(row(w, 0).first), "A-1002");
  EXPECT_EQ(text(row(w, 1).first), "1001");
  // Moves the focus off the criteria first. Without this, the check at the end could pass merely
  // because the focus had been on the first field since opening.
  w->FocusDocList();
  press(w, ids::kControlClear);
  EXPECT_EQ(text(row(w, 0).first), "A-1002");
  EXPECT_EQ(text(row(w, 1).first), "1001");
  EXPECT_EQ(w->RefocusControl(), row(w, 0).first) << "the focus goes back to the first field";
}

TEST_F(FolderWindowTest, ClearEmptiesAndDefaultsRestore) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  GuiCriteriaRow& account = row(w, kAccount);
  CFolderDlg::SetValueText(account.first, "A-9");
  // The operator is changed before the second value is filled, so that Clear has both values of a
  // range to empty.
  w->ApplyOperator(account, QVR_OP_BETWEEN);
  CFolderDlg::SetValueText(account.second, "A-99");
  // Index 2 is the third of the colours W, B, R, so this selects R.
  row(w, kColour).choice->SetSelection(2);
  row(w, kAppId).choice->SetSelection(0);
  press(w, ids::kControlClear);
  EXPECT_EQ(text(account.first), "");
  EXPECT_EQ(text(account.second), "");
  EXPECT_EQ(account.op, static_cast<uint32_t>(QVR_OP_BETWEEN)) << "Clear keeps the operators";
  // Clear leaves the box with no selection at all, which differs from selecting the empty entry at
  // index 7.
  EXPECT_EQ(row(w, kColour).choice->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(row(w, kAppId).choice->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(text(row(w, kFixed).first), "A-1001");
  // Clear has just emptied the field, so a value is entered again to give Defaults something to
  // remove.
  CFolderDlg::SetValueText(account.first, "A-9");
  press(w, ids::kControlDefaults);
  // Here Defaults goes further than Clear: it also resets the operator, from BETWEEN to EQ, and
  // with EQ the second value is hidden again.
  EXPECT_EQ(account.op, static_cast<uint32_t>(QVR_OP_EQ));
  EXPECT_EQ(text(account.first), "");
  EXPECT_FALSE(account.second->IsShown());
}

TEST_F(FolderWindowTest, SegmentDefaultMatchingNoneSelectsTheLastAndNoneWithoutSegments) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  GuiCriteriaRow& seg = row(w, kSegment);
  QvrCriterion& c = *seg.criterion;
  // With a single segment, the first and the last would be the same and the two pointer checks
  // below could not tell the cases apart.
  ASSERT_GE(c.segmentCount, 2) << "one segment per application group";
  // Its default is the latest segment's date; without defaults the empty
  // text matches no segment.
  w->SetSegmentDefault(kSegment);
  EXPECT_EQ(seg.segment, &c.segments[0]);
  // The definition is reached through the library's const pointer and changed in place, so the
  // window that is already open sees the change at its next SetSegmentDefault.
  auto* definition = const_cast<QvrFolderInfo*>(QvrCs_GetFolderDefinition(w->Folder()));
  // The complement is computed as an int, hence the cast back to the mask's 16 bits. Only the
  // defaults bit is cleared; the field's other bits stay as they are.
  definition->fields[kSegment].usrMask &= static_cast<uint16_t>(~QVR_FIELD_HAS_DEFAULTS);
  w->SetSegmentDefault(kSegment);
  EXPECT_EQ(seg.segment, &c.segments[c.segmentCount - 1]);
  EXPECT_EQ(text(seg.first), "");
  // seg and c refer to the live criterion of the open window, so the true count is kept and put
  // back once the case without segments has been checked.
  const int count = c.segmentCount;
  c.segmentCount = 0;
  w->SetSegmentDefault(kSegment);
  EXPECT_EQ(seg.segment, nullptr);
  c.segmentCount = count;
}

TEST_F(FolderWindowTest, EmptyCaptionsCloseUpTheFirstColumn) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  wxWindow* defaults = w->FindWindow(ids::kControlDefaults);
  wxWindow* close = w->FindWindow(ids::kControlClose);
  for (int id = 401; id <= 405; ++id) EXPECT_FALSE(shown(w, id)) << id;
  // The distance from the bottom edge of Defaults to the top edge of Close. With Defaults at 100
  // and 25 high, and Close at 130, the gap is 5, less than one button; room kept for five buttons
  // would make it far larger.
  const int gap = close->GetPosition().y - (defaults->GetPosition().y + defaults->GetSize().y);
  EXPECT_GE(gap, 0);
  EXPECT_LT(gap, defaults->GetSize().y) << "no room kept for the five user buttons";

  // With captions 2 and 7 given, those two show with their texts.
  GuiNewFolderWindowOptions().captions[1] = "Second";
  GuiNewFolderWindowOptions().captions[6] = "Seventh";
  CFolderDlg* other = open("Invoices");
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(shown(other, 402));
  EXPECT_EQ(other->FindWindow(402)->GetLabel(), "Second");
  EXPECT_TRUE(shown(other, 397));
  EXPECT_FALSE(shown(other, 401));
  EXPECT_GT(other->FindWindow(ids::kControlClose)->GetPosition().y, other->FindWindow(402)->GetPosition().y);
  // The user buttons report their items.
  std::vector<int> items;
  // The callback holds a reference to the local vector, so it is replaced by an empty one before
  // the test ends; otherwise a later report would write to a vector that is gone.
  GuiSetUserButtonReport([&](int item) { items.push_back(item); });
  press(other, 402);
  press(other, 397);
  press(other, 401);  // hidden: ignored
  GuiSetUserButtonReport({});
  // What is reported is the caption index, not the control id: 402 gives 1 and 397 gives 6.
  EXPECT_EQ(items, (std::vector<int>{1, 6}));
}

TEST_F(FolderWindowTest, HiddenOrDisabledButtonsIgnoreTheirCommandUnlessDriven) {
  GuiNewFolderWindowOptions().hide[GuiFolderWindowOptions::kClear] = true;
  GuiNewFolderWindowOptions().hide[GuiFolderWindowOptions::kAppend] = true;
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(shown(w, ids::kControlClear));
  EXPECT_FALSE(shown(w, ids::kControlAppend));
  GuiCriteriaRow& account = row(w, kAccount);
  CFolderDlg::SetValueText(account.first, "A-1");
  press(w, ids::kControlClear);
  EXPECT_EQ(text(account.first), "A-1");
  send(w, ids::kControlAppend);
  EXPECT_FALSE(w->AppendFlag());
  // The flag is global. While it is set, the same two commands that were ignored above take effect
  // although their buttons are hidden. It is reset straight afterwards so that the disabled button
  // below is tested undriven.
  GuiCommandDriven() = true;
  send(w, ids::kControlClear);
  send(w, ids::kControlAppend);
  GuiCommandDriven() = false;
  EXPECT_EQ(text(account.first), "");
  EXPECT_TRUE(w->AppendFlag());

  // A shown but disabled button, likewise.
  w->FindWindow(ids::kControlDefaults)->Enable(false);
  CFolderDlg::SetValueText(account.first, "A-2");
  press(w, ids::kControlDefaults);
  EXPECT_EQ(text(account.first), "A-2");
  // The follow box sets its flag as it is clicked.
  click(w, ids::kControlFollow);
  EXPECT_TRUE(w->FollowFlag());
  click(w, ids::kControlFollow);
  EXPECT_FALSE(w->FollowFlag());
}

TEST_F(FolderWindowTest, NoFolderCloseRemovesCloseAndEscDoesNothingUnlessDriven) {
  ClientSwitches.noFolderClose = 1;
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(shown(w, ids::kControlClose));
  EXPECT_FALSE(w->OffersClose());
  // The folder is fetched while the window is open. Looking the window up by it then shows whether
  // the window is still there, and the comparison with w compares pointers without using the
  // window.
  QvrFolder* folder = w->Folder();
  wxKeyEvent esc(wxEVT_CHAR_HOOK);
  esc.m_keyCode = WXK_ESCAPE;
  w->GetEventHandler()->ProcessEvent(esc);
  press(w, ids::kControlClose);
  EXPECT_EQ(CFolderDlg::FromFolder(folder), w) << "still open";
  EXPECT_EQ(QvrCs_GetOpenFolderCount(GuiLogon().session), 1);
  GuiCommandDriven() = true;
  // The cancel command closes the window here, so the checks that follow ask the library and the
  // active folder and no longer touch w.
  press(w, wxID_CANCEL);
  GuiCommandDriven() = false;
  EXPECT_EQ(QvrCs_GetOpenFolderCount(GuiLogon().session), 0);
  EXPECT_EQ(GuiActiveFolder(), nullptr);
  settle();
}

TEST_F(FolderWindowTest, ClosingTheActiveOfSeveralActivatesTheLastInOpenOrder) {
  CFolderDlg* a = open("Customer documents");
  CFolderDlg* b = open("Invoices");
  CFolderDlg* c = open(kEveryKind);
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  EXPECT_EQ(GuiActiveFolder(), c);
  EXPECT_FALSE(a->IsShown());
  EXPECT_FALSE(b->IsShown());
  // The Window menu's item of the active folder is checked and marked.
  GuiFrameCommandHooksTable().activateOpenFolder(1);
  EXPECT_EQ(GuiActiveFolder(), b);
  EXPECT_TRUE(b->IsShown());
  EXPECT_FALSE(c->IsShown());
  wxMenuItem* item = frame_->GetMenuBar()->FindItem(kGuiCmdFirstFolderItem + 1);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->IsChecked());
  EXPECT_EQ(item->GetItemLabelText().utf8_string(), GuiFormatText(9033, {GuiArgText("Invoices")}));
  EXPECT_FALSE(frame_->GetMenuBar()->FindItem(kGuiCmdFirstFolderItem + 2)->IsChecked());

  // Created before the first close so that it covers all three; the empty list at the end shows
  // that none of them put up a message box.
  ostrell::ui::ScriptedAnswers boxes;
  press(b, ids::kControlClose);
  EXPECT_EQ(GuiActiveFolder(), c) << "the last folder in the open order";
  EXPECT_TRUE(c->IsShown());
  EXPECT_EQ(QvrCs_GetOpenFolderCount(GuiLogon().session), 2);
  settle();
  // Closing a window that is not active leaves the active one.
  GuiFrameCommandHooksTable().activateOpenFolder(1);
  EXPECT_EQ(GuiActiveFolder(), c);
  press(a, wxID_CANCEL);
  EXPECT_EQ(GuiActiveFolder(), c);
  // Closing the last leaves none.
  press(c, wxID_CANCEL);
  EXPECT_EQ(GuiActiveFolder(), nullptr);
  EXPECT_TRUE(boxes.asked().empty());
  settle();
}

TEST_F(FolderWindowTest, ClosingReopensTheFolderListWhileMoreThanOneFolderIsNotOpen) {
  CFolderDlg* w = open("Invoices");
  ASSERT_NE(w, nullptr);
  // Guarantees that more than one folder is still not open once the window has closed, which is
  // the condition for the list to come back.
  ASSERT_GE(GuiLogon().folderCount, 4);
  ClientSwitches.noAutoLogon = 0;
  std::vector<int> posted;
  // The handler does not call Skip, so the command is recorded and its processing ends here.
  frame_->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { posted.push_back(e.GetId()); }, kGuiCmdOpenFolder);
  press(w, ids::kControlClose);
  settle();
  EXPECT_EQ(posted, (std::vector<int>{kGuiCmdOpenFolder}));
  // With /V the list does not come back.
  ClientSwitches.noAutoLogon = 1;
  posted.clear();
  CFolderDlg* again = open("Invoices");
  ASSERT_NE(again, nullptr);
  press(again, ids::kControlClose);
  settle();
  EXPECT_TRUE(posted.empty());
}

TEST_F(FolderWindowTest, ControlKeysSendTheirMainFrameCommands) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  std::vector<int> sent;
  // The range takes in every command expected below, from 32769 to 59393, and catches an
  // unexpected one as well.
  frame_->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { sent.push_back(e.GetId()); }, 32700, 59999);
  auto key = [&](int code, bool control = true) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = code;
    event.m_controlDown = control;
    w->GetEventHandler()->ProcessEvent(event);
  };
  for (int code : {'B', 'G', 'J', 'Q', 'S', 'T', 'V', 'Y'}) key(code);
  key(WXK_RETURN);
  key('W');  // no list value had the focus: not a command
  key('X');  // not in the table
  // The results stand in the order of the keys: B gives 32804, G 32802, J 57606, and so on to Y
  // with 32779. Return sends the same command as J, so 57606 appears twice. W and X add nothing,
  // leaving nine commands for eleven keys.
  EXPECT_EQ(sent, (std::vector<int>{32804, 32802, 57606, 32769, 59393, 59392, 32803, 32779, 57606}));
  sent.clear();
  GuiCriteriaRow& account = row(w, kAccount);
  w->ApplyOperator(account, QVR_OP_IN);
  // Tells the window that the list value of this row has the focus; together with the IN operator
  // this is what makes Ctrl+W a command.
  w->ValueEditFocused(account.list);
  key('W');
  EXPECT_EQ(sent, (std::vector<int>{32805}));
  sent.clear();
  // The focus report is not repeated or withdrawn; changing the operator alone is enough to stop
  // the key from working.
  w->ApplyOperator(account, QVR_OP_EQ);
  key('W');
  EXPECT_TRUE(sent.empty()) << "only for a list value of IN or NOT IN";
}

TEST_F(FolderWindowTest, AuditButtonsComeFromTheAuditListAndNeedASelection) {
  CFolderDlg* plain = open("Invoices");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(shown(plain, ids::kControlPass));
  EXPECT_FALSE(shown(plain, ids::kControlFail));

  GuiAuditFolder audit;
  audit.folder = kEveryKind;
  audit.auditField = "Account";
  audit.passText = "Good";
  audit.failText = "Bad";
  audit.passValue = "P";
  audit.failValue = "F";
  // The entry is matched to a window by its folder name, and it must be in the list before that
  // folder is opened, as the buttons are expected right after open().
  GuiApp().auditFolders.push_back(audit);
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(shown(w, ids::kControlPass));
  EXPECT_EQ(w->FindWindow(ids::kControlPass)->GetLabel(), "Good");
  EXPECT_EQ(w->FindWindow(ids::kControlFail)->GetLabel(), "Bad");
  wxWindow* pass = w->FindWindow(ids::kControlPass);
  wxWindow* fail = w->FindWindow(ids::kControlFail);
  EXPECT_EQ(pass->GetPosition().y, fail->GetPosition().y) << "side by side";
  EXPECT_GT(fail->GetPosition().x, pass->GetPosition().x);
  const std::vector<int>& hits = w->HitButtons();
  EXPECT_NE(std::find(hits.begin(), hits.end(), 321), hits.end());
  EXPECT_EQ(std::find(hits.begin(), hits.end(), 209), hits.end());

  ostrell::ui::ScriptedAnswers boxes;
  // No document is selected, so the button leads to one message instead of an audit, and View is
  // the default button afterwards.
  press(w, ids::kControlFail);
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_EQ(boxes.asked()[0].text, GuiLoadTextString(ids::kTextNothingSelected));
  EXPECT_EQ(w->DefaultButton(), ids::kControlView);

  // Hidden by the DDE flag.
  GuiNewFolderWindowOptions().hide[GuiFolderWindowOptions::kAudit] = true;
  CFolderDlg* hidden = open("Customer documents");
  ASSERT_NE(hidden, nullptr);
  EXPECT_FALSE(shown(hidden, ids::kControlPass));
}

TEST_F(FolderWindowTest, ThePrintThreadsBusyCommandsDisableAndEnableTheWindow) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  wxCommandEvent busy(wxEVT_MENU, kGuiCmdPrintBusy);
  w->GetEventHandler()->ProcessEvent(busy);
  // IsThisEnabled reads the window's own state, leaving out that of its parents, so a disabled
  // frame could not make this check pass.
  EXPECT_FALSE(w->IsThisEnabled());
  // Its buttons then ignore their commands.
  GuiCriteriaRow& account = row(w, kAccount);
  CFolderDlg::SetValueText(account.first, "A-1");
  press(w, ids::kControlClear);
  EXPECT_EQ(text(account.first), "A-1");
  wxCommandEvent done(wxEVT_MENU, kGuiCmdPrintDone);
  w->GetEventHandler()->ProcessEvent(done);
  EXPECT_TRUE(w->IsThisEnabled());
  // The same press as before now empties the field, which shows that it was the busy state that
  // held it back.
  press(w, ids::kControlClear);
  EXPECT_EQ(text(account.first), "");
}

TEST_F(FolderWindowTest, ScrollingMovesTheRowsWithinItsRange) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  w->SetSize(0, 0, 900, 200);
  EXPECT_GT(w->ScrollMaximum(), 0) << "a low window scrolls";
  // Taken after the resize and before any scrolling, as the reference position for the unscrolled
  // row.
  const int top = row(w, kAccount).label->GetPosition().y;
  w->OnVScroll(wxEVT_SCROLL_LINEDOWN, 0);
  // One line step is 5 pixels, and the rows move up by the same amount: a label at 40 would go to
  // 35.
  EXPECT_EQ(w->ScrollOffset(), 5);
  EXPECT_EQ(row(w, kAccount).label->GetPosition().y, top - 5);
  w->OnVScroll(wxEVT_SCROLL_BOTTOM, 0);
  EXPECT_EQ(w->ScrollOffset(), w->ScrollMaximum());
  // Already at the end, so a further page down must stop at the maximum and not run past it.
  w->OnVScroll(wxEVT_SCROLL_PAGEDOWN, 0);
  EXPECT_EQ(w->ScrollOffset(), w->ScrollMaximum());
  // The thumb position acts as a percentage of the range: 50 gives half the maximum, rounded down,
  // so a maximum of 301 gives 150.
  w->OnVScroll(wxEVT_SCROLL_THUMBTRACK, 50);
  EXPECT_EQ(w->ScrollOffset(), w->ScrollMaximum() / 2);
  w->OnVScroll(wxEVT_SCROLL_TOP, 0);
  EXPECT_EQ(row(w, kAccount).label->GetPosition().y, top);
  // Sizing scrolls back to the top; a high window does not scroll.
  w->OnVScroll(wxEVT_SCROLL_LINEDOWN, 0);
  w->SetSize(0, 0, 1200, 1400);
  EXPECT_EQ(w->ScrollOffset(), 0);
  EXPECT_EQ(w->ScrollMaximum(), 0);
}

// A picture of a folder window with every kind of row, a range and a list
// value shown, for a developer to look at (OSTRELL_SCREENSHOT_DIR).
TEST_F(FolderWindowTest, Snapshot) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  // BETWEEN brings up the second value and IN the list value, so both layouts are in one picture.
  // Beyond the window having opened, nothing is asserted here.
  w->ApplyOperator(row(w, kAccount), QVR_OP_BETWEEN);
  w->ApplyOperator(row(w, kApplication), QVR_OP_IN);
  ostrell::test::pictureForDeveloper(frame_, "folder-109.png");
}


}  // namespace
