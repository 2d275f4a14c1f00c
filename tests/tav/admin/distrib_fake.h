// An in-memory server of data-distribution documents for the tests of the
// definitions and their dialog: the three system groups, their documents
// with the dd_* values they were stored with, and the requests the
// definitions send (listing a group by name, fetching it and its storage
// set, query, retrieve, store, delete, cancel), each recorded.
#pragma once

#include <deque>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tav/admin/distrib_defs.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tests/support/peer/where_terms.h"

namespace distrib_fake {

// The fake is a set of free functions with the request signatures, all acting on the one Server
// that current() points to. Harness installs them when it is built, hands the definitions its own
// node, and puts the request tables back when it goes. A query turns each matching document into a
// packed record whose locator carries the document's id, and retrieve and remove find the document
// again through that id. Group listing, group fetch, query, retrieve, store and delete write their
// log line before they can fail, so a refused request is recorded too.
inline constexpr int32_t kFgId = 10, kLabelId = 11, kMapId = 12;

struct StoredDoc {
  int32_t agid = 0;
  // Given out by Server::add, starting at 1. The locator's objName is this number behind a D, so
  // document 3 travels as D3 and byHit turns it back into 3.
  int id = 0;
  std::map<std::string, std::string> values;  // dd_* as text
  std::string data;
  // A delete clears this flag instead of erasing the entry, so a stale hit still resolves to its
  // document and name, while retrieve and remove answer 11 for it.
  bool alive = true;
};

struct QueryCall {
  int32_t agid;
  std::string where;
  // Raw bytes of one QvrQueryField, copied because the caller's struct may be gone when a test
  // looks; empty if the query came without options.
  std::vector<unsigned char> options;
  uint8_t flags;
  char notes;
  int32_t area;
};

struct Server {
  bool withMapGroup = true;
  bool withLabelGroup = true;
  // Field order of each group: the definitions find each field by its name.
  std::vector<std::pair<std::string, char>> fgFields = {{"dd_type", 'S'},   {"dd_date", 'I'}, {"dd_name", 'S'},
                                                        {"dd_userid", 'S'}, {"dd_info", 'S'}, {"dd_codepage", 'S'}};
  std::vector<std::pair<std::string, char>> labelFields = {
      {"dd_name", 'S'}, {"dd_seq", 'N'}, {"dd_type", 'S'}, {"dd_info", 'S'}, {"dd_userid", 'S'}, {"dd_date", 'I'}};
  std::vector<std::pair<std::string, char>> mapFields = {
      {"dd_name", 'S'}, {"dd_type", 'S'}, {"dd_info", 'S'}, {"dd_userid", 'S'}, {"dd_date", 'I'}};
  // Growing this vector can move its elements, so pointers and references from add, alive and
  // byHit hold only until the next add or store.
  std::vector<StoredDoc> docs;
  int nextId = 1;
  // Recorded.
  std::vector<std::string> log;  // "query 10 WHERE...", "store 10 name", "delete 10 name", "retrieve 10 name"
  std::vector<QueryCall> queries;
  // Sizes of the pieces the producers delivered, across all stores in order; the empty read that
  // ends a store is not among them.
  std::vector<uint32_t> storePieces;
  std::vector<int32_t> storedValuesOrder;
  int cancels = 0;
  bool cancelled = false;
  // Faults.
  QvrReqRc storeRc = 0;
  QvrReqRc deleteRc = 0;
  // While entries remain they replace deleteRc, and an entry of 0 lets the delete go ahead. With
  // {0, 5} here and deleteRc 9, the first delete is carried out, the second returns 5 and the
  // third returns 9.
  std::deque<QvrReqRc> deleteRcs;  // one for each next delete, before deleteRc
  // Largest piece handed to the data callback. It must stay above 0 or retrieve would never
  // advance; 70000 bytes arrive as 32000, 32000 and 6000.
  uint32_t retrieveChunk = 32000;

  // The caller owns the result and releases it with QvrReq_FreeAppGroupInfo, which is why the
  // parts come from calloc. Members not set here stay zero or null.
  QvrAppGroupInfo* makeGroup(int32_t agid) const {
    const auto& fields = agid == kFgId ? fgFields : agid == kLabelId ? labelFields : mapFields;
    auto* g = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
    g->agid = static_cast<uint32_t>(agid);
    std::snprintf(g->name, sizeof g->name, "%s",
                  agid == kFgId ? kDistribFgGroup : agid == kLabelId ? kDistribLabelGroup : kDistribFontMapGroup);
    g->sid = 7;
    g->fieldCount = static_cast<uint16_t>(fields.size());
    g->fields = static_cast<QvrAppGroupField*>(std::calloc(fields.size(), sizeof(QvrAppGroupField)));
    for (size_t i = 0; i < fields.size(); ++i) {
      std::snprintf(g->fields[i].name, sizeof g->fields[i].name, "%s", fields[i].first.c_str());
      g->fields[i].type = fields[i].second;
      g->fields[i].stringLen = fields[i].first == "dd_info" ? 120 : 60;
    }
    g->appCount = 1;
    g->apps = static_cast<QvrAppInfo*>(std::calloc(1, sizeof(QvrAppInfo)));
    g->apps[0].docType = 'A';
    g->apps[0].docCompType = 'N';
    return g;
  }
  // The kFgId group is present regardless of the switches; only the other two can be taken away.
  bool hasGroup(int32_t agid) const {
    return agid == kFgId || (agid == kLabelId && withLabelGroup) || (agid == kMapId && withMapGroup);
  }

  // Adds a document as though an earlier session had stored it.
  StoredDoc& add(int32_t agid, std::map<std::string, std::string> values, std::string data) {
    StoredDoc d;
    d.agid = agid;
    d.id = nextId++;
    d.values = std::move(values);
    d.data = std::move(data);
    docs.push_back(std::move(d));
    return docs.back();
  }
  std::vector<const StoredDoc*> alive(int32_t agid) const {
    std::vector<const StoredDoc*> out;
    for (const StoredDoc& d : docs)
      if (d.alive && d.agid == agid) out.push_back(&d);
    return out;
  }
  StoredDoc* byHit(const QvrDocRecord* hit) {
    if (hit == nullptr || hit->locator == nullptr) return nullptr;
    // Skips the leading D of objName. Deleted documents are found as well, so callers must check
    // alive themselves.
    const int id = std::atoi(hit->locator->objName + 1);
    for (StoredDoc& d : docs)
      if (d.id == id) return &d;
    return nullptr;
  }
  size_t count(const std::string& prefix) const {
    size_t n = 0;
    // rfind with position 0 tests only the start of the line. Prefixes count literally: "query 1"
    // takes in groups 10, 11 and 12, whereas "query 10 " takes in just the first.
    for (const std::string& l : log) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

// Being inline, the function has one static pointer for all files that include this header. It is
// null outside a Harness's lifetime, and the fakes dereference it unchecked.
inline Server*& current() {
  static Server* s = nullptr;
  return s;
}

// Only a condition that reads exactly ='name' selects a group; a null condition is logged and
// selects nothing. A nonzero answer from the callback means it keeps the group, and on zero the
// group is freed here.
inline QvrReqRc listGroups(QvrSession*, int32_t, const char*, const char* condition, int32_t, QvrItemFn callback) {
  Server& s = *current();
  s.log.push_back(std::string("list ") + (condition != nullptr ? condition : ""));
  for (int32_t agid : {kFgId, kLabelId, kMapId}) {
    if (!s.hasGroup(agid)) continue;
    QvrAppGroupInfo* g = s.makeGroup(agid);
    const std::string want = std::string("='") + g->name + "'";
    if (condition != nullptr && want == condition) {
      if (callback(nullptr, g) != 0) QvrReq_FreeAppGroupInfo(g);
    } else {
      QvrReq_FreeAppGroupInfo(g);
    }
  }
  return 0;
}

inline QvrReqRc getGroup(QvrSession*, int32_t agid, const char*, QvrAppGroupInfo** out) {
  Server& s = *current();
  s.log.push_back("group " + std::to_string(agid));
  *out = nullptr;
  // The out pointer has been nulled already, so a caller that gets 11 holds no stale group.
  if (!s.hasGroup(agid)) return 11;
  *out = s.makeGroup(agid);
  return 0;
}

// Only the sid is filled in, echoing the one asked for. The block comes from calloc and goes back
// through freeSet.
inline QvrReqRc getSet(QvrSession*, uint32_t sid, QvrServerDefFn, QvrStorageSetInfo** out) {
  *out = static_cast<QvrStorageSetInfo*>(std::calloc(1, sizeof(QvrStorageSetInfo)));
  (*out)->sid = sid;
  return 0;
}
inline void freeSet(QvrStorageSetInfo* set) { std::free(set); }

inline QvrReqRc query(QvrSession*, QvrAppGroupInfo* group, const char* where, QvrQueryField* options,
                      QvrTextSearchTerm*, QvrNoteFilter*, uint8_t flags, char notes, int32_t area, QvrItemFn hit) {
  Server& s = *current();
  QueryCall call{static_cast<int32_t>(group->agid), where, {}, flags, notes, area};
  if (options != nullptr) {
    const auto* b = reinterpret_cast<const unsigned char*>(options);
    call.options.assign(b, b + sizeof(QvrQueryField));
  }
  s.queries.push_back(call);
  s.log.push_back("query " + std::to_string(group->agid) + " " + where);
  std::vector<std::pair<std::string, std::string>> terms;
  bool any = false;
  if (!ostrell::peer::parseWhereTerms(where, terms, any)) return 6;
  for (const StoredDoc* d : s.alive(static_cast<int32_t>(group->agid))) {
    // The neutral start for each mode: false when any term suffices, true when all must hold. A
    // where without terms thus matches every document in the all mode and none in the any mode.
    bool match = !any;
    for (const auto& [field, value] : terms) {
      auto it = d->values.find(field);
      const bool eq = it != d->values.end() && it->second == value;
      match = any ? (match || eq) : (match && eq);
    }
    if (!match) continue;
    std::vector<QvrValue> cells(group->fieldCount);
    // The string cells point into these texts, so the vector gets its full size first and the
    // texts must live until the record is packed.
    std::vector<std::string> texts(group->fieldCount);
    for (size_t i = 0; i < group->fieldCount; ++i) {
      auto it = d->values.find(group->fields[i].name);
      texts[i] = it != d->values.end() ? it->second : "";
      const char type = group->fields[i].type;
      if (type == 'S')
        cells[i].s = texts[i].data();
      else if (type == 'N')
        cells[i].n = static_cast<int16_t>(std::atoi(texts[i].c_str()));
      else
        cells[i].i = std::atoi(texts[i].c_str());
    }
    QvrDocLocator locator{};
    std::snprintf(locator.objName, sizeof locator.objName, "D%d", d->id);
    QvrDocRecord wire{};
    wire.kind = QVR_DOC_KIND_WIRE;
    wire.values = cells.data();
    wire.locator = &locator;
    QvrDocRecord* packed = &wire;
    if (QvrReq_PackDocRecord(group, &packed, area, 1) != 0) return 9;
    // Nonzero from the callback means the receiver keeps the packed record; otherwise it is
    // released here.
    if (hit(nullptr, packed) != 0) QvrReq_FreeHitValues(group, packed);
  }
  return 0;
}

inline QvrReqRc retrieve(const QvrRetrieveDocCall* call) {
  Server& s = *current();
  StoredDoc* d = s.byHit(call->doc);
  s.log.push_back("retrieve " + std::to_string(call->group->agid) + " " + (d != nullptr ? d->values["dd_name"] : "?"));
  if (d == nullptr || !d->alive) return 11;
  // Clears a cancel left from an earlier retrieve, which would otherwise stop this one after its
  // first piece.
  s.cancelled = false;
  for (size_t at = 0; at < d->data.size(); at += s.retrieveChunk) {
    const size_t n = std::min<size_t>(s.retrieveChunk, d->data.size() - at);
    // A copy, so the callback gets a writable buffer that is valid only during the call.
    std::string piece = d->data.substr(at, n);
    call->data(nullptr, piece.data(), static_cast<uint32_t>(n));
    if (s.cancelled) return QVR_RC_CANCELLED;
  }
  return 0;
}

inline QvrReqRc store(QvrSession*, QvrAppGroupInfo* group, QvrStorageSetInfo*, QvrValue* values, QvrDocLocator*,
                      char, uint8_t, QvrProducerFn read) {
  Server& s = *current();
  std::string data;
  for (;;) {
    void* buffer = nullptr;
    uint32_t count = 0;
    // Buffer and count start at null and 0 each round, so a producer that leaves either untouched
    // ends the loop.
    read(nullptr, &buffer, &count);
    if (count == 0 || buffer == nullptr) break;
    s.storePieces.push_back(count);
    data.append(static_cast<const char*>(buffer), count);
  }
  std::map<std::string, std::string> v;
  for (size_t i = 0; i < group->fieldCount; ++i) {
    const char type = group->fields[i].type;
    std::string text;
    if (type == 'S')
      text = values[i].s != nullptr ? values[i].s : "";
    else if (type == 'N')
      text = std::to_string(values[i].n);
    else
      text = std::to_string(values[i].i);
    v[group->fields[i].name] = text;
  }
  s.log.push_back("store " + std::to_string(group->agid) + " " + v["dd_name"]);
  // Checked after the whole document has been read, so a store told to fail still drains the
  // producer and records its pieces.
  if (s.storeRc != 0) return s.storeRc;
  s.add(static_cast<int32_t>(group->agid), std::move(v), std::move(data));
  return 0;
}

inline QvrReqRc remove(QvrSession*, QvrAppGroupInfo* group, QvrDocRecord* hit) {
  Server& s = *current();
  StoredDoc* d = s.byHit(hit);
  s.log.push_back("delete " + std::to_string(group->agid) + " " + (d != nullptr ? d->values["dd_name"] : "?"));
  if (!s.deleteRcs.empty()) {
    const QvrReqRc rc = s.deleteRcs.front();
    s.deleteRcs.pop_front();
    if (rc != 0) return rc;
  } else if (s.deleteRc != 0) {
    return s.deleteRc;
  }
  if (d == nullptr || !d->alive) return 11;
  d->alive = false;
  return 0;
}

// Only sets the flag; retrieve looks at it after each piece, so a cancel from within the data
// callback takes effect when that callback returns.
inline void cancel(QvrSession*) {
  ++current()->cancels;
  current()->cancelled = true;
}

// A logged-on server node whose requests go to the fake server.
class Harness {
 public:
  Harness() {
    current() = &server;
    AdmDistribReq() = {&getSet, &freeSet, &query, &retrieve, &store, &remove, &cancel};
    // The whole table is saved, though only two entries are replaced, and the destructor puts it
    // back in one assignment.
    savedRequests_ = AdmRequests();
    AdmRequests().listApplGroups = &listGroups;
    AdmRequests().getApplGroup = &getGroup;
    session_ = std::make_unique<QvrSession>();
    std::snprintf(session_->userId, sizeof session_->userId, "%s", "ADMIN");
    logon_.uid = 4;
    inList_ = "IN (4)";
    // Points into inList_'s own buffer, so that string must not change while the session is in
    // use.
    logon_.inList = inList_.data();
    session_->logonInfo = &logon_;
    node.name = "DISTRIB";
    node.session = session_.get();
    node.distribGroupId = kFgId;
    AdmDistribNodeOverride() = &node;
  }
  ~Harness() {
    // The node's definitions, cache and group go first, while the fake requests and the server are
    // still in place.
    node.distribDefs.clear();
    node.distribCache.reset();
    if (node.distribGroup != nullptr) QvrReq_FreeAppGroupInfo(node.distribGroup);
    node.distribGroup = nullptr;
    AdmDistribNodeOverride() = nullptr;
    AdmRequests() = savedRequests_;
    AdmResetDistribRequests();
    current() = nullptr;
  }
  // Lists the definitions as the object list does on its first showing.
  void list() { ASSERT_EQ(AdmEnsureDistribDefsLoaded(), 1); }

  Server server;
  AdmServerNode node;

 private:
  AdmTreeRequests savedRequests_{};
  std::unique_ptr<QvrSession> session_;
  QvrLogonInfo logon_{};
  std::string inList_;
};

}  // namespace distrib_fake
