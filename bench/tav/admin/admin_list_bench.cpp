// Listing 100,000 cached users, and 100,000 folders, in the administration
// client's object list in report style: the time until the list is complete
// (sorted, its row count shown) and until it first paints, against a
// virtual list control of the same size given the same rows sorted alike,
// in the same run (median of five of each; goal: each within 1.5 times the
// peer's). The longest gap between two ticks of a 2 ms timer while the
// client lists is the longest turn of the event loop (goal: 50 ms).
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "bench/support/private_display.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 100000;
constexpr int kRuns = 5;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class StallTimer : public wxTimer {
 public:
  void Notify() override {
    const auto now = Clock::now();
    if (last_ != Clock::time_point{}) longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  void reset() {
    last_ = {};
    longest_ = {};
  }
  double longestMs() const { return ms(longest_); }

 private:
  Clock::time_point last_{};
  Clock::duration longest_{};
};

// Pumps events until flag is set (at most five seconds).
void pumpUntil(const bool& flag) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!flag && Clock::now() < end) {
    wxTheApp->Yield(true);
    wxMilliSleep(1);
  }
}

// The peer: a virtual list control that shows rows it is handed.
class PeerList : public wxListCtrl {
 public:
  explicit PeerList(wxWindow* parent)
      : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL) {
    InsertColumn(0, "Name", wxLIST_FORMAT_LEFT, 200);
    InsertColumn(1, "Description", wxLIST_FORMAT_LEFT, 300);
  }
  std::vector<std::pair<std::string, std::string>> rows;

 protected:
  wxString OnGetItemText(long item, long column) const override {
    const auto& r = rows[static_cast<size_t>(item)];
    return wxString::FromUTF8(column == 0 ? r.first : r.second);
  }
};

struct Times {
  double full = 0, paint = 0, stall = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class AdminListBench : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    cwd_ = fs::current_path();
    const char* install = std::getenv("OSTRELL_INSTALL_DIR");
    savedInstall_ = install != nullptr ? install : "";
    for (const auto& e : fs::directory_iterator(ostrell::test::binDir())) {
      const std::string name = e.path().filename().string();
      if (name != "PRODUCT.INF" && name != "OVSPLASH.BMP") fs::create_symlink(e.path(), dir_ / name);
    }
    archive::ArchiveModel m = archive::standardArchive();
    archive::ArchiveBuilder(m).write(dir_ / "archive");
    setenv("OSTRELL_INSTALL_DIR", dir_.str().c_str(), 1);
    ostrell::Registry user(ostrell::Hive::User);
    user.deleteKey("Software");
    const std::string common = GuiSettingsKey({"Common"});
    user.writeString(common + "\\@SRV@_Fixture", "HOST", "Fixture");
    user.writeString(common + "\\@SRV@_Fixture", "PROTOCOL", "1");
    user.writeString(common + "\\@SRV@_Fixture", "DIRECTORY", (dir_ / "archive").string());
    user.writeString(common + "\\@SRV@_Fixture", "UNIFIED", "0");
    user.writeString(common + "\\Servers", "SERVERS", "Fixture");
    user.writeString(GuiSettingsKey({"Admin", "Preferences"}), "SHOWLOGO", "0");
    args_ = {"qvradm32", "/S", "Fixture", "/U", archive::kAdminUser, "/P", archive::kAdminPassword};
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    GuiSetCommandLine(static_cast<int>(args_.size()), argv_.data());
    ASSERT_TRUE(AdmInitApplication() && AdmInitInstance());
    CMainFrame::Instance()->SetSize(1100, 700);
    ostrell::test::processPending();
  }
  void TearDown() override {
    if (CMainFrame* frame = CMainFrame::Instance()) {
      frame->OnCloseFrame();
      frame->Destroy();
    }
    ostrell::test::processPending();
    // Windows that were destroyed go now (the loop's idle time would take them).
    wxTheApp->ProcessIdle();
    AdmExitInstance();
    setenv("OSTRELL_INSTALL_DIR", savedInstall_.c_str(), 1);
    fs::current_path(cwd_);
    GuiTest::TearDown();
  }

  // Selects the item and measures until the list is complete and until it painted.
  Times listClient(wxTreeItemId other, wxTreeItemId item) {
    CAdminTreeView* tree = CAdminTreeView::Instance();
    tree->treeControl()->SelectItem(other);
    ostrell::test::processPending();
    bool painted = false;
    wxWindow* rows = CAdminListView::Instance()->listControl()->GetChildren().front();
    auto onPaint = [&painted](wxPaintEvent& e) {
      painted = true;
      e.Skip();
    };
    stall_.reset();
    stall_.Start(2);
    const auto t0 = Clock::now();
    tree->treeControl()->SelectItem(item);
    const auto t1 = Clock::now();
    rows = CAdminListView::Instance()->listControl()->GetChildren().front();
    rows->Bind(wxEVT_PAINT, onPaint);
    pumpUntil(painted);
    const auto t2 = Clock::now();
    stall_.Stop();
    rows->Unbind(wxEVT_PAINT, onPaint);
    Times t;
    t.full = ms(t1 - t0);
    t.paint = ms(t2 - t0);
    // The selection ran in one turn of the loop.
    // The timer cannot tick inside a turn, so its longest gap bounds every
    // turn the listing took, the selection's own when it pumps nothing.
    t.stall = stall_.longestMs();
    return t;
  }

  Times listPeer(const std::vector<std::pair<std::string, std::string>>& source) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "peer", wxDefaultPosition, wxSize(1100, 700));
    auto* peer = new PeerList(frame);
    frame->Show();
    ostrell::test::processPending();
    bool painted = false;
    wxWindow* rows = peer->GetChildren().front();
    rows->Bind(wxEVT_PAINT, [&painted](wxPaintEvent& e) {
      painted = true;
      e.Skip();
    });
    pumpUntil(painted);
    painted = false;
    const auto t0 = Clock::now();
    peer->rows = source;
    std::stable_sort(peer->rows.begin(), peer->rows.end(),
                     [](const auto& a, const auto& b) { return QvrOs_StrICmp(a.first.c_str(), b.first.c_str()) < 0; });
    peer->SetItemCount(static_cast<long>(peer->rows.size()));
    peer->Refresh();
    const auto t1 = Clock::now();
    pumpUntil(painted);
    const auto t2 = Clock::now();
    frame->Destroy();
    ostrell::test::processPending();
    return {ms(t1 - t0), ms(t2 - t0), 0};
  }

  void compare(const char* what, wxTreeItemId other, wxTreeItemId item,
               const std::vector<std::pair<std::string, std::string>>& source) {
    std::vector<double> full, paint, peerFull, peerPaint;
    double stall = 0;
    for (int run = 0; run < kRuns; ++run) {
      Times c = listClient(other, item);
      EXPECT_EQ(CAdminListView::Instance()->rowCount(), static_cast<int>(source.size()));
      Times p = listPeer(source);
      full.push_back(c.full);
      paint.push_back(c.paint);
      stall = std::max(stall, c.stall);
      peerFull.push_back(p.full);
      peerPaint.push_back(p.paint);
    }
    std::printf("%s: full list %.1f ms (peer %.1f ms, ratio %.2f); first paint %.1f ms (peer %.1f ms, ratio %.2f); "
                "longest turn of the loop %.1f ms\n",
                what, median(full), median(peerFull), median(full) / median(peerFull), median(paint),
                median(peerPaint), median(paint) / median(peerPaint), stall);
  }

  ostrell::test::TempDir dir_;
  fs::path cwd_;
  std::string savedInstall_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  StallTimer stall_;
};

TEST_F(AdminListBench, UsersAndFolders) {
  ostrell::ui::ScriptedAnswers quiet;
  CAdminTreeView* tree = CAdminTreeView::Instance();
  wxTreeItemId server = tree->findServerItem("Fixture");
  ASSERT_TRUE(server.IsOk());
  wxTreeItemId users = tree->findChild(server, kAdmUsers);
  wxTreeItemId groups = tree->findChild(server, kAdmGroups);
  wxTreeItemId folders = tree->findChild(server, kAdmFolders);
  // The first listing loads the cache; the measured ones list from it. A
  // local archive lists at most 4,095 users, so the cache is then given the
  // 100,000 users a server would send, as its listing would have appended
  // them.
  tree->treeControl()->SelectItem(users);
  ostrell::test::processPending();
  AdmServerNode* node = tree->FindNode("Fixture");
  ASSERT_NE(node, nullptr);
  ASSERT_GT(QvrCs_GetUserListCount(node->handle), 0);
  QvrCs_FreeUserCache(node->handle);
  std::mt19937 random(7);
  std::vector<int> order(kRows);
  for (int i = 0; i < kRows; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), random);
  std::vector<std::pair<std::string, std::string>> userRows;
  for (int i = 0; i < kRows; ++i) {
    QvrUserInfo u{};
    u.uid = static_cast<uint32_t>(2000 + i);
    std::snprintf(u.userId, sizeof u.userId, "U%06d", order[static_cast<size_t>(i)]);
    std::snprintf(u.description, sizeof u.description, "Benchmark user %d", i);
    ASSERT_NE(QvrCs_AppendUser(node->handle, &u), nullptr);
    userRows.emplace_back(u.userId, u.description);
  }
  QvrCs_AdminCaches(node->handle)->usersLoaded = 1;
  ASSERT_EQ(QvrCs_GetUserListCount(node->handle), kRows);
  compare("users", groups, users, userRows);

  // 100,000 folders in the server's folder list.
  tree->treeControl()->SelectItem(folders);
  ostrell::test::processPending();
  random.seed(11);
  std::shuffle(order.begin(), order.end(), random);
  node->folders.clear();
  std::vector<std::pair<std::string, std::string>> folderRows;
  for (int i = 0; i < kRows; ++i) {
    AdmFolderNode f;
    char name[64];
    std::snprintf(name, sizeof name, "Folder %06d", order[static_cast<size_t>(i)]);
    f.name = name;
    f.description = "Benchmark folder " + std::to_string(i);
    f.fid = static_cast<uint32_t>(10000 + i);
    folderRows.emplace_back(f.name, f.description);
    node->folders.push_back(std::move(f));
  }
  node->foldersLoaded = true;
  compare("folders", groups, folders, folderRows);
}

}  // namespace
