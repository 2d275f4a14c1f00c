// An archive server for tests: a loopback peer that speaks the system's own
// protocol and answers every request from a local archive.
//
// The end-to-end tests run one script of calls twice, on a local archive
// (protocol 1, in-process) and on a remote server (protocol 2, TCP); there is
// no real server here, so ArchivePeer stands in for one. It listens on
// 127.0.0.1, reads each request a client sends (PeerConnection), does the same
// work on a local session of the archive (the request layer's local
// branches), and sends the answer back as the replies the client's request
// engine reads: status and server message, list records one by one, hits in
// the batches the client asks for, data pieces for documents and resources.
//
//   ArchivePeer peer(archiveFolder);                 // registers the local services
//   TestSession s(peer.port());                      // wire level, or
//   QvrCs_Logon("PEER", ArchivePeer::kHost, "CLERK1", "clerk1", 'T', peer.port(), NULL, &h);
//
// A program's logon finds the communication library in its install folder:
// start the library with QvrClientSettings.installFolder naming the build's
// bin folder (binDir() + "/"). Documents and notes live where the archive's
// local sessions find them: the client folder named in the machine settings
// (as for any local session), and index rows only after loadIndexRows.
//
// Logons. A client's logon (request 3) logs a local session of the archive on
// with the same user id and password, so refusals and password rules are the
// archive's own; its logoff (4) logs that session off. The logged-on session
// outlives the connection: a client that drops its connection (5, or a
// session that disconnects after every request) and connects again is served
// by its logon when its request header names the same user id and user
// number. A request that finds no logon is refused (13).
//
// Every connection is served on a thread of its own, so that a program may
// hold several sessions at once (a second logon, node sessions); the work on
// the archive runs one request at a time, as the local archive's state is
// process-wide. Requests the peer does not serve are answered with
// QVR_RC_FAILURE and a line on standard error, never left unanswered;
// `unserved()` lists them. ArchivePeer::serves tells which codes are served.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tav/cs/wire/qvrsession.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/peer/protocol_peer.h"

namespace ostrell::peer {

// What the library's start registers with the request layer for local
// sessions (the archive's bracket and tables, the storage manager, document
// delivery, notes, hit packing, message reporting, the catalogue) and the
// local segment walk of queries and stores. Registering again is harmless.
void registerLocalArchiveServices();

// A local session on the archive below `directory`, set up as a program's
// local logon sets one up (end-user client, UTF-8). It is not logged on; log
// on with QvrReq_Logon. The destructor logs off a logged-on session, closes
// the archive and frees what the session holds.
class LocalArchiveSession {
 public:
  explicit LocalArchiveSession(const std::string& directory, const std::string& server = "PEERARCH");
  ~LocalArchiveSession();
  LocalArchiveSession(const LocalArchiveSession&) = delete;
  LocalArchiveSession& operator=(const LocalArchiveSession&) = delete;

  QvrSession* get() const { return session_.get(); }
  QvrSession* operator->() const { return session_.get(); }
  bool loggedOn() const { return session_->logonInfo != nullptr; }

 private:
  std::unique_ptr<QvrSession> session_;
};

// Loads every document of the model into the index of the archive below
// `directory` (written from that model by ArchiveBuilder::write): one segment
// per application group that has documents, named after its short name with
// a "1", holding the documents' values and finished locators. The builder
// writes no index rows; queries find documents only after this. 0 or the
// failing local code.
QvrReqRc loadIndexRows(const std::string& directory, const test::archive::ArchiveModel& model);

class ArchivePeer {
 public:
  static constexpr const char* kHost = "127.0.0.1";

  // Serves the archive below `directory` (its local sessions are defined under
  // the server name `server`). Registers the local services first.
  explicit ArchivePeer(std::string directory, std::string server = "PEERARCH");
  // Closes the connections still open, then logs off every logon left.
  ~ArchivePeer();
  ArchivePeer(const ArchivePeer&) = delete;
  ArchivePeer& operator=(const ArchivePeer&) = delete;

  uint16_t port() const;
  // Waits (at most `seconds`) until `count` connections have ended.
  bool waitFinished(int count, int seconds = 20) const;

  // The codes the peer answered with a failure because it does not serve them.
  std::vector<uint32_t> unserved() const;
  // Every request code the peer has read so far, in order of arrival, so a
  // test can tell that a call sent nothing.
  std::vector<uint32_t> requests() const;
  // Whether the peer serves a request code.
  static bool serves(uint32_t code);

  // Deletes. The local archive keeps every row it loaded and fails a delete
  // (request 55); after acceptDeletes the peer answers deletes itself, as a
  // server that removes documents would: a document whose application group
  // lacks the user's delete permission (the group record the request
  // carries, which the archive's own check reads too) is refused, any other
  // is answered as deleted and left out of every later query answer.
  void acceptDeletes();

  // Documents of the application groups named here live in the peer's
  // memory instead of the local archive (which takes no new document data
  // and removes none): stores (request 96, with their data), queries (112)
  // over the index values they were stored with, retrievals (101) and
  // deletes (55) of those groups are answered from that store. Queries take
  // conditions field='value' (quotes doubled inside) joined by AND or by OR;
  // any other text is refused as a server refuses a broken statement. The
  // groups themselves, their fields and storage sets stay the archive's.
  void keepDocumentsInMemory(const std::vector<std::string>& groupNames);
  struct MemoryDocument {
    std::string group;
    std::map<std::string, std::string> values;  // by field name, as text
    std::string data;
  };
  // The documents the memory store holds now, in the order they were stored.
  std::vector<MemoryDocument> memoryDocuments() const;

  // Server printers: the local archive defines none. The printers added here
  // follow the archive's own in the answer to the printer list (request 78).
  void addPrinter(const QvrPrinterInfo& printer);
  // After this the peer adds, updates and deletes server printers and their holders
  // itself, as a server with printers would; before it, those requests go
  // to the local archive, which keeps no printers and refuses them.
  void servePrinters();

  // What one server print (request 93) brought to the peer, recorded before
  // the archive's print runs it.
  struct ServerPrint {
    std::string printer;  // the printer record's name
    std::string options;  // the options text: copies, banner and fax texts, pages
    std::string notes;
    size_t documents = 0;
  };
  std::vector<ServerPrint> serverPrints() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace ostrell::peer
