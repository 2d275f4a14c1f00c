// Small services of the application-group query: the WHERE text squeezed
// for the log, and the application a hit belongs to.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/qvrbulk.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/query_internal.h"

namespace {

// The hit's value of a field as the text an application identifier holds.
std::string hitValueText(const QvrAppGroupField& field, const QvrValue& value) {
  // Zero-filled, so a field type outside the switch yields the empty text. The longest integer, a
  // negative 64-bit one, takes 20 characters and fits easily.
  char text[64] = {};
  switch (field.type) {
    case 'B':
      std::snprintf(text, sizeof text, "%" PRId64, value.b);
      break;
    case 'D':
      // The identifier has to be spelled as %e prints it: 12.5 becomes 1.250000e+01, so an
      // identifier of "12.5" does not match.
      QvrOs_FormatC(text, sizeof text, "%e", value.d);
      break;
    case 'I':
      std::snprintf(text, sizeof text, "%" PRId32, value.i);
      break;
    case 'N':
      std::snprintf(text, sizeof text, "%hd", value.n);
      break;
    case 'S':
      return value.s != nullptr ? std::string(value.s) : std::string();
    default:
      break;
  }
  return text;
}

// Sources a completed hit is located in: cache, primary node, external cache.
constexpr uint8_t kLocateSources = 0x13;
// Data types the document search reads: AFP, line data, PDF.
bool searchable(const QvrAppInfo* app) {
  // NULL, the answer for a hit without a matching application, counts as not searchable.
  return app != nullptr && (app->docType == 'A' || app->docType == 'L' || app->docType == 'R');
}

// One batch's text search: what the provider hands out and where the found
// marker writes.
struct BatchSearch {
  QvrAppGroupInfo* group;
  uint16_t fieldIndex;
  QvrSearchBatch* batch;
  uint32_t next = 0;
  // Application of the document handed out last; a repeat is not announced again.
  const QvrAppInfo* lastApp = nullptr;
  bool groupGiven = false;
};

// The position is the caller value the provider gave out with the document, so it indexes the
// batch's arrays directly. A position past the count is ignored.
int markFound(void* cookie, uint32_t position, int32_t found) {
  auto* search = static_cast<BatchSearch*>(cookie);
  if (search == nullptr || position >= search->batch->count) return 0;
  search->batch->found[position] = found != 0 ? 1 : 0;
  return 0;
}


// Frees one batch without following its next link, so the caller must read that link first.
void freeBatch(const QvrAppGroupInfo* group, QvrSearchBatch* batch) {
  for (uint32_t i = 0; i < batch->count; ++i) QvrReq_FreeHitValues(group, batch->docs[i]);
  std::free(batch->docs);
  std::free(batch->found);
  std::free(batch);
}

}  // namespace

namespace ostrell::wire::query {

// Without a set both nodes stay NULL and the session choice works from the session alone. A node
// lookup failure is passed on unchanged, because QvrReq_SearchBatches treats QVR_RC_NOT_FOUND
// differently from other codes.
QvrReqRc nodeSessionFor(QvrSession* session, QvrStorageSetInfo* set, const QvrDocLocator* locator,
                        QvrSession** serving) {
  QvrStorageNodeInfo* primary = nullptr;
  QvrStorageNodeInfo* secondary = nullptr;
  if (set != nullptr) {
    const int32_t pri = locator != nullptr ? locator->priNid : 0;
    // The secondary id is read as signed 16-bit: 0xFFFF becomes -1.
    const int32_t sec = locator != nullptr ? static_cast<int16_t>(locator->secNid) : 0;
    const QvrReqRc rc = QvrReq_ChooseStorageNodes(set, pri, sec, 0, &primary, &secondary);
    if (rc != QVR_RC_OK) return rc;
  }
  uint8_t source = QVR_SOURCE_CACHE;
  *serving = QvrReq_SelectNodeSession(session, primary, secondary, &source);
  return *serving != nullptr ? QVR_RC_OK : QVR_RC_FAILURE;
}

}  // namespace ostrell::wire::query

using ostrell::wire::query::kQueryLocate;
using ostrell::wire::query::nodeSessionFor;

extern "C" {

// Works in place because the write position never overtakes the read position. For example, a
// double blank in A  = 'x  y' is cut before the equals sign but kept between the quotes. A doubled
// quote inside a value simply closes one quoted stretch and opens the next.
void QvrReq_SqueezeBlanks(char* text) {
  if (text == nullptr) return;
  char* out = text;
  const char* in = text;
  while (*in != '\0') {
    if (*in == '\'') {
      // A quoted value goes through as it stands, closing quote included.
      *out++ = *in++;
      while (*in != '\0' && *in != '\'') *out++ = *in++;
      // An unclosed quote has stopped at the terminator, which must not be stepped over here.
      if (*in == '\'') *out++ = *in++;
    } else if (QvrOs_IsSpace(static_cast<unsigned char>(*in))) {
      *out++ = *in++;
      while (*in != '\0' && QvrOs_IsSpace(static_cast<unsigned char>(*in))) ++in;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

// The result points into the group's own application array, so it lives only as long as the group
// and must not be freed separately.
QvrAppInfo* QvrReq_FindHitApplication(const QvrAppGroupInfo* group, uint16_t fieldIndex, const QvrDocRecord* doc) {
  if (group == nullptr || group->apps == nullptr || group->appCount == 0) return nullptr;
  // The hit is not consulted here: an index outside the fields means there is no application-id
  // field to tell the applications apart.
  if (group->appCount < 2 || fieldIndex >= group->fieldCount || group->fields == nullptr) return &group->apps[0];
  if (doc == nullptr || doc->values == nullptr) return nullptr;
  try {
    const std::string value = hitValueText(group->fields[fieldIndex], doc->values[fieldIndex]);
    for (uint16_t i = 0; i < group->appCount; ++i) {
      // An application without an identifier compares as empty text and so matches a hit whose
      // value is empty.
      const char* alias = group->apps[i].alias != nullptr ? group->apps[i].alias : "";
      if (QvrOs_StrCmp(alias, value.c_str()) == 0) return &group->apps[i];
    }
  } catch (...) {
  }
  return nullptr;
}

QvrReqRc QvrReq_CompleteHit(QvrSession* session, QvrAppGroupInfo* group, QvrStorageSetInfo* set,
                            uint16_t fieldIndex, uint8_t flags, char notes, QvrDocRecord* doc) {
  if (session == nullptr || group == nullptr || doc == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QVR_RC_OK;
  QvrDocLocator* locator = doc->locator;
  // Any flag other than 'Y' or 'N' means not known yet; a known flag saves the request.
  if (notes == 'Y' && locator != nullptr && locator->annot != 'Y' && locator->annot != 'N') {
    rc = QvrReq_RetrieveNotes(QvrReq_ToLibrarySession(session), static_cast<int32_t>(group->agid), locator, nullptr);
  }
  // Cleared before the early returns, so no hit leaves with an old source value.
  doc->source = 0;
  if (rc != QVR_RC_OK || (flags & kQueryLocate) == 0 || locator == nullptr) return rc;
  const QvrAppInfo* app = QvrReq_FindHitApplication(group, fieldIndex, doc);
  if (app == nullptr || app->docType == 'N') return rc;
  // One byte longer than the field and zero-filled, so a name that fills the whole field still
  // ends in a terminator.
  char object[sizeof locator->objName + 1] = {};
  std::memcpy(object, locator->objName, strnlen(locator->objName, sizeof locator->objName));
  QvrLocateCall call{};
  call.session = session;
  call.group = group;
  call.set = set;
  call.priNid = locator->priNid;
  call.secNid = locator->secNid;
  call.sources = kLocateSources;
  call.doc = doc;
  call.objectName = object;
  call.offset = locator->off;
  call.length = locator->len;
  call.located = &doc->source;
  // Where the document lies is a detail of the hit: a failed locate leaves
  // it unknown and the hit goes out all the same.
  if (QvrReq_LocateObjectFromNode(&call) != QVR_RC_OK) doc->source = 0;
  return rc;
}

// The outputs are cleared first, so a document left NULL marks the end; the return value is 0
// either way. The group is announced once and the application only when it changes: documents of
// applications A, A, B yield A, NULL, B.
int QvrReq_SearchBatchProvider(void* cookie, QvrAppGroupInfo** group, QvrAppInfo** app, QvrDocRecord** doc,
                               uint32_t* value) {
  auto* search = static_cast<BatchSearch*>(cookie);
  if (group != nullptr) *group = nullptr;
  if (app != nullptr) *app = nullptr;
  if (doc != nullptr) *doc = nullptr;
  if (search == nullptr) return 0;
  QvrSearchBatch* batch = search->batch;
  while (search->next < batch->count) {
    // Advanced before the checks, so a skipped document is not met again. Skipped slots still
    // count: if slot 0 is skipped, the first document carries value 1.
    const uint32_t position = search->next++;
    QvrDocRecord* d = batch->docs[position];
    QvrAppInfo* a = QvrReq_FindHitApplication(search->group, search->fieldIndex, d);
    if (d == nullptr || !searchable(a)) continue;
    if (group != nullptr && !search->groupGiven) *group = search->group;
    search->groupGiven = true;
    if (app != nullptr && a != search->lastApp) *app = a;
    search->lastApp = a;
    if (doc != nullptr) *doc = d;
    if (value != nullptr) *value = position;
    return 0;
  }
  return 0;
}

QvrReqRc QvrReq_SearchBatches(QvrSession* session, QvrAppGroupInfo* group, QvrTextSearchTerm* search,
                              QvrStorageSetInfo* set, uint8_t flags, char notes, uint16_t fieldIndex, QvrItemFn hit,
                              QvrSearchBatch** batches) {
  if (batches == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QVR_RC_OK;
  // Recorded rather than returned, so that the batches are still freed at the end.
  if (session == nullptr || group == nullptr) rc = QVR_RC_FAILURE;
  for (QvrSearchBatch* batch = *batches; rc == QVR_RC_OK && batch != nullptr; batch = batch->next) {
    if (batch->count == 0) continue;
    std::memset(batch->found, 0, batch->count);
    QvrSession* serving = nullptr;
    // A batch holds hits of one primary node, so its first record's locator picks the session for
    // all.
    const QvrDocLocator* first = batch->docs[0] != nullptr ? batch->docs[0]->locator : nullptr;
    const QvrReqRc r = nodeSessionFor(session, set, first, &serving);
    if (r == QVR_RC_NOT_FOUND) continue;  // its node is gone: neither searched nor delivered
    if (r != QVR_RC_OK) {
      rc = r;
      break;
    }
    BatchSearch state{group, fieldIndex, batch};
    void* cookie = serving->callbackCookie;
    // The provider and the found marker reach this batch's state through the serving session's
    // cookie.
    serving->callbackCookie = &state;
    rc = QvrReq_BulkTextSearch(serving, search, &QvrReq_SearchBatchProvider, &markFound);
    // Restored even after a failed search, since the state is a local of this loop pass. The
    // serving session may also be the caller's own, whose cookie the hit callback receives below.
    serving->callbackCookie = cookie;
    if (rc != QVR_RC_OK) break;
    for (uint32_t i = 0; i < batch->count && rc == QVR_RC_OK; ++i) {
      // Documents the provider skipped were never marked, so they are not delivered either.
      if (batch->found[i] == 0 || batch->docs[i] == nullptr) continue;
      rc = QvrReq_CompleteHit(session, group, set, fieldIndex, flags, notes, batch->docs[i]);
      // With a non-zero answer, or no callback, the record stays in its slot and is freed with the
      // batch.
      if (rc == QVR_RC_OK && hit != nullptr && hit(session->callbackCookie, batch->docs[i]) == 0) {
        batch->docs[i] = nullptr;  // the caller keeps it
      }
    }
  }
  QvrReq_FreeSearchBatches(group, batches);
  return rc;
}

void QvrReq_FreeSearchBatches(const QvrAppGroupInfo* group, QvrSearchBatch** batches) {
  if (batches == nullptr) return;
  QvrSearchBatch* batch = *batches;
  while (batch != nullptr) {
    // Read before the batch that holds it is freed.
    QvrSearchBatch* next = batch->next;
    freeBatch(group, batch);
    batch = next;
  }
  *batches = nullptr;
}

}  // extern "C"
