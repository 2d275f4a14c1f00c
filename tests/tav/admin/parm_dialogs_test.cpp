// The choose-group dialog, the indexer parameter-text editor and the field
// helpers under a display, driven by control ids, keys and clicks, with the
// message boxes answered by script.
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/choose_group_dialog.h"
#include "tav/admin/field_helpers.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/parm_text_editor.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/indexer_test_support.h"

namespace {

using namespace adm_indexer_test;

// The dialogs and helpers tested here keep their state in process-wide objects: the sheet choice,
// the parameter text, its saved flag and the replaceable server requests. SetUp puts these back to
// empty, so a test sees just what it stored itself. The dialog tests then hand their steps to
// chooseGroupRun or parmEditorRun, which run them inside the modal call, and check the same
// globals after the dialog object is gone.
class ParmDialogsTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A failed ASSERT in SetUp makes gtest skip the test body, so no dialog is opened without its
    // language library.
    ASSERT_TRUE(adm_indexer_test::useLanguageLibrary());
    adm_indexer_test::makeParameterFont();
    AdmApplSheet() = AdmApplSheetChoice();
    AdmParms().text.clear();
    AdmIndexerParmsSaved() = false;
    AdmResetRequests();
  }
  // The replaced requests and the parameter font are dropped before the base class takes the GUI
  // down, so neither stays behind in the globals for the next test.
  void TearDown() override {
    AdmResetRequests();
    AdmApp().parameterFont.reset();
    GuiTest::TearDown();
  }

  // Hands the key straight to the dialog's handler as the hook event wx sends before the focused
  // control sees a key. No focus or real keyboard is needed, and since ProcessEvent is
  // synchronous, the dialog's answer can be checked on the next line.
  static void keyToDialog(wxDialog* d, int key) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = key;
    d->GetEventHandler()->ProcessEvent(event);
  }
};

// ---- Choose-group dialog -----------------------------------------------------------

AdmApplGroupNode groupNode(const char* name, uint16_t apps, size_t values, bool fieldsLoaded) {
  AdmApplGroupNode g;
  g.name = name;
  // Groups with equally many applications share an id: Claims and Invoices both get 5002. The
  // tests therefore tell groups apart by name.
  g.agid = 5000 + apps;
  g.appCount = apps;
  // The size also follows from the application count: two applications give 2007, the figure the
  // sheet is checked for later.
  g.objSize = 1000u * apps + 7;
  g.apps.resize(apps);
  // The number of values set against the number of applications decides whether an identifier is
  // left: Claims has 2 of 2 in use, Invoices 2 of 3.
  for (size_t i = 0; i < values; ++i) g.valueTexts.push_back("V" + std::to_string(i));
  // A node without fields stands for a group whose details have not been fetched yet; choosing it
  // makes the dialog send the getApplGroup request.
  if (fieldsLoaded) g.fields.resize(2);
  return g;
}

// System groups stand before and between the others, so that leaving them out shifts the rows: the
// list shows Claims as row 0, Invoices as row 1 and Empty as row 2, and the tests select by these
// rows.
AdmServerNode chooseGroupServer() {
  AdmServerNode server;
  server.name = "ARCHIVE";
  server.applGroups = {groupNode("System Log", 1, 0, true), groupNode("Claims", 2, 2, true),
                       groupNode("System Migration", 1, 0, true), groupNode("Invoices", 2, 3, true),
                       groupNode("Empty", 0, 0, false)};
  return server;
}

// Runs the real dialog and performs the steps while it is modal. ExpectModal has to exist before
// doModal, since it takes over that call. The result is the code the dialog ended with, or
// kIdCancel when the steps left it open.
int chooseGroupRun(AdmServerNode* server, const std::function<void(CChooseApplGroupDlg*)>& steps) {
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CChooseApplGroupDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    steps(dialog);
    // Return code 0 means that nothing has closed the dialog. It is then cancelled to end the
    // modal run, so a test that cares about "stays open" checks GetReturnCode inside its steps.
    return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdCancel);
  });
  CChooseApplGroupDlg dialog(nullptr, server);
  const int code = dialog.doModal();
  EXPECT_EQ(modal.count(), 1);
  return code;
}

TEST_F(ParmDialogsTest, TheChooseGroupDialogOffersTheServersOwnGroupsAndRefusesAFullGroupWhenAdding) {
  AdmServerNode server = chooseGroupServer();
  std::vector<std::string> listed;
  // One answer is scripted, for the refusal of Claims. Choosing Invoices must not ask anything,
  // which the later check for exactly one box confirms.
  ScriptedAnswers answers({kIdOk});
  const int code = chooseGroupRun(&server, [&](CChooseApplGroupDlg* d) {
    for (int i = 0; i < d->count(adm_ids::kChooseApplGroupList); ++i)
      listed.push_back(d->getString(adm_ids::kChooseApplGroupList, i));
    // Row 0 is selected from the start, so pressing OK without choosing a row takes Claims.
    EXPECT_EQ(d->getSelection(adm_ids::kChooseApplGroupList), 0);
    ostrell::test::pictureForDeveloper(d, "admin_choose_group.png");
    // Claims: two applications and two identifier values - none left.
    ostrell::test::pressButton(d, kIdOk);
    EXPECT_EQ(d->GetReturnCode(), 0) << "stays open";
    // Invoices has a third value; Enter chooses it.
    d->setSelection(adm_ids::kChooseApplGroupList, 1);
    keyToDialog(d, WXK_RETURN);
  });
  EXPECT_EQ(code, kIdOk);
  EXPECT_EQ(listed, (std::vector<std::string>{"Claims", "Invoices", "Empty"}));
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].helpId, adm_ids::kTextNoApplIdLeft);
  EXPECT_NE(answers.asked()[0].text.find("Claims"), std::string::npos);
  ASSERT_NE(AdmApplSheet().group, nullptr);
  EXPECT_EQ(AdmApplSheet().group->name, "Invoices");
  EXPECT_EQ(AdmApplSheet().objSize, 2007u) << "the sheet takes the chosen group's object size";

  // Updating an application takes the full group.
  AdmApplSheet() = AdmApplSheetChoice();
  // In update mode no new identifier is needed, so Claims with 2 of 2 in use is accepted. The
  // sheet was reset just before, which proves that the name found afterwards comes from this run.
  AdmApplSheet().mode = kAdmSheetUpdate;
  EXPECT_EQ(chooseGroupRun(&server, [](CChooseApplGroupDlg* d) { ostrell::test::pressButton(d, kIdOk); }), kIdOk);
  EXPECT_EQ(AdmApplSheet().group->name, "Claims");

  // Esc leaves the choice alone.
  AdmApplSheet() = AdmApplSheetChoice();
  EXPECT_EQ(chooseGroupRun(&server, [](CChooseApplGroupDlg* d) { keyToDialog(d, WXK_ESCAPE); }), kIdCancel);
  EXPECT_EQ(AdmApplSheet().group, nullptr);
}

TEST_F(ParmDialogsTest, AGroupWithoutApplicationsIsChosenByDoubleClickAfterItsDetailsAreLoaded) {
  AdmServerNode server = chooseGroupServer();
  // The counter and the answer are static so that the request lambda can reach them without a
  // capture. Statics outlive the test body, hence the explicit reset when it starts again.
  static int requests = 0;
  static QvrReqRc answer = QVR_RC_OK;
  requests = 0;
  // The session merely has to be non-null here: the replacement request below ignores the pointer
  // and does not follow it.
  AdmTree().selectedSession = [] { return reinterpret_cast<QvrSession*>(1); };
  AdmRequests().getApplGroup = [](QvrSession*, int32_t, const char*, QvrAppGroupInfo** out) -> QvrReqRc {
    ++requests;
    *out = nullptr;
    if (answer != QVR_RC_OK) return answer;
    // calloc leaves the rest of the reply zero, so the counts and pointers that are not set read
    // as empty and the copied name stays terminated.
    auto* g = static_cast<QvrAppGroupInfo*>(calloc(1, sizeof(QvrAppGroupInfo)));
    g->fieldCount = 1;
    g->fields = static_cast<QvrAppGroupField*>(calloc(1, sizeof(QvrAppGroupField)));
    std::strcpy(g->fields[0].name, "acct");
    *out = g;
    return QVR_RC_OK;
  };
  // Setting a selection from code sends no event, so the double-click is built by hand with the
  // list as its source and row 2, the Empty group, as its index.
  auto doubleClickEmpty = [](CChooseApplGroupDlg* d) {
    d->setSelection(adm_ids::kChooseApplGroupList, 2);
    wxCommandEvent click(wxEVT_LISTBOX_DCLICK, d->item(adm_ids::kChooseApplGroupList)->GetId());
    click.SetEventObject(d->item(adm_ids::kChooseApplGroupList));
    click.SetInt(2);
    d->item(adm_ids::kChooseApplGroupList)->GetEventHandler()->ProcessEvent(click);
  };
  // The group is gone from the server: its message, and the dialog stays.
  answer = QVR_RC_REFUSED;
  {
    ScriptedAnswers answers({kIdOk});
    // The kIdCancel is the runner's own, given because the refused request left the dialog open
    // with no group chosen.
    EXPECT_EQ(chooseGroupRun(&server, doubleClickEmpty), kIdCancel);
    EXPECT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(AdmApplSheet().group, nullptr);
  }
  answer = QVR_RC_OK;
  ScriptedAnswers none;
  EXPECT_EQ(chooseGroupRun(&server, doubleClickEmpty), kIdOk);
  // One request for each run: the refused one did not mark the group as loaded, so the second
  // double-click asks the server again.
  EXPECT_EQ(requests, 2);
  ASSERT_NE(AdmApplSheet().group, nullptr);
  EXPECT_EQ(AdmApplSheet().group->name, "Empty");
  // The node started without fields; the one field of the reply is now in it, so the details were
  // stored before the group was handed to the sheet.
  EXPECT_EQ(AdmApplSheet().group->fields.size(), 1u);
  EXPECT_TRUE(none.asked().empty());
  // The fixture does not name this hook among the things it resets, so the test takes its fake
  // session away itself.
  AdmTree().selectedSession = nullptr;
}

TEST_F(ParmDialogsTest, OnlySystemGroupsGiveAnEmptyListAndOkStaysOpen) {
  AdmServerNode server;
  server.applGroups = {groupNode("System Log", 1, 0, true), groupNode("System Migration", 1, 0, true)};
  ScriptedAnswers none;
  EXPECT_EQ(chooseGroupRun(&server,
                           [](CChooseApplGroupDlg* d) {
                             EXPECT_EQ(d->count(adm_ids::kChooseApplGroupList), 0);
                             ostrell::test::pressButton(d, kIdOk);
                             // With no row to take, OK neither closes the dialog nor shows a
                             // message; the kIdCancel expected below comes from the runner.
                             EXPECT_EQ(d->GetReturnCode(), 0);
                           }),
            kIdCancel);
  EXPECT_TRUE(none.asked().empty());
}

// ---- Parameter-text editor ------------------------------------------------------------

wxTextCtrl* parmEdit(CParmTextEditDlg* d) { return dynamic_cast<wxTextCtrl*>(d->item(adm_ids::kParmTextEdit)); }

// Works as chooseGroupRun does, for the editor. The editor object ends with this function, so what
// the callers check afterwards is what it left in AdmParms and AdmIndexerParmsSaved.
int parmEditorRun(const std::function<void(CParmTextEditDlg*)>& steps) {
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CParmTextEditDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    steps(dialog);
    return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdCancel);
  });
  CParmTextEditDlg dialog(nullptr);
  const int code = dialog.doModal();
  EXPECT_EQ(modal.count(), 1);
  return code;
}

// Sends one key press for each byte, at the insertion point, so callers move that to the end
// first. Byte and character agree for ASCII text only. The unsigned cast keeps high bytes from
// becoming negative key codes.
void typeInto(wxTextCtrl* edit, const std::string& text) {
  for (char c : text) {
    wxKeyEvent key(wxEVT_CHAR);
    key.m_keyCode = static_cast<unsigned char>(c);
    key.m_uniChar = static_cast<unsigned char>(c);
    edit->EmulateKeyPress(key);
  }
}

TEST_F(ParmDialogsTest, TheEditorHandsTheTextBackOnlyWhenTheAdministratorKeepsIt) {
  // Each way of closing asks; Yes hands the text back, No and Cancel do not.
  struct Case {
    const char* how;
    // The answers also set how often closing is tried, since each attempt asks once. In the last
    // case the first Esc is answered Cancel and the editor stays; the second is answered No and it
    // closes without keeping the text.
    std::vector<int> answers;
    int code;
    bool saved;
  } cases[] = {
      {"ok", {kIdYes}, kIdOk, true},        {"esc", {kIdYes}, kIdCancel, true},
      {"close", {kIdYes}, kIdCancel, true}, {"close", {kIdNo}, kIdCancel, false},
      {"ok", {kIdNo}, kIdOk, false},        {"esc", {kIdCancel, kIdNo}, kIdCancel, false},
  };
  for (const Case& c : cases) {
    // Text and flag are set anew for each case, because the case before leaves either the edited
    // text or none.
    AdmParms().text = "CC=YES\nTRC=NO";
    AdmIndexerParmsSaved() = false;
    ScriptedAnswers answers(c.answers);
    const int code = parmEditorRun([&](CParmTextEditDlg* d) {
      wxTextCtrl* edit = parmEdit(d);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->GetValue().utf8_string(), "CC=YES\nTRC=NO");
      EXPECT_TRUE(AdmParms().text.empty()) << "the editor holds the text while it runs";
      edit->SetInsertionPointEnd();
      typeInto(edit, " TRC");
      const std::string how = c.how;
      for (size_t i = 0; i < c.answers.size(); ++i) {
        if (how == "ok") {
          ostrell::test::pressButton(d, kIdOk);
        } else if (how == "esc") {
          keyToDialog(d, WXK_ESCAPE);
        } else {
          d->Close();
        }
      }
    });
    // The code tells how the editor was closed, not whether the text was kept: OK answered No
    // still gives kIdOk, and Esc answered Yes gives kIdCancel. A caller has to look at
    // AdmIndexerParmsSaved.
    EXPECT_EQ(code, c.code) << c.how;
    EXPECT_EQ(answers.asked().size(), c.answers.size()) << c.how;
    for (const auto& r : answers.asked()) {
      EXPECT_EQ(r.helpId, adm_ids::kTextKeepParmText);
      EXPECT_EQ(r.buttons, ostrell::ui::MessageButtons::YesNoCancel);
    }
    EXPECT_EQ(AdmIndexerParmsSaved(), c.saved) << c.how;
    // The editor took the text out of AdmParms when it opened. Unless the answer is Yes it is not
    // put back, so the text stays empty rather than returning to its old value.
    EXPECT_EQ(AdmParms().text, c.saved ? "CC=YES\nTRC=NO TRC" : "") << c.how;
  }
}

TEST_F(ParmDialogsTest, TheEditorTakesTheWholeWindowInTheFixedFontUpToItsLimit) {
  ScriptedAnswers answers({kIdYes});
  // One character short of the limit: of the two typed below, "a" fills the last place and "b" is
  // dropped.
  const std::string full(kAdmParmTextLimit - 1, 'x');
  AdmParms().text = full;
  parmEditorRun([&](CParmTextEditDlg* d) {
    wxTextCtrl* edit = parmEdit(d);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->GetFont().IsFixedWidth());
    d->SetSize(700, 500);
    // The size event is sent by hand so that the edit is laid out at once, without waiting for the
    // window system to report the new size.
    wxSizeEvent resized(d->GetSize(), d->GetId());
    d->ProcessWindowEvent(resized);
    EXPECT_EQ(edit->GetPosition(), wxPoint(0, 0));
    EXPECT_EQ(edit->GetSize(), d->GetClientSize());
    edit->SetInsertionPointEnd();
    typeInto(edit, "ab");  // the 32700th character fits, the next does not
    ostrell::test::processPending();
    EXPECT_EQ(edit->GetValue().length(), static_cast<size_t>(kAdmParmTextLimit));
    ostrell::test::pressButton(d, kIdOk);
  });
  EXPECT_EQ(AdmParms().text, full + "a");
  // A short text for the developer's picture.
  AdmParms().text = "CC=YES\nCPGID=500\nTRIGGER1=*,1,X'E3D6E3C1D3',(TYPE=GROUP)   /* TOTAL */\nFIELD1=0,10,5";
  // The Cancel button asks the same question as the other ways of closing, so this run needs an
  // answer too.
  ScriptedAnswers keep({kIdNo});
  parmEditorRun([](CParmTextEditDlg* d) {
    ostrell::test::pictureForDeveloper(d, "admin_parm_text_editor.png");
    ostrell::test::pressButton(d, kIdCancel);
  });
}

// ---- Field helpers -----------------------------------------------------------------------

TEST_F(ParmDialogsTest, BlanksAreShownWhileAnEditHoldsThemAndTheErrorFocusesTheField) {
  wxTextCtrl* edit = new wxTextCtrl(parent(), 1722, "");
  wxTextCtrl* other = new wxTextCtrl(parent(), 1723, "");
  // In these rows a blank is shown as the character 7F: with 25 the one inside "A B" is, with 254
  // just an edit of nothing but blanks is. Marks are turned back into blanks once another
  // character stands beside them. The last row is longer than its n and is not cut. The literal
  // "A\x7F" "B" is split because B would otherwise be read as part of the hex escape.
  struct Case {
    std::string typed;
    int n;
    std::string shown;
  } cases[] = {
      {"A B", 25, "A\x7F" "B"},
      {"  ", 254, "\x7F\x7F"},
      {" X", 254, " X"},
      {"\x7F" "X", 254, " X"},
      {"ABCDEF", 3, "ABCDEF"},  // nothing to show: the edit is left alone
  };
  for (const Case& c : cases) {
    edit->ChangeValue(wxString::FromUTF8(c.typed));
    // ChangeValue leaves the edit unmodified, and the helper passes over unmodified edits, so the
    // flag has to be set by hand.
    edit->MarkDirty();
    AdmEditShowBlanks(parent(), 1722, c.n);
    EXPECT_EQ(edit->GetValue().utf8_string(), c.shown) << c.typed;
  }
  // An edit not marked modified is not touched.
  edit->ChangeValue("A B");
  edit->DiscardEdits();
  AdmEditShowBlanks(parent(), 1722, 25);
  EXPECT_EQ(edit->GetValue().utf8_string(), "A B");

  parent()->Show();
  // The other control keeps the keys until the error moves them: on the X
  // server the window tests share, another test's window could take them
  // meanwhile, and wx would then answer that no control has the focus.
  ostrell::test::HoldFocus keys(other);
  ASSERT_TRUE(keys.held()) << "the other control did not get the keys";
  ScriptedAnswers answers({kIdOk});
  // The helper returns the control that had the focus before it moved it, which is why the other
  // edit must hold the keys at this moment.
  EXPECT_EQ(AdmShowFieldError2(parent(), adm_ids::kTextParmRejected, "LINECNT", "0", 1722), other);
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_NE(answers.asked()[0].text.find("LINECNT"), std::string::npos);
  EXPECT_NE(answers.asked()[0].text.find("\"0\""), std::string::npos);
  // Lets the focus change arrive before wx is asked who has the focus.
  wxYield();
  EXPECT_EQ(wxWindow::FindFocus(), edit);
}

}  // namespace
