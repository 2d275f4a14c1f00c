// The administration client with thousands of users: list boxes that lose
// many rows at once, and the permission page of an application group given
// every user a server offers by one range chosen with a click and Shift+End.
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tav/admin/appl_group_perms_page.h"
#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/perms_page_common.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/tav/admin/admin_client_test.h"

namespace large_lists_test {

namespace archive = ostrell::test::archive;
using adm_test::idle;

constexpr int kPermsPage = 3;
constexpr int kUsers = 5000;
constexpr int kHolders = 1291, kAvailable = 1220, kAdd = 1286;

std::string userName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "U%05d", i);
  return name;
}

std::vector<std::string> lines(wxListBox* box) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < box->GetCount(); ++i) out.push_back(box->GetString(i).utf8_string());
  return out;
}

// Rows deleted one by one and many at once (the list is then given the rows
// that stay) leave the same list, whatever order the rows come in.
TEST(AdminListDelete, TheRowsThatStayKeepTheirOrder) {
  ASSERT_TRUE(ostrell::test::guiStarted());
  auto* frame = new wxFrame(nullptr, wxID_ANY, "lists");
  auto* box = new wxListBox(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_EXTENDED);
  struct Case {
    int count;
    std::vector<int> rows;
  };
  std::vector<int> most, everyOther;
  for (int i = 0; i < 40; ++i) {
    if (i != 7) most.push_back(39 - i);
    if (i % 2 == 1) everyOther.push_back(i);
  }
  everyOther.push_back(1);  // twice
  everyOther.push_back(40);  // past the end
  for (const Case& c : {Case{5, {}}, Case{5, {4, 0, 2}}, Case{5, {0, 1, 2, 3, 4}}, Case{40, most}, Case{40, everyOther},
                        Case{40, {-1, 0, 39}}}) {
    box->Clear();
    std::vector<std::string> expected;
    for (int i = 0; i < c.count; ++i) {
      box->Append("row " + std::to_string(i));
      bool gone = false;
      for (int r : c.rows) gone = gone || r == i;
      if (!gone) expected.push_back("row " + std::to_string(i));
    }
    AdmListDeleteRows(box, c.rows);
    EXPECT_EQ(lines(box), expected) << c.count << " rows, " << c.rows.size() << " deleted";
  }
  frame->Destroy();
  ostrell::test::processPending();
}

class AdminLargeLists : public adm_test::AdminClientTest {
 protected:
  void SetUp() override {
    AdminClientTest::SetUp();
    startPeer(archive::standardArchive());
    defineRemote("Remote", peer_->port());
    servers("Remote");
    ASSERT_TRUE(start());
    ASSERT_TRUE(logon("Remote"));
    showCategory("Remote", kAdmApplGroups);
    selectRowsNamed({"Invoices"});
    ASSERT_EQ(tree()->LoadCategory(kAdmUsers), 1);
    ASSERT_EQ(tree()->LoadCategory(kAdmGroups), 1);
    // The users a large server sends: a local archive's tables hold fewer.
    AdmServerNode* node = tree()->FindNode("Remote");
    ASSERT_NE(node, nullptr);
    for (int i = 0; i < kUsers; ++i) {
      QvrUserInfo u{};
      u.uid = static_cast<uint32_t>(3000 + i);
      std::snprintf(u.userId, sizeof u.userId, "%s", userName(i).c_str());
      ASSERT_NE(QvrCs_AppendUser(node->handle, &u), nullptr);
    }
  }
};

void clickAt(wxWindow* w, wxPoint at) {
  const wxPoint screen = w->ClientToScreen(at);
  wxUIActionSimulator sim;
  sim.MouseMove(screen.x, screen.y);
  idle(80);
  sim.MouseClick();
  idle(200);
}

// Every offered holder chosen by a click on the first and Shift+End, then
// Add: all of them become holders in the order they were
// offered, each with its entry, and none stays offered.
TEST_F(AdminLargeLists, EveryOfferedUserIsAddedAtOnceByKeysAndClicks) {
  ostrell::ui::ScriptedAnswers answers;
  AdmApplGroupSheetMode() = kAdmSheetUpdate;
  auto* sheet = new CApplGrpSheet("Update Application Group", CMainFrame::Instance());
  ASSERT_TRUE(sheet->loaded() && sheet->create());
  sheet->Show();
  sheet->Raise();
  ASSERT_TRUE(sheet->setActivePage(kPermsPage));
  CAGPermsPage* page = sheet->permsPage();
  idle(200);
  auto* available = dynamic_cast<wxListBox*>(page->item(kAvailable));
  auto* holders = dynamic_cast<wxListBox*>(page->item(kHolders));
  ASSERT_TRUE(available != nullptr && holders != nullptr);
  const std::vector<std::string> offered = lines(available);
  ASSERT_GE(offered.size(), static_cast<size_t>(kUsers));
  EXPECT_EQ(offered.back(), userName(kUsers - 1));
  std::vector<std::string> expected = lines(holders);
  expected.insert(expected.end(), offered.begin(), offered.end());

  clickAt(available, wxPoint(20, 8));
  ASSERT_EQ(AdmListSelections(available), std::vector<int>{0});
  {
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_SHIFT);
    sim.Char(WXK_END);
    sim.KeyUp(WXK_SHIFT);
    idle(300);
  }
  ASSERT_EQ(AdmListSelections(available).size(), offered.size());
  ASSERT_TRUE(page->item(kAdd)->IsEnabled());
  wxWindow* add = page->item(kAdd);
  clickAt(add, wxPoint(add->GetClientSize().x / 2, add->GetClientSize().y / 2));

  EXPECT_EQ(available->GetCount(), 0u);
  EXPECT_EQ(lines(holders), expected);
  EXPECT_EQ(page->currentHolder(), offered.back());
  size_t added = 0;
  for (const AdmApplGroupPermEntry& e : sheet->perms()) added += e.state == kAdmEntryAdded ? 1 : 0;
  EXPECT_EQ(added, offered.size());
  EXPECT_TRUE(answers.texts().empty());
  sheet->Hide();
  sheet->Destroy();
  ostrell::test::processPending();
}

}  // namespace large_lists_test
