// The administration client under a display: its start and end in-process,
// the main frame with its settings, the server tree with logons on the
// fixture archive (local) and on the archive peer (remote), the categories
// the switches allow, the object list, help and branding.
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/html/helpfrm.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/listctrl.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <functional>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/print/destinations.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/end_signal.h"
#include "tav/admin/find_dialog.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/report_state.h"
#include "tav/admin/routines.h"
#include "tav/admin/print_sample.h"
#include "tav/admin/sample_page.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/text_viewer.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/gui/env/about.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/view/zoom_dialog.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/admin_client_test.h"

namespace {

using adm_test::kCommon;
using adm_test::kAdmin;

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::ExpectModal;
using ostrell::test::TempDir;
using ostrell::ui::ScriptedAnswers;

// A remote archive holding an application group of this name shows the Data Distribution
// categories; without the group they are missing, even when asked for by switch.
constexpr const char* kDistribGroup = "System Data Distribution (F/G)";

// A 24-bit bitmap file of w x h pixels.
std::string bitmapFile(int w, int h) {
  // Bitmap rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in
  // 16, while 40 pixels take 120 and need no padding. A 40 x 20 picture is therefore 54 + 2400 =
  // 2454 bytes long.
  const int row = (w * 3 + 3) / 4 * 4;
  const uint32_t size = 54 + static_cast<uint32_t>(row * h);
  std::string f(size, '\0');
  auto put32 = [&f](size_t at, uint32_t v) {
    // Written byte by byte, lowest first, so the file comes out the same whatever the machine's
    // byte order.
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  f[0] = 'B';
  f[1] = 'M';
  // The file size, the offset of the pixels (14 + 40 header bytes), the length of the second
  // header, then width and height. Fields left at zero mean uncompressed pixels and no colour
  // table.
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  f[26] = 1;
  f[28] = 24;
  for (size_t i = 54; i < f.size(); ++i) f[i] = static_cast<char>(i * 7);
  return f;
}

// Differs from the standard archive by this one group alone, so a difference between the two
// peers' trees can only come from it.
archive::ArchiveModel withDistribution() {
  archive::ArchiveModel m = archive::standardArchive();
  archive::AppGroupDef g;
  g.agid = 5900;
  g.name = kDistribGroup;
  g.description = "Distribution definitions";
  g.agidName = "DDF";
  g.sid = 100;
  archive::AgFieldDef name;
  name.name = "dd_name";
  name.type = 'S';
  name.stringLen = 60;
  g.fields = {name};
  m.appGroups.push_back(g);
  return m;
}

// Adds to the shared fixture a local archive defined as "Fixture", a second peer on request, and
// short ways to reach the tree, the list and the stored settings. A test calls start, does its
// work and finishes with closeAndEnd, and may do so several times to see what one run leaves for
// the next.
class AdminTest : public adm_test::AdminClientTest {
 protected:
  void SetUp() override {
    // The base goes first: it empties the settings store, which would otherwise lose the server
    // defined below.
    AdminClientTest::SetUp();
    archive::ArchiveBuilder(archive::standardArchive()).write(dir_ / "archive");
    defineLocal("Fixture", dir_ / "archive");
    servers("Fixture");
  }
  void TearDown() override {
    // A help shower set by a test holds references to that test's locals, which are gone by now,
    // so it is removed before the rest is taken down.
    ostrell::ui::setHelpShower({});
    peer2_.reset();
    AdminClientTest::TearDown();
  }

  static void put(const std::string& section, const char* name, const char* value) {
    Registry(Hive::User).writeString(kAdmin + "\\" + section, name, value);
  }
  static std::optional<std::string> stored(const std::string& section, const char* name) {
    // No value and an empty value are different answers here: an empty ADM_MAINSIZE stands for a
    // maximised window, a missing one for nothing saved yet.
    return Registry(Hive::User).readString(kAdmin + "\\" + section, name);
  }
  // Two peers: "Remote" without the distribution group, "Remote2" with it.
  void addRemotes() {
    archive::ArchiveBuilder(archive::standardArchive()).write(dir_ / "remote");
    archive::ArchiveBuilder(withDistribution()).write(dir_ / "remote2");
    peer_ = std::make_unique<ostrell::peer::ArchivePeer>((dir_ / "remote").string());
    peer2_ = std::make_unique<ostrell::peer::ArchivePeer>((dir_ / "remote2").string(), "PEER2");
    defineRemote("Remote", peer_->port());
    defineRemote("Remote2", peer2_->port());
    // This replaces the list made in SetUp, so "Fixture" has to be named again. Both callers do
    // this before start.
    servers("Fixture,Remote,Remote2");
  }

  void closeAndEnd() {
    CMainFrame* frame = CMainFrame::Instance();
    // A failed assertion returns from this helper only, not from the test that called it.
    ASSERT_NE(frame, nullptr);
    frame->Close(true);
    // A closed frame is destroyed later, from the event loop. The pending events and the idle turn
    // let that happen before the program is ended, so that a following start finds no old frame.
    ostrell::test::processPending();
    wxTheApp->ProcessIdle();
    AdmExitInstance();
  }
  wxTreeCtrl* treeCtrl() const { return tree()->treeControl(); }

  std::vector<std::string> children(wxTreeItemId item) const {
    std::vector<std::string> out;
    wxTreeItemIdValue cookie;
    // Walks depth first and puts two spaces before each deeper level, so a distribution group
    // appears as "  Distribution Groups" right after its parent. Items count whether or not the
    // tree shows them expanded.
    for (wxTreeItemId c = treeCtrl()->GetFirstChild(item, cookie); c.IsOk(); c = treeCtrl()->GetNextChild(item, cookie)) {
      out.push_back(treeCtrl()->GetItemText(c).utf8_string());
      for (const std::string& g : children(c)) out.push_back("  " + g);
    }
    return out;
  }
  wxTreeItemId category(const std::string& server, int image) const {
    wxTreeItemId s = tree()->findServerItem(server);
    wxTreeItemId found = tree()->findChild(s, image);
    // The two distribution categories sit one level deeper, below their common parent, and are
    // looked for there when the server itself has no such child. If neither search succeeds the
    // item is not valid, and select reports that.
    if (!found.IsOk() && (image == kAdmDistribDefs || image == kAdmDistribGroups))
      found = tree()->findChild(tree()->findChild(s, kAdmImageDistribParent), image);
    return found;
  }
  void select(wxTreeItemId item) {
    ASSERT_TRUE(item.IsOk());
    treeCtrl()->SelectItem(item);
    // Lets events queued by the selection run, so that the caller can read the list straight away.
    ostrell::test::processPending();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int i = 0; i < list()->rowCount(); ++i) out.push_back(list()->row(i).name);
    return out;
  }
  AdmServerNode* node(const std::string& name) const { return tree()->FindNode(name); }
  // The list control lays its rows out in the loop's idle time, which the
  // tests do not run by themselves.
  void picture(const std::string& name) {
    wxTheApp->ProcessIdle();
    ostrell::test::pictureForDeveloper(frame(), name);
  }

  std::unique_ptr<ostrell::peer::ArchivePeer> peer2_;
};

// ---- Start, switches and categories ------------------------------------------------

TEST_F(AdminTest, SwitchesAndTheServersKindChooseTheCategories) {
  addRemotes();
  const std::vector<std::string> localAll = {"Users", "Groups", "Applications", "Application Groups",
                                             "Storage Sets", "Folders"};
  std::vector<std::string> remoteAll = localAll;
  // A remote server shows what a local one does plus printers. The comparison below is by order
  // too, so new names have to go where the tree puts them.
  remoteAll.push_back("Printers");
  std::vector<std::string> withDistrib = remoteAll;
  // Spelt with the two leading spaces that children gives to items on the second level.
  for (const char* s : {"Data Distribution", "  Distribution Definitions", "  Distribution Groups"})
    withDistrib.push_back(s);
  struct Case {
    std::vector<std::string> args;
    const char* server;
    std::vector<std::string> categories;
  } cases[] = {
      {{}, "Fixture", localAll},
      {{"/I/O"}, "Fixture", {"Users", "Groups"}},
      {{"/D", "2"}, "Fixture", {"Folders"}},
      {{"/R"}, "Fixture", {}},  // a local archive never shows printers
      {{"/C"}, "Fixture", {}},  // nor data distribution
      {{}, "Remote", remoteAll},
      {{"/C"}, "Remote", {}},  // no "System Data Distribution (F/G)" group there
      {{}, "Remote2", withDistrib},
      {{"/i"}, "Remote2", {"Users"}},
      {{"/C"}, "Remote2", {"Data Distribution", "  Distribution Definitions", "  Distribution Groups"}},
      {{"/R/Q"}, "Remote2", {"Application Groups", "Printers"}},
  };
  for (const Case& c : cases) {
    std::string label = c.server;
    for (const std::string& a : c.args) label += " " + a;
    // No answer is scripted, because no message box is expected between start and the end of the
    // case.
    ScriptedAnswers answers;
    ASSERT_TRUE(start(c.args)) << label;
    ASSERT_TRUE(logon(c.server)) << label;
    EXPECT_EQ(children(tree()->findServerItem(c.server)), c.categories) << label;
    // The text after << is evaluated only when the check fails, so texts()[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(answers.asked().empty()) << label << ": " << answers.texts()[0];
    // The switches are read at start, so each case needs a whole run of the program.
    closeAndEnd();
  }
  EXPECT_TRUE(peer_->unserved().empty());
  EXPECT_TRUE(peer2_->unserved().empty());
}

TEST_F(AdminTest, TitleSwitchTakesADoubledSlashAsOneAndTheFolderValueIsKept) {
  // A single slash starts a switch, even inside an argument as in "/R/Q", so a slash that belongs
  // to the title has to be written twice.
  ASSERT_TRUE(start({"/T", "a//b", "/D", "2"}));
  EXPECT_EQ(AdmApp().title, "a/b");
  EXPECT_EQ(frame()->GetTitle().utf8_string(), "a/b");
  // The "2" is a separate argument that /D takes as its value; it is kept as text.
  EXPECT_STREQ(AdmSwitchValuesOf().folderValue, "2");
  // The menu items that carry the title.
  wxMenuBar* menus = frame()->GetMenuBar();
  // GetItemLabelText leaves out the mnemonic marks and the accelerator, so only the words are
  // compared.
  EXPECT_EQ(menus->FindItem(adm_ids::kCmdAbout)->GetItemLabelText().utf8_string(), "About a/b...");
  EXPECT_EQ(menus->FindItem(adm_ids::kCmdHelpTopics)->GetItemLabelText().utf8_string(), "a/b Help Topics");
  closeAndEnd();
}

TEST_F(AdminTest, ServerSwitchLogsOnAfterTheLogo) {
  // SetUp switched the logo off; without this there would be no dialog during which to look at the
  // session.
  put("Preferences", "SHOWLOGO", "1");
  // One entry per dialog shown. Comparing with {false} proves two things at once: just one dialog
  // came, and no session was open while it did.
  std::vector<bool> loggedOnDuringLogo;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) {
      EXPECT_EQ(dialog->templateId(), 18100);  // the built-in about box with the logo
    }
    AdmServerNode* n = CAdminTreeView::Instance()->FindNode("Fixture");
    loggedOnDuringLogo.push_back(n != nullptr && n->session != nullptr);
    return wxID_OK;
  });
  // The user and password come from the command line here, not from primeLogon, so the path from
  // the switches to the logon is covered as well.
  ASSERT_TRUE(start({"/S", "Fixture", "/U", "ADMIN", "/P", "admin"}));
  EXPECT_EQ(loggedOnDuringLogo, std::vector<bool>{false});
  ASSERT_NE(node("Fixture")->session, nullptr);
  EXPECT_EQ(treeCtrl()->GetItemImage(tree()->findServerItem("Fixture")), kAdmImageServerLoggedOn);
  EXPECT_EQ(children(tree()->findServerItem("Fixture")).size(), 6u);
  EXPECT_EQ(frame()->panes()->text(adm_ids::kPaneServer), "Server: Fixture    User: ADMIN");
  closeAndEnd();
}

// ---- Branding ------------------------------------------------------------------------

TEST_F(AdminTest, WithoutAProductNameTheTitleIsTheLibrarysAndTheSplashIsShown) {
  // The file has a section but no NAME. SetUp left PRODUCT.INF and OVSPLASH.BMP out of the links,
  // so these writes create files in the test's own folder.
  dir_.write("PRODUCT.INF", "[Product]\nVERSION=1\n");
  dir_.write("OVSPLASH.BMP", bitmapFile(40, 20));
  put("Preferences", "SHOWLOGO", "1");
  std::vector<int> shown;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
    // -1 records a dialog that is not one of the library's, so it would still show up in the
    // comparison below.
    shown.push_back(dialog != nullptr ? dialog->templateId() : -1);
    EXPECT_TRUE(AdmApp().logoRunning);
    return wxID_OK;
  });
  ASSERT_TRUE(start({}));
  EXPECT_TRUE(AdmApp().productNameMissing);
  EXPECT_EQ(AdmApp().title, "Ostrell Administrator");
  // The splash has a template of its own, 18109; the built-in about box with the logo, seen in the
  // test before, is 18100.
  EXPECT_EQ(shown, std::vector<int>{18109});
  EXPECT_FALSE(AdmApp().logoRunning);
  closeAndEnd();
}

TEST_F(AdminTest, DamagedLogoFilesReadAsNoPictureAndTheAboutBoxHasTextsOnly) {
  // Only the file header; then a header that promises more than the file holds.
  std::string full = bitmapFile(40, 20);
  // 80 bytes are the 54 of the headers and only 26 of the 2400 pixel bytes the header announces.
  std::string shortened = full.substr(0, 80);
  for (const std::string& logo : {full.substr(0, 14), shortened}) {
    dir_.write("LOGO.BMP", logo);
    dir_.write("PRODUCT.INF", "[Product]\nNAME=Acme Archive\nLOGO_FILE=" + (dir_ / "LOGO.BMP").string() +
                                  "\nABOUT_TITLE=About Acme\nABOUT_LINE1=Acme\n");
    // The logo is off from SetUp, so start opens no dialog and the hook below counts the about box
    // alone.
    ASSERT_TRUE(start({}));
    EXPECT_FALSE(AdmApp().productNameMissing);
    EXPECT_EQ(AdmApp().title, "Acme Archive");
    EXPECT_FALSE(GuiHasAboutLogo());
    std::vector<int> shown;
    {
      ExpectModal modal([&](wxDialog* d) {
        auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
        shown.push_back(dialog != nullptr ? dialog->templateId() : -1);
        return wxID_OK;
      });
      EXPECT_TRUE(frame()->commands().run(adm_ids::kCmdAbout));
    }
    // 18101 is the about box with texts only, in place of 18100 with its logo.
    EXPECT_EQ(shown, std::vector<int>{18101});
    closeAndEnd();
  }
  // A whole picture is a logo.
  dir_.write("LOGO.BMP", full);
  // PRODUCT.INF still names LOGO.BMP from the last turn of the loop, so only the content of the
  // picture has changed.
  ASSERT_TRUE(start({}));
  EXPECT_TRUE(GuiHasAboutLogo());
  closeAndEnd();
}

TEST_F(AdminTest, ShowLogoZeroShowsNeitherSplashNorAboutBox) {
  // A splash is there to be shown, so that its absence can only be due to the setting.
  dir_.write("OVSPLASH.BMP", bitmapFile(40, 20));
  put("Preferences", "SHOWLOGO", "0");
  // Answers any dialog that comes after all, so that a failure is a count above zero and not a
  // test waiting for a user.
  ExpectModal modal([](wxDialog*) { return wxID_OK; });
  ASSERT_TRUE(start({}));
  EXPECT_EQ(modal.count(), 0);
  closeAndEnd();
}

// ---- Window settings -----------------------------------------------------------------

TEST_F(AdminTest, ClosingMaximisedOrMinimisedFromMaximisedWritesAnEmptySizeAndTheNextStartIsMaximised) {
  ASSERT_TRUE(start({}));
  EXPECT_TRUE(AdmApp().noSavedSize);  // nothing saved yet
  // The flags are set by hand, since a window manager in the test display may not maximise or
  // minimise on request.
  frame()->maximised = false;
  frame()->minimisedFromMaximised = false;
  closeAndEnd();
  // Fatal, because the next line reads through the optional.
  ASSERT_TRUE(stored("Misc", "ADM_MAINSIZE"));
  EXPECT_TRUE(AdmParseMainSize(*stored("Misc", "ADM_MAINSIZE"))) << *stored("Misc", "ADM_MAINSIZE");

  ASSERT_TRUE(start({}));
  EXPECT_FALSE(AdmApp().noSavedSize);
  frame()->maximised = true;
  closeAndEnd();
  // The empty text is a stored value. The next start takes it for no saved size, the same as on
  // the first run.
  EXPECT_EQ(stored("Misc", "ADM_MAINSIZE"), "");

  ASSERT_TRUE(start({}));
  EXPECT_TRUE(AdmApp().noSavedSize);
  frame()->maximised = false;
  // A minimised window counts as maximised when it was that before, so maximised is cleared to
  // show that this flag is enough alone.
  frame()->minimisedFromMaximised = true;
  closeAndEnd();
  EXPECT_EQ(stored("Misc", "ADM_MAINSIZE"), "");
}

TEST_F(AdminTest, AnEndSignalClosesTheFrameOnTheGuiThreadAndItsSettingsAreWritten) {
  // The unknown style and the command that follows make the check meaningful: LIST can be in the
  // store at the end only if closing by the signal wrote it.
  put("Misc", "ADM_VIEWSTYLE", "TILES");
  ASSERT_TRUE(start({}));
  ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdListStyle);
  // Has to come before the first raise, as the default action of either signal would end the test
  // program.
  ASSERT_TRUE(AdmInstallEndSignals());
  for (int signal : {SIGTERM, SIGINT}) {
    // The first signal closed the frame, so the second turn needs a new one; the first turn uses
    // the frame opened above.
    if (CMainFrame::Instance() == nullptr) {
      ASSERT_TRUE(start({}));
    }
    ASSERT_EQ(std::raise(signal), 0);
    // The watcher hands the close over; the loop's turns run it.
    for (int i = 0; i < 500 && CMainFrame::Instance() != nullptr; ++i) {
      // At most 500 turns of 10 ms, about five seconds, and the loop leaves as soon as the frame
      // is gone. A signal that is not acted on thus fails at the assertion below and does not
      // hang.
      ostrell::test::processPending();
      wxTheApp->ProcessIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(CMainFrame::Instance(), nullptr) << signal;
    // Not closeAndEnd, which requires a frame that is still open.
    AdmExitInstance();
    EXPECT_EQ(stored("Misc", "ADM_VIEWSTYLE"), "LIST") << signal;
    EXPECT_TRUE(stored("Misc", "ADM_MAINSIZE")) << signal;
  }
  AdmRemoveEndSignals();
}

TEST_F(AdminTest, AFirstColumnWidthOfZeroGivesBothColumnsTheirShareOfTheRightPane) {
  put("Misc", "ADM_PANESIZES", "300,700");
  // The second width is usable, but a first width of 0 sets both aside.
  put("Misc", "ADM_COLUMNWIDTHS", "0,50");
  ASSERT_TRUE(start({}));
  EXPECT_EQ(frame()->columnWidths[0], 329);  // 0.47 x 700
  EXPECT_EQ(frame()->columnWidths[1], 329);
  closeAndEnd();
  // Closing saves the window's settings, so the pane sizes are put in again to work from the same
  // 700 pixels.
  put("Misc", "ADM_PANESIZES", "300,700");
  put("Misc", "ADM_COLUMNWIDTHS", "120,");  // a number missing: the default too
  ASSERT_TRUE(start({}));
  EXPECT_EQ(frame()->columnWidths[0], 329);
  closeAndEnd();
  put("Misc", "ADM_PANESIZES", "300,700");
  put("Misc", "ADM_COLUMNWIDTHS", "120,80");
  ASSERT_TRUE(start({}));
  EXPECT_EQ(frame()->columnWidths[0], 120);
  EXPECT_EQ(frame()->columnWidths[1], 80);
  closeAndEnd();
}

TEST_F(AdminTest, AnUnknownViewStyleOpensInReportStyleAndIsRewritten) {
  put("Misc", "ADM_VIEWSTYLE", "TILES");
  ASSERT_TRUE(start({}));
  EXPECT_EQ(frame()->listStyle, kAdmStyleReport);
  EXPECT_TRUE(list()->listControl()->InReportView());
  closeAndEnd();
  // The word that could not be used is replaced at closing by the style the window really had.
  EXPECT_EQ(stored("Misc", "ADM_VIEWSTYLE"), "REPORT");
  put("Misc", "ADM_VIEWSTYLE", "LIST");
  ASSERT_TRUE(start({}));
  EXPECT_EQ(frame()->listStyle, kAdmStyleList);
  closeAndEnd();
  EXPECT_EQ(stored("Misc", "ADM_VIEWSTYLE"), "LIST");
}

TEST_F(AdminTest, ReportToListAndBackRestoresBothColumnWidths) {
  ASSERT_TRUE(start({}));
  ASSERT_TRUE(logon("Fixture"));
  select(category("Fixture", kAdmUsers));
  wxListCtrl* l = list()->listControl();
  ASSERT_EQ(l->GetColumnCount(), 2);
  // Two unlikely and different widths, so that neither a default nor a swap of the columns could
  // pass.
  l->SetColumnWidth(0, 111);
  l->SetColumnWidth(1, 222);
  // By the View menu's commands, as a click on them sends them.
  ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdListStyle);
  EXPECT_EQ(frame()->listStyle, kAdmStyleList);
  EXPECT_TRUE(list()->listControl()->HasFlag(wxLC_LIST));
  // The rows survive the change of style: still the four users.
  EXPECT_EQ(list()->listControl()->GetItemCount(), 4);
  ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdReportStyle);
  // The control is fetched again after a change of style and the earlier pointer is not used any
  // more.
  l = list()->listControl();
  ASSERT_EQ(l->GetColumnCount(), 2);
  EXPECT_EQ(l->GetColumnWidth(0), 111);
  EXPECT_EQ(l->GetColumnWidth(1), 222);
  // Closing in list style keeps the widths saved when the report style was left.
  ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdSmallIconStyle);
  EXPECT_EQ(frame()->listStyle, kAdmStyleSmallIcon);
  closeAndEnd();
  EXPECT_EQ(stored("Misc", "ADM_COLUMNWIDTHS"), "111,222");
  EXPECT_EQ(stored("Misc", "ADM_VIEWSTYLE"), "SMALLICON");
}

// ---- The tree ----------------------------------------------------------------------------

TEST_F(AdminTest, EachCategoryListsItsObjectsWithTheirColumns) {
  ASSERT_TRUE(start({}));
  // A fixed size keeps the pictures alike from run to run and the right pane wide enough for the
  // width check below.
  frame()->SetSize(1100, 620);
  ASSERT_TRUE(logon("Fixture"));
  select(tree()->rootItem());
  EXPECT_EQ(names(), std::vector<std::string>{"Fixture"});
  EXPECT_FALSE(list()->hasDescriptionColumn());
  // The name column spans the pane from the start.
  EXPECT_GT(list()->listControl()->GetColumnWidth(0), 300);
  picture("admin_servers.png");
  select(tree()->findServerItem("Fixture"));
  // One row for each category that the tree shows below a local server.
  EXPECT_EQ(list()->rowCount(), 6);
  EXPECT_EQ(frame()->panes()->text(adm_ids::kPaneRowCount), "Objects: 6");
  picture("admin_categories.png");
  struct Case {
    int category;
    const char* header0;
    const char* header1;
    std::vector<std::string> names;
    const char* firstDescription;
  } cases[] = {
      {kAdmUsers, "User ID", "Description", {"ADMIN", "CLERK1", "CLERK2", "VIEWER"}, "Archive administrator"},
      {kAdmGroups, "Name", "Description", {"Auditors", "Clerks", "Readers"}, "No members yet"},
      {kAdmApplications, "Name", "Application Group", {"ATTACH", "INVPDF", "INVTXT", "SCANTIF", "STMTAFP", "STMTEBC"},
       "Scans"},
      {kAdmApplGroups, "Name", "Description", {"Invoices", "Scans", "Statements"}, "Customer invoices"},
      {kAdmStorageSets, "Name", "Description", {"Local"}, "The archive's own folders"},
      {kAdmFolders, "Name", "Description", {"Customer documents", "Invoices"}, "Invoices, statements and scans"},
  };
  for (const Case& c : cases) {
    // The category number serves four ends here: it finds the tree item, becomes the current
    // category, is the image of the rows and names the picture file.
    select(category("Fixture", c.category));
    EXPECT_EQ(AdmCurrentCategory(), c.category);
    EXPECT_EQ(names(), c.names) << c.category;
    EXPECT_EQ(list()->columnHeader(0), c.header0);
    EXPECT_EQ(list()->columnHeader(1), c.header1);
    ASSERT_GT(list()->rowCount(), 0);
    // The rows are sorted by name, so this is the description of the first name in the case: "No
    // members yet" belongs to Auditors.
    EXPECT_EQ(list()->row(0).description, c.firstDescription);
    EXPECT_EQ(list()->row(0).image, c.category);
    // The rows kept by the list and those in the control on screen have to agree in number.
    EXPECT_EQ(list()->listControl()->GetItemCount(), list()->rowCount());
    picture("admin_category_" + std::to_string(c.category) + ".png");
  }
  closeAndEnd();
}

TEST_F(AdminTest, RemotePrintersAndTheDistributionCategoriesAreListed) {
  addRemotes();
  QvrPrinterInfo printer{};
  printer.pid = 7;
  std::snprintf(printer.name, sizeof printer.name, "Hall printer");
  std::snprintf(printer.description, sizeof printer.description, "Second floor");
  printer.kind = 'P';
  // Added to the peer before the logon, so it is there whenever the program asks for its printers.
  peer2_->addPrinter(printer);
  ASSERT_TRUE(start({}));
  frame()->SetSize(1100, 620);
  ASSERT_TRUE(logon("Remote2"));
  select(category("Remote2", kAdmPrinters));
  EXPECT_EQ(names(), std::vector<std::string>{"Hall printer"});
  EXPECT_EQ(list()->row(0).description, "Second floor");
  picture("admin_category_6.png");
  // Until the distribution windows load the definitions, their lists are empty.
  select(category("Remote2", kAdmDistribDefs));
  EXPECT_EQ(AdmCurrentCategory(), kAdmDistribDefs);
  EXPECT_EQ(list()->rowCount(), 0);
  EXPECT_EQ(list()->columnHeader(1), "Information");
  select(category("Remote2", kAdmDistribGroups));
  EXPECT_EQ(list()->rowCount(), 0);
  picture("admin_category_8.png");
  // The parent is no category with objects of its own: selecting it lists its two children as
  // rows.
  select(tree()->findChild(tree()->findServerItem("Remote2"), kAdmImageDistribParent));
  EXPECT_EQ(names(), (std::vector<std::string>{"Distribution Definitions", "Distribution Groups"}));
  closeAndEnd();
}

TEST_F(AdminTest, AFailedFolderLoadShowsItsMessageLogsTheServerOffAndTheNextLogonLoadsAgain) {
  ASSERT_TRUE(start({}));
  ASSERT_TRUE(logon("Fixture"));
  // Static, so that the replacement request can use them without a capture. The count is set back
  // because the test may be run more than once in a process.
  static int calls = 0;
  static QvrReqRc answer = 6;
  calls = 0;
  // Replaces one request of the process-wide table. It stays in force until AdmResetRequests,
  // which is called further down and again in TearDown.
  AdmRequests().listFolders = [](QvrSession*, const char*, const char*, const char*, QvrItemFn) {
    ++calls;
    return answer;
  };
  {
    ScriptedAnswers answers({ostrell::ui::kIdOk});
    select(category("Fixture", kAdmFolders));
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_EQ(answers.texts()[0], "The folder could not be processed.");
  }
  // One call: the failed load is not tried again by itself, nor by the selection moving back to
  // the server.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(node("Fixture")->session, nullptr);
  EXPECT_FALSE(node("Fixture")->foldersLoaded);
  wxTreeItemId server = tree()->findServerItem("Fixture");
  EXPECT_EQ(treeCtrl()->GetItemImage(server), kAdmImageServer);
  EXPECT_FALSE(treeCtrl()->ItemHasChildren(server));
  // The folder item went with the server's children, and the selection falls back to the server.
  EXPECT_EQ(tree()->selectedItem(), server);
  EXPECT_EQ(list()->rowCount(), 0);  // a server that is not logged on lists nothing

  AdmResetRequests();
  ASSERT_TRUE(logon("Fixture"));
  select(category("Fixture", kAdmFolders));
  // Shows that the failure left no mark: foldersLoaded was cleared, so this selection asks the
  // server anew.
  EXPECT_EQ(names(), (std::vector<std::string>{"Customer documents", "Invoices"}));
  closeAndEnd();
}

TEST_F(AdminTest, ResultsTwoAndFifteenShowTheirMessageAndLogTheServerOff) {
  ASSERT_TRUE(start({}));
  static QvrReqRc answer = 2;
  AdmRequests().listStorageSets = [](QvrSession*, QvrItemFn) { return answer; };
  // The text for result 2 names the server; the one for 15 does not.
  struct Case {
    QvrReqRc rc;
    const char* text;
  } cases[] = {{2, "Unable to communicate with server Fixture. The server was logged off."},
               {15, "The session has timed out. The server was logged off; log on again."}};
  for (const Case& c : cases) {
    answer = c.rc;
    // The case before logged the server off, so a logon is needed in each turn. The answers are
    // set up only after it, so the single text counted comes from the listing.
    ASSERT_TRUE(logon("Fixture"));
    ScriptedAnswers answers({ostrell::ui::kIdOk});
    select(category("Fixture", kAdmStorageSets));
    ASSERT_EQ(answers.texts().size(), 1u) << c.rc;
    EXPECT_EQ(answers.texts()[0], c.text);
    EXPECT_EQ(node("Fixture")->session, nullptr) << c.rc;
    EXPECT_EQ(treeCtrl()->GetItemImage(tree()->findServerItem("Fixture")), kAdmImageServer);
  }
  closeAndEnd();
}

TEST_F(AdminTest, ListAllShowsEveryUserAgainAfterASearch) {
  ASSERT_TRUE(start({}));
  ASSERT_TRUE(logon("Fixture"));
  select(category("Fixture", kAdmUsers));
  ASSERT_EQ(list()->rowCount(), 4);
  // A search shows only the users it found.
  QvrHandle* handle = node("Fixture")->handle;
  // Marks the cached users as a search would: those whose names begin with CLERK are shown, the
  // others hidden. rfind with position 0 tests the start of the name only.
  for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u)) {
    ASSERT_NE(AdmUserState(u), nullptr);
    AdmUserState(u)->shown = std::string(QvrCs_GetUserName(u)).rfind("CLERK", 0) == 0 ? 1 : 0;
  }
  // Lists from the marked cache and leaves the hidden users out, giving two of the four.
  tree()->ListUsers(node("Fixture"), true);
  EXPECT_EQ(names(), (std::vector<std::string>{"CLERK1", "CLERK2"}));
  ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdList);
  EXPECT_EQ(names(), (std::vector<std::string>{"ADMIN", "CLERK1", "CLERK2", "VIEWER"}));
  // The wish to list all is used up by that one listing and does not stay on for later ones.
  EXPECT_FALSE(tree()->listAll());
  closeAndEnd();
}

TEST_F(AdminTest, LogonByDoubleClickAndOpeningRowsWalkTheTree) {
  ASSERT_TRUE(start({}));
  // This logon is started by the list and not by the logon helper, so the user and password have
  // to be in the switches beforehand.
  ClientSwitches.userIdSeen = ClientSwitches.passwordSeen = 1;
  std::snprintf(ClientSwitches.userId, sizeof ClientSwitches.userId, "%s", archive::kAdminUser);
  std::snprintf(ClientSwitches.password, sizeof ClientSwitches.password, "%s", archive::kAdminPassword);
  // A double click on the server's row in the list logs on and lists its categories.
  select(tree()->rootItem());
  list()->selectRow(0, true);
  // The event is handed directly to the control's handler, so no pointer, focus or visible window
  // is needed; the index tells which row was activated.
  wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, adm_ids::kListControl);
  activated.SetEventObject(list()->listControl());
  activated.m_itemIndex = 0;
  list()->listControl()->GetEventHandler()->ProcessEvent(activated);
  ASSERT_NE(node("Fixture")->session, nullptr);
  EXPECT_EQ(tree()->selectedItem(), tree()->findServerItem("Fixture"));
  EXPECT_EQ(list()->rowCount(), 6);
  // Opening the category row lists its objects.
  list()->selectRow(5, true);
  list()->OpenSelected();
  EXPECT_EQ(AdmCurrentCategory(), kAdmFolders);
  EXPECT_EQ(list()->rowCount(), 2);
  // Up one level, then log off by the menu command.
  ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdUpOneLevel);
  EXPECT_EQ(tree()->selectedItem(), tree()->findServerItem("Fixture"));
  // Log On is available only while the selected server has no session; after the log off below it
  // is enabled again.
  EXPECT_FALSE(frame()->commands().isEnabled(adm_ids::kCmdLogon));
  ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdLogoff);
  EXPECT_EQ(node("Fixture")->session, nullptr);
  EXPECT_TRUE(frame()->commands().isEnabled(adm_ids::kCmdLogon));
  // A logged-off server's definition can be changed or deleted; what needs a
  // logon or other windows stays disabled.
  for (int command : {38, 42}) EXPECT_TRUE(frame()->commands().isEnabled(command)) << command;
  for (int command : {37, 41, 46, 47, 57600, 32812, 32844})
    EXPECT_FALSE(frame()->commands().isEnabled(command)) << command;
  closeAndEnd();
}

TEST_F(AdminTest, WithoutACurrentCategoryResultsOneThreeAndSixShowTheUnknownFailure) {
  ASSERT_TRUE(start({}));
  // The category decides which kind of object the message speaks of, if any. Results 1 and 6 have
  // a text of their own for folders (5) and users (0), while -1, 9 and -7 match no such category
  // and give the general text. Results such as 5, 11 and 13 do not depend on the category.
  struct Case {
    int category;
    QvrReqRc rc;
    const char* text;
  } cases[] = {
      {-1, 1, "The operation failed for a reason the administrator does not know."},
      {-1, 3, "The operation failed for a reason the administrator does not know."},
      {-1, 6, "The operation failed for a reason the administrator does not know."},
      {9, 6, "The operation failed for a reason the administrator does not know."},
      {-7, 1, "The operation failed for a reason the administrator does not know."},
      {5, 1, "The folder operation was cancelled."},
      {0, 6, "The user could not be processed."},
      {-1, 5, "The application group Loans already exists."},
      {-1, 11, "The application group  was not found."},
      {-1, 13, "You are not authorised to perform this operation."},
      {-1, 9, "There is not enough memory to complete the operation."},
      {-1, 14, "A value written to the local tables reads back differently."},
      {-1, 42, "The operation failed for a reason the administrator does not know."},
  };
  for (const Case& c : cases) {
    AdmCurrentCategory() = c.category;
    ScriptedAnswers answers({ostrell::ui::kIdOk});
    // Only result 5 gets a name. For result 11 the name is empty, which is why its expected text
    // has two spaces in a row.
    const char* name = c.rc == 5 ? "Loans" : "";
    // The return value is 1 for each of these failures; the kind of failure shows in the text
    // alone. Result 0, checked below, returns 0 and asks nothing.
    EXPECT_EQ(AdmCheckServerRc(c.rc, name, adm_ids::kTextApplGroupExists, adm_ids::kTextApplGroupMissing), 1);
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_EQ(answers.texts()[0], c.text) << c.category << " " << c.rc;
  }
  // The category is a process-wide variable, changed by the loop above, and is put back before the
  // rest of the test.
  AdmCurrentCategory() = kAdmNoCategory;
  ScriptedAnswers none;
  EXPECT_EQ(AdmCheckServerRc(0, "", 0, 0), 0);
  EXPECT_TRUE(none.asked().empty());
  // Results of the client services, by severity and reason.
  struct CsCase {
    // The severity decides first: 0 and 2 pass, 6 gives 2 with a box, 8 gives 2 silently. For
    // severity 9 the reason counts: 7 and 37 give 2 without a box, the other reasons tried give 3
    // with one. Severity 4 also ends as 3 with a box.
    uint32_t severity, reason;
    int result;
    size_t boxes;
  } cs[] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {6, 0, 2, 1}, {8, 0, 2, 0}, {9, 1, 3, 1},
            {9, 7, 2, 0}, {9, 37, 2, 0}, {9, 13, 3, 1}, {9, 50, 3, 1}, {4, 0, 3, 1}};
  for (const CsCase& c : cs) {
    ScriptedAnswers answers({ostrell::ui::kIdOk});
    QvrResult r{};
    r.severity = c.severity;
    r.reason = c.reason;
    EXPECT_EQ(AdmCheckCsResult(r), c.result) << c.severity << "/" << c.reason;
    EXPECT_EQ(answers.asked().size(), c.boxes) << c.severity << "/" << c.reason;
  }
  closeAndEnd();
}

TEST_F(AdminTest, ApplicationGroupDetailsComeFromTheServerAndRefusalsShowTheirMessage) {
  ASSERT_TRUE(start({}));
  ASSERT_TRUE(logon("Fixture"));
  select(category("Fixture", kAdmApplGroups));
  ASSERT_FALSE(node("Fixture")->applGroups.empty());
  AdmApplGroupNode& group = node("Fixture")->applGroups[0];
  // A copy, since the fields of the node itself are cleared next and have to be loaded again from
  // the server.
  const std::vector<AdmApplGroupField> fields = group.fields;
  ASSERT_FALSE(fields.empty());
  group.fields.clear();
  {
    ScriptedAnswers none;
    // Success is 0 and silent, and it fills the emptied fields again.
    EXPECT_EQ(AdmLoadApplGroupDetails(&group), 0);
    EXPECT_TRUE(none.asked().empty());
  }
  ASSERT_EQ(group.fields.size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(group.fields[i].name, fields[i].name);

  struct Case {
    QvrReqRc rc;
    std::string text;
  } cases[] = {{13, "You are not authorised to see the application group " + group.name + "."},
               {11, "The application group " + group.name + " was not found."}};
  static QvrReqRc answer = 0;
  // Hands back no group, as a refused request would, along with the result of the case.
  AdmRequests().getApplGroup = [](QvrSession*, int32_t, const char*, QvrAppGroupInfo** out) {
    *out = nullptr;
    return answer;
  };
  for (const Case& c : cases) {
    answer = c.rc;
    ScriptedAnswers answers({ostrell::ui::kIdOk});
    // The server's own result comes back here, 13 or 11, unlike AdmCheckServerRc, which turns
    // failures into 1.
    EXPECT_EQ(AdmLoadApplGroupDetails(&group), c.rc);
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_EQ(answers.texts()[0], c.text);
  }
  EXPECT_EQ(group.fields.size(), fields.size());  // a failure leaves the node alone
  closeAndEnd();
}

TEST_F(AdminTest, ListBoxesTakeTheWidthOfTheirWidestTextAndEmptyOnesAreReset) {
  ASSERT_TRUE(start({}));
  auto* box = new wxListBox(frame(), wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_HSCROLL);
  // Measures with the list box's own device context, so the expected widths follow whatever font
  // the display gives.
  wxClientDC dc(box);
  const int narrow = dc.GetTextExtent("ab").GetWidth();
  const int wide = dc.GetTextExtent("a much wider text").GetWidth();
  // Carried from call to call: each text can only raise it, and the last argument is added to the
  // measured width as a margin.
  int widest = 0;
  AdmListBoxFitText(box, &widest, "ab", dc, 4);
  EXPECT_EQ(widest, narrow + 4);
  AdmListBoxFitText(box, &widest, "a much wider text", dc, 4);
  AdmListBoxFitText(box, &widest, "ab", dc, 4);  // narrower: the widest stays
  EXPECT_EQ(widest, wide + 4);
  EXPECT_EQ(AdmListBoxExtent(box), wide + 4);

  box->Append("ab");
  box->Append(wxString::FromUTF8(std::string(600, 'w')));  // measured up to 535 characters
  AdmListBoxFitAll(box, &widest, dc, 2);
  // Of the 600 letters 535 are measured, and the margin is 2 this time. The short entry before it
  // has no influence.
  EXPECT_EQ(widest, dc.GetTextExtent(wxString(std::string(535, 'w'))).GetWidth() + 2);
  box->Clear();
  // With nothing left in the box both the running width and the scroll extent go back to 0, so an
  // old long text leaves no empty space to scroll.
  AdmListBoxFitAll(box, &widest, dc, 2);
  EXPECT_EQ(widest, 0);
  EXPECT_EQ(AdmListBoxExtent(box), 0);
  box->Destroy();
  closeAndEnd();
}

TEST_F(AdminTest, ReportsGoToTheReportFolderOrToTheFileTheAdministratorPicks) {
  ASSERT_TRUE(start({}));
  // SetUp did not link REPORT, so the folder does not exist yet and is made by this call.
  EXPECT_EQ(AdmReportFilePath("users.txt"), 0);
  EXPECT_EQ(AdmReport().path, (dir_ / "REPORT" / "users.txt").string());
  EXPECT_TRUE(fs::is_directory(dir_ / "REPORT"));
  // A side effect to know about: the whole process now works in the report folder. TearDown goes
  // back to the folder saved in SetUp.
  EXPECT_EQ(fs::current_path(), fs::path(dir_ / "REPORT"));
  // A file where the folder should be: the bare name, and done.
  fs::remove_all(dir_ / "REPORT");
  // A plain file of that name keeps the folder from being made. The call still returns 0 but
  // leaves a name without a folder.
  std::ofstream(dir_ / "REPORT") << "x";
  EXPECT_EQ(AdmReportFilePath("users.txt"), 0);
  EXPECT_EQ(AdmReport().path, "users.txt");

  // The chosen file goes into the open summary's path control.
  auto* summary = new wxDialog(frame(), wxID_ANY, "summary");
  // The control is found by its id in the dialog registered for the current category, so the id
  // and both assignments below are needed.
  auto* pathText = new wxTextCtrl(summary, kAdmReportPathControl, "");
  AdmCurrentCategory() = kAdmUsers;
  AdmSummaryDialog(kAdmUsers) = summary;
  const fs::path chosen = dir_ / "chosen.txt";
  std::ofstream(chosen) << "";
  {
    ostrell::ui::ScriptedFileAnswers files;
    // One answer for each of the two calls that follow: the first picks the file, the second
    // cancels.
    files.push(chosen.string());
    files.pushCancel();
    EXPECT_TRUE(AdmBrowseReportFile(-1));
    EXPECT_FALSE(AdmBrowseReportFile(-1));
    ASSERT_EQ(files.asked().size(), 2u);
    EXPECT_EQ(files.asked()[0].filter, "Report files (*.txt)|*.txt|All files (*)|*");
  }
  // Still the first choice: the cancelled call did not touch the path.
  EXPECT_EQ(AdmReport().path, chosen.string());
  EXPECT_EQ(pathText->GetValue().utf8_string(), chosen.string());
  // Cleared before the dialog is destroyed, so that the process-wide entry does not point to a
  // window that is gone.
  AdmSummaryDialog(kAdmUsers) = nullptr;
  AdmCurrentCategory() = kAdmNoCategory;
  summary->Destroy();
  closeAndEnd();
}

TEST_F(AdminTest, UsersInListsNameTheirGroupsFromTheCaches) {
  ASSERT_TRUE(start({}));
  ASSERT_TRUE(logon("Fixture"));
  // Opening both categories fills the group cache and the user cache, from which the lists below
  // are built.
  select(category("Fixture", kAdmGroups));
  select(category("Fixture", kAdmUsers));
  // User 1001 is followed by the ids of the groups 80002 and 80005. For a group, written with a
  // plus sign, the id stands alone.
  EXPECT_EQ(AdmBuildIdInList("1001", 1001), " IN( 1001,80002,80005 )");
  EXPECT_EQ(AdmBuildIdInList("+Clerks", 80002), " IN( 80002 )");
  EXPECT_EQ(AdmBuildIdInList("4711", 4711), " IN( 4711 )");  // not in the cache: no groups
  closeAndEnd();
}

// ---- The list -------------------------------------------------------------------------------

TEST_F(AdminTest, TheFirstHeaderClickSortsDescendingAndClearingResetsIt) {
  ASSERT_TRUE(start({}));
  ASSERT_TRUE(logon("Fixture"));
  select(category("Fixture", kAdmUsers));
  // Selected before sorting, to follow it: CLERK1 is in row 1 now and in row 2 after the
  // descending sort.
  list()->selectRow(1, true);  // CLERK1
  auto click = [&](int column) {
    wxListEvent e(wxEVT_LIST_COL_CLICK, adm_ids::kListControl);
    e.SetEventObject(list()->listControl());
    e.m_col = column;
    list()->listControl()->GetEventHandler()->ProcessEvent(e);
  };
  click(0);
  EXPECT_EQ(names(), (std::vector<std::string>{"VIEWER", "CLERK2", "CLERK1", "ADMIN"}));
  EXPECT_EQ(list()->selectedRows(), std::vector<int>{2});  // the selection stays with its row
  click(0);
  EXPECT_EQ(names(), (std::vector<std::string>{"ADMIN", "CLERK1", "CLERK2", "VIEWER"}));
  // This column has not been clicked yet and starts descending, although the name column has just
  // been turned to ascending: each column keeps its own direction.
  click(1);  // descriptions, descending
  EXPECT_EQ(list()->row(0).description, "Second clerk");
  EXPECT_EQ(list()->row(3).description, "Archive administrator");
  select(category("Fixture", kAdmGroups));
  // -1 means that the next click sorts descending. Both columns are back to it after the list was
  // filled with another category, as the click below confirms.
  EXPECT_EQ(list()->sortDirection(0), -1);
  EXPECT_EQ(list()->sortDirection(1), -1);
  click(0);
  EXPECT_EQ(names(), (std::vector<std::string>{"Readers", "Clerks", "Auditors"}));
  closeAndEnd();
}

TEST_F(AdminTest, TypeAheadMovesToTheNextRowOfTheLetterAndConsumesEveryLetter) {
  ASSERT_TRUE(start({}));
  ASSERT_TRUE(logon("Fixture"));
  select(category("Fixture", kAdmUsers));
  list()->selectRow(0, true);
  auto type = [&](int ch) {
    wxKeyEvent key(wxEVT_CHAR);
    key.m_keyCode = ch;
    key.m_uniChar = static_cast<wxChar>(ch);
    // The list control may keep its rows in a child window, which then gets the keys; without
    // children the control itself is used.
    wxWindow* target = list()->listControl()->GetChildren().empty() ? list()->listControl()
                                                                     : list()->listControl()->GetChildren().front();
    key.SetEventObject(target);
    return target->GetEventHandler()->ProcessEvent(key);
  };
  EXPECT_TRUE(type('z'));  // no row starts with it: taken, nothing changes
  EXPECT_EQ(list()->selectedRows(), std::vector<int>{0});
  // The search starts after the selected row: from ADMIN in row 0 the first C is CLERK1 in row 1.
  // The capital C then moves on to CLERK2, so case does not matter.
  EXPECT_TRUE(type('c'));
  EXPECT_EQ(list()->selectedRows(), std::vector<int>{1});
  EXPECT_EQ(list()->focusedRow(), 1);
  EXPECT_TRUE(type('C'));
  EXPECT_EQ(list()->selectedRows(), std::vector<int>{2});
  EXPECT_TRUE(type('c'));  // wraps
  // From CLERK2 the search passes VIEWER, begins again at the top, passes ADMIN and stops at
  // CLERK1.
  EXPECT_EQ(list()->selectedRows(), std::vector<int>{1});
  EXPECT_FALSE(list()->TypeAhead('-'));  // not a letter or digit: the control's
  closeAndEnd();
}

TEST_F(AdminTest, TheFindHistoryKeepsThirtyTwoTextsAndFindOneIsTheOldestAfterARestart) {
  ASSERT_TRUE(start({}));
  // One text more than the history holds, so "text 1" drops out and 32 remain.
  for (int i = 1; i <= 33; ++i) list()->AddFindHistory(("text " + std::to_string(i)).c_str());
  EXPECT_EQ(list()->FindHistory().size(), 32u);
  EXPECT_EQ(list()->FindHistory().front(), "text 33");
  closeAndEnd();
  // The store is in the opposite order of the list in memory: FIND1 is the oldest, FIND32 the
  // newest.
  EXPECT_EQ(stored("Find", "FIND1"), "text 2");
  EXPECT_EQ(stored("Find", "FIND32"), "text 33");
  ASSERT_TRUE(start({}));
  ASSERT_EQ(list()->FindHistory().size(), 32u);
  EXPECT_EQ(list()->FindHistory().front(), "text 33");
  EXPECT_EQ(list()->FindHistory().back(), "text 2");
  closeAndEnd();
  // A second round of reading and writing leaves the order as it was, so the two reversals cancel
  // out.
  EXPECT_EQ(stored("Find", "FIND1"), "text 2");
  // Nothing is written beyond the limit of 32.
  EXPECT_EQ(stored("Find", "FIND33"), std::nullopt);
}

// ---- Library and help ---------------------------------------------------------------------

TEST_F(AdminTest, TheLibraryHasEveryIconAndHelpOpensItsBookAtTheContentsAndTheSearch) {
  ASSERT_TRUE(start({}));
  for (const AdmCategoryRow& row : AdmImageTable) {
    EXPECT_TRUE(ostrell::ui::loadIcon(row.smallIcon).IsOk()) << row.smallIcon;
    EXPECT_TRUE(ostrell::ui::loadIcon(row.largeIcon).IsOk()) << row.largeIcon;
  }
  EXPECT_EQ(list()->DocTypes().size(), 12u);
  EXPECT_EQ(list()->DocTypes().back(), std::make_pair(63337, 'N'));
  struct Asked {
    std::string book;
    ostrell::ui::HelpRequest request;
    std::string key;
  };
  std::vector<Asked> asked;
  // Takes the request in place of the help window and returns true, so no window opens. It refers
  // to asked, and TearDown removes it.
  ostrell::ui::setHelpShower([&](const std::string& book, ostrell::ui::HelpRequest r, int, const std::string& key) {
    asked.push_back({book, r, key});
    return true;
  });
  ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdHelpTopics);
  ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdSearchHelp);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(fs::path(asked[0].book).filename(), "qvrlga32.htb");
  EXPECT_TRUE(fs::exists(asked[0].book)) << asked[0].book;
  EXPECT_EQ(asked[0].request, ostrell::ui::HelpRequest::kContents);
  EXPECT_EQ(asked[1].request, ostrell::ui::HelpRequest::kSearch);
  // The search is opened without a word to look for.
  EXPECT_EQ(asked[1].key, "");
  closeAndEnd();
}

// ---- Find-text dialog ---------------------------------------------------------------------

// Runs the find dialog with steps on it; answers what it ended with.
int runFindDialog(const std::function<void(CAdmFindDlg*)>& steps) {
  // The hook is called where doModal would wait for the user. The steps therefore run on a
  // complete dialog, and the code they leave becomes the result of doModal.
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CAdmFindDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(ostrell::ui::kIdCancel);
    steps(dialog);
    // A return code of 0 means that no button ended the dialog. It is then cancelled, so that
    // steps which forget to press a button cannot leave it open.
    return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(ostrell::ui::kIdCancel);
  });
  CAdmFindDlg dialog(CAdminListView::Instance() != nullptr ? wxTheApp->GetTopWindow() : nullptr);
  const int code = dialog.doModal();
  EXPECT_EQ(modal.count(), 1);
  return code;
}

// Types the text into the dialog's text box and presses a button.
int findWith(const std::string& text, int button, bool matchCase = false) {
  return runFindDialog([&](CAdmFindDlg* d) {
    d->setText(adm_ids::kFindText, text);
    // Set in both directions, since the dialog comes up with the check of the search before it.
    d->setCheck(adm_ids::kFindMatchCase, matchCase);
    ostrell::test::pressButton(d, button);
  });
}

// Help Topics and Search for Help (which has no key) open the program's own
// book (a zip archive) in a help window.
TEST_F(AdminTest, HelpTopicsAndSearchShowTheBookInAHelpWindow) {
  ASSERT_TRUE(start({}));
  // Without a shower the request goes on to the toolkit's help window, which is what this test is
  // about.
  ostrell::ui::setHelpShower({});
  for (int command : {static_cast<int>(adm_ids::kCmdHelpTopics), static_cast<int>(adm_ids::kCmdSearchHelp)}) {
    SCOPED_TRACE(command);
    ostrell::ui::sendCommandEvent(frame(), command);
    ostrell::test::processPending();
    wxHtmlHelpFrame* help = nullptr;
    // Looks through all top-level windows, because the help frame belongs to the library and no
    // pointer to it is handed out.
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* f = dynamic_cast<wxHtmlHelpFrame*>(w); f != nullptr && f->IsShown()) help = f;
    ASSERT_NE(help, nullptr);
    EXPECT_NE(help->GetTitle().Find("Ostrell Administrator"), wxNOT_FOUND) << help->GetTitle();
    // Closed and worked off before the next command, so that the second turn finds its own window
    // and not the one left from the first.
    help->Close(true);
    ostrell::test::processPending();
    wxTheApp->ProcessIdle();
  }
  closeAndEnd();
}

TEST_F(AdminTest, TheFindDialogKeepsItsHistoryNewestFirstWithoutDoubles) {
  ASSERT_TRUE(start({}));
  for (int i = 1; i <= 32; ++i) ASSERT_EQ(findWith("text " + std::to_string(i), ostrell::ui::kIdOk), ostrell::ui::kIdOk);
  ASSERT_EQ(list()->FindHistory().size(), 32u);
  EXPECT_EQ(list()->FindHistory().back(), "text 1");
  // The 33rd distinct text drops the oldest.
  EXPECT_EQ(findWith("text 33", ostrell::ui::kIdOk, true), ostrell::ui::kIdOk);
  EXPECT_EQ(list()->FindHistory().size(), 32u);
  EXPECT_EQ(list()->FindHistory().back(), "text 2");
  // The check box is remembered as 1 or 0 along with the text; the next search, made without it,
  // sets it to 0.
  EXPECT_EQ(list()->FindMatchCase(), 1);
  // A text already there moves to the top, once; one differing in case is new.
  EXPECT_EQ(findWith("text 10", ostrell::ui::kIdOk), ostrell::ui::kIdOk);
  EXPECT_EQ(list()->FindHistory().front(), "text 10");
  EXPECT_EQ(std::count(list()->FindHistory().begin(), list()->FindHistory().end(), "text 10"), 1);
  EXPECT_EQ(list()->CurrentFindText(), "text 10");
  EXPECT_EQ(list()->FindMatchCase(), 0);
  EXPECT_EQ(findWith("TEXT 10", ostrell::ui::kIdOk), ostrell::ui::kIdOk);
  EXPECT_EQ(list()->FindHistory()[0], "TEXT 10");
  EXPECT_EQ(list()->FindHistory()[1], "text 10");
  // "text 10" only moved, so nothing dropped out then. "TEXT 10" was new, made a 33rd entry and
  // pushed out "text 2", which leaves "text 3" as the oldest.
  EXPECT_EQ(list()->FindHistory().back(), "text 3");

  // The list offers the history, newest first, the first chosen.
  std::vector<std::string> offered;
  std::string shownText;
  bool shownCheck = true;
  EXPECT_EQ(runFindDialog([&](CAdmFindDlg* d) {
              // Collected inside the steps, as the dialog and its controls are gone once the run
              // returns.
              for (int i = 0; i < d->count(adm_ids::kFindText); ++i) offered.push_back(d->getString(adm_ids::kFindText, i));
              shownText = d->getText(adm_ids::kFindText);
              shownCheck = d->getCheck(adm_ids::kFindMatchCase);
              ostrell::test::pictureForDeveloper(d, "admin_find_dialog.png");
              // Cancel changes nothing.
              d->setText(adm_ids::kFindText, "never kept");
              d->setCheck(adm_ids::kFindMatchCase, true);
              ostrell::test::pressButton(d, ostrell::ui::kIdCancel);
            }),
            ostrell::ui::kIdCancel);
  ASSERT_EQ(offered.size(), 32u);
  EXPECT_EQ(offered[0], "TEXT 10");
  EXPECT_EQ(shownText, "TEXT 10");
  EXPECT_FALSE(shownCheck);
  // The text and the check set before Cancel reached neither the history nor the stored option.
  EXPECT_EQ(list()->FindHistory().front(), "TEXT 10");
  EXPECT_EQ(list()->FindMatchCase(), 0);

  // An empty text is refused and the dialog stays.
  {
    ScriptedAnswers answers({ostrell::ui::kIdOk});
    bool stayed = false;
    EXPECT_EQ(runFindDialog([&](CAdmFindDlg* d) {
                d->setText(adm_ids::kFindText, "");
                ostrell::test::pressButton(d, ostrell::ui::kIdOk);
                // Has to be read before Cancel is pressed: a return code of 0 at this moment shows
                // that OK did not end the dialog.
                stayed = d->GetReturnCode() == 0;
                ostrell::test::pressButton(d, ostrell::ui::kIdCancel);
              }),
              ostrell::ui::kIdCancel);
    EXPECT_TRUE(stayed);
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_NE(answers.texts()[0].find("Type the text to find."), std::string::npos) << answers.texts()[0];
  }
  EXPECT_EQ(list()->FindHistory().size(), 32u);

  // The order holds over a restart.
  closeAndEnd();
  ASSERT_TRUE(start({}));
  ASSERT_EQ(list()->FindHistory().size(), 32u);
  EXPECT_EQ(list()->FindHistory()[0], "TEXT 10");
  EXPECT_EQ(list()->FindHistory()[1], "text 10");
  EXPECT_EQ(list()->FindHistory().back(), "text 3");
  closeAndEnd();
}

// ---- The find dialog by keys and clicks ----------------------------------------------------
// Real input through the X server: the keys go to the window under the
// pointer, so the pointer is put on the control first.

void findDialogIdle(int ms) {
  // Input made by the simulator comes back through the X server at its own pace. The loop
  // therefore turns for a set time and not just until the queue is empty, which could be before
  // the event has arrived.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void findDialogPointAt(wxWindow* control) {
  // Focus first, then the pointer on the middle of the control, each with time to take effect.
  // Callers that type rely on both.
  control->SetFocus();
  findDialogIdle(50);
  const wxRect r = control->GetScreenRect();
  wxUIActionSimulator().MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
  findDialogIdle(100);
}

void findDialogClick(wxWindow* control) {
  findDialogPointAt(control);
  wxUIActionSimulator().MouseClick();
  findDialogIdle(200);
}

void findDialogKey(int key, int modifiers = wxMOD_NONE) {
  wxUIActionSimulator().Char(key, modifiers);
  findDialogIdle(200);
}

// Shows the dialog as the modal run would and hands it to the steps.
int runFindDialogShown(const std::function<void(CAdmFindDlg*)>& steps) {
  return runFindDialog([&](CAdmFindDlg* d) {
    // Shown without a modal loop of its own: the steps drive the event loop, so they keep control
    // between the keys and clicks.
    d->Show();
    d->Raise();
    findDialogIdle(300);
    steps(d);
    // Enter, Escape or a button may have hidden it already; otherwise it would stay on screen over
    // the next dialog.
    if (d->IsShown()) d->Hide();
  });
}

TEST_F(AdminTest, TheFindDialogAnswersKeysAndClicks) {
  ASSERT_TRUE(start({}));
  ASSERT_EQ(findWith("older text", ostrell::ui::kIdOk), ostrell::ui::kIdOk);

  // Typed over the offered text, the box ticked by a click, Enter for OK.
  EXPECT_EQ(runFindDialogShown([&](CAdmFindDlg* d) {
              findDialogPointAt(d->item(adm_ids::kFindText));
              // Selects the text offered from the history, so that typing replaces it and does not
              // add to it.
              findDialogKey('A', wxMOD_CONTROL);
              wxUIActionSimulator().Text("Ledger 7");
              findDialogIdle(200);
              findDialogClick(d->item(adm_ids::kFindMatchCase));
              EXPECT_TRUE(d->getCheck(adm_ids::kFindMatchCase));
              // The click on the check box took pointer and focus away, and Enter has to reach the
              // text box.
              findDialogPointAt(d->item(adm_ids::kFindText));
              findDialogKey(WXK_RETURN);
            }),
            ostrell::ui::kIdOk);
  ASSERT_EQ(list()->FindHistory().size(), 2u);
  EXPECT_EQ(list()->FindHistory()[0], "Ledger 7");
  EXPECT_EQ(list()->CurrentFindText(), "Ledger 7");
  EXPECT_EQ(list()->FindMatchCase(), 1);

  // Escape after changing everything keeps everything.
  EXPECT_EQ(runFindDialogShown([&](CAdmFindDlg* d) {
              EXPECT_EQ(d->getText(adm_ids::kFindText), "Ledger 7");
              // The box is ticked from the search before, so this click clears it. That the option
              // is still 1 afterwards shows that Escape dropped the change.
              findDialogClick(d->item(adm_ids::kFindMatchCase));
              findDialogPointAt(d->item(adm_ids::kFindText));
              findDialogKey('A', wxMOD_CONTROL);
              wxUIActionSimulator().Text("dropped");
              findDialogIdle(200);
              findDialogKey(WXK_ESCAPE);
            }),
            ostrell::ui::kIdCancel);
  EXPECT_EQ(list()->FindHistory()[0], "Ledger 7");
  EXPECT_EQ(list()->FindHistory().size(), 2u);
  EXPECT_EQ(list()->FindMatchCase(), 1);

  // An emptied box and a click on OK: the message, and the dialog stays
  // until Cancel is clicked.
  ScriptedAnswers answers({ostrell::ui::kIdOk});
  bool stayed = false;
  EXPECT_EQ(runFindDialogShown([&](CAdmFindDlg* d) {
              findDialogPointAt(d->item(adm_ids::kFindText));
              findDialogKey('A', wxMOD_CONTROL);
              findDialogKey(WXK_BACK);
              EXPECT_EQ(d->getText(adm_ids::kFindText), "");
              findDialogClick(d->item(ostrell::ui::kIdOk));
              // Both conditions are needed: the dialog is still on screen, and no code to end it
              // has been set.
              stayed = d->IsShown() && d->GetReturnCode() == 0;
              findDialogClick(d->item(ostrell::ui::kIdCancel));
            }),
            ostrell::ui::kIdCancel);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(answers.texts().size(), 1u);
  EXPECT_NE(answers.texts()[0].find("Type the text to find."), std::string::npos) << answers.texts()[0];
  EXPECT_EQ(list()->FindHistory()[0], "Ledger 7");
  closeAndEnd();
}

// The arrows and End move through the rows in both kinds of control: they
// are keys without a character, which type-ahead must leave to the control.
TEST_F(AdminTest, TheObjectListMovesByArrowKeysAndClicks) {
  // In a UTF-8 locale, as the program runs, the codes of those keys are letters.
  struct Utf8Locale {
    // The order of the members matters: the old locale is copied before the next member changes
    // it. The destructor puts it back even when a failed assertion leaves the test early.
    std::string saved = std::setlocale(LC_CTYPE, nullptr);
    bool set = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    ~Utf8Locale() { std::setlocale(LC_CTYPE, saved.c_str()); }
  } locale;
  ASSERT_TRUE(locale.set);
  ASSERT_TRUE(start({}));
  ASSERT_TRUE(logon("Fixture"));
  // Real keys and clicks need a frame that is mapped and on top.
  frame()->Show();
  frame()->Raise();
  for (int command : {static_cast<int>(adm_ids::kCmdReportStyle), static_cast<int>(adm_ids::kCmdListStyle)}) {
    SCOPED_TRACE(command);
    ostrell::ui::sendCommandEvent(frame(), command);
    // Listed afresh, with no row selected.
    select(tree()->findServerItem("Fixture"));
    select(category("Fixture", kAdmUsers));
    findDialogIdle(300);
    const int rows = list()->rowCount();
    ASSERT_GE(rows, 3);
    // Fetched inside the loop, after the command that changes the style.
    wxListCtrl* control = list()->listControl();
    wxRect first;
    ASSERT_TRUE(control->GetItemRect(0, first));
    findDialogPointAt(control);
    // findDialogPointAt gives the control the focus but puts the pointer in its middle, which may
    // be below the last row. This moves it on to the first row, ten pixels in from the left.
    wxUIActionSimulator().MouseMove(control->ClientToScreen(wxPoint(first.x + 10, first.y + first.height / 2)));
    findDialogIdle(100);
    wxUIActionSimulator().MouseClick();
    findDialogIdle(200);
    ASSERT_EQ(list()->selectedRows(), std::vector<int>{0});
    findDialogKey(WXK_DOWN);
    EXPECT_EQ(list()->selectedRows(), std::vector<int>{1});
    EXPECT_EQ(list()->focusedRow(), 1);
    findDialogKey(WXK_END);
    // With the four users of the archive End goes to row 3, and the arrow up then to row 2.
    EXPECT_EQ(list()->selectedRows(), std::vector<int>{rows - 1});
    findDialogKey(WXK_UP);
    EXPECT_EQ(list()->selectedRows(), std::vector<int>{rows - 2});
  }
  closeAndEnd();
}

// A double click on a server that is not logged on logs on and shows its
// categories below it, as the menu's Log On does; a local server whose
// folder has no tables is not logged on to, and no logon dialog comes.
TEST_F(AdminTest, ADoubleClickLogsOnAndOpensTheServerByKeysAndClicks) {
  // The folder exists but holds no tables, which sets this case apart from a wrong path.
  fs::create_directories(dir_ / "empty");
  defineLocal("Empty", dir_ / "empty");
  servers("Fixture,Empty");
  ASSERT_TRUE(start({}));
  ClientSwitches.userIdSeen = ClientSwitches.passwordSeen = 1;
  std::snprintf(ClientSwitches.userId, sizeof ClientSwitches.userId, "%s", archive::kAdminUser);
  std::snprintf(ClientSwitches.password, sizeof ClientSwitches.password, "%s", archive::kAdminPassword);
  frame()->Show();
  frame()->Raise();
  findDialogIdle(300);
  auto doubleClick = [&](wxTreeItemId item) {
    wxRect label;
    // The rectangle covers the label only, without the indent and the icon, so its middle is a
    // point where a double click counts for the item. It is in client coordinates and is converted
    // for the pointer below.
    ASSERT_TRUE(treeCtrl()->GetBoundingRect(item, label, true));
    findDialogPointAt(treeCtrl());
    wxUIActionSimulator().MouseMove(
        treeCtrl()->ClientToScreen(label.GetPosition() + wxPoint(label.width / 2, label.height / 2)));
    findDialogIdle(100);
    wxUIActionSimulator().MouseDblClick();
    findDialogIdle(400);
  };
  {
    // Counts logon dialogs and cancels any that came, so that a failure shows as a number and does
    // not block the test.
    ExpectModal none([](wxDialog*) { return static_cast<int>(ostrell::ui::kIdCancel); });
    ostrell::ui::ScriptedAnswers boxes({ostrell::ui::kIdOk});
    doubleClick(tree()->findServerItem("Empty"));
    EXPECT_EQ(none.count(), 0);
    // No message box appears either: the server just stays without a session.
    EXPECT_TRUE(boxes.texts().empty());
    EXPECT_EQ(node("Empty")->session, nullptr);
  }
  const wxTreeItemId server = tree()->findServerItem("Fixture");
  doubleClick(server);
  ASSERT_NE(node("Fixture")->session, nullptr);
  EXPECT_TRUE(treeCtrl()->IsExpanded(server));
  EXPECT_EQ(children(server).size(), 6u);
  closeAndEnd();
}

// The about box has OK alone: Esc leaves it as Cancel would, Return by OK.
TEST_F(AdminTest, TheAboutBoxIsLeftByKeysAndClicks) {
  // The about box is opened twice, once for each key, because either key is expected to end it.
  ASSERT_TRUE(start({}));
  frame()->Show();
  findDialogIdle(200);
  for (int key : {static_cast<int>(WXK_ESCAPE), static_cast<int>(WXK_RETURN)}) {
    SCOPED_TRACE(key);
    bool stayed = true;
    int code = 0;
    ExpectModal about([&](wxDialog* d) {
      d->Show();
      d->Raise();
      findDialogIdle(300);
      wxWindow* ok = d->FindWindow(ostrell::ui::kIdOk);
      // A check that does not return, since this lambda has to give back a value. The pointer
      // falls back to the dialog itself if the button is missing.
      EXPECT_NE(ok, nullptr);
      findDialogPointAt(ok != nullptr ? ok : d);
      findDialogKey(key);
      // Read before the Hide below, which would make the dialog look closed in any case.
      stayed = d->IsShown();
      code = d->GetReturnCode();
      if (d->IsShown()) d->Hide();
      return code;
    });
    ostrell::ui::sendCommandEvent(frame(), adm_ids::kCmdAbout);
    EXPECT_EQ(about.count(), 1);
    EXPECT_FALSE(stayed);
    EXPECT_EQ(code, key == WXK_ESCAPE ? ostrell::ui::kIdCancel : ostrell::ui::kIdOk);
  }
  closeAndEnd();
}

// ---- The text-file viewer -----------------------------------------------------------------

int viewerBeeps = 0;
// The viewer's beep is a plain function pointer, so the counter has to be a global and not a
// captured local.
void countViewerBeep() { ++viewerBeeps; }

// Runs the viewer on the report path; steps act on it, find dialogs are
// answered with the text.
int runTextViewer(const std::function<void(CTextFileViewDlg*)>& steps, std::string* findText,
                  const std::function<void(CPrintSampleDlg*)>& printSteps = {}) {
  // One hook serves the viewer and the dialogs opened from it, and it is entered again while the
  // steps are still running. The dialogs are therefore told apart by type, with the viewer last.
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    if (auto* print = dynamic_cast<CPrintSampleDlg*>(d)) {
      if (printSteps) printSteps(print);
      return print->GetReturnCode() != 0 ? print->GetReturnCode() : static_cast<int>(ostrell::ui::kIdCancel);
    }
    if (auto* find = dynamic_cast<CAdmFindDlg*>(d)) {
      // Read through the pointer at the moment of the search, so the steps can change the text
      // between two searches.
      find->setText(adm_ids::kFindText, *findText);
      ostrell::test::pressButton(find, ostrell::ui::kIdOk);
      return find->GetReturnCode();
    }
    if (auto* pages = dynamic_cast<CTextFileGoToPageDlg*>(d)) {
      // The last page is chosen.
      EXPECT_EQ(pages->getSelection(adm_viewer::kGoToList), 0);
      pages->setSelection(adm_viewer::kGoToList, pages->count(adm_viewer::kGoToList) - 1);
      ostrell::test::pressButton(pages, ostrell::ui::kIdOk);
      return pages->GetReturnCode();
    }
    auto* viewer = dynamic_cast<CTextFileViewDlg*>(d);
    if (viewer == nullptr) return static_cast<int>(ostrell::ui::kIdCancel);
    steps(viewer);
    // Ends a viewer that the steps left open; one that has ended keeps the code it ended with.
    if (viewer->GetReturnCode() == 0) ostrell::test::pressButton(viewer, ostrell::ui::kIdCancel);
    return viewer->GetReturnCode();
  });
  CTextFileViewDlg viewer;
  // The dialog gets no file name: it opens AdmReport().path, which the caller sets beforehand.
  return viewer.doModal();
}

TEST_F(AdminTest, TheTextViewerFindsAgainAroundAOnePageFile) {
  ASSERT_TRUE(start({}));
  viewerBeeps = 0;
  void (*const previousBeep)() = CTextFileViewDlg::beep;
  CTextFileViewDlg::beep = countViewerBeep;
  AdmReport().path = (dir_ / "summary.txt").string();
  // The first character of each line is carriage control: 1 starts a page, a blank goes to the
  // next line. That makes one page of three records, with ALPHA in record 1 and GAMMA in record 3.
  std::ofstream(AdmReport().path) << "1ALPHA ONE\r\n BETA TWO\r\n GAMMA THREE\r\n";
  std::string text = "ALPHA";
  const std::string wrappedText = AdmLoadText(adm_viewer::kTextWrapped);
  runTextViewer(
      [&](CTextFileViewDlg* v) {
        ostrell::ui::CommandTable& c = v->commands();
        // With one page there is nowhere to go, and nothing can be found again before a first
        // search.
        EXPECT_FALSE(c.isEnabled(adm_viewer::kCmdNextPage));
        EXPECT_FALSE(c.isEnabled(adm_viewer::kCmdPreviousPage));
        EXPECT_FALSE(c.isEnabled(adm_viewer::kCmdGoToPage));
        EXPECT_FALSE(c.isEnabled(adm_viewer::kCmdFindNext));
        EXPECT_EQ(v->PaneText(adm_viewer::kPanePage), "Page 1 of 1");
        ASSERT_TRUE(c.run(adm_viewer::kCmdFind));
        EXPECT_TRUE(v->SearchActive());
        EXPECT_EQ(v->LastFound(), 1);
        EXPECT_EQ(viewerBeeps, 0);
        // Next wraps to the same hit, and so does previous from record 1.
        for (int command : {adm_viewer::kCmdFindNext, adm_viewer::kCmdFindPrevious}) {
          ASSERT_TRUE(c.run(command)) << command;
          EXPECT_EQ(v->LastFound(), 1) << command;
          EXPECT_EQ(v->PaneText(adm_viewer::kPaneMessage), wrappedText) << command;
        }
        // One beep for each of the two wraps; the first search found its hit without one.
        EXPECT_EQ(viewerBeeps, 2);
        // The found line, an area and a selection, for the developer's eye.
        v->Sample()->SetSelectionMode(2);
        SampleSelection areas[2] = {};
        areas[0] = {2, 1, 2, 4, {}, 'R', 1, ""};
        areas[1] = {3, 1, 8, 5, {}, 'L', 0, ""};
        EXPECT_TRUE(v->Sample()->SetAreas(areas, 2));
        ostrell::test::pictureForDeveloper(v, "admin_text_viewer.png");
        v->Sample()->SetSelectionMode(0);

        // A miss says so and ends the search.
        text = "NOWHERE";
        ScriptedAnswers answers({ostrell::ui::kIdOk});
        ASSERT_TRUE(c.run(adm_viewer::kCmdFind));
        // The miss is reported by a box, not by a beep, and its text contains what was looked for.
        ASSERT_EQ(answers.asked().size(), 1u);
        EXPECT_EQ(answers.asked()[0].helpId, adm_viewer::kTextNotFound);
        EXPECT_NE(answers.texts()[0].find("NOWHERE"), std::string::npos);
        EXPECT_FALSE(v->SearchActive());
        EXPECT_FALSE(c.isEnabled(adm_viewer::kCmdFindNext));

        text = "GAMMA";
        ASSERT_TRUE(c.run(adm_viewer::kCmdFind));
        EXPECT_EQ(v->LastFound(), 3);
      },
      &text);
  // Closing drops the shared search text.
  EXPECT_EQ(list()->CurrentFindText(), "");
  EXPECT_EQ(CTextFileViewDlg::Running(), nullptr);
  // The pointer is shared by all viewers, so the earlier function goes back in.
  CTextFileViewDlg::beep = previousBeep;
  closeAndEnd();
}

TEST_F(AdminTest, TheTextViewerPagesAndReadsDistributionSummariesWithoutControl) {
  ASSERT_TRUE(start({}));
  AdmReport().path = (dir_ / "pages.txt").string();
  // Five records on three pages; the page break before SECOND is in record 3.
  std::ofstream(AdmReport().path) << "1FIRST\r\n one\r\n1SECOND\r\n two\r\n1THIRD\r\n";
  std::string text = "1SECOND";
  runTextViewer(
      [&](CTextFileViewDlg* v) {
        ostrell::ui::CommandTable& c = v->commands();
        EXPECT_EQ(v->Sample()->GetPageCount(), 3);
        EXPECT_FALSE(c.isEnabled(adm_viewer::kCmdPreviousPage));
        ASSERT_TRUE(c.run(adm_viewer::kCmdGoToPage));
        // The hook above picks the last entry of the page list, so going to a page ends on page 3.
        // Two steps back then reach page 1.
        EXPECT_EQ(v->Sample()->GetCurrentPage(), 3);
        ASSERT_TRUE(c.run(adm_viewer::kCmdPreviousPage));
        ASSERT_TRUE(c.run(adm_viewer::kCmdPreviousPage));
        EXPECT_EQ(v->Sample()->GetCurrentPage(), 1);
        ASSERT_TRUE(c.run(adm_viewer::kCmdNextPage));
        EXPECT_EQ(v->PaneText(adm_viewer::kPanePage), "Page 2 of 3");
        EXPECT_TRUE(c.isEnabled(adm_viewer::kCmdPreviousPage));
        ASSERT_TRUE(c.run(adm_viewer::kCmdNextPage));
        EXPECT_FALSE(c.isEnabled(adm_viewer::kCmdNextPage));
        // With carriage control the '1' is no text.
        ScriptedAnswers answers({ostrell::ui::kIdOk});
        ASSERT_TRUE(c.run(adm_viewer::kCmdFind));
        // The one box is the message for a text not found: "SECOND" is on the page, but the 1
        // before it was taken as control.
        EXPECT_EQ(answers.asked().size(), 1u);
      },
      &text);
  // A summary of distribution definitions has none: one page, the '1' is text.
  AdmCurrentCategory() = 7;
  runTextViewer(
      [&](CTextFileViewDlg* v) {
        // The same file and the same search text as before; only the current category differs. Now
        // the 1 counts as text and is found in record 3.
        EXPECT_EQ(v->Sample()->GetPageCount(), 1);
        ASSERT_TRUE(v->commands().run(adm_viewer::kCmdFind));
        EXPECT_EQ(v->LastFound(), 3);
      },
      &text);
  AdmCurrentCategory() = 0;
  closeAndEnd();
}

TEST_F(AdminTest, TheViewerEndsWhenTheEngineCannotStart) {
  ASSERT_TRUE(start({}));
  AdmReport().path = (dir_ / "any.txt").string();
  std::ofstream(AdmReport().path) << "1TEXT\r\n";
  // A Japanese client without its double-byte library has no line engine.
  const std::string keepCode = GuiEnv().languageCode;
  ostrell::test::TempDir empty;
  GuiEnv().languageCode = "jpn";
  // Pointed at an empty folder, so that the library looked for is certain not to be there.
  setenv("OSTRELL_INSTALL_DIR", empty.str().c_str(), 1);
  ScriptedAnswers answers({ostrell::ui::kIdOk, ostrell::ui::kIdOk});
  {
    CTextFileViewDlg viewer;
    // doModal comes back by itself with a value below 1, and both messages are answered from the
    // script.
    EXPECT_LT(viewer.doModal(), 1);
  }
  setenv("OSTRELL_INSTALL_DIR", dir_.str().c_str(), 1);
  GuiEnv().languageCode = keepCode;
  ASSERT_EQ(answers.asked().size(), 2u);
  // Two messages in this order: first the one about the cause, then that the engine did not start.
  EXPECT_EQ(answers.asked()[0].helpId, 10004);
  EXPECT_EQ(answers.texts()[1], "LineDocInit failed.");
  EXPECT_EQ(CTextFileViewDlg::Running(), nullptr);
  closeAndEnd();
}

// ---- Zoom in the text-file viewer ------------------------------------------------------------

// The right and bottom edges of the ink on the sample page, drawn off-screen.
wxSize viewerInkExtent(CSamplePageWnd* sample) {
  const wxSize client = sample->GetClientSize();
  // The picture has the size of the visible page, so ink outside the window is not measured. Texts
  // used with it have to fit at the largest zoom tried.
  ostrell::gdi::Bitmap picture(client.x, client.y);
  {
    // The block ends the drawing context before the pixels are read.
    ostrell::gdi::MemoryContext memory(picture);
    sample->Render(memory.dc());
  }
  wxSize extent(0, 0);
  for (int y = 0; y < client.y; ++y)
    for (int x = 0; x < client.x; ++x) {
      const ostrell::gdi::Colour c = picture.pixel(x, y);
      // A pixel counts as ink when its three parts average below 128. White paper and the pale
      // edges of smoothed letters are left out.
      if (ostrell::gdi::red(c) + ostrell::gdi::green(c) + ostrell::gdi::blue(c) < 3 * 128) {
        // One past the last dark pixel, so a page without ink gives 0 and not a false edge at 0.
        extent.x = std::max(extent.x, x + 1);
        extent.y = std::max(extent.y, y + 1);
      }
    }
  return extent;
}

void expectViewerScale(wxSize zoomed, wxSize plain, double factor) {
  // Within 12 percent of the factor, as letters are rounded to whole pixels: at 1.5 the ratio may
  // be from 1.32 to 1.68, at 0.5 from 0.44 to 0.56. The plain size must not be zero.
  EXPECT_NEAR(static_cast<double>(zoomed.x) / plain.x, factor, 0.12 * factor) << zoomed.x << " / " << plain.x;
  EXPECT_NEAR(static_cast<double>(zoomed.y) / plain.y, factor, 0.12 * factor) << zoomed.y << " / " << plain.y;
}

// Four short lines, so that the page fits the window at 150% too.
void writeZoomReport(const fs::path& path) {
  AdmReport().path = path.string();
  std::ofstream(AdmReport().path) << "1ZOOMED REPORT\r\n LINE TWO\r\n LINE THREE\r\n LAST LINE\r\n";
}

TEST_F(AdminTest, TheViewerZoomsThroughTheClientsZoomDialogWithinTheEnginesLimits) {
  ASSERT_TRUE(start({}));
  writeZoomReport(dir_ / "zoom.txt");
  std::string text;
  runTextViewer(
      [&](CTextFileViewDlg* v) {
        ostrell::ui::CommandTable& c = v->commands();
        EXPECT_TRUE(c.isEnabled(adm_viewer::kCmdZoom));
        EXPECT_EQ(v->PaneText(adm_viewer::kPaneZoom), "Zoom 100%");
        // Taken at 100 percent, as the base for the comparison after zooming.
        const wxSize plain = viewerInkExtent(v->Sample());
        ASSERT_GT(plain.x, 0);

        // The dialog starts at the current zoom; a percent outside the
        // line engine's 10 to 1000 is refused with the library's own text
        // and the dialog stays; 150 then is taken.
        ScriptedAnswers answers({ostrell::ui::kIdOk});
        std::string shown;
        bool stayed = false;
        {
          ExpectModal zoom([&](wxDialog* d) {
            auto* dialog = dynamic_cast<CZoomDlg*>(d);
            if (dialog == nullptr) return static_cast<int>(ostrell::ui::kIdCancel);
            shown = dialog->getText(gui_ids::kControlZoomValue);
            // One above the upper limit. The refusal uses up the single scripted answer, so a
            // second message would be noticed by the count below.
            dialog->setText(gui_ids::kControlZoomValue, "1001");
            ostrell::test::pressButton(dialog, ostrell::ui::kIdOk);
            // Still 0 after the refused OK, so the dialog remained open and the next value can go
            // into the same one.
            stayed = dialog->GetReturnCode() == 0;
            dialog->setText(gui_ids::kControlZoomValue, "150");
            ostrell::test::pressButton(dialog, ostrell::ui::kIdOk);
            return dialog->GetReturnCode();
          });
          ASSERT_TRUE(c.run(adm_viewer::kCmdZoom));
          EXPECT_EQ(zoom.count(), 1);
        }
        EXPECT_EQ(shown, "100");
        EXPECT_TRUE(stayed);
        ASSERT_EQ(answers.texts().size(), 1u);
        EXPECT_EQ(answers.texts()[0], "Type a zoom percent from 10 to 1000.");
        EXPECT_EQ(v->Sample()->GetZoom(), 150);
        EXPECT_EQ(v->PaneText(adm_viewer::kPaneZoom), "Zoom 150%");
        expectViewerScale(viewerInkExtent(v->Sample()), plain, 1.5);

        // Cancel, and OK on the zoom already shown, change nothing.
        for (int button : {ostrell::ui::kIdCancel, ostrell::ui::kIdOk}) {
          ExpectModal zoom([&](wxDialog* d) {
            auto* dialog = dynamic_cast<CZoomDlg*>(d);
            if (dialog == nullptr) return static_cast<int>(ostrell::ui::kIdCancel);
            EXPECT_EQ(dialog->getText(gui_ids::kControlZoomValue), "150");
            // Only for Cancel: a different value is typed, so that a zoom still at 150 proves it
            // was dropped. For OK the value shown is left alone.
            if (button == ostrell::ui::kIdCancel) dialog->setText(gui_ids::kControlZoomValue, "50");
            ostrell::test::pressButton(dialog, button);
            return dialog->GetReturnCode();
          });
          ASSERT_TRUE(c.run(adm_viewer::kCmdZoom));
          EXPECT_EQ(v->Sample()->GetZoom(), 150) << button;
        }
        // Without a document there is nothing to zoom.
        v->Sample()->Close();
        EXPECT_FALSE(c.isEnabled(adm_viewer::kCmdZoom));
      },
      &text);
  closeAndEnd();
}

// Real input through the X server, as the find dialog's keys and clicks. The
// toolkit's toolbar cannot say where a tool is, but a tool under the pointer
// puts its prompt in the first pane: the pointer goes along the bar until
// the tool's prompt shows, and stays a few pixels inside it.
wxPoint viewerToolUnderPointer(CTextFileViewDlg* viewer, wxToolBar* bar, int command) {
  const std::string full = AdmLoadText(command);
  // The command's text holds the prompt and, after a line break, more text; only the first part
  // appears in the pane.
  const std::string prompt = full.substr(0, full.find('\n'));
  const wxSize size = bar->GetClientSize();
  for (int x = 0; x < size.x; x += 2) {
    const wxPoint at = bar->ClientToScreen(wxPoint(x, size.y / 2));
    wxUIActionSimulator().MouseMove(at);
    findDialogIdle(15);
    // The tool has just been entered at its left edge, so six pixels further on gives a point well
    // inside it.
    if (viewer->PaneText(adm_viewer::kPaneMessage) == prompt) return at + wxPoint(6, 0);
  }
  // No tool showed the prompt. The caller has to check for this before using the point.
  return wxDefaultPosition;
}

void viewerScreenPicture(const std::string& name) {
  const char* folder = std::getenv("OSTRELL_SCREENSHOT_DIR");
  // Pictures of the whole screen are made only on request. Once the folder is set, a failing
  // import command fails the test.
  if (folder == nullptr) return;
  findDialogIdle(300);
  const std::string file = (fs::path(folder) / name).string();
  EXPECT_EQ(std::system(("import -window root '" + file + "'").c_str()), 0);
}

TEST_F(AdminTest, TheViewerZoomsByKeysAndClicks) {
  ASSERT_TRUE(start({}));
  writeZoomReport(dir_ / "zoom.txt");
  std::string text;
  runTextViewer(
      [&](CTextFileViewDlg* v) {
        v->Show();
        v->Raise();
        findDialogIdle(400);
        wxToolBar* bar = nullptr;
        // The viewer gives no access to its toolbar, so it is found by type among the child
        // windows.
        for (wxWindow* child : v->GetChildren())
          if (auto* b = dynamic_cast<wxToolBar*>(child)) bar = b;
        ASSERT_NE(bar, nullptr);
        const wxPoint tool = viewerToolUnderPointer(v, bar, adm_viewer::kCmdZoom);
        ASSERT_NE(tool, wxDefaultPosition);
        // Measured before any zoom and used for both the 150 and the 50 percent check.
        const wxSize plain = viewerInkExtent(v->Sample());

        // A click on the tool, a click on 150%, a click on OK.
        int asked = 0;
        {
          ExpectModal zoom([&](wxDialog* d) {
            auto* dialog = dynamic_cast<CZoomDlg*>(d);
            if (dialog == nullptr) return static_cast<int>(ostrell::ui::kIdCancel);
            // Counts only the zoom dialogs, so the totals below show that each click on the tool
            // opened just one.
            ++asked;
            dialog->Show();
            dialog->Raise();
            findDialogIdle(300);
            findDialogClick(dialog->item(gui_ids::kControlZoom150));
            EXPECT_EQ(dialog->getText(gui_ids::kControlZoomValue), "150");
            viewerScreenPicture("admin_text_viewer_zoom_dialog.png");
            findDialogClick(dialog->item(ostrell::ui::kIdOk));
            if (dialog->IsShown()) dialog->Hide();
            return dialog->GetReturnCode();
          });
          // Looking for the tool left the pointer a few pixels away from this point, so it is
          // moved there before the click.
          wxUIActionSimulator().MouseMove(tool);
          findDialogIdle(100);
          wxUIActionSimulator().MouseClick();
          findDialogIdle(300);
        }
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(v->Sample()->GetZoom(), 150);
        EXPECT_EQ(v->PaneText(adm_viewer::kPaneZoom), "Zoom 150%");
        expectViewerScale(viewerInkExtent(v->Sample()), plain, 1.5);
        ostrell::test::pictureForDeveloper(v, "admin_text_viewer_150.png");

        // The tool again, the percent typed over the one shown, OK; then
        // another typed and dropped with Escape.
        for (const char* typed : {"50", "75"}) {
          // 50 is confirmed with OK and 75 dropped with Escape. The order matters: a zoom of 50 at
          // the end shows that the first was taken and the second was not.
          const bool keep = std::string(typed) == "50";
          ExpectModal zoom([&](wxDialog* d) {
            auto* dialog = dynamic_cast<CZoomDlg*>(d);
            if (dialog == nullptr) return static_cast<int>(ostrell::ui::kIdCancel);
            ++asked;
            dialog->Show();
            dialog->Raise();
            findDialogIdle(300);
            findDialogPointAt(dialog->item(gui_ids::kControlZoomValue));
            findDialogKey('A', wxMOD_CONTROL);
            wxUIActionSimulator().Text(typed);
            findDialogIdle(200);
            EXPECT_EQ(dialog->getText(gui_ids::kControlZoomValue), typed);
            if (keep)
              findDialogClick(dialog->item(ostrell::ui::kIdOk));
            else
              findDialogKey(WXK_ESCAPE);
            if (dialog->IsShown()) dialog->Hide();
            return dialog->GetReturnCode();
          });
          wxUIActionSimulator().MouseMove(tool);
          findDialogIdle(100);
          wxUIActionSimulator().MouseClick();
          findDialogIdle(300);
        }
        EXPECT_EQ(asked, 3);
        EXPECT_EQ(v->Sample()->GetZoom(), 50);
        EXPECT_EQ(v->PaneText(adm_viewer::kPaneZoom), "Zoom 50%");
        expectViewerScale(viewerInkExtent(v->Sample()), plain, 0.5);
      },
      &text);
  closeAndEnd();
}

TEST_F(AdminTest, TheViewersThumbShowsItsPageWhileDraggedByKeysAndClicks) {
  ASSERT_TRUE(start({}));
  AdmReport().path = (dir_ / "pages.txt").string();
  {
    std::ofstream out(AdmReport().path);
    // Six pages of two lines, so a drag over half the height is enough to leave page 1.
    for (int page = 1; page <= 6; ++page) out << "1PAGE " << page << "\r\n second line\r\n";
  }
  std::string text;
  runTextViewer(
      [&](CTextFileViewDlg* v) {
        v->Show();
        v->Raise();
        findDialogIdle(400);
        CSamplePageWnd* sample = v->Sample();
        ASSERT_EQ(sample->GetPageCount(), 6);
        // A reference and not a copy: the checks below see the tip as it is during the drag and
        // after it.
        const GuiPageTip& tip = sample->PageTip();
        // The toolkit's bars lie over the right edge of the client area and
        // show when the pointer comes near; the thumb is at the top.
        const wxRect window = sample->GetScreenRect();
        const int x = window.GetRight() - 5;
        wxUIActionSimulator pointer;
        // First near the right edge and then on to it, to make the scroll bar appear before the
        // button goes down.
        pointer.MouseMove(x - 40, window.GetTop() + 40);
        findDialogIdle(100);
        pointer.MouseMove(x, window.GetTop() + 6);
        findDialogIdle(300);
        pointer.MouseDown();
        // Moved in steps of ten pixels with the button held, because a single jump might not be
        // taken as a drag.
        for (int y = window.GetTop() + 6; y <= window.GetTop() + window.height / 2; y += 10) {
          pointer.MouseMove(x, y);
          findDialogIdle(30);
        }
        findDialogIdle(200);
        EXPECT_TRUE(tip.IsShown());
        // Worked out from the thumb's position, since the distance dragged in pixels does not give
        // a fixed page number.
        const int dragged = sample->PageOfThumb(sample->GetScrollPos(wxVERTICAL));
        EXPECT_GT(dragged, 1);
        EXPECT_EQ(tip.Text(), " " + std::to_string(dragged));
        // Beside the thumb under the pointer, not under it.
        const wxRect tipOnScreen(sample->ClientToScreen(tip.Rect().GetTopLeft()), tip.Rect().GetSize());
        // The tip is placed in the page window's coordinates and converted for this check: its
        // right edge has to be between 4 and 60 pixels left of the pointer.
        EXPECT_LT(tipOnScreen.GetRight(), x - 4);
        EXPECT_GT(tipOnScreen.GetRight(), x - 60);
        EXPECT_EQ(sample->GetCurrentPage(), 1) << "dragging shows the page without going there";
        viewerScreenPicture("admin_sample_page_tip.png");
        pointer.MouseUp();
        findDialogIdle(300);
        EXPECT_FALSE(tip.IsShown());
        // Only letting go of the thumb moves to the page that the tip announced, and the pane
        // follows.
        EXPECT_EQ(sample->GetCurrentPage(), dragged);
        EXPECT_EQ(v->PaneText(adm_viewer::kPanePage), "Page " + std::to_string(dragged) + " of 6");
      },
      &text);
  closeAndEnd();
}

// A printer of three ports that takes no jobs: the dialog lists it once a port.
class ThreePortPrinters : public ostrell::print::DestinationLayer {
 public:
  std::vector<ostrell::print::PrinterInfo> printers() override {
    ostrell::print::PrinterInfo office;
    office.name = "Office";
    // Three ports in one text, separated by commas, which the print dialog turns into three
    // entries.
    office.port = "lpd://one,lpd://two,lpd://three";
    return {office};
  }
  std::unique_ptr<ostrell::print::JobSink> startJob(const ostrell::print::PrinterInfo&, const std::string&,
                                                    const ostrell::print::PrinterSettings&) override {
    // No job can be started here. The test does not need one, as it chooses the entry that prints
    // to a file.
    return nullptr;
  }
};

TEST_F(AdminTest, TheViewerPrintsEveryPageToAFile) {
  ASSERT_TRUE(start({}));
  ostrell::print::setDestinationLayer(std::make_unique<ThreePortPrinters>());
  AdmReport().path = (dir_ / "printed.txt").string();
  std::ofstream(AdmReport().path) << "1FIRST PAGE\r\n one\r\n1SECOND PAGE\r\n two\r\n1THIRD PAGE\r\n";
  const std::string pdf = (dir_ / "sample.pdf").string();
  ostrell::ui::ScriptedFileAnswers files;
  // The answer to the file dialog that comes up when the output goes to a file.
  files.push(pdf);
  std::string text;
  std::vector<std::string> entries;
  std::vector<int> data;
  runTextViewer([&](CTextFileViewDlg* v) { ASSERT_TRUE(v->commands().run(adm_viewer::kCmdPrint)); }, &text,
                [&](CPrintSampleDlg* p) {
                  for (int i = 0; i < p->count(adm_print_sample::kPrinters); ++i)
                    entries.push_back(p->getString(adm_print_sample::kPrinters, i));
                  data = p->EntryData();
                  ostrell::test::pictureForDeveloper(p, "admin_print_sample.png");
                  // The last entry is the one for a file; the three before it are the printer's
                  // ports.
                  p->setSelection(adm_print_sample::kPrinters, static_cast<int>(entries.size()) - 1);
                  p->setCheck(adm_print_sample::kAllPages, true);
                  ostrell::test::pressButton(p, ostrell::ui::kIdOk);
                });
  // Taken out before the assertions, which could leave the test early and keep the layer for the
  // tests that follow.
  ostrell::print::setDestinationLayer(nullptr);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], "Office on lpd://one");
  EXPECT_EQ(entries[2], "Office on lpd://three");
  // The ports are numbered from 0, and the entry for a file carries 100, which keeps it apart from
  // them.
  EXPECT_EQ(data, (std::vector<int>{0, 1, 2, 100}));
  ASSERT_TRUE(fs::exists(pdf));
  const std::string out = (dir_ / "sample.txt").string();
  // Turns the result back into text, so pdftotext has to be installed. It ends each page with a
  // form feed, at which the text is split below.
  ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + out + "'").c_str()), 0);
  std::ifstream in(out);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> pages;
  std::stringstream split(all);
  for (std::string page; std::getline(split, page, '\f');) pages.push_back(page);
  // Fatal, since the checks below index the first three pages. More are allowed, as text after the
  // last form feed would count as another.
  ASSERT_GE(pages.size(), 3u) << all;
  EXPECT_NE(pages[0].find("FIRST PAGE"), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find("SECOND PAGE"), std::string::npos) << pages[1];
  // Shows that the pages are really separate and that the second does not repeat the first.
  EXPECT_EQ(pages[1].find("FIRST"), std::string::npos) << pages[1];
  EXPECT_NE(pages[2].find("THIRD PAGE"), std::string::npos) << pages[2];
  closeAndEnd();
}

}  // namespace
