// The bulk engine: many documents in one run, visited in the order their
// objects lie, neighbours in one object delivered in one decompression pass.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tav/cs/local/bulk_internal.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/local/sm_internal.h"
#include "tav/cs/local/sm_report.h"
#include "tav/cs/os/qvros.h"

namespace ostrell::bulk {

namespace {

// Delivers the documents a supplier names, batch by batch, through one sink. Each batch is
// collected, given its storage nodes, located, sorted by where the objects lie, and then retrieved
// in runs of neighbouring documents that share one conversion stream. Documents therefore reach
// the caller in storage order, not supplier order, and the start callback announces those of a run
// before its data flows. Groups and storage sets are kept for the whole engine, while hits and
// items last for one batch. In server mode the supplier is drained into a single batch and an
// object's range is read into memory once.
constexpr uint32_t kExitHeld = 0xFFFFFFFFu;
constexpr uint16_t kAppIdFieldMask = 0x08;
constexpr uint32_t kNodeServedHere = 0x01;
constexpr int kMsgBulkProcess = 72;
// The item array grows in steps of this many items.
constexpr size_t kItemGrowth = 500;

// One document of the batch. The supplier's value travels with it to the start callback, which
// lets the caller recognise the document after sorting. The group is an index, not a pointer,
// because the group vector may move as it grows; the node pointers refer into the cached storage
// sets. A length of 0 means that the item cannot be joined with a following one.
struct Item {
  uint32_t value = 0;
  std::array<uint32_t, 5> location{};
  uint32_t length = 0;
  QvrDocRecord* hit = nullptr;
  size_t group = 0;
  const QvrStorageNodeInfo* primary = nullptr;
  const QvrStorageNodeInfo* secondary = nullptr;
};

// Two steps, because the XDR call releases what hangs below the set, while the set itself was made
// with new.
struct SetDeleter {
  void operator()(QvrStorageSetInfo* set) const {
    QvrXdr_Free(QvrXdr_StorageSetInfo, set);
    delete set;
  }
};
using SetPtr = std::unique_ptr<QvrStorageSetInfo, SetDeleter>;

struct GroupEntry {
  QvrAppGroupInfo* record = nullptr;
  const QvrStorageSetInfo* set = nullptr;
  bool announced = false;  // its "--LOGGING DISABLED--" line is written
};

// The caller's sink without the end calls of each conversion stream: the
// caller sees one stream of documents.
struct SinkWrap {
  QvrDataFn sink;
  void* context;
};

// Drops the null-buffer end calls and passes data on with the caller's own answer, so a refusal by
// the caller's sink reaches the stream.
int forward(void* context, void* buffer, uint32_t count) {
  auto* w = static_cast<SinkWrap*>(context);
  if (buffer == nullptr) return 1;
  return w->sink(w->context, buffer, count);
}

std::string objectName(const QvrDocRecord* hit) { return sm::locatorName(*hit->locator); }

bool sameStoredObject(const Item& a, const Item& b) {
  const QvrDocLocator& x = *a.hit->locator;
  const QvrDocLocator& y = *b.hit->locator;
  return std::strncmp(x.objName, y.objName, sizeof x.objName) == 0 && x.off == y.off && x.len == y.len &&
         x.compOff == y.compOff && x.compLen == y.compLen;
}

class Engine {
 public:
  Engine(QvrSession* session, const RunSetup& setup, QvrNextDocFn supplier, QvrBulkDocFn start,
         QvrCompressNoticeFn notice, QvrDataFn sink)
      : s_(session), setup_(setup), supplier_(supplier), start_(start), notice_(notice), wrap_{sink, setup.sinkContext} {}

  // Hits go first: releasing one needs its group's record. Group records are released only if the
  // caller gave up ownership.
  ~Engine() {
    freeHits();
    if (setup_.ownership) {
      for (GroupEntry& g : groups_) freeGroup(g.record);
    }
  }

  QvrReqRc run();

 private:
  QvrReqRc collect(bool* more);
  QvrReqRc prepareGroups();
  void locate();
  QvrReqRc retrieve();
  QvrReqRc deliverRun(size_t first, size_t end, uint32_t joined, uint32_t compLen);
  QvrReqRc deliverExitHeld(const Item& item, QvrCompressType outType);
  QvrReqRc readObjectRange(size_t first);
  void establishNoteFlag(Item& item);
  void freeHits();
  // The record itself is returned with std::free, so a supplier that hands over ownership must
  // have allocated it with malloc or a relative.
  static void freeGroup(QvrAppGroupInfo* g) {
    if (g == nullptr) return;
    QvrXdr_Free(QvrXdr_AppGroupInfo, g);
    std::free(g);
  }
  bool logging() const { return !setup_.serverPrint && log_ != nullptr; }

  QvrSession* s_;
  RunSetup setup_;
  QvrNextDocFn supplier_;
  QvrBulkDocFn start_;
  QvrCompressNoticeFn notice_;
  SinkWrap wrap_;
  BulkLog ownLog_;
  BulkLog* log_ = nullptr;
  std::vector<Item> items_;
  std::vector<GroupEntry> groups_;
  std::map<uint32_t, SetPtr> sets_;
  std::vector<std::pair<QvrDocRecord*, size_t>> ownedHits_;  // the batch's hits and their groups
  int64_t previousGroup_ = -1;
  // Server mode: the compressed range of the object now being delivered,
  // read once for all its items.
  std::string range_;
  uint32_t rangeOff_ = 0;
  size_t rangeEnd_ = 0;  // the first item after the object's items
  bool haveRange_ = false;
};

int appendToMemory(void* context, void* buffer, uint32_t count) {
  auto* memory = static_cast<std::string*>(context);
  if (buffer != nullptr && count > 0) memory->append(static_cast<const char*>(buffer), count);
  return 1;
}

// The supplier's end only clears `more`, so the last, partly filled batch is still delivered. Hits
// are released after every batch, including a failed one, once the log lines that read them are
// written.
QvrReqRc Engine::run() {
  const auto started = std::chrono::steady_clock::now();
  if (!setup_.serverPrint) {
    log_ = setup_.log != nullptr ? setup_.log : &ownLog_;
    // The result is not tested here: a log that could not be created keeps its failure, later
    // lines are ignored, and the documents are still delivered. For the engine's own log, finish
    // then returns that failure if the run itself went well.
    if (!log_->isOpen()) log_->create(s_);
  }
  QvrReqRc rc = QVR_RC_OK;
  bool more = true;
  while (rc == QVR_RC_OK && more) {
    rc = collect(&more);
    if (rc == QVR_RC_OK && !items_.empty()) rc = prepareGroups();
    if (rc == QVR_RC_OK && !items_.empty()) {
      locate();
      rc = retrieve();
    }
    if (rc == QVR_RC_OK && QvrReq_YieldAndTestCancel(s_) != 0) rc = QVR_RC_CANCELLED;
    freeHits();
    items_.clear();
  }
  // A log passed in by the caller stays open, so that the caller can add to it and finish it.
  if (log_ != nullptr && setup_.log == nullptr) {
    const QvrReqRc logRc = log_->finish(kMsgBulkProcess, secondsSince(started));
    if (rc == QVR_RC_OK) rc = logRc;
  }
  return rc;
}

// Fills one batch. Outside server mode it stops at the batch size and leaves `more` set; in server
// mode only the supplier's end or a failure stops it. A nonzero answer from the supplier counts as
// cancellation.
QvrReqRc Engine::collect(bool* more) {
  const bool serverMode = (QvrReq_GetOptionBits(s_) & QVR_OPT_SERVER_MODE) != 0;
  while (serverMode || items_.size() < QVR_BULK_BATCH_SIZE) {
    QvrAppGroupInfo* group = nullptr;
    QvrDocRecord* doc = nullptr;
    uint32_t value = 0;
    if (supplier_(setup_.supplierContext, &group, nullptr, &doc, &value) != 0) return QVR_RC_CANCELLED;
    if (doc == nullptr) {
      if (group != nullptr && setup_.ownership) freeGroup(group);
      *more = false;
      return QVR_RC_OK;
    }
    if (group != nullptr) {
      auto found = std::find_if(groups_.begin(), groups_.end(),
                                [&](const GroupEntry& g) { return g.record->agid == group->agid; });
      if (found == groups_.end()) {
        groups_.push_back(GroupEntry{group});
        found = groups_.end() - 1;
      } else if (found->record != group && setup_.ownership) {
        // The first record of a group stays; a later copy is not needed.
        freeGroup(group);
      }
      // A document that arrives without a group belongs to the group named last, even if that was
      // in an earlier batch.
      previousGroup_ = found - groups_.begin();
    }
    // Still -1 only if the very first document came without a group, which leaves nothing to
    // retrieve it with.
    if (previousGroup_ < 0) return QVR_RC_SERVER_FAILURE;
    // Noted before the locator is tested, so a hit refused for lacking one is still released with
    // the batch.
    if (setup_.ownership) ownedHits_.emplace_back(doc, static_cast<size_t>(previousGroup_));
    if (doc->locator == nullptr) return QVR_RC_FAILURE;
    if (items_.size() == items_.capacity()) {
      try {
        // The list grows in steps of at least kItemGrowth, and by half its size
        // beyond that: growing by a fixed step copied the whole list again for
        // every few hundred hits of a batch of a hundred thousand.
        items_.reserve(items_.size() + std::max(kItemGrowth, items_.size() / 2));
      } catch (const std::bad_alloc&) {
        return QVR_RC_NO_MEMORY;
      }
    }
    Item item;
    item.value = value;
    item.hit = doc;
    item.group = static_cast<size_t>(previousGroup_);
    // Large objects count as length 0, which keeps retrieve() from joining anything behind them.
    item.length = sm::isLargeObject(objectName(doc)) ? 0 : doc->locator->len;
    items_.push_back(item);
  }
  *more = true;
  return QVR_RC_OK;
}

// Gives each group its storage set and each item its nodes. Sets are cached by number, so groups
// that share one cause a single lookup. A group without retrieval logging gets its disabled notice
// once per engine, not once per batch.
QvrReqRc Engine::prepareGroups() {
  for (GroupEntry& g : groups_) {
    if (logging() && !g.announced && (g.record->log & QVR_AG_LOG_RETRIEVE) == 0) {
      log_->writeLine(g.record, nullptr, false);
    }
    g.announced = true;
    if (g.set != nullptr) continue;
    auto found = sets_.find(g.record->sid);
    if (found == sets_.end()) {
      SetPtr set(new QvrStorageSetInfo{});
      const QvrReqRc rc = QvrLocal_GetStorageSet(s_, static_cast<int32_t>(g.record->sid), set.get());
      // A missing set is cached as one without nodes. Its items keep null node pointers, and the
      // run goes on.
      if (rc == QVR_RC_NOT_FOUND) {
        set->nodeCount = 0;
      } else if (rc != QVR_RC_OK) {
        return rc;
      }
      found = sets_.emplace(g.record->sid, std::move(set)).first;
    }
    g.set = found->second.get();
  }
  for (Item& item : items_) {
    const QvrStorageSetInfo* set = groups_[item.group].set;
    for (uint16_t n = 0; set != nullptr && n < set->nodeCount; ++n) {
      const QvrStorageNodeInfo& node = set->nodes[n];
      if (static_cast<uint16_t>(node.nid) == item.hit->locator->priNid) item.primary = &node;
      if (static_cast<uint16_t>(node.nid) == item.hit->locator->secNid) item.secondary = &node;
    }
  }
  return QVR_RC_OK;
}

// Asks for a location only where the primary node is absent or served here. Other items keep the
// five zeros they started with, so they sort ahead of located ones, and items marked as exit-held,
// with all bits set in all five words, sort last.
void Engine::locate() {
  const bool ownServer = (QvrReq_GetOptionBits(s_) & QVR_OPT_OWN_SERVER_NAME) != 0;
  for (Item& item : items_) {
    const QvrStorageNodeInfo* node = item.primary;
    const bool servedHere = node == nullptr || (node->status & kNodeServedHere) != 0 ||
                            (ownServer && std::strncmp(node->server, s_->serverName, sizeof node->server) == 0);
    if (!servedHere) continue;
    const QvrDocLocator* l = item.hit->locator;
    const std::string name = objectName(item.hit);
    uint8_t located = 0;
    // A failed location leaves the record empty; the retrieval reports it.
    QvrSm_FindObjectSource(s_, groups_[item.group].record, node, item.hit, QVR_SM_CACHE | QVR_SM_PRIMARY | QVR_SM_EXTERNAL,
                           l, name.c_str(), l->compOff, l->compLen, &located, nullptr, 1, item.location.data(),
                           nullptr);
  }
  // Beyond the location, the keys bring together what retrieve() can join: group, object name,
  // compressed block, then offset inside the block. Documents at offsets 300 and 0 of one block
  // become 0 and 300. Full ties keep the supplier's order.
  std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
    if (a.location != b.location) return a.location < b.location;
    const uint32_t ga = groups_[a.group].record->agid;
    const uint32_t gb = groups_[b.group].record->agid;
    if (ga != gb) return ga < gb;
    const int byName = QvrOs_StrCmp(objectName(a.hit).c_str(), objectName(b.hit).c_str());
    if (byName != 0) return byName < 0;
    const QvrDocLocator& x = *a.hit->locator;
    const QvrDocLocator& y = *b.hit->locator;
    return std::tie(x.compOff, x.compLen, x.off, a.length) < std::tie(y.compOff, y.compLen, y.off, b.length);
  });
}

// Settles an open note flag just before the document is announced. A flag already 'Y' or 'N' costs
// no lookup, and without a noteUid the flag stays as it is. The answer is stored in the hit
// itself, so the log line written later shows it too; a failed count gives 'N'.
void Engine::establishNoteFlag(Item& item) {
  QvrDocLocator* l = item.hit->locator;
  if (setup_.noteUid == nullptr || l->annot == 'Y' || l->annot == 'N') return;
  int32_t count = 0;
  const QvrReqRc rc =
      QvrLocal_CountNotes(s_, static_cast<int32_t>(groups_[item.group].record->agid), l, nullptr, &count);
  l->annot = rc == QVR_RC_OK && count > 0 ? 'Y' : 'N';
}

// Cuts the sorted batch into runs [i, end) that one stream can deliver. `joined` is the total
// document length of the run and `compLen` the stored length to fetch for it.
QvrReqRc Engine::retrieve() {
  size_t i = 0;
  while (i < items_.size()) {
    const Item& first = items_[i];
    const QvrDocLocator& fl = *first.hit->locator;
    size_t end = i + 1;
    uint32_t joined = first.length;
    uint32_t compLen = fl.compLen;
    const bool exitHeld =
        std::all_of(first.location.begin(), first.location.end(), [](uint32_t v) { return v == kExitHeld; });
    // A length of 0 leaves the end of the data unknown, so nothing can be placed behind it.
    // Exit-held documents go out one at a time.
    while (!exitHeld && joined != 0 && end < items_.size()) {
      const Item& next = items_[end];
      const QvrDocLocator& nl = *next.hit->locator;
      // A document requested twice lies next to itself after sorting and gets a delivery of its
      // own, since its bytes cannot follow themselves in one stream.
      if (sameStoredObject(items_[end - 1], next) || nl.compType != fl.compType || next.group != first.group ||
          std::strncmp(nl.objName, fl.objName, sizeof nl.objName) != 0 || next.location != first.location) {
        break;
      }
      // Same compressed block, next document directly behind: with lengths 300 and 200 at offsets
      // 0 and 300, the test is 300 == 0 + 300, and `joined` becomes 500. The stored length does
      // not change, so the block is decompressed once for both.
      if (nl.compOff == fl.compOff && nl.compLen == compLen && nl.off == fl.off + joined) {
        joined = next.length == 0 ? 0 : joined + next.length;
      } else if ((fl.compType == 'N' || fl.compType == 'D') && nl.off == 0 && compLen != 0 &&
                 nl.compOff == fl.compOff + compLen && nl.compLen != 0 &&
                 (next.length == nl.compLen || next.length == 0)) {
        // Here the next document fills a block of its own, directly behind the previous one and as
        // long as the document. A block at 1000 of 400 bytes followed by one at 1400 of 250 gives
        // a stored length of 650 to fetch in one request.
        compLen += nl.compLen;
        joined = next.length == 0 ? 0 : joined + next.length;
      } else {
        break;
      }
      ++end;
    }
    // rangeEnd_ is the first item the range in memory does not cover, so a new read happens only
    // when the delivery moves on to another object.
    if (!exitHeld && (QvrReq_GetOptionBits(s_) & QVR_OPT_SERVER_MODE) != 0 && i >= rangeEnd_) {
      const QvrReqRc read = readObjectRange(i);
      if (read != QVR_RC_OK) return read;
    }
    const QvrReqRc rc = deliverRun(i, end, joined, compLen);
    if (end >= rangeEnd_) {
      // Swapping with an empty string gives the memory back at once; clear() may keep the
      // capacity.
      std::string().swap(range_);
      haveRange_ = false;
    }
    if (rc != QVR_RC_OK) return rc;
    if (QvrReq_YieldAndTestCancel(s_) != 0) return QVR_RC_CANCELLED;
    i = end;
  }
  return QVR_RC_OK;
}

// Announces, converts and logs one run. The start callbacks all come before the first data and
// carry each document's offset within the run: lengths 300 and 200 are announced at 0 and 300,
// which lets the sink split the stream. A failed run writes no log lines.
QvrReqRc Engine::deliverRun(size_t first, size_t end, uint32_t joined, uint32_t compLen) {
  Item& head = items_[first];
  const GroupEntry& group = groups_[head.group];
  const QvrDocLocator& l = *head.hit->locator;
  uint32_t offset = 0;
  for (size_t k = first; k < end; ++k) {
    Item& item = items_[k];
    establishNoteFlag(item);
    if (start_ != nullptr) {
      start_(setup_.sinkContext, offset, item.length, static_cast<uint8_t>(item.hit->locator->annot), item.value);
    }
    offset += item.length;
  }
  const bool exitHeld =
      std::all_of(head.location.begin(), head.location.end(), [](uint32_t v) { return v == kExitHeld; });
  QvrCompressType outType = setup_.keepCompression ? l.compType : 'N';
  if (notice_ != nullptr) {
    QvrCompressType announced = 'D';
    // The output type is chosen by the library only if a notice callback exists to learn of it,
    // output would otherwise be 'N', and the session does not forbid compression. The choice must
    // be made before the stream is opened with it.
    if (outType == 'N' && (QvrReq_GetOptionBits(s_) & QVR_OPT_NO_COMPRESS) == 0) {
      QvrCompressType current = 'N';
      QvrCompressType recorded = 'N';
      QvrCmp_ChooseType(exitHeld ? 'N' : l.compType, &current, &recorded, joined);
      outType = current;
      announced = recorded;
    }
    notice_(setup_.sinkContext, announced);
  }
  QvrReqRc rc = QVR_RC_OK;
  if (exitHeld) {
    rc = deliverExitHeld(head, outType);
  } else if (haveRange_) {
    QvrSmStream* stream = sm::openStream(s_, l.compType, outType, l.off, joined, forward, &wrap_, &rc);
    if (stream == nullptr) return rc;
    // Places the run inside the range in memory. With the range starting at 1000 and holding 650
    // bytes, a run stored at 1400 with length 250 starts at 400 and takes 250. A stored length of
    // 0 means up to the end, and a start beyond the range gives no bytes.
    const size_t at = l.compOff - rangeOff_;
    const size_t size = at > range_.size() ? 0 : compLen == 0 ? range_.size() - at : std::min<size_t>(compLen, range_.size() - at);
    if (size > 0) {
      // The stream may keep the block it is given, so it gets a copy of its slice.
      void* block = std::malloc(size);
      if (block == nullptr) {
        QvrSm_StreamClose(stream);
        return QVR_RC_NO_MEMORY;
      }
      std::memcpy(block, range_.data() + at, size);
      if (QvrSm_StreamWrite(stream, block, static_cast<uint32_t>(size)) != 0) std::free(block);
    }
    QvrSm_StreamWrite(stream, nullptr, 0);
    // The result is fetched before the close, which ends the stream's life. A conversion failure
    // takes precedence over a failure to close.
    const QvrReqRc streamRc = QvrSm_StreamRc(stream);
    const QvrReqRc closeRc = QvrSm_StreamClose(stream);
    rc = streamRc != QVR_RC_OK ? streamRc : closeRc;
  } else {
    QvrSmStream* stream = sm::openStream(s_, l.compType, outType, l.off, joined, forward, &wrap_, &rc);
    if (stream == nullptr) return rc;
    QvrSmSource source = QVR_SM_CACHE | QVR_SM_PRIMARY;
    const std::string name = objectName(head.hit);
    void* previous = s_->callbackCookie;
    // The retrieval passes the session's cookie to its sink, so the cookie must be the stream for
    // the length of this call. It is put back at once, before any return.
    s_->callbackCookie = stream;
    rc = QvrSm_RetrieveObject(s_, group.record, head.primary, head.secondary, &source, head.hit, name.c_str(),
                              head.hit->locator, l.compOff, compLen, QvrSm_StreamSink);
    s_->callbackCookie = previous;
    const QvrReqRc streamRc = QvrSm_StreamRc(stream);
    const QvrReqRc closeRc = QvrSm_StreamClose(stream);
    if (rc == QVR_RC_OK) rc = streamRc != QVR_RC_OK ? streamRc : closeRc;
  }
  if (rc != QVR_RC_OK) return rc;
  // Calls the caller's sink directly, because forward() would swallow the null buffer.
  if (setup_.serverPrint && joined == 0) wrap_.sink(wrap_.context, nullptr, 0);
  if (logging() && (group.record->log & QVR_AG_LOG_RETRIEVE) != 0) {
    for (size_t k = first; k < end; ++k) log_->writeLine(group.record, items_[k].hit, false);
  }
  return QVR_RC_OK;
}

// Reads one stored span that covers all following items of the same object. Blocks at 1000 of 400
// bytes and at 1400 of 250 give offset 1000 and length 650; gaps between blocks are read along. If
// one item has a stored length of 0, the request runs to the object's end.
QvrReqRc Engine::readObjectRange(size_t first) {
  const Item& head = items_[first];
  const QvrDocLocator& l = *head.hit->locator;
  size_t end = first + 1;
  uint32_t rangeEndOff = l.compOff + l.compLen;
  bool toEnd = l.compLen == 0;
  uint32_t rangeOffMin = l.compOff;
  while (end < items_.size() && items_[end].group == head.group &&
         std::strncmp(items_[end].hit->locator->objName, l.objName, sizeof l.objName) == 0) {
    const QvrDocLocator& n = *items_[end].hit->locator;
    if (n.compLen == 0) toEnd = true;
    rangeEndOff = std::max(rangeEndOff, n.compOff + n.compLen);
    rangeOffMin = std::min(rangeOffMin, n.compOff);
    ++end;
  }
  rangeEnd_ = end;
  rangeOff_ = rangeOffMin;
  // Emptied first because the sink only appends; leftovers of the previous object would shift
  // every offset.
  std::string().swap(range_);
  QvrSmSource source = QVR_SM_CACHE | QVR_SM_PRIMARY;
  const std::string name = objectName(head.hit);
  void* previous = s_->callbackCookie;
  s_->callbackCookie = &range_;
  const QvrReqRc rc = QvrSm_RetrieveObject(s_, groups_[head.group].record, head.primary, head.secondary, &source,
                                           head.hit, name.c_str(), head.hit->locator, rangeOff_,
                                           toEnd ? 0 : rangeEndOff - rangeOff_, appendToMemory);
  s_->callbackCookie = previous;
  haveRange_ = rc == QVR_RC_OK;
  return rc;
}

// Retrieves a whole document by its application instead of by a stored range. With several
// applications, the first field that carries the mask decides which one applies; a single
// application needs no lookup. If none is found, the delivery fails before a stream is opened.
QvrReqRc Engine::deliverExitHeld(const Item& item, QvrCompressType outType) {
  const QvrAppGroupInfo* group = groups_[item.group].record;
  const QvrAppInfo* app = nullptr;
  if (group->appCount > 1) {
    for (uint16_t f = 0; f < group->fieldCount; ++f) {
      if ((group->fields[f].mask & kAppIdFieldMask) != 0) {
        app = QvrReq_FindHitApplication(group, f, item.hit);
        break;
      }
    }
  } else if (group->appCount == 1) {
    app = &group->apps[0];
  }
  if (app == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QVR_RC_OK;
  QvrSmStream* stream = sm::openStream(s_, 'N', outType, 0, item.length, forward, &wrap_, &rc);
  if (stream == nullptr) return rc;
  QvrSmSource source = QVR_SM_RETRIEVE_ALL;
  void* previous = s_->callbackCookie;
  s_->callbackCookie = stream;
  rc = QvrSm_RetrieveDocument(s_, group, app, item.primary, item.hit, app->docType, 'N', nullptr, &source,
                              QvrSm_StreamSink);
  s_->callbackCookie = previous;
  const QvrReqRc streamRc = QvrSm_StreamRc(stream);
  const QvrReqRc closeRc = QvrSm_StreamClose(stream);
  if (rc == QVR_RC_OK) rc = streamRc != QVR_RC_OK ? streamRc : closeRc;
  return rc;
}

// Sorting by address puts repeated hits side by side, so the unique step leaves one entry for
// each. The list is filled only under ownership; otherwise the hits stay the caller's and nothing
// is released.
void Engine::freeHits() {
  // A hit the supplier handed out more than once is freed once.
  std::sort(ownedHits_.begin(), ownedHits_.end());
  ownedHits_.erase(std::unique(ownedHits_.begin(), ownedHits_.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   ownedHits_.end());
  for (auto& [hit, group] : ownedHits_) {
    QvrDocRecord* doc = hit;
    QvrXdr_FreeHitRecord(groups_[group].record, &doc);
  }
  ownedHits_.clear();
}

}  // namespace

// Session, supplier and sink are required, while the start callback and the notice may be null.
// The engine lives for this one call, so groups and storage sets are not carried over to the next
// run.
QvrReqRc run(QvrSession* session, const RunSetup& setup, QvrNextDocFn supplier, QvrBulkDocFn documentStart,
             QvrCompressNoticeFn notice, QvrDataFn sink) {
  if (session == nullptr || supplier == nullptr || sink == nullptr) return QVR_RC_FAILURE;
  Engine engine(session, setup, supplier, documentStart, notice, sink);
  return engine.run();
}

}  // namespace ostrell::bulk

// Runs with the engine's own log. A nonzero ownership hands the supplier's hits and group records
// to the engine, which frees them, so the caller must not use them afterwards.
extern "C" QvrReqRc QvrBulk_Run(QvrSession* session, int ownership, int keepCompression, const int32_t* noteUid,
                                QvrNextDocFn supplier, QvrBulkDocFn documentStart, QvrCompressNoticeFn notice,
                                QvrDataFn sink) {
  if (session == nullptr) return QVR_RC_FAILURE;
  ostrell::bulk::RunSetup setup;
  setup.ownership = ownership != 0;
  setup.keepCompression = keepCompression != 0;
  setup.noteUid = noteUid;
  // Both contexts are taken from the cookie up front, because the engine replaces the cookie
  // during retrievals while the caller's callbacks must keep receiving the original.
  setup.supplierContext = session->callbackCookie;
  setup.sinkContext = session->callbackCookie;
  return ostrell::bulk::run(session, setup, supplier, documentStart, notice, sink);
}
