// A local session with its storage manager open on an archive made by the
// fixture builder, for the tests of the object store, the storage manager and
// the conversion stream: a recording data sink, a stand-in external cache exit,
// qvr.ini in the machine settings folder and a watch on the reports.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/local/qvrsm.h"
#include "tav/cs/local/sm_report.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/cs/local/local_fixture.h"

namespace ostrell::test {

// A data sink that keeps what it is handed.
struct SinkRecord {
  std::string data;
  std::vector<uint32_t> pieces;
  int ends = 0;
  bool keep = false;                         // keep (and free) the buffers instead of leaving them
  std::function<void(SinkRecord&)> onPiece;  // runs after every piece
};

inline int recordSink(void* context, void* buffer, uint32_t count) {
  auto* r = static_cast<SinkRecord*>(context);
  if (buffer == nullptr) {
    EXPECT_EQ(count, 0u);
    ++r->ends;
    return 1;
  }
  EXPECT_EQ(r->ends, 0) << "data after the end of the data";
  r->data.append(static_cast<const char*>(buffer), count);
  r->pieces.push_back(count);
  if (r->onPiece) r->onPiece(*r);
  if (r->keep) {
    std::free(buffer);
    return 0;
  }
  return 1;
}

// The external cache exit of the tests: hands out `object` whole.
struct TestExit {
  static inline std::string object;
  static inline int calls = 0;
  static inline QvrReqRc answer = QVR_RC_OK;
  static QvrReqRc call(QvrSession*, const QvrAppGroupInfo*, const QvrDocRecord*, void** buffer, uint32_t* length) {
    ++calls;
    *length = 0;
    if (answer != QVR_RC_OK) return answer;
    *length = static_cast<uint32_t>(object.size());
    if (buffer != nullptr && !object.empty()) {
      *buffer = std::malloc(object.size());
      std::memcpy(*buffer, object.data(), object.size());
    }
    return QVR_RC_OK;
  }
  static void reset() {
    object.clear();
    calls = 0;
    answer = QVR_RC_OK;
  }
};

inline void writeFile(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Bytes that do not repeat quickly, so a wrong offset shows.
inline std::string patterned(size_t n, uint32_t seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>('a' + (x >> 16) % 26);
  }
  return s;
}

class StorageTest : public ::testing::Test {
 protected:
  static constexpr int32_t kAgid = 5101;
  static constexpr const char* kVolume = "UJO00000001.1";

  // One application group "SMA" (SM_CACHE_DOC 5, no migration date) with a
  // line-data and an AFP application, a storage set of one node on disc 1,
  // resource 1, and two documents: 1FAA (zlib, 300,000 bytes) and 2FAA (stored).
  static archive::ArchiveModel model(const std::string& volumeId = "") {
    archive::ArchiveModel m;
    m.volumeId = volumeId;
    archive::AppGroupDef ag;
    ag.agid = kAgid;
    ag.name = "Statements";
    ag.agidName = "SMA";
    ag.sid = 200;
    ag.smCacheDoc = 5;
    ag.mgrtCacheDate = -1;
    archive::AgFieldDef f;
    f.name = "ACCOUNT";
    f.stringLen = 10;
    ag.fields = {f};
    archive::AppDef line;
    line.aid = 6101;
    line.name = "STMTTXT";
    line.docType = 'L';
    line.docComp = 'O';
    archive::AppDef afp;
    afp.aid = 6102;
    afp.name = "STMTAFP";
    afp.docType = 'A';
    ag.apps = {line, afp};
    m.appGroups = {ag};
    archive::StorageSetDef ss;
    ss.sid = 200;
    ss.name = "Local";
    archive::NodeDef node;
    node.logon = volumeId.empty() ? "NOVOLUME" : volumeId;
    ss.nodes = {node};
    m.storageSets = {ss};
    m.resources = {{kAgid, 1, 1, 0, 'N'}};
    archive::DocumentDef big;
    big.agid = kAgid;
    big.aid = 6101;
    big.objectName = "1FAA";
    big.values = {"A-1"};
    big.data = patterned(300000, 7);
    big.comp = 'O';
    archive::DocumentDef small = big;
    small.objectName = "2FAA";
    small.values = {"A-2"};
    small.data = "1LINE ONE\n LINE TWO\n";
    small.comp = 'N';
    m.documents = {big, small};
    return m;
  }

  void build(archive::ArchiveModel m, const std::string& extraFolders = "") {
    builder_ = std::make_unique<archive::ArchiveBuilder>(std::move(m));
    root_ = (tmp_ / "archive").string();
    builder_->write(root_);
    session_ = std::make_unique<LocalSession>(extraFolders.empty() ? root_ : root_ + "," + extraFolders);
  }

  // Opens the archive, starts a local call, opens the storage manager and
  // reads the group and the storage set from the tables.
  void open() {
    ASSERT_EQ(QvrLocal_Open(*session_), QVR_RC_OK);
    ASSERT_EQ(QvrLocal_BeginCall(*session_), QVR_RC_OK);
    inCall_ = true;
    ASSERT_EQ(QvrSm_Open(*session_), QVR_RC_OK);
    ASSERT_EQ(QvrLocal_GetAppGroup(*session_, kAgid, &group_), QVR_RC_OK);
    ASSERT_EQ(QvrLocal_GetStorageSet(*session_, 200, &set_), QVR_RC_OK);
    ASSERT_EQ(set_.nodeCount, 1);
  }

  void SetUp() override {
    sm::setReportHook([this](QvrSession*, const sm::Report& r) { reports_.push_back(r.index); });
    TestExit::reset();
    QvrSm_SetExternalCacheExit(TestExit::call);
  }

  void TearDown() override {
    if (session_) {
      QvrSm_Close(*session_);
      if (inCall_) QvrLocal_EndCall(*session_, QVR_RC_OK);
    }
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group_);
    QvrXdr_Free(QvrXdr_StorageSetInfo, &set_);
    session_.reset();
    QvrSm_SetExternalCacheExit(nullptr);
    sm::setReportHook({});
    std::error_code ec;
    std::filesystem::remove(qvrIni(), ec);
  }

  static std::filesystem::path qvrIni() { return Registry::hiveFolder(Hive::Machine) / "qvr.ini"; }
  static void writeQvrIni(const std::string& text) {
    std::filesystem::create_directories(qvrIni().parent_path());
    writeFile(qvrIni(), text);
  }

  // Writes an object file below a root (the archive by default).
  std::string writeObject(const std::string& name, const std::string& data, std::string root = "") {
    if (root.empty()) root = root_;
    const bool resource = !name.empty() && name.back() >= '0' && name.back() <= '9';
    const std::string path = root + "/data/SMA/" + (resource ? "RES/" : "DOC/") + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, data);
    return path;
  }

  const QvrStorageNodeInfo* node() const { return &set_.nodes[0]; }
  // Files this process holds open now.
  static size_t openFds() {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
         ++it) {
      ++n;
    }
    return n;
  }
  QvrSession* session() const { return session_->get(); }
  bool reported(int index) const { return std::find(reports_.begin(), reports_.end(), index) != reports_.end(); }

  // A hit whose locator names the object.
  QvrDocRecord* hitFor(const archive::Locator& l) {
    std::memset(&loc_, 0, sizeof loc_);
    std::strncpy(loc_.objName, l.objectName.c_str(), sizeof loc_.objName - 1);
    loc_.off = l.offset;
    loc_.len = l.length;
    loc_.compOff = l.compOffset;
    loc_.compLen = l.compLength;
    loc_.compType = l.comp;
    loc_.priNid = 1;
    hit_ = QvrDocRecord{};
    hit_.locator = &loc_;
    return &hit_;
  }
  const archive::DocumentDef& doc(size_t i) const { return builder_->model().documents[i]; }

  TempDir tmp_;
  std::unique_ptr<archive::ArchiveBuilder> builder_;
  std::string root_;
  std::unique_ptr<LocalSession> session_;
  bool inCall_ = false;
  QvrAppGroupInfo group_{};
  QvrStorageSetInfo set_{};
  QvrDocLocator loc_{};
  QvrDocRecord hit_{};
  std::vector<int> reports_;
};

}  // namespace ostrell::test
