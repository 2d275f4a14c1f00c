// Storing a document from index values typed for the folder's fields (and a
// file), and deleting the document of a hit, against the scripted server.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_store.h"
#include "tav/cs/rt/qvrtime.h"
#include "tests/tav/cs/api/print_fixture.h"

namespace ostrell::test {
namespace {

using peer::PeerConnection;

// Folder fields and the group field each maps onto (QVR_FIELD_NONE: none).
struct FieldDef {
  const char* name;
  char folderType;
  char groupType;
  char qual;
  uint16_t groupField;
  uint16_t stringLen;
  char stringCase;
  uint16_t mask;
};

// 0 Account 'S' (10, upper case), 1 Amount 'D', 2 Posted 'I' day, 3 Count 'N',
// 4 Application id 'S', 5 a folder field the group lacks, 6 Big 'B'.
const FieldDef kFields[] = {
    {"Account", 'S', 'S', 0, 0, 10, 'U', 0},
    {"Amount", 'D', 'D', 0, 1, 0, 0, 0},
    {"Posted", 'I', 'I', 'D', 2, 0, 0, 0},
    {"Count", 'N', 'N', 0, 3, 0, 0, 0},
    {"Application", 'S', 'S', 0, 4, 8, 0, QVR_AGF_MASK_APPL_ID},
    {"Elsewhere", 'S', 'S', 0, QVR_FIELD_NONE, 0, 0, 0},
    {"Big", 'B', 'B', 0, 5, 0, 0, 0},
};
// Has to match the number of rows in kFields, since folderDefinition() walks the table up to this
// count. One row has no group field, so the group holds one field fewer, and the two numberings
// part after row 4: Big is folder field 6 but group field 5.
constexpr int kFieldCount = 7;
constexpr int kGroupFields = 6;

// A folder definition over one group "Invoices" with one application "INV"
// whose identifier is "INV1"; the library frees it at logoff.
QvrFolderInfo* folderDefinition() {
  // Zeroed memory matters here: whatever is not set below stays zero or null.
  auto* def = static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
  def->fid = 4001;
  std::strcpy(def->name, "Store here");
  def->perm.perms = 0x80 | 0x40;
  def->fieldCount = kFieldCount;
  def->fields = static_cast<QvrFolderField*>(std::calloc(kFieldCount, sizeof(QvrFolderField)));
  def->groupCount = 1;
  def->groups = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
  def->maps = static_cast<QvrFolderGroupMaps*>(std::calloc(1, sizeof(QvrFolderGroupMaps)));
  QvrAppGroupInfo& g = def->groups[0];
  g.agid = 5012;
  std::strcpy(g.name, "Invoices");
  std::strcpy(g.agidName, "AAA");
  g.fieldCount = kGroupFields;
  g.fields = static_cast<QvrAppGroupField*>(std::calloc(kGroupFields, sizeof(QvrAppGroupField)));
  g.appCount = 1;
  g.apps = static_cast<QvrAppInfo*>(std::calloc(1, sizeof(QvrAppInfo)));
  g.apps[0].aid = 3;
  std::strcpy(g.apps[0].name, "INV");
  // A heap copy rather than the literal, because the definition is given up to be freed along with
  // its blocks.
  g.apps[0].alias = strdup("INV1");
  g.apps[0].docCompType = 'O';
  def->maps[0].count = kFieldCount;
  def->maps[0].entries = static_cast<QvrFolderFieldMap*>(std::calloc(kFieldCount, sizeof(QvrFolderFieldMap)));
  for (int j = 0; j < kFieldCount; ++j) {
    const FieldDef& d = kFields[j];
    QvrFolderField& f = def->fields[j];
    std::strcpy(f.name, d.name);
    f.type = d.folderType;
    f.qual = d.qual;
    f.mapType = 1;
    f.queryOrder = static_cast<uint16_t>(j + 1);
    f.ops = QVR_OP_EQ;
    f.defOp = QVR_OP_EQ;
    if (d.qual != 0) std::strcpy(f.dsplDateFmt, "%Y-%m-%d");
    // The decimal's lowest value, highest value and number of decimals; the inserts of a refused
    // decimal are checked against the 1000.0 and the 2.
    if (d.folderType == 'D') f.range.d = {0.0, 1000.0, 2};
    // Written before the unmapped case is left, so the map has an entry for every folder field,
    // including the one without a group field.
    def->maps[0].entries[j] = {d.groupField, QVR_FIELD_NONE};
    // QVR_FIELD_NONE is no index, so the loop must move on before g.fields is addressed with it.
    if (d.groupField == QVR_FIELD_NONE) continue;
    QvrAppGroupField& gf = g.fields[d.groupField];
    std::snprintf(gf.name, sizeof gf.name, "%s", d.name);
    gf.type = d.groupType;
    gf.qual = d.qual;
    gf.stringLen = d.stringLen;
    gf.stringCase = d.stringCase;
    gf.mask = d.mask;
  }
  return def;
}

// One store request as the server read it, copied out so that the tests can look at it after the
// request is gone. A null application text is kept apart from an empty one by applicationNone.
struct Stored {
  int requests = 0;
  char kind = 0;
  uint8_t compression = 0;
  std::string account, application;
  bool applicationNone = false;
  double amount = 0;
  int32_t posted = 0;
  int16_t count = 0;
  int64_t big = 0;
  std::vector<uint8_t> data;
};

class DocStore : public RemoteHandle {
 protected:
  // The handler is installed before the folder is opened, so a request made during opening already
  // finds its answer. The definition stays reachable through def_, which lets a test alter a group
  // field after the folder is open.
  void SetUp() override {
    RemoteHandle::SetUp();
    // A skip in the base SetUp() only returns from that function, so it has to be asked for here
    // before the connection is used.
    if (IsSkipped()) return;
    serve([this](PeerConnection& c, QvrRequest& r) { answer(c, r); });
    def_ = folderDefinition();
    folder_ = openBuiltFolder(def_);
    ASSERT_NE(folder_, nullptr);
  }

  // Plays the server's side of one request. Named-query lists get a bare status, a delete gets
  // whatever deleteStatus_ holds, and anything else must be a store, which is recorded in stored_
  // and answered with a locator.
  void answer(PeerConnection& c, QvrRequest& r) {
    if (r.code == QVR_REQ_LIST_NAMED_QUERIES) {
      c.sendStatus(r.code);
      return;
    }
    if (r.code == QVR_REQ_DELETE_DOCUMENT) {
      deleted_ = r.args.doc.doc != nullptr ? r.args.doc.doc->docText : "";
      c.sendStatus(r.code, deleteStatus_);
      return;
    }
    ASSERT_EQ(r.code, QVR_REQ_STORE_DOCUMENT);
    Stored s;
    const QvrStoreArgs& a = r.args.store;
    // The names cross over: the request's compression member gives the kind ('L' or 'D' in the
    // tests), and its option member gives the application's document compression.
    s.kind = static_cast<char>(a.compression);
    s.compression = a.option;
    if (a.chain != nullptr && a.chain->doc.values != nullptr) {
      // The values stand in the order of the group's fields, not the folder's. Elsewhere has no
      // place among them, so Big, the seventh value typed, arrives as v[5].
      const QvrValue* v = a.chain->doc.values;
      s.account = v[0].s != nullptr ? v[0].s : "<none>";
      s.amount = v[1].d;
      s.posted = v[2].i;
      s.count = v[3].n;
      s.applicationNone = v[4].s == nullptr;
      s.application = v[4].s != nullptr ? v[4].s : "";
      s.big = v[5].b;
    }
    const bool streamed = a.more != 0;
    int pieces = 0;
    // Data follows in requests of its own until one of length 0. The client is sent a continue
    // after every second request, and the closing empty one counts too: with one piece of data the
    // empty request is the second, so its continue goes out before the loop ends.
    while (streamed) {
      QvrRequest d{};
      if (!c.readRequest(d)) break;
      const uint32_t length = d.args.store.dataLength;
      const auto* p = static_cast<const uint8_t*>(d.args.store.data);
      s.data.insert(s.data.end(), p, p + length);
      // The length and the bytes have been copied by now; d's data must not be touched after this.
      PeerConnection::freeRequest(d);
      if (++pieces % 2 == 0) c.sendStatus(QVR_REQ_CONTINUE);
      if (length == 0) break;
    }
    s.requests = 1;
    // Recorded before the reply goes out, so that the entry is in stored_ by the time the client's
    // call has its answer.
    stored_.push_back(s);
    QvrReply reply{};
    reply.code = QVR_REQ_STORE_DOCUMENT;
    std::strcpy(reply.args.locator.objName, "5FAA");
    c.sendReply(reply);
  }

  QvrResult store(std::vector<const char*> values, int32_t* field, uint8_t newDoc = 0, FILE* file = nullptr) {
    // QvrCs_StoreDoc() takes a bare array without a length, one entry for each folder field.
    // Padding with null lets a test list only the leading values, as {"A"} does for Account alone.
    values.resize(kFieldCount, nullptr);
    return QvrCs_StoreDoc(h_, folder_, "Invoices", "INV", values.data(), newDoc, file, field);
  }

  QvrFolderInfo* def_ = nullptr;
  QvrFolder* folder_ = nullptr;
  std::vector<Stored> stored_;
  std::string deleted_;
  int32_t deleteStatus_ = QVR_RC_OK;
};

TEST_F(DocStore, ValuesAreConvertedByTheGroupFieldsTypes) {
  // A number that is no field index, so any write to it would show.
  int32_t field = -7;
  ASSERT_EQ(store({"abc-12", "12.5", "1970-01-11", "-300", nullptr, "ignored", "123456789012"}, &field, 1).severity,
            QVR_SEV_OK);
  EXPECT_EQ(field, -7) << "untouched on success";
  ASSERT_EQ(stored_.size(), 1u);
  const Stored& s = stored_[0];
  EXPECT_EQ(s.kind, 'L') << "mode 'N': the request layer sends it as data it compresses";
  EXPECT_EQ(s.compression, 'O') << "the application's document compression";
  EXPECT_EQ(s.account, "ABC-12") << "STRING_CASE U";
  EXPECT_DOUBLE_EQ(s.amount, 12.5);
  EXPECT_EQ(s.posted, 11) << "day 1 is 1 January 1970";
  EXPECT_EQ(s.count, -300);
  EXPECT_EQ(s.application, "INV1") << "an application id left empty keeps the application's identifier";
  EXPECT_EQ(s.big, 123456789012LL);
  EXPECT_TRUE(s.data.empty());

  // Empty numbers are 0, an absent text stays absent, an empty application
  // id keeps the identifier, and a given one replaces it.
  ASSERT_EQ(store({nullptr, nullptr, "", "", "", nullptr, ""}, &field).severity, QVR_SEV_OK);
  // newDoc is 0 here by default, where the first store passed 1 and was sent as 'L'.
  EXPECT_EQ(stored_[1].kind, 'D');
  EXPECT_EQ(stored_[1].account, "<none>");
  EXPECT_EQ(stored_[1].posted, 0);
  EXPECT_EQ(stored_[1].application, "INV1");
  ASSERT_EQ(store({nullptr, nullptr, nullptr, nullptr, "OTHER"}, &field).severity, QVR_SEV_OK);
  EXPECT_EQ(stored_[2].application, "OTHER");
}

TEST_F(DocStore, AValueThatDoesNotFitNamesItsFieldAndNothingIsSent) {
  // In each case the values ahead of the bad one are acceptable, so the check gets as far as the
  // field meant. For example, 40000 is above 32767, the most a signed 16-bit number holds, and
  // NINECHARS has 9 characters for a length of 8. The expected field is the folder's index: 6 for
  // Big, although its group field is 5.
  struct Case {
    const char* what;
    std::vector<const char*> values;
    uint32_t reason;
    int32_t field;
  } cases[] = {
      {"text of STRING_LEN + 1", {"ABCDEFGHIJK"}, QVR_REASON_STORE_TOO_LONG, 0},
      {"not a decimal", {"A", "12.5x"}, QVR_REASON_STORE_NOT_DECIMAL, 1},
      {"not finite", {"A", "inf"}, QVR_REASON_STORE_NOT_DECIMAL, 1},
      {"no date", {"A", "1", "someday"}, QVR_REASON_STORE_NOT_DATE, 2},
      {"too big for 16 bits", {"A", "1", "", "40000"}, QVR_REASON_STORE_NOT_NUMBER, 3},
      {"characters left over", {"A", "1", "", "12a"}, QVR_REASON_STORE_NOT_NUMBER, 3},
      {"too big for 64 bits", {"A", "1", "", "", nullptr, nullptr, "99999999999999999999"},
       QVR_REASON_STORE_NOT_NUMBER, 6},
      {"application id too long", {"A", "1", "", "", "NINECHARS"}, QVR_REASON_STORE_TOO_LONG, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t field = -1;
    QvrResult r = store(c.values, &field);
    EXPECT_EQ(r.severity, QVR_SEV_ERROR);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(field, c.field);
  }
  EXPECT_TRUE(stored_.empty());

  // A text of exactly STRING_LEN is taken.
  int32_t field = -1;
  // Ten characters for a length of 10. This is the one store in the test that reaches the server,
  // which is why the count at the end is 1.
  EXPECT_EQ(store({"ABCDEFGHIJ"}, &field).severity, QVR_SEV_OK);

  // The inserts of a text too long: the value, the group field, STRING_LEN.
  QvrResult r = store({"ABCDEFGHIJK"}, &field);
  ASSERT_EQ(r.reason, QVR_REASON_STORE_TOO_LONG);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.inserts[0].value), "ABCDEFGHIJK");
  EXPECT_STREQ(reinterpret_cast<const char*>(r.inserts[1].value), "Account");
  // An insert's type tells how to read its value: a number sits in the value itself, while texts
  // and doubles are reached through it as a pointer.
  EXPECT_EQ(r.inserts[2].type, static_cast<uint32_t>(QVR_INSERT_NUMBER));
  EXPECT_EQ(r.inserts[2].value, 10u);
  EXPECT_EQ(r.inserts[3].value, 0u) << "the list ends";
  // ... of a decimal that does not read: the value, the field, MIN, MAX, decimals.
  r = store({"A", "1,5"}, &field);
  ASSERT_EQ(r.reason, QVR_REASON_STORE_NOT_DECIMAL);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.inserts[0].value), "1,5");
  EXPECT_EQ(r.inserts[2].type, static_cast<uint32_t>(QVR_INSERT_DOUBLE_PTR));
  EXPECT_DOUBLE_EQ(*reinterpret_cast<const double*>(r.inserts[3].value), 1000.0);
  EXPECT_EQ(r.inserts[4].value, 2u);

  // A group field of a type that cannot be stored.
  def_->groups[0].fields[3].type = 'X';
  r = store({"A", "1"}, &field);
  EXPECT_EQ(r.reason, QVR_REASON_STORE_FIELD_TYPE);
  EXPECT_EQ(field, 3);
  EXPECT_EQ(stored_.size(), 1u);
}

TEST_F(DocStore, UnknownGroupOrApplication) {
  // All values are null, so the error can only come from looking up the names. Both lookups heed
  // case: "invoices" and "inv" differ from the defined names in nothing else. The field pointer
  // may be null as well.
  const char* none[kFieldCount] = {};
  QvrResult r = QvrCs_StoreDoc(h_, folder_, "invoices", "INV", none, 0, nullptr, nullptr);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_STORE_NO_GROUP);
  r = QvrCs_StoreDoc(h_, folder_, "Invoices", "inv", none, 0, nullptr, nullptr);
  EXPECT_EQ(r.reason, QVR_REASON_STORE_NO_APP);
}

TEST_F(DocStore, AFileGoesInPiecesAndIsLeftAtItsStart) {
  TempDir dir;
  const std::string path = (dir.path() / "doc.bin").string();
  std::vector<uint8_t> content(32000 * 2);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
  FILE* file = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
  int32_t field = -1;
  // The writing above left the position at the end of the 64000 bytes, and nothing rewinds it
  // here, so the full content can arrive only if the store goes back to the start itself.
  ASSERT_EQ(store({"A"}, &field, 0, file).severity, QVR_SEV_OK);
  ASSERT_EQ(stored_.size(), 1u);
  EXPECT_EQ(stored_[0].data, content);
  EXPECT_EQ(std::ftell(file), 0L) << "back at the start for a second reading";
  std::fclose(file);
}

TEST_F(DocStore, DeleteFreesTheHitOnlyWhenTheServerDeleted) {
  // Static so that the hook, a lambda without captures, can reach it. It outlives the test body,
  // hence the clear() before use.
  static std::vector<QvrHit*> freed;
  freed.clear();
  QvrCs_SetHitFreedHook([](QvrHit* hit) { freed.push_back(hit); });
  QvrAppGroupInfo& group = def_->groups[0];
  QvrHit* hit = makeHit(&group, &group.apps[0], "DOC9");
  ASSERT_NE(hit, nullptr);
  // The same hit goes through two failed deletes before the one that succeeds, so it has to stay
  // usable after each failure.
  deleteStatus_ = QVR_RC_REFUSED;
  QvrResult r = QvrCs_DeleteDoc(h_, folder_, hit);
  EXPECT_EQ(r.severity, QVR_SEV_REFUSED);
  EXPECT_EQ(deleted_, "DOC9");
  EXPECT_TRUE(freed.empty()) << "the hit stays on failure";
  deleteStatus_ = QVR_RC_SERVER_FAILURE;
  EXPECT_EQ(QvrCs_DeleteDoc(h_, folder_, hit).reason, QVR_REASON_DELETE_FAILED);
  deleteStatus_ = QVR_RC_OK;
  ASSERT_EQ(QvrCs_DeleteDoc(h_, folder_, hit).severity, QVR_SEV_OK);
  // Only the pointer's value is compared; the hit itself must not be read any more.
  EXPECT_EQ(freed, std::vector<QvrHit*>{hit}) << "freed (the sanitizer build sees it go)";
  // Taken out again so that hits freed later do not end up in this test's list.
  QvrCs_SetHitFreedHook(nullptr);
}

}  // namespace
}  // namespace ostrell::test
