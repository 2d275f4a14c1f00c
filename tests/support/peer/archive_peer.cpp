// The archive-backed protocol peer: every request a client sends is done again
// on a local session of the archive and its answer sent back as the replies
// the client's request engine expects.
#include "tests/support/peer/archive_peer.h"
#include "tests/support/peer/where_terms.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/codec/qvrcmp.h"
#include "tav/cs/local/qvrbulkrun.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/local/qvrlocalretr.h"
#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/local/qvrsm.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/qvrsyslog.h"
#include "tav/cs/wire/qvrsysreq.h"
#include "tav/cs/wire/request_engine.h"

namespace ostrell::peer {
namespace {

}  // namespace

// What every connection of a peer shares.
struct ArchivePeer::State {
  // The directory and the server name are set before the acceptor thread starts and are just read
  // from then on, so they need no lock.
  std::string directory;
  std::string server;
  // Work on the archive, and the logons: one request at a time, since the
  // local archive's state is process-wide.
  std::mutex work;
  // A connection holds a share of its logon as well, so an entry that is replaced or erased here
  // lives on until the last connection using it lets go.
  std::map<std::string, std::shared_ptr<LocalArchiveSession>> logons;  // by the logged-on user id
  // Bookkeeping of the connections.
  mutable std::mutex lock;
  // The lists and flags below are guarded by lock, which is not recursive: a helper that takes it,
  // such as inMemory() or wasDeleted(), must not be called with it held. It is released before a
  // reply is sent, since sending may wait for the client.
  std::vector<uint32_t> unserved;
  std::vector<uint32_t> received;  // every request code, in order of arrival
  // Deletes the peer answers itself, and the documents they removed.
  bool acceptDeletes = false;
  // Holds the texts documentKey() makes. The archive itself is left as it is; folder queries leave
  // out the hits whose key is in here.
  std::set<std::string> deleted;
  std::vector<QvrPrinterInfo> printers;  // the test's own server printers
  std::map<uint32_t, std::vector<uint32_t>> printerPerms;  // their holders, by pid
  bool servePrinters = false;
  // The memory store of documents: its groups, and each document with the
  // id its locator names ("M<id>") and the node it went to.
  struct MemoryKept {
    int id = 0;
    // A delete clears this flag and keeps the entry, so the queries, the retrievals and
    // memoryDocuments() each have to test it.
    bool alive = true;
    int16_t nid = 0;
    ArchivePeer::MemoryDocument doc;
  };
  std::set<std::string> memoryGroups;
  std::vector<MemoryKept> memoryDocs;
  // Starts at 1 because 0 stands for "no memory document" in memoryId() and in storeInMemory().
  int nextMemoryId = 1;
  std::vector<ArchivePeer::ServerPrint> prints;
  // Borrowed pointers: serveConnection() owns the object and takes it out of this list before
  // destroying it, so the destructor can shut down whatever it finds here.
  std::vector<PeerConnection*> open;
  // Appended to by the acceptor thread alone. Threads that have ended stay here until the
  // destructor joins them.
  std::vector<std::thread> threads;
  // Set under lock together with the shutdown of the open connections, so a connection that
  // registers later is sure to see it.
  bool stopping = false;
  // Atomic because waitFinished() polls it without taking the lock.
  std::atomic<int> finished{0};
  int listener = -1;
  // An eventfd the acceptor polls beside the listener; writing to it is what ends the acceptor's
  // endless wait.
  int stopEvent = -1;
  uint16_t port = 0;
  std::thread acceptor;
};

namespace {

using State = ArchivePeer::State;

// The codes the peer answers from the archive (1 and 2, the continue and
// resync messages, are answered by the protocol itself).
constexpr uint32_t kServed[] = {
    QVR_REQ_PROTOCOL_LEVEL, QVR_REQ_CONTINUE, QVR_REQ_RESYNC, QVR_REQ_LOGON, QVR_REQ_LOGOFF, QVR_REQ_DISCONNECT,
    QVR_REQ_UPDATE_USER, QVR_REQ_LIST_GROUPS, QVR_REQ_LIST_FOLDERS, QVR_REQ_FOLDER_DEFINITION,
    QVR_REQ_ADD_USER_VIEW, QVR_REQ_UPDATE_USER_VIEW, QVR_REQ_GET_STORAGE_SET, QVR_REQ_DELETE_DOCUMENT,
    QVR_REQ_UPDATE_DOC_INDEX, QVR_REQ_LOAD_INDEX_ROWS_57, QVR_REQ_FOLDER_QUERY_59, QVR_REQ_DOCUMENT_DATA_60,
    QVR_REQ_PRINT_ONE_DOCUMENT, QVR_REQ_RESOURCE_DATA, QVR_REQ_RESOURCE_INFO, QVR_REQ_ADD_NOTE,
    QVR_REQ_DELETE_NOTE, QVR_REQ_RETRIEVE_NOTES, QVR_REQ_ADD_NAMED_QUERY, QVR_REQ_UPDATE_NAMED_QUERY,
    QVR_REQ_DELETE_NAMED_QUERY, QVR_REQ_LIST_NAMED_QUERIES, QVR_REQ_LIST_SEGMENTS, QVR_REQ_LIST_PRINTERS,
    QVR_REQ_ADD_PROFILE, QVR_REQ_DELETE_PROFILE, QVR_REQ_UPDATE_PROFILE, QVR_REQ_LIST_PROFILES,
    QVR_REQ_GET_SYSTEM_PARMS, QVR_REQ_CDROM_ID, QVR_REQ_NEXT_LOAD_ID, QVR_REQ_SERVER_PRINT,
    QVR_REQ_STORE_DOCUMENT, QVR_REQ_UPDATE_NOTE, QVR_REQ_FOLDER_QUERY_100, QVR_REQ_DOCUMENT_DATA,
    QVR_REQ_LOAD_INDEX_ROWS, QVR_REQ_AFTER_LOGON, QVR_REQ_FOLDER_QUERY,
    // The administration requests, served by the extension's local branches.
    QVR_REQ_ADD_USER, QVR_REQ_DELETE_USER, QVR_REQ_LIST_USERS, QVR_REQ_ADD_GROUP, QVR_REQ_DELETE_GROUP,
    QVR_REQ_UPDATE_GROUP, QVR_REQ_ADD_GROUP_MEMBER, QVR_REQ_DELETE_GROUP_MEMBER, QVR_REQ_FREE_ID,
    QVR_REQ_ADD_ID_PERM, QVR_REQ_DELETE_ID_PERM, QVR_REQ_UPDATE_ID_PERM, QVR_REQ_LIST_ID_PERMS,
    QVR_REQ_ADD_STORAGE_NODE, QVR_REQ_DELETE_STORAGE_NODE, QVR_REQ_UPDATE_STORAGE_NODE, QVR_REQ_ADD_STORAGE_SET,
    QVR_REQ_DELETE_STORAGE_SET, QVR_REQ_UPDATE_STORAGE_SET, QVR_REQ_LIST_STORAGE_SETS, QVR_REQ_ADD_PRINTER,
    QVR_REQ_DELETE_PRINTER, QVR_REQ_UPDATE_PRINTER, QVR_REQ_ADD_PRINTER_PERM, QVR_REQ_DELETE_PRINTER_PERM,
    QVR_REQ_LIST_PRINTER_PERMS, QVR_REQ_UPDATE_SYSTEM_PARMS, QVR_REQ_TEXT_LENGTH, QVR_REQ_ADD_FOLDER,
    QVR_REQ_DELETE_FOLDER, QVR_REQ_UPDATE_FOLDER, QVR_REQ_ADD_FOLDER_PERM, QVR_REQ_DELETE_FOLDER_PERM,
    QVR_REQ_UPDATE_FOLDER_PERM, QVR_REQ_LIST_FOLDER_PERMS, QVR_REQ_ADD_FOLDER_GROUP_LINK,
    QVR_REQ_DELETE_FOLDER_GROUP_LINK, QVR_REQ_UPDATE_FOLDER_GROUP_LINK, QVR_REQ_ADD_APP_GROUP,
    QVR_REQ_DELETE_APP_GROUP, QVR_REQ_UPDATE_APP_GROUP, QVR_REQ_LIST_APP_GROUPS, QVR_REQ_GET_APP_GROUP,
    QVR_REQ_ADD_APP_GROUP_PERM, QVR_REQ_DELETE_APP_GROUP_PERM, QVR_REQ_UPDATE_APP_GROUP_PERM,
    QVR_REQ_LIST_APP_GROUP_PERMS, QVR_REQ_ADD_APP, QVR_REQ_DELETE_APP, QVR_REQ_UPDATE_APP,
    QVR_REQ_DELETE_USER_VIEWS, QVR_REQ_LIST_USER_VIEWS, QVR_REQ_UNLOAD_OBJECTS};

// The code page of the peer's local sessions, as a program of the suite that
// runs in UTF-8 gives its local logons.
constexpr uint32_t kArchiveCcsid = 1208;

void say(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::fputs("archive peer: ", stderr);
  std::vfprintf(stderr, format, ap);
  std::fputc('\n', stderr);
  va_end(ap);
}


// These requests come as a descriptor followed by data pieces under the same code. handle() uses
// this to recognise the leftover pieces of a store it has already refused.
bool isStoreStreamed(uint32_t code) {
  return code == QVR_REQ_SPARE_STORE_54 || code == QVR_REQ_STORE_OBJECT || code == QVR_REQ_SYSLOG_MESSAGE ||
         code == QVR_REQ_SPARE_STORE_95 || code == QVR_REQ_STORE_DOCUMENT;
}

// These requests come as a descriptor followed by document pieces. Unlike those of a store, the
// pieces are read off the connection before a refusal goes out.
bool isListStreamed(uint32_t code) {
  return code == QVR_REQ_SPARE_92 || code == QVR_REQ_SERVER_PRINT || code == QVR_REQ_BULK_RETRIEVAL ||
         code == QVR_REQ_BULK_TEXT_SEARCH;
}

// A data piece of a streamed store (the descriptor is piece 1).
bool isStoreDataPiece(const QvrRequest& r) {
  // The piece number sits in a different argument record for each kind of store, and the default
  // reads the store record. So the code has to be known as a streamed store before this is asked.
  switch (r.code) {
    case QVR_REQ_STORE_OBJECT: return r.args.storeObject.piece == QVR_PIECE_DATA;
    case QVR_REQ_SYSLOG_MESSAGE: return r.args.logMessage.piece == QVR_PIECE_DATA;
    default: return r.args.store.piece == QVR_PIECE_DATA;
  }
}

// The fixed-size name fields may be filled to the last byte without a terminator; strnlen stops at
// the field's size then.
std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// ---- The memory store of documents ------------------------------------------------

bool inMemory(State& shared, const QvrAppGroupInfo* group) {
  // A request without a group is not a memory request and goes on to the local archive's branch.
  // Takes the shared lock itself.
  if (group == nullptr) return false;
  std::lock_guard guard(shared.lock);
  return shared.memoryGroups.count(fieldText(group->name, sizeof group->name)) != 0;
}

// The memory store keeps each value as text, made from the one member the field's type names; a
// null string becomes an empty one. std::to_string writes a double with six decimals, so 2.5 is
// kept as "2.500000".
std::string cellText(const QvrAppGroupField& f, const QvrValue& v) {
  switch (f.type) {
    case 'S':
    case 'T': return v.s != nullptr ? v.s : "";
    case 'N': return std::to_string(v.n);
    case 'B': return std::to_string(v.b);
    case 'D': return std::to_string(v.d);
    default: return std::to_string(v.i);
  }
}

// Reads back the name storeInMemory() gave: "M12" yields 12. A missing locator or another kind of
// name yields 0, which no memory document has.
int memoryId(const QvrDocRecord* doc) {
  if (doc == nullptr || doc->locator == nullptr || doc->locator->objName[0] != 'M') return 0;
  return std::atoi(doc->locator->objName + 1);
}


// explicit_bzero is not optimised away, as a memset of a buffer that is not read again may be.
void wipe(void* p, size_t n) { explicit_bzero(p, n); }

// What names one document of an application group: its place in its object.
std::string documentKey(const QvrAppGroupInfo* group, const QvrDocRecord* doc) {
  // Several documents can lie in one object, so the name alone would not tell them apart. Group 5,
  // object "A1", offset 100, length 40 and compressed offset 0 give "5/A1/100/40/0". Without a
  // locator the key is empty, which deleteDocument() answers as a failure.
  if (group == nullptr || doc == nullptr || doc->locator == nullptr) return {};
  const QvrDocLocator& l = *doc->locator;
  return std::to_string(group->agid) + "/" + fieldText(l.objName, sizeof l.objName) + "/" + std::to_string(l.off) +
         "/" + std::to_string(l.len) + "/" + std::to_string(l.compOff);
}

// Records a list request hands to its item callback; the peer keeps them all.
struct Kept {
  // The pointers are untyped and owned by whoever made the Kept: after the replies each has to be
  // freed with the release function of its record type.
  std::vector<void*> records;
};
// The cookie is what locally() was given, so a request that passes this callback must pass a Kept
// there; the cast cannot check it.
int keepRecord(void* cookie, void* record) {
  static_cast<Kept*>(cookie)->records.push_back(record);
  return 0;
}

// The bytes a retrieval hands to its data callback.
struct Collected {
  std::vector<uint8_t> bytes;
};
// Takes a Collected as its cookie. The bytes are copied at once, so the buffer may be used again
// as soon as this returns; a call without a buffer or with a count of 0 adds nothing.
int collectData(void* cookie, void* buffer, uint32_t count) {
  if (buffer != nullptr && count > 0) {
    auto* c = static_cast<Collected*>(cookie);
    const auto* p = static_cast<const uint8_t*>(buffer);
    c->bytes.insert(c->bytes.end(), p, p + count);
  }
  return 1;  // the buffer stays the caller's
}

// Hands the data of a store to the local store in one piece.
struct Upload {
  std::vector<uint8_t>* bytes;
  bool handed = false;
};
// The first call hands over the whole vector, the next one a null buffer and a count of 0, which
// ends the data. An empty vector gives that end at once. The vector must stay unchanged until the
// store has returned.
int produceUpload(void* cookie, void** buffer, uint32_t* count) {
  auto* u = static_cast<Upload*>(cookie);
  if (u->handed || u->bytes->empty()) {
    *buffer = nullptr;
    *count = 0;
  } else {
    *buffer = u->bytes->data();
    *count = static_cast<uint32_t>(u->bytes->size());
    u->handed = true;
  }
  return 0;  // the buffer stays the peer's
}

// The documents of a server print, in the order the client sent them.
struct PrintList {
  // Borrowed from the decoded pieces of the request, so those pieces may be freed only once the
  // print has run.
  struct Entry {
    QvrAppGroupInfo* group;
    QvrAppInfo* app;
    QvrDocRecord* doc;
  };
  std::vector<Entry> entries;
  size_t next = 0;
};
// Each call gives one entry and moves on. The end of the list is a null document with return code
// 0; the group and the application are left untouched then.
int nextPrintDoc(void* cookie, QvrAppGroupInfo** group, QvrAppInfo** app, QvrDocRecord** doc, uint32_t* value) {
  auto* list = static_cast<PrintList*>(cookie);
  if (value != nullptr) *value = 0;
  if (list->next == list->entries.size()) {
    *doc = nullptr;
    return 0;
  }
  const PrintList::Entry& e = list->entries[list->next++];
  *group = e.group;
  if (app != nullptr) *app = e.app;
  *doc = e.doc;
  return 0;
}

// Data the client compressed with the engine's own codec, expanded.
bool expand(char letter, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  QvrCmpStream* stream = nullptr;
  if (QvrCmp_Open(letter, QVR_CMP_NONE, 0, 0, nullptr, &stream) != QVRCMP_OK) return false;
  std::vector<uint8_t> chunk(QVR_COMM_DATA_CHUNK);
  // With no input at all the codec is told from the first turn that nothing follows.
  bool ended = in.empty();
  bool ok = false;
  // The whole input is offered on each turn until the codec asks for more; from then on it gets a
  // null input of size 0, the sign that there is no more. Each turn yields at most one chunk of
  // output.
  for (;;) {
    size_t n = 0;
    const int rc = QvrCmp_Process(stream, ended ? nullptr : in.data(), ended ? 0 : in.size(), chunk.data(),
                                  chunk.size(), &n);
    if (rc == QVRCMP_OUTPUT) {
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    } else if (rc == QVRCMP_NEED_INPUT) {
      ended = true;
    } else {
      // Only the codec's own end counts as success. On any other code the output may already hold
      // some bytes, so a caller must go by the result and not by what it finds there.
      ok = rc == QVRCMP_END;
      break;
    }
  }
  QvrCmp_Close(stream);
  return ok;
}

// Declared ahead because Batch refers to it, while Batch::send calls into it and is therefore
// defined after the class.
class Connection;

// Sends the replies of one request and, after every `every`-th of them that
// is not the last, waits for the client's continue message, as the client's
// batches ask.
class Batch {
 public:
  // The interval comes from wordB of the request; 0 means the replies go out without a pause.
  Batch(Connection& c, uint32_t every) : c_(c), every_(every) {}
  // false: the connection failed or the client cancelled; send nothing more.
  bool send(QvrReply& reply);

 private:
  Connection& c_;
  uint32_t every_;
  uint32_t sent_ = 0;
};

// Serves one client's requests one after another on one thread. run() reads a request and hands it
// to handle(), which deals with the protocol's own codes, finds the session and passes the rest to
// serve(); replies leave through send(). A failed read or write, or a message out of turn, clears
// alive_, and the loop ends after the request in hand.
class Connection {
 public:
  Connection(State& shared, PeerConnection& c) : shared_(shared), c_(c) {}

  void run() {
    QvrRequest r{};
    // Each decoded request is freed after its handler, so replies may point into it but nothing
    // may keep such a pointer longer. The record is then reset, which keeps the free after the
    // loop from releasing the same parts twice.
    while (alive_ && c_.readRequest(r)) {
      handle(r);
      PeerConnection::freeRequest(r);
      r = QvrRequest{};
    }
    // A read that failed half-way may have decoded some parts already; they are released here.
    PeerConnection::freeRequest(r);
    // The logon stays with the peer for the client's next connection.
    std::lock_guard work(shared_.work);
    // Done under the work lock because this may be the last share of the session, and its
    // destructor then logs off and closes the archive.
    logon_.reset();
  }

  // Gives each reply the message kept from the last local call. A failure to send marks the
  // connection as ended, so a caller may ignore the result when it has nothing more to send.
  bool send(QvrReply& reply) {
    // Every answer carries the local session's message, as a server's does.
    if (reply.code != QVR_REQ_CONTINUE) std::memcpy(reply.message, message_, sizeof reply.message);
    if (!c_.sendReply(reply)) alive_ = false;
    return alive_;
  }

  // Goes through send() and so carries the message, unlike the sendStatus of the PeerConnection
  // used for the protocol's own answers.
  bool sendStatus(uint32_t code, QvrReqRc rc) {
    QvrReply reply{};
    reply.code = code;
    reply.status = rc;
    return send(reply);
  }

  // Reads the client's continue message between two batches. A resync (the
  // client cancelled) is answered and ends the request.
  bool awaitContinue() {
    QvrRequest r{};
    const bool read = c_.readRequest(r);
    // The code is taken out before the request is released.
    const uint32_t code = r.code;
    PeerConnection::freeRequest(r);
    if (!read) {
      alive_ = false;
      return false;
    }
    if (code == QVR_REQ_RESYNC) {
      // The connection stays alive here: the false result stops just the list in hand, and run()
      // goes on to the client's next request.
      if (!c_.sendStatus(QVR_REQ_RESYNC)) alive_ = false;
      return false;
    }
    if (code != QVR_REQ_CONTINUE) {
      say("request %u came where a continue message was due; closing the connection", code);
      // The two sides no longer agree on where they are in the exchange, so there is no request to
      // resume with.
      alive_ = false;
      return false;
    }
    return true;
  }

 private:
  // ---- Logons ----------------------------------------------------------------

  // The local session that serves the request: this connection's logon, or
  // the logon the request header names (a client that connected again).
  QvrSession* sessionFor(const QvrRequest& r) {
    // Takes the work lock itself, so a caller must not hold it yet; logoff() and handle() call
    // this first and lock later.
    std::lock_guard work(shared_.work);
    if (logon_ != nullptr && logon_->loggedOn()) return logon_->get();
    if (r.block == nullptr || r.block->logon == nullptr) return nullptr;
    auto it = shared_.logons.find(fieldText(r.block->userId, sizeof r.block->userId));
    if (it == shared_.logons.end() || !it->second->loggedOn()) return nullptr;
    // The user id of the header found the session; the uid has to name the same user, otherwise
    // the request counts as not logged on.
    if (it->second->get()->logonInfo->uid != r.block->logon->uid) return nullptr;
    // Taking a share here means the next requests of this connection find the session without the
    // map, and that it outlives a replacement there.
    logon_ = it->second;
    return logon_->get();
  }

  void keepMessage(const QvrSession* s) {
    // Copied while the caller holds the work lock, since the next local call on the session may
    // overwrite its message. The last byte is set to zero so that a message filling the buffer
    // still ends.
    std::memcpy(message_, s->serverMessage, sizeof message_);
    message_[sizeof message_ - 1] = '\0';
  }

  void logon(QvrRequest& r) {
    // Held until the reply is sent: the reply points at records the new session owns, and the map
    // below is guarded by the same lock.
    std::lock_guard work(shared_.work);
    auto session = std::make_shared<LocalArchiveSession>(shared_.directory, shared_.server);
    QvrSession* s = session->get();
    // A kind of 0 leaves the one the LocalArchiveSession constructor set.
    if (r.block != nullptr && r.block->clientKind != 0) s->clientKind = r.block->clientKind;
    // The peer hands out storage sets as records; the client makes its own
    // node sessions.
    QvrReq_SetOptionBits(s, QVR_OPT_NO_NODE_SESSIONS);
    QvrUserInfo user{};
    const QvrReqRc rc = QvrReq_Logon(s, r.args.logon.userId, r.args.logon.password, &user);
    // Both copies of the password are cleared before the reply is built, because the user record
    // is copied into it.
    wipe(r.args.logon.password, sizeof r.args.logon.password);
    wipe(user.password, sizeof user.password);

    QvrReply reply{};
    reply.code = QVR_REQ_LOGON;
    reply.status = rc;
    std::memcpy(reply.message, s->serverMessage, sizeof reply.message);
    reply.message[sizeof reply.message - 1] = '\0';
    // An expired password still counts as a logon: the session is kept, so that later requests of
    // this user find it.
    const bool loggedOn = rc == QVR_RC_OK || rc == QVR_RC_PASSWORD_EXPIRED;
    if (loggedOn) {
      QvrLogonReply& l = reply.args.logon;
      l.user = user;
      std::memcpy(l.userId, s->userId, sizeof l.userId);
      std::memcpy(l.accountInfo, s->accountInfo, sizeof l.accountInfo);
      l.clientPid = static_cast<uint32_t>(s->clientPid);
      // This record and the parameters below stay the session's own; the reply just points at
      // them.
      l.logon = s->logonInfo;
      l.parms = s->systemParms;
      l.serverType = s->serverType;
      l.serverCcsid = s->serverCcsid;
      l.clientAuthority = s->clientAuthority;
    }
    // Sent directly and not through send(), which would put message_ over the logon's message;
    // handle() emptied message_ before this request.
    if (!c_.sendReply(reply)) alive_ = false;
    if (!loggedOn) return;
    // A second logon of the same user takes the place of the first.
    const std::string key = fieldText(s->userId, sizeof s->userId);
    // The connection takes its share first, since the next line moves the pointer into the map.
    logon_ = session;
    shared_.logons[key] = std::move(session);
  }

  void logoff(const QvrRequest& r) {
    QvrSession* s = sessionFor(r);
    if (s == nullptr) {
      sendStatus(r.code, QVR_RC_OK);  // nothing to end
      return;
    }
    QvrReqRc rc;
    {
      std::lock_guard work(shared_.work);
      s->serverMessage[0] = '\0';
      rc = QvrReq_Logoff(s);
      // The message and the user id are copied out before logon_ is released below: that may
      // destroy the session, and s would then point at nothing.
      keepMessage(s);
      const std::string key = fieldText(s->userId, sizeof s->userId);
      auto it = shared_.logons.find(key);
      // Erased only when the map still holds this very session. If the same user has logged on
      // again meanwhile, the entry belongs to the newer logon and must stay.
      if (it != shared_.logons.end() && it->second == logon_) shared_.logons.erase(it);
      logon_.reset();
    }
    sendStatus(r.code, rc);
  }

  // ---- Answers ------------------------------------------------------------------

  // Runs a local request with the session's callback cookie pointed at `cookie`.
  template <typename Call>
  QvrReqRc locally(void* cookie, Call call) {
    // One local call at a time for the whole peer. The function passed in must neither take this
    // lock nor wait for the client, or the other connections would stall. local_ has to be set, as
    // handle() does before it serves a request.
    std::lock_guard work(shared_.work);
    void* saved = local_->callbackCookie;
    local_->callbackCookie = cookie;
    // Cleared so that a text left by an earlier call does not go out with this answer.
    local_->serverMessage[0] = '\0';
    const QvrReqRc rc = call();
    // The cookie points at an object on the caller's stack, so the session must not keep it after
    // the call.
    local_->callbackCookie = saved;
    keepMessage(local_);
    return rc;
  }

  // The records of a list, one reply each, then a reply without record that
  // carries the list's code. Frees the records.
  template <typename T>
  void answerList(const QvrRequest& r, QvrReqRc rc, Kept& kept, T* QvrReplyArgs::*member, void (*release)(T*)) {
    // The local call has finished by now and the records are the peer's own, so no lock is held
    // while the client is awaited between batches.
    Batch batch(*this, r.wordB);
    bool going = true;
    for (size_t i = 0; going && i < kept.records.size(); ++i) {
      QvrReply reply{};
      reply.code = r.code;
      reply.args.*member = static_cast<T*>(kept.records[i]);
      going = batch.send(reply);
    }
    // Frees every record, also those not sent because the client cancelled or the connection
    // failed.
    for (void* record : kept.records) release(static_cast<T*>(record));
    // The list's own code comes last, so records gathered before a failure are still sent ahead of
    // it. After a cancel nothing more goes out: awaitContinue() has already answered the resync.
    if (going) sendStatus(r.code, rc);
  }

  // One record (or none) as the whole answer.
  template <typename T>
  void answerRecord(const QvrRequest& r, QvrReqRc rc, T* record, T* QvrReplyArgs::*member, void (*release)(T*)) {
    QvrReply reply{};
    reply.code = r.code;
    reply.status = rc;
    // On a failure the reply goes without the record, but one that was made is still released
    // below, after the send that may have used it.
    if (rc == QVR_RC_OK) reply.args.*member = record;
    send(reply);
    if (record != nullptr) release(record);
  }

  // Data in pieces of at most one chunk with their compression letter, then
  // the closing reply without data that carries the note flag and the
  // storage source.
  void answerData(const QvrRequest& r, QvrReqRc rc, const std::vector<uint8_t>& bytes, char letter, uint8_t status,
                  uint8_t last) {
    // A failed retrieval is answered by its status alone, without data and without the closing
    // data reply; bytes collected before the failure are dropped.
    if (rc != QVR_RC_OK) {
      sendStatus(r.code, rc);
      return;
    }
    Batch batch(*this, r.wordB);
    // Data of two chunks and 10 bytes goes out as three pieces, the last with length 10, and then
    // the closing reply. Empty data goes out as the closing reply alone.
    for (size_t at = 0; at < bytes.size(); at += QVR_COMM_DATA_CHUNK) {
      QvrReply reply{};
      reply.code = r.code;
      reply.args.data.compression = static_cast<uint8_t>(letter);
      reply.args.data.status = status;
      reply.args.data.data = const_cast<uint8_t*>(bytes.data() + at);
      reply.args.data.length = static_cast<uint32_t>(std::min<size_t>(QVR_COMM_DATA_CHUNK, bytes.size() - at));
      reply.args.data.last = last;
      if (!batch.send(reply)) return;
    }
    // Left without a data pointer and with length 0, which tells it from a piece. It does not pass
    // through the batch, so there is no wait after it.
    QvrReply end{};
    end.code = r.code;
    end.args.data.compression = static_cast<uint8_t>(letter);
    end.args.data.status = status;
    end.args.data.last = last;
    send(end);
  }

  // ---- Streamed requests ------------------------------------------------------

  // Reads the data pieces of a streamed store after its descriptor, with a
  // continue reply after every window of pieces.
  bool readStorePieces(const QvrRequest& r, std::vector<uint8_t>& data) {
    // Counts the pieces since the last continue reply; the window size is wordA of the descriptor,
    // and 0 means the client waits for none.
    uint32_t count = 0;
    for (;;) {
      QvrRequest p{};
      if (!c_.readRequest(p)) {
        PeerConnection::freeRequest(p);
        alive_ = false;
        return false;
      }
      // The code is compared first, because the piece number can be read only from the argument
      // record that belongs to the code.
      if (p.code != r.code || !isStoreDataPiece(p)) {
        say("request %u came inside the data of request %u; closing the connection", p.code, r.code);
        PeerConnection::freeRequest(p);
        alive_ = false;
        return false;
      }
      const auto* bytes = static_cast<const uint8_t*>(p.args.store.data);
      const uint32_t length = p.args.store.dataLength;
      // Copied out before the piece is released on the next line.
      if (bytes != nullptr) data.insert(data.end(), bytes, bytes + length);
      PeerConnection::freeRequest(p);
      // With a window of 4 a continue goes out after pieces 4, 8 and so on. The empty closing
      // piece is counted too, so it can complete a window and bring a continue before the store's
      // answer.
      if (r.wordA != 0 && ++count >= r.wordA) {
        count = 0;
        if (!c_.sendStatus(QVR_REQ_CONTINUE)) {
          alive_ = false;
          return false;
        }
      }
      // A piece of length 0 ends the data; it has been released by now, which is why its length
      // was taken out before.
      if (length == 0) return true;
    }
  }

  // Reads the document pieces of a list-streamed request. The pieces stay
  // decoded (a piece's group types the pieces after it that carry none);
  // free them with freePieces.
  bool readListPieces(const QvrRequest& r, std::vector<QvrRequest>& pieces) {
    const QvrAppGroupInfo* current = nullptr;
    uint32_t count = 0;
    for (;;) {
      QvrRequest p{};
      // Set before the read: decoding a document's values needs the fields of its group, and a
      // piece may leave the group to the ones before it.
      p.currentGroup = current;
      if (!c_.readRequest(p)) {
        PeerConnection::freeRequest(p);
        alive_ = false;
        return false;
      }
      if (p.code != r.code || p.args.listPiece.piece != QVR_PIECE_DATA) {
        say("request %u came inside the list of request %u; closing the connection", p.code, r.code);
        PeerConnection::freeRequest(p);
        alive_ = false;
        return false;
      }
      if (p.args.listPiece.group != nullptr) current = p.args.listPiece.group;
      const bool last = p.args.listPiece.doc == nullptr;
      // A plain copy that hands the decoded parts over to the vector, so p is not released here.
      // The caller has to call freePieces() whether this succeeds or not.
      pieces.push_back(p);
      if (r.wordA != 0 && ++count >= r.wordA) {
        count = 0;
        if (!c_.sendStatus(QVR_REQ_CONTINUE)) {
          alive_ = false;
          return false;
        }
      }
      // The piece without a document ends the list; it is kept like the others so that it is
      // released with them.
      if (last) return true;
    }
  }

  static void freePieces(std::vector<QvrRequest>& pieces) {
    // Later pieces are typed by the groups of earlier ones: free from the end.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) PeerConnection::freeRequest(*it);
    pieces.clear();
  }

  void serverPrint(const QvrRequest& r) {
    std::vector<QvrRequest> pieces;
    if (!readListPieces(r, pieces)) {
      // Even a list that broke off holds decoded pieces. No answer is sent, because the connection
      // is already marked as ended.
      freePieces(pieces);
      return;
    }
    PrintList list;
    QvrAppGroupInfo* group = nullptr;
    QvrAppInfo* app = nullptr;
    for (QvrRequest& p : pieces) {
      QvrListPieceArgs& a = p.args.listPiece;
      // Group and application carry over: if piece 1 names group A and pieces 2 and 3 name none,
      // all three documents are entered under A until a piece names another.
      if (a.group != nullptr) group = a.group;
      if (a.app != nullptr) app = a.app;
      if (a.doc != nullptr) list.entries.push_back({group, app, a.doc});
    }
    const QvrListPieceArgs& d = r.args.listPiece;
    {
      // Noted before the archive runs the print, so serverPrints() shows the job even when the
      // local call then fails.
      ArchivePeer::ServerPrint got;
      if (d.printer != nullptr) got.printer = fieldText(d.printer->name, sizeof d.printer->name);
      got.options = d.text1 != nullptr ? d.text1 : "";
      got.notes = d.text2 != nullptr ? d.text2 : "";
      got.documents = list.entries.size();
      std::lock_guard guard(shared_.lock);
      shared_.prints.push_back(std::move(got));
    }
    const QvrReqRc rc = locally(&list, [&] {
      return QvrReq_ServerPrintList(local_, d.printer, d.text1, d.text2, &nextPrintDoc);
    });
    // Only now, since the list and the printer call worked on pointers into these pieces.
    freePieces(pieces);
    sendStatus(r.code, rc);
  }

  // A delete the peer answers itself: the archive's permission check, then
  // the document is gone for every later query.
  QvrReqRc deleteDocument(const QvrAppGroupInfo* group, const QvrDocRecord* doc) {
    const std::string key = documentKey(group, doc);
    if (key.empty()) return QVR_RC_FAILURE;
    // The permission is read from the group record that came with the request.
    if ((group->perm.docPerms & QVR_DOCPERM_DELETE) == 0) return QVR_RC_REFUSED;
    std::lock_guard guard(shared_.lock);
    // A set takes a key once, so a second delete of the same document is answered as not found.
    if (!shared_.deleted.insert(key).second) return QVR_RC_NOT_FOUND;
    return QVR_RC_OK;
  }

  bool wasDeleted(const QvrAppGroupInfo* group, const QvrDocRecord* doc) const {
    std::lock_guard guard(shared_.lock);
    // While nothing has been deleted the key is not built at all, which matters since this is
    // asked for each hit of a query.
    return !shared_.deleted.empty() && shared_.deleted.count(documentKey(group, doc)) != 0;
  }


  // ---- The memory store -----------------------------------------------------------

  void storeInMemory(const QvrRequest& r) {
    const QvrStoreArgs& st = r.args.store;
    std::vector<uint8_t> data;
    // A failed read has already ended the connection, so there is no one to answer.
    if (st.more != 0 && !readStorePieces(r, data)) return;
    if (static_cast<char>(st.compression) == QVR_CMP_LZW12) {
      std::vector<uint8_t> plain;
      if (!expand(QVR_CMP_LZW12, data, plain)) {
        sendStatus(r.code, QVR_RC_FAILURE);
        return;
      }
      data.swap(plain);
    }
    // A store without an index row leaves the values null, and the field loop below is then
    // skipped.
    const QvrValue* values = st.chain != nullptr ? st.chain->doc.values : nullptr;
    QvrDocLocator locator{};
    {
      // The document is found, changed and described by its locator under one lock; the reply goes
      // out after it is released, from the local copy of the locator.
      std::lock_guard guard(shared_.lock);
      State::MemoryKept* target = nullptr;
      // The index row of data a node took before comes on its own.
      const int known = st.locator != nullptr && st.more == 0 && st.locator->objName[0] == 'M'
                            ? std::atoi(st.locator->objName + 1) : 0;
      for (State::MemoryKept& k : shared_.memoryDocs)
        if (known != 0 && k.id == known) target = &k;
      // The pointer is taken after the push, which may move the vector's elements; nothing is
      // added while it is in use.
      if (target == nullptr) {
        shared_.memoryDocs.push_back({});
        target = &shared_.memoryDocs.back();
        target->id = shared_.nextMemoryId++;
        target->doc.group = fieldText(st.group->name, sizeof st.group->name);
        target->nid = st.primary != nullptr ? st.primary->nid : 0;
      }
      // A store that brings no data changes the index values alone and leaves the bytes a document
      // already has.
      if (st.more != 0) target->doc.data.assign(data.begin(), data.end());
      for (uint16_t i = 0; values != nullptr && st.group->fields != nullptr && i < st.group->fieldCount; ++i) {
        const QvrAppGroupField& f = st.group->fields[i];
        // Assigned field by field, so a later row overwrites the text of each field it carries.
        target->doc.values[fieldText(f.name, sizeof f.name)] = cellText(f, values[i]);
      }
      // Document 7 is named "M7"; memoryId() and the match above read the number back from this
      // name in later requests.
      std::snprintf(locator.objName, sizeof locator.objName, "M%d", target->id);
      locator.priNid = static_cast<uint16_t>(target->nid);
      locator.len = static_cast<uint32_t>(target->doc.data.size());
      locator.compLen = locator.len;
      locator.compType = QVR_CMP_NONE;
      locator.annot = 'N';
    }
    QvrReply reply{};
    reply.code = r.code;
    reply.status = QVR_RC_OK;
    reply.args.locator = locator;
    send(reply);
  }

  void queryMemory(const QvrRequest& r) {
    const QvrQueryArgs& q = r.args.query;
    std::vector<std::pair<std::string, std::string>> terms;
    bool any = false;
    // The clause is split into field and value pairs, and the flag tells whether one match is
    // enough or all are needed. A clause that cannot be split is answered as a failure rather than
    // as an empty result.
    if (!parseWhereTerms(q.where != nullptr ? q.where : "", terms, any)) {
      sendStatus(r.code, QVR_RC_FAILURE);
      return;
    }
    const std::string group = fieldText(q.group->name, sizeof q.group->name);
    // Copies, so that the lock is free while the replies go out: between batches the client may
    // take its time.
    std::vector<State::MemoryKept> found;
    {
      std::lock_guard guard(shared_.lock);
      for (const State::MemoryKept& k : shared_.memoryDocs) {
        if (!k.alive || k.doc.group != group) continue;
        // The start value fits the way the terms are joined: true when all must match, false when
        // one is enough. With the terms A=1 and B=2, a document with A=1 and B=3 is left out in
        // the first case and found in the second. Without terms, and with the flag unset, each
        // live document of the group is found.
        bool match = !any;
        for (const auto& [field, value] : terms) {
          auto it = k.doc.values.find(field);
          // Values are compared as text, in the form cellText() gave them; a field the document
          // lacks does not match.
          const bool eq = it != k.doc.values.end() && it->second == value;
          match = any ? (match || eq) : (match && eq);
        }
        if (match) found.push_back(k);
      }
    }
    Batch batch(*this, r.wordB);
    for (State::MemoryKept& k : found) {
      const uint16_t n = q.group->fields != nullptr ? q.group->fieldCount : 0;
      std::vector<QvrValue> cells(n);
      // Sized once and not grown, because the string cells below point into these texts until the
      // reply has been sent.
      std::vector<std::string> texts(n);
      for (uint16_t i = 0; i < n; ++i) {
        const QvrAppGroupField& f = q.group->fields[i];
        // k is the query's own copy, so the empty text this adds for a field without a value does
        // not reach the store. It then reads as an empty string or as 0.
        texts[i] = k.doc.values[fieldText(f.name, sizeof f.name)];
        switch (f.type) {
          case 'S':
          case 'T': cells[i].s = texts[i].data(); break;
          case 'N': cells[i].n = static_cast<int16_t>(std::atoi(texts[i].c_str())); break;
          case 'B': cells[i].b = std::atoll(texts[i].c_str()); break;
          case 'D': cells[i].d = std::atof(texts[i].c_str()); break;
          default: cells[i].i = std::atoi(texts[i].c_str()); break;
        }
      }
      QvrDocLocator locator{};
      std::snprintf(locator.objName, sizeof locator.objName, "M%d", k.id);
      locator.priNid = static_cast<uint16_t>(k.nid);
      locator.len = static_cast<uint32_t>(k.doc.data.size());
      locator.compLen = locator.len;
      locator.compType = QVR_CMP_NONE;
      locator.annot = 'N';
      // Record, cells and locator live on the stack for one reply, so unlike the archive's hits
      // there is nothing to release.
      QvrDocRecord doc{};
      doc.values = cells.data();
      doc.locator = &locator;
      QvrReply reply{};
      reply.code = r.code;
      // The group gives the types by which the values are written; the closing reply below names
      // it as well.
      reply.queryGroup = q.group;
      reply.args.hits.doc = &doc;
      if (!batch.send(reply)) return;
    }
    QvrReply end{};
    end.code = r.code;
    end.status = QVR_RC_OK;
    end.queryGroup = q.group;
    send(end);
  }

  void retrieveFromMemory(const QvrRequest& r) {
    const QvrDocDataArgs& d = r.args.docData;
    // A document that is not one of the memory store gives 0, finds nothing and is answered as not
    // found.
    const int id = memoryId(d.doc);
    std::vector<uint8_t> bytes;
    QvrReqRc rc = QVR_RC_NOT_FOUND;
    {
      std::lock_guard guard(shared_.lock);
      for (const State::MemoryKept& k : shared_.memoryDocs)
        if (k.id == id && k.alive) {
          // Copied under the lock, since a store on another connection may replace the data while
          // the pieces are being sent.
          bytes.assign(k.doc.data.begin(), k.doc.data.end());
          rc = QVR_RC_OK;
        }
    }
    answerData(r, rc, bytes, QVR_CMP_NONE, 'N', 0);
  }

  void deleteFromMemory(const QvrRequest& r) {
    const int id = memoryId(r.args.doc.doc);
    QvrReqRc rc = QVR_RC_NOT_FOUND;
    {
      std::lock_guard guard(shared_.lock);
      for (State::MemoryKept& k : shared_.memoryDocs)
        if (k.id == id && k.alive) {
          // From here on queries, retrievals and further deletes pass the document over, so
          // deleting it again answers not found.
          k.alive = false;
          rc = QVR_RC_OK;
        }
    }
    sendStatus(r.code, rc);
  }

  void storeDocument(const QvrRequest& r) {
    // Decided before a data piece is read: storeInMemory() reads the pieces itself, and they can
    // be read from the connection just once.
    if (inMemory(shared_, r.args.store.group)) {
      storeInMemory(r);
      return;
    }
    const QvrStoreArgs& st = r.args.store;
    std::vector<uint8_t> data;
    if (st.more != 0 && !readStorePieces(r, data)) return;
    // Data under another compression letter goes to the local store as it came, together with that
    // letter.
    char kind = static_cast<char>(st.compression);
    if (kind == QVR_CMP_LZW12) {
      // The client's engine compressed plain data on the way.
      std::vector<uint8_t> plain;
      if (!expand(kind, data, plain)) {
        say("the data of a store did not expand");
        sendStatus(r.code, QVR_RC_FAILURE);
        return;
      }
      data.swap(plain);
      kind = QVR_CMP_NONE;
    }
    QvrDocLocator none{};
    // The local store writes the new document's place into the locator; when the client sent none,
    // this one on the stack receives it.
    QvrDocLocator* locator = st.locator != nullptr ? st.locator : &none;
    QvrValue* values = st.chain != nullptr ? st.chain->doc.values : nullptr;
    // Passed as the cookie, which is where produceUpload() finds the data. A store without data
    // gets no producer at all.
    Upload upload{&data};
    const QvrReqRc rc = locally(&upload, [&] {
      return QvrReq_StoreDocData(local_, st.group, st.primary, st.secondary, values, locator, st.size, kind,
                                 st.option, st.more != 0 ? &produceUpload : nullptr);
    });
    QvrReply reply{};
    reply.code = r.code;
    reply.status = rc;
    // The client learns the document's place from here; after a failure the locator stays zero.
    if (rc == QVR_RC_OK) reply.args.locator = *locator;
    send(reply);
  }

  // A streamed request the peer does not serve: refused at once; its data
  // pieces still on the way are dropped as they come.
  void refuseStreamed(const QvrRequest& r) {
    // The pieces of a list have to be taken off the connection up to the closing one, or handle()
    // would take each for a new request. The leftover pieces of a store are recognised and dropped
    // there instead.
    if (isListStreamed(r.code)) {
      std::vector<QvrRequest> pieces;
      const bool read = readListPieces(r, pieces);
      freePieces(pieces);
      if (!read) return;
    }
    refuse(r);
  }

  void refuse(const QvrRequest& r) {
    say("request %u is not served; answered with a failure", r.code);
    {
      std::lock_guard guard(shared_.lock);
      // Lets a test see which codes came that the peer could not answer. This is separate from
      // received, which holds the served ones too.
      shared_.unserved.push_back(r.code);
    }
    sendStatus(r.code, QVR_RC_FAILURE);
  }

  // ---- The requests ------------------------------------------------------------

  void handle(QvrRequest& r) {
    // Each request finds the session that serves it, and answers with its
    // own message.
    local_ = nullptr;
    // Emptied so that the message of the request before does not go out with an answer that needs
    // no local call.
    message_[0] = '\0';
    {
      std::lock_guard guard(shared_.lock);
      // Holds what reaches this function: the pieces read inside a streamed request and the
      // continue messages read between batches are not in it.
      shared_.received.push_back(r.code);
    }
    switch (r.code) {
      case QVR_REQ_PROTOCOL_LEVEL:
        // Every level the client probes is one this server speaks.
        sendStatus(r.code, QVR_RC_OK);
        return;
      case QVR_REQ_CONTINUE:
        return;  // a batch the peer no longer sends
      case QVR_REQ_RESYNC:
        // Here the client cancelled after the last batch had gone out; a cancel between batches is
        // met in awaitContinue().
        if (!c_.sendStatus(QVR_REQ_RESYNC)) alive_ = false;
        return;
      case QVR_REQ_LOGON:
        logon(r);
        return;
      case QVR_REQ_LOGOFF:
        logoff(r);
        return;
      case QVR_REQ_DISCONNECT:
        // The logon stays for the client's next connection.
        sendStatus(r.code, QVR_RC_OK);
        return;
      default:
        break;
    }
    // What is left of a store the peer refused.
    if (isStoreStreamed(r.code) && isStoreDataPiece(r)) return;
    // Codes missing from kServed stop here, before a session is looked for, so a new case in
    // serve() has no effect until its code is in that table.
    if (!ArchivePeer::serves(r.code)) {
      if (isStoreStreamed(r.code) || isListStreamed(r.code)) {
        refuseStreamed(r);
      } else {
        refuse(r);
      }
      return;
    }
    local_ = sessionFor(r);
    if (local_ == nullptr) {
      say("request %u came without a logon; refused", r.code);
      // The document pieces follow even though the print is refused, and are read off first so
      // that the client's next request is found in its place. The pieces of a store are dropped
      // one by one above.
      if (r.code == QVR_REQ_SERVER_PRINT) {
        std::vector<QvrRequest> pieces;
        const bool read = readListPieces(r, pieces);
        freePieces(pieces);
        if (!read) return;
      }
      sendStatus(r.code, QVR_RC_REFUSED);
      return;
    }
    serve(r);
  }

  // The administration requests; false for any other code.
  bool serveAdmin(QvrRequest& r) {
    QvrSession* s = local_;
    QvrRequestArgs& a = r.args;
    // Most cases just fill this reply, which goes out once after the switch. The lists send their
    // own replies and return true at once. Pointers put into it belong to the request or the
    // session and are not released here.
    QvrReply reply{};
    reply.code = r.code;
    switch (r.code) {
      case QVR_REQ_ADD_USER: {
        int32_t rule = 0;
        QvrUserInfo* user = a.user.user;
        reply.status = locally(nullptr, [&] { return QvrReq_AddUser(s, user, &rule); });
        // The record goes back to the client in the reply, so the password is cleared from it once
        // the local call has used it.
        if (user != nullptr) wipe(user->password, sizeof user->password);
        reply.args.user.user = user;
        reply.args.user.value = rule;
        break;
      }
      case QVR_REQ_DELETE_USER:
        reply.status = locally(nullptr, [&] { return QvrReq_DeleteUser(s, a.user.user); });
        break;
      case QVR_REQ_LIST_USERS: {
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] {
          return QvrReq_ListUsers(s, a.list.text1, a.list.text2, static_cast<int32_t>(a.list.value1),
                                  static_cast<int32_t>(a.list.value2), &keepRecord);
        });
        // Written out and not left to answerList(), because a user travels in a record of its own
        // beside a value and not as a plain pointer member of the reply arguments.
        Batch batch(*this, r.wordB);
        bool going = true;
        for (size_t i = 0; going && i < kept.records.size(); ++i) {
          QvrReply one{};
          one.code = r.code;
          one.args.user.user = static_cast<QvrUserInfo*>(kept.records[i]);
          going = batch.send(one);
        }
        for (void* record : kept.records) QvrReq_FreeUserInfo(static_cast<QvrUserInfo*>(record));
        if (going) sendStatus(r.code, rc);
        return true;
      }
      case QVR_REQ_ADD_GROUP:
      case QVR_REQ_UPDATE_GROUP:
        reply.status = locally(nullptr, [&] {
          return r.code == QVR_REQ_ADD_GROUP ? QvrReq_AddGroup(s, a.group.group)
                                             : QvrReq_UpdateGroup(s, a.group.group, static_cast<int32_t>(a.group.value));
        });
        // The request's own record goes back, with whatever the local call has filled in.
        reply.args.group = a.group.group;
        break;
      case QVR_REQ_DELETE_GROUP:
      case QVR_REQ_ADD_GROUP_MEMBER:
      case QVR_REQ_DELETE_GROUP_MEMBER:
        reply.status = locally(nullptr, [&] {
          if (r.code == QVR_REQ_DELETE_GROUP) return QvrReq_DeleteGroup(s, a.group.group);
          return r.code == QVR_REQ_ADD_GROUP_MEMBER ? QvrReq_AddGroupMember(s, a.groupMember.group, a.groupMember.user)
                                                    : QvrReq_DeleteGroupMember(s, a.groupMember.group, a.groupMember.user);
        });
        // Borrowed from the session's logon record and read after the change of groups; null when
        // there is no logon record.
        reply.args.text = s->logonInfo != nullptr ? s->logonInfo->inList : nullptr;
        break;
      case QVR_REQ_FREE_ID: {
        int32_t id = 0;
        reply.status = locally(nullptr, [&] { return QvrReq_GetFreeId(s, static_cast<int32_t>(a.id.id), &id); });
        reply.args.value.value = static_cast<uint32_t>(id);
        break;
      }
      case QVR_REQ_ADD_ID_PERM:
      case QVR_REQ_DELETE_ID_PERM:
      case QVR_REQ_UPDATE_ID_PERM: {
        QvrIdPermArgs& p = a.idPerm;
        reply.status = locally(nullptr, [&] {
          if (r.code == QVR_REQ_DELETE_ID_PERM) return QvrReq_DeleteIdPerm(s, p.user1, p.user2, p.group);
          return r.code == QVR_REQ_ADD_ID_PERM ? QvrReq_AddIdPerm(s, p.user1, p.user2, p.group, p.value)
                                               : QvrReq_UpdateIdPerm(s, p.user1, p.user2, p.group, p.value);
        });
        break;
      }
      case QVR_REQ_LIST_ID_PERMS: {
        Kept kept;
        const QvrReqRc rc =
            locally(&kept, [&] { return QvrReq_ListIdPerms(s, static_cast<int32_t>(a.id.id), &keepRecord); });
        // The plus turns the lambda into a plain function pointer; without it the template could
        // not match it against the release parameter.
        answerList(r, rc, kept, &QvrReplyArgs::idPerm, +[](QvrIdPerm* p) { std::free(p); });
        return true;
      }
      case QVR_REQ_ADD_STORAGE_NODE:
      case QVR_REQ_DELETE_STORAGE_NODE:
      case QVR_REQ_UPDATE_STORAGE_NODE: {
        QvrStorageNodeInfo* node = a.node.node;
        const auto sid = static_cast<int32_t>(a.node.value);
        reply.status = locally(nullptr, [&] {
          if (r.code == QVR_REQ_ADD_STORAGE_NODE) return QvrReq_AddStorageNode(s, node, sid);
          return r.code == QVR_REQ_DELETE_STORAGE_NODE ? QvrReq_DeleteStorageNode(s, node, sid)
                                                       : QvrReq_UpdateStorageNode(s, node, sid);
        });
        // Read after the call, so the reply carries the number the record has by then.
        if (node != nullptr) reply.args.node.nid = node->nid;
        break;
      }
      case QVR_REQ_ADD_STORAGE_SET:
      case QVR_REQ_DELETE_STORAGE_SET:
      case QVR_REQ_UPDATE_STORAGE_SET: {
        QvrStorageSetInfo* set = a.set.set;
        reply.status = locally(nullptr, [&] {
          if (r.code == QVR_REQ_ADD_STORAGE_SET) return QvrReq_AddStorageSet(s, set);
          return r.code == QVR_REQ_DELETE_STORAGE_SET ? QvrReq_DeleteStorageSet(s, set) : QvrReq_UpdateStorageSet(s, set);
        });
        // As with the nodes, the set's number is taken from the record after the call.
        if (set != nullptr) reply.args.value.value = set->sid;
        break;
      }
      case QVR_REQ_LIST_STORAGE_SETS: {
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] { return QvrReq_ListStorageSets(s, &keepRecord); });
        answerList(r, rc, kept, &QvrReplyArgs::set, &QvrReq_FreeStorageSet);
        return true;
      }
      case QVR_REQ_ADD_PRINTER:
      case QVR_REQ_DELETE_PRINTER:
      case QVR_REQ_UPDATE_PRINTER: {
        // The test's own printers come first. False means this printer is not one of them, and the
        // request goes on to the local archive.
        if (serveOwnPrinter(r)) return true;
        QvrPrinterInfo* printer = a.printer.printer;
        reply.status = locally(nullptr, [&] {
          if (r.code == QVR_REQ_ADD_PRINTER) return QvrReq_AddPrinter(s, printer);
          return r.code == QVR_REQ_DELETE_PRINTER ? QvrReq_DeletePrinter(s, printer) : QvrReq_UpdatePrinter(s, printer);
        });
        if (printer != nullptr) reply.args.value.value = printer->pid;
        break;
      }
      case QVR_REQ_ADD_PRINTER_PERM:
      case QVR_REQ_DELETE_PRINTER_PERM: {
        if (serveOwnPrinterPerm(r)) return true;
        QvrPrinterPermArgs& p = a.printerPerm;
        reply.status = locally(nullptr, [&] {
          return r.code == QVR_REQ_ADD_PRINTER_PERM ? QvrReq_AddPrinterPerm(s, p.printer, p.user, p.group)
                                                    : QvrReq_DeletePrinterPerm(s, p.printer, p.user, p.group);
        });
        break;
      }
      case QVR_REQ_LIST_PRINTER_PERMS:
        if (serveOwnPrinterPerm(r)) return true;
        // The local archive holds no printer permissions: the list is its end mark alone.
        reply.status = locally(nullptr, [&] { return QvrReq_ListPrinterPerms(s, a.printer.printer, nullptr); });
        // The mark that ends a list of permission holders; serveOwnPrinterPerm() closes its list
        // with the same value. 0 could not serve, since it is the default entry.
        reply.args.value.value = 0xFFFFFFFFu;
        break;
      case QVR_REQ_UPDATE_SYSTEM_PARMS:
        reply.status = locally(nullptr, [&] { return QvrReq_UpdateSystemParms(s, a.systemParms.parms); });
        break;
      case QVR_REQ_TEXT_LENGTH: {
        int32_t length = 0;
        reply.status = locally(nullptr, [&] { return QvrReq_GetServerTextLength(s, a.text.text, &length); });
        reply.args.value.value = static_cast<uint32_t>(length);
        break;
      }
      default:
        // Codes this switch does not know go on to the folders and application groups, whose
        // result also tells serve() whether to look further.
        return serveDefinitions(r);
    }
    send(reply);
    return true;
  }

  // The test's own printers: added, updated and deleted here, with their
  // permission holders (0 the default entry, else a uid or gid); false for a
  // printer the local archive keeps.
  bool serveOwnPrinter(QvrRequest& r) {
    QvrPrinterInfo* printer = r.args.printer.printer;
    if (printer == nullptr) return false;
    {
      std::lock_guard guard(shared_.lock);
      // Unless servePrinters() was called, even printers put in with addPrinter() are left to the
      // local archive for changes.
      if (!shared_.servePrinters) return false;
    }
    QvrReply reply{};
    reply.code = r.code;
    {
      std::lock_guard guard(shared_.lock);
      auto& list = shared_.printers;
      auto sameName = [&](const QvrPrinterInfo& p) {
        // Names are compared without regard to case. The printer with the same pid is left out, so
        // an update that keeps its name does not clash with itself.
        return strncasecmp(p.name, printer->name, sizeof p.name) == 0 && p.pid != printer->pid;
      };
      if (std::any_of(list.begin(), list.end(), sameName)) {
        reply.status = QVR_RC_SERVER_NOT_FOUND;
      } else if (r.code == QVR_REQ_ADD_PRINTER) {
        // New numbers follow the highest in use and start above 100: an empty list gives 101, one
        // holding 101 and 104 gives 105.
        uint32_t pid = 100;
        for (const QvrPrinterInfo& p : list) pid = std::max(pid, p.pid);
        printer->pid = pid + 1;
        list.push_back(*printer);
        reply.args.value.value = printer->pid;
      } else {
        auto own = std::find_if(list.begin(), list.end(), [&](const QvrPrinterInfo& p) { return p.pid == printer->pid; });
        // Not in the test's list: nothing has been changed or sent yet, so the caller can still
        // give the request to the local archive.
        if (own == list.end()) return false;
        if (r.code == QVR_REQ_DELETE_PRINTER) {
          // The holders go before the entry is erased, since own is no longer valid afterwards.
          shared_.printerPerms.erase(own->pid);
          list.erase(own);
        } else {
          *own = *printer;
        }
        reply.args.value.value = printer->pid;
      }
    }
    // Sent after the lock has been released at the end of the block above.
    send(reply);
    return true;
  }

  bool serveOwnPrinterPerm(QvrRequest& r) {
    const bool list = r.code == QVR_REQ_LIST_PRINTER_PERMS;
    // The list request and the two changes carry the printer in different argument records, so the
    // code decides where to read it.
    const QvrPrinterInfo* printer = list ? r.args.printer.printer : r.args.printerPerm.printer;
    if (printer == nullptr) return false;
    {
      std::lock_guard guard(shared_.lock);
      if (!shared_.servePrinters) return false;
    }
    std::vector<uint32_t> ids;
    QvrReqRc rc = QVR_RC_OK;
    {
      std::lock_guard guard(shared_.lock);
      const auto& own = shared_.printers;
      if (std::none_of(own.begin(), own.end(), [&](const QvrPrinterInfo& p) { return p.pid == printer->pid; }))
        return false;
      // Creates an empty list of holders for a printer that has none yet.
      std::vector<uint32_t>& held = shared_.printerPerms[printer->pid];
      if (list) {
        // Copied so that the lock is not held while the client is awaited between batches.
        ids = held;
      } else {
        const QvrPrinterPermArgs& p = r.args.printerPerm;
        // A group goes before a user, and with neither the entry is the default one: group 300
        // gives 300, user 42 alone gives 42, none gives 0.
        const uint32_t id = p.group != nullptr ? p.group->gid : p.user != nullptr ? p.user->uid : 0;
        auto at = std::find(held.begin(), held.end(), id);
        if (r.code == QVR_REQ_ADD_PRINTER_PERM) {
          if (at != held.end())
            rc = QVR_RC_SERVER_NOT_FOUND;
          else
            held.push_back(id);
        } else if (at == held.end()) {
          // Taking away a permission that is not held is reported; the list stays as it was.
          rc = QVR_RC_NOT_FOUND;
        } else {
          held.erase(at);
        }
      }
    }
    if (!list) {
      sendStatus(r.code, rc);
      return true;
    }
    Batch batch(*this, r.wordB);
    for (uint32_t id : ids) {
      QvrReply one{};
      one.code = r.code;
      one.args.value.value = id;
      // After a cancel or a failed send there is no closing mark; the request still counts as
      // served.
      if (!batch.send(one)) return true;
    }
    QvrReply end{};
    end.code = r.code;
    end.args.value.value = 0xFFFFFFFFu;
    send(end);
    return true;
  }

  // The administration requests of folders and application groups; false
  // for any other code.
  bool serveDefinitions(QvrRequest& r) {
    QvrSession* s = local_;
    QvrRequestArgs& a = r.args;
    // The request carries numbers unsigned while the local functions take them signed; this keeps
    // the call lines readable.
    auto i32 = [](uint32_t v) { return static_cast<int32_t>(v); };
    QvrReply reply{};
    reply.code = r.code;
    switch (r.code) {
      case QVR_REQ_ADD_FOLDER:
      case QVR_REQ_UPDATE_FOLDER: {
        QvrFolderInfo* folder = a.folder.folder;
        reply.status = locally(nullptr, [&] {
          return r.code == QVR_REQ_ADD_FOLDER ? QvrReq_AddFolder(s, folder) : QvrReq_UpdateFolder(s, folder);
        });
        // Taken from the record after the call, so the client gets the folder's number as it
        // stands then.
        if (folder != nullptr) reply.args.value.value = folder->fid;
        break;
      }
      case QVR_REQ_DELETE_FOLDER:
        reply.status = locally(nullptr, [&] { return QvrReq_DeleteFolder(s, i32(a.id.id)); });
        break;
      case QVR_REQ_ADD_FOLDER_PERM:
      case QVR_REQ_UPDATE_FOLDER_PERM:
        reply.status = locally(nullptr, [&] {
          return r.code == QVR_REQ_ADD_FOLDER_PERM ? QvrReq_AddFolderPerm(s, a.folder.folder, i32(a.folder.value))
                                                   : QvrReq_UpdateFolderPerm(s, a.folder.folder, i32(a.folder.value));
        });
        break;
      case QVR_REQ_DELETE_FOLDER_PERM:
        reply.status = locally(nullptr, [&] { return QvrReq_DeleteFolderPerm(s, i32(a.ids.id1), i32(a.ids.id2)); });
        break;
      case QVR_REQ_LIST_FOLDER_PERMS: {
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] { return QvrReq_ListFolderPerms(s, i32(a.id.id), &keepRecord); });
        answerList(r, rc, kept, &QvrReplyArgs::folderPerm, &QvrReq_FreeFolderPerm);
        return true;
      }
      case QVR_REQ_ADD_FOLDER_GROUP_LINK:
      case QVR_REQ_UPDATE_FOLDER_GROUP_LINK: {
        QvrFolderLinkArgs& l = a.folderLink;
        reply.status = locally(nullptr, [&] {
          // Adding a link passes three ids, updating it just the first two; both pass the field
          // maps with their count.
          if (r.code == QVR_REQ_ADD_FOLDER_GROUP_LINK)
            return QvrReq_AddFolderApplGroup(s, i32(l.ids[0]), i32(l.ids[1]), i32(l.ids[2]), l.mapCount, l.maps);
          return QvrReq_UpdateFolderApplGroup(s, i32(l.ids[0]), i32(l.ids[1]), l.mapCount, l.maps);
        });
        break;
      }
      case QVR_REQ_DELETE_FOLDER_GROUP_LINK:
        reply.status = locally(nullptr, [&] {
          return QvrReq_DeleteFolderApplGroup(s, i32(a.ids.id1), i32(a.ids.id2), i32(a.ids.id3));
        });
        break;
      case QVR_REQ_ADD_APP_GROUP: {
        QvrAppGroupInfo* group = a.appGroup.group;
        reply.status = locally(nullptr, [&] { return QvrReq_AddApplGroup(s, group, i32(a.appGroup.value)); });
        // Beside the number the client gets the group's agidName, the text loadGroup() also builds
        // segment names from.
        if (group != nullptr) {
          reply.args.newAppGroup.agid = group->agid;
          std::memcpy(reply.args.newAppGroup.agidName, group->agidName, sizeof group->agidName);
        }
        break;
      }
      case QVR_REQ_DELETE_APP_GROUP:
      case QVR_REQ_UPDATE_APP_GROUP:
        reply.status = locally(nullptr, [&] {
          return r.code == QVR_REQ_DELETE_APP_GROUP ? QvrReq_DeleteApplGroup(s, a.appGroup.group)
                                                    : QvrReq_UpdateApplGroup(s, a.appGroup.group, i32(a.appGroup.value));
        });
        break;
      case QVR_REQ_LIST_APP_GROUPS: {
        QvrListAppGroupsArgs& l = a.listAppGroups;
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] {
          return QvrReq_ListApplGroups(s, l.kind, l.text1, l.text2, i32(l.value), &keepRecord);
        });
        answerList(r, rc, kept, &QvrReplyArgs::appGroup, &QvrReq_FreeAppGroupInfo);
        return true;
      }
      case QVR_REQ_GET_APP_GROUP: {
        QvrAppGroupInfo* group = nullptr;
        const QvrReqRc rc =
            locally(nullptr, [&] { return QvrReq_GetApplGroup(s, i32(a.idText.id), a.idText.text, &group); });
        // The group was made by the local call, so it is released after the reply; after a failure
        // the reply carries the status alone.
        answerRecord(r, rc, group, &QvrReplyArgs::appGroup, &QvrReq_FreeAppGroupInfo);
        return true;
      }
      case QVR_REQ_ADD_APP_GROUP_PERM:
      case QVR_REQ_UPDATE_APP_GROUP_PERM: {
        QvrAppGroupPermArgs& p = a.appGroupPerm;
        reply.status = locally(nullptr, [&] {
          return r.code == QVR_REQ_ADD_APP_GROUP_PERM ? QvrReq_AddApplGroupPerm(s, i32(p.agid), p.perm, i32(p.value))
                                                      : QvrReq_UpdateApplGroupPerm(s, i32(p.agid), p.perm, i32(p.value));
        });
        break;
      }
      case QVR_REQ_DELETE_APP_GROUP_PERM:
        reply.status = locally(nullptr, [&] { return QvrReq_DeleteApplGroupPerm(s, i32(a.ids.id1), i32(a.ids.id2)); });
        break;
      case QVR_REQ_LIST_APP_GROUP_PERMS: {
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] { return QvrReq_ListApplGroupPerms(s, i32(a.id.id), &keepRecord); });
        answerList(r, rc, kept, &QvrReplyArgs::appGroupPerm, &QvrReq_FreeAppGroupPerm);
        return true;
      }
      case QVR_REQ_ADD_APP:
      case QVR_REQ_UPDATE_APP: {
        QvrAppInfo* app = a.app.app;
        reply.status = locally(nullptr, [&] {
          return r.code == QVR_REQ_ADD_APP ? QvrReq_AddApplication(s, i32(a.app.agid), app)
                                           : QvrReq_UpdateApplication(s, i32(a.app.agid), app);
        });
        if (app != nullptr) reply.args.value.value = app->aid;
        break;
      }
      case QVR_REQ_DELETE_APP:
        reply.status = locally(nullptr, [&] { return QvrReq_DeleteApplication(s, i32(a.ids.id1), i32(a.ids.id2)); });
        break;
      case QVR_REQ_DELETE_USER_VIEWS:
        reply.status = locally(nullptr, [&] {
          return QvrReq_DeleteUserViews(s, i32(a.ids.id1), i32(a.ids.id2), i32(a.ids.id3));
        });
        break;
      case QVR_REQ_LIST_USER_VIEWS: {
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] {
          return QvrReq_ListUserViews(s, i32(a.ids.id1), i32(a.ids.id2), &keepRecord);
        });
        answerList(r, rc, kept, &QvrReplyArgs::view, &QvrReq_FreeUserView);
        return true;
      }
      case QVR_REQ_UNLOAD_OBJECTS:
        reply.status = locally(nullptr, [&] {
          return QvrReq_UnloadStorageObjects(s, a.load.group, a.load.node, a.load.load);
        });
        break;
      default:
        return false;
    }
    send(reply);
    return true;
  }

  void serve(QvrRequest& r) {
    // The administration codes are tried first; whatever they do not know comes back untouched and
    // is looked up below.
    if (serveAdmin(r)) return;
    QvrSession* s = local_;
    QvrRequestArgs& a = r.args;
    switch (r.code) {
      case QVR_REQ_UPDATE_USER: {
        QvrUserInfo* user = a.updateUser.user;
        if (user == nullptr) {
          sendStatus(r.code, QVR_RC_FAILURE);
          return;
        }
        int32_t detail = QVR_UPDATE_OK;
        // The value says whether the request holds a new password. Without one a null pointer is
        // passed, so that the field is not read as a password.
        const bool newPassword = a.updateUser.value != 0;
        const QvrReqRc rc = locally(nullptr, [&] {
          return QvrReq_UpdateUser(s, user, newPassword ? a.updateUser.newPassword : nullptr, &detail);
        });
        // Cleared as soon as the local call has used it, whatever its result.
        wipe(a.updateUser.newPassword, sizeof a.updateUser.newPassword);
        // The user record goes back without any password in it.
        wipe(user->password, sizeof user->password);
        QvrReply reply{};
        reply.code = r.code;
        reply.status = rc;
        reply.args.user.user = user;
        reply.args.user.value = detail;
        send(reply);
        return;
      }
      case QVR_REQ_AFTER_LOGON: {
        const QvrReqRc rc = locally(nullptr, [&] { return QvrReq_PostLogon(s); });
        QvrReply reply{};
        reply.code = r.code;
        reply.status = rc;
        // Read after the local call, so the client gets the authority as the session has it by
        // then.
        reply.args.value.value = s->clientAuthority;
        send(reply);
        return;
      }
      case QVR_REQ_LIST_GROUPS: {
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] {
          return QvrReq_ListGroups(s, a.list.text1, a.list.text2, a.list.value1, a.list.value2, &keepRecord);
        });
        answerList(r, rc, kept, &QvrReplyArgs::group, &QvrReq_FreeGroupInfo);
        return;
      }
      case QVR_REQ_LIST_FOLDERS: {
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] {
          return QvrReq_ListFolders(s, a.texts.text1, a.texts.text2, a.texts.text3, &keepRecord);
        });
        answerList(r, rc, kept, &QvrReplyArgs::folder, &QvrReq_FreeFolderInfo);
        return;
      }
      case QVR_REQ_FOLDER_DEFINITION: {
        QvrFolderInfo* folder = nullptr;
        const QvrReqRc rc =
            locally(nullptr, [&] { return QvrReq_GetFolderDefinition(s, a.idText.id, a.idText.text, &folder); });
        answerRecord(r, rc, folder, &QvrReplyArgs::folder, &QvrReq_FreeFolderInfo);
        return;
      }
      case QVR_REQ_ADD_USER_VIEW:
      case QVR_REQ_UPDATE_USER_VIEW: {
        // Adding and updating a view use just the text of the record; a request without a record
        // passes null.
        const char* text = a.view.view != nullptr ? a.view.view->text : nullptr;
        const QvrReqRc rc = locally(nullptr, [&] {
          return r.code == QVR_REQ_ADD_USER_VIEW ? QvrReq_AddUserView(s, a.view.id1, a.view.id2, text, a.view.value)
                                                 : QvrReq_UpdateUserView(s, a.view.id1, a.view.id2, text, a.view.value);
        });
        sendStatus(r.code, rc);
        return;
      }
      case QVR_REQ_GET_STORAGE_SET: {
        QvrStorageSetInfo* set = nullptr;
        const QvrReqRc rc = locally(nullptr, [&] { return QvrReq_GetStorageSet(s, a.id.id, nullptr, &set); });
        answerRecord(r, rc, set, &QvrReplyArgs::set, &QvrReq_FreeStorageSet);
        return;
      }
      case QVR_REQ_FOLDER_QUERY_59:
      case QVR_REQ_FOLDER_QUERY_100:
      case QVR_REQ_FOLDER_QUERY: {
        QvrQueryArgs& q = a.query;
        // The hits are written, and later released, by the fields of this group, so a query
        // without one cannot be answered.
        if (q.group == nullptr) {
          sendStatus(r.code, QVR_RC_FAILURE);
          return;
        }
        if (inMemory(shared_, q.group)) {
          queryMemory(r);
          return;
        }
        // The older query code does not take this letter from the request and gets a fixed 'N';
        // the other two bring it in flag2.
        const char notesLetter = r.code == QVR_REQ_FOLDER_QUERY_59 ? 'N' : static_cast<char>(q.flag2);
        Kept kept;
        // Hits are kept as the query makes them and typed by the request's group.
        const QvrReqRc rc = locally(&kept, [&] {
          return QvrReq_QueryApplGroup(s, q.group, q.where != nullptr ? q.where : "", q.field, q.terms, q.noteFilter,
                                       q.flag1, notesLetter, -1, &keepRecord);
        });
        Batch batch(*this, r.wordB);
        bool going = true;
        for (size_t i = 0; going && i < kept.records.size(); ++i) {
          // Skipped before the batch counts it, so the client's waits fall after the replies it
          // really received.
          if (wasDeleted(q.group, static_cast<QvrDocRecord*>(kept.records[i]))) continue;
          QvrReply reply{};
          reply.code = r.code;
          reply.queryGroup = q.group;
          reply.args.hits.doc = static_cast<QvrDocRecord*>(kept.records[i]);
          going = batch.send(reply);
        }
        // The group's fields tell which values of a hit have memory of their own. The group
        // belongs to the request, which is released after this.
        for (void* hit : kept.records) QvrReq_FreeHitValues(q.group, static_cast<QvrDocRecord*>(hit));
        if (going) {
          // A query ends with a reply that names the group but holds no document, where other
          // lists end with a plain status.
          QvrReply end{};
          end.code = r.code;
          end.status = rc;
          end.queryGroup = q.group;
          send(end);
        }
        return;
      }
      case QVR_REQ_DOCUMENT_DATA_60:
      case QVR_REQ_DOCUMENT_DATA: {
        QvrDocDataArgs& d = a.docData;
        if (inMemory(shared_, d.group)) {
          retrieveFromMemory(r);
          return;
        }
        // A letter of 0 means the client named no compression, and the data is then asked for
        // uncompressed.
        const char letter = d.compression != 0 ? d.compression : QVR_CMP_NONE;
        Collected data;
        const QvrReqRc rc = locally(&data, [&] {
          return QvrReq_RetrieveDocument(s, d.group, d.app, d.node, d.doc, d.resource, d.view, letter, d.notes,
                                         &collectData);
        });
        // Taken from the document record of the request, after the retrieval has run; 0 when the
        // request has no locator.
        const uint8_t noteFlag =
            d.doc != nullptr && d.doc->locator != nullptr ? static_cast<uint8_t>(d.doc->locator->annot) : 0;
        answerData(r, rc, data.bytes, letter, noteFlag, d.doc != nullptr ? d.doc->source : 0);
        return;
      }
      case QVR_REQ_RESOURCE_DATA: {
        QvrResourceDataArgs& d = a.resource;
        const char letter = d.compression != 0 ? static_cast<char>(d.compression) : QVR_CMP_NONE;
        Collected data;
        const QvrReqRc rc = locally(&data, [&] {
          return QvrReq_RetrieveResource(s, d.group, d.node, letter, d.resource, &collectData);
        });
        answerData(r, rc, data.bytes, letter, 0, 0);
        return;
      }
      case QVR_REQ_RESOURCE_INFO: {
        QvrResourceInfo* res = nullptr;
        const QvrReqRc rc = locally(nullptr, [&] {
          return QvrReq_GetResourceInfo(s, static_cast<int32_t>(a.ids.id1), static_cast<int32_t>(a.ids.id2), &res);
        });
        answerRecord(r, rc, res, &QvrReplyArgs::resource, &QvrReq_FreeResourceInfo);
        return;
      }
      case QVR_REQ_ADD_NOTE:
      case QVR_REQ_DELETE_NOTE:
      case QVR_REQ_UPDATE_NOTE: {
        QvrNoteArgs& n = a.note;
        const QvrReqRc rc = locally(nullptr, [&] {
          switch (r.code) {
            case QVR_REQ_ADD_NOTE: return QvrReq_AddNote(s, n.group, n.doc, n.note);
            case QVR_REQ_DELETE_NOTE: return QvrReq_DeleteNote(s, n.group, n.doc, n.note);
            default: return QvrReq_UpdateNote(s, n.group, n.doc, n.note);
          }
        });
        QvrReply reply{};
        reply.code = r.code;
        reply.status = rc;
        // The server stamps a new note; the client takes the stamp.
        if (r.code == QVR_REQ_ADD_NOTE && n.note != nullptr) reply.args.noteId.noteId = n.note->dateTime;
        send(reply);
        return;
      }
      case QVR_REQ_RETRIEVE_NOTES: {
        QvrRetrieveNotesArgs& n = a.retrieveNotes;
        // Stands in when the request has no locator, so that the local call has one to work on and
        // the flag can be read from it afterwards.
        QvrDocLocator none{};
        QvrDocLocator* locator = n.locator != nullptr ? n.locator : &none;
        const auto agid = static_cast<int32_t>(n.agid);
        // Without a callback the client wants just the note flag, so one reply with no note is the
        // whole answer.
        if (n.withCallback == 0) {
          const QvrReqRc rc = locally(nullptr, [&] { return QvrReq_RetrieveNotes(s, agid, locator, nullptr); });
          QvrReply reply{};
          reply.code = r.code;
          reply.status = rc;
          reply.args.note.flag = static_cast<uint8_t>(locator->annot);
          send(reply);
          return;
        }
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] { return QvrReq_RetrieveNotes(s, agid, locator, &keepRecord); });
        Batch batch(*this, r.wordB);
        bool going = true;
        for (size_t i = 0; going && i < kept.records.size(); ++i) {
          QvrReply reply{};
          reply.code = r.code;
          reply.args.note.note = static_cast<QvrServerNote*>(kept.records[i]);
          reply.args.note.flag = static_cast<uint8_t>(locator->annot);
          going = batch.send(reply);
        }
        // Released after the replies, also when the client cancelled part of the way through the
        // notes.
        for (void* note : kept.records) QvrReq_FreeServerNote(static_cast<QvrServerNote*>(note));
        if (going) sendStatus(r.code, rc);
        return;
      }
      case QVR_REQ_ADD_NAMED_QUERY:
      case QVR_REQ_UPDATE_NAMED_QUERY: {
        QvrNamedQuery* q = a.namedQuery.query;
        // A request without a query record is answered as a failure without calling the archive.
        const QvrReqRc rc = q == nullptr ? QVR_RC_FAILURE : locally(nullptr, [&] {
          return r.code == QVR_REQ_ADD_NAMED_QUERY ? QvrReq_AddNamedQuery(s, q) : QvrReq_UpdateNamedQuery(s, q);
        });
        sendStatus(r.code, rc);
        return;
      }
      case QVR_REQ_DELETE_NAMED_QUERY: {
        const QvrReqRc rc = locally(nullptr, [&] {
          return QvrReq_DeleteNamedQuery(s, a.deleteNamedQuery.id1, a.deleteNamedQuery.id2, a.deleteNamedQuery.name);
        });
        sendStatus(r.code, rc);
        return;
      }
      case QVR_REQ_LIST_NAMED_QUERIES: {
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] { return QvrReq_ListNamedQueries(s, a.id.id, &keepRecord); });
        answerList(r, rc, kept, &QvrReplyArgs::namedQuery, &QvrReq_FreeNamedQuery);
        return;
      }
      case QVR_REQ_LIST_SEGMENTS: {
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] { return QvrReq_ListSegments(s, a.text.text, &keepRecord); });
        answerList(r, rc, kept, &QvrReplyArgs::segment, &QvrReq_FreeSegmentInfo);
        return;
      }
      case QVR_REQ_LIST_PRINTERS: {
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] { return QvrReq_ListPrinters(s, &keepRecord); });
        // The test's printers are added only to a list that succeeded. The lock is taken after
        // locally() has returned, so the two mutexes are not held together here.
        if (rc == QVR_RC_OK) {
          std::lock_guard guard(shared_.lock);
          for (const QvrPrinterInfo& p : shared_.printers) {
            // Released with the archive's records, by the same free.
            auto* copy = static_cast<QvrPrinterInfo*>(std::malloc(sizeof(QvrPrinterInfo)));
            // Out of memory the list just ends early; the copies made so far are sent and released
            // as usual.
            if (copy == nullptr) break;
            *copy = p;
            kept.records.push_back(copy);
          }
        }
        answerList(r, rc, kept, &QvrReplyArgs::printer, &QvrReq_FreePrinterInfo);
        return;
      }
      case QVR_REQ_LIST_PROFILES: {
        Kept kept;
        const QvrReqRc rc = locally(&kept, [&] { return QvrReq_ListProfiles(s, &keepRecord); });
        answerList(r, rc, kept, &QvrReplyArgs::profile, &QvrReq_FreeProfileRecord);
        return;
      }
      case QVR_REQ_ADD_PROFILE:
      case QVR_REQ_DELETE_PROFILE:
      case QVR_REQ_UPDATE_PROFILE: {
        QvrProfileInfo* p = a.profile.profile;
        // The same rule as for named queries: no record, no local call.
        const QvrReqRc rc = p == nullptr ? QVR_RC_FAILURE : locally(nullptr, [&] {
          switch (r.code) {
            case QVR_REQ_ADD_PROFILE: return QvrReq_AddProfile(s, p);
            case QVR_REQ_DELETE_PROFILE: return QvrReq_DeleteProfile(s, p);
            default: return QvrReq_UpdateProfile(s, p);
          }
        });
        sendStatus(r.code, rc);
        return;
      }
      case QVR_REQ_GET_SYSTEM_PARMS: {
        QvrSystemParms* parms = nullptr;
        const QvrReqRc rc = locally(nullptr, [&] { return QvrReq_GetSystemParms(s, &parms); });
        answerRecord(r, rc, parms, &QvrReplyArgs::parms, &QvrReq_FreeSystemParms);
        return;
      }
      case QVR_REQ_CDROM_ID: {
        int32_t id = 0;
        const QvrReqRc rc = locally(nullptr, [&] { return QvrReq_NextCdId(s, &id); });
        QvrReply reply{};
        reply.code = r.code;
        reply.status = rc;
        reply.args.value.value = static_cast<uint32_t>(id);
        send(reply);
        return;
      }
      case QVR_REQ_NEXT_LOAD_ID: {
        // Starts zeroed, so the reply holds zeros if the local call fails without writing an id.
        // It must be at least as long as the reply's field, which is copied whole.
        char id[QVR_REQ_LOAD_ID_SIZE] = {};
        const QvrReqRc rc =
            locally(nullptr, [&] { return QvrReq_NextLoadId(s, static_cast<int32_t>(a.id.id), id); });
        QvrReply reply{};
        reply.code = r.code;
        reply.status = rc;
        std::memcpy(reply.args.loadId.loadId, id, sizeof reply.args.loadId.loadId);
        send(reply);
        return;
      }
      // Answered with the option text the local archive has for this document; the request itself
      // prints nothing here.
      case QVR_REQ_PRINT_ONE_DOCUMENT: {
        char* options = nullptr;
        const QvrReqRc rc = locally(nullptr, [&] { return QvrReq_GetFaxOptions(s, a.doc.group, a.doc.doc, &options); });
        QvrReply reply{};
        reply.code = r.code;
        reply.status = rc;
        reply.args.text = options;
        send(reply);
        // Released after the send, because the reply just points at the text; free accepts the
        // null that is left after a failure.
        std::free(options);
        return;
      }
      case QVR_REQ_SERVER_PRINT:
        serverPrint(r);
        return;
      case QVR_REQ_STORE_DOCUMENT:
        storeDocument(r);
        return;
      case QVR_REQ_DELETE_DOCUMENT: {
        // Three ways in this order: a group kept in memory, then the peer's own bookkeeping once
        // acceptDeletes() was called, and last the local archive.
        if (inMemory(shared_, a.doc.group)) {
          deleteFromMemory(r);
          return;
        }
        // The flag is copied out of the locked block because deleteDocument() takes the same lock.
        bool ownDelete = false;
        {
          std::lock_guard guard(shared_.lock);
          ownDelete = shared_.acceptDeletes;
        }
        if (ownDelete) {
          sendStatus(r.code, deleteDocument(a.doc.group, a.doc.doc));
          return;
        }
        const QvrReqRc rc = locally(nullptr, [&] { return QvrReq_DeleteDocument(s, a.doc.group, a.doc.doc); });
        sendStatus(r.code, rc);
        return;
      }
      case QVR_REQ_UPDATE_DOC_INDEX: {
        const QvrReqRc rc = locally(nullptr, [&] {
          return QvrReq_UpdateDocIndex(s, a.updateIndex.group, a.updateIndex.oldDoc, a.updateIndex.newDoc);
        });
        sendStatus(r.code, rc);
        return;
      }
      case QVR_REQ_LOAD_INDEX_ROWS_57:
      case QVR_REQ_LOAD_INDEX_ROWS: {
        QvrLoadRowsArgs& l = a.loadRows;
        // The local call works on copies, zeroed when the client sent none, and they go back in
        // the reply together with the row count, whatever the result.
        QvrSegmentInfo segment = l.segment != nullptr ? *l.segment : QvrSegmentInfo{};
        QvrLoadInfo load = l.load != nullptr ? *l.load : QvrLoadInfo{};
        // Goes in as the client's value and comes out as the local call leaves it.
        uint32_t rows = l.value;
        const QvrReqRc rc = locally(nullptr, [&] {
          return QvrReq_LoadIndexRows(s, l.group, l.chain, l.blocks, &segment, &load, &rows);
        });
        QvrReply reply{};
        reply.code = r.code;
        reply.status = rc;
        reply.args.loadRows.segment = segment;
        reply.args.loadRows.load = load;
        reply.args.loadRows.value = rows;
        send(reply);
        return;
      }
      default:
        // Reached by a code that stands in kServed but has no case in the three switches.
        refuse(r);
        return;
    }
  }

  State& shared_;
  PeerConnection& c_;
  std::shared_ptr<LocalArchiveSession> logon_;  // this connection's logon
  // Borrowed from logon_, which keeps the session alive; set anew for each request and null while
  // the protocol's own codes are answered.
  QvrSession* local_ = nullptr;                 // the session serving the request in hand
  // send() copies as many bytes as the reply's message field has, so this buffer must not be the
  // shorter one.
  char message_[1025] = {};                     // the local session's message with its last answer
  // Cleared by a failed read or write and by a message out of turn; not set again.
  bool alive_ = true;

  friend class Batch;
};

bool Batch::send(QvrReply& reply) {
  if (!c_.send(reply)) return false;
  // With an interval of 3 it waits after replies 3 and 6. A list of exactly 6 records waits after
  // its last record too, which fits because the closing reply is still to come and does not pass
  // through here.
  if (every_ != 0 && ++sent_ % every_ == 0) return c_.awaitContinue();
  return true;
}

// Serves one accepted connection on its own thread.
void serveConnection(State& shared, int fd) {
  std::unique_ptr<PeerConnection> c;
  try {
    c = std::make_unique<PeerConnection>(fd);
  } catch (const std::exception&) {
    say("a connection could not be set up");
    // Counted even though no request was served, so that a waitFinished() which expects this
    // connection does not run into its time limit.
    shared.finished.fetch_add(1);
    return;
  }
  {
    std::lock_guard guard(shared.lock);
    // Checked under the lock the destructor takes to set it. Either the connection is in the open
    // list by then and is shut down, or it sees the flag here and leaves; otherwise its thread
    // could wait for a client for ever and block the join.
    if (shared.stopping) {
      c.reset();
      shared.finished.fetch_add(1);
      return;
    }
    shared.open.push_back(c.get());
  }
  Connection(shared, *c).run();
  {
    std::lock_guard guard(shared.lock);
    // Taken out of the list before the object is destroyed below, or the destructor could call
    // shutdown() on a connection that is gone.
    shared.open.erase(std::find(shared.open.begin(), shared.open.end(), c.get()));
  }
  c.reset();
  // Counted last, so a test that waited for this knows that the connection is closed and its share
  // of the logon released.
  shared.finished.fetch_add(1);
}

void acceptConnections(State& shared) {
  for (;;) {
    // Waits without a time limit for a client or for the stop event, so a stop needs no connection
    // to wake it.
    pollfd fds[2] = {{shared.listener, POLLIN, 0}, {shared.stopEvent, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before accepting, so a client that arrives together with the stop is not taken.
    if ((fds[1].revents & POLLIN) != 0) return;
    const int fd = ::accept4(shared.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The new thread may start at once, but it has to wait for this lock before it registers its
    // connection. The state outlives the thread because the destructor joins it.
    std::lock_guard guard(shared.lock);
    shared.threads.emplace_back([&shared, fd] { serveConnection(shared, fd); });
  }
}

// One cell of an index row from the text the model keeps.
void putCell(QvrValue& cell, char type, std::string& text) {
  const char* v = text.c_str();
  switch (type) {
    // The cell points into the caller's string, which must neither change nor move until the rows
    // are loaded.
    case 'S': cell.s = text.data(); break;
    case 'I': cell.i = static_cast<int32_t>(std::strtol(v, nullptr, 10)); break;
    case 'N': cell.n = static_cast<int16_t>(std::strtol(v, nullptr, 10)); break;
    case 'B': cell.b = std::strtoll(v, nullptr, 10); break;
    case 'D': cell.d = std::strtod(v, nullptr); break;
    default: break;
  }
}

QvrDocLocator locatorOf(const test::archive::Locator& l) {
  QvrDocLocator out{};
  // A name longer than the field is cut to fit and still ends with a zero.
  std::snprintf(out.objName, sizeof out.objName, "%s", l.objectName.c_str());
  out.off = l.offset;
  out.len = l.length;
  out.compOff = l.compOffset;
  out.compLen = l.compLength;
  out.annot = l.noteFlag;
  out.compType = l.comp;
  out.rid = l.rid;
  out.priNid = static_cast<uint16_t>(l.priNid);
  out.secNid = static_cast<uint16_t>(l.secNid);
  return out;
}

// Loads the documents of one application group into a new segment of it.
QvrReqRc loadGroup(QvrSession* s, int32_t agid, const test::archive::ArchiveModel& model) {
  QvrAppGroupInfo group{};
  QvrReqRc rc = QvrLocal_GetAppGroup(s, agid, &group);
  if (rc != QVR_RC_OK) return rc;
  std::vector<std::vector<std::string>> texts;
  std::vector<QvrDocLocator> locators;
  for (const auto& d : model.documents) {
    if (d.agid != agid) continue;
    texts.push_back(d.values);
    // Brings each row to the group's number of fields: missing values become empty texts and
    // surplus ones are dropped, so the loop below can index by field.
    texts.back().resize(group.fieldCount);
    locators.push_back(locatorOf(d.locator));
  }
  // From here on the text and locator lists no longer grow, so the rows built next may point into
  // them.
  const size_t n = texts.size();
  std::vector<std::vector<QvrValue>> cells(n, std::vector<QvrValue>(group.fieldCount));
  std::vector<QvrDocChain> chain(n);
  for (size_t row = 0; row < n; ++row) {
    for (uint16_t f = 0; f < group.fieldCount; ++f) putCell(cells[row][f], group.fields[f].type, texts[row][f]);
    chain[row].doc.values = cells[row].data();
    chain[row].doc.locator = &locators[row];
    // Three rows become the chain 0, 1, 2 with null after the last. The loader gets the first
    // element, and loadIndexRows() calls this only for groups that have a document.
    chain[row].next = row + 1 < n ? &chain[row + 1] : nullptr;
  }
  QvrSegmentInfo segment{};
  segment.agid = group.agid;
  // The segment is named after the group's agidName with a 1 behind it: "ABC" gives "ABC1".
  std::snprintf(segment.name, sizeof segment.name, "%s1", fieldText(group.agidName, sizeof group.agidName).c_str());
  segment.mask = QVR_SEGMENT_ON_LINE;
  // A group that sets no row limit gets 10000 for this segment.
  segment.maxRows = group.segRows != 0 ? group.segRows : 10000;
  rc = QvrLocal_AddSegment(s, &group, &segment);
  uint32_t loaded = 0;
  if (rc == QVR_RC_OK) {
    rc = QvrLocal_LoadRows(s, &group, &segment, chain.data(), nullptr, 0, static_cast<uint32_t>(n), &loaded);
  }
  // The segment's dates span its rows' segment dates, as the index load keeps them.
  for (uint16_t f = 0; rc == QVR_RC_OK && f < group.fieldCount; ++f) {
    // The first field marked as the segment date decides; the loop ends with it, whether or not
    // its type allows a range.
    if ((group.fields[f].mask & QVR_AGF_MASK_SEGMENT_DATE) == 0) continue;
    const char type = group.fields[f].type;
    if (type != 'N' && type != 'I' && type != 'B') break;
    rc = QvrLocal_GetSegmentRange(s, &segment, fieldText(group.fields[f].name, sizeof group.fields[f].name).c_str());
    // Stores the range just read into the segment; without this step it would stay in the local
    // record alone.
    if (rc == QVR_RC_OK) rc = QvrLocal_UpdateSegment(s, &segment, 0, 0, 0);
    break;
  }
  // Reached after a failed load as well, since errors past the first call are kept in rc and not
  // returned early.
  QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
  return rc;
}

}  // namespace

void registerLocalArchiveServices() { QvrLocal_RegisterServices(); }

// ---- LocalArchiveSession ------------------------------------------------------

LocalArchiveSession::LocalArchiveSession(const std::string& directory, const std::string& server)
    : session_(std::make_unique<QvrSession>()) {
  // Builds a session that has neither opened the archive nor logged on; QvrReq_Logon or
  // QvrLocal_Open follows. The server name has to agree in the two name fields and in the
  // definition text below.
  QvrSession* s = session_.get();
  std::snprintf(s->serverName, sizeof s->serverName, "%s", server.c_str());
  std::snprintf(s->definitionName, sizeof s->definitionName, "%s", server.c_str());
  s->clientKind = QVR_CLIENT_KIND_USER;
  s->clientType = QVR_CLIENT_TYPE_SUITE;
  s->serverType = QVR_CLIENT_TYPE_SUITE;
  s->clientCcsid = kArchiveCcsid;
  s->serverCcsid = kArchiveCcsid;
  s->codePageServices = codePages();
  s->info.protocol = QVR_PROTOCOL_LOCAL;
  QvrReq_SetLocalInstance(s, QvrReq_DefaultInstance());
  // For the server PEERLOAD and the directory /tmp/a this makes the section [@SRV@_PEERLOAD] with
  // the line DIRECTORY=/tmp/a, so no settings file is needed to find the archive.
  const std::string definition = "[@SRV@_" + server + "]\nDIRECTORY=" + directory + "\n";
  // The session gets a copy of its own, because the string above ends with the constructor.
  s->info.localDefinition = strdup(definition.c_str());
}

LocalArchiveSession::~LocalArchiveSession() {
  QvrSession* s = session_.get();
  // Logged off while the archive is still open, then closed, and after that the records are
  // released. The pointers are cleared so that the calls that follow do not find freed memory.
  if (s->logonInfo != nullptr) QvrReq_Logoff(s);
  if (s->info.localArchive != nullptr) QvrLocal_Close(s);
  QvrReq_FreeLogonInfo(s->logonInfo);
  s->logonInfo = nullptr;
  std::free(s->systemParms);
  s->systemParms = nullptr;
  QvrReq_FreeLocalTexts(s);
}

QvrReqRc loadIndexRows(const std::string& directory, const test::archive::ArchiveModel& model) {
  registerLocalArchiveServices();
  LocalArchiveSession local(directory, "PEERLOAD");
  QvrSession* s = local.get();
  // On an early return the session's destructor does the closing, if the archive was opened.
  QvrReqRc rc = QvrLocal_Open(s);
  if (rc != QVR_RC_OK) return rc;
  rc = QvrLocal_BeginCall(s);
  if (rc != QVR_RC_OK) return rc;
  for (const auto& g : model.appGroups) {
    const bool used = std::any_of(model.documents.begin(), model.documents.end(),
                                  [&](const auto& d) { return d.agid == g.agid; });
    // A group without documents gets no segment at all, so loadGroup() can count on at least one
    // row.
    if (!used) continue;
    rc = loadGroup(s, g.agid, model);
    // Leaves the loop but not the function: the call that was begun has to be ended, and EndCall
    // is given the code of the failure.
    if (rc != QVR_RC_OK) break;
  }
  return QvrLocal_EndCall(s, rc);
}

// ---- ArchivePeer -------------------------------------------------------------

ArchivePeer::ArchivePeer(std::string directory, std::string server) : state_(std::make_unique<State>()) {
  State& st = *state_;
  st.directory = std::move(directory);
  st.server = std::move(server);
  registerLocalArchiveServices();
  st.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (st.listener < 0) throw std::runtime_error("archive peer socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Bound to the loopback address, so just programs on this machine can connect. The port stays 0,
  // which lets the system choose a free one; tests running side by side do not collide.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // getsockname comes last because the chosen port is known only after the bind. It overwrites the
  // address, from which the port is read below.
  if (::bind(st.listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(st.listener, 16) != 0 ||
      ::getsockname(st.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(st.listener);
    throw std::runtime_error("archive peer bind");
  }
  st.port = ntohs(address.sin_port);
  st.stopEvent = ::eventfd(0, EFD_CLOEXEC);
  if (st.stopEvent < 0) {
    ::close(st.listener);
    throw std::runtime_error("archive peer event");
  }
  // Started as the last step: were something to throw after this, a running thread would be
  // destroyed without a join, which ends the program. The state is held by pointer and keeps its
  // address, so the thread may refer to it.
  st.acceptor = std::thread([&st] { acceptConnections(st); });
}

ArchivePeer::~ArchivePeer() {
  State& st = *state_;
  {
    std::lock_guard guard(st.lock);
    st.stopping = true;
    // Wakes the threads that wait in a read. The lock is let go before the joins below, because
    // each of these threads needs it to take its connection off the list.
    for (PeerConnection* c : st.open) c->shutdown();
  }
  // An eventfd takes writes of exactly eight bytes.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(st.stopEvent, &one, sizeof one);
  st.acceptor.join();
  // No thread is added once the acceptor has ended.
  for (std::thread& t : st.threads) t.join();
  ::close(st.listener);
  ::close(st.stopEvent);
  // Every connection has ended: the logons left are logged off here.
  std::lock_guard work(st.work);
  // Dropping the last share of a session runs its destructor, which works on the archive and
  // therefore needs the work lock.
  st.logons.clear();
}

uint16_t ArchivePeer::port() const { return state_->port; }

bool ArchivePeer::waitFinished(int count, int seconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Counts from the start of the peer and not from this call: a test that opens a second
  // connection waits for 2, not for 1 again. It looks once a millisecond and gives up when the
  // time is over.
  while (state_->finished.load() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<uint32_t> ArchivePeer::unserved() const {
  // A copy, so that the test can look through it while connections go on adding codes.
  std::lock_guard guard(state_->lock);
  return state_->unserved;
}

std::vector<uint32_t> ArchivePeer::requests() const {
  std::lock_guard guard(state_->lock);
  return state_->received;
}

void ArchivePeer::keepDocumentsInMemory(const std::vector<std::string>& groupNames) {
  std::lock_guard guard(state_->lock);
  // Names add up over several calls. The choice is made when a request arrives, so a group has to
  // be named before the client stores into it.
  state_->memoryGroups.insert(groupNames.begin(), groupNames.end());
}

std::vector<ArchivePeer::MemoryDocument> ArchivePeer::memoryDocuments() const {
  std::lock_guard guard(state_->lock);
  // Copies in the order the documents were first stored, with deleted ones left out.
  std::vector<MemoryDocument> out;
  for (const State::MemoryKept& k : state_->memoryDocs)
    if (k.alive) out.push_back(k.doc);
  return out;
}

void ArchivePeer::acceptDeletes() {
  std::lock_guard guard(state_->lock);
  // There is no way back: from then on deletes outside the memory groups are noted by the peer and
  // do not reach the archive.
  state_->acceptDeletes = true;
}

void ArchivePeer::addPrinter(const QvrPrinterInfo& printer) {
  std::lock_guard guard(state_->lock);
  // Kept with the pid the test gave it. The printer list shows it whether or not servePrinters()
  // was called, since that flag governs changes and permissions.
  state_->printers.push_back(printer);
}

void ArchivePeer::servePrinters() {
  std::lock_guard guard(state_->lock);
  // From now on printers can also be added, changed and deleted by the client in the peer's own
  // list.
  state_->servePrinters = true;
}

std::vector<ArchivePeer::ServerPrint> ArchivePeer::serverPrints() const {
  std::lock_guard guard(state_->lock);
  return state_->prints;
}

bool ArchivePeer::serves(uint32_t code) {
  // Tells whether the code is in the peer's table, not whether the request will succeed; it needs
  // no running peer.
  return std::find(std::begin(kServed), std::end(kServed), code) != std::end(kServed);
}

}  // namespace ostrell::peer
