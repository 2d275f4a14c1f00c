// The permission pages on the archive peer: the application group's own page
// (holders added, removed, given back and edited, and what the sheet sends
// for them), and the application-group and folder pages of the user and
// group sheets with their pending lists.
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/appl_group_perms_page.h"
#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/group_sheet.h"
#include "tav/admin/holder_perms_pages.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/perms_page_common.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/admin/user_sheet.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/admin_client_test.h"

namespace perms_pages_test {

using adm_test::idle;

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::ExpectModal;
using ostrell::test::TempDir;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::PropertyPage;
using ostrell::ui::ScriptedAnswers;

constexpr int kUpdate = 32, kCopy = 57634, kView = 20;
constexpr uint32_t kAddPerm = 33, kDeletePerm = 34, kUpdatePerm = 35;
constexpr uint32_t kFolderAddPerm = 21, kFolderDeletePerm = 22, kFolderUpdatePerm = 23;
constexpr int kPermsPage = 3;

std::vector<std::string> lines(PropertyPage* page, int id) {
  std::vector<std::string> out;
  if (auto* box = dynamic_cast<wxListBox*>(page->item(id)))
    for (unsigned i = 0; i < box->GetCount(); ++i) out.push_back(box->GetString(i).utf8_string());
  return out;
}

// Selects the entries as a click would and tells the page.
void choose(PropertyPage* page, int id, const std::vector<std::string>& wanted) {
  auto* box = dynamic_cast<wxListBox*>(page->item(id));
  ASSERT_NE(box, nullptr);
  for (unsigned i = 0; i < box->GetCount(); ++i) box->Deselect(static_cast<int>(i));
  for (const std::string& w : wanted) {
    const int at = box->FindString(wxString::FromUTF8(w), true);
    ASSERT_NE(at, wxNOT_FOUND) << w;
    box->SetSelection(at);
  }
  wxCommandEvent changed(wxEVT_LISTBOX, id);
  changed.SetEventObject(box);
  box->GetEventHandler()->ProcessEvent(changed);
}

void doubleClick(PropertyPage* page, int id, const std::string& entry) {
  choose(page, id, {entry});
  auto* box = dynamic_cast<wxListBox*>(page->item(id));
  wxCommandEvent twice(wxEVT_LISTBOX_DCLICK, id);
  twice.SetEventObject(box);
  box->GetEventHandler()->ProcessEvent(twice);
}

void clickBox(PropertyPage* page, int id, bool on) {
  page->setCheck(id, on);
  wxCommandEvent click(wxEVT_CHECKBOX, id);
  page->GetEventHandler()->ProcessEvent(click);
}

void clickRadio(PropertyPage* page, int id) {
  auto* r = dynamic_cast<wxRadioButton*>(page->item(id));
  ASSERT_NE(r, nullptr);
  r->SetValue(true);
  wxCommandEvent click(wxEVT_RADIOBUTTON, id);
  click.SetEventObject(r);
  page->GetEventHandler()->ProcessEvent(click);
}

// The boxes of the page that are checked, in control order.
std::vector<int> checked(PropertyPage* page) {
  std::vector<int> out;
  for (int id : AdmApplGroupBoxes())
    if (page->getCheck(id)) out.push_back(id);
  return out;
}

bool isEnabled(PropertyPage* page, int id) { return page->item(id) != nullptr && page->item(id)->IsEnabled(); }

const AdmApplGroupPermEntry* entry(CApplGrpSheet* sheet, const std::string& holder) {
  for (const AdmApplGroupPermEntry& e : sheet->perms())
    if (e.holder == holder) return &e;
  return nullptr;
}

struct Row {
  uint16_t idPerms, docPerms, annPerms;
  std::string restriction;
};

class PermsPagesTest : public adm_test::AdminClientTest {
 protected:
  void SetUp() override {
    AdminClientTest::SetUp();
    startPeer(archive::standardArchive());
    defineRemote("Remote", peer_->port());
    servers("Remote");
    ASSERT_TRUE(start());
    ASSERT_TRUE(logon("Remote"));
  }
  void TearDown() override {
    AdmReleasePending(0);
    AdmUserSheetMode() = AdmGroupSheetMode() = 0;
    AdminClientTest::TearDown();
  }

  AdmServerNode* node() const { return tree()->FindNode("Remote"); }
  void showCategory(int category) {
    wxTreeItemId item = tree()->findChild(tree()->findServerItem("Remote"), category);
    ASSERT_TRUE(item.IsOk());
    tree()->treeControl()->SelectItem(item);
    ostrell::test::processPending();
  }
  void selectRow(const std::string& name) {
    for (int i = 0; i < list()->rowCount(); ++i) list()->selectRow(i, list()->row(i).name == name);
  }
  void run(int command) { ostrell::ui::sendCommandEvent(CMainFrame::Instance(), command); }
  // The requests sent from now on, counted by code.
  size_t mark() const { return peer_->requests().size(); }
  long sentSince(size_t from, uint32_t code) const {
    const std::vector<uint32_t> r = peer_->requests();
    return std::count(r.begin() + static_cast<long>(from), r.end(), code);
  }

  // The permission rows of a group as the server keeps them now, by holder id.
  std::map<uint32_t, Row> groupRows(uint32_t agid) {
    static std::map<uint32_t, Row>* rows = nullptr;
    std::map<uint32_t, Row> out;
    rows = &out;
    EXPECT_EQ(QvrReq_ListApplGroupPerms(node()->session, static_cast<int32_t>(agid), [](void*, void* record) {
      const auto* p = static_cast<const QvrAppGroupPerm*>(record);
      (*rows)[p->id] = {p->idPerms, p->docPerms, p->annPerms, p->qRestrict != nullptr ? p->qRestrict : ""};
      return 1;
    }), QVR_RC_OK);
    rows = nullptr;
    return out;
  }
  // The folder permissions the id holds now: PERMS and HITS by folder name.
  std::map<std::string, std::pair<uint16_t, uint32_t>> folderRows(int32_t id) {
    AdmReleasePending(0);
    char in[32];
    std::snprintf(in, sizeof in, " IN( %ld )", static_cast<long>(id));
    EXPECT_EQ(QvrReq_ListFolders(node()->session, in, nullptr, nullptr, AdmOnFolderPermItem), QVR_RC_OK);
    std::map<std::string, std::pair<uint16_t, uint32_t>> out;
    for (const AdmPendingFolderPerm& e : AdmFolderPermList())
      out[e.record->name] = {e.record->perm.perms, e.record->perm.hits};
    AdmReleasePending(0);
    return out;
  }
};

// ---- The application group's own page ----------------------------------------------------------

// Update: the loaded holders are listed with the default holder first; an
// edited holder is sent as an update, two users added at once as adds, a
// holder removed and given back as one update, a removed loaded holder as a
// delete, and a user added and removed again not at all.
TEST_F(PermsPagesTest, TheGroupsHoldersAreEditedOneAtATimeAndOkSendsEachByItsState) {
  showCategory(kAdmApplGroups);
  selectRow("Invoices");
  ScriptedAnswers answers;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplGrpSheet*>(d);
    if (sheet == nullptr) return static_cast<int>(kIdCancel);
    EXPECT_TRUE(sheet->setActivePage(kPermsPage));
    CAGPermsPage* page = sheet->permsPage();
    EXPECT_EQ(sheet->page(kPermsPage), page);
    EXPECT_EQ(lines(page, 1291), (std::vector<std::string>{"*APPL GRP", "+Clerks", "ADMIN"}));
    EXPECT_EQ(lines(page, 1220), (std::vector<std::string>{"+Readers", "+Auditors", "CLERK1", "CLERK2", "VIEWER"}));
    // The default holder is shown and cannot go.
    EXPECT_EQ(page->currentHolder(), "*APPL GRP");
    EXPECT_EQ(checked(page), (std::vector<int>{1339, 1230, 1238}));
    EXPECT_FALSE(isEnabled(page, 1285));
    doubleClick(page, 1291, "*APPL GRP");
    EXPECT_EQ(lines(page, 1291).size(), 3u);
    // An administrator's row: both administering bits show one box, which
    // locks access and logical views; the two hidden note bits are dropped
    // from the entry without making it a change.
    choose(page, 1291, {"ADMIN"});
    EXPECT_TRUE(page->getCheck(1010));
    EXPECT_FALSE(isEnabled(page, 1339));
    EXPECT_FALSE(isEnabled(page, 1340));
    EXPECT_TRUE(isEnabled(page, 1285));
    EXPECT_EQ(entry(sheet, "ADMIN")->annPerms, 0x43);
    // +Clerks: no notes at all, and a restriction.
    choose(page, 1291, {"+Clerks"});
    EXPECT_EQ(entry(sheet, "ADMIN")->state, kAdmEntryLoaded);
    EXPECT_TRUE(isEnabled(page, 1339));
    clickBox(page, 1238, false);
    EXPECT_FALSE(page->getCheck(1239) || page->getCheck(1240) || page->getCheck(1241));
    page->setText(1142, "CUSTNO < 10");
    // A restriction too long for the server keeps the holder.
    choose(page, 1291, {"ADMIN"});
    EXPECT_EQ(page->currentHolder(), "ADMIN");
    // Fewer characters than the edit takes, more bytes than the server does.
    std::string wide;
    for (int i = 0; i < 16351; ++i) wide += "\xC3\xA9";
    page->setText(1142, wide);
    answers.push(kIdOk);
    choose(page, 1291, {"+Clerks"});
    EXPECT_EQ(answers.texts().size(), 1u);
    EXPECT_EQ(page->currentHolder(), "ADMIN");
    page->setText(1142, "");
    choose(page, 1291, {"+Clerks"});
    EXPECT_EQ(page->getText(1142), "CUSTNO < 10");
    // Two users at once take what the page shows, adding taken away.
    choose(page, 1220, {"CLERK1", "CLERK2"});
    EXPECT_FALSE(isEnabled(page, 1285));
    EXPECT_TRUE(isEnabled(page, 1286));
    EXPECT_EQ(entry(sheet, "+Clerks")->state, kAdmEntryChanged);
    clickBox(page, 1231, false);
    ostrell::test::pressButton(page, 1286);
    EXPECT_EQ(lines(page, 1291).back(), "CLERK2");
    EXPECT_EQ(page->currentHolder(), "CLERK2");
    EXPECT_FALSE(isEnabled(page, 1286));
    EXPECT_TRUE(isEnabled(page, 1285));
    for (const char* added : {"CLERK1", "CLERK2"}) {
      const AdmApplGroupPermEntry* e = entry(sheet, added);
      if (e == nullptr) {
        ADD_FAILURE() << added;
        continue;
      }
      EXPECT_EQ(e->id, std::string(added) == "CLERK1" ? 1001 : 1002);
      EXPECT_EQ(e->state, kAdmEntryAdded);
      EXPECT_EQ(e->onServer, 0);
      EXPECT_EQ(e->docPerms, 0x75);
      EXPECT_EQ(e->annPerms, 0);
      EXPECT_EQ(e->restriction, "CUSTNO < 10");
    }
    // Given back: the same entry, sent as an update.
    choose(page, 1291, {"+Clerks"});
    ostrell::test::pressButton(page, 1285);
    EXPECT_EQ(page->currentHolder(), "*APPL GRP");
    EXPECT_EQ(entry(sheet, "+Clerks")->state, kAdmEntryRemoved);
    choose(page, 1220, {"+Clerks"});
    ostrell::test::pressButton(page, 1286);
    EXPECT_EQ(entry(sheet, "+Clerks")->state, kAdmEntryAdded);
    EXPECT_EQ(entry(sheet, "+Clerks")->onServer, 1);
    // Added and removed again: kept as removed, never on the server.
    doubleClick(page, 1220, "VIEWER");
    doubleClick(page, 1291, "VIEWER");
    EXPECT_EQ(entry(sheet, "VIEWER")->state, kAdmEntryRemoved);
    doubleClick(page, 1291, "ADMIN");
    EXPECT_NE(std::find(lines(page, 1220).begin(), lines(page, 1220).end(), "ADMIN"), lines(page, 1220).end());
    ostrell::test::pressButton(sheet, kIdOk);
    return static_cast<int>(kIdOk);
  });
  const size_t before = mark();
  run(kUpdate);
  EXPECT_EQ(sheets.count(), 1);
  EXPECT_EQ(answers.texts().size(), 1u);
  EXPECT_EQ(sentSince(before, kAddPerm), 2);
  EXPECT_EQ(sentSince(before, kUpdatePerm), 1);
  EXPECT_EQ(sentSince(before, kDeletePerm), 1);
  std::map<uint32_t, Row> rows = groupRows(5001);
  EXPECT_EQ(rows.count(1), 0u);
  EXPECT_EQ(rows.count(1003), 0u);
  ASSERT_EQ(rows.count(1001), 1u);
  EXPECT_EQ(rows[1001].idPerms, 1);
  EXPECT_EQ(rows[1001].docPerms, 0x75);
  EXPECT_EQ(rows[1001].annPerms, 0);
  EXPECT_EQ(rows[1001].restriction, "CUSTNO < 10");
  ASSERT_EQ(rows.count(80002), 1u);
  // Given back with the default holder's values shown at that moment.
  EXPECT_EQ(rows[80002].docPerms, 0x01);
  EXPECT_EQ(rows[80002].restriction, "");
}

// A copy leaves the administrator out of both lists and drops a removed
// holder; view greys all but the holder list and sends nothing.
TEST_F(PermsPagesTest, ACopyDropsRemovedHoldersAndViewOnlyShows) {
  showCategory(kAdmApplGroups);
  selectRow("Invoices");
  ScriptedAnswers answers;
  std::vector<std::string> copyHolders, copyAvailable;
  size_t copyEntries = 0;
  uint16_t clerksDoc = 0;
  int clerksState = -1;
  bool viewGrey = false;
  std::vector<int> viewClerks;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplGrpSheet*>(d);
    if (sheet == nullptr) return static_cast<int>(kIdCancel);
    CAGPermsPage* page = sheet->permsPage();
    if (sheet->mode() == kAdmSheetView) {
      viewGrey = isEnabled(page, 1291) && !isEnabled(page, 1220) && !isEnabled(page, 1286) &&
                 !isEnabled(page, 1142) && !isEnabled(page, 1339) && !isEnabled(page, 1244) && !isEnabled(page, 1143);
      choose(page, 1291, {"+Clerks"});
      viewClerks = checked(page);
      return static_cast<int>(kIdCancel);
    }
    copyHolders = lines(page, 1291);
    copyAvailable = lines(page, 1220);
    // Boxes changed for users about to be added are not the holder's shown before.
    choose(page, 1291, {"+Clerks"});
    choose(page, 1220, {"VIEWER"});
    EXPECT_EQ(page->currentHolder(), "");
    clickBox(page, 1236, false);
    choose(page, 1291, {"*APPL GRP"});
    clerksDoc = entry(sheet, "+Clerks")->docPerms;
    clerksState = entry(sheet, "+Clerks")->state;
    choose(page, 1220, {"VIEWER"});
    ostrell::test::pressButton(page, 1286);
    choose(page, 1291, {"VIEWER"});
    ostrell::test::pressButton(page, 1285);
    copyEntries = sheet->perms().size();
    return static_cast<int>(kIdCancel);
  });
  run(kCopy);
  run(kView);
  EXPECT_EQ(sheets.count(), 2);
  EXPECT_EQ(copyHolders, (std::vector<std::string>{"*APPL GRP", "+Clerks"}));
  EXPECT_EQ(std::count(copyAvailable.begin(), copyAvailable.end(), "ADMIN"), 0);
  EXPECT_EQ(copyEntries, 3u);  // the default holder, +Clerks and ADMIN as loaded
  EXPECT_EQ(clerksDoc, 0x77);
  EXPECT_EQ(clerksState, kAdmEntryLoaded);
  EXPECT_TRUE(viewGrey);
  EXPECT_EQ(viewClerks, (std::vector<int>{1339, 1230, 1231, 1232, 1234, 1235, 1236, 1238, 1239, 1240, 1241}));
  EXPECT_TRUE(answers.texts().empty());
}

// Mouse and keys: a user picked in the available list and added with the
// Add button, a box checked by a click, Tab into the restriction.
TEST_F(PermsPagesTest, TheGroupsPermissionPageAnswersKeysAndClicks) {
  showCategory(kAdmApplGroups);
  selectRow("Statements");
  // What the list's commands load before they open a sheet.
  ASSERT_EQ(tree()->LoadCategory(kAdmUsers), 1);
  ASSERT_EQ(tree()->LoadCategory(kAdmGroups), 1);
  AdmApplGroupSheetMode() = kAdmSheetUpdate;
  auto* sheet = new CApplGrpSheet("Update Application Group", CMainFrame::Instance());
  ASSERT_TRUE(sheet->loaded() && sheet->create());
  sheet->Show();
  sheet->Raise();
  ASSERT_TRUE(sheet->setActivePage(kPermsPage));
  CAGPermsPage* page = sheet->permsPage();
  ostrell::test::pictureForDeveloper(sheet, "appl_group_perms_page");
  idle(200);
  auto clickAt = [](wxWindow* w, wxPoint at) {
    const wxPoint screen = w->ClientToScreen(at);
    wxUIActionSimulator sim;
    sim.MouseMove(screen.x, screen.y);
    idle(80);
    sim.MouseClick();
    idle(200);
  };
  auto* available = dynamic_cast<wxListBox*>(page->item(1220));
  ASSERT_NE(available, nullptr);
  ASSERT_EQ(available->GetString(0).utf8_string(), "+Clerks");
  clickAt(available, wxPoint(20, 8));
  EXPECT_TRUE(isEnabled(page, 1286));
  wxWindow* add = page->item(1286);
  clickAt(add, wxPoint(add->GetClientSize().x / 2, add->GetClientSize().y / 2));
  EXPECT_EQ(lines(page, 1291).back(), "+Clerks");
  EXPECT_EQ(page->currentHolder(), "+Clerks");
  ASSERT_NE(entry(sheet, "+Clerks"), nullptr);
  wxWindow* administer = page->item(1010);
  clickAt(administer, wxPoint(8, administer->GetClientSize().y / 2));
  EXPECT_TRUE(page->getCheck(1010));
  EXPECT_FALSE(isEnabled(page, 1339));
  EXPECT_EQ(AdmApplGroupEditValues().idPerms, 0x0F);
  // Leaving the page saves the holder.
  ASSERT_TRUE(ostrell::test::typeKeysHeld(page->item(1142), {'a', 'b'}));
  EXPECT_TRUE(sheet->setActivePage(0));
  EXPECT_EQ(entry(sheet, "+Clerks")->idPerms, 0x0F);
  EXPECT_EQ(entry(sheet, "+Clerks")->restriction, "ab");
  // The holder that took the added one's row is not left chosen: the next
  // click on that row chooses it, and Add adds it too.
  ASSERT_TRUE(sheet->setActivePage(kPermsPage));
  idle(200);
  EXPECT_TRUE(AdmListSelections(available).empty());
  const std::string next = available->GetString(0).utf8_string();
  clickAt(available, wxPoint(20, 8));
  EXPECT_TRUE(isEnabled(page, 1286));
  clickAt(add, wxPoint(add->GetClientSize().x / 2, add->GetClientSize().y / 2));
  EXPECT_EQ(lines(page, 1291).back(), next);
  EXPECT_NE(entry(sheet, next), nullptr);
  sheet->Hide();
  sheet->Destroy();
  ostrell::test::processPending();
}

// A hit and an open document of a group, as the client's permission calls read them.
QvrHit* hitOf(QvrAppGroupInfo* g) {
  static QvrHit hit{};
  hit.self = &hit;
  hit.group = g;
  return &hit;
}
QvrOpenDoc* docOf(QvrAppGroupInfo* g) {
  static QvrOpenDoc doc{};
  doc.self = &doc;
  doc.group = g;
  return &doc;
}

// Each box grants what its label says, as the end-user client reads the
// permission words of a hit and of an open document.
TEST_F(PermsPagesTest, EachBoxGrantsWhatItsLabelSaysToTheClient) {
  showCategory(kAdmApplGroups);
  selectRow("Invoices");
  ASSERT_EQ(tree()->LoadCategory(kAdmUsers), 1);
  ASSERT_EQ(tree()->LoadCategory(kAdmGroups), 1);
  AdmApplGroupSheetMode() = kAdmSheetUpdate;
  auto* sheet = new CApplGrpSheet("Update Application Group", CMainFrame::Instance());
  ASSERT_TRUE(sheet->loaded() && sheet->create());
  ASSERT_TRUE(sheet->setActivePage(kPermsPage));
  CAGPermsPage* page = sheet->permsPage();
  using Reads = int (*)(QvrAppGroupInfo*);
  struct Meaning {
    const char* label;
    Reads reads;
  };
  const Meaning documents[] = {
      {"View", [](QvrAppGroupInfo* g) { return QvrCs_HitMayView(hitOf(g)); }},
      {"Print", [](QvrAppGroupInfo* g) { return QvrCs_HitMayPrint(hitOf(g)); }},
      {"Copy", [](QvrAppGroupInfo* g) { return QvrCs_DocMayCopy(docOf(g)); }},
      {"Delete", [](QvrAppGroupInfo* g) { return QvrCs_HitMayDelete(hitOf(g)); }},
      {"Update", [](QvrAppGroupInfo* g) { return QvrCs_HitMayUpdate(hitOf(g)); }},
  };
  const Meaning notes[] = {
      {"View", [](QvrAppGroupInfo* g) { return QvrCs_DocMayViewNotes(docOf(g)); }},
      {"Add", [](QvrAppGroupInfo* g) { return QvrCs_DocMayAddNote(docOf(g)); }},
      {"Delete", [](QvrAppGroupInfo* g) { return QvrCs_DocMayDeleteNote(docOf(g)); }},
      {"Update", [](QvrAppGroupInfo* g) { return QvrCs_DocMayUpdateNote(docOf(g)); }},
  };
  auto boxOf = [&](int first, int last, const char* label) {
    for (int id = first; id <= last; ++id) {
      auto* box = dynamic_cast<wxCheckBox*>(page->item(id));
      if (box != nullptr && box->IsShown() && wxStripMenuCodes(box->GetLabel()).utf8_string() == label) return id;
    }
    return 0;
  };
  for (const auto& [first, last, meanings, word] :
       {std::tuple{1230, 1236, std::vector<Meaning>(std::begin(documents), std::end(documents)), 1},
        std::tuple{1238, 1244, std::vector<Meaning>(std::begin(notes), std::end(notes)), 2}}) {
    for (const Meaning& m : meanings) {
      SCOPED_TRACE(std::string(m.label) + (word == 1 ? " of documents" : " of notes"));
      const int box = boxOf(first, last, m.label);
      ASSERT_NE(box, 0);
      const uint16_t bit = AdmApplGroupBoxBit(box, nullptr);
      for (const Meaning& other : meanings) {
        QvrAppGroupInfo group{};
        (word == 1 ? group.perm.docPerms : group.perm.annPerms) = bit;
        EXPECT_EQ(other.reads(&group), &other == &m ? 1 : 0) << other.label << " with the bit " << bit;
      }
    }
  }
  sheet->Destroy();
  ostrell::test::processPending();
}

// ---- The pages of the user and group sheets ---------------------------------------------------

// Mouse: an application group picked and added with Add, a box clicked;
// on the folder page a radio clicked, and the values kept when the page is
// left.
TEST_F(PermsPagesTest, TheGroupSheetsPermissionPagesAnswerKeysAndClicks) {
  showCategory(kAdmGroups);
  selectRow("Clerks");
  AdmGroupSheetMode() = kAdmSheetUpdate;
  auto* sheet = new CGroupSheet("Update Group", CMainFrame::Instance());
  ASSERT_TRUE(sheet->loaded() && sheet->create());
  sheet->Show();
  sheet->Raise();
  auto* groups = dynamic_cast<CApplGrpsPermsPage*>(sheet->page(1));
  auto* folders = dynamic_cast<CFldrsPermsPage*>(sheet->page(2));
  ASSERT_NE(groups, nullptr);
  ASSERT_NE(folders, nullptr);
  ASSERT_TRUE(sheet->setActivePage(1));
  idle(200);
  auto clickAt = [](wxWindow* w, wxPoint at) {
    const wxPoint screen = w->ClientToScreen(at);
    wxUIActionSimulator sim;
    sim.MouseMove(screen.x, screen.y);
    idle(80);
    sim.MouseClick();
    idle(200);
  };
  auto middle = [](wxWindow* w) { return wxPoint(w->GetClientSize().x / 2, w->GetClientSize().y / 2); };
  ASSERT_EQ(lines(groups, 1352).front(), "Statements");
  clickAt(groups->item(1352), wxPoint(20, 8));
  ASSERT_TRUE(isEnabled(groups, 1483));
  clickAt(groups->item(1483), middle(groups->item(1483)));
  EXPECT_EQ(lines(groups, 1499), (std::vector<std::string>{"Invoices", "Statements"}));
  EXPECT_EQ(groups->currentEntry(), "Statements");
  wxWindow* administer = groups->item(1010);
  clickAt(administer, wxPoint(8, administer->GetClientSize().y / 2));
  EXPECT_FALSE(isEnabled(groups, 1339));
  ASSERT_TRUE(sheet->setActivePage(2));
  idle(200);
  EXPECT_EQ(folders->currentEntry(), "Customer documents");
  wxWindow* none = folders->item(2089);
  clickAt(none, wxPoint(8, none->GetClientSize().y / 2));
  EXPECT_FALSE(isEnabled(folders, 2092));
  ASSERT_TRUE(sheet->setActivePage(0));
  const AdmPendingApplGroupPerm* statements = nullptr;
  for (const AdmPendingApplGroupPerm& e : AdmApplGroupPermList())
    if (std::strcmp(e.record->name, "Statements") == 0) statements = &e;
  ASSERT_NE(statements, nullptr);
  // Changed after it was added: still new to the server.
  EXPECT_EQ(statements->state, kAdmPendingChanged);
  EXPECT_EQ(statements->exists, 0);
  EXPECT_EQ(statements->record->perm.idPerms, 0x0F);
  const AdmPendingFolderPerm* customer = nullptr;
  for (const AdmPendingFolderPerm& e : AdmFolderPermList())
    if (std::strcmp(e.record->name, "Customer documents") == 0) customer = &e;
  ASSERT_NE(customer, nullptr);
  EXPECT_EQ(customer->state, kAdmPendingChanged);
  EXPECT_EQ(customer->record->perm.hits, 0u);
  // The group that took the added one's row is not left chosen: a click on
  // it chooses it for Add.
  ASSERT_TRUE(sheet->setActivePage(1));
  idle(200);
  auto* without = dynamic_cast<wxListBox*>(groups->item(1352));
  ASSERT_NE(without, nullptr);
  ASSERT_GT(without->GetCount(), 0u);
  EXPECT_TRUE(AdmListSelections(without).empty());
  clickAt(without, wxPoint(20, 8));
  EXPECT_TRUE(isEnabled(groups, 1483));
  sheet->Hide();
  sheet->Destroy();
  ostrell::test::processPending();
}


// An update of a group: its application groups and folders are loaded once,
// the first one shown; a changed, a removed and an added entry each become
// their request on OK, a folder added here never has bits 8 and 16.
TEST_F(PermsPagesTest, AGroupsApplicationGroupAndFolderPermissionsAreSentByTheirStates) {
  showCategory(kAdmGroups);
  selectRow("Clerks");
  ScriptedAnswers answers;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CGroupSheet*>(d);
    if (sheet == nullptr) return static_cast<int>(kIdCancel);
    EXPECT_EQ(sheet->pageCount(), 3);
    auto* groups = dynamic_cast<CApplGrpsPermsPage*>(sheet->page(1));
    auto* folders = dynamic_cast<CFldrsPermsPage*>(sheet->page(2));
    if (groups == nullptr || folders == nullptr) return static_cast<int>(kIdCancel);
    EXPECT_TRUE(sheet->setActivePage(1));
    EXPECT_EQ(lines(groups, 1499), (std::vector<std::string>{"Invoices"}));
    EXPECT_EQ(lines(groups, 1352), (std::vector<std::string>{"Statements", "Scans"}));
    EXPECT_EQ(groups->currentEntry(), "Invoices");
    EXPECT_EQ(checked(groups), (std::vector<int>{1339, 1230, 1231, 1232, 1234, 1235, 1236, 1238, 1239, 1240, 1241}));
    // Notes taken away from Invoices; Scans added with what the page shows.
    clickBox(groups, 1238, false);
    EXPECT_EQ(checked(groups), (std::vector<int>{1339, 1230, 1231, 1232, 1234, 1235, 1236}));
    choose(groups, 1352, {"Scans"});
    EXPECT_TRUE(isEnabled(groups, 1483));
    ostrell::test::pressButton(groups, 1483);
    EXPECT_EQ(lines(groups, 1499), (std::vector<std::string>{"Invoices", "Scans"}));
    EXPECT_EQ(groups->currentEntry(), "Scans");
    EXPECT_TRUE(isEnabled(groups, 1484));
    // Folders: a bad maximum keeps Customer documents; Invoices taken away
    // and given back with named queries is one update.
    EXPECT_TRUE(sheet->setActivePage(2));
    EXPECT_EQ(lines(folders, 1507), (std::vector<std::string>{"Customer documents", "Invoices"}));
    EXPECT_EQ(folders->currentEntry(), "Customer documents");
    EXPECT_TRUE(folders->getCheck(2090));
    EXPECT_EQ(folders->getText(2092), "1000");
    // An emptied maximum keeps the folder.
    folders->setText(2092, "");
    answers.push(kIdOk);
    choose(folders, 1507, {"Invoices"});
    EXPECT_EQ(answers.texts().back(), "Type the maximum number of hits.");
    EXPECT_EQ(folders->currentEntry(), "Customer documents");
    folders->setText(2092, "-3");
    answers.push(kIdOk);
    EXPECT_FALSE(sheet->setActivePage(0));
    EXPECT_EQ(answers.texts().back(), "The maximum number of hits must be a whole number above 0.");
    clickRadio(folders, 2088);
    EXPECT_FALSE(isEnabled(folders, 2092));
    clickRadio(folders, 2090);
    EXPECT_EQ(folders->getText(2092), "-3");
    folders->setText(2092, "1000");
    choose(folders, 1507, {"Invoices"});
    EXPECT_EQ(folders->getText(2092), "100");
    ostrell::test::pressButton(folders, 1509);
    EXPECT_EQ(lines(folders, 1506), (std::vector<std::string>{"Invoices"}));
    EXPECT_EQ(folders->currentEntry(), "");
    choose(folders, 1506, {"Invoices"});
    clickBox(folders, 1573, true);
    EXPECT_TRUE(folders->getCheck(1575));
    ostrell::test::pressButton(folders, 1510);
    EXPECT_TRUE(sheet->setActivePage(0));
    ostrell::test::pressButton(sheet, kIdOk);
    return static_cast<int>(kIdOk);
  });
  const size_t before = mark();
  list()->OnUpdate();
  EXPECT_EQ(sheets.count(), 1);
  for (const std::string& t : answers.texts()) EXPECT_TRUE(t.find("hits") != std::string::npos) << t;
  EXPECT_EQ(sentSince(before, kUpdatePerm), 1);
  EXPECT_EQ(sentSince(before, kAddPerm), 1);
  EXPECT_EQ(sentSince(before, kFolderUpdatePerm), 1);
  EXPECT_EQ(sentSince(before, kFolderAddPerm) + sentSince(before, kFolderDeletePerm), 0);
  EXPECT_EQ(groupRows(5001)[80002].annPerms, 0);
  ASSERT_EQ(groupRows(5003).count(80002), 1u);
  EXPECT_EQ(groupRows(5003)[80002].docPerms, 0x77);
  const auto rows = folderRows(80002);
  ASSERT_EQ(rows.count("Customer documents"), 1u);
  EXPECT_EQ(rows.at("Customer documents").first, 1 | 16);
  EXPECT_EQ(rows.at("Customer documents").second, 1000u);
  ASSERT_EQ(rows.count("Invoices"), 1u);
  EXPECT_EQ(rows.at("Invoices").first, 0xA1);
}

// Adding a user: every object on the left, nothing loaded; a removed entry
// leaves the pending list; the new user gets what the pages hold.
TEST_F(PermsPagesTest, ANewUserStartsWithoutPermissionsAndGetsThoseThePagesHold) {
  showCategory(kAdmApplGroups);
  showCategory(kAdmUsers);
  ScriptedAnswers answers;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CUserSheet*>(d);
    if (sheet == nullptr) return static_cast<int>(kIdCancel);
    PropertyPage* general = sheet->page(0);
    general->setText(1006, "CLERK3");
    general->setText(1201, "1004");
    general->setText(1007, "secret1");
    general->setText(1008, "secret1");
    const int last = sheet->pageCount() - 1;
    auto* groups = dynamic_cast<CApplGrpsPermsPage*>(sheet->page(last - 1));
    auto* folders = dynamic_cast<CFldrsPermsPage*>(sheet->page(last));
    if (groups == nullptr || folders == nullptr) return static_cast<int>(kIdCancel);
    const size_t before = mark();
    EXPECT_TRUE(sheet->setActivePage(last - 1));
    // The groups were listed already: no permission rows are asked for.
    EXPECT_EQ(sentSince(before, 31), 0);
    EXPECT_TRUE(lines(groups, 1499).empty());
    EXPECT_EQ(lines(groups, 1352).size(), 3u);
    clickBox(groups, 1339, true);
    choose(groups, 1352, {"Statements"});
    ostrell::test::pressButton(groups, 1483);
    choose(groups, 1352, {"Scans"});
    ostrell::test::pressButton(groups, 1483);
    doubleClick(groups, 1499, "Scans");
    EXPECT_EQ(AdmApplGroupPermList().size(), 1u);
    ostrell::test::pictureForDeveloper(sheet, "user_applgroup_perms_page");
    EXPECT_TRUE(sheet->setActivePage(last));
    EXPECT_TRUE(lines(folders, 1507).empty());
    clickBox(folders, 1010, true);
    EXPECT_FALSE(isEnabled(folders, 1339));
    clickRadio(folders, 2090);
    EXPECT_EQ(folders->getText(2092), "200");
    choose(folders, 1506, {"Invoices"});
    ostrell::test::pressButton(folders, 1510);
    ostrell::test::pictureForDeveloper(sheet, "user_folder_perms_page");
    ostrell::test::pressButton(sheet, kIdOk);
    return static_cast<int>(kIdOk);
  });
  list()->OnAdd();
  EXPECT_EQ(sheets.count(), 1);
  for (const std::string& t : answers.texts()) ADD_FAILURE() << t;
  std::map<uint32_t, Row> statements = groupRows(5002);
  ASSERT_EQ(statements.count(1004), 1u);
  EXPECT_EQ(statements[1004].docPerms, 0x71);
  EXPECT_EQ(groupRows(5003).count(1004), 0u);
  const auto rows = folderRows(1004);
  ASSERT_EQ(rows.count("Invoices"), 1u);
  EXPECT_EQ(rows.at("Invoices").first, 0x07);
  EXPECT_EQ(rows.at("Invoices").second, 200u);
}

}  // namespace perms_pages_test
