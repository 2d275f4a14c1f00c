// A main frame logged on to a fixture local archive whose folder "Every kind"
// has a query field of every kind the folder window shows, and whose folder
// "Fixed only" has only fixed fields. Folders open through the frame's
// create-window hook as the open-folder command opens them.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>

#include <memory>
#include <string>

#include "platform/registry/registry.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/gui/app/app.h"
#include "tav/gui/app/connect.h"
#include "tav/gui/folder/criteria_controls.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/text.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/gui/mainframe_fixture.h"

namespace folder_fixture {

namespace archive = ostrell::test::archive;

inline constexpr const char* kEveryKind = "Every kind";
inline constexpr const char* kFixedOnly = "Fixed only";
// The same text is the entry in the server list, the source of the settings section's name, the
// local HOST value and the server given at logon, so these have to stay equal.
inline constexpr const char* kServer = "Local Archive";

// Query fields of "Every kind", in query order (= field order).
enum Field { kAccount, kCustomer, kPast, kFuture, kApplication, kColour, kText, kGroup, kSegment, kAppId, kFixed };

// There is one map pair per application group, in the order of the folder's agids: Past is mapped
// to 3 for group 5001 and to 2 for group 5002. A single order argument sets both query and display
// order.
inline archive::FolderFieldDef field(const char* name, char type, char qual, std::pair<int16_t, int16_t> invoices,
                                     std::pair<int16_t, int16_t> statements, int order, uint16_t ops) {
  archive::FolderFieldDef f;
  f.name = name;
  f.description = name;
  f.type = type;
  f.qual = qual;
  f.maps = {invoices, statements};
  f.use.queryOrder = order;
  f.use.dsplOrder = order;
  f.use.sortOrder = 0;
  f.use.ops = ops;
  f.use.defOp = 1;
  // The qualifier is tested before the type: Past has type N and qualifier D and must get 0 to
  // 65535, not the wider number range. The remaining types keep their default limits.
  if (qual == 'D') {
    f.use.min = "0";
    f.use.max = "65535";
  } else if (type == 'I' || type == 'N') {
    f.use.min = "0";
    f.use.max = "99999999";
  }
  return f;
}

inline archive::ArchiveModel model() {
  archive::ArchiveModel m = archive::standardArchive();
  // These are bits 0 to 11, 4095 in all; Account alone gets the full set.
  constexpr uint16_t kAll = 1 | 2 | 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 1024 | 2048;
  archive::FolderDef every;
  every.fid = 7003;
  every.name = kEveryKind;
  every.description = "A row of every kind";
  every.agids = {5001, 5002};
  // The rows must stand in the order of enum Field, because the lines below index them by it. The
  // order argument is the index plus one, so Past has index 2 and order 3.
  every.fields = {
      field("Account", 'S', 'B', {0, -1}, {0, -1}, 1, kAll),
      field("Customer", 'I', 'B', {1, -1}, {1, -1}, 2, 1),
      field("Past", 'N', 'D', {3, -1}, {2, -1}, 3, 1 | 1024 | 2048),
      field("Future", 'N', 'D', {3, -1}, {2, -1}, 4, 1 | 1024 | 2048),
      field("Application", 'A', 'B', {-1, -1}, {-1, -1}, 5, 1 | 2 | 64),
      field("Colour", 'C', 'B', {-1, -1}, {-1, -1}, 6, 1),
      field("Text", 'T', 'B', {-1, -1}, {-1, -1}, 7, 1),
      field("Group", 'G', 'B', {-1, -1}, {-1, -1}, 8, 1),
      field("Segment", 'R', 'B', {-1, -1}, {-1, -1}, 9, 1),
      field("App id", 'S', 'B', {5, -1}, {3, -1}, 10, 1),
      field("Fixed", 'S', 'B', {0, -1}, {0, -1}, 11, 1 | 256),
  };
  every.fields[kPast].use.dateDefType = 'D';
  every.fields[kPast].use.dateDefArg = -7;
  every.fields[kFuture].use.dateDefType = 'D';
  every.fields[kFuture].use.dateDefArg = 7;
  every.fields[kFixed].use.usrMask = QVR_FIELD_PROGRAM_FLAG | QVR_FIELD_HAS_DEFAULTS;
  every.fields[kFixed].use.def1 = "A-1001";
  every.apps = {{5001, {6001, 6002}}, {5002, {6003, 6004}}};
  every.perms = {{0, 1, -1}, {1, 0xEF, -1}};

  archive::FolderDef fixed;
  fixed.fid = 7004;
  fixed.name = kFixedOnly;
  fixed.description = "Nothing to type";
  fixed.agids = {5001};
  fixed.fields = {field("Account", 'S', 'B', {0, -1}, {-1, -1}, 1, 1), field("Customer", 'I', 'B', {1, -1}, {-1, -1}, 2, 1)};
  // field() gives two map pairs, but this folder has one application group, so the second pair is
  // cut off to keep maps as long as agids.
  for (auto& f : fixed.fields) {
    f.maps.resize(1);
    f.use.usrMask = QVR_FIELD_PROGRAM_FLAG | QVR_FIELD_HAS_DEFAULTS;
  }
  fixed.fields[0].use.def1 = "A-1002";
  fixed.fields[1].use.def1 = "1001";
  fixed.apps = {{5001, {6001}}};
  fixed.perms = {{0, 1, -1}, {1, 0xEF, -1}};
  m.folders.push_back(every);
  m.folders.push_back(fixed);
  return m;
}

// Holds what one test needs: files under tmp_, a frame and a logged-on session. Derived fixtures
// change the archive through fixtureModel() and the route to it through defineServer(); both are
// called from SetUp, not from a constructor, so the overrides take effect.
class FolderWindowFixture : public MainFrameFixture {
 protected:
  // The archive is written and its index rows are loaded before the server is defined and the
  // logon runs. A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    MainFrameFixture::SetUp();
    model_ = fixtureModel();
    archive::ArchiveBuilder builder(model_);
    root_ = (tmp_ / "archive").string();
    builder.write(root_);
    builder.writeClient(tmp_ / "client");
    model_ = builder.model();
    std::string loaded = archive::loadIndexRows(model_, root_);
    ASSERT_EQ(loaded, "");
    ostrell::Registry machine(ostrell::Hive::Machine);
    ASSERT_TRUE(machine.writeString(std::string(kGuiSettingsRoot) + "\\Common\\Paths", "QVR", (tmp_ / "client").string()).ok());
    // root_ is complete on disk by now, so an override may start a server on it here.
    defineServer(GuiServerSection(kServer));
    GuiWriteProfileEntry("Servers", "SERVERS", kServer, true);
    GuiWriteProfileEntry("DocListCols", nullptr, nullptr, false);

    frame_ = makeFrame();
    ASSERT_NE(frame_, nullptr);
    frame_->Show();
    // This state is shared by all tests in the process and may hold leftovers. The hook table has
    // to be emptied before GuiInstallFrameCommandHooks() fills it; the other way round, the reset
    // would wipe the new hooks.
    GuiFrameCommandHooksTable() = GuiFrameCommandHooks{};
    GuiOpenFolders() = GuiOpenFolderList{};
    GuiNewFolderWindowOptions() = GuiFolderWindowOptions{};
    GuiCommandDriven() = false;
    GuiApp().auditFolders.clear();
    GuiApp().prefs = GuiPreferences{};
    GuiInstallFrameCommandHooks();
    GuiRegisterCsHooks();
    GuiLogon() = GuiLogonState();
    GuiCopyText(ClientSwitches.server, sizeof ClientSwitches.server, kServer);
    GuiCopyText(ClientSwitches.userId, sizeof ClientSwitches.userId, archive::kAdminUser);
    GuiCopyText(ClientSwitches.password, sizeof ClientSwitches.password, archive::kAdminPassword);
    ClientSwitches.serverSeen = ClientSwitches.userIdSeen = ClientSwitches.passwordSeen = 1;
    ostrell::ui::ScriptedAnswers quiet;
    ASSERT_TRUE(GuiRunLogonDialog(frame_));
    ASSERT_NE(GuiLogon().session, nullptr);
    // Closing a folder would bring the folder list back (tests that want it say so).
    ClientSwitches.noAutoLogon = 1;
  }
  // The folders and the session close first, while the hooks and the frame are still there. The
  // shared state is replaced only after that, and the base fixture goes last.
  void TearDown() override {
    {
      ostrell::ui::ScriptedAnswers quiet;
      GuiCloseAllAndLogoff();
      GuiLogoffAndFreeServers();
    }
    settle();
    GuiLogon() = GuiLogonState();
    GuiFrameCommandHooksTable() = GuiFrameCommandHooks{};
    GuiOpenFolders() = GuiOpenFolderList{};
    GuiNewFolderWindowOptions() = GuiFolderWindowOptions{};
    GuiCommandDriven() = false;
    GuiApp().auditFolders.clear();
    GuiApp().prefs = GuiPreferences{};
    GuiWriteProfileEntry("DocListCols", nullptr, nullptr, false);
    MainFrameFixture::TearDown();
  }

  // The archive the frame logs on to; a test with folders of its own gives its model.
  virtual archive::ArchiveModel fixtureModel() const { return model(); }
  // How the client reaches the archive: a local logon; a test of the remote
  // path puts a server of its own in front of root_.
  virtual void defineServer(const std::string& section) {
    // A local server has PROTOCOL 1 and a DIRECTORY; the fixtures that answer through a loopback
    // peer write PROTOCOL 0 and a PORT instead.
    GuiWriteProfileEntry(section.c_str(), "HOST", kServer, true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "1", true);
    GuiWriteProfileEntry(section.c_str(), "DIRECTORY", root_.c_str(), true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
  }

  // Opens a folder and makes its window as the open-folder command does.
  CFolderDlg* open(const char* name) {
    // The answer can be null, so callers check it before use. The checks here are EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    QvrFolder* folder = nullptr;
    QvrResult r = QvrCs_OpenFolder(GuiLogon().session, name, &folder);
    EXPECT_EQ(r.severity, 0u) << name;
    if (folder == nullptr) return nullptr;
    ostrell::ui::ScriptedAnswers quiet;
    EXPECT_TRUE(GuiFrameCommandHooksTable().createFolderWindow(folder)) << name;
    EXPECT_EQ(quiet.asked().size(), 0u);
    return CFolderDlg::FromFolder(folder);
  }

  // A missing row is recorded as a failure and answered with an empty row, so that the test goes
  // on without a null reference. That row is static: what one caller writes into it stays for the
  // next.
  static GuiCriteriaRow& row(CFolderDlg* window, int field) {
    GuiCriteriaRow* r = window->RowOfField(field);
    EXPECT_NE(r, nullptr) << field;
    static GuiCriteriaRow none;
    return r != nullptr ? *r : none;
  }
  static std::string text(const wxWindow* control) { return CFolderDlg::ValueText(control); }
  // The handler has run by the time press() returns. It runs for a disabled button too, since the
  // event goes straight to the window, so a test that cares about the button's state must check it
  // separately.
  static void press(CFolderDlg* window, int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(window->FindWindow(id));
    window->GetEventHandler()->ProcessEvent(event);
  }
  // A command sent by the program (no control behind it).
  static void send(CFolderDlg* window, int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    window->GetEventHandler()->ProcessEvent(event);
  }
  // A click on a check box: it changes, then tells the window.
  static void click(CFolderDlg* window, int id) {
    auto* box = dynamic_cast<wxCheckBox*>(window->FindWindow(id));
    if (box == nullptr) return;
    // SetValue() sends no event, so one is sent by hand with the new state in its int.
    box->SetValue(!box->GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetEventObject(box);
    event.SetInt(box->GetValue());
    window->GetEventHandler()->ProcessEvent(event);
  }
  static bool shown(CFolderDlg* window, int id) {
    wxWindow* w = window->FindWindow(id);
    return w != nullptr && w->IsShown();
  }

  ostrell::test::TempDir tmp_;
  std::string root_;
  archive::ArchiveModel model_;
  CMainFrame* frame_ = nullptr;
};

}  // namespace folder_fixture
