// The field information page of the application group sheet and the
// searches of application groups, applications and folders, under a
// display, against a remote server on the archive peer: the combinations a
// field may have, a new group added whole, and each search's filters.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/appl_group_field_info.h"
#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/appl_search_dialogs.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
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
using namespace adm_ids;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::ExpectModal;
using ostrell::test::TempDir;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;
using Names = std::vector<std::string>;

constexpr uint32_t kAddGroupRequest = QVR_REQ_ADD_APP_GROUP;
constexpr uint32_t kListGroupsRequest = QVR_REQ_LIST_APP_GROUPS;
constexpr uint32_t kListFoldersRequest = QVR_REQ_LIST_FOLDERS;

class ApplGroupFieldsTest : public adm_test::AdminClientTest {
 protected:
  void SetUp() override {
    AdminClientTest::SetUp();
    startPeer(archive::standardArchive());
    defineRemote("Remote", peer_->port());
    servers("Remote");
    ASSERT_TRUE(start());
    ASSERT_TRUE(logon("Remote"));
  }
  AdmServerNode* node() const { return tree()->FindNode("Remote"); }
  void category(int c) {
    wxTreeItemId item = tree()->findChild(tree()->findServerItem("Remote"), c);
    ASSERT_TRUE(item.IsOk());
    tree()->treeControl()->SelectItem(item);
    ostrell::test::processPending();
  }
  bool enabled(int command) { return frame()->commands().isEnabled(command); }
  void run(int command) { ostrell::ui::sendCommandEvent(frame(), command); }
  Names listed() const {
    Names out;
    CAdminListView* list = CAdminListView::Instance();
    for (int i = 0; i < list->rowCount(); ++i) out.push_back(list->row(i).name);
    return out;
  }
  size_t sent(uint32_t code, size_t from) const {
    const std::vector<uint32_t> r = peer_->requests();
    return static_cast<size_t>(std::count(r.begin() + static_cast<long>(from), r.end(), code));
  }
};

// ---- The field information page -------------------------------------------------------

int pageIndex(CApplGrpSheet* sheet, ostrell::ui::PropertyPage* page) {
  for (int i = 0; i < sheet->pageCount(); ++i)
    if (sheet->page(i) == page) return i;
  return -1;
}

wxChoice* choiceOf(CAGFieldInfoPage* page, int id) { return dynamic_cast<wxChoice*>(page->item(id)); }

void choose(CAGFieldInfoPage* page, int id, const std::string& text) {
  wxChoice* c = choiceOf(page, id);
  ASSERT_NE(c, nullptr) << id;
  const int at = c->FindString(wxString::FromUTF8(text), true);
  ASSERT_NE(at, wxNOT_FOUND) << text;
  c->SetSelection(at);
  wxCommandEvent e(wxEVT_CHOICE, id);
  e.SetEventObject(c);
  e.SetInt(at);
  page->GetEventHandler()->ProcessEvent(e);
}

void tick(ostrell::ui::PropertyPage* page, int id, bool on) {
  page->setCheck(id, on);
  wxCommandEvent e(wxEVT_CHECKBOX, id);
  e.SetInt(on ? 1 : 0);
  page->GetEventHandler()->ProcessEvent(e);
}

std::string shownChoice(CAGFieldInfoPage* page, int id) { return choiceOf(page, id)->GetStringSelection().utf8_string(); }

Names rows(CAGFieldInfoPage* page, int column) {
  Names out;
  auto* list = dynamic_cast<wxListCtrl*>(page->item(kInfoMappings));
  for (long r = 0; r < list->GetItemCount(); ++r) out.push_back(list->GetItemText(r, column).utf8_string());
  return out;
}

// A new group whose fields are added on the definitions page, the sheet
// ready on its field information page.
struct NewGroup {
  CApplGrpSheet* sheet = nullptr;
  CAGFieldInfoPage* info = nullptr;
};

NewGroup openNewGroup(wxDialog* d, const Names& fields, bool showInfo = true) {
  NewGroup g;
  g.sheet = dynamic_cast<CApplGrpSheet*>(d);
  if (g.sheet == nullptr) return g;
  g.sheet->generalPage()->setText(kApplGroupName, "Payments");
  g.sheet->generalPage()->setText(kApplGroupDescription, "Incoming payments");
  // The storage set the group keeps its documents in.
  g.sheet->setActivePage(pageIndex(g.sheet, g.sheet->storagePage()));
  if (auto* sets = dynamic_cast<wxChoice*>(g.sheet->storagePage()->item(kStorageSetList))) {
    sets->SetSelection(0);
    wxCommandEvent e(wxEVT_CHOICE, kStorageSetList);
    e.SetInt(0);
    g.sheet->storagePage()->GetEventHandler()->ProcessEvent(e);
  }
  CAGFieldDefnPage* defs = g.sheet->fieldPage();
  g.sheet->setActivePage(pageIndex(g.sheet, defs));
  for (const std::string& name : fields) {
    defs->setText(kFieldName, name);
    ostrell::test::pressButton(defs, kFieldAdd);
  }
  g.info = g.sheet->fieldInfoPage();
  if (showInfo) {
    EXPECT_TRUE(g.sheet->setActivePage(pageIndex(g.sheet, g.info)));
  }
  return g;
}

// What the page allows for each kind of field: the role boxes a kind may
// take, the mappings it takes, and which string controls it shows.
TEST_F(ApplGroupFieldsTest, TheFieldInformationPageAllowsOnlyTheCombinationsAFieldMayHave) {
  category(kAdmApplGroups);
  ASSERT_TRUE(enabled(kCmdNew));
  ScriptedAnswers answers;
  auto last = [&] { return answers.texts().empty() ? std::string() : answers.texts().back(); };
  ExpectModal sheets([&](wxDialog* d) {
    NewGroup g = openNewGroup(d, {"PAYDATE", "PAYER"});
    if (g.sheet == nullptr) return kIdCancel;
    CAGFieldInfoPage* p = g.info;
    // A new field: first usage, string, upper case, fixed, no length yet.
    EXPECT_EQ(p->fieldShown(), "PAYDATE");
    EXPECT_EQ(shownChoice(p, kInfoUsageList), "Index");
    EXPECT_EQ(shownChoice(p, kInfoKindList), "String");
    EXPECT_EQ(shownChoice(p, kInfoCaseList), "Upper");
    EXPECT_EQ(shownChoice(p, kInfoStringTypeList), "Fixed");
    EXPECT_EQ(p->getText(kInfoLength), "");
    EXPECT_TRUE(p->item(kInfoLength)->IsShown());
    // The big integer kind is offered: the administrator holds that authority.
    EXPECT_EQ(choiceOf(p, kInfoKindList)->GetCount(), 9u);

    struct Kind {
      const char* kind;
      bool segment, expiration, applId, mappings, strings;
    } kinds[] = {
        {"Small integer", false, false, false, true, false},
        {"Decimal", false, false, false, false, false},
        {"String", false, false, true, true, true},
        {"Date", true, false, false, true, false},  // expiration needs type 'A'
        {"Date and time", true, false, false, true, false},
        {"Time", true, false, false, true, false},
    };
    for (const Kind& k : kinds) {
      choose(p, kInfoKindList, k.kind);
      EXPECT_EQ(p->item(kInfoSegmentDate)->IsEnabled(), k.segment) << k.kind;
      EXPECT_EQ(p->item(kInfoExpiration)->IsEnabled(), k.expiration) << k.kind;
      EXPECT_EQ(p->item(kInfoApplId)->IsEnabled(), k.applId) << k.kind;
      EXPECT_EQ(p->item(kInfoAddMapping)->IsEnabled(), k.mappings) << k.kind;
      EXPECT_EQ(p->item(kInfoLength)->IsShown(), k.strings) << k.kind;
    }
    // A time field may be the segment date field; then no other field may.
    tick(p, kInfoSegmentDate, true);
    EXPECT_EQ(p->mask() & 0x0004, 0x0004);
    choose(p, kInfoFieldList, "PAYER");
    EXPECT_EQ(g.sheet->segmentDateField, "PAYDATE");
    EXPECT_EQ(g.sheet->fields()[0].type, 'N');
    EXPECT_EQ(g.sheet->fields()[0].qual, 'T');
    choose(p, kInfoKindList, "Date");
    EXPECT_FALSE(p->item(kInfoSegmentDate)->IsEnabled());
    choose(p, kInfoKindList, "String");

    // The string length is checked when another field is shown.
    struct Length {
      const char* text;
      const char* message;
    } lengths[] = {{"", "Enter the length of the string field."},
                   {"0", "The string length must be a number from 1 to 254."},
                   {"255", "The string length must be a number from 1 to 254."},
                   {"1x", "The string length must be a number from 1 to 254."}};
    for (const Length& l : lengths) {
      answers.push(kIdOk);
      p->setText(kInfoLength, l.text);
      choose(p, kInfoFieldList, "PAYDATE");
      EXPECT_EQ(last(), l.message) << l.text;
      EXPECT_EQ(p->fieldShown(), "PAYER") << l.text;
      EXPECT_EQ(shownChoice(p, kInfoFieldList), "PAYER") << l.text;
    }
    p->setText(kInfoLength, "4");

    // The application-id field: mixed case, no "neither" usage, kind locked.
    EXPECT_EQ(choiceOf(p, kInfoUsageList)->GetCount(), 3u);
    tick(p, kInfoApplId, true);
    EXPECT_EQ(g.sheet->applIdField, "PAYER");
    EXPECT_EQ(shownChoice(p, kInfoCaseList), "Mixed");
    EXPECT_EQ(choiceOf(p, kInfoUsageList)->GetCount(), 2u);
    EXPECT_FALSE(p->item(kInfoKindList)->IsEnabled());
    EXPECT_EQ(p->mask(), 0x0001 | 0x0008);

    // Value mappings: each refused pair leaves the table as it was.
    struct Mapping {
      const char *db, *shown, *message;
    } mappings[] = {
        {"abc", "First", ""},
        {"Abc", "Second", ""},
        {"ABC", "Third", "The database value ABC is mapped already."},
        {"abc", "Again", "The database value abc is mapped already."},
        {"   ", "Blank", "Enter both a database value and a displayed value that are not only blanks."},
        {"x<->y", "Arrow", "A value may not contain the text <->."},
        {"xy", "a<->b", "A value may not contain the text <->."},
    };
    for (const Mapping& m : mappings) {
      const bool refused = *m.message != '\0';
      if (refused) answers.push(kIdOk);
      const size_t before = answers.texts().size();
      p->setText(kInfoDbValue, m.db);
      p->setText(kInfoShownValue, m.shown);
      ostrell::test::pressButton(p, kInfoAddMapping);
      EXPECT_EQ(answers.texts().size(), before + (refused ? 1 : 0)) << m.db;
      if (refused) {
        EXPECT_EQ(last(), m.message) << m.db;
      }
    }
    EXPECT_EQ(rows(p, 1), (Names{"abc", "Abc"}));
    EXPECT_EQ(rows(p, 0), (Names{"First", "Second"}));
    // A database value longer than the field is found when the page is left.
    p->setText(kInfoLength, "2");
    answers.push(kIdOk);
    EXPECT_FALSE(g.sheet->setActivePage(0));
    EXPECT_EQ(last(), "The database value abc of the field PAYER is longer than the field.");
    EXPECT_EQ(g.sheet->activeIndex(), pageIndex(g.sheet, p));
    p->setText(kInfoLength, "3");

    // An integer field takes only integers, in upper case of course.
    choose(p, kInfoFieldList, "PAYDATE");
    choose(p, kInfoKindList, "Integer");
    answers.push(kIdOk);
    p->setText(kInfoDbValue, "12x");
    p->setText(kInfoShownValue, "Twelve");
    ostrell::test::pressButton(p, kInfoAddMapping);
    EXPECT_EQ(last(), "The database value is not a valid Integer value.");
    p->setText(kInfoDbValue, "12");
    ostrell::test::pressButton(p, kInfoAddMapping);
    EXPECT_EQ(rows(p, 1), Names{"12"});
    EXPECT_FALSE(p->item(kInfoKindList)->IsEnabled());
    // Removed, the kind may change again.
    dynamic_cast<wxListCtrl*>(p->item(kInfoMappings))->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ostrell::test::pressButton(p, kInfoRemoveMapping);
    EXPECT_TRUE(rows(p, 1).empty());
    EXPECT_TRUE(p->item(kInfoKindList)->IsEnabled());
    // Without a segment date field the page asks once; No leaves the question pending.
    answers.push(kIdNo);
    EXPECT_TRUE(g.sheet->setActivePage(0));
    EXPECT_EQ(last().rfind("No field is the segment date field.", 0), 0u) << last();
    EXPECT_TRUE(g.sheet->pendingQuestion);
    return kIdCancel;
  });
  run(kCmdNew);
  EXPECT_EQ(sheets.count(), 1);
}

// Visited before any field is defined, the page shows nothing to edit and
// keeps its question about the segment date field for later.
TEST_F(ApplGroupFieldsTest, WithoutFieldsThePageIsDisabledAndAsksNothing) {
  category(kAdmApplGroups);
  ScriptedAnswers answers;
  ExpectModal sheets([&](wxDialog* d) {
    NewGroup g;
    g.sheet = dynamic_cast<CApplGrpSheet*>(d);
    if (g.sheet == nullptr) return kIdCancel;
    g.sheet->generalPage()->setText(kApplGroupName, "Payments");
    g.info = g.sheet->fieldInfoPage();
    EXPECT_TRUE(g.sheet->setActivePage(pageIndex(g.sheet, g.info)));
    for (int id : {kInfoFieldList, kInfoKindList, kInfoMappings, kInfoAddMapping, kInfoSegmentDate})
      EXPECT_FALSE(g.info->item(id)->IsEnabled()) << id;
    EXPECT_TRUE(g.sheet->setActivePage(0));
    EXPECT_TRUE(answers.texts().empty());
    EXPECT_TRUE(g.sheet->pendingQuestion);
    return kIdCancel;
  });
  run(kCmdNew);
  EXPECT_EQ(sheets.count(), 1);
}

// A new group is added whole through the server: every field with the
// settings of the page, the values of fixed-length strings padded and in
// the field's case, and the group becomes a row of the object list.
TEST_F(ApplGroupFieldsTest, ANewApplicationGroupIsAddedWithItsFieldSettings) {
  category(kAdmApplGroups);
  const int rowsBefore = CAdminListView::Instance()->rowCount();
  ScriptedAnswers answers;
  ExpectModal sheets([&](wxDialog* d) {
    NewGroup g = openNewGroup(d, {"PAYDATE", "PAYER", "KIND"}, false);
    if (g.sheet == nullptr) return kIdCancel;
    CAGFieldInfoPage* p = g.info;
    // Nothing is sent while a string field has no length; its page comes forward.
    answers.push(kIdOk);
    ostrell::test::pressButton(g.sheet, kIdOk);
    EXPECT_EQ(answers.texts().size(), 1u);
    EXPECT_EQ(answers.texts().front(), "Give the string field PAYDATE a length between 1 and 254.");
    EXPECT_EQ(g.sheet->activeIndex(), pageIndex(g.sheet, p));

    EXPECT_EQ(p->fieldShown(), "PAYDATE");
    choose(p, kInfoKindList, "Date");
    tick(p, kInfoSegmentDate, true);
    choose(p, kInfoFieldList, "PAYER");
    p->setText(kInfoLength, "20");
    choose(p, kInfoStringTypeList, "Variable");
    choose(p, kInfoCaseList, "Mixed");
    p->setText(kInfoLeading, std::string(1, 0x7F) + "0");
    tick(p, kInfoHidden, true);
    choose(p, kInfoFieldList, "KIND");
    p->setText(kInfoLength, "4");
    choose(p, kInfoUsageList, "Filter");
    p->setText(kInfoDbValue, "ab");
    p->setText(kInfoShownValue, "Alpha");
    ostrell::test::pressButton(p, kInfoAddMapping);
    EXPECT_EQ(rows(p, 1), Names{"AB"});
    tick(p, kInfoUpdatable, true);
    ostrell::test::pressButton(g.sheet, kIdOk);
    return kIdOk;
  });
  const size_t before = peer_->requests().size();
  run(kCmdNew);
  EXPECT_EQ(sheets.count(), 1);
  for (size_t i = 1; i < answers.texts().size(); ++i) ADD_FAILURE() << answers.texts()[i];
  EXPECT_EQ(sent(kAddGroupRequest, before), 1u);
  EXPECT_EQ(CAdminListView::Instance()->rowCount(), rowsBefore + 1);
  const Names rows = listed();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Payments"), rows.end());
  ASSERT_EQ(node()->applGroups.back().name, "Payments");
  QvrAppGroupInfo* g = nullptr;
  ASSERT_EQ(QvrReq_GetApplGroup(node()->session, static_cast<int32_t>(node()->applGroups.back().agid), "=0", &g),
            QVR_RC_OK);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->fieldCount, 3);
  const QvrAppGroupField& date = g->fields[0];
  EXPECT_STREQ(date.name, "PAYDATE");
  EXPECT_EQ(date.type, 'N');
  EXPECT_EQ(date.qual, 'D');
  EXPECT_EQ(date.mask, 0x0001 | 0x0004);
  const QvrAppGroupField& payer = g->fields[1];
  EXPECT_EQ(payer.type, 'S');
  EXPECT_EQ(payer.stringLen, 20);
  EXPECT_EQ(payer.stringType, 'V');
  EXPECT_EQ(payer.stringCase, 'M');
  EXPECT_STREQ(payer.leading, " 0");
  EXPECT_EQ(payer.mask, 0x0001 | 0x0040);
  const QvrAppGroupField& kind = g->fields[2];
  EXPECT_EQ(kind.stringLen, 4);
  EXPECT_EQ(kind.mask, 0x0002 | 0x0020);
  ASSERT_EQ(kind.aliasNum, 1);
  EXPECT_STREQ(kind.internalValues[0], "AB  ");
  EXPECT_STREQ(kind.externalValues[0], "Alpha");
  QvrReq_FreeAppGroupInfo(g);
}

// A group on the server keeps its fields' kinds, usage and roles; its value
// mappings and flags stay editable, but a value that identifies one of its
// applications stays, and a displayed value edited in place is checked.
TEST_F(ApplGroupFieldsTest, AnUpdatedGroupKeepsItsFieldKindsButTakesNewMappings) {
  category(kAdmApplGroups);
  CAdminListView* list = CAdminListView::Instance();
  for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == "Invoices");
  ScriptedAnswers answers;
  auto last = [&] { return answers.texts().empty() ? std::string() : answers.texts().back(); };
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplGrpSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    CAGFieldInfoPage* p = sheet->fieldInfoPage();
    EXPECT_TRUE(sheet->setActivePage(pageIndex(sheet, p)));
    EXPECT_EQ(p->fieldShown(), "ACCOUNT");
    choose(p, kInfoFieldList, "INVDATE");
    EXPECT_EQ(shownChoice(p, kInfoKindList), "Date");
    EXPECT_TRUE(p->getCheck(kInfoSegmentDate));
    choose(p, kInfoFieldList, "APPID");
    for (int id : {kInfoKindList, kInfoUsageList, kInfoSegmentDate, kInfoApplId, kInfoExpiration, kInfoLength})
      EXPECT_FALSE(p->item(id)->IsEnabled()) << id;
    for (int id : {kInfoUpdatable, kInfoHidden, kInfoAddMapping, kInfoDbValue, kInfoLeading})
      EXPECT_TRUE(p->item(id)->IsEnabled()) << id;
    EXPECT_EQ(rows(p, 1), (Names{"INVTXT", "INVPDF"}));
    // The identifier of an application cannot go.
    auto* table = dynamic_cast<wxListCtrl*>(p->item(kInfoMappings));
    table->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    answers.push(kIdOk);
    ostrell::test::pressButton(p, kInfoRemoveMapping);
    EXPECT_EQ(last(), "The database value INVTXT identifies the application INVTXT and cannot be removed.");
    EXPECT_EQ(rows(p, 1), (Names{"INVTXT", "INVPDF"}));
    // A new identifier may be mapped (the application-id field is in mixed case).
    p->setText(kInfoDbValue, "InvCsv");
    p->setText(kInfoShownValue, "CSV invoice");
    ostrell::test::pressButton(p, kInfoAddMapping);
    EXPECT_EQ(rows(p, 1), (Names{"INVTXT", "INVPDF", "InvCsv"}));
    // Displayed values edited in place: blank or with the arrow text, refused.
    struct Edit {
      const char *text, *message;
    } edits[] = {{"  ", "Enter a displayed value that is not only blanks."},
                 {"a<->b", "A value may not contain the text <->."},
                 {"Text invoices", ""}};
    for (const Edit& e : edits) {
      const bool refused = *e.message != '\0';
      if (refused) answers.push(kIdOk);
      const size_t before = answers.texts().size();
      wxListEvent end(wxEVT_LIST_END_LABEL_EDIT, kInfoMappings);
      end.SetEventObject(table);
      end.m_itemIndex = 0;
      end.m_item.SetText(e.text);
      table->GetEventHandler()->ProcessEvent(end);
      EXPECT_EQ(end.IsAllowed(), !refused) << e.text;
      EXPECT_EQ(answers.texts().size(), before + (refused ? 1 : 0)) << e.text;
      if (refused) {
        EXPECT_EQ(last(), e.message);
      }
    }
    return kIdCancel;
  });
  run(32);  // update
  EXPECT_EQ(sheets.count(), 1);
}

// The page by keys and clicks: a tab click brings it up, the length and a
// mapping are typed, and a click on Add maps the value in the field's case.
TEST_F(ApplGroupFieldsTest, TheFieldInformationPageTakesKeysAndClicks) {
  category(kAdmApplGroups);
  frame()->Show();
  frame()->Raise();
  idle(200);
  bool typed = false;
  ExpectModal sheets([&](wxDialog* d) {
    NewGroup g = openNewGroup(d, {"CODE"}, false);
    if (g.sheet == nullptr) return kIdCancel;
    g.sheet->setActivePage(0);
    g.sheet->Show();
    g.sheet->Raise();
    idle(300);
    CAGFieldInfoPage* p = g.info;
    auto click = [](wxWindow* w, wxPoint at) {
      const wxPoint screen = w->ClientToScreen(at);
      wxUIActionSimulator().MouseMove(screen.x, screen.y);
      idle(100);
      wxUIActionSimulator().MouseClick();
      idle(300);
    };
    wxWindow* book = p->GetParent();
    // The last tab: found by the notebook's own hit test.
    auto* notebook = dynamic_cast<wxBookCtrlBase*>(book);
    wxPoint tab(-1, -1);
    const int wanted = pageIndex(g.sheet, p);
    for (int y = 2; y < 40 && tab.x < 0; y += 3)
      for (int x = 2; x < book->GetSize().x && tab.x < 0; x += 3)
        if (notebook != nullptr && notebook->HitTest(wxPoint(x, y)) == wanted) tab = wxPoint(x + 6, y + 3);
    EXPECT_GE(tab.x, 0);
    if (tab.x >= 0) click(book, tab);
    EXPECT_EQ(g.sheet->activeIndex(), wanted);
    p->item(kInfoLength)->SetFocus();
    idle(50);
    EXPECT_TRUE(ostrell::test::typeKeysHeld(p->item(kInfoLength), {'6'}));
    p->item(kInfoDbValue)->SetFocus();
    EXPECT_TRUE(ostrell::test::typeKeysHeld(p->item(kInfoDbValue), {'x', 'y'}));
    p->item(kInfoShownValue)->SetFocus();
    EXPECT_TRUE(ostrell::test::typeKeysHeld(p->item(kInfoShownValue), {'z', 'e', 'd'}));
    wxWindow* add = p->item(kInfoAddMapping);
    click(add, wxPoint(add->GetSize().x / 2, add->GetSize().y / 2));
    ostrell::test::pictureForDeveloper(g.sheet, "appl_group_field_info.png");
    EXPECT_EQ(rows(p, 1), Names{"XY"});
    EXPECT_EQ(rows(p, 0), Names{"zed"});
    EXPECT_EQ(p->getText(kInfoLength), "6");
    typed = rows(p, 1) == Names{"XY"} && rows(p, 0) == Names{"zed"} && p->getText(kInfoLength) == "6";
    g.sheet->Hide();
    return kIdCancel;
  });
  run(kCmdNew);
  EXPECT_EQ(sheets.count(), 1);
  EXPECT_TRUE(typed);
}

// ---- The searches ---------------------------------------------------------------------

// Runs the search of the current category with the steps, pressing OK.
// The auditors hold the view and logical-views bits on the scans, and the
// administrator's own row on the scans is gone, so that the server answers
// the default row for him there.
class ApplSearchTest : public ApplGroupFieldsTest {
 protected:
  void SetUp() override {
    ApplGroupFieldsTest::SetUp();
    if (HasFatalFailure()) return;
    QvrAppGroupPerm auditors{80007, 0x09, 0x01, 0x01, nullptr};
    ASSERT_EQ(QvrReq_AddApplGroupPerm(node()->session, 5003, &auditors, 80007), QVR_RC_OK);
    ASSERT_EQ(QvrReq_DeleteApplGroupPerm(node()->session, 5003, 1), QVR_RC_OK);
  }
  template <typename Dialog>
  Names searchWith(const std::function<void(Dialog*)>& steps) {
    ExpectModal dialog([&](wxDialog* d) {
      if (auto* chooser = dynamic_cast<CAdmOperatorDlg*>(d)) {
        ostrell::test::pressButton(chooser, 1035);  // equal
        return kIdOk;
      }
      auto* dlg = dynamic_cast<Dialog*>(d);
      if (dlg == nullptr) return kIdCancel;
      steps(dlg);
      ostrell::test::pressButton(dlg, kIdOk);
      return kIdOk;
    });
    run(kCmdSearch);
    EXPECT_GE(dialog.count(), 1);
    return listed();
  }
};

// The object list shows its rows in its own order.
Names sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

void holder(CAdmObjectSearchDlg* d, const char* name) {
  auto* list = dynamic_cast<wxListBox*>(d->item(kSearchHolders));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->SetStringSelection(name)) << name;
}

void related(CAdmObjectSearchDlg* d, int id, const Names& names) {
  // The related-objects radio: its own number in the folder search.
  auto* radio = dynamic_cast<wxRadioButton*>(d->item(dynamic_cast<CSearchFoldersDlg*>(d) != nullptr ? 1453 : 1458));
  ASSERT_NE(radio, nullptr);
  radio->SetValue(true);
  wxCommandEvent e(wxEVT_RADIOBUTTON, radio->GetId());
  d->GetEventHandler()->ProcessEvent(e);
  auto* list = dynamic_cast<wxListBox*>(d->item(id));
  ASSERT_NE(list, nullptr);
  for (const std::string& n : names) {
    const int at = list->FindString(wxString::FromUTF8(n), true);
    ASSERT_NE(at, wxNOT_FOUND) << n;
    list->SetSelection(at);
  }
}

void boxes(CAdmObjectSearchDlg* d, std::initializer_list<int> ids) {
  for (int id : ids) {
    d->setCheck(id, true);
    wxCommandEvent e(wxEVT_CHECKBOX, id);
    e.SetInt(1);
    d->GetEventHandler()->ProcessEvent(e);
  }
}

TEST_F(ApplSearchTest, TheApplicationGroupSearchFiltersByNameHolderAndApplications) {
  category(kAdmApplGroups);
  ASSERT_TRUE(enabled(kCmdSearch));
  using D = CSearchApplGrpsDlg;
  struct Case {
    const char* what;
    std::function<void(D*)> steps;
    Names found;
  } cases[] = {
      {"empty patterns", [](D* d) { EXPECT_EQ(d->getText(kSearchNameOp), "Like"); }, {"Invoices", "Statements", "Scans"}},
      {"like prefix", [](D* d) { d->setText(kSearchName, "S"); }, {"Statements", "Scans"}},
      {"like contains", [](D* d) { d->setText(kSearchName, "%CAN"); }, {"Scans"}},
      {"like prefix with percent", [](D* d) { d->setText(kSearchName, "SCA%"); }, Names{}},
      {"description", [](D* d) { d->setText(kSearchDescription, "%MONTHLY"); }, {"Statements"}},
      {"equal", [](D* d) {
         ostrell::test::pressButton(d, kSearchNameOp);
         EXPECT_EQ(d->getText(kSearchNameOp), "Equal");
         d->setText(kSearchName, "INVOICES");
       }, {"Invoices"}},
      // The default rows give every holder the view bit.
      {"holder with its bits", [](D* d) { holder(d, "+Clerks"); boxes(d, {kSearchPermView}); },
       {"Invoices", "Statements", "Scans"}},
      {"holder without those bits", [](D* d) { holder(d, "+Clerks"); boxes(d, {kSearchPermAdmin}); }, Names{}},
      {"holder with its own row", [](D* d) { holder(d, "+Auditors"); boxes(d, {kSearchPermAdmin}); }, {"Scans"}},
      {"administrator holder, every bit", [](D* d) { holder(d, "ADMIN"); boxes(d, {kSearchPermAll, kSearchPermAdmin}); },
       {"Invoices", "Statements", "Scans"}},
      {"administrator holder, no bit", [](D* d) { holder(d, "ADMIN"); }, Names{}},
      {"related applications", [](D* d) { related(d, kSearchRelatedAppls, {"STMTAFP", "ATTACH"}); },
       {"Statements", "Scans"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(searchWith<D>(c.steps)), sorted(c.found)) << c.what;
}

TEST_F(ApplSearchTest, TheApplicationSearchListsApplicationsByIdWithTheirGroups) {
  category(kAdmApplications);
  ASSERT_TRUE(enabled(kCmdSearch));
  using D = CSearchApplsDlg;
  struct Case {
    const char* what;
    std::function<void(D*)> steps;
    Names found;
  } cases[] = {
      {"all", [](D*) {}, {"INVTXT", "INVPDF", "STMTAFP", "STMTEBC", "SCANTIF", "ATTACH"}},
      {"name", [](D* d) { d->setText(kSearchName, "%TXT"); }, {"INVTXT"}},
      {"description", [](D* d) { d->setText(kSearchDescription, "%PDF"); }, {"INVPDF"}},
      {"related groups", [](D* d) { related(d, kSearchRelatedGroups, {"Scans"}); }, {"SCANTIF", "ATTACH"}},
      {"holder", [](D* d) { holder(d, "+Auditors"); boxes(d, {kSearchPermAdmin}); }, {"SCANTIF", "ATTACH"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(searchWith<D>(c.steps)), sorted(c.found)) << c.what;
  // Each row names the application's group.
  CAdminListView* list = CAdminListView::Instance();
  ASSERT_EQ(list->rowCount(), 2);
  EXPECT_EQ(list->row(0).description, "Scans");
  // Appended, a second search adds no row twice.
  ostrell::ui::sendCommandEvent(frame(), kCmdAppendResults);
  const Names both{"ATTACH", "SCANTIF", "STMTAFP", "STMTEBC"};
  EXPECT_EQ(sorted(searchWith<D>([](D* d) { d->setText(kSearchName, "ST"); })), both);
  EXPECT_EQ(sorted(searchWith<D>([](D* d) { d->setText(kSearchName, "S"); })), both);
  ostrell::ui::sendCommandEvent(frame(), kCmdAppendResults);
}

TEST_F(ApplSearchTest, TheFolderSearchFiltersByHolderBitsAndNamesTheChosenGroups) {
  category(kAdmFolders);
  ASSERT_TRUE(enabled(kCmdSearch));
  using D = CSearchFoldersDlg;
  struct Case {
    const char* what;
    std::function<void(D*)> steps;
    Names found;
  } cases[] = {
      {"all", [](D*) {}, {"Customer documents", "Invoices"}},
      {"name", [](D* d) { d->setText(kSearchFolderName, "CUST"); }, {"Customer documents"}},
      // The named-query bit of the first folder's row is no part of the test.
      {"holder, view", [](D* d) { holder(d, "+Clerks"); boxes(d, {kSearchPermView}); }, {"Customer documents", "Invoices"}},
      {"holder, named queries", [](D* d) { holder(d, "+Clerks"); boxes(d, {kSearchPermQueries}); }, Names{}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(searchWith<D>(c.steps)), sorted(c.found)) << c.what;
  // The boxes of the named queries bring the base bits with them.
  searchWith<D>([](D* d) {
    boxes(d, {kSearchPermPublic});
    EXPECT_TRUE(d->getCheck(kSearchPermNamed));
    EXPECT_TRUE(d->getCheck(kSearchPermView));
    d->setCheck(kSearchPermView, false);
    wxCommandEvent e(wxEVT_CHECKBOX, kSearchPermView);
    d->GetEventHandler()->ProcessEvent(e);
    EXPECT_FALSE(d->getCheck(kSearchPermNamed) || d->getCheck(kSearchPermPublic));
    // The chosen groups go to the server by name, quoted.
    related(d, kSearchRelatedGroups, {"Invoices", "Scans"});
    EXPECT_EQ(d->BuildGroupInList(), " IN( 'Invoices','Scans' )");
  });
  const size_t before = peer_->requests().size();
  searchWith<D>([](D* d) { d->setText(kSearchFolderName, "X"); });
  EXPECT_EQ(sent(kListFoldersRequest, before), 1u);
}

// The search dialog by keys: the pattern typed (in capitals whatever the
// keys), Enter searches.
TEST_F(ApplSearchTest, TheApplicationGroupSearchTakesKeysAndClicks) {
  category(kAdmApplGroups);
  frame()->Show();
  frame()->Raise();
  idle(200);
  const size_t before = peer_->requests().size();
  ExpectModal dialog([&](wxDialog* d) {
    auto* dlg = dynamic_cast<CSearchApplGrpsDlg*>(d);
    if (dlg == nullptr) return kIdCancel;
    dlg->Show();
    dlg->Raise();
    idle(300);
    ostrell::test::pictureForDeveloper(dlg, "appl_group_search.png");
    wxWindow* relatedRadio = dlg->item(1458);
    const wxPoint at = relatedRadio->ClientToScreen(wxPoint(6, relatedRadio->GetSize().y / 2));
    wxUIActionSimulator().MouseMove(at.x, at.y);
    idle(100);
    wxUIActionSimulator().MouseClick();
    idle(300);
    EXPECT_TRUE(dlg->item(kSearchRelatedAppls)->IsEnabled());
    EXPECT_FALSE(dlg->item(kSearchHolders)->IsEnabled());
    dlg->item(kSearchName)->SetFocus();
    EXPECT_TRUE(ostrell::test::typeKeysHeld(dlg->item(kSearchName), {'s', 't', WXK_RETURN}));
    idle(200);
    if (dlg->IsShown()) dlg->Hide();
    return dlg->GetReturnCode();
  });
  run(kCmdSearch);
  EXPECT_EQ(dialog.count(), 1);
  EXPECT_EQ(sent(kListGroupsRequest, before), 1u);
  EXPECT_EQ(listed(), Names{"Statements"});
}

}  // namespace

// The string settings keep the height of the page's other edits when a field
// is shown after one whose settings held text: the toolkit asks more room
// for their fixed font, and the trailing characters fell off the page.
TEST_F(ApplGroupFieldsTest, TheStringSettingsKeepTheirHeightFromFieldToField) {
  category(kAdmApplGroups);
  CAdminListView* list = CAdminListView::Instance();
  for (int i = 0; i < list->rowCount(); ++i) list->selectRow(i, list->row(i).name == "Invoices");
  ExpectModal sheets([&](wxDialog* d) {
    auto* sheet = dynamic_cast<CApplGrpSheet*>(d);
    if (sheet == nullptr) return kIdCancel;
    d->Show();
    CAGFieldInfoPage* p = sheet->fieldInfoPage();
    EXPECT_TRUE(sheet->setActivePage(pageIndex(sheet, p)));
    adm_test::idle(200);
    const int height = p->item(kInfoLength)->GetSize().GetHeight();
    p->setText(kInfoLeading, "LD");
    choose(p, kInfoFieldList, "APPID");
    // Measured anew, as the toolkit does once a shown edit's text changes.
    for (int id : {kInfoLeading, kInfoStrip, kInfoTrailing}) p->item(id)->InvalidateBestSize();
    p->Layout();
    adm_test::idle(200);
    for (int id : {kInfoLeading, kInfoStrip, kInfoTrailing}) EXPECT_EQ(p->item(id)->GetSize().GetHeight(), height) << id;
    EXPECT_LE(p->item(kInfoTrailing)->GetRect().GetBottom(), p->GetClientSize().GetHeight());
    d->Hide();
    return kIdCancel;
  });
  run(32);  // update
  EXPECT_EQ(sheets.count(), 1);
}
