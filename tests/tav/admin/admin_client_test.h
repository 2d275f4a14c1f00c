// What the administration client's window tests share: the program run from
// a folder of the test's own that links the build's install folder, a clean
// user settings store, servers defined on fixture archives (local) and on
// archive peers (remote), the program started and logged on as the
// fixture's administrator, and everything undone when the test ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"

class CMainFrame;
class CAdminTreeView;
class CAdminListView;

namespace adm_test {

// The settings keys of the programs' common part and of the administration client.
extern const std::string kCommon;
extern const std::string kAdmin;

// Runs the event loop for about ms milliseconds, idle time included.
void idle(int ms);

class AdminClientTest : public ostrell::test::GuiTest {
 protected:
  // The install folder links in place and the settings store cleared; the
  // logo is off and no server is defined yet.
  void SetUp() override;
  // Closes the main window when it is open, ends the program and undoes
  // what SetUp set; peers stop.
  void TearDown() override;

  // Server definitions in the user's settings.
  static void defineLocal(const std::string& name, const std::filesystem::path& directory);
  static void defineRemote(const std::string& name, uint16_t port);
  static void servers(const std::string& list);
  // Writes the model below the test's folder and serves it from peer_.
  ostrell::peer::ArchivePeer& startPeer(const ostrell::test::archive::ArchiveModel& model,
                                         const std::string& folder = "remote");

  // Starts the program as qvradm32 with these arguments (main window included).
  bool start(std::vector<std::string> args = {});
  // The user and password of the next logon: the fixture's administrator,
  // or the ones given.
  static void primeLogon();
  static void primeLogon(const char* user, const char* password);
  bool logon(const std::string& server);
  bool logonAs(const std::string& server, const char* user, const char* password);
  // Selects the category's item below the server in the tree.
  void showCategory(const std::string& server, int category);
  // The names of the list's rows; the rows with a wanted name selected, the others not.
  std::vector<std::string> rowNames() const;
  void selectRowsNamed(const std::vector<std::string>& wanted);

  CMainFrame* frame() const;
  CAdminTreeView* tree() const;
  CAdminListView* list() const;

  ostrell::test::TempDir dir_;
  std::unique_ptr<ostrell::peer::ArchivePeer> peer_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;

 private:
  std::string savedInstall_;
  std::filesystem::path cwd_;
};

}  // namespace adm_test
