// The named queries of an open folder: listing, loading into a criteria
// block, and saving and deleting by the folder's flag byte, against the
// scripted server.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_queries.h"
#include "tests/tav/cs/api/print_fixture.h"

namespace ostrell::test {
namespace {

using peer::PeerConnection;

// Three text fields over one group; fields 0 and 2 are query fields.
QvrFolderInfo* folderDefinition(uint16_t flags) {
  // calloc leaves whatever is not set below at zero or null, so only the parts that the named
  // queries need are filled in.
  auto* def = static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
  def->fid = 4100;
  std::strcpy(def->name, "Queries");
  // These flags decide in each test whether named queries are used at all and which kinds may be
  // saved or deleted.
  def->perm.perms = flags;
  def->fieldCount = 3;
  def->fields = static_cast<QvrFolderField*>(std::calloc(3, sizeof(QvrFolderField)));
  def->groupCount = 1;
  def->groups = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
  def->maps = static_cast<QvrFolderGroupMaps*>(std::calloc(1, sizeof(QvrFolderGroupMaps)));
  QvrAppGroupInfo& g = def->groups[0];
  g.agid = 5100;
  std::strcpy(g.name, "Letters");
  g.fieldCount = 3;
  g.fields = static_cast<QvrAppGroupField*>(std::calloc(3, sizeof(QvrAppGroupField)));
  def->maps[0].count = 3;
  def->maps[0].entries = static_cast<QvrFolderFieldMap*>(std::calloc(3, sizeof(QvrFolderFieldMap)));
  // Indexed by field: F0 gets place 1, F2 place 2, and the 0 of F1 keeps it out of the query
  // fields. The load and save tests rely on that gap.
  const uint16_t queryOrder[3] = {1, 0, 2};
  for (uint16_t j = 0; j < 3; ++j) {
    QvrFolderField& f = def->fields[j];
    std::snprintf(f.name, sizeof f.name, "F%u", j);
    f.type = 'S';
    f.mapType = 1;
    f.queryOrder = queryOrder[j];
    f.ops = QVR_OP_EQ | QVR_OP_BETWEEN;
    f.defOp = QVR_OP_EQ;
    g.fields[j].type = 'S';
    g.fields[j].stringLen = 20;
    // Folder field j maps to the group's field j, with no second field behind it.
    def->maps[0].entries[j] = {j, QVR_FIELD_NONE};
  }
  return def;
}

// What one save or delete carried. Name and criteria are copied into strings, so a test can
// compare them after the handler has returned.
struct Sent {
  uint32_t code;
  uint32_t owner;
  uint32_t fid;
  std::string name;
  std::string criteria;
};

class NamedQueries : public RemoteHandle {
 protected:
  // Opens the folder with the flags; the server lists a public and a private
  // query and records what the saves and deletes carry.
  void open(uint16_t flags) {
    serve([this](PeerConnection& c, QvrRequest& r) {
      if (r.code == QVR_REQ_LIST_NAMED_QUERIES) {
        // Owner 0 makes "Open items" public, and the nonzero owner 77 makes "Mine" private. A
        // private query saved later is sent with owner 77 as well.
        const std::pair<uint32_t, const char*> listed[] = {
            {0, "Open items"}, {77, "Mine"}};
        for (auto [owner, name] : listed) {
          QvrNamedQuery q{};
          q.ownerId = owner;
          q.folderId = 4100;
          std::strcpy(q.name, name);
          // Each line is field=operator, then two values, each ended by a tab. The lines run from
          // field 2 down to 0, so a loader has to go by the key and not by the line's position.
          // 1024 is BETWEEN and 1 is EQ; field 2 has a second value, Y, that EQ must not load, and
          // field 1 has a value although it is no query field.
          const std::string text = std::string("[") + name + "]\n2=1\tX\tY\t\n1=1\tB\t\t\n0=1024\tA\tZZ\t\n";
          // The reply's field is not const, hence the cast. The text lives until the end of this
          // pass, after the reply has been sent.
          q.criteria = const_cast<char*>(text.c_str());
          QvrReply reply{};
          reply.code = r.code;
          reply.args.namedQuery = &q;
          c.sendReply(reply);
        }
        // A status closes the list after the single replies. Returning here keeps list requests
        // out of sent_, so the tests count saves and deletes only.
        c.sendStatus(r.code);
        return;
      }
      Sent s{r.code, 0, 0, {}, {}};
      if (r.code == QVR_REQ_DELETE_NAMED_QUERY) {
        // The delete request carries no query record: id1 is the owner and id2 the folder.
        s.owner = r.args.deleteNamedQuery.id1;
        s.fid = r.args.deleteNamedQuery.id2;
        s.name = r.args.deleteNamedQuery.name;
      } else {
        const QvrNamedQuery* q = r.args.namedQuery.query;
        // Adds and updates both come here with a full query record. A null criteria becomes an
        // empty text, because a std::string must not be built from null.
        s = {r.code, q->ownerId, q->folderId, q->name, q->criteria != nullptr ? q->criteria : ""};
      }
      {
        std::lock_guard guard(lock_);
        sent_.push_back(s);
      }
      // The request is recorded before it is answered, so one that status_ makes fail still counts
      // in sent_.
      c.sendStatus(r.code, status_);
    });
    // The handler is set up first because the folder's queries are requested from the server.
    folder_ = openBuiltFolder(folderDefinition(flags));
    ASSERT_NE(folder_, nullptr);
  }
  std::vector<std::string> listed() {
    std::vector<QvrQueryName> names(static_cast<size_t>(QvrCs_GetNamedQueryCount(folder_)));
    QvrCs_ListNamedQueries(folder_, names.data());
    std::vector<std::string> out;
    for (const QvrQueryName& n : names) out.push_back(std::string(n.name) + (n.isPublic ? "(pub)" : ""));
    return out;
  }
  // Values are compared by their length and not up to a terminator.
  static std::string value(const char* v, int32_t length) { return std::string(v, static_cast<size_t>(length)); }

  QvrFolder* folder_ = nullptr;
  std::vector<Sent> sent_;
  int32_t status_ = QVR_RC_OK;
};

TEST_F(NamedQueries, FlagsCountsAndLoadingByOperator) {
  open(QVR_FOLDER_NAMED_QUERIES | QVR_FOLDER_PRIVATE_QUERIES);
  EXPECT_EQ(QvrCs_FolderUsesNamedQueries(folder_), 1);
  EXPECT_EQ(QvrCs_FolderMayEditPublicQueries(folder_), 0);
  EXPECT_EQ(QvrCs_FolderMayEditPrivateQueries(folder_), 1);
  // One of the two edit flags is enough here: private editing is allowed and public editing is
  // not.
  EXPECT_EQ(QvrCs_FolderMayEditQueries(folder_), 1);
  EXPECT_EQ(QvrCs_GetNamedQueryCount(folder_), 2);
  EXPECT_EQ(QvrCs_GetPublicQueryCount(folder_), 1);
  EXPECT_EQ(QvrCs_GetPrivateQueryCount(folder_), 1);
  EXPECT_EQ(listed(), (std::vector<std::string>{"Open items(pub)", "Mine"}));

  QvrQueryCriteria block{};
  const QvrQueryName openItems{"Open items", 1};
  ASSERT_EQ(QvrCs_LoadNamedQuery(folder_, &openItems, &block), 1);
  EXPECT_STREQ(block.name, "Open items");
  EXPECT_EQ(block.isPublic, 1);
  // BETWEEN loads both values.
  EXPECT_EQ(block.fields[0].op, QVR_OP_BETWEEN);
  // Both values come from the last line of the text, "0=1024", A, ZZ.
  EXPECT_EQ(value(block.fields[0].value1, block.fields[0].length1), "A");
  EXPECT_EQ(value(block.fields[0].value2, block.fields[0].length2), "ZZ");
  // EQ keeps the second value empty though the text holds one.
  EXPECT_EQ(block.fields[2].op, QVR_OP_EQ);
  EXPECT_EQ(value(block.fields[2].value1, block.fields[2].length1), "X");
  EXPECT_EQ(block.fields[2].length2, 0);
  // Field 1 is no query field: it keeps the empty criterion.
  EXPECT_EQ(block.fields[1].op, QVR_OP_EQ);
  EXPECT_EQ(block.fields[1].length1, 0);

  // The ownership must match, and names compare with case.
  const QvrQueryName wrongKind{"Open items", 0};
  // Differs from the stored name only in its first letter, while the ownership is right, so case
  // alone makes the load fail.
  const QvrQueryName wrongCase{"open items", 1};
  EXPECT_EQ(QvrCs_LoadNamedQuery(folder_, &wrongKind, &block), 0);
  EXPECT_EQ(QvrCs_LoadNamedQuery(folder_, &wrongCase, &block), 0);
}

// The scripted server would list "Mine" here too, and private editing is allowed. The missing
// named-queries flag alone makes the load return 0.
TEST_F(NamedQueries, AFolderWithoutNamedQueriesLoadsNone) {
  open(QVR_FOLDER_PRIVATE_QUERIES);
  QvrQueryCriteria block{};
  const QvrQueryName mine{"Mine", 0};
  EXPECT_EQ(QvrCs_LoadNamedQuery(folder_, &mine, &block), 0);
}

// Refusals are decided before anything is sent: after three refused calls the server has recorded
// nothing and both queries are still listed.
TEST_F(NamedQueries, SavesAndDeletesFollowTheFlagByte) {
  open(QVR_FOLDER_NAMED_QUERIES | QVR_FOLDER_PRIVATE_QUERIES);
  QvrQueryCriteria block{};
  std::strcpy(block.name, "Shared");
  block.isPublic = 1;
  // Public needs 0x20: only 0x40 is set.
  QvrResult r = QvrCs_SaveNamedQuery(h_, folder_, &block);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_NAMED_QUERY_REFUSED);
  const QvrQueryName openItems{"Open items", 1};
  r = QvrCs_DeleteNamedQuery(h_, folder_, &openItems);
  EXPECT_EQ(r.reason, QVR_REASON_NAMED_QUERY_REFUSED);
  // Private deletes are allowed in this folder, so here it is the unknown name that is refused,
  // with the same reason as a missing permission.
  const QvrQueryName missing{"Nothing", 0};
  EXPECT_EQ(QvrCs_DeleteNamedQuery(h_, folder_, &missing).reason, QVR_REASON_NAMED_QUERY_REFUSED);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(QvrCs_GetNamedQueryCount(folder_), 2);
}

// One criteria block goes through three saves: a new name is added, a known name is updated, and
// an update that the server fails is dropped. All three edit flags are set so that permissions
// play no part.
TEST_F(NamedQueries, ANewQueryIsAddedAndAnExistingOneUpdatedWithoutInjection) {
  open(QVR_FOLDER_NAMED_QUERIES | QVR_FOLDER_PRIVATE_QUERIES | QVR_FOLDER_PUBLIC_QUERIES);
  QvrQueryCriteria block{};
  std::strcpy(block.name, "Late");
  block.isPublic = 0;
  // A value that tries to end its criterion, start a key and a section.
  const char evil[] = "a\tb\n9=1\tX\t\t\n[Other]\nk=v";
  // sizeof counts the terminator, so 1 is taken off and 23 characters are passed. Each tab or line
  // break becomes one blank, which leaves the stored value at 23 characters too.
  block.fields[0] = {QVR_OP_BETWEEN, evil, "Z\r\n", static_cast<int32_t>(sizeof evil - 1), 3};
  block.fields[1] = {QVR_OP_EQ, "never", nullptr, 5, 0};  // no query field: not stored
  // EQ takes one value, so "ignored" is dropped although its length is given; the line becomes
  // "2=1", X and an empty second value.
  block.fields[2] = {QVR_OP_EQ, "X", "ignored", 1, 7};
  ASSERT_EQ(QvrCs_SaveNamedQuery(h_, folder_, &block).severity, QVR_SEV_OK);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].code, QVR_REQ_ADD_NAMED_QUERY);
  EXPECT_EQ(sent_[0].owner, 77u);
  EXPECT_EQ(sent_[0].fid, 4100u);
  EXPECT_EQ(sent_[0].name, "Late");
  // The lines go from the highest field to the lowest. Field 1 still gets its line, with EQ and
  // two empty values, in place of "never".
  EXPECT_EQ(sent_[0].criteria,
            "[Late]\n2=1\tX\t\t\n1=1\t\t\t\n0=1024\ta b 9=1 X   [Other] k=v\tZ  \t\n")
      << "one line per field, the value's tabs and line breaks as blanks";
  EXPECT_EQ(QvrCs_GetNamedQueryCount(folder_), 3);
  // The private ones are now "Mine" and "Late".
  EXPECT_EQ(QvrCs_GetPrivateQueryCount(folder_), 2);
  // A new query is put at the end of the list.
  EXPECT_EQ(listed().back(), "Late");

  // Loading it back gives the values as stored.
  QvrQueryCriteria loaded{};
  const QvrQueryName late{"Late", 0};
  ASSERT_EQ(QvrCs_LoadNamedQuery(folder_, &late, &loaded), 1);
  EXPECT_EQ(value(loaded.fields[0].value1, loaded.fields[0].length1), "a b 9=1 X   [Other] k=v");
  EXPECT_EQ(value(loaded.fields[0].value2, loaded.fields[0].length2), "Z  ");

  // Saving the same name and ownership updates, with the stored owner.
  std::strcpy(block.name, "Open items");
  // Name and ownership together find the stored query. With isPublic at 0 the name "Open items"
  // would match nothing and be added as a private query.
  block.isPublic = 1;
  block.fields[0] = {QVR_OP_EQ, "Q", nullptr, 1, 0};
  ASSERT_EQ(QvrCs_SaveNamedQuery(h_, folder_, &block).severity, QVR_SEV_OK);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1].code, QVR_REQ_UPDATE_NAMED_QUERY);
  // The owner sent is the stored 0 of the public query, not the 77 used for "Late".
  EXPECT_EQ(sent_[1].owner, 0u);
  EXPECT_EQ(QvrCs_GetNamedQueryCount(folder_), 3);
  const QvrQueryName openItems{"Open items", 1};
  ASSERT_EQ(QvrCs_LoadNamedQuery(folder_, &openItems, &loaded), 1);
  EXPECT_EQ(value(loaded.fields[0].value1, loaded.fields[0].length1), "Q");

  // A refused update leaves the text as it was.
  status_ = QVR_RC_SERVER_FAILURE;
  block.fields[0] = {QVR_OP_EQ, "R", nullptr, 1, 0};
  QvrResult r = QvrCs_SaveNamedQuery(h_, folder_, &block);
  EXPECT_EQ(r.reason, QVR_REASON_NAMED_QUERY_UPDATE_FAILED);
  // Still "Q" and not "R": the text in the folder changes only once the server has accepted the
  // update.
  ASSERT_EQ(QvrCs_LoadNamedQuery(folder_, &openItems, &loaded), 1);
  EXPECT_EQ(value(loaded.fields[0].value1, loaded.fields[0].length1), "Q");
}

TEST_F(NamedQueries, ADeletedQueryIsSkippedButItsListedNameStaysReadable) {
  open(QVR_FOLDER_NAMED_QUERIES | QVR_FOLDER_PRIVATE_QUERIES);
  // Taken before the delete, with room for the two queries listed, so that the last check can read
  // a name whose query is gone.
  std::vector<QvrQueryName> names(2);
  QvrCs_ListNamedQueries(folder_, names.data());
  const QvrQueryName mine{"Mine", 0};
  status_ = QVR_RC_SERVER_FAILURE;
  EXPECT_EQ(QvrCs_DeleteNamedQuery(h_, folder_, &mine).reason, QVR_REASON_NAMED_QUERY_UPDATE_FAILED);
  EXPECT_EQ(QvrCs_GetNamedQueryCount(folder_), 2) << "the list is unchanged on failure";
  status_ = QVR_RC_OK;
  ASSERT_EQ(QvrCs_DeleteNamedQuery(h_, folder_, &mine).severity, QVR_SEV_OK);
  // The failed delete was recorded too, so the successful one is at index 1.
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1].code, QVR_REQ_DELETE_NAMED_QUERY);
  EXPECT_EQ(sent_[1].owner, 77u);
  EXPECT_EQ(sent_[1].fid, 4100u);
  EXPECT_EQ(sent_[1].name, "Mine");
  EXPECT_EQ(QvrCs_GetNamedQueryCount(folder_), 1);
  EXPECT_EQ(QvrCs_GetPrivateQueryCount(folder_), 0);
  EXPECT_EQ(listed(), std::vector<std::string>{"Open items(pub)"});
  QvrQueryCriteria block{};
  // Loading passes over the deleted query just as the counts and the list do.
  EXPECT_EQ(QvrCs_LoadNamedQuery(folder_, &mine, &block), 0);
  EXPECT_STREQ(names[1].name, "Mine") << "the name listed before stays readable";
}

}  // namespace
}  // namespace ostrell::test
