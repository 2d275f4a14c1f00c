// Server print, fax and the server-side document search of a local session:
// documents are retrieved by the bulk engine into work files in the print
// folders, one per job, which then go to the print exit (or through the
// document-search exit).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "platform/os/unique_fd.h"

// Turns the hits a supplier callback hands over into work files and gives each to the print exit,
// or to the search exit when search terms are set. ServerPrint::run sets the order: collect
// assigns hits to files, writeResources fills their start, and retrieve lets the bulk engine call
// supply, started and sink. Those three share entries_ and the pending_ queue, which ties arriving
// bytes to a hit. Large objects get their further parts through addParts in a second engine run.
// finish then hands over each whole job, and the destructor removes files that were not submitted.
extern char** environ;
#include "tav/cs/local/bulk_internal.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/local/sm_internal.h"
#include "tav/cs/local/sm_report.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrpath.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/wire/exit_binding.h"
#include "tav/cs/wire/page_index.h"
#include "tav/cs/wire/qvrlocalreq.h"
#include "tav/cs/wire/qvrretrieve.h"

namespace ostrell::bulk {

namespace {

constexpr int kMsgBulkPrint = 73;
constexpr int kMsgBulkTextSearch = 191;
constexpr int kMsgUnableToFork = 121;
constexpr int kMsgNoPermission = 154;
constexpr int kMsgSystemCallFailed = 157;
constexpr QvrReqRc kSinkFailed = QVR_RC_PASSWORD_EXPIRED;  // the sink's own failure code 12
constexpr size_t kCommandLineMax = 32766;

const char* const kFaxKeys[] = {"SSubject", "SCoverPage", "SFrom", "SCompany", "SPhone",
                                "SFax",     "RAttn",      "RFax",  "RCompany"};

// Unset and empty both give the fallback; other text goes through atoi, so a value that is no
// number counts as 0 and switches the option off.
int envNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

std::string text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Makes a companion or work file new and private: its name can be foreseen.
int createPrivate(const std::string& path) { return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600); }

void removeQuietly(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

// One print job or one searched document. Its place in work_ stays the same for the whole run, as
// entries refer to it by index; an empty path marks a file already used up and removed.
struct WorkFile {
  QvrAppGroupInfo* group = nullptr;
  QvrAppInfo* app = nullptr;
  int32_t rid = 0;
  std::string serverOptions;
  std::string copies;
  std::string path;
  // The descriptor of the work file as it was made: it is written through
  // this, never reopened by its name, which another user could have put a
  // link under in a shared print folder meanwhile.
  std::shared_ptr<os::UniqueFd> fd;
  bool large = false;      // holds a large object whose parts are still to come
  bool wasLarge = false;   // held one: its search waits for the parts
  // A job is whole when written has reached assigned; run compares the two to decide what may go
  // on after a failure.
  int assigned = 0;
  int written = 0;
  bool writeError = false;
  // 0 until the print exit is tried, 1 once it runs and has taken over the files, -1 when it could
  // not be started.
  int submitted = 0;
  bool matched = false;
  std::vector<std::string> companions;  // removed with the work file unless it was submitted
};

// One hit, or one further part of a large object, on its way through the engine. Its bytes go
// straight to the work file when direct is set and wait in buffer otherwise, so documents that
// arrive early still land in hit order.
struct HitEntry {
  bool direct = false;
  bool done = false;
  std::string buffer;
  uint32_t received = 0;
  QvrDocRecord* hit = nullptr;
  QvrAppGroupInfo* group = nullptr;
  uint32_t value = 0;
  size_t work = 0;
  // A large object: its page index as the prefix arrives, and how much of
  // the prefix (the locator's Len) has come.
  QvrPageIndex* pageIndex = nullptr;
  uint32_t prefixReceived = 0;
  bool part = false;  // a further part of a large object, not a hit of the caller
};

// The hit of one further part of a large object: the caller's hit with the
// part's locator.
struct PartCopy {
  // doc.locator is pointed at the locator beside it, so a PartCopy must stay at one address once
  // filled.
  QvrDocRecord doc{};
  QvrDocLocator locator{};
};

struct Pending {
  size_t entry;
  // 0 stands for a length not known beforehand; such a delivery ends with a null buffer.
  uint32_t length;
};

// Holds the state of one call and is used once: construct, run, destroy. The engine reaches the
// object through the context pointer of the static callbacks. The session's callbackCookie is
// borrowed for other callbacks during the call, so cookie_ keeps the caller's value to put back.
class ServerPrint {
 public:
  ServerPrint(QvrSession* s, bool owned, const QvrPrinterInfo* printer, const char* options, const char* notes,
              QvrTextSearchTerm* search, QvrNextDocFn supplier, QvrTextHitFn found)
      : s_(s), owned_(owned), printer_(printer), options_(options != nullptr ? options : ""),
        notes_(notes != nullptr ? notes : ""), search_(search), supplier_(supplier), found_(found),
        cookie_(s->callbackCookie) {}

  ~ServerPrint() {
    // Work files that the print exit did not take over do not outlive the call.
    for (WorkFile& w : work_) {
      if (w.submitted == 1) continue;
      removeQuietly(w.path);
      for (const std::string& c : w.companions) removeQuietly(c);
    }
    for (HitEntry& e : entries_) QvrReq_FreePageIndex(e.pageIndex, 1);
    if (owned_) freeOwned();
  }

  QvrReqRc run();

  // The engine's callbacks.
  static int supply(void* context, QvrAppGroupInfo** group, QvrAppInfo**, QvrDocRecord** doc, uint32_t* value);
  static int started(void* context, uint32_t, uint32_t length, uint8_t, uint32_t value);
  static int sink(void* context, void* buffer, uint32_t count);

 private:
  void setUp();
  QvrReqRc collect();
  QvrReqRc newWorkFile(size_t entry, QvrAppGroupInfo* group, QvrAppInfo* app, const QvrDocRecord* doc);
  QvrReqRc writeResources();
  QvrReqRc retrieve();
  QvrReqRc searchAll();
  QvrReqRc search(WorkFile& w, bool last);
  QvrReqRc addParts();
  bool takePrefix(HitEntry& e, const char* data, uint32_t size);
  void freeOwned();
  QvrReqRc finish(WorkFile& w);
  QvrReqRc writeCompanion(WorkFile& w, const char* suffix, const std::string& content);
  QvrReqRc convertToPostScript(WorkFile& w);
  QvrReqRc startPrintExit(WorkFile& w);
  QvrReqRc writeControlFile();
  void complete(size_t entry);
  bool append(WorkFile& w, const char* data, size_t size);
  std::string workFileName(int folder, const std::string& name, std::shared_ptr<os::UniqueFd>& fd);

  QvrSession* s_;
  bool owned_;
  const QvrPrinterInfo* printer_;
  std::string options_;
  std::string notes_;
  QvrTextSearchTerm* search_;
  QvrNextDocFn supplier_;
  QvrTextHitFn found_;
  void* cookie_;

  bool controlFile_ = false;
  bool resources_ = true;
  int folders_ = 0;
  int folder_ = 0;
  std::string random_;
  std::string optionLines_;
  std::string pageRanges_;

  std::vector<WorkFile> work_;
  std::vector<HitEntry> entries_;
  // A deque, because growing it at the end leaves earlier elements in place, and entries hold
  // pointers into them.
  std::deque<PartCopy> parts_;
  size_t largeObjects_ = 0;
  // What the supplier handed over, freed at the end when the call owns it.
  std::vector<QvrAppGroupInfo*> givenGroups_;
  std::vector<QvrAppInfo*> givenApps_;
  std::vector<std::pair<QvrDocRecord*, QvrAppGroupInfo*>> givenHits_;
  // Deliveries announced and not yet complete, oldest first; sink gives incoming bytes to the
  // front one.
  std::deque<Pending> pending_;
  size_t nextEntry_ = 0;
  const QvrAppGroupInfo* lastGiven_ = nullptr;
  // Trouble met inside the callbacks, which still answer the engine as usual; retrieve turns it
  // into a failure afterwards.
  QvrReqRc sinkRc_ = QVR_RC_OK;
  BulkLog log_;
};

void ServerPrint::setUp() {
  controlFile_ = envNumber("QVR_SERVER_PRINT_CONTROL_FILE", 0) != 0;
  resources_ = envNumber("QVR_SERVER_PRINT_RESOURCES", 1) != 0;
  while (rt::printFolder(folders_ + 1).has_value()) ++folders_;
  std::mt19937 generator(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  // Stem shared by the names of this call's work files and control file; the mask keeps it between
  // 0 and 2147483647.
  random_ = std::to_string(generator() & 0x7FFFFFFF);
  const char* opts = options_.c_str();
  if (printer_ != nullptr && printer_->kind == 'F') {
    // A line is added even when the option is absent, so the position of a line tells which option
    // it is: nine lines here, twelve for kind I.
    for (const char* key : kFaxKeys) optionLines_ += QvrOpt_GetPrintOption(opts, key).value_or("") + "\n";
  } else if (printer_ != nullptr && printer_->kind == 'I') {
    for (int n = 0; n < 6; ++n) optionLines_ += QvrOpt_GetFaxFrom(opts, n).value_or("") + "\n";
    for (int n = 0; n < 6; ++n) optionLines_ += QvrOpt_GetFaxTo(opts, n).value_or("") + "\n";
  }
  for (int n = 1;; ++n) {
    int32_t begin = 0;
    int32_t end = 0;
    QvrOpt_GetPageRange(opts, &begin, &end, n);
    // The first missing range ends the list; 1 to 3 and 7 to 9 become 1-3,7-9.
    if (begin == 0 || end == 0) break;
    if (n > 1) pageRanges_ += ',';
    pageRanges_ += std::to_string(begin);
    pageRanges_ += '-';
    pageRanges_ += std::to_string(end);
  }
}

std::string ServerPrint::workFileName(int folder, const std::string& name, std::shared_ptr<os::UniqueFd>& fd) {
  char path[QVR_PATH_SIZE_LONG] = {};
  const int made = QvrPriv_CreateWorkFile(path, sizeof path, 1, folder, name.c_str(), nullptr);
  if (made < 0) return {};
  fd = std::make_shared<os::UniqueFd>(made);
  return path;
}

namespace {

// A stream on the work file's own descriptor (closing it leaves the descriptor open).
FILE* openWork(const WorkFile& w, const char* mode) {
  if (!w.fd || !*w.fd) {
    errno = EBADF;
    return nullptr;
  }
  // The copy shares its file offset with the original, so each stream opened in turn goes on where
  // the one before stopped. fdopen truncates nothing, not even with mode wb.
  const int d = ::dup(w.fd->get());
  if (d < 0) return nullptr;
  FILE* f = ::fdopen(d, mode);
  if (f == nullptr) ::close(d);
  return f;
}

}  // namespace

QvrReqRc ServerPrint::newWorkFile(size_t entry, QvrAppGroupInfo* group, QvrAppInfo* app, const QvrDocRecord* doc) {
  if (folders_ == 0) {
    sm::report(s_, sm::kMsgOpenFailed, {"QVR_PRINT_PATH", int32_t{ENOENT}}, __LINE__);
    return QVR_RC_FAILURE;
  }
  // Files go round the folders in turn: with three folders the order is 1, 2, 3, 1.
  folder_ = folder_ % folders_ + 1;
  WorkFile w;
  w.group = group;
  w.app = app;
  w.rid = doc->locator->rid;
  w.serverOptions = QvrOpt_GetServerPrintOptions(app->options).value_or("");
  w.copies = std::to_string(QvrOpt_GetPrintCopies(options_.c_str()));
  w.large = QvrReq_IsLargeObject(doc->locator) != 0;
  w.wasLarge = w.large;
  w.path = workFileName(folder_, random_ + "." + std::to_string(entry), w.fd);
  if (w.path.empty()) {
    sm::report(s_, sm::kMsgOpenFailed, {random_, int32_t{errno}}, __LINE__);
    return QVR_RC_FAILURE;
  }
  w.assigned = 1;
  work_.push_back(std::move(w));
  entries_[entry].work = work_.size() - 1;
  entries_[entry].direct = true;  // the first document of a job goes straight behind its resources
  return QVR_RC_OK;
}

// Calls the supplier until it gives no document, building one entry per hit and a work file for
// each new job. A null group or application means the one before still holds, so the first hit
// must bring a group and an application. A nonzero answer from the supplier ends the call as
// cancelled.
QvrReqRc ServerPrint::collect() {
  QvrAppGroupInfo* group = nullptr;
  QvrAppInfo* app = nullptr;
  const QvrDocRecord* previous = nullptr;
  for (;;) {
    QvrAppGroupInfo* g = nullptr;
    QvrAppInfo* a = nullptr;
    QvrDocRecord* doc = nullptr;
    uint32_t value = 0;
    s_->callbackCookie = cookie_;
    const int stop = supplier_(cookie_, &g, &a, &doc, search_ != nullptr ? &value : nullptr);
    // Whatever came is the call's to free when it owns it, failure or not.
    if (g != nullptr) givenGroups_.push_back(g);
    if (a != nullptr) givenApps_.push_back(a);
    // The hit is kept with the group in force when it came, as freeOwned needs that group to
    // release its values.
    if (doc != nullptr) givenHits_.emplace_back(doc, g != nullptr ? g : group);
    if (stop != 0) return QVR_RC_CANCELLED;
    if (doc == nullptr) return QVR_RC_OK;
    if (doc->locator == nullptr) return QVR_RC_FAILURE;
    if (g != nullptr) {
      if (g->appCount == 0 && a == nullptr) return QVR_RC_FAILURE;
      group = g;
    }
    if (group == nullptr) return QVR_RC_FAILURE;
    const bool large = QvrReq_IsLargeObject(doc->locator) != 0;
    if (large) ++largeObjects_;
    HitEntry entry;
    entry.hit = doc;
    entry.group = group;
    entry.value = value;
    if (a == nullptr) {
      if (app == nullptr) return QVR_RC_FAILURE;
      const WorkFile* last = work_.empty() ? nullptr : &work_.back();
      // A hit joins the job before it when both need the same resources, which then stand once at
      // its start. Three such hits of resource 7 in one group share a file, with assigned at 3;
      // one of resource 8 starts another. A search has no printer, so each of its documents gets a
      // file of its own and a match points to one document.
      const bool joins = last != nullptr && previous != nullptr && doc->locator->rid == previous->locator->rid &&
                         app->docType == 'A' && last->app->docType == 'A' && last->group == group && !last->large &&
                         !large && printer_ != nullptr && resources_;
      if (joins) {
        entry.work = work_.size() - 1;
        entries_.push_back(std::move(entry));
        ++work_.back().assigned;
        previous = doc;
        continue;
      }
    } else {
      // An application handed over, even the same one again, starts a new job.
      app = a;
    }
    entries_.push_back(std::move(entry));
    const QvrReqRc rc = newWorkFile(entries_.size() - 1, group, app, doc);
    if (rc != QVR_RC_OK) {
      // An entry without a work file would name none.
      entries_.pop_back();
      return rc;
    }
    previous = doc;
  }
}

// Resources are written through the session's callback cookie.
int writeToFile(void* context, void* buffer, uint32_t count) {
  auto* f = static_cast<FILE*>(context);
  if (buffer != nullptr && count > 0 && std::fwrite(buffer, 1, count, f) != count) return 1;
  return 1;
}

// Checks the right to print and writes each job's resources before any document is retrieved, as
// documents are appended behind them later. A missing right refuses the whole call.
QvrReqRc ServerPrint::writeResources() {
  for (size_t i = 0; i < work_.size(); ++i) {
    WorkFile& w = work_[i];
    if ((w.group->perm.docPerms & QVR_DOC_PERM_PRINT) == 0) {
      sm::report(s_, kMsgNoPermission, {text(s_->userId, sizeof s_->userId)}, __LINE__);
      return QVR_RC_REFUSED;
    }
    if (resources_ && w.rid != 0) {
      FILE* out = openWork(w, "wb");
      if (out == nullptr) {
        sm::report(s_, sm::kMsgOpenFailed, {w.path, int32_t{errno}}, __LINE__);
        return QVR_RC_FAILURE;
      }
      QvrReqRc rc = QVR_RC_OK;
      const WorkFile* before = i > 0 ? &work_[i - 1] : nullptr;
      // Just the neighbour before is looked at. Its file holds nothing but the resources at this
      // point, since no document has been retrieved yet, so a plain copy is enough.
      if (before != nullptr && before->group == w.group && before->rid == w.rid) {
        // The job before holds the same resources at its start: copy them.
        FILE* in = std::fopen(before->path.c_str(), "rb");
        if (in == nullptr) {
          sm::report(s_, sm::kMsgOpenFailed, {before->path, int32_t{errno}}, __LINE__);
          rc = QVR_RC_FAILURE;
        } else {
          char piece[65536];
          size_t n = 0;
          while ((n = std::fread(piece, 1, sizeof piece, in)) > 0) {
            if (std::fwrite(piece, 1, n, out) != n) {
              sm::report(s_, sm::kMsgWriteFailed, {w.path, int32_t{errno}}, __LINE__);
              rc = QVR_RC_FAILURE;
              break;
            }
          }
          if (std::ferror(in)) {
            sm::report(s_, sm::kMsgReadFailed, {before->path, int32_t{errno}}, __LINE__);
            rc = QVR_RC_FAILURE;
          }
          std::fclose(in);
        }
      } else {
        QvrResourceInfo res{};
        QvrStorageSetInfo set{};
        rc = QvrLocal_GetResource(s_, static_cast<int32_t>(w.group->agid), w.rid, &res);
        if (rc == QVR_RC_OK) rc = QvrLocal_GetStorageSet(s_, static_cast<int32_t>(w.group->sid), &set);
        if (rc == QVR_RC_OK) {
          const QvrStorageNodeInfo* node = nullptr;
          for (uint16_t n = 0; n < set.nodeCount; ++n) {
            if (static_cast<uint16_t>(set.nodes[n].nid) == res.priNid) node = &set.nodes[n];
          }
          QvrSmSource source = QVR_SM_RETRIEVE_ALL;
          // writeToFile gets its stream through the session's cookie, so the cookie is swapped for
          // this one call and put back at once.
          void* previous = s_->callbackCookie;
          s_->callbackCookie = out;
          rc = QvrSm_RetrieveResource(s_, w.group, node, 'N', &res, &source, writeToFile);
          s_->callbackCookie = previous;
          // writeToFile returns 1 even after a short write, so the stream's error flag is what
          // tells of one.
          if (rc == QVR_RC_OK && std::ferror(out)) {
            sm::report(s_, sm::kMsgWriteFailed, {w.path, int32_t{errno}}, __LINE__);
            rc = QVR_RC_FAILURE;
          }
        }
        // Freed on failure too; set starts zeroed, so it holds nothing stale when the lookup never
        // ran.
        QvrXdr_Free(QvrXdr_StorageSetInfo, &set);
        if (rc != QVR_RC_OK && rc != QVR_RC_CANCELLED) rc = QVR_RC_FAILURE;
      }
      // Buffered bytes may be written out only now, so a failed close counts as a failed write.
      if (std::fclose(out) != 0 && rc == QVR_RC_OK) {
        sm::report(s_, sm::kMsgCloseFailed, {w.path, int32_t{errno}}, __LINE__);
        rc = QVR_RC_FAILURE;
      }
      if (rc != QVR_RC_OK) return rc;
    }
    if (QvrReq_YieldAndTestCancel(s_) != 0) return QVR_RC_CANCELLED;
  }
  return QVR_RC_OK;
}

// Feeds entries_ to the engine in order. The group is passed only when it changes, and value
// carries the entry's index, by which started later names the hit.
int ServerPrint::supply(void* context, QvrAppGroupInfo** group, QvrAppInfo**, QvrDocRecord** doc, uint32_t* value) {
  auto* p = static_cast<ServerPrint*>(context);
  if (p->nextEntry_ >= p->entries_.size()) {
    *doc = nullptr;
    return 0;
  }
  HitEntry& e = p->entries_[p->nextEntry_];
  *group = e.group != p->lastGiven_ ? e.group : nullptr;
  p->lastGiven_ = e.group;
  *doc = e.hit;
  *value = static_cast<uint32_t>(p->nextEntry_);
  ++p->nextEntry_;
  return 0;
}

int ServerPrint::started(void* context, uint32_t, uint32_t length, uint8_t, uint32_t value) {
  auto* p = static_cast<ServerPrint*>(context);
  try {
    p->pending_.push_back(Pending{value, length});
  } catch (const std::bad_alloc&) {
    // The exception must not pass through the engine that called, so it is noted in sinkRc_
    // instead.
    if (p->sinkRc_ == QVR_RC_OK) p->sinkRc_ = kSinkFailed;
  }
  return 0;
}

// The first Len bytes of a large object are its page index, not document
// data: they go to the parser.
bool ServerPrint::takePrefix(HitEntry& e, const char* data, uint32_t size) {
  // The flag is 1 for the first piece and 0 for later ones, which continue the parse held in
  // e.pageIndex.
  const QvrReqRc rc =
      QvrReq_ParsePageIndex(s_->codePageServices, data, size, e.prefixReceived == 0 ? 1 : 0, &e.pageIndex);
  if (rc == QVR_RC_OK) return true;
  sm::report(s_, sm::kMsgNoPlaceToRetrieve, {sm::locatorName(*e.hit->locator)}, __LINE__);
  return false;
}

// Opens, writes and closes for each piece, so no stream stays open between deliveries. An error is
// left in sinkRc_, where sink and retrieve find it.
bool ServerPrint::append(WorkFile& w, const char* data, size_t size) {
  if (size == 0) return true;
  FILE* f = openWork(w, "ab");
  if (f == nullptr) {
    sinkRc_ = static_cast<QvrReqRc>(errno);
    sm::report(s_, sm::kMsgOpenFailed, {w.path, int32_t{errno}}, __LINE__);
    return false;
  }
  bool ok = true;
  if (std::fwrite(data, 1, size, f) != size) {
    sinkRc_ = static_cast<QvrReqRc>(errno);
    sm::report(s_, sm::kMsgWriteFailed, {w.path, int32_t{errno}}, __LINE__);
    w.writeError = true;
    ok = false;
  }
  if (std::fclose(f) != 0 && ok) {
    sinkRc_ = static_cast<QvrReqRc>(errno);
    sm::report(s_, sm::kMsgCloseFailed, {w.path, int32_t{errno}}, __LINE__);
    w.writeError = true;
    ok = false;
  }
  return ok;
}

// Closes a delivery and keeps hit order inside a job. With entries 0, 1 and 2 in one job and 1
// arriving first, 1 waits in its buffer; when 0 is done, 1 is written behind it and 2 becomes
// direct.
void ServerPrint::complete(size_t index) {
  HitEntry& e = entries_[index];
  e.done = true;
  WorkFile& w = work_[e.work];
  // The page index is whole when the full prefix has come and the parser has finished, which a
  // null parse shows.
  if (w.large && (e.prefixReceived < e.hit->locator->len || e.pageIndex == nullptr || e.pageIndex->parse != nullptr)) {
    // Without its whole page index the object's parts cannot be found.
    if (sinkRc_ == QVR_RC_OK) {
      sm::report(s_, sm::kMsgNoPlaceToRetrieve, {sm::locatorName(*e.hit->locator)}, __LINE__);
      sinkRc_ = kSinkFailed;
    }
  }
  ++w.written;
  if (!e.direct) return;
  // The documents of the job that follow and are already here go out behind
  // it, in hit order; the first one still to come is written as it arrives.
  for (size_t k = index + 1; k < entries_.size(); ++k) {
    HitEntry& next = entries_[k];
    if (next.work != e.work) continue;
    if (!next.done) {
      // Nothing of this entry can be waiting in its buffer: sink fills just the front delivery,
      // and that was the one completed here.
      next.direct = true;
      return;
    }
    append(w, next.buffer.data(), next.buffer.size());
    std::string().swap(next.buffer);
  }
}

// Splits the engine's byte stream among the pending deliveries. One buffer may end a document and
// begin the next: of 100 bytes, 30 complete a front of length 30 and 70 go to its successor. After
// an error the bytes are still counted, so that the deliveries stay in step.
int ServerPrint::sink(void* context, void* buffer, uint32_t count) {
  auto* p = static_cast<ServerPrint*>(context);
  if (buffer == nullptr) {
    // The end of a delivery of unknown length completes its document.
    if (!p->pending_.empty() && p->pending_.front().length == 0) {
      const size_t e = p->pending_.front().entry;
      p->pending_.pop_front();
      p->complete(e);
    }
    return 1;
  }
  const char* data = static_cast<const char*>(buffer);
  while (count > 0) {
    if (p->pending_.empty()) {
      if (p->sinkRc_ == QVR_RC_OK) p->sinkRc_ = kSinkFailed;
      break;
    }
    Pending& front = p->pending_.front();
    HitEntry& e = p->entries_[front.entry];
    const uint32_t prefix = e.hit->locator->len;
    if (p->work_[e.work].large && e.prefixReceived < prefix) {
      // A buffer may straddle the end of the prefix, so just the missing bytes are taken and the
      // loop goes round again for the document.
      const uint32_t part = std::min(count, prefix - e.prefixReceived);
      if (p->sinkRc_ == QVR_RC_OK && !p->takePrefix(e, data, part)) p->sinkRc_ = kSinkFailed;
      e.prefixReceived += part;
      data += part;
      count -= part;
      continue;
    }
    // An unknown length takes the rest of the buffer; a known one stops at what it still lacks.
    // received leaves the prefix out, so length is measured against document bytes alone.
    const uint32_t take = front.length == 0 ? count : std::min(count, front.length - e.received);
    if (p->sinkRc_ == QVR_RC_OK) {
      if (e.direct) {
        p->append(p->work_[e.work], data, take);
      } else {
        try {
          e.buffer.append(data, take);
        } catch (const std::bad_alloc&) {
          p->sinkRc_ = kSinkFailed;
        }
      }
    }
    e.received += take;
    data += take;
    count -= take;
    if (front.length != 0 && e.received == front.length) {
      const size_t index = front.entry;
      p->pending_.pop_front();
      p->complete(index);
    }
  }
  return 1;
}

QvrReqRc ServerPrint::retrieve() {
  RunSetup setup;
  setup.serverPrint = true;
  setup.supplierContext = this;
  setup.sinkContext = this;
  QvrReqRc rc = bulk::run(s_, setup, supply, started, nullptr, sink);
  if (rc == QVR_RC_OK && sinkRc_ != QVR_RC_OK) rc = QVR_RC_FAILURE;
  return rc;
}

// Searches one work file. A large object is searched first in its first part
// alone; without a hit there it waits for the rest of its parts, unless
// `last` says they are all there.
QvrReqRc ServerPrint::search(WorkFile& w, bool last) {
  int hit = 0;
  const QvrReqRc rc = QvrUserExit_DocSearch(s_, w.group, w.app, search_, w.path.c_str(), &hit);
  if (rc != QVR_RC_OK) return rc;
  if (hit != 0) {
    w.matched = true;
    // found_ is called for the caller's own hits; a further part has the same value as its object
    // and would report it again.
    for (const HitEntry& e : entries_) {
      if (!e.part && &work_[e.work] == &w && found_ != nullptr) found_(cookie_, e.value, hit);
    }
  }
  // A large object without a hit keeps its file, because addParts still has to append to it.
  // Otherwise the file is done with, and the empty path tells run and addParts so.
  if (last || hit != 0 || !w.large) {
    removeQuietly(w.path);
    w.path.clear();
    w.fd.reset();
  }
  if (QvrReq_YieldAndTestCancel(s_) != 0) return QVR_RC_CANCELLED;
  return QVR_RC_OK;
}

QvrReqRc ServerPrint::searchAll() {
  for (WorkFile& w : work_) {
    const QvrReqRc rc = search(w, false);
    if (rc != QVR_RC_OK) return rc;
  }
  return QVR_RC_OK;
}

// The further parts of every large object still wanted go behind its first
// part in its work file: one entry per part, named by the page index, all
// retrieved in a second run of the engine.
QvrReqRc ServerPrint::addParts() {
  // entries_ grows inside the loop, so the end is fixed here and entries are reached by index; a
  // reference might not outlive a push. work_ does not grow, so w stays valid.
  const size_t first = entries_.size();
  for (size_t i = 0; i < first; ++i) {
    const QvrPageIndex* index = entries_[i].pageIndex;
    WorkFile& w = work_[entries_[i].work];
    // Left alone are objects with no finished page index, those already matched and those whose
    // file is gone.
    if (index == nullptr || index->parse != nullptr || !w.large || w.matched || w.path.empty()) continue;
    int parts = 0;
    // Part 0 came with the first run. A partCount of 4 adds entries for parts 1 to 3, and assigned
    // becomes 3.
    for (uint32_t n = 1; n < index->partCount; ++n) {
      PartCopy& copy = parts_.emplace_back();
      copy.doc = *entries_[i].hit;
      if (QvrReq_SelectLargeObjectPart(index, n, entries_[i].hit->locator, &copy.locator) != QVR_RC_OK) {
        sm::report(s_, sm::kMsgNoPlaceToRetrieve, {sm::locatorName(*entries_[i].hit->locator)}, __LINE__);
        return QVR_RC_FAILURE;
      }
      copy.doc.locator = &copy.locator;
      HitEntry part;
      part.hit = &copy.doc;
      part.group = entries_[i].group;
      part.value = entries_[i].value;
      part.work = entries_[i].work;
      part.part = true;
      part.direct = n == 1;  // the first part goes straight behind the first
      entries_.push_back(std::move(part));
      ++parts;
    }
    // Only now is the job whole once its parts are written.
    w.large = false;
    w.assigned = parts;
    w.written = 0;
  }
  if (entries_.size() == first) return QVR_RC_OK;
  // The second run starts at the added entries, and its first group must be named to the engine
  // again.
  nextEntry_ = first;
  lastGiven_ = nullptr;
  pending_.clear();
  return retrieve();
}

QvrReqRc ServerPrint::writeCompanion(WorkFile& w, const char* suffix, const std::string& content) {
  const std::string path = w.path + suffix;
  const int fd = createPrivate(path);
  if (fd < 0) {
    sm::report(s_, sm::kMsgOpenFailed, {path, int32_t{errno}}, __LINE__);
    return QVR_RC_FAILURE;
  }
  // Registered before anything is written, so the destructor removes it if a later step fails.
  w.companions.push_back(path);
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    ::close(fd);
    sm::report(s_, sm::kMsgOpenFailed, {path, int32_t{errno}}, __LINE__);
    return QVR_RC_FAILURE;
  }
  QvrReqRc rc = QVR_RC_OK;
  if (std::fwrite(content.data(), 1, content.size(), f) != content.size()) {
    sm::report(s_, sm::kMsgWriteFailed, {path, int32_t{errno}}, __LINE__);
    rc = QVR_RC_FAILURE;
  }
  if (std::fclose(f) != 0 && rc == QVR_RC_OK) {
    sm::report(s_, sm::kMsgCloseFailed, {path, int32_t{errno}}, __LINE__);
    rc = QVR_RC_FAILURE;
  }
  return rc;
}

// Looks at each position without regard to case, so the option is found anywhere in the text, as
// in -o datatype=ps. Near the end the comparison stops at the closing zero byte.
bool wantsPostScript(const std::string& serverOptions) {
  for (size_t at = 0; at + 9 <= serverOptions.size(); ++at) {
    if (strncasecmp(serverOptions.c_str() + at, "DATATYPE=", 9) == 0 &&
        strncasecmp(serverOptions.c_str() + at + 9, "PS", 2) == 0) {
      return true;
    }
  }
  return false;
}

// Runs the converter with its standard output and error in the messages
// file, as a command processor would have redirected them, and waits for it:
// its exit status, or -1 when it cannot be started.
int spawnConverter(const std::vector<std::string>& argv, int messagesFd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  // The copies made here lose the close-on-exec flag that messagesFd was opened with, so the
  // converter keeps its output and error streams.
  posix_spawn_file_actions_adddup2(&actions, messagesFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, messagesFd, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawn returns its error number instead of setting errno, and the caller reads errno.
    errno = spawned;
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A signal gives 128 plus its number, as a shell reports it: 9 becomes 137.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

QvrReqRc ServerPrint::convertToPostScript(WorkFile& w) {
  const std::string program = rt::programPath(QVR_PROG_PPRNT);
  const std::string ps = w.path + ".ps";
  const std::string msgs = ps + ".msgs";
  // Started with an argument vector: the paths stay data.
  const std::vector<std::string> argv = {program, "-f", w.path, "-o", ps};
  std::string command = program;
  for (size_t i = 1; i < argv.size(); ++i) command += " " + argv[i];
  const int psFd = createPrivate(ps);
  if (psFd < 0) {
    sm::report(s_, sm::kMsgOpenFailed, {ps, int32_t{errno}}, __LINE__);
    return QVR_RC_FAILURE;
  }
  ::close(psFd);
  w.companions.push_back(ps);
  const int msgsFd = createPrivate(msgs);
  if (msgsFd < 0) {
    sm::report(s_, sm::kMsgOpenFailed, {msgs, int32_t{errno}}, __LINE__);
    return QVR_RC_FAILURE;
  }
  w.companions.push_back(msgs);
  const int status = spawnConverter(argv, msgsFd);
  const int err = errno;
  ::close(msgsFd);
  if (status == 0) {
    // The PostScript file takes the place of the work file. It leaves companions because it is now
    // the job's own file, and the descriptor goes because it belongs to the old one.
    removeQuietly(w.path);
    w.path = ps;
    w.fd.reset();
    std::erase(w.companions, ps);
    return QVR_RC_OK;
  }
  removeQuietly(ps);
  std::string messages;
  if (FILE* f = std::fopen(msgs.c_str(), "rb")) {
    char piece[4096];
    size_t n = 0;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) messages.append(piece, n);
    std::fclose(f);
  }
  removeQuietly(msgs);
  const int32_t code = status < 0 ? err : status;
  if (messages.empty()) {
    sm::report(s_, kMsgSystemCallFailed, {command, code}, __LINE__);
  } else if (const auto& hook = dataReportHook()) {
    sm::report(s_, kMsgSystemCallFailed, {command, code}, __LINE__);
    hook(kMsgSystemCallFailed, messages);
  } else {
    // The messages go with the report as its document.
    struct Piece {
      const std::string* data;
      bool given = false;
    } piece{&messages};
    void* previous = s_->callbackCookie;
    s_->callbackCookie = &piece;
    QvrReq_LogMessageWithData(
        s_, kMsgSystemCallFailed, nullptr, 'T',
        [](void* cookie, void** buffer, uint32_t* count) -> int {
          auto* p = static_cast<Piece*>(cookie);
          *buffer = nullptr;
          *count = 0;
          // The second call returns a null buffer with a count of 0, which ends the data.
          if (p->given) return 0;
          p->given = true;
          *buffer = const_cast<char*>(p->data->data());
          *count = static_cast<uint32_t>(p->data->size());
          return 0;
        },
        'S', command.c_str(), 'I', code, 'S', sm::kSourceFile, 'I', int32_t{__LINE__}, 'V');
    s_->callbackCookie = previous;
  }
  return QVR_RC_FAILURE;
}

// The print exit runs on after the call; a thread of its own reaps it so no
// process is left behind.
QvrReqRc ServerPrint::startPrintExit(WorkFile& w) {
  const std::string program = rt::programPath(QVR_PROG_PRINT_EXIT);
  std::vector<std::string> argv = {program,
                                   text(printer_->destination, sizeof printer_->destination),
                                   w.copies,
                                   text(s_->userId, sizeof s_->userId),
                                   text(w.group->name, sizeof w.group->name),
                                   text(w.app->name, sizeof w.app->name),
                                   w.serverOptions,
                                   w.path};
  size_t length = 0;
  // Each argument counts three characters more than its length: ab and c make 5 + 4 = 9. A total
  // above kCommandLineMax is never started and is reported like a failed start.
  for (const std::string& a : argv) length += a.size() + 3;
  std::string error;
  std::optional<os::Process> process;
  if (length <= kCommandLineMax) process = os::Process::start(argv, {}, &error);
  if (!process) {
    w.submitted = -1;
    sm::report(s_, kMsgUnableToFork, {int32_t{errno != 0 ? errno : ENOENT}}, __LINE__);
    return QVR_RC_FAILURE;
  }
  std::thread([p = std::move(*process)]() mutable { p.wait(); }).detach();
  // From here the print exit owns the work file and its companions, and the destructor leaves
  // them.
  w.submitted = 1;
  return QVR_RC_OK;
}

// Runs the last steps of one whole job: page selection, option and note files, conversion, then
// the print exit. A step that makes a new main file points w.path at it, so the next one works on
// that.
QvrReqRc ServerPrint::finish(WorkFile& w) {
  if (search_ != nullptr) {
    // Only large objects wait for their search until here, now whole.
    return w.wasLarge ? search(w, true) : QVR_RC_OK;
  }
  if (!pageRanges_.empty()) {
    const std::string pages = w.path + ".pages";
    const int fd = createPrivate(pages);
    if (fd < 0) {
      sm::report(s_, sm::kMsgOpenFailed, {pages, int32_t{errno}}, __LINE__);
      return QVR_RC_FAILURE;
    }
    ::close(fd);
    w.companions.push_back(pages);
    // Selection comes before the conversion, so the converter and the print exit see just the
    // chosen pages.
    const QvrReqRc rc = QvrUserExit_DocExtract(s_, w.group, w.app, pageRanges_.c_str(), w.path.c_str(), pages.c_str());
    if (rc != QVR_RC_OK) return rc;
    removeQuietly(w.path);
    w.path = pages;
    w.fd.reset();
    std::erase(w.companions, pages);
  }
  const bool fax = printer_->kind == 'F';
  if ((fax || printer_->kind == 'I') && !optionLines_.empty()) {
    if (writeCompanion(w, ".opts", optionLines_) != QVR_RC_OK) return QVR_RC_FAILURE;
  }
  if (fax && !notes_.empty()) {
    if (writeCompanion(w, ".notes", notes_) != QVR_RC_OK) return QVR_RC_FAILURE;
  }
  if (w.app->docType == 'R' && wantsPostScript(w.serverOptions)) {
    const QvrReqRc rc = convertToPostScript(w);
    if (rc != QVR_RC_OK) return rc;
  }
  return startPrintExit(w);
}

// Lists the caller's hits, one tab-separated line each, with field values, storage location, file
// and whether it was submitted. run calls it after failures as well, so it also shows jobs that
// were not handed over.
QvrReqRc ServerPrint::writeControlFile() {
  char path[QVR_PATH_SIZE_LONG] = {};
  const int fd = QvrPriv_CreateWorkFile(path, sizeof path, 1, 1, (random_ + ".cntl").c_str(), nullptr);
  if (fd < 0) {
    sm::report(s_, sm::kMsgOpenFailed, {path[0] != '\0' ? path : "cntl", int32_t{errno}}, __LINE__);
    return QVR_RC_FAILURE;
  }
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    ::close(fd);
    sm::report(s_, sm::kMsgOpenFailed, {path, int32_t{errno}}, __LINE__);
    return QVR_RC_FAILURE;
  }
  QvrReqRc rc = QVR_RC_OK;
  for (const HitEntry& e : entries_) {
    if (e.part) continue;
    const QvrAppGroupInfo& g = *e.group;
    std::string line = "Application Group=" + text(g.name, sizeof g.name) + "\t";
    char value[64];
    for (uint16_t i = 0; i < g.fieldCount; ++i) {
      line += text(g.fields[i].name, sizeof g.fields[i].name) + "=";
      // Without values the field still appears, as its name and an equals sign, so the columns
      // stay in place.
      if (e.hit->values != nullptr) {
        const QvrValue& v = e.hit->values[i];
        switch (g.fields[i].type) {
          case 'B': std::snprintf(value, sizeof value, "%" PRId64, v.b); line += value; break;
          case 'D': QvrOs_FormatC(value, sizeof value, "%.2f", v.d); line += value; break;
          case 'I': std::snprintf(value, sizeof value, "%" PRId32, v.i); line += value; break;
          case 'N': std::snprintf(value, sizeof value, "%hd", v.n); line += value; break;
          case 'S': line += v.s != nullptr ? v.s : ""; break;
          default: break;
        }
      }
      line += "\t";
    }
    const QvrDocLocator& l = *e.hit->locator;
    char tail[512];
    std::snprintf(tail, sizeof tail,
                  "ObjName=%s\tOff=%" PRIu32 "\tLen=%" PRIu32 "\tCompOff=%" PRIu32 "\tCompLen=%" PRIu32
                  "\tAnnot=0x%02X\tCompType=0x%02X\tRid=%" PRId32 "\tPriNid=%hd\tSecNid=%hd",
                  text(l.objName, sizeof l.objName).c_str(), l.off, l.len, l.compOff, l.compLen,
                  static_cast<unsigned>(static_cast<uint8_t>(l.annot)),
                  static_cast<unsigned>(static_cast<uint8_t>(l.compType)), l.rid, static_cast<short>(l.priNid),
                  static_cast<short>(l.secNid));
    const WorkFile& w = work_[e.work];
    line += tail;
    line += "\tFile=" + w.path + "\tSubmitted=" + (w.submitted == 1 ? "1" : "0") + "\n";
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) {
      sm::report(s_, sm::kMsgWriteFailed, {path, int32_t{errno}}, __LINE__);
      rc = QVR_RC_FAILURE;
      break;
    }
  }
  if (std::fclose(f) != 0 && rc == QVR_RC_OK) {
    sm::report(s_, sm::kMsgCloseFailed, {path, int32_t{errno}}, __LINE__);
    rc = QVR_RC_FAILURE;
  }
  return rc;
}

// The records the supplier handed over, each once: the hits first, as their
// values are read with their groups, then the applications (those that are
// not part of a group's own list) and the groups.
void ServerPrint::freeOwned() {
  // std::less orders pointers even when they come from different objects. Sorting brings
  // duplicates together, and the stable sort lets the pair that was handed over first survive.
  std::stable_sort(givenHits_.begin(), givenHits_.end(),
                   [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
  givenHits_.erase(std::unique(givenHits_.begin(), givenHits_.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   givenHits_.end());
  for (auto& [hit, group] : givenHits_) QvrReq_FreeHitValues(group, hit);
  std::sort(givenGroups_.begin(), givenGroups_.end());
  givenGroups_.erase(std::unique(givenGroups_.begin(), givenGroups_.end()), givenGroups_.end());
  std::sort(givenApps_.begin(), givenApps_.end());
  givenApps_.erase(std::unique(givenApps_.begin(), givenApps_.end()), givenApps_.end());
  for (QvrAppInfo* app : givenApps_) {
    // An application inside a group's own array is freed with the group; freeing it here would
    // release it twice. This must run while the groups are alive, as it reads their apps.
    const bool inGroup = std::any_of(givenGroups_.begin(), givenGroups_.end(), [app](const QvrAppGroupInfo* g) {
      const std::less_equal<const QvrAppInfo*> notAfter;
      return g->apps != nullptr && notAfter(g->apps, app) && std::less<const QvrAppInfo*>()(app, g->apps + g->appCount);
    });
    if (inGroup) continue;
    QvrXdr_Free(QvrXdr_AppInfo, app);
    std::free(app);
  }
  for (QvrAppGroupInfo* group : givenGroups_) {
    QvrXdr_Free(QvrXdr_AppGroupInfo, group);
    std::free(group);
  }
}

// Takes the job through its stages. The first failure is what it returns, yet after one the jobs
// already whole are still finished and the log lines written.
QvrReqRc ServerPrint::run() {
  const auto startedAt = std::chrono::steady_clock::now();
  setUp();
  QvrReqRc rc = collect();
  s_->callbackCookie = cookie_;
  // A search hands nothing to a printer, so resources and the right to print play no part.
  if (rc == QVR_RC_OK && search_ == nullptr) rc = writeResources();
  log_.create(s_);
  if (rc == QVR_RC_OK && !entries_.empty()) rc = retrieve();
  s_->callbackCookie = cookie_;
  if (rc == QVR_RC_OK && search_ != nullptr) rc = searchAll();
  if (rc == QVR_RC_OK && largeObjects_ > 0) rc = addParts();
  s_->callbackCookie = cookie_;
  for (WorkFile& w : work_) {
    // A large object whose parts did not all come is never a whole job.
    if (w.large) {
      // A matched object needs no more parts, and its file is gone; another that is still
      // incomplete turns a good result into a failure.
      if (rc == QVR_RC_OK && !w.matched && !w.path.empty()) rc = QVR_RC_FAILURE;
      continue;
    }
    // After a failure only the jobs that are whole go on.
    if (rc != QVR_RC_OK && (w.assigned != w.written || w.writeError || w.path.empty())) continue;
    if (search_ != nullptr && w.path.empty()) continue;
    const QvrReqRc finished = finish(w);
    if (finished != QVR_RC_OK) {
      if (rc == QVR_RC_OK) rc = finished;
      // One job that cannot be finished stops the ones behind it; their files go with the
      // destructor.
      break;
    }
  }
  if (search_ == nullptr && controlFile_) {
    const QvrReqRc cntl = writeControlFile();
    if (rc == QVR_RC_OK) rc = cntl;
  }
  for (const HitEntry& e : entries_) {
    if (e.part) continue;  // the parts of a large object are not hits of their own
    const WorkFile& w = work_[e.work];
    if ((e.group->log & QVR_AG_LOG_PRINT) != 0) {
      // The last argument is true for a hit that came to nothing: no match in a search, not
      // submitted in a print.
      log_.writeLine(e.group, e.hit, search_ != nullptr ? !w.matched : w.submitted != 1);
    } else {
      log_.writeLine(e.group, nullptr, false);
    }
  }
  log_.finish(search_ != nullptr ? kMsgBulkTextSearch : kMsgBulkPrint, secondsSince(startedAt));
  return rc;
}

}  // namespace

}  // namespace ostrell::bulk

extern "C" QvrReqRc QvrServerPrint_Run(QvrSession* session, int ownership, const QvrPrinterInfo* printer,
                                       const char* options, const char* notes, QvrTextSearchTerm* search,
                                       QvrNextDocFn supplier, QvrTextHitFn found) {
  if (session == nullptr || supplier == nullptr || (printer == nullptr && search == nullptr)) return QVR_RC_FAILURE;
  try {
    // With search terms the printer is dropped, so search_ and printer_ are never both set and
    // finish can go by search_ alone.
    ostrell::bulk::ServerPrint job(session, ownership != 0, search != nullptr ? nullptr : printer, options, notes,
                                   search, supplier, found);
    return job.run();
  } catch (const std::bad_alloc&) {
    // Memory errors end here as a return code, as the callers use a C interface.
    return QVR_RC_NO_MEMORY;
  }
}

namespace {

// serverMode goes in as the ownership flag: nonzero makes the call free what the supplier hands
// over.
QvrReqRc localTextSearch(QvrSession* session, int serverMode, QvrTextSearchTerm* search, QvrNextDocFn next,
                         QvrTextHitFn found) {
  return QvrServerPrint_Run(session, serverMode, nullptr, nullptr, nullptr, search, next, found);
}

QvrReqRc localServerPrint(QvrSession* session, int serverMode, QvrPrinterInfo* printer, const char* options,
                          const char* notes, QvrNextDocFn next) {
  return QvrServerPrint_Run(session, serverMode, printer, options, notes, nullptr, next, nullptr);
}

}  // namespace

extern "C" void QvrBulk_RegisterWithRequestLayer(void) {
  QvrInProcessBulkOps ops{};
  ops.bulkRetrieve = QvrBulk_Run;
  ops.textSearch = localTextSearch;
  ops.deliverFile = QvrSm_DeliverFile;
  QvrReq_RegisterInProcessBulk(&ops);
  // The present table is fetched and only serverPrint is replaced, so the other entries stay in
  // force.
  QvrLocalRequestOps local = QvrReq_LocalRequests();
  local.serverPrint = localServerPrint;
  QvrReq_RegisterLocalRequests(&local);
}
