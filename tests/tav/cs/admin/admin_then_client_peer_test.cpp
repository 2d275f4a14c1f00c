// What the administration client defines, the end-user client sees: the
// administration requests add a user, his rights on a group (a query
// restriction and note rights included), a folder of his with its fields,
// map and defaults, and a logical view of his; the library is then started
// anew as the end-user client, which logs on as that user and must find
// exactly that. Each change and deletion made afterwards in another
// administration run is followed by the next client run. On a local archive
// and through the archive peer serving the same archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tav/cs/admin/admin_entries.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using ostrell::peer::ArchivePeer;
using ostrell::test::TempDir;
using Lines = std::vector<std::string>;

// Runs the library in turn as an administration program and as an end-user program within one
// process; what one run leaves for the next lies in the archive under the temporary directory.
// SetUp builds and loads that archive and, for the remote parameter, puts a peer in front of it.
// administer() and client() both go through run(), which ends the previous run first, so the
// handle and the folders, hits and documents obtained through it belong to one run only. Requests
// are fed by auditFolder() and search(); folderNames(), hits() and viewNames() turn what the
// client sees into lines compared as whole lists.
constexpr const char* kAuditor = "AUDITOR";
constexpr const char* kAuditorPassword = "audit77";
// Chosen here rather than read back after the user is added, so the requests for rights, folder
// permission and view can name their holder directly.
constexpr int32_t kAuditorUid = 2001;
constexpr int32_t kInvoices = 5001, kInvoiceText = 6001;
// VIEWS lists the names of the sections that follow. The one name, Audit, is what the client must
// later list beside the application's own view.
constexpr const char* kAuditView = "[@_FIXED_@]\nCC=ANSI\nCDPG=1252\nRECFM=D\nVIEWS=Audit\n[Audit]\n";

// The folder's fields in their stored order, and the group fields each shows.
enum Field { kAmount = 0, kAccount = 1, kKind = 2, kCustomer = 3 };

// The data callback is handed no pointer of the caller's, so the bytes gather here. A test clears
// it before an open whose bytes it compares.
thread_local std::string t_bytes;
// Appends instead of assigning, so a document delivered in several pieces is put together in the
// order of the calls.
uint8_t collect(QvrFolder*, const void* data, uint32_t length) {
  t_bytes.append(static_cast<const char*>(data), length);
  return 1;
}

// The parameter is false for a logon straight to the local archive and true for one through the
// peer. Everything else in the fixture and the tests is the same for both.
class AdminThenClient : public ::testing::TestWithParam<bool> {
 protected:
  // The order matters: machine settings and code page folder first, then the archive on disk, then
  // the library start for the load, and the peer last. A fatal failure here skips the test body
  // but not TearDown, which therefore checks what exists before it releases it.
  void SetUp() override {
    if (remote() && !fs::exists(fs::path(ostrell::peer::binDir()) / "qvrscknt.so")) {
      FAIL() << "the communication library is not built (qvrscknt.so)";
    }
    machine_ = (tmp_ / "machine").string();
    fs::create_directories(machine_);
    // Set before the Registry object below is made, and unset in TearDown so that a later test
    // does not inherit this test's path.
    setenv("OSTRELL_MACHINE_SETTINGS", machine_.c_str(), 1);
    ostrell::Registry machine(ostrell::Hive::Machine);
    ASSERT_TRUE(machine.writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", (tmp_ / "client").string()).ok());
    codePages_ = (tmp_ / "codepages").string();
    fs::create_directories(codePages_);
    FILE* f = std::fopen((codePages_ + "/qvrcpcs.cfg").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("# no aliases needed\n", f);
    std::fclose(f);
    (void)ostrell::peer::codePages();
    install_ = ostrell::peer::binDir() + "/";

    root_ = (tmp_ / "archive").string();
    archive::ArchiveModel model = archive::standardArchive();
    // The groups' fields are database indexes, so that searches may use them.
    for (archive::AppGroupDef& g : model.appGroups) {
      for (archive::AgFieldDef& f : g.fields) f.mask |= 0x01;
    }
    // Made after the loop, because the model it is given must already carry the changed field
    // masks.
    archive::ArchiveBuilder builder(model);
    builder.write(root_);
    ostrell::peer::registerLocalArchiveServices();
    // Kept as a copy, since the builder ends with SetUp while the test compares these bytes with
    // what the opened document delivers.
    invoiceText_ = builder.model().documents[0].data;
    // The documents come in through the load, as the load program adds them.
    start(QVR_KIND_CLIENT);
    // The result is an error text, so the empty string means that the rows went in.
    ASSERT_EQ(archive::loadIndexRows(builder.model(), root_), "");
    // Started only when the files and index rows are complete, so the peer never serves a
    // half-built archive.
    if (remote()) peer_ = std::make_unique<ArchivePeer>(root_);
  }

  // Logs off before ending the library, and does both while the peer still runs, since a remote
  // logoff needs its partner. The list of unserved requests is read before the peer is destroyed;
  // one entry in it fails the test.
  void TearDown() override {
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    if (started_) QvrCs_Term();
    if (peer_ != nullptr) {
      EXPECT_EQ(peer_->unserved(), std::vector<uint32_t>{});
    }
    peer_.reset();
    unsetenv("OSTRELL_MACHINE_SETTINGS");
  }

  bool remote() const { return GetParam(); }

  // Starts the library as one program, the other having ended.
  void start(uint32_t kind) {
    // Ending the previous run here is what lets the tests call administer() and client() one after
    // the other: no second QvrCs_Init happens without a QvrCs_Term between.
    end();
    settings_ = ostrell::test::makeSettings();
    settings_.kind = kind;
    // Both folder settings are bare pointers into strings of the fixture, which must not be
    // changed or destroyed while the library runs.
    settings_.localeFolder = codePages_.c_str();
    settings_.installFolder = install_.c_str();
    EXPECT_TRUE(QvrCs_Init(&settings_));
    started_ = true;
  }
  // Starts the library as one program and logs on.
  QvrResult run(uint32_t kind, const char* user, const char* password) {
    start(kind);
    // The remote logon gives host and port and a null archive path; the local one gives the path,
    // an empty host and port 0. Both write the handle to h_, which end() has set to null
    // beforehand.
    if (remote()) {
      return QvrCs_Logon("PEER", ArchivePeer::kHost, user, password, QVR_PROTOCOL_LETTER_TCPIP, peer_->port(),
                         nullptr, &h_);
    }
    return QvrCs_Logon("LOCALARCH", "", user, password, QVR_PROTOCOL_LETTER_LOCAL, 0, root_.c_str(), &h_);
  }
  // Clears h_ and started_ as it goes, so a repeated call, or TearDown after it, does not log off
  // or terminate twice.
  void end() {
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    h_ = nullptr;
    if (started_) QvrCs_Term();
    started_ = false;
  }
  // The administration requests take the session inside the handle, so this may be called only
  // after a logon that has set h_.
  QvrSession* s() { return &h_->session; }
  // The ASSERT leaves only this helper, not the test, which is why the callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  void administer() {
    const QvrResult r = run(QVR_KIND_ADMIN, archive::kAdminUser, archive::kAdminPassword);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  }
  // Hands the result back unchecked, because the tests also expect a logon that asks for action
  // and one that is refused.
  QvrResult client() { return run(QVR_KIND_CLIENT, kAuditor, kAuditorPassword); }

  // The folder "Audit" as the administration client sends it: four fields
  // over the invoices, searched account first and shown amount first, the
  // customer searched but not shown.
  QvrFolderInfo auditFolder(double amountDefault, const char* kindName) {
    // The returned record points into this vector. A second call overwrites the fields of a folder
    // returned earlier, so only that folder's own members, such as its fid, may be used
    // afterwards.
    fields_.assign(4, QvrFolderField{});
    // Fills the slot at the field's stored position and returns a pointer to it for the settings
    // that depend on the type. The pointer holds because the vector is not resized after the
    // assign. The shown position doubles as the sort position.
    auto set = [&](Field i, const char* name, char type, uint16_t query, uint16_t shown, uint16_t ops, uint16_t defOp) {
      QvrFolderField& f = fields_[i];
      std::snprintf(f.name, sizeof f.name, "%s", name);
      std::snprintf(f.description, sizeof f.description, "%s of the invoice", name);
      f.type = type;
      f.qual = 'B';
      f.queryOrder = query;
      f.dsplOrder = shown;
      f.sortOrder = shown;
      f.ops = ops;
      f.defOp = defOp;
      return &f;
    };
    QvrFolderField* amount = set(kAmount, "Amount", 'D', 2, 1, QVR_OP_EQ | QVR_OP_GT | QVR_OP_BETWEEN, QVR_OP_GT);
    amount->range.d.min = -1000000000.0;
    amount->range.d.max = 1000000000.0;
    // Two decimals give the texts the test expects: the default 12.5 comes back as "12.50" and 20
    // as "20.00".
    amount->range.d.decimalPtPos = 2;
    // This flag makes the default values count. Customer below has values but no flag, and the
    // client must show an empty default for it.
    amount->usrMask = QVR_FIELD_HAS_DEFAULTS;
    amount->defValue1.d = amountDefault;
    amount->defValue2.d = 1000000000.0;
    QvrFolderField* account = set(kAccount, "Account", 'S', 1, 2, QVR_OP_EQ | QVR_OP_LIKE, QVR_OP_LIKE);
    account->range.stringWild = 'A';
    account->usrMask = QVR_FIELD_HAS_DEFAULTS;
    // Static, because the record keeps only the pointer and is used after this function has
    // returned.
    static char accountDefault[] = "A-100";
    account->defValue1.s = accountDefault;
    // The name is a parameter so that the second definition can rename this field from Kind to
    // Type without moving it.
    QvrFolderField* kind = set(kKind, kindName, 'S', 3, 3, QVR_OP_EQ, QVR_OP_EQ);
    kind->usrMask = QVR_FIELD_HAS_DEFAULTS;
    static char pdf[] = "INVPDF";
    kind->defValue1.s = pdf;
    // Shown position 0 keeps the field out of the hit list while query position 4 still offers it
    // for searching.
    QvrFolderField* customer = set(kCustomer, "Customer", 'I', 4, 0, QVR_OP_EQ | QVR_OP_LT, QVR_OP_EQ);
    // The range members are unsigned, so the cast carries the bits over: INT32_MIN is stored as
    // 2147483648 and INT32_MAX as 2147483647.
    customer->range.i.min = static_cast<uint32_t>(INT32_MIN);
    customer->range.i.max = static_cast<uint32_t>(INT32_MAX);
    customer->defValue1.i = INT32_MIN;
    customer->defValue2.i = INT32_MAX;

    QvrFolderInfo f{};
    std::snprintf(f.name, sizeof f.name, "Audit");
    std::snprintf(f.description, sizeof f.description, "Invoices under audit");
    f.fieldCount = 4;
    f.fields = fields_.data();
    f.perm.perms = 0;  // nobody but the holders given
    return f;
  }

  // The names of the folders the logged-on user may open.
  Lines folderNames() {
    // The count sizes the array that the next call fills. The names are sorted so that the order
    // of delivery does not matter to the comparison.
    std::vector<QvrNamePair> names(static_cast<size_t>(QvrCs_GetFolderCount(h_)));
    QvrCs_GetFolderNames(h_, names.data());
    Lines out;
    for (const QvrNamePair& n : names) out.emplace_back(n.name);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Resets every criterion first, so that nothing from an earlier search or from the folder's
  // defaults narrows this one, and then sets the one field asked for.
  QvrResult search(QvrFolder* f, int field, uint32_t op, const char* value) {
    for (int i = 0; i < f->fieldCount; ++i) {
      f->criteria[i].value1 = f->criteria[i].value2 = nullptr;
      f->criteria[i].op = QVR_OP_EQ;
    }
    // Copied into a member because the criterion wants a writable pointer and still holds it after
    // this function returns.
    value_ = value;
    f->criteria[field].op = op;
    f->criteria[field].value1 = value_.data();
    int32_t at[2] = {-1, -1};
    // The callbacks take no part in the result: one does nothing and the other answers 1 for each
    // hit. The tests read the hits from the folder afterwards.
    return QvrCs_SearchFolder(
        h_, f, 0, 0, [](QvrFolder*) {}, [](QvrFolder*, QvrHit*, int32_t, int32_t, int32_t) -> uint8_t { return 1; },
        nullptr, at);
  }

  // Makes one line of each hit from account, kind and document type, such as "A-1001 PDF invoice
  // P". It uses the positions of the Audit folder's fields, so it fits no folder with another
  // field order.
  Lines hits(QvrFolder* f) {
    Lines out;
    for (QvrHit* x = QvrCs_GetFirstHit(h_, f); x != nullptr; x = QvrCs_GetNextHit(x)) {
      std::string account = QvrCs_GetHitFieldText(h_, f, x, kAccount);
      // Cuts trailing blanks. For a text of blanks only, find_last_not_of gives npos, npos + 1
      // wraps to 0, and the whole text is erased.
      account.erase(account.find_last_not_of(' ') + 1);
      out.push_back(account + " " + QvrCs_GetHitFieldText(h_, f, x, kKind) + " " + QvrCs_GetHitDocType(x));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Left unsorted on purpose of the comparison: the tests expect the application's view ahead of
  // the user's.
  static Lines viewNames(QvrOpenDoc* doc) {
    std::vector<QvrViewEntry> entries(static_cast<size_t>(QvrCs_GetViewCount(doc)));
    QvrCs_ListViewNames(doc, entries.data());
    Lines out;
    for (const QvrViewEntry& e : entries) out.push_back(std::string(e.name) + (e.applicationView ? " (app)" : ""));
    return out;
  }

  // Declared first and so destroyed last, after the peer and the strings that refer to paths
  // inside it.
  TempDir tmp_;
  std::string machine_, codePages_, install_, root_, invoiceText_, value_;
  QvrClientSettings settings_{};
  bool started_ = false;
  std::unique_ptr<ArchivePeer> peer_;
  QvrHandle* h_ = nullptr;
  std::vector<QvrFolderField> fields_;
};

// Four rounds of administration followed by a client logon: define, change, delete the folder,
// delete the user. The folder's number and the restriction text are carried along as locals;
// folder and document pointers are fetched anew in each client run.
TEST_P(AdminThenClient, TheClientSeesWhatTheAdministratorDefinedChangedAndDeleted) {
  // ---- The administration client defines.
  ASSERT_NO_FATAL_FAILURE(administer());
  QvrResult r{};
  ASSERT_EQ(QvrCs_LoadUsers(&r, h_).severity, QVR_SEV_OK);
  // Arrays rather than the constants, since the record takes writable pointers. Name and password
  // must equal kAuditor and kAuditorPassword, with which client() logs on.
  char id[] = "AUDITOR", password[] = "audit77", description[] = "Auditor of invoices";
  QvrUserFields user{};
  user.userId = id;
  user.password = password;
  user.description = description;
  user.userNumber = kAuditorUid;
  ASSERT_EQ(QvrCs_AddUser(&r, h_, &user, 0).severity, QVR_SEV_OK) << r.reason;

  // Names the group's own field, not the folder's Customer. Customer 1001 passes, 1002 does not.
  char restriction[] = "CUSTNO < 1002";
  // May view and print; may see and add notes, not change or delete them.
  QvrAppGroupPerm rights{0, 1, 0x11, 0x03, restriction};
  ASSERT_EQ(QvrReq_AddApplGroupPerm(s(), kInvoices, &rights, kAuditorUid), QVR_RC_OK);

  QvrFolderInfo folder = auditFolder(12.5, "Kind");
  ASSERT_EQ(QvrReq_AddFolder(s(), &folder), QVR_RC_OK);
  // The request has written the new number into the record, which started at 0; the later requests
  // for map, permission, change and deletion depend on it.
  const auto fid = static_cast<int32_t>(folder.fid);
  ASSERT_NE(fid, 0);
  // One entry for each folder field in stored order, giving the position of the group field it
  // shows: Amount takes 2, Account 0, Kind 5, Customer 1. As 0 is a real position, an unused
  // second entry needs QVR_FIELD_NONE.
  QvrFolderFieldMap maps[4] = {{2, QVR_FIELD_NONE}, {0, QVR_FIELD_NONE}, {5, QVR_FIELD_NONE}, {1, QVR_FIELD_NONE}};
  ASSERT_EQ(QvrReq_AddFolderApplGroup(s(), fid, kInvoices, 0, 4, maps), QVR_RC_OK);
  QvrFolderInfo holder{};
  holder.fid = folder.fid;
  std::snprintf(holder.name, sizeof holder.name, "Audit");
  holder.perm = {static_cast<uint32_t>(kAuditorUid), 1, 50};
  ASSERT_EQ(QvrReq_AddFolderPerm(s(), &holder, kAuditorUid), QVR_RC_OK);
  ASSERT_EQ(QvrReq_AddUserView(s(), kInvoices, kInvoiceText, kAuditView, kAuditorUid), QVR_RC_OK);

  // ---- The end-user client, as the new user.
  r = client();
  // A new user may be told to change his password at the first logon. The same password is given
  // throughout, so the later client() calls still work with the constant.
  if (r.severity == QVR_SEV_ACTION_NEEDED) {
    ASSERT_EQ(QvrCs_ChangePassword(h_, kAuditorPassword, kAuditorPassword, kAuditorPassword).severity, QVR_SEV_OK);
  } else {
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  }
  EXPECT_STREQ(QvrCs_GetUserInfo(h_)->description, "Auditor of invoices");
  // The second folder is none of this test's making. It must still be there once Audit has been
  // deleted.
  EXPECT_EQ(folderNames(), (Lines{"Audit", "Customer documents"})) << "not the clerks' Invoices";
  QvrFolder* f = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Audit", &f).severity, QVR_SEV_OK);
  ASSERT_EQ(f->fieldCount, 4);
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(f);
  Lines names;
  for (int i = 0; i < f->fieldCount; ++i) names.push_back(std::string(QvrCs_GetFieldName(f, i)) + ' ' + def->fields[i].type);
  EXPECT_EQ(names, (Lines{"Amount D", "Account S", "Kind S", "Customer I"}));
  // Lists field positions by query order: the fields 0 to 3 carry 2, 1, 3 and 4, so Account at
  // position 1 comes first, then Amount at 0, Kind at 2 and Customer at 3.
  EXPECT_EQ(std::vector<int32_t>(f->queryOrder, f->queryOrder + f->queryCount), (std::vector<int32_t>{1, 0, 2, 3}));
  EXPECT_EQ(f->criteria[kAmount].defaultOp, QVR_OP_GT);
  EXPECT_EQ(f->criteria[kAccount].ops, QVR_OP_EQ | QVR_OP_LIKE);
  EXPECT_STREQ(QvrCs_GetFieldDefaultText(h_, f, kAmount, 0), "12.50");
  EXPECT_STREQ(QvrCs_GetFieldDefaultText(h_, f, kAccount, 0), "A-100");
  ASSERT_EQ(f->criteria[kKind].kind, QVR_CRIT_CHOICE);
  EXPECT_STREQ(QvrCs_GetFieldDefaultText(h_, f, kKind, 0), "PDF invoice") << "the shown value of the stored default";
  EXPECT_STREQ(QvrCs_GetFieldDefaultText(h_, f, kCustomer, 0), "") << "no default";

  // The restriction holds: customer 1002's invoice is not his.
  ASSERT_EQ(search(f, kAccount, QVR_OP_LIKE, "A-100%").severity, QVR_SEV_OK);
  EXPECT_EQ(hits(f), (Lines{"A-1001 PDF invoice P", "A-1001 Text invoice L"}));
  // The amount's default, as the folder window fills it in, searches.
  const std::string amount = QvrCs_GetFieldDefaultText(h_, f, kAmount, 0);
  // The default operator is a strict greater-than, so with "12.50" the invoice of exactly that
  // amount drops out and the one of 40.00 stays.
  const QvrResult byDefault = search(f, kAmount, f->criteria[kAmount].defaultOp, amount.c_str());
  EXPECT_EQ(byDefault.severity, QVR_SEV_OK) << byDefault.reason;
  EXPECT_EQ(hits(f), (Lines{"A-1001 PDF invoice P"})) << "40.00, not 12.50";
  // Searched again because the amount search left only the PDF invoice among the hits, and the
  // text invoice is needed now.
  ASSERT_EQ(search(f, kAccount, QVR_OP_LIKE, "A-100%").severity, QVR_SEV_OK);
  QvrHit* text = nullptr;
  for (QvrHit* x = QvrCs_GetFirstHit(h_, f); x != nullptr; x = QvrCs_GetNextHit(x))
    if (QvrCs_GetHitDocType(x) == 'L') text = x;
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(QvrCs_HitMayPrint(text), 1);
  EXPECT_EQ(QvrCs_HitMayDelete(text), 0);
  QvrOpenDoc* doc = nullptr;
  t_bytes.clear();
  ASSERT_EQ(QvrCs_OpenDoc(h_, f, text, &doc, 0, 0, collect, nullptr).severity, QVR_SEV_OK);
  EXPECT_EQ(t_bytes, invoiceText_);
  EXPECT_EQ(viewNames(doc), (Lines{"Standard (app)", "Audit"}));
  EXPECT_EQ(QvrCs_DocMayViewNotes(doc), 1);
  EXPECT_EQ(QvrCs_DocMayAddNote(doc), 1);
  EXPECT_EQ(QvrCs_DocMayDeleteNote(doc), 0);
  QvrCs_CloseDoc(doc);

  // ---- The administration client changes the folder, the rights and the view.
  ASSERT_NO_FATAL_FAILURE(administer());
  // This refills fields_, which the first record also points to; from here on only folder.fid is
  // taken from it.
  QvrFolderInfo changed = auditFolder(20, "Type");
  changed.fid = folder.fid;
  ASSERT_EQ(QvrReq_UpdateFolder(s(), &changed), QVR_RC_OK);
  // Against the first rights, 0x11 becomes 0x01, which takes printing away but leaves viewing, and
  // 0x03 becomes 0x01, which takes adding notes away. The restriction stays the same.
  QvrAppGroupPerm fewer{0, 1, 0x01, 0x01, restriction};
  ASSERT_EQ(QvrReq_UpdateApplGroupPerm(s(), kInvoices, &fewer, kAuditorUid), QVR_RC_OK);
  ASSERT_EQ(QvrReq_DeleteUserViews(s(), kInvoices, kInvoiceText, kAuditorUid), QVR_RC_OK);

  ASSERT_EQ(client().severity, QVR_SEV_OK);
  // The earlier folder pointer came from a handle that has been logged off, so the folder is
  // opened again under the new one.
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Audit", &f).severity, QVR_SEV_OK);
  EXPECT_STREQ(QvrCs_GetFieldName(f, kKind), "Type");
  EXPECT_STREQ(QvrCs_GetFieldDefaultText(h_, f, kAmount, 0), "20.00");
  ASSERT_EQ(search(f, kAccount, QVR_OP_LIKE, "A-100%").severity, QVR_SEV_OK);
  text = nullptr;
  for (QvrHit* x = QvrCs_GetFirstHit(h_, f); x != nullptr; x = QvrCs_GetNextHit(x))
    if (QvrCs_GetHitDocType(x) == 'L') text = x;
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(QvrCs_HitMayPrint(text), 0);
  t_bytes.clear();
  ASSERT_EQ(QvrCs_OpenDoc(h_, f, text, &doc, 0, 0, collect, nullptr).severity, QVR_SEV_OK);
  EXPECT_EQ(viewNames(doc), (Lines{"Standard (app)"}));
  EXPECT_EQ(QvrCs_DocMayAddNote(doc), 0);
  QvrCs_CloseDoc(doc);

  // ---- The administration client deletes the folder, then the user.
  ASSERT_NO_FATAL_FAILURE(administer());
  ASSERT_EQ(QvrReq_DeleteFolder(s(), fid), QVR_RC_OK);
  ASSERT_EQ(client().severity, QVR_SEV_OK);
  EXPECT_EQ(folderNames(), (Lines{"Customer documents"}));
  EXPECT_NE(QvrCs_OpenFolder(h_, "Audit", &f).severity, QVR_SEV_OK);

  ASSERT_NO_FATAL_FAILURE(administer());
  // The user list is loaded again because this is a new handle; the loop below walks the list to
  // find the entry that the deletion takes.
  ASSERT_EQ(QvrCs_LoadUsers(&r, h_).severity, QVR_SEV_OK);
  QvrUserEntry* entry = nullptr;
  for (QvrUserEntry* e = QvrCs_FirstUser(h_); e != nullptr; e = QvrCs_NextUser(e))
    if (std::strcmp(QvrCs_GetUserName(e), kAuditor) == 0) entry = e;
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(QvrCs_DeleteUser(&r, h_, entry).severity, QVR_SEV_OK) << r.reason;
  r = client();
  EXPECT_EQ(r.severity, QVR_SEV_REFUSED);
  // end() had cleared the handle before this logon, so null shows that the refusal set none, and
  // TearDown has nothing to log off.
  EXPECT_EQ(h_, nullptr);
}

// The application's own view is stored as the view of holder 0: changing the
// application replaces that one and leaves each user's views where they are.
TEST_P(AdminThenClient, ChangingAnApplicationKeepsItsUsersViews) {
  ASSERT_NO_FATAL_FAILURE(administer());
  QvrAppGroupInfo* group = nullptr;
  ASSERT_EQ(QvrReq_GetApplGroup(s(), kInvoices, "=0", &group), QVR_RC_OK);
  ASSERT_NE(group, nullptr);
  QvrAppInfo* text = nullptr;
  for (uint16_t i = 0; i < group->appCount; ++i)
    if (group->apps[i].aid == static_cast<uint32_t>(kInvoiceText)) text = &group->apps[i];
  ASSERT_NE(text, nullptr);
  // The record goes back as it was read with only its description changed, so the update carries
  // the rest of the application along.
  std::snprintf(text->description, sizeof text->description, "Invoices as line data, checked");
  EXPECT_EQ(QvrReq_UpdateApplication(s(), kInvoices, text), QVR_RC_OK);
  // Freed only after the update, because text points into the group's array of applications.
  QvrReq_FreeAppGroupInfo(group);

  // SetUp builds a fresh archive for each test, so the auditor does not exist here and the clerk
  // of the standard archive logs on.
  ASSERT_EQ(run(QVR_KIND_CLIENT, archive::kClerkUser, archive::kClerkPassword).severity, QVR_SEV_OK);
  QvrFolder* f = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Invoices", &f).severity, QVR_SEV_OK);
  ASSERT_EQ(search(f, 0 /* the account */, QVR_OP_EQ, "A-1001").severity, QVR_SEV_OK);
  // Fatal if it fails, because the open below uses the first hit without testing it for null.
  ASSERT_EQ(QvrCs_GetHitCount(h_, f), 1);
  QvrOpenDoc* doc = nullptr;
  ASSERT_EQ(QvrCs_OpenDoc(h_, f, QvrCs_GetFirstHit(h_, f), &doc, 0, 0, collect, nullptr).severity, QVR_SEV_OK);
  EXPECT_EQ(viewNames(doc), (Lines{"Standard (app)", "Mine"})) << "the clerk's own view is kept";
  QvrCs_CloseDoc(doc);

  // And it is his to remove afterwards.
  ASSERT_NO_FATAL_FAILURE(administer());
  EXPECT_EQ(QvrReq_DeleteUserViews(s(), kInvoices, kInvoiceText, 1001), QVR_RC_OK);
}

// Each test runs once for each value; the function gives the run a readable suffix in place of an
// index.
INSTANTIATE_TEST_SUITE_P(LocalAndRemote, AdminThenClient, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ArchivePeer" : "LocalArchive";
                         });

}  // namespace
