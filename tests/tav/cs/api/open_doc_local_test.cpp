// Opening documents of the fixture archive on a local session: the local
// retrieval registered at library start delivers a hit's bytes through the
// data callback, notes come from the archive, and closing the folder or
// logging off closes what is still open.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tav/cs/api/doc_file_route.h"
#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/tav/cs/api/api_fixture.h"
#include "tests/tav/cs/api/doc_test_support.h"

namespace ostrell::test {
namespace {

std::string g_bytes;
uint8_t collect(QvrFolder*, const void* data, uint32_t length) {
  g_bytes.append(static_cast<const char*>(data), length);
  return 1;
}

// A range callback that reads what it takes from the object's file, as a
// data file's kernel copy would append it.
int g_ranges = 0;
uint8_t routeInto(QvrFolder*, int fd, uint64_t offset, uint64_t length, uint64_t* taken) {
  std::string bytes(length, '\0');
  const ssize_t n = ::pread(fd, bytes.data(), length, static_cast<off_t>(offset));
  *taken = n > 0 ? static_cast<uint64_t>(n) : 0;
  g_bytes.append(bytes.data(), *taken);
  ++g_ranges;
  return 1;
}
uint8_t collectElsewhere(QvrFolder* folder, const void* data, uint32_t length) { return collect(folder, data, length); }

class LocalDocs : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    g_bytes.clear();
    root_ = (tmp_ / "archive").string();
    builder_ = std::make_unique<archive::ArchiveBuilder>(archive::standardArchive());
    builder_->write(root_);
    const std::string client = (tmp_ / "client").string();
    builder_->writeClient(client);
    ostrell::Registry machine(ostrell::Hive::Machine);
    ASSERT_TRUE(machine.writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", client).ok());
    ASSERT_EQ(QvrCs_Logon("LOCALARCH", "", archive::kClerkUser, archive::kClerkPassword, 'L', 0, root_.c_str(), &h_)
                  .severity,
              QVR_SEV_OK);
    ASSERT_EQ(QvrCs_OpenFolder(h_, "Customer documents", &folder_).severity, QVR_SEV_OK);
  }
  void TearDown() override {
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    for (auto& [group, record] : records_) QvrReq_FreeHitValues(group, record);
    StartedLibrary::TearDown();
  }

  // A hit of the archive's document as the search would make it.
  QvrHit* hitOf(size_t index) {
    const archive::DocumentDef& d = builder_->model().documents[index];
    const QvrFolderInfo* def = QvrCs_GetFolderDefinition(folder_);
    for (uint16_t g = 0; g < def->groupCount; ++g) {
      QvrAppGroupInfo* group = &def->groups[g];
      if (static_cast<int32_t>(group->agid) != d.agid) continue;
      for (uint16_t a = 0; a < group->appCount; ++a) {
        if (static_cast<int32_t>(group->apps[a].aid) != d.aid) continue;
        QvrDocRecord* record = nullptr;
        EXPECT_EQ(QvrReq_PackDocRecord(group, &record, sizeof(QvrHit), 0), QVR_RC_OK);
        records_.emplace_back(group, record);
        auto* hit = static_cast<QvrHit*>(QvrReq_DocRecordArea(record));
        hit->self = hit;
        hit->groupIndex = g;
        hit->group = group;
        hit->app = &group->apps[a];
        hit->doc = record;
        QvrDocLocator& l = *record->locator;
        std::snprintf(l.objName, sizeof l.objName, "%s", d.locator.objectName.c_str());
        l.off = d.locator.offset;
        l.len = d.locator.length;
        l.compOff = d.locator.compOffset;
        l.compLen = d.locator.compLength;
        l.annot = d.locator.noteFlag;
        l.compType = d.locator.comp;
        l.rid = d.locator.rid;
        l.priNid = static_cast<uint16_t>(d.locator.priNid);
        l.secNid = static_cast<uint16_t>(d.locator.secNid);
        return hit;
      }
    }
    ADD_FAILURE() << "document " << index << " is not in the folder";
    return nullptr;
  }

  TempDir tmp_;
  std::string root_;
  std::unique_ptr<archive::ArchiveBuilder> builder_;
  QvrHandle* h_ = nullptr;
  QvrFolder* folder_ = nullptr;
  std::vector<std::pair<QvrAppGroupInfo*, QvrDocRecord*>> records_;
};

TEST_F(LocalDocs, HitsBytesComeThroughTheDataCallback) {
  for (size_t index : {size_t{0}, size_t{1}, size_t{2}}) {
    SCOPED_TRACE(index);
    g_bytes.clear();
    QvrHit* hit = hitOf(index);
    ASSERT_NE(hit, nullptr);
    QvrOpenDoc* doc = nullptr;
    const QvrResult r = QvrCs_OpenDoc(h_, folder_, hit, &doc, 0, 0, collect, nullptr);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    EXPECT_EQ(g_bytes, builder_->model().documents[index].data) << "stored compressed or not, delivered as loaded";
    EXPECT_EQ(QvrCs_GetDocFolder(doc), folder_);
    EXPECT_NE(hit->doc->source, 0) << "the source that served it is recorded";
  }
  EXPECT_EQ(QvrCs_GetOpenDocCount(h_), 3);
  EXPECT_EQ(QvrCs_GetFirstOpenDoc(h_)->docType, QVR_DOC_LINE);
  EXPECT_EQ(QvrCs_GetLastOpenDoc(h_)->docType, QVR_DOC_PDF);
  // Closing the folder closes its documents (the logoff would, too).
  QvrCs_CloseFolder(h_, folder_, 1);
  EXPECT_EQ(QvrCs_GetOpenDocCount(h_), 0);
  EXPECT_EQ(cs::handleState(h_)->docs.viewsCount, 0) << "the user views go with the folder";
}

// A stored large object through the client's file route: its page index
// goes to the parser as bytes, then the document comes by ranges, and the
// two together are the document. A callback without a range callback gets
// every byte itself.
TEST_F(LocalDocs, TheFileRouteTakesOnlyItsOwnCallbacksDocumentData) {
  QvrHit* hit = hitOf(0);
  ASSERT_NE(hit, nullptr);
  const Bytes prefix = pageIndexPrefix();
  std::string document((3u << 20) + 99, '\0');
  for (size_t i = 0; i < document.size(); ++i) document[i] = static_cast<char>('a' + (i * 7 + i / 1021) % 26);
  const std::filesystem::path object = std::filesystem::path(root_) / "data" / hit->group->agidName / "DOC" / "BIGDOC";
  std::filesystem::create_directories(object.parent_path());
  {
    std::ofstream out(object, std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
    out.write(document.data(), static_cast<std::streamsize>(document.size()));
  }
  QvrDocLocator& l = *hit->doc->locator;
  std::snprintf(l.objName, sizeof l.objName, "%s", "BIGDOC$");
  l.off = 0;
  l.len = static_cast<uint32_t>(prefix.size());
  l.compOff = l.compLen = 0;
  l.compType = 'N';
  QvrCs_SetDocFileRoute(collect, routeInto);
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "the route's own callback" : "another callback");
    g_bytes.clear();
    g_ranges = 0;
    QvrOpenDoc* doc = nullptr;
    const QvrResult r = QvrCs_OpenDoc(h_, folder_, hit, &doc, 0, 0, own ? collect : collectElsewhere, nullptr);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    EXPECT_TRUE(g_bytes == document) << g_bytes.size();
    EXPECT_EQ(g_ranges, own ? 3 : 0);
    EXPECT_EQ(QvrCs_DocHasPageIndex(doc), 1);
    QvrCs_CloseDoc(doc);
  }
  QvrCs_SetDocFileRoute(collect, nullptr);
}

// The client opens documents on a worker while its window thread counts and
// walks the open documents for its menus: the list stays whole and every
// count seen is one the list really had (the thread sanitizer build checks
// that no access goes unguarded).
TEST_F(LocalDocs, OpeningOnAWorkerWhileTheWindowThreadCountsAndWalks) {
  std::vector<QvrHit*> hits;
  for (size_t index : {size_t{0}, size_t{1}, size_t{2}}) hits.push_back(hitOf(index));
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int round = 0; round < 10; ++round) {
      for (QvrHit* hit : hits) {
        QvrOpenDoc* doc = nullptr;
        EXPECT_EQ(QvrCs_OpenDoc(h_, folder_, hit, &doc, 0, 0, collect, nullptr).severity, QVR_SEV_OK);
      }
    }
    done = true;
  });
  int walks = 0;
  while (!done || walks == 0) {
    const int32_t count = QvrCs_GetOpenDocCount(h_);
    int32_t walked = 0;
    for (QvrOpenDoc* d = QvrCs_GetFirstOpenDoc(h_); d != nullptr; d = QvrCs_GetNextOpenDoc(d)) ++walked;
    EXPECT_GE(walked, count);
    EXPECT_LE(count, 30);
    ++walks;
  }
  worker.join();
  EXPECT_EQ(QvrCs_GetOpenDocCount(h_), 30);
  QvrCs_CloseAllDocs(h_);
  EXPECT_EQ(QvrCs_GetOpenDocCount(h_), 0);
  EXPECT_EQ(QvrCs_GetFirstOpenDoc(h_), nullptr);
}

TEST_F(LocalDocs, NotesOfTheArchive) {
  QvrHit* hit = hitOf(0);
  ASSERT_NE(hit, nullptr);
  QvrOpenDoc* doc = nullptr;
  ASSERT_EQ(QvrCs_OpenDoc(h_, folder_, hit, &doc, 0, 0, collect, nullptr).severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  ASSERT_GE(QvrCs_GetNoteCount(doc), 1);
  EXPECT_EQ(QvrCs_GetDocNoteState(doc), 'Y');
  // Newest first.
  for (QvrNote* n = QvrCs_GetFirstNote(doc); QvrCs_GetNextNote(n) != nullptr; n = QvrCs_GetNextNote(n)) {
    EXPECT_GE(n->record->dateTime, QvrCs_GetNextNote(n)->record->dateTime);
  }
  const int32_t before = QvrCs_GetNoteCount(doc);
  ASSERT_EQ(QvrCs_AddNote(doc, 0, 1, 0, 0, 0, 'R', "Added on the local archive").severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetNoteCount(doc), before + 1);
  EXPECT_STREQ(QvrCs_GetFirstNote(doc)->text, "Added on the local archive");
  // Logging off with the document open closes it.
}

}  // namespace
}  // namespace ostrell::test
