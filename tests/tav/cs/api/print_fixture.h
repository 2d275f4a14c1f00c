// A started library with a handle whose session talks to a scripted server
// on loopback (one request per connection), and hits and open documents made
// by hand, for the tests of printers, profiles, server print, named queries
// and document store.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "platform/registry/registry.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/request_headers.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/peer/protocol_peer.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test {

// A hit of the group made by hand, as a search leaves it: the hit lives in
// the caller area of its packed document record.
inline QvrHit* makeHit(QvrAppGroupInfo* group, QvrAppInfo* app, const char* docText = "DOC1") {
  QvrDocRecord* record = nullptr;
  if (QvrReq_PackDocRecord(group, &record, sizeof(QvrHit), 0) != QVR_RC_OK) return nullptr;
  auto* hit = static_cast<QvrHit*>(QvrReq_DocRecordArea(record));
  *hit = QvrHit{};
  hit->self = hit;
  hit->group = group;
  hit->app = app;
  hit->doc = record;
  std::snprintf(record->docText, sizeof record->docText, "%s", docText);
  std::strcpy(record->locator->objName, "1AAA");
  record->locator->len = 100;
  return hit;
}

// A hit the search exit made: its document text carries the exit's record.
inline QvrHit* makeExitHit(QvrAppGroupInfo* group, QvrAppInfo* app, QvrExitHit* exitHit) {
  QvrHit* hit = makeHit(group, app, "");
  if (hit == nullptr) return nullptr;
  std::memcpy(hit->doc->docText, QVR_EXIT_HIT_MARKER, QVR_EXIT_HIT_MARKER_SIZE);
  std::memcpy(hit->doc->docText + QVR_EXIT_HIT_MARKER_SIZE, &exitHit, sizeof exitHit);
  return hit;
}

inline void freeHit(QvrHit* hit) {
  if (hit != nullptr) QvrReq_FreeHitValues(hit->group, hit->doc);
}

// An open document of the handle, as opening one leaves it, linked into the
// handle's open-document list.
struct OpenDoc {
  QvrOpenDoc doc{};
  OpenDoc(QvrHandle* h, QvrAppGroupInfo* group, QvrAppInfo* app) : handle(h) {
    doc.self = &doc;
    doc.handle = h;
    doc.group = group;
    doc.app = app;
    doc.doc.locator = &doc.locator;
    std::strcpy(doc.doc.docText, "DOC1");
    std::strcpy(doc.locator.objName, "1AAA");
    doc.itemCursor = -1;
    cs::DocState& docs = cs::handleState(h)->docs;
    doc.previous = docs.last;
    if (docs.last != nullptr) {
      docs.last->next = &doc;
    } else {
      docs.first = &doc;
    }
    docs.last = &doc;
    ++docs.count;
  }
  ~OpenDoc() {
    cs::HandleState* state = cs::handleState(handle, false);
    if (state == nullptr) return;
    cs::DocState& docs = state->docs;
    (doc.previous != nullptr ? doc.previous->next : docs.first) = doc.next;
    (doc.next != nullptr ? doc.next->previous : docs.last) = doc.previous;
    --docs.count;
  }
  OpenDoc(const OpenDoc&) = delete;
  OpenDoc& operator=(const OpenDoc&) = delete;
  QvrHandle* handle;
};

// The library with a handle on a scripted server. serve() starts the server;
// each request comes on a connection of its own and goes to the handler,
// which may read further pieces of a streamed request itself.
class RemoteHandle : public StartedLibrary {
 protected:
  using Handler = std::function<void(peer::PeerConnection&, QvrRequest&)>;

  void SetUp() override {
    const auto library = std::filesystem::path(peer::binDir()) / "qvrscknt.so";
    if (!std::filesystem::exists(library)) GTEST_FAIL() << "the communication library is not built: " << library;
    StartedLibrary::SetUp();
    h_ = linkedHandle("PRINTSRV");
    h_->user.uid = 77;
    std::strcpy(h_->user.userId, "CLERK1");
  }
  void TearDown() override {
    if (h_ != nullptr) {
      h_->loggedOn = 0;  // nothing to log off at the scripted server
      QvrCs_Logoff(h_, 0);
    }
    peer_.reset();
    StartedLibrary::TearDown();
  }

  void serve(Handler handler) {
    handler_ = std::move(handler);
    peer_ = std::make_unique<peer::LoopbackPeer>([this](peer::PeerConnection& c, int) {
      QvrRequest r{};
      if (c.readRequest(r)) {
        {
          std::lock_guard guard(lock_);
          codes_.push_back(r.code);
        }
        handler_(c, r);
        peer::PeerConnection::freeRequest(r);
      }
      c.waitForClose();
    });
    QvrSession* s = &h_->session;
    s->clientCcsid = peer::kClientCcsid;
    s->codePageServices = peer::codePages();
    s->clientKind = QVR_CLIENT_KIND_USER;
    s->clientType = QVR_CLIENT_TYPE_SUITE;
    s->info.port = peer_->port();
    s->info.optionFlags = peer::kCurrentLevel | QVR_OPT_DISCONNECT;
    std::snprintf(s->info.host, sizeof s->info.host, "%s", "127.0.0.1");
    std::snprintf(s->info.transportPath, sizeof s->info.transportPath, "%s/", peer::binDir().c_str());
  }

  // Opens a folder from a definition made in memory (from calloc; the
  // library frees it at logoff). The server answers the named-query list
  // that an opening asks for.
  QvrFolder* openBuiltFolder(QvrFolderInfo* def) {
    auto* list = static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
    std::strcpy(list->name, def->name);
    list->fid = def->fid;
    EXPECT_EQ(QvrCs_OnFolderListItem(h_, list), 0);
    cs::handleState(h_)->folders.back()->definition = def;
    QvrFolder* folder = nullptr;
    EXPECT_EQ(QvrCs_OpenFolder(h_, def->name, &folder).severity, QVR_SEV_OK);
    return folder;
  }

  // The request codes the server saw, in order.
  std::vector<uint32_t> codes() {
    std::lock_guard guard(lock_);
    return codes_;
  }

  QvrHandle* h_ = nullptr;
  Handler handler_;
  std::unique_ptr<peer::LoopbackPeer> peer_;
  std::mutex lock_;
  std::vector<uint32_t> codes_;
};

// The standard fixture archive, changed by the test's model hook, with the
// client folder of its named queries, and CLERK1 logged on to it.
class LocalArchive : public StartedLibrary {
 protected:
  virtual void adjust(archive::ArchiveModel&) {}
  void SetUp() override {
    StartedLibrary::SetUp();
    root_ = (tmp_ / "archive").string();
    archive::ArchiveModel model = archive::standardArchive();
    model.system.sysMask |= QVR_SYS_MASK_CASE_PASSWORD;
    adjust(model);
    archive::ArchiveBuilder builder(std::move(model));
    builder.write(root_);
    const std::string client = (tmp_ / "client").string();
    builder.writeClient(client);
    Registry machine(Hive::Machine);
    ASSERT_TRUE(machine.writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", client).ok());
    QvrResult r = QvrCs_Logon("LOCALARCH", "", "CLERK1", "clerk1", 'L', 0, root_.c_str(), &h_);
    ASSERT_EQ(r.severity, QVR_SEV_OK);
  }
  void TearDown() override {
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    StartedLibrary::TearDown();
  }
  TempDir tmp_;
  std::string root_;
  QvrHandle* h_ = nullptr;
};

}  // namespace ostrell::test
