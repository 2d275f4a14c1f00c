// Changing one index value of a hit at the server (request 56): the new
// document record, the conversion of the typed text and the hit that takes
// the old one's place.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/api/search_state.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/qvrretrieve.h"

namespace ostrell::cs {
namespace {

// The length of a text slot of the new record (room for the longest value).
size_t slotSize(const QvrAppGroupField& f) { return static_cast<size_t>(f.stringLen) + 1; }

void copyValue(const QvrAppGroupField& f, const QvrValue& from, QvrValue& to) {
  switch (f.type) {
    case 'B':
    case 'D':
      std::memcpy(to.raw, from.raw, sizeof to.raw);
      break;
    case 'I':
      to.i = from.i;
      break;
    case 'N':
      to.n = from.n;
      break;
    case 'S':
    case 'T':
      if (from.s == nullptr) {
        to.s = nullptr;
      } else if (to.s != nullptr) {
        std::snprintf(to.s, slotSize(f), "%s", from.s);
      }
      break;
    default:
      break;
  }
}

// Converts the typed text into the new record's cell; false when it does not.
bool convertFieldText(const QvrFolderField& fd, const QvrCriterion& c, const QvrAppGroupField& af, const char* text,
                      QvrValue& to) {
  if (isDateQualifier(fd.qual)) {
    int64_t low = 0, high = 0;
    if (QvrTime_ParseRange(text, fd.dsplDateFmt, fd.qual, &low, &high) != 0 &&
        QvrCs_ParseRelativeDate(text, fd.dateDefType, fd.qual, fd.dsplDateFmt, &low, &high) != 0) {
      return false;
    }
    if (low < 2) low = 1;
    if (fd.type == 'B') {
      to.b = low;
    } else if (fd.type == 'I') {
      to.i = static_cast<int32_t>(low);
    } else {
      to.n = static_cast<int16_t>(low);
    }
    return true;
  }
  char* end = nullptr;
  errno = 0;
  switch (fd.type) {
    case 'B':
      to.b = std::strtoll(text, &end, 10);
      break;
    case 'D':
      to.d = QvrOs_StrToDC(text, &end);
      break;
    case 'I':
      to.i = static_cast<int32_t>(std::strtol(text, &end, 10));
      break;
    case 'N':
      to.n = static_cast<int16_t>(std::strtol(text, &end, 10));
      break;
    case 'S': {
      const size_t n = std::strlen(text);
      if (static_cast<int32_t>(n) > c.width || n >= slotSize(af) || to.s == nullptr) return false;
      std::memcpy(to.s, text, n + 1);
      if (af.stringCase == 'L') QvrOs_StrLower(to.s);
      if (af.stringCase == 'U') QvrOs_StrUpper(to.s);
      return true;
    }
    default:
      return false;
  }
  return errno == 0 && end != text && *end == '\0';
}

// Frees a new record that did not replace the hit; the locator's object
// text stays the old record's.
void dropNew(const QvrAppGroupInfo* group, QvrDocRecord* doc) {
  if (doc->locator != nullptr) doc->locator->objText = nullptr;
  QvrReq_FreeHitValues(group, doc);
}

}  // namespace
}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

QvrResult QvrCs_UpdateHitValues(QvrHandle* handle, QvrFolder* folder, QvrHit** inOut, int32_t field,
                                const char* text) {
  QvrHandle* h = self(handle);
  QvrHit* hit = inOut != nullptr ? *inOut : nullptr;
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(folder);
  auto* node = folder != nullptr ? static_cast<FolderNode*>(folder->node) : nullptr;
  if (h == nullptr || hit == nullptr || def == nullptr || hit->group == nullptr || hit->doc == nullptr ||
      text == nullptr || field < 0 || field >= folder->fieldCount) {
    return QvrResult{QVR_SEV_ERROR, QVR_REASON_NONE, h != nullptr ? h->inserts : nullptr, 0, nullptr};
  }
  if (isExitDoc(hit->doc)) return QvrResult{QVR_SEV_REFUSED, QVR_REASON_REFUSED, h->inserts, 0, nullptr};
  QvrAppGroupInfo* group = hit->group;
  QvrDocRecord* old = hit->doc;
  QvrDocRecord* fresh = nullptr;
  const QvrReqRc packed = QvrReq_PackDocRecord(group, &fresh, static_cast<int32_t>(sizeof(QvrHit)), 0);
  if (packed != QVR_RC_OK || fresh == nullptr) return QvrCs_MakeResult(h, packed, QVR_OP_PREPARE_UPDATE);
  // The locator goes over with its object text; the document text and the
  // storage source are copied.
  if (fresh->locator != nullptr && old->locator != nullptr) *fresh->locator = *old->locator;
  std::memcpy(fresh->docText, old->docText, sizeof fresh->docText);
  fresh->source = old->source;
  // Every value of the group is carried over, so that fields the folder
  // does not show keep theirs at the server; then the changed one.
  for (uint16_t i = 0; group->fields != nullptr && i < group->fieldCount; ++i) {
    if (old->values != nullptr && fresh->values != nullptr) copyValue(group->fields[i], old->values[i], fresh->values[i]);
  }
  const uint16_t index = mappedIndex(def, hit->groupIndex, field);
  if (index == QVR_FIELD_NONE || index >= group->fieldCount || fresh->values == nullptr ||
      !convertFieldText(def->fields[field], folder->criteria[field], group->fields[index], text,
                        fresh->values[index])) {
    dropNew(group, fresh);
    return QvrResult{QVR_SEV_NO_CONVERT, QVR_REASON_ENCODING, h->inserts, 0, nullptr};
  }
  const QvrReqRc rc = QvrReq_UpdateDocIndex(&h->session, group, old, fresh);
  if (rc != QVR_RC_OK) {
    dropNew(group, fresh);
    return QvrCs_MakeResult(h, rc, QVR_OP_INDEX_UPDATE);
  }
  // The old record gives up its object text to the new one.
  if (old->locator != nullptr) old->locator->objText = nullptr;
  int32_t position = 0;
  for (QvrHit* x = hit->previous; x != nullptr; x = x->previous) ++position;
  const int32_t programWord = hit->programWord;
  const int32_t groupIndex = hit->groupIndex;
  QvrCs_FreeHit(h, node, hit);
  QvrHit* made = QvrCs_InsertHitAt(h, node, fresh, groupIndex, position);
  if (made == nullptr) {
    QvrReq_FreeHitValues(group, fresh);
    *inOut = nullptr;
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_INDEX_UPDATE);
  }
  made->programWord = programWord;
  *inOut = made;
  return QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_NONE);
}

}  // extern "C"
