// The report wizard's finish page, under a display, on the archive peer:
// what it derives from the indexer's field definitions, the name checks and
// the text they send, Finish creating the three objects in order with their
// tree entries and the report sent to the System Log, the refusals and the
// failures that end the chain, the report file against its golden copy, and
// the preview in the text viewer reached by a click and by keys.
#include <wx/button.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/property_sheet.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/change_report.h"
#include "tav/admin/field_sheet.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_wizard.h"
#include "tav/admin/report_wizard_finish.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/text_viewer.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/request_headers.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/tav/admin/admin_client_test.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"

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

// Expected as index2 of a map entry when the folder field reads a single group field; only the
// main field of a range has a real second index.
constexpr uint16_t kNone = QVR_FIELD_NONE;

// Builds one entry the way the definition sheet would fill it. The length of 10 is set for the
// string type alone and comes back as stringLen; usage 0 is expected to give mask 1, and usage 1
// mask 2.
AdmFieldDefinition field(const std::string& db, const std::string& folder, int type, int usage = 0) {
  AdmFieldDefinition d;
  d.dbName = db;
  d.displayName = folder;
  d.typeIndex = type;
  d.usage = usage;
  if (type == kAdmStringTypeIndex) d.stringLength = 10;
  return d;
}
// An integer range stored in two database fields, tbegin and tend. The range has its own folder
// name, and each end has a display name too, so this single definition grows into two group fields
// and three folder fields.
AdmFieldDefinition transaction() {
  AdmFieldDefinition d = field("tbegin", "Transaction", 1);
  d.rangeDbName = "tend";
  d.rangeDisplayName1 = "Transaction from";
  d.rangeDisplayName2 = "Transaction to";
  return d;
}
// Places each definition at the index given and leaves the other entries of the 32
// value-initialised, which is what the derivation treats as free. Tests can therefore leave gaps
// on purpose.
std::array<AdmFieldDefinition, 32> definitions(std::initializer_list<std::pair<int, AdmFieldDefinition>> used) {
  std::array<AdmFieldDefinition, 32> defs{};
  for (const auto& [at, d] : used) defs[static_cast<size_t>(at)] = d;
  return defs;
}
// Reads a fixed-size name without running past its end: strnlen stops at size even when the text
// fills the array and no terminator follows.
std::string name(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }
// Takes the size from the array type, so a caller cannot pass a length that does not belong to the
// field.
template <size_t N>
std::string name(const char (&text)[N]) {
  return name(text, N);
}

// ---- What the definitions give, without the server ---------------------------------------------

TEST(ReportWizardDerive, PlainFieldsInDefinitionOrderSkipFreeEntries) {
  // Entry 1 is free: it gives no field, and the counters do not skip.
  const auto d = AdmWizardDerive(definitions({{0, field("name", "Name", 4)},
                                              {2, field("amount", "Amount", 3, 1)},
                                              {5, field("count", "Count", 1)}}));
  // The counts are fatal checks because the lines below index into both vectors.
  ASSERT_EQ(d.groupFields.size(), 3u);
  ASSERT_EQ(d.folderFields.size(), 3u);
  const std::vector<std::string> groupNames{name(d.groupFields[0].name), name(d.groupFields[1].name),
                                            name(d.groupFields[2].name)};
  EXPECT_EQ(groupNames, (std::vector<std::string>{"name", "amount", "count"}));
  // The mask follows the usage of the definition: usage 0 gives 1 for "name", usage 1 gives 2 for
  // "amount".
  EXPECT_EQ(d.groupFields[0].mask, 1);
  EXPECT_EQ(d.groupFields[1].mask, 2);
  EXPECT_EQ(d.groupFields[0].stringType, 'F');
  EXPECT_EQ(d.groupFields[0].stringCase, 'U');
  EXPECT_EQ(d.groupFields[0].stringLen, 10);
  for (uint16_t i = 0; i < 3; ++i) {
    const QvrFolderField& f = d.folderFields[i];
    EXPECT_EQ(f.queryOrder, i + 1);
    EXPECT_EQ(f.dsplOrder, i + 1);
    EXPECT_EQ(f.mapType, 1);
    EXPECT_EQ(f.sortType, 'A');
    // Index1 is a position among the derived group fields, not the definition's slot. "count" sits
    // in slot 5 but is the third field, so its entry holds 2.
    EXPECT_EQ(d.map[i].index1, i);
    EXPECT_EQ(d.map[i].index2, kNone);
  }
  // The second folder field is the decimal one. Its limits are a billion either way, and its first
  // default value starts at the lower limit.
  const QvrFolderField& decimal = d.folderFields[1];
  EXPECT_EQ(decimal.type, 'D');
  EXPECT_EQ(decimal.range.d.decimalPtPos, 2);
  EXPECT_EQ(decimal.range.d.min, -1000000000.0);
  EXPECT_EQ(decimal.range.d.max, 1000000000.0);
  EXPECT_EQ(decimal.defValue1.d, -1000000000.0);
  EXPECT_EQ(d.folderFields[0].range.stringWild, 'A');
  // 257 is 256 + 1, so the default operator 256 is one of the bits the field allows.
  EXPECT_EQ(d.folderFields[0].ops, 257);
  EXPECT_EQ(d.folderFields[0].defOp, 256);
}

TEST(ReportWizardDerive, ATransactionFieldGivesTwoGroupFieldsAndThreeFolderFields) {
  const auto d = AdmWizardDerive(definitions({{0, field("name", "Name", 4)}, {1, transaction()}}));
  ASSERT_EQ(d.groupFields.size(), 3u);
  EXPECT_EQ(name(d.groupFields[1].name), "tbegin");
  EXPECT_EQ(name(d.groupFields[2].name), "tend");
  ASSERT_EQ(d.folderFields.size(), 4u);
  // The main field is the one that is queried, its two ends are the ones displayed. The orders
  // count separately: the main field takes query order 2 after "name" and display order 0, while
  // the ends take display orders 2 and 3 and query order 0.
  const QvrFolderField& main = d.folderFields[1];
  EXPECT_EQ(name(main.name), "Transaction");
  EXPECT_EQ(main.mapType, 2);
  EXPECT_EQ(main.queryOrder, 2);
  EXPECT_EQ(main.dsplOrder, 0);
  EXPECT_EQ(main.ops, 1);
  EXPECT_EQ(main.defOp, 1);
  EXPECT_EQ(name(d.folderFields[2].name), "Transaction from");
  EXPECT_EQ(name(d.folderFields[3].name), "Transaction to");
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(d.folderFields[i].queryOrder, 0);
    EXPECT_EQ(d.folderFields[i].mapType, 1);
    EXPECT_EQ(d.folderFields[i].ops, 41);
  }
  EXPECT_EQ(d.folderFields[2].dsplOrder, 2);
  EXPECT_EQ(d.folderFields[3].dsplOrder, 3);
  ASSERT_EQ(d.map.size(), 4u);
  // The main field points at both group fields, tbegin at 1 and tend at 2, which goes with its
  // mapType 2. Each end then points at just one of them, with kNone as the second index.
  EXPECT_EQ(d.map[1].index1, 1);
  EXPECT_EQ(d.map[1].index2, 2);
  EXPECT_EQ(d.map[2].index1, 1);
  EXPECT_EQ(d.map[2].index2, kNone);
  EXPECT_EQ(d.map[3].index1, 2);
  EXPECT_EQ(d.map[3].index2, kNone);
}

TEST(ReportWizardDerive, EachDataTypeGivesItsTypeLimitsAndOperators) {
  // One row for each data type: the type and segment date put in, then the type and qualifier
  // letters, limits, defaults, operators and date default expected out. The strings, decimals and
  // ranges are covered by the tests around this one.
  struct Case {
    int type;
    bool segmentDate;
    char t, q;
    int64_t min, max, def1, def2;
    uint16_t ops, defOp;
    char dateDef;
  };
  // On the date and time types a segment date changes the operators from 41 to 1025 and the
  // default operator from 1 to 1024; the two rows of type 5 show the pair. Integer types default
  // to their full range, date types to 0.
  const Case cases[] = {
      {0, false, 'N', 'B', -32768, 32767, -32768, 32767, 41, 1, 0},
      {1, false, 'I', 'B', INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 41, 1, 0},
      {2, false, 'B', 'B', INT64_MIN, INT64_MAX, INT64_MIN, INT64_MAX, 41, 1, 0},
      {5, false, 'N', 'D', 0, 32767, 0, 0, 41, 1, 'M'},
      {5, true, 'N', 'D', 0, 32767, 0, 0, 1025, 1024, 'M'},
      {6, true, 'I', 'C', 0, INT32_MAX, 0, 0, 1025, 1024, 'M'},
      {7, false, 'I', 'Z', 0, INT32_MAX, 0, 0, 41, 1, 'M'},
      {8, true, 'N', 'T', 0, 32767, 0, 0, 1025, 1024, 'H'},
      // A segment date on a field that is no date changes nothing.
      {1, true, 'I', 'B', INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 41, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " segment date " << c.segmentDate);
    AdmFieldDefinition def = field("f", "F", c.type);
    def.segmentDate = c.segmentDate ? 1 : 0;
    def.expirationDate = 1;
    const auto d = AdmWizardDerive(definitions({{0, def}}));
    ASSERT_EQ(d.folderFields.size(), 1u);
    const QvrFolderField& f = d.folderFields[0];
    EXPECT_EQ(d.groupFields[0].type, c.t);
    EXPECT_EQ(d.groupFields[0].qual, c.q);
    // Usage 0 gives 1, the expiration date set above adds 16, and a segment date adds 4: 17 or 21.
    // The 4 is expected in the last row as well, although the limits and operators of that integer
    // stay as they were.
    EXPECT_EQ(d.groupFields[0].mask, 1 | 16 | (c.segmentDate ? 4 : 0));
    EXPECT_EQ(f.type, c.t);
    EXPECT_EQ(f.qual, c.q);
    // The values are gathered into 64-bit variables so that one set of checks serves each type.
    // Which member is read depends on the type letter, since the numbers sit in different members.
    int64_t min = 0, max = 0, def1 = 0, def2 = 0;
    if (c.t == 'B') {
      min = f.range.b.min, max = f.range.b.max, def1 = f.defValue1.b, def2 = f.defValue2.b;
    } else if (c.t == 'I') {
      // The cast makes the limit a signed 32-bit value before it is widened to 64 bits; a limit
      // held as unsigned would otherwise show up as a large positive number instead of INT32_MIN.
      min = static_cast<int32_t>(f.range.i.min), max = static_cast<int32_t>(f.range.i.max), def1 = f.defValue1.i,
      def2 = f.defValue2.i;
    } else {
      // Small integers share the range member of the 32-bit ones but have their own member for the
      // default values.
      min = static_cast<int32_t>(f.range.i.min), max = static_cast<int32_t>(f.range.i.max), def1 = f.defValue1.n,
      def2 = f.defValue2.n;
    }
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
    EXPECT_EQ(def1, c.def1);
    EXPECT_EQ(def2, c.def2);
    EXPECT_EQ(f.ops, c.ops);
    EXPECT_EQ(f.defOp, c.defOp);
    EXPECT_EQ(f.dateDefType, c.dateDef);
  }
}

TEST(ReportWizardDerive, LoadInformationNamesStripsDividesAndDatesOnlyInTheReport) {
  const auto d = AdmWizardDerive(definitions(
      {{0, field("amount", "Amount", 3)}, {1, field("posted", "Posted", 5)}, {2, field("stamp", "Stamp", 6)},
       {3, field("name", "Name", 4)}, {4, transaction()}}));
  // The same derivation is written out twice, and only the date format may differ between the two
  // texts.
  for (bool forReport : {false, true}) {
    SCOPED_TRACE(forReport ? "report" : "application");
    const std::string text = AdmWizardLoadInfo(d, forReport);
    // The lookup goes by database name. A plain field also carries that name in FieldName, unlike
    // the ends of the range further down.
    const QvrFieldExtraction amount = QvrOpt_GetFieldExtraction(text.c_str(), "amount");
    EXPECT_STREQ(amount.FieldName, "amount");
    // Stripping and dividing belong together: "1,234.56" loses comma and point and becomes 123456,
    // and dividing by 100 gives 1234.56 again.
    EXPECT_STREQ(amount.StripChars, ",.");
    EXPECT_EQ(amount.DivideBy, 100);
    const QvrFieldExtraction posted = QvrOpt_GetFieldExtraction(text.c_str(), "posted");
    EXPECT_STREQ(posted.StripChars, "");
    // Type 5 gets a format in the report alone. Type 6, checked below as "stamp", has none in
    // either text.
    EXPECT_STREQ(posted.DateFormat, forReport ? "%m/%d/%y" : "");
    EXPECT_EQ(posted.DivideBy, 1);
    EXPECT_STREQ(QvrOpt_GetFieldExtraction(text.c_str(), "stamp").DateFormat, "");
    EXPECT_STREQ(QvrOpt_GetFieldExtraction(text.c_str(), "name").StripChars, "");
    // Both ends of the range are read under the range's own folder name.
    EXPECT_STREQ(QvrOpt_GetFieldExtraction(text.c_str(), "tbegin").FieldName, "Transaction");
    EXPECT_STREQ(QvrOpt_GetFieldExtraction(text.c_str(), "tend").FieldName, "Transaction");
    EXPECT_STREQ(QvrOpt_GetFieldExtraction(text.c_str(), "tbegin").StripChars, ",.");
  }
}

TEST(ReportWizardDerive, TheNameGoesQuotedIntoTheListRequestsText) {
  // The exact spacing matters to the tests on the peer, because takenIn compares this whole text
  // with what the page sent.
  EXPECT_EQ(AdmWizardNameWhere("Loans"), " IN  ( 'Loans' ) ");
  // An apostrophe cannot end the quoted name early.
  EXPECT_EQ(AdmWizardNameWhere("O'Neil') OR ('x"), " IN  ( 'O''Neil'') OR (''x' ) ");
}

// ---- The page on the archive peer ---------------------------------------------------------------

// What the name checks sent, and the names the server is said to hold.
std::vector<std::string> gWheres;
// These variables outlive a single test, so SetUp clears them each time. A name listed here counts
// as taken for groups and for folders alike.
std::vector<std::string> gTaken;
// Read by the group list fake only; the folder list fake does not look at it.
QvrReqRc gListRc = QVR_RC_OK;

// Records the condition before answering, so gWheres also shows the checks that found a name free,
// in the order they were made. Matching is done by building the condition for each taken name and
// comparing the texts.
bool takenIn(const char* where) {
  gWheres.emplace_back(where);
  for (const std::string& n : gTaken)
    if (std::string(where) == AdmWizardNameWhere(n.c_str())) return true;
  return false;
}
// Stands in for the list request of the group name check. Calls without a condition are the
// ordinary lists and go on to the real request, so the tree keeps working against the peer.
QvrReqRc fakeListApplGroups(QvrSession* s, int32_t detail, const char* inText, const char* condition, int32_t fid,
                            QvrItemFn callback) {
  if (condition == nullptr) return QvrReq_ListApplGroups(s, detail, inText, condition, fid, callback);
  // A failure is returned before takenIn runs, so a failed request leaves no entry in gWheres.
  if (gListRc != QVR_RC_OK) return gListRc;
  if (takenIn(condition)) {
    // One empty entry is enough to report a name as used; the check needs to learn that something
    // was found, not what.
    QvrAppGroupInfo g{};
    callback(nullptr, &g);
  }
  return QVR_RC_OK;
}
// The folder counterpart, where select2 plays the part that condition has for groups: null means
// an ordinary list and is passed on.
QvrReqRc fakeListFolders(QvrSession* s, const char* inText, const char* select1, const char* select2,
                         QvrItemFn callback) {
  if (select2 == nullptr) return QvrReq_ListFolders(s, inText, select1, select2, callback);
  if (takenIn(select2)) {
    QvrFolderInfo f{};
    callback(nullptr, &f);
  }
  return QVR_RC_OK;
}

// Runs the finish page against a peer and a local archive. SetUp prepares both servers, start()
// logs on and fills the wizard's state, and makeSheet() builds the sheet whose pressOk() stands
// for Finish.
class ReportWizardFinishTest : public adm_test::AdminClientTest {
 protected:
  void SetUp() override {
    AdminClientTest::SetUp();
    // The peer has to run before the remote server is defined, because its port is known only
    // then.
    startPeer(archive::standardArchive());
    defineRemote("Remote", peer_->port());
    // A local archive as well, whose names the tree's own lists answer.
    archive::ArchiveBuilder(archive::standardArchive()).write(dir_ / "local");
    defineLocal("Fixture", dir_ / "local");
    servers("Remote,Fixture");
    gWheres.clear();
    gTaken.clear();
    gListRc = QVR_RC_OK;
    // The hook keeps a pointer to this fixture, so TearDown has to clear it before the object goes
    // away.
    AdmChangeReportSentHook() = [this](const AdmSentChangeReport& r) { sent_.push_back(r); };
  }
  void TearDown() override {
    AdmChangeReportSentHook() = nullptr;
    // The wizard's state and the field definitions are shared by the whole program and would
    // otherwise carry over into the next test, with pointers to a server node and views of this
    // one.
    AdmWizardState() = ReportWizardState();
    for (int i = 0; i < 32; ++i) AdmResetFieldDefinition(i);
    // The report folder became the current directory.
    AdminClientTest::TearDown();
  }

  // Started, logged on to the peer, the category shown, the wizard's state
  // set to define "Loans" with a name, an amount and a transaction range.
  bool start(int category = kAdmApplGroups) {
    // Returns false instead of failing by itself, so that each test can wrap the call in a fatal
    // assertion.
    if (!AdminClientTest::start() || !logon("Remote")) return false;
    CAdminTreeView* tree = CAdminTreeView::Instance();
    wxTreeItemId item = tree->findChild(tree->findServerItem("Remote"), category);
    if (!item.IsOk()) return false;
    tree->treeControl()->SelectItem(item);
    // Lets the events of the selection run, so the category is shown before the tests count the
    // rows of the list.
    ostrell::test::processPending();
    AdmRequests().listApplGroups = fakeListApplGroups;
    AdmRequests().listFolders = fakeListFolders;

    ReportWizardState& s = AdmWizardState();
    // Starts from an empty state, so that only the values set here reach the created objects.
    s = ReportWizardState();
    s.server = node();
    s.tree = tree;
    s.list = CAdminListView::Instance();
    // These calls write into the options text. The tests later read an empty options text as the
    // sign that the state was released.
    QvrOpt_SetCodePage(s.options, 500);
    QvrOpt_SetLineCount(s.options, 0);
    QvrOpt_SetCarriageControl(s.options, 1);
    QvrOpt_SetRecordFormat(s.options, 2);
    QvrOpt_SetRecordLength(s.options, 133);
    QvrOpt_SetRecordDelimiter(s.options, "0A");
    // As the indexer writes it: every line ends with CR LF.
    s.indexer = "CC=YES\r\nCPGID=500\r\nINDEXOBJ=GROUP\r\n";
    std::snprintf(s.app.name, sizeof s.app.name, "Loans");
    s.app.docType = 'L';
    s.app.docCompType = s.app.resCompType = 'O';
    s.app.idxType = 'A';
    s.app.compObjSize = 102400;
    std::snprintf(s.group.name, sizeof s.group.name, "Loans");
    s.group.type = 0x11;
    s.group.dbSeg = 'M';
    s.group.segRows = 2500000;
    s.group.annType = 'N';
    s.group.sid = 100;
    s.group.expireType = 'S';
    s.group.dbExpDate = 2555;
    s.group.smCacheDoc = 90;
    s.group.mgrtCacheDate = static_cast<uint32_t>(-1);
    s.group.log = 6;
    s.group.objSize = 10240000;
    std::snprintf(s.folder.name, sizeof s.folder.name, "Loans");
    s.folder.annSearch = 'D';
    s.folder.perm.hits = static_cast<uint32_t>(-1);
    // The four definitions become five group fields: loanname, amount, tbegin, tend and posted.
    AdmFieldDefinitions()[0] = field("loanname", "Name", 4);
    AdmFieldDefinitions()[1] = field("amount", "Amount", 3, 1);
    AdmFieldDefinitions()[2] = transaction();
    AdmFieldDefinitions()[3] = field("posted", "Posted", 5);
    AdmFieldDefinitions()[3].segmentDate = 1;
    // Has to agree with the definitions above: one folder field each for Name, Amount and Posted,
    // and three for the transaction range.
    s.folderFieldCount = 6;
    // The storage page has listed the server's storage sets.
    tree->LoadCategory(kAdmStorageSets);
    return true;
  }
  AdmServerNode* node() const { return CAdminTreeView::Instance()->FindNode("Remote"); }
  // Gives the requests that came after a count taken earlier with requests().size(). The count
  // must come from the same peer, or the start would lie beyond the end.
  std::vector<uint32_t> sentSince(size_t from) const {
    const std::vector<uint32_t> r = peer_->requests();
    return std::vector<uint32_t>(r.begin() + static_cast<long>(from), r.end());
  }
  // A sheet in wizard mode with the finish page, alone or after a page
  // that stands for the wizard's others.
  ostrell::ui::PropertySheet* makeSheet(bool leadPage = false) {
    // The sheet lives on the heap and each test ends it with Destroy(). With a lead page the
    // finish page has index 1, without one it has index 0.
    auto* sheet = new ostrell::ui::PropertySheet("Report Wizard", CMainFrame::Instance());
    if (leadPage) sheet->addPage(new ostrell::ui::PropertyPage(188, ""));
    page_ = new CFinishPage;
    sheet->addPage(page_);
    // Wizard mode is set before create(), so that the window is built with the Back, Next and
    // Finish buttons.
    sheet->setWizardMode();
    EXPECT_TRUE(sheet->create());
    return sheet;
  }
  static bool hasGroup(AdmServerNode* n, const std::string& g) {
    return std::any_of(n->applGroups.begin(), n->applGroups.end(), [&](const AdmApplGroupNode& e) { return e.name == g; });
  }
  static bool hasFolder(AdmServerNode* n, const std::string& f) {
    return std::any_of(n->folders.begin(), n->folders.end(), [&](const AdmFolderNode& e) { return e.name == f; });
  }
  // The preview writes this file and leaves it there; a completed Finish is expected to leave
  // none.
  fs::path reportFile() const { return dir_ / "REPORT" / kAdmWizardReportName; }

  // Filled by the hook set in SetUp, one entry for each report sent.
  std::vector<AdmSentChangeReport> sent_;
  // Belongs to the sheet made last, and is of no use once that sheet is destroyed.
  CFinishPage* page_ = nullptr;
};

TEST_F(ReportWizardFinishTest, FinishCreatesGroupApplicationAndFolderInOrderAndSendsTheReport) {
  ASSERT_TRUE(start());
  ScriptedAnswers answers;
  auto* sheet = makeSheet();
  // Taken after the start, so that the requests of logging on and loading the tree are not
  // counted.
  const size_t before = peer_->requests().size();
  const int rowsBefore = CAdminListView::Instance()->rowCount();
  EXPECT_TRUE(sheet->pressOk());
  EXPECT_TRUE(answers.texts().empty()) << answers.texts().front();

  const std::vector<uint32_t> sent = sentSince(before);
  std::vector<uint32_t> creations;
  // Keeps the four creating requests and drops the rest, so the order can be compared without
  // depending on the lists and reads in between.
  for (uint32_t code : sent)
    if (code == QVR_REQ_ADD_APP_GROUP || code == QVR_REQ_ADD_APP || code == QVR_REQ_ADD_FOLDER ||
        code == QVR_REQ_ADD_FOLDER_GROUP_LINK)
      creations.push_back(code);
  // The order is forced by what each step refers to: the application needs its group, and the link
  // needs both the folder and the group.
  EXPECT_EQ(creations, (std::vector<uint32_t>{QVR_REQ_ADD_APP_GROUP, QVR_REQ_ADD_APP, QVR_REQ_ADD_FOLDER,
                                              QVR_REQ_ADD_FOLDER_GROUP_LINK}));
  // Group first, then folder. The two texts are equal because both objects are named Loans.
  EXPECT_EQ(gWheres, (std::vector<std::string>{" IN  ( 'Loans' ) ", " IN  ( 'Loans' ) "}));

  // The tree holds the group with its application, and the folder.
  AdmServerNode* n = node();
  auto g = std::find_if(n->applGroups.begin(), n->applGroups.end(), [](const AdmApplGroupNode& e) { return e.name == "Loans"; });
  ASSERT_NE(g, n->applGroups.end());
  ASSERT_EQ(g->apps.size(), 1u);
  EXPECT_EQ(g->apps[0].name, "Loans");
  EXPECT_EQ(g->appCount, 1);
  EXPECT_EQ(g->fields.size(), 5u);
  EXPECT_TRUE(hasFolder(n, "Loans"));
  // The list shows the groups, so of the three new objects only the group adds a row.
  EXPECT_EQ(CAdminListView::Instance()->rowCount(), rowsBefore + 1);

  // The server has the folder with its six fields mapped onto the group's five.
  QvrAppGroupInfo* group = nullptr;
  // Reads the group back from the server, since the tree entries alone would not prove what was
  // stored. The returned structure is released with QvrReq_FreeAppGroupInfo below.
  ASSERT_EQ(QvrReq_GetApplGroup(n->session, static_cast<int32_t>(g->agid), nullptr, &group), QVR_RC_OK);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->appCount, 1);
  // A std::string must not be built from a null pointer, so an absent text becomes an empty one
  // and fails the checks that follow.
  const std::string load = group->apps[0].preprocessor != nullptr ? group->apps[0].preprocessor : "";
  EXPECT_STREQ(QvrOpt_GetFieldExtraction(load.c_str(), "tend").FieldName, "Transaction");
  EXPECT_EQ(QvrOpt_GetFieldExtraction(load.c_str(), "amount").DivideBy, 100);
  // The application reads dates in its default format; only the report names one.
  EXPECT_STREQ(QvrOpt_GetFieldExtraction(load.c_str(), "posted").DateFormat, "");
  // The indexer parameters reach the server without carriage returns, as
  // the application sheet sends them.
  ASSERT_NE(group->apps[0].indexer, nullptr);
  EXPECT_STREQ(group->apps[0].indexer, "CC=YES\nCPGID=500\nINDEXOBJ=GROUP\n");
  QvrReq_FreeAppGroupInfo(group);
  uint32_t fid = 0;
  for (const AdmFolderNode& f : n->folders)
    if (f.name == "Loans") fid = f.fid;
  QvrFolderInfo* folder = nullptr;
  ASSERT_EQ(QvrReq_GetFolderDefinition(n->session, fid, "=0", &folder), QVR_RC_OK);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->fieldCount, 6);
  ASSERT_EQ(folder->groupCount, 1);
  ASSERT_NE(folder->maps, nullptr);
  ASSERT_EQ(folder->maps[0].count, 6);
  // Entry 2 is the Transaction range. With loanname at 0 and amount at 1, tbegin and tend are
  // group fields 2 and 3.
  EXPECT_EQ(folder->maps[0].entries[2].index1, 2);
  EXPECT_EQ(folder->maps[0].entries[2].index2, 3);
  QvrReq_FreeFolderInfo(folder);

  // The report went to the System Log with the application's message and
  // left no file behind; its group page shows the new group's rights.
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].index, 41);
  EXPECT_EQ(sent_[0].name, "Loans");
  EXPECT_EQ(sent_[0].groupId, static_cast<int32_t>(g->agid));
  EXPECT_NE(sent_[0].text.find("Administration:         Administer, View, Logical views\n"), std::string::npos)
      << sent_[0].text;
  EXPECT_NE(sent_[0].text.find("Documents:              \n"), std::string::npos);
  // The text that is sent has plain line feeds, whereas the report file ends its lines with CR LF.
  EXPECT_EQ(sent_[0].text.find('\r'), std::string::npos);
  EXPECT_FALSE(fs::exists(reportFile()));
  // The state is released.
  EXPECT_TRUE(AdmWizardState().options.empty());
  EXPECT_FALSE(AdmWizardState().indexer.has_value());
  sheet->Destroy();
}

TEST_F(ReportWizardFinishTest, AUsedNameOrAListThatFailsKeepsTheWizardOpen) {
  ASSERT_TRUE(start());
  auto* sheet = makeSheet();
  // The group's name is taken: 62195, and nothing is created.
  gTaken = {"Loans"};
  {
    // Each attempt has its own ScriptedAnswers in its own block, so the count of messages starts
    // from zero every time.
    ScriptedAnswers answers;
    const size_t before = peer_->requests().size();
    EXPECT_FALSE(sheet->pressOk());
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_EQ(answers.texts()[0], "An application group named Loans exists already.");
    const std::vector<uint32_t> sent = sentSince(before);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_ADD_APP_GROUP), 0);
    // A single condition shows that the folder's name is not asked for once the group's name is
    // refused.
    EXPECT_EQ(gWheres, std::vector<std::string>{" IN  ( 'Loans' ) "});
  }
  // The folder's name alone is taken: 62193 after the group's passed.
  gWheres.clear();
  {
    // Only the group is renamed, so its check passes and the folder's name is the one left to be
    // refused.
    std::snprintf(AdmWizardState().group.name, sizeof AdmWizardState().group.name, "Mortgages");
    ScriptedAnswers answers;
    EXPECT_FALSE(sheet->pressOk());
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_EQ(answers.texts()[0], "A folder named Loans exists already.");
    EXPECT_EQ(gWheres, (std::vector<std::string>{" IN  ( 'Mortgages' ) ", " IN  ( 'Loans' ) "}));
  }
  // A list request that fails shows its message and the name counts as free.
  gTaken.clear();
  gListRc = QVR_RC_FAILURE;
  {
    ScriptedAnswers answers;
    // Called directly rather than through Finish, because 0 means free and Finish would go on to
    // create the objects.
    EXPECT_EQ(AdmWizardGroupNameUsed("Mortgages"), 0);
    EXPECT_EQ(answers.texts().size(), 1u);
  }
  EXPECT_FALSE(hasGroup(node(), "Mortgages"));
  EXPECT_TRUE(sent_.empty());
  // The state is kept after a refusal, so the user can change a name and press Finish again.
  EXPECT_FALSE(AdmWizardState().options.empty());
  sheet->Destroy();
}

TEST_F(ReportWizardFinishTest, AFailingFolderCreationKeepsGroupAndApplicationAndSendsNoReport) {
  ASSERT_TRUE(start(kAdmFolders));
  // The server holds a folder of that name which the check did not see.
  std::snprintf(AdmWizardState().folder.name, sizeof AdmWizardState().folder.name, "Invoices");
  auto* sheet = makeSheet();
  ScriptedAnswers answers;
  // The name "Invoices" is not in gTaken, so the check passes and the refusal comes from the peer
  // when the folder is added.
  const size_t before = peer_->requests().size();
  const int rowsBefore = CAdminListView::Instance()->rowCount();
  EXPECT_TRUE(sheet->pressOk());  // the wizard closes
  ASSERT_EQ(answers.texts().size(), 1u);
  EXPECT_NE(answers.texts()[0].find("Invoices"), std::string::npos) << answers.texts()[0];
  const std::vector<uint32_t> sent = sentSince(before);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_ADD_APP), 1);
  // The link is sent after the folder, so a folder that fails stops the chain before it.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), QVR_REQ_ADD_FOLDER_GROUP_LINK), 0);
  EXPECT_TRUE(hasGroup(node(), "Loans"));
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(fs::exists(reportFile()));
  // This time the list shows folders. The group that was created goes into the tree but adds no
  // row here.
  EXPECT_EQ(CAdminListView::Instance()->rowCount(), rowsBefore);
  EXPECT_TRUE(AdmWizardState().options.empty());

  // The next Finish finds the group made before the failure.
  AdmWizardState().options = "CDPG=500";
  // The fake knows only the names put here, so the group made by the first attempt has to be
  // entered by hand.
  gTaken = {"Loans"};
  ScriptedAnswers again;
  EXPECT_FALSE(sheet->pressOk());
  ASSERT_EQ(again.texts().size(), 1u);
  EXPECT_EQ(again.texts()[0], "An application group named Loans exists already.");
  sheet->Destroy();
}

TEST_F(ReportWizardFinishTest, ALocalArchiveAnswersFromTheTreesListsByExactName) {
  ASSERT_TRUE(start());
  CAdminTreeView* tree = CAdminTreeView::Instance();
  ASSERT_TRUE(logon("Fixture"));
  // Selecting the users leaves the group and folder lists unloaded, so the name checks themselves
  // have to fetch them.
  tree->treeControl()->SelectItem(tree->findChild(tree->findServerItem("Fixture"), kAdmUsers));
  ostrell::test::processPending();
  AdmServerNode* local = tree->FindNode("Fixture");
  ASSERT_TRUE(local->applGroups.empty() && local->folders.empty());
  AdmWizardState().server = local;
  ScriptedAnswers answers;
  struct Case {
    bool group;
    const char* name;
    int used;
  };
  // Names that differ only in case count as free: "Invoices" is used, "INVOICES" is not.
  const Case cases[] = {{true, "Invoices", 1}, {true, "INVOICES", 0}, {true, "Loans", 0},
                        {false, "Customer documents", 1}, {false, "customer documents", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.group ? AdmWizardGroupNameUsed(c.name) : AdmWizardFolderNameUsed(c.name), c.used);
  }
  // The lists were loaded once, and nothing asked the server by name.
  EXPECT_FALSE(local->applGroups.empty());
  EXPECT_FALSE(local->folders.empty());
  EXPECT_TRUE(gWheres.empty());
  // Two of the five cases are used names, and each gives exactly one message, worded for its kind
  // of object.
  EXPECT_EQ(answers.texts(), (std::vector<std::string>{"An application group named Invoices exists already.",
                                                       "A folder named Customer documents exists already."}));
}

// The report of a small run against its golden copy: the three pages with
// their carriage-control column and CR LF line ends, the date lines masked.
TEST_F(ReportWizardFinishTest, ThePreviewWritesTheThreePagesAndShowsThemInTheViewer) {
  ASSERT_TRUE(start());
  auto* sheet = makeSheet();
  sheet->Show();
  idle(200);
  std::string shown;
  // The handler runs while the preview's modal loop is open, so it has to be in place before the
  // button is pressed. It answers Cancel, which ends the dialog.
  ExpectModal viewer([&](wxDialog* d) {
    auto* v = dynamic_cast<CTextFileViewDlg*>(d);
    if (v == nullptr) return kIdCancel;
    d->Show();
    idle(200);
    ostrell::test::pictureForDeveloper(d, "report_wizard_preview");
    shown = v->PaneText(0);
    return kIdCancel;
  });
  ScriptedAnswers answers;
  ostrell::test::pressButton(page_, adm_ids::kWizardShowReport);
  EXPECT_EQ(viewer.count(), 1);
  EXPECT_TRUE(answers.texts().empty());
  ASSERT_TRUE(fs::exists(reportFile()));
  std::string text = TempDir::read(reportFile());
  // The pattern stops before the carriage return, so the value is replaced while the line end
  // still takes part in the comparison.
  text = std::regex_replace(text, std::regex("(Written: +)[^\r]*"), "$1<date>");
  const fs::path golden = ostrell::test::sourceDir() / "tests" / "tav" / "admin" / "golden" / "report_wizard.txt";
  // With the variable set to 1 the golden copy in the source tree is rewritten first, and the
  // comparison below then reads back the new text.
  if (const char* update = std::getenv("OSTRELL_UPDATE_GOLDEN"); update != nullptr && *update == '1')
    std::ofstream(golden, std::ios::binary) << text;
  EXPECT_EQ(text, TempDir::read(golden));
  // Nothing reached the server and nothing was sent.
  EXPECT_FALSE(hasGroup(node(), "Loans"));
  EXPECT_TRUE(sent_.empty());

  // A report that cannot be written is said so, and nothing is shown.
  fs::remove(reportFile());
  // A directory under the report's name makes opening the file for writing fail. The file has to
  // be removed first, since a directory cannot be created over it.
  fs::create_directory(reportFile());
  ostrell::test::pressButton(page_, adm_ids::kWizardShowReport);
  // Still 1 from the first preview: the viewer did not open a second time.
  EXPECT_EQ(viewer.count(), 1);
  ASSERT_EQ(answers.texts().size(), 1u);
  // Only the start of the message is compared, because the path behind it lies in a temporary
  // directory and changes from run to run.
  EXPECT_EQ(answers.texts()[0].rfind("The report could not be written to ", 0), 0u) << answers.texts()[0];
  sheet->Hide();
  sheet->Destroy();
}

// Makes a real mouse click at the window's centre. The simulator wants screen coordinates, so the
// window must already be shown, and the pauses let the move and the click be processed before the
// caller checks anything.
void clickMiddle(wxWindow* w) {
  wxUIActionSimulator sim;
  const wxPoint at = w->ClientToScreen(wxPoint(w->GetSize().x / 2, w->GetSize().y / 2));
  sim.MouseMove(at.x, at.y);
  idle(100);
  sim.MouseClick();
  idle(300);
}

TEST_F(ReportWizardFinishTest, TheButtonsAndThePreviewByKeysAndClicks) {
  ASSERT_TRUE(start());
  CMainFrame::Instance()->Show();
  // The lead page gives Back and Next somewhere to go; the finish page is then index 1.
  auto* sheet = makeSheet(true);
  sheet->Show();
  sheet->Raise();
  idle(300);
  // The buttons are found by id. The cast also gives null when nothing is found, so one assertion
  // covers both cases.
  auto* back = dynamic_cast<wxButton*>(sheet->FindWindow(wxID_BACKWARD));
  auto* next = dynamic_cast<wxButton*>(sheet->FindWindow(wxID_FORWARD));
  auto* finish = dynamic_cast<wxButton*>(sheet->FindWindow(kIdOk));
  ASSERT_TRUE(back != nullptr && next != nullptr && finish != nullptr);

  // Next leads onto the finish page: Back and Finish; Back leads off it again.
  clickMiddle(next);
  EXPECT_EQ(sheet->activeIndex(), 1);
  EXPECT_TRUE(finish->IsShown());
  EXPECT_FALSE(next->IsShown());
  EXPECT_TRUE(back->IsEnabled());
  clickMiddle(back);
  EXPECT_EQ(sheet->activeIndex(), 0);
  EXPECT_TRUE(next->IsShown() && next->IsEnabled());
  EXPECT_FALSE(finish->IsShown());
  // Goes forward once more, because the preview button used below is on the finish page.
  clickMiddle(next);
  ASSERT_EQ(sheet->activeIndex(), 1);
  ostrell::test::pictureForDeveloper(sheet, "report_wizard_finish_page");

  int views = 0;
  ExpectModal viewer([&](wxDialog* d) {
    // Counts viewers only; another dialog would be cancelled as well but leave the count too low
    // for the checks below.
    if (dynamic_cast<CTextFileViewDlg*>(d) != nullptr) ++views;
    return kIdCancel;
  });
  ScriptedAnswers answers;
  wxWindow* show = page_->item(adm_ids::kWizardShowReport);
  ASSERT_NE(show, nullptr);
  clickMiddle(show);
  EXPECT_EQ(views, 1);
  // Return on the preview button must do the same as the click, taking the count from 1 to 2.
  ASSERT_TRUE(ostrell::test::typeKeysHeld(show, {WXK_RETURN}));
  idle(200);
  EXPECT_EQ(views, 2);
  EXPECT_TRUE(answers.texts().empty());
  sheet->Hide();
  sheet->Destroy();
}

}  // namespace
