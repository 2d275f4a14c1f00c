// The in-process storage manager of a local session: the source cascade of a
// retrieval (cache, external cache exit, storage node), the location of an
// object, and the placement of a new one.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/local/qvrsm.h"
#include "tav/cs/local/sm_internal.h"
#include "tav/cs/local/sm_report.h"
#include "tav/cs/rt/qvrpath.h"

namespace ostrell::sm {
namespace {

// Sources a retrieval or a lookup can use. Both mask the caller's value with this first, so a
// placement-only bit such as QVR_SM_DATED_CACHE cannot keep the value non-zero and hide that no
// source is left.
constexpr QvrSmSource kRetrieveBits = QVR_SM_CACHE | QVR_SM_PRIMARY | QVR_SM_SECONDARY | QVR_SM_EXTERNAL;
// Places a new object can be written to. The external cache is missing here because
// QvrSm_StoreObject has no way to write through the exit.
constexpr QvrSmSource kTargetBits = QVR_SM_CACHE | QVR_SM_PRIMARY | QVR_SM_SECONDARY;
// Source position of the exit binding's report of a missing exit library.
constexpr int kExitLoadLine = 81;
// The most a range of the file route covers: the cancel flag and the
// object's file are looked at again between two ranges.
constexpr uint64_t kRouteRange = uint64_t{1} << 20;

// One exit for the whole process, shared by all sessions. It is atomic because it may be bound
// while another thread retrieves; askExit loads it once, so the pointer it tests is the pointer it
// calls.
std::atomic<QvrSmExternalCacheFn> gExternalCache{nullptr};

QvrSmState* storageStateOf(QvrSession* session) { return session != nullptr ? session->info.storage : nullptr; }
// The flag is tested and not just the state: QvrSm_Open also succeeds when a store is not
// available, which leaves a state whose cache or archive pointer must not be used.
bool cacheOpen(QvrSession* session) {
  const QvrSmState* st = storageStateOf(session);
  return st != nullptr && (st->flags & QVR_SM_STATE_CACHE_OPEN) != 0;
}
bool archiveOpen(QvrSession* session) {
  const QvrSmState* st = storageStateOf(session);
  return st != nullptr && (st->flags & QVR_SM_STATE_ARCHIVE_OPEN) != 0;
}

// The group's day counts are signed: below 0 switches the use off.
int32_t smCacheDays(const QvrAppGroupInfo& g) { return static_cast<int32_t>(g.smCacheDoc); }
// Below 0 means no delayed migration, so a store writes to its nodes at once. From 0 up, a store
// drops the node bits and gives the cached copy a migration date instead. A field of 0xFFFFFFFF
// reads as -1.
int32_t migrationDays(const QvrAppGroupInfo& g) { return static_cast<int32_t>(g.mgrtCacheDate); }

bool primaryUsable(const QvrStorageNodeInfo* node) {
  return node != nullptr && (node->status & QVR_NODE_STATUS_NO_ARCHIVE) == 0;
}

// Asks SMEXTCAC through the bound exit; unbound, it fails as a missing exit library does.
QvrReqRc askExit(QvrSession* session, const QvrAppGroupInfo* group, const QvrDocRecord* hit, void** buffer,
                 uint32_t* length) {
  *length = 0;
  // A null buffer asks for the length alone, which is how QvrSm_FindObjectSource learns whether
  // the exit has the object without taking its data.
  if (buffer != nullptr) *buffer = nullptr;
  QvrSmExternalCacheFn exitFn = gExternalCache.load();
  if (exitFn == nullptr) {
    report(session, kMsgLoadModule, {rt::programPath(QVR_PROG_USMXC), 0}, kExitLoadLine, "Qvrcsx");
    return QVR_RC_FAILURE;
  }
  QvrReqRc rc = exitFn(session, group, hit, buffer, length);
  // On failure whatever the exit left in the buffer is freed here, so a caller owns data only
  // after QVR_RC_OK and never sees a length without it.
  if (rc != QVR_RC_OK) {
    if (buffer != nullptr) {
      std::free(*buffer);
      *buffer = nullptr;
    }
    *length = 0;
  }
  return rc;
}

// One block of a retrieval.
struct Block {
  // Whoever receives the block owns this memory. In QvrSm_RetrieveObject it is freed there, kept
  // by the sink, or freed by the stream.
  void* data = nullptr;  // from malloc
  uint32_t count = 0;
  bool end = false;    // the block reaches the requested end
  bool whole = false;  // the exit's whole object
};

// The block fetch: remembers which source serves the retrieval and the
// handles it opened, across the calls of one retrieval.
class Fetcher {
 public:
  // The source is held by reference, so each change to src_ shows in the caller's *source. The
  // group is a reference too and must outlive the fetcher. resource_ is computed from key_, not
  // from the moved-from parameter, and this relies on key_ being declared before it.
  Fetcher(QvrSession* session, const QvrAppGroupInfo& group, const QvrStorageNodeInfo* primary,
          const QvrStorageNodeInfo* secondary, QvrSmSource& source, const QvrDocRecord* hit, std::string key)
      : s_(session), group_(group), primary_(primary), secondary_(secondary), src_(source), hit_(hit),
        key_(std::move(key)), resource_(isResourceKey(key_)) {}
  // A copy would release the same cache reference and close the same node twice.
  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;
  // Covers a retrieval that leaves without calling close(). After an explicit close both states
  // are 0, so this second call does nothing.
  ~Fetcher() { close(); }

  QvrReqRc fetch(uint64_t offset, uint32_t length, Block& b);
  // The open file of the object and the bytes of a range at offset
  // (*length in: wanted, 0 to the end), for the file route: only once the
  // first piece has settled the source, from the cache or a node, and
  // never for a resource. False: the next piece is fetched as ever.
  bool rangeFile(uint64_t offset, uint64_t* length, int* fd);
  // The close call: the node close error when it is the first.
  QvrReqRc close();

 private:
  QvrReqRc fromNode(uint64_t offset, uint32_t length, Block& b);
  void closeCache() {
    if (cacheState_ == 1) QvrObjStore_ReleaseCache(s_, cache_);
    cache_ = nullptr;
    cacheState_ = 0;
  }

  QvrSession* s_;
  const QvrAppGroupInfo& group_;
  const QvrStorageNodeInfo* primary_;
  const QvrStorageNodeInfo* secondary_;
  QvrSmSource& src_;
  const QvrDocRecord* hit_;
  const std::string key_;
  const bool resource_;

  // Cleared on entry to the first fetch, even if that fetch fails. While it is true no source is
  // settled, so rangeFile refuses.
  bool first_ = true;
  QvrObjCacheRef* cache_ = nullptr;
  int cacheState_ = 0;  // 0 not open, 1 opened here
  QvrObjNode* node_ = nullptr;
  int nodeState_ = 0;  // 0 not open, 1 opened here, -1 the session's shared handle
  // Remembers the choice because src_ cannot show it between the choice and the first read: the
  // primary bit is set for a secondary node as well.
  bool secondary_chosen_ = false;
  bool exitAsked_ = false;
  bool exitServed_ = false;
  bool nodeRead_ = false;  // a block came from the node already
};

// Tries cache, exit and node in that order. A miss clears the source's bit and falls through to
// the next; a hit reduces src_ to the one bit that served, so later calls go straight back to it.
// With cache and primary asked and the object absent from the cache, src_ goes from both bits to
// primary alone, and the second block no longer looks at the cache.
QvrReqRc Fetcher::fetch(uint64_t offset, uint32_t length, Block& b) {
  b = Block{};
  const bool first = first_;
  first_ = false;
  // The exit gave the whole object in one block, so a further call has nothing to add but the end.
  if (exitServed_) {
    b.end = true;
    return QVR_RC_OK;
  }
  const char* agName = group_.agidName;

  // Cache.
  if ((src_ & QVR_SM_CACHE) != 0) {
    // A cache that is not open counts as a miss, without a report, and the cascade goes on. Later
    // calls need no such test, since the cache bit survives the first block only if the cache
    // served it.
    if (first && !cacheOpen(s_)) {
      src_ &= ~QVR_SM_CACHE;
    } else {
      if (cache_ == nullptr) {
        int rc = QvrObjStore_UseCache(s_, storageStateOf(s_)->cache, &cache_);
        if (rc != QVR_OBJ_OK) return mapStoreRc(rc);
        cacheState_ = 1;
      }
      // In: the bytes wanted, 0 for up to the end. Out: the bytes read.
      uint32_t n = length;
      int complete = 0;
      int rc = QvrObjStore_ReadCache(s_, cache_, agName, key_.c_str(), nullptr, &b.data, 0, offset, &n, &complete);
      if (rc == QVR_OBJ_OK) {
        src_ = QVR_SM_CACHE;
        b.count = n;
        b.end = complete != 0;
        return QVR_RC_OK;
      }
      // Only an absent object moves on to the next source. Any other cache error ends the
      // retrieval, even when a node could have served it.
      if (rc != QVR_OBJ_ABSENT) return mapStoreRc(rc);
      src_ &= ~QVR_SM_CACHE;
      // The object left the cache between two blocks.
      if (!first) return QVR_RC_FAILURE;
      // A resource keeps the handle for the write-back of what the node delivers.
      if (!resource_) closeCache();
    }
  }

  // External cache exit, asked once.
  if ((src_ & QVR_SM_EXTERNAL) != 0 && !exitAsked_) {
    // Set before the call, so an exit that fails or has nothing is not asked again for the next
    // block.
    exitAsked_ = true;
    void* data = nullptr;
    uint32_t n = 0;
    QvrReqRc rc = askExit(s_, &group_, hit_, &data, &n);
    // Success without data is a miss as well. The free below then releases a buffer that came with
    // length 0.
    if (rc == QVR_RC_OK && n > 0 && data != nullptr) {
      src_ = QVR_SM_EXTERNAL;
      exitServed_ = true;
      b.data = data;
      b.count = n;
      b.end = true;
      b.whole = true;
      return QVR_RC_OK;
    }
    std::free(data);
    src_ &= ~QVR_SM_EXTERNAL;
    // A failing exit is only a miss when a node follows.
    if (rc != QVR_RC_OK && (src_ & (QVR_SM_PRIMARY | QVR_SM_SECONDARY)) == 0) return rc;
  }

  if (first) {
    const QvrStorageNodeInfo* chosen = primary_;
    // The secondary node is a substitute, not a second try: it is used when the primary bit is
    // gone, for instance because narrowRetrieval found the primary marked as having no archive. An
    // object missing on the primary is not looked for on the secondary.
    if ((src_ & QVR_SM_PRIMARY) == 0 && (src_ & QVR_SM_SECONDARY) != 0) {
      chosen = secondary_;
      secondary_chosen_ = true;
      // Lets the secondary pass the checks below, which test the primary bit. fromNode replaces
      // the pair with the secondary bit alone after a successful read.
      src_ |= QVR_SM_PRIMARY;
    }
    // Reached with no node bit when the cache, and the exit if asked, were the sole sources and
    // missed.
    if ((src_ & QVR_SM_PRIMARY) == 0 || chosen == nullptr) {
      report(s_, kMsgNotInCache, {key_, group_.name}, __LINE__);
      return QVR_RC_FAILURE;
    }
    if (!archiveOpen(s_)) {
      report(s_, kMsgCacheOnly, {}, __LINE__);
      return QVR_RC_FAILURE;
    }
    // The session's shared handle belongs to someone else. State -1 makes close() end the read on
    // it but leave it open.
    if (s_->info.sharedNode != nullptr) {
      node_ = static_cast<QvrObjNode*>(s_->info.sharedNode);
      nodeState_ = -1;
    } else {
      int rc = QvrObjStore_OpenNode(s_, storageStateOf(s_)->archive, &node_, s_->userId, chosen->name, chosen->logon,
                                    chosen->password);
      if (rc != QVR_OBJ_OK) return mapStoreRc(rc);
      // Set only after the open succeeded, so close() does not close a node that never opened.
      nodeState_ = 1;
    }
  }
  if ((src_ & (QVR_SM_PRIMARY | QVR_SM_SECONDARY)) == 0 || node_ == nullptr) return QVR_RC_FAILURE;
  return fromNode(offset, length, b);
}

// The source is compared for equality and not by bit, so a range is offered only from a source
// that has already served a block. A false answer is no error; the caller fetches the piece
// instead.
bool Fetcher::rangeFile(uint64_t offset, uint64_t* length, int* fd) {
  if (first_ || exitServed_ || resource_) return false;
  if (src_ == QVR_SM_CACHE && cache_ != nullptr) {
    return QvrObjStore_RangeCache(s_, cache_, group_.agidName, key_.c_str(), offset, length, fd) == QVR_OBJ_OK;
  }
  if ((src_ == QVR_SM_PRIMARY || src_ == QVR_SM_SECONDARY) && node_ != nullptr) {
    return QvrObjStore_RangeNode(s_, node_, group_.agidName, key_.c_str(), offset, length, fd) == QVR_OBJ_OK;
  }
  return false;
}

QvrReqRc Fetcher::fromNode(uint64_t offset, uint32_t length, Block& b) {
  uint32_t n = length;
  int complete = 0;
  int rc = QvrObjStore_ReadNode(s_, node_, group_.agidName, key_.c_str(), nullptr, &b.data, 0, offset, &n, &complete);
  if (rc != QVR_OBJ_OK) return mapStoreRc(rc);
  // Settles the source for later blocks and tells the caller which node served.
  src_ = secondary_chosen_ ? QVR_SM_SECONDARY : QVR_SM_PRIMARY;
  b.count = n;
  b.end = complete != 0;
  // Decided before nodeRead_ is set, and true for a single block that starts at 0 and ends the
  // data. Of an object that comes in two blocks, the first lacks the end and the second starts
  // above 0, so neither is mistaken for the whole and cached as such.
  const bool wholeObject = !nodeRead_ && offset == 0 && b.end;
  nodeRead_ = true;
  // A resource read whole from the primary node is kept in the cache for next time.
  if (!secondary_chosen_ && cacheState_ == 1 && resource_ && smCacheDays(group_) > 0 && b.count > 0 && wholeObject) {
    // The result is dropped on purpose of the flow: the block is already in b, so a failed
    // write-back costs the cached copy but not the retrieval.
    QvrObjStore_WriteCache(s_, cache_, group_.agidName, key_.c_str(), b.data, b.count, 0, 0, 0);
  }
  return QVR_RC_OK;
}

// Only closing a node opened here can yield an error; releasing the cache and ending a read on the
// shared node yield none. Resetting the state makes a repeated call harmless.
QvrReqRc Fetcher::close() {
  closeCache();
  QvrReqRc rc = QVR_RC_OK;
  if (nodeState_ == 1) rc = mapStoreRc(QvrObjStore_CloseNode(s_, node_));
  // The run's shared node stays; the object file it read from does not.
  if (nodeState_ == -1) QvrObjStore_EndNodeRead(s_, node_);
  node_ = nullptr;
  nodeState_ = 0;
  return rc;
}

// The sources a retrieval may use at all.
QvrSmSource narrowRetrieval(QvrSmSource src, const QvrAppGroupInfo& group, const QvrStorageNodeInfo* primary,
                            const QvrStorageNodeInfo* secondary, const QvrDocRecord* hit) {
  src &= kRetrieveBits;
  // The exit is asked by document record, so without a hit, or for a group not marked for an
  // external cache, it is no source.
  if (hit == nullptr || (group.type & QVR_AG_TYPE_EXTERNAL_CACHE) == 0) src &= ~QVR_SM_EXTERNAL;
  // A count of 0 still allows reading from the cache; it only stops documents from being stored
  // there and resources from being written back.
  if (smCacheDays(group) < 0) src &= ~QVR_SM_CACHE;
  if (!primaryUsable(primary)) src &= ~QVR_SM_PRIMARY;
  if (secondary == nullptr) src &= ~QVR_SM_SECONDARY;
  return src;
}

// Gives the five numbers as text, such as "3 0 12 4096 77", in memory from malloc that passes to
// the caller. Null means the allocation failed.
char* formatLocation(const uint32_t location[5]) {
  const std::string text = std::to_string(location[0]) + ' ' + std::to_string(location[1]) + ' ' +
                           std::to_string(location[2]) + ' ' + std::to_string(location[3]) + ' ' +
                           std::to_string(location[4]);
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Gathers the converted data of a store into one buffer.
struct Collector {
  std::string data;
  bool noMemory = false;
};
// Sink of the stream that QvrSm_StoreObject opens. An exception must not leave it through the
// stream, so a failed append only sets noMemory. It still answers 1 and ignores the rest of the
// data; the store has to check the flag once the stream is closed.
int collectData(void* context, void* buffer, uint32_t count) {
  auto* c = static_cast<Collector*>(context);
  if (buffer != nullptr && count > 0 && !c->noMemory) {
    try {
      c->data.append(static_cast<const char*>(buffer), count);
    } catch (const std::bad_alloc&) {
      c->noMemory = true;
      // Swapping with an empty string gives the gathered memory back at once, which clear() need
      // not do.
      std::string().swap(c->data);
    }
  }
  return 1;
}

}  // namespace

QvrReqRc mapStoreRc(int rc) {
  switch (rc) {
    case QVR_OBJ_OK:
      return QVR_RC_OK;
    case QVR_OBJ_CANCELLED:
      return QVR_RC_CANCELLED;
    case 3:
      return QVR_RC_SERVER_NOT_FOUND;
    case QVR_OBJ_ABSENT:
      return QVR_RC_NOT_FOUND;
    // The one failure QvrSm_Open accepts: it leaves that store closed and carries on. Mapping
    // another code to this result would let the open succeed without the store.
    case QVR_OBJ_NO_FOLDER:
      return QVR_RC_NOT_AVAILABLE;
    default:
      return QVR_RC_FAILURE;
  }
}

bool isLargeObject(std::string_view name) { return name.find('$') != std::string_view::npos; }

// Removes one trailing '$' and nothing else: "12FAA$" becomes "12FAA", while "12$A" stays as it is
// although isLargeObject is true for it.
std::string objectKey(std::string_view name) {
  if (!name.empty() && name.back() == '$') name.remove_suffix(1);
  return std::string(name);
}

// Pass the key and not the name: the name "5$" ends in '$' and would fail the test, while its key
// "5" passes. The cast keeps characters above 127 from reaching the digit test as negative
// numbers.
bool isResourceKey(std::string_view key) {
  return !key.empty() && QvrOs_IsDigit(static_cast<unsigned char>(key.back())) != 0;
}

std::string locatorName(const QvrDocLocator& locator) {
  return std::string(locator.objName, strnlen(locator.objName, sizeof locator.objName));
}

bool cancelPending(QvrSession* session) {
  if (session == nullptr) return false;
  return (QvrReq_GetOptionBits(session) & QVR_OPT_CANCEL) != 0 || QvrLocal_IsCancelled(session) != 0;
}

}  // namespace ostrell::sm

using namespace ostrell::sm;

extern "C" {

// Null unbinds the exit; from then on askExit reports the missing library and fails.
void QvrSm_SetExternalCacheExit(QvrSmExternalCacheFn exitFn) { gExternalCache.store(exitFn); }

QvrReqRc QvrSm_Open(QvrSession* session) {
  if (session == nullptr) return QVR_RC_FAILURE;
  // A second open keeps the existing state and its handles.
  if (session->info.storage != nullptr) return QVR_RC_OK;
  try {
    // The session owns the state from here on, before either store is opened, so that QvrSm_Close
    // can undo a half-finished open.
    session->info.storage = std::make_unique<QvrSmState>(QvrSmState{0, nullptr, nullptr}).release();
  } catch (const std::bad_alloc&) {
    return QVR_RC_NO_MEMORY;
  }
  QvrSmState* st = session->info.storage;
  QvrReqRc rc = mapStoreRc(QvrObjStore_OpenCache(session, &st->cache, session->serverName));
  if (rc == QVR_RC_OK) {
    st->flags |= QVR_SM_STATE_CACHE_OPEN;
  } else if (rc != QVR_RC_NOT_AVAILABLE) {
    QvrSm_Close(session);
    return rc;
  }
  rc = mapStoreRc(QvrObjStore_OpenArchive(session, &st->archive));
  if (rc == QVR_RC_OK) {
    st->flags |= QVR_SM_STATE_ARCHIVE_OPEN;
  } else if (rc != QVR_RC_NOT_AVAILABLE) {
    // The flags tell QvrSm_Close what to undo: the cache is closed if it did open, and the state
    // is freed.
    QvrSm_Close(session);
    return rc;
  }
  // Also reached when neither store is available. The session is then open with both flags clear,
  // and the later calls decide what that means for them.
  return QVR_RC_OK;
}

QvrReqRc QvrSm_Close(QvrSession* session) {
  if (session == nullptr) return QVR_RC_FAILURE;
  // Takes the state back from the session, so it is freed on every path out and a repeated close
  // finds nothing to do.
  std::unique_ptr<QvrSmState> st(session->info.storage);
  session->info.storage = nullptr;
  if (!st) return QVR_RC_OK;
  QvrReqRc rc = QVR_RC_OK;
  if ((st->flags & QVR_SM_STATE_CACHE_OPEN) != 0) rc = mapStoreRc(QvrObjStore_CloseCache(session, &st->cache));
  if ((st->flags & QVR_SM_STATE_ARCHIVE_OPEN) != 0) {
    // The archive is closed even when closing the cache failed; the first error is the one
    // returned.
    QvrReqRc arc = mapStoreRc(QvrObjStore_CloseArchive(session, st->archive));
    if (rc == QVR_RC_OK) rc = arc;
  }
  return rc;
}

void QvrSm_RegisterWithRequestLayer(void) {
  // Static, so the pointer handed to the request layer stays valid after this function returns.
  static const QvrStorageOps ops = {QvrSm_Open, QvrSm_Close};
  QvrReq_RegisterStorage(&ops);
}

// Narrows the sources, then moves the object piece by piece from the fetcher, or from its file by
// the route, into the sink. *source is both input and output: it returns as the bit that served,
// or as what was left at a failure. A failure inside a conversion stream does not show in the
// result, so the caller must ask the stream for it.
QvrReqRc QvrSm_RetrieveObject(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* primary,
                              const QvrStorageNodeInfo* secondary, QvrSmSource* source, const QvrDocRecord* hit,
                              const char* objectName, const QvrDocLocator*, uint32_t compOff, uint32_t compLen,
                              QvrSmSinkFn sink) {
  if (session == nullptr || group == nullptr || source == nullptr || objectName == nullptr || sink == nullptr) {
    return QVR_RC_FAILURE;
  }
  const std::string key = objectKey(objectName);
  QvrSmSource& src = *source;
  src = narrowRetrieval(src, *group, primary, secondary, hit);
  if (src == 0) {
    report(session, kMsgNoPlaceToRetrieve, {key}, __LINE__);
    return QVR_RC_NOT_FOUND;
  }
  QvrSmStream* stream = nullptr;
  // The cookie is a stream only with this sink; with another sink its type is unknown here and it
  // must not be cast.
  if (sink == QvrSm_StreamSink) {
    stream = static_cast<QvrSmStream*>(session->callbackCookie);
    // From here the stream frees the blocks, which is why the loop below frees a delivered block
    // only when there is no stream.
    streamOwnsInput(stream);
  }

  Fetcher fetcher(session, *group, primary, secondary, src, hit, key);
  // Kept apart from remaining, because a remaining of 0 means "to the end" to the fetcher. When an
  // asked length is used up the loop must end; one more fetch would read the rest of the object.
  const bool lengthAsked = compLen != 0;
  uint64_t offset = compOff;
  uint32_t remaining = compLen;
  QvrReqRc rc = QVR_RC_OK;
  for (;;) {
    // Looked at before each piece, so a cancel takes effect between two pieces and not within one.
    if (cancelPending(session)) {
      rc = QVR_RC_CANCELLED;
      break;
    }
    if (streamRoutable(stream)) {
      // Stored bytes that go through unchanged: the sink's route may take a
      // range straight from the object's file. What it does not take is
      // fetched below as ever, from where it stopped.
      uint64_t range = lengthAsked ? remaining : 0;
      int fd = -1;
      if (fetcher.rangeFile(offset, &range, &fd) && range > 0) {
        // With 2621440 bytes left the route is offered 1048576, then 1048576, then 524288. Only
        // the last offer equals its range, so only that one can end the data. The route may take
        // less than offered, and the next pass starts where it stopped.
        const uint64_t taken = streamRoute(stream, fd, offset, std::min(range, kRouteRange));
        if (taken > 0) {
          offset += taken;
          // A stream that reached its limit or failed has ended its data already, so no end call
          // follows.
          if (streamStopped(stream)) break;
          if (lengthAsked) remaining -= static_cast<uint32_t>(taken);
          // The range reached the end asked for, or the object's end.
          if (taken == range) {
            // Null with count 0 is the end-of-data mark for the sink.
            sink(session->callbackCookie, nullptr, 0);
            break;
          }
          continue;
        }
      }
    }
    Block b;
    rc = fetcher.fetch(offset, remaining, b);
    if (rc != QVR_RC_OK) break;
    if (b.whole) {
      // The exit handed the whole object: take the asked range out of it.
      const uint64_t size = b.count;
      // The offset is tested first, since size - offset would wrap around if it were larger. For
      // an object of 1000 bytes, offset 900 with length 200 fails because only 100 remain.
      if (offset > size || (lengthAsked && remaining > size - offset)) {
        report(session, kMsgRangeTooLarge, {offset, remaining, key, size}, __LINE__);
        std::free(b.data);
        rc = QVR_RC_FAILURE;
        break;
      }
      const uint32_t piece = lengthAsked ? remaining : static_cast<uint32_t>(size - offset);
      // The piece moves to the front because the block must keep the address malloc returned, or
      // it could not be freed later. Source and target can overlap, hence memmove.
      if (offset > 0) std::memmove(b.data, static_cast<char*>(b.data) + offset, piece);
      b.count = piece;
      b.end = true;
    }
    if (b.count == 0) {
      // An empty object still ends its data.
      std::free(b.data);
      if (b.end) sink(session->callbackCookie, nullptr, 0);
      break;
    }
    const uint32_t n = b.count;
    // A non-zero answer leaves the buffer with this loop, which frees it; 0 means the sink keeps
    // it.
    if (sink(session->callbackCookie, b.data, n) != 0 && stream == nullptr) std::free(b.data);
    if (stream != nullptr && streamStopped(stream)) break;
    offset += n;
    if (lengthAsked) {
      // The min stops the unsigned count from wrapping if a block is longer than asked: 100 left
      // and a block of 150 gives 0.
      remaining -= std::min(n, remaining);
      if (remaining > 0) continue;
      sink(session->callbackCookie, nullptr, 0);
      break;
    }
    if (b.end) {
      sink(session->callbackCookie, nullptr, 0);
      break;
    }
  }
  // Closed explicitly, not by the destructor, so that a node close error can be returned when
  // nothing failed earlier.
  const QvrReqRc closeRc = fetcher.close();
  return rc != QVR_RC_OK ? rc : closeRc;
}

// Looks in the cache, the exit and the primary node, and moves the exit behind the node when
// exitLast is set. The secondary node takes no part. QVR_RC_OK alone does not mean found: the
// caller must also look at *located.
QvrReqRc QvrSm_FindObjectSource(QvrSession* session, const QvrAppGroupInfo* group,
                                const QvrStorageNodeInfo* primary, const QvrDocRecord* hit, QvrSmSource sources,
                                const QvrDocLocator*, const char* objectName, uint32_t, uint32_t, uint8_t* located,
                                char** locationText, int exitLast, uint32_t location[5], QvrObjNode* node) {
  if (located != nullptr) *located = 0;
  if (locationText != nullptr) *locationText = nullptr;
  if (session == nullptr || group == nullptr || objectName == nullptr) return QVR_RC_FAILURE;
  const std::string key = objectKey(objectName);
  QvrSmSource src = sources & kRetrieveBits;
  if (!primaryUsable(primary)) src &= ~QVR_SM_PRIMARY;
  if (hit == nullptr || (group->type & QVR_AG_TYPE_EXTERNAL_CACHE) == 0) src &= ~QVR_SM_EXTERNAL;
  if (smCacheDays(*group) < 0) src &= ~QVR_SM_CACHE;
  if (src == 0) {
    report(session, kMsgNoPlaceToRetrieve, {key}, __LINE__);
    return QVR_RC_FAILURE;
  }
  auto found = [&](uint8_t where) {
    if (located != nullptr) *located = where;
    return QVR_RC_OK;
  };
  auto exitHas = [&]() {
    uint32_t n = 0;
    return askExit(session, group, hit, nullptr, &n) == QVR_RC_OK && n > 0;
  };

  if ((src & QVR_SM_CACHE) != 0 && cacheOpen(session)) {
    QvrObjCacheRef* ref = nullptr;
    int rc = QvrObjStore_UseCache(session, storageStateOf(session)->cache, &ref);
    if (rc != QVR_OBJ_OK) return mapStoreRc(rc);
    rc = QvrObjStore_StatCache(session, ref, group->agidName, key.c_str(), nullptr);
    // Released before the result is judged, so all three outcomes below give the reference back.
    QvrObjStore_ReleaseCache(session, ref);
    if (rc == QVR_OBJ_OK) return found(QVR_SM_LOCATED_CACHE);
    if (rc != QVR_OBJ_ABSENT) return mapStoreRc(rc);
  }
  if ((src & QVR_SM_EXTERNAL) != 0 && !exitLast && exitHas()) {
    // The exit has no node position to give, so all five numbers are set to the highest value.
    if (location != nullptr) std::fill(location, location + 5, 0xFFFFFFFFu);
    return found(QVR_SM_LOCATED_EXIT);
  }
  if ((src & QVR_SM_PRIMARY) != 0) {
    if (!archiveOpen(session)) {
      report(session, kMsgCacheOnly, {}, __LINE__);
      return QVR_RC_FAILURE;
    }
    // A node passed in is used and left open. One opened here differs from it and is closed right
    // after the lookup.
    QvrObjNode* handle = node;
    if (handle == nullptr) {
      int rc = QvrObjStore_OpenNode(session, storageStateOf(session)->archive, &handle, session->userId, primary->name,
                                    primary->logon, primary->password);
      if (rc != QVR_OBJ_OK) return mapStoreRc(rc);
    }
    // Filled locally first, so the caller's array is not touched when the lookup fails.
    uint32_t numbers[5] = {};
    const int rc = QvrObjStore_NodeInfo(session, handle, group->agidName, key.c_str(), numbers);
    if (handle != node) QvrObjStore_CloseNode(session, handle);
    if (rc == QVR_OBJ_OK) {
      if (location != nullptr) std::copy(numbers, numbers + 5, location);
      if (locationText != nullptr) {
        *locationText = formatLocation(numbers);
        if (*locationText == nullptr) return QVR_RC_NO_MEMORY;
      }
      return found(QVR_SM_LOCATED_NODE);
    }
    // Without exitLast the exit has had its turn, so the search ends here with QVR_RC_OK, *located
    // still 0 and no report.
    if (!exitLast) return QVR_RC_OK;
  }
  if (exitLast && (src & QVR_SM_EXTERNAL) != 0 && exitHas()) return found(QVR_SM_LOCATED_EXIT);
  report(session, kMsgNotInCache, {key, group->name}, __LINE__);
  return QVR_RC_FAILURE;
}

QvrReqRc QvrSm_LocateObject(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* primary,
                            const QvrDocRecord* hit, QvrSmSource sources, const QvrDocLocator* locator,
                            const char* objectName, uint32_t compOff, uint32_t compLen, uint8_t* located,
                            char** locationText) {
  uint32_t location[5] = {};
  // Asks the exit before the node and has the node opened and closed for this one lookup. The five
  // numbers are discarded; the caller gets them as text.
  return QvrSm_FindObjectSource(session, group, primary, hit, sources, locator, objectName, compOff, compLen, located,
                                locationText, 0, location, nullptr);
}

// Works in three steps: it converts all input into one buffer, reduces *source to the places the
// group's rules allow, then writes. Nothing is written before the conversion has succeeded.
// *source is replaced by the planned placement before the first write, so after a failure it does
// not say what was stored.
QvrReqRc QvrSm_StoreObject(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* primary,
                           const QvrStorageNodeInfo* secondary, QvrSmSource* source, const char* objectName,
                           QvrCompressType inType, QvrCompressType outType, int64_t baseDate, uint32_t* stored,
                           QvrSmReadFn read) {
  if (stored != nullptr) *stored = 0;
  if (session == nullptr || group == nullptr || source == nullptr || objectName == nullptr || read == nullptr) {
    return QVR_RC_FAILURE;
  }
  const std::string key = objectKey(objectName);

  // Pull the data through a stream into one buffer.
  Collector collector;
  const std::string& data = collector.data;
  QvrReqRc rc = QVR_RC_OK;
  QvrSmStream* stream = openStream(session, inType, outType, 0, 0, collectData, &collector, &rc);
  if (stream == nullptr) return rc;
  void* cookie = session->callbackCookie;
  for (;;) {
    void* piece = nullptr;
    uint32_t count = 0;
    const int answer = read(cookie, &piece, &count);
    // Answers from -1 to 1 let the reading go on; anything else, such as 2, stops the store as
    // cancelled.
    if (answer < -1 || answer > 1) {
      rc = QVR_RC_CANCELLED;
      break;
    }
    if (count == 0 || piece == nullptr) break;
    // streamOwnsInput is not called for this stream, so the pieces are not the stream's to free.
    QvrSm_StreamWrite(stream, piece, count);
    if (streamStopped(stream)) break;
  }
  if (rc == QVR_RC_OK) {
    // Ends the input, so that data the stream still holds reaches the collector. The stream's
    // result must be read after this.
    QvrSm_StreamWrite(stream, nullptr, 0);
    rc = QvrSm_StreamRc(stream);
  }
  // The stream is closed after a cancel too; its close result counts only if nothing failed
  // before.
  const QvrReqRc closeRc = QvrSm_StreamClose(stream);
  if (rc == QVR_RC_OK) rc = closeRc;
  if (rc == QVR_RC_OK && collector.noMemory) rc = QVR_RC_NO_MEMORY;
  if (rc != QVR_RC_OK) return rc;
  // Sizes go to the cache and to *stored as 32-bit numbers, so a larger result is refused, not
  // cut.
  if (data.size() > UINT32_MAX) return QVR_RC_FAILURE;

  // Placement.
  QvrSmSource src = *source;
  src &= ~QVR_SM_EXTERNAL;
  if (!primaryUsable(primary)) src &= ~(QVR_SM_PRIMARY | QVR_SM_EXTERNAL);
  if (secondary == nullptr) src &= ~QVR_SM_SECONDARY;
  int64_t expiry = 0;
  int64_t migration = 0;
  if ((src & QVR_SM_CACHE) != 0) {
    // The cache is used alone or along with the primary. With the secondary as the only node, the
    // object bypasses the cache.
    if ((src & QVR_SM_PRIMARY) != 0 || (src & QVR_SM_SECONDARY) == 0) {
      if (!isResourceKey(key)) {
        if (smCacheDays(*group) > 0) {
          // Dates are counted in days: a base of 20000 and 30 cache days give an expiry of 20030.
          expiry = baseDate + smCacheDays(*group);
        } else {
          src &= ~(QVR_SM_CACHE | QVR_SM_DATED_CACHE);
        }
      } else {
        // A resource has no expiry: the date stays 0 and the dated form is switched off. It still
        // needs a positive day count to be cached.
        src &= ~QVR_SM_DATED_CACHE;
        if (smCacheDays(*group) <= 0) src &= ~QVR_SM_CACHE;
      }
      if (migrationDays(*group) < 0) {
        if ((src & QVR_SM_PRIMARY) != 0) src &= ~QVR_SM_DATED_CACHE;
      } else {
        // Migration comes later, so the nodes are not written now. A base of 20000 and 10 days
        // give a migration date of 20010.
        src &= ~(QVR_SM_PRIMARY | QVR_SM_SECONDARY);
        migration = baseDate + migrationDays(*group);
      }
    } else {
      src &= ~(QVR_SM_CACHE | QVR_SM_DATED_CACHE);
    }
  }
  *source = src;
  // With this option the cache is only examined, not written, and finding no place to store gives
  // QVR_RC_NOT_FOUND without a report.
  const bool cacheCheck = (QvrReq_GetOption2Bits(session) & QVR_OPT2_CACHE_CHECK) != 0;
  if ((src & kTargetBits) == 0) {
    if (cacheCheck) return QVR_RC_NOT_FOUND;
    report(session, kMsgNoPlaceToStore, {key}, __LINE__);
    return QVR_RC_FAILURE;
  }

  QvrSmSource placed = 0;
  if ((src & QVR_SM_CACHE) != 0 || (cacheCheck && (src & QVR_SM_PRIMARY) != 0)) {
    if (!cacheOpen(session)) {
      report(session, kMsgStoreNoCache, {}, __LINE__);
      return QVR_RC_FAILURE;
    }
    QvrObjCacheRef* ref = nullptr;
    int orc = QvrObjStore_UseCache(session, storageStateOf(session)->cache, &ref);
    if (orc != QVR_OBJ_OK) return mapStoreRc(orc);
    if (cacheCheck) {
      int writable = 0;
      orc = QvrObjStore_StatCache(session, ref, group->agidName, key.c_str(), &writable);
      if (orc == QVR_OBJ_OK && writable != 0) rc = QVR_RC_NOT_FOUND;
    } else {
      orc = QvrObjStore_WriteCache(session, ref, group->agidName, key.c_str(), data.data(),
                                   static_cast<uint32_t>(data.size()), expiry, migration,
                                   (src & QVR_SM_DATED_CACHE) != 0 ? 1 : 0);
      rc = mapStoreRc(orc);
      if (rc == QVR_RC_OK) placed |= QVR_SM_CACHE;
    }
    QvrObjStore_ReleaseCache(session, ref);
    // Leaves before any node is tried. A failed cache write has not set placed, so there is
    // nothing to take back.
    if (rc != QVR_RC_OK) return rc;
  }

  // Primary before secondary; the first failure ends the loop and leads to the take-back below.
  for (QvrSmSource target : {QVR_SM_PRIMARY, QVR_SM_SECONDARY}) {
    if ((src & target) == 0) continue;
    const QvrStorageNodeInfo* info = target == QVR_SM_PRIMARY ? primary : secondary;
    if (!archiveOpen(session)) {
      report(session, kMsgCacheOnly, {}, __LINE__);
      rc = QVR_RC_FAILURE;
      break;
    }
    QvrObjNode* node = nullptr;
    rc = mapStoreRc(QvrObjStore_OpenNode(session, storageStateOf(session)->archive, &node, session->userId, info->name,
                                         info->logon, info->password));
    if (rc != QVR_RC_OK) break;
    // The archive's nodes are its read-only folders: the store offers no node writes.
    rc = mapStoreRc(QvrObjStore_NotSupported(session));
    QvrObjStore_CloseNode(session, node);
    if (rc != QVR_RC_OK) break;
    placed |= target;
  }
  if (rc != QVR_RC_OK) {
    // Take back what was stored.
    if ((placed & QVR_SM_CACHE) != 0) {
      QvrObjCacheRef* ref = nullptr;
      // The earlier reference is already released, so a new one is needed. Failing to remove the
      // copy does not change the result: the caller gets the error that stopped the store.
      if (QvrObjStore_UseCache(session, storageStateOf(session)->cache, &ref) == QVR_OBJ_OK) {
        QvrObjStore_RemoveCache(session, ref, group->agidName, key.c_str());
        QvrObjStore_ReleaseCache(session, ref);
      }
    }
    return rc;
  }
  // The size after conversion to outType, not the number of bytes read.
  if (stored != nullptr) *stored = static_cast<uint32_t>(data.size());
  return QVR_RC_OK;
}

QvrReqRc QvrSm_AppendToLoadObject(QvrSession* session, const QvrAppGroupInfo*, const QvrStorageNodeInfo*,
                                  const QvrStorageNodeInfo*, QvrDocLocator*, QvrCompressType, QvrCompressType, int64_t,
                                  QvrSmReadFn) {
  if (session == nullptr) return QVR_RC_FAILURE;
  if (!cacheOpen(session)) return QVR_RC_NOT_FOUND;
  QvrObjCacheRef* ref = nullptr;
  int rc = QvrObjStore_UseCache(session, storageStateOf(session)->cache, &ref);
  if (rc != QVR_OBJ_OK) return mapStoreRc(rc);
  // The state of the load's current object: this store keeps none.
  rc = QvrObjStore_NotSupported(session);
  QvrObjStore_ReleaseCache(session, ref);
  return mapStoreRc(rc);
}

// Deletes by prefix from one store per call: from the cache when node is null, otherwise from that
// node.
QvrReqRc QvrSm_DeleteObjects(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* node,
                             const char* pattern, int32_t* count) {
  if (count != nullptr) *count = 0;
  if (session == nullptr || group == nullptr || pattern == nullptr) return QVR_RC_FAILURE;
  // The pattern is "<load name>*": the part before the '*' is a literal prefix.
  std::string prefix(pattern);
  // "12F*" gives the prefix "12F". Anything after the first '*' is ignored, and a pattern without
  // one is used whole as the prefix.
  if (size_t star = prefix.find('*'); star != std::string::npos) prefix.resize(star);
  int32_t removed = 0;
  int rc;
  if (node == nullptr) {
    // With no open cache there is nothing to delete, so this is a success with count 0. For a
    // node, a missing archive is a reported failure.
    if (!cacheOpen(session)) return QVR_RC_OK;
    QvrObjCacheRef* ref = nullptr;
    rc = QvrObjStore_UseCache(session, storageStateOf(session)->cache, &ref);
    if (rc != QVR_OBJ_OK) return mapStoreRc(rc);
    rc = QvrObjStore_RemoveMatching(session, ref, nullptr, group->agidName, prefix.c_str(), &removed);
    QvrObjStore_ReleaseCache(session, ref);
  } else {
    if (!archiveOpen(session)) {
      report(session, kMsgCacheOnly, {}, __LINE__);
      return QVR_RC_FAILURE;
    }
    QvrObjNode* handle = nullptr;
    rc = QvrObjStore_OpenNode(session, storageStateOf(session)->archive, &handle, session->userId, node->name,
                              node->logon, node->password);
    if (rc != QVR_OBJ_OK) return mapStoreRc(rc);
    rc = QvrObjStore_RemoveMatching(session, nullptr, handle, group->agidName, prefix.c_str(), &removed);
    QvrObjStore_CloseNode(session, handle);
  }
  // Set whatever the result, so objects removed before a failure are still counted.
  if (count != nullptr) *count = removed;
  return mapStoreRc(rc);
}

}  // extern "C"
