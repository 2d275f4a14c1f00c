// The server tree's own commands in the administration client, under a
// display: server definitions added, changed and removed from the tree, the
// System Parameters dialog, the initialisation of a local server's tables,
// the two context menus and the tree's keys.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/change_report.h"
#include "tav/admin/delete_dialog.h"
#include "tav/admin/report_state.h"
#include "tav/admin/sheet_modes.h"
#include "tav/admin/storage_set_dialog.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/printer_sheet.h"
#include "tav/admin/server_defs.h"
#include "tav/admin/search_dialogs.h"
#include "tav/admin/user_group_search.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sys_parms_dialog.h"
#include "tav/admin/sys_parms_requests.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/server_records.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/admin_client_test.h"

namespace {

using adm_test::kCommon;
using adm_test::idle;

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::ExpectModal;
using ostrell::test::TempDir;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;


// Reads the whole file in binary mode, so carriage returns and other bytes reach the caller as
// they are on disk. A file that cannot be opened gives an empty string, the same as an empty file,
// so a check that some text is absent says more when it stands beside one for text that must be
// there.
std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fixture with one local archive, defined as Fixture, in the temporary folder. A test writes
// further definitions with defineLocal(), defineUnified() or addRemote() and names them with
// servers() before it calls start(). The helpers below read back the three places a change shows:
// the registry through common(), the tree through serverItems() and the object list through
// listed().
class ServerCommandsTest : public adm_test::AdminClientTest {
 protected:
  // The base set-up runs first, because dir_ comes from the base class and is used at once. The
  // archive is written to disk before its definition and the server list name it.
  void SetUp() override {
    AdminClientTest::SetUp();
    archive::ArchiveBuilder(archive::standardArchive()).write(dir_ / "archive");
    defineLocal("Fixture", dir_ / "archive");
    servers("Fixture");
  }
  // AdmTrackMenu() and AdmSysParms() are shared by the whole process. A menu hook set by a test
  // captures that test's locals by reference, so both are put back to their defaults here before
  // the next test could call into a frame that is gone.
  void TearDown() override {
    AdmTrackMenu() = {};
    AdmSysParms() = AdmSysParmsRequests();
    AdminClientTest::TearDown();
  }

  // A unified-logon server on an address nobody serves, known by its network name.
  static void defineUnified(const std::string& name, const std::string& networkName) {
    // The key is the same one the server dialog writes, "@SRV@_" and the name under the common
    // key; defineUnified("Third", "ARCH02") fills "@SRV@_Third". Numbers are stored as strings
    // here, which is why the tests compare the port with "1445" and not with a number.
    const std::string key = kCommon + "\\@SRV@_" + name;
    Registry user(Hive::User);
    user.writeString(key, "HOST", "archive.example");
    user.writeString(key, "PROTOCOL", "0");
    user.writeString(key, "PORT", "1445");
    user.writeString(key, "UNCNAME", networkName);
    user.writeString(key, "UNIFIED", "1");
  }
  // An absent value comes back as an empty optional, not as an empty string. That lets a test tell
  // a removed definition from one whose value was merely blanked.
  static std::optional<std::string> common(const std::string& key, const char* name) {
    return Registry(Hive::User).readString(kCommon + "\\" + key, name);
  }

  wxTreeCtrl* treeCtrl() const { return tree()->treeControl(); }
  // A fatal assertion leaves just this function, not the test that called it; the caller goes on
  // with the old selection. The pending events are run before the return, so the command states a
  // test reads next belong to the new selection.
  void select(wxTreeItemId item) {
    ASSERT_TRUE(item.IsOk());
    treeCtrl()->SelectItem(item);
    ostrell::test::processPending();
  }
  // Walks the root's direct children in the order they are shown. The cookie carries the position
  // from GetFirstChild to GetNextChild, so both calls must share the same one. The result is
  // compared with an ordered list, so a server inserted in the wrong place fails as well as a
  // missing one.
  std::vector<std::string> serverItems() const {
    std::vector<std::string> out;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = treeCtrl()->GetFirstChild(tree()->rootItem(), cookie); c.IsOk();
         c = treeCtrl()->GetNextChild(tree()->rootItem(), cookie))
      out.push_back(treeCtrl()->GetItemText(c).utf8_string());
    return out;
  }
  // Asks the frame's command table, where run() sends the command without looking at its state. A
  // test that depends on a command being live therefore asserts enabled() before it calls run().
  bool enabled(int command) { return frame()->commands().isEnabled(command); }
  void run(int command) { ostrell::ui::sendCommandEvent(frame(), command); }

  // A remote server on the archive peer, with printers of the three kinds.
  void addRemote() {
    // The peer has to be running before the definition is written, because the definition needs
    // the port it listens on. Calling this before start() lets the client find both servers in the
    // list when it comes up.
    startPeer(archive::standardArchive());
    peer_->servePrinters();
    // Builds a zeroed record and fills it with bounded copies, so each text ends in a null byte
    // even if it is cut to its field. The kind letter is what the search and sheet tests tell
    // printers apart by.
    auto printer = [this](uint32_t pid, const char* name, const char* description, const char* queue, char kind) {
      QvrPrinterInfo p{};
      p.pid = pid;
      std::snprintf(p.name, sizeof p.name, "%s", name);
      std::snprintf(p.description, sizeof p.description, "%s", description);
      std::snprintf(p.destination, sizeof p.destination, "%s", queue);
      p.kind = kind;
      peer_->addPrinter(p);
    };
    printer(71, "Hall laser", "Second floor", "q2", 'P');
    printer(72, "Hall fax", "Second floor", "fx", 'F');
    printer(73, "Info board", "Lobby", "q9", 'I');
    // servers() is given both names again, because the list the set-up wrote held Fixture alone.
    defineRemote("Remote", peer_->port());
    servers("Fixture,Remote");
  }
  // Returns the names in row order, so comparing it with a literal list checks the sort of the
  // object list along with its contents.
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    CAdminListView* list = CAdminListView::Instance();
    for (int i = 0; i < list->rowCount(); ++i) out.push_back(list->row(i).name);
    return out;
  }
};

// ---- Server definitions ------------------------------------------------------------

// New with the root selected: each refused field keeps the dialog up with its
// message, and the accepted definition becomes a server item and the head of
// the saved list.
TEST_F(ServerCommandsTest, NewAtTheRootRefusesBadFieldsThenAddsTheServer) {
  ASSERT_TRUE(start());
  // New depends on the selected item: at the root it defines a server, while on a category it
  // creates an object of that category, as the later tests of the same command show.
  select(tree()->rootItem());
  ASSERT_TRUE(enabled(adm_ids::kCmdNew));
  EXPECT_EQ(frame()->GetMenuBar()->FindItem(adm_ids::kCmdNew)->GetItemLabelText().utf8_string(), "New Server...");

  // One attempt at filling the dialog. Each row is wrong in a single respect, so the message that
  // comes back can be tied to one check: with "12a" as the port, for example, the name and the
  // host are both acceptable.
  struct Step {
    const char* name;
    int protocolRow;  // 0 TCP/IP, 2 local
    const char* host;
    const char* port;
    const char* message;  // empty: stored
  } steps[] = {
      {"", 0, "h", "1", "Type a name for the server."},
      {"Fixture", 0, "h", "1", "A server of that name is defined already."},
      {"Remote", 0, "", "1", "Type the host name of the server."},
      {"Remote", 2, "", "", "Type the host name of the server."},  // a local server needs one too
      {"Remote", 0, "h", "12a", "The port must be a number."},
  };
  // Stands in for the message boxes: it supplies the button for a box and records the box's text.
  // An answer is pushed before each refused attempt, since the box comes up while SaveEntry() is
  // still running.
  ScriptedAnswers answers;
  int modal = 0;
  ExpectModal dialog([&](wxDialog* d) {
    ++modal;
    auto* dlg = dynamic_cast<CAdmServerDlg*>(d);
    // A null dialog is handled with an expectation and a return, because this handler must give
    // back a button id and a fatal assertion would return without one.
    EXPECT_NE(dlg, nullptr);
    if (dlg == nullptr) return kIdCancel;
    EXPECT_EQ(d->GetTitle().utf8_string(), "Add Server Definition");
    EXPECT_TRUE(dlg->isEnabled(adm_ids::kServerName));
    for (const Step& s : steps) {
      answers.push(kIdOk);
      dlg->setText(adm_ids::kServerName, s.name);
      dlg->setSelection(adm_ids::kServerProtocol, s.protocolRow);
      dlg->setText(adm_ids::kServerHost, s.host);
      // The port is filled for TCP/IP alone; a local definition is refused for its missing host
      // without a port being given.
      if (s.protocolRow == 0) dlg->setText(adm_ids::kServerPort, s.port);
      // SaveEntry() is called directly and returns false for a refused field, which leaves the
      // dialog open. The same dialog object thus takes the five bad rows and then the good one.
      EXPECT_FALSE(dlg->SaveEntry()) << s.name << "/" << s.host << "/" << s.port;
      EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(), s.message);
    }
    // A host with a blank in it is taken back as it is typed.
    auto* host = dynamic_cast<wxTextCtrl*>(dlg->item(adm_ids::kServerHost));
    // SetValue sends a text event, as typing would, so the field's handler sees both values. It
    // accepts the first and, on the second with its blank, puts the first one back.
    host->SetValue("archive.example");
    host->SetValue("archive example");
    EXPECT_EQ(dlg->getText(adm_ids::kServerHost), "archive.example");
    // A name differing from one already there only in letter case is another server.
    dlg->setText(adm_ids::kServerName, "FIXTURE");
    // The port still holds "12a" from the last refused row, so it has to be cleared for the save
    // to succeed. The protocol left by that row, TCP/IP, is the one the definition is stored with.
    dlg->setText(adm_ids::kServerPort, "");
    EXPECT_TRUE(dlg->SaveEntry());
    return kIdOk;
  });
  run(adm_ids::kCmdNew);
  // One dialog served the refusals and the final save; a count of two would mean that a refusal
  // had closed it and opened another.
  EXPECT_EQ(modal, 1);
  // The two orders differ: the tree shows the new server after Fixture, while the saved list,
  // checked below, has it in front.
  EXPECT_EQ(serverItems(), (std::vector<std::string>{"Fixture", "FIXTURE"}));
  EXPECT_NE(tree()->FindNode("FIXTURE"), nullptr);
  EXPECT_EQ(common("Servers", "SERVERS"), "FIXTURE,Fixture");
  EXPECT_EQ(common("@SRV@_FIXTURE", "HOST"), "archive.example");
  EXPECT_EQ(common("@SRV@_FIXTURE", "PORT"), "0");  // an empty port is port 0
}

// Edits the same definition twice. The first edit changes the port of a TCP/IP server and must
// leave its network name alone; the second turns it into a local server, which has no use for a
// network name, so the name must go.
TEST_F(ServerCommandsTest, UpdatingAServerKeepsItsNetworkNameUnlessItBecomesLocal) {
  defineUnified("Remote", "ARCH01");
  servers("Fixture,Remote");
  ASSERT_TRUE(start());
  // Opens the update dialog on Remote, applies the caller's change and saves. Each call opens a
  // new dialog, so the second edit starts from what the first one stored. The expectation lives
  // inside the call, which makes its count the number of dialogs for that edit alone.
  auto edit = [&](std::function<void(CAdmServerDlg*)> change) {
    ExpectModal dialog([&](wxDialog* d) {
      auto* dlg = dynamic_cast<CAdmServerDlg*>(d);
      if (dlg == nullptr) return kIdCancel;
      EXPECT_EQ(d->GetTitle().utf8_string(), "Update Server Definition");
      // The name is the definition's key.
      EXPECT_FALSE(dlg->isEnabled(adm_ids::kServerName));
      EXPECT_EQ(dlg->getText(adm_ids::kServerName), "Remote");
      change(dlg);
      EXPECT_TRUE(dlg->SaveEntry());
      return kIdOk;
    });
    select(tree()->findServerItem("Remote"));
    ASSERT_TRUE(enabled(adm_ids::kCmdUpdateServer));
    run(adm_ids::kCmdUpdateServer);
    EXPECT_EQ(dialog.count(), 1);
  };
  // The fields show what defineUnified() wrote, which proves that the dialog was filled from the
  // registry before one value is changed.
  edit([](CAdmServerDlg* d) {
    EXPECT_EQ(d->getText(adm_ids::kServerHost), "archive.example");
    EXPECT_EQ(d->getText(adm_ids::kServerPort), "1445");
    EXPECT_TRUE(d->getCheck(adm_ids::kServerUnified));
    d->setText(adm_ids::kServerPort, "1500");
  });
  EXPECT_EQ(common("@SRV@_Remote", "PORT"), "1500");
  EXPECT_EQ(common("@SRV@_Remote", "UNCNAME"), "ARCH01");
  edit([&](CAdmServerDlg* d) {
    // Setting the selection from code sends no event, so the choice event is sent by hand. The
    // dialog swaps the port field for the directory field in its handler for that event.
    d->setSelection(adm_ids::kServerProtocol, 2);
    wxCommandEvent changed(wxEVT_CHOICE, adm_ids::kServerProtocol);
    d->GetEventHandler()->ProcessEvent(changed);
    EXPECT_FALSE(d->item(adm_ids::kServerPort)->IsShown());
    EXPECT_TRUE(d->item(adm_ids::kServerDirectory)->IsShown());
    d->setText(adm_ids::kServerDirectory, (dir_ / "archive").string());
  });
  // The stored number is not the row number: row 2 of the choice, local, is written as "1", while
  // TCP/IP at row 0 is "0". Code that reads or writes PROTOCOL must not take one for the other.
  EXPECT_EQ(common("@SRV@_Remote", "PROTOCOL"), "1");
  EXPECT_EQ(common("@SRV@_Remote", "DIRECTORY"), (dir_ / "archive").string());
  // Both a removed value and an empty one pass here; what counts is that ARCH01 is no longer
  // stored.
  EXPECT_FALSE(common("@SRV@_Remote", "UNCNAME").value_or("").size());
  // The tree shows the same servers.
  EXPECT_EQ(serverItems(), (std::vector<std::string>{"Fixture", "Remote"}));
}

// The Delete key on a server item asks first; No keeps everything, Yes
// removes the item, the definition key and the name from SERVERS alone.
TEST_F(ServerCommandsTest, TheDeleteKeyRemovesAServerAfterAskingByKeysAndClicks) {
  defineUnified("Remote", "ARCH01");
  defineUnified("Third", "ARCH02");
  servers("Fixture,Remote,Third");
  ASSERT_TRUE(start());
  // The window must be on screen and in front, because typeKeysHeld() below sends its keys to the
  // tree as a user would.
  frame()->Show();
  frame()->Raise();
  idle(300);
  select(tree()->findServerItem("Remote"));
  // A definition the deletion must not rewrite.
  Registry(Hive::User).writeString(kCommon + "\\@SRV@_Third", "HOST", "untouched");
  {
    // The script sits in a block of its own, so the answer No is gone before the next one starts
    // and the single text recorded can belong to this key press alone.
    ScriptedAnswers answers({kIdNo});
    ASSERT_TRUE(ostrell::test::typeKeysHeld(treeCtrl(), {WXK_DELETE}));
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_EQ(answers.texts()[0], "Remove Remote?");
    EXPECT_EQ(serverItems(), (std::vector<std::string>{"Fixture", "Remote", "Third"}));
  }
  {
    ScriptedAnswers answers({kIdYes});
    ASSERT_TRUE(ostrell::test::typeKeysHeld(treeCtrl(), {WXK_DELETE}));
    EXPECT_EQ(answers.texts().size(), 1u);
  }
  EXPECT_EQ(serverItems(), (std::vector<std::string>{"Fixture", "Third"}));
  EXPECT_EQ(tree()->FindNode("Remote"), nullptr);
  // The key itself is gone, not just its name in the list; a definition left behind would come
  // back if the name were added again.
  EXPECT_FALSE(common("@SRV@_Remote", "HOST").has_value());
  EXPECT_EQ(common("Servers", "SERVERS"), "Fixture,Third");
  // The value was written behind the client's back after start(). Had the deletion saved the
  // remaining definitions from memory, "archive.example" would have replaced it.
  EXPECT_EQ(common("@SRV@_Third", "HOST"), "untouched");
  // On a category item the key only beeps.
  ASSERT_TRUE(logon("Fixture"));
  // The key goes to the tree in both cases, so what it does depends on the kind of the selected
  // item. A category under the logged-on server is chosen, and an empty script shows that no
  // question was asked.
  select(tree()->findChild(tree()->findServerItem("Fixture"), kAdmUsers));
  ScriptedAnswers none;
  ASSERT_TRUE(ostrell::test::typeKeysHeld(treeCtrl(), {WXK_DELETE}));
  EXPECT_TRUE(none.texts().empty());
  // Delete Server is grey for the logged-on server, live for another.
  select(tree()->findServerItem("Fixture"));
  // A server with a session cannot be removed from under it. Third has no session, so the same
  // command is live there, which shows that the state follows the selection.
  EXPECT_FALSE(enabled(adm_ids::kCmdDeleteServer));
  select(tree()->findServerItem("Third"));
  EXPECT_TRUE(enabled(adm_ids::kCmdDeleteServer));
}

// In the open File menu D chooses Delete Server and S Server Definition at
// once, where the two shared D and the key only moved between them.
TEST_F(ServerCommandsTest, TheFileMenusServerEntriesAnswerTheirLettersByKeysAndClicks) {
  defineUnified("Remote", "ARCH01");
  servers("Fixture,Remote");
  ASSERT_TRUE(start());
  frame()->Show();
  frame()->Raise();
  idle(300);
  // Delete Server and Server Definition act on the selected item, so Remote is selected before the
  // menu is opened; its name in the question proves which server they took.
  select(tree()->findServerItem("Remote"));
  treeCtrl()->SetFocus();
  const wxRect r = treeCtrl()->GetScreenRect();
  wxUIActionSimulator().MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
  idle(100);
  // Opens the File menu with Alt+F and presses one letter. A letter that belongs to a single entry
  // runs it at once; a shared one would just move the highlight and leave no question or dialog to
  // be found. The waits give the menu time to open and the command time to run.
  const auto fileMenu = [](int letter) {
    wxUIActionSimulator().Char('f', wxMOD_ALT);
    idle(300);
    wxUIActionSimulator().Char(letter);
    idle(300);
  };
  {
    // The answer is No, so that Remote is still there for the second half, which opens its
    // definition.
    ScriptedAnswers answers({kIdNo});
    fileMenu('d');
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_EQ(answers.texts()[0], "Remove Remote?");
  }
  ExpectModal definition([](wxDialog* d) {
    EXPECT_EQ(d->GetTitle().utf8_string(), "Update Server Definition");
    return kIdCancel;
  });
  fileMenu('s');
  EXPECT_EQ(definition.count(), 1);
  // No to the question and Cancel in the dialog must both leave the tree as it was.
  EXPECT_EQ(serverItems(), (std::vector<std::string>{"Fixture", "Remote"}));
}

// ---- System parameters ---------------------------------------------------------------

TEST_F(ServerCommandsTest, SystemParametersShowCheckAndWriteTheServersValues) {
  ASSERT_TRUE(start());
  select(tree()->findServerItem("Fixture"));
  // The parameters are read from the server through a session, so the command is grey until the
  // logon below.
  EXPECT_FALSE(enabled(adm_ids::kCmdSystemParameters));
  ASSERT_TRUE(logon("Fixture"));
  select(tree()->findServerItem("Fixture"));
  ASSERT_TRUE(enabled(adm_ids::kCmdSystemParameters));

  // In field order: password expiry 0, minimum length 0, time-out 150 seconds, system log mask
  // 0x13, exit log mask 0x1 and the case bits 0x2. The values are picked so that the dialog has to
  // show a default, a none, a rounded number and mixed tick boxes.
  QvrSystemParms stored{0, 0, 150, 0x13, 0x1, 0x2};
  QvrSystemParms* written = nullptr;
  static QvrSystemParms* sStored;
  static QvrSystemParms** sWritten;
  sStored = &stored;
  sWritten = &written;
  static QvrSystemParms copy;
  AdmSysParms().get = [](QvrSession*, QvrSystemParms** out) -> QvrReqRc {
    *out = static_cast<QvrSystemParms*>(std::calloc(1, sizeof(QvrSystemParms)));
    **out = *sStored;
    // The block comes from calloc and nothing in the test frees it; it passes to the caller with
    // the pointer. Each query gets its own copy, so what the dialog does to it cannot alter the
    // stored values.
    return QVR_RC_OK;
  };
  // Copies the record, because it belongs to the caller and may be gone by the time the test looks
  // at it. The pointer turning from null to the copy is the sign that an update was sent.
  AdmSysParms().update = [](QvrSession*, QvrSystemParms* parms) -> QvrReqRc {
    copy = *parms;
    *sWritten = &copy;
    return QVR_RC_OK;
  };

  // One refused entry: the radio button that brings the field into use, the field, the text and
  // the message. The numbers lie just outside the ranges: 366 against 365, 21 against 20 and 1441
  // against 1440.
  struct Bad {
    int radio, field;
    const char* text;
    const char* message;
  } bad[] = {
      {adm_ids::kParmExpiryDays, adm_ids::kParmDays, "", "Type the number of days after which a password expires."},
      {adm_ids::kParmExpiryDays, adm_ids::kParmDays, "366", "The number of days must be a whole number from 1 to 365."},
      {adm_ids::kParmExpiryDays, adm_ids::kParmDays, "3x", "The number of days must be a whole number from 1 to 365."},
      {adm_ids::kParmMinimum, adm_ids::kParmLength, "21", "The minimum password length must be a whole number from 1 to 20."},
      {adm_ids::kParmMinimum, adm_ids::kParmLength, "", "Type the minimum password length (at most 20)."},
      {adm_ids::kParmTimeOut, adm_ids::kParmMinutes, "1441", "The time-out must be a whole number of minutes from 1 to 1440."},
  };
  ScriptedAnswers answers;
  ExpectModal dialog([&](wxDialog* d) {
    auto* dlg = dynamic_cast<CSysParmsDlg*>(d);
    if (dlg == nullptr) return kIdCancel;
    // Expiry 0 is the server's default, with 90 offered in the grey field.
    EXPECT_EQ(dlg->getRadio(adm_ids::kParmExpiryNever, adm_ids::kParmExpiryDays), adm_ids::kParmExpiryNone);
    EXPECT_EQ(dlg->getText(adm_ids::kParmDays), "90");
    // The number is offered but greyed, since it does not apply while the server's default is
    // chosen. It becomes usable through the radio event sent further down.
    EXPECT_FALSE(dlg->isEnabled(adm_ids::kParmDays));
    EXPECT_EQ(dlg->getRadio(adm_ids::kParmNoMinimum, adm_ids::kParmMinimum), adm_ids::kParmNoMinimum);
    // 150 seconds are 2 whole minutes.
    EXPECT_EQ(dlg->getRadio(adm_ids::kParmNoTimeOut, adm_ids::kParmTimeOut), adm_ids::kParmTimeOut);
    // 150 / 60 is 2 with 30 seconds left over, and the remainder is dropped. Saving the dialog
    // therefore writes 120 and not the 150 it was filled from.
    EXPECT_EQ(dlg->getText(adm_ids::kParmMinutes), "2");
    // The first system log box stands for bit 1, not bit 0. Mask 0x13 is binary 10011, so bits 1
    // and 4 tick the first and fourth boxes, while bit 0 has no box among those checked here.
    EXPECT_TRUE(dlg->getCheck(adm_ids::kParmSysLogFirst));       // 0x02
    EXPECT_FALSE(dlg->getCheck(adm_ids::kParmSysLogFirst + 1));  // 0x04
    EXPECT_TRUE(dlg->getCheck(adm_ids::kParmSysLogFirst + 3));   // 0x10
    EXPECT_FALSE(dlg->getCheck(adm_ids::kParmUserIdCase));
    EXPECT_TRUE(dlg->getCheck(adm_ids::kParmPasswordCase));

    for (const Bad& b : bad) {
      answers.push(kIdOk);
      // setRadio() takes the first and last id of a group and the button to set, so the first
      // button of the group that b.radio belongs to is worked out here. For the password length
      // that is kParmNoMinimum.
      const int first = b.radio == adm_ids::kParmExpiryDays ? adm_ids::kParmExpiryNever
                        : b.radio == adm_ids::kParmMinimum ? adm_ids::kParmNoMinimum
                                                            : adm_ids::kParmNoTimeOut;
      dlg->setRadio(first, b.radio, b.radio);
      // Setting the button from code does not tell the dialog, so its event is sent by hand. The
      // handler is what enables the number field, which the next check relies on.
      wxCommandEvent chosen(wxEVT_RADIOBUTTON, b.radio);
      dlg->GetEventHandler()->ProcessEvent(chosen);
      EXPECT_TRUE(dlg->isEnabled(b.field));
      dlg->setText(b.field, b.text);
      ostrell::test::pressButton(dlg, kIdOk);
      EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(), b.message) << b.text;
      // A refusal must come before the update request: nothing has been written, however many OK
      // presses have failed.
      EXPECT_EQ(written, nullptr);
      // Each refused field is set right before the next check.
      dlg->setText(b.field, b.field == adm_ids::kParmDays ? "30" : b.field == adm_ids::kParmLength ? "8" : "2");
    }
    // Choosing a number with its field emptied offers the usual one.
    dlg->setRadio(adm_ids::kParmNoMinimum, adm_ids::kParmMinimum, adm_ids::kParmNoMinimum);
    // The field is emptied while No minimum is chosen, so that choosing Minimum again finds
    // nothing to keep and has to fill in 8 itself.
    dlg->setText(adm_ids::kParmLength, "");
    dlg->setRadio(adm_ids::kParmNoMinimum, adm_ids::kParmMinimum, adm_ids::kParmMinimum);
    wxCommandEvent chosen(wxEVT_RADIOBUTTON, adm_ids::kParmMinimum);
    dlg->GetEventHandler()->ProcessEvent(chosen);
    EXPECT_EQ(dlg->getText(adm_ids::kParmLength), "8");
    // The third exit log box is bit 3, so 0x01 becomes 0x09. The user id box beside it adds bit 0
    // to the case bits and turns 0x2 into 0x3.
    dlg->setCheck(adm_ids::kParmExitLogFirst + 2, true);
    dlg->setCheck(adm_ids::kParmUserIdCase, true);
    ostrell::test::pressButton(dlg, kIdOk);
    return kIdOk;
  });
  run(adm_ids::kCmdSystemParameters);
  ASSERT_EQ(dialog.count(), 1);
  ASSERT_NE(written, nullptr);
  // The 30 days, the length 8 and the 2 minutes are the corrections left by the loop above. The
  // time-out goes back to seconds on the way out, 2 * 60 = 120.
  EXPECT_EQ(written->passwdExp, 30);
  EXPECT_EQ(written->passwdMinLen, 8);
  EXPECT_EQ(written->timeOut, 120);
  EXPECT_EQ(written->syslogMask, 0x13u);  // bit 0 always on
  EXPECT_EQ(written->exitlogMask, 0x09u);
  EXPECT_EQ(written->sysMask, 0x3u);

  // A query that fails ends the dialog before it shows.
  AdmSysParms().get = [](QvrSession*, QvrSystemParms** out) -> QvrReqRc {
    *out = nullptr;
    // The null record and the error code go together, so nothing may be read from the result. One
    // message box is scripted below for the failure.
    return QVR_RC_NOT_FOUND;
  };
  ScriptedAnswers failed({kIdOk});
  ExpectModal never([](wxDialog*) { return kIdCancel; });
  run(adm_ids::kCmdSystemParameters);
  // A count of zero proves that the dialog was not shown at all, which a dialog opened and then
  // cancelled would not.
  EXPECT_EQ(never.count(), 0);
  EXPECT_EQ(failed.texts().size(), 1u);
}

// The arrows beside a number count from the number the field shows, as the
// server's values filled it: + on 30 days gives 31, - on 15 minutes 14.
TEST_F(ServerCommandsTest, SystemParametersArrowsCountFromTheShownNumberByKeysAndClicks) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Fixture"));
  select(tree()->findServerItem("Fixture"));
  // Days 30, length 8 and 900 seconds, which the dialog shows as 15 minutes. The numbers are
  // unlike the defaults 90 and 8 minutes would suggest, so an arrow that counted from its own
  // start and not from the field would give another result.
  AdmSysParms().get = [](QvrSession*, QvrSystemParms** out) -> QvrReqRc {
    *out = static_cast<QvrSystemParms*>(std::calloc(1, sizeof(QvrSystemParms)));
    **out = QvrSystemParms{30, 8, 900, 0x1, 0x1, 0};
    return QVR_RC_OK;
  };
  // Clicks one half of a spin control whose arrows lie side by side: a quarter of the way across
  // for down, three quarters for up. The point is turned into screen coordinates because the
  // simulator moves the real pointer.
  auto click = [](wxWindow* spin, bool up) {
    const wxSize size = spin->GetClientSize();
    const wxPoint at = spin->ClientToScreen(wxPoint(up ? size.x * 3 / 4 : size.x / 4, size.y / 2));
    wxUIActionSimulator sim;
    sim.MouseMove(at.x, at.y);
    idle(100);
    sim.MouseClick();
    idle(300);
  };
  ExpectModal dialog([&](wxDialog* d) {
    auto* dlg = dynamic_cast<CSysParmsDlg*>(d);
    if (dlg == nullptr) return kIdCancel;
    // The handler shows and raises the dialog itself, since the pointer needs something on screen
    // to click, and hides it again before it returns its answer.
    dlg->Show();
    dlg->Raise();
    idle(300);
    EXPECT_EQ(dlg->getText(adm_ids::kParmDays), "30");
    click(dlg->item(adm_ids::kParmDaysSpin), true);
    EXPECT_EQ(dlg->getText(adm_ids::kParmDays), "31");
    EXPECT_EQ(dlg->getText(adm_ids::kParmMinutes), "15");
    click(dlg->item(adm_ids::kParmMinutesSpin), false);
    EXPECT_EQ(dlg->getText(adm_ids::kParmMinutes), "14");
    dlg->Hide();
    return kIdCancel;
  });
  run(adm_ids::kCmdSystemParameters);
  EXPECT_EQ(dialog.count(), 1);
}

// The local table of the fixture: what the dialog reads is the [SYSTEM]
// section, and what it writes reads back.
TEST_F(ServerCommandsTest, SystemParametersReachTheLocalTables) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Fixture"));
  select(tree()->findServerItem("Fixture"));
  ExpectModal dialog([&](wxDialog* d) {
    auto* dlg = dynamic_cast<CSysParmsDlg*>(d);
    if (dlg == nullptr) return kIdCancel;
    // The button is set without an event, so the handler that would enable the minutes field does
    // not run; the next line enables it by hand.
    dlg->setRadio(adm_ids::kParmNoTimeOut, adm_ids::kParmTimeOut, adm_ids::kParmTimeOut);
    dlg->enable(adm_ids::kParmMinutes, true);
    dlg->setText(adm_ids::kParmMinutes, "45");
    ostrell::test::pressButton(dlg, kIdOk);
    return kIdOk;
  });
  ScriptedAnswers none;
  run(adm_ids::kCmdSystemParameters);
  // The streamed text is evaluated just when the check fails, that is when there is a first
  // message to show, so indexing it is fine with an empty list.
  EXPECT_TRUE(none.texts().empty()) << none.texts()[0];
  const std::string table = fileText(dir_ / "archive" / "table" / "system.tbl");
  // 45 minutes are stored as 45 * 60 = 2700 seconds. The file is read straight from the disk, so
  // the check does not lean on the client's own reading of it.
  EXPECT_NE(table.find("TIME_OUT=2700"), std::string::npos) << table;
}

// ---- Local tables --------------------------------------------------------------------

TEST_F(ServerCommandsTest, InitializingLocalTablesCopiesTheTemplatesOnce) {
  // Three states of a local server: Fixture has its tables, Fresh has an archive folder with no
  // table folder, and Half has a table folder with no system table in it. The command must treat
  // each differently.
  fs::create_directories(dir_ / "fresh");
  fs::create_directories(dir_ / "half" / "table");
  defineLocal("Fresh", dir_ / "fresh");
  defineLocal("Half", dir_ / "half");
  servers("Fixture,Fresh,Half");
  ASSERT_TRUE(start());
  select(tree()->findServerItem("Fresh"));
  // Without the master templates the command stays grey.
  EXPECT_FALSE(enabled(adm_ids::kCmdInitLocalTables));

  fs::create_directories(dir_ / "master");
  // Longer than the copy takes: of these 40000 bytes, 32000 arrive in user.tbl, as the size check
  // below expects. The short system template is copied whole.
  const std::string users(40000, 'u');
  std::ofstream(dir_ / "master" / "qvradusr.bst", std::ios::binary) << users;
  std::ofstream(dir_ / "master" / "qvradsys.bst", std::ios::binary) << "[SYSTEM]\nCODEPAGE=1208\n";
  // The selection moves to Fixture and back to Fresh after the templates exist, so that the state
  // of the command is read for two servers with the same templates at hand.
  select(tree()->findServerItem("Fixture"));
  EXPECT_FALSE(enabled(adm_ids::kCmdInitLocalTables));  // it has its tables
  select(tree()->findServerItem("Fresh"));
  ASSERT_TRUE(enabled(adm_ids::kCmdInitLocalTables));
  {
    ScriptedAnswers answers({kIdNo});
    run(adm_ids::kCmdInitLocalTables);
    // No must stop the command before it touches the disk: not even the table folder may be made,
    // since a folder without tables is the case that is refused further down.
    EXPECT_FALSE(fs::exists(dir_ / "fresh" / "table"));
  }
  {
    ScriptedAnswers answers({kIdYes});
    run(adm_ids::kCmdInitLocalTables);
    // One text is the question alone, so the copy ended without an error message.
    EXPECT_EQ(answers.texts().size(), 1u);
  }
  EXPECT_EQ(fs::file_size(dir_ / "fresh" / "table" / "user.tbl"), 32000u);
  EXPECT_EQ(fileText(dir_ / "fresh" / "table" / "system.tbl"), "[SYSTEM]\nCODEPAGE=1208\n");
  // Done once: the command is grey now, and a second run leaves the tables.
  EXPECT_FALSE(enabled(adm_ids::kCmdInitLocalTables));
  // Marks the new table with a line the template does not have. If a second run copied the
  // template over it, the mark would be lost.
  std::ofstream(dir_ / "fresh" / "table" / "system.tbl", std::ios::app) << "KEPT=1\n";
  {
    ScriptedAnswers answers({kIdYes});
    // The handler is called directly because the command is grey by now. It still asks its
    // question, and the Yes given to it must not overwrite the existing tables.
    tree()->OnInitLocalTables();
    EXPECT_EQ(answers.texts().size(), 1u);
  }
  EXPECT_NE(fileText(dir_ / "fresh" / "table" / "system.tbl").find("KEPT=1"), std::string::npos);
  // A table folder without its system table is not made up.
  select(tree()->findServerItem("Half"));
  // Two answers are needed, Yes to the question and OK to the message that reports the failure.
  ScriptedAnswers answers({kIdYes, kIdOk});
  run(adm_ids::kCmdInitLocalTables);
  ASSERT_EQ(answers.texts().size(), 2u);
  EXPECT_NE(answers.texts()[1].find("could not be initialized"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "half" / "table" / "system.tbl"));
}

// The disk fills while the system table is copied: the failure is shown and
// no part of the table is left for the archive to open as its own.
TEST_F(ServerCommandsTest, InitializingLocalTablesCutShortLeavesNoTableToTrust) {
  fs::create_directories(dir_ / "fresh");
  defineLocal("Fresh", dir_ / "fresh");
  servers("Fixture,Fresh");
  fs::create_directories(dir_ / "master");
  // This template is 8 bytes and fits under the limit of 4000 set below, so the user table is
  // copied without trouble. The system template is 9 + 20000 = 20009 bytes and is cut off in the
  // middle.
  std::ofstream(dir_ / "master" / "qvradusr.bst", std::ios::binary) << "[USERS]\n";
  const std::string system = "[SYSTEM]\n" + std::string(20000, 's');
  std::ofstream(dir_ / "master" / "qvradsys.bst", std::ios::binary) << system;
  ASSERT_TRUE(start());
  select(tree()->findServerItem("Fresh"));
  ASSERT_TRUE(enabled(adm_ids::kCmdInitLocalTables));
  {
    ScriptedAnswers answers({kIdYes, kIdOk});
    // The limit is confined to this block and covers the whole copy. It is lifted again before the
    // checks look through the folder.
    ostrell::test::FileSizeLimit full(4000);
    run(adm_ids::kCmdInitLocalTables);
    ASSERT_EQ(answers.texts().size(), 2u);
    EXPECT_NE(answers.texts()[1].find("could not be initialized"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir_ / "fresh" / "table" / "system.tbl"));
  // Looks at the whole folder and not just for system.tbl, so a part left under a temporary name
  // is found too. A finished user table may stay.
  for (const auto& e : fs::directory_iterator(dir_ / "fresh" / "table"))
    EXPECT_EQ(e.path().filename(), "user.tbl") << "a piece of a table is left";
}

// ---- Searches --------------------------------------------------------------------------

// The printer search: the kinds, an operator chosen in the chooser, append
// mode without doubles, and the message when nothing matches.
TEST_F(ServerCommandsTest, ThePrinterSearchListsWhatMatchesItsCriteria) {
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmPrinters));
  ASSERT_TRUE(enabled(adm_ids::kCmdSearch));
  using Steps = std::function<void(CSearchPrtrsDlg*)>;
  // Runs one search and returns the list it leaves. The operator chooser opens from inside the
  // search dialog, so one handler serves both and tells them apart by type; the inner call returns
  // before the outer one presses OK.
  auto search = [&](const Steps& steps) {
    ExpectModal dialog([&](wxDialog* d) {
      if (auto* chooser = dynamic_cast<CAdmOperatorDlg*>(d)) {
        EXPECT_EQ(d->GetTitle().utf8_string(), "Operator for Name");
        ostrell::test::pressButton(chooser, 1035);  // equal
        return kIdOk;
      }
      auto* dlg = dynamic_cast<CSearchPrtrsDlg*>(d);
      if (dlg == nullptr) return kIdCancel;
      // Each search starts from a new dialog with Like as its operator, so a choice made in one
      // search does not carry over into the next.
      EXPECT_EQ(dlg->getText(adm_ids::kSearchNameOp), "Like");
      steps(dlg);
      ostrell::test::pressButton(dlg, kIdOk);
      return kIdOk;
    });
    run(adm_ids::kCmdSearch);
    return listed();
  };
  using V = std::vector<std::string>;
  // With no criteria the three kinds are found and come back sorted by name, not in the order in
  // which addRemote() added them.
  EXPECT_EQ(search([](CSearchPrtrsDlg*) {}), (V{"Hall fax", "Hall laser", "Info board"}));
  // Unticking both kinds keeps the one clicked last.
  EXPECT_EQ(search([](CSearchPrtrsDlg* d) {
              // Setting a box from code sends no event, so the click is sent by hand. First the
              // printers' box is cleared, which leaves the fax box ticked; then the fax box is
              // cleared and the handler ticks it again, since a search for no kind would be
              // pointless. The result is Hall fax alone.
              d->setCheck(adm_ids::kSearchPrinterKinds, false);
              wxCommandEvent click(wxEVT_CHECKBOX, adm_ids::kSearchPrinterKinds);
              d->GetEventHandler()->ProcessEvent(click);
              EXPECT_TRUE(d->getCheck(adm_ids::kSearchFaxKind));
              d->setCheck(adm_ids::kSearchFaxKind, false);
              wxCommandEvent fax(wxEVT_CHECKBOX, adm_ids::kSearchFaxKind);
              d->GetEventHandler()->ProcessEvent(fax);
              EXPECT_TRUE(d->getCheck(adm_ids::kSearchFaxKind));
            }),
            (V{"Hall fax"}));
  EXPECT_EQ(search([](CSearchPrtrsDlg* d) { d->setCheck(adm_ids::kSearchFaxKind, false); }),
            (V{"Hall laser", "Info board"}));
  // Names are upper-cased before they are compared; the patterns are not.
  EXPECT_EQ(search([](CSearchPrtrsDlg* d) {
              // This press opens the chooser while the search dialog is still up; the handler
              // above answers it with equal. The button's new caption and the operator number 0
              // show that the choice came back.
              ostrell::test::pressButton(d, adm_ids::kSearchNameOp);
              EXPECT_EQ(d->op(0), 0);
              EXPECT_EQ(d->getText(adm_ids::kSearchNameOp), "Equal");
              d->setText(adm_ids::kSearchName, "HALL LASER");
            }),
            (V{"Hall laser"}));
  // The queue is matched as it is stored: the lower-case pattern %x finds the queue fx, which an
  // upper-cased value would not give.
  EXPECT_EQ(search([](CSearchPrtrsDlg* d) { d->setText(adm_ids::kSearchQueue, "%x"); }), (V{"Hall fax"}));
  // Appended: a printer already listed is not listed twice.
  ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdAppendResults);
  // The list holds Hall fax from the search before. This one matches both printers described as
  // Second floor, so Hall laser is added and Hall fax is not repeated. The pattern SECOND has no %
  // at its end, so Like does not require it to cover the whole description.
  EXPECT_EQ(search([](CSearchPrtrsDlg* d) { d->setText(adm_ids::kSearchDescription, "SECOND"); }),
            (V{"Hall fax", "Hall laser"}));
  // The same command a second time turns appending off again. The next search finds nothing and
  // leaves an empty list, where appending would have kept the two printers.
  ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdAppendResults);
  ScriptedAnswers answers({kIdOk});
  EXPECT_EQ(search([](CSearchPrtrsDlg* d) { d->setText(adm_ids::kSearchName, "NOBODY"); }), V{});
  ASSERT_EQ(answers.texts().size(), 1u);
  EXPECT_EQ(answers.texts()[0], "No Printers match the search criteria.");
}

// The list that selecting the category fills is the measure here: a search with nothing typed in
// must bring back the same sets in the same order.
TEST_F(ServerCommandsTest, TheStorageSetSearchListsEverySetByDefault) {
  addRemote();
  ASSERT_TRUE(start());
  // Not on a local archive.
  ASSERT_TRUE(logon("Fixture"));
  select(tree()->findChild(tree()->findServerItem("Fixture"), kAdmStorageSets));
  // The check comes before the logon to Remote, so a grey command is seen for the local archive
  // first and a live one for the remote server after it.
  EXPECT_FALSE(enabled(adm_ids::kCmdSearch));
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmStorageSets));
  const std::vector<std::string> all = listed();
  // An empty list would make the comparison at the end true without a search having found
  // anything.
  ASSERT_FALSE(all.empty());
  ASSERT_TRUE(enabled(adm_ids::kCmdSearch));
  ExpectModal dialog([&](wxDialog* d) {
    auto* dlg = dynamic_cast<CSearchStorageSetsDlg*>(d);
    if (dlg == nullptr) return kIdCancel;
    ostrell::test::pressButton(dlg, kIdOk);
    return kIdOk;
  });
  run(adm_ids::kCmdSearch);
  EXPECT_EQ(dialog.count(), 1);
  EXPECT_EQ(listed(), all);
}

// The user and group searches run over the cached lists; the group and
// member criteria ask the server for members.
TEST_F(ServerCommandsTest, TheUserSearchListsWhatMatchesItsCriteria) {
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmUsers));
  ASSERT_TRUE(enabled(adm_ids::kCmdSearch));
  ScriptedAnswers answers({kIdOk, kIdOk, kIdOk});
  using Steps = std::function<void(CSearchUsersDlg*)>;
  auto search = [&](const Steps& steps) {
    ExpectModal dialog([&](wxDialog* d) {
      if (auto* chooser = dynamic_cast<CAdmOperatorDlg*>(d)) {
        ostrell::test::pressButton(chooser, 1044);  // not like
        return kIdOk;
      }
      auto* dlg = dynamic_cast<CSearchUsersDlg*>(d);
      if (dlg == nullptr) return kIdCancel;
      // The dialog's first state: 1016 is chosen and 2155 is disabled. The authority step below
      // clicks 1017 and expects 2155 to become usable, so this is what it starts from.
      EXPECT_TRUE(dlg->getCheck(1016));
      EXPECT_FALSE(dlg->isEnabled(2155));
      steps(dlg);
      ostrell::test::pressButton(dlg, kIdOk);
      return kIdOk;
    });
    run(adm_ids::kCmdSearch);
    return listed();
  };
  // Finds each name with its exact letters and selects it. The list box takes several selections,
  // so a further name adds to the ones before and does not replace them.
  auto groups = [](CSearchUsersDlg* d, std::vector<std::string> names) {
    auto* box = dynamic_cast<wxListBox*>(d->item(1513));
    for (const std::string& n : names) box->SetSelection(box->FindString(wxString::FromUTF8(n), true));
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(search([](CSearchUsersDlg*) {}), (V{"ADMIN", "CLERK1", "CLERK2", "VIEWER"}));
  // Values are upper-cased; patterns are compared as typed.
  EXPECT_EQ(search([](CSearchUsersDlg* d) { d->setText(1015, "%CLERK"); }), (V{"CLERK1", "CLERK2"}));
  // A uid out of range keeps the dialog open with its message.
  EXPECT_EQ(search([&](CSearchUsersDlg* d) {
              // The two values just outside 1 to 80000. OK is pressed on each inside the step, the
              // refusal leaves the dialog open, and 1002 is then sent by the press that search()
              // makes itself.
              for (const char* bad : {"0", "80001"}) {
                d->setText(1201, bad);
                ostrell::test::pressButton(d, kIdOk);
              }
              d->setText(1201, "1002");
            }),
            V{"CLERK2"});
  // Two refusals and no other message: the searches before this one found users, so none of them
  // had anything to report.
  ASSERT_EQ(answers.texts().size(), 2u);
  EXPECT_EQ(answers.texts()[1], "The UID must be a number from 1 to 80000.");
  // No level: only users without any authority.
  EXPECT_EQ(search([](CSearchUsersDlg* d) {
              // The radio button is set and its event sent by hand, because the handler is what
              // enables 2155. The outcome leaves out ADMIN, the one user here who holds an
              // authority.
              d->setCheck(1017, true);
              wxCommandEvent none(wxEVT_RADIOBUTTON, 1017);
              d->GetEventHandler()->ProcessEvent(none);
              EXPECT_TRUE(d->isEnabled(2155));
            }),
            (V{"CLERK1", "CLERK2", "VIEWER"}));
  // Members of two groups, each listed once.
  EXPECT_EQ(search([&](CSearchUsersDlg* d) { groups(d, {"Clerks", "Readers"}); }), (V{"CLERK1", "CLERK2", "VIEWER"}));
  // A group with no matching members gives an empty list, not the whole user list, so an empty
  // member list is not taken as no criterion.
  EXPECT_EQ(search([&](CSearchUsersDlg* d) { groups(d, {"Auditors"}); }), V{});
  // An empty pattern under not like matches nobody.
  EXPECT_EQ(search([](CSearchUsersDlg* d) { ostrell::test::pressButton(d, 1027); }), V{});
  EXPECT_EQ(answers.texts().back(), "No Users match the search criteria.");
}

// Group ids start above the range of user ids, so the refused value here, 80000, is the highest
// uid the user search accepts. The member criterion makes the client load member lists from the
// server, and the last check sees that they are released.
TEST_F(ServerCommandsTest, TheGroupSearchTestsNamesGidsAndMembers) {
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmGroups));
  ASSERT_TRUE(enabled(adm_ids::kCmdSearch));
  ScriptedAnswers answers({kIdOk});
  using Steps = std::function<void(CSearchGroupsDlg*)>;
  auto search = [&](const Steps& steps) {
    ExpectModal dialog([&](wxDialog* d) {
      auto* dlg = dynamic_cast<CSearchGroupsDlg*>(d);
      if (dlg == nullptr) return kIdCancel;
      steps(dlg);
      ostrell::test::pressButton(dlg, kIdOk);
      return kIdOk;
    });
    run(adm_ids::kCmdSearch);
    return listed();
  };
  // Clears the selection in the list of users, selects the given names and presses the button that
  // takes them over as criteria. Clearing first keeps a user selected earlier from joining the new
  // choice.
  auto choose = [](CSearchGroupsDlg* d, std::vector<std::string> names) {
    auto* users = dynamic_cast<wxListBox*>(d->item(1047));
    for (unsigned i = 0; i < users->GetCount(); ++i) users->Deselect(static_cast<int>(i));
    for (const std::string& n : names) users->SetSelection(users->FindString(wxString::FromUTF8(n), true));
    ostrell::test::pressButton(d, 1052);
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(search([](CSearchGroupsDlg*) {}), (V{"Auditors", "Clerks", "Readers"}));
  EXPECT_EQ(search([](CSearchGroupsDlg* d) {
              // The refused gid is tried inside the step and the dialog stays open, so 80005 can
              // be typed into the same field before search() presses OK.
              d->setText(1213, "80000");
              ostrell::test::pressButton(d, kIdOk);
              d->setText(1213, "80005");
            }),
            V{"Readers"});
  ASSERT_EQ(answers.texts().size(), 1u);
  EXPECT_EQ(answers.texts()[0], "The GID must be a number above 80000.");
  EXPECT_EQ(search([&](CSearchGroupsDlg* d) {
              choose(d, {"VIEWER"});
              // The chosen user has moved into the second list, and it is this list that holds the
              // criterion.
              EXPECT_EQ(dynamic_cast<wxListBox*>(d->item(1046))->GetCount(), 1u);
            }),
            V{"Readers"});
  // One matching member is enough. The user search above finds no ADMIN among the members of
  // Clerks, so the group is here on account of CLERK2 alone.
  EXPECT_EQ(search([&](CSearchGroupsDlg* d) { choose(d, {"CLERK2", "ADMIN"}); }), V{"Clerks"});
  // No member list is left loaded.
  AdmServerNode* node = tree()->FindNode("Remote");
  // Walks the cached groups of the server. Member lists loaded for the criterion must be freed
  // again, or a later reader would take an old list for the current one.
  for (QvrGroupEntry* g = QvrCs_FirstGroup(node->handle); g != nullptr; g = QvrCs_NextGroup(g))
    EXPECT_EQ(g->membersLoaded, 0) << QvrCs_GetGroupName(g);
}

// ---- Change reports ---------------------------------------------------------------------

TEST_F(ServerCommandsTest, AChangeReportMarksWhatChangedAndIsSentOnceThenRemoved) {
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmStorageSets));
  AdmServerNode* node = tree()->FindNode("Remote");
  ASSERT_NE(node, nullptr);
  ASSERT_FALSE(node->storageSets.empty());
  // A reference into the node's own cache, so the report is made for the set as the client holds
  // it now, and the old record below supplies what it was before.
  const AdmStorageSetNode& set = node->storageSets.front();
  fs::create_directories(dir_ / "tmp");
  // The value is copied at once because setenv may invalidate the pointer getenv returned.
  // Afterwards the pointer serves just to tell whether TEMP was set at all.
  const char* savedTemp = std::getenv("TEMP");
  const std::string keepTemp = savedTemp != nullptr ? savedTemp : "";
  setenv("TEMP", (dir_ / "tmp").c_str(), 1);
  // The old state differs in its name alone. The load type is copied from the set, so the report
  // has one changed line to mark.
  QvrStorageSetInfo old{};
  std::snprintf(old.name, sizeof old.name, "%s", "Older name");
  old.loadType = set.loadType;
  ASSERT_EQ(AdmStorageSetChangeReport(set.name.c_str(), &old, node, kAdmSheetUpdate), 0);
  const fs::path path = AdmReport().path;
  EXPECT_EQ(path.parent_path(), dir_ / "tmp");
  const std::string text = fileText(path);
  // A position of 0 means that the report starts with this text. The line that follows shows how a
  // change is written: a + in front, the new value, and the old one between >> and <<.
  EXPECT_EQ(text.find("\n Ostrell report: storage set\n"), 0u) << text;  // a heading follows an empty line
  EXPECT_NE(text.find("+Storage set:              " + set.name + "     >>Older name<<\n"), std::string::npos) << text;
  // The closing rule is 40 equals signs and a line feed, 41 characters, so it must begin 41 before
  // the end; nothing may follow it.
  EXPECT_EQ(text.rfind("========================================\n"), text.size() - 41) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);

  // The peer keeps the requests of the whole session. The count taken here lets the ones caused by
  // sending the report be cut out below.
  const size_t before = peer_->requests().size();
  AdmSendChangeReport(node, kAdmStorageSetChange.update, set.name.c_str(), static_cast<int32_t>(set.sid), nullptr, -1);
  EXPECT_FALSE(fs::exists(path));
  std::vector<uint32_t> sent = peer_->requests();
  sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
  // The peer does not keep System Log messages; that the message went is enough here.
  EXPECT_GE(std::count(sent.begin(), sent.end(), 91u), 1);

  // An empty report is removed without a message.
  std::ofstream(path).close();
  // The file was just made again with nothing in it. The call must remove it but send nothing,
  // which the total of requests confirms: it is still the earlier count and those of the first
  // report.
  AdmSendChangeReport(node, kAdmStorageSetChange.update, set.name.c_str(), 1, nullptr, -1);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(peer_->requests().size(), before + sent.size());
  // A TEMP that was not set is removed again and not set to an empty string, since the two are
  // different to code that asks for it.
  if (savedTemp != nullptr)
    setenv("TEMP", keepTemp.c_str(), 1);
  else
    unsetenv("TEMP");
}

TEST_F(ServerCommandsTest, TheAuthorityTextNamesTheRankAndTheRights) {
  ASSERT_TRUE(start());
  // Bits and the whole text they give. The rank stands first and the rights follow after a dash;
  // with no rights to name the dash is left out, as 0x04 shows, and two ranks are joined into one
  // phrase, as in the last row.
  struct Case {
    uint16_t bits;
    const char* text;
  } cases[] = {
      {0x00, "User"},
      {0x04, "System administrator"},
      {0x08 | 0x01, "User administrator - Create application groups"},
      {0x10 | 0x20 | 0x02, "Application group and folder administrator - Create users, Create folders"},
  };
  for (const Case& c : cases) EXPECT_EQ(AdmChangeReportAuthorityText(c.bits), c.text) << c.bits;
  // -1 and 0 are given words and the other number is printed as it is, so a report does not show
  // either of the two as though it were an id or an amount.
  EXPECT_EQ(AdmIdText(-1), "No limit");
  EXPECT_EQ(AdmIdText(0), "None");
  EXPECT_EQ(AdmIdText(250), "250");
}

// ---- Storage sets -----------------------------------------------------------------------

// A new set: refused without a load node, then a node added through the node
// dialog (after its own refusals), and the set with its node reaches the
// local tables, the cache and the object list.
TEST_F(ServerCommandsTest, ANewStorageSetIsAddedWithItsNode) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Fixture"));
  select(tree()->findChild(tree()->findServerItem("Fixture"), kAdmStorageSets));
  ScriptedAnswers answers;
  // Reserved names are told apart by the exact letters in one place: *OSTRELL is accepted as the
  // server of a node, while *ostrell is refused. The passwords are compared with each other, pw
  // against px, before the node is taken.
  struct Bad {
    const char *server, *name, *password2, *message;
  } bad[] = {
      {"*OSTRELL", "", "pw", "Type a name for the storage node."},
      {"*ostrell", "N1", "pw", "*ostrell cannot name a server of a storage node."},
      {"*OSTRELL", "*none", "pw", "*none cannot name a storage node."},
      {"*OSTRELL", "N1", "px", "The two passwords differ."},
  };
  std::vector<std::string> rows;
  // The node dialog opens from inside the set dialog, so this handler is entered a second time
  // while the first call is waiting in its press of Add. It returns the node's result before the
  // set dialog goes on.
  ExpectModal dialogs([&](wxDialog* d) {
    if (auto* node = dynamic_cast<CStorageNodeDlg*>(d)) {
      EXPECT_EQ(d->GetTitle().utf8_string(), "Add Primary Storage Node");
      EXPECT_FALSE(node->item(adm_ids::kNodeSecondaryServer)->IsShown());
      for (const Bad& b : bad) {
        answers.push(kIdOk);
        node->setText(adm_ids::kNodeServer, b.server);
        node->setText(adm_ids::kNodeName, b.name);
        node->setText(adm_ids::kNodeLogon, "adm");
        node->setText(adm_ids::kNodePassword, "pw");
        node->setText(adm_ids::kNodePassword2, b.password2);
        ostrell::test::pressButton(node, kIdOk);
        EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(), b.message);
      }
      // Puts right what the last refused row left wrong. The logon and first password from the
      // loop stay in the dialog and go with the node.
      node->setText(adm_ids::kNodeServer, "*OSTRELL");
      node->setText(adm_ids::kNodeName, "N1");
      node->setText(adm_ids::kNodePassword2, "pw");
      // Makes it the load node, without which the set was refused before this dialog was opened.
      node->setCheck(adm_ids::kNodeLoad, true);
      ostrell::test::pressButton(node, kIdOk);
      return kIdOk;
    }
    auto* set = dynamic_cast<CStorageSetDlg*>(d);
    if (set == nullptr) return kIdCancel;
    EXPECT_EQ(d->GetTitle().utf8_string(), "Add Storage Set");
    set->setText(adm_ids::kSetName, "Archive B");
    answers.push(kIdOk);
    ostrell::test::pressButton(set, kIdOk);  // no load node yet
    EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(),
              "A storage set of load type Fixed needs a primary load node.");
    // The archive has a set named Local, so this name differs from it in one letter's case. Unlike
    // server names, the names of storage sets clash regardless of case.
    set->setText(adm_ids::kSetName, "local");
    ostrell::test::pressButton(set, adm_ids::kSetAddNode);
    // The node list is read while the dialog exists and compared after it has closed. The node
    // typed in as N1 is shown as *N1.
    rows = set->rowTexts(0);
    answers.push(kIdOk);
    ostrell::test::pressButton(set, kIdOk);  // the name of the set there, in other letters
    EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(), "A storage set named local exists already.");
    set->setText(adm_ids::kSetName, "Archive B");
    ostrell::test::pressButton(set, kIdOk);
    return kIdOk;
  });
  EXPECT_EQ(AdmRunStorageSetDialog(frame(), kAdmSheetAdd), kIdOk);
  EXPECT_EQ(rows, (std::vector<std::string>{"*OSTRELL", "*N1", "", ""}));
  AdmServerNode* node = tree()->FindNode("Fixture");
  ASSERT_EQ(node->storageSets.size(), 2u);
  const AdmStorageSetNode& added = node->storageSets.back();
  EXPECT_EQ(added.name, "Archive B");
  ASSERT_EQ(added.nodes.size(), 1u);
  // The node was made in the dialog without an id. A number other than 0 in the cache shows that
  // the id given on storing has been brought back.
  EXPECT_NE(added.nodes[0].nid, 0);
  EXPECT_EQ(added.nodes[0].status, kAdmNodePrimary | kAdmNodeLoad | kAdmNodeOwnServer);
  EXPECT_EQ(listed(), (std::vector<std::string>{"Archive B", "Local"}));  // the list keeps its sort
  // The cache and the list could agree with each other and still not be stored, so the two table
  // files are read as well.
  EXPECT_NE(fileText(dir_ / "archive" / "table" / "ss.tbl").find("Archive B"), std::string::npos);
  EXPECT_NE(fileText(dir_ / "archive" / "table" / "snode.tbl").find("N1"), std::string::npos);
}

// An update that changes a node sends the node's update; the node keeps its id.
TEST_F(ServerCommandsTest, UpdatingAStorageSetChangesItsNodeInPlace) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Fixture"));
  select(tree()->findChild(tree()->findServerItem("Fixture"), kAdmStorageSets));
  // The update works on the selected row of the object list. The fixture has a single set, so this
  // is row 0.
  CAdminListView::Instance()->selectRow(0, true);
  AdmServerNode* node = tree()->FindNode("Fixture");
  ASSERT_EQ(node->storageSets.size(), 1u);
  ASSERT_EQ(node->storageSets[0].nodes.size(), 1u);
  // Copied before the dialog runs, because the update changes the cached node it is read from. An
  // update done by removing the node and adding a new one would show as another id.
  const int16_t nid = node->storageSets[0].nodes[0].nid;
  ExpectModal dialogs([&](wxDialog* d) {
    if (auto* n = dynamic_cast<CStorageNodeDlg*>(d)) {
      EXPECT_FALSE(n->isEnabled(adm_ids::kNodeName));  // the name stays
      // The old description is checked first, so the Disc 2 found in the file at the end must have
      // come from this edit.
      EXPECT_EQ(n->getText(adm_ids::kNodeDescription), "Disc 1");
      n->setText(adm_ids::kNodeDescription, "Disc 2");
      // The fixture's node has no logon yet; a node with a logon needs both.
      n->setText(adm_ids::kNodeLogon, "vol1");
      n->setText(adm_ids::kNodePassword, "secret");
      n->setText(adm_ids::kNodePassword2, "secret");
      ostrell::test::pressButton(n, kIdOk);
      return kIdOk;
    }
    auto* set = dynamic_cast<CStorageSetDlg*>(d);
    if (set == nullptr) return kIdCancel;
    EXPECT_EQ(set->getText(adm_ids::kSetName), "Local");
    EXPECT_FALSE(set->isEnabled(adm_ids::kSetPrimary));  // no secondary node in the set
    auto* list = dynamic_cast<wxListCtrl*>(set->item(adm_ids::kSetNodes));
    // Selecting the row is what enables the update button, which is checked before it is pressed.
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_TRUE(set->isEnabled(adm_ids::kSetUpdateNode));
    ostrell::test::pressButton(set, adm_ids::kSetUpdateNode);
    // The set is changed along with its node, so one OK has to store both: the description shows
    // in the object list and the node's text in its table.
    set->setText(adm_ids::kSetDescription, "Our own discs");
    ostrell::test::pressButton(set, kIdOk);
    return kIdOk;
  });
  ScriptedAnswers none;
  EXPECT_EQ(AdmRunStorageSetDialog(frame(), kAdmSheetUpdate), kIdOk);
  EXPECT_TRUE(none.texts().empty()) << none.texts()[0];
  ASSERT_EQ(node->storageSets[0].nodes.size(), 1u);
  EXPECT_EQ(node->storageSets[0].nodes[0].nid, nid);
  EXPECT_STREQ(node->storageSets[0].nodes[0].description, "Disc 2");
  EXPECT_EQ(CAdminListView::Instance()->row(0).description, "Our own discs");
  // The pair proves that the record was replaced: the new text is in the file and the old one is
  // no longer anywhere in it.
  EXPECT_NE(fileText(dir_ / "archive" / "table" / "snode.tbl").find("Disc 2"), std::string::npos);
  EXPECT_EQ(fileText(dir_ / "archive" / "table" / "snode.tbl").find("Disc 1"), std::string::npos);
}

// The object list's commands open the storage set dialog in their modes: New,
// Update, and Enter on a row (view); a deletion sends its change report.
TEST_F(ServerCommandsTest, TheListsCommandsOpenTheStorageSetDialogByKeysAndClicks) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Fixture"));
  frame()->Show();
  frame()->Raise();
  idle(300);
  select(tree()->findChild(tree()->findServerItem("Fixture"), kAdmStorageSets));
  std::vector<std::string> titles;
  // Cancels each dialog and keeps its title. The title is enough to tell in which mode the dialog
  // was opened, and cancelling leaves the set unchanged for the next command.
  ExpectModal dialogs([&](wxDialog* d) {
    titles.push_back(d->GetTitle().utf8_string());
    return kIdCancel;
  });
  ASSERT_TRUE(enabled(adm_ids::kCmdNew));
  EXPECT_EQ(frame()->GetMenuBar()->FindItem(adm_ids::kCmdNew)->GetItemLabelText().utf8_string(),
            "New Storage Set...");
  run(adm_ids::kCmdNew);
  // Update and the Enter key act on a selected row, while New above needs none.
  CAdminListView::Instance()->selectRow(0, true);
  ASSERT_TRUE(enabled(32));
  run(32);
  ASSERT_TRUE(ostrell::test::typeKeysHeld(CAdminListView::Instance()->listControl(), {WXK_RETURN}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Add Storage Set", "Update Storage Set", "View Storage Set"}));
}

// Runs the deletion as a user would: select the row, open the delete dialog, confirm. The report
// is written to a file and sent with the log message, so both the message at the peer and the
// empty folder afterwards are checked.
TEST_F(ServerCommandsTest, DeletingAUserSendsItsChangeReport) {
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmUsers));
  CAdminListView* list = CAdminListView::Instance();
  for (int i = 0; i < list->rowCount(); ++i)
    if (list->row(i).name == "VIEWER") list->selectRow(i, true);
  fs::create_directories(dir_ / "tmp");
  const char* savedTemp = std::getenv("TEMP");
  const std::string keepTemp = savedTemp != nullptr ? savedTemp : "";
  // TEMP points to a folder made for this test, so any file found there at the end can be nothing
  // but a report that was left behind.
  setenv("TEMP", (dir_ / "tmp").c_str(), 1);
  // Counts the log messages over the whole session. The figure is taken before the deletion and
  // compared with the one after it, since the logon may have sent messages of its own.
  auto logged = [this] {
    const std::vector<uint32_t> r = peer_->requests();
    return std::count(r.begin(), r.end(), 91u);
  };
  const auto before = logged();
  ASSERT_TRUE(enabled(19));
  run(19);
  // The delete dialog is not modal: run() has returned while it is still open, so it is fetched
  // through Current() and its button is pressed from here.
  CAdmDeleteDlg* dialog = CAdmDeleteDlg::Current();
  ASSERT_NE(dialog, nullptr);
  {
    // The confirmation that follows OK is a dialog of its own and is answered here. The script
    // beside it is left empty so that an error message would show up as a text.
    ExpectModal question([](wxDialog*) { return kIdOk; });
    ScriptedAnswers none;
    ostrell::test::pressButton(dialog, kIdOk);
    // Pending events and one round of idle processing are run, so work the dialog has put off is
    // finished before the list and the peer are looked at.
    ostrell::test::processPending();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(question.count(), 1);
    EXPECT_TRUE(none.texts().empty()) << none.texts()[0];
  }
  EXPECT_EQ(listed(), (std::vector<std::string>{"ADMIN", "CLERK1", "CLERK2"}));
  EXPECT_GT(logged(), before);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));  // the report went with its message
  if (savedTemp != nullptr)
    setenv("TEMP", keepTemp.c_str(), 1);
  else
    unsetenv("TEMP");
}

// ---- Server printers ------------------------------------------------------------------

namespace printer_test {

// Selects the list box's lines of these texts, as clicks would, and tells the page.
void choose(CPrtrPermsPage* page, int id, const std::vector<std::string>& texts) {
  auto* box = dynamic_cast<wxListBox*>(page->item(id));
  ASSERT_NE(box, nullptr);
  // Clears the earlier selection; the selections made below add to one another in a list box that
  // takes several.
  box->SetSelection(wxNOT_FOUND);
  for (const std::string& t : texts) {
    const int at = box->FindString(wxString::FromUTF8(t), true);
    ASSERT_NE(at, wxNOT_FOUND) << t;
    box->SetSelection(at);
  }
  // Selecting from code sends no event, and the page enables its Add and Remove buttons in the
  // handler. The list box is set as the source so that the page can tell which of its two lists
  // changed.
  wxCommandEvent changed(wxEVT_LISTBOX, box->GetId());
  changed.SetEventObject(box);
  box->GetEventHandler()->ProcessEvent(changed);
}

// Returns the lines in the order shown, or nothing if the page has no such list box.
std::vector<std::string> lines(CPrtrPermsPage* page, int id) {
  std::vector<std::string> out;
  auto* box = dynamic_cast<wxListBox*>(page->item(id));
  for (unsigned i = 0; box != nullptr && i < box->GetCount(); ++i) out.push_back(box->GetString(i).utf8_string());
  return out;
}

// Sets the box and then sends the click, since the page learns of a change from the event and not
// from the box.
void tick(CPrtrPermsPage* page, bool on) {
  page->setCheck(adm_ids::kPrinterDefaultEntry, on);
  wxCommandEvent click(wxEVT_CHECKBOX, adm_ids::kPrinterDefaultEntry);
  page->GetEventHandler()->ProcessEvent(click);
}

}  // namespace printer_test

// A new printer: each refused field keeps the sheet with its message; the
// accepted one is added with its kind, then its holders, then its report.
TEST_F(ServerCommandsTest, ANewPrinterIsCheckedThenAddedWithItsHolders) {
  using namespace printer_test;
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmPrinters));
  ASSERT_TRUE(enabled(adm_ids::kCmdNew));
  ScriptedAnswers answers;
  // One refused entry for each check: a name of blanks, a reserved name in mixed case, a forbidden
  // character, a missing queue, and a name that is taken. The last shows that printer names are
  // compared without regard to case, as Hall laser is on the server.
  struct Bad {
    const char *name, *queue, *message;
  } bad[] = {
      {"  ", "q5", "Type a name for the printer."},
      {"*nOnE", "q5", "*nOnE is reserved and cannot name a printer."},
      {"Desk%1", "q5", "The name may not contain any of the characters \" [ ] % _ '."},
      {"Desk laser", "", "Type the printer's queue or destination."},
      {"hall LASER", "q5", "A printer named hall LASER exists already."},
  };
  std::string group;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CPrinterSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    EXPECT_EQ(d->GetTitle().utf8_string(), "Add Server Printer");
    CPrtrGeneralPage* general = sheet->generalPage();
    CPrtrPermsPage* perms = sheet->permsPage();
    for (const Bad& b : bad) {
      answers.push(kIdOk);
      general->setText(adm_ids::kPrinterName, b.name);
      general->setText(adm_ids::kPrinterQueue, b.queue);
      ostrell::test::pressButton(sheet, kIdOk);
      EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(), b.message);
    }
    general->setText(adm_ids::kPrinterName, "Desk laser");
    general->setText(adm_ids::kPrinterDescription, "Room 4");
    // The second kind in the choice; it reaches the server as the letter F, which is checked at
    // the end.
    dynamic_cast<wxChoice*>(general->item(adm_ids::kPrinterKind))->SetSelection(1);
    EXPECT_TRUE(sheet->setActivePage(1));
    const std::vector<std::string> offered = lines(perms, adm_ids::kPrinterOthers);
    // Groups are shown with a + in front of their names, which is how one is picked out here
    // without knowing which groups the archive has.
    auto g = std::find_if(offered.begin(), offered.end(), [](const std::string& t) { return t[0] == '+'; });
    EXPECT_NE(g, offered.end());
    if (g != offered.end()) group = *g;
    choose(perms, adm_ids::kPrinterOthers, {group, "CLERK1"});
    EXPECT_TRUE(perms->item(adm_ids::kPrinterAddHolder)->IsEnabled());
    ostrell::test::pressButton(perms, adm_ids::kPrinterAddHolder);
    EXPECT_EQ(lines(perms, adm_ids::kPrinterHolders), (std::vector<std::string>{group, "CLERK1"}));
    // The chosen lines have moved to the other list, so nothing is selected any more and there is
    // nothing left to add.
    EXPECT_FALSE(perms->item(adm_ids::kPrinterAddHolder)->IsEnabled());
    tick(perms, true);
    ostrell::test::pressButton(sheet, kIdOk);  // from the holders' page: the fields are checked again
    return kIdOk;
  });
  const auto before = peer_->requests().size();
  run(adm_ids::kCmdNew);
  EXPECT_EQ(sheets.count(), 1);
  EXPECT_EQ(answers.texts().size(), std::size(bad));
  const std::vector<uint32_t> r = peer_->requests();
  // Keeps just what the sheet sent. The logon and the filling of the list came before the count
  // was taken.
  const std::vector<uint32_t> sent(r.begin() + static_cast<long>(before), r.end());
  // Gives the position of the first request with this code, or the length of the list if it was
  // not sent. Comparing two positions checks the order: the printer has to exist before a holder
  // can be added to it, and the report comes last.
  auto first = [&](uint32_t code) { return std::find(sent.begin(), sent.end(), code) - sent.begin(); };
  // Three holders were sent: the group, CLERK1 and the default entry that was ticked.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 113u), 3);
  EXPECT_LT(first(75), first(113));
  EXPECT_LT(first(113), first(91));
  EXPECT_EQ(listed(), (std::vector<std::string>{"Desk laser", "Hall fax", "Hall laser", "Info board"}));
  // The server holds what was sent.
  AdmServerNode* node = tree()->FindNode("Remote");
  QvrServerPrinter* added = QvrCs_GetLastServerPrinter(node->handle);
  ASSERT_NE(added, nullptr);
  QvrPrinterFields f{};
  QvrCs_GetPrinterFields(added, &f);
  EXPECT_STREQ(f.name, "Desk laser");
  EXPECT_STREQ(f.queue, "q5");
  EXPECT_EQ(f.kind, 'F');
  QvrResult result{};
  // The holders are loaded from the server again, so the check covers what it stored and not what
  // the sheet had in hand. They are freed at the end of the test.
  QvrCs_LoadPrinterPerms(&result, node->handle, added);
  ASSERT_EQ(QvrCs_GetPrinterPermCount(added), 3);
  // The order is that of sending: first the group, whose id lies above 80000, then the user, and
  // the default entry, with id 0, at the end.
  EXPECT_GT(QvrCs_GetPrinterPerm(added, 0), 80000u);
  EXPECT_EQ(QvrCs_GetPrinterPerm(added, 2), 0u);
  QvrCs_FreePrinterPerms(added);
}

// Update gives a printer holders; removing a loaded holder and adding it back
// sends nothing; a copy sends the printer and then every holder, the
// default entry too.
TEST_F(ServerCommandsTest, UpdatingAndCopyingAPrinterSendOnlyWhatChanged) {
  using namespace printer_test;
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmPrinters));
  CAdminListView* list = CAdminListView::Instance();
  // Sets the state of each row, so a row selected earlier is deselected in the same pass and the
  // command that follows has a single printer to work on.
  auto selectRow = [&](const std::string& name) {
    for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == name);
  };
  // Counts over the whole session and not from the last command. The expected numbers below
  // therefore add up: 2 after the first update, still 2 after the second and 4 after the copy.
  auto count = [&](uint32_t code) {
    const std::vector<uint32_t> r = peer_->requests();
    return std::count(r.begin(), r.end(), code);
  };
  selectRow("Hall laser");
  using Steps = std::function<void(CPrinterSheet*)>;
  // Opens the sheet with a command, applies the steps and presses OK. The count shows that the
  // command really opened one sheet; without it the steps could be skipped unseen.
  auto runSheet = [&](int command, const Steps& steps) {
    ExpectModal sheets([&](wxDialog* d) {
      auto* sheet = dynamic_cast<CPrinterSheet*>(d);
      if (sheet == nullptr) return kIdCancel;
      steps(sheet);
      ostrell::test::pressButton(sheet, kIdOk);
      return kIdOk;
    });
    run(command);
    EXPECT_EQ(sheets.count(), 1);
  };
  ScriptedAnswers none;
  runSheet(32, [&](CPrinterSheet* sheet) {
    EXPECT_EQ(sheet->GetTitle().utf8_string(), "Update Server Printer");
    EXPECT_EQ(sheet->generalPage()->getText(adm_ids::kPrinterQueue), "q2");
    // Its own name in other letters is no duplicate.
    sheet->generalPage()->setText(adm_ids::kPrinterName, "HALL laser");
    EXPECT_TRUE(sheet->setActivePage(1));
    choose(sheet->permsPage(), adm_ids::kPrinterOthers, {"CLERK2"});
    ostrell::test::pressButton(sheet->permsPage(), adm_ids::kPrinterAddHolder);
    tick(sheet->permsPage(), true);
  });
  EXPECT_TRUE(none.texts().empty()) << none.texts()[0];
  // CLERK2 and the default entry make two additions. The row is read at index 1 because HALL laser
  // still sorts between Hall fax and Info board.
  EXPECT_EQ(count(113), 2);
  EXPECT_EQ(listed()[1], "HALL laser");
  selectRow("HALL laser");
  runSheet(32, [&](CPrinterSheet* sheet) {
    CPrtrPermsPage* perms = sheet->permsPage();
    EXPECT_EQ(lines(perms, adm_ids::kPrinterHolders), std::vector<std::string>{"CLERK2"});
    EXPECT_TRUE(perms->getCheck(adm_ids::kPrinterDefaultEntry));
    // The holder came from the server. Taking it out and putting it back ends where it started, so
    // the sheet must compare the outcome with what was loaded and not send each click as it came.
    choose(perms, adm_ids::kPrinterHolders, {"CLERK2"});
    ostrell::test::pressButton(perms, adm_ids::kPrinterRemoveHolder);
    choose(perms, adm_ids::kPrinterOthers, {"CLERK2"});
    ostrell::test::pressButton(perms, adm_ids::kPrinterAddHolder);
  });
  EXPECT_EQ(count(113), 2);
  EXPECT_EQ(count(114), 0);
  selectRow("HALL laser");
  // The copy command opens the sheet as an addition filled from the selected printer. The name is
  // changed because the original still holds the old one.
  runSheet(57634, [&](CPrinterSheet* sheet) {
    EXPECT_EQ(sheet->GetTitle().utf8_string(), "Add Server Printer");
    sheet->generalPage()->setText(adm_ids::kPrinterName, "Copy laser");
  });
  // Two more additions: the copy is a new printer, so the holders it took over unchanged, CLERK2
  // and the default entry, have to be sent for it as well.
  EXPECT_EQ(count(113), 4);
  EXPECT_TRUE(none.texts().empty()) << none.texts()[0];
  AdmServerNode* node = tree()->FindNode("Remote");
  QvrServerPrinter* copy = QvrCs_GetLastServerPrinter(node->handle);
  QvrResult result{};
  QvrCs_LoadPrinterPerms(&result, node->handle, copy);
  ASSERT_EQ(QvrCs_GetPrinterPermCount(copy), 2);
  EXPECT_EQ(QvrCs_GetPrinterPerm(copy, 1), 0u);
  QvrCs_FreePrinterPerms(copy);
}

// Covers the text of the former holders that goes into a change report. The break comes before the
// seventh name and not after the sixth, so six names stay on one line with nothing behind them.
TEST_F(ServerCommandsTest, TheOldHoldersTextBreaksAfterEverySixthName) {
  ASSERT_TRUE(start());
  // What stands between the sixth and seventh name: a line feed and 2 + 26 = 28 blanks, in place
  // of the single blank used elsewhere.
  const std::string more = "\n  " + std::string(26, ' ');
  struct Case {
    std::vector<std::string> names;
    std::string text;
  } cases[] = {
      {{}, ">><<"},
      {{"A", "B", "C", "D", "E", "F"}, ">>A B C D E F<<"},
      {{"A", "B", "C", "D", "E", "F", "G"}, ">>A B C D E F" + more + "G<<"},
      {{"A", "", "B"}, ">>A B<<"},  // an id with no cached user or group
  };
  for (const Case& c : cases) EXPECT_EQ(CPrtrGeneralPage::OldPermText(c.names), c.text);
}

// The same three ways into the sheet as for storage sets: New, Update and Enter on a row. The view
// sheet is also checked for fields that cannot be changed, on both of its pages.
TEST_F(ServerCommandsTest, TheListsCommandsOpenThePrinterSheetByKeysAndClicks) {
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  frame()->Show();
  frame()->Raise();
  idle(300);
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmPrinters));
  std::vector<std::string> titles;
  bool viewDisabled = false;
  ExpectModal dialogs([&](wxDialog* d) {
    titles.push_back(d->GetTitle().utf8_string());
    // The fields are looked at inside the handler, while the sheet still exists; just the result
    // is kept for the check at the end.
    if (auto* sheet = dynamic_cast<CPrinterSheet*>(d); sheet != nullptr && sheet->mode() == kAdmSheetView)
      viewDisabled = !sheet->generalPage()->item(adm_ids::kPrinterName)->IsEnabled() &&
                     !sheet->permsPage()->item(adm_ids::kPrinterDefaultEntry)->IsEnabled();
    return kIdCancel;
  });
  ASSERT_TRUE(enabled(adm_ids::kCmdNew));
  EXPECT_EQ(frame()->GetMenuBar()->FindItem(adm_ids::kCmdNew)->GetItemLabelText().utf8_string(),
            "New Printer...");
  run(adm_ids::kCmdNew);
  CAdminListView::Instance()->selectRow(0, true);
  ASSERT_TRUE(enabled(32));
  run(32);
  ASSERT_TRUE(ostrell::test::typeKeysHeld(CAdminListView::Instance()->listControl(), {WXK_RETURN}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Add Server Printer", "Update Server Printer", "View Server Printer"}));
  EXPECT_TRUE(viewDisabled);
}

// The Delete key on a remote server's printer asks, then takes the printer
// from the server: gone from the list, after a refresh and after a new logon.
TEST_F(ServerCommandsTest, TheDeleteKeyTakesAPrinterFromTheRemoteServer) {
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  frame()->Show();
  frame()->Raise();
  idle(300);
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmPrinters));
  ASSERT_EQ(listed(), (std::vector<std::string>{"Hall fax", "Hall laser", "Info board"}));
  // Goes by name and not by row number, so the test does not depend on the sort order that the
  // line above has just confirmed.
  selectRowsNamed({"Hall fax"});
  ASSERT_TRUE(ostrell::test::typeKeysHeld(list()->listControl(), {WXK_DELETE}));
  CAdmDeleteDlg* dialog = CAdmDeleteDlg::Current();
  ASSERT_NE(dialog, nullptr);
  {
    ExpectModal question([](wxDialog*) { return kIdOk; });
    ScriptedAnswers errors;
    ostrell::test::pressButton(dialog, kIdOk);
    ostrell::test::processPending();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(question.count(), 1);
    EXPECT_TRUE(errors.texts().empty()) << errors.texts()[0];
  }
  // The same list is checked three times: right after the deletion, after a refresh, and after a
  // logoff and a new logon. The later checks would bring the printer back if it had been taken
  // from the client's list alone.
  const std::vector<std::string> left{"Hall laser", "Info board"};
  EXPECT_EQ(listed(), left);
  run(adm_ids::kCmdRefresh);
  EXPECT_EQ(listed(), left);
  tree()->LogoffServers("Remote");
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmPrinters));
  EXPECT_EQ(listed(), left);
}

// ---- Application groups --------------------------------------------------------------

namespace appl_group_test {

// The first line holds command ids passed to run(); the ones below are request codes as the peer
// records them, used to count and order what a sheet sent.
constexpr int kUpdate = 32, kCopy = 57634, kView = 20;
constexpr uint32_t kAddRequest = 28, kUpdateRequest = 30, kAddPerm = 33, kDeletePerm = 34, kUpdatePerm = 35;
constexpr uint32_t kLogMessage = 91;

// Setting the button from code sends no event, and the page updates its type bits and the state of
// its other fields when it handles the click. The event is therefore sent by hand, with the button
// as its source.
void clickRadio(CAGGeneralPage* page, int id) {
  auto* r = dynamic_cast<wxRadioButton*>(page->item(id));
  ASSERT_NE(r, nullptr);
  r->SetValue(true);
  wxCommandEvent click(wxEVT_RADIOBUTTON, id);
  click.SetEventObject(r);
  page->GetEventHandler()->ProcessEvent(click);
}

void clickBox(CAGGeneralPage* page, int id, bool on) {
  page->setCheck(id, on);
  wxCommandEvent click(wxEVT_CHECKBOX, id);
  page->GetEventHandler()->ProcessEvent(click);
}

// The group as the server keeps it now (freed by the caller).
QvrAppGroupInfo* reread(AdmServerNode* node, uint32_t agid) {
  QvrAppGroupInfo* g = nullptr;
  // On a failure the expectation is recorded and the pointer stays null, so callers check it
  // before they read from it. A group that was returned is released with QvrReq_FreeAppGroupInfo.
  EXPECT_EQ(QvrReq_GetApplGroup(node->session, static_cast<int32_t>(agid), "=0", &g), QVR_RC_OK);
  return g;
}

}  // namespace appl_group_test

// Update: every refused value keeps the sheet with its message; the group is
// then sent once, with the general page's values, and its report follows.
TEST_F(ServerCommandsTest, UpdatingAnApplicationGroupChecksThePageThenSendsTheGroupAndItsReport) {
  using namespace appl_group_test;
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmApplGroups));
  // With the field information page a new group can be sent whole.
  EXPECT_TRUE(enabled(adm_ids::kCmdNew));
  CAdminListView* list = CAdminListView::Instance();
  // Selects Invoices and deselects the other rows in the same pass, so the update has one group to
  // work on.
  for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == "Invoices");
  ASSERT_TRUE(enabled(kUpdate));
  ScriptedAnswers answers;
  // The first five rows fail on the name or on a missing number; the last three hold a good name,
  // so the number of rows is what gets refused. 0 and -5 are numbers but not above 0, and 12a is
  // not a number throughout.
  struct Bad {
    const char *name, *rows, *message;
  } bad[] = {
      {"  ", "100", "Enter a name for the application group."},
      {"*Unassigned", "100", "*Unassigned is a reserved name."},
      {"Inv_oices", "100", "The name may not contain any of the characters \" [ ] % _ '."},
      {"SCANS", "100", "An application group named SCANS exists already."},
      {"Invoices", "   ", "Enter the number of rows per database segment."},
      {"Invoices", "0", "The rows per database segment must be a number above 0."},
      {"Invoices", "-5", "The rows per database segment must be a number above 0."},
      {"Invoices", "12a", "The rows per database segment must be a number above 0."},
  };
  bool disabledInUpdate = false;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplGrpSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    EXPECT_EQ(d->GetTitle().utf8_string(), "Update Application Group");
    CAGGeneralPage* general = sheet->generalPage();
    EXPECT_EQ(general->getText(adm_ids::kApplGroupName), "Invoices");
    EXPECT_EQ(general->getText(adm_ids::kApplGroupDescription), "Customer invoices");
    // What cannot be changed once a group exists: its expiry type, its fields, the cache-only
    // choice and the single table. The rows per segment are included as enabled, so a page that
    // was greyed as a whole would fail.
    disabledInUpdate = !sheet->storagePage()->item(adm_ids::kExpireTypeList)->IsEnabled() &&
                       !sheet->fieldPage()->item(adm_ids::kFieldName)->IsEnabled() &&
                       !sheet->fieldPage()->item(adm_ids::kFieldAdd)->IsEnabled() &&
                       !general->item(adm_ids::kApplGroupCacheOnly)->IsEnabled() &&
                       !general->item(adm_ids::kApplGroupSingleTable)->IsEnabled() &&
                       general->item(adm_ids::kApplGroupRows)->IsEnabled();
    for (const Bad& b : bad) {
      answers.push(kIdOk);
      general->setText(adm_ids::kApplGroupName, b.name);
      general->setText(adm_ids::kApplGroupRows, b.rows);
      ostrell::test::pressButton(sheet, kIdOk);
      EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(), b.message) << b.name << "/" << b.rows;
    }
    // Its own name in other letters is no clash.
    general->setText(adm_ids::kApplGroupName, "INVOICES");
    general->setText(adm_ids::kApplGroupDescription, "Invoices of customers");
    general->setText(adm_ids::kApplGroupRows, "5000");
    clickRadio(general, adm_ids::kApplGroupLoadSome);
    // The two load bits exclude each other, so the mask takes both and the result must be the one
    // that was chosen.
    EXPECT_EQ(general->type() & (kAdmApplGroupLoadSome | kAdmApplGroupLoadNone), kAdmApplGroupLoadSome);
    // A loaded holder taken away and given back is one update of its row.
    sheet->RemovePermEntry("+Clerks");
    // The permission values are passed through this shared record, so they must be set before
    // AddPermEntry() is called. The entry was loaded with the group; removing it and adding it
    // with new values must come out as one change.
    AdmApplGroupEditValues() = {1, 0x01, 0x01, "CUSTNO < 10"};
    sheet->AddPermEntry(80002, "+Clerks", kAdmEntryChanged, 0);
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  const auto before = peer_->requests().size();
  run(kUpdate);
  EXPECT_EQ(sheets.count(), 1);
  EXPECT_TRUE(disabledInUpdate);
  EXPECT_EQ(answers.texts().size(), std::size(bad));
  const std::vector<uint32_t> r = peer_->requests();
  const std::vector<uint32_t> sent(r.begin() + static_cast<long>(before), r.end());
  auto count = [&](uint32_t code) { return std::count(sent.begin(), sent.end(), code); };
  auto first = [&](uint32_t code) { return std::find(sent.begin(), sent.end(), code) - sent.begin(); };
  EXPECT_EQ(count(kUpdateRequest), 1);
  EXPECT_EQ(count(kUpdatePerm), 1);
  // A removal followed by an addition would also end in the right state, so the counts rule it
  // out: one update request and neither of the other two.
  EXPECT_EQ(count(kAddPerm) + count(kDeletePerm), 0);
  EXPECT_LT(first(kUpdateRequest), first(kUpdatePerm));
  EXPECT_LT(first(kUpdatePerm), first(kLogMessage));
  // The row keeps its selection through the update and already shows the new name, without a
  // refresh.
  EXPECT_EQ(list->row(list->selectedRows().front()).name, "INVOICES");
  AdmServerNode* node = tree()->FindNode("Remote");
  ASSERT_NE(node, nullptr);
  // Reads the group from the server again. The name, description and rows come from the page,
  // while the storage set and the six fields, which the sheet did not change, must have been sent
  // back as they were loaded.
  QvrAppGroupInfo* g = reread(node, 5001);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->name, "INVOICES");
  EXPECT_STREQ(g->description, "Invoices of customers");
  EXPECT_EQ(g->segRows, 5000u);
  EXPECT_EQ(g->sid, 100u);        // kept as loaded
  EXPECT_EQ(g->fieldCount, 6);    // kept as loaded
  EXPECT_EQ(g->log, 0xC00u);
  QvrReq_FreeAppGroupInfo(g);
}

// A copy is a new group with the fields, storage values and holders of the
// one it was made from, the user's own row left to the server; view sends
// nothing; the cache-only choice takes the cache exit with it.
TEST_F(ServerCommandsTest, CopyingAnApplicationGroupAddsItWithItsHoldersAndViewSendsNothing) {
  using namespace appl_group_test;
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmApplGroups));
  CAdminListView* list = CAdminListView::Instance();
  for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == "Invoices");
  const int rowsBefore = list->rowCount();
  ScriptedAnswers answers;
  bool exitCleared = false, viewDisabled = false;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplGrpSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    CAGGeneralPage* general = sheet->generalPage();
    // One handler serves the copy and the later view; the mode tells them apart. In the view OK is
    // pressed and not Cancel, so that a sheet which sent its values regardless would be found out.
    if (sheet->mode() == kAdmSheetView) {
      EXPECT_EQ(d->GetTitle().utf8_string(), "View Application Group");
      viewDisabled = !general->item(adm_ids::kApplGroupName)->IsEnabled() &&
                     !general->item(adm_ids::kApplGroupRows)->IsEnabled() &&
                     !general->item(adm_ids::kApplGroupCacheExit)->IsEnabled();
      ostrell::test::pressButton(sheet, kIdOk);
      return kIdOk;
    }
    EXPECT_EQ(d->GetTitle().utf8_string(), "Add Application Group");
    answers.push(kIdOk);
    ostrell::test::pressButton(sheet, kIdOk);  // the copied name is taken
    EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(), "An application group named Invoices exists already.");
    // The cache exit is ticked first, so that there is something for the cache-only choice to
    // clear. That choice must take away the exit bit, the storage set bit and the tick, and grey
    // the box.
    clickBox(general, adm_ids::kApplGroupCacheExit, true);
    EXPECT_NE(general->type() & kAdmApplGroupCacheExit, 0);
    clickRadio(general, adm_ids::kApplGroupCacheOnly);
    exitCleared = (general->type() & (kAdmApplGroupCacheExit | kAdmApplGroupStorageSet)) == 0 &&
                  !general->getCheck(adm_ids::kApplGroupCacheExit) &&
                  !general->item(adm_ids::kApplGroupCacheExit)->IsEnabled();
    // Goes back to the storage set before the copy is sent, so the group read later has the
    // storage set of the original. The new name settles the clash reported above.
    clickRadio(general, adm_ids::kApplGroupStorageSet);
    general->setText(adm_ids::kApplGroupName, "Invoices 2026");
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  const auto before = peer_->requests().size();
  run(kCopy);
  EXPECT_TRUE(exitCleared);
  std::vector<uint32_t> r = peer_->requests();
  std::vector<uint32_t> sent(r.begin() + static_cast<long>(before), r.end());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kAddRequest), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kAddPerm), 1);  // +Clerks; ADMIN's row is the server's
  EXPECT_GE(std::count(sent.begin(), sent.end(), kLogMessage), 1);
  ASSERT_EQ(list->rowCount(), rowsBefore + 1);
  const std::vector<std::string> rows = listed();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Invoices 2026"), rows.end());
  AdmServerNode* node = tree()->FindNode("Remote");
  ASSERT_NE(node, nullptr);
  ASSERT_FALSE(node->applGroups.empty());
  // A reference to the last cached group, the one just added. Its id was given by the server and
  // is what the group is read back with.
  const AdmApplGroupNode& added = node->applGroups.back();
  EXPECT_EQ(added.name, "Invoices 2026");
  QvrAppGroupInfo* g = reread(node, added.agid);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->fieldCount, 6);
  EXPECT_EQ(g->sid, 100u);
  EXPECT_EQ(g->log, 0xC00u);
  ASSERT_NE(g->fields, nullptr);
  // The last of the six fields has two pairs of values. INVTXT has six characters and is followed
  // by two blanks, so the value was filled up to a length of 8.
  ASSERT_EQ(g->fields[5].aliasNum, 2);
  // The fixed-length values were padded to the field's length when sent.
  EXPECT_STREQ(g->fields[5].internalValues[0], "INVTXT  ");
  QvrReq_FreeAppGroupInfo(g);

  const auto beforeView = peer_->requests().size();
  for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == "Statements");
  run(kView);
  EXPECT_TRUE(viewDisabled);
  r = peer_->requests();
  // Cuts out the requests made by the view. Reading the group is allowed; an update or a log
  // message is not.
  sent.assign(r.begin() + static_cast<long>(beforeView), r.end());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kUpdateRequest) + std::count(sent.begin(), sent.end(), kLogMessage), 0);
  // The copy and the view, one sheet each.
  EXPECT_EQ(sheets.count(), 2);
}

// While a copy is made its fields are added and removed by name: each refused
// name keeps the list as it was, a typed name is added on leaving the page,
// the 33rd field is refused, and a new string field without its length
// cannot be sent.
TEST_F(ServerCommandsTest, ACopysFieldsAreAddedAndRemovedByName) {
  using namespace appl_group_test;
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmApplGroups));
  CAdminListView* list = CAdminListView::Instance();
  for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == "Invoices");
  ScriptedAnswers answers;
  auto names = [](CAGFieldDefnPage* page) {
    std::vector<std::string> out;
    auto* box = dynamic_cast<wxListBox*>(page->item(adm_ids::kFieldList));
    for (unsigned i = 0; box != nullptr && i < box->GetCount(); ++i) out.push_back(box->GetString(i).utf8_string());
    return out;
  };
  auto select = [](CAGFieldDefnPage* page, const std::string& name) {
    auto* box = dynamic_cast<wxListBox*>(page->item(adm_ids::kFieldList));
    box->SetStringSelection(wxString::FromUTF8(name));
  };
  // The fields in the order the group has them, which is not alphabetical. The list must keep this
  // order, and new fields go to the end.
  const std::vector<std::string> loaded{"ACCOUNT", "CUSTNO", "AMOUNT", "INVDATE", "STAMP", "APPID"};
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplGrpSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    // Gives the copy a free name straight away, so the refusals in this test come from the field
    // page.
    sheet->generalPage()->setText(adm_ids::kApplGroupName, "Invoices copy");
    constexpr int kFieldPage = 4;
    EXPECT_TRUE(sheet->setActivePage(kFieldPage));
    // No message is expected so far. Going through the texts turns each one into a failure that
    // shows what it said.
    for (const std::string& t : answers.texts()) ADD_FAILURE() << t;
    CAGFieldDefnPage* fields = sheet->fieldPage();
    EXPECT_EQ(names(fields), loaded);
    // Account differs from the existing ACCOUNT in case alone and counts as the same field. The
    // word select is made of permitted letters and is refused because it is reserved, while 9LIVES
    // starts with a digit.
    struct Bad {
      const char *name, *message;
    } bad[] = {
        {"", "Enter a name for the field."},
        {"Account", "A field named Account exists already."},
        {"select", "The field name must start with a letter, hold only letters, digits, #, $, @ and _, and not be a reserved word."},
        {"9LIVES", "The field name must start with a letter, hold only letters, digits, #, $, @ and _, and not be a reserved word."},
    };
    for (const Bad& b : bad) {
      answers.push(kIdOk);
      fields->setText(adm_ids::kFieldName, b.name);
      ostrell::test::pressButton(fields, adm_ids::kFieldAdd);
      EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(), b.message) << b.name;
    }
    EXPECT_EQ(names(fields), loaded);
    // A typed name is added when the page is left, and the page stays.
    fields->setText(adm_ids::kFieldName, "BRANCH");
    // Leaving is refused once: the page takes the typed name as a field and stays, so the user can
    // see it. The name field is empty afterwards, so the next attempt has nothing to hold it back.
    EXPECT_FALSE(sheet->setActivePage(0));
    EXPECT_EQ(sheet->activeIndex(), kFieldPage);
    EXPECT_EQ(names(fields).back(), "BRANCH");
    EXPECT_EQ(fields->getText(adm_ids::kFieldName), "");
    // Six loaded fields and BRANCH make 7, and F8 to F32 are 25 more, which fills the group to its
    // limit of 32. The numbers in the names match the position of each field.
    for (int i = 8; i <= 32; ++i) {
      fields->setText(adm_ids::kFieldName, "F" + std::to_string(i));
      ostrell::test::pressButton(fields, adm_ids::kFieldAdd);
    }
    EXPECT_EQ(sheet->fields().size(), 32u);
    answers.push(kIdOk);
    fields->setText(adm_ids::kFieldName, "F33");
    ostrell::test::pressButton(fields, adm_ids::kFieldAdd);
    EXPECT_EQ(answers.texts().back(), "F33 cannot be added: an application group holds at most 32 fields.");
    // With the group full the button is greyed, and it comes back below when one field is removed
    // and 31 are left.
    EXPECT_FALSE(fields->item(adm_ids::kFieldAdd)->IsEnabled());
    // The application-id field goes, and its role with it.
    EXPECT_EQ(sheet->applIdField, "APPID");
    select(fields, "APPID");
    ostrell::test::pressButton(fields, adm_ids::kFieldRemove);
    EXPECT_EQ(sheet->applIdField, "");
    EXPECT_TRUE(fields->item(adm_ids::kFieldAdd)->IsEnabled());
    EXPECT_EQ(sheet->fields().size(), 31u);
    // A new string field has no length yet.
    fields->setText(adm_ids::kFieldName, "");
    answers.push(kIdOk);
    // The press on OK is refused by a check of the fields, although the field page is the one
    // showing and each name in it was accepted when it was added.
    ostrell::test::pressButton(sheet, kIdOk);
    EXPECT_EQ(answers.texts().back(), "Give the string field BRANCH a length between 1 and 254.");
    // The new fields are taken out again, since none of them has a length and each would be
    // refused in its turn.
    for (int i = 8; i <= 32; ++i) {
      select(fields, "F" + std::to_string(i));
      ostrell::test::pressButton(fields, adm_ids::kFieldRemove);
    }
    select(fields, "BRANCH");
    ostrell::test::pressButton(fields, adm_ids::kFieldRemove);
    // The five loaded fields without APPID, in their old order. The group read back from the
    // server has the same count.
    EXPECT_EQ(names(fields), std::vector<std::string>(loaded.begin(), loaded.end() - 1));
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  const auto before = peer_->requests().size();
  run(kCopy);
  EXPECT_EQ(sheets.count(), 1);
  const std::vector<uint32_t> r = peer_->requests();
  EXPECT_EQ(std::count(r.begin() + static_cast<long>(before), r.end(), kAddRequest), 1);
  AdmServerNode* node = tree()->FindNode("Remote");
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->applGroups.back().name, "Invoices copy");
  // Read from the server and not from the sheet, to see that the removed field was not sent with
  // the copy.
  QvrAppGroupInfo* g = reread(node, node->applGroups.back().agid);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->fieldCount, 5);
  QvrReq_FreeAppGroupInfo(g);
}

// The storage page refuses periods that contradict each other, proposes the
// index migration from the life of data, and the logging and storage values
// it leaves are what the copy sends.
TEST_F(ServerCommandsTest, TheStoragePageChecksItsPeriodsAndTheCopySendsThem) {
  using namespace appl_group_test;
  addRemote();
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Remote"));
  select(tree()->findChild(tree()->findServerItem("Remote"), kAdmApplGroups));
  CAdminListView* list = CAdminListView::Instance();
  for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == "Invoices");
  ScriptedAnswers answers;
  // Works on any of the sheet's pages. The button is set and its click sent to the page by hand,
  // since setting it from code sends nothing.
  auto radio = [](ostrell::ui::PropertyPage* page, int id) {
    auto* r = dynamic_cast<wxRadioButton*>(page->item(id));
    r->SetValue(true);
    wxCommandEvent click(wxEVT_RADIOBUTTON, id);
    page->GetEventHandler()->ProcessEvent(click);
  };
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplGrpSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    sheet->generalPage()->setText(adm_ids::kApplGroupName, "Invoices stored");
    radio(sheet->generalPage(), adm_ids::kApplGroupStorageSet);
    EXPECT_TRUE(sheet->setActivePage(1));
    CMsgLoggingPage* logging = sheet->loggingPage();
    // Adds one kind of message to those copied. A plain copy of this group has the log value
    // 0xC00, as the test above shows, and this one ends with 0xC08, so the box stands for 0x08.
    logging->setCheck(1596, true);
    wxCommandEvent box(wxEVT_CHECKBOX, 1596);
    logging->GetEventHandler()->ProcessEvent(box);
    EXPECT_TRUE(sheet->setActivePage(2));
    CStgMgmtPage* storage = sheet->storagePage();
    // Days in the cache, days before migration, life of data and the message. In the first row 60
    // days of waiting exceed 30 in the cache; in the second the migration is fine but a life of 60
    // is shorter than 90 in the cache; in the third the cache days are 0.
    struct Case {
      const char *cache, *migrate, *life, *message;
    } cases[] = {
        {"30", "60", "2555", "Documents cannot migrate from the cache after 60 days: they stay in the cache for fewer days."},
        {"90", "30", "60", "The life of data, 60 days, is shorter than the days documents stay in the cache."},
        {"0", "30", "2555", "The days documents stay in the cache must be a number above 0."},
    };
    for (const Case& c : cases) {
      answers.push(kIdOk);
      radio(storage, adm_ids::kCached);
      storage->setText(adm_ids::kCacheDays, c.cache);
      radio(storage, adm_ids::kMigrateAfter);
      storage->setText(adm_ids::kMigrateDays, c.migrate);
      radio(storage, adm_ids::kExpires);
      storage->setText(adm_ids::kExpireDays, c.life);
      // The periods are checked when the page is left, so going to another page is what brings the
      // message. The refusal keeps the page, and the next row overwrites the same fields.
      EXPECT_FALSE(sheet->setActivePage(0));
      EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(), c.message);
    }
    storage->setText(adm_ids::kCacheDays, "30");
    // The same number as the days in the cache is allowed; just a longer wait is refused.
    storage->setText(adm_ids::kMigrateDays, "30");
    storage->setText(adm_ids::kExpireDays, "2555");
    // Both fields are emptied, so that turning on index migration has to propose their values: one
    // day less than the life of data, 2555 - 1 = 2554, and 30 days for the reimport.
    storage->setText(adm_ids::kIndexMigrateDays, "");
    storage->setText(adm_ids::kReimportDays, "");
    radio(storage, adm_ids::kIndexMigration);
    EXPECT_EQ(storage->getText(adm_ids::kIndexMigrateDays), "2554");
    EXPECT_EQ(storage->getText(adm_ids::kReimportDays), "30");
    EXPECT_TRUE(sheet->setActivePage(0));
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  run(kCopy);
  EXPECT_EQ(sheets.count(), 1);
  // The three refusals are the whole record, so neither leaving the page with the good values nor
  // OK brought up another message.
  EXPECT_EQ(answers.texts().size(), 3u);
  AdmServerNode* node = tree()->FindNode("Remote");
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->applGroups.back().name, "Invoices stored");
  QvrAppGroupInfo* g = reread(node, node->applGroups.back().agid);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->log, 0xC08u);
  // The periods read back from the server, including the two that were proposed by the page and
  // not typed in.
  EXPECT_EQ(g->smCacheDoc, 30u);
  EXPECT_EQ(g->mgrtCacheDate, 30u);
  EXPECT_EQ(g->dbExpDate, 2555u);
  EXPECT_EQ(g->dbMgrtDate, 2554u);
  EXPECT_EQ(g->reimportExpDate, 30u);
  QvrReq_FreeAppGroupInfo(g);
}

// Opens the sheet from the list by Update, Copy and Enter, then shows a view sheet on its own. The
// second part needs a sheet that stays on screen, to click a tab with the pointer and to see which
// button Enter would press on each page.
TEST_F(ServerCommandsTest, TheListsCommandsOpenTheApplicationGroupSheetByKeysAndClicks) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(logon("Fixture"));
  frame()->Show();
  frame()->Raise();
  idle(300);
  select(tree()->findChild(tree()->findServerItem("Fixture"), kAdmApplGroups));
  std::vector<std::string> titles;
  bool loadHidden = false;
  ExpectModal dialogs([&](wxDialog* d) {
    titles.push_back(d->GetTitle().utf8_string());
    // A local archive keeps no load information choice.
    if (auto* sheet = dynamic_cast<CApplGrpSheet*>(d))
      loadHidden = !sheet->generalPage()->item(adm_ids::kApplGroupLoadNone)->IsShown();
    return kIdCancel;
  });
  EXPECT_TRUE(enabled(adm_ids::kCmdNew));
  CAdminListView::Instance()->selectRow(0, true);
  ASSERT_TRUE(enabled(32));
  run(32);
  ASSERT_TRUE(enabled(57634));
  run(57634);
  ASSERT_TRUE(ostrell::test::typeKeysHeld(CAdminListView::Instance()->listControl(), {WXK_RETURN}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Update Application Group", "Add Application Group",
                                              "View Application Group"}));
  EXPECT_TRUE(loadHidden);

  // A click on the second tab shows the message logging.
  AdmApplGroupSheetMode() = kAdmSheetView;
  // Made without a modal loop, so the test keeps control while the sheet is shown. The mode is set
  // in the shared variable beforehand, and the sheet must have loaded its group before its window
  // is created.
  auto* sheet = new CApplGrpSheet("View Application Group", frame());
  ASSERT_TRUE(sheet->loaded() && sheet->create());
  sheet->Show();
  idle(300);
  wxNotebook* book = nullptr;
  // The notebook has no accessor here, so it is looked up among the sheet's children by its type.
  for (wxWindow* child : sheet->GetChildren())
    if (book == nullptr) book = dynamic_cast<wxNotebook*>(child);
  ASSERT_NE(book, nullptr);
  wxPoint tab(-1, -1);
  // The place of a tab depends on the theme and the font, so it is searched for: points 4 pixels
  // apart are tried until one hits the tab with index 1. The click then goes 8 pixels right and 4
  // down from there, away from the edge.
  for (int y = 2; y < 40 && tab.x < 0; y += 4)
    for (int x = 2; x < book->GetSize().x && tab.x < 0; x += 4)
      if (book->HitTest(wxPoint(x, y)) == 1) tab = wxPoint(x + 8, y + 4);
  ASSERT_GE(tab.x, 0);
  const wxPoint at = book->ClientToScreen(tab);
  wxUIActionSimulator().MouseMove(at.x, at.y);
  idle(100);
  wxUIActionSimulator().MouseClick();
  idle(300);
  // The sheet and the notebook each keep the number of the page shown; a click on a tab must
  // change both.
  EXPECT_EQ(sheet->activeIndex(), 1);
  EXPECT_EQ(book->GetSelection(), 1);
  // The field page makes Add Enter's button while it shows; back on another
  // page, Enter is OK again.
  sheet->setActivePage(4);
  idle(100);
  // Without this check the comparison below could pass because there is no OK button to be found.
  ASSERT_NE(sheet->FindWindow(kIdOk), nullptr);
  EXPECT_NE(sheet->GetDefaultItem(), sheet->FindWindow(kIdOk)) << "Add on the field page";
  sheet->setActivePage(0);
  idle(100);
  EXPECT_EQ(sheet->GetDefaultItem(), sheet->FindWindow(kIdOk));
  sheet->Hide();
  // Destroy() deletes the window later and not at once, so the pending events are run to let that
  // happen within the test.
  sheet->Destroy();
  ostrell::test::processPending();
}

// ---- Context menus -------------------------------------------------------------------

struct MenuSeen {
  std::vector<std::pair<int, bool>> items;  // command and enabled, separators left out
  std::vector<std::string> labels;
};

// Copies what the test needs, because the menu belongs to the code that shows it and may be gone
// when the hook has returned. The labels come without their key marks.
MenuSeen readMenu(wxMenu* menu) {
  MenuSeen seen;
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    seen.items.emplace_back(item->GetId(), item->IsEnabled());
    seen.labels.push_back(item->GetItemLabelText().utf8_string());
  }
  return seen;
}

// Replaces the display of context menus with a hook that records the menu and returns a command.
// Real right clicks open the menus on a server that is logged off, one without tables, one that is
// logged on, and a category.
TEST_F(ServerCommandsTest, TheContextMenusOfferWhatTheServerAllowsByKeysAndClicks) {
  fs::create_directories(dir_ / "empty");
  defineLocal("Empty", dir_ / "empty");
  servers("Fixture,Empty");
  ASSERT_TRUE(start());
  frame()->Show();
  frame()->Raise();
  idle(300);
  MenuSeen seen;
  // The command the hook reports as chosen; 0 means the menu was closed without a choice. The hook
  // refers to this variable, so the test decides before each click what happens.
  int answer = 0;
  AdmTrackMenu() = [&](wxWindow*, wxMenu* menu, const wxPoint&) {
    seen = readMenu(menu);
    return answer;
  };
  // Right-clicks the middle of an item's label. The item has to be visible, because there is no
  // rectangle for one that is scrolled away or under a closed parent.
  auto rightClick = [&](wxTreeItemId item) {
    wxRect label;
    ASSERT_TRUE(treeCtrl()->GetBoundingRect(item, label, true));
    treeCtrl()->SetFocus();
    idle(50);
    wxUIActionSimulator().MouseMove(
        treeCtrl()->ClientToScreen(label.GetPosition() + wxPoint(label.width / 2, label.height / 2)));
    idle(100);
    wxUIActionSimulator().MouseClick(wxMOUSE_BTN_RIGHT);
    idle(300);
  };
  using P = std::pair<int, bool>;
  using namespace adm_ids;
  // A logged-off server with tables: list, log on, definition and delete.
  rightClick(tree()->findServerItem("Fixture"));
  // The commands are the same eight for each server and in the same order; what varies is which
  // are live. Comparing the whole list catches an entry that is missing as well as one in the
  // wrong state.
  EXPECT_EQ(seen.items, (std::vector<P>{{kCmdList, true},
                                        {kCmdLogon, true},
                                        {kCmdLogonWithDialog, true},
                                        {kCmdLogoff, false},
                                        {kCmdUpdateServer, true},
                                        {kCmdDeleteServer, true},
                                        {kCmdSystemParameters, false},
                                        {kCmdInitLocalTables, false}}));
  // A local server without tables and without templates: nothing to log on to.
  seen = {};
  // The record was cleared before this click, so a menu that did not open could not pass with the
  // entries of the one before.
  rightClick(tree()->findServerItem("Empty"));
  // The size is asserted before single entries are looked at, since an index past the end would
  // not be caught.
  ASSERT_EQ(seen.items.size(), 8u);
  EXPECT_EQ(seen.items[1], P(kCmdLogon, false));
  EXPECT_EQ(seen.items[7], P(kCmdInitLocalTables, false));

  // Log On chosen from the menu of a server that is not the selected one.
  select(tree()->findServerItem("Empty"));
  // The user and password are supplied through the client's switches, so this logon has no dialog
  // to answer.
  ClientSwitches.userIdSeen = ClientSwitches.passwordSeen = 1;
  std::snprintf(ClientSwitches.userId, sizeof ClientSwitches.userId, "%s", archive::kAdminUser);
  std::snprintf(ClientSwitches.password, sizeof ClientSwitches.password, "%s", archive::kAdminPassword);
  answer = kCmdLogon;
  rightClick(tree()->findServerItem("Fixture"));
  // Set back at once, so the menus opened further down are read and closed without running a
  // command.
  answer = 0;
  ASSERT_NE(tree()->FindNode("Fixture"), nullptr);
  EXPECT_NE(tree()->FindNode("Fixture")->session, nullptr);
  // Empty was the selected server when the menu was opened on Fixture. A session on Fixture and
  // none on Empty proves that the command went to the server under the pointer.
  EXPECT_EQ(tree()->FindNode("Empty")->session, nullptr);

  // Logged on: log off and the system parameters, no delete or definition.
  rightClick(tree()->findServerItem("Fixture"));
  // The states are the reverse of those before the logon, apart from listing and the
  // initialisation of the tables, which stay as they were.
  EXPECT_EQ(seen.items, (std::vector<P>{{kCmdList, true},
                                        {kCmdLogon, false},
                                        {kCmdLogonWithDialog, false},
                                        {kCmdLogoff, true},
                                        {kCmdUpdateServer, false},
                                        {kCmdDeleteServer, false},
                                        {kCmdSystemParameters, true},
                                        {kCmdInitLocalTables, false}}));
  // A category: its object's new command, list, and search (not on a local archive).
  treeCtrl()->Expand(tree()->findServerItem("Fixture"));
  idle(100);
  // The server was expanded first, as its categories have no place on screen to click while it is
  // closed.
  rightClick(tree()->findChild(tree()->findServerItem("Fixture"), kAdmGroups));
  EXPECT_EQ(seen.items, (std::vector<P>{{kCmdNewObject, true}, {kCmdList, true}, {kCmdSearch, false}}));
  // The entry names the kind of object the clicked category holds, while its command id is the
  // same one for a new object.
  EXPECT_EQ(seen.labels[0], "New Group...");
}

}  // namespace
