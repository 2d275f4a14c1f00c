// The folder sheet of the administration client, under a display, on the
// archive peer: a folder viewed, updated and copied from the object list,
// what its general page refuses, the requests the OK sends and their order,
// the applications dialog, the change report's field-map section, and the
// sheet reached by keys and clicks.
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/folder_field_info.h"
#include "tav/admin/folder_perms_page.h"
#include "tav/admin/folder_sheet.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/request_headers.h"
#include "tav/cs/wire/server_records.h"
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

namespace {

using adm_test::idle;

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::ExpectModal;
using ostrell::test::TempDir;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::ScriptedAnswers;

constexpr int kUpdate = 32, kCopy = 57634, kView = 20;

std::vector<std::string> strings(ostrell::ui::PropertyPage* page, int id) {
  std::vector<std::string> out;
  auto* box = dynamic_cast<wxListBox*>(page->item(id));
  for (unsigned i = 0; box != nullptr && i < box->GetCount(); ++i) out.push_back(box->GetString(i).utf8_string());
  return out;
}

void selectIn(ostrell::ui::PropertyPage* page, int id, const std::string& text) {
  auto* box = dynamic_cast<wxListBox*>(page->item(id));
  ASSERT_NE(box, nullptr);
  const int row = box->FindString(wxString::FromUTF8(text), true);
  ASSERT_NE(row, wxNOT_FOUND) << text;
  box->SetSelection(row);
  wxCommandEvent select(wxEVT_LISTBOX, id);
  select.SetEventObject(box);
  select.SetInt(row);
  box->GetEventHandler()->ProcessEvent(select);
}

class FolderSheetTest : public adm_test::AdminClientTest {
 protected:
  void SetUp() override {
    AdminClientTest::SetUp();
    startPeer(archive::standardArchive());
    defineRemote("Remote", peer_->port());
    servers("Remote");
  }
  // Started, logged on to the peer, with the folders listed and one selected.
  bool openFolders(const std::string& selected, const char* user = archive::kAdminUser,
                   const char* password = archive::kAdminPassword) {
    if (!start() || !logonAs("Remote", user, password)) return false;
    CAdminTreeView* tree = CAdminTreeView::Instance();
    wxTreeItemId folders = tree->findChild(tree->findServerItem("Remote"), kAdmFolders);
    if (!folders.IsOk()) return false;
    tree->treeControl()->SelectItem(folders);
    ostrell::test::processPending();
    select(selected);
    return true;
  }
  void select(const std::string& name) {
    CAdminListView* list = CAdminListView::Instance();
    for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == name);
  }
  bool enabled(int command) { return frame()->commands().isEnabled(command); }
  void run(int command) { ostrell::ui::sendCommandEvent(frame(), command); }
  AdmServerNode* node() const { return CAdminTreeView::Instance()->FindNode("Remote"); }
  // The requests sent since `from`.
  std::vector<uint32_t> sentSince(size_t from) const {
    const std::vector<uint32_t> r = peer_->requests();
    return std::vector<uint32_t>(r.begin() + static_cast<long>(from), r.end());
  }
  QvrFolderInfo* reread(uint32_t fid) const {
    QvrFolderInfo* f = nullptr;
    EXPECT_EQ(QvrReq_GetFolderDefinition(node()->session, fid, "=0", &f), QVR_RC_OK);
    return f;
  }
  uint32_t fidOf(const std::string& name) const {
    for (const AdmFolderNode& f : node()->folders)
      if (f.name == name) return f.fid;
    return 0;
  }
};

size_t countOf(const std::vector<uint32_t>& sent, uint32_t code) {
  return static_cast<size_t>(std::count(sent.begin(), sent.end(), code));
}
long firstOf(const std::vector<uint32_t>& sent, uint32_t code) {
  return std::find(sent.begin(), sent.end(), code) - sent.begin();
}

std::vector<std::string> groupNames(const QvrFolderInfo* f) {
  std::vector<std::string> out;
  for (uint16_t i = 0; f != nullptr && f->groups != nullptr && i < f->groupCount; ++i) out.emplace_back(f->groups[i].name);
  return out;
}

// ---- View ----------------------------------------------------------------------------------------

// View shows the folder as loaded, its holders and mappings, lets nothing be
// changed and sends nothing.
TEST_F(FolderSheetTest, ViewShowsTheFolderItsHoldersAndMapsAndSendsNothing) {
  ASSERT_TRUE(openFolders("Customer documents"));
  EXPECT_TRUE(enabled(adm_ids::kCmdNew));
  ASSERT_TRUE(enabled(kView));
  size_t before = 0;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    EXPECT_EQ(d->GetTitle().utf8_string(), "View Folder");
    CFGeneralPage* general = sheet->generalPage();
    EXPECT_EQ(general->getText(adm_ids::kFolderName), "Customer documents");
    EXPECT_EQ(general->getText(adm_ids::kFolderDescription), "Invoices, statements and scans");
    EXPECT_EQ(strings(general, adm_ids::kFolderGroupsIn), (std::vector<std::string>{"Invoices", "Statements", "Scans"}));
    EXPECT_TRUE(strings(general, adm_ids::kFolderGroupsFree).empty());
    for (int id : {adm_ids::kFolderName, adm_ids::kFolderGroupsFree, adm_ids::kFolderGroupAdd, adm_ids::kFolderOptionD})
      EXPECT_FALSE(general->item(id)->IsEnabled()) << id;
    // The holders: the folder's own first, then users and groups by name.
    std::vector<std::string> holders;
    for (const AdmFolderPermEntry& e : sheet->GetPermEntries()) holders.push_back(e.name);
    EXPECT_EQ(holders, (std::vector<std::string>{"*FOLDER", "+Clerks", "ADMIN"}));
    const AdmFolderPermEntry& head = sheet->GetPermEntries().front();
    EXPECT_EQ(head.hits, 500);
    EXPECT_EQ(head.settings.size(), 4u);
    if (head.settings.size() == 4) {
      // The date field is mapped onto segment date fields: EQ and BETWEEN only.
      EXPECT_EQ(head.settings[2].field.ops, 0x401);
      EXPECT_EQ(head.settings[2].field.defOp, 0x400);
    }
    EXPECT_EQ(sheet->GetMapEntries().size(), 10u);
    before = peer_->requests().size();
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  run(kView);
  EXPECT_EQ(sheets.count(), 1);
  const std::vector<uint32_t> sent = sentSince(before);
  for (uint32_t code : {16u, 18u, 21u, 22u, 23u, 25u, 26u, 27u, 91u}) EXPECT_EQ(countOf(sent, code), 0u) << code;
}

// ---- Update ----------------------------------------------------------------------------------

// Every refused value keeps the sheet with its message; then the folder is
// sent, the group that left is unlinked, the changed holder updated, and the
// report follows, in that order.
TEST_F(FolderSheetTest, UpdatingAFolderChecksThePageThenSendsTheFolderLinksHoldersAndReport) {
  ASSERT_TRUE(openFolders("Customer documents"));
  ASSERT_TRUE(enabled(kUpdate));
  ScriptedAnswers answers;
  struct Bad {
    const char *name, *message;
  } bad[] = {
      {"", "Enter a name for the folder."},
      {"   ", "Enter a name for the folder."},
      {"Cust_docs", "The name may not contain any of the characters \" [ ] % _ '."},
      {"INVOICES", "A folder named INVOICES exists already."},
      // Thirty-one letters of two bytes: within the control's sixty
      // characters, beyond the sixty bytes of the name.
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 is too long for the server."},
  };
  size_t before = 0;
  std::vector<std::string> freeAfter;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    EXPECT_EQ(d->GetTitle().utf8_string(), "Update Folder");
    CFGeneralPage* general = sheet->generalPage();
    for (const Bad& b : bad) {
      answers.push(kIdOk);
      general->setText(adm_ids::kFolderName, b.name);
      ostrell::test::pressButton(sheet, kIdOk);
      EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(), b.message) << b.name;
    }
    // Its own name in other letters is no clash.
    general->setText(adm_ids::kFolderName, "CUSTOMER DOCUMENTS");
    general->setText(adm_ids::kFolderDescription, "All customer documents");
    selectIn(general, adm_ids::kFolderGroupsIn, "Scans");
    EXPECT_TRUE(general->item(adm_ids::kFolderGroupRemove)->IsEnabled());
    EXPECT_TRUE(general->item(adm_ids::kFolderGroupAppls)->IsEnabled());
    ostrell::test::pressButton(general, adm_ids::kFolderGroupRemove);
    freeAfter = strings(general, adm_ids::kFolderGroupsFree);
    // Its mappings went with it.
    for (const AdmFolderMapEntry& m : sheet->GetMapEntries()) EXPECT_NE(m.group, "Scans");
    // ADMIN may now see 50 hits.
    for (AdmFolderPermEntry& e : sheet->GetPermEntries())
      if (e.name == "ADMIN") {
        e.hits = 50;
        e.hitsChanged = 1;
        e.state = 2;
      }
    before = peer_->requests().size();
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  run(kUpdate);
  EXPECT_EQ(sheets.count(), 1);
  EXPECT_EQ(answers.texts().size(), std::size(bad));
  EXPECT_EQ(freeAfter, std::vector<std::string>{"Scans"});
  const std::vector<uint32_t> sent = sentSince(before);
  EXPECT_EQ(countOf(sent, 18), 1u);
  EXPECT_EQ(countOf(sent, 26), 1u);
  EXPECT_EQ(countOf(sent, 27), 0u);  // no map changed
  EXPECT_EQ(countOf(sent, 23), 1u);
  EXPECT_EQ(countOf(sent, 21) + countOf(sent, 22), 0u);
  EXPECT_LT(firstOf(sent, 18), firstOf(sent, 26));
  EXPECT_LT(firstOf(sent, 26), firstOf(sent, 23));
  EXPECT_LT(firstOf(sent, 23), firstOf(sent, 91));
  CAdminListView* list = CAdminListView::Instance();
  EXPECT_EQ(list->row(list->selectedRows().front()).name, "CUSTOMER DOCUMENTS");
  QvrFolderInfo* f = reread(7001);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->name, "CUSTOMER DOCUMENTS");
  EXPECT_STREQ(f->description, "All customer documents");
  EXPECT_EQ(groupNames(f), (std::vector<std::string>{"Invoices", "Statements"}));
  EXPECT_EQ(f->fieldCount, 4);
  QvrReq_FreeFolderInfo(f);
  std::vector<std::pair<uint32_t, uint32_t>> hits;
  static std::vector<std::pair<uint32_t, uint32_t>>* seen = nullptr;
  seen = &hits;
  ASSERT_EQ(QvrReq_ListFolderPerms(node()->session, 7001, [](void*, void* r) {
              const auto* p = static_cast<QvrFolderPerm*>(r);
              seen->emplace_back(p->id, p->hits);
              return 1;
            }),
            QVR_RC_OK);
  EXPECT_NE(std::find(hits.begin(), hits.end(), std::pair<uint32_t, uint32_t>{1, 50}), hits.end());
}

// A removed mapping sends the group's whole map once; the other groups'
// maps are not sent.
TEST_F(FolderSheetTest, ChangingOneMappingSendsThatGroupsMapOnce) {
  ASSERT_TRUE(openFolders("Customer documents"));
  size_t before = 0;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    const std::string group = "Statements", field = "CUSTNO";
    EXPECT_TRUE(sheet->RemoveMapEntry("Customer", &group, &field));
    EXPECT_FALSE(sheet->RemoveMapEntry("Customer", &group, &field));
    before = peer_->requests().size();
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  run(kUpdate);
  EXPECT_EQ(sheets.count(), 1);
  const std::vector<uint32_t> sent = sentSince(before);
  EXPECT_EQ(countOf(sent, 27), 1u);
  EXPECT_EQ(countOf(sent, 25) + countOf(sent, 26), 0u);
  QvrFolderInfo* f = reread(7001);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->groupCount, 3);
  ASSERT_NE(f->maps, nullptr);
  auto customerIn = [&](const char* group) -> int {
    for (uint16_t j = 0; j < f->groupCount; ++j)
      if (std::string(f->groups[j].name) == group) return f->maps[j].entries[1].index1;
    return -1;
  };
  EXPECT_EQ(customerIn("Statements"), kAdmMapNone);  // Customer unmapped there
  EXPECT_EQ(customerIn("Invoices"), 1);               // and kept elsewhere
  QvrReq_FreeFolderInfo(f);
}

// ---- Copy --------------------------------------------------------------------------------------

// A copy is a new folder with the fields, groups, chosen applications and
// holders of the one it was made from; the user's own row is the server's.
TEST_F(FolderSheetTest, CopyingAFolderAddsItWithItsLinksAndHolders) {
  ASSERT_TRUE(openFolders("Invoices"));
  ASSERT_TRUE(enabled(kCopy));
  ScriptedAnswers answers;
  size_t before = 0;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    EXPECT_EQ(d->GetTitle().utf8_string(), "Add Folder");
    CFGeneralPage* general = sheet->generalPage();
    answers.push(kIdOk);
    ostrell::test::pressButton(sheet, kIdOk);  // the copied name is taken
    EXPECT_EQ(answers.texts().empty() ? "" : answers.texts().back(), "A folder named Invoices exists already.");
    general->setText(adm_ids::kFolderName, "Invoices 2026");
    // Statements joins the folder with every application.
    selectIn(general, adm_ids::kFolderGroupsFree, "Statements");
    EXPECT_TRUE(general->item(adm_ids::kFolderGroupAdd)->IsEnabled());
    ostrell::test::pressButton(general, adm_ids::kFolderGroupAdd);
    EXPECT_FALSE(general->item(adm_ids::kFolderGroupAdd)->IsEnabled());
    EXPECT_EQ(strings(general, adm_ids::kFolderGroupsIn), (std::vector<std::string>{"Invoices", "Statements"}));
    const std::vector<AdmFolderGroupEntry>& groups = general->groups();
    EXPECT_TRUE(groups.size() == 2 && groups[0].restricted && !groups[1].restricted);
    before = peer_->requests().size();
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  const int rowsBefore = CAdminListView::Instance()->rowCount();
  run(kCopy);
  EXPECT_EQ(sheets.count(), 1);
  const std::vector<uint32_t> sent = sentSince(before);
  EXPECT_EQ(countOf(sent, 16), 1u);
  // Invoices linked with its map and its one chosen application; Statements whole.
  EXPECT_EQ(countOf(sent, 25), 3u);
  EXPECT_EQ(countOf(sent, 21), 1u);  // +Clerks; ADMIN's row is the server's
  EXPECT_LT(firstOf(sent, 16), firstOf(sent, 25));
  EXPECT_LT(firstOf(sent, 25), firstOf(sent, 21));
  EXPECT_LT(firstOf(sent, 21), firstOf(sent, 91));
  EXPECT_EQ(CAdminListView::Instance()->rowCount(), rowsBefore + 1);
  const uint32_t fid = fidOf("Invoices 2026");
  ASSERT_NE(fid, 0u);
  QvrFolderInfo* f = reread(fid);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->fieldCount, 2);
  EXPECT_EQ(groupNames(f), (std::vector<std::string>{"Invoices", "Statements"}));
  ASSERT_NE(f->maps, nullptr);
  EXPECT_EQ(f->maps[0].entries[0].index1, 0);  // Account onto ACCOUNT
  EXPECT_EQ(f->maps[0].entries[1].index1, 2);  // Amount onto AMOUNT
  EXPECT_EQ(f->maps[1].entries[0].index1, kAdmMapNone);
  QvrReq_FreeFolderInfo(f);
}

// ---- The applications of a group -----------------------------------------------------------

// At least one application stays chosen; all chosen leaves the group whole.
TEST_F(FolderSheetTest, TheApplicationsDialogKeepsOneApplicationChosen) {
  ASSERT_TRUE(openFolders("Invoices"));
  std::vector<std::string> titles;
  bool restrictedAfterAll = true, restrictedAfterOne = false;
  ExpectModal dialogs([&](wxDialog* d) {
    titles.push_back(d->GetTitle().utf8_string());
    if (auto* sheet = dynamic_cast<CFolderSheet*>(d)) {
      CFGeneralPage* general = sheet->generalPage();
      selectIn(general, adm_ids::kFolderGroupsIn, "Invoices");
      EXPECT_TRUE(general->item(adm_ids::kFolderGroupAppls)->IsEnabled());
      ostrell::test::pressButton(general, adm_ids::kFolderGroupAppls);  // every application chosen
      restrictedAfterAll = general->groups().front().restricted;
      ostrell::test::pressButton(general, adm_ids::kFolderGroupAppls);  // one taken away again
      restrictedAfterOne = general->groups().front().restricted;
      return kIdCancel;
    }
    auto* appls = dynamic_cast<CFolderApplsDlg*>(d);
    if (appls == nullptr) return kIdCancel;
    auto* in = dynamic_cast<wxListBox*>(appls->item(adm_ids::kFolderApplsIn));
    auto* out = dynamic_cast<wxListBox*>(appls->item(adm_ids::kFolderApplsOut));
    if (out->GetCount() == 1) {
      EXPECT_EQ(in->GetCount(), 1u);
      out->SetSelection(0);
      appls->Move(true);
      EXPECT_EQ(in->GetCount(), 2u);
    } else {
      // Both selected: moving them all back is refused.
      in->SetSelection(0);
      in->SetSelection(1);
      appls->Move(false);
      EXPECT_EQ(in->GetCount(), 2u);
      in->DeselectAll();
      in->SetSelection(1);
      appls->Move(false);
      EXPECT_EQ(out->GetCount(), 1u);
    }
    appls->OnOK();
    return kIdOk;
  });
  run(kUpdate);
  EXPECT_EQ(titles, (std::vector<std::string>{"Update Folder", "Applications of Invoices", "Applications of Invoices"}));
  EXPECT_FALSE(restrictedAfterAll);
  EXPECT_TRUE(restrictedAfterOne);
}

// ---- The change report's field maps -----------------------------------------------------------

// An added folder marks every mapping; an unchanged one none; a group that
// left or a mapping dropped counts as a changed map.
TEST_F(FolderSheetTest, TheFieldMapSectionMarksWhatIsNew) {
  ASSERT_TRUE(openFolders("Invoices"));
  QvrFolderInfo* now = reread(7002);
  QvrFolderInfo* other = reread(7001);
  ASSERT_TRUE(now != nullptr && other != nullptr);
  auto write = [&](const QvrFolderInfo* loaded) {
    AdmReportState& r = AdmReport();
    r.path = (dir_ / "maps.txt").string();
    r.carriageControl = 0;
    r.converter = nullptr;
    EXPECT_TRUE(AdmReportOpen(false));
    AdmReportFolderFieldMaps(*now, loaded);
    AdmReportClose();
    r.carriageControl = 1;
    std::ifstream in(r.path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.find("Invoices") != std::string::npos) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> added = write(nullptr);
  ASSERT_EQ(added.size(), 2u);
  for (const std::string& line : added) EXPECT_EQ(line.front(), '+') << line;
  for (const std::string& line : write(now)) EXPECT_NE(line.front(), '+') << line;
  EXPECT_FALSE(AdmFolderMapsChanged(*now, now));
  EXPECT_FALSE(AdmFolderMapsChanged(*now, nullptr));
  // The other folder has groups this one lacks.
  EXPECT_TRUE(AdmFolderMapsChanged(*now, other));
  QvrReq_FreeFolderInfo(now);
  QvrReq_FreeFolderInfo(other);
}

// The page's place in the sheet, whichever pages it has.
bool showPage(CFolderSheet* sheet, ostrell::ui::PropertyPage* page) {
  for (int i = 0; i < sheet->pageCount(); ++i)
    if (sheet->page(i) == page) return sheet->setActivePage(i);
  return false;
}

// ---- Add and the field definitions ---------------------------------------------------------------

void chooseIn(ostrell::ui::PropertyPage* page, int id, const std::string& text) {
  auto* choice = dynamic_cast<wxChoice*>(page->item(id));
  ASSERT_NE(choice, nullptr);
  const int at = choice->FindString(wxString::FromUTF8(text));
  ASSERT_NE(at, wxNOT_FOUND) << text;
  choice->SetSelection(at);
  wxCommandEvent event(wxEVT_CHOICE, id);
  event.SetEventObject(choice);
  event.SetInt(at);
  choice->GetEventHandler()->ProcessEvent(event);
}

void chooseField(ostrell::ui::PropertyPage* page, int id, const std::string& text) { chooseIn(page, id, text); }

// A new folder needs a field; the page refuses bad and second single fields,
// gives each new field its place among the search fields and columns,
// renumbers them when one goes, and the folder is sent with its one group.
TEST_F(FolderSheetTest, AddingAFolderDefinesItsFieldsThenSendsItAndItsLink) {
  ASSERT_TRUE(openFolders("Invoices"));
  ASSERT_TRUE(enabled(adm_ids::kCmdNew));
  ScriptedAnswers answers;
  size_t before = 0;
  auto last = [&] { return answers.texts().empty() ? std::string() : answers.texts().back(); };
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    EXPECT_EQ(d->GetTitle().utf8_string(), "Add Folder");
    CFGeneralPage* general = sheet->generalPage();
    EXPECT_EQ(general->optionByte(), 'D');
    general->setText(adm_ids::kFolderName, "Claims");
    answers.push(kIdOk);
    ostrell::test::pressButton(sheet, kIdOk);
    EXPECT_EQ(last(), "Define at least one database field for the application group.");
    CFFieldDefnPage* fields = sheet->fieldPage();
    EXPECT_EQ(sheet->page(sheet->activeIndex()), sheet->fieldPage());
    auto add = [&](const char* name, const char* kind, const char* mapping) {
      fields->setText(adm_ids::kFolderFieldName, name);
      chooseIn(fields, adm_ids::kFolderFieldKind, kind);
      chooseIn(fields, adm_ids::kFolderFieldMapType, mapping);
      ostrell::test::pressButton(fields, adm_ids::kFolderFieldAdd);
    };
    struct Bad {
      const char *name, *kind, *message;
    } bad[] = {
        {"  ", "String", "Enter a name for the field."},
        {"ACCOUNT", "String", "The folder has a field named ACCOUNT already."},
        {"Group2", "Text search", "The folder has an application group field already: Group."},
    };
    add("Account", "String", "Single value");
    add("Group", "Text search", "Single value");
    for (const Bad& b : bad) {
      answers.push(kIdOk);
      add(b.name, b.kind, "Single value");
      EXPECT_EQ(last(), b.message) << b.name;
    }
    add("Note", "Text", "Single value");
    add("When", "Date", "Range");
    EXPECT_EQ(strings(fields, adm_ids::kFolderFieldList), (std::vector<std::string>{"Account", "Group", "Note", "When"}));
    const std::vector<AdmFolderFieldSetting>& head = sheet->GetPermEntries().front().settings;
    struct Want {
      uint16_t query, shown, ops, defOp;
    } want[] = {{1, 1, 0x101, 0x100}, {2, 2, 1, 1}, {3, 0, 1, 1}, {4, 3, 1, 1}};
    EXPECT_EQ(head.size(), 4u);
    for (size_t i = 0; i < std::min<size_t>(head.size(), 4); ++i) {
      const QvrFolderField& f = head[i].field;
      EXPECT_EQ(f.queryOrder, want[i].query) << i;
      EXPECT_EQ(f.dsplOrder, want[i].shown) << i;
      EXPECT_EQ(f.sortOrder, 0) << i;
      EXPECT_EQ(f.ops, want[i].ops) << i;
      EXPECT_EQ(f.defOp, want[i].defOp) << i;
    }
    // The second search field goes: the later ones move up.
    selectIn(fields, adm_ids::kFolderFieldList, "Group");
    ostrell::test::pressButton(fields, adm_ids::kFolderFieldRemove);
    EXPECT_EQ(head.size(), 3u);
    if (head.size() == 3) {
      EXPECT_EQ(head[1].field.queryOrder, 2);
      EXPECT_EQ(head[2].field.queryOrder, 3);
      EXPECT_EQ(head[2].field.dsplOrder, 2);
    }
    // A rename in other letters is the same field.
    selectIn(fields, adm_ids::kFolderFieldList, "Account");
    fields->setText(adm_ids::kFolderFieldName, "ACCOUNT");
    selectIn(fields, adm_ids::kFolderFieldList, "When");
    EXPECT_EQ(strings(fields, adm_ids::kFolderFieldList), (std::vector<std::string>{"ACCOUNT", "Note", "When"}));
    EXPECT_STREQ(head[0].field.name, "ACCOUNT");
    EXPECT_TRUE(sheet->setActivePage(0));
    selectIn(general, adm_ids::kFolderGroupsFree, "Invoices");
    ostrell::test::pressButton(general, adm_ids::kFolderGroupAdd);
    before = peer_->requests().size();
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  run(adm_ids::kCmdNew);
  EXPECT_EQ(sheets.count(), 1);
  EXPECT_EQ(answers.texts().size(), 1 + std::size(std::array<int, 3>{}));
  const std::vector<uint32_t> sent = sentSince(before);
  EXPECT_EQ(countOf(sent, 16), 1u);
  EXPECT_EQ(countOf(sent, 25), 1u);
  EXPECT_EQ(countOf(sent, 21), 0u);
  EXPECT_LT(firstOf(sent, 25), firstOf(sent, 91));
  const uint32_t fid = fidOf("Claims");
  ASSERT_NE(fid, 0u);
  QvrFolderInfo* f = reread(fid);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->fieldCount, 3);
  EXPECT_STREQ(f->fields[0].name, "ACCOUNT");
  EXPECT_EQ(f->fields[2].type, 'N');
  EXPECT_EQ(groupNames(f), std::vector<std::string>{"Invoices"});
  QvrReq_FreeFolderInfo(f);
}

// ---- The field map ---------------------------------------------------------------------------------

void selectRow(ostrell::ui::PropertyPage* page, int id, const std::string& first, const std::string& second) {
  auto* list = dynamic_cast<wxListCtrl*>(page->item(id));
  ASSERT_NE(list, nullptr);
  for (long row = 0; row < list->GetItemCount(); ++row) {
    if (list->GetItemText(row, 0).utf8_string() != first || list->GetItemText(row, 1).utf8_string() != second) continue;
    list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    return;
  }
  ADD_FAILURE() << first << "/" << second;
}

// The map page refuses a field of another type, a second field for a
// single-value field, a default longer than the group field and a range
// field with one mapping; what it accepts is the map the copy sends.
TEST_F(FolderSheetTest, TheFieldMapPageChecksEachMappingAndTheCopySendsTheMap) {
  ASSERT_TRUE(openFolders("Invoices"));
  ScriptedAnswers answers;
  auto last = [&] { return answers.texts().empty() ? std::string() : answers.texts().back(); };
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    sheet->generalPage()->setText(adm_ids::kFolderName, "Invoices mapped");
    EXPECT_TRUE(showPage(sheet, sheet->fieldPage()));
    CFFieldDefnPage* fields = sheet->fieldPage();
    for (auto [name, kind, mapping] : {std::tuple{"Customer", "Integer", "Single value"}, {"Ref", "String", "Single value"},
                                       {"Pair", "String", "Range"}, {"Memo", "Text", "Single value"}}) {
      fields->setText(adm_ids::kFolderFieldName, name);
      chooseIn(fields, adm_ids::kFolderFieldKind, kind);
      chooseIn(fields, adm_ids::kFolderFieldMapType, mapping);
      ostrell::test::pressButton(fields, adm_ids::kFolderFieldAdd);
    }
    EXPECT_TRUE(showPage(sheet, sheet->mapPage()));
    CFFieldMapPage* map = sheet->mapPage();
    auto mapOnto = [&](const char* field, const char* groupField) {
      chooseIn(map, adm_ids::kFolderMapField, field);
      selectRow(map, adm_ids::kFolderMapGroupFields, groupField, "Invoices");
      ostrell::test::pressButton(map, adm_ids::kFolderMapAdd);
    };
    struct Case {
      const char *field, *groupField, *message;
    } refused[] = {
        {"Amount", "ACCOUNT", "A String field cannot serve a Decimal folder field."},
        {"Account", "ACCOUNT", "Account is mapped onto that field of Invoices already."},
        {"Ref", "APPID", "Ref takes one field of Invoices only and is mapped there already."},
    };
    mapOnto("Customer", "CUSTNO");
    mapOnto("Ref", "ACCOUNT");
    mapOnto("Memo", "CUSTNO");  // a text field serves any field
    for (const Case& c : refused) {
      answers.push(kIdOk);
      mapOnto(c.field, c.groupField);
      EXPECT_EQ(last(), c.message) << c.field;
    }
    // A default longer than APPID's 8 characters, of a holder, is refused.
    for (AdmFolderFieldSetting& s : sheet->GetPermEntries().front().settings)
      if (std::string(s.field.name) == "Pair") s.value2 = "123456789";
    answers.push(kIdOk);
    mapOnto("Pair", "APPID");
    EXPECT_EQ(last(), "A default value of Pair is longer than the field APPID holds.");
    for (AdmFolderFieldSetting& s : sheet->GetPermEntries().front().settings)
      if (std::string(s.field.name) == "Pair") s.value2.clear();
    mapOnto("Pair", "ACCOUNT");
    answers.push(kIdOk);
    EXPECT_FALSE(sheet->setActivePage(0));
    EXPECT_EQ(last(), "Pair needs two fields of Invoices to be mapped onto.");
    mapOnto("Pair", "APPID");
    // Mapped onto the application-id field: EQ alone.
    for (const AdmFolderFieldSetting& s : sheet->GetPermEntries().front().settings)
      if (std::string(s.field.name) == "Pair") {
        EXPECT_EQ(s.field.ops, 1);
      }
    EXPECT_TRUE(sheet->setActivePage(0));
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  run(kCopy);
  EXPECT_EQ(sheets.count(), 1);
  EXPECT_EQ(answers.texts().size(), 5u);
  const uint32_t fid = fidOf("Invoices mapped");
  ASSERT_NE(fid, 0u);
  QvrFolderInfo* f = reread(fid);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->fieldCount, 6);
  ASSERT_TRUE(f->groupCount == 1 && f->maps != nullptr && f->maps[0].count == 6);
  const QvrFolderFieldMap* m = f->maps[0].entries;
  EXPECT_EQ(m[0].index1, 0);  // Account onto ACCOUNT, as copied
  EXPECT_EQ(m[2].index1, 1);  // Customer onto CUSTNO
  EXPECT_EQ(m[3].index1, 0);  // Ref onto ACCOUNT
  EXPECT_TRUE(m[4].index1 == 0 && m[4].index2 == 5);  // Pair onto ACCOUNT and APPID
  EXPECT_EQ(m[5].index1, 1);  // Memo onto CUSTNO
  QvrReq_FreeFolderInfo(f);
}

// An update's report marks only what changed among the holders: one user's
// maximum hits with the old number, and every line of a holder added here.
TEST_F(FolderSheetTest, TheUpdateReportMarksTheHoldersChanges) {
  ASSERT_TRUE(openFolders("Customer documents"));
  ASSERT_NE(CAdminListView::Instance()->EnsureListsLoaded(nullptr, kAdmFolders), 0);
  AdmFolderSheetMode() = kAdmSheetUpdate;
  auto* sheet = new CFolderSheet("Update Folder", frame());
  ASSERT_TRUE(sheet->loaded() && sheet->create());
  for (AdmFolderPermEntry& e : sheet->GetPermEntries())
    if (e.name == "ADMIN") {
      e.hits = 50;
      e.state = 2;
    }
  AdmFolderEditValues() = {0x01, 20};
  sheet->AddPermEntry(1002, "CLERK2", 0, 0);
  ASSERT_TRUE(AdmWriteFolderChangeReport(sheet, "Customer documents", 7001, 28));
  std::ifstream in(AdmReport().path);
  std::vector<std::string> section;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // The section runs to the next heading (the holders' own lines are indented).
    if (line.find("Folder permissions") != std::string::npos) inside = true;
    if (line.rfind(" Field settings", 0) == 0) inside = false;
    if (inside && !line.empty() && line.front() == '+') section.push_back(line);
  }
  in.close();
  std::remove(AdmReport().path.c_str());
  ASSERT_EQ(section.size(), 10u);
  EXPECT_NE(section.front().find("50"), std::string::npos) << section.front();
  EXPECT_NE(section.front().find(">>"), std::string::npos) << section.front();
  EXPECT_NE(section[1].find("CLERK2"), std::string::npos) << section[1];
  sheet->Destroy();
  ostrell::test::processPending();
}

// ---- The permissions page --------------------------------------------------------------------------

AdmFolderPermEntry* holderNamed(CFolderSheet* sheet, const std::string& name) {
  for (AdmFolderPermEntry& e : sheet->GetPermEntries())
    if (e.name == name) return &e;
  return nullptr;
}

void chooseRadio(ostrell::ui::PropertyPage* page, int id) {
  auto* radio = dynamic_cast<wxRadioButton*>(page->item(id));
  ASSERT_NE(radio, nullptr);
  radio->SetValue(true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, id);
  event.SetEventObject(radio);
  event.SetInt(1);
  radio->GetEventHandler()->ProcessEvent(event);
}

void clickBox(ostrell::ui::PropertyPage* page, int id, bool on) {
  page->setCheck(id, on);
  wxCommandEvent event(wxEVT_CHECKBOX, id);
  event.SetEventObject(page->item(id));
  event.SetInt(on ? 1 : 0);
  page->item(id)->GetEventHandler()->ProcessEvent(event);
}

// The holders are edited on the page: a group gives up its own field
// settings, a user is added with settings of its own and a maximum of hits,
// another removed; refused hits keep the holder; OK sends the folder first,
// then one request per changed holder, then the report.
TEST_F(FolderSheetTest, ThePermissionsPageEditsTheHoldersAndOkSendsThem) {
  ASSERT_TRUE(openFolders("Customer documents"));
  ScriptedAnswers answers;
  auto last = [&] { return answers.texts().empty() ? std::string() : answers.texts().back(); };
  size_t before = 0;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    CFPermsPage* perms = sheet->permsPage();
    EXPECT_TRUE(showPage(sheet, perms));
    EXPECT_EQ(strings(perms, adm_ids::kFolderHolders), (std::vector<std::string>{"*FOLDER", "+Clerks", "ADMIN"}));
    EXPECT_EQ(strings(perms, adm_ids::kFolderAvailable),
              (std::vector<std::string>{"+Readers", "+Auditors", "CLERK1", "CLERK2", "VIEWER"}));
    // The folder's own values: no own settings for it, 500 hits, Remove grey.
    EXPECT_TRUE(perms->getCheck(adm_perm_ids::kAccess));
    EXPECT_TRUE(perms->getCheck(adm_perm_ids::kHitsCount));
    EXPECT_EQ(perms->getText(adm_perm_ids::kHitsText), "500");
    EXPECT_FALSE(perms->item(adm_perm_ids::kOwnFields)->IsEnabled());
    EXPECT_FALSE(perms->item(adm_ids::kFolderHolderRemove)->IsEnabled());
    selectIn(perms, adm_ids::kFolderHolders, "+Clerks");
    EXPECT_TRUE(perms->getCheck(adm_perm_ids::kOwnFields));
    EXPECT_EQ(perms->getText(adm_perm_ids::kHitsText), "1000");
    EXPECT_TRUE(perms->item(adm_ids::kFolderHolderRemove)->IsEnabled());
    // Refused hits keep +Clerks shown: blanks, then a number not above 0.
    for (auto [text, message] : {std::pair{"   ", "Type the maximum number of hits."},
                                 {"0", "The maximum number of hits must be a whole number above 0."},
                                 {"-5", "The maximum number of hits must be a whole number above 0."}}) {
      answers.push(kIdOk);
      perms->setText(adm_perm_ids::kHitsText, text);
      selectIn(perms, adm_ids::kFolderHolders, "ADMIN");
      EXPECT_EQ(last(), message) << text;
      EXPECT_EQ(perms->currentHolder(), "+Clerks");
    }
    perms->setText(adm_perm_ids::kHitsText, "1000");
    // +Clerks searches with the folder's settings from now on.
    chooseRadio(perms, adm_perm_ids::kFolderFields);
    selectIn(perms, adm_ids::kFolderHolders, "ADMIN");
    AdmFolderPermEntry* clerks = holderNamed(sheet, "+Clerks");
    EXPECT_EQ(clerks->perms, 0x01);
    EXPECT_EQ(clerks->state, 2);
    EXPECT_EQ(clerks->ownSwitched, 1);
    EXPECT_EQ(clerks->permsChanged, 0);
    EXPECT_TRUE(clerks->settings.empty());
    // ADMIN goes.
    ostrell::test::pressButton(perms, adm_ids::kFolderHolderRemove);
    EXPECT_EQ(holderNamed(sheet, "ADMIN")->state, 1);
    EXPECT_EQ(perms->currentHolder(), "*FOLDER");
    // CLERK2 comes with settings of its own and at most 200 hits: the
    // boxes prepare the new holder.
    selectIn(perms, adm_ids::kFolderAvailable, "CLERK2");
    EXPECT_TRUE(perms->item(adm_ids::kFolderHolderAdd)->IsEnabled());
    EXPECT_TRUE(perms->item(adm_perm_ids::kOwnFields)->IsEnabled());
    chooseRadio(perms, adm_perm_ids::kOwnFields);
    clickBox(perms, adm_perm_ids::kPublicQueries, true);
    EXPECT_TRUE(perms->getCheck(adm_perm_ids::kQueries));
    perms->setText(adm_perm_ids::kHitsText, "");
    chooseRadio(perms, adm_perm_ids::kHitsCount);
    EXPECT_EQ(perms->getText(adm_perm_ids::kHitsText), "200");
    ostrell::test::pressButton(perms, adm_ids::kFolderHolderAdd);
    EXPECT_EQ(perms->currentHolder(), "CLERK2");
    AdmFolderPermEntry* clerk2 = holderNamed(sheet, "CLERK2");
    EXPECT_EQ(clerk2->state, 0);
    EXPECT_EQ(clerk2->onServer, 0);
    EXPECT_EQ(clerk2->perms, 0x11 | 0x20 | 0x80);
    EXPECT_EQ(clerk2->hits, 200);
    EXPECT_EQ(clerk2->settings.size(), 4u);
    EXPECT_EQ(strings(perms, adm_ids::kFolderHolders), (std::vector<std::string>{"*FOLDER", "+Clerks", "CLERK2"}));
    EXPECT_EQ(answers.texts().size(), 3u);
    EXPECT_EQ(sheet->GetPermEntries().front().perms, 0x01);
    before = peer_->requests().size();
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  run(kUpdate);
  EXPECT_EQ(sheets.count(), 1);
  const std::vector<uint32_t> sent = sentSince(before);
  EXPECT_EQ(countOf(sent, 18), 1u);
  EXPECT_EQ(countOf(sent, 21), 1u);
  EXPECT_EQ(countOf(sent, 22), 1u);
  EXPECT_EQ(countOf(sent, 23), 1u);
  // In the order of the holders' names: +Clerks (update), ADMIN (delete), CLERK2 (add).
  EXPECT_LT(firstOf(sent, 18), firstOf(sent, 23));
  EXPECT_LT(firstOf(sent, 23), firstOf(sent, 22));
  EXPECT_LT(firstOf(sent, 22), firstOf(sent, 21));
  EXPECT_LT(firstOf(sent, 21), firstOf(sent, 91));
  static std::vector<std::tuple<uint32_t, uint16_t, uint32_t>>* seen = nullptr;
  std::vector<std::tuple<uint32_t, uint16_t, uint32_t>> rows;
  seen = &rows;
  ASSERT_EQ(QvrReq_ListFolderPerms(node()->session, 7001, [](void*, void* r) {
              const auto* p = static_cast<QvrFolderPerm*>(r);
              seen->emplace_back(p->id, p->perms, p->hits);
              return 1;
            }),
            QVR_RC_OK);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::tuple<uint32_t, uint16_t, uint32_t>>{
                      {0, 0x11, 500}, {1002, 0xB1, 200}, {80002, 1, 1000}}));
  // (The server keeps the folder's own row with its field settings, 0x10.)
}

// In view mode only the holder list answers; a copy leaves the
// administrator out of both lists and drops a removed holder.
TEST_F(FolderSheetTest, ThePermissionsPageInViewAndCopy) {
  ASSERT_TRUE(openFolders("Customer documents"));
  ExpectModal views([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    CFPermsPage* perms = sheet->permsPage();
    EXPECT_TRUE(showPage(sheet, perms));
    for (int id : {adm_perm_ids::kAccess, adm_perm_ids::kAdminister, adm_perm_ids::kViews, adm_perm_ids::kQueries,
                   adm_perm_ids::kOwnFields, adm_perm_ids::kFolderFields, adm_perm_ids::kHitsAll,
                   adm_perm_ids::kHitsText, adm_ids::kFolderAvailable, adm_ids::kFolderHolderAdd,
                   adm_ids::kFolderHolderRemove})
      EXPECT_FALSE(perms->item(id)->IsEnabled()) << id;
    EXPECT_TRUE(perms->item(adm_ids::kFolderHolders)->IsEnabled());
    selectIn(perms, adm_ids::kFolderHolders, "ADMIN");
    EXPECT_TRUE(perms->getCheck(adm_perm_ids::kAdminister));
    EXPECT_TRUE(perms->getCheck(adm_perm_ids::kHitsAll));
    auto* holders = dynamic_cast<wxListBox*>(perms->item(adm_ids::kFolderHolders));
    wxCommandEvent dclick(wxEVT_LISTBOX_DCLICK, adm_ids::kFolderHolders);
    dclick.SetEventObject(holders);
    holders->GetEventHandler()->ProcessEvent(dclick);
    EXPECT_EQ(holders->GetCount(), 3u);
    for (const AdmFolderPermEntry& e : sheet->GetPermEntries()) EXPECT_EQ(e.state, 5) << e.name;
    return kIdCancel;
  });
  run(kView);
  EXPECT_EQ(views.count(), 1);

  // The field information page in view mode: every field can be looked at,
  // whatever its stored values, and nothing can be changed.
  ScriptedAnswers none;
  ExpectModal infoViews([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    CFFieldInfoPage* info = sheet->fieldInfoPage();
    EXPECT_TRUE(showPage(sheet, info));
    for (const char* field : {"Customer", "Date", "Amount", "Account"}) {
      chooseField(info, adm_ids::kInfoField, field);
      EXPECT_EQ(info->fieldShown(), field);
    }
    for (int id : {adm_ids::kInfoValue1, adm_ids::kInfoDisplayOrder, adm_ids::kInfoDefaultOp, 1165, 1157})
      EXPECT_FALSE(info->item(id)->IsEnabled()) << id;
    EXPECT_TRUE(info->item(adm_ids::kInfoField)->IsEnabled());
    return kIdCancel;
  });
  run(kView);
  EXPECT_EQ(infoViews.count(), 1);
  EXPECT_TRUE(none.texts().empty());

  ExpectModal copies([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    sheet->generalPage()->setText(adm_ids::kFolderName, "Customer documents 2");
    CFPermsPage* perms = sheet->permsPage();
    EXPECT_TRUE(showPage(sheet, perms));
    EXPECT_EQ(strings(perms, adm_ids::kFolderHolders), (std::vector<std::string>{"*FOLDER", "+Clerks"}));
    const std::vector<std::string> available = strings(perms, adm_ids::kFolderAvailable);
    EXPECT_EQ(std::count(available.begin(), available.end(), "ADMIN"), 0);
    // A double click removes +Clerks; a copy forgets it at once.
    selectIn(perms, adm_ids::kFolderHolders, "+Clerks");
    auto* holders = dynamic_cast<wxListBox*>(perms->item(adm_ids::kFolderHolders));
    wxCommandEvent dclick(wxEVT_LISTBOX_DCLICK, adm_ids::kFolderHolders);
    dclick.SetEventObject(holders);
    holders->GetEventHandler()->ProcessEvent(dclick);
    EXPECT_EQ(holderNamed(sheet, "+Clerks"), nullptr);
    EXPECT_EQ(strings(perms, adm_ids::kFolderHolders), std::vector<std::string>{"*FOLDER"});
    // A double click on a default holder does nothing.
    holders->GetEventHandler()->ProcessEvent(dclick);
    EXPECT_EQ(holders->GetCount(), 1u);
    return kIdCancel;
  });
  run(kCopy);
  EXPECT_EQ(copies.count(), 1);
}

// ---- The field information page ---------------------------------------------------------------------

// Which operators a field may offer, and how positions move when a field
// takes or leaves one.
TEST(FolderFieldInfoRules, OperatorsFollowTheFieldsKindAndMapping) {
  constexpr uint16_t eq = 0x0001, in = 0x0040, like = 0x0100, between = 0x0400, notBetween = 0x0800, gt = 0x0010;
  struct Case {
    uint16_t bit;
    int kind;
    char type, qual;
    uint16_t mapType, mask;
    bool allowed;
  } cases[] = {
      {like, 4, 'S', 'B', 1, 0, true},        {like, 1, 'I', 'B', 1, 0, false},
      {in, 5, 'N', 'D', 1, 0, false},         {gt, 5, 'N', 'D', 1, 0, true},
      {gt, 5, 'N', 'D', 1, 0x04, false},      {between, 5, 'N', 'D', 1, 0x04, true},
      {eq, 5, 'N', 'D', 1, 0x04, true},       {between, 1, 'I', 'B', 1, 0x08, false},
      {gt, 9, 'G', 'B', 1, 0, false},         {eq, 12, 'A', 'B', 1, 0, true},
      {gt, 1, 'I', 'B', 2, 0, false},         {notBetween, 1, 'I', 'B', 3, 0, false},
      {gt, 1, 'I', 'B', 3, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdmFolderOperatorAllowed(c.bit, c.kind, c.type, c.qual, c.mapType, c.mask), c.allowed)
        << std::hex << c.bit << " kind " << std::dec << c.kind;
}

TEST(FolderFieldInfoRules, APositionTakenOrLeftMovesTheOthers) {
  struct Case {
    std::vector<uint16_t> before;
    size_t shown;
    uint16_t now;
    bool done;
    std::vector<uint16_t> after;
    int zeroChange;
  } cases[] = {
      {{1, 2, 0, 3}, 2, 1, true, {2, 3, 1, 4}, -1},   // none to first: every other moves right
      {{1, 2, 3, 0}, 0, 0, true, {0, 1, 2, 0}, +1},   // first to none: the rest move left
      {{1, 2, 3, 4}, 3, 2, true, {1, 3, 4, 2}, 0},    // fourth to second
      {{1, 2, 3, 4}, 0, 3, true, {3, 1, 2, 4}, 0},    // first to third
      {{1, 2, 0, 0}, 2, 3, true, {1, 2, 3, 0}, -1},   // just after the last
      {{1, 2, 0, 0}, 2, 4, false, {1, 2, 0, 0}, 0},   // beyond it
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> values = c.before;
    std::vector<uint16_t*> orders;
    for (uint16_t& v : values) orders.push_back(&v);
    uint16_t zeros = 5;
    EXPECT_EQ(AdmRenumberOrder(orders, c.shown, c.now, c.before[c.shown], &zeros), c.done);
    EXPECT_EQ(values, c.after);
    EXPECT_EQ(zeros - 5, c.zeroChange);
  }
}


std::vector<int> enabledOperators(CFFieldInfoPage* page) {
  std::vector<int> out;
  for (const AdmFolderOperator& op : AdmFolderOperators)
    if (page->item(op.box)->IsEnabled()) out.push_back(op.box);
  return out;
}

// The page checks each kind's values before another field is shown, keeps
// the operators sane, moves positions in one holder only, and OK sends the
// folder's settings with the folder and the group's with its permission.
TEST_F(FolderSheetTest, TheFieldInformationPageChecksValuesAndOkSendsTheSettings) {
  ASSERT_TRUE(openFolders("Customer documents"));
  ScriptedAnswers answers;
  auto last = [&] { return answers.texts().empty() ? std::string() : answers.texts().back(); };
  size_t before = 0;
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    CFFieldInfoPage* info = sheet->fieldInfoPage();
    EXPECT_TRUE(showPage(sheet, info));
    auto* holders = dynamic_cast<wxChoice*>(info->item(adm_ids::kInfoHolder));
    auto* fields = dynamic_cast<wxChoice*>(info->item(adm_ids::kInfoField));
    EXPECT_EQ(holders->GetCount(), 2u);
    EXPECT_EQ(holders->GetString(1).utf8_string(), "+Clerks");
    EXPECT_EQ(fields->GetCount(), 4u);
    // The date field is mapped onto segment dates: EQ and BETWEEN only.
    chooseField(info, adm_ids::kInfoField, "Date");
    EXPECT_EQ(info->fieldShown(), "Date");
    EXPECT_EQ(enabledOperators(info), (std::vector<int>{1170, 1165}));
    // The decimal field: too many decimals, then a fitting value.
    chooseField(info, adm_ids::kInfoField, "Amount");
    info->setCheck(1157, true);
    wxCommandEvent box(wxEVT_CHECKBOX, 1157);
    box.SetInt(1);
    info->item(1157)->GetEventHandler()->ProcessEvent(box);
    info->setText(adm_ids::kInfoDecimals, "2");
    info->setText(adm_ids::kInfoValue1, "1.234");
    info->setText(adm_ids::kInfoValue2, "");
    answers.push(kIdOk);
    chooseField(info, adm_ids::kInfoField, "Customer");
    EXPECT_EQ(last(), "The first default value has more than 2 decimal places.");
    EXPECT_EQ(info->fieldShown(), "Amount");
    EXPECT_EQ(fields->GetStringSelection().utf8_string(), "Amount");
    info->setText(adm_ids::kInfoValue1, "1.23");
    chooseField(info, adm_ids::kInfoField, "Customer");
    EXPECT_EQ(info->fieldShown(), "Customer");
    const AdmFolderPermEntry& head = sheet->GetPermEntries().front();
    EXPECT_DOUBLE_EQ(head.settings[3].field.defValue1.d, 1.23);
    EXPECT_EQ(head.settings[3].field.usrMask & 0x02, 0x02);
    // An integer: a default below the minimum, then without "required".
    info->setText(adm_ids::kInfoMin, "10");
    info->setText(adm_ids::kInfoValue1, "5");
    info->setText(adm_ids::kInfoValue2, "");
    answers.push(kIdOk);
    chooseField(info, adm_ids::kInfoField, "Account");
    EXPECT_EQ(last(), "The first default value is outside the minimum and the maximum.");
    info->setText(adm_ids::kInfoMin, "");
    answers.push(kIdOk);
    chooseField(info, adm_ids::kInfoField, "Account");
    EXPECT_EQ(last(), "A default value needs \"Default value required\".");
    EXPECT_EQ(info->fieldShown(), "Customer");
    info->setText(adm_ids::kInfoValue1, "");
    // The string field: unchecking the default operator makes the first one left the default.
    chooseField(info, adm_ids::kInfoField, "Account");
    EXPECT_EQ(info->fieldShown(), "Account");
    // Blanks alone show as 0x7F; another character brings them back.
    auto* value1 = dynamic_cast<wxTextCtrl*>(info->item(adm_ids::kInfoValue1));
    value1->SetValue("  ");
    EXPECT_EQ(info->getText(adm_ids::kInfoValue1), "\x7F\x7F");
    value1->SetValue("\x7F\x7F" "ab");
    EXPECT_EQ(info->getText(adm_ids::kInfoValue1), "  ab");
    // A default longer than the group fields it is mapped onto: one message
    // per group, and the field stays.
    clickBox(info, 1157, true);
    info->setText(adm_ids::kInfoValue1, "ACCOUNT-0000001");
    for (int i = 0; i < 3; ++i) answers.push(kIdOk);
    const size_t told = answers.texts().size();
    chooseField(info, adm_ids::kInfoField, "Date");
    EXPECT_EQ(answers.texts().size(), told + 3);
    EXPECT_EQ(last(), "The default value is longer than 12 characters, the length of the field ACCOUNT of Scans.");
    EXPECT_EQ(info->fieldShown(), "Account");
    clickBox(info, 1157, false);
    info->setText(adm_ids::kInfoValue1, "");
    auto* defaults = dynamic_cast<wxChoice*>(info->item(adm_ids::kInfoDefaultOp));
    const std::string wasDefault = defaults->GetStringSelection().utf8_string();
    EXPECT_FALSE(wasDefault.empty());
    for (const AdmFolderOperator& op : AdmFolderOperators) {
      if (AdmLoadText(op.text) != wasDefault) continue;
      clickBox(info, op.box, false);
    }
    EXPECT_EQ(defaults->GetSelection(), 0);
    EXPECT_NE(defaults->GetStringSelection().utf8_string(), wasDefault);
    // Account leaves the hit list, then comes back first: the other columns
    // of *FOLDER move left, then right again; +Clerks keeps its own.
    auto columns = [](const AdmFolderPermEntry& h) {
      std::vector<uint16_t> out;
      for (const AdmFolderFieldSetting& s : h.settings) out.push_back(s.field.dsplOrder);
      return out;
    };
    EXPECT_EQ(columns(head), (std::vector<uint16_t>{1, 2, 3, 4}));
    chooseIn(info, adm_ids::kInfoDisplayOrder, "0");
    chooseField(info, adm_ids::kInfoField, "Date");
    EXPECT_EQ(columns(head), (std::vector<uint16_t>{0, 1, 2, 3}));
    EXPECT_EQ(head.notShown, 1);
    chooseField(info, adm_ids::kInfoField, "Account");
    chooseIn(info, adm_ids::kInfoDisplayOrder, "1");
    chooseField(info, adm_ids::kInfoField, "Date");
    EXPECT_EQ(columns(head), (std::vector<uint16_t>{1, 2, 3, 4}));
    chooseField(info, adm_ids::kInfoField, "Account");
    chooseIn(info, adm_ids::kInfoDisplayOrder, "0");
    chooseField(info, adm_ids::kInfoField, "Date");
    // A date field with both defaults may not also have a relative default.
    EXPECT_EQ(info->fieldShown(), "Date");
    clickBox(info, 1157, true);
    info->setText(adm_ids::kInfoValue1, "01/01/2020");
    info->setText(adm_ids::kInfoValue2, "01/02/2020");
    info->setText(adm_ids::kInfoCount, "7");
    answers.push(kIdOk);
    chooseField(info, adm_ids::kInfoField, "Amount");
    EXPECT_EQ(last(), "A field cannot have both default values and a relative default.");
    EXPECT_EQ(info->fieldShown(), "Date");
    info->setText(adm_ids::kInfoCount, "0");
    chooseField(info, adm_ids::kInfoField, "Amount");
    EXPECT_EQ(info->fieldShown(), "Amount");
    // +Clerks has its own settings, read when first shown.
    chooseField(info, adm_ids::kInfoField, "Account");
    chooseIn(info, adm_ids::kInfoHolder, "+Clerks");
    EXPECT_EQ(info->holderShown(), "+Clerks");
    EXPECT_EQ(info->fieldShown(), "Account");
    AdmFolderPermEntry* clerksRead = holderNamed(sheet, "+Clerks");
    EXPECT_EQ(clerksRead->settings.size(), 4u);
    info->setCheck(1157, true);
    wxCommandEvent required(wxEVT_CHECKBOX, 1157);
    required.SetInt(1);
    info->item(1157)->GetEventHandler()->ProcessEvent(required);
    info->setText(adm_ids::kInfoValue1, "B-2");
    chooseField(info, adm_ids::kInfoField, "Date");
    AdmFolderPermEntry* clerks = holderNamed(sheet, "+Clerks");
    EXPECT_EQ(clerks->state, 2);
    EXPECT_EQ(clerks->settings[0].value1, "B-2");
    EXPECT_EQ(answers.texts().size(), 7u);
    before = peer_->requests().size();
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  run(kUpdate);
  EXPECT_EQ(sheets.count(), 1);
  const std::vector<uint32_t> sent = sentSince(before);
  EXPECT_EQ(countOf(sent, 18), 1u);
  EXPECT_EQ(countOf(sent, 23), 1u);
  EXPECT_LT(firstOf(sent, 18), firstOf(sent, 23));
  QvrFolderInfo* f = reread(7001);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->fieldCount, 4);
  EXPECT_DOUBLE_EQ(f->fields[3].defValue1.d, 1.23);
  EXPECT_EQ(f->fields[0].dsplOrder, 0);
  EXPECT_EQ(f->fields[3].dsplOrder, 3);
  QvrReq_FreeFolderInfo(f);
}

// A user who may change only his own settings gets the field information
// page alone, and its OK sends his holder's row.
TEST_F(FolderSheetTest, AUserWithOnlyHisOwnSettingsGetsTheFieldInformationPage) {
  ASSERT_TRUE(openFolders("Customer documents", archive::kClerkUser, archive::kClerkPassword));
  ScriptedAnswers answers;
  size_t before = 0;
  ExpectModal own([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    EXPECT_TRUE(sheet->GetOwnSettingsOnly());
    EXPECT_EQ(sheet->pageCount(), 1);
    CFFieldInfoPage* info = sheet->fieldInfoPage();
    EXPECT_EQ(sheet->page(0), info);
    EXPECT_EQ(sheet->generalPage(), nullptr);
    auto* holders = dynamic_cast<wxChoice*>(info->item(adm_ids::kInfoHolder));
    EXPECT_EQ(holders->GetCount(), 1u);
    EXPECT_EQ(holders->GetStringSelection().utf8_string(), "+Clerks");
    EXPECT_FALSE(holders->IsEnabled());
    EXPECT_EQ(info->fieldShown(), "Account");
    EXPECT_EQ(sheet->GetPermEntries().back().settings.size(), 4u);
    clickBox(info, 1157, true);
    info->setText(adm_ids::kInfoValue1, "C-3");
    before = peer_->requests().size();
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  run(kUpdate);
  EXPECT_EQ(own.count(), 1);
  // The test archive leaves permission rows to administrators: its refusal
  // is shown once.
  EXPECT_EQ(answers.texts(), std::vector<std::string>{"You are not authorised to perform this operation."});
  std::vector<uint32_t> sent = sentSince(before);
  EXPECT_EQ(countOf(sent, 23), 1u);
  EXPECT_EQ(countOf(sent, 18) + countOf(sent, 21) + countOf(sent, 22), 0u);
}

// The folder switch's "2" leaves the permissions and field information pages.
TEST_F(FolderSheetTest, TheFolderSwitchTwoLeavesThePermissionsAndFieldInformation) {
  size_t before = 0;
  ASSERT_TRUE(openFolders("Customer documents"));
  AdmSwitchValues& sw = AdmSwitchValuesOf();
  const AdmSwitchValues saved = sw;
  sw.folders = 1;
  std::snprintf(sw.folderValue, sizeof sw.folderValue, "2");
  ExpectModal two([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    EXPECT_EQ(sheet->pageCount(), 2);
    EXPECT_EQ(sheet->page(0), sheet->permsPage());
    EXPECT_EQ(sheet->page(1), sheet->fieldInfoPage());
    CFPermsPage* perms = sheet->permsPage();
    selectIn(perms, adm_ids::kFolderHolders, "ADMIN");
    ostrell::test::pressButton(perms, adm_ids::kFolderHolderRemove);
    EXPECT_TRUE(showPage(sheet, sheet->fieldInfoPage()));
    before = peer_->requests().size();
    ostrell::test::pressButton(sheet, kIdOk);
    return kIdOk;
  });
  run(kUpdate);
  sw = saved;
  EXPECT_EQ(two.count(), 1);
  const std::vector<uint32_t> sent = sentSince(before);
  EXPECT_EQ(countOf(sent, 22), 1u);  // sent once, by whichever page confirmed first
  EXPECT_EQ(countOf(sent, 18), 0u);
}

// ---- Keys and clicks -----------------------------------------------------------------------------

TEST_F(FolderSheetTest, TheListOpensTheFolderSheetByKeysAndClicks) {
  ASSERT_TRUE(openFolders(""));
  CAdminListView::Instance()->selectRow(0, true);
  frame()->Show();
  frame()->Raise();
  idle(300);
  std::vector<std::string> titles;
  ExpectModal dialogs([&](wxDialog* d) {
    titles.push_back(d->GetTitle().utf8_string());
    return kIdCancel;
  });
  ASSERT_TRUE(ostrell::test::typeKeysHeld(CAdminListView::Instance()->listControl(), {WXK_RETURN}));
  EXPECT_EQ(titles, std::vector<std::string>{"View Folder"});

  // In an update sheet a click on a group of the folder and one on Remove
  // take it out; the name takes typed keys.
  AdmFolderSheetMode() = kAdmSheetUpdate;
  auto* sheet = new CFolderSheet("Update Folder", frame());
  ASSERT_TRUE(sheet->loaded() && sheet->create());
  sheet->Show();
  idle(300);
  CFGeneralPage* general = sheet->generalPage();
  auto* in = dynamic_cast<wxListBox*>(general->item(adm_ids::kFolderGroupsIn));
  ASSERT_NE(in, nullptr);
  wxUIActionSimulator sim;
  const wxPoint row = in->ClientToScreen(wxPoint(20, 8));
  sim.MouseMove(row.x, row.y);
  idle(100);
  sim.MouseClick();
  idle(300);
  EXPECT_EQ(in->GetSelection(), 0);
  const size_t inBefore = in->GetCount(), freeBefore = strings(general, adm_ids::kFolderGroupsFree).size();
  wxWindow* remove = general->item(adm_ids::kFolderGroupRemove);
  ASSERT_TRUE(remove->IsEnabled());
  const wxPoint button = remove->ClientToScreen(wxPoint(remove->GetSize().x / 2, remove->GetSize().y / 2));
  sim.MouseMove(button.x, button.y);
  idle(100);
  sim.MouseClick();
  idle(300);
  EXPECT_EQ(in->GetCount(), inBefore - 1);
  EXPECT_EQ(strings(general, adm_ids::kFolderGroupsFree).size(), freeBefore + 1);
  // The group that took the removed one's row is not left chosen: a click on
  // it chooses it, and Remove takes it out too.
  EXPECT_EQ(in->GetSelection(), wxNOT_FOUND);
  ASSERT_GT(in->GetCount(), 0u);
  sim.MouseMove(row.x, row.y);
  idle(100);
  sim.MouseClick();
  idle(300);
  EXPECT_EQ(in->GetSelection(), 0);
  EXPECT_TRUE(remove->IsEnabled());
  general->setText(adm_ids::kFolderName, "");
  ASSERT_TRUE(ostrell::test::typeKeysHeld(general->item(adm_ids::kFolderName), {'n', 'e', 'w'}));
  EXPECT_EQ(general->getText(adm_ids::kFolderName), "new");
  sheet->Hide();
  sheet->Destroy();
  ostrell::test::processPending();
}


void clickAt(wxWindow* w, wxPoint at) {
  wxUIActionSimulator sim;
  const wxPoint screen = w->ClientToScreen(at);
  sim.MouseMove(screen.x, screen.y);
  idle(100);
  sim.MouseClick();
  idle(300);
}
void clickMiddle(wxWindow* w) { clickAt(w, wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)); }

// The permissions page by clicks and keys: a holder clicked in the list, the
// hits radio clicked, the number typed; the next holder clicked saves it.
TEST_F(FolderSheetTest, ThePermissionsPageByKeysAndClicks) {
  ASSERT_TRUE(openFolders("Customer documents"));
  frame()->Show();
  idle(200);
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    sheet->Show();
    idle(300);
    CFPermsPage* perms = sheet->permsPage();
    EXPECT_TRUE(showPage(sheet, perms));
    idle(300);
    auto* holders = dynamic_cast<wxListBox*>(perms->item(adm_ids::kFolderHolders));
    EXPECT_EQ(strings(perms, adm_ids::kFolderHolders), (std::vector<std::string>{"*FOLDER", "+Clerks", "ADMIN"}));
    const int rowHeight = holders->GetCharHeight() + 4;
    clickAt(holders, wxPoint(20, rowHeight * 2 + rowHeight / 2));  // ADMIN
    EXPECT_EQ(perms->currentHolder(), "ADMIN");
    EXPECT_TRUE(perms->getCheck(adm_perm_ids::kHitsAll));
    EXPECT_FALSE(perms->item(adm_perm_ids::kHitsText)->IsEnabled());
    clickMiddle(perms->item(adm_perm_ids::kHitsCount));
    EXPECT_TRUE(perms->getCheck(adm_perm_ids::kHitsCount));
    EXPECT_TRUE(perms->item(adm_perm_ids::kHitsText)->IsEnabled());
    // The number shown last stays in the edit.
    EXPECT_EQ(perms->getText(adm_perm_ids::kHitsText), "500");
    perms->setText(adm_perm_ids::kHitsText, "");
    EXPECT_TRUE(ostrell::test::typeKeysHeld(perms->item(adm_perm_ids::kHitsText), {'7', '5'}));
    EXPECT_EQ(perms->getText(adm_perm_ids::kHitsText), "75");
    clickAt(holders, wxPoint(20, rowHeight + rowHeight / 2));  // +Clerks
    EXPECT_EQ(perms->currentHolder(), "+Clerks");
    AdmFolderPermEntry* admin = holderNamed(sheet, "ADMIN");
    EXPECT_EQ(admin->hits, 75);
    EXPECT_EQ(admin->state, 2);
    EXPECT_EQ(admin->hitsChanged, 1);
    sheet->Hide();
    return kIdCancel;
  });
  run(kUpdate);
  EXPECT_EQ(sheets.count(), 1);
}


// Alt and a letter reaches one control of the permissions page at once: All
// and At most shared A, with Add, and Alt only moved between them.
TEST_F(FolderSheetTest, ThePermissionsPageAnswersItsAccessKeysByKeysAndClicks) {
  ASSERT_TRUE(openFolders("Customer documents"));
  frame()->Show();
  idle(200);
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    sheet->Show();
    idle(300);
    CFPermsPage* perms = sheet->permsPage();
    EXPECT_TRUE(showPage(sheet, perms));
    idle(300);
    auto* holders = dynamic_cast<wxListBox*>(perms->item(adm_ids::kFolderHolders));
    const int rowHeight = holders->GetCharHeight() + 4;
    clickAt(holders, wxPoint(20, rowHeight * 2 + rowHeight / 2));  // ADMIN
    EXPECT_EQ(perms->currentHolder(), "ADMIN");
    EXPECT_TRUE(perms->getCheck(adm_perm_ids::kHitsAll));
    const auto alt = [](int key) {
      wxUIActionSimulator().Char(key, wxMOD_ALT);
      idle(200);
    };
    alt('t');
    EXPECT_TRUE(perms->getCheck(adm_perm_ids::kHitsCount));
    alt('a');
    EXPECT_TRUE(perms->getCheck(adm_perm_ids::kHitsAll));
    sheet->Hide();
    return kIdCancel;
  });
  run(kUpdate);
  EXPECT_EQ(sheets.count(), 1);
}

// The field information page by clicks and keys: "Default value required"
// and an operator clicked, a default typed; the next field shown saves them.
TEST_F(FolderSheetTest, TheFieldInformationPageByKeysAndClicks) {
  ASSERT_TRUE(openFolders("Customer documents"));
  frame()->Show();
  idle(200);
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CFolderSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    sheet->Show();
    idle(300);
    CFFieldInfoPage* info = sheet->fieldInfoPage();
    EXPECT_TRUE(showPage(sheet, info));
    chooseField(info, adm_ids::kInfoField, "Customer");
    idle(300);
    EXPECT_FALSE(info->getCheck(1157));
    clickMiddle(info->item(1157));
    EXPECT_TRUE(info->getCheck(1157));
    // Not Equal leaves the operators.
    EXPECT_TRUE(info->getCheck(1172));
    clickMiddle(info->item(1172));
    EXPECT_FALSE(info->getCheck(1172));
    info->setText(adm_ids::kInfoValue1, "");
    info->setText(adm_ids::kInfoValue2, "");
    EXPECT_TRUE(ostrell::test::typeKeysHeld(info->item(adm_ids::kInfoValue1), {'4', '2'}));
    EXPECT_EQ(info->getText(adm_ids::kInfoValue1), "42");
    chooseField(info, adm_ids::kInfoField, "Date");
    idle(300);
    const AdmFolderFieldSetting& customer = sheet->GetPermEntries().front().settings[1];
    EXPECT_EQ(customer.field.defValue1.i, 42);
    EXPECT_EQ(customer.field.usrMask & 0x02, 0x02);
    EXPECT_EQ(customer.field.ops & 0x0002, 0);
    sheet->Hide();
    return kIdCancel;
  });
  run(kUpdate);
  EXPECT_EQ(sheets.count(), 1);
}

}  // namespace
