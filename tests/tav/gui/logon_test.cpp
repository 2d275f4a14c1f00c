// The logon, server and change-password dialogs against a fixture local
// archive (protocol 1) and the archive-backed protocol peer on loopback
// (TCP/IP), for what a local archive refuses (expired passwords, changes).
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/env/text.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using ostrell::test::ExpectModal;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;

// These names serve as section names, list entries and dialog texts at once. The blank in the
// first one is deliberate coverage: the comma-separated SERVERS entry and the @SRV@_ section have
// to carry it through unchanged.
constexpr const char* kLocal = "Local Archive";
constexpr const char* kOther = "Other";
constexpr const char* kPeer = "Peer";

void press(wxWindow* dialog, int id) { ostrell::test::pressButton(dialog, id); }

// What the user types: the new text, then the control's change event.
void type(ostrell::ui::Dialog* dialog, int id, const std::string& text) {
  // Setting the text and sending the event are separate steps. ProcessEvent runs the dialog's
  // handler before it returns, so the caller can check at once what the dialog did with the text.
  // Tests that need no reaction, such as those filling in a user id, call setText alone.
  dialog->setText(id, text);
  wxCommandEvent event(wxEVT_TEXT, id);
  event.SetEventObject(dialog->item(id));
  dialog->GetEventHandler()->ProcessEvent(event);
}

// Selects the row and then sends the event with the row in it. The caller passes the event type
// that fits the control: wxEVT_CHOICE for the protocol, wxEVT_COMBOBOX for the server box.
void choose(ostrell::ui::Dialog* dialog, int id, int row, wxEventType type) {
  dialog->setSelection(id, row);
  wxCommandEvent event(type, id);
  event.SetEventObject(dialog->item(id));
  event.SetInt(row);
  dialog->GetEventHandler()->ProcessEvent(event);
}

// Reads back what the client stored, with the same last argument the fixture's writes use, so both
// work on the same settings. An entry that is gone comes back as nullopt, which the delete check
// in the server dialog test relies on.
std::optional<std::string> common(const std::string& section, const char* name) {
  return GuiReadProfileText(section.c_str(), name, true);
}

// A test first defines its servers and lists them, then calls start(), then runs a logon. The
// settings have to be in place before start(), because the environment's state, such as an armed
// unified logon, already reflects them when it returns.
class LogonTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    archive::ArchiveModel model = archive::standardArchive();
    // VIEWER's password has expired; the others' have not.
    model.system.passwdExp = 30;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // A day has 86400 seconds, so VIEWER's last change lies 90 days back and the other users' one
    // day back. Against the limit of 30 only VIEWER is overdue. The times count from now, so the
    // fixture does not age.
    for (archive::UserDef& u : model.users) u.lastUpdate = u.name == "VIEWER" ? now - 90 * 86400 : now - 86400;
    builder_ = std::make_unique<archive::ArchiveBuilder>(model);
    root_ = (tmp_ / "archive").string();
    client_ = (tmp_ / "client").string();
    builder_->write(root_);
    builder_->writeClient(client_);
    // Drops the server list and definitions an earlier test may have left in the user's settings.
    // Tests that begin with no server at all, and those that compare the whole SERVERS entry,
    // depend on this.
    ostrell::Registry(ostrell::Hive::User).deleteKey(GuiSettingsKey({"Common"}));
    ostrell::Registry machine(ostrell::Hive::Machine);
    ASSERT_TRUE(machine.writeString(GuiSettingsKey({"Common", "Paths"}), "QVR", client_).ok());
    GuiLogon() = GuiLogonState();
  }
  void TearDown() override {
    // The order matters: the session is logged off while the peer still answers, and only then is
    // the peer stopped. The environment is ended last, and only when start() got as far as setting
    // started_.
    GuiLogoffAndFreeServers();
    GuiLogon() = GuiLogonState();
    peer_.reset();
    GuiSetMainWindowContext(nullptr, "", nullptr);
    if (started_) GuiTermClientEnvironment();
    GuiTest::TearDown();
  }

  // Starts the client environment with these arguments.
  void start(std::vector<std::string> args) {
    // The program name takes the first place, as in a real command line. It is inserted before any
    // pointer is taken, since inserting moves the strings and would leave earlier pointers stale.
    args.insert(args.begin(), "qvrgui32");
    argv_.clear();
    for (std::string& a : args) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    // The count passed is that of the strings; the closing null pointer in argv_ is not part of
    // it. For {"/S", "Peer"} the count is 3 and argv_ holds 4 entries.
    GuiSetCommandLine(static_cast<int>(args.size()), argv_.data());
    ScriptedAnswers quiet;
    ASSERT_TRUE(GuiInitClientEnvironment('C'));
    started_ = true;
    GuiSetMainWindowContext(parent(), "Ostrell Client", nullptr);
    // Clears the message flags after the environment is up, so that nothing set while it started
    // influences the boxes the test counts.
    GuiMsgFlags() = GuiMessageFlags();
  }

  // Writes a definition only. The server stays unknown to the client until list() names it, so a
  // test can choose the order of the servers independently of the order of the definitions.
  void defineLocal(const char* name, bool unified) {
    std::string section = GuiServerSection(name);
    GuiWriteProfileEntry(section.c_str(), "HOST", name, true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "1", true);
    GuiWriteProfileEntry(section.c_str(), "DIRECTORY", root_.c_str(), true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", unified ? "1" : "0", true);
  }
  // The peer serves the same archive directory as the local servers, so users and passwords are
  // the same on both ways in. It has to be running before the definition is written, because the
  // port stored is the one it reports.
  void definePeer() {
    peer_ = std::make_unique<ostrell::peer::ArchivePeer>(root_);
    std::string section = GuiServerSection(kPeer);
    GuiWriteProfileEntry(section.c_str(), "HOST", ostrell::peer::ArchivePeer::kHost, true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "0", true);
    GuiWriteProfileEntry(section.c_str(), "PORT", std::to_string(peer_->port()).c_str(), true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
  }
  // The order in the list counts: the first server is the one preselected in the dialog, and its
  // UNIFIED setting decides whether the client tries the integrated logon at start.
  void list(const char* servers) { GuiWriteProfileEntry("Servers", "SERVERS", servers, true); }

  // The null check comes first because there is no session before a logon or after a logoff. A
  // session that exists is still asked whether it is logged on.
  bool loggedOn() const { return GuiLogon().session != nullptr && QvrCs_IsLoggedOn(GuiLogon().session); }

  ostrell::test::TempDir tmp_;
  std::string root_, client_;
  std::unique_ptr<archive::ArchiveBuilder> builder_;
  std::unique_ptr<ostrell::peer::ArchivePeer> peer_;
  std::vector<char*> argv_;
  bool started_ = false;
};

TEST_F(LogonTest, SUAndPLogOnWithoutTheDialog) {
  defineLocal(kOther, false);
  defineLocal(kLocal, false);
  // The server asked for with /S stands second here, so its move to the front can be seen
  // afterwards.
  list("Other,Local Archive");
  start({"/S", kLocal, "/U", "CLERK1", "/P", "clerk1"});
  ScriptedAnswers boxes;
  ASSERT_TRUE(GuiRunLogonDialog(parent()));
  EXPECT_TRUE(boxes.asked().empty());
  EXPECT_TRUE(loggedOn());
  EXPECT_EQ(GuiLogon().serverName, kLocal);
  EXPECT_EQ(GuiLogon().directory, root_);
  EXPECT_EQ(GuiLogon().letter, 'L');
  EXPECT_EQ(GuiLogon().userId, "CLERK1");
  EXPECT_GT(GuiLogon().folderCount, 0);
  // An assertion that ends the test, because the next line reads element 0. Together with the
  // count being above 0 it guarantees that the element exists.
  ASSERT_EQ(GuiLogon().folderNames.size(), static_cast<size_t>(GuiLogon().folderCount));
  EXPECT_NE(GuiLogon().folderNames[0].name, nullptr);
  // The server used goes to the front; /S /U /P act once.
  EXPECT_EQ(common("Servers", "SERVERS"), "Local Archive,Other");
  EXPECT_EQ(ClientSwitches.serverSeen + ClientSwitches.userIdSeen + ClientSwitches.passwordSeen, 0);
  EXPECT_STREQ(ClientSwitches.password, "");

  GuiLogoffAndFreeServers();
  EXPECT_EQ(GuiLogon().session, nullptr);
  EXPECT_TRUE(GuiLogon().password.empty());
  EXPECT_TRUE(GuiServers().empty());
}

TEST_F(LogonTest, AnUnknownSShowsTheDialogWithTheFirstServerOrEndsADdeLogon) {
  defineLocal(kLocal, false);
  defineLocal(kOther, false);
  list("Local Archive,Other");
  start({"/S", "Nowhere", "/U", "CLERK1", "/P", "clerk1", "/C", "newpass1"});
  // -2 is neither a row nor the -1 that stands for no selection, so the value can only change to 0
  // if the callback ran and read the box.
  int selected = -2;
  std::string user;
  {
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CLogonDlg*>(d);
      EXPECT_NE(dialog, nullptr);
      if (dialog == nullptr) return kIdCancel;
      selected = dialog->getSelection(gui_ids::kControlServerBox);
      user = dialog->getText(gui_ids::kControlUserId);
      press(d, kIdCancel);
      return d->GetReturnCode();
    });
    EXPECT_FALSE(GuiRunLogonDialog(parent()));
    EXPECT_EQ(modal.count(), 1);
  }
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(user, "CLERK1");
  EXPECT_EQ(ClientSwitches.newPasswordSeen, 0) << "a new password applies to an automatic logon only";
  EXPECT_FALSE(loggedOn());

  // The DDE LOGON command with /R: no dialog, severity 9 reason 28 for the command.
  GuiCopyText(ClientSwitches.server, sizeof ClientSwitches.server, "Nowhere");
  // The switch is put back by hand, text and seen flag together, to imitate a command that arrives
  // after the command line was used up. The ExpectModal above is out of scope by now: this call
  // has to return without a dialog.
  ClientSwitches.serverSeen = 1;
  GuiLogon().ddeReturnsResult = true;
  EXPECT_FALSE(GuiRunLogonDialog(parent()));
  EXPECT_TRUE(GuiLogon().ddeResultStored);
  EXPECT_EQ(GuiLogon().ddeSeverity, 9u);
  EXPECT_EQ(GuiLogon().ddeReason, 28u);
}

TEST_F(LogonTest, ARefusedLogonShowsTheResultAndTheDialogStays) {
  defineLocal(kLocal, false);
  list("Local Archive");
  start({});
  // A single answer is enough: the wrong password raises one box, and the second attempt succeeds
  // without one. The count of 1 below checks both halves.
  ScriptedAnswers boxes({kIdOk});
  bool endedAfterRefusal = true;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CLogonDlg*>(d);
    if (dialog == nullptr) return kIdCancel;
    dialog->setText(gui_ids::kControlUserId, "CLERK1");
    dialog->setText(gui_ids::kControlPassword, "wrong");
    press(d, kIdOk);
    // Read between the two attempts, since the dialog has ended by the time the modal returns. The
    // variable starts as true so that a callback that never ran fails the test.
    endedAfterRefusal = dialog->ended();
    dialog->setText(gui_ids::kControlPassword, "clerk1");
    press(d, kIdOk);
    return d->GetReturnCode();
  });
  ASSERT_TRUE(GuiRunLogonDialog(parent()));
  EXPECT_FALSE(endedAfterRefusal);
  EXPECT_EQ(boxes.asked().size(), 1u);
  EXPECT_TRUE(loggedOn());
  EXPECT_EQ(GuiLogon().password, "clerk1");
}

TEST_F(LogonTest, ADdeLogonWithRLeavesTheRefusalForTheCommand) {
  defineLocal(kLocal, false);
  list("Local Archive");
  start({"/S", kLocal, "/U", "CLERK1", "/P", "wrong"});
  // Set after start() and before the logon runs. With it the refusal goes into the dde fields
  // instead of a box, which is why the scripted answers are empty and have to stay unasked.
  GuiLogon().ddeReturnsResult = true;
  ScriptedAnswers boxes;
  EXPECT_FALSE(GuiRunLogonDialog(parent()));
  EXPECT_TRUE(boxes.asked().empty()) << "the command answers; no box shows";
  EXPECT_TRUE(GuiLogon().ddeResultStored);
  EXPECT_NE(GuiLogon().ddeSeverity, 0u);
  EXPECT_FALSE(loggedOn());
}

TEST_F(LogonTest, DefiningTheFirstServerFromTheLogonDialog) {
  start({});
  ScriptedAnswers boxes;
  int selected = -2;
  bool armedAfterDefinition = false;
  ExpectModal modal([&](wxDialog* d) {
    if (auto* servers = dynamic_cast<CServerDlg*>(d)) {
      type(servers, gui_ids::kControlServerBox, kLocal);
      // The row is not the stored value: row 2 of the choice is the local archive, which the
      // settings keep as PROTOCOL "1", as checked at the end. The choice has to come before the
      // directory is filled in, because it is what brings that field up.
      choose(servers, gui_ids::kControlProtocol, 2, wxEVT_CHOICE);  // local archive
      EXPECT_TRUE(servers->item(gui_ids::kControlDirectory)->IsShown());
      servers->setText(gui_ids::kControlDirectory, root_);
      press(d, gui_ids::kControlAddServer);
      press(d, kIdOk);
      return d->GetReturnCode();
    }
    auto* logon = dynamic_cast<CLogonDlg*>(d);
    if (logon == nullptr) return kIdCancel;
    // Opens the server dialog inside this callback, so the same lambda is entered a second time
    // and takes the CServerDlg branch above. The press returns once that dialog has closed, which
    // makes the modal count 2 for this test.
    press(d, gui_ids::kControlServerDefinitions);
    selected = logon->getSelection(gui_ids::kControlServerBox);
    // Taken before the pending events run. The posted OK uses up the armed state, so a later look
    // would find it already cleared.
    armedAfterDefinition = GuiLogon().unifiedArmed;
    // The posted OK tries the unified logon, which a local archive refuses here.
    ostrell::test::processPending();
    EXPECT_FALSE(logon->ended());
    EXPECT_FALSE(GuiLogon().unifiedArmed);
    logon->setText(gui_ids::kControlUserId, "CLERK1");
    logon->setText(gui_ids::kControlPassword, "clerk1");
    press(d, kIdOk);
    return d->GetReturnCode();
  });
  ASSERT_TRUE(GuiRunLogonDialog(parent()));
  EXPECT_EQ(modal.count(), 2);
  EXPECT_EQ(selected, 0);
  EXPECT_TRUE(armedAfterDefinition);
  EXPECT_TRUE(boxes.asked().empty());
  EXPECT_EQ(common("@SRV@_Local Archive", "PROTOCOL"), "1");
  EXPECT_EQ(common("@SRV@_Local Archive", "UNIFIED"), "1");
  // Adding a server marks it as changed, as the server dialog test shows. By the time the logon
  // has gone through, the mark has to be gone again.
  EXPECT_FALSE(GuiServers()[0].addedOrChanged);
  EXPECT_TRUE(loggedOn());
}

TEST_F(LogonTest, NoServerSelectedGives19103) {
  // No list() call comes before this, so there is no server to select and the box is disabled. /X
  // with L takes away the logoff but leaves the password change allowed, and /Y disables the
  // button for the server definitions.
  start({"/Y", "/X", "L"});
  EXPECT_FALSE(GuiIsLogoffAllowed());
  EXPECT_TRUE(GuiIsPasswordChangeAllowed());
  ScriptedAnswers boxes({kIdOk});
  bool serverBoxEnabled = true;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CLogonDlg*>(d);
    if (dialog == nullptr) return kIdCancel;
    serverBoxEnabled = dialog->isEnabled(gui_ids::kControlServerBox);
    EXPECT_FALSE(dialog->isEnabled(gui_ids::kControlServerDefinitions)) << "/Y";
    press(d, kIdOk);
    EXPECT_FALSE(dialog->ended());
    press(d, kIdCancel);
    return d->GetReturnCode();
  });
  EXPECT_FALSE(GuiRunLogonDialog(parent()));
  EXPECT_FALSE(serverBoxEnabled);
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Select a server first."});
}

TEST_F(LogonTest, AUnifiedFirstServerTriesTheUsersOwnLogonFirst) {
  // The integrated logon of a local archive fails here (no token exchange),
  // so the dialog shows, without a box, and takes a user id and password.
  defineLocal(kLocal, true);
  list("Local Archive");
  start({});
  ScriptedAnswers boxes;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CLogonDlg*>(d);
    if (dialog == nullptr) return kIdCancel;
    EXPECT_FALSE(GuiLogon().unifiedArmed) << "the first attempt disarms the unified logon";
    dialog->setText(gui_ids::kControlUserId, "CLERK1");
    dialog->setText(gui_ids::kControlPassword, "clerk1");
    press(d, kIdOk);
    return d->GetReturnCode();
  });
  // Armed by start() already, because the first server listed is a unified one. The check has to
  // stand before the dialog runs, since the first attempt clears it.
  EXPECT_TRUE(GuiLogon().unifiedArmed);
  ASSERT_TRUE(GuiRunLogonDialog(parent()));
  EXPECT_EQ(modal.count(), 1);
  EXPECT_TRUE(boxes.asked().empty());
  EXPECT_TRUE(loggedOn());
  EXPECT_FALSE(GuiLogon().loggedOnUnified);

  // A time-out result of a session logged on otherwise does not arm it again.
  QvrResult timedOut{QVR_SEV_TIMED_OUT, QVR_REASON_TIMED_OUT, nullptr, 0, nullptr};
  ScriptedAnswers more({kIdOk});
  GuiShowResult(&timedOut);
  EXPECT_FALSE(GuiLogon().unifiedArmed);
  // Set by hand to stand in for a session that came in through the unified logon. The result shown
  // is the same as before, so this flag alone makes the difference between staying disarmed and
  // arming again.
  GuiLogon().loggedOnUnified = true;
  GuiShowResult(&timedOut);
  EXPECT_TRUE(GuiLogon().unifiedArmed);
}

TEST_F(LogonTest, AnExpiredPasswordRunsTheChangeDialogAndItsCancelLogsOff) {
  definePeer();
  list("Peer");
  start({"/S", kPeer, "/U", "VIEWER", "/P", "viewer"});
  std::vector<std::string> titles;
  // This callback sees two dialogs: the change dialog that the automatic logon brings up, then the
  // logon dialog after the cancel. The second change dialog goes to the nested ExpectModal, which
  // takes over while it is in scope, so titles ends with 2 entries and not 3.
  ExpectModal modal([&](wxDialog* d) {
    titles.push_back(d->GetTitle().utf8_str().data());
    if (dynamic_cast<CChangePasswordDlg*>(d) != nullptr) {
      EXPECT_TRUE(GuiLogon().passwordExpired);
      press(d, kIdCancel);
    } else if (auto* logon = dynamic_cast<CLogonDlg*>(d)) {
      EXPECT_FALSE(loggedOn()) << "cancelling the change logged off";
      // Log on again; this time the password is changed.
      logon->setText(gui_ids::kControlUserId, "VIEWER");
      logon->setText(gui_ids::kControlPassword, "viewer");
      ExpectModal change([&](wxDialog* c) {
        auto* dialog = dynamic_cast<CChangePasswordDlg*>(c);
        if (dialog == nullptr) return kIdCancel;
        dialog->setText(gui_ids::kControlOldPassword, "viewer");
        dialog->setText(gui_ids::kControlNewPassword, "newpass1");
        dialog->setText(gui_ids::kControlVerifyPassword, "newpass2");
        ScriptedAnswers mismatch({kIdOk});
        press(c, kIdOk);
        EXPECT_FALSE(dialog->ended()) << "a refused change keeps the dialog";
        EXPECT_EQ(mismatch.asked().size(), 1u);
        // Only the verify field is corrected. The dialog stayed open and the other two passwords
        // are still in it.
        dialog->setText(gui_ids::kControlVerifyPassword, "newpass1");
        press(c, kIdOk);
        return c->GetReturnCode();
      });
      press(d, kIdOk);
    }
    return d->GetReturnCode();
  });
  ASSERT_TRUE(GuiRunLogonDialog(parent()));
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0], "Password Expired - Choose a New Password");
  EXPECT_TRUE(loggedOn());
  EXPECT_EQ(GuiLogon().password, "newpass1");

  // The new password is the archive's now.
  QvrHandle* again = nullptr;
  // Logs on through the API with a session of its own, past the dialogs and the password the
  // client remembers, so that it is the peer's archive that accepts the new password. The handle
  // is closed whenever one was returned.
  QvrResult r = QvrCs_Logon(kPeer, ostrell::peer::ArchivePeer::kHost, "VIEWER", "newpass1", 'T', peer_->port(),
                            nullptr, &again);
  EXPECT_EQ(r.severity, static_cast<uint32_t>(QVR_SEV_OK));
  if (again != nullptr) QvrCs_Logoff(again, 0);
}

TEST_F(LogonTest, CChangesThePasswordAfterAnAutomaticLogon) {
  definePeer();
  list("Peer");
  // /C only takes effect along with a complete /S, /U and /P. VIEWER would not do here: an expired
  // password brings up the change dialog, while CLERK1 gets in without one.
  start({"/S", kPeer, "/U", "CLERK1", "/P", "clerk1", "/C", "newpass1"});
  ScriptedAnswers boxes;
  ASSERT_TRUE(GuiRunLogonDialog(parent()));
  EXPECT_TRUE(boxes.asked().empty());
  EXPECT_EQ(GuiLogon().password, "newpass1");
  EXPECT_EQ(ClientSwitches.newPasswordSeen, 0);
  EXPECT_STREQ(ClientSwitches.newPassword, "");
  QvrHandle* again = nullptr;
  QvrResult r = QvrCs_Logon(kPeer, ostrell::peer::ArchivePeer::kHost, "CLERK1", "clerk1", 'T', peer_->port(),
                            nullptr, &again);
  EXPECT_NE(r.severity, static_cast<uint32_t>(QVR_SEV_OK)) << "the old password no longer logs on";
  if (again != nullptr) QvrCs_Logoff(again, 0);
}

TEST_F(LogonTest, TheServerDialogAddsUpdatesAndDeletes) {
  defineLocal(kLocal, false);
  defineLocal(kOther, false);
  list("Local Archive,Other");
  start({});
  // The dialog is built directly here, without a logon dialog before it, so the test loads the
  // server list itself.
  GuiLoadServerList();
  ScriptedAnswers boxes({kIdOk});
  CServerDlg dialog(parent(), kLocal);
  ASSERT_TRUE(dialog.create());
  EXPECT_EQ(dialog.selected(), 0);
  EXPECT_FALSE(dialog.item(gui_ids::kControlPort)->IsShown()) << "a local archive has a directory, no port";
  EXPECT_TRUE(dialog.item(gui_ids::kControlDirectory)->IsShown());
  EXPECT_EQ(dialog.getText(gui_ids::kControlDirectory), root_);
  EXPECT_FALSE(dialog.isEnabled(gui_ids::kControlAddServer));
  EXPECT_TRUE(dialog.isEnabled(gui_ids::kControlUpdateServer));

  // A new name: the host follows it up to a blank; TCP/IP shows the port.
  type(&dialog, gui_ids::kControlServerBox, "archive2 main");
  // The name typed matches no server, so the selection drops to -1. That turns the buttons round:
  // Add becomes available and Delete does not, the reverse of what a listed name gives.
  EXPECT_EQ(dialog.selected(), -1);
  EXPECT_EQ(dialog.getText(gui_ids::kControlHost), "archive2");
  EXPECT_TRUE(dialog.item(gui_ids::kControlPort)->IsShown());
  EXPECT_TRUE(dialog.isEnabled(gui_ids::kControlAddServer));
  EXPECT_FALSE(dialog.isEnabled(gui_ids::kControlDeleteServer));
  // A blank typed into the host is taken back.
  type(&dialog, gui_ids::kControlHost, "archive2 x");
  EXPECT_EQ(dialog.getText(gui_ids::kControlHost), "archive2");

  // A port that is not digits: 19101, nothing stored.
  dialog.setText(gui_ids::kControlPort, "14x5");
  press(&dialog, gui_ids::kControlAddServer);
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"The port must be a number."});
  EXPECT_EQ(GuiServers().size(), 2u);
  EXPECT_EQ(common("Servers", "SERVERS"), "Local Archive,Other");

  dialog.setText(gui_ids::kControlPort, "1445");
  press(&dialog, gui_ids::kControlAddServer);
  EXPECT_EQ(common("Servers", "SERVERS"), "archive2 main,Local Archive,Other");
  EXPECT_EQ(common("@SRV@_archive2 main", "PORT"), "1445");
  EXPECT_EQ(common("@SRV@_archive2 main", "HOST"), "archive2");
  EXPECT_EQ(dialog.selected(), 0);
  EXPECT_TRUE(GuiServers()[0].addedOrChanged);

  // An update moves the server to the front and rewrites its definition.
  choose(&dialog, gui_ids::kControlServerBox, 2, wxEVT_COMBOBOX);
  EXPECT_EQ(dialog.getText(gui_ids::kControlServerBox), kOther);
  dialog.setCheck(gui_ids::kControlUnified, false);
  press(&dialog, gui_ids::kControlUpdateServer);
  EXPECT_EQ(common("Servers", "SERVERS"), "Other,archive2 main,Local Archive");
  EXPECT_EQ(common("@SRV@_Other", "UNIFIED"), "0");
  EXPECT_EQ(common("@SRV@_Other", "DIRECTORY"), root_);
  EXPECT_EQ(GuiServers().size(), 3u);

  // Changed fields ask before OK closes; No keeps the dialog.
  dialog.setText(gui_ids::kControlDirectory, "/elsewhere");
  // The answer scripted at the start was used up by the box about the port, so the question about
  // unsaved changes needs its own. It has to be pushed before OK is pressed.
  boxes.push(kIdNo);
  press(&dialog, kIdOk);
  EXPECT_FALSE(dialog.ended());
  EXPECT_EQ(boxes.texts().back(),
            "The server definition has changes that are not saved. Close without saving them?");

  // Deleting the first server leaves no leading ',' and selects the next.
  dialog.setText(gui_ids::kControlDirectory, root_);
  press(&dialog, gui_ids::kControlDeleteServer);
  EXPECT_EQ(common("Servers", "SERVERS"), "archive2 main,Local Archive");
  EXPECT_EQ(common("@SRV@_Other", "HOST"), std::nullopt);
  EXPECT_EQ(dialog.getText(gui_ids::kControlServerBox), "archive2 main");
  // OK closes without a question this time: the fields show the stored definition of the server
  // now selected, and no further answer is scripted.
  press(&dialog, kIdOk);
  EXPECT_TRUE(dialog.ended());
}

// An archive folder past 255 characters is the one logged on to, whether its
// definition was read from the settings or typed to the directory field's
// 256 characters; cut short it named no archive, and the logon failed with a
// message about the user id and password.
TEST_F(LogonTest, ALongArchiveFolderIsLoggedOnToWhole) {
  // A path of exactly `length` characters that leads to the archive.
  auto archiveAt = [&](size_t length) {
    std::filesystem::path path = tmp_ / ("long" + std::to_string(length));
    std::filesystem::create_directories(path);
    // Each round adds a separator and 100 characters, 101 in all. From a base of 40 and a length
    // of 300 the path grows to 141 and 242, then 58 are left: one separator and 57 times 'y'. The
    // base has to be shorter than the length, as the subtraction is unsigned.
    while (length - path.string().size() > 101) {
      path /= std::string(100, 'x');
      std::filesystem::create_directory(path);
    }
    path /= std::string(length - path.string().size() - 1, 'y');
    // The last part is a link to the real archive, so the long path opens the same files without a
    // copy. The parts stay at 100 characters or fewer, because file systems commonly limit a
    // single name to 255.
    std::filesystem::create_directory_symlink(root_, path);
    EXPECT_EQ(path.string().size(), length);
    return path.string();
  };
  const std::string read = archiveAt(300);
  defineLocal(kLocal, false);
  // Replaces the short directory that defineLocal has just written. This first half covers a path
  // read from the settings, the second half one typed into the dialog.
  GuiWriteProfileEntry(GuiServerSection(kLocal).c_str(), "DIRECTORY", read.c_str(), true);
  list(kLocal);
  start({"/S", kLocal, "/U", "CLERK1", "/P", "clerk1"});
  {
    ScriptedAnswers boxes;
    ASSERT_TRUE(GuiRunLogonDialog(parent())) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
    EXPECT_TRUE(boxes.asked().empty());
  }
  EXPECT_EQ(GuiLogon().directory, read);
  // Ends the session and drops the loaded servers, so that the second logon starts from the
  // settings. The switches were used up by the first one, which is why a dialog shows this time.
  GuiLogoffAndFreeServers();

  const std::string typed = archiveAt(256);
  ScriptedAnswers boxes;
  ExpectModal modal([&](wxDialog* d) {
    if (auto* servers = dynamic_cast<CServerDlg*>(d)) {
      servers->setText(gui_ids::kControlDirectory, typed);
      press(d, gui_ids::kControlUpdateServer);
      press(d, kIdOk);
      return d->GetReturnCode();
    }
    auto* logon = dynamic_cast<CLogonDlg*>(d);
    if (logon == nullptr) return kIdCancel;
    press(d, gui_ids::kControlServerDefinitions);
    logon->setText(gui_ids::kControlUserId, "CLERK1");
    logon->setText(gui_ids::kControlPassword, "clerk1");
    press(d, kIdOk);
    return d->GetReturnCode();
  });
  ASSERT_TRUE(GuiRunLogonDialog(parent())) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
  EXPECT_TRUE(boxes.asked().empty());
  EXPECT_EQ(common(GuiServerSection(kLocal).c_str(), "DIRECTORY"), typed);
  EXPECT_EQ(GuiLogon().directory, typed);
}

TEST_F(LogonTest, LogonToOneServer) {
  defineLocal(kLocal, false);
  defineLocal(kOther, true);
  list("Other,Local Archive");
  start({});
  // A name that is not on the list is refused outright. No ExpectModal is in place yet, since no
  // dialog is due.
  EXPECT_FALSE(GuiLogonToServer(parent(), "Gone", true));
  std::string title;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<COneServerLogonDlg*>(d);
    if (dialog == nullptr) return kIdCancel;
    title = d->GetTitle().utf8_str().data();
    dialog->setText(gui_ids::kControlUserId, "CLERK1");
    dialog->setText(gui_ids::kControlPassword, "clerk1");
    press(d, kIdOk);
    return d->GetReturnCode();
  });
  ASSERT_TRUE(GuiLogonToServer(parent(), kLocal, true));
  EXPECT_EQ(title, "Logon to Local Archive");
  EXPECT_TRUE(loggedOn());
  EXPECT_EQ(GuiLogon().serverName, kLocal);
  EXPECT_EQ(common("Servers", "SERVERS"), "Local Archive,Other");
  EXPECT_STREQ(ClientSwitches.server, "");

  // With /U and /P put there (as a DDE command does) no dialog shows.
  GuiLogoffSession();
  GuiCopyText(ClientSwitches.userId, sizeof ClientSwitches.userId, "CLERK1");
  GuiCopyText(ClientSwitches.password, sizeof ClientSwitches.password, "clerk1");
  EXPECT_TRUE(GuiLogonToServer(parent(), kOther, false));
  // The modal object is still in scope and counts from its creation, so the count staying at 1
  // shows that the second logon raised no dialog.
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(GuiLogon().serverName, kOther);
  EXPECT_STREQ(ClientSwitches.password, "");
}

TEST_F(LogonTest, AnExpiredPasswordInTheOneServerLogonLogsOffWhenTheChangeIsCancelled) {
  definePeer();
  list("Peer");
  start({});
  int changes = 0, logons = 0;
  // The user id and password put into the switches lead straight to an automatic logon, and the
  // expired password to the change dialog. Its cancel logs off and brings up the logon dialog, and
  // cancelling that makes the call return false. Each of the two has to appear once.
  ExpectModal modal([&](wxDialog* d) {
    if (dynamic_cast<CChangePasswordDlg*>(d) != nullptr) {
      ++changes;
      press(d, kIdCancel);
    } else if (dynamic_cast<COneServerLogonDlg*>(d) != nullptr) {
      ++logons;
      EXPECT_FALSE(loggedOn()) << "the cancelled change logged off";
      press(d, kIdCancel);
    }
    return d->GetReturnCode();
  });
  GuiCopyText(ClientSwitches.userId, sizeof ClientSwitches.userId, "VIEWER");
  GuiCopyText(ClientSwitches.password, sizeof ClientSwitches.password, "viewer");
  EXPECT_FALSE(GuiLogonToServer(parent(), kPeer, true));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(logons, 1);
  EXPECT_EQ(GuiLogon().session, nullptr);
}

// Pictures of the three dialogs, for a developer to look at: saved in
// OSTRELL_SCREENSHOT_DIR when it is set, else in the test's own folder.
TEST_F(LogonTest, TheDialogsCanBeSnapshot) {
  defineLocal(kLocal, false);
  list("Local Archive");
  start({});
  GuiLoadServerList();
  const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR");
  fs::path folder = dir != nullptr ? fs::path(dir) : tmp_.path();
  auto shoot = [&](ostrell::ui::Dialog& dialog, const char* file) {
    dialog.Show();
    dialog.Update();
    // The display paints the window a moment after it is mapped; a
    // developer's run (the folder named) leaves each window up a while.
    for (int i = 0; i < (dir != nullptr ? 150 : 30); ++i) {
      wxTheApp->Yield(true);
      // 150 rounds of 10 ms keep a window up for about 1.5 seconds in a developer's run, 30 rounds
      // for about 0.3 seconds otherwise.
      wxMilliSleep(10);
    }
    // A snapshot that cannot be taken does not fail the test; only a picture that was saved has to
    // have content.
    if (ostrell::test::snapshotWindow(&dialog, folder / file)) {
      EXPECT_GT(fs::file_size(folder / file), 0u);
    }
    dialog.Hide();
    for (int i = 0; i < 10; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
  };
  {
    CLogonDlg logon(parent());
    GuiLogon().unifiedArmed = false;
    ASSERT_TRUE(logon.create());
    logon.setText(gui_ids::kControlUserId, "CLERK1");
    logon.setText(gui_ids::kControlPassword, "clerk1");
    shoot(logon, "logon-18102.png");
  }
  {
    CServerDlg servers(parent(), kLocal);
    ASSERT_TRUE(servers.create());
    shoot(servers, "servers-18103.png");
    // An unlisted name switches the dialog to the TCP/IP fields, so the same dialog gives a second
    // picture with the port in place of the directory.
    type(&servers, gui_ids::kControlServerBox, "archive2");
    shoot(servers, "servers-18103-tcp.png");
  }
  {
    CChangePasswordDlg change(parent(), true);
    ASSERT_TRUE(change.create());
    shoot(change, "password-18104.png");
  }
}

}  // namespace
