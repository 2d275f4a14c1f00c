// What the open-document, note and view tests share: a folder of one
// application group built in memory, hits packed by hand, handles whose
// sessions talk to a scripted server on loopback, and that server.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/request_headers.h"
#include "tests/support/peer/protocol_peer.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test {

using peer::Bytes;
using peer::PeerConnection;

// ---- The scripted server ---------------------------------------------------------

// Answers the requests of one connection after the other with the test's
// handler; continue requests are taken, resync requests answered.
class ScriptedServer {
 public:
  using Handler = std::function<void(PeerConnection&, QvrRequest&)>;
  explicit ScriptedServer(Handler handler)
      : handler_(std::move(handler)), peer_([this](PeerConnection& c, int) { serve(c); }) {}

  uint16_t port() const { return peer_.port(); }
  int count(uint32_t code) {
    std::lock_guard guard(lock_);
    return counts_[code];
  }

  // Sends the pieces of a data stream (101 or 62), taking the client's
  // continue after every second one; stops when the client resynchronises.
  // The closing reply carries the note flag.
  static void sendStream(PeerConnection& c, uint32_t code, const std::vector<Bytes>& pieces, char noteFlag = 'N') {
    for (size_t i = 0; i < pieces.size(); ++i) {
      QvrReply reply{};
      reply.code = code;
      reply.args.data.compression = 'N';
      reply.args.data.data = const_cast<uint8_t*>(pieces[i].data());
      reply.args.data.length = static_cast<uint32_t>(pieces[i].size());
      if (!c.sendReply(reply)) return;
      if ((i + 1) % 2 == 0) {
        QvrRequest next{};
        if (!c.readRequest(next)) return;
        const uint32_t nextCode = next.code;
        PeerConnection::freeRequest(next);
        if (nextCode == QVR_REQ_RESYNC) {
          c.sendStatus(QVR_REQ_RESYNC);
          return;
        }
      }
    }
    QvrReply end{};
    end.code = code;
    end.args.data.status = static_cast<uint8_t>(noteFlag);
    end.args.data.last = 2;
    c.sendReply(end);
  }

 private:
  void serve(PeerConnection& c) {
    for (;;) {
      QvrRequest r{};
      if (!c.readRequest(r)) return;
      {
        std::lock_guard guard(lock_);
        ++counts_[r.code];
      }
      if (r.code == QVR_REQ_RESYNC) {
        c.sendStatus(QVR_REQ_RESYNC);
      } else if (r.code != QVR_REQ_CONTINUE) {
        handler_(c, r);
      }
      PeerConnection::freeRequest(r);
    }
  }

  Handler handler_;
  std::mutex lock_;
  std::map<uint32_t, int> counts_;
  peer::LoopbackPeer peer_;
};

// ---- Page-index prefixes ---------------------------------------------------------------

inline void putWord(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// A page index of 25 pages in parts of 10 (three parts, suffixes "B1" and
// "C2") with one page entry; pagesPerPart 0 makes a malformed one.
inline Bytes pageIndexPrefix(uint32_t pagesPerPart = 10) {
  Bytes b;
  putWord(b, QVR_PX_OFFSET_EVERY_PART);
  putWord(b, 25);
  putWord(b, pagesPerPart);
  putWord(b, 0);
  putWord(b, 700);
  b.insert(b.end(), {2, 'B', '1'});
  putWord(b, 64);
  putWord(b, 300);
  b.insert(b.end(), {2, 'C', '2'});
  b.push_back(0);   // no groups
  putWord(b, 1);    // a page entry from page 1 ...
  b.push_back(0);   // ... without items
  putWord(b, 0);
  return b;
}

// ---- The data callback ----------------------------------------------------------------

struct Received {
  Bytes data;
  int pieces = 0;
  QvrFolder* folder = nullptr;
  size_t stopAfter = SIZE_MAX;  // answer stop once this many bytes came
};
inline Received g_received;

inline uint8_t receive(QvrFolder* folder, const void* data, uint32_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  g_received.data.insert(g_received.data.end(), p, p + length);
  ++g_received.pieces;
  g_received.folder = folder;
  return g_received.data.size() >= g_received.stopAfter ? 0 : 1;
}

// ---- The fixture ------------------------------------------------------------------------

class DocFixture : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    g_received = Received{};
    std::strcpy(fields_[0].name, "ACCOUNT");
    fields_[0].type = 'S';
    fields_[0].stringLen = 12;
    std::strcpy(fields_[1].name, "CUSTNO");
    fields_[1].type = 'I';
    const char types[] = {'L', 'A', 'R', 'J', 'U', 'Z'};
    for (size_t i = 0; i < std::size(types); ++i) {
      apps_[i].aid = static_cast<uint32_t>(6001 + i);
      std::snprintf(apps_[i].name, sizeof apps_[i].name, "APP%zu", i);
      apps_[i].docType = types[i];
    }
    group_.agid = 5001;
    std::strcpy(group_.name, "Invoices");
    group_.fieldCount = 2;
    group_.fields = fields_;
    group_.appCount = static_cast<uint16_t>(std::size(types));
    group_.apps = apps_;
    group_.perm.docPerms = 0x01;
    group_.perm.annPerms = 0x0F;
    group_.perm.idPerms = 0x08;
    // Folder fields: "Account" onto ACCOUNT, "Customer" onto CUSTNO, "Text" unmapped.
    const char* names[] = {"Account", "Customer", "Text"};
    for (int i = 0; i < 3; ++i) std::strcpy(folderFields_[i].name, names[i]);
    folderFields_[2].mapType = 1;
    mapEntries_[0] = {0, QVR_FIELD_NONE};
    mapEntries_[1] = {1, QVR_FIELD_NONE};
    mapEntries_[2] = {QVR_FIELD_NONE, QVR_FIELD_NONE};
    maps_.count = 3;
    maps_.entries = mapEntries_;
    def_.fid = 7001;
    std::strcpy(def_.name, "Customer documents");
    def_.fieldCount = 3;
    def_.fields = folderFields_;
    def_.groupCount = 1;
    def_.groups = &group_;
    def_.maps = &maps_;
    folder_.fieldCount = 3;
    for (int i = 0; i < 3; ++i) {
      folder_.criteria[i].kind = QVR_CRIT_NORMAL;
      folder_.queryOrder[i] = i;
    }
    folder_.queryCount = 3;
    folder_.node = &node_;
    node_.folder = &folder_;
    node_.definition = &def_;
  }

  void TearDown() override {
    for (QvrHandle* h : handles_) {
      if (h->session.info.connection != nullptr) QvrComm_Disconnect(&h->session, QVR_RC_OK);
      QvrReq_FreeLogonInfo(h->session.logonInfo);
      h->session.logonInfo = nullptr;
      h->loggedOn = 0;  // no logoff request: the scripted server is gone
      QvrCs_Logoff(h, 0);
    }
    // The servers wait for their clients to go before they can stop.
    servers_.clear();
    for (QvrDocRecord* r : records_) QvrReq_FreeHitValues(&group_, r);
    StartedLibrary::TearDown();
  }

  // A scripted server that lives until the handles are gone.
  ScriptedServer& server(ScriptedServer::Handler handler) {
    servers_.push_back(std::make_unique<ScriptedServer>(std::move(handler)));
    return *servers_.back();
  }

  // A handle whose session talks to the scripted server on the port.
  QvrHandle* remoteHandle(uint16_t port, const char* server = "ARCHIVE1") {
    if (!std::filesystem::exists(std::filesystem::path(peer::binDir()) / "qvrscknt.so")) return nullptr;
    QvrHandle* h = linkedHandle(server);
    QvrSession* s = &h->session;
    s->clientCcsid = peer::kClientCcsid;
    s->codePageServices = peer::codePages();
    s->clientKind = QVR_CLIENT_KIND_USER;
    s->clientType = QVR_CLIENT_TYPE_SUITE;
    s->info.port = port;
    s->info.optionFlags = peer::kCurrentLevel;
    std::snprintf(s->info.host, sizeof s->info.host, "%s", "127.0.0.1");
    std::snprintf(s->info.transportPath, sizeof s->info.transportPath, "%s/", peer::binDir().c_str());
    h->serverEntry = cs::addServerName(server);
    std::strcpy(h->user.userId, "CLERK1");
    h->user.uid = 1001;
    handles_.push_back(h);
    return h;
  }

  // A hit of the group as the search leaves it: a packed record whose
  // caller area is the hit.
  QvrHit* makeHit(int app, const char* objName, uint32_t off, uint32_t len, int32_t rid = 0,
                  const char* account = "A-1001") {
    QvrDocRecord* record = nullptr;
    EXPECT_EQ(QvrReq_PackDocRecord(&group_, &record, sizeof(QvrHit), 0), QVR_RC_OK);
    records_.push_back(record);
    auto* hit = static_cast<QvrHit*>(QvrReq_DocRecordArea(record));
    hit->self = hit;
    hit->group = &group_;
    hit->app = &apps_[app];
    hit->doc = record;
    std::snprintf(record->locator->objName, sizeof record->locator->objName, "%s", objName);
    record->locator->off = off;
    record->locator->len = len;
    record->locator->compLen = len;
    record->locator->annot = 'U';
    record->locator->rid = rid;
    std::strcpy(record->values[0].s, account);
    record->values[1].i = 1001;
    return hit;
  }

  QvrAppGroupField fields_[2]{};
  QvrAppInfo apps_[6]{};
  QvrAppGroupInfo group_{};
  QvrFolderField folderFields_[3]{};
  QvrFolderFieldMap mapEntries_[3]{};
  QvrFolderGroupMaps maps_{};
  QvrFolderInfo def_{};
  QvrFolder folder_{};
  cs::FolderNode node_{};
  std::vector<QvrHandle*> handles_;
  std::vector<std::unique_ptr<ScriptedServer>> servers_;
  std::vector<QvrDocRecord*> records_;
};

#define OSTRELL_NEED_PEER(h) \
  if ((h) == nullptr) GTEST_FAIL() << "the communication library is not built"

}  // namespace ostrell::test
