// Storage set and node writers, the counters of the system table and the
// system parameters, read back with the local archive's own readers.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tav/cs/admin/admin_fixture.h"

namespace ostrell::test {
namespace {

// Drives the storage and system writers on a prepared archive and compares both their return codes
// and what the tables hold afterwards. A test fills a record, hands it to a QvrLocal_ call inside
// the fixture's local(), then looks at one key with value() or at a whole table with read().
// StorageWriters repeats its tests on two archive sources, while Catalogue opens one. set() edits
// a table behind the writers' back, with nullptr to take a key or section away. Steps within a
// test build on each other: a set is added before its node, and counters move on with each
// successful call.
QvrStorageSetInfo makeSet(uint32_t sid, const char* name, char loadType = 'F') {
  QvrStorageSetInfo s{};
  s.sid = sid;
  // The record starts zeroed, so copying at most one byte less than the field leaves a terminating
  // zero even for a name that is too long.
  std::strncpy(s.name, name, sizeof s.name - 1);
  std::strcpy(s.description, "A set");
  s.loadType = loadType;
  return s;
}

// SetsAndNodesReadBack compares the logon, status and secNid set here with literals of its own, so
// a change to one of them has to be made there too.
QvrStorageNodeInfo makeNode(int16_t nid, const char* name) {
  QvrStorageNodeInfo n{};
  n.nid = nid;
  std::strncpy(n.name, name, sizeof n.name - 1);
  std::strcpy(n.description, "Disc");
  std::strcpy(n.logon, "VOL1");
  std::strcpy(n.server, "LOCAL");
  n.status = 0x06;
  n.secNid = 3;
  return n;
}

class StorageWriters : public AdminArchiveTest, public ::testing::WithParamInterface<Source> {
 protected:
  void SetUp() override {
    AdminArchiveTest::SetUp();
    openFrom(GetParam());
  }
  // Collects the sids in list order. The walk stops at the first code other than QVR_RC_OK, and
  // local() gets QVR_RC_OK either way, so the caller judges by the sids alone.
  std::vector<uint32_t> sets() {
    std::vector<uint32_t> sids;
    local([&] {
      QvrStorageSetInfo s{};
      QvrReqRc rc = QvrLocal_FirstStorageSet(session(), &s);
      while (rc == QVR_RC_OK) {
        sids.push_back(s.sid);
        // The same record is filled again by the next call, so what the reader attached to it is
        // released first, once the sid has been copied out.
        QvrXdr_Free(QvrXdr_StorageSetInfo, &s);
        rc = QvrLocal_NextStorageSet(session(), &s);
      }
      return QVR_RC_OK;
    });
    return sids;
  }
};

TEST_P(StorageWriters, SetsAndNodesReadBack) {
  QvrStorageSetInfo set = makeSet(0, "Archive two", 'L');
  ASSERT_EQ(local([&] { return QvrLocal_NewStorageSetId(session(), &set); }), 0);
  EXPECT_EQ(set.sid, 9000u);  // the shared object id counter of the standard catalogue
  ASSERT_EQ(local([&] { return QvrLocal_AddStorageSet(session(), &set); }), 0);
  EXPECT_EQ(sets(), (std::vector<uint32_t>{100, 9000}));
  // The load type is stored as the decimal code of its character: 'L' is 76.
  EXPECT_EQ(value("ss", "9000", "LOAD_TYPE"), "76");

  // The same name in another case: a duplicate on add, the set's own name on update.
  QvrStorageSetInfo twin = makeSet(9001, "ARCHIVE TWO");
  EXPECT_EQ(local([&] { return QvrLocal_AddStorageSet(session(), &twin); }), QVR_LOCAL_RC_EXISTS);
  // Set 9000 already holds this name in other capitals. The update of set 100 still returns 0 and
  // stores the new spelling, where the add above was answered with QVR_LOCAL_RC_EXISTS.
  QvrStorageSetInfo renamed = makeSet(100, "archive two");
  EXPECT_EQ(local([&] { return QvrLocal_UpdateStorageSet(session(), &renamed); }), 0);
  EXPECT_EQ(value("ss", "100", "NAME"), "archive two");
  EXPECT_EQ(local([&] { return QvrLocal_AddStorageSet(session(), &set); }), QVR_LOCAL_RC_EXISTS);

  int16_t nid = 0;
  ASSERT_EQ(local([&] { return QvrLocal_NewNodeId(session(), &nid); }), 0);
  QvrStorageNodeInfo node = makeNode(nid, "DISC.2");
  ASSERT_EQ(local([&] { return QvrLocal_AddStorageNode(session(), 9000, &node); }), 0);
  // A node that is already there gives QVR_RC_FAILURE, not the QVR_LOCAL_RC_EXISTS that a repeated
  // set gives.
  EXPECT_EQ(local([&] { return QvrLocal_AddStorageNode(session(), 9000, &node); }), QVR_RC_FAILURE);
  QvrStorageSetInfo back{};
  ASSERT_EQ(local([&] { return QvrLocal_ListStorageSets(9000, 1, 1, &back); }), 0);
  EXPECT_STREQ(back.name, "Archive two");
  EXPECT_EQ(back.loadType, 'L');
  ASSERT_EQ(back.nodeCount, 1);
  EXPECT_EQ(back.nodes[0].nid, nid);
  EXPECT_STREQ(back.nodes[0].name, "DISC.2");
  EXPECT_STREQ(back.nodes[0].logon, "VOL1");
  EXPECT_EQ(back.nodes[0].status, 0x06u);
  EXPECT_EQ(back.nodes[0].secNid, 3);
  QvrXdr_Free(QvrXdr_StorageSetInfo, &back);

  std::strcpy(node.description, "Moved");
  ASSERT_EQ(local([&] { return QvrLocal_UpdateStorageNode(session(), 9000, &node); }), 0);
  QvrStorageNodeInfo one{};
  ASSERT_EQ(local([&] { return QvrLocal_ReadStorageNode(9000, nid, &one); }), 0);
  EXPECT_STREQ(one.description, "Moved");
  // The update rewrote the node in place, so the count kept in the set's own section stays at 1.
  EXPECT_EQ(value("ss", "9000", "NODE_NUM"), "1");

  // Removing the only node leaves an empty list and a count of 0.
  ASSERT_EQ(local([&] { return QvrLocal_DeleteStorageNodes(session(), 9000, nid); }), 0);
  // An empty text means the key is still there with nothing in it; a key or section that is gone
  // reads as "<missing>", as the node's own section does below.
  EXPECT_EQ(value("ss", "9000", "STORAGE_NODES"), "");
  EXPECT_EQ(value("ss", "9000", "NODE_NUM"), "0");
  EXPECT_EQ(value("snode", "9000|" + std::to_string(nid), "NAME"), "<missing>");
  EXPECT_EQ(local([&] { return QvrLocal_DeleteStorageNodes(session(), 9000, nid); }), QVR_RC_FAILURE);

  ASSERT_EQ(local([&] { return QvrLocal_DeleteStorageSet(session(), 9000); }), 0);
  EXPECT_EQ(sets(), std::vector<uint32_t>{100});
  // A set that is gone answers QVR_RC_NOT_FOUND, while a node that is gone answered QVR_RC_FAILURE
  // above. Callers that tell the two apart depend on this.
  EXPECT_EQ(local([&] { return QvrLocal_DeleteStorageSet(session(), 9000); }), QVR_RC_NOT_FOUND);
}

TEST_P(StorageWriters, ASetInUseIsCheckedBeforeAnythingGoes) {
  // The standard catalogue's application groups keep their documents in set 100.
  const std::string ss = read("ss"), snode = read("snode");
  // Node id 0 stands for all nodes of the set: once the groups have moved away, the same call
  // brings NODE_NUM down to 0.
  EXPECT_EQ(local([&] { return QvrLocal_DeleteStorageNodes(session(), 100, 0); }), QVR_LOCAL_RC_EXISTS);
  EXPECT_EQ(local([&] { return QvrLocal_DeleteStorageSet(session(), 100); }), QVR_LOCAL_RC_EXISTS);
  // Comparing the full table text shows that the refused calls changed nothing at all, not just
  // the keys one would think of.
  EXPECT_EQ(read("ss"), ss);
  EXPECT_EQ(read("snode"), snode);

  // Once no group names it, its nodes and then the set go.
  for (const char* agid : {"5001", "5002", "5003"}) set("ag", agid, "SID", "7");
  ASSERT_EQ(local([&] { return QvrLocal_DeleteStorageNodes(session(), 100, 0); }), 0);
  EXPECT_EQ(value("ss", "100", "NODE_NUM"), "0");
  EXPECT_EQ(value("snode", "100|1", "NAME"), "<missing>");
  ASSERT_EQ(local([&] { return QvrLocal_DeleteStorageSet(session(), 100); }), 0);
  EXPECT_EQ(value("ss", "STORAGE_SETS", "STORAGE_SETS"), "");
  // A group without SID makes the check fail.
  set("ag", "5002", "SID", nullptr);
  // With no SID to compare, the check cannot tell whether group 5002 uses the set, so it reports a
  // failure and not that the set is free.
  EXPECT_EQ(local([&] { return QvrLocal_CheckStorageSetFree(session(), 100); }), QVR_RC_FAILURE);
}

TEST_P(StorageWriters, UpdatingWithoutASetListFails) {
  set("ss", "STORAGE_SETS", nullptr, nullptr);
  QvrStorageSetInfo s = makeSet(100, "Local");
  EXPECT_EQ(local([&] { return QvrLocal_UpdateStorageSet(session(), &s); }), QVR_RC_FAILURE);
  // The groups still name set 100, and that answer comes back even though the set list is gone.
  EXPECT_EQ(local([&] { return QvrLocal_DeleteStorageSet(session(), 100); }), QVR_LOCAL_RC_EXISTS);
  // An add starts the list anew.
  QvrStorageSetInfo fresh = makeSet(300, "Fresh");
  EXPECT_EQ(local([&] { return QvrLocal_AddStorageSet(session(), &fresh); }), 0);
  // Only the added sid is listed; set 100 is not gathered back into the new list.
  EXPECT_EQ(value("ss", "STORAGE_SETS", "STORAGE_SETS"), "300");
}

TEST_P(StorageWriters, LineBreaksAreRefusedBeforeAnyWrite) {
  const std::string ss = read("ss"), snode = read("snode");
  QvrStorageSetInfo s = makeSet(400, "Two\nlines");
  EXPECT_EQ(local([&] { return QvrLocal_AddStorageSet(session(), &s); }), QVR_RC_FAILURE);
  QvrStorageNodeInfo n = makeNode(40, "DISC.4");
  // Written as it stands, the part after the line break would become a STATUS line of its own in
  // the node's section. Set 100 exists, so it is the text that gets the node refused.
  std::strcpy(n.server, "host\r\nSTATUS=0");
  EXPECT_EQ(local([&] { return QvrLocal_AddStorageNode(session(), 100, &n); }), QVR_RC_FAILURE);
  EXPECT_EQ(read("ss"), ss);
  EXPECT_EQ(read("snode"), snode);
}

INSTANTIATE_TEST_SUITE_P(Archives, StorageWriters, ::testing::Values(Source::Fixture, Source::Sample),
                         [](const auto& info) { return info.param == Source::Fixture ? "Fixture" : "Sample"; });

class Catalogue : public AdminArchiveTest {
 protected:
  void SetUp() override {
    AdminArchiveTest::SetUp();
    open();
  }
};

TEST_F(Catalogue, TheTwoHundredFiftySeventhSetIsRefused) {
  // 255 more sets beside set 100, written as the writer writes them.
  std::string list = "100", sections;
  // The sids 1001 to 1255 are 255 sets; with set 100 the list holds 256, the most the writer
  // accepts.
  for (int sid = 1001; sid < 1256; ++sid) {
    list += "," + std::to_string(sid);
    sections += "[" + std::to_string(sid) + "]\nNAME=\"Set " + std::to_string(sid) + "\"\nLOAD_TYPE=\"70\"\n";
  }
  {
    // The stream lives in its own block so that it is closed, and the sections are on disk, before
    // the list is changed and the table read again.
    std::ofstream out(table("ss"), std::ios::app);
    out << sections;
  }
  set("ss", "STORAGE_SETS", "STORAGE_SETS", list.c_str());
  // Reading the last section proves that the appended text is well formed; otherwise the refusal
  // below could have another cause.
  EXPECT_EQ(value("ss", "1255", "NAME"), "Set 1255");
  const std::string before = read("ss");
  QvrStorageSetInfo last = makeSet(2000, "One too many");
  EXPECT_EQ(local([&] { return QvrLocal_AddStorageSet(session(), &last); }), QVR_RC_FAILURE);
  EXPECT_EQ(read("ss"), before);
  // An update of one of the 256 is still fine.
  QvrStorageSetInfo again = makeSet(1001, "Renamed");
  EXPECT_EQ(local([&] { return QvrLocal_UpdateStorageSet(session(), &again); }), 0);
}

TEST_F(Catalogue, NodeIdsAreSixteenBit) {
  set("system", "SYSTEM", "NID", "32767");
  int16_t nid = 0;
  ASSERT_EQ(local([&] { return QvrLocal_NewNodeId(session(), &nid); }), 0);
  EXPECT_EQ(nid, 32767);
  // The call hands out the stored number and stores the next one: 32767 is given out, and adding 1
  // wraps to -32768, which the following call hands out in turn.
  EXPECT_EQ(value("system", "SYSTEM", "NID"), "-32768");
  ASSERT_EQ(local([&] { return QvrLocal_NewNodeId(session(), &nid); }), 0);
  EXPECT_EQ(nid, -32768);
  set("system", "SYSTEM", "NID", nullptr);
  EXPECT_EQ(local([&] { return QvrLocal_NewNodeId(session(), &nid); }), QVR_RC_FAILURE);
}

TEST_F(Catalogue, ObjectIdsShareOneCounter) {
  QvrFolderInfo folder{};
  QvrPrinterInfo printer{};
  QvrAppGroupInfo group{};
  QvrAppInfo app{};
  ASSERT_EQ(local([&] { return QvrLocal_NewFolderId(session(), &folder); }), 0);
  ASSERT_EQ(local([&] { return QvrLocal_NewPrinterId(session(), &printer); }), 0);
  ASSERT_EQ(local([&] { return QvrLocal_NewApplGroupId(session(), &group); }), 0);
  ASSERT_EQ(local([&] { return QvrLocal_NewApplicationId(session(), &app); }), 0);
  EXPECT_EQ(std::vector<uint32_t>({folder.fid, printer.pid, group.agid, app.aid}),
            (std::vector<uint32_t>{9000, 9001, 9002, 9003}));
  set("system", "SYSTEM", "ID", nullptr);
  // A value other than 0 is put in first, so that the 0 found afterwards must come from the failed
  // call clearing the field.
  folder.fid = 77;
  EXPECT_EQ(local([&] { return QvrLocal_NewFolderId(session(), &folder); }), QVR_RC_FAILURE);
  EXPECT_EQ(folder.fid, 0u);
}

TEST_F(Catalogue, InternalGroupNamesAreNeverHandedOutTwice) {
  // Each row gives the counter before the call, the expected code and name, and the counter after
  // it.
  struct Case {
    const char* stored;
    const char* held;  // an AGID_NAME given to group 5003 first, or nullptr
    QvrReqRc rc;
    const char* name;
    const char* next;
  };
  // The standard groups hold AAA, AAB and AAC. The last character is never counted.
  const Case cases[] = {
      {"AAZ", nullptr, 0, "AAZ", "BAZ"},     {"ZAZ", nullptr, 0, "ZAZ", "ABZ"},
      {"ZZQ", nullptr, 0, "ZZQ", "ZZQ"},     {"ZZQ", "ZZQ", QVR_RC_FAILURE, "", "ZZQ"},
      {"AAA", nullptr, 0, "BAA", "CAA"},     {"YZB", "YZB", 0, "ZZB", "ZZB"},
      {"Q", nullptr, 0, "Q", "Q"},           {"Q", "Q", QVR_RC_FAILURE, "", "Q"},
  };
  // Counting runs from the left. AAZ is handed out and BAZ stored; after ZAZ the first letter
  // wraps and carries, giving ABZ. A name that is taken is passed over: AAA leads to BAA, with CAA
  // stored. ZZQ has no successor, so it stays stored, and once group 5003 holds it the call fails.
  // Q has only its uncounted last character and behaves the same way. Both tables are set afresh
  // for each row, so rows do not affect one another.
  for (const Case& c : cases) {
    set("system", "SYSTEM", "NAME", c.stored);
    set("ag", "5003", "AGID_NAME", c.held != nullptr ? c.held : "AAC");
    char name[9] = {};
    EXPECT_EQ(local([&] { return QvrLocal_NextAgidName(session(), name); }), c.rc) << c.stored;
    if (c.rc == 0) {
      EXPECT_STREQ(name, c.name) << c.stored;
    }
    EXPECT_EQ(value("system", "SYSTEM", "NAME"), c.next) << c.stored;
  }
  set("system", "SYSTEM", "NAME", nullptr);
  char name[9] = {};
  EXPECT_EQ(local([&] { return QvrLocal_NextAgidName(session(), name); }), QVR_RC_FAILURE);
}

TEST_F(Catalogue, SystemParametersReadBack) {
  // The time-out needs more than 32 bits and the first mask has its top bit set, so a value cut
  // short or changed in sign on its way through the table would show.
  const QvrSystemParms p{90, 8, int64_t{1} << 40, 0x80000001u, 0x7u, 0x3u};
  ASSERT_EQ(local([&] { return QvrLocal_WriteSystemParams(session(), &p); }), 0);
  QvrSystemParms back{};
  ASSERT_EQ(local([&] { return QvrLocal_ReadSystemParams(session(), &back); }), 0);
  EXPECT_EQ(back.passwdExp, 90);
  EXPECT_EQ(back.passwdMinLen, 8);
  EXPECT_EQ(back.timeOut, int64_t{1} << 40);
  EXPECT_EQ(back.syslogMask, 0x80000001u);
  EXPECT_EQ(back.exitlogMask, 7u);
  EXPECT_EQ(back.sysMask, 3u);

  // A table the writer cannot change (its lock cannot be taken) reads back the old values.
  std::filesystem::remove(table("system") + ".lck");
  // A directory under the lock's name cannot be opened as a lock file, so the write does not
  // happen and the values of p stay in the table.
  std::filesystem::create_directory(table("system") + ".lck");
  const QvrSystemParms changed{30, 6, 600, 1, 1, 0};
  EXPECT_EQ(local([&] { return QvrLocal_WriteSystemParams(session(), &changed); }), QVR_RC_NOT_CONFIRMED);
  // The same values read back as they are: nothing to confirm against.
  EXPECT_EQ(local([&] { return QvrLocal_WriteSystemParams(session(), &p); }), 0);
}

}  // namespace
}  // namespace ostrell::test
