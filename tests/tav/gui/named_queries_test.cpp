// Named queries of a folder window driven through the frame's commands:
// saving the criteria rows under a name, opening a query into them,
// deleting queries and showing one query's criteria, on a fixture archive
// whose folders allow different kinds of queries, locally and through the
// archive-backed protocol peer.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/ui/dialog.h"
#include "tav/cs/api/qvrcs_queries.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/folder/named_queries.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

using namespace folder_fixture;
using ostrell::test::ExpectModal;
using ostrell::test::pressButton;
using ostrell::ui::Dialog;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;

// Control ids shared by the dialogs under test. The list has the same id in the save, open and
// delete dialogs, so entries() and entryOf() serve all three. kNew and kReplace are the two ends
// of one radio group: with kNew chosen the save dialog shows kName and kPublic, with kReplace it
// shows kList instead.
constexpr int kList = 319;
constexpr int kNew = 346;
constexpr int kReplace = 347;
constexpr int kName = 350;
constexpr int kPublic = 341;
constexpr int kShowCriteria = 201;
// Ids of message texts, not of controls: the first is compared as loaded, the second after
// GuiFormatText has put the query's name into it.
constexpr int kNameBlank = 10044;
constexpr int kReplaceQuestion = 10047;

// Names given to the folder copies in fixtureModel() and passed to open() by the tests, so both
// places have to use these constants.
constexpr const char* kPublicOnly = "Public only";
constexpr const char* kPrivateOnly = "Private only";
// Owner of the private queries and of the permission entry that differs between the folder copies.
// Queries stored with owner 0 are listed as public.
constexpr int kAdminUid = 1;

// A query text as the archive keeps it: one line per field number.
std::string queryText(const std::string& name, const std::string& lines) { return "[" + name + "]\n" + lines; }

// Drives the query dialogs the way a user reaches them. A test installs an ExpectModal handler,
// then sends a frame command; the command comes back after the dialog has ended, so the handler
// has to be in place first and its count can be checked right after. Results are read back through
// listed() and load(), which ask the folder itself and not the dialog.
class NamedQueriesTest : public FolderWindowFixture {
 protected:
  // "Every kind" lets the user edit both kinds; two copies of it allow only
  // public or only private queries. Each has a public query "Shared"; the
  // first two also a private one of the user.
  archive::ArchiveModel fixtureModel() const override {
    archive::ArchiveModel m = folder_fixture::model();
    // Copied by value because copy() pushes onto m.folders, and a reference into the vector could
    // dangle once it grows. The folder is picked by position, so the base model has to keep "Every
    // kind" second from the end.
    archive::FolderDef every = m.folders[m.folders.size() - 2];
    auto copy = [&](int32_t fid, const char* name, int16_t perms) {
      archive::FolderDef f = every;
      f.fid = fid;
      f.name = name;
      // Replaces the permissions inherited from the original folder; left in place, they would let
      // the user edit both kinds in the copies too.
      f.perms = {{0, 1, -1}, {kAdminUid, perms, -1}};
      m.folders.push_back(f);
    };
    // Both masks share 0x80 and 0x0F and differ in one bit: 0x20 makes 0xAF, under which public
    // queries can be changed, and 0x40 makes 0xCF, under which private ones can.
    copy(7005, kPublicOnly, 0x80 | 0x20 | 0x0F);
    copy(7006, kPrivateOnly, 0x80 | 0x40 | 0x0F);
    // The stored text puts "A-1%" into field 0, the account, so tests recognise an opened "Shared"
    // by that value. "Mine" fills field 1 instead and leaves the account empty.
    for (int32_t fid : {7003, 7005, 7006})
      m.namedQueries.push_back({0, fid, "Shared", queryText("Shared", "0=1\tA-1%\t\t\n")});
    // 7006 is left out on purpose: its one query is then a public one the user may not change,
    // which is what the test of the disabled Delete command needs.
    for (int32_t fid : {7003, 7005}) {
      m.namedQueries.push_back({kAdminUid, fid, "Mine", queryText("Mine", "1=1\t1001\t\t\n")});
    }
    return m;
  }

  // The installation wraps whatever command hook is in place at that moment, so it comes after the
  // base fixture has set itself up. A test that wants its own hook behind it sets that hook and
  // installs again.
  void SetUp() override {
    FolderWindowFixture::SetUp();
    GuiInstallNamedQueries();
  }

  // The frame's command, as its menu or toolbar sends it.
  void command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame_);
    // ProcessEvent handles the event before it returns, so a dialog opened by the command has come
    // and gone by the next line of the test.
    frame_->GetEventHandler()->ProcessEvent(event);
  }

  static Dialog* asDialog(wxDialog* d) {
    auto* dialog = dynamic_cast<Dialog*>(d);
    // EXPECT and not ASSERT, because a fatal assertion can stand only in a function returning
    // void.
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  // Reads the list in display order, so comparing the result checks the order of the entries as
  // well as their texts.
  static std::vector<std::string> entries(Dialog* d) {
    std::vector<std::string> out;
    for (int i = 0; i < d->count(kList); ++i) out.push_back(d->getString(kList, i));
    return out;
  }
  // Matches the whole text including the kind, which tells a public "Shared" from a private one of
  // the same name. A missing entry fails the test and gives -1.
  static int entryOf(Dialog* d, const std::string& text) {
    for (int i = 0; i < d->count(kList); ++i)
      if (d->getString(kList, i) == text) return i;
    ADD_FAILURE() << "no entry " << text;
    return -1;
  }
  static void chooseRadio(Dialog* d, int id) {
    d->setRadio(kNew, kReplace, id);
    // wxWidgets sends no event for a radio button set from code. The dialog swaps the name box and
    // the list in answer to this event, so it is sent by hand.
    wxCommandEvent event(wxEVT_RADIOBUTTON, id);
    event.SetEventObject(d->item(id));
    d->GetEventHandler()->ProcessEvent(event);
  }
  static std::string message(int id) { return GuiLoadTextString(id); }
  // pub() and priv() spell the expected entry out by hand instead of calling GuiQueryEntryText, so
  // a change in that function's format shows up as a failure.
  static std::string pub(const char* name) { return std::string(name) + " (public)"; }
  static std::string priv(const char* name) { return std::string(name) + " (private)"; }

  // Saves the window's criteria under a new name through the save dialog;
  // answers the dialog's code (0 when it stayed open and was cancelled).
  int saveAs(const std::string& name, bool isPublic) {
    // Stays -1 if no dialog came up, which keeps that case apart from 0, a dialog that refused OK.
    int code = -1;
    ExpectModal modal([&](wxDialog* d) {
      Dialog* dialog = asDialog(d);
      dialog->setText(kName, name);
      dialog->setCheck(kPublic, isPublic);
      pressButton(d, kIdOk);
      // Taken before Cancel is pressed: a return code of 0 means OK did not end the dialog. Read
      // after the next line, a refused save would look like kIdCancel.
      code = d->GetReturnCode();
      if (code == 0) pressButton(d, kIdCancel);
      return d->GetReturnCode();
    });
    command(kGuiCmdSaveQuery);
    EXPECT_EQ(modal.count(), 1);
    return code;
  }
  // Opens the query of that list entry into the window.
  void openQuery(const std::string& entry) {
    // Goes through the open dialog itself, so the rows are filled by the same path as for a user.
    // The entry has to be given with its kind, as pub() or priv() makes it.
    ExpectModal modal([&](wxDialog* d) {
      Dialog* dialog = asDialog(d);
      dialog->setSelection(kList, entryOf(dialog, entry));
      pressButton(d, kIdOk);
      return d->GetReturnCode();
    });
    command(kGuiCmdOpenQuery);
    EXPECT_EQ(modal.count(), 1);
  }
  std::vector<std::string> listed(CFolderDlg* w) {
    std::vector<std::string> out;
    // With false the list also holds queries the user may not change: in "Private only" it still
    // gives the public "Shared".
    for (const QvrQueryName& q : GuiListQueries(w->Folder(), false)) out.push_back(GuiQueryEntryText(q.name, q.isPublic));
    return out;
  }
  static QvrQueryCriteria load(CFolderDlg* w, const char* name, bool isPublic) {
    QvrQueryCriteria c{};
    // Name and kind together identify a query. The same name may exist once as public and once as
    // private, so a wrong flag would load the other one or fail.
    const QvrQueryName which{name, static_cast<uint8_t>(isPublic ? 1 : 0)};
    EXPECT_EQ(QvrCs_LoadNamedQuery(w->Folder(), &which, &c), 1) << name;
    return c;
  }
  static std::string value1(const QvrQueryCriteria& c, int field) {
    // The stored length sets the extent of the value, so the 300 bytes of a long list compare
    // whole and an unused field gives an empty string.
    return std::string(c.fields[field].value1, static_cast<size_t>(c.fields[field].length1));
  }
};

// Walks the save dialog through its outcomes on one folder: cancelled, refused for a blank name,
// saved as new, refused by a No, replaced after a Yes, and replaced by choosing an entry. The
// account value changes between the steps (C-7%, D-8%, E-9%), so each stored query shows which
// save wrote it.
TEST_F(NamedQueriesTest, AQueryIsSavedUnderANewNameAskingOnlyForOneOfTheSameKind) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(listed(w), (std::vector<std::string>{pub("Shared"), priv("Mine")}));
  CFolderDlg::SetValueText(row(w, kAccount).first, "C-7%");

  // Both kinds may be edited: 341 starts unticked and can be changed; the
  // list holds both, the first selected; the new name is asked for first.
  ExpectModal look([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    EXPECT_EQ(dialog->getRadio(kNew, kReplace), kNew);
    EXPECT_FALSE(dialog->getCheck(kPublic));
    EXPECT_TRUE(dialog->isEnabled(kPublic));
    EXPECT_TRUE(dialog->isEnabled(kReplace));
    EXPECT_TRUE(dialog->item(kName)->IsShown());
    EXPECT_FALSE(dialog->item(kList)->IsShown());
    EXPECT_EQ(entries(dialog), (std::vector<std::string>{pub("Shared"), priv("Mine")}));
    EXPECT_EQ(dialog->getSelection(kList), 0);
    chooseRadio(dialog, kReplace);
    EXPECT_FALSE(dialog->item(kName)->IsShown());
    EXPECT_FALSE(dialog->item(kPublic)->IsShown());
    EXPECT_TRUE(dialog->item(kList)->IsShown());
    chooseRadio(dialog, kNew);
    EXPECT_TRUE(dialog->item(kName)->IsShown());
    // A name of blanks is no name.
    {
      ScriptedAnswers answers;
      dialog->setText(kName, "   ");
      pressButton(d, kIdOk);
      // An equality with a one-element vector, so a second message would fail as well as a missing
      // one.
      EXPECT_EQ(answers.texts(), std::vector<std::string>{message(kNameBlank)});
      EXPECT_EQ(d->GetReturnCode(), 0) << "the dialog stays";
    }
    pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdSaveQuery);
  ASSERT_EQ(look.count(), 1);

  {
    // Private, named like the public one: no question.
    ScriptedAnswers answers;
    // The question depends on name and kind: a public "Shared" exists, but no private one yet, so
    // this is a new query and the list grows from two to three.
    EXPECT_EQ(saveAs("Shared", false), kIdOk);
    EXPECT_TRUE(answers.asked().empty());
  }
  EXPECT_EQ(listed(w), (std::vector<std::string>{pub("Shared"), priv("Mine"), priv("Shared")}));
  EXPECT_EQ(value1(load(w, "Shared", false), kAccount), "C-7%");
  EXPECT_EQ(value1(load(w, "Shared", true), kAccount), "A-1%") << "the public one is untouched";

  // Named like a private one: asked; No keeps the dialog and the query.
  CFolderDlg::SetValueText(row(w, kAccount).first, "D-8%");
  {
    ScriptedAnswers answers({kIdNo});
    // 0 means the dialog was still open after the No; saveAs() then cancelled it.
    EXPECT_EQ(saveAs("Mine", false), 0);
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].text, GuiFormatText(kReplaceQuestion, {GuiArgText("Mine")}));
  }
  // "Mine" has its criterion on another field, so an empty account proves that the D-8% in the
  // window was not written.
  EXPECT_EQ(value1(load(w, "Mine", false), kAccount), "");
  {
    ScriptedAnswers answers({kIdYes});
    EXPECT_EQ(saveAs("Mine", false), kIdOk);
    EXPECT_EQ(answers.asked().size(), 1u);
  }
  EXPECT_EQ(value1(load(w, "Mine", false), kAccount), "D-8%");
  EXPECT_EQ(listed(w).size(), 3u) << "replaced, not added";

  // Replace takes the selected entry's name and kind.
  CFolderDlg::SetValueText(row(w, kAccount).first, "E-9%");
  // The name box plays no part here. Choosing the entry already says which query is to go, so no
  // question may follow.
  ExpectModal replace([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    chooseRadio(dialog, kReplace);
    dialog->setSelection(kList, entryOf(dialog, pub("Shared")));
    pressButton(d, kIdOk);
    return d->GetReturnCode();
  });
  {
    ScriptedAnswers none;
    command(kGuiCmdSaveQuery);
    EXPECT_TRUE(none.asked().empty());
  }
  EXPECT_EQ(value1(load(w, "Shared", true), kAccount), "E-9%");
  // The private "Shared" still has the value of the first save, so the replacement went by kind
  // and not by name alone.
  EXPECT_EQ(value1(load(w, "Shared", false), kAccount), "C-7%");
}

TEST_F(NamedQueriesTest, AUserWhoMayEditOnlyPublicQueriesSavesAndDeletesOnlyThose) {
  CFolderDlg* w = open(kPublicOnly);
  ASSERT_NE(w, nullptr);
  ExpectModal save([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    // With one kind allowed the box is preset to it and locked, so the user can neither pick the
    // other kind nor has to know about the rule.
    EXPECT_TRUE(dialog->getCheck(kPublic));
    EXPECT_FALSE(dialog->isEnabled(kPublic));
    // The save and delete lists hold just what the user may change, so the private "Mine" is
    // missing here although the open dialog further down offers it.
    EXPECT_EQ(entries(dialog), std::vector<std::string>{pub("Shared")});
    pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdSaveQuery);
  EXPECT_EQ(save.count(), 1);

  ExpectModal remove([&](wxDialog* d) {
    EXPECT_EQ(entries(asDialog(d)), std::vector<std::string>{pub("Shared")});
    pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdDeleteQueries);
  EXPECT_EQ(remove.count(), 1);

  // Opening offers every query of the folder, the user's private one too.
  ExpectModal openAll([&](wxDialog* d) {
    EXPECT_EQ(entries(asDialog(d)), (std::vector<std::string>{pub("Shared"), priv("Mine")}));
    pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdOpenQuery);
  EXPECT_EQ(openAll.count(), 1);
}

TEST_F(NamedQueriesTest, NoQueryTheUserMayChangeDisablesReplaceAndDelete) {
  CFolderDlg* w = open(kPrivateOnly);
  ASSERT_NE(w, nullptr);
  // The conditions describe the frame as it is now, so they have to be taken after the folder is
  // open.
  const GuiFrameConditions c = GuiCurrentFrameConditions();
  EXPECT_TRUE(GuiFrameCommandStateFor(kGuiCmdSaveQuery, c).enabled);
  EXPECT_TRUE(GuiFrameCommandStateFor(kGuiCmdOpenQuery, c).enabled);
  EXPECT_FALSE(GuiFrameCommandStateFor(kGuiCmdDeleteQueries, c).enabled) << "only a public query, which may not change";

  ExpectModal save([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    EXPECT_FALSE(dialog->isEnabled(kReplace));
    EXPECT_EQ(dialog->count(kList), 0);
    EXPECT_FALSE(dialog->getCheck(kPublic)) << "private is the only kind";
    EXPECT_FALSE(dialog->isEnabled(kPublic));
    pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdSaveQuery);
  EXPECT_EQ(save.count(), 1);
  // A disabled command does nothing, whatever sends it.
  ExpectModal none([&](wxDialog*) { return kIdCancel; });
  command(kGuiCmdDeleteQueries);
  EXPECT_EQ(none.count(), 0);
}

// Setting the check box from code gets past its disabled state, so this tests that the save itself
// refuses a public query in a folder that allows private ones, not just that the box is locked.
TEST_F(NamedQueriesTest, ARefusedSaveIsReportedAndKeepsTheDialog) {
  CFolderDlg* w = open(kPrivateOnly);
  ASSERT_NE(w, nullptr);
  ScriptedAnswers answers;
  ExpectModal save([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    dialog->setText(kName, "Everyone");
    dialog->setCheck(kPublic, true);  // as if the box could still be ticked
    pressButton(d, kIdOk);
    EXPECT_EQ(d->GetReturnCode(), 0);
    pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdSaveQuery);
  EXPECT_EQ(save.count(), 1);
  EXPECT_EQ(answers.asked().size(), 1u) << "the refusal is shown";
  // The list is as the fixture made it: nothing was stored under the refused name.
  EXPECT_EQ(listed(w), std::vector<std::string>{pub("Shared")});
}

// Each character takes two bytes, so the name of 20 characters has 40 bytes and is expected back
// with 30, which is 15 whole characters. A cut at an odd count such as 31 would leave a lone first
// byte at the end.
TEST_F(NamedQueriesTest, ANameIsCutToWhatTheQueryRecordHoldsWithoutSplittingACharacter) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "\xC3\x84";  // 40 bytes
  {
    ScriptedAnswers none;
    ASSERT_EQ(saveAs(twenty, false), kIdOk);
  }
  const std::vector<std::string> names = listed(w);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names.back(), priv(twenty.substr(0, 30).c_str()));
}

TEST_F(NamedQueriesTest, ALongInValueIsSavedWholeAndComesBackIntoTheLargeValueField) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  GuiCriteriaRow& account = row(w, kAccount);
  // The operator comes first, because it decides which field of the row holds the value: with IN
  // that is the list field, filled below.
  w->ApplyOperator(account, QVR_OP_IN);
  std::string value;
  // Each piece such as "A-1000," has 7 bytes, so the loop stops after 43 pieces with 301 bytes.
  // The resize drops the last comma, and the value ends in "A-1042".
  for (int i = 0; value.size() < 300; ++i) value += "A-" + std::to_string(1000 + i) + ",";
  value.resize(300);
  CFolderDlg::SetValueText(account.list, value);
  // A range on another row comes back with both its values.
  GuiCriteriaRow& past = row(w, kPast);
  w->ApplyOperator(past, QVR_OP_BETWEEN);
  CFolderDlg::SetValueText(past.first, "2024-01-01");
  CFolderDlg::SetValueText(past.second, "2024-03-31");
  {
    ScriptedAnswers none;
    ASSERT_EQ(saveAs("Long list", false), kIdOk);
    EXPECT_TRUE(none.asked().empty());
  }
  const QvrQueryCriteria saved = load(w, "Long list", false);
  EXPECT_EQ(saved.fields[kAccount].op, QVR_OP_IN);
  EXPECT_EQ(value1(saved, kAccount), value);

  // Clears the rows before the query is opened; without this the checks below would pass on the
  // values still standing from the typing.
  w->OnRestoreDefaults();
  EXPECT_EQ(account.op, static_cast<uint32_t>(QVR_OP_EQ));
  EXPECT_EQ(text(account.list), "");
  openQuery(priv("Long list"));
  EXPECT_EQ(account.op, static_cast<uint32_t>(QVR_OP_IN));
  EXPECT_EQ(account.operatorButton->GetLabel(), wxString::FromUTF8(GuiGetOperatorText(QVR_OP_IN)));
  EXPECT_EQ(text(account.list), value);
  // Fatal, because the next line dereferences the buffer.
  ASSERT_NE(account.listBuffer, nullptr);
  EXPECT_EQ(*account.listBuffer, value);
  EXPECT_TRUE(account.list->IsShown());
  EXPECT_FALSE(account.first->IsShown());
  EXPECT_EQ(past.op, static_cast<uint32_t>(QVR_OP_BETWEEN));
  EXPECT_EQ(text(past.first), "2024-01-01");
  EXPECT_EQ(text(past.second), "2024-03-31");
  EXPECT_TRUE(past.second->IsShown());

  // A short value goes back to the row's own buffer: the large one goes.
  openQuery(pub("Shared"));
  EXPECT_EQ(account.op, static_cast<uint32_t>(QVR_OP_EQ));
  EXPECT_EQ(account.listBuffer, nullptr);
  EXPECT_EQ(text(account.first), "A-1%");
  EXPECT_TRUE(account.first->IsShown());
  EXPECT_FALSE(account.list->IsShown());
  // "Shared" has no criterion on this row, yet the range is gone: opening a query sets the rows it
  // does not mention back too, so no leftover criterion narrows the search.
  EXPECT_EQ(past.op, static_cast<uint32_t>(QVR_OP_EQ));
  EXPECT_FALSE(past.second->IsShown());
}

TEST_F(NamedQueriesTest, TheCriteriaOfARangeShowBothValuesWithTheAndTextBetween) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  GuiCriteriaRow& past = row(w, kPast);
  w->ApplyOperator(past, QVR_OP_BETWEEN);
  CFolderDlg::SetValueText(past.first, "2024-01-01");
  CFolderDlg::SetValueText(past.second, "2024-03-31");
  CFolderDlg::SetValueText(row(w, kCustomer).first, "1001");
  {
    ScriptedAnswers none;
    ASSERT_EQ(saveAs("Quarter", true), kIdOk);
  }
  // Puts the range row back to EQ, so the last check of the test can tell whether showing the
  // criteria and cancelling touched the rows.
  w->OnRestoreDefaults();

  int shown = 0;
  ExpectModal openDialog([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    dialog->setSelection(kList, entryOf(dialog, pub("Quarter")));
    // Installed inside the outer handler because the criteria dialog opens while the open dialog
    // is still up. The newer handler takes it, and the two counts stay separate.
    ExpectModal criteria([&](wxDialog* c) {
      ++shown;
      EXPECT_NE(c->GetTitle().Find("Quarter (public)"), wxNOT_FOUND) << c->GetTitle();
      wxTextCtrl *from = nullptr, *to = nullptr;
      wxStaticText* andText = nullptr;
      wxButton* between = nullptr;
      // The criteria dialog's controls are found by class and content, as their ids play no part
      // here. A text not found leaves its pointer null.
      for (wxWindow* child : c->GetChildren()) {
        if (auto* edit = dynamic_cast<wxTextCtrl*>(child)) {
          EXPECT_FALSE(edit->IsEditable());
          if (edit->GetValue() == "2024-01-01") from = edit;
          if (edit->GetValue() == "2024-03-31") to = edit;
        } else if (auto* label = dynamic_cast<wxStaticText*>(child)) {
          if (label->GetLabel() == wxString::FromUTF8(GuiGetText(9034))) andText = label;
        } else if (auto* button = dynamic_cast<wxButton*>(child)) {
          if (button->GetLabel() == wxString::FromUTF8(GuiGetOperatorText(QVR_OP_BETWEEN))) between = button;
        }
      }
      EXPECT_NE(between, nullptr);
      EXPECT_TRUE(from != nullptr && to != nullptr && andText != nullptr);
      // The expectation above does not stop the test, so the pointers are tested again before the
      // layout is compared.
      if (from != nullptr && to != nullptr && andText != nullptr) {
        EXPECT_EQ(from->GetPosition().y, to->GetPosition().y);
        // Each control has to end before the next begins, which checks both the order from,
        // and-text, to and that none overlaps another.
        EXPECT_LE(from->GetRect().GetRight(), andText->GetPosition().x);
        EXPECT_LE(andText->GetRect().GetRight(), to->GetPosition().x);
        // OK comes below the rows.
        EXPECT_GT(c->FindWindow(kIdOk)->GetPosition().y, from->GetRect().GetBottom());
      }
      return kIdOk;
    });
    // Returns after the criteria dialog has ended, so its count can be checked at once; the open
    // dialog is still up and needs its own Cancel.
    pressButton(d, kShowCriteria);
    EXPECT_EQ(criteria.count(), 1);
    pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdOpenQuery);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(past.op, static_cast<uint32_t>(QVR_OP_EQ)) << "Cancel leaves the rows as they were";
}

TEST_F(NamedQueriesTest, DeleteRemovesTheSelectedQueriesAndNothingSelectedKeepsTheDialog) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  {
    ScriptedAnswers none;
    ASSERT_EQ(saveAs("Spare", false), kIdOk);
  }
  ExpectModal remove([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    EXPECT_EQ(entries(dialog), (std::vector<std::string>{pub("Shared"), priv("Mine"), priv("Spare")}));
    pressButton(d, kIdOk);
    EXPECT_EQ(d->GetReturnCode(), 0) << "nothing selected: the dialog stays";
    auto* list = dynamic_cast<wxListBox*>(dialog->item(kList));
    // Set on the wxListBox itself: in a list allowing several selections a second SetSelection
    // adds to the first. If it replaced it, "Shared" would survive and the last check would fail.
    list->SetSelection(entryOf(dialog, pub("Shared")));
    list->SetSelection(entryOf(dialog, priv("Spare")));
    pressButton(d, kIdOk);
    return d->GetReturnCode();
  });
  command(kGuiCmdDeleteQueries);
  EXPECT_EQ(remove.count(), 1);
  EXPECT_EQ(listed(w), std::vector<std::string>{priv("Mine")});
}

// Deletion goes in list order: "Shared" succeeds, then "Mine" fails because it was removed through
// the API in the meantime. The dialog then reads the queries anew, so it shows an empty list and
// not the stale "Mine".
TEST_F(NamedQueriesTest, ADeleteThatFailsStopsThereReportsItAndListsWhatIsLeft) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  ScriptedAnswers answers;
  ExpectModal remove([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    // Gone behind the dialog's back: its entry is still listed.
    const QvrQueryName mine{"Mine", 0};
    // Deletes below the dialog, whose list was filled before and does not notice.
    EXPECT_EQ(QvrCs_DeleteNamedQuery(GuiLogon().session, w->Folder(), &mine).severity, 0u);
    auto* list = dynamic_cast<wxListBox*>(dialog->item(kList));
    list->SetSelection(0);
    list->SetSelection(1);
    pressButton(d, kIdOk);
    EXPECT_EQ(d->GetReturnCode(), 0) << "the dialog stays";
    EXPECT_TRUE(entries(dialog).empty()) << "Shared went before Mine failed";
    pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdDeleteQueries);
  EXPECT_EQ(remove.count(), 1);
  EXPECT_EQ(answers.asked().size(), 1u) << "the failure is shown";
  EXPECT_TRUE(listed(w).empty());
}

TEST_F(NamedQueriesTest, CtrlYOpensAQueryOnlyWhenTheFolderHasOne) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  ExpectModal modal([&](wxDialog* d) {
    EXPECT_FALSE(w->IsEnabled()) << "the folder window waits for the dialog";
    Dialog* dialog = asDialog(d);
    EXPECT_EQ(dialog->getSelection(kList), 0);
    pressButton(d, kIdOk);
    return d->GetReturnCode();
  });
  // 25 is the character code of Ctrl+Y, Y being the 25th letter.
  EXPECT_TRUE(w->PreTranslateChar(25));
  EXPECT_EQ(modal.count(), 1);
  EXPECT_TRUE(w->IsEnabled());
  EXPECT_EQ(text(row(w, kAccount).first), "A-1%") << "the first entry was opened";

  // Without queries the key reaches a disabled command.
  ExpectModal none([&](wxDialog*) { return kIdCancel; });
  {
    ScriptedAnswers quiet;
    // Passes each listed name with its kind, so public and private queries both go and the folder
    // is left with none.
    for (const QvrQueryName& q : GuiListQueries(w->Folder(), false))
      ASSERT_EQ(QvrCs_DeleteNamedQuery(GuiLogon().session, w->Folder(), &q).severity, 0u);
  }
  EXPECT_FALSE(GuiFrameCommandStateFor(kGuiCmdOpenQuery, GuiCurrentFrameConditions()).enabled);
  // The result is not checked: what matters is that no dialog comes up, whether or not the key
  // counts as handled.
  w->PreTranslateChar(25);
  EXPECT_EQ(none.count(), 0);
}

// Typed as a user types: the keys move in the list the dialog comes up
// with, so Enter opens the query chosen by keys, not the first one, and
// Delete removes the one chosen by keys.
TEST_F(NamedQueriesTest, TheQueryListsTakeTheKeysAsTheyComeUp) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  const std::vector<std::string> all = listed(w);
  ASSERT_EQ(all, (std::vector<std::string>{pub("Shared"), priv("Mine")}));

  // The dialog comes up on the screen and takes the keys there.
  bool typed = false;
  // Types the keys into the shown dialog and answers its return code. typed is written on each
  // call, so every use is followed by its own ASSERT_TRUE(typed).
  auto type = [&](wxDialog* d, std::initializer_list<int> keys) {
    d->Show();
    // Ten turns of 10 ms let the window appear and its focus settle before it is asked for.
    for (int i = 0; i < 10; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
    // The keys go to the control the dialog gave the focus as it came up
    // (the toolkit keeps it for the window until the window is active).
    GtkWidget* inside = gtk_window_get_focus(GTK_WINDOW(d->GetHandle()));
    wxWindow* focus = nullptr;
    for (wxWindow* child : d->GetChildren()) {
      GtkWidget* own = child->GetHandle();
      // The GTK focus may lie on a widget inside a wx control, such as the inner view of a list,
      // so the child that is or contains it is the one to type into.
      if (inside != nullptr && (inside == own || gtk_widget_is_ancestor(inside, own))) focus = child;
    }
    typed = focus != nullptr && ostrell::test::typeKeysHeld(focus, keys);
    // If the keys did not end the dialog, it is cancelled here so the test goes on; the checks
    // after the command then show that nothing was opened or deleted.
    if (d->GetReturnCode() == 0) pressButton(d, kIdCancel);
    return d->GetReturnCode();
  };
  // "Mine" leaves the account empty, "Shared" (the first entry) fills it
  // and a dialog left without opening keeps it.
  CFolderDlg::SetValueText(row(w, kAccount).first, "Z-9");
  ExpectModal openDialog([&](wxDialog* d) { return type(d, {WXK_END, WXK_RETURN}); });
  EXPECT_TRUE(w->PreTranslateChar(25));
  ASSERT_TRUE(typed);
  EXPECT_EQ(text(row(w, kAccount).first), "") << "the last entry, chosen by End, was opened";

  // Tab first moves the focus off the list, so Return reaches the control after it while End has
  // already selected the last entry, "Mine".
  ExpectModal remove([&](wxDialog* d) { return type(d, {WXK_END, WXK_TAB, WXK_RETURN}); });
  command(kGuiCmdDeleteQueries);
  ASSERT_TRUE(typed);
  EXPECT_EQ(listed(w), (std::vector<std::string>{pub("Shared")}));
}

// The recorder takes the place of the hook SetUp() installed, and the second installation then
// wraps the recorder. Set in the other order, the recorder would replace the query commands. The
// foreign id 32781 has to arrive in it, while the open command is handled before it and leaves no
// trace.
TEST_F(NamedQueriesTest, OtherCommandsGoOnToTheHookThatWasThere) {
  std::vector<int> seen;
  GuiFrameCommandHooksTable().command = [&](int id) { seen.push_back(id); };
  GuiInstallNamedQueries();
  ASSERT_NE(open(kEveryKind), nullptr);
  command(32781);
  ExpectModal modal([&](wxDialog* d) {
    pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdOpenQuery);
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(seen, std::vector<int>{32781});
}

// ---- Through a server ----

// The same archive behind the loopback peer: what a dialog saves or deletes
// travels as requests and is there when the folder is opened anew.
class NamedQueriesPeerTest : public NamedQueriesTest {
 protected:
  void defineServer(const std::string& section) override {
    // The peer has to be running before the entries are written, because PORT takes the number it
    // listens on.
    peer_ = std::make_unique<ostrell::peer::ArchivePeer>(root_);
    GuiWriteProfileEntry(section.c_str(), "HOST", ostrell::peer::ArchivePeer::kHost, true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "0", true);
    GuiWriteProfileEntry(section.c_str(), "PORT", std::to_string(peer_->port()).c_str(), true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
  }
  void TearDown() override {
    // The base goes first, while the peer can still answer whatever the closing folder and session
    // send; requests made then also count in the check of unserved(). peer_ is null if setting up
    // stopped before defineServer().
    NamedQueriesTest::TearDown();
    if (peer_) {
      EXPECT_TRUE(peer_->unserved().empty());
    }
    peer_.reset();
  }
  // Closes the folder for good and opens it again: its queries come anew.
  CFolderDlg* reopen(CFolderDlg* w) {
    {
      ScriptedAnswers quiet;
      // Message boxes of the closing are taken by the script above. The old window pointer is not
      // to be used afterwards, so callers assign the result back to w.
      QvrCs_CloseFolder(GuiLogon().session, w->Folder(), 1);
    }
    settle();
    return open(kEveryKind);
  }
  std::unique_ptr<ostrell::peer::ArchivePeer> peer_;
};

// Saves, reopens, opens the saved query, deletes another and reopens again. Without the reopening
// the lists could come from what the client still holds; read anew they show what the peer stored.
TEST_F(NamedQueriesPeerTest, SavedAndDeletedQueriesReachTheServer) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(listed(w), (std::vector<std::string>{pub("Shared"), priv("Mine")}));
  GuiCriteriaRow& past = row(w, kPast);
  w->ApplyOperator(past, QVR_OP_BETWEEN);
  CFolderDlg::SetValueText(past.first, "2024-01-01");
  CFolderDlg::SetValueText(past.second, "2024-03-31");
  {
    ScriptedAnswers none;
    ASSERT_EQ(saveAs("Quarter", true), kIdOk);
    EXPECT_TRUE(none.asked().empty());
  }
  w = reopen(w);
  ASSERT_NE(w, nullptr);
  // The new query stands last although it is public: the expected order is the order of saving,
  // not a grouping by kind.
  EXPECT_EQ(listed(w), (std::vector<std::string>{pub("Shared"), priv("Mine"), pub("Quarter")}));
  openQuery(pub("Quarter"));
  EXPECT_EQ(text(row(w, kPast).first), "2024-01-01");
  EXPECT_EQ(text(row(w, kPast).second), "2024-03-31");

  ExpectModal remove([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    dynamic_cast<wxListBox*>(dialog->item(kList))->SetSelection(entryOf(dialog, priv("Mine")));
    pressButton(d, kIdOk);
    return d->GetReturnCode();
  });
  command(kGuiCmdDeleteQueries);
  w = reopen(w);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(listed(w), (std::vector<std::string>{pub("Shared"), pub("Quarter")}));
}

// ---- Pictures ----

// Each dialog as it shows, for a developer to look at (one a process).
class NamedQueryPictures : public NamedQueriesTest {
 protected:
  int shoot(wxDialog* d, const char* file) {
    ostrell::test::pictureForDeveloper(d, file);
    // Hidden and given time to leave the screen before Cancel ends it.
    d->Hide();
    for (int i = 0; i < 10; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
    pressButton(d, kIdCancel);
    return kIdCancel;
  }
};

TEST_F(NamedQueryPictures, Save) {
  ASSERT_NE(open(kEveryKind), nullptr);
  ExpectModal modal([&](wxDialog* d) {
    asDialog(d)->setText(kName, "Open invoices");
    return shoot(d, "query-save-125.png");
  });
  command(kGuiCmdSaveQuery);
}

TEST_F(NamedQueryPictures, SaveReplacing) {
  ASSERT_NE(open(kEveryKind), nullptr);
  ExpectModal modal([&](wxDialog* d) {
    chooseRadio(asDialog(d), kReplace);
    return shoot(d, "query-save-replace-125.png");
  });
  command(kGuiCmdSaveQuery);
}

TEST_F(NamedQueryPictures, Open) {
  ASSERT_NE(open(kEveryKind), nullptr);
  ExpectModal modal([&](wxDialog* d) { return shoot(d, "query-open-126.png"); });
  command(kGuiCmdOpenQuery);
}

TEST_F(NamedQueryPictures, Delete) {
  ASSERT_NE(open(kEveryKind), nullptr);
  ExpectModal modal([&](wxDialog* d) {
    dynamic_cast<wxListBox*>(asDialog(d)->item(kList))->SetSelection(1);
    return shoot(d, "query-delete-124.png");
  });
  command(kGuiCmdDeleteQueries);
}

// The criteria dialog is run directly on criteria taken from the rows, so no query has to be saved
// first. Taking them does not supply a name or kind for the title, so both are filled in by hand.
TEST_F(NamedQueryPictures, Criteria) {
  CFolderDlg* w = open(kEveryKind);
  ASSERT_NE(w, nullptr);
  w->ApplyOperator(row(w, kPast), QVR_OP_BETWEEN);
  CFolderDlg::SetValueText(row(w, kPast).first, "2024-01-01");
  CFolderDlg::SetValueText(row(w, kPast).second, "2024-03-31");
  w->ApplyOperator(row(w, kAccount), QVR_OP_IN);
  CFolderDlg::SetValueText(row(w, kAccount).list, "A-1001, A-1002, A-1003, A-1004, A-1005, A-1006, A-1007, A-1008");
  CFolderDlg::SetValueText(row(w, kCustomer).first, "1001");
  QvrQueryCriteria c{};
  // Bounded by the size of the field, so a longer name would be cut and still be terminated.
  std::snprintf(c.name, sizeof c.name, "%s", "Quarter");
  c.isPublic = 1;
  GuiTakeQueryCriteria(*w, c);
  ExpectModal modal([&](wxDialog* d) { return shoot(d, "query-criteria-127.png"); });
  GuiRunQueryCriteriaDialog(frame_, *w, c);
}

}  // namespace
