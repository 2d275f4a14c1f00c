// The in-process storage manager: the source cascade of a retrieval, the
// location of an object and the placement of a new one.
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tav/cs/local/storage_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

class StorageManagerTest : public StorageTest {
 protected:
  QvrReqRc retrieve(QvrSmSource* src, const QvrStorageNodeInfo* pri, const QvrStorageNodeInfo* sec,
                    const QvrDocRecord* hit, const char* name, uint32_t off, uint32_t len, SinkRecord& rec) {
    session()->callbackCookie = &rec;
    QvrReqRc rc = QvrSm_RetrieveObject(session(), &group_, pri, sec, src, hit, name, nullptr, off, len, recordSink);
    session()->callbackCookie = nullptr;
    return rc;
  }
  QvrDocRecord* someHit() {
    archive::Locator l;
    l.objectName = "EXITDOC";
    return hitFor(l);
  }
  void setGroup(int32_t smCacheDoc, int32_t mgrtCacheDate, uint16_t type = 0) {
    group_.smCacheDoc = static_cast<uint32_t>(smCacheDoc);
    group_.mgrtCacheDate = static_cast<uint32_t>(mgrtCacheDate);
    group_.type = type;
  }
};

TEST_F(StorageManagerTest, OpenKeepsWhatIsConfigured) {
  build(model());
  open();
  EXPECT_EQ(session()->info.storage->flags, QVR_SM_STATE_CACHE_OPEN | QVR_SM_STATE_ARCHIVE_OPEN);
  EXPECT_EQ(QvrSm_Close(session()), QVR_RC_OK);
  EXPECT_EQ(session()->info.storage, nullptr);
  EXPECT_EQ(QvrSm_Close(session()), QVR_RC_OK);
}

TEST_F(StorageManagerTest, ArchiveOnDiskServesItsObjectsAsItsCache) {
  build(model());
  const std::string data = patterned(70000);
  writeObject("BIGDOC", data);
  open();
  for (bool keep : {false, true}) {
    SinkRecord rec;
    rec.keep = keep;
    QvrSmSource src = QVR_SM_RETRIEVE_ALL;
    ASSERT_EQ(retrieve(&src, node(), nullptr, nullptr, "BIGDOC", 0, 0, rec), QVR_RC_OK);
    EXPECT_EQ(src, QVR_SM_CACHE);
    EXPECT_EQ(rec.data, data);
    EXPECT_EQ(rec.pieces, (std::vector<uint32_t>{32767, 32767, 4466}));
    EXPECT_EQ(rec.ends, 1);
  }
  SinkRecord range;
  QvrSmSource src = QVR_SM_RETRIEVE_ALL;
  ASSERT_EQ(retrieve(&src, node(), nullptr, nullptr, "BIGDOC$", 40000, 500, range), QVR_RC_OK);
  EXPECT_EQ(range.data, data.substr(40000, 500));
  EXPECT_EQ(range.ends, 1);
}

TEST_F(StorageManagerTest, ExternalCacheExitServesOnlyGroupsThatUseIt) {
  build(model());
  open();
  TestExit::object = patterned(10000, 3);
  SinkRecord rec;
  QvrSmSource src = QVR_SM_RETRIEVE_ALL;
  // Without the group's TYPE bit the exit is never asked, even with a hit.
  EXPECT_EQ(retrieve(&src, nullptr, nullptr, someHit(), "EXITDOC", 100, 500, rec), QVR_RC_FAILURE);
  EXPECT_EQ(TestExit::calls, 0);
  EXPECT_TRUE(reported(sm::kMsgNotInCache));

  setGroup(5, -1, QVR_AG_TYPE_EXTERNAL_CACHE);
  src = QVR_SM_RETRIEVE_ALL;
  EXPECT_EQ(retrieve(&src, nullptr, nullptr, nullptr, "EXITDOC", 100, 500, rec), QVR_RC_FAILURE);
  EXPECT_EQ(TestExit::calls, 0);  // nor without a hit

  // The whole object of 10,000 bytes for CompOff 100 and CompLen 500: bytes 100 to 599.
  src = QVR_SM_RETRIEVE_ALL;
  ASSERT_EQ(retrieve(&src, nullptr, nullptr, someHit(), "EXITDOC", 100, 500, rec), QVR_RC_OK);
  EXPECT_EQ(src, QVR_SM_EXTERNAL);
  EXPECT_EQ(rec.data, TestExit::object.substr(100, 500));
  EXPECT_EQ(rec.ends, 1);
  EXPECT_EQ(TestExit::calls, 1);

  // To the end of the object from an offset.
  SinkRecord tail;
  src = QVR_SM_RETRIEVE_ALL;
  ASSERT_EQ(retrieve(&src, nullptr, nullptr, someHit(), "EXITDOC", 9000, 0, tail), QVR_RC_OK);
  EXPECT_EQ(tail.data, TestExit::object.substr(9000));

  // A range the exit's object does not hold.
  SinkRecord beyond;
  src = QVR_SM_RETRIEVE_ALL;
  EXPECT_EQ(retrieve(&src, nullptr, nullptr, someHit(), "EXITDOC", 9900, 500, beyond), QVR_RC_FAILURE);
  EXPECT_TRUE(beyond.data.empty());

  // A failing exit with no node to follow fails the retrieval; an unbound exit is a missing exit library.
  TestExit::answer = QVR_RC_FAILURE;
  src = QVR_SM_RETRIEVE_ALL;
  EXPECT_EQ(retrieve(&src, nullptr, nullptr, someHit(), "EXITDOC", 0, 0, rec), QVR_RC_FAILURE);
  QvrSm_SetExternalCacheExit(nullptr);
  reports_.clear();
  src = QVR_SM_RETRIEVE_ALL;
  EXPECT_EQ(retrieve(&src, nullptr, nullptr, someHit(), "EXITDOC", 0, 0, rec), QVR_RC_FAILURE);
  EXPECT_TRUE(reported(sm::kMsgLoadModule));
}

TEST_F(StorageManagerTest, NodesServeWhatTheVolumeCacheLacks) {
  build(model(kVolume));
  const std::string data = patterned(1000, 5);
  writeObject("NODEDOC", data);
  open();
  QvrStorageNodeInfo primary = *node();
  SinkRecord rec;
  QvrSmSource src = QVR_SM_RETRIEVE_ALL;
  ASSERT_EQ(retrieve(&src, &primary, nullptr, nullptr, "NODEDOC", 0, 0, rec), QVR_RC_OK);
  EXPECT_EQ(src, QVR_SM_PRIMARY);
  EXPECT_EQ(rec.data, data);

  // A primary node that keeps no archive copy: the secondary node serves.
  primary.status |= QVR_NODE_STATUS_NO_ARCHIVE;
  SinkRecord second;
  src = QVR_SM_RETRIEVE_ALL;
  ASSERT_EQ(retrieve(&src, &primary, node(), nullptr, "NODEDOC", 0, 0, second), QVR_RC_OK);
  EXPECT_EQ(src, QVR_SM_SECONDARY);
  EXPECT_EQ(second.data, data);

  // An exit that fails is only a miss when a node follows.
  setGroup(5, -1, QVR_AG_TYPE_EXTERNAL_CACHE);
  TestExit::answer = QVR_RC_FAILURE;
  SinkRecord third;
  src = QVR_SM_RETRIEVE_ALL;
  ASSERT_EQ(retrieve(&src, node(), nullptr, someHit(), "NODEDOC", 0, 0, third), QVR_RC_OK);
  EXPECT_EQ(src, QVR_SM_PRIMARY);
  EXPECT_EQ(TestExit::calls, 1);
}

TEST_F(StorageManagerTest, NoPlaceToLookIsReportedByItsReason) {
  build(model());
  open();
  SinkRecord rec;
  // Absent from the cache and no node allowed: message 7, rc 6.
  QvrSmSource src = QVR_SM_RETRIEVE_ALL;
  EXPECT_EQ(retrieve(&src, nullptr, nullptr, nullptr, "NOSUCH", 0, 0, rec), QVR_RC_FAILURE);
  EXPECT_TRUE(reported(sm::kMsgNotInCache));
  // No source at all: message 112, rc 11.
  reports_.clear();
  setGroup(-1, -1);
  src = QVR_SM_RETRIEVE_ALL;
  EXPECT_EQ(retrieve(&src, nullptr, nullptr, nullptr, "NOSUCH", 0, 0, rec), QVR_RC_NOT_FOUND);
  EXPECT_EQ(reports_, std::vector<int>{sm::kMsgNoPlaceToRetrieve});
  EXPECT_EQ(rec.ends, 0);

  // Without its archive store the server is cache only.
  setGroup(5, -1);
  session()->info.storage->flags &= ~QVR_SM_STATE_ARCHIVE_OPEN;
  reports_.clear();
  src = QVR_SM_RETRIEVE_ALL;
  EXPECT_EQ(retrieve(&src, node(), nullptr, nullptr, "NOSUCH", 0, 0, rec), QVR_RC_FAILURE);
  EXPECT_EQ(reports_, std::vector<int>{sm::kMsgCacheOnly});
  session()->info.storage->flags |= QVR_SM_STATE_ARCHIVE_OPEN;
}

TEST_F(StorageManagerTest, ResourcesReadWholeFromThePrimaryNodeAreCached) {
  build(model(kVolume));
  writeObject("1", "resource bytes");
  writeObject("DOCNODE", "document bytes");
  open();
  const std::string cache = root_ + "/" + kVolume + "/data/SMA/";
  auto fetch = [&](const char* name, QvrSmSource* src) {
    SinkRecord rec;
    *src = QVR_SM_RETRIEVE_ALL;
    return retrieve(src, node(), nullptr, nullptr, name, 0, 0, rec);
  };
  QvrSmSource src = 0;
  ASSERT_EQ(fetch("1", &src), QVR_RC_OK);
  EXPECT_EQ(src, QVR_SM_PRIMARY);
  EXPECT_EQ(TempDir::read(cache + "RES/1"), "resource bytes");
  ASSERT_EQ(fetch("1", &src), QVR_RC_OK);
  EXPECT_EQ(src, QVR_SM_CACHE);

  ASSERT_EQ(fetch("DOCNODE", &src), QVR_RC_OK);
  EXPECT_EQ(src, QVR_SM_PRIMARY);
  EXPECT_FALSE(fs::exists(cache + "DOC/DOCNODE"));

  // A resource that takes more than one block is not written back, nor any part of it.
  writeObject("3", patterned(40000));
  ASSERT_EQ(fetch("3", &src), QVR_RC_OK);
  EXPECT_EQ(src, QVR_SM_PRIMARY);
  EXPECT_FALSE(fs::exists(cache + "RES/3"));

  // Without cache days nothing is written back.
  writeObject("2", "second resource");
  setGroup(0, -1);
  ASSERT_EQ(fetch("2", &src), QVR_RC_OK);
  EXPECT_FALSE(fs::exists(cache + "RES/2"));
}

TEST_F(StorageManagerTest, ObjectLostBetweenBlocksOrACancelEndsTheRetrieval) {
  build(model());
  const std::string path = writeObject("BIGDOC", patterned(70000));
  open();
  const size_t fds = openFds();
  SinkRecord whole;
  QvrSmSource wholeSrc = QVR_SM_RETRIEVE_ALL;
  ASSERT_EQ(retrieve(&wholeSrc, node(), nullptr, nullptr, "BIGDOC", 0, 0, whole), QVR_RC_OK);
  EXPECT_EQ(whole.data, patterned(70000));
  EXPECT_EQ(whole.pieces.size(), 3u);
  EXPECT_EQ(openFds(), fds);  // the object's file goes with the retrieval
  SinkRecord lost;
  lost.onPiece = [&](SinkRecord&) { fs::remove(path); };
  QvrSmSource src = QVR_SM_RETRIEVE_ALL;
  EXPECT_EQ(retrieve(&src, node(), nullptr, nullptr, "BIGDOC", 0, 0, lost), QVR_RC_FAILURE);
  EXPECT_EQ(lost.pieces.size(), 1u);
  EXPECT_EQ(lost.ends, 0);
  EXPECT_EQ(openFds(), fds);

  writeObject("BIGDOC", patterned(70000));
  SinkRecord cancelled;
  cancelled.onPiece = [&](SinkRecord&) { QvrReq_SetOptionBits(session(), QVR_OPT_CANCEL); };
  src = QVR_SM_RETRIEVE_ALL;
  EXPECT_EQ(retrieve(&src, node(), nullptr, nullptr, "BIGDOC", 0, 0, cancelled), QVR_RC_CANCELLED);
  EXPECT_EQ(cancelled.pieces.size(), 1u);
  EXPECT_EQ(cancelled.ends, 0);
  EXPECT_EQ(openFds(), fds);
  QvrReq_ClearOptionBits(session(), QVR_OPT_CANCEL);
}

TEST_F(StorageManagerTest, LocationNamesTheFirstSourceThatHoldsTheObject) {
  build(model());
  writeObject("HERE", "x");
  open();
  auto locate = [&](const QvrStorageNodeInfo* pri, const QvrDocRecord* hit, QvrSmSource sources, const char* name,
                    uint8_t* where, std::string* text) {
    char* location = nullptr;
    QvrReqRc rc = QvrSm_LocateObject(session(), &group_, pri, hit, sources, nullptr, name, 0, 0, where, &location);
    text->assign(location != nullptr ? location : "");
    std::free(location);
    return rc;
  };
  uint8_t where = 9;
  std::string text;
  ASSERT_EQ(locate(node(), nullptr, 0x13, "HERE", &where, &text), QVR_RC_OK);
  EXPECT_EQ(where, QVR_SM_LOCATED_CACHE);
  ASSERT_EQ(locate(node(), nullptr, 0x13, "AWAY", &where, &text), QVR_RC_OK);
  EXPECT_EQ(where, QVR_SM_LOCATED_NODE);
  EXPECT_EQ(text, "1 0 0 0 0");

  setGroup(5, -1, QVR_AG_TYPE_EXTERNAL_CACHE);
  TestExit::object = "held outside";
  ASSERT_EQ(locate(node(), someHit(), 0x13, "AWAY", &where, &text), QVR_RC_OK);
  EXPECT_EQ(where, QVR_SM_LOCATED_EXIT);
  EXPECT_EQ(text, "");
  // Asked last, the exit comes after the node.
  uint32_t record[5] = {};
  char* location = nullptr;
  ASSERT_EQ(QvrSm_FindObjectSource(session(), &group_, node(), someHit(), 0x13, nullptr, "AWAY", 0, 0, &where,
                                   &location, 1, record, nullptr),
            QVR_RC_OK);
  EXPECT_EQ(where, QVR_SM_LOCATED_NODE);
  EXPECT_EQ(record[0], 1u);
  std::free(location);
  ASSERT_EQ(locate(nullptr, someHit(), 0x13, "AWAY", &where, &text), QVR_RC_OK);
  EXPECT_EQ(where, QVR_SM_LOCATED_EXIT);

  reports_.clear();
  EXPECT_EQ(locate(nullptr, nullptr, 0x13, "AWAY", &where, &text), QVR_RC_FAILURE);
  EXPECT_EQ(where, 0);
  EXPECT_EQ(reports_, std::vector<int>{sm::kMsgNotInCache});
  reports_.clear();
  setGroup(-1, -1);
  EXPECT_EQ(locate(nullptr, nullptr, 0x13, "AWAY", &where, &text), QVR_RC_FAILURE);
  EXPECT_EQ(reports_, std::vector<int>{sm::kMsgNoPlaceToRetrieve});
}

// The data of a store, handed out in pieces.
struct Pieces {
  std::vector<std::string> parts;
  size_t next = 0;
  int answer = 0;
  static int read(void* context, void** buffer, uint32_t* count) {
    auto* p = static_cast<Pieces*>(context);
    *count = 0;
    if (p->next < p->parts.size()) {
      *buffer = p->parts[p->next].data();
      *count = static_cast<uint32_t>(p->parts[p->next].size());
      ++p->next;
    }
    return p->answer;
  }
};

class PlacementTest : public StorageManagerTest {
 protected:
  void SetUp() override {
    StorageManagerTest::SetUp();
    build(model());
    writeQvrIni("[@SRV@_LOCALARCH]\nCACHE_NAME=" + cache_ + "\n");
    open();
  }
  QvrReqRc store(const char* name, QvrSmSource* src, const QvrStorageNodeInfo* pri, const QvrStorageNodeInfo* sec,
                 Pieces& data, uint32_t* stored, QvrCompressType out = 'N') {
    session()->callbackCookie = &data;
    QvrReqRc rc = QvrSm_StoreObject(session(), &group_, pri, sec, src, name, 'N', out, 19000, stored, Pieces::read);
    session()->callbackCookie = nullptr;
    return rc;
  }
  std::string cached(const std::string& kind, const std::string& name) const {
    return cache_ + "/data/SMA/" + kind + "/" + name;
  }
  const std::string cache_ = tmp_.str() + "/cache";
};

TEST_F(PlacementTest, CacheTakesWhatTheGroupsCacheSettingsAllow) {
  struct Case {
    const char* name;
    int32_t smCacheDoc, mgrtCacheDate;
    QvrSmSource in;
    bool primary, secondary, cacheCheck;
    QvrReqRc rc;
    QvrSmSource out;
    bool cachedAfter;
    int message;
  } cases[] = {
      // A document with cache days and a migration date goes to the cache only.
      {"N1FAA", 5, 0, 0x03, true, false, false, QVR_RC_OK, 0x01, true, 0},
      // Without a migration date the primary node stays a target: refused, the cache copy taken back.
      {"N2FAA", 5, -1, 0x03, true, false, false, QVR_RC_FAILURE, 0x03, false, 0},
      // The cache alone, asked for without any node.
      {"N3FAA", 5, -1, 0x09, false, false, false, QVR_RC_OK, 0x01, true, 0},
      // The exit bit is never a target.
      {"N4FAA", 5, -1, 0x11, false, false, false, QVR_RC_OK, 0x01, true, 0},
      // A document without cache days has no place.
      {"N5FAA", 0, -1, 0x01, false, false, false, QVR_RC_FAILURE, 0x00, false, sm::kMsgNoPlaceToStore},
      {"N6FAA", 0, -1, 0x01, false, false, true, QVR_RC_NOT_FOUND, 0x00, false, 0},
      // A resource with cache days; one without them and with a migration date has no place.
      {"42", 5, -1, 0x01, false, false, false, QVR_RC_OK, 0x01, true, 0},
      {"43", 0, 0, 0x03, true, false, false, QVR_RC_FAILURE, 0x00, false, sm::kMsgNoPlaceToStore},
      // Only the secondary node allowed: the cache is dropped, the node refuses.
      {"N7FAA", 5, 0, 0x05, false, true, false, QVR_RC_FAILURE, 0x04, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setGroup(c.smCacheDoc, c.mgrtCacheDate);
    if (c.cacheCheck) QvrReq_SetOption2Bits(session(), QVR_OPT2_CACHE_CHECK);
    reports_.clear();
    Pieces data{{"stored ", "in ", "pieces"}};
    QvrSmSource src = c.in;
    uint32_t stored = 99;
    EXPECT_EQ(store(c.name, &src, c.primary ? node() : nullptr, c.secondary ? node() : nullptr, data, &stored), c.rc);
    QvrReq_ClearOption2Bits(session(), QVR_OPT2_CACHE_CHECK);
    EXPECT_EQ(src & 0x07, c.out);
    const std::string kind = c.name[0] == 'N' ? "DOC" : "RES";
    EXPECT_EQ(fs::exists(cached(kind, c.name)), c.cachedAfter);
    if (c.cachedAfter) {
      EXPECT_EQ(TempDir::read(cached(kind, c.name)), "stored in pieces");
    }
    EXPECT_EQ(stored, c.rc == QVR_RC_OK ? 16u : 0u);
    if (c.message != 0) {
      EXPECT_EQ(reports_, std::vector<int>{c.message});
    } else {
      EXPECT_TRUE(reports_.empty());
    }
  }
}

TEST_F(PlacementTest, StoreConvertsCancelsAndChecks) {
  setGroup(5, 0);
  const std::string text = patterned(5000);
  Pieces data{{text.substr(0, 1000), text.substr(1000)}};
  QvrSmSource src = QVR_SM_CACHE;
  uint32_t stored = 0;
  ASSERT_EQ(store("Z1FAA", &src, nullptr, nullptr, data, &stored, 'O'), QVR_RC_OK);
  const std::string packed = TempDir::read(cached("DOC", "Z1FAA"));
  EXPECT_EQ(stored, packed.size());
  std::string plain(text.size(), '\0');
  uLongf plainSize = plain.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &plainSize,
                       reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
            Z_OK);
  EXPECT_EQ(plain, text);

  // The read callback gives up: nothing is stored.
  Pieces cancel{{"part"}};
  cancel.answer = 7;
  src = QVR_SM_CACHE;
  EXPECT_EQ(store("Z2FAA", &src, nullptr, nullptr, cancel, &stored), QVR_RC_CANCELLED);
  EXPECT_FALSE(fs::exists(cached("DOC", "Z2FAA")));

  // The cache check: present and writable answers 11, missing is no error.
  QvrReq_SetOption2Bits(session(), QVR_OPT2_CACHE_CHECK);
  Pieces again{{"x"}};
  src = QVR_SM_CACHE;
  EXPECT_EQ(store("Z1FAA", &src, nullptr, nullptr, again, &stored), QVR_RC_NOT_FOUND);
  again.next = 0;
  src = QVR_SM_CACHE;
  EXPECT_EQ(store("Z3FAA", &src, nullptr, nullptr, again, &stored), QVR_RC_OK);
  EXPECT_FALSE(fs::exists(cached("DOC", "Z3FAA")));
  QvrReq_ClearOption2Bits(session(), QVR_OPT2_CACHE_CHECK);

  // A name that would leave the cache is refused.
  Pieces bad{{"x"}};
  src = QVR_SM_CACHE;
  EXPECT_EQ(store("../../escape", &src, nullptr, nullptr, bad, &stored), QVR_RC_FAILURE);
  EXPECT_FALSE(fs::exists(tmp_.str() + "/escape"));

  // The append step of a load: the in-process store keeps no current object.
  QvrDocLocator loc{};
  EXPECT_EQ(QvrSm_AppendToLoadObject(session(), &group_, node(), nullptr, &loc, 'N', 'N', 0, Pieces::read),
            QVR_RC_FAILURE);
}

TEST_F(StorageManagerTest, WithoutACacheStoresAreRefused) {
  build(model("../../outside"));  // a volume id that names no folder leaves no cache
  open();
  ASSERT_EQ(session()->info.storage->flags, QVR_SM_STATE_ARCHIVE_OPEN);
  Pieces data{{"x"}};
  QvrSmSource src = QVR_SM_CACHE;
  uint32_t stored = 0;
  session()->callbackCookie = &data;
  EXPECT_EQ(QvrSm_StoreObject(session(), &group_, nullptr, nullptr, &src, "N1FAA", 'N', 'N', 0, &stored, Pieces::read),
            QVR_RC_FAILURE);
  session()->callbackCookie = nullptr;
  EXPECT_EQ(reports_, std::vector<int>{sm::kMsgStoreNoCache});
  QvrDocLocator loc{};
  EXPECT_EQ(QvrSm_AppendToLoadObject(session(), &group_, node(), nullptr, &loc, 'N', 'N', 0, Pieces::read),
            QVR_RC_NOT_FOUND);
}

}  // namespace
}  // namespace ostrell::test
